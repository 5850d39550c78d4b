// kapp: the appearance library. One appearance file per conversion holds its
// materials, texture lookups, textures and appearances; every geometry record
// refers to an appearance of its output-file object's file. Records are shared:
// adding a record equal in content to one of the file returns the file's one.
//
// Records are heap blocks (kpgCalloc) owned by their file once appended; texts
// are private copies. A record returned by an add in place of the given one
// belongs to the file; the given one stays with the caller, who frees it.
#pragma once

#include <cstdint>

enum { KAPP_ERROR_NO_NAME = 4000 };

// Size of the buffer of kappAppearanceGetContentName (terminator included);
// longer content names are cut to fit.
enum { KAPP_NAME_SIZE = 512 };

struct kappFile;

struct kappMaterial {
  kappMaterial *next;
  kappFile *owner;
  float ambient[3]; // colours are r, g, b in 0..1
  float diffuse[3];
  float specular[3];
  float shininess;
  float emissive[3];
  float opacity;
};

struct kappTextureLookup {
  kappTextureLookup *next;
  kappFile *owner;
  char *name;
  float parameters[2];
  uint8_t bytes[2];
};

struct kappTexture {
  kappTexture *next;
  kappFile *owner;
  char *name; // the image map, normally the texture file's base name
  char *detailMap;
  float matrix[16];
  uint32_t minify;
  uint32_t magnify;
  uint8_t clampU;
  uint8_t clampV;
};

struct kappAppearance {
  kappAppearance *next;
  kappFile *owner;
  char *name;             // the key by which appearances are found
  kappMaterial *material; // of the same file, not owned
  float lineWidth;
  uint8_t flags;
  kappTextureLookup *lookup;
  kappTexture *diffuseTexture;
  uint8_t diffuseModulate;
  kappTexture *opacityTexture;
  kappTexture *environmentTexture;
  kappTexture *bumpTexture;
  kappAppearance *copy; // the corresponding appearance of a copied file
  void *writerSlot;     // scratch of the structure writer
};

// Four lists with first and last pointers, new records appended.
struct kappFile {
  kappMaterial *materialFirst, *materialLast;
  kappTextureLookup *lookupFirst, *lookupLast;
  kappTexture *textureFirst, *textureLast;
  kappAppearance *appearanceFirst, *appearanceLast;
};

// The built-in wireframe appearance, in no file; compared by identity. Mesh
// objects that hold it keep it when appearances are set over a mesh.
extern kappAppearance kappWireframe;

// Registers the library (module "kapp") once; later calls do nothing.
void kappLibraryInit(void);
extern int kappModuleIndex;

// ---- Files. Adds return the record kept in the file (null only where said).
kappFile *kappFileCreate(void);
void kappFileFree(kappFile *file);
// Copies all four lists in order; with crossLink each source appearance and its
// copy point at each other through their copy links.
kappFile *kappFileCopy(kappFile *file, int crossLink);
// Null for a null file or appearance, a nameless appearance (error 4000) or
// when all 1,000 suffixed names are taken (warning).
kappAppearance *kappFileAddAppearance(kappFile *file, kappAppearance *appearance);
kappMaterial *kappFileAddMaterial(kappFile *file, kappMaterial *material);
kappTextureLookup *kappFileAddTextureLookup(kappFile *file, kappTextureLookup *lookup);
kappTexture *kappFileAddTexture(kappFile *file, kappTexture *texture);
// Appends without any test (a record in another file is taken out of it first).
void kappFileAppendAppearance(kappFile *file, kappAppearance *appearance);
void kappFileAppendMaterial(kappFile *file, kappMaterial *material);
void kappFileAppendTextureLookup(kappFile *file, kappTextureLookup *lookup);
void kappFileAppendTexture(kappFile *file, kappTexture *texture);
// Null when no appearance bears the name.
kappAppearance *kappFileFindAppearance(kappFile *file, const char *name);
// The plain-colour appearance "C<rrggbb>" and the colour material of a colour.
kappAppearance *kappFileGetColourAppearance(kappFile *file, const float colour[3]);
kappMaterial *kappFileGetColourMaterial(kappFile *file, const float colour[3]);

// ---- Comparisons: 0 equal, 1 different (same record equal, one null different).
int kappColourCompare(const float a[3], const float b[3]);
int kappMaterialCompare(const kappMaterial *a, const kappMaterial *b);
int kappTextureLookupCompare(const kappTextureLookup *a, const kappTextureLookup *b);
int kappTextureCompare(const kappTexture *a, const kappTexture *b);
int kappAppearanceCompare(const kappAppearance *a, const kappAppearance *b);
// Six lower-case hexadecimal digits, two per channel byte; buffer of 7 bytes.
void kappColourToHex(const float colour[3], char *buffer);

// ---- Appearances. Setters return the stored copy.
kappAppearance *kappAppearanceCreate(void);
const char *kappAppearanceSetName(kappAppearance *appearance, const char *name);
const char *kappAppearanceSetNameFromContent(kappAppearance *appearance);
// buffer holds KAPP_NAME_SIZE bytes.
void kappAppearanceGetContentName(const kappAppearance *appearance, char *buffer);
void kappAppearanceAssign(kappAppearance *target, const kappAppearance *source);
// A new unlinked appearance whose records are the target file's equal ones;
// null for a null appearance.
kappAppearance *kappAppearanceCopy(const kappAppearance *appearance, kappFile *file);
void kappAppearanceUnlink(kappAppearance *appearance);
void kappAppearanceFree(kappAppearance *appearance);

// ---- Materials, textures and lookups. Unlinking one clears every reference
// to it from the appearances of its file.
kappMaterial *kappMaterialCreate(void);
kappMaterial *kappMaterialCreateColour(const float colour[3]);
kappMaterial *kappMaterialCopy(const kappMaterial *material);
void kappMaterialAssign(kappMaterial *target, const kappMaterial *source);
void kappMaterialUnlink(kappMaterial *material);
void kappMaterialFree(kappMaterial *material);

kappTexture *kappTextureCreate(void);
kappTexture *kappTextureCopy(const kappTexture *texture);
void kappTextureAssign(kappTexture *target, const kappTexture *source);
const char *kappTextureSetName(kappTexture *texture, const char *name);
const char *kappTextureSetDetailMap(kappTexture *texture, const char *name);
void kappTextureUnlink(kappTexture *texture);
void kappTextureFree(kappTexture *texture);

kappTextureLookup *kappTextureLookupCreate(void);
kappTextureLookup *kappTextureLookupCopy(const kappTextureLookup *lookup);
void kappTextureLookupAssign(kappTextureLookup *target, const kappTextureLookup *source);
const char *kappTextureLookupSetName(kappTextureLookup *lookup, const char *name);
void kappTextureLookupUnlink(kappTextureLookup *lookup);
void kappTextureLookupFree(kappTextureLookup *lookup);

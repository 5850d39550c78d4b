// Internal helpers shared by the sources of the assembly structure library.
#pragma once

#include <string>

#include "kpg_msg.h"
#include "kpg_text.h"
#include "krcp.h"
#include "kapp.h"
#include "kfu.h"
#include "kot.h"
#include "kvf.h"

#define IKVF_MONITOR(bit, ...)                                                             \
  do {                                                                                     \
    if (kpgMonitorOn(kvfModuleIndex, (bit))) kpgMonitorPrint(kvfModuleIndex, __VA_ARGS__); \
  } while (0)

// Reports a numbered error (level 1) and gives 0: the failure result of the
// writers whose success is a positive value.
#define IKVF_FAIL(code, ...) (kpgError((code), 1, __VA_ARGS__), 0)

// Recipe keys of the adapter node.
int ikvfInt(const kvfFile *file, const char *key, int defaultValue);
double ikvfDouble(const kvfFile *file, const char *key, double defaultValue);
// Null when the key is absent.
const char *ikvfString(const kvfFile *file, const char *key);
bool ikvfHas(const kvfFile *file, const char *key);

// "<NULL>" for an absent text.
inline const char *ikvfShow(const char *text) { return text ? text : "<NULL>"; }

// Pool records: the size class is the record's size in eight-byte words.
template <typename T>
T *ikvfNew() {
  static_assert((sizeof(T) + 7) / 8 <= KPG_POOL_CLASSES, "record too large for the pools");
  return static_cast<T *>(kpgPoolAlloc((int)((sizeof(T) + 7) / 8), 1));
}
template <typename T>
void ikvfFree(T *record) {
  kpgPoolFree(record, (int)((sizeof(T) + 7) / 8));
}

// Singly linked lists through a `next` field.
template <typename T>
void ikvfListAppend(T *&head, T *item) {
  item->next = nullptr;
  T **place = &head;
  while (*place) place = &(*place)->next;
  *place = item;
}
// Splices the item out; false when it is not in the list.
template <typename T>
bool ikvfListRemove(T *&head, T *item) {
  for (T **place = &head; *place; place = &(*place)->next)
    if (*place == item) {
      *place = item->next;
      return true;
    }
  return false;
}

// Length of the UTF-8 sequence at p when it encodes a character that XML 1.0
// allows, else 0.
int ikvfXmlCharLength(const unsigned char *p);
// UTF-8 text as an XML attribute value: line feed, carriage return, double
// quote, ampersand and less-than escaped, bytes XML does not allow as U+FFFD.
std::string ikvfXmlEscape(const char *utf8);

// Child lists with first and last links: appends, or splices the item out
// (its next link cleared either way).
template <typename T>
void ikvfChildListAppend(T *&first, T *&last, T *item) {
  item->next = nullptr;
  (last ? last->next : first) = item;
  last = item;
}
template <typename T>
void ikvfChildListRemove(T *&first, T *&last, T *item) {
  T *previous = nullptr;
  for (T *p = first; p; previous = p, p = p->next) {
    if (p != item) continue;
    (previous ? previous->next : first) = p->next;
    if (last == p) last = previous;
    break;
  }
  item->next = nullptr;
}

// Replaces an owned string by a copy of text (null clears it).
void ikvfSetString(char **field, const char *text);

// Tolerance set-up from the recipe when the object is made.
void ikvfFileSetupTolerances(kvfFile *file);

// Heap copy of a std::string.
char *ikvfDup(const std::string &text);
// A built name (taken over) when it lies inside the directory, else null
// after error 11094 naming the source.
char *ikvfInsideOrRefused(char *name, const char *directory, const char *source);
// A shape file's path in the output directory (its "olfiles" and sub-directory),
// a placeholder extension ".???" replaced by `extension`; null (after error
// 11094) when the name would leave the directory, or without a name.
char *ikvfShapeFilePath(kvfFile *file, const char *name, const char *extension);

// The frame's calls as installed (every entry set).
const kvfFrameCalls &ikvfFrame(void);
// Formats one information line and hands it to the frame.
void ikvfPrintInfo(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Lists of interned names that grow by 16: hidden layers, face ids, paths.
void ikvfAppendInterned(const char ***array, int32_t *count, const char *interned);
// Adds the name (once) or, with remove, takes it out.
void ikvfLayerListHide(const char ***layers, int32_t *count, const char *name, int remove);
// True when the name is not in the list.
int ikvfLayerListShows(const char *const *layers, int32_t count, const char *name);

// The levels of the split path of the current entity and their icons, as
// kvfFileGetAttributePath(file, 4) last built them.
int ikvfFileSplitLevels(kvfFile *file);
const int32_t *ikvfFileSplitIcons(kvfFile *file);

// Releases of what a node owns of other parts of the model.
void ikvfFreeAppearanceOverrides(kvfAssembly *node);
void ikvfFreeViewables(kvfAssembly *node);
void ikvfFreeAuthorStateRefs(kvfAssembly *node);
// What output generation and merging need of a node's author states.
void ikvfAuthorStatesSetId(kvfAssembly *top, kvfAssembly **ancestors, int depth, const char *id);
void ikvfAuthorStatesMarkSubstituted(kvfAssembly *top, const kvfIdPath *paths);
void ikvfAuthorStatesFixAppearances(kvfAssembly *node);
// The texture projection a settings node describes (free it with
// kotTextureMapFree), or null without a projection type from 1 to 6.
struct kotTextureMap;
kotTextureMap *ikvfTextureMapFromNode(kregNode *node);
// The named geometry reference of a shape's bodies, or null.
void *ikvfShapeFindGeometryRef(kvfShape *shape, const char *name);
// The shape's mesh group, the one the geometry library's copies and mesh
// makers take; null without a shape.
inline kotGroup *ikvfMeshGroup(const kvfShape *shape) { return shape ? shape->meshGroup : nullptr; }

// ---- What the text structure writers (ED, scene script, product list) share.

// printf into a std::string (a line of a text file; any length).
std::string ikvfFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));

// True when the matrix is the identity byte for byte (so -0.0 is not).
bool ikvfIsIdentity(const double *m);
// The placement written for a node: its own transform, or else the other
// node's (its instance target or inlined template) when its own is the
// identity; null when both are the identity (or there is no other).
const double *ikvfPlacement(const kvfAssembly *node, const kvfAssembly *other);
// How often the node was written as an instance target before, counted in
// the high 16 bits of its flags; the count goes up by one and stays at
// 0xFFFF rather than spill into the other flag bits.
int ikvfTakeWriteCount(kvfAssembly *node);
// The name written for an author-state reference: its own, its file's, or its
// file name without the extension (kept as its name).
std::string ikvfAuthorStateRefName(kvfAuthorStateRef *ref);
// Gives a reference without a file name a counted ".qxa" name; false when
// none could be made.
bool ikvfAuthorStateRefFileName(kvfFile *file, kvfAuthorStateRef *ref);
// The workspace of a source as written: its password never leaves the model.
std::string ikvfMaskedWorkspace(const char *workspace);
// The metre factor of a length unit (3 and up), 0 for none.
double ikvfLengthUnitMetres(int unit);

// ---- What the shape-file writers share (shape_files.cpp) ----

// The path of an assembly's shape file in the output directory: in the named
// sub-directory when the object's sub-directory mode is on, the placeholder
// extension ".???" replaced by ".<extension>"; null without a shape-file name,
// or (after error 11094) when the name would leave the directory.
char *ikvfShapeFilePath(kvfFile *file, kvfAssembly *assembly, const char *subDirectory,
                        const char *extension);
// Opens a shape file for writing, its directories made first; null on failure.
kfuFile *ikvfShapeFileOpen(const char *path, uint32_t flags);

// One mesh the shape-file writers walk: the entry (body) it belongs to and its
// LOD group. Parts of a shell, by letter in the walk's order string:
// 'f' face meshes, 'l' the polyline meshes of the edges of its edge lists,
// 'w' those of its wireframes' edges, 'm' the meshes of its planar markups.
// The entry's own LOD group comes first. The visit's non-zero result stops
// the walk and is returned.
typedef int (*ikvfMeshVisit)(kglBody *entry, kotLodGroup *lodGroup, void *data);
int ikvfShapeVisitMeshes(kvfShape *shape, const char *order, ikvfMeshVisit visit, void *data);
// Calls the visit for every LOD of the group whose near value equals
// nearValue exactly; the visit's non-zero result stops and is returned.
typedef int (*ikvfLodVisit)(kotLod *lod, void *data);
int ikvfLodGroupVisitNear(kotLodGroup *lodGroup, float nearValue, ikvfLodVisit visit, void *data);
// The material of an appearance (null for none or the reserved wireframe one).
const kappMaterial *ikvfMaterialOf(const kappAppearance *appearance);
// A vertex's position placed by its entry's matrix (left as it is when the
// matrix is the identity, bit for bit).
void ikvfEntryPoint(const kglBody *entry, const kotVertex *vertex, float point[3]);
// Destroys a face of a loaded shape, its id taken out of the assembly's
// table of loaded ids first.
void ikvfAssemblyDestroyFace(kvfAssembly *assembly, kglFace *face);

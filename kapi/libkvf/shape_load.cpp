// Loading a shape file written earlier back into an assembly: the kind told
// from the file's first bytes, the reader of that kind, the insertion order
// of the loaded shells' faces and edge lists, the datum faces the outputs do
// not want, and the post-processing the caller's flags ask for.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kpg_filename.h"
#include "kvf_olread.h"

// Turns a shape file on disk into geometry on an assembly and then applies the steps the flags
// request. The file is opened once to tell its kind and closed again, and the reader for that kind
// then works from the path. This global carries the caller's face and edge arrays to the readers,
// so it is set only for the length of one collecting load. The readers return 0 for success, while
// the load functions here return 1.
kol6Collectors kol6Collect;

namespace {

enum : uint32_t { DATUM_QUILT = 0x800000, DATUM_PLANE = 0x1000000 };

// The attribute value in the header line of the XML polygon form, or "".
std::string xmlAttribute(const std::string &line, const char *name) {
  // The leading space keeps "type" from matching the tail of a longer name such as "subtype".
  std::string key = std::string(" ") + name + "=\"";
  size_t at = line.find(key);
  if (at == std::string::npos) return "";
  size_t end = line.find('"', at + key.size());
  return end == std::string::npos ? "" : line.substr(at + key.size(), end - at - key.size());
}

// The first n bytes have already been taken from the handle, so the line starts with them and
// reading goes on to the newline, the end of the file or 4096 characters.
int xmlKind(kfuFile *f, const char *start, int n, int *ascii) {
  std::string line(start, static_cast<size_t>(n));
  for (int c; line.size() < 4096 && (c = kfuFileGetChar(f)) >= 0 && c != '\n';)
    line += static_cast<char>(c);
  if (xmlAttribute(line, "type") != "QXG") return 0;
  *ascii = 1;
  std::string version = xmlAttribute(line, "version");
  if (version.empty()) return 0;
  // Only the first two characters count: "01.3" gives kind 12 and "02" gives 14, which readKind
  // rejects as a future version.
  return version.compare(0, 2, "01") == 0 ? 12 : 14;
}

bool starts(const char *bytes, int n, const char *magic) {
  int length = static_cast<int>(std::strlen(magic));
  return n >= length && std::memcmp(bytes, magic, static_cast<size_t>(length)) == 0;
}

// The OL kinds by magic: 11 version 9, 10 version 8, 7 and 6.
int olKind(const char *b, int n, int *ascii) {
  static const struct {
    const char *magic;
    int kind;
  } kinds[] = {{"KSN-OL09", 11}, {"KSN+OL09", 11}, {"KSN-OL08", 10}, {"KSN+OL08", 10},
               {"KSN-OL07", 7},  {"KSN+OL07", 7},  {"KSN-OL06", 6}};
  for (const auto &k : kinds) {
    if (!starts(b, n, k.magic)) continue;
    // The ninth byte must be A for text or B for binary. A known magic without it returns 0, which
    // ends the identification, whereas -1 below lets the caller try the other kinds.
    if (n < 9 || (b[8] != 'A' && b[8] != 'B')) return 0;
    *ascii = b[8] == 'A';
    return k.kind;
  }
  return -1;
}

} // namespace

// Consumes bytes from the handle without rewinding. Kind 0 means unknown, and ascii is set only
// for the XML form and the OL kinds with an A after their magic.
int kvfShapeFileIdentify(kfuFile *handle, int *ascii) {
  *ascii = 0;
  char b[10];
  int n = 0;
  for (int c; n < 10 && (c = kfuFileGetChar(handle)) >= 0;) b[n++] = static_cast<char>(c);
  // A file shorter than the magic it begins is unknown rather than misread.
  if (starts(b, n, "QX-QXG")) return n < 8 ? 0 : starts(b + 6, n - 6, "01") ? 12 : 14;
  if (starts(b, n, "<QX_FILE ")) return xmlKind(handle, b, n, ascii);
  int kind = olKind(b, n, ascii);
  if (kind >= 0) return kind;
  if (starts(b, n, "KSN-PL01")) return 3;
  if (starts(b, n, "KSN-BIZ2")) return 2;
  unsigned char first = n > 0 ? static_cast<unsigned char>(b[0]) : 0;
  // These kinds have no text magic: a first byte of 0xFE or 0xFF is enough, and the second tells 5
  // ('Z') from 4. A single byte is not enough and stays unknown.
  if ((first == 0xFE || first == 0xFF) && n > 1) return b[1] == 'Z' ? 5 : 4;
  return 0;
}

namespace {

int readKind(kvfFile *file, kvfAssembly *assembly, const char *path, int kind, int ascii) {
  switch (kind) {
    case 2:
      return kbgfShapeRead(file, assembly, path);
    case 3:
      // The package index picks the member to read, so it must still be set here;
      // renamePackageMember clears it only after a successful load.
      return kolPackageShapeRead(file, assembly, path, assembly->packageIndex);
    case 4:
      return kol5ShapeReadV4(file, assembly, path);
    case 5:
      return kol5ShapeReadV5(file, assembly, path);
    case 6:
      return kol6ShapeReadV6(file, assembly, path);
    case 7:
      return kol6ShapeReadV7(file, assembly, path);
    case 10:
      return kol6ShapeReadV8(file, assembly, path);
    case 11:
      return kol6ShapeReadV9(file, assembly, path);
    case 12:
      return ascii ? kolQxgAsciiShapeRead(file, assembly, path)
                   : kolQxgShapeRead(file, assembly, path);
    case 14:
      return kpgError(1, 1, "Future version of OL file format not supported\n");
    default:
      return kpgError(11157, 1, "Failed to identify type of file for [%s]\n", path);
  }
}

// A package member's shape keeps the name of its own part: "<name>_i<n>.???".
void renamePackageMember(kvfAssembly *assembly) {
  std::string name = ikvfShow(assembly->shapeFileName);
  if (name.size() >= 3 && kpgStricmp(name.c_str() + name.size() - 3, ".ol") == 0)
    name.resize(name.size() - 3);
  name += "_i" + std::to_string(assembly->packageIndex) + ".???";
  kvfAssemblySetShapeFileName(assembly, name.c_str());
  assembly->packageIndex = 0;
}

} // namespace

// Returns 1 when the reader succeeded and 0 otherwise, including for null arguments. Once the
// stage has started, success and failure both run through stageComplete, so an early return added
// in between would leave the stage open.
int kvfShapeFileLoad(kvfFile *file, kvfAssembly *assembly, const char *path) {
  if (!file || !assembly || !path) return 0;
  kfuFile *handle = kfuFileOpenRead(path, nullptr, 0);
  if (!handle) {
    kpgError(11155, 1, "Failed to open ol file [%s]\n", path);
    return 0;
  }
  std::string stage = std::string("Loading ") + kpgFileNameGetBase(path);
  ikvfFrame().stageStart(1, stage.c_str());
  int ascii;
  int kind = kvfShapeFileIdentify(handle, &ascii);
  kfuFileClose(handle);
  int loaded = readKind(file, assembly, path, kind, ascii) == 0;
  if (loaded) {
    if (kind == 3) renamePackageMember(assembly);
    kvfAssemblyShapeRestoreOrder(assembly);
    // Datum faces stay when the caller reads directly or is collecting faces or edges; otherwise
    // the file's output flags decide which go.
    if (!(file->modeFlags & KOL6_READ_DIRECT) && !kol6Collect.faces && !kol6Collect.edges)
      kvfAssemblyRemoveDatumFaces(file, assembly);
  }
  ikvfFrame().stageComplete();
  return loaded ? 1 : 0;
}

// The direct bit is set on the file itself, so it also holds for later loads through the same
// file.
int kvfShapeFileLoadDirect(kvfFile *file, kvfAssembly *assembly, const char *path) {
  if (file) file->modeFlags |= KOL6_READ_DIRECT;
  return kvfShapeFileLoad(file, assembly, path);
}

int kvfShapeFileLoadCollect(kvfFile *file, kvfAssembly *assembly, const char *path,
                            int32_t *faceCount, kglFace ***faces, int32_t *edgeCount,
                            kglEdge ***edges) {
  // Cleared before and after the load: a request left over from one call would make the next load
  // write through the pointers of a caller that has gone. A count and its array are used only as a
  // pair; if either is null, that kind is not collected.
  kol6Collect = {};
  if (faceCount && faces) {
    *faceCount = 0;
    *faces = nullptr;
    kol6Collect.faceCount = faceCount;
    kol6Collect.faces = faces;
  }
  if (edgeCount && edges) {
    *edgeCount = 0;
    *edges = nullptr;
    kol6Collect.edgeCount = edgeCount;
    kol6Collect.edges = edges;
  }
  int loaded = kvfShapeFileLoad(file, assembly, path);
  kol6Collect = {};
  return loaded;
}

// ---- datum faces ----------------------------------------------------------------------------

void ikvfAssemblyDestroyFace(kvfAssembly *assembly, kglFace *face) {
  const char *id = kpgAttributeListGetId(&face->attributes);
  // The id is read from the face's own attributes, so its table entry has to go before the face is
  // destroyed. Otherwise loadedIds would keep a pointer to a dead face.
  if (assembly->loadedIds && id) kpgHashTableRemove(assembly->loadedIds, id, face, nullptr);
  kglFaceDestroy(face);
}

namespace {

// Kind 1 faces follow the planes switch, kind 2 faces always stay, and all other kinds follow the
// quilts switch. With planes true and quilts false, a shell with kinds 1, 2 and 0 loses only the
// last.
void removeShellDatumFaces(kvfAssembly *assembly, kglShell *shell, bool planes, bool quilts) {
  bool lostQuilt = false, cosmetic = false;
  for (kglFace *face = shell->faces; face;) {
    kglFace *next = face->next;
    if (face->datumKind == 2) {
      cosmetic = true;
    } else if (face->datumKind == 1 ? !planes : !quilts) {
      lostQuilt = lostQuilt || face->datumKind != 1;
      ikvfAssemblyDestroyFace(assembly, face);
    }
    face = next;
  }
  // The wireframes go with the removed quilts unless a kind 2 face remains in the shell. The loop
  // takes the head each time and relies on the destroy call to unlink it.
  if (!quilts && lostQuilt && !cosmetic)
    while (shell->wireframes) kglWireframeDestroy(shell->wireframes);
}

} // namespace

void kvfAssemblyRemoveDatumFaces(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || !assembly->shape) return;
  bool planes = file->outputFlags & DATUM_PLANE, quilts = file->outputFlags & DATUM_QUILT;
  if (planes && quilts) return;
  for (kglBody *body = assembly->shape->bodies; body;) {
    kglBody *next = body->next;
    // Only bodies of type 2 are touched. One that has a mesh but no regions offers no faces to
    // choose from, so it goes whole as soon as either datum kind is unwanted.
    if (body->bodyType == 2) {
      if (!body->regions) {
        if (body->lodGroup) kglBodyDestroy(body);
      } else {
        for (kglRegion *region = body->regions; region; region = region->next)
          for (kglShell *shell = region->shells; shell; shell = shell->next)
            removeShellDatumFaces(assembly, shell, planes, quilts);
      }
    }
    body = next;
  }
}

// ---- loading into an assembly ---------------------------------------------------------------

namespace {

// The shape file is looked for beside the file's first source; without a source path the directory
// stays null. The caller frees the result.
char *shapePath(kvfFile *file, kvfAssembly *assembly) {
  char *directory = nullptr;
  if (file->sources && file->sources->path)
    kpgFileNameSplit(file->sources->path, &directory, nullptr, nullptr);
  char *path = kpgFileNameCreate(directory, assembly->shapeFileName, nullptr);
  std::free(directory);
  return path;
}

} // namespace

// Runs in a fixed order: load, hidden layers, then either the bounding box or the feature and
// tessellation step, and finally writing. A failed step skips those after it and makes the result
// 0.
int kvfAssemblyLoadShape(kvfFile *file, kvfAssembly *assembly, int flags) {
  if (!file || !assembly || !assembly->shapeFileName) return 0;
  char *path = shapePath(file, assembly);
  uint32_t outputs = file->outputFlags;
  int smallFeatures = 0;
  if (flags & (0x10 | 0x80 | 0x100)) {
    smallFeatures = ikvfInt(file, "rmSmallFeat", 0);
    // The extra outputs are switched on for the load only. The saved flags come back before
    // re-tessellation, and again at the end for the paths that did not get that far.
    file->outputFlags |= KVF_OUTPUT_ANALYTICAL | (smallFeatures ? KVF_OUTPUT_WIREFRAME : 0u);
  }
  int loaded = kvfShapeFileLoad(file, assembly, path);
  std::free(path);
  bool done = loaded == 1;
  if (done && (flags & 0x20))
    done = kvfAssemblyRemoveHiddenLayers(file, assembly, (flags & 0x40) ? 1 : 2) >= 0;
  // The box wins over flag 0x10 when both are given. In kvfAssemblyAddBoundingBox, 0x80 draws the
  // six faces; without it, 0x100 gives a bare centre point and 0x200 one with a label.
  if (done && (flags & (0x80 | 0x100 | 0x200)) && assembly->shape) {
    kvfAssemblyAddBoundingBox(file, assembly, flags);
  } else if (done && (flags & 0x10)) {
    double fraction = ikvfDouble(file, "rmSmallFeatPerc", 0.05);
    file->outputFlags = outputs;
    int faces = 0, count = 0;
    if (smallFeatures) done = kvfAssemblyRemoveSmallFeatures(assembly, fraction, &faces) >= 0;
    if (done) done = kvfAssemblyRetessellateFaces(file, assembly, 0, &count) >= 0;
  }
  if (flags & (0x10 | 0x80 | 0x100)) file->outputFlags = outputs;
  // Flag 0x400 holds back solids, and a shape already marked as written is not written twice. The
  // writer's result does not change the return value.
  if (done && (flags & 0x8) && assembly->shape &&
      !((flags & 0x400) && kvfAssemblyIsSolid(assembly)) &&
      !(assembly->flags & KVF_ASSEMBLY_SHAPE_WRITTEN))
    kvfFileWriteAssemblyShape(file, assembly);
  return done ? 1 : 0;
}

// kvf_bgfread: the reader of the scene geometry (".bgf") and appearance
// (".bmf") files, both "KSN-BIZ2" followed by a tree of tagged blocks:
// a uint16 tag word whose top two bits give the width of the length that
// follows, then that many bytes of content (values, or nested blocks).
//
// An appearance file fills the process-wide material library; a geometry file
// fills the assembly's shape with meshes whose appearances are taken by name
// from the output-file object's appearance file or copied from the library.
//
// Result conventions: the readers return 0 or -1 after a numbered error. The
// block header reader returns one of the KBGF_HEADER_* results. Nothing read
// from the file sizes memory beyond the bytes the file really holds: contents
// are read in chunks, and a vertex count is the length of data already read
// divided by the vertex size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kapp.h"
#include "kfu.h"
#include "kot.h"
#include "kvf.h"

// Monitor topic of module "kvf" for the reader's lines.
constexpr uint32_t KBGF_MONITOR = 0x400;

// Results of kbgfReadBlockHeader.
enum {
  KBGF_HEADER_KNOWN = 0,
  KBGF_HEADER_UNKNOWN = 1,
  KBGF_HEADER_END = 2,
  KBGF_HEADER_NOT_IN_VERSION = 3,
  KBGF_HEADER_BAD_LENGTH = 4,
  KBGF_HEADER_OVERRUN = 5,
  KBGF_HEADER_TOO_LARGE = 6,
  KBGF_HEADER_NO_DATA = 7,
};

// The block end stack: depths 0 to 9.
enum { KBGF_MAX_DEPTH = 10 };

// What the surface-variable blocks of an object or a geogroup set.
struct kbgfSurfaceState {
  kappAppearance *appearance;
  float value;
  uint8_t bytes[2];
};

struct kbgfReader {
  kvfFile *file;
  kvfAssembly *assembly;
  kvfShape *shape;
  kotGroup *meshGroup;
  const char *path;
  kfuFile *handle;
  int fileType; // 0 geometry, 1 appearance
  uint8_t major, minor;
  kbgfSurfaceState objectSurface, groupSurface;
  float nearValue, farValue;
  uint8_t hasCentre;
  float centre[3];
  // Texture blocks of this file by reference name (textures of the library).
  std::vector<std::string> textureNames;
  std::vector<kappTexture *> textures;
  uint32_t blockLength;
  int depth;
  int64_t ends[KBGF_MAX_DEPTH];
  int tag;
};

// The process-wide material library, made at the first call.
kappFile *kbgfMaterialLibrary(void);

int kbgfShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path);
int kbgfReadFile(kbgfReader *reader);
int kbgfReadBlockHeader(kbgfReader *reader);
int kbgfReadHeader(kbgfReader *reader);
int kbgfReadMaterial(kbgfReader *reader);
int kbgfReadTexture(kbgfReader *reader);
int kpfBreadSurfaceVariableBlock(kbgfReader *reader, kbgfSurfaceState *state);
int kbgfSkipBlock(kbgfReader *reader);
int kbgfSkipBlockToEnd(kbgfReader *reader);
// The next n bytes (read in chunks, so a length the file does not hold costs
// no more than the file); false when they are not all there.
bool kbgfReadDataBlock(kbgfReader *reader, uint32_t n, std::string *out);
int kbgfSkipBytes(kbgfReader *reader, uint32_t n);
void kbgfSurfaceStateClear(kbgfSurfaceState *state);
void kbgfSurfaceStateCopy(kbgfSurfaceState *to, const kbgfSurfaceState *from);

// The current block's whole content; false (after error 11005) when the
// file ends inside it.
bool ikbgfContent(kbgfReader *reader, std::string *out);
// The version or corruption error of a container whose children ended with
// header result `result` (3: "%s Version format error in <what>, unknown tag
// in known version", else "%s Corruption error in <what>"); gives -1.
struct kbgfContainer {
  const char *what;
  int versionCode;
  int corruptCode;
};
int ikbgfContainerError(kbgfReader *reader, const kbgfContainer &container, int result);
// Reads the children of the current container until its end: `child` takes
// each known block (0 or -1), unknown ones are skipped.
template <typename Child>
int ikbgfChildren(kbgfReader *reader, const kbgfContainer &container, Child child) {
  for (;;) {
    int result = kbgfReadBlockHeader(reader);
    if (result == KBGF_HEADER_END) return 0;
    if (result == KBGF_HEADER_UNKNOWN) {
      if (kbgfSkipBlock(reader) < 0) return -1;
    } else if (result != KBGF_HEADER_KNOWN) {
      return ikbgfContainerError(reader, container, result);
    } else if (child() < 0) {
      return -1;
    }
  }
}
// Little-endian values of a content at `at`; false when it holds too few bytes.
bool ikbgfFloats(const std::string &content, size_t at, int count, float *out);
// A zero-ended string of a content from `at` to its end (the warning when
// the last byte is not zero, which it replaces).
std::string ikbgfString(const std::string &content, size_t at);

// ---- geometry blocks ----
int kbgfReadObject(kbgfReader *reader);
int kbgfReadLod(kbgfReader *reader);
int kbgfReadGeogroup(kbgfReader *reader);
// The vertex list whose header was just read: its count, or -1.
int kbgfReadVertexList(kbgfReader *reader, std::vector<kotVertex *> *vertices);
int kbgfExpectVertexList(kbgfReader *reader, std::vector<kotVertex *> *vertices);
int kbgfReadPmesh(kbgfReader *reader);
int kbgfReadLine(kbgfReader *reader);
int kbgfReadPointList(kbgfReader *reader);
kotObject *kbgfGetMeshObject(kbgfReader *reader);

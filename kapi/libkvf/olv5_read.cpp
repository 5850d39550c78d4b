// The OL reader of versions 4 and 5: opening with the byte-order byte, the
// version 4 stream, the version 5 version element, directory and zlib
// sections, the token loop with its dispatch, and the tokens that only change
// the reader's state (bodies, colour, measure unit, padding) or are passed
// over. The tokens that build geometry are read in olv5_elements.cpp.
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "ikvf.h"
#include "kvf_olv5.h"

namespace {

// Reads an OL stream into a new shape on an assembly, one token byte at a time. kol5ShapeRead
// opens the file, settles the byte order and selects a first body. Version 4 then runs the token
// loop over the rest of the file; version 5 checks the version element, collects the directory and
// runs the same loop inside the sections listed there. Body, colour, unit and the open face or
// loop live in kol5Reader, so a token's effect lasts for the tokens after it. Once the file is
// open, both paths finish with kol5RestoreMeshOrder and kol5ReaderFree, even when reading failed.
constexpr int BODY_QUILT = 0, BODY_SOLID = 1, BODY_DATUM = 2;
constexpr int NAME_SIZE = 32, VERSION_SIZE = 128;
constexpr int DIRECTORY_HEAD = 50; // entries that follow the directory header

// Body, region, shell and type are set together because they describe one target: bodyByName
// relies on bodyType to tell whether the other three already fit.
void selectBody(kol5Reader *r, int type) {
  r->body = kvfShapeGetCreateLod(r->shape, type, 0, nullptr);
  r->region = kglBodyGetRegion(r->body, 0);
  r->shell = kglRegionGetShell(r->region, 0);
  r->bodyType = type;
}

// Bytes passed over are read: a length beyond the data fails at its end
// instead of seeking past it.
int skip(kol5Reader *r, int64_t bytes) {
  // Lengths reach this point straight from the file through kol5SkipStrings. The loop below would
  // take a negative one as nothing to do, so it is refused first.
  if (bytes < 0) return kol5ReadFailure(r);
  char scratch[4096];
  for (int64_t n; bytes > 0; bytes -= n) {
    // The scratch buffer limits each read: 10000 bytes take reads of 4096, 4096 and 1808.
    n = bytes < static_cast<int64_t>(sizeof scratch) ? bytes : static_cast<int64_t>(sizeof scratch);
    if (kfuFileRead(r->handle, n, 1, scratch) < 0) return kol5ReadFailure(r);
  }
  return 0;
}

// A body token with a counted string before it is selected.
int bodyAfterString(kol5Reader *r, int type) {
  // The text is not used, but its bytes have to be consumed or they would be read as tokens.
  if (kol5SkipStrings(r, 1) < 0) return -1;
  selectBody(r, type);
  return 1;
}

int bodyByName(kol5Reader *r) {
  char name[NAME_SIZE];
  if (kol5ShapeFileReadString(r, NAME_SIZE, name) < 0) return -1;
  int type = kpgStricmp(name, "solid") == 0 ? BODY_SOLID : BODY_QUILT;
  // A name that matches the current type changes nothing, so the region and shell in use stay
  // selected.
  if (type != r->bodyType) selectBody(r, type);
  return 1;
}

// A new colour drops the resolved appearance, so that kol5ResolveAppearance looks it up again when
// next called. An unchanged colour keeps the appearance and saves the lookup.
int colour(kol5Reader *r) {
  float c[3];
  if (kol5ReadFloats(r, 3, c) < 0) return -1;
  // colourSet is tested first because r->colour keeps its old bytes when kol5ReadSection starts a
  // new section.
  if (r->colourSet && std::memcmp(c, r->colour, sizeof c) == 0) return 1;
  std::memcpy(r->colour, c, sizeof c);
  r->appearance = nullptr;
  r->colourSet = 1;
  return 1;
}

// Code 2 gives 0.001 and turns scaling on; code 4 gives 1 and turns it off. A code outside 1 to 4
// is passed over and leaves the earlier unit in force. kol5ReadSection does not reset the unit, so
// it carries into later sections.
int measureUnit(kol5Reader *r) {
  int32_t code;
  if (kol5ReadInt(r, &code) < 0) return -1;
  static const float factors[] = {0.0254f, 0.001f, 0.01f, 1.0f};
  if (code < 1 || code > 4) return 1;
  r->unit = factors[code - 1];
  r->scaling = r->unit != 1.0f;
  return 1;
}

// Token 0: three zero-padding bytes before the end of a markup go on with
// its token; anything else ends the stream.
int paddingBefore(kol5Reader *r) {
  int b[3];
  // The token itself was the first zero, so two more zeros and the end of markup complete the run.
  // At the end of the data the bytes come back negative and the test below ends the stream.
  for (int &v : b) v = kfuFileGetChar(r->handle);
  if (b[0] != 0 || b[1] != 0 || b[2] != KOL5_END_MARKUP) return 0;
  kpgWarning(3, "Skipping extra 0's before OLENDMARKUP\n");
  // Put back so that the token loop reads it as a token of its own and reaches paddingAfter.
  kfuFileUngetChar(r->handle, KOL5_END_MARKUP);
  return 1;
}

// Tokens 81 and 201: up to three zero bytes after the end of a markup are
// passed over; what follows them is read as the next token.
int paddingAfter(kol5Reader *r) {
  int c = kfuFileGetChar(r->handle);
  if (c != 0) {
    // A negative value is the end of the data: there is nothing to put back, and the next
    // kol5ReadToken ends the stream.
    if (c > 0) kfuFileUngetChar(r->handle, c);
    return 1;
  }
  kpgWarning(3, "Skipping extra 0's after OLENDMARKUP\n");
  c = kfuFileGetChar(r->handle);
  if (c == 0) c = kfuFileGetChar(r->handle);
  if (c != 0) kfuFileUngetChar(r->handle, 0);
  return 1;
}

int facet(kol5Reader *r) {
  kpgPrint("OLFACET\n");
  int next;
  // Byte 7 and its 12 bytes must follow at once. They are consumed here, so this 7 does not reach
  // the dispatch case that warns about it.
  if (kol5ReadByte(r, &next) < 0) return -1;
  if (next != 7) return kol5ReadFailure(r);
  return skip(r, 12) < 0 ? -1 : 1;
}

// Tokens passed over: 12 bytes, a count and that many 12-byte items.
int skipCountedItems(kol5Reader *r) {
  int32_t n;
  if (skip(r, 12) < 0 || kol5ReadInt(r, &n) < 0) return -1;
  if (n < 0) return kol5ReadFailure(r);
  // Widened before the multiplication: 200000000 items make 2400000000 bytes, more than a signed
  // 32-bit value holds.
  return skip(r, 12 * static_cast<int64_t>(n)) < 0 ? -1 : 1;
}

int skipStringBetween(kol5Reader *r, int before, int after) {
  if (skip(r, before) < 0 || kol5SkipStrings(r, 1) < 0 || skip(r, after) < 0) return -1;
  return 1;
}

// skip answers 0 on success, which the token loop would take as the end of the stream, so it
// becomes 1 here.
int skipped(kol5Reader *r, int bytes) { return skip(r, bytes) < 0 ? -1 : 1; }

// An unknown token has to stop the reading: without knowing how much data belongs to it, the start
// of the next token cannot be found.
int unrecognised(kol5Reader *r, int token) {
  return kpgError(KOL5_ERROR_TOKEN, 1,
                  "Got unrecognised token %d at point %d in section %d of file [%s]\n", token,
                  static_cast<int>(kfuFileTell(r->handle)), r->section, r->path);
}

// Answers 1 to go on, 0 to end the stream and a negative value on failure. A case must consume
// exactly the data of its token, because the byte after it is taken as the next token.
int dispatch(kol5Reader *r, int token) {
  switch (token) {
    case 0:
      return paddingBefore(r);
    case KOL5_SOLID:
      return bodyAfterString(r, BODY_SOLID);
    case 2:
      return facet(r);
    case 3:
      kpgPrint("OLENDFACET\n");
      return 1;
    case 7:
      kpgWarning(1, "OLNORMAL token not implemented\n");
      return skipped(r, 12);
    case 9:
    case 60:
    case KOL5_VERSION:
      return kol5SkipStrings(r, 1) < 0 ? -1 : 1;
    case KOL5_COLOR:
      return colour(r);
    case KOL5_LINE:
      return kol5ReadLine(r);
    case KOL5_ARC:
      return kol5ReadArc(r);
    case KOL5_ELLIPSE:
      return kol5ReadEllipse(r);
    case KOL5_MEASURE_UNIT:
      return measureUnit(r);
    case KOL5_FACE_SET:
      return kol5ReadFaceSet(r);
    case KOL5_VERTEX_ARRAY:
      return kol5ReadVertexArray(r);
    case KOL5_NORMAL_ARRAY:
      return kol5ReadNormalArray(r);
    case KOL5_POLYGON_ARRAY:
      return kol5ReadPolygonArray(r);
    case KOL5_END_FACE_SET:
      return kol5ReadEndFaceSet(r);
    case KOL5_SERVER_ERROR:
      return kpgError(KOL5_ERROR_SERVER, 1, "File contains a SERVERERROR tag\n");
    case KOL5_NURB_CURVE:
      return kol5ReadCurveNurb(r);
    case KOL5_FACE:
      return kol5ReadFace(r);
    case KOL5_END_FACE:
      return kol5ReadEndFace(r);
    case KOL5_NURB_SURFACE:
      return kol5ReadSurfaceNurb(r);
    case KOL5_LOOP2D:
      return kol5ReadLoop(r, 0);
    case KOL5_OUTER_LOOP2D:
      return kol5ReadLoop(r, 1);
    case KOL5_END_LOOP2D:
      return kol5ReadEndLoop(r);
    case KOL5_PLANE:
      return kol5ReadPlane(r);
    // Cylinder, cone and sphere take the three codes after the plane, so a change of KOL5_PLANE
    // moves all four.
    case KOL5_PLANE + 1:
      return kol5ReadCylinder(r);
    case KOL5_PLANE + 2:
      return kol5ReadCone(r);
    case KOL5_PLANE + 3:
      return kol5ReadSphere(r);
    case KOL5_TORUS:
      return kol5ReadTorus(r);
    case KOL5_PS_NURBC:
      return kol5ReadPSNurbCurve(r);
    case KOL5_PS_STRING:
      return kol5ReadPSString(r);
    case KOL5_POLYLINE:
      return kol5ReadPolyline(r);
    case 53:
      return bodyAfterString(r, BODY_QUILT);
    case 54:
      return bodyAfterString(r, BODY_SOLID);
    case 62:
    case 210:
      selectBody(r, BODY_DATUM);
      return 1;
    case 68:
    case 211:
      selectBody(r, BODY_SOLID);
      return 1;
    case 61:
    case 63:
    case 93:
      return skipped(r, 4);
    case 65:
      return skipped(r, 28);
    case 71:
    case 72:
    case 153:
      return skipCountedItems(r);
    case 77:
    case 151:
      return skipStringBetween(r, 24, 40);
    case 105:
      return skipStringBetween(r, 0, 12);
    case 81:
    case KOL5_END_MARKUP:
      return paddingAfter(r);
    case 97:
    case 99:
      return bodyByName(r);
    case 98:
    case 100:
      // Nothing is read for these two, and the body chosen before them stays selected.
      return 1;
    case KOL5_STRIP:
      return kol5ReadRun(r, 0);
    case KOL5_FAN:
      return kol5ReadRun(r, 1);
    case KOL5_TRIANGLES:
      return kol5ReadTriangleList(r);
    case KOL5_DATUM_POINT:
      return kol5ReadDatumPoint(r);
    default:
      return unrecognised(r, token);
  }
}

} // namespace

// ---- values ---------------------------------------------------------------------------------

int kol5ReadFailure(kol5Reader *r) {
  return kpgError(KOL5_ERROR_READ, 1, "Read failure at point %d in section %d of file [%s]\n",
                  static_cast<int>(kfuFileTell(r->handle)), r->section, r->path);
}

int kol5ReadInt(kol5Reader *r, int32_t *out) {
  return kfuFileRead(r->handle, 1, 4, out) < 0 ? kol5ReadFailure(r) : 0;
}

int kol5ReadFloats(kol5Reader *r, int64_t count, float *out) {
  // A count of zero or less succeeds and leaves the buffer untouched, so a caller whose count
  // comes from the file has to reject negative ones itself, as kol5ReadFloatList does.
  if (count <= 0) return 0;
  return kfuFileRead(r->handle, count, 4, out) < 0 ? kol5ReadFailure(r) : 0;
}

// Appends to the list in blocks: 2500 values arrive as 1024, 1024 and 452. The list grows with the
// data actually read, so an oversized count fails at the end of the data instead of reserving
// memory for it. After a failure the blocks already read remain in the list.
int kol5ReadFloatList(kol5Reader *r, int64_t count, std::vector<double> *out) {
  if (count < 0) return kol5ReadFailure(r);
  float block[1024];
  for (int64_t done = 0; done < count;) {
    int64_t n = count - done < 1024 ? count - done : 1024;
    if (kol5ReadFloats(r, n, block) < 0) return -1;
    out->insert(out->end(), block, block + n);
    done += n;
  }
  return 0;
}

int kol5ReadByte(kol5Reader *r, int *out) {
  *out = kfuFileGetChar(r->handle);
  return *out < 0 ? kol5ReadFailure(r) : 0;
}

double kol5Scale(const kol5Reader *r) { return r->scaling ? r->unit : 1.0; }

// The count in the file includes the terminator: "solid" is stored with 6, and the zero goes to
// index 5. A count of 0 gives an empty text. The size must be at least 1.
int kol5ShapeFileReadString(kol5Reader *r, int size, char *buffer) {
  int32_t n;
  if (kol5ReadInt(r, &n) < 0) return -1;
  if (n < 0) return kol5ReadFailure(r);
  if (n > size) {
    kpgWarning(1, "kol5ShapeFileReadString buffer too small (%d,%d)\n", size, n);
    // A text that does not fit is cut, not refused: with a count of 40 and a size of 32, 31
    // characters are kept. The remaining 8 bytes are still read, so that the next token starts in
    // the right place.
    if (kfuFileRead(r->handle, size, 1, buffer) < 0 || skip(r, n - size) < 0)
      return kol5ReadFailure(r);
    buffer[size - 1] = '\0';
    return 0;
  }
  if (n > 0 && kfuFileRead(r->handle, n, 1, buffer) < 0) return kol5ReadFailure(r);
  // The count holds the terminator: the text ends there whatever the byte was.
  buffer[n > 0 ? n - 1 : 0] = '\0';
  return 0;
}

int kol5SkipStrings(kol5Reader *r, int n) {
  for (int i = 0; i < n; ++i) {
    int32_t length;
    if (kol5ReadInt(r, &length) < 0 || skip(r, length) < 0) return -1;
  }
  return 0;
}

kappAppearance *kol5ResolveAppearance(kol5Reader *r) {
  // Looked up on first use and then kept until the colour changes or a section starts. Without a
  // colour the result is null.
  if (!r->appearance && r->colourSet)
    r->appearance = kappFileGetColourAppearance(r->file->appearances, r->colour);
  return r->appearance;
}

// ---- the token loop -------------------------------------------------------------------------

int kol5ReadToken(kol5Reader *r) {
  int token = kfuFileGetChar(r->handle);
  // Running out of data between two tokens counts as a normal end, not as a read failure.
  if (token < 0) return 0;
  if (token > KOL5_LAST_TOKEN) return unrecognised(r, token);
  int result = dispatch(r, token);
  return result < 0 ? -1 : result;
}

// ---- opening and the two versions -----------------------------------------------------------

int kol5ShapeRead(kol5Reader *r, kvfFile *file, kvfAssembly *assembly, const char *path) {
  if (assembly->shape)
    return kpgError(KOL5_ERROR_HAS_SHAPE, 1, "kol5ShapeRead: Assembly must not have a shape\n");
  *r = kol5Reader{};
  r->file = file;
  r->assembly = assembly;
  r->path = path;
  r->unit = 1.0f;
  r->handle = kfuFileOpenRead(path, nullptr, 0);
  if (!r->handle) return kpgError(KOL5_ERROR_OPEN, 1, "Failed to open ol file [%s]\n", path);
  int order = kfuFileGetChar(r->handle);
  if (order != 0xFF && order != 0xFE) {
    // Closed here because the callers return at once on failure, without calling kol5ReaderFree.
    kfuFileClose(r->handle);
    r->handle = nullptr;
    return kpgError(KOL5_ERROR_ENDIAN, 1, "Failed to read KOL5_ file endian flag - file [%s]\n",
                    path);
  }
  // The handle swaps when the file's order is not this machine's.
  uint16_t probe = 1;
  bool little = *reinterpret_cast<uint8_t *>(&probe) == 1;
  // 0xFF marks a little-endian file and 0xFE a big-endian one. On a little-endian machine 0xFF
  // gives true == true and no swap, while 0xFE gives false == true and turns swapping on.
  kfuFileSetByteSwap(r->handle, (order == 0xFF) == little ? 0u : static_cast<uint32_t>(KFU_SWAP));
  // Created after the byte-order check, so a file refused up to here leaves the assembly without a
  // shape.
  r->shape = kvfAssemblyCreateShape(assembly);
  r->meshGroup = r->shape->meshGroup;
  // Geometry that comes before any body token goes into the solid.
  selectBody(r, BODY_SOLID);
  return 0;
}

// Releases what the reader holds but not the shape, which belongs to the assembly. Handle and loop
// are set to null, so a second call does nothing more.
void kol5ReaderFree(kol5Reader *r) {
  if (r->handle) kfuFileClose(r->handle);
  r->handle = nullptr;
  if (r->loop) kglLoopDestroy(r->loop); // never given to a face
  r->loop = nullptr;
  r->faceTable.clear();
  r->directory.clear();
  r->positions.clear();
  r->vertices.clear();
}

int kol5ShapeReadV4(kvfFile *file, kvfAssembly *assembly, const char *path) {
  kol5Reader r;
  if (kol5ShapeRead(&r, file, assembly, path) < 0) return -1;
  r.version = 4;
  int result;
  while ((result = kol5ReadToken(&r)) == 1) {
  }
  kol5RestoreMeshOrder(&r);
  kol5ReaderFree(&r);
  return result < 0 ? -1 : 0;
}

namespace {

int versionElement(kol5Reader *r) {
  auto fail = [r]() {
    return kpgError(KOL5_ERROR_VERSION, 1, "Expected v5.0 KOL5_VERSION tag in file [%s]\n",
                    r->path);
  };
  int32_t n;
  if (kfuFileGetChar(r->handle) != KOL5_VERSION || kfuFileRead(r->handle, 1, 4, &n) < 0)
    return fail();
  // A version text longer than its buffer is no version this reader knows.
  if (n < 0 || n > VERSION_SIZE) return fail();
  // One byte longer than the longest text accepted and zeroed, so strtod finds a terminator even
  // after 128 characters.
  char text[VERSION_SIZE + 1] = {};
  if (n > 0 && kfuFileRead(r->handle, n, 1, text) < 0) return fail();
  char *end = nullptr;
  // strtod takes its decimal point from the locale. The "C" locale is set for this thread alone,
  // so other threads keep theirs; if it cannot be made, the current locale is used.
  locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
  double number = std::strtod(text, &end);
  if (c) {
    // The old locale must be back in place before the new one is freed, since a locale in use may
    // not be freed.
    uselocale(old);
    freelocale(c);
  }
  // The fraction is cut off: "5.1" passes and "4.9" does not. A text that does not start with a
  // number leaves end at its beginning and fails.
  if (end == text || static_cast<long>(number) != 5) return fail();
  return 0;
}

int directoryHeader(kol5Reader *r, int32_t *count, int32_t *size, int32_t *continuation) {
  int32_t words[3];
  if (kfuFileGetChar(r->handle) != KOL5_DIRECTORY || kfuFileSkip(r->handle, 8) < 0 ||
      kfuFileRead(r->handle, 3, 4, words) < 0 || words[0] < 0 || words[1] < 4)
    return kpgError(KOL5_ERROR_DIRECTORY, 1, "Failed to read directory table header in file [%s]\n",
                    r->path);
  *count = words[0], *size = words[1], *continuation = words[2];
  return 0;
}

// The size counts 4-byte words, including the two skipped at the start: 4 leaves room for one
// start and end pair, 6 for two, and 8 has two further words to pass over. A missing second pair
// stays zero, which sectionsRead takes as absent.
int directoryEntry(kol5Reader *r, int32_t size, kol5DirectoryEntry *e) {
  int32_t pairs[4] = {0, 0, 0, 0};
  if (kfuFileSkip(r->handle, 8) < 0 || kfuFileRead(r->handle, size > 4 ? 4 : 2, 4, pairs) < 0)
    return -1;
  if (size > 6 && kfuFileSkip(r->handle, 4 * (static_cast<int64_t>(size) - 6)) < 0) return -1;
  *e = {pairs[0], pairs[1], pairs[2], pairs[3]};
  return 0;
}

int directoryRead(kol5Reader *r) {
  int32_t count = 0, size = 0, continuation = 0;
  if (directoryHeader(r, &count, &size, &continuation) < 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    bool failed = false;
    // Entries 0 to 49 follow the header. With a count of 60, entry 50 triggers the single jump and
    // entries 50 to 59 are read from there.
    if (i == DIRECTORY_HEAD) {
      // The continuation lies past the entries read so far: an offset back
      // into them would read the directory round again.
      int64_t here = kfuFileTell(r->handle);
      failed = continuation < here || kfuFileSeek(r->handle, continuation, SEEK_SET) < 0;
    }
    kol5DirectoryEntry e{};
    if (failed || directoryEntry(r, size, &e) < 0)
      return kpgError(KOL5_ERROR_ENTRY, 1, "Failed to read directory entry %d in file [%s]\n", i,
                      r->path);
    r->directory.push_back(e);
  }
  return 0;
}

// The sections of the directory in order: 0 once one was read, -1 on the
// first failure or when none was read.
int sectionsRead(kol5Reader *r) {
  int result = -1;
  // First ranges are read for analytical output alone. Without it, a directory that has no second
  // range yields -1, as nothing was read.
  bool analytical = r->file->outputFlags & KVF_OUTPUT_ANALYTICAL;
  for (size_t j = 0; j < r->directory.size(); ++j) {
    const kol5DirectoryEntry &e = r->directory[j];
    if (e.firstStart <= 0 && e.secondStart <= 0) continue;
    r->section = static_cast<int>(j);
    selectBody(r, BODY_SOLID);
    // Cleared per directory entry, not per range, so faces noted in the first range are still in
    // the table while the second is read.
    r->faceTable.clear();
    bool failed = false;
    if (e.firstStart > 0 && analytical) {
      failed = kol5ReadSection(r, e.firstStart, e.firstEnd) < 0;
      if (!failed) result = 0;
    }
    if (!failed && e.secondStart > 0) {
      failed = kol5ReadSection(r, e.secondStart, e.secondEnd) < 0;
      if (!failed) result = 0;
    }
    r->faceTable.clear();
    if (failed) return -1;
  }
  return result;
}

} // namespace

int kol5ReadSection(kol5Reader *r, int32_t start, int32_t end) {
  // An empty range counts as read and leaves the reader's state as it was.
  if (start == end) return 0;
  if (end < start || kfuFileReadReopen(r->handle, 1, start, end - start) < 0)
    return kpgError(KOL5_ERROR_REOPEN, 1, "kfuFileReadReopen failed for section %d of file [%s]\n",
                    r->section, r->path);
  // Each section starts afresh: a face left open by the one before is closed.
  r->face = nullptr;
  r->faceState = 0;
  if (r->loop) kglLoopDestroy(r->loop); // left open by the section before
  r->loop = nullptr;
  // Forgetting the colour makes the first colour token of the section take effect even when it
  // repeats the last one.
  r->colourSet = 0;
  r->appearance = nullptr;
  int result;
  while ((result = kol5ReadToken(r)) == 1) {
  }
  return result < 0 ? -1 : 0;
}

int kol5ShapeReadV5(kvfFile *file, kvfAssembly *assembly, const char *path) {
  kol5Reader r;
  if (kol5ShapeRead(&r, file, assembly, path) < 0) return -1;
  r.version = 5;
  // The order is fixed by the file: the directory header is read from where the version element
  // ends.
  int result = versionElement(&r) < 0 || directoryRead(&r) < 0 ? -1 : sectionsRead(&r);
  kol5RestoreMeshOrder(&r);
  kol5ReaderFree(&r);
  return result < 0 ? -1 : 0;
}

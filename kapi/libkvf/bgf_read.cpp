// Reading the scene geometry and appearance files: the block frame (headers,
// nesting, skipping), the top level with its header block, and the texture,
// material and surface-variable blocks with the process-wide material
// library they fill.
#include <cstring>

#include "ikvf.h"
#include "kvf_bgfread.h"

namespace {

// One appearance file for the whole process, made on first request. Materials read from one file
// can therefore be found by name while a later file is read.
kappFile *library = nullptr;

// A leaf leaves the depth as it is and its content is read as data. A container opens a level, and
// headers of inner blocks follow.
enum : uint8_t { UNKNOWN = 0, LEAF = 1, CONTAINER = 2 };

// Classes of the plain tags by number. The vertex lists 0x83 and 0x8B
// (normals with colours, and with texture coordinates) are the writer's.
struct TagClasses {
  uint8_t plain[256] = {};
  // Tags not listed stay 0, which is UNKNOWN.
  TagClasses() {
    for (int t : {0x00, 0x01, 0x02, 0x04, 0x05, 0x31, 0x49, 0x4C, 0x71, 0x72, 0x80, 0x81,
                  0x82, 0x83, 0x84, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x90, 0x91, 0x92, 0x94})
      plain[t] = LEAF;
    for (int t = 0x11; t <= 0x18; ++t) plain[t] = LEAF;
    for (int t = 0x21; t <= 0x28; ++t) plain[t] = LEAF;
    for (int t : {0x03, 0x10, 0x20, 0x30, 0x4A, 0x4B, 0x4D, 0x4E, 0x50, 0x70}) plain[t] = CONTAINER;
    for (int t = 0x40; t <= 0x48; ++t) plain[t] = CONTAINER;
  }
};

// Attribute tags are leaves or unknown, so an attribute block does not open a level.
uint8_t attributeClass(int n) {
  bool leaf = n <= 0x0A || (n >= 0x30 && n <= 0x37) || n == 0x39 || (n >= 0x40 && n <= 0x49) ||
              (n >= 0x70 && n <= 0x72);
  return leaf ? LEAF : UNKNOWN;
}

// Bit 0x2000 chooses the table and the low byte the entry: 0x0030 is a container, 0x2030 a leaf.
// The bits 0x0F00 are not looked at, so the caller tests them first.
uint8_t tagClass(uint16_t word) {
  static const TagClasses classes;
  int n = word & 0xFF;
  return (word & 0x2000) ? attributeClass(n) : classes.plain[n];
}

bool versionAtLeast(const kbgfReader *r, int major, int minor) {
  // The minor number counts only for equal major numbers: 3.0 is at least 2.9, 2.8 is not.
  return r->major > major || (r->major == major && r->minor >= minor);
}

bool readBytes(kbgfReader *r, void *out, int n) { return kfuFileRead(r->handle, n, 1, out) == 0; }

bool readLength(kbgfReader *r, int code, uint32_t *length) {
  // Starts as zeros, so the bytes a short length does not read add nothing: 2C 01 gives 300. Code
  // 3 would be read as four bytes here; the caller has already refused it.
  unsigned char b[4] = {};
  int n = code == 0 ? 1 : code == 1 ? 2 : 4;
  if (!readBytes(r, b, n)) return false;
  *length = b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

const char *resultName(int result) {
  return result == KBGF_HEADER_UNKNOWN ? "UNKNOWN     " : "WRONG TAG   ";
}

} // namespace

kappFile *kbgfMaterialLibrary(void) {
  if (!library) library = kappFileCreate();
  return library;
}

// ---- the frame ------------------------------------------------------------------------------

int kbgfReadBlockHeader(kbgfReader *r) {
  // Gives the next block or the end of the open container. A caller must have used up the content
  // of the last leaf, because the position in the file is what tells where the next header starts.
  int d = r->depth;
  int64_t p = kfuFileTell(r->handle), e = d > 0 ? r->ends[d] : -1;
  // Standing exactly on the end closes one level and reads nothing. When several containers end at
  // the same place, each gets its own BLOCK END from one further call.
  if (d > 0 && p == e) {
    IKVF_MONITOR(KBGF_MONITOR,
                 "%s - Got BLOCK END  Old Depth %d, end point %lld position %lld, New Depth %d",
                 r->path, d, (long long)e, (long long)p, d - 1);
    r->depth = d - 1;
    return KBGF_HEADER_END;
  }
  // A position past the end means that more was read than the container holds; from here no header
  // could be trusted to start at the right byte.
  if (d > 0 && p > e) {
    kpgError(11003, 1, "%s - Got OVER-RUN  Depth %d, end point %lld position %lld", r->path, d,
             (long long)e, (long long)p);
    return KBGF_HEADER_OVERRUN;
  }
  unsigned char w[2];
  if (!readBytes(r, w, 2)) return KBGF_HEADER_NO_DATA;
  uint16_t word = static_cast<uint16_t>(w[0] | (w[1] << 8));
  // The mask takes out the two length bits and bit 0x1000. The word 0x6030 is tag 0x2030 with
  // length code 1, a two-byte length.
  r->tag = word & 0x2FFF;
  int code = word >> 14;
  if (code == 3) {
    kpgError(11004, 1, "%s - Got BAD ID TAG   BIZ tag %4x, block length %u position %lld", r->path,
             r->tag, r->blockLength, (long long)p);
    return KBGF_HEADER_BAD_LENGTH;
  }
  uint32_t length;
  if (!readLength(r, code, &length)) return KBGF_HEADER_NO_DATA;
  int64_t start = kfuFileTell(r->handle);
  // The sum is made in 64 bits, so a large length cannot wrap. A child may end exactly where its
  // parent ends. At the top level there is no parent to compare with.
  if (d > 0 && start + length > r->ends[d]) {
    kpgError(
        11005, 1,
        "Nested Block size greater than parent block size.\nTag %x, Parent end %lld, child %lld+%u",
        r->tag, (long long)r->ends[d], (long long)start, length);
    return KBGF_HEADER_TOO_LARGE;
  }
  // Stored before the tag is judged, because a caller that skips an unknown block needs its
  // length.
  r->blockLength = length;
  // The class tables go by the low byte alone. Without this test a tag such as 0x0130 would pass
  // for 0x30.
  uint8_t cls = (word & 0x0F00) ? uint8_t(UNKNOWN) : tagClass(word);
  if (cls == UNKNOWN) {
    // An unknown plain tag is taken as newer than this reader only from version 2.9 on. Tag 0x60
    // is a format error in a 2.8 file and can be skipped in a 2.9 one. Unknown attribute tags and
    // tags with bits in 0x0F00 can be skipped in any version.
    bool unknown = (word & 0x0F00) || (word & 0x2000) || versionAtLeast(r, 2, 9);
    int result = unknown ? KBGF_HEADER_UNKNOWN : KBGF_HEADER_NOT_IN_VERSION;
    IKVF_MONITOR(KBGF_MONITOR, "%s - Got %s BIZ tag %4x, block length %u position %lld", r->path,
                 resultName(result), r->tag, length, (long long)p);
    return result;
  }
  if (cls == LEAF) {
    IKVF_MONITOR(KBGF_MONITOR, "%s - Got KNOWN NO IND BIZ tag %4x, block length %u position %lld",
                 r->path, r->tag, length, (long long)p);
    return KBGF_HEADER_KNOWN;
  }
  // Nesting beyond the end stack has no place to keep its end.
  if (d + 1 >= KBGF_MAX_DEPTH) {
    kpgError(
        11005, 1,
        "Nested Block size greater than parent block size.\nTag %x nested deeper than %d levels",
        r->tag, KBGF_MAX_DEPTH - 1);
    return KBGF_HEADER_TOO_LARGE;
  }
  r->depth = d + 1;
  // The end is an absolute file position, kept under the new depth; later calls compare the
  // current position with it.
  r->ends[d + 1] = start + length;
  IKVF_MONITOR(KBGF_MONITOR,
               "%s - Got KNOWN IND    BIZ tag %4x, block length %u position %lld, New Depth %d",
               r->path, r->tag, length, (long long)p, d + 1);
  return KBGF_HEADER_KNOWN;
}

// A length of 0 succeeds without touching the file.
int kbgfSkipBytes(kbgfReader *r, uint32_t n) {
  return n == 0 || kfuFileSkip(r->handle, n) == 0 ? 0 : -1;
}

int kbgfSkipBlock(kbgfReader *r) {
  kpgWarning(3, "Skipping block with token %d, length %u\n", r->tag, r->blockLength);
  // A skip past the end of the file shows at the next header.
  if (kbgfSkipBytes(r, r->blockLength) < 0)
    return kpgError(11003, 1, "%s Error skipping data block.\n", r->path);
  return 0;
}

// For a container whose header was just read. Skipping its content puts the position on its end,
// and the header call then closes the level that the container opened. A leaf has no such level
// and takes kbgfSkipBlock.
int kbgfSkipBlockToEnd(kbgfReader *r) {
  if (kbgfSkipBlock(r) < 0) return -1;
  return kbgfReadBlockHeader(r) == KBGF_HEADER_END ? 0 : -1;
}

bool kbgfReadDataBlock(kbgfReader *r, uint32_t n, std::string *out) {
  out->clear();
  // Reading in pieces lets memory grow with the data that is really there, not with the length a
  // header claims. 150000 bytes are read as 65536, 65536 and 18928.
  char chunk[65536];
  while (out->size() < n) {
    int take = static_cast<int>(std::min<size_t>(sizeof chunk, n - out->size()));
    if (!readBytes(r, chunk, take)) return false;
    out->append(chunk, static_cast<size_t>(take));
  }
  return true;
}

// Takes the length of the last header read, so it must be called before the next one. A failure is
// reported here, and callers just pass it on.
bool ikbgfContent(kbgfReader *r, std::string *out) {
  if (kbgfReadDataBlock(r, r->blockLength, out)) return true;
  kpgError(11005, 1, "%s Error reading data block: tag %x of length %u ends with the file", r->path,
           r->tag, r->blockLength);
  return false;
}

bool ikbgfFloats(const std::string &content, size_t at, int count, float *out) {
  // The size is checked before anything is stored, so out is unchanged when the content is too
  // short. Bytes beyond the values asked for are ignored.
  if (content.size() < at + 4 * size_t(count)) return false;
  for (int i = 0; i < count; ++i) {
    const auto *b = reinterpret_cast<const unsigned char *>(content.data() + at + 4 * i);
    // Put together low byte first, which gives the same value on any machine; memcpy then moves
    // the bits into the float without a pointer cast.
    uint32_t bits = b[0] | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    std::memcpy(&out[i], &bits, 4);
  }
  return true;
}

std::string ikbgfString(const std::string &content, size_t at) {
  // Content that ends before the string starts gives an empty string, for instance a flag byte
  // with no name after it.
  if (at >= content.size()) return "";
  std::string text = content.substr(at);
  if (text.back() != '\0') {
    // A string without its closing null loses its last character to one: "redd" becomes "red".
    text.back() = '\0';
    kpgWarning(3, "String was not null terminated: truncated to %s", text.c_str());
  }
  // Going through c_str ends the text at the first null, so padding after it is dropped.
  return std::string(text.c_str());
}

// Turns a bad header result into the error of the container being read. A tag the version does not
// know has its own code; the other results count as corruption.
int ikbgfContainerError(kbgfReader *r, const kbgfContainer &c, int result) {
  if (result == KBGF_HEADER_NOT_IN_VERSION)
    return kpgError(c.versionCode, 1, "%s Version format error in %s, unknown tag in known version",
                    r->path, c.what);
  return kpgError(c.corruptCode, 1, "%s Corruption error in %s", r->path, c.what);
}

void kbgfSurfaceStateClear(kbgfSurfaceState *state) { *state = {}; }

// The appearance is a pointer, so both states refer to the same record afterwards.
void kbgfSurfaceStateCopy(kbgfSurfaceState *to, const kbgfSurfaceState *from) { *to = *from; }

namespace {

// A value block too short for its values.
int shortBlock(kbgfReader *r) {
  return kpgError(11005, 1, "%s - block %x holds %u bytes, fewer than its values need", r->path,
                  r->tag, r->blockLength);
}

// The first byte of a value block, read whole.
bool firstByte(kbgfReader *r, std::string *content, int *value) {
  if (!ikbgfContent(r, content)) return false;
  // The comma reports the short block and then gives false, so callers return -1 without a second
  // message.
  if (content->empty()) return shortBlock(r), false;
  *value = static_cast<unsigned char>((*content)[0]);
  return true;
}

} // namespace

// ---- header and top level -------------------------------------------------------------------

int kbgfReadHeader(kbgfReader *r) {
  static const kbgfContainer header = {"header", 11053, 11054};
  return ikbgfChildren(r, header, [r]() {
    std::string c;
    int value = 0;
    switch (r->tag) {
      case 0x00:
      case 0x04:
      case 0x2000:
      case 0x2003:
      case 0x2004:
      case 0x2037:
        // The content is read even though nothing is kept of it, because the next header is
        // expected right behind it.
        return ikbgfContent(r, &c) ? 0 : -1;
      case 0x2002:
        if (!ikbgfContent(r, &c)) return -1;
        if (c.size() < 2) return shortBlock(r);
        // Takes effect for the headers that follow: the version decides how an unknown plain tag
        // is treated, and whether a geometry file may hold appearance blocks.
        r->major = static_cast<uint8_t>(c[0]);
        r->minor = static_cast<uint8_t>(c[1]);
        return 0;
      case 0x2005: {
        float scale;
        if (!ikbgfContent(r, &c)) return -1;
        if (!ikbgfFloats(c, 0, 1, &scale)) return shortBlock(r);
        IKVF_MONITOR(KBGF_MONITOR, "Got scale of %f", scale);
        return 0;
      }
      case 0x2006:
        if (!firstByte(r, &c, &value)) return -1;
        // Values are read as four-byte floats throughout, so a file that announces double
        // precision is refused here.
        return value ? kpgError(11051, 1, "Cannot read double precision bgf files") : 0;
      case 0x2007:
        if (!firstByte(r, &c, &value)) return -1;
        // Chooses the blocks allowed at the top level. Without this block the type stays 0, a
        // geometry file.
        r->fileType = value;
        return 0;
      case 0x2009:
        if (!firstByte(r, &c, &value)) return -1;
        IKVF_MONITOR(KBGF_MONITOR, "Got unit of %d", value);
        return 0;
      default:
        return kpgError(11052, 1, "%s unexpected tag (%x) error in header", r->path, r->tag);
    }
  });
}

namespace {

// The blocks of an appearance file (and of geometry files before 2.5).
int appearanceBlock(kbgfReader *r) {
  switch (r->tag) {
    case 0x10:
      IKVF_MONITOR(KBGF_MONITOR, "Reading texture section of length %u.", r->blockLength);
      // Textures have to come before the materials that use them, since a material looks up its
      // textures among those already read.
      return kbgfReadTexture(r);
    case 0x20:
      IKVF_MONITOR(KBGF_MONITOR, "Reading material section of length %u.", r->blockLength);
      return kbgfReadMaterial(r);
    case 0x30:
      IKVF_MONITOR(KBGF_MONITOR, "Reading ramp section of length %u.", r->blockLength);
      // The header call has opened a level for the ramp, so the skip must also take its end.
      return kbgfSkipBlockToEnd(r);
    default:
      return kpgError(11057, 1, "%s unexpected tag (%x) error in main", r->path, r->tag);
  }
}

int geometryBlock(kbgfReader *r) {
  if (r->tag == 0x40) {
    IKVF_MONITOR(KBGF_MONITOR, "Reading object section of length %u.", r->blockLength);
    return kbgfReadObject(r);
  }
  if (r->tag == 0x70) {
    IKVF_MONITOR(KBGF_MONITOR, "Reading root boundary section of length %u", r->blockLength);
    return kbgfSkipBlockToEnd(r);
  }
  // From version 2.5 on, other blocks are an error in a geometry file. Older files may carry
  // textures and materials next to the object, and these go the same way as in an appearance file.
  if (versionAtLeast(r, 2, 5))
    return kpgError(11056, 1, "%s unexpected tag (%x) error in main", r->path, r->tag);
  return appearanceBlock(r);
}

// The end block: nothing may follow it (reported, and the read succeeds).
int endBlock(kbgfReader *r) {
  IKVF_MONITOR(KBGF_MONITOR, "Read end of file tag.");
  // At the top level NO_DATA means that not even another tag word could be read, which is the
  // expected end of the file.
  if (kbgfSkipBytes(r, r->blockLength) < 0 || kbgfReadBlockHeader(r) != KBGF_HEADER_NO_DATA)
    kpgError(11055, 1, "%s done tag not at end of file, current position %lld", r->path,
             (long long)kfuFileTell(r->handle));
  return 0;
}

} // namespace

int kbgfReadFile(kbgfReader *r) {
  // The top level has no end of its own. ends[0] just holds a defined value and is not compared.
  r->depth = 0;
  r->ends[0] = -1;
  for (;;) {
    int result = kbgfReadBlockHeader(r);
    // Unknown blocks are passed over, so attributes a later version adds at this level do not stop
    // the read.
    if (result == KBGF_HEADER_UNKNOWN) {
      if (kbgfSkipBlock(r) < 0) return -1;
      continue;
    }
    // Running out of data here is an error, because a complete file is left through its end block
    // below.
    if (result == KBGF_HEADER_END || result == KBGF_HEADER_NO_DATA)
      return kpgError(11059, 1, "%s Format error, unexpected end of file.", r->path);
    if (result == KBGF_HEADER_NOT_IN_VERSION)
      return kpgError(11060, 1, "%s Version format error, unknown tag in known version", r->path);
    if (result != KBGF_HEADER_KNOWN)
      return kpgError(11061, 1, "%s Corruption error in main", r->path);
    int read;
    // The header and end blocks are handled alike in every file type; the type chooses the reader
    // for the rest.
    if (r->tag == 0x03) {
      IKVF_MONITOR(KBGF_MONITOR, "Reading header section of length %u.", r->blockLength);
      read = kbgfReadHeader(r);
    } else if (r->tag == 0x05) {
      return endBlock(r);
    } else if (r->fileType == 0) {
      read = geometryBlock(r);
    } else if (r->fileType == 1) {
      read = appearanceBlock(r);
    } else {
      read = kpgError(11058, 1, "%s unknown file type (%x) error", r->path, r->fileType);
    }
    if (read < 0) return -1;
  }
}

int kbgfShapeRead(kvfFile *file, kvfAssembly *assembly, const char *path) {
  // Made before the arguments are checked, so the library exists even after a call that reads
  // nothing.
  kbgfMaterialLibrary();
  if (!file || !assembly || !path) return -1;
  if (assembly->shape) return kpgError(11062, 1, "kbgfShapeRead: Assembly must not have a shape");
  kbgfReader r = {};
  r.handle = kfuFileOpenRead(path, nullptr, 0);
  if (!r.handle) return kpgError(11063, 1, "Failed to open bgf file [%s]", path);
  char magic[8];
  // The eight bytes stand before the first block, so they are read outside the block structure. A
  // file too short for them is refused like one with other bytes.
  if (!readBytes(&r, magic, 8) || std::memcmp(magic, "KSN-BIZ2", 8) != 0) {
    kfuFileClose(r.handle);
    return kpgError(11064, 1, "File [%s] not recognised as a bgf or bmf file", path);
  }
  r.path = path;
  r.file = file;
  r.assembly = assembly;
  r.shape = kvfAssemblyCreateShape(assembly);
  r.meshGroup = r.shape->meshGroup;
  // The vertex lists set the object's vertex format while they are read.
  uint8_t format = file->vertexFormatKey;
  int result = kbgfReadFile(&r);
  // Put back after success and failure alike, so a format met in this file does not carry over to
  // the next shape.
  file->vertexFormatKey = format;
  kfuFileClose(r.handle);
  return result;
}

// ---- textures, materials and surface variables ----------------------------------------------

namespace {

// The texture of a reference name of this file (the last of that name), or null.
kappTexture *textureByName(const kbgfReader *r, const std::string &name) {
  // Counts down with an unsigned index: for three textures it visits 2, 1 and 0, and for none it
  // does not start. Names and textures share their index.
  for (size_t i = r->textures.size(); i-- > 0;)
    if (kpgStrcmp(r->textureNames[i].c_str(), name.c_str()) == 0) return r->textures[i];
  return nullptr;
}

int textureChild(kbgfReader *r, kappTexture *t, std::string *reference) {
  std::string c;
  int value = 0;
  switch (r->tag) {
    case 0x11:
      if (!ikbgfContent(r, &c)) return -1;
      kappTextureSetName(t, ikbgfString(c, 0).c_str());
      return 0;
    case 0x12:
    case 0x13:
    case 0x15:
    case 0x16:
      if (!firstByte(r, &c, &value)) return -1;
      // The four tags share the reading of one byte and are told apart afterwards. The clamp flags
      // are set by a 1; other values leave them as the texture was created.
      if (r->tag == 0x12) t->minify = static_cast<uint32_t>(value);
      if (r->tag == 0x13) t->magnify = static_cast<uint32_t>(value);
      if (r->tag == 0x15 && value == 1) t->clampU = 1;
      if (r->tag == 0x16 && value == 1) t->clampV = 1;
      return 0;
    case 0x14:
    case 0x18:
    case 0x200A:
    case 0x2037:
      return ikbgfContent(r, &c) ? 0 : -1;
    case 0x17:
      if (!firstByte(r, &c, &value)) return -1;
      // The first byte says whether there is a detail map, and its name starts at the second.
      if (value) kappTextureSetDetailMap(t, ikbgfString(c, 1).c_str());
      return 0;
    case 0x2008:
      // The name by which the file's materials refer to this texture; it is kept apart from the
      // name set by tag 0x11.
      if (!ikbgfContent(r, &c)) return -1;
      *reference = ikbgfString(c, 0);
      return 0;
    default:
      return kpgError(11024, 1, "%s unexpected tag (%x) error in texture", r->path, r->tag);
  }
}

} // namespace

// Reads one texture into the process-wide library and notes it in the reader under its reference
// name. The new record belongs to this function until the library takes it, so each early return
// releases it.
int kbgfReadTexture(kbgfReader *r) {
  static const kbgfContainer texture = {"texture", 11025, 11026};
  kappTexture *t = kappTextureCreate();
  std::string reference;
  if (ikbgfChildren(r, texture, [&]() { return textureChild(r, t, &reference); }) < 0) {
    kappTextureFree(t);
    return -1;
  }
  // No material could refer to a texture without a reference name, so it is dropped, and the read
  // goes on.
  if (reference.empty()) {
    kappTextureFree(t);
    return 0;
  }
  kappTexture *kept = kappFileAddTexture(kbgfMaterialLibrary(), t);
  // The library may answer with a record it already had. That one is noted for the materials and
  // the new one is released.
  if (kept != t) kappTextureFree(t);
  // Both vectors must grow together, since textureByName uses one index for the two.
  r->textureNames.push_back(reference);
  r->textures.push_back(kept);
  return 0;
}

namespace {

int colour(kbgfReader *r, int count, float *out) {
  std::string c;
  if (!ikbgfContent(r, &c)) return -1;
  return ikbgfFloats(c, 0, count, out) ? 0 : shortBlock(r);
}

int materialChild(kbgfReader *r, kappAppearance *a, kappMaterial *m) {
  std::string c;
  int kind = 0;
  switch (r->tag) {
    case 0x21:
    case 0x22:
      if (!firstByte(r, &c, &kind)) return -1;
      // The first byte tells the kind of the entry and the reference name follows it. Tag 0x21
      // gives a texture only for kind 2, tag 0x22 for any kind but 0. A name not read before in
      // this file gives null.
      if (r->tag == 0x21 && kind == 2) a->diffuseTexture = textureByName(r, ikbgfString(c, 1));
      if (r->tag == 0x22 && kind != 0) a->environmentTexture = textureByName(r, ikbgfString(c, 1));
      return 0;
    case 0x23:
      return colour(r, 3, m->ambient);
    case 0x24:
      return colour(r, 3, m->diffuse);
    case 0x25: {
      // One block holds the specular colour and, as its fourth value, the shininess. Reading into
      // a local array first leaves the material unchanged when the block is too short.
      float s[4];
      if (colour(r, 4, s) < 0) return -1;
      std::memcpy(m->specular, s, sizeof m->specular);
      m->shininess = s[3];
      return 0;
    }
    case 0x26:
      return colour(r, 3, m->emissive);
    case 0x27: {
      float o[3];
      if (colour(r, 3, o) < 0) return -1;
      // The file gives opacity per colour channel and the material holds one number, so the mean
      // is taken: 0.2, 0.4 and 0.6 give 0.4.
      m->opacity = (o[0] + o[1] + o[2]) / 3;
      return 0;
    }
    case 0x2008:
      if (!ikbgfContent(r, &c)) return -1;
      kappAppearanceSetName(a, ikbgfString(c, 0).c_str());
      return 0;
    case 0x28:
    case 0x2037:
    case 0x200A:
      return ikbgfContent(r, &c) ? 0 : -1;
    default:
      return kpgError(11027, 1, "%s unexpected tag (%x) error in material", r->path, r->tag);
  }
}

} // namespace

int kbgfReadMaterial(kbgfReader *r) {
  static const kbgfContainer material = {"material", 11028, 11029};
  kappAppearance *a = kappAppearanceCreate();
  kappMaterial *m = kappMaterialCreate();
  if (ikbgfChildren(r, material, [&]() { return materialChild(r, a, m); }) < 0) {
    // The material is not yet attached to the appearance, so the two are released separately.
    kappAppearanceFree(a);
    kappMaterialFree(m);
    return -1;
  }
  kappFile *lib = kbgfMaterialLibrary();
  // The library settles which material record stays before the appearance points to it; otherwise
  // the appearance could be left with a released one.
  kappMaterial *kept = kappFileAddMaterial(lib, m);
  if (kept != m) kappMaterialFree(m);
  a->material = kept;
  // An appearance is found by its name: one without a name cannot be used.
  if (!a->name) {
    kpgWarning(1, "Material without a name in [%s] left out\n", r->path);
    // Just the appearance goes. The material has already been handed to the library and stays
    // there.
    kappAppearanceFree(a);
    return 0;
  }
  if (kappAppearance *same = kappFileFindAppearance(lib, a->name)) {
    // A name already in the library is overwritten in place, so the latest definition counts and
    // pointers to the old record stay usable.
    kappAppearanceAssign(same, a);
    kappAppearanceFree(a);
  } else if (kappFileAddAppearance(lib, a) != a) {
    kappAppearanceFree(a);
  }
  return 0;
}

namespace {

// A copy in the output-file object's appearance file of a library record.
template <typename T>
T *copyInto(T *record, T *(*create)(), void (*assign)(T *, const T *), T *(*add)(kappFile *, T *),
            void (*release)(T *), kappFile *to) {
  // A record the library appearance does not have stays null in the copy.
  if (!record) return nullptr;
  T *copy = create();
  assign(copy, record);
  T *kept = add(to, copy);
  // When the target file answers with another record, the copy is released and that record is
  // used, so several appearances can share one material or texture.
  if (kept != copy) release(copy);
  return kept;
}

// The appearance of a name (after its last colon) in the output-file
// object's file, copied there from the library when only that has it.
kappAppearance *appearanceByName(kbgfReader *r, const std::string &full) {
  // Undoes the "library:appearance" form of the writer: "lib:red" gives "red", a name without a
  // colon is taken whole, and "lib:" gives an empty name.
  size_t colon = full.rfind(':');
  std::string name = colon == std::string::npos ? full : full.substr(colon + 1);
  if (name.empty()) return nullptr; // no appearance is found by an empty name
  kappFile *own = r->file->appearances;
  if (!own) own = r->file->appearances = kappFileCreate();
  // The output file's own appearance comes first, so a library record of the same name does not
  // replace it.
  if (kappAppearance *a = kappFileFindAppearance(own, name.c_str())) return a;
  kappAppearance *a = kappAppearanceCreate();
  kappAppearanceSetName(a, name.c_str());
  // When the library does not know the name either, the appearance is still added with its name
  // alone, and the object keeps its reference.
  if (kappAppearance *known = kappFileFindAppearance(kbgfMaterialLibrary(), name.c_str())) {
    a->material = copyInto(known->material, kappMaterialCreate, kappMaterialAssign,
                           kappFileAddMaterial, kappMaterialFree, own);
    a->diffuseTexture = copyInto(known->diffuseTexture, kappTextureCreate, kappTextureAssign,
                                 kappFileAddTexture, kappTextureFree, own);
    a->environmentTexture = copyInto(known->environmentTexture, kappTextureCreate,
                                     kappTextureAssign, kappFileAddTexture, kappTextureFree, own);
  }
  kappAppearance *kept = kappFileAddAppearance(own, a);
  if (kept != a) kappAppearanceFree(a);
  return kept;
}

} // namespace

// Applies one surface attribute to the state. The content of each accepted tag is read to its end,
// including those of which nothing is kept, so the caller can go on with the next header.
int kpfBreadSurfaceVariableBlock(kbgfReader *r, kbgfSurfaceState *s) {
  std::string c;
  int value = 0;
  switch (r->tag) {
    case 0x2008:
    case 0x2031:
    case 0x2037:
      return ikbgfContent(r, &c) ? 0 : -1;
    case 0x2030:
      if (!firstByte(r, &c, &value)) return -1;
      // A first byte of 1 means that a name follows, as geogroupBinary writes it. Any other value
      // clears the appearance set before.
      s->appearance = value == 1 ? appearanceByName(r, ikbgfString(c, 1)) : nullptr;
      return 0;
    case 0x2032:
    case 0x2039:
      if (!firstByte(r, &c, &value)) return -1;
      // Tag 0x2032 fills the first slot and 0x2039 the second.
      s->bytes[r->tag == 0x2032 ? 0 : 1] = static_cast<uint8_t>(value);
      return 0;
    case 0x2033:
    case 0x2035:
    case 0x2036:
      return firstByte(r, &c, &value) ? 0 : -1;
    case 0x2034:
      if (!ikbgfContent(r, &c)) return -1;
      return ikbgfFloats(c, 0, 1, &s->value) ? 0 : shortBlock(r);
    default:
      return kpgError(11033, 1,
                      "Bgf reader failing! kpfBreadSurfaceVariableBlock called with wrong tag %x.",
                      r->tag);
  }
}

// The frame of the OL v6-v9 reader: the file's magic and form, the two
// encodings (ASCII tokens and binary tags) with their values, strings and
// symbol strings, skipping, the header with its section directory, the
// start of each section, the numbered element tables, and the driver that
// reads the sections the output-file object asks for.
#include <cmath>
#include <cstring>

#include "ikvf.h"
#include "kvf_olread.h"

namespace {

// Token ids of the ASCII keywords: apart from the parser's own codes and
// from the characters it returns for "{" and "}".
constexpr int TOKEN_BASE = 1000;

// The keyword table of the token parser: every keyword of the vocabulary
// under its tag id.
kfuToken *keywordTable() {
  // Built on the first call and shared by later readers. The extra place is for the closing entry.
  static kfuToken table[KVF_OL_TAG_LIMIT + 1];
  static bool made = false;
  if (!made) {
    int n = 0;
    // Tags without a keyword are left out, so the position in this table says nothing about the
    // tag. The id does: a keyword of tag 7 gets 1007, and kol6NextTag takes the base off again.
    for (int tag = 0; tag < KVF_OL_TAG_LIMIT; ++tag)
      if (const char *name = kvfOlKeyword(tag)) table[n++] = {TOKEN_BASE + tag, 0, name};
    table[n] = {0, 0, ""};
    made = true;
  }
  return table;
}

// The value 1 has its low byte first on a little-endian host, so a zero first byte means
// big-endian.
bool hostBigEndian() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  return first == 0;
}

// ---- binary bytes ---------------------------------------------------------------------------

int rawRead(kol6Reader *r, void *out, int64_t count, int size) {
  // The room left in the current tag is checked before reading, so a value cannot run on into the
  // next tag. The position is counted by hand and moves only after a successful read; the skipping
  // code depends on it.
  if (!kol6Room(r, count * size) || kfuFileRead(r->handle, count, size, out) < 0)
    return kol6Unexpected(r);
  r->pos += count * size;
  return 0;
}

int passOver(kol6Reader *r, int64_t bytes) {
  // Nothing to pass is a success that leaves the file alone; a negative distance is a failure, as
  // the reader does not step back.
  if (bytes <= 0) return bytes == 0 ? 0 : -1;
  if (kfuFileSkip(r->handle, bytes) < 0) return -1;
  r->pos += bytes;
  return 0;
}

// ---- ASCII tokens ---------------------------------------------------------------------------

int token(kol6Reader *r) { return kfuFileParseNextToken(r->handle); }

int expectToken(kol6Reader *r, int id) { return token(r) == id ? 0 : kol6Unexpected(r); }

// The next token as a number, or -1 after the unexpected-token error.
int number(kol6Reader *r, double *out) {
  if (token(r) != KFU_PARSE_NUMBER) return kol6Unexpected(r);
  *out = r->handle->tokenDouble;
  return 0;
}

// A whole number within [low, high] (bytes and shorts are truncated).
int wholeNumber(kol6Reader *r, double low, double high, bool truncate, int64_t *out) {
  double v = 0;
  if (number(r, &v) < 0) return -1;
  // The range is tested before the conversion to a 64-bit integer, because converting a double
  // beyond that range is undefined; 9.2e18 lies just under the limit of about 9.22e18.
  if (!std::isfinite(v) || v < -9.2e18 || v > 9.2e18) return kol6Unexpected(r);
  // With truncate, 3.7 becomes 3. Without it 3.7 fails the whole-number test on the next line.
  if (truncate) v = std::trunc(v);
  if (v != std::floor(v) || v < low || v > high) return kol6Unexpected(r);
  *out = static_cast<int64_t>(v);
  return 0;
}

// "keyword {" of an ASCII value.
int valueStart(kol6Reader *r, int keyword) {
  if (token(r) != TOKEN_BASE + keyword) return kol6Unexpected(r);
  return expectToken(r, '{');
}

template <typename T, typename Convert>
int asciiValues(kol6Reader *r, int keyword, int count, T *out, Convert convert) {
  // Exactly count values must stand between the braces: with too few the converter meets the
  // closing brace, with too many the last check meets a number, and both end in the
  // unexpected-token error.
  if (valueStart(r, keyword) < 0) return -1;
  for (int i = 0; i < count; ++i)
    if (convert(&out[i]) < 0) return -1;
  return expectToken(r, '}');
}

} // namespace

// ---- tags, errors and skipping --------------------------------------------------------------

int kol6NextTag(kol6Reader *r) {
  // Both encodings come out as the same tag ids, so the code above this need not know which one it
  // reads. In ASCII the closing brace counts as the end tag, and a token outside the vocabulary
  // becomes KOL6_OTHER, which a caller can skip.
  if (r->ascii) {
    int id = token(r);
    if (id == '}') return r->keyword = KVF_OL_END;
    if (id == KFU_PARSE_EOF || id == KFU_PARSE_ERROR) return r->keyword = -1;
    if (id >= TOKEN_BASE && id < TOKEN_BASE + KVF_OL_TAG_LIMIT) return r->keyword = id - TOKEN_BASE;
    return r->keyword = KOL6_OTHER;
  }
  uint32_t header[2];
  // A binary tag is two 32-bit words, id and payload length. afterTag plus payload is the end of
  // the tag's values, the mark that kol6Room, kol6ValuesDone and skipBinary measure from.
  r->afterTag = r->pos + 8;
  r->payload = 0;
  if (kfuFileRead(r->handle, 2, 4, header) < 0) return r->keyword = -1;
  r->pos += 8;
  r->tagWord = header[0];
  r->payload = static_cast<int32_t>(header[1]);
  // A negative length is refused here, so the end of a tag that was accepted never lies before its
  // start.
  if (r->payload < 0) return r->keyword = -1;
  // The id is the low 24 bits. tagWord keeps the full word because skipBinary still needs the
  // container bit.
  return r->keyword = static_cast<int>(header[0] & 0xFFFFFF);
}

// Reports the last token or tag read and hands back the error result, so callers can return it
// directly.
int kol6Unexpected(kol6Reader *r) {
  if (r->ascii)
    return kpgError(KOL6_ERROR_TOKEN, 1, "Unexpected token \"%s\" on line %d of section %d\n",
                    kfuFileParseTokenName(r->handle), static_cast<int>(r->handle->line),
                    r->section);
  return kpgError(KOL6_ERROR_TAG, 1, "Unexpected tag 0x%x at point %d of section %d\n",
                  r->tagWord & 0xFFFFFF, static_cast<int>(r->pos), r->section);
}

int kol6BadValue(kol6Reader *r, const char *what, int64_t value) {
  if (r->ascii)
    return kpgError(KOL6_ERROR_TOKEN, 1, "%s %lld out of range on line %d of section %d\n", what,
                    static_cast<long long>(value), static_cast<int>(r->handle->line), r->section);
  return kpgError(KOL6_ERROR_TAG, 1, "%s %lld out of range at point %d of section %d\n", what,
                  static_cast<long long>(value), static_cast<int>(r->pos), r->section);
}

namespace {

int skipFailed() { return kpgError(KOL6_ERROR_SKIP, 1, "Failed to skip tag, aborting\n"); }

// Skips the body after a keyword that has already been read. For "a { b { c } }" the depth runs 1,
// 2, 1, 0, and the last brace ends the skip.
int skipAscii(kol6Reader *r) {
  int depth = 0;
  for (;;) {
    int id = token(r);
    if (id == KFU_PARSE_EOF || id == KFU_PARSE_ERROR) return skipFailed();
    if (id == '{') {
      ++depth;
    } else if (id == '}') {
      if (--depth <= 0) return 0;
    } else if (depth == 0) {
      // Another token before any brace already belongs to the next element, so it is put back.
      kfuFileParseUngetToken(r->handle); // the keyword stood alone
      return 0;
    }
  }
}

// Skips the tag just read, with its children if it is a container. A plain tag leaves the depth at
// 0 and ends at once; a container holding one plain tag runs 1, 1, and then 0 at its end tag.
int skipBinary(kol6Reader *r) {
  int depth = 0;
  for (;;) {
    int64_t end = r->afterTag + r->payload;
    // Part of the payload may have been read already, so only the remainder is passed over. A
    // position beyond the end means the tag was overread, and the skip fails.
    if (end < r->pos || passOver(r, end - r->pos) < 0) return skipFailed();
    if ((r->tagWord & 0xFFFFFF) == KVF_OL_END)
      --depth;
    else if (r->tagWord & KVF_OL_CONTAINER)
      ++depth;
    if (depth <= 0) return 0;
    if (kol6NextTag(r) < 0) return skipFailed();
  }
}

} // namespace

// Call it right after kol6NextTag, while the reader still describes the element to skip. A zero
// warn passes over it silently, as kol6ReadSectionStart does with sections nobody asked for.
int kol6SkipElement(kol6Reader *r, int warn) {
  if (warn) {
    if (r->ascii)
      kpgWarning(1, "Unknown or unexpected token \"%s\" on line %d of section %d\n",
                 kfuFileParseTokenName(r->handle), static_cast<int>(r->handle->line), r->section);
    else
      kpgWarning(1, "Unknown or unexpected tag 0x%x at point %d of section %d\n",
                 r->tagWord & 0xFFFFFF, static_cast<int>(r->pos), r->section);
  }
  return r->ascii ? skipAscii(r) : skipBinary(r);
}

// Whether the current tag still holds this many bytes. ASCII has no lengths to check against, so
// there the answer is yes and the tokens themselves are tested.
bool kol6Room(kol6Reader *r, int64_t bytes) {
  return r->ascii || (bytes >= 0 && r->afterTag + r->payload - r->pos >= bytes);
}

int kol6CountFits(kol6Reader *r, const char *what, int64_t count, int64_t bytesEach) {
  // Tests a count from the file against the data that could back it, before it is used as a size.
  // An ASCII value needs at least a digit and a separator, so 1000 bytes of data allow a count of
  // at most 500.
  bool fits = count >= 0 && (r->ascii ? count * 2 <= r->dataSize : kol6Room(r, count * bytesEach));
  return fits ? 0 : kol6BadValue(r, what, count);
}

// The binary form has nothing in place of the opening brace, so there is nothing to read.
int kol6Open(kol6Reader *r) { return r->ascii ? expectToken(r, '{') : 0; }

// Moves to the end of the current binary payload, passing values that were not read; having read
// beyond it is an error. In ASCII the closing brace does this work.
int kol6ValuesDone(kol6Reader *r) {
  if (r->ascii) return 0;
  int64_t end = r->afterTag + r->payload;
  if (r->pos > end) return kol6Unexpected(r);
  return passOver(r, end - r->pos) < 0 ? kol6Unexpected(r) : 0;
}

int kol6SkipRest(kol6Reader *r) {
  if (!r->ascii) return kol6ValuesDone(r);
  // The depth starts at 1 because the element's opening brace has already been read, unlike in
  // skipAscii.
  for (int depth = 1;;) {
    int id = token(r);
    if (id == KFU_PARSE_EOF || id == KFU_PARSE_ERROR) return skipFailed();
    if (id == '{') ++depth;
    if (id == '}' && --depth == 0) return 0;
  }
}

int kol6Failed(kol6Reader *r, const char *what, int number) {
  return kpgError(r->ascii ? KOL6_ERROR_TOKEN : KOL6_ERROR_TAG, 1,
                  "Failed to make %s %d in section %d, aborting\n", what, number, r->section);
}

// Reads an enumerated value as an index into names. The binary form stores that index as a byte;
// the ASCII form spells the word.
int kol6ReadType(kol6Reader *r, int keyword, const char *const *names, int count, int *out) {
  if (!r->ascii) {
    uint8_t code;
    if (rawRead(r, &code, 1, 1) < 0) return -1;
    if (code >= count) return kol6Unexpected(r);
    *out = code;
    return 0;
  }
  if (valueStart(r, keyword) < 0) return -1;
  // The word is looked up through the keyword table, so a name that is not a keyword of the
  // vocabulary can never match.
  int id = token(r) - TOKEN_BASE;
  const char *word = id >= 0 && id < KVF_OL_TAG_LIMIT ? kvfOlKeyword(id) : nullptr;
  for (int i = 0; word && i < count; ++i)
    if (std::strcmp(word, names[i]) == 0) {
      *out = i;
      return expectToken(r, '}');
    }
  return kol6Unexpected(r);
}

int kol6Close(kol6Reader *r) { return r->ascii ? expectToken(r, '}') : kol6ValuesDone(r); }

int kol6Expect(kol6Reader *r, int keyword) {
  return kol6NextTag(r) == keyword ? 0 : kol6Unexpected(r);
}

// ---- values -------------------------------------------------------------------------------

namespace {

// Bytes and shorts: whole numbers in ASCII, truncated to their width.
template <typename T>
int narrowValues(kol6Reader *r, int keyword, int count, T *out) {
  // Binary values follow each other without a tag of their own, so the keyword matters to the
  // ASCII form alone. The same holds for the readers below.
  if (!r->ascii) return rawRead(r, out, count, sizeof(T));
  // A value too large for the type keeps its low bits: 300 read as a byte gives 44.
  return asciiValues(r, keyword, count, out, [&](T *v) {
    int64_t n = 0;
    if (wholeNumber(r, -9.2e18, 9.2e18, true, &n) < 0) return -1;
    *v = static_cast<T>(n);
    return 0;
  });
}

} // namespace

int kol6ReadBytes(kol6Reader *r, int keyword, int count, uint8_t *out) {
  return narrowValues(r, keyword, count, out);
}

int kol6ReadShorts(kol6Reader *r, int keyword, int count, uint16_t *out) {
  return narrowValues(r, keyword, count, out);
}

// ASCII takes whole numbers from -2147483648 to 4294967295, and 4294967295 comes back as -1.
// Unlike bytes and shorts, a fraction here is an error.
int kol6ReadInts(kol6Reader *r, int keyword, int count, int32_t *out) {
  if (!r->ascii) return rawRead(r, out, count, 4);
  return asciiValues(r, keyword, count, out, [&](int32_t *v) {
    int64_t n = 0;
    // Words written unsigned (0xFFFFFF-style directory words) read back as their bits.
    if (wholeNumber(r, -2147483648.0, 4294967295.0, false, &n) < 0) return -1;
    *v = static_cast<int32_t>(static_cast<uint32_t>(n));
    return 0;
  });
}

int kol6ReadFloats(kol6Reader *r, int keyword, int count, float *out) {
  if (!r->ascii) return rawRead(r, out, count, 4);
  return asciiValues(r, keyword, count, out, [&](float *v) {
    double d = 0;
    if (number(r, &d) < 0) return -1;
    *v = static_cast<float>(d);
    return 0;
  });
}

int kol6ReadDoubles(kol6Reader *r, int keyword, int count, double *out) {
  if (!r->ascii) return rawRead(r, out, count, 8);
  return asciiValues(r, keyword, count, out, [&](double *v) { return number(r, v); });
}

// Reals stored as 32-bit floats in the binary form, widened to double for the caller.
int kol6ReadRealsFloat(kol6Reader *r, int keyword, int count, double *out) {
  if (r->ascii) return kol6ReadDoubles(r, keyword, count, out);
  // Goes through a small buffer, so no memory is allocated whatever the count: 40 values are read
  // as 16, 16 and 8.
  float values[16];
  for (int done = 0; done < count;) {
    int n = count - done < 16 ? count - done : 16;
    if (rawRead(r, values, n, 4) < 0) return -1;
    for (int i = 0; i < n; ++i) out[done + i] = values[i];
    done += n;
  }
  return 0;
}

// The counterpart for reals stored as doubles. It has the same signature as kol6ReadRealsFloat, so
// either can serve as the reader's readReals.
int kol6ReadRealsDouble(kol6Reader *r, int keyword, int count, double *out) {
  return kol6ReadDoubles(r, keyword, count, out);
}

int kol6ReadInt(kol6Reader *r, int keyword, int32_t *out) {
  return kol6ReadInts(r, keyword, 1, out);
}

int kol6ReadByte(kol6Reader *r, int keyword, uint8_t *out) {
  return kol6ReadBytes(r, keyword, 1, out);
}

// Leaves the string in the reader's buffer, where the next string read overwrites it. The result
// is the length with its terminator, 0 for an empty string or -1: "abc" gives 4 in both encodings.
int kol6ReadString(kol6Reader *r) {
  r->buffer[0] = '\0';
  if (r->ascii) {
    if (expectToken(r, '{') < 0) return -1;
    int id = token(r);
    if (id == '}') return 0;
    // The terminator is counted in, so the longest word accepted is one character short of
    // KOL6_STRING_SIZE.
    if (id != KFU_PARSE_WORD || r->handle->tokenLength + 1 > KOL6_STRING_SIZE)
      return kol6Unexpected(r);
    int length = r->handle->tokenLength;
    std::memcpy(r->buffer, r->handle->token, static_cast<size_t>(length));
    r->buffer[length] = '\0';
    return expectToken(r, '}') < 0 ? -1 : length + 1;
  }
  uint32_t length;
  if (rawRead(r, &length, 1, 4) < 0) return -1;
  if (length > KOL6_STRING_SIZE) return kol6Unexpected(r);
  if (length > 0 && rawRead(r, r->buffer, length, 1) < 0) return -1;
  r->buffer[length] = '\0';
  // The stored length includes the terminator, but the file may hold another byte there, so the
  // last byte is forced to zero.
  if (length > 0) r->buffer[length - 1] = '\0';
  return static_cast<int>(length);
}

int kol6ReadStringValue(kol6Reader *r, int keyword) {
  if (r->ascii && token(r) != TOKEN_BASE + keyword) return kol6Unexpected(r);
  return kol6ReadString(r);
}

// Reads a string that is either spelled out or given by its place in the symbol table. An empty
// string leaves out null, which is not a failure.
int kol6ReadSymbolString(kol6Reader *r, int keyword, const char **out) {
  *out = nullptr;
  if (r->ascii) {
    int length = kol6ReadStringValue(r, keyword);
    if (length < 0) return -1;
    if (length > 0) *out = kpgStringIntern(r->buffer, 1);
    return 0;
  }
  uint32_t code;
  if (rawRead(r, &code, 1, 4) < 0) return -1;
  // The low bit tells the two forms apart, and the rest is the index or the length. A code of 7 is
  // symbol 3; a code of 8 means 4 bytes follow, terminator included.
  if (code & 1) {
    uint32_t index = code / 2;
    if (index >= r->symbols.size()) {
      kpgWarning(1, "Symbol index %d out of range (%d)\n", static_cast<int>(index),
                 static_cast<int>(r->symbols.size()));
      return -1;
    }
    *out = r->symbols[index];
    return 0;
  }
  uint32_t length = code / 2;
  if (length == 0) return 0;
  if (length > KOL6_STRING_SIZE) return kol6Unexpected(r);
  if (rawRead(r, r->buffer, length, 1) < 0) return -1;
  r->buffer[length - 1] = '\0';
  *out = kpgStringIntern(r->buffer, 1);
  return 0;
}

// Replaces the contents of out with indices in complete groups; group is how many belong together
// and must not be zero.
int kol6ReadIndexList(kol6Reader *r, int group, std::vector<int32_t> *out) {
  out->clear();
  if (!r->ascii) {
    // The count comes from the payload and is rounded down to complete groups. With 28 bytes and
    // groups of 3, 28 / 12 * 3 gives 6 indices, and kol6ValuesDone passes the 4 bytes left.
    int64_t count = r->payload / (4 * group) * group;
    out->resize(static_cast<size_t>(count));
    if (count > 0 && rawRead(r, out->data(), count, 4) < 0) return -1;
    return kol6ValuesDone(r);
  }
  if (expectToken(r, '{') < 0) return -1;
  for (;;) {
    int id = token(r);
    if (id == '}') break;
    if (id != KFU_PARSE_NUMBER) return kol6Unexpected(r);
    double v = r->handle->tokenDouble;
    // Written as a negated range test so that a NaN, for which both comparisons are false, is
    // refused as well.
    if (!(v >= -2147483648.0 && v <= 2147483647.0) || v != std::floor(v)) return kol6Unexpected(r);
    out->push_back(static_cast<int32_t>(v));
  }
  // Drops an incomplete last group, as the binary branch does: 7 indices in groups of 3 become 6.
  out->resize(out->size() / static_cast<size_t>(group) * static_cast<size_t>(group));
  return 0;
}

// Element numbers come from the file and become table positions, so they are held below
// numberLimit before a table grows to fit them. The names follow the order of the table ids.
int kol6CheckNumber(kol6Reader *r, int table, int32_t number) {
  static const char *const names[KOL6_TABLES] = {"Region",  "Wireframe", "Loop",   "Edge",
                                                 "Surface", "Curve",     "PSCurve"};
  if (number < 0 || number >= r->numberLimit) return kol6BadValue(r, names[table], number);
  return 0;
}

// ---- element tables -------------------------------------------------------------------------

namespace {

// The entry of a number, its chunk made when missing; the used count raised.
kol6Entry *entry(kol6Reader *r, int table, int32_t number) {
  if (kol6CheckNumber(r, table, number) < 0) return nullptr;
  kol6Table &t = r->tables[table];
  size_t chunk = static_cast<size_t>(number) / KOL6_CHUNK;
  if (chunk >= t.chunks.size()) {
    // The first growth takes just what is needed; later ones add spare places so that the list is
    // not resized for each new chunk.
    size_t spare = t.chunks.empty() ? 0 : (table <= KOL6_WIREFRAMES ? 1 : 3);
    // Resizing moves the pointers to the chunks, not the entries inside them, so entry pointers
    // handed out earlier stay valid as a table grows.
    t.chunks.resize(chunk + 1 + spare);
  }
  if (!t.chunks[chunk]) t.chunks[chunk] = std::make_unique<kol6Entry[]>(KOL6_CHUNK);
  if (number >= t.used) t.used = number + 1;
  return &t.chunks[chunk][number % KOL6_CHUNK];
}

} // namespace

// Files the element under its number and leaves the entry's references alone, so it does not
// matter whether the element or a reference to it was read first. A number out of range gives
// null.
kol6Entry *kol6TableSet(kol6Reader *r, int table, int32_t number, void *element) {
  kol6Entry *e = entry(r, table, number);
  if (e) e->element = element;
  return e;
}

// Notes that referrer uses this number. The entry is made if need be, so an element can be
// referred to before it has been read.
kol6Entry *kol6TableAddRef(kol6Reader *r, int table, int32_t number, int kind, int index,
                           void *referrer) {
  kol6Entry *e = entry(r, table, number);
  if (e) e->refs.push_back({kind, index, referrer});
  return e;
}

// Makes a missing entry and raises the used count, unlike kol6TableFind, which only looks.
kol6Entry *kol6TableGet(kol6Reader *r, int table, int32_t number) {
  return entry(r, table, number);
}

// Lengthens the list of chunk pointers in advance; the chunks themselves are still made on first
// use by entry(). The size is just a hint, so one out of range is ignored without an error.
void kol6TableReserve(kol6Reader *r, int table, int32_t size) {
  kol6Table &t = r->tables[table];
  if (size < 0 || size >= r->numberLimit) return;
  size_t chunks = static_cast<size_t>(size) / KOL6_CHUNK + (t.chunks.empty() ? 1 : 2);
  if (t.chunks.size() < chunks) t.chunks.resize(chunks);
  IKVF_MONITOR(KOL6_MONITOR,
               "Reserve Allocation of memory for BlockId %d, size : %d, curent blockSize: %d\n",
               table, size, static_cast<int>(t.chunks.size()));
}

// Looks an entry up without changing the table. Null means the number is negative, beyond those
// used, or in a chunk that was never made.
kol6Entry *kol6TableFind(const kol6Reader *r, int table, int32_t number) {
  const kol6Table &t = r->tables[table];
  size_t chunk = static_cast<size_t>(number) / KOL6_CHUNK;
  if (number < 0 || number >= t.used || chunk >= t.chunks.size() || !t.chunks[chunk])
    return nullptr;
  return &t.chunks[chunk][number % KOL6_CHUNK];
}

// ---- opening --------------------------------------------------------------------------------

namespace {

// This and the two functions below give other functions the exact signature that the reader's
// function pointers need, so kol6ReaderStart can choose between them.
int readRunTriangles(kol6Reader *r, kotObject *o, int fan) { return kol6ReadStripOrFan(r, o, fan); }

int reopenPlain(kfuFile *f, int compressed, int64_t offset, int64_t length) {
  return kfuFileReadReopen(f, compressed, offset, length);
}

int reopenStream(kfuFile *f, int compressed, int64_t offset, int64_t length) {
  return kfuFileReadReopenStream(f, compressed, offset, length);
}

// The magic of a requested version: "KSN-OL0n", or its copyright form.
bool magicAccepted(const char *magic, int version) {
  char plain[9], marked[9];
  std::snprintf(plain, sizeof plain, "KSN-OL%02d", version);
  std::snprintf(marked, sizeof marked, "KSN+OL%02d", version);
  // Eight bytes are compared because the magic as read has no terminator. Version 6 accepts the
  // plain form alone.
  return std::memcmp(magic, plain, 8) == 0 || (version != 6 && std::memcmp(magic, marked, 8) == 0);
}

int notRecognised(const char *path, int version) {
  if (version == 6)
    return kpgError(KOL6_ERROR_MAGIC_V6, 1, "File [%s] not recognised as an OL v6 file\n", path);
  return kpgError(KOL6_ERROR_MAGIC, 1, "File [%s] not recognised as an OL v%d file\n", path,
                  version);
}

} // namespace

// Prepares a reader whose handle is already open and past the magic. It creates the assembly's
// shape, which is why kol6ShapeRead first refuses an assembly that has one.
int kol6ReaderStart(kol6Reader *r, kvfFile *file, kvfAssembly *assembly, int ascii, int bigEndian) {
  r->ascii = ascii;
  if (ascii) {
    if (kfuFileParseInit(r->handle, KFU_PARSE_JOIN | KFU_PARSE_ESCAPES | KFU_C_LOCALE,
                         " ,:\t\n\r\x1a\x0c", nullptr, nullptr, keywordTable()) < 0)
      return -1;
    kfuFileParseAddComment(r->handle, "(", ")");
    kfuFileParseAddComment(r->handle, "/*", "*/");
    kfuFileParseAddComment(r->handle, "//", nullptr);
  } else {
    // Bytes are swapped only when the file and the host differ: a big-endian file on a big-endian
    // host is read as it is.
    kfuFileSetByteSwap(r->handle, (bigEndian != 0) != hostBigEndian() ? KFU_SWAP : 0u);
  }
  r->file = file;
  r->assembly = assembly;
  r->shape = kvfAssemblyCreateShape(assembly);
  // Direct mode replaces three steps together: how vertices are made, how a section is reopened
  // and how runs are read.
  r->direct = (file->modeFlags & KOL6_READ_DIRECT) != 0;
  r->makeVertex = r->direct ? kotVertexCreateLoose : kol6CreateVertex;
  r->reopen = r->direct ? reopenStream : reopenPlain;
  r->readRun = r->direct ? kol6ReadRawRun : readRunTriangles;
  r->readReals = kol6ReadRealsFloat;
  r->faceCounter = r->bodyCounter = -1;
  r->section = -1;
  // Every element takes 8 bytes or more of its section's data, which gzip
  // makes at most 1032 times its own size: no number of a real file reaches
  // this bound, and no table is sized beyond it.
  int64_t size = kfuFileGetSize(r->handle);
  if (size < 0) size = 0;
  r->dataSize = size;
  // 129 is 1032 / 8, the most elements one byte of the file could stand for. A file of 1000 bytes
  // gets 133096; the comparison keeps larger files from exceeding what a 32-bit number holds.
  r->numberLimit = size > (INT32_MAX - 4096) / 129 ? INT32_MAX : size * 129 + 4096;
  return 0;
}

int kol6ShapeRead(kol6Reader *r, const char *path, kvfFile *file, kvfAssembly *assembly,
                  int version) {
  // Opens the file and checks its magic. After a failure the handle stays in the reader, and
  // kol6ShapeReadFile closes it.
  if (assembly->shape)
    return kpgError(KOL6_ERROR_HAS_SHAPE, 1, "kol6ShapeRead: Assembly must not have a shape\n");
  r->version = version;
  r->section = -1;
  r->handle = kfuFileOpenRead(path, nullptr, 0);
  if (!r->handle) return kpgError(KOL6_ERROR_OPEN, 1, "Failed to open ol file [%s]\n", path);
  char magic[10];
  // Of the ten bytes, eight name the format and version, the ninth is 'A' for ASCII or 'B' for
  // binary, and the tenth is 'B' for big-endian; another letter there means little-endian.
  if (kfuFileRead(r->handle, 10, 1, magic) < 0 || !magicAccepted(magic, version) ||
      (magic[8] != 'A' && magic[8] != 'B'))
    return notRecognised(path, version);
  r->pos = 10;
  return kol6ReaderStart(r, file, assembly, magic[8] == 'A', magic[9] == 'B');
}

// ---- header and sections --------------------------------------------------------------------

namespace {

int readVersion(kol6Reader *r) {
  // The flag bits say which numbers follow. A missing major number is replaced by the version the
  // caller asked for, a missing minor one by 0.
  uint8_t flags = 0, major = 0, minor = 0;
  if (kol6Open(r) < 0 || kol6ReadByte(r, KVF_OL_FLAGS, &flags) < 0 ||
      ((flags & 0x1) && kol6ReadByte(r, KVF_OL_MAJOR_VERSION, &major) < 0) ||
      ((flags & 0x2) && kol6ReadByte(r, KVF_OL_MINOR_VERSION, &minor) < 0))
    return -1;
  r->major = (flags & 0x1) ? major : static_cast<uint8_t>(r->version);
  r->minor = minor;
  return r->ascii ? kol6Expect(r, KVF_OL_END) : 0;
}

} // namespace

// Reads the section directory and the optional version element. It has to run before any section
// is started, since those rely on the presence marks, flag words and offsets stored here.
int kol6ReadHeader(kol6Reader *r) {
  if (kol6NextTag(r) != KVF_OL_HEADER || kol6Open(r) < 0) return kol6Unexpected(r);
  int32_t count;
  if (kol6ReadInt(r, KVF_OL_SECTION_COUNT, &count) < 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    int32_t entry[2];
    if (kol6ReadInts(r, KVF_OL_SECTION, 2, entry) < 0) return -1;
    // The first word has the section number in its low 24 bits and flags above them; the second is
    // the offset. The full word is kept because kol6ReadSectionStart tests its compression flag
    // later.
    uint32_t number = static_cast<uint32_t>(entry[0]) & 0xFFFFFF;
    // Sections numbered 5 or more have no place in the directory arrays; their entries are read
    // and dropped.
    if (number >= 5) continue;
    r->present[number] = 1;
    r->words[number] = static_cast<uint32_t>(entry[0]);
    r->offsets[number] = entry[1];
  }
  if (!r->ascii && kol6ValuesDone(r) < 0) return -1;
  int tag = kol6NextTag(r);
  if (tag == KVF_OL_VERSION) {
    if (readVersion(r) < 0) return -1;
  } else {
    // Without a version element the requested version counts. In ASCII the tag just read must then
    // be the brace that closes the header. In binary it is not given back: the next section start
    // reopens the handle at its own offset.
    r->major = static_cast<uint8_t>(r->version);
    r->minor = 0;
    if (r->ascii && tag != KVF_OL_END) return kol6Unexpected(r);
    return 0;
  }
  return r->ascii ? kol6Expect(r, KVF_OL_END) : 0;
}

namespace {

// "section" with its number; the number read.
int sectionRecord(kol6Reader *r, int32_t *number) {
  if (kol6NextTag(r) != KVF_OL_SECTION || kol6Open(r) < 0) return kol6Unexpected(r);
  return kol6ReadInt(r, KVF_OL_SECTION_NUMBER, number);
}

// The end of the directory entry of a section: where the next section (or the
// file's end) begins, for a handle that reads through stream callbacks.
int64_t sectionLength(const kol6Reader *r, int s) {
  // Finds the nearest larger offset, so the directory need not be in file order. With offsets 100,
  // 400 and 250 the section at 100 is 150 bytes long; the last one, at 400, gives 0.
  int64_t end = -1;
  for (int i = 0; i < 5; ++i)
    if (r->present[i] && r->offsets[i] > r->offsets[s] && (end < 0 || r->offsets[i] < end))
      end = r->offsets[i];
  return end < 0 ? 0 : end - r->offsets[s];
}

bool readingCompressed(const kol6Reader *r) {
  return !r->ascii && (r->handle->flags & KFU_COMPRESSED) != 0;
}

} // namespace

// Brings the reader to the content of section s. Binary jumps there by offset; ASCII can only read
// forward, so sections have to be asked for in rising order.
int kol6ReadSectionStart(kol6Reader *r, int s) {
  r->section = s;
  if (!r->ascii) {
    if (r->reopen(r->handle, 0, r->dataStart + r->offsets[s], sectionLength(r, s)) < 0)
      return kpgError(KOL6_ERROR_SECTION, 1, "Failed to read header of section %d\n", s);
    // Positions count from the start of the section, not of the file, and so do the points named
    // in error messages.
    r->pos = 0;
  }
  int32_t number;
  for (;;) {
    if (sectionRecord(r, &number) < 0) return -1;
    // ASCII sections follow one another: one the output does not ask for is
    // passed over on the way to the next.
    if (!r->ascii || number >= s || number < 0) break;
    if (kol6SkipElement(r, 0) < 0) return -1;
  }
  // A higher number means that the section asked for does not come where the directory promised
  // it.
  if (number != s) return kol6Unexpected(r);
  // The directory flag is compared with what the reopened handle found. A mismatch is a warning,
  // and it stops the read only if kpgWarning answers with something other than 0.
  bool flagged = (r->words[s] & KVF_OL_CONTAINER) != 0;
  if (flagged != readingCompressed(r) &&
      kpgWarning(1, "Section %d compression flag is wrong\n", s) != 0)
    return -1;
  return 0;
}

// The elements of a section or a container up to its end: each tag goes to
// child, which answers 0 (read), 1 (not its element: skipped with a warning)
// or -1 (failed).
int kol6ReadChildren(kol6Reader *r, int (*child)(kol6Reader *, int, void *), void *context) {
  for (;;) {
    int tag = kol6NextTag(r);
    if (tag == KVF_OL_END) return 0;
    // Running out of data before the end tag is an error, so a cut-off section does not pass as
    // complete.
    if (tag < 0) return kol6Unexpected(r);
    int result = child(r, tag, context);
    if (result < 0) return -1;
    // A child that answers 1 must not have read any of the element, because the skip starts from
    // the tag just read.
    if (result > 0 && kol6SkipElement(r, 1) < 0) return -1;
  }
}

// Reads the sections in rising order and stops at the first failure. Sections 0 and 1 are read
// whenever present; wireframe and geometry depend on the output flags.
int kol6ReadSections(kol6Reader *r) {
  uint32_t flags = r->file->outputFlags;
  int result = 0;
  if (r->present[0]) result = kol6ReadShapeSection(r);
  if (result == 0 && r->present[1]) result = kol6ReadTopologySection(r);
  if (result == 0 && r->present[2] && (flags & (KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_WIREFRAME)))
    result = kol6ReadWireframeSection(r);
  // Sections 3 and 4 are handled by one reader, so either of them is enough to call it.
  if (result == 0 && (r->present[3] || r->present[4]) && (flags & KVF_OUTPUT_ANALYTICAL))
    result = kol6ReadGeometrySection(r);
  return result;
}

void kol6ReaderFree(kol6Reader *r) {
  if (r->handle) kfuFileClose(r->handle);
  // Clearing the handle keeps a second call, or one after kol6ShapeReadFile has closed the file,
  // from closing it twice.
  r->handle = nullptr;
  // The elements are discarded while the tables still hold their entries; the chunks go
  // afterwards.
  kol6DiscardElements(r);
  kol6PendingMarkupFree(r);
  for (kol6Table &t : r->tables) {
    t.chunks.clear();
    t.used = 0;
  }
  r->attributeKeys.clear();
  r->attributeValues.clear();
  r->materials.clear();
  r->textures.clear();
  r->lineStyles.clear();
  r->appearances.clear();
  r->symbols.clear();
  r->vertices.clear();
  r->objects.clear();
}

// Runs the whole read: open, header, sections, then resolving. Each step is skipped once one has
// failed, but the reader is freed on both paths.
int kol6ShapeReadFile(kvfFile *file, kvfAssembly *assembly, const char *path, int version) {
  if (!file || !assembly || !path) return -1;
  auto reader = std::make_unique<kol6Reader>();
  kol6Reader *r = reader.get();
  int result = kol6ShapeRead(r, path, file, assembly, version);
  if (result == 0) result = kol6ReadHeader(r);
  if (result == 0) result = kol6ReadSections(r);
  if (result == 0 && r->present[4] && (file->outputFlags & KVF_OUTPUT_ANALYTICAL))
    assembly->flags |= KVF_ASSEMBLY_DOUBLE_GEOMETRY;
  if (r->handle) kfuFileClose(r->handle);
  // The file is closed before the elements are resolved, so that step has to work from what the
  // tables already hold.
  r->handle = nullptr;
  // After a failed read the tables may be incomplete, so nothing is resolved and kol6ReaderFree
  // disposes of what was gathered.
  if (result == 0) kol6ResolveElements(r);
  kol6ReaderFree(r);
  IKVF_MONITOR(KOL6_MONITOR, "File read completed\n");
  return result;
}

// One entry point per version, all of one signature. The number decides which magic is accepted
// and stands in for a missing version element.
int kol6ShapeReadV6(kvfFile *file, kvfAssembly *assembly, const char *path) {
  return kol6ShapeReadFile(file, assembly, path, 6);
}
int kol6ShapeReadV7(kvfFile *file, kvfAssembly *assembly, const char *path) {
  return kol6ShapeReadFile(file, assembly, path, 7);
}
int kol6ShapeReadV8(kvfFile *file, kvfAssembly *assembly, const char *path) {
  return kol6ShapeReadFile(file, assembly, path, 8);
}
int kol6ShapeReadV9(kvfFile *file, kvfAssembly *assembly, const char *path) {
  return kol6ShapeReadFile(file, assembly, path, 9);
}

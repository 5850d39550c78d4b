// Structure file records and values: the tag vocabulary, record headers and
// ends, the attribute writers of both forms, varints, string codes and the
// symbol table that makes them short.
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kpg_charset.h"
#include "kvf_qxs.h"

// Writes records and their values as compact binary or as indented XML, chosen by writer->xml. A
// record is begun, given its values, opened if it has children, and ended; its XML start tag stays
// unfinished until one of the last two steps, so values must precede children. Binary values carry
// no names, only their order, and the caller works out their total size beforehand. Strings must
// all be added as symbols before sizes are taken, since a later addition can change a string's
// code. Both tables are indexed by tag, so entries must keep the order of the tag constants.
const char *const kvfQxsTagNames[KVF_QXS_TAG_COUNT] = {
    "endtag",
    "section_symbols",
    "section_structure",
    "section_properties",
    "component",
    "component_instance",
    "component_proxy",
    "shape_source",
    "drawing_source",
    "document_source",
    "image_source",
    "data_source",
    "ole_source",
    "property_component_ref",
    "property",
    "structure_instance_ref",
    "property_instance_ref",
    "appearance_table",
    "appearance",
    "appearance_override",
    "view",
    "illustration_source",
    "model_thumbnail",
    "model_view_state",
    "model_alternate_rep",
    "model_explode_state",
    "model_section_cut",
    "model_sequence",
    "ecad_source",
    "drawing_sheet",
    "illustration3d_source",
    "instance_appearance_override",
    "illustrationschematic",
    "image_illustration_languages",
    "model_layer_group",
    "layer_info",
    "alternate_shape_source",
    "additional_files",
    "additional_file",
    "locator_list",
    "locator",
    "QX_FILE",
    "version",
    "section_index",
    "internal_section",
    "external_section",
    "type",
    "description",
    "id",
    "name",
    "relation",
    "value",
    "count",
    "index",
    "index_offset",
    "translation",
    "orientation",
    "file_name",
    "map_file_name",
    "hnt_info",
    "bbox",
    "base_color",
    "ambient_color",
    "diffuse_color",
    "emissive_color",
    "specularity",
    "opacity",
    "hide_child",
    "hide_self",
    "not_child",
    "not_self",
    "model_length_unit",
    "display_length_unit",
    "ecad_type",
    "paper_unit",
    "paper_type",
    "paper_size",
    "model_mass_unit",
    "display_mass_unit",
    "instance_component_path",
    "face_id",
    "donot_recurse",
    "default_appearance_index",
    "default",
    "hidden",
    "transparency_override",
    "relative_path",
    "alternative_name",
    "file_source",
    "language_code",
    "language_xliff_file",
    "publish_name",
    "src_language_code",
    "src_language_xliff_file",
    "src_publish_name",
    "original_name",
    "thumbnail",
    "phantom",
    "face_appearance_overrides",
    "appearance_index",
    "locator_data",
};

// Binary codes exist for record tags alone; attribute tags serve only as XML names. A code shares
// its header word with other fields and must stay below 0x200.
const uint16_t kvfQxsTagCodes[KVF_QXS_RECORD_TAGS] = {
    0x00, 0x01, 0x02, 0x03, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2a,
    0x2b, 0x2c, 0x2d, 0x2e, 0x2f, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
};

// Each attribute owns one bit of a 64-bit mask in xmlAttributeStart; a 65th would need a shift by
// 64, which is undefined.
static_assert(KVF_QXS_TAG_COUNT - KVF_QXS_A_TYPE <= 64, "attribute names fit the seen mask");

namespace {

// Little-endian bytes of an integer, whatever the host order.
int putLittle(unsigned char *out, uint64_t value, int bytes) {
  // Lowest byte first: 0x1234 in two bytes is 34 12. A count of zero writes nothing, which is how
  // absent header fields vanish.
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * i));
  return bytes;
}

int writeBytes(kvfQxsWriter *writer, const void *data, size_t length) {
  return kfuFileWriteArray(writer->file, static_cast<int64_t>(length), 1, data);
}

// Writes each value's exact bit pattern: the float 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
// The count is not written, so a caller whose count varies has to record it elsewhere.
template <typename T>
int writeLittle(kvfQxsWriter *writer, int count, const T *values) {
  unsigned char buffer[8];
  for (int i = 0; i < count; ++i) {
    uint64_t bits = 0;
    if constexpr (sizeof(T) == 4)
      bits = std::bit_cast<uint32_t>(values[i]);
    else
      bits = std::bit_cast<uint64_t>(values[i]);
    if (writeBytes(writer, buffer, putLittle(buffer, bits, sizeof(T))) < 0) return -1;
  }
  return 0;
}

// Bytes a header field needs: none for 0, else the fewest that hold it.
int fieldBytes(uint32_t value) {
  // 255 takes one byte and 256 takes two. The result is at most 4, so it fits the three bits the
  // record header gives it.
  if (value == 0) return 0;
  if (value < 0x100) return 1;
  if (value < 0x10000) return 2;
  if (value < 0x1000000) return 3;
  return 4;
}

// Seven bits per byte, lowest group first, with the high bit set while more follow: 300 becomes AC
// 02. kvfQxsVarintSize must agree with this, because record sizes are computed from it.
int writeVarint(kvfQxsWriter *writer, uint64_t value) {
  // 64 bits in groups of seven need at most ten bytes.
  unsigned char buffer[10];
  int n = 0;
  // The test comes last so that zero still produces one byte, 00.
  do {
    unsigned char byte = value & 0x7F;
    value >>= 7;
    buffer[n++] = static_cast<unsigned char>(value ? byte | 0x80 : byte);
  } while (value);
  return writeBytes(writer, buffer, static_cast<size_t>(n));
}

// Opens an XML attribute: " name=\"". A name already written in this start tag
// is refused: a conforming reader rejects an element that repeats one.
int xmlAttributeStart(kvfQxsWriter *writer, int tag) {
  // Record tags are refused here; one below KVF_QXS_A_TYPE would also make the shift count
  // negative.
  if (tag < KVF_QXS_A_TYPE || tag >= KVF_QXS_TAG_COUNT) return -1;
  uint64_t bit = uint64_t(1) << (tag - KVF_QXS_A_TYPE);
  if (writer->xmlAttributesSeen & bit) {
    kpgError(1, 1, "Attribute [%s] written twice in one record of [%s]\n", kvfQxsTagNames[tag],
             writer->path);
    return -1;
  }
  // The mask is cleared only when the next record begins, so it covers exactly one start tag.
  writer->xmlAttributesSeen |= bit;
  // The quote is left open: the caller writes the value and then the closing quote.
  return kfuFilePrintf(writer->file, " %s=\"", kvfQxsTagNames[tag]);
}

// Length of the UTF-8 sequence at p when it encodes a character that XML 1.0
// allows, else 0.
int xmlCharLength(const unsigned char *p) {
  unsigned c = p[0];
  if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
  // Bytes 80 to BF cannot lead a sequence, and C0 and C1 could only lead overlong ones, so all of
  // them give 0.
  int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4) return 0;
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  uint32_t code = c & (0x3F >> (n - 1));
  for (int i = 1; i < n; ++i) {
    // The terminating zero fails this test too, so a sequence cut off by the end of the string is
    // never read past it.
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Smallest code that needs each length. E0 80 80 decodes to 0, below 0x800, and is refused as
  // overlong; surrogates and the two noncharacters are refused with it.
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) || code == 0xFFFE ||
      code == 0xFFFF)
    return 0;
  return n;
}

// An attribute value as XML text: line feed, carriage return, double quote,
// ampersand and less-than escaped. Bytes that are no character XML allows
// (other control characters, broken UTF-8) would make the whole file
// unreadable: each becomes U+FFFD.
std::string xmlEscape(const char *text) {
  std::string out;
  const auto *p = reinterpret_cast<const unsigned char *>(text ? text : "");
  while (*p) {
    int n = xmlCharLength(p);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so valid text right after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then A.
      ++p;
      continue;
    }
    switch (*p) {
      // A literal line break in an attribute value would be normalised to a space by an XML
      // parser; a character reference keeps it.
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      default:
        out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
    }
    p += n;
  }
  return out;
}

// Null stays null, so that the code functions can give it code 0 and the symbol functions can skip
// it.
const char *kitToUtf8(const char *text) { return text ? kpgStringKapiToUTF8Temp(text) : nullptr; }
const char *systemToUtf8(const char *text) {
  return text ? kpgStringSystemToUTF8Temp(text) : nullptr;
}

// The lowest bit of a code tells its kind: odd is 2 * id + 1 for a symbol, even is 2 * length for
// text that follows. Symbol 5 gives 11, and "bolt" without a symbol gives 8. Null and empty both
// give 0, so the binary form cannot tell them apart.
uint64_t codeOf(kvfQxsWriter *writer, const char *utf8, int symbolCoded) {
  if (writer->xml || !utf8 || !*utf8) return 0;
  if (symbolCoded && writer->symbolTable) {
    // A string added only once is in the table with a null value, so it is still spelled out.
    auto *symbol = static_cast<kvfQxsSymbol *>(kpgHashTableFind(writer->symbolTable, utf8));
    if (symbol) return 2 * uint64_t(symbol->id) + 1;
  }
  return 2 * uint64_t(std::strlen(utf8));
}

int writeString(kvfQxsWriter *writer, int tag, const char *utf8, int symbolCoded) {
  if (writer->xml) return kvfQxsXmlAttributeWriteRaw(writer, tag, utf8);
  uint64_t code = codeOf(writer, utf8, symbolCoded);
  if (writeVarint(writer, code) < 0) return -1;
  // Empty strings and symbols are complete with their code; otherwise code / 2 bytes follow, with
  // no terminator.
  if (code == 0 || (code & 1)) return 0;
  return writeBytes(writer, utf8, code / 2);
}

// In XML the code is 0 and the size comes out as 1, which does no harm because kvfQxsRecordBegin
// ignores sizes there.
uint32_t stringSize(kvfQxsWriter *writer, const char *utf8, int symbolCoded) {
  return static_cast<uint32_t>(kvfQxsStringCodeSize(codeOf(writer, utf8, symbolCoded)));
}

// The first sighting only stores the key with a null value; the second makes the symbol, and later
// ones change nothing. Thus only strings met at least twice get an id, numbered in the order of
// their second sighting.
void symbolAdd(kvfQxsWriter *writer, const char *utf8, bool system) {
  if (writer->xml || !writer->symbolTable || !utf8) return;
  size_t length = std::strlen(utf8);
  if (length < 3) return;
  kpgHashEntry *entry = kpgHashTableFindEntry(writer->symbolTable, utf8);
  if (!entry) {
    kpgHashTableInsert(writer->symbolTable, kpgStrdup(utf8), nullptr);
    return;
  }
  if (entry->value) return;
  auto *symbol = static_cast<kvfQxsSymbol *>(kpgCalloc(1, sizeof(kvfQxsSymbol)));
  // The text is the table's own key, not a copy, so the table must outlive the symbols.
  symbol->text = static_cast<const char *>(entry->key);
  // The id is also the symbol's index in writer->symbols, so that array must not be reordered once
  // codes are in use.
  symbol->id = writer->symbolCount;
  symbol->system = system;
  entry->value = symbol;
  if (writer->symbolCount == writer->symbolSize) {
    writer->symbolSize = writer->symbolSize ? 2 * writer->symbolSize : 64;
    writer->symbols = static_cast<kvfQxsSymbol **>(
        kpgRealloc(writer->symbols, writer->symbolSize * sizeof(kvfQxsSymbol *)));
  }
  writer->symbols[writer->symbolCount++] = symbol;
  // Counts the text with its length prefix: "bolt" adds 4 + 1 = 5.
  writer->symbolBytes += static_cast<uint32_t>(length + kvfQxsVarintSize(length));
}

} // namespace

int ikvfXmlCharLength(const unsigned char *p) { return xmlCharLength(p); }
std::string ikvfXmlEscape(const char *utf8) { return xmlEscape(utf8); }

// ---- symbols and codes ---------------------------------------------------------------

void kvfQxsSymbolAdd(kvfQxsWriter *writer, const char *text) {
  if (text && !writer->xml) symbolAdd(writer, kitToUtf8(text), false);
}

void kvfQxsSymbolAddSystem(kvfQxsWriter *writer, const char *text) {
  if (text && !writer->xml) symbolAdd(writer, systemToUtf8(text), true);
}

// Up to 127 takes one byte, 128 takes two, and zero still takes one.
int kvfQxsVarintSize(uint64_t value) {
  int n = 1;
  while (value >>= 7) ++n;
  return n;
}

uint64_t kvfQxsStringCode(kvfQxsWriter *writer, const char *text) {
  return codeOf(writer, kitToUtf8(text), 1);
}

uint64_t kvfQxsStringCodeSystem(kvfQxsWriter *writer, const char *text) {
  return codeOf(writer, systemToUtf8(text), 1);
}

// The text must already be UTF-8, as it is looked up and measured without conversion.
uint64_t kvfQxsStringCodeRaw(kvfQxsWriter *writer, const char *text) {
  return codeOf(writer, text, 1);
}

// Bytes the code and any text after it occupy: code 8 takes 1 + 4 = 5, symbol 5 (code 11) takes 1,
// and symbol 64 (code 129) takes 2.
uint64_t kvfQxsStringCodeSize(uint64_t code) {
  if (code == 0) return 1;
  if (code & 1) return static_cast<uint64_t>(kvfQxsVarintSize(code));
  return static_cast<uint64_t>(kvfQxsVarintSize(code)) + code / 2;
}

// Call it with the same symbolCoded as the later write, or the size in the record header will not
// match the bytes that follow.
uint32_t kvfQxsStringSize(kvfQxsWriter *writer, const char *text, int symbolCoded) {
  return stringSize(writer, kitToUtf8(text), symbolCoded);
}

uint32_t kvfQxsStringSizeSystem(kvfQxsWriter *writer, const char *text, int symbolCoded) {
  return stringSize(writer, systemToUtf8(text), symbolCoded);
}

uint32_t kvfQxsStringSizeRaw(kvfQxsWriter *writer, const char *text, int symbolCoded) {
  return stringSize(writer, text, symbolCoded);
}

// ---- records -------------------------------------------------------------------------

int kvfQxsRecordBegin(kvfQxsWriter *writer, int tag, int children, uint32_t flags, uint32_t size) {
  // Attribute tags lie beyond the end of kvfQxsTagCodes and cannot begin a record.
  if (tag < 0 || tag >= KVF_QXS_RECORD_TAGS || !writer->file) return -1;
  if (writer->xml) {
    writer->xmlAttributesSeen = 0;
    std::string start(2 * writer->indent, ' ');
    start += '<';
    start += kvfQxsTagNames[tag];
    return kfuFileWriteString(writer->file, start.c_str());
  }
  int sizeBytes = fieldBytes(size), flagBytes = fieldBytes(flags);
  // Low nine bits hold the code, bits 9 to 11 the width of the size field, bits 12 to 14 that of
  // the flags, and bit 15 marks children. Code 0x2B with size 300, flags 0x20 and no children
  // gives 0x142B, written as 2B 14 2C 01 20.
  uint32_t header =
      kvfQxsTagCodes[tag] | (sizeBytes << 9) | (flagBytes << 12) | (children ? 0x8000u : 0u);
  // Two header bytes plus at most four each for size and flags.
  unsigned char buffer[10];
  int n = putLittle(buffer, header, 2);
  n += putLittle(buffer + n, size, sizeBytes);
  n += putLittle(buffer + n, flags, flagBytes);
  return writeBytes(writer, buffer, static_cast<size_t>(n));
}

// Binary needs nothing here, as the header already marks children. In XML this closes the start
// tag, so no attribute may follow.
int kvfQxsRecordOpenChildren(kvfQxsWriter *writer, int, int children) {
  if (!writer->xml || !children) return 0;
  ++writer->indent;
  return kfuFileWriteString(writer->file, ">\n");
}

int kvfQxsRecordEnd(kvfQxsWriter *writer, int tag, int children) {
  if (!writer->xml) {
    if (!children) return 0;
    // Two zero bytes read as a header with tag code 0, the end tag, and close the list of
    // children. A record without children needs none.
    unsigned char end[2] = {0, 0};
    return writeBytes(writer, end, 2);
  }
  if (!children) return kfuFileWriteString(writer->file, "/>\n");
  // Stepping back first lines the end tag up with its start tag; the test keeps an unmatched end
  // from taking the level below zero.
  if (writer->indent > 0) --writer->indent;
  std::string line(2 * writer->indent, ' ');
  line += "</";
  line += kvfQxsTagNames[tag];
  line += ">\n";
  return kfuFileWriteString(writer->file, line.c_str());
}

// ---- values --------------------------------------------------------------------------

int kvfQxsVarintWrite(kvfQxsWriter *writer, int tag, uint64_t value) {
  // The tag is not used in binary, where the order of the calls alone identifies a value.
  if (!writer->xml) return writeVarint(writer, value);
  if (xmlAttributeStart(writer, tag) < 0) return -1;
  return kfuFilePrintf(writer->file, "%llu\"", static_cast<unsigned long long>(value));
}

// XML joins the values with commas, so 1 and 0.5 become "1,0.5" in a single attribute.
int kvfQxsFloatsWrite(kvfQxsWriter *writer, int tag, int count, const float *values) {
  if (!writer->xml) return writeLittle(writer, count, values);
  if (xmlAttributeStart(writer, tag) < 0) return -1;
  for (int i = 0; i < count; ++i)
    if (kfuFilePrintf(writer->file, i ? ",%.8g" : "%.8g", static_cast<double>(values[i])) < 0)
      return -1;
  return kfuFileWriteString(writer->file, "\"");
}

// The precision counts significant digits and affects XML only; binary keeps all eight bytes of
// each value.
int kvfQxsDoublesWrite(kvfQxsWriter *writer, int tag, int count, const double *values,
                       int precision) {
  if (!writer->xml) return writeLittle(writer, count, values);
  if (xmlAttributeStart(writer, tag) < 0) return -1;
  for (int i = 0; i < count; ++i)
    if (kfuFilePrintf(writer->file, i ? ",%.*g" : "%.*g", precision, values[i]) < 0) return -1;
  return kfuFileWriteString(writer->file, "\"");
}

int kvfQxsStringWrite(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded) {
  return writeString(writer, tag, kitToUtf8(text), symbolCoded);
}

int kvfQxsStringWriteSystem(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded) {
  return writeString(writer, tag, systemToUtf8(text), symbolCoded);
}

int kvfQxsStringWriteRaw(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded) {
  return writeString(writer, tag, text, symbolCoded);
}

// False is expressed by leaving the attribute out. Binary writes nothing even for true, so there
// the caller must carry the value elsewhere, such as in the record's flags.
int kvfQxsBooleanWrite(kvfQxsWriter *writer, int tag, int value) {
  if (!writer->xml || !value) return 0;
  if (xmlAttributeStart(writer, tag) < 0) return -1;
  return kfuFileWriteString(writer->file, "true\"");
}

int kvfQxsXmlAttributeWrite(kvfQxsWriter *writer, int tag, const char *text) {
  return kvfQxsXmlAttributeWriteRaw(writer, tag, kitToUtf8(text));
}

// Does not look at writer->xml, so calling it directly for a binary file would put XML text into
// it. Null text gives an empty attribute value.
int kvfQxsXmlAttributeWriteRaw(kvfQxsWriter *writer, int tag, const char *text) {
  if (xmlAttributeStart(writer, tag) < 0) return -1;
  std::string value = xmlEscape(text);
  value += '"';
  return kfuFileWriteString(writer->file, value.c_str());
}

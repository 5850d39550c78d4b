// The structure file as a container: varints, string codes and the symbol
// rule, record headers, the header and index, the XML form's rules, and the
// failures of the write as a whole.
#include <cmath>
#include <filesystem>

#include "qxs_fixture.h"

namespace {

// A writer of the given form on a plain file: records land as written.
struct RawWriter {
  // Members are constructed in declaration order, so the writer is zeroed before the constructor
  // body fills in the few fields that record writing needs here.
  kvfQxsWriter writer{};
  std::string path;
  RawWriter(const std::string &p, bool xml) : path(p) {
    writer.xml = xml;
    // The writer only borrows the string's buffer here, so a RawWriter must not be copied or moved
    // while records are being written.
    writer.path = const_cast<char *>(path.c_str());
    writer.file = kfuFileOpenWrite(path.c_str(), xml ? uint32_t(KFU_TEXT) : 0u);
    // Only the binary form refers to symbols, so an XML writer is left without a table.
    if (!xml) writer.symbolTable = kpgHashTableCreate(1021, kpgHashString, kpgHashCompareString);
  }
  // Ends the writer and returns the file's contents. The file is closed before it is read back, so
  // buffered records are on disk. The handle and the path are cleared before the free, because the
  // handle is already closed and the path belongs to the std::string.
  std::string finish() {
    kfuFileClose(writer.file);
    writer.file = nullptr;
    writer.path = nullptr;
    kvfQxsWriterFree(&writer);
    return kitReadFile(path);
  }
};

// Takes ints because values such as 0x80 or 0xFF would be narrowing errors in a braced list of
// signed char. Appending byte by byte also keeps zeros, where a string built from a C literal
// would stop at the first one.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

} // namespace

TEST(QxsValues, VarintAndStringCodeSizes) {
  struct {
    uint64_t value;
    int size;
  } varints[] = {{0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {4294967296ull, 5}};
  // Seven bits of the value go into each byte, so the size steps at powers of 128: 127 still fits
  // one byte, 16383 is the largest for two, and 2^32 needs 33 bits and so five bytes.
  for (auto c : varints) EXPECT_EQ(kvfQxsVarintSize(c.value), c.size) << c.value;
  // Code 0 is one byte; an odd code refers to a symbol; an even code c carries
  // c/2 bytes after its varint.
  struct {
    uint64_t code;
    uint64_t size;
  } codes[] = {{0, 1}, {7, 1}, {129, 2}, {10, 6}, {300, 152}};
  // Worked sizes: 10 is a one-byte varint plus 5 text bytes, 6 in all; 300 is a two-byte varint
  // plus 150, 152 in all; 129 is odd, so only its two-byte varint counts.
  for (auto c : codes) EXPECT_EQ(kvfQxsStringCodeSize(c.code), c.size) << c.code;
}

// The results are 0 for identity, 1 when only the translation in elements 12 to 14 differs, and 2
// when the upper 3x3 part differs. The diagonal has a tolerance of a few units in the last place:
// 1 + 4.4e-16 still passes as 1 and 1 + 1e-15 does not. An off-diagonal element gets none, so even
// 1e-300 counts. NaN counts as a difference in both parts.
TEST(QxsValues, TransformClassify) {
  struct Case {
    int element;
    double value;
    int expected;
  } cases[] = {
      {-1, 0, 0}, {0, 1 + 4.4e-16, 0},   {0, 1 + 1e-15, 2}, {1, 1e-300, 2}, {10, std::nan(""), 2},
      {12, 1, 1}, {14, std::nan(""), 1}, {3, 5, 0}, // the projective column is not looked at
      {15, 2, 0},
  };
  for (const Case &c : cases) {
    // Each case starts from a fresh identity and changes at most one element, so the result can
    // only come from that element.
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (c.element >= 0) m[c.element] = c.value;
    EXPECT_EQ(kvfQxsTransformClassify(m), c.expected) << c.element << " " << c.value;
  }
}

TEST(QxsValues, SymbolsAreStringsOfThreeBytesRegisteredTwice) {
  kvfQxsWriter writer{};
  writer.symbolTable = kpgHashTableCreate(1021, kpgHashString, kpgHashCompareString);
  // The second "nut" comes before the second "bolt", which comes before the second "\xC3\xA9x",
  // although "bolt" was first seen earliest. The third "bolt" adds nothing. "ab" and the lone
  // two-byte character repeat but are too short: length is counted in bytes, not characters, which
  // is why the same character followed by x qualifies.
  for (const char *text : {"ab", "ab", "ab", "once", "bolt", "\xC3\xA9", "\xC3\xA9", "nut",
                           "\xC3\xA9x", "nut", "bolt", "bolt", "\xC3\xA9x", ""})
    kvfQxsSymbolAdd(&writer, text);
  kvfQxsSymbolAdd(&writer, nullptr);
  ASSERT_EQ(writer.symbolCount, 3u);
  // Numbered in the order of their second registration.
  EXPECT_STREQ(writer.symbols[0]->text, "nut");
  EXPECT_STREQ(writer.symbols[1]->text, "bolt");
  EXPECT_STREQ(writer.symbols[2]->text, "\xC3\xA9x");
  // Each symbol takes one byte more than its text: 3 + 1, 4 + 1 and 3 + 1.
  EXPECT_EQ(writer.symbolBytes, 4u + 5u + 4u);
  // The code of a symbol is twice its index plus one, so "bolt" at index 1 gives 3. Text that is
  // not a symbol gives twice its byte length, so "once" gives 8. Null and empty text share code 0.
  EXPECT_EQ(kvfQxsStringCode(&writer, "bolt"), 3u);
  EXPECT_EQ(kvfQxsStringCode(&writer, "\xC3\xA9x"), 5u);
  EXPECT_EQ(kvfQxsStringCode(&writer, "once"), 8u);
  EXPECT_EQ(kvfQxsStringCode(&writer, "ab"), 4u);
  EXPECT_EQ(kvfQxsStringCode(&writer, ""), 0u);
  EXPECT_EQ(kvfQxsStringCode(&writer, nullptr), 0u);
  // Inline-only attributes never use the symbol.
  EXPECT_EQ(kvfQxsStringSize(&writer, "bolt", 0), 5u);
  EXPECT_EQ(kvfQxsStringSize(&writer, "bolt", 1), 1u);
  writer.xml = 1;
  EXPECT_EQ(kvfQxsStringCode(&writer, "bolt"), 0u);
  // This is the second registration of "once", which would have made it a symbol in the binary
  // form; in the XML form it has no effect.
  kvfQxsSymbolAdd(&writer, "once");
  EXPECT_EQ(writer.symbolCount, 3u);
  kvfQxsWriterFree(&writer);
}

TEST_F(QxsTest, RecordHeadersTakeTheFewestBytes) {
  RawWriter raw(path("records.bin"), false);
  kvfQxsWriter *w = &raw.writer;
  // The size 300 and the flags 0x1FF both exceed one byte, so each is stored in two, low byte
  // first. The sizes passed in this test are chosen for their width and do not match the fields
  // written after them.
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_COMPONENT, 1, 0x1FF, 300), 0);
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_LOCATOR, 0, 0, 0), 0);
  ASSERT_EQ(kvfQxsRecordEnd(w, KVF_QXS_LOCATOR, 0), 0);
  // 0x1000000 is the smallest value that does not fit three bytes, so the size takes four, while
  // the flags fit in one.
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_VIEW, 0, 0x01, 0x1000000), 0);
  ASSERT_EQ(kvfQxsVarintWrite(w, KVF_QXS_A_INDEX, 300), 0);
  ASSERT_EQ(kvfQxsStringWrite(w, KVF_QXS_A_NAME, "abc", 0), 0);
  float f = 1.5f;
  double d = -2.0;
  ASSERT_EQ(kvfQxsFloatsWrite(w, KVF_QXS_A_OPACITY, 1, &f), 0);
  ASSERT_EQ(kvfQxsDoublesWrite(w, KVF_QXS_A_TRANSLATION, 1, &d, 16), 0);
  ASSERT_EQ(kvfQxsBooleanWrite(w, KVF_QXS_A_HIDDEN, 1), 0);
  ASSERT_EQ(kvfQxsRecordEnd(w, KVF_QXS_COMPONENT, 1), 0);
  // Fields carry no attribute name in the binary form; their order alone tells them apart. The
  // varint 300 is 0xAC 0x02, the low seven bits first with the continuation bit set, and "abc" is
  // code 6 followed by its text. Floats and doubles are their raw little-endian bytes.
  std::string expected =
      bytes({0x20, 0x04 | 0x20 | 0x80, 0x2C, 0x01, 0xFF, 0x01}) + // header, size 300, flags
      bytes({0x47, 0x00}) +                                       // no fields, no children
      bytes({0x31, 0x08 | 0x10, 0x00, 0x00, 0x00, 0x01, 0x01}) +  // 4-byte size
      bytes({0xAC, 0x02}) + bytes({6}) + "abc" +                  // varint 300, inline string
      bytes({0, 0, 0xC0, 0x3F}) + bytes({0, 0, 0, 0, 0, 0, 0, 0xC0}) + bytes({0, 0});
  EXPECT_EQ(raw.finish(), expected);
}

TEST_F(QxsTest, XmlRecordsNeverRepeatAnAttribute) {
  RawWriter raw(path("records.xml"), true);
  kvfQxsWriter *w = &raw.writer;
  kpgMessage.console = 0;
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_LAYER_INFO, 0, 0, 0), 0);
  ASSERT_EQ(kvfQxsStringWrite(w, KVF_QXS_A_NAME, "a\"b&c<d>e\nf\rg", 1), 0);
  // The repeat is refused with -1 and leaves no trace in the output, so the record can still be
  // continued and closed.
  EXPECT_EQ(kvfQxsXmlAttributeWriteRaw(w, KVF_QXS_A_NAME, "again"), -1);
  ASSERT_EQ(kvfQxsBooleanWrite(w, KVF_QXS_A_HIDDEN, 1), 0);
  ASSERT_EQ(kvfQxsRecordEnd(w, KVF_QXS_LAYER_INFO, 0), 0);
  // A new record starts with no name written.
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_LAYER_INFO, 0, 0, 0), 0);
  ASSERT_EQ(kvfQxsStringWrite(w, KVF_QXS_A_NAME, "again", 0), 0);
  ASSERT_EQ(kvfQxsRecordEnd(w, KVF_QXS_LAYER_INFO, 0), 0);
  kpgMessage.console = 2;
  // The quote would end the value, and & and < are not allowed in it as they stand, while > is.
  // Line feed and carriage return become character references because an XML parser would
  // otherwise turn them into spaces.
  EXPECT_EQ(raw.finish(),
            "<layer_info name=\"a&quot;b&amp;c&lt;d>e&#10;f&#13;g\" hidden=\"true\"/>\n"
            "<layer_info name=\"again\"/>\n");
}

TEST_F(QxsTest, VersionsByLevel) {
  // Indexed by level. Levels 2 and 3 share a version, as do 4 and 5, so the version alone does not
  // tell those levels apart; levels outside 2 to 9 have none.
  const char *expected[] = {nullptr, nullptr, "0202", "0202", "0301", "0301",
                            "0302",  "0303",  "0304", "0305", nullptr};
  for (int level = 0; level <= 10; ++level) {
    const char *version = kvfQxsVersion(level);
    if (expected[level])
      EXPECT_STREQ(version, expected[level]) << level;
    else
      EXPECT_EQ(version, nullptr) << level;
  }
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), "a");
  // The path is taken at level 9 but serves all eight writers, each of which replaces the file of
  // the one before.
  std::string qxs = qxsPath(file);
  struct {
    kvfStructureWriter write;
    const char *magic;
  } writers[] = {{kvfQxsV2Write, "QX-QXS0202"},  {kvfQxsV2aWrite, "QX-QXS0202"},
                 {kvfQxsV3Write, "QX-QXS0301"},  {kvfQxsV3aWrite, "QX-QXS0301"},
                 {kvfQxsV3bWrite, "QX-QXS0302"}, {kvfQxsV3cWrite, "QX-QXS0303"},
                 {kvfQxsV3dWrite, "QX-QXS0304"}, {kvfQxsV3eWrite, "QX-QXS0305"}};
  for (auto [write, magic] : writers) {
    ASSERT_GT(write(file), 0) << magic;
    // The magic is ten bytes: six fixed characters and the four digits of the version.
    EXPECT_EQ(read(qxs).substr(0, 10), magic);
    kfutest::RunResult back = readBack(qxs);
    EXPECT_EQ(back.status, 0) << back.output;
  }
}

TEST_F(QxsTest, WithoutRepeatsThereIsNoSymbolsSection) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), "a");
  child(library(file, "lib_b"), "ab");
  ASSERT_GT(kvfQxsV3eWrite(file), 0);
  std::string data = read(qxsPath(file));
  // Magic, header and one index entry: type, flag, empty name, length.
  ASSERT_GE(data.size(), 25u);
  // 25 is the combined length of magic, header and index (10 + 8 + 7), and 1 is the number of
  // index entries. Both are four-byte little-endian values.
  EXPECT_EQ(data.substr(10, 8), bytes({25, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(data.substr(18, 3), bytes({2, 1, 0}));
  EXPECT_EQ(readBack(qxsPath(file)).output,
            "version 0305\n"
            "section 2 flag=1 name=\"\"\n"
            "symbols \n"
            "section_structure flags=0x0\n"
            "  component flags=0x0 name=\"ab\"\n"
            "  component flags=0x0 name=\"a\"\n");
}

TEST_F(QxsTest, RepeatedNamesBecomeSymbols) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_1"), "bracket");
  child(library(file, "lib_2"), "bracket");
  child(library(file, "lib_3"), "ab");
  child(library(file, "lib_4"), "ab");
  // "bracket" is used twice and becomes a symbol, shown with @ where a record refers to it. "ab"
  // is also used twice but is under three bytes, so it stays inline. The library made last is
  // written first.
  std::string back = writeAndRead(file);
  EXPECT_EQ(back,
            "version 0305\n"
            "section 1 flag=1 name=\"\"\n"
            "section 2 flag=1 name=\"\"\n"
            "symbols \"bracket\"\n"
            "section_structure flags=0x0\n"
            "  component flags=0x0 name=\"ab\"\n"
            "  component flags=0x0 name=\"ab\"\n"
            "  component flags=0x0 name=@\"bracket\"\n"
            "  component flags=0x0 name=@\"bracket\"\n");
}

TEST_F(QxsTest, NamelessComponentFailsBeforeAnyFileExists) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), nullptr);
  kpgMessage.console = 0;
  // The name check belongs to the preparing walk over the tree, ahead of the open, so a failure
  // leaves no half-written file behind.
  EXPECT_EQ(kvfQxsV3eWrite(file), 0);
  kpgMessage.console = 2;
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_QXS_ERROR_NAMELESS);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Cannot save nameless component\n");
  EXPECT_FALSE(std::filesystem::exists(qxsPath(file)));
}

TEST_F(QxsTest, HeaderRewriteThatCannotReopenFails) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), "a");
  // The steps of a write are run by hand so that the file can be taken away between writing the
  // structure and ending the file.
  kvfQxsWriter writer;
  kvfQxsWriterInit(&writer, file, 9);
  ASSERT_GT(kvfQxsFilePrepare(&writer), 0);
  ASSERT_GT(kvfQxsFileOpen(&writer), 0);
  ASSERT_GT(kvfQxsStructureWrite(&writer), 0);
  // The open handle survives the removal, but the path no longer leads to a file, so reopening it
  // to fill in the header and index must fail.
  ASSERT_TRUE(std::filesystem::remove(writer.path));
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfQxsFileEnd(&writer, 1), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  kvfQxsWriterFree(&writer);
  size_t header = messages.find("Failed to rewrite ed2 header");
  EXPECT_NE(header, std::string::npos) << messages;
  EXPECT_GT(messages.find("Failed to rewrite index of ["), header) << messages;
  EXPECT_EQ(kpgErrorGetLastCode(), 1);
}

TEST_F(QxsTest, UnwritableOutputReportsTheOpen) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), "a");
  std::string qxs = qxsPath(file);
  // Opening a directory for writing fails for every user, whereas a read-only file would not stop
  // a test run as root.
  std::filesystem::create_directories(qxs); // a directory where the file should go
  kpgMessage.console = 0;
  EXPECT_EQ(kvfQxsV3eWrite(file), 0);
  kpgMessage.console = 2;
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_QXS_ERROR_OPEN);
}

// A property makes the main properties section: it is listed in the index
// and written as a gzip member of its own after the structure.
TEST_F(QxsTest, PropertySectionIsWrittenAfterTheStructure) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  kvfAssembly *a = child(library(file, "lib_a"), "a");
  kvfAssemblyAddAttribute(file, a, "Material", "Steel");
  // "Material" and "Steel" each occur once, so there are no symbols and section 1 is absent from
  // the index.
  EXPECT_EQ(writeAndRead(file),
            "version 0305\n"
            "section 2 flag=1 name=\"\"\n"
            "section 3 flag=1 name=\"\"\n"
            "symbols \n"
            "section_structure flags=0x0\n"
            "  component flags=0x0 name=\"a\"\n"
            "section_properties flags=0x0\n"
            "  property_component_ref flags=0x0\n"
            "    property flags=0x0 name=\"Material\" value=\"Steel\"\n");
}

TEST_F(QxsTest, SectionTableOfTheCollectionWalk) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  kvfAssembly *a = child(library(file, "lib_a"), "part");
  child(library(file, "lib_b"), "part");
  kvfAssemblyAddAttribute(file, a, "Material", "Steel");
  kvfQxsWriter writer;
  kvfQxsWriterInit(&writer, file, 9);
  // Preparing alone fills the section table and the symbols; nothing needs to be opened or written
  // to check them. "part" is used by two components, which is what brings in the symbols section.
  ASSERT_GT(kvfQxsFilePrepare(&writer), 0);
  ASSERT_EQ(writer.sectionCount, 3);
  EXPECT_EQ(writer.sections[0].type, KVF_QXS_SYMBOLS);
  EXPECT_EQ(writer.sections[1].type, KVF_QXS_STRUCTURE);
  EXPECT_EQ(writer.sections[2].type, KVF_QXS_PROPERTIES);
  EXPECT_EQ(writer.sections[2].name, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writer.sections[i].flag, 1);
  EXPECT_EQ(writer.symbolCount, 1u);
  kvfQxsWriterFree(&writer);
}

// Property groups get sections of their own (named by the group) unless
// "useAttributeGroups" is 0, which puts every property into the main section.
TEST_F(QxsTest, PropertySectionsByGroup) {
  for (int groups : {1, 0}) {
    kvfFile *file = bare({"useAttributeGroups=" + std::to_string(groups)});
    ASSERT_NE(file, nullptr);
    kvfAssembly *part = child(library(file, "lib_a"), "a");
    kvfAssembly *holder = child(library(file, "lib_b"), "b");
    kvfAssembly *placed = instance(holder, part, "a");
    const char *names[] = {"Mat\xC3\xA9riau", "Empty", "Load"};
    kvfAssembly *owners[] = {part, part, placed};
    for (int i = 0; i < 3; ++i) {
      kvfPropertyGroup *group = kvfAssemblyGetPropertyGroup(owners[i], names[i]);
      // The group "Empty" is attached without a value and must not get a section: with groups on,
      // the four sections are symbols, structure, "Load" and the accented name.
      if (i != 1) kvfPropertyGroupAddValue(file, group, "Value", names[i]);
      kvfAssemblyAddPropertyGroup(owners[i], group);
    }
    kvfQxsWriter writer;
    kvfQxsWriterInit(&writer, file, 9);
    ASSERT_GT(kvfQxsFilePrepare(&writer), 0);
    ASSERT_EQ(writer.sectionCount, groups ? 4 : 3) << groups;
    EXPECT_EQ(writer.sections[0].type, KVF_QXS_SYMBOLS); // "Value" twice
    if (groups) {
      // In the order the walk needs them: lib_b (made last) is listed first.
      EXPECT_STREQ(writer.sections[2].name, "Load");
      EXPECT_STREQ(writer.sections[3].name, names[0]);
    } else {
      EXPECT_EQ(writer.sections[2].name, nullptr);
    }
    ASSERT_GT(kvfQxsFileOpen(&writer), 0);
    // No section was written, so the file ends with the index and everything from byte 18 on can
    // be compared exactly. The four zero bytes closing each entry are the lengths not yet filled
    // in. Names in the index are always inline, with their length in bytes: 9 for the accented
    // name, whose é takes two.
    kvfQxsFileEnd(&writer, 0); // the placeholders of the index stay
    kvfQxsWriterFree(&writer);
    std::string data = read(qxsPath(file));
    std::string index = bytes({1, 1, 0, 0, 0, 0, 0}) + bytes({2, 1, 0, 0, 0, 0, 0});
    if (groups)
      index += bytes({3, 1, 4}) + "Load" + bytes({0, 0, 0, 0}) + bytes({3, 1, 9}) + names[0] +
               bytes({0, 0, 0, 0});
    else
      index += bytes({3, 1, 0, 0, 0, 0, 0});
    EXPECT_EQ(data.substr(18), index) << groups;
  }
}

// Characters XML does not allow (control characters, broken UTF-8, surrogates)
// would make the file unreadable; they are written as U+FFFD, the rest kept.
TEST_F(QxsTest, XmlValuesHoldOnlyXmlCharacters) {
  RawWriter raw(path("chars.xml"), true);
  kvfQxsWriter *w = &raw.writer;
  // The literal is split after some escapes because a hex escape takes every hex digit that
  // follows: \x01 directly before b would be read as \x1b.
  const char *name =
      "a\x01"
      "b\tc\xFF"
      "d\xC3 e\xED\xA0\x80"
      "f\xEF\xBF\xBF"
      "g\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xC0\xAF";
  ASSERT_EQ(kvfQxsRecordBegin(w, KVF_QXS_LAYER_INFO, 0, 0, 0), 0);
  ASSERT_EQ(kvfQxsStringWriteRaw(w, KVF_QXS_A_NAME, name, 0), 0);
  ASSERT_EQ(kvfQxsRecordEnd(w, KVF_QXS_LAYER_INFO, 0), 0);
  std::string text = raw.finish();
  const std::string r = "\xEF\xBF\xBD";
  // Each offending byte gets its own U+FFFD, so the three-byte surrogate and U+FFFF give three
  // each and the overlong pair C0 AF gives two. The cut-off C3 gives one, and the space after it
  // is kept.
  EXPECT_EQ(text, "<layer_info name=\"a" + r + "b\tc" + r + "d" + r + " e" + r + r + r + "f" + r +
                      r + r + "g\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" + r + r + "\"/>\n");
  // One record makes one root element, so the bare file is a complete document for xmllint, which
  // assumes UTF-8 when no encoding is declared.
  kfutest::RunResult lint = xmllint(path("chars.xml"));
  EXPECT_EQ(lint.status, 0) << lint.output;
}

// The OL geometry file as a container: magics, the header and its section
// directory, one gzip member per section, the rewrite, the text form, string
// tokens, the size checks; and a part read back through the independent
// reader with its shared edges written once.
#include <filesystem>

#include "ol_fixture.h"

class OlFile : public OlTest {
 protected:
  // One face with a quad of two triangles and the default loop, an edge list
  // of two line edges and a wireframe with one of them again.
  void plate() {
    kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
    kotObject *mesh = kvfAssemblyGetFaceMesh(file, node, face);
    ASSERT_NE(mesh, nullptr);
    kotVertex *v[4] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(1, 1, 0), vertex(0, 1, 0)};
    ASSERT_EQ(kvfAssemblyAddTriangle(file, node, v[0], v[1], v[2]), 0);
    ASSERT_EQ(kvfAssemblyAddTriangle(file, node, v[0], v[2], v[3]), 0);
    kglEdge *shared = lineEdge(0, 1);
    kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
    kglEdgeListAddEdge(list, shared);
    kglEdgeListAddEdge(list, lineEdge(1, 2));
    kglWireframeAddEdge(kvfAssemblyGetWireframe(file, node), shared);
  }
};

TEST_F(OlFile, ShapeWithoutBodiesHasSectionZeroOnly) {
  open();
  std::string back = writeAndRead();
  EXPECT_EQ(back.substr(0, back.find("\nversion")), "magic KSN-OL09\ndirectory 1000000@57") << back;
  EXPECT_NE(back.find("version flags=3 major=9 minor=2\nsection number=0\n"), std::string::npos)
      << back;
  // From byte 10: the header record, its size for one section and the entry
  // count; the version record follows the directory (10 + 8 + 20 = 38).
  std::string bytes = read(olPath());
  ASSERT_GT(bytes.size(), 42u);
  uint32_t tag, size, count;
  std::memcpy(&tag, bytes.data() + 10, 4);
  std::memcpy(&size, bytes.data() + 14, 4);
  std::memcpy(&count, bytes.data() + 18, 4);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(count, 2u);
  uint32_t version;
  std::memcpy(&version, bytes.data() + 38, 4);
  EXPECT_EQ(version, 212u | 0x1000000u);
}

TEST_F(OlFile, MagicsOfEveryVersionAndTheCopyrightForm) {
  struct {
    int (*writer)(kvfFile *, kvfAssembly *);
    const char *plain, *marked;
  } cases[] = {{kvfOlV7ShapeWrite, "KSN-OL07", "KSN+OL07"},
               {kvfOlV7aShapeWrite, "KSN-OL07", "KSN+OL07"},
               {kvfOlV7bShapeWrite, "KSN-OL07", "KSN+OL07"},
               {kvfOlV8ShapeWrite, "KSN-OL08", "KSN+OL08"},
               {kvfOlV9ShapeWrite, "KSN-OL09", "KSN+OL09"}};
  open();
  for (auto c : cases) {
    std::string back = writeAndRead(c.writer);
    EXPECT_EQ(back.substr(6, 8), c.plain) << back;
  }
  kvfCopyright *notice = kvfCopyrightCreate();
  notice->text = strdup("(c) Quenby");
  kvfShapeAddCopyright(node->shape, notice);
  for (auto c : cases) {
    std::string back = writeAndRead(c.writer);
    EXPECT_EQ(back.substr(6, 8), c.marked) << back;
    EXPECT_NE(back.find("copyright notice=(c) Quenby"), std::string::npos) << back;
  }
}

TEST_F(OlFile, VersionSixRefusesACopyrightedShapeBeforeAnyFile) {
  open();
  kvfCopyright *notice = kvfCopyrightCreate();
  notice->text = strdup("(c) Quenby");
  kvfShapeAddCopyright(node->shape, notice);
  kpgMessage.console = 0;
  EXPECT_EQ(kvfOlV6ShapeWrite(file, node), -1);
  kpgMessage.console = 2;
  EXPECT_EQ(kpgErrorGetLastCode(), 11161);
  EXPECT_FALSE(std::filesystem::exists(olPath()));
}

TEST_F(OlFile, PartReadsBackWithSharedEdgesWrittenOnce) {
  open();
  plate();
  std::string back = writeAndRead();
  kfutest::RunResult counts = readOl(olPath(), true);
  EXPECT_EQ(counts.output, "faces=1 edges=2 vertices=4 triangles=2\n") << back;
  // Section 1: the face with its mesh, the edge list naming edges 0 and 1,
  // then the two edges after the region; section 2: the wireframe names the
  // shared edge and writes nothing new; section 3: the two line curves.
  EXPECT_NE(back.find("directory 1000000@"), std::string::npos);
  EXPECT_NE(back.find(" 1000001@"), std::string::npos);
  EXPECT_NE(back.find(" 1000002@"), std::string::npos);
  EXPECT_NE(back.find(" 1000003@"), std::string::npos);
  EXPECT_NE(back.find("        polyform type=0 count=4 vertices=0,0,0;1,1,0;0,1,0;1,0,0\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("      edgeList appearance=-1 edges=0,1\n"
                      "  edge curve=0 range=0,1\n"
                      "  edge curve=1 range=0,1\n"),
            std::string::npos)
      << back;
  EXPECT_NE(back.find("section number=2\n  wireframe edges=0\nsection number=3\n"
                      "  curve line flag=0 point=0,0,0 direction=1,0,0\n"
                      "  curve line flag=0 point=1,0,0 direction=1,0,0\n"),
            std::string::npos)
      << back;
}

TEST_F(OlFile, EightByteGeometryGoesToSectionFour) {
  open({"outputDoublePrecision=1"});
  ASSERT_TRUE(file->modeFlags & KVF_MODE_DOUBLE);
  plate();
  std::string back = writeAndRead();
  EXPECT_NE(back.find(" 1000004@"), std::string::npos) << back;
  EXPECT_EQ(back.find(" 1000003@"), std::string::npos) << back;
  EXPECT_NE(back.find("section number=4\n"), std::string::npos) << back;
}

TEST_F(OlFile, TextFormKeepsThePlaceholderDirectory) {
  open({"outputAsciiOL=1"});
  file->outputFlags |= KVF_OUTPUT_ASCII_OL;
  ASSERT_EQ(kvfOlV8ShapeWrite(file, node), 0);
  std::string text = read(olPath());
  EXPECT_EQ(text.substr(0, text.find("\n section {\n") + 1),
            "KSN-OL08A \n"
            " header {\n"
            "  sectionCount { 2 }\n"
            "  section { 0, -1 }\n"
            "  section { -1, -1 }\n"
            "  version {\n"
            "    flags { 3 }\n"
            "    majorVersion { 8 }\n"
            "    minorVersion { 2 }\n"
            "  }\n"
            " }\n")
      << text;
}

// Sizes are counted wide: a record that outgrows its 32-bit size field is an
// error, never a wrapped size.
TEST_F(OlFile, RecordTooLargeForItsSizeFieldIsRefused) {
  open();
  kvfOlWriter writer{};
  writer.file = kfuFileOpenWrite(path("big.ol").c_str(), 0);
  ASSERT_NE(writer.file, nullptr);
  kpgMessage.console = 0;
  EXPECT_EQ(ikvfOlBegin(&writer, KVF_OL_POLYFORM, uint64_t{1} << 32, -1), -1);
  kpgMessage.console = 2;
  EXPECT_EQ(ikvfOlBegin(&writer, KVF_OL_POLYFORM, UINT32_MAX, -1), 0);
  kfuFileClose(writer.file);
  EXPECT_EQ(std::filesystem::file_size(path("big.ol")), 8u);
}

TEST_F(OlFile, StringsUsedTwiceBecomeSymbols) {
  open();
  kvfOlWriter writer{};
  for (const char *s : {"ab", "ab", "once", "twice", "twice", "twice"}) ikvfOlSymbolAdd(&writer, s);
  EXPECT_EQ(ikvfOlSymbolToken(&writer, "ab"), 6u);    // 2 bytes: never pooled
  EXPECT_EQ(ikvfOlSymbolToken(&writer, "once"), 10u); // inline: (4 + 1) * 2
  EXPECT_EQ(ikvfOlSymbolToken(&writer, "twice"), 1u); // symbol 0: 0 * 2 + 1
  EXPECT_EQ(ikvfOlSymbolToken(&writer, nullptr), 0u);
  EXPECT_EQ(ikvfOlSymbolSize(&writer, "twice"), 4u);
  EXPECT_EQ(ikvfOlSymbolSize(&writer, "once"), 9u);
  EXPECT_EQ(writer.symbolBytes, 10u);
}

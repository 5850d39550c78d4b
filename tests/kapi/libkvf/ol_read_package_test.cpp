// Package OL files and the shape loader: a package's members found by their
// offsets, its indices and members checked, the loaded shape's name; the
// kind of a shape file by its first bytes, loading into an assembly with its
// flags, datum faces the outputs do not want, and the loader's collectors.
#include "ol_read_fixture.h"

using namespace olrec;

namespace {

// A package of members at offsets counted from the end of its table.
std::string package(const std::vector<std::string> &members, const std::vector<uint32_t> &offsets) {
  OlBytes p;
  p.raw("KSN-PL01").put(static_cast<uint32_t>(members.size()));
  for (uint32_t o : offsets) p.put(o);
  std::string body;
  for (size_t i = 0; i < members.size(); ++i) {
    body.resize(offsets[i], '\0');
    body += members[i];
  }
  return p.data + body;
}

} // namespace

class OlReadPackage : public OlReadTest {
 protected:
  void SetUp() override {
    OlReadTest::SetUp();
    open();
    file->outputFlags |= READ_ALL;
  }

  // A binary member whose one copyright notice says text.
  static std::string member(const std::string &text) {
    OlFileBuilder b;
    b.gzip = true;
    OlBytes s0 = b.bytes();
    s0.tag(KVF_OL_COPYRIGHT, 4 + static_cast<int64_t>(text.size()) + 1).text(text);
    b.section(0, s0);
    return b.build();
  }

  kvfAssembly *readPackage(const std::string &p, int index, int *result) {
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    *result = kolPackageShapeRead(file, a, p.c_str(), index);
    return *result == 0 ? a : nullptr;
  }
};

// Members at offsets 0 and 5000: the second starts at 12 + 8 + 5000; indices
// outside the table, a text member and a wrong magic are errors.
TEST_F(OlReadPackage, MembersAndIndices) {
  std::string ascii = "KSN-OL09A \n header { sectionCount { 1 } section { -1, -1 } }\n";
  std::string p = write("pack.pol", package({member("first"), member("second")}, {0, 5000}));
  struct Case {
    int index;
    int code; // 0: read, with the notice
    const char *notice;
  };
  const Case cases[] = {
      {0, 0, "first"}, {1, 0, "second"}, {2, 11229, nullptr}, {-1, 11229, nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    int result;
    kpgErrorClearLast();
    testing::internal::CaptureStderr();
    kvfAssembly *a = readPackage(p, c.index, &result);
    testing::internal::GetCapturedStderr();
    if (c.code == 0) {
      ASSERT_NE(a, nullptr) << kpgErrorGetLastMessage();
      EXPECT_STREQ(a->shape->copyrights->text, c.notice);
    } else {
      EXPECT_NE(result, 0);
      EXPECT_EQ(kpgErrorGetLastCode(), c.code);
    }
  }
  int result;
  testing::internal::CaptureStderr();
  readPackage(write("text.pol", package({ascii}, {0})), 0, &result);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Error:11230: Failed to identify file type of shape index 0 in package "
                          "OL file"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("(16,[KSN-OL09A ])"), std::string::npos) << messages;
  testing::internal::CaptureStderr();
  readPackage(write("bad.pol", "KSN-PL02" + std::string(8, '\0')), 0, &result);
  OlBytes far;
  far.raw("KSN-PL01").put(uint32_t{1}).put(uint32_t{1} << 30).raw(member("x"));
  readPackage(write("far.pol", far.data), 0, &result);
  messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Error:11228: File ["), std::string::npos) << messages;
  EXPECT_NE(messages.find("Error:11229: Failed to read file id of shape index 0"),
            std::string::npos)
      << messages;
}

// Loaded through the loader (kind 3), the assembly's shape file gets the
// member's name: the ".ol" ending replaced by "_i<index>.???"; the index
// becomes 0.
TEST_F(OlReadPackage, LoadedMemberNamesItsShapeFile) {
  std::string p = write("pack.pol", package({member("a"), member("b"), member("c"), member("d")},
                                            {0, 400, 800, 1200}));
  kvfAssembly *a = kvfAssemblyCreate();
  loaded.push_back(a);
  kvfAssemblySetShapeFileName(a, "part.OL");
  a->packageIndex = 3;
  ASSERT_EQ(kvfShapeFileLoad(file, a, p.c_str()), 1) << kpgErrorGetLastMessage();
  EXPECT_STREQ(a->shape->copyrights->text, "d");
  EXPECT_STREQ(a->shapeFileName, "part_i3.???");
  EXPECT_EQ(a->packageIndex, 0);
}

// ---- the loader -------------------------------------------------------------------------------

TEST_F(OlReadPackage, ShapeFileKinds) {
  struct Case {
    std::string start;
    int kind, ascii;
  };
  const Case cases[] = {
      {"KSN+OL09B", 11, 0},
      {"KSN-OL09A", 11, 1},
      {"KSN+OL09X", 0, 0},
      {"KSN-OL08B", 10, 0},
      {"KSN+OL07B", 7, 0},
      {"KSN-OL06A", 6, 1},
      {"KSN+OL06B", 0, 0},
      {"KSN-PL01", 3, 0},
      {"KSN-BIZ2", 2, 0},
      {"\xff\x13\x04", 4, 0},
      {"\xfeZ", 5, 0},
      {"QX-QXG0100", 12, 0},
      {"QX-QXG0200", 14, 0},
      {"<QX_FILE type=\"QXG\" version=\"0100\">\n", 12, 1},
      {"<QX_FILE type=\"QXG\" version=\"0200\">\n", 14, 1},
      {"<QX_FILE type=\"QXS\" version=\"0100\">\n", 0, 0},
      {"Measure_Unit M", 0, 0},
      {"KSN-OL0", 0, 0},
      {"K\n", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    kfuFile *f = kfuFileOpenRead(write("k.dat", c.start).c_str(), nullptr, 0);
    ASSERT_NE(f, nullptr);
    int ascii = -1;
    EXPECT_EQ(kvfShapeFileIdentify(f, &ascii), c.kind);
    EXPECT_EQ(ascii, c.ascii);
    kfuFileClose(f);
  }
}

// An assembly's shape file is found in the first source's directory; the
// hidden-layer step of a shape without hidden layers leaves it as it is.
TEST_F(OlReadPackage, LoadingIntoAnAssembly) {
  OlFileBuilder b;
  OlBytes s0 = b.bytes();
  s0.tag(KVF_OL_COPYRIGHT, 4 + 4).text("abc");
  b.section(0, s0);
  write("stored.ol", b.build());
  kvfAssembly *a = kvfAssemblyCreate();
  loaded.push_back(a);
  EXPECT_EQ(kvfAssemblyLoadShape(file, a, 0), 0); // no file name
  kvfAssemblySetShapeFileName(a, "stored.ol");
  ASSERT_EQ(kvfAssemblyLoadShape(file, a, 0), 1) << kpgErrorGetLastMessage();
  EXPECT_STREQ(a->shape->copyrights->text, "abc");
  kvfAssembly *hidden = kvfAssemblyCreate();
  loaded.push_back(hidden);
  kvfAssemblySetShapeFileName(hidden, "stored.ol");
  EXPECT_EQ(kvfAssemblyLoadShape(file, hidden, 0x20), 1) << kpgErrorGetLastMessage();
  // A second load into an assembly that has a shape is refused.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfShapeFileLoad(file, a, path("stored.ol").c_str()), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Error:11136"), std::string::npos) << messages;
}

// Datum faces of a datum body: planes go without outputDatumPlane, other
// datum faces without outputDatumQuilt, cosmetic ones stay.
TEST_F(OlReadPackage, DatumFacesTheOutputsDoNotWant) {
  OlFileBuilder b;
  OlBytes s0 = b.bytes(), s1 = b.bytes();
  OlBytes layer;
  layer.text("Layer").i32(3).text("qxDatumFace").text("qxDatumCosmetic").text("L1");
  record(s0, KVF_OL_ATTRIBUTE, layer);
  body(s0, {0}, 2).end();
  regionShell(s1);
  for (int value = 0; value < 3; ++value) {
    face(s1, -1, -1, 0);
    s1.tag(KVF_OL_ATTRIBUTE_USE, 12).i32(0).i32(1).i32(value).end();
  }
  s1.end().end();
  b.section(0, s0).section(1, s1);
  std::string p = write("datums.ol", b.build());
  struct Case {
    uint32_t outputs;
    size_t faces;
  };
  for (const Case &c : {Case{0, 1}, Case{0x1000000, 2}, Case{0x800000, 2}, Case{0x1800000, 3}}) {
    SCOPED_TRACE(c.outputs);
    file->outputFlags = READ_ALL | c.outputs;
    kvfAssembly *a = load(p);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(faces(a).size(), c.faces);
  }
}

// The collectors of a load list the faces made and the edges by number.
TEST_F(OlReadPackage, CollectorsListFacesAndEdges) {
  OlFileBuilder b;
  OlBytes s0 = b.bytes(), s1 = b.bytes();
  body(s0, {0}).end();
  regionShell(s1);
  face(s1, -1, -1, 0).end();
  face(s1, -1, -1, 0).end();
  s1.tag(KVF_OL_EDGE_LIST, 12, true).i32(-1).i32(1).i32(1).end();
  s1.end().end();
  edge(s1, -1);
  edge(s1, -1);
  b.section(0, s0).section(1, s1);
  kvfAssembly *a = kvfAssemblyCreate();
  loaded.push_back(a);
  int32_t faceCount = -1, edgeCount = -1;
  kglFace **faceArray = nullptr;
  kglEdge **edgeArray = nullptr;
  testing::internal::CaptureStderr();
  ASSERT_EQ(kvfShapeFileLoadCollect(file, a, write("c.ol", b.build()).c_str(), &faceCount,
                                    &faceArray, &edgeCount, &edgeArray),
            1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(faceCount, 2);
  ASSERT_EQ(edgeCount, 2);
  EXPECT_EQ(edgeArray[0], nullptr); // not used: released
  ASSERT_NE(edgeArray[1], nullptr);
  EXPECT_EQ(a->shape->bodies->regions->shells->edgeLists->edges[0], edgeArray[1]);
  std::free(faceArray);
  std::free(edgeArray);
  EXPECT_EQ(kol6Collect.faces, nullptr);
}

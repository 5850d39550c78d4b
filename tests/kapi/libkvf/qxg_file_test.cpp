// The polygon file as a container and its shared records: the encodings,
// the header and its rewrite, the gzip section (checked with the gzip tool),
// the file name, the appearance table, the layer records and the vertex pool;
// the failures that leave no file behind.
#include <cstdio>
#include <filesystem>

#include "qxg_fixture.h"

namespace {

std::string varint(uint32_t v) {
  std::string out;
  kvfQxgVarintWrite(out, v);
  return out;
}

// P and A of a normal word turned back into a direction.
void decodeNormal(uint32_t word, double out[3]) {
  double polar = (word & 0xFFFF) * M_PI / 65536, azimuth = (word >> 16) * M_PI / 32768;
  out[0] = std::sin(polar) * std::sin(azimuth);
  out[1] = -std::sin(polar) * std::cos(azimuth);
  out[2] = std::cos(polar);
}

void setLayer(kpgAttributeList *list, std::vector<const char *> values) {
  std::vector<const char *> interned;
  for (const char *v : values) interned.push_back(kpgStringIntern(v, 1));
  kpgAttributeListSetValues(list, kpgAttributeNameGetLayer(), static_cast<int>(interned.size()),
                            interned.data());
}

} // namespace

class QxgFile : public QxgTest {
 protected:
  // A face of two triangles on plain vertices.
  kotObject *quad(float z = 0) {
    kotObject *o = faceObject();
    kotVertex *v[4] = {vertex(0, 0, z), vertex(2, 0, z), vertex(2, 1, z), vertex(0, 1, z)};
    kotObjectAddTriangle(group(), o, v[0], v[1], v[2]);
    kotObjectAddTriangle(group(), o, v[0], v[2], v[3]);
    return o;
  }
};

TEST(QxgEncodings, ScalarsAsTheFormatDefinesThem) {
  EXPECT_EQ(hex(varint(0)), "00 ");
  EXPECT_EQ(hex(varint(127)), "7f ");
  EXPECT_EQ(hex(varint(128)), "80 01 ");
  EXPECT_EQ(hex(varint(0xFFFFFFFF)), "ff ff ff ff 0f ");
  for (uint32_t v : {0u, 127u, 128u, 16383u, 16384u, 0xFFFFFFFFu})
    EXPECT_EQ(static_cast<size_t>(kvfQxgVarintSize(v)), varint(v).size()) << v;
  struct {
    uint64_t count;
    int width;
  } widths[] = {{0, 1}, {256, 1}, {257, 2}, {65536, 2}, {65537, 3}, {16777216, 3}, {16777217, 4}};
  for (auto w : widths) EXPECT_EQ(kvfQxgIndexWidth(w.count), w.width) << w.count;
  std::string out;
  kvfQxgIndexWrite(out, 0x123456, 3);
  EXPECT_EQ(hex(out), "56 34 12 ");
  // Delta coding: a run of consecutive references writes zeros, a step back
  // wraps in the width.
  out.clear();
  uint32_t previous = 0;
  for (uint32_t r : {1u, 2u, 3u, 1u}) kvfQxgDeltaWrite(out, r, &previous, 1);
  EXPECT_EQ(hex(out), "00 00 00 fd ");
  EXPECT_EQ(kvfQxgColourEncode(1.0f), 65535);
  EXPECT_EQ(kvfQxgColourEncode(0.5f), 32767);
  EXPECT_EQ(kvfQxgColourEncode(0.0f), 0);
  EXPECT_EQ(kvfQxgColourEncode(NAN), 0);
  out.clear();
  kvfQxgStringWrite(out, "");
  kvfQxgStringWrite(out, nullptr);
  kvfQxgStringWrite(out, "L1");
  EXPECT_EQ(hex(out), "00 00 02 4c 31 ");
}

TEST(QxgEncodings, NormalWords) {
  struct {
    float n[3];
    uint32_t word;
  } axes[] = {{{0, 0, 1}, 0x00000000},  {{0, 1, 0}, 0x00010000},  {{1, 0, 0}, 0x00020000},
              {{-1, 0, 0}, 0x00030000}, {{0, -1, 0}, 0x00040000}, {{0, 0, -1}, 0x00050000}};
  for (auto a : axes)
    EXPECT_EQ(kvfQxgNormalEncode(a.n), a.word) << a.n[0] << "," << a.n[1] << "," << a.n[2];
  // General unit normals come back within the angles' step; P is never 0.
  const float general[][3] = {{0.6f, 0.8f, 0},         {-0.6f, 0.8f, 0},     {0.48f, -0.6f, 0.64f},
                              {-0.48f, -0.6f, -0.64f}, {0.01f, 0, 0.99995f}, {0, 0.6f, -0.8f}};
  for (const auto &n : general) {
    uint32_t word = kvfQxgNormalEncode(n);
    EXPECT_NE(word & 0xFFFF, 0u);
    double back[3];
    decodeNormal(word, back);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], n[i], 2e-4) << n[0] << "," << n[1];
  }
  const float bad[3] = {NAN, NAN, NAN};
  kvfQxgNormalEncode(bad); // no undefined conversion (the sanitizer watches)
}

TEST(QxgEncodings, TagsCarryFieldSizes) {
  struct {
    uint8_t code;
    bool compound;
    uint32_t flags, length;
    const char *bytes;
  } tags[] = {
      {0x21, false, 0, 0, "21 00 "},
      {0x28, false, 1, 1, "28 12 01 01 "},         // hidden numeric layer
      {0x22, true, 1, 300, "22 94 2c 01 01 "},     // two length bytes
      {0x30, true, 0x10000, 0, "30 b0 00 00 01 "}, // three flag bytes
      {0x05, true, 0, 0, "05 80 "},
  };
  for (auto t : tags) {
    std::string out;
    kvfQxgTagWrite(out, t.code, t.compound, t.flags, t.length);
    EXPECT_EQ(hex(out), t.bytes) << int(t.code);
  }
}

// The header is 25 bytes with the section at offset 25 and its length the
// rest of the file; the section is one gzip member that the gzip tool
// accepts; the independent reader decodes the whole file.
TEST_F(QxgFile, HeaderIndexAndSection) {
  open();
  quad();
  std::string dump = writeAndDecode();
  std::string bytes = read(qxgPath());
  ASSERT_GT(bytes.size(), 25u);
  EXPECT_EQ(bytes.substr(0, 10), "QX-QXG0100");
  EXPECT_EQ(hex(bytes.substr(10, 15)),
            "19 00 00 00 01 00 00 00 05 01 00 " +
                hex(std::string{static_cast<char>((bytes.size() - 25) & 0xFF),
                                static_cast<char>((bytes.size() - 25) >> 8), 0, 0}));
  EXPECT_TRUE(
      has(dump, "index first=25 type=5 flag=1 name='' length=" + std::to_string(bytes.size() - 25)))
      << dump;
  EXPECT_EQ(hex(section().substr(0, 2)), "05 80 ");
  write("section.gz", bytes.substr(25));
  EXPECT_EQ(kfutest::run({"gzip", "-t", path("section.gz")}).status, 0);
  EXPECT_TRUE(has(decode(qxgPath(), "--summary"), "triangles 2\nlines 0\narea 2\n"))
      << decode(qxgPath(), "--summary");
}

TEST_F(QxgFile, FileNamesAndNoShape) {
  open();
  quad();
  struct {
    const char *name, *file;
  } names[] = {{"part.???", "out/part.qxg"}, {"other.bin", "out/other.bin"}};
  for (auto n : names) {
    kvfAssemblySetShapeFileName(node, n.name);
    EXPECT_EQ(writeQxg(), 1) << n.name;
    EXPECT_TRUE(std::filesystem::exists(path(n.file))) << n.name;
  }
  kvfAssembly *empty = kvfAssemblyCreate();
  kvfFileAddLibrary(file, empty);
  kvfAssemblySetShapeFileName(empty, "empty.???");
  int errors = kpgErrorGetCount();
  EXPECT_EQ(kvfQxgShapeWrite(file, empty), 0);
  EXPECT_EQ(kpgErrorGetCount(), errors);
  EXPECT_FALSE(std::filesystem::exists(path("out/empty.qxg")));
}

// Appearance records by material; the table lists the used appearances in
// the file's order and numbers them from 0.
TEST_F(QxgFile, AppearanceRecords) {
  struct {
    const char *name;
    float ambient, diffuse;
    const char *bytes;
  } rows[] = {
      {"defaults", 1.0f, 0.85f, "21 00 "},
      {"base", 0.5f, 0.425f, "21 12 0c 01 00 00 00 3f 00 00 00 3f 00 00 00 3f "},
      {"ambient only", 0.5f, 0.85f, "21 12 0c 02 00 00 00 3f 00 00 00 3f 00 00 00 3f "},
      {"ambient and diffuse", 0.5f, 0.25f,
       "21 12 18 06 00 00 00 3f 00 00 00 3f 00 00 00 3f 00 00 80 3e 00 00 80 3e 00 00 80 3e "},
  };
  for (auto row : rows) {
    open();
    kotObject *o = quad();
    appearance("unused", 0.3f, 0.3f);
    o->appearance = appearance(row.name, row.ambient, row.diffuse);
    ASSERT_EQ(writeQxg(), 1) << row.name;
    EXPECT_EQ(hex(section().substr(2, 4 + std::strlen(row.bytes) / 3)),
              "20 80 " + std::string(row.bytes) + "00 00 ")
        << row.name;
    std::string dump = decode(qxgPath());
    EXPECT_TRUE(has(dump, "mesh_group flags=0x2 list=0 appearance=0 ")) << row.name << dump;
  }
}

TEST_F(QxgFile, AppearanceTablePresence) {
  open();
  quad();
  ASSERT_EQ(writeQxg(), 1);
  EXPECT_EQ(hex(section().substr(0, 3)), "05 80 22 ") << "no appearance: no table";
  appearance("unused", 0.3f, 0.3f);
  ASSERT_EQ(writeQxg(), 1);
  EXPECT_EQ(hex(section().substr(0, 7)), "05 80 20 80 00 00 22 ") << "all unused: an empty table";
  kappMaterial *m = kappMaterialCreate();
  kappFileAppendMaterial(file->appearances, m);
  m->emissive[0] = 1;
  m->opacity = 0.5f;
  m->shininess = 10;
  for (float &c : m->specular) c = 0.8f;
  kappAppearance *a = appearance("glow", 1, 0.85f);
  a->material = m;
  kotObject *o = quad(1);
  o->appearance = a;
  std::string dump = writeAndDecode("--summary");
  // A new material's ambient and diffuse are white: the diffuse colour is
  // neither the default nor 0.85 times the ambient.
  EXPECT_TRUE(has(dump,
                  "appearance 0 diffuse_color=1,1,1 emissive_color=1,0,0 "
                  "specularity=0.8,0.8,0.8,10 opacity=0.5\n"))
      << dump;
}

// Layer values: digits only make a numeric layer, everything else a named
// one; a hidden layer carries flag 0x01; a set of layers is one group
// whatever the order of its values.
TEST_F(QxgFile, LayerRecords) {
  open();
  struct {
    std::vector<const char *> values;
  } faces[] = {{{"12"}},     {{"12a"}},      {{" 12"}},      {{""}},
               {{"hidden"}}, {{"L1", "L2"}}, {{"L2", "L1"}}, {{"L1", "L1"}}};
  kvfFileHideLayer(file, "hidden", 0);
  for (auto f : faces) {
    kglFace *face = nullptr;
    kotObject *o = faceObject(&face);
    kotObjectAddTriangle(group(), o, vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0));
    setLayer(&face->attributes, f.values);
  }
  std::string dump = writeAndDecode();
  // Faces are walked newest first, each attribute's values last first.
  EXPECT_TRUE(has(dump,
                  "section_tessellation\n"
                  "  layer_named value='L1'\n"
                  "  layer_group width=1 value=[0, 0]\n"
                  "  layer_named value='L2'\n"
                  "  layer_group width=1 value=[0, 1]\n"
                  "  layer_named flags=0x1 value='hidden'\n"
                  "  layer_named value=''\n"
                  "  layer_named value=' 12'\n"
                  "  layer_named value='12a'\n"
                  "  layer_numeric value=12\n"
                  "  vertex_pool"))
      << dump;
  // The hidden layer's record: tag 0x1227, length, flag byte, then the string.
  EXPECT_NE(section().find(std::string("\x27\x12\x07\x01\x06hidden", 10)), std::string::npos);
  // Faces refer to their layer or group; the two faces of one group share
  // one mesh group.
  EXPECT_TRUE(has(dump,
                  "    mesh_group flags=0x8 list=0 appearance=None layer=None layer_group=0\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "    mesh_group flags=0x8 list=0 appearance=None layer=None layer_group=1\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "      tmesh base=0 width=1\n"
                  "        triangle_list 1,2,3\n"
                  "    mesh_group flags=0x4 list=0 appearance=None layer=2 layer_group=None\n"))
      << dump;
}

// Group indices take the width of the number of layers defined before the
// group: 256 layers one byte, 257 two.
TEST_F(QxgFile, LayerGroupWidth) {
  for (int count : {256, 257}) {
    open();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back("L" + std::to_string(i));
    kglBody *body = kvfAssemblyGetShapeLod(file, node);
    std::vector<const char *> values;
    for (const std::string &n : names) values.push_back(n.c_str());
    setLayer(&body->attributes, values);
    quad();
    std::string dump = writeAndDecode();
    EXPECT_TRUE(has(dump, "layer_group width=" + std::to_string(count == 256 ? 1 : 2))) << count;
    EXPECT_TRUE(has(dump, "body flags=0x20 layer=0")) << dump.substr(dump.find("body"));
  }
}

// Only plain vertices: the pool is no compound record, carries V0 and no
// vertex list; a flat axis quantises to 0; 257 coordinates need two-byte
// coordinate references in the vertex lists.
TEST_F(QxgFile, VertexPool) {
  open();
  quad(5);
  ASSERT_EQ(writeQxg(), 1);
  std::string s = section();
  ASSERT_GT(s.size(), 40u);
  // Tag 0x1222: one length byte, one flag byte; 24 box bytes, C = 4, 36
  // coordinate bytes and V0 = 4.
  EXPECT_EQ(hex(s.substr(2, 4)), "22 12 3e 01 ");
  EXPECT_EQ(hex(s.substr(30, 1)), "04 ");
  for (int c = 0; c < 4; ++c) EXPECT_EQ(hex(s.substr(31 + 9 * c + 6, 3)), "00 00 00 ") << c;
  EXPECT_EQ(hex(s.substr(67, 3)), "04 24 80 ") << "V0, then the body";
  EXPECT_TRUE(has(decode(qxgPath(), "--summary"), "triangles 2\nlines 0\narea 2\n"));

  for (int count : {256, 257}) {
    open();
    kotObject *o = faceObject(nullptr, false, KOT_FORMAT_NORMAL);
    const float n[3] = {0, 0, 1};
    std::vector<kotVertex *> v;
    for (int i = 0; i < count; ++i) v.push_back(vertex(float(i), float(i % 2), 0, 1, n));
    for (int i = 0; i + 2 < count; ++i) kotObjectAddTriangle(group(), o, v[i], v[i + 1], v[i + 2]);
    ASSERT_EQ(writeQxg(), 1);
    s = section();
    // The list: tag, two length bytes, flags 0x01, M as a varint, then the
    // references: all consecutive, so zeros of the width.
    size_t list = s.find(std::string("\x23\x14", 2));
    ASSERT_NE(list, std::string::npos) << count;
    size_t refs = list + 5 + 2;
    EXPECT_EQ(s.substr(refs, count == 256 ? 256 : 514), std::string(count == 256 ? 256 : 514, '\0'))
        << count;
    std::string summary = decode(qxgPath(), "--summary");
    EXPECT_TRUE(has(summary, "triangles " + std::to_string(count - 2))) << summary;
  }
}

// Coordinates come back within the quantisation step of the pool's box, and
// vertex normals and colours as encoded.
TEST_F(QxgFile, CoordinatesNormalsAndColoursRoundTrip) {
  open();
  kotObject *o = faceObject(nullptr, false, KOT_FORMAT_COLOUR);
  const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
  kotVertex *v[3] = {vertex(-1.5f, 2, 3, 2, nullptr, colour),
                     vertex(1e3f, 2.5f, 3, 2, nullptr, colour),
                     vertex(7, -40, 3.25f, 2, nullptr, colour)};
  kotObjectAddTriangle(group(), o, v[0], v[1], v[2]);
  ASSERT_EQ(writeQxg(), 1);
  kfutest::RunResult r = kfutest::python(
      "import importlib.util,sys\n"
      "s=importlib.util.spec_from_file_location('q',sys.argv[1]);q=importlib.util.module_from_spec("
      "s)\n"
      "s.loader.exec_module(q)\n"
      "h,r,m=q.read(sys.argv[2])\n"
      "for t in m.triangles:\n"
      "  for p in t[0]: print('%.4f %.4f %.4f' % p)\n"
      "print(m.lists[0][0][2])\n",
      {std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxg_reader.py", qxgPath()});
  EXPECT_EQ(r.output,
            "-1.5000 2.0000 3.0000\n1000.0000 2.5000 3.0000\n7.0000 -40.0000 3.2500\n"
            "(1.0, 0.49999237048905165, 0.24998855573357748, 1.0)\n");
}

// A coordinate that is no finite number fails the shape with a message, and
// no file with a placeholder header is left behind.
TEST_F(QxgFile, NonFiniteCoordinateFailsTheShape) {
  open();
  kotObject *o = faceObject();
  const float bad[3] = {NAN, 0, 0};
  kotVertex *loose = kotVertexCreateLoose(group(), 0, bad, nullptr, nullptr, nullptr);
  ASSERT_NE(loose, nullptr);
  kotObjectAddTriangle(group(), o, loose, vertex(1, 0, 0), vertex(0, 1, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeQxg(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "Non-finite coordinate or box value in the shape of [")) << err;
  EXPECT_TRUE(has(err, "Failed to write vertex pool of [")) << err;
  EXPECT_FALSE(std::filesystem::exists(qxgPath()));
}

TEST_F(QxgFile, UnwritablePath) {
  open();
  quad();
  write("out/blocker", "a file where a directory should be");
  kvfAssemblySetShapeFileName(node, "blocker/part.???");
  testing::internal::CaptureStderr();
  EXPECT_EQ(writeQxg(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_QXG_ERROR_OPEN) << err;
  EXPECT_TRUE(has(err, "Failed to open [")) << err;
}

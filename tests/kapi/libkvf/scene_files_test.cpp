// The scene geometry file (BGF binary, VGF text), the appearance file (BMF,
// VMF) and the triangle file (GBF): their headers and block encoding, the
// levels of detail, the appearances named, read back by the test's own block
// walker and by the independent reader (tests/kapi/libkvf/shape_files_reader.py).
#include <cstring>
#include <filesystem>

#include "kvf_bgf.h"
#include "shape_files_fixture.h"

namespace {

struct Block {
  int tag;
  std::string content;
  int header;
};

// The blocks of a span of the binary form, each with its content.
std::vector<Block> blocks(const std::string &b, size_t at, size_t end) {
  std::vector<Block> out;
  while (at + 3 <= end) {
    uint16_t word;
    std::memcpy(&word, b.data() + at, 2);
    uint32_t n = 0;
    int h = 3 + (word >> 14 == 1 ? 1 : word >> 14 == 2 ? 3 : 0);
    std::memcpy(&n, b.data() + at + 2, static_cast<size_t>(h - 2));
    if (at + h + n > end) break;
    out.push_back({word & 0x3FFF, b.substr(at + h, n), h});
    at += h + n;
  }
  return out;
}

std::vector<Block> children(const Block &b) { return blocks(b.content, 0, b.content.size()); }

const Block *find(const std::vector<Block> &list, int tag) {
  for (const Block &b : list)
    if (b.tag == tag) return &b;
  return nullptr;
}

std::vector<float> floats(const std::string &s) {
  std::vector<float> out(s.size() / 4);
  std::memcpy(out.data(), s.data(), out.size() * 4);
  return out;
}

class SceneFiles : public ShapeFilesTest {
 protected:
  std::string bgfPath() { return path("out/part.bgf"); }

  // The strips and ordered lists the shape preparation builds before the
  // writers run: the scene file's connection blocks are made of them.
  void optimise() { kotGroupOptimise(node->shape->meshGroup, KOT_RANGE_ALL); }

  std::string writeBgf() {
    kvfAssemblyShapeRestoreOrder(node);
    optimise();
    EXPECT_EQ(kvfBgfShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
    return read(bgfPath());
  }

  // The levels of a written file: (near, far) of each LOD block, or one
  // (0, -1) when OBJECT holds the GEOGROUPs directly.
  std::vector<std::pair<float, float>> levels(const std::string &b) {
    std::vector<Block> top = blocks(b, 8, b.size());
    const Block *object = find(top, 0x40);
    std::vector<std::pair<float, float>> out;
    if (!object) return out;
    for (const Block &c : children(*object)) {
      if (c.tag == 0x42 && out.empty()) out.push_back({0, -1});
      if (c.tag != 0x41) continue;
      std::vector<float> d = floats(children(c)[0].content);
      out.push_back({d[0], d[1]});
    }
    return out;
  }

  // One face per range, each with a triangle in a LOD of that range.
  void lods(const std::vector<std::pair<float, float>> &ranges) {
    for (const auto &r : ranges) {
      kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
      fill(kvfAssemblyAddFaceMeshObject(file, node, face, r.first, r.second),
           {{0, 0, r.first}, {1, 0, r.first}, {0, 1, r.first}}, {{0, 1, 2}});
    }
  }
};

TEST_F(SceneFiles, HeaderBoundaryAndEndOfTheBinaryForm) {
  open();
  square(plane());
  std::string b = writeBgf();
  ASSERT_GT(b.size(), 20u);
  EXPECT_EQ(b.substr(0, 8), "KSN-BIZ2");
  EXPECT_EQ(b.substr(8, 12), std::string("\x03\x00\x09\x02\x20\x02\x02\x08\x09\x20\x01\x01", 12));
  EXPECT_EQ(b.substr(20, 6), std::string("\x70\x00\x3A\x72\x00\x10", 6));
  std::vector<float> sphere = floats(b.substr(26, 16));
  EXPECT_EQ(sphere[0], 0.5f);
  EXPECT_NEAR(sphere[3], std::sqrt(0.5), 1e-6);
  EXPECT_EQ(b.substr(42, 3), std::string("\x71\x00\x24", 3));
  EXPECT_EQ(floats(b.substr(45, 36)), (std::vector<float>{0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(b.substr(b.size() - 3), std::string("\x05\x00\x00", 3));
  // One level 0 to unbounded: the GEOGROUP stands in OBJECT itself and
  // names the default appearance it added.
  EXPECT_EQ(levels(b), (std::vector<std::pair<float, float>>{{0, -1}}));
  std::vector<Block> top = blocks(b, 8, b.size());
  const Block *object = find(top, 0x40);
  ASSERT_NE(object, nullptr);
  std::vector<Block> inObject = children(*object);
  ASSERT_FALSE(inObject.empty());
  std::vector<Block> group = children(inObject[0]);
  ASSERT_GE(group.size(), 3u);
  EXPECT_EQ(group[0].tag, 0x2030);
  EXPECT_EQ(group[0].content,
            std::string("\x01") + file->baseName + ":qxAppearanceDefault" + std::string(1, '\0'));
  EXPECT_NE(find(group, 0x46), nullptr);
  EXPECT_NE(kappFileFindAppearance(file->appearances, "qxAppearanceDefault"), nullptr);
  EXPECT_EQ(readShapeFiles({bgfPath()}), bgfPath() + " triangles=2 area=1\n");
}

// The width of a block's length field follows from the length.
TEST_F(SceneFiles, BlockHeaderWidths) {
  struct Case {
    uint32_t length;
    std::string header;
  } cases[] = {
      {0, std::string("\x42\x00\x00", 3)},
      {255, std::string("\x42\x00\xFF", 3)},
      {256, std::string("\x42\x40\x00\x01", 4)},
      {65535, std::string("\x42\x40\xFF\xFF", 4)},
      {65536, std::string("\x42\x80\x00\x00\x01\x00", 6)},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(ikvfBgfBlockHeader(&out, 0x42, c.length), static_cast<int>(c.header.size()));
    EXPECT_EQ(out, c.header) << c.length;
  }
}

// A mesh of 20000 triangles: its GEOGROUP takes the 6-byte header and reads
// back whole.
TEST_F(SceneFiles, LargeGeogroupReadsBack) {
  open();
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<int, 3>> triangles;
  const int n = 100;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back({i / float(n), j / float(n), 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      int a = j * (n + 1) + i;
      triangles.push_back({a, a + 1, a + n + 2});
      triangles.push_back({a, a + n + 2, a + n + 1});
    }
  meshFace(nullptr, points, triangles);
  std::string b = writeBgf();
  std::vector<Block> top = blocks(b, 8, b.size());
  const Block *object = find(top, 0x40);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->header, 6);
  std::vector<Block> inObject = children(*object);
  ASSERT_FALSE(inObject.empty());
  EXPECT_EQ(inObject[0].header, 6);
  std::string back = readShapeFiles({bgfPath()});
  EXPECT_EQ(back.substr(0, back.find(" area=")), bgfPath() + " triangles=20000") << back;
  EXPECT_NEAR(std::stod(back.substr(back.find("area=") + 5)), 1.0, 1e-5);
}

TEST_F(SceneFiles, LevelsOfDetail) {
  using Ranges = std::vector<std::pair<float, float>>;
  struct Case {
    Ranges lods, levels;
  } cases[] = {
      {{{0, 10}, {10, -1}}, {{0, 10}, {10, -1}}},
      {{{0, 10}, {20, -1}}, {{0, 10}}}, // a gap: the far LOD is never met
      {{{0, -1}, {0, 10}}, {{0, 10}}},  // far -1 first, then 10
      {{{0, 10}, {0, -1}}, {{0, -1}}},
      {{{5, -1}}, {}}, // nothing at 0: an empty OBJECT
  };
  for (const Case &c : cases) {
    open();
    lods(c.lods);
    std::string b = writeBgf();
    EXPECT_EQ(levels(b), c.levels) << c.lods.size() << " " << c.lods[0].second;
    if (c.levels.empty()) {
      EXPECT_NE(b.find(std::string("\x40\x00\x00", 3)), std::string::npos);
    }
  }
}

TEST_F(SceneFiles, MoreThanTwentyLevelsAreCut) {
  open();
  std::vector<std::pair<float, float>> chain;
  for (int i = 0; i < 25; ++i) chain.push_back({float(i), i == 24 ? -1.0f : float(i + 1)});
  lods(chain);
  std::vector<std::pair<float, float>> got = levels(writeBgf());
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got.back(), std::make_pair(19.0f, 20.0f));
}

// The text form: the same blocks as keywords and braces, two spaces a level.
TEST_F(SceneFiles, TextFormLayout) {
  open({"outputAsciiOL=1"});
  colour(1, 0, 0);
  meshFace(nullptr, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  optimise();
  ASSERT_EQ(kvfBgfShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  std::string p = path("out/part.vgf"), text = read(p);
  std::string start =
      "KSN-VIZ2\nHEADER\n(\n  VERSION=2:08;\n  UNIT=m;\n)\n{\n}\n\n"
      "BOUNDARY\n{\n  BBOX {0,0,0,1,1,0,0,0,0}\n  SPHERE {0.5,0.5,0,0.707107}\n}\n"
      "OBJECT\n(\n)\n{\n  GEOGROUP \n  (\n    F_MATERIAL=\"";
  EXPECT_EQ(text.substr(0, start.size()), start) << text;
  EXPECT_NE(text.find(":Cff0000\";\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  )\n  {\n    PMESH {\n      VERTEX_POOL {\n        {0, 0, 0}\n"
                      "        {1, 0, 0}\n        {0, 1, 0}\n      }\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(readShapeFiles({p}), p + " triangles=1 area=0.5\n");
}

TEST_F(SceneFiles, AppearanceFileWritesOnlyWhatDiffersFromTheDefaults) {
  open();
  kappFile *apps = file->appearances;
  kappAppearance *plain = kappAppearanceCreate();
  kappAppearanceSetName(plain, "plain");
  kappMaterial *m = kappMaterialCreate();
  float white[3] = {1, 1, 1}, black[3] = {0, 0, 0};
  std::memcpy(m->ambient, white, 12), std::memcpy(m->diffuse, white, 12);
  std::memcpy(m->specular, black, 12), std::memcpy(m->emissive, black, 12);
  m->shininess = 32, m->opacity = 1;
  plain->material = kappFileAddMaterial(apps, m);
  kappFileAddAppearance(apps, plain);
  kappTexture *t = kappTextureCreate();
  kappTextureSetName(t, "wood.png");
  t->minify = 9; // unknown: reported, the texture still written
  t->magnify = 2;
  kappTexture *kept = kappFileAddTexture(apps, t);
  kappAppearance *textured = kappAppearanceCreate();
  kappAppearanceSetName(textured, "wood");
  textured->diffuseTexture = kept;
  kappFileAddAppearance(apps, textured);
  testing::internal::CaptureStderr();
  ASSERT_EQ(kvfBmfAppearanceWrite(file, apps), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Unknown minify type (9)"), std::string::npos) << messages;
  std::string b = read(path(std::string("out/") + file->baseName + ".bmf"));
  EXPECT_EQ(b.substr(8, 12), std::string("\x03\x00\x09\x02\x20\x02\x02\x08\x07\x20\x01\x01", 12));
  std::vector<Block> top = blocks(b, 8, b.size());
  std::string name = std::string(file->baseName) + "_texture_1";
  ASSERT_EQ(top[1].tag, 0x10);
  std::vector<Block> texture = children(top[1]);
  ASSERT_EQ(texture.size(), 3u); // NAME, MAP, MAGNIFY
  EXPECT_EQ(texture[0].content, name + std::string(1, '\0'));
  EXPECT_EQ(texture[2].tag, 0x13);
  // The plain appearance: NAME only; the textured one names the texture.
  int named = 0;
  for (const Block &blk : top) {
    if (blk.tag != 0x20) continue;
    std::vector<Block> items = children(blk);
    if (items[0].content == std::string("plain") + '\0') {
      EXPECT_EQ(items.size(), 1u);
      ++named;
    } else if (items[0].content == std::string("wood") + '\0') {
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[1].content, "\x02" + name + std::string(1, '\0'));
      ++named;
    }
  }
  EXPECT_EQ(named, 2);
  EXPECT_EQ(b.substr(b.size() - 3), std::string("\x05\x00\x00", 3));
}

TEST_F(SceneFiles, TextAppearanceFile) {
  open({"outputAsciiOL=1"});
  colour(0.5f, 0.25f, 1);
  ASSERT_EQ(kvfBmfAppearanceWrite(file, file->appearances), 0);
  std::string text = read(path(std::string("out/") + file->baseName + ".vmf"));
  EXPECT_EQ(
      text.rfind("KSN-VIZ2\nHEADER\n(\n  VERSION=2:08;\n  UNIT=m;\n  FILETYPE=MATERIAL;\n)\n", 0),
      0u)
      << text;
  EXPECT_NE(text.find("MATERIAL(NAME=\"C"), std::string::npos) << text;
  EXPECT_NE(text.find(")\n{\n\n  AMBIENT {0.5, 0.25, 1}\n"), std::string::npos) << text;
  EXPECT_EQ(kvfBmfAppearanceWrite(file, nullptr), -1);
}

// ---- the triangle file -------------------------------------------------------------------

uint32_t be32(const std::string &b, size_t at) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(b.data()) + at;
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

float beFloat(const std::string &b, size_t at) {
  uint32_t u = be32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

TEST_F(SceneFiles, TriangleFileOfOneTriangle) {
  open();
  kappAppearance *a = colour(0.85f, 0.85f, 0.85f);
  a->material->diffuse[0] = a->material->diffuse[1] = a->material->diffuse[2] = 0.85f;
  meshFace(nullptr, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(kvfGbfShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  std::string p = path("out/part.gbf"), b = read(p);
  EXPECT_EQ(b.substr(0, 11), std::string("\xFE\x00\x03\x00\x00\x00\x01\x00\x06\x00\x09", 11));
  EXPECT_EQ(b.substr(11, 10), std::string("\x00\x02\x00\x02\x00\x00\x00\x02G1", 10));
  EXPECT_EQ(beFloat(b, 25), 0.85f);
  // Record 5, then the vertex count 3 with the corners 2, 1, 0.
  EXPECT_EQ(be32(b, 39), 1u);
  EXPECT_EQ(be32(b, 45), 3u);
  EXPECT_EQ(beFloat(b, 49), 0.0f);
  EXPECT_EQ(beFloat(b, 53), 1.0f); // vertex 2 = (0, 1, 0)
  EXPECT_EQ(beFloat(b, 61), 1.0f); // vertex 1 = (1, 0, 0)
  EXPECT_EQ(be32(b, 85), 4u);
  EXPECT_EQ(be32(b, 89), 3u);
  EXPECT_EQ(be32(b, 93), 2u); // triangle vertex 0 is the third written
  EXPECT_EQ(be32(b, 97), 1u);
  EXPECT_EQ(be32(b, 101), 0u);
  EXPECT_EQ(b.size(), 105u);
  EXPECT_EQ(readShapeFiles({p}), p + " triangles=1 area=0.5\n");
}

TEST_F(SceneFiles, TriangleFileGroupsAndSharedCoordinates) {
  open();
  // Two triangles over one edge, made of separate vertex records at the same
  // positions (different vertex formats keep them apart).
  kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
  kotObject *o = kvfAssemblyGetFaceMesh(file, node, face);
  float n[3] = {0, 0, 1};
  kotVertex *a = vertex(0, 0, 0), *b = vertex(1, 0, 0), *c = vertex(0, 1, 0);
  kotVertex *b2 = vertex(1, 0, 0, KOT_FORMAT_NORMAL, n),
            *c2 = vertex(0, 1, 0, KOT_FORMAT_NORMAL, n), *d = vertex(1, 1, 0);
  kotGroup *g = node->shape->meshGroup;
  ASSERT_NE(kotObjectAddTriangle(g, o, a, b, c), nullptr);
  ASSERT_NE(kotObjectAddTriangle(g, o, b2, d, c2), nullptr);
  // A second LOD from 0 of the same face: a group of its own.
  fill(kvfAssemblyAddFaceMeshObject(file, node, face, 0, 10), {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
       {{0, 1, 2}});
  ASSERT_EQ(kvfGbfShapeWrite(file, node), 0);
  std::string p = path("out/part.gbf"), bytes = read(p);
  EXPECT_EQ(be32(bytes, 45), 4u); // four distinct positions
  EXPECT_NE(bytes.find("G2"), std::string::npos);
  EXPECT_EQ(readShapeFiles({p}), p + " triangles=3 area=1.5\n");
}

TEST_F(SceneFiles, EdgeOnlyShapeWritesNoTriangleFile) {
  open();
  kglEdgeListAddEdge(kvfAssemblyGetEdgeList(file, node), lineEdge(0, 1));
  EXPECT_EQ(kvfGbfShapeWrite(file, node), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out/part.gbf")));
  kvfAssembly *empty = kvfAssemblyCreate();
  EXPECT_EQ(kvfGbfShapeWrite(file, empty), -1); // no shape
  EXPECT_EQ(kvfBgfShapeWrite(file, empty), -1);
  kvfAssemblyFree(empty);
}

} // namespace

// The scene geometry and appearance file reader: the block frame (length
// codes, nesting, unknown tags by version, the end block), the appearance
// blocks and the material library, the geometry blocks (levels of detail,
// geogroups, vertex lists, polygons and pmeshes), and shapes written by the
// scene and appearance file writers read back as they were.
#include <filesystem>

#include "kvf_bgf.h"
#include "kvf_bgfread.h"
#include "shape_files_fixture.h"
#include "shape_read_fixture.h"

namespace {

std::string byte(int value) { return std::string(1, static_cast<char>(value)); }

// A block with the narrowest length field that holds its content.
std::string blk(int tag, const std::string &content) {
  size_t n = content.size();
  if (n < 256) return le(uint32_t(tag), 2) + le(uint32_t(n), 1) + content;
  if (n < 65536) return le(uint32_t(tag | 0x4000), 2) + le(uint32_t(n), 2) + content;
  return le(uint32_t(tag | 0x8000), 2) + le(uint32_t(n), 4) + content;
}

std::string header(int major, int minor, int type, const std::string &more = "") {
  return blk(0x03, blk(0x2002, byte(major) + byte(minor)) + blk(0x2007, byte(type)) + more);
}

// A file of the blocks, with the end block.
std::string bgf(const std::string &blocks) { return "KSN-BIZ2" + blocks + blk(0x05, ""); }
std::string geometry(const std::string &blocks) { return bgf(header(2, 8, 0) + blocks); }

// A vertex list of positions only.
std::string positions(std::initializer_list<Point3> points) {
  std::string c;
  for (const Point3 &p : points) c += f32({p[0], p[1], p[2]});
  return blk(0x80, c);
}

std::string material(const std::string &name, const std::string &more = "") {
  return blk(0x20, blk(0x2008, name + '\0') + more);
}

std::string named(const std::string &appearance) {
  return blk(0x2030, byte(1) + appearance + '\0');
}

const Point3 A = {0, 0, 0}, B = {1, 0, 0}, C = {1, 1, 0}, D = {0, 1, 0}, E = {-1, 1, 0};

} // namespace

class BgfRead : public ShapeFilesTest {
 protected:
  std::vector<kvfAssembly *> loaded;

  kotGroup *group() { return node->shape->meshGroup; }

  // The codes of the errors reported since the last load.
  static std::vector<int> &codes() {
    static std::vector<int> reported;
    return reported;
  }
  void SetUp() override {
    ShapeFilesTest::SetUp();
    kpgMessageSetCopy([](int code, const char *) {
      if (code > 0) codes().push_back(code);
    });
  }
  bool reported(int code) { return std::count(codes().begin(), codes().end(), code) > 0; }

  void TearDown() override {
    for (kvfAssembly *a : loaded) kvfAssemblyFree(a);
    kpgMessageSetCopy(nullptr);
    ShapeFilesTest::TearDown();
  }

  // Reads the bytes as a file into a new assembly: the reader's result.
  int load(const std::string &bytes, kvfAssembly **out = nullptr, const char *name = "in.bgf") {
    write(name, bytes);
    kvfAssembly *a = kvfAssemblyCreate();
    loaded.push_back(a);
    if (out) *out = a;
    kpgErrorClearLast();
    codes().clear();
    return kbgfShapeRead(file, a, path(name).c_str());
  }

  SeenMesh mesh(const std::string &bytes) {
    kvfAssembly *a;
    EXPECT_EQ(load(bytes, &a), 0) << kpgErrorGetLastMessage();
    return seen(a->shape ? a->shape->meshGroup : nullptr);
  }
};

// The frame, case by case: what reads, and the error of what does not.
TEST_F(BgfRead, Frame) {
  open();
  struct Case {
    const char *what;
    std::string bytes;
    int result;
    int code; // last error, 0 for none
  } cases[] = {
      {"appearance file", bgf(header(2, 8, 1) + material("frameA")), 0, 0},
      {"double precision", bgf(header(2, 8, 0, blk(0x2006, byte(1)))), -1, 11051},
      {"single precision byte", bgf(header(2, 8, 0, blk(0x2006, byte(0)))), 0, 0},
      {"length code 3", bgf(header(2, 8, 0) + le(0xC040, 2) + "\0\0\0\0"), -1, 11004},
      {"child past its container",
       bgf(header(2, 8, 0) + le(0x40, 2) + byte(4) + le(0x42, 2) + byte(9) + "x"), -1, 11005},
      {"data after the end block", geometry("") + "tail", 0, 11055},
      {"no end block", "KSN-BIZ2" + header(2, 8, 0), -1, 11059},
      {"material in a 2.4 geometry file", bgf(header(2, 4, 0) + material("frameB")), 0, 0},
      {"material in a 2.5 geometry file", bgf(header(2, 5, 0) + material("frameC")), -1, 11056},
      {"unknown plain tag in 2.8", geometry(blk(0x60, "abc")), -1, 11060},
      {"unknown plain tag in 2.9", bgf(header(2, 9, 0) + blk(0x60, "abc")), 0, 0},
      {"unknown attribute tag", geometry(blk(0x2060, "abc")), 0, 0},
      {"tag with a bit of 0x0F00", geometry(blk(0x0140, "abc")), 0, 0},
      {"other file type", bgf(header(2, 8, 3) + material("frameD")), -1, 11058},
      {"unexpected tag in the header", bgf(blk(0x03, blk(0x2030, byte(0)))), -1, 11052},
      {"root boundary", geometry(blk(0x70, blk(0x72, f32({0, 0, 0, 1})))), 0, 0},
      {"empty object", geometry(blk(0x40, "")), 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(c.bytes), c.result) << kpgErrorGetLastMessage();
    EXPECT_TRUE(c.code ? reported(c.code) : codes().empty()) << kpgErrorGetLastMessage();
  }
  kvfAssembly *a;
  EXPECT_EQ(load(bgf(header(2, 8, 1) + material("frameE")), &a), 0);
  ASSERT_NE(a->shape, nullptr);
  EXPECT_EQ(a->shape->bodies, nullptr); // an appearance file leaves an empty shape
  EXPECT_NE(kappFileFindAppearance(kbgfMaterialLibrary(), "frameE"), nullptr);
  EXPECT_NE(kappFileFindAppearance(kbgfMaterialLibrary(), "frameB"), nullptr);
}

// Refusals at the start.
TEST_F(BgfRead, Opening) {
  open();
  EXPECT_EQ(load("KSN-BIZ3" + header(2, 8, 0)), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11064);
  EXPECT_EQ(load("KSN"), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 11064);
  EXPECT_EQ(kbgfShapeRead(file, node, path("in.bgf").c_str()), -1); // node has a shape
  EXPECT_EQ(kpgErrorGetLastCode(), 11062);
}

// Materials and textures fill the library; later names win; texture
// references are to blocks read before, by name.
TEST_F(BgfRead, MaterialsAndTextures) {
  open();
  std::string texture =
      blk(0x10, blk(0x2008, std::string("tex1\0", 5)) + blk(0x11, std::string("wood.png\0", 9)) +
                    blk(0x12, byte(3)) + blk(0x15, byte(1)) +
                    blk(0x17, byte(2) + std::string("fine.png\0", 9)));
  std::string dropped = blk(0x10, blk(0x11, std::string("nameless.png\0", 13)));
  std::string file_ = bgf(
      header(2, 8, 1) + dropped + texture +
      material("libA", blk(0x23, f32({0.5f, 0.5f, 0.5f})) + blk(0x21, byte(2) + "tex1" + '\0')) +
      material("libA", blk(0x24, f32({0.1f, 0.2f, 0.3f})) + blk(0x27, f32({0.2f, 0.4f, 0.6f}))) +
      material("libB", blk(0x21, byte(2) + "later" + '\0') + blk(0x22, byte(1) + "tex1" + '\0')) +
      blk(0x10, blk(0x2008, std::string("later\0", 6))));
  ASSERT_EQ(load(file_), 0) << kpgErrorGetLastMessage();
  kappFile *lib = kbgfMaterialLibrary();
  kappAppearance *a = kappFileFindAppearance(lib, "libA");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->material, nullptr);
  // The second block's content: its own colours, defaults for the rest.
  EXPECT_EQ(a->material->ambient[0], 1.0f);
  EXPECT_EQ(a->material->diffuse[2], 0.3f);
  EXPECT_FLOAT_EQ(a->material->opacity, 0.4f);
  EXPECT_EQ(a->diffuseTexture, nullptr);
  int named = 0;
  for (kappAppearance *x = lib->appearanceFirst; x; x = x->next)
    named += x->name && !std::strcmp(x->name, "libA");
  EXPECT_EQ(named, 1);
  kappAppearance *b = kappFileFindAppearance(lib, "libB");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->diffuseTexture, nullptr); // "later" is read after the material
  ASSERT_NE(b->environmentTexture, nullptr);
  EXPECT_STREQ(b->environmentTexture->name, "wood.png");
  EXPECT_STREQ(b->environmentTexture->detailMap, "fine.png");
  EXPECT_EQ(b->environmentTexture->minify, 3u);
  EXPECT_EQ(b->environmentTexture->clampU, 1);
  for (kappTexture *t = lib->textureFirst; t; t = t->next)
    EXPECT_FALSE(t->name && !std::strcmp(t->name, "nameless.png"));
}

// Surface variables: a geogroup takes the object's appearance unless it sets
// its own, which the next geogroup does not see; a name is looked up after
// its last colon, in the object's file first, else copied from the library.
TEST_F(BgfRead, AppearancesOfGeogroups) {
  open();
  ASSERT_EQ(load(bgf(header(2, 8, 1) + material("svLib", blk(0x24, f32({0.25f, 0.5f, 0.75f}))))),
            0);
  kappAppearance *own = colour(0, 1, 0);
  std::string triangle = blk(0x43, positions({A, B, C}));
  std::string other = blk(0x43, positions({A, C, D}));
  std::string third = blk(0x43, positions({A, D, E}));
  SeenMesh m =
      mesh(geometry(blk(0x40, named(std::string("lib:part:") + own->name) + blk(0x42, triangle) +
                                  blk(0x42, named("x:svLib") + other) + blk(0x42, third))));
  ASSERT_EQ(m.triangles.size(), 3u);
  // The triangle with a corner at p, or without corners at B and E.
  auto appearanceAt = [&](const Point3 *p) {
    for (const SeenTriangle &t : m.triangles) {
      auto has = [&](const Point3 &q) {
        return std::count(t.corners.begin(), t.corners.end(), q) > 0;
      };
      if (p ? has(*p) : !has(B) && !has(E)) return t.appearance;
    }
    return static_cast<const kappAppearance *>(nullptr);
  };
  EXPECT_EQ(appearanceAt(&B), own); // (A, B, C)
  EXPECT_EQ(appearanceAt(&E), own); // (A, D, E) after the geogroup of its own
  const kappAppearance *copied = appearanceAt(nullptr);
  ASSERT_NE(copied, nullptr);
  EXPECT_STREQ(copied->name, "svLib");
  EXPECT_EQ(copied->owner, file->appearances);
  ASSERT_NE(copied->material, nullptr);
  EXPECT_EQ(copied->material->diffuse[1], 0.5f);
  EXPECT_EQ(kappFileFindAppearance(file->appearances, "svLib"), copied);
  // A name neither file knows: a new appearance of only that name.
  SeenMesh n = mesh(geometry(blk(0x40, named("none:svNew") + blk(0x42, triangle))));
  ASSERT_EQ(n.triangles.size(), 1u);
  EXPECT_STREQ(n.triangles[0].appearance->name, "svNew");
}

// Geometry blocks as a table of what each reads to, or the error it gives.
TEST_F(BgfRead, GeometryBlocks) {
  open();
  std::string lod =
      blk(0x41, blk(0x2046, f32({0, -1})) + blk(0x42, blk(0x43, positions({A, B, C}))));
  std::string group = blk(0x42, blk(0x43, positions({A, B, C})));
  struct Case {
    const char *what;
    std::string object;
    int code;
  } cases[] = {
      {"LOD after geogroup", group + lod, 11043},
      {"geogroup after LOD", lod + group, 11044},
      {"vertex list tag 0x84", blk(0x42, blk(0x43, blk(0x84, f32({0, 0, 0, 0, 0, 0, 0, 0})))),
       11006},
      {"vertex list 0x80 of 100 bytes", blk(0x42, blk(0x43, blk(0x80, std::string(100, '\0')))),
       11008},
      {"polygon with a further block",
       blk(0x42, blk(0x43, positions({A, B, C}) + positions({A, B, C}))), 11034},
      {"polygon without vertex list", blk(0x42, blk(0x43, blk(0x2060, byte(0)))), 11007},
      {"unexpected tag in geogroup", blk(0x42, blk(0x41, "")), 11037},
      {"pmesh index past the vertices",
       blk(0x42, blk(0x46, positions({A, B, C}) + blk(0x47, le(0, 4) + le(1, 4) + le(3, 4)))),
       11013},
      {"pmesh negative index",
       blk(0x42,
           blk(0x46, positions({A, B, C}) + blk(0x47, le(0, 4) + le(1, 4) + le(0xFFFFFFFF, 4)))),
       11013},
      {"pmesh list of 13 bytes",
       blk(0x42, blk(0x46, positions({A, B, C}) + blk(0x47, le(0, 4) + le(1, 4) + le(2, 4) + "x"))),
       11009},
      {"pmesh group size 0",
       blk(0x42, blk(0x46, positions({A, B, C}) + blk(0x4D, byte(0) + le(0, 4)))), 11013},
      {"pmesh unknown block", blk(0x42, blk(0x46, positions({A, B, C}) + blk(0x2060, ""))), 11012},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(load(geometry(blk(0x40, c.object))), -1);
    EXPECT_TRUE(reported(c.code)) << kpgErrorGetLastMessage();
  }
}

// What the primitives become: a polygon fans from its first vertex, a
// tristrip alternates, a 0x4D list of group size 4 chains, a 0x4E list is a
// strip; lines and points; spheres and text passed over.
TEST_F(BgfRead, Primitives) {
  open();
  auto ints = [](std::initializer_list<uint32_t> v) {
    std::string out;
    for (uint32_t i : v) out += le(i, 4);
    return out;
  };
  struct Case {
    const char *what;
    std::string geogroup;
    std::vector<std::array<Point3, 3>> triangles; // canonical, sorted
  } cases[] = {
      {"polygon of five", blk(0x43, positions({A, B, C, D, E})), {{A, B, C}, {A, C, D}, {A, D, E}}},
      {"tristrip of four", blk(0x44, positions({A, B, D, C})), {{A, B, D}, {B, C, D}}},
      {"pmesh group of four",
       blk(0x46, positions({A, B, C, D}) + blk(0x4D, byte(4) + ints({0, 1, 2, 3}))),
       {{A, B, C}, {B, C, D}}},
      {"pmesh triangles and strip",
       blk(0x46, positions({A, B, C, D}) + blk(0x47, ints({0, 1, 2})) +
                     blk(0x4E, byte(3) + ints({0, 2, 3}))),
       {{A, B, C}, {A, C, D}}},
      {"sphere and text passed over",
       blk(0x48, "xyz") + blk(0x4B, "") + blk(0x43, positions({A, B, C})),
       {{A, B, C}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SeenMesh m = mesh(geometry(blk(0x40, blk(0x42, c.geogroup))));
    std::vector<std::array<Point3, 3>> got, want;
    for (const SeenTriangle &t : m.triangles) got.push_back(t.corners);
    for (const auto &t : c.triangles) want.push_back(canonical({t, {}, nullptr, 0, 0}).corners);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
  SeenMesh m = mesh(
      geometry(blk(0x40, blk(0x42, blk(0x4A, blk(0x2042, byte(1)) + positions({A, B, C})) +
                                       blk(0x50, blk(0x2049, f32({2})) + positions({D, E}))))));
  EXPECT_EQ(m.lines, (std::vector<std::vector<Point3>>{{A, B}, {B, C}}));
  EXPECT_EQ(m.points, (std::vector<Point3>{E, D}));
}

// Vertex formats by tag: 0x89 has normals and texture coordinates, 8 floats
// a vertex, and makes vertices of format 4; colours make format 2.
TEST_F(BgfRead, VertexFormats) {
  open();
  std::string list89 = blk(0x89, f32({0, 0, 0,     0,    0, 1, 0.25f, 0.5f, 1, 0, 0, 0,
                                      0, 1, 0.75f, 0.5f, 0, 1, 0,     0,    0, 1, 1, 1}));
  kvfAssembly *a;
  ASSERT_EQ(load(geometry(blk(0x40, blk(0x42, blk(0x43, list89)))), &a), 0)
      << kpgErrorGetLastMessage();
  kotObject *o = a->shape->bodies->lodGroup->lods->objects;
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->key, KOT_FORMAT_TEXTURE);
  ASSERT_NE(o->triangles, nullptr);
  const kotVertex *v = o->triangles->vertices[0];
  EXPECT_EQ(v->format, KOT_FORMAT_TEXTURE);
  SeenMesh m = seen(a->shape->meshGroup);
  ASSERT_EQ(m.triangles.size(), 1u);
  EXPECT_EQ(m.triangles[0].corners, (std::array<Point3, 3>{A, B, D}));
  std::string list82 =
      blk(0x82, f32({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 1}));
  ASSERT_EQ(load(geometry(blk(0x40, blk(0x42, blk(0x43, list82)))), &a), 0)
      << kpgErrorGetLastMessage();
  const kotVertex *c = a->shape->bodies->lodGroup->lods->objects->triangles->vertices[0];
  EXPECT_EQ(c->format, KOT_FORMAT_COLOUR);
  EXPECT_EQ(file->vertexFormatKey, 0); // the object's format as it was
}

// A LOD block's range and centre go to its geogroups; a geogroup directly in
// an object is the full-detail level.
TEST_F(BgfRead, LevelsOfDetail) {
  open();
  std::string lod = blk(0x41, blk(0x2046, f32({1, 10})) + blk(0x2047, f32({5, 6, 7})) +
                                  blk(0x42, blk(0x43, positions({A, B, C}))));
  kvfAssembly *a;
  ASSERT_EQ(load(geometry(blk(0x40, lod)), &a), 0) << kpgErrorGetLastMessage();
  kotLod *l = a->shape->bodies->lodGroup->lods;
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->nearValue, 1);
  EXPECT_EQ(l->farValue, 10);
  EXPECT_EQ(l->hasCentre, 1);
  EXPECT_EQ(l->centre[2], 7);
  ASSERT_EQ(load(geometry(blk(0x40, blk(0x42, blk(0x43, positions({A, B, C}))))), &a), 0);
  l = a->shape->bodies->lodGroup->lods;
  EXPECT_EQ(l->nearValue, 0);
  EXPECT_EQ(l->farValue, -1);
  EXPECT_EQ(l->hasCentre, 0);
}

// Shapes written by the scene geometry and appearance file writers read back
// into a new output-file object: the same triangles with their normals, the
// same lines and points, and appearances copied from
// the library with their materials.
TEST_F(BgfRead, WrittenShapesReadBack) {
  open();
  kappAppearance *red = colour(1, 0, 0);
  square(plane());
  colour(0, 0, 1);
  file->vertexFormatKey = KOT_FORMAT_NORMAL;
  float up[3] = {0, 0, 1}, slanted[3] = {0.6f, 0, 0.8f};
  kglFace *face = kvfAssemblyCreateFace(file, node, plane(2), nullptr);
  kotObject *o = kvfAssemblyGetFaceMesh(file, node, face);
  kotVertex *p[4] = {vertex(0, 0, 2, 1, up), vertex(3, 0, 2, 1, up), vertex(3, 3, 2, 1, slanted),
                     vertex(0, 3, 2, 1, up)};
  kotObjectAddTriangle(group(), o, p[0], p[1], p[2]);
  kotObjectAddTriangle(group(), o, p[0], p[2], p[3]);
  file->vertexFormatKey = 0;
  // Loose lines and points.
  kotObject *loose = kvfAssemblyGetMeshObject(file, node);
  kotVertex *chain[3] = {vertex(0, 0, 5), vertex(1, 0, 5), vertex(1, 1, 5)};
  kotObjectAddPolyline(group(), loose, 3, chain);
  kotObjectAddPoint(group(), loose, vertex(7, 7, 7));
  kotGroupOptimise(group(), KOT_RANGE_ALL);
  SeenMesh before = seen(group());
  ASSERT_EQ(kvfBgfShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  ASSERT_EQ(kvfBmfAppearanceWrite(file, file->appearances), 0) << kpgErrorGetLastMessage();
  std::string bmf;
  for (const auto &e : std::filesystem::recursive_directory_iterator(path("out")))
    if (e.path().extension() == ".bmf") bmf = e.path().string();
  ASSERT_FALSE(bmf.empty());

  kvfFile *again = make();
  kvfAssembly *library = kvfAssemblyCreate(), *back = kvfAssemblyCreate();
  loaded.push_back(library);
  loaded.push_back(back);
  ASSERT_EQ(kvfShapeFileLoad(again, library, bmf.c_str()), 1) << kpgErrorGetLastMessage();
  ASSERT_EQ(kvfShapeFileLoad(again, back, path("out/part.bgf").c_str()), 1)
      << kpgErrorGetLastMessage();
  SeenMesh after = seen(back->shape->meshGroup);
  ASSERT_EQ(after.triangles.size(), before.triangles.size());
  for (size_t i = 0; i < before.triangles.size(); ++i) {
    const SeenTriangle &w = before.triangles[i], &r = after.triangles[i];
    EXPECT_EQ(r.corners, w.corners);
    EXPECT_EQ(r.normals, w.normals);
    EXPECT_EQ(r.nearValue, w.nearValue);
    EXPECT_EQ(r.farValue, w.farValue);
    ASSERT_NE(r.appearance, nullptr);
    EXPECT_EQ(r.appearance->owner, again->appearances);
    const char *name = w.appearance ? w.appearance->name : "qxAppearanceDefault";
    EXPECT_STREQ(r.appearance->name, name);
    if (w.appearance && w.appearance->material) {
      ASSERT_NE(r.appearance->material, nullptr);
      EXPECT_EQ(kappColourCompare(r.appearance->material->diffuse, w.appearance->material->diffuse),
                0);
      EXPECT_EQ(kappColourCompare(r.appearance->material->ambient, w.appearance->material->ambient),
                0);
    }
  }
  EXPECT_EQ(after.lines, before.lines);
  EXPECT_EQ(after.points, before.points);
  EXPECT_NE(kappFileFindAppearance(again->appearances, red->name), nullptr);
}

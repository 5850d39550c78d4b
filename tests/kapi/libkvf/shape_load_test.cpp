// Shape files told apart by their first bytes, the loader's dispatch and its
// errors, and the post-processing of a loaded shape: insertion order, hidden
// layers and small holes.
#include <cmath>

#include "kgl_fixtures.h"
#include "shape_files_fixture.h"

namespace {

class ShapeLoad : public ShapeFilesTest {
 protected:
  // The kind of a file holding the bytes, with its text-form flag; (-1, -1)
  // when the kit's file handle refuses to open it.
  std::pair<int, int> identify(const std::string &bytes) {
    std::string p = write("probe.bin", bytes);
    kfuFile *f = kfuFileOpenRead(p.c_str(), nullptr, 0);
    if (!f) return {-1, -1};
    int ascii = -1, kind = kvfShapeFileIdentify(f, &ascii);
    kfuFileClose(f);
    return {kind, ascii};
  }
};

TEST_F(ShapeLoad, KindsByFirstBytes) {
  struct Case {
    std::string bytes;
    int kind, ascii;
  } cases[] = {
      {std::string("\xFF\x13\x04\x00\x00\x00", 6), 4, 0},
      {"\xFE"
       "Zrest",
       5, 0},
      {"\xFF", -1, -1}, // shorter than its magic: not even opened, never OL v4
      {std::string("\xFF\x13", 2), 4, 0},
      {"Measure_Unit M\n", 0, 0},
      {"KSN+OL09B", 11, 0},
      {"KSN-OL09A", 11, 1},
      {"KSN+OL09X", 0, 0},
      {"KSN-OL08B", 10, 0},
      {"KSN+OL07A", 7, 1},
      {"KSN-OL06B", 6, 0},
      {"KSN-OL06", 0, 0},
      {"KSN-PL01xx", 3, 0},
      {"KSN-BIZ2\x03\x00", 2, 0},
      {"QX-QXG0100", 12, 0},
      {"QX-QXG0200", 14, 0},
      {"QX-QXG", 0, 0},
      {"<QX_FILE type=\"QXG\" version=\"0100\">\n<rest/>", 12, 1},
      {"<QX_FILE version=\"0300\" type=\"QXG\">", 14, 1},
      {"<QX_FILE type=\"QXG\">\n", 0, 1},
      {"<QX_FILE type=\"QXS\" version=\"0100\">", 0, 0},
      {"", -1, -1},
  };
  open();
  for (const Case &c : cases)
    EXPECT_EQ(identify(c.bytes), std::make_pair(c.kind, c.ascii)) << c.bytes;
}

// An OL v4 file as this kit writes it (binary, inside gzip) is kind 4; its
// text form is not recognised and fails to load with 11157.
TEST_F(ShapeLoad, OlV4FilesWrittenHereAreToldApart) {
  open();
  square(plane());
  ASSERT_EQ(kvfOlV4ShapeWrite(file, node), 0);
  EXPECT_EQ(identify(read(olPath())), std::make_pair(4, 0));
  file->outputFlags |= KVF_OUTPUT_ASCII_OL;
  ASSERT_EQ(kvfOlV4ShapeWrite(file, node), 0);
  kvfAssembly *a = kvfAssemblyCreate();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfShapeFileLoad(file, a, olPath().c_str()), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kpgErrorGetLastCode(), 11157);
  EXPECT_NE(messages.find("Failed to identify type of file for ["), std::string::npos) << messages;
  kvfAssemblyFree(a);
}

TEST_F(ShapeLoad, LaterPolygonVersionAndMissingFile) {
  open();
  std::string p = write("later.qxg", "QX-QXG0200 and more");
  kvfAssembly *a = kvfAssemblyCreate();
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfShapeFileLoad(file, a, p.c_str()), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 1);
  EXPECT_EQ(kvfShapeFileLoad(file, a, path("none.ol").c_str()), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 11155);
  testing::internal::GetCapturedStderr();
  kvfAssemblyFree(a);
}

std::vector<kglFace *> faces(kvfAssembly *a) {
  std::vector<kglFace *> out;
  for (kglFace *f = a->shape->bodies->regions->shells->faces; f; f = f->next) out.push_back(f);
  return out;
}

TEST_F(ShapeLoad, RestoringTheOrderTwiceLeavesInsertionOrder) {
  open();
  kglFace *first = square(plane()), *second = square(plane(1), 1), *third = square(plane(2), 2);
  EXPECT_EQ(faces(node), (std::vector<kglFace *>{third, second, first}));
  kvfAssemblyShapeRestoreOrder(node);
  kvfAssemblyShapeRestoreOrder(node);
  EXPECT_EQ(faces(node), (std::vector<kglFace *>{first, second, third}));
}

TEST_F(ShapeLoad, HiddenLayers) {
  open();
  kpgAttributeName *layer = kpgAttributeNameGetLayer();
  const char *a = kpgStringIntern("A", 1), *b = kpgStringIntern("B", 1);
  kglFace *onA = square(plane()), *onAB = square(plane(1), 1), *none = square(plane(2), 2);
  kpgAttributeListAddValue(&onA->attributes, layer, a);
  kpgAttributeListAddValue(&onAB->attributes, layer, a);
  kpgAttributeListAddValue(&onAB->attributes, layer, b);
  kvfFileHideLayer(file, "A", 0);
  // Mode 1: every layer of the face hidden; mode 2: any.
  EXPECT_TRUE(kvfFileIsHiddenByLayer(file, &onA->attributes, 1));
  EXPECT_FALSE(kvfFileIsHiddenByLayer(file, &onAB->attributes, 1));
  EXPECT_TRUE(kvfFileIsHiddenByLayer(file, &onAB->attributes, 2));
  EXPECT_FALSE(kvfFileIsHiddenByLayer(file, &none->attributes, 2));
  EXPECT_EQ(kvfAssemblyRemoveHiddenLayers(file, node, 1), 1);
  EXPECT_EQ(faces(node).size(), 2u);
  EXPECT_EQ(kvfAssemblyRemoveHiddenLayers(file, node, 2), 1);
  EXPECT_EQ(faces(node), std::vector<kglFace *>{none});
}

// ---- small holes ---------------------------------------------------------------------------

// A square plate of side 10 and thickness 1 with one round through hole of
// radius r at its centre: the top and bottom faces with an outer loop of four
// lines and the hole's circle as inner loop, and the hole's wall between the
// two circles. The sides are left out; their edges have one coedge.
struct Plate {
  kglFace *top, *bottom, *wall;
};

kglLoop *squareLoop(double z) {
  double c[4][3] = {{0, 0, z}, {10, 0, z}, {10, 10, z}, {0, 10, z}};
  kglLoop *loop = kglLoopAlloc();
  loop->type = KGL_LOOP_OUTER;
  for (int i = 0; i < 4; ++i) {
    double d[3] = {c[(i + 1) % 4][0] - c[i][0], c[(i + 1) % 4][1] - c[i][1], 0};
    kglLoopAddCoedge(loop, kglCoedgeCreate(kglEdgeCreate(kglCurveCreateLine(c[i], d)), 1, nullptr));
  }
  return loop;
}

kglLoop *circleLoop(kglEdge *circle, int type) {
  kglLoop *loop = kglLoopAlloc();
  loop->type = static_cast<uint8_t>(type);
  kglLoopAddCoedge(loop, kglCoedgeCreate(circle, 1, nullptr));
  return loop;
}

class SmallHoles : public ShapeLoad {
 protected:
  Plate plate(double r) {
    double centre[2][3] = {{5, 5, 1}, {5, 5, 0}}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0},
           z[3] = {0, 0, 1};
    kglEdge *top = kglEdgeCreate(kglCurveCreateCircle(centre[0], x, y, z, r));
    kglEdge *bottom = kglEdgeCreate(kglCurveCreateCircle(centre[1], x, y, z, r));
    Plate p{};
    kglLoop *topLoops = squareLoop(1);
    topLoops->next = circleLoop(top, KGL_LOOP_INNER);
    p.top = kvfAssemblyCreateFace(file, node, plane(1), topLoops);
    kglLoop *bottomLoops = squareLoop(0);
    bottomLoops->next = circleLoop(bottom, KGL_LOOP_INNER);
    p.bottom = kvfAssemblyCreateFace(file, node, plane(0), bottomLoops);
    kglLoop *wallLoops = circleLoop(top, KGL_LOOP_OUTER);
    wallLoops->next = circleLoop(bottom, KGL_LOOP_OUTER);
    p.wall = kvfAssemblyCreateFace(file, node, kglSurfaceCreateCylinder(centre[1], x, y, z, r, 1),
                                   wallLoops);
    return p;
  }

  static int loops(const kglFace *f) {
    int n = 0;
    for (kglLoop *l = f->loops; l; l = l->next) ++n;
    return n;
  }
};

TEST_F(SmallHoles, ThroughHoleLosesItsWallAndBothLoops) {
  open();
  Plate p = plate(0.5);
  int removed = -1;
  // The hole's box diagonal (1.41) is above 5 % of the plate's (14.2).
  EXPECT_EQ(kvfAssemblyRemoveSmallFeatures(node, 0.05, &removed), 1);
  EXPECT_EQ(removed, 0);
  EXPECT_EQ(faces(node).size(), 3u);
  EXPECT_EQ(kvfAssemblyRemoveSmallFeatures(node, 0.2, &removed), 1);
  EXPECT_EQ(removed, 1);
  std::vector<kglFace *> left = faces(node);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::count(left.begin(), left.end(), p.wall), 0);
  EXPECT_EQ(loops(p.top), 1);
  EXPECT_EQ(loops(p.bottom), 1);
  EXPECT_EQ(p.top->loops->type, KGL_LOOP_OUTER);
  kvfAssembly *none = kvfAssemblyCreate();
  EXPECT_EQ(kvfAssemblyRemoveSmallFeatures(none, 0.2, &removed), 0);
  kvfAssemblyFree(none);
}

// ---- re-tessellation -----------------------------------------------------------------------

double meshArea(kotLodGroup *mesh) {
  double area = 0;
  for (kotLod *lod = mesh ? mesh->lods : nullptr; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) {
        const float *a = t->vertices[0]->coord->position, *b = t->vertices[1]->coord->position,
                    *c = t->vertices[2]->coord->position;
        double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
               v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                       u[0] * v[1] - u[1] * v[0]};
        area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
      }
  return area;
}

// Faces with a surface get a new mesh of their own area; a face marked as
// excluded keeps the mesh it has.
TEST_F(ShapeLoad, RetessellationReplacesTheMeshes) {
  open();
  kglFace *face = kglfix::makeFace(plane(), {kglfix::rectLoop(0, 0, 2, 3)});
  kvfAssemblyAddFace(file, node, face);
  fill(kvfAssemblyGetFaceMesh(file, node, face), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  kglFace *kept = square(plane(1), 1);
  kept->flags |= 0x10;
  kotLodGroup *keptMesh = kept->mesh;
  int count = -1;
  EXPECT_EQ(kvfAssemblyRetessellateFaces(file, node, 0, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(meshArea(face->mesh), 6.0, 1e-9);
  EXPECT_EQ(kept->mesh, keptMesh);
}

} // namespace

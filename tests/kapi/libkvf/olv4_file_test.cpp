// The OL v4 keyword geometry file: its text and binary forms, the records of
// surfaces and curves, layers and colours, read back through the independent
// reader (tests/kapi/libkvf/shape_files_reader.py).
#include <cmath>
#include <cstring>
#include <filesystem>

#include "knrb.h"
#include "kvf_olv4.h"
#include "shape_files_fixture.h"

namespace {

// The bytes of a file as the kit reads them (a gzip stream inflated).
std::string inflated(const std::string &path) {
  kfuFile *f = kfuFileOpenRead(path.c_str(), nullptr, 0);
  std::string out;
  if (!f) return out;
  for (int c; (c = kfuFileGetChar(f)) >= 0;) out.push_back(static_cast<char>(c));
  kfuFileClose(f);
  return out;
}

float floatAt(const std::string &b, size_t at) {
  float v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

int32_t intAt(const std::string &b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class OlV4 : public ShapeFilesTest {
 protected:
  // The shape's lists in insertion order, as the output-file object leaves
  // them before it runs its writers.
  std::string writeText() {
    kvfAssemblyShapeRestoreOrder(node);
    EXPECT_EQ(kvfOlV4ShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
    return read(olPath());
  }

  void setLayers(kglFace *face, std::initializer_list<const char *> values) {
    for (const char *v : values)
      kpgAttributeListAddValue(&face->attributes, kpgAttributeNameGetLayer(),
                               kpgStringIntern(v, 1));
  }
};

TEST_F(OlV4, TextFormOfAPlanarFace) {
  open({"outputAsciiOL=1"});
  square(plane());
  std::string text = writeText();
  EXPECT_EQ(text.rfind("Measure_Unit M\n", 0), 0u) << text;
  // The plane: normal, X axis and origin, then its range; the mesh follows
  // with its vertices in order of first use and the winding reversed.
  EXPECT_NE(text.find("Face\nPlane\n 0.000000 0.000000 1.000000\n 1.000000 0.000000 0.000000\n"
                      " 0.000000 0.000000 0.000000\n Direction 1\n UVmin"),
            std::string::npos)
      << text;
  // The mesh has the face's colour: no colour record between them.
  EXPECT_NE(text.find("EndPlane\nFaceSet\nVertex_Array\n Size 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Polygon_Array\n Size 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("EndFaceSet\nEndFace\n"), std::string::npos) << text;
  EXPECT_EQ(readShapeFiles({olPath()}), olPath() + " triangles=2 area=1\n");
}

TEST_F(OlV4, BinaryFormBeginsWithTheUnitInsideGzip) {
  open();
  square(plane());
  ASSERT_EQ(kvfOlV4ShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  std::string raw = read(olPath());
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw.substr(0, 2), "\x1f\x8b");
  std::string b = inflated(olPath());
  EXPECT_EQ(b.substr(0, 6), std::string("\xFF\x13\x04\x00\x00\x00", 6));
  EXPECT_EQ(readShapeFiles({olPath()}), olPath() + " triangles=2 area=1\n");
}

// The binary layouts of a line (54 bytes), an arc (78 bytes) and a FaceSet of
// one triangle (60 bytes), found after the colour record that precedes them.
TEST_F(OlV4, BinaryRecordLayouts) {
  open();
  kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
  kglEdgeListAddEdge(list, lineEdge(0, 2));
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  kglCurve *arc = kglCurveCreateCircle(c, x, y, n, 2);
  double range[2] = {0, M_PI / 2};
  kglCurveSetRange(arc, range);
  kglEdgeListAddEdge(list, kglEdgeCreate(arc));
  meshFace(nullptr, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  ASSERT_EQ(kvfOlV4ShapeWrite(file, node), 0) << kpgErrorGetLastMessage();
  std::string b = inflated(olPath());
  // Header 6; the body start (a solid or quilt mark with its word, or a
  // datum object); the face: colour 13 and its FaceSet.
  ASSERT_GT(b.size(), 7u);
  char start = b[6];
  size_t at = 6 + (start == 62 ? 1 : 5);
  ASSERT_EQ(b[at], 10);
  at += 13;
  ASSERT_EQ(b[at], 20);
  EXPECT_EQ(b[at + 1], 21);
  EXPECT_EQ(intAt(b, at + 2), 3);
  // The writer gave the mesh vertex normals: byte 22, the count and 9 floats.
  size_t normals = b[at + 42] == 22 ? 41 : 0;
  if (normals) {
    EXPECT_EQ(intAt(b, at + 43), 3);
  }
  at += normals;
  EXPECT_EQ(b[at + 42], 23);
  EXPECT_EQ(intAt(b, at + 43), 1);
  EXPECT_EQ(intAt(b, at + 47), 0);
  EXPECT_EQ(intAt(b, at + 51), 2); // corners 0, 2, 1
  EXPECT_EQ(intAt(b, at + 55), 1);
  EXPECT_EQ(b[at + 59], 24);
  at += 60;
  // The edge list's colour is the face's: not written again. The line.
  ASSERT_EQ(b[at], 11) << at;
  EXPECT_EQ(floatAt(b, at + 13), 2.0f); // E.x
  EXPECT_EQ(intAt(b, at + 25), 1);
  EXPECT_EQ(floatAt(b, at + 41), 2.0f);
  EXPECT_EQ(b[at + 53], 45);
  at += 54;
  ASSERT_EQ(b[at], 12);
  EXPECT_EQ(floatAt(b, at + 1), 1.0f);  // unit X axis
  EXPECT_EQ(floatAt(b, at + 37), 0.0f); // t0, t1, radius
  EXPECT_NEAR(floatAt(b, at + 41), M_PI / 2, 1e-6);
  EXPECT_EQ(floatAt(b, at + 45), 2.0f);
  EXPECT_EQ(intAt(b, at + 49), 1);
  EXPECT_NEAR(floatAt(b, at + 65), 0.0f, 1e-6); // End2 x: (0, 2, 0)
  EXPECT_NEAR(floatAt(b, at + 69), 2.0f, 1e-6);
  EXPECT_EQ(b[at + 77], 46);
  at += 78;
  std::string end = start == 1    ? std::string("\x09\x00\x00\x00\x00", 5)
                    : start == 53 ? std::string("\x36\x00\x00\x00\x00", 5)
                                  : std::string("\x44", 1);
  EXPECT_EQ(b.substr(at), end);
}

// A surface the format has no record for leaves only its NURBS form.
TEST_F(OlV4, CylinderWithUnequalAxesGetsOnlyItsNurbsForm) {
  open({"outputAsciiOL=1"});
  double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1.5, 0}, z[3] = {0, 0, 1};
  kglSurface *cylinder = kglSurfaceCreateCylinder(o, x, y, z, 1, 1);
  static_cast<kglFrameData *>(cylinder->data)->axisY[1] = 1.5; // an elliptic section
  kglFace *face = square(cylinder);
  const double knots[] = {0, 0, 1, 1};
  double points[4][4] = {{0, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}};
  kglFaceSetSecondarySurface(
      face, kglSurfaceCreateNurb(knrbSurfaceCreate(2, 4, knots, 2, 4, knots, 2, 2, points, 0, 0)));
  std::string text = writeText();
  EXPECT_EQ(text.find("Cylinder"), std::string::npos) << text;
  EXPECT_NE(text.find("Face\nNurb_Surface\n Degree_U 1\n Degree_V 1\n Non_Rational\n Knots_U\n"
                      " Size 4\n 0.000000 0.000000 1.000000 1.000000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Control_Points 2 2\n"), std::string::npos) << text;
  EXPECT_EQ(readShapeFiles({olPath()}), olPath() + " triangles=2 area=1\n");
}

// The frame test of the analytic records, case by case.
TEST_F(OlV4, AxesCheck) {
  struct Case {
    int flags;
    double X[3], Y[3], Z[3];
    int usable;
  } cases[] = {
      {1, {2, 0, 0}, {0, 2, 0}, {0, 0, 5}, 1},
      {1, {2, 0, 0}, {0, 2.1, 0}, {0, 0, 5}, 0}, // |Y| longer: a cylinder would lie
      {1, {2.1, 0, 0}, {0, 2, 0}, {0, 0, 5}, 0},
      {3, {2, 0, 0}, {0, 2, 0}, {0, 0, 5}, 0},  // a sphere needs |Z| = |X|
      {0, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0}, // left-handed
      {0, {1, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0},  // no Y axis
      {2, {1, 0, 0}, {0, 3, 0}, {0, 0, 1.00001}, 1},
  };
  for (const Case &c : cases) {
    double ux[3], uy[3], uz[3], lengths[3];
    EXPECT_EQ(kvfOlV4AxesCheck(c.flags, c.X, c.Y, c.Z, ux, uy, uz, lengths), c.usable)
        << c.flags << " " << c.X[0] << " " << c.Y[1] << " " << c.Z[2];
  }
}

TEST_F(OlV4, LayersAndColoursAreWrittenOnce) {
  open({"outputAsciiOL=1"});
  colour(1, 0, 0);
  setLayers(square(plane()), {"A"});
  setLayers(square(plane(1), 1), {"B b"});
  std::string text = writeText();
  EXPECT_EQ(text.rfind("Measure_Unit M\nLAYERDEF A\nLAYERDEF B_b\n", 0), 0u) << text;
  size_t first = text.find("Face\nLAYERINDEX 0\n"), second = text.find("Face\nLAYERINDEX 1\n");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  // Both faces and their meshes are red: one colour record for all.
  size_t colours = 0;
  for (size_t at = 0; (at = text.find("color ", at)) != std::string::npos; ++at) ++colours;
  EXPECT_EQ(colours, 1u) << text;
  EXPECT_NE(text.find("color 1.000000 0.000000 0.000000\n"), std::string::npos);
}

TEST_F(OlV4, CopyrightedShapeIsRefusedWithoutAFile) {
  open();
  square(plane());
  kvfCopyright *notice = kvfCopyrightCreate();
  kvfCopyrightSetText(notice, "(c) someone");
  kvfShapeAddCopyright(node->shape, notice);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfOlV4ShapeWrite(file, node), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(kpgErrorGetLastCode(), 11161);
  EXPECT_FALSE(std::filesystem::exists(olPath()));
}

// Curves: an ellipse, a trimmed polyline (tessellated) and a composite of a
// line and an arc, each read back.
TEST_F(OlV4, CurvesOfEveryKindReadBack) {
  open({"outputAsciiOL=1"});
  kglEdgeList *list = kvfAssemblyGetEdgeList(file, node);
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  kglEdgeListAddEdge(list, kglEdgeCreate(kglCurveCreateEllipse(c, x, y, n, 3, 1)));
  double pts[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  kglCurve *poly = kglCurveCreatePolyline(3, pts);
  double part[2] = {0.5, 2};
  kglCurveSetRange(poly, part);
  kglEdgeListAddEdge(list, kglEdgeCreate(poly));
  double p[3] = {1, 0, 0}, d[3] = {0, 1, 0};
  kglCurve *members[2] = {kglCurveCreateLine(p, d), kglCurveCreateCircle(c, x, y, n, 1)};
  kglEdgeListAddEdge(list, kglEdgeCreate(kglCurveCreateComposite(2, members)));
  std::string text = writeText();
  EXPECT_NE(text.find("Ellipse\n 1.000000 0.000000 0.000000\n 0.000000 1.000000 0.000000\n"
                      " 0.000000 0.000000 0.000000\n 0.000000 6.283185 3.000000 1.000000\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Polyline\n Size "), std::string::npos) << text;
  EXPECT_NE(text.find(" 0.500000 0.000000 0.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("EndPolyline\nLine\n"), std::string::npos) << text;
  EXPECT_NE(text.find("EndLine\nArc\n"), std::string::npos) << text;
  EXPECT_EQ(readShapeFiles({olPath()}), olPath() + " triangles=0 area=0\n");
}

TEST_F(OlV4, PlaceholderExtensionBecomesOl) {
  open({"outputAsciiOL=1"});
  kvfAssemblySetShapeFileName(node, "other.name.???");
  square(plane());
  ASSERT_EQ(kvfOlV4ShapeWrite(file, node), 0);
  EXPECT_TRUE(std::filesystem::exists(path("out/other.name.ol")));
}

} // namespace

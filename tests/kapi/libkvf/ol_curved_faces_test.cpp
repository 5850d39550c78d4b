// Faces on a torus, a surface of revolution, an extrusion and a B-spline
// surface whose edges bring only 3-D curves (B-spline curves, as real models
// give them): the shape preparation builds their parameter-space curves, the
// faces keep their loops and reach the OL file with meshes whose area is the
// face's own, read back through the independent reader.
#include <cmath>
#include <array>
#include <sstream>
#include <vector>

#include "knrb.h"
#include "ol_fixture.h"

namespace {

const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

double distance(const double a[3], const double b[3]) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

kglCurve *lineCurve(double x, double y, double z, double dx, double dy, double dz) {
  double p[3] = {x, y, z}, d[3] = {dx, dy, dz};
  return kglCurveCreateLine(p, d);
}

// A rectangle [u0, u1] x [v0, v1] of a surface's parameters.
struct Patch {
  double u[2], v[2];
};

// The area of a patch, by the midpoint rule over the surface's own points.
double patchArea(const kglSurface *s, const Patch &p, int n = 400) {
  double area = 0, du = (p.u[1] - p.u[0]) / n, dv = (p.v[1] - p.v[0]) / n;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      double c[2] = {p.u[0] + (i + 0.5) * du, p.v[0] + (j + 0.5) * dv}, h = 1e-6;
      double a[2] = {c[0] + h, c[1]}, b[2] = {c[0], c[1] + h}, P[3], A[3], B[3], su[3], sv[3],
             n3[3];
      kglSurfaceGetPoint(s, c, P);
      kglSurfaceGetPoint(s, a, A);
      kglSurfaceGetPoint(s, b, B);
      for (int k = 0; k < 3; k++) su[k] = (A[k] - P[k]) / h, sv[k] = (B[k] - P[k]) / h;
      kmdVectorCross(n3, su, sv);
      area += kmdVectorLength(n3) * du * dv;
    }
  return area;
}

// The edge between two corners of a patch along an iso-parameter line of
// the surface's NURBS form: a B-spline curve only, no parameter curve.
kglCoedge *isoCoedge(const kglSurface *s, const knrbSurface *twin, const double from[2],
                     const double to[2]) {
  double P[2][3], t[2][2];
  for (int k = 0; k < 2; k++) {
    const double *uv = k ? to : from;
    double Q[3];
    kglSurfaceGetPoint(s, uv, P[k]);
    knrbSurfaceFindPoint(const_cast<knrbSurface *>(twin), 1e-9, nullptr, P[k], t[k], Q, nullptr,
                         nullptr);
  }
  bool alongU = from[1] == to[1];
  knrbCurve *iso =
      alongU ? knrbSurfaceIsoCurveV(twin, t[0][1]) : knrbSurfaceIsoCurveU(twin, t[0][0]);
  int d = alongU ? 0 : 1;
  knrbCurve *part = knrbCurveExtract(iso, std::min(t[0][d], t[1][d]), std::max(t[0][d], t[1][d]));
  knrbCurveFree(iso);
  kglCurve *curve = kglCurveCreateNurb(part);
  double start[3];
  kglCurveGetPoint(curve, curve->t0, start);
  int sense = distance(start, P[0]) < distance(start, P[1]) ? 1 : 0;
  return kglCoedgeCreate(kglEdgeCreate(curve), sense, nullptr);
}

kglLoop *patchLoop(const kglSurface *s, const knrbSurface *twin, const Patch &p) {
  const double corners[5][2] = {
      {p.u[0], p.v[0]}, {p.u[1], p.v[0]}, {p.u[1], p.v[1]}, {p.u[0], p.v[1]}, {p.u[0], p.v[0]}};
  kglLoop *loop = kglLoopAlloc();
  loop->type = KGL_LOOP_OUTER;
  for (int i = 0; i < 4; i++)
    kglLoopAddCoedge(loop, isoCoedge(s, twin, corners[i], corners[i + 1]));
  return loop;
}

// A wavy bicubic patch over [0, 10] x [0, 8].
kglSurface *bsplineSurface() {
  const double knots[] = {0, 0, 0, 0, 1, 1, 1, 1};
  double points[16][4];
  for (int j = 0; j < 4; j++)
    for (int i = 0; i < 4; i++) {
      double *q = points[4 * j + i];
      q[0] = 10.0 * i / 3, q[1] = 8.0 * j / 3, q[2] = ((i + j) % 2) * 2.0, q[3] = 1;
    }
  return kglSurfaceCreateNurb(knrbSurfaceCreate(4, 8, knots, 4, 8, knots, 4, 4, points, 0, 0));
}

// The triangles' area of every face's mesh, in the order of the dump: each
// face's polyform vertices and the triangles, strips and fans that follow.
std::vector<double> meshAreas(const std::string &dump) {
  std::vector<double> areas;
  std::vector<std::array<double, 3>> vertices;
  std::istringstream in(dump);
  std::string line;
  auto triangle = [&](int a, int b, int c) {
    const auto &A = vertices.at(a), &B = vertices.at(b), &C = vertices.at(c);
    double u[3], v[3], n[3];
    for (int k = 0; k < 3; k++) u[k] = B[k] - A[k], v[k] = C[k] - A[k];
    kmdVectorCross(n, u, v);
    areas.back() += kmdVectorLength(n) / 2;
  };
  auto numbers = [](const std::string &text, char separator) {
    std::vector<double> out;
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, separator))
      if (!item.empty()) out.push_back(std::stod(item));
    return out;
  };
  while (std::getline(in, line)) {
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    std::string record = line.substr(at);
    if (record.rfind("polyform ", 0) == 0) {
      vertices.clear();
      areas.push_back(0);
      std::string list = record.substr(record.find("vertices=") + 9);
      std::stringstream s(list);
      std::string v;
      while (std::getline(s, v, ';')) {
        std::vector<double> xyz = numbers(v, ',');
        vertices.push_back({xyz.at(0), xyz.at(1), xyz.at(2)});
      }
    } else if (!areas.empty() && record.rfind("triangle ", 0) == 0) {
      std::vector<double> i = numbers(record.substr(9), ',');
      for (size_t k = 0; k + 2 < i.size(); k += 3)
        triangle((int)i[k], (int)i[k + 1], (int)i[k + 2]);
    } else if (!areas.empty() && record.rfind("tristrip ", 0) == 0) {
      std::vector<double> i = numbers(record.substr(9), ',');
      for (size_t k = 0; k + 2 < i.size(); k++) triangle((int)i[k], (int)i[k + 1], (int)i[k + 2]);
    } else if (!areas.empty() && record.rfind("trifan ", 0) == 0) {
      std::vector<double> i = numbers(record.substr(7), ',');
      for (size_t k = 1; k + 1 < i.size(); k++) triangle((int)i[0], (int)i[k], (int)i[k + 1]);
    }
  }
  return areas;
}

class OlCurvedFaces : public OlTest {};

TEST_F(OlCurvedFaces, FacesBoundedByThreeDCurvesReachTheFileWithTheirMeshes) {
  open({"outputShape=1", "outputQxLens=1000", "outputAnalytical=1"});
  struct Case {
    const char *name;
    kglSurface *surface;
    Patch patch;
    double radius; // the smallest radius of curvature, about
  };
  double centre[3] = {0, 0, 0};
  Case cases[] = {
      {"torus", kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1), {{0.3, 1.8}, {0.5, 2.5}}, 1},
      {"revolution",
       kglSurfaceCreateRevolve(lineCurve(2, 0, 0, 1, 0, 3), O, Z),
       {{0.2, 2.0}, {0.1, 0.9}},
       2},
      {"extrusion",
       kglSurfaceCreateExtrude(kglCurveCreateCircle(centre, X, nullptr, Z, 3), Z, 2),
       {{0.5, 2.5}, {0.2, 0.8}},
       3},
      {"B-spline", bsplineSurface(), {{0.1, 0.9}, {0.2, 0.7}}, 1},
  };
  std::vector<double> exact;
  for (Case &c : cases) {
    ASSERT_NE(c.surface, nullptr) << c.name;
    kglSurface *twin =
        c.surface->type == KGL_SURFACE_NURB ? c.surface : kglSurfaceToNurb(c.surface);
    ASSERT_NE(twin, nullptr) << c.name;
    kglLoop *loop = patchLoop(c.surface, static_cast<knrbSurface *>(twin->data), c.patch);
    exact.push_back(patchArea(c.surface, c.patch));
    if (twin != c.surface) kglSurfaceRelease(twin);
    kvfAssemblyCreateFace(file, node, c.surface, loop);
  }
  testing::internal::CaptureStderr();
  ASSERT_EQ(kvfFileWriteShape(file, node), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(messages.find("not built"), std::string::npos) << messages;
  kfutest::RunResult back = readOl(olPath());
  ASSERT_EQ(back.status, 0) << back.output;
  const std::string &dump = back.output;
  int faces = 0, coedges = 0;
  for (size_t at = dump.find("face appearance="); at != std::string::npos;
       at = dump.find("face appearance=", at + 1))
    faces++;
  for (size_t at = dump.find("coedge edge="); at != std::string::npos;
       at = dump.find("coedge edge=", at + 1))
    coedges++;
  EXPECT_EQ(faces, 4) << dump;
  EXPECT_EQ(coedges, 16) << dump; // every loop kept whole
  // Faces are written in the order they were added.
  std::vector<double> areas = meshAreas(dump);
  ASSERT_EQ(areas.size(), 4u) << dump;
  // A mesh within the chord height h of a surface curved with radius r has
  // its area within about 2 h / r of the surface's.
  const double chord = kglMaxChordHeight; // set from the model's size
  ASSERT_LT(chord, 0.1);
  for (int i = 0; i < 4; i++)
    EXPECT_NEAR(areas[i], exact[i], 2 * chord / cases[i].radius * exact[i]) << cases[i].name;
}

} // namespace

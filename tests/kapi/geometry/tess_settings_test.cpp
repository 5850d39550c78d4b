// Tessellation settings handed down as values: two tessellations with
// different settings in one process each keep to their own, and a face's
// tessellation leaves the process-wide settings as it found them. The work
// bounds: a curve or face whose tolerances would ask for millions of points
// or squares (a huge angle range, a NURBS net of extreme values) fails with
// a report instead of holding the conversion.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "kapi/geometry/kgl_test_util.h"
#include "kgl_fixtures.h"
#include "knrb.h"
#include "kot.h"

using namespace kgltest;
using namespace kglfix;

namespace {

constexpr double PI = 3.14159265358979323846;
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

// The process-wide settings, compared bit for bit.
struct ProcessSettings {
  double v[7];
  static ProcessSettings now() {
    return {{kglTolerance, kglToleranceSquared, kglMaxChordHeight, kglMaxChordHeightSquared,
             kglMaxEdgeAngle, kglMaxEdgeAngleCos, kglMaxEdgeLength}};
  }
  bool operator==(const ProcessSettings &o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};

kglTessSettings settingsWith(double chord, double angle) {
  kglTessSettings s = kglTessSettingsCurrent();
  kglTessSettingsSetMaxChordHeight(&s, chord);
  kglTessSettingsSetMaxEdgeAngle(&s, angle);
  kglTessSettingsSetTolerance(&s, chord / 10);
  kglTessSettingsSetMaxEdgeLength(&s, -1);
  return s;
}

void setProcess(double chord, double angle) {
  kglSetMaxChordHeight(chord);
  kglSetMaxEdgeAngle(angle);
  kglSetTolerance(chord / 10);
  kglSetMaxEdgeLength(-1);
}

struct Points {
  int result = 0;
  int exhausted = 0;
  int made = 0;
  std::vector<std::array<double, 3>> p;
};

Points tessellate(kglCurve *curve, const kglTessSettings *settings) {
  kglCTess ctx{};
  ctx.curve = curve;
  ctx.forward = 1;
  ctx.settings = settings;
  Points out;
  out.result = kglCTessRun(&ctx);
  out.exhausted = ctx.exhausted;
  out.made = ctx.made;
  double(*p)[3] = nullptr;
  int n = kglCTessGetPoints(&ctx, nullptr, nullptr, &p);
  for (int i = 0; i < n; i++) out.p.push_back({p[i][0], p[i][1], p[i][2]});
  std::free(p);
  kglCTessFree(&ctx);
  return out;
}

// The largest distance of a circle of radius r round the origin from the
// chords of the points: r minus the distance of each chord's middle.
double worstSagitta(const Points &points, double r) {
  double worst = 0;
  for (size_t i = 0; i + 1 < points.p.size(); i++) {
    const auto &a = points.p[i], &b = points.p[i + 1];
    double m[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    worst = std::max(worst, r - std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]));
  }
  return worst;
}

size_t triangles(const kotLodGroup *mesh) {
  size_t n = 0;
  for (kotLod *lod = mesh ? mesh->lods : nullptr; lod; lod = lod->next)
    for (kotObject *o = lod->objects; o; o = o->next)
      for (kotTriangle *t = o->triangles; t; t = t->next) n++;
  return n;
}

// A 3 x 16 net whose points jump between extremes of 1e15: a NURBS surface no
// real model has, on which every square looks too coarse at any depth.
// Garbage values over 3 x 16 control points: cubic B-spline spans in v, or
// (bezier) one span of degree 15.
kglSurface *extremeNurbs(bool bezier = false) {
  const int uCount = 3, vCount = 16;
  const int vOrder = bezier ? vCount : 4;
  double uKnots[] = {0, 0, 0, 1, 1, 1};
  double vKnots[vCount + vCount];
  for (int i = 0; i < vCount + vOrder; i++)
    vKnots[i] = bezier ? (i < vCount ? 0 : 1) : std::clamp(i - 3, 0, vCount - 3);
  std::vector<std::array<double, 4>> net(uCount * vCount);
  for (int v = 0; v < vCount; v++)
    for (int u = 0; u < uCount; u++) {
      int k = v * uCount + u;
      double sign = (k * 7919 % 13) % 2 ? 1 : -1;
      net[k] = {u * 1e12, v * 1e12, sign * (1 + k % 5) * 1e15, 1};
    }
  knrbSurface *n = knrbSurfaceCreate(3, 6, uKnots, vOrder, vCount + vOrder, vKnots, uCount, vCount,
                                     (const double(*)[4])net.data(), 0, 0);
  return n ? kglSurfaceCreateNurb(n) : nullptr;
}

class TessSettings : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    group_ = kotGroupCreate();
  }
  void TearDown() override {
    for (kglFace *face : faces_) kglFaceDestroy(face);
    kotGroupDelete(group_);
    kglSetMaxChordHeight(0);
    kglSetMaxEdgeAngle(0);
    kglSetMaxEdgeLength(-1);
    kglSetTolerance(0);
  }
  kglFace *keep(kglFace *face) {
    faces_.push_back(face);
    return face;
  }
  kglFace *fullFace(kglSurface *s) {
    return keep(makeFace(s, {rectLoop(s->rangeU[0], s->rangeV[0], s->rangeU[1], s->rangeV[1])}));
  }

  kotGroup *group_ = nullptr;
  std::vector<kglFace *> faces_;
};

TEST_F(TessSettings, EachCurveTessellationKeepsToItsOwnSettings) {
  kglCurve *circle = kglCurveCreateCircle(O, X, Y, Z, 10);
  ASSERT_NE(circle, nullptr);
  setProcess(0.05, 0.5);
  ProcessSettings before = ProcessSettings::now();
  kglTessSettings coarse = settingsWith(0.5, 1.2), fine = settingsWith(0.001, 0.2);
  Points a = tessellate(circle, &coarse), b = tessellate(circle, &fine),
         again = tessellate(circle, &coarse);
  ASSERT_EQ(a.result, 0);
  ASSERT_EQ(b.result, 0);
  EXPECT_EQ(again.p.size(), a.p.size());
  EXPECT_GT(b.p.size(), 4 * a.p.size());
  EXPECT_LE(worstSagitta(a, 10), 0.5);
  EXPECT_LE(worstSagitta(b, 10), 0.001);
  EXPECT_GT(worstSagitta(a, 10), 0.001); // coarse really is coarser
  EXPECT_TRUE(ProcessSettings::now() == before);
  // A context without settings follows the process-wide ones.
  setProcess(0.5, 1.2);
  EXPECT_EQ(tessellate(circle, nullptr).p.size(), a.p.size());
  kglCurveRelease(circle);
}

TEST_F(TessSettings, EachFaceKeepsToItsOwnSettingsAndLeavesTheProcessSettingsAlone) {
  struct Case {
    const char *name;
    std::function<kglFace *()> make;
  };
  // Spheres, tori and revolves sample one direction with a share of the
  // chord height.
  std::vector<Case> cases = {
      {"cylinder",
       [] { return makeFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5), {rectLoop(0, 0, 3, 5)}); }},
      {"sphere zone",
       [] {
         return makeFace(kglSurfaceCreateSphere(O, X, Y, Z, 2), {rectLoop(0.5, -0.7, 2.5, 0.4)});
       }},
      {"torus patch",
       [] {
         return makeFace(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1),
                         {rectLoop(0, -1, 1.5, 1)});
       }},
      {"revolve of an arc",
       [] {
         double p[3] = {0, 0, 0}, c[3] = {3, 0, 0}, range[2] = {-PI / 2, PI / 2};
         kglCurve *arc = kglCurveCreateCircle(c, X, Z, nullptr, 1);
         kglCurveSetRange(arc, range);
         return makeFace(kglSurfaceCreateRevolve(arc, p, Z), {rectLoop(0, -PI / 2, 2, PI / 2)});
       }},
      {"nurbs sphere",
       [] {
         kglSurface *s =
             kglSurfaceCreateNurb(knrbSurfaceCreateSphere(O, X, Y, Z, 2, 0, PI, -0.5, 1.0));
         return makeFace(s, {rectLoop(s->rangeU[0], s->rangeV[0], s->rangeU[1], s->rangeV[1])});
       }},
  };
  setProcess(0.02, 0.5);
  ProcessSettings before = ProcessSettings::now();
  kglTessSettings coarse = settingsWith(0.2, 1.0), fine = settingsWith(0.005, 0.3);
  for (const Case &c : cases) {
    kotLodGroup *a = kglFaceTessellate(group_, keep(c.make()), 1, &coarse);
    kotLodGroup *b = kglFaceTessellate(group_, keep(c.make()), 1, &fine);
    kotLodGroup *again = kglFaceTessellate(group_, keep(c.make()), 1, &coarse);
    ASSERT_TRUE(a && b && again) << c.name;
    EXPECT_EQ(triangles(again), triangles(a)) << c.name;
    EXPECT_GT(triangles(b), 2 * triangles(a)) << c.name;
    EXPECT_TRUE(ProcessSettings::now() == before) << c.name;
  }
  // Without settings the face is made to the process-wide ones.
  setProcess(0.2, 1.0);
  for (const Case &c : cases) {
    size_t own = triangles(kglFaceTessellate(group_, keep(c.make()), 1, &coarse));
    EXPECT_EQ(triangles(kglFaceTessellate(group_, keep(c.make()), 1)), own) << c.name;
  }
}

// The point searches judge "near" by the tolerance they are handed (a face's
// own), not by the process-wide one: a point 0.05 off each surface and curve
// is near at 0.1 and far at 0.01, whichever the process has.
TEST_F(TessSettings, EachPointSearchWorksToTheToleranceItIsGiven) {
  const double off = 0.05, a = 0.7;
  const double radial[3] = {std::cos(a), std::sin(a), 0};
  auto along = [&](double r, double z) {
    return std::array<double, 3>{r * radial[0], r * radial[1], z};
  };
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5);
  struct SurfaceCase {
    const char *name;
    kglSurface *surface;
    std::array<double, 3> P;
  };
  std::vector<SurfaceCase> surfaces = {
      {"plane", kglSurfaceCreatePlane(O, X, Y, Z), {0.3, 0.4, off}},
      {"cylinder", cylinder, along(2 + off, 1)},
      {"sphere", kglSurfaceCreateSphere(O, X, Y, Z, 2), along(2 + off, 0)},
      {"nurbs cylinder", kglSurfaceToNurb(cylinder), along(2 + off, 1)},
  };
  kglCurve *circle = kglCurveCreateCircle(O, X, Y, Z, 10);
  struct CurveCase {
    const char *name;
    kglCurve *curve;
    std::array<double, 3> P;
  };
  std::vector<CurveCase> curves = {
      {"line", kglCurveCreateLine(O, X), {0.5, off, 0}},
      {"circle", circle, along(10 + off, 0)},
      {"nurbs circle", kglCurveToNurb(circle, nullptr), along(10 + off, 0)},
  };
  kglTessSettings loose = kglTessSettingsCurrent(), tight = loose;
  kglTessSettingsSetTolerance(&loose, 100); // points within 0.1
  kglTessSettingsSetTolerance(&tight, 10);  // within 0.01
  auto surfaceFar = [&](const SurfaceCase &c, const kglTessSettings *settings) {
    double uv[2], Q[3];
    int r = kglSurfaceFindPoint(c.surface, nullptr, c.P.data(), uv, Q, nullptr, nullptr, settings);
    EXPECT_GE(r, 1) << c.name;
    EXPECT_NEAR(std::hypot(c.P[0] - Q[0], c.P[1] - Q[1], c.P[2] - Q[2]), off, 1e-3) << c.name;
    EXPECT_FALSE(r & KGL_FIND_VERY_FAR) << c.name; // 0.05 is within ten times 0.01
    return (r & KGL_FIND_FAR) != 0;
  };
  auto curveFar = [](const CurveCase &c, const kglTessSettings *settings) {
    double t, Q[3];
    int r = kglCurveFindPoint(c.curve, nullptr, c.P.data(), &t, Q, settings);
    EXPECT_TRUE(r == 1 || r == 0x1001) << c.name << " " << r;
    return r == 0x1001;
  };
  for (double process : {100.0, 10.0}) {
    kglSetTolerance(process);
    bool processFar = process < 100;
    for (const SurfaceCase &c : surfaces) {
      ASSERT_NE(c.surface, nullptr) << c.name;
      EXPECT_FALSE(surfaceFar(c, &loose)) << c.name << " " << process;
      EXPECT_TRUE(surfaceFar(c, &tight)) << c.name << " " << process;
      EXPECT_EQ(surfaceFar(c, nullptr), processFar) << c.name << " " << process;
    }
    for (const CurveCase &c : curves) {
      ASSERT_NE(c.curve, nullptr) << c.name;
      EXPECT_FALSE(curveFar(c, &loose)) << c.name << " " << process;
      EXPECT_TRUE(curveFar(c, &tight)) << c.name << " " << process;
      EXPECT_EQ(curveFar(c, nullptr), processFar) << c.name << " " << process;
    }
  }
  // The chord test of a curve tessellation likewise: 0.05 off the chord
  // splits at a chord height of 0.01 and not at 0.1.
  const double A[3] = {0, 0, 0}, B[3] = {1, off, 0};
  kglTessSettings coarse = settingsWith(0.1, 1), fine = settingsWith(0.01, 1);
  for (double process : {0.1, 0.01}) {
    kglSetMaxChordHeight(process);
    EXPECT_EQ(kglCTessChordTest(A, X, B, &coarse), 0) << process;
    EXPECT_EQ(kglCTessChordTest(A, X, B, &fine), 1) << process;
    EXPECT_EQ(kglCTessChordTest(A, X, B), process < 0.1 ? 1 : 0) << process;
  }
  for (const SurfaceCase &c : surfaces) kglSurfaceRelease(c.surface);
  for (const CurveCase &c : curves) kglCurveRelease(c.curve);
}

TEST_F(TessSettings, ACurveWithAHugeAngleRangeStopsAtThePointsBound) {
  kglTessSettings s = settingsWith(0.01, 0.5);
  ASSERT_GT(s.maxCurvePoints, 0);
  kglCurve *circle = kglCurveCreateCircle(O, X, Y, Z, 10);
  double range[2] = {0, 1e6};
  kglCurveSetRange(circle, range);
  PoolWatch pools;
  testing::internal::CaptureStderr();
  Points p = tessellate(circle, &s);
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.exhausted, 1);
  EXPECT_EQ(p.made, s.maxCurvePoints);
  EXPECT_EQ(pools.outstanding(), 0);
  EXPECT_NE(told.find("Curve tessellation stopped at"), std::string::npos) << told;
  // An edge on it gets no polyline, and the shape's mesh nothing of it.
  kglEdge *edge = kglEdgeCreate(circle);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kglEdgeCreateMesh(group_, nullptr, edge, &s), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(group_->lodGroups, nullptr);
  kglEdgeRelease(edge);
  // Lower bounds are the caller's to set.
  s.maxCurvePoints = 1000;
  testing::internal::CaptureStderr();
  Points small = tessellate(circle, &s);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(small.result, -1);
  EXPECT_EQ(small.made, 1000);
}

TEST_F(TessSettings, ANurbsFaceWithExtremeValuesStopsAtTheSquaresBound) {
  kglTessSettings s = settingsWith(0.01, 0.5);
  kglSurface *surface = extremeNurbs();
  ASSERT_NE(surface, nullptr);
  ProcessSettings before = ProcessSettings::now();
  testing::internal::CaptureStderr();
  kotLodGroup *mesh = kglFaceTessellate(group_, fullFace(surface), 1, &s);
  std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mesh, nullptr);
  EXPECT_EQ(group_->lodGroups, nullptr);
  // Its loop already asks for more points than a curve may have.
  EXPECT_NE(told.find("tessellation stopped at"), std::string::npos) << told;
  EXPECT_NE(told.find("could not be tessellated"), std::string::npos) << told;
  EXPECT_TRUE(ProcessSettings::now() == before);
  // Loops cut short by the recursion limit pass; the lattice then reaches
  // the squares bound.
  s.curveDepth = 6;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kglFaceTessellate(group_, fullFace(extremeNurbs()), 1, &s), nullptr);
  told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("Face tessellation stopped at 250001 squares"), std::string::npos) << told;
  s.maxFaceSquares = 500;
  testing::internal::CaptureStderr();
  EXPECT_EQ(kglFaceTessellate(group_, fullFace(extremeNurbs()), 1, &s), nullptr);
  told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("stopped at 501 squares"), std::string::npos) << told;
  EXPECT_EQ(group_->lodGroups, nullptr);
}

// Each evaluation of a surface of degree 15 costs three times a bicubic
// one: the work bound stops its refinement long before the squares bound.
// How often the face was tessellated (each try announces itself to the grid
// monitor), and what was reported meanwhile.
struct Tries {
  kotLodGroup *mesh;
  int count;
  std::string told;
};
Tries countTries(kotGroup *group, kglFace *face, const kglTessSettings &s) {
  kpgMonitorSetFlags(kglModuleIndex, KGL_MONITOR_GRID);
  testing::internal::CaptureStderr();
  kotLodGroup *mesh = kglFaceTessellate(group, face, 1, &s);
  std::string told = testing::internal::GetCapturedStderr();
  kpgMonitorSetFlags(kglModuleIndex, 0);
  int count = 0;
  for (size_t at = told.find("Tessellating face:"); at != std::string::npos;
       at = told.find("Tessellating face:", at + 1))
    count++;
  return {mesh, count, told};
}

// A face past the surface-work bound is tried once more at the loosest
// easing and then reported: easing the chord does not lower the work of a
// net of garbage values, and each try would cost the whole bound again.
// Past the squares bound it is eased step by step.
TEST_F(TessSettings, AHighDegreeFaceStopsAtTheWorkBound) {
  kglTessSettings s = settingsWith(0.01, 0.5);
  s.curveDepth = 6;
  kglSurface *surface = extremeNurbs(true);
  ASSERT_NE(surface, nullptr);
  Tries work = countTries(group_, fullFace(surface), s);
  EXPECT_EQ(work.mesh, nullptr);
  EXPECT_EQ(work.count, 2) << work.told; // as asked, then at the loosest
  const std::string report =
      "units of surface evaluation - the tolerances ask too much of the face";
  size_t at = work.told.find(report);
  EXPECT_NE(at, std::string::npos) << work.told;
  EXPECT_EQ(work.told.find(report, at + 1), std::string::npos) << work.told; // once
  EXPECT_NE(work.told.find("could not be tessellated"), std::string::npos) << work.told;
  EXPECT_EQ(work.told.find("squares"), std::string::npos) << work.told;
  EXPECT_EQ(group_->lodGroups, nullptr);
  Tries squares = countTries(group_, fullFace(extremeNurbs()), s);
  EXPECT_EQ(squares.mesh, nullptr);
  EXPECT_GT(squares.count, 2) << squares.told; // eased, then once more to report
  EXPECT_NE(squares.told.find("squares - the tolerances ask too much"), std::string::npos);
}

TEST_F(TessSettings, AFaceBeyondTheTrianglesBoundIsMeshedCoarserWithAWarning) {
  kglTessSettings s = settingsWith(0.001, 0.2);
  kglSurface *cylinder = kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5);
  kotLodGroup *whole = kglFaceTessellate(group_, fullFace(cylinder), 1, &s);
  ASSERT_NE(whole, nullptr);
  size_t n = triangles(whole);
  s.maxFaceTriangles = (int32_t)(n / 2);
  testing::internal::CaptureStderr();
  kotLodGroup *eased =
      kglFaceTessellate(group_, fullFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5)), 1, &s);
  std::string told = testing::internal::GetCapturedStderr();
  ASSERT_NE(eased, nullptr) << told;
  EXPECT_LE(triangles(eased), n / 2);
  EXPECT_GT(triangles(eased), n / 16); // as fine as the bound allows, within a factor
  EXPECT_NE(told.find("meshed at chord height"), std::string::npos) << told;
  EXPECT_EQ(told.find("stopped at"), std::string::npos) << told;
  s.maxFaceTriangles = (int32_t)n;
  EXPECT_NE(kglFaceTessellate(group_, fullFace(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5)), 1, &s),
            nullptr);
}

} // namespace

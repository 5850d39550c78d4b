// Curve conversions between 3-D space and parameter space, exact and fitted:
// every fitted curve is measured against its source at dense samples, as a
// face's trimming would use it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "ikgl.h"
#include "kgl_test_util.h"
#include "knrb.h"

namespace {

using namespace kgltest;

struct ReleaseSurface {
  void operator()(kglSurface *s) const { kglSurfaceRelease(s); }
};
struct ReleaseCurve {
  void operator()(kglCurve *c) const { kglCurveRelease(c); }
};
using SurfacePtr = std::unique_ptr<kglSurface, ReleaseSurface>;
using CurvePtr = std::unique_ptr<kglCurve, ReleaseCurve>;

const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};
constexpr double TOLERANCE = 1e-3; // the tessellation tolerance; points within 1e-6
constexpr double POINT_TOLERANCE = 1e-6;

class PSCurveTest : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    kglSetTolerance(TOLERANCE);
  }
  void TearDown() override {
    kglSetTolerance(0);
    kglUsePslist = 0;
  }
};

std::array<double, 3> surfacePoint(const kglSurface *s, const std::array<double, 3> &uv) {
  std::array<double, 3> p{};
  EXPECT_EQ(kglSurfaceGetPoint(s, uv.data(), p.data()), 0);
  return p;
}

// The largest distance from the source curve of the surface points of a
// parameter-space curve, at n + 1 samples over its range (each searched on
// the source from its nearest of 2001 source samples).
double deviation(const kglSurface *s, const kglCurve *ps, const kglCurve *source, int n = 400) {
  std::vector<std::pair<double, std::array<double, 3>>> near;
  for (int j = 0; j <= 2000; j++) {
    double t = source->t0 + (source->t1 - source->t0) * j / 2000;
    near.emplace_back(t, pointAt(source, t));
  }
  double worst = 0;
  for (int i = 0; i <= n; i++) {
    double t = ps->t0 + (ps->t1 - ps->t0) * i / n, Q[3], at;
    auto P = surfacePoint(s, pointAt(ps, t));
    auto nearest = std::min_element(near.begin(), near.end(), [&](auto &a, auto &b) {
      return distance(a.second, P) < distance(b.second, P);
    });
    EXPECT_GE(kglCurveFindPoint(source, &nearest->first, P.data(), &at, Q), 1);
    double d =
        std::min(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), distance(nearest->second, P));
    worst = std::max(worst, d);
  }
  return worst;
}

// The largest step in u between neighbouring samples of a parameter-space curve.
double largestStep(const kglCurve *ps, int direction, int n = 400) {
  double worst = 0, previous = pointAt(ps, ps->t0)[direction];
  for (int i = 1; i <= n; i++) {
    double x = pointAt(ps, ps->t0 + (ps->t1 - ps->t0) * i / n)[direction];
    worst = std::max(worst, std::fabs(x - previous));
    previous = x;
  }
  return worst;
}

kglCurve *nurbsOf(kglCurve *curve) {
  kglCurve *nurbs = kglCurveToNurb(curve, nullptr);
  kglCurveRelease(curve);
  return nurbs;
}

// A closed curve around the cylinder x^2 + y^2 = 4 (a plane section, as a
// rational NURBS curve), starting at the angle shift.
kglCurve *slantedRing(double shift) {
  double centre[3] = {0, 0, 1}, axisX[3] = {2 * std::cos(shift), 2 * std::sin(shift), 0.5};
  double axisY[3] = {-2 * std::sin(shift), 2 * std::cos(shift), 0}, normal[3] = {0, 0, 1};
  kglCurve *ellipse = kglCurveCreateEllipse(centre, axisX, axisY, normal, 1, 1);
  return nurbsOf(ellipse);
}

// The number of non-empty knot spans of a nurb curve.
int spans(const kglCurve *curve) {
  const knrbKnots *k = static_cast<const knrbCurve *>(curve->data)->knots;
  int n = 0;
  for (int i = 0; i + 1 < k->count; i++) n += k->knots[i] != k->knots[i + 1];
  return n;
}

TEST_F(PSCurveTest, CircleOnACylinderIsALineAtItsHeight) {
  PoolWatch pools;
  {
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    double centre[3] = {0, 0, 1.5}; // v = 0.3 (axisZ carries the length 5)
    CurvePtr circle(kglCurveCreateCircle(centre, X, Y, Z, 2));
    double range[2] = {0.5, 2.5};
    kglCurveSetRange(circle.get(), range);
    CurvePtr ps(kglSurfaceCurveToPSCurve(cylinder.get(), circle.get()));
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(ps->type, KGL_CURVE_LINE);
    expectPoint(pointAt(ps.get(), ps->t0).data(), 0.5, 0.3, 0, 1e-9);
    expectPoint(pointAt(ps.get(), ps->t1).data(), 2.5, 0.3, 0, 1e-9);
    // The same arc as a NURBS curve is fitted: the same line within the tolerance.
    CurvePtr arc(nurbsOf(kglCurveCopy(circle.get(), nullptr)));
    CurvePtr fitted(kglSurfaceCurveToPSCurve(cylinder.get(), arc.get()));
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted->type, KGL_CURVE_NURB);
    EXPECT_LT(deviation(cylinder.get(), fitted.get(), arc.get()), POINT_TOLERANCE);
    for (int i = 0; i <= 20; i++)
      EXPECT_NEAR(pointAt(fitted.get(), fitted->t0 + (fitted->t1 - fitted->t0) * i / 20)[1], 0.3,
                  1e-6);
    // And lifted back: a circle again.
    CurvePtr lifted(kglSurfacePSCurveToCurve(cylinder.get(), ps.get()));
    ASSERT_NE(lifted, nullptr);
    EXPECT_EQ(lifted->type, KGL_CURVE_ELLIPSE);
    EXPECT_LT(distance(pointAt(lifted.get(), 1.0), pointAt(circle.get(), 1.0)), 1e-9);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, ClosedCurveAcrossTheSeamStaysContinuousInU) {
  PoolWatch pools;
  {
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    for (double shift : {0.0, 0.3, -2.0}) {
      CurvePtr ring(slantedRing(shift));
      CurvePtr ps(kglSurfaceCurveToPSCurve(cylinder.get(), ring.get()));
      ASSERT_NE(ps, nullptr) << shift;
      EXPECT_EQ(ps->type, KGL_CURVE_NURB);
      EXPECT_LT(deviation(cylinder.get(), ps.get(), ring.get()), POINT_TOLERANCE) << shift;
      EXPECT_LT(largestStep(ps.get(), 0), 0.1) << shift; // no jump of 2 pi at the seam
      auto start = pointAt(ps.get(), ps->t0), end = pointAt(ps.get(), ps->t1);
      EXPECT_NEAR(std::fabs(end[0] - start[0]), 2 * M_PI, 1e-6) << shift; // once around
      // Centred on the surface's range.
      double middle = (start[0] + end[0]) / 2;
      EXPECT_LE(std::fabs(middle - M_PI), M_PI + 1e-9) << shift;
    }
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, CurvesThroughASpherePoleGetTheirUFromTheirNeighbours) {
  PoolWatch pools;
  {
    SurfacePtr sphere(kglSurfaceCreateSphere(O, X, Y, Z, 2));
    // A meridian from the north pole down at u = 1, and the same run backwards.
    double c = std::cos(1.0), s = std::sin(1.0);
    double axisX[3] = {2 * c, 2 * s, 0}, axisY[3] = {0, 0, 2}, normal[3] = {s, -c, 0};
    kglCurve *circle = kglCurveCreateEllipse(O, axisX, axisY, normal, 1, 1);
    double range[2] = {0.2, M_PI / 2};
    kglCurveSetRange(circle, range);
    CurvePtr down(nurbsOf(circle));
    kglCurveReverse(down.get());
    struct Case {
      bool reversed;
      uint32_t mark;
      int end;
    };
    for (Case k : {Case{true, KGL_PSCURVE_STARTS_AT_V_POLE, 0},
                   Case{false, KGL_PSCURVE_ENDS_AT_V_POLE, 1}}) {
      if (!k.reversed) kglCurveReverse(down.get());
      CurvePtr ps(kglSurfaceCurveToPSCurve(sphere.get(), down.get()));
      ASSERT_NE(ps, nullptr);
      EXPECT_EQ(ps->flags & (KGL_PSCURVE_STARTS_AT_V_POLE | KGL_PSCURVE_ENDS_AT_V_POLE), k.mark);
      auto pole = pointAt(ps.get(), k.end ? ps->t1 : ps->t0);
      EXPECT_NEAR(pole[0], 1.0, 1e-6); // extrapolated from its neighbours
      EXPECT_NEAR(pole[1], M_PI / 2, 1e-6);
      EXPECT_LT(deviation(sphere.get(), ps.get(), down.get()), POINT_TOLERANCE);
    }
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

// A fit on surfaces whose parameters are no simple image of 3-D space.
TEST_F(PSCurveTest, FittedCurvesOnCurvedSurfacesLieWithinThePointTolerance) {
  PoolWatch pools;
  {
    std::vector<SurfacePtr> surfaces;
    surfaces.emplace_back(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1));
    double axisPoint[3] = {0, 0, 0};
    surfaces.emplace_back(kglSurfaceCreateRevolve(line(2, 0, 0, 1, 0, 3), axisPoint, Z));
    double c[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    surfaces.emplace_back(kglSurfaceCreateExtrude(kglCurveCreateCircle(c, X, nullptr, n, 3), Z, 2));
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    surfaces.emplace_back(kglSurfaceToNurb(cylinder.get()));
    for (auto &owned : surfaces) {
      kglSurface *s = owned.get();
      // A parameter-space curve wandering over the surface, lifted into 3-D
      // space and brought back.
      const double points[4][3] = {{0.3, 0.2, 0}, {1.5, 0.9, 0}, {2.5, 0.3, 0}, {3.5, 0.8, 0}};
      double u[2], v[2];
      kglSurfaceGetRange(s, u, v);
      double scaled[4][3];
      for (int i = 0; i < 4; i++) {
        scaled[i][0] = u[0] + (u[1] - u[0]) * points[i][0] / 4;
        scaled[i][1] = v[0] + (v[1] - v[0]) * points[i][1];
        scaled[i][2] = 0;
      }
      CurvePtr path(nurbsOf(kglCurveCreatePolyline(4, scaled)));
      ASSERT_NE(path, nullptr);
      CurvePtr space(kglSurfacePSCurveToCurve(s, path.get()));
      ASSERT_NE(space, nullptr) << s->type;
      for (int i = 0; i <= 40; i++) { // the lifted curve lies on the path's points
        double t = path->t0 + (path->t1 - path->t0) * i / 40, Q[3], at;
        auto P = surfacePoint(s, pointAt(path.get(), t));
        EXPECT_GE(kglCurveFindPoint(space.get(), nullptr, P.data(), &at, Q), 1);
        EXPECT_LT(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), POINT_TOLERANCE)
            << s->type << " at " << i;
      }
      CurvePtr back(kglSurfaceCurveToPSCurve(s, space.get()));
      ASSERT_NE(back, nullptr) << s->type;
      EXPECT_LT(deviation(s, back.get(), space.get()), POINT_TOLERANCE) << s->type;
    }
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

// A face converts its curves to its own point tolerance, whatever the
// process-wide one: a loose face's fit is coarser than a tight one's and
// each lies within its own tolerance.
TEST_F(PSCurveTest, AFaceWithItsOwnToleranceIsFittedToIt) {
  PoolWatch pools;
  {
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    SurfacePtr nurbs(kglSurfaceToNurb(cylinder.get()));
    CurvePtr ring(slantedRing(0.4));
    kglTessSettings loose = kglTessSettingsCurrent(), tight = loose;
    kglTessSettingsSetTolerance(&loose, 10); // points within 0.01
    kglTessSettingsSetTolerance(&tight, 1e-3);
    struct Fit {
      int spans;
      double deviation;
    };
    // Fitted under the process tolerance of the moment, measured with fine
    // searches.
    auto fit = [&](const kglTessSettings *settings) {
      CurvePtr ps(kglSurfaceCurveToPSCurve(nurbs.get(), ring.get(), settings));
      EXPECT_NE(ps, nullptr);
      if (!ps) return Fit{0, HUGE_VAL};
      EXPECT_EQ(ps->type, KGL_CURVE_NURB);
      double process = kglTolerance;
      kglSetTolerance(TOLERANCE);
      Fit made{spans(ps.get()), deviation(nurbs.get(), ps.get(), ring.get())};
      kglSetTolerance(process / 0.001);
      return made;
    };
    for (double process : {1e-3, 10.0}) {
      kglSetTolerance(process);
      Fit a = fit(&loose), b = fit(&tight);
      EXPECT_LT(a.deviation, loose.tolerance) << process;
      EXPECT_GT(a.deviation, tight.tolerance) << process; // loose really is looser
      EXPECT_LT(b.deviation, tight.tolerance) << process;
      EXPECT_LT(a.spans, b.spans) << process;
    }
    // Without settings the process-wide tolerance holds.
    kglSetTolerance(10);
    Fit process = fit(nullptr);
    EXPECT_EQ(process.spans, fit(&loose).spans);
    EXPECT_LT(process.deviation, loose.tolerance);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, ParameterCurvesMoveOntoTheNurbsForm) {
  PoolWatch pools;
  {
    // A plane and its NURBS twin: an affine copy, no sampling.
    SurfacePtr plane(kglSurfaceCreatePlane(O, X, Y, Z));
    double u[2] = {-1, 3}, v[2] = {0, 2};
    kglSurfaceSetRange(plane.get(), u, v);
    SurfacePtr planeTwin(kglSurfaceToNurb(plane.get()));
    CurvePtr diagonal(line(-1, 0, 0, 4, 2, 0));
    CurvePtr moved(kglSurfacePSCurveToPSCurve(plane.get(), diagonal.get(), planeTwin.get()));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->type, KGL_CURVE_LINE);
    for (double t : {0.0, 0.4, 1.0})
      EXPECT_LT(distance(surfacePoint(plane.get(), pointAt(diagonal.get(), t)),
                         surfacePoint(planeTwin.get(), pointAt(moved.get(), t))),
                1e-9);

    // A cylinder and its twin: fitted, pole marks kept.
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    SurfacePtr twin(kglSurfaceToNurb(cylinder.get()));
    CurvePtr slant(line(0.5, 0.1, 0, 4, 0.8, 0));
    slant->flags |= KGL_PSCURVE_POLE;
    CurvePtr onTwin(kglSurfacePSCurveToPSCurve(cylinder.get(), slant.get(), twin.get()));
    ASSERT_NE(onTwin, nullptr);
    EXPECT_TRUE(onTwin->flags & KGL_PSCURVE_POLE);
    CurvePtr space(kglSurfacePSCurveToCurve(cylinder.get(), slant.get()));
    for (int i = 0; i <= 50; i++) {
      double t = onTwin->t0 + (onTwin->t1 - onTwin->t0) * i / 50, Q[3], at;
      auto P = surfacePoint(twin.get(), pointAt(onTwin.get(), t));
      EXPECT_GE(kglCurveFindPoint(space.get(), nullptr, P.data(), &at, Q), 1);
      EXPECT_LT(std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]), POINT_TOLERANCE) << i;
    }

    // A point list is carried point by point and keeps its range.
    const double points[3][3] = {{0.5, 0.1, 0}, {1, 0.5, 0}, {3, 0.9, 0}};
    CurvePtr list(kglCurveCreatePslist(3, points));
    CurvePtr listOnTwin(kglSurfacePSCurveToPSCurve(cylinder.get(), list.get(), twin.get()));
    ASSERT_NE(listOnTwin, nullptr);
    EXPECT_EQ(listOnTwin->type, KGL_CURVE_PSLIST);
    EXPECT_EQ(listOnTwin->t1, list->t1);
    for (int i = 0; i < 3; i++)
      EXPECT_LT(distance(surfacePoint(twin.get(), pointAt(listOnTwin.get(), i)),
                         surfacePoint(cylinder.get(), pointAt(list.get(), i))),
                POINT_TOLERANCE);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, CompositesConvertTheMembersTheirRangeCovers) {
  PoolWatch pools;
  {
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    double low[3] = {0, 0, 1}, high[3] = {0, 0, 2};
    kglCurve *members[3] = {kglCurveCreateCircle(low, X, Y, Z, 2),
                            kglCurveCreateCircle(high, X, Y, Z, 2), line(2, 0, 2, 0, 0, 1)};
    double arc[2] = {0, 1};
    for (int i = 0; i < 2; i++) kglCurveSetRange(members[i], arc);
    CurvePtr composite(kglCurveCreateComposite(3, members));
    double range[2] = {1.5, 2.5}; // from the middle of the second member into the third
    kglCurveSetRange(composite.get(), range);
    CurvePtr ps(kglSurfaceCurveToPSCurve(cylinder.get(), composite.get()));
    ASSERT_NE(ps, nullptr);
    ASSERT_EQ(ps->type, KGL_CURVE_COMPOSITE);
    auto *list = static_cast<kglPointListData *>(ps->data);
    ASSERT_EQ(list->count, 2);
    expectPoint(pointAt(list->curves[0], list->curves[0]->t0).data(), 0.5, 0.4, 0, 1e-9);
    EXPECT_EQ(members[1]->t0, 0); // the member's own range is back as it was
    EXPECT_EQ(members[1]->t1, 1);
    // Reversed, the composite's image runs the other way.
    kglCurveReverse(composite.get());
    CurvePtr back(kglSurfaceCurveToPSCurve(cylinder.get(), composite.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kglCurveIsForward(back.get()), 0);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, EmptyRangesAndPointListsOnRequest) {
  PoolWatch pools;
  {
    SurfacePtr sphere(kglSurfaceCreateSphere(O, X, Y, Z, 2));
    CurvePtr stub(line(0, 0, 2, 1, 0, 0));
    double empty[2] = {0, 0};
    kglCurveSetRange(stub.get(), empty);
    CurvePtr atPole(kglSurfaceCurveToPSCurve(sphere.get(), stub.get()));
    ASSERT_NE(atPole, nullptr);
    EXPECT_EQ(atPole->type, KGL_CURVE_PSLIST);
    EXPECT_EQ(atPole->flags & 0x6040u, 0x6040u); // a pole, U undetermined
    EXPECT_TRUE(stub->flags & KGL_CURVE_DEGENERATE_FLAG);

    kglUsePslist = 1;
    SurfacePtr cylinder(kglSurfaceCreateCylinder(O, X, Y, Z, 2, 5));
    CurvePtr ring(slantedRing(0.2));
    CurvePtr samples(kglSurfaceCurveToPSCurve(cylinder.get(), ring.get()));
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->type, KGL_CURVE_PSLIST);
    // Every knot and knot midpoint.
    EXPECT_EQ(static_cast<kglPointListData *>(samples->data)->count, 2 * spans(ring.get()) + 1);
    double centre[3] = {0, 0, 1};
    CurvePtr circle(kglCurveCreateCircle(centre, X, Y, Z, 2));
    double half[2] = {0, 3};
    kglCurveSetRange(circle.get(), half);
    CurvePtr shortcut(kglSurfaceCurveToPSCurve(cylinder.get(), circle.get()));
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->type, KGL_CURVE_PSLIST);
    EXPECT_EQ(static_cast<kglPointListData *>(shortcut->data)->count, 2);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

// ---- the engine on its own ----

// A chain of samples on a parameter-space curve of the plane z = 0 (target
// points (u, v)), every one a fit sample.
struct Chain {
  std::vector<kglPSSample *> samples;
  explicit Chain(int m) {
    for (int i = 0; i < m; i++) {
      auto *s = static_cast<kglPSSample *>(kpgPoolAlloc(ikglWords<kglPSSample>(), 1));
      double x = (double)i / (m - 1);
      s->t = x;
      s->targetPS[0] = s->source3D[0] = x;
      s->targetPS[1] = s->source3D[1] = x * x;
      s->flags = KGL_PSSAMPLE_FIT;
      if (!samples.empty()) samples.back()->next = s, s->previous = samples.back();
      samples.push_back(s);
    }
  }
  ~Chain() { ikglPSSamplesFree(samples.front()); }
};

TEST_F(PSCurveTest, RunsOfFewFitSamplesAreInterpolated) {
  PoolWatch pools;
  {
    // m fit samples give this many control points.
    const int table[][2] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 5}, {12, 10}};
    for (auto [m, controls] : table) {
      Chain chain(m);
      ASSERT_EQ(ikglPSSampleParams(chain.samples.front(), chain.samples.back()), m);
      knrbCurve *piece =
          ikglPSFitSamples(KGL_3D_TO_PS, 4, chain.samples.front(), chain.samples.back(), m);
      ASSERT_NE(piece, nullptr) << m;
      EXPECT_EQ(piece->polygon->count, controls) << m;
      double start[3], end[3];
      knrbCurveGetPoint(piece, 0, start);
      knrbCurveGetPoint(piece, 1, end);
      expectPoint(start, 0, 0, 0, 1e-12); // through the run's ends
      expectPoint(end, 1, 1, 0, 1e-12);
      if (m <= 5) // interpolation: through every sample
        for (kglPSSample *s : chain.samples) {
          double p[3];
          knrbCurveGetPoint(piece, s->chord, p);
          expectPoint(p, s->targetPS[0], s->targetPS[1], 0, 1e-9);
        }
      knrbCurveFree(piece);
      knrbCurve *linear =
          ikglPSFitSamples(KGL_3D_TO_PS, 2, chain.samples.front(), chain.samples.back(), m);
      ASSERT_NE(linear, nullptr);
      EXPECT_EQ(linear->knots->order, 2);
      EXPECT_EQ(linear->polygon->count, m);
      knrbCurveFree(linear);
    }
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, AKnotOfFullMultiplicityEndsARun) {
  PoolWatch pools;
  {
    // Two cubic arcs in a plane meeting in a corner knot (multiplicity 3).
    const double knots[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    const double points[7][4] = {{0, 0, 0, 1}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 0, 0, 1},
                                 {3, 2, 0, 1}, {4, 3, 0, 1}, {5, 1, 0, 1}};
    knrbCurve *nurbs = knrbCurveCreate(4, 11, knots, 7, points, 0, 0);
    ASSERT_NE(nurbs, nullptr);
    SurfacePtr cylinder(kglSurfaceCreatePlane(O, X, Y, Z)); // the engine takes any surface
    double u[2] = {-1, 6}, v[2] = {-1, 4};
    kglSurfaceSetRange(cylinder.get(), u, v);
    kglPSSample *first, *last;
    int breakpoints;
    ASSERT_GE(ikglPSSampleCurve(KGL_3D_TO_PS, nurbs, cylinder.get(), nullptr, 0, &first, &last,
                                &breakpoints),
              0);
    EXPECT_EQ(breakpoints, 2);
    int count = 0;
    for (kglPSSample *s = first; s; s = s->next) count++;
    EXPECT_EQ(count, 5); // two knot spans: knots and midpoints
    // The joined fit is one curve through both arcs.
    kglCurve *fitted =
        ikglPSFitRuns(KGL_3D_TO_PS, nurbs, cylinder.get(), nullptr, first, last, breakpoints);
    ASSERT_NE(fitted, nullptr);
    CurvePtr source(kglCurveCreateNurb(knrbCurveCopy(nurbs)));
    EXPECT_LT(deviation(cylinder.get(), fitted, source.get()), POINT_TOLERANCE);
    kglCurveRelease(fitted);
    ikglPSSamplesFree(first);
    knrbCurveFree(nurbs);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, AFitThatCannotReachTheToleranceStopsWithinItsBudget) {
  PoolWatch pools;
  {
    kglSetTolerance(1e-12); // a point tolerance no fit reaches
    SurfacePtr torus(kglSurfaceCreateTorus(O, X, Y, Z, 5, X, Z, Y, 1));
    const double path[3][3] = {{0.2, 0.3, 0}, {2, 2, 0}, {4, 1, 0}};
    CurvePtr ps(nurbsOf(kglCurveCreatePolyline(3, path)));
    CurvePtr space(kglSurfacePSCurveToCurve(torus.get(), ps.get()));
    ASSERT_NE(space, nullptr); // the best of its tries, not a failure
    kglSetTolerance(TOLERANCE);
    CurvePtr check(kglSurfaceCurveToPSCurve(torus.get(), space.get()));
    ASSERT_NE(check, nullptr);
    EXPECT_LT(deviation(torus.get(), check.get(), space.get()), 1e-4);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(PSCurveTest, ASurfaceClosedWhereItsTypeCannotBeFailsThatCurveOnly) {
  PoolWatch pools;
  {
    SurfacePtr plane(kglSurfaceCreatePlane(O, X, Y, Z));
    double u[2] = {0, 1}, v[2] = {0, 1};
    kglSurfaceSetRange(plane.get(), u, v);
    plane->flags |= KGL_SURFACE_U_CLOSED; // no plane closes
    Chain chain(3);
    kpgErrorClearLast();
    EXPECT_EQ(ikglSurfaceUnwrapSamples(plane.get(), chain.samples.front(), 0), -1);
    EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("Got unexpected U closed surface type 5"),
              std::string::npos);
    SurfacePtr sphere(kglSurfaceCreateSphere(O, X, Y, Z, 2));
    sphere->flags |= KGL_SURFACE_V_CLOSED; // nor does a sphere in v
    CurvePtr ring(slantedRing(0));
    kglCurve *ps = kglSurfaceCurveToPSCurve(sphere.get(), ring.get());
    EXPECT_EQ(ps, nullptr); // the process goes on
    EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("Got unexpected V closed surface type 8"),
              std::string::npos);
  }
  EXPECT_EQ(pools.outstanding(), 0);
}

} // namespace

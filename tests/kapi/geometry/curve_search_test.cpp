// Curve point search by type, with seeds, reversed curves, end snapping and
// the tolerance bits; curve copies between frames and the plane wrappers.
#include <cmath>
#include <memory>

#include "kgl_test_util.h"

namespace {

using namespace kgltest;

struct Release {
  void operator()(kglCurve *c) const { kglCurveRelease(c); }
};
using CurvePtr = std::unique_ptr<kglCurve, Release>;

class CurveSearch : public KglTest {
 protected:
  void TearDown() override { kglSetTolerance(0); }
};

CurvePtr circle(double r) {
  double c[3] = {1, 2, 3}, x[3] = {1, 0, 0}, n[3] = {0, 0, 1};
  return CurvePtr(kglCurveCreateCircle(c, x, nullptr, n, r));
}

CurvePtr ellipse() {
  double c[3] = {0, 0, 0}, x[3] = {0, 1, 0}, y[3] = {0, 0, 1};
  return CurvePtr(kglCurveCreateEllipse(c, x, y, nullptr, 3, 1));
}

CurvePtr polyline() {
  double p[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {5, 2, 1}};
  return CurvePtr(kglCurveCreatePolyline(4, p));
}

// A curve of every type: circle, ellipse, line, polyline, nurb, composite.
std::vector<CurvePtr> everyType() {
  std::vector<CurvePtr> curves;
  curves.push_back(circle(2));
  curves.push_back(ellipse());
  curves.emplace_back(line(1, 1, 7, 2, 0, 1));
  curves.push_back(polyline());
  CurvePtr round = circle(1.5);
  curves.emplace_back(kglCurveToNurb(round.get(), nullptr));
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 0, 1, 0)};
  curves.emplace_back(kglCurveCreateComposite(2, members));
  return curves;
}

// Points of every curve type searched at their own parameters come back at
// those parameters, with and without a seed, forward and reversed.
TEST_F(CurveSearch, PointsOfTheCurveGiveTheirParameters) {
  kglSetTolerance(1e-3);
  for (auto &owned : everyType()) {
    kglCurve *c = owned.get();
    ASSERT_NE(c, nullptr);
    for (int reversed = 0; reversed < 2; reversed++) {
      if (reversed) kglCurveReverse(c);
      for (double f : {0.0, 0.13, 0.5, 0.77, 1.0}) {
        double t = c->t0 + f * (c->t1 - c->t0), found = -99, q[3];
        std::array<double, 3> p = pointAt(c, t);
        SCOPED_TRACE(testing::Message()
                     << "type " << (int)c->type << " reversed " << reversed << " t " << t);
        EXPECT_EQ(kglCurveFindPoint(c, nullptr, p.data(), &found, q), 1);
        EXPECT_NEAR(distance(pointAt(c, found), p), 0, 1e-6);
        double seed = t + 0.01 * (c->t1 - c->t0);
        EXPECT_EQ(kglCurveFindPoint(c, &seed, p.data(), &found, q), 1);
        EXPECT_NEAR(distance(pointAt(c, found), p), 0, 1e-6);
        if (c->type != KGL_CURVE_NURB && c->type != KGL_CURVE_CIRCLE) {
          EXPECT_NEAR(found, t, 1e-9);
        }
      }
    }
  }
}

TEST_F(CurveSearch, ZeroLineAndDegenerateSnapToTheirStart) {
  double p[3] = {5, 5, 5}, o[3] = {1, 2, 3}, t = -1, q[3];
  CurvePtr zero(line(1, 2, 3, 0, 0, 0));
  double range[2] = {0.25, 0.75};
  kglCurveSetRange(zero.get(), range);
  EXPECT_EQ(kglCurveFindPoint(zero.get(), nullptr, p, &t, q), 1); // no tolerance set
  EXPECT_EQ(t, 0.25);
  CurvePtr point(kglCurveCreateDegenerate(o));
  EXPECT_EQ(kglCurveFindPoint(point.get(), nullptr, p, &t, q), 1);
  EXPECT_EQ(t, 0);
  expectPoint(q, 1, 2, 3);
}

TEST_F(CurveSearch, EndsClampSnapAndTheToleranceBits) {
  kglSetTolerance(1); // point tolerance 0.001
  CurvePtr c(line(0, 0, 0, 10, 0, 0));
  const struct {
    double x, y;
    bool seeded;
    double t;
    int result;
  } cases[] = {
      {12, 0, false, 1, 0x1001},                // beyond the end: t1 exactly
      {-3, 0, false, 0, 0x1001},                // before the start
      {10 * (1 - 5e-7), 0, false, 1 - 5e-7, 1}, // near the end, but the foot is nearer
      {10 * (1 - 5e-7), 0, true, 1 - 5e-7, 1},
      {5, 0.0005, false, 0.5, 1},   // within the tolerance
      {5, 0.5, false, 0.5, 0x1001}, // farther
  };
  for (const auto &k : cases) {
    double p[3] = {k.x, k.y, 0}, seed = 0.5, t = -1, q[3];
    EXPECT_EQ(kglCurveFindPoint(c.get(), k.seeded ? &seed : nullptr, p, &t, q), k.result) << k.x;
    EXPECT_NEAR(t, k.t, 1e-12) << k.x;
  }
}

TEST_F(CurveSearch, CircleSeamFollowsTheSeed) {
  CurvePtr c = circle(1);
  double p[3] = {1 + std::cos(-0.1), 2 + std::sin(-0.1), 3}, t, q[3];
  double seed = 6.2;
  ASSERT_EQ(kglCurveFindPoint(c.get(), &seed, p, &t, q), 1);
  EXPECT_NEAR(t, 2 * M_PI - 0.1, 1e-12);
  // A seed near 0 takes the other turn, clamped into the range.
  seed = 0.05;
  ASSERT_EQ(kglCurveFindPoint(c.get(), &seed, p, &t, q), 1);
  EXPECT_EQ(t, 0);
  // No seed: the turn nearer the range.
  ASSERT_EQ(kglCurveFindPoint(c.get(), nullptr, p, &t, q), 1);
  EXPECT_NEAR(t, 2 * M_PI - 0.1, 1e-12);
  // A singular frame (no normal) cannot be solved.
  double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  CurvePtr flat(kglCurveCreateEllipse(centre, x, y, nullptr, 1, 1));
  auto *data = static_cast<kglConicData *>(flat->data);
  data->axisZ[0] = data->axisZ[1] = data->axisZ[2] = 0;
  EXPECT_EQ(kglCurveFindPoint(flat.get(), nullptr, p, &t, q), -1);
}

TEST_F(CurveSearch, CompositeTiesGoToTheEarlierMember) {
  // Two members touching at (1, 0): a point straight above the joint is as
  // near to the end of the first as to the start of the second.
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), line(1, 0, 0, 1, 0, 0)};
  CurvePtr c(kglCurveCreateComposite(2, members));
  double p[3] = {1, 1, 0}, t, q[3];
  ASSERT_EQ(kglCurveFindPoint(c.get(), nullptr, p, &t, q), 1);
  EXPECT_EQ(t, 1); // member 0 at its end
  double far[3] = {1.5, 3, 0};
  ASSERT_EQ(kglCurveFindPoint(c.get(), nullptr, far, &t, q), 1);
  EXPECT_DOUBLE_EQ(t, 1.5);
}

TEST_F(CurveSearch, PolylineWeighsBothSegmentsOfTheNearestVertex) {
  CurvePtr c = polyline();
  const struct {
    double p[3];
    double t;
  } cases[] = {
      {{1, -1, 0}, 0.5},     // first segment
      {{2.5, 0.5, 0}, 1.25}, // near vertex 1, closer to the second segment's line
      {{1.5, 0.2, 0}, 0.75},
      {{5, 2, 1}, 3},
  };
  for (const auto &k : cases) {
    double t, q[3];
    ASSERT_EQ(kglCurveFindPoint(c.get(), nullptr, k.p, &t, q), 1);
    EXPECT_NEAR(t, k.t, 1e-12) << k.p[0] << "," << k.p[1];
  }
}

TEST_F(CurveSearch, BadTypeIsReported) {
  CurvePtr c(line(0, 0, 0, 1, 0, 0));
  c->type = 42;
  double p[3] = {0, 0, 0}, t, q[3];
  EXPECT_EQ(kglCurveFindPoint(c.get(), nullptr, p, &t, q), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9011);
  c->type = KGL_CURVE_LINE;
}

// ---- frame copies ----

const double O1[3] = {10, 0, 0}, X1[3] = {0, 1, 0}, Y1[3] = {-1, 0, 0}, Z1[3] = {0, 0, 1};
const double O2[3] = {0, 0, 5}, X2[3] = {2, 0, 0}, Y2[3] = {0, 2, 0}, Z2[3] = {0, 0, 2};

// The point with the same local coordinates in frame 1 as p has in frame 2.
std::array<double, 3> mapped(const std::array<double, 3> &p, bool flat) {
  double a = (p[0] - O2[0]) / 2, b = (p[1] - O2[1]) / 2, c = (p[2] - O2[2]) / 2;
  std::array<double, 3> r;
  for (int i = 0; i < 3; i++) r[i] = O1[i] + a * X1[i] + b * Y1[i] + c * Z1[i];
  if (flat) r[2] = 0;
  return r;
}

TEST_F(CurveSearch, TransformCopyKeepsLocalCoordinates) {
  PoolWatch watch;
  {
    for (auto &source : everyType()) {
      double range[2] = {source->t0 + 0.1 * (source->t1 - source->t0), source->t1};
      kglCurveSetRange(source.get(), range);
      kglCurveReverse(source.get());
      for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << "type " << (int)source->type << " mode " << mode);
        CurvePtr copy(kglCurveTransformCopy(mode, source.get(), O1, X1, Y1, Z1, O2, X2, Y2, Z2));
        if (source->type == KGL_CURVE_ELLIPSE && mode != 2) { // upright: seen edge-on
          EXPECT_EQ(copy, nullptr);
          continue;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->t0, source->t0);
        EXPECT_EQ(copy->t1, source->t1);
        EXPECT_EQ(copy->flags & KGL_CURVE_REVERSED, KGL_CURVE_REVERSED);
        for (double f : {0.0, 0.3, 1.0}) {
          double t = source->t0 + f * (source->t1 - source->t0);
          std::array<double, 3> want = mapped(pointAt(source.get(), t), mode != 2);
          EXPECT_NEAR(distance(pointAt(copy.get(), t), want), 0, 1e-12);
        }
      }
    }
  }
  EXPECT_EQ(watch.outstanding(), 0);
}

TEST_F(CurveSearch, TransformCopyRefusals) {
  // A circle whose plane stands upright on the target XY plane is seen edge-on.
  double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, n[3] = {0, 1, 0};
  CurvePtr upright(kglCurveCreateCircle(c, x, nullptr, n, 1));
  const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0}, ez[3] = {0, 0, 1};
  EXPECT_EQ(kglCurveTransformCopy(3, upright.get(), o, ex, ey, ez, o, ex, ey, ez), nullptr);
  CurvePtr standing(kglCurveTransformCopy(2, upright.get(), o, ex, ey, ez, o, ex, ey, ez));
  EXPECT_NE(standing, nullptr);
  // A pslist stays a pslist.
  double p[2][3] = {{0, 0, 0}, {1, 1, 1}};
  CurvePtr ps(kglCurveCreatePslist(2, p));
  CurvePtr psCopy(kglCurveTransformCopy(1, ps.get(), o, ex, ey, ez, o, ex, ey, ez));
  ASSERT_NE(psCopy, nullptr);
  EXPECT_EQ(psCopy->type, KGL_CURVE_PSLIST);
  expectPoint(pointAt(psCopy.get(), 1).data(), 1, 1, 0);
  // A singular source frame.
  const double flat[3] = {0, 0, 0};
  kpgErrorClearLast();
  EXPECT_EQ(kglCurveTransformCopy(2, ps.get(), o, ex, ey, ez, o, ex, ey, flat), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 9009);
}

TEST_F(CurveSearch, PlaneWrappersGoThroughTheParameterSpace) {
  kglPlaneData frame = {{0, 0, 4}, {0, 2, 0}, {-1, 0, 0}, {0, 0, 1}};
  kglSurface plane{};
  plane.type = KGL_SURFACE_PLANE;
  plane.data = &frame;
  CurvePtr c(line(1, 2, 4, 0, 4, 0));
  CurvePtr ps(kglPlaneCurveToPSCurve(&plane, c.get()));
  ASSERT_NE(ps, nullptr);
  expectPoint(pointAt(ps.get(), 0).data(), 1, -1, 0); // (u, v): 1*(0,2,0) + -1*(-1,0,0)
  expectPoint(pointAt(ps.get(), 1).data(), 3, -1, 0);
  CurvePtr back(kglPlanePSCurveToCurve(&plane, ps.get()));
  ASSERT_NE(back, nullptr);
  expectPoint(pointAt(back.get(), 1).data(), 1, 6, 4);
  plane.type = KGL_SURFACE_CYLINDER;
  EXPECT_EQ(kglPlaneCurveToPSCurve(&plane, c.get()), nullptr);
}

} // namespace

// Surface closest point: sample seeds (checked against a plain scan of the
// grid), result flags, poles, the sample cache's life, and the grid
// parameters with their chord sums.
#include <random>

#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

const double pi = 3.141592653589793;

// The seeds by the plain scan of every sample: rows from the last to the
// first, columns likewise, strict improvements only.
int scanSeeds(const knrbSurfaceSampleCache *c, const double p[3], double seeds[2][2]) {
  auto d2 = [&](int i, int j) {
    const double *s = c->rows[i][j];
    return (s[0] - p[0]) * (s[0] - p[0]) + (s[1] - p[1]) * (s[1] - p[1]) +
           (s[2] - p[2]) * (s[2] - p[2]);
  };
  int i0 = -1, j0 = -1;
  double best = 0;
  for (int i = c->uCount - 1; i >= 0; i--)
    for (int j = c->vCount - 1; j >= 0; j--)
      if (i0 < 0 || d2(i, j) < best) i0 = i, j0 = j, best = d2(i, j);
  seeds[0][0] = c->uSamples[i0], seeds[0][1] = c->vSamples[j0];
  double e = 100 * best;
  int i1 = -1, j1 = -1;
  for (int i = c->uCount - 1; i >= 0; i--)
    for (int j = c->vCount - 1; j >= 0; j--) {
      double d = d2(i, j);
      if (!(d < e) || std::abs(i - i0) + std::abs(j - j0) <= 2) continue;
      int hi = (i + i0) / 2, hj = (j + j0) / 2;
      if (hi == i) hi = i0;
      if (hj == j) hj = j0;
      if (d2(hi, hj) > d) i1 = i, j1 = j, e = d;
    }
  if (i1 < 0) return 1;
  seeds[1][0] = c->uSamples[i1], seeds[1][1] = c->vSamples[j1];
  return 2;
}

// A wavy bicubic of 26 x 20 spans with a fold: enough samples for a deep
// search tree, and places where two sheets lie close.
knrbSurface *wavySurface() {
  return makeSurface(4, 4, 29, 23, [](int u, int v) {
    double x = u < 15 ? u : 29 - u, z = u < 15 ? 0.0 : 0.8;
    return Cart{x, 0.5 * v, z + 0.3 * std::sin(0.7 * u) * std::cos(0.5 * v), 1.0 + 0.1 * (v % 3)};
  });
}

// A flat sheet folded back on itself: U runs along the top (z = h) from
// x = 0 to 1, down the edge and back along the bottom (z = -h).
knrbSurface *foldedSheet(double h) {
  return makeSurface(2, {0, 0, 1, 2, 3, 3}, 2, {0, 0, 1, 1}, 4, 2, [h](int u, int v) {
    const double xs[4] = {0, 1, 1, 0}, zs[4] = {h, h, -h, -h};
    return Cart{xs[u], (double)v, zs[u]};
  });
}

// The grid's candidate parameters of one direction, before thinning.
std::vector<double> candidates(const knrbSurface *s, bool u) {
  const knrbControlNet *net = s->net;
  const knrbKnots *k = u ? s->uKnots : s->vKnots;
  int count = u ? net->uCount : net->vCount;
  std::vector<double> sums(count, 0.0), out(1 + count * k->order);
  if (u)
    knrbControlNetLengthsU(net->uCount, net->vCount, net->rows, sums.data());
  else
    knrbControlNetLengthsV(net->uCount, net->vCount, net->rows, sums.data());
  int n = 0;
  knrbKnotsSampleParameters(k->order, k->count, k->knots, sums.data(), &n, out.data());
  out.resize(n);
  return out;
}

void offsetAlongNormal(const knrbSurface *s, double u, double v, double distance, double p[3]) {
  double n[3];
  knrbSurfaceGetPoint(s, u, v, p);
  ASSERT_EQ(knrbSurfaceGetNormal(s, u, v, n), 0);
  for (int k = 0; k < 3; k++) p[k] += distance * n[k];
}

} // namespace

TEST(KnrbSurfaceSampleCache, PlacesKSamplesPerSpan) {
  SurfacePtr s(sampleSurface()); // U: 3 non-empty spans of order 4; V: 3 of order 3
  knrbSurfaceSampleCache *c = knrbSurfaceBuildSampleCache(s.get());
  ASSERT_EQ(c->uCount, 12);
  ASSERT_EQ(c->vCount, 9);
  EXPECT_EQ(c->uSamples[0], 0.125);
  EXPECT_EQ(c->uSamples[4], 1.125);
  EXPECT_EQ(c->uSamples[11], 2.875);
  EXPECT_DOUBLE_EQ(c->vSamples[0], 1 + 0.25 / 6);
  double p[3];
  knrbSurfaceGetPoint(s.get(), c->uSamples[5], c->vSamples[7], p);
  for (int k = 0; k < 3; k++) EXPECT_EQ(c->rows[5][7][k], p[k]);
  knrbSurfaceSampleCacheFree(c);
}

TEST(KnrbSurfaceFindNearestSample, SameSeedsAsAScanOfTheWholeGrid) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> x(-2, 16), y(-1, 12), z(-1.5, 2.5);
  for (int which = 0; which < 3; which++) {
    SurfacePtr s(which == 0   ? wavySurface()
                 : which == 1 ? foldedSheet(0.1)
                              // A plane of dyadic samples: exact ties everywhere.
                              : makeSurface(2, 2, 9, 7, [](int u, int v) {
                                  return Cart{(double)u, (double)v, 0};
                                }));
    int twos = 0;
    for (int trial = 0; trial < 400; trial++) {
      double p[3] = {x(random), y(random), z(random)};
      if (which == 1) p[0] *= 0.1, p[1] *= 0.1, p[2] *= 0.1;
      if (which == 2) p[0] = std::round(4 * p[0]) / 4, p[1] = std::round(4 * p[1]) / 4, p[2] = 0.5;
      double got[2][2], want[2][2];
      int n = knrbSurfaceFindNearestSample(s.get(), p, got);
      int m = scanSeeds(s->cache, p, want);
      ASSERT_EQ(n, m) << which << " " << trial;
      for (int k = 0; k < n; k++) {
        EXPECT_EQ(got[k][0], want[k][0]) << which << " " << trial;
        EXPECT_EQ(got[k][1], want[k][1]) << which << " " << trial;
      }
      twos += n == 2;
    }
    // A plane never rises between two samples: one seed only.
    EXPECT_EQ(twos > 0, which != 2) << which;
  }
}

TEST(KnrbSurfaceFindPoint, PointOnASampleGivesItsParameters) {
  SurfacePtr s(wavySurface());
  knrbSurfaceSampleCache *c = knrbSurfaceBuildSampleCache(s.get());
  double u = c->uSamples[37], v = c->vSamples[21];
  knrbSurfaceSampleCacheFree(c);
  double p[3], uv[2], q[3];
  knrbSurfaceGetPoint(s.get(), u, v, p);
  EXPECT_EQ(knrbSurfaceFindPoint(s.get(), 1e-6, nullptr, p, uv, q, nullptr, nullptr), KNRB_FOUND);
  EXPECT_EQ(uv[0], u);
  EXPECT_EQ(uv[1], v);
}

TEST(KnrbSurfaceFindPoint, FindsTheFootOfPointsOffTheSurface) {
  for (int which = 0; which < 2; which++) {
    double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    double mx[3] = {4, 0, 0}, my[3] = {0, 4, 0}, nx[3] = {1, 0, 0}, ny[3] = {0, 0, 1};
    SurfacePtr s(which == 0
                     ? wavySurface()
                     : knrbSurfaceCreateTorus(o, mx, my, z, nx, ny, z, 1, 1, 0, 2 * pi, 0, 2 * pi));
    (void)x, (void)y;
    double ur[2], vr[2];
    knrbSurfaceGetRange(s.get(), ur, vr);
    std::mt19937 random(5);
    std::uniform_real_distribution<double> f(0.05, 0.95), off(-0.2, 0.2);
    for (int trial = 0; trial < 60; trial++) {
      double u = ur[0] + (ur[1] - ur[0]) * f(random), v = vr[0] + (vr[1] - vr[0]) * f(random);
      double p[3], uv[2], q[3];
      offsetAlongNormal(s.get(), u, v, off(random), p);
      int result = knrbSurfaceFindPoint(s.get(), 1e-7, nullptr, p, uv, q, nullptr, nullptr);
      EXPECT_TRUE(result & KNRB_FOUND);
      // The offset is perpendicular to both tangents at the answer...
      double d0[6], d1[3], *rows[2] = {d0, d1};
      knrbSurfaceEvaluateDerivatives(s.get(), uv[0], uv[1], 1, rows);
      double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
      double su = std::hypot(d1[0], d1[1], d1[2]), sv = std::hypot(d0[3], d0[4], d0[5]);
      EXPECT_LT(std::fabs(d[0] * d1[0] + d[1] * d1[1] + d[2] * d1[2]) / su, 1e-6) << trial;
      EXPECT_LT(std::fabs(d[0] * d0[3] + d[1] * d0[4] + d[2] * d0[5]) / sv, 1e-6) << trial;
      // ...and no nearer than the point it was made from.
      double made[3];
      knrbSurfaceGetPoint(s.get(), u, v, made);
      EXPECT_LE(dist(p, q), dist(p, made) + 1e-9) << trial;
    }
  }
}

TEST(KnrbSurfaceFindPoint, TwoSheetsGiveTwoAnswers) {
  SurfacePtr s(foldedSheet(0.1));
  const double p[3] = {0.5, 0.5, 0.0};
  for (auto [tolerance, expected] : {std::pair{0.2, 0x3}, std::pair{0.01, 0x3003}}) {
    double uv[2], q[3], uv2[2] = {-1, -1}, q2[3];
    int result = knrbSurfaceFindPoint(s.get(), tolerance, nullptr, p, uv, q, uv2, q2);
    EXPECT_EQ(result, expected) << tolerance;
    double first = std::min(uv[0], uv2[0]), second = std::max(uv[0], uv2[0]);
    EXPECT_NEAR(first, 0.5, 1e-12);
    EXPECT_NEAR(second, 2.5, 1e-12);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    EXPECT_NEAR(uv2[1], 0.5, 1e-12);
    EXPECT_LE(dist(p, q), dist(p, q2)); // the farther answer is the second
    EXPECT_NEAR(std::fabs(q2[2]), 0.1, 1e-12);
  }
  // Without uv2 nothing is written for the second answer.
  double uv[2], q[3], q2[3] = {7, 7, 7};
  knrbSurfaceFindPoint(s.get(), 0.2, nullptr, p, uv, q, nullptr, q2);
  EXPECT_EQ(q2[0], 7.0);
}

TEST(KnrbSurfaceFindPoint, SeededPointFarFromTheSurface) {
  SurfacePtr s(sampleSurface());
  double p[3], uv[2], q[3];
  offsetAlongNormal(s.get(), 1.5, 1.5, 0.2, p);
  const double seed[2] = {1.4, 1.6};
  EXPECT_EQ(knrbSurfaceFindPoint(s.get(), 0.01, seed, p, uv, q, nullptr, nullptr),
            KNRB_FOUND | KNRB_FAR);
  // The iteration stops once a step gains less than 1e-4 of the squared tolerance.
  EXPECT_NEAR(uv[0], 1.5, 1e-3);
  EXPECT_NEAR(uv[1], 1.5, 1e-3);
}

TEST(KnrbSurfaceFindPoint, AnswersOnAPoleTakeThePoleKnotAndTheSeed) {
  // A cone whose first U row collapses onto the apex (0, 0, 1).
  double apex[3] = {0, 0, 1}, base[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  CurvePtr top(knrbCurveCreateCircularArc(apex, x, y, 0.0, 0, 2 * pi));
  CurvePtr bottom(knrbCurveCreateCircularArc(base, x, y, 1.0, 0, 2 * pi));
  const knrbCurve *pair[2] = {top.get(), bottom.get()};
  SurfacePtr cone(knrbSurfaceCreateRuledV(pair));
  ASSERT_TRUE(cone->flags & KNRB_SURFACE_POLE_U_START);
  const double seed[2] = {0.3, 0.7};
  double uv[2], q[3];
  EXPECT_EQ(knrbSurfaceFindPoint(cone.get(), 1e-6, seed, apex, uv, q, nullptr, nullptr),
            KNRB_FOUND | KNRB_ON_POLE_U);
  EXPECT_EQ(uv[0], 0.0);
  EXPECT_EQ(uv[1], 0.7);
  EXPECT_LT(dist(q, apex), 1e-12);
  // Without a seed the pole knot is set and the other parameter kept.
  EXPECT_EQ(knrbSurfaceFindPoint(cone.get(), 1e-6, nullptr, apex, uv, q, nullptr, nullptr) &
                KNRB_ON_POLE_U,
            KNRB_ON_POLE_U);
  EXPECT_EQ(uv[0], 0.0);
  // The kit's cone with a zero first radius has its pole at V start.
  double z[3] = {0, 0, 1};
  SurfacePtr kitCone(knrbSurfaceCreateCone(base, x, y, z, 0.0, 1.0, 1.0, 0, 2 * pi));
  EXPECT_EQ(knrbSurfaceFindPoint(kitCone.get(), 1e-6, seed, base, uv, q, nullptr, nullptr),
            KNRB_FOUND | KNRB_ON_POLE_V);
  EXPECT_EQ(uv[0], 0.3);
  EXPECT_EQ(uv[1], 0.0);
}

TEST(KnrbSurfaceSampleCache, RebuiltWhenTheSurfaceChanges) {
  SurfacePtr s(wavySurface());
  double p[3] = {3, 2, 0.5}, seeds[2][2];
  knrbSurfaceFindNearestSample(s.get(), p, seeds);
  const knrbSurfaceSampleCache *first = s->cache;
  knrbSurfaceFindNearestSample(s.get(), p, seeds);
  EXPECT_EQ(s->cache, first); // unchanged surface: the same samples
  auto matches = [&]() {
    const knrbSurfaceSampleCache *c = s->cache;
    for (int i = 0; i < c->uCount; i += 7)
      for (int j = 0; j < c->vCount; j += 5) {
        double q[3];
        knrbSurfaceGetPoint(s.get(), c->uSamples[i], c->vSamples[j], q);
        if (dist(q, c->rows[i][j]) != 0.0) return false;
      }
    return true;
  };
  const double origin[3] = {100, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const std::function<void()> changes[] = {
      [&] { knrbSurfaceTransform(s.get(), origin, x, y, z); },
      [&] { s->net->rows[12][9][2] += 0.5; },
      [&] { knrbKnotsRescale(s->uKnots, 0, 1); },
      [&] { s->rational = 0; },
  };
  for (const auto &change : changes) {
    change();
    EXPECT_FALSE(matches());
    knrbSurfaceFindNearestSample(s.get(), p, seeds);
    EXPECT_TRUE(matches());
  }
  // A point on the moved surface is found there.
  double u[2], v[2], on[3], uv[2], q[3];
  knrbSurfaceGetRange(s.get(), u, v);
  knrbSurfaceGetPoint(s.get(), 0.3, 4.1, on);
  knrbSurfaceFindPoint(s.get(), 1e-9, nullptr, on, uv, q, nullptr, nullptr);
  EXPECT_LT(dist(on, q), 1e-9);
  // Copies start without samples.
  SurfacePtr copy(knrbSurfaceCopy(s.get()));
  EXPECT_EQ(copy->cache, nullptr);
}

TEST(KnrbControlNetLengths, CumulativeChordSums) {
  SurfacePtr s(makeSurface(2, 2, 3, 2, [](int u, int v) {
    return Cart{u * 3.0, v * 4.0, 0, u == 1 ? 2.0 : 1.0};
  }));
  double us[3] = {0, 0, 0}, vs[2] = {0, 0};
  knrbControlNetLengthsU(3, 2, s->net->rows, us);
  knrbControlNetLengthsV(3, 2, s->net->rows, vs);
  EXPECT_EQ(us[0], 0.0);
  EXPECT_DOUBLE_EQ(us[1], 6.0); // two columns, 3 each (the weight divided out)
  EXPECT_DOUBLE_EQ(us[2], 12.0);
  EXPECT_DOUBLE_EQ(vs[1], 12.0); // three rows, 4 each
}

TEST(KnrbSurfaceGridParameters, BilinearGivesItsEndKnots) {
  const double corners[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 1}};
  SurfacePtr b(knrbSurfaceCreateBilinear(corners));
  int nu, nv;
  double *us, *vs;
  knrbSurfaceGridParameters(b.get(), 0.0, &nu, &us, &nv, &vs);
  EXPECT_EQ(std::vector<double>(us, us + nu), (std::vector<double>{0, 1}));
  EXPECT_EQ(std::vector<double>(vs, vs + nv), (std::vector<double>{0, 1}));
  free(us);
  free(vs);
}

TEST(KnrbSurfaceGridParameters, BreakpointsStayAndDroppedLinesAreWithinTheChord) {
  // A triple interior knot at 1.5 in U (order 4) and a double one at 0.5 in
  // V (order 3): breakpoints both.
  std::vector<double> uk = {0, 0, 0, 0, 0.5, 1, 1.5, 1.5, 1.5, 2, 2.5, 3, 3, 3, 3};
  std::vector<double> vk = {0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1};
  SurfacePtr s(makeSurface(4, uk, 3, vk, 11, 7, [](int u, int v) {
    return Cart{(double)u, (double)v, 0.2 * std::sin(0.9 * u) + 0.05 * v * v};
  }));
  for (double tolerance : {0.0, 0.002, 0.05, 1e6}) {
    int nu, nv;
    double *us, *vs;
    knrbSurfaceGridParameters(s.get(), tolerance, &nu, &us, &nv, &vs);
    std::vector<double> U(us, us + nu), V(vs, vs + nv);
    free(us);
    free(vs);
    EXPECT_TRUE(std::is_sorted(U.begin(), U.end()));
    for (double b : {0.0, 1.5, 3.0}) EXPECT_NE(std::find(U.begin(), U.end(), b), U.end()) << b;
    for (double b : {0.0, 0.5, 1.0}) EXPECT_NE(std::find(V.begin(), V.end(), b), V.end()) << b;
    if (tolerance == 1e6) {
      EXPECT_EQ(U, (std::vector<double>{0, 1.5, 3}));
      EXPECT_EQ(V, (std::vector<double>{0, 0.5, 1}));
    }
    if (tolerance == 0.0) {
      EXPECT_EQ((int)U.size(), 1 + 6 * 3); // nothing straight in U
    }
    // Along every line of V candidates, the surface at a dropped U candidate
    // is within the tolerance of the chord between the kept ones around it.
    double worst = 0.0;
    for (double v : candidates(s.get(), false))
      for (double u : candidates(s.get(), true)) {
        auto next = std::lower_bound(U.begin(), U.end(), u);
        if (*next == u) continue;
        double a[3], b[3], p[3];
        knrbSurfaceGetPoint(s.get(), *(next - 1), v, a);
        knrbSurfaceGetPoint(s.get(), *next, v, b);
        knrbSurfaceGetPoint(s.get(), u, v, p);
        worst = std::max(worst, segmentDistance(p, a, b));
      }
    if (tolerance > 0 && tolerance < 1) {
      EXPECT_LE(worst, tolerance) << tolerance;
    }
    if (tolerance == 0.05) {
      EXPECT_LT(U.size() + V.size(), 19u + 9u); // something was thinned
    }
  }
}

TEST(KnrbSurfaceClosestPoint, UnusableSurfacesGiveNothing) {
  SurfacePtr s(sampleSurface());
  s->vKnots->count = 3; // no longer points + order
  double p[3] = {0, 0, 0}, seeds[2][2], uv[2], q[3];
  EXPECT_EQ(knrbSurfaceFindNearestSample(s.get(), p, seeds), 0);
  EXPECT_EQ(knrbSurfaceFindPoint(s.get(), 0.1, nullptr, p, uv, q, nullptr, nullptr), 0);
  EXPECT_EQ(knrbSurfaceBuildSampleCache(s.get()), nullptr);
  int nu = 5, nv = 5;
  double *us, *vs;
  knrbSurfaceGridParameters(s.get(), 0.1, &nu, &us, &nv, &vs);
  EXPECT_EQ(nu, 0);
  EXPECT_EQ(us, nullptr);
}

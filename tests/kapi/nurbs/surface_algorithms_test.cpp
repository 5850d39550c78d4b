// Surfaces from raw arrays: knot checks, levelling and clamping, extraction
// and refinement, each keeping the shape of the surface.
#include "kapi/nurbs/knrb_test_util.h"

using namespace knrbtest;

namespace {

// Net points of a wavy rational surface, V-major homogeneous for knrbSurfaceCreate.
std::vector<double> wavyPoints(int nu, int nv, bool rational) {
  // Each point is stored as (xw, yw, zw, w), with the weight cycling through 1, 1.25, 1.5 and
  // 1.75. For u = 1, v = 0 the weight is 1.75 and the values are 1.75, 0, 1.75 cos 1, 1.75.
  std::vector<double> h;
  // V is the outer loop, so point (u, v) starts at double 4 * (v * nu + u).
  // UnclampedKnotsGiveTheValidPart reads the array by that index.
  for (int v = 0; v < nv; v++)
    for (int u = 0; u < nu; u++) {
      double w = rational ? 1.0 + 0.25 * ((u * 3 + v) % 4) : 1.0;
      h.insert(h.end(), {u * w, v * w, std::cos(u + 0.7 * v) * w, w});
    }
  return h;
}

// Takes the point counts from the knots, so knots = points + order holds by itself: 8 knots of
// order 3 give 5 points.
knrbSurface *create(int uOrder, const std::vector<double> &uKnots, int vOrder,
                    const std::vector<double> &vKnots, bool rational = true) {
  int nu = (int)uKnots.size() - uOrder, nv = (int)vKnots.size() - vOrder;
  std::vector<double> h = wavyPoints(std::max(nu, 1), std::max(nv, 1), rational);
  return knrbSurfaceCreate(uOrder, (int)uKnots.size(), uKnots.data(), vOrder, (int)vKnots.size(),
                           vKnots.data(), nu, nv, reinterpret_cast<const double(*)[4]>(h.data()),
                           rational, 0);
}

struct ClampCase {
  const char *name;
  std::vector<double> uKnots, vKnots;
  int error; // 0: a surface comes back
};

} // namespace

TEST(KnrbSurfaceClamp, KnotChecksTable) {
  const std::vector<double> k3 = {0, 0, 0, 1, 1, 1}, v2 = {0, 0, 1, 1};
  // The levelled row drops by 1e-7 and is accepted, while the decreasing rows drop by 0.1 and are
  // refused, which brackets the threshold from both sides.
  const ClampCase cases[] = {
      {"clamped", k3, v2, 0},
      {"levelled", {0, 0, 0, 0.5, 0.4999999, 1, 1, 1}, v2, 0},
      {"S decreases", {0, 0, 0, 0.6, 0.5, 1, 1, 1}, v2, KNRB_ERR_SURFACE_U_KNOTS},
      {"T decreases", k3, {0, 0, 0.6, 0.5, 1, 1}, KNRB_ERR_SURFACE_V_KNOTS},
      {"S all equal", {2, 2, 2, 2, 2, 2}, v2, KNRB_ERR_SURFACE_U_KNOTS_NO_CHANGE},
      {"T all equal", k3, {1, 1, 1, 1}, KNRB_ERR_SURFACE_V_KNOTS_NO_CHANGE},
      {"S not a number", {0, 0, 0, std::nan(""), 1, 1, 1}, v2, KNRB_ERR_SURFACE_U_KNOTS},
  };
  for (const ClampCase &c : cases) {
    // Rows that succeed expect 0, which an error left by the row before would spoil.
    clearError();
    SurfacePtr s(create(3, c.uKnots, 2, c.vKnots));
    EXPECT_EQ(lastError(), c.error) << c.name;
    EXPECT_EQ(s == nullptr, c.error != 0) << c.name;
  }
  // The levelled knot takes the value before it.
  SurfacePtr s(create(3, {0, 0, 0, 0.5, 0.4999999, 1, 1, 1}, 2, v2));
  // The earlier value is taken over, not averaged: a mean would give 0.49999995 and fail this
  // exact comparison.
  EXPECT_EQ(knotsOf(s->uKnots), (std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1}));
}

TEST(KnrbSurfaceClamp, ClampedSurfaceComesBackWithItsFlags) {
  std::vector<double> k3 = {0, 0, 0, 1, 1, 1}, v2 = {0, 0, 1, 1};
  knrbSurface *raw =
      knrbSurfaceCreate(3, 6, nullptr, 2, 4, nullptr, 3, 2, nullptr, 0, KNRB_SURFACE_CLOSED_U);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->flags, KNRB_SURFACE_CLOSED_U); // stored as given
  std::copy(k3.begin(), k3.end(), raw->uKnots->knots);
  std::copy(v2.begin(), v2.end(), raw->vKnots->knots);
  for (int u = 0; u < 3; u++)
    for (int v = 0; v < 2; v++) {
      // Row 0 lies at z = 0 and the others at z = 1, so the first and last rows differ and the
      // surface is not closed in U, whatever the flag given above says.
      double *q = raw->net->rows[u][v];
      q[0] = u, q[1] = v, q[2] = u == 0 ? 0 : 1, q[3] = 1;
    }
  raw->net->rows[0][1][1] = 0; // row 0 collapses to one point: a pole at U start
  // The pointer that comes back is the one passed in, so a single SurfacePtr may own it; wrapping
  // raw as well would free it twice.
  SurfacePtr clamped(knrbSurfaceClamp(raw));
  EXPECT_EQ(clamped.get(), raw);
  // The flags are worked out afresh from the points: the closed flag is gone and the pole has been
  // found.
  EXPECT_EQ(clamped->flags, KNRB_SURFACE_POLE_U_START);
}

TEST(KnrbSurfaceClamp, UnclampedKnotsGiveTheValidPart) {
  // U knots 0 .. 5 of order 3 with 3 points per row: the valid range is 2 .. 3.
  std::vector<double> u = {0, 1, 2, 3, 4, 5}, v = {0, 0, 0, 0.5, 1, 2, 2, 2};
  SurfacePtr raw(knrbSurfaceCreate(3, 6, u.data(), 3, 8, v.data(), 3, 5, nullptr, 0, 0));
  ASSERT_NE(raw, nullptr); // no points given: not clamped yet
  std::vector<double> h = wavyPoints(3, 5, true);
  // Turns the V-major list into rows indexed by U first: i = 2, j = 1 reads from double 4 * (1 * 3
  // + 2) = 20.
  for (int j = 0; j < 5; j++)
    for (int i = 0; i < 3; i++) std::copy_n(&h[4 * (j * 3 + i)], 4, raw->net->rows[i][j]);
  // The surface was made with rational 0, but these points carry weights other than 1, so the flag
  // has to be set before the copy and the clamping.
  raw->rational = 1;
  // Clamping takes the surface over, so the shape to compare with must be copied first.
  SurfacePtr original(knrbSurfaceCopy(raw.get()));
  SurfacePtr clamped(knrbSurfaceClamp(raw.release()));
  ASSERT_NE(clamped, nullptr);
  EXPECT_EQ(knotsOf(clamped->uKnots), (std::vector<double>{2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(knotsOf(clamped->vKnots), v);
  EXPECT_EQ(clamped->net->uCount, 3);
  EXPECT_EQ(clamped->net->vCount, 5);
  EXPECT_LT(maxDeviation(original.get(), clamped.get(), 2, 3, 0, 2), 1e-14);
  // The same through the raw constructor with every array given.
  SurfacePtr direct(create(3, u, 3, v));
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(knotsOf(direct->uKnots), (std::vector<double>{2, 2, 2, 3, 3, 3}));
}

TEST(KnrbSurfaceCreate, RefusesOrdersAndCountsTheArraysCannotHold) {
  std::vector<double> big(2 * KNRB_MAX_ORDER + 2, 0.0);
  for (size_t i = 0; i < big.size(); i++) big[i] = i < big.size() / 2 ? 0 : 1;
  std::vector<double> v2 = {0, 0, 1, 1};
  std::vector<double> points(4 * (KNRB_MAX_ORDER + 1) * 2, 1.0);
  const auto *pts = reinterpret_cast<const double(*)[4]>(points.data());
  // Apart from the two rows with a wrong knot count, the sums agree: order 0 has 2 = 2 + 0 knots
  // and the last row 4 = 1 + 3. Those rows reach the checks on the order and on the number of
  // points.
  struct {
    int uOrder, uKnots, vOrder, vKnots, nu, nv, error;
  } cases[] = {
      {KNRB_MAX_ORDER + 1, (int)big.size(), 2, 4, KNRB_MAX_ORDER + 1, 2, KNRB_ERR_SURFACE_U_KNOTS},
      {2, 4, KNRB_MAX_ORDER + 1, (int)big.size(), 2, KNRB_MAX_ORDER + 1, KNRB_ERR_SURFACE_V_KNOTS},
      {0, 2, 2, 4, 2, 2, KNRB_ERR_SURFACE_U_KNOTS},
      {3, 7, 2, 4, 3, 2, KNRB_ERR_SURFACE_U_KNOTS}, // knots != points + order
      {2, 4, 2, 5, 2, 2, KNRB_ERR_SURFACE_V_KNOTS},
      {2, 4, 3, 4, 2, 1, KNRB_ERR_SURFACE_V_KNOTS}, // fewer points than the order
  };
  for (const auto &c : cases) {
    clearError();
    // Rows other than the two oversized ones get the four values of v2, even where they claim 7 or
    // 5 knots. They rely on the count being refused before the knots are read.
    const double *uk = c.uOrder > 2 && c.uKnots == (int)big.size() ? big.data() : v2.data();
    const double *vk = c.vOrder > 2 && c.vKnots == (int)big.size() ? big.data() : v2.data();
    EXPECT_EQ(
        knrbSurfaceCreate(c.uOrder, c.uKnots, uk, c.vOrder, c.vKnots, vk, c.nu, c.nv, pts, 0, 0),
        nullptr);
    EXPECT_EQ(lastError(), c.error);
  }
}

TEST(KnrbSurfaceCreate, PointsAreReadVMajor) {
  std::vector<double> k = {0, 0, 1, 1};
  // Six points: u 0..1 fastest, v 0..2.
  const double pts[6][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1},
                            {1, 1, 5, 1}, {0, 2, 0, 1}, {1, 2, 0, 1}};
  std::vector<double> kv = {0, 0, 0.5, 1, 1};
  SurfacePtr s(knrbSurfaceCreate(2, 4, k.data(), 2, 5, kv.data(), 2, 3, pts, 0, 0));
  ASSERT_NE(s, nullptr);
  // Index 3 of the list is v = 1, u = 1, since 3 = 1 * 2 + 1. Read with V fastest it would land in
  // rows[1][0].
  EXPECT_EQ(s->net->rows[1][1][2], 5.0);
  EXPECT_EQ(s->net->rows[0][2][1], 2.0);
}

TEST(KnrbSurfaceExtract, UnusableParametersGiveNull) {
  SurfacePtr s(sampleSurface());
  // The sample surface runs over U 0 .. 3 and V 1 .. 2. An empty and a reversed range come first,
  // then an end outside the range in each direction.
  EXPECT_EQ(knrbSurfaceExtract(s.get(), 1, 1, 1, 2), nullptr);
  EXPECT_EQ(knrbSurfaceExtract(s.get(), 2, 1, 1, 2), nullptr);
  EXPECT_EQ(knrbSurfaceExtract(s.get(), 0, 3.5, 1, 2), nullptr);
  EXPECT_EQ(knrbSurfaceExtract(s.get(), 0, 3, 0.5, 2), nullptr);
  EXPECT_EQ(knrbSurfaceExtract(s.get(), 0, 3, 1, std::nan("")), nullptr);
  EXPECT_EQ(knrbSurfaceExtract(nullptr, 0, 3, 1, 2), nullptr);
}

TEST(KnrbSurfaceExtract, PiecesKeepTheShape) {
  SurfacePtr s(sampleSurface());
  const double pieces[][4] = {
      {0.5, 2.5, 1.1, 1.9}, {1, 2, 1.25, 1.5}, {0, 3, 1, 2}, {2.2, 3, 1, 1.3}};
  for (const auto &r : pieces) {
    SurfacePtr e(knrbSurfaceExtract(s.get(), r[0], r[1], r[2], r[3]));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->uKnots->knots[0], r[0]);
    EXPECT_EQ(e->uKnots->knots[e->uKnots->count - 1], r[1]);
    EXPECT_EQ(e->vKnots->knots[0], r[2]);
    EXPECT_EQ(knrbKnotsCheck(e->uKnots), 0);
    EXPECT_EQ(knrbKnotsCheck(e->vKnots), 0);
    EXPECT_EQ(e->net->uCount, e->uKnots->count - 4);
    EXPECT_EQ(e->net->vCount, e->vKnots->count - 3);
    EXPECT_LT(maxDeviation(s.get(), e.get(), r[0], r[1], r[2], r[3]), 1e-13) << r[0];
  }
}

TEST(KnrbSurfaceExtract, FullEndsWithKnotsBeyondGiveAnUntrimmedCopy) {
  // Full multiplicity at 1 and 2 already, with knots beyond both.
  SurfacePtr s(makeSurface(2, {0, 1, 1, 2, 2, 3}, 2, {0, 0, 1, 1}, 4, 2, [](int u, int v) {
    return Cart{(double)u, (double)v, 0};
  }));
  // Both ends already hold their knot twice, which is the full order 2, so nothing is inserted and
  // the outer knots 0 and 3 stay. The valid range is still 1 .. 2.
  SurfacePtr e(knrbSurfaceExtract(s.get(), 1, 2, 0, 1));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(knotsOf(e->uKnots), knotsOf(s->uKnots));
  EXPECT_EQ(e->net->uCount, 4);
}

TEST(KnrbSurfaceRefine, OneUKnotAddsOneRow) {
  SurfacePtr s(sampleSurface());
  const double x[1] = {1.5};
  SurfacePtr r(knrbSurfaceRefine(s.get(), 1, x, 0, nullptr));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->net->uCount, s->net->uCount + 1);
  EXPECT_EQ(r->net->vCount, s->net->vCount);
  EXPECT_EQ(knotsOf(r->vKnots), knotsOf(s->vKnots));
  EXPECT_EQ(knotsOf(r->uKnots), (std::vector<double>{0, 0, 0, 0, 1, 1.5, 2, 2, 3, 3, 3, 3}));
  EXPECT_EQ(r->rational, 1);
  EXPECT_LT(maxDeviation(s.get(), r.get(), 0, 3, 1, 2), 1e-14);
}

TEST(KnrbSurfaceRefine, BothDirectionsKeepTheShape) {
  for (bool rational : {false, true}) {
    SurfacePtr s(sampleSurface(rational));
    // In U the ends already have four copies and 2 has two, so the ends rise to five copies and 2
    // to four.
    const double xu[5] = {0, 0.5, 2, 2, 3}, xv[4] = {1.1, 1.25, 1.25, 1.9};
    SurfacePtr r(knrbSurfaceRefine(s.get(), 5, xu, 4, xv));
    ASSERT_NE(r, nullptr);
    // Each new knot adds one line of points: 7 + 5 here and 5 + 4 in V.
    EXPECT_EQ(r->net->uCount, 12);
    EXPECT_EQ(r->net->vCount, 9);
    EXPECT_EQ(knrbKnotsCheck(r->uKnots), 0);
    EXPECT_LT(maxDeviation(s.get(), r.get(), 0, 3, 1, 2), 1e-14);
    // Refining in V alone gives the same surface as well.
    SurfacePtr rv(knrbSurfaceRefine(s.get(), 0, nullptr, 4, xv));
    EXPECT_LT(maxDeviation(s.get(), rv.get(), 0, 3, 1, 2), 1e-14);
  }
  // Knots out of order or outside the valid range would be written past the
  // new arrays: refused.
  SurfacePtr s(sampleSurface());
  const double backwards[2] = {2, 1}, outside[1] = {3.5};
  EXPECT_EQ(knrbSurfaceRefine(s.get(), 2, backwards, 0, nullptr), nullptr);
  EXPECT_EQ(knrbSurfaceRefine(s.get(), 0, nullptr, 1, outside), nullptr);
}

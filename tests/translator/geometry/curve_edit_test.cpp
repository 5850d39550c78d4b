// The local trim of pcurves that keeps their parameters, knot insertion into
// control nets and the degree elevation of B-spline curves.
#include <cstdlib>

#include "kernel_test_util.h"

using namespace kt;

namespace {

class CurveEdit : public KernelTest {};

// The count and the output size both come from t, at three doubles per parameter. Mode 0 takes the
// parameters as native curve values. The check is EXPECT_EQ because ASSERT macros need a void
// function, so after a failed evaluation the caller still gets a vector of the right size.
std::vector<double> points_at(const gco_pcurve *pc, const std::vector<double> &t) {
  std::vector<double> p(3 * t.size());
  EXPECT_EQ(eval_pcurve_points(pc, static_cast<int>(t.size()), t.data(), 0, p.data()), 0);
  return p;
}

void expect_same(const std::vector<double> &a, const std::vector<double> &b, double tol) {
  // Stops this helper on a size mismatch, so that the loop below cannot index past the end of b.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tol) << "value " << i;
}

// Five points of degree 3 take 5 + 3 - 1 = 7 stored knots: an end knot is stored with multiplicity
// p, not p + 1. The curve itself runs from 2 to 4 with one interior knot at 3; ts and te set the
// trim extents inside or outside that range.
gco_pcurve *trimmed_cubic(double ts, double te) {
  return nurbs(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {5, 0, 2}}, {2, 2, 2, 3, 4, 4, 4},
               0, {10, 20, 30}, 1, {ts, te});
}

// ---- local trim -----------------------------------------------------------------

TEST_F(CurveEdit, LocalTrimKeepsTheParameters) {
  gco_pcurve *pc = trimmed_cubic(2.5, 3.6);
  // The reference points have to be sampled before the trim, which rewrites the control points and
  // knots behind pc. The same native parameters are evaluated again afterwards, so a trim that
  // rescaled the parameter would show up here.
  const std::vector<double> t = spread(2.5, 3.6, 22), before = points_at(pc, t);
  ASSERT_EQ(trim_pcurve_local(&pc), 0);
  EXPECT_EQ(pc->trim_flag, 0);
  const int n = pc->npoints, nk = n + pc->degree - 1;
  EXPECT_NEAR(pc->knots[0], 2.5, 1e-15);
  EXPECT_NEAR(pc->knots[nk - 1], 3.6, 1e-15);
  EXPECT_EQ(pc->extents[0], pc->knots[0]);
  // With p end knots stored, the curve range ends at index n - 1. In the untrimmed cubic that is
  // knots[4] = 4.
  EXPECT_EQ(pc->extents[1], pc->knots[n - 1]);
  expect_same(points_at(pc, t), before, 1e-12);
  free_pcurve(&pc);
}

TEST_F(CurveEdit, LocalTrimOfARationalCurveAndOfIntegerKinds) {
  const double r = std::sqrt(0.5);
  gco_pcurve *arc =
      nurbs(2, {{1, 0, 0, 1}, {r, r, 0, r}, {0, 1, 0, 1}, {-r, r, 0, r}, {-1, 0, 0, 1}},
            {0, 0, 1, 1, 2, 2}, 1, {0, 0, 0}, 1, {0.3, 1.7});
  // The cut from 0.3 to 1.7 has the double knot at 1 inside it, so the trimmed curve must keep
  // that knot as well as the weights.
  const std::vector<double> t = spread(0.3, 1.7, 14), before = points_at(arc, t);
  ASSERT_EQ(trim_pcurve_local(&arc), 0);
  expect_same(points_at(arc, t), before, 1e-12);
  free_pcurve(&arc);

  // A Bezier kind without stored knots gets its integer knots, then the cut.
  gco_pcurve *z = integer_pcurve(701, 2, {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}});
  // Sampled while the curve is still untrimmed; the trim is then set by hand in the fields below.
  // The end stays at 1.0, the end of the curve, so a real cut is needed at the start alone.
  const std::vector<double> tz = spread(0.25, 1, 6), bz = points_at(z, tz);
  z->trim_flag = 1;
  z->extents[0] = 0.25;
  z->extents[1] = 1.0;
  ASSERT_EQ(trim_pcurve_local(&z), 0);
  EXPECT_EQ(z->kind, 'n');
  EXPECT_EQ(z->knots[0], 0.25);
  expect_same(points_at(z, tz), bz, 1e-14);
  free_pcurve(&z);
}

TEST_F(CurveEdit, LocalTrimWithinTheKnotToleranceChangesNothing) {
  // Both extents are 1e-11 inside the range 2 to 4. The trim reports success but leaves trim_flag
  // at 1, so a return of 0 does not tell a caller that the flag has been cleared.
  gco_pcurve *pc = trimmed_cubic(2 + 1e-11, 4 - 1e-11);
  // Copies for an exact comparison: five control points at four doubles, and the seven stored
  // knots.
  const std::vector<double> points(pc->points, pc->points + 20), knots(pc->knots, pc->knots + 7);
  ASSERT_EQ(trim_pcurve_local(&pc), 0);
  EXPECT_EQ(pc->trim_flag, 1);
  EXPECT_EQ(std::vector<double>(pc->points, pc->points + 20), points);
  EXPECT_EQ(std::vector<double>(pc->knots, pc->knots + 7), knots);
  free_pcurve(&pc);
}

TEST_F(CurveEdit, LocalTrimShiftsAnEndTooCloseToCut) {
  // Larger than the offset of 1e-11 that is ignored in the test above, yet too small for a regular
  // cut. The end is moved instead: the first control point slides along the first leg and the
  // start knots take the new value.
  const double ds = 1e-8 * 2; // 1e-8 of the knot range 2
  gco_pcurve *pc = trimmed_cubic(2 + ds, 4);
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 2, 0};
  ASSERT_EQ(trim_pcurve_local(&pc), 0);
  EXPECT_EQ(pc->npoints, 5);
  // p ds / (T[p] - T[0]) of the first leg.
  const double lambda = 3 * ds / (3.0 - 2.0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pc->points[c], p0[c] + lambda * (p1[c] - p0[c]), 1e-15);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pc->knots[i], 2 + ds);
  EXPECT_EQ(pc->knots[3], 3.0);
  EXPECT_EQ(pc->trim_flag, 0);
  free_pcurve(&pc);
}

TEST_F(CurveEdit, LocalTrimErrors) {
  struct Case {
    double ts, te, unit;
    const char *text;
  };
  const Case cases[] = {
      // A start at the end of the curve, or beyond it.
      {4.0, 4.0, 1.0, "Extent from 4.000000 to 4.000000"},
      {4.5, 4.5, 1.0, "Extent from 4.500000 to 4.500000"},
      // A piece of 2.2e-7 of the last knot span, whose leg is 4.12 m long:
      // about 0.0009 mm.
      {4.0 - 2.2e-7, 4.0, 1000.0, "Extent from 4.000000 to 4.000000"},
      // An end at or before the start of the curve.
      {2.0, 2.0, 1.0, "Extent from 2.000000 to 2.000000"},
  };
  for (const Case &k : cases) {
    // A global that the kernel reads. It is set on each pass, so the factor 1000 of the third case
    // does not carry over into the fourth.
    model_unit_factor = k.unit;
    SCOPED_TRACE(k.ts);
    gco_pcurve *pc = trimmed_cubic(k.ts, k.te);
    // A refused trim must leave the curve as it was. These copies are compared exactly with the
    // arrays after the call.
    const std::vector<double> points(pc->points, pc->points + 20), knots(pc->knots, pc->knots + 7);
    ASSERT_EQ(trim_pcurve_local(&pc), -1);
    const std::string text = messages();
    EXPECT_NE(text.find("Error in trim - parametric extent too small\n"), std::string::npos)
        << text;
    // The extents are printed with six decimals, which is why a start of 4.0 - 2.2e-7 is expected
    // as 4.000000.
    EXPECT_NE(text.find(k.text), std::string::npos) << text;
    EXPECT_EQ(pc->npoints, 5);
    EXPECT_EQ(std::vector<double>(pc->points, pc->points + 20), points);
    EXPECT_EQ(std::vector<double>(pc->knots, pc->knots + 7), knots);
    EXPECT_EQ(pc->trim_flag, 1);
    EXPECT_EQ(pc->extents[0], k.ts);
    // The caller still owns the curve after a failed trim and has to free it.
    free_pcurve(&pc);
  }
}

TEST_F(CurveEdit, LocalTrimBeyondTheCurveFailsTheCut) {
  // The end 5.0 lies beyond the last knot 4. The extent itself is long enough, so the failure
  // comes with the message about the curve range and not with the one about a small extent.
  gco_pcurve *pc = trimmed_cubic(2.5, 5.0);
  EXPECT_EQ(trim_pcurve_local(&pc), -1);
  EXPECT_NE(messages().find("Error in curve definition - trim value outside curve range\n"),
            std::string::npos);
  EXPECT_EQ(pc->trim_flag, 1);
  EXPECT_EQ(pc->npoints, 5);
  free_pcurve(&pc);
}

// ---- knot insertion into nets -------------------------------------------------------

struct net {
  int du = 3, dv = 2, cols = 6, rows = 4;
  std::vector<double> xyz, w, uk{0, 0, 0, 1, 1, 2, 2, 2}, vk{0, 0, 1, 2, 2};

  net() {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        xyz.insert(xyz.end(), {double(c), double(r), std::sin(c + 2.0 * r)});
        // The weights cycle through 1.0, 1.1 and 1.2, so a rational insertion that ignored them
        // would change the surface.
        w.push_back(1.0 + 0.1 * ((c + r) % 3));
      }
  }

  // Builds a temporary surface from the current net and evaluates it at the (u, v) pairs in uv,
  // giving three doubles per pair.
  std::vector<double> eval(const std::vector<double> &uv, int rational) const {
    std::vector<double> flat;
    // Runs to cols * rows and not to the vector size, because the insertion test enlarges the
    // vectors beyond the points in use.
    for (int i = 0; i < cols * rows; ++i) {
      flat.insert(flat.end(), xyz.begin() + 3 * i, xyz.begin() + 3 * i + 3);
      flat.push_back(rational ? w[i] : 1.0);
    }
    const double origin[3] = {0, 0, 0};
    gco_psurface *ps = create_psurface(802, du, dv, cols, rows, flat.data(), 0, uk.data(),
                                       vk.data(), origin, 0, 0, rational, 0, 0, 0, 0);
    std::vector<double> out(uv.size() / 2 * 3);
    EXPECT_EQ(eval_psurface_points(ps, static_cast<int>(uv.size() / 2), uv.data(), out.data()), 0);
    free_psurface(&ps);
    return out;
  }
};

std::vector<double> grid_uv() {
  std::vector<double> uv;
  for (double u : spread(0, 2, 8))
    for (double v : spread(0, 2, 8)) uv.insert(uv.end(), {u, v});
  return uv;
}

TEST_F(CurveEdit, NetInsertionKeepsTheSurface) {
  const std::vector<double> uv = grid_uv();
  for (int rational = 0; rational <= 1; ++rational) {
    net n;
    const std::vector<double> before = n.eval(uv, rational);
    // Exactly the final net: 7 columns after the insertion in u times 6 rows after the two in v.
    const int room = 42;
    n.xyz.resize(3 * room);
    n.w.resize(room);
    n.uk.resize(20);
    n.vk.resize(20);
    // u = 1 has multiplicity p - 1 = 2: one more makes it p.
    ASSERT_EQ(insert_knot_net_u(n.xyz.data(), &n.cols, &n.rows, n.du, n.uk.data(), rational,
                                n.w.data(), 1.0, 1, room, 20),
              0);
    EXPECT_EQ(n.cols, 7);
    EXPECT_EQ(std::vector<double>(n.uk.begin(), n.uk.begin() + 9),
              (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
    expect_same(n.eval(uv, rational), before, 1e-12);
    // A new value twice in v.
    ASSERT_EQ(insert_knot_net_v(n.xyz.data(), &n.cols, &n.rows, n.dv, n.vk.data(), rational,
                                n.w.data(), 0.4, 2, room, 20),
              0);
    // The insertion in v starts from the net already refined in u. Two new rows bring 4 to 6 and
    // the knots from 5 to 7.
    EXPECT_EQ(n.rows, 6);
    EXPECT_EQ(std::vector<double>(n.vk.begin(), n.vk.begin() + 7),
              (std::vector<double>{0, 0, 0.4, 0.4, 1, 2, 2}));
    expect_same(n.eval(uv, rational), before, 1e-12);
  }
}

TEST_F(CurveEdit, NetInsertionRefusesWhatDoesNotFit) {
  // The net starts with 6 * 4 = 24 points. One more column needs 7 * 4 = 28 points and a ninth
  // knot in u; two more rows need 6 * 6 = 36 points, while 30 would hold one. Each call below
  // falls short of one of these.
  net n;
  const std::vector<double> xyz = n.xyz, uk = n.uk;
  // No room for one more column of four points.
  EXPECT_EQ(insert_knot_net_u(n.xyz.data(), &n.cols, &n.rows, n.du, n.uk.data(), 0, n.w.data(), 0.5,
                              1, 24, 20),
            -1);
  // Room for the points, not for the knot.
  std::vector<double> big(3 * 28);
  std::copy(xyz.begin(), xyz.end(), big.begin());
  EXPECT_EQ(insert_knot_net_u(big.data(), &n.cols, &n.rows, n.du, n.uk.data(), 0, n.w.data(), 0.5,
                              1, 28, 8),
            -1);
  // Two more rows in v do not fit in room for one.
  EXPECT_EQ(insert_knot_net_v(big.data(), &n.cols, &n.rows, n.dv, n.vk.data(), 0, n.w.data(), 0.5,
                              2, 30, 20),
            -1);
  // The refused calls get the counts by pointer, so these checks show that a refusal leaves them
  // alone.
  EXPECT_EQ(n.cols, 6);
  EXPECT_EQ(n.rows, 4);
  EXPECT_EQ(n.xyz, xyz);
  EXPECT_EQ(n.uk, uk);
}

// ---- degree elevation -------------------------------------------------------------

// A pcurve from homogeneous points and a full knot vector.
gco_pcurve *from_homogeneous(int degree, const double *h, int n, const double *full) {
  std::vector<std::vector<double>> pts;
  for (int i = 0; i < n; ++i) {
    const double w = h[4 * i + 3];
    pts.push_back({h[4 * i] / w, h[4 * i + 1] / w, h[4 * i + 2] / w, w});
  }
  return nurbs(degree, pts, std::vector<double>(full + 1, full + n + degree), 1);
}

// Owns the two arrays that the elevation allocates, so they are released even when an ASSERT
// leaves the test early. The null start values make the destructor harmless after a refused call.
// Pass it by reference: a copy would free the same arrays again.
struct elevated {
  int n = 0, nk = 0;
  double *h = nullptr, *k = nullptr;
  ~elevated() {
    std::free(h);
    std::free(k);
  }
};

void expect_elevation_keeps(int p, const std::vector<double> &h, const std::vector<double> &full,
                            int t, const elevated &e) {
  const int n = static_cast<int>(h.size() / 4);
  gco_pcurve *a = from_homogeneous(p, h.data(), n, full.data());
  gco_pcurve *b = from_homogeneous(p + t, e.h, e.n, e.k);
  // Elevation keeps the parameterisation, so both curves are compared at equal parameters over the
  // full knot range.
  const std::vector<double> ts = spread(full.front(), full.back(), 40);
  expect_same(points_at(b, ts), points_at(a, ts), 1e-12);
  free_pcurve(&a);
  free_pcurve(&b);
}

TEST_F(CurveEdit, ElevationCases) {
  struct Case {
    int p, t;
    std::vector<double> h, full;
    int npoints;
    std::vector<double> knots; // expected; empty: not checked
  };
  const double r = std::sqrt(0.5);
  const Case cases[] = {
      {2, 1, {0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 0, 1}, {0, 0, 0, 1, 1, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {2,
       1,
       {0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 1, 1, 3, 1, 0, 1},
       {0, 0, 0, 0.5, 1, 1, 1},
       6,
       {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}},
      // A rational quarter circle raised by three.
      {2, 3, {1, 0, 0, 1, r, r, 0, r, 0, 1, 0, 1}, {0, 0, 0, 1, 1, 1}, 6, {}},
      // A cubic with a double interior knot raised by two.
      {3,
       2,
       {0, 0, 0, 1, 1, 1, 0, 1, 2, 0, 1, 1, 3, 1, 1, 1, 4, 0, 0, 1, 5, 2, 1, 1},
       {0, 0, 0, 0, 0.4, 0.4, 1, 1, 1, 1},
       10,
       {}},
  };
  for (const Case &k : cases) {
    elevated e;
    const int n = static_cast<int>(k.h.size() / 4);
    ASSERT_EQ(
        elevate_bspline_degree(n, k.h.data(), k.p, k.full.data(), k.t, &e.n, &e.h, &e.nk, &e.k), 0);
    // The point count grows by t for each knot span: 4 points over two spans raised by one give 4
    // + 1 * 2 = 6, and the cubic raised by two gives 6 + 2 * 2 = 10.
    EXPECT_EQ(e.n, k.npoints);
    EXPECT_EQ(e.nk, e.n + k.p + k.t + 1);
    if (!k.knots.empty()) {
      // Each distinct knot gains t in multiplicity, so the single knot 0.5 is expected twice after
      // raising by one.
      EXPECT_EQ(std::vector<double>(e.k, e.k + e.nk), k.knots);
    }
    expect_elevation_keeps(k.p, k.h, k.full, k.t, e);
  }
}

TEST_F(CurveEdit, ElevationOverKnotsCloserThanTheGroupTolerance) {
  // 0.5 and 0.5 + 1e-10 are one group at the relative tolerance 1e-8 but two
  // runs for the elevation: its output has room for both.
  const std::vector<double> full{0, 0, 0, 0.5, 0.5 + 1e-10, 1, 1, 1};
  const std::vector<double> h{0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 1, 1, 3, 1, 0, 1, 4, 2, 1, 1};
  int groups = 0;
  double *values = nullptr;
  int *mults = nullptr;
  count_distinct_knots(full.data(), 8, 1e-8, &groups, &values, &mults);
  EXPECT_EQ(groups, 3);
  // The arrays of count_distinct_knots belong to the caller and come from the C heap.
  std::free(values);
  std::free(mults);
  elevated e;
  ASSERT_EQ(elevate_bspline_degree(5, h.data(), 2, full.data(), 2, &e.n, &e.h, &e.nk, &e.k), 0);
  // Three spans are walked, the middle one 1e-10 long. Counting by the groups would give two spans
  // and 5 + 2 * 2 = 9 points, too few for the 11 written.
  EXPECT_EQ(e.n, 5 + 2 * 3);
  EXPECT_EQ(e.nk, e.n + 5);
  expect_elevation_keeps(2, h, full, 2, e);
}

TEST_F(CurveEdit, ElevationRefusesAVectorItCannotWalk) {
  const std::vector<double> h{0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 0, 1, 3, 1, 0, 1};
  const std::vector<std::vector<double>> bad = {
      {0, 0, 0.1, 0.5, 1, 1, 1}, // not clamped at the start
      {0, 0, 0, 0.5, 0.9, 1, 1}, // not clamped at the end
      {0, 0, 0, 0.7, 0.5, 1, 1}, // decreasing
  };
  for (const auto &full : bad) {
    elevated e;
    EXPECT_EQ(elevate_bspline_degree(4, h.data(), 2, full.data(), 1, &e.n, &e.h, &e.nk, &e.k), -1);
    // A refused vector hands back no point array, so the caller has nothing to release.
    EXPECT_EQ(e.h, nullptr);
  }
}

TEST_F(CurveEdit, BinomialsAndKnotGroups) {
  EXPECT_EQ(binomial_coefficient(5, 2), 10.0);
  EXPECT_EQ(binomial_coefficient(7, 0), 1.0);
  EXPECT_EQ(binomial_coefficient(7, 7), 1.0);
  EXPECT_EQ(binomial_coefficient(0, 0), 0.0);
  EXPECT_EQ(binomial_coefficient(4, -1), 0.0);
  EXPECT_EQ(binomial_coefficient(20, 10), 184756.0);
  const double k[] = {0, 0, 0, 0.3, 0.3 + 1e-9, 0.6, 1, 1, 1};
  int count = 0;
  double *values = nullptr;
  int *mults = nullptr;
  count_distinct_knots(k, 9, 1e-8, &count, &values, &mults);
  // Stops before four entries are read from arrays that may be shorter.
  ASSERT_EQ(count, 4);
  // A group is represented by its first knot: 0.3 stands for itself and 0.3 + 1e-9. The
  // multiplicities add up to the nine knots passed in.
  EXPECT_EQ(std::vector<double>(values, values + 4), (std::vector<double>{0, 0.3, 0.6, 1}));
  EXPECT_EQ(std::vector<int>(mults, mults + 4), (std::vector<int>{3, 2, 1, 3}));
  std::free(values);
  std::free(mults);
}

} // namespace

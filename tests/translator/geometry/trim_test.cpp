// Parametric trimming of psurfaces: the trimmed net is the same surface over
// the kept range, extended nets continue the end span's polynomial, and a
// face's psurface is fitted to its trimming curves.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gco.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

const double kOrigin[3] = {0, 0, 0};

// A NURBS surface, cubic in u over the stored knots U, linear in v over
// [0, 1], with a bumpy net (weights 1) whose u-low column may collapse.
gco_psurface *cubic_strip(const std::vector<double> &U, bool collapsed_low = false) {
  // The stored knots leave out one at each end of the full vector, so a cubic has ncols + 2 of
  // them: the seven in U5 give five columns, six give four, which is a single span.
  const int ncols = static_cast<int>(U.size()) - 3 + 1, nrows = 2;
  std::vector<double> pts;
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) {
      const bool pinch = collapsed_low && c == 0;
      pts.insert(pts.end(), {pinch ? 0.0 : c * 1.0, pinch ? 0.0 : r * 2.0 + 0.3 * c,
                             pinch ? 0.0 : std::sin(c + r), 1.0});
    }
  const double V[2] = {0, 1};
  return create_psurface(802, 3, 1, ncols, nrows, pts.data(), 0, U.data(), V, kOrigin, 0, 0, 0, 0,
                         0, 0, 0);
}

std::vector<double> eval(const gco_psurface *ps, const std::vector<double> &uv) {
  std::vector<double> out(3 * uv.size() / 2);
  EXPECT_EQ(eval_psurface_points(ps, static_cast<int>(uv.size() / 2), uv.data(), out.data()), 0);
  return out;
}

std::vector<double> grid(double u0, double u1) {
  std::vector<double> uv;
  for (int i = 0; i <= 10; ++i)
    for (double v : {0.0, 0.4, 1.0}) uv.insert(uv.end(), {u0 + (u1 - u0) * i / 10, v});
  return uv;
}

// Trimming changes the number and place of the control points, so surfaces are compared by their
// points at equal (u, v). This also fails if a trim were to shift the parametrisation.
void expect_same_surface(const gco_psurface *a, const gco_psurface *b, double u0, double u1) {
  const std::vector<double> uv = grid(u0, u1);
  const std::vector<double> pa = eval(a, uv), pb = eval(b, uv);
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_NEAR(pa[i], pb[i], 1e-9) << "value " << i;
}

const std::vector<double> U5 = {0, 0, 0, 1, 2, 2, 2}; // five columns, knot 1 simple

TEST(TrimNet, CubicCutAtASimpleKnotRepeatsItThreeTimes) {
  gco_psurface *ps = cubic_strip(U5);
  std::vector<double> net, w;
  // The surface keeps x, y, z and weight together, four doubles a point, while the net routine
  // wants packed triples and a separate weight array. Reading on from rows[0] relies on the rows
  // lying one after the other.
  for (int i = 0; i < ps->ncols * ps->nrows; ++i) {
    net.insert(net.end(), ps->rows[0] + 4 * i, ps->rows[0] + 4 * i + 3);
    w.push_back(1);
  }
  for (int side : {1, 2}) {
    SCOPED_TRACE(side);
    // The routine rewrites its arguments in place, so each side starts from fresh copies.
    std::vector<double> xyz = net, ww = w, T = U5;
    int ncols = ps->ncols;
    ASSERT_EQ(trim_control_net_u(xyz.data(), &ncols, 2, 3, T.data(), 0, ww.data(), 1.0, side), 0);
    // Side 1 keeps the part below the cut at 1.0 and side 2 the part above. Either is a single
    // cubic span, so five columns become four and 4 + 2 = 6 knots remain.
    EXPECT_EQ(ncols, 4);
    T.resize(ncols + 2);
    EXPECT_EQ(T, side == 1 ? (std::vector<double>{0, 0, 0, 1, 1, 1})
                           : (std::vector<double>{1, 1, 1, 2, 2, 2}));
    xyz.resize(3 * ncols * 2);
    std::vector<double> pts;
    for (int i = 0; i < ncols * 2; ++i)
      pts.insert(pts.end(), {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 1});
    const double V[2] = {0, 1};
    gco_psurface *cut = create_psurface(802, 3, 1, ncols, 2, pts.data(), 0, T.data(), V, kOrigin, 0,
                                        0, 0, 0, 0, 0, 0);
    expect_same_surface(ps, cut, side == 1 ? 0 : 1, side == 1 ? 1 : 2);
    free_psurface(&cut);
  }
  free_psurface(&ps);
}

TEST(TrimPsurface, InteriorRangeKeepsTheSurface) {
  gco_psurface *ps = cubic_strip(U5);
  gco_psurface *before = copy_psurface(&ps);
  ASSERT_EQ(trim_psurface_u(ps, 0.7, 1.3), 0);
  EXPECT_NEAR(ps->uknots[0], 0.7, 1e-12);
  EXPECT_NEAR(ps->uknots[ps->ncols + 1], 1.3, 1e-12);
  expect_same_surface(before, ps, 0.7, 1.3);
  // And in v, through the transposed net.
  ASSERT_EQ(trim_psurface_v(ps, 0.25, 0.5), 0);
  EXPECT_NEAR(ps->vknots[0], 0.25, 1e-12);
  EXPECT_NEAR(ps->vknots[1], 0.5, 1e-12);
  const std::vector<double> uv = {0.8, 0.3, 1.2, 0.45};
  const std::vector<double> a = eval(before, uv), b = eval(ps, uv);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9);
  free_psurface(&before);
  free_psurface(&ps);
}

TEST(TrimPsurface, OwnRangeAndTooShortRangesChangeNothing) {
  gco_psurface *ps = cubic_strip(U5);
  // The address of the net is kept to show that these calls leave the same storage in place. An
  // end 1e-9 past the last knot counts as the surface's own range and succeeds, while a range 1e-5
  // long is refused with -1.
  double *net = ps->rows[0];
  EXPECT_EQ(trim_psurface_u(ps, 0.0, 2.0 + 1e-9), 0);
  EXPECT_EQ(ps->rows[0], net);
  EXPECT_EQ(ps->ncols, 5);
  EXPECT_EQ(trim_psurface_u(ps, 1.0, 1.0 + 1e-5), -1);
  EXPECT_EQ(ps->rows[0], net);
  free_psurface(&ps);
}

// A single cubic span extended past its end follows its own polynomial.
TEST(TrimPsurface, ExtensionContinuesTheEndSpan) {
  const std::vector<double> U = {0, 0, 0, 1, 1, 1};
  gco_psurface *ps = cubic_strip(U);
  gco_psurface *before = copy_psurface(&ps);
  ASSERT_EQ(trim_psurface_u(ps, 0.0, 1.5), 0);
  EXPECT_NEAR(ps->uknots[ps->ncols + 1], 1.5, 1e-12);
  expect_same_surface(before, ps, 0, 1);
  // de Casteljau at t = 1.5 on the first row of the original net.
  double b[4][3];
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 3; ++k) b[c][k] = before->rows[0][4 * c + k];
  // At t = 1.5 the factors are -0.5 and 1.5, so each step extrapolates, and after three levels
  // b[0] is the point at u = 1.5. The knots run from 0 to 1, so t equals u, and the unit weights
  // allow plain xyz.
  for (int level = 1; level < 4; ++level)
    for (int c = 0; c < 4 - level; ++c)
      for (int k = 0; k < 3; ++k) b[c][k] = (1 - 1.5) * b[c][k] + 1.5 * b[c + 1][k];
  const std::vector<double> p = eval(ps, {1.5, 0.0});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], b[0][k], 1e-9);
  free_psurface(&before);
  free_psurface(&ps);
}

// Asked for 0.5 to 1.5, the trim cuts the high end only. The low edge is a single point, and a cut
// at 0.5 would replace it by a real edge.
TEST(TrimPsurface, CollapsedEdgeIsNeverCut) {
  gco_psurface *ps = cubic_strip(U5, true);
  ASSERT_EQ(trim_psurface_u(ps, 0.5, 1.5), 0);
  EXPECT_EQ(ps->uknots[0], 0.0); // the collapsed low edge stays
  EXPECT_NEAR(ps->uknots[ps->ncols + 1], 1.5, 1e-12);
  for (int r = 0; r < ps->nrows; ++r) {
    EXPECT_EQ(ps->rows[r][0], 0.0);
    EXPECT_EQ(ps->rows[r][1], 0.0);
  }
  free_psurface(&ps);
}

gco_pcurve *uv_line(double u0, double v0, double u1, double v1) {
  const double points[8] = {u0, v0, 0, 1, u1, v1, 0, 1};
  return create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
}

// A two-slot block with the surface in slot 0 and its face in slot 1, the index held in face. The
// block takes over both bodies and the destructor frees them, so callers must not free the surface
// or the curves hung on the face.
struct face_block {
  gco_block block{};
  int face = 1;
  explicit face_block(void *surface, int surface_type) {
    grow_gco_block(&block, 2);
    block.count = 2;
    block.slots[0].header = create_entity_header(601, surface_type, 0, 0, 0, 0, 0);
    block.slots[0].body = surface;
    block.slots[1].header = create_entity_header(601, 25, 0, 0, 0, 0, 0);
    gco_face *f = create_face(2100, 1, 0, 1, 2, 1);
    f->nedges[0] = 2;
    block.slots[1].body = f;
  }
  ~face_block() { free_gco_block(&block); }
  gco_face *f() { return static_cast<gco_face *>(block.slots[1].body); }
  gco_psurface *ps() { return static_cast<gco_psurface *>(block.slots[0].body); }
};

TEST(TrimFacePsurface, TrimmingCurvesBelowTheKnotsExtendTheSurface) {
  face_block b(cubic_strip(U5), 7);
  b.f()->edgecurve[0] = uv_line(-0.02, 0.1, 1.5, 0.1);
  b.f()->edgecurve[1] = uv_line(1.5, 0.1, -0.02, 0.9);
  ASSERT_EQ(trim_face_psurface(b.block.slots, b.face), 1);
  // The curves cover u from -0.02 to 1.5, a width of 1.52, and the margin is 5e-5 of that, 7.6e-5.
  // Only the low end lies outside the knots, so the high end stays at 2.
  const double e = (1.5 + 0.02) * 5e-5;
  EXPECT_NEAR(b.ps()->uknots[0], -0.02 - e, 1e-12);
  EXPECT_NEAR(b.ps()->uknots[b.ps()->ncols + 1], 2.0, 1e-12);
  // Inside the knots in both directions: nothing to do.
  EXPECT_EQ(trim_face_psurface(b.block.slots, b.face), 0);
}

TEST(TrimFacePsurface, FailureKeepsTheSurfaceAndSetsTheWriteErrorState) {
  face_block b(create_point(100, 1.0, 2.0, 3.0), 1); // not a psurface
  b.f()->edgecurve[0] = uv_line(-1, 0, 1, 1);
  // The state is global and is cleared before each call, so that each failure has to set it anew;
  // the last line clears it for the tests that follow.
  write_error_state = 0;
  EXPECT_EQ(trim_face_psurface(b.block.slots, b.face), -1);
  EXPECT_EQ(write_error_state, 1);
  face_block c(cubic_strip(U5), 7); // no trimming curves: no box
  gco_psurface *ps = c.ps();
  write_error_state = 0;
  EXPECT_EQ(trim_face_psurface(c.block.slots, c.face), -1);
  EXPECT_EQ(write_error_state, 1);
  EXPECT_EQ(c.ps(), ps);
  write_error_state = 0;
}

} // namespace

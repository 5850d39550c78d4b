// Point inversion on psurfaces: the Newton step and its update, the knot
// oscillation breaker and the snap onto collapsed edges, the corner seeds,
// the iso-curve record and seeds, the degeneracy codes and the caches that
// follow the surface's net.
#include "psurface_invert.h"

using namespace kt;

namespace {

// Checks how a point in space is traced back to the (u, v) of its foot on a psurface, from single
// Newton steps up to the complete query. The nets are small and of known shape, so many expected
// parameters can be worked out by hand. Tests that drive one step call begin_psurface_inversion
// first, then pass around uv, which is updated in place, and e, which holds the point, the u
// derivative and the v derivative, three numbers each. The corner runs instead take the degeneracy
// codes and the parameter box, so these are fetched before invert_point_on_psurface. The record
// and cache tests edit ps->rows directly and ask again.
class PsurfaceInvert : public KernelTest {};

// A flat degree-1 net: x = 2 u, y = 3 v over knots 0..1 (ncols x nrows points).
gco_psurface *flat_net(int ncols, int nrows) {
  // Points go in row by row, four doubles each with the weight last. Both counts must be at least
  // 2, because the spacing divides by the count less one.
  std::vector<double> net, uk, vk;
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c)
      net.insert(net.end(), {2.0 * c / (ncols - 1), 3.0 * r / (nrows - 1), 0.0, 1.0});
  // A direction has points + degree - 1 knots, so at degree 1 there is one knot for each point.
  // Knots and points are spaced alike, which makes x = 2u and y = 3v hold across every span and
  // not just at the net points.
  for (int c = 0; c < ncols; ++c) uk.push_back(double(c) / (ncols - 1));
  for (int r = 0; r < nrows; ++r) vk.push_back(double(r) / (nrows - 1));
  const double o[3] = {0, 0, 0};
  return create_psurface(802, 1, 1, ncols, nrows, net.data(), 0, uk.data(), vk.data(), o, 0, 0, 0,
                         0, 0, 0, 0);
}

// ---- Newton steps -----------------------------------------------------------------

TEST_F(PsurfaceInvert, ReversedStepsAreDamped) {
  gco_psurface *ps = saddle_psurface(802, 4, 4); // one span each way
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  // The two numbers passed after du and dv below are the previous step, (0.1, 0). A step counts as
  // reversed when it points against that one. The third case turns back only slightly: -0.01 and
  // 0.1 are scaled by 0.8 to -0.008 and 0.08, which gives 0.492 and 0.33.
  struct Case {
    double du, dv, want_u, want_v;
    const char *what;
  } cases[] = {
      {-0.1, 0.0, 0.45, 0.25, "an exact reversal is halved"},
      {-0.3, 0.0, 0.45, 0.25, "a longer reversal leaves half the previous step"},
      {-0.01, 0.1, 0.492, 0.33, "a slight reversal keeps 0.8 of the step"},
      {0.1, 0.05, 0.6, 0.3, "a step onward is not damped"},
  };
  for (const Case &c : cases) {
    // The step is added to uv in place, so each case needs a fresh start. The limit on a long
    // reversal shows in the second case: -0.3 shrinks to -0.05, half the length of the previous
    // step, and 0.5 becomes 0.45.
    double uv[2] = {0.5, 0.25};
    int ux, vx;
    apply_uv_newton_step(uv, c.du, c.dv, 0.1, 0.0, 0, 0, 0, 0, ps, 5, &ux, &vx);
    EXPECT_NEAR(uv[0], c.want_u, 1e-12) << c.what;
    EXPECT_NEAR(uv[1], c.want_v, 1e-12) << c.what;
  }
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, ClosedDirectionWrapsAndReportsACrossing) {
  gco_psurface *ps = saddle_psurface(802, 4, 4);
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  double uv[2] = {0.45, 0.5};
  int ux = 0, vx = 0;
  // The last u knot of this net is 0.5, so 0.45 + 0.1 = 0.55 runs past it. The excess of 0.05 is
  // not carried over: the step ends exactly on the first knot. The 1 after the previous step marks
  // u as closed, and the 4 before the outputs is the iteration count.
  apply_uv_newton_step(uv, 0.1, 0.0, 0, 0, 1, 0, 0, 0, ps, 4, &ux, &vx);
  EXPECT_EQ(uv[0], 0.0) << "past the last knot of a closed u: the first knot";
  EXPECT_EQ(ux, 1);
  double early[2] = {0.45, 0.5};
  // The same step with u open and the count at 0 is clamped to the last knot. At count 5 the
  // damping test above lets u go on to 0.6, so the outcome depends on the iteration as well as on
  // the step.
  apply_uv_newton_step(early, 0.1, 0.0, 0, 0, 0, 0, 0, 0, ps, 0, &ux, &vx);
  EXPECT_EQ(early[0], 0.5) << "the first iterations stay in range";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, StepsStopOneIntervalBeyondTheSupport) {
  gco_psurface *ps = flat_net(5, 2); // u knots 0, .25, .5, .75, 1
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  double uv[2] = {0.1, 0.5};
  int ux = 0, vx = 0;
  // Unlimited, the step would reach 0.9, three intervals further on. It is cut just inside the
  // interval after the one it started in: 0.99 * 0.25 + 0.01 * 0.5 = 0.2525. The point stays off
  // the knot itself, so the next evaluation falls clearly in the new span.
  apply_uv_newton_step(uv, 0.8, 0.0, 0, 0, 0, 0, 0, 0, ps, 5, &ux, &vx);
  EXPECT_EQ(ux, 1);
  EXPECT_NEAR(uv[0], 0.99 * (0.25 + 1e-9) + 0.01 * 0.5, 1e-12);
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, OscillationLandsOnTheKnot) {
  gco_psurface *ps = flat_net(5, 2);
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  double uv[2] = {0.55, 0.4}, e[9];
  // The current u is 0.55 and the previous one 0.45, on either side of the knot 0.5. The count
  // must exceed 20 before the breaker acts, so 20 returns -1 and 21 moves u onto the knot.
  EXPECT_EQ(break_knot_oscillation(uv, 0.45, 0.4, 1, 0, ps, e, 20, 0, 0, 0), -1)
      << "twenty crossings are not yet too many";
  ASSERT_EQ(break_knot_oscillation(uv, 0.45, 0.4, 1, 0, ps, e, 21, 0, 0, 0), 0);
  EXPECT_EQ(uv[0], 0.5);
  // The breaker also refreshes e, so the caller need not evaluate again: x = 2 * 0.5 = 1 and y = 3
  // * 0.4 = 1.2.
  expect_point(e, {1.0, 1.2, 0}, 1e-12, "evaluated where it landed");
  // Here u already stands on the last knot, 1.0. With u closed the seam has two parameter values,
  // and the breaker settles on the first knot.
  double seam[2] = {1.0, 0.4};
  ASSERT_EQ(break_knot_oscillation(seam, 0.9, 0.4, 3, 0, ps, e, 21, 0, 1, 0), 0);
  EXPECT_EQ(seam[0], 0.0) << "on a closed direction's seam: the first knot";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, NewtonStepOnAPlaneIsExact) {
  gco_psurface *ps = flat_net(3, 3);
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  double uv[2] = {0.5, 0.5}, e[9];
  int uh = -1, vh = -1;
  // At (0.5, 0.5) this gives the point (1, 1.5, 0) with derivatives (2, 0, 0) and (0, 3, 0). The
  // hints start at -1, which means that no span is preferred.
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  const double p[3] = {0.6, 1.2, 5.0};
  double du, dv, error;
  int parallel;
  // The offset from the surface point to p is (-0.4, -0.3, 5). Divided by the derivative lengths,
  // its in-plane part gives du = -0.4 / 2 = -0.2 and dv = -0.3 / 3 = -0.1. The error counts only
  // that in-plane part, 0.5, and the height of 5 does not enter it.
  ASSERT_EQ(compute_uv_newton_step(p, e, &du, &dv, &error, &parallel), 0);
  EXPECT_NEAR(du, -0.2, 1e-12);
  EXPECT_NEAR(dv, -0.1, 1e-12);
  EXPECT_NEAR(error, std::hypot(0.4, 0.3), 1e-12);
  const double still[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(compute_uv_newton_step(p, still, &du, &dv, &error, &parallel), -1)
      << "both derivatives vanish";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, HintsChooseTheSpanOnAKnotAndEndSpansExtrapolate) {
  // A crease at u = 0.5: x = u on the left, x = 0.5 + 3 (u - 0.5) on the right.
  const double net[] = {0, 0, 0, 1, 0.5, 0, 0, 1, 2, 0, 0, 1, 0, 1, 0, 1, 0.5, 1, 0, 1, 2, 1, 0, 1};
  // Three u knots make two spans, [0, 0.5] and [0.5, 1]. The slope of x jumps from 1 to 3 between
  // them, so e[3] tells which span was evaluated on the knot.
  const double uk[3] = {0, 0.5, 1}, vk[2] = {0, 1}, o[3] = {0, 0, 0};
  gco_psurface *ps = create_psurface(802, 1, 1, 3, 2, net, 0, uk, vk, o, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  double uv[2] = {0.5, 0.5}, e[9];
  int uh = -1, vh = -1;
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  EXPECT_NEAR(e[3], 1.0, 1e-9) << "without a hint: the span that ends on the knot";
  uh = 1;
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  EXPECT_NEAR(e[3], 3.0, 1e-9) << "hinted: the span that starts there";
  // The hints go back to -1 so that the span used for the previous call has no say here. Outside
  // the range the last span's line continues: 0.5 + 3 * (1.5 - 0.5) = 3.5.
  double beyond[2] = {1.5, 0.5};
  uh = vh = -1;
  eval_psurface_uv_derivs(beyond, ps, e, &uh, &vh);
  EXPECT_NEAR(e[0], 3.5, 1e-9) << "the last span's line carried on";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, SnapOntoCollapsedEdges) {
  gco_psurface *ps = flat_net(3, 3);
  ASSERT_EQ(begin_psurface_inversion(ps), 0);
  const gco_param_box box{0, 0, 1, 1};
  double e[9], uv[2] = {0.0005, 1.2};
  // Code 1 in u names the umin edge. 0.0005 is close enough to be moved onto it, while the free
  // parameter v is only clamped, from 1.2 to 1. The net is not collapsed anywhere: the snap goes
  // by the codes it is given.
  ASSERT_EQ(snap_to_degenerate_edge(ps, 1, 0, &box, e, uv), 0);
  EXPECT_EQ(uv[0], 0.0);
  EXPECT_EQ(uv[1], 1.0) << "v clamped into the box";
  double away[2] = {0.5, 0.5};
  // Code 3 names both edges of a direction. The middle of the box is near none of the four, so the
  // call reports -1.
  EXPECT_EQ(snap_to_degenerate_edge(ps, 3, 3, &box, e, away), -1);
  double top[2] = {1.3, 0.9995};
  // Code 2 in v names the vmax edge, and this time u is the clamped parameter.
  ASSERT_EQ(snap_to_degenerate_edge(ps, 0, 2, &box, e, top), 0);
  EXPECT_EQ(top[1], 1.0);
  EXPECT_EQ(top[0], 1.0);
  free_psurface(&ps);
}

// ---- corner seeds ----------------------------------------------------------------------

TEST_F(PsurfaceInvert, CornerPointsComeStraightFromTheNet) {
  gco_psurface *ps = saddle_psurface(802, 5, 4);
  int uc, vc;
  gco_param_box box;
  get_psurface_degeneracy(ps, &uc, &vc, &box);
  double corner[3], uv[2] = {0, 0}, e[9];
  // Row 3 and column 4 are the last of this net, so this is the (umax, vmax) corner. Net points
  // are stored relative to the origin, which has to be added to get a point in space.
  for (int c = 0; c < 3; ++c) corner[c] = ps->rows[3][4 * 4 + c] + ps->origin[c];
  ASSERT_EQ(invert_point_on_psurface(corner, ps, 1e-6, uc, vc, 0, 0, 0, &box, e, uv), 0);
  EXPECT_EQ(uv[0], box.umax);
  EXPECT_EQ(uv[1], box.vmax);
  expect_point(e, corner, 1e-12);
  const double far[3] = {50, 50, 50};
  EXPECT_EQ(invert_point_on_psurface(far, ps, 1e-6, uc, vc, 0, 0, 0, &box, e, uv), -1)
      << "far from every corner: no Newton run at all";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, NearACornerTheNewtonRunFindsTheFoot) {
  gco_psurface *ps = saddle_psurface(802, 5, 4);
  int uc, vc;
  gco_param_box box;
  get_psurface_degeneracy(ps, &uc, &vc, &box);
  // The point is taken from the surface itself at a known parameter close to the (umin, vmin)
  // corner. Its foot is therefore the point, and uv can be compared with the parameters it came
  // from.
  const double at[2] = {0.01, 0.02};
  double s[3], uv[2] = {0, 0}, e[9];
  ASSERT_EQ(eval_psurface_points(ps, 1, at, s), 0);
  ASSERT_EQ(invert_point_on_psurface(s, ps, 0.01, uc, vc, 0, 0, 0, &box, e, uv), 0);
  EXPECT_LT(distance(e, s), 0.01);
  EXPECT_NEAR(uv[0], at[0], 0.01);
  EXPECT_NEAR(uv[1], at[1], 0.01);
  free_psurface(&ps);
}

// A cone-like patch: its first column is one point (a pole at umin).
gco_psurface *pole_patch() {
  // Column 0 has radius 0 in every row, so its four points coincide at the origin, and that edge
  // is the pole. Along a row the radius grows to 1 and the height to 0.3, and each row is turned
  // 0.5 radians from the last. Row 0 ends at (1, 0, 0.3).
  std::vector<double> net;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double a = 0.5 * r, rad = c / 3.0;
      net.insert(net.end(), {rad * std::cos(a), rad * std::sin(a), 0.3 * rad, 1.0});
    }
  const double k[6] = {0, 0, 0, 1, 1, 1}, o[3] = {0, 0, 0};
  return create_psurface(802, 3, 3, 4, 4, net.data(), 0, k, k, o, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(PsurfaceInvert, APoleAcceptsWithinFiftyTolerancesAndStepsOn) {
  gco_psurface *ps = pole_patch();
  int uc, vc;
  gco_param_box box;
  get_psurface_degeneracy(ps, &uc, &vc, &box);
  ASSERT_EQ(uc, 1);
  // The point lies 30 tolerances from the pole, too far for the plain tolerance but within the
  // fifty allowed there. Returning the pole unchanged would leave a distance of about 30 * tol, so
  // the strict comparison below proves that the result moved closer.
  const double tol = 1e-4, near_pole[3] = {30 * tol, 0, 0};
  double uv[2] = {0, 0}, e[9];
  ASSERT_EQ(invert_point_on_psurface(near_pole, ps, tol, uc, vc, 0, 0, 0, &box, e, uv), 0);
  EXPECT_LT(distance(e, near_pole), 30 * tol) << "the gradient steps moved toward the point";
  // With a hint in the upper half of a surface collapsed at umax only the
  // vmax corners are tried: a point at the (umin, vmin) corner is not found.
  double start[3];
  // Column 3 of row 0 is the net point (1, 0, 0.3), at umax and vmin. The origin of this patch is
  // zero, so nothing is added.
  for (int c = 0; c < 3; ++c) start[c] = ps->rows[0][4 * 3 + c];
  double hint[2] = {0.9, 0.9};
  // The flag before the box is 0, so the hint is not used and the corner is found although the
  // hint points elsewhere. The call overwrites hint with its answer, which is why it is set again
  // before the next one.
  ASSERT_EQ(invert_point_on_psurface(start, ps, tol, 0, 0, 0, 0, 0, &box, e, hint), 0);
  hint[0] = hint[1] = 0.9;
  // The code 2 is passed by hand, though the patch itself has code 1. Now the flag is 1 and the
  // hint's v of 0.9 leaves only the vmax corners, both of them far more than a tolerance from the
  // point.
  EXPECT_EQ(invert_point_on_psurface(start, ps, tol, 2, 0, 0, 0, 1, &box, e, hint), -1);
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, CornerRunsReachAcrossThePoleOfAWholeSphere) {
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  gco_sphere *sp = create_sphere(3200, 2.0, c, x, z);
  gco_srevolution *sr = nullptr;
  gco_psurface *ps = nullptr;
  ASSERT_EQ(sphere_to_srev(sp, &sr), 0);
  ASSERT_EQ(srev_to_psurface(sr, &ps), 0);
  gco_param_box box;
  int uc, vc, ucode, vcode;
  // Closure and degeneracy come from separate calls, and the corner run needs both. Here v is
  // closed and both u edges are poles, so the four corners are only two distinct points in space.
  check_psurface_closed(ps, &uc, &vc, &box);
  get_psurface_degeneracy(ps, &ucode, &vcode, &box);
  ASSERT_EQ(vc, 1);
  ASSERT_EQ(ucode, 3) << "both poles";
  // Beside the south pole, half a turn from the seam that holds the corners.
  const double tol = 1e-3, at[2] = {box.umin + 0.02 * (box.umax - box.umin), kPi};
  double p[3], uv[2] = {0, 0}, e[9];
  ASSERT_EQ(eval_psurface_points(ps, 1, at, p), 0);
  ASSERT_EQ(invert_point_on_psurface(p, ps, tol, ucode, vcode, uc, vc, 0, &box, e, uv), 0);
  EXPECT_LT(distance(e, p), tol);
  EXPECT_NEAR(uv[1], kPi, 1e-3);
  free_psurface(&ps);
  free_srevolution(&sr);
  free_sphere(&sp);
}

// ---- degeneracy codes -------------------------------------------------------------------

TEST_F(PsurfaceInvert, DegeneracyCodesAndTheirCache) {
  gco_psurface *ps = pole_patch();
  int uc, vc;
  gco_param_box box;
  get_psurface_degeneracy_tol(ps, 1e-6, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  EXPECT_EQ(vc, 0);
  // A second call with another tolerance answers with the first codes.
  get_psurface_degeneracy_tol(ps, 10.0, &uc, &vc, &box);
  EXPECT_EQ(uc, 1);
  EXPECT_EQ(vc, 0);
  // The net changes: the codes follow the new net, not the old cache.
  for (int r = 0; r < 4; ++r) ps->rows[r][0] += 0.1 * r;
  get_psurface_degeneracy_tol(ps, 1e-6, &uc, &vc, &box);
  EXPECT_EQ(uc, 0) << "the pole is gone";
  // Every column a point: the surface collapses altogether, no code.
  std::vector<double> dots;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) dots.insert(dots.end(), {double(c), 0, 0, 1});
  const double uk[6] = {0, 0, 0, 1, 1, 1}, vk[4] = {0, 0, 1, 1}, o[3] = {0, 0, 0};
  gco_psurface *line =
      create_psurface(802, 3, 2, 4, 3, dots.data(), 0, uk, vk, o, 0, 0, 0, 0, 0, 0, 0);
  // The first and the last column are both single points, which edge by edge would read as code 3.
  // The answer is 0 because the columns between them collapse too.
  get_psurface_degeneracy_tol(line, 1e-6, &uc, &vc, &box);
  EXPECT_EQ(uc, 0);
  free_psurface(&line);
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, TorusAndRuledCodes) {
  const double c[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  // The tube meets the axis where big + small * cos(u) = 0. For 0.5 and 1 that is cos(u) = -0.5,
  // so u = pi - acos(0.5), and for -0.5 and 1 it is u = acos(0.5). In those cases the box runs
  // symmetrically from -umax to umax and both ends are collapsed, whereas the ring torus keeps 0
  // to 2 pi.
  struct Case {
    double big, small;
    int ucode;
    double umax;
  } cases[] = {{2, 1, 0, 2 * kPi},
               {1, 1, 3, kPi},
               {0.5, 1, 3, kPi - std::acos(0.5)},
               {-0.5, 1, 3, std::acos(0.5)}};
  for (const Case &k : cases) {
    gco_torus *to = create_torus(3300, k.big, k.small, c, x, z);
    int uc, vc;
    gco_param_box box;
    get_torus_degeneracy_tol(to, 1e-6, &uc, &vc, &box);
    EXPECT_EQ(uc, k.ucode) << k.big;
    EXPECT_EQ(vc, 0);
    EXPECT_NEAR(box.umax, k.umax, 1e-12) << k.big;
    EXPECT_NEAR(box.umin, k.ucode ? -k.umax : 0.0, 1e-12) << k.big;
    free_torus(&to);
  }
  gco_generator *c1 = holding(3, polyline({{0, 0, 0}, {1, 0, 0}}));
  // Two equal control points make a rail of zero length. It is the second rail, so the collapse is
  // on the vmax side and the code is 2.
  gco_generator *c2 = holding(6, nurbs(1, {{0, 0, 1}, {0, 0, 1}}, {0, 1}));
  gco_string *ruling = polyline({{0, 0, 0}, {0, 0, 1}});
  gco_rsurface *rs = create_rsurface(1400, 0, 0, 0, 1, ruling, c1, c2);
  int uc, vc;
  gco_param_box box;
  get_rsurface_degeneracy_tol(rs, 1e-6, &uc, &vc, &box);
  EXPECT_EQ(vc, 2) << "the second rail has no length";
  EXPECT_EQ(uc, 0);
  free_rsurface(&rs);
  // The first rail is now a point, held as type 1. The rail c1 serves in both surfaces and is
  // still usable after the first is freed, so the generators and the ruling are freed separately
  // at the end.
  gco_generator *dot = holding(1, create_point(100, 0.0, 0.0, 0.0));
  rs = create_rsurface(1400, 0, 0, 0, 1, ruling, dot, c1);
  get_rsurface_degeneracy_tol(rs, 1e-6, &uc, &vc, &box);
  EXPECT_EQ(vc, 0) << "a point rail counts as length 1";
  free_rsurface(&rs);
  free_generator(&dot);
  free_generator(&c1);
  free_generator(&c2);
  free_string(&ruling);
}

// ---- the iso-curve record and the seeds -------------------------------------------------

TEST_F(PsurfaceInvert, TwelveKnotsGiveEveryThirdIsoCurve) {
  const int ncols = 14, nrows = 4; // cubic: 12 distinct u knots, one v span
  std::vector<double> net;
  for (int r = 0; r < nrows; ++r)
    for (int c = 0; c < ncols; ++c) net.insert(net.end(), {double(c), double(r), 0.0, 1.0});
  // A cubic direction has points + 2 knots, here 16, with each end knot tripled. That leaves 16 -
  // 4 = 12 distinct values, 0 to 11.
  std::vector<double> uk(ncols + 2), vk(nrows + 2);
  set_clamped_knots(3, ncols + 2, uk.data());
  set_clamped_knots(3, nrows + 2, vk.data());
  const double o[3] = {0, 0, 0};
  gco_psurface *ps = create_psurface(802, 3, 3, ncols, nrows, net.data(), 0, uk.data(), vk.data(),
                                     o, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(build_psurface_eval_data(ps), 0);
  const gco_psurface_isocurves *r = ps->isocurves;
  ASSERT_EQ(r->u_ndistinct, 12);
  ASSERT_EQ(r->u_niso, 12);
  std::vector<int> built;
  // The record keeps a slot for each of the 12 parameters, and slots without a curve are null. Any
  // loop over u_niso has to test for that. The last slot, 11, is built although it is not a
  // multiple of three.
  for (int i = 0; i < r->u_niso; ++i)
    if (r->u_iso_curves[i]) built.push_back(i);
  EXPECT_EQ(built, (std::vector<int>{0, 3, 6, 9, 11}));
  EXPECT_NEAR(r->u_iso_params[0], 0.001, 1e-15) << "the first moved 0.1 % inward";
  EXPECT_NEAR(r->u_iso_params[11], 0.999 * 11 + 0.001 * 10, 1e-12);
  EXPECT_EQ(r->v_niso, 2);
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, RationalPatchIsDensified) {
  gco_psurface *ps = saddle_psurface(802, 4, 4, 1);
  ASSERT_EQ(build_psurface_eval_data(ps), 0);
  const gco_psurface_isocurves *r = ps->isocurves;
  ASSERT_EQ(r->u_ndistinct, 2);
  ASSERT_EQ(r->u_niso, 3);
  // With only the knots 0 and 0.5 there would be two iso curves, both at the edges. The added one
  // lies inside the patch.
  EXPECT_NEAR(r->u_iso_params[1], 0.25, 1e-15) << "the midpoint of the two knots";
  for (int i = 0; i < 3; ++i) EXPECT_NE(r->u_iso_curves[i], nullptr);
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, IsoCurveSeedLandsNearTheFoot) {
  gco_psurface *ps = saddle_psurface(802, 7, 6);
  for (auto at : {std::pair{0.6, 0.9}, std::pair{1.7, 0.4}, std::pair{0.2, 1.4}}) {
    const double uv[2] = {at.first, at.second};
    double e[9];
    ASSERT_EQ(eval_psurface_derivs(ps, 1, uv, e), 0);
    double n[3], p[3];
    vec_cross(e + 3, e + 6, n);
    vec_normalise(n);
    // Moving 0.05 along the surface normal keeps the foot at e, so the seed can be judged against
    // a known point. The bound of 0.3 is loose because a seed only has to start a Newton run near
    // the right place.
    for (int c = 0; c < 3; ++c) p[c] = e[c] + 0.05 * n[c];
    double u, v, d;
    ASSERT_EQ(seed_psurface_from_isocurves(p, ps, &u, &v, &d), 0);
    double s[3];
    const double seed[2] = {u, v};
    ASSERT_EQ(eval_psurface_points(ps, 1, seed, s), 0);
    EXPECT_LT(distance(s, e), 0.3) << at.first << ", " << at.second;
    EXPECT_NEAR(d, distance(s, p), 1e-9) << "the distance is the seed's own";
  }
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, IsoCurveRecordFollowsTheNet) {
  gco_psurface *ps = saddle_psurface(802, 5, 5);
  const double p[3] = {3, 1, 5};
  double u, v, d;
  ASSERT_EQ(seed_psurface_from_isocurves(p, ps, &u, &v, &d), 0);
  // The address shows whether the record was kept. After the lift the test compares geometry
  // instead, since a rebuilt record could be given the same address.
  const gco_psurface_isocurves *before = ps->isocurves;
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(seed_psurface_from_isocurves(p, ps, &u, &v, &d), 0);
  EXPECT_EQ(ps->isocurves, before) << "kept while the net stays";
  // Lift the whole net: a record that nothing resets would answer for the old one.
  for (int r = 0; r < ps->nrows; ++r)
    for (int c = 0; c < ps->ncols; ++c) ps->rows[r][4 * c + 2] += 4.0;
  ASSERT_EQ(seed_psurface_from_isocurves(p, ps, &u, &v, &d), 0);
  // Every stored iso curve lies on the lifted surface.
  const gco_psurface_isocurves *r = ps->isocurves;
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < r->u_niso; ++i) {
    if (!r->u_iso_curves[i]) continue;
    for (double t : {0.0, 0.4, 1.0}) {
      double on_curve[3], on_surface[3];
      const double at[2] = {r->u_iso_params[i], t};
      ASSERT_EQ(eval_pcurve_points(r->u_iso_curves[i], 1, &t, 0, on_curve), 0);
      ASSERT_EQ(eval_psurface_points(ps, 1, at, on_surface), 0);
      expect_point(on_curve, on_surface, 1e-12, "an iso curve of the surface as it is now");
    }
  }
  const double seed[2] = {u, v};
  double s[3];
  ASSERT_EQ(eval_psurface_points(ps, 1, seed, s), 0);
  // This scan uses no iso curve, so it gives an independent distance to hold the seed against.
  double lowest = 1e300;
  for (double cu : spread(0, 2, 40))
    for (double cv : spread(0, 2, 40)) {
      const double at[2] = {cu, cv};
      double q[3];
      eval_psurface_points(ps, 1, at, q);
      lowest = std::min(lowest, distance(q, p));
    }
  EXPECT_LT(distance(s, p), lowest + 0.3) << "the seed lies near the foot on the lifted surface";
  free_psurface(&ps);
}

TEST_F(PsurfaceInvert, ControlNetSeedOnQuadsEdgesAndCorners) {
  gco_psurface *ps = flat_net(3, 4); // x = 2u over 0, .5, 1; y = 3v over thirds
  double u, v;
  const double above[3] = {1.5, 1.0, 2.0};
  // On a flat net the foot is found by dropping z: u = 1.5 / 2 = 0.75 and v = 1 / 3. The seed is
  // exact here because the quads of the net are the surface itself.
  ASSERT_EQ(seed_psurface_from_control_net(above, ps, &u, &v), 0);
  EXPECT_NEAR(u, 0.75, 1e-12);
  EXPECT_NEAR(v, 1.0 / 3.0, 1e-12);
  const double beyond[3] = {-1.0, -1.0, 0.0};
  ASSERT_EQ(seed_psurface_from_control_net(beyond, ps, &u, &v), 0);
  EXPECT_EQ(u, 0.0);
  EXPECT_EQ(v, 0.0);
  // The nearest net point has x = 2, so the distance is 4998, above the limit of 1000, and no seed
  // is given.
  const double off[3] = {5000.0, 0.0, 0.0};
  EXPECT_EQ(seed_psurface_from_control_net(off, ps, &u, &v), -1) << "nothing within 1000";
  free_psurface(&ps);
}

// ---- the whole query ---------------------------------------------------------------------

TEST_F(PsurfaceInvert, PointsOnTheSurfaceInvertBack) {
  // A fixed seed makes a failing parameter pair come up again on the next run.
  std::mt19937 random(7);
  for (int form : {800, 801, 802}) {
    gco_psurface *ps = form == 801 ? saddle_psurface(form, 4, 4) : saddle_psurface(form, 7, 6, 1);
    // The flag is cleared before the first evaluation, so the sampled points and the inversion see
    // the same surface.
    if (form == 800) ps->rational = 0;
    gco_param_box box;
    int uc, vc;
    check_psurface_closed(ps, &uc, &vc, &box);
    std::uniform_real_distribution<double> ur(box.umin, box.umax), vr(box.vmin, box.vmax);
    for (int i = 0; i < 40; ++i) {
      const double at[2] = {ur(random), vr(random)};
      double p[3], uv[2], e[9];
      ASSERT_EQ(eval_psurface_points(ps, 1, at, p), 0);
      // No start is passed in, and uv is not even initialised. The random pair must come back from
      // the point alone.
      ASSERT_EQ(invert_point(p, ps, 1e-7, uv, e), 0) << form << ": " << at[0] << ", " << at[1];
      EXPECT_LT(distance(e, p), 1e-6) << form;
      EXPECT_NEAR(uv[0], at[0], 1e-5) << form;
      EXPECT_NEAR(uv[1], at[1], 1e-5) << form;
    }
    free_psurface(&ps);
  }
}

} // namespace

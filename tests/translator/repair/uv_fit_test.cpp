// Edge uv curves: the seam unwrapping, the span fit and its knots, where an
// edge runs on its curve, and the fit of curves lying on every analytic
// surface kind, measured against the 3-D curve between the fit points.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "repair_internal.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);

TEST(UnwrapUvSeams, FullCircleOnACylinderRunsOn) {
  // A circle around the axis projects with its angle wrapped into the box.
  const gco_param_box box{-1, 0, 3, 2 * pi};
  std::vector<double> uv;
  for (int i = 0; i <= 16; ++i) uv.insert(uv.end(), {1.0, std::fmod(1 + i * pi / 8, 2 * pi)});
  ASSERT_EQ(unwrap_uv_seams(uv.data(), 17, 0, 1, &box), 0);
  for (int i = 1; i <= 16; ++i) {
    EXPECT_NEAR(uv[2 * i + 1] - uv[2 * i - 1], pi / 8, 1e-12) << i;
    EXPECT_EQ(uv[2 * i], 1.0);
  }
}

TEST(UnwrapUvSeams, LongJumpsMoveByWholePeriods) {
  struct jump_case {
    double jump, shifted_by;
  };
  // Jumps below 1.5 periods move by one; longer ones by the nearest count.
  for (const jump_case c : {jump_case{0.8, 1}, {1.4, 1}, {2.7, 3}, {2.3, 2}, {-2.7, -3}}) {
    const gco_param_box box{0, 0, 1, 1};
    double uv[6] = {0.5, 0.5, 0.5 + c.jump, 0.5, 0.51 + c.jump, 0.5};
    ASSERT_EQ(unwrap_uv_seams(uv, 3, 1, 0, &box), 0);
    EXPECT_NEAR(uv[2], 0.5 + c.jump - c.shifted_by, 1e-12) << c.jump;
    EXPECT_NEAR(uv[4], 0.51 + c.jump - c.shifted_by, 1e-12) << c.jump;
  }
}

// Samples of a uv path on a plane whose frame is the identity, four
// intervals per span.
struct uv_path {
  std::vector<double> t, uv, duv, frames, samples;
  std::vector<int> flags;

  template <typename F>
  uv_path(int spans, double t0, double t1, F at) {
    const int n = 4 * spans + 1;
    for (int i = 0; i < n; ++i) {
      const double s = t0 + (t1 - t0) * i / (n - 1);
      double p[4];
      at(s, p);
      t.push_back(s);
      uv.insert(uv.end(), {p[0], p[1]});
      duv.insert(duv.end(), {p[2], p[3]});
      frames.insert(frames.end(), {p[0], p[1], 0, 1, 0, 0, 0, 1, 0});
      samples.insert(samples.end(), {p[0], p[1], 0, p[2], p[3], 0});
    }
    flags.assign(spans, 7);
  }
  int count() const { return static_cast<int>(t.size()); }
  int fit(double tolerance, int attempt, gco_pcurve **out) {
    return fit_uv_segments(uv.data(), duv.data(), frames.data(), samples.data(), t.data(), count(),
                           4, tolerance, 0, attempt, out, flags.data());
  }
};

std::vector<double> knots_of(const gco_pcurve *pc) {
  return std::vector<double>(pc->knots, pc->knots + pc->npoints + pc->degree - 1);
}

TEST(FitUvSegments, CollinearSamplesGiveALine) {
  uv_path line(2, 0, 2, [](double s, double p[4]) {
    p[0] = 1 + s, p[1] = 2 - 0.5 * s, p[2] = 1, p[3] = -0.5;
  });
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(line.fit(1e-5, 0, &pc), 0);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->degree, 1);
  EXPECT_EQ(pc->npoints, 2);
  EXPECT_EQ(knots_of(pc), (std::vector<double>{0, 1}));
  free_pcurve(&pc);
}

TEST(FitUvSegments, KnotsAreTripleAtTheEndsAndDoubleInside) {
  uv_path arc(3, 0, pi / 2, [](double s, double p[4]) {
    p[0] = std::cos(s), p[1] = std::sin(s), p[2] = -std::sin(s), p[3] = std::cos(s);
  });
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(arc.fit(5e-4, 2, &pc), 0);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->degree, 3);
  EXPECT_EQ(pc->npoints, 2 * 3 + 2); // a smooth joint itself is no pole
  const double a = arc.t[4], b = arc.t[8], e = arc.t[12];
  EXPECT_EQ(knots_of(pc), (std::vector<double>{0, 0, 0, a, a, b, b, e, e, e}));
  // Between the fit points too the curve stays on the circle.
  for (int i = 0; i <= 60; ++i) {
    const double s = pi / 2 * i / 60;
    double q[3];
    ASSERT_EQ(eval_pcurve_points(pc, 1, &s, 0, q), 0);
    EXPECT_NEAR(std::hypot(q[0], q[1]), 1.0, 5e-4) << s;
  }
  free_pcurve(&pc);
}

TEST(FitUvSegments, ACornerGetsATripleKnot) {
  // Along u, then up v; the corner sample carries the mean direction.
  uv_path corner(2, 0, 2, [](double s, double p[4]) {
    if (s < 1 - 1e-12)
      p[0] = s, p[1] = 0, p[2] = 1, p[3] = 0;
    else if (s > 1 + 1e-12)
      p[0] = 1, p[1] = s - 1, p[2] = 0, p[3] = 1;
    else
      p[0] = 1, p[1] = 0, p[2] = 0.5, p[3] = 0.5;
  });
  gco_pcurve *pc = nullptr;
  ASSERT_EQ(corner.fit(1e-5, 2, &pc), 0);
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->npoints, 7);
  EXPECT_EQ(knots_of(pc), (std::vector<double>{0, 0, 0, 1, 1, 1, 2, 2, 2}));
  free_pcurve(&pc);
}

TEST(FitUvSegments, OnlyTheFailingSpanIsFlaggedAndNoCurveIsMade) {
  uv_path bumpy(5, 0, 5, [](double s, double p[4]) { p[0] = s, p[1] = 0, p[2] = 1, p[3] = 0; });
  bumpy.uv[2 * 10 + 1] = 0.1; // the middle sample of span 3
  gco_pcurve *pc = nullptr;
  EXPECT_EQ(bumpy.fit(1e-3, 2, &pc), -1);
  EXPECT_EQ(pc, nullptr);
  EXPECT_EQ(bumpy.flags, (std::vector<int>{0, 0, -1, 0, 0}));
  // Forced, every span is accepted: the fitters count that as no fit.
  make_face_force_mode = make_face_force_retry = 1;
  EXPECT_EQ(bumpy.fit(1e-3, 2, &pc), 0);
  make_face_force_mode = make_face_force_retry = 0;
  EXPECT_NE(pc, nullptr);
  free_pcurve(&pc);
}

TEST(FitUvSegments, SampleCountsThatAreNoWholeSpansAreRefused) {
  uv_path arc(2, 0, 1,
              [](double s, double p[4]) { p[0] = s, p[1] = s * s, p[2] = 1, p[3] = 2 * s; });
  gco_pcurve *pc = nullptr;
  EXPECT_EQ(fit_uv_segments(arc.uv.data(), arc.duv.data(), arc.frames.data(), arc.samples.data(),
                            arc.t.data(), arc.count() - 1, 4, 1e-5, 0, 0, &pc, arc.flags.data()),
            -1);
  EXPECT_EQ(pc, nullptr);
}

TEST(EdgeUvFit, BreakpointsAreClippedToTheTrimExtents) {
  struct clip_case {
    double from, to;
    std::vector<double> want;
  };
  const clip_case cases[] = {
      {0, 4, {0, 1, 2, 3, 4}}, // the whole curve: nothing happens
      {0.5, 4, {0.5, 1, 2, 3, 4}}, {0, 2.5, {0, 1, 2, 2.5}},
      {1.5, 2.5, {1.5, 2, 2.5}},   {1, 3, {1, 2, 3}}, // on knots: no span of zero length
  };
  for (const clip_case &c : cases) {
    std::vector<double> b{0, 1, 2, 3, 4};
    int n = 5;
    const double extents[2] = {c.from, c.to};
    clip_breakpoints_to_extents(extents, &n, b.data());
    b.resize(n);
    EXPECT_EQ(b, c.want) << c.from << " " << c.to;
  }
}

TEST(EdgeUvFit, ManyBreakpointsGrowLess) {
  EXPECT_EQ(uv_fit_growth_factor(2), 256);
  EXPECT_EQ(uv_fit_growth_factor(25), 256);
  EXPECT_EQ(uv_fit_growth_factor(30), 214);
}

// ---- edges in a block ----------------------------------------------------------

class EdgeRangeTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override { model_unit_factor = 1.0; }
  void TearDown() override { free_gco_block(&block); }

  int circle_edge(double start, bool as_pcurve) {
    const double centre[3] = {0, 0, 0};
    const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    gco_conic *c = create_conic(200, centre, 5.0, start, start + 2 * pi, orient);
    int curve;
    if (as_pcurve) {
      gco_pcurve *pc = nullptr;
      EXPECT_EQ(conic_to_pcurve(c, &pc), 0);
      free_conic(&c);
      curve = gco_fixture_add(&block, 6, pc, 'g');
    } else {
      curve = gco_fixture_add(&block, 2, c, 'g');
    }
    const double p[3] = {5 * std::cos(start), 5 * std::sin(start), 0};
    const int v = gco_fixture_add(&block, 23, create_vertex(2300, p, -1, 0, nullptr), 'g');
    return gco_fixture_add(&block, 24, create_edge(2200, curve, 0, nullptr, v, v), 'g');
  }
};

TEST_F(EdgeRangeTest, AFullCircleRunsOnePeriod) {
  gco_fixture_design(&block, "circle");
  const int edge = circle_edge(0.5, false);
  double a, b;
  ASSERT_EQ(get_edge_param_range(block.slots, edge, &a, &b), 0);
  EXPECT_NEAR(b - a, 2 * pi, 1e-9);
  EXPECT_NEAR(std::remainder(a - 0.5, 2 * pi), 0, 1e-6);
}

TEST_F(EdgeRangeTest, APcurveKeepsItsTrimState) {
  gco_fixture_design(&block, "circle");
  const int edge = circle_edge(0.0, true);
  const int curve = static_cast<gco_edge *>(block.slots[edge].body)->curve;
  gco_pcurve *pc = static_cast<gco_pcurve *>(block.slots[curve].body);
  const double k0 = pc->knots[0], k1 = pc->knots[pc->npoints + pc->degree - 2];
  pc->trim_flag = 1, pc->extents[0] = k0, pc->extents[1] = k1;
  double a, b;
  ASSERT_EQ(get_edge_param_range(block.slots, edge, &a, &b), 0);
  EXPECT_NEAR(b - a, k1 - k0, 1e-9);
  EXPECT_EQ(pc->trim_flag, 1);
  EXPECT_EQ(pc->extents[0], k0);
  EXPECT_EQ(pc->extents[1], k1);
  EXPECT_EQ(get_edge_param_range(block.slots, curve, &a, &b), -1); // not an edge
}

TEST_F(EdgeRangeTest, ACircleOnAPlaneMapsExactlyAndReverses) {
  gco_fixture_design(&block, "circle");
  const int edge = circle_edge(0.3, false);
  const int curve = static_cast<gco_edge *>(block.slots[edge].body)->curve;
  const int plane =
      gco_fixture_add(&block, 22, create_plane(0, 0, 0, 1, 0, nullptr, nullptr, nullptr), 'g');
  double fwd[6], back[6];
  gco_pcurve *a = nullptr, *b = nullptr;
  ASSERT_EQ(plane_edge_uv_curve(&block, plane, curve, 1, fwd, &a), 0);
  ASSERT_EQ(plane_edge_uv_curve(&block, plane, curve, -1, back, &b), 0);
  bool weighted = false;
  for (int i = 0; i < a->npoints; ++i) weighted |= std::fabs(a->points[4 * i + 3] - 1) > 1e-6;
  EXPECT_TRUE(weighted); // the rational circle, not a fit
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(fwd[c], back[3 + c], 1e-12);
    EXPECT_NEAR(fwd[3 + c], back[c], 1e-12);
  }
  for (int i = 0; i <= 50; ++i) {
    const double x = i / 50.0, y = 1 - x;
    double p[3], q[3];
    ASSERT_EQ(eval_pcurve_points(a, 1, &x, 1, p), 0);
    ASSERT_EQ(eval_pcurve_points(b, 1, &y, 1, q), 0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 5.0, 1e-9);
    EXPECT_NEAR(p[0], q[0], 1e-9);
    EXPECT_NEAR(p[1], q[1], 1e-9);
  }
  free_pcurve(&a);
  free_pcurve(&b);
  // A curve kind no plane mapping knows is refused.
  EXPECT_EQ(plane_edge_uv_curve(&block, plane, edge, 1, fwd, &a), -1);
  EXPECT_EQ(a, nullptr);
}

TEST_F(EdgeRangeTest, APoleInsideAMeridianEndsItsRange) {
  gco_fixture_design(&block, "sphere");
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int sphere = gco_fixture_add(&block, 33, create_sphere(3200, 5, o, x, z), 'g');
  int ucode = 0, vcode = 0;
  gco_param_box box;
  get_surface_degeneracy(block.slots, sphere, &ucode, &vcode, &box);
  ASSERT_EQ(ucode, 3); // both poles
  // In the x-z plane, from just past the south pole to short of the north one.
  const double meridian[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  const int arc = gco_fixture_add(
      &block, 2, create_conic(200, o, 5.0, -pi / 2 - 0.01, pi / 2 - 0.3, meridian), 'g');
  int found = 0;
  double range[2] = {7, 7};
  ASSERT_EQ(find_pole_on_edge_curve(&block, sphere, arc, ucode, vcode, 1e-3, &found, range), 0);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(range[0], -pi / 2, 1e-6);
  EXPECT_NEAR(range[1], pi / 2 - 0.3, 1e-12);
  // A circle inside the sphere meets no pole: nothing found, the range untouched.
  const int inner = gco_fixture_add(&block, 2, create_conic(200, o, 3.0, 0.0, 2.0, meridian), 'g');
  found = 1;
  ASSERT_EQ(find_pole_on_edge_curve(&block, sphere, inner, ucode, vcode, 1e-3, &found, range), 0);
  EXPECT_EQ(found, 0);
  EXPECT_NEAR(range[0], -pi / 2, 1e-6);
}

TEST_F(EdgeRangeTest, KnotLinesOfFullMultiplicityAreSurfaceBreaks) {
  gco_fixture_design(&block, "patch");
  // Degree 2 in u over five columns with a double knot at 1 (a C0 line),
  // degree 1 in v over two rows (no interior knot).
  std::vector<double> net;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 5; ++c) net.insert(net.end(), {double(c), double(r), 0.1 * c * c, 1});
  const double uknots[6] = {0, 0, 1, 1, 2, 2}, vknots[2] = {0, 1}, o[3] = {0, 0, 0};
  const int patch = gco_fixture_add(
      &block, 7,
      create_psurface(802, 2, 1, 5, 2, net.data(), 0, uknots, vknots, o, 0, 0, 0, 0, 0, 0, 0), 'g');
  surface_breaks sb;
  ASSERT_EQ(get_surface_breaks(&block, patch, &sb), 0);
  ASSERT_EQ(sb.nu, 2);
  EXPECT_EQ(std::vector<double>(sb.u, sb.u + 3), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(sb.nv, 0);
  free_surface_breaks(&sb);
  // An analytic surface has no knot lines.
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int cylinder = gco_fixture_add(&block, 31, create_cylinder(3000, 2, o, x, z), 'g');
  ASSERT_EQ(get_surface_breaks(&block, cylinder, &sb), 0);
  EXPECT_EQ(sb.nu + sb.nv, 0);
  EXPECT_EQ(sb.vclosed + sb.uclosed, 1);
  free_surface_breaks(&sb);
}

// ---- curves on every analytic surface ------------------------------------------

// A curve given in the surface's parameters: its 3-D points are the surface
// at uv(t), the parameters handed to the fit wrapped into the box as a
// projection would give them.
struct surface_case {
  const char *what;
  int type;
  void *(*make)();
  double u0, u1, v0, v1; // uv(t) = (u0 + (u1 - u0) t, v0 + (v1 - v0) t), t in 0..1
};

void *a_cylinder() {
  const double c[3] = {1, 2, 3}, r[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  return create_cylinder(3000, 5, c, r, a);
}
void *a_cone() {
  const double c[3] = {0, 0, 0}, r[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  return create_cone(3100, 5, 0.3, c, r, a);
}
void *a_sphere() {
  const double c[3] = {0, 0, 0}, r[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  return create_sphere(3200, 5, c, r, a);
}
void *a_torus() {
  const double c[3] = {0, 0, 0}, r[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  return create_torus(3300, 8, 2, c, r, a);
}
// The inner part of a spindle torus (tube radius 16 about an axis 10 away):
// the tube beyond the axis, a torus of negative major radius with a pole at
// either end of its u range.
void *a_spindle_inside() {
  const double c[3] = {0, 0, 0}, r[3] = {1, 0, 0}, a[3] = {0, 0, 1};
  return create_torus(3300, -10, 16, c, r, a);
}

double fit_deviation(const surface_case &c, int spans) {
  gco_block block{};
  gco_fixture_design(&block, c.what);
  const int s = gco_fixture_add(&block, c.type, c.make(), 'g');
  gco_param_box box;
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  check_surface_closed(block.slots, s, &uclosed, &vclosed, &box);
  gco_param_box dbox;
  get_surface_degeneracy(block.slots, s, &ucode, &vcode, &dbox);
  const int n = 4 * spans + 1;
  std::vector<double> t(n), uv(2 * n), frames(9 * n), samples(6 * n), duv(2 * n);
  std::vector<int> flags(spans);
  for (int i = 0; i < n; ++i) {
    t[i] = double(i) / (n - 1);
    const double w[2] = {c.u0 + (c.u1 - c.u0) * t[i], c.v0 + (c.v1 - c.v0) * t[i]};
    EXPECT_EQ(eval_surface_derivs(block.slots, s, 1, w, &frames[9 * i]), 0);
    for (int k = 0; k < 3; ++k) {
      samples[6 * i + k] = frames[9 * i + k];
      samples[6 * i + 3 + k] =
          frames[9 * i + 3 + k] * (c.u1 - c.u0) + frames[9 * i + 6 + k] * (c.v1 - c.v0);
    }
    for (int k = 0; k < 2; ++k) {
      const double lo = k ? box.vmin : box.umin, hi = k ? box.vmax : box.umax;
      uv[2 * i + k] = (k ? vclosed : uclosed)
                          ? lo + std::fmod(std::fmod(w[k] - lo, hi - lo) + (hi - lo), hi - lo)
                          : w[k];
    }
  }
  unwrap_uv_seams(uv.data(), n, uclosed, vclosed, &box);
  EXPECT_EQ(compute_uv_derivatives(samples.data(), frames.data(), uv.data(), t.data(), n, ucode,
                                   vcode, &dbox, duv.data()),
            0);
  gco_pcurve *pc = nullptr;
  double worst = -1;
  if (fit_uv_segments(uv.data(), duv.data(), frames.data(), samples.data(), t.data(), n, 4, 1e-3, 0,
                      2, &pc, flags.data()) == 0) {
    worst = 0;
    for (int i = 0; i <= 400; ++i) {
      const double x = i / 400.0, w[2] = {c.u0 + (c.u1 - c.u0) * x, c.v0 + (c.v1 - c.v0) * x};
      double q[3], on[3], want[3];
      EXPECT_EQ(eval_pcurve_points(pc, 1, &x, 0, q), 0);
      EXPECT_EQ(eval_surface_points(block.slots, s, 1, q, on), 0);
      EXPECT_EQ(eval_surface_points(block.slots, s, 1, w, want), 0);
      double d[3];
      vec_subtract(on, want, d);
      worst = std::fmax(worst, vec_length(d));
    }
    free_pcurve(&pc);
  }
  free_gco_block(&block);
  return worst;
}

TEST(EdgeUvFit, CurvesOnAnalyticSurfacesStayOnTheirSpaceCurves) {
  const surface_case cases[] = {
      {"helix across the cylinder's seam", 31, a_cylinder, -2, 4, 5.0, 5.0 + 1.5 * pi},
      {"slant line around the cone", 32, a_cone, 0, 3, 0.5, 0.5 + 1.8 * pi},
      {"loxodrome on the sphere", 33, a_sphere, -1.0, 1.0, 5.5, 5.5 + pi},
      {"winding on the torus across both seams", 34, a_torus, 5.8, 7.5, 6.0, 7.0},
  };
  for (const surface_case &c : cases) {
    // The deviation falls as the spans shrink; 16 spans keep it well inside.
    const double d = fit_deviation(c, 16);
    EXPECT_GE(d, 0) << c.what << ": no fit";
    EXPECT_LT(d, 5e-3) << c.what;
  }
}

// The whole fitter on circular edges: arcs, full circles across the seam and
// meridians from a pole, on every analytic surface kind about the z axis.
// The surface at the uv curve must stay on the circle between the fit points.
TEST(EdgeUvFit, FittedEdgesStayOnTheirCirclesOnEverySurface) {
  model_unit_factor = 1.0;
  gco_block block{};
  gco_fixture_design(&block, "edges");
  const double flat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, meridian[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  struct edge_case {
    const char *what;
    int surface;
    double radius, height, start, sweep;
    const double *orient;
    double x = 0; // the circle's centre along x
  };
  const int cyl = gco_fixture_add(&block, 31, a_cylinder(), 'g');
  const int sph = gco_fixture_add(&block, 33, a_sphere(), 'g');
  const int tor = gco_fixture_add(&block, 34, a_torus(), 'g');
  const int lemon = gco_fixture_add(&block, 34, a_spindle_inside(), 'g');
  const double reach = std::acos(10.0 / 16.0); // the tube meets the axis at +-reach
  const int pla =
      gco_fixture_add(&block, 22, create_plane(0, 0, 0, 1, 0, nullptr, nullptr, nullptr), 'g');
  const edge_case cases[] = {
      {"arc on the cylinder", cyl, 5, 3, 0.2, 2.0, flat},
      {"arc across the cylinder's seam", cyl, 5, 4, -1.0, 2.0, flat},
      {"full circle on the cylinder", cyl, 5, 5, 0.7, 2 * pi, flat},
      {"parallel on the sphere", sph, 4, 3, 0.3, 5.0, flat},
      {"meridian from the south pole", sph, 5, 0, -pi / 2, 2.5, meridian},
      {"meridian from pole to pole", sph, 5, 0, -pi / 2, pi, meridian},
      {"outer circle of the torus", tor, 10, 0, 0.0, 2 * pi, flat},
      {"top circle of the torus", tor, 8, 2, 2.0, 3.0, flat},
      {"seam of a spindle's inner part, pole to pole", lemon, 16, 0, -reach, 2 * reach, meridian,
       -10},
      {"circle on the plane", pla, 3, 0, 0.0, 2 * pi, flat},
  };
  const double tolerance = 1e-3;
  bool skipped = false;
  for (const edge_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The cylinder's centre is (1, 2, 3); the others lie at the origin.
    const bool on_cylinder = c.surface == cyl;
    const double centre[3] = {on_cylinder ? 1.0 : c.x, on_cylinder ? 2.0 : 0.0, c.height};
    const int curve = gco_fixture_add(
        &block, 2, create_conic(200, centre, c.radius, c.start, c.start + c.sweep, c.orient), 'g');
    for (int direction : {1, -1}) {
      double ends[6];
      gco_pcurve *pc = nullptr;
      if (fit_edge_uv_curve_tol(&block, c.surface, curve, direction, tolerance, ends, &pc) != 0) {
        double f[9], w[2] = {0, 0};
        if (project_point_to_surface(centre, block.slots, c.surface, 1e-6, 0, 0, f, w) ==
            RK_NOT_BUILT) {
          skipped = true;
          continue;
        }
        ADD_FAILURE() << "no uv curve, direction " << direction;
        continue;
      }
      double worst = 0;
      for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        double uv[3], p[3], foot[3], param, d;
        ASSERT_EQ(eval_pcurve_points(pc, 1, &t, 1, uv), 0);
        ASSERT_EQ(eval_surface_points(block.slots, c.surface, 1, uv, p), 0);
        ASSERT_EQ(project_point_to_curve_tol(block.slots, curve, p, 1e-7, foot, &param, &d), 0);
        worst = std::fmax(worst, d);
      }
      EXPECT_LT(worst, 2 * tolerance) << "direction " << direction;
      // The ends are those of the circle, in the loop's order.
      double a[3], first[3];
      const double t0 = 0;
      ASSERT_EQ(eval_pcurve_points(pc, 1, &t0, 1, a), 0);
      ASSERT_EQ(eval_surface_points(block.slots, c.surface, 1, a, first), 0);
      double gap[3];
      vec_subtract(first, ends, gap);
      EXPECT_LT(vec_length(gap), 2 * tolerance);
      free_pcurve(&pc);
    }
  }
  free_gco_block(&block);
  if (skipped) GTEST_SKIP() << "the projection onto surfaces is not built";
}

} // namespace

// Curves, surfaces and conversions checked against a second implementation:
// scipy's B-splines and rotations, run through the system's Python
// (tools/kernel_reference.py).
#include <random>

#include "kernel_test_util.h"

using namespace kt;

namespace {

// Compares kernel results with answers computed outside the kernel. Each test builds curves or
// surfaces, describes each one as a JSON text with the parameters to evaluate, and hands the whole
// batch to reference() in one call. The answers come back in the order of the descriptions, so the
// index of a case ties together its object, its parameters and its answer, and adding a case means
// keeping those lists in step. The same scheme checks evaluation, projection back to a parameter,
// and conversion to splines.
class Reference : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // A skip raised in SetUp keeps the test body from running, so no test reaches reference()
    // without scipy.
    if (!have_scipy()) GTEST_SKIP() << "no scipy for " << kPython;
  }
};

void expect_same(const std::vector<double> &got, const std::vector<double> &want, double tol,
                 const std::string &what) {
  // A wrong size ends this helper before the loop could read past the shorter list. It ends only
  // the helper, and the calling test carries on. The tolerance below is absolute and applies to
  // single coordinates.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], tol) << what << " value " << i;
}

const double kO[3] = {0, 0, 0};

// A curve has npoints + degree - 1 knots. Seven points at degree 3 make 9 knots, and the last has
// index 7 + 3 - 2 = 8.
double pcurve_last_knot_of(const gco_pcurve *pc) { return pc->knots[pc->npoints + pc->degree - 2]; }

// A tilted frame for conics and analytic surfaces.
std::vector<double> tilted() {
  // The x axis has length 1, since 0.1296 + 0.2304 + 0.64 = 1, and z is perpendicular to it, since
  // -0.288 + 0.288 = 0. The two cross products would remove any part of z along x and here return
  // z itself, apart from rounding. No axis of the frame but z has a zero component, so swapped
  // coordinates show up in the results.
  const double x[3] = {0.36, 0.48, 0.8};
  double z[3] = {-0.8, 0.6, 0}, y[3];
  vec_cross(x, z, y);
  vec_cross(y, x, z);
  vec_normalise(z);
  return orientation(x, z);
}

// One curve with the parameters it is tried at; json still lacks those parameters. The member type
// receives what Slots::add returns, which the surface tests use as an index into the slots.
struct CurveCase {
  std::string json;
  int type;
  void *body;
  std::vector<double> params;
};

TEST_F(Reference, CurvesAndTheirDerivatives) {
  const std::vector<double> o = tilted();
  const double v[3] = {1, -2, 0.5};
  gco_conic *arc = create_conic(200, v, 2.5, 0.3, 5.5, o.data());
  gco_conic *ellipse = create_conic(204, v, 0.6, 3.0, 1.25, -1.0, 4.0, o.data());
  gco_conic *hyperbola = create_conic(206, v, -0.4, 1.5, 0.8, -1.2, 1.1, o.data());
  gco_conic *parabola = create_conic(208, v, 0.9, 0.7, -2.0, 3.0, o.data());
  gco_string *line = polyline({{0, 0, 0}, {1, 2, 3}, {4, 0, 1}, {5, 5, 5}});
  // The inner knot 0.4 is double, so this cubic still has a continuous first derivative there.
  // Points and first derivatives therefore do not depend on which span is chosen at the knot. The
  // last list is an origin added to the control points.
  gco_pcurve *bspline =
      nurbs(3, {{0, 0, 0}, {1, 3, -1}, {2, -2, 1}, {3, 4, 0}, {4, 0, 5}, {5, 2, 2}, {6, -1, 0}},
            {0, 0, 0, 0.2, 0.4, 0.4, 1, 1, 1}, 0, {5, 6, 7});
  gco_pcurve *rational =
      nurbs(2, {{0, 0, 0, 1}, {1, 2, 0, 3}, {3, 2, 1, 0.5}, {4, 0, 0, 2}, {5, 1, 1, 1}},
            {0, 0, 1, 2.5, 4, 4}, 1, {-1, 0, 2});
  gco_pcurve *bezier =
      integer_pcurve(701, 4, {{0, 0, 0}, {1, 3, 0}, {2, 3, 1}, {4, 0, 2}, {5, 1, 0}});
  gco_pcurve *integer = integer_pcurve(700, 2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}});
  Slots s;
  // Elements of a braced list are evaluated in order, so slot i holds the curve of case i, and the
  // evaluators below can be given i. The string and the first spline are also sampled beyond both
  // ends, to compare how the two sides extrapolate.
  const std::vector<CurveCase> cases = {
      {conic_case(arc), s.add(2, arc), arc, spread(0.3, 5.5, 40)},
      {conic_case(ellipse), s.add(2, ellipse), ellipse, spread(-1, 4, 40)},
      {conic_case(hyperbola), s.add(2, hyperbola), hyperbola, spread(-1.2, 1.1, 40)},
      {conic_case(parabola), s.add(2, parabola), parabola, spread(-2, 3, 40)},
      {string_case(line), s.add(3, line), line, spread(-0.5, 3.5, 40)},
      {pcurve_case(bspline), s.add(6, bspline), bspline, spread(-0.1, 1.1, 60)},
      {pcurve_case(rational), s.add(6, rational), rational, spread(0, 4, 60)},
      {pcurve_case(bezier), s.add(6, bezier), bezier, spread(0, 1, 30)},
      {pcurve_case(integer), s.add(6, integer), integer, spread(0, 2, 30)},
  };
  std::vector<std::string> json;
  for (const CurveCase &c : cases) {
    // Each curve is asked for twice, with 0 for points and 1 for derivatives. The answers of case
    // i are thus at 2i and 2i + 1.
    json.push_back(with(c.json, "params", c.params, 0));
    json.push_back(with(c.json, "params", c.params, 1));
  }
  const std::vector<std::vector<double>> answers = reference(json);
  ASSERT_EQ(answers.size(), json.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const CurveCase &c = cases[i];
    const int n = static_cast<int>(c.params.size());
    // A derivative record has six numbers, the point followed by the first derivative, so d is
    // twice as long as p.
    std::vector<double> p(3 * n), d(6 * n);
    ASSERT_EQ(eval_curve_points(s.data(), static_cast<int>(i), n, c.params.data(), 0, p.data()), 0);
    ASSERT_EQ(eval_curve_derivs(s.data(), static_cast<int>(i), n, c.params.data(), 0, d.data()), 0);
    const std::string what = "case " + std::to_string(i);
    expect_same(p, answers[2 * i], 1e-11, what + " points");
    // Conic derivatives of the reference come from differences.
    expect_same(d, answers[2 * i + 1], c.type == 2 || i < 4 ? 1e-8 : 1e-10, what + " derivatives");
  }
}

TEST_F(Reference, PointsOnCurvesProjectBackToTheirParameters) {
  // Points of the reference at random parameters; the kernel's projections
  // find those parameters again (pcurves: the sample search brackets them).
  const std::vector<double> o = tilted();
  // The four conics, the string and the three pcurves are handled in this order throughout the
  // test. The checks at the end pick the kind of curve from the index alone: below 4, equal to 4,
  // or c - 5.
  const double v[3] = {1, -2, 0.5};
  gco_conic *conics[] = {create_conic(200, v, 2.5, 0.3, 5.5, o.data()),
                         create_conic(204, v, 0.6, 3.0, 1.25, -1.0, 4.0, o.data()),
                         create_conic(206, v, -0.4, 1.5, 0.8, -1.2, 1.1, o.data()),
                         create_conic(208, v, 0.9, 0.7, -2.0, 3.0, o.data())};
  gco_string *line = polyline({{0, 0, 0}, {1, 2, 3}, {4, 0, 1}, {5, 5, 5}});
  gco_pcurve *pcurves[] = {
      nurbs(3, {{0, 0, 0}, {1, 3, -1}, {2, -2, 1}, {3, 4, 0}, {4, 0, 5}, {5, 2, 2}, {6, -1, 0}},
            {0, 0, 0, 0.2, 0.4, 0.4, 1, 1, 1}, 0, {5, 6, 7}),
      nurbs(2, {{0, 0, 0, 1}, {1, 2, 0, 3}, {3, 2, 1, 0.5}, {4, 0, 0, 2}, {5, 1, 1, 1}},
            {0, 0, 1, 2.5, 4, 4}, 1, {-1, 0, 2}),
      integer_pcurve(701, 4, {{0, 0, 0}, {1, 3, 0}, {2, 3, 1}, {4, 0, 2}, {5, 1, 0}})};
  std::mt19937 random(20261213);
  // Drawing between 1 % and 99 % of the range keeps clear of the ends, where projections may
  // extrapolate or settle on the end itself. For the string, with range 0 to 3, the parameters lie
  // between 0.03 and 2.97. The generator is captured by reference, so each curve gets different
  // draws.
  auto draw = [&](double lo, double hi) {
    std::vector<double> t;
    for (int i = 0; i < 25; ++i)
      t.push_back(lo + (hi - lo) * std::uniform_real_distribution<double>(0.01, 0.99)(random));
    return t;
  };
  std::vector<std::vector<double>> params;
  std::vector<std::string> json;
  for (gco_conic *k : conics) {
    params.push_back(draw(k->start_angle, k->end_angle));
    json.push_back(with(conic_case(k), "params", params.back(), 0));
  }
  params.push_back(draw(0, 3));
  json.push_back(with(string_case(line), "params", params.back(), 0));
  for (gco_pcurve *pc : pcurves) {
    params.push_back(draw(pc->knots[0], pcurve_last_knot_of(pc)));
    json.push_back(with(pcurve_case(pc), "params", params.back(), 0));
  }
  const std::vector<std::vector<double>> answers = reference(json);
  ASSERT_EQ(answers.size(), json.size());
  for (size_t c = 0; c < json.size(); ++c)
    for (size_t i = 0; i < params[c].size(); ++i) {
      // The points come from the reference, so an error shared by the kernel's evaluation and its
      // projection cannot cancel out.
      const double t = params[c][i], *p = &answers[c][3 * i];
      double foot[3], u, d;
      SCOPED_TRACE("case " + std::to_string(c) + " t " + std::to_string(t));
      if (c < 4) {
        ASSERT_EQ(project_point_to_conic(conics[c], p, foot, &u, &d), 0);
        EXPECT_NEAR(u, t, 1e-6);
        EXPECT_LT(d, 1e-6);
      } else if (c == 4) {
        ASSERT_EQ(project_point_to_string_tol(line, p, foot, &u, &d), 0);
        EXPECT_NEAR(u, t, 1e-12);
      } else {
        gco_pcurve *pc = pcurves[c - 5];
        int interval;
        ASSERT_EQ(project_point_to_pcurve_samples(pc, p, 1e-6, foot, &u, &d, &interval), 0);
        const gco_pcurve_spans *s = pc->spans;
        // An interval equal to nsamples means that the sample search has already reached the final
        // parameter. Any other value is the index of the sample that ends the bracket, and u is
        // then only a sample's parameter, so the bracket is tested instead. The lower bound of 1
        // keeps interval - 1 a valid index.
        if (interval == s->nsamples) {
          EXPECT_NEAR(u, t, 1e-9);
        } else {
          ASSERT_GE(interval, 1);
          EXPECT_LE(s->samples[interval - 1], t);
          EXPECT_GE(s->samples[interval], t);
        }
      }
    }
  for (gco_conic *k : conics) free_conic(&k);
  for (gco_pcurve *pc : pcurves) free_pcurve(&pc);
  free_string(&line);
}

TEST_F(Reference, AnalyticSurfaces) {
  const double c[3] = {1, 2, 3};
  const double x[3] = {0.36, 0.48, 0.8};
  double a[3] = {-0.8, 0.6, 0};
  Slots s;
  std::vector<std::string> json;
  auto frame = [&](Json &j) {
    return j.list("centre", c, 3).list("ref_axis", x, 3).list("centre_vector", a, 3).done();
  };
  const int plane = s.add(22, create_plane(2500, 0, 0, 1, 0, c, x, a));
  // The plane is described by the origin and axes read back from the created body, not by c, x and
  // a. This compares the evaluation of those axes and leaves their derivation out of the
  // comparison.
  const auto *pl = static_cast<gco_plane *>(s.data()[plane].body);
  json.push_back(Json()
                     .str("kind", "plane")
                     .list("org", pl->org, 3)
                     .list("uvec", pl->uvec, 3)
                     .list("vvec", pl->vvec, 3)
                     .done());
  s.add(31, create_cylinder(3000, 2.0, c, x, a));
  json.push_back(frame(Json().str("kind", "cylinder").num("radius", 2.0)));
  s.add(32, create_cone(3100, 1.5, 0.4, c, x, a));
  json.push_back(frame(Json().str("kind", "cone").num("radius", 1.5).num("angle", 0.4)));
  s.add(33, create_sphere(3200, 3.0, c, x, a));
  json.push_back(frame(Json().str("kind", "sphere").num("radius", 3.0)));
  s.add(34, create_torus(3300, 4.0, 1.25, c, x, a));
  json.push_back(frame(Json().str("kind", "torus").num("radius", 4.0).num("minor", 1.25)));
  // All five surfaces share this grid. spread returns both ends, so 7 and 9 steps give 8 * 10 = 80
  // pairs, and v stops at 6.2, just short of a whole turn.
  std::vector<double> uv;
  for (double u : spread(-1.4, 1.4, 7))
    for (double v : spread(0, 6.2, 9)) uv.insert(uv.end(), {u, v});
  for (std::string &j : json) j = with(j, "uv", uv);
  const std::vector<std::vector<double>> answers = reference(json);
  ASSERT_EQ(answers.size(), json.size());
  const int n = static_cast<int>(uv.size() / 2);
  // The loop relies on the slots and the descriptions having been filled in the same order: plane,
  // cylinder, cone, sphere, torus.
  for (int i = 0; i < 5; ++i) {
    std::vector<double> p(3 * n);
    ASSERT_EQ(eval_surface_points(s.data(), i, n, uv.data(), p.data()), 0);
    expect_same(p, answers[i], 1e-12, "surface type " + std::to_string(s.data()[i].header->type));
  }
}

// A rational 4 x 3 net of degrees 2 and 2 with an interior u knot.
gco_psurface *sample_net() {
  // The weights alternate between 1 and 1.5 like a chessboard, so neither a row nor a column has a
  // constant weight, and leaving out the division by the weight would change the points.
  std::vector<double> net;
  for (int r = 0; r < 3; ++r)
    for (int cidx = 0; cidx < 4; ++cidx)
      net.insert(net.end(),
                 {double(cidx), 1.5 * r, std::sin(cidx + r), 1.0 + 0.5 * ((cidx + r) % 2)});
  // Four columns and three rows at degree 2 need 5 and 4 knots. The v range is 2 to 5, so code
  // that assumes parameters start at 0 fails here, and the nonzero origin does the same for a
  // forgotten offset.
  const double uk[5] = {0, 0, 0.4, 1, 1}, vk[4] = {2, 2, 5, 5}, origin[3] = {1, -1, 0.5};
  return create_psurface(802, 2, 2, 4, 3, net.data(), 0, uk, vk, origin, 0, 0, 1, 0, 0, 0, 0);
}

TEST_F(Reference, ParametricAndSweptSurfaces) {
  gco_psurface *ps = sample_net();
  const double vertex[3] = {0, 0, 0};
  const std::vector<double> o = tilted();
  gco_conic *arc = create_conic(200, vertex, 1.5, 0.2, 2.5, o.data());
  gco_pcurve *bent = nurbs(2, {{3, 0, 0, 1}, {4, 0, 1, 2}, {3.5, 0, 2, 1}, {5, 0, 3, 1}},
                           {0, 0, 1, 2, 2}, 1, {0.1, 0.2, 0.3});
  gco_string *steps = polyline({{2, 0, 0}, {2.5, 0, 1}, {2, 1, 2}});
  gco_string *axis = polyline({{0, 0, -1}, {0.2, 0.1, 2}});
  gco_string *dir = polyline({{1, 1, 0}, {1, 2, 4}});
  gco_string *ruling = polyline({{0, 0, 0}, {0, 1, 0}});
  // The first argument is the code of the curve held: 2 for a conic, 3 for a string, 6 for a
  // pcurve. The tabulated cylinders below take the bare curve with the same code, while the other
  // swept surfaces take the generator.
  gco_generator *g_arc = holding(2, arc), *g_bent = holding(6, bent), *g_steps = holding(3, steps);
  Slots s;
  s.add(7, ps);
  s.add(9, create_srevolution(1300, 0.3, 5.0, axis, g_bent));
  s.add(9, create_srevolution(1300, -1.0, 1.0, axis, g_steps));
  s.add(8, create_tcylinder(1100, -2, 3, 3, dir, 2, g_arc->curve));
  s.add(8, create_tcylinder(1100, 0, 1, 3, dir, 6, g_bent->curve));
  s.add(10, create_rsurface(1400, 0, 0, 0, 1, ruling, g_arc, g_bent));
  s.add(10, create_rsurface(1400, 1, 0, 0, 1, ruling, g_steps, g_arc));
  std::vector<std::string> json;
  for (int i = 0; i < 7; ++i)
    json.push_back(surface_case(s.data()[i].header->type, s.data()[i].body));
  // Each surface over its own parameter box.
  std::vector<std::vector<double>> grids;
  for (int i = 0; i < 7; ++i) {
    gco_param_box box;
    // The box is asked from the surface, because the seven ranges differ. Each grid then has 9 * 6
    // = 54 pairs, ends included.
    get_surface_param_box(s.data(), i, &box);
    std::vector<double> uv;
    for (double u : spread(box.umin, box.umax, 8))
      for (double v : spread(box.vmin, box.vmax, 5)) uv.insert(uv.end(), {u, v});
    grids.push_back(uv);
    json[i] = with(json[i], "uv", uv);
  }
  const std::vector<std::vector<double>> answers = reference(json);
  ASSERT_EQ(answers.size(), json.size());
  for (int i = 0; i < 7; ++i) {
    const int n = static_cast<int>(grids[i].size() / 2);
    std::vector<double> p(3 * n);
    ASSERT_EQ(eval_surface_points(s.data(), i, n, grids[i].data(), p.data()), 0) << i;
    expect_same(p, answers[i], 1e-11, "surface " + std::to_string(i));
  }
  // The generators and strings are shared by several surfaces, so each is freed once, after the
  // last evaluation.
  free_generator(&g_arc);
  free_generator(&g_bent);
  free_generator(&g_steps);
  for (gco_string *str : {axis, dir, ruling}) free_string(&str);
}

TEST_F(Reference, ConvertedCurvesAndSurfacesTraceTheirSources) {
  // The conversions are evaluated by the reference, not by the kernel.
  const std::vector<double> o = tilted();
  const double v[3] = {1, -2, 0.5};
  // The first conic is a whole circle that starts at 0.3, so its converted curve has to close on
  // itself. The others are open arcs.
  gco_conic *conics[] = {create_conic(200, v, 2.5, 0.3, 0.3 + 2 * kPi, o.data()),
                         create_conic(204, v, 0.6, 3.0, 1.25, -1.0, 4.0, o.data()),
                         create_conic(206, v, -0.4, 1.5, 0.8, -1.2, 1.1, o.data()),
                         create_conic(208, v, 0.9, 0.7, -2.0, 3.0, o.data())};
  std::vector<std::string> json;
  std::vector<gco_pcurve *> converted;
  for (gco_conic *k : conics) {
    gco_pcurve *pc = nullptr;
    ASSERT_EQ(conic_to_pcurve(k, &pc), 0);
    converted.push_back(pc);
    // The upper limit knots[npoints] is the last knot of a degree 2 curve, which has npoints + 1
    // of them. Fifty steps give 51 points, and the checks below take numbers 0 and 50 as the two
    // ends.
    json.push_back(
        with(pcurve_case(pc), "params", spread(pc->knots[0], pc->knots[pc->npoints], 50), 0));
  }
  // A tabulated cylinder and a ruled surface trace their sources at the
  // same parameters; so does a surface of revolution along its generator.
  gco_pcurve *bent =
      nurbs(3, {{3, 0, 0}, {4, 0, 1}, {3.5, 0, 2}, {5, 0, 3}, {4, 1, 4}}, {0, 0, 0, 1, 2, 2, 2});
  gco_string *dir = polyline({{1, 1, 0}, {1, 2, 4}});
  gco_string *line = polyline({{0, 0, 0}, {4, 0, 0}});
  gco_string *ruling = polyline({{0, 0, 0}, {0, 1, 0}});
  gco_generator *g_bent = holding(6, bent), *g_line = holding(3, line);
  gco_tcylinder *tc = create_tcylinder(1100, -1, 2, 3, dir, 6, g_bent->curve);
  gco_rsurface *rs = create_rsurface(1400, 1, 0, 0, 1, ruling, g_line, g_bent);
  gco_psurface *from_tc = nullptr, *from_rs = nullptr;
  ASSERT_EQ(tcyl_to_psurface(tc, &from_tc), 0);
  ASSERT_EQ(rsurface_to_psurface(rs, &from_rs), 0);
  std::vector<double> uv_tc, uv_rs;
  // One loop fills two lists in the same order. For the tabulated cylinder w is stretched to the
  // range -1 to 2, so w = 0.5 becomes 0.5, and for the ruled surface u is halved to fit 0 to 1.
  // The kernel gets these same pairs for the sources later, so the results can be compared value
  // by value.
  for (double u : spread(0, 2, 10))
    for (double w : spread(0, 1, 4)) {
      uv_tc.insert(uv_tc.end(), {u, -1 + 3 * w});
      uv_rs.insert(uv_rs.end(), {u / 2, w});
    }
  json.push_back(with(psurface_case(from_tc), "uv", uv_tc));
  json.push_back(with(psurface_case(from_rs), "uv", uv_rs));
  const std::vector<std::vector<double>> answers = reference(json);
  ASSERT_EQ(answers.size(), json.size());
  // Interior points are not matched by parameter, because a rational quadratic does not run
  // through a circle at an even angle. A point is judged by lying on the conic, and the end checks
  // make sure that the right stretch of it is covered.
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(std::string(1, conics[i]->type));
    ASSERT_EQ(answers[i].size(), 3u * 51);
    // The first and last points are the conic's ends, and every point
    // satisfies the conic's own equation.
    const double ends[2] = {0, 1};
    double e[6];
    // The 1 after the parameters makes 0 and 1 fractions of the range, so they stand for the start
    // and the end whatever the conic's own limits are.
    ASSERT_EQ(eval_conic_points(conics[i], 2, ends, 1, e), 0);
    expect_point(&answers[i][0], e, 1e-11, "start");
    expect_point(&answers[i][3 * 50], e + 3, 1e-11, "end");
    for (int j = 0; j <= 50; ++j)
      EXPECT_LT(conic_residual(conics[i], &answers[i][3 * j]), 1e-11) << "point " << j;
  }
  // The sources are evaluated by the kernel and the converted surfaces by the reference. Answers 4
  // and 5 follow the four conics because their descriptions were added last.
  const int ntc = static_cast<int>(uv_tc.size() / 2), nrs = static_cast<int>(uv_rs.size() / 2);
  std::vector<double> p(3 * ntc), q(3 * nrs);
  ASSERT_EQ(eval_tcyl_points(tc, ntc, uv_tc.data(), p.data()), 0);
  ASSERT_EQ(eval_rsurface_points(rs, nrs, uv_rs.data(), q.data()), 0);
  expect_same(p, answers[4], 1e-11, "tabulated cylinder");
  expect_same(q, answers[5], 1e-11, "ruled surface");
  for (gco_pcurve *pc : converted) free_pcurve(&pc);
  for (gco_conic *k : conics) free_conic(&k);
  free_psurface(&from_tc);
  free_psurface(&from_rs);
  // The cylinder was built on the curve inside g_bent, and the ruled surface on both generators,
  // so the surfaces are released before the generators.
  free_tcylinder(&tc);
  free_rsurface(&rs);
  free_generator(&g_bent);
  free_generator(&g_line);
  for (gco_string *str : {dir, ruling}) free_string(&str);
}

} // namespace

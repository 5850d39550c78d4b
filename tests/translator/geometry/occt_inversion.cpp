// Point inversion checked against a second implementation: OpenCASCADE's
// GeomAPI_ProjectPointOnSurf on the same B-spline surfaces. Every surface
// type is taken in its psurface form (the analytic ones through their
// surfaces of revolution); points S(u, v) at random parameters must invert
// back to (u, v), and OpenCASCADE must find the same foot. The projections
// onto surfaces of revolution, tabulated cylinders and ruled surfaces, run on
// the surfaces themselves, must find the distance OpenCASCADE finds on their
// psurface forms.
#include "generated_invert.h"
#include "occt_geometry.h"
#include "psurface_invert.h"

using namespace kt;

namespace {

// Two builders feed the tests. psurface_forms gives a psurface for each stored surface type plus
// two whole surfaces, and generated_surfaces keeps each original body beside its psurface. A test
// takes the parameter box of the psurface, draws points in it and hands the same point to the
// kernel and to OpenCASCADE, the latter through a B-spline made from that psurface. The tests own
// what the builders return and free it. Each test seeds its generator with a constant, so a
// failing point comes up again on the next run.
class OcctInversion : public KernelTest {};

// The box comes as a by-product of the closure check, whose two flags are dropped. Sampling from
// it keeps the parameters in the psurface's own ranges, which may differ from those of the surface
// it was made from.
gco_param_box box_of(gco_psurface *ps) {
  gco_param_box box;
  int uc, vc;
  check_psurface_closed(ps, &uc, &vc, &box);
  return box;
}

// Every surface type's psurface form.
struct Form {
  std::string name;
  gco_psurface *ps;
};

// The caller must free each ps in the result. A conversion that yields nothing is reported and
// left out, so no null form from the slots reaches a test.
std::vector<Form> psurface_forms(Slots &s) {
  std::vector<Form> out;
  for (const SurfaceCase &c : nine_surfaces(s)) {
    void *b = s.data()[c.id].body;
    gco_psurface *ps = nullptr;
    gco_srevolution *sr = nullptr;
    gco_param_box box;
    get_surface_param_box(s.data(), c.id, &box);
    switch (s.data()[c.id].header->type) {
      case 7:
        // This body is a psurface already. It is copied because the tests free every form they
        // get, and the slot still points at the original.
        ps = copy_psurface(reinterpret_cast<gco_psurface **>(&s.data()[c.id].body));
        break;
      case 8:
        tcyl_to_psurface(static_cast<gco_tcylinder *>(b), &ps);
        break;
      case 9:
        srev_to_psurface(static_cast<gco_srevolution *>(b), &ps);
        break;
      case 10:
        rsurface_to_psurface(static_cast<gco_rsurface *>(b), &ps);
        break;
      case 22:
        break; // built below from its corners
      case 31:
        // The order is umin, vmin, umax, vmax. The second parameter stops at 5.5, short of a full
        // turn of about 6.283, so this form stays open; closed forms are added separately below.
        box = {-1, 0, 2, 5.5};
        cylinder_to_srev_bounded(static_cast<gco_cylinder *>(b), &box, &sr);
        break;
      case 32:
        box = {-1, 0, 2, 5.5};
        cone_to_srev_bounded(static_cast<gco_cone *>(b), &box, &sr);
        break;
      case 33:
        // The first parameter stays within 1.2 either way, short of the poles at about 1.571, so
        // no edge of this patch collapses to a point.
        box = {-1.2, 0, 1.2, 5.5};
        sphere_to_srev_bounded(static_cast<gco_sphere *>(b), &box, &sr);
        break;
      case 34:
        // Both parameters are angles here, and both stop short of a full turn, so neither
        // direction closes.
        box = {0, 0, 5.5, 5.5};
        torus_to_srev_bounded(static_cast<gco_torus *>(b), &box, &sr);
        break;
    }
    // A bilinear patch through four points of the surface, each pole with weight 1. Its knots run
    // from 0 to 1, not over the ranges sampled: the patch's middle (0.5, 0.5) is the surface's
    // (0.5, 0). The tests take both box and points from the patch, so the change of parameters
    // does not matter to them.
    if (s.data()[c.id].header->type == 22) {
      double corners[12];
      const double uv[8] = {-2, -2, 3, -2, -2, 2, 3, 2};
      eval_surface_points(s.data(), c.id, 4, uv, corners);
      std::vector<double> net;
      for (int i = 0; i < 4; ++i)
        net.insert(net.end(), {corners[3 * i], corners[3 * i + 1], corners[3 * i + 2], 1});
      const double k[2] = {0, 1}, o[3] = {0, 0, 0};
      ps = create_psurface(802, 1, 1, 2, 2, net.data(), 0, k, k, o, 0, 0, 0, 0, 0, 0, 0);
    }
    // Only types 31 to 34 go through this intermediate surface of revolution. If that step made
    // nothing, ps is still null and the check below reports it.
    if (sr) {
      srev_to_psurface(sr, &ps);
      free_srevolution(&sr);
    }
    EXPECT_NE(ps, nullptr) << c.name;
    if (ps) out.push_back({c.name, ps});
  }
  // Whole analytic surfaces: a sphere with its poles and a torus, both
  // closed around their axis.
  const double c[3] = {0.5, -1, 2}, x[3] = {0.6, 0.8, 0}, z[3] = {0, 0, 1};
  gco_sphere *sp = create_sphere(3200, 2.0, c, x, z);
  gco_torus *to = create_torus(3300, 3.0, 1.0, c, x, z);
  gco_srevolution *sr = nullptr;
  gco_psurface *ps = nullptr;
  if (sphere_to_srev(sp, &sr) == 0 && srev_to_psurface(sr, &ps) == 0)
    out.push_back({"whole sphere", ps});
  free_srevolution(&sr);
  // The sphere's psurface now belongs to the result, so the pointer is cleared before the torus
  // conversion uses it.
  ps = nullptr;
  if (torus_to_srev(to, &sr) == 0 && srev_to_psurface(sr, &ps) == 0)
    out.push_back({"whole torus", ps});
  free_srevolution(&sr);
  // Nine surfaces from the slots and the two whole ones. A whole surface that fails to convert is
  // skipped silently above and shows up only in this count.
  EXPECT_EQ(out.size(), 11u);
  free_sphere(&sp);
  free_torus(&to);
  return out;
}

TEST_F(OcctInversion, PointsOnEveryTypeInvertBackAsOpenCascadeFindsThem) {
  Slots s;
  std::mt19937 random(42);
  for (Form &f : psurface_forms(s)) {
    SCOPED_TRACE(f.name);
    Handle(Geom_BSplineSurface) occt = occt_geometry::surface(f.ps);
    const gco_param_box box = box_of(f.ps);
    const double ue = box.umax - box.umin, ve = box.vmax - box.vmin;
    // A margin of 5% at each end, so a range of 0 to 1 is sampled from 0.05 to 0.95. On a seam or
    // a collapsed edge one point has several parameter pairs, and the comparison of uv with at
    // would fail for a correct foot.
    std::uniform_real_distribution<double> ur(box.umin + 0.05 * ue, box.umax - 0.05 * ue);
    std::uniform_real_distribution<double> vr(box.vmin + 0.05 * ve, box.vmax - 0.05 * ve);
    int agreed = 0;
    for (int i = 0; i < 25; ++i) {
      const double at[2] = {ur(random), vr(random)};
      double p[3];
      ASSERT_EQ(eval_psurface_points(f.ps, 1, at, p), 0);
      // Both evaluators must give the same point at the same parameters first; otherwise a later
      // mismatch could come from the conversion instead of the projection.
      const gp_Pnt same = occt->Value(at[0], at[1]);
      ASSERT_LT(same.Distance(gp_Pnt(p[0], p[1], p[2])), 1e-9) << "the same surface";
      GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p[0], p[1], p[2]), occt);
      ASSERT_TRUE(projection.IsDone());
      ASSERT_GT(projection.NbPoints(), 0);
      double ou, ov;
      projection.LowerDistanceParameters(ou, ov);
      double uv[2], e[9];
      ASSERT_EQ(invert_point(p, f.ps, 1e-7, uv, e), 0);
      EXPECT_LT(distance(e, p), 1e-6) << at[0] << ", " << at[1];
      // The tolerance grows with the range but never falls below 1e-5: a range of 5 allows 5e-5, a
      // range of 0.5 still 1e-5.
      EXPECT_NEAR(uv[0], at[0], 1e-5 * std::max(1.0, ue));
      EXPECT_NEAR(uv[1], at[1], 1e-5 * std::max(1.0, ve));
      EXPECT_LT(projection.LowerDistance(), 1e-6);
      // Agreement is counted and checked once after the loop, so a form whose parameters differ
      // throughout gives one failure, not 25.
      if (std::fabs(uv[0] - ou) < 1e-5 * std::max(1.0, ue) &&
          std::fabs(uv[1] - ov) < 1e-5 * std::max(1.0, ve))
        ++agreed;
    }
    EXPECT_EQ(agreed, 25) << "OpenCASCADE finds the same parameters";
    free_psurface(&f.ps);
  }
}

// Parameters over the whole box, seams and collapsed edges included, where a
// foot has more than one parameter pair: the foot points agree.
TEST_F(OcctInversion, PointsOnSeamsAndPolesFindTheirFoot) {
  Slots s;
  std::mt19937 random(11);
  for (Form &f : psurface_forms(s)) {
    SCOPED_TRACE(f.name);
    Handle(Geom_BSplineSurface) occt = occt_geometry::surface(f.ps);
    const gco_param_box box = box_of(f.ps);
    std::uniform_real_distribution<double> ur(box.umin, box.umax), vr(box.vmin, box.vmax);
    std::uniform_int_distribution<int> edge(0, 3);
    for (int i = 0; i < 20; ++i) {
      double at[2] = {ur(random), vr(random)};
      const int e = edge(random);
      // Edge 0 moves the point to umin and edge 1 to vmax; 2 and 3 leave it where it was drawn.
      // About half the points therefore lie on a boundary.
      if (e < 2) at[e] = e == 0 ? box.umin : box.vmax; // on a boundary
      double p[3];
      ASSERT_EQ(eval_psurface_points(f.ps, 1, at, p), 0);
      GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p[0], p[1], p[2]), occt);
      ASSERT_TRUE(projection.IsDone());
      double uv[2], foot[9];
      ASSERT_EQ(invert_point(p, f.ps, 1e-7, uv, foot), 0);
      EXPECT_LT(distance(foot, p), 1e-6) << at[0] << ", " << at[1];
      EXPECT_LT(projection.LowerDistance(), 1e-6);
    }
    free_psurface(&f.ps);
  }
}

// Points off the surface: both find a foot at the same distance.
TEST_F(OcctInversion, PointsOffTheSurfaceFindTheSameFoot) {
  std::mt19937 random(3);
  gco_psurface *ps = saddle_psurface(802, 7, 6, 1);
  Handle(Geom_BSplineSurface) occt = occt_geometry::surface(ps);
  const gco_param_box box = box_of(ps);
  // The margin keeps the starting points off the edges, since OpenCASCADE looks for feet where the
  // surface is square to the point and may have none when the nearest point is on an edge.
  std::uniform_real_distribution<double> ur(box.umin + 0.1, box.umax - 0.1),
      vr(box.vmin + 0.1, box.vmax - 0.1), h(-0.3, 0.3);
  for (int i = 0; i < 30; ++i) {
    const double at[2] = {ur(random), vr(random)};
    double e[9], p[3], n[3];
    ASSERT_EQ(eval_psurface_derivs(ps, 1, at, e), 0);
    vec_cross(e + 3, e + 6, n);
    vec_normalise(n);
    const double lift = h(random);
    // Moving along the unit normal makes the starting point one foot of p, but on a curved surface
    // another may be nearer. The test therefore compares the two distances, and not the foot with
    // the start or the distance with the lift.
    for (int c = 0; c < 3; ++c) p[c] = e[c] + lift * n[c];
    GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p[0], p[1], p[2]), occt);
    ASSERT_TRUE(projection.IsDone());
    double uv[2], f[9];
    ASSERT_EQ(invert_point(p, ps, 1e-7, uv, f), 0);
    EXPECT_NEAR(distance(f, p), projection.LowerDistance(), 1e-6) << at[0] << ", " << at[1];
  }
  free_psurface(&ps);
}

// ---- generated surfaces ------------------------------------------------------------

struct Generated {
  std::string name;
  int type;
  void *body;
  gco_psurface *ps;
};

std::vector<Generated> generated_surfaces() {
  std::vector<Generated> out;
  // The entry is stored even when the conversion fails, leaving ps null for the test to assert on.
  // A type other than 8, 9 or 10 leaves r at -1 and fails here.
  auto add = [&out](const std::string &name, int type, void *body) {
    gco_psurface *ps = nullptr;
    int r = -1;
    if (type == 8) r = tcyl_to_psurface(static_cast<gco_tcylinder *>(body), &ps);
    if (type == 9) r = srev_to_psurface(static_cast<gco_srevolution *>(body), &ps);
    if (type == 10) r = rsurface_to_psurface(static_cast<gco_rsurface *>(body), &ps);
    EXPECT_EQ(r, 0) << name;
    out.push_back({name, type, body, ps});
  };
  const double tilt[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0}; // the arc in the x-z plane
  const double c[3] = {2, 0, 0.5};
  {
    gco_string *axis = polyline({{0, 0, 0}, {0.1, 0.2, 1}});
    gco_generator *g = holding(2, create_conic(200, c, 0.6, -1.2, 1.4, tilt));
    add("torus section", 9, create_srevolution(1300, 0.2, 4.5, axis, g));
    // The inputs are freed while the surface lives on in the result, so the test relies on the
    // surface not pointing into them. The same holds for the blocks below.
    free_string(&axis);
    free_generator(&g);
  }
  {
    gco_string *axis = polyline({{0, 0, 0}, {0, 0, 1}});
    // The line starts on the axis, so one edge of the surface collapses to the apex, where the
    // normal vanishes. The test's margins keep its points away from there.
    gco_generator *g = holding(3, polyline({{0, 0, 0}, {1, 0, 2}}));
    add("cone", 9, create_srevolution(1300, 0.0, 5.5, axis, g));
    free_string(&axis);
    free_generator(&g);
  }
  {
    gco_string *dir = polyline({{0, 0, 0}, {0.3, 0.4, 3}});
    gco_conic *a = create_conic(200, c, 1.5, 0.3, 2.8, kIdentity);
    add("arc extrusion", 8, create_tcylinder(1100, 0.0, 2.0, 3, dir, 2, a));
    free_string(&dir);
    free_conic(&a);
  }
  {
    gco_string *dir = polyline({{0, 0, 0}, {0, 0.5, 2}});
    gco_string *gen = polyline({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2.5, 2.5, 0}});
    add("polyline extrusion", 8, create_tcylinder(1100, -1.0, 1.0, 3, dir, 3, gen));
    free_string(&dir);
    free_string(&gen);
  }
  // Rails whose psurface forms keep their parameters (a conic rail's
  // rational form does not, and its psurface has other rulings).
  const std::vector<std::vector<std::vector<double>>> rails[] = {
      {{{0, 0, 0}, {3, 0, 0.5}}, {{0, 2, 1}, {3, 2.5, -0.5}}},
      {{{0, 0, 0}, {3, 0, 0.5}}, {{0, 2, 1}, {1.5, 2.5, 1.5}, {3, 2.2, 0.5}}},
  };
  // jdir picks the rail pair and is also passed to create_rsurface, so the two straight rails go
  // with 0 and the line with the three-point polyline goes with 1.
  for (int jdir : {0, 1}) {
    const auto &r = rails[jdir];
    gco_generator *c1 = holding(3, polyline(r[0]));
    gco_generator *c2 = holding(3, polyline(r[1]));
    gco_string *ruling = polyline({{0, 0, 0}, {0, 0, 1}});
    add(jdir ? "line to polyline, turned" : "twisted lines", 10,
        create_rsurface(1400, jdir, 0, 0, 1, ruling, c1, c2));
    free_generator(&c1);
    free_generator(&c2);
    free_string(&ruling);
  }
  return out;
}

// Evaluates the original body, not its psurface. Anything other than type 8 or 9 is taken as type
// 10, which holds for the entries generated_surfaces makes.
int eval_surface_points_of(const Generated &g, const double uv[2], double out[3]) {
  if (g.type == 8) return eval_tcyl_points(static_cast<gco_tcylinder *>(g.body), 1, uv, out);
  if (g.type == 9) return eval_srev_points(static_cast<gco_srevolution *>(g.body), 1, uv, out);
  return eval_rsurface_points(static_cast<gco_rsurface *>(g.body), 1, uv, out);
}

// Runs the projection on the original body, so uv is in that surface's parameters. The first three
// values of S are the foot. The 1e-9 tolerance is well below the 1e-6 allowed when distances are
// compared.
query_result project_generated(const Generated &g, const double p[3], double uv[2], double S[9]) {
  if (g.type == 8) return project_to_tcyl(p, static_cast<gco_tcylinder *>(g.body), 1e-9, uv, S);
  if (g.type == 9) return project_to_srev(p, static_cast<gco_srevolution *>(g.body), 1e-9, uv, S);
  return project_to_rsurface(p, static_cast<gco_rsurface *>(g.body), 1e-9, uv, S);
}

// Target points come from the psurface, while the kernel projects onto the body it was made from.
// The distances can agree only if the conversion kept the shape and the projection found the
// nearest foot.
TEST_F(OcctInversion, GeneratedSurfacesProjectAsOpenCascadeFinds) {
  std::mt19937 random(11);
  std::vector<Generated> all = generated_surfaces();
  for (Generated &g : all) {
    SCOPED_TRACE(g.name);
    ASSERT_NE(g.ps, nullptr);
    Handle(Geom_BSplineSurface) occt = occt_geometry::surface(g.ps);
    const gco_param_box box = box_of(g.ps);
    const double mu = 0.1 * (box.umax - box.umin), mv = 0.1 * (box.vmax - box.vmin);
    std::uniform_real_distribution<double> ur(box.umin + mu, box.umax - mu),
        vr(box.vmin + mv, box.vmax - mv), h(-0.05, 0.05);
    for (int i = 0; i < 25; ++i) {
      const double at[2] = {ur(random), vr(random)};
      double e[9], p[3], n[3];
      ASSERT_EQ(eval_psurface_derivs(g.ps, 1, at, e), 0);
      vec_cross(e + 3, e + 6, n);
      vec_normalise(n);
      // Every fifth point, five of the 25, stays on the surface, which tests a distance of zero.
      // The others move at most 0.05 to either side.
      const double lift = i % 5 == 0 ? 0.0 : h(random);
      for (int c = 0; c < 3; ++c) p[c] = e[c] + lift * n[c];
      GeomAPI_ProjectPointOnSurf projection(gp_Pnt(p[0], p[1], p[2]), occt);
      ASSERT_TRUE(projection.IsDone());
      ASSERT_GT(projection.NbPoints(), 0);
      double uv[2], S[9];
      const query_result r = project_generated(g, p, uv, S);
      ASSERT_EQ(r.status, 0) << i;
      EXPECT_LE(r.iterations, 100);
      EXPECT_NEAR(distance(S, p), projection.LowerDistance(), 1e-6) << i << " lift " << lift;
      // The foot is a point of the surface at the parameters found.
      double again[3];
      ASSERT_EQ(eval_surface_points_of(g, uv, again), 0);
      expect_point(again, S, 1e-9);
    }
  }
  for (Generated &g : all) {
    free_psurface(&g.ps);
    // The free functions take the address of a typed pointer, so the stored void pointer is cast
    // according to type. A wrong type here would free the body as another struct.
    if (g.type == 8) free_tcylinder(reinterpret_cast<gco_tcylinder **>(&g.body));
    if (g.type == 9) free_srevolution(reinterpret_cast<gco_srevolution **>(&g.body));
    if (g.type == 10) free_rsurface(reinterpret_cast<gco_rsurface **>(&g.body));
  }
}

} // namespace

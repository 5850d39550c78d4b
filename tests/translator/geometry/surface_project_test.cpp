// Closest points on surface entities: every type's surface points project
// back onto themselves, points off the surface along the normal keep their
// foot, the closed formulas' conventions, and the dispatch's errors.
#include "surface_fixtures.h"

using namespace kt;

namespace {

class SurfaceProjection : public KernelTest {};

void unit_normal(const double *e, double n[3]) {
  vec_cross(e + 3, e + 6, n);
  vec_normalise(n);
}

// The fixture's plane has slanted vectors: its (u, v) are dot products, not
// a foot (ClosedFormulaConventions).
bool true_foot(const SurfaceCase &c) { return std::string(c.name) != "plane"; }

TEST_F(SurfaceProjection, SurfacePointsProjectOntoThemselves) {
  Slots s;
  for (const SurfaceCase &c : nine_surfaces(s)) {
    if (!true_foot(c)) continue;
    SCOPED_TRACE(c.name);
    for (size_t k = 0; k < c.uv.size(); k += 2) {
      double e[9];
      ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, &c.uv[k], e), 0);
      double values[9], uv[2] = {0, 0};
      ASSERT_EQ(project_point_to_surface(e, s.data(), c.id, 1e-7, 0, 1, values, uv), 0)
          << c.uv[k] << ", " << c.uv[k + 1];
      expect_point(values, e, 1e-6, "foot");
      double again[9];
      ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, uv, again), 0);
      expect_point(again, e, 1e-6, "the parameters found");
    }
  }
}

// Off the surface along its normal, by less than any radius of curvature:
// the same foot, at the offset's distance, with the normal there parallel to
// the offset.
TEST_F(SurfaceProjection, PointsAlongTheNormalKeepTheirFoot) {
  Slots s;
  for (const SurfaceCase &c : nine_surfaces(s)) {
    if (!true_foot(c)) continue;
    SCOPED_TRACE(c.name);
    for (size_t k = 0; k < c.uv.size(); k += 2) {
      double e[9], n[3];
      ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, &c.uv[k], e), 0);
      unit_normal(e, n);
      for (double off : {0.05, -0.05}) {
        const double p[3] = {e[0] + off * n[0], e[1] + off * n[1], e[2] + off * n[2]};
        double values[9], uv[2] = {c.uv[k], c.uv[k + 1]};
        ASSERT_EQ(project_point_to_surface(p, s.data(), c.id, 1e-7, 1, 1, values, uv), 0);
        expect_point(values, e, 1e-5, "foot");
        EXPECT_NEAR(distance(values, p), std::fabs(off), 1e-6);
      }
    }
  }
}

struct closed_case {
  const char *name;
  int type;
  std::vector<double> point, uv;
};

TEST_F(SurfaceProjection, ClosedFormulaConventions) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  Slots s;
  const int cyl = s.add(31, create_cylinder(3000, 2.0, o, x, z));
  const int sph = s.add(33, create_sphere(3200, 2.0, o, x, z));
  const int tor = s.add(34, create_torus(3300, 3.0, 1.0, o, x, z));
  const int cone = s.add(32, create_cone(3100, 1.0, 0.3, o, x, z));
  const double org[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {1, 1, 0};
  const int plane = s.add(22, create_plane(2500, 0.0, 0.0, 1.0, 0.0, org, u, v));
  const double pi = kPi;
  struct {
    const char *name;
    int id;
    std::vector<double> point, uv;
  } cases[] = {
      {"cylinder axis", cyl, {0, 0, 1.5}, {1.5, 0}},
      {"cylinder below the reference axis", cyl, {1, -1e-12, 0}, {0, 0}},
      {"cylinder third quadrant", cyl, {-1, -1, 0}, {0, 1.25 * pi}},
      {"sphere north pole axis", sph, {0, 0, 5}, {pi / 2, 0}},
      {"sphere south pole axis", sph, {0, 0, -5}, {-pi / 2, 0}},
      {"sphere negative v", sph, {0, -3, 0}, {0, -pi / 2}},
      {"torus centre", tor, {0, 0, 0}, {pi, 0}},
      {"torus centre below", tor, {0, 0, -1e-7}, {-pi, 0}},
      {"torus outer", tor, {5, 0, 0}, {0, 0}},
      {"cone apex side", cone, {0, 0, 2}, {(0 - 1) * std::sin(0.3) + 2 * std::cos(0.3), 0}},
      {"plane with slanted vectors", plane, {1, 1, 0}, {1, std::sqrt(2.0)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double values[9], uv[2] = {9, 9};
    ASSERT_EQ(project_point_to_surface(c.point.data(), s.data(), c.id, 1e-7, 0, 0, values, uv), 0);
    EXPECT_NEAR(uv[0], c.uv[0], 1e-12);
    EXPECT_NEAR(uv[1], c.uv[1], 1e-12);
  }
  // On the cylinder's axis the foot is on the reference axis side.
  double values[9], uv[2];
  const double on_axis[3] = {0, 0, 1};
  ASSERT_EQ(project_point_to_surface(on_axis, s.data(), cyl, 1e-7, 0, 0, values, uv), 0);
  expect_point(values, {2, 0, 1}, 1e-12);
  // Slanted plane vectors (made unit): the dot products, which do not give
  // the point.
  const double q[3] = {1, 1, 0};
  ASSERT_EQ(project_point_to_surface(q, s.data(), plane, 1e-7, 0, 0, values, uv), 0);
  expect_point(values, {2, 1, 0}, 1e-12);
}

TEST_F(SurfaceProjection, CylinderAnglesStayInOneTurn) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  gco_cylinder *cy = create_cylinder(3000, 1.0, o, x, z);
  for (int k = 0; k < 64; ++k) {
    const double a = -kPi + k * (2 * kPi / 64);
    const double p[3] = {3 * std::cos(a), 3 * std::sin(a), 0.5};
    double values[9], uv[2];
    ASSERT_EQ(project_point_to_cylinder(p, cy, values, uv), 0);
    EXPECT_GE(uv[1], 0.0);
    EXPECT_LT(uv[1], 2 * kPi);
    expect_point(values, {std::cos(a), std::sin(a), 0.5}, 1e-12);
  }
  free_cylinder(&cy);
}

TEST_F(SurfaceProjection, DegenerateFramesAndUnsupportedTypes) {
  const double o[3] = {0, 0, 0}, x[3] = {0, 0, 1}, z[3] = {0, 0, 1};
  Slots s;
  gco_sphere *sp = create_sphere(3200, 1.0, o, x, z);
  if (sp) {
    std::copy(z, z + 3, sp->ref_axis); // reference axis along the centre line
    double values[9], uv[2];
    const double p[3] = {1, 0, 0};
    EXPECT_EQ(project_point_to_sphere(p, sp, values, uv), -1);
    free_sphere(&sp);
  }
  const int face = s.add(11, nullptr);
  double values[9], uv[2] = {0, 0};
  const double p[3] = {0, 0, 0};
  EXPECT_EQ(project_point_to_surface(p, s.data(), face, 1e-6, 0, 0, values, uv), -1);
  EXPECT_NE(messages().find("Unsupported surface for normal evaluation type 11\n"),
            std::string::npos);
}

// The psurface method alone on an unsupported kind says so; the general
// search then has no iso curves to work with.
TEST_F(SurfaceProjection, PsurfaceOfAnUnknownKind) {
  gco_psurface *ps = saddle_psurface(802, 6, 5);
  ps->kind = 'q';
  double values[9], uv[2] = {0.5, 0.5};
  const double p[3] = {2, 0, 1};
  EXPECT_NE(project_point_to_psurface(p, ps, 1e-7, 0, 0, values, uv), 0);
  EXPECT_NE(messages().find("  Unsupported surface\n"), std::string::npos);
  ps->kind = 'n';
  free_psurface(&ps);
}

// A closure-aware start one period above a closed direction is moved back
// into the box before the iteration.
TEST_F(SurfaceProjection, CylinderLikePsurfaceStartsInsideTheBox) {
  Slots s;
  const std::vector<SurfaceCase> cases = nine_surfaces(s);
  const SurfaceCase &ps = cases[0];
  double e[9];
  ASSERT_EQ(eval_surface_derivs(s.data(), ps.id, 1, ps.uv.data(), e), 0);
  gco_param_box box;
  get_surface_param_box(s.data(), ps.id, &box);
  double values[9], uv[2] = {ps.uv[0] + (box.umax - box.umin), ps.uv[1]};
  ASSERT_EQ(project_point_to_surface(e, s.data(), ps.id, 1e-7, 1, 1, values, uv), 0);
  EXPECT_GE(uv[0], box.umin - 1e-9);
  EXPECT_LE(uv[0], box.umax + 1e-9);
  expect_point(values, e, 1e-6);
}

// On the surface of revolution (angles 0 to 5, not closed) a point turned to
// 2 pi - 1, beyond the end of the angles, lies off the surface: with the
// caller's start at -1, its turn, the method and the dispatch both answer
// with the nearest point of the surface, on the edge at the end angle (the
// nearer, 0.28 away against 1), nearer than that edge's point at the same u.
TEST_F(SurfaceProjection, PointsBeyondTheAnglesProjectOntoTheNearerEdge) {
  Slots s;
  const std::vector<SurfaceCase> cases = nine_surfaces(s);
  const SurfaceCase &c = cases[2];
  ASSERT_STREQ(c.name, "surface of revolution");
  const double at[2] = {0.5, 2 * kPi - 1}, edge_at[2] = {0.5, 5};
  double p[9], edge[9];
  ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, at, p), 0);
  ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, edge_at, edge), 0);
  for (int dispatch = 0; dispatch < 2; ++dispatch) {
    SCOPED_TRACE(dispatch ? "dispatch" : "method");
    double values[9], uv[2] = {0.5, -1};
    ASSERT_EQ(dispatch
                  ? project_point_to_surface(p, s.data(), c.id, 1e-7, 1, 1, values, uv)
                  : project_point_to_srev(p, static_cast<gco_srevolution *>(s.data()[c.id].body),
                                          1e-7, 1, 1, values, uv),
              0);
    EXPECT_NEAR(uv[1], 5.0, 1e-12);
    EXPECT_GT(uv[0], 0.0);
    EXPECT_LT(uv[0], 1.0);
    EXPECT_LT(distance(values, p), distance(edge, p));
    double again[9];
    ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, uv, again), 0);
    expect_point(values, again, 1e-12);
  }
}

// The general search on its own, from its coarse scan.
TEST_F(SurfaceProjection, IsoCurveSearchFromTheCoarseScan) {
  Slots s;
  for (const SurfaceCase &c : nine_surfaces(s)) {
    if (!true_foot(c)) continue; // nor iso curves
    SCOPED_TRACE(c.name);
    double e[9];
    ASSERT_EQ(eval_surface_derivs(s.data(), c.id, 1, &c.uv[2], e), 0);
    double values[9], uv[2] = {0, 0};
    ASSERT_EQ(project_point_to_surface_search(e, s.data(), c.id, 1e-7, 0, values, uv), 0);
    expect_point(values, e, 1e-5);
  }
}

} // namespace

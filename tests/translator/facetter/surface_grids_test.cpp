// Surface grids and surface-entity facets: the grid values of each swept and
// parametric surface, the thinning to 30000 triangles, the facets and their
// normals measured against the exact shapes, surfaces that cannot be
// faceted, the point array's reduced allocations, and the fitting of a
// face's surface to the face.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "gco_fixtures.h"
#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double origin[3] = {0, 0, 0}, xdir[3] = {1, 0, 0}, ydir[3] = {0, 1, 0}, zdir[3] = {0, 0, 1};
// The arc in the xz plane: its frame's columns x, z, -y.
const double kXZ[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};

class SurfaceGrids : public testing::Test {
 protected:
  gco_block b{};

  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = 0.01;
  }
  void TearDown() override {
    free_gco_block(&b);
    facet_tolerance = 0;
  }

  int add(int type, void *body) { return gco_fixture_add(&b, type, body, 'n'); }
  // A generator of the record (copied).
  static gco_generator *holding(int kind, void *record) {
    gco_generator *g = create_generator(1200, kind, &record);
    free_generator_record(kind, &record);
    return g;
  }
  // A surface of revolution about the z axis of the generator from start to
  // end angle.
  int srev(int kind, void *generator, double start = 0, double end = 2 * pi) {
    gco_string *axis = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 304);
    gco_generator *g = holding(kind, generator);
    const int id = add(GCO_SREVOLUTION, create_srevolution(1300, start, end, axis, g));
    free_generator(&g);
    free_string(&axis);
    return id;
  }
  // An arc in the xz plane about (cx, 0, cz).
  static gco_conic *xz_arc(double cx, double cz, double r, double start, double end) {
    const double centre[3] = {cx, cz, 0}; // in the frame: x, z, -y
    return create_conic(200, centre, r, start, end, kXZ);
  }
  static gco_string *line(double x0, double y0, double z0, double x1, double y1, double z1) {
    return create_string(302, x0, y0, z0, x1, y1, z1, 304);
  }
  // The grid values of the surface in a record of its own.
  struct grid {
    std::vector<double> u, v;
    int result = -1;
  };
  grid grid_of(int id, double tolerance) {
    auto *r = static_cast<ogl_face_data *>(calloc(1, sizeof(ogl_face_data)));
    r->surface = id;
    r->surface_type = b.slots[id].header->type;
    grid g;
    g.result = surface_grid_values(&b, 0, r, tolerance);
    if (r->nuvals > 0) g.u.assign(r->uvals, r->uvals + r->nuvals);
    if (r->nvvals > 0) g.v.assign(r->vvals, r->vvals + r->nvvals);
    free_ogl_face_data(r, nullptr, 1, 0);
    return g;
  }
};

// The distance of p from the torus of tube radius r about the circle of
// radius R round the z axis (R = 0: the sphere of radius r).
double torus_distance(const double *p, double R, double r) {
  return std::fabs(std::hypot(std::hypot(p[0], p[1]) - R, p[2]) - r);
}

// ---- grid values ---------------------------------------------------------------------

TEST_F(SurfaceGrids, ARuledSurfaceRunsAlongItsRailsInTwoValuesAcross) {
  // A rail of a half circle needing 13 segments, the other a straight line:
  // the grid follows the finer rail evenly, and across it has Vstart, Vend.
  gco_generator *arc = holding(2, xz_arc(0, 0, 10, 0, pi));
  gco_generator *straight = holding(3, line(10, 5, 0, -10, 5, 0));
  gco_string *ruling = line(0, 0, 0, 0, 1, 0);
  const int id = add(GCO_RSURFACE, create_rsurface(1400, 0, 0, 0.0, 1.0, ruling, arc, straight));
  free_generator(&arc), free_generator(&straight), free_string(&ruling);
  gco_conic *same = xz_arc(0, 0, 10, 0, pi);
  const int n = curve_segment_count(same, GCO_CONIC, facet_tolerance);
  free_conic(&same);
  const grid g = grid_of(id, 99);
  ASSERT_EQ(g.result, 0);
  ASSERT_EQ(static_cast<int>(g.u.size()), n + 1);
  for (int i = 0; i <= n; ++i) EXPECT_NEAR(g.u[i], static_cast<double>(i) / n, 1e-12);
  EXPECT_EQ(g.v, (std::vector<double>{0.0, 1.0}));
}

TEST_F(SurfaceGrids, ATabulatedCylinderHasItsBoundsAcrossItsGenerator) {
  gco_string *rise = line(0, 0, 0, 0, 0, 10);
  gco_conic *c = xz_arc(0, 0, 5, 0.5, 2.0);
  const int id = add(GCO_TCYLINDER, create_tcylinder(1100, -2, 7, 3, rise, 2, c));
  free_string(&rise), free_conic(&c);
  const grid g = grid_of(id, facet_tolerance);
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.v, (std::vector<double>{-2.0, 7.0}));
  EXPECT_DOUBLE_EQ(g.u.front(), 0.5);
  EXPECT_DOUBLE_EQ(g.u.back(), 2.0);
}

TEST_F(SurfaceGrids, TheAngleStepOfARevolutionFollowsItsRadius) {
  struct revolution_case {
    double x;     // the generator line's distance from the axis
    double angle; // the sweep
    double tolerance;
  } cases[] = {{0.001, 6.25, 0.01}, {20, 2 * pi, 0.01}, {20, 1.0, 0.5}};
  for (const revolution_case &k : cases) {
    const int id = srev(3, line(k.x, 0, 0, k.x, 0, 10), 0, k.angle);
    const grid g = grid_of(id, k.tolerance);
    ASSERT_EQ(g.result, 0);
    // Within the tolerance of the axis the step is 3.14159 / 6; further out
    // the chord of a step is the tolerance.
    const double a = k.tolerance > k.x
                         ? 0.5235983333333333
                         : std::min(0.5235983333333333, 2 * std::acos(1 - k.tolerance / k.x));
    EXPECT_EQ(static_cast<int>(g.v.size()), static_cast<int>(std::ceil(k.angle / a)) + 1) << k.x;
    EXPECT_DOUBLE_EQ(g.v.front(), 0);
    EXPECT_DOUBLE_EQ(g.v.back(), k.angle);
    EXPECT_EQ(g.u, (std::vector<double>{0.0, 1.0})); // a line is one segment
  }
}

TEST_F(SurfaceGrids, APsurfaceGridCoversItsKnotRange) {
  // A bicubic bump: both directions curved; the grid runs from knot to knot.
  std::vector<double> net;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      net.insert(net.end(), {10.0 * i, 10.0 * j, (i % 3 ? 6.0 : 0.0) * (j % 3 ? 1.0 : 0.2), 1});
  const double uk[6] = {2, 2, 2, 5, 5, 5}, vk[6] = {0, 0, 0, 1, 1, 1};
  const int id = add(GCO_PSURFACE, create_psurface(802, 3, 3, 4, 4, net.data(), 0, uk, vk, origin,
                                                   0, 0, 0, 0, 0, 0, 0));
  const grid g = grid_of(id, facet_tolerance);
  ASSERT_EQ(g.result, 0);
  EXPECT_GT(g.u.size(), 5u);
  EXPECT_GT(g.v.size(), 5u);
  EXPECT_DOUBLE_EQ(g.u.front(), 2);
  EXPECT_DOUBLE_EQ(g.u.back(), 5);
  EXPECT_DOUBLE_EQ(g.v.front(), 0);
  EXPECT_DOUBLE_EQ(g.v.back(), 1);
  EXPECT_TRUE(std::is_sorted(g.u.begin(), g.u.end()));
  EXPECT_TRUE(std::is_sorted(g.v.begin(), g.v.end()));
}

// ---- facets of surface entities -----------------------------------------------------------

TEST_F(SurfaceGrids, ATorusOfRevolutionIsFacetedCloseToTheTorus) {
  // Tube radius 3 about a circle of radius 10: every grid point on the
  // torus, every centroid and edge midpoint within twice the tolerance (the
  // chords of both directions add across a cell), two triangles a cell.
  const int id = srev(2, xz_arc(10, 0, 3, 0, 2 * pi));
  ogl_fsurf fs;
  init_ogl_fsurf(&fs);
  ASSERT_EQ(facet_ogl_surface(&b, id, &fs), 0);
  const grid g = grid_of(id, facet_tolerance);
  const int nu = static_cast<int>(g.u.size()), nv = static_cast<int>(g.v.size());
  ASSERT_EQ(fs.npoints, nu * nv);
  ASSERT_EQ(fs.nfacets, 2 * (nu - 1) * (nv - 1));
  double worst = 0;
  for (int i = 0; i < fs.npoints; ++i) EXPECT_LT(torus_distance(fs.points + 3 * i, 10, 3), 1e-9);
  for (int k = 0; k < fs.nfacets; ++k) {
    const ogl_facet &f = fs.facets[k];
    ASSERT_EQ(f.nloops, 1);
    ASSERT_EQ(f.loops[0], 3);
    double c[3] = {0, 0, 0};
    for (int i = 1; i <= 3; ++i) {
      const double *p = fs.points + 3 * f.loops[i], *q = fs.points + 3 * f.loops[i % 3 + 1];
      const double m[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
      worst = std::max(worst, torus_distance(m, 10, 3));
      for (int a = 0; a < 3; ++a) c[a] += p[a] / 3;
      // Vertex normals are the surface's unit normals, facing the other
      // way from the facet's own (its loop runs clockwise in u, v).
      const double *vn = f.vnormals + 3 * (i - 1);
      EXPECT_NEAR(vec_length(vn), 1, 1e-9);
      EXPECT_LT(vec_dot(vn, f.normal), 0);
    }
    worst = std::max(worst, torus_distance(c, 10, 3));
    EXPECT_NEAR(vec_length(f.normal), 1, 1e-9);
  }
  EXPECT_LE(worst, 2 * facet_tolerance);
  EXPECT_GT(worst, 0.5 * facet_tolerance); // not needlessly fine either
  free_ogl_fsurf(&fs);
}

TEST_F(SurfaceGrids, APoleGetsTheNormalOfEachFacetAtIt) {
  // A sphere of radius 5: its generator meets the axis at both poles.
  const int id = srev(2, xz_arc(0, 0, 5, -pi / 2, pi / 2));
  ogl_fsurf fs;
  init_ogl_fsurf(&fs);
  ASSERT_EQ(facet_ogl_surface(&b, id, &fs), 0);
  int at_poles = 0;
  for (int k = 0; k < fs.nfacets; ++k) {
    const ogl_facet &f = fs.facets[k];
    for (int i = 1; i <= 3; ++i) {
      const double *p = fs.points + 3 * f.loops[i], *vn = f.vnormals + 3 * (i - 1);
      if (std::hypot(p[0], p[1]) < 1e-9) {
        ++at_poles;
        EXPECT_EQ(std::vector<double>(vn, vn + 3), std::vector<double>(f.normal, f.normal + 3))
            << k;
      } else {
        EXPECT_NEAR(std::fabs(vec_dot(vn, p)) / 5, 1, 1e-9) << k; // radial
      }
    }
  }
  EXPECT_GT(at_poles, 0);
  free_ogl_fsurf(&fs);
}

TEST_F(SurfaceGrids, ALargeGridIsThinnedToAtMostThirtyThousandTriangles) {
  // A tiny arc beside the axis: within the tolerance of it, so both the arc
  // and the revolution step 3.14159 / 6, and the sweeps give the grid sizes.
  const double a = 0.5235983333333333;
  struct thin_case {
    int nu, nv;         // the grid
    int kept_u, kept_v; // after thinning
  } cases[] = {{101, 201, 51, 101}, {100, 151, 100, 151}};
  for (const thin_case &k : cases) {
    const int id = srev(2, xz_arc(0.002, 0, 0.001, 0, (k.nu - 1.5) * a), 0, (k.nv - 1.5) * a);
    const grid g = grid_of(id, facet_tolerance);
    ASSERT_EQ(static_cast<int>(g.u.size()), k.nu);
    ASSERT_EQ(static_cast<int>(g.v.size()), k.nv);
    ogl_fsurf fs;
    init_ogl_fsurf(&fs);
    ASSERT_EQ(facet_ogl_surface(&b, id, &fs), 0);
    EXPECT_EQ(fs.npoints, k.kept_u * k.kept_v) << k.nu;
    EXPECT_EQ(fs.nfacets, 2 * (k.kept_u - 1) * (k.kept_v - 1)) << k.nu;
    EXPECT_EQ(fs.max_facets, fs.nfacets);
    // The kept values: every second one and the last.
    EXPECT_EQ(fs.params[2 * (k.kept_u - 1)], g.u.back());
    if (k.kept_u < k.nu) {
      EXPECT_EQ(fs.params[2], g.u[2]);
    }
    free_ogl_fsurf(&fs);
  }
}

TEST_F(SurfaceGrids, PlanesAndAnalyticSurfacesGetNoFacets) {
  const int ids[] = {add(22, create_plane(2500, 0, 0, 1, 0, origin, xdir, ydir)),
                     add(31, create_cylinder(3000, 5, origin, xdir, zdir)),
                     add(32, create_cone(3100, 5, 0.5, origin, xdir, zdir)),
                     add(33, create_sphere(3200, 5, origin, xdir, zdir)),
                     add(34, create_torus(3300, 10, 2, origin, xdir, zdir))};
  for (int id : ids) {
    ogl_fsurf fs;
    init_ogl_fsurf(&fs);
    EXPECT_EQ(facet_ogl_surface(&b, id, &fs), 0);
    EXPECT_EQ(fs.nfacets, 0);
    EXPECT_EQ(fs.points, nullptr);
    free_ogl_fsurf(&fs);
  }
}

TEST_F(SurfaceGrids, ASurfaceThatCannotBeGriddedOrEvaluatedIsReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A tabulated cylinder whose directrix is no number: the grid comes from
  // the generator, the points are not numbers.
  gco_string *rise = line(0, 0, 0, 0, nan, 10);
  gco_conic *c = xz_arc(0, 0, 5, 0, 1);
  const int bad_points = add(GCO_TCYLINDER, create_tcylinder(1100, 0, 1, 3, rise, 2, c));
  free_string(&rise), free_conic(&c);
  // A psurface of degree 3 with two columns, and one with a control point
  // that is no number.
  std::vector<double> net(4 * 4 * 2, 1.0);
  const double k2[2] = {0, 1}, k6[6] = {0, 0, 0, 1, 1, 1};
  const int thin = add(GCO_PSURFACE, create_psurface(802, 1, 1, 2, 2, net.data(), 0, k2, k2, origin,
                                                     0, 0, 0, 0, 0, 0, 0));
  static_cast<gco_psurface *>(b.slots[thin].body)->degree_u = 3;
  net.assign(4 * 4 * 4, 1.0);
  net[4 * 5 + 2] = nan;
  const int nan_net = add(GCO_PSURFACE, create_psurface(802, 3, 3, 4, 4, net.data(), 0, k6, k6,
                                                        origin, 0, 0, 0, 0, 0, 0, 0));
  // A surface of revolution of a generator with no usable curve (a point).
  const int point = srev(1, create_point(100, 1.0, 0.0, 0.0));
  struct bad_case {
    int id;
    const char *message;
  } cases[] = {{bad_points, "Failure to evaluate surface"},
               {thin, "Failure to calculate grid for psurf"},
               {nan_net, "Failure to calculate grid for psurf"},
               {point, "Failure to evaluate nsegs for generator curve of srev"}};
  for (const bad_case &k : cases) {
    ogl_fsurf fs;
    init_ogl_fsurf(&fs);
    const std::string log =
        progress_text([&] { EXPECT_EQ(facet_ogl_surface(&b, k.id, &fs), 0); }, {&error_switch});
    EXPECT_NE(log.find(k.message), std::string::npos) << log;
    EXPECT_NE(log.find("Original System id"), std::string::npos) << log;
    EXPECT_EQ(fs.nfacets, 0);
    EXPECT_EQ(fs.npoints, 0);
    free_ogl_fsurf(&fs);
  }
}

// ---- the point array -------------------------------------------------------------------

// Fails the first n allocations, then allocates.
int failures_left = 0;
void *failing_malloc(size_t bytes) {
  if (failures_left > 0) {
    --failures_left;
    return nullptr;
  }
  return std::malloc(bytes);
}

TEST(PointArray, ShortMemoryReducesBothCapacitiesTwiceAtMost) {
  struct memory_case {
    int failures;
    int result, points, facets;
    int reductions; // "Continuing with reduced points allocation" lines
  } cases[] = {{0, 0, 1000, 2000, 0},
               {1, 0, 800, 1600, 1},
               {2, 0, 800, 1600, 1}, // the second allocation of the same try
               {3, 0, 640, 1280, 2},
               {6, -1, 0, 0, 2}};
  for (const memory_case &k : cases) {
    ogl_point_array a;
    failures_left = k.failures;
    int r = 1;
    const std::string log =
        progress_text([&] { r = alloc_ogl_point_array_with(&a, 1000, 2000, 250, failing_malloc); },
                      {&error_switch});
    EXPECT_EQ(r, k.result) << k.failures;
    int lines = 0;
    for (size_t at = 0; (at = log.find("Continuing with reduced", at)) != std::string::npos; ++at)
      ++lines;
    EXPECT_EQ(lines, k.reductions) << k.failures;
    if (r == 0) {
      EXPECT_EQ(a.max_points, k.points);
      EXPECT_EQ(a.max_facets, k.facets);
      EXPECT_EQ(a.grow_step, 250);
      EXPECT_EQ(a.npoints + a.nfacets, 0);
      a.facets[0].vertices = static_cast<int *>(std::malloc(3 * sizeof(int)));
      a.nfacets = 1;
      free_ogl_point_array(&a);
      EXPECT_EQ(a.points, nullptr);
    } else {
      EXPECT_NE(log.find("Memory unavailable for reduced number - terminating"), std::string::npos);
    }
  }
}

// ---- fitting a face's surface to the face ---------------------------------------------------

// A face of one rectangular loop in (u, v) on the surface, its four edges
// straight uv lines (the edges' 3-D curves play no part here).
class FaceFit : public SurfaceGrids {
 protected:
  int face = -1, surface = -1;
  std::vector<double> before; // surface points along the face's uv curves

  void make_face(int s, double u0, double v0, double u1, double v1) {
    surface = s;
    gco_face *f = create_face(2100, -1, s, 1, 4, 1);
    f->nedges[0] = 4;
    face = add(GCO_FACE, f);
    const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    for (int k = 0; k < 4; ++k) {
      const int e = add(GCO_EDGE, create_edge(2200, 0, 1, &face, 0, 0));
      gco_face *x = static_cast<gco_face *>(b.slots[face].body);
      x->edgeptr[k] = e;
      create_uv_line(corners[k][0], corners[k][1], corners[k + 1][0], corners[k + 1][1],
                     &x->edgecurve[k]);
    }
    before = face_points();
  }
  // The surface at samples of every uv curve of the face.
  std::vector<double> face_points() {
    std::vector<double> out;
    const gco_face *f = static_cast<gco_face *>(b.slots[face].body);
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i <= 8; ++i) {
        double s, e, uv[3], p[3];
        get_pcurve_extents(f->edgecurve[k], &s, &e);
        const double t = s + (e - s) * i / 8;
        EXPECT_EQ(eval_pcurve_points(f->edgecurve[k], 1, &t, 0, uv), 0);
        EXPECT_EQ(eval_surface_points(b.slots, surface, 1, uv, p), 0);
        out.insert(out.end(), p, p + 3);
      }
    return out;
  }
  grid face_grid() {
    auto *r = static_cast<ogl_face_data *>(calloc(1, sizeof(ogl_face_data)));
    r->surface = surface;
    r->surface_type = b.slots[surface].header->type;
    r->Nbounds = 1;
    r->loop_edges = static_cast<int *>(calloc(1, sizeof(int)));
    r->loop_edges[0] = 4;
    r->edges = static_cast<int *>(calloc(8, sizeof(int)));
    for (int k = 0; k < 4; ++k)
      r->edges[k] = static_cast<gco_face *>(b.slots[face].body)->edgeptr[k];
    grid g;
    g.result = surface_grid_values(&b, 0, r, facet_tolerance);
    if (r->nuvals > 0) g.u.assign(r->uvals, r->uvals + r->nuvals);
    if (r->nvvals > 0) g.v.assign(r->vvals, r->vvals + r->nvvals);
    free_ogl_face_data(r, nullptr, 1, 0);
    return g;
  }
  void expect_face_unmoved() {
    const std::vector<double> after = face_points();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-7) << i;
  }
  // A closed psurface: a cylinder of radius 10 (u round it, period 4) and
  // height 10 (v).
  int closed_psurface() {
    const double w = std::sqrt(0.5);
    const double ring[9][3] = {{10, 0, 1},    {10, 10, w}, {0, 10, 1},   {-10, 10, w}, {-10, 0, 1},
                               {-10, -10, w}, {0, -10, 1}, {10, -10, w}, {10, 0, 1}};
    std::vector<double> net;
    for (double z : {0.0, 10.0})
      for (const auto &p : ring) net.insert(net.end(), {p[0], p[1], z, p[2]});
    const double uk[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, vk[2] = {0, 1};
    return add(GCO_PSURFACE, create_psurface(802, 2, 1, 9, 2, net.data(), 0, uk, vk, origin, 0, 0,
                                             1, 1, 0, 0, 0));
  }
};

TEST_F(FaceFit, APsurfaceIsTrimmedToTheFaceWhichKeepsItsPoints) {
  const int s = closed_psurface();
  make_face(s, 1.2, 0.2, 2.1, 0.7);
  const grid g = face_grid();
  ASSERT_EQ(g.result, 0);
  expect_face_unmoved();
  // The grid spans the face with the margin of a hundredth of the range.
  EXPECT_NEAR(g.u.front(), 1.2 - 0.04, 1e-9);
  EXPECT_NEAR(g.u.back(), 2.1 + 0.04, 1e-9);
  EXPECT_NEAR(g.v.front(), 0.2 - 0.01, 1e-9);
  EXPECT_NEAR(g.v.back(), 0.7 + 0.01, 1e-9);
  EXPECT_EQ(static_cast<gco_psurface *>(b.slots[s].body)->uclosed, 0);
}

TEST_F(FaceFit, AFaceAcrossTheSeamOfAClosedPsurfaceGetsOnePeriodMore) {
  const int s = closed_psurface();
  make_face(s, 3.5, 0, 4.5, 1);
  auto *ps = static_cast<gco_psurface *>(b.slots[s].body);
  ASSERT_EQ(extend_closed_psurface_for_face(&b, face), 0);
  EXPECT_EQ(ps->ncols, 17);
  EXPECT_DOUBLE_EQ(ps->uknots[ps->ncols + ps->degree_u - 2], 8);
  expect_face_unmoved();
  const grid g = face_grid();
  ASSERT_EQ(g.result, 0);
  expect_face_unmoved();
  EXPECT_LT(g.u.front(), 3.5);
  EXPECT_GT(g.u.back(), 4.5);
  // Backwards as well, and never in a direction that is not closed.
  const int s2 = closed_psurface();
  auto *ps2 = static_cast<gco_psurface *>(b.slots[s2].body);
  ASSERT_EQ(extend_psurface_period(ps2, 1, -1), 0);
  EXPECT_DOUBLE_EQ(ps2->uknots[0], -4);
  double uv[4] = {-0.5, 0.3, 3.5, 0.3}, p[6];
  ASSERT_EQ(eval_surface_points(b.slots, s2, 2, uv, p), 0);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], p[3 + c], 1e-9);
  EXPECT_EQ(extend_psurface_period(ps2, 2, 1), -1);
}

TEST_F(FaceFit, ARevolutionIsLimitedToTheFaceUnlessTheFaceStraddlesItsSeam) {
  struct seam_case {
    double v0, v1;
    double start, end; // the angles afterwards
  } cases[] = {{1, 2, 1 - 0.02 * pi, 2 + 0.02 * pi}, {-0.5, 0.5, 0, 2 * pi}};
  for (const seam_case &k : cases) {
    const int s = srev(3, line(5, 0, 0, 5, 0, 10));
    make_face(s, 0.2, k.v0, 0.6, k.v1);
    ASSERT_EQ(face_grid().result, 0);
    const auto *sr = static_cast<gco_srevolution *>(b.slots[s].body);
    EXPECT_NEAR(sr->start_angle, k.start, 1e-9) << k.v0;
    EXPECT_NEAR(sr->end_angle, k.end, 1e-9) << k.v0;
    // The straight generator runs 0..1 again after its cut: the face's uv
    // curves follow it onto the same points.
    expect_face_unmoved();
  }
}

TEST_F(FaceFit, AFaceBeyondItsGeneratorsEndExtendsTheSurfaceAndKeepsItsPoints) {
  // A straight generator from z = 0 to 10 and a face from u = -0.2 (z = -2)
  // to 0.6: trimmed at the top, then extended below its start; each cut runs
  // the line 0..1 again, and the face's curves follow both.
  const int s = srev(3, line(5, 0, 0, 5, 0, 10));
  make_face(s, -0.2, 1, 0.6, 2);
  ASSERT_EQ(face_grid().result, 0);
  expect_face_unmoved();
  const auto *g =
      static_cast<gco_string *>(static_cast<gco_srevolution *>(b.slots[s].body)->generator->curve);
  EXPECT_NEAR(g->segments[0].points[2], -2, 0.01);
  EXPECT_NEAR(g->segments[0].points[5], 6.1, 1e-9);
}

TEST_F(FaceFit, AFaceThatCarriesItsFacettingDataIsNotFittedAgain) {
  const int s = closed_psurface();
  make_face(s, 1.2, 0.2, 2.1, 0.7);
  const int counts[1] = {4};
  ASSERT_EQ(add_int_arr_attribute_k_u(b.slots, face, BREP_FACE_OGL_NEDGES_LIST,
                                      ogl_attribute_name(BREP_FACE_OGL_NEDGES_LIST), 1, counts,
                                      ATTR_UNKNOWN),
            0);
  const grid g = face_grid();
  ASSERT_EQ(g.result, 0);
  EXPECT_DOUBLE_EQ(g.u.front(), 0);
  EXPECT_DOUBLE_EQ(g.u.back(), 4);
  EXPECT_EQ(static_cast<gco_psurface *>(b.slots[s].body)->ncols, 9);
}

TEST_F(FaceFit, RemappingFromABoxWithoutWidthChangesNothing) {
  make_face(closed_psurface(), 1, 0, 2, 1);
  gco_face *f = static_cast<gco_face *>(b.slots[face].body);
  const gco_param_box flat{1, 0, 1 + 1e-7, 1}, unit{0, 0, 1, 1};
  EXPECT_EQ(remap_face_uv_curves(f, 1, &flat, &unit), -1);
  EXPECT_EQ(remap_face_uv_curves(f, 2, &flat, &unit), 0); // v has its width
  expect_face_unmoved();
}

} // namespace

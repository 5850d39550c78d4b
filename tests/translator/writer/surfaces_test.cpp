// The surface writers: analytic surfaces, parametric surfaces with their
// knots, and the conversions of face surfaces to parametric surfaces.
#include <cmath>
#include <vector>

#include "kgl.h"
#include "knrb.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class SurfaceWriterTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    design("part");
  }
  void TearDown() override {
    for (kglSurface *s : surfaces) kglSurfaceRelease(s);
    WriterTest::TearDown();
  }
  kglSurface *keep(kglSurface *surface) {
    if (surface) surfaces.push_back(surface);
    return surface;
  }
  // A face on the surface with one loop of 2-D lines around the box u0..u1
  // by v0..v1. The surface writers read only the curves: the edges have no
  // 3-D curve to refit them from, so the face keeps them.
  int face_on(int surface, double u0, double v0, double u1, double v1) {
    gco_face *f = create_face(2100, -1, surface, 1, 4, 1);
    const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
    f->nedges[0] = 4;
    for (int e = 0; e < 4; ++e) {
      f->edgeptr[e] = add(24, create_edge(2200, -1, 0, nullptr, -1, -1), 'g');
      const double p[8] = {corners[e][0],     corners[e][1],     0, 1,
                           corners[e + 1][0], corners[e + 1][1], 0, 1};
      f->edgecurve[e] = create_pcurve(700, 1, 2, p, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
    }
    return add(25, f, 'g');
  }
  // A bilinear patch: kind 'n' with knots lo..hi, or 's' with degree 2 by 1
  // over four by two points.
  int patch(char kind, double lo = 0, double hi = 1) {
    if (kind == 'n') {
      const double net[16] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1};
      const double knots[2] = {lo, hi}, origin[3] = {0, 0, 0};
      return add(
          7, create_psurface(802, 1, 1, 2, 2, net, 0, knots, knots, origin, 0, 0, 0, 0, 0, 0, 0),
          'g');
    }
    std::vector<double> net;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) net.insert(net.end(), {double(c), double(r), 0, 1});
    return add(7,
               create_psurface(800, 2, 1, 4, 2, net.data(), 0, nullptr, nullptr, nullptr, 0, 0, 0,
                               0, 0, 0, 0),
               'g');
  }
  kglSurface *face_surface(int face) {
    set_writer_block(&block);
    return keep(WR_Surface_to_qx(block.slots, face, 1));
  }
  const gco_psurface *psurface(int id) {
    return static_cast<const gco_psurface *>(writer_body(block.slots, id, 7));
  }
  static std::vector<double> knots(const knrbKnots *k) {
    return std::vector<double>(k->knots, k->knots + k->count);
  }
  std::vector<kglSurface *> surfaces;
};

TEST_F(SurfaceWriterTest, NurbsFaceSurfaceKnotsRunFromZeroToOne) {
  const int surface = patch('n', 10, 30);
  const int face = face_on(surface, 10, 10, 30, 30);
  kglSurface *s = face_surface(face);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->type, KGL_SURFACE_NURB);
  const knrbSurface *n = static_cast<const knrbSurface *>(s->data);
  EXPECT_EQ(knots(n->uKnots), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(knots(n->vKnots), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(psurface(surface)->uknots[1], 1.0); // in the block too
  // The face's curves could not be rebuilt: it is to use its 3-D edges.
  EXPECT_EQ(writer_options.keep_bad_faces, 2);
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(SurfaceWriterTest, BsplineFaceSurfaceGetsClampedIntegerKnots) {
  const int surface = patch('s');
  kglSurface *s = face_surface(face_on(surface, 0, 0, 2, 1));
  ASSERT_NE(s, nullptr);
  const knrbSurface *n = static_cast<const knrbSurface *>(s->data);
  EXPECT_EQ(knots(n->uKnots), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(knots(n->vKnots), (std::vector<double>{0, 0, 1, 1}));
  ASSERT_NE(psurface(surface)->uknots, nullptr);
  EXPECT_DOUBLE_EQ(psurface(surface)->uknots[4], 2.0);
  // Free-standing, the same surface is written with the same knots.
  kglSurface *free_standing = keep(WR_PSurface_to_qx(block.slots, patch('s'), 1));
  ASSERT_NE(free_standing, nullptr);
  EXPECT_EQ(knots(static_cast<const knrbSurface *>(free_standing->data)->uKnots),
            (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
}

TEST_F(SurfaceWriterTest, OmittedBadFacesGetNoSurface) {
  writer_options.keep_bad_faces = 0;
  const int face = face_on(patch('n'), 0, 0, 1, 1);
  EXPECT_EQ(face_surface(face), nullptr);
  EXPECT_EQ(write_error_state, 1);
  EXPECT_EQ(writer_globals.error_word & 2, 2);
  writer_globals.error_word = 0;
}

TEST_F(SurfaceWriterTest, TorusStaysAnalyticOnlyOnRequestAndWhenItIsARing) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  struct {
    int conversion;
    double minor;
    int kit_type;
  } cases[] = {
      {1, 1.0, KGL_SURFACE_NURB},
      {0, 1.0, KGL_SURFACE_TORUS},
      {0, 2.0, KGL_SURFACE_NURB}, // minor radius equal to the major one
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.conversion * 10 + c.minor);
    writer_options.torus_conversion = c.conversion;
    writer_options.keep_bad_faces = 1;
    const int torus = add(34, create_torus(3300, 2.0, c.minor, o, x, z), 'g');
    kglSurface *s = face_surface(face_on(torus, 0, 0, kPi / 2, kPi / 2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, c.kit_type);
    EXPECT_EQ(writer_type(block.slots, torus), c.kit_type == KGL_SURFACE_NURB ? 7 : 34);
  }
}

TEST_F(SurfaceWriterTest, ConesFromTheirApex) {
  const double o[3] = {1, 2, 3}, x[3] = {1, 0, 0}, z[3] = {0, 0, 2};
  // Apex cone: apex at the origin, length the face's axial extent.
  const int apex_cone = add(32, create_cone(3100, 0.0, kPi / 4, o, x, z), 'g');
  kglSurface *s = face_surface(face_on(apex_cone, 1, 0, 4, kPi));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->type, KGL_SURFACE_CONE);
  const kglConeData *d = static_cast<const kglConeData *>(s->data);
  EXPECT_NEAR(d->origin[2], 3.0, 1e-12);
  EXPECT_NEAR(d->axisZ[2], 3.0, 1e-12);
  // The axes carry the radius at V = 1, the factors run from 0 to 1.
  EXPECT_NEAR(d->axisX[0], 3.0, 1e-12);
  EXPECT_NEAR(d->radius0, 0.0, 1e-12);
  EXPECT_NEAR(d->radiusSlope, 1.0, 1e-12);
  // A cone with its reference circle: the apex lies radius / tan(angle) behind it.
  const int cone = add(32, create_cone(3100, 2.0, std::atan(0.5), o, x, z), 'g');
  s = face_surface(face_on(cone, 0, 0, 1, kPi));
  ASSERT_NE(s, nullptr);
  d = static_cast<const kglConeData *>(s->data);
  EXPECT_NEAR(d->origin[2], -1.0, 1e-12);
  EXPECT_NEAR(d->axisZ[2], 4.0, 1e-12);
  EXPECT_NEAR(d->axisX[0], 2.0, 1e-12);
}

TEST_F(SurfaceWriterTest, AnalyticConversionKeepsAboutOneTurn) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  struct {
    double span, kept;
  } cases[] = {
      {4 * kPi + 0.0005, 2 * kPi + 0.0005},
      {4 * kPi, 2 * kPi},
      {2 * kPi + 0.0005, 2 * kPi + 0.0005},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.span);
    const int cylinder = add(31, create_cylinder(3000, 1.0, o, x, z), 'g');
    const int face = face_on(cylinder, 0, 0, 1, c.span);
    set_writer_block(&block);
    ASSERT_EQ(convert_face_analytic_surface(block.slots, face), 0);
    ASSERT_EQ(writer_type(block.slots, cylinder), 9);
    const gco_srevolution *srev = static_cast<const gco_srevolution *>(block.slots[cylinder].body);
    EXPECT_NEAR(srev->end_angle - srev->start_angle, c.kept, 1e-12);
  }
  // Other surfaces are left as they are.
  const int plane_face = face_on(patch('n'), 0, 0, 1, 1);
  EXPECT_EQ(convert_face_analytic_surface(block.slots, plane_face), 0);
}

TEST_F(SurfaceWriterTest, KnotRepairs) {
  const int id = patch('n', 10, 30);
  gco_psurface *ps = static_cast<gco_psurface *>(block.slots[id].body);
  normalise_psurface_knots(ps);
  EXPECT_EQ(std::vector<double>(ps->uknots, ps->uknots + 2), (std::vector<double>{0, 1}));
  EXPECT_EQ(std::vector<double>(ps->vknots, ps->vknots + 2), (std::vector<double>{0, 1}));
  // Knots within 1e-7 of the range from an end are snapped onto it.
  std::vector<double> net(4 * 8, 1.0);
  const double uk[5] = {0, 1e-9, 0.5, 1 - 1e-9, 1}, vk[2] = {0, 1}, origin[3] = {0, 0, 0};
  gco_psurface *cubic =
      create_psurface(802, 2, 1, 4, 2, net.data(), 0, uk, vk, origin, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(cubic, nullptr);
  snap_psurface_end_knots(cubic);
  EXPECT_EQ(std::vector<double>(cubic->uknots, cubic->uknots + 5),
            (std::vector<double>{0, 0, 0.5, 1, 1}));
  free_psurface(&cubic);
}

TEST_F(SurfaceWriterTest, SweptSurfacesBecomeParametricSurfaces) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int cylinder = add(31, create_cylinder(3000, 1.0, o, x, z), 'g');
  const int face = face_on(cylinder, 0, 0, 1, kPi);
  set_writer_block(&block);
  ASSERT_EQ(convert_face_analytic_surface(block.slots, face), 0);
  ASSERT_EQ(convert_swept_surface_to_psurface(block.slots, cylinder), 0);
  EXPECT_EQ(writer_type(block.slots, cylinder), 7);
  EXPECT_NE(keep(WR_PSurface_to_qx(block.slots, cylinder, 1)), nullptr);
  // Not a swept surface: nothing changes.
  EXPECT_EQ(convert_swept_surface_to_psurface(block.slots, face), 0);
  EXPECT_EQ(writer_type(block.slots, face), 25);
}

TEST_F(SurfaceWriterTest, PlanesAndSpheres) {
  const double o[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  const int plane = add(22, create_plane(2500, 0.0, 0.0, 1.0, -3.0, o, x, y), 'g');
  const int sphere = add(33, create_sphere(3200, 2.0, o, x, z), 'g');
  set_writer_block(&block);
  kglSurface *s = nullptr;
  EXPECT_EQ(WR_Plane_to_qx(block.slots, plane, &s, 0), s);
  keep(s);
  ASSERT_NE(s, nullptr);
  double p[3];
  const double uv[2] = {2, 3};
  ASSERT_EQ(kglSurfaceGetPoint(s, uv, p), 0);
  EXPECT_NEAR(p[0], 3.0, 1e-12);
  EXPECT_NEAR(p[1], 5.0, 1e-12);
  kglSurface *ball = keep(WR_Sphere_to_qx(block.slots, sphere, 1));
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->type, KGL_SURFACE_SPHERE);
  // A writer asked for an entity of another type makes nothing.
  EXPECT_EQ(WR_Sphere_to_qx(block.slots, plane, 1), nullptr);
  EXPECT_EQ(WR_Plane_to_qx(block.slots, sphere, &s, 0), nullptr);
  EXPECT_EQ(s, nullptr);
}

} // namespace

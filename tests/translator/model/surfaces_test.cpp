// Surface bodies: psurfaces and their cache, generators, tabulated
// cylinders, surfaces of revolution, ruled surfaces, planes and the analytic
// surfaces.
#include "gco.h"
#include "model_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The tolerance absorbs the rounding of normalised vectors. The checks are not fatal, so all three
// components are reported.
void expect_vec(const double *v, double x, double y, double z) {
  EXPECT_NEAR(v[0], x, 1e-12);
  EXPECT_NEAR(v[1], y, 1e-12);
  EXPECT_NEAR(v[2], z, 1e-12);
}

// Builds a 3 by 2 net with four doubles to a pole, hence 24 numbers. The net and knot arrays end
// with this function, so the psurface has to own copies of them. The caller frees the result.
gco_psurface *nurbs_patch() {
  std::vector<double> net(4 * 3 * 2, 1.0);
  const double u[4] = {0, 0, 1, 1}, v[2] = {0, 1}, origin[3] = {1, 1, 1};
  return create_psurface(802, 2, 1, 3, 2, net.data(), 0.5, u, v, origin, 0, 0, 1, 1, 0, 0, 0);
}

TEST(Psurface, FormsCopiesAndRows) {
  gco_psurface *n = nurbs_patch();
  ASSERT_NE(n, nullptr);
  // One row holds three poles of four doubles, so neighbouring row pointers lie 12 doubles apart.
  EXPECT_EQ(n->rows[1] - n->rows[0], 4 * 3);
  EXPECT_EQ(n->uknots[3], 1.0);
  n->degeneracy = 6;
  gco_psurface *copy = copy_psurface(&n);
  EXPECT_EQ(copy->degeneracy, 6);
  EXPECT_EQ(copy->uclosed, 1);
  EXPECT_EQ(copy->extra_value, 0.5);
  std::vector<double> net(4 * 4, 2.0);
  gco_psurface *s = create_psurface(800, 1, 1, 2, 2, net.data(), 3.0, nullptr, nullptr, nullptr, 0,
                                    0, 0, 0, 0, 0, 0);
  // Set by hand so that the copy has something to drop: for form 800 the closed flag and the
  // degeneracy come out as 0, while the form 802 copy above keeps both.
  s->uclosed = 1;
  s->degeneracy = 5;
  gco_psurface *s_copy = copy_psurface(&s);
  EXPECT_EQ(s_copy->uclosed, 0);
  EXPECT_EQ(s_copy->degeneracy, 0);
  EXPECT_EQ(s_copy->uknots, nullptr);
  EXPECT_EQ(s_copy->extra_value, 3.0);
  // Negative counts never multiply into a size.
  EXPECT_NE(errors_of([&] {
              // -2 times -2 is 4, which would pass as a size, so the counts have to be checked
              // before they are multiplied.
              EXPECT_EQ(create_psurface(800, 1, 1, -2, -2, net.data(), 0, nullptr, nullptr, nullptr,
                                        0, 0, 0, 0, 0, 0, 0),
                        nullptr);
            }).find("%GCO_ERR% 2"),
            std::string::npos);
  for (gco_psurface **r : {&n, &copy, &s, &s_copy}) free_psurface(r);
}

TEST(Psurface, TheIsoCurveCacheIsFreedWithItsLengths) {
  gco_psurface *n = nurbs_patch();
  // calloc leaves the fields not set below at zero or null, so the v direction is simply empty
  // when the cache is freed.
  auto *cache = static_cast<gco_psurface_isocurves *>(calloc(1, sizeof(gco_psurface_isocurves)));
  cache->u_ndistinct = 2;
  cache->u_niso = 3; // 2 nu - 1: a midpoint between every two
  cache->u_iso_params = static_cast<double *>(calloc(3, sizeof(double)));
  cache->u_iso_curves = static_cast<gco_pcurve **>(calloc(3, sizeof(gco_pcurve *)));
  std::vector<double> points(8, 1.0);
  // The midpoint curve at index 1 stays null. Freeing must walk all three entries and cope with
  // the gap.
  for (int i : {0, 2})
    cache->u_iso_curves[i] =
        create_pcurve(700, 1, 2, points.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  n->isocurves = cache;
  gco_psurface *copy = copy_psurface(&n);
  // The cache belongs to one psurface. If the copy shared the pointer, the two frees below would
  // release it twice.
  EXPECT_EQ(copy->isocurves, nullptr);
  free_psurface(&n); // LeakSanitizer finds any iso-curve left behind
  free_psurface(&copy);
}

TEST(Generator, HoldsDeepCopies) {
  gco_psurface *patch = nurbs_patch();
  // The curve is passed untyped and the kind says what it is; kind 7 goes with a psurface, so the
  // two must agree.
  gco_generator *g = create_generator(1200, 7, reinterpret_cast<void **>(&patch));
  ASSERT_NE(g, nullptr);
  EXPECT_NE(g->curve, patch);
  gco_generator *copy = copy_generator(&g);
  EXPECT_EQ(copy->kind, 7);
  // Form -1 asks for a default generator and needs no curve; form 1200 without a curve is refused
  // with null.
  gco_generator *origin = create_generator(-1, 0, nullptr);
  EXPECT_EQ(origin->kind, 1);
  EXPECT_NE(errors_of([&] {
              EXPECT_EQ(create_generator(1200, 4, nullptr), nullptr);
            }).find("[create_generator]"),
            std::string::npos);
  for (gco_generator **r : {&g, &copy, &origin}) free_generator(r); // frees the psurfaces
  // The generators held copies, so the original patch is still the caller's to free.
  free_psurface(&patch);
}

TEST(Tcylinder, KindsAreCheckedFirst) {
  gco_string *line = create_string(-1);
  gco_conic *circle = create_conic(-1, nullptr);
  gco_tcylinder *bad = nullptr;
  EXPECT_NE(errors_of([&] {
              bad = create_tcylinder(1100, 0, 1, 3, line, 4, circle);
            }).find("[create_tcylinder]"),
            std::string::npos);
  // The directrix was passed with a kind that is accepted further down, yet it is null as well:
  // both kinds are checked before either curve is copied. The result is an empty structure, not a
  // null pointer, and still has to be freed.
  EXPECT_EQ(bad->directrix, nullptr);
  EXPECT_EQ(bad->generator, nullptr);
  gco_tcylinder *t = create_tcylinder(1100, -1, 2, 3, line, 2, circle);
  EXPECT_EQ(t->low_bound, -1.0);
  EXPECT_NE(t->generator->curve, circle);
  gco_tcylinder *copy = copy_tcylinder(&t);
  EXPECT_EQ(copy->generator->kind, 2);
  gco_tcylinder *unit = create_tcylinder(-1, 0, 0, 0, nullptr, 0, nullptr);
  const auto *rise = static_cast<const gco_string *>(unit->directrix->curve);
  EXPECT_EQ(rise->segments[0].points[5], 1.0);
  // A structure without curves can be copied too, and its bounds survive: high_bound is still the
  // 1 passed in above.
  gco_tcylinder *empty_copy = copy_tcylinder(&bad);
  EXPECT_EQ(empty_copy->directrix, nullptr);
  EXPECT_EQ(empty_copy->high_bound, 1.0);
  for (gco_tcylinder **r : {&bad, &t, &copy, &unit, &empty_copy}) free_tcylinder(r);
  free_string(&line);
  free_conic(&circle);
}

TEST(Srevolution, AndRuledSurfaces) {
  gco_srevolution *unit = create_srevolution(-1, 0, 0, nullptr, nullptr);
  // Form -1 ignores the two zero angles passed in and makes a full turn, 2 pi.
  EXPECT_EQ(unit->end_angle, 6.283185307179586);
  EXPECT_EQ(unit->axis->segments[0].points[4], 1.0);
  gco_srevolution *copy = copy_srevolution(&unit);
  EXPECT_EQ(copy->generator->kind, 3);
  gco_rsurface *bad = nullptr;
  EXPECT_NE(errors_of([&] {
              bad = create_rsurface(99, 1, 1, 0, 0, nullptr, nullptr, nullptr);
            }).find("[create_rsurface]"),
            std::string::npos);
  // An unknown form yields an empty structure, which the caller still frees at the end.
  EXPECT_EQ(bad->rails, nullptr);
  EXPECT_EQ(bad->jdir, 0);
  gco_rsurface *square = create_rsurface(-1, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(square->ruling_string->segments[0].npoints, 4);
  // Changed after creation, so a copy that merely rebuilt the default square would lose both
  // values.
  square->jdir = 1;
  square->Vend = 0.5;
  gco_rsurface *square_copy = copy_rsurface(&square);
  EXPECT_EQ(square_copy->jdir, 1);
  EXPECT_EQ(square_copy->Vend, 0.5);
  const auto *top = static_cast<const gco_string *>(square_copy->rails[1]->curve);
  EXPECT_EQ(top->segments[0].points[1], 1.0);
  free_srevolution(&unit);
  free_srevolution(&copy);
  for (gco_rsurface **r : {&bad, &square, &square_copy}) free_rsurface(r);
}

TEST(Plane, DirectionsAreCompleted) {
  const double org[3] = {0, 0, 0}, zero[3] = {0, 0, 0}, y[3] = {0, 1, 0};
  // The missing first direction is the second crossed with the unit normal: (0,1,0) x (0,0,1) =
  // (1,0,0). The plane coefficients are not scaled, so c stays 2.
  gco_plane *p = create_plane(2500, 0, 0, 2, 0, org, zero, y);
  expect_vec(p->uvec, 1, 0, 0);
  EXPECT_EQ(p->c, 2.0);
  // With both directions zero, one is chosen perpendicular to the normal and the other follows:
  // (1,0,0) x (0,1,0) = (0,0,1).
  gco_plane *q = create_plane(2500, 1, 0, 0, 0, org, zero, zero);
  expect_vec(q->uvec, 0, 1, 0);
  expect_vec(q->vvec, 0, 0, 1);
  EXPECT_NE(errors_of([&] {
              // A zero normal leaves nothing to build directions from, so no plane is made.
              EXPECT_EQ(create_plane(2500, 0, 0, 0, 0, org, zero, zero), nullptr);
            }).find("[create_plane]"),
            std::string::npos);
  gco_plane *copy = copy_plane(&q);
  expect_vec(copy->vvec, 0, 0, 1);
  for (gco_plane **r : {&p, &q, &copy}) free_plane(r);
}

// Directions whose squared length overflows keep their direction; one with a
// component that is no number is not a direction at all.
TEST(Plane, HugeAndNonFiniteDirections) {
  // 1e300 squared is beyond the range of a double and becomes infinity; dividing by that length
  // would give a zero vector.
  const double org[3] = {0, 0, 0}, x[3] = {1, 0, 0}, huge[3] = {0, 0, 1e300};
  const double nan[3] = {std::nan(""), 0, 0}, inf[3] = {0, HUGE_VAL, 0};
  gco_plane *p = create_plane(2500, 0, -1, 0, 0, org, x, huge);
  ASSERT_NE(p, nullptr);
  expect_vec(p->vvec, 0, 0, 1);
  gco_plane *q = create_plane(2500, 0, -1, 0, 0, org, x, nan);
  ASSERT_NE(q, nullptr);
  expect_vec(q->vvec, 0, 0, 1); // made from the normal and the first direction
  // The infinite first direction is dropped and rebuilt from the second and the normal: (1,0,0) x
  // (0,-1,0) = (0,0,-1).
  gco_plane *r = create_plane(2500, 0, -1, 0, 0, org, inf, x);
  ASSERT_NE(r, nullptr);
  expect_vec(r->uvec, 0, 0, -1);
  gco_cylinder *c = create_cylinder(3000, 2, org, huge, x);
  ASSERT_NE(c, nullptr);
  expect_vec(c->ref_axis, 0, 0, 1);
  // A plane can rebuild a bad direction from its normal, but here the unusable reference axis
  // makes the call fail.
  EXPECT_EQ(create_cylinder(3000, 2, org, nan, x), nullptr);
  // The middle row is zero and has to be completed from the other two once they are scaled to unit
  // length.
  const double frame[9] = {1e300, 0, 0, 0, 0, 0, 0, 0, 1e200};
  gco_conic *arc = create_conic(200, org, 1.0, 0.0, 1.0, frame);
  ASSERT_NE(arc, nullptr);
  // i % 4 == 0 picks entries 0, 4 and 8, the diagonal, so the expected frame is the identity.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(arc->orient[i / 3][i % 3], i % 4 == 0 ? 1.0 : 0.0) << i;
  free_conic(&arc);
  free_cylinder(&c);
  for (gco_plane **s : {&p, &q, &r}) free_plane(s);
}

TEST(Analytic, FramesAreMadeOrthonormal) {
  const double centre[3] = {1, 2, 3}, cv[3] = {0, 0, 5}, ref[3] = {1, 0, 1};
  gco_cylinder *cyl = create_cylinder(3000, 2, centre, ref, cv);
  expect_vec(cyl->centre_vector, 0, 0, 1);
  // The cylinder keeps its centre vector and bends the reference axis: (1,0,1) loses its z part
  // and becomes (1,0,0).
  expect_vec(cyl->ref_axis, 1, 0, 0);
  gco_sphere *sph = create_sphere(3200, 2, centre, ref, cv);
  const double h = 1 / std::sqrt(2.0);
  // The sphere does it the other way round. The reference axis is kept as (h,0,h), and (0,0,1)
  // less its part along that axis is (-1/2,0,1/2), which normalises to (-h,0,h).
  expect_vec(sph->ref_axis, h, 0, h);
  expect_vec(sph->centre_vector, -h, 0, h);
  // Parallel to the centre vector, so nothing is left once that part is taken away, and no frame
  // can be made.
  const double parallel[3] = {0, 0, 1};
  EXPECT_EQ(create_cone(3100, 1, 0.5, centre, parallel, cv), nullptr);
  EXPECT_EQ(create_torus(3300, 1, 0.5, centre, parallel, cv), nullptr);
  gco_cone *cone = create_cone(-1, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(cone->cone_angle, 0.7853981633974483);
  // Missing directions are replaced by defaults, while the centre that was given is kept.
  gco_torus *torus = create_torus(3302, 4, 1, centre, nullptr, nullptr);
  expect_vec(torus->centre_vector, 0, 0, 1);
  EXPECT_EQ(torus->centre[1], 2.0);
  gco_cylinder *bad = nullptr;
  EXPECT_NE(
      errors_of([&] { bad = create_cylinder(0, 5, centre, ref, cv); }).find("[create_cylinder]"),
      std::string::npos);
  // A wrong form gives a zeroed structure, whereas a bad direction gives null. The 5 passed as
  // radius is not stored.
  EXPECT_EQ(bad->radius, 0.0);
  gco_cone *cone_copy = copy_cone(&cone);
  EXPECT_EQ(cone_copy->radius, 1.0);
  gco_sphere *none = nullptr;
  EXPECT_NE(errors_of([&] { EXPECT_EQ(copy_sphere(&none), nullptr); }).find("[copy_sphere]"),
            std::string::npos);
  free_cylinder(&cyl);
  free_cylinder(&bad);
  free_sphere(&sph);
  free_cone(&cone);
  free_cone(&cone_copy);
  free_torus(&torus);
}

TEST(Block, SlotCopiesAndFreesDispatchOnTheType) {
  gco_block from{nullptr, 0, 0, 10}, to{nullptr, 0, 0, 10};
  ASSERT_EQ(grow_gco_block(&from, 4), 0);
  ASSERT_EQ(grow_gco_block(&to, 4), 0);
  void *bodies[] = {create_point(-1), create_conic(-1, nullptr), nurbs_patch(),
                    create_tcylinder(-1, 0, 0, 0, nullptr, 0, nullptr)};
  // These numbers must match bodies[] entry by entry: the slot copy and free choose their routine
  // by the type in the header, and the body is an untyped pointer.
  const int types[] = {1, 2, 7, 8};
  for (int i = 0; i < 4; ++i) {
    from.slots[i].status = 0;
    from.slots[i].header = create_entity_header(601, types[i], 0, 0, 0, 0, 0);
    // The block now owns the body, so freeing the block is the only release these objects get.
    from.slots[i].body = bodies[i];
    // The headers in the target block are not set here, so the type needed to free each copied
    // body has to arrive with the copy.
    ASSERT_EQ(copy_gco_data_entity(from.slots, i, to.slots, i), 0);
    EXPECT_NE(to.slots[i].body, nullptr);
    EXPECT_NE(to.slots[i].body, bodies[i]);
  }
  from.count = to.count = 4;
  EXPECT_EQ(check_null_structure(8, reinterpret_cast<gco_tcylinder **>(&to.slots[3].body)), -1);
  free_gco_block(&from);
  free_gco_block(&to);
}

} // namespace

// Cylinders, cones, spheres and tori as surfaces of revolution: the
// generators of the whole and bounded forms, and the surfaces they trace.
#include "kernel_test_util.h"

using namespace kt;

namespace {

// The tests convert an analytic surface into srev and compare it with the source's own evaluator.
// srev is the only handle to the result, so a test that converts again frees the earlier surface
// first. The source records stay with the test that made them.
class AnalyticSrev : public KernelTest {
 protected:
  // This runs even when a failed ASSERT leaves a test early, so the last surface is still
  // released.
  void TearDown() override {
    if (srev) free_srevolution(&srev);
    KernelTest::TearDown();
  }
  // The generator's end points (a line) or its arc record.
  const double *line() const {
    // Kind 3 goes with a gco_string body and kind 2, in arc(), with a gco_conic; the casts rely on
    // that. The returned array holds the start point at offset 0 and the end point at offset 3.
    EXPECT_EQ(srev->generator->kind, 3);
    return static_cast<const gco_string *>(srev->generator->curve)->segments[0].points;
  }
  const gco_conic *arc() const {
    EXPECT_EQ(srev->generator->kind, 2);
    return static_cast<const gco_conic *>(srev->generator->curve);
  }
  // The surface of revolution and the source agree where their parameters
  // correspond: source u = scale * (generator u) + shift.
  template <class Eval>
  void expect_traces(Eval source, double glo, double ghi, double scale, double shift) {
    // Seven generator parameters by six angles, since spread returns one value more than its
    // count. The angles come from srev itself, so this check alone would not notice a wrong angle
    // range.
    for (double g : spread(glo, ghi, 6))
      for (double v : spread(srev->start_angle, srev->end_angle, 5)) {
        // For the bounded cylinder, scale 4 and shift -1 take generator u 0 to source u -1 and
        // generator u 1 to source u 3. The angle is the same on both sides.
        const double a[2] = {g, v}, b[2] = {scale * g + shift, v};
        double p[3], q[3];
        ASSERT_EQ(eval_srev_points(srev, 1, a, p), 0);
        ASSERT_EQ(source(b, q), 0);
        expect_point(p, q, 1e-12);
      }
  }
  gco_srevolution *srev = nullptr;
};

const double kC[3] = {1, 2, 3};
// The reference direction must not be parallel to the axis kA; DegenerateFrameFails shows the
// refusal.
const double kX[3] = {0, 1, 0};
const double kA[3] = {0, 0, 1};

TEST_F(AnalyticSrev, CylinderLineIsFiveRadiiLong) {
  gco_cylinder *cy = create_cylinder(3000, 2.0, kC, kX, kA);
  ASSERT_EQ(cylinder_to_srev(cy, &srev), 0);
  EXPECT_NEAR(distance(line(), line() + 3), 10.0, 1e-15);
  EXPECT_EQ(srev->end_angle, 2 * kPi);
  expect_traces([&](const double *uv, double *p) { return eval_cylinder_points(cy, 1, uv, p); }, 0,
                1, 10, 0);
  free_srevolution(&srev);
  // The box reads umin, vmin, umax, vmax. Its u range starts at -1 and is 4 long, which gives the
  // shift and scale below, and its vmin becomes the start angle.
  const gco_param_box box{-1, 0.5, 3, 2};
  ASSERT_EQ(cylinder_to_srev_bounded(cy, &box, &srev), 0);
  EXPECT_EQ(srev->start_angle, 0.5);
  expect_traces([&](const double *uv, double *p) { return eval_cylinder_points(cy, 1, uv, p); }, 0,
                1, 4, -1);
  free_cylinder(&cy);
}

TEST_F(AnalyticSrev, NarrowingConeEndsAtItsApex) {
  gco_cone *co = create_cone(3100, 1.0, -0.3, kC, kX, kA);
  ASSERT_EQ(cone_to_srev(co, &srev), 0);
  // The radius shrinks by sin 0.3 per unit of slant length, so radius 1 is used up after 1 /
  // 0.2955 = 3.38.
  const double length = 1.0 / std::sin(0.3);
  EXPECT_NEAR(distance(line(), line() + 3), length, 1e-12);
  double foot[3], t, d;
  const double *axis = srev->axis->segments[0].points;
  project_point_to_segment(axis, axis + 3, line() + 3, 3, foot, &t, &d);
  EXPECT_NEAR(d, 0.0, 1e-12) << "the generator ends on the axis";
  expect_traces([&](const double *uv, double *p) { return eval_cone_points(co, 1, uv, p); }, 0, 1,
                length, 0);
  free_srevolution(&srev);
  // With radius 3 the apex lies 3 / 0.2955 = 10.15 away, and the generator is expected to stop at
  // 5, well short of it.
  co->radius = 3.0;
  ASSERT_EQ(cone_to_srev(co, &srev), 0);
  EXPECT_NEAR(distance(line(), line() + 3), 5.0, 1e-12);
  free_cone(&co);
}

TEST_F(AnalyticSrev, ConeStartingAtItsApex) {
  gco_cone *co = create_cone(3100, 0.00005, -0.3, kC, kX, kA);
  ASSERT_EQ(cone_to_srev(co, &srev), 0);
  // The conversion writes to its source: a radius of 0.00005 counts as none and is replaced in the
  // record.
  EXPECT_EQ(co->radius, 0.0) << "the record's radius is set to 0";
  expect_point(line(), kC, 0, "the generator starts at the centre");
  const double *axis = srev->axis->segments[0].points;
  expect_point(axis, {1, 2, 4}, 0, "the axis runs from C + A");
  expect_point(axis + 3, kC, 0);
  free_cone(&co);
}

TEST_F(AnalyticSrev, BoundedCone) {
  gco_cone *co = create_cone(3100, 2.0, 0.5, kC, kX, kA);
  // The radius 2 + u sin 0.5 reaches zero at u = -4.17. A box wholly below that is refused, while
  // one that straddles it is cut off there.
  const double apex = -2.0 / std::sin(0.5);
  const gco_param_box below{apex - 3, 0, apex - 1, 1};
  EXPECT_EQ(cone_to_srev_bounded(co, &below, &srev), -1);
  EXPECT_EQ(srev, nullptr);
  const gco_param_box across{apex - 1, 0, 1, 1};
  ASSERT_EQ(cone_to_srev_bounded(co, &across, &srev), 0);
  // Generator u 0 maps to the apex, not to the box's umin of apex - 1, and generator u 1 maps to
  // apex + (1 - apex) = 1.
  expect_traces([&](const double *uv, double *p) { return eval_cone_points(co, 1, uv, p); }, 0, 1,
                1 - apex, apex);
  free_cone(&co);
}

TEST_F(AnalyticSrev, SphereMeridianEndsOnTheAxis) {
  gco_sphere *sp = create_sphere(3200, 1.5, kC, kX, kA);
  ASSERT_EQ(sphere_to_srev(sp, &srev), 0);
  EXPECT_NEAR(arc()->start_angle, -kPi / 2, 1e-15);
  EXPECT_NEAR(arc()->end_angle, kPi / 2, 1e-15);
  gco_param_box box;
  int uc, vc;
  get_srev_degeneracy(srev, &uc, &vc, &box);
  EXPECT_EQ(uc, 3) << "both ends of the meridian lie on the axis";
  expect_traces([&](const double *uv, double *p) { return eval_sphere_points(sp, 1, uv, p); },
                -kPi / 2, kPi / 2, 1, 0);
  free_srevolution(&srev);
  // The meridian's arc angle is the sphere's own u, so no scaling is needed for the bounded form
  // either.
  const gco_param_box band{-0.5, 1, 0.7, 2};
  ASSERT_EQ(sphere_to_srev_bounded(sp, &band, &srev), 0);
  expect_traces([&](const double *uv, double *p) { return eval_sphere_points(sp, 1, uv, p); }, -0.5,
                0.7, 1, 0);
  free_sphere(&sp);
}

TEST_F(AnalyticSrev, TorusTubeArcs) {
  // The tube meets the axis where 1 + 2 cos u = 0, at u = +-2 pi / 3 or 2.094. The whole form
  // keeps the arc between these crossings, through u = 0.
  gco_torus *spindle = create_torus(3300, 1.0, 2.0, kC, kX, kA);
  ASSERT_EQ(torus_to_srev(spindle, &srev), 0);
  EXPECT_NEAR(arc()->start_angle, -2 * kPi / 3, 1e-12);
  EXPECT_NEAR(arc()->end_angle, 2 * kPi / 3, 1e-12);
  expect_traces([&](const double *uv, double *p) { return eval_torus_points(spindle, 1, uv, p); },
                -2, 2, 1, 0);
  free_srevolution(&srev);
  free_torus(&spindle);

  // A ring torus barely wider than its tube: a box above pi moves down a turn.
  gco_torus *ring = create_torus(3300, 1.00005, 1.0, kC, kX, kA);
  const gco_param_box high{3.5, 0, 4.0, 1};
  ASSERT_EQ(torus_to_srev_bounded(ring, &high, &srev), 0);
  EXPECT_NEAR(arc()->start_angle, 3.5 - 2 * kPi, 1e-15);
  EXPECT_NEAR(arc()->end_angle, 4.0 - 2 * kPi, 1e-15);
  free_srevolution(&srev);
  // This range contains pi, where the tube comes within 0.00005 of the axis, and is refused.
  const gco_param_box wide{-1, 0, 4, 1};
  EXPECT_EQ(torus_to_srev_bounded(ring, &wide, &srev), -1);
  // With major radius 3 the tube clears the axis by 2, so the same box converts, and its end stays
  // at 4.0 although that is above pi.
  ring->major_radius = 3.0;
  ASSERT_EQ(torus_to_srev_bounded(ring, &wide, &srev), 0);
  EXPECT_EQ(arc()->end_angle, 4.0);
  expect_traces([&](const double *uv, double *p) { return eval_torus_points(ring, 1, uv, p); }, -1,
                4, 1, 0);
  free_srevolution(&srev);
  free_torus(&ring);

  // A spindle torus (tube radius 2 about an axis 1 away: the tube crosses the
  // axis at +-2 pi / 3). A face beyond the axis, on the spindle's inner part,
  // converts as well as one on the near side, a turn up or down alike; one
  // across a crossing does not.
  spindle = create_torus(3300, 1.0, 2.0, kC, kX, kA);
  for (const gco_param_box &box :
       {gco_param_box{2.5, 0, 3.8, 1}, gco_param_box{-3.8, 0, -2.5, 1},
        gco_param_box{2.5 + 2 * kPi, 0, 3.8 + 2 * kPi, 1}, gco_param_box{-1, 0, 2, 1}}) {
    SCOPED_TRACE(box.umin);
    ASSERT_EQ(torus_to_srev_bounded(spindle, &box, &srev), 0);
    // The arc may sit whole turns away from the box. The nearest number of turns is taken from the
    // start angle, and the end angle must then have moved by the same amount.
    const double turns = std::round((arc()->start_angle - box.umin) / (2 * kPi));
    EXPECT_NEAR(arc()->start_angle, box.umin + 2 * kPi * turns, 1e-12);
    EXPECT_NEAR(arc()->end_angle, box.umax + 2 * kPi * turns, 1e-12);
    expect_traces([&](const double *uv, double *p) { return eval_torus_points(spindle, 1, uv, p); },
                  arc()->start_angle, arc()->end_angle, 1, 0);
    free_srevolution(&srev);
  }
  // The crossing at 2.094 lies inside 1 to 3, so no single arc on one side of the axis covers the
  // box.
  const gco_param_box across{1.0, 0, 3.0, 1};
  EXPECT_EQ(torus_to_srev_bounded(spindle, &across, &srev), -1);
  free_torus(&spindle);

  // The record is filled in directly on the stack, so there is nothing to free.
  gco_torus flat{34, -1.0, 0.0, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  EXPECT_EQ(torus_to_srev(&flat, &srev), -1) << "no tube: no arc, no division by zero";
}

TEST_F(AnalyticSrev, DegenerateFrameFails) {
  // The reference direction equals the axis, which leaves no direction for angle 0.
  gco_sphere sp{33, 1.0, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
  EXPECT_EQ(sphere_to_srev(&sp, &srev), -1);
  EXPECT_EQ(srev, nullptr);
}

} // namespace

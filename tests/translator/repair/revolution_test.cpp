// Faces and curves of revolution: arcs recognised in pcurves and through
// three points, the frame of a moved conic, and the planar and swept faces of
// a rotational sweep checked by evaluating what they hold.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

gco_string *line(double x0, double y0, double z0, double x1, double y1, double z1) {
  return create_string(302, x0, y0, z0, x1, y1, z1, 304);
}

// The header is a separate allocation handed back through keep, because the slot merely points at
// it: the caller frees it with std::free and frees the body with its own free function. The other
// members of the slot stay zero.
gco_data slot_of(int type, void *body, entity_header **keep) {
  *keep = create_entity_header(601, type, 0, 0, 0, 0, 0);
  gco_data slot{};
  slot.header = *keep;
  slot.body = body;
  return slot;
}

// A circle of radius r about c in the xy plane, turned by angle a, as a pcurve.
gco_pcurve *circle_pcurve(const double c[3], double r, double start, double end) {
  const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  gco_conic *arc = create_conic(200, c, r, start, end, orient);
  gco_pcurve *p = nullptr;
  // A non-fatal check is used because ASSERT macros need a function returning void. The pcurve
  // does not depend on the conic afterwards, so the conic is freed here and the caller owns just
  // the result.
  EXPECT_EQ(conic_to_pcurve(arc, &p), 0);
  free_conic(&arc);
  return p;
}

// A conic stores its centre in its own frame, so the stored vertex has to be multiplied by the
// orientation, row by row, before it can be compared with model coordinates.
void centre_of(const gco_conic *c, double out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = c->orient[i][0] * c->vertex[0] + c->orient[i][1] * c->vertex[1] +
             c->orient[i][2] * c->vertex[2];
}

TEST(Revolution, LineNormalToAxisTestsTheRawSegment) {
  // The segment rises along the axis by length times sin(angle), which is 0.0005 for length 10 and
  // 0.05 for length 1000. Both have the same direction, yet the expected flags differ, so the
  // tolerance applies to the unnormalised segment.
  const double A[3] = {0, 0, 0}, a[3] = {0, 0, 1}, angle = 0.00005;
  struct Case {
    double length;
    int expected;
  } cases[] = {{10, 1}, {1000, 0}};
  for (const Case &c : cases) {
    gco_string *s = line(0, 0, 0, c.length * std::cos(angle), 0, c.length * std::sin(angle));
    entity_header *h;
    int flag = -1;
    is_line_normal_to_axis(A, a, slot_of(3, s, &h), &flag);
    EXPECT_EQ(flag, c.expected) << c.length;
    free_string(&s);
    std::free(h);
  }
  // These points all lie in the plane z = 0, square to the axis, but the string has three points.
  // The flag is still expected to be 0, so a polyline does not count as a line here.
  const double three[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  gco_string *s = create_string(301, 3, three, 304);
  entity_header *h;
  int flag = -1;
  is_line_normal_to_axis(A, a, slot_of(3, s, &h), &flag);
  EXPECT_EQ(flag, 0);
  free_string(&s);
  std::free(h);
}

TEST(Revolution, ArcThroughThreePoints) {
  // Half of the unit circle, passing through (0, 1, 0): centre at the origin, radius 1. Angles are
  // measured from the first point, giving a start of 0 and an end of pi.
  const double p0[3] = {1, 0, 0}, p1[3] = {0, 1, 0}, p2[3] = {-1, 0, 0};
  gco_conic *arc = nullptr;
  ASSERT_EQ(arc_through_three_points(p0, p1, p2, &arc), 0);
  double c[3];
  centre_of(arc, c);
  EXPECT_NEAR(arc->hmajor, 1.0, 1e-12);
  for (double v : c) EXPECT_NEAR(v, 0.0, 1e-12);
  EXPECT_NEAR(arc->start_angle, 0.0, 1e-12);
  EXPECT_NEAR(arc->end_angle, kPi, 1e-12);
  double start[3];
  const double zero = 0;
  ASSERT_EQ(eval_conic_points(arc, 1, &zero, 0, start), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(start[i], p0[i], 1e-12);
  free_conic(&arc);
  // The three points (1, 0, 0), (-1, 0, 0) and (2, 0, 0) lie on the x axis, so no circle passes
  // through them. The call must fail and leave the pointer null.
  const double q[3] = {2, 0, 0};
  EXPECT_EQ(arc_through_three_points(p0, p2, q, &arc), -1);
  EXPECT_EQ(arc, nullptr);
}

TEST(Revolution, FitArcToPcurveFindsCirclesAndRefusesOtherCurves) {
  const double c[3] = {3, 4, 5};
  struct Case {
    double end;
    double expected_end;
  } cases[] = {{kPi / 2, kPi / 2}, {kPi, kPi}, {2 * kPi, 2 * kPi}};
  for (const Case &k : cases) {
    gco_pcurve *p = circle_pcurve(c, 2.0, 0.0, k.end);
    gco_conic *arc = nullptr;
    ASSERT_EQ(fit_arc_to_pcurve(p, 1e-6, &arc), 0) << k.end;
    double centre[3];
    centre_of(arc, centre);
    EXPECT_NEAR(arc->hmajor, 2.0, 1e-9);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c[i], 1e-9);
    // The difference of the angles is compared, not the angles themselves, since the fitted arc
    // may choose another zero direction. In the full-turn case the ends coincide, so the span
    // cannot come from the end points alone.
    EXPECT_NEAR(arc->end_angle - arc->start_angle, k.expected_end, 1e-9);
    free_conic(&arc);
    free_pcurve(&p);
  }
  // A parabola-like quadratic is no arc; a degree-1 curve is refused at once.
  const double pts[12] = {0, 0, 0, 1, 1, 2, 0, 1, 2, 0, 0, 1};
  const double knots[4] = {0, 0, 1, 1}, range[2] = {0, 1};
  gco_pcurve *bump = create_pcurve(702, 2, 3, pts, knots, c, 0, range, 0, 0, 0, 0, 0);
  ASSERT_NE(bump, nullptr);
  gco_conic *arc = nullptr;
  EXPECT_EQ(fit_arc_to_pcurve(bump, 1e-6, &arc), -1);
  free_pcurve(&bump);
  gco_string *s = line(0, 0, 0, 1, 1, 0);
  gco_pcurve *straight = nullptr;
  ASSERT_EQ(string_to_pcurve(s, &straight), 0);
  EXPECT_EQ(fit_arc_to_pcurve(straight, 1e-6, &arc), -1);
  free_pcurve(&straight);
  free_string(&s);
}

TEST(Revolution, RotateConicFrameMovesTheCentreByT) {
  // The orientation is a quarter turn about z, so the frame's axes differ from the model's. To
  // move the centre by (1, 2, 3), the stored vertex has to change by (2, -1, 3); adding the
  // translation to it directly would fail this test.
  const double c[3] = {1, 1, 1}, orient[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  gco_conic *arc = create_conic(200, c, 2.0, 0.0, 1.0, orient);
  const gco_conic before = *arc;
  const double M[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3};
  double was[3], now[3];
  centre_of(arc, was);
  ASSERT_EQ(rotate_conic_frame(M, arc), 0);
  centre_of(arc, now);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(now[i], was[i] + M[9 + i], 1e-12);
  // The rotation part of M is the identity, so the orientation must come back bit for bit, which
  // is why the comparison has no tolerance.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(arc->orient[i][j], before.orient[i][j]);
  EXPECT_EQ(rotate_conic_frame(M, nullptr), -1);
  free_conic(&arc);
}

// Evaluates a uv pcurve at its knot range ends.
void ends_of(gco_pcurve *c, double first[3], double last[3]) {
  double a, b;
  get_pcurve_extents(c, &a, &b);
  // These are real knot values and go with a fourth argument of 0. The calls in this document that
  // pass parameters from 0 to 1 use 1 there instead.
  const double t[2] = {a, b};
  double out[6];
  ASSERT_EQ(eval_pcurve_points(c, 2, t, 0, out), 0);
  for (int i = 0; i < 3; ++i) {
    first[i] = out[i];
    last[i] = out[3 + i];
  }
}

revolution_frame z_axis_frame() {
  // Value initialisation leaves the members not set below at zero, which puts the frame at the
  // origin.
  revolution_frame f{};
  f.x_axis[0] = 1;
  f.y_axis[2] = 1; // the profile lies in the xz plane
  f.axis_dir[2] = 1;
  return f;
}

TEST(Revolution, SectorPiecesAndDiscHalfCircles) {
  const revolution_frame frame = z_axis_frame();
  const double P[3] = {5, 0, 2}, D[3] = {1, 0, 0};
  struct Case {
    double sweep;
    int points;
  } cases[] = {{kPi / 2, 5}, {kPi / 3, 3}, {2 * kPi, 13}};
  // The arc is degree 2 and built from pieces of at most pi/3, with neighbouring pieces sharing a
  // point: n pieces need 2n + 1 points. A quarter turn takes two pieces and 5 points, pi/3 takes
  // one and 3, a full turn six and 13.
  for (const Case &k : cases) {
    gco_plane *plane = nullptr;
    gco_face *face = nullptr;
    const int edges[3] = {7, 8, 9};
    create_revolution_sector_face(&frame, 1, 2, edges, 1, 0.0, k.sweep, P, D, &plane, &face);
    ASSERT_TRUE(plane && face);
    EXPECT_DOUBLE_EQ(plane->org[2], 2.0);
    EXPECT_EQ(face->direction[2], -1);
    gco_pcurve *arc = face->edgecurve[1];
    EXPECT_EQ(arc->npoints, k.points) << k.sweep;
    double a[3], b[3];
    ends_of(arc, a, b);
    EXPECT_NEAR(a[0], 5.0, 1e-9);
    EXPECT_NEAR(b[0], 5 * std::cos(k.sweep), 1e-9);
    EXPECT_NEAR(b[1], 5 * std::sin(k.sweep), 1e-9);
    // Every point of the arc lies on the circle of radius 5.
    for (double t = 0; t <= 1.0; t += 0.125) {
      // The step 0.125 is exact in binary, so the loop reaches t = 1 without rounding and samples
      // both ends as well as the inside.
      double p[3];
      ASSERT_EQ(eval_pcurve_points(arc, 1, &t, 1, p), 0);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 5.0, 1e-9);
    }
    free_plane(&plane);
    free_face(&face);
  }
  gco_plane *plane = nullptr;
  gco_face *face = nullptr;
  const int edges[2] = {3, 4};
  create_revolution_disc_face(&frame, 1, 2, edges, -1, P, D, &plane, &face);
  ASSERT_TRUE(plane && face);
  EXPECT_EQ(face->dirn, -1);
  // Each half circle has three pieces of pi/3, so the fourth of its control points, at index 3
  // with four values each, sits at 90 degrees. Tangents at 60 and 120 degrees meet there at height
  // 5 / sin(pi/3), about 5.77.
  EXPECT_NEAR(face->edgecurve[0]->points[4 * 3 + 1], 5 / std::sin(kPi / 3), 1e-12);
  EXPECT_NEAR(face->edgecurve[1]->points[4 * 3 + 1], -5 / std::sin(kPi / 3), 1e-12);
  for (int side = 0; side < 2; ++side) {
    double a[3], b[3];
    ends_of(face->edgecurve[side], a, b);
    EXPECT_NEAR(a[0], side ? -5.0 : 5.0, 1e-9);
    EXPECT_NEAR(b[0], side ? 5.0 : -5.0, 1e-9);
    // An interior parameter is needed because a curve with the right ends could still leave the
    // circle between them.
    const double t = 0.3;
    double p[3];
    ASSERT_EQ(eval_pcurve_points(face->edgecurve[side], 1, &t, 1, p), 0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 5.0, 1e-9);
  }
  free_plane(&plane);
  free_face(&face);
}

TEST(Revolution, ClosedProfileFaceDirectionsAndUvCurves) {
  const revolution_frame frame = z_axis_frame();
  gco_data slots[3] = {};
  entity_header *h[3];
  gco_string *a = line(1, 0, 0, 3, 0, 0), *b = line(3, 0, 0, 3, 0, 2), *c = line(3, 0, 2, 1, 0, 2);
  slots[0] = slot_of(3, a, &h[0]);
  slots[1] = slot_of(3, b, &h[1]);
  slots[2] = slot_of(3, c, &h[2]);
  gco_string *lead = line(1, 0, 0, 1, 0, 1), *trail = line(1, 0, 1, 1, 0, 2),
             *close = line(1, 0, 2, 1, 0, 0);
  const int curves[3] = {0, 1, 2}, closing[2] = {1, 1}, edges[6] = {1, 2, 3, 4, 5, 6};
  // A quarter turn about z with no translation. It carries the y normal of the profile's xz plane
  // onto the x axis, so the placed plane has |a| = 1.
  const double quarter[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
  gco_plane *plane = nullptr;
  gco_face *face = nullptr;
  ASSERT_EQ(create_closed_profile_plane_face(&frame, slots, curves, 3, 1, closing, lead, trail,
                                             close, 1, 2, edges, quarter, &plane, &face),
            0);
  const int expected[6] = {1, 1, 1, 1, -1, 1};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(face->direction[i], expected[i]) << i;
    ASSERT_NE(face->edgecurve[i], nullptr) << i;
  }
  // The placed plane is the xz plane turned a quarter: the yz plane.
  EXPECT_NEAR(std::fabs(plane->a), 1.0, 1e-12);
  // The uv curve of the second profile curve: (3, 0)..(3, 2) in (x, z).
  double s[3], e[3];
  // The uv curve keeps the profile's own coordinates although the plane has been turned. Entry 2
  // holds the second profile curve, so one entry of the loop comes before the profile.
  ends_of(face->edgecurve[2], s, e);
  EXPECT_NEAR(s[0], 3, 1e-12);
  EXPECT_NEAR(e[1], 2, 1e-12);
  free_plane(&plane);
  free_face(&face);
  // The face's uv curves are separate from the strings passed in, so freeing the face does not
  // release these, and the test still owns them.
  for (gco_string *x : {a, b, c, lead, trail, close}) free_string(&x);
  for (entity_header *x : h) std::free(x);
}

TEST(Revolution, SideFaceOfAnArcAndOfAnUnsupportedCurve) {
  const revolution_frame frame = z_axis_frame();
  const double centre[3] = {5, 0, 0};
  gco_pcurve *p = circle_pcurve(centre, 1.0, 0.0, kPi);
  entity_header *h;
  const gco_data profile = slot_of(6, p, &h);
  const int edges[4] = {1, 2, 3, 4};
  gco_srevolution *surface = nullptr;
  gco_face *face = nullptr;
  // This is a global shared between tests, so it is set here rather than left to whichever test
  // ran before.
  model_unit_factor = 1.0;
  ASSERT_EQ(create_revolution_face(&frame, profile, 0.0, kPi / 2, 1, 2, edges, 1, &surface, &face),
            0);
  EXPECT_EQ(surface->generator->kind, 2); // recognised as an arc
  EXPECT_EQ(face->direction[2], -1);
  double a[3], b[3];
  // The second uv curve follows the sweep: its second coordinate is the angle of revolution and
  // runs from 0 to pi/2, the limits passed in.
  ends_of(face->edgecurve[1], a, b);
  EXPECT_NEAR(a[1], 0.0, 1e-12);
  EXPECT_NEAR(b[1], kPi / 2, 1e-12);
  free_srevolution(&surface);
  free_face(&face);
  free_pcurve(&p);
  std::free(h);
  // A point cannot be swept into a side face. Both outputs were cleared by the frees above, and
  // the refused call must leave them null.
  gco_point *pt = create_point(100, 1.0, 2.0, 3.0);
  const gco_data point = slot_of(1, pt, &h);
  EXPECT_EQ(create_revolution_face(&frame, point, 0.0, 1.0, 1, 2, edges, 1, &surface, &face), -1);
  EXPECT_EQ(surface, nullptr);
  EXPECT_EQ(face, nullptr);
  free_point(&pt);
  std::free(h);
}

} // namespace

// The entity transform: single entities on small records, whole solids on
// the bundled block part, and a round trip through a transform and its
// inverse.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_repair.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// An instance transform as the explosion hands it over: M, R, s and det.
struct Xform {
  // The first nine values are the rows of the linear part and the last three the translation, so a
  // row vector p goes to p.L + T. R stays all zero until make_xform fills it, so a default Xform
  // suits checks of result codes, not of moved geometry.
  double M[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  double R[12] = {};
  double s = 1, det = 1;
};

// L must be a uniform scale times a rotation or mirror, because s is taken from its first column
// alone. R keeps a mirror and det carries its sign: a diagonal of 2, 2, 2 gives s = 2, det = 8 and
// R the identity, while 1, -1, 1 gives s = 1, det = -1 and R equal to L. A zero first column would
// divide by zero.
Xform make_xform(const double L[9], const double T[3]) {
  Xform x;
  for (int i = 0; i < 9; ++i) x.M[i] = L[i];
  for (int i = 0; i < 3; ++i) x.M[9 + i] = T[i];
  x.s = std::sqrt(L[0] * L[0] + L[3] * L[3] + L[6] * L[6]);
  for (int i = 0; i < 9; ++i) x.R[i] = L[i] / x.s;
  x.det = L[0] * (L[4] * L[8] - L[5] * L[7]) - L[1] * (L[3] * L[8] - L[5] * L[6]) +
          L[2] * (L[3] * L[7] - L[4] * L[6]);
  return x;
}

// s times the rotation by angle a about the unit axis, mirrored in y when asked.
Xform similarity(double s, const double axis[3], double a, const double T[3], bool mirror = false) {
  const double c = std::cos(a), n = std::sin(a), k = 1 - c;
  const double x = axis[0], y = axis[1], z = axis[2];
  // Row-vector convention: p.L rotates p by +a about the axis.
  double L[9] = {c + x * x * k,     x * y * k + z * n, x * z * k - y * n,
                 y * x * k - z * n, c + y * y * k,     y * z * k + x * n,
                 z * x * k + y * n, z * y * k - x * n, c + z * z * k};
  // Negating column 1 flips the y of the result, so the mirror acts after the turn and lies in the
  // model's xz plane whatever the axis is.
  if (mirror)
    for (int i = 0; i < 3; ++i) L[3 * i + 1] = -L[3 * i + 1];
  for (double &v : L) v *= s;
  return make_xform(L, T);
}

// The inverse of p -> p.L + T: p -> p.L^-1 - T.L^-1, L^-1 = L^T / s^2.
Xform inverse(const Xform &x) {
  double L[9], T[3];
  // Dividing by s squared is needed because the transpose still carries one factor s: for s = 2 it
  // is twice a rotation, and a quarter of it is half a rotation, the true inverse. A mirror is its
  // own transpose's inverse too, so the same formula serves it.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) L[3 * i + j] = x.M[3 * j + i] / (x.s * x.s);
  for (int j = 0; j < 3; ++j) T[j] = -(x.M[9] * L[j] + x.M[10] * L[3 + j] + x.M[11] * L[6 + j]);
  // Going through make_xform derives R, s and det of the inverse afresh: s becomes 1 / s and det
  // becomes 1 / det, so the inverse of a mirror still has a negative det.
  return make_xform(L, T);
}

// p and out must be different arrays, since each output coordinate reads the whole of p after
// earlier ones have been written.
void apply(const Xform &x, const double p[3], double out[3]) {
  for (int j = 0; j < 3; ++j)
    out[j] = p[0] * x.M[j] + p[1] * x.M[3 + j] + p[2] * x.M[6 + j] + x.M[9 + j];
}

// Goes through the dispatcher transform_entity, so a test exercises the choice by type as well as
// the transform itself. The results expected here are 0 and -1, which is why some tests add
// several of them and compare the sum with 0: failures cannot cancel out.
int run(gco_block *b, int id, const Xform &x) {
  return transform_entity(b, id, x.M, x.R, x.s, x.det);
}

// Runs f while progress_text collects what is reported under error_switch, so a test can print the
// messages next to a failed expectation.
template <class F>
std::string logged_by(F f) {
  return progress_text(f, {&error_switch});
}

// The cast is unchecked and the id is not range tested: the caller must name the type that the
// slot's header stands for.
template <typename T>
T *body(const gco_block &b, int id) {
  return static_cast<T *>(b.slots[id].body);
}

// Gives the lowest matching id and passes over slots without a header. Callers use the result
// directly as an index, so the fixture they build must contain the type; -1 is the answer when it
// does not.
int first_of_type(const gco_block &b, int type) {
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == type) return id;
  return -1;
}

// A conic stores its centre in the coordinates of its own frame, so vertex alone is no model
// point. The columns of orient are the axes, and orient times vertex gives the model position that
// the tests compare.
void conic_centre(const gco_conic *c, double out[3]) {
  for (int i = 0; i < 3; ++i)
    out[i] = c->orient[i][0] * c->vertex[0] + c->orient[i][1] * c->vertex[1] +
             c->orient[i][2] * c->vertex[2];
}

// For a frame of unit, mutually square axes this is 1 when it is right-handed and -1 when it is
// mirrored.
double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

class EntityTransformTest : public testing::Test {
 protected:
  // The block is shared by the helpers and the test body and is released in TearDown, so entities
  // put into it need no freeing by the test.
  gco_block b{};
  void SetUp() override {
    // The unit factor and the surface check are globals that outlive a test, so each test starts
    // by putting them at known values.
    model_unit_factor = 1.0;
    general_options.surface_check = 0;
  }
  void TearDown() override {
    free_gco_block(&b);
    // ScaleFsolScalesTwice sets this variable for the whole process; left set, it would change the
    // faceted solid tests that run later.
    unsetenv("RK_SCALE_FSOL");
    general_options.surface_check = 0;
  }
  // A circle of radius 3 about (1, 2, 3) in a frame turned about z.
  int add_turned_circle() {
    const double a = 0.7, c = std::cos(a), n = std::sin(a);
    const double orient[9] = {c, -n, 0, n, c, 0, 0, 0, 1}; // by rows, columns the axes
    const double centre[3] = {1, 2, 3};
    double vertex[3];
    // Multiplies the centre by the transposed orient, the reverse of conic_centre, so that
    // conic_centre gives (1, 2, 3) back.
    for (int k = 0; k < 3; ++k)
      vertex[k] = orient[k] * centre[0] + orient[3 + k] * centre[1] + orient[6 + k] * centre[2];
    return gco_fixture_add(&b, 2, create_conic(200, vertex, 3.0, 0.0, 1.5, orient));
  }
};

// The turned frame matters: with an unturned one, vertex and centre are the same numbers, and
// adding T straight to vertex would pass. Here T has to be brought into the conic's frame first.
TEST_F(EntityTransformTest, TranslationMovesAConicCentreByExactlyT) {
  const int id = add_turned_circle();
  const double L[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {10, -4, 2.5};
  double before[3], after[3];
  conic_centre(body<gco_conic>(b, id), before);
  ASSERT_EQ(run(&b, id, make_xform(L, T)), 0);
  conic_centre(body<gco_conic>(b, id), after);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i] + T[i], 1e-12);
}

TEST_F(EntityTransformTest, MirrorLeavesAConicRightHandedWithTheMirroredCentreAndAxes) {
  const int id = add_turned_circle();
  // Taken by value before the run, because the transform changes the record in the slot.
  gco_conic old = *body<gco_conic>(b, id);
  const double L[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  ASSERT_EQ(run(&b, id, make_xform(L, T)), 0);
  const gco_conic *c = body<gco_conic>(b, id);
  // Mirroring all three axes would give -1. Only the first two follow the mirror, and the third
  // becomes their cross product: here it turns from (0, 0, 1) to (0, 0, -1). That is why the loop
  // below compares columns 0 and 1 only.
  EXPECT_NEAR(det3(c->orient), 1.0, 1e-12);
  double was[3], now[3];
  conic_centre(&old, was);
  conic_centre(c, now);
  EXPECT_NEAR(now[0], was[0], 1e-12);
  EXPECT_NEAR(now[1], -was[1], 1e-12);
  EXPECT_NEAR(now[2], was[2], 1e-12);
  for (int col = 0; col < 2; ++col) {
    EXPECT_NEAR(c->orient[0][col], old.orient[0][col], 1e-12);
    EXPECT_NEAR(c->orient[1][col], -old.orient[1][col], 1e-12);
    EXPECT_NEAR(c->orient[2][col], old.orient[2][col], 1e-12);
  }
}

// A parabola's range is measured in lengths although its fields are called angles: under scale 2
// the range -1 to 3 becomes -2 to 6. An ellipse is run through by an angle, so 0.5 stays while its
// half axes 4 and 2 become 8 and 4. Scaling the wrong one would move the curve's ends.
TEST_F(EntityTransformTest, ParabolaRangesScaleAsLengthsEllipseAnglesDoNot) {
  const double orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, v[3] = {0, 0, 0};
  const int p = gco_fixture_add(&b, 2, create_conic(208, v, 0.0, 2.0, -1.0, 3.0, orient));
  const int e = gco_fixture_add(&b, 2, create_conic(204, v, 0.0, 4.0, 2.0, 0.5, 1.0, orient));
  const double L[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, T[3] = {0, 0, 0};
  const Xform x = make_xform(L, T);
  ASSERT_EQ(run(&b, p, x) + run(&b, e, x), 0);
  EXPECT_DOUBLE_EQ(body<gco_conic>(b, p)->start_angle, -2.0);
  EXPECT_DOUBLE_EQ(body<gco_conic>(b, p)->end_angle, 6.0);
  EXPECT_DOUBLE_EQ(body<gco_conic>(b, e)->start_angle, 0.5);
  EXPECT_DOUBLE_EQ(body<gco_conic>(b, e)->hmajor, 8.0);
  EXPECT_DOUBLE_EQ(body<gco_conic>(b, e)->hminor, 4.0);
}

// A mirror turns the cross product of two directions against the mirrored normal, so one of them
// has to give way. The plane keeps both mirrored directions and takes their cross product as its
// normal.
TEST_F(EntityTransformTest, MirroredPlaneKeepsItsNormalTheCrossOfItsDirections) {
  const double org[3] = {1, 2, 3}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  const int id = gco_fixture_add(&b, 22, create_plane(2500, 0, 0, 1, -3, org, u, v));
  const double axis[3] = {0, 0.6, 0.8}, T[3] = {5, 6, 7};
  ASSERT_EQ(run(&b, id, similarity(1.5, axis, 0.4, T, true)), 0);
  const gco_plane *p = body<gco_plane>(b, id);
  const double n[3] = {p->uvec[1] * p->vvec[2] - p->uvec[2] * p->vvec[1],
                       p->uvec[2] * p->vvec[0] - p->uvec[0] * p->vvec[2],
                       p->uvec[0] * p->vvec[1] - p->uvec[1] * p->vvec[0]};
  EXPECT_NEAR(p->a, n[0], 1e-12);
  EXPECT_NEAR(p->b, n[1], 1e-12);
  EXPECT_NEAR(p->c, n[2], 1e-12);
  // The plane equation is a x + b y + c z + d = 0, so d must be worked out again from the moved
  // origin and the new normal. The starting plane shows the sign: normal z through height 3 has d
  // = -3.
  EXPECT_NEAR(p->d, -(p->a * p->org[0] + p->b * p->org[1] + p->c * p->org[2]), 1e-12);
  double moved[3];
  apply(similarity(1.5, axis, 0.4, T, true), org, moved);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p->org[i], moved[i], 1e-12);
}

TEST_F(EntityTransformTest, ScaleDoublesRadiiAndCentresButNotDirectionsOrConeAngles) {
  const double c[3] = {1, 1, 0}, ref[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
  const int cyl = gco_fixture_add(&b, 31, create_cylinder(3000, 2.0, c, ref, axis));
  const int cone = gco_fixture_add(&b, 32, create_cone(3100, 2.0, 0.3, c, ref, axis));
  const int torus = gco_fixture_add(&b, 34, create_torus(3300, 5.0, 1.0, c, ref, axis));
  // A quarter turn about z, doubled. The centre (1, 1, 0) goes to (-2, 2, 0), at distance 2 times
  // the root of 2 from the axis, while directions go through the turn alone and keep length 1.
  const double L[9] = {0, 2, 0, -2, 0, 0, 0, 0, 2}, T[3] = {0, 0, 0};
  const Xform x = make_xform(L, T);
  ASSERT_EQ(run(&b, cyl, x) + run(&b, cone, x) + run(&b, torus, x), 0);
  const gco_cylinder *cy = body<gco_cylinder>(b, cyl);
  EXPECT_DOUBLE_EQ(cy->radius, 4.0);
  EXPECT_NEAR(std::hypot(cy->centre[0], cy->centre[1]), 2 * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(std::hypot(cy->centre_vector[0], cy->centre_vector[1], cy->centre_vector[2]), 1.0,
              1e-12);
  EXPECT_NEAR(cy->ref_axis[1], 1.0, 1e-12); // x turned onto y
  EXPECT_DOUBLE_EQ(body<gco_cone>(b, cone)->cone_angle, 0.3);
  EXPECT_DOUBLE_EQ(body<gco_torus>(b, torus)->major_radius, 10.0);
  EXPECT_DOUBLE_EQ(body<gco_torus>(b, torus)->minor_radius, 2.0);
}

// A ditto holds its scale apart from its matrix. The factor 2 must therefore go into scale only;
// left in the matrix as well, it would be counted twice when both are applied.
TEST_F(EntityTransformTest, ScaledDittoCarriesTheScaleInItsScaleValue) {
  const double values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
  const int id = gco_fixture_add(&b, 36, create_ditto(2710, 0, 1.0, values));
  const double axis[3] = {0, 0, 1}, T[3] = {1, 1, 1};
  ASSERT_EQ(run(&b, id, similarity(2.0, axis, kPi / 2, T)), 0);
  const gco_ditto *d = body<gco_ditto>(b, id);
  EXPECT_DOUBLE_EQ(d->scale, 2.0);
  // Its rotation stays orthogonal: rows of unit length, mutually square.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double dot = d->matrix[3 * i] * d->matrix[3 * j] +
                         d->matrix[3 * i + 1] * d->matrix[3 * j + 1] +
                         d->matrix[3 * i + 2] * d->matrix[3 * j + 2];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12);
    }
  EXPECT_NEAR(d->translation[0], 1.0, 1e-12); // (5,0,0) turned to (0,10,0), then + T
  EXPECT_NEAR(d->translation[1], 11.0, 1e-12);
}

TEST_F(EntityTransformTest, ResultsByType) {
  // The default transform is enough, because the entities below are added with a null body and
  // only the result is looked at.
  const Xform x;
  struct Case {
    int type;
    int expected;
  } cases[] = {{24, 0}, {42, 0}, {35, -1}, {45, -1}, {48, -1}, {14, -1}, {29, -1}, {30, -1}};
  for (const Case &c : cases) {
    const int id = gco_fixture_add(&b, c.type, nullptr);
    EXPECT_EQ(run(&b, id, x), c.expected) << "type " << c.type;
  }
  entity_header *header = b.slots[0].header;
  b.slots[0].header = nullptr; // a slot without a header
  EXPECT_EQ(run(&b, 0, x), -1);
  // The count itself is the first id past the end, so this checks the upper bound exactly.
  EXPECT_EQ(run(&b, b.count, x), -1);
  // Put back so that TearDown frees the slot with the header it was added with.
  b.slots[0].header = header;
}

TEST_F(EntityTransformTest, CompositeCurveMovesItsMembersAndRefusesCompositeMembers) {
  const int point = gco_fixture_add(&b, 3, create_string(302, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 304));
  const int members[2] = {point, 1}; // the second is the composite itself
  const int senses[2] = {1, 1}, info[2] = {0, 0};
  const int id = gco_fixture_add(&b, 44, create_comp_crv(3700, 2, members, senses, info, 0, 4.0));
  // The member list was written before the composite had an id. Its second entry names the
  // composite only if it lands in slot 1, right after the point string in slot 0.
  ASSERT_EQ(id, 1);
  const double L[9] = {3, 0, 0, 0, 3, 0, 0, 0, 3}, T[3] = {1, 0, 0};
  // The refusal of one member does not undo the rest: the result is -1, yet the measure still
  // grows from 4 to 12 and the string still moves, its second x going from 1 to 3 * 1 + 1 = 4.
  EXPECT_EQ(run(&b, id, make_xform(L, T)), -1);
  EXPECT_DOUBLE_EQ(body<gco_comp_crv>(b, id)->measure, 12.0);
  EXPECT_DOUBLE_EQ(body<gco_string>(b, point)->segments[0].points[3], 4.0);
}

// The first value scales as a volume, by s cubed, and the second as an area, by s squared: with s
// = 2, 10 becomes 80 and 6 becomes 24. Both the record of three values and the record of seven
// come out with five, the centre taking the last three places.
TEST_F(EntityTransformTest, MassPropertiesFollowTheScale) {
  const int design = gco_fixture_design(&b, "part");
  const double three[3] = {10, 6, 99};
  ASSERT_EQ(add_double_arr_attribute_k_u(b.slots, design, 80001, "MPROPS", 3, three, ATTR_UNKNOWN),
            0);
  const int solid = gco_fixture_add(&b, 26, create_bsolid(2400, 0, 0, nullptr, nullptr));
  const double seven[7] = {10, 6, 1, 2, 3, 42, 43};
  // Put in front so that the mass attribute sits in row 1. Rewriting it with a different number of
  // values must not move it to another row.
  ASSERT_EQ(add_int_attribute(b.slots, solid, 5, "FIRST", 1), 0);
  ASSERT_EQ(add_double_arr_attribute_k_u(b.slots, solid, 80001, "MASS", 7, seven, ATTR_UNKNOWN), 0);
  const double axis[3] = {0, 0, 1}, T[3] = {100, 0, 0};
  const Xform x = similarity(2.0, axis, kPi / 2, T);
  run(&b, design, x);
  run(&b, solid, x); // a solid without faces fails, its mass properties still move
  int row = -1;
  ASSERT_EQ(find_attribute(b.slots, design, 80001, &row), 0);
  const attribute &d = b.slots[design].attributes->items[row];
  ASSERT_EQ(d.value_count, 5);
  EXPECT_STREQ(d.name, "MPROPS");
  EXPECT_DOUBLE_EQ(d.values[0].d, 80.0);
  EXPECT_DOUBLE_EQ(d.values[1].d, 24.0);
  EXPECT_DOUBLE_EQ(d.values[2].d, 100.0); // a centre read as the origin moves by T
  ASSERT_EQ(find_attribute(b.slots, solid, 80001, &row), 0);
  EXPECT_EQ(row, 1); // kept its place
  const attribute &s = b.slots[solid].attributes->items[row];
  ASSERT_EQ(s.value_count, 5);
  EXPECT_DOUBLE_EQ(s.values[0].d, 80.0);
  EXPECT_NEAR(s.values[2].d, 100 - 4.0, 1e-12); // (1,2,3) turned and doubled: (-4, 2, 6)
  EXPECT_NEAR(s.values[3].d, 2.0, 1e-12);
  EXPECT_NEAR(s.values[4].d, 6.0, 1e-12);
}

TEST_F(EntityTransformTest, ViewAttributesByName) {
  // The zeroed record leaves the origin at 0, so the expected origin below is T itself.
  auto *view = static_cast<gco_view_3d *>(std::calloc(1, sizeof(gco_view_3d)));
  view->type = 46;
  view->x_axis[0] = view->y_axis[1] = 1;
  view->mode_value = 1.0;
  const int id = gco_fixture_add(&b, 46, view);
  const double p[3] = {1, 0, 0};
  // The three attributes share one number and one value, so only their names can tell the
  // transform what to do with each.
  add_double_arr_attribute_k_u(b.slots, id, 444445, "CLIP_PLANE_NORM", 3, p, ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(b.slots, id, 444445, "CAMERA_TARGET", 3, p, ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(b.slots, id, 444445, "OTHER", 3, p, ATTR_UNKNOWN);
  const double axis[3] = {0, 0, 1}, T[3] = {0, 0, 7};
  ASSERT_EQ(run(&b, id, similarity(3.0, axis, kPi / 2, T)), 0);
  const attribute *a = b.slots[id].attributes->items;
  // The clip normal is a direction: (1, 0, 0) turns to (0, 1, 0) with neither the factor 3 nor T.
  // The camera target is a point and goes to (0, 3, 7). The unknown name keeps its values to the
  // bit.
  EXPECT_NEAR(a[0].values[0].d, 0, 1e-12);
  EXPECT_NEAR(a[0].values[1].d, 1, 1e-12);
  EXPECT_NEAR(a[0].values[2].d, 0, 1e-12);
  EXPECT_NEAR(a[1].values[1].d, 3, 1e-12);
  EXPECT_NEAR(a[1].values[2].d, 7, 1e-12);
  EXPECT_EQ(a[2].values[0].d, 1.0);
  EXPECT_DOUBLE_EQ(view->mode_value, 3.0);
  EXPECT_NEAR(view->x_axis[1], 1.0, 1e-12);
  EXPECT_NEAR(view->origin[2], 7.0, 1e-12);
}

// Both runs move the plane, but the facet point follows only on the second, when the check is on,
// so its x goes from 1 to 2 and not to 3. The values after the three coordinates are no position
// and stay.
TEST_F(EntityTransformTest, FacetPointsMoveOnlyWithSurfaceChecking) {
  const double org[3] = {0, 0, 0}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  const int id = gco_fixture_add(&b, 22, create_plane(2500, 0, 0, 1, 0, org, u, v));
  const double fp[5] = {1, 2, 0, 0.5, 0.25};
  add_double_arr_attribute_k_u(b.slots, id, 241103, "FACET_POINT", 5, fp, ATTR_UNKNOWN);
  const double L[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {1, 0, 0};
  const Xform x = make_xform(L, T);
  run(&b, id, x);
  EXPECT_EQ(b.slots[id].attributes->items[0].values[0].d, 1.0);
  general_options.surface_check = 1;
  run(&b, id, x);
  EXPECT_EQ(b.slots[id].attributes->items[0].values[0].d, 2.0);
  EXPECT_EQ(b.slots[id].attributes->items[0].values[3].d, 0.5);
}

// ---- faces and solids --------------------------------------------------------------------

std::vector<int> ids_of_type(const gco_block &b, int type) {
  std::vector<int> out;
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == type) out.push_back(id);
  return out;
}

// Within a solid, several edges meet in a vertex and two faces share an edge. Reaching an entity
// once per use would move it by a multiple of T, so the exact comparison with one T shows that
// repeated uses are recognised.
TEST_F(EntityTransformTest, SharedSurfacesCurvesAndVerticesMoveOnce) {
  ASSERT_EQ(gco_fixture_block_part(&b, true), 0);
  std::vector<std::vector<double>> before;
  for (int v : ids_of_type(b, 23)) {
    const double *p = body<gco_vertex>(b, v)->xyz;
    before.push_back({p[0], p[1], p[2]});
  }
  const double L[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {3, 4, 5};
  ASSERT_EQ(run(&b, first_of_type(b, 26), make_xform(L, T)), 0);
  // Counts along with the vertices in the order in which before was filled.
  size_t k = 0;
  for (int v : ids_of_type(b, 23)) {
    const double *p = body<gco_vertex>(b, v)->xyz;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p[i], before[k][i] + T[i]) << "vertex " << v;
    ++k;
  }
  const gco_cylinder *cy = body<gco_cylinder>(b, first_of_type(b, 31));
  EXPECT_DOUBLE_EQ(cy->centre[0], 20 + 3.0);
}

TEST_F(EntityTransformTest, SolidWithoutFacesFailsAndMovesNothing) {
  const int id = gco_fixture_add(&b, 26, create_bsolid(2400, 0, 0, nullptr, nullptr));
  const Xform x;
  // Called directly and not through run, so that the result is that of the solid transform itself.
  // The point further down covers an id whose type is no solid.
  EXPECT_EQ(transform_brep(&b, id, x.M, x.R, x.s, x.det), -1);
  const int point = gco_fixture_add(&b, 1, create_point(100, 1.0, 0.0, 0.0));
  EXPECT_EQ(transform_brep(&b, point, x.M, x.R, x.s, x.det), -1);
}

TEST_F(EntityTransformTest, MirrorRebuildsUvCurvesOnlyOnAnalyticFacesAndReportsTheirFailure) {
  ASSERT_EQ(gco_fixture_block_part(&b, true), 0);
  // Picks the wall of the hole by the type of its surface, since face ids depend on how the
  // fixture builds the part.
  const int cylinder_face = [&] {
    for (int f : ids_of_type(b, 25))
      if (b.slots[body<gco_face>(b, f)->surfid].header->type == 31) return f;
    return -1;
  }();
  ASSERT_GE(cylinder_face, 0);
  const double axis[3] = {0, 0, 1}, T[3] = {0, 0, 0};
  int result = 0;
  const std::string log =
      logged_by([&] { result = run(&b, first_of_type(b, 26), similarity(1, axis, 0, T, true)); });
  // The wall's uv curves are fitted anew from its mirrored edges: each
  // starts, on the mirrored cylinder, at the vertex its use starts from.
  EXPECT_EQ(result, 0) << log;
  const gco_face *wall = body<gco_face>(b, cylinder_face);
  for (int i = 0; i < gco_face_entry_count(wall); ++i) {
    const gco_pcurve *c = wall->edgecurve[i];
    ASSERT_NE(c, nullptr);
    // The points of a uv curve are stored relative to its origin, so both have to be added before
    // the surface can be evaluated.
    const double uv[2] = {c->points[0] + c->origin[0], c->points[1] + c->origin[1]};
    double p[3];
    ASSERT_EQ(eval_surface_points(b.slots, wall->surfid, 1, uv, p), 0);
    const gco_edge *e = body<gco_edge>(b, wall->edgeptr[i]);
    // An entry with a positive direction uses its edge from the first vertex to the second, any
    // other from the second to the first. The uv curve follows the use, not the edge.
    const double *x =
        body<gco_vertex>(b, wall->direction[i] > 0 ? e->vertices[0] : e->vertices[1])->xyz;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], x[k], 1e-6) << "entry " << i;
  }
}

TEST_F(EntityTransformTest, MirroredFacesOnPlanesFlipDirnFacesOnCylindersReverseTheirLoops) {
  ASSERT_EQ(gco_fixture_block_part(&b, true), 0);
  const std::vector<int> faces = ids_of_type(b, 25);
  std::vector<gco_face *> copies;
  // The transform changes the faces in place, so each needs a separate copy to compare with; the
  // copies are freed one by one at the end of the comparison loop.
  for (int f : faces) copies.push_back(copy_face(reinterpret_cast<gco_face **>(&b.slots[f].body)));
  const double L[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  const Xform x = make_xform(L, T);
  for (int f : faces) EXPECT_EQ(transform_face(&b, f, x.M, x.R, x.s, x.det), 0);
  for (size_t k = 0; k < faces.size(); ++k) {
    const gco_face *now = body<gco_face>(b, faces[k]), *was = copies[k];
    const int n = gco_face_entry_count(was);
    // A plane's normal is rebuilt from its mirrored directions, so the face makes up for the
    // mirror by changing the sign of dirn and leaves its loop alone. On the cylinder dirn stays,
    // and the loop is walked the other way instead.
    if (b.slots[now->surfid].header->type == 22) {
      EXPECT_EQ(now->dirn, -was->dirn);
      for (int i = 0; i < n; ++i) EXPECT_EQ(now->edgeptr[i], was->edgeptr[i]);
    } else {
      EXPECT_EQ(now->dirn, was->dirn);
      // The index n - 1 - i reverses the whole list and is right only when the face has a single
      // loop.
      ASSERT_EQ(now->ndom, 1);
      for (int i = 0; i < n; ++i) {
        // With four entries, entry 0 now holds the old entry 3, entry 1 the old entry 2, and so
        // on. Each direction changes sign too, since walking the loop backwards runs through each
        // edge backwards.
        EXPECT_EQ(now->edgeptr[i], was->edgeptr[n - 1 - i]);
        EXPECT_EQ(now->direction[i], -was->direction[n - 1 - i]);
      }
    }
    free_face(&copies[k]);
  }
}

TEST_F(EntityTransformTest, ScaledUvCurvesFollowLengthParametersOnly) {
  ASSERT_EQ(gco_fixture_block_part(&b, false), 0);
  const double org[3] = {0, 0, 0}, ref[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
  const int face = ids_of_type(b, 25)[0];
  gco_face *f = body<gco_face>(b, face);
  ASSERT_TRUE(f->edgecurve && f->edgecurve[0]);
  const double u = f->edgecurve[0]->points[0] + f->edgecurve[0]->origin[0];
  const double v = f->edgecurve[0]->points[1] + f->edgecurve[0]->origin[1];
  const double L[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, T[3] = {0, 0, 0};
  const Xform x = make_xform(L, T);
  const int plane = f->surfid;
  // The factors say which parameter is a length. On a plane both are; on a cylinder and a cone the
  // first is a length and the second an angle; on a sphere both are angles, and a scale must leave
  // them alone.
  struct Case {
    int type;
    double u_factor, v_factor;
  } cases[] = {{22, 2, 2}, {31, 2, 1}, {32, 2, 1}, {33, 1, 1}};
  for (const Case &c : cases) {
    // The same face put on a surface of each kind in turn.
    const int surface =
        c.type == 22   ? plane
        : c.type == 31 ? gco_fixture_add(&b, 31, create_cylinder(3000, 1.0, org, ref, axis))
        : c.type == 32 ? gco_fixture_add(&b, 32, create_cone(3100, 1.0, 0.2, org, ref, axis))
                       : gco_fixture_add(&b, 33, create_sphere(3200, 1.0, org, ref, axis));
    f = body<gco_face>(b, face);
    f->surfid = surface;
    // Read afresh in each round, because the same curve is transformed again and again and keeps
    // the factors of the earlier rounds.
    const double u0 = f->edgecurve[0]->points[0] + f->edgecurve[0]->origin[0];
    const double v0 = f->edgecurve[0]->points[1] + f->edgecurve[0]->origin[1];
    ASSERT_EQ(transform_face(&b, face, x.M, x.R, x.s, x.det), 0);
    EXPECT_NEAR(f->edgecurve[0]->points[0] + f->edgecurve[0]->origin[0], u0 * c.u_factor, 1e-12);
    EXPECT_NEAR(f->edgecurve[0]->points[1] + f->edgecurve[0]->origin[1], v0 * c.v_factor, 1e-12);
  }
  (void)u;
  (void)v;
  // A scale within 1e-6 of 1 changes no curve.
  const double near1[9] = {1 + 1e-7, 0, 0, 0, 1 + 1e-7, 0, 0, 0, 1 + 1e-7};
  const Xform y = make_xform(near1, T);
  // Back on the plane, where both parameters would follow the scale, so an unchanged value can
  // only come from the tolerance on s. The comparison is exact for the same reason.
  f->surfid = plane;
  const double u1 = f->edgecurve[0]->points[0];
  transform_face(&b, face, y.M, y.R, y.s, y.det);
  EXPECT_EQ(f->edgecurve[0]->points[0], u1);
}

// ---- faceted solids ----------------------------------------------------------------------

gco_fsol *triangle_fsol(int nverts) {
  gco_fsol *f = create_fsol(2851, nverts, 1);
  for (int i = 0; i < 3 * nverts; ++i) f->verts[i] = i + 1;
  f->polys[0].nloops = 1;
  f->polys[0].loops = static_cast<int *>(std::malloc(4 * sizeof(int)));
  // The list starts with the number of corners, followed by their indices. Reversing it must leave
  // that leading 3 where it is.
  const int loop[4] = {3, 0, 1, 2};
  for (int i = 0; i < 4; ++i) f->polys[0].loops[i] = loop[i];
  f->polys[0].normal[2] = 1;
  return f;
}

// The flagged solid has six slots for its one triangle, normals as well as positions, and keeps
// the corner order 0, 1, 2. The plain one must turn to 2, 1, 0, or its facet would face the wrong
// way after the mirror.
TEST_F(EntityTransformTest, MirroredKindZeroTriangleIsReversedOtherKindsKeepTheirOrder) {
  const int plain = gco_fixture_add(&b, 28, triangle_fsol(3));
  const int cgr = gco_fixture_add(&b, 28, triangle_fsol(6));
  add_text_attribute(b.slots, cgr, 46238, "CGR_FLAG", "CGR");
  const double L[9] = {1, 0, 0, 0, -1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  const Xform x = make_xform(L, T);
  EXPECT_EQ(run(&b, plain, x), 0);
  EXPECT_EQ(run(&b, cgr, x), 0);
  const int *a = body<gco_fsol>(b, plain)->polys[0].loops;
  EXPECT_EQ(a[0], 3);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a[2], 1);
  EXPECT_EQ(a[3], 0);
  EXPECT_EQ(body<gco_fsol>(b, cgr)->polys[0].loops[1], 0);
}

// In this kind the second half of the slots holds normals, so of six slots 0 to 2 are positions
// and 3 to 5 normals. They share one array, and the transform must split it at the middle.
TEST_F(EntityTransformTest, KindOneFacetNormalsTurnButNeitherScaleNorMove) {
  const int id = gco_fixture_add(&b, 28, triangle_fsol(6));
  add_text_attribute(b.slots, id, 46238, "CGR_FLAG", "CGR");
  const double axis[3] = {0, 0, 1}, T[3] = {10, 0, 0};
  ASSERT_EQ(run(&b, id, similarity(2.0, axis, kPi / 2, T)), 0);
  const double *v = body<gco_fsol>(b, id)->verts;
  // Position (1,2,3) doubled and turned to (-4, 2, 6), then moved by T.
  EXPECT_NEAR(v[0], 6, 1e-12);
  EXPECT_NEAR(v[1], 2, 1e-12);
  EXPECT_NEAR(v[2], 6, 1e-12);
  // Normal slot 3 held (10, 11, 12): turned only.
  EXPECT_NEAR(v[9], -11, 1e-12);
  EXPECT_NEAR(v[10], 10, 1e-12);
  EXPECT_NEAR(v[11], 12, 1e-12);
}

TEST_F(EntityTransformTest, ScaleFsolScalesTwice) {
  // The second scaling comes after the translation, so T is scaled as well: x = 1 becomes 2 * 1 +
  // 1 = 3 and then 6. Without the variable it would stay at 3.
  setenv("RK_SCALE_FSOL", "1", 1);
  const int id = gco_fixture_add(&b, 28, triangle_fsol(3));
  const double L[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2}, T[3] = {1, 0, 0};
  ASSERT_EQ(run(&b, id, make_xform(L, T)), 0);
  EXPECT_DOUBLE_EQ(body<gco_fsol>(b, id)->verts[0], 2 * (2 * 1 + 1));
}

TEST_F(EntityTransformTest, Fsol2MirroredPolygonsReverse) {
  gco_fsol2 *f = create_fsol2(2861, 3, 1);
  f->polys[0].nloops = -1;
  f->polys[0].loops = static_cast<int *>(std::malloc(4 * sizeof(int)));
  const int loop[4] = {3, 4, 5, 6};
  for (int i = 0; i < 4; ++i) f->polys[0].loops[i] = loop[i];
  const int id = gco_fixture_add(&b, 47, f);
  const double L[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  // The indices after the leading count are reversed, 4 5 6 becoming 6 5 4. The list is changed in
  // place, which is why f can still be read here after the block has taken it over.
  ASSERT_EQ(run(&b, id, make_xform(L, T)), 0);
  EXPECT_EQ(f->polys[0].loops[1], 6);
  EXPECT_EQ(f->polys[0].loops[3], 4);
}

// ---- annotations ---------------------------------------------------------------------------

TEST(AnnotationTransform, WrappedAngles) {
  // Degrees are brought below 180, since a line turned by half a turn is the same line: 270 gives
  // 90 and 400 gives 40. What is left just under 180 falls to 0, so 179.5 and 359.5 both give 0,
  // while 179 stays.
  const double table[][2] = {{270, 90},  {359.5, 0}, {400, 40}, {30, 30},
                             {179.5, 0}, {179, 179}, {180, 0}};
  for (const auto &row : table) EXPECT_DOUBLE_EQ(wrap_angle_degrees(row[0]), row[1]) << row[0];
  // The radian version wraps at a full turn and not at half of one: 7 loses 2 pi, and 6, still
  // below it, comes back unchanged.
  EXPECT_NEAR(wrap_angle_radians(7.0), 7.0 - 2 * kPi, 1e-15);
  EXPECT_EQ(wrap_angle_radians(6.0), 6.0);
}

TEST(AnnotationTransform, RecomputedAnglesFollowTheMatrix) {
  const double quarter[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
  const double mirror_y[12] = {1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0};
  // The angle is turned into a direction, sent through the matrix and measured again. The quarter
  // turn takes the x axis to y, giving 90. The mirror takes 30 degrees to -30, which is reported
  // as 330.
  EXPECT_NEAR(recompute_angle_degrees(quarter, 0.0), 90.0, 1e-9);
  EXPECT_NEAR(recompute_angle_degrees(mirror_y, 30.0), 330.0, 1e-9);
}

TEST(AnnotationTransform, ATextFrameKeepsItsModelPointWhereTheMatrixPutsIt) {
  double origin[3] = {1, 2, 3};
  double orient[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
  double model[3];
  // The origin is given in the text's own frame. Here the model point is (-2, 1, 3), and the
  // matrix takes it to (-1, 8, 3). It must be worked out before the call, which overwrites both
  // origin and orient.
  for (int i = 0; i < 3; ++i)
    model[i] = orient[i][0] * origin[0] + orient[i][1] * origin[1] + orient[i][2] * origin[2];
  const double M[12] = {0, 0, 2, 0, 2, 0, -2, 0, 0, 5, 6, 7}; // doubled, turned about y
  double moved[3];
  for (int j = 0; j < 3; ++j)
    moved[j] = model[0] * M[j] + model[1] * M[3 + j] + model[2] * M[6 + j] + M[9 + j];
  ASSERT_EQ(transform_text_frame(M, origin, orient), 0);
  // The new frame is a rotation (the scale divided out); its coordinates of
  // the moved point are the new origin.
  EXPECT_NEAR(det3(orient), 1.0, 1e-12);
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(origin[j],
                moved[0] * orient[0][j] + moved[1] * orient[1][j] + moved[2] * orient[2][j], 1e-12);
}

// The model point of a text: its orient times its origin.
void text_point(const gco_text *t, double out[3]) {
  // Reads y and z through a pointer to x, so the three must stay next to each other in the record.
  const double *o = &t->origin.x;
  for (int i = 0; i < 3; ++i)
    out[i] = t->orient[i][0] * o[0] + t->orient[i][1] * o[1] + t->orient[i][2] * o[2];
}

TEST(AnnotationTransform, ATextStaysWhereTheMatrixPutsItsModelPointUnderAnyScale) {
  // A quarter turn about z, scaled by 2, 0.3 and mirrored in y.
  const double cases[][12] = {{0, 2, 0, -2, 0, 0, 0, 0, 2, 10, 0, 0},
                              {0, 0.3, 0, -0.3, 0, 0, 0, 0, 0.3, 10, -4, 7},
                              {1, 0, 0, 0, -1, 0, 0, 0, 1, 3, 2, 1},
                              {1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0}};
  // Unlike transform_text_frame, this transform leaves the scale in orient and does not touch the
  // height. The origin then has to be expressed in a scaled frame, and multiplying by the
  // transpose alone would be off by s squared: four times too large for s = 2. The factors 2 and
  // 0.3 would both show that.
  for (const double *M : cases) {
    gco_text *text = create_text(-1);
    ASSERT_NE(text, nullptr);
    const double turn = 0.4;
    const double orient[3][3] = {
        {std::cos(turn), -std::sin(turn), 0}, {std::sin(turn), std::cos(turn), 0}, {0, 0, 1}};
    std::memcpy(text->orient, orient, sizeof orient);
    text->origin = {1, 2, 3};
    text->params.height = 5;
    double before[3], want[3], got[3];
    text_point(text, before);
    const double row[3] = {before[0], before[1], before[2]};
    for (int j = 0; j < 3; ++j)
      want[j] = row[0] * M[j] + row[1] * M[3 + j] + row[2] * M[6 + j] + M[9 + j];
    ASSERT_EQ(transform_text(M, &text), 0);
    EXPECT_DOUBLE_EQ(text->orient[0][1], M[0] * orient[0][1] + M[3] * orient[1][1]); // A^T.orient
    text_point(text, got);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[j], want[j], 1e-12) << j;
    EXPECT_DOUBLE_EQ(text->params.height, 5.0);
    free_text(&text);
  }
  const double M[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(transform_text(M, nullptr), -1);
}

TEST(AnnotationTransform, ATextScaledAndMovedComesBackWithItsInverse) {
  // One factor above 1 and one below it, so that an error in dividing by the scale shows in either
  // direction. The inverse must also bring orient back to unit length, as the first call leaves
  // the scale in it.
  for (double s : {2.5, 0.3}) {
    gco_text *text = create_text(-1);
    ASSERT_NE(text, nullptr);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) text->orient[i][j] = i == j;
    text->origin = {1, 2, 3};
    const double axis[3] = {0.48, 0.6, 0.64};
    const double T[3] = {7, -3, 11};
    const Xform x = similarity(s, axis, 1.1, T);
    ASSERT_EQ(transform_text(x.M, &text), 0);
    ASSERT_EQ(transform_text(inverse(x).M, &text), 0);
    EXPECT_NEAR(text->origin.x, 1.0, 1e-12);
    EXPECT_NEAR(text->origin.y, 2.0, 1e-12);
    EXPECT_NEAR(text->origin.z, 3.0, 1e-12);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(text->orient[i][j], i == j, 1e-12);
    free_text(&text);
  }
}

TEST(AnnotationTransform, AMirroredCoordinateSpaceComesBackWithItsAxes) {
  const double a = 0.9;
  const double turned[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Axes along the model's and turned ones are both tried, since with the identity a row and
  // column mix-up in reading the axes would go unseen.
  for (const double *axes : {identity, turned}) {
    gco_espace *e = create_espace(1800, "Axis System.1", 10.0, 20.0, 30.0, 1.0, 1.0, 1.0, axes);
    ASSERT_NE(e, nullptr);
    const double axis[3] = {0.48, 0.6, 0.64};
    const double T[3] = {5, 6, -7};
    const Xform x = similarity(1.7, axis, 0.8, T, true);
    const Xform back = inverse(x);
    ASSERT_EQ(transform_espace(&e, x.M, x.R, x.s, x.det), 0);
    // The mirrored axes are a right-handed frame whose first two axes turned with the mirror.
    EXPECT_GT(det3(e->axes), 0.99);
    // The inverse of a mirror is again a mirror, so the third axis is reversed twice and comes
    // back with its old sign.
    ASSERT_EQ(transform_espace(&e, back.M, back.R, back.s, back.det), 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(e->axes[i][j], axes[3 * i + j], 1e-12) << i << j;
    EXPECT_NEAR(e->origin[0], 10.0, 1e-9);
    EXPECT_NEAR(e->origin[1], 20.0, 1e-9);
    EXPECT_NEAR(e->origin[2], 30.0, 1e-9);
    free_espace(&e);
  }
}

// ---- round trip ------------------------------------------------------------------------------

// Every coordinate a solid's geometry holds, in block order.
std::vector<double> geometry_values(const gco_block &b) {
  // The walk follows slot order and takes a fixed run of fields per type, so two lists from the
  // same block line up index by index as long as the transform adds or drops no entity, point or
  // uv curve.
  std::vector<double> out;
  auto add = [&](const double *p, int n) { out.insert(out.end(), p, p + n); };
  for (int id = 0; id < b.count; ++id) {
    if (!b.slots[id].header || !b.slots[id].body) continue;
    void *body = b.slots[id].body;
    switch (b.slots[id].header->type) {
      case 23:
        add(static_cast<gco_vertex *>(body)->xyz, 3);
        break;
      case 22: {
        const gco_plane *p = static_cast<gco_plane *>(body);
        // Reads a, b, c and d as one run, and nine values from org on; the same is done with ten
        // from a cylinder's radius and four from a conic's hmajor. The order of the fields in
        // those records must stay as it is.
        add(&p->a, 4);
        add(p->org, 9);
        break;
      }
      case 31: {
        const gco_cylinder *c = static_cast<gco_cylinder *>(body);
        add(&c->radius, 10);
        break;
      }
      case 2: {
        const gco_conic *c = static_cast<gco_conic *>(body);
        add(c->vertex, 3);
        add(&c->hmajor, 4);
        add(&c->orient[0][0], 9);
        break;
      }
      case 3: {
        const gco_string *s = static_cast<gco_string *>(body);
        for (int k = 0; k < s->nsegs; ++k) add(s->segments[k].points, 3 * s->segments[k].npoints);
        break;
      }
      case 25: {
        const gco_face *f = static_cast<gco_face *>(body);
        out.push_back(f->dirn);
        for (int i = 0; f->edgecurve && i < gco_face_entry_count(f); ++i)
          if (f->edgecurve[i]) {
            add(f->edgecurve[i]->origin, 3);
            // Each point of a uv curve takes four values, the same layout as in
            // revolved_face_with_uv_curves.
            add(f->edgecurve[i]->points, 4 * f->edgecurve[i]->npoints);
          }
        break;
      }
      default:
        break;
    }
  }
  return out;
}

// No real volume is negative, so -1 for a failed read cannot pass any of the comparisons that use
// it.
double mass_volume(gco_block &b, int solid) {
  double values[5];
  return get_solid_mass_properties(b.slots, solid, values) == 0 ? values[0] : -1;
}

TEST_F(EntityTransformTest, TransformThenInverseGivesBackEverySolid) {
  // The fixed seed makes each run go through the same transforms, so a failing trial number can be
  // repeated.
  std::mt19937 random(54);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int trial = 0; trial < 12; ++trial) {
    for (bool hole : {true, false}) {
      gco_block part{};
      ASSERT_EQ(gco_fixture_block_part(&part, hole), 0);
      const int solid = first_of_type(part, 26);
      const double volume = 1000.0;
      const double mass[5] = {volume, 600, 1, 2, 3};
      // The volume is set by hand, as only its change matters: s = 2 would make 8000 of 1000, and
      // the inverse must bring 1000 back.
      update_mass_property_attribute(part.slots, solid, mass, 5);
      const std::vector<double> before = geometry_values(part);
      double axis[3] = {unit(random), unit(random), unit(random)};
      const double len = std::hypot(axis[0], axis[1], axis[2]);
      for (double &a : axis) a /= len;
      const double T[3] = {100 * unit(random), 100 * unit(random), 100 * unit(random)};
      // The exponential keeps the scale positive and spreads it evenly around 1, from about 0.37
      // to 2.72, so shrinking is tried as often as growing.
      const double s = std::exp(unit(random));
      // Mirrors only where no face needs its uv curves fitted anew.
      const bool mirror = !hole && trial % 2 == 1;
      const Xform x = similarity(s, axis, kPi * unit(random), T, mirror);
      ASSERT_EQ(run(&part, solid, x), 0);
      EXPECT_NEAR(mass_volume(part, solid), volume * s * s * s, 1e-9 * volume * s * s * s);
      ASSERT_EQ(run(&part, solid, inverse(x)), 0);
      const std::vector<double> after = geometry_values(part);
      ASSERT_EQ(after.size(), before.size());
      // The tolerance grows with the largest coordinate, because rounding errors do; starting from
      // 1 keeps it from vanishing for small parts.
      double largest = 1.0;
      for (double v : before) largest = std::max(largest, std::fabs(v));
      for (size_t i = 0; i < before.size(); ++i)
        ASSERT_NEAR(after[i], before[i], 1e-9 * largest) << "value " << i << " trial " << trial;
      EXPECT_NEAR(mass_volume(part, solid), volume, 1e-9 * volume);
      // The part is local to the trial and not the fixture's block, so it has to be freed here.
      free_gco_block(&part);
    }
  }
}

} // namespace

namespace {

// The uv curves of the face on the surface of revolution of the curved part,
// built by hand from its known parameters (u along the profile line, v the
// angle): bottom, end, top, start.
int revolved_face_with_uv_curves(gco_block &b) {
  for (int f = 0; f < b.count; ++f) {
    if (!b.slots[f].header || b.slots[f].header->type != 25) continue;
    gco_face *face = body<gco_face>(b, f);
    if (b.slots[face->surfid].header->type != 9) continue;
    const double q = kPi / 2;
    // Each row is the start and the end of a straight line in uv. Together they run (0, 0), (0,
    // q), (1, q), (1, 0) and back, closing the loop in the order of the face's four entries.
    const double ends[4][4] = {{0, 0, 0, q}, {0, q, 1, q}, {1, q, 1, 0}, {1, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
      // Two points of four values each: u, v, a zero third coordinate and a closing 1.
      const double pts[8] = {ends[i][0], ends[i][1], 0, 1, ends[i][2], ends[i][3], 0, 1};
      const double knots[2] = {0, 1}, origin[3] = {0, 0, 0}, range[2] = {0, 1};
      face->edgecurve[i] = create_pcurve(702, 1, 2, pts, knots, origin, 0, range, 0, 0, 0, 1, 0);
    }
    return f;
  }
  return -1;
}

TEST_F(EntityTransformTest, MirroredRevolvedFaceKeepsDirnAndItsUvCurvesStillMeetItsVertices) {
  ASSERT_EQ(gco_fixture_curved_part(&b), 0);
  const int f = revolved_face_with_uv_curves(b);
  ASSERT_GE(f, 0);
  const int dirn = body<gco_face>(b, f)->dirn;
  // Copied out because the mirror reverses the face's entries in place.
  const std::vector<int> before(body<gco_face>(b, f)->edgeptr, body<gco_face>(b, f)->edgeptr + 4);
  const double axis[3] = {0, 0, 1}, T[3] = {1, 2, 3};
  // The torus face of the part is fitted anew from its mirrored edges.
  const std::string log = logged_by(
      [&] { EXPECT_EQ(run(&b, first_of_type(b, 26), similarity(2, axis, 0.3, T, true)), 0); });
  const gco_face *face = body<gco_face>(b, f);
  EXPECT_EQ(face->dirn, dirn);
  // The surface is no plane, so dirn stays and the loop is reversed, as on the cylinder: entry 0
  // now holds the old entry 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(face->edgeptr[i], before[3 - i]);
  // Each entry's uv curve, evaluated on the mirrored surface, starts at the
  // vertex its edge starts from in the entry's direction.
  for (int i = 0; i < 4; ++i) {
    const gco_pcurve *c = face->edgecurve[i];
    const double uv[2] = {c->points[0] + c->origin[0], c->points[1] + c->origin[1]};
    double p[3];
    ASSERT_EQ(eval_surface_points(b.slots, face->surfid, 1, uv, p), 0);
    const gco_edge *e = body<gco_edge>(b, face->edgeptr[i]);
    const int v = face->direction[i] > 0 ? e->vertices[0] : e->vertices[1];
    const double *x = body<gco_vertex>(b, v)->xyz;
    // The tolerance is tighter than for the cylinder wall above, because these curves are carried
    // over with the face and not fitted anew.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], x[k], 1e-9) << "entry " << i;
  }
}

} // namespace

namespace {

// ---- every entity kind moved and moved back ------------------------------------------------

// The block in the entity file's text form, as its values: the values of a line
// are separated by commas, and a line's end ends a value too.
std::vector<std::string> block_tokens(gco_block &b, const std::string &path) {
  // An EXPECT and not an ASSERT, since a fatal assertion can only stand in a function that returns
  // void.
  EXPECT_EQ(write_gco_file(path.c_str(), 1, b.slots, b.count), 0);
  std::ifstream in(path);
  std::vector<std::string> tokens;
  for (std::string line; std::getline(in, line);) {
    std::stringstream values(line);
    for (std::string t; std::getline(values, t, ',');)
      if (!t.empty()) tokens.push_back(t);
  }
  // Removed after reading, so the next call with the same path cannot pick up old contents.
  std::remove(path.c_str());
  return tokens;
}

bool as_number(const std::string &t, double *v) {
  char *end = nullptr;
  *v = std::strtod(t.c_str(), &end);
  // The whole token must have been read, so 12a counts as a word. The empty string needs its own
  // test, because strtod stops at its end at once and would seem to have read it all.
  return end && *end == 0 && !t.empty();
}

// The first token that differs beyond the tolerance (numbers) or at all (words); empty when none.
std::string first_difference(const std::vector<std::string> &a, const std::vector<std::string> &b,
                             double tolerance) {
  // The loop below indexes both lists by the position in a, so the lengths must agree first.
  if (a.size() != b.size())
    return "token counts " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    double x, y;
    // x and y are compared as numbers only when both tokens are numbers; a number against a word
    // falls through to the text comparison and counts as a difference.
    const bool numbers = as_number(a[i], &x) && as_number(b[i], &y);
    if (numbers ? std::fabs(x - y) > tolerance : a[i] != b[i])
      return "token " + std::to_string(i) + ": " + a[i] + " became " + b[i];
  }
  return {};
}

// Annotation kinds keep 2-D values in the model's xy plane (the third coordinate
// is dropped): only transforms that keep that plane can bring them back.
bool planar_annotation(int type) { return type == 11 || type == 37 || type == 38; }

// Moves every top-level entity of the block (as the explosion does) by x; an
// inverse runs backwards, undoing the last move first (an annotation turns the
// frame of a conic it names, which the conic's own move does not commute with).
void move_top_level(gco_block &b, const Xform &x, bool annotations, bool backwards = false) {
  for (int k = 0; k < b.count; ++k) {
    const int id = backwards ? b.count - 1 - k : k;
    const gco_data &slot = b.slots[id];
    // Entities whose dependency is not 'n' belong to another one and move along with it. Moving
    // them here as well would apply x twice.
    if (slot.status < 0 || !slot.header || !slot.body || slot.header->dependency != 'n') continue;
    const int type = slot.header->type;
    // The first four are the kinds that ResultsByType expects to be refused with -1.
    if (type == 35 || type == 45 || type == 48 || type == 14 || type == 15) continue;
    // Primitive and constructive solids carry their scale into expression texts.
    if (type == 29 || type == 30) continue;
    if (!annotations && planar_annotation(type)) continue;
    run(&b, id, x);
  }
}

TEST(TransformRoundTrip, EveryEntityKindComesBackFromAMoveAndItsInverse) {
  // This is a plain test without the fixture's SetUp, so it puts the globals at known values by
  // itself.
  model_unit_factor = 1.0;
  general_options.surface_check = 0;
  using fixture = int (*)(gco_block *);
  // A mirrored face on an analytic surface gets its uv curves fitted anew (within
  // the fit's tolerance, not to the bit): those fixtures are not mirrored here.
  struct case_ {
    const char *name;
    fixture make;
    bool mirrors;
  };
  const case_ fixtures[] = {
      {"wireframe", gco_fixture_wireframe_part, true},
      {"block", [](gco_block *b) { return gco_fixture_block_part(b, false); }, true},
      {"holed block", [](gco_block *b) { return gco_fixture_block_part(b, true); }, false},
      {"curved", gco_fixture_curved_part, false},
      {"features", gco_fixture_features_part, true},
      {"swept", gco_fixture_swept_part, true},
      {"annotations", gco_fixture_annotation_part, true},
      {"views", gco_fixture_views_part, true},
      {"assembly", gco_fixture_mirrored_assembly, true}};
  std::mt19937 random(75);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const std::string path = testing::TempDir() + "round_trip.vwr";
  for (const auto &[name, make, mirrors] : fixtures) {
    for (int trial = 0; trial < 8; ++trial) {
      gco_block b{};
      ASSERT_EQ(make(&b), 0) << name;
      const std::vector<std::string> before = block_tokens(b, path);
      // Half the trials turn about any axis (annotations stay), half about z with
      // mirrors in the xy plane's own directions (annotations move too).
      const bool in_plane = trial % 2 == 1;
      double axis[3] = {0, 0, 1};
      if (!in_plane) {
        for (double &a : axis) a = unit(random);
        const double len = std::hypot(axis[0], axis[1], axis[2]);
        for (double &a : axis) a /= len;
      }
      const double T[3] = {100 * unit(random), 100 * unit(random), 100 * unit(random)};
      const double s = std::exp(unit(random));
      // Of the eight trials, 2, 3, 6 and 7 are mirrored where the fixture allows it: two turning
      // about any axis and two about z.
      const Xform x = similarity(s, axis, kPi * unit(random), T, mirrors && trial % 4 >= 2);
      move_top_level(b, x, in_plane);
      // The same in_plane flag must go to both calls, so that exactly the entities moved by x are
      // moved back.
      move_top_level(b, inverse(x), in_plane, true);
      const std::vector<std::string> after = block_tokens(b, path);
      double largest = 1.0, v;
      for (const std::string &t : before)
        if (as_number(t, &v)) largest = std::max(largest, std::fabs(v));
      EXPECT_EQ(first_difference(before, after, 1e-9 * largest), "")
          << name << " trial " << trial << " scale " << s;
      free_gco_block(&b);
    }
  }
}

} // namespace

// The transform of annotation entities: dimensions, annotation records and
// cross-hatches moved, scaled, turned and mirrored through transform_entity,
// with the entities an annotation names and the annotations linked to it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// An instance matrix: the linear part by rows, then the translation.
struct Matrix {
  // Points are row vectors: x' = x*M[0] + y*M[3] + z*M[6] + M[9], and y and z likewise. With the
  // rows (0, 2, 0) and (-2, 0, 0) and a shift of 1 in x, the point (10, 0) goes to (1, 20).
  double M[12];
  // The uniform scale, which is positive for a mirror too; the sign of a mirror stays in M.
  double s;
};

// The list should hold the nine linear values: missing ones would stay zero, and the copy does not
// check for a longer list. The first column must not be all zero, because run() divides by s.
Matrix matrix(std::initializer_list<double> linear, double tx, double ty, double tz) {
  Matrix m{};
  std::copy(linear.begin(), linear.end(), m.M);
  m.M[9] = tx;
  m.M[10] = ty;
  m.M[11] = tz;
  // The length of the first column stands for the whole scale, which holds only when all axes are
  // scaled alike. kDouble gives 2, kQuarter and kMirrorY give 1.
  m.s = std::sqrt(m.M[0] * m.M[0] + m.M[3] * m.M[3] + m.M[6] * m.M[6]);
  return m;
}

const Matrix kShift = matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, 10, 0, 0);
const Matrix kDouble = matrix({2, 0, 0, 0, 2, 0, 0, 0, 2}, 0, 0, 0);
// A quarter turn about z: the x axis goes to the y axis.
const Matrix kQuarter = matrix({0, 1, 0, -1, 0, 0, 0, 0, 1}, 0, 0, 0);
const Matrix kMirrorY = matrix({1, 0, 0, 0, -1, 0, 0, 0, 1}, 0, 0, 0);

// Every test starts from a fresh annotation part in b, with a conic in slot 1 that added
// annotations can name. Added bodies are stored by pointer and transformed in place, so a test can
// read its results through the pointer it passed to add_dim2. Nothing frees such a body on its
// own; the block is released in TearDown.
class AnnotationTransform : public testing::Test {
 protected:
  gco_block b{};
  int circle = -1;
  void SetUp() override {
    model_unit_factor = 1.0;
    ASSERT_EQ(gco_fixture_annotation_part(&b), 0);
    circle = 1;
    ASSERT_EQ(b.slots[circle].header->type, GCO_CONIC);
  }
  void TearDown() override { free_gco_block(&b); }

  int run(int id, const Matrix &m) {
    // R is the linear part with the scale divided out and no translation. For kDouble it is the
    // identity while s is 2, and M still carries both scale and shift.
    double R[12] = {};
    for (int i = 0; i < 9; ++i) R[i] = m.M[i] / m.s;
    return transform_entity(&b, id, m.M, R, m.s, 1.0);
  }
  template <class T>
  T *at(int id) {
    // The cast is unchecked, so the caller has to know that the slot holds a T.
    return static_cast<T *>(b.slots[id].body);
  }
  int add_dim2(gco_dimension2 *d) { return gco_fixture_add(&b, GCO_DIMENSION2, d); }
};

// The fixture's first annotation has its first text at (20, 5, 10) with the
// model axes as its frame, so its graphics move with the model.
TEST_F(AnnotationTransform, APureShiftMovesGraphicsSymbolsAndTexts) {
  const int id = 2;
  ASSERT_EQ(run(id, kShift), 0);
  auto *d = at<gco_dimension2>(id);
  // The line runs from x = 0 to x = 40 before the shift, so its ends land on 10 and 50 while y
  // stays at 2.
  const gco_dim2_line &line = d->graphics[0]->dim_graphics.dim_line;
  EXPECT_DOUBLE_EQ(line.start.x, 10.0);
  EXPECT_DOUBLE_EQ(line.end.x, 50.0);
  EXPECT_DOUBLE_EQ(line.end.y, 2.0);
  const gco_dim2_arc &arc = d->graphics[2]->dim_graphics.dim_arc;
  EXPECT_DOUBLE_EQ(arc.origin.x, 30.0);
  EXPECT_DOUBLE_EQ(arc.radius, 5.0);
  EXPECT_DOUBLE_EQ(arc.end_angle, 1.570796326794897);
  EXPECT_DOUBLE_EQ(d->term_symbols[1]->position.x, 50.0);
  // A shift has no direction to turn, so the angles of symbols and arcs and the dimension angle
  // keep their values.
  EXPECT_NEAR(d->term_symbols[0]->angle, 180.0, 1e-9);
  EXPECT_DOUBLE_EQ(d->text[0]->origin.x, 30.0);
  EXPECT_DOUBLE_EQ(d->text[0]->origin.z, 10.0);
  EXPECT_EQ(d->text[0]->orientation_relative_to, 2);
  EXPECT_DOUBLE_EQ(d->dim_angle, 0.5);
  EXPECT_DOUBLE_EQ(d->text[0]->stxt[0]->params.height, 3.5);
}

TEST_F(AnnotationTransform, AScaleOf2DoublesLengthsButNotTexts) {
  const int id = 2;
  // A free-standing text is added for contrast: its height stays 4, whereas the sub-texts inside
  // the annotation are scaled with it and come out 7 high and 5 wide.
  const int text = gco_fixture_add(&b, GCO_TEXT, create_text(-1));
  ASSERT_EQ(run(id, kDouble), 0);
  ASSERT_EQ(run(text, kDouble), 0);
  auto *d = at<gco_dimension2>(id);
  EXPECT_DOUBLE_EQ(d->graphics[2]->dim_graphics.dim_arc.radius, 10.0);
  EXPECT_DOUBLE_EQ(d->term_symbols[0]->length, 7.0);
  EXPECT_DOUBLE_EQ(d->term_symbols[0]->diam, 2.5);
  EXPECT_DOUBLE_EQ(d->text[0]->stxt[1]->params.height, 7.0);
  EXPECT_DOUBLE_EQ(d->text[0]->stxt[1]->params.width, 5.0);
  EXPECT_DOUBLE_EQ(at<gco_text>(text)->params.height, 4.0);
  // The frame's scale is divided out: the orient stays a unit frame.
  EXPECT_DOUBLE_EQ(d->text[0]->orient[0][0], 1.0);
  // The line from (0, 2) to (40, 2) at depth 10 doubles in the plane.
  EXPECT_DOUBLE_EQ(d->graphics[0]->dim_graphics.dim_line.end.x, 80.0);
  EXPECT_DOUBLE_EQ(d->graphics[0]->dim_graphics.dim_line.end.y, 4.0);
}

TEST_F(AnnotationTransform, SymbolAnglesFollowTurnsAndMirrors) {
  gco_dimension2 *d = gco_fixture_dimension2(circle);
  d->term_symbols[0]->angle = 0;
  d->term_symbols[1]->angle = 30;
  // The copy gives the mirrored case a body of its own, taken while the angles are still 0 and 30.
  // Both annotations go on naming the same circle.
  const int quarter = add_dim2(d), mirrored = add_dim2(copy_dimension2(&d));
  // Read before the run, because the circle is changed in place along with the annotation that
  // names it.
  const double before = at<gco_conic>(circle)->orient[0][0];
  ASSERT_EQ(run(quarter, kQuarter), 0);
  EXPECT_NEAR(at<gco_dimension2>(quarter)->term_symbols[0]->angle, 90.0, 1e-9);
  // The named circle turns its frame with the annotation: orient.A.
  const gco_conic *c = at<gco_conic>(circle);
  EXPECT_NEAR(c->orient[0][0], 0.0, 1e-15);
  EXPECT_NEAR(c->orient[0][1], before, 1e-15);
  ASSERT_EQ(run(mirrored, kMirrorY), 0);
  // Mirroring in y turns 30 degrees into -30, which is stored as 330. Symbols have a direction, so
  // a full turn is added here and not the half turn that hatching gets.
  EXPECT_NEAR(at<gco_dimension2>(mirrored)->term_symbols[1]->angle, 330.0, 1e-9);
}

TEST_F(AnnotationTransform, DimensionAnglesAreWrappedNotTurned) {
  // Turning would make 120 out of 30, but 30 stays. 270 comes back as 90 and 400 as 40, while
  // 359.5 is taken for a full turn and ends at 0.
  const double table[][2] = {{30, 30}, {270, 90}, {359.5, 0}, {400, 40}};
  for (const auto &row : table) {
    gco_dimension2 *d = create_dimension2(0);
    d->dim_angle = row[0];
    d->proj_angle = row[0];
    const int id = add_dim2(d);
    ASSERT_EQ(run(id, kQuarter), 0);
    EXPECT_DOUBLE_EQ(d->dim_angle, row[1]) << row[0];
    EXPECT_DOUBLE_EQ(d->proj_angle, row[1]) << row[0];
  }
}

TEST_F(AnnotationTransform, PlainTextsMoveInTheModelPlaneOthersThroughTheirFrame) {
  // Only sub_type differs between the two passes; with dim_type 9 it decides whether the text is
  // moved as a model point or through its own frame.
  for (int sub_type : {0, 1}) {
    SCOPED_TRACE(sub_type);
    gco_dimension2 *d = gco_fixture_dimension2(circle);
    d->dim_type = 9;
    d->sub_type = sub_type;
    // A text frame turned a quarter about x: the frame's y is the model's z.
    const double turned[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    memcpy(d->text[0]->orient, turned, sizeof turned);
    d->text[0]->origin = gco_point3{1, 2, 3};
    // This marks the first sub-text as absolute; the second is left relative, so the two can be
    // told apart below.
    d->text[0]->stxt[0]->origin_in_use = 1;
    const int id = add_dim2(d);
    const Matrix up = matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 0, 7);
    ASSERT_EQ(run(id, up), 0);
    const Gco_char_block2 *t = d->text[0];
    if (sub_type == 0) {
      // (x, y) as a model point: a shift along z changes nothing.
      EXPECT_DOUBLE_EQ(t->origin.x, 1.0);
      EXPECT_DOUBLE_EQ(t->origin.y, 2.0);
      EXPECT_DOUBLE_EQ(t->origin.z, 3.0);
    } else {
      // The origin moves by the shift read in the frame: t.orient, whose
      // third row is (0, -1, 0).
      EXPECT_DOUBLE_EQ(t->origin.x, 1.0);
      // The shift (0, 0, 7) times the frame is 7 * (0, -1, 0) = (0, -7, 0), so y goes from 2 to -5
      // and z keeps its 3.
      EXPECT_DOUBLE_EQ(t->origin.y, -5.0);
      EXPECT_DOUBLE_EQ(t->origin.z, 3.0);
      // An absolute sub-text follows its text; a relative one stays.
      EXPECT_DOUBLE_EQ(t->stxt[0]->origin.y, -7.0);
      EXPECT_DOUBLE_EQ(t->stxt[1]->origin.y, 0.0);
    }
  }
}

TEST_F(AnnotationTransform, WithoutTextsLinesStayAndNothingNeedsAFrame) {
  gco_dimension2 *d = gco_fixture_dimension2(circle);
  // The texts go but ntext keeps its value, so the transform has to cope with a count that no
  // longer has texts behind it.
  for (int i = 0; i < d->ntext; ++i) free_dimension2_text(&d->text[i]);
  const int id = add_dim2(d);
  ASSERT_EQ(run(id, kShift), 0);
  // The same shift took this line to 10 and the arc to 30 in the first test. Without a text there
  // is no frame to move them in, so they stay, and the run still succeeds.
  EXPECT_DOUBLE_EQ(d->graphics[0]->dim_graphics.dim_line.start.x, 0.0);
  EXPECT_DOUBLE_EQ(d->graphics[2]->dim_graphics.dim_arc.origin.x, 20.0);
}

TEST_F(AnnotationTransform, LinkedAnnotationsMoveOnceEvenInACycle) {
  gco_dimension2 *first = create_dimension2(0), *second = create_dimension2(0);
  // The angle serves as a marker: 270 becomes 90 once an annotation has been transformed. Only the
  // first one is passed to run(), so 90 in the second shows that the link was followed.
  first->dim_angle = 270;
  second->dim_angle = 270;
  const int a = add_dim2(first), c = add_dim2(second);
  // The attribute's value is the slot of the linked annotation. The two links point at each other,
  // so a walk without a record of visited entities would not end.
  ASSERT_EQ(add_int_attribute(b.slots, a, 30311, "LINKED", c), 0);
  ASSERT_EQ(add_int_attribute(b.slots, c, 30311, "LINKED", a), 0);
  const std::string log = progress_text([&] { ASSERT_EQ(run(a, kShift), 0); }, {&warning_switch});
  EXPECT_DOUBLE_EQ(first->dim_angle, 90.0);
  EXPECT_DOUBLE_EQ(second->dim_angle, 90.0);
  EXPECT_NE(log.find("linked annotation"), std::string::npos) << log;
  // A link to itself ends too.
  gco_dimension2 *self = create_dimension2(0);
  const int s = add_dim2(self);
  ASSERT_EQ(add_int_attribute(b.slots, s, 30311, "LINKED", s), 0);
  EXPECT_EQ(run(s, kShift), 0);
}

TEST_F(AnnotationTransform, ExtentsMoveOnlyWithEightValues) {
  // Eight values are read as four (x, y) corners. values[2] is the x of the second corner: 1
  // becomes 11 under the shift, while in the array of six it stays 1.
  const double eight[8] = {0, 0, 1, 0, 1, 1, 0, 1}, six[6] = {0, 0, 1, 0, 1, 1};
  const int with8 = add_dim2(create_dimension2(0)), with6 = add_dim2(create_dimension2(0));
  ASSERT_EQ(add_double_arr_attribute_k_u(b.slots, with8, 444445, "EXT", 8, eight, ATTR_UNKNOWN), 0);
  ASSERT_EQ(add_double_arr_attribute_k_u(b.slots, with6, 444445, "EXT", 6, six, ATTR_UNKNOWN), 0);
  ASSERT_EQ(run(with8, kShift), 0);
  ASSERT_EQ(run(with6, kShift), 0);
  EXPECT_DOUBLE_EQ(b.slots[with8].attributes->items[0].values[2].d, 11.0);
  EXPECT_DOUBLE_EQ(b.slots[with6].attributes->items[0].values[2].d, 1.0);
}

TEST_F(AnnotationTransform, GraphicsNamingTheWrongEntityAreLeftAlone) {
  gco_dimension2 *d = gco_fixture_dimension2(2); // names the annotation itself
  d->graphics[3]->sub_type = 4;                  // as a faceted solid
  const int id = add_dim2(d);
  // The annotation's own slot number exists only after it was added, so the reference is filled in
  // afterwards. It names a dimension where a faceted solid is expected, which brings a warning but
  // no failure.
  d->graphics[3]->dim_graphics.dim_fsol = id;
  const std::string log = progress_text([&] { ASSERT_EQ(run(id, kShift), 0); }, {&warning_switch});
  EXPECT_NE(log.find("which is no fsol entity"), std::string::npos) << log;
}

TEST_F(AnnotationTransform, FacetedGraphicsMoveInTheTextFrame) {
  const int fsol = gco_fixture_add(&b, GCO_FSOL, create_fsol(2851, 2, 0));
  // The vertices are packed as x, y, z, so these two lines set x and z of the first vertex, and
  // verts[3] is the x of the second.
  at<gco_fsol>(fsol)->verts[0] = 1;
  at<gco_fsol>(fsol)->verts[2] = 4;
  gco_dimension2 *d = gco_fixture_dimension2(circle);
  d->graphics[3]->sub_type = 4;
  d->graphics[3]->dim_graphics.dim_fsol = fsol;
  const int id = add_dim2(d);
  ASSERT_EQ(run(id, kShift), 0);
  EXPECT_DOUBLE_EQ(at<gco_fsol>(fsol)->verts[0], 11.0);
  // The result is flat in the plane of the text frame: the depth of 4 is dropped to 0, while x is
  // shifted from 1 to 11.
  EXPECT_DOUBLE_EQ(at<gco_fsol>(fsol)->verts[2], 0.0);
  EXPECT_DOUBLE_EQ(at<gco_fsol>(fsol)->verts[3], 10.0);
}

TEST_F(AnnotationTransform, TheOlderDimension) {
  const int id = 5;
  ASSERT_EQ(b.slots[id].header->type, GCO_DIMENSION);
  auto *d = at<gco_dimension>(id);
  d->dim_angle = 270;
  // This angle is in radians, unlike dim_angle: 7 is just over a full turn and is wrapped to 7 - 2
  // * pi, about 0.717.
  d->value_text[0]->params.base_angle = 7.0;
  const Matrix m = matrix({2, 0, 0, 0, 2, 0, 0, 0, 2}, 10, 0, 0);
  ASSERT_EQ(run(id, m), 0);
  // Scaling comes before the shift: x = 0 goes to 10 and x = 10 to 2 * 10 + 10 = 30.
  EXPECT_DOUBLE_EQ(d->dimline[0]->start.x, 10.0);
  EXPECT_DOUBLE_EQ(d->dimline[0]->end.x, 30.0);
  EXPECT_DOUBLE_EQ(d->extline[2]->end.y, 2.0);
  EXPECT_DOUBLE_EQ(d->dimarc[0]->origin.x, 20.0);
  EXPECT_DOUBLE_EQ(d->dimarc[0]->radius, 5.0);
  EXPECT_DOUBLE_EQ(d->dimarc[0]->end_angle, 1.570796326794897);
  EXPECT_DOUBLE_EQ(d->dim_angle, 90.0);
  EXPECT_DOUBLE_EQ(d->value_text[0]->origin.x, 12.0);
  EXPECT_DOUBLE_EQ(d->value_text[0]->origin.z, 3.0);
  EXPECT_NEAR(d->value_text[0]->params.base_angle, 7.0 - 2 * M_PI, 1e-15);
  // The dimension's value stays 10 although its geometry is doubled.
  EXPECT_DOUBLE_EQ(d->value[0], 10.0);
}

TEST_F(AnnotationTransform, CrossHatches) {
  const int id = 7;
  auto *x = at<gco_xhatch>(id);
  x->angle = 45;
  const Matrix m = matrix({0, 2, 0, -2, 0, 0, 0, 0, 2}, 1, 0, 0);
  ASSERT_EQ(run(id, m), 0);
  // Turned a quarter and doubled: (10, 0) goes to (1, 20).
  EXPECT_DOUBLE_EQ(x->graphics[0]->dim_graphics.dim_line.end.x, 1.0);
  EXPECT_DOUBLE_EQ(x->graphics[0]->dim_graphics.dim_line.end.y, 20.0);
  const gco_dim2_arc &arc = x->graphics[3]->dim_graphics.dim_arc;
  EXPECT_DOUBLE_EQ(arc.origin.x, -9.0);
  EXPECT_DOUBLE_EQ(arc.radius, 4.0);
  EXPECT_DOUBLE_EQ(arc.start_angle, 0.0);
  EXPECT_DOUBLE_EQ(arc.end_angle, 1.570796326794897);
  EXPECT_DOUBLE_EQ(x->lines[1]->end.y, 16.0);
  // The quarter turn adds 90 to the 45 set above; the scale has no effect on the angle.
  EXPECT_NEAR(x->angle, 135.0, 1e-9);
  // A mirror in y turns 30 degree hatching into 150 (the same lines as -30).
  x->angle = 30;
  // The hatch has already been moved by the first run, so only the angle, which was set again, is
  // checked after this one.
  ASSERT_EQ(run(id, kMirrorY), 0);
  EXPECT_NEAR(x->angle, 150.0, 1e-9);
}

} // namespace

// Annotation predicates and geometry helpers, and the annotation frame: the
// rendered and stroke-font tests, the rendered copy, the extents attributes,
// rotations about z, the small utilities, and the frame that places
// annotation graphics in model space.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pmi_text_fixture.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

// Checks the helpers that classify annotations, copy them, read and store their extents, turn them
// about z and place their graphics in model space. Predicates and copies work on free-standing
// records that each test builds and frees itself, while the attribute functions need entities in a
// block, which the fixture frees. Rotation tests build a matrix or a whole annotation, turn it by
// a known angle and compare the coordinates with values worked out by hand. Messages are checked
// by running the call inside progress_text with the matching switch. Extents written by the
// setters are read back from the attribute, so both sides must agree on keys, value types and
// counts.
constexpr double kPi = 3.141592653589793;

// Makes an annotation with just its two type numbers set and no text block. The caller must free
// it or hand it to the block through add().
gco_dimension2 *kinds(int dim_type, int sub_type) {
  gco_dimension2 *d = create_dimension2(0);
  d->dim_type = dim_type;
  d->sub_type = sub_type;
  return d;
}

// Records added to the block belong to it and are freed with it in TearDown, so tests that use
// add() must not free them themselves.
class Annotations : public testing::Test {
 protected:
  gco_block b{};
  void TearDown() override {
    set_writer_block(nullptr);
    free_gco_block(&b);
  }
  int add(gco_dimension2 *d) { return gco_fixture_add(&b, 37, d); }
  // Returns a pointer into the entity's own attribute list, so fetch it again after a call that
  // may change the attributes. An entity without a list gives null.
  const attribute *first_of(int id, int key) {
    const attribute_list *list = b.slots[id].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == key) return &list->items[i];
    return nullptr;
  }
  // Tells an attribute that was extended or replaced in place from a second one added under the
  // same key.
  int count_of(int id, int key) {
    const attribute_list *list = b.slots[id].attributes;
    int n = 0;
    for (int i = 0; list && i < list->count; ++i) n += list->items[i].key == key;
    return n;
  }
};

} // namespace

TEST(Predicates, RenderedAndStrokeFont) {
  struct row {
    int dim_type, sub_type;
    bool rendered;
  };
  // Either number can decide: sub-type 99 or -2 with type 0, or type 24 or 23 with an ordinary
  // sub-type. The neighbour 98 and the pair of -1 must not match.
  for (const row &r : {row{0, 99, true}, row{0, -2, true}, row{24, 0, true}, row{23, 5, true},
                       row{0, 98, false}, row{9, 0, false}, row{-1, -1, false}}) {
    gco_dimension2 *d = kinds(r.dim_type, r.sub_type);
    EXPECT_EQ(dim2_is_rendered(d), r.rendered) << r.dim_type << " " << r.sub_type;
    free_dimension2(&d);
  }
  EXPECT_FALSE(dim2_is_rendered(nullptr));
  struct font {
    int id;
    bool stroke;
  };
  // The ids -2, -3 and -5 count as stroke fonts, while -1 and -6 on either side of them do not.
  for (const font &f : {font{-1, false}, font{-6, false}, font{0, false}, font{-2, true},
                        font{-3, true}, font{-5, true}}) {
    // The font sits on the second sub-text of the second block.
    gco_dimension2 *d =
        pmitest::record(9, 0,
                        {pmitest::block(0, {pmitest::codes({'A'})}),
                         pmitest::block(0, {pmitest::codes({'B'}), pmitest::codes({'C'})})});
    // A scan that stopped at the first block, or at the first sub-text of a block, would miss this
    // id.
    d->text[1]->stxt[1]->params.font_id = f.id;
    EXPECT_EQ(dim2_uses_stroke_font(d), f.stroke) << f.id;
    free_dimension2(&d);
  }
  gco_dimension2 *none = kinds(9, 0);
  EXPECT_FALSE(dim2_uses_stroke_font(none));
  free_dimension2(&none);
}

// The rendered copy takes exactly the listed fields of the first text block
// and its first sub-text, and nothing else of the source.
TEST(Predicates, RenderedCopyTakesTheListedFields) {
  gco_dim2_stxt *first = pmitest::codes({'4', '0'}), *second = pmitest::codes({'X'});
  // The fields hold distinct non-zero values, so one that is skipped or copied by mistake shows up
  // below. Slant 0.25 and text width 17.5 are the two that must come out as 0.
  first->params =
      gco_dim2_stxt_params{3.5, 0.25, 2.5, 1.5, 0.125, 0x112233, -3, "FONTNAME", 2, 17.5};
  first->origin = gco_point2{4, 5};
  first->origin_in_use = 1;
  first->nline = 3;
  Gco_char_block2 *block = pmitest::block(1, {first, second});
  block->params = gco_dim2_text_params{'l', 't', 'r', 'n', 'y', 'u', 0.5};
  block->origin = gco_point3{1, 2, 3};
  const double orient[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  std::memcpy(block->orient, orient, sizeof orient);
  block->orientation_relative_to = 4;
  block->text_orientation = 5;
  block->text_to_dim_line_dist = 6.5;
  block->text_type = 1;
  gco_dimension2 *source = pmitest::record(2, 7, {block, pmitest::block(9, {})});
  source->nvals = 0;
  gco_dimension2 *out = nullptr;
  ASSERT_EQ(create_rendered_dim2(&out, source), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dim_type, 2);
  // The type is kept but sub-type 7 becomes 99, which is what makes dim2_is_rendered accept the
  // copy. The text type likewise changes from 1 to 11.
  EXPECT_EQ(out->sub_type, 99);
  EXPECT_EQ(out->appearance, nullptr);
  EXPECT_EQ(out->ngraphics, 0);
  EXPECT_EQ(out->nsymbols, 0);
  ASSERT_EQ(out->ntext, 1);
  const Gco_char_block2 *fake = out->text[0];
  EXPECT_EQ(fake->text_type, 11);
  EXPECT_EQ(fake->nlines, 1);
  // Compares raw bytes, including any padding, so the parameters have to be copied as a whole
  // struct.
  EXPECT_EQ(std::memcmp(&fake->params, &block->params, sizeof fake->params), 0);
  EXPECT_EQ(fake->origin.x, 1);
  EXPECT_EQ(fake->origin.z, 3);
  EXPECT_EQ(std::memcmp(fake->orient, orient, sizeof orient), 0);
  EXPECT_EQ(fake->orientation_relative_to, 4);
  EXPECT_EQ(fake->text_orientation, 5);
  EXPECT_EQ(fake->text_to_dim_line_dist, 6.5);
  EXPECT_EQ(fake->frame, nullptr);
  ASSERT_EQ(fake->nstxt, 1);
  const gco_dim2_stxt *s = fake->stxt[0];
  ASSERT_EQ(s->string->nchars, 1);
  // The visible text is not carried over: the copy holds one space, character 32, in place of the
  // source strings.
  EXPECT_EQ(s->string->gco_chars[0], 32);
  EXPECT_EQ(s->nline, 1);
  EXPECT_EQ(s->origin_in_use, 0);
  EXPECT_EQ(s->origin.x, 0);
  const gco_dim2_stxt_params &p = s->params;
  EXPECT_EQ(p.height, 3.5);
  EXPECT_EQ(p.slant, 0); // not taken
  EXPECT_EQ(p.width, 2.5);
  EXPECT_EQ(p.line_spacing, 1.5);
  EXPECT_EQ(p.inter_char_spacing, 0.125);
  EXPECT_EQ(p.colour, 0x112233);
  EXPECT_EQ(p.font_id, -3);
  EXPECT_STREQ(p.font_name, "FONTNAME");
  EXPECT_EQ(p.text_density, 2);
  EXPECT_EQ(p.text_width, 0); // not taken
  free_dimension2(&out);
  free_dimension2(&source);
  // A null source is refused with -1 and leaves no record behind.
  EXPECT_EQ(create_rendered_dim2(&out, nullptr), -1);
  EXPECT_EQ(out, nullptr);
}

// Without a text block, or with a first block holding no sub-text, the fake
// block stands at the origin with the identity frame and zero parameters.
TEST(Predicates, RenderedCopyOfAnAnnotationWithoutText) {
  gco_dimension2 *bare = kinds(9, 0);
  Gco_char_block2 *empty = pmitest::block(0, {});
  // The origin and justification are set so that they would show if the copy took them from a
  // block that has no sub-text.
  empty->origin = gco_point3{7, 8, 9};
  empty->params.justification = 'c';
  gco_dimension2 *no_stxt = pmitest::record(9, 0, {empty});
  for (gco_dimension2 *source : {bare, no_stxt}) {
    gco_dimension2 *out = nullptr;
    ASSERT_EQ(create_rendered_dim2(&out, source), 0);
    const Gco_char_block2 *fake = out->text[0];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(fake->orient[r][c], r == c ? 1 : 0);
    EXPECT_EQ(fake->origin.x, 0);
    EXPECT_EQ(fake->origin.z, 0);
    EXPECT_EQ(fake->params.justification, 0);
    EXPECT_EQ(fake->params.base_angle, 0);
    EXPECT_EQ(fake->stxt[0]->params.height, 0);
    // Even with nothing to copy, the new block gets its one sub-text holding a space.
    EXPECT_EQ(fake->stxt[0]->string->gco_chars[0], 32);
    free_dimension2(&out);
  }
  free_dimension2(&bare);
  free_dimension2(&no_stxt);
}

TEST(Predicates, DatumsAreCopiedOnlyIntoAnAnnotationWithout) {
  gco_dimension2 *source = gco_fixture_dimension2(4), *target = kinds(0, 99);
  ASSERT_EQ(source->ndatum, 3);
  EXPECT_EQ(copy_dim2_datums(source, target), 0);
  ASSERT_EQ(target->ndatum, 3);
  for (int i = 0; i < 3; ++i) {
    // The copies have the same content but their own storage, so source and target can be freed
    // separately.
    EXPECT_NE(target->datum[i], source->datum[i]);
    EXPECT_EQ(std::memcmp(target->datum[i], source->datum[i], sizeof(gco_dim_datum)), 0);
  }
  // The change to 77 makes a second copy visible. The target keeps 4 because it already has
  // datums.
  source->datum[0]->he_id = 77;
  copy_dim2_datums(source, target); // it has datums now: kept
  EXPECT_EQ(target->datum[0]->he_id, 4);
  free_dimension2(&source);
  free_dimension2(&target);
}

TEST_F(Annotations, FrameExtentsAreReadInAnyValueType) {
  const int d = add(kinds(9, 0)), f = add(kinds(9, 0)), t = add(kinds(9, 0)),
            shortish = add(kinds(9, 0)), none = add(kinds(9, 0));
  const double frame[12] = {1, 2, 3, 4, 5, 6, 10, 20, 30, 40, 50, 60};
  add_double_arr_attribute_k_u(b.slots, d, 30409, "X", 12, frame, ATTR_KNOWN);
  const int ints[6] = {1, 2, 3, 4, 5, 6};
  add_int_arr_attribute_k_u(b.slots, f, 30409, "X", 6, ints, ATTR_KNOWN);
  add_text_attribute(b.slots, t, 30409, "X", "2.5");
  add_double_arr_attribute_k_u(b.slots, shortish, 30409, "X", 5, frame, ATTR_KNOWN);
  double lower[3], upper[3];
  // With twelve values present the first six are used: lower is (1, 2, 3) and upper is (4, 5, 6).
  ASSERT_EQ(get_frame_extents_attribute(b.slots, d, lower, upper), 1);
  EXPECT_EQ(lower[2], 3);
  EXPECT_EQ(upper[0], 4);
  ASSERT_EQ(get_frame_extents_attribute(b.slots, f, lower, upper), 1);
  EXPECT_EQ(upper[2], 6);
  EXPECT_EQ(get_frame_extents_attribute(b.slots, t, lower, upper), 0); // one value
  EXPECT_EQ(get_frame_extents_attribute(b.slots, shortish, lower, upper), 0);
  EXPECT_EQ(get_frame_extents_attribute(b.slots, none, lower, upper), 0);
  int n = -1;
  double *values = nullptr;
  ASSERT_EQ(get_frame_extents_list(b.slots, d, &n, &values), 1);
  // The count is in frames of six numbers, so 12 values give 2. The caller owns the array and must
  // free it.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(values[11], 60);
  free(values);
  // One number is less than a frame, so the count is 0, yet the call succeeds and returns an array
  // that still has to be freed. The text "2.5" arrives as a number.
  ASSERT_EQ(get_frame_extents_list(b.slots, t, &n, &values), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(values[0], 2.5);
  free(values);
  EXPECT_EQ(get_frame_extents_list(b.slots, none, &n, &values), 0);
}

// Frames are appended to the attribute; one of another value type is kept
// as numbers in a 'd' attribute, never written over as if it were doubles.
TEST_F(Annotations, FrameExtentsAreAppended) {
  const int fresh = add(kinds(9, 0)), texts = add(kinds(9, 0));
  const double lo[3] = {0, 0, 0}, hi[3] = {10, 5, 0}, lo2[3] = {1, 1, 1}, hi2[3] = {2, 2, 2};
  ASSERT_EQ(set_frame_extents_attribute(b.slots, fresh, lo, hi), 0);
  ASSERT_EQ(set_frame_extents_attribute(b.slots, fresh, lo2, hi2), 0);
  const attribute *a = first_of(fresh, 30409);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->name, "RK_ATTR_FRAME_EXTENTS");
  EXPECT_EQ(a->known, 'k');
  EXPECT_EQ(a->value_type, 'd');
  // Both frames share one attribute, six values each: index 3 is the upper x of the first frame,
  // 10, and index 11 the upper z of the second, 2.
  ASSERT_EQ(a->value_count, 12);
  EXPECT_EQ(a->values[3].d, 10);
  EXPECT_EQ(a->values[11].d, 2);
  EXPECT_EQ(count_of(fresh, 30409), 1);
  const char *words[6] = {"1", "2", "3", "4", "5", "6"};
  // Six numbers stored as text, one full frame. Appending to it must convert them first, since the
  // values of one attribute share a single type.
  attribute_list *list = create_attributes(1900, 1, 30409, 'u', "FRAMES", 't', 6, words[0],
                                           words[1], words[2], words[3], words[4], words[5]);
  merge_entity_attributes(b.slots, texts, list);
  free_attributes(&list);
  ASSERT_EQ(set_frame_extents_attribute(b.slots, texts, lo2, hi2), 0);
  a = first_of(texts, 30409);
  ASSERT_EQ(a->value_type, 'd');
  // Six converted words and six new numbers: index 5 is the old "6" and index 6 the lower x of the
  // new frame.
  ASSERT_EQ(a->value_count, 12);
  EXPECT_EQ(a->values[5].d, 6);
  EXPECT_EQ(a->values[6].d, 1);
}

TEST_F(Annotations, DimensionExtentsNeedTheirExactCount) {
  struct row {
    int count;
    int found8, found9;
  };
  const double v[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The plain extents need eight values and the rotated ones nine. Counts of 7, 8 and 9 show that
  // one too many is refused as well as one too few.
  for (const row &r : {row{7, 0, 0}, row{8, 1, 0}, row{9, 0, 1}}) {
    const int id = add(kinds(0, 0));
    add_double_arr_attribute_k_u(b.slots, id, 444445, "E", r.count, v, ATTR_UNKNOWN);
    add_double_arr_attribute_k_u(b.slots, id, 444446, "R", r.count, v, ATTR_UNKNOWN);
    double out[9] = {};
    EXPECT_EQ(get_dim_extents_values(b.slots[id].attributes, out), r.found8) << r.count;
    EXPECT_EQ(get_rotated_dim_extents(b.slots[id].attributes, out), r.found9) << r.count;
  }
  // Only the first 'd' attribute of the key is looked at.
  const int two = add(kinds(0, 0));
  add_text_attribute(b.slots, two, 444445, "T", "x");
  // The text attribute is passed over because of its type, but this one ends the search: its three
  // values fail the count, and the valid eight after it are not tried.
  add_double_arr_attribute_k_u(b.slots, two, 444445, "E", 3, v, ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(b.slots, two, 444445, "F", 8, v, ATTR_UNKNOWN);
  double out[8];
  EXPECT_EQ(get_dim_extents_values(b.slots[two].attributes, out), 0);
  EXPECT_EQ(get_dim_extents_values(nullptr, out), 0);
  // The rotated extents are replaced in place.
  const double first[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, again[9] = {2, 2, 2, 2, 2, 2, 2, 2, 2};
  ASSERT_EQ(set_dim_extents_rot_attribute(b.slots, two, first), 0);
  ASSERT_EQ(set_dim_extents_rot_attribute(b.slots, two, again), 0);
  EXPECT_EQ(count_of(two, 444446), 1);
  const attribute *a = first_of(two, 444446);
  EXPECT_STREQ(a->name, "RK_ATTR_DIM_EXTENTS_ROT");
  EXPECT_EQ(a->values[8].d, 2);
}

TEST(Rotations, DirectionsTurnCounterClockwise) {
  double m[9];
  z_rotation_matrix(kPi / 2, m);
  double p[3] = {1, 0, 7};
  // A quarter turn takes (1, 0) to (0, 1) and leaves z at 7.
  ASSERT_EQ(rotate_point_by_matrix(m, p), 0);
  EXPECT_NEAR(p[0], 0, 1e-12);
  EXPECT_NEAR(p[1], 1, 1e-12);
  EXPECT_EQ(p[2], 7);
  EXPECT_EQ(rotate_point_by_matrix(m, nullptr), -1);
  struct row {
    double turn, degrees, want;
  };
  // Each result is the sum brought into the range from 0 up to, but not including, 360: 90 + 300
  // gives 30, 30 + 400 gives 70 and -90 gives 270.
  for (const row &r : {row{90, 0, 90}, row{90, 300, 30}, row{180, 90, 270}, row{-90, 0, 270},
                       row{45, 315, 0}, row{30, 400, 70}}) {
    z_rotation_matrix(r.turn * kPi / 180, m);
    const double got = rotate_angle_degrees(m, r.degrees);
    EXPECT_GE(got, 0) << r.turn << " " << r.degrees;
    EXPECT_LT(got, 360) << r.turn << " " << r.degrees;
    // Rounding may put the 45 + 315 case just below 360 instead of at 0. The remainder measures
    // the gap around the circle, so both pass.
    EXPECT_NEAR(std::remainder(got - r.want, 360.0), 0, 1e-6) << r.turn << " " << r.degrees;
  }
}

// Texts, graphics and symbols turn together; a full circle keeps its full
// turn, a partial arc its sweep; origins at the block origin stay.
TEST(Rotations, AnAnnotationTurnsAsAWhole) {
  gco_dim2_stxt *near = pmitest::codes({'A'}), *far = pmitest::codes({'B'}),
                *relative = pmitest::codes({'C'});
  near->origin_in_use = far->origin_in_use = 1;
  // An offset of 0.0005 counts as lying at the block origin and is left alone, while 0.002 is
  // turned. The third sub-text has a position but no flag that it is in use, so it stays too.
  near->origin = gco_point2{0.0005, -0.0005};
  far->origin = gco_point2{0.002, 0};
  relative->origin = gco_point2{3, 0};
  Gco_char_block2 *block = pmitest::block(0, {near, far, relative});
  block->origin = gco_point3{10, 0, 4};
  block->params.base_angle = -kPi / 2;
  gco_dimension2 *d = pmitest::record(0, 0, {block});
  gco_dimension2 *with_graphics = gco_fixture_dimension2(1); // line, line, arc, conic, other
  // The graphics and symbols move over to the annotation under test. The counts and pointers of
  // the old owner are cleared before it is freed, or the arrays would be freed twice.
  d->ngraphics = with_graphics->ngraphics;
  d->graphics = with_graphics->graphics;
  d->nsymbols = with_graphics->nsymbols;
  d->term_symbols = with_graphics->term_symbols;
  with_graphics->ngraphics = with_graphics->nsymbols = 0;
  with_graphics->graphics = nullptr;
  with_graphics->term_symbols = nullptr;
  free_dimension2(&with_graphics);
  d->graphics[3]->sub_type = 1; // a full circle before the partial arc
  d->graphics[3]->dim_graphics.dim_arc = gco_dim2_arc{{2, 0}, 1, 0.5, 0.5 + 2 * kPi};
  // After the swap the circle is at index 2 and the partial arc at index 3, so an arc handled
  // after a full circle shows whether its own sweep is kept.
  std::swap(d->graphics[2], d->graphics[3]);
  const double sweep = d->graphics[3]->dim_graphics.dim_arc.end_angle -
                       d->graphics[3]->dim_graphics.dim_arc.start_angle;

  // The turn must cancel the base angle of -90 degrees. 0.3 does not, so the call returns 0 and
  // moves nothing; a turn of +90 degrees does.
  EXPECT_EQ(rotate_dim2_text(d, 0.3), 0); // the base angle says otherwise
  EXPECT_EQ(block->origin.x, 10);
  std::string log =
      progress_text([&] { EXPECT_EQ(rotate_dim2_text(d, kPi / 2), 1); }, {&error_switch});
  // A graphic of an unsupported sub-type is reported but does not stop the turn: the call still
  // returns 1 and the remaining items move.
  EXPECT_NE(log.find("Unsupported dim2 graphics sub_type (7) for rotation"), std::string::npos)
      << log;
  EXPECT_NEAR(block->origin.x, 0, 1e-12);
  EXPECT_NEAR(block->origin.y, 10, 1e-12);
  EXPECT_EQ(block->origin.z, 4);
  EXPECT_EQ(block->params.base_angle, 0);
  // Compared exactly, because a position that is left alone must not pick up any rounding.
  EXPECT_EQ(near->origin.x, 0.0005);
  EXPECT_NEAR(far->origin.x, 0, 1e-15);
  EXPECT_NEAR(far->origin.y, 0.002, 1e-15);
  EXPECT_EQ(relative->origin.x, 3);
  const gco_dim2_line &line = d->graphics[0]->dim_graphics.dim_line; // (0,2)-(40,2)
  // A quarter turn maps (x, y) to (-y, x), so the line from (0, 2) to (40, 2) now runs from (-2,
  // 0) to (-2, 40).
  EXPECT_NEAR(line.start.x, -2, 1e-12);
  EXPECT_NEAR(line.end.y, 40, 1e-12);
  const gco_dim2_arc &full = d->graphics[2]->dim_graphics.dim_arc;
  EXPECT_NEAR(full.origin.y, 2, 1e-12);
  EXPECT_NEAR(full.start_angle, 0.5 + kPi / 2, 1e-9);
  // Both angles move together. Bringing each into a single turn separately would collapse the
  // circle to a sweep of 0.
  EXPECT_NEAR(full.end_angle - full.start_angle, 2 * kPi, 1e-12);
  const gco_dim2_arc &part = d->graphics[3]->dim_graphics.dim_arc;
  EXPECT_NEAR(part.end_angle - part.start_angle, sweep, 1e-9);
  EXPECT_NEAR(part.start_angle, kPi / 2, 1e-9);
  const gco_dim2_term_symbol *s = d->term_symbols[1]; // (40, 2) at 0 degrees
  EXPECT_NEAR(s->position.x, -2, 1e-12);
  EXPECT_NEAR(s->position.y, 40, 1e-12);
  // Symbol angles are in degrees, unlike the arc angles, which are in radians.
  EXPECT_NEAR(s->angle, 90, 1e-9);
  free_dimension2(&d);
}

TEST_F(Annotations, RotatedExtentsAreStored) {
  const int id = add(kinds(0, 0));
  // The first eight values are four corners as x, y pairs and the ninth is the angle. A half turn
  // takes (4, 2) to (-4, -2), and the -1 is overwritten with the angle.
  double values[9] = {0, 0, 4, 0, 0, 2, 4, 2, -1};
  std::string log = progress_text(
      [&] { EXPECT_EQ(rotate_dim_extents(b.slots, id, kPi, values), 0); }, {&debug_switch});
  EXPECT_NEAR(values[2], -4, 1e-12);
  EXPECT_NEAR(values[7], -2, 1e-12);
  EXPECT_EQ(values[8], kPi);
  double back[9];
  ASSERT_EQ(get_rotated_dim_extents(b.slots[id].attributes, back), 1);
  EXPECT_EQ(std::memcmp(back, values, sizeof back), 0);
  EXPECT_NE(log.find("Rot matrix for angle 3.141593"), std::string::npos) << log;
  // The second number prints as -0.000000 because the sine of the rounded pi is a tiny positive
  // number and is negated here.
  EXPECT_NE(log.find("     : -1.000000 -0.000000 0.000000"), std::string::npos) << log;
}

TEST(Utilities, DuplicatesAndSorting) {
  int list[5] = {3, 1, 3, 2, 1};
  int n = 5;
  std::string log =
      progress_text([&] { EXPECT_EQ(remove_duplicate_ints(list, &n), 0); }, {&debug_switch});
  ASSERT_EQ(n, 3);
  // The array is rewritten in ascending order and the count lowered through the pointer, from 5 to
  // 3; entries past the new count are not to be read.
  EXPECT_EQ(list[0], 1);
  EXPECT_EQ(list[1], 2);
  EXPECT_EQ(list[2], 3);
  EXPECT_NE(log.find("2 duplicate integers removed"), std::string::npos) << log;
  int same[3] = {5, 6, 7};
  n = 3;
  log = progress_text([&] { remove_duplicate_ints(same, &n); }, {&debug_switch});
  EXPECT_EQ(n, 3);
  EXPECT_EQ(log.find("duplicate"), std::string::npos);
  int many[6] = {9, -1, 4, 4, 0, -7};
  sort_ints(many, 6);
  EXPECT_TRUE(std::is_sorted(many, many + 6));
}

TEST(Utilities, ExtentsPointsAndNames) {
  double out[2];
  estimate_text_extent("abc", 0.1f, 2.5f, out);
  // Three characters of width 0.1 are multiplied in float and only then widened, so the expected
  // value has to be computed the same way.
  EXPECT_EQ(out[0], static_cast<double>(3.0f * 0.1f)); // single precision, not 0.3
  EXPECT_NE(out[0], 0.3);
  EXPECT_EQ(out[1], 2.5);
  const double P[3] = {1, 0, 0}, Q[3] = {0, 1, 0}, R[3] = {0, 0, 1};
  double x, y, z;
  weighted_point_sum(2, 3, 4, P, Q, R, &x, &y, &z);
  // The sum 2P + 3Q + 4R is (2, 3, 4), as the three points are the unit vectors.
  EXPECT_EQ(x, 2);
  EXPECT_EQ(z, 4);
  const double weights[6] = {0, 0, 1, 0, 0, 1}, param[3] = {0, 0, 5};
  double u[3], v[3], w[3];
  weighted_plane_axes(weights, P, Q, R, param, u, v, w);
  EXPECT_EQ(u[0], 1);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(w[2], 1);
  attribute_list *named = create_attributes(1900, 1, 1001, 'k', "TAG", 't', 1, "Note.1");
  attribute_list *empty = create_attributes(1900, 1, 1001, 'k', "TAG", 't', 1, "");
  char *text = nullptr;
  // On success the text is handed over and the caller frees it. An empty text is refused just like
  // a missing list.
  ASSERT_EQ(get_name_attribute_text(named, &text), 0);
  EXPECT_STREQ(text, "Note.1");
  free(text);
  EXPECT_EQ(get_name_attribute_text(empty, &text), -1);
  EXPECT_EQ(get_name_attribute_text(nullptr, &text), -1);
  free_attributes(&named);
  free_attributes(&empty);
}

// ---- the annotation frame ----------------------------------------------------------

TEST_F(Annotations, TheRenderedTestLooksAtTheSlotAndItsSubType) {
  const int rendered = add(kinds(0, 99)), minus_two = add(kinds(0, -2)), plain = add(kinds(9, 0));
  const int other = gco_fixture_add(&b, 2, nullptr);
  const int dead = add(kinds(0, 99));
  b.slots[dead].status = -1;
  set_writer_block(&b);
  std::string log = progress_text([&] { EXPECT_EQ(dim2_has_stroked_data(b.slots, rendered), 1); },
                                  {&debug_switch});
  EXPECT_NE(log.find("DIM2 [" + std::to_string(rendered) + "] - has stoked data"),
            std::string::npos)
      << log;
  // Sub-type -2 passes dim2_is_rendered but not this test, which accepts 99 here; the two checks
  // are not interchangeable.
  EXPECT_EQ(dim2_has_stroked_data(b.slots, minus_two), 0);
  EXPECT_EQ(dim2_has_stroked_data(b.slots, plain), 0);
  EXPECT_EQ(dim2_has_stroked_data(b.slots, other), 0);
  // Its sub-type is 99, so only the slot status of -1 keeps it out.
  EXPECT_EQ(dim2_has_stroked_data(b.slots, dead), 0);
  EXPECT_EQ(dim2_has_stroked_data(b.slots, b.count), 0);
  EXPECT_EQ(dim2_has_stroked_data(b.slots, -1), 0);
}

TEST(Frame, GraphicsArePlacedByTheFirstTextBlock) {
  struct row {
    double orient[3][3];
    double origin[3];
    double point[3];
    float want[3];
  };
  const row rows[] = {
      // identity: T is the origin, (1, 0, 0) lands one along x
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 2, 3}, {1, 0, 0}, {2, 2, 3}},
      // columns (0,1,0), (-1,0,0), (0,0,1): a quarter turn about z
      {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {1, 0, 0}, {2, 1, 0}, {-1, 3, 0}},
      // columns of lengths 2, 3 and 1 scale the graphics
      {{{2, 0, 0}, {0, 3, 0}, {0, 0, 1}}, {1, 1, 0}, {1, 1, 5}, {4, 6, 5}},
  };
  for (const row &r : rows) {
    Gco_char_block2 *block = pmitest::block(0, {});
    std::memcpy(block->orient, r.orient, sizeof r.orient);
    block->origin = gco_point3{r.origin[0], r.origin[1], r.origin[2]};
    gco_dimension2 *d = pmitest::record(0, 99, {block});
    double T[3], c0[3], c1[3], c2[3];
    // The block origin goes through the orientation too, so T equals it only for the identity. In
    // the last row T is (2, 3, 0), and the point (1, 1, 5) adds (2, 3, 5) to give (4, 6, 5).
    ASSERT_EQ(get_pmi_annotation_frame(d, T, c0, c1, c2), 0);
    float p[3];
    _pmi_stroke_transformPoint3D(r.point[0], r.point[1], r.point[2], T, c0, c1, c2, p);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(p[k], r.want[k]) << k;
    free_dimension2(&d);
  }
  gco_dimension2 *none = kinds(0, 99);
  double T[3], c[3];
  // Without a text block there is no orientation or origin to build a frame from, so the call
  // fails.
  EXPECT_EQ(get_pmi_annotation_frame(none, T, c, c, c), -1);
  free_dimension2(&none);
  const double c0[3] = {1, 2, 3}, c1[3] = {4, 5, 6}, c2[3] = {7, 8, 9};
  double out[3];
  // Sums the weighted columns with no offset added: x is 1*1 + 10*4 + 100*7 = 741 and z is 1*3 +
  // 10*6 + 100*9 = 963.
  _pmi_stroke_transformOrigin(1, 10, 100, c0, c1, c2, out);
  EXPECT_EQ(out[0], 741);
  EXPECT_EQ(out[2], 963);
}

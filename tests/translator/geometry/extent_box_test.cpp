// Extent boxes of entities, details, placed instances and blocks.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gco.h"
#include "gco_fixtures.h"
#include "rk_geometry.h"

namespace {

// An entity block grown as entities are added; freed with the block.
struct box_block {
  gco_block block{};
  box_block() { grow_gco_block(&block, 16); }
  ~box_block() { free_gco_block(&block); }
  gco_data *slots() { return block.slots; }
  int add(int type, void *body, char mark = 'm', char dependency = 'n') {
    const int id = block.count++;
    gco_data &s = block.slots[id];
    s.status = 0;
    s.header = create_entity_header(601, type, 0, 0, 0, 0, 0);
    s.header->mark = mark;
    s.header->dependency = dependency;
    s.body = body;
    return id;
  }
  int point(double x, double y, double z, char mark = 'm', char dependency = 'n') {
    return add(1, create_point(100, x, y, z), mark, dependency);
  }
  int detail(const std::vector<int> &members, int type = 35) {
    return add(type, create_detail(type == 35 ? 2700 : 2701, static_cast<int>(members.size()),
                                   members.data()));
  }
  // A ditto of the detail with matrix M (row by row), translation t and scale.
  int ditto(int detail, const std::vector<double> &m, const std::vector<double> &t,
            double scale = 1) {
    std::vector<double> values = m;
    values.insert(values.end(), t.begin(), t.end());
    return add(36, create_ditto(2710, detail, scale, values.data()));
  }
  gco_detail *detail_body(int id) { return static_cast<gco_detail *>(block.slots[id].body); }
};

const std::vector<double> identity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double identity12[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

void expect_box(const gco_extent_box box, std::vector<double> want, double tol = 1e-12) {
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(box[c], want[c], tol) << "box value " << c;
}

TEST(BlockBox, NothingSelectedGivesTheUnitBoxAroundTheOrigin) {
  box_block b;
  gco_extent_box box;
  get_model_bbox(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {-1, -1, -1, 1, 1, 1});
  b.point(5, 6, 7, 'm', 'g'); // owned: never boxed at block level
  b.point(8, 8, 8, 'x');      // another mark
  get_model_bbox(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {-1, -1, -1, 1, 1, 1});
}

TEST(BlockBox, MarkSelectorAndSkipRule) {
  box_block b;
  b.point(1, 2, 3);
  const int skipped = b.point(10, 10, 10);
  add_int_attribute(b.slots(), skipped, 30318, "NO_BOX", 0); // value 0 all the same
  const int other = b.point(-4, 0, 0, 's');
  b.slots()[other].header->extra = 7;
  gco_extent_box box;
  get_block_bbox(b.slots(), 0, b.block.count, 'm', 0, 1, box);
  expect_box(box, {1, 2, 3, 1, 2, 3});
  get_model_bbox(b.slots(), b.block.count, 'm', 0, box); // no skip rule
  expect_box(box, {1, 2, 3, 10, 10, 10});
  get_model_bbox(b.slots(), b.block.count, 's', 7, box);
  expect_box(box, {-4, 0, 0, -4, 0, 0});
  get_model_bbox(b.slots(), b.block.count, 's', 8, box);
  expect_box(box, {-1, -1, -1, 1, 1, 1});
}

TEST(EntityBox, FullCircleGetsItsExactBox) {
  box_block b;
  const double centre[3] = {2, 3, 4};
  const int id = b.add(2, create_conic(200, centre, 1.5, 0.0, GCO_TWO_PI, identity.data()));
  gco_extent_box box;
  bbox_reset(box);
  bbox_conic(&b.slots()[id], box);
  expect_box(box, {0.5, 1.5, 4, 3.5, 4.5, 4}, 1e-9);
  // A quarter arc from 0 to pi/2 takes its two ends and no more.
  const int quarter = b.add(2, create_conic(200, centre, 1.5, 0.0, M_PI / 2, identity.data()));
  bbox_reset(box);
  bbox_conic(&b.slots()[quarter], box);
  expect_box(box, {2, 3, 4, 3.5, 4.5, 4}, 1e-9);
}

// Ellipses turned in their plane (theta), placed by tilted frames, whole and
// in pieces across the angle 0: the box is that of the curve itself, as
// dense points of the evaluated ellipse give it (they lie within 2e-7 of
// the extremes).
TEST(EntityBox, TurnedEllipsesGetTheBoxOfTheirPoints) {
  const double s = std::sqrt(0.5);
  const std::vector<double> frames[] = {
      identity,
      {0.36, -0.8, 0.48, 0.48, 0.6, 0.64, -0.8, 0, 0.6}, // columns x, y, z of a tilted plane
      {s, 0, s, 0, 1, 0, -s, 0, s},
  };
  const struct {
    double theta, start, end;
  } shapes[] = {{0.7, 0, GCO_TWO_PI}, {2.0, -1.0, 1.2}, {-0.4, 2.5, 5.9}, {1.3, 4.0, 4.0 + 6.0}};
  box_block b;
  const double vertex[3] = {1, -2, 0.5};
  for (const auto &frame : frames)
    for (const auto &e : shapes) {
      SCOPED_TRACE("theta " + std::to_string(e.theta) + " from " + std::to_string(e.start));
      gco_conic *k = create_conic(204, vertex, e.theta, 3.0, 1.2, e.start, e.end, frame.data());
      ASSERT_NE(k, nullptr);
      const int id = b.add(2, k);
      gco_extent_box box, dense;
      bbox_reset(box);
      bbox_conic(&b.slots()[id], box);
      bbox_reset(dense);
      std::vector<double> t(20001), p(3 * t.size());
      for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) / (t.size() - 1);
      eval_conic_points(k, static_cast<int>(t.size()), t.data(), 1, p.data());
      for (size_t i = 0; i < t.size(); ++i) bbox_add_point_ptr(&p[3 * i], dense);
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(box[c], dense[c] + 1e-12) << "holds the ellipse, axis " << c;
        EXPECT_GE(box[3 + c], dense[3 + c] - 1e-12) << "holds the ellipse, axis " << c;
        EXPECT_NEAR(box[c], dense[c], 2e-7) << "no larger, axis " << c;
        EXPECT_NEAR(box[3 + c], dense[3 + c], 2e-7) << "no larger, axis " << c;
      }
    }
}

TEST(EntityBox, CgrFacetedSolidAddsTheFirstHalfOfItsPoints) {
  box_block b;
  gco_fsol *f = create_fsol(2851, 4, 0);
  for (int v = 0; v < 4; ++v) f->verts[3 * v] = v + 1;
  const int id = b.add(28, f);
  gco_extent_box box;
  bbox_reset(box);
  bbox_fsol(&b.slots()[id], box);
  expect_box(box, {1, 0, 0, 4, 0, 0});
  add_text_attribute(b.slots(), id, 46238, "CGR_FLAG", "CGR");
  bbox_reset(box);
  bbox_fsol(&b.slots()[id], box);
  expect_box(box, {1, 0, 0, 2, 0, 0});
}

TEST(InstanceBox, PlacedCubeIsBoxedByItsDiagonal) {
  box_block b;
  // A unit cube's corners in a detail, placed at (10, 0, 0) by a rotation.
  std::vector<int> corners;
  for (int k = 0; k < 8; ++k)
    corners.push_back(b.point(k & 1, (k >> 1) & 1, (k >> 2) & 1, 'm', 'g'));
  const int detail = b.detail(corners);
  b.slots()[detail].header->dependency = 'g';
  const std::vector<double> turn = {0, 1, 0, -1, 0, 0, 0, 0, 1}; // x -> y, y -> -x
  const int ditto = b.ditto(detail, turn, {10, 0, 0}, 2.0);
  gco_extent_box box;
  get_model_bbox(b.slots(), b.block.count, 'm', 0, box);
  // Centre (0.5, 0.5, 0.5) goes to (9.5, 0.5, 0.5); half-side 0.35 sqrt(3).
  const double h = 0.35 * std::sqrt(3.0);
  expect_box(box, {9.5 - h, 0.5 - h, 0.5 - h, 9.5 + h, 0.5 + h, 0.5 + h});
  // Instanced: the members themselves, scaled by 2 and placed.
  get_model_bbox_instanced(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {8, 0, 0, 10, 2, 2});
  EXPECT_EQ(get_model_bbox_instanced_result(b.slots(), b.block.count, 'm', 0, box), 1);
  // The local box of the instance: the members' own box placed by the
  // ditto without its scale.
  bbox_reset(box);
  EXPECT_EQ(bbox_instance_local_all(b.slots(), ditto, identity12, box), 1);
  expect_box(box, {9, 0, 0, 10, 1, 1});
}

TEST(InstanceBox, ZeroScaleCollapsesOntoTheTranslation) {
  box_block b;
  const int p = b.point(3, 4, 5, 'm', 'g');
  const int detail = b.detail({p});
  const int ditto = b.ditto(detail, identity, {1, 2, 3}, 0.0);
  gco_extent_box box;
  bbox_reset(box);
  bbox_instance_transformed_all(b.slots(), ditto, identity12, box);
  expect_box(box, {1, 2, 3, 1, 2, 3});
}

TEST(InstanceBox, EmptyDetailAndNonDittosAddNothing) {
  box_block b;
  const int detail = b.detail({});
  const int ditto = b.ditto(detail, identity, {1, 2, 3});
  const int point = b.point(1, 1, 1);
  gco_extent_box box;
  bbox_reset(box);
  EXPECT_EQ(bbox_instance_local_all(b.slots(), ditto, identity12, box), 0);
  EXPECT_EQ(bbox_instance_local_all(b.slots(), point, identity12, box), 0);
  bbox_instance_transformed_all(b.slots(), point, identity12, box);
  bbox_ditto(b.slots(), ditto, box);
  EXPECT_GT(box[0], box[3]); // still empty
}

TEST(InstanceBox, TextAddsItsOriginOnly) {
  gco_text *text = create_text(-1);
  text->origin = {1, 2, 3};
  gco_extent_box box;
  bbox_reset(box);
  bbox_text(text, box);
  expect_box(box, {1, 2, 3, 1, 2, 3});
  free_text(&text);
}

// A detail that places an instance of itself, and two groups that hold each
// other, are boxed once around instead of recursing without end.
TEST(InstanceBox, CyclesOfDetailsAndInstancesAreCut) {
  box_block b;
  const int p = b.point(1, 1, 1, 'm', 'g');
  const int p2 = b.point(2, 2, 2, 'm', 'g');
  const int detail = b.detail({p, p2});
  const int ditto = b.ditto(detail, identity, {0, 0, 0});
  gco_detail *d = b.detail_body(detail);
  d->members = static_cast<int *>(realloc(d->members, 3 * sizeof(int)));
  d->members[2] = ditto;
  d->nmembers = 3;
  const int group_a = b.detail({}, 45);
  const int group_b = b.detail({group_a, p}, 45);
  gco_detail *a = b.detail_body(group_a);
  a->members = static_cast<int *>(malloc(sizeof(int)));
  a->members[0] = group_b;
  a->nmembers = 1;
  gco_extent_box box;
  bbox_reset(box);
  bbox_ditto(b.slots(), ditto, box);
  const double h = 0.35 * std::sqrt(3.0);
  expect_box(box, {1.5 - h, 1.5 - h, 1.5 - h, 1.5 + h, 1.5 + h, 1.5 + h});
  bbox_reset(box);
  bbox_instance_transformed_all(b.slots(), ditto, identity12, box);
  expect_box(box, {1, 1, 1, 2, 2, 2});
  bbox_reset(box);
  EXPECT_EQ(bbox_instance_local_all(b.slots(), ditto, identity12, box), 1);
  expect_box(box, {1, 1, 1, 2, 2, 2});
  bbox_reset(box);
  bbox_detail_members_all(b.slots(), group_a, box);
  expect_box(box, {1, 1, 1, 1, 1, 1});
  get_model_bbox_instanced(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {1, 1, 1, 2, 2, 2});
}

// ---- annotations -----------------------------------------------------------------

TEST(AnnotationBox, DimensionArcsLinesAndTexts) {
  gco_dimension *d =
      create_dimension(2700, 1.0, 1, 1, 1, 1, 0, 0, 0, 0, 'y', 'n', 'n', 'n', 1, 3, 's', '.', 'y',
                       "+-", 'n', "MM", "IN", 1, 'y', 1.5, 5.0, 0, 0.0, 0.0, 'y');
  *d->dimarc[0] = gco_dim_arc{'y', 'y', 'y', {0, 0}, 1, 0, M_PI};
  *d->dimline[0] = gco_dim_line{'n', 'y', 'y', {50, 50}, {60, 60}}; // invisible
  *d->extline[0] = gco_dim_line{'Y', 'n', 'n', {-50, 0}, {0, 0}};   // only 'y' is visible
  gco_extent_box box;
  bbox_reset(box);
  bbox_dimension(d, box);
  expect_box(box, {-1, 0, 0, 1, 1, 0});
  d->prefix[0] = create_text(-1);
  d->prefix[0]->origin = {3, 4, 5};
  d->prefix[1] = create_text(-1); // slot 1 lies beyond nvals: not boxed
  d->prefix[1]->origin = {-9, -9, -9};
  bbox_dimension(d, box);
  expect_box(box, {-1, 0, 0, 3, 4, 5});
  free_dimension(&d);
}

TEST(AnnotationBox, DimensionsWithMoreValuesThanFreeTextsStayInTheirSlots) {
  gco_dimension *d = create_dimension(-1, 12);
  d->value_text[11] = create_text(-1);
  d->value_text[11]->origin = {7, 8, 9};
  d->text[9] = create_text(-1);
  d->text[9]->origin = {-1, -2, -3};
  gco_extent_box box;
  bbox_reset(box);
  bbox_dimension(d, box);
  expect_box(box, {-1, -2, -3, 7, 8, 9});
  free_dimension(&d);
}

TEST(AnnotationBox, CrossHatchGraphicsAndLines) {
  gco_xhatch *x = gco_fixture_xhatch(0);
  x->graphics[4]->sub_type = 0; // a visible line far away, then hidden
  x->graphics[4]->dim_graphics.dim_line = gco_dim2_line{{100, 100}, {100, 100}};
  x->graphics[4]->visible = 'n';
  gco_extent_box box;
  bbox_reset(box);
  bbox_xhatch(x, box);
  expect_box(box, {0, 0, 0, 10, 10, 0});
  x->lines[0]->end.x = 12;
  bbox_xhatch(x, box);
  EXPECT_EQ(box[3], 12.0);
  free_xhatch(&x);
}

// The fixture's annotation: text blocks at (20, 5, 10) and (20, -10, 10)
// with the model axes as frame; a line from (0, 2) to (40, 2), an arc about
// (20, 0) of radius 5 over a quarter turn, symbols at (0, 2) and (40, 2).
TEST(AnnotationBox, Dimension2FlatAndInSpace) {
  box_block b;
  const int id = b.add(37, gco_fixture_dimension2(0));
  auto *d = static_cast<gco_dimension2 *>(b.slots()[id].body);
  gco_extent_box box;
  bbox_reset(box);
  bbox_dimension2(&b.slots()[id], box);
  expect_box(box, {0, -10, 0, 40, 5, 10});
  // In space: no block origins; the graphics and symbols at the block depth.
  bbox_reset(box);
  bbox_dimension2_text(&b.slots()[id], box);
  expect_box(box, {0, 0, 10, 40, 5, 10});
  // A placed sub-text of 5 characters 2.5 wide and 3.5 high at (-5, 0),
  // left and bottom justified.
  gco_dim2_stxt *s = d->text[0]->stxt[0];
  s->origin_in_use = 1;
  d->text[0]->params.justification = 'l';
  d->text[0]->params.vjustification = 'b';
  bbox_reset(box);
  bbox_dimension2_text(&b.slots()[id], box);
  expect_box(box, {-5, 0, 10, 40, 5, 10});
  // Centred in the middle it reaches half its run to the left and half its
  // height down.
  d->text[0]->params.justification = 'c';
  d->text[0]->params.vjustification = 'm';
  s->origin.y = -10;
  bbox_reset(box);
  bbox_dimension2(&b.slots()[id], box);
  expect_box(box, {-11.25, -10, 0, 40, 5, 10});
  // A rendered copy in space has its graphics only.
  d->sub_type = GCO_DIM2_RENDERED;
  d->term_symbols[0]->position = gco_point2{-100, 0};
  bbox_reset(box);
  bbox_dimension2_text(&b.slots()[id], box);
  expect_box(box, {0, 0, 10, 40, 5, 10});
  // A turned frame lifts the graphics: orient times (x, y, 10) is
  // (x, 10, -y).
  const double turned[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  memcpy(d->text[0]->orient, turned, sizeof turned);
  bbox_reset(box);
  bbox_dimension2_text(&b.slots()[id], box);
  expect_box(box, {0, 10, -5, 40, 10, 0}, 1e-12);
}

TEST(AnnotationBox, BlockAndDetailBoxesTakeAnnotationsByTheirRules) {
  box_block b;
  const int dim2 = b.add(37, gco_fixture_dimension2(0));
  b.add(38, gco_fixture_xhatch(0));
  b.add(11, create_dimension(-1, 0));
  gco_extent_box box;
  get_model_bbox(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {0, -10, 0, 40, 10, 10});
  get_model_bbox_instanced(b.slots(), b.block.count, 'm', 0, box);
  expect_box(box, {0, 0, 0, 40, 10, 10});
  // In a detail an annotation counts for the placed boxes only.
  b.slots()[dim2].header->dependency = 'g';
  const int detail = b.detail({dim2});
  bbox_reset(box);
  bbox_detail_members_all(b.slots(), detail, box);
  EXPECT_GT(box[0], box[3]);
  const double up[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  bbox_reset(box);
  bbox_detail_transformed_all(b.slots(), detail, up, box);
  expect_box(box, {0, 0, 11, 40, 5, 11});
}

} // namespace

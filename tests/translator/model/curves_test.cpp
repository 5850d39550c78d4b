// Curve bodies: points, conics, strings, pcurves and composite curves.
#include "gco.h"
#include "model_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Freeing goes through the address of the pointer, so each test variable ends up null. A record
// that is already missing is reported as error 1 here, whereas free_comp_crv lets it pass.
TEST(Point, FormsCopyAndFree) {
  gco_point *p = create_point(100, 1.0, 2.0, 3.0);
  const double xyz[3] = {4, 5, 6};
  gco_point *q = create_point(101, xyz);
  gco_point *c = rk_copy_point(&q);
  EXPECT_EQ(p->z, 3.0);
  EXPECT_EQ(c->type, 1);
  EXPECT_EQ(c->y, 5.0);
  gco_point *bad = nullptr;
  // The unknown code 102 is reported but still yields a record of type 1, so bad has to be freed
  // with the others.
  EXPECT_NE(errors_of([&] { bad = create_point(102); }).find("[create_point]"), std::string::npos);
  EXPECT_EQ(bad->type, 1);
  gco_point *none = nullptr;
  EXPECT_NE(errors_of([&] { free_point(&none); }).find("%GCO_ERR% 1 in Function [free_point]"),
            std::string::npos);
  for (gco_point **r : {&p, &q, &c, &bad}) {
    free_point(r);
    EXPECT_EQ(*r, nullptr);
  }
}

TEST(Conic, FramesAreRebuiltFromTheFirstAndThirdColumns) {
  const double vertex[3] = {1, 2, 3};
  // First column (2, 0, 0), third (0, 0, 3), second ignored: the identity.
  const double scaled[9] = {2, 9, 0, 0, 9, 0, 0, 9, 3};
  // After the vertex come theta 0.5, the major axis 3, the minor axis 2, the two end angles and
  // the frame, which is read row by row.
  gco_conic *e = create_conic(204, vertex, 0.5, 3.0, 2.0, 0.0, 1.0, scaled);
  ASSERT_NE(e, nullptr);
  // Scaling the kept columns to unit length gives (1, 0, 0) and (0, 0, 1). The middle one that
  // completes a right-handed frame is (0, 1, 0), so the nines in the input must leave no trace.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(e->orient[i / 3][i % 3], kIdentity[i]) << i;
  EXPECT_EQ(e->type, 'e');
  EXPECT_EQ(e->hminor, 2.0);
  // Parallel first and third columns, or noise that is taken as zero.
  const double parallel[9] = {1, 0, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(create_conic(204, vertex, 0.5, 3.0, 2.0, 0.0, 1.0, parallel), nullptr);
  const double tiny[9] = {1e-16, 0, 0, 0, 1, 0, 0, 0, 1};
  // With 1e-16 taken as zero the first column has no direction left, so the conic is refused
  // instead of the noise being scaled up to a unit vector.
  EXPECT_EQ(create_conic(200, vertex, 1.0, 0.0, 1.0, tiny), nullptr);
  // Arcs keep no theta or minor axis; the default is the unit circle.
  gco_conic *unit = create_conic(-1, nullptr);
  EXPECT_EQ(unit->type, 'a');
  EXPECT_EQ(unit->end_angle, 6.283185307179586);
  gco_conic *empty = create_conic(0, nullptr);
  EXPECT_EQ(empty->type, 0);
  EXPECT_EQ(empty->orient[2][2], 1.0);
  gco_conic *copy = copy_conic(&e);
  EXPECT_EQ(copy->theta, 0.5);
  EXPECT_EQ(copy->vertex[2], 3.0);
  gco_conic *empty_copy = copy_conic(&empty);
  EXPECT_EQ(empty_copy->type, 0);
  // A refused code gives no conic at all, unlike create_point, so there is nothing to free here.
  EXPECT_NE(
      errors_of([&] { EXPECT_EQ(create_conic(201, vertex), nullptr); }).find("[create_conic]"),
      std::string::npos);
  // An empty conic of type 0 could be copied above, but a letter that stands for no kind cannot.
  // The change comes after empty_copy was made, so that copy is unaffected.
  empty->type = 'q';
  EXPECT_NE(errors_of([&] {
              EXPECT_EQ(copy_conic(&empty), nullptr);
            }).find("%GCO_ERR% 4 in Function [copy_conic]"),
            std::string::npos);
  for (gco_conic **c : {&e, &unit, &empty, &copy, &empty_copy}) free_conic(c);
}

TEST(Conic, AMadeFrameIsKeptWhenMadeAgain) {
  const double vertex[3] = {0, 0, 0};
  // Each row of nine is a frame in row order. In the second, the first column (0.36, 0.48, 0.8)
  // has squares 0.1296 + 0.2304 + 0.64 = 1, which binary doubles hold only approximately, so a
  // careless second scaling could move the last bit.
  const double frames[][9] = {
      {1, 0, 3, 2, 0, 0, 3, 0, -1},             // tilted, not unit
      {0.36, 0, 0.8, 0.48, 0, -0.6, 0.8, 0, 0}, // unit in decimals only
      {0, 0, 1, 0, 0, 1e-13, 1, 0, 1e-13},      // its products leave 1e-26
  };
  for (const auto &frame : frames) {
    gco_conic *first = create_conic(200, vertex, 1.0, 0.0, 1.0, frame);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 9; ++i) {
      const double value = first->orient[i / 3][i % 3];
      // A leftover such as 1e-26 must already be cleared in the first result. If it stayed, the
      // second rebuild would take it as zero and the two frames would differ.
      EXPECT_TRUE(value == 0.0 || std::fabs(value) > 1e-15) << i << " " << value;
    }
    gco_conic *again = create_conic(200, vertex, 1.0, 0.0, 1.0, &first->orient[0][0]);
    ASSERT_NE(again, nullptr);
    // Comparing the bytes is stricter than ==, which would accept -0.0 in place of 0.0.
    EXPECT_EQ(std::memcmp(first->orient, again->orient, sizeof first->orient), 0);
    free_conic(&first);
    free_conic(&again);
  }
}

TEST(String, SegmentListsAndChanges) {
  // Each code is followed by its own data: 300 by a count of 3 and nine coordinates, 302 by the
  // six coordinates of two points. 304 ends the list, which leaves two segments of 3 and 2 points.
  gco_string *s = create_string(300, 3, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 2.0, 0.0, 0.0, 302, 5.0, 5.0,
                                5.0, 6.0, 6.0, 6.0, 304);
  ASSERT_EQ(s->nsegs, 2);
  EXPECT_EQ(s->segments[0].npoints, 3);
  EXPECT_EQ(s->segments[1].npoints, 2);
  EXPECT_EQ(s->segments[1].points[5], 6.0);
  gco_string *empty = create_string(0);
  EXPECT_EQ(empty->nsegs, 0);
  EXPECT_EQ(empty->segments, nullptr);
  gco_string *diagonal = create_string(-1);
  EXPECT_EQ(diagonal->segments[0].points[3], 1.0);
  // An unknown code is reported and skipped.
  gco_string *skipped = nullptr;
  // No data follows 399 here, so the next value read is the 304 that ends the list.
  EXPECT_NE(errors_of([&] { skipped = create_string(399, 304); }).find("[create_string]"),
            std::string::npos);
  EXPECT_EQ(skipped->nsegs, 0);
  // Mode 1 appends; mode 61 replaces by a copy; another mode is error 3.
  const double three[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  // The string is used through the returned pointer from here on. One segment of three points
  // joins the two already there.
  s = modify_string(s, 1, 3, three);
  EXPECT_EQ(s->nsegs, 3);
  // Because the segments are copied, diagonal keeps its own and is freed separately at the end.
  s = modify_string(s, 61, diagonal);
  EXPECT_EQ(s->nsegs, 1);
  EXPECT_NE(errors_of([&] { modify_string(s, 7); }).find("%GCO_ERR% 3 in Function [modify_string]"),
            std::string::npos);
  EXPECT_NE(errors_of([&] { modify_string(s, 1, 2, nullptr); }).find("%GCO_ERR% 7"),
            std::string::npos);
  EXPECT_EQ(s->nsegs, 1);
  gco_string *copy = copy_string(&s);
  EXPECT_EQ(copy->nsegs, 1);
  gco_string *copy_of_empty = copy_string(&empty);
  EXPECT_EQ(copy_of_empty->nsegs, 0);
  for (gco_string **r : {&s, &empty, &diagonal, &skipped, &copy, &copy_of_empty}) free_string(r);
}

TEST(Pcurve, KnotVectorsAndForms) {
  std::vector<double> points(4 * 5, 1.0);
  // Without given knots the curve makes its own: 5 points of degree 2 need 5 + 2 - 1 = 6. The end
  // values 0 and 3 appear twice each, with 1 and 2 between them.
  gco_pcurve *b =
      create_pcurve(700, 2, 5, points.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  const std::vector<double> expected = {0, 0, 1, 2, 3, 3};
  EXPECT_EQ(std::vector<double>(b->knots, b->knots + 6), expected);
  EXPECT_EQ(b->extents[1], 3.0);
  double k[6];
  // Six knots with each end repeated three times leave no inner knot, so there is a single span
  // from 0 to 1.
  set_clamped_knots(3, 6, k);
  EXPECT_EQ(std::vector<double>(k, k + 6), std::vector<double>({0, 0, 0, 1, 1, 1}));

  const double knots[4] = {0, 0.1, 0.9, 1}, origin[3] = {1, 2, 3}, extents[2] = {0.2, 0.8};
  // With a trim flag of 0 the given extents 0.2 and 0.8 are ignored and the first and last knot
  // are used instead.
  gco_pcurve *untrimmed =
      create_pcurve(702, 2, 3, points.data(), knots, origin, 0, extents, 1, 1, 1, 1, 1);
  EXPECT_EQ(untrimmed->extents[0], 0.0);
  EXPECT_EQ(untrimmed->extents[1], 1.0);
  gco_pcurve *trimmed =
      create_pcurve(702, 2, 3, points.data(), knots, origin, 1, extents, 1, 1, 1, 1, 1);
  EXPECT_EQ(trimmed->extents[0], 0.2);
  EXPECT_EQ(trimmed->origin[1], 2.0);
  // A B-spline copy is rebuilt from its points: zero origin and flags.
  b->origin[0] = 5;
  b->closed = 1;
  b->trim_flag = 1;
  gco_pcurve *copy = copy_pcurve(&b);
  EXPECT_EQ(copy->origin[0], 0.0);
  EXPECT_EQ(copy->closed, 0);
  EXPECT_EQ(copy->trim_flag, 0);
  EXPECT_EQ(copy->extents[1], 3.0);
  gco_pcurve *nurbs_copy = copy_pcurve(&trimmed);
  EXPECT_EQ(nurbs_copy->extents[1], 0.8);
  EXPECT_EQ(nurbs_copy->uniform, 1);
  // The span cache is freed with the curve and never copied.
  trimmed->spans = static_cast<gco_pcurve_spans *>(calloc(1, sizeof(gco_pcurve_spans)));
  trimmed->spans->distinct_knots = static_cast<double *>(calloc(3, sizeof(double)));
  trimmed->spans->samples = trimmed->spans->distinct_knots; // one array, released once
  // If the copy took over the cache pointer, freeing both curves in the loop below would release
  // the same array twice.
  gco_pcurve *no_cache = copy_pcurve(&trimmed);
  EXPECT_EQ(no_cache->spans, nullptr);
  // Missing arrays and counts that do not fit the record give no curve.
  EXPECT_EQ(errors_of([&] {
              // The 1u is a position, not a count. The printer begins each message with a newline,
              // so error 7 found at offset 1 is the first thing reported.
              EXPECT_EQ(
                  create_pcurve(700, 2, 5, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0),
                  nullptr);
            }).find("%GCO_ERR% 7"),
            1u);
  EXPECT_NE(errors_of([&] {
              // Only five points stand behind the count of 40000, so it must be refused before any
              // point is copied.
              EXPECT_EQ(create_pcurve(700, 2, 40000, points.data(), nullptr, nullptr, 0, nullptr, 0,
                                      0, 0, 0, 0),
                        nullptr);
            }).find("%GCO_ERR% 2"),
            std::string::npos);
  gco_pcurve *bad_form = nullptr;
  errors_of([&] {
    bad_form = create_pcurve(703, 2, 5, points.data(), nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  });
  EXPECT_EQ(bad_form->kind, 0);
  for (gco_pcurve **r : {&b, &untrimmed, &trimmed, &copy, &nurbs_copy, &no_cache, &bad_form})
    free_pcurve(r);
}

TEST(CompCrv, ListsAreOwnedEvenWhenEmpty) {
  // No members and null arrays still give a list pointer that is not null, so callers must go by
  // nmembers.
  gco_comp_crv *none = create_comp_crv(3700, 0, nullptr, nullptr, nullptr, 3, 2.5);
  EXPECT_EQ(none->nmembers, 0);
  EXPECT_NE(none->members, nullptr);
  const int members[2] = {4, 5}, senses[2] = {1, -1}, info[2] = {9, 8};
  gco_comp_crv *two = create_comp_crv(3700, 2, members, senses, info, 1, 12.0);
  gco_comp_crv *copy = copy_comp_crv(&two);
  EXPECT_EQ(copy->senses[1], -1);
  EXPECT_EQ(copy->member_info[0], 9);
  EXPECT_EQ(copy->measure, 12.0);
  // Code 0 sets the measure to -1 whatever is passed for it.
  gco_comp_crv *empty = create_comp_crv(0, 0, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(empty->measure, -1.0);
  for (gco_comp_crv **r : {&none, &two, &copy, &empty}) {
    free_comp_crv(r);
    EXPECT_EQ(*r, nullptr);
  }
  free_comp_crv(&none); // a missing record is left alone
}

} // namespace

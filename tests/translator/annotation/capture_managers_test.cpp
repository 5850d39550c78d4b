// The capture list, the annotation visibility manager, the assembly capture
// manager and the registration of views.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_annotation.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Drives the capture list, the visibility manager and the assembly capture manager through free
// functions that keep their records between calls, so the fixture resets them around each test and
// sets captures back to enabled. Tests of the managers feed them records and read them back; the
// level and detail queries come after a build step. A derived fixture puts view entities into a
// block, registers them and reads the resulting captures from the current list. That list outlives
// a release until it is marked written, which shapes both the teardown and the last tests.
class Captures : public testing::Test {
 protected:
  void SetUp() override {
    writer_options.disable_captures = 0;
    pmi_visibility_reset();
    capture_manager_reset();
  }
  void TearDown() override {
    writer_options.disable_captures = 0;
    pmi_visibility_reset();
    capture_manager_reset();
    // release_view_list keeps a list that is not yet written, so the flag is set first; otherwise
    // the captures of one test would still be current in the next. The pointer is null when no
    // list has been started.
    if (Captures_Data *list = current_capture_list()) list->written = 1;
    release_view_list();
  }
};

TEST_F(Captures, TheCaptureList) {
  Captures_Data list;
  const int i = list.addCapture("Front");
  EXPECT_EQ(list.getId(i), -1);
  EXPECT_EQ(list.hasView(i), 0);
  // Setting the view origin alone is enough for hasView here, although registration from
  // attributes needs both clip vectors.
  EXPECT_EQ(list.setViewOrigin(i, 1, 2, 3), 0);
  EXPECT_EQ(list.hasView(i), 1);
  EXPECT_EQ(list.getVector(i, Captures_Data::VIEW_ORIGIN)[2], 3.0);
  std::string out;
  testing::internal::CaptureStdout();
  screen_print_switch = 1;
  // Only index 0 exists, so index 1 is refused with -1 and a message; the getters below answer
  // null for a bad index instead.
  const int rc = list.setDirection(1, 0, 0, 1);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "Capture 1 not found ...\n");
  EXPECT_EQ(list.getVector(1, 0), nullptr);
  EXPECT_EQ(list.getName(5), nullptr);
  list.addAnnotation(i, "Note.1");
  // A null name still makes a capture, at index 1. Both captures then hold the same annotation, so
  // the search returns 2 and fills the array with their indices.
  list.addCapture(nullptr);
  list.addAnnotation(1, "Note.1");
  int found[2] = {-1, -1};
  EXPECT_EQ(list.findWithAnnotation("Note.1", 0, found, 2), 2);
  EXPECT_EQ(found[1], 1);
  list.setTarget(i, 10, 0, 0);
  // Scaling works in place on the stored points: target x goes from 10 to 20 and view origin z
  // from 3 to 6.
  list.scale(2);
  EXPECT_EQ(list.getVector(i, Captures_Data::TARGET)[0], 20.0);
  EXPECT_EQ(list.getVector(i, Captures_Data::VIEW_ORIGIN)[2], 6.0);
}

TEST_F(Captures, VisibilityManagerRecords) {
  // The view id is the number after the underscore, here 7. Adding the same pair twice leaves one
  // record.
  pmi_visibility_add_capture_pmi(12, "qxCaptureId_7");
  pmi_visibility_add_capture_pmi(12, "qxCaptureId_7");
  EXPECT_EQ(pmi_visibility_view_pmi_count(7), 1);
  EXPECT_EQ(pmi_visibility_get_view_pmi(7, 0), 12);
  EXPECT_EQ(pmi_visibility_get_view_pmi(7, 1), -1);
  // Without an underscore there is no view id and nothing is recorded. An unknown view has the
  // count -1, not 0.
  pmi_visibility_add_capture_pmi(13, "NoUnderscore");
  EXPECT_EQ(pmi_visibility_view_pmi_count(0), -1);
  EXPECT_EQ(pmi_visibility_get_view_pmi(4, 0), -1);
  pmi_visibility_set_view_prefix(7, "ASSY");
  // The first prefix stays; a later one for the same view does not replace it.
  pmi_visibility_set_view_prefix(7, "Wheel");
  EXPECT_STREQ(pmi_visibility_get_view_prefix(7), "ASSY");
  pmi_visibility_set_view_name("Front", 7);
  EXPECT_STREQ(pmi_visibility_get_view_name(7), "Front");
  EXPECT_EQ(pmi_visibility_get_view_name(8), nullptr);
  EXPECT_EQ(pmi_visibility_get_view_id(nullptr), -1);
  // Centres are held in single precision, so 1.1 comes back as 1.1f widened to double and an exact
  // comparison with 1.1 would fail.
  pmi_visibility_set_box_centre(3, 1.1, 2.2, 3.3);
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(pmi_visibility_get_box_centre(3, &x, &y, &z), 1);
  EXPECT_EQ(x, static_cast<double>(1.1f));
  EXPECT_EQ(z, static_cast<double>(3.3f));
  EXPECT_EQ(pmi_visibility_get_box_centre(4, &x, &y, &z), 0);
  pmi_visibility_mark_leader(5);
  pmi_visibility_mark_leader(5);
  EXPECT_EQ(pmi_visibility_has_leader(5), 1);
  EXPECT_EQ(pmi_visibility_has_leader(6), 0);
  // -1 starts a list that then holds only it.
  pmi_visibility_add_view_pmi(-1, 9);
  // The annotation comes first and the view second. The earlier -1 stays in the list of view 9 and
  // is counted, which gives 2.
  pmi_visibility_add_view_pmi(4, 9);
  EXPECT_EQ(pmi_visibility_view_pmi_count(9), 2);
  const std::string dump = progress_text([] { pmi_visibility_dump(); }, {&info_switch});
  EXPECT_NE(dump.find("View 3D [7] has PMI ent [12] "), std::string::npos) << dump;
  pmi_visibility_reset();
  EXPECT_EQ(pmi_visibility_view_pmi_count(7), -1);
  // With captures disabled the view records are not kept.
  writer_options.disable_captures = 1;
  pmi_visibility_add_capture_pmi(12, "qxCaptureId_7");
  pmi_visibility_set_view_name("Front", 7);
  EXPECT_EQ(pmi_visibility_view_pmi_count(7), -1);
  EXPECT_EQ(pmi_visibility_get_view_name(7), nullptr);
}

std::vector<std::pair<int, int>> levels() {
  std::vector<std::pair<int, int>> out;
  // Each entry takes two positions, level then instance, so the walk goes in steps of two and
  // stops at the first position that is refused.
  for (int p = 0, level, ditto; capture_manager_get_level_ditto(p, &level, &ditto); p += 2)
    out.emplace_back(level, ditto);
  return out;
}

TEST_F(Captures, TheInstanceLevelsAreDepthFirst) {
  capture_manager_add_root_ditto(1);
  capture_manager_add_root_ditto(5);
  capture_manager_add_ditto_child(1, 2);
  capture_manager_add_ditto_child(1, 3);
  // A child of -1 adds no level entry: instance 2 appears once at level 2 with nothing below it.
  capture_manager_add_ditto_child(2, -1);
  capture_manager_add_ditto_child(3, 4);
  capture_manager_add_ditto_child(4, -1);
  capture_manager_add_ditto_child(5, -1);
  // Instance 6 hangs under no root, so neither it nor 7 reaches the expected levels.
  capture_manager_add_ditto_child(6, 7);
  capture_manager_add_ditto_child(6, 7);
  capture_manager_build();
  EXPECT_EQ(levels(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {2, 3}, {3, 4}, {1, 5}}));
  // The count is in positions, not entries: five pairs make 10. Position 1 is refused because it
  // falls inside a pair, and 10 because it is past the end.
  EXPECT_EQ(capture_manager_level_count(), 10);
  int level = 0, ditto = 0;
  EXPECT_EQ(capture_manager_get_level_ditto(1, &level, &ditto), 0);
  EXPECT_EQ(capture_manager_get_level_ditto(10, &level, &ditto), 0);
}

TEST_F(Captures, InstancesThatHoldThemselvesEndTheLevelWalk) {
  capture_manager_add_root_ditto(1);
  capture_manager_add_ditto_child(1, 2);
  // Instance 2 leads back to 1, which is already on the path; the walk must stop there or it would
  // never end.
  capture_manager_add_ditto_child(2, 1);
  capture_manager_build();
  EXPECT_EQ(levels(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}}));
}

TEST_F(Captures, DetailsShowTheCapturesOfTheirAnnotations) {
  // Instance 20 reaches its captures in steps: detail 10 holds annotations 100 and 101, capture 9
  // shows both and capture 8 shows 101. Capture 9 is found twice but listed once, ahead of 8.
  capture_manager_add_ditto_detail(20, 10);
  capture_manager_add_detail_pmi(10, 100);
  capture_manager_add_detail_pmi(10, 101);
  capture_manager_add_capture_pmi(9, 100);
  capture_manager_add_capture_pmi(9, 101);
  capture_manager_add_capture_pmi(8, 101);
  capture_manager_add_capture_detail(9, 10);
  capture_manager_add_root_capture(9);
  capture_manager_build();
  EXPECT_EQ(capture_manager_ditto_capture_count(20), 2); // 9 twice, 8 once
  EXPECT_EQ(capture_manager_get_ditto_capture(20, 0), 9);
  EXPECT_EQ(capture_manager_get_ditto_capture(20, 1), 8);
  EXPECT_EQ(capture_manager_get_ditto_capture(20, 2), -1);
  EXPECT_EQ(capture_manager_ditto_capture_count(21), 0);
  EXPECT_EQ(capture_manager_get_capture_detail(9), 10);
  EXPECT_EQ(capture_manager_get_capture_detail(8), 0);
  int capture = 0;
  EXPECT_EQ(capture_manager_root_capture_count(), 1);
  EXPECT_EQ(capture_manager_get_root_capture(0, &capture), 1);
  EXPECT_EQ(capture, 9);
  capture_manager_reset();
  EXPECT_EQ(capture_manager_root_capture_count(), 0);
  EXPECT_EQ(capture_manager_ditto_capture_count(20), 0);
  EXPECT_EQ(capture_manager_level_count(), 0);
  // With captures disabled nothing is kept and every query answers 0.
  writer_options.disable_captures = 1;
  capture_manager_add_root_capture(9);
  capture_manager_add_root_ditto(1);
  capture_manager_build();
  EXPECT_EQ(capture_manager_root_capture_count(), 0);
  EXPECT_EQ(capture_manager_level_count(), 0);
  writer_options.disable_captures = 0;
  // Still 0 after captures are enabled again, so the root added meanwhile was dropped and not just
  // hidden.
  EXPECT_EQ(capture_manager_root_capture_count(), 0);
}

// Pads the nine row-major values to a 4x4 matrix without translation. The result is ordered x, y,
// z, w, as the identity giving {0, 0, 0, 1} shows.
void expect_quaternion(const double rows[9], std::vector<double> want) {
  const double m[16] = {rows[0], rows[1], rows[2], 0, rows[3], rows[4], rows[5], 0,
                        rows[6], rows[7], rows[8], 0, 0,       0,       0,       1};
  double q[4];
  EXPECT_EQ(matrix_to_quaternion(m, q), 0);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], want[k], 1e-15) << k;
}

TEST_F(Captures, QuaternionsOfRotations) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double cycle[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  // The trace is -1 here, so w = sqrt(1 + trace) / 2 is 0 and a method that divides by w would
  // break down. The other matrices have traces 3, 0 and 1.
  const double half_x[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  const double front[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};
  expect_quaternion(identity, {0, 0, 0, 1});
  expect_quaternion(cycle, {0.5, 0.5, 0.5, 0.5});
  expect_quaternion(half_x, {1, 0, 0, 0});
  expect_quaternion(front, {0, -std::sqrt(0.5), 0, std::sqrt(0.5)});
}

class Registration : public Captures {
 protected:
  gco_block b{};
  void TearDown() override {
    Captures::TearDown();
    // The writer's pointer to the block is cleared before the block is freed, so it is not left
    // dangling.
    set_writer_block(nullptr);
    free_gco_block(&b);
  }
  // Attributes are attached in the order given, which matters when a name is repeated. The axes
  // have lengths 2 and 3 on purpose, so a result that needs unit axes shows whether they were
  // normalised.
  int view(const char *name, std::vector<std::pair<const char *, std::vector<double>>> vectors) {
    const double o[3] = {1, 2, 3}, x[3] = {2, 0, 0}, y[3] = {0, 3, 0};
    const int id = gco_fixture_add(&b, 46, create_view_3d(3401, name, o, x, y));
    for (auto &[attr, values] : vectors)
      add_double_arr_attribute_k_u(b.slots, id, 444445, attr, static_cast<int>(values.size()),
                                   values.data(), ATTR_UNKNOWN);
    return id;
  }
};

TEST_F(Registration, ViewsEnterTheCaptureList) {
  const int point = gco_fixture_add(&b, 1, create_point(100, 0.0, 0.0, 0.0));
  const int front = view("Front", {{"CAMERA_TARGET", {0, 0, 0}},
                                   {"CAMERA_TARGET", {4, 5, 6}},
                                   {"CAMERA_TARGET", {7, 8}},
                                   {"CLIP_PLANE_ORG", {0, 0, 5}},
                                   {"CLIP_PLANE_NORM", {0, 0, 1}}});
  const int half = view("Half", {{"CLIP_PLANE_ORG", {0, 0, 5}}});
  set_writer_block(&b);
  EXPECT_EQ(register_view_3d(b.slots, point), -1);
  EXPECT_EQ(register_view_3d(b.slots, b.count), -1);
  // The two refused calls have already started a list, though it is empty.
  ASSERT_NE(current_capture_list(), nullptr);
  EXPECT_EQ(current_capture_list()->getCount(), 0);
  EXPECT_EQ(register_view_3d(b.slots, front), 0);
  // A missing camera target only warns; the view is still entered. The results 0 and 1 match the
  // indices of the captures in the list.
  const std::string log =
      progress_text([&] { EXPECT_EQ(register_view_3d(b.slots, half), 1); }, {&warning_switch});
  EXPECT_NE(log.find("Warning! No Camera Target found for Model View Half"), std::string::npos);
  Captures_Data &list = *current_capture_list();
  EXPECT_STREQ(list.getName(0), "Front");
  EXPECT_EQ(list.getId(0), front);
  EXPECT_EQ(list.getVector(0, Captures_Data::ORIGIN)[2], 3.0);
  // The cross product of the axes is (0, 0, 6), while the stored direction points the other way
  // with unit length.
  EXPECT_EQ(list.getVector(0, Captures_Data::DIRECTION)[2], -1.0);
  EXPECT_NEAR(list.getVector(0, Captures_Data::QUATERNION)[1], -std::sqrt(0.5), 1e-15);
  EXPECT_EQ(list.getVector(0, Captures_Data::TARGET)[0], 4.0); // the last whole one
  EXPECT_EQ(list.hasView(0), 1);
  EXPECT_EQ(list.getVector(0, Captures_Data::VIEW_NORMAL)[2], 1.0);
  EXPECT_EQ(list.hasView(1), 0); // one clip vector is not a plane
  // A written list is stale: the next registration starts a new one.
  release_view_list();
  EXPECT_EQ(current_capture_list(), &list);
  list.written = 1;
  // From here on the reference taken above belongs to the replaced list and must not be used.
  EXPECT_EQ(register_view_3d(b.slots, half), 0);
  EXPECT_EQ(current_capture_list()->getCount(), 1);
}

// The views themselves are written end to end by the program test; here the
// cases that write nothing.
TEST_F(Registration, NoViewsAreWrittenWithoutAListOrWithCapturesDisabled) {
  const int front = view("Front", {{"CAMERA_TARGET", {0, 0, 0}}});
  set_writer_block(&b);
  EXPECT_EQ(put_pmi_views_qx(nullptr, nullptr, b.slots, -1), -1); // no list yet
  register_view_3d(b.slots, front);
  capture_manager_add_root_capture(front);
  writer_options.disable_captures = 1;
  EXPECT_EQ(put_pmi_views_qx(nullptr, nullptr, b.slots, -1), -1);
  // The refused call leaves the list unwritten, so it can still be put out once captures are
  // enabled.
  EXPECT_EQ(current_capture_list()->written, 0);
  writer_options.disable_captures = 0;
  EXPECT_EQ(capture_manager_root_capture_count(), 1);
  release_view_list(); // not written yet: kept for the assembly level
  ASSERT_NE(current_capture_list(), nullptr);
  current_capture_list()->written = 1;
  release_view_list();
  EXPECT_EQ(current_capture_list(), nullptr);
}

} // namespace

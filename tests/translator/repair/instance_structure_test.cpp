// The explosion of the instance structure and the mirrored and scaled
// detail copies, on the bundled assemblies and on small blocks built here.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// The text comes back whole, so a test looks for one message with find and can print the full log
// when that fails.
template <class F>
std::string logged_by(F f) {
  return progress_text(f, {&error_switch, &info_switch, &warning_switch});
}

// The cast is unchecked: the caller must know the slot's type already, from type_of or from how
// the slot was made.
template <typename T>
T *body(const gco_block &b, int id) {
  return static_cast<T *>(b.slots[id].body);
}

// An empty slot gives -1, which matches no entity type, so scans over the block need no null check
// of their own.
int type_of(const gco_block &b, int id) {
  return b.slots[id].header ? b.slots[id].header->type : -1;
}

// Ids come back in ascending order and slots with a negative status are skipped. The tests lean on
// that order to tell entities changed in place, which keep the lower ids, from copies added at the
// end.
std::vector<int> all_of_type(const gco_block &b, int type) {
  std::vector<int> ids;
  for (int id = 0; id < b.count; ++id)
    if (type_of(b, id) == type && b.slots[id].status >= 0) ids.push_back(id);
  return ids;
}

// The list is copied out, so the result stays usable when the detail is changed or freed. A detail
// with a null list gives an empty vector. The id must be that of a detail or group with a body.
std::vector<int> members(const gco_block &b, int id) {
  const gco_detail *d = body<gco_detail>(b, id);
  return d->members ? std::vector<int>(d->members, d->members + d->nmembers) : std::vector<int>{};
}

// A failed lookup gives an empty string, so a comparison with an expected name fails plainly
// instead of reading an unset buffer.
std::string name(gco_block &b, int id) {
  char text[256];
  return copy_name_attribute(b.slots, id, text, sizeof text) == 0 ? text : "";
}

// The default 'g' suits an entity that sits inside a detail. The explosion turns the direct
// members of a placed detail to 'n', which several tests check.
int point(gco_block *b, double x, double y, double z, char dependency = 'g') {
  return gco_fixture_add(b, GCO_POINT, create_point(100, x, y, z), dependency);
}

// The members must be in the block already, as their ids go into the list. A nested call such as
// detail(b, {point(...)}) meets this, since arguments are evaluated before the call.
int detail(gco_block *b, std::vector<int> ids, const char *label = nullptr) {
  const int id = gco_fixture_add(
      b, GCO_DETAIL, create_detail(2700, static_cast<int>(ids.size()), ids.data()), 'g');
  if (label) gco_fixture_name(b, id, label);
  return id;
}

// The matrix holds the images of the x, y and z axes as three rows, then the translation. A point
// is turned, scaled and only then moved: (1, 0, 0) under a quarter turn about z, scale 2 and a
// lift of 3 lands on (0, 2, 3). The default 'n' is for a top-level instance; one nested in a
// detail is passed 'g'.
int ditto(gco_block *b, int of, const double m[12], double scale = 1.0, char dependency = 'n') {
  return gco_fixture_add(b, GCO_DITTO, create_ditto(2710, of, scale, m), dependency);
}

const double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
// The determinant is -1, which makes this a mirror and not a rotation.
const double kMirrorX[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// A detail "P" holding a point and an instance (of the scale) of itself.
int self_placing_detail(gco_block *b, double scale) {
  // The detail and its inner instance need each other's ids. The detail is therefore made with the
  // point alone, then the instance that refers to it, and last the list is replaced by one naming
  // both.
  const int p = point(b, 0, 0, 0);
  const int d = detail(b, {p}, "P");
  const int inner = ditto(b, d, kIdentity, scale, 'g');
  gco_detail *list = body<gco_detail>(*b, d);
  std::free(list->members);
  // The new list comes from malloc because the detail owns it and its lists are released with
  // free, as on the line before.
  list->members = static_cast<int *>(std::malloc(2 * sizeof(int)));
  list->members[0] = p;
  list->members[1] = inner;
  list->nmembers = 2;
  return d;
}

// The lowest and highest vertex coordinates of a solid.
void vertex_box(gco_block &b, int solid, double lo[3], double hi[3]) {
  // collect_brep_entities is told no capacity, so the buffer must be large enough from the start
  // for the solids used here.
  std::vector<int> ids(4096);
  int n = 0;
  collect_brep_entities(&b, solid, ids.data(), &n);
  // The box starts inside out. A solid without vertices leaves it so, and the range checks of the
  // callers then fail rather than pass on nothing.
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e300;
    hi[k] = -1e300;
  }
  for (int i = 0; i < n; ++i) {
    if (type_of(b, ids[i]) != GCO_VERTEX) continue;
    const double *p = body<gco_vertex>(b, ids[i])->xyz;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
}

// What the solid check finds off the geometry: vertices off their curves,
// uv curves or surfaces. (The holed block's seam edge, used twice by the
// hole's face, is a topology finding of the fixture itself.)
std::string off_geometry(gco_block &b, int solid) {
  // The result of the check is dropped on purpose: it would also count the topology finding named
  // above. Only the logged text is sorted through.
  const std::string log =
      progress_text([&] { check_solid_geometry_default(&b, solid); }, {&error_switch});
  std::string found;
  // Each pass takes one line. A last line without a newline ends at the log's size, and the step
  // to size + 1 then stops the loop: for "ab\ncd" the starts are 0 and 3, then 6 exceeds the size
  // of 5.
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.find(" not on ") != std::string::npos || line.find("Maximum") != std::string::npos)
      found += line + "\n";
  }
  return found;
}

// False both for a missing colour and for a different one. The value is compared only after the
// lookup has succeeded.
bool has_colour(gco_block &b, int id, int value) {
  int system = 0, colour = 0;
  return get_colour_attribute(b.slots, id, &system, &colour) == 0 && colour == value;
}

// Each test starts on an empty block with the unit factor and the write error state reset, as
// these two are globals that outlive a test. A test that needs several blocks frees this one and
// assigns a fresh gco_block before reuse, so that the tear-down frees just the last.
class InstanceStructureTest : public testing::Test {
 protected:
  gco_block a{};
  void SetUp() override {
    model_unit_factor = 1.0;
    write_error_state = 0;
  }
  void TearDown() override {
    free_gco_block(&a);
    unsetenv("RK_NO_ADJUST_PMI_ATTRS");
  }
};

// ---- explosion -----------------------------------------------------------------------

TEST_F(InstanceStructureTest, TwoInstancesOfADetailExplodeIntoACopyAndTheDetailItself) {
  ASSERT_EQ(gco_fixture_assembly(&a), 0);
  const std::vector<int> dittos = all_of_type(a, GCO_DITTO);
  ASSERT_EQ(dittos.size(), 2u);
  // The first instance (as made) is coloured; the second is turned and moved.
  add_colour_attribute(a.slots, dittos[0], GCO_COLOUR_RGB, 0x102030);
  ASSERT_EQ(remove_ditto_structure(&a), 0);
  EXPECT_TRUE(all_of_type(a, GCO_DITTO).empty());
  EXPECT_TRUE(all_of_type(a, GCO_DETAIL).empty());
  // Compact: every slot holds an entity.
  for (int id = 0; id < a.count; ++id) EXPECT_NE(a.slots[id].header, nullptr) << id;
  const std::vector<int> solids = all_of_type(a, GCO_BREP);
  ASSERT_EQ(solids.size(), 2u);
  // The last instance transformed the detail's own entities (lower ids); the
  // first got a copy at the end of the block.
  double lo[3], hi[3];
  // The quarter turn swaps the sides of the block's footprint: 40 by 30 as built, it spans 30
  // along x, from 70 to 100, and reaches 40 along y. The copy for the first instance keeps its 0
  // to 40 along x.
  vertex_box(a, solids[0], lo, hi);
  EXPECT_NEAR(lo[0], 70, 1e-9);
  EXPECT_NEAR(hi[0], 100, 1e-9);
  EXPECT_NEAR(hi[1], 40, 1e-9);
  vertex_box(a, solids[1], lo, hi);
  EXPECT_NEAR(lo[0], 0, 1e-9);
  EXPECT_NEAR(hi[0], 40, 1e-9);
  for (int solid : solids) {
    EXPECT_EQ(a.slots[solid].header->dependency, 'n');
    EXPECT_EQ(off_geometry(a, solid), "");
  }
  // The colour reaches the copy's solid, faces, surfaces, edges and curves,
  // and nothing of the other instance.
  std::vector<int> owned(4096);
  int n = 0;
  // The call sets n, and the faces and the solid itself are appended behind what it collected, so
  // one loop can check them all.
  collect_brep_entities(&a, solids[1], owned.data(), &n);
  const gco_bsolid *copy = body<gco_bsolid>(a, solids[1]);
  for (int k = 0; k < copy->nfaces[0]; ++k) owned[n++] = copy->faces[k];
  owned[n++] = solids[1];
  int coloured = 0;
  for (int i = 0; i < n; ++i) {
    // Vertices are passed over, as the colour is not expected on them.
    if (type_of(a, owned[i]) == GCO_VERTEX) continue;
    EXPECT_TRUE(has_colour(a, owned[i], 0x102030)) << owned[i] << " type " << type_of(a, owned[i]);
    ++coloured;
  }
  // Without this lower bound the loop could pass by finding next to nothing to check.
  EXPECT_GT(coloured, 20);
  // The second instance reuses the detail's own entities, so a colour put on those before the copy
  // was made, instead of on the copy, would show up here.
  EXPECT_FALSE(has_colour(a, solids[0], 0x102030));
  EXPECT_FALSE(has_colour(a, body<gco_bsolid>(a, solids[0])->faces[0], 0x102030));
}

TEST_F(InstanceStructureTest, NestedInstancesApplyTheInnerMatrixFirst) {
  const int p = point(&a, 1, 0, 0);
  const int inner = detail(&a, {p});
  const double along_x[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
  const int m = ditto(&a, inner, along_x, 1.0, 'g');
  const int outer = detail(&a, {m});
  // A quarter turn about z (x goes to y), and a lift along z.
  const double turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
  const double lifted[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5};
  // This placement is the one that tells the order. Inner first, (1, 0, 0) moves to (2, 0, 0) and
  // turns to (0, 2, 0); turned first it would end at (1, 1, 0). The lifted placement gives (2, 0,
  // 5) either way.
  ditto(&a, outer, turned);
  ditto(&a, outer, lifted);
  ASSERT_EQ(remove_ditto_structure(&a), 0);
  const std::vector<int> points = all_of_type(a, GCO_POINT);
  ASSERT_EQ(points.size(), 2u);
  auto at = [&](int id) {
    const gco_point *q = body<gco_point>(a, id);
    return std::vector<double>{q->x, q->y, q->z};
  };
  // The in-place (last) instance comes first after the compaction.
  EXPECT_EQ(at(points[0]), (std::vector<double>{2, 0, 5}));
  EXPECT_EQ(at(points[1]), (std::vector<double>{0, 2, 0}));
  // Both points were made with 'g' as members of the inner detail. With no detail left to hold
  // them they must stand on their own.
  EXPECT_EQ(a.slots[points[0]].header->dependency, 'n');
  EXPECT_EQ(a.slots[points[1]].header->dependency, 'n');
}

TEST_F(InstanceStructureTest, AScaledTurnedInstanceScalesAndTurnsItsEntities) {
  const double centre[3] = {1, 0, 0}, axis[3] = {1, 0, 0}, pole[3] = {0, 0, 1};
  const int sphere =
      gco_fixture_add(&a, GCO_SPHERE, create_sphere(3200, 1.5, centre, axis, pole), 'g');
  // A motion frame on a design of the detail follows the instance; a
  // same-keyed attribute of twelve values is not a motion frame.
  const int design = gco_fixture_design(&a, "part");
  a.slots[design].header->dependency = 'g';
  // One value precedes the twelve of the matrix, so the axes sit at 1 to 9 and the move along x at
  // 10 to 12. The second attribute starts at frame + 1 and has its move at 9.
  double frame[13] = {0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
  add_double_arr_attribute_k_u(a.slots, design, 44445, "MOTION", 13, frame, ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(a.slots, design, 44445, "MOTION", 12, frame + 1, ATTR_UNKNOWN);
  const int d = detail(&a, {sphere, design});
  // A detail that no instance places stays as it is.
  const int unplaced = detail(&a, {point(&a, 9, 9, 9)});
  const double turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 3};
  // Two equal instances make the explosion take both its ways, a copy for the first and the
  // original entities for the last, and the two spheres must agree.
  ditto(&a, d, turned, 2.0);
  ditto(&a, d, turned, 2.0);
  ASSERT_EQ(remove_ditto_structure(&a), 0);
  const std::vector<int> spheres = all_of_type(a, GCO_SPHERE);
  ASSERT_EQ(spheres.size(), 2u);
  for (int id : spheres) {
    const gco_sphere *s = body<gco_sphere>(a, id);
    // The scale of 2 takes the radius from 1.5 to 3. The centre turns from (1, 0, 0) to (0, 1, 0),
    // doubles to (0, 2, 0) and is lifted to (0, 2, 3). The reference axis only turns and keeps its
    // unit length.
    EXPECT_DOUBLE_EQ(s->radius, 3.0);
    EXPECT_NEAR(s->centre[0], 0, 1e-12);
    EXPECT_NEAR(s->centre[1], 2, 1e-12);
    EXPECT_NEAR(s->centre[2], 3, 1e-12);
    EXPECT_NEAR(s->ref_axis[1], 1, 1e-12);
  }
  // The copy made for the first instance (the later design) carries it.
  const std::vector<int> designs = all_of_type(a, GCO_DESIGN);
  ASSERT_EQ(designs.size(), 2u);
  {
    const attribute_list *list = a.slots[designs[1]].attributes;
    int frames = 0;
    for (int row = 0; row < list->count; ++row) {
      const attribute &at = list->items[row];
      if (at.key != 44445) continue;
      if (at.value_count == 12) {
        // The move of the twelve-value attribute is still 1 along x: sharing the key is not enough
        // to be transformed.
        EXPECT_EQ(at.values[9].d, 1.0);
        continue;
      }
      ++frames;
      // The frame's move along x, turned and doubled, then lifted.
      EXPECT_NEAR(at.values[10].d, 0, 1e-12);
      EXPECT_NEAR(at.values[11].d, 2, 1e-12);
      EXPECT_NEAR(at.values[12].d, 3, 1e-12);
      // The scale goes into the frame's axes too: its x axis (1, 0, 0) becomes (0, 2, 0).
      EXPECT_NEAR(at.values[2].d, 2, 1e-12);
    }
    EXPECT_EQ(frames, 1);
  }
  const std::vector<int> details = all_of_type(a, GCO_DETAIL);
  ASSERT_EQ(details.size(), 1u);
  EXPECT_EQ(members(a, details[0]).size(), 1u);
  // The compaction closes the slots freed below this detail, so it survives under a lower id than
  // it was made with.
  EXPECT_LT(details[0], unplaced);
}

TEST_F(InstanceStructureTest, InstanceMaterialsReachTheExplodedEntities) {
  const int p = point(&a, 0, 0, 0);
  const int d = detail(&a, {p});
  // A single instance needs no copy, so its materials must arrive on the original point.
  const int i = ditto(&a, d, kIdentity);
  std::string log = logged_by([&] {
    // An out-of-range shininess is logged but still accepted with 1. Further down it reads back as
    // 1.5 under 5, while the attribute stored under 99991005 holds 100.
    EXPECT_EQ(set_material_attribute(a.slots, i, 7, 1.5, 99991005), 1);
    EXPECT_EQ(set_material_attribute(a.slots, i, 7, 0.25, 6), 1);
    EXPECT_EQ(set_material_attribute(a.slots, i, 7, 0xFF00FF, 10), 1);
    EXPECT_EQ(set_material_attribute(a.slots, i, 7, 0x00FF00, 2), 1);
    // An unsupported item number is refused with -1, and the items set before it stay as they
    // were.
    EXPECT_EQ(set_material_attribute(a.slots, i, 7, 0.5, 16), -1);
  });
  add_text_attribute(a.slots, i, 30000, "MATERIAL_NAME", "Steel");
  log += logged_by([&] { EXPECT_EQ(remove_ditto_structure(&a), 0); });
  EXPECT_NE(log.find("Shininess value 1.5 outside GCO range 0.0 - 1.0\n"), std::string::npos)
      << log;
  const std::vector<int> points = all_of_type(a, GCO_POINT);
  ASSERT_EQ(points.size(), 1u);
  const int q = points[0];
  double value = 0;
  ASSERT_EQ(get_material_attribute(a.slots, q, &value, 5), 0);
  EXPECT_EQ(value, 1.5);
  int row = -1;
  ASSERT_EQ(find_attribute(a.slots, q, 99991005, &row), 0);
  EXPECT_EQ(a.slots[q].attributes->items[row].values[0].d, 100.0);
  ASSERT_EQ(get_material_attribute(a.slots, q, &value, 99991006), 0);
  EXPECT_EQ(value, 0.25);
  ASSERT_EQ(get_material_attribute(a.slots, q, &value, 2), 0);
  EXPECT_EQ(value, 0x00FF00);
  // Item 10 was accepted on the instance but cannot be read from the exploded point, whereas item
  // 2, set after it, can.
  EXPECT_EQ(get_material_attribute(a.slots, q, &value, 10), -1);
  ASSERT_EQ(find_attribute(a.slots, q, 30000, &row), 0);
  EXPECT_STREQ(a.slots[q].attributes->items[row].name, "MATERIAL_NAME");
  EXPECT_STREQ(a.slots[q].attributes->items[row].values[0].t, "Steel");
}

TEST_F(InstanceStructureTest, AnEntityInTwoGroupsOfADetailMovesOnce) {
  const int p = point(&a, 1, 0, 0);
  const int g1 = gco_fixture_add(&a, GCO_GROUP, create_detail(2701, 1, &p), 'g');
  const int g2 = gco_fixture_add(&a, GCO_GROUP, create_detail(2701, 1, &p), 'g');
  // A group listing itself must not turn the walk into an endless one.
  const int g3 = gco_fixture_add(&a, GCO_GROUP, nullptr, 'g');
  const int self[2] = {p, g3};
  a.slots[g3].body = create_detail(2701, 2, self);
  const int d = detail(&a, {g1, g2, g3});
  const double moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 0, 0};
  ditto(&a, d, moved);
  ASSERT_EQ(remove_ditto_structure(&a), 0);
  const std::vector<int> points = all_of_type(a, GCO_POINT);
  ASSERT_EQ(points.size(), 1u);
  // One move by 2 takes x from 1 to 3. A move for each group listing the point would take it
  // further, to 5 after two and 7 after three.
  EXPECT_EQ(body<gco_point>(a, points[0])->x, 3.0);
  // The point is a member of the groups and not of the detail itself, so it keeps 'g'.
  EXPECT_EQ(a.slots[points[0]].header->dependency, 'g');
}

TEST_F(InstanceStructureTest, InstanceCyclesAndDeepNestingAreErrorsNotEndlessWalks) {
  // A detail that places itself.
  const int d = self_placing_detail(&a, 1.0);
  ditto(&a, d, kIdentity);
  std::string log = logged_by([&] { EXPECT_EQ(remove_ditto_structure(&a), -1); });
  EXPECT_NE(log.find("places detail " + std::to_string(d) + " inside itself"), std::string::npos)
      << log;
  // The failed explosion must not leave extra copies of the point behind.
  EXPECT_EQ(all_of_type(a, GCO_POINT).size(), 1u);
  free_gco_block(&a);
  a = gco_block{};

  // A chain of 100 details, each placing the next.
  int next = detail(&a, {point(&a, 1, 0, 0)});
  // Every step wraps the previous detail in one more, so the chain is well past the limit of 64
  // although no detail repeats in it. The instances are 'g' because they live inside details.
  for (int k = 0; k < 100; ++k) next = detail(&a, {ditto(&a, next, kIdentity, 1.0, 'g')});
  ditto(&a, next, kIdentity);
  log = logged_by([&] { EXPECT_EQ(remove_ditto_structure(&a), -1); });
  EXPECT_NE(log.find("instances nest deeper than 64 levels"), std::string::npos) << log;

  // The mirrored-detail pass on a chain of mirrors and on a detail placing
  // itself mirrored.
  free_gco_block(&a);
  a = gco_block{};
  next = detail(&a, {point(&a, 1, 0, 0)}, "leaf");
  for (int k = 0; k < 100; ++k) next = detail(&a, {ditto(&a, next, kMirrorX, 1.0, 'g')});
  ditto(&a, next, kMirrorX);
  log = logged_by([&] { EXPECT_EQ(scale_and_mirror_details(&a), -1); });
  EXPECT_NE(log.find("instances nest deeper than 64 levels"), std::string::npos) << log;

  free_gco_block(&a);
  a = gco_block{};
  // The scale doubles at every level, 2, 4, 8 and so on, so no level asks for the same factor as
  // the one above it. The walk ends at the depth limit, not at a repeated detail.
  ditto(&a, self_placing_detail(&a, 2.0), kMirrorX);
  log = logged_by([&] { EXPECT_EQ(scale_and_mirror_details(&a), -1); });
  EXPECT_NE(log.find("instances nest deeper than 64 levels"), std::string::npos) << log;
}

TEST_F(InstanceStructureTest, MotionFramesComposeWithTheInstance) {
  // V first, then M: a quarter turn about z after a move along x.
  const double M[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 7};
  double V[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0};
  // V is both input and result. Its move (3, 0, 0) is turned by M to (0, 3, 0) and then lifted to
  // (0, 3, 7); composed the other way round the move would be (3, 0, 7).
  transform_motion_matrix(M, V);
  const double want[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 3, 7};
  for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(V[k], want[k]) << k;
}

// ---- mirrored and scaled details ------------------------------------------------------

// A detail P holding the block with a hole, placed by the given instances.
int block_detail(gco_block *b) {
  gco_fixture_design(b, "P");
  // The count taken here marks where the part begins, so the two scans below leave alone whatever
  // the block held before.
  const int part = b->count;
  gco_fixture_block_part(b, true);
  int solid = -1;
  for (int id = part; id < b->count; ++id)
    if (type_of(*b, id) == GCO_BREP) solid = id;
  // Entities the fixture made independent become 'g', since they now belong to the detail and
  // reach the model only through its instances.
  for (int id = part; id < b->count; ++id)
    if (b->slots[id].header->dependency == 'n') b->slots[id].header->dependency = 'g';
  return detail(b, {solid}, "P");
}

TEST_F(InstanceStructureTest, TwoMirroredInstancesShareOneCopyAndTheSourceIsRemoved) {
  const int P = block_detail(&a);
  const double left[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0};
  const double right[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 90, 0, 0};
  // The two placements differ in their translation alone, which plays no part in the copy's
  // geometry, so one copy can serve both.
  const int i = ditto(&a, P, left), j = ditto(&a, P, right);
  std::string log = logged_by([&] { EXPECT_EQ(scale_and_mirror_details(&a), 0); });
  const std::vector<int> details = all_of_type(a, GCO_DETAIL);
  ASSERT_EQ(details.size(), 1u) << log;
  const int N = details[0];
  EXPECT_NE(N, P);
  EXPECT_EQ(name(a, N), "P-mirrored");
  EXPECT_EQ(body<gco_ditto>(a, i)->detail, N);
  EXPECT_EQ(body<gco_ditto>(a, j)->detail, N);
  // The placements became rotations; the translations stay.
  const double rotation[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  // A mirror in x is a reflection through the origin followed by a half turn about x. The copy
  // takes the reflection, (x, y, z) to (-x, -y, -z), and the instance keeps the half turn, which
  // gives (-x, y, z) again. The reflection fixes the detail's origin, hence the unchanged
  // translations.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(body<gco_ditto>(a, i)->matrix[k], rotation[k]) << k;
  EXPECT_EQ(body<gco_ditto>(a, j)->translation[0], 90.0);
  double scale = 0;
  EXPECT_EQ(get_double_attribute(a.slots, N, 445700, &scale), 0);
  EXPECT_EQ(scale, 1.0);
  EXPECT_NE(log.find("Match previous new detail " + std::to_string(N) + " old detail " +
                     std::to_string(P)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Orphan detail " + std::to_string(P) + " removed\n"), std::string::npos)
      << log;
  // The copy is the block point-reflected: a sound solid, inside out nowhere.
  const std::vector<int> copy = members(a, N);
  ASSERT_EQ(copy.size(), 1u);
  EXPECT_EQ(type_of(a, copy[0]), GCO_BREP);
  EXPECT_EQ(off_geometry(a, copy[0]), "");
  double lo[3], hi[3];
  vertex_box(a, copy[0], lo, hi);
  // The block reaches 40 along x and 10 along z from the origin, so its reflection spans -40 to 0
  // and -10 to 0.
  EXPECT_NEAR(lo[0], -40, 1e-9);
  EXPECT_NEAR(lo[2], -10, 1e-9);
  EXPECT_NEAR(hi[1], 0, 1e-9);
}

TEST_F(InstanceStructureTest, APlainInstanceKeepsTheSourceDetail) {
  const int P = block_detail(&a);
  const int plain = ditto(&a, P, kIdentity), mirrored = ditto(&a, P, kMirrorX);
  ASSERT_EQ(scale_and_mirror_details(&a), 0);
  // The unmirrored instance still places P, so P is no orphan and must outlive the pass, unlike in
  // the test before.
  EXPECT_EQ(type_of(a, P), GCO_DETAIL);
  EXPECT_GE(a.slots[P].status, 0);
  EXPECT_EQ(body<gco_ditto>(a, plain)->detail, P);
  const int N = body<gco_ditto>(a, mirrored)->detail;
  EXPECT_NE(N, P);
  EXPECT_EQ(name(a, N), "P-mirrored");
}

TEST_F(InstanceStructureTest, ScalesTwoAndThreeNameTheirCopies) {
  const int p = point(&a, 1, 2, 3);
  const int P = detail(&a, {p}, "P");
  const int two = ditto(&a, P, kIdentity, 2.0), three = ditto(&a, P, kIdentity, 3.0);
  ASSERT_EQ(scale_and_mirror_details(&a), 0);
  const int A = body<gco_ditto>(a, two)->detail, B = body<gco_ditto>(a, three)->detail;
  // A factor of 2 adds no suffix, so this copy has the same name as its source; the factor 3 is
  // written into the name.
  EXPECT_EQ(name(a, A), "P");
  EXPECT_EQ(name(a, B), "P-scale3.");
  for (int id : {A, B}) {
    double scale = 0;
    EXPECT_EQ(get_double_attribute(a.slots, id, 445700, &scale), 0);
    // The attribute is 2 on both copies, also on the one scaled by 3, so it must not be read as
    // the factor. The factor itself has gone into the copied geometry, and each instance's scale
    // drops to 1 so that it is not applied twice.
    EXPECT_EQ(scale, 2.0);
    EXPECT_EQ(body<gco_ditto>(a, id == A ? two : three)->scale, 1.0);
  }
  const gco_point *q = body<gco_point>(a, members(a, B)[0]);
  EXPECT_EQ(q->x, 3.0);
  EXPECT_EQ(q->z, 9.0);
}

TEST_F(InstanceStructureTest, AMirrorInsideAMirrorMakesNoSecondCopy) {
  const int p = point(&a, 1, 0, 0);
  const int I = detail(&a, {p}, "I");
  const double inner_place[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
  const int m = ditto(&a, I, inner_place, 1.0, 'g');
  const int O = detail(&a, {m}, "O");
  // The inner and outer determinants are both -1 and multiply to +1. The point's detail is thus
  // not mirrored overall and needs no copy.
  const int top = ditto(&a, O, kMirrorX);
  std::string log = logged_by([&] { EXPECT_EQ(scale_and_mirror_details(&a), 0); });
  EXPECT_NE(log.find("Multi use => det -1.000000 pdet -1.000000"), std::string::npos) << log;
  const int N = body<gco_ditto>(a, top)->detail;
  EXPECT_EQ(name(a, N), "O-mirrored");
  // The copy's instance of I keeps I, its placement reflected with the copy.
  const std::vector<int> copy = members(a, N);
  ASSERT_EQ(copy.size(), 1u);
  const gco_ditto *inner = body<gco_ditto>(a, copy[0]);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->detail, I);
  // The point (1, 0, 0) shows that nothing moved. Before, the inner mirror took it to 4 and the
  // outer one to -4. Now the inner placement takes it to 1 - 5 = -4, and the outer half turn about
  // x leaves it there.
  EXPECT_EQ(inner->translation[0], -5.0);
  EXPECT_EQ(inner->matrix[0], 1.0);
  EXPECT_EQ(inner->matrix[4], -1.0);
  EXPECT_EQ(all_of_type(a, GCO_DETAIL).size(), 2u);
}

TEST_F(InstanceStructureTest, ASingularPlacementIsLeftAlone) {
  const int P = detail(&a, {point(&a, 1, 0, 0)}, "P");
  // The z axis maps to zero, so the determinant is 0 and has no sign to tell a mirror by. The
  // scale of 2 alone would call for a copy, yet the instance must keep its detail, scale and
  // matrix.
  const double flat[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const int i = ditto(&a, P, flat, 2.0);
  ASSERT_EQ(scale_and_mirror_details(&a), 0);
  EXPECT_EQ(body<gco_ditto>(a, i)->detail, P);
  EXPECT_EQ(body<gco_ditto>(a, i)->scale, 2.0);
  EXPECT_EQ(body<gco_ditto>(a, i)->matrix[8], 0.0);
}

TEST_F(InstanceStructureTest, ScaleTexts) {
  // Trailing zeros are dropped but the point stays, so 2 becomes "2.", and a tiny deviation is
  // rounded away, so 0.4999991 becomes "0.5".
  const struct {
    double factor;
    const char *text;
  } cases[] = {{2, "2."}, {0.5, "0.5"},       {0.3, "0.3"},  {12.5, "12.5"},
               {3, "3."}, {0.4999991, "0.5"}, {1.25, "1.25"}};
  for (const auto &c : cases) EXPECT_EQ(detail_scale_text(c.factor), c.text) << c.factor;
}

// A mirrored copy holding a capture and a copy of the annotation it captures.
TEST_F(InstanceStructureTest, CapturesInACopyLinkTheAnnotationCopies) {
  // The detail's slot is reserved before its members exist, and its body follows once their ids
  // are known.
  const int N = a.count;
  ASSERT_EQ(gco_fixture_add(&a, GCO_DETAIL, nullptr, 'g'), N);
  // Copies keep the parent links of their originals: the capture was 7, the
  // annotation 8.
  const int capture = gco_fixture_add(&a, GCO_VIEW_3D, nullptr, 'g');
  const int annotation = gco_fixture_add(&a, GCO_DIMENSION2, nullptr, 'g');
  a.slots[capture].parent = 7;
  a.slots[annotation].parent = 8;
  // The two attributes still name the originals, 8 and 7. Relinking has to match these numbers
  // against the parents of the members of N and put the members' own ids in their place.
  add_int_attribute(a.slots, capture, 30301, "CAPTURED", 8);
  add_int_attribute(a.slots, annotation, 30301, "CAPTURED_BY", 7);
  const int source = detail(&a, {capture}, "P");
  const int list[2] = {capture, annotation};
  a.slots[N].body = create_detail(2700, 2, list);
  ASSERT_EQ(relink_copied_pmi_captures(&a, source, N), 0);
  EXPECT_EQ(get_int_attribute(a.slots, capture, 30301), annotation);
  EXPECT_EQ(get_int_attribute(a.slots, annotation, 30301), capture);

  // The records are in ascending key order. The keys looked for include one below the first, one
  // in a gap, one past the last and a negative one, which all give -1, as does an empty array.
  std::vector<pmi_record> records = {{3, {}}, {5, {}}, {9, {}}};
  for (int key : {0, 3, 4, 5, 9, 10, -1}) {
    const int at = find_pmi_record(records.data(), 3, key);
    EXPECT_EQ(at, key == 3 ? 0 : key == 5 ? 1 : key == 9 ? 2 : -1) << key;
  }
  EXPECT_EQ(find_pmi_record(records.data(), 0, 3), -1);
}

// ---- a mirrored solid on a shared surface of revolution ---------------------------------

TEST_F(InstanceStructureTest, AMirroredSolidReversesASharedSurfaceOfRevolutionOnce) {
  // Two sheets of revolution: one face alone on its surface, and one whose
  // surface a second face shares. A mirror must leave both surfaces reversed
  // alike.
  auto revolved = [&](bool shared) {
    gco_block b{};
    gco_fixture_curved_part(&b);
    int face = -1;
    for (int id = 0; id < b.count; ++id)
      if (type_of(b, id) == GCO_FACE &&
          type_of(b, body<gco_face>(b, id)->surfid) == GCO_SREVOLUTION)
        face = id;
    const int solid = body<gco_face>(b, face)->solid;
    int twin = face;
    if (shared) {
      twin = gco_fixture_add(&b, GCO_FACE,
                             copy_face(reinterpret_cast<gco_face **>(&b.slots[face].body)), 'g');
      // A solid's face list is fixed when it is made, so a new body with both faces replaces the
      // old one. The old body is freed only after its open flag has been read.
      const int nfaces = 2, faces[2] = {face, twin};
      gco_bsolid *old = body<gco_bsolid>(b, solid);
      b.slots[solid].body = create_bsolid(2400, old->open, 1, &nfaces, faces);
      free_bsolid(&old);
    }
    const double R[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    transform_entity(&b, solid, kMirrorX, R, 1.0, -1.0);
    const gco_srevolution *s = body<gco_srevolution>(b, body<gco_face>(b, face)->surfid);
    const gco_string *line = static_cast<const gco_string *>(s->generator->curve);
    // The start point and the face directions are copied out before the block is freed, as they
    // would dangle afterwards.
    std::vector<double> first(line->segments[0].points, line->segments[0].points + 3);
    const int directions[2] = {body<gco_face>(b, face)->dirn, body<gco_face>(b, twin)->dirn};
    free_gco_block(&b);
    return std::make_pair(first, directions[0] == directions[1]);
  };
  const auto alone = revolved(false), shared = revolved(true);
  // With a face count of two, a reversal made once per face would cancel itself and leave the
  // generator starting at its other end, unlike the surface with a single face.
  EXPECT_EQ(alone.first, shared.first);
  // Reversed once: the generator now starts at the mirrored upper end.
  EXPECT_EQ(shared.first, (std::vector<double>{-22, 0, 16}));
  // Faces on one surface must also agree on their direction, or one of them would be inside out
  // after the reversal.
  EXPECT_TRUE(shared.second);
}

} // namespace

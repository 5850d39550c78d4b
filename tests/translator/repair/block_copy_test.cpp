// Block copy and move, groups into details and the primitive-solid driver,
// on the bundled part and assembly and on small blocks built here.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_repair.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

// Runs f under progress_text with the error, info and warning switches handed over together, so a
// test can look for a message of any of the three kinds, or check that the text is empty.
template <class F>
std::string logged_by(F f) {
  return progress_text(f, {&error_switch, &info_switch, &warning_switch});
}

// The cast is unchecked: T has to fit the type number in the slot's header, and id must be a slot
// of the block. A slot without a body gives null.
template <typename T>
T *body(const gco_block &b, int id) {
  return static_cast<T *>(b.slots[id].body);
}

// Scans upwards and gives the lowest matching id, passing over slots without a header, or -1 when
// none matches. Type numbers used below include 1 point, 2 conic, 23 vertex, 24 edge, 25 face, 26
// solid, 29 primitive solid, 35 detail, 36 ditto and 45 group.
int first_of_type(const gco_block &b, int type) {
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == type) return id;
  return -1;
}

// Works for details (35) and groups (45) alike, since both keep a gco_detail as their body. The
// result is a copy, so it stays valid after the block is changed or freed.
std::vector<int> members(const gco_block &b, int id) {
  const gco_detail *d = body<gco_detail>(b, id);
  return std::vector<int>(d->members, d->members + d->nmembers);
}

// The x value marks the point, so a test can tell after renumbering which point landed in a slot.
int point(gco_block *b, double x) { return gco_fixture_add(b, 1, create_point(100, x, 0.0, 0.0)); }

// Both blocks start zeroed, which is a valid empty block, and TearDown frees whatever they hold. A
// further block that a test fills for itself has to be freed in that test.
class BlockCopyTest : public testing::Test {
 protected:
  gco_block a{}, b{};
  void SetUp() override {
    // These two are globals shared by the whole test program, so they are set again here to keep
    // one test's values out of the next.
    model_unit_factor = 1.0;
    write_error_state = 0;
  }
  void TearDown() override {
    free_gco_block(&a);
    free_gco_block(&b);
    unsetenv("RK_DISABLE_REMOVE_GROUPS");
  }
};

// With one slot in b the base is 1. An id below the deleted slot grows by 1; an id above it grows
// by 1 and loses 1 for the closed gap, so it keeps its number.
TEST_F(BlockCopyTest, DeletedSlotsCloseUpAndReferencesToThemBecomeMinusOne) {
  ASSERT_EQ(gco_fixture_block_part(&a, false), 0);
  const int solid = first_of_type(a, 26);
  // A detail listing a point, a deleted slot and the solid; a ditto of it.
  const int dead = point(&a, 1.0);
  const int p = point(&a, 2.0);
  const int list[3] = {p, dead, solid};
  const int detail = gco_fixture_add(&a, 35, create_detail(2700, 3, list), 'g');
  const double at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
  const int ditto = gco_fixture_add(&a, 36, create_ditto(2710, detail, 1.0, at));
  // Released only after the detail has listed it, so that the list and the attribute added next
  // both name a slot that is gone.
  release_gco_slot(a.slots, dead);
  add_int_attribute(a.slots, p, 60010, "MATERIAL_GCO_ID", dead);

  // A target that already holds something makes the base nonzero; with an empty one, ids left
  // unmapped below the gap would pass unnoticed.
  point(&b, 0.0);
  const int base = b.count;
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  EXPECT_EQ(b.count, base + a.count - 1);
  // Below the deleted slot ids shift by the base, above it by one less.
  auto moved = [&](int id) { return base + (id < dead ? id : id - 1); };
  // The copied list keeps its length: the deleted member turns into -1 in its place instead of
  // being dropped, unlike a detail's list in a move.
  EXPECT_EQ(members(b, moved(detail)), (std::vector<int>{moved(p), -1, moved(solid)}));
  EXPECT_EQ(body<gco_ditto>(b, moved(ditto))->detail, moved(detail));
  EXPECT_EQ(body<gco_ditto>(b, moved(ditto))->translation[0], 5.0);
  EXPECT_EQ(get_int_attribute(b.slots, moved(p), 60010), -1);
  EXPECT_EQ(check_solid_topology(&b, moved(solid)), 0);
  // The face id is read from the copied solid, so this follows the new numbers from solid to face
  // and back to the solid.
  const gco_face *face = body<gco_face>(b, body<gco_bsolid>(b, moved(solid))->faces[0]);
  EXPECT_EQ(face->solid, moved(solid));
  // The source is only read.
  EXPECT_EQ(members(a, detail), (std::vector<int>{p, dead, solid}));
}

// A loop entry is a positive edge id, a negated vertex id, or 0 for none. Renumbering must map the
// absolute value and put the sign back.
TEST_F(BlockCopyTest, FaceLoopEntriesKeepTheirSign) {
  point(&a, 0.0); // no vertex at id 0: its entry could not be told from none
  // Vertex and edge name each other, so the vertex slot is added empty to obtain its id, and its
  // body follows once the edge exists.
  const int v = gco_fixture_add(&a, 23, nullptr);
  const int gap = point(&a, 0.0);
  const int e = gco_fixture_add(&a, 24, create_edge(2200, -1, 0, nullptr, v, v));
  const double xyz[3] = {0, 0, 0};
  a.slots[v].body = create_vertex(2300, xyz, -1, 1, &e);
  gco_face *f = create_face(2100, -1, -1, 1, 3, 1);
  f->nedges[0] = 3;
  f->edgeptr[0] = e;
  f->edgeptr[1] = 0;
  f->edgeptr[2] = -v;
  const int face = gco_fixture_add(&a, 25, f);
  // Source ids are point 0, vertex 1, gap 2, edge 3 and face 4. With two points in the target the
  // vertex becomes 1 + 2 = 3, while the edge, past the gap, becomes 3 + 2 - 1 = 4.
  release_gco_slot(a.slots, gap);
  point(&b, 0.0);
  point(&b, 0.0);
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  ASSERT_EQ(b.count, 6);
  const gco_face *copy = body<gco_face>(b, face + 1);
  EXPECT_EQ(copy->edgeptr[0], e + 1);
  EXPECT_EQ(copy->edgeptr[1], 0);
  // Vertex 1 was stored as -1 and must come out as -3. Adding the shift to the signed value would
  // give 1, which reads as an edge.
  EXPECT_EQ(copy->edgeptr[2], -(v + 2));
  EXPECT_EQ(body<gco_vertex>(b, v + 2)->edges[0], e + 1);
}

TEST_F(BlockCopyTest, VertexEdgeListsAndCaptureIdsByPass) {
  const int p = point(&a, 1.0);
  const int e = gco_fixture_add(&a, 24, create_edge(2200, p, 0, nullptr, -1, -1));
  const double xyz[3] = {0, 0, 0};
  // One empty entry, one real edge and one id beyond the block, so each way of mapping an entry is
  // met in a single list.
  const int edges[3] = {-1, e, 500};
  const int v = gco_fixture_add(&a, 23, create_vertex(2300, xyz, -4, 3, edges));
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  const int view = gco_fixture_add(&a, 46, create_view_3d(3401, "Front", o, x, y));
  // Two attributes under the same key, one naming a real edge and one naming no slot.
  for (int target : {e, 500}) add_int_attribute(a.slots, view, 30301, "PMI", target);
  point(&b, 0.0);
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  // The copy drops the edge entries that name no slot and keeps the capture
  // ids it cannot map.
  const gco_vertex *copy = body<gco_vertex>(b, v + 1);
  ASSERT_EQ(copy->nedges, 1);
  EXPECT_EQ(copy->edges[0], e + 1);
  // The owner was given as -4, which names no slot; the copy brings it to the plain -1.
  EXPECT_EQ(copy->solid, -1);
  // The search goes on from the row it is given: -1 starts it at the first row, and passing the
  // found row back in makes the second call reach the second attribute.
  int row = -1, values[2], n = 1;
  ASSERT_EQ(find_next_attribute(b.slots, view + 1, 30301, &row), 0);
  ASSERT_EQ(get_int_attribute_values(b.slots, view + 1, row, &n, values), 0);
  EXPECT_EQ(values[0], e + 1);
  ASSERT_EQ(find_next_attribute(b.slots, view + 1, 30301, &row), 0);
  ASSERT_EQ(get_int_attribute_values(b.slots, view + 1, row, &n, values), 0);
  EXPECT_EQ(values[0], 500);
  // The move keeps the list as it is, mapped entry by entry.
  gco_block moved{};
  // The target is empty and no slot is deleted, so the ids stay the same, and {-1, 1, 500} turns
  // into {-1, 1, -1}: the list keeps its three entries, where the copy kept one.
  ASSERT_EQ(move_gco_block(&a, &moved), 0);
  const gco_vertex *m = body<gco_vertex>(moved, v);
  EXPECT_EQ(std::vector<int>(m->edges, m->edges + m->nedges), (std::vector<int>{-1, e, -1}));
  free_gco_block(&moved);
}

TEST_F(BlockCopyTest, AnUnsupportedTypeLeavesTheTargetAsItWas) {
  point(&a, 1.0);
  // A point record under a type 11 header: the copy has to refuse by the header's type, whatever
  // the body is.
  const int odd = gco_fixture_add(&a, 11, create_point(100, 0.0, 0.0, 0.0));
  point(&b, 0.0);
  std::string log = logged_by([&] { EXPECT_EQ(copy_gco_block(&a, &b), -1); });
  EXPECT_NE(log.find("Error in copy block - unsupported type 11"), std::string::npos) << log;
  EXPECT_EQ(b.count, 1);
  // The supported point in slot 0 comes before the refused entity and would have landed here, so
  // an empty slot shows that no partial copy is left behind.
  EXPECT_EQ(b.slots[1].header, nullptr);
  // The body is freed as the point it really is, and not left to TearDown under a header that
  // calls it type 11.
  free_point(reinterpret_cast<gco_point **>(&a.slots[odd].body));
}

// The source has neither slots nor a count, and this is a success, not an error.
TEST_F(BlockCopyTest, AnEmptySourceCopiesNothing) {
  point(&b, 0.0);
  EXPECT_EQ(copy_gco_block(&a, &b), 0);
  EXPECT_EQ(b.count, 1);
}

TEST_F(BlockCopyTest, GroupAllocationFollowsTheMemberCountOnlyWhenSet) {
  const int p = point(&a, 1.0);
  const int with = gco_fixture_add(&a, 45, create_detail(2701, 1, &p));
  // The recorded allocation of 7 differs from the one member on purpose: the copy must hold 1, the
  // member count, and not carry the 7 over.
  set_num_alloc_attribute(a.slots, with, 7);
  const int without = gco_fixture_add(&a, 45, create_detail(2701, 1, &p));
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  int alloc = -1;
  get_num_alloc_attribute(b.slots, with, &alloc);
  EXPECT_EQ(alloc, 1);
  int row = -1;
  // A nonzero return means not found: a group that had no allocation attribute is not given one by
  // the copy.
  EXPECT_NE(find_attribute(b.slots, without, 50704, &row), 0);
}

TEST_F(BlockCopyTest, ABrepCopyPutsTheSolidFirst) {
  ASSERT_EQ(gco_fixture_block_part(&a, true), 0);
  const int solid = first_of_type(a, 26);
  int lo = 0, hi = 0;
  // The range is inclusive at both ends, so the marks need hi - lo + 1 entries, and entry i stands
  // for id lo + i.
  ASSERT_EQ(brep_block_id_range(&a, solid, &lo, &hi), 0);
  std::vector<int> marks(hi - lo + 1, 0);
  mark_brep_block_ids(&a, solid, lo, marks.data(), hi - lo + 1);
  int owned = 0;
  for (int m : marks) owned += m;
  ASSERT_EQ(copy_brep_block(&a, solid, &b), 0);
  // The marks leave out the solid itself, hence the added 1. The copy takes what the solid owns
  // and nothing else of the block.
  EXPECT_EQ(b.count, 1 + owned);
  EXPECT_EQ(b.capacity, 2 * b.count);
  EXPECT_EQ(b.slots[0].header->type, 26);
  // Compared with the source's own result and not with 0, because the check may already report
  // something on the source that the copy must not be blamed for.
  EXPECT_EQ(check_solid_topology(&b, 0), check_solid_topology(&a, solid));
  for (int id = 1; id < b.count; ++id) {
    const int type = b.slots[id].header->type;
    // The solid now sits in slot 0, so the back references of faces and vertices must be 0
    // whatever the solid's id was in the source.
    if (type == 25) {
      EXPECT_EQ(body<gco_face>(b, id)->solid, 0);
    } else if (type == 23) {
      EXPECT_EQ(body<gco_vertex>(b, id)->solid, 0);
    }
  }
  double mass[5];
  EXPECT_EQ(get_solid_mass_properties(b.slots, 0, mass), 0);
  // Slot 1 holds something the solid owns, not a solid, so asking for its mass properties has to
  // fail.
  EXPECT_EQ(get_solid_mass_properties(b.slots, 1, mass), -1);
}

// Ids read from the block are checked before they index anything.
TEST_F(BlockCopyTest, ABrepNamingIdsOutsideTheBlockIsRefused) {
  ASSERT_EQ(gco_fixture_block_part(&a, false), 0);
  const int solid = first_of_type(a, 26);
  gco_face *face = body<gco_face>(a, body<gco_bsolid>(a, solid)->faces[0]);
  const int entry = face->edgeptr[0];
  // One bad id for each sign: with 50 slots these are 53, an edge past the end, and -57, a vertex
  // past the end. A check of the positive side alone would let the second through.
  for (int bad : {a.count + 3, -7 - a.count}) {
    face->edgeptr[0] = bad;
    gco_block out{};
    EXPECT_EQ(copy_brep_block(&a, solid, &out), -1) << bad;
    // A refused copy leaves the target without a slot array, so there is nothing to free here.
    EXPECT_EQ(out.slots, nullptr);
  }
  // The loop entry is put back first, so that the surface id is the one bad reference in the
  // append below.
  face->edgeptr[0] = entry;
  // Appending the whole block renumbers the bad entry to nothing.
  face->surfid = a.count + 100;
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  // The target was empty and the source has no deleted slot, so the face has the same id in both
  // blocks and can be looked up through the source's solid.
  EXPECT_EQ(body<gco_face>(b, body<gco_bsolid>(a, solid)->faces[0])->surfid, -1);
}

// Ids 0 to 5 are four points, the detail and the group. With 0 and 2 freed, 1 becomes 0, 3 becomes
// 1, the detail 2 and the group 3.
TEST_F(BlockCopyTest, AMoveClosesUpFreedSlots) {
  const int p0 = point(&a, 0.0);
  const int p1 = point(&a, 1.0);
  const int p2 = point(&a, 2.0);
  const int p3 = point(&a, 3.0);
  const int list[3] = {p1, p2, p3};
  const int detail = gco_fixture_add(&a, 35, create_detail(2700, 3, list));
  const int group = gco_fixture_add(&a, 45, create_detail(2701, 3, list));
  add_int_attribute(a.slots, p1, 60010, "MATERIAL_GCO_ID", p3);
  // An attribute value beyond the block cannot be mapped and is carried as it is, whereas the
  // value naming p3 follows it from 3 to 1.
  add_int_attribute(a.slots, p3, 60010, "MATERIAL_GCO_ID", 1000);
  free_gco_slot(a.slots, p0);
  free_gco_slot(a.slots, p2);
  EXPECT_EQ(a.slots[p2].status, -999);
  std::string log = logged_by([&] { ASSERT_EQ(move_gco_block(&a, &b), 0); });
  ASSERT_EQ(b.count, 4);
  EXPECT_EQ(body<gco_point>(b, 0)->x, 1.0);
  EXPECT_EQ(body<gco_point>(b, 1)->x, 3.0);
  // The same list ends in two ways: the detail drops the freed point, while the group keeps a -1
  // in its place.
  EXPECT_EQ(members(b, 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(members(b, 3), (std::vector<int>{0, -1, 1}));
  EXPECT_EQ(get_int_attribute(b.slots, 0, 60010), 1);
  EXPECT_EQ(get_int_attribute(b.slots, 1, 60010), 1000);
  // The message names the detail by its new id, 2, not by the 4 it had in the source.
  EXPECT_NE(log.find("copy_move_block_gco_block : Removed Invalid Detail Entities for Detail 2"),
            std::string::npos)
      << log;
  // The records changed owner.
  EXPECT_EQ(a.slots[p1].header, nullptr);
  EXPECT_EQ(a.slots[detail].body, nullptr);
  EXPECT_EQ(a.slots[group].body, nullptr);
}

// The type check has to come before any record changes hands: the point in slot 0 precedes the
// refused entity and must still be in the source with header and body.
TEST_F(BlockCopyTest, AFailedMoveLeavesTheSourceAsItWas) {
  point(&a, 0.0);
  const int odd = gco_fixture_add(&a, 11, create_point(100, 0.0, 0.0, 0.0));
  std::string log = logged_by([&] { EXPECT_EQ(move_gco_block(&a, &b), -1); });
  EXPECT_NE(log.find("Error in move block - unsupported type 11"), std::string::npos) << log;
  EXPECT_EQ(b.count, 0);
  EXPECT_NE(a.slots[0].header, nullptr);
  EXPECT_NE(a.slots[0].body, nullptr);
  free_point(reinterpret_cast<gco_point **>(&a.slots[odd].body));
}

// The check's report on the solid with every id n given as n - shift.
std::string same_report(const std::string &text, int from, int to) {
  std::string out;
  const int shift = from - to;
  // The loop header does not advance i; each branch does, by a whole number or by one character.
  for (size_t i = 0; i < text.size();) {
    if (isdigit(static_cast<unsigned char>(text[i])) && i > 0 && text[i - 1] == ' ') {
      size_t end = i;
      while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) ++end;
      // A number counts as an id when a blank or line end follows it and "id " or "solid " stands
      // before it. With a shift of 1, "solid 7 " becomes "solid 6 ", while other counts and
      // measures are passed through unchanged.
      const bool id = end < text.size() && (text[end] == ' ' || text[end] == '\n') &&
                      (text.compare(i - 3, 3, "id ") == 0 || text.compare(i - 6, 6, "solid ") == 0);
      out +=
          id ? std::to_string(std::stoi(text.substr(i, end - i)) - shift) : text.substr(i, end - i);
      i = end;
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST_F(BlockCopyTest, AMovedPartIsStillASoundSolid) {
  ASSERT_EQ(gco_fixture_assembly(&a), 0);
  const int solid = first_of_type(a, 26);
  // Freeing slot 0 makes each later id drop by exactly one, which is the shift that the
  // expectations below and same_report work with.
  free_gco_slot(a.slots, 0); // the design entity
  // The hole's seam edge is one the check reports: the copy reports the same.
  const std::string before = logged_by([&] { check_solid_topology(&a, solid); });
  ASSERT_EQ(move_gco_block(&a, &b), 0);
  EXPECT_EQ(b.count, a.count - 1);
  std::string after = logged_by([&] { check_solid_topology(&b, solid - 1); });
  EXPECT_EQ(after, same_report(before, solid, solid - 1));
  const int detail = first_of_type(b, 35);
  EXPECT_EQ(members(b, detail), (std::vector<int>{solid - 1}));
  EXPECT_EQ(body<gco_ditto>(b, first_of_type(b, 36))->detail, detail);
}

// ---- groups into details ------------------------------------------------------------

std::string name_of(gco_block &b, int id) {
  // The call returns a copy that belongs to the caller, so it is freed here; null, for an entity
  // without a name, is read as an empty string.
  char *name = get_name_attribute_copy(b.slots, id);
  std::string text = name ? name : "";
  free(name);
  return text;
}

// The group keeps its id and changes type in place, so references to it stay good. The new ditto
// is appended as id 3 and takes over the group's name and show flag, while the group itself
// becomes dependent.
TEST_F(BlockCopyTest, ATopLevelGroupBecomesADetailPlacedByAnIdentityDitto) {
  const int p = point(&a, 1.0);
  const int q = point(&a, 2.0);
  const int list[2] = {p, q};
  const int g1 = gco_fixture_add(&a, 45, create_detail(2701, 2, list));
  gco_fixture_name(&a, g1, "G1");
  a.slots[g1].header->show = 'n';
  convert_groups_to_details(&a);
  ASSERT_EQ(a.count, 4);
  EXPECT_EQ(a.slots[g1].header->type, 35);
  EXPECT_EQ(a.slots[g1].header->dependency, 'g');
  EXPECT_EQ(members(a, g1), (std::vector<int>{p, q}));
  const gco_ditto *d = body<gco_ditto>(a, 3);
  EXPECT_EQ(a.slots[3].header->type, 36);
  EXPECT_EQ(a.slots[3].header->dependency, 'n');
  EXPECT_EQ(a.slots[3].header->show, 'n');
  // Detail and ditto point at each other: the ditto's status and body name the detail, and the
  // detail's attribute 40000 names the ditto.
  EXPECT_EQ(a.slots[3].status, g1);
  EXPECT_EQ(d->detail, g1);
  EXPECT_EQ(d->scale, 1.0);
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(d->matrix[i], identity[i]);
  for (double t : d->translation) EXPECT_EQ(t, 0.0);
  EXPECT_EQ(name_of(a, 3), "G1");
  int row = -1;
  ASSERT_EQ(find_attribute(a.slots, g1, 40000, &row), 0);
  EXPECT_STREQ(a.slots[g1].attributes->items[row].name, "PARENT DITTO");
  EXPECT_EQ(get_int_attribute(a.slots, g1, 40000), 3);
}

TEST_F(BlockCopyTest, NestedAndListedGroupsAreConvertedInnerFirst) {
  const int p = point(&a, 1.0);
  // Marked 'g' because the outer group lists it, so it is converted on the way through that group
  // and not as a top-level entity of its own.
  const int inner = gco_fixture_add(&a, 45, create_detail(2701, 1, &p), 'g');
  const int list[2] = {p, inner};
  const int outer = gco_fixture_add(&a, 45, create_detail(2701, 2, list));
  const int in_detail = gco_fixture_add(&a, 45, create_detail(2701, 1, &p), 'g');
  // The plain point stands twice before the group, so the replacement must hit the group's own
  // place in the list and leave the other entries alone.
  const int dlist[3] = {p, p, in_detail};
  const int detail = gco_fixture_add(&a, 35, create_detail(2700, 3, dlist));
  convert_groups_to_details(&a);
  // Inner, then outer (from the top-level walk), then the detail's member.
  ASSERT_EQ(a.count, 8);
  // Ids 0 to 4 are the point, inner, outer, in_detail and the detail, so the order in which dittos
  // 5, 6 and 7 were appended shows the order of conversion.
  EXPECT_EQ(body<gco_ditto>(a, 5)->detail, inner);
  EXPECT_EQ(body<gco_ditto>(a, 6)->detail, outer);
  EXPECT_EQ(body<gco_ditto>(a, 7)->detail, in_detail);
  // A list that named a group must now name the ditto placing it: inner, 1, is replaced by 5.
  EXPECT_EQ(members(a, outer), (std::vector<int>{p, 5}));
  EXPECT_EQ(members(a, detail), (std::vector<int>{p, p, 7}));
  // A ditto that stands in a detail's list is dependent, unlike the 'n' of one that places a
  // top-level group. A group without a name gives its ditto the name UNKNOWN.
  EXPECT_EQ(a.slots[7].header->dependency, 'g');
  EXPECT_EQ(name_of(a, 7), "UNKNOWN");
  for (int g : {inner, outer, in_detail}) EXPECT_EQ(a.slots[g].header->type, 35);
}

// A group that lists itself (directly or through another) ends the recursion
// where the cycle closes instead of overflowing the stack.
TEST_F(BlockCopyTest, GroupsListingEachOtherDoNotRecurseForever) {
  // The first group has to exist before the second can list it, so it starts empty and its body is
  // swapped afterwards to close the cycle.
  const int first = gco_fixture_add(&a, 45, create_detail(2701, 0, nullptr));
  const int second = gco_fixture_add(&a, 45, create_detail(2701, 1, &first), 'g');
  free_detail(reinterpret_cast<gco_detail **>(&a.slots[first].body));
  a.slots[first].body = create_detail(2701, 1, &second);
  convert_groups_to_details(&a);
  EXPECT_EQ(a.slots[first].header->type, 35);
  EXPECT_EQ(a.slots[second].header->type, 35);
  // The walk from 0 converts 1 and puts ditto 2 in its place. Back at 0 it finds a group already
  // being converted, so the second list keeps the plain id 0.
  EXPECT_EQ(members(a, first), (std::vector<int>{2}));
  EXPECT_EQ(members(a, second), (std::vector<int>{first}));
}

// ---- primitive solids ---------------------------------------------------------------

struct psol_holder {
  gco_ppipe pipe{};
  gco_psol psol{29, 7, &pipe, 0};
};

// The psol records live on the test's stack: the block must not free them.
void forget_psols(gco_block &b) {
  // Only the body pointer is cleared, and the headers stay for the block to free. This has to run
  // before the fixture's TearDown.
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == 29) b.slots[id].body = nullptr;
}

TEST_F(BlockCopyTest, PrimitiveSolidsByKind) {
  psol_holder pipe, box;
  // A kind that the conversion does not handle, without a record, so it has to be turned away by
  // its sub type before the record is read.
  box.psol.sub_type = 2;
  box.psol.record = nullptr;
  pipe.pipe.tolerance = 0.0005;
  gco_fixture_add(&a, 29, &pipe.psol);
  gco_fixture_add(&a, 29, &box.psol);
  const int count = a.count;
  // The result is 0 although neither primitive could be converted: such solids are reported in the
  // log and do not fail the whole run.
  std::string log = logged_by([&] { EXPECT_EQ(convert_prim_solids(&a), 0); });
  EXPECT_NE(log.find("PRIM SOLID : gco sub type [2] not supported"), std::string::npos) << log;
  EXPECT_EQ(pipe.pipe.tolerance, 0.1);
  EXPECT_EQ(a.count, count);
  // A pipe without centre-line curves stays as it was read, and says so.
  EXPECT_NE(log.find("Error - primitive solid [0] cannot be converted"), std::string::npos) << log;
  // The tolerance 0.0005 was raised to 0.1, whereas 0.001 is kept, so the limit lies above the
  // first value and not above the second.
  pipe.pipe.tolerance = 0.001;
  convert_prim_solids(&a);
  EXPECT_EQ(pipe.pipe.tolerance, 0.001);
  forget_psols(a);
}

TEST_F(BlockCopyTest, AModelWithoutPrimitivesConvertsAsBefore) {
  ASSERT_EQ(gco_fixture_block_part(&a, false), 0);
  const int count = a.count;
  std::string log = logged_by([&] { EXPECT_EQ(convert_prim_solids(&a), 0); });
  EXPECT_EQ(log, "");
  EXPECT_EQ(a.count, count);
  EXPECT_EQ(write_error_state, 0);
}

// One primitive is listed twice by the first detail and once by the second. Just the first entry
// of the first detail changes to the solid; the remaining entries keep the primitive's id.
TEST_F(BlockCopyTest, TheFirstDetailListingAPrimitiveListsItsSolid) {
  psol_holder prim;
  const int p = gco_fixture_add(&a, 29, &prim.psol, 'g');
  const int twice[2] = {p, p};
  const int first = gco_fixture_add(&a, 35, create_detail(2700, 2, twice));
  const int second = gco_fixture_add(&a, 35, create_detail(2700, 1, &p));
  // One shell with no faces is enough of a solid here, since just its id and its header matter.
  const int nfaces = 0;
  const int solid = gco_fixture_add(&a, 26, create_bsolid(2400, 0, 1, &nfaces, nullptr));
  replace_primsol_with_brep(&a, p, solid);
  EXPECT_EQ(members(a, first), (std::vector<int>{solid, p}));
  EXPECT_EQ(members(a, second), (std::vector<int>{p}));
  // The solid was added as a top-level entity and must become dependent now that a detail lists
  // it.
  EXPECT_EQ(a.slots[solid].header->dependency, 'g');
  // Listed by no detail: a generator in the block keeps its solid owned.
  const int lone = gco_fixture_add(&a, 29, &prim.psol, 'g');
  const int other = gco_fixture_add(&a, 26, create_bsolid(2400, 0, 1, &nfaces, nullptr));
  std::string log = logged_by([&] { replace_primsol_with_brep(&a, lone, other); });
  EXPECT_EQ(a.slots[other].header->dependency, 'g');
  EXPECT_NE(log.find("Update PRIMSOL [" + std::to_string(lone) + "] - replaced with BREP [" +
                     std::to_string(other) + "] (generator in block level)"),
            std::string::npos)
      << log;
  // Both primitive slots share one record on the stack, so both bodies have to be cleared.
  forget_psols(a);
}

// ---- point operations of the transform ------------------------------------------------

TEST_F(BlockCopyTest, StringAndPcurvePointsTurnAndMove) {
  gco_string *s = create_string(300, 2, 1.0, 0.0, 0.0, 0.0, 2.0, 0.0, 304);
  // Nine matrix values, then three for a translation. The first triple is where x goes and the
  // second where y goes, so this is a quarter turn about z.
  const double quarter[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};
  const double t[3] = {10, 20, 30};
  ASSERT_EQ(rotate_string_points(quarter, s), 0);
  ASSERT_EQ(translate_string_points(t, s), 0);
  const double *pts = s->segments[0].points;
  // The point (1, 0, 0) turns to (0, 1, 0) and moves to (10, 21, 30); (0, 2, 0) turns to (-2, 0,
  // 0) and moves to (8, 20, 30).
  EXPECT_DOUBLE_EQ(pts[0], 10.0);
  EXPECT_DOUBLE_EQ(pts[1], 21.0);
  EXPECT_DOUBLE_EQ(pts[3], 8.0);
  EXPECT_DOUBLE_EQ(pts[4], 20.0);
  free_string(&s);
  EXPECT_EQ(rotate_string_points(quarter, nullptr), -1);
  // Each control point takes four doubles, so index 3 is the fourth value of the first point; it
  // has to stay 1 through both the turn and the move.
  const double cp[8] = {1, 0, 0, 1, 0, 2, 0, 1};
  gco_pcurve *c = create_pcurve(700, 1, 2, cp, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
  c->origin[0] = 1;
  ASSERT_EQ(rotate_pcurve(quarter, c), 0);
  ASSERT_EQ(translate_pcurve(t, c), 0);
  EXPECT_DOUBLE_EQ(c->points[0], 10.0);
  EXPECT_DOUBLE_EQ(c->points[1], 21.0);
  EXPECT_DOUBLE_EQ(c->points[3], 1.0);
  EXPECT_DOUBLE_EQ(c->origin[1], 1.0); // turned, not moved
  free_pcurve(&c);
  double v[3] = {1, 2, 3};
  // The result may be the same array as both operands.
  vector_add(v, v, v);
  EXPECT_EQ(v[2], 6.0);
}

} // namespace

// ---- detail copy --------------------------------------------------------------------

namespace {

// The detail's list is the starting point: the copy also takes in what the listed entities own or
// name, here the solid's topology, the group's curve and the material that only an attribute leads
// to.
TEST_F(BlockCopyTest, ADetailCopyTakesItsWholeTree) {
  ASSERT_EQ(gco_fixture_assembly(&a), 0);
  const int detail = first_of_type(a, 35);
  const int solid = first_of_type(a, 26);
  // A group holding a curve, and a material reached through an attribute.
  const double centre[3] = {0, 0, 0};
  const double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const int curve = gco_fixture_add(&a, 2, create_conic(200, centre, 2.0, 0.0, 1.0, axes), 'g');
  const int group = gco_fixture_add(&a, 45, create_detail(2701, 1, &curve), 'g');
  // Added without a body to get the id first; the record is set on the next line.
  const int material = gco_fixture_add(&a, 48, nullptr);
  a.slots[material].body = create_material(0, nullptr, nullptr, 0, 0, nullptr, 0, nullptr);
  add_int_attribute(a.slots, group, 60010, "MATERIAL_GCO_ID", material);
  const int list[2] = {solid, group};
  free_detail(reinterpret_cast<gco_detail **>(&a.slots[detail].body));
  a.slots[detail].body = create_detail(2700, 2, list);
  // An odd status on the source solid, to show that the copy starts at 0 and does not inherit it.
  a.slots[solid].status = -3;

  ASSERT_EQ(copy_detail_block(&a, detail, &b), 0);
  // Slot 0 of the result is a placeholder with a header and no body, so the copied entities start
  // at 1.
  EXPECT_EQ(b.slots[0].status, -1);
  EXPECT_EQ(b.slots[0].body, nullptr);
  EXPECT_EQ(b.slots[0].header->dependency, 'g');
  int solids = 0, top = 0;
  for (int id = 1; id < b.count; ++id) {
    const int type = b.slots[id].header->type;
    const char dep = b.slots[id].header->dependency;
    if (type == 26) {
      ++solids;
      EXPECT_EQ(b.slots[id].status, 0);
    }
    if (dep == 'n') ++top;
    // The solid, the group and the material stand at top level in the copy, which gives the count
    // of 3 below. The group was 'g' in the source, so the flag is set anew and not carried over.
    const bool part = type == 26 || type == 45 || type == 48;
    EXPECT_EQ(dep, part ? 'n' : 'g') << type;
  }
  EXPECT_EQ(solids, 1);
  EXPECT_EQ(top, 3);
  const int copied = first_of_type(b, 26);
  EXPECT_EQ(check_solid_topology(&b, copied), check_solid_topology(&a, solid));
  const int g = first_of_type(b, 45);
  EXPECT_EQ(get_int_attribute(b.slots, g, 60010), first_of_type(b, 48));
  EXPECT_EQ(b.slots[body<gco_detail>(b, g)->members[0]].header->type, 2);
  // Appended to the block, the copy is a second sound solid.
  const int base = a.count;
  ASSERT_EQ(copy_gco_block(&b, &a), 0);
  // The placeholder in slot 0 has a negative status and is closed up like a deleted slot, so ids
  // from the detail copy land one lower: at base + id - 1.
  EXPECT_EQ(check_solid_topology(&a, base + copied - 1), check_solid_topology(&a, solid));
}

TEST_F(BlockCopyTest, ADetailCopyRefusesWhatItCannotHold) {
  // The outer detail lists another detail directly, which is refused; a nested detail is accepted
  // only by way of a ditto, as at the end of this test.
  const int p = point(&a, 1.0);
  const int inner = gco_fixture_add(&a, 35, create_detail(2700, 1, &p), 'g');
  const int outer = gco_fixture_add(&a, 35, create_detail(2700, 1, &inner));
  std::string log = logged_by([&] { EXPECT_EQ(copy_detail_block(&a, outer, &b), -1); });
  EXPECT_NE(log.find("Error in copy detail block - unsupported type 35"), std::string::npos) << log;
  EXPECT_EQ(b.count, 0);
  EXPECT_EQ(b.slots, nullptr);
  // A member beyond the block is refused before anything is read.
  const int far = a.count + 40;
  const int bad = gco_fixture_add(&a, 35, create_detail(2700, 1, &far));
  EXPECT_EQ(copy_detail_block(&a, bad, &b), -1);
  // A ditto member gets a slot without a body.
  const double at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const int ditto = gco_fixture_add(&a, 36, create_ditto(2710, inner, 1.0, at));
  const int with_ditto = gco_fixture_add(&a, 35, create_detail(2700, 1, &ditto));
  ASSERT_EQ(copy_detail_block(&a, with_ditto, &b), 0);
  // Just the placeholder and the ditto: the detail that the ditto places, and the point in it, are
  // not brought along.
  EXPECT_EQ(b.count, 2);
  EXPECT_EQ(b.slots[1].header->type, 36);
  EXPECT_EQ(b.slots[1].body, nullptr);
}

TEST_F(BlockCopyTest, AnnotationsAndHatchesAreCopiedWithTheirCurvesRenamed) {
  ASSERT_EQ(gco_fixture_annotation_part(&a), 0);
  // The older dimensions have no copy: they leave first.
  for (int id = first_of_type(a, 11); id >= 0; id = first_of_type(a, 11))
    delete_gco_entity(a.slots, id);
  // The dimension and the circle lie below the two deleted slots and shift by 1 for the point in
  // the target. The second dimension and the hatch lie above them and shift by 1 - 2.
  const int dim2 = first_of_type(a, 37), circle = first_of_type(a, 2);
  const int other = gco_fixture_add(&a, 37, create_dimension2(0));
  add_int_attribute(a.slots, dim2, 30311, "LINKED", other);
  add_int_attribute(a.slots, dim2, 30301, "PMI", 900);
  point(&b, 0.0);
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  ASSERT_EQ(b.count, a.count + 1 - 2);
  const gco_dimension2 *copy = body<gco_dimension2>(b, dim2 + 1);
  // The copy must own a record of its own, or renaming its curves would change the source as well.
  ASSERT_NE(copy, body<gco_dimension2>(a, dim2));
  EXPECT_EQ(copy->graphics[3]->dim_graphics.dim_conic, circle + 1);
  EXPECT_EQ(copy->datum[0]->he_id, circle + 1); // the datum names the copied entity
  EXPECT_EQ(get_int_attribute(b.slots, dim2 + 1, 30311), other + 1 - 2);
  EXPECT_EQ(get_int_attribute(b.slots, dim2 + 1, 30301), 900); // no entity: kept
  const int hatch_id = first_of_type(a, 38);
  const gco_xhatch *source = body<gco_xhatch>(a, hatch_id);
  const gco_xhatch *hatch = body<gco_xhatch>(b, hatch_id + 1 - 2);
  EXPECT_EQ(hatch->nbnd_graphics[0], 3);
  EXPECT_EQ(hatch->ent_list[0], circle + 1);
  for (int i = 0; i < hatch->ngraphics; ++i) {
    // Sub types 2 to 4 are the graphics that name a curve by id; the others are passed over
    // because they have no id to compare.
    if (hatch->graphics[i]->sub_type < 2 || hatch->graphics[i]->sub_type > 4) continue;
    EXPECT_EQ(hatch->graphics[i]->dim_graphics.dim_conic,
              source->graphics[i]->dim_graphics.dim_conic + 1);
  }
}

TEST_F(BlockCopyTest, AParentLinkNamesTheCopyOfItsOwner) {
  // A point and a ditto owned by a detail, a deleted slot before them; a link
  // to an owner that is not copied along is carried as it was.
  const int dead = point(&a, 0.0);
  const int p = point(&a, 1.0);
  const int outside = point(&a, 2.0);
  const double here[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const int members[2] = {p, outside};
  const int detail = gco_fixture_add(&a, 35, create_detail(2700, 2, members));
  const int ditto = gco_fixture_add(&a, 36, create_ditto(2710, detail, 1.0, here));
  a.slots[p].parent = detail;
  a.slots[detail].parent = ditto;
  a.slots[outside].parent = 77; // names an entity of another block
  release_gco_slot(a.slots, dead);
  for (int i = 0; i < 3; ++i) point(&b, 0.0);
  ASSERT_EQ(copy_gco_block(&a, &b), 0);
  // Three points stand in the target and one deleted slot precedes the rest, so point 1 goes to 3
  // and its owner 3 goes to 5. The 77 lies beyond the five source slots and is kept.
  const int shift = 3 - 1;
  EXPECT_EQ(b.slots[p + shift].parent, detail + shift);
  EXPECT_EQ(b.slots[detail + shift].parent, ditto + shift);
  EXPECT_EQ(b.slots[outside + shift].parent, 77);
  // A move renumbers the same way.
  gco_block moved{};
  // The target is empty this time, so closing the gap at slot 0 is the whole shift: each id drops
  // by one.
  ASSERT_EQ(move_gco_block(&a, &moved), 0);
  EXPECT_EQ(moved.slots[p - 1].parent, detail - 1);
  EXPECT_EQ(moved.slots[detail - 1].parent, ditto - 1);
  free_gco_block(&moved);
}

// ---- a block copied into itself: every reference stays inside its own copy ---------------

// Every gco id a slot holds: its parent link, the first value of its id
// attributes, and the id fields of its body. 0 in a face loop names nothing.
std::vector<int> referenced_ids(const gco_block &b, int id) {
  std::vector<int> ids;
  const gco_data &slot = b.slots[id];
  // A missing list counts as empty, so callers can pass a pointer without testing it first.
  auto add = [&](const int *v, int n) {
    for (int i = 0; v && i < n; ++i) ids.push_back(v[i]);
  };
  if (slot.parent >= 0) ids.push_back(slot.parent);
  for (int row = 0; slot.attributes && row < slot.attributes->count; ++row) {
    const attribute &at = slot.attributes->items[row];
    // Only these three keys hold entity ids; integers under other keys could be taken for ids by
    // mistake.
    if ((at.key == 60010 || at.key == 30311 || at.key == 30301) && at.value_type == 'i' &&
        at.value_count > 0)
      ids.push_back(at.values[0].i);
  }
  void *p = slot.body;
  // A slot lacking a header or a body is sent to the default case, so none of the casts below
  // meets a null.
  switch (slot.header && p ? slot.header->type : -1) {
    case 23:
      ids.push_back(static_cast<gco_vertex *>(p)->solid);
      add(static_cast<gco_vertex *>(p)->edges, static_cast<gco_vertex *>(p)->nedges);
      break;
    case 24: {
      const gco_edge *e = static_cast<gco_edge *>(p);
      ids.push_back(e->curve);
      // At most two faces are read, even when the edge's count is higher.
      add(e->faces, std::min(e->nfaces, 2));
      add(e->vertices, 2);
      break;
    }
    case 25: {
      const gco_face *f = static_cast<gco_face *>(p);
      ids.push_back(f->solid);
      ids.push_back(f->surfid);
      for (int k = 0; f->edgeptr && k < gco_face_entry_count(f); ++k)
        if (f->edgeptr[k] != 0) ids.push_back(std::abs(f->edgeptr[k]));
      break;
    }
    case 26:
    case 27: {
      const gco_bsolid *s = static_cast<gco_bsolid *>(p);
      // The faces of all shells lie one after the other in a single list: shells of 6 and 2 faces
      // make 8 entries to read.
      int total = 0;
      for (int k = 0; k < s->nshells; ++k) total += s->nfaces[k];
      add(s->faces, total);
      break;
    }
    case 35:
    case 45:
      add(static_cast<gco_detail *>(p)->members, static_cast<gco_detail *>(p)->nmembers);
      break;
    case 36:
      ids.push_back(static_cast<gco_ditto *>(p)->detail);
      break;
    case 37: {
      const gco_dimension2 *d = static_cast<gco_dimension2 *>(p);
      for (int k = 0; d->graphics && k < d->ngraphics; ++k)
        if (d->graphics[k] && d->graphics[k]->sub_type >= 2 && d->graphics[k]->sub_type <= 4 &&
            d->graphics[k]->dim_graphics.dim_conic >= 0)
          ids.push_back(d->graphics[k]->dim_graphics.dim_conic);
      for (int k = 0; d->datum && k < d->ndatum; ++k)
        if (d->datum[k]) ids.push_back(d->datum[k]->he_id);
      break;
    }
    case 38: {
      const gco_xhatch *x = static_cast<gco_xhatch *>(p);
      for (int k = 0; x->graphics && k < x->ngraphics; ++k)
        if (x->graphics[k] && x->graphics[k]->sub_type >= 2 && x->graphics[k]->sub_type <= 4)
          ids.push_back(x->graphics[k]->dim_graphics.dim_conic);
      add(x->ent_list, x->nents);
      break;
    }
    case 44:
      add(static_cast<gco_comp_crv *>(p)->members, static_cast<gco_comp_crv *>(p)->nmembers);
      break;
    default:
      break;
  }
  return ids;
}

// The owners of the fixture's members, as the writer's parent pass links them;
// no other links (a link that names no owner is carried by a copy as it is).
void link_parents(gco_block &b) {
  // Cleared in a pass of its own, because the second pass writes to slots before and after the
  // current one; clearing along the way would wipe links already set.
  for (int id = 0; id < b.count; ++id) b.slots[id].parent = GCO_PARENT_NONE;
  for (int id = 0; id < b.count; ++id) {
    if (!b.slots[id].header || !b.slots[id].body) continue;
    if (b.slots[id].header->type == 35)
      for (int m : members(b, id))
        if (m >= 0 && m < b.count) b.slots[m].parent = id;
    if (b.slots[id].header->type == 36) {
      const int d = body<gco_ditto>(b, id)->detail;
      if (d >= 0 && d < b.count) b.slots[d].parent = id;
    }
  }
}

// Source and target are the same block, so a copy must take the slots present at the start and not
// go on into those it appends.
TEST_F(BlockCopyTest, ABlockCopiedTwiceIntoItselfKeepsEveryReferenceInsideItsOwnCopy) {
  using fixture = int (*)(gco_block *);
  // The lambda fixes the second argument, so that this fixture fits the same one-parameter
  // function type as the others.
  const fixture fixtures[] = {[](gco_block *g) { return gco_fixture_block_part(g, true); },
                              gco_fixture_mirrored_assembly, gco_fixture_views_part,
                              gco_fixture_annotation_part, gco_fixture_wireframe_part};
  for (const fixture &make : fixtures) {
    gco_block g{};
    ASSERT_EQ(make(&g), 0);
    // The older dimensions have no copy, and a dead slot makes the copies renumber.
    for (int id = first_of_type(g, 11); id >= 0; id = first_of_type(g, 11))
      delete_gco_entity(g.slots, id);
    link_parents(g);
    point(&g, 0.0);
    release_gco_slot(g.slots, g.count - 1);
    const int n0 = g.count;
    ASSERT_EQ(copy_gco_block(&g, &g), 0);
    const int n1 = g.count;
    ASSERT_EQ(copy_gco_block(&g, &g), 0);
    const int n2 = g.count;
    // The first copy adds one slot per live original. The second copies those originals and their
    // copies, hence twice as many; dead slots add nothing in either round.
    ASSERT_EQ(n2 - n1, 2 * (n1 - n0));
    // The original, its copy, the copy of the original and the copy of the copy.
    const int bounds[5] = {0, n0, n1, n1 + (n1 - n0), n2};
    for (int c = 0; c < 4; ++c)
      for (int id = bounds[c]; id < bounds[c + 1]; ++id) {
        // Deleted slots are skipped, since what they still refer to does not count.
        if (g.slots[id].status < 0 || !g.slots[id].header) continue;
        for (int ref : referenced_ids(g, id))
          EXPECT_TRUE(ref == -1 || (ref >= bounds[c] && ref < bounds[c + 1]))
              << "slot " << id << " of copy " << c << " (type " << int(g.slots[id].header->type)
              << ") names " << ref << ", outside " << bounds[c] << ".." << bounds[c + 1] - 1;
      }
    free_gco_block(&g);
  }
}

TEST_F(BlockCopyTest, ADetailCopyTakesTheCurvesOfItsAnnotations) {
  ASSERT_EQ(gco_fixture_annotation_part(&a), 0);
  const int dim2 = first_of_type(a, 37), circle = first_of_type(a, 2);
  // Made dependent because the detail added below lists it.
  a.slots[dim2].header->dependency = 'g';
  // A graphic whose curve was never set names no entity: it does not stop the copy.
  gco_dim2_graphics *unset = body<gco_dimension2>(a, dim2)->graphics[4];
  unset->sub_type = 3;
  unset->dim_graphics.dim_pcurve = -1;
  // The detail lists the dimension alone, so the circle can get into the copy only through the
  // dimension's graphics.
  const int detail = gco_fixture_add(&a, 35, create_detail(2700, 1, &dim2));
  ASSERT_EQ(copy_detail_block(&a, detail, &b), 0);
  const int copied = first_of_type(b, 37), curve = first_of_type(b, 2);
  ASSERT_GE(copied, 0);
  ASSERT_GE(curve, 0);
  EXPECT_EQ(body<gco_dimension2>(b, copied)->graphics[3]->dim_graphics.dim_conic, curve);
  // The equal size shows that the curve in the copy is the circle the source graphic named; the
  // unset graphic beside it must keep its -1.
  EXPECT_EQ(body<gco_conic>(b, curve)->hmajor, body<gco_conic>(a, circle)->hmajor);
  EXPECT_EQ(body<gco_dimension2>(b, copied)->graphics[4]->dim_graphics.dim_pcurve, -1);
}

} // namespace

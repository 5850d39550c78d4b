// Solid check services: face loop walks, the analysis attributes and the
// geometric check, on the bundled block part.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

// Runs f once and returns the text it reported. The return value is taken up by that text, so
// callers bring the check's own result out through a variable captured by reference.
template <class F>
std::string messages_of(F f) {
  return progress_text(f, {&info_switch});
}

// Loads a fresh block part for each test, so a test may damage its topology freely. Ids index
// block.slots, and bodies are reached by casting, so a test has to know the type behind an id
// before asking for it.
class SolidCheckTest : public testing::Test {
 protected:
  gco_block block{};
  int solid = -1;

  void SetUp() override {
    model_unit_factor = 1.0;
    // A fatal failure here makes the test framework skip the test body but still call TearDown,
    // which then gets the block as far as it was filled. The false argument gives the plain box;
    // ExtractionTest passes true for the one with a hole.
    ASSERT_EQ(gco_fixture_block_part(&block, false), 0);
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].header->type == 26) solid = id;
  }
  void TearDown() override { free_gco_block(&block); }

  // The cast is unchecked, and the pointer is owned by the block. It dangles once the entity is
  // deleted, so tests that delete copy what they need beforehand.
  template <typename T>
  T *body(int id) const {
    return static_cast<T *>(block.slots[id].body);
  }
  // Turns a position in the solid's face list into the slot id that the services under test
  // expect.
  int face(int k) const { return body<gco_bsolid>(solid)->faces[k]; }
};

// ---- face loops ---------------------------------------------------------------

TEST(FaceLoops, PreviousPositionWrapsAndSkipsOneNonEdge) {
  // An entry of 0 stands for a degenerate side without an edge. The walk must step over it to
  // reach the neighbouring real edge.
  int entries[] = {0, 11, 12, 13};
  gco_face f{};
  f.edgeptr = entries;
  struct step_case {
    int position, result, previous;
  };
  // One loop of four entries at flat positions 0..3, the first degenerate.
  const step_case cases[] = {{1, 0, 3}, {2, 0, 1}, {3, 0, 2}, {0, 0, 3}};
  for (const step_case &c : cases) {
    SCOPED_TRACE(c.position);
    int previous = -1;
    EXPECT_EQ(previous_loop_edge_position(&f, c.position, 0, 0, 3, &previous), c.result);
    EXPECT_EQ(previous, c.previous);
  }
  // Two entries, the other a vertex loop: nothing before the edge.
  int pair[] = {-5, 11};
  f.edgeptr = pair;
  int previous = -1;
  EXPECT_EQ(previous_loop_edge_position(&f, 1, 0, 0, 1, &previous), -1);
  EXPECT_EQ(previous_loop_edge_position(&f, 0, 0, 0, 1, &previous), 0);
  EXPECT_EQ(previous, 1);
}

TEST(FaceLoops, NextPositionAfterTheLastTakesTheSecondWhenTheFirstIsNoEdge) {
  int entries[] = {0, 11, 12};
  gco_face f{};
  f.edgeptr = entries;
  int next = -1;
  // From the last position, 2, the walk wraps to 0, finds no edge there and takes position 1.
  EXPECT_EQ(next_loop_edge_position(&f, 2, 0, 0, 2, &next), 0);
  EXPECT_EQ(next, 1);
}

TEST_F(SolidCheckTest, FirstUseOfAnEdgeAndTheEdgeMeetingAUse) {
  gco_face *f = body<gco_face>(face(0));
  ASSERT_GE(gco_face_entry_count(f), 4);
  const int edge = f->edgeptr[2];
  int loop = -1, at = -1, flat = -1;
  ASSERT_EQ(find_face_edge_use(f, edge, &loop, &at, &flat), 0);
  EXPECT_EQ(loop, 0);
  // The flat position counts entries across the loops of the face, while the other position counts
  // within one loop. They agree here because the edge is in loop 0.
  EXPECT_EQ(flat, 2);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(find_face_edge_use(f, 99999, &loop, &at, &flat), -1);

  // Where the use begins the previous use meets it, where it ends the next.
  const gco_edge *e = body<gco_edge>(edge);
  const bool forward = f->direction[2] > 0;
  // The face may use the edge against its own direction. The ends are therefore named in loop
  // order: with a negative direction the use starts at vertices[1] and ends at vertices[0].
  const int start = e->vertices[forward ? 0 : 1], end = e->vertices[forward ? 1 : 0];
  int adjacent = -1;
  ASSERT_EQ(adjacent_loop_edge(&block, face(0), edge, start, &adjacent), 0);
  EXPECT_EQ(adjacent, f->edgeptr[1]);
  ASSERT_EQ(adjacent_loop_edge(&block, face(0), edge, end, &adjacent), 0);
  EXPECT_EQ(adjacent, f->edgeptr[3]);
  // The last use wraps to the first.
  const gco_edge *last = body<gco_edge>(f->edgeptr[3]);
  const int last_end = last->vertices[f->direction[3] > 0 ? 1 : 0];
  ASSERT_EQ(adjacent_loop_edge(&block, face(0), f->edgeptr[3], last_end, &adjacent), 0);
  EXPECT_EQ(adjacent, f->edgeptr[0]);
  // A vertex that is not the edge's.
  const int foreign = body<gco_edge>(f->edgeptr[0])->vertices[0] == start ||
                              body<gco_edge>(f->edgeptr[0])->vertices[0] == end
                          ? body<gco_edge>(f->edgeptr[0])->vertices[1]
                          : body<gco_edge>(f->edgeptr[0])->vertices[0];
  EXPECT_EQ(adjacent_loop_edge(&block, face(0), edge, foreign, &adjacent), -1);

  // A loop of one entry gives the edge itself.
  const int saved = f->nedges[0];
  // Shortens the loop to one entry without touching the arrays, so previous and next both lead
  // back to the same edge. The count is restored below, before the block is freed.
  f->nedges[0] = 1;
  ASSERT_EQ(adjacent_loop_edge(&block, face(0), f->edgeptr[0],
                               body<gco_edge>(f->edgeptr[0])->vertices[0], &adjacent),
            0);
  EXPECT_EQ(adjacent, f->edgeptr[0]);
  f->nedges[0] = saved;
}

// ---- topology check messages ---------------------------------------------------

TEST_F(SolidCheckTest, AForeignOwnerIsABackPointerWithTheResewHint) {
  // Breaks just the face's link back to its solid and leaves the lists intact. That is the milder
  // class of error: result -1 with a hint about resewing, as opposed to -2 for entities of the
  // wrong type.
  body<gco_face>(face(0))->solid = 0;
  int result = 0;
  const std::string text = messages_of([&] { result = check_solid_topology(&block, solid); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(text.find("#TMSG2 Error - solid " + std::to_string(solid) + " face id " +
                      std::to_string(face(0)) + " does not link to solid"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("#TMSG0     1 Back pointer errors"), std::string::npos) << text;
  EXPECT_NE(text.find("#TMSG0 It may be possible to extract and resew the faces"),
            std::string::npos);
}

TEST_F(SolidCheckTest, AVertexNamedAsAnEdgeIsACorruptBody) {
  gco_face *f = body<gco_face>(face(0));
  // The entry still names an existing slot, but its type is vertex, so the check has to look at
  // the entity type and not merely at whether the id is valid.
  f->edgeptr[0] = body<gco_edge>(f->edgeptr[0])->vertices[0];
  int result = 0;
  const std::string text = messages_of([&] { result = check_solid_topology(&block, solid); });
  EXPECT_EQ(result, -2);
  EXPECT_NE(text.find("is not an edge"), std::string::npos) << text;
  EXPECT_NE(text.find("Entity type errors - corrupt body"), std::string::npos);
  // A body with wrong entity types cannot be rescued by extracting its faces, so the resewing hint
  // must be absent.
  EXPECT_EQ(text.find("resew"), std::string::npos);
}

// ---- analysis attributes ----------------------------------------------------------

TEST_F(SolidCheckTest, DoubleAttributesReadBackAsStored) {
  const int f = face(0);
  const double nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  ASSERT_EQ(set_double_array_attribute(block.slots, f, 5035, "FACE_MIN_WIDTH", 9, nine), 0);
  int row = -1;
  ASSERT_EQ(find_attribute(block.slots, f, 5035, &row), 0);
  double got[12] = {};
  // The count is the room available on entry and the number of values on return. With room for 5
  // of 9 values the call fills those five, returns -1 and leaves the count at 5; with room for 12
  // it returns 0 and sets the count to 9.
  int count = 5;
  EXPECT_EQ(get_attribute_doubles(block.slots, f, row, &count, got), -1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(got[4], 5.0);
  EXPECT_EQ(got[5], 0.0); // nothing past what was asked
  count = 12;
  EXPECT_EQ(get_attribute_doubles(block.slots, f, row, &count, got), 0);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(got[8], 9.0);
  int key = 0, type = 0, n = 0;
  ASSERT_EQ(get_attribute_info(block.slots, f, row, &key, &type, &n), 0);
  EXPECT_EQ(key, 5035);
  EXPECT_EQ(type, 'd');
  EXPECT_EQ(n, 9);
  EXPECT_EQ(get_attribute_info(block.slots, f, row + 100, &key, &type, &n), -1);

  // A single double goes through the same reader as an array of length 1, here on a vertex instead
  // of a face.
  const int v = body<gco_edge>(body<gco_face>(f)->edgeptr[0])->vertices[0];
  ASSERT_EQ(set_double_attribute(block.slots, v, RK_KEY_VERTEX_TOL, "VERTEX_TOL", 0.25), 0);
  ASSERT_EQ(find_attribute(block.slots, v, RK_KEY_VERTEX_TOL, &row), 0);
  double one = 0;
  count = 1;
  EXPECT_EQ(get_attribute_doubles(block.slots, v, row, &count, &one), 0);
  EXPECT_EQ(one, 0.25);
}

TEST_F(SolidCheckTest, ARowOfAnotherTypeIsNotReadAsDoubles) {
  const int f = face(0);
  ASSERT_EQ(add_int_attribute(block.slots, f, 5101, "EDGE_TYPE_AND_FORM", 7), 0);
  int row = -1;
  ASSERT_EQ(find_attribute(block.slots, f, 5101, &row), 0);
  // The value -3 is a marker: the refused reads below must leave the output untouched, not set it
  // to zero or to the integer 7 reinterpreted.
  double got = -3;
  int count = 1;
  EXPECT_EQ(get_attribute_doubles(block.slots, f, row, &count, &got), -1);
  EXPECT_EQ(got, -3);
  // Past the rows that exist, and on a slot that has no attributes at all, the reader must fail
  // rather than index beyond its list.
  EXPECT_EQ(get_attribute_doubles(block.slots, f, row + 5, &count, &got), -1);
  const int bare = body<gco_face>(f)->surfid; // a slot without attributes
  EXPECT_EQ(get_attribute_doubles(block.slots, bare, 0, &count, &got), -1);
}

// ---- geometric check ---------------------------------------------------------------

TEST_F(SolidCheckTest, ASoundBoxHasNoGeometricFinding) {
  // Starts at a value the check is not expected to return, so that a result of 0 has to come from
  // the call itself.
  int result = -5;
  const std::string text =
      messages_of([&] { result = check_solid_geometry_default(&block, solid); });
  EXPECT_EQ(result, 0);
  // Success is silent: the check prints no summary unless it finds something.
  EXPECT_EQ(text, "");
}

TEST_F(SolidCheckTest, AMovedVertexIsOffItsCurves) {
  gco_face *f = body<gco_face>(face(0));
  const gco_edge *e = body<gco_edge>(f->edgeptr[0]);
  const int v = e->vertices[0];
  gco_vertex *vertex = body<gco_vertex>(v);
  // Along the edge, so that it stays on the two other faces' planes.
  const double *a = vertex->xyz;
  const double *b = body<gco_vertex>(e->vertices[1])->xyz;
  double d[3], len = 0;
  for (int c = 0; c < 3; ++c) d[c] = b[c] - a[c], len += d[c] * d[c];
  len = std::sqrt(len);
  // The direction and length are complete before this loop, because a points at the very
  // coordinates being changed. The vertex slides 0.001 along its first edge and stays on that
  // line, but leaves the other two edges at the corner by the same 0.001.
  for (int c = 0; c < 3; ++c) vertex->xyz[c] += 0.001 * d[c] / len;
  int result = 0;
  const std::string text =
      messages_of([&] { result = check_solid_geometry_default(&block, solid); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(text.find("(id " + std::to_string(v) + ") not on curve 0.001000"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Maximum distance error found was 0.001000"), std::string::npos);
}

TEST_F(SolidCheckTest, OnlyClosedSolidsAreCheckedGeometrically) {
  // Type 27 is what extract_face gives a single extracted face. The body is still the same solid,
  // so the refusal rests on the header type alone.
  block.slots[solid].header->type = 27;
  int result = 0;
  const std::string text = messages_of([&] { result = check_solid_geometry(&block, solid, 1e-3); });
  EXPECT_EQ(result, -1);
  // The whole text is compared, which also proves that the check stopped at once and reported
  // nothing else.
  EXPECT_EQ(text, "Error - entity " + std::to_string(solid) + " is not a brep solid\n");
}

// The result tells which link is broken: 0 none, 1 the first id is no vertex, 2 the edge does not
// end at it, 3 the solid is not the owner. The argument after the tolerance is the position of the
// edge in the face, so it changes together with the edge id.
TEST_F(SolidCheckTest, VertexLinkCodesOfTheDistanceCheck) {
  gco_face *f = body<gco_face>(face(0));
  const int edge = f->edgeptr[0];
  const int v = body<gco_edge>(edge)->vertices[0];
  double distance = -1;
  EXPECT_EQ(check_vertex_edge_distance(&block, v, edge, face(0), solid, 1e-3, 0, &distance), 0);
  EXPECT_EQ(check_vertex_edge_distance(&block, edge, edge, face(0), solid, 1e-3, 0, &distance), 1);
  // The opposite side of the four-sided face does not end at the vertex.
  EXPECT_EQ(
      check_vertex_edge_distance(&block, v, f->edgeptr[2], face(0), solid, 1e-3, 2, &distance), 2);
  EXPECT_EQ(check_vertex_edge_distance(&block, v, edge, face(0), 0, 1e-3, 0, &distance), 3);
}

} // namespace

namespace {

// ---- edge deletion and vertex merging ------------------------------------------------

// The faces of the box that use the edge, and its ends.
struct edge_ends {
  // Slot ids, with the ends in the edge's own direction, not in the direction of a face that uses
  // it. Being plain numbers, they stay usable after the edge and a vertex have been deleted.
  int edge, start, end;
};

class EdgeDeletionTest : public SolidCheckTest {
 protected:
  edge_ends first_edge() {
    const int edge = body<gco_face>(face(0))->edgeptr[0];
    const gco_edge *e = body<gco_edge>(edge);
    return {edge, e->vertices[0], e->vertices[1]};
  }
};

TEST_F(EdgeDeletionTest, ABoxEdgeGoesAndItsEndsBecomeOne) {
  const edge_ends x = first_edge();
  const gco_edge *e = body<gco_edge>(x.edge);
  // The deletion frees the edge and one vertex, so the faces, the curve, the entry counts and the
  // vertex's edge list are all copied first.
  const int faces[2] = {e->faces[0], e->faces[1]};
  const int curve = e->curve;
  const int entries[2] = {gco_face_entry_count(body<gco_face>(faces[0])),
                          gco_face_entry_count(body<gco_face>(faces[1]))};
  const std::vector<int> dropped(
      body<gco_vertex>(x.start)->edges,
      body<gco_vertex>(x.start)->edges + body<gco_vertex>(x.start)->nedges);
  // The last argument names the vertex that disappears; the edge's other end is kept and takes
  // over its edges.
  ASSERT_EQ(delete_edge_merge_vertices(&block, x.edge, x.start), 0);
  // A deleted entity keeps its slot, marked by status -1, type 0 and a null body. Ids of the
  // remaining entities therefore do not shift.
  EXPECT_EQ(block.slots[x.edge].status, -1);
  EXPECT_EQ(block.slots[x.edge].header->type, 0);
  EXPECT_EQ(block.slots[x.edge].body, nullptr);
  EXPECT_EQ(block.slots[x.start].body, nullptr);
  EXPECT_EQ(block.slots[curve].header->type, 0);
  for (int j = 0; j < 2; ++j) {
    const gco_face *f = body<gco_face>(faces[j]);
    EXPECT_EQ(gco_face_entry_count(f), entries[j] - 1);
    for (int k = 0; k < gco_face_entry_count(f); ++k) EXPECT_NE(f->edgeptr[k], x.edge);
  }
  // Every other edge of the dropped vertex now ends at the kept one, which
  // lists them: the box stays linked.
  const gco_vertex *kept = body<gco_vertex>(x.end);
  for (int id : dropped) {
    if (id == x.edge) continue;
    const gco_edge *other = body<gco_edge>(id);
    EXPECT_TRUE(other->vertices[0] == x.end || other->vertices[1] == x.end) << id;
    EXPECT_NE(std::find(kept->edges, kept->edges + kept->nedges, id), kept->edges + kept->nedges);
  }
  EXPECT_EQ(std::count(kept->edges, kept->edges + kept->nedges, x.edge), 0);
  // Three edges met at each end. Both lists lose the deleted edge, which leaves 2 + 2 = 4 for the
  // kept vertex.
  EXPECT_EQ(kept->nedges, 4);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
}

TEST_F(EdgeDeletionTest, AVertexThatIsNoEndChangesNothing) {
  const edge_ends x = first_edge();
  // An end of the opposite side of the face, so it exists and is a vertex but does not belong to
  // the edge.
  const int foreign = body<gco_edge>(body<gco_face>(face(0))->edgeptr[2])->vertices[0];
  ASSERT_NE(foreign, x.start);
  ASSERT_NE(foreign, x.end);
  EXPECT_EQ(delete_edge_merge_vertices(&block, x.edge, foreign), -1);
  EXPECT_EQ(delete_edge_merge_vertices(&block, x.start, x.start), -1); // not an edge
  EXPECT_NE(block.slots[x.edge].body, nullptr);
  // A refused deletion must be refused before anything is unlinked, which the topology check
  // confirms.
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
}

TEST_F(EdgeDeletionTest, AFaceBoundedByTheEdgeAloneGoesWithIt) {
  const edge_ends x = first_edge();
  const int top = face(0);
  gco_face *f = body<gco_face>(top);
  // Once the loop count says 1, these three uv curves are no longer covered by it, so they are
  // released here while they can still be reached.
  for (int k = 1; k < 4; ++k) free_pcurve(&f->edgecurve[k]); // beyond the shortened loop
  f->nedges[0] = 1;                                          // the loop is the edge alone
  const int other = body<gco_edge>(x.edge)->faces[0] == top ? body<gco_edge>(x.edge)->faces[1]
                                                            : body<gco_edge>(x.edge)->faces[0];
  EXPECT_EQ(delete_edge_merge_vertices(&block, x.edge, x.start), 0);
  EXPECT_EQ(block.slots[top].body, nullptr);
  EXPECT_EQ(block.slots[x.edge].body, nullptr);
  // The neighbouring face had four entries and loses just the shared edge, so it survives with
  // three.
  EXPECT_EQ(gco_face_entry_count(body<gco_face>(other)), 3);
}

TEST_F(EdgeDeletionTest, AnEdgeAloneInTheFirstOfTwoLoopsIsRefused) {
  const edge_ends x = first_edge();
  gco_face *f = body<gco_face>(face(0));
  int *saved = f->nedges;
  // The same four entries are relabelled as a loop of one and a loop of three. Deleting the edge
  // would empty the first loop while the face still has another, and that is refused, unlike the
  // single-loop case.
  int split[2] = {1, 3};
  f->nedges = split;
  f->ndom = 2;
  EXPECT_EQ(delete_edge_merge_vertices(&block, x.edge, x.start), -1);
  EXPECT_NE(block.slots[x.edge].body, nullptr);
  EXPECT_NE(block.slots[x.start].body, nullptr);
  // The temporary counts live on the stack, so the face must get its own array back before the
  // block is freed.
  f->nedges = saved;
  f->ndom = 1;
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
}

TEST_F(EdgeDeletionTest, MergingWithinTheTolerance) {
  const edge_ends x = first_edge();
  const double *a = body<gco_vertex>(x.start)->xyz;
  const double *b = body<gco_vertex>(x.end)->xyz;
  double gap = 0;
  for (int c = 0; c < 3; ++c) gap += (a[c] - b[c]) * (a[c] - b[c]);
  gap = std::sqrt(gap);
  // The tolerance is compared with the distance between the vertices, and a merge at exactly that
  // distance succeeds further down. The second argument is the vertex kept, the third the one
  // dropped.
  EXPECT_EQ(merge_vertices(&block, x.end, x.start, gap * 0.999), -1);
  EXPECT_NE(block.slots[x.start].body, nullptr);
  // With a different owner the merge fails even though the tolerance is twice the gap, so vertices
  // are not joined across solids.
  body<gco_vertex>(x.start)->solid = 0;
  EXPECT_EQ(merge_vertices(&block, x.end, x.start, 2 * gap), -1);
  body<gco_vertex>(x.start)->solid = solid;
  // Merging a vertex with itself counts as done and must not delete it.
  EXPECT_EQ(merge_vertices(&block, x.end, x.end, 0), 0);

  const int before = body<gco_vertex>(x.end)->nedges + body<gco_vertex>(x.start)->nedges;
  ASSERT_EQ(merge_vertices(&block, x.end, x.start, gap), 0);
  EXPECT_EQ(block.slots[x.start].body, nullptr);
  EXPECT_EQ(block.slots[x.start].status, -1);
  const gco_vertex *kept = body<gco_vertex>(x.end);
  // Unlike the edge deletion, a merge keeps the edge between the two vertices. The lists are
  // joined without loss, 3 + 3 = 6, and the edge appears twice because both of its ends are now
  // the kept vertex.
  EXPECT_EQ(kept->nedges, before);
  EXPECT_EQ(std::count(kept->edges, kept->edges + kept->nedges, x.edge), 2);
  const gco_edge *e = body<gco_edge>(x.edge);
  EXPECT_EQ(e->vertices[0], x.end);
  EXPECT_EQ(e->vertices[1], x.end);
}

} // namespace

namespace {

// The face's surface becomes a sphere whose south pole is the point: a
// collapsed corner of the surface's parameter box.
void put_on_sphere_pole(gco_block &block, int face, const double *pole) {
  const int surface = static_cast<gco_face *>(block.slots[face].body)->surfid;
  // The surface keeps its id, so the face needs no change, but the old body has to be released
  // before the slot is given another. The header type must follow, since it tells how the body is
  // read.
  free_entity_body(block.slots, surface);
  // The centre lies one radius above the point: for a pole at (0, 0, 0) it is (0, 0, 5), and the
  // sphere's lowest point is back at the pole.
  const double centre[3] = {pole[0], pole[1], pole[2] + 5};
  const double x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  block.slots[surface].body = create_sphere(3200, 5, centre, x, z);
  block.slots[surface].header->type = 33;
}

// The flag says whether the entry before the deleted edge still has its uv curve, which decides
// whether a replacement curve can be built.
class DegenerateDeletionTest : public EdgeDeletionTest, public testing::WithParamInterface<bool> {};

TEST_P(DegenerateDeletionTest, AnEdgeEndingAtAPoleBecomesADegenerateEntry) {
  const bool neighbour_has_curve = GetParam();
  const edge_ends x = first_edge();
  const int top = face(0);
  gco_face *f = body<gco_face>(top);
  // The pole is placed at the end that is kept, so the loop still has to pass through the
  // collapsed side of the parameter box after the edge is gone.
  put_on_sphere_pole(block, top, body<gco_vertex>(x.end)->xyz);
  const int entries = gco_face_entry_count(f);
  // The edge is at position 0, so its predecessor in the loop is the last entry.
  if (!neighbour_has_curve) free_pcurve(&f->edgecurve[entries - 1]);
  ASSERT_EQ(delete_edge_merge_vertices(&block, x.edge, x.start), 0);
  // On a flat face the entry would be removed. Here it stays in place with edge id 0, the mark of
  // a degenerate side, so that the uv loop remains closed.
  EXPECT_EQ(gco_face_entry_count(f), entries);
  EXPECT_EQ(f->ndom, 1);
  EXPECT_EQ(f->edgeptr[0], 0);
  if (!neighbour_has_curve) {
    // Nothing to bridge from: the entry is left without a curve.
    EXPECT_EQ(f->edgecurve[0], nullptr);
    return;
  }
  // A straight line from where the previous curve ends to where the next
  // one begins.
  ASSERT_NE(f->edgecurve[0], nullptr);
  double line[6], before[3], after[3];
  const double ends[2] = {0, 1};
  ASSERT_EQ(eval_pcurve_points(f->edgecurve[0], 2, ends, 1, line), 0);
  ASSERT_EQ(eval_pcurve_points(f->edgecurve[entries - 1], 1, &ends[1], 1, before), 0);
  ASSERT_EQ(eval_pcurve_points(f->edgecurve[1], 1, &ends[0], 1, after), 0);
  // Just u and v are compared. The gap is bridged in the parameter plane, where one point of the
  // sphere corresponds to a whole side.
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(line[c], before[c], 1e-12);
    EXPECT_NEAR(line[3 + c], after[c], 1e-12);
  }
}

INSTANTIATE_TEST_SUITE_P(Neighbours, DegenerateDeletionTest, testing::Bool());

} // namespace

namespace {

// ---- edge trimming at curve intersections --------------------------------------------

double distance(const double *a, const double *b) {
  double sum = 0;
  for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(sum);
}

class EdgeTrimmingTest : public SolidCheckTest {
 protected:
  int vertex = -1;
  // The base set-up has to run first, because the vertex is looked up through the block it loads.
  void SetUp() override {
    SolidCheckTest::SetUp();
    vertex = body<gco_edge>(body<gco_face>(face(0))->edgeptr[0])->vertices[0];
  }
  const gco_vertex *v() const { return body<gco_vertex>(vertex); }
  // Moves the vertex by d along each of its edges, away from their far ends;
  // corner is where it was.
  void push_off_corner(double d, double corner[3]) {
    gco_vertex *moved = body<gco_vertex>(vertex);
    std::copy(moved->xyz, moved->xyz + 3, corner);
    // The directions come from the edges' curves and not from the vertex, so moving the vertex
    // inside the loop does not disturb the later steps. With three edges at right angles it ends d
    // times the square root of 3 from the corner.
    for (int i = 0; i < moved->nedges; ++i) {
      double at[3], far[3];
      ends(moved->edges[i], at, far);
      const double length = distance(at, far);
      for (int c = 0; c < 3; ++c) moved->xyz[c] -= d * (far[c] - at[c]) / length;
    }
  }
  // The two points of an edge's string, the one at the vertex first.
  void ends(int edge, double *at, double *far) const {
    const gco_edge *e = body<gco_edge>(edge);
    const double *p = body<gco_string>(e->curve)->segments[0].points;
    // The string runs from vertices[0] to vertices[1], so its first three numbers belong to the
    // tested vertex just when that vertex is vertices[0]; otherwise the halves are swapped.
    const bool starts = e->vertices[0] == vertex;
    std::copy(p + (starts ? 0 : 3), p + (starts ? 3 : 6), at);
    std::copy(p + (starts ? 3 : 0), p + (starts ? 6 : 3), far);
  }
  double tolerance_attribute() const {
    // A missing attribute is reported as -1, which cannot be confused with a stored tolerance of
    // 0.
    int row = -1, n = 1;
    double value = -1;
    if (find_attribute(block.slots, vertex, RK_KEY_VERTEX_TOL, &row) != 0) return -1;
    get_attribute_doubles(block.slots, vertex, row, &n, &value);
    return value;
  }
};

TEST_F(EdgeTrimmingTest, AVertexOnItsCurvesOnlyTrimsThem) {
  ASSERT_EQ(v()->nedges, 3);
  // The stored value of 0.5 must survive: when the vertex already lies on its curves, neither its
  // position nor its recorded tolerance is rewritten.
  ASSERT_EQ(set_double_attribute(block.slots, vertex, RK_KEY_VERTEX_TOL, "VERTEX_TOL", 0.5), 0);
  const double before[3] = {v()->xyz[0], v()->xyz[1], v()->xyz[2]};
  EXPECT_EQ(trim_face_edges_at_intersections(&block, vertex, 1e-3), 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(v()->xyz[c], before[c]);
  for (int i = 0; i < v()->nedges; ++i) {
    double at[3], far[3];
    ends(v()->edges[i], at, far);
    EXPECT_LT(distance(at, v()->xyz), 1e-12);
  }
  EXPECT_EQ(tolerance_attribute(), 0.5);
}

TEST_F(EdgeTrimmingTest, AVertexOffTheCornerMovesAndRecordsTheGapLeft) {
  ASSERT_EQ(set_double_attribute(block.slots, vertex, RK_KEY_VERTEX_TOL, "VERTEX_TOL", 0.0), 0);
  // Off the corner by d along each edge, outwards: 2 x tolerance from the
  // curves' crossing.
  double corner[3];
  // A curve runs along one of the three directions, so its distance from the vertex comes from the
  // other two: d times the square root of 2. With d = 0.002 / sqrt(2) that is 0.002, twice the
  // tolerance of 0.001.
  push_off_corner(0.002 / std::sqrt(2.0), corner);
  const gco_vertex *moved = v();
  const double start_gap = distance(moved->xyz, corner);
  EXPECT_EQ(trim_face_edges_at_intersections(&block, vertex, 1e-3), 0);
  // Every curve now ends at the vertex's foot on it, and the attribute holds
  // the largest of those gaps, which is below where the vertex began.
  double widest = 0;
  for (int i = 0; i < v()->nedges; ++i) {
    double at[3], far[3];
    ends(v()->edges[i], at, far);
    double t = 0, foot[3], gap = 0;
    // The segment starts at the end nearest the vertex, so a foot at t = 0 means the curve was cut
    // exactly where the vertex projects onto it. The gap is the distance that remains.
    project_point_to_segment(at, far, v()->xyz, 3, foot, &t, &gap);
    EXPECT_NEAR(t, 0.0, 1e-9) << "the curve ends where the vertex projects";
    widest = std::max(widest, gap);
  }
  EXPECT_NEAR(tolerance_attribute(), widest, 1e-12);
  EXPECT_LT(widest, start_gap);
  EXPECT_LT(distance(v()->xyz, corner), start_gap);
}

TEST_F(EdgeTrimmingTest, AVertexFarOffTheCornerMovesToTheCurvesCrossing) {
  // 50 tolerances out along each edge: the midpoints of the curves' points
  // are far from the corner, their crossings are on it.
  double corner[3];
  // The vertex is now about 0.071 from each curve and 0.087 from the corner. It has to come back
  // to within 0.001, so averaging nearby points of the curves would not be enough.
  push_off_corner(0.05, corner);
  EXPECT_EQ(trim_face_edges_at_intersections(&block, vertex, 1e-3), 0);
  EXPECT_LT(distance(v()->xyz, corner), 1e-3);
  for (int i = 0; i < v()->nedges; ++i) {
    double at[3], far[3];
    ends(v()->edges[i], at, far);
    EXPECT_LT(distance(at, corner), 1e-3) << i;
  }
}

TEST_F(EdgeTrimmingTest, EdgesSharingNoFaceLeaveTheVertexAlone) {
  gco_vertex *moved = body<gco_vertex>(vertex);
  // The vertex is well out of tolerance, so staying put cannot be explained by its already fitting
  // the curves. The cleared face counts below are what prevents the trimming: no two edges share a
  // face.
  moved->xyz[0] += 0.01;
  moved->xyz[1] += 0.01;
  std::vector<int> saved;
  for (int i = 0; i < moved->nedges; ++i) {
    saved.push_back(body<gco_edge>(moved->edges[i])->nfaces);
    body<gco_edge>(moved->edges[i])->nfaces = 0;
  }
  const double before[3] = {moved->xyz[0], moved->xyz[1], moved->xyz[2]};
  EXPECT_EQ(trim_face_edges_at_intersections(&block, vertex, 1e-3), 0);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(moved->xyz[c], before[c]);
  // The counts are restored so that the block is whole again when it is freed.
  for (int i = 0; i < moved->nedges; ++i) body<gco_edge>(moved->edges[i])->nfaces = saved[i];
}

TEST_F(EdgeTrimmingTest, OnlyVerticesWithSoundEdgesAreTrimmed) {
  EXPECT_EQ(trim_face_edges_at_intersections(&block, face(0), 1e-3), -1);
  gco_vertex *bad = body<gco_vertex>(vertex);
  const int saved = bad->edges[1];
  // A negative id names no slot. One bad entry among the vertex's edges must make the call fail.
  bad->edges[1] = -saved;
  EXPECT_EQ(trim_face_edges_at_intersections(&block, vertex, 1e-3), -1);
  bad->edges[1] = saved;
  // This service takes a face and trims at its vertices, so the vertex id is the wrong kind of
  // entity here, the reverse of the first check.
  EXPECT_EQ(trim_extracted_face_edges(&block, vertex), -1);
  EXPECT_EQ(trim_extracted_face_edges(&block, face(0)), 0);
}

TEST_F(EdgeTrimmingTest, CurveEndsMoveOnlyOnTheirOwnHalf) {
  const int edge = v()->edges[0];
  const int curve = body<gco_edge>(edge)->curve;
  double at[3], far[3];
  ends(edge, at, far);
  const bool starts = body<gco_edge>(edge)->vertices[0] == vertex;
  // Beyond the middle: the start stays.
  EXPECT_EQ(trim_edge_curve_end(block.slots, curve, 0.75, 0), 0);
  double now[3], other[3];
  ends(edge, now, other);
  EXPECT_EQ(distance(starts ? now : other, starts ? at : far), 0.0);
  // A negative parameter extends the line backwards by half its length: a start at 0 with an end
  // at 2 would move to -1.
  EXPECT_EQ(trim_edge_curve_end(block.slots, curve, -0.5, 0), 0);
  const double *p = body<gco_string>(curve)->segments[0].points;
  const double *a = starts ? at : far, *b = starts ? far : at;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], a[c] - 0.5 * (b[c] - a[c]), 1e-12);
}

} // namespace

namespace {

// ---- face extraction -------------------------------------------------------------------

class ExtractionTest : public SolidCheckTest {
 protected:
  // Replaces the base set-up instead of calling it, since this part has a hole and the block must
  // be filled once only.
  void SetUp() override {
    model_unit_factor = 1.0;
    ASSERT_EQ(gco_fixture_block_part(&block, true), 0);
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].header->type == 26) solid = id;
  }
  int hole_face() const {
    const gco_bsolid *s = body<gco_bsolid>(solid);
    // The wall of the hole is the last face of the first shell, whose face count is nfaces[0].
    return s->faces[s->nfaces[0] - 1];
  }
};

TEST_F(ExtractionTest, ASeamEdgeStaysOneEdgeWithItsEndsShared) {
  const int count = block.count;
  int made = -1;
  ASSERT_EQ(extract_face(&block, hole_face(), &made), 0);
  // New entities are appended, and the solid comes first, so its id equals the old slot count.
  EXPECT_EQ(made, count);
  EXPECT_EQ(block.slots[made].header->type, 27);
  const gco_face *f = body<gco_face>(body<gco_bsolid>(made)->faces[0]);
  ASSERT_EQ(gco_face_entry_count(f), 4);
  // Entries: low circle, seam, high circle, seam again.
  EXPECT_EQ(f->edgeptr[1], f->edgeptr[3]);
  const gco_edge *seam = body<gco_edge>(f->edgeptr[1]);
  // The seam is used twice by the same face. Both uses must refer to one edge, whose two face
  // links are then equal.
  EXPECT_EQ(seam->nfaces, 2);
  EXPECT_EQ(seam->faces[0], seam->faces[1]);
  // Solid, face, surface, three edges with their curves, two vertices.
  EXPECT_EQ(block.count - count, 3 + 2 * 3 + 2);
  // The closed circles start at the very vertices that end the seam: the ids are compared, so two
  // separate vertices at the same place would fail.
  EXPECT_EQ(body<gco_edge>(f->edgeptr[0])->vertices[0], seam->vertices[0]);
  EXPECT_EQ(body<gco_edge>(f->edgeptr[2])->vertices[0], seam->vertices[1]);
  EXPECT_EQ(check_solid_topology(&block, made), 0);
}

TEST_F(ExtractionTest, AFailedExtractionLeavesTheBlockAsItWas) {
  const int face = body<gco_bsolid>(solid)->faces[0];
  const int surface = body<gco_face>(face)->surfid;
  // Removing the surface's body and header makes the copy fail after the face itself has been
  // accepted, which tests that slots already appended are taken back.
  free_entity_body(block.slots, surface);
  free(block.slots[surface].header);
  block.slots[surface].header = nullptr;
  const int count = block.count;
  int made = -1;
  EXPECT_EQ(extract_face(&block, face, &made), -1);
  EXPECT_EQ(block.count, count);
  // The others are still extracted: the bottom with the hole's circle (five
  // edges, five vertices), four sides and the wall of the hole.
  EXPECT_EQ(extract_solid_faces(&block, solid), -1);
  EXPECT_EQ(block.count - count, (3 + 2 * 5 + 5) + 4 * 15 + (3 + 2 * 3 + 2));
}

} // namespace

namespace {

TEST_F(ExtractionTest, AFaceIsExtractedIntoAnotherBlock) {
  gco_block other{};
  const int count = block.count;
  int made = -1;
  ASSERT_EQ(extract_face_block(&block, hole_face(), &other, &made), 0);
  EXPECT_EQ(made, 0);
  // The count is the same 11 slots as for extraction within one block, but numbered from 0: solid
  // 0, face 1, surface 2.
  EXPECT_EQ(other.count, 3 + 2 * 3 + 2);
  EXPECT_EQ(block.count, count);
  EXPECT_EQ(check_solid_topology(&other, made), 0);
  // The surface is the destination's own copy.
  const gco_face *f = static_cast<gco_face *>(other.slots[1].body);
  EXPECT_EQ(f->surfid, 2);
  EXPECT_NE(other.slots[2].body, block.slots[body<gco_face>(hole_face())->surfid].body);
  // A solid is not a face, so the call fails, and the entities already in the destination must
  // stay as they are.
  EXPECT_EQ(extract_face_block(&block, solid, &other, &made), -1);
  EXPECT_EQ(other.count, 3 + 2 * 3 + 2);
  // The fixture frees just its own block, and because the bodies were copied, freeing both
  // releases nothing twice.
  free_gco_block(&other);
}

} // namespace

namespace {

TEST_F(ExtractionTest, CornerVerticesKeepTheirOwnHeaders) {
  const int face = body<gco_bsolid>(solid)->faces[2]; // a side
  const gco_face *f = body<gco_face>(face);
  const int corner = body<gco_edge>(f->edgeptr[0])->vertices[0];
  // One corner alone gets an unusual layer, so the test can tell a header copied from the source
  // vertex from one taken over from the new solid.
  block.slots[corner].header->layer = 77;
  int made = -1;
  ASSERT_EQ(extract_face(&block, face, &made), 0);
  const gco_face *copy = body<gco_face>(body<gco_bsolid>(made)->faces[0]);
  const gco_edge *e = body<gco_edge>(copy->edgeptr[0]);
  const int fresh = e->vertices[0];
  EXPECT_EQ(block.slots[fresh].header->type, 23);
  EXPECT_EQ(block.slots[fresh].header->layer, 77);
  EXPECT_EQ(block.slots[e->vertices[1]].header->layer, block.slots[made].header->layer);
  EXPECT_EQ(body<gco_vertex>(fresh)->solid, made);
}

} // namespace

namespace {

TEST_F(ExtractionTest, AClosedCircleIsTrimmedToAFullTurnAtItsVertex) {
  const gco_face *wall = body<gco_face>(hole_face());
  const int circle_edge = wall->edgeptr[0];
  const gco_edge *e = body<gco_edge>(circle_edge);
  // A closed edge has the same vertex at both ends, so trimming must not collapse the curve to
  // nothing between two equal parameters.
  ASSERT_EQ(e->vertices[0], e->vertices[1]);
  gco_conic *circle = body<gco_conic>(e->curve);
  // The circle starts a radian past its vertex.
  circle->start_angle = 1.0;
  circle->end_angle = 1.0 + 2 * M_PI;
  EXPECT_EQ(trim_face_edges_at_intersections(&block, e->vertices[0], 1e-3), 0);
  EXPECT_NEAR(circle->end_angle - circle->start_angle, 2 * M_PI, 1e-12);
  // The remainder accepts a start at 0 as well as at any other multiple of a full turn, since
  // these name the same point.
  EXPECT_NEAR(std::remainder(circle->start_angle, 2 * M_PI), 0.0, 1e-9);
}

} // namespace

namespace {

TEST_F(SolidCheckTest, AUvCurveEndingOffItsVertexIsReported) {
  gco_face *f = body<gco_face>(face(0));
  gco_pcurve *uv = f->edgecurve[0];
  ASSERT_NE(uv, nullptr);
  // The vertex and the edge's curve stay untouched, so the mismatch can come from the face's uv
  // curve alone. The surface is a plane with lengths as parameters, so 0.01 in u is also a
  // distance of 0.01.
  uv->points[0] += 0.01; // the start, in the plane's u
  const gco_edge *e = body<gco_edge>(f->edgeptr[0]);
  // The uv curve runs in loop direction, so its start belongs to vertices[1] when the face uses
  // the edge backwards.
  const int start = f->direction[0] > 0 ? e->vertices[0] : e->vertices[1];
  double distance = 0;
  EXPECT_EQ(
      check_vertex_edge_distance(&block, start, f->edgeptr[0], face(0), solid, 1e-3, 0, &distance),
      5);
  EXPECT_NEAR(distance, 0.01, 1e-9);
  int result = 0;
  const std::string text =
      messages_of([&] { result = check_solid_geometry_default(&block, solid); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(text.find("(id " + std::to_string(start) + ") not on face uv curve 0.010000"),
            std::string::npos)
      << text;
}

} // namespace

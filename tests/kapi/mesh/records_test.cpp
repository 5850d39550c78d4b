// Mesh model records: the adders with their refusals and ordered forms, LOD
// and object look-up, copies and merges, boxes, appearances and ranges.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kapi/mesh/kot_fixture.h"

namespace {

using Records = KotTest;

// One position with two normals gives two vertices on one shared coordinate, and such a pair makes
// a triangle without area. The refusal therefore has to compare coordinates, since comparing
// vertex pointers would let a and b through.
TEST_F(Records, TriangleOnTwoCoordinatesIsRefusedAndCounted) {
  const float p[3] = {0, 0, 0};
  kotVertex *a = withNormal(p, 0, 0, 1), *b = withNormal(p, 0, 1, 0), *c = at(1, 0);
  ASSERT_NE(a, b);
  ASSERT_EQ(a->coord, b->coord);
  // The shared pair sits at corners 0 and 1 here, then at corners 1 and 2 in the next call. Each
  // call adds one to refusedTriangles, hence the count of 2 below.
  EXPECT_EQ(kotObjectAddTriangle(group, object, a, b, c), nullptr);
  EXPECT_EQ(kotObjectAddTriangle(group, object, c, a, b), nullptr);
  EXPECT_EQ(group->refusedTriangles, 2);
  EXPECT_EQ(object->triangleCount, 0);
  EXPECT_EQ(object->triangles, nullptr);
  // A refusal must leave no use record on the vertices, or a would list a triangle that does not
  // exist.
  EXPECT_EQ(a->uses, nullptr);
  // A missing vertex (a refused position) is refused without being counted.
  EXPECT_EQ(kotObjectAddTriangle(group, object, a, nullptr, c), nullptr);
  EXPECT_EQ(group->refusedTriangles, 2);

  kotTriangle *t = kotObjectAddTriangle(group, object, a, at(1, 0), at(0, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(object->triangleCount, 1);
  EXPECT_EQ(t->object, object);
  // (0,0), (1,0), (0,1) runs counter-clockwise, so the cross product of the edges (1,0,0) and
  // (0,1,0) gives +1 in z.
  EXPECT_FLOAT_EQ(t->normal[2], 1);
  EXPECT_EQ(uses(a, KOT_USE_TRIANGLE), 1);
}

// Lines follow the same rule as triangles but count in refusedLines: the two vertices at (1, 2, 3)
// differ only in their normals, so the segment would have no length.
TEST_F(Records, LineOnOneCoordinateIsRefusedAndCounted) {
  const float p[3] = {1, 2, 3};
  EXPECT_EQ(kotObjectAddLine(group, object, withNormal(p, 1, 0, 0), withNormal(p, 0, 1, 0)),
            nullptr);
  EXPECT_EQ(group->refusedLines, 1);
  kotLine *line = kotObjectAddLine(group, object, at(0, 0), at(1, 0));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(uses(line->vertices[0], KOT_USE_LINE), 1);
  EXPECT_EQ(kotLineGetOtherVertex(line, line->vertices[0]), line->vertices[1]);
  EXPECT_EQ(kotObjectCountLines(object), 1);
}

// A strip of n vertices makes n - 2 triangles, each sharing two vertices with the one before.
TEST_F(Records, StripOfFiveVerticesMakesThreeChainedTriangles) {
  kotVertex *v[5] = {at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0)};
  kotRun *run = kotObjectAddStrip(group, object, 5, v);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(object->stripRuns, run);
  EXPECT_TRUE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  std::vector<kotTriangle *> t = chain(run->first);
  ASSERT_EQ(t.size(), 3u);
  // The second triangle takes its last two corners swapped, (1, 3, 2) instead of (1, 2, 3).
  // Without the swap it would face away from its neighbours: with these positions all three
  // triangles run clockwise in the xy plane.
  const int corners[3][3] = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}};
  for (int i = 0; i < 3; i++)
    for (int c = 0; c < 3; c++) EXPECT_EQ(t[i]->vertices[c], v[corners[i][c]]) << i << c;
  EXPECT_EQ(object->triangleCount, 3);

  kotVertex **back = nullptr;
  // The vertices are recovered from the run into a new array, which the caller releases with free.
  // The return value is the number of vertices, 5, not the number of triangles.
  ASSERT_EQ(kotStripGetVertices(run, &back), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(back[i], v[i]);
  std::free(back);
}

// Each fan triangle starts at v[0] and takes the next two neighbours, so five vertices give
// (0,1,2), (0,2,3) and (0,3,4). The corners of t[2] are checked against the last of these.
TEST_F(Records, FanOfFiveVerticesConvertsBack) {
  kotVertex *v[5] = {at(0, 0), at(2, 0), at(2, 1), at(1, 2), at(0, 2)};
  kotRun *run = kotObjectAddFan(group, object, 5, v);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(object->fanRuns, run);
  std::vector<kotTriangle *> t = chain(run->first);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2]->vertices[0], v[0]);
  EXPECT_EQ(t[2]->vertices[1], v[3]);
  EXPECT_EQ(t[2]->vertices[2], v[4]);
  kotVertex **back = nullptr;
  ASSERT_EQ(kotFanGetVertices(run, &back), 5);
  for (int i = 0; i < 5; i++) EXPECT_EQ(back[i], v[i]);
  std::free(back);
}

// Without raw runs, two vertices cannot form a triangle, so both adders return null.
TEST_F(Records, ShortRunsAndRawRuns) {
  kotVertex *v[3] = {at(0, 0), at(1, 0), at(0, 1)};
  EXPECT_EQ(kotObjectAddFan(group, object, 2, v), nullptr);
  EXPECT_EQ(kotObjectAddStrip(group, object, 2, v), nullptr);
  // Raw mode stores the vertex list itself instead of building triangles. The minimum then differs
  // by kind: a strip of two vertices is accepted, while a fan of two is still refused.
  object->mode |= KOT_MODE_RAW_RUNS;
  EXPECT_EQ(kotObjectAddFan(group, object, 2, v), nullptr);
  kotRun *strip = kotObjectAddStrip(group, object, 2, v);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->count, 2);
  EXPECT_EQ(strip->vertices[1], v[1]);
  // The run keeps its own array of vertex pointers, so the caller's array may go out of scope
  // after the call.
  EXPECT_NE(strip->vertices, v);
  kotRun *fan = kotObjectAddFan(group, object, 3, v);
  ASSERT_NE(fan, nullptr);
  EXPECT_EQ(fan->count, 3);
  EXPECT_EQ(object->triangleCount, 0); // raw runs make no triangles
  kotVertex **back = nullptr;
  // The getter serves raw runs too, and again returns an array that the caller must free.
  EXPECT_EQ(kotFanGetVertices(fan, &back), 3);
  EXPECT_EQ(back[2], v[2]);
  std::free(back);
}

// The first triangle is added outside any ordered form, so the object already holds one that no
// run or list can name. From then on the object cannot claim that its ordered forms cover all its
// triangles.
TEST_F(Records, StripOntoUnorderedTrianglesStaysPlain) {
  kotObjectAddTriangle(group, object, at(5, 5), at(6, 5), at(5, 6));
  kotVertex *v[4] = {at(0, 0), at(0, 1), at(1, 0), at(1, 1)};
  // Null here does not mean that nothing was added: the strip's two triangles join the one already
  // there, giving 3. Only the run record is missing.
  EXPECT_EQ(kotObjectAddStrip(group, object, 4, v), nullptr);
  EXPECT_EQ(object->triangleCount, 3);
  EXPECT_FALSE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  EXPECT_EQ(object->stripRuns, nullptr);
  for (kotTriangle *t = object->triangles; t; t = t->next) EXPECT_EQ(t->ordered, nullptr);
}

TEST_F(Records, RefusedPieceOfAStripEndsTheOrderedForm) {
  kotVertex *good[3] = {at(0, 0), at(1, 0), at(0, 1)};
  ASSERT_NE(kotObjectAddStrip(group, object, 3, good), nullptr);
  // Strips and list triangles can live side by side in one ordered object, so this call keeps the
  // mode set and starts the orderedTriangles chain.
  ASSERT_NE(kotObjectAddListTriangle(group, object, at(4, 4), at(5, 4), at(4, 5)), nullptr);
  ASSERT_NE(object->orderedTriangles, nullptr);
  kotVertex *bad[4] = {at(0, 3), at(1, 3), at(0, 3), at(1, 4)}; // first triangle degenerate
  EXPECT_EQ(kotObjectAddStrip(group, object, 4, bad), nullptr);
  EXPECT_EQ(object->triangleCount, 3); // (v1, v3, v2) was made, (v0, v1, v0) was not
  EXPECT_EQ(group->refusedTriangles, 1);
  // One refused piece ends the ordered form of the whole object, including the earlier good strip
  // and the list triangle. Their triangles remain, which is why the count is 1 + 1 + 1 = 3.
  EXPECT_FALSE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_EQ(object->orderedTriangles, nullptr);
}

TEST_F(Records, ListTrianglesAreOrderedOnlyFromAnEmptyOrOrderedObject) {
  kotTriangle *t1 = kotObjectAddListTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotTriangle *t2 = kotObjectAddListTriangle(group, object, at(2, 0), at(3, 0), at(2, 1));
  EXPECT_EQ(object->orderedTriangles, t2);
  // The chain is built at its head: the newest triangle comes first and its ordered link leads to
  // the one filed before.
  EXPECT_EQ(t2->ordered, t1);

  // Another key with the same null appearance yields a second object in the same LOD, so this half
  // starts without the ordered triangles above.
  kotObject *plain = kotLodGetObject(lod, nullptr, 1);
  kotObjectAddTriangle(group, plain, at(0, 5), at(1, 5), at(0, 6));
  kotObjectAddListTriangle(group, plain, at(2, 5), at(3, 5), at(2, 6));
  EXPECT_EQ(plain->orderedTriangles, nullptr);
  EXPECT_FALSE(plain->mode & KOT_MODE_TRIANGLES_ORDERED);
}

TEST_F(Records, PolylineWithADegenerateSegmentFreesEveryPolylineRecord) {
  kotVertex *first[3] = {at(0, 0), at(1, 0), at(2, 0)};
  // Three vertices make two segments, and the empty object becomes ordered in lines.
  kotPolyline *p = kotObjectAddPolyline(group, object, 3, first);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(object->mode & KOT_MODE_LINES_ORDERED);
  kotVertex **back = nullptr;
  ASSERT_EQ(kotPolylineGetVertices(p, &back), 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(back[i], first[i]);
  std::free(back);

  const float q[3] = {5, 5, 0};
  // Four vertices ask for three segments, but the middle one joins two vertices on the coordinate
  // (5, 5, 0). The outer two are still made, so the object has 2 + 2 = 4 lines and one refusal.
  kotVertex *second[4] = {at(4, 4), withNormal(q, 1, 0, 0), withNormal(q, 0, 1, 0), at(6, 6)};
  EXPECT_EQ(kotObjectAddPolyline(group, object, 4, second), nullptr);
  EXPECT_EQ(kotObjectCountLines(object), 4);
  EXPECT_EQ(group->refusedLines, 1);
  // The earlier polyline goes as well, so p must not be used after this point. Its two lines stay
  // in the object as plain lines.
  EXPECT_EQ(object->polylines, nullptr);
  EXPECT_FALSE(object->mode & KOT_MODE_LINES_ORDERED);
  EXPECT_EQ(kotObjectAddPolyline(group, object, 1, first), nullptr);
}

// List lines keep the same rule as list triangles: the newest is at the head of the ordered chain,
// and a plain line added first prevents the chain from starting.
TEST_F(Records, ListLinesAreOrderedOnlyFromAnEmptyOrOrderedObject) {
  kotLine *l1 = kotObjectAddListLine(group, object, at(0, 0), at(1, 0));
  kotLine *l2 = kotObjectAddListLine(group, object, at(1, 0), at(2, 0));
  EXPECT_EQ(object->orderedLines, l2);
  EXPECT_EQ(l2->ordered, l1);
  kotObject *plain = kotLodGetObject(lod, nullptr, 1);
  kotObjectAddLine(group, plain, at(0, 0), at(1, 0));
  kotObjectAddListLine(group, plain, at(1, 0), at(2, 0));
  EXPECT_EQ(plain->orderedLines, nullptr);
}

TEST_F(Records, PointsAndTexts) {
  kotVertex *v = at(1, 1, 1);
  kotPoint *p = kotObjectAddPoint(group, object, v);
  const float x[3] = {1, 0, 0}, y[3] = {0, 2, 0};
  // The string is stored as given, so the percent sign must come back untouched. The y axis has
  // length 2 and is kept at that length rather than normalised.
  kotText *t = kotObjectAddText(group, object, v, x, y, "%uabc");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->string, "%uabc");
  EXPECT_EQ(t->kind, 0);
  EXPECT_EQ(t->yAxis[1], 2);
  // Point and text share one vertex, which carries a separate use record for each kind. Both
  // deletions must take their own record away before the uses list is empty again.
  EXPECT_EQ(uses(v, KOT_USE_POINT), 1);
  EXPECT_EQ(uses(v, KOT_USE_TEXT), 1);
  kotTextDelete(t);
  kotPointDelete(p);
  EXPECT_EQ(v->uses, nullptr);
  EXPECT_EQ(object->points, nullptr);
  EXPECT_EQ(object->texts, nullptr);
}

TEST_F(Records, LodLookUpBySwitchValuesAndCentre) {
  kotLodGroup *g = kotLodGroupCreate();
  kotLod *a = kotLodGroupGetLod(g, 0, -1, nullptr);
  EXPECT_EQ(kotLodGroupGetLod(g, 0, -1, nullptr), a);
  const float c1[3] = {1, 2, 3}, c2[3] = {1, 2, 4};
  // The switch values equal those of a, so only the presence of a centre sets the two apart. A
  // look-up without a centre must not return b, nor the reverse.
  kotLod *b = kotLodGroupGetLod(g, 0, -1, c1);
  EXPECT_NE(b, a);
  EXPECT_EQ(b->hasCentre, 1);
  EXPECT_EQ(kotLodGroupGetLod(g, 0, -1, c1), b);
  // c2 differs from c1 only in its last component, 4 against 3, which is enough to make a new LOD.
  // The next call shows that b is still found with d behind it.
  kotLod *d = kotLodGroupGetLod(g, 0, -1, c2);
  kotLod *e = kotLodGroupGetLod(g, 0, -1, c1);
  EXPECT_EQ(e, b);
  EXPECT_NE(d, b);
  kotLod *f = kotLodGroupGetLod(g, 5, 10, nullptr);
  float nan = std::nanf("");
  kotLod *n1 = kotLodGroupGetLod(g, nan, -1, nullptr);
  EXPECT_NE(kotLodGroupGetLod(g, nan, -1, nullptr), n1); // NaN matches nothing
  // LODs are appended in order.
  std::vector<kotLod *> order;
  for (kotLod *l = g->lods; l; l = l->next) order.push_back(l);
  // The NaN look-ups append LODs of their own after f, so the size is checked as a minimum and
  // only the first four places are compared.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], a);
  EXPECT_EQ(order[1], b);
  EXPECT_EQ(order[2], d);
  EXPECT_EQ(order[3], f);
  EXPECT_EQ(f->lodGroup, g);
  kotLodGroupDelete(g);
}

TEST_F(Records, ObjectsAreFoundByAppearanceAndKey) {
  kappAppearance *red = kappAppearanceCreate();
  // The object the test starts with is the one for a null appearance and key 0, so this look-up
  // finds it instead of creating another.
  EXPECT_EQ(kotLodGetObject(lod, nullptr, 0), object);
  kotObject *redPlain = kotLodGetObject(lod, red, 0);
  kotObject *redNormals = kotLodGetObject(lod, red, 1);
  EXPECT_NE(redPlain, object);
  EXPECT_NE(redNormals, redPlain);
  EXPECT_EQ(lod->objects, redNormals); // new objects at the head
  EXPECT_EQ(kotLodGetObject(lod, red, 1), redNormals);
  EXPECT_EQ(redNormals->key, 1);
  EXPECT_EQ(redNormals->appearance, red);

  // Before the call the list runs redNormals, redPlain, object. Reversed, it begins with the
  // oldest object.
  kotLodGroupReverseObjects(lodGroup);
  EXPECT_EQ(lod->objects, object);
  // Deleting an object also takes it out of its LOD's list, leaving one. The appearance is freed
  // after both objects that point to it are gone.
  kotObjectDelete(redNormals);
  kotObjectDelete(redPlain);
  EXPECT_EQ(length(lod->objects), 1);
  kappAppearanceFree(red);
}

TEST_F(Records, SetAppearanceLeavesWireframeObjects) {
  kappAppearance *blue = kappAppearanceCreate(), *green = kappAppearanceCreate();
  // The wireframe appearance is recognised by its address. Objects that carry it are passed over
  // when an appearance is set for a LOD group or a whole group.
  kotObject *wire = kotLodGetObject(lod, &kappWireframe, 0);
  kotLodGroupSetAppearance(lodGroup, blue);
  EXPECT_EQ(object->appearance, blue);
  EXPECT_EQ(wire->appearance, &kappWireframe);
  // Replacement touches only objects that hold blue at this moment, in contrast to the set calls
  // around it.
  kotGroupReplaceAppearance(group, blue, green);
  EXPECT_EQ(object->appearance, green);
  // Null is a valid value here and clears the appearance.
  kotGroupSetAppearance(group, nullptr);
  EXPECT_EQ(object->appearance, nullptr);
  EXPECT_EQ(wire->appearance, &kappWireframe);
  kappAppearanceFree(blue);
  kappAppearanceFree(green);
}

TEST_F(Records, Boxes) {
  kotBox box;
  kotLod *empty = kotLodGroupGetLod(lodGroup, 1, -1, nullptr);
  // An LOD without geometry returns -1 and leaves the box inverted, min at the largest float and
  // max at its negative. Any ordinary point grown into such a box replaces both ends.
  EXPECT_EQ(kotLodGetBBox(empty, &box), -1);
  EXPECT_EQ(box.min[0], 3.4028235e38f);
  EXPECT_EQ(box.max[2], -3.4028235e38f);

  kotObjectAddTriangle(group, object, at(0, 0, 0), at(1, 0, 0), at(0, 2, 0));
  kotObjectAddLine(group, object, at(-1, 0, 0), at(0, 0, 5));
  kotObjectAddPoint(group, object, at(0, -3, 0));
  const float axis[3] = {1, 0, 0};
  kotObjectAddText(group, object, at(0, 0, -4), axis, axis, "t");
  EXPECT_EQ(kotObjectGetBBox(object, &box), 0);
  // Each kind of record supplies at least one bound: the line gives x = -1 and z = 5, the point y
  // = -3, the text position z = -4, and the triangle x = 1 and y = 2. Leaving out one kind would
  // change the result.
  const float expect[6] = {-1, -3, -4, 1, 2, 5};
  EXPECT_EQ(std::memcmp(&box, expect, sizeof expect), 0);
  EXPECT_EQ(kotLodGetBBox(lod, &box), 0);
  // The group also contains the empty LOD from above. It must neither turn the result into -1 nor
  // disturb the box.
  EXPECT_EQ(kotLodGroupGetBBox(lodGroup, &box), 0);
  EXPECT_EQ(std::memcmp(&box, expect, sizeof expect), 0);
  kotLodGroup *other = kotLodGroupCreate();
  kotLodGroupGetLod(other, 0, -1, nullptr);
  EXPECT_EQ(kotLodGroupGetBBox(other, &box), -1);
  kotLodGroupDelete(other);
}

// Growing by a point that lies inside on some axes and outside on others, a
// negative zero beside a zero (the first stays), and a NaN component (no
// change on that axis).
TEST_F(Records, BoxGrowsComponentWise) {
  kotBox box;
  kotBoxReset(&box);
  const float nan = std::nanf("");
  const float points[][3] = {{0, 1, -2}, {-0.0f, 3, -5}, {4, nan, 0}, {nan, -1, nan}};
  for (const auto &p : points) kotBoxGrow(&box, p);
  // On x the values 0, -0 and 4 give 0 to 4; on y 1, 3 and -1 give -1 to 3; on z -2, -5 and 0 give
  // -5 to 0. The NaN components drop out.
  const float expect[6] = {0, -1, -5, 4, 3, 0};
  // The comparison is by bytes because 0 == -0 holds for floats: a negative zero that replaced the
  // first zero would pass an ordinary equality test.
  EXPECT_EQ(std::memcmp(&box, expect, sizeof expect), 0);
  EXPECT_FALSE(std::signbit(box.min[0]));
}

TEST_F(Records, CopyWithinTheGroupSharesVertices) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1), *d = at(1, 1);
  kotTriangle *t1 = kotObjectAddTriangle(group, object, a, b, c);
  kotTriangle *t2 = kotObjectAddTriangle(group, object, b, d, c);
  kotObjectAddLine(group, object, a, d);
  kotObject *target = kotLodGetObject(lod, nullptr, 1);
  kotObjectAddListTriangle(group, target, at(5, 5), at(6, 5), at(5, 6));
  ASSERT_TRUE(target->mode & KOT_MODE_TRIANGLES_ORDERED);
  // Without a matrix the copied records refer to the source's own vertices, so the group's vertex
  // count must not move.
  int vertices = group->vertices;
  kotObjectCopyInto(group, target, object, nullptr);
  EXPECT_EQ(group->vertices, vertices);
  EXPECT_EQ(target->triangleCount, 3);
  // Source lists are walked from the head and copies pushed at the head.
  kotTriangle *copy = target->triangles;
  // The source list runs t2, t1. Copying t2 first and then t1, each to the head, leaves the copy
  // of t1 in front, followed by that of t2 and then the target's own triangle.
  EXPECT_EQ(copy->vertices[0], t1->vertices[0]);
  EXPECT_EQ(copy->next->vertices[1], t2->vertices[1]);
  EXPECT_EQ(kotObjectCountLines(target), 1);
  // The copies arrive as plain triangles, so the target loses its ordered form although its own
  // list triangle is still there, as the count 1 + 2 = 3 shows.
  EXPECT_FALSE(target->mode & KOT_MODE_TRIANGLES_ORDERED);
  EXPECT_EQ(target->orderedTriangles, nullptr);
}

TEST_F(Records, CopyWithATransformMakesTransformedVertices) {
  const float n[3] = {0, 0, 1};
  const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0};
  kotVertex *v[3];
  const float *p[3] = {p0, p1, p2};
  for (int i = 0; i < 3; i++) v[i] = kotGroupAddVertex(group, 1, p[i], n, nullptr, nullptr);
  kotObjectAddTriangle(group, object, v[0], v[1], v[2]);
  const float x[3] = {1, 0, 0};
  kotObjectAddText(group, object, v[0], x, x, "a");
  // A quarter turn about x, then a move by (10, 0, 0).
  const float m[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 10, 0, 0, 1};
  // The matrix multiplies row vectors, with the move in elements 12 to 14. The normal (0, 0, 1)
  // picks the third row and becomes (0, -1, 0), which is the -1 checked below.
  kotObject *copy = kotObjectCopy(group, object, m);
  ASSERT_NE(copy, nullptr);
  // The source remembers its latest copy in this field. The copy belongs to no LOD, so the test
  // has to delete it itself.
  EXPECT_EQ(object->copy, copy);
  EXPECT_EQ(copy->lod, nullptr);
  kotTriangle *t = copy->triangles;
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->vertices[0]->coord->position[0], 10);
  EXPECT_FLOAT_EQ(t->vertices[2]->coord->position[2], 1); // (0, 1, 0) -> (10, 0, 1)
  EXPECT_NEAR(t->vertices[0]->values[1], -1, 1e-6);       // the normal turns too
  EXPECT_NE(t->vertices[0], v[0]);
  // Axes are directions and take only the turn: x stays 1, where adding the move would give 11.
  EXPECT_FLOAT_EQ(copy->texts->xAxis[0], 1);
  EXPECT_STREQ(copy->texts->string, "a");
  // Each text owns its string, so source and copy can be deleted independently.
  EXPECT_NE(copy->texts->string, object->texts->string);
  kotObjectDelete(copy);
}

TEST_F(Records, LodCopiesAndMerges) {
  kappAppearance *red = kappAppearanceCreate();
  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotObject *redObject = kotLodGetObject(lod, red, 0);
  kotObjectAddLine(group, redObject, at(0, 0), at(2, 2));
  const float centre[3] = {1, 1, 1};
  kotLod *far = kotLodGroupGetLod(lodGroup, 100, -1, centre);
  far->key = 2;
  kotObjectAddPoint(group, kotLodGetObject(far, nullptr, 0), at(3, 3));

  // The last row moves everything by 5 along x, LOD centres included: (1, 1, 1) becomes (6, 1, 1).
  const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
  kotLodGroup *copy = kotLodGroupCopy(group, lodGroup, move);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(group->lodGroups, copy);
  ASSERT_EQ(length(copy->lods), 2);
  kotLod *c0 = copy->lods, *c1 = c0->next;
  EXPECT_EQ(c0->nearValue, 0);
  EXPECT_EQ(c1->nearValue, 100);
  EXPECT_EQ(c1->key, 2);
  EXPECT_EQ(c1->centre[0], 6);
  EXPECT_EQ(length(c0->objects), 2);
  // The copy field of the source object leads to its counterpart in the copied LOD, the one with
  // the same appearance and key.
  EXPECT_EQ(object->copy, kotLodGetObject(c0, nullptr, 0));
  EXPECT_EQ(kotLodGetObject(c0, red, 0)->lines->vertices[0]->coord->position[0], 5);

  // Merging the copy back: LODs matched by switch values (the moved centre
  // makes a new one), objects by appearance and key.
  kotLodGroupMerge(group, lodGroup, copy);
  // Merging empties the source group of its LODs but neither deletes it nor takes it out of the
  // model group.
  EXPECT_EQ(copy->lods, nullptr);
  EXPECT_EQ(copy->group, group);
  // The two LODs without a centre are merged into one. The other stays apart because its centre is
  // now at x = 6 instead of 1, so 2 + 1 = 3 remain.
  EXPECT_EQ(length(lodGroup->lods), 3);
  EXPECT_EQ(object->triangleCount, 2);
  EXPECT_EQ(kotObjectCountLines(redObject), 2);

  kotLod *target = kotLodCreate();
  kotLodCopyObjectsInto(group, target, lod, nullptr);
  EXPECT_EQ(length(target->objects), 2);
  kotLodDelete(target);
  kappAppearanceFree(red);
}

TEST_F(Records, FirstLodRange) {
  kotGroup *empty = kotGroupCreate();
  EXPECT_EQ(kotGroupGetFirstLodRange(empty), KOT_RANGE_NONE);
  kotGroupDelete(empty);
  kotLodGroupGetLod(lodGroup, 50, -1, nullptr);
  kotLodGroup *other = kotLodGroupCreate();
  kotGroupAddLodGroup(group, other);
  kotLodGroupGetLod(other, 20, -1, nullptr);
  // The near values are now 30 and 50 in the first LOD group and 20 in the second. The search
  // spans both groups: ascending ranges start at the smallest, 20, and descending ranges at the
  // largest, 50.
  lod->nearValue = 30;
  EXPECT_EQ(kotGroupGetFirstLodRange(group), 20);
  group->descendingRanges = 1;
  EXPECT_EQ(kotGroupGetFirstLodRange(group), 50);
}

TEST_F(Records, ClearDeleteAndUnlink) {
  kotVertex *a = at(0, 0), *b = at(1, 0), *c = at(0, 1);
  // Vertex a ends up used by a triangle, a line and a point, so its empty uses list after the
  // clear shows that all three kinds were released.
  kotVertex *strip[4] = {a, b, c, at(1, 1)};
  kotObjectAddStrip(group, object, 4, strip);
  kotObjectAddPolyline(group, object, 3, strip);
  kotObjectAddPoint(group, object, a);
  kotObjectClear(object);
  EXPECT_EQ(object->triangleCount, 0);
  EXPECT_EQ(object->triangles, nullptr);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_EQ(object->polylines, nullptr);
  // The mode has to be reset with the contents, because an emptied object may start an ordered
  // form again.
  EXPECT_EQ(object->mode, 0);
  EXPECT_EQ(a->uses, nullptr);
  // Clearing removes the contents only; the object stays linked in its LOD.
  EXPECT_EQ(object->lod, lod);

  // Unlinking clears both directions, the list of the LOD group and the LOD's pointer back to it.
  // The LOD itself survives and can be appended again.
  kotLodUnlink(lod);
  EXPECT_EQ(lodGroup->lods, nullptr);
  EXPECT_EQ(lod->lodGroup, nullptr);
  kotLodUnlink(lod); // unlinked: no effect
  kotLodGroupAppendLod(lodGroup, lod);
  kotLodGroupUnlink(lodGroup);
  EXPECT_EQ(group->lodGroups, nullptr);
  kotGroupAddLodGroup(group, lodGroup);
  kotObjectUnlink(object);
  EXPECT_EQ(lod->objects, nullptr);
  kotObjectDelete(object); // unlinked object
  // The pointer is cleared because the object it named has been deleted.
  object = nullptr;
}

TEST_F(Records, DeletingAnOrderedTriangleDropsTheRunsThatNamedIt) {
  kotVertex *v[4] = {at(0, 0), at(0, 1), at(1, 0), at(1, 1)};
  kotRun *run = kotObjectAddStrip(group, object, 4, v);
  ASSERT_NE(run, nullptr);
  // The first triangle's ordered link leads to the second and last one of the strip. Deleting it
  // leaves a run that no longer describes its vertices, so the run is dropped and must not be read
  // afterwards, while the first triangle stays.
  kotTriangleDelete(run->first->ordered);
  EXPECT_EQ(object->stripRuns, nullptr);
  EXPECT_FALSE(object->mode & KOT_MODE_TRIANGLES_ORDERED);
  EXPECT_EQ(object->triangleCount, 1);

  kotVertex *line[3] = {at(5, 0), at(6, 0), at(7, 0)};
  kotPolyline *p = kotObjectAddPolyline(group, object, 3, line);
  ASSERT_NE(p, nullptr);
  // Deleting a vertex deletes the records that use it. Here the segment from (6, 0) to (7, 0) goes
  // and takes the polyline record with it, leaving one of two lines.
  kotVertexDelete(group, line[2]);
  EXPECT_EQ(object->polylines, nullptr);
  EXPECT_EQ(kotObjectCountLines(object), 1);
}

TEST_F(Records, Marks) {
  kotTriangle *t = kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotLine *l = kotObjectAddLine(group, object, at(0, 0), at(1, 0));
  kotLodSetTriangleMarks(lod, 7);
  EXPECT_EQ(t->work, 7u);
  kotLodClearTriangleMarks(lod);
  EXPECT_EQ(t->work, 0u);
  // For a line the work field is a pointer, not a number as for a triangle. The triangle serves
  // merely as some non-null value to be cleared.
  l->work = t;
  kotLodClearLineMarks(lod);
  EXPECT_EQ(l->work, nullptr);
}

TEST_F(Records, LibraryRegistersItsModuleAndTheAppearanceLibrary) {
  // A fatal assertion is needed here, since the index is used to address the module table on the
  // next lines.
  ASSERT_GT(kotModuleIndex, 0);
  EXPECT_STREQ(kpgModuleTable[kotModuleIndex].name, "kot");
  EXPECT_STREQ(kpgModuleTable[kotModuleIndex].description, "Kestrin Octree Library");
  EXPECT_GT(kappModuleIndex, 0);
  int index = kotModuleIndex;
  // A repeated initialisation must keep the index already given out instead of registering the
  // module a second time.
  kotLibraryInit();
  EXPECT_EQ(kotModuleIndex, index);
}

} // namespace

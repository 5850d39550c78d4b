// Markups: geometry references, leaders, text items, annotation relations,
// copies, and the stroking of leaders and their 42 arrow symbols.
#include <cstring>
#include <string>

#include "kapi/geometry/kgl_test_util.h"
#include "kot.h"

using namespace kgltest;

namespace {

// Gives each test its own group, which holds the LOD groups of the planar markups made in it. The
// tests destroy their markups themselves, so these are gone before TearDown deletes the group.
class MarkupTest : public KglTest {
 protected:
  kotGroup *group = nullptr;
  void SetUp() override {
    KglTest::SetUp();
    group = kotGroupCreate();
  }
  void TearDown() override { kotGroupDelete(group); }

  // A planar markup in the xy plane (normal +z).
  kglMarkup *planar(bool normal = true) {
    kglMarkup *m = kglMarkupCreatePlanar(group);
    if (normal) {
      // The last argument 1 makes the LOD if there is none yet. The plane normal is kept in the
      // LOD's centre, and hasCentre marks it as set. With normal false neither is written, and
      // stroking then has no plane to lay an arrow in.
      kotLod *lod = kglMarkupFindLod(m, 0, 1);
      lod->centre[2] = 1;
      lod->hasCentre = 1;
    }
    return m;
  }
};

// Writes the reference list as text from the head, one [path:ids:flags] per node, with "-" for a
// null string. New nodes go to the head, so the newest path comes first.
std::string refs(const kglMarkup *m) {
  std::string out;
  for (const kglMarkupReference *r = m->references; r; r = r->next)
    out += std::string("[") + (r->path ? r->path : "-") + ":" + (r->ids ? r->ids : "-") + ":" +
           std::to_string(r->flags) + "]";
  return out;
}

TEST_F(MarkupTest, GeometryReferencesJoinIdsPerPath) {
  kglMarkup *m = kglMarkupCreate();
  kglMarkupAddGeometryRef(m, "/A", "7", 0);
  kglMarkupAddGeometryRef(m, "/A", "8", 0);
  // The flags add up from what the node holds: 2 for a path, 4 for ids, and 1 when the last
  // argument was 1. A path with ids gives 6, the "78" added below with 1 turns that into 7, and
  // "/C" without ids gives 2 + 1 = 3.
  EXPECT_EQ(refs(m), "[/A:7,8:6]");
  kglMarkupAddGeometryRef(m, "/A", "8", 0);
  EXPECT_EQ(refs(m), "[/A:7,8:6]");
  kglMarkupAddGeometryRef(m, "/A", "78", 1);
  EXPECT_EQ(refs(m), "[/A:7,8,78:7]");
  kglMarkupAddGeometryRef(m, "/B", "7", 0);
  EXPECT_EQ(refs(m), "[/B:7:6][/A:7,8,78:7]");
  kglMarkupAddGeometryRef(m, nullptr, "9", 0); // no path: always a node of its own
  kglMarkupAddGeometryRef(m, nullptr, "9", 0);
  kglMarkupAddGeometryRef(m, "/C", nullptr, 1);
  // With neither path nor ids nothing is added: the list checked next has no [-:-:1] node.
  kglMarkupAddGeometryRef(m, nullptr, nullptr, 1);
  EXPECT_EQ(refs(m), "[/C:-:3][-:9:4][-:9:4][/B:7:6][/A:7,8,78:7]");
  kglMarkupDestroy(m);

  kglMarkup *n = kglMarkupCreate();
  // Ids are compared whole. "7" occurs inside "17" as text, yet it is a different id and must
  // still be appended.
  kglMarkupAddGeometryRef(n, "/A", "17", 0);
  kglMarkupAddGeometryRef(n, "/A", "7", 0);
  EXPECT_EQ(refs(n), "[/A:17,7:6]");
  kglMarkupDestroy(n);
}

TEST_F(MarkupTest, CreationTextAndLeaderSizes) {
  PoolWatch pools;
  kglMarkup *floating = kglMarkupCreate();
  EXPECT_EQ(floating->flags, 0x50000u);
  EXPECT_STREQ(kglMarkupSetText(floating, "first"), "first");
  EXPECT_STREQ(kglMarkupSetText(floating, "second"), "second");
  kglMarkup *placement = kglMarkupCreatePlacement();
  EXPECT_EQ(placement->flags, 0x200u);
  kglMarkup *m = planar();
  kotLodGroup *mesh = m->mesh;
  // Setting text works on the floating markup, where a second text takes the place of the first.
  // On a planar markup it is refused with a null result, because there the markup holds a mesh
  // group that must not be lost.
  EXPECT_EQ(kglMarkupSetText(m, "not here"), nullptr); // the mesh group stays
  EXPECT_EQ(m->mesh, mesh);

  const double pts[2][3] = {{0, 0, 0}, {1, 0, 0}};
  kglLeader *leader = kglMarkupAddPointLeader(m, 1, 0, nullptr, 2, pts);
  struct {
    double endLength, size;
    // The end length is stored as a whole number of 64ths of the size: 1.5 / 2 * 64 = 48.
    // Fractions are cut off, so 3.98 * 64 = 254.72 gives 254, and 10 * 64 = 640 is held at 255. A
    // zero or negative size or a negative length gives 0.
    int endSize;
  } sizes[] = {{1.5, 2, 48}, {1, 0, 0}, {1, -2, 0}, {-1, 2, 0}, {10, 1, 255}, {3.98, 1, 254}};
  for (auto c : sizes) {
    kglLeaderSetSize(leader, c.endLength, c.size);
    EXPECT_EQ(leader->endSize, c.endSize) << c.endLength << " " << c.size;
  }
  kglMarkupDestroy(floating);
  kglMarkupDestroy(placement);
  kglMarkupDestroy(m);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(MarkupTest, LeadersAndTextItemsAreCopiedAppendedAndFreedWhole) {
  // Interned strings live as long as the process: made before the watch starts.
  for (const char *s : {"/P", "/Q", "/R", "Edge_4", "1", "2", "3"}) kpgStringIntern(s, 1);
  PoolWatch pools;
  kglMarkup *m = planar();
  const double pts[3][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  kglCurve *circle = kglCurveCreateCircle(centre, x, y, nullptr, 2);
  kglMarkupAddPointLeader(m, 1, 2, nullptr, 3, pts);
  kglLeader *curved = kglMarkupAddCurveLeader(m, 0, 3, nullptr, circle);
  EXPECT_EQ(curved->type, 1);
  // The leader holds the one reference to the circle, so the test never releases the circle
  // itself; it goes when m is destroyed.
  EXPECT_EQ(circle->count, 1);
  kglLeaderSetReference(curved, "/P", "Edge_4");
  EXPECT_EQ(curved->flags, 0x6);
  // Appended copies own their points and curves.
  kglMarkup *other = kglMarkupCreatePlanar(group);
  // Appending adds to what is there: first both leaders of m, then only its first, which makes 3.
  // Index 1 is therefore the copy of the curve leader and index 0 that of the point leader.
  kglMarkupAppendLeaders(other, m->leaders, m->leaderCount);
  kglMarkupAppendLeaders(other, m->leaders, 1);
  EXPECT_EQ(other->leaderCount, 3);
  EXPECT_NE(other->leaders[0].points, m->leaders[0].points);
  EXPECT_NE(other->leaders[1].curve, circle);
  // Text items at the head, freed with their texts.
  kglMarkupText *a = kglMarkupTextCreate(), *b = kglMarkupTextCreate();
  EXPECT_EQ(a->axisX[0], 1.0f);
  EXPECT_EQ(a->axisY[1], 1.0f);
  kglMarkupTextSetText(a, "A");
  kglMarkupTextSetText(b, "B");
  kglMarkupAddText(m, a);
  kglMarkupAddText(m, b);
  EXPECT_EQ(m->texts, b);
  kglMarkupAddGeometryRef(m, "/P", "1", 0);
  kglMarkupAddGeometryRef(m, "/Q", "2", 0);
  kglMarkupAddGeometryRef(m, "/R", "3", 0);
  kotLod *lod = kglMarkupFindLod(m, 0, 0);
  ASSERT_NE(lod, nullptr);
  // A copy keeps the plane normal, takes the references in reverse and no text items.
  kglMarkup *copy = kglMarkupCopy(group, m, nullptr);
  EXPECT_EQ(refs(copy), "[/P:1:6][/Q:2:6][/R:3:6]");
  EXPECT_EQ(copy->texts, nullptr);
  kotLod *copied = kglMarkupFindLod(copy, 0, 0);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->hasCentre, 1);
  EXPECT_EQ(copied->centre[2], 1.0f);
  kglMarkupFreeTexts(m);
  EXPECT_EQ(m->texts, nullptr);
  kglMarkupFreeTexts(nullptr);
  // A caller's own array goes with its points and curve references.
  kglLeader *own = static_cast<kglLeader *>(kpgCalloc(1, sizeof(kglLeader)));
  own[0].type = 1;
  // This leader is filled by hand, so the reference it holds on the curve has to be counted by
  // hand too. kglLeaderArrayFree gives that reference back and frees the array, which is why the
  // array comes from kpgCalloc. A leak of either would show in the pool count at the end.
  own[0].curve = kglCurveCopy(circle, nullptr);
  own[0].curve->count++;
  kglLeaderArrayFree(own, 1);
  kglMarkupDestroy(copy);
  kglMarkupDestroy(other);
  kglMarkupDestroy(m);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(MarkupTest, AnnotationRelationsAreDroppedBothWays) {
  kglShell *shell = kglShellAlloc();
  kglMarkup *parent = kglMarkupCreate(), *child = kglMarkupCreate(), *other = kglMarkupCreate();
  kpgAttributeListSetId(&parent->attributes, "P");
  kpgAttributeListSetId(&child->attributes, "C");
  kpgAttributeListSetId(&other->attributes, "O");
  // The relations name other markups by id string, so all three are put in one shell. The shell
  // owns them from here on: kglShellDestroy at the end is their only release.
  for (kglMarkup *m : {parent, child, other}) kglShellAddMarkup(shell, m);
  auto link = [&] {
    kpgAttributeListAddAnnotationChild(&parent->attributes, "C");
    kpgAttributeListAddAnnotationChild(&parent->attributes, "O");
    kpgAttributeListSetAnnotationParent(&child->attributes, "P");
    kpgAttributeListSetAnnotationParent(&other->attributes, "P");
    kpgAttributeListSetAnnotationRelationship(&parent->attributes, "x");
  };
  link();
  kglMarkupClearAnnotations(parent);
  EXPECT_EQ(kpgAttributeListGetAnnotationChildren(&parent->attributes), nullptr);
  EXPECT_EQ(kpgAttributeListGetAnnotationRelationship(&parent->attributes), nullptr);
  EXPECT_EQ(kpgAttributeListGetAnnotationParent(&child->attributes), nullptr);
  EXPECT_EQ(kpgAttributeListGetAnnotationParent(&other->attributes), nullptr);
  // Both functions must pass the same check: "C" leaves the parent's list and the child loses its
  // parent, while the link with "O" stays whole in both directions. The clear at the end of each
  // round lets the next link() start from an empty list.
  for (auto remove : {kglMarkupRemoveAnnotationChild, kglMarkupRemoveAnnotationChild2}) {
    link();
    remove(parent, child, nullptr, "C");
    const kpgAttribute *left = kpgAttributeListGetAnnotationChildren(&parent->attributes);
    ASSERT_NE(left, nullptr);
    ASSERT_EQ(left->count, 1);
    EXPECT_STREQ(left->values[0], "O");
    EXPECT_EQ(kpgAttributeListGetAnnotationParent(&child->attributes), nullptr);
    EXPECT_STREQ(kpgAttributeListGetAnnotationParent(&other->attributes), "P");
    kglMarkupClearAnnotations(parent);
  }
  kglShellDestroy(shell);
}

// ---- stroking ---------------------------------------------------------------------------------

struct Drawn {
  // The polylines() helper fills these by position, so their order matters. The vertex counts are
  // totals over all polylines or fans of an object, while triangles and lines count only the loose
  // ones.
  int polylines = 0, polylineVertices = 0, triangles = 0, fans = 0, fanVertices = 0, lines = 0;
  bool operator==(const Drawn &o) const {
    return polylines == o.polylines && polylineVertices == o.polylineVertices &&
           triangles == o.triangles && fans == o.fans && fanVertices == o.fanVertices &&
           lines == o.lines;
  }
};

std::ostream &operator<<(std::ostream &out, const Drawn &d) {
  return out << d.polylines << " polylines (" << d.polylineVertices << " vertices), " << d.triangles
             << " triangles, " << d.fans << " fans (" << d.fanVertices << " vertices), " << d.lines
             << " lines";
}

// Counts what an object holds, so that a symbol can be compared with its table entry. Polylines
// and fans are walked first, since their vertex totals are needed to take their parts out of the
// plain triangle and line counts.
Drawn drawnIn(const kotObject *o) {
  Drawn d;
  for (const kotPolyline *p = o->polylines; p; p = p->next) {
    d.polylines++;
    d.polylineVertices++;
    for (const kotLine *l = p->first; l; l = l->ordered) d.polylineVertices++;
  }
  for (const kotTriangle *t = o->triangles; t; t = t->next) d.triangles++;
  for (const kotRun *r = o->fanRuns; r; r = r->next) {
    d.fans++;
    // A fan's first triangle brings three vertices and each later one adds one, so k triangles
    // have k + 2 vertices. Going back, two fans with 8 vertices in all account for 8 - 2 * 2 = 4
    // triangles.
    int n = 2;
    for (const kotTriangle *t = r->first; t; t = t->ordered) n++;
    d.fanVertices += n;
  }
  // The triangles of fans and the lines of polylines are in the object's lists too.
  d.triangles -= d.fanVertices - 2 * d.fans;
  for (const kotLine *l = o->lines; l; l = l->next) d.lines++;
  // A polyline has one line fewer than it has vertices. For a circle of 9 vertices and two loose
  // lines the list holds 10 lines, and 10 - (9 - 1) leaves the 2 loose ones.
  d.lines -= d.polylineVertices - d.polylines;
  return d;
}

// What each arrow type draws, and whether it moves the leader end. The triangles
// of fans are counted with the fans, not as triangles.
struct ArrowCase {
  int type;
  Drawn drawn;
  bool moves;
};

Drawn polylines(int n, int vertices) { return {n, vertices, 0, 0, 0, 0}; }
// The comma expression changes the by-value parameter and then returns it, so shared constants
// such as none and circle stay as they are and the helpers can be nested.
Drawn withTriangles(Drawn d, int n) { return d.triangles = n, d; }
Drawn withFans(Drawn d, int n, int vertices) { return d.fans = n, d.fanVertices = vertices, d; }
Drawn withLines(Drawn d, int n) { return d.lines = n, d; }

std::vector<ArrowCase> arrowTable() {
  // A closed outline ends on its starting vertex, so it has one vertex more than it has sides: 4
  // for a triangle, 5 for a square and 9 for a circle of 8 segments. An open one has 3 vertices
  // and two sides.
  const Drawn none{}, outline3 = polylines(1, 4), open3 = polylines(1, 3);
  const Drawn circle = polylines(1, 9), square = polylines(1, 5);
  std::vector<ArrowCase> t = {
      {0, none, false},
      {1, outline3, false},
      {2, open3, false},
      {3, outline3, true},
      {4, withTriangles(none, 1), false},
      {5, polylines(2, 8), false},
      {6, polylines(2, 6), false},
      {7, polylines(2, 8), true},
      {8, withTriangles(none, 2), false},
      {9, outline3, false},
      {10, outline3, true},
      {11, withTriangles(none, 1), false},
      {24, square, false},
      {25, square, true},
      {26, withFans(none, 1, 4), false},
      {27, square, false},
      {28, square, true},
      {29, withFans(none, 1, 4), false},
      {30, withLines(none, 2), false},
      {31, withLines(none, 2), false},
      {32, polylines(1, 2), false},
      {33, polylines(1, 6), false},
      {43, none, false},
  };
  for (int type : {12, 18}) t.push_back({type, circle, false});
  for (int type : {13, 19}) t.push_back({type, circle, true});
  for (int type : {14, 20}) t.push_back({type, withFans(none, 1, 8), false});
  for (int type : {15, 16, 21, 22}) t.push_back({type, withLines(circle, 2), false});
  for (int type : {17, 23}) t.push_back({type, withFans(circle, 2, 8), false});
  // Types 34 to 36 and 37 to 39 draw the same three symbols, and 40 to 42 draw them with two more
  // lines. With these the table has each type from 0 to 43 exactly once.
  for (int k = 0; k < 2; k++) {
    t.push_back({34 + 3 * k, outline3, false});
    t.push_back({35 + 3 * k, open3, false});
    t.push_back({36 + 3 * k, withTriangles(none, 1), false});
  }
  t.push_back({40, withLines(outline3, 2), false});
  t.push_back({41, withLines(open3, 2), false});
  t.push_back({42, withLines(withTriangles(none, 1), 2), false});
  return t;
}

TEST_F(MarkupTest, EveryArrowTypeDrawsItsSymbol) {
  for (const ArrowCase &c : arrowTable()) {
    kglMarkup *m = planar();
    kotObject *object = kotLodGetObject(kglMarkupFindLod(m, 0, 1), nullptr, 0);
    // The points are made anew for each type, because a type that moves the leader end writes the
    // new position into the array. The markup is new as well, so the object holds the parts of one
    // symbol only.
    double pts[2][3] = {{0, 0, 0}, {10, 0, 0}};
    bool drawn = true;
    const int moved =
        kglMarkupStrokeArrowShape(m, group, object, 0, (uint8_t)c.type, 2, 1, 2, pts, &drawn);
    // The flag goes in as true and has to stay true, even for types 0 and 43, which have nothing
    // to draw. Drawing nothing is not a failure for them.
    EXPECT_TRUE(drawn) << c.type;
    EXPECT_EQ(drawnIn(object), c.drawn) << "type " << c.type;
    EXPECT_EQ(moved, c.moves ? 1 : 0) << "type " << c.type;
    EXPECT_EQ(pts[0][0] != 0, c.moves) << "type " << c.type;
    kglMarkupDestroy(m);
  }
}

// Every vertex of the object, as the group holds them.
std::vector<std::array<float, 3>> verticesOf(const kotObject *o) {
  // Vertices shared by several lines or triangles are listed once for each use. That does no harm
  // here, as the callers only look for extremes.
  std::vector<std::array<float, 3>> out;
  auto add = [&](const kotVertex *v) {
    out.push_back({v->coord->position[0], v->coord->position[1], v->coord->position[2]});
  };
  for (const kotPolyline *p = o->polylines; p; p = p->next)
    for (const kotLine *l = p->first; l; l = l->ordered) add(l->vertices[0]), add(l->vertices[1]);
  for (const kotTriangle *t = o->triangles; t; t = t->next)
    for (const kotVertex *v : t->vertices) add(v);
  for (const kotLine *l = o->lines; l; l = l->next) add(l->vertices[0]), add(l->vertices[1]);
  return out;
}

TEST_F(MarkupTest, ArrowheadsAndCirclesSitWhereTheirSizesPutThem) {
  // Type 3 at the last point, size 2 and end size 32: 1 long, 2 wide; the end moves 1 back.
  kglMarkup *m = planar();
  const double pts[2][3] = {{0, 0, 0}, {10, 0, 0}};
  kglLeader *leader = kglMarkupAddPointLeader(m, 0, 3, nullptr, 2, pts);
  leader->size = 2;
  leader->endSize = 32;
  // Stroking turns the leaders into geometry and empties the list, so the leader pointer must not
  // be used after this call. The end size 32 gives a length of 32 / 64 * 2 = 1.
  ASSERT_EQ(kglMarkupStrokeLeaders(m), 0);
  EXPECT_EQ(m->leaderCount, 0);
  kotObject *object = kglMarkupFindLod(m, 0, 0)->objects;
  float lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  bool lineEndsAt9 = false;
  for (const kotLine *l = object->lines; l; l = l->next)
    for (const kotVertex *v : l->vertices) lineEndsAt9 |= v->coord->position[0] == 9.0f;
  // The bound of 8.5 leaves out the leader's start at x = 0 and keeps the arrowhead between 9 and
  // 10. The line's moved end at 9 is let in too, but it does not widen the range.
  for (const auto &p : verticesOf(object))
    if (p[0] > 8.5f)
      for (int c = 0; c < 3; c++) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
  EXPECT_FLOAT_EQ(lo[0], 9);
  EXPECT_FLOAT_EQ(hi[0], 10);
  EXPECT_FLOAT_EQ(hi[1] - lo[1], 2);
  EXPECT_TRUE(lineEndsAt9);
  kglMarkupDestroy(m);

  // Type 13 at the first point, size 4: a circle of diameter 4 about it; the line starts 2 along.
  m = planar();
  leader = kglMarkupAddPointLeader(m, 13, 0, nullptr, 2, pts);
  leader->size = 4;
  ASSERT_EQ(kglMarkupStrokeLeaders(m), 0);
  object = kglMarkupFindLod(m, 0, 0)->objects;
  float radius = 0;
  // The circle reaches from x = -2 to 2, so the bound of 2.5 keeps it and drops the leader's far
  // end at 10.
  for (const auto &p : verticesOf(object))
    if (p[0] < 2.5f) radius = std::max(radius, std::hypot(p[0], p[1]));
  EXPECT_FLOAT_EQ(radius, 2);
  bool lineStartsAt2 = false;
  for (const kotLine *l = object->lines; l; l = l->next)
    for (const kotVertex *v : l->vertices) lineStartsAt2 |= v->coord->position[0] == 2.0f;
  EXPECT_TRUE(lineStartsAt2);
  kglMarkupDestroy(m);
}

TEST_F(MarkupTest, WithoutANormalTheArrowsAreSkippedAndTheLinesStillMade) {
  kglMarkup *m = planar(false);
  const double pts[3][3] = {{0, 0, 0}, {0, 0, 0}, {5, 5, 0}};
  kglLeader *leader = kglMarkupAddPointLeader(m, 1, 1, nullptr, 3, pts);
  leader->size = 1;
  leader->endSize = 64;
  kglLeaderSetReference(leader, "/P", "Face_2");
  EXPECT_EQ(kglMarkupStrokeLeaders(m), -1); // arrows asked for and not drawn
  EXPECT_EQ(m->leaderCount, 0);
  // The leader itself is gone, but its path and id live on as a geometry reference of the markup.
  EXPECT_EQ(refs(m), "[/P:Face_2:6]");
  const Drawn d = drawnIn(kglMarkupFindLod(m, 0, 0)->objects);
  EXPECT_EQ(d.lines, 1); // the repeated first point is dropped: two vertices, one line
  EXPECT_EQ(d.polylines, 0);
  kglMarkupDestroy(m);
  // With the normal, coincident first points still give no arrow at that end.
  m = planar();
  // An arrow takes its direction from the leader's points at its end. Here the first two are
  // equal, so there is none to take, and the arrow that was asked for counts as not drawn.
  leader = kglMarkupAddPointLeader(m, 1, 0, nullptr, 3, pts);
  leader->size = 1;
  EXPECT_EQ(kglMarkupStrokeLeaders(m), -1);
  kglMarkupDestroy(m);
}

TEST_F(MarkupTest, ArrowsOnlyKeepTheLeaderRecords) {
  kglMarkup *m = planar();
  const double pts[2][3] = {{0, 0, 0}, {10, 0, 0}};
  kglLeader *leader = kglMarkupAddPointLeader(m, 4, 13, nullptr, 2, pts);
  leader->size = 2;
  leader->endSize = 64;
  kglMarkupAddPointLeader(m, 1, 0, nullptr, 2, pts); // no size: skipped
  // Unlike kglMarkupStrokeLeaders, this keeps the leaders and hangs the arrow objects on them:
  // arrow0 for the first end, here one triangle, and arrow1 for the last, here a circle. A leader
  // without a size is passed over and is not an error.
  ASSERT_EQ(kglMarkupStrokeArrows(m), 0);
  ASSERT_EQ(m->leaderCount, 2);
  const kglLeader &kept = m->leaders[0];
  EXPECT_EQ(kept.flags & 0x40, 0x40);
  ASSERT_NE(kept.arrow0, nullptr);
  ASSERT_NE(kept.arrow1, nullptr);
  EXPECT_EQ(drawnIn(kept.arrow0).triangles, 1);
  EXPECT_EQ(drawnIn(kept.arrow1).polylines, 1);
  // Arrows stroked on their own go into the LOD found with 2, apart from the one found with 0 that
  // takes the stroked leaders.
  EXPECT_EQ(kept.arrow0->lod, kglMarkupFindLod(m, 2, 0));
  EXPECT_FLOAT_EQ(kept.points[1][0], 9); // type 13 moved its end to the rim of its circle of 2
  EXPECT_EQ(m->leaders[1].arrow0, nullptr);
  // A second pass makes nothing twice.
  kotObject *first = kept.arrow0;
  ASSERT_EQ(kglMarkupStrokeArrows(m), 0);
  EXPECT_EQ(m->leaders[0].arrow0, first);
  kglMarkupDestroy(m);
}

TEST_F(MarkupTest, ACurveLeaderIsTessellatedWithTheSettingsGiven) {
  const double centre[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  int counts[2];
  for (int k = 0; k < 2; k++) {
    kglMarkup *m = planar();
    kglCurve *circle = kglCurveCreateCircle(centre, x, y, nullptr, 10);
    kglMarkupAddCurveLeader(m, 0, 0, nullptr, circle);
    kglTessSettings settings = kglTessSettingsCurrent();
    // On a radius of 10 a chord height of 1 allows about 52 degrees a segment, some 7 for the
    // circle; 0.01 allows about 5 degrees, some 71. The factor of 4 checked below leaves room for
    // other limits. Only this local copy of the current settings is changed.
    kglTessSettingsSetMaxChordHeight(&settings, k == 0 ? 1.0 : 0.01);
    ASSERT_EQ(kglMarkupStrokeLeaders(m, &settings), 0);
    counts[k] = drawnIn(kglMarkupFindLod(m, 0, 0)->objects).polylineVertices;
    kglMarkupDestroy(m);
  }
  EXPECT_GT(counts[0], 3);
  EXPECT_GT(counts[1], 4 * counts[0]);
}

} // namespace

// Coordinate joins and normal welds over primitives that are linked more than
// once on a vertex (updated or linked again while linked, as callers do): a
// primitive the edit frees comes again in the list the edit walks, and must
// be passed over, not read or freed a second time.
#include <cmath>
#include <set>
#include <vector>

#include "kapi/mesh/kot_fixture.h"

namespace {

enum class Kind { Triangle, Line, Point, WeldTriangle };

struct Case {
  const char *name;
  Kind kind;
  int links;     // how many times over the primitive is linked
  int fan;       // triangles round the moved vertex besides (a long use list)
  int triangles; // left after the edit
  int lines, points;
};

const Case cases[] = {
    // A triangle the join makes degenerate, linked twice: freed by its first
    // entry.
    {"DegenerateTriangleTwice", Kind::Triangle, 2, 0, 0, 0, 0},
    {"DegenerateTriangleTwiceLongList", Kind::Triangle, 2, 20, 20, 0, 0},
    // Linked three times, a triangle the join keeps: its second entry finds
    // it on the target already and deletes it, the third is gone.
    {"KeptTriangleThreeTimes", Kind::Triangle, 3, 0, 0, 0, 0},
    {"KeptTriangleThreeTimesLongList", Kind::Triangle, 3, 20, 20, 0, 0},
    {"DegenerateLineTwice", Kind::Line, 2, 0, 0, 0, 0},
    {"PointTwice", Kind::Point, 2, 0, 0, 0, 0},
    // A normal weld replaces a vertex on its own coordinate: the second entry
    // deletes the triangle, the third is gone.
    {"WeldedTriangleThreeTimes", Kind::WeldTriangle, 3, 0, 1, 0, 0},
    {"WeldedTriangleThreeTimesLongList", Kind::WeldTriangle, 3, 20, 21, 0, 0},
};

class Edits : public KotTest, public testing::WithParamInterface<Case> {
 protected:
  // A fan of triangles round v whose other corners lie on a far circle, so
  // that none shares a coordinate with the join's target.
  void addFan(kotVertex *v, int count, int format) {
    const float *c = v->coord->position;
    std::vector<kotVertex *> ring;
    for (int i = 0; i <= count; i++) {
      const float angle = 6.2831853f * static_cast<float>(i) / static_cast<float>(count + 1);
      const float p[3] = {c[0] + 5 * std::cos(angle), c[1] + 5 * std::sin(angle), 3};
      ring.push_back(format ? withNormal(p, 0, 0, 1) : at(p[0], p[1], p[2]));
    }
    for (int i = 0; i < count; i++) kotObjectAddTriangle(group, object, v, ring[i], ring[i + 1]);
  }

  // Every use names a live primitive, the triangle list holds what its count
  // says, and the record pools hand out distinct records.
  void expectSound() {
    std::set<const void *> live;
    int triangles = 0;
    for (kotTriangle *t = object->triangles; t; t = t->next, triangles++) live.insert(t);
    EXPECT_EQ(triangles, static_cast<int>(object->triangleCount));
    for (kotLine *l = object->lines; l; l = l->next) live.insert(l);
    for (kotPoint *p = object->points; p; p = p->next) live.insert(p);
    std::vector<kotCoord *> coords;
    kotGroupVisitPoints(
        group,
        [](kotCoord *c, void *data) {
          static_cast<std::vector<kotCoord *> *>(data)->push_back(c);
          return 1;
        },
        &coords);
    for (kotCoord *c : coords)
      for (kotVertex *v = c->vertices; v; v = v->next)
        for (kotUse *u = v->uses; u; u = u->next) EXPECT_TRUE(live.count(u->primitive));
    std::set<const void *> fresh;
    for (int i = 0; i < 4; i++) {
      kotVertex *a = at(20.f + i, 0), *b = at(21.f + i, 0);
      fresh.insert(kotObjectAddTriangle(group, object, a, b, at(20.f + i, 1)));
      fresh.insert(kotObjectAddLine(group, object, a, b));
      fresh.insert(kotObjectAddPoint(group, object, a));
    }
    EXPECT_EQ(fresh.size(), 12u);
    EXPECT_EQ(length(object->triangles), triangles + 4);
  }
};

TEST_P(Edits, PrimitivesLinkedMoreThanOnceSurviveAJoinOrWeld) {
  const Case &c = GetParam();
  const float pa[3] = {0, 0, 0}, pb[3] = {1, 0, 0}, pc[3] = {0, 1, 0};
  if (c.kind == Kind::WeldTriangle) {
    // Two normals 0.06 degrees apart on a: welded into one.
    kotVertex *a = withNormal(pa, 0, 0, 1);
    kotVertex *a2 = withNormal(pa, 0.001f, 0, 0.9999995f);
    kotTriangle *t =
        kotObjectAddTriangle(group, object, a, withNormal(pb, 0, 0, 1), withNormal(pc, 0, 0, 1));
    const float pd[3] = {-1, 0, 0}, pe[3] = {0, -1, 0};
    kotObjectAddTriangle(group, object, a2, withNormal(pd, 0, 0, 1), withNormal(pe, 0, 0, 1));
    addFan(a, c.fan, KOT_FORMAT_NORMAL);
    for (int i = 1; i < c.links; i++) kotTriangleUpdate(t);
    kotGroupNormalWeldTriangles(group, KOT_RANGE_ALL);
  } else {
    kotVertex *a = at(0, 0), *b = at(1, 0), *d = at(0, 1);
    // The degenerate cases join a onto b, the kept one onto a free place.
    kotCoord *target = b->coord;
    if (c.kind == Kind::Triangle) {
      kotTriangle *t = kotObjectAddTriangle(group, object, a, b, d);
      for (int i = 1; i < c.links; i++) kotTriangleUpdate(t);
      if (c.links == 3) target = at(-1, -1)->coord;
    } else if (c.kind == Kind::Line) {
      kotLine *l = kotObjectAddLine(group, object, a, b);
      for (int i = 1; i < c.links; i++) kotLineLinkVertices(l);
    } else {
      kotPoint *p = kotObjectAddPoint(group, object, a);
      for (int i = 1; i < c.links; i++) kotPointLinkVertex(p);
    }
    addFan(a, c.fan, 0);
    kotCoordJoin(group, KOT_RANGE_ALL, target, a->coord, 0, nullptr);
  }
  EXPECT_EQ(length(object->triangles), c.triangles);
  EXPECT_EQ(length(object->lines), c.lines);
  EXPECT_EQ(length(object->points), c.points);
  expectSound();
}

INSTANTIATE_TEST_SUITE_P(Twice, Edits, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace

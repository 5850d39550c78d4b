// Leader stroking of markups: each leader becomes a polyline in the markup's
// leader LOD, and each end that asks for one gets one of 42 arrow symbols drawn
// in the markup's plane. Leaders read from a geometry file may keep their
// records, with only their arrows meshed.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ikgl.h"
#include "kot.h"

namespace {

struct ShapePoint {
  double a, b; // along the leader from the end point, across it
};

using Shape = std::vector<ShapePoint>;

const Shape kArrowhead = {{1, 0.5}, {0, 0}, {1, -0.5}};
const Shape kReverseArrowhead = {{0, -0.5}, {1, 0}, {0, 0.5}};
const Shape kCircle = {{0, 0}, {0.14645, -0.35355}, {0.5, -0.5}, {0.85355, -0.35355},
                       {1, 0}, {0.85355, 0.35355},  {0.5, 0.5},  {0.14645, 0.35355}};
const Shape kSquare = {{0, 0.5}, {0, -0.5}, {1, -0.5}, {1, 0.5}};
const Shape kPlus = {{0, 0}, {1, 0}, {0.5, 0.5}, {0.5, -0.5}};
const Shape kCross = {
    {0.14645, 0.35355}, {0.85355, -0.35355}, {0.14645, -0.35355}, {0.85355, 0.35355}};
const Shape kSlash = {{-0.35355, 0.35355}, {0.35355, -0.35355}};
const Shape kIntegral = {{0.75, -0.25}, {0.375, -0.25}, {0.2, -0.2},
                         {-0.2, 0.2},   {-0.375, 0.25}, {-0.75, 0.25}};
const Shape kUpperHalf = {{1, 0.5}, {0, 0}, {1, 0}};
const Shape kLowerHalf = {{1, 0}, {0, 0}, {1, -0.5}};
const Shape kQuarterA = {{0, 0}, {0.14645, -0.35355}, {0.5, -0.5}, {0.5, 0}};
const Shape kQuarterB = {{0.5, 0}, {1, 0}, {0.85355, 0.35355}, {0.5, 0.5}};

enum class Style { outline, open, filled, segments };

// One part of a symbol, drawn at the current start point; advance moves the
// start point by that many lengths along the leader before the part.
struct Part {
  const Shape *shape;
  Style style;
  double advance = 0;
};

struct Arrow {
  std::vector<Part> parts;
  bool centred = false;
  bool moves = false; // the leader end is moved to the symbol's rear
};

// The symbol of an arrow type; no parts for a type that draws nothing.
Arrow arrowOf(int type) {
  const Style styles[3] = {Style::outline, Style::open, Style::filled};
  switch (type) {
    case 1:
    case 2:
    case 4:
      return {{{&kArrowhead, type == 1   ? Style::outline
                             : type == 2 ? Style::open
                                         : Style::filled}}};
    case 3:
      return {{{&kArrowhead, Style::outline}}, false, true};
    case 5:
    case 6:
    case 7:
    case 8: {
      const Style s = type == 6 ? Style::open : type == 8 ? Style::filled : Style::outline;
      return {{{&kArrowhead, s}, {&kArrowhead, s, 1}}, false, type == 7};
    }
    case 9:
    case 10:
    case 11:
      return {
          {{&kReverseArrowhead, type == 11 ? Style::filled : Style::outline}}, false, type == 10};
    case 12:
    case 13:
    case 14:
    case 18:
    case 19:
    case 20:
      return {{{&kCircle, type == 14 || type == 20 ? Style::filled : Style::outline}},
              true,
              type == 13 || type == 19};
    case 15:
    case 16:
    case 21:
    case 22:
      return {{{&kCircle, Style::outline}, {&kCross, Style::segments}}, true};
    case 17:
    case 23:
      return {
          {{&kCircle, Style::outline}, {&kQuarterA, Style::filled}, {&kQuarterB, Style::filled}},
          true};
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
      return {{{&kSquare, type == 26 || type == 29 ? Style::filled : Style::outline}},
              type >= 27,
              type == 25 || type == 28};
    case 30:
      return {{{&kPlus, Style::segments}}, true};
    case 31:
      return {{{&kCross, Style::segments}}, true};
    case 32:
      return {{{&kSlash, Style::open}}};
    case 33:
      return {{{&kIntegral, Style::open}}};
    case 34:
    case 35:
    case 36:
      return {{{&kUpperHalf, styles[type - 34]}}};
    case 37:
    case 38:
    case 39:
      return {{{&kLowerHalf, styles[type - 37]}}};
    case 40:
    case 41:
    case 42:
      // The cross is centred on the end point: half a length back from the arrowhead.
      return {{{&kArrowhead, styles[type - 40]}, {&kCross, Style::segments, -0.5}}};
    default:
      return {};
  }
}

bool lengthFromSize(int type) { return type >= 9 && type <= 33; }

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

double length3(const double v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The frame of an arrow: the start point P and the scaled directions along
// (D') and across (S') the leader.
struct Frame {
  double P[3];
  double D[3];
  double S[3];

  void place(const ShapePoint &q, float out[3]) const {
    for (int c = 0; c < 3; c++) out[c] = (float)(P[c] + q.a * D[c] + q.b * S[c]);
  }
};

// Adds one part's primitives to the object.
void drawPart(kotGroup *group, kotObject *object, const Frame &frame, const Part &part) {
  std::vector<kotVertex *> v;
  for (const ShapePoint &q : *part.shape) {
    float p[3];
    frame.place(q, p);
    v.push_back(kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr));
  }
  switch (part.style) {
    case Style::outline:
      v.push_back(v.front());
      [[fallthrough]];
    case Style::open:
      kotObjectAddPolyline(group, object, (int)v.size(), v.data());
      break;
    case Style::filled:
      if (v.size() == 3)
        kotObjectAddListTriangle(group, object, v[0], v[1], v[2]);
      else
        kotObjectAddFan(group, object, (int)v.size(), v.data());
      break;
    case Style::segments:
      for (size_t k = v.size(); k >= 2; k -= 2)
        kotObjectAddListLine(group, object, v[k - 2], v[k - 1]);
      break;
  }
}

// The plane normal of a markup: the centre of its leader LOD, when set.
bool planeNormal(kglMarkup *markup, double n[3]) {
  kotLod *lod = markup->mesh ? kglMarkupFindLod(markup, 0, 1) : nullptr;
  if (!lod || !lod->hasCentre) return false;
  for (int c = 0; c < 3; c++) n[c] = lod->centre[c];
  return true;
}

bool warnNotDrawn(bool *drawn, const char *message) {
  kpgWarning(1, "%s", message);
  if (drawn) *drawn = false;
  return false;
}

// The frame at an end of the points; false, with the warning, when the end
// gives no direction or lies along the normal.
bool arrowFrame(const double (*points)[3], int count, int end, const double n[3], double width,
                double length, Frame *frame, bool *drawn) {
  const double *E = points[end == 0 ? 0 : count - 1];
  const double *neighbour = points[end == 0 ? 1 : count - 2];
  double D[3], S[3];
  for (int c = 0; c < 3; c++) D[c] = neighbour[c] - E[c];
  const double dl = length3(D);
  if (!(dl > 0))
    return warnNotDrawn(drawn,
                        "Planar markup leader end points are the same - cannot stroke arrow\n");
  cross(D, n, S);
  const double sl = length3(S);
  if (!(sl > 0))
    return warnNotDrawn(drawn,
                        "Planar markup normal and leader end are parallel - cannot stroke arrow\n");
  for (int c = 0; c < 3; c++) {
    frame->D[c] = D[c] * length / dl;
    frame->S[c] = S[c] * width / sl;
    frame->P[c] = E[c];
  }
  return true;
}

double arrowLength(const kglLeader &leader) { return leader.endSize * (double)leader.size / 64.0; }

// The points a leader is drawn through: its own, or its curve's tessellation
// (then *owned is set and the caller frees them). The count, or -1.
int leaderPoints(kglLeader &leader, const kglTessSettings *settings, double (**points)[3],
                 bool *owned) {
  *owned = false;
  if (leader.type != 1) {
    *points = leader.points;
    return leader.pointCount;
  }
  *owned = true;
  kglEdge *edge = kglEdgeCreate(leader.curve);
  const int count = kglEdgeGetPoints(edge, points, settings);
  kglEdgeRelease(edge);
  kglCurveRelease(leader.curve);
  leader.curve = nullptr;
  return count;
}

// The leader's polyline through its points, a vertex equal to the one before
// it dropped.
void drawLeaderLine(kotGroup *group, kotObject *object, const double (*points)[3], int count) {
  std::vector<kotVertex *> v;
  for (int i = 0; i < count; i++) {
    const float p[3] = {(float)points[i][0], (float)points[i][1], (float)points[i][2]};
    kotVertex *vertex = kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
    if (vertex && (v.empty() || v.back() != vertex)) v.push_back(vertex);
  }
  // Through the list adder: an object that already holds polylines (the arrows)
  // keeps its lines in order, and the writers write only those of such an object.
  if (v.size() == 2)
    kotObjectAddListLine(group, object, v[0], v[1]);
  else if (v.size() > 2)
    kotObjectAddPolyline(group, object, (int)v.size(), v.data());
}

void passReference(kglMarkup *markup, const kglLeader &leader) {
  if (!(leader.flags & 0x6)) return;
  kglMarkupAddGeometryRef(markup, (leader.flags & 0x2) ? leader.path : nullptr,
                          (leader.flags & 0x4) ? leader.id : nullptr, 0);
}

} // namespace

int kglMarkupStrokeArrowShape(kglMarkup *markup, kotGroup *group, kotObject *object, int end,
                              uint8_t type, double width, double length, int count,
                              double (*points)[3], bool *drawn) {
  double n[3];
  if (!planeNormal(markup, n)) {
    warnNotDrawn(drawn, "Planar markup normal has not been set - cannot stroke leader arrow\n");
    return 0;
  }
  if (!(width > 0)) {
    warnNotDrawn(drawn,
                 "Planar markup leader size has not been set - cannot stroke leader arrow\n");
    return 0;
  }
  if (lengthFromSize(type)) length = width;
  const Arrow arrow = arrowOf(type);
  if (arrow.parts.empty() || count < 2 || !points) return 0;
  Frame frame;
  if (!arrowFrame(points, count, end, n, width, length, &frame, drawn)) return 0;
  if (arrow.centred)
    for (int c = 0; c < 3; c++) frame.P[c] -= frame.D[c] / 2;
  for (const Part &part : arrow.parts) {
    for (int c = 0; c < 3; c++) frame.P[c] += part.advance * frame.D[c];
    drawPart(group, object, frame, part);
  }
  if (!arrow.moves) return 0;
  double *E = points[end == 0 ? 0 : count - 1];
  for (int c = 0; c < 3; c++) E[c] = frame.P[c] + frame.D[c];
  return 1;
}

int kglLeaderStrokeArrow(kglMarkup *markup, kotGroup *group, kotObject *object, kglLeader *leader,
                         int end, int count, double (*points)[3], bool *drawn) {
  return kglMarkupStrokeArrowShape(markup, group, object, end,
                                   end == 0 ? leader->end0Type : leader->end1Type, leader->size,
                                   arrowLength(*leader), count, points, drawn);
}

int kglMarkupStrokeArrow(kglMarkup *markup, int end, double width, double length, uint8_t type,
                         kappAppearance *appearance, int count, double (*points)[3]) {
  if (!markup->mesh || !markup->mesh->group) return 0;
  kotObject *object = kotLodGetObject(kglMarkupFindLod(markup, 0, 1), appearance, 0);
  return kglMarkupStrokeArrowShape(markup, markup->mesh->group, object, end, type, width, length,
                                   count, points);
}

int kglMarkupStrokeLeaders(kglMarkup *markup, const kglTessSettings *settings) {
  if (!markup || markup->leaderCount <= 0 || !markup->mesh || !markup->mesh->group) return 0;
  kotGroup *group = markup->mesh->group;
  kotLod *lod = kglMarkupFindLod(markup, 0, 1);
  bool drawn = true;
  for (int i = markup->leaderCount - 1; i >= 0; i--) {
    kglLeader &leader = markup->leaders[i];
    double(*points)[3] = nullptr;
    bool owned = false;
    const int count = leaderPoints(leader, settings, &points, &owned);
    if (leader.type == 1 && count < 2) {
      kpgWarning(1, "Planar markup curve leader gives no points - leader not drawn\n");
      drawn = false;
    }
    if (count > 1) {
      kotObject *object = kotLodGetObject(lod, leader.appearance, 0);
      for (int end = 0; end < 2; end++)
        if (end == 0 ? leader.end0Type : leader.end1Type)
          kglLeaderStrokeArrow(markup, group, object, &leader, end, count, points, &drawn);
      drawLeaderLine(group, object, points, count);
    }
    std::free(points);
    leader.points = nullptr;
    passReference(markup, leader);
  }
  std::free(markup->leaders);
  markup->leaders = nullptr;
  markup->leaderCount = 0;
  return drawn ? 0 : -1;
}

int kglMarkupStrokeArrows(kglMarkup *markup) {
  if (!markup || markup->leaderCount <= 0 || !markup->mesh || !markup->mesh->group) return 0;
  kotGroup *group = markup->mesh->group;
  kotLod *lod = kglMarkupFindLod(markup, 2, 1);
  bool drawn = true;
  for (int i = markup->leaderCount - 1; i >= 0; i--) {
    kglLeader &leader = markup->leaders[i];
    const bool done = (leader.end0Type && leader.arrow0) || (leader.end1Type && leader.arrow1);
    if (leader.type == 1 || done || !(leader.size > 0) || leader.pointCount < 2) continue;
    for (int end = 0; end < 2; end++) {
      if (!(end == 0 ? leader.end0Type : leader.end1Type)) continue;
      kotObject *object = kotObjectCreate();
      object->appearance = leader.appearance;
      kotLodAddObject(lod, object);
      (end == 0 ? leader.arrow0 : leader.arrow1) = object;
      kglLeaderStrokeArrow(markup, group, object, &leader, end, leader.pointCount, leader.points,
                           &drawn);
      leader.flags |= 0x40;
    }
  }
  return drawn ? 0 : -1;
}

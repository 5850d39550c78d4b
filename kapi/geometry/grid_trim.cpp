// Face tessellation: trimming. Squares that hold whole loops are split until
// no loop lies inside one square; every lattice line is intersected with the
// loop polygons once, which classifies its vertices by crossing parity; the
// inside part of each cut square is traced along its boundary and the loop
// pieces and triangulated into the face's object.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ikglgrid.h"
#include "kmd.h"
#include "kot.h"

// Per-face scratch: the surface points and mesh vertices of the polygon
// points, made once however many squares use them.
struct kglGridTrimState {
  struct PolygonPoint {
    double point[3];
    kotVertex *mesh;
    bool evaluated;
  };
  std::vector<std::vector<PolygonPoint>> points;
  bool marking = false; // coordinate marks for the bogus-vertex removal
  // The whole-surface searches of the bogus-vertex removal by the point's
  // bits: its passes measure the same triangles' points again and again.
  struct Searched {
    double distance, uv[2];
  };
  struct PointBits {
    uint64_t bits[3];
    bool operator==(const PointBits &o) const {
      return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
  };
  struct PointHash {
    size_t operator()(const PointBits &k) const {
      uint64_t h = k.bits[0] * 0x9e3779b97f4a7c15ull;
      h = (h ^ (h >> 29) ^ k.bits[1]) * 0xbf58476d1ce4e5b9ull;
      h = (h ^ (h >> 31) ^ k.bits[2]) * 0x94d049bb133111ebull;
      return (size_t)(h ^ (h >> 32));
    }
  };
  std::unordered_map<PointBits, Searched, PointHash> searched;
};

kotVertex *kglGridMeshVertex(kglGrid *context, const double uv[2], const double point[3]) {
  double n[3];
  if (kglSurfaceGetNormal(context->surface, uv, n) != 0) n[0] = 0, n[1] = 0, n[2] = 1;
  if (!context->forward) ikglScale3(n, -1);
  float p[3] = {(float)point[0], (float)point[1], (float)point[2]};
  float normal[3] = {(float)n[0], (float)n[1], (float)n[2]};
  float texture[2] = {0, 0};
  if ((context->vertexKey & KOT_FORMAT_TEXTURE) && kglGridTexCoordCallback)
    kglGridTexCoordCallback(uv, point, texture);
  return kotGroupAddVertex(context->group, context->vertexKey, p, normal, nullptr, texture);
}

namespace {

using PolygonPoint = kglGridTrimState::PolygonPoint;

// A point of a projected coedge is its edge's point (a pole's stays the
// pole's one point).
int borderPoint(const kglGrid *context, const double uv[2], double point[3]) {
  double at[2];
  if (!ikglGridPole(context, uv, at) && ikglGridEdgePoint(context, uv, point)) return 0;
  return ikglGridPoint(context, uv, point);
}

PolygonPoint *polygonPoint(kglGrid *context, int loop, int index) {
  PolygonPoint &pp = context->trim->points[loop][index];
  if (!pp.evaluated) {
    if (borderPoint(context, context->polygons[loop][index], pp.point) != 0) return nullptr;
    pp.evaluated = true;
  }
  return &pp;
}

kotVertex *polygonVertex(kglGrid *context, int loop, int index) {
  PolygonPoint *pp = polygonPoint(context, loop, index);
  if (!pp) return nullptr;
  if (!pp->mesh) pp->mesh = kglGridMeshVertex(context, context->polygons[loop][index], pp->point);
  return pp->mesh;
}

kotVertex *latticeMesh(kglGrid *context, kglGridVertex *vertex) {
  if (!vertex->mesh) {
    double uv[2] = {vertex->u, vertex->v};
    vertex->mesh = kglGridMeshVertex(context, uv, vertex->point);
  }
  return vertex->mesh;
}

int triangulateMode(const kglGrid *context, const kglGridSquare *square) {
  return (square->orientation == context->forward) == (context->paramSense != 0) ? 260 : 262;
}

// Coordinate marks of the bogus-vertex removal, in the coordinates' work
// values: 1 a loop polygon point, 2 a lattice vertex, 3 a crossing inside a
// polygon segment. A coordinate keeps the smallest it was given.
enum : intptr_t { MARK_LOOP = 1, MARK_LATTICE = 2, MARK_CROSSING = 3 };

intptr_t markOf(const kotCoord *coord) { return (intptr_t)coord->work; }
void setMark(kotCoord *coord, intptr_t mark) { coord->work = (void *)mark; }

void mark(kglGrid *context, kotVertex *vertex, intptr_t m) {
  if (!context->trim || !context->trim->marking || !vertex) return;
  intptr_t now = markOf(vertex->coord);
  if (now <= 0 || m < now) setMark(vertex->coord, m);
}

// ---------------------------------------------------------------------------
// Saved polygons
// ---------------------------------------------------------------------------

struct SavedPoint {
  double uv[2];
  kotVertex *mesh;
};
using Saved = std::vector<SavedPoint>;

Saved kglGridPolygonNew() { return Saved(); }

void kglGridFreePolygonPoints(Saved &polygon) {
  polygon.clear();
  polygon.shrink_to_fit();
}

// Two vertices on one coordinate (a pole or an apex reached from different
// parameters gives one coordinate).
bool sameSpot(const kotVertex *a, const kotVertex *b) { return a->coord == b->coord; }

// A vertex on the coordinate with the normalised sum of both normals.
kotVertex *blend(kglGrid *context, kotVertex *a, kotVertex *b) {
  float n[3] = {a->values[0] + b->values[0], a->values[1] + b->values[1],
                a->values[2] + b->values[2]};
  float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (l > 0) n[0] /= l, n[1] /= l, n[2] /= l;
  float uv[2] = {(a->uv[0] + b->uv[0]) / 2, (a->uv[1] + b->uv[1]) / 2};
  return kotGroupAddVertex(context->group, context->vertexKey, a->coord->position, n, nullptr, uv);
}

// False when no mesh vertex could be made. The point's coordinate gets the
// mark.
bool kglGridPolygonAddPoint(kglGrid *context, Saved &polygon, const double uv[2], kotVertex *mesh,
                            intptr_t m) {
  if (!polygon.empty() && polygon.back().uv[0] == uv[0] && polygon.back().uv[1] == uv[1]) {
    mark(context, polygon.back().mesh, m);
    return true;
  }
  if (!mesh) return false;
  mark(context, mesh, m);
  if (!polygon.empty()) {
    kotVertex *last = polygon.back().mesh;
    if (mesh == last) return true;
    if (sameSpot(mesh, last)) {
      kotVertex *merged = blend(context, last, mesh);
      if (merged) polygon.back().mesh = merged;
      return true;
    }
  }
  polygon.push_back({{uv[0], uv[1]}, mesh});
  return true;
}

bool addLattice(kglGrid *context, Saved &polygon, kglGridVertex *vertex,
                intptr_t m = MARK_LATTICE) {
  double uv[2] = {vertex->u, vertex->v};
  if (!polygon.empty() && polygon.back().uv[0] == uv[0] && polygon.back().uv[1] == uv[1]) {
    mark(context, polygon.back().mesh, m);
    return true;
  }
  return kglGridPolygonAddPoint(context, polygon, uv, latticeMesh(context, vertex), m);
}

bool addCrossing(kglGrid *context, Saved &polygon, const kglGridCrossing *x) {
  return addLattice(context, polygon, x->vertex, x->onVertex ? MARK_LOOP : MARK_CROSSING);
}

bool addPolygonPoint(kglGrid *context, Saved &polygon, int loop, int index) {
  const double *uv = context->polygons[loop][index];
  if (!polygon.empty() && polygon.back().uv[0] == uv[0] && polygon.back().uv[1] == uv[1]) {
    mark(context, polygon.back().mesh, MARK_LOOP);
    return true;
  }
  return kglGridPolygonAddPoint(context, polygon, uv, polygonVertex(context, loop, index),
                                MARK_LOOP);
}

// Triangles whose corners lie on one line (three points of a loop side that
// runs along a lattice line) cover nothing: they go. The others are kept,
// in the order they were made.
std::vector<kotTriangle *> dropFlat(kotTriangle *made) {
  std::vector<kotTriangle *> kept;
  while (made) {
    kotTriangle *next = made->ordered;
    float n[3];
    if (kotVectorNormalOf3(n, made->vertices[0]->coord->position,
                           made->vertices[1]->coord->position,
                           made->vertices[2]->coord->position) == 0)
      kotTriangleDelete(made);
    else
      kept.push_back(made);
    made = next;
  }
  return kept;
}

// ---------------------------------------------------------------------------
// The filling within the chord height: a polygon's triangulation joins its
// points however far apart they lie on a bent surface (loop points along a
// curved border, above all), so its triangles are measured and split where
// they stray past the chord height
// ---------------------------------------------------------------------------

// A triangle of one polygon's filling, with its corners' parameters.
struct Fill {
  kotTriangle *made; // null once it is split
  kotVertex *v[3];
  double uv[3][2];
  int depth;
};

// Sides are numbered by their first corner; part 3 is the centre.
constexpr int kCentre = 3;

// The points of a triangle measured against the surface, by their weights
// on the corners, and the part each lies in: the centre and the sides'
// middles first, then every side at its other eighths (the sag along a side
// peaks well off its middle where the bend changes along it).
struct Sample {
  double w[3];
  int part;
};
constexpr Sample kSamples[] = {{{1.0 / 3, 1.0 / 3, 1.0 / 3}, kCentre},
                               {{0.5, 0.5, 0}, 0},
                               {{0, 0.5, 0.5}, 1},
                               {{0.5, 0, 0.5}, 2},
                               {{0.875, 0.125, 0}, 0},
                               {{0.75, 0.25, 0}, 0},
                               {{0.625, 0.375, 0}, 0},
                               {{0.375, 0.625, 0}, 0},
                               {{0.25, 0.75, 0}, 0},
                               {{0.125, 0.875, 0}, 0},
                               {{0, 0.875, 0.125}, 1},
                               {{0, 0.75, 0.25}, 1},
                               {{0, 0.625, 0.375}, 1},
                               {{0, 0.375, 0.625}, 1},
                               {{0, 0.25, 0.75}, 1},
                               {{0, 0.125, 0.875}, 1},
                               {{0.125, 0, 0.875}, 2},
                               {{0.25, 0, 0.75}, 2},
                               {{0.375, 0, 0.625}, 2},
                               {{0.625, 0, 0.375}, 2},
                               {{0.75, 0, 0.25}, 2},
                               {{0.875, 0, 0.125}, 2}};
// The samples that were always measured by the whole-surface search.
constexpr int kFirstSamples = 4;

// How far the point lies from the surface. A search begun at the seed (the
// parameters of a point near its foot) settles it where it finds the point
// within `within`; otherwise, or without a seed, the whole-surface search
// answers, so only that search's figure ever counts past `within`. The
// foot's parameters go to `uv` when given; HUGE_VAL when it cannot be placed.
// A caller that asks only whether the point lies within (`verdict`) lets the
// seeded search stop at the first foot a margin inside it; the margin keeps
// the distance below from rounding past it.
double surfaceDistance(kglGrid *context, const double P[3], const double *seed, double within,
                       double *uv = nullptr, bool verdict = false) {
  double Q[3], foot[2];
  if (seed && ikglSurfaceRefinePoint(context->surface, seed, P, foot, Q, &ikglGridSettings(context),
                                     verdict ? within * (1 - 1e-9) : 0) >= 0) {
    double d = std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]);
    if (d <= within) return d;
  }
  if (kglSurfaceFindPoint(context->surface, nullptr, P, uv ? uv : foot, Q, nullptr, nullptr,
                          context->settings) < 0)
    return HUGE_VAL;
  return std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]);
}

// surfaceDistance without a seed, answered from the face's earlier searches
// of the same point where the trimming keeps them.
double searchedDistance(kglGrid *context, const double P[3], double uv[2]) {
  if (!context->trim) return surfaceDistance(context, P, nullptr, 0, uv);
  kglGridTrimState::PointBits key;
  std::memcpy(key.bits, P, sizeof key.bits);
  auto [at, added] = context->trim->searched.try_emplace(key);
  kglGridTrimState::Searched &found = at->second;
  if (added) found.distance = surfaceDistance(context, P, nullptr, 0, found.uv);
  uv[0] = found.uv[0];
  uv[1] = found.uv[1];
  return found.distance;
}

// How far the point lies from the surface, where uv are parameters near
// its foot: the surface point there bounds the distance from above, so the
// searches run only where that bound passes the chord height. `verdict` as
// for surfaceDistance: a figure within the chord height is then only a bound.
double boundedDistance(kglGrid *context, const double P[3], const double uv[2], double chord,
                       bool verdict = false) {
  double Q[3];
  if (kglSurfaceGetPoint(context->surface, uv, Q) == 0) {
    double d = std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]);
    if (d <= chord) return d;
  }
  return surfaceDistance(context, P, uv, chord, nullptr, verdict);
}

// The point at the weights of a triangle's corners, and (given the
// corners' parameters) its parameters.
void atWeights(const double w[3], const float *const corners[3], double P[3],
               const double (*uvs)[2] = nullptr, double *uv = nullptr) {
  for (int k = 0; k < 3; k++)
    P[k] = w[0] * corners[0][k] + w[1] * corners[1][k] + w[2] * corners[2][k];
  if (uvs)
    for (int k = 0; k < 2; k++) uv[k] = w[0] * uvs[0][k] + w[1] * uvs[1][k] + w[2] * uvs[2][k];
}

// Whether sample s is measured, given the distances of the first ones: a
// side whose middle lies within half the chord height of the surface bends
// too little to pass it elsewhere.
bool measured(int s, const double near[kFirstSamples], double chord) {
  return s < kFirstSamples || near[1 + kSamples[s].part] > chord / 2;
}

// The part of the triangle that lies farthest past the chord height (a
// side or the centre), or -1 when none does.
int worstPart(kglGrid *context, const Fill &f, double chord) {
  const float *corners[3] = {f.v[0]->coord->position, f.v[1]->coord->position,
                             f.v[2]->coord->position};
  int worst = -1;
  double far = chord, near[kFirstSamples], P[3], uv[2];
  for (int s = 0; s < (int)std::size(kSamples); s++) {
    if (!measured(s, near, chord)) continue;
    atWeights(kSamples[s].w, corners, P, f.uv, uv);
    double d = boundedDistance(context, P, uv, chord, s >= kFirstSamples);
    if (s < kFirstSamples) near[s] = d;
    if (d > far && d < HUGE_VAL) far = d, worst = kSamples[s].part;
  }
  return worst;
}

// The other triangle of the filling on side k of triangle i, and its side
// there; -1 on the polygon's border.
int across(const std::vector<Fill> &fills, size_t i, int k, int *side) {
  const kotCoord *a = fills[i].v[k]->coord, *b = fills[i].v[(k + 1) % 3]->coord;
  for (size_t j = 0; j < fills.size(); j++) {
    if (j == i || !fills[j].made) continue;
    for (int m = 0; m < 3; m++)
      if (fills[j].v[m]->coord == b && fills[j].v[(m + 1) % 3]->coord == a) {
        *side = m;
        return (int)j;
      }
  }
  return -1;
}

double sideLength(const Fill &f, int k) {
  const float *a = f.v[k]->coord->position, *b = f.v[(k + 1) % 3]->coord->position;
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The side to halve for a triangle whose worst part is the given one: that
// side when it lies inside the polygon, for the centre the longest inside
// side, kCentre when the centre is to be added, -1 when only the polygon's
// border (which the loops and lattice place) lies past the chord height.
int partToSplit(const std::vector<Fill> &fills, size_t i, int part) {
  int side = 0;
  if (part != kCentre) return across(fills, i, part, &side) >= 0 ? part : -1;
  int best = kCentre;
  for (int k = 0; k < 3; k++)
    if (across(fills, i, k, &side) >= 0 &&
        (best == kCentre || sideLength(fills[i], k) > sideLength(fills[i], best)))
      best = k;
  return best;
}

// The triangle with corner k moved onto the vertex, one level deeper.
Fill withCorner(const Fill &f, int k, kotVertex *vertex, const double uv[2]) {
  Fill g = f;
  g.made = nullptr;
  g.v[k] = vertex;
  g.uv[k][0] = uv[0], g.uv[k][1] = uv[1];
  g.depth++;
  return g;
}

// The surface vertex at the parameters, counted against the face's work.
kotVertex *fillVertex(kglGrid *context, const double uv[2]) {
  double point[3];
  if (ikglGridSurfaceWork(context, 2) != 0 || ikglGridPoint(context, uv, point) != 0)
    return nullptr;
  kotVertex *vertex = kglGridMeshVertex(context, uv, point);
  mark(context, vertex, MARK_LATTICE);
  return vertex;
}

// Puts the pieces in place of the triangles they split: the first takes
// slot i (the one being measured), the rest go to the end.
void replace(kglGrid *context, std::vector<Fill> &fills, size_t i, std::vector<Fill> &pieces) {
  for (Fill &g : pieces)
    g.made = kotObjectAddListTriangle(context->group, context->object, g.v[0], g.v[1], g.v[2]);
  fills[i] = pieces[0];
  fills.insert(fills.end(), pieces.begin() + 1, pieces.end());
}

// Halves side k of triangle i and the triangle across it, or adds the
// centre (k = kCentre). False when the new vertex could not be made.
bool splitFill(kglGrid *context, std::vector<Fill> &fills, size_t i, int k) {
  Fill f = fills[i];
  double uv[2];
  std::vector<Fill> pieces;
  if (k == kCentre) {
    for (int c = 0; c < 2; c++) uv[c] = (f.uv[0][c] + f.uv[1][c] + f.uv[2][c]) / 3;
    kotVertex *centre = fillVertex(context, uv);
    if (!centre) return false;
    for (int c = 0; c < 3; c++) pieces.push_back(withCorner(f, c, centre, uv));
  } else {
    int m = 0, j = across(fills, i, k, &m);
    int k1 = (k + 1) % 3;
    for (int c = 0; c < 2; c++) uv[c] = (f.uv[k][c] + f.uv[k1][c]) / 2;
    kotVertex *middle = fillVertex(context, uv);
    if (!middle) return false;
    Fill g = fills[j];
    pieces = {withCorner(f, k1, middle, uv), withCorner(f, k, middle, uv),
              withCorner(g, (m + 1) % 3, middle, uv), withCorner(g, m, middle, uv)};
    kotTriangleDelete(g.made);
    fills[j].made = nullptr;
  }
  kotTriangleDelete(f.made);
  replace(context, fills, i, pieces);
  return true;
}

// Splits the polygon's triangles while a point inside one lies past the
// chord height, each no deeper than the refinement's depth bound; the new
// points count against the face's work bound. -1 when that bound stops it.
int fillWithinChord(kglGrid *context, const Saved &polygon,
                    const std::vector<kotTriangle *> &made) {
  const kglTessSettings &S = ikglGridSettings(context);
  const double chord = S.maxChordHeight;
  // A plane's triangles lie on it.
  if (!(chord > 0 && chord < KGL_NOT_SET) || context->surface->type == KGL_SURFACE_PLANE) return 0;
  // The polygon's points by their vertices, to find the corners' parameters.
  std::vector<std::pair<const kotVertex *, const double *>> points;
  for (const SavedPoint &p : polygon) points.push_back({p.mesh, p.uv});
  std::stable_sort(points.begin(), points.end(),
                   [](const auto &a, const auto &b) { return std::less<>()(a.first, b.first); });
  std::vector<Fill> fills;
  for (kotTriangle *t : made) {
    Fill f{t, {t->vertices[0], t->vertices[1], t->vertices[2]}, {}, 0};
    for (int k = 0; k < 3; k++) {
      auto at = std::lower_bound(
          points.begin(), points.end(), f.v[k],
          [](const auto &a, const kotVertex *v) { return std::less<>()(a.first, v); });
      if (at == points.end() || at->first != f.v[k]) return 0;
      f.uv[k][0] = at->second[0], f.uv[k][1] = at->second[1];
    }
    fills.push_back(f);
  }
  for (size_t i = 0; i < fills.size(); i++)
    while (fills[i].made && fills[i].depth < S.surfaceMax) {
      int part = worstPart(context, fills[i], chord);
      int k = part < 0 ? -1 : partToSplit(fills, i, part);
      if (k < 0) break;
      if (!splitFill(context, fills, i, k)) return -1;
    }
  return 0;
}

// Triangulates the polygon into the face's object and keeps its triangles
// within the chord height; the polygon is freed.
int triangulateSaved(kglGrid *context, const kglGridSquare *square, Saved &polygon) {
  std::vector<kotVertex *> vertices(polygon.size());
  std::vector<double> uv(2 * polygon.size());
  for (size_t i = 0; i < polygon.size(); i++) {
    vertices[i] = polygon[i].mesh;
    uv[2 * i] = polygon[i].uv[0], uv[2 * i + 1] = polygon[i].uv[1];
  }
  kotTriangle *made = nullptr;
  int result = kotGroupTriangulatePolygon(context->group, triangulateMode(context, square),
                                          context->object, (int)polygon.size(), vertices.data(),
                                          (const double(*)[2])uv.data(), nullptr, &made);
  if (fillWithinChord(context, polygon, dropFlat(made)) != 0) result = -1;
  kglGridFreePolygonPoints(polygon);
  return result;
}

int kglGridPolygonTriangulate(kglGrid *context, const kglGridSquare *square, Saved &polygon) {
  // Points where the path turns straight back add nothing but a sliver.
  for (bool changed = true; changed && polygon.size() >= 3;) {
    changed = false;
    for (size_t i = 0; i < polygon.size() && polygon.size() >= 3; i++) {
      const double *A = polygon[(i + polygon.size() - 1) % polygon.size()].uv;
      const double *P = polygon[i].uv, *B = polygon[(i + 1) % polygon.size()].uv;
      double bp[2] = {B[0] - P[0], B[1] - P[1]}, pa[2] = {P[0] - A[0], P[1] - A[1]};
      if (bp[0] * pa[1] - bp[1] * pa[0] != 0 || bp[0] * pa[0] + bp[1] * pa[1] >= 0) continue;
      polygon.erase(polygon.begin() + (long)i);
      changed = true;
    }
  }
  while (polygon.size() > 1 && sameSpot(polygon.back().mesh, polygon.front().mesh))
    polygon.pop_back();
  if (polygon.size() < 3) {
    kglGridFreePolygonPoints(polygon);
    return 0;
  }
  return triangulateSaved(context, square, polygon);
}

// ---------------------------------------------------------------------------
// Separation of squares that hold whole loops
// ---------------------------------------------------------------------------

int kglGridEmitLoop(kglGrid *context, kglGridSquare *square, int loop) {
  if (context->classes) context->classes[loop] |= KGL_GRID_LOOP_USED;
  int n = context->counts[loop];
  Saved polygon;
  for (int i = 0; i < n; i++) {
    kotVertex *vertex = polygonVertex(context, loop, i);
    if (!vertex) return -1;
    mark(context, vertex, MARK_LOOP);
    if (!polygon.empty() && sameSpot(polygon.back().mesh, vertex)) continue;
    polygon.push_back({{context->polygons[loop][i][0], context->polygons[loop][i][1]}, vertex});
  }
  if (polygon.size() > 1 && sameSpot(polygon.back().mesh, polygon.front().mesh)) polygon.pop_back();
  if (polygon.size() >= 3 && triangulateSaved(context, square, polygon) < 0 && context->exhausted)
    return -1;
  return 2;
}

double shrinkMin(double x, double step) {
  return std::floor(x / step + KGL_GRID_OUTSIDE_STEPS) * step;
}
double shrinkMax(double x, double step) {
  return std::floor(x / step - KGL_GRID_OUTSIDE_STEPS) * step;
}

// The cut that separates one of several contained loops from the others, or
// false when none lies apart from the rest.
bool separatingCut(kglGrid *context, int count, int *direction, double *at) {
  for (int a = 0; a < count; a++) {
    const double *b = context->boxes[context->contained[a]];
    double o[4] = {KGL_NOT_SET, KGL_NOT_SET, -KGL_NOT_SET, -KGL_NOT_SET};
    for (int k = 0; k < count; k++) {
      if (k == a) continue;
      const double *x = context->boxes[context->contained[k]];
      o[0] = std::min(o[0], x[0]), o[1] = std::min(o[1], x[1]);
      o[2] = std::max(o[2], x[2]), o[3] = std::max(o[3], x[3]);
    }
    if (o[0] > b[2]) return *direction = 0, *at = b[2] + 0.3 * (o[0] - b[2]), true;
    if (o[2] < b[0]) return *direction = 0, *at = b[0] + 0.3 * (o[2] - b[0]), true;
    if (o[1] > b[3]) return *direction = 1, *at = b[3] + 0.3 * (o[1] - b[3]), true;
    if (o[3] < b[1]) return *direction = 1, *at = b[1] + 0.3 * (o[3] - b[1]), true;
  }
  return false;
}

// The cut through the first contained loop, where it overlaps the others most.
void overlapCut(kglGrid *context, int count, int *direction, double *at) {
  double su = context->stepU, sv = context->stepV;
  auto shrunk = [&](int k, double out[4]) {
    const double *x = context->boxes[context->contained[k]];
    if (count < 2) return (void)std::copy(x, x + 4, out);
    out[0] = shrinkMin(x[0], su), out[1] = shrinkMin(x[1], sv);
    out[2] = shrinkMax(x[2], su), out[3] = shrinkMax(x[3], sv);
  };
  double b[4];
  shrunk(0, b);
  int nU = 0, nV = 0;
  for (int k = 1; k < count; k++) {
    double x[4];
    shrunk(k, x);
    if (x[0] < b[2] && b[0] < x[2]) b[0] = std::max(b[0], x[0]), b[2] = std::min(b[2], x[2]), nU++;
    if (x[1] < b[3] && b[1] < x[3]) b[1] = std::max(b[1], x[1]), b[3] = std::min(b[3], x[3]), nV++;
  }
  double eU = b[2] - b[0], eV = b[3] - b[1];
  if ((eV < 0 && eV < eU) || nV < nU || (nV == nU && eV < eU))
    *direction = 0, *at = b[0] + 0.3 * eU;
  else
    *direction = 1, *at = b[1] + 0.3 * eV;
}

int kglGridSquareSeparate(kglGrid *context, kglGridSquare *square) {
  if (context->loopCount == 0) return 2;
  double u0 = square->c[0]->u, v0 = square->c[0]->v, u1 = square->c[2]->u, v1 = square->c[2]->v;
  int contained = 0;
  bool overlapping = false;
  for (int j = 0; j < context->loopCount; j++) {
    const double *b = context->boxes[j];
    if (u0 < b[0] && b[2] < u1 && v0 < b[1] && b[3] < v1)
      context->contained[contained++] = j;
    else if (u0 < b[2] && b[0] < u1 && v0 < b[3] && b[1] < v1)
      overlapping = true;
  }
  if (contained == 0) return overlapping ? 1 : 2;
  if (contained == 1 && !overlapping)
    return kglGridEmitLoop(context, square, context->contained[0]);
  int direction;
  double at;
  if (overlapping || !separatingCut(context, contained, &direction, &at))
    overlapCut(context, contained, &direction, &at);
  double f = direction == 0 ? (at - u0) / (u1 - u0) : (at - v0) / (v1 - v0);
  if (!(f >= 0 && f <= 1)) return -1;
  return kglGridSquareSubDivide(context, square, direction, f) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Line classification
// ---------------------------------------------------------------------------

struct Line {
  int a;    // 0 a U line (fixed v), 1 a V line (fixed u)
  double b; // the fixed value
  kglGridVertex *first, *last;
};

double alongOf(const double *p, int a) { return p[a]; }
double fixedOf(const double *p, int a) { return p[a ^ 1]; }
double alongV(const kglGridVertex *v, int a) { return a == 0 ? v->u : v->v; }

int sideOf(const double *p, const Line &line) {
  double f = fixedOf(p, line.a);
  return f < line.b ? -1 : f > line.b ? 1 : 0;
}

bool isOutside(const kglGridVertex *v) { return v->cls == 2; }

// Crossing X goes before Y at the same position along the line.
bool goesBefore(kglGrid *context, const kglGridCrossing *x, const kglGridCrossing *y, int a) {
  if (x->direction != y->direction)
    return x->direction != (uint32_t)a && y->direction == (uint32_t)a;
  auto extents = [&](const kglGridCrossing *c, double *da, double *df) {
    const double(*p)[2] = context->polygons[c->loop];
    *da = alongOf(p[c->segment + 1], a) - alongOf(p[c->segment], a);
    *df = fixedOf(p[c->segment + 1], a) - fixedOf(p[c->segment], a);
  };
  double ax, fx, ay, fy;
  extents(x, &ax, &fx);
  extents(y, &ay, &fy);
  if (ax * ay <= 0) return ax > ay;
  return ax * ax / (fx * fx + ax * ax) > ay * ay / (fy * fy + ay * ay);
}

bool adjacent(const kglGrid *context, const kglGridCrossing *x, const kglGridCrossing *y) {
  if (x->loop != y->loop) return false;
  int last = context->counts[x->loop] - 2;
  int d = std::abs(x->segment - y->segment);
  return d == 1 || (d == last && last > 0);
}

void kglGridCrossingInsert(kglGrid *context, kglGridEdge *edge, kglGridCrossing *x, int a) {
  double w = alongV(x->vertex, a);
  auto at = [&](const kglGridCrossing *c) { return alongV(c->vertex, a); };
  std::vector<kglGridCrossing *> list;
  for (kglGridCrossing *y = edge->crossings; y; y = y->next) list.push_back(y);
  size_t i = 0;
  long partner = -1;
  for (; i < list.size() && at(list[i]) <= w; i++) {
    if (at(list[i]) != w) continue;
    if (goesBefore(context, x, list[i], a)) break;
    if (adjacent(context, x, list[i])) partner = (long)i;
  }
  // The two crossings of one polygon point stay together.
  if (partner >= 0) {
    kglGridCrossing *p = list[(size_t)partner];
    list.erase(list.begin() + partner);
    i--;
    list.insert(list.begin() + (long)i, p);
    i++;
  } else {
    size_t j = i;
    while (j < list.size() && at(list[j]) == w && !adjacent(context, x, list[j])) j++;
    if (j < list.size() && at(list[j]) == w) i = j;
  }
  list.insert(list.begin() + (long)i, x);
  for (size_t k = 0; k < list.size(); k++)
    list[k]->next = k + 1 < list.size() ? list[k + 1] : nullptr;
  edge->crossings = list[0];
  edge->count++;
}

// A crossing with a new lattice vertex at (fixed, position) on a U line
// (direction 0) or at (position, fixed) on a V line, on the context's list;
// null when the surface point fails.
kglGridCrossing *kglGridCrossingCreate(kglGrid *context, uint32_t onVertex, int loop, int segment,
                                       uint32_t direction, int a, double fixed, double position) {
  double uv[2];
  uv[a] = ikglSnap(position, a == 0 ? context->stepU : context->stepV);
  uv[a ^ 1] = fixed;
  kglGridVertex *vertex = kglGridVertexCreate(context, uv);
  if (!vertex) return nullptr;
  auto *crossing = ikglNew<kglGridCrossing>();
  *crossing = {};
  crossing->vertex = vertex;
  crossing->loop = loop;
  crossing->segment = segment;
  crossing->direction = direction;
  crossing->onVertex = onVertex;
  crossing->nextAll = context->crossings;
  context->crossings = crossing;
  return crossing;
}

struct Candidate {
  double w;
  int loop, segment;
  uint32_t direction, onVertex;
  bool second;   // the touching second crossing
  int nearPoint; // polygon point whose surface point it takes, or -1
};

int kglGridClassifyLine(kglGrid *context, int a, kglGridEdge *edge) {
  if (edge->count != -1) return 0;
  Line line{a, 0, edge->start, edge->end};
  while (line.first->edges[a ^ 2]) line.first = line.first->edges[a ^ 2]->start;
  for (kglGridEdge *e = line.first->edges[a]; e; e = e->end->edges[a]) {
    e->count = 0;
    line.last = e->end;
  }
  double fixedFirst = a == 0 ? line.first->v : line.first->u;
  double fixedLast = a == 0 ? line.last->v : line.last->u;
  if (fixedFirst != fixedLast)
    return kpgError(KGL_ERR_GRID_LINE, 2, "Non-horizontal edge %g %g!!\n", fixedFirst, fixedLast);
  line.b = fixedFirst;
  double d = alongV(line.first, a), e = alongV(line.last, a);
  // Collect the crossings of every polygon with the whole line.
  std::vector<Candidate> found;
  for (int j = 0; j < context->loopCount; j++) {
    const double *box = context->boxes[j];
    if (line.b < box[1 - a] || line.b > box[3 - a]) continue;
    const double(*P)[2] = context->polygons[j];
    int n = context->counts[j];
    for (int k = 0; k + 1 < n; k++) {
      const double *p = P[k == 0 ? n - 2 : k - 1], *c = P[k], *nx = P[k + 1];
      int sc = sideOf(c, line), sn = sideOf(nx, line);
      auto direction = [&](const double *s0, const double *s1) {
        return fixedOf(s1, a) <= fixedOf(s0, a) ? 1u : 0u;
      };
      if (sc != 0) {
        if (sn != -sc || sn == 0) continue;
        double f = (line.b - fixedOf(c, a)) / (fixedOf(nx, a) - fixedOf(c, a));
        double w = alongOf(c, a) + f * (alongOf(nx, a) - alongOf(c, a));
        found.push_back({w, j, k, direction(c, nx), 0, false, -1});
        continue;
      }
      int sp = sideOf(p, line);
      double w = alongOf(c, a);
      if (sp == -sn && sn != 0) {
        found.push_back({w, j, k, direction(c, nx), 1, false, k});
        continue;
      }
      double slope;
      if (sp == 0) {
        slope = alongOf(c, a) - alongOf(p, a);
      } else {
        slope = alongOf(nx, a) - alongOf(c, a);
        if (sn != 0)
          slope = slope / std::fabs(fixedOf(nx, a) - line.b) -
                  (alongOf(p, a) - alongOf(c, a)) / std::fabs(fixedOf(p, a) - line.b);
      }
      static const int table[3][3] = {{1, 1, 0}, {1, 2, 0}, {0, 0, 0}};
      int t = table[sp + 1][sn + 1];
      if ((t ^ (slope < 0 ? 1 : 0) ^ a) != 0) continue;
      // Running on along the line, the polygon crosses it where it came from.
      uint32_t dir = sn == 0 ? direction(p, c) : direction(c, nx);
      found.push_back({w, j, k, dir, 1, false, k});
      if (sp == sn) found.push_back({w, j, k == 0 ? n - 2 : k - 1, dir ^ 1u, 1, true, k});
    }
  }
  int before = 0, after = 0;
  for (Candidate &x : found) {
    int t = (int)x.direction ^ (a == 0 ? 1 : 0);
    if (x.w < d || (x.w == d && isOutside(line.first) != (t == 0))) {
      before++;
      continue;
    }
    after++;
    if (x.w > e || (x.w == e && isOutside(line.last) != (t == 1))) continue;
    // Materialise it on the edge that holds its position.
    kglGridCrossing *crossing =
        kglGridCrossingCreate(context, x.onVertex, x.loop, x.segment, x.direction, a, line.b, x.w);
    if (!crossing) return -1;
    // Near a polygon point it stands on that point's surface point, so that
    // the mesh meets the loop's own vertices.
    if (!x.second) {
      const double(*P)[2] = context->polygons[x.loop];
      const kglGridVertex *at = crossing->vertex;
      for (int idx : {x.segment, x.segment + 1}) {
        if (std::fabs(P[idx][0] - at->u) < KGL_GRID_NEAR_STEPS * context->stepU &&
            std::fabs(P[idx][1] - at->v) < KGL_GRID_NEAR_STEPS * context->stepV) {
          PolygonPoint *pp = polygonPoint(context, x.loop, idx);
          if (!pp) return -1;
          ikglCopy3(crossing->vertex->point, pp->point);
          break;
        }
      }
    }
    kglGridEdge *holder = nullptr;
    for (kglGridEdge *ed = line.first->edges[a]; ed; ed = ed->end->edges[a]) {
      double pos = alongV(ed->end, a);
      if (pos > x.w || (pos == x.w && isOutside(ed->end) != (t == 0))) {
        holder = ed;
        break;
      }
    }
    if (!holder)
      return kpgError(x.second ? KGL_ERR_GRID_END_SECOND : KGL_ERR_GRID_END, 2,
                      "Got to the end!!\n");
    kglGridCrossingInsert(context, holder, crossing, a);
  }
  // Inside where the crossings on both sides are odd, outside where both are even.
  kglGridVertex *vertex = line.first;
  for (;;) {
    if ((before & 1) != (after & 1))
      return kpgError(KGL_ERR_GRID_COUNT, 2, "Count wierdness %d %d\n%d (%g %g) (%g %g)\n", before,
                      after, a, line.first->u, line.first->v, line.last->u, line.last->v);
    vertex->cls = (before & 1) ? 1 : 2;
    kglGridEdge *next = vertex->edges[a];
    if (!next) break;
    before += next->count;
    after -= next->count;
    vertex = next->end;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The walk round a cut square
// ---------------------------------------------------------------------------

// A place on the square's boundary: side, the lattice vertex at position p
// after the side's start corner, and the crossing index on the edge that
// leaves it along the side (0 the vertex itself).
struct Pos {
  int side;
  kglGridVertex *vertex;
  int p;
  int c;
  bool operator==(const Pos &o) const { return side == o.side && vertex == o.vertex && c == o.c; }
};

struct Walk {
  kglGrid *context;
  kglGridSquare *square;
  Pos last; // the last saved start
  bool lastSet;
};

kglGridEdge *edgeOf(const Pos &pos) { return pos.vertex->edges[pos.side]; }

int edgeCount(const Pos &pos) {
  kglGridEdge *edge = edgeOf(pos);
  return edge ? edge->count : 0;
}

// The rank of a crossing index in walking order (0 the vertex).
int rankOf(const Pos &pos) {
  if (pos.c == 0) return 0;
  return pos.side < 2 ? pos.c : edgeCount(pos) + 1 - pos.c;
}

int nextIndex(const Pos &pos) {
  int n = edgeCount(pos);
  if (pos.side < 2) return pos.c + 1 <= n ? pos.c + 1 : -1;
  int next = pos.c == 0 ? n : pos.c - 1;
  return next >= 1 ? next : -1;
}

kglGridCrossing *crossingAt(const Pos &pos) {
  kglGridCrossing *x = edgeOf(pos)->crossings;
  for (int i = 1; i < pos.c && x; i++) x = x->next;
  return x;
}

// Moves to the next lattice vertex along the side; true when that is the
// side's end corner (the position then stands on the next side).
bool advance(Walk &walk, Pos &pos) {
  kglGridEdge *edge = edgeOf(pos);
  pos.vertex = pos.side < 2 ? edge->end : edge->start;
  pos.p++;
  pos.c = 0;
  if (pos.vertex != walk.square->c[(pos.side + 1) & 3]) return false;
  pos.side++;
  pos.p = 0;
  return true;
}

bool after(const Pos &a, const Pos &b) {
  if (a.side != b.side) return a.side > b.side;
  if (a.p != b.p) return a.p > b.p;
  return rankOf(a) > rankOf(b);
}

bool addPosition(Walk &walk, Saved &polygon, const Pos &pos) {
  if (pos.c == 0) return addLattice(walk.context, polygon, pos.vertex);
  return addCrossing(walk.context, polygon, crossingAt(pos));
}

int kglGridFindExit(Walk &walk, const Pos &at, Saved &polygon, Pos *exit) {
  kglGrid *context = walk.context;
  kglGridCrossing *x = crossingAt(at);
  int loop = x->loop, k = x->segment, m = context->counts[loop] - 1;
  uint32_t b = x->direction ^ ((at.side == 1 || at.side == 2) ? 1u : 0u);
  if (context->classes && !(context->classes[loop] & KGL_GRID_LOOP_USED))
    context->classes[loop] |= (uint8_t)(KGL_GRID_LOOP_USED | (b ? KGL_GRID_LOOP_INNER : 0));
  int best = -1, bestSegment = 0;
  Pos bestPos{};
  for (int side = 0; side < 4; side++) {
    Pos pos{side, walk.square->c[side], 0, 0};
    for (;;) {
      for (int c = nextIndex(pos); c != -1; c = nextIndex(pos)) {
        pos.c = c;
        kglGridCrossing *y = crossingAt(pos);
        if (y == x || y->loop != loop) continue;
        int dd = ((y->segment - k) % m + m) % m;
        int distance = y->segment == k ? 0 : (b == 0 ? dd : m - dd);
        if (best < 0 || distance < best) best = distance, bestPos = pos, bestSegment = y->segment;
      }
      pos.c = 0;
      if (advance(walk, pos)) break;
    }
  }
  if (best < 0) return kpgError(KGL_ERR_GRID_EXIT, 2, "ERROR! Failed to find exit point!\n");
  if (!addCrossing(context, polygon, x)) return -1;
  if (bestSegment != k) {
    if (b == 0) {
      for (int i = (k + 1) % m;; i = (i + 1) % m) {
        if (!addPolygonPoint(context, polygon, loop, i)) return -1;
        if (i == bestSegment) break;
      }
    } else {
      for (int i = k;; i = (i - 1 + m) % m) {
        if (!addPolygonPoint(context, polygon, loop, i)) return -1;
        if (i == (bestSegment + 1) % m) break;
      }
    }
  }
  *exit = bestPos;
  return 0;
}

int kglGridSaveInside(Walk &walk, Pos start, Pos *leave);

// Walks the boundary from a crossing where the region left it to the exit,
// tracing every inside region that begins on the way.
int kglGridSkipOutside(Walk &walk, Pos from, const Pos &to) {
  Pos pos = from;
  for (;;) {
    int c = nextIndex(pos);
    if (c == -1) {
      if (advance(walk, pos)) {
        if (pos.side == 4 || walk.square->c[pos.side]->cls == 1) {
          kpgWarning(3, "Found point that should be OUT but wasn't\n");
          return -1;
        }
      }
      continue;
    }
    pos.c = c;
    if (pos == to) return 0;
    Pos out{};
    int r = kglGridSaveInside(walk, pos, &out);
    if (r != 0) return -1;
    pos = out;
  }
}

// Traces the inside region that begins at start: 0 with the position where
// its last loop piece left the boundary, 4 when it closed at the first
// corner, -1 on failure.
int kglGridSaveInside(Walk &walk, Pos start, Pos *leave) {
  if (walk.lastSet && !after(start, walk.last)) {
    kpgWarning(3,
               "Got into an eternal Edge saving loop, breaking out on section (%d %d %d) -> "
               "(%d %d %d)\n",
               start.side, start.p, start.c, walk.last.side, walk.last.p, walk.last.c);
    return -1;
  }
  walk.last = start;
  walk.lastSet = true;
  kglGrid *context = walk.context;
  Saved polygon = kglGridPolygonNew();
  Pos pos = start;
  for (;;) {
    if (!addPosition(walk, polygon, pos)) return -1;
    int c = nextIndex(pos);
    if (c == -1) {
      if (!advance(walk, pos)) continue;
      if (pos.side == 4) {
        if (start.side == 0 && start.p == 0 && start.c == 0)
          return kglGridPolygonTriangulate(context, walk.square, polygon) == 0 ? 4 : -1;
        kpgWarning(3, "Strange exit from save IN\n");
        return -1;
      }
      if (pos.vertex->cls != 1) {
        kpgWarning(3, "Found point that should be IN but wasn't\n");
        return -1;
      }
      continue;
    }
    Pos out = pos;
    out.c = c;
    Pos exit{};
    if (kglGridFindExit(walk, out, polygon, &exit) != 0) return -1;
    if (exit == start) {
      *leave = out;
      return kglGridPolygonTriangulate(context, walk.square, polygon) == 0 ? 0 : -1;
    }
    if (kglGridSkipOutside(walk, out, exit) != 0) return -1;
    pos = exit;
  }
}

// Classifies the lattice lines through the square's four sides: 0 or -1.
int kglGridSquareClassify(kglGrid *context, kglGridSquare *square) {
  kglGridVertex **c = square->c;
  kglGridEdge *sides[4] = {c[0]->edges[0], c[0]->edges[1], c[2]->edges[2], c[2]->edges[3]};
  for (int i = 0; i < 4; i++)
    if (!sides[i] || kglGridClassifyLine(context, i & 1, sides[i]) != 0) return -1;
  return 0;
}

int kglGridSquareTriangulate(kglGrid *context, kglGridSquare *square) {
  kglGridVertex **c = square->c;
  if (context->loopCount > 0) {
    if (kglGridSquareClassify(context, square) != 0) return -1;
  } else {
    for (int i = 0; i < 4; i++) c[i]->cls = 1;
  }
  kglGridEdge *e0 = c[0]->edges[0], *e1 = c[1]->edges[1], *e2 = c[2]->edges[2],
              *e3 = c[3]->edges[3];
  bool whole = e0 && e1 && e2 && e3 && e0->end == c[1] && e1->end == c[2] && e2->start == c[3] &&
               e3->start == c[0] && e0->count == 0 && e1->count == 0 && e2->count == 0 &&
               e3->count == 0;
  if (c[0]->cls == 1 && whole) {
    kotVertex *v[4];
    for (int i = 0; i < 4; i++) {
      if (!(v[i] = latticeMesh(context, c[i]))) return -1;
      mark(context, v[i], MARK_LATTICE);
    }
    // Corners on one coordinate (a pole or an apex) give no triangle.
    auto same = [&](int i, int j) { return sameSpot(v[i], v[j]); };
    if (same(0, 2)) return 0;
    bool forward = (square->orientation == context->forward) == (context->paramSense != 0);
    if (!same(0, 1) && !same(1, 2)) {
      if (forward)
        kotObjectAddListTriangle(context->group, context->object, v[0], v[1], v[2]);
      else
        kotObjectAddListTriangle(context->group, context->object, v[0], v[2], v[1]);
    }
    if (!same(3, 0) && !same(3, 2)) {
      if (forward)
        kotObjectAddListTriangle(context->group, context->object, v[0], v[2], v[3]);
      else
        kotObjectAddListTriangle(context->group, context->object, v[0], v[3], v[2]);
    }
    return 0;
  }
  Walk walk{context, square, {}, false};
  Pos pos{0, c[0], 0, 0};
  if (c[0]->cls == 1) {
    Pos out{};
    return kglGridSaveInside(walk, pos, &out) == 4 ? 0 : -1;
  }
  for (;;) {
    int next = nextIndex(pos);
    if (next == -1) {
      if (!advance(walk, pos)) continue;
      if (pos.side == 4) return 0;
      if (pos.vertex->cls == 1) {
        kpgWarning(3, "Found point that should be OUT but wasn't\n");
        return -1;
      }
      continue;
    }
    pos.c = next;
    Pos out{};
    if (kglGridSaveInside(walk, pos, &out) != 0) return -1;
    pos = out;
  }
}

// ---------------------------------------------------------------------------
// Bogus-vertex removal: the vertices that crossings left on the face's
// border go where the mesh allows it
// ---------------------------------------------------------------------------

// The triangles of the face being built that use the coordinate.
std::vector<kotTriangle *> trianglesAround(const kglGrid *context, const kotCoord *coord) {
  std::vector<kotTriangle *> out;
  for (kotVertex *v = coord->vertices; v; v = v->next)
    for (kotUse *use = v->uses; use; use = use->next) {
      if (use->kind != KOT_USE_TRIANGLE) continue;
      auto *t = static_cast<kotTriangle *>(use->primitive);
      if (t->object == context->object && std::find(out.begin(), out.end(), t) == out.end())
        out.push_back(t);
    }
  return out;
}

bool holds(const kotTriangle *t, const kotCoord *coord) {
  return t->vertices[0]->coord == coord || t->vertices[1]->coord == coord ||
         t->vertices[2]->coord == coord;
}

// The nearest loop point joined to the coordinate by a border edge (an edge
// that one triangle alone has), or null.
kotVertex *flipTarget(const std::vector<kotTriangle *> &around, const kotCoord *coord) {
  kotVertex *best = nullptr;
  float bestD = 0;
  for (kotTriangle *t : around)
    for (kotVertex *w : t->vertices) {
      if (w->coord == coord || markOf(w->coord) != MARK_LOOP) continue;
      int sharing = 0;
      for (kotTriangle *u : around) sharing += holds(u, w->coord) ? 1 : 0;
      if (sharing != 1) continue;
      float d = kmdPointDistanceSquared(w->coord->position, coord->position);
      if (!best || d < bestD) best = w, bestD = d;
    }
  return best;
}

// Moving the coordinate onto the nearest border loop point: in test mode 1
// when every triangle round it that stays keeps a normal facing as before,
// else 0; in apply mode the triangles holding both go and the others take
// the loop point's vertex (1).
int kglCoordFlipTest(kglGrid *context, kotCoord *coord, int test) {
  std::vector<kotTriangle *> around = trianglesAround(context, coord);
  kotVertex *target = flipTarget(around, coord);
  if (!target) return 0;
  for (kotTriangle *t : around) {
    bool gone = holds(t, target->coord);
    if (test) {
      if (gone) continue;
      const float *p[3], *q[3];
      for (int k = 0; k < 3; k++) {
        p[k] = t->vertices[k]->coord->position;
        q[k] = t->vertices[k]->coord == coord ? target->coord->position : p[k];
      }
      float before[3], after[3];
      kotVectorNormalOf3(before, p[0], p[1], p[2]);
      if (kotVectorNormalOf3(after, q[0], q[1], q[2]) == 0) return 0;
      if (before[0] * after[0] + before[1] * after[1] + before[2] * after[2] < 0) return 0;
    } else if (gone) {
      kotTriangleDelete(t);
    } else {
      kotTriangleUnlinkAdjacency(t);
      for (kotVertex *&v : t->vertices)
        if (v->coord == coord) v = target;
      kotTriangleUpdate(t);
    }
  }
  return 1;
}

using Corners = std::array<const float *, 3>;

// The largest distance from the surface of the triangles' measured points,
// a figure only a verdict against the chord height may rely on below it
// (the further points' searches stop at a foot within it). One of the
// first four points the surface search cannot place counts as too far; a
// further one is passed over. The search stops at the first point past the
// stop distance, which only tells the caller that the bound is broken.
double worstDeviation(kglGrid *context, const std::vector<Corners> &triangles,
                      double stop = HUGE_VAL) {
  const double chord = ikglGridSettings(context).maxChordHeight;
  double worst = 0;
  for (const Corners &t : triangles) {
    // The feet of the centre and the side middles, then the corners'
    // parameters as the plane map through the middles' feet gives them.
    double feet[kFirstSamples][2], near[kFirstSamples], uvs[3][2] = {}, P[3], uv[2];
    for (int s = 0; s < (int)std::size(kSamples); s++) {
      const double *w = kSamples[s].w;
      double d;
      if (s < kFirstSamples) {
        atWeights(w, t.data(), P);
        d = near[s] = searchedDistance(context, P, feet[s]);
        if (d == HUGE_VAL) return HUGE_VAL;
        if (s == kFirstSamples - 1)
          for (int k = 0; k < 3; k++)
            for (int c = 0; c < 2; c++)
              uvs[k][c] = feet[1 + k][c] + feet[1 + (k + 2) % 3][c] - feet[1 + (k + 1) % 3][c];
      } else {
        if (!measured(s, near, chord)) continue;
        atWeights(w, t.data(), P, uvs, uv);
        d = boundedDistance(context, P, uv, chord, true);
        if (d == HUGE_VAL) continue; // a further point that cannot be placed is passed over
      }
      worst = std::max(worst, d);
      if (worst > stop) return worst;
    }
  }
  return worst;
}

// Whether the triangles made in place of the replaced ones lie within the
// chord height of the surface, or no farther from it than the replaced ones
// already were. The replaced ones are measured only when the new ones stray
// past the chord height: most candidates stay within it.
bool withinAllowedDeviation(kglGrid *context, const std::vector<Corners> &made,
                            const std::vector<Corners> &replaced) {
  const double chord = ikglGridSettings(context).maxChordHeight;
  if (worstDeviation(context, made, chord) <= chord) return true;
  const double was = worstDeviation(context, replaced);
  if (!(was < HUGE_VAL) || was <= chord) return false;
  return worstDeviation(context, made, was) <= was;
}

Corners cornersOf(const kotTriangle *t) {
  return {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
          t->vertices[2]->coord->position};
}

// Whether moving the coordinate onto the flip's target keeps the triangles
// that stay within the chord height (or no farther from the surface than
// they were): the move stretches them across the face's border.
bool flipWithinChord(kglGrid *context, const kotCoord *coord) {
  std::vector<kotTriangle *> around = trianglesAround(context, coord);
  kotVertex *target = flipTarget(around, coord);
  if (!target) return false;
  std::vector<Corners> moved;
  for (const kotTriangle *t : around) {
    if (holds(t, target->coord)) continue;
    Corners c;
    for (int k = 0; k < 3; k++)
      c[k] = t->vertices[k]->coord == coord ? target->coord->position
                                            : t->vertices[k]->coord->position;
    moved.push_back(c);
  }
  std::vector<Corners> replaced;
  for (const kotTriangle *t : around) replaced.push_back(cornersOf(t));
  return withinAllowedDeviation(context, moved, replaced);
}

// The coordinates that the face's triangles round the coordinate join to it.
std::vector<kotCoord *> ringOf(const std::vector<kotTriangle *> &around, const kotCoord *coord) {
  std::vector<kotCoord *> ring;
  for (const kotTriangle *t : around)
    for (kotVertex *v : t->vertices)
      if (v->coord != coord && std::find(ring.begin(), ring.end(), v->coord) == ring.end())
        ring.push_back(v->coord);
  return ring;
}

// The face's triangles round the ring that do not hold the coordinate.
std::vector<kotTriangle *> trianglesBeside(const kglGrid *context,
                                           const std::vector<kotCoord *> &ring,
                                           const kotCoord *coord) {
  std::vector<kotTriangle *> out;
  for (const kotCoord *n : ring)
    for (kotTriangle *t : trianglesAround(context, n))
      if (!holds(t, coord) && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  return out;
}

using Side = std::array<kotVertex *, 2>;

// Whether the sides chain into one open run, each point met once: from the
// only side no other side ends at, every end leads on to exactly one side
// until the last. Its first and last points are then `start` and `end`.
bool oneOpenRun(const std::vector<Side> &sides, kotVertex **start, kotVertex **end) {
  const Side *at = nullptr;
  for (const Side &side : sides) {
    bool entered = false;
    for (const Side &other : sides) entered = entered || other[1]->coord == side[0]->coord;
    if (entered) continue;
    if (at) return false;
    at = &side;
  }
  if (!at) return false;
  *start = (*at)[0];
  std::vector<const kotCoord *> met;
  for (;;) {
    if (std::find(met.begin(), met.end(), (*at)[0]->coord) != met.end()) return false;
    met.push_back((*at)[0]->coord);
    const Side *next = nullptr;
    for (const Side &other : sides) {
      if (other[0]->coord != (*at)[1]->coord) continue;
      if (next) return false;
      next = &other;
    }
    if (!next) break;
    at = next;
  }
  *end = (*at)[1];
  return met.size() == sides.size() &&
         std::find(met.begin(), met.end(), (*end)->coord) == met.end();
}

// The outline of the hole that the border coordinate's removal leaves: the
// sides of the triangles round it that face away from it, in their
// triangles' turn, closed by the side from the last back to the first (the
// border's new chord). Empty unless the sides make one open run.
std::vector<Side> holeOutline(const std::vector<kotTriangle *> &around, const kotCoord *coord) {
  std::vector<Side> sides;
  for (const kotTriangle *t : around)
    for (int k = 0; k < 3; k++)
      if (t->vertices[k]->coord == coord)
        sides.push_back({t->vertices[(k + 1) % 3], t->vertices[(k + 2) % 3]});
  kotVertex *start = nullptr, *end = nullptr;
  if (sides.size() < 2 || !oneOpenRun(sides, &start, &end)) return {};
  sides.push_back({end, start});
  return sides;
}

// True when a side's ends are two points at one place (the two sides of a
// seam the face meets itself along): its piece of a fan would be a sliver
// with no width whose normal is noise, folded across the seam.
bool twinEnds(kglGrid *context, const Side &side) {
  double near = 1e-3 * ikglGridSettings(context).maxChordHeight;
  const float *p = side[0]->coord->position, *q = side[1]->coord->position;
  return std::fabs(p[0] - q[0]) <= near && std::fabs(p[1] - q[1]) <= near &&
         std::fabs(p[2] - q[2]) <= near;
}

// The surface normal at the fan's centre, facing the face's way.
void centreNormal(const kglGrid *context, const double uv[2], double centre[3]) {
  if (kglSurfaceGetNormal(context->surface, uv, centre) != 0)
    centre[0] = 0, centre[1] = 0, centre[2] = 1;
  if (!context->forward) ikglScale3(centre, -1);
}

// Whether a piece of the fan, of normal n, faces the way its corners'
// surface normals and the centre's point: the replaced triangles' summed
// facing alone lets through a sliver standing across the new border chord
// (a ring point left by an earlier fan almost on that chord).
bool facesItsCorners(const Side &side, const double centre[3], const float n[3]) {
  double dot = 0;
  for (int i = 0; i < 3; i++) dot += n[i] * (side[0]->values[i] + side[1]->values[i] + centre[i]);
  return dot > 0;
}

// A crossing on the border removed by a fan round the surface point
// nearest the middle of its hole, when every triangle of the fan lies
// within the chord height (or no farther from the surface than the
// replaced ones) and none turns over (against the replaced triangles or
// its corners' normals): where two lattice lines cross one border segment,
// the plain removal's filling bends past the chord height, and the crossing
// left would be a point that the neighbouring face, dividing the same edge,
// does not have. 1 removed, 0 kept (untouched).
int fanWithinChord(kglGrid *context, kotCoord *coord) {
  std::vector<kotTriangle *> around = trianglesAround(context, coord);
  std::vector<Side> sides = holeOutline(around, coord);
  if (sides.empty()) return 0;
  double middle[3] = {0, 0, 0}, uv[2], point[3];
  for (const Side &side : sides)
    for (int i = 0; i < 3; i++) middle[i] += side[0]->coord->position[i] / (double)sides.size();
  if (kglSurfaceFindPoint(context->surface, nullptr, middle, uv, point, nullptr, nullptr,
                          context->settings) < 0)
    return 0;
  const float at[3] = {(float)point[0], (float)point[1], (float)point[2]};
  float facing[3] = {0, 0, 0}, n[3];
  std::vector<Corners> replaced, pieces;
  for (const kotTriangle *t : around) {
    replaced.push_back(cornersOf(t));
    if (kotVectorNormalOf3(n, replaced.back()[0], replaced.back()[1], replaced.back()[2]) != 0)
      for (int i = 0; i < 3; i++) facing[i] += n[i];
  }
  double up[3];
  centreNormal(context, uv, up);
  for (const Side &side : sides) {
    pieces.push_back({side[0]->coord->position, side[1]->coord->position, at});
    if (twinEnds(context, side) ||
        kotVectorNormalOf3(n, pieces.back()[0], pieces.back()[1], at) == 0 ||
        n[0] * facing[0] + n[1] * facing[1] + n[2] * facing[2] <= 0 ||
        !facesItsCorners(side, up, n))
      return 0;
  }
  if (!withinAllowedDeviation(context, pieces, replaced)) return 0;
  kotVertex *centre = kglGridMeshVertex(context, uv, point);
  if (!centre) return 0;
  for (kotTriangle *t : around) kotTriangleDelete(t);
  for (const Side &side : sides)
    kotObjectAddListTriangle(context->group, context->object, side[0], side[1], centre);
  return 1;
}

// Decimation of one coordinate, accepted only when the triangles that fill
// its hole stay within the chord height (or no farther from the surface
// than the triangles they replace): a removal accepting every candidate
// would otherwise span a border chord and an inner lattice point with one
// triangle bulging off a curved surface. A refused removal puts the old
// triangles and the re-marks of the ring back. 1 removed, 0 kept.
int decimateWithinChord(kglGrid *context, kotCoord *coord) {
  std::vector<kotTriangle *> old = trianglesAround(context, coord);
  std::vector<kotCoord *> ring = ringOf(old, coord);
  std::vector<kotTriangle *> beside = trianglesBeside(context, ring, coord);
  std::vector<std::array<kotVertex *, 3>> corners;
  for (const kotTriangle *t : old)
    corners.push_back({t->vertices[0], t->vertices[1], t->vertices[2]});
  // The removed coordinate goes with the decimation: the replaced triangles
  // are measured, when they must be, on copies of their corners.
  std::vector<std::array<float, 9>> kept(old.size());
  std::vector<Corners> replaced;
  for (size_t i = 0; i < old.size(); i++) {
    for (int k = 0; k < 3; k++)
      std::copy_n(old[i]->vertices[k]->coord->position, 3, kept[i].data() + 3 * k);
    replaced.push_back({kept[i].data(), kept[i].data() + 3, kept[i].data() + 6});
  }
  std::vector<intptr_t> marks;
  for (const kotCoord *n : ring) marks.push_back(markOf(n));
  int32_t remarked = kotCoordMarkCount;
  if (kotCoordDecimate(context->group, -1, coord) != 0) return 0; // the LOD being built
  std::vector<kotTriangle *> made;
  std::vector<Corners> filling;
  for (kotTriangle *t : trianglesBeside(context, ring, coord))
    if (std::find(beside.begin(), beside.end(), t) == beside.end())
      made.push_back(t), filling.push_back(cornersOf(t));
  if (withinAllowedDeviation(context, filling, replaced)) return 1;
  for (kotTriangle *t : made) kotTriangleDelete(t);
  for (const auto &c : corners)
    kotObjectAddListTriangle(context->group, context->object, c[0], c[1], c[2]);
  for (size_t i = 0; i < ring.size(); i++) setMark(ring[i], marks[i]);
  kotCoordMarkCount = remarked;
  return 0;
}

// One coordinate carrying the pass's mark: 1 removed, 0 kept. The last
// level, for what the others left, only fans.
int removeOne(kglGrid *context, kotCoord *coord, int level) {
  if (level == 3) return fanWithinChord(context, coord);
  if (level == 2 && kglCoordFlipTest(context, coord, 1) && flipWithinChord(context, coord)) {
    kglCoordFlipTest(context, coord, 0);
    return 1;
  }
  return decimateWithinChord(context, coord);
}

void kglGridRemoveBogusVertices(kglGrid *context) {
  kotObject *object = context->object;
  if (!object) return;
  ikglGridRelink(object);
  // The decimation and small-triangle settings are the process's, which
  // the shape preparation set from its recipe: they are put back when the
  // face is done.
  const kotOptimiseSettings saved = kotSetting;
  kotSetDecimateParams(513, -1, -1, -1, -1);
  intptr_t m = MARK_CROSSING;
  for (int level = 0;;) {
    kotCoordMarkCount = 0;
    kotCoordMarkStamp = m + 1;
    int kept = 0, removed = 0;
    // The pass's coordinates are taken in one list first: the removals
    // replace triangles, and a walk of the triangles begun again after each
    // one would cost the face's size per removal. A removal marks nothing
    // with the pass's mark (the coordinates it touches get the next one, or
    // theirs back), so the list holds every coordinate the pass will meet.
    std::vector<kotCoord *> pass;
    for (kotTriangle *t = object->triangles; t; t = t->next)
      for (kotVertex *v : t->vertices)
        if (markOf(v->coord) == m) {
          setMark(v->coord, m - 1);
          pass.push_back(v->coord);
        }
    for (kotCoord *coord : pass) setMark(coord, m);
    for (kotCoord *coord : pass) {
      if (markOf(coord) != m || trianglesAround(context, coord).empty()) continue;
      if (removeOne(context, coord, level)) {
        setMark(coord, 0);
        removed++;
      } else {
        setMark(coord, m + 1);
        kept++;
      }
    }
    m++;
    if (kotCoordMarkCount != 0) continue;
    if (kept == 0) break;
    if (removed != 0) continue;
    if (level == 3) break;
    if (level == 0) {
      kotSetSmallTriangleParams((float)ikglGridSettings(context).tolerance, 10);
      kotGroupRemoveThinTrianglesRange(context->group, -1, 0x10);
      kotSetDecimateParams(1537, -1, -1, -1, -1);
    } else if (level == 1) {
      kotSetDecimateParams(1793, -1, -1, -1, -1);
    }
    level++;
  }
  for (kotTriangle *t = object->triangles; t; t = t->next)
    for (kotVertex *v : t->vertices) setMark(v->coord, 0);
  kotSetDecimateParams(saved.decimateMode, saved.decimatePercentage, saved.decimateDistance1,
                       saved.decimateDistance2, saved.decimateFeatureCos);
  kotSetSmallTriangleParams(saved.smallSize, saved.smallMaxPercentage);
}

// Triangles are made without their links while the squares are meshed
// (nothing reads them before the face is whole) and linked once at the end:
// linking each as it is made would be undone by the relinking of every
// triangle that follows. True when the object was switched to that.
bool linkWhenWhole(kotObject *object) {
  if (!object || object->triangles || (object->mode & KOT_MODE_LINK_LATER)) return false;
  object->mode |= KOT_MODE_LINK_LATER;
  return true;
}

void linkAll(kotObject *object, bool link) {
  object->mode &= (uint8_t)~KOT_MODE_LINK_LATER;
  if (link) ikglGridRelink(object);
}

// kgl_RMV_BOGUSVERT, read once per process: 1 keeps the crossing vertices.
int keepBogusVertices() {
  static int value = -1;
  if (value < 0) {
    const char *text = std::getenv("kgl_RMV_BOGUSVERT");
    value = text ? std::atoi(text) : 0;
    if (value < 0) value = 0;
  }
  return value;
}

} // namespace

int kglGridTrim(kglGrid *context) {
  kglGridTrimState state;
  state.points.resize(context->loopCount);
  for (int j = 0; j < context->loopCount; j++) state.points[j].assign(context->counts[j], {});
  context->trim = &state;
  const kglTessSettings &S = ikglGridSettings(context);
  // The removal is switched on by the settings; the environment can then
  // keep the vertices.
  bool removeBogus = S.removeBogusVertices && keepBogusVertices() == 0;
  state.marking = removeBogus;
  if (S.maxEdgeLength > 0) {
    std::vector<kglGridSquare *> all;
    for (kglGridSquare *s = context->squares; s; s = s->next) all.push_back(s);
    for (size_t i = 0; i < all.size() && !context->exhausted; i++)
      kglGridSquareSplitByLength(context, all[i]);
  }
  bool linkLater = linkWhenWhole(context->object);
  for (kglGridSquare *s = context->squares; s && !context->exhausted; s = s->next) {
    int r;
    while ((r = kglGridSquareSeparate(context, s)) == 0) {
    }
    if (r == 2) s->done = 1;
  }
  // Past a work bound the face fails before any more of it is made.
  int dropped = 0;
  int32_t firstTriangles = context->object ? context->object->triangleCount : 0;
  for (kglGridSquare *s = context->squares; s && !context->exhausted; s = s->next) {
    if (!s->done && kglGridSquareTriangulate(context, s) != 0) dropped++;
    long long made = context->object ? context->object->triangleCount - firstTriangles : 0;
    if (S.maxFaceTriangles > 0 && made > S.maxFaceTriangles)
      ikglGridExhausted(context, KGL_ERR_GRID_TRIANGLE_BOUND, "triangles", made);
  }
  context->trim = nullptr;
  bool relinks = !context->exhausted && dropped == 0 && removeBogus;
  // The removal relinks every triangle before it starts.
  if (linkLater) linkAll(context->object, !relinks);
  if (context->exhausted) return -1;
  if (relinks) {
    // The removal marks nothing; it keeps its searches in the state.
    state.marking = false;
    context->trim = &state;
    kglGridRemoveBogusVertices(context);
    context->trim = nullptr;
  }
  if (dropped == 0) return 0;
  // A dropped square would leave a hole in a face reported as meshed: the
  // face fails instead, and its caller goes on without it.
  kpgWarning(3, "%d Surface facets dropped - Resolution?\n", dropped);
  return -1;
}

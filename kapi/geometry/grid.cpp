// Face tessellation: the driver, the lattice records with their splitting,
// and the loop type and orientation pass that follows trimming.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ikglgrid.h"
#include "knrb.h"
#include "kot.h"
#include "kpg_limits.h"

// Drives the tessellation of one face and keeps the lattice of vertices, edges and squares it is
// built on. kglGridTessellateFace converts the loops to polygons, builds a lattice suited to the
// surface type, trims it, then settles loop types and directions. Polygons and lattice records
// belong to the context and are released together by kglGridFree, while the resulting object
// outlives them. Vertices sit on multiples of the snap steps, so the steps must be set before the
// first vertex is made, and coordinates can then be compared exactly. Squares and surface
// evaluations are counted against bounds; the first bound reached marks the context exhausted, and
// later requests fail at once.
kglGridTexCoordFn kglGridTexCoordCallback = nullptr;

void kglGridSetSnapSteps(kglGrid *context, const double box[4]) {
  context->stepU = kglGridStep(box[2] - box[0]);
  context->stepV = kglGridStep(box[3] - box[1]);
}

int kglGridCompare(double a, double b) { return a > b ? 1 : a < b ? -1 : 0; }

// Until the context has a settings pointer, each call copies the current settings into it again,
// so two calls may see different values. The driver ends that by pointing settings at the copy.
// The reference lives as long as the context does.
const kglTessSettings &ikglGridSettings(kglGrid *context) {
  if (context->settings) return *context->settings;
  context->own = kglTessSettingsCurrent();
  return context->own;
}

const char *const kglGridSurfaceWorkUnits = "units of surface evaluation";

void ikglGridReportBound(int code, const char *what, long long count) {
  kpgError(code, 1,
           "Face tessellation stopped at %lld %s - the tolerances ask too much of the face\n",
           count, what);
}

// Only the first bound reached is reported and kept in boundCode; later calls just return -1. The
// flag is set after the report, since it is what suppresses the next one. The constant -1 lets
// callers return this call's result directly as their own failure.
int ikglGridExhausted(kglGrid *context, int code, const char *what, long long count) {
  if (!context->exhausted) {
    if (!ikglGridSettings(context).quietBounds) ikglGridReportBound(code, what, count);
    context->boundCode = code;
  }
  context->exhausted = 1;
  return -1;
}

// Reserves room before the squares exist, so a face that is too large fails without building them.
// A bound of zero or less means no limit. With a bound of 1000 and 990 squares counted, asking for
// 10 passes and asking for 11 fails, leaving the count at 990.
int ikglGridSquareRoom(kglGrid *context, long long more) {
  int32_t bound = ikglGridSettings(context).maxFaceSquares;
  if (context->exhausted) return -1;
  if (bound > 0 && context->squareCount + more > bound)
    return ikglGridExhausted(context, KGL_ERR_GRID_SQUARE_BOUND, "squares",
                             context->squareCount + more);
  context->squareCount += (int32_t)more;
  return 0;
}

int ikglGridSurfaceWork(kglGrid *context, int evaluations) {
  if (context->exhausted) return -1;
  // An evaluation costs 16 units unless the surface is a NURB, where it costs the product of the
  // two orders. Ten evaluations at orders 6 and 4 add 240 units, while orders 4 and 4 cost the
  // same 16 as the default.
  long long cost = 16;
  const kglSurface *s = context->surface;
  if (s && s->type == KGL_SURFACE_NURB && s->data) {
    const auto *nurbs = static_cast<const knrbSurface *>(s->data);
    cost = static_cast<long long>(nurbs->uKnots->order) * nurbs->vKnots->order;
  }
  context->surfaceWork += evaluations * cost;
  if (context->surfaceWork <= KPG_LIMIT_FACE_SURFACE_WORK) return 0;
  return ikglGridExhausted(context, KGL_ERR_GRID_WORK_BOUND, kglGridSurfaceWorkUnits,
                           context->surfaceWork);
}

// The snap step is 1e-11 scaled by the power of ten at or above the extent, so it keeps its
// relative size on large and small ranges. An extent of 250 has logarithm 2.4, rounded up to 3,
// and gives 1e-8; 0.004 gives 1e-13. Extents from 0.1 to 1, and empty or negative ones, use 1e-11
// itself.
double kglGridStep(double extent) {
  if (extent > 0) {
    double l = std::log10(extent);
    if (l > 0 || l < -1) return 1e-11 * std::pow(10.0, std::ceil(l));
  }
  return 1e-11;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

bool ikglGridPole(const kglGrid *context, const double uv[2], double at[2]) {
  // Fills at in every case and returns whether uv lies at a pole. Within two snap steps of a pole
  // the parameter that no longer matters is replaced by the start of its range. The v poles are
  // tested first, then a cone's apex, then the u poles, so a corner belonging to two poles takes
  // the first match.
  const kglSurface *s = context->surface;
  at[0] = uv[0], at[1] = uv[1];
  double nearU = 2 * context->stepU, nearV = 2 * context->stepV;
  if (((s->flags & KGL_SURFACE_V_START_POLE) && std::fabs(at[1] - s->rangeV[0]) <= nearV) ||
      ((s->flags & KGL_SURFACE_V_END_POLE) && std::fabs(at[1] - s->rangeV[1]) <= nearV))
    at[0] = s->rangeU[0];
  else if (s->type == KGL_SURFACE_CONE && s->data &&
           std::fabs(at[1] - static_cast<const kglConeData *>(s->data)->apexV) <= nearV)
    at[0] = s->rangeU[0], at[1] = static_cast<const kglConeData *>(s->data)->apexV;
  else if (((s->flags & KGL_SURFACE_U_START_POLE) && std::fabs(at[0] - s->rangeU[0]) <= nearU) ||
           ((s->flags & KGL_SURFACE_U_END_POLE) && std::fabs(at[0] - s->rangeU[1]) <= nearU))
    at[1] = s->rangeV[0];
  else
    return false;
  return true;
}

int ikglGridPoint(const kglGrid *context, const double uv[2], double point[3]) {
  // Every parameter pair of a pole gives the pole's one point, bit for bit,
  // so that the triangles round it share its coordinate.
  double at[2];
  // The result can be ignored because at holds the plain parameters when there is no pole.
  ikglGridPole(context, uv, at);
  return kglSurfaceGetPoint(context->surface, at, point);
}

// Returns null when the surface cannot be evaluated, before anything is allocated. The vertex
// keeps its snapped parameters even at a pole, so vertices there may differ in u while sharing one
// point. The context's list owns it from here on.
kglGridVertex *kglGridVertexCreate(kglGrid *context, const double uv[2]) {
  double at[2] = {ikglSnap(uv[0], context->stepU), ikglSnap(uv[1], context->stepV)};
  double point[3];
  if (ikglGridPoint(context, at, point) != 0) return nullptr;
  auto *vertex = ikglNew<kglGridVertex>();
  *vertex = {};
  vertex->u = at[0];
  vertex->v = at[1];
  ikglCopy3(vertex->point, point);
  ikglListPrepend(context->vertices, vertex);
  return vertex;
}

// Direction 0 runs along u and 1 along v. Flipping bit 2 gives the slot for the way back, so slots
// 2 and 3 of b lead to its predecessors in u and v. Any link already in those two slots is
// overwritten, which kglGridEdgeSplit relies on.
kglGridEdge *kglGridEdgeCreate(kglGrid *context, int direction, kglGridVertex *a,
                               kglGridVertex *b) {
  auto *edge = ikglNew<kglGridEdge>();
  *edge = {};
  edge->start = a;
  edge->end = b;
  // A count of -1 marks an edge not yet intersected with the loops; kglGridSideSplit refuses to
  // split any other.
  edge->count = -1;
  a->edges[direction] = edge;
  b->edges[direction ^ 2] = edge;
  ikglListPrepend(context->edges, edge);
  return edge;
}

// Corners go round from low u, low v: c1 is at high u, c2 at high u and high v, c3 at high v. The
// square is not put in a list here, so the caller must link it into the context's squares or
// kglGridFree will not reach it.
kglGridSquare *kglGridSquareCreate(kglGridVertex *c0, kglGridVertex *c1, kglGridVertex *c2,
                                   kglGridVertex *c3) {
  auto *square = ikglNew<kglGridSquare>();
  *square = {};
  square->c[0] = c0, square->c[1] = c1, square->c[2] = c2, square->c[3] = c3;
  square->orientation = 1;
  return square;
}

void kglGridFree(kglGrid *context) {
  // Walks only the first loopCount polygons, so whoever drops a polygon must free it and close the
  // gap, as ikglGridDropPolygon does.
  for (int i = 0; i < context->loopCount; i++) std::free(context->polygons[i]);
  std::free(context->polygons);
  std::free(context->boxes);
  std::free(context->counts);
  std::free(context->contained);
  std::free(context->classes);
  context->polygons = nullptr;
  context->boxes = nullptr;
  context->counts = nullptr;
  context->contained = nullptr;
  context->classes = nullptr;
  // With the count back at zero, kglGridConvertBoundary does its work again on the next use of the
  // context instead of returning early.
  context->loopCount = 0;
  // The head is taken by reference, so each list in the context is left null and a second call to
  // kglGridFree finds nothing to free. The link is a parameter because crossings are chained
  // through nextAll rather than next.
  auto freeList = [](auto *&head, auto link) {
    while (head) {
      auto *next = head->*link;
      ikglFree(head);
      head = next;
    }
  };
  freeList(context->edges, &kglGridEdge::next);
  freeList(context->crossings, &kglGridCrossing::nextAll);
  freeList(context->vertices, &kglGridVertex::next);
  freeList(context->squares, &kglGridSquare::next);
  ikglGridFreeEdgePoints(context);
}

// ---------------------------------------------------------------------------
// Lattice from ascending samples; the outer lines lie well outside the range
// ---------------------------------------------------------------------------

namespace {

// Inner samples are snapped, while the first and last are pushed outward by KGL_GRID_OUTSIDE_STEPS
// steps. Rounding down at the upper end costs less than one step of that margin. All results are
// multiples of the step, like other vertex coordinates.
double latticeValue(const double *x, int n, int i, double step) {
  if (i == 0) return std::floor(x[0] / step - KGL_GRID_OUTSIDE_STEPS) * step;
  if (i == n - 1) return std::floor(x[n - 1] / step + KGL_GRID_OUTSIDE_STEPS) * step;
  return ikglSnap(x[i], step);
}

} // namespace

int kglGridCreateLattice(kglGrid *context, int nU, const double *u, int nV, const double *v,
                         const uint8_t *orient) {
  context->squares = nullptr;
  // The whole lattice is reserved at once, before any surface evaluation: 3 by 4 samples make 2
  // times 3, or 6 squares. Fewer than two samples in a direction make no squares and need no room.
  if (nU > 1 && nV > 1 && ikglGridSquareRoom(context, (long long)(nU - 1) * (nV - 1)) != 0)
    return -1;
  kglGridSquare *tail = nullptr;
  // Only two columns of constant u are needed at a time: the one being built and the one before
  // it, which supplies the left corners and the start of each u edge.
  std::vector<kglGridVertex *> previous(nV), current(nV);
  for (int i = 0; i < nU; i++) {
    double uu = latticeValue(u, nU, i, context->stepU);
    for (int j = 0; j < nV; j++) {
      double uv[2] = {uu, latticeValue(v, nV, j, context->stepV)};
      kglGridVertex *vertex = kglGridVertexCreate(context, uv);
      // Vertices, edges and squares made so far are already in the context's lists, so a failure
      // here leaves them for kglGridFree.
      if (!vertex) return -1;
      current[j] = vertex;
      if (j > 0) kglGridEdgeCreate(context, 1, current[j - 1], vertex);
      if (i > 0) kglGridEdgeCreate(context, 0, previous[j], vertex);
      if (i > 0 && j > 0) {
        kglGridSquare *square =
            kglGridSquareCreate(previous[j - 1], current[j - 1], current[j], previous[j]);
        // Entry j belongs to the squares between v samples j - 1 and j, in every column; entry 0
        // is not read.
        if (orient) square->orientation = orient[j];
        // Squares are appended, not prepended like vertices and edges, so the list runs up in v
        // within each step of u.
        if (tail)
          tail->next = square;
        else
          context->squares = square;
        tail = square;
      }
    }
    std::swap(previous, current);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Splitting
// ---------------------------------------------------------------------------

namespace {

double along(const kglGridVertex *vertex, int direction) {
  return direction == 0 ? vertex->u : vertex->v;
}

} // namespace

// Interpolates in the parameters, not in space; the point is then evaluated on the surface, so it
// follows the curvature instead of lying on the chord.
kglGridVertex *kglGridVertexInterpolate(kglGrid *context, const kglGridVertex *a,
                                        const kglGridVertex *b, double fraction) {
  double uv[2] = {a->u + fraction * (b->u - a->u), a->v + fraction * (b->v - a->v)};
  return kglGridVertexCreate(context, uv);
}

kglGridVertex *kglGridEdgeSplit(kglGrid *context, int direction, kglGridEdge *edge,
                                double fraction) {
  kglGridVertex *vertex = kglGridVertexInterpolate(context, edge->start, edge->end, fraction);
  if (!vertex) return nullptr;
  // The far end is saved and given to the new edge before edge is shortened. The old edge keeps
  // the start half, and creating the new one redirects the far vertex's back link. The last link
  // ties the new vertex back to the old edge.
  kglGridVertex *end = edge->end;
  kglGridEdgeCreate(context, direction, vertex, end);
  edge->end = vertex;
  vertex->edges[direction ^ 2] = edge;
  return vertex;
}

// Finds or makes the vertex at a fraction of the side from a to b. A neighbouring square may
// already have split this side, so it can be a chain of several edges; reusing the vertex found
// there keeps both squares on the same border. The result is null on failure and also when the cut
// falls on an end.
kglGridVertex *kglGridSideSplit(kglGrid *context, int direction, kglGridVertex *a, kglGridVertex *b,
                                double fraction) {
  double step = direction == 0 ? context->stepU : context->stepV;
  double a0 = along(a, direction), b0 = along(b, direction);
  double t = ikglSnap(a0 + fraction * (b0 - a0), step);
  // A cut that snaps onto a corner would leave a piece of no width, so it is refused without an
  // error message.
  if (t == a0 || t == b0) return nullptr;
  kglGridVertex *at = a;
  kglGridEdge *edge = nullptr;
  // Walks the chain towards increasing parameter until it reaches or passes t, leaving edge as the
  // one that contains it.
  while (along(at, direction) < t) {
    edge = at->edges[direction];
    if (!edge) {
      kpgError(KGL_ERR_GRID_SIDE_SPLIT, 2, "ERROR! trying to subdivide NULL edges\n");
      return nullptr;
    }
    at = edge->end;
  }
  if (along(at, direction) == t) return at;
  // Lines are split only before any of them is intersected with the loops; a
  // split after that would lose crossings, so it fails the face instead.
  if (edge->count != -1) {
    kpgError(KGL_ERR_GRID_SIDE_SPLIT, 2, "ERROR! trying to subdivide an intersect tested edge\n");
    return nullptr;
  }
  // The fraction was given for the whole side and has to be restated for the one edge found. On a
  // side from 0 to 1 already split at 0.5, a cut at 0.75 lies halfway along the second edge, so f
  // is 0.5.
  double f = (t - along(edge->start, direction)) /
             (along(edge->end, direction) - along(edge->start, direction));
  return kglGridEdgeSplit(context, direction, edge, f);
}

// Cuts a square in two, where direction 1 divides its v extent and 0 its u extent. The original
// keeps the lower part and the new square, placed right after it in the list, takes the upper
// part. kglGridSquareSplitByLength depends on both of these.
int kglGridSquareSubDivide(kglGrid *context, kglGridSquare *square, int direction,
                           double fraction) {
  if (ikglGridSquareRoom(context, 1) != 0) return -1;
  kglGridVertex **c = square->c;
  kglGridSquare *added;
  if (direction == 1) {
    kglGridVertex *a = kglGridSideSplit(context, 1, c[0], c[3], fraction);
    kglGridVertex *b = a ? kglGridSideSplit(context, 1, c[1], c[2], fraction) : nullptr;
    if (!a || !b) return -1;
    if (a->v != b->v)
      kpgError(KGL_ERR_GRID_NON_HORIZONTAL_1, 2, "kglGridSquareSubDivide - Non-horizontal 1\n");
    kglGridEdgeCreate(context, 0, a, b);
    // The new square takes the old upper corners, so it must be made before the next line moves
    // them.
    added = kglGridSquareCreate(a, b, c[2], c[3]);
    c[2] = b, c[3] = a;
    square->splitV++;
  } else {
    kglGridVertex *a = kglGridSideSplit(context, 0, c[0], c[1], fraction);
    kglGridVertex *b = a ? kglGridSideSplit(context, 0, c[3], c[2], fraction) : nullptr;
    if (!a || !b) return -1;
    if (a->u != b->u)
      kpgError(KGL_ERR_GRID_NON_HORIZONTAL_0, 2, "kglGridSquareSubDivide - Non-horizontal 0\n");
    kglGridEdgeCreate(context, 1, a, b);
    added = kglGridSquareCreate(a, c[1], c[2], b);
    c[1] = a, c[2] = b;
    square->splitU++;
  }
  // Both halves carry the same split counts, so each records how often its area has been divided
  // in either direction.
  added->splitU = square->splitU;
  added->splitV = square->splitV;
  added->orientation = square->orientation;
  added->next = square->next;
  square->next = added;
  return 0;
}

// Divides a square evenly so that its measured spans fit maxEdgeLength; a length of zero or less
// turns this off. The piece counts for both directions come from the undivided square, so they do
// not react to the first cuts.
int kglGridSquareSplitByLength(kglGrid *context, kglGridSquare *square) {
  double edgeLength = ikglGridSettings(context).maxEdgeLength;
  if (edgeLength <= 0) return 0;
  kglGridVertex **c = square->c;
  auto dist = [](const double *a, const double *b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  };
  // The longest of the two sides and the three-point middle line.
  auto count = [&](int direction) {
    const kglGridVertex *a0 = c[0], *a1 = direction == 0 ? c[1] : c[3];
    const kglGridVertex *b0 = direction == 0 ? c[3] : c[1], *b1 = c[2];
    double longest = std::max(dist(a0->point, a1->point), dist(b0->point, b1->point));
    // The middle line catches bulges that the corners miss. On a full turn the first and last
    // points coincide and their distance is 0, but the halfway point lies across the shape and
    // gives a real length.
    double mid[3][3];
    for (int k = 0; k < 3; k++) {
      double uv[2];
      if (direction == 0)
        uv[0] = c[0]->u + 0.5 * k * (c[1]->u - c[0]->u), uv[1] = 0.5 * (c[0]->v + c[3]->v);
      else
        uv[0] = 0.5 * (c[0]->u + c[1]->u), uv[1] = c[0]->v + 0.5 * k * (c[3]->v - c[0]->v);
      // If the surface cannot be evaluated here, the direction is left undivided instead of
      // failing the face.
      if (kglSurfaceGetPoint(context->surface, uv, mid[k]) != 0) return 1.0;
    }
    longest = std::max({longest, dist(mid[0], mid[1]), dist(mid[1], mid[2]), dist(mid[0], mid[2])});
    return std::ceil(longest / edgeLength);
  };
  // With a limit of 10, spans of 25 in u and 12 in v give 3 and 2, so 6 pieces and 5 additional
  // squares. A count of 0, from a span of no length, makes no cuts, just like 1.
  double n[2] = {count(0), count(1)}, total = n[0] * n[1];
  // Pieces beyond the squares bound fail the face before any is made.
  int32_t bound = ikglGridSettings(context).maxFaceSquares;
  // The negated comparison also stops totals that are infinite or not a number, which must not
  // reach the conversion to int below.
  if (!(total < 2.0 * INT32_MAX) || (bound > 0 && context->squareCount + total - 1 > bound))
    return ikglGridExhausted(context, KGL_ERR_GRID_SQUARE_BOUND, "squares",
                             (long long)std::min(context->squareCount + total - 1, 1e18));
  int nU = (int)n[0], nV = (int)n[1];
  // Marks the end of this square's pieces, so it has to be read before cutting inserts new squares
  // ahead of it.
  kglGridSquare *last = square->next;
  // Each cut takes the last equal piece off what remains. For four pieces the fractions are 3/4,
  // 2/3 and 1/2, which fall at 0.75, 0.5 and 0.25 of the original width.
  for (int k = nU - 1; k >= 1; k--)
    if (kglGridSquareSubDivide(context, square, 0, (double)k / (k + 1)) != 0) return -1;
  if (nV <= 1) return 0;
  // The u pieces are collected first because cutting in v inserts squares into the same list, and
  // walking it live would cut the new ones again.
  std::vector<kglGridSquare *> pieces;
  for (kglGridSquare *s = square; s != last; s = s->next) pieces.push_back(s);
  for (kglGridSquare *s : pieces)
    for (int k = nV - 1; k >= 1; k--)
      if (kglGridSquareSubDivide(context, s, 1, (double)k / (k + 1)) != 0) return -1;
  return 0;
}

// Compares the cross product of the u and v tangents, taken from central differences, with the
// surface normal. Returns 1 if they agree, -1 if they oppose, and 0 if the place cannot decide: an
// evaluation failed, a tangent vanished as at a pole, or the two are nearly perpendicular. Callers
// should then try another place.
int ikglGridParamSense(const kglSurface *surface, double u, double v) {
  double du = 1e-5 * (surface->rangeU[1] - surface->rangeU[0]);
  double dv = 1e-5 * (surface->rangeV[1] - surface->rangeV[0]);
  double a[2] = {u - du, v}, b[2] = {u + du, v}, c[2] = {u, v - dv}, d[2] = {u, v + dv};
  double uv[2] = {u, v}, pa[3], pb[3], pc[3], pd[3], normal[3];
  if (kglSurfaceGetPoint(surface, a, pa) != 0 || kglSurfaceGetPoint(surface, b, pb) != 0 ||
      kglSurfaceGetPoint(surface, c, pc) != 0 || kglSurfaceGetPoint(surface, d, pd) != 0 ||
      kglSurfaceGetNormal(surface, uv, normal) != 0)
    return 0;
  double su[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  double sv[3] = {pd[0] - pc[0], pd[1] - pc[1], pd[2] - pc[2]}, n[3];
  kmdVectorCross(n, su, sv);
  double l = kmdVectorLength(n), s = kmdVectorDot(n, normal);
  if (!(l > 0) || std::fabs(s) < 1e-3 * l) return 0;
  return s > 0 ? 1 : -1;
}

void ikglGridRelink(kotObject *object) {
  // All links go first: a triangle then meets only the neighbours linked
  // before it, where unlinking and updating one at a time would link each
  // later neighbour too and undo that link when it comes to it. The lists
  // come out the same, node for node.
  for (kotTriangle *t = object->triangles; t; t = t->next) kotTriangleUnlinkAdjacency(t);
  for (kotTriangle *t = object->triangles; t; t = t->next) kotTriangleUpdate(t);
}

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

namespace {

void monitorDump(uint32_t bit, const char *title, const kglFace *face) {
  if (!ikglMonitor(bit)) return;
  kpgMonitorPrint(kglModuleIndex, "%s", title);
  kglFaceDump(face, 2);
}

void monitorLine(const char *line) {
  if (ikglMonitor(KGL_MONITOR_GRID)) kpgMonitorPrint(kglModuleIndex, "%s", line);
}

// The loops as polylines on the surface, in the object of vertex key 0.
kotObject *outline(kglGrid *context) {
  kotObject *object = kotLodGetObject(context->lod, context->appearance, 0);
  // A loop with a point that cannot be made is left out, and the others are still drawn. Each
  // polygon repeats its first point at the end, which closes the polyline.
  for (int i = 0; i < context->loopCount; i++) {
    int n = context->counts[i];
    std::vector<kotVertex *> vertices(n);
    bool ok = true;
    for (int k = 0; k < n && ok; k++) {
      double point[3];
      ok = ikglGridPoint(context, context->polygons[i][k], point) == 0;
      float p[3] = {(float)point[0], (float)point[1], (float)point[2]};
      if (ok) vertices[k] = kotGroupAddVertex(context->group, 0, p, nullptr, nullptr, nullptr);
      ok = ok && vertices[k];
    }
    if (ok) kotObjectAddPolyline(context->group, object, n, vertices.data());
  }
  return object;
}

// Picks the lattice builder for the surface type. A NURB starts from the same box lattice as a
// plane and is then refined, and an unknown type fails the face.
int buildLattice(kglGrid *context) {
  switch (context->surface->type) {
    case KGL_SURFACE_CONE:
      return kglGridCreateConeLattice(context);
    case KGL_SURFACE_CYLINDER:
      return kglGridCreateCylinderLattice(context);
    case KGL_SURFACE_EXTRUDE:
      return kglGridCreateExtrudeLattice(context);
    case KGL_SURFACE_NURB:
      if (kglGridCreateBoxLattice(context) != 0) return -1;
      return kglGridRefineNurb(context);
    case KGL_SURFACE_PLANE:
      return kglGridCreateBoxLattice(context);
    case KGL_SURFACE_REVOLVE:
      return kglGridCreateRevolveLattice(context);
    case KGL_SURFACE_RULED:
      return kglGridCreateRuledLattice(context);
    case KGL_SURFACE_SPHERE:
      return kglGridCreateSphereLattice(context);
    case KGL_SURFACE_TORUS:
      return kglGridCreateTorusLattice(context);
    default:
      return -1;
  }
}

// Loop types from what trimming met, and loops turned so that on a forward
// surface outer loops run clockwise and inner loops counter-clockwise in
// (u, v).
void settleLoops(kglGrid *context, unsigned options) {
  int i = 0;
  // Pairs loops with classes by position. This holds because boundary conversion moves loops
  // without a polygon behind the others.
  for (kglLoop *loop = context->face->loops; loop && i < context->loopCount;
       loop = loop->next, i++) {
    uint8_t &cls = context->classes[i];
    if (cls & KGL_GRID_LOOP_RESOLVED) {
      cls = 0;
      continue;
    }
    // Loops that trimming never marked as used keep their type and direction.
    if (!(cls & KGL_GRID_LOOP_USED)) continue;
    bool inner = cls & KGL_GRID_LOOP_INNER;
    if (loop->type == KGL_LOOP_UNKNOWN) {
      loop->type = inner ? KGL_LOOP_INNER : KGL_LOOP_OUTER;
    } else if ((options & 0x4) && (loop->type == KGL_LOOP_INNER) != inner) {
      kpgWarning(2, "Loop %d type wrong: %x %x\n", i, loop->type == KGL_LOOP_OUTER ? 1 : 0, cls);
      if (ikglMonitor(KGL_MONITOR_FACE_FAILURE)) kglFaceDump(context->face, 4);
      loop->type = inner ? KGL_LOOP_INNER : KGL_LOOP_OUTER;
    }
    bool reversed = cls & KGL_GRID_LOOP_REVERSED;
    bool surfaceReversed = !context->forward;
    // The reversed class bit means the loop originally ran clockwise. On a forward surface an
    // inner loop with the bit set is turned, and so is an outer loop without it; on a reversed
    // surface both choices swap.
    if ((reversed != surfaceReversed) == (loop->type == KGL_LOOP_INNER)) {
      if (ikglMonitor(KGL_MONITOR_LOOP_REVERSE))
        kpgMonitorPrint(kglModuleIndex, "Reversing loop %d (%x) of %srev face %p, type %d\n", i,
                        cls, context->forward ? "non-" : "", (void *)context->face,
                        context->surface->type);
      kglLoopReverse(loop);
    }
  }
}

} // namespace

// Option 0x1 makes triangles, 0x2 the outline, and 0x4 lets settleLoops correct declared loop
// types. With both 0x1 and 0x2 the triangle object is returned. Converting the boundary may
// reorder the face's loops and sets the surface's range, whichever options are given.
kotObject *kglGridTessellateFace(kglGrid *context, unsigned options) {
  if (!context || !context->group) return nullptr;
  kglFace *face = context->face;
  if (!face) {
    kpgError(KGL_ERR_GRID_NO_FACE, 1, "Face has not been set - cannot tessellate\n");
    return nullptr;
  }
  monitorDump(KGL_MONITOR_GRID, "Tessellating face:\n", face);
  kglSurface *surface = face->surface;
  context->surface = surface;
  if (!surface) return nullptr;
  if (surface->type == KGL_SURFACE_PLANE && (surface->flags & KGL_SURFACE_PLANE_PENDING)) {
    kpgError(KGL_ERR_GRID_PLANE_PENDING, 2, "Plane information has not been calculated\n");
    return nullptr;
  }
  if (!face->loops) {
    kpgError(KGL_ERR_GRID_NO_LOOP, 1, "Face has no loop - cannot tessellate\n");
    return nullptr;
  }
  context->forward = (uint8_t)kglSurfaceIsForward(surface);
  if (!context->settings) { // one value for the whole face
    context->own = kglTessSettingsCurrent();
    // From here ikglGridSettings returns this one copy, so a change to the current settings midway
    // does not reach the face. The pointer stays set when the driver returns.
    context->settings = &context->own;
  }
  if (kglGridConvertBoundary(context) != 0) {
    kglGridFree(context);
    return nullptr;
  }
  kotObject *result = nullptr;
  if (options & 0x2) result = outline(context);
  if (options & 0x1) {
    // The exhausted flag is tested as well, so a bound reached during the build fails the face
    // even if the builder returned success.
    if (buildLattice(context) != 0 || context->exhausted) {
      kglGridFree(context);
      monitorLine("Tessellation failed\n");
      return nullptr;
    }
    // Triangles wind with the parameters; where the surface's normal runs
    // the other way (a revolve sets this per span itself) they turn round.
    context->paramSense = 1;
    if (surface->type != KGL_SURFACE_REVOLVE) {
      // The first place with a clear answer decides; the others matter only where the surface is
      // degenerate at the earlier ones. If none is clear, the sense stays 1.
      const double at[4][2] = {{0.5, 0.5}, {0.3, 0.7}, {0.7, 0.3}, {0.2, 0.2}};
      for (const double *f : at) {
        int sense = ikglGridParamSense(
            surface, surface->rangeU[0] + f[0] * (surface->rangeU[1] - surface->rangeU[0]),
            surface->rangeV[0] + f[1] * (surface->rangeV[1] - surface->rangeV[0]));
        if (sense == 0) continue;
        context->paramSense = sense > 0;
        break;
      }
    }
    // The key selects which object of the level of detail receives the triangles, so it must be
    // settled before the lookup on the next line.
    context->vertexKey = kglGridTexCoordCallback ? KGL_GRID_KEY_TEXTURE : KGL_GRID_KEY_NORMALS;
    context->object = kotLodGetObject(context->lod, context->appearance, context->vertexKey);
    monitorDump(KGL_MONITOR_GRID_DUMP, "About to tessellate face:\n", face);
    // A square that trimming could not mesh would leave a hole: the face
    // fails instead of coming out incomplete.
    if (kglGridTrim(context) != 0) {
      kglGridFree(context);
      monitorLine("Tessellation failed\n");
      return nullptr;
    }
    // Runs after trimming, whose findings it reads from classes, and before kglGridFree releases
    // that array.
    if (context->classes) settleLoops(context, options);
    result = context->object;
  }
  kglGridFree(context);
  monitorLine("Tessellation complete\n");
  return result;
}

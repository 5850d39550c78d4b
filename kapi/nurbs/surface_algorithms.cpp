// Surfaces from raw arrays with their knot check and clamping step, and the
// extraction and knot refinement behind it. Knot insertion works on the
// homogeneous points, so rational surfaces are refined exactly.
#include <cstring>

#include "iknrb.h"
#include "kpg.h"

namespace {

typedef double Point[4];

void copyPoint(double out[4], const double in[4]) { std::memcpy(out, in, sizeof(Point)); }

void blend(double out[4], double alpha, const double a[4], const double b[4]) {
  for (int c = 0; c < 4; c++) out[c] = alpha * a[c] + (1.0 - alpha) * b[c];
}

// The U step of refinement: index q of the insertion is a whole row of the
// net, and every V index moves alike.
struct RowOps {
  const knrbControlNet *P;
  knrbControlNet *Q;
  void take(int q, int i) { std::memcpy(Q->rows[q], P->rows[i], sizeof(Point) * P->vCount); }
  void copy(int q, int from) { std::memcpy(Q->rows[q], Q->rows[from], sizeof(Point) * Q->vCount); }
  void blend(int q, double alpha, int from) {
    for (int v = 0; v < Q->vCount; v++)
      ::blend(Q->rows[q][v], alpha, Q->rows[q][v], Q->rows[from][v]);
  }
};

// The V step: index q is a position within every row alike.
struct ColumnOps {
  const knrbControlNet *P;
  knrbControlNet *Q;
  void take(int q, int i) {
    for (int u = 0; u < Q->uCount; u++) copyPoint(Q->rows[u][q], P->rows[u][i]);
  }
  void copy(int q, int from) {
    for (int u = 0; u < Q->uCount; u++) copyPoint(Q->rows[u][q], Q->rows[u][from]);
  }
  void blend(int q, double alpha, int from) {
    for (int u = 0; u < Q->uCount; u++)
      ::blend(Q->rows[u][q], alpha, Q->rows[u][q], Q->rows[u][from]);
  }
};

knrbSurface *finish(knrbSurface *surface) {
  knrbSurfaceSetClosure(surface, KNRB_CLOSURE_TOLERANCE);
  return surface;
}

// Reports a knot vector that levelling refused; false then.
bool levelled(knrbKnots *knots, bool u) {
  int level = iknrbKnotsLevel(knots);
  if (level == -1)
    kpgError(u ? KNRB_ERR_SURFACE_U_KNOTS_NO_CHANGE : KNRB_ERR_SURFACE_V_KNOTS_NO_CHANGE, 1,
             u ? "Nurb surface S knot values invalid - no change\n"
               : "Nurb surface T knot values invalid - no change\n");
  else if (level == -2)
    kpgError(u ? KNRB_ERR_SURFACE_U_KNOTS : KNRB_ERR_SURFACE_V_KNOTS, 1,
             u ? "Nurb surface S knot values invalid\n" : "Nurb surface T knot values invalid\n");
  return level == 0;
}

// Keeps the knots first .. last, moved down to start at index 0.
void trimKnots(knrbKnots *knots, int first, int last) {
  std::memmove(knots->knots, knots->knots + first, sizeof(double) * (last - first + 1));
  knots->count = last - first + 1;
}

} // namespace

knrbSurface *knrbSurfaceCreate(int uOrder, int uKnotCount, const double *uKnots, int vOrder,
                               int vKnotCount, const double *vKnots, int uCount, int vCount,
                               const double (*points)[4], uint8_t rational, uint8_t flags) {
  // The orders size the basis arrays of every later evaluation and the counts
  // the arrays made here: both are checked before anything is made.
  if (!iknrbCountsValid(uOrder, uKnotCount, uCount)) {
    kpgError(KNRB_ERR_SURFACE_U_KNOTS, 1, "Nurb surface S knot values invalid\n");
    return nullptr;
  }
  if (!iknrbCountsValid(vOrder, vKnotCount, vCount)) {
    kpgError(KNRB_ERR_SURFACE_V_KNOTS, 1, "Nurb surface T knot values invalid\n");
    return nullptr;
  }
  knrbSurface *surface =
      iknrbSurfaceNew(knrbKnotsNew(uOrder, uKnotCount), knrbKnotsNew(vOrder, vKnotCount),
                      knrbControlNetNew(uCount, vCount), rational);
  surface->flags = flags;
  if (uKnots) std::memcpy(surface->uKnots->knots, uKnots, sizeof(double) * uKnotCount);
  if (vKnots) std::memcpy(surface->vKnots->knots, vKnots, sizeof(double) * vKnotCount);
  if (points) {
    for (int v = 0; v < vCount; v++)
      for (int u = 0; u < uCount; u++)
        copyPoint(surface->net->rows[u][v], points[(size_t)v * uCount + u]);
  } else {
    // Known values rather than whatever the heap held, should the clamp
    // step below look at them.
    std::memset(surface->net->rows[0], 0, sizeof(Point) * uCount * vCount);
  }
  if (uKnots && vKnots) return knrbSurfaceClamp(surface);
  return surface;
}

knrbSurface *knrbSurfaceClamp(knrbSurface *surface) {
  if (!iknrbSurfaceEvaluable(surface)) {
    kpgError(KNRB_ERR_SURFACE_U_KNOTS, 1, "Nurb surface S knot values invalid\n");
    knrbSurfaceFree(surface);
    return nullptr;
  }
  if (!levelled(surface->uKnots, true) || !levelled(surface->vKnots, false)) {
    knrbSurfaceFree(surface);
    return nullptr;
  }
  const knrbKnots *uk = surface->uKnots, *vk = surface->vKnots;
  if (iknrbKnotsClamped(uk) && iknrbKnotsClamped(vk)) return finish(surface);
  const double *U = uk->knots, *V = vk->knots;
  knrbSurface *clamped = knrbSurfaceExtract(surface, U[uk->order - 1], U[uk->count - uk->order],
                                            V[vk->order - 1], V[vk->count - vk->order]);
  if (!clamped) {
    kpgError(KNRB_ERR_SURFACE_CLAMP, 1, "Failed to clamp nurb surface\n");
    return finish(surface);
  }
  knrbSurfaceFree(surface);
  return clamped;
}

knrbSurface *knrbSurfaceExtract(const knrbSurface *surface, double uStart, double uEnd,
                                double vStart, double vEnd) {
  if (!iknrbSurfaceEvaluable(surface)) return nullptr;
  const knrbKnots *directions[2] = {surface->uKnots, surface->vKnots};
  double lo[2] = {uStart, vStart}, hi[2] = {uEnd, vEnd};
  double inserts[2][2 * KNRB_MAX_ORDER];
  int counts[2];
  for (int d = 0; d < 2; d++) {
    const double *t = directions[d]->knots;
    double first = t[0], last = t[directions[d]->count - 1];
    if (!(lo[d] < hi[d]) || !(lo[d] >= first && lo[d] <= last && hi[d] >= first && hi[d] <= last))
      return nullptr;
    counts[d] = iknrbExtractInserts(directions[d], lo[d], hi[d], inserts[d]);
  }
  if (counts[0] == 0 && counts[1] == 0) return finish(knrbSurfaceCopy(surface));
  knrbSurface *refined = knrbSurfaceRefine(surface, counts[0], inserts[0], counts[1], inserts[1]);
  if (!refined) return nullptr; // a range beyond the valid one of an unclamped surface
  int first[2] = {0, 0}, last[2] = {0, 0}, points[2] = {refined->net->uCount, refined->net->vCount};
  knrbKnots *knots[2] = {refined->uKnots, refined->vKnots};
  for (int d = 0; d < 2; d++) {
    if (counts[d] == 0) continue;
    iknrbExtractBounds(knots[d], lo[d], hi[d], &first[d], &last[d]);
    points[d] = last[d] - first[d] + 1 - knots[d]->order;
    if (points[d] < knots[d]->order) {
      knrbSurfaceFree(refined);
      return nullptr;
    }
  }
  // The kept points move into a net of their own size, row after row.
  knrbControlNet *net = knrbControlNetNew(points[0], points[1]);
  for (int u = 0; u < points[0]; u++)
    std::memcpy(net->rows[u], refined->net->rows[u + first[0]] + first[1],
                sizeof(Point) * points[1]);
  knrbControlNetFree(refined->net);
  refined->net = net;
  for (int d = 0; d < 2; d++)
    if (counts[d] != 0) trimKnots(knots[d], first[d], last[d]);
  return finish(refined);
}

knrbSurface *knrbSurfaceRefine(const knrbSurface *surface, int uInsertCount, const double *uInsert,
                               int vInsertCount, const double *vInsert) {
  if (!iknrbSurfaceEvaluable(surface)) return nullptr;
  int ru = uInsertCount > 0 ? uInsertCount : 0, rv = vInsertCount > 0 ? vInsertCount : 0;
  if ((ru && !iknrbInsertable(surface->uKnots, ru, uInsert)) ||
      (rv && !iknrbInsertable(surface->vKnots, rv, vInsert)))
    return nullptr;
  const knrbKnots *uk = surface->uKnots, *vk = surface->vKnots;
  const knrbControlNet *net = surface->net;
  knrbKnots *uNew = knrbKnotsNew(uk->order, uk->count + ru);
  knrbKnots *vNew = knrbKnotsNew(vk->order, vk->count + rv);
  // U first, into a net of its own; the V step then reads that one, so no
  // point is overwritten before it is read.
  knrbControlNet *rows = knrbControlNetNew(net->uCount + ru, net->vCount);
  if (ru) {
    RowOps ops{net, rows};
    iknrbRefine(uk, net->uCount, ru, uInsert, uNew->knots, ops);
  } else {
    for (int u = 0; u < net->uCount; u++)
      std::memcpy(rows->rows[u], net->rows[u], sizeof(Point) * net->vCount);
    std::memcpy(uNew->knots, uk->knots, sizeof(double) * uk->count);
  }
  knrbControlNet *result = rows;
  if (rv) {
    result = knrbControlNetNew(rows->uCount, rows->vCount + rv);
    ColumnOps ops{rows, result};
    iknrbRefine(vk, net->vCount, rv, vInsert, vNew->knots, ops);
    knrbControlNetFree(rows);
  } else {
    std::memcpy(vNew->knots, vk->knots, sizeof(double) * vk->count);
  }
  knrbSurface *refined = iknrbSurfaceNew(uNew, vNew, result, surface->rational);
  refined->flags = surface->flags;
  return refined;
}

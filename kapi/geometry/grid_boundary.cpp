// Face tessellation: the loops of a face as closed, snapped, counter-clockwise
// polygons in the surface's parameter plane, which also fix the surface's
// parameter range.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ikglgrid.h"

// Turns the loops of a face into closed polygons in the surface's parameters and derives the snap
// steps and the surface range from them. For each loop, kglGridConvertBoundary has loopToPolygon
// sample every coedge, either along its parameter-space curve or by projecting its 3-D edge curve
// onto the surface. The steps come from the joint box of all polygons, so snapping, cleaning and
// orienting can start only after the last loop is sampled. Points of projected coedges are also
// kept in a sorted table, from which ikglGridEdgePoint returns the edge's own 3-D point. Loops
// that yield no usable polygon move to the end of the face's list, which keeps polygon i matched
// to loop i.
void ikglLoopMoveToEnd(kglLoop *loop) {
  kglFace *face = loop->face;
  if (!face) return;
  kglLoopUnlink(loop);
  kglFaceAddLoop(face, loop);
}

// Closes the gap in the arrays that run parallel to the polygons. The face's loop list is not
// touched, so the caller has to move the matching loop itself. After the call, index refers to the
// polygon that followed.
void ikglGridDropPolygon(kglGrid *context, int index) {
  std::free(context->polygons[index]);
  int n = context->loopCount;
  for (int i = index; i + 1 < n; i++) {
    context->polygons[i] = context->polygons[i + 1];
    context->counts[i] = context->counts[i + 1];
    std::copy(context->boxes[i + 1], context->boxes[i + 1] + 4, context->boxes[i]);
    if (context->classes) context->classes[i] = context->classes[i + 1];
  }
  // The last pointer was copied one place down, so its old slot is cleared to leave a single
  // owner.
  context->polygons[n - 1] = nullptr;
  context->loopCount = n - 1;
}

// The polygon points that coedges projected from their edges' curves, with
// the edge's point each stands for, by their snapped parameters: a face's
// border points there are the edge's own, so the faces either side of the
// edge (and the two sides of a seam) meet bit for bit rather than each a
// snap of its parameters off the edge.
struct kglGridEdgePoints {
  struct Entry {
    double uv[2];
    double point[3];
  };
  std::vector<Entry> entries; // by (u, v)
};

using EdgeEntry = kglGridEdgePoints::Entry;

namespace {

// Orders by u, then v. Sorting and lookup must use this same order, or the binary search would
// miss entries.
bool uvBefore(const EdgeEntry &a, const EdgeEntry &b) {
  return a.uv[0] < b.uv[0] || (a.uv[0] == b.uv[0] && a.uv[1] < b.uv[1]);
}

// ---------------------------------------------------------------------------
// A coedge's points from its 3-D edge curve, each found on the surface near
// where the parameter-space curve puts it
// ---------------------------------------------------------------------------

struct Projection {
  const kglSurface *surface;
  const kglCurve *ps;
  // Largest distance from the seed at which a found point is still accepted, set by projectEdge to
  // 35 percent of the range in each direction. It rejects a solution on a distant part of the
  // surface, such as the far side of a seam.
  double limitU, limitV;
  const kglTessSettings *settings; // the face's point tolerance
};

bool within(const Projection &pr, const double uv[2], const double seed[2]) {
  return std::fabs(uv[0] - seed[0]) < pr.limitU && std::fabs(uv[1] - seed[1]) < pr.limitV;
}

// A search from the seed that succeeds close to it.
bool search(const Projection &pr, const double seed[2], const double limitSeed[2],
            const double P[3], double uv[2]) {
  // The search may start from one place while its result is judged against another, limitSeed. On
  // failure uv is left as it was, so the caller keeps its earlier value.
  double at[2], Q[3], s[3] = {seed[0], seed[1], 0};
  int r = kglSurfaceFindPoint(pr.surface, s, P, at, Q, nullptr, nullptr, pr.settings);
  if (r < 0 || (r & KGL_FIND_FAR) || !within(pr, at, limitSeed)) return false;
  uv[0] = at[0], uv[1] = at[1];
  return true;
}

int projectEdge(kglCTess *ctx, kglCoedge *coedge, std::vector<EdgeEntry> *found) {
  kglCurve *curve = coedge->edge->curve, *ps = coedge->primaryPSCurve;
  // The edge curve's points in the coedge's direction, in a list of their own.
  kglCTessPoint *savedHead = ctx->head, *savedTail = ctx->tail;
  int32_t savedCount = ctx->count;
  // The context is lent to the 3-D curve with an empty list, so the points gathered for earlier
  // coedges stay out of the way until they are put back below.
  ctx->head = ctx->tail = nullptr, ctx->count = 0, ctx->paramSpace = 0;
  uint32_t flags;
  double range[2];
  kglCurveGetFlags(curve, &flags, range);
  // The curve is flipped for the moment so that it is walked in the coedge's direction. Its flags
  // and range are restored before the result is looked at, so a failure leaves the shared curve
  // unchanged too.
  if (coedge->edgeSense == 0) curve->flags ^= KGL_CURVE_REVERSED;
  ctx->curve = curve;
  int result = kglCTessCurve(ctx, 1);
  kglCurveSetFlags(curve, flags, range);
  kglCTessPoint *list = ctx->head;
  ctx->head = savedHead, ctx->tail = savedTail, ctx->count = savedCount, ctx->paramSpace = 1;
  ctx->curve = ps;
  if (result != 0) {
    while (list) {
      kglCTessPoint *next = list->next;
      ikglFree(list);
      list = next;
    }
    return -1;
  }
  double su = ctx->surface->rangeU[1] - ctx->surface->rangeU[0];
  double sv = ctx->surface->rangeV[1] - ctx->surface->rangeV[0];
  Projection pr{ctx->surface, ps, 0.35 * su, 0.35 * sv, ctx->settings};
  double e0 = curve->t0, e1 = curve->t1, p0 = ps->t0, p1 = ps->t1;
  // Maps the edge curve's parameter linearly onto the parameter-space curve. With an edge range of
  // 2 to 6 and a curve range of 0 to 1 the slope is 0.25, so t = 3 gives w = 0.25. An edge range
  // of no length maps everything to p0.
  double slope = e1 != e0 ? (p1 - p0) / (e1 - e0) : 0;
  // The correction is how far the last found point lay from the parameter-space curve, and it
  // shifts the next seed. If the curve gave 0.40 and the search found 0.42, a next curve value of
  // 0.50 is searched from 0.52.
  double correction[2] = {0, 0}, previous[2] = {0, 0}, previousT = 0;
  bool first = true;
  for (kglCTessPoint *p = list; p; p = p->next) {
    double w = p0 + (p->t - e0) * slope, E[3];
    // Where the curve cannot be evaluated, the previous point's parameters stand in for it.
    if (kglCurveGetPoint(ps, w, E) != 0) E[0] = previous[0], E[1] = previous[1];
    bool last = !p->next;
    double seed[2] = {E[0], E[1]};
    // The last point starts from the curve's own end, so an offset picked up along the way does
    // not steer it.
    if (!last) seed[0] += correction[0], seed[1] += correction[1];
    double uv[2], Q[3], s3[3] = {seed[0], seed[1], 0};
    int r = kglSurfaceFindPoint(ctx->surface, s3, p->point, uv, Q, nullptr, nullptr, ctx->settings);
    // The seed is the fallback if the search fails and no retry below succeeds.
    if (r < 0) uv[0] = seed[0], uv[1] = seed[1];
    if (r < 0 || (r & KGL_FIND_FAR) || !within(pr, uv, seed)) {
      // Retries from the uncorrected curve point, then from the previous point, both judged
      // against the original seed. The last point skips the first retry because its seed already
      // is the curve point.
      double found[2];
      bool ok = (!last && search(pr, E, seed, p->point, found)) ||
                (!first && search(pr, previous, seed, p->point, found));
      if (!ok && !first) {
        double tPrev, Pprev[3] = {previous[0], previous[1], 0}, Qc[3];
        // The last resort finds where the previous point lies on the parameter-space curve,
        // advances by the same parameter distance as the edge did, and searches from there. If
        // this fails too, the first result stands.
        if (kglCurveFindPoint(ps, nullptr, Pprev, &tPrev, Qc, ctx->settings) >= 0) {
          double Nw[3];
          if (kglCurveGetPoint(ps, tPrev + (p->t - previousT) * slope, Nw) == 0)
            ok = search(pr, Nw, Nw, p->point, found);
        }
      }
      if (ok) uv[0] = found[0], uv[1] = found[1];
    }
    // The 3-D point is saved here and in found before the point is overwritten with its
    // parameters.
    ikglCopy3(p->surfacePoint, p->point);
    if (found) found->push_back({{uv[0], uv[1]}, {p->point[0], p->point[1], p->point[2]}});
    p->point[0] = uv[0], p->point[1] = uv[1], p->point[2] = 0;
    correction[0] = uv[0] - E[0], correction[1] = uv[1] - E[1];
    previous[0] = uv[0], previous[1] = uv[1], previousT = p->t;
    // Replaced only after previousT has taken the edge parameter, which the next step needs for
    // its distance.
    p->t = w;
    first = false;
  }
  kglCTessAppend(ctx, list, 1);
  return 0;
}

// Decides whether a coedge is sampled along its parameter-space curve. That is the only choice
// without a usable edge curve, and it is also taken for composites. Otherwise the global
// kglCoedgePrefer overrules the coedge's own preference. The caller must have checked that
// primaryPSCurve is set.
bool useParamCurve(const kglCoedge *coedge) {
  const kglCurve *ps = coedge->primaryPSCurve;
  if (!coedge->edge || !coedge->edge->curve) return true;
  const kglCurve *curve = coedge->edge->curve;
  if ((curve->flags & KGL_CURVE_DEGENERATE_FLAG) || curve->t0 == curve->t1 ||
      curve->type == KGL_CURVE_COMPOSITE || ps->type == KGL_CURVE_COMPOSITE)
    return true;
  if (kglCoedgePrefer == 1) return true;
  if (kglCoedgePrefer == 2) return false;
  return coedge->prefer != 2 && ps->type != KGL_CURVE_PSLIST;
}

// The loop's polygon; found (when given) gets the points of projected
// coedges.
int loopToPolygon(kglSurface *surface, kglLoop *loop, double (**polygon)[2], double box[4],
                  const kglTessSettings *settings, uint8_t *exhausted,
                  std::vector<EdgeEntry> *found) {
  *polygon = nullptr;
  kglCTess ctx{};
  ctx.settings = settings;
  ctx.forward = 1;
  ctx.close = 1;
  ctx.paramSpace = 1;
  ctx.surface = surface;
  // The box starts inside out, so the first point sets all four sides.
  ctx.box[0] = ctx.box[1] = KGL_NOT_SET;
  ctx.box[2] = ctx.box[3] = -KGL_NOT_SET;
  bool contributed = false;
  int result = 0;
  for (kglCoedge *coedge = loop->coedges; coedge && result == 0; coedge = coedge->next) {
    if (!coedge->primaryPSCurve) continue;
    contributed = true;
    if (useParamCurve(coedge)) {
      ctx.curve = coedge->primaryPSCurve;
      result = kglCTessCurve(&ctx, 1);
    } else {
      result = projectEdge(&ctx, coedge, found);
    }
  }
  int n = -1;
  // Returns the number of points with the closing one included, or -1 if sampling failed or no
  // coedge had a parameter-space curve. The box is written only on success, and the caller frees
  // the polygon.
  if (contributed && result == 0) {
    n = kglCTessGetPoints(&ctx, nullptr, polygon, nullptr);
    std::copy(ctx.box, ctx.box + 4, box);
  }
  if (exhausted && ctx.exhausted) *exhausted = 1;
  kglCTessFree(&ctx);
  return n;
}

// The projected points snapped as the polygons are, in order; where two
// snap to one place, the one met first along the loops stands. A table of
// an earlier face never outlives this one's division.
void keepEdgePoints(kglGrid *context, std::vector<EdgeEntry> &found) {
  ikglGridFreeEdgePoints(context);
  if (found.empty()) return;
  for (EdgeEntry &e : found)
    e.uv[0] = ikglSnap(e.uv[0], context->stepU), e.uv[1] = ikglSnap(e.uv[1], context->stepV);
  // The sort has to be stable: unique keeps the first of equal entries, and only with their
  // original order preserved is that the one met first.
  std::stable_sort(found.begin(), found.end(), uvBefore);
  found.erase(std::unique(found.begin(), found.end(),
                          [](const EdgeEntry &a, const EdgeEntry &b) {
                            return a.uv[0] == b.uv[0] && a.uv[1] == b.uv[1];
                          }),
              found.end());
  context->edgePoints = new kglGridEdgePoints{std::move(found)};
}

} // namespace

// Looks for an exact match, so uv must already be snapped with the steps the table was built with.
// On a miss point is left unchanged.
bool ikglGridEdgePoint(const kglGrid *context, const double uv[2], double point[3]) {
  if (!context->edgePoints) return false;
  const std::vector<EdgeEntry> &entries = context->edgePoints->entries;
  EdgeEntry key{{uv[0], uv[1]}, {0, 0, 0}};
  auto at = std::lower_bound(entries.begin(), entries.end(), key, uvBefore);
  if (at == entries.end() || at->uv[0] != uv[0] || at->uv[1] != uv[1]) return false;
  ikglCopy3(point, at->point);
  return true;
}

void ikglGridFreeEdgePoints(kglGrid *context) {
  delete context->edgePoints;
  context->edgePoints = nullptr;
}

int kglLoopToParamPolygon(kglSurface *surface, kglLoop *loop, double (**polygon)[2], double box[4],
                          const kglTessSettings *settings, uint8_t *exhausted) {
  return loopToPolygon(surface, loop, polygon, box, settings, exhausted, nullptr);
}

// Removes repeated points and spikes where the outline turns back on itself, and returns 0 if
// fewer than three distinct points remain and the polygon was dropped. Straight runs are kept.
// Going (0,0), (2,0), (1,0), the middle point is removed because the path reverses there.
int kglGridCleanPolygon(kglGrid *context, int index) {
  double(*p)[2] = context->polygons[index];
  int n = context->counts[index]; // closing point included
  const double *box = context->boxes[index];
  // Both directions are scaled by the box, so the angle test does not depend on how differently u
  // and v are measured.
  double su = box[2] > box[0] ? 1 / (box[2] - box[0]) : 1;
  double sv = box[3] > box[1] ? 1 / (box[3] - box[1]) : 1;
  auto unit = [&](const double *a, const double *b, double out[2]) {
    out[0] = (a[0] - b[0]) * su, out[1] = (a[1] - b[1]) * sv;
    double l = std::hypot(out[0], out[1]);
    if (l > 0) out[0] /= l, out[1] /= l;
  };
  bool removed = true;
  while (removed && n - 1 >= 3) {
    removed = false;
    int m = n - 1; // distinct points
    for (int i = 0; i < m && m >= 3; i++) {
      const double *A = p[(i + m - 1) % m], *P = p[i], *B = p[(i + 1) % m];
      double d1[2], d2[2];
      unit(A, P, d1);
      unit(P, B, d2);
      bool same = (A[0] == P[0] && A[1] == P[1]) || (P[0] == B[0] && P[1] == B[1]);
      // The vectors point from P to A and from B to P, so a product of 1 is straight on and -1 is
      // a full reversal. The limit catches reversals to within about 0.001 radian.
      if (!same && d1[0] * d2[0] + d1[1] * d2[1] >= -0.9999995) continue;
      for (int k = i; k + 1 < m; k++) p[k][0] = p[k + 1][0], p[k][1] = p[k + 1][1];
      m--;
      // The closing point is written again because the removed point may have been the first one.
      p[m][0] = p[0][0], p[m][1] = p[0][1];
      n = m + 1;
      removed = true;
      // The next point has moved into this place and has new neighbours, so the same index is
      // tested again. The outer loop repeats because a removal can also expose a spike at an
      // earlier point.
      i--;
    }
  }
  context->counts[index] = n;
  if (n < 4) {
    ikglGridDropPolygon(context, index);
    return 0;
  }
  return 1;
}

// Makes the polygon counter-clockwise and notes in classes if it had to be turned, which
// settleLoops reads later. The box is computed afresh, since cleaning may have removed the points
// that defined it. A polygon without area returns 0 and is left as it is.
int kglGridOrientPolygon(kglGrid *context, int index) {
  double(*p)[2] = context->polygons[index];
  int n = context->counts[index];
  double *box = context->boxes[index];
  box[0] = box[2] = p[0][0], box[1] = box[3] = p[0][1];
  double sum = 0;
  for (int i = 1; i < n; i++) {
    box[0] = std::min(box[0], p[i][0]), box[2] = std::max(box[2], p[i][0]);
    box[1] = std::min(box[1], p[i][1]), box[3] = std::max(box[3], p[i][1]);
    // Adds up to twice the signed area, positive when counter-clockwise. The unit square walked
    // from (0,0) through (1,0) gives 2, all of it from its top side.
    sum -= (p[i - 1][1] + p[i][1]) * (p[i][0] - p[i - 1][0]);
  }
  if (sum == 0) return 0;
  if (sum < 0) {
    if (context->classes) context->classes[index] |= KGL_GRID_LOOP_REVERSED;
    // The first and closing points stay in place, so the polygon remains closed and keeps its
    // start.
    std::reverse(p + 1, p + n - 1);
  }
  return 1;
}

// The closing point equals the first and snaps to the same value, so polygons stay closed.
void kglGridSnapPolygons(kglGrid *context) {
  double su = context->stepU, sv = context->stepV;
  for (int i = 0; i < context->loopCount; i++) {
    double *b = context->boxes[i];
    b[0] = ikglSnap(b[0], su), b[2] = ikglSnap(b[2], su);
    b[1] = ikglSnap(b[1], sv), b[3] = ikglSnap(b[3], sv);
    for (int k = 0; k < context->counts[i]; k++) {
      context->polygons[i][k][0] = ikglSnap(context->polygons[i][k][0], su);
      context->polygons[i][k][1] = ikglSnap(context->polygons[i][k][1], sv);
    }
  }
}

int kglGridConvertBoundary(kglGrid *context) {
  // Polygons already present are used as they are; kglGridFree resets the count for the next
  // conversion.
  if (context->loopCount > 0) return 0;
  kglFace *face = context->face;
  int loops = 0;
  for (kglLoop *loop = face->loops; loop; loop = loop->next) loops++;
  context->boxes = (double(*)[4])kpgCalloc(loops, sizeof(double[4]));
  context->counts = (int32_t *)kpgCalloc(loops, sizeof(int32_t));
  context->polygons = (double(**)[2])kpgCalloc(loops, sizeof(double(*)[2]));
  context->contained = (int32_t *)kpgCalloc(loops, sizeof(int32_t));
  context->classes = (uint8_t *)kpgCalloc(loops, 1);
  double all[4] = {KGL_NOT_SET, KGL_NOT_SET, -KGL_NOT_SET, -KGL_NOT_SET};
  // Failed loops go behind the others; the walk stops at the first of them.
  kglLoop *firstMoved = nullptr;
  std::vector<EdgeEntry> found, loopFound;
  for (kglLoop *loop = face->loops; loop && loop != firstMoved;) {
    // Read before the loop can be moved, because moving it changes its link.
    kglLoop *next = loop->next;
    int i = context->loopCount;
    double(*polygon)[2] = nullptr, box[4];
    loopFound.clear();
    int n = loopToPolygon(context->surface, loop, &polygon, box, &ikglGridSettings(context),
                          &context->exhausted, &loopFound);
    // A loop whose curves reached the points bound fails the whole face.
    if (context->exhausted) {
      std::free(polygon);
      return -1;
    }
    // Four is the least: three distinct points and the closing one. Edge points are kept only for
    // loops that pass.
    if (n > 3) {
      found.insert(found.end(), loopFound.begin(), loopFound.end());
      context->polygons[i] = polygon;
      context->counts[i] = n;
      std::copy(box, box + 4, context->boxes[i]);
      context->loopCount++;
      all[0] = std::min(all[0], box[0]), all[1] = std::min(all[1], box[1]);
      all[2] = std::max(all[2], box[2]), all[3] = std::max(all[3], box[3]);
    } else {
      kpgError(KGL_ERR_GRID_BOUNDARY, 4, "Failed to convert face boundary (%d)\n", n);
      std::free(polygon);
      if (!next || next == firstMoved) {
        firstMoved = loop; // already next to the moved ones
      } else {
        ikglLoopMoveToEnd(loop);
        if (!firstMoved) firstMoved = loop;
      }
    }
    loop = next;
  }
  if (context->loopCount == 0)
    return kpgError(KGL_ERR_GRID_NO_BOUNDARY, 3, "Failed to convert face boundaries\n");
  // Everything below that snaps needs these steps, including the table of edge points.
  kglGridSetSnapSteps(context, all);
  double su = context->stepU, sv = context->stepV;
  // The range is snapped like the polygons, so its ends match their outermost coordinates exactly.
  double u[2] = {ikglSnap(all[0], su), ikglSnap(all[2], su)};
  double v[2] = {ikglSnap(all[1], sv), ikglSnap(all[3], sv)};
  kglSurfaceFinishRange(context->surface, 7, u, v);
  context->surface->flags |= KGL_SURFACE_RANGE_FROM_LOOPS;
  kglGridSnapPolygons(context);
  keepEdgePoints(context, found);
  // Polygon i stands for the i-th loop of the face as long as nothing was
  // dropped before it.
  kglLoop *loop = face->loops;
  for (int i = 0; i < context->loopCount;) {
    kglLoop *next = loop ? loop->next : nullptr;
    // A dropped polygon leaves i unchanged because the next one has moved into its place. If the
    // second of three vanishes, its loop goes to the end and the third loop is paired with polygon
    // 1.
    if (kglGridCleanPolygon(context, i) == 0) {
      if (loop) ikglLoopMoveToEnd(loop);
      loop = next;
      continue;
    }
    if (kglGridOrientPolygon(context, i) == 0)
      kpgError(KGL_ERR_GRID_ORIENT, 2, "Failed to orientate face boundary\n");
    loop = next;
    i++;
  }
  if (context->loopCount == 0)
    return kpgError(KGL_ERR_GRID_CLEANED_AWAY, 3, "Failed to convert face boundaries\n");
  if (kglGridResolveLoops(context) != 0) return -1;
  // Resolving can drop polygons as well, so the count is checked once more.
  if (context->loopCount == 0)
    return kpgError(KGL_ERR_GRID_RESOLVED_AWAY, 3, "Failed to convert face boundaries\n");
  return 0;
}

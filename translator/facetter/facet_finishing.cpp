// Finishing a face's facet block: the traced facets (polygons, possibly with
// holes) are cut into triangles in parameter space, the block's point box is
// set, and the points are put back on the surface with a vertex normal per
// facet vertex.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Point indices of all loops of a facet and the expected triangle count.
int loop_vertices(const ogl_facet &f) {
  int v = 0;
  // Each loop is stored as its count followed by that many point indices: 4 a b c d 3 e f g is a
  // square with a triangular hole, 7 vertices. The count is added before p moves past the loop.
  for (int l = 0, p = 0; l < f.nloops; ++l) v += f.loops[p], p += f.loops[p] + 1;
  return v;
}

// A polygon of V vertices in L loops splits into V + 2L - 4 triangles: a square gives 4 + 2 - 4 =
// 2, and a square with a triangular hole 7 + 4 - 4 = 7.
int expected_triangles(const ogl_facet &f) {
  if (f.nloops <= 0 || !f.loops) return 0;
  return loop_vertices(f) + 2 * f.nloops - 4;
}

// The hit of the ray from (bu, bv) towards decreasing u on edge S-E.
bool edge_hit(const double *S, const double *E, double bu, double bv, double *hit) {
  // Both ends strictly on one side of the ray's height mean no hit; an end exactly at that height
  // counts as one. The hit may lie to the right of bu, which join_hole sorts out.
  if ((S[1] - bv) * (E[1] - bv) > 0) return false;
  // On a nearly level edge the division below would be unstable, so an end stands in for the hit:
  // the one nearer to bu when both lie on the same side of it, otherwise the one nearer in height.
  if (std::fabs(E[1] - S[1]) < 1e-6) {
    if (S[0] < bu && E[0] < bu) {
      *hit = std::max(S[0], E[0]);
    } else if (S[0] > bu && E[0] > bu) {
      *hit = std::min(S[0], E[0]);
    } else {
      *hit = std::fabs(E[1] - bv) > std::fabs(S[1] - bv) ? S[0] : E[0];
    }
  } else {
    *hit = S[0] + (bv - S[1]) * (E[0] - S[0]) / (E[1] - S[1]);
  }
  return true;
}

// Where a point the polygon visits more than once (the end of an earlier
// bridge) takes a new bridge: at the visit whose corner, inside the face,
// holds the direction to the bridge vertex. Bridges from one point then nest
// instead of crossing one another's corners (the last visit, as the joining
// has always taken, lets a later hole's bridge cut through an earlier one's
// corner when both holes lie at the same u, and the triangulation loses
// holes).
int bridge_occurrence(const std::vector<double> &uv, const std::vector<int> &ids, int target,
                      double bu, double bv) {
  const int n = static_cast<int>(ids.size());
  int last = target;
  for (int k = 0; k < n; ++k) {
    if (ids[k] != ids[target]) continue;
    last = k;
    const double *t = &uv[2 * k], *a = &uv[2 * ((k + n - 1) % n)], *c = &uv[2 * ((k + 1) % n)];
    const double out[2] = {c[0] - t[0], c[1] - t[1]}, in[2] = {a[0] - t[0], a[1] - t[1]};
    const double d[2] = {bu - t[0], bv - t[1]};
    // The angle from the outgoing edge, counterclockwise, in the range from 0 to 2 pi. For a
    // counterclockwise polygon the angle to the incoming edge is the inner corner. With next point
    // (1,0) and previous point (0,1) around the origin the corner is pi/2, and a direction (1,1)
    // at pi/4 lies inside.
    auto angle = [&](const double *v) {
      const double x = std::atan2(out[0] * v[1] - out[1] * v[0], out[0] * v[0] + out[1] * v[1]);
      return x < 0 ? x + 2 * M_PI : x;
    };
    const double corner = angle(in), to = angle(d);
    // A corner of 0 means that both edges leave in the same direction, the tip of a spike with the
    // face all around it, so each direction except that of the edge itself is accepted.
    if (to > 0 && (corner == 0 || to < corner)) return k;
  }
  return ids[last] == ids[target] && last != target ? last : target;
}

// Joins one hole (its vertices from `first`, count of them, bridge vertex
// b) to the polygon: -1 when no polygon edge lies to its left.
int join_hole(std::vector<double> &uv, std::vector<int> &ids, const std::vector<double> &huv,
              const std::vector<int> &hids, int b) {
  const int n = static_cast<int>(ids.size()), h = static_cast<int>(hids.size());
  const double bu = huv[2 * b], bv = huv[2 * b + 1];
  int win = -1;
  double best = -10000, K = 0;
  for (int k = 0; k < n; ++k) {
    // Edge k runs from vertex k - 1 to vertex k, and edge 0 closes the polygon from the last
    // vertex.
    const int s = k == 0 ? n - 1 : k - 1;
    double hit;
    if (!edge_hit(&uv[2 * s], &uv[2 * k], bu, bv, &hit)) continue;
    if (win >= 0) {
      const int ws = win == 0 ? n - 1 : win - 1;
      // An earlier bridge is in the polygon twice, once in each direction, and both give the same
      // hit. The downward run is chosen: its left side, which is the inside of a counterclockwise
      // polygon, faces the hole on the right.
      if (ids[s] == ids[win] && ids[k] == ids[ws]) {
        if (uv[2 * k + 1] < uv[2 * s + 1]) win = k, K = hit;
        continue;
      }
    }
    if (hit < bu && hit > best) best = hit, win = k, K = hit;
  }
  if (win < 0) return -1;
  const int es = win == 0 ? n - 1 : win - 1, ee = win;
  const double uS = uv[2 * es], vS = uv[2 * es + 1], uE = uv[2 * ee], vE = uv[2 * ee + 1];
  int target;
  // The bridge goes to an end of the edge that was hit, if that end is to the left of the hole.
  // Another polygon vertex between the ray and that end could be crossed by the bridge, so the
  // loop moves the target to such a vertex and the search narrows with each move.
  if (uS < bu && std::fabs(vS - vE) > 1e-6) {
    target = es;
    for (int k = 0; k < n; ++k) {
      // With the bridge vertex at (4,0), the hit at u 0 and the edge start at (1,4), the vertex
      // (2,1) is in range and 2 * 4 > 1 * 1, so it becomes the target. From then on only vertices
      // below height 1 are considered.
      const double u = uv[2 * k], v = uv[2 * k + 1], vT = uv[2 * target + 1];
      if (u > uS && u < bu && v > bv && v < vT && (u - K) * (vT - bv) > (v - bv) * (uS - K))
        target = k;
    }
  } else {
    target = ee;
    for (int k = 0; k < n; ++k) {
      const double u = uv[2 * k], v = uv[2 * k + 1], vT = uv[2 * target + 1];
      if (u > uE && u < bu && v > vT && v < bv && (u - K) * (bv - vT) > (bv - v) * (uE - K))
        target = k;
    }
  }
  target = bridge_occurrence(uv, ids, target, bu, bv);
  std::vector<double> su;
  std::vector<int> si;
  // The hole is walked once around from its bridge vertex back to that vertex, and then the target
  // is repeated, which adds h + 2 places. A triangular hole with b = 2 is inserted behind the
  // target as 2, 0, 1, 2, target, turning a polygon of 4 places into one of 9.
  for (int k = 0; k <= h; ++k) {
    const int q = (b + k) % h;
    su.push_back(huv[2 * q]), su.push_back(huv[2 * q + 1]);
    si.push_back(hids[q]);
  }
  su.push_back(uv[2 * target]), su.push_back(uv[2 * target + 1]);
  si.push_back(ids[target]);
  uv.insert(uv.begin() + 2 * (target + 1), su.begin(), su.end());
  ids.insert(ids.begin() + target + 1, si.begin(), si.end());
  return 0;
}

bool knots_smooth(const double *knots, int nknots, int degree) {
  int count = 0;
  double *values = nullptr;
  int *mult = nullptr;
  get_knot_multiplicities(knots, nknots, &count, &values, &mult);
  bool smooth = true;
  // An inner knot repeated as often as the degree permits a crease there: in degree 3,
  // multiplicity 3 counts as not smooth and 2 as smooth. The first and last knots are skipped
  // because they only end the curve.
  for (int k = 1; k + 1 < count; ++k)
    if (mult[k] == degree) smooth = false;
  free(values);
  free(mult);
  return smooth;
}

int pcurve_is_smooth(const gco_pcurve *c) {
  if (!c || c->kind != 'n' || !c->knots) return 1;
  // The knot lists are stored without the two outermost knots, hence degree + points - 1: a cubic
  // with 4 points has 6 knots.
  return knots_smooth(c->knots, c->degree + c->npoints - 1, c->degree) ? 1 : 0;
}

// Answers 1 for smooth, 0 for creased and -1 when it cannot be decided, for a missing curve or an
// unlisted kind. surface_is_smooth turns the -1 into its failure.
int generator_is_smooth(const gco_generator *g) {
  if (!g || !g->curve) return -1;
  if (g->kind == GCO_CONIC || g->kind == GCO_STRING) return 1;
  if (g->kind == GCO_PCURVE) return pcurve_is_smooth(static_cast<const gco_pcurve *>(g->curve));
  return -1;
}

int tcylinder_is_smooth(const gco_tcylinder *s) { return generator_is_smooth(s->generator); }

int srevolution_is_smooth(const gco_srevolution *s) { return generator_is_smooth(s->generator); }

// Both generators must be smooth.
int rsurface_is_smooth(const gco_rsurface *s) {
  if (!s->rails) return -1;
  const int first = generator_is_smooth(s->rails[0]);
  return first == 1 ? generator_is_smooth(s->rails[1]) : first;
}

// A crease in either direction is enough for 0. A direction without knots is not tested, and a
// surface of a kind other than 'n' counts as smooth.
int psurface_is_smooth(const gco_psurface *s) {
  if (s->kind != 'n') return 1;
  if (s->uknots && !knots_smooth(s->uknots, s->degree_u + s->ncols - 1, s->degree_u)) return 0;
  if (s->vknots && !knots_smooth(s->vknots, s->degree_v + s->nrows - 1, s->degree_v)) return 0;
  return 1;
}

// Ear clipping of a joined polygon whose bridges repeat points: a corner is
// cut when it turns left and no other corner (but those at its own three
// places) lies in or on its triangle; a corner that does not turn at all
// (along a bridge, a spike) goes without a triangle. The kit's triangulator
// takes a bridge for a spike and may drop the hole behind it; this is the
// fallback then. False when no corner can be cut.
bool clip_joined_polygon(const std::vector<double> &uv, int P,
                         std::vector<std::array<int, 3>> &out) {
  // The polygon is a ring of places linked both ways, so a corner is cut by relinking its
  // neighbours and no coordinate moves. The triangles name places, not points; the caller
  // translates them.
  std::vector<int> next(P), prev(P);
  for (int k = 0; k < P; ++k) next[k] = (k + 1) % P, prev[k] = (k + P - 1) % P;
  double lo[2] = {uv[0], uv[1]}, hi[2] = {uv[0], uv[1]};
  for (int k = 1; k < P; ++k)
    for (int c = 0; c < 2; ++c)
      lo[c] = std::min(lo[c], uv[2 * k + c]), hi[c] = std::max(hi[c], uv[2 * k + c]);
  const double size = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  // The tolerances follow the polygon's extent, as turn gives twice an area: with a size of 10,
  // eps is 1e-10 and same is 1e-8.
  const double eps = 1e-12 * size * size, same = 1e-9 * size;
  auto turn = [&](int a, int b, int c) {
    return (uv[2 * b] - uv[2 * a]) * (uv[2 * c + 1] - uv[2 * a + 1]) -
           (uv[2 * c] - uv[2 * a]) * (uv[2 * b + 1] - uv[2 * a + 1]);
  };
  auto at = [&](int a, int b) {
    return std::fabs(uv[2 * a] - uv[2 * b]) <= same &&
           std::fabs(uv[2 * a + 1] - uv[2 * b + 1]) <= same;
  };
  int n = P, i = 0, tried = 0;
  while (n > 3) {
    // More than a full round without a cut means that no corner can be removed any more.
    if (tried > n) return false;
    const int p = prev[i], q = next[i];
    const double t = turn(p, i, q);
    bool cut = std::fabs(t) <= eps;
    if (!cut && t > 0) {
      cut = true;
      for (int j = next[q]; j != p && cut; j = next[j]) {
        // The ends of a bridge stand at several places with the same coordinates. Were these
        // tested, the repeated point would lie on the corner's own triangle and prevent the cut.
        if (at(j, p) || at(j, i) || at(j, q)) continue;
        cut = !(turn(p, i, j) >= -eps && turn(i, q, j) >= -eps && turn(q, p, j) >= -eps);
      }
      if (cut) out.push_back({p, i, q});
    }
    if (!cut) {
      i = q, ++tried;
      continue;
    }
    // Cutting changes the corner at p, so the search resumes there and the count of failed tries
    // starts again.
    next[p] = q, prev[q] = p, --n, i = p, tried = 0;
  }
  if (turn(prev[i], i, next[i]) > eps) out.push_back({prev[i], i, next[i]});
  return true;
}

} // namespace

// Expects uv and ids flat in loop order, the outer loop first; of loops only the counts are used.
// They are replaced by one joined polygon whose number of places is returned. A square with two
// triangular holes gives 4 + 5 + 5 = 14 places. The work is done on copies, so -1 leaves both
// vectors as they were.
int bridge_facet_holes(int nloops, const int *loops, std::vector<double> &uv,
                       std::vector<int> &ids) {
  if (nloops <= 1) return static_cast<int>(ids.size());
  struct hole {
    std::vector<double> uv;
    std::vector<int> ids;
    int bridge = 0;
    bool joined = false;
  };
  std::vector<hole> holes(nloops - 1);
  std::vector<double> puv;
  std::vector<int> pids;
  for (int l = 0, p = 0, at = 0; l < nloops; ++l) {
    const int count = loops[p];
    for (int k = 0; k < count; ++k, ++at) {
      if (l == 0) {
        puv.push_back(uv[2 * at]), puv.push_back(uv[2 * at + 1]), pids.push_back(ids[at]);
      } else {
        hole &h = holes[l - 1];
        h.uv.push_back(uv[2 * at]), h.uv.push_back(uv[2 * at + 1]), h.ids.push_back(ids[at]);
        // The bridge starts at the hole's vertex with the smallest u, the first one if several are
        // equal, because join_hole looks for an edge to the left of it.
        if (h.uv[2 * h.bridge] > uv[2 * at]) h.bridge = k;
      }
    }
    p += count + 1;
  }
  for (size_t done = 0; done < holes.size(); ++done) {
    hole *next = nullptr;
    // Holes are joined from left to right. Whatever a hole's leftward ray meets first is then the
    // outer loop or a hole that is already part of the polygon. Empty loops are left out.
    for (hole &h : holes)
      if (!h.joined && !h.ids.empty() && (!next || h.uv[2 * h.bridge] < next->uv[2 * next->bridge]))
        next = &h;
    if (!next) break;
    next->joined = true;
    if (join_hole(puv, pids, next->uv, next->ids, next->bridge) != 0) return -1;
  }
  uv.swap(puv);
  ids.swap(pids);
  return static_cast<int>(ids.size());
}

int triangulate_ogl_fsurf(ogl_fsurf *block) {
  int score = 0;
  return ogl_triangulate_scored(block, &score);
}

// Replaces the block's polygons by triangles over the same points. A facet that gives nothing adds
// 5 to the score and an incomplete one 1; at 50, so after ten facets without result, the work
// stops. On -1 the block may still hold the triangles made so far.
int ogl_triangulate_scored(ogl_fsurf *block, int *score_out) {
  long room = 1;
  for (int i = 0; i < block->nfacets; ++i) {
    const ogl_facet &f = block->facets[i];
    // The joined polygon has V + 2L - 2 places and the fallback may give at most that many
    // triangles, so the room covers both ways of cutting.
    room += std::max(expected_triangles(f), loop_vertices(f) + 2 * f.nloops);
  }
  std::vector<gco_fsol_poly> tri(room);
  std::vector<int> lists(4 * room, 0);
  // The triangles point into one shared array, 4 integers each, which must therefore not be
  // resized while they are in use.
  for (long k = 0; k < room; ++k) tri[k].loops = lists.data() + 4 * k;
  int made = 0, score = 0;
  for (int i = 0; i < block->nfacets && score < 50; ++i) {
    const ogl_facet &f = block->facets[i];
    if (f.nloops <= 0 || !f.loops) continue;
    std::vector<double> uv;
    std::vector<int> ids;
    bool valid = true;
    for (int l = 0, p = 0; l < f.nloops; ++l, p += f.loops[p] + 1)
      for (int k = 1; k <= f.loops[p]; ++k) {
        const int q = f.loops[p + k];
        // Once an index is out of range, valid stays false for the rest of the facet, so no
        // parameters are read through it and the facet is counted as failed.
        valid = valid && q >= 0 && q < block->npoints;
        ids.push_back(q);
        uv.push_back(valid ? block->params[2 * q] : 0);
        uv.push_back(valid ? block->params[2 * q + 1] : 0);
      }
    const int before = made;
    const int P = valid ? bridge_facet_holes(f.nloops, f.loops, uv, ids) : -1;
    bool failed = P < 0;
    if (failed)
      log_error("Error in triangulation - facet %d has a hole that cannot be bridged\n", i);
    if (P >= 3) {
      // The triangulator sees each place of the joined polygon as a vertex of
      // its own: a bridge's two ends repeat a point, which it would take for
      // a spike and cut off with the hole behind it.
      std::vector<int> place(P + 3);
      for (int k = 0; k < P; ++k) place[k] = k;
      place[P] = 0, place[P + 1] = 1, place[P + 2] = 0;
      const std::vector<double> joined(uv); // the triangulator may merge points in place
      // The first two points are repeated at the end, matching the extra entries of place.
      for (int k = 0; k < 2; ++k) uv.push_back(uv[2 * k]), uv.push_back(uv[2 * k + 1]);
      failed = triangulate_polygon(tri.data(), &made, P, uv.data(), place.data()) != 0;
      std::vector<std::array<int, 3>> clipped;
      // P places should give P - 2 triangles; fewer with holes present suggest that a hole was
      // dropped. The fallback then replaces the whole result of this facet. It may give fewer than
      // P - 2 itself, because flat corners are cut without a triangle.
      if ((failed || made - before < P - 2) && f.nloops > 1 &&
          clip_joined_polygon(joined, P, clipped) && clipped.size() <= static_cast<size_t>(P)) {
        failed = false;
        made = before;
        for (const auto &c : clipped) {
          int *l = tri[made++].loops;
          l[0] = 3, l[1] = c[0], l[2] = c[1], l[3] = c[2];
        }
      }
      // Places become point indices again, so both ends of a bridge once more name the same point.
      for (int k = before; k < made; ++k)
        for (int v = 1; v <= 3; ++v) tri[k].loops[v] = ids[tri[k].loops[v]];
    }
    if (failed) score += made == before ? 5 : 1;
    for (int k = before; k < made; ++k) std::copy(f.normal, f.normal + 3, tri[k].normal);
  }
  // The old facets can go only now, since their loops and normals were read up to this point. The
  // new ones start zeroed, without vertex normals, which evaluate_ogl_fsurf_points supplies.
  for (int i = 0; i < block->nfacets; ++i) {
    free(block->facets[i].loops);
    free(block->facets[i].vnormals);
  }
  free(block->facets);
  block->facets = static_cast<ogl_facet *>(calloc(std::max(made, 1), sizeof(ogl_facet)));
  if (!block->facets) {
    block->nfacets = block->max_facets = 0;
    return -1;
  }
  int kept = 0;
  for (int k = 0; k < made; ++k) {
    ogl_facet &f = block->facets[kept];
    f.loops = static_cast<int *>(malloc(4 * sizeof(int)));
    // Triangles after a failed allocation are dropped. The block stays consistent with the smaller
    // count, and kept below made turns into -1.
    if (!f.loops) break;
    std::copy(tri[k].loops, tri[k].loops + 4, f.loops);
    std::copy(tri[k].normal, tri[k].normal + 3, f.normal);
    f.nloops = 1;
    ++kept;
  }
  block->nfacets = block->max_facets = kept;
  *score_out = score;
  return score >= 50 || kept < made ? -1 : 0;
}

// Elements 0 to 2 hold the minimum and 3 to 5 the maximum. A block without points keeps the box it
// had.
void ogl_fsurf_point_box(ogl_fsurf *block) {
  if (block->npoints <= 0) return;
  for (int a = 0; a < 3; ++a) block->box[a] = block->box[a + 3] = block->points[a];
  for (int i = 1; i < block->npoints; ++i)
    for (int a = 0; a < 3; ++a) {
      block->box[a] = std::min(block->box[a], block->points[3 * i + a]);
      block->box[a + 3] = std::max(block->box[a + 3], block->points[3 * i + a]);
    }
}

// The flag is written only when the result is 0. A surface type that is not listed, or a generator
// that cannot be judged, gives -1, which evaluate_ogl_fsurf_points treats as not smooth.
int surface_is_smooth(gco_block *entities, int surface, int *flag) {
  const int type = ogl_entity_type(entities, surface);
  const void *body = type >= 0 ? entities->slots[surface].body : nullptr;
  int f = -1;
  switch (type) {
    case GCO_PSURFACE:
      f = psurface_is_smooth(static_cast<const gco_psurface *>(body));
      break;
    case GCO_TCYLINDER:
      f = tcylinder_is_smooth(static_cast<const gco_tcylinder *>(body));
      break;
    case GCO_SREVOLUTION:
      f = srevolution_is_smooth(static_cast<const gco_srevolution *>(body));
      break;
    case GCO_RSURFACE:
      f = rsurface_is_smooth(static_cast<const gco_rsurface *>(body));
      break;
    case GCO_PLANE:
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
      f = 1;
      break;
    default:
      return -1;
  }
  if (f < 0) return -1;
  *flag = f;
  return 0;
}

// The normal follows the order of the points: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1). A result
// other than 0 means that no normal may be used.
int facet_normal_from_points(const double p0[3], const double p1[3], const double p2[3],
                             double tolerance, double normal[3]) {
  double a[3], b[3];
  vec_subtract(p1, p0, a);
  vec_subtract(p2, p0, b);
  return vec_unit_cross(a, b, normal, tolerance);
}

// Needs a block that is already triangulated: a facet with more than one loop or with an index out
// of range ends it with -1, and the facets before it are then already changed.
int evaluate_ogl_fsurf_points(ogl_fsurf *block, gco_block *entities, int surface) {
  gco_param_box box;
  get_surface_param_box(entities->slots, surface, &box);
  int smooth = 0;
  if (surface_is_smooth(entities, surface, &smooth) != 0) smooth = 0;
  const bool plane = ogl_entity_type(entities, surface) == GCO_PLANE;
  const double du = plane ? 0 : 1e-6 * (box.umax - box.umin);
  const double dv = plane ? 0 : 1e-6 * (box.vmax - box.vmin);
  std::vector<int> visits(block->npoints, 0);
  std::vector<std::array<double, 3>> point_normal(block->npoints);
  std::vector<char> has_normal(block->npoints, 0);
  for (int i = 0; i < block->nfacets; ++i) {
    ogl_facet &f = block->facets[i];
    if (f.nloops != 1) return -1;
    f.face = surface;
    const int n = f.loops[0];
    const int *v = f.loops + 1;
    for (int k = 0; k < n; ++k)
      if (v[k] < 0 || v[k] >= block->npoints) return -1;
    if (n >= 3) {
      double normal[3];
      if (facet_normal_from_points(block->points + 3 * v[0], block->points + 3 * v[1],
                                   block->points + 3 * v[2], 1e-6, normal) == 0)
        std::copy(normal, normal + 3, f.normal);
    }
    free(f.vnormals);
    f.vnormals = static_cast<double *>(malloc(sizeof(double) * 3 * std::max(n, 1)));
    if (!f.vnormals) return -1;
    // Nine numbers per vertex: the point, the derivative in u and the derivative in v.
    std::vector<double> uv(2 * n), d(9 * n);
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 2; ++c) {
        uv[2 * k + c] = block->params[2 * v[k] + c];
        lo[c] = std::min(lo[c], uv[2 * k + c]), hi[c] = std::max(hi[c], uv[2 * k + c]);
      }
    std::vector<double> at = uv;
    if (!smooth)
      for (int k = 0; k < n; ++k)
        for (int c = 0; c < 2; ++c) {
          const double m = c == 0 ? du : dv;
          // Across a crease the derivatives differ from side to side, so each vertex is evaluated
          // slightly inside the parameter box of its own facet. If the box is narrower than two
          // margins the limits would swap, and std::clamp requires them in order: 0 to 1e-6 with
          // margin 2e-6 gives -1e-6 to 2e-6.
          const double a = std::min(lo[c] + m, hi[c] - m), b = std::max(lo[c] + m, hi[c] - m);
          at[2 * k + c] = std::clamp(uv[2 * k + c], a, b);
        }
    if (eval_surface_derivs(entities->slots, surface, n, at.data(), d.data()) != 0) return -1;
    for (int k = 0; k < n; ++k) {
      const int q = v[k];
      const double *e = d.data() + 9 * k;
      double normal[3];
      const bool ok = vec_unit_cross(e + 3, e + 6, normal, 1e-6) == 0;
      if (smooth) {
        // On a smooth surface the first facet to reach a point sets its position and normal, and
        // later facets reuse them, so neighbours shade without a seam. Where the derivatives give
        // no normal, each facet uses its own.
        if (visits[q] == 0) {
          std::copy(e, e + 3, block->points + 3 * q);
          if (ok) point_normal[q] = {normal[0], normal[1], normal[2]};
          has_normal[q] = ok;
          visits[q] = 1;
        }
        const double *vn = has_normal[q] ? point_normal[q].data() : f.normal;
        std::copy(vn, vn + 3, f.vnormals + 3 * k);
        continue;
      }
      const double su = uv[2 * k] - at[2 * k], sv = uv[2 * k + 1] - at[2 * k + 1];
      for (int a = 0; a < 3; ++a) {
        // The evaluation was off by the nudge, so the point is led back along the tangents: su and
        // sv are the parameter steps from the evaluated place to the vertex.
        const double estimate = e[a] + su * e[3 + a] + sv * e[6 + a];
        double &p = block->points[3 * q + a];
        // A running mean over the facets that share the point; the first estimate replaces the
        // traced position. After two visits with mean 6, an estimate of 9 gives (2 * 6 + 9) / 3 =
        // 7. The count rises only after all three coordinates, which must use the same weight.
        p = visits[q] == 0 ? estimate : (visits[q] * p + estimate) / (visits[q] + 1);
      }
      ++visits[q];
      // These normals are not shared between facets, so the two sides of a crease keep their own
      // directions.
      const double *vn = ok ? normal : f.normal;
      std::copy(vn, vn + 3, f.vnormals + 3 * k);
    }
  }
  return 0;
}

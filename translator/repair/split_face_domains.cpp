// Finishing the pieces of a split face: loops that touch no seam go to the
// piece that surrounds them, single-use closed seam edges too short to keep
// go, and the close vertices where a piece's edges meet are joined.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// How often the face's first domain winds round p: the sum of the angle
// steps through its uv curves' control points.
double winding_sum(const gco_face *f, const double p[2]) {
  // A face without a domain, edges or a usable first curve yields 0, the same sum as a point lying
  // outside.
  if (f->ndom < 1 || f->nedges[0] < 1 || !uv_curve_usable(f->edgecurve[0])) return 0;
  double q[2];
  uv_curve_point(f->edgecurve[0], 0, q);
  double previous = std::atan2(q[1] - p[1], q[0] - p[0]), sum = 0;
  for (int k = 0; k < f->nedges[0]; ++k) {
    const gco_pcurve *c = f->edgecurve[k];
    // Point 0 of each curve is skipped, since it should repeat the end of the curve before; the
    // first step also bridges a null curve or a small gap.
    for (int i = 1; c && i < c->npoints; ++i) {
      uv_curve_point(c, i, q);
      const double angle = std::atan2(q[1] - p[1], q[0] - p[0]);
      double step = angle - previous;
      // Brings a step that crosses the cut of atan2 back to the short way round: from 2.356 to
      // -2.356 the raw step is -4.712, and adding 2 pi gives 1.571. Four such quarter turns round
      // a square sum to 2 pi.
      if (step > kPi + 3e-6) step -= 2 * kPi;
      if (step < -kPi - 3e-6) step += 2 * kPi;
      // A step of about half a turn means p lies almost on the line between two points, so its
      // sign, and with it the sum, is doubtful.
      if (std::fabs(std::fabs(step) - kPi) < 3e-6) log_debug("Found angle close to pi\n");
      sum += step;
      previous = angle;
    }
  }
  return sum;
}

// The face with the loop as a further domain; the old record's arrays go,
// its uv curves move over. -1 when a copy cannot be made.
int add_loop_domain(split_work &work, int face_id, const std::vector<int> &loop) {
  gco_data &slot = work.block->slots[face_id];
  gco_face *old = static_cast<gco_face *>(slot.body);
  int total = 0;
  // Edges of all domains lie in one flat array, domain after domain, so this total is also the
  // offset at which the loop's edges start.
  for (int d = 0; d < old->ndom; ++d) total += old->nedges[d];
  const int n = static_cast<int>(loop.size());
  gco_face *f = create_face(2100, old->solid, old->surfid, old->ndom + 1, total + n, old->dirn);
  if (!f) return -1;
  for (int d = 0; d < old->ndom; ++d) f->nedges[d] = old->nedges[d];
  f->nedges[old->ndom] = n;
  for (int k = 0; k < total; ++k) {
    f->edgeptr[k] = old->edgeptr[k];
    f->direction[k] = old->direction[k];
    f->edgecurve[k] = old->edgecurve[k];
  }
  const gco_face *src = work.source;
  for (int k = 0; k < n; ++k) {
    const int j = loop[k];
    f->edgeptr[total + k] = src->edgeptr[j];
    f->direction[total + k] = src->direction[j];
    gco_pcurve *uv = src->edgecurve[j];
    f->edgecurve[total + k] = uv ? copy_pcurve(&uv) : nullptr;
    if (uv && !f->edgecurve[total + k]) {
      log_error("Error - Out of Memory in Assemble Internal Domain\n");
      for (int m = 0; m < k; ++m) free_pcurve(&f->edgecurve[total + m]);
      // These curves still belong to the old face, which stays in the slot on failure; they are
      // detached so that freeing the new record cannot take them along.
      for (int m = 0; m < total; ++m) f->edgecurve[m] = nullptr;
      free_face(&f);
      return -1;
    }
  }
  // The loop's edges may still name the split's first face in their face lists. When another face
  // takes the loop, one matching entry per edge is switched to it.
  if (face_id != work.faces.front())
    for (int k = 0; k < n; ++k) {
      gco_edge *e = gco_live_body<gco_edge>(work.block, f->edgeptr[total + k], GCO_EDGE);
      if (!e) continue;
      if (e->faces[0] == work.faces.front())
        e->faces[0] = face_id;
      else if (e->nfaces > 1 && e->faces[1] == work.faces.front())
        e->faces[1] = face_id;
    }
  // Ownership has passed to the new face, so the old pointers must be cleared before the old
  // record is freed.
  for (int k = 0; k < total; ++k) old->edgecurve[k] = nullptr;
  free_face(&old);
  slot.body = f;
  return 0;
}

// A curve entity's length by type: 0 or -1.
int curve_length(gco_block *block, int curve, int depth, double *length) {
  const int type = live_entity_type(block, curve);
  void *body = type < 0 ? nullptr : block->slots[curve].body;
  if (!body) return -1;
  switch (type) {
    case GCO_CONIC:
      get_conic_length(static_cast<gco_conic *>(body), length);
      return 0;
    case GCO_STRING:
      get_string_length(static_cast<gco_string *>(body), length);
      return 0;
    case GCO_PCURVE:
      return get_pcurve_length(static_cast<gco_pcurve *>(body), length);
    case GCO_COMP_CRV: {
      const auto *comp = static_cast<gco_comp_crv *>(body);
      // The depth limit ends the recursion when a composite contains itself, directly or through
      // its members; composites at depths 0 to 8 are accepted.
      if (comp->nmembers < 1 || !comp->members || depth > 8) return -1;
      double sum = 0, member = 0;
      for (int k = 0; k < comp->nmembers; ++k) {
        if (curve_length(block, comp->members[k], depth + 1, &member) != 0) return -1;
        sum += member;
      }
      *length = sum;
      return 0;
    }
    default:
      return -1;
  }
}

} // namespace

int get_curve_entity_length(gco_block *block, int curve, double *length) {
  return curve_length(block, curve, 0, length);
}

// Follows the end links from the start curve until they return to it, then hangs the loop on a
// face as a further domain. A positive link is a seam side and is refused here; otherwise its
// negative is the next curve. With curves 3 and 4 linked by -4 and -3, the trace is 3, 4, 3 and
// the loop holds both. The faces in work.faces must already be assembled, as their boundaries are
// measured here.
int assemble_internal_domain(split_work &work, int start_curve) {
  const int n = static_cast<int>(work.pieces.size());
  std::vector<int> loop;
  int current = start_curve;
  for (int step = 0; step < n; ++step) {
    loop.push_back(current);
    work.uses[current] = 1;
    const int link = work.links[2 * current + 1];
    if (link > 0) {
      log_error("Error tracing internal domain - split edge found\n");
      return -1;
    }
    current = -link;
    if (current == start_curve) break;
    if (current < 0 || current >= n) break;
  }
  // Also catches a chain that runs into a cycle without the start curve, which the limit of n
  // steps brings to an end.
  if (current != start_curve) {
    log_error("Error in close of internal domain for split face\n");
    return -1;
  }
  const gco_pcurve *first = work.source->edgecurve[start_curve];
  if (!uv_curve_usable(first)) return -1;
  double p[2];
  // One point can stand for the whole loop, because a loop that does not cross a face's boundary
  // has the same winding at each of its points.
  uv_curve_point(first, 0, p);
  log_debug("In assemble_internal_domain\n");
  // The face of the piece that winds round the loop; failing that, the one
  // that comes nearest to it, so that the hole is kept rather than lost.
  // A piece without faces lends the hole to the nearest face of any piece.
  int home = -1, nearest = -1, nearest_any = -1;
  // Starting below zero lets a face with a sum of 0 still count as nearest.
  double best = -1, best_any = -1;
  for (size_t k = 0; k < work.faces.size(); ++k) {
    const gco_face *f = gco_live_body<gco_face>(work.block, work.faces[k], GCO_FACE);
    if (!f) continue;
    const double sum = winding_sum(f, p);
    if (std::fabs(sum) > best_any) best_any = std::fabs(sum), nearest_any = work.faces[k];
    if (work.face_pieces[k] != work.pieces[start_curve]) continue;
    log_debug("Face %d Sum is %f \n", static_cast<int>(k), sum);
    if (std::fabs(sum) < 0.01) log_debug("u0 is %f  v0 is %f \n", p[0], p[1]);
    // Half a turn separates the two clear cases, about 0 outside and about 2 pi inside. Only a
    // counter-clockwise boundary qualifies; a clockwise one can still win as nearest through its
    // absolute sum.
    if (sum > kPi && home < 0) home = work.faces[k];
    if (std::fabs(sum) > best) best = std::fabs(sum), nearest = work.faces[k];
  }
  if (home < 0) {
    log_error("Error in locating split face external domain for internal domain\n");
    home = nearest >= 0 ? nearest : nearest_any;
    // Without a live face there is nothing to carry the loop, and the call still reports success.
    if (home < 0) return 0;
  }
  return add_loop_domain(work, home, loop);
}

void remove_small_single_use_edge(split_work &work) {
  const double tol = model_unit_factor > 0 ? 0.01 / model_unit_factor : 0.1;
  for (const seam_edge_record &r : work.records) {
    if (r.direction == 0 || r.edge <= 0) continue;
    // Looked up afresh for each record, since an earlier deletion may have removed the edge.
    const gco_edge *e = gco_live_body<gco_edge>(work.block, r.edge, GCO_EDGE);
    double length = 0;
    if (!e || e->vertices[0] != e->vertices[1] ||
        get_curve_entity_length(work.block, e->curve, &length) != 0 || !(length < tol))
      continue;
    delete_short_edge(work.block, r.edge, tol);
  }
}

// Walks each domain with V as the end vertex of the previous edge and S as the start of the
// current one, joining them when they differ but lie closer than the tolerance.
int merge_face_loop_vertices(gco_block *block, int face, double tolerance) {
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return -1;
  for (int d = 0, base = 0; d < f->ndom; base += f->nedges[d++]) {
    const int n = f->nedges[d];
    if (n < 1) continue;
    // Captures f by reference, so it reads the reloaded face after a merge. The result stays -1
    // when the curve has no live edge to ask.
    auto end_of = [&](int k, int selector) {
      int v = -1;
      get_curve_end_vertex(block, f, k, selector, &v);
      return v;
    };
    // Starting from the end of the last edge makes the first comparison cover the closing point of
    // the loop.
    int last = base + n - 1;
    if (f->edgeptr[last] <= 0) {
      if (n < 2) continue;
      --last;
    }
    int V = end_of(last, 1);
    if (V <= 0) continue;
    for (int k = base; k < base + n; ++k) {
      if (f->edgeptr[k] <= 0) continue;
      if (!gco_live_body<gco_edge>(block, f->edgeptr[k], GCO_EDGE)) return -1;
      const int S = end_of(k, -1), E = end_of(k, 1);
      const gco_vertex *sv = gco_live_body<gco_vertex>(block, S, GCO_VERTEX);
      const gco_vertex *vv = gco_live_body<gco_vertex>(block, V, GCO_VERTEX);
      double gap = 0;
      if (S != V && sv && vv && (point_distance(sv->xyz, vv->xyz, &gap), gap < tolerance)) {
        // A copy, because deleting an edge can change the vertex's own list during the search.
        const std::vector<int> at(sv->edges, sv->edges + sv->nedges);
        for (int x : at) {
          const gco_edge *e = gco_live_body<gco_edge>(block, x, GCO_EDGE);
          if (!e || !((e->vertices[0] == S && e->vertices[1] == V) ||
                      (e->vertices[1] == S && e->vertices[0] == V)))
            continue;
          // A short edge running directly between S and V is removed together with the gap;
          // merging its ends alone would leave it with the same vertex twice.
          if (is_short_edge(block, x, tolerance) != 1) continue;
          if (delete_edge_merge_vertices(block, x, S) != 0) return -1;
          // Marks the gap as closed, so the plain merge below is skipped.
          V = S;
          break;
        }
        if (V != S && merge_vertices(block, V, S, tolerance) != 0) return -1;
        // Deleting or merging may have changed the face, so its body is fetched again before the
        // next edge is read.
        f = gco_live_body<gco_face>(block, face, GCO_FACE);
        if (!f) return -1;
      }
      V = E;
    }
  }
  return 0;
}

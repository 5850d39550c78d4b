// Loop-level edits of a face: the outer loop put first (and whether a face
// on a closed surface needs its seams processed), vertex loops that an edge
// already stands for, removal of one loop, and the seam edge that a face
// uses twice; with two quick measures of a uv curve.
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

// Reorders, splits and removes the loops of a face directly in its arrays, where the entries of
// loop j follow those of the loops before it and nedges holds the counts. Each edit therefore
// moves edgeptr, direction and edgecurve together and then corrects nedges and ndom, so flat
// positions taken before an edit are stale after it. The two ordering functions walk loops through
// the quick area, where a negative sum marks an outer loop, and share one rotation to bring the
// chosen loop to the front. The seam functions also change the block, dropping the edge and its
// vertex links once the face no longer uses it.
void get_pcurve_uv_box(const gco_pcurve *pc, double box[4]) {
  double p[2];
  uv_curve_point(pc, 0, p);
  box[0] = box[2] = p[0], box[1] = box[3] = p[1];
  for (int i = 1; i < pc->npoints; ++i) {
    uv_curve_point(pc, i, p);
    box[0] = std::fmin(box[0], p[0]), box[2] = std::fmax(box[2], p[0]);
    box[1] = std::fmin(box[1], p[1]), box[3] = std::fmax(box[3], p[1]);
  }
}

// Sums (u2 - u1) * (v1 + v2) over chords, which is twice the integral of v du, so the sign gives
// the sense of travel. The unit square run counterclockwise from (0,0) gives 0 + 0 - 2 + 0 = -2,
// and clockwise it gives +2. An open curve yields only its own share; walk_loop adds the chords
// between curves.
int get_pcurve_quick_uv_area(gco_pcurve *pc, double *area) {
  if (!pc || !area || !uv_curve_usable(pc)) return -1;
  double sum = 0, prev[2];
  if (pc->trim_flag == 1 || pc->rational == 1) {
    double a, b;
    if (pc->trim_flag == 1) {
      a = pc->extents[0], b = pc->extents[1];
    } else {
      if (!pc->knots) return -1;
      // The knot array here has degree + npoints - 1 values, without an extra knot at either end:
      // degree 3 with 4 points has 6, so the last index is 5.
      a = pc->knots[0], b = pc->knots[pc->degree + pc->npoints - 2];
    }
    double t[5], p[15];
    for (int i = 0; i < 5; ++i) t[i] = a + (b - a) * i / 4;
    if (eval_nurbs_pcurve_points(pc, 5, t, 0, p) != 0) return -1;
    // Points come back three values apart, so p[3 * i - 2] is the v of the previous sample and p[3
    // * i + 1] the v of this one. Four chords make this an estimate, good for a sign rather than a
    // measure.
    for (int i = 1; i < 5; ++i) sum += (p[3 * i] - p[3 * i - 3]) * (p[3 * i - 2] + p[3 * i + 1]);
  } else {
    uv_curve_point(pc, 0, prev);
    for (int i = 1; i < pc->npoints; ++i) {
      double p[2];
      uv_curve_point(pc, i, p);
      sum += (p[0] - prev[0]) * (prev[1] + p[1]);
      prev[0] = p[0], prev[1] = p[1];
    }
  }
  *area = sum;
  return 0;
}

// With counts {4, 1, 3}, removing loop 1 gives base 4 and total 8: entries 5 to 7 move to 4 to 6,
// slot 7 loses its curve and the counts become {4, 3}. Base and total must be taken before nedges
// changes. An empty loop loses just its count.
int remove_face_domain(int loop, gco_face **face) {
  gco_face *f = face ? *face : nullptr;
  if (!f || loop < 0 || loop >= f->ndom) {
    log_error("Error - face domain removal is required for a non");
    log_error("existing face domain\n");
    return -3;
  }
  const int base = face_loop_base(f, loop), n = f->nedges[loop];
  const int total = gco_face_entry_count(f);
  for (int i = base; i < base + n; ++i)
    if (f->edgecurve[i]) free_pcurve(&f->edgecurve[i]);
  for (int i = base; i + n < total; ++i) {
    f->edgeptr[i] = f->edgeptr[i + n];
    f->direction[i] = f->direction[i + n];
    f->edgecurve[i] = f->edgecurve[i + n];
  }
  // The moved curves are still listed in the tail as well; clearing it leaves each with one owner,
  // so none can be freed twice.
  for (int i = total - n; i < total; ++i) f->edgecurve[i] = nullptr;
  for (int j = loop; j + 1 < f->ndom; ++j) f->nedges[j] = f->nedges[j + 1];
  --f->ndom;
  return 0;
}

namespace {

// A negative entry is a negated vertex id. The base is passed in because callers already keep it
// while stepping through the loops.
bool is_vertex_loop(const gco_face *f, int loop, int base) {
  return f->nedges[loop] == 1 && f->edgeptr[base] < 0;
}

// One loop walked for its area along u, up to a seam jump.
struct loop_walk {
  // The area is complete only when jump is false, since the walk stops at a jump. The limits start
  // inverted, so lo > hi means that nothing was walked.
  double area = 0;
  bool jump = false;
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  void extend(const double *p) {
    for (int c = 0; c < 2; ++c) lo[c] = std::fmin(lo[c], p[c]), hi[c] = std::fmax(hi[c], p[c]);
  }
};

// Needs usable curves on all the loop's entries, which both ordering functions check first. The
// limits take in curve end points only, so a bulge between them does not show.
loop_walk walk_loop(const gco_face *f, int loop, int uclosed, int vclosed,
                    const gco_param_box &box) {
  loop_walk w;
  const int base = face_loop_base(f, loop), n = f->nedges[loop];
  if (n <= 0) return w;
  const double period[2] = {box.umax - box.umin, box.vmax - box.vmin};
  const int closed[2] = {uclosed, vclosed};
  double p[2];
  // Starting from the end of the last curve lets the first step close the loop's area. That
  // closing gap is not tested for a jump, as the test begins with the second curve.
  uv_curve_point(f->edgecurve[base + n - 1], -1, p);
  for (int k = 0; k < n; ++k) {
    gco_pcurve *c = f->edgecurve[base + k];
    double s[2], e[2];
    uv_curve_point(c, 0, s), uv_curve_point(c, -1, e);
    // In a closed direction, a gap above a tenth of the box width counts as a step across the
    // seam: with a width of 6.28, anything over 0.628. Smaller gaps are bridged by a straight
    // chord in the area.
    if (k > 0)
      for (int d = 0; d < 2; ++d)
        if (closed[d] == 1 && std::fabs(s[d] - p[d]) > 0.1 * period[d]) w.jump = true;
    if (w.jump) {
      w.extend(s);
      return w;
    }
    w.area += (s[1] + p[1]) * (s[0] - p[0]);
    double a;
    if (get_pcurve_quick_uv_area(c, &a) == 0) w.area += a;
    w.extend(s), w.extend(e);
    p[0] = e[0], p[1] = e[1];
  }
  return w;
}

bool loop_curves_present(const gco_face *f) {
  const int total = gco_face_entry_count(f);
  for (int i = 0; i < total; ++i)
    if (!uv_curve_usable(f->edgecurve[i])) return false;
  return true;
}

// The loop's entries and count first, the others after in their order.
void move_loop_first(gco_face *f, int loop) {
  // With counts {4, 1, 3} and loop 2, entries 5 to 7 go to 0 to 2, entries 0 to 4 go to 3 to 7,
  // and the counts become {3, 4, 1}. The shift runs from the back because the two ranges overlap.
  if (loop <= 0) return;
  const int base = face_loop_base(f, loop), n = f->nedges[loop];
  auto rotate = [&](auto *a) {
    std::vector<std::remove_reference_t<decltype(*a)>> moved(a + base, a + base + n);
    for (int i = base - 1; i >= 0; --i) a[i + n] = a[i];
    for (int i = 0; i < n; ++i) a[i] = moved[i];
  };
  rotate(f->edgeptr), rotate(f->direction), rotate(f->edgecurve);
  for (int j = loop; j > 0; --j) f->nedges[j] = f->nedges[j - 1];
  f->nedges[0] = n;
}

} // namespace

// The first loop that starts with a vertex entry or jumps a seam wins at once, even over an
// earlier negative area. Otherwise the most negative area wins: {1, -8, -2} puts loop 1 first.
// Without a negative area the order stays, and the result is 0 in either case.
int order_face_loops(gco_face *face, int uclosed, int vclosed, const gco_param_box *box) {
  if (!face || !box || face->ndom < 2 || !loop_curves_present(face)) return 0;
  int chosen = -1, most_negative = -1;
  double least = 0;
  for (int j = 0, base = 0; j < face->ndom && chosen < 0; base += face->nedges[j], ++j) {
    if (face->nedges[j] <= 0) continue;
    if (face->edgeptr[base] < 0) {
      chosen = j;
      break;
    }
    const loop_walk w = walk_loop(face, j, uclosed, vclosed, *box);
    if (w.jump) chosen = j;
    if (!w.jump && w.area < least) least = w.area, most_negative = j;
  }
  if (chosen < 0) chosen = most_negative;
  if (chosen > 0) move_loop_first(face, chosen);
  return 0;
}

// Unlike order_face_loops, this stops at the first loop with a negative area, not the most
// negative. The flag starts at 1 and drops to 0 only when that loop is already first and has no
// jump; the limit tests below can raise it again. They see only the loops walked up to the stop.
int order_closed_face_loops(gco_face *face, int uclosed, int vclosed, int ucode, int vcode,
                            const gco_param_box *box, int *flag) {
  if (flag) *flag = 1;
  if (!face || !box || !flag || !loop_curves_present(face)) return 0;
  int chosen = -1;
  bool by_area = false;
  loop_walk all;
  for (int j = 0, base = 0; j < face->ndom; base += face->nedges[j], ++j) {
    if (face->nedges[j] <= 0) continue;
    if (is_vertex_loop(face, j, base)) {
      chosen = j;
      break;
    }
    const loop_walk w = walk_loop(face, j, uclosed, vclosed, *box);
    for (int c = 0; c < 2; ++c)
      all.lo[c] = std::fmin(all.lo[c], w.lo[c]), all.hi[c] = std::fmax(all.hi[c], w.hi[c]);
    if (w.jump || w.area < 0) {
      chosen = j, by_area = !w.jump;
      break;
    }
  }
  if (chosen == 0 && by_area) *flag = 0;
  // With both directions closed and no loop chosen, an empty loop is put first, and one is
  // inserted if the face has none. It owns no entries, so only the counts move. If the allocation
  // fails, the face is unchanged and the flag stays 1.
  if (chosen < 0 && uclosed == 1 && vclosed == 1) {
    for (int j = 0; j < face->ndom && chosen < 0; ++j)
      if (face->nedges[j] == 0) chosen = j;
    if (chosen < 0) {
      int *grown = static_cast<int *>(std::realloc(face->nedges, sizeof(int) * (face->ndom + 1)));
      if (!grown) return 0;
      face->nedges = grown;
      for (int j = face->ndom; j > 0; --j) face->nedges[j] = face->nedges[j - 1];
      face->nedges[0] = 0;
      ++face->ndom;
      chosen = 0;
    }
  }
  const double lo[2] = {box->umin, box->vmin}, hi[2] = {box->umax, box->vmax};
  const int codes[2] = {ucode, vcode}, closed[2] = {uclosed, vclosed};
  for (int c = 0; c < 2; ++c) {
    if (all.lo[c] > all.hi[c]) continue; // nothing walked
    // Codes 1 and 3 make the lower side count, 2 and 3 the upper one.
    if (((codes[c] == 1 || codes[c] == 3) && all.lo[c] < lo[c]) ||
        ((codes[c] == 2 || codes[c] == 3) && all.hi[c] > hi[c]))
      *flag = 1;
    const auto straddles = [&](double side) {
      return all.lo[c] < side - 0.01 && all.hi[c] > side + 0.01;
    };
    // For a closed direction from 0 to 1, limits of 0.2 to 0.8 leave the flag alone, while -0.3 to
    // 0.4 straddle the side at 0 and set it. So does a span of practically the whole width.
    if (closed[c] == 1 &&
        (straddles(lo[c]) || straddles(hi[c]) || all.hi[c] - all.lo[c] > 0.9999 * (hi[c] - lo[c])))
      *flag = 1;
  }
  if (face->ndom >= 2 && chosen > 0) move_loop_first(face, chosen);
  return 0;
}

int process_vertex_loops(gco_face *face, const gco_param_box *box, int ucode, int vcode) {
  if (!face || !box || !face->edgecurve) return 0;
  const double lo[2] = {box->umin, box->vmin}, hi[2] = {box->umax, box->vmax};
  const int codes[2] = {ucode, vcode};
  // The index advances only when nothing was removed, because a removal brings the next loop down
  // into place d.
  for (int d = 0; d < face->ndom;) {
    const int base = face_loop_base(face, d);
    const gco_pcurve *own = face->edgecurve[base];
    if (!is_vertex_loop(face, d, base) || !uv_curve_usable(own)) {
      ++d;
      continue;
    }
    double at[2];
    uv_curve_point(own, 0, at);
    bool removed = false;
    for (int c = 0; c < 2 && !removed; ++c) {
      const bool on_side = ((codes[c] == 1 || codes[c] == 3) && std::fabs(at[c] - lo[c]) < 0.001) ||
                           ((codes[c] == 2 || codes[c] == 3) && std::fabs(at[c] - hi[c]) < 0.001);
      if (!on_side) continue;
      // An edge of another loop that starts or ends on that side stands for it.
      for (int j = 0, b = 0; j < face->ndom && !removed; b += face->nedges[j], ++j) {
        if (j == d) continue;
        for (int k = 0; k < face->nedges[j] && !removed; ++k) {
          const gco_pcurve *c2 = face->edgecurve[b + k];
          if (face->edgeptr[b + k] <= 0 || !uv_curve_usable(c2)) continue;
          double s[2], e[2];
          uv_curve_point(c2, 0, s), uv_curve_point(c2, -1, e);
          // Only the coordinate across the side is compared; the edge may end anywhere along it.
          if (std::fabs(s[c] - at[c]) < 0.001 || std::fabs(e[c] - at[c]) < 0.001) {
            remove_face_domain(d, &face);
            // The removal shifts the arrays under b, j and k, so this ends all the searches before
            // they read on.
            removed = true;
          }
        }
      }
    }
    if (!removed) ++d;
  }
  return 0;
}

namespace {

// The face that uses the edge twice, when its edge record says so.
gco_face *double_edge_face(gco_block *block, const gco_edge *e, int *face) {
  if (!e || e->nfaces != 2 || e->faces[0] != e->faces[1]) return nullptr;
  *face = e->faces[0];
  return edge_data_face(block, *face);
}

// Removes flat entry i of loop j (its curve freed, later entries down).
void remove_entry(gco_face *f, int j, int i) {
  remove_face_entry(f, i);
  --f->nedges[j];
}

// A closed edge can be listed twice at its single vertex, hence the case of two equal entries. A
// vertex with no edges gives false.
bool only_this_edge(const gco_vertex *v, int edge) {
  if (!v) return false;
  if (v->nedges == 1) return v->edges[0] == edge;
  return v->nedges == 2 && v->edges[0] == edge && v->edges[1] == edge;
}

} // namespace

// p1 and p2 are flat positions, p1 first, and both must lie in the given loop, whose count drops
// by two. A loop made of just this pair stays behind with a count of 0.
int remove_seam_edge_pair(gco_block *block, int edge, int loop, int p1, int p2) {
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  int face_id = -1;
  gco_face *f = double_edge_face(block, e, &face_id);
  const int total = f ? gco_face_entry_count(f) : 0;
  if (!f || loop < 0 || loop >= f->ndom || p1 < 0 || p2 <= p1 || p2 >= total ||
      f->edgeptr[p1] != edge || f->edgeptr[p2] != edge)
    return -1;
  gco_vertex *v[2] = {gco_live_body<gco_vertex>(block, e->vertices[0], GCO_VERTEX),
                      gco_live_body<gco_vertex>(block, e->vertices[1], GCO_VERTEX)};
  const bool alone[2] = {only_this_edge(v[0], edge), only_this_edge(v[1], edge)};
  const int vid[2] = {e->vertices[0], e->vertices[1]};
  remove_entry(f, loop, p1);
  // The first removal moved the second use down by one place.
  remove_entry(f, loop, p2 - 1);
  for (int k = 0; k < 2; ++k) {
    // A closed edge has the same vertex at both ends, which must be handled once or it would be
    // deleted and then used again.
    if (!v[k] || (k == 1 && vid[1] == vid[0])) continue;
    if (alone[k])
      delete_gco_entity(block->slots, vid[k]);
    else
      int_list_remove(v[k], edge);
  }
  delete_gco_entity(block->slots, edge);
  return 0;
}

// Requires exactly two uses in one loop. Neighbouring uses, including the loop's first and last
// entries, are simply removed; otherwise the loop splits. Entries [5, 9, 6, 9] for edge 9 become
// loops [5] and [6].
int process_double_edge(gco_block *block, int edge) {
  const gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  int face_id = -1;
  gco_face *f = double_edge_face(block, e, &face_id);
  if (!f || f->ndom <= 0) return -1;
  int p[2] = {-1, -1}, count = 0, d = -1;
  bool one_loop = true;
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j)
    for (int k = 0; k < f->nedges[j]; ++k) {
      if (f->edgeptr[base + k] != edge) continue;
      if (count < 2) p[count] = base + k;
      if (count == 0) d = j;
      one_loop = one_loop && j == d;
      ++count;
    }
  if (count != 2 || !one_loop) return -1;
  const int c = face_loop_base(f, d), n = f->nedges[d];
  if (p[1] == p[0] + 1 || (p[0] == c && p[1] == c + n - 1))
    return remove_seam_edge_pair(block, edge, d, p[0], p[1]);
  // The pair cuts the loop in two: A before the first use and after the
  // second, B between them.
  const bool forward = f->direction[p[0]] > 0;
  // The loop reaches the edge at va and comes back to va on the second use, so A closes there and
  // B closes at vb. If edge 9 runs from vertex 3 to 4 and is first used forward, va is 3 and vb is
  // 4.
  const int va = forward ? e->vertices[0] : e->vertices[1];
  const int vb = forward ? e->vertices[1] : e->vertices[0];
  std::vector<int> a, b; // flat positions
  for (int i = c; i < p[0]; ++i) a.push_back(i);
  for (int i = p[1] + 1; i < c + n; ++i) a.push_back(i);
  for (int i = p[0] + 1; i < p[1]; ++i) b.push_back(i);
  // Room for the extra count is obtained before anything is changed, so a failure leaves the face
  // as it was.
  int *grown = static_cast<int *>(std::realloc(f->nedges, sizeof(int) * (f->ndom + 1)));
  if (!grown) return -1;
  f->nedges = grown;
  auto sum = [&](const std::vector<int> &part) {
    long s = 0;
    for (int i : part) s += f->edgeptr[i];
    return s;
  };
  // A part with only zero entries has no edge to bound it, so its entries become the negated
  // vertex, making a single one a vertex loop. Neither part is empty here, as the neighbouring
  // cases have already returned.
  const bool a_points = sum(a) == 0, b_points = sum(b) == 0;
  const int total = gco_face_entry_count(f);
  std::vector<int> ids, dirs;
  std::vector<gco_pcurve *> curves;
  for (const std::vector<int> *part : {&a, &b})
    for (int i : *part) {
      ids.push_back(part == &a ? (a_points ? -va : f->edgeptr[i])
                               : (b_points ? -vb : f->edgeptr[i]));
      dirs.push_back(f->direction[i]);
      curves.push_back(f->edgecurve[i]);
    }
  free_pcurve(&f->edgecurve[p[0]]);
  free_pcurve(&f->edgecurve[p[1]]);
  // Loop d becomes A, the new loop d + 1 B; later loops move down by two.
  for (int i = 0; i < n - 2; ++i)
    f->edgeptr[c + i] = ids[i], f->direction[c + i] = dirs[i], f->edgecurve[c + i] = curves[i];
  for (int i = c + n; i < total; ++i) {
    f->edgeptr[i - 2] = f->edgeptr[i];
    f->direction[i - 2] = f->direction[i];
    f->edgecurve[i - 2] = f->edgecurve[i];
  }
  f->edgecurve[total - 1] = f->edgecurve[total - 2] = nullptr;
  for (int j = f->ndom; j > d + 1; --j) f->nedges[j] = f->nedges[j - 1];
  f->nedges[d] = static_cast<int>(a.size());
  f->nedges[d + 1] = static_cast<int>(b.size());
  ++f->ndom;
  for (int k = 0; k < 2; ++k) {
    const int vid = e->vertices[k];
    gco_vertex *v = gco_live_body<gco_vertex>(block, vid, GCO_VERTEX);
    if (!v) continue;
    int_list_remove(v, edge);
    // A vertex left without edges is expected when a part now refers to it by its negated id;
    // otherwise it is only reported, and is kept.
    const bool stands_for_part = (vid == va && a_points) || (vid == vb && b_points);
    if (v->nedges == 0 && !stands_for_part)
      log_warn("Inconsistency in vertex %d processing for double edge %d\n", vid, edge);
  }
  // Deleted last because the loop above still reads the edge's vertices.
  delete_gco_entity(block->slots, edge);
  return 0;
}

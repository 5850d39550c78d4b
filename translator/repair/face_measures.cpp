// Measurements of the tolerance analysis: the length of an edge's curve
// between its vertices, how narrow a face is near its sharpest corner (its
// sliver width), and where a face's outer loop touches itself so that the
// face falls into two regions.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

namespace {

// The length through consecutive points with their derivatives (six
// doubles each), arc by arc.
double sum_arc_estimates(const std::vector<double> &d) {
  double sum = 0;
  // Starts at the second sample, so fewer than two samples give 0.
  for (size_t i = 6; i + 6 <= d.size(); i += 6) {
    double piece = 0;
    estimate_arc_length(&d[i - 6], &d[i], &piece);
    sum += piece;
  }
  return sum;
}

} // namespace

int conic_arc_length(const gco_conic *conic, const double range[2], double *length) {
  const double s = range[0], e = range[1];
  // An arc needs no sampling: angle times radius, so a range of 1.5 with hmajor 2 gives 3.
  if (conic->type == 'a') return *length = (e - s) * conic->hmajor, 0;
  const int m = span_piece_count(e - s, 10, 2);
  if (m < 0) return -1;
  // At least two samples, or the division by t.size() - 1 below would be by zero.
  std::vector<double> t(std::max(m, 2)), d(6 * t.size());
  for (size_t i = 0; i < t.size(); ++i) t[i] = s + (e - s) * i / (t.size() - 1);
  if (eval_conic_derivs(conic, static_cast<int>(t.size()), t.data(), 0, d.data()) != 0) return -1;
  *length = sum_arc_estimates(d);
  return 0;
}

int string_arc_length(const gco_string *string, const double range[2], double *length) {
  if (!string->segments || string->nsegs < 1 || string->segments[0].npoints < 2) return -1;
  const double s = range[0], e = range[1];
  const int n = string->segments[0].npoints;
  double ps[3], pe[3];
  if (eval_string_points(string, 1, &s, 0, ps) != 0 ||
      eval_string_points(string, 1, &e, 0, pe) != 0)
    return -1;
  // The parameter counts points from 0, so a range that ends by 1 or starts at n - 1 has no point
  // strictly inside, and the straight distance is the length.
  if (n == 2 || e <= 1 || s >= n - 1) return *length = distance3(ps, pe), 0;
  const double *pts = string->segments[0].points;
  double sum = 0;
  const double *prev = ps;
  // Adds the legs over the points strictly inside the range: for 0.5 to 2.5 the path is ps, point
  // 1, point 2, pe. The range must ascend, or no point qualifies.
  for (int i = 0; i < n; ++i)
    if (i > s && i < e) sum += distance3(prev, pts + 3 * i), prev = pts + 3 * i;
  *length = sum + distance3(prev, pe);
  return 0;
}

int pcurve_arc_length(gco_pcurve *pcurve, const double range[2], double *length) {
  if (!pcurve || !pcurve->knots) return -1;
  // Sorted, so a reversed range gives the same length.
  double s = std::min(range[0], range[1]), e = std::max(range[0], range[1]);
  int nk = 0;
  double *list = nullptr;
  get_distinct_knots(pcurve->knots, pcurve->npoints + pcurve->degree - 1, pcurve->degree, &nk,
                     &list);
  // Copied and freed at once, so that the returns below need not release the list; a null list
  // becomes an empty vector and fails the size test.
  const std::vector<double> k(list, list + (list ? nk : 0));
  std::free(list);
  if (k.size() < 2) return -1;
  const int p1 = pcurve->degree + 1;
  // The step of the span that holds t (the first or last span beyond the knots).
  auto step_at = [&](double t) {
    size_t j = 1;
    while (j + 1 < k.size() && t > k[j]) ++j;
    return (k[j] - k[j - 1]) / p1;
  };
  // Cutting at the inner knots keeps a sample interval from straddling one, where the derivatives
  // of the curve may jump.
  std::vector<double> cuts{s};
  for (double x : k)
    if (x > s && x < e) cuts.push_back(x);
  cuts.push_back(e);
  std::vector<double> t{s};
  for (size_t i = 1; i < cuts.size(); ++i) {
    const double a = cuts[i - 1], b = cuts[i];
    // Only pieces between two inner knots are whole spans and take degree + 1 steps. The first and
    // last are cut by the range and get steps by their length: 1.2 at a step of 0.5 gives 3. The +
    // 1 ensures at least one.
    const bool whole = i > 1 && i + 1 < cuts.size();
    const int steps = whole ? p1 : static_cast<int>((b - a) / step_at(0.5 * (a + b))) + 1;
    for (int j = 1; j <= steps; ++j) t.push_back(j == steps ? b : a + (b - a) * j / steps);
  }
  std::vector<double> d(6 * t.size());
  if (eval_pcurve_derivs(pcurve, static_cast<int>(t.size()), t.data(), 0, d.data()) != 0) return -1;
  *length = sum_arc_estimates(d);
  return 0;
}

int compute_edge_curve_length(gco_block *block, int edge, double *length) {
  const gco_edge *e = edge_of(block, edge);
  double r[2];
  // The range is in the terms of the curve's type, as the length functions expect: an angle for an
  // arc, a point count for a string, knot values for a pcurve.
  if (!e || get_edge_param_range(block->slots, edge, &r[0], &r[1]) != 0) return -1;
  void *body = block->slots[e->curve].body;
  switch (live_entity_type(block, e->curve)) {
    case GCO_CONIC:
      return conic_arc_length(static_cast<gco_conic *>(body), r, length);
    case GCO_STRING:
      return string_arc_length(static_cast<gco_string *>(body), r, length);
    case GCO_PCURVE:
      return pcurve_arc_length(static_cast<gco_pcurve *>(body), r, length);
    default:
      return -1;
  }
}

int project_point_to_curve_arc(gco_block *block, int curve, const double *P, double foot[3],
                               double *t, double *d) {
  if (project_point_to_curve(block->slots, curve, P, foot, t, d) != 0) return -1;
  if (live_entity_type(block, curve) != GCO_CONIC) return 0;
  const auto *c = static_cast<const gco_conic *>(block->slots[curve].body);
  // Only arcs go on. A return of 0 does not mean that the foot lies on the arc, so callers that
  // need this must test t themselves, as distance_inside does.
  if (c->type != 'a' || (*t >= c->start_angle && *t <= c->end_angle)) return 0;
  // The line through the centre meets the circle twice, half a turn apart. On an arc from 0 to 1 a
  // foot at 3.5 is off the arc, but 3.5 - pi, about 0.36, is on it and replaces foot, t and d.
  const double tried = *t > c->end_angle ? *t - M_PI : *t + M_PI;
  if (tried < c->start_angle || tried > c->end_angle) return 0;
  if (eval_conic_points(c, 1, &tried, 0, foot) != 0) return 0;
  *t = tried;
  *d = distance3(P, foot);
  return 0;
}

namespace {

// The loop of a domain: its bounds, for the loop walks.
struct domain {
  // first and last are flat entry positions, both included.
  int index, first, last;
  int count() const { return last - first + 1; }
};

bool domain_of(const gco_face *f, int k, domain &d) {
  d.index = k;
  return loop_bounds(f, k, &d.first, &d.last);
}

// The edge's distance at P when its parameter lies strictly inside its range.
bool distance_inside(gco_block *block, int edge, const double *P, double *d) {
  const gco_edge *e = edge_of(block, edge);
  double lo = 0, hi = 0, foot[3], t = 0;
  // A foot at either end of the edge counts as a miss. *d may have been written even when the
  // answer is false, so it must not be used then.
  return e && get_edge_param_range(block->slots, edge, &lo, &hi) == 0 &&
         project_point_to_curve_arc(block, e->curve, P, foot, &t, d) == 0 && t > lo && t < hi;
}

} // namespace

// Walks backwards from a through loop k and keeps the nearest edge that beats *best. Marked
// entries and edges on the curve of E1 are passed over. *best and *found change only when 1 is
// returned.
int find_closer_opposite_edge(gco_block *block, int face, int E1, int k, int a, const double *P,
                              const int *marks, double x, double *best, int *found) {
  const gco_face *f = face_of(block, face);
  domain dom{};
  if (!domain_of(f, k, dom)) return 0;
  const gco_edge *start = edge_of(block, f->edgeptr[E1]);
  int result = 0;
  for (int step = 0; step < dom.count(); ++step) {
    if (previous_loop_edge_position(f, a, k, dom.first, dom.last, &a) != 0) break;
    if (marks[a]) continue;
    const gco_edge *e = edge_of(block, f->edgeptr[a]);
    if (!e || (start && e->curve == start->curve)) continue;
    double d = 0;
    if (!distance_inside(block, f->edgeptr[a], P, &d) || !(d < *best)) continue;
    *best = d, *found = a, result = 1;
    // Below x the face is already narrow at P, so a still closer edge would not matter.
    if (d < x) break;
  }
  return result;
}

namespace {

// The short marks of the face's entries.
std::vector<int> short_marks(gco_block *block, const gco_face *f, double x) {
  const int N = gco_face_entry_count(f);
  // A mark of 1 takes an entry out of the measuring. Entries that are no edges keep it from here.
  std::vector<int> marks(N, 1);
  bool all_short = true;
  for (int k = 0; k < N; ++k) {
    if (f->edgeptr[k] <= 0) {
      all_short = false;
      continue;
    }
    const int s = is_short_edge(block, f->edgeptr[k], x);
    // Any result but 0 marks the edge, but only a 1 counts as short for the all_short test.
    marks[k] = s != 0 ? 1 : 0;
    all_short = all_short && s == 1;
  }
  // If every entry is a short edge, all are let back in; otherwise there would be nothing left to
  // measure.
  if (all_short) std::fill(marks.begin(), marks.end(), 0);
  return marks;
}

enum class pass_end { go_on, done, failed };

// Step 5: the samples of E1 against E2; done with the width set when the
// face proved wide.
pass_end measure_pass(gco_block *block, int face, int E1, int &E2, const std::vector<int> &marks,
                      double x, double *width, bool *measured) {
  // The width is the largest of the samples' distances to the opposite side: with x = 0.1, samples
  // of 0.02, 0.05 and 0.04 give 0.05. A single one above x ends the measuring with 2 * x. E2 is a
  // reference, so the opposite edge found for one sample serves the next, and the next pass too.
  const gco_face *f = face_of(block, face);
  const gco_edge *e1 = edge_of(block, f->edgeptr[E1]);
  double s = 0, e = 0, lo = 0, hi = 0;
  if (!e1 || get_edge_param_range(block->slots, f->edgeptr[E1], &s, &e) != 0 ||
      get_edge_param_range(block->slots, f->edgeptr[E2], &lo, &hi) != 0)
    return pass_end::failed;
  // The samples then follow the loop's direction, moving away from the start corner while E2 moves
  // back the other way.
  if (f->direction[E1] < 0) std::swap(s, e);
  const int type = live_entity_type(block, e1->curve);
  // The number of samples depends on the curve: a pcurve with 20 points gets 23, one with 200 is
  // held to 100.
  const int m =
      type == GCO_CONIC    ? span_piece_count(std::fabs(e - s), 5, 5)
      : type == GCO_STRING ? 5
      : type == GCO_PCURVE
          ? std::min(static_cast<gco_pcurve *>(block->slots[e1->curve].body)->npoints + 3, 100)
          : 10;
  if (m < 0) return pass_end::failed;
  const double d = e - s;
  std::vector<double> t(std::max(m, 2)), p(3 * t.size());
  // Stays 0.1% of the span away from both ends, where the next edge of the loop meets E1 and the
  // distance would drop to 0. After the swap d may be negative, which the formula allows.
  for (size_t i = 0; i < t.size(); ++i) t[i] = s + 0.001 * d + (0.998 * d) * i / (t.size() - 1);
  if (eval_curve_points(block->slots, e1->curve, static_cast<int>(t.size()), t.data(), 0,
                        p.data()) != 0)
    return pass_end::failed;
  for (size_t i = 0; i < t.size(); ++i) {
    const double *P = &p[3 * i];
    double w = 0;
    // The other side of a seam is the same curve: its distance, 0, says
    // nothing of the face's width (a whole sphere is no sliver); it counts
    // as a miss, as the search for a closer edge passes over it too.
    const gco_edge *e2 = edge_of(block, f->edgeptr[E2]);
    const bool seam = e2 && e2->curve == e1->curve;
    if (!seam && distance_inside(block, f->edgeptr[E2], P, &w)) {
      if (w > x) {
        // w goes in as the distance to beat, so it and E2 change only if another edge is nearer.
        int closer = -1;
        if (find_closer_opposite_edge(block, face, E1, 0, E2, P, marks.data(), x, &w, &closer))
          E2 = closer;
      }
      *width = std::max(*width, w);
      if (w > x) return *width = 2 * x, pass_end::done;
      *measured = true;
      continue;
    }
    // E2 has no foot inside its range here, so the search starts from a distance meant to be
    // beaten by the first edge that has one. A sample with no such edge is left out.
    double best = 100000;
    int closer = -1;
    if (!find_closer_opposite_edge(block, face, E1, 0, E2, P, marks.data(), x, &best, &closer))
      continue;
    *width = std::max(*width, best);
    if (best > x) return *width = 2 * x, pass_end::done;
    E2 = closer;
    *measured = true;
  }
  return pass_end::go_on;
}

} // namespace

int measure_sliver_width(gco_block *block, int face, int b, double x, double *width) {
  *width = 0;
  const gco_face *f = face_of(block, face);
  domain d0{};
  if (!f || !domain_of(f, 0, d0)) return -1;
  const int N = gco_face_entry_count(f);
  const std::vector<int> marks = short_marks(block, f, x);
  // A start entry beyond the outer loop is dropped, and the sharpest corner is looked for instead.
  if (b > 0 && f->ndom > 1 && b > d0.last) b = -1;
  if (b < 0) {
    // Just under a right angle, so only sharper corners can be chosen as the start.
    double best = 1.57;
    for (int i = d0.first; i <= d0.last; ++i) {
      double a = 0;
      int flag = 0;
      if (marks[i] || loop_corner_angle(block, face, i, x, &a, &flag) != 0) continue;
      if (flag) return *width = 2 * x, 0;
      if (a < best) best = a, b = i;
    }
    // No corner was sharp enough: the first entry serves, or the second when the first is no edge.
    if (b < 0) b = f->edgeptr[0] > 0 ? 0 : 1;
  } else if (b >= N || f->edgeptr[b] <= 0) {
    return -1;
  }
  // From the start corner E1 goes forward and E2 backward round the loop, so the two lie on
  // opposite sides of a narrow face. Each may first step off one marked entry.
  int E1 = b, E2 = -1;
  if (previous_loop_edge_position(f, E1, 0, d0.first, d0.last, &E2) != 0) return -1;
  if (marks[E1] && N > 2 && next_loop_edge_position(f, E1, 0, d0.first, d0.last, &E1) != 0)
    return -1;
  if (marks[E2] && N > 2 && previous_loop_edge_position(f, E2, 0, d0.first, d0.last, &E2) != 0)
    return -1;
  domain walk = d0;
  // An outer loop of one edge has no opposite edge of its own. The second loop takes that part, as
  // in a ring; without one the face counts as wide.
  if (d0.count() == 1) {
    domain d1{};
    if (f->ndom == 1 || !domain_of(f, 1, d1)) return *width = 2 * x, 0;
    walk = d1;
    E2 = d1.first;
    if (f->edgeptr[E2] == 0) {
      if (d1.count() < 2 || f->edgeptr[d1.first + 1] <= 0) return -1;
      E2 = d1.first + 1;
    } else if (f->edgeptr[E2] < 0) {
      // The second loop is a single vertex, so its distance to the outer edge is the width, and no
      // passes are needed.
      const gco_vertex *v = vertex_of(block, -f->edgeptr[E2]);
      const gco_edge *e1 = edge_of(block, f->edgeptr[E1]);
      if (!v || !e1) return -1;
      double foot[3], t = 0, dist = 0;
      *width =
          project_point_to_curve_arc(block, e1->curve, v->xyz, foot, &t, &dist) == 0 ? dist : 2 * x;
      return 0;
    }
  }
  bool measured = false;
  // The count bounds the passes, at most one for each entry of the outer loop.
  for (int pass = 0; pass < d0.count(); ++pass) {
    const pass_end end = measure_pass(block, face, E1, E2, marks, x, width, &measured);
    if (end == pass_end::failed) return -1;
    if (end == pass_end::done) return 0;
    bool moved = false;
    for (int step = 0; step < d0.count(); ++step) {
      if (next_loop_edge_position(f, E1, walk.index, walk.first, walk.last, &E1) != 0) break;
      if (!marks[E1]) {
        moved = true;
        break;
      }
    }
    // Ends when no unmarked edge is left to move to, or when E1 has reached the edge it is
    // measured against.
    if (!moved || E1 == E2) break;
  }
  // Without a measurement *width is still 0, which would read as the thinnest face; 2 * x says
  // wide.
  if (!measured) *width = 2 * x;
  return 0;
}

namespace {

// A part of the outer loop (entries from `from` for `count`, wrapping) with
// its signed area along the axis and whether it wraps round a closed side.
struct loop_part {
  // The sum carries no factor of one half in its gap terms; only its sign is used by the split
  // test.
  double area = 0;
  int first_edge = 0;
  bool wraps = false, has_curve = false;
};

// Adds up the boundary integral of the part: the area term of each curve, a straight line over
// each gap between curves, and the line that closes the part.
loop_part part_area(const gco_face *f, const domain &d, int from, int count, int axis, double sign,
                    int uclosed, int vclosed, const gco_param_box &box) {
  loop_part part;
  double first[2] = {0, 0}, prev[2] = {0, 0};
  for (int j = 0; j < count; ++j) {
    // Wraps within the loop: with first = 0, five entries and from = 3, a count of 4 visits 3, 4,
    // 0, 1.
    const int k = d.first + (from - d.first + j) % d.count();
    gco_pcurve *pc = f->edgecurve ? f->edgecurve[k] : nullptr;
    if (!pc || pc->npoints < 1) continue;
    double a = 0;
    if (get_pcurve_uv_area(pc, axis, &a) == 0) part.area += sign * a;
    const double *p0 = pc->points, *p1 = pc->points + 4 * (pc->npoints - 1);
    // Points are held relative to the curve's origin, so it is added before ends of different
    // curves are compared.
    const double s[2] = {p0[0] + pc->origin[0], p0[1] + pc->origin[1]};
    const double e[2] = {p1[0] + pc->origin[0], p1[1] + pc->origin[1]};
    // From (0, 1) to (2, 3) this gives 4 * 2 = 8 on axis 1 and 2 * 2 = 4 on axis 2.
    auto gap = [&](const double *from_pt, const double *to_pt) {
      return axis == 2 ? (to_pt[1] - from_pt[1]) * (to_pt[0] + from_pt[0])
                       : (to_pt[1] + from_pt[1]) * (to_pt[0] - from_pt[0]);
    };
    if (!part.has_curve) {
      part.has_curve = true, part.first_edge = f->edgeptr[k];
      first[0] = s[0], first[1] = s[1];
    } else {
      part.area += sign * gap(prev, s);
    }
    prev[0] = e[0], prev[1] = e[1];
  }
  if (!part.has_curve) return part;
  // Ends more than half a period apart mean the part went round: in a box from 0 to 6.28, a start
  // at 0.1 and an end at 6.2. Such a part is not closed, as the line back would cross the whole
  // surface.
  part.wraps = (uclosed && std::fabs(prev[0] - first[0]) > 0.5 * (box.umax - box.umin)) ||
               (vclosed && std::fabs(prev[1] - first[1]) > 0.5 * (box.vmax - box.vmin));
  if (!part.wraps)
    part.area += sign * (axis == 2 ? (first[1] - prev[1]) * (first[0] + prev[0])
                                   : (first[1] + prev[1]) * (first[0] - prev[0]));
  return part;
}

} // namespace

int find_face_split_domains(gco_block *block, int face, int *e2, int *e1, int *vertex) {
  gco_face *f = face_of(block, face);
  domain d{};
  if (!f || !domain_of(f, 0, d) || d.count() < 2) return 0;
  // The two lists run in step: the entry position of each edge use and the vertex at which it
  // starts. Other entries are left out.
  std::vector<int> pos, start;
  for (int k = d.first; k <= d.last; ++k) {
    const gco_edge *e = f->edgeptr[k] > 0 ? edge_of(block, f->edgeptr[k]) : nullptr;
    if (!e) continue;
    pos.push_back(k);
    start.push_back(use_start(e, f->direction[k]));
  }
  const int m = static_cast<int>(pos.size());
  if (m < 2) return 0;
  bool made = false;
  int result = 0;
  // Two uses that start at the same vertex mean that the loop passes through it twice; each such
  // pair is tried until one splits the face.
  for (int h = 1; h < m && result == 0; ++h)
    for (int u = 0; u < h && result == 0; ++u) {
      if (start[u] != start[h]) continue;
      // The edges that arrive at the vertex are those before u and h; before the first use comes
      // the last.
      const int in_h = f->edgeptr[pos[h - 1]], in_u = f->edgeptr[pos[u == 0 ? m - 1 : u - 1]];
      const int out_u = f->edgeptr[pos[u]], out_h = f->edgeptr[pos[h]];
      // An edge that appears twice among these, as a seam does, only runs there and back or
      // doubles up, so the pair is passed over.
      if (in_h == in_u || in_h == out_u || in_u == out_h || out_u == out_h) continue;
      // The curves are built only when the first pair needs them, and made records that they must
      // be freed again at the end.
      if (!made && (!f->edgecurve || !f->edgecurve[0])) {
        if (generate_face_edge_data(block, face) != 0) return -1;
        made = true;
        f = face_of(block, face);
      }
      int uc = 0, vc = 0, cu = 0, cv = 0;
      gco_param_box box{};
      if (check_surface_closed(block->slots, f->surfid, &uc, &vc, &box) != 0) {
        // Leaves through the loop conditions, not by a return, so that curves made here are still
        // freed.
        result = -1;
        break;
      }
      get_surface_degeneracy(block->slots, f->surfid, &cu, &cv, &box);
      int axis = 1;
      double sign = 1;
      if (uc || vc) {
        const int rc = shift_loop_uv_curves(f, 0, uc, vc, cu, cv, &box);
        if (rc < 0) {
          result = -1;
          break;
        }
        // The integrals along the two axes have opposite signs. For a counterclockwise unit square
        // axis 1 sums to -2 and axis 2 to 2, so the minus keeps one meaning for the sign.
        if (rc == 2) axis = 2, sign = -1;
      }
      // With the vertex at positions 1 and 3 of five entries, p1 is 1, 2 and p2 is 3, 4, 0.
      const loop_part p1 = part_area(f, d, pos[u], pos[h] - pos[u], axis, sign, uc, vc, box);
      const loop_part p2 =
          part_area(f, d, pos[h], d.count() - (pos[h] - pos[u]), axis, sign, uc, vc, box);
      if (!p1.has_curve || !p2.has_curve) continue;
      // Equal signs mean that both parts run round the same way and each bounds a region of its
      // own; with opposite signs one runs like a hole in the other. A part that wraps has no
      // closed area, so only the sign of the other one decides.
      const bool split = (p2.wraps && p1.area < 0) || (p1.wraps && p2.area < 0) ||
                         (!p1.wraps && !p2.wraps && p1.area * p2.area > 0);
      if (split) *e2 = p2.first_edge, *e1 = p1.first_edge, *vertex = start[u], result = 1;
    }
  // Curves that the face already had are left in place.
  if (made)
    for (int k = 0; k < gco_face_entry_count(f) && f->edgecurve; ++k)
      if (f->edgecurve[k]) free_pcurve(&f->edgecurve[k]);
  return result;
}

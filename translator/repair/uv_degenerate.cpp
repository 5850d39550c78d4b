// Straight uv curves of edges that start or end where a whole side of the
// surface collapses to a point (a cone's apex, a sphere's poles), and the
// search for such a point on an edge curve.
#include <cmath>
#include <utility>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Builds a straight uv line for an edge that touches a collapsed side of its surface, where
// projecting points cannot settle the free coordinate. The search first looks for a pole just
// inside the curve's ends and shortens the range to it. The rules then compare the ends of that
// range with two box corners and choose a line of constant u or v. The line is accepted only if
// points along it lie on the edge curve, and only then are the outputs written.
double distance(const double *a, const double *b) {
  double d[3];
  vec_subtract(a, b, d);
  return vec_length(d);
}

// The surface at the box corners (umin, vmin) and (umax, vmax).
bool box_corners(gco_block *block, int surface, gco_param_box *box, double corners[6]) {
  get_surface_param_box(block->slots, surface, box);
  const double uv[4] = {box->umin, box->vmin, box->umax, box->vmax};
  return eval_surface_points(block->slots, surface, 2, uv, corners) == 0;
}

bool has_min(int code) { return code == 1 || code == 3; }
bool has_max(int code) { return code == 2 || code == 3; }

} // namespace

int find_pole_on_edge_curve(gco_block *block, int surface, int curve, int ucode, int vcode,
                            double tolerance, int *found, double range[2]) {
  *found = 0;
  const double T = tolerance;
  const double T2 =
      model_unit_factor > 1e-4 && model_unit_factor < 10000 ? 0.1 / model_unit_factor : T;
  const double params[3] = {0, 0.5, 1};
  double p3[9], a, b;
  if (eval_curve_points(block->slots, curve, 3, params, 1, p3) != 0 ||
      get_curve_extents(block->slots, curve, &a, &b) != 0)
    return -1;
  const double L = distance(p3, p3 + 3) + distance(p3 + 3, p3 + 6);
  gco_param_box box;
  double corners[6];
  if (!box_corners(block, surface, &box, corners)) return -1;
  double r[2] = {a, b};
  // Pass 0 tests the minimum corner and pass 1 the maximum one. A collapsed side is a single
  // point, so either corner of that side stands for the whole of it.
  for (int k = 0; k < 2; ++k) {
    const bool wanted =
        k == 0 ? has_min(ucode) || has_min(vcode) : has_max(ucode) || has_max(vcode);
    double foot[3], p, d;
    if (!wanted ||
        project_point_to_curve_tol(block->slots, curve, corners + 3 * k, T, foot, &p, &d) != 0)
      continue;
    // A pole at the very end of the curve needs no trimming. The wider tolerance holds only for
    // curves long enough beside it: with a unit factor of 1 it is 0.1, and a pole 0.05 away counts
    // if the curve is longer than 1.
    if (!(a < p && p < b) || !(d < T || (d < T2 && (L > 10 * T2 || L > 100 * d)))) continue;
    // The pole must lie in the first or last sixth of the range: on 0 to 12, below 2 or above 10.
    // A pole further in is ignored.
    if (p - a < 0.2 * (b - p))
      r[0] = p, *found = 1;
    else if (b - p < 0.2 * (p - a))
      r[1] = p, *found = 1;
  }
  if (*found) range[0] = r[0], range[1] = r[1];
  return 0;
}

namespace {

// The line of the rules, running coordinate c from x0 to x1 at the other
// coordinate w; false when no rule applies.
struct degenerate_line {
  int c;
  double x0, x1, w;
};

bool project_uv(gco_block *block, int surface, const double *p, double T, double uv[2]) {
  double frame[9];
  uv[0] = uv[1] = 0;
  return project_point_to_surface(p, block->slots, surface, T / 100, 0, 0, frame, uv) == 0;
}

bool line_rules(gco_block *block, int surface, int code, int c, const gco_param_box &box,
                const double ends[6], const double mid[3], const double corners[6], double T,
                degenerate_line *line) {
  const double lo = c == 0 ? box.umin : box.vmin, hi = c == 0 ? box.umax : box.vmax;
  const bool s0 = distance(ends, corners) < T, s1 = distance(ends, corners + 3) < T;
  const bool e0 = distance(ends + 3, corners) < T, e1 = distance(ends + 3, corners + 3) < T;
  double uv[2];
  line->c = c;
  // The edge runs from one pole to the other, so the line spans the whole box. Neither end can
  // tell the fixed coordinate, so it comes from the middle point.
  if (code == 3 && ((s0 && e1 && !s1) || (s1 && e0 && !s0))) {
    if (!project_uv(block, surface, mid, T, uv)) return false;
    line->x0 = s0 ? lo : hi, line->x1 = s0 ? hi : lo, line->w = uv[1 - c];
    return true;
  }
  for (int side = 0; side < 2; ++side) {
    if (!(side == 0 ? has_min(code) : has_max(code))) continue;
    const bool at_start = side == 0 ? s0 : s1, at_end = side == 0 ? e0 : e1;
    // Both ends on the same pole form no straight line, unless the two poles coincide.
    if (at_start && at_end && !(code == 3 && s0 && s1)) return false;
    if (at_start == at_end) continue;
    const double x = side == 0 ? lo : hi;
    if (!project_uv(block, surface, at_start ? ends + 3 : ends, T, uv)) return false;
    line->w = uv[1 - c];
    line->x0 = at_start ? x : uv[c], line->x1 = at_start ? uv[c] : x;
    // The start matches both poles, so its point cannot say which side the line leaves. The middle
    // does: with the end at 0.3 and the middle at 0.6, the line comes down from the high side.
    if (code == 3 && s0 && s1) {
      double m[2];
      if (!project_uv(block, surface, mid, T, m)) return false;
      if (m[c] > uv[c]) line->x0 = hi;
    }
    return true;
  }
  return false;
}

} // namespace

int fit_edge_uv_curve_degenerate(gco_block *block, int surface, int curve, int ucode, int vcode,
                                 double tolerance, int direction, double ends[6],
                                 gco_pcurve **out) {
  const double T = tolerance;
  double range[2], a, b;
  int found = 0;
  if (get_curve_extents(block->slots, curve, &a, &b) != 0) return -1;
  if (find_pole_on_edge_curve(block, surface, curve, ucode, vcode, T, &found, range) != 0)
    return -1;
  if (!found) range[0] = a, range[1] = b;
  const double params[3] = {range[0], 0.5 * (range[0] + range[1]), range[1]};
  double p3[9], e[6], corners[6];
  gco_param_box box;
  if (eval_curve_points(block->slots, curve, 3, params, 0, p3) != 0 ||
      !box_corners(block, surface, &box, corners))
    return -1;
  copy_point3(p3, e), copy_point3(p3 + 6, e + 3);
  degenerate_line line{};
  // A collapse in u takes precedence; the rules for v are tried only when there is none in u.
  const bool made = ucode != 0
                        ? line_rules(block, surface, ucode, 0, box, e, p3 + 3, corners, T, &line)
                        : line_rules(block, surface, vcode, 1, box, e, p3 + 3, corners, T, &line);
  if (!made) return -1;
  // Eleven points of the line must lie on the edge curve.
  double last = 0;
  int falling = 0;
  for (int i = 0; i <= 10; ++i) {
    // The outer samples stop short of the line's ends, which keeps them off the collapsed side.
    const double f = i == 0 ? 0.02 : i == 10 ? 0.98 : i / 10.0;
    double uv[2], p[3], foot[3], param, d;
    uv[line.c] = line.x0 + f * (line.x1 - line.x0), uv[1 - line.c] = line.w;
    if (eval_surface_points(block->slots, surface, 1, uv, p) != 0 ||
        project_point_to_curve_tol(block->slots, curve, p, 1e-6, foot, &param, &d) != 0 || d > T)
      return -1;
    if (i > 0 && param < last) ++falling;
    last = param;
  }
  int closed = 0;
  double cr[2];
  // Eleven samples give ten comparisons, so 10 means that every step ran against the curve's
  // parameter.
  if (falling == 10 && check_curve_closed(&block->slots[curve], &closed, cr) == 0 && closed)
    std::swap(line.x0, line.x1);
  double u0 = line.x0, v0 = line.w, u1 = line.x1, v1 = line.w;
  // The running coordinate was put in the u places; for a line along v the pairs are exchanged.
  if (line.c == 1) std::swap(u0, v0), std::swap(u1, v1);
  gco_pcurve *pc = nullptr;
  if (!create_uv_line(u0, v0, u1, v1, &pc)) return -1;
  if (direction <= 0) {
    reverse_pcurve(&pc);
    for (int c = 0; c < 3; ++c) std::swap(e[c], e[3 + c]);
  }
  for (int c = 0; c < 6; ++c) ends[c] = e[c];
  *out = pc;
  return 0;
}

// Parameter curves cut into polynomial Bezier segments for the seam-crossing
// search of a split, the splitting and evaluation of those segments, the
// snapping of split points onto seam and mid lines, the period shift of
// split halves, and where a curve end at a grid point lies on its piece.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// A larger max_degree is lowered to this, and the segment buffer in pcurve_to_bezier_segments is
// sized from it.
constexpr int kMaxApproximationDegree = 9;
constexpr int kSamples = 15;

// The stack arrays below hold RK_MAX_FIT_DEGREE + 1 control points, so this check must come before
// they are filled.
bool degree_ok(int p) { return p >= 1 && p <= RK_MAX_FIT_DEGREE; }

// The 15 samples of a rational Bezier at i / 14 and their parameters.
void rational_samples(const double *points, const double *weights, int p, int dim, double *samples,
                      double *params) {
  // Homogeneous control points, each coordinate times its weight and then the weight itself, with
  // a stride of dim + 1.
  double h[(RK_MAX_FIT_DEGREE + 1) * 4];
  for (int i = 0; i <= p; ++i) {
    for (int c = 0; c < dim; ++c) h[(dim + 1) * i + c] = points[dim * i + c] * weights[i];
    h[(dim + 1) * i + dim] = weights[i];
  }
  for (int i = 0; i < kSamples; ++i) {
    params[i] = i / double(kSamples - 1);
    eval_rational_bezier(h, dim, p, params[i], samples + dim * i);
  }
}

} // namespace

// Finds the largest distance between a sample and the curve at that sample's parameter. c is the
// number of control points, so the degree is c - 1. A failed evaluation still returns 0 and shows
// only as an error of HUGE_VAL.
int get_bezier_fit_error(const double *samples, int count, const double *params, int dim, int c,
                         const double *control, double *error) {
  *error = 0;
  for (int i = 0; i < count; ++i) {
    double b[6];
    if (eval_bezier_point_deriv(control, c - 1, dim, params[i], b) != 0) {
      *error = HUGE_VAL;
      return 0;
    }
    double s = 0;
    for (int k = 0; k < dim; ++k)
      s += (b[k] - samples[dim * i + k]) * (b[k] - samples[dim * i + k]);
    *error = std::fmax(*error, std::sqrt(s));
  }
  return 0;
}

// *degree is both the first degree to try (at least 3) and the result. A fit that fails keeps the
// error at HUGE_VAL, so the loop goes on to the next degree. At the highest degree the fit is
// handed back even if it still strays by more than tol. Invalid arguments return with *degree
// unchanged.
void approximate_rational_bezier(const double *points, const double *weights, int p, double tol,
                                 int max_degree, int dim, int *degree, double *out) {
  if (!points || !weights || !degree || !out || !degree_ok(p) || dim < 1 || dim > 3) return;
  if (max_degree > kMaxApproximationDegree) max_degree = kMaxApproximationDegree;
  double samples[kSamples * 3], params[kSamples];
  rational_samples(points, weights, p, dim, samples, params);
  // From the degree given up, one at a time, while the samples stray; the
  // kernel's fit keeps the ends and end tangents.
  int m = *degree + 1;
  if (m < 4) m = 4;
  bool made = false;
  for (;; ++m) {
    double error = HUGE_VAL;
    made = approximate_rational_bezier(points, weights, p, dim, m - 1, out) == 0;
    if (made) get_bezier_fit_error(samples, kSamples, params, dim, m, out, &error);
    if (!(error > tol) || m >= max_degree + 1) break;
  }
  // A last fit that could not be made leaves nothing to use.
  *degree = made ? m - 1 : -1;
}

// Raises each inner knot to multiplicity p, which turns the control net into Bezier pieces, and
// then replaces rational pieces by polynomial ones of one common degree. The outputs are cleared
// first and filled only at the end, so a null *points means failure.
void pcurve_to_bezier_segments(const double *control, int n, int p, const double *knots,
                               int rational, const double *weights, double tol, double **points,
                               double **starts, int *count, int *degree) {
  *points = nullptr, *starts = nullptr, *count = 0, *degree = 0;
  // The knot vector has no extra knot at either end: a cubic with 4 control points has the 6 knots
  // 0 0 0 1 1 1.
  const int nk = n + p - 1;
  if (!control || !knots || !degree_ok(p) || n < p + 1 || n > 100000 || (rational && !weights))
    return;
  const double ktol = 1e-7 * (knots[nk - 1] - knots[0]);
  std::vector<double> T(knots, knots + nk), distinct{T[0]};
  // The first p knots are taken as one start knot, so the loop begins at index p.
  std::vector<int> mult{p};
  for (int i = p; i < nk; ++i) {
    // Knots closer than ktol are merged onto the first of them. A knot already counted p times
    // starts a new entry, so no multiplicity exceeds p.
    if (T[i] > distinct.back() + ktol || mult.back() == p) {
      distinct.push_back(T[i]);
      mult.push_back(1);
    } else {
      T[i] = distinct.back();
      ++mult.back();
    }
  }
  const int segments = static_cast<int>(distinct.size()) - 1;
  if (segments < 1) return;
  // Room for every inner knot raised to full multiplicity.
  const int room = n + p * segments + p;
  std::vector<double> P(3 * room), W(room, 1.0), K(room + p);
  for (int i = 0; i < 3 * n; ++i) P[i] = control[i];
  if (rational)
    for (int i = 0; i < n; ++i) W[i] = weights[i];
  for (int i = 0; i < nk; ++i) K[i] = T[i];
  int np = n;
  // A cubic with 5 control points and one simple inner knot gets that knot twice more, giving 7
  // points, which is 2 segments * 3 + 1.
  for (int s = 1; s < segments; ++s)
    if (mult[s] < p)
      insert_knot(P.data(), &np, p, K.data(), rational, W.data(), 3, distinct[s], p - mult[s]);
  if (np != segments * p + 1) return;
  int d = p;
  std::vector<double> out;
  if (!rational) {
    // Neighbours share their end points in the net; each segment is written
    // whole.
    for (int s = 0; s < segments; ++s)
      out.insert(out.end(), P.begin() + 3 * s * p, P.begin() + 3 * (s * p + p + 1));
  } else {
    // d carries over from segment to segment and never falls, so after the loop it is the highest
    // degree needed, and comparing it with degrees[0] shows whether any segment raised it.
    d = p > 2 ? p + 1 : 3;
    std::vector<int> degrees(segments);
    std::vector<double> seg(3 * (kMaxApproximationDegree + 1));
    std::vector<std::vector<double>> parts(segments);
    for (int s = 0; s < segments; ++s) {
      approximate_rational_bezier(&P[3 * s * p], &W[s * p], p, tol, kMaxApproximationDegree, 3, &d,
                                  seg.data());
      if (d < 0) return;
      degrees[s] = d;
      parts[s].assign(seg.begin(), seg.begin() + 3 * (d + 1));
    }
    // All segments share the highest degree any of them needed.
    if (d > degrees[0])
      for (int s = 0; s < segments; ++s)
        if (approximate_rational_bezier(&P[3 * s * p], &W[s * p], p, 3, d, seg.data()) == 0)
          parts[s].assign(seg.begin(), seg.begin() + 3 * (d + 1));
    for (int s = 0; s < segments; ++s) {
      // A failed refit leaves the part at its earlier length. With d = 5 a part still at degree 4
      // has 15 values instead of 18, and the whole conversion is given up.
      if (static_cast<int>(parts[s].size()) != 3 * (d + 1)) return;
      out.insert(out.end(), parts[s].begin(), parts[s].end());
    }
  }
  // Both arrays pass to the caller, who frees them. Segment s starts at 3 * (d + 1) * s in the
  // points, and the starts have one more entry for the end of the last segment.
  double *pts = static_cast<double *>(std::malloc(sizeof(double) * out.size()));
  double *st = static_cast<double *>(std::malloc(sizeof(double) * (segments + 1)));
  if (!pts || !st) {
    std::free(pts);
    std::free(st);
    return;
  }
  for (size_t i = 0; i < out.size(); ++i) pts[i] = out[i];
  for (int s = 0; s <= segments; ++s) st[s] = distinct[s];
  *points = pts, *starts = st, *count = segments, *degree = d;
}

// De Casteljau's scheme on homogeneous points: after each round the first point belongs to the
// left half and the last to the right. A line from 0 to 10 split at 0.25 gives 0, 2.5 in work and
// 2.5, 10 in second. The input is copied before any output is written, so an output may overlap
// it.
int split_bezier_at(const double *points, const double *weights, int p, int dim, int rational,
                    double t, double *work, double *second, double *work_weights,
                    double *second_weights) {
  if (!points || !work || !second || !degree_ok(p) || dim < 1 || dim > 3 ||
      (rational && (!weights || !work_weights || !second_weights)))
    return -1;
  const int w = dim + 1; // coordinates then the weight
  double q[(RK_MAX_FIT_DEGREE + 1) * 4], left[(RK_MAX_FIT_DEGREE + 1) * 4],
      right[(RK_MAX_FIT_DEGREE + 1) * 4];
  for (int i = 0; i <= p; ++i) {
    const double wi = rational ? weights[i] : 1.0;
    for (int c = 0; c < dim; ++c) q[w * i + c] = points[dim * i + c] * wi;
    q[w * i + dim] = wi;
  }
  for (int c = 0; c < w; ++c) left[c] = q[c], right[w * p + c] = q[w * p + c];
  for (int r = 1; r <= p; ++r) {
    for (int k = 0; k + r <= p; ++k)
      for (int c = 0; c < w; ++c) q[w * k + c] = (1 - t) * q[w * k + c] + t * q[w * (k + 1) + c];
    for (int c = 0; c < w; ++c) left[w * r + c] = q[c], right[w * (p - r) + c] = q[w * (p - r) + c];
  }
  for (int i = 0; i <= p; ++i) {
    const double lw = rational ? left[w * i + dim] : 1.0, rw = rational ? right[w * i + dim] : 1.0;
    for (int c = 0; c < dim; ++c) {
      work[dim * i + c] = left[w * i + c] / lw;
      second[dim * i + c] = right[w * i + c] / rw;
    }
    if (rational) work_weights[i] = lw, second_weights[i] = rw;
  }
  return 0;
}

int eval_bezier3_point_deriv(const double *points, int p, double t, double *out) {
  return eval_bezier_point_deriv(points, p, 3, t, out);
}

int set_split_curve_end(gco_pcurve *pcurve, int end, const double point[3]) {
  if (!pcurve || !point || (end != 0 && end != 1)) return -1;
  return set_pcurve_end_point(pcurve, point, end);
}

namespace {

// The three line values of a direction (1 u, 2 v) in the split box.
void seam_values(const split_box &box, int direction, double v[3]) {
  // The order is low, middle, high; callers take v[2] - v[0] as the range.
  if (direction == 1)
    v[0] = box.umin, v[1] = box.umid, v[2] = box.umax;
  else
    v[0] = box.vmin, v[1] = box.vmid, v[2] = box.vmax;
}

} // namespace

// point holds the position in its first three entries and the derivative in the last three. A
// coordinate already on a line is set exactly and *t is kept; one within a tenth of the range is
// moved along the curve by a Newton search.
void snap_split_point_to_seam(gco_pcurve *pcurve, double *t, double point[6], int direction,
                              const split_box *box) {
  if (!pcurve || !t || !point || !box || (direction != 1 && direction != 2)) return;
  const int c = direction - 1, o = 1 - c;
  double v[3];
  seam_values(*box, direction, v);
  const double range = v[2] - v[0], e = 5e-6 * range, x = point[c];
  for (double s : v)
    if (std::fabs(x - s) < e) {
      point[c] = s;
      return;
    }
  double b = 0;
  bool near = false;
  for (int k = 0; k < 3 && !near; ++k)
    if (std::fabs(x - v[k]) < 0.1 * range) b = v[k], near = true;
  const double dx = point[3 + c];
  // A curve running almost parallel to the line has no dependable crossing nearby, and dx = 0
  // would divide by zero below.
  if (!near || std::fabs(point[3 + o]) > 100 * std::fabs(dx) || dx == 0) return;
  const double t0 = *t;
  // With x = 9.8, b = 10 and dx = 4 the first trial is t0 + 0.05.
  double tt = t0 + (b - x) / dx, next = tt, cd[6] = {};
  bool closer = false;
  for (int step = 0; step < 5; ++step) {
    if (eval_pcurve_derivs(pcurve, 1, &tt, 0, cd) != 0) return;
    const double u = cd[c];
    if (std::fabs(u - b) < e) {
      *t = tt, point[0] = cd[0], point[1] = cd[1];
      return;
    }
    closer = std::fabs(u - b) < std::fabs(x - b);
    // The step is halved back towards t0 when the trial is no nearer to the line than the starting
    // point was, or when the slope is too small to divide by.
    next = closer && std::fabs(cd[3 + c]) > 1e-5 ? tt + (b - u) / cd[3 + c] : 0.5 * (tt + t0);
    if (step < 4) tt = next;
  }
  // If the last trial was no nearer than the start, the point and *t stay as they were.
  if (!closer) return;
  point[0] = cd[0], point[1] = cd[1], *t = next;
}

// Snaps one coordinate without a curve or parameter. The tolerance is twice that of the direct
// snap above: 0.0036 for a range of 360.
void snap_uv_to_seam_value(double point[6], int direction, const split_box *box) {
  if (!point || !box || (direction != 1 && direction != 2)) return;
  const int c = direction - 1;
  double v[3];
  seam_values(*box, direction, v);
  const double e = 1e-5 * (v[2] - v[0]);
  if (std::fabs(point[c] - v[0]) < e)
    point[c] = v[0];
  else if (std::fabs(point[c] - v[1]) < e)
    point[c] = v[1];
  else if (std::fabs(point[c] - v[2]) < e)
    point[c] = v[2];
}

// Moves the pieces at edge_index and edge_index + 1 by one period when they lie outside the
// surface's box in a closed direction. The result is 0 whether or not a piece moved, and -1 when
// the face or its surface cannot be checked.
int check_closed_surface_for_split(gco_block *block, int face, int edge_index) {
  gco_face *f = block ? gco_live_body<gco_face>(block, face, GCO_FACE) : nullptr;
  int uclosed = 0, vclosed = 0;
  gco_param_box box{};
  if (!f || check_surface_closed(block->slots, f->surfid, &uclosed, &vclosed, &box) != 0) {
    log_error("Error in check for closed surface for edge split\n");
    return -1;
  }
  if (!uclosed && !vclosed) return 0;
  const int entries = gco_face_entry_count(f);
  for (int i = edge_index; i <= edge_index + 1; ++i) {
    if (i < 0 || i >= entries || !f->edgecurve || !f->edgecurve[i]) continue;
    gco_pcurve *pc = f->edgecurve[i];
    for (int c = 0; c < 2; ++c) {
      if (!(c == 0 ? uclosed : vclosed) || !pc->points) continue;
      const double lo = c == 0 ? box.umin : box.vmin, hi = c == 0 ? box.umax : box.vmax;
      // The points are stored relative to the curve's origin, so the box limits are shifted by o
      // in the tests below.
      const double o = pc->origin[c], h = 2.5e-6 * (hi - lo);
      bool below = false, inside = false, above = false;
      for (int k = 0; k < pc->npoints && !inside; ++k) {
        const double x = pc->points[4 * k + c];
        below |= x < lo - o - h;
        inside |= x > lo - o + h && x < hi - o - h;
        above |= x > hi - o + h;
      }
      // One point inside the box keeps the piece in place, and so does having all points within h
      // of its borders.
      if (inside || !(below || above)) continue;
      // In a box from 0 to 360, a piece from -90 to 0 moves to 270 to 360.
      const double shift = below ? hi - lo : lo - hi;
      for (int k = 0; k < pc->npoints; ++k) pc->points[4 * k + c] += shift;
      // The evaluation data belong to the points before the shift and must not outlive them.
      if (pc->spans) free_pcurve_eval_data(&pc->spans);
    }
  }
  return 0;
}

int locate_seam_corner_side(const double box[6], int u_line, int v_line, int piece, int end,
                            int *side, double *position) {
  struct corner {
    int u, v, piece; // piece 0: any
    int start_side, start_at, end_side, end_at;
  };
  // Positions index the box: umin 0, vmin 1, umid 2, vmid 3, umax 4, vmax 5.
  static const corner table[] = {
      {0, 1, 0, 1, 1, 2, 0}, {0, 3, 1, 4, 0, 1, 3}, {0, 3, 3, 1, 3, 4, 0}, {0, 5, 0, 6, 0, 1, 5},
      {2, 1, 1, 2, 2, 3, 1}, {2, 1, 2, 3, 1, 2, 2}, {2, 3, 1, 3, 3, 4, 2}, {2, 3, 4, 3, 3, 4, 2},
      {2, 3, 2, 4, 2, 3, 3}, {2, 3, 3, 4, 2, 3, 3}, {2, 5, 3, 3, 5, 6, 2}, {2, 5, 4, 6, 2, 3, 5},
      {4, 1, 0, 2, 4, 5, 1}, {4, 3, 2, 5, 3, 4, 4}, {4, 3, 4, 4, 4, 5, 3}, {4, 5, 0, 5, 5, 6, 4},
  };
  // On failure *side is -1 and *position is left untouched.
  if (side) *side = -1;
  if (!box || !side || !position || (end != 1 && end != 2)) return -1;
  for (const corner &k : table) {
    if (k.u != u_line || k.v != v_line || (k.piece != 0 && k.piece != piece)) continue;
    *side = end == 1 ? k.start_side : k.end_side;
    *position = box[end == 1 ? k.start_at : k.end_at];
    return 0;
  }
  return -1;
}

// Trimming and halving of edge curves: a pcurve extended past its end so
// that a vertex lying beyond it projects onto it, edge curves cut near one
// end, and curve entities halved into a second slot.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"

namespace {

constexpr double kTrimSlack = 1e-6; // of the range: a cut this close to an end is none

gco_pcurve *pcurve_at(gco_data *slots, int id) {
  if (!slots || id < 0 || slots[id].status < 0 || !slots[id].header || !slots[id].body ||
      slots[id].header->type != GCO_PCURVE)
    return nullptr;
  return static_cast<gco_pcurve *>(slots[id].body);
}

// A pcurve whose counts can be trusted to size arrays.
bool pcurve_counts_ok(const gco_pcurve *pc) {
  return pc && pc->points && pc->knots && pc->degree >= 1 && pc->degree <= RK_MAX_FIT_DEGREE &&
         pc->npoints >= pc->degree + 1;
}

// A control polygon as separate arrays: Cartesian points, weights, knots,
// with room for what a cut and a run-on span add at both ends.
struct polygon {
  int n = 0, p = 0;
  std::vector<double> xyz, w, knots;
  explicit polygon(const gco_pcurve *pc) : n(pc->npoints), p(pc->degree) {
    xyz.resize(3 * (n + 4 * p + 4));
    w.resize(n + 4 * p + 4);
    knots.resize(n + 5 * p + 4);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) xyz[3 * i + c] = pc->points[4 * i + c];
      w[i] = pc->rational ? pc->points[4 * i + 3] : 1.0;
    }
    for (int i = 0; i < n + p - 1; ++i) knots[i] = pc->knots[i];
  }
};

// The Bezier of the polygon's polynomial over [a, b] (both may lie beyond
// the knots, the end spans running on): p + 1 Cartesian points and weights.
bool span_bezier(const polygon &poly, double a, double b, double *xyz, double *w) {
  const int n = poly.n, p = poly.p;
  std::vector<double> h(4 * n);
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) h[4 * i + c] = poly.xyz[3 * i + c] * poly.w[i];
    h[4 * i + 3] = poly.w[i];
  }
  // Interpolation at p + 1 equally spaced parameters is exact for the
  // span's polynomial (in homogeneous coordinates).
  std::vector<double> aug((p + 1) * (p + 2)), sol(p + 1), values(4 * (p + 1));
  for (int j = 0; j <= p; ++j) {
    const double s = double(j) / p;
    if (eval_nurbs_derivs(h.data(), n, p, poly.knots.data(), 0, nullptr, 4, 0, a + s * (b - a),
                          &values[4 * j]) != 0)
      return false;
  }
  for (int c = 0; c < 4; ++c) {
    for (int j = 0; j <= p; ++j) {
      const double s = double(j) / p;
      double *row = &aug[j * (p + 2)];
      for (int k = 0; k <= p; ++k) {
        double bk = 1;
        for (int i = 1; i <= k; ++i) bk = bk * (p - k + i) / i;
        row[k] = bk * std::pow(s, k) * std::pow(1 - s, p - k);
      }
      row[p + 1] = values[4 * j + c];
    }
    if (gauss_eliminate(aug.data(), p + 1, sol.data()) != 0) return false;
    for (int k = 0; k <= p; ++k) (c < 3 ? xyz[3 * k + c] : w[k]) = sol[k];
  }
  for (int k = 0; k <= p; ++k) {
    if (!(w[k] > 1e-9)) return false;
    for (int c = 0; c < 3; ++c) xyz[3 * k + c] /= w[k];
  }
  return true;
}

// The polygon run on past its last knot to b (end 1), or before its first
// to b (end 0), with the same parameters.
bool extend_polygon(polygon &poly, double b, int end) {
  const int p = poly.p, nk = poly.n + p - 1;
  const double lo = poly.knots[0], hi = poly.knots[nk - 1];
  // The span that runs on: from the last inner knot (first inner knot).
  const double inner = end == 1 ? poly.knots[poly.n - 2] : poly.knots[p];
  const bool single = end == 1 ? !(inner > lo) : !(inner < hi);
  std::vector<double> bx(3 * (p + 1)), bw(p + 1);
  if (!span_bezier(poly, end == 1 ? (single ? lo : inner) : b, end == 1 ? b : (single ? hi : inner),
                   bx.data(), bw.data()))
    return false;
  if (single) {
    poly.n = p + 1;
    for (int i = 0; i < 3 * (p + 1); ++i) poly.xyz[i] = bx[i];
    for (int i = 0; i <= p; ++i) poly.w[i] = bw[i];
    for (int i = 0; i < p; ++i)
      poly.knots[i] = end == 1 ? lo : b, poly.knots[p + i] = end == 1 ? b : hi;
    return true;
  }
  int n = poly.n;
  if (cut_bspline_at(poly.xyz.data(), &n, p, poly.knots.data(), 1, poly.w.data(), 3, inner,
                     end == 1 ? 1 : 2) != 0)
    return false;
  // The rest keeps its points; the run-on span takes the Bezier's others.
  if (end == 1) {
    for (int k = 1; k <= p; ++k) {
      for (int c = 0; c < 3; ++c) poly.xyz[3 * (n - 1 + k) + c] = bx[3 * k + c];
      poly.w[n - 1 + k] = bw[k];
    }
    for (int i = 0; i < p; ++i) poly.knots[n + p - 1 + i] = b;
  } else {
    for (int i = n - 1; i >= 0; --i) {
      for (int c = 0; c < 3; ++c) poly.xyz[3 * (i + p) + c] = poly.xyz[3 * i + c];
      poly.w[i + p] = poly.w[i];
    }
    for (int i = n + p - 2; i >= 0; --i) poly.knots[i + p] = poly.knots[i];
    for (int k = 0; k < p; ++k) {
      for (int c = 0; c < 3; ++c) poly.xyz[3 * k + c] = bx[3 * k + c];
      poly.w[k] = bw[k];
      poly.knots[k] = b;
    }
  }
  poly.n = n + p;
  return true;
}

// The pcurve over [s0, s1], run on past its knots where the range asks and
// cut inside them: 0, or -1 (the curve unchanged).
int set_extended_range(gco_pcurve **pcurve, double s0, double s1) {
  gco_pcurve *pc = *pcurve;
  if (!pcurve_counts_ok(pc)) return -1;
  if (pc->kind != 'n') {
    // Into a NURBS of the same range first.
    double a, b;
    get_pcurve_extents(pc, &a, &b);
    pc->trim_flag = 1, pc->extents[0] = a, pc->extents[1] = b;
    if (trim_pcurve_local(pcurve) != 0) return -1;
    pc = *pcurve;
    if (pc->kind != 'n' || !pcurve_counts_ok(pc)) return -1;
  }
  const int nk = pc->npoints + pc->degree - 1;
  const double lo = pc->knots[0], hi = pc->knots[nk - 1];
  if (s1 > hi || s0 < lo) {
    polygon poly(pc);
    if ((s1 > hi && !extend_polygon(poly, s1, 1)) || (s0 < lo && !extend_polygon(poly, s0, 0)))
      return -1;
    std::vector<double> points(4 * poly.n);
    for (int i = 0; i < poly.n; ++i) {
      for (int c = 0; c < 3; ++c) points[4 * i + c] = poly.xyz[3 * i + c];
      points[4 * i + 3] = poly.w[i];
    }
    const double ext[2] = {poly.knots[0], poly.knots[poly.n + poly.p - 2]};
    gco_pcurve *longer =
        create_pcurve(702, poly.p, poly.n, points.data(), poly.knots.data(), pc->origin, 0, ext, 0,
                      pc->rational, 0, pc->iges_type, pc->planar);
    if (!longer) return -1;
    free_pcurve(pcurve);
    *pcurve = pc = longer;
  }
  pc->trim_flag = 1, pc->extents[0] = s0, pc->extents[1] = s1;
  return trim_pcurve_local(pcurve);
}

} // namespace

int locate_point_on_pcurve_end(gco_data *slots, int curve, const double point[3], double *param,
                               double *distance) {
  gco_pcurve *pc = pcurve_at(slots, curve);
  if (!pcurve_counts_ok(pc) || !point || !param || !distance) return -1;
  const double ends[2] = {0, 1};
  double cd[12];
  if (eval_pcurve_derivs(pc, 2, ends, 1, cd) != 0) return -1;
  double start, end;
  get_pcurve_extents(pc, &start, &end);
  const double *P0 = cd, *D0 = cd + 3, *P1 = cd + 6, *D1 = cd + 9;
  double x0[3], x1[3];
  vec_subtract(point, P0, x0);
  vec_subtract(point, P1, x1);
  const double m0 = vec_dot(x0, D0), m1 = vec_dot(x1, D1);
  const double q0 = vec_dot(D0, D0), q1 = vec_dot(D1, D1);
  const int n = pc->npoints, p = pc->degree;
  int side;
  double o;
  if (m0 > 0 && m1 > 0 && q1 > 1e-5) {
    side = 1, o = pc->knots[n - 1] - pc->knots[n - 2];
    if (m1 / q1 > 3 * o) return -1;
  } else if (m0 < 0 && m1 < 0 && q0 > 1e-5) {
    side = 0, o = pc->knots[p] - pc->knots[p - 1];
    if (std::fabs(m0) / q0 > 3 * o) return -1;
  } else {
    return -1;
  }
  gco_pcurve *copy = copy_pcurve(&pc);
  if (!copy) return -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Half the end span further each time, the step growing by half.
    const double h = 0.5 * o;
    (side == 1 ? end : start) += side == 1 ? h : -h;
    if (set_extended_range(&copy, start, end) != 0) break;
    double foot[3];
    if (project_point_to_pcurve(copy, point, 1e-6, foot, param, distance) == 0) {
      free_pcurve(&pc);
      slots[curve].body = copy;
      return 0;
    }
    o *= 1.5;
  }
  if (copy) free_pcurve(&copy);
  return -1;
}

int set_curve_trim_range_local(gco_data *slots, int curve, double t0, double t1) {
  if (!slots || curve < 0 || slots[curve].status < 0 || !slots[curve].header || !slots[curve].body)
    return -1;
  switch (slots[curve].header->type) {
    case GCO_CONIC: {
      gco_conic *c = static_cast<gco_conic *>(slots[curve].body);
      c->start_angle = t0, c->end_angle = t1;
      return 0;
    }
    case GCO_PCURVE: {
      gco_pcurve *pc = static_cast<gco_pcurve *>(slots[curve].body);
      pc->trim_flag = 1, pc->extents[0] = t0, pc->extents[1] = t1;
      const int r = trim_pcurve_local(&pc);
      slots[curve].body = pc;
      return r;
    }
    case GCO_STRING:
      // Only a single two-point section keeps its meaning when its first
      // two points move.
      return set_curve_trim_range(slots, curve, t0, t1);
    default:
      return -1;
  }
}

int trim_edge_curve_end(gco_data *slots, int curve, double param, int end) {
  double s = 0, e = 0;
  if (!slots || curve < 0 || !slots[curve].header || !slots[curve].body ||
      get_curve_extents(slots, curve, &s, &e) != 0)
    return 0;
  const double middle = (s + e) / 2, slack = kTrimSlack * (e - s);
  if (end == 0 && param < middle && std::fabs(param - s) > slack)
    return set_curve_trim_range_local(slots, curve, param, e);
  if (end == 1 && param > middle && std::fabs(param - e) > slack)
    return set_curve_trim_range_local(slots, curve, s, param);
  return 0;
}

int split_conic_mid(gco_data *slots, int curve, int new_id) {
  if (!slots || curve < 0 || !slots[curve].header || slots[curve].header->type != GCO_CONIC ||
      !slots[curve].body || new_id < 0 || new_id == curve)
    return -1;
  const gco_conic *c = static_cast<const gco_conic *>(slots[curve].body);
  return split_conic_entity(slots, curve, new_id, 0.5 * (c->start_angle + c->end_angle));
}

int split_string_mid(gco_data *slots, int curve, int new_id) {
  if (!slots || curve < 0 || !slots[curve].header || slots[curve].header->type != GCO_STRING ||
      !slots[curve].body || new_id < 0 || new_id == curve)
    return -1;
  // The midpoint of the first segment; strings of more points are refused
  // (their second half would not be the copy's).
  return split_string_entity(slots, curve, new_id, 0.5);
}

int split_pcurve_mid(gco_data *slots, int curve, int new_id) {
  gco_pcurve *pc = pcurve_at(slots, curve);
  if (!pcurve_counts_ok(pc) || pc->kind != 'n' || new_id < 0 || new_id == curve) return -1;
  if (pc->trim_flag) {
    if (trim_pcurve(&pc) != 0) {
      slots[curve].body = pc;
      return -1;
    }
    slots[curve].body = pc;
  }
  int count = 0;
  double *d = nullptr;
  get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &d);
  if (!d || count < 2) {
    std::free(d);
    return -1;
  }
  const double first = d[0], last = d[count - 1];
  double split = 0.5 * (first + last), best = -1;
  if (count > 2)
    for (int i = 1; i + 1 < count; ++i) {
      const double score = (d[i] - first) * (last - d[i]);
      if (score > best) best = score, split = d[i];
    }
  std::free(d);
  return split_pcurve_entity(slots, curve, new_id, split);
}

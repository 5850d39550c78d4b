// The bounded closest points that settle the projections onto pcurves,
// psurfaces, surfaces of revolution, tabulated cylinders and ruled surfaces.
//
// The methods of the projections answer first. Their answer stands when it
// is a point of the entity within its parameter ranges and lies on it, or
// when no other point of the entity comes nearer by more than the
// tolerance. Otherwise the search here answers, over the whole entity and
// within its ranges: a curve along its samples, each interval where the
// foot condition turns from ahead to behind refined to its root; a surface
// generated from a curve the same way along its generator, the nearest
// point of each circle (revolution), line (extrusion) or ruling (ruled
// surface) taken in closed form; a psurface over a grid of its spans, each
// basin of the grid refined by a Newton descent kept inside the box. An
// end, an edge or a corner of the ranges is an answer when the least
// distance lies there.
#include "geometry_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

double squared_gap(const double *a, const double *b) {
  double d[3];
  vec_subtract(a, b, d);
  return vec_dot(d, d);
}

// A distance at which an answer is final whatever else the entity holds:
// no other point can come nearer by more than this.
bool on_the_entity(double distance, double tol) { return distance <= std::max(10 * tol, 1e-6); }

// ---- one-parameter families ------------------------------------------------------------

// The member of a family at u (a curve's point; the nearest point of a
// surface's circle, line or ruling at u, at inner parameter v), the
// derivative of that point along u, the foot condition g = (P - S)·S_u
// (positive while the foot lies ahead) and the squared distance.
struct family_point {
  double u = 0, v = 0, d2 = DBL_MAX, g = 0;
  double s[3] = {0, 0, 0}, su[3] = {0, 0, 0};
};

using family_eval = std::function<bool(double u, family_point &f)>;

struct family_search {
  const family_eval &at;
  const double *p;
  double tol;
  // The method's answer, when it is valid: its parameter and squared
  // distance. An interval that holds it inside, no nearer at either end, has
  // that answer for its minimum and needs no refining.
  double held = NAN, held_d2 = 0;

  bool holds_answer(const family_point &a, const family_point &b) const {
    return a.u < held && held < b.u && held_d2 <= std::min(a.d2, b.d2);
  }

  bool eval(double u, family_point &f) const {
    f.u = u;
    if (!at(u, f)) return false;
    finish(f);
    return true;
  }
  void finish(family_point &f) const {
    double w[3];
    vec_subtract(p, f.s, w);
    f.d2 = vec_dot(w, w);
    f.g = vec_dot(w, f.su);
  }

  // Rounds of new samples between neighbours, where(a, b, &t) asking for one
  // at a + t (b - a); a round that asks for none ends them.
  template <class Where>
  bool insert_samples(std::vector<family_point> &s, int rounds, Where where) const {
    std::vector<std::pair<size_t, family_point>> added;
    for (int round = 0; round < rounds; ++round) {
      added.clear();
      for (size_t k = 1; k < s.size() && s.size() + added.size() < 2048; ++k) {
        double t;
        if (!where(s[k - 1], s[k], &t)) continue;
        family_point m;
        if (!eval(s[k - 1].u + t * (s[k].u - s[k - 1].u), m)) return false;
        added.push_back({k, m});
      }
      if (added.empty()) break;
      std::vector<family_point> out;
      out.reserve(s.size() + added.size());
      size_t next = 0;
      for (size_t k = 0; k < s.size(); ++k) {
        while (next < added.size() && added[next].first == k) out.push_back(added[next++].second);
        out.push_back(s[k]);
      }
      s.swap(out);
    }
    return true;
  }

  // Intervals whose tangent turns by more than about 45 degrees are halved
  // (four rounds at most), so that the foot condition changes sign between
  // samples wherever the distance has a minimum.
  bool densify(std::vector<family_point> &s) const {
    return insert_samples(s, 4, [](const family_point &a, const family_point &b, double *t) {
      *t = 0.5;
      return vec_dot(a.su, b.su) < 0.7 * std::sqrt(vec_dot(a.su, a.su) * vec_dot(b.su, b.su));
    });
  }

  // A minimum and a maximum of the distance may hide between two samples
  // whose foot conditions agree: where the cubic through their squared
  // distances and slopes dips below both ends and best, a sample goes there;
  // where the ends contradict their slopes (the far end nearer although the
  // distance grows from the near one, or farther although it falls), the
  // interval is halved. Six rounds at most.
  bool uncover(std::vector<family_point> &s, double best) const {
    return insert_samples(s, 6, [best](const family_point &a, const family_point &b, double *t) {
      return (a.g > 0) == (b.g > 0) && dip(a, b, best, t);
    });
  }

  // The interior minimum (at t of 0..1) of the Hermite cubic of the squared
  // distance over a..b, when it lies below both ends and below best.
  static bool dip(const family_point &a, const family_point &b, double best, double *t) {
    const double h = b.u - a.u, f0 = a.d2, f1 = b.d2, m0 = -2 * a.g * h, m1 = -2 * b.g * h;
    if (std::min(f0, f1) < best && ((a.g > 0 && f1 > f0) || (a.g < 0 && f0 > f1))) {
      *t = 0.5;
      return true;
    }
    const double A = 6 * f0 + 3 * m0 - 6 * f1 + 3 * m1, B = -6 * f0 - 4 * m0 + 6 * f1 - 2 * m1;
    const double C = m0;
    double roots[2];
    int n = 0;
    if (std::fabs(A) < 1e-300) {
      if (B != 0) roots[n++] = -C / B;
    } else {
      const double disc = B * B - 4 * A * C;
      if (disc < 0) return false;
      const double q = -0.5 * (B + std::copysign(std::sqrt(disc), B));
      if (q != 0) roots[n++] = C / q;
      roots[n++] = q / A;
    }
    for (int i = 0; i < n; ++i) {
      const double x = roots[i];
      if (!(x > 0 && x < 1) || 2 * A * x + B <= 0) continue;
      const double value = (2 * x * x * x - 3 * x * x + 1) * f0 + (x * x * x - 2 * x * x + x) * m0 +
                           (-2 * x * x * x + 3 * x * x) * f1 + (x * x * x - x * x) * m1;
      if (value < std::min(std::min(f0, f1), best)) {
        *t = x;
        return true;
      }
    }
    return false;
  }

  // The root of g between a (ahead) and b (behind): Brent's method, ended
  // when the bracket is shorter than a hundredth of the tolerance on the
  // entity.
  bool refine(family_point a, family_point b, family_point &out) const {
    const double speed =
        std::max(std::sqrt(std::max(vec_dot(a.su, a.su), vec_dot(b.su, b.su))), 1e-300);
    const double xtol = 0.01 * tol / speed;
    family_point c = a;
    double d = b.u - a.u, e = d;
    for (int it = 0; it < 100; ++it) {
      if ((b.g > 0) == (c.g > 0)) {
        c = a;
        d = e = b.u - a.u;
      }
      if (std::fabs(c.g) < std::fabs(b.g)) {
        a = b;
        b = c;
        c = a;
      }
      const double m = 0.5 * (c.u - b.u), t1 = 2 * DBL_EPSILON * std::fabs(b.u) + 0.5 * xtol;
      if (std::fabs(m) <= t1 || b.g == 0) break;
      if (std::fabs(e) >= t1 && std::fabs(a.g) > std::fabs(b.g)) {
        const double s = b.g / a.g;
        double pp, q;
        if (a.u == c.u) {
          pp = 2 * m * s;
          q = 1 - s;
        } else {
          const double qa = a.g / c.g, r = b.g / c.g;
          pp = s * (2 * m * qa * (qa - r) - (b.u - a.u) * (r - 1));
          q = (qa - 1) * (r - 1) * (s - 1);
        }
        if (pp > 0) q = -q;
        pp = std::fabs(pp);
        if (2 * pp < std::min(3 * m * q - std::fabs(t1 * q), std::fabs(e * q))) {
          e = d;
          d = pp / q;
        } else {
          d = e = m;
        }
      } else {
        d = e = m;
      }
      a = b;
      const double next = b.u + (std::fabs(d) > t1 ? d : (m > 0 ? t1 : -t1));
      if (!eval(next, b)) return false;
    }
    out = a.d2 < b.d2 && (a.u - b.u) * (a.u - b.u) * speed * speed < tol * tol ? a : b;
    return true;
  }

  // The least distance over the samples' range (the first and last sample
  // its ends); best comes in with the distance to beat.
  bool run(const std::vector<double> &us, family_point &best) const {
    std::vector<family_point> s(us.size());
    for (size_t k = 0; k < us.size(); ++k)
      if (!eval(us[k], s[k])) return false;
    return run_points(s, best);
  }

  // The same over samples already evaluated, in order of u.
  bool run_points(std::vector<family_point> &s, family_point &best) const {
    if (!densify(s)) return false;
    double bound = best.d2;
    for (const family_point &f : s) bound = std::min(bound, f.d2);
    if (!uncover(s, bound)) return false;
    for (const family_point &f : s)
      if (f.d2 < best.d2) best = f;
    for (size_t k = 1; k < s.size(); ++k) {
      if (!(s[k - 1].g > 0 && s[k].g < 0) || holds_answer(s[k - 1], s[k])) continue;
      // Nothing in the interval can beat best when even the chord, less half
      // its length, lies beyond it.
      double foot[3], t, d;
      project_point_to_segment_clamped(s[k - 1].s, s[k].s, p, 3, foot, &t, &d);
      const double reach = d - 0.5 * std::sqrt(squared_gap(s[k - 1].s, s[k].s));
      if (reach > 0 && reach * reach >= best.d2) continue;
      family_point f;
      if (!refine(s[k - 1], s[k], f)) return false;
      if (f.d2 < best.d2) best = f;
    }
    return true;
  }
};

// Sample parameters over [lo, hi]: the given ones inside, and both ends.
std::vector<double> bounded_samples(const std::vector<double> &inside, double lo, double hi) {
  std::vector<double> out{lo};
  const double slack = 1e-12 * (hi - lo);
  for (double t : inside)
    if (t > lo + slack && t < hi - slack) out.push_back(t);
  out.push_back(hi);
  return out;
}

// Evenly spaced samples: n intervals over [lo, hi].
std::vector<double> even_samples(double lo, double hi, int n) {
  std::vector<double> out;
  for (int k = 0; k <= n; ++k) out.push_back(lo + (hi - lo) * k / n);
  return out;
}

// Samples of a pcurve over [lo, hi]: each span between its distinct knots
// (from its span cache) cut into degree + 1 parts, at most about 512.
bool pcurve_samples(gco_pcurve *pc, double lo, double hi, std::vector<double> &out) {
  if (!pc->spans && build_pcurve_spans(pc) != 0) return false;
  const double *k = pc->spans->distinct_knots;
  const int spans = pc->spans->ndistinct - 1;
  const int parts = std::clamp(512 / std::max(spans, 1), 1, pc->degree + 1);
  std::vector<double> inside;
  for (int i = 0; i < spans; ++i)
    for (int j = 0; j < parts; ++j) inside.push_back(k[i] + (k[i + 1] - k[i]) * j / parts);
  if (spans >= 0) inside.push_back(k[spans]);
  out = bounded_samples(inside, lo, hi);
  return true;
}

// The same samples with their points and derivatives, the span cache's own
// standing in for those of a knot span where it holds as many.
bool pcurve_family(gco_pcurve *pc, double lo, double hi, const family_search &search,
                   std::vector<family_point> &out) {
  std::vector<double> wanted;
  if (!pcurve_samples(pc, lo, hi, wanted)) return false;
  const gco_pcurve_spans *c = pc->spans;
  const double *k = c->distinct_knots;
  const int spans = c->ndistinct - 1, parts = pc->degree + 1;
  // Cached samples inside [lo, hi] per knot span.
  std::vector<int> held(std::max(spans, 1), 0);
  for (int i = 0, span = 0; i < c->nsamples; ++i) {
    const double t = c->samples[i];
    while (span + 1 < spans && t >= k[span + 1]) ++span;
    if (t > lo && t < hi && t > k[span] && t < k[span + 1]) ++held[span];
  }
  auto rich = [&](double t) {
    const int span = static_cast<int>(std::upper_bound(k, k + spans, t) - k) - 1;
    return span >= 0 && span < spans && held[span] + 1 >= parts;
  };
  out.clear();
  for (int i = 0; i < c->nsamples; ++i) {
    const double t = c->samples[i];
    if (!(t > lo && t < hi) || !rich(t)) continue;
    family_point f;
    f.u = t;
    std::copy(c->sample_derivs + 6 * i, c->sample_derivs + 6 * i + 3, f.s);
    std::copy(c->sample_derivs + 6 * i + 3, c->sample_derivs + 6 * i + 6, f.su);
    search.finish(f);
    out.push_back(f);
  }
  for (double t : wanted) {
    if (t > lo && t < hi && rich(t)) continue;
    family_point f;
    if (!search.eval(t, f)) return false;
    out.push_back(f);
  }
  std::sort(out.begin(), out.end(),
            [](const family_point &a, const family_point &b) { return a.u < b.u; });
  return true;
}

// The samples of a generator's curve over its own parameter: a pcurve's
// as above, a conic every quarter radian, a string four per leg; at most
// about 256 intervals.
bool generator_samples(const gco_generator *g, double lo, double hi, std::vector<double> &out) {
  if (!g || !g->curve) return false;
  if (g->kind == GCO_PCURVE)
    return pcurve_samples(static_cast<gco_pcurve *>(g->curve), lo, hi, out);
  const int n = static_cast<int>(std::clamp(std::ceil(4 * (hi - lo)), 4.0, 256.0));
  out = even_samples(lo, hi, n);
  return true;
}

// The range of a generator over its native parameter: a conic's angles, a
// string's legs, a pcurve's extents.
bool generator_span(const gco_generator *g, double *lo, double *hi) {
  if (!g || !g->curve) return false;
  if (g->kind == GCO_STRING) {
    const gco_segment *s = string_first_leg_section(static_cast<const gco_string *>(g->curve));
    if (!s) return false;
    *lo = 0;
    *hi = s->npoints - 1;
    return true;
  }
  if (g->kind != GCO_CONIC && g->kind != GCO_PCURVE) return false;
  double a, b;
  if (get_generator_extents(g, &a, &b) != 0) return false;
  *lo = std::min(a, b);
  *hi = std::max(a, b);
  return *hi > *lo;
}

// The angle of [lo, hi] nearest to phi, turns apart counting as one.
double angle_within(double phi, double lo, double hi) {
  const double turn = 2 * kPi;
  const double a = lo + std::fmod(std::fmod(phi - lo, turn) + turn, turn); // in [lo, lo + 2pi)
  if (a <= hi) return a;
  return a - hi <= lo + turn - a ? hi : lo;
}

bool within(double t, double lo, double hi, double slack) {
  return t >= lo - slack && t <= hi + slack;
}

// Whether a surface method's answer is a finite point at parameters within
// the box (a billionth of its sides of slack), with its distance (DBL_MAX
// when it is not).
bool method_answer_within(const gco_param_box &box, int found, const double values[9],
                          const double uv[2], const double p[3], double *d) {
  const double su = 1e-9 * std::max(1.0, box.umax - box.umin);
  const double sv = 1e-9 * std::max(1.0, box.vmax - box.vmin);
  const bool valid = found == 0 && std::isfinite(values[0]) && std::isfinite(values[1]) &&
                     std::isfinite(values[2]) && within(uv[0], box.umin, box.umax, su) &&
                     within(uv[1], box.vmin, box.vmax, sv);
  *d = valid ? std::sqrt(squared_gap(values, p)) : DBL_MAX;
  return valid;
}

} // namespace

// ---- pcurves ---------------------------------------------------------------------------

int eval_pcurve_point_deriv(gco_pcurve *pc, double t, int *span, double row[6]) {
  const int nknots = pc->npoints + pc->degree - 1;
  if (find_knot_span(nknots, pc->degree, pc->knots, t, span) == 0 &&
      eval_pcurve_derivs_by_span(pc, 1, &t, 0, span, 1, row) == 0)
    return 0;
  *span = -1;
  if (eval_nurbs_pcurve_derivs_local(pc, 1, &t, 0, row) != 0) return -1;
  for (int c = 0; c < 3; ++c) row[c] += pc->origin[c];
  return 0;
}

namespace {

// The p + 1 basis values (p at most 15) at t of the span whose first control
// point is first, then their first derivatives, from the stored knots K
// (which lack the outermost knot of each end): the triangle of the usual
// recurrence.
void span_basis(const double *K, int p, int first, double t, double *N) {
  double ndu[16][16], left[16], right[16];
  ndu[0][0] = 1.0;
  const double *U = K + first + p - 1; // U[j] is the full vector's knot s + j
  for (int j = 1; j <= p; ++j) {
    left[j] = t - U[1 - j];
    right[j] = U[j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (int r = 0; r <= p; ++r) {
    N[r] = ndu[r][p];
    double d = 0.0;
    if (r >= 1) d += ndu[r - 1][p - 1] / ndu[p][r - 1];
    if (r <= p - 1) d -= ndu[r][p - 1] / ndu[p][r];
    N[p + 1 + r] = p * d;
  }
}

// A pcurve's point and first derivative, summed from the control points as
// stored (x, y, z, w) on the span found from the last one.
struct pcurve_point_eval {
  gco_pcurve *pc;
  int first = -1;
  double basis[2 * 16] = {};

  bool at(double t, double row[6]) {
    const int p = pc->degree, nknots = pc->npoints + p - 1;
    if (p > 15 || find_knot_span(nknots, p, pc->knots, t, &first) != 0 ||
        !(pc->knots[first + p] > pc->knots[first + p - 1]))
      return eval_pcurve_point_deriv(pc, t, &first, row) == 0;
    span_basis(pc->knots, p, first, t, basis);
    double a[3] = {0, 0, 0}, da[3] = {0, 0, 0}, w = 0, dw = 0;
    for (int i = 0; i <= p; ++i) {
      const double *q = pc->points + 4 * (first + i);
      const double weight = pc->rational ? q[3] : 1.0;
      const double b = basis[i] * weight, db = basis[p + 1 + i] * weight;
      w += b;
      dw += db;
      for (int c = 0; c < 3; ++c) {
        a[c] += b * q[c];
        da[c] += db * q[c];
      }
    }
    if (!(w != 0.0)) return eval_pcurve_point_deriv(pc, t, &first, row) == 0;
    for (int c = 0; c < 3; ++c) {
      row[c] = a[c] / w;
      row[3 + c] = (da[c] - dw * row[c]) / w;
      row[c] += pc->origin[c];
    }
    return true;
  }
};

} // namespace

int settle_pcurve_foot(gco_pcurve *pc, const double p[3], double tol, int found, double foot[3],
                       double *param, double *distance) {
  if (!pcurve_usable(pc)) return found == 0 ? 0 : -1;
  double lo, hi;
  get_pcurve_extents(pc, &lo, &hi);
  if (lo > hi) std::swap(lo, hi);
  // The method may leave the range only for the tangent foot of a point
  // within 0.001 of an end.
  bool valid = found == 0 && std::isfinite(*param) && std::isfinite(*distance);
  if (valid && (*param < lo || *param > hi)) {
    int span = -1;
    double end[6];
    valid = eval_pcurve_point_deriv(pc, *param < lo ? lo : hi, &span, end) == 0 &&
            std::sqrt(squared_gap(end, foot)) <= 0.0011;
  }
  if (valid && on_the_entity(*distance, tol)) return 0;
  pcurve_point_eval curve{pc};
  const family_eval at = [&](double u, family_point &f) {
    double row[6];
    if (!curve.at(u, row)) return false;
    std::copy(row, row + 3, f.s);
    std::copy(row + 3, row + 6, f.su);
    return true;
  };
  // A search answer replaces a valid one only when nearer by the tolerance.
  family_point best;
  const double to_beat = valid ? (*distance - tol) * (*distance - tol) : DBL_MAX;
  best.d2 = to_beat;
  const family_search search{at, p, tol, valid ? *param : NAN, *distance * *distance};
  std::vector<family_point> samples;
  if (!pcurve_family(pc, lo, hi, search, samples) || !search.run_points(samples, best) ||
      best.d2 >= to_beat)
    return valid ? 0 : -1;
  std::copy(best.s, best.s + 3, foot);
  *param = best.u;
  *distance = std::sqrt(best.d2);
  return 0;
}

// ---- surfaces generated from curves ----------------------------------------------------

namespace {

using surface_values = std::function<bool(const double uv[2], double values[9])>;

// The box check, the family search along the generator and the values at
// the answer, shared by the three generated surfaces.
int settle_generated(const family_eval &at, const std::vector<double> &samples,
                     const gco_param_box &box, const surface_values &evaluate, const double p[3],
                     double tol, int found, double values[9], double uv[2]) {
  double d;
  const bool valid = method_answer_within(box, found, values, uv, p, &d);
  if (valid && on_the_entity(d, tol)) return 0;
  family_point best;
  const double to_beat = valid ? (d - tol) * (d - tol) : DBL_MAX;
  best.d2 = to_beat;
  if (!family_search{at, p, tol, valid ? uv[0] : NAN, d * d}.run(samples, best) ||
      best.d2 >= to_beat)
    return valid ? 0 : -1;
  const double answer[2] = {best.u, best.v};
  double e[9];
  if (!evaluate(answer, e)) return valid ? 0 : -1;
  std::copy(e, e + 9, values);
  uv[0] = answer[0];
  uv[1] = answer[1];
  return 0;
}

const double *two_point_string(const gco_string *s) {
  return s && s->nsegs == 1 && s->segments && s->segments[0].npoints == 2 ? s->segments[0].points
                                                                          : nullptr;
}

// The nearest point to p of the circle that the generator point at u sweeps
// about the axis (a0, unit a), within the angles of the box.
bool srev_member(const gco_srevolution *sr, const double a0[3], const double a[3],
                 const double p[3], const gco_param_box &box, double u, family_point &f) {
  const double at[2] = {u, 0.0};
  double e[9];
  if (eval_srev_derivs(sr, 1, at, e) != 0) return false;
  double q[3], qp[3], rho[3], g[3], rp[3];
  vec_subtract(e, a0, q);
  vec_subtract(p, a0, qp);
  const double h = vec_dot(q, a), k = vec_dot(e + 3, a), hp = vec_dot(qp, a);
  for (int c = 0; c < 3; ++c) {
    rho[c] = q[c] - h * a[c];
    g[c] = e[3 + c] - k * a[c];
    rp[c] = qp[c] - hp * a[c];
  }
  // On the axis the circle is a point: the angle that turns the generator
  // away from the axis, as it leaves the pole into the range, towards p.
  double base[3];
  const bool pole = !(vec_dot(rho, rho) > 1e-24 * (1.0 + vec_dot(q, q)));
  const double inward = 2 * u > box.umin + box.umax ? -1.0 : 1.0;
  for (int c = 0; c < 3; ++c) base[c] = pole ? inward * g[c] : rho[c];
  double across[3], ar[3], ag[3];
  vec_cross(a, base, across);
  const double x = vec_dot(rp, base), y = vec_dot(rp, across);
  f.v = angle_within(x == 0.0 && y == 0.0 ? box.vmin : std::atan2(y, x), box.vmin, box.vmax);
  vec_cross(a, rho, ar);
  vec_cross(a, g, ag);
  const double cv = std::cos(f.v), sv = std::sin(f.v);
  for (int c = 0; c < 3; ++c) {
    f.s[c] = a0[c] + h * a[c] + cv * rho[c] + sv * ar[c];
    f.su[c] = k * a[c] + cv * g[c] + sv * ag[c];
  }
  return true;
}

} // namespace

int settle_srev_foot(const double p[3], const gco_srevolution *sr, double tol, int found,
                     double values[9], double uv[2]) {
  const double *axis = two_point_string(sr ? sr->axis : nullptr);
  double lo, hi, a[3];
  if (!axis || !generator_span(sr->generator, &lo, &hi)) return found == 0 ? 0 : -1;
  vec_subtract(axis + 3, axis, a);
  if (vec_normalise(a) != 0) return found == 0 ? 0 : -1;
  const gco_param_box box{lo, std::min(sr->start_angle, sr->end_angle), hi,
                          std::max(sr->start_angle, sr->end_angle)};
  std::vector<double> samples;
  if (!generator_samples(sr->generator, lo, hi, samples)) return found == 0 ? 0 : -1;
  const family_eval at = [&](double u, family_point &f) {
    return srev_member(sr, axis, a, p, box, u, f);
  };
  const surface_values evaluate = [sr](const double at_uv[2], double e[9]) {
    return eval_srev_derivs(sr, 1, at_uv, e) == 0;
  };
  return settle_generated(at, samples, box, evaluate, p, tol, found, values, uv);
}

int settle_tcyl_foot(const double p[3], const gco_tcylinder *tc, double tol, int found,
                     double values[9], double uv[2]) {
  const double *d = tc && tc->directrix && tc->directrix->kind == GCO_STRING
                        ? two_point_string(static_cast<const gco_string *>(tc->directrix->curve))
                        : nullptr;
  double lo, hi;
  if (!d || tc->high_bound == tc->low_bound || !generator_span(tc->generator, &lo, &hi))
    return found == 0 ? 0 : -1;
  double D[3];
  vec_subtract(d + 3, d, D);
  const double dd = vec_dot(D, D), low = tc->low_bound, high = tc->high_bound;
  const gco_param_box box{lo, std::min(low, high), hi, std::max(low, high)};
  std::vector<double> samples;
  if (!generator_samples(tc->generator, lo, hi, samples)) return found == 0 ? 0 : -1;
  // Along the line at u the nearest point is the foot on the segment.
  const family_eval at = [&](double u, family_point &f) {
    const double at_uv[2] = {u, low};
    double e[9], w[3];
    if (eval_tcyl_derivs(tc, 1, at_uv, e) != 0) return false;
    vec_subtract(p, e, w);
    const double s = dd > 0.0 ? std::clamp(vec_dot(w, D) / dd, 0.0, 1.0) : 0.0;
    f.v = low + s * (high - low);
    for (int c = 0; c < 3; ++c) {
      f.s[c] = e[c] + s * D[c];
      f.su[c] = e[3 + c];
    }
    return true;
  };
  const surface_values evaluate = [tc](const double at_uv[2], double e[9]) {
    return eval_tcyl_derivs(tc, 1, at_uv, e) == 0;
  };
  return settle_generated(at, samples, box, evaluate, p, tol, found, values, uv);
}

int settle_rsurface_foot(const double p[3], const gco_rsurface *rs, double tol, int found,
                         double values[9], double uv[2]) {
  const gco_generator *rails[2] = {rs && rs->rails ? rs->rails[0] : nullptr,
                                   rs && rs->rails ? rs->rails[1] : nullptr};
  // The samples of both rails in the surface's u, 0..1 (the first rail's run
  // backwards with jdir 1).
  std::vector<double> inside;
  for (int r = 0; r < 2; ++r) {
    double lo, hi;
    std::vector<double> native;
    if (!generator_span(rails[r], &lo, &hi) || !generator_samples(rails[r], lo, hi, native))
      return found == 0 ? 0 : -1;
    for (double t : native) {
      const double f = (t - lo) / (hi - lo);
      inside.push_back(r == 0 && rs->jdir == 1 ? 1.0 - f : f);
    }
  }
  std::sort(inside.begin(), inside.end());
  inside.erase(std::unique(inside.begin(), inside.end()), inside.end());
  // Along the ruling at u the nearest point is the foot on the segment.
  const family_eval at = [&](double u, family_point &f) {
    const double ends[4] = {u, 0.0, u, 1.0};
    double e[18], w[3];
    if (eval_rsurface_derivs(rs, 2, ends, e) != 0) return false;
    const double *D = e + 6;
    vec_subtract(p, e, w);
    const double dd = vec_dot(D, D);
    f.v = dd > 1e-30 ? std::clamp(vec_dot(w, D) / dd, 0.0, 1.0) : 0.0;
    for (int c = 0; c < 3; ++c) {
      f.s[c] = e[c] + f.v * D[c];
      f.su[c] = e[3 + c] + f.v * (e[12 + c] - e[3 + c]);
    }
    return true;
  };
  const surface_values evaluate = [rs](const double at_uv[2], double e[9]) {
    return eval_rsurface_derivs(rs, 1, at_uv, e) == 0;
  };
  return settle_generated(at, bounded_samples(inside, 0.0, 1.0), gco_param_box{0, 0, 1, 1},
                          evaluate, p, tol, found, values, uv);
}

// ---- psurfaces -------------------------------------------------------------------------

namespace {

// The grid values of a psurface direction: each distinct knot span cut into
// parts (one more on rational nets), at most about 48 intervals.
std::vector<double> grid_params(const std::vector<double> &knots, int degree, bool rational) {
  const double range = knots.back() - knots.front();
  std::vector<double> distinct;
  for (double k : knots)
    if (distinct.empty() || k > distinct.back() + 1e-12 * range) distinct.push_back(k);
  const int spans = static_cast<int>(distinct.size()) - 1;
  const int stride = std::max(1, (spans + 47) / 48);
  const int parts =
      std::clamp(48 / std::max(1, spans), 1, std::max(2, degree) + (rational ? 1 : 0));
  std::vector<double> out;
  for (int i = 0; i < spans; i += stride) {
    const double a = distinct[i], b = distinct[std::min(i + stride, spans)];
    for (int j = 0; j < parts; ++j) out.push_back(a + (b - a) * j / parts);
  }
  out.push_back(distinct.back());
  return out;
}

// The bases of a direction's grid values (degree + 1 each) and the first
// control point each weights, through the inversion context's knots.
void grid_bases(const std::vector<double> &knots, int p, int count, const std::vector<double> &at,
                std::vector<double> &bases, std::vector<int> &first) {
  bases.assign(at.size() * (p + 1), 0.0);
  first.assign(at.size(), -1);
  int hint = -1;
  for (size_t i = 0; i < at.size(); ++i) {
    bspline_basis_with_hint(static_cast<int>(knots.size()), p, knots.data(), at[i], 0,
                            &bases[i * (p + 1)], &hint);
    first[i] = hint = std::clamp(hint, 0, count - p - 1);
  }
}

// The psurface's points (origin added) at every (us[i], vs[j]), row by row,
// each direction's bases taken once.
void grid_points(const gco_psurface *ps, const std::vector<double> &us,
                 const std::vector<double> &vs, std::vector<double> &points) {
  const int pu = ps->degree_u, pv = ps->degree_v;
  std::vector<double> bu, bv;
  std::vector<int> fu, fv;
  grid_bases(psurface_inversion.uknots, pu, ps->ncols, us, bu, fu);
  grid_bases(psurface_inversion.vknots, pv, ps->nrows, vs, bv, fv);
  points.assign(3 * us.size() * vs.size(), 0.0);
  for (size_t j = 0; j < vs.size(); ++j)
    for (size_t i = 0; i < us.size(); ++i) {
      double a[3] = {0, 0, 0}, w = 0;
      for (int k = 0; k <= pv; ++k) {
        const double *row = ps->rows[fv[j] + k];
        for (int l = 0; l <= pu; ++l) {
          const double *q = row + 4 * (fu[i] + l);
          const double b =
              bu[i * (pu + 1) + l] * bv[j * (pv + 1) + k] * (ps->rational ? q[3] : 1.0);
          w += b;
          for (int c = 0; c < 3; ++c) a[c] += b * q[c];
        }
      }
      double *out = &points[3 * (j * us.size() + i)];
      for (int c = 0; c < 3; ++c) out[c] = (w != 0.0 ? a[c] / w : a[c]) + ps->origin[c];
    }
}

// A Newton descent on half the squared distance, kept inside the box: the
// second derivatives by differences of the first, a coordinate that the
// gradient pushes against its bound held there, the step halved until the
// distance falls.
struct psurface_descent {
  const gco_psurface *ps;
  const double *p;
  double tol;
  gco_param_box box;
  int uh = -1, vh = -1;

  void eval(double u, double v, double e[9]) {
    const double uv[2] = {u, v};
    eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  }
  // The step (du, dv) of the free coordinates; false when none is free.
  static bool step(const double e[9], const double eu[9], const double ev[9], double hu, double hv,
                   const double w[3], bool free_u, bool free_v, double gu, double gv, double *du,
                   double *dv) {
    const double *Su = e + 3, *Sv = e + 6;
    double suu[3], suv[3], svv[3];
    for (int c = 0; c < 3; ++c) {
      suu[c] = (eu[3 + c] - Su[c]) / hu;
      svv[c] = (ev[6 + c] - Sv[c]) / hv;
      suv[c] = 0.5 * ((eu[6 + c] - Sv[c]) / hu + (ev[3 + c] - Su[c]) / hv);
    }
    const double ju = vec_dot(Su, Su), jv = vec_dot(Sv, Sv), juv = vec_dot(Su, Sv);
    double h00 = ju - vec_dot(w, suu), h11 = jv - vec_dot(w, svv), h01 = juv - vec_dot(w, suv);
    *du = *dv = 0.0;
    if (free_u && free_v) {
      double det = h00 * h11 - h01 * h01;
      if (!(h00 > 0.0 && det > 1e-12 * h00 * h11)) {
        // Not convex here: the Gauss-Newton matrix, kept regular.
        const double lambda = 1e-9 * (ju + jv) + 1e-300;
        h00 = ju + lambda;
        h11 = jv + lambda;
        h01 = juv;
        det = h00 * h11 - h01 * h01;
      }
      *du = -(h11 * gu - h01 * gv) / det;
      *dv = -(h00 * gv - h01 * gu) / det;
      return true;
    }
    if (free_u) *du = -gu / (h00 > 0.0 ? h00 : ju + 1e-300);
    if (free_v) *dv = -gv / (h11 > 0.0 ? h11 : jv + 1e-300);
    return free_u || free_v;
  }

  void run(double *u, double *v, double e[9], double *d2) {
    const double ru = box.umax - box.umin, rv = box.vmax - box.vmin;
    eval(*u, *v, e);
    *d2 = squared_gap(e, p);
    for (int it = 0; it < 50; ++it) {
      double w[3], eu[9], ev[9];
      vec_subtract(p, e, w);
      const double gu = -vec_dot(w, e + 3), gv = -vec_dot(w, e + 6);
      const double hu = *u + 1e-6 * ru > box.umax ? -1e-6 * ru : 1e-6 * ru;
      const double hv = *v + 1e-6 * rv > box.vmax ? -1e-6 * rv : 1e-6 * rv;
      eval(*u + hu, *v, eu);
      eval(*u, *v + hv, ev);
      const bool free_u = !((*u <= box.umin && gu > 0) || (*u >= box.umax && gu < 0));
      const bool free_v = !((*v <= box.vmin && gv > 0) || (*v >= box.vmax && gv < 0));
      double du, dv;
      if (!step(e, eu, ev, hu, hv, w, free_u, free_v, gu, gv, &du, &dv)) return;
      double ahead[3];
      for (int k = 0; k < 3; ++k) ahead[k] = du * e[3 + k] + dv * e[6 + k];
      if (vec_dot(ahead, ahead) < 1e-4 * tol * tol) return;
      double next[9], nu = *u, nv = *v, nd2 = *d2;
      bool fell = false;
      for (int half = 0; half < 30 && !fell; ++half, du *= 0.5, dv *= 0.5) {
        nu = std::clamp(*u + du, box.umin, box.umax);
        nv = std::clamp(*v + dv, box.vmin, box.vmax);
        eval(nu, nv, next);
        nd2 = squared_gap(next, p);
        fell = nd2 <= *d2;
      }
      if (!fell) return;
      const double moved = squared_gap(next, e);
      *u = nu;
      *v = nv;
      *d2 = nd2;
      std::copy(next, next + 9, e);
      if (moved < 1e-4 * tol * tol) return;
    }
  }
};

} // namespace

int settle_psurface_foot(const double p[3], gco_psurface *ps, double tol, int found,
                         double values[9], double uv[2]) {
  const psurface_inversion_context &c = psurface_inversion;
  if (c.surface != ps || c.uknots.empty() || c.vknots.empty()) return found == 0 ? 0 : -1;
  const gco_param_box box{c.uknots.front(), c.vknots.front(), c.uknots.back(), c.vknots.back()};
  double d;
  const bool valid = method_answer_within(box, found, values, uv, p, &d);
  if (valid && on_the_entity(d, tol)) return 0;
  const std::vector<double> us = grid_params(c.uknots, ps->degree_u, ps->rational != 0);
  const std::vector<double> vs = grid_params(c.vknots, ps->degree_v, ps->rational != 0);
  const int nu = static_cast<int>(us.size()), nv = static_cast<int>(vs.size());
  psurface_descent descent{ps, p, tol, box};
  std::vector<double> points, d2(static_cast<size_t>(nu) * nv);
  grid_points(ps, us, vs, points);
  for (int k = 0; k < nu * nv; ++k) d2[k] = squared_gap(&points[3L * k], p);
  // The basins of the grid: nodes with no nearer neighbour, nearest first,
  // each with the reach of its cells.
  struct basin {
    int i, j;
    double d, reach;
  };
  std::vector<basin> basins;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      bool lowest = true;
      double reach = 0.0;
      for (int dj = -1; dj <= 1 && lowest; ++dj)
        for (int di = -1; di <= 1; ++di) {
          const int a = i + di, b = j + dj;
          if ((di == 0 && dj == 0) || a < 0 || b < 0 || a >= nu || b >= nv) continue;
          // A plateau (a collapsed edge) is one basin: its first node.
          const int mine = j * nu + i, theirs = b * nu + a;
          if (d2[theirs] < d2[mine] || (d2[theirs] == d2[mine] && theirs < mine)) {
            lowest = false;
            break;
          }
          reach =
              std::max(reach, squared_gap(&points[3L * (b * nu + a)], &points[3L * (j * nu + i)]));
        }
      if (lowest) basins.push_back({i, j, std::sqrt(d2[j * nu + i]), std::sqrt(reach)});
    }
  std::sort(basins.begin(), basins.end(), [](const basin &x, const basin &y) { return x.d < y.d; });
  const double to_beat = valid ? (d - tol) * (d - tol) : DBL_MAX;
  double best = to_beat, best_uv[2] = {0, 0}, best_e[9];
  int runs = 0;
  // A method's answer inside the box is the minimum of the basins at the
  // corners of its own cell that lie no nearer than it.
  const auto cell = [](const std::vector<double> &at, double t) {
    return static_cast<int>(std::upper_bound(at.begin(), at.end(), t) - at.begin()) - 1;
  };
  const bool inside =
      valid && uv[0] > box.umin && uv[0] < box.umax && uv[1] > box.vmin && uv[1] < box.vmax;
  const int iu = inside ? cell(us, uv[0]) : -9, jv = inside ? cell(vs, uv[1]) : -9;
  for (const basin &b : basins) {
    if (runs == 8 || (best < DBL_MAX && b.d - b.reach > std::sqrt(best))) continue;
    if (b.i >= iu && b.i <= iu + 1 && b.j >= jv && b.j <= jv + 1 && d <= b.d) continue;
    double u = us[b.i], v = vs[b.j], e[9], dist2;
    descent.run(&u, &v, e, &dist2);
    ++runs;
    if (dist2 < best) {
      best = dist2;
      best_uv[0] = u;
      best_uv[1] = v;
      std::copy(e, e + 9, best_e);
    }
  }
  if (!(best < to_beat)) return valid ? 0 : -1;
  std::copy(best_e, best_e + 9, values);
  uv[0] = best_uv[0];
  uv[1] = best_uv[1];
  return 0;
}

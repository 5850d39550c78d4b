// Closest points on conics and strings: the arc in closed form, the other
// conic kinds by a bracketed false-position search over their parameter, and
// strings leg by leg.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Point (three doubles) and tangent (three) of the conic at native t.
struct conic_sample {
  double p[6];
};

bool conic_at(const gco_conic *k, double t, conic_sample *s) {
  return eval_conic_derivs(k, 1, &t, 0, s->p) == 0;
}

// The false-position offset f / |T|^2 of a sample; 0 on a vanishing tangent.
double offset_ratio(double f, const double *tangent) {
  const double tt = vec_dot(tangent, tangent);
  return tt > 0.0 ? f / tt : 0.0;
}

// f(u) = (point - C(u)) . C'(u)
double foot_condition(const double *point, const double *s) {
  const double d[3] = {point[0] - s[0], point[1] - s[1], point[2] - s[2]};
  return vec_dot(d, s + 3);
}

// The weight of false position, or the middle when the ratios leave no
// finite one.
double false_position(double ra, double rb) {
  const double w = ra / (ra - rb);
  return std::isfinite(w) ? w : 0.5;
}

// One end of the search bracket.
struct bracket_end {
  double u, f, r;
};

// Whether the search is the fixed-tolerance one (with its own sample range
// for hyperbolas, its end rule and the ellipse recovery).
struct search_rules {
  double tau;
  bool fixed;
};

void sample_range(const gco_conic *k, const search_rules &rules, double *lo, double *hi) {
  const double start = k->start_angle, end = k->end_angle, sweep = end - start;
  const bool hyperbola = k->type == 'h';
  const double m = (hyperbola && !rules.fixed ? 0.001 : 0.05) * sweep;
  *lo = start;
  *hi = end;
  const double half = kPi / 2;
  if (hyperbola && rules.fixed) {
    if (start > -half && start < half && end > -half && end < half) {
      *lo = start - m > -half ? start - m / 2 : (start - half) / 2;
      *hi = end + m < half ? end + m / 2 : (end + half) / 2;
    }
    return;
  }
  if (start + 6.28 > end + m) {
    *lo = start - m / 2;
    *hi = end + m / 2;
  }
}

// The sample pair (1..8) whose chord lies nearest the point among those that
// may bracket the foot; 0 when none does.
int find_bracket(const double *point, const conic_sample *s, const double *f, double limit) {
  double best = 1e9;
  int bracket = 0;
  auto consider = [&](int k) {
    double foot[3], t, d;
    project_point_to_segment_clamped(s[k - 1].p, s[k].p, point, 3, foot, &t, &d);
    if (d < best) {
      best = d;
      bracket = k;
    }
  };
  if (f[0] < limit) consider(1);
  for (int k = 1; k <= 8; ++k)
    if (f[k - 1] * f[k] < 0 || std::fabs(f[k]) < limit) consider(k);
  if (f[8] > -limit) consider(8);
  return bracket;
}

int conic_search(const gco_conic *k, const double *point, const search_rules &rules, double *foot,
                 double *param, double *distance);

// The fixed search's way back onto an ellipse when an estimate runs more
// than half a turn off the range: a full ellipse steps a quarter turn from
// the bracket, a partial one is searched again over a whole turn. -1 when
// the rerun fails, 1 when it answered, 0 to go on with u.
int ellipse_recovery(const gco_conic *k, const double *point, const search_rules &rules,
                     const bracket_end &a, const bracket_end &b, double *u, double *foot,
                     double *param, double *distance) {
  if (!rules.fixed || k->type != 'e') return 0;
  if (*u >= k->start_angle - 3.14 && *u <= k->end_angle + 3.14) return 0;
  if (std::fabs(k->end_angle - k->start_angle - 2 * kPi) < 1e-5) {
    if (a.f < 0)
      *u = a.u - kPi / 2;
    else if (b.f < 0)
      *u = b.u + kPi / 2;
    return 0;
  }
  gco_conic whole = *k;
  const double m = (k->start_angle + k->end_angle) / 2 + kPi;
  whole.start_angle = m - kPi;
  whole.end_angle = m + kPi;
  return conic_search(&whole, point, rules, foot, param, distance) == 0 ? 1 : -1;
}

int conic_search(const gco_conic *k, const double *point, const search_rules &rules, double *foot,
                 double *param, double *distance) {
  const double a = k->hmajor, tau = rules.tau;
  // A conic without its main axis has no curve to search.
  if (a == 0.0) return -1;
  double lo, hi;
  sample_range(k, rules, &lo, &hi);
  conic_sample s[9];
  double f[9], u[9];
  for (int i = 0; i <= 8; ++i) {
    u[i] = i == 8 ? hi : lo + i * (hi - lo) / 8;
    if (!conic_at(k, u[i], &s[i])) return -1;
    f[i] = foot_condition(point, s[i].p);
  }
  const int b0 = find_bracket(point, s, f, tau * a);
  if (b0 == 0) return -1;
  bracket_end A{u[b0 - 1], f[b0 - 1], offset_ratio(f[b0 - 1], s[b0 - 1].p + 3)};
  bracket_end B{u[b0], f[b0], offset_ratio(f[b0], s[b0].p + 3)};
  double prev[3] = {s[b0 - 1].p[0], s[b0 - 1].p[1], s[b0 - 1].p[2]};
  double t = A.u + std::clamp(false_position(A.r, B.r), 0.05, 0.95) * (B.u - A.u);
  for (int step = 0; step < 50; ++step) {
    conic_sample q;
    if (!conic_at(k, t, &q)) return -1;
    double moved;
    point_distance(q.p, prev, &moved);
    if (moved < 0.01 * tau) {
      std::copy(q.p, q.p + 3, foot);
      *param = t;
      point_distance(point, q.p, distance);
      return 0;
    }
    const bracket_end C{t, foot_condition(point, q.p),
                        offset_ratio(foot_condition(point, q.p), q.p + 3)};
    std::copy(q.p, q.p + 3, prev);
    const bool replace_b = rules.fixed ? (A.f <= 0 || A.f * C.f < 0) : A.f * C.f < 0;
    (replace_b ? B : A) = C;
    if ((std::fabs(A.f) < tau && std::fabs(B.f) < tau) ||
        (std::fabs(B.u - A.u) < tau && std::fabs(A.r - B.r) < tau)) {
      t = (A.u + B.u) / 2;
    } else {
      double w = false_position(A.r, B.r);
      if (k->type == 'h' && step < 10) w = std::clamp(w, 0.05, 0.95);
      t = A.u + w * (B.u - A.u);
    }
    const int recovered = ellipse_recovery(k, point, rules, A, B, &t, foot, param, distance);
    if (recovered != 0) return recovered > 0 ? 0 : -1;
  }
  return -1;
}

// In-plane coordinates of a model point: the transpose of orient.
void plane_xy(const gco_conic *k, const double *p, double *x, double *y) {
  *x = *y = 0.0;
  for (int i = 0; i < 3; ++i) {
    *x += p[i] * k->orient[i][0];
    *y += p[i] * k->orient[i][1];
  }
}

// The slack by which an arc parameter may leave the range.
double arc_slack(double d2, double r, double sweep) {
  if (std::fabs(d2 - r * r) >= 0.1 * r * r) return 1e-6;
  if (sweep < kPi / 2) return 0.1 * kPi;
  if (sweep < kPi) return 0.2 * sweep;
  if (sweep < 1.5 * kPi) return 0.1 * sweep;
  if (sweep < 1.95 * kPi) return 0.025 * sweep;
  return 1e-6;
}

// The arc parameter of the foot, by whole turns onto the range; far is set
// for the opposite point of the circle. False when neither lies in range.
bool arc_side(double u, double start, double end, double sigma, double d2, double r, double *out,
              bool *far) {
  auto in_range = [&](double c) { return start <= c + sigma && end >= c - sigma; };
  *far = false;
  *out = u;
  if (in_range(u)) return true;
  for (int n = 1; n <= 5; ++n)
    for (double c : {u + 2 * kPi * n, u - 2 * kPi * n})
      if (in_range(c)) return *out = c, true;
  *far = true;
  for (int n = 0; n <= 5; ++n)
    for (double c : {u + 2 * kPi * n + kPi, u - 2 * kPi * n - kPi})
      if (in_range(c)) return *out = c, true;
  *far = false;
  if (std::fabs(d2 - r * r) >= 0.01 * r * r) return false;
  if (u < 0) *out = u + 2 * kPi;
  return true;
}

} // namespace

void project_point_to_segment_clamped(const double *a, const double *b, const double *point,
                                      int dim, double *foot, double *t, double *distance) {
  project_point_to_segment(a, b, point, dim, foot, t, distance);
  const double *end = *t < 0 ? a : *t > 1 ? b : nullptr;
  if (!end) return;
  *t = *t < 0 ? 0.0 : 1.0;
  double d2 = 0.0;
  for (int c = 0; c < dim; ++c) {
    foot[c] = end[c];
    d2 += (point[c] - end[c]) * (point[c] - end[c]);
  }
  *distance = std::sqrt(d2);
}

int project_point_to_arc(const gco_conic *k, const double point[3], double foot[3], double *param,
                         double *distance) {
  const double r = k->hmajor, cx = k->vertex[0], cy = k->vertex[1];
  if (!(r > 0.0)) return -1;
  double x, y;
  plane_xy(k, point, &x, &y);
  const double eps = std::min(1e-6, 0.01 * r);
  const bool on_axis = std::fabs(y - cy) < eps && std::fabs(x - cx) < eps;
  const double alpha = on_axis ? k->start_angle : std::atan2(y - cy, x - cx);
  const double turns = std::trunc(k->start_angle / (2 * kPi));
  const double u = alpha - k->theta + 2 * kPi * turns;
  const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  const double sigma = arc_slack(d2, r, k->end_angle - k->start_angle);
  double t;
  bool far;
  if (!arc_side(u, k->start_angle, k->end_angle, sigma, d2, r, &t, &far)) return -1;
  const double angle = far ? alpha + kPi : alpha;
  const double plane[3] = {cx + r * std::cos(angle), cy + r * std::sin(angle), k->vertex[2]};
  double f[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) f[i] += k->orient[i][j] * plane[j];
  std::copy(f, f + 3, foot);
  *param = t;
  point_distance(foot, point, distance);
  return 0;
}

int project_point_to_conic_tol_search(const gco_conic *k, const double point[3], double tolerance,
                                      double foot[3], double *param, double *distance) {
  if (k->type == 'a') return project_point_to_arc(k, point, foot, param, distance);
  if (k->type != 'e' && k->type != 'h' && k->type != 'p') return -1;
  return conic_search(k, point, {tolerance, false}, foot, param, distance);
}

int project_point_to_conic_search(const gco_conic *k, const double point[3], double foot[3],
                                  double *param, double *distance) {
  if (k->type == 'a') return project_point_to_arc(k, point, foot, param, distance);
  if (k->type != 'e' && k->type != 'h' && k->type != 'p') return -1;
  return conic_search(k, point, {1e-6, true}, foot, param, distance);
}

int project_point_to_conic(const gco_conic *k, const double point[3], double foot[3], double *param,
                           double *distance) {
  switch (k ? k->type : 0) {
    case 'a':
      return project_point_to_arc(k, point, foot, param, distance);
    case 'e':
    case 'h':
    case 'p':
      return project_point_to_conic_search(k, point, foot, param, distance);
    default:
      return -1;
  }
}

int project_point_to_string_tol(const gco_string *string, const double point[3], double foot[3],
                                double *param, double *distance) {
  if (!string || !string->segments) return -1;
  double best = 1e10, t_prev = -1.0;
  int counter = 0;
  const bool single = string->nsegs == 1;
  for (int sec = 0; sec < string->nsegs; ++sec) {
    const gco_segment &seg = string->segments[sec];
    for (int j = 1; seg.points && j < seg.npoints; ++j, ++counter) {
      double f[3], t, d;
      project_point_to_segment(seg.points + 3 * (j - 1), seg.points + 3 * j, point, 3, f, &t, &d);
      const bool inside = t >= 0 && t <= 1;
      const bool past_joint = t <= 0 && t_prev > 0;
      const bool open_end = single && ((j == 1 && t < 0) || (j == seg.npoints - 1 && t > 1));
      if (d < best && (inside || past_joint || open_end)) {
        best = d;
        std::copy(f, f + 3, foot);
        *param = counter + t;
        *distance = d;
      }
      t_prev = t;
    }
  }
  return best < 9e9 ? 0 : -1;
}

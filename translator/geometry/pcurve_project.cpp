// The first stage of the closest point on a pcurve: a search over the span
// cache's samples for a first foot and the sample interval to refine in; the
// wrap of parameters on trimmed closed curves; the default projection.
#include "geometry_internal.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

double squared(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return vec_dot(d, d);
}

// The search's best answer so far.
struct sample_answer {
  double best = DBL_MAX; // squared distance
  // -1 means no answer yet. A value k from 1 to nsamples - 1 names the interval between samples k
  // - 1 and k; 0 and nsamples mark an answer taken at a sample or on its tangent line.
  int idx = -1;
  double t = 0;
  double foot[3] = {0, 0, 0};

  void set(double d2, int interval, double param, const double *f) {
    best = d2;
    idx = interval;
    t = param;
    std::copy(f, f + 3, foot);
  }
};

// The walk over the samples of one pcurve.
class sample_walk {
 public:
  // The walk keeps raw pointers into pc->spans, so the cache must be built first and must outlive
  // the walk unchanged.
  sample_walk(gco_pcurve *pc, const double *point, double tol)
      : pc_(pc),
        P_(point),
        tau_(tol),
        n_(pc->spans->nsamples),
        t_(pc->spans->samples),
        s_(pc->spans->sample_derivs) {}

  // The interval index of the answer (written to ans).
  int run(sample_answer &ans);

 private:
  const double *C(int k) const { return s_ + 6 * k; }
  const double *T(int k) const { return s_ + 6 * k + 3; }
  // Positive when P lies ahead of sample k along the curve. The derivative is not normalised, so
  // this is the distance along the tangent times the length of T, and that product is what gets
  // compared with tau_.
  double a(int k) const {
    const double d[3] = {P_[0] - C(k)[0], P_[1] - C(k)[1], P_[2] - C(k)[2]};
    return vec_dot(d, T(k));
  }
  // The foot on the tangent line at sample k; a degenerate tangent (as the
  // caller's test says) leaves the sample itself.
  void tangent_foot(int k, bool degenerate_at_start, sample_answer &ans, int interval) const {
    double ak = a(k), tt = vec_dot(T(k), T(k));
    // Both tests admit equality, so a zero tangent with a zero product counts as degenerate and 0
    // / 0 is never formed.
    const bool degenerate = degenerate_at_start
                                ? std::fabs(tt) < 1e-6 && std::fabs(ak) >= std::fabs(tt)
                                : std::fabs(tt) < 1e-10 && std::fabs(tt) <= 1e-4 * std::fabs(ak);
    if (degenerate) {
      ak = 0;
      tt = 1;
    }
    double f[3];
    // T is the derivative by the parameter, so ak / tt is also the parameter step. With T = (2, 0,
    // 0) and P - C = (1, 1, 0), ak = 2 and tt = 4: the parameter grows by 0.5 and the foot is C +
    // (1, 0, 0).
    for (int c = 0; c < 3; ++c) f[c] = C(k)[c] + ak / tt * T(k)[c];
    ans.set(squared(f, P_), interval, t_[k] + ak / tt, f);
  }
  double scale_squared() const;
  bool start(sample_answer &ans, double a0, double big2);
  void chord(int k, double *u, double *foot, double *d) const {
    project_point_to_segment_clamped(C(k - 1), C(k), P_, 3, foot, u, d);
  }
  void remeasure(int b, double *d, double *foot, double *u) const;

  gco_pcurve *pc_;
  const double *P_;
  double tau_;
  int n_;
  const double *t_, *s_;
};

double sample_walk::scale_squared() const {
  // About five strides are enough for a rough length L; the result is the square of a tenth of it.
  // With 23 samples the stride is 4, and the last piece runs from sample 20 to 22.
  const int step = n_ < 10 ? 1 : n_ / 5;
  double L = 0, d;
  int last = 0;
  for (int k = step; k < n_; k += step) {
    point_distance(C(last), C(k), &d);
    L += d;
    last = k;
  }
  if (last != n_ - 1) {
    point_distance(C(last), C(n_ - 1), &d);
    L += d;
  }
  return 0.01 * L * L;
}

// The start: true when the answer is final there.
bool sample_walk::start(sample_answer &ans, double a0, double big2) {
  // P is clearly ahead of the first sample, so the start is not even a provisional answer.
  if (a0 >= tau_) return false;
  const double best = squared(P_, C(0));
  if (best < tau_ * tau_ || (a0 < 0 && best < 1e-6 && best < big2)) {
    tangent_foot(0, true, ans, 0);
    int closed = 0;
    double r0, r1;
    const double end2 = squared(P_, C(n_ - 1));
    if (a0 < 0 && end2 < 1e-6) check_pcurve_closed(pc_, &closed, &r0, &r1);
    if (closed == 1) {
      sample_answer other;
      tangent_foot(n_ - 1, true, other, n_);
      // On a closed curve P may sit at the seam. The end is preferred when P falls at or before it
      // along the tangent, because the foot then stays inside the parameter range, or when the end
      // is simply nearer.
      if (a(n_ - 1) <= 0 || best > end2) ans = other;
    }
    return true;
  }
  // The start stands as the answer to beat, with interval 1 as the one to refine.
  ans.set(best, 1, t_[0], C(0));
  return false;
}

// Measures the distance to interval b on the curve itself, seeded at the
// crossing of its end tangents; d (the distance to beat), foot and chord
// parameter u improve when the curve comes closer.
void sample_walk::remeasure(int b, double *d, double *foot, double *u) const {
  double s0, s1, x[3];
  if (intersect_lines(C(b - 1), T(b - 1), C(b), T(b), &s0, &s1, x) != 1) return;
  double f[3], w, off;
  project_point_to_segment_clamped(C(b - 1), C(b), x, 3, f, &w, &off);
  // The height of the tangent crossing above the chord gauges how far the curve may bulge; a bulge
  // no larger than the distance to beat is not worth measuring.
  if (!(off > *d)) return;
  double param, dist = *d;
  if (repair_project_point_to_pcurve_span(pc_, P_, b, x, &param, &dist) != 0 || !(dist < *d))
    return;
  *d = dist;
  if (foot) std::copy(x, x + 3, foot);
  if (u && t_[b] > t_[b - 1]) *u = (param - t_[b - 1]) / (t_[b] - t_[b - 1]);
}

int sample_walk::run(sample_answer &ans) {
  const double big2 = scale_squared();
  if (start(ans, a(0), big2)) return ans.idx;
  double a_prev = a(0);
  int run_length = 0;
  for (int k = 1; k < n_; ++k) {
    double ak = a(k);
    const double d2k = squared(P_, C(k));
    double u, f[3], d;
    if (std::fabs(ak) < tau_) {
      if (d2k < tau_ * tau_ || (k == n_ - 1 && ak > 0 && d2k < 1e-6 && d2k < big2)) {
        tangent_foot(k, false, ans, n_);
        return n_;
      }
      if (a_prev > 0) {
        chord(k, &u, f, &d);
        if (d * d < ans.best) ans.set(d * d, k, t_[k - 1] + u * (t_[k] - t_[k - 1]), f);
      }
      // P is level with this sample. Counting it as ahead lets the next interval register a turn
      // if P is behind its far end.
      if (k < n_ - 1) ak = tau_;
    } else {
      double c1[3], c2[3], e1[3], e2[3];
      vec_subtract(P_, C(k - 1), c1);
      vec_subtract(C(k), C(k - 1), e1);
      vec_subtract(P_, C(k), c2);
      vec_subtract(C(k - 1), C(k), e2);
      // A change from ahead to behind means that a perpendicular foot lies between the two
      // samples; the chord test beside it catches intervals whose chord alone has one.
      const bool turned = a_prev > 0 && ak < 0;
      if (turned || (vec_dot(c1, e1) > 0 && vec_dot(c2, e2) > 0)) {
        chord(k, &u, f, &d);
        // Two competing turns farther than 0.1 from P are too close to call by chords, so both are
        // measured on the curve.
        if (run_length > 0 && u >= 0 && u <= 1 && a_prev * ak < 0 && ans.best > 0.01) {
          if (run_length == 1) {
            double db = std::sqrt(ans.best);
            remeasure(ans.idx, &db, nullptr, nullptr);
            if (db * db < ans.best) {
              // Only the distance to beat drops; the stored foot and parameter stay those of the
              // chord. Setting run_length to 2 keeps this interval from being measured again.
              ans.best = db * db;
              run_length = 2;
            }
          }
          remeasure(k, &d, f, &u);
        }
        if (d * d < ans.best && ((u >= 0 && u <= 1) || ans.idx < 0)) {
          const double t = u < 0 ? t_[k - 1] : u > 1 ? t_[k] : t_[k - 1] + u * (t_[k] - t_[k - 1]);
          ans.set(d * d, k, t, f);
          run_length = turned ? run_length + 1 : 0;
        }
      }
    }
    a_prev = ak;
  }
  const double dn2 = squared(P_, C(n_ - 1));
  // P is level with or past the last sample, which no chord test covers. Within 0.001 the foot may
  // run past the end along the tangent; otherwise the end sample itself is offered.
  if (a(n_ - 1) > -tau_) {
    if (dn2 < 1e-6 && dn2 < ans.best)
      tangent_foot(n_ - 1, false, ans, n_);
    else if (dn2 < ans.best)
      ans.set(dn2, n_ - 1, t_[n_ - 1], C(n_ - 1));
  }
  if (ans.idx < 0) {
    const double d02 = squared(P_, C(0));
    if (d02 < 1e-6 && d02 < dn2)
      ans.set(d02, 0, t_[0], C(0));
    else if (dn2 < 1e-6 && dn2 < d02)
      ans.set(dn2, n_, t_[n_ - 1], C(n_ - 1));
  }
  return ans.idx;
}

} // namespace

int project_point_to_pcurve_samples(gco_pcurve *pc, const double point[3], double tolerance,
                                    double foot[3], double *param, double *distance,
                                    int *interval) {
  // The cache is built on first use. A failure returns before any output is written.
  if (!pc || (!pc->spans && build_pcurve_spans(pc) != 0) || pc->spans->nsamples < 2) return -1;
  sample_answer ans;
  sample_walk walk(pc, point, tolerance);
  *interval = walk.run(ans);
  std::copy(ans.foot, ans.foot + 3, foot);
  *param = ans.t;
  *distance = std::sqrt(ans.best);
  return 0;
}

void wrap_trimmed_pcurve_param(gco_pcurve *pc, double *param) {
  if (!pc || pc->trim_flag == 0 || *param >= pc->extents[0]) return;
  const short trim = pc->trim_flag;
  const double e0 = pc->extents[0], e1 = pc->extents[1];
  // With the flag cleared, the closure test sees the untrimmed curve; flag and extents are put
  // back afterwards whatever the test did to them.
  pc->trim_flag = 0;
  int closed = 0;
  double r0 = 0, r1 = 0;
  check_pcurve_closed(pc, &closed, &r0, &r1);
  pc->trim_flag = trim;
  pc->extents[0] = e0;
  pc->extents[1] = e1;
  const double a = 1e-4 * (e1 - e0);
  if (closed != 1 || *param >= e0 - a) return;
  // r1 - r0 serves as the period. With a full range of 0 to 10 trimmed to 8 to 12, parameter 1
  // becomes 11, while 3 would become 13, outside the trim, and is left alone.
  const double moved = *param + (r1 - r0);
  if (moved >= e0 - a && moved <= e1 + a) *param = moved;
}

int project_point_to_pcurve_default(gco_pcurve *pc, const double point[3], double foot[3],
                                    double *param, double *distance) {
  return project_point_to_pcurve(pc, point, 1e-6, foot, param, distance);
}

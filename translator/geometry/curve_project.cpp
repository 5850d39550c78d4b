// Closest points on curve entities and records: the dispatch by curve type,
// strings, and the safeguarded Newton iteration on pcurves that refines the
// span search's first answer.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The pcurve's point and first derivative at one parameter.
struct curve_sample {
  double t = 0;
  double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
  double tt() const { return vec_dot(d, d); }
  // The foot condition (P - C)·C'.
  double g(const double *p) const {
    // Positive when the foot lies ahead along the tangent, negative behind, zero at the foot. For
    // P = (3, 1, 0), C at the origin and C' = (1, 0, 0) it is 3, and g divided by the squared
    // tangent length is then the step to take.
    const double r[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    return vec_dot(r, d);
  }
};

// The Newton ratio g/|C'|², the plain g on a tangent too short to divide by.
double newton_ratio(double g, double tt, double eps) { return tt > eps ? g / tt : g; }

double distance_to(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(vec_dot(d, d));
}

// One end of the bracket: its parameter, foot condition and Newton ratio.
struct bracket_end {
  // In a proper bracket the lower end has g > 0 and the upper one g < 0, so the foot lies between
  // them.
  double t = 0, g = 0, r = 0;
};

class pcurve_newton {
 public:
  pcurve_newton(gco_pcurve *pc, const double *point, double eps) : pc_(pc), P_(point), eps_(eps) {
    span_ = -1;
    range_ = pcurve_last_knot(pc) - pc->knots[0];
  }

  // The whole projection after the span search: 0 with the answer, or -1.
  int run(double t_start, double search_distance, int i, double *foot, double *param,
          double *distance);

 private:
  bool eval(double t, curve_sample &s);
  // e is written only after the evaluation worked, so a failed probe leaves the bracket as it was.
  bool end_at(double t, bracket_end &e) {
    curve_sample s;
    if (!eval(t, s)) return false;
    e.t = t;
    e.g = s.g(P_);
    e.r = newton_ratio(e.g, s.tt(), eps_);
    return true;
  }
  const double *sample_point(int k) const { return &sd_[6 * k]; }
  double sample_g(int k) const {
    const double *c = sample_point(k);
    const double r[3] = {P_[0] - c[0], P_[1] - c[1], P_[2] - c[2]};
    return vec_dot(r, c + 3);
  }
  bracket_end sample_end(int k) const {
    const double *c = sample_point(k);
    return {s_[k], sample_g(k), newton_ratio(sample_g(k), vec_dot(c + 3, c + 3), eps_)};
  }
  int resample(double search_distance, int *i);
  int newton_from_ends(double *t, bool *done);
  bool walk_bracket(int *i);
  bool push_forward(bool forward);
  int iterate(double t, int i, double *foot, double *param, double *distance);

  struct run_result {
    curve_sample last;
    double move2 = 0;
    bool seen_pos = false, seen_neg = false;
    bracket_end pos, neg;
  };
  bool newton_run(double t, run_result &r);

  gco_pcurve *pc_;
  const double *P_;
  double eps_;
  int span_;
  double range_;
  std::vector<double> s_, sd_; // samples and their point/derivative rows
  bracket_end b0_, b1_;
  // Once a Newton step proves unusable this goes false for the rest of the projection; nothing
  // sets it back.
  bool newton_ = true;
};

bool pcurve_newton::eval(double t, curve_sample &s) {
  s.t = t;
  double row[6];
  if (eval_pcurve_point_deriv(pc_, t, &span_, row) != 0) return false;
  std::copy(row, row + 3, s.c);
  std::copy(row + 3, row + 6, s.d);
  return true;
}

// No bracketing pair among the span samples: finer samples, degree per
// span, and the sign change whose chord passes nearest.
int pcurve_newton::resample(double search_distance, int *i) {
  const int m = static_cast<int>(s_.size()), p = pc_->degree;
  // Each of the m - 1 intervals is cut into p parts and the very last sample is added on its own:
  // 5 samples at degree 3 become 13.
  const int count = p * (m - 1) + 1;
  std::vector<double> t(count), out(6L * count);
  for (int k = 0; k + 1 < m; ++k)
    for (int j = 0; j < p; ++j) t[k * p + j] = s_[k] + (s_[k + 1] - s_[k]) * j / p;
  t[count - 1] = s_[m - 1];
  if (eval_nurbs_pcurve_derivs(pc_, count, t.data(), 0, out.data()) != 0) return -1;
  s_ = t;
  sd_ = out;
  // Starting from the distance already reached, a chord counts only when it passes nearer than
  // that; with none the projection fails.
  double best = search_distance;
  int found = -1;
  for (int k = 1; k < count; ++k) {
    if (sample_g(k - 1) * sample_g(k) >= 0) continue;
    double f[3], u, d;
    project_point_to_segment_clamped(sample_point(k - 1), sample_point(k), P_, 3, f, &u, &d);
    if (d < best) {
      best = d;
      found = k;
    }
  }
  if (found < 0) return -1;
  *i = found;
  return 0;
}

// Plain Newton from one bracket end, remembering the last parameters on
// either side of the foot.
bool pcurve_newton::newton_run(double t, run_result &r) {
  curve_sample prev;
  for (int step = 0; step < 20; ++step) {
    curve_sample s;
    if (!eval(t, s)) return false;
    const double g = s.g(P_);
    bracket_end e{t, g, newton_ratio(g, s.tt(), eps_)};
    if (g > 0) {
      r.pos = e;
      r.seen_pos = true;
    } else {
      r.neg = e;
      r.seen_neg = true;
    }
    r.move2 = step == 0 ? 1e300 : std::pow(distance_to(s.c, prev.c), 2);
    r.last = s;
    prev = s;
    // Squared form of a move below 0.01 * eps_. A vanishing tangent leaves t where it is, so the
    // next step moves nothing and ends the run here.
    if (step > 0 && r.move2 < 1e-4 * eps_ * eps_) break;
    t += s.tt() > 0 ? g / s.tt() : 0;
  }
  // A side never reached: a probe five steps ahead, else the bracket end.
  const double g = r.last.g(P_), tt = r.last.tt();
  // Five Newton steps at once from the last point are meant to overshoot the foot; the probe is
  // kept only when g there has the sign that was missing.
  const double probe = r.last.t + (tt > 0 ? 5 * g / tt : 0);
  bracket_end pe;
  if (!r.seen_pos) {
    if (!end_at(probe, pe)) return false;
    r.pos = pe.g > 0 ? pe : b0_;
  }
  if (!r.seen_neg) {
    if (!end_at(probe, pe)) return false;
    r.neg = pe.g < 0 ? pe : b1_;
  }
  return true;
}

// Tangents that point against each other: Newton from both ends. 1 with
// the answer in *t when a run settled, 0 to go on, -1 on failure.
int pcurve_newton::newton_from_ends(double *t, bool *done) {
  run_result a, b;
  if (!newton_run(b0_.t, a) || !newton_run(b1_.t, b)) return -1;
  const double da = distance_to(a.last.c, P_), db = distance_to(b.last.c, P_);
  if (da == db) return 0;
  const run_result &w = da < db ? a : b;
  // A run that used up its steps still passes when its last move was under about 0.03 * eps_.
  // Otherwise its latest points on the two sides of the foot become the bracket, put in order of
  // the parameter.
  if (w.move2 < 0.001 * eps_ * eps_) {
    *t = w.last.t;
    *done = true;
    return 1;
  }
  b0_ = w.pos;
  b1_ = w.neg;
  if (b0_.t > b1_.t) std::swap(b0_, b1_);
  *t = w.last.t;
  return 0;
}

// Moves a bracket whose ends lie on one side of the foot to the sample
// interval where g changes sign.
bool pcurve_newton::walk_bracket(int *i) {
  const int m = static_cast<int>(s_.size());
  // i is the sample at the upper end. With the bracket on samples 3 and 4 and g = 4, 2, 0.5, -1 at
  // samples 3 to 6, the loop stops at 6, the bracket becomes 5..6 and i becomes 6.
  if (b0_.g > 0 && b1_.g > 0 && *i < m - 1) {
    for (int j = *i + 1; j < m; ++j)
      if (sample_g(j) < 0) {
        b0_ = sample_end(j - 1);
        b1_ = sample_end(j);
        *i = j;
        break;
      }
  } else if (b0_.g < 0 && b1_.g < 0 && *i > 0) {
    for (int k = *i - 2; k >= 0; --k)
      if (sample_g(k) > 0) {
        b0_ = sample_end(k);
        b1_ = sample_end(k + 1);
        *i = k + 1;
        break;
      }
  }
  if (b0_.g > 0 && b1_.g > 0) return push_forward(true);
  if (b0_.g < 0 && b1_.g < 0) return push_forward(false);
  return true;
}

// Widening steps beyond the bracket until g changes sign. Forward: t1 moves
// on; a run of 50 tries without a change leaves t1 at the last try.
// Backward: t0 moves back; 50 tries without a change fail.
bool pcurve_newton::push_forward(bool forward) {
  const double R = s_.back() - s_.front();
  const double w = std::min(b1_.t - b0_.t, 0.25 * R);
  bracket_end &moving = forward ? b1_ : b0_, &other = forward ? b0_ : b1_;
  bracket_end last = moving, e;
  double t = moving.t;
  // Steps start small and grow: with a bracket of 1 on a range of 10 they are 0.1, 0.1, 0.2, 0.2,
  // 1, 1, 2.5, 2.5, then 5 twelve times and 10 for the rest. t may leave the sampled range.
  for (int k = 0; k < 50; ++k) {
    const double step = k < 2    ? 0.1 * w
                        : k < 4  ? 0.2 * w
                        : k < 6  ? 0.1 * R
                        : k < 8  ? 0.25 * R
                        : k < 20 ? 0.5 * R
                                 : R;
    t += forward ? step : -step;
    if (!end_at(t, e)) return false;
    if (forward ? e.g <= 0 : e.g >= 0) {
      // The try before becomes the other end, so the new bracket spans just the last step and not
      // all the ground covered.
      other = last;
      moving = e;
      return true;
    }
    last = e;
  }
  if (!forward) return false;
  moving = e;
  return true;
}

int pcurve_newton::run(double t, double search_distance, int i, double *foot, double *param,
                       double *distance) {
  const gco_pcurve_spans *sp = pc_->spans;
  // Copies, because resample may exchange them for finer ones while the cache on the record keeps
  // its own.
  s_.assign(sp->samples, sp->samples + sp->nsamples);
  sd_.assign(sp->sample_derivs, sp->sample_derivs + 6L * sp->nsamples);
  if (i == -1 && resample(search_distance, &i) != 0) return -1;
  // i names the upper sample of an interval and has to be from 1 to the last index, since sample i
  // - 1 is read as well.
  b0_ = sample_end(i - 1);
  b1_ = sample_end(i);
  const double *c0 = sample_point(i - 1), *c1 = sample_point(i);
  if (vec_dot(c0 + 3, c1 + 3) < 0) {
    bool done = false;
    if (newton_from_ends(&t, &done) < 0) return -1;
    if (done) {
      curve_sample s;
      if (!eval(t, s)) return -1;
      std::copy(s.c, s.c + 3, foot);
      *param = t;
      *distance = distance_to(s.c, P_);
      return 0;
    }
  }
  if (!walk_bracket(&i)) return -1;
  return iterate(t, i, foot, param, distance);
}

// The safeguarded iteration: Newton while it stays in the bracket, false
// position and bisection otherwise, with the bracket kept around the foot.
int pcurve_newton::iterate(double t, int i, double *foot, double *param, double *distance) {
  const int m = static_cast<int>(s_.size());
  const double R = s_[m - 1] - s_[0];
  // g is too small at both ends to tell the side of the foot. The start goes to the middle and the
  // ends get a g of plus and minus eps_, so that the sign tests and false position below still
  // have a bracket to work with.
  if (std::fabs(b0_.g) < eps_ && std::fabs(b1_.g) < eps_) {
    t = 0.5 * (b0_.t + b1_.t);
    newton_ = false;
    curve_sample a, b;
    if (!eval(b0_.t, a) || !eval(b1_.t, b)) return -1;
    b0_.g = eps_;
    b1_.g = -eps_;
    b0_.r = newton_ratio(eps_, a.tt(), eps_);
    b1_.r = newton_ratio(-eps_, b.tt(), eps_);
  } else {
    if (t < b0_.t) {
      newton_ = false;
      if (b0_.g < 0 && i > 0) {
        const double back = i == 1 ? s_[0] - 0.2 * R : 0.5 * (s_[i - 2] + b0_.t);
        if (!end_at(back, b0_)) return -1;
      }
      // A start still outside is put one hundredth inside: at 2.01 for a bracket of 2..3, and at
      // 2.99 when it lay beyond the upper end.
      if (t < b0_.t) t = 0.99 * b0_.t + 0.01 * b1_.t;
    } else if (t > b1_.t) {
      newton_ = false;
      if (b1_.g > 0 && i < m) {
        const double on = i < m - 1 ? 0.5 * (b1_.t + s_[i + 1]) : s_[m - 1] + 0.2 * R;
        if (!end_at(on, b1_)) return -1;
      }
      if (t > b1_.t) t = 0.01 * b0_.t + 0.99 * b1_.t;
    }
  }
  // The starting ends are remembered so that the late iterations can see an end that has hardly
  // moved; narrow is a bracket width tied to the knot range.
  const double t0_start = b0_.t, t1_start = b1_.t, narrow = 1e-7 * range_;
  double lambda = eps_;
  int start_moves = 0, end_moves = 0;
  double prev_g = 0;
  curve_sample prev;
  for (int it = 1; it <= 50; ++it) {
    curve_sample s;
    if (!eval(t, s)) return -1;
    const double delta = it > 1 ? distance_to(s.c, prev.c) : 1e300;
    const double width = b1_.t - b0_.t;
    // Settling needs the point to stand still and either the offset along the tangent, still that
    // of the sample before, or the bracket to be tiny. After 45 iterations a tiny bracket is
    // enough.
    if ((delta < 0.01 * eps_ && (std::fabs(lambda) < 0.1 * eps_ || width < narrow)) ||
        (it > 45 && width < narrow)) {
      std::copy(s.c, s.c + 3, foot);
      *param = t;
      *distance = distance_to(s.c, P_);
      return 0;
    }
    prev = s;
    const double g = s.g(P_), tt = s.tt(), len = std::sqrt(tt);
    // Newton without the curvature term swings from side to side of a
    // foot near the centre of curvature, shrinking slowly: bracket there.
    if (it > 1 && prev_g * g < 0 && std::fabs(g) > 0.5 * std::fabs(prev_g)) newton_ = false;
    prev_g = g;
    // A sign opposite to the lower end's makes the sample the new upper end. The second test
    // serves a bracket that push_forward left with g > 0 at both ends: a smaller g is then still
    // progress for the upper end.
    if (b0_.g * g < 0 || (b1_.g > 0 && g < b1_.g)) {
      b1_ = {t, g, newton_ratio(g, tt, eps_)};
      lambda = len > 0 ? -g / len : 0;
      ++end_moves;
      start_moves = 0;
    } else {
      b0_ = {t, g, newton_ratio(g, tt, eps_)};
      lambda = len > 0 ? g / len : 0;
      ++start_moves;
      end_moves = 0;
    }
    const double t0 = b0_.t, t1 = b1_.t, r0 = b0_.r, r1 = b1_.r, mid = 0.5 * (t0 + t1);
    // False position on the Newton ratios: where the line through both ends crosses zero. With t0
    // = 0, t1 = 1, r0 = 0.3 and r1 = -0.1 that is 0.75. Equal ratios would divide by zero, so the
    // middle is taken.
    const double rho = r0 != r1 ? t0 + (t1 - t0) * r0 / (r0 - r1) : mid;
    const double newton = tt > 0 ? t + g / tt : t;
    const bool inside = newton >= t0 && newton <= t1;
    if ((std::fabs(b0_.g) < eps_ && std::fabs(b1_.g) < eps_) ||
        (t1 - t0 < eps_ && std::fabs(r0 - r1) < eps_)) {
      newton_ = false;
      if (r0 > 0 && r1 < 0 && r0 - r1 > 1e-4 * eps_) {
        // When one ratio is more than ten times the other, false position lands close to one end
        // and the bracket shrinks slowly. rho is therefore mixed with 5% of the middle at
        // iteration 5 and with 25% from iteration 11.
        const bool lopsided = r0 > -10 * r1 || r0 < -0.1 * r1;
        t = rho;
        if (lopsided && it == 5) t = 0.95 * rho + 0.025 * (t0 + t1);
        if (lopsided && it >= 11) t = 0.75 * rho + 0.125 * (t0 + t1);
      } else {
        t = mid;
      }
    } else if (it == 1 && std::fabs(lambda) > eps_) {
      // The first step is pulled 1% towards the middle of the bracket: a Newton value of 0.2 in
      // 0..1 becomes 0.203.
      const double nudged = 0.99 * newton + 0.005 * (t0 + t1);
      if (newton_ && nudged >= t0 && nudged <= t1) {
        t = nudged;
      } else {
        newton_ = false;
        t = 0.99 * rho + 0.005 * (t0 + t1);
      }
    } else if (newton_) {
      if (inside) {
        t = newton;
      } else {
        newton_ = false;
        t = rho;
      }
    } else {
      t = rho;
    }
    // Runs of moves on one side: out of Newton mode, a stronger push.
    if (!newton_ && start_moves > 2) {
      if (t1 > t0 + r0 && t < t0 + r0)
        t = t0 + r0;
      else
        t += 0.1 * (t1 - t);
    } else if (!newton_ && end_moves > 2) {
      if (t0 < t1 + r1 && t > t1 + r1)
        t = t1 + r1;
      else
        t += 0.1 * (t0 - t);
    }
    if (it >= 16) {
      if (std::fabs(b0_.t - t0_start) <= eps_ && t > mid) {
        if (!end_at(0.99 * t0 + 0.01 * t1, b0_)) return -1;
        continue;
      }
      if (std::fabs(b1_.t - t1_start) <= eps_ && t < mid) {
        if (!end_at(0.01 * t0 + 0.99 * t1, b1_)) return -1;
        continue;
      }
    }
    if (it >= 31) {
      bracket_end probe;
      if (t > t0 + 0.85 * (t1 - t0)) {
        // For a t crowding the upper end, a probe is set a fifth of the way in from the lower one.
        // If g there has the other sign the probe becomes the lower end and the new bracket is
        // halved; otherwise, after six moves of the upper end in a row, the middle is taken.
        if (!end_at(0.8 * t0 + 0.2 * t1, probe)) return -1;
        if (probe.g * g < 0) {
          b0_ = probe;
          t = 0.5 * (b0_.t + b1_.t);
        } else if (end_moves >= 6) {
          t = mid;
        }
      } else if (t < t0 + 0.15 * (t1 - t0)) {
        if (!end_at(0.2 * t0 + 0.8 * t1, probe)) return -1;
        if (probe.g * g < 0) {
          b1_ = probe;
          t = 0.5 * (b0_.t + b1_.t);
        } else if (start_moves >= 6) {
          t = mid;
        }
      }
    }
  }
  // Not settled after 50 passes; foot, param and distance still hold what the caller put in them.
  return -1;
}

} // namespace

int project_point_to_string(const gco_string *string, const double point[3], double foot[3],
                            double *param, double *distance) {
  return project_point_to_string_tol(string, point, foot, param, distance);
}

int project_point_to_pcurve_local(gco_pcurve *pc, const double point[3], double tolerance,
                                  double foot[3], double *param, double *distance) {
  int i = -1;
  // The sample search comes first because pc->spans is read right below, and because it gives the
  // first answer that the iteration starts from.
  if (!pcurve_usable(pc) ||
      project_point_to_pcurve_samples(pc, point, tolerance, foot, param, distance, &i) != 0)
    return -1;
  const int m = pc->spans->nsamples;
  if (i == -1) {
    const double *first = pc->spans->sample_derivs, *last = first + 6L * (m - 1);
    // No interval was found, yet the point may sit on an end of the curve. The limit is a fixed
    // 0.001, not the tolerance passed in.
    if (distance_to(point, first) < 0.001) {
      *param = pc->spans->samples[0];
      std::copy(first, first + 3, foot);
      *distance = distance_to(point, first);
      wrap_trimmed_pcurve_param(pc, param);
      return 0;
    }
    if (distance_to(point, last) < 0.001) {
      *param = pc->spans->samples[m - 1];
      std::copy(last, last + 3, foot);
      *distance = distance_to(point, last);
      return 0;
    }
  }
  // Index 0 or m names no interval between two samples, so the search's own answer stands. run
  // takes its start and search distance by value and may therefore write through the same
  // pointers.
  if (i != 0 && i != m) {
    pcurve_newton newton(pc, point, tolerance);
    if (newton.run(*param, *distance, i, foot, param, distance) != 0) return -1;
  }
  wrap_trimmed_pcurve_param(pc, param);
  return 0;
}

int project_point_to_pcurve(gco_pcurve *pc, const double point[3], double tolerance, double foot[3],
                            double *param, double *distance) {
  if (!pcurve_usable(pc)) return -1;
  const int found = project_point_to_pcurve_local(pc, point, tolerance, foot, param, distance);
  // The result code goes along even when the projection failed, so settle_pcurve_foot has the last
  // word on both outcomes.
  return settle_pcurve_foot(pc, point, tolerance, found, foot, param, distance);
}

int project_point_to_conic_tol(const gco_conic *conic, const double point[3], double tolerance,
                               double foot[3], double *param, double *distance) {
  if (!conic) return -1;
  switch (conic->type) {
    case 'a':
      return project_point_to_arc(conic, point, foot, param, distance);
    case 'e':
    case 'h':
    case 'p':
      return project_point_to_conic_tol_search(conic, point, tolerance, foot, param, distance);
    default:
      return -1;
  }
}

int project_point_to_curve_record(void *record, int type, const double point[3], double tolerance,
                                  double foot[3], double *param, double *distance) {
  if (!record) return -1;
  switch (type) {
    case GCO_CONIC:
      return project_point_to_conic_tol(static_cast<const gco_conic *>(record), point, tolerance,
                                        foot, param, distance);
    case GCO_STRING:
      return project_point_to_string_tol(static_cast<const gco_string *>(record), point, foot,
                                         param, distance);
    case GCO_PCURVE:
      return project_point_to_pcurve(static_cast<gco_pcurve *>(record), point, tolerance, foot,
                                     param, distance);
    default:
      return -1;
  }
}

int project_point_to_curve(gco_data *slots, int id, const double point[3], double foot[3],
                           double *param, double *distance) {
  // A negative type leaves body null and ends in the default, as a composite curve does. Unlike
  // the record form above, this entry takes no tolerance and passes none on.
  void *body = slot_body_type(slots, id) >= 0 ? slots[id].body : nullptr;
  switch (slot_body_type(slots, id)) {
    case GCO_CONIC:
      return project_point_to_conic(static_cast<const gco_conic *>(body), point, foot, param,
                                    distance);
    case GCO_STRING:
      return project_point_to_string(static_cast<const gco_string *>(body), point, foot, param,
                                     distance);
    case GCO_PCURVE:
      return project_point_to_pcurve_default(static_cast<gco_pcurve *>(body), point, foot, param,
                                             distance);
    default:
      return -1;
  }
}

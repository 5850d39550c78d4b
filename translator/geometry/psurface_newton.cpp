// The numerical core of point inversion on psurfaces: evaluation with span
// hints, the tangent-plane Newton step and its damped, span-aware update,
// the breaker for steps that keep hopping over a knot, and the snap onto
// collapsed boundaries.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

// Carries out the separate steps of a Newton iteration that looks for the foot of a point on a
// surface. begin_psurface_inversion loads one surface's knots into a thread-local context, and
// evaluation, update and breaker read them there, so it must first succeed for that same surface.
// Evaluation turns uv into a position and two derivatives, the step function turns those into du
// and dv, and the update applies them under limits. The breaker and the snap move uv themselves
// and then refill e, so that the two agree.
thread_local psurface_inversion_context psurface_inversion;

int begin_psurface_inversion(const gco_psurface *ps) {
  psurface_inversion_context &c = psurface_inversion;
  // Cleared first and set again at the very end, so a refused surface leaves the context with none
  // rather than with the previous one.
  c.surface = nullptr;
  if (!psurface_usable(ps) || (ps->kind != 'n' && ps->kind != 's' && ps->kind != 'z') ||
      ps->degree_u > 49 || ps->degree_v > 49)
    return -1;
  // Knot vectors carry no extra knot at either end: a cubic direction with 4 control points has 4
  // + 3 - 1 = 6 knots.
  const int nu = ps->ncols + ps->degree_u - 1, nv = ps->nrows + ps->degree_v - 1;
  if (ps->kind == 'n') {
    c.uknots.assign(ps->uknots, ps->uknots + nu);
    c.vknots.assign(ps->vknots, ps->vknots + nv);
  } else {
    c.uknots.resize(nu);
    c.vknots.resize(nv);
    set_clamped_knots(ps->degree_u, nu, c.uknots.data());
    set_clamped_knots(ps->degree_v, nv, c.vknots.data());
  }
  // The negated comparison refuses a NaN end as well as an empty range.
  if (!(c.uknots.back() > c.uknots.front()) || !(c.vknots.back() > c.vknots.front())) return -1;
  c.surface = ps;
  return 0;
}

namespace {

// One direction of the context.
struct axis {
  const std::vector<double> &knots;
  int p, count; // degree, control points
  double *basis;
  int nknots() const { return static_cast<int>(knots.size()); }
  double lo() const { return knots.front(); }
  double hi() const { return knots.back(); }
  double tol() const { return 1e-7 * (hi() - lo()); }
};

axis u_axis(const gco_psurface *ps) {
  return {psurface_inversion.uknots, ps->degree_u, ps->ncols, psurface_inversion.ubasis};
}
axis v_axis(const gco_psurface *ps) {
  return {psurface_inversion.vknots, ps->degree_v, ps->nrows, psurface_inversion.vbasis};
}

// The basis with first derivatives at t, on the hinted span when t lies in
// it, and the new first index (clamped to the net).
int axis_basis(const axis &a, double t, int hint) {
  const double *T = a.knots.data();
  int f = hint;
  const int s = f + a.p - 1;
  // The index tests come first because the hint may be -1 or stale and T[s] would then be read out
  // of bounds. The span is half open, so t at the upper end goes to the search.
  if (s >= a.p - 1 && s <= a.nknots() - 2 && T[s] <= t && t < T[s + 1]) {
    bspline_basis_at_span(a.p, T, t, 1, f, a.basis);
  } else {
    if (s < a.p - 1 || s > a.nknots() - 2) f = -1;
    bspline_basis_with_hint(a.nknots(), a.p, T, t, 1, a.basis, &f);
  }
  // Keeps f + p inside the net, since p + 1 control points are summed from f.
  return std::clamp(f, 0, a.count - a.p - 1);
}

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

// Steps 3 to 7 of the update for one direction: walk back over empty spans,
// the crossing flag, the limit of one interval beyond the support, the range
// in the first iterations and the wrap of a closed direction.
double update_direction(const axis &a, int hint, double t, double step, double damping, bool closed,
                        int iteration, int *crossed) {
  const double *T = a.knots.data();
  const double tol = a.tol();
  const int n = a.count, p = a.p;
  int s = hint + p - 1;
  if (s > 0 && t < T[s] && T[s - 1] > T[s] - tol && step < 0.0)
    while (s > p - 1 && T[s - 1] > T[s] - tol && T[s - 1] > t) --s;
  // Dividing by the damping lengthens the step again, so the flag tells where the undamped move
  // would have landed.
  const double target = t + step / damping;
  *crossed = (s < n - 2 && target > T[s + p] + 0.01 * tol) ||
             (s >= p && target < T[s - p + 1] + 0.01 * tol);
  double next = t + step;
  // Stops 1 % into the interval beyond the support. With degree 1, knots 0, 1, 2, 3 and s = 1, a
  // move from 1.5 to 2.7 ends at about 2.01, and one to 0.2 ends at 0.99. The tests on s also keep
  // T[s + p + 1] and T[s - p] within the vector.
  if (s < n - 2 && next > 0.99 * (T[s + p] + 0.01 * tol) + 0.01 * T[s + p + 1])
    next = 0.99 * (T[s + p] + 0.01 * tol) + 0.01 * T[s + p + 1];
  else if (s >= p && next < 0.99 * T[s - p + 1] + 0.01 * T[s - p])
    next = 0.99 * T[s - p + 1] + 0.01 * T[s - p];
  // A start inside the range is held at its end; a start already outside may come back but not go
  // further out.
  if (iteration < 2) {
    if (next > a.hi())
      next = t <= a.hi() ? a.hi() : (step > 0.0 ? t : next);
    else if (next < a.lo())
      next = t >= a.lo() ? a.lo() : (step < 0.0 ? t : next);
  }
  if (closed && (next > a.hi() || next < a.lo())) {
    // The wrap lands on the opposite end and drops the excess: on 0 to 1, 1.2 becomes 0, not 0.2.
    next = next > a.hi() ? a.lo() : a.hi();
    *crossed = 1;
  }
  return next;
}

// The knot of U[f .. f + p] nearest to t.
double nearest_knot(const axis &a, int f, double t) {
  f = std::clamp(f, 0, a.nknots() - 1);
  double best = a.knots[f];
  for (int i = f; i <= std::min(f + a.p, a.nknots() - 1); ++i)
    if (std::fabs(a.knots[i] - t) < std::fabs(best - t)) best = a.knots[i];
  return best;
}

bool strictly_between(double x, double a, double b) { return (a < x && x < b) || (b < x && x < a); }

// Moves t onto the knot it hops over (or just past it); true when it moved.
bool settle_on_knot(const axis &a, int hint, double previous, double *t, double offset) {
  const double k = nearest_knot(a, hint, *t);
  if (strictly_between(k, previous, *t)) {
    *t = k;
    return true;
  }
  const double k2 = k + 0.01 * a.tol();
  // The second test doubles the last move to catch a knot just ahead. On 0 to 1, going from 0.4 to
  // 0.46 reaches 0.52 when doubled, so a knot at 0.5 captures t and leaves it a hair above 0.5.
  if (strictly_between(k2, previous, *t) || strictly_between(k2, previous, 2 * *t - previous)) {
    *t = k2 + offset * a.tol();
    return true;
  }
  return false;
}

bool on_seam(const axis &a, double t) {
  return std::fabs(t - a.lo()) < a.tol() || std::fabs(t - a.hi()) < a.tol();
}

} // namespace

int eval_psurface_uv_derivs(const double uv[2], const gco_psurface *ps, double e[9], int *uhint,
                            int *vhint) {
  const axis au = u_axis(ps), av = v_axis(ps);
  *uhint = axis_basis(au, uv[0], *uhint);
  *vhint = axis_basis(av, uv[1], *vhint);
  psurface_sum_derivs(ps, *uhint, *vhint, au.basis, av.basis, e);
  return 0;
}

int compute_uv_newton_step(const double p[3], const double e[9], double *du, double *dv,
                           double *error, int *parallel) {
  double d[3];
  vec_subtract(p, e, d);
  const double lu = vec_length(e + 3), lv = vec_length(e + 6);
  *parallel = 0;
  if (lu < 1e-7 && lv < 1e-7) return -1;
  // With one derivative vanished, its parameter stays put and the other takes the plain projection
  // d.E / |E|^2. The error is then the full distance to the point, not a step length.
  if (lu < 1e-7 || lv < 1e-7) {
    *du = lu < 1e-7 ? 0.0 : vec_dot(d, e + 3) / (lu * lu);
    *dv = lv < 1e-7 ? 0.0 : vec_dot(d, e + 6) / (lv * lv);
    *error = vec_length(d);
    return 0;
  }
  double eu[3], ev[3], n[3], w[3];
  for (int c = 0; c < 3; ++c) {
    eu[c] = e[3 + c] / lu;
    ev[c] = e[6 + c] / lv;
  }
  vec_cross(eu, ev, n);
  const double cosine = vec_dot(eu, ev);
  // Halved because nearly parallel directions would both cover the same offset: if d has 2 along
  // each, 1 from each makes up the 2.
  const double q = 0.5 * vec_dot(d, eu), r = 0.5 * vec_dot(d, ev);
  if ((lu > 50 * lv || lv > 50 * lu) && vec_length(n) < 0.02) {
    *error = std::fabs(q) + std::fabs(r);
    // Accepted unless the two halves almost cancel along eu; in that case the parallel flag is
    // raised and the full solve below still runs.
    if (std::fabs(q + cosine * r) > 0.005 * *error) {
      *du = q / lu;
      *dv = r / lv;
      return 0;
    }
    *parallel = 1;
  }
  if (vec_unit_cross(n, eu, w, 1e-7) != 0) {
    *du = q / lu;
    *dv = r / lv;
    *error = std::fabs(q) + std::fabs(r);
    return 0;
  }
  // w is perpendicular to eu within the tangent plane, so dotting with it leaves b alone. For eu =
  // (1, 0, 0), ev = (0.6, 0.8, 0) and d = (2, 0.8, 0), b is 1 and a is 2 - 0.6 = 1.4.
  const double b = vec_dot(d, w) / vec_dot(ev, w);
  const double a = vec_dot(d, eu) - b * cosine;
  *du = a / lu;
  *dv = b / lv;
  *error = std::sqrt(a * a + b * b);
  // The weak direction may not run away with the step.
  if (lu > 50 * lv) {
    // With lu = 100, lv = 1, a = 10 and b = 1, du is 0.1 and dv would be 1; dv is cut to 0.01 and
    // keeps its sign.
    if (std::fabs(a) > 5 * std::fabs(b) && std::fabs(*dv) > std::fabs(0.2 * *du))
      *dv = sign_of(*dv) * 0.1 * std::fabs(*du);
    else if (std::fabs(b) < std::fabs(a) && std::fabs(*du) < std::fabs(*dv))
      *dv = sign_of(*dv) * 0.5 * std::fabs(*du);
  } else if (lv > 50 * lu) {
    if (std::fabs(b) > 5 * std::fabs(a) && std::fabs(*du) > std::fabs(0.2 * *dv))
      *du = sign_of(*du) * 0.1 * std::fabs(*dv);
    else if (std::fabs(a) < std::fabs(b) && std::fabs(*dv) < std::fabs(*du))
      *du = sign_of(*du) * 0.5 * std::fabs(*dv);
  }
  return 0;
}

int apply_uv_newton_step(double uv[2], double du, double dv, double previous_du, double previous_dv,
                         int uclosed, int vclosed, int uhint, int vhint, const gco_psurface *ps,
                         int iteration, int *ucrossed, int *vcrossed) {
  const axis au = u_axis(ps), av = v_axis(ps);
  const double f = du * previous_du + dv * previous_dv;
  const double c = previous_du * previous_du + previous_dv * previous_dv;
  double damping = 1.0;
  // A negative f means the step turns back on the previous one. After 0.1, a step of -0.2 gives f
  // = -0.02 and c = 0.01, so it is scaled by 0.25 to -0.05, half the previous length. The bound on
  // c skips this when there was no previous step.
  if (f < 0.0 && c > 1e-25) damping = f < -c ? -0.5 * c / f : (f < -0.5 * c ? 0.5 : 0.8);
  du *= damping;
  dv *= damping;
  const double ulimit = 1.5 * (au.knots[ps->ncols - 1] - au.knots[0]);
  const double vlimit = 1.5 * (av.knots[ps->nrows - 1] - av.knots[0]);
  // An oversized step falls to 0.75 of the range, not to the limit itself: on a range of 1, 1.6
  // becomes 0.75 while 1.4 passes.
  if (std::fabs(du) > ulimit) du = sign_of(du) * 0.5 * ulimit;
  if (std::fabs(dv) > vlimit) dv = sign_of(dv) * 0.5 * vlimit;
  const double u =
      update_direction(au, uhint, uv[0], du, damping, uclosed == 1, iteration, ucrossed);
  const double v =
      update_direction(av, vhint, uv[1], dv, damping, vclosed == 1, iteration, vcrossed);
  uv[0] = u;
  uv[1] = v;
  return 0;
}

int break_knot_oscillation(double uv[2], double previous_u, double previous_v, int uhint, int vhint,
                           const gco_psurface *ps, double e[9], int ucount, int vcount, int uclosed,
                           int vclosed) {
  const axis au = u_axis(ps), av = v_axis(ps);
  bool moved = false;
  if (ucount > 20) {
    if (uclosed == 1 && on_seam(au, uv[0])) {
      uv[0] = au.lo();
      moved = true;
    } else {
      moved = settle_on_knot(au, uhint, previous_u, &uv[0], 0.0001);
    }
  }
  if (vcount > 20) {
    if (vclosed == 1 && on_seam(av, uv[1])) {
      uv[1] = av.lo();
      moved = true;
    } else if (!moved) {
      // Tried only if u has not moved, so a single call does not settle both directions on knots.
      moved = settle_on_knot(av, vhint, previous_v, &uv[1], 0.001);
    }
  }
  if (!moved) return -1;
  // The hints were passed by value, so the caller's own copies are not updated here.
  eval_psurface_uv_derivs(uv, ps, e, &uhint, &vhint);
  return 0;
}

int snap_to_degenerate_edge(const gco_psurface *ps, int ucode, int vcode, const gco_param_box *box,
                            double e[9], double uv[2]) {
  // The margin is an absolute parameter distance, and a uv beyond the edge qualifies too. A
  // collapsed u edge takes precedence over a v edge; when neither is near, uv and e stay
  // untouched.
  if ((ucode & 1) && uv[0] < box->umin + 0.001) {
    uv[0] = box->umin;
    uv[1] = std::clamp(uv[1], box->vmin, box->vmax);
  } else if ((ucode & 2) && uv[0] > box->umax - 0.001) {
    uv[0] = box->umax;
    uv[1] = std::clamp(uv[1], box->vmin, box->vmax);
  } else {
    if ((vcode & 1) && uv[1] < box->vmin + 0.001)
      uv[1] = box->vmin;
    else if ((vcode & 2) && uv[1] > box->vmax - 0.001)
      uv[1] = box->vmax;
    else
      return -1;
    uv[0] = std::clamp(uv[0], box->umin, box->umax);
  }
  // The snap may have left the old span, so both directions search afresh.
  int uh = -1, vh = -1;
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  return 0;
}

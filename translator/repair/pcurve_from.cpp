// The closest point of a pcurve to a point from a good start parameter:
// damped Newton steps, then a bracketed secant search inside one breakpoint
// interval, and the general pcurve projection when both fail.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "heal_internal.h"
#include "rk_geo_numerics.h"

// A point is projected by sliding a start parameter along the curve until the curve point stops
// moving. Newton runs first, on control arrays unpacked from the pcurve and relative to its
// origin; where it ends without settling, its last parameter picks the interval for the bracket
// search, which works on the pcurve itself with the point as given. A failed evaluation or a
// vanishing derivative in Newton skips the bracket and goes straight to the general projection.
// The caller's results are written by a phase only once it has succeeded.
int get_pcurve_control_arrays(const gco_pcurve *pc, int m, pcurve_control_arrays *out) {
  out->degree = pc->degree;
  out->npoints = pc->npoints;
  out->nknots = pc->degree + pc->npoints - 1;
  out->rational = pc->rational;
  // One allocation holds the points, the weights and the basis work space, so the caller frees
  // memory and nothing else.
  const size_t n = 3 * static_cast<size_t>(pc->npoints) + pc->npoints +
                   (2 * static_cast<size_t>(pc->degree) + 2) * (m > 0 ? m : 1);
  out->memory = static_cast<double *>(std::malloc(n * sizeof(double)));
  if (!out->memory) return -1;
  out->xyz = out->memory;
  out->weights = out->xyz + 3 * pc->npoints;
  out->work = out->weights + pc->npoints;
  for (int i = 0; i < pc->npoints; ++i) {
    for (int c = 0; c < 3; ++c) out->xyz[3 * i + c] = pc->points[4 * i + c];
    out->weights[i] = pc->rational ? pc->points[4 * i + 3] : 1.0;
  }
  return 0;
}

// The caller frees the list. Degree 3 with 7 points gives the 5 values 0 to 4, hence 4 intervals;
// no list gives 0.
int make_index_breakpoints(int degree, int npoints, double **list) {
  const int n = npoints - degree + 1;
  *list = n > 0 ? static_cast<double *>(std::malloc(n * sizeof(double))) : nullptr;
  if (!*list) return 0;
  for (int i = 0; i < n; ++i) (*list)[i] = i;
  return n;
}

namespace {

struct curve_eval {
  double C[3], D[3]; // point and first derivative
};

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// g(s) = (X - C(s)) . C'(s)
double slope_g(const double *X, const curve_eval &e) {
  // This is minus the derivative of half the squared distance: positive means the foot lies ahead,
  // negative behind, and a change from plus to minus marks a nearest point.
  const double r[3] = {X[0] - e.C[0], X[1] - e.C[1], X[2] - e.C[2]};
  return dot(r, e.D);
}

bool eval_at(gco_pcurve *pc, double t, curve_eval &e) {
  double row[6];
  if (eval_nurbs_pcurve_derivs(pc, 1, &t, 0, row) != 0) return false;
  for (int c = 0; c < 3; ++c) e.C[c] = row[c], e.D[c] = row[3 + c];
  return true;
}

int sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

struct found {
  double foot[3], param, distance;
};

// The Newton phase on the control arrays (X relative to the origin): true
// with the result, false when it hands over (t holds where it ended; *general
// is set when the general projection must answer at once).
bool newton_phase(const gco_pcurve *pc, const pcurve_control_arrays &a, const double *X, double eps,
                  double &t, bool *general, found &out) {
  const int p = a.degree;
  const double spacing = (pc->knots[a.nknots - 1] - pc->knots[0]) / a.nknots;
  // Starting from X itself lets the first step finish at once when the curve already passes within
  // 0.01 * eps of the point.
  double prev_c[3] = {X[0], X[1], X[2]}, prev1 = spacing, prev2 = spacing;
  int oscillations = 0, first = -1;
  std::vector<double> basis(2 * (p + 1));
  for (int step = 1; step <= 10; ++step) {
    double row[6];
    if (find_knot_span(a.nknots, p, pc->knots, t, &first) != 0 ||
        bspline_basis_at_span(p, pc->knots, t, 1, first, basis.data()) != 0 ||
        eval_curve_derivs_from_basis(a.xyz, a.weights, p, a.rational, 3, 1, basis.data(), first,
                                     nullptr, row) != 0)
      return *general = true, false;
    if (heal::distance3(row, prev_c) < 0.01 * eps) {
      for (int c = 0; c < 3; ++c) out.foot[c] = row[c] + pc->origin[c];
      out.param = t;
      out.distance = heal::distance3(row, X);
      return true;
    }
    for (int c = 0; c < 3; ++c) prev_c[c] = row[c];
    const double dd = dot(row + 3, row + 3);
    // The step divides by this squared length, so a nearly vanishing derivative cannot be used.
    if (dd < 1e-11) return *general = true, false;
    const double r[3] = {X[0] - row[0], X[1] - row[1], X[2] - row[2]};
    double s = dot(r, row + 3) / dd;
    bool stop = false;
    // A step is held to the mean knot spacing, so that a poor slope does not throw t far along the
    // curve.
    if (std::fabs(s) > spacing) {
      s = s > 0 ? spacing : -spacing;
    } else if (step >= 4) {
      if (sign(s) != sign(prev1)) {
        // Sign changes in a row mean t is jumping across the foot. With one at steps 2, 3, 4 and
        // 5, the fifth step is still taken and the loop then ends.
        stop = oscillations >= 3;
        ++oscillations;
      } else {
        oscillations = 0;
        if (sign(prev1) == sign(prev2) && std::fabs(s) < std::fabs(prev1) &&
            std::fabs(prev1) < std::fabs(prev2)) {
          // Steps that shrink steadily on one side are lengthened to cover part of what remains:
          // 0.08, 0.04, 0.02 give r1 = r2 = 0.5, a factor of 1.5 and a step of 0.03.
          const double r1 = s / prev1, r2 = prev1 / prev2;
          if (r1 > 0.2 * r2) s *= r1 < 0.75 * r2 ? 1 + 0.25 * r1 : 1 + (3 * r1 + r2) / 4;
        }
      }
    } else if (step >= 2 && sign(s) != sign(prev1)) {
      ++oscillations;
    }
    t += s;
    prev2 = prev1, prev1 = s;
    if (stop) break;
  }
  return false;
}

// The bracket phase: true with the result.
bool bracket_phase(gco_pcurve *pc, const double *X, double eps, double t, found &out) {
  int count = 0;
  double *list = nullptr;
  if (pc->kind == 'n')
    get_distinct_knots(pc->knots, pc->npoints + pc->degree - 1, pc->degree, &count, &list);
  else
    count = make_index_breakpoints(pc->degree, pc->npoints, &list);
  const std::vector<double> b(list, list + (list ? count : 0));
  std::free(list);
  const int n = static_cast<int>(b.size()) - 1; // intervals
  if (n < 1) return false;
  // A t beyond either end falls into the first or last interval; one on a breakpoint stays in the
  // interval before it.
  int k = 0;
  while (k + 1 < n && t > b[k + 1]) ++k;
  double L = b[k], R = b[k + 1];
  curve_eval eL, eR;
  if (!eval_at(pc, L, eL) || !eval_at(pc, R, eR)) return false;
  double gL = slope_g(X, eL), gR = slope_g(X, eR);
  // The slope at an end can show that the foot lies outside, so the search moves over by one
  // interval at most, reusing the end both share.
  if (gL < 0 && k > 1) {
    --k, R = L, eR = eL, gR = gL, L = b[k];
    if (!eval_at(pc, L, eL)) return false;
    gL = slope_g(X, eL);
  } else if (gR > 0 && k + 1 < n) {
    ++k, L = R, eL = eR, gL = gR, R = b[k + 1];
    if (!eval_at(pc, R, eR)) return false;
    gR = slope_g(X, eR);
  }
  // Without a change from plus to minus there is no minimum to close in on, and slopes that are
  // both tiny give no direction.
  if (!(gL >= 0 && gR <= 0) || (std::fabs(gL) < eps && std::fabs(gR) < eps)) return false;
  double sL = gL / dot(eL.D, eL.D), sR = gR / dot(eR.D, eR.D);
  // The secant runs on slopes turned into parameter steps: L = 0, R = 1, sL = 0.3, sR = -0.1 give
  // 0.75. The range test below also turns away a NaN from a zero derivative.
  double trial = L + (R - L) * sL / (sL - sR);
  if (!(trial >= L && trial <= R)) return false;
  const double L0 = L, R0 = R;
  double prev[3] = {eL.C[0], eL.C[1], eL.C[2]};
  for (int it = 1; it <= 50; ++it) {
    curve_eval eT;
    if (!eval_at(pc, trial, eT)) return false;
    if (heal::distance3(eT.C, prev) < 0.01 * eps) {
      for (int c = 0; c < 3; ++c) out.foot[c] = eT.C[c];
      out.param = trial;
      out.distance = heal::distance3(eT.C, X);
      return true;
    }
    for (int c = 0; c < 3; ++c) prev[c] = eT.C[c];
    const double gT = slope_g(X, eT), sT = gT / dot(eT.D, eT.D);
    // The trial replaces the end whose slope has its sign, which keeps the root between L and R.
    if (gL * gT < 0)
      R = trial, gR = gT, sR = sT;
    else
      L = trial, gL = gT, sL = sT;
    // Halving takes over when the secant's denominator would be too small to trust.
    const bool flat =
        (std::fabs(gL) < eps && std::fabs(gR) < eps) || (R - L < eps && std::fabs(sL - sR) < eps);
    trial = flat ? 0.5 * (L + R) : L + (R - L) * sL / (sL - sR);
    if (it < 16) continue;
    curve_eval eM;
    const double mid = 0.5 * (L + R);
    // After 15 rounds an end that has never moved while the trials crowd the other one is pulled
    // in by a hundredth of the interval, which changes the secant's slope.
    if (std::fabs(L - L0) < eps && trial > mid) {
      const double m = 0.99 * L + 0.01 * R;
      if (eval_at(pc, m, eM)) L = m, gL = slope_g(X, eM), sL = gL / dot(eM.D, eM.D);
    } else if (std::fabs(R - R0) < eps && trial < mid) {
      const double m = 0.99 * R + 0.01 * L;
      if (eval_at(pc, m, eM)) R = m, gR = slope_g(X, eM), sR = gR / dot(eM.D, eM.D);
    } else if (it >= 31 && (trial > R - 0.05 * (R - L) || trial < L + 0.05 * (R - L))) {
      // Late trials that still hug one end cut a fifth off the far side, but only if the slope
      // changes sign between the cut and the trial, so the root stays inside.
      const bool last = trial > R - 0.05 * (R - L);
      const double m = last ? 0.8 * L + 0.2 * R : 0.2 * L + 0.8 * R;
      curve_eval eTr;
      if (eval_at(pc, m, eM) && eval_at(pc, trial, eTr)) {
        const double gm = slope_g(X, eM), gt = slope_g(X, eTr);
        if (gm * gt < 0) {
          if (last)
            L = m, gL = gm, sL = gm / dot(eM.D, eM.D);
          else
            R = m, gR = gm, sR = gm / dot(eM.D, eM.D);
        }
      }
    }
  }
  return false;
}

} // namespace

int project_point_to_pcurve_from(gco_pcurve *pc, const double *X, double eps, double t,
                                 double foot[3], double *param, double *distance) {
  found r{};
  bool general = !pc || !pc->knots || !pc->points || pc->npoints < 2;
  pcurve_control_arrays a{};
  if (!general && get_pcurve_control_arrays(pc, 1, &a) == 0) {
    // The control points are stored relative to the origin, so the point is moved to them for
    // Newton.
    const double Xr[3] = {X[0] - pc->origin[0], X[1] - pc->origin[1], X[2] - pc->origin[2]};
    bool done = newton_phase(pc, a, Xr, eps, t, &general, r);
    std::free(a.memory);
    if (!done && !general) done = bracket_phase(pc, X, eps, t, r);
    if (done) {
      for (int c = 0; c < 3; ++c) foot[c] = r.foot[c];
      *param = r.param;
      *distance = r.distance;
      return 0;
    }
  }
  // Also reached when the arrays could not be allocated.
  return pc ? project_point_to_pcurve(pc, X, eps, foot, param, distance) : -1;
}

// The closest-point queries on surfaces of revolution, tabulated cylinders
// and ruled surfaces as the kernel's service runs the projection routines: a
// start value (or the middle of the ranges), at most 100 damped Newton
// iterations, the knot snaps and the fallback. Shared by the projection
// tests and the OpenCASCADE comparison.
#pragma once

#include "kernel_test_util.h"

namespace kt {

// The status stays -1 on every early return, so a failed evaluation or step needs no code of its
// own. On convergence, iterations is the number of steps applied before the final evaluation.
struct query_result {
  int status = -1;
  int iterations = 0;
  bool snapped = false;
};

// Only kinds 2 and 6 are asked for their own extents; any other kind, or no generator, counts as
// running from 0 to 1 and gives 0.5.
inline double range_middle(const gco_generator *g) {
  double lo = 0.0, hi = 1.0;
  if (g && (g->kind == 2 || g->kind == 6)) get_generator_extents(g, &lo, &hi);
  return 0.5 * (lo + hi);
}

inline query_result project_to_srev(const double p[3], gco_srevolution *sr, double tol,
                                    double uv[2], double S[9]) {
  query_result r;
  if (find_srev_start_uv(p, sr, &uv[0], &uv[1]) != 0) {
    uv[0] = range_middle(sr->generator);
    uv[1] = 0.5 * (sr->start_angle + sr->end_angle);
  }
  int uclosed, vclosed, code, second;
  gco_param_box box;
  check_srev_closed(sr, &uclosed, &vclosed, &box);
  get_srev_degeneracy_tol(sr, 0.001, &code, &second, &box);
  double ends[6], a[3];
  if (get_line_direction(sr->axis, ends, a) != 0) return r;
  // Twice the tolerance keeps the first pass from counting as converged before any step has been
  // measured. The zero previous steps mean the first step has nothing to reverse.
  double length = 2 * tol, pdu = 0, pdv = 0;
  int span = -1;
  for (; r.iterations < 100; ++r.iterations) {
    if (eval_srev_point_derivs(uv, sr, S, &span) != 0) return r;
    // The test follows the evaluation, so S belongs to the uv handed back, while length is still
    // that of the step before.
    if (length < tol) {
      r.status = 0;
      return r;
    }
    double du, dv;
    int flag = 0;
    if (srev_newton_step(p, S, ends, a, &du, &dv, &length, &flag) != 0) return r;
    apply_srev_step(uv, du, dv, pdu, pdv, uclosed, vclosed, code, &box, span, sr);
    pdu = du;
    pdv = dv;
  }
  // Reached only after 100 steps without convergence. The snap may move uv to a knot, but the
  // status comes from the fallback, which runs either way.
  if (sr->generator->kind == 6 && snap_srev_to_knot(uv, p, S, span, sr) == 0) r.snapped = true;
  r.status = project_point_to_srev_fallback(p, sr, tol, S, uv);
  return r;
}

inline query_result project_to_tcyl(const double p[3], gco_tcylinder *tc, double tol, double uv[2],
                                    double S[9]) {
  query_result r;
  if (find_tcyl_start_uv(p, tc, &uv[0], &uv[1]) != 0) {
    uv[0] = range_middle(tc->generator);
    uv[1] = 0.5 * (tc->low_bound + tc->high_bound);
  }
  int uclosed, vclosed;
  gco_param_box box;
  check_tcyl_closed(tc, &uclosed, &vclosed, &box);
  double length = 2 * tol, pdu = 0, pdv = 0;
  int span = -1, crossings = 0;
  for (; r.iterations < 100; ++r.iterations) {
    if (eval_tcyl_point_derivs(uv, tc, S, &span) != 0) return r;
    if (length < tol) {
      r.status = 0;
      return r;
    }
    double du, dv, error;
    int flag, crossed;
    if (compute_uv_newton_step(p, S, &du, &dv, &error, &flag) != 0) return r;
    length = error;
    apply_tcyl_step(uv, du, dv, pdu, pdv, uclosed, span, tc, &crossed);
    // Only crossings in a row count: one step that stays in its span starts again from 0. The
    // eleventh tries the snap, and if that fails the iteration goes on. A snap there leaves
    // iterations at 10, as the current pass is not yet counted.
    crossings = crossed ? crossings + 1 : 0;
    if (crossings > 10 && snap_tcyl_to_knot(uv, du, dv, span, tc, S) == 0) {
      r.snapped = true;
      r.status = 0;
      return r;
    }
    pdu = du;
    pdv = dv;
  }
  return r;
}

inline query_result project_to_rsurface(const double p[3], gco_rsurface *rs, double tol,
                                        double uv[2], double S[9]) {
  query_result r;
  double start_distance;
  find_rsurface_start_uv(p, rs, &uv[0], &uv[1], &start_distance);
  // A start within a hundredth of the tolerance is taken as the foot without a step; S is still
  // filled for the caller.
  if (start_distance < 0.01 * tol && eval_rsurface_point_derivs(uv, rs, S) == 0) {
    r.status = 0;
    return r;
  }
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box;
  check_rsurface_closed(rs, &uclosed, &vclosed, &box);
  get_rsurface_degeneracy(rs, &ucode, &vcode, &box);
  // The steps are held to the unit square, whatever box the two calls above filled in.
  box = {0, 0, 1, 1};
  double length = 2 * tol, pdu = 0, pdv = 0;
  for (; r.iterations < 100; ++r.iterations) {
    if (eval_rsurface_point_derivs(uv, rs, S) != 0) return r;
    if (length < tol) {
      r.status = 0;
      return r;
    }
    double du, dv;
    int flag;
    if (compute_uv_newton_step(p, S, &du, &dv, &length, &flag) != 0) return r;
    apply_rsurface_step(uv, du, dv, pdu, pdv, ucode, vcode, uclosed, &box);
    pdu = du;
    pdv = dv;
  }
  return r;
}

} // namespace kt

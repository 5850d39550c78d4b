// Newton projection of a point onto psurfaces, surfaces of revolution,
// tabulated cylinders and ruled surfaces: the order of the start guesses,
// the damped steps, the span handling, the restarts and the collapsed-edge
// treatment around the per-type routines.
#include "geometry_internal.h"

#include <cmath>

#include "rk_shell.h"

namespace {

constexpr double kPi = 3.141592653589793;

double gap(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(vec_dot(d, d));
}

// The middle of a generator's curve range (0.5 for a string or when the
// range cannot be had).
double generator_middle(const gco_generator *g) {
  double s, e;
  if (g && g->kind != GCO_STRING && get_generator_extents(g, &s, &e) == 0) return 0.5 * (s + e);
  return 0.5;
}

// u within e of an end that a degeneracy code collapses.
bool near_collapsed_end(double u, int code, const gco_param_box &box, double e) {
  return ((code == 1 || code == 3) && std::fabs(u - box.umin) < e) ||
         ((code == 2 || code == 3) && std::fabs(u - box.umax) < e);
}

// The psurface projection's knot vectors and basis buffers live for one
// call; every return releases them.
struct inversion_scope {
  ~inversion_scope() {
    psurface_inversion.surface = nullptr;
    psurface_inversion.uknots.clear();
    psurface_inversion.vknots.clear();
  }
};

double uknot(int i) { return psurface_inversion.uknots[i]; }
double vknot(int i) { return psurface_inversion.vknots[i]; }

// One Newton pass over a psurface: its outcome and the state the caller's
// recovery needs.
struct psurface_pass {
  bool converged = false;
  int ucount = 0, vcount = 0; // consecutive span crossings
  double last_u = 0, last_v = 0;
  int uhint = -1, vhint = -1;
};

struct psurface_setup {
  gco_psurface *ps;
  const double *p;
  double tol;
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box;
};

psurface_pass run_psurface_pass(const psurface_setup &s, int pass, double values[9], double uv[2]) {
  psurface_pass r;
  double previous = 2 * s.tol, pdu = 0, pdv = 0, last_du = 0, last_dv = 0;
  int backoffs = 0;
  bool crossed = false;
  for (int it = 0; it < 100; ++it) {
    if (eval_psurface_uv_derivs(uv, s.ps, values, &r.uhint, &r.vhint) != 0) return r;
    if (previous < s.tol) {
      r.converged = true;
      return r;
    }
    double du, dv, length;
    int parallel = 0;
    if (compute_uv_newton_step(s.p, values, &du, &dv, &length, &parallel) != 0) return r;
    if (it > 0 && length > previous && !crossed && backoffs < 2 && !parallel) {
      uv[0] -= 0.75 * last_du;
      uv[1] -= 0.75 * last_dv;
      last_du *= 0.25;
      last_dv *= 0.25;
      ++backoffs;
      continue;
    }
    r.last_u = uv[0];
    r.last_v = uv[1];
    backoffs = 0;
    int ucross = 0, vcross = 0;
    apply_uv_newton_step(uv, du, dv, pdu, pdv, s.uclosed, s.vclosed, r.uhint, r.vhint, s.ps, it,
                         &ucross, &vcross);
    if (s.ucode & 1) uv[0] = std::max(uv[0], s.box.umin);
    if (s.ucode & 2) uv[0] = std::min(uv[0], s.box.umax);
    if (s.vcode & 1) uv[1] = std::max(uv[1], s.box.vmin);
    if (s.vcode & 2) uv[1] = std::min(uv[1], s.box.vmax);
    r.ucount = ucross ? r.ucount + 1 : 0;
    r.vcount = vcross ? r.vcount + 1 : 0;
    crossed = ucross || vcross;
    if (du * pdu + dv * pdv < 0 && (r.ucount > 20 || (r.vcount > 20 && pass == 0))) return r;
    pdu = du;
    pdv = dv;
    last_du = uv[0] - r.last_u;
    last_dv = uv[1] - r.last_v;
    previous = length;
  }
  return r;
}

// The start of a psurface projection that has none: 1 when the guess is
// already the answer, 0 to iterate from uv.
int psurface_start(const psurface_setup &s, double values[9], double uv[2]) {
  const gco_psurface *ps = s.ps;
  const double u0 = uknot(0), u1 = uknot(ps->ncols - 1), v0 = vknot(0), v1 = vknot(ps->nrows - 1);
  double distance = 0;
  int guessed;
  if (ps->degree_u == 1 && ps->degree_v == 1) {
    guessed = seed_psurface_from_control_net(s.p, s.ps, &uv[0], &uv[1]);
    distance = 10 * s.tol;
  } else {
    guessed = seed_psurface_from_isocurves(s.p, s.ps, &uv[0], &uv[1], &distance);
  }
  if (guessed != 0) {
    uv[0] = 0.5 * (u0 + u1);
    uv[1] = 0.5 * (v0 + v1);
    return 0;
  }
  int uh = -1, vh = -1;
  if (distance < 0.01 * s.tol && eval_psurface_uv_derivs(uv, ps, values, &uh, &vh) == 0) return 1;
  // Off the boundary, where the steps are freest.
  auto pull = [](double t, double lo, double hi) {
    const double range = hi - lo, middle = 0.5 * (lo + hi);
    return range > 5 ? t + 0.01 * (middle - t) / range : 0.99 * t + 0.005 * (lo + hi);
  };
  uv[0] = pull(uv[0], u0, u1);
  uv[1] = pull(uv[1], v0, v1);
  return 0;
}

// A start outside the box moves in by one period (closure-aware starts).
void wrap_start(double *t, double lo, double hi) {
  if (*t > hi)
    *t -= hi - lo;
  else if (*t < lo)
    *t += hi - lo;
}

// Brings v into the angle range of the box after a projection onto a
// surface of revolution.
void settle_angle(double *v, const gco_param_box &box, bool closed) {
  const double turn = 2 * kPi;
  if (!(*v < box.vmin || *v > box.vmax)) return;
  if (closed && *v < box.vmin)
    *v += turn * (std::floor((box.vmin - *v) / turn) + 1); // into (start, start + 2pi]
  else if (closed)
    *v -= turn * std::ceil((*v - box.vmax) / turn); // into (end - 2pi, end]
  else
    *v -= turn * std::ceil((*v - 0.5 * (box.vmin + box.vmax) - kPi) / turn); // (mid - pi, mid + pi]
}

// The surface of revolution's set-up for its passes.
struct srev_setup {
  gco_srevolution *sr;
  const double *p;
  double tol;
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box;
  double ends[6], axis[3];
};

// One pass: true when it converged; *span is the generator span last used.
bool run_srev_pass(const srev_setup &s, int pass, double *previous, double S[9], double uv[2],
                   int *span) {
  double pdu = 0, pdv = 0;
  int rotate_only = 1;
  for (int it = 0; it < 100; ++it) {
    if (eval_srev_point_derivs(uv, s.sr, S, span) != 0) return false;
    if (*previous < s.tol) return true;
    double du, dv, length;
    int flag = 0;
    if (srev_newton_step(s.p, S, s.ends, s.axis, &du, &dv, &length, &flag) != 0) return false;
    if (it < rotate_only && std::fabs(dv) > 0.05) du = 0;
    // Off a pole where the angle has stopped moving.
    if (pass == 0 && (it == 50 || it == 80) && near_collapsed_end(uv[0], s.ucode, s.box, 0.001) &&
        dv < 1e-7)
      dv = it == 50 ? 1.57 : kPi;
    const double before = uv[1];
    apply_srev_step(uv, du, dv, pdu, pdv, s.uclosed, s.vclosed, s.ucode, &s.box, *span, s.sr);
    if (it < 2 && std::fabs((uv[1] - before) - dv) > 0.05 * (s.box.vmax - s.box.vmin))
      ++rotate_only;
    pdu = du;
    pdv = dv;
    *previous = length;
  }
  return false;
}

// The corner seeds, the start, the Newton passes and their recoveries.
int psurface_method(const psurface_setup &s, int use_start, double values[9], double uv[2]) {
  gco_psurface *ps = s.ps;
  const double *p = s.p;
  if (invert_point_on_psurface(p, ps, s.tol, s.ucode, s.vcode, s.uclosed, s.vclosed, use_start,
                               &s.box, values, uv) == 0)
    return 0;
  if (use_start != 1 && psurface_start(s, values, uv) == 1) return 0;
  psurface_pass r = run_psurface_pass(s, 0, values, uv);
  if (r.converged) return 0;
  if (r.ucount > 20 || r.vcount > 20)
    return break_knot_oscillation(uv, r.last_u, r.last_v, r.uhint, r.vhint, ps, values, r.ucount,
                                  r.vcount, s.uclosed, s.vclosed) == 0
               ? 0
               : -1;
  if (invert_point_by_isocurves(p, ps, &uv[0], &uv[1]) == 0) {
    uv[0] = 0.999 * uv[0] + 0.0005 * (uknot(0) + uknot(ps->ncols - 1));
    uv[1] = 0.999 * uv[1] + 0.0005 * (vknot(0) + vknot(ps->nrows - 1));
    r = run_psurface_pass(s, 1, values, uv);
    if (r.converged) return 0;
  }
  if (s.ucode == 0 && s.vcode == 0) return -1;
  return snap_to_degenerate_edge(ps, s.ucode, s.vcode, &s.box, values, uv);
}

} // namespace

int project_point_to_psurface(const double p[3], gco_psurface *ps, double tol, int use_start,
                              int closure_aware, double values[9], double uv[2]) {
  if (!ps) return -1;
  psurface_setup s{ps, p, tol, 0, 0, 0, 0, {}};
  check_psurface_closed(ps, &s.uclosed, &s.vclosed, &s.box);
  if (closure_aware != 1) s.uclosed = s.vclosed = 0;
  if (use_start == 1 && closure_aware == 1) {
    wrap_start(&uv[0], s.box.umin, s.box.umax);
    wrap_start(&uv[1], s.box.vmin, s.box.vmax);
  }
  if (ps->kind != 'n' && ps->kind != 's' && ps->kind != 'z') {
    log_error("  Unsupported surface\n");
    return -1;
  }
  gco_param_box degenerate_box;
  get_psurface_degeneracy(ps, &s.ucode, &s.vcode, &degenerate_box);
  inversion_scope scope;
  if (begin_psurface_inversion(ps) != 0) return -1;
  return settle_psurface_foot(p, ps, tol, psurface_method(s, use_start, values, uv), values, uv);
}

int project_point_to_srev(const double p[3], gco_srevolution *sr, double tol, int use_start,
                          int closure_aware, double values[9], double uv[2]) {
  if (!sr) return -1;
  if (use_start != 1 && find_srev_start_uv(p, sr, &uv[0], &uv[1]) != 0) {
    uv[0] = generator_middle(sr->generator);
    uv[1] = 0.5 * (sr->start_angle + sr->end_angle);
  }
  srev_setup s{sr, p, tol, 0, 0, 0, 0, {}, {}, {}};
  gco_param_box closure_box;
  if (closure_aware == 1) check_srev_closed(sr, &s.uclosed, &s.vclosed, &closure_box);
  get_srev_degeneracy_tol(sr, 0.001, &s.ucode, &s.vcode, &s.box);
  if (get_line_direction(sr->axis, s.ends, s.axis) != 0) return -1;
  double previous = 2 * tol;
  int span = -1, result = -1;
  for (int pass = 0; pass < 2; ++pass) {
    if (run_srev_pass(s, pass, &previous, values, uv, &span)) {
      result = 0;
      if (pass == 1) break;
      // The foot may lie across the axis from where the iteration went.
      const double across[2] = {uv[0], uv[1] < kPi ? uv[1] + kPi : uv[1] - kPi};
      double other[9];
      int other_span = span;
      if (eval_srev_point_derivs(across, sr, other, &other_span) == 0 &&
          gap(other, p) <= gap(values, p) && !near_collapsed_end(uv[0], s.ucode, s.box, 1e-6)) {
        uv[1] = across[1];
        previous = 2 * tol;
        continue;
      }
      break;
    }
    if (near_collapsed_end(uv[0], s.ucode, s.box, 1e-4)) {
      result = 0;
      break;
    }
    result = sr->generator && sr->generator->kind == GCO_PCURVE
                 ? snap_srev_to_knot(uv, p, values, span, sr)
                 : -1;
    if (result != -1) break;
    if (project_point_to_srev_fallback(p, sr, tol, values, uv) != 0) break;
    result = 0;
    previous = 2 * tol;
  }
  settle_angle(&uv[1], s.box, s.vclosed != 0);
  return settle_srev_foot(p, sr, tol, result, values, uv);
}

namespace {

// The start and the Newton iteration with its knot snap.
int tcyl_method(const double p[3], gco_tcylinder *tc, double tol, int use_start, int closure_aware,
                double values[9], double uv[2]) {
  if (use_start != 1 && find_tcyl_start_uv(p, tc, &uv[0], &uv[1]) != 0) {
    uv[0] = generator_middle(tc->generator);
    uv[1] = 0.5 * (tc->low_bound + tc->high_bound);
  }
  int uclosed = 0, vclosed = 0;
  gco_param_box box;
  if (closure_aware == 1) check_tcyl_closed(tc, &uclosed, &vclosed, &box);
  double previous = 2 * tol, pdu = 0, pdv = 0;
  int span = -1, crossings = 0;
  for (int it = 0; it < 100; ++it) {
    if (eval_tcyl_point_derivs(uv, tc, values, &span) != 0) return -1;
    if (previous < tol) return 0;
    double du, dv, length;
    int parallel = 0, crossed = 0;
    if (compute_uv_newton_step(p, values, &du, &dv, &length, &parallel) != 0) return -1;
    apply_tcyl_step(uv, du, dv, pdu, pdv, uclosed, span, tc, &crossed);
    crossings = crossed ? crossings + 1 : 0;
    if (crossings > 10 && snap_tcyl_to_knot(uv, du, dv, span, tc, values) == 0) return 0;
    pdu = du;
    pdv = dv;
    previous = length;
  }
  return -1;
}

// The ruled surface's start through its psurface form, mapped into 0..1;
// uv is left alone when the conversion fails.
void rsurface_start_by_psurface(const double p[3], const gco_rsurface *rs, double tol,
                                int closure_aware, double values[9], double uv[2]) {
  gco_psurface *ps = nullptr;
  if (rsurface_to_psurface(rs, &ps) != 0 || !ps) {
    if (ps) free_psurface(&ps);
    return;
  }
  double found[2] = {0, 0};
  project_point_to_psurface(p, ps, tol, 0, closure_aware, values, found);
  gco_param_box box;
  get_psurface_param_box(ps, &box);
  const double ur = box.umax - box.umin, vr = box.vmax - box.vmin;
  uv[0] = ur > 1e-4 ? (found[0] - box.umin) / ur : found[0];
  uv[1] = vr > 1e-4 ? (found[1] - box.vmin) / vr : found[1];
  free_psurface(&ps);
}

// The start (through the psurface form when the guess fails) and the
// Newton iteration.
int rsurface_method(const double p[3], gco_rsurface *rs, double tol, int use_start,
                    int closure_aware, double values[9], double uv[2]) {
  if (use_start == 0) {
    double distance = 0;
    if (find_rsurface_start_uv(p, rs, &uv[0], &uv[1], &distance) != 0)
      rsurface_start_by_psurface(p, rs, tol, closure_aware, values, uv);
    else if (distance < 0.01 * tol && eval_rsurface_point_derivs(uv, rs, values) == 0)
      return 0;
  }
  int uclosed = 0, vclosed = 0, ucode = 0, vcode = 0;
  gco_param_box box;
  check_rsurface_closed(rs, &uclosed, &vclosed, &box);
  get_rsurface_degeneracy(rs, &ucode, &vcode, &box);
  box = {0, 0, 1, 1};
  double previous = 2 * tol, pdu = 0, pdv = 0;
  for (int it = 0; it < 100; ++it) {
    if (eval_rsurface_point_derivs(uv, rs, values) != 0) return -1;
    if (previous < tol) return 0;
    double du, dv, length;
    int parallel = 0;
    if (compute_uv_newton_step(p, values, &du, &dv, &length, &parallel) != 0) return -1;
    apply_rsurface_step(uv, du, dv, pdu, pdv, ucode, vcode, uclosed, &box);
    pdu = du;
    pdv = dv;
    previous = length;
  }
  return -1;
}

} // namespace

int project_point_to_tcyl(const double p[3], gco_tcylinder *tc, double tol, int use_start,
                          int closure_aware, double values[9], double uv[2]) {
  if (!tc) return -1;
  const int found = tcyl_method(p, tc, tol, use_start, closure_aware, values, uv);
  return settle_tcyl_foot(p, tc, tol, found, values, uv);
}

int project_point_to_rsurface(const double p[3], gco_rsurface *rs, double tol, int use_start,
                              int closure_aware, double values[9], double uv[2]) {
  if (!rs) return -1;
  const int found = rsurface_method(p, rs, tol, use_start, closure_aware, values, uv);
  return settle_rsurface_foot(p, rs, tol, found, values, uv);
}

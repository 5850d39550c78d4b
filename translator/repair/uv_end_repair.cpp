// The ends of edge uv curves and their last check: the exact uv curve of an
// edge in a plane, the free parameter of list ends at a pole, and the forced
// fit of the last resort with its distance check.
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

int project_pcurve_to_plane_uv(const gco_plane *plane, gco_pcurve *pcurve, double ends[6],
                               gco_pcurve **out) {
  if (!plane || !pcurve || !ends || !out || pcurve->npoints < 1 || !pcurve->points) return -1;
  gco_pcurve *copy = copy_pcurve(&pcurve);
  if (!copy) return -1;
  if (trim_pcurve(&copy) != 0 || !copy || !copy->points || copy->npoints < 1) {
    if (copy) free_pcurve(&copy);
    return -1;
  }
  const double *O = plane->org, *Au = plane->uvec, *Av = plane->vvec;
  auto coordinates = [&](const double *X, double *u, double *v) {
    double d[3];
    vec_subtract(X, O, d);
    *u = vec_dot(d, Au), *v = vec_dot(d, Av);
  };
  double c[3], ou, ov;
  copy_point3(copy->origin, c);
  coordinates(c, &ou, &ov);
  const int n = copy->npoints;
  for (int i = 0; i < n; ++i) {
    double *P = copy->points + 4 * i, X[3], u, v;
    for (int k = 0; k < 3; ++k) X[k] = c[k] + P[k];
    coordinates(X, &u, &v);
    P[0] = u - ou, P[1] = v - ov, P[2] = 0;
    if (i == 0 || i == n - 1)
      for (int k = 0; k < 3; ++k) ends[(i == 0 ? 0 : 3) + k] = O[k] + u * Au[k] + v * Av[k];
  }
  copy->origin[0] = ou, copy->origin[1] = ov, copy->origin[2] = 0;
  if (copy->spans) free_pcurve_eval_data(&copy->spans);
  *out = copy;
  return 0;
}

namespace {

bool at_min(int code) { return code == 1 || code == 3; }
bool at_max(int code) { return code == 2 || code == 3; }

// The first sample a, the second b and the third c of one end of the list,
// in (u, v) pairs; the first takes the free parameter of its neighbour when
// it lies on a pole.
void snap_end(double *a, const double *b, const double *c, bool near_tests, double du, double dv,
              int ucode, int vcode, const gco_param_box &box) {
  int h = 0;
  if ((at_min(ucode) && std::fabs(a[0] - box.umin) < du) ||
      (at_max(ucode) && std::fabs(a[0] - box.umax) < du))
    h = 1;
  if ((at_min(vcode) && std::fabs(a[1] - box.vmin) < dv) ||
      (at_max(vcode) && std::fabs(a[1] - box.vmax) < dv))
    h = 2;
  if (h == 0 && near_tests) {
    // An end just beside a pole, where the list turns across the free
    // parameter: it lies on the pole.
    const double uhalf = 0.5 * (box.umax - box.umin), vhalf = 0.5 * (box.vmax - box.vmin);
    for (int side = 0; side < 4; ++side) {
      const int k = side < 2 ? 0 : 1; // the pole coordinate
      const int code = k == 0 ? ucode : vcode;
      if (!((side % 2 == 0) ? at_min(code) : at_max(code))) continue;
      const double S = side == 0   ? box.umin
                       : side == 1 ? box.umax
                       : side == 2 ? box.vmin
                                   : box.vmax;
      const double tk = k == 0 ? du : dv, tf = k == 0 ? dv : du, half = k == 0 ? vhalf : uhalf;
      const int f = 1 - k;
      if (std::fabs(b[f] - c[f]) < tf && std::fabs(b[f] - a[f]) > 100 * tf &&
          std::fabs(a[k] - S) < 10 * tk && std::fabs(a[k] - c[k]) > 100 * tk) {
        if (std::fabs(b[f] - a[f]) > half - 10 * tf) a[k] = S;
        h = k + 1;
      }
    }
  }
  if (h == 1 &&
      !(std::fabs(a[0] - b[0]) < 0.1 * du && std::fabs(a[0] - b[0]) < 0.1 * std::fabs(b[1] - a[1])))
    a[1] = b[1];
  if (h == 2 &&
      !(std::fabs(a[1] - b[1]) < 0.1 * dv && std::fabs(a[1] - b[1]) < 0.1 * std::fabs(b[0] - a[0])))
    a[0] = b[0];
}

} // namespace

int snap_uv_ends_to_poles(double *uv, int n, double /*unused*/, int ucode, int vcode,
                          const gco_param_box *box) {
  if (!uv || !box || n < 2) return 0;
  const double du = std::fmin(0.001 * (box->umax - box->umin), 0.01);
  const double dv = std::fmin(0.001 * (box->vmax - box->vmin), 0.01);
  const bool near_tests = n > 2;
  const double *third = near_tests ? uv + 4 : uv + 2;
  snap_end(uv, uv + 2, third, near_tests, du, dv, ucode, vcode, *box);
  double *last = uv + 2 * (n - 1);
  snap_end(last, last - 2, near_tests ? last - 4 : last - 2, near_tests, du, dv, ucode, vcode,
           *box);
  return 0;
}

int check_uv_curve_distance(gco_block *block, int surface, int curve, const double *uv,
                            const double *duv, const double *frames, const double *samples,
                            const double *t, int n, int k, double tol, int relax, int attempt,
                            gco_pcurve **out, const int *previous_flags) {
  if (!block || !uv || !frames || !t || !out || !previous_flags || k < 1 || n < 2) return -1;
  const int spans = n / k;
  std::vector<int> flags(spans + 1, 0);
  const int saved_mode = make_face_force_mode, saved_retry = make_face_force_retry;
  make_face_force_mode = make_face_force_retry = 1;
  gco_pcurve *fit = nullptr;
  const int fitted =
      fit_uv_segments(uv, duv, frames, samples, t, n, k, tol, relax, attempt, &fit, flags.data());
  make_face_force_mode = saved_mode, make_face_force_retry = saved_retry;
  if (fitted != 0 || !fit) return -1;
  // Every span was accepted by force: the ones the last ordinary fit refused
  // are measured against the edge, and a curve that strays beyond the
  // tolerance is no fit.
  double worst = 0;
  for (int s = 0; s < spans; ++s) {
    if (previous_flags[s] == 0) continue;
    for (int j = s * k + 1; j < s * k + k && j < n; ++j) {
      double w[3], P[3], foot[3], param, g, h;
      if (eval_pcurve_points(fit, 1, t + j, 0, w) != 0 ||
          eval_surface_points(block->slots, surface, 1, w, P) != 0 ||
          project_point_to_curve_tol(block->slots, curve, P, 0.01 * tol, foot, &param, &g) != 0) {
        free_pcurve(&fit);
        return -1;
      }
      point_distance(P, frames + 9 * j, &h);
      if (g > 0) {
        const double *S = frames + 9 * j;
        log_info("dist to curve %f to normpt %f\n", g, h);
        log_info("      at %f %f %f, %f %f %f\n", P[0], P[1], P[2], S[0], S[1], S[2]);
      }
      worst = std::fmax(worst, g);
    }
  }
  if (worst > tol) {
    log_warn("Warning - forced uv curve of curve %d strays %f from the edge (tolerance %f)\n",
             curve, worst, tol);
    free_pcurve(&fit);
    return -1;
  }
  *out = fit;
  return 0;
}

// The psurface closest-point query as the kernel's service runs it: the
// corner seeds, then a seed from the control net or the iso curves, Newton
// steps with the knot-oscillation breaker, the iso-curve fallback and the
// snap onto collapsed edges. Shared by the inversion tests and the
// OpenCASCADE comparison.
#pragma once

#include <random>

#include "surface_fixtures.h"

namespace kt {

// 0 with uv and e (point, derivatives) of the foot of p; -1 when no query
// step could start.
inline int invert_point(const double p[3], gco_psurface *ps, double tol, double uv[2],
                        double e[9]) {
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box;
  check_psurface_closed(ps, &uclosed, &vclosed, &box);
  get_psurface_degeneracy(ps, &ucode, &vcode, &box);
  if (begin_psurface_inversion(ps) != 0) return -1;
  if (invert_point_on_psurface(p, ps, tol, ucode, vcode, uclosed, vclosed, 0, &box, e, uv) == 0)
    return 0;
  double u = 0.5 * (box.umin + box.umax), v = 0.5 * (box.vmin + box.vmax), d = 1e300;
  const int seeded = ps->degree_u == 1 && ps->degree_v == 1
                         ? seed_psurface_from_control_net(p, ps, &u, &v)
                         : seed_psurface_from_isocurves(p, ps, &u, &v, &d);
  if (seeded != 0) {
    u = 0.5 * (box.umin + box.umax);
    v = 0.5 * (box.vmin + box.vmax);
  }
  if (begin_psurface_inversion(ps) != 0) return -1;
  uv[0] = u;
  uv[1] = v;
  int uh = -1, vh = -1, ucount = 0, vcount = 0;
  double pdu = 0, pdv = 0;
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  for (int i = 0; i < 100; ++i) {
    double du, dv, error;
    int parallel;
    if (compute_uv_newton_step(p, e, &du, &dv, &error, &parallel) != 0) break;
    if (std::fabs(du) < 1e-12 && std::fabs(dv) < 1e-12) break;
    const double before[2] = {uv[0], uv[1]};
    int ux, vx;
    apply_uv_newton_step(uv, du, dv, pdu, pdv, uclosed, vclosed, uh, vh, ps, i, &ux, &vx);
    ucount = ux ? ucount + 1 : 0;
    vcount = vx ? vcount + 1 : 0;
    pdu = uv[0] - before[0];
    pdv = uv[1] - before[1];
    eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
    if (ucount > 20 || vcount > 20) {
      break_knot_oscillation(uv, before[0], before[1], uh, vh, ps, e, ucount, vcount, uclosed,
                             vclosed);
      ucount = vcount = 0;
    }
  }
  if (ucode || vcode) snap_to_degenerate_edge(ps, ucode, vcode, &box, e, uv);
  return 0;
}

} // namespace kt

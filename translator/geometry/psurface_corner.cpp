// The first attempt of point inversion on a psurface: the four corners of
// its parameter box as seeds, a corner within tolerance taken at once and a
// short Newton run from a corner that is merely near.
#include "geometry_internal.h"

#include <algorithm>
#include <cmath>

namespace {

double squared_distance(const double *a, const double *b) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) s += (a[c] - b[c]) * (a[c] - b[c]);
  return s;
}

double limited(double x, double limit) { return std::clamp(x, -limit, limit); }

// The surface and its settings for one call.
struct corner_search {
  // Settings filled in by invert_point_on_psurface; the pointers are borrowed and must stay valid
  // for the call. Corners are numbered 0 (umin, vmin), 1 (umin, vmax), 2 (umax, vmin), 3 (umax,
  // vmax). In ucode and vcode, bit 1 marks the low end as collapsed and bit 2 the high end.
  const double *p = nullptr;
  const gco_psurface *ps = nullptr;
  double tol = 0.0;
  int ucode = 0, vcode = 0, uclosed = 0, vclosed = 0, hint_mode = 0;
  const gco_param_box *box = nullptr;
  double umid = 0, vmid = 0, ulimit = 0, vlimit = 0, utol = 0, vtol = 0;
  double hint[2] = {0, 0};
  // The best record.
  bool found = false;
  double best = 0.0;
  // e holds the point, then the u derivative from index 3 and the v derivative from index 6, all
  // belonging to uv.
  double uv[2] = {0, 0}, e[9] = {};
  // The boundary points of the closed-direction tests, evaluated once.
  bool have_boundary[4] = {false, false, false, false};
  double boundary[4][3] = {};

  bool collapsed_u(int corner) const { return (ucode & (corner < 2 ? 1 : 2)) != 0; }
  bool collapsed_v(int corner) const { return (vcode & (corner % 2 == 0 ? 1 : 2)) != 0; }
  bool collapsed(int corner) const { return collapsed_u(corner) || collapsed_v(corner); }
  // Squared, like all distances here: one tolerance for a regular corner, fifty for a collapsed
  // one.
  double threshold(int corner) const { return (collapsed(corner) ? 2500.0 : 1.0) * tol * tol; }
  double held_u() const { return found ? uv[0] : hint[0]; }
  double held_v() const { return found ? uv[1] : hint[1]; }

  void record(const double at[2], const double values[9], double d2) {
    found = true;
    best = d2;
    uv[0] = at[0];
    uv[1] = at[1];
    std::copy(values, values + 9, e);
  }
  void offer(const double at[2], const double values[9], double d2) {
    // The first candidate is recorded whatever its distance; later ones must be strictly nearer,
    // so a tie keeps the earlier corner.
    if (!found || d2 < best) record(at, values, d2);
  }
  // S at one of the four boundary midpoints: 0 umin, 1 umax, 2 vmin, 3 vmax.
  const double *boundary_point(int which) {
    if (!have_boundary[which]) {
      const double at[4][2] = {
          {box->umin, vmid}, {box->umax, vmid}, {umid, box->vmin}, {umid, box->vmax}};
      // A failed evaluation is not cached, so the next request tries again.
      if (eval_psurface_points(ps, 1, at[which], boundary[which]) != 0) return nullptr;
      have_boundary[which] = true;
    }
    return boundary[which];
  }

  bool corner_wanted(int corner) const;
  void visit(int corner);
  void newton_run(int corner, double u, double v, double s[9], int uh, int vh);
  bool step_out(bool in_u, double *t, double *other, double step, const double s[9]);
};

bool corner_search::corner_wanted(int corner) const {
  // Without a hint every corner is tried. With one, the tests that apply pick the same side for
  // the same parameter, so they cannot contradict each other and at least one corner survives. For
  // a surface closed in u with box 0 to 1 and hint 0.8, only corners 2 and 3 remain.
  if (hint_mode != 1) return true;
  const bool low_u = corner < 2, low_v = corner % 2 == 0;
  const double hu = hint[0], hv = hint[1];
  bool keep = true;
  // Collapsed u boundaries split the corners by v; collapsed v boundaries by u.
  if ((ucode & 1) && hu < umid) keep = keep && (hv > vmid ? !low_v : low_v);
  if ((ucode & 2) && hu > umid) keep = keep && (hv > vmid ? !low_v : low_v);
  if ((vcode & 1) && hv < vmid) keep = keep && (hu > umid ? !low_u : low_u);
  if ((vcode & 2) && hv > vmid) {
    if (hu > umid) keep = keep && !low_u;
    if (hu < umid) keep = keep && low_u;
  }
  if (uclosed == 1) {
    if (hu > umid) keep = keep && !low_u;
    if (hu < umid) keep = keep && low_u;
  }
  if (vclosed == 1) {
    if (hv > vmid) keep = keep && !low_v;
    if (hv < vmid) keep = keep && low_v;
  }
  return keep;
}

// The corner parameters lie on clamped end knots: the corner control point
// is the surface point there.
bool on_clamped_end(const std::vector<double> &k, int p, bool low, double t, double tol) {
  // The knots run in order, so matching the first and the p-th from the end proves that all p of
  // them coincide with t.
  const int n = static_cast<int>(k.size());
  return low ? std::fabs(t - k[0]) <= tol && std::fabs(t - k[p - 1]) <= tol
             : std::fabs(t - k[n - 1]) <= tol && std::fabs(t - k[n - p]) <= tol;
}

void corner_search::visit(int corner) {
  const bool low_u = corner < 2, low_v = corner % 2 == 0;
  const double u = low_u ? box->umin : box->umax, v = low_v ? box->vmin : box->vmax;
  const std::vector<double> &U = psurface_inversion.uknots, &V = psurface_inversion.vknots;
  const int pu = ps->degree_u, pv = ps->degree_v;
  const int nU = static_cast<int>(U.size()), nV = static_cast<int>(V.size());
  // The span is given as its first control point index, or -1 when the end span is no longer than
  // 0.001. With degree 3 and 10 columns, the last span starts at column 6 and uses columns 6 to 9.
  int uh = low_u ? (U[pu] - U[pu - 1] > 0.001 ? 0 : -1)
                 : (U[nU - pu] - U[nU - pu - 1] > 0.001 ? ps->ncols - pu - 1 : -1);
  int vh = low_v ? (V[pv] - V[pv - 1] > 0.001 ? 0 : -1)
                 : (V[nV - pv] - V[nV - pv - 1] > 0.001 ? ps->nrows - pv - 1 : -1);
  double at[2] = {u, v}, s[9];
  const bool from_net =
      on_clamped_end(U, pu, low_u, u, utol) && on_clamped_end(V, pv, low_v, v, vtol);
  if (from_net) {
    // Reading the net saves an evaluation for corners that turn out to be far away. Only the point
    // is set here; the derivatives in s stay unset until the evaluations below, which must come
    // before any use of them.
    const double *cp = ps->rows[low_v ? 0 : ps->nrows - 1] + 4 * (low_u ? 0 : ps->ncols - 1);
    for (int c = 0; c < 3; ++c) s[c] = cp[c] + ps->origin[c];
  } else {
    eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
  }
  const double d2 = squared_distance(s, p), limit = threshold(corner);
  if (d2 < limit) {
    if (from_net) eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
    offer(at, s, d2);
    if (!collapsed(corner)) return;
    // At a collapsed corner one step may still get closer. Both s and at are updated in place, so
    // the second step goes on from the first, and each is kept only if it beats the best of all
    // corners so far.
    for (int k = 0; k < 2; ++k) {
      double moved;
      step_from_degenerate_corner(p, ps, ucode, vcode, uclosed, vclosed, box, s, at, ulimit, vlimit,
                                  &moved);
      if (moved < best) record(at, s, moved);
    }
    return;
  }
  // Newton starts only within a hundred times the corner's own distance limit. With tolerance
  // 0.001, a regular corner is taken below 0.001 and refined below 0.1; for a collapsed one the
  // bounds are 0.05 and 5.
  if (d2 >= 1e4 * limit) return;
  if (from_net) eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
  newton_run(corner, u, v, s, uh, vh);
}

// A step of one parameter that leaves the box: the handling of poles,
// collapsed ends, seams and closed other directions. Returns false when the
// run ends; *t holds the new value (the step undone when the other parameter
// moved instead).
bool corner_search::step_out(bool in_u, double *t, double *other, double step, const double s[9]) {
  const int code = in_u ? ucode : vcode;
  const bool closed = (in_u ? uclosed : vclosed) == 1;
  const bool other_closed = (in_u ? vclosed : uclosed) == 1;
  const double lo = in_u ? box->umin : box->vmin, hi = in_u ? box->umax : box->vmax;
  const double olo = in_u ? box->vmin : box->umin, ohi = in_u ? box->vmax : box->umax;
  const double omid = in_u ? vmid : umid, mid = in_u ? umid : vmid;
  const double limit = in_u ? ulimit : vlimit;
  const double extent = hi - lo, oextent = ohi - olo;
  const double next = *t + step;
  const bool below = next < lo;
  const int end_bit = below ? 1 : 2;
  // Half a turn in the other parameter, in the direction that keeps it inside the box.
  auto flip_other = [&] { *other += *other > omid ? -0.5 * oextent : 0.5 * oextent; };
  // Walking over a pole comes down on the opposite side: the other parameter turns by half its
  // range and this one stays put. This case must precede the plain collapsed end, which would
  // merely stop there.
  if ((code & end_bit) && other_closed) {
    flip_other();
    return true;
  }
  if (code == 3 && closed) {
    *t = below ? hi - 1e-4 * extent : lo + 1e-4 * extent;
    return true;
  }
  if (code & end_bit) {
    *t = below ? lo : hi;
    return true;
  }
  // Wrap across the seam: with a range of 0 to 1, 0.9 plus a step of 0.2 gives 0.1.
  if (closed) {
    *t = below ? next + extent : next - extent;
    return true;
  }
  if (other_closed) {
    const double *b = boundary_point(in_u ? (below ? 0 : 1) : (below ? 2 : 3));
    if (b) {
      const double x = squared_distance(b, s), here = squared_distance(s, p);
      // The other parameter is turned when the current point is more than half as far from P as
      // from the boundary midpoint, and P is nearer to that midpoint: P then probably lies across
      // the closed direction.
      if (here > 0.25 * x && here > squared_distance(b, p)) {
        flip_other();
        return true;
      }
    }
    *t = next;
    return true;
  }
  const double held = in_u ? held_u() : held_v();
  // An open side may be overrun by a fifth of the step limit, which is a tenth of the range here.
  // A hinted run also ends when it leaves on the side away from the held parameter.
  if (below && ((hint_mode == 1 && held > mid) || next < lo - 0.2 * limit)) return false;
  if (!below && ((hint_mode == 1 && held < mid) || next > hi + 0.2 * limit)) return false;
  *t = next;
  return true;
}

void corner_search::newton_run(int corner, double u, double v, double s[9], int uh, int vh) {
  const double limit = threshold(corner);
  for (int j = 0; j < 10; ++j) {
    double d[3];
    vec_subtract(p, s, d);
    // Products of the residual with each derivative. Each pass moves only the parameter with the
    // larger product, by product over squared derivative length, without second derivatives.
    double gu = vec_dot(d, s + 3), gv = vec_dot(d, s + 6);
    const double su2 = vec_dot(s + 3, s + 3), sv2 = vec_dot(s + 6, s + 6);
    if (j == 0) {
      // On a surface closed in one direction only, the first step goes along that direction unless
      // its pull is negligible, so the run gets to the right side before it settles the other
      // parameter.
      if (vclosed == 1 && uclosed != 1 && std::fabs(gv) > 1e-4 * std::fabs(gu) && sv2 > 1e-8)
        gu = 0.0;
      else if (uclosed == 1 && vclosed != 1 && std::fabs(gu) > 1e-4 * std::fabs(gv) && su2 > 1e-8)
        gv = 0.0;
    }
    // Both products vanish at a stationary point, also at one on the far side of a closed surface,
    // and the step would be zero.
    if (j == 0 && std::fabs(gu) < 1e-9 && std::fabs(gv) < 1e-9 && (su2 > 1e-9 || sv2 > 1e-9)) {
      // A stationary start: nudge it toward the middle.
      if (uclosed == 1) {
        u += 0.01 * (umid - u);
      } else if (vclosed == 1) {
        v += 0.01 * (vmid - v);
      } else {
        u += 0.01 * (umid - u);
        v += 0.01 * (vmid - v);
      }
    } else if (std::fabs(gu) > std::fabs(gv)) {
      double next = u + limited(gu / su2, ulimit);
      if (next < box->umin || next > box->umax) {
        double t = u;
        if (!step_out(true, &t, &v, next - u, s)) return;
        next = t;
      }
      const double du = next - u;
      // A small step inside the box ends the run, but never on the first pass. The point is
      // offered even if it is beyond the distance limit.
      if (next >= box->umin && next <= box->umax && std::fabs(du) < utol && j > 0) {
        const double at[2] = {next, v};
        eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
        offer(at, s, squared_distance(s, p));
        return;
      }
      u = next;
    } else if (sv2 > 1e-9) {
      // This branch is also reached with both products zero, hence the explicit test of sv2 before
      // the division.
      double next = v + limited(gv / sv2, vlimit);
      if (next < box->vmin || next > box->vmax) {
        double t = v;
        if (!step_out(false, &t, &u, next - v, s)) return;
        next = t;
      }
      const double dv = next - v;
      if (next >= box->vmin && next <= box->vmax && std::fabs(dv) < vtol && j > 0) {
        const double at[2] = {u, next};
        eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
        offer(at, s, squared_distance(s, p));
        return;
      }
      v = next;
    } else {
      const double at[2] = {u, v};
      offer(at, s, squared_distance(s, p));
      if (!collapsed(corner)) return;
      // Along the collapsed boundary: move the other parameter halfway on.
      const bool along_u = collapsed_v(corner) && !collapsed_u(corner);
      // The product's sign gives the direction. In a box of 0 to 1, a start at 0 moves to 0.5,
      // then 0.75; at the end of a closed direction it jumps back by half the range. A zero
      // product ends the run.
      const double g = along_u ? gu : gv;
      double &t = along_u ? u : v;
      const double lo = along_u ? box->umin : box->vmin, hi = along_u ? box->umax : box->vmax;
      const bool closed = (along_u ? uclosed : vclosed) == 1;
      if (g > 0 && t < hi)
        t += 0.5 * (hi - t);
      else if (g > 0 && closed)
        t -= 0.5 * (hi - lo);
      else if (g < 0 && t > lo)
        t -= 0.5 * (t - lo);
      else if (g < 0 && closed)
        t += 0.5 * (hi - lo);
      else
        return;
    }
    const double at[2] = {u, v};
    eval_psurface_uv_derivs(at, ps, s, &uh, &vh);
    const double d2 = squared_distance(s, p);
    if (d2 < limit && j > 0) {
      offer(at, s, d2);
      // At least four passes are made before a point within tolerance stops the run.
      if (best < tol * tol && j > 2) return;
    }
  }
}

} // namespace

// One limited step from the point in e and uv, both overwritten with the new position. An end that
// is collapsed or closed stops the step, while a plain open end may be overrun.
int step_from_degenerate_corner(const double p[3], const gco_psurface *ps, int ucode, int vcode,
                                int uclosed, int vclosed, const gco_param_box *box, double e[9],
                                double uv[2], double ulimit, double vlimit, double *distance2) {
  double d[3];
  vec_subtract(p, e, d);
  const double gu = vec_dot(d, e + 3), gv = vec_dot(d, e + 6);
  auto step = [](double &t, double g, const double *derivative, double limit, bool low_stop,
                 bool high_stop, double lo, double hi) {
    // The limit bounds the step both ways: a product of 6 over a squared length of 4 gives 1.5,
    // cut to 0.5 if that is the limit.
    const double dt = limited(g / vec_dot(derivative, derivative), limit);
    if (low_stop && t + dt < lo)
      t = lo;
    else if (high_stop && t + dt > hi)
      t = hi;
    else
      t += dt;
  };
  if (std::fabs(gu) > std::fabs(gv))
    step(uv[0], gu, e + 3, ulimit, (ucode & 1) || uclosed == 1, (ucode & 2) || uclosed == 1,
         box->umin, box->umax);
  else if (std::fabs(gv) > 1e-9)
    step(uv[1], gv, e + 6, vlimit, (vcode & 1) || vclosed == 1, (vcode & 2) || vclosed == 1,
         box->vmin, box->vmax);
  // The step may have left the old span, so no known span is passed on.
  int uh = -1, vh = -1;
  eval_psurface_uv_derivs(uv, ps, e, &uh, &vh);
  *distance2 = squared_distance(e, p);
  return 0;
}

int invert_point_on_psurface(const double p[3], const gco_psurface *ps, double tolerance, int ucode,
                             int vcode, int uclosed, int vclosed, int hint_mode,
                             const gco_param_box *box, double e[9], double uv[2]) {
  // This must come first: it prepares the shared psurface_inversion knots that this function and
  // visit read.
  if (begin_psurface_inversion(ps) != 0) return -1;
  const std::vector<double> &U = psurface_inversion.uknots, &V = psurface_inversion.vknots;
  corner_search cs;
  cs.p = p;
  cs.ps = ps;
  cs.tol = tolerance;
  cs.ucode = ucode;
  cs.vcode = vcode;
  cs.uclosed = uclosed;
  cs.vclosed = vclosed;
  cs.hint_mode = hint_mode;
  cs.box = box;
  cs.umid = 0.5 * (box->umin + box->umax);
  cs.vmid = 0.5 * (box->vmin + box->vmax);
  // A closed direction allows a quarter of its range per step, an open one half. The convergence
  // tolerances below scale with the knot range, not with the box.
  cs.ulimit = (box->umax - box->umin) / (uclosed == 1 ? 4.0 : 2.0);
  cs.vlimit = (box->vmax - box->vmin) / (vclosed == 1 ? 4.0 : 2.0);
  cs.utol = 1e-7 * (U.back() - U.front());
  cs.vtol = 1e-7 * (V.back() - V.front());
  // uv is read as the hint on entry and overwritten with the result; the hint only has effect when
  // hint_mode is 1.
  cs.hint[0] = uv[0];
  cs.hint[1] = uv[1];
  cs.best = 1e4 * tolerance * tolerance;
  for (int corner = 0; corner < 4; ++corner)
    if (cs.corner_wanted(corner)) cs.visit(corner);
  // Success means that some candidate was recorded, not that it lies within tolerance; the
  // distance from p to the point in e tells. On failure e and uv keep their old values.
  if (!cs.found) return -1;
  std::copy(cs.uv, cs.uv + 2, uv);
  std::copy(cs.e, cs.e + 9, e);
  return 0;
}

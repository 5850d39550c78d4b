// Loops of faces on closed surfaces: uv curves fitted edge by edge land in
// whichever period copy of the parameter plane the projection found, so
// whole curves are moved by whole periods until every loop is continuous and
// the loops sit in the surface's parameter box.
#include <algorithm>
#include <cmath>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"

int face_loop_base(const gco_face *face, int loop) {
  int base = 0;
  for (int j = 0; j < loop; ++j) base += face->nedges[j];
  return base;
}

void move_loop_uv_curves(gco_face *face, int loop, double du, double dv) {
  const int base = face_loop_base(face, loop);
  for (int k = 0; k < face->nedges[loop]; ++k)
    if (gco_pcurve *c = face->edgecurve[base + k]) c->origin[0] += du, c->origin[1] += dv;
}

bool surface_shape(gco_block *block, int surface, int *uclosed, int *vclosed,
                   gco_param_box *closure_box, int *ucode, int *vcode, gco_param_box *box) {
  *uclosed = *vclosed = *ucode = *vcode = 0;
  *closure_box = *box = gco_param_box{};
  if (!is_face_surface_type(live_entity_type(block, surface))) return false;
  get_surface_degeneracy(block->slots, surface, ucode, vcode, box);
  return check_surface_closed(block->slots, surface, uclosed, vclosed, closure_box) == 0;
}

namespace {

// The shape of one closed surface as the alignment reads it; index 0 is u,
// 1 is v.
struct closed_shape {
  int closed[2];
  int code[2];
  double lo[2], hi[2];
  double W[2];     // the periods
  double Wp[2];    // never below 1e-9
  double t[2];     // whole-period tolerances
  double reach[2]; // how near a side a curve end stands on its pole
};

// A curve end within 0.01 of a pole side stands on the pole; on a face that
// is not ten times that across (a part of a few hundredths of a millimetre
// round a cone's apex), within a tenth of the face's extent, or its side
// nearest the pole would be taken for the pole and its curves moved by
// periods they do not need.
double pole_reach(const gco_face *f, int c) {
  double lo = 0, hi = 0;
  bool any = false;
  for (int j = 0; j < f->ndom; ++j) {
    gco_param_box b;
    if (get_loop_uv_box(f, j, &b) != 0) continue;
    const double l = c == 0 ? b.umin : b.vmin, h = c == 0 ? b.umax : b.vmax;
    lo = any ? std::min(lo, l) : l, hi = any ? std::max(hi, h) : h, any = true;
  }
  return any ? std::min(0.01, 0.1 * (hi - lo)) : 0.01;
}

closed_shape make_shape(const gco_face *f, int uclosed, int vclosed, int ucode, int vcode,
                        const gco_param_box &box, double fraction) {
  closed_shape s{};
  s.closed[0] = uclosed, s.closed[1] = vclosed;
  s.code[0] = ucode, s.code[1] = vcode;
  s.lo[0] = box.umin, s.lo[1] = box.vmin, s.hi[0] = box.umax, s.hi[1] = box.vmax;
  for (int c = 0; c < 2; ++c) {
    s.W[c] = s.hi[c] - s.lo[c];
    s.Wp[c] = std::max(s.W[c], 1e-9);
    s.t[c] = s.W[c] < 1e-4 ? 1e-5 : fraction * s.W[c];
    s.reach[c] = s.code[c] != 0 ? pole_reach(f, c) : 0.01;
  }
  return s;
}

bool at_min(int code) { return code == 1 || code == 3; }
bool at_max(int code) { return code == 2 || code == 3; }

// The four points of a curve that the tests read.
struct curve_ends {
  double s[2], second[2], penult[2], e[2];
};
curve_ends ends_of(const gco_pcurve *c) {
  curve_ends x;
  uv_curve_point(c, 0, x.s), uv_curve_point(c, 1, x.second);
  uv_curve_point(c, -2, x.penult), uv_curve_point(c, -1, x.e);
  return x;
}

// One step of phase 1 in coordinate c (0 u, 1 v) for curve cur after prev:
// returns 1 when a counted pole undo happened.
int align_step(const closed_shape &s, int c, gco_pcurve *cur, const gco_pcurve *prev, bool edges,
               bool first) {
  const int o = 1 - c; // the other coordinate, whose sides are the poles
  const curve_ends p = ends_of(prev), q0 = ends_of(cur);
  const double q = p.e[c], qo = p.e[o], su = q0.s[c], so = q0.s[o];
  const double g = q - su;
  const double Wp = s.Wp[c];
  const double k = std::fabs(g) > 1.5 * Wp ? std::trunc((0.1 * Wp + std::fabs(g)) / Wp) : 1;
  const int code = s.code[o];
  const double r = s.reach[o];
  const bool low_pole =
      at_min(code) && std::fabs(so - s.lo[o]) < r && std::fabs(qo - s.lo[o]) < r && edges;
  const bool high_pole =
      at_max(code) && std::fabs(so - s.hi[o]) < r && std::fabs(qo - s.hi[o]) < r && edges;
  if (std::fabs(std::fabs(g) - k * Wp) < s.t[c]) {
    cur->origin[c] += g;
    const curve_ends m = ends_of(cur);
    // In u the pole at vmin keeps its place when the curves come in and go
    // out above it; in v the roles of the sides are mirrored.
    const bool low_undo = c == 0 ? !(p.penult[c] < m.second[c]) : !(p.penult[c] > m.second[c]);
    const bool high_undo = c == 0 ? !(m.second[c] < p.penult[c]) : !(m.second[c] > p.penult[c]);
    if (low_pole && p.penult[o] > qo && m.second[o] > so && low_undo) {
      cur->origin[c] -= g;
      return 1;
    }
    if (high_pole && qo > p.penult[o] && so > m.second[o] && high_undo) {
      cur->origin[c] -= g;
      return 1;
    }
    if (first) {
      const double dl = std::fabs(su - s.lo[c]), dh = std::fabs(su - s.hi[c]);
      if ((dl < s.t[c] && dl < std::fabs(q - s.lo[c])) ||
          (dh < s.t[c] && dh < std::fabs(q - s.hi[c])))
        cur->origin[c] -= g;
    }
    return 0;
  }
  if (!(std::fabs(g) > 0.001) || code == 0) return 0;
  // A curve that leaves a pole may start anywhere along it: it is brought
  // within one period on the side the loop runs to.
  const bool rises_low = low_pole && q0.second[o] > so && p.penult[o] > qo;
  const bool rises_high = high_pole && so > q0.second[o] && qo > p.penult[o];
  const bool first_low = c == 0; // u tests vmin first, v tests umax first
  for (int pass = 0; pass < 2; ++pass) {
    const bool low = (pass == 0) == first_low;
    if (low && rises_low) {
      if (c == 0)
        cur->origin[c] += q > su ? std::trunc(g / Wp + 1) * Wp : -std::trunc((su - q) / Wp) * Wp;
      else
        cur->origin[c] += su > q ? -std::trunc((su - q) / Wp + 1) * Wp : std::trunc(g / Wp) * Wp;
      return 0;
    }
    if (!low && rises_high) {
      if (c == 0)
        cur->origin[c] += su > q ? -std::trunc((su - q) / Wp + 1) * Wp : std::trunc(g / Wp) * Wp;
      else
        cur->origin[c] += q > su ? std::trunc(g / Wp + 1) * Wp : -std::trunc((su - q) / Wp) * Wp;
      return 0;
    }
  }
  return 0;
}

bool loop_has_curves(const gco_face *f, int base, int n) {
  for (int k = 0; k < n; ++k)
    if (!uv_curve_usable(f->edgecurve[base + k])) return false;
  return true;
}

void rotate_loop_left(gco_face *f, int base, int n, int by) {
  std::rotate(f->edgeptr + base, f->edgeptr + base + by, f->edgeptr + base + n);
  std::rotate(f->direction + base, f->direction + base + by, f->direction + base + n);
  std::rotate(f->edgecurve + base, f->edgecurve + base + by, f->edgecurve + base + n);
}

// Phase 1: every loop continuous, curve by curve.
void align_loops_within(gco_face *f, const closed_shape &s) {
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    const int n = f->nedges[j];
    if (n <= 0 || f->edgeptr[base] < 0 || !loop_has_curves(f, base, n)) continue;
    int prev = base + n - 1, counted = 0, noted = -1;
    for (int k = 0; k < n; ++k) {
      const int i = base + k;
      const bool edges = f->edgeptr[prev] > 0 && f->edgeptr[i] > 0;
      for (int c = 0; c < 2; ++c) {
        if (s.closed[c] != 1) continue;
        if (align_step(s, c, f->edgecurve[i], f->edgecurve[prev], edges, k == 0))
          ++counted, noted = k;
      }
      prev = i;
    }
    if (counted == 1 && noted > 0) rotate_loop_left(f, base, n, noted);
  }
}

// Phases 2 and 3: loops that lie wholly beyond one side of the box come
// back by a period, until the first loop found inside it.
void bring_loops_into_box(gco_face *f, const closed_shape &s, int c) {
  const double g = 0.001 * s.W[c], lo = s.lo[c], hi = s.hi[c];
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
    const int n = f->nedges[j];
    if (n <= 0 || f->edgeptr[base] < 0 || !loop_has_curves(f, base, n)) continue;
    int side = 0; // 1 above, -1 below
    for (int k = 0; k < n; ++k) {
      const curve_ends e = ends_of(f->edgecurve[base + k]);
      const double values[3] = {e.s[c], e.e[c], 0.5 * (e.s[c] + e.e[c])};
      for (double x : values)
        if (x > lo + g && x < hi - g) return;
      for (double x : values) {
        if (x > hi + g || x < lo - g) {
          side = x > hi + g ? 1 : -1;
          break;
        }
      }
    }
    if (side == 0) continue;
    const double move = side < 0 ? s.W[c] : -s.W[c];
    for (int k = 0; k < n; ++k)
      if (f->edgeptr[base + k] >= 0) f->edgecurve[base + k]->origin[c] += move;
  }
}

} // namespace

int align_face_uv_loops(gco_face *face, gco_block *block) {
  if (!face || !block || !face->edgecurve || !face->nedges) return 0;
  int uclosed, vclosed, ucode, vcode;
  gco_param_box box, dbox;
  if (!surface_shape(block, face->surfid, &uclosed, &vclosed, &box, &ucode, &vcode, &dbox))
    return 0;
  if (uclosed != 1 && vclosed != 1) return 0;
  const closed_shape s = make_shape(face, uclosed, vclosed, ucode, vcode, box, 0.1);
  align_loops_within(face, s);
  for (int c = 0; c < 2; ++c)
    if (s.closed[c] == 1) bring_loops_into_box(face, s, c);
  return 0;
}

int shift_loop_uv_curves(gco_face *face, int loop, int uclosed, int vclosed, int ucode, int vcode,
                         const gco_param_box *box) {
  if (uclosed != 1 && vclosed != 1) return 0;
  if (!face || !box || loop < 0 || loop >= face->ndom || !face->nedges) return -1;
  const int base = face_loop_base(face, loop), n = face->nedges[loop];
  if (n > 0 && face->edgeptr[base] < 0) return ucode > 0 ? 2 : vcode > 0 ? 1 : 0;
  if (n <= 0 || !face->edgecurve || !uv_curve_usable(face->edgecurve[base])) return -1;
  const closed_shape s = make_shape(face, uclosed, vclosed, ucode, vcode, *box, 0.2);
  double start[2], q[2];
  uv_curve_point(face->edgecurve[base], 0, start);
  uv_curve_point(face->edgecurve[base], -1, q);
  int prev = base;
  for (int k = 1; k < n; ++k) {
    const int i = base + k;
    if (face->edgeptr[i] < 0) continue;
    gco_pcurve *c = face->edgecurve[i];
    if (!uv_curve_usable(c)) return -1;
    const curve_ends m0 = ends_of(c), p = ends_of(face->edgecurve[prev]);
    const bool edges = face->edgeptr[i] > 0 && face->edgeptr[prev] > 0;
    for (int d = 0; d < 2; ++d) {
      if (s.closed[d] != 1) continue;
      const int o = 1 - d;
      const double su = m0.s[d], so = m0.s[o], Wp = s.Wp[d];
      const double Q = std::fabs(q[d] - su);
      const double kk = Q > 1.5 * Wp ? std::trunc((0.1 * Wp + Q) / Wp) : 1;
      const double second = ends_of(c).second[d];
      const double r = s.reach[o];
      const bool low = at_min(s.code[o]) && std::fabs(so - s.lo[o]) < r &&
                       std::fabs(q[o] - s.lo[o]) < r && edges;
      const bool high = at_max(s.code[o]) && std::fabs(so - s.hi[o]) < r &&
                        std::fabs(q[o] - s.hi[o]) < r && edges;
      // In u a pole at vmin sends the curve up a period and one at vmax
      // down; in v the pole at umin sends it down and the one at umax up.
      const bool up_low = q[d] > su || (q[d] == su && !(second > p.penult[d]));
      const bool down_high = su > q[d] || (su == q[d] && !(second < p.penult[d]));
      const bool down_low = su > q[d] || (su == q[d] && !(second < p.penult[d]));
      const bool up_high = q[d] > su || (q[d] == su && !(p.penult[d] < second));
      if (low) {
        if (d == 0 ? up_low : down_low) c->origin[d] += d == 0 ? Wp : -Wp;
      } else if (high) {
        if (d == 0 ? down_high : up_high) c->origin[d] += d == 0 ? -Wp : Wp;
      } else if (std::fabs(Q - kk * Wp) < s.t[d]) {
        c->origin[d] += q[d] > su ? kk * Wp : -kk * Wp;
      }
    }
    uv_curve_point(c, -1, q);
    prev = i;
  }
  if (s.closed[0] == 1 && std::fabs(std::fabs(start[0] - q[0]) - s.Wp[0]) < s.t[0]) return 1;
  if (s.closed[1] == 1 && std::fabs(std::fabs(start[1] - q[1]) - s.Wp[1]) < s.t[1]) return 2;
  return 0;
}

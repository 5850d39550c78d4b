// Face loops at the collapsed sides of a surface (poles): uv curve ends near
// a pole side are put onto it, gaps along the side between consecutive
// curves get degenerate edge uses, vertex loops get the whole side as their
// uv curve; and the signed uv areas of curves and loops.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "repair_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

// Sums trapezoids without halving, so the result is twice the signed area. A counterclockwise unit
// square, summed over its four sides, gives -2 for direction 1 and +2 for direction 2.
int get_pcurve_uv_area(gco_pcurve *pc, int direction, double *area) {
  if (!pc || !area || pc->kind != 'n' || !pc->knots || pc->npoints < 2) return -1;
  // Four control points give 14 samples; the cap of 500 is reached at 166 control points.
  const int n = std::min(3 * pc->npoints + 2, 500);
  double a, b;
  // A trimmed curve is measured over its extents, any other over its full knot range. For a cubic
  // with 4 control points the last knot is at index 5.
  if (pc->trim_flag == 1)
    a = pc->extents[0], b = pc->extents[1];
  else
    a = pc->knots[0], b = pc->knots[pc->degree + pc->npoints - 2];
  std::vector<double> t(n), p(3 * n);
  // The last parameter is set to b itself, so rounding cannot push it past the end of the curve.
  for (int i = 0; i < n; ++i) t[i] = i == n - 1 ? b : a + (b - a) * i / (n - 1);
  if (eval_nurbs_pcurve_points(pc, n, t.data(), 0, p.data()) != 0) return -1;
  double sum = 0;
  for (int i = 1; i < n; ++i) {
    const double *q = &p[3 * (i - 1)], *r = &p[3 * i];
    sum += direction == 2 ? (r[1] - q[1]) * (q[0] + r[0]) : (r[0] - q[0]) * (q[1] + r[1]);
  }
  *area = sum;
  return 0;
}

int get_pcurve_uv_area_u(gco_pcurve *pc, double *area) { return get_pcurve_uv_area(pc, 1, area); }

namespace {

// Edge uses without a uv curve, or whose curve cannot be measured, add nothing, and the call still
// succeeds. The sum is then that of an incomplete loop.
int domain_area(const gco_face *f, int loop, int direction, double *area) {
  if (!f || !area || loop < 0 || loop >= f->ndom) return -1;
  const int base = face_loop_base(f, loop);
  double sum = 0;
  for (int k = 0; k < f->nedges[loop]; ++k) {
    double a;
    if (f->edgecurve[base + k] && get_pcurve_uv_area(f->edgecurve[base + k], direction, &a) == 0)
      sum += a;
  }
  *area = sum;
  return 0;
}

} // namespace

int get_domain_uv_area_u(const gco_face *face, int loop, double *area) {
  return domain_area(face, loop, 1, area);
}

// For a loop closed in uv this has the opposite sign to the u variant and, up to sampling error,
// the same size.
int get_domain_uv_area_v(const gco_face *face, int loop, double *area) {
  return domain_area(face, loop, 2, area);
}

// direction 1 takes the u sides as the collapsed ones, any other value the v sides. Loops other
// than vertex loops are passed over.
int process_vertex_loop_domain(gco_block *block, gco_face *face, const gco_param_box *box,
                               int direction) {
  if (!block || !face || !box) return -1;
  for (int j = 0, base = 0; j < face->ndom; base += face->nedges[j], ++j) {
    // A vertex loop is a single use with a negative edgeptr, whose negated value is the vertex
    // slot.
    if (face->nedges[j] != 1 || face->edgeptr[base] >= 0) continue;
    // A collapsed side is one point in space, so one corner on each side is enough to measure the
    // vertex against both.
    const double corners[4] = {box->umin, box->vmin, box->umax, box->vmax};
    double S[6];
    // INT_MIN cannot be negated in an int, so it is ruled out before the lookup.
    const gco_vertex *v = face->edgeptr[base] == INT_MIN
                              ? nullptr
                              : gco_live_body<gco_vertex>(block, -face->edgeptr[base], GCO_VERTEX);
    if (!v) continue;
    if (eval_surface_points(block->slots, face->surfid, 2, corners, S) != 0) {
      log_error("Error in processing vertex loop domain surface id %d\n", face->surfid);
      return -1;
    }
    double da[3], db[3];
    vec_subtract(v->xyz, S, da), vec_subtract(v->xyz, S + 3, db);
    const double a = vec_dot(da, da), b = vec_dot(db, db);
    const int c = direction == 1 ? 0 : 1;
    const double lo = corners[c], hi = corners[2 + c];
    bool low = a < b;
    // When the squared distances nearly tie, such as 1.00 and 1.05, distance cannot tell the sides
    // apart. The start of the old uv curve then decides, which is why that curve is freed only
    // afterwards.
    if (std::fabs(a - b) < 0.05 * (a + b) && uv_curve_usable(face->edgecurve[base])) {
      double s[2];
      uv_curve_point(face->edgecurve[base], 0, s);
      low = std::fabs(s[c] - lo) < std::fabs(s[c] - hi) && a > 0;
    }
    if (face->edgecurve[base]) free_pcurve(&face->edgecurve[base]);
    double line[4];
    // The lines run counterclockwise round the box: down along umin, up along umax, rightwards
    // along vmin and leftwards along vmax.
    if (direction == 1)
      low ? (line[0] = lo, line[1] = box->vmax, line[2] = lo, line[3] = box->vmin)
          : (line[0] = hi, line[1] = box->vmin, line[2] = hi, line[3] = box->vmax);
    else
      low ? (line[0] = box->umin, line[1] = lo, line[2] = box->umax, line[3] = lo)
          : (line[0] = box->umax, line[1] = hi, line[2] = box->umin, line[3] = hi);
    create_uv_line(line[0], line[1], line[2], line[3], &face->edgecurve[base]);
  }
  return 0;
}

namespace {

// Inserts, before flat position i of the loop, a degenerate edge use (id 0,
// direction 1) whose uv curve is the line from a to b. false when memory runs
// out (nothing changed).
bool insert_line_use(gco_face *f, int loop, int i, const double a[2], const double b[2]) {
  // The line is made before the face is touched, so either failure leaves the loop as it was. i
  // counts over all loops of the face, not within this one.
  gco_pcurve *line = nullptr;
  if (!create_uv_line(a[0], a[1], b[0], b[1], &line)) return false;
  if (!insert_face_entry(f, i)) {
    free_pcurve(&line);
    return false;
  }
  f->edgecurve[i] = line;
  // Callers that step through the loops with base += nedges rely on this count to pass over the
  // new use.
  ++f->nedges[loop];
  return true;
}

// The walk of one direction: c is the coordinate whose sides are the poles
// (0 u, 1 v), o the other one, in which curves jump at a pole.
struct pole_walk {
  int c, o;
  bool at_lo, at_hi; // poles at the low and the high side
  double lo, hi;     // the sides
  // l is the tolerance in c, t the one in o, S the wider reach of a tenth of the c range, and
  // period the o range when closed that way, else 0.
  double l, t, S, period;
  bool u_pass;
};

double coord(const gco_pcurve *pc, int k, int c) {
  double p[2];
  uv_curve_point(pc, k, p);
  return p[c];
}
// Stored control points are relative to the curve's origin, so it is taken off here. Only one
// coordinate of one control point moves; a negative k counts from the end.
void set_coord(gco_pcurve *pc, int k, int c, double x) {
  const int i = k < 0 ? pc->npoints + k : k;
  pc->points[4 * i + c] = x - pc->origin[c];
}
// The sense comes from the first two control points alone. Equal values count as -1, so a line
// along the side is not seen as leaving the low side.
int start_dir(const gco_pcurve *pc, int c) { return coord(pc, 1, c) > coord(pc, 0, c) ? 1 : -1; }
int end_dir(const gco_pcurve *pc, int c) { return coord(pc, -1, c) > coord(pc, -2, c) ? 1 : -1; }

// A gap along one pole side in one domain.
struct gap_record {
  // set means a gap was seen on this side, counts that it is long enough to need a line of its
  // own.
  bool set = false, counts = false;
  double at[4]; // (u, v) of the end before, (u, v) of the start after
  int position = 0;
};

// Puts the end of the previous curve onto a pole side it nearly reaches.
void snap_end(const pole_walk &w, gco_pcurve *prev, int next_start_dir, double *m, int o_dir) {
  // The end is moved only if this curve heads towards the side and the next one turns back from
  // it. m is updated too, so the walker goes on with the moved value.
  if (w.at_lo && o_dir == -1 && next_start_dir == 1 && std::fabs(*m - w.lo) < w.l)
    set_coord(prev, -1, w.c, w.lo), *m = w.lo;
  else if (w.at_hi && o_dir == 1 && next_start_dir == -1 && std::fabs(*m - w.hi) < w.l)
    set_coord(prev, -1, w.c, w.hi), *m = w.hi;
}

// One domain in one pass: -1 the domain fails, 1 another pass is wanted, 0.
int walk_domain(const pole_walk &w, gco_face *f, int loop, gap_record rec[2]) {
  const int base = face_loop_base(f, loop), n = f->nedges[loop];
  int request = 0;
  // The walk starts with the loop's last curve as predecessor, so the joint across the loop's
  // start is checked like the others.
  gco_pcurve *prev = f->edgecurve[base + n - 1];
  double m = coord(prev, -1, w.c), d = coord(prev, -1, w.o);
  int od = end_dir(prev, w.c);
  snap_end(w, prev, start_dir(f->edgecurve[base], w.c), &m, od);
  double Cv = std::fabs(coord(prev, -1, w.o) - coord(prev, 0, w.o));
  const double W0 = coord(prev, 0, w.c);
  for (int k = 0; k < n; ++k) {
    gco_pcurve *C = f->edgecurve[base + k];
    double J = coord(C, 0, w.c);
    const double E = coord(C, 0, w.o);
    int K = start_dir(C, w.c);
    if (w.at_lo && od < 0 && K == 1 && std::fabs(J - w.lo) < w.l)
      set_coord(C, 0, w.c, w.lo), J = w.lo;
    else if (w.at_hi && od > 0 && K == -1 && std::fabs(J - w.hi) < w.l)
      set_coord(C, 0, w.c, w.hi), J = w.hi;
    // P is the jump in o between the end before and the start after. Jumps up to w.t are ordinary
    // joints and need no further work.
    const double P = std::fabs(E - d);
    const double Rv = std::fabs(coord(C, -1, w.o) - coord(C, 0, w.o));
    if (P > w.t) {
      const double U = std::fabs(J - coord(C, -1, w.c)), W = std::fabs(m - W0);
      // Only jumps above a fifth of the larger neighbour's o extent, and above 0.025, can make the
      // domain fail.
      const double V = std::fmax(0.2 * std::fmax(Cv, Rv), 0.025);
      const double T = U > w.S && U > W ? 0.01 * U : W > w.S && W > U ? 0.01 * W : w.l;
      const bool meet = std::fabs(J - m) < T;
      double X = J;
      for (int side = 0; side < 2; ++side) {
        const bool pole = side == 0 ? w.at_lo : w.at_hi;
        const double Y = side == 0 ? w.lo : w.hi;
        if (pole && std::fabs(J - Y) > w.l && meet && std::fabs(J - Y) < T &&
            std::fabs(m - Y) < T) {
          // Both ends meet near the pole but outside the tight tolerance, so both curves are
          // pulled onto it. The senses are set to match, since the gap test below requires them.
          set_coord(C, 0, w.c, Y), set_coord(prev, -1, w.c, Y);
          m = X = Y, K = side == 0 ? 1 : -1, od = side == 0 ? -1 : 1;
          break;
        }
      }
      // One end is on the pole and the other within w.S of it: the second takes the first's value.
      // Only the local values change here, not the curves.
      if (std::fabs(X - m) > w.l && P > V) {
        const bool lo_side = w.at_lo && od < 0 && K > 0, hi_side = w.at_hi && od > 0 && K < 0;
        if (lo_side || hi_side) {
          const double Y = lo_side ? w.lo : w.hi;
          if (std::fabs(X - Y) < w.l && std::fabs(m - Y) < w.S)
            m = X;
          else if (std::fabs(m - Y) < w.l && std::fabs(X - Y) < w.S)
            X = m;
        }
      }
      const double Yd = std::fabs(X - m), Z = std::fabs(P - w.period);
      bool gap = false; // a gap at a pole is no failure
      for (int side = 0; side < 2 && Yd < w.l && !gap; ++side) {
        const bool pole = side == 0 ? w.at_lo : w.at_hi;
        const double Y = side == 0 ? w.lo : w.hi;
        const bool sense = side == 0 ? od < 0 && K > 0 : od > 0 && K < 0;
        if (!pole || !(std::fabs(X - Y) < w.l) || !sense) continue;
        // There is one record per side and pass, so a second gap on the same side is left for
        // another pass, when the first has already been filled.
        if (rec[side].counts) {
          request = 1;
        } else {
          // Down along umin and up along umax; right along vmin, left along vmax.
          const bool down = (side == 0) == w.u_pass;
          double Ep = E;
          // The far end is shifted by a period so that the line runs the required way. With period
          // 6, d = 1 and E = 4, going down gives Ep = -2.
          if (down && E >= d) Ep = E - w.period;
          if (!down && E <= d) Ep = E + w.period;
          gap_record &r = rec[side];
          // A jump of one whole period can shrink to nothing after the shift: d = 0, E = 6 and
          // period 6 give Ep = 0 going down. That gap is recorded but gets no line.
          r.set = true, r.position = k, r.counts = std::fabs(Ep - d) >= 1e-6;
          r.at[w.c] = m, r.at[w.o] = d, r.at[2 + w.c] = X, r.at[2 + w.o] = Ep;
        }
        gap = true;
      }
      // The ends meet in c, but the jump is neither at a pole nor a full period, so the loop is
      // torn.
      if (!gap && Yd < w.l && Z > w.t && P > V) return -1;
      // In the u pass, ends apart by at most 10 * w.l are forgiven if the jump is within 5 * w.t
      // of a period; the v pass forgives none.
      if (Yd >= w.l && P > V && (!w.u_pass || Yd > 10 * w.l || Z > 5 * w.t)) return -1;
    }
    prev = C;
    m = coord(C, -1, w.c), d = coord(C, -1, w.o), od = end_dir(C, w.c);
    snap_end(w, C, start_dir(f->edgecurve[base + (k + 1) % n], w.c), &m, od);
    Cv = Rv;
  }
  return request;
}

int process_surface_domain(gco_face *f, const gco_param_box *box, int code, int closed_other, int c,
                           int *count) {
  *count = 0;
  if (!f || !box || !f->edgecurve) return -1;
  const double lo[2] = {box->umin, box->vmin}, hi[2] = {box->umax, box->vmax};
  const int o = 1 - c;
  // For a c range of 2, l is 1e-4 and S is 0.2; for a range of 0.05, l drops to 5e-5. An open
  // other direction gives period 0, which turns the shift of Ep into no change.
  pole_walk w{c,
              o,
              code == 1 || code == 3,
              code == 2 || code == 3,
              lo[c],
              hi[c],
              std::fmin(0.001 * (hi[c] - lo[c]), 1e-4),
              std::fmin(0.001 * (hi[o] - lo[o]), 0.001),
              0.1 * (hi[c] - lo[c]),
              closed_other == 1 ? hi[o] - lo[o] : 0.0,
              c == 0};
  bool counted[2] = {false, false};
  // Each pass fills at most one gap per side and loop; the cap ends the repetition even if a pass
  // keeps asking for more.
  for (int pass = 0; pass < 10; ++pass) {
    bool again = false;
    for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j) {
      const int n = f->nedges[j];
      // Vertex loops have a negative first edgeptr and are left out, as are loops with any curve
      // that cannot be used.
      bool usable = n > 0 && f->edgeptr[base] >= 0;
      for (int k = 0; k < n && usable; ++k) usable = uv_curve_usable(f->edgecurve[base + k]);
      if (!usable) continue;
      gap_record rec[2];
      const int r = walk_domain(w, f, j, rec);
      // Curve ends already moved and lines already inserted stay in the face when a later loop
      // fails.
      if (r < 0) {
        log_warn("WARN : Unable to process surface domain for surface id %d\n", f->surfid);
        return -1;
      }
      again = again || r > 0;
      for (int side = 0; side < 2; ++side)
        if (rec[side].set) counted[side] = rec[side].counts;
      // The umax (vmax) gap moves on by one when the umin one goes before it.
      int shift = 0;
      // Both positions were recorded before any insertion. With 1 and 3, the second line goes in
      // at base + 4; with 3 and 1 it stays at base + 1.
      if (rec[0].counts) {
        if (!insert_line_use(f, j, base + rec[0].position, rec[0].at, rec[0].at + 2)) return -1;
        shift = rec[1].position >= rec[0].position ? 1 : 0;
      }
      if (rec[1].counts &&
          !insert_line_use(f, j, base + rec[1].position + shift, rec[1].at, rec[1].at + 2))
        return -1;
    }
    if (!again) break;
  }
  *count = (counted[0] ? 1 : 0) + (counted[1] ? 1 : 0);
  return 0;
}

} // namespace

// The closure passed on is that of v, because a gap along a u side runs in v; the v variant takes
// that of u for the same reason.
int process_surface_domain_u(gco_face *face, const gco_param_box *box, int ucode, int vclosed,
                             int *count) {
  return process_surface_domain(face, box, ucode, vclosed, 0, count);
}

int process_surface_domain_v(gco_face *face, const gco_param_box *box, int vcode, int uclosed,
                             int *count) {
  return process_surface_domain(face, box, vcode, uclosed, 1, count);
}

// Handles a face whose one loop uses the same edge twice. Whether the v sides are really collapsed
// is not tested, so the caller has to know it.
int add_pole_edges_to_seam_loop(gco_face *face, const gco_param_box *box) {
  if (!face || !box || face->ndom != 1 || face->nedges[0] != 2 ||
      face->edgeptr[0] != face->edgeptr[1] || !uv_curve_usable(face->edgecurve[0]) ||
      !uv_curve_usable(face->edgecurve[1]))
    return -1;
  const double f = 0.01 * (box->vmax - box->vmin);
  const gco_pcurve *r = face->edgecurve[0], *q = face->edgecurve[1];
  // Gives 1 when both values lie near vmin, -1 when both lie near vmax and 0 otherwise, near being
  // one percent of the v range.
  auto side = [&](double a, double b) {
    if (std::fabs(a - box->vmin) < f && std::fabs(b - box->vmin) < f) return 1;
    if (std::fabs(a - box->vmax) < f && std::fabs(b - box->vmax) < f) return -1;
    return 0;
  };
  // g is the joint from the end of q to the start of r, h the one from the end of r to the start
  // of q. If r rises and q falls between the poles, the loop becomes low line, r, high line, q.
  const int g = side(coord(r, 0, 1), coord(q, -1, 1)), h = side(coord(q, 0, 1), coord(r, -1, 1));
  const double low[4] = {box->umin, box->vmin, box->umax, box->vmin};
  const double high[4] = {box->umax, box->vmax, box->umin, box->vmax};
  // Before q first, so that the insertion at the front does not move it.
  if (h != 0 && !insert_line_use(face, 0, 1, h > 0 ? low : high, (h > 0 ? low : high) + 2))
    return -1;
  if (g != 0 && !insert_line_use(face, 0, 0, g > 0 ? low : high, (g > 0 ? low : high) + 2))
    return -1;
  return 0;
}

// Face loops through the poles of a surface: where a loop reaches a side of
// the parameter box that collapses to one point, its uv curves end and
// start again at different places along that side; edge uses without
// geometry along the pole side close those gaps, and vertex loops at a pole
// get the whole pole side as their uv curve.
#include <algorithm>
#include <cmath>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// The roles of one pass: a is the coordinate whose box sides are poles, b
// the other one.
struct pole_pass {
  int a, b;
  double lo, hi;       // the pole coordinate's range
  double c;            // the period of the other coordinate, 0 when open
  bool pole_lo, pole_hi;
  double l, t_b, S;
  bool strict_jump;    // the v pass fails on any jump that does not meet
};

double start_of(const gco_pcurve *c, int k) { return c->points[k] + c->origin[k]; }
double end_of(const gco_pcurve *c, int k) {
  return c->points[4 * (c->npoints - 1) + k] + c->origin[k];
}
int start_direction(const gco_pcurve *c, int k) { return c->points[4 + k] > c->points[k] ? 1 : -1; }
int end_direction(const gco_pcurve *c, int k) {
  const int n = c->npoints;
  return c->points[4 * (n - 1) + k] > c->points[4 * (n - 2) + k] ? 1 : -1;
}
double extent_of(const gco_pcurve *c, int k) {
  return std::fabs(c->points[4 * (c->npoints - 1) + k] - c->points[k]);
}
void set_start(gco_pcurve *c, int k, double value) {
  c->points[k] = value - c->origin[k];
  free_pcurve_eval_data(&c->spans);
}
void set_end(gco_pcurve *c, int k, double value) {
  c->points[4 * (c->npoints - 1) + k] = value - c->origin[k];
  free_pcurve_eval_data(&c->spans);
}

// A gap at one pole side of a domain: the line's two ends and the entry it
// goes before.
struct pole_gap {
  bool set = false, counts = false;
  double line[4] = {};
  int position = 0;
};

// Snaps the end of the previous curve onto a pole side it nearly reaches,
// when the next curve leaves that side; m is its pole coordinate.
void snap_end(const pole_pass &p, gco_pcurve *prev, int o, int next_start_dir, double *m) {
  if (p.pole_lo && o == -1 && next_start_dir == 1 && std::fabs(*m - p.lo) < p.l) {
    set_end(prev, p.a, p.lo);
    *m = p.lo;
  } else if (p.pole_hi && o == 1 && next_start_dir == -1 && std::fabs(*m - p.hi) < p.l) {
    set_end(prev, p.a, p.hi);
    *m = p.hi;
  }
}

void set_gap(const pole_pass &p, pole_gap &g, double m, double d, double X, double E, int k) {
  g.set = true;
  g.position = k;
  double *line = g.line;
  line[p.a] = m, line[p.b] = d, line[2 + p.a] = X, line[2 + p.b] = E;
  g.counts = std::fabs(E - d) >= 1e-6;
}

// Walks one domain: 0, 1 when another pass is wanted, -1 when it fails.
int walk_domain(const pole_pass &p, gco_face *face, int base, int n, pole_gap gaps[2]) {
  gco_pcurve **curves = face->edgecurve + base;
  for (int k = 0; k < n; ++k)
    if (!uv_curve_usable(curves[k])) return -1;
  const int a = p.a, b = p.b;
  gco_pcurve *prev = curves[n - 1];
  double m = end_of(prev, a), d = end_of(prev, b);
  int o = end_direction(prev, a);
  snap_end(p, prev, o, start_direction(curves[0], a), &m);
  double Cv = extent_of(prev, b);
  const double W0 = start_of(prev, a);
  int again = 0;
  for (int k = 0; k < n; ++k) {
    gco_pcurve *C = curves[k];
    double J = start_of(C, a);
    const double E = start_of(C, b);
    int K = start_direction(C, a);
    if (p.pole_lo && o < 0 && K == 1 && std::fabs(J - p.lo) < p.l) {
      set_start(C, a, p.lo);
      J = p.lo;
    } else if (p.pole_hi && o > 0 && K == -1 && std::fabs(J - p.hi) < p.l) {
      set_start(C, a, p.hi);
      J = p.hi;
    }
    const double P = std::fabs(E - d), Rv = extent_of(C, b);
    if (P > p.t_b) {
      const double U = std::fabs(J - end_of(C, a)), W = std::fabs(m - W0);
      const double V = std::max(0.2 * std::max(Cv, Rv), 0.025);
      const double T = U > p.S && U > W ? 0.01 * U : (W > p.S && W > U ? 0.01 * W : p.l);
      const bool meet = std::fabs(J - m) < T;
      double X = J;
      auto corner = [&](double side) {
        return std::fabs(J - side) > p.l && meet && std::fabs(J - side) < T &&
               std::fabs(m - side) < T;
      };
      if (p.pole_lo && corner(p.lo)) {
        set_start(C, a, p.lo), set_end(prev, a, p.lo);
        m = X = p.lo, K = 1, o = -1;
      } else if (p.pole_hi && corner(p.hi)) {
        set_start(C, a, p.hi), set_end(prev, a, p.hi);
        m = X = p.hi, K = -1, o = 1;
      }
      if (std::fabs(X - m) > p.l && P > V) {
        const bool at_lo = p.pole_lo && o < 0 && K > 0, at_hi = p.pole_hi && o > 0 && K < 0;
        if (at_lo || at_hi) {
          const double Y = at_lo ? p.lo : p.hi;
          if (std::fabs(X - Y) < p.l && std::fabs(m - Y) < p.S)
            m = X;
          else if (std::fabs(m - Y) < p.l && std::fabs(X - Y) < p.S)
            X = m;
        }
      }
      const double Yd = std::fabs(X - m), Z = std::fabs(P - p.c);
      if (Yd < p.l && p.pole_lo && std::fabs(X - p.lo) < p.l && o < 0 && K > 0) {
        if (gaps[0].set && gaps[0].counts)
          again = 1;
        else
          set_gap(p, gaps[0], m, d, X, E >= d ? E - p.c : E, k);
      } else if (Yd < p.l && p.pole_hi && std::fabs(X - p.hi) < p.l && o > 0 && K < 0) {
        if (gaps[1].set && gaps[1].counts)
          again = 1;
        else
          set_gap(p, gaps[1], m, d, X, E <= d ? E + p.c : E, k);
      } else if (Yd < p.l) {
        if (Z > p.t_b && P > V) return -1;
      } else if (P > V && (p.strict_jump || Yd > 10 * p.l || Z > 5 * p.t_b)) {
        return -1;
      }
    }
    prev = C;
    m = end_of(C, a), d = end_of(C, b), o = end_direction(C, a);
    snap_end(p, prev, o, start_direction(curves[(k + 1) % n], a), &m);
    Cv = Rv;
  }
  return again;
}

int process_surface_domain(gco_face *face, const pole_pass &p, int *count) {
  *count = 0;
  bool counted[2] = {false, false};
  for (int pass = 0, again = 1; pass < 10 && again; ++pass) {
    again = 0;
    for (int dom = 0, base = 0; dom < face->ndom; base += face->nedges[dom++]) {
      const int n = face->nedges[dom];
      if (n < 1 || face->edgeptr[base] < 0) continue;
      pole_gap gaps[2];
      const int walked = walk_domain(p, face, base, n, gaps);
      if (walked < 0) {
        log_warn("WARN : Unable to process surface domain for surface id %d\n", face->surfid);
        return -1;
      }
      again |= walked;
      for (int s = 0; s < 2; ++s)
        if (gaps[s].set) counted[s] = gaps[s].counts;
      const bool lo = gaps[0].set && gaps[0].counts, hi = gaps[1].set && gaps[1].counts;
      insert_face_uv_line_edges(face, lo, hi, base + gaps[0].position, base + gaps[1].position,
                                gaps[0].line, gaps[1].line);
    }
  }
  *count = (counted[0] ? 1 : 0) + (counted[1] ? 1 : 0);
  return 0;
}

pole_pass make_pass(const gco_param_box *box, int a, int code, int closed_other) {
  pole_pass p{};
  p.a = a, p.b = 1 - a;
  p.lo = a == 0 ? box->umin : box->vmin;
  p.hi = a == 0 ? box->umax : box->vmax;
  const double other = a == 0 ? box->vmax - box->vmin : box->umax - box->umin;
  p.c = closed_other ? other : 0;
  p.pole_lo = code == 1 || code == 3;
  p.pole_hi = code == 2 || code == 3;
  p.l = std::min(0.001 * (p.hi - p.lo), 1e-4);
  p.t_b = std::min(0.001 * other, 0.001);
  p.S = 0.1 * (p.hi - p.lo);
  p.strict_jump = a == 1;
  return p;
}

int domain_area(gco_face *face, int domain, int direction, double *area) {
  if (!face || domain < 0 || domain >= face->ndom) return -1;
  const int base = face_loop_base(face, domain);
  double sum = 0, part = 0;
  for (int k = base; k < base + face->nedges[domain]; ++k)
    if (face->edgecurve[k] && get_pcurve_uv_area(face->edgecurve[k], direction, &part) == 0)
      sum += part;
  *area = sum;
  return 0;
}

} // namespace

int process_surface_domain_u(gco_face *face, const gco_param_box *box, int ucode, int vclosed,
                             int *count) {
  return process_surface_domain(face, make_pass(box, 0, ucode, vclosed), count);
}

int process_surface_domain_v(gco_face *face, const gco_param_box *box, int vcode, int uclosed,
                             int *count) {
  return process_surface_domain(face, make_pass(box, 1, vcode, uclosed), count);
}

int process_vertex_loop_domain(gco_block *block, gco_face *face, const gco_param_box *box,
                               int direction) {
  for (int dom = 0, base = 0; dom < face->ndom; base += face->nedges[dom++]) {
    if (face->nedges[dom] != 1 || face->edgeptr[base] >= 0) continue;
    const double uv[4] = {box->umin, box->vmin, box->umax, box->vmax};
    double corners[6];
    if (eval_surface_points(block->slots, face->surfid, 2, uv, corners) != 0) {
      log_error("Error in processing vertex loop domain surface id %d\n", face->surfid);
      return -1;
    }
    const gco_vertex *v = gco_live_body<gco_vertex>(block, -face->edgeptr[base], GCO_VERTEX);
    if (!v) return -1;
    double a = 0, b = 0;
    for (int c = 0; c < 3; ++c) {
      a += (v->xyz[c] - corners[c]) * (v->xyz[c] - corners[c]);
      b += (v->xyz[c] - corners[3 + c]) * (v->xyz[c] - corners[3 + c]);
    }
    bool side_a = a < b;
    gco_pcurve *&curve = face->edgecurve[base];
    if (std::fabs(a - b) < 0.05 * (a + b) && uv_curve_usable(curve)) {
      const int k = direction == 1 ? 0 : 1;
      const double lo = k == 0 ? box->umin : box->vmin, hi = k == 0 ? box->umax : box->vmax;
      const double s = start_of(curve, k);
      side_a = std::fabs(s - lo) < std::fabs(s - hi) && a > 0;
    }
    if (curve) free_pcurve(&curve);
    if (direction == 1)
      curve = side_a ? create_uv_line(box->umin, box->vmax, box->umin, box->vmin, &curve)
                     : create_uv_line(box->umax, box->vmin, box->umax, box->vmax, &curve);
    else
      curve = side_a ? create_uv_line(box->umin, box->vmin, box->umax, box->vmin, &curve)
                     : create_uv_line(box->umax, box->vmax, box->umin, box->vmax, &curve);
  }
  return 0;
}

int get_domain_uv_area_u(gco_face *face, int domain, double *area) {
  return domain_area(face, domain, 1, area);
}

int get_domain_uv_area_v(gco_face *face, int domain, double *area) {
  return domain_area(face, domain, 2, area);
}

int add_pole_edges_to_seam_loop(gco_face *face, const gco_param_box *box) {
  if (face->ndom != 1 || face->nedges[0] != 2 || face->edgeptr[0] != face->edgeptr[1] ||
      !uv_curve_usable(face->edgecurve[0]) || !uv_curve_usable(face->edgecurve[1]))
    return -1;
  const double f = 0.01 * (box->vmax - box->vmin);
  const gco_pcurve *r = face->edgecurve[0], *q = face->edgecurve[1];
  auto side = [&](double x, double y) {
    if (std::fabs(x - box->vmin) < f && std::fabs(y - box->vmin) < f) return 1;
    if (std::fabs(x - box->vmax) < f && std::fabs(y - box->vmax) < f) return -1;
    return 0;
  };
  const int g = side(start_of(r, 1), end_of(q, 1)), h = side(start_of(q, 1), end_of(r, 1));
  const double low[4] = {box->umin, box->vmin, box->umax, box->vmin};
  const double high[4] = {box->umax, box->vmax, box->umin, box->vmax};
  return insert_face_uv_line_edges(face, g != 0, h != 0, 0, 1, g > 0 ? low : high,
                                   h > 0 ? low : high);
}

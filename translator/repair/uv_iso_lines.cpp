// Special cases of edge uv curves: edges along a line of constant u or v,
// whose uv curve is a two-point line; the uv derivative at a list end on the
// box boundary where the surface normal is undefined; the flattening of list
// ends at a pole; and the place where an edge crosses a crease knot line of
// its surface.
#include <cmath>
#include <memory>
#include <new>

#include "repair_internal.h"
#include "rk_repair.h"

namespace {

// Work arrays of one test: new per call, -1 when memory runs out.
std::unique_ptr<double[]> work(int n) {
  return std::unique_ptr<double[]>(new (std::nothrow) double[n]);
}

double distance(const double *a, const double *b) {
  double d;
  point_distance(a, b, &d);
  return d;
}

// Sample i passes when its point lies on the surface at its uv, or (with the
// curve check) when that surface point lies on the edge curve.
bool sample_passes(gco_block *block, int curve, const double *point, const double *on_surface,
                   double tol, bool curve_check) {
  if (distance(point, on_surface) <= tol) return true;
  if (!curve_check) return false;
  double foot[3], param, d;
  return project_point_to_curve(block->slots, curve, on_surface, foot, &param, &d) == 0 && d <= tol;
}

// The line of constant coordinate c (0 u, 1 v) through the first sample.
int iso_line(gco_block *block, int surface, int curve, const double *points, const double *uv,
             int n, double tol, int c, gco_pcurve **out) {
  if (!block || !points || !uv || !out || n < 2) return -1;
  const double x0 = uv[c];
  if (!(std::fabs(x0 - uv[2 * (n - 1) + c]) < 1e-5)) return -1;
  std::unique_ptr<double[]> w = work(2 * n), s = work(3 * n);
  if (!w || !s) return -1;
  for (int i = 0; i < n; ++i) {
    if (std::fabs(uv[2 * i + c] - x0) > 0.01) return -1;
    w[2 * i + c] = x0, w[2 * i + 1 - c] = uv[2 * i + 1 - c];
  }
  if (eval_surface_points(block->slots, surface, n, w.get(), s.get()) != 0) return -1;
  int last = n - 1;
  if (c == 1) {
    // A constant-v line ending at a collapsed u side: its last surface point
    // is the pole, wherever the sample lies.
    int ucode = 0, vcode = 0;
    gco_param_box box{};
    get_surface_degeneracy(block->slots, surface, &ucode, &vcode, &box);
    const double u = uv[2 * (n - 1)];
    if (((ucode == 1 || ucode == 3) && std::fabs(u - box.umin) < 1e-4) ||
        ((ucode == 2 || ucode == 3) && std::fabs(u - box.umax) < 1e-4))
      last = n - 2;
  }
  for (int i = 1; i <= last; ++i)
    if (!sample_passes(block, curve, points + 3 * i, &s[3 * i], tol, true)) return -1;
  const double *a = w.get(), *b = &w[2 * (n - 1)];
  return create_uv_line(a[0], a[1], b[0], b[1], out) ? 0 : -1;
}

} // namespace

int try_iso_v_uv_line(gco_block *block, int surface, int curve, const double *points,
                      const double *uv, int n, double tol, gco_pcurve **out) {
  return iso_line(block, surface, curve, points, uv, n, tol, 1, out);
}

int try_iso_u_uv_line(gco_block *block, int surface, int curve, const double *points,
                      const double *uv, int n, double tol, gco_pcurve **out) {
  return iso_line(block, surface, curve, points, uv, n, tol, 0, out);
}

int try_iso_uv_line_dist(gco_block *block, int surface, int /*curve*/, const double *points,
                         const double *uv, int n, int direction, double value, double tol,
                         gco_pcurve **out, double *largest) {
  if (!block || !points || !uv || !out || n < 2 || (direction != 1 && direction != 2)) return -1;
  const int c = direction - 1;
  for (int i = 1; i + 1 < n; ++i)
    if (std::fabs(uv[2 * i + c] - value) > 0.1) return -1;
  double worst = 0;
  struct writer {
    double *to, *from;
    ~writer() {
      if (to) *to = *from;
    }
  } report{largest, &worst};
  std::unique_ptr<double[]> w = work(2 * n), s = work(3 * n);
  if (!w || !s) return -1;
  for (int i = 0; i < n; ++i) w[2 * i + c] = value, w[2 * i + 1 - c] = uv[2 * i + 1 - c];
  if (eval_surface_points(block->slots, surface, n, w.get(), s.get()) != 0) return -1;
  for (int i = 1; i < n; ++i) {
    double d = distance(points + 3 * i, &s[3 * i]);
    if (d > tol) {
      // Between samples the line may still hold: the chord of the two
      // surface points is the measure.
      double foot[3], t;
      project_point_to_segment(&s[3 * (i - 1)], &s[3 * i], points + 3 * i, 3, foot, &t, &d);
      if (d > tol) return -1;
    }
    worst = std::fmax(worst, d);
  }
  const double *a = w.get(), *b = &w[2 * (n - 1)];
  return create_uv_line(a[0], a[1], b[0], b[1], out) ? 0 : -1;
}

int try_iso_uv_line(gco_block *block, int surface, int curve, const double *points,
                    const double *uv, int n, int direction, double value, double tol,
                    gco_pcurve **out) {
  double largest = 0;
  return try_iso_uv_line_dist(block, surface, curve, points, uv, n, direction, value, tol, out,
                              &largest);
}

int fit_iso_line_uv_curve(gco_block *block, int surface, int curve, const double *points,
                          const double *uv, int n, double tol, gco_pcurve **out) {
  if (!uv || n < 2 || !out) return -1;
  auto U = [uv](int i) { return uv[2 * i]; };
  auto V = [uv](int i) { return uv[2 * i + 1]; };
  const double du = std::fabs(U(0) - U(n - 1)), dv = std::fabs(V(0) - V(n - 1));
  bool v_line_failed = false;
  if (du < 1e-5) {
    if (dv < du) {
      if (try_iso_v_uv_line(block, surface, curve, points, uv, n, tol, out) == 0) return 0;
      v_line_failed = true;
    }
    if (try_iso_u_uv_line(block, surface, curve, points, uv, n, tol, out) == 0) return 0;
  } else {
    const bool first = std::fabs(U(0) - U(1)) < 1e-5;
    if (first || std::fabs(U(n - 2) - U(n - 1)) < 1e-5) {
      gco_pcurve *along_v = nullptr, *along_u = nullptr;
      double dist_u = 0, dist_v = 0;
      if (try_iso_uv_line_dist(block, surface, curve, points, uv, n, 1, first ? U(1) : U(n - 2),
                               tol, &along_v, &dist_u) == 0) {
        if (dv < du &&
            try_iso_uv_line_dist(block, surface, curve, points, uv, n, 2, V(0), tol, &along_u,
                                 &dist_v) == 0 &&
            dist_v < dist_u)
          std::swap(along_u, along_v);
        if (along_u) free_pcurve(&along_u);
        *out = along_v;
        return 0;
      }
    }
  }
  if (v_line_failed) return -1;
  if (dv < 1e-5) return try_iso_v_uv_line(block, surface, curve, points, uv, n, tol, out);
  if (std::fabs(V(0) - V(1)) < 1e-5)
    return try_iso_uv_line(block, surface, curve, points, uv, n, 2, V(1), tol, out);
  if (std::fabs(V(n - 2) - V(n - 1)) < 1e-5)
    return try_iso_uv_line(block, surface, curve, points, uv, n, 2, V(n - 2), tol, out);
  return -1;
}

int boundary_end_uv_derivative(const double tangent[3], const double eu[3], const double ev[3],
                               const double uv[2], const double neighbour[2], double su, double sv,
                               const gco_param_box *box, double out[2]) {
  const double tol_u = 1e-5 * (box->umax - box->umin), tol_v = 1e-5 * (box->vmax - box->vmin);
  const double step_u = std::fabs(neighbour[0] - uv[0]), step_v = std::fabs(neighbour[1] - uv[1]);
  const bool on_u_side =
      std::fabs(uv[0] - box->umin) < tol_u || std::fabs(uv[0] - box->umax) < tol_u;
  const bool on_v_side =
      std::fabs(uv[1] - box->vmin) < tol_v || std::fabs(uv[1] - box->vmax) < tol_v;
  if (on_u_side && step_u > 10 * step_v && su > 0) {
    out[0] = vec_dot(tangent, eu) / su, out[1] = 0;
    return 0;
  }
  if (on_v_side && step_v > 10 * step_u && sv > 0) {
    out[0] = 0, out[1] = vec_dot(tangent, ev) / sv;
    return 0;
  }
  return -1;
}

int flatten_pole_end_uv(double *uv, double *duv, int n, int direction, int end) {
  if (!uv || !duv || n <= 9 || (direction != 1 && direction != 2) || (end != 0 && end != 1))
    return -1;
  const int c = direction == 1 ? 1 : 0;
  const int e = end == 0 ? 0 : n - 1, s = end == 0 ? 1 : -1;
  auto at = [&](int k) -> double & { return uv[2 * (e + s * k) + c]; };
  const double m = (at(2) + at(3) + at(4)) / 3;
  for (int k = 2; k <= 4; ++k)
    if (std::fabs(at(k) - m) > 0.001) return -1;
  for (int k = 0; k < 4; ++k) at(k) = m, duv[2 * (e + s * k) + c] = 0;
  return 0;
}

namespace {

// Where x lies among the line values L[0..pieces]: j on line j (within h),
// j + 0.5 between lines j and j + 1, -0.5 before the first.
double line_position(double x, const double *L, int pieces, double h) {
  if (x < L[0] - h) return -0.5;
  double at = -0.5;
  for (int j = 0; j <= pieces; ++j) {
    if (std::fabs(x - L[j]) < h) return j;
    if (!(x > L[j])) break;
    at = j + 0.5;
  }
  return at;
}

struct crossing_end {
  double t, x, y; // parameter, the crossed coordinate, the other
};

// The crossing of the line value K in coordinate c, Newton steps on the
// curve parameter with a secant fallback: 1, 0 or -1.
int newton_to_line(gco_block *block, int surface, int curve, int c, double K, double h,
                   const crossing_end &a, const crossing_end &b, double *t_out, double uv_out[2]) {
  const double s0 = (K - a.x) / (b.x - a.x);
  double t = a.t + s0 * (b.t - a.t), uv[2];
  uv[c] = K, uv[1 - c] = a.y + s0 * (b.y - a.y);
  const double lo = std::fmin(a.t, b.t), hi = std::fmax(a.t, b.t);
  for (int step = 0; step < 10; ++step) {
    double cd[6], frame[9];
    if (eval_curve_derivs(block->slots, curve, 1, &t, 0, cd) != 0 ||
        project_point_to_surface(cd, block->slots, surface, 1e-6, 1, 0, frame, uv) != 0)
      return -1;
    const double x = uv[c];
    if (std::fabs(x - K) < h || step == 9) {
      if (!(std::fabs(x - K) < (step == 9 ? 10 * h : h))) return 0;
      *t_out = t, uv_out[0] = uv[0], uv_out[1] = uv[1];
      return 1;
    }
    const double c2 = vec_dot(cd + 3, cd + 3);
    const double t_new = c2 > 0 ? t + (K - x) * vec_dot(frame + 3 + 3 * c, cd + 3) / c2 : t;
    const crossing_end *e = (x - K) * (K - a.x) > 0 ? &a : (x - K) * (K - b.x) > 0 ? &b : nullptr;
    if (e && (t_new < lo || t_new > hi) && x != e->x) {
      const double s = (K - e->x) / (x - e->x);
      const double y = uv[1 - c];
      t = e->t + s * (t - e->t);
      uv[c] = K, uv[1 - c] = e->y + s * (y - e->y);
    } else {
      t = t_new;
    }
  }
  return 0;
}

} // namespace

int find_crease_line_crossing(gco_block *block, int surface, int curve, const double uv[4],
                              const double t[2], const surface_breaks *lines, double *t_out,
                              double uv_out[2]) {
  if (!block || !uv || !t || !lines || !t_out || !uv_out) return -1;
  for (int c = 0; c < 2; ++c) {
    const int pieces = c == 0 ? lines->nu : lines->nv;
    const double *L = c == 0 ? lines->u : lines->v;
    if (pieces <= 1 || !L) continue;
    const double h =
        5e-8 * (c == 0 ? lines->box.umax - lines->box.umin : lines->box.vmax - lines->box.vmin);
    const double pa = line_position(uv[c], L, pieces, h),
                 pb = line_position(uv[2 + c], L, pieces, h);
    const int up = static_cast<int>(std::ceil(pa + 0.1)),
              down = static_cast<int>(std::floor(pa - 0.1));
    int target = -1;
    if (pb > up && up > 0 && up < pieces)
      target = up;
    else if (pb < down && down > 0 && down < pieces)
      target = down;
    if (target < 0) continue;
    const crossing_end a{t[0], uv[c], uv[1 - c]}, b{t[1], uv[2 + c], uv[3 - c]};
    return newton_to_line(block, surface, curve, c, L[target], h, a, b, t_out, uv_out);
  }
  return 0;
}

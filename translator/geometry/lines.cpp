// Point-to-segment projection and line crossings in two and three dimensions.
#include "rk_geometry.h"

#include <cmath>

void project_point_to_segment(const double *a, const double *b, const double *p, int n,
                              double *foot, double *t, double *s) {
  double ll = 0.0, k = 0.0, da = 0.0, db = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = b[i] - a[i];
    ll += d * d;
    k += d * (p[i] - a[i]);
    da += (p[i] - a[i]) * (p[i] - a[i]);
    db += (p[i] - b[i]) * (p[i] - b[i]);
  }
  if (ll < 1e-13) {
    // A degenerate segment: take the nearer end, B when both are as near.
    const bool use_a = db > da;
    const double *end = use_a ? a : b;
    for (int i = 0; i < n; ++i) foot[i] = end[i];
    *t = use_a ? 0.0 : 1.0;
    *s = std::sqrt(use_a ? da : db);
    return;
  }
  *t = k / ll;
  double dist = 0.0;
  for (int i = 0; i < n; ++i) {
    foot[i] = a[i] + *t * (b[i] - a[i]);
    dist += (p[i] - foot[i]) * (p[i] - foot[i]);
  }
  *s = std::sqrt(dist);
}

namespace {

// Crossing of two lines given by their components in one coordinate plane;
// c is the determinant d0.x*d1.y - d0.y*d1.x, already known to be usable.
void solve_plane_crossing(const double dd[2], const double d0[2], const double d1[2], double c,
                          double *t0, double *t1) {
  *t0 = (dd[0] * d1[1] - dd[1] * d1[0]) / c;
  *t1 = (dd[0] * d0[1] - dd[1] * d0[0]) / c;
}

// Fallback for nearly parallel or very short directions: solve in the
// coordinate plane that the cross product of the directions is most normal to.
int intersect_in_coordinate_plane(const double p0[3], const double d0[3], const double p1[3],
                                  const double d1[3], double *t0, double *t1) {
  const double l0 = vec_length(d0);
  const double l1 = vec_length(d1);
  if (l0 < 1e-6 || l1 < 1e-6) return 0;
  double cr[3];
  vec_cross(d0, d1, cr);
  const double ax = std::fabs(cr[0]), ay = std::fabs(cr[1]), az = std::fabs(cr[2]);
  int normal; // the coordinate normal to the chosen plane
  if (ay >= ax && ay >= az)
    normal = 1;
  else if (ax >= az)
    normal = 0;
  else
    normal = 2;
  if (std::fabs(cr[normal]) / (l0 * l1) < 1e-8) return 0;
  // Axes (y, z) for x, (z, x) for y, (x, y) for z keep c equal to cr[normal].
  const int i = (normal + 1) % 3;
  const int j = (normal + 2) % 3;
  const double dd[2] = {p1[i] - p0[i], p1[j] - p0[j]};
  const double e0[2] = {d0[i], d0[j]};
  const double e1[2] = {d1[i], d1[j]};
  solve_plane_crossing(dd, e0, e1, cr[normal], t0, t1);
  return 1;
}

} // namespace

int intersect_lines_2d(const double p0[2], const double d0[2], const double p1[2],
                       const double d1[2], double *t0, double *t1, double x[2]) {
  const double l0 = std::hypot(d0[0], d0[1]);
  const double l1 = std::hypot(d1[0], d1[1]);
  if (l0 < 1e-6 || l1 < 1e-6) return 0;
  const double c = d0[0] * d1[1] - d0[1] * d1[0];
  if (std::fabs(c) / (l0 * l1) < 1e-4) return 0;
  const double dd[2] = {p1[0] - p0[0], p1[1] - p0[1]};
  solve_plane_crossing(dd, d0, d1, c, t0, t1);
  x[0] = p0[0] + *t0 * d0[0];
  x[1] = p0[1] + *t0 * d0[1];
  return 1;
}

int intersect_lines(const double p0[3], const double d0[3], const double p1[3], const double d1[3],
                    double *t0, double *t1, double x[3]) {
  double n[3], u[3], v[3];
  if (vec_unit_cross(d0, d1, n, 1e-6) == 0 && vec_unit_cross(n, d0, u, 1e-6) == 0 &&
      vec_unit_cross(u, n, v, 1e-6) == 0) {
    // In the plane of both directions: v runs along d0, u across it, so
    // the part of P1 - P0 along n (the skew offset) drops out.
    double dd[3];
    vec_subtract(p1, p0, dd);
    const double e0[2] = {vec_dot(d0, v), vec_dot(d0, u)};
    const double e1[2] = {vec_dot(d1, v), vec_dot(d1, u)};
    const double dp[2] = {vec_dot(dd, v), vec_dot(dd, u)};
    const double c = e0[0] * e1[1] - e0[1] * e1[0];
    if (std::fabs(c) < 1e-8) return 0;
    solve_plane_crossing(dp, e0, e1, c, t0, t1);
  } else if (!intersect_in_coordinate_plane(p0, d0, p1, d1, t0, t1)) {
    return 0;
  }
  for (int i = 0; i < 3; ++i) x[i] = p0[i] + *t0 * d0[i];
  return 1;
}

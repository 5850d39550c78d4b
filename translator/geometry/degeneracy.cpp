// Degeneracy codes that take a tolerance: which boundary curves of a
// psurface, a ruled surface, a torus or a surface of revolution collapse to
// a point. The psurface keeps its codes (and its iso-curve record) until its
// net changes.
#include "geometry_internal.h"

#include <cmath>
#include <cstring>

namespace {

bool within(const double *a, const double *b, double t) {
  return std::fabs(a[0] - b[0]) <= t && std::fabs(a[1] - b[1]) <= t && std::fabs(a[2] - b[2]) <= t;
}

// Point m of line k of the net, lines being columns (fixed u) or rows.
const double *net_at(const gco_psurface *ps, bool columns, int k, int m) {
  return columns ? ps->rows[m] + 4 * k : ps->rows[k] + 4 * m;
}

// Every point of line k coincides with the reference point.
bool line_is_point(const gco_psurface *ps, bool columns, int k, const double *ref, double t) {
  const int length = columns ? ps->nrows : ps->ncols;
  for (int m = 0; m < length; ++m)
    if (!within(net_at(ps, columns, k, m), ref, t)) return false;
  return true;
}

// The code of one direction: its two boundary lines, dropped again when
// every line between them is a point as well (the surface collapses).
int direction_code(const gco_psurface *ps, bool columns, double t) {
  const int lines = columns ? ps->ncols : ps->nrows;
  const double *low_ref = ps->rows[0];
  const double *high_ref = columns ? ps->rows[0] + 4 * (lines - 1) : ps->rows[lines - 1];
  bool low = line_is_point(ps, columns, 0, low_ref, t);
  bool high = line_is_point(ps, columns, lines - 1, high_ref, t);
  if (low || high) {
    bool all = true;
    for (int k = low ? 1 : 0; all && k <= (high ? lines - 2 : lines - 1); ++k)
      all = line_is_point(ps, columns, k, net_at(ps, columns, k, 0), 5 * t);
    if (all) low = high = false;
  }
  return (low ? 1 : 0) + (high ? 2 : 0);
}

// FNV-1a over a run of bytes.
void mix(unsigned long long *h, const void *data, size_t n) {
  const auto *b = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < n; ++i) {
    *h ^= b[i];
    *h *= 1099511628211ULL;
  }
}

} // namespace

unsigned long long psurface_net_stamp(const gco_psurface *ps) {
  unsigned long long h = 14695981039346656037ULL;
  const short shape[6] = {ps->kind, ps->degree_u, ps->degree_v, ps->ncols, ps->nrows, ps->rational};
  mix(&h, shape, sizeof shape);
  if (ps->rows && ps->rows[0] && ps->ncols > 0 && ps->nrows > 0)
    for (int r = 0; r < ps->nrows; ++r) mix(&h, ps->rows[r], sizeof(double) * 4 * ps->ncols);
  if (ps->kind == 'n' && ps->uknots && ps->vknots && ps->ncols > 0 && ps->nrows > 0) {
    mix(&h, ps->uknots, sizeof(double) * (ps->ncols + ps->degree_u - 1));
    mix(&h, ps->vknots, sizeof(double) * (ps->nrows + ps->degree_v - 1));
  }
  mix(&h, ps->origin, sizeof ps->origin);
  return h | 1; // never 0, the stamp of a record whose caches were never filled
}

void refresh_psurface_caches(gco_psurface *ps) {
  const unsigned long long stamp = psurface_net_stamp(ps);
  if (stamp == ps->cache_stamp) return;
  ps->degeneracy = 0;
  free_psurface_eval_data(&ps->isocurves);
  ps->cache_stamp = stamp;
}

void get_psurface_degeneracy_tol(gco_psurface *ps, double tolerance, int *ucode, int *vcode,
                                 gco_param_box *box) {
  get_psurface_param_box(ps, box);
  *ucode = *vcode = 0;
  refresh_psurface_caches(ps);
  if (ps->degeneracy > 0) {
    *ucode = (ps->degeneracy - 1) % 4;
    *vcode = (ps->degeneracy - 1) / 4;
    return;
  }
  if (!ps->rows || !ps->rows[0] || ps->ncols < 1 || ps->nrows < 1) return;
  *ucode = direction_code(ps, true, tolerance);
  *vcode = direction_code(ps, false, tolerance);
  ps->degeneracy = static_cast<short>(1 + *ucode + 4 * *vcode);
}

void get_rsurface_degeneracy_tol(const gco_rsurface *rs, double tolerance, int *ucode, int *vcode,
                                 gco_param_box *box) {
  *box = {0.0, 0.0, 1.0, 1.0};
  *ucode = *vcode = 0;
  if (!rs->rails) return;
  if (generator_curve_length(rs->rails[0]) < tolerance) *vcode += 1;
  if (generator_curve_length(rs->rails[1]) < tolerance) *vcode += 2;
  const double corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  double s[12];
  if (eval_rsurface_points(rs, 4, corners, s) != 0) return;
  double d;
  point_distance(s, s + 6, &d);
  if (d < tolerance) *ucode += 1;
  point_distance(s + 3, s + 9, &d);
  if (d < tolerance) *ucode += 2;
}

void get_torus_degeneracy_tol(const gco_torus *to, double tolerance, int *ucode, int *vcode,
                              gco_param_box *box) {
  int closed;
  torus_shape(to, tolerance, &closed, ucode, box);
  *vcode = 0;
}

void get_srev_degeneracy_tol(const gco_srevolution *sr, double tolerance, int *ucode, int *vcode,
                             gco_param_box *box) {
  get_srev_param_box(sr, box);
  *ucode = *vcode = 0;
  const gco_segment *axis =
      sr->axis && sr->axis->nsegs >= 1 && sr->axis->segments ? &sr->axis->segments[0] : nullptr;
  if (!axis || axis->npoints < 2 || !axis->points) return;
  const double u[2] = {box->umin, box->umax};
  double g[6];
  if (eval_generator_points(sr->generator, 2, u, 0, g) != 0) return;
  for (int e = 0; e < 2; ++e) {
    double foot[3], t, d;
    project_point_to_segment(axis->points, axis->points + 3, g + 3 * e, 3, foot, &t, &d);
    if (d < tolerance) *ucode += e == 0 ? 1 : 2;
  }
}

// A surface entity faceted on its whole parameter grid: two triangles per
// grid cell, thinned beforehand to at most 30000 triangles, every grid point
// evaluated once with its derivatives. Also the point array of one face's
// facetting.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

constexpr int kMaxTriangles = 30000;

// Every (d + 1)-th value and the last.
void thin_values(std::vector<double> &values, int d) {
  const int n = static_cast<int>(values.size());
  std::vector<double> kept;
  for (int i = 0; i < n - 1; i += d + 1) kept.push_back(values[i]);
  kept.push_back(values[n - 1]);
  values.swap(kept);
}

// The grid of the surface entity, unchanged by any face: false when it
// cannot be made.
bool entity_grid(gco_block *block, int id, int type, std::vector<double> &u,
                 std::vector<double> &v) {
  ogl_face_data record{};
  record.surface = id;
  record.surface_type = type;
  record.sense = 1;
  int r = -1;
  switch (type) {
    case GCO_PSURFACE:
      r = psurface_grid_values(block, 0, &record, facet_tolerance);
      break;
    case GCO_TCYLINDER:
      r = tcyl_grid_values(block, 0, &record, facet_tolerance);
      break;
    case GCO_SREVOLUTION:
      r = srev_grid_values(block, 0, &record, facet_tolerance);
      break;
    default:
      r = rsurface_grid_values(block, 0, &record, facet_tolerance);
      break;
  }
  if (r == 0 && record.nuvals > 0 && record.nvvals > 0) {
    u.assign(record.uvals, record.uvals + record.nuvals);
    v.assign(record.vvals, record.vvals + record.nvvals);
  }
  if (record.nuvals > 0) std::free(record.uvals);
  if (record.nvvals > 0) std::free(record.vvals);
  return r == 0 && !u.empty() && !v.empty();
}

// Forgets the facets and points made so far, keeping the arrays.
void drop_facets(ogl_fsurf *block) {
  for (int i = 0; i < block->nfacets; ++i) {
    std::free(block->facets[i].loops);
    std::free(block->facets[i].vnormals);
  }
  block->nfacets = block->npoints = 0;
}

// The unit normal of the surface at a grid point (its derivatives), or the
// fallback where they do not give one (a pole): false then.
bool vertex_normal(const double *derivs, const double fallback[3], double out[3]) {
  if (vec_unit_cross(derivs + 3, derivs + 6, out, 1e-13) == 0) return true;
  std::copy(fallback, fallback + 3, out);
  return false;
}

// One triangle after the block's facets: false when memory runs out.
bool add_triangle(ogl_fsurf *block, int p, int q, int r) {
  ogl_facet &f = block->facets[block->nfacets];
  f = ogl_facet{};
  f.loops = static_cast<int *>(std::malloc(4 * sizeof(int)));
  f.vnormals = static_cast<double *>(std::malloc(9 * sizeof(double)));
  if (!f.loops || !f.vnormals) {
    std::free(f.loops);
    std::free(f.vnormals);
    return false;
  }
  f.nloops = 1;
  f.loops[0] = 3, f.loops[1] = p, f.loops[2] = q, f.loops[3] = r;
  set_ogl_facet_normal(block, block->nfacets++);
  return true;
}

// Evaluates grid row j into derivs (nine doubles per point) and stores its
// points: false when the surface cannot be evaluated there or gives a value
// that is not a number.
bool eval_row(gco_block *block, int id, const std::vector<double> &u, double v, ogl_fsurf *out,
              std::vector<double> &derivs) {
  const int n = static_cast<int>(u.size());
  std::vector<double> uv(2 * n);
  for (int i = 0; i < n; ++i) uv[2 * i] = u[i], uv[2 * i + 1] = v;
  if (eval_surface_derivs(block->slots, id, n, uv.data(), derivs.data()) != 0) return false;
  if (!ogl_all_finite(derivs.data(), 9L * n)) return false;
  for (int i = 0; i < n; ++i) {
    std::copy(&derivs[9 * i], &derivs[9 * i] + 3, out->points + 3L * (out->npoints + i));
    std::copy(&uv[2 * i], &uv[2 * i] + 2, out->params + 2L * (out->npoints + i));
  }
  out->npoints += n;
  return true;
}

// The two triangles of every cell between rows j - 1 (below) and j (above).
// The second triangle shares two vertex normals of the first; where one of
// them is a pole's, which takes its facet's normal, it takes its own.
bool add_row_triangles(ogl_fsurf *out, int nu, const std::vector<double> &below,
                       const std::vector<double> &above) {
  const int base = out->npoints - 2 * nu;
  for (int i = 0; i + 1 < nu; ++i) {
    const int a = base + i, b = base + nu + i, c = a + 1, e = b + 1;
    if (!add_triangle(out, a, b, c)) return false;
    ogl_facet &A = out->facets[out->nfacets - 1];
    vertex_normal(&below[9 * i], A.normal, A.vnormals);
    const bool b_regular = vertex_normal(&above[9 * i], A.normal, A.vnormals + 3);
    const bool c_regular = vertex_normal(&below[9 * (i + 1)], A.normal, A.vnormals + 6);
    if (!add_triangle(out, c, b, e)) return false;
    ogl_facet &B = out->facets[out->nfacets - 1];
    std::copy(A.vnormals + 6, A.vnormals + 9, B.vnormals);
    std::copy(A.vnormals + 3, A.vnormals + 6, B.vnormals + 3);
    if (!c_regular) std::copy(B.normal, B.normal + 3, B.vnormals);
    if (!b_regular) std::copy(B.normal, B.normal + 3, B.vnormals + 3);
    vertex_normal(&above[9 * (i + 1)], B.normal, B.vnormals + 6);
  }
  return true;
}

} // namespace

void set_ogl_facet_normal(ogl_fsurf *block, int facet) {
  ogl_facet &f = block->facets[facet];
  f.normal[0] = f.normal[1] = 0.0;
  f.normal[2] = 1.0;
  if (!f.loops || f.loops[0] < 3) return;
  const int p = f.loops[1], q = f.loops[2], r = f.loops[3];
  if (std::min({p, q, r}) < 0 || std::max({p, q, r}) > block->npoints - 1) return;
  double a[3], b[3];
  vec_subtract(block->points + 3L * r, block->points + 3L * q, a);
  vec_subtract(block->points + 3L * p, block->points + 3L * q, b);
  vec_unit_cross(a, b, f.normal, 1e-13);
}

void release_ogl_fsurf_arrays(ogl_fsurf *block) {
  std::free(block->points);
  std::free(block->params);
  for (int i = 0; block->facets && i < block->nfacets; ++i) {
    std::free(block->facets[i].loops);
    std::free(block->facets[i].vnormals);
  }
  std::free(block->facets);
  block->points = block->params = nullptr;
  block->facets = nullptr;
  block->npoints = block->nfacets = block->max_points = block->max_facets = 0;
}

void ogl_thin_grid(std::vector<double> &u, std::vector<double> &v) {
  const long cells = static_cast<long>(u.size() - 1) * static_cast<long>(v.size() - 1);
  if (u.empty() || v.empty() || 2 * cells <= kMaxTriangles) return;
  const int d = static_cast<int>(cells / (kMaxTriangles / 2));
  thin_values(u, d);
  thin_values(v, d);
}

int ogl_facet_grid(gco_block *block, int id, const std::vector<double> &u,
                   const std::vector<double> &v, ogl_fsurf *out) {
  const int nu = static_cast<int>(u.size()), nv = static_cast<int>(v.size());
  if (nu < 2 || nv < 2) return 0;
  const long points = static_cast<long>(nu) * nv, facets = 2L * (nu - 1) * (nv - 1);
  if (points > INT_MAX || facets > INT_MAX) return -1;
  out->max_points = static_cast<int>(points);
  out->max_facets = static_cast<int>(facets);
  out->points = static_cast<double *>(std::malloc(sizeof(double) * 3 * points));
  out->params = static_cast<double *>(std::malloc(sizeof(double) * 2 * points));
  out->facets = static_cast<ogl_facet *>(std::malloc(sizeof(ogl_facet) * facets));
  if (!out->points || !out->params || !out->facets) {
    release_ogl_fsurf_arrays(out);
    return -1;
  }
  // Two rows of evaluations, swapped: every grid point is evaluated once.
  std::vector<double> below(9 * nu), above(9 * nu);
  for (int j = 0; j < nv; ++j) {
    if (!eval_row(block, id, u, v[j], out, j == 0 ? below : above)) {
      log_error("Failure to evaluate surface %s %d at grid row %d - no facets\n",
                ogl_system_label(), ogl_system_id(block, id), j);
      drop_facets(out);
      return 0;
    }
    if (j == 0) continue;
    if (!add_row_triangles(out, nu, below, above)) {
      release_ogl_fsurf_arrays(out);
      return -1;
    }
    below.swap(above);
  }
  return 0;
}

int facet_ogl_surface(gco_block *block, int id, ogl_fsurf *out) {
  const int type = ogl_entity_type(block, id);
  std::vector<double> u, v;
  if (type < GCO_PSURFACE || type > GCO_RSURFACE || !entity_grid(block, id, type, u, v)) return 0;
  ogl_thin_grid(u, v);
  return ogl_facet_grid(block, id, u, v, out);
}

int alloc_ogl_point_array_with(ogl_point_array *array, int max_points, int max_facets,
                               int grow_step, ogl_allocator allocate) {
  *array = ogl_point_array{};
  if (max_points < 0 || max_facets < 0) return -1;
  array->grow_step = grow_step;
  for (int attempt = 0; attempt <= 2; ++attempt) {
    if (attempt > 0) {
      log_error("Failure to allocate memory for points array\n");
      log_error("Continuing with reduced points allocation");
      max_points = static_cast<int>(max_points * 0.8);
      max_facets = static_cast<int>(max_facets * 0.8);
    }
    array->points = static_cast<double *>(allocate(sizeof(double) * 3 * std::max(max_points, 1)));
    array->facets =
        static_cast<ogl_work_facet *>(allocate(sizeof(ogl_work_facet) * std::max(max_facets, 1)));
    if (array->points && array->facets) {
      std::memset(array->facets, 0, sizeof(ogl_work_facet) * std::max(max_facets, 1));
      array->max_points = max_points;
      array->max_facets = max_facets;
      return 0;
    }
    std::free(array->points);
    std::free(array->facets);
    array->points = nullptr;
    array->facets = nullptr;
  }
  log_error("Memory unavailable for reduced number - terminating\n");
  return -1;
}

int alloc_ogl_point_array(ogl_point_array *array, int max_points, int max_facets, int grow_step) {
  return alloc_ogl_point_array_with(array, max_points, max_facets, grow_step, std::malloc);
}

void free_ogl_point_array(ogl_point_array *array) {
  for (int i = 0; array->facets && i < array->nfacets; ++i) std::free(array->facets[i].vertices);
  std::free(array->facets);
  std::free(array->points);
  array->facets = nullptr;
  array->points = nullptr;
  array->npoints = array->nfacets = 0;
}

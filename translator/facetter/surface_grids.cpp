// The parameter grids of the swept and parametric surfaces (types 7 to 10):
// where the facetter puts its grid lines, from the segment distributions of
// the surface's curves rather than from surface evaluations.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

constexpr int kGridSamples = 20;

// A malloc'd copy of the values with one spare slot at the end; null when
// memory runs out.
double *grid_array(const std::vector<double> &values) {
  auto *a = static_cast<double *>(std::malloc((values.size() + 1) * sizeof(double)));
  if (!a) return nullptr;
  std::copy(values.begin(), values.end(), a);
  a[values.size()] = values.empty() ? 0.0 : values.back();
  return a;
}

// Attaches the u or v values to the record: false when memory runs out.
bool set_grid(ogl_face_data &record, bool u, const std::vector<double> &values) {
  double *a = grid_array(values);
  if (!a) return false;
  const int n = static_cast<int>(values.size());
  if (u) {
    if (record.nuvals > 0) std::free(record.uvals);
    record.uvals = a, record.nuvals = n;
  } else {
    if (record.nvvals > 0) std::free(record.vvals);
    record.vvals = a, record.nvvals = n;
  }
  return true;
}

// The relative grid s[i] = 0.05 i with its merged counts.
struct relative_grid {
  double s[kGridSamples + 1];
  double m[kGridSamples + 1];
  relative_grid() {
    for (int i = 0; i <= kGridSamples; ++i) s[i] = 0.05 * i, m[i] = 0.0;
  }
  // The values at the whole counts of the merged function, made whole at
  // its end; false when there is no count or an absurd one.
  bool values(std::vector<double> &out) {
    const int N = ogl_whole_count(m[kGridSamples]);
    if (N < 1) return false;
    const double scale = N / m[kGridSamples];
    for (double &c : m) c *= scale;
    out.resize(N + 1);
    distribution_to_params(kGridSamples, m, s, N, out.data());
    return true;
  }
};

// A generator distribution that frees its arrays.
struct distribution {
  double *counts = nullptr, *params = nullptr;
  int last = 0;
  ~distribution() {
    std::free(counts);
    std::free(params);
  }
};

bool make_distribution(const gco_generator *g, distribution &d) {
  return g && generator_segment_distribution(g->curve, g->kind, &d.counts, &d.params, &d.last) == 0;
}

// The generator divided for the tolerance: the u values in its native range
// and the points. A message names the surface (what: "srev" or "tcyl").
int generator_u_values(gco_block *block, ogl_face_data &record, const gco_generator *g,
                       double tolerance, const char *what, std::vector<double> &points) {
  const int id = ogl_system_id(block, record.surface);
  const int n = g ? curve_segment_count(g->curve, g->kind, tolerance) : 0;
  if (n <= 0) {
    log_error("Failure to evaluate nsegs for generator curve of %s %s %d\n", what,
              ogl_system_label(), id);
    return -1;
  }
  std::vector<double> t(n + 1);
  points.resize(3 * (n + 1));
  if (curve_segment_points(g->curve, g->kind, n, points.data(), t.data()) != 0 ||
      !ogl_all_finite(points.data(), 3L * (n + 1))) {
    log_error("Failure to evaluate points for generator curve of %s %s %d\n", what,
              ogl_system_label(), id);
    return -1;
  }
  double start, end;
  curve_param_range(g->curve, g->kind, &start, &end);
  for (double &v : t) v = start + (end - start) * v;
  return set_grid(record, true, t) ? 0 : -1;
}

// Even values from a to b, count of them.
std::vector<double> even_values(double a, double b, int count) {
  std::vector<double> v(count);
  for (int i = 0; i < count; ++i) v[i] = count > 1 ? a + (b - a) * i / (count - 1) : a;
  return v;
}

// The largest distance of the points from the axis line through the first
// two points of the axis string.
double axis_radius2(const gco_string *axis, const std::vector<double> &points) {
  if (!axis || axis->nsegs < 1 || !axis->segments || axis->segments[0].npoints < 2) return 0.0;
  const double *a = axis->segments[0].points, *b = a + 3;
  double r2 = 0.0;
  for (size_t i = 0; i + 2 < points.size(); i += 3) {
    double foot[3], t, d;
    project_point_to_segment(a, b, &points[i], 3, foot, &t, &d);
    r2 = std::max(r2, d * d);
  }
  return r2;
}

} // namespace

int rsurface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  (void)tolerance;
  ogl_face_data &record = records[index];
  const auto *rs = gco_live_body<gco_rsurface>(block, record.surface, GCO_RSURFACE);
  distribution rail[2];
  relative_grid grid;
  bool made = rs && rs->rails && make_distribution(rs->rails[0], rail[0]) &&
              make_distribution(rs->rails[1], rail[1]);
  // A rail that is a point has no distribution: the other rail decides.
  for (int k = 0; made && k < 2; ++k)
    if (rail[k].last > 0)
      merge_segment_distribution(grid.s, grid.m, kGridSamples, rail[k].params, rail[k].counts,
                                 rail[k].last, k == 0 ? 1 : rs->jdir + 1);
  std::vector<double> u;
  if (!made || !grid.values(u)) {
    log_error("Failure to calculate segment distribution for rsurf %s %d\n", ogl_system_label(),
              ogl_system_id(block, record.surface));
    return -1;
  }
  return set_grid(record, true, u) && set_grid(record, false, {rs->Vstart, rs->Vend}) ? 0 : -1;
}

int srev_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  ogl_face_data &record = records[index];
  const auto *sr = gco_live_body<gco_srevolution>(block, record.surface, GCO_SREVOLUTION);
  std::vector<double> points;
  if (generator_u_values(block, record, sr ? sr->generator : nullptr, tolerance, "srev", points) !=
      0)
    return -1;
  const double R2 = axis_radius2(sr->axis, points);
  const double a = tolerance * tolerance > R2
                       ? OGL_ARC_STEP
                       : std::min(OGL_ARC_STEP, 2.0 * std::acos(1.0 - tolerance / std::sqrt(R2)));
  const int n = ogl_whole_count(std::fabs((sr->end_angle - sr->start_angle) / a));
  if (n < 0) {
    log_error("Failure to evaluate angle steps of srev %s %d\n", ogl_system_label(),
              ogl_system_id(block, record.surface));
    return -1;
  }
  return set_grid(record, false, even_values(sr->start_angle, sr->end_angle, n + 1)) ? 0 : -1;
}

int tcyl_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  ogl_face_data &record = records[index];
  const auto *tc = gco_live_body<gco_tcylinder>(block, record.surface, GCO_TCYLINDER);
  std::vector<double> points;
  if (generator_u_values(block, record, tc ? tc->generator : nullptr, tolerance, "tcyl", points) !=
      0)
    return -1;
  return set_grid(record, false, {tc->low_bound, tc->high_bound}) ? 0 : -1;
}

namespace {

// The grid of one psurface direction from the distributions of three of its
// iso-parameter curves across that direction.
bool psurface_direction_values(gco_psurface *ps, int direction, std::vector<double> &values) {
  relative_grid grid;
  for (int j = 0; j < 3; ++j) {
    gco_pcurve *pc = nullptr;
    if (copy_psurface_as_nurbs(ps, direction, 0.05 + 0.45 * j, 1, &pc) != 0 || !pc) {
      if (pc) free_pcurve(&pc);
      return false;
    }
    const size_t room = 4 * (static_cast<size_t>(pc->npoints) + pc->degree);
    std::vector<double> counts(room), params(room);
    std::vector<int> flags(room);
    int L = 0;
    const bool made =
        pcurve_segment_distribution(pc, counts.data(), params.data(), flags.data(), &L) == 0;
    free_pcurve(&pc);
    if (!made) return false;
    if (j == 0) {
      // The grid runs over the first curve's parameters from now on.
      const double s20 = grid.s[kGridSamples];
      for (double &s : grid.s) s = params[0] + s * (params[L] - params[0]) / s20;
    }
    merge_segment_distribution(grid.s, grid.m, kGridSamples, params.data(), counts.data(), L, 1);
  }
  return grid.values(values);
}

} // namespace

int psurface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  (void)tolerance;
  ogl_face_data &record = records[index];
  auto *ps = gco_live_body<gco_psurface>(block, record.surface, GCO_PSURFACE);
  std::vector<double> u, v;
  if (!ps || !psurface_direction_values(ps, 1, v) || !psurface_direction_values(ps, 2, u)) {
    log_error("Failure to calculate grid for psurf %s %d\n", ogl_system_label(),
              ogl_system_id(block, record.surface));
    return -1;
  }
  return set_grid(record, false, v) && set_grid(record, true, u) ? 0 : -1;
}

namespace {

// The face of the record: among the faces of the record's first edge, the
// one on the record's surface; -1 when there is none.
int record_face(gco_block *block, const ogl_face_data &record) {
  int k = 0;
  for (int b = 0; record.loop_edges && b < record.Nbounds; ++b) k += record.loop_edges[b];
  if (k <= 0 || !record.edges) return -1;
  const auto *e = gco_live_body<gco_edge>(block, record.edges[0], GCO_EDGE);
  for (int i = 0; e && i < e->nfaces && i < 2; ++i) {
    const gco_face *f = ogl_face_body(block, e->faces[i]);
    if (f && f->surfid == record.surface) return e->faces[i];
  }
  return -1;
}

} // namespace

int surface_grid_values(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  const ogl_face_data &record = records[index];
  const int type = record.surface_type;
  if (type < GCO_PSURFACE || type > GCO_RSURFACE) return 0;
  const int face = record_face(block, record);
  int row = 0;
  if (face >= 0 && find_attribute(block->slots, face, BREP_FACE_OGL_NEDGES_LIST, &row) != 0) {
    if (extend_closed_psurface_for_face(block, face) != 0 ||
        trim_surface_to_face(block, face) != 0 || extend_surface_to_face(block, face) != 0)
      return -1;
  }
  switch (type) {
    case GCO_PSURFACE:
      return psurface_grid_values(block, index, records, tolerance);
    case GCO_TCYLINDER:
      return tcyl_grid_values(block, index, records, tolerance);
    case GCO_SREVOLUTION:
      return srev_grid_values(block, index, records, tolerance);
    default:
      return rsurface_grid_values(block, index, records, tolerance);
  }
}

// The cure of a single face whose outer loop crosses itself once where two
// adjacent edges overlap just before their shared vertex: both edges are
// cut back to the vertex.
#include <algorithm>
#include <cmath>
#include <vector>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// One kept entry of the outer loop: its edge record, direction, whether a
// degenerate entry follows, and where its points end in the polygon.
struct loop_entry {
  int record;
  int direction;
  bool degenerate_next;
  int end_mark;
  int start_mark;
};

// The edge record whose first use on the face is the entry's edge.
int entry_record(const gco_face *f, int face, int entry, const ogl_edge_data *edges, int nedges) {
  for (int r = 0; r < nedges; ++r) {
    const ogl_edge_data &e = edges[r];
    if (e.faces[0] == face && e.face_pos[0] >= 0 && e.face_pos[0] < gco_face_entry_count(f) &&
        f->edgeptr[e.face_pos[0]] == f->edgeptr[entry])
      return r;
  }
  return -1;
}

// The stored point index of traversal index r of the entry's edge.
int stored_index(const ogl_edge_data &e, int direction, int r) {
  return direction == 1 ? r : e.npoints - 1 - r;
}

// Rewrites the edge to the kept traversal indices (ascending in traversal).
int keep_edge_points(ogl_edge_data &e, int direction, const std::vector<int> &traversal) {
  std::vector<int> stored;
  for (int r : traversal) stored.push_back(stored_index(e, direction, r));
  std::sort(stored.begin(), stored.end());
  stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  const int n = e.npoints, m = static_cast<int>(stored.size());
  std::vector<double> params(m), uv(4 * m);
  std::vector<int> ids(m);
  for (int i = 0; i < m; ++i) {
    const int s = stored[i];
    params[i] = e.params[s];
    ids[i] = e.point_ids[s];
    for (int k = 0; k < 2; ++k) {
      uv[2 * m * k + 2 * i] = e.uv[2 * n * k + 2 * s];
      uv[2 * m * k + 2 * i + 1] = e.uv[2 * n * k + 2 * s + 1];
    }
  }
  std::copy(params.begin(), params.end(), e.params);
  std::copy(ids.begin(), ids.end(), e.point_ids);
  std::copy(uv.begin(), uv.end(), e.uv);
  e.npoints = e.requested = m;
  return 0;
}

} // namespace

int cure_single_face_boundary(gco_block *block, ogl_edge_data *edges, int nedges,
                              double unit_factor) {
  if (nedges < 1) return 0;
  const int face = edges[0].faces[0];
  const gco_face *f = ogl_face_any(block, face);
  if (!f || f->ndom < 1) return 0;
  const int count = f->nedges[0];
  std::vector<loop_entry> entries;
  std::vector<double> polygon;
  for (int i = 0; i < count; ++i) {
    if (f->edgeptr[i] <= 0) continue;
    const int r = entry_record(f, face, i, edges, nedges);
    if (r < 0) return 0;
    const bool degenerate = f->edgeptr[(i + 1) % count] == 0;
    const ogl_edge_data &e = edges[r];
    loop_entry le{r, f->direction[i] == 1 ? 1 : -1, degenerate, 0,
                  static_cast<int>(polygon.size() / 2)};
    const int points = e.npoints - 1 + (degenerate ? 1 : 0);
    for (int t = 0; t < points; ++t) {
      const int s = stored_index(e, le.direction, t);
      polygon.push_back(e.uv[2 * s]), polygon.push_back(e.uv[2 * s + 1]);
    }
    le.end_mark = static_cast<int>(polygon.size() / 2);
    entries.push_back(le);
  }
  if (entries.empty()) return 0;
  polygon.push_back(polygon[0]), polygon.push_back(polygon[1]);
  const int n = static_cast<int>(polygon.size() / 2);
  int i1 = -1, i2 = -1;
  double x[2];
  if (find_polygon_self_intersection(polygon.data(), n, &i1, &i2, x) != 1) return 0;
  auto entry_of = [&](int segment) {
    for (size_t j = 0; j < entries.size(); ++j)
      if (entries[j].end_mark > segment) return static_cast<int>(j);
    return static_cast<int>(entries.size()) - 1;
  };
  const int a = entry_of(i1), b = entry_of(i2), last = static_cast<int>(entries.size()) - 1;
  int joint, reach, leave, reach_seg, leave_seg;
  if (b == a + 1) {
    joint = entries[a].end_mark, reach = a, leave = b, reach_seg = i1, leave_seg = i2;
  } else if (a == 0 && b == last) {
    joint = 0, reach = b, leave = a, reach_seg = i2, leave_seg = i1;
  } else {
    return 0;
  }
  const double d = std::hypot(x[0] - polygon[2 * joint], x[1] - polygon[2 * joint + 1]);
  if (d >= 0.01 / unit_factor) {
    log_error("Unable to cure self-intersecting 2D edge. dist = %f\n", d);
    return 0;
  }
  const loop_entry &R = entries[reach], &L = entries[leave];
  ogl_edge_data &er = edges[R.record], &el = edges[L.record];
  std::vector<int> kept_reach, kept_leave{0};
  for (int t = 0; t <= reach_seg - R.start_mark; ++t) kept_reach.push_back(t);
  kept_reach.push_back(er.npoints - 1);
  for (int t = leave_seg - L.start_mark + 1; t < el.npoints; ++t) kept_leave.push_back(t);
  keep_edge_points(er, R.direction, kept_reach);
  if (L.record != R.record) keep_edge_points(el, L.direction, kept_leave);
  return 0;
}

// Vertex plane fixes: a vertex that lies off one of the planar faces meeting
// at it moves onto those planes, so that the planar faces close exactly.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Planes a vertex can hold; more are not listed.
constexpr int kMaxPlanes = 20;

// Parallel arrays: entry i of ids, distances and the normal at normals + 3 * i belong to one
// plane. The listing is by surface id, so two faces on the same surface count once.
struct vertex_planes {
  int count = 0;
  int ids[kMaxPlanes];
  double normals[3 * kMaxPlanes];
  double distances[kMaxPlanes];
  bool listed(int id) const { return std::find(ids, ids + count, id) != ids + count; }
};

// Adds the plane of the face to the vertex's list: -1 after a message when
// its normal cannot be formed.
int add_face_plane(gco_block *block, int face, const double xyz[3], vertex_planes &p) {
  const gco_face *f = ogl_face_any(block, face);
  // Neighbouring edges at a vertex share a face, so the same surface turns up repeatedly and is
  // skipped after its first listing.
  if (!f || p.count >= kMaxPlanes || p.listed(f->surfid)) return 0;
  const auto *plane = gco_live_body<gco_plane>(block, f->surfid, GCO_PLANE);
  if (!plane) return 0;
  // The normal goes straight into the next slot; count rises only at the end, so a failed cross
  // product leaves no entry behind.
  double *n = p.normals + 3 * p.count;
  if (vec_unit_cross(plane->uvec, plane->vvec, n, 0.001) != 0) {
    log_error("Failure to evaluate plane data for vertex %f %f %f\n", xyz[0], xyz[1], xyz[2]);
    log_error(" in plane %s %d\n", ogl_system_label(), ogl_system_id(block, f->surfid));
    return -1;
  }
  double d = 0;
  // Signed distance, positive on the side the normal points to. A vertex at z 0.003 over a plane
  // through the origin with normal (0, 0, 1) gets 0.003, and subtracting 0.003 times the normal
  // puts it on the plane.
  for (int c = 0; c < 3; ++c) d += (xyz[c] - plane->org[c]) * n[c];
  p.ids[p.count] = f->surfid;
  p.distances[p.count++] = d;
  return 0;
}

void move_vertex(double position[3], const double delta[3]) {
  for (int c = 0; c < 3; ++c) position[c] -= delta[c];
}

// Merges plane j into the group of plane i; the group's distances (as seen
// along plane i's normal) widen its range.
void remove_plane(int *nplanes, double *distances, double *normals, int j) {
  // The order of the remaining planes is kept. The ids are not shifted along, so they no longer
  // match once a plane has been removed.
  for (int k = j; k + 1 < *nplanes; ++k) {
    distances[k] = distances[k + 1];
    std::memcpy(normals + 3 * k, normals + 3 * (k + 1), 3 * sizeof(double));
  }
  --*nplanes;
}

} // namespace

// Gaussian elimination with row pivoting on a local copy, then back substitution. On -1 x is left
// unwritten.
int solve_3x3_system(const double rows[9], const double rhs[3], double x[3]) {
  double a[3][4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a[i][j] = rows[3 * i + j];
    a[i][3] = rhs[i];
  }
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    // No usable pivot means the rows are nearly dependent, so there is no single point to solve
    // for.
    if (std::fabs(a[pivot][c]) < 1e-6) return -1;
    if (pivot != c)
      for (int j = 0; j < 4; ++j) std::swap(a[c][j], a[pivot][j]);
    for (int r = c + 1; r < 3; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < 4; ++j) a[r][j] -= f * a[c][j];
    }
  }
  for (int i = 2; i >= 0; --i) {
    double s = a[i][3];
    for (int j = i + 1; j < 3; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return 0;
}

// First folds near-parallel planes into one each, then solves for the displacement whose component
// along each remaining normal equals that plane's distance. Needs at least one plane; beyond
// three, the first three decide. The arrays and the count are changed in place.
void fix_vertex_to_planes(double position[3], int *nplanes, double *distances, double *normals) {
  for (int i = 0; i + 1 < *nplanes; ++i) {
    double low = distances[i], high = distances[i];
    for (int j = i + 1; j < *nplanes;) {
      const double dot = vec_dot(normals + 3 * i, normals + 3 * j);
      // Normals within about 8 degrees of parallel, in either sense, count as one plane; solving
      // with both would be ill-conditioned.
      if (std::fabs(std::fabs(dot) - 1.0) >= 0.01) {
        ++j;
        continue;
      }
      // A plane facing the other way measures the distance with the other sign.
      const double d = dot < 0 ? -distances[j] : distances[j];
      low = std::min(low, d), high = std::max(high, d);
      // The next plane slides into slot j, so j must not advance here.
      remove_plane(nplanes, distances, normals, j);
    }
    // Distances 0.002 and, from an opposite normal, -0.004 become 0.002 and 0.004, giving 0.003:
    // the vertex ends midway between the two planes.
    distances[i] = (low + high) / 2;
    if (high - low > 5e-4 / model_unit_factor) {
      log_warn("Warning - vertex at %f %f %f  incorrect for > 1 plane\n", position[0], position[1],
               position[2]);
      log_warn("        dists %f %f\n", low, high);
    }
  }
  const bool trace = ogl_trace_switch == 1;
  if (*nplanes == 1) {
    double delta[3];
    for (int c = 0; c < 3; ++c) delta[c] = distances[0] * normals[c];
    move_vertex(position, delta);
    if (trace)
      log_info("vertex fix 2 - dist %f vert %f %f %f\n", distances[0], position[0], position[1],
               position[2]);
    return;
  }
  double rows[9], rhs[3], delta[3];
  std::memcpy(rows, normals, 6 * sizeof(double));
  rhs[0] = distances[0], rhs[1] = distances[1];
  if (*nplanes == 2) {
    // The third row is the direction of the planes' common line with a zero right side, so the
    // vertex does not slide along that line.
    if (vec_unit_cross(normals, normals + 3, rows + 6, 0.001) != 0) return;
    rhs[2] = 0;
  } else {
    std::memcpy(rows + 6, normals + 6, 3 * sizeof(double));
    rhs[2] = distances[2];
  }
  if (solve_3x3_system(rows, rhs, delta) != 0) return;
  move_vertex(position, delta);
  if (!trace) return;
  if (*nplanes == 2)
    log_info("vertex fix - 2 planes - dists %f, %f", distances[0], distances[1]);
  else
    log_info("vertex fix - 3 planes - dists %f, %f, %f", distances[0], distances[1], distances[2]);
  log_info(" vert %f %f %f\n", position[0], position[1], position[2]);
}

int fix_vertices_to_planes(gco_block *block, int nedges, const ogl_edge_data *edges, int nvertices,
                           ogl_vertex_data *vertices) {
  const double limit = 1.25e-4 / model_unit_factor;
  for (int v = 0; v < nvertices; ++v) {
    ogl_vertex_data &vertex = vertices[v];
    vertex_planes planes;
    for (int i = 0; i < vertex.nedges; ++i) {
      const int e = vertex.edge_recs[i];
      if (e < 0 || e >= nedges) {
        log_error("Error - vertex at %f %f %f lists an edge outside its solid\n", vertex.xyz[0],
                  vertex.xyz[1], vertex.xyz[2]);
        return -1;
      }
      for (int k = 0; k < 2; ++k)
        if (edges[e].faces[k] >= 0 && add_face_plane(block, edges[e].faces[k], vertex.xyz, planes))
          return -1;
    }
    bool off = false;
    // One plane beyond the limit is enough, and then all listed planes take part, so the move also
    // respects those the vertex already lay on.
    for (int i = 0; i < planes.count; ++i) off = off || std::fabs(planes.distances[i]) > limit;
    if (off) fix_vertex_to_planes(vertex.xyz, &planes.count, planes.distances, planes.normals);
  }
  return 0;
}

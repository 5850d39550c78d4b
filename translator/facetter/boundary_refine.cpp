// Refinement of a face's boundary polygon where its straight uv segments
// cross constant-u grid lines far from the 3-D chord: a point is inserted on
// the grid line where the surface meets the chord.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "facetter_internal.h"
#include "rk_shell.h"

namespace {

// Room for one more point: the arrays grow by 20 points when full.
void make_room(ogl_boundary &b) {
  if (b.npts < b.capacity) return;
  b.capacity += 20;
  b.points.resize(4 * static_cast<size_t>(b.capacity) + 4, 0.0);
  b.marks.resize(b.capacity + 1, 1);
  b.ids.resize(3 * static_cast<size_t>(b.capacity) + 1, 0);
}

// Inserts (u, v) at position at, moving later points and start entries up.
void insert_point(ogl_boundary &b, int at, double u, double v, int id) {
  make_room(b);
  for (int p = b.npts; p > at; --p) {
    b.points[2 * p] = b.points[2 * (p - 1)];
    b.points[2 * p + 1] = b.points[2 * (p - 1) + 1];
    b.marks[p] = b.marks[p - 1];
    b.ids[p] = b.ids[p - 1];
  }
  b.points[2 * at] = u, b.points[2 * at + 1] = v;
  b.marks[at] = 1;
  b.ids[at] = id;
  ++b.npts;
  for (int &s : b.starts)
    if (std::abs(s) >= at && s != 0) s += s < 0 ? -1 : 1;
}

// Where the surface along the grid line u meets the chord A-B, starting from
// the foot of the candidate: the v, or false when an evaluation fails.
bool chord_crossing_v(gco_block *block, int surface, double u, double v0, const double A[3],
                      const double B[3], double foot[3], double *v) {
  double uv[2] = {u, v0}, values[9], d[9];
  double dir[3];
  vec_subtract(B, A, dir);
  for (int it = 0; it < 3; ++it) {
    if (project_point_to_surface(foot, block->slots, surface, 1e-5, 1, 0, values, uv) != 0)
      return false;
    *v = uv[1];
    const double at[2] = {u, *v};
    if (eval_surface_derivs(block->slots, surface, 1, at, d) != 0) return false;
    double t0, t1, x[3];
    if (intersect_lines(A, dir, d, d + 6, &t0, &t1, x) == 1) {
      std::copy(x, x + 3, foot);
    } else {
      double t, s;
      project_point_to_segment(A, B, d, 3, foot, &t, &s);
    }
    uv[0] = u;
  }
  return true;
}

// Refines one segment (point p to its successor q); the number of points
// inserted.
int refine_segment(gco_block *block, const ogl_face_data *face, ogl_boundary &b, int p, int q,
                   int *counter, double tolerance) {
  const double us = b.points[2 * p], vs = b.points[2 * p + 1];
  const double ue = b.points[2 * q], ve = b.points[2 * q + 1];
  const double *U = face->uvals;
  const double ur = U[face->nuvals - 1] - U[0], vr = face->vvals[face->nvvals - 1] - face->vvals[0];
  if (!(std::fabs(ue - us) > 1e-6 * ur && std::fabs(ve - vs) > 1e-6 * vr)) return 0;
  const double seg[4] = {us, vs, ue, ve};
  int G, F, vl, vh;
  grid_index_range(face, seg, &G, &F, &vl, &vh);
  if (G >= F || G + 1 >= face->nuvals) return 0;
  const double H = 0.01 * std::min(U[G + 1] - U[G], U[F] - U[F - 1]);
  if (!(std::fabs(ue - us) > H)) return 0;
  double AB[6];
  const double ends[4] = {us, vs, ue, ve};
  if (eval_surface_points(block->slots, face->surface, 2, ends, AB) != 0) return 0;
  const double *A = AB, *B = AB + 3;
  int inserted = 0;
  const int step = ue > us ? 1 : -1;
  for (int L = step > 0 ? G : F; step > 0 ? L <= F : L >= G; L += step) {
    const double u = U[L];
    if (!(std::min(us, ue) < u && u < std::max(us, ue)) || std::fabs(u - us) <= H ||
        std::fabs(u - ue) <= H)
      continue;
    const double t = (u - us) / (ue - us), candidate[2] = {u, vs + t * (ve - vs)};
    double S[3], foot[3], qf, d;
    if (eval_surface_points(block->slots, face->surface, 1, candidate, S) != 0) continue;
    project_point_to_segment(A, B, S, 3, foot, &qf, &d);
    if (!(d > 0.25 * tolerance && qf > 0 && qf < 1)) continue;
    double v = candidate[1];
    if (!chord_crossing_v(block, face->surface, u, v, A, B, foot, &v)) continue;
    insert_point(b, p + 1 + inserted, u, v, (*counter)++);
    ++inserted;
  }
  return inserted;
}

} // namespace

int refine_boundary_at_grid_lines(gco_block *block, const ogl_face_data *face,
                                  const ogl_edge_data *edges, int *counter, double tolerance,
                                  ogl_boundary *b) {
  if (face->nuvals < 2 || face->nvvals < 2) return 0;
  for (int k = 0; k < b->n; ++k) {
    const int start = std::abs(b->starts[k]);
    const int run_end = k + 1 < b->n ? std::abs(b->starts[k + 1]) : b->npts;
    const int m = run_end - start;
    // A run of one point of an edge that has more is the edge's joint only.
    if (m <= 0 || (m == 1 && edges[face->edges[b->n + k]].npoints >= 3)) continue;
    // The segment from a loop's last point closes the loop.
    int p = start;
    for (int i = 0; i < m; ++i) {
      int first = p;
      while (first > 0 && b->marks[first] != -1) --first;
      const bool last_of_loop = p + 1 >= b->npts || b->marks[p + 1] == -1;
      const int q = last_of_loop ? first : p + 1;
      p += 1 + refine_segment(block, face, *b, p, q, counter, tolerance);
    }
  }
  return 0;
}

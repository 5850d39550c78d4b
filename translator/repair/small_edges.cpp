// Small edge removal: an edge shorter than the heal tolerance goes and its
// ends become one vertex; a face bounded by such edges alone goes with them.
// Degenerate sides of the neighbouring surfaces are made exact first, so that
// a vertex landing on an apex or a pole is recognised there.
#include <cmath>
#include <cstring>

#include "heal_internal.h"
#include "rk_shell.h"

using namespace heal;

// Gives 1 for short, 0 for not short and -1 when the edge, a vertex or the curve evaluation is
// missing. Callers that add the results up rely on the -1 to spoil the count: 1 and -1 give 0, not
// 2.
int is_short_edge(gco_block *block, int edge, double tol) {
  const gco_edge *e = edge_of(block, edge);
  const gco_vertex *a = e ? vertex_of(block, e->vertices[0]) : nullptr;
  const gco_vertex *b = e ? vertex_of(block, e->vertices[1]) : nullptr;
  if (!a || !b) return -1;
  // The straight distance can't exceed the length of the path through the samples, so this rejects
  // long edges without evaluating the curve.
  if (!(distance3(a->xyz, b->xyz) < tol)) return 0;
  const double t[3] = {0.25, 0.5, 0.75};
  double p[9];
  if (eval_curve_points(block->slots, e->curve, 3, t, 1, p) != 0) return -1;
  // The samples catch an edge that returns to its own start, where the end distance is 0. A full
  // circle of radius 1 sampled at its quarter points measures 4 x 1.414 = 5.66, so it is not short
  // for a tolerance of 1.
  const double length = distance3(a->xyz, p) + distance3(p, p + 3) + distance3(p + 3, p + 6) +
                        distance3(p + 6, b->xyz);
  return length < tol ? 1 : 0;
}

// cu and cv say which sides are degenerate in u and in v: 0 none, 1 the low side, 2 the high side,
// 3 both. The control points of such a side are all set to their average, so that the side becomes
// exactly one point.
void collapse_psurface_degenerate_boundary(gco_psurface *s, int cu, int cv) {
  if (!s || !s->rows || s->ncols < 1 || s->nrows < 1) return;
  // With only two columns (or rows) of degree 1, collapsing both sides would leave nothing but a
  // straight line between two points, so the surface is left as it is.
  if ((cu == 3 && s->degree_u == 1 && s->ncols == 2) ||
      (cv == 3 && s->degree_v == 1 && s->nrows == 2))
    return;
  // A boundary: a column (u) or a row (v) of control points.
  auto point = [&](bool column, int index, int k) {
    // Each control point takes four doubles; the averaging reads and writes the first three and
    // leaves the fourth alone.
    return column ? s->rows[k] + 4 * index : s->rows[index] + 4 * k;
  };
  // Each set is a pair: 0 for a column or 1 for a row, then its index. All sets passed together
  // share one average, which is complete before the first point is overwritten.
  auto average = [&](const int(*sets)[2], int nsets) {
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (int j = 0; j < nsets; ++j) {
      const bool column = sets[j][0] == 0;
      const int count = column ? s->nrows : s->ncols;
      for (int k = 0; k < count; ++k, ++n)
        for (int c = 0; c < 3; ++c) sum[c] += point(column, sets[j][1], k)[c];
    }
    for (int j = 0; j < nsets; ++j) {
      const bool column = sets[j][0] == 0;
      const int count = column ? s->nrows : s->ncols;
      for (int k = 0; k < count; ++k)
        for (int c = 0; c < 3; ++c) point(column, sets[j][1], k)[c] = sum[c] / n;
    }
  };
  const int lastcol = s->ncols - 1, lastrow = s->nrows - 1;
  // Degenerate in one direction at most: each marked side is averaged on its own, so code 3 gives
  // two separate points. With both codes 0 nothing is changed.
  if (cu == 0 || cv == 0) {
    const bool column = cv == 0;
    const int code = column ? cu : cv, last = column ? lastcol : lastrow;
    if (code == 1 || code == 3) {
      const int set[1][2] = {{column ? 0 : 1, 0}};
      average(set, 1);
    }
    if (code == 2 || code == 3) {
      const int set[1][2] = {{column ? 0 : 1, last}};
      average(set, 1);
    }
    return;
  }
  if (cu == 3 || cv == 3) return;
  // One column and one row meet in a corner, so they collapse into a single common point. The
  // corner control point enters the average twice: 4 rows and 3 columns give n = 7.
  const int sets[2][2] = {{0, cu == 1 ? 0 : lastcol}, {1, cv == 1 ? 0 : lastrow}};
  average(sets, 2);
}

namespace {

// Subtracts the part of the offset that runs along the axis, which needs dir to have unit length.
// An axis that can't be read gives 1e300, so the tolerance test fails and the end is not taken as
// degenerate.
double distance_to_axis(const gco_string *axis, const double *p) {
  double ends[6], dir[3];
  if (get_line_direction(axis, ends, dir) != 0) return 1e300;
  const double v[3] = {p[0] - ends[0], p[1] - ends[1], p[2] - ends[2]};
  const double along = v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2];
  const double off[3] = {v[0] - along * dir[0], v[1] - along * dir[1], v[2] - along * dir[2]};
  return std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
}

// Moves the generator's end (0 start, 1 end) to the axis point found at its
// parameter t: false when t is too far from that end or the kind is another.
bool move_generator_end(gco_generator *g, int end, double t, const double *x, double bound,
                        double f) {
  // A conic end is moved by its angle alone; the point x is not used. The limit f keeps an
  // intersection found elsewhere on the curve from cutting off a large part of it.
  if (g->kind == GCO_CONIC) {
    auto *c = static_cast<gco_conic *>(g->curve);
    double &angle = end == 0 ? c->start_angle : c->end_angle;
    if (std::fabs(angle - t) >= f) return false;
    angle = t;
    return true;
  }
  if (g->kind == GCO_STRING) {
    auto *s = static_cast<gco_string *>(g->curve);
    // Here t is compared with 0 or 1 rather than with bound, and end also picks the point written:
    // the first or second of segment 0.
    if (!s->segments || s->segments[0].npoints < 2 || std::fabs(t - end) >= f) return false;
    std::memcpy(s->segments[0].points + 3 * end, x, 3 * sizeof(double));
    return true;
  }
  if (g->kind == GCO_PCURVE) {
    auto *p = static_cast<gco_pcurve *>(g->curve);
    if (!p->points || p->npoints < 1 || std::fabs(t - bound) >= f) return false;
    double *cp = p->points + 4 * (end == 0 ? 0 : p->npoints - 1);
    // Control points are stored relative to the curve's origin, so it is subtracted from the axis
    // point.
    for (int c = 0; c < 3; ++c) cp[c] = x[c] - p->origin[c];
    // The evaluation data was built from the old control point and must go, or later evaluations
    // would not see the move.
    if (p->spans) free_pcurve_eval_data(&p->spans);
    return true;
  }
  return false;
}

} // namespace

// Sets cu to 1 for the start, 2 for the end or 3 for both when those generator ends lie within tol
// of the axis, and moves ends that are not yet exactly on it. cv stays 0. Failing to evaluate the
// start is returned as an error; at the end it only stops the loop.
int snap_srev_generator_to_axis(gco_srevolution *s, double tol, int *cu, int *cv,
                                gco_param_box *box) {
  *cu = *cv = 0;
  if (!s || !s->generator || !s->generator->curve || !s->axis) return -1;
  get_srev_param_box(s, box);
  const double f = 0.1 * (box->umax - box->umin);
  int result = 0;
  bool tried = false;
  for (int end = 0; end < 2 && result == 0; ++end) {
    // One v per end is enough, since turning a point about the axis does not change its distance
    // from it.
    const double uv[2] = {end == 0 ? box->umin : box->umax, end == 0 ? box->vmin : box->vmax};
    double p[3];
    const int rc = eval_srev_points(s, 1, uv, p);
    if (rc != 0) {
      if (end == 0) return rc;
      break;
    }
    const double gap = distance_to_axis(s->axis, p);
    if (!(gap < tol)) continue;
    *cu += end == 0 ? 1 : 2;
    // An end this close counts as degenerate but is not moved. With tol 0.01, a gap of 0.005 is
    // corrected, while one below 0.000001 is left.
    if (!(gap > 1e-4 * tol)) continue;
    tried = true;
    double x[3] = {p[0], p[1], p[2]}, t = 0;
    if (intersect_curve_with_line(s->generator->curve, s->generator->kind, s->axis, x, 1e-4 * tol,
                                  &t) != 0)
      continue; // a failed intersection is no failure
    if (!move_generator_end(s->generator, end, t, x, end == 0 ? box->umin : box->umax, f))
      result = -1;
  }
  // Moving an end can change the generator's range, so the box the caller receives is computed
  // again.
  if (tried) get_srev_param_box(s, box);
  return result;
}

namespace {

// Clears a parametric surface's cached degeneracy so that it is worked out
// again with the heal tolerance, and makes a degenerate side exact.
void make_degenerate_sides_exact(gco_block *block, int surface, double tol, int *cu, int *cv,
                                 gco_param_box *box) {
  const int type = live_entity_type(block, surface);
  void *body = type >= 0 ? block->slots[surface].body : nullptr;
  if (type == GCO_PSURFACE && body) static_cast<gco_psurface *>(body)->degeneracy = 0;
  *cu = *cv = 0;
  // The codes found here with tol decide whether anything is altered. For a surface of revolution
  // the snap below then replaces them with its own findings.
  get_surface_degeneracy_tol(block->slots, surface, tol, cu, cv, box);
  if (*cu + *cv <= 0 || !body) return;
  if (type == GCO_PSURFACE)
    collapse_psurface_degenerate_boundary(static_cast<gco_psurface *>(body), *cu, *cv);
  else if (type == GCO_SREVOLUTION)
    snap_srev_generator_to_axis(static_cast<gco_srevolution *>(body), tol, cu, cv, box);
}

} // namespace

// Sets the curve's trim range to the parameters of the edge's two vertices, found by projection.
// The rest deals with a start that does not come before the end, which on a closed curve means
// that the edge runs across the seam.
int retrim_edge_curve(gco_block *block, int edge) {
  const gco_edge *e = edge_of(block, edge);
  const gco_vertex *a = e ? vertex_of(block, e->vertices[0]) : nullptr;
  const gco_vertex *b = e ? vertex_of(block, e->vertices[1]) : nullptr;
  if (!a || !b) return -1;
  double foot[3], t0 = 0, t1 = 0, d = 0;
  if (project_point_to_curve(block->slots, e->curve, a->xyz, foot, &t0, &d) != 0 ||
      project_point_to_curve(block->slots, e->curve, b->xyz, foot, &t1, &d) != 0)
    return -1;
  const int type = live_entity_type(block, e->curve);
  if (t0 > t1 - 1e-9 && type >= 0) {
    gco_data &slot = block->slots[e->curve];
    auto *pc = type == GCO_PCURVE ? static_cast<gco_pcurve *>(slot.body) : nullptr;
    const short trim = pc ? pc->trim_flag : 0;
    // The trim flag is off during the closure test, so that the whole curve is judged and not its
    // trimmed part, and is put back whatever the result.
    if (pc) pc->trim_flag = 0;
    int closed = 0;
    double range[2] = {0, 0};
    const int rc = check_curve_closed(&slot, &closed, range);
    if (pc) pc->trim_flag = trim;
    if (rc == 0 && closed) {
      const double s = range[0], en = range[1], m = en - s;
      // A closed edge whose only vertex lies at the seam covers the full range already; trimming
      // it between two equal parameters would leave nothing.
      if (e->vertices[0] == e->vertices[1] &&
          (std::fabs(t0 - s) <= 0.001 * m || std::fabs(t0 - en) <= 0.001 * m))
        return 0;
      // On the range 0 to 10, t0 = 8 and t1 = 2 become 8 and 12. With t0 = 10 and t1 = 2, t1 stays
      // and t0 drops to 0, the same point on the closed curve.
      if (t0 < en) t1 += m;
      if (t0 >= en) t0 -= m;
      // A pcurve can't be trimmed beyond its range, so its seam is moved to the start vertex. In
      // the example of 8 to 12, if the new curve starts at 0, the trim becomes 0 to 4.
      if ((t0 < s - 1e-6 * m || t1 > en + 1e-6 * m) && pc) {
        gco_pcurve *restarted = nullptr;
        if (restart_closed_pcurve(pc, a->xyz, &restarted) != 0) return -1;
        if (restarted) {
          // The slot takes over the restarted curve in place of the freed one; pc must not be used
          // after this.
          free_pcurve(&pc);
          slot.body = restarted;
          double ns = 0, ne = 0;
          get_pcurve_extents(restarted, &ns, &ne);
          t1 += ns - t0;
          t0 = ns;
        }
      }
    }
  }
  return set_curve_trim_range(block->slots, e->curve, t0, t1);
}

namespace {

// The surface's degenerate corner that the point lies on within 10 x tol,
// made exact first: the corner's point, or false.
bool on_degenerate_corner(gco_block *block, int surface, double tol, const double *p,
                          double corner[3]) {
  int cu = 0, cv = 0;
  gco_param_box box{};
  make_degenerate_sides_exact(block, surface, tol, &cu, &cv, &box);
  // The point (umin, vmin) belongs to both the low u side and the low v side, and a degenerate
  // side is one point, so this single evaluation stands for either. The high sides use (umax,
  // vmax) in the same way.
  if (cu == 1 || cu == 3 || cv == 1 || cv == 3) {
    const double uv[2] = {box.umin, box.vmin};
    if (eval_surface_points(block->slots, surface, 1, uv, corner) == 0 &&
        distance3(corner, p) <= 10 * tol)
      return true;
  }
  if (cu == 2 || cu == 3 || cv == 2 || cv == 3) {
    const double uv[2] = {box.umax, box.vmax};
    if (eval_surface_points(block->slots, surface, 1, uv, corner) == 0 &&
        distance3(corner, p) <= 10 * tol)
      return true;
  }
  return false;
}

// The entry of N becomes a vertex loop (alone in its loop) or a degenerate
// edge with a straight uv line from the previous curve's end to the next
// curve's start.
void entry_to_degenerate(gco_face *f, int position, int vertex) {
  // Loop entries are coded by sign: a positive value is an edge, 0 a degenerate edge, and a
  // negative value the vertex of a loop that has no edges.
  const int loop = loop_of_position(f, position);
  int first = 0, last = 0;
  loop_bounds(f, loop, &first, &last);
  if (first == last) {
    f->edgeptr[position] = -vertex;
    return;
  }
  f->edgeptr[position] = 0;
  if (!f->edgecurve || !f->edgecurve[position]) return;
  // The neighbours wrap within the loop: in a loop at positions 4 to 6, position 4 has 6 before it
  // and 5 after it.
  const int before = position == first ? last : position - 1;
  const int after = position == last ? first : position + 1;
  const gco_pcurve *pa = f->edgecurve[before], *pb = f->edgecurve[after];
  free_pcurve(&f->edgecurve[position]);
  // The old uv curve is gone by now, so when a neighbour has no usable curve the entry is left
  // without a new one.
  if (!pa || !pb || !pa->points || !pb->points || pa->npoints < 1 || pb->npoints < 1) return;
  const double *x = pa->points + 4 * (pa->npoints - 1), *y = pb->points;
  create_uv_line(x[0] + pa->origin[0], x[1] + pa->origin[1], y[0] + pb->origin[0],
                 y[1] + pb->origin[1], &f->edgecurve[position]);
}

// Step 5c: the neighbour loses its use of the edge; an emptied loop goes, a
// face left without loops leaves its solid.
int drop_neighbour_use(gco_block *block, int neighbour, int edge) {
  gco_face *n = face_of(block, neighbour);
  int loop = 0, in_loop = 0, position = 0;
  // A neighbour that does not use the edge has nothing to lose, so this counts as success.
  if (!n || find_face_edge_use(n, edge, &loop, &in_loop, &position) != 0) return 0;
  close_up_entry(n, position);
  // The face is passed by address and the domain count below is read through n afterwards, so the
  // pointer must not be cached across this call.
  if (n->nedges[loop] == 0 && remove_face_domain(loop, &n) < 0) return -1;
  if (n->ndom == 0 && omit_face_from_solid(block, neighbour) != 0) return -1;
  return 0;
}

// Step 7: the face leaves its solid with its surface; an emptied solid goes.
void remove_face_from_solid(gco_block *block, int face) {
  const gco_face *f = face_of(block, face);
  // The solid's number is read first because the face is deleted before the solid is tested for
  // being empty.
  const int solid = f->solid;
  if (gco_bsolid *s = solid_of(block, solid)) unlist_face(s, face);
  if (is_face_surface_type(live_entity_type(block, f->surfid)))
    delete_gco_entity(block->slots, f->surfid);
  delete_gco_entity(block->slots, face);
  delete_solid_if_empty(block, solid);
}

// Step 5 for one edge of the face, A standing for all its vertices.
int release_face_edge(gco_block *block, int face, int edge, int A, double tol) {
  gco_edge *e = edge_of(block, edge);
  gco_vertex *va = vertex_of(block, A);
  if (!e || !va) return -1;
  bool moved = false;
  // An edge without a second face gives -1. That case, and an edge with the same face on both
  // sides, skips the neighbour step.
  const int N = e->nfaces == 2 ? other_face(e, face) : -1;
  if (N >= 0 && N != face) {
    gco_face *n = face_of(block, N);
    double corner[3];
    if (n && on_degenerate_corner(block, n->surfid, tol, va->xyz, corner)) {
      int loop = 0, in_loop = 0, position = 0;
      if (find_face_edge_use(n, edge, &loop, &in_loop, &position) == 0)
        entry_to_degenerate(n, position, A);
      // The neighbour keeps an entry at its apex or pole, so the vertex is moved exactly there,
      // and the moved flag keeps it alive even when no edge lists it any more.
      std::memcpy(va->xyz, corner, sizeof corner);
      moved = true;
    } else if (drop_neighbour_use(block, N, edge) != 0) {
      return -1;
    }
  }
  int_list_remove(va, edge);
  // While the face's other edge is still in the list, the vertex survives, as the next release
  // needs it.
  if (va->nedges == 0 && !moved) delete_gco_entity(block->slots, A);
  delete_edge_and_curve(block, edge);
  return 0;
}

} // namespace

// Accepts a face without loops, or with one loop of at most two entries that are all short or
// degenerate; otherwise it returns -1 before changing anything. The edges' ends are merged into
// vertex A, each edge is released from its neighbour, and the face goes last.
int remove_face_without_domain(gco_block *block, int face, double tol) {
  gco_face *f = face_of(block, face);
  if (!f || f->ndom > 1 || (f->ndom == 1 && f->nedges[0] > 2)) return -1;
  if (f->ndom == 0) {
    log_error("Error : face %d has no domain - removing\n", face);
    remove_face_from_solid(block, face);
    return 0;
  }
  const int n = f->nedges[0];
  int shorts = 0;
  for (int k = 0; k < n; ++k) {
    const int id = f->edgeptr[k];
    // Degenerate entries count as short, and a vertex loop counts as 0, which makes the face
    // refused. Entries of one short edge and one 0 give 2 of 2 and pass.
    shorts += id > 0 ? is_short_edge(block, id, tol) : id == 0 ? 1 : 0;
  }
  if (shorts != n) return -1;
  const int lead = f->edgeptr[0] != 0 ? f->edgeptr[0] : (n > 1 ? f->edgeptr[1] : 0);
  const gco_edge *e = edge_of(block, lead);
  if (!e) return -1;
  const int A = e->vertices[0], B = e->vertices[1];
  const gco_vertex *va = vertex_of(block, A), *vb = vertex_of(block, B);
  if (!va || !vb) return -1;
  // The tolerance follows from the actual distance, so the gap itself always fits within it. A is
  // the vertex the steps below keep using.
  if (A != B && merge_vertices(block, A, B, 1.1 * distance3(va->xyz, vb->xyz)) != 0) return -1;
  // The entries are copied because the releases delete the edges the loop refers to.
  const int ids[2] = {f->edgeptr[0], n > 1 ? f->edgeptr[1] : 0};
  for (int k = 0; k < n; ++k)
    if (ids[k] > 0 && release_face_edge(block, face, ids[k], A, tol) != 0) return -1;
  remove_face_from_solid(block, face);
  return 0;
}

namespace {

// Step 2: a face of the edge whose one loop the edge shares with at most one
// other short edge goes whole. 1 when this decided the result (in *result).
int remove_face_of_short_edges(gco_block *block, int edge, double tol, int *result) {
  const gco_edge *e = edge_of(block, edge);
  // Every removal returns at once: it can delete the edge, after which e would no longer be valid.
  for (int j = 0; j < e->nfaces; ++j) {
    const int id = e->faces[j];
    const gco_face *f = face_of(block, id);
    if (!f || f->ndom != 1 || f->nedges[0] > 2 || f->nedges[0] < 1) continue;
    if (f->nedges[0] == 1) {
      if (is_short_edge(block, edge, tol) != 1) continue;
      return *result = remove_face_without_domain(block, id, tol), 1;
    }
    const int other = f->edgeptr[0] == edge ? f->edgeptr[1] : f->edgeptr[0];
    if (other == 0) return *result = remove_face_without_domain(block, id, tol), 1;
    const int s = is_short_edge(block, other, tol);
    if (s == -1) return *result = -1, 1;
    if (s == 1) {
      *result =
          is_short_edge(block, edge, tol) == 1 ? remove_face_without_domain(block, id, tol) : -2;
      return 1;
    }
  }
  return 0;
}

} // namespace

int delete_short_edge(gco_block *block, int edge, double tol) {
  if (!edge_of(block, edge)) return -1;
  // Retrimming can only help by changing the sampled length; the distance between the vertices
  // stays the same, so an edge whose ends are too far apart still fails.
  if (is_short_edge(block, edge, 2 * tol) != 1) {
    if (retrim_edge_curve(block, edge) == 0) {
      if (is_short_edge(block, edge, 2 * tol) != 1) return -1;
    } else {
      double s = 0, en = 0;
      // When retrimming failed, the removal goes on only if the edge's range is empty or reversed;
      // a proper range means that the edge really is too long.
      if (get_edge_param_range(block->slots, edge, &s, &en) != 0 || en > s) return -1;
    }
  }
  int result = 0;
  if (remove_face_of_short_edges(block, edge, tol, &result)) return result;
  const gco_edge *e = edge_of(block, edge);
  const int start = e->vertices[0], end = e->vertices[1];
  const gco_vertex *vs = vertex_of(block, start), *ve = vertex_of(block, end);
  if (!vs || !ve) return -1;
  double M[3];
  // The midpoint is taken now because one of the two vertices disappears with the edge.
  for (int c = 0; c < 3; ++c) M[c] = 0.5 * (vs->xyz[c] + ve->xyz[c]);
  for (int j = 0; j < e->nfaces; ++j)
    if (const gco_face *f = face_of(block, e->faces[j])) {
      int cu = 0, cv = 0;
      gco_param_box box{};
      // Called for its effect on the surface; the codes and box are not used. It has to come
      // before the deletion, while the edge still lists its faces.
      make_degenerate_sides_exact(block, f->surfid, tol, &cu, &cv, &box);
    }
  if (delete_edge_merge_vertices(block, edge, start) != 0) {
    log_error("Error in deletion of short edge %d\n", edge);
    return -1;
  }
  // If the remaining edges can't be trimmed to a common intersection, the surviving vertex is
  // placed at the midpoint. The deletion still counts as done.
  if (trim_face_edges_at_intersections(block, end, 0.1 * tol) != 0)
    if (gco_vertex *v = vertex_of(block, end)) std::memcpy(v->xyz, M, sizeof M);
  return 0;
}

// Success does not mean that the neighbouring faces still exist, since a face of short edges goes
// along with the edge; the sliver removal therefore looks its face up again after this call.
int remove_small_edge(gco_block *block, int edge, double tol) {
  return delete_short_edge(block, edge, tol);
}

// Assembly of the pieces of a face split at the seams of its closed surface:
// each closed boundary traced through the face's split curves becomes a face
// with its own trimmed surface copy, the stretches along the seams bridged
// by seam edges that the neighbouring pieces share.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Counter-clockwise travel along a side for a piece it bounds.
int travel_direction(int side, int piece) {
  switch (side) {
    case 1:
      return -1;
    case 2:
      return 1;
    case 3:
      return piece == 1 || piece == 3 ? 1 : -1;
    case 4:
      return piece == 1 || piece == 2 ? -1 : 1;
    case 5:
      return 1;
    default:
      return -1;
  }
}

// The corner at the end of a side for a piece: its index, its position along
// the side and the next side; false for a side that does not bound it.
bool next_split_side(const split_box &b, int side, int piece, int *corner, double *position,
                     int *next) {
  struct row {
    int side, piece, corner, position_side, next;
  };
  // Positions as sides of the box: 2 vmin, 4 vmid, 6 vmax, 1 umin, 3 umid, 5 umax.
  static const row table[] = {{1, 1, 0, 2, 2}, {1, 3, 2, 4, 4}, {2, 1, 1, 3, 3}, {2, 2, 0, 5, 5},
                              {3, 1, 3, 4, 4}, {3, 2, 1, 2, 2}, {3, 3, 1, 6, 6}, {3, 4, 3, 4, 4},
                              {4, 1, 2, 1, 1}, {4, 2, 3, 3, 3}, {4, 3, 3, 3, 3}, {4, 4, 2, 5, 5},
                              {5, 2, 2, 4, 4}, {5, 4, 0, 6, 6}, {6, 3, 0, 1, 1}, {6, 4, 1, 3, 3}};
  for (const row &r : table)
    if (r.side == side && r.piece == piece) {
      *corner = r.corner;
      *position = split_side_value(b, r.position_side);
      *next = r.next;
      return true;
    }
  return false;
}

bool same_seam(int side, int other) {
  return other > 0 && (other == side || std::abs(other - side) == 4);
}

double tolerance_of(const split_box &b) {
  return 1e-5 * std::max(b.umax - b.umin, b.vmax - b.vmin);
}

// The vertex at an end of a traced curve for a gap: its own, else borrowed
// from a neighbour with an edge, else made at the curve's first point.
int gap_vertex(split_work &work, const std::vector<int> &curves, int k, int selector, int *vertex) {
  const gco_face *f = work.source;
  const int n = static_cast<int>(curves.size());
  const int j = curves[k];
  if (f->edgeptr[j] < 0) {
    *vertex = -f->edgeptr[j];
    return 0;
  }
  if (f->edgeptr[j] > 0) {
    get_curve_end_vertex(work.block, f, j, selector, vertex);
    return *vertex > 0 ? 0 : -1;
  }
  // No edge: the neighbour on the inner side of the gap lends its vertex.
  for (int step = 1; step <= 2 && step < n; ++step) {
    const int m = curves[((k - selector * step) % n + n) % n];
    if (f->edgeptr[m] < 0) return -1;
    if (f->edgeptr[m] > 0) {
      get_curve_end_vertex(work.block, f, m, selector, vertex);
      if (*vertex > 0) return 0;
    }
  }
  return create_vertex_at_uv(work.block, work.next_free, f->surfid, f->solid, f->edgecurve[j],
                             vertex);
}

// Points the face lists of the curve's edge from the source face to the new
// face.
void retarget_edge(gco_block *block, int edge, int from, int to) {
  gco_edge *e = gco_live_body<gco_edge>(block, edge, GCO_EDGE);
  if (!e || from == to) return;
  for (int k = 0; k < e->nfaces && k < 2; ++k)
    if (e->faces[k] == from) {
      e->faces[k] = to;
      return;
    }
}

// A slot for a later face of the split, its header by the slot rule.
int take_face_slot(split_work &work, int *face_id) {
  gco_block *block = work.block;
  const int before = block->count;
  const int slot = find_free_slot(block, work.next_free);
  if (slot < 0) return -1;
  gco_data &s = block->slots[slot];
  const gco_data &source = block->slots[work.source_face];
  const int layer = source.header ? source.header->layer : 0;
  if (s.header && slot < before) {
    s.header->type = GCO_FACE;
  } else {
    free(s.header);
    s.header = create_entity_header(600, GCO_FACE, layer, 'm', 'y', 'y', 'g');
  }
  const int surface_status = block->slots[work.source->surfid].status;
  s.status = source.status > 0 ? source.status : surface_status;
  if (block->slots[work.source_face].attributes)
    s.attributes = copy_attributes(&block->slots[work.source_face].attributes);
  *face_id = slot;
  return 0;
}

// Fills the gap between two curves of other pieces' starts on the side from
// a towards the limit (exclusive), seam edge after seam edge.
int split_at_neighbour_starts(split_work &work, int side, double *a, double limit, double g,
                              double t, int piece, int *v, gco_face *face, int *position,
                              int face_id, bool skip_own) {
  const gco_face *f = work.source;
  const int n = static_cast<int>(work.pieces.size());
  for (int round = 0; round < n; ++round) {
    int best = -1;
    double bound = (limit - *a) * g - t;
    for (int j = 0; j < n; ++j) {
      if (work.pieces[j] == piece || f->edgeptr[j] <= 0 || !same_seam(side, work.links[2 * j]))
        continue;
      const double d = (work.positions[2 * j] - *a) * g;
      if (!(d > t && d < bound)) continue;
      int start = -1;
      get_curve_end_vertex(work.block, f, j, -1, &start);
      if (skip_own && start == *v) continue;
      best = j, bound = d;
    }
    if (best < 0) return 0;
    int w = -1;
    get_curve_end_vertex(work.block, f, best, -1, &w);
    const double p = work.positions[2 * best];
    if (w <= 0 ||
        create_split_boundary_edge(*a, p, side, *v, -w, work, face, (*position)++, face_id) != 0)
      return -1;
    *v = w, *a = p;
  }
  return 0;
}

// The piece's nearest curve start along the seam sides from the position,
// nearer than the limit (walking round the corners of a torus box): the
// curve or -1, with the seam edges the gap will take in *new_edges. A start
// within t of the position is kept in *touching when still unset.
int search_seam_sides(const split_work &work, int side, double position, int piece, double t,
                      double limit, int *touching, int *new_edges) {
  const split_box &b = work.box;
  const int n = static_cast<int>(work.pieces.size());
  *new_edges = 1;
  const int passes = work.closure == 3 ? 5 : 1;
  for (int pass = 0, corners = 0; pass < passes; ++pass) {
    const int g = travel_direction(side, piece);
    int best = -1;
    double bound = limit;
    for (int j = 0; j < n; ++j) {
      if (work.pieces[j] != piece || work.links[2 * j] != side) continue;
      const double d = (work.positions[2 * j] - position) * g;
      if (d > 1e-4 * t && d < bound)
        best = j, bound = d;
      else if (std::fabs(d) < t && *touching < 0)
        *touching = j;
    }
    for (int j = 0; j < n; ++j) {
      if (work.pieces[j] == piece || !same_seam(side, work.links[2 * j])) continue;
      const double d = (work.positions[2 * j] - position) * g;
      if (d > t && d < (best >= 0 ? bound : limit)) ++*new_edges;
    }
    if (best >= 0) return best;
    int corner = 0, next_side = 0;
    double at = 0;
    if (work.closure != 3 || corners >= 4 ||
        !next_split_side(b, side, piece, &corner, &at, &next_side))
      break;
    ++*new_edges;
    ++corners;
    position = split_side_value(b, side);
    side = next_side;
  }
  return -1;
}

} // namespace

void get_curve_end_vertex(gco_block *block, const gco_face *source, int curve, int selector,
                          int *vertex) {
  const int id = source->edgeptr[curve];
  if (id < 0) {
    *vertex = -id;
    return;
  }
  const gco_edge *e = id > 0 ? gco_live_body<gco_edge>(block, id, GCO_EDGE) : nullptr;
  if (!e) return;
  *vertex = selector * source->direction[curve] < 1 ? e->vertices[0] : e->vertices[1];
}

int find_next_boundary_curve(const split_work &work, int side, double position, int piece,
                             int *next, int *new_edges) {
  const split_box &b = work.box;
  const double du = b.umax - b.umin, dv = b.vmax - b.vmin, D = 2 * std::max(du, dv);
  const double t = du > 10000 ? 1e-5 * dv : 1e-5 * D;
  int touching = -1;
  int best = search_seam_sides(work, side, position, piece, t, D, &touching, new_edges);
  // The box of an unbounded surface is nominal and need not hold the face:
  // a face beyond it (a long cylinder) has gaps longer than the box.
  if (best < 0 && touching < 0)
    best = search_seam_sides(work, side, position, piece, t, HUGE_VAL, &touching, new_edges);
  if (best >= 0) {
    *next = best;
    return 0;
  }
  if (touching < 0) return -1;
  *next = touching;
  *new_edges = 0;
  return 0;
}

int trace_split_face_boundary(split_work &work, int start_curve, std::vector<int> &curves,
                              int *new_edges) {
  const int n = static_cast<int>(work.pieces.size());
  const int piece = work.pieces[start_curve];
  curves.assign(1, start_curve);
  ++work.uses[start_curve];
  *new_edges = 0;
  int current = start_curve;
  for (int step = 0; step < n; ++step) {
    const int link = work.links[2 * current + 1];
    int next = -link;
    if (link > 0) {
      int added = 0;
      if (find_next_boundary_curve(work, link, work.positions[2 * current + 1], piece, &next,
                                   &added) != 0) {
        log_error("Error in split face assembly - unlinked gap in boundary\n");
        return -1;
      }
      *new_edges += added;
      if (added == 0) {
        work.links[2 * current + 1] = -next;
        work.links[2 * next] = -current;
      }
    }
    if (next < 0 || next >= n) break;
    if (next == start_curve) return 0;
    curves.push_back(next);
    ++work.uses[next];
    current = next;
  }
  log_error("Error in split face assembly - face not closed\n");
  return -1;
}

int fill_split_boundary_gap(split_work &work, double a, int s0, int v, double b, int s1, int w,
                            int piece, gco_face *face, int *position, int face_id) {
  const double t = tolerance_of(work.box);
  int side = s0;
  bool walk = s0 != s1;
  if (!walk && work.closure == 3) {
    int corner = 0, next = 0;
    double c = 0;
    walk = next_split_side(work.box, side, piece, &corner, &c, &next) && (c - a) * (b - a) <= 0;
  }
  for (int turns = 0; walk && turns < 5; ++turns) {
    int corner = 0, next = 0;
    double c = 0;
    if (!next_split_side(work.box, side, piece, &corner, &c, &next)) return -1;
    const double g = a > c ? -1 : 1;
    if (split_at_neighbour_starts(work, side, &a, c, g, t, piece, &v, face, position, face_id,
                                  false) != 0 ||
        create_split_boundary_edge(a, c, side, v, corner, work, face, (*position)++, face_id) != 0)
      return -1;
    v = work.corners[corner];
    a = split_side_value(work.box, side);
    side = next;
    if (side == s1) break;
  }
  const double g = a > b ? -1 : 1;
  if (split_at_neighbour_starts(work, s1, &a, b, g, t, piece, &v, face, position, face_id, true) !=
      0)
    return -1;
  return create_split_boundary_edge(a, b, s1, v, -w, work, face, (*position)++, face_id);
}

int assemble_split_face(split_work &work, int start_curve, int *face_id, double offset[2]) {
  std::vector<int> curves;
  int new_edges = 0;
  if (trace_split_face_boundary(work, start_curve, curves, &new_edges) != 0) return -1;
  const gco_face *src = work.source;
  if (*face_id == 0)
    *face_id = work.source_face;
  else if (take_face_slot(work, face_id) != 0)
    return -1;
  const int piece = work.pieces[start_curve];
  int surface = 0;
  if (copy_split_surface(piece, work, src->surfid, &surface, offset) != 0) return -1;
  const int n = static_cast<int>(curves.size());
  // Room for every edge the gap filling may make, beyond the trace's count.
  const int room = n + new_edges + 2 * static_cast<int>(work.pieces.size()) + 8;
  gco_face *face = create_face(2100, src->solid, surface, 1, room, src->dirn);
  if (!face) return -1;
  int position = 0;
  for (int k = 0; k < n; ++k) {
    const int j = curves[k];
    face->edgeptr[position] = src->edgeptr[j];
    face->direction[position] = src->direction[j];
    gco_pcurve *uv = src->edgecurve[j];
    face->edgecurve[position++] = uv ? copy_pcurve(&uv) : nullptr;
    if (src->edgeptr[j] > 0) retarget_edge(work.block, src->edgeptr[j], work.source_face, *face_id);
    if (work.links[2 * j + 1] <= 0) continue;
    const int next = curves[(k + 1) % n];
    int v = -1, w = -1;
    if (gap_vertex(work, curves, k, 1, &v) != 0 ||
        gap_vertex(work, curves, (k + 1) % n, -1, &w) != 0 ||
        fill_split_boundary_gap(work, work.positions[2 * j + 1], work.links[2 * j + 1], v,
                                work.positions[2 * next], work.links[2 * next], w, piece, face,
                                &position, *face_id) != 0) {
      free_face(&face);
      return -1;
    }
  }
  face->nedges[0] = position;
  for (int k = 0; k < position; ++k)
    if (face->edgeptr[k] < 0) face->edgeptr[k] = 0;
  work.block->slots[*face_id].body = face;
  return 0;
}

int create_quadrant_face(split_work &work, double offset[2]) {
  const gco_face *src = work.source;
  int surface = 0;
  const int closure = work.closure;
  work.closure = 3;
  const int copied = copy_split_surface(1, work, src->surfid, &surface, offset);
  if (copied != 0 ||
      create_split_vertex(work.box, work.block, work.next_free, src->surfid, work.corners) != 0)
    return -1;
  gco_face *face = create_face(2100, 0, surface, 1, 4, src->dirn);
  if (!face) return -1;
  const split_box &b = work.box;
  const int id = work.source_face;
  int position = 0;
  const int *c = work.corners;
  const bool failed =
      fill_split_boundary_gap(work, b.umin, 2, c[0], b.umid, 2, c[1], 1, face, &position, id) ||
      fill_split_boundary_gap(work, b.vmin, 3, c[1], b.vmid, 3, c[3], 1, face, &position, id) ||
      fill_split_boundary_gap(work, b.umid, 4, c[3], b.umin, 4, c[2], 1, face, &position, id) ||
      fill_split_boundary_gap(work, b.vmid, 1, c[2], b.vmin, 1, c[0], 1, face, &position, id);
  work.closure = closure;
  if (failed) {
    free_face(&face);
    return -1;
  }
  face->nedges[0] = position;
  work.block->slots[id].body = face;
  return 0;
}

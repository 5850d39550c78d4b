// The quarters of a face split on a surface closed both ways that only seam
// edges bound: a seam edge that one piece made and no other took is a free
// edge, and the quarter on its other side is built from the seam edges
// round it, those the neighbours made reused, the missing ones made.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// One stretch of seam between two grid corners, travelled counter-
// clockwise by its piece, and the stretch that follows it round that piece.
struct stretch_row {
  // Direction is 1 where the running parameter rises along the stretch and -1 where it falls. It
  // is part of the key because two stretches join the same pair of corners: 0 to 1 with 1 runs
  // along vmin from umin to umid, with -1 along vmax from umax to umid. The fields side,
  // from_side, to_side and next_side hold the box side numbers listed below.
  int from, to, direction, side, from_side, to_side, piece, next, next_direction, next_side;
};

// Positions as box sides: 1 umin, 2 vmin, 3 umid, 4 vmid, 5 umax, 6 vmax.
const stretch_row kStretches[] = {
    {0, 1, 1, 2, 1, 3, 1, 3, 1, 3},   {0, 2, 1, 5, 2, 4, 2, 3, -1, 4},
    {1, 0, 1, 2, 3, 5, 2, 2, 1, 5},   {1, 3, 1, 3, 2, 4, 1, 2, -1, 4},
    {2, 0, 1, 5, 4, 6, 4, 1, -1, 6},  {2, 3, 1, 4, 1, 3, 3, 1, 1, 3},
    {3, 1, 1, 3, 4, 6, 3, 0, -1, 6},  {3, 2, 1, 4, 3, 5, 4, 0, 1, 5},
    {0, 1, -1, 6, 5, 3, 4, 3, -1, 3}, {0, 2, -1, 1, 6, 4, 3, 3, 1, 4},
    {1, 0, -1, 6, 3, 1, 3, 2, -1, 1}, {1, 3, -1, 3, 6, 4, 4, 2, 1, 4},
    {2, 0, -1, 1, 4, 2, 1, 1, 1, 2},  {2, 3, -1, 4, 5, 3, 2, 1, -1, 3},
    {3, 1, -1, 3, 4, 2, 2, 0, 1, 2},  {3, 2, -1, 4, 3, 1, 1, 0, -1, 1}};

// Corners that are equal or diagonally opposite (0 and 3, 1 and 2) have no row, so they give
// nullptr, as does a direction other than 1 or -1.
const stretch_row *find_stretch(int from, int to, int direction) {
  for (const stretch_row &r : kStretches)
    if (r.from == from && r.to == to && r.direction == direction) return &r;
  return nullptr;
}

// The test for a vertex below zero keeps an unset vertex from matching an unset corner.
int corner_index(const split_work &work, int vertex) {
  for (int k = 0; k < 4; ++k)
    if (work.corners[k] == vertex && vertex >= 0) return k;
  return -1;
}

// The reversed copy of the uv curve with which the edge's first face uses
// it, moved by a period onto the other copy of the seam where it lies on
// the box edge.
gco_pcurve *neighbour_uv_curve(const split_work &work, int edge, int side) {
  // The curve is taken from faces[0], so the edge must already belong to a finished face. The
  // caller owns the copy that comes back.
  const gco_edge *e = gco_live_body<gco_edge>(work.block, edge, GCO_EDGE);
  const gco_face *f = e ? gco_live_body<gco_face>(work.block, e->faces[0], GCO_FACE) : nullptr;
  int loop = 0, at = 0, position = -1;
  if (!f || f->ndom < 1 || find_face_edge_use(f, edge, &loop, &at, &position) != 0 ||
      !f->edgecurve[position])
    return nullptr;
  gco_pcurve *uv = f->edgecurve[position];
  gco_pcurve *copy = copy_pcurve(&uv);
  // A copy that cannot be evaluated goes back as it is, neither reversed nor moved.
  if (!uv_curve_usable(copy)) return copy;
  reverse_pcurve(&copy);
  const split_box &b = work.box;
  // Odd sides hold u constant and even sides hold v, so only that coordinate can need the period.
  const int a = side % 2 == 1 ? 0 : 1;
  const double lo = a == 0 ? b.umin : b.vmin, hi = a == 0 ? b.umax : b.vmax;
  double first[2];
  uv_curve_point(copy, 0, first);
  // With umin 0 and umax 10, a first point at u = 10 gives a shift of -10 and one at u = 0 gives
  // +10. A curve on the middle line is near neither limit and stays where it is.
  double shift = 0;
  if (std::fabs(first[a] - lo) < 0.001)
    shift = hi - lo;
  else if (std::fabs(first[a] - hi) < 0.001)
    shift = lo - hi;
  for (int i = 0; i < copy->npoints; ++i) copy->points[4 * i + a] += shift;
  // Evaluation data kept in spans would describe the points before the move, so it is dropped once
  // they have changed.
  free_pcurve_eval_data(&copy->spans);
  return copy;
}

} // namespace

// Takes corner indices, not vertex ids. The piece is the one that travels the given stretch, and
// the outputs are written only on success.
int next_free_edge_corner(int from, int to, int direction, int *next, int *next_direction,
                          int *piece, int *next_side) {
  const stretch_row *r = find_stretch(from, to, direction);
  if (!r) {
    log_error("Error in corner trace for free edge\n");
    return -1;
  }
  *next = r->next;
  *next_direction = r->next_direction;
  *piece = r->piece;
  *next_side = r->next_side;
  return 0;
}

// Takes vertex ids and turns them into corner indices. Both ends must be grid corners, so a seam
// edge that stops at a vertex between corners is refused here, and so is one that starts and ends
// at the same corner.
int define_free_edge(const split_work &work, int start_vertex, int end_vertex, int direction,
                     double *from, double *to, int *side) {
  const int a = corner_index(work, start_vertex);
  const int b = end_vertex == start_vertex ? a : corner_index(work, end_vertex);
  if (a < 0 || b < 0) {
    log_error("Error in definition of free edge\n");
    return -1;
  }
  const stretch_row *r = find_stretch(a, b, direction);
  if (!r) {
    log_error("Error in edge location for free edge\n");
    return -1;
  }
  *from = split_side_value(work.box, r->from_side);
  *to = split_side_value(work.box, r->to_side);
  *side = r->side;
  return 0;
}

// The list comes out against the records' own direction, as the quarter on the other side travels
// them. first is the corner reached beyond the record's end, last the one before its start. For
// records A, B, C in a row and B given, the list is C, B, A.
int find_free_edge_corners(const split_work &work, int record, std::vector<int> &list, int *first,
                           int *last) {
  const auto &records = work.records;
  const int n = static_cast<int>(records.size());
  list.assign(1, record);
  int vertex = records[record].end, steps = 0;
  for (; corner_index(work, vertex) < 0; ++steps) {
    int next = -1;
    for (int k = 0; k < n && next < 0; ++k)
      if (records[k].start == vertex) next = k;
    // A chain that never meets a corner would circle for ever; more steps than there are records
    // ends it as an error.
    if (next < 0 || steps >= n) {
      log_error("Error in trace of free edge - no initial corner located\n");
      return -1;
    }
    list.push_back(next);
    vertex = records[next].end;
  }
  *first = corner_index(work, vertex);
  // The given record becomes the last entry, so that the backward walk can simply append its
  // predecessors.
  std::reverse(list.begin(), list.end());
  vertex = records[record].start;
  for (steps = 0; corner_index(work, vertex) < 0; ++steps) {
    int next = -1;
    for (int k = 0; k < n && next < 0; ++k)
      if (records[k].end == vertex) next = k;
    if (next < 0 || steps >= n) {
      log_error("Error in trace of free edge - no final corner located\n");
      return -1;
    }
    list.push_back(next);
    vertex = records[next].start;
  }
  *last = corner_index(work, vertex);
  return 0;
}

// The neighbours travelled these edges the other way, so a match ends at the current vertex and
// has the opposite direction. Comparing only the parity of the sides lets an edge recorded on umin
// serve for umax, and vmin for vmax. Records already taken have direction 0 and cannot match.
int trace_seam_edges_between_corners(const split_work &work, int from, int to, int direction,
                                     int side, std::vector<int> &list) {
  const auto &records = work.records;
  const int n = static_cast<int>(records.size());
  list.clear();
  int vertex = work.corners[from];
  const int target = work.corners[to];
  for (int pass = 0; pass <= n; ++pass) {
    int next = -1;
    for (int k = 0; k < n && next < 0; ++k)
      if (records[k].end == vertex && records[k].direction == -direction &&
          records[k].side % 2 == side % 2)
        next = k;
    if (next < 0) break;
    list.push_back(next);
    vertex = records[next].start;
    if (vertex == target) return 0;
  }
  // Nothing found at the first step is no error: the empty list tells the caller that the stretch
  // has still to be made. A chain that starts but stops short of the target is one.
  if (list.empty()) return 0;
  log_error("Error in trace of free edge - incomplete trace\n");
  return -1;
}

int create_free_edge_seam_edge(split_work &work, int record, int face_id, gco_face *face,
                               int position) {
  // Worked on as a copy and written back by index, so no reference into the records has to survive
  // the calls that are given work.
  seam_edge_record r = work.records[record];
  double from = 0, to = 0;
  int side = 0;
  if (define_free_edge(work, r.start, r.end, r.direction, &from, &to, &side) != 0) return -1;
  face->edgecurve[position] = create_seam_uv_line(from, to, side, work.box);
  int edge = 0;
  if (create_surface_edge_curve(from, to, side, work, 2, r.start, r.end, face_id, &edge) != 0)
    return -1;
  face->edgeptr[position] = edge;
  face->direction[position] = 1;
  // The record's direction stays set. The new edge has one face so far, and the loop in
  // create_free_edge_face will later meet it as a free edge unless another quarter takes it first.
  work.records[record].edge = edge;
  return 0;
}

int fill_free_edge_face(split_work &work, const std::vector<int> &list, int surface, int face_id) {
  const int n = static_cast<int>(list.size());
  gco_face *face = create_face(2100, work.source->solid, surface, 1, n, 1);
  if (!face) return -1;
  face->nedges[0] = n;
  for (int k = 0; k < n; ++k) {
    seam_edge_record &r = work.records[list[k]];
    // An edge number of 0 marks a stretch that create_free_edge_face added because no neighbour
    // had made it.
    if (r.edge <= 0) {
      if (create_free_edge_seam_edge(work, list[k], face_id, face, k) != 0) {
        log_error("Failure to fill in free edge face\n");
        free_face(&face);
        return -1;
      }
      continue;
    }
    face->edgecurve[k] = neighbour_uv_curve(work, r.edge, r.side);
    gco_edge *e = gco_live_body<gco_edge>(work.block, r.edge, GCO_EDGE);
    if (!face->edgecurve[k] || !e) {
      free_face(&face);
      return -1;
    }
    face->edgeptr[k] = r.edge;
    face->direction[k] = -1;
    // The edge now has its second face, used in reverse; direction 0 takes its record out of later
    // searches.
    e->faces[1] = face_id;
    e->nfaces = 2;
    work.records[list[k]].direction = 0;
  }
  work.block->slots[face_id].body = face;
  return 0;
}

int create_free_edge_face(split_work &work, int surface) {
  // The size is read again each time round because records are added inside the loop, and those
  // are visited too.
  for (size_t i = 0; i < work.records.size(); ++i) {
    if (work.records[i].direction == 0) continue;
    std::vector<int> list, more;
    int F = -1, L = -1;
    if (find_free_edge_corners(work, static_cast<int>(i), list, &F, &L) != 0) return -1;
    // For a free edge from corner 1 to 0 with direction -1 the start is 0 to 1 with direction 1,
    // which lies in piece 1. The three steps then lead to corners 3, 2 and back to 0, closing the
    // quarter.
    int from = F, to = L, direction = -work.records[i].direction, piece = 0;
    int first_piece = 0;
    for (int stretch = 0; stretch < 3; ++stretch) {
      int next = 0, next_direction = 0, next_side = 0;
      if (next_free_edge_corner(from, to, direction, &next, &next_direction, &piece, &next_side) !=
          0)
        return -1;
      if (stretch == 0) first_piece = piece;
      if (trace_seam_edges_between_corners(work, to, next, next_direction, next_side, more) != 0)
        return -1;
      // The middle of the three stretches, opposite the free edge, has to exist already; only the
      // two beside it may be made here.
      if (more.empty() && stretch == 1) {
        log_error("Failure to locate edges for free edge face\n");
        return -1;
      }
      if (more.empty()) {
        work.records.push_back(
            {work.corners[to], work.corners[next], next_direction, 0, next_side});
        more.push_back(static_cast<int>(work.records.size()) - 1);
      }
      list.insert(list.end(), more.begin(), more.end());
      from = to, to = next, direction = next_direction;
    }
    if (to != F) {
      log_error("Failure to trace edges of free edge face\n");
      return -1;
    }
    gco_block *block = work.block;
    // Growing comes before the references to slots are taken, since it may move them.
    if (block->count >= block->capacity && grow_gco_block(block, 300) != 0) return -1;
    const int id = block->count++;
    gco_data &s = block->slots[id];
    const gco_data &source = block->slots[work.source_face];
    s.status = source.status >= 0 ? source.status : block->slots[surface].status;
    s.parent = -1;
    s.header = create_entity_header(600, GCO_FACE, source.header ? source.header->layer : 0, 'm',
                                    'y', 'y', 'g');
    if (source.attributes)
      s.attributes = copy_attributes(&block->slots[work.source_face].attributes);
    if (fill_free_edge_face(work, list, surface, id) != 0) return -1;
    gco_face *face = static_cast<gco_face *>(block->slots[id].body);
    face->dirn = work.source->dirn;
    double offset[2] = {0, 0};
    const int closure = work.closure;
    // closure is 3 for this call only and is restored before the result is tested, so an error
    // return leaves it unchanged too.
    work.closure = 3;
    const int copied = copy_split_surface(first_piece, work, surface, &face->surfid, offset);
    work.closure = closure;
    if (copied != 0) return -1;
    work.faces.push_back(id);
    work.face_pieces.push_back(first_piece);
    work.offsets.push_back(offset[0]);
    work.offsets.push_back(offset[1]);
  }
  return 0;
}

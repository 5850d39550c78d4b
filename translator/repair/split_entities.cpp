// New entities of a face split at the seams of its closed surface: slots,
// the pieces' trimmed surface copies, grid and corner vertices, and the
// edges along the seam lines that neighbouring pieces share.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Gives the slot its header by the rule of split entities: a slot below the
// count the step started from keeps its header with the new type, any other
// gets a new one with the layer given.
void place_entity(gco_block *block, int slot, int count_before, int type, int layer, int status,
                  void *body) {
  gco_data &s = block->slots[slot];
  if (s.header && slot < count_before) {
    // A reused header keeps its old layer here; the layer argument takes effect only in the branch
    // that builds a new header.
    s.header->type = static_cast<unsigned char>(type);
  } else {
    free(s.header);
    s.header = create_entity_header(600, type, layer, 'm', 'y', 'y', 'g');
  }
  s.status = status;
  s.body = body;
}

// Ids out of range and slots without a header give layer 0, so callers need no check of their own.
int layer_of(const gco_block *block, int id) {
  return id >= 0 && id < block->count && block->slots[id].header ? block->slots[id].header->layer
                                                                 : 0;
}

// A new vertex at the point: 0 with its id, or -1.
int make_vertex(gco_block *block, int start, const double xyz[3], int status, int layer, int solid,
                int *vertex) {
  // The count must be read before the slot search, which may append. With 40 slots in use, an
  // appended vertex gets slot 40, and 40 < 40 is false in place_entity, so it receives a new
  // header.
  const int before = block->count;
  const int slot = find_free_slot(block, start);
  gco_vertex *body = slot < 0 ? nullptr : create_vertex(2300, xyz, solid, 0, nullptr);
  if (!body) return -1;
  place_entity(block, slot, before, GCO_VERTEX, layer, status, body);
  *vertex = slot;
  return 0;
}

// Dispatches on the live type because each copy routine takes its own body type. The caller owns
// the result; a type not listed gives null, which copy_split_surface reports as a failure.
void *copy_surface_body(gco_data &s, int type) {
  switch (type) {
    case GCO_PSURFACE:
      return copy_psurface(reinterpret_cast<gco_psurface **>(&s.body));
    case GCO_TCYLINDER:
      return copy_tcylinder(reinterpret_cast<gco_tcylinder **>(&s.body));
    case GCO_SREVOLUTION:
      return copy_srevolution(reinterpret_cast<gco_srevolution **>(&s.body));
    case GCO_RSURFACE:
      return copy_rsurface(reinterpret_cast<gco_rsurface **>(&s.body));
    case GCO_CYLINDER:
      return copy_cylinder(reinterpret_cast<gco_cylinder **>(&s.body));
    case GCO_CONE:
      return copy_cone(reinterpret_cast<gco_cone **>(&s.body));
    case GCO_SPHERE:
      return copy_sphere(reinterpret_cast<gco_sphere **>(&s.body));
    case GCO_TORUS:
      return copy_torus(reinterpret_cast<gco_torus **>(&s.body));
    default:
      return nullptr;
  }
}

// The corner index of a curve end at a grid point of the box, or -1.
int corner_of_end(const split_box &box, int side, double position) {
  // Odd sides are lines of constant u, so the position on them is a v value; on even sides it is a
  // u value.
  const bool odd = side % 2 == 1;
  const double lines[3] = {odd ? box.vmin : box.umin, odd ? box.vmid : box.umid,
                           odd ? box.vmax : box.umax};
  int at = -1;
  for (int k = 0; k < 3 && at < 0; ++k)
    if (std::fabs(position - lines[k]) < 1e-6) at = k;
  // An end that lies on none of the three grid lines within 1e-6 is no corner.
  if (at < 0) return -1;
  const bool side_mid = side == 3 || side == 4, end_mid = at == 1;
  if (side_mid && end_mid) return 3;
  // The minimum and maximum lines count as the same seam, so side 5 at vmax gives corner 0 just as
  // side 1 at vmin does.
  if (!side_mid && !end_mid) return 0;
  // On a u line at vmid (or a v line at umid) with the other on a seam.
  const bool u_mid = odd ? side_mid : end_mid;
  // Corner 1 is umid on the v seam, corner 2 is vmid on the u seam. Side 2 ending at umid gives 1;
  // side 4 ending at umax gives 2. This matches the vertex order of create_split_vertex.
  return u_mid ? 1 : 2;
}

} // namespace

double split_side_value(const split_box &box, int side) {
  // The order fixes the side numbering used throughout: odd sides hold u, even sides hold v, and
  // sides 3 and 4 are the middle lines. A side outside 1 to 6 yields 0.0.
  const double values[6] = {box.umin, box.vmin, box.umid, box.vmid, box.umax, box.vmax};
  return side >= 1 && side <= 6 ? values[side - 1] : 0.0;
}

// Returns the first reusable slot from start on, or appends one. A slot found by the scan is not
// marked as taken, so the caller must place its entity there before searching again, or the same
// id comes back.
int find_free_slot(gco_block *block, int start) {
  for (int id = start < 0 ? 0 : start; id < block->count; ++id) {
    gco_data &s = block->slots[id];
    // A slot with a header is reusable only when it is both redundant and of negative status;
    // either sign alone keeps it occupied.
    if (s.header && !(s.status < 0 && s.header->type == GCO_REDUNDANT)) continue;
    // The attributes and relations of the former entity are released here, otherwise the new one
    // would inherit them.
    if (s.attributes) free_attributes(&s.attributes);
    if (s.relations) free_relations(&s.relations);
    return id;
  }
  if (block->count >= block->capacity && grow_gco_block(block, 300) != 0) return -1;
  return block->count++;
}

int create_vertex_at_uv(gco_block *block, int start, int surface, int solid, const gco_pcurve *uv,
                        int *vertex) {
  if (!uv_curve_usable(uv)) return -1;
  double p[2], xyz[3];
  uv_curve_point(uv, 0, p);
  if (eval_surface_points(block->slots, surface, 1, p, xyz) != 0) return -1;
  // Unlike the grid vertices, which get status 0, this vertex takes over the status of its
  // surface.
  const int status = block->slots[surface].status;
  return make_vertex(block, start, xyz, status, layer_of(block, surface), solid, vertex);
}

int create_split_vertex(const split_box &box, gco_block *block, int start, int surface,
                        int vertices[4]) {
  // The pairs follow the corner numbering of corner_of_end: 0 is (umin, vmin), 1 is (umid, vmin),
  // 2 is (umin, vmid) and 3 is (umid, vmid).
  const double uv[8] = {box.umin, box.vmin, box.umid, box.vmin,
                        box.umin, box.vmid, box.umid, box.vmid};
  double xyz[12];
  if (eval_surface_points(block->slots, surface, 4, uv, xyz) != 0) {
    log_error("Error in evaluation of surface for vertex definition\n");
    return -1;
  }
  for (int k = 0; k < 4; ++k)
    if (make_vertex(block, start, xyz + 3 * k, 0, layer_of(block, surface), 0, &vertices[k]) != 0)
      return -1;
  return 0;
}

void find_split_corner_vertices(split_work &work) {
  for (int &c : work.corners) c = -1;
  const gco_face *f = work.source;
  for (int j = 0; j < static_cast<int>(work.pieces.size()); ++j)
    for (int end = 0; end < 2; ++end) {
      // Links and positions hold two entries per piece, start then end; piece 3 uses entries 6 and
      // 7. A side of zero or less means that this end touches no line of the box.
      const int side = work.links[2 * j + end];
      if (side <= 0) continue;
      const int corner = corner_of_end(work.box, side, work.positions[2 * j + end]);
      // The first piece end that reaches a corner settles its vertex; later ends at the same
      // corner are passed over.
      if (corner < 0 || work.corners[corner] >= 0) continue;
      int vertex = -1;
      // A negative entry stands for a vertex instead of an edge: -17 means vertex 17, which then
      // serves both ends.
      if (f->edgeptr[j] < 0)
        vertex = -f->edgeptr[j];
      else
        get_curve_end_vertex(work.block, f, j, end == 0 ? -1 : 1, &vertex);
      if (vertex > 0) work.corners[corner] = vertex;
    }
}

gco_pcurve *create_seam_uv_line(double p0, double p1, int side, const split_box &box) {
  const double c = split_side_value(box, side);
  gco_pcurve *line = nullptr;
  // On an odd side u stays at c while v runs from p0 to p1; on an even side the roles change. The
  // line keeps the direction of p0 to p1, even when it descends.
  if (side % 2 == 1) return create_uv_line(c, p0, c, p1, &line);
  return create_uv_line(p0, c, p1, c, &line);
}

void reverse_curve_entity(gco_block *block, int curve) {
  const int type = live_entity_type(block, curve);
  void *body = type < 0 ? nullptr : block->slots[curve].body;
  if (!body) return;
  if (type == GCO_CONIC) reverse_conic(static_cast<gco_conic *>(body));
  if (type == GCO_STRING) reverse_string_points(static_cast<gco_string *>(body));
  if (type == GCO_PCURVE) {
    auto *pc = static_cast<gco_pcurve *>(body);
    // The reversal receives the address of the pointer, so the slot is given whatever pointer it
    // leaves behind.
    reverse_pcurve(&pc);
    block->slots[curve].body = pc;
  }
}

// Builds the isocurve of the side, converts p0 and p1 to that curve's own parameters, trims and
// orients it, then wraps it in an edge from v0 to v1. The curve must be in its slot before the
// second slot search, and the edge must exist before the vertices list it.
int create_surface_edge_curve(double p0, double p1, int side, split_work &work, int nfaces, int v0,
                              int v1, int face, int *edge) {
  gco_block *block = work.block;
  const split_box &box = work.box;
  const int surface = work.source->surfid;
  const int before = block->count;
  const int slot = find_free_slot(block, work.next_free);
  int type = 0;
  void *curve = nullptr;
  if (slot < 0 || get_surface_isocurve(block->slots, surface, side % 2 == 1 ? 1 : 2,
                                       split_side_value(box, side), 0, &type, &curve) != 0) {
    log_error("Error in generation of surface edge curve\n");
    return -1;
  }
  place_entity(block, slot, before, type, layer_of(block, surface), 0, curve);
  // The string's parameter runs from 0 to 1 over the full box side, so the ends are rescaled: on
  // an even side with u from 0 to 8, p0 = 2 becomes 0.25.
  if (type == GCO_STRING) {
    const bool even = side % 2 == 0;
    const double lo = even ? box.umin : box.vmin,
                 width = even ? box.umax - box.umin : box.vmax - box.vmin;
    p0 = (p0 - lo) / width;
    p1 = (p1 - lo) / width;
  }
  const int stype = live_entity_type(block, surface);
  // On these surfaces the curve of constant v need not share the surface's u parameter, so the
  // ends are taken from the vertices projected onto the curve. An end whose vertex or projection
  // fails keeps its value.
  if ((stype == GCO_CYLINDER || stype == GCO_CONE) && side % 2 == 0) {
    double foot[3], t, d;
    const gco_vertex *a = gco_live_body<gco_vertex>(block, v0, GCO_VERTEX);
    const gco_vertex *b = gco_live_body<gco_vertex>(block, v1, GCO_VERTEX);
    if (a && project_point_to_curve(block->slots, slot, a->xyz, foot, &t, &d) == 0) p0 = t;
    if (b && project_point_to_curve(block->slots, slot, b->xyz, foot, &t, &d) == 0) p1 = t;
  }
  // The trim takes an ascending range, so the direction is lost here and restored by the reversal
  // below when p0 exceeds p1.
  if (set_curve_trim_range(block->slots, slot, std::fmin(p0, p1), std::fmax(p0, p1)) != 0) {
    log_error("Error in trim of surface edge curve\n");
    return -1;
  }
  if (p0 > p1) reverse_curve_entity(block, slot);
  // Read anew, since placing the curve may have raised the count.
  const int before_edge = block->count;
  const int e = find_free_slot(block, work.next_free);
  const int faces[2] = {face, -1};
  gco_edge *body = e < 0 ? nullptr : create_edge(2200, slot, nfaces, faces, v0, v1);
  if (!body) return -1;
  place_entity(block, e, before_edge, GCO_EDGE, layer_of(block, surface), 1, body);
  add_vertex_edge(block->slots, v0, e);
  // A closed edge has one vertex at both ends, which must list the edge just once.
  if (v1 != v0) add_vertex_edge(block->slots, v1, e);
  *edge = e;
  return 0;
}

// Fills one boundary position of a piece with its uv line and edge, sharing the edge when the
// neighbouring piece has already made it. A negative end is a negated vertex id; 0 to 3 is a
// corner index, whose vertex is made on first need.
int create_split_boundary_edge(double p0, double p1, int side, int start_vertex, int end,
                               split_work &work, gco_face *face, int position, int face_id) {
  gco_block *block = work.block;
  face->edgecurve[position] = create_seam_uv_line(p0, p1, side, work.box);
  int end_vertex = end < 0 ? -end : -1;
  bool made = false;
  if (end >= 0 && end < 4) {
    end_vertex = work.corners[end];
    if (end_vertex < 0) {
      const double c = split_side_value(work.box, side);
      const double uv[2] = {side % 2 == 1 ? c : p1, side % 2 == 1 ? p1 : c};
      double xyz[3];
      if (eval_surface_points(block->slots, work.source->surfid, 1, uv, xyz) != 0 ||
          make_vertex(block, work.next_free, xyz, 0, layer_of(block, work.source_face), -1,
                      &end_vertex) != 0) {
        log_error("Error in evaluation of vertex coordinates\n");
        return -1;
      }
      // Stored so that later pieces meeting at this corner use the same vertex instead of a second
      // one at the same point.
      work.corners[end] = end_vertex;
      made = true;
    }
  }
  // Neighbours run along their common line in opposite senses, and this is the sign a matching
  // record must hold. A piece going from 0 to 3 records 1; its neighbour going from 3 to 0 looks
  // for 1, with the end vertices exchanged.
  const int direction = p0 < p1 ? -1 : 1;
  for (seam_edge_record &r : work.records) {
    // No recorded edge can start at a vertex that was created just now, so the search is
    // pointless.
    if (made) break;
    // Sides two apart, such as 1 and 3, are different parallel lines even if they join the same
    // vertices. Sides 1 and 5 differ by 4 and may match, being the two borders of one seam.
    if (r.start != end_vertex || r.end != start_vertex || r.direction != direction ||
        std::abs(r.side - side) == 2 || r.edge <= 0)
      continue;
    gco_edge *e = gco_live_body<gco_edge>(block, r.edge, GCO_EDGE);
    if (!e) continue;
    face->edgeptr[position] = r.edge;
    face->direction[position] = -1;
    e->faces[1] = face_id;
    e->nfaces = 2;
    // Zero never equals a sought direction of 1 or -1, so the edge cannot be handed to a third
    // face.
    r.direction = 0;
    return 0;
  }
  int edge = 0;
  if (create_surface_edge_curve(p0, p1, side, work, 1, start_vertex, end_vertex, face_id, &edge) !=
      0)
    return -1;
  face->edgeptr[position] = edge;
  face->direction[position] = 1;
  work.records.push_back({start_vertex, end_vertex, p0 < p1 ? 1 : -1, edge, side});
  return 0;
}

int copy_split_surface(int piece, split_work &work, int surface, int *new_surface,
                       double offset[2]) {
  gco_block *block = work.block;
  const int type = live_entity_type(block, surface);
  void *copy = type < 0 ? nullptr : copy_surface_body(block->slots[surface], type);
  if (!copy) {
    log_error("Failure to copy surface %d for split surface process (type %d)\n", surface, type);
    return -1;
  }
  const int before = block->count;
  const int slot = find_free_slot(block, work.next_free);
  if (slot < 0) {
    // The copy has no slot to own it yet, so a temporary entity with the right type is built
    // around it to let the common release routine free it.
    gco_data tmp{};
    tmp.body = copy;
    tmp.header = create_entity_header(600, type, 0, 'm', 'y', 'y', 'g');
    free_entity_body(&tmp, 0);
    free(tmp.header);
    return -1;
  }
  // Taken only after the slot search, which can grow the block.
  const gco_data &source = block->slots[surface];
  place_entity(block, slot, before, type, layer_of(block, surface), source.status, copy);
  if (block->slots[surface].attributes)
    block->slots[slot].attributes = copy_attributes(&block->slots[surface].attributes);
  *new_surface = slot;
  const split_box &b = work.box;
  // Pieces 1 to 4 are the quarters of the box: 2 and 4 are high in u, 3 and 4 high in v. With
  // closure 1 only u is cut, and piece 2 gets umid to umax over the full v range.
  const bool high_u = piece == 2 || piece == 4, high_v = piece == 3 || piece == 4;
  const double u0 = high_u ? b.umid : b.umin, u1 = high_u ? b.umax : b.umid;
  const double v0 = high_v ? b.vmid : b.vmin, v1 = high_v ? b.vmax : b.vmid;
  const bool cut_u = work.closure == 1 || work.closure == 3;
  const bool cut_v = work.closure == 2 || work.closure == 3;
  // With nothing to cut, the copy stays whole and offset is left untouched, so the caller must
  // have set it beforehand.
  if (!cut_u && !cut_v) return 0;
  if ((cut_u && trim_surface_u(block, slot, u0, u1) != 0) ||
      (cut_v && trim_surface_v(block, slot, v0, v1) != 0)) {
    log_error("Error in trimming of split surface\n");
    return -1;
  }
  // The offset is the lower bound of the trimmed range, or 0 in a direction that was not cut.
  offset[0] = cut_u ? u0 : 0.0;
  offset[1] = cut_v ? v0 : 0.0;
  if (type == GCO_PSURFACE) {
    auto *ps = static_cast<gco_psurface *>(block->slots[slot].body);
    // Half of a closed surface no longer meets itself in the cut direction, so its closed flag
    // must go.
    if (cut_u) ps->uclosed = 0;
    if (cut_v) ps->vclosed = 0;
  }
  return 0;
}

int insert_face_uv_line_edges(gco_face *face, int first, int second, int first_position,
                              int second_position, const double first_line[4],
                              const double second_line[4]) {
  const int lines = (first ? 1 : 0) + (second ? 1 : 0);
  int total = 0;
  for (int d = 0; d < face->ndom; ++d) total += face->nedges[d];
  if (lines == 0) return 0;
  // Each array is grown on its own; one that cannot grow leaves the face
  // as it was (the others merely hold spare room).
  auto grow = [&](auto *&array) {
    using T = std::remove_reference_t<decltype(*array)>;
    // Room for both lines is made at once, so the insertions themselves need no further allocation
    // of these arrays.
    T *grown = static_cast<T *>(realloc(array, sizeof(T) * (total + lines)));
    if (grown) array = grown;
    return grown != nullptr;
  };
  if (!grow(face->edgeptr) || !grow(face->direction) || !grow(face->edgecurve)) return -1;
  auto insert = [&](int position, const double line[4]) {
    position = std::max(0, std::min(position, total));
    // Entries move from the back forward, so none is overwritten before it has been copied.
    for (int k = total; k > position; --k) {
      face->edgeptr[k] = face->edgeptr[k - 1];
      face->direction[k] = face->direction[k - 1];
      face->edgecurve[k] = face->edgecurve[k - 1];
    }
    // Edge id 0 marks a use that has a uv line but no edge yet.
    face->edgeptr[position] = 0;
    face->direction[position] = 1;
    face->edgecurve[position] = nullptr;
    create_uv_line(line[0], line[1], line[2], line[3], &face->edgecurve[position]);
    for (int d = 0, sum = 0; d < face->ndom; ++d) {
      sum += face->nedges[d];
      if (position < sum) {
        ++face->nedges[d];
        break;
      }
    }
    ++total;
  };
  if (first) {
    insert(first_position, first_line);
    // Both positions refer to the face before any insertion. With lines at 2 and 5, the second
    // goes in at 6; with equal positions it is not shifted and ends up ahead of the first.
    if (second && second_position > first_position) ++second_position;
  }
  if (second) insert(second_position, second_line);
  return 0;
}

int get_pcurve_v_area(gco_pcurve *pcurve, double *area) {
  // Passes the fixed selector 2 to the shared area routine and returns its status unchanged.
  return get_pcurve_uv_area(pcurve, 2, area);
}

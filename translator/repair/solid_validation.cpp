// Services of the solid face validation pass: the lowest id a solid's
// entities use (where split faces look for free slots), the room a solid's
// seam splits may take, and the surface-check points of a face given to the
// pieces it is split into.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "repair_internal.h"
#include "rk_geo_project.h"
#include "rk_options.h"
#include "rk_shell.h"

namespace {

// Null means the id is not a live solid of either kind. The passes below ask again after a step
// that may change the solid instead of keeping the pointer.
const gco_bsolid *solid_body(const gco_block *block, int solid) {
  const int type = live_entity_type(block, solid);
  if (type != GCO_BREP && type != GCO_OPEN_BREP) return nullptr;
  return static_cast<const gco_bsolid *>(block->slots[solid].body);
}

int face_total(const gco_bsolid *s) {
  int n = 0;
  for (int k = 0; k < s->nshells; ++k) n += s->nfaces[k];
  return n;
}

// A count from a measure of curves, which a wild curve can make huge: it
// saturates instead of overflowing.
int clamped_count(double x) {
  // The negated test also sends a NaN to 0. The cast drops the fraction, so 2.9 counts as 2, and
  // the cap of a quarter of INT_MAX leaves headroom for later additions.
  if (!(x > 0)) return 0;
  return x >= INT_MAX / 4 ? INT_MAX / 4 : static_cast<int>(x);
}

// Ids of 0 or less mean no entity here and must not become the lowest.
void lower_to(int id, int *lowest) {
  if (id > 0 && id < *lowest) *lowest = id;
}

} // namespace

int find_lowest_solid_entity_id(const gco_block *block, int solid) {
  const gco_bsolid *s = solid_body(block, solid);
  if (!s) return -1;
  // The search starts from the solid's own id, so the result is at most that. A face's id counts
  // even when its slot holds no live face; what lies below it is then skipped.
  int lowest = solid;
  for (int k = 0; k < face_total(s); ++k) {
    const int face = s->faces[k];
    lower_to(face, &lowest);
    const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
    if (!f) continue;
    lower_to(f->surfid, &lowest);
    int entries = 0;
    for (int d = 0; d < f->ndom; ++d) entries += f->nedges[d];
    for (int e = 0; e < entries; ++e) {
      const int id = f->edgeptr[e];
      // A negative entry is a vertex under its negated id and has no edge curve to follow.
      if (id < 0) {
        lower_to(-id, &lowest);
        continue;
      }
      lower_to(id, &lowest);
      const gco_edge *edge = gco_live_body<gco_edge>(block, id, GCO_EDGE);
      if (!edge) continue;
      lower_to(edge->curve, &lowest);
      lower_to(edge->vertices[0], &lowest);
      lower_to(edge->vertices[1], &lowest);
    }
  }
  return lowest;
}

int estimate_closed_face_splits(gco_block *block, int solid, int *extra_faces, int *extra_slots) {
  *extra_faces = *extra_slots = 0;
  const gco_bsolid *s = solid_body(block, solid);
  if (!s) return -1;
  for (int k = 0; k < face_total(s); ++k) {
    const gco_face *f = gco_live_body<gco_face>(block, s->faces[k], GCO_FACE);
    if (!f) continue;
    // Here c gathers the loops made of a single edge and, on closed surfaces, the edges' share of
    // the period; b gathers the pieces to expect. A face on an open surface has b = 0 but still
    // asks for slots through c.
    int c = 0, entries = 0;
    for (int d = 0; d < f->ndom; ++d) {
      if (f->nedges[d] == 1) ++c;
      entries += f->nedges[d];
    }
    int uc = 0, vc = 0, b = 0;
    gco_param_box box{};
    if (check_surface_closed(block->slots, f->surfid, &uc, &vc, &box) == 0 && (uc || vc)) {
      // A closed direction is measured against its period, kept at 0.01 or more so that the
      // divisions below stay bounded. An open direction gets 1000 added, which makes its share of
      // the counts almost nothing.
      const double pu = uc ? std::max(0.01, box.umax - box.umin) : box.umax - box.umin + 1000;
      const double pv = vc ? std::max(0.01, box.vmax - box.vmin) : box.vmax - box.vmin + 1000;
      const double cu = (box.umin + box.umax) / 2, cv = (box.vmin + box.vmax) / 2;
      // The span starts as the centre of the box and grows over the edges' uv boxes, so a face
      // without usable curves has zero width and height and adds no pieces.
      double span[4] = {cu, cv, cu, cv};
      for (int e = 0; e < entries; ++e) {
        if (f->edgeptr[e] <= 0 || !f->edgecurve[e]) continue;
        double q[4];
        get_pcurve_uv_box(f->edgecurve[e], q);
        span[0] = std::min(span[0], q[0]), span[1] = std::min(span[1], q[1]);
        span[2] = std::max(span[2], q[2]), span[3] = std::max(span[3], q[3]);
        // Take a cylinder of height 10, closed in v, bounded by two full circles in loops of their
        // own. c starts at 2 and each circle adds 2, giving 6; the height is one full period, so b
        // = 2. That makes 2 extra faces and 2 * 2 + 4 * 6 = 28 slots.
        c = clamped_count(c + 2 * (q[3] - q[1]) / pv + 2 * (q[2] - q[0]) / pu);
      }
      const double w = span[2] - span[0], h = span[3] - span[1];
      if (w > pu / 2) b = clamped_count(2 * w / pu);
      if (h > pv / 2) b = clamped_count(2 * h / pv + b);
    }
    *extra_faces = clamped_count(static_cast<double>(*extra_faces) + b);
    *extra_slots = clamped_count(static_cast<double>(*extra_slots) + 2.0 * b + 4.0 * c);
  }
  return 0;
}

void add_facet_point_attribute(gco_data *slots, int face, const double point[3],
                               const double uv[2]) {
  // The five values are x, y, z, u and v, in the order is_facet_point and its users expect, under
  // the same key as kFacetPointKey.
  attribute_list *one = create_attributes(1900, 1, 241103, ATTR_KNOWN, "FACET_POINT", 'd', 5,
                                          point[0], point[1], point[2], uv[0], uv[1]);
  if (!one) return;
  // A face that already has attributes has this one added to its list; otherwise the list is
  // started with it.
  if (slots[face].attributes)
    modify_attributes(&slots[face].attributes, 'c', &one);
  else
    modify_attributes(&slots[face].attributes, '=', &one);
  free_attributes(&one);
}

int apportion_facet_points(gco_data *slots, int face, std::vector<facet_point> &pending,
                           const double *polygon, int npoints) {
  for (size_t k = 0; k < pending.size();) {
    const facet_point &p = pending[k];
    // A result of 0 gives the point to this face and takes it off the pending list. A positive one
    // gives it to this face but leaves it pending, so a later piece can receive it too. A negative
    // one leaves it for the others.
    const int where = point_in_uv_polygon(npoints, polygon, p.uv);
    if (where >= 0) add_facet_point_attribute(slots, face, p.xyz, p.uv);
    // After an erase the next point has moved into place k, so k advances only when nothing was
    // taken out.
    if (where == 0)
      pending.erase(pending.begin() + static_cast<long>(k));
    else
      ++k;
  }
  return 0;
}

// ---- the pass --------------------------------------------------------------------------

namespace {

constexpr int kFacetPointKey = 241103;

// The users read values 0 to 4 as doubles without further checks, so shorter or differently typed
// attributes are filtered out here.
bool is_facet_point(const attribute &a) {
  return a.key == kFacetPointKey && a.value_type == 'd' && a.value_count >= 5 && a.values;
}

// The rows of the face's surface-check points, in attribute order.
std::vector<int> facet_point_rows(gco_data *slots, int face) {
  // The rows are positions in the attribute list and hold only until that list is changed.
  std::vector<int> rows;
  for (int row = -1; find_next_attribute(slots, face, kFacetPointKey, &row) == 0;)
    if (is_facet_point(slots[face].attributes->items[row])) rows.push_back(row);
  return rows;
}

bool surface_is_closed(gco_block *block, int surface) {
  int uc = 0, vc = 0;
  gco_param_box box{};
  // The surface type is checked first, so that check_surface_closed is asked about face surfaces
  // only.
  if (!is_face_surface_type(live_entity_type(block, surface))) return false;
  return check_surface_closed(block->slots, surface, &uc, &vc, &box) == 0 && (uc || vc);
}

// Only the value 1 counts as forward: 1 and -1 are opposite, while two values other than 1 are
// not.
bool opposite_uses(int a, int b) { return (a == 1) != (b == 1); }

enum class seam_scan { clear, again, omitted };

// One scan for a seam pair: again when a pair was taken off (the loops have
// changed), omitted with the omission's result when the face went.
seam_scan remove_one_seam_pair(gco_block *block, int face, int *omission) {
  gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return seam_scan::clear;
  for (int d = 0, base = 0; d < f->ndom; base += f->nedges[d++]) {
    const int m = f->nedges[d];
    for (int j = 0; j < m; ++j)
      for (int k = j + 1; k < m; ++k) {
        const int edge = f->edgeptr[base + j];
        if (edge <= 0 || f->edgeptr[base + k] != edge ||
            !opposite_uses(f->direction[base + j], f->direction[base + k]))
          continue;
        // The pair is the whole loop. As the face's only loop it leaves nothing to bound, so the
        // face goes; otherwise the loop alone is removed, and the face pointer, passed by address,
        // is stored back in the slot.
        if (m == 2) {
          if (f->ndom == 1) {
            *omission = omit_face_from_solid(block, face);
            return seam_scan::omitted;
          }
          remove_face_domain(d, &f);
          block->slots[face].body = f;
          return seam_scan::again;
        }
        // A pair that could not be taken off is passed over, and the scan goes on with the next
        // candidate.
        if (process_double_edge(block, edge) != 0) continue;
        f = gco_live_body<gco_face>(block, face, GCO_FACE);
        // Once the loop is shorter or gone, d, base and m no longer describe the face, so the scan
        // has to start over.
        if (!f || d >= f->ndom || f->nedges[d] < m) return seam_scan::again;
      }
  }
  return seam_scan::clear;
}

int solid_face_count(const gco_block *block, int solid) {
  const gco_bsolid *s = solid_body(block, solid);
  return s ? face_total(s) : 0;
}

// Pass 1: seam pairs taken off the faces on closed surfaces. False when a
// shell lost its last face (the pass ends there).
bool prepare_closed_faces(gco_block *block, int solid) {
  for (int sh = 0;; ++sh) {
    const gco_bsolid *s = solid_body(block, solid);
    if (!s || sh >= s->nshells) return s != nullptr;
    for (int i = 0;;) {
      // The solid is fetched anew around each face, because preparing one may omit it and change
      // the lists and counts.
      s = solid_body(block, solid);
      if (!s) return false;
      if (i >= s->nfaces[sh]) break;
      int base = 0;
      for (int k = 0; k < sh; ++k) base += s->nfaces[k];
      const int before = s->nfaces[sh];
      const gco_face *f = gco_live_body<gco_face>(block, s->faces[base + i], GCO_FACE);
      if (f && surface_is_closed(block, f->surfid)) prepare_closed_face(block, s->faces[base + i]);
      s = solid_body(block, solid);
      if (!s) return false;
      if (s->nfaces[sh] == 0) return false;
      // When a face was omitted, the next one has moved into its place: in a shell of 5, losing
      // face 2 puts the old face 3 there. The index therefore advances only if the shell did not
      // shrink.
      if (s->nfaces[sh] >= before) ++i;
    }
  }
}

bool live_face_id(const gco_block *block, int id) {
  return id > 0 && id < block->count && block->slots[id].header &&
         block->slots[id].header->type == GCO_FACE;
}

// The solid's faces: each shell's old faces, then the live faces split from
// them. False when the list cannot be allocated.
bool rebuild_face_list(gco_block *block, int solid, const std::vector<int> &added,
                       const std::vector<int> &per_shell) {
  gco_bsolid *s = static_cast<gco_bsolid *>(block->slots[solid].body);
  // The extra element keeps the request above zero, since calloc may return null for an empty one
  // and that would look like a failure.
  const int old = face_total(s);
  int *faces =
      static_cast<int *>(std::calloc(static_cast<size_t>(old) + added.size() + 1, sizeof(int)));
  if (!faces) return false;
  // Shells {2, 1} with per_shell {1, 2} and new faces a, b, c give old 0, old 1, a, then old 2, b,
  // c, and nfaces becomes {3, 3}. The position in the new faces also moves past dead ones, or
  // later shells would read the wrong entries.
  int written = 0, from_old = 0, from_added = 0;
  for (int sh = 0; sh < s->nshells; ++sh) {
    const int start = written;
    for (int k = 0; k < s->nfaces[sh]; ++k) faces[written++] = s->faces[from_old++];
    for (int k = 0; k < per_shell[sh]; ++k, ++from_added)
      if (live_face_id(block, added[from_added])) faces[written++] = added[from_added];
    s->nfaces[sh] = written - start;
  }
  // The old list is released only when the new one is complete, so a failed allocation leaves the
  // solid as it was.
  std::free(s->faces);
  s->faces = faces;
  return true;
}

void mark_owned(gco_block *block, int id) {
  if (id > 0 && id < block->count && block->slots[id].header)
    block->slots[id].header->dependency = 'g';
}

// Every face, vertex, edge curve and surface of the solid owned by it: 0, or
// -1 for an edge id beyond the block.
int refresh_ownership(gco_block *block, int solid) {
  const gco_bsolid *s = solid_body(block, solid);
  if (!s) return 0;
  for (int k = 0; k < face_total(s); ++k) {
    gco_face *f = gco_live_body<gco_face>(block, s->faces[k], GCO_FACE);
    if (!f) continue;
    // Faces and vertices record the solid's id, while edge curves and surfaces are only marked as
    // dependent. New pieces are reached because the face list has been rebuilt by now.
    f->solid = solid;
    for (int e = 0; e < gco_face_entry_count(f); ++e) {
      const int id = f->edgeptr[e];
      if (id >= block->count) {
        log_debug("validate_solid_faces_block edge out of range %d\n", id);
        return -1;
      }
      // A vertex loop's entry keeps its vertex: only edges own anything here.
      if (id <= 0) continue;
      const gco_edge *edge = gco_live_body<gco_edge>(block, id, GCO_EDGE);
      if (!edge) continue;
      for (int v : edge->vertices)
        if (v > 0 && v < block->count && block->slots[v].header &&
            block->slots[v].header->type == GCO_VERTEX && block->slots[v].body)
          static_cast<gco_vertex *>(block->slots[v].body)->solid = solid;
      mark_owned(block, edge->curve);
    }
    mark_owned(block, f->surfid);
  }
  return 0;
}

int growth_failed(int solid) {
  log_error("Memory allocation failure in validate process\n");
  log_error("Error processing solid gco id %d\n", solid);
  return -1;
}

// The face's surface as it is before the face is validated, in a block of
// its own (slot 0): 0, 1 when the face has no surface-check points (no
// copy), or -1.
int copy_face_surface(gco_block *block, int face, gco_block *copy) {
  // This also refreshes the points' uv on the surface as it still is. It reports a face without
  // points as nonzero, which here means that no copy is needed.
  if (map_facet_points_to_uv(block, face) != 0) return 1;
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return 1;
  const int surface = f->surfid;
  // The count is checked too, because copy_entity_list skips an unsupported type and still returns
  // 0.
  return copy_entity_list(block, &surface, 1, copy) == 0 && copy->count == 1 ? 0 : -1;
}

// The surface-check points of the face split into the pieces it gave.
int share_facet_points(gco_block *block, int face, const int *added, int count, gco_block *copy) {
  std::vector<int> ids;
  ids.reserve(static_cast<size_t>(count) + 1);
  // The original face must come first: apportion_surface_check_data reads the points from the
  // first id.
  ids.push_back(face);
  ids.insert(ids.end(), added, added + count);
  return apportion_surface_check_data(block, ids.data(), static_cast<int>(ids.size()), copy, 0);
}

// The state of pass 2 over one solid.
struct face_pass {
  gco_block *block;
  int solid;
  int faces;
  // Passed by address to validate_face, so a change made there carries over to the next face.
  int lowest;
  std::vector<int> added;     // the new-face buffer
  std::vector<int> per_shell; // new faces per shell
  // The used length of added, and so the place where the next face writes its new ids.
  int total = 0;
};

// Validates one face: 0, or the code that ends the pass.
int validate_one_face(face_pass &p, int shell, int face, int visited) {
  gco_block *block = p.block;
  // At least 300 free slots are kept for a face. The growth allows 30 for each face still to come:
  // with 50 faces and 10 visited, 1200 slots. The face is fetched after it, not before.
  if (block->capacity < block->count + 300 &&
      grow_gco_block(block, std::max(300, 30 * (p.faces - visited))) != 0)
    return growth_failed(p.solid);
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return 0;
  const int surface = f->surfid;
  gco_block copy{};
  int copied = 1;
  if (general_options.surface_check) {
    copied = copy_face_surface(block, face, &copy);
    if (copied < 0) {
      free_gco_block(&copy);
      return -1;
    }
  }
  // validate_face gets a counter that starts at the block's count, and only the unused rest of the
  // buffer. Afterwards the count can rise to the counter but is not lowered by it.
  int counter = block->count, count = 0;
  const int room = static_cast<int>(p.added.size()) - p.total;
  const int r =
      validate_face(block, face, &p.lowest, &counter, &count, p.added.data() + p.total, room);
  block->count = std::max(block->count, counter);
  // The failed face is marked, and its count is not added to the totals, so only pieces of faces
  // that succeeded reach the new face list.
  if (r != 0) {
    block->slots[face].status = -1;
    free_gco_block(&copy);
    return r;
  }
  if (count > 0) {
    const gco_face *now = gco_live_body<gco_face>(block, face, GCO_FACE);
    if (now && now->surfid != surface && surface > 0 && surface < block->count)
      block->slots[surface].status = -1;
    // This comes before total moves on, while the offset still points at this face's own pieces.
    if (copied == 0) share_facet_points(block, face, p.added.data() + p.total, count, &copy);
  }
  free_gco_block(&copy);
  p.per_shell[shell] += count;
  p.total += count;
  return 0;
}

// Pass 2: every face validated, shell after shell, until one fails.
int validate_faces(face_pass &p) {
  const gco_bsolid *s = solid_body(p.block, p.solid);
  const int nshells = s->nshells;
  // Counts and ids are copied, so the walk keeps to the faces present at its start. New pieces go
  // to the buffer and are not validated again.
  const std::vector<int> counts(s->nfaces, s->nfaces + nshells);
  const std::vector<int> faces(s->faces, s->faces + face_total(s));
  int visited = 0;
  for (int sh = 0, at = 0; sh < nshells; ++sh)
    for (int i = 0; i < counts[sh]; ++i, ++at, ++visited) {
      const int face = faces[at];
      if (face <= 0 || face >= p.block->count || p.block->slots[face].status < 0) continue;
      const int r = validate_one_face(p, sh, face, visited);
      if (r != 0) return r;
    }
  return 0;
}

} // namespace

int prepare_closed_face(gco_block *block, int face) {
  for (int omission = 0;;) {
    const seam_scan done = remove_one_seam_pair(block, face, &omission);
    // A scan that took off a pair asks for another one, so the loop ends when nothing removable is
    // left or the face itself was omitted.
    if (done == seam_scan::clear) return 0;
    if (done == seam_scan::omitted) return omission;
  }
}

int map_facet_points_to_uv(gco_block *block, int face) {
  if (!general_options.surface_check) return 0;
  const gco_face *f = gco_live_body<gco_face>(block, face, GCO_FACE);
  if (!f) return -1;
  const std::vector<int> rows = facet_point_rows(block->slots, face);
  // With the option on, a face without points gives -1, which copy_face_surface takes as nothing
  // to do.
  if (rows.empty()) return -1;
  const int type = live_entity_type(block, f->surfid);
  for (int row : rows) {
    attribute &a = block->slots[face].attributes->items[row];
    const double point[3] = {a.values[0].d, a.values[1].d, a.values[2].d};
    double values[9], uv[2] = {a.values[3].d, a.values[4].d};
    // A point that does not project keeps the (u, v) it had.
    if (project_point_to_surface(point, block->slots, f->surfid, 1e-4, 0, 0, values, uv) != 0)
      continue;
    const double pi = 3.14159265358979323846;
    // Angles from -pi up to 0 are moved up one turn, so -pi/2 becomes 3pi/2. On a cylinder only v
    // is an angle; on a torus both are.
    if ((type == GCO_TORUS || type == GCO_CYLINDER) && uv[1] >= -pi && uv[1] < 0) uv[1] += 2 * pi;
    if (type == GCO_TORUS && uv[0] >= -pi && uv[0] < 0) uv[0] += 2 * pi;
    a.values[3].d = uv[0];
    a.values[4].d = uv[1];
  }
  return 0;
}

int copy_entity_list(gco_block *block, const int *ids, int n, gco_block *destination) {
  if (n < 0 || (n > 0 && !ids)) return -1;
  if (destination->capacity < destination->count + n && grow_gco_block(destination, n) != 0) {
    log_error("Error - Out of Memory for gco block processing\n");
    return -1;
  }
  static const int copyable[] = {1,  2,  3,  4,  6,  7,  8,  9,  10, 22,
                                 28, 31, 32, 33, 34, 44, 46, 47, 48};
  for (int k = 0; k < n; ++k) {
    const int id = ids[k];
    const int type = id >= 0 && id < block->count && block->slots[id].header
                         ? block->slots[id].header->type
                         : -1;
    // An unsupported entity is logged and left out without failing the call, so the destination
    // may receive fewer than n entities.
    if (std::find(std::begin(copyable), std::end(copyable), type) == std::end(copyable)) {
      log_error("Error in copy entity list - unsupported type %d for this option\n", type);
      continue;
    }
    // Copies are appended in the order of the ids. The reference is taken after the growth above,
    // so it points into the current slots.
    gco_data &to = destination->slots[destination->count++];
    to.status = block->slots[id].status;
    to.parent = block->slots[id].parent;
    copy_slot_records(block->slots, id, to);
    to.body = copy_body(block->slots, id, -1);
  }
  return 0;
}

int apportion_surface_check_data(gco_block *block, const int *ids, int n, gco_block *copy,
                                 int copy_id) {
  if (!general_options.surface_check || n < 2 || !ids) return 0;
  const std::vector<int> rows = facet_point_rows(block->slots, ids[0]);
  if (rows.empty()) return 0;
  std::vector<facet_point> pending;
  // The values are copied out first, because the faces' attribute lists are changed below before
  // the points are added back.
  for (int row : rows) {
    const attribute &a = block->slots[ids[0]].attributes->items[row];
    pending.push_back(
        {{a.values[0].d, a.values[1].d, a.values[2].d}, {a.values[3].d, a.values[4].d}});
  }
  for (int k = 0; k < n; ++k) {
    const int id = ids[k];
    if (!gco_live_body<gco_face>(block, id, GCO_FACE)) continue;
    if (block->slots[id].attributes)
      modify_attributes(&block->slots[id].attributes, 'g', kFacetPointKey);
    const gco_face *f = gco_live_body<gco_face>(block, id, GCO_FACE);
    gco_param_box box{};
    double corners[4], points[6], values[9], start[2] = {}, end[2] = {};
    bool placed = get_face_uv_extents(f, &box) == 0;
    // Two opposite corners of the piece's uv box are evaluated on its present surface and
    // projected onto the copy of the former one. This shows where the piece lies in the parameters
    // the pending points use.
    corners[0] = box.umin, corners[1] = box.vmin, corners[2] = box.umax, corners[3] = box.vmax;
    placed =
        placed && eval_surface_points(block->slots, f->surfid, 2, corners, points) == 0 &&
        project_point_to_surface(points, copy->slots, copy_id, 1e-4, 0, 0, values, start) == 0 &&
        project_point_to_surface(points + 3, copy->slots, copy_id, 1e-4, 0, 0, values, end) == 0;
    int npoints = 0;
    double *polygon = nullptr;
    if (placed && f->ndom > 0 && f->nedges[0] > 0 && f->edgecurve) {
      // The polygon needs a uv curve for each entry of the first loop. If one is missing it stays
      // null, and the piece is reported and skipped below.
      bool all = true;
      for (int e = 0; e < f->nedges[0]; ++e) all = all && f->edgecurve[e];
      if (all && sample_loop_uv_polygon(f->nedges[0], f->edgecurve, &npoints, &polygon) != 0) {
        log_error("Memory allocation error\n");
        return -1;
      }
    }
    if (!placed || !polygon) {
      log_error("Unable to apportion Surface Check data for split Face %d\n", id);
      std::free(polygon);
      continue;
    }
    for (int i = 0; i < npoints; ++i) {
      // The polygon is shifted, not stretched: if the box starts at u = 0 and that corner projects
      // to 3.14, a polygon point at u = 1 goes to 4.14.
      polygon[2 * i] += start[0] - box.umin;
      polygon[2 * i + 1] += start[1] - box.vmin;
    }
    apportion_facet_points(block->slots, id, pending, polygon, npoints);
    std::free(polygon);
  }
  return 0;
}

int validate_solid_faces_block(gco_block *block, int solid) {
  const char *switched = getenv("RKC_VALIDATE");
  // Only the exact text OFF turns the pass off, and the call then succeeds without touching the
  // solid.
  if (switched && strcmp(switched, "OFF") == 0) return 0;
  if (!solid_body(block, solid)) return -1;
  face_pass p{block, solid, solid_face_count(block, solid), 0, {}, {}};
  p.lowest = std::max(0, find_lowest_solid_entity_id(block, solid));
  // Room for the new faces of every face: their ids are never written past
  // it (a face that would is failed), and a wild estimate is not allocated.
  long room = 20L * p.faces;
  int extra_faces = 0, extra_slots = 0;
  if (estimate_closed_face_splits(block, solid, &extra_faces, &extra_slots) == 0) {
    // With 6 faces the base is 120. An estimate of 500 raises it to 500, while one of ten million
    // is cut to 100120.
    room = std::max(room, std::min<long>(extra_faces, room + 100000));
    if (extra_slots >= 1 && extra_slots <= 99999 && block->count + extra_slots > block->capacity &&
        grow_gco_block(block, extra_slots) != 0)
      return growth_failed(solid);
  }
  // Without faces left to validate the pass ends as a success. The buffers are sized after this
  // step, because it can omit faces.
  if (!prepare_closed_faces(block, solid)) return 0;
  p.added.assign(static_cast<size_t>(room), 0);
  p.per_shell.assign(static_cast<size_t>(solid_body(block, solid)->nshells), 0);
  p.faces = solid_face_count(block, solid);
  int result = validate_faces(p);
  // Without new faces the list and the ownership stay as they are. With some, both are updated
  // even if a later face failed, so the pieces already made belong to the solid before the failure
  // is returned.
  if (p.total == 0) return result;
  if (!rebuild_face_list(block, solid, p.added, p.per_shell)) return -1;
  if (refresh_ownership(block, solid) != 0) return -1;
  return result;
}

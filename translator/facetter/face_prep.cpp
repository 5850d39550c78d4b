// Preparation of an extracted single-face brep for grid facetting, and the
// completion of its uv curves. The steps run in the working block; the
// caller's block is never touched.
#include <algorithm>
#include <vector>

#include "facetter_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr int kFaceUvFailed = -9999;
constexpr int kFaceUvRetry = -9998;

// Grows the block by n entities: 0, or -1 after a message.
int grow_block(gco_block *block, int n) {
  if (grow_gco_block(block, n) == 0) return 0;
  log_error("Error in gco_block increase for %d entities\n", n);
  return -1;
}

const gco_bsolid *live_brep(gco_block *block, int brep) {
  if (const auto *b = gco_live_body<gco_bsolid>(block, brep, GCO_BREP)) return b;
  return gco_live_body<gco_bsolid>(block, brep, GCO_OPEN_BREP);
}

// The brep's face ids, shell after shell (a copy: the steps change the block).
std::vector<int> brep_faces(gco_block *block, int brep) {
  const gco_bsolid *b = live_brep(block, brep);
  int total = 0;
  for (int i = 0; b && b->nfaces && i < b->nshells; ++i) total += b->nfaces[i];
  if (!b || !b->faces || total <= 0) return {};
  return std::vector<int>(b->faces, b->faces + total);
}

bool has_missing_uv(const gco_face *f) {
  const int n = gco_face_entry_count(f);
  for (int i = 0; i < n; ++i)
    if (!f->edgecurve[i]) return true;
  return false;
}

// Builds the face's uv curves from scratch, with the simplified method when
// the fitted one fails: 0, or -1 when both fail.
int build_face_uv(gco_block *block, int face) {
  const gco_face *f = ogl_face_any(block, face);
  int cu = 0, cv = 0;
  gco_param_box box;
  get_surface_degeneracy(block->slots, f->surfid, &cu, &cv, &box);
  double t = std::max(0.1 * facet_tolerance, 5e-5);
  if (cu + cv > 0 && 1e-4 / model_unit_factor < t) t = 1e-4 / model_unit_factor;
  const int status = block->slots[face].status;
  if (generate_face_edge_data_tol(block, face, t, 0) == 0) return 0;
  if (generate_face_edge_data_alt(block, face) != 0) return -1;
  block->slots[face].status = status;
  log_warn("Warning - Using Simplified Edge Curves");
  log_warn(" For Face id - %d\n", face);
  return 0;
}

// The face's surface as a surface the grid facetter knows: -1 after a
// message when the conversion fails.
int convert_face_surface(gco_block *block, int face) {
  const int s = ogl_face_any(block, face)->surfid;
  switch (ogl_entity_type(block, s)) {
    case GCO_RSURFACE:
      if (rsurface_face_to_psurface(block, face, s) == 0) return 0;
      log_error("Error in conversion of rsurface to psurf\n");
      return -1;
    case GCO_CYLINDER:
      if (cylinder_face_to_srev(block, face, s) == 0) return 0;
      log_error("Error in conversion of cylinder to srev\n");
      return -1;
    case GCO_CONE:
      if (cone_face_to_srev(block, face, s) == 0) return 0;
      log_error("Error in conversion of cone to srev\n");
      return -1;
    case GCO_SPHERE:
      if (sphere_face_to_srev(block, face, s) == 0) return 0;
      log_error("Error in conversion of sphere to srev\n");
      return -1;
    case GCO_TORUS:
      if (torus_face_to_srev(block, face, s) == 0) return 0;
      log_error("Error in conversion of torus to srev\n");
      return -1;
    default:
      return 0;
  }
}

// Pole splits, uv curves and the surface conversion of one face: 0, -1 for
// a failure the preparation goes on after, -2 for one that ends it.
int prepare_face_geometry(gco_block *block, int face) {
  if (block->count + 6 > block->capacity && grow_block(block, 6) != 0) return -2;
  if (split_edges_at_poles(block, face) != 0) {
    log_error("Error processing degenerate face\n");
    return -2;
  }
  int result = 0;
  const gco_face *f = ogl_face_any(block, face);
  if (gco_face_entry_count(f) > 0 && f->edgecurve && f->edgecurve[0]) {
    if (has_missing_uv(f) && complete_face_edge_data(block, face) != 0) result = -1;
  } else if (build_face_uv(block, face) != 0) {
    result = -1;
  }
  if (convert_face_surface(block, face) != 0) result = -1;
  return result;
}

// Resolves every edge the face uses twice.
void resolve_double_edges(gco_block *block, int face) {
  const gco_face *f = ogl_face_body(block, face);
  int total = gco_face_entry_count(f);
  // Each step either moves on or changes the face; a face that keeps
  // changing without end is left as it is.
  for (int i = 0, steps = 0; i < total && steps < 4 * total + 64; ++steps) {
    const int e = f->edgeptr[i];
    if (e <= 0 || std::find(f->edgeptr + i + 1, f->edgeptr + total, e) == f->edgeptr + total) {
      ++i;
      continue;
    }
    if (process_double_edge(block, e) != 0)
      log_error("Error in removal of double edge for OGL processing\n");
    f = ogl_face_body(block, face);
    if (!f) return;
    total = gco_face_entry_count(f);
    if (i >= total || f->edgeptr[i] == e) ++i;
  }
}

// Splits the face's loops of a single edge: 0, -1 when the block cannot grow.
int split_single_loops(gco_block *block, int face) {
  const gco_face *f = ogl_face_body(block, face);
  for (int j = 0; j < f->ndom; ++j) {
    if (f->nedges[j] != 1) continue;
    const int room = 3 * f->ndom;
    if (block->count + room > block->capacity && grow_block(block, room) != 0) return -1;
    int counter = block->count;
    if (split_single_edge_loops(block, face, &counter) != 0)
      log_error("Error in OGL processing for single bound\n");
    return 0;
  }
  return 0;
}

} // namespace

int prepare_ogl_face(gco_block *block, int brep) {
  const int code = block->source_code;
  const bool working = code == 5 || code == 6 || (code >= 8 && code <= 10);
  if (working && block->capacity < 5 * block->count &&
      grow_block(block, 5 * block->count - block->capacity) != 0)
    return -1;
  for (int v = 0; v < block->count; ++v) {
    const auto *vertex = gco_live_body<gco_vertex>(block, v, GCO_VERTEX);
    if (vertex && vertex->solid == brep) trim_face_edges_at_intersections(block, v, 1e-4);
  }
  int result = 0;
  for (int face : brep_faces(block, brep)) {
    if (!ogl_face_body(block, face)) continue;
    const int r = prepare_face_geometry(block, face);
    if (r == -2) return -1;
    if (r != 0) result = -1;
  }
  if (!live_brep(block, brep)) return result;
  if (validate_solid_faces_block(block, brep) != 0) {
    block->slots[brep].status = -1;
    log_error("Error - solid %d is not acceptably defined\n", brep);
    return -1;
  }
  for (int face : brep_faces(block, brep)) {
    if (!ogl_face_body(block, face)) continue;
    resolve_double_edges(block, face);
    if (split_single_loops(block, face) != 0) return -1;
  }
  return result;
}

int complete_face_edge_data(gco_block *block, int face) {
  gco_face *f = ogl_face_any(block, face);
  if (!f) return -1;
  auto status = [&]() -> int & { return block->slots[face].status; };
  if (status() == kFaceUvFailed) status() = kFaceUvRetry;
  const int s = f->surfid;
  const int n = gco_face_entry_count(f);
  for (int i = 0; i < n; ++i) {
    const int id = f->edgeptr[i];
    if (f->edgecurve[i] || id == 0) continue;
    gco_pcurve *curve = nullptr;
    if (id < 0) {
      if (create_vertex_loop_curve(block, s, -id, &curve) != 0) {
        log_error("Error in generation of face %d vertex loop data\n", face);
        status() = kFaceUvFailed;
      }
    } else {
      const auto *e = gco_live_body<gco_edge>(block, id, GCO_EDGE);
      double ends[6];
      if (!e || fit_pcurve_edge_uv_alt(block, s, e->curve, f->direction[i], ends, &curve) != 0) {
        log_error("Error in generation of face %d simple edge data\n", face);
        status() = kFaceUvFailed;
      }
    }
    f = ogl_face_any(block, face);
    if (curve && !f->edgecurve[i])
      f->edgecurve[i] = curve;
    else if (curve)
      free_pcurve(&curve);
  }
  // Degenerate entries join their neighbours, so they come last; from the
  // end, as one whose neighbours meet leaves its loop.
  for (int i = gco_face_entry_count(f) - 1; i >= 0; --i) {
    f = ogl_face_any(block, face);
    if (f->edgeptr[i] != 0 || f->edgecurve[i]) continue;
    int loop = 0, base = 0;
    while (loop < f->ndom && i >= base + f->nedges[loop]) base += f->nedges[loop++];
    if (create_degenerate_edge_curve(block, face, loop, i - base, i) != 0) {
      log_error("Error in generation of face %d degenerate edge data\n", face);
      status() = kFaceUvFailed;
    }
  }
  if (status() == kFaceUvFailed) return -1;
  align_face_uv_loops(ogl_face_any(block, face), block);
  return 0;
}

// Face omission: one face out of its solid, deleted with its surface and with
// every edge, edge curve and vertex that only it used. The solid becomes
// open.
#include <climits>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// Deletes a live entity, noting it in the change list while recording.
void delete_live(gco_block *block, int id) {
  const int type = live_entity_type(block, id);
  if (type < 0) return;
  if (change_recording_mode == 1) add_change_record(id, block->slots[id].status, 1, type);
  delete_gco_entity(block->slots, id);
}

// Deletes the entity only when it is of the kind the reference must name: an
// edge's curve id or a face's surface id that names a solid, a face or an
// edge (its own among them) leaves that entity alone.
void delete_live_if(gco_block *block, int id, bool (*kind)(int type)) {
  if (kind(live_entity_type(block, id))) delete_live(block, id);
}

// A vertex loses the edge; left without edges it goes too.
void detach_vertex(gco_block *block, int vertex, int edge) {
  gco_vertex *v = gco_live_body<gco_vertex>(block, vertex, GCO_VERTEX);
  if (!v) return;
  int_list_remove(v, edge);
  if (v->nedges == 0) delete_live(block, vertex);
}

void release_edge(gco_block *block, int face, int id) {
  gco_edge *edge = gco_live_body<gco_edge>(block, id, GCO_EDGE);
  if (!edge) return;
  if (edge->nfaces == 2) {
    if (edge->faces[0] == face) edge->faces[0] = edge->faces[1];
    edge->faces[1] = -1;
    edge->nfaces = 1;
    return;
  }
  if (edge->nfaces > 0 && edge->faces[0] != face) return;
  for (int v : edge->vertices) detach_vertex(block, v, id);
  if (change_recording_mode == 1) add_change_record(id, block->slots[id].status, 1, GCO_EDGE);
  delete_live_if(block, edge->curve, is_edge_curve_type);
  delete_gco_entity(block->slots, id);
}

} // namespace

// Takes the face's first entry out of the solid's list; false when the
// list does not hold it.
bool unlist_face(gco_bsolid *solid, int face) {
  int total = 0, at = -1, shell = -1;
  for (int s = 0; s < solid->nshells && solid->nfaces; ++s)
    for (int i = 0; i < solid->nfaces[s]; ++i, ++total)
      if (at < 0 && solid->faces[total] == face) at = total, shell = s;
  if (at < 0) return false;
  for (int k = at; k + 1 < total; ++k) solid->faces[k] = solid->faces[k + 1];
  --solid->nfaces[shell];
  return true;
}

int live_entity_type(const gco_block *block, int id) {
  if (!block || !block->slots || id < 0 || id >= block->count) return -1;
  const gco_data &s = block->slots[id];
  return s.status >= 0 && s.header ? s.header->type : -1;
}

int int_list_remove(gco_vertex *vertex, int edge) {
  int kept = 0;
  for (int i = 0; i < vertex->nedges && vertex->edges; ++i)
    if (vertex->edges[i] != edge) vertex->edges[kept++] = vertex->edges[i];
  vertex->nedges = kept;
  return 0;
}

int omit_face_from_solid(gco_block *block, int face) {
  gco_face *f = block ? gco_live_body<gco_face>(block, face, GCO_FACE) : nullptr;
  if (!f) return -1;
  gco_data *solid_slot =
      f->solid >= 0 && f->solid < block->count ? &block->slots[f->solid] : nullptr;
  gco_bsolid *solid = nullptr;
  if (solid_slot && solid_slot->status >= 0 && solid_slot->header &&
      (solid_slot->header->type == GCO_BREP || solid_slot->header->type == GCO_OPEN_BREP))
    solid = static_cast<gco_bsolid *>(solid_slot->body);
  if (!solid || !solid_lists_face(solid, face)) return -2;
  for (int i = 0; i < gco_face_entry_count(f) && f->edgeptr; ++i) {
    const int entry = f->edgeptr[i];
    if (entry > 0)
      release_edge(block, face, entry);
    else if (entry < 0 && entry > INT_MIN && gco_live_body<gco_vertex>(block, -entry, GCO_VERTEX))
      delete_live(block, -entry);
  }
  unlist_face(solid, face);
  solid->open = 1;
  solid_slot->header->type = GCO_OPEN_BREP;
  if (change_recording_mode == 1) add_change_record(face, block->slots[face].status, 1, GCO_FACE);
  delete_live_if(block, f->surfid, is_face_surface_type);
  delete_gco_entity(block->slots, face);
  return 0;
}

bool solid_lists_face(const gco_bsolid *solid, int face) {
  int total = 0;
  for (int i = 0; i < solid->nshells && solid->nfaces; ++i) total += solid->nfaces[i];
  for (int i = 0; i < total && solid->faces; ++i)
    if (solid->faces[i] == face) return true;
  return false;
}

// Helpers shared by the repair library's sources; not part of its interface.
#pragma once

#include "rk_repair.h"

// True when the solid's face list (all shells) holds the face.
bool solid_lists_face(const gco_bsolid *solid, int face);

// Ids inside topology records come from the file, so a pass that deletes or
// follows the geometry an edge or a face names first checks its kind: an
// edge's curve is a conic, string, pcurve or composite curve, a face's
// surface one of the surface entities.
inline bool is_edge_curve_type(int type) {
  return type == 2 || type == 3 || type == 6 || type == 44;
}
inline bool is_face_surface_type(int type) {
  return (type >= 7 && type <= 10) || type == 22 || (type >= 31 && type <= 34);
}
// The type of the live entity the id names in the block, else -1.
int live_entity_type(const gco_block *block, int id);

// The parameter-space curves of a face on a surface other than a plane, fitted
// within the tolerance: 0, or -1 when a curve could not be made.
int fit_face_edge_data(gco_block *block, int face, double tolerance);
// The parameter-space data of entry i of a plane face's edge list that is a
// vertex loop or a degenerate edge: 0, or -1 when it could not be made.
int plane_face_point_entry_data(gco_block *block, int face, int entry);

// ---- the block copies -------------------------------------------------------------
#include <vector>

// The old-to-new id map over a window of source ids.
struct id_map {
  int lo = 0;
  std::vector<int> to; // first the marks (0 or 1), then the new ids or -1

  // The new id, -1 for an id outside the window or not taken.
  int operator()(int id) const {
    const long k = static_cast<long>(id) - lo;
    return k >= 0 && k < static_cast<long>(to.size()) ? to[k] : -1;
  }
  // Marks become new ids from next on; returns the next free id.
  int number(int next) {
    for (int &m : to) m = m ? next++ : -1;
    return next;
  }
};

// Copies keep a capture id the map does not cover; moves map every one.
enum class pass { copy, move };

void map_ids(int *ids, int n, const id_map &map);
// Rewrites the references a body of the type holds, in place.
void map_refs(gco_data *slots, int id, int type, const id_map &map, pass how);
// A new body for the slot's entity (a vertex keeps only the edge ids below
// source_count, unless that is negative); null when there is none.
void *copy_body(gco_data *source, int id, int source_count);
// Header, relations and attributes of a slot into another, as copies.
void copy_slot_records(gco_data *source, int id, gco_data &to);
// The MATERIAL_GCO_ID of the slot through the map (a move only maps values
// naming a source slot).
void map_material(gco_data *slots, int id, const id_map &map, int source_count, pass how);
// Types whose records the model cannot copy, or whose references it cannot
// follow, yet.
bool record_not_built(int type);

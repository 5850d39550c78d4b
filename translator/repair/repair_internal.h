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

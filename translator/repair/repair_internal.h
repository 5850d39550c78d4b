// Helpers shared by the repair library's sources; not part of its interface.
#pragma once

#include "rk_repair.h"

// True when the solid's face list (all shells) holds the face.
bool solid_lists_face(const gco_bsolid *solid, int face);

// The parameter-space curves of a face on a surface other than a plane, fitted
// within the tolerance: 0, or -1 when a curve could not be made.
int fit_face_edge_data(gco_block *block, int face, double tolerance);
// The parameter-space data of entry i of a plane face's edge list that is a
// vertex loop or a degenerate edge: 0, or -1 when it could not be made.
int plane_face_point_entry_data(gco_block *block, int face, int entry);

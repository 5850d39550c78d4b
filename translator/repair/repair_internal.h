// Helpers shared by the repair library's sources; not part of its interface.
#pragma once

#include "rk_repair.h"

// True when the solid's face list (all shells) holds the face.
bool solid_lists_face(const gco_bsolid *solid, int face);

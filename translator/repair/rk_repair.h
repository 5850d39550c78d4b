// rk_repair: solid check and heal, face and edge repair, primitive solids,
// block copy and transform of the translator.
#pragma once

#include "gco.h"

// ---- block copy -------------------------------------------------------------
// Builds a group body in dest[dest_index] from the member count and member ids
// of the source group body and sets the slot's NUM_ALLOC attribute to the
// member count. 0, or -1 when the body cannot be created.
int set_detail_copy(gco_data *dest, int dest_index, const void *source_group);

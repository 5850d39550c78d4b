// gco: the translator's entity model. One conversion holds its CAD part or
// assembly in a gco_block: slots indexed by entity id, each owning a header,
// optional relations and attributes and one body record of its entity type.
// Each topic keeps its declarations in its own gco_*.h.
#pragma once

#include "gco_error.h"     // entity errors, record checks, the int list
#include "gco_attr.h"      // relations, attribute lists and slot attributes
#include "gco_block.h"     // block, slots, headers, the entity type table
#include "gco_slot_attr.h" // attribute operations on slots, colours
#include "gco_curve.h"     // curve bodies
#include "gco_surface.h"   // surface bodies and generators
#include "gco_file.h"      // the entity file: reader, writer, body layouts

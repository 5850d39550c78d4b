// gco: the translator's entity model. One conversion holds its CAD part or
// assembly in a gco_block: slots indexed by entity id, each owning a header,
// optional relations and attributes and one body record of its entity type.
// Each topic keeps its declarations in its own gco_*.h.
#pragma once

#include "gco_error.h"      // entity errors, record checks, the int list
#include "gco_attr.h"       // relations, attribute lists and slot attributes
#include "gco_block.h"      // block, slots, headers, the entity type table
#include "gco_slot_attr.h"  // attribute operations on slots, colours
#include "gco_curve.h"      // curve bodies
#include "gco_surface.h"    // surface bodies and generators
#include "gco_topology.h"   // vertices, edges, faces, brep solids
#include "gco_solid.h"      // faceted and constructive solids, details, dittos
#include "gco_primitive.h"  // primitive solid records
#include "gco_text.h"       // text bodies
#include "gco_model.h"      // designs, drawings, views, axis systems
#include "gco_param.h"      // csts, constraints, sketches, expressions
#include "gco_material.h"   // 3-D views and materials
#include "gco_annotation.h" // dimensions, annotation records, cross-hatches
#include "gco_file.h"       // the entity file: reader, writer, body layouts

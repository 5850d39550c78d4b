// The entity block, its slots and entity headers, and the entity type table.
#pragma once

#include "gco_attr.h"

// Millimetres per model unit; every tolerance given in millimetres is divided
// by it. The shell sets it to 1 before each conversion, the reader from the file.
extern double model_unit_factor;

// Highest entity type code.
constexpr int GCO_MAX_TYPE = 48;

// Entity type codes, named by their kind words. Codes 5, 12, 17-21 and 43 are
// not supported.
enum gco_type_code : int {
  GCO_REDUNDANT = 0,
  GCO_POINT = 1,
  GCO_CONIC = 2,
  GCO_STRING = 3,
  GCO_TEXT = 4,
  GCO_PCURVE = 6,
  GCO_PSURFACE = 7,
  GCO_TCYLINDER = 8,
  GCO_SREVOLUTION = 9,
  GCO_RSURFACE = 10,
  GCO_DIMENSION = 11,
  GCO_DESIGN = 13,
  GCO_DRAWING = 14,
  GCO_VIEW = 15,
  GCO_ESPACE = 16,
  GCO_PLANE = 22,
  GCO_VERTEX = 23,
  GCO_EDGE = 24,
  GCO_FACE = 25,
  GCO_BREP = 26,      // closed brep solid
  GCO_OPEN_BREP = 27, // open brep solid
  GCO_FSOL = 28,
  GCO_PSOL = 29,
  GCO_CSOL = 30,
  GCO_CYLINDER = 31,
  GCO_CONE = 32,
  GCO_SPHERE = 33,
  GCO_TORUS = 34,
  GCO_DETAIL = 35,
  GCO_DITTO = 36,
  GCO_DIMENSION2 = 37,
  GCO_XHATCH = 38,
  GCO_CST = 39,
  GCO_CONSTRAINT = 40,
  GCO_SKETCH = 41,
  GCO_EXPRESSION = 42,
  GCO_COMP_CRV = 44,
  GCO_GROUP = 45,
  GCO_VIEW_3D = 46,
  GCO_FSOL2 = 47,
  GCO_MATERIAL = 48,
};

// Status of a slot that is not an entity.
constexpr int GCO_STATUS_FREE = -1; // deleted or fresh
constexpr int GCO_STATUS_REDUNDANT_VERTEX = -23;
constexpr int GCO_STATUS_REDUNDANT_EDGE = -24;
// Parent link of a deleted entity and of a freshly grown slot.
constexpr int GCO_PARENT_DELETED = -999;
constexpr int GCO_PARENT_NONE = -1;

struct entity_header {
  unsigned char type; // entity type code 0..48
  int layer;
  char mark;       // 'm': may be output
  int extra;       // only header form 2 of the entity file carries it
  char flag;       // 'y' by default, carried
  char show;       // 'y' visible, 'n' hidden
  char dependency; // 'n' free-standing, 'g' owned, 't' detail member already moved
};

struct gco_data {
  int status; // >= 0 live; negative: not an entity, skipped by every walker
  int parent;
  entity_header *header;
  relation_list *relations;
  attribute_list *attributes;
  void *body; // record of the header's type, null for type 0
};

struct gco_block {
  gco_data *slots;
  int count;       // ids 0..count-1 are the entities of the model
  int capacity;    // slots allocated
  int source_code; // CAD-system code: '0'-'9' 0-9, 'a'-'z' 10-35, 'A'-'Z' 36-61
};

// ---- live slots of a type --------------------------------------------------
// The slot of id when it holds a live entity of the type: 0 <= id < count,
// status >= 0 and a header of that type; else null. The slot's body may be null.
gco_data *gco_live_slot(gco_block *block, int id, int type);
const gco_data *gco_live_slot(const gco_block *block, int id, int type);

// The body of the live slot of the type, or null (no such slot, or no body).
template <typename T>
T *gco_live_body(gco_block *block, int id, int type) {
  gco_data *slot = gco_live_slot(block, id, type);
  return slot ? static_cast<T *>(slot->body) : nullptr;
}
template <typename T>
const T *gco_live_body(const gco_block *block, int id, int type) {
  const gco_data *slot = gco_live_slot(block, id, type);
  return slot ? static_cast<const T *>(slot->body) : nullptr;
}

// ---- the entity type table --------------------------------------------------
using gco_body_free_fn = void (*)(void **body);
using gco_body_copy_fn = void *(*)(void **body);

struct gco_entity_type {
  const char *kind;      // word of the reader's per-entity messages; null: unsupported
  bool has_body;         // a body record belongs to the type
  bool slot_copy;        // copy_gco_data_entity copies the type
  gco_body_free_fn free; // null until the body record exists in the model
  gco_body_copy_fn copy; // null: no plain body copy (groups go through set_detail_copy)
};

// The row of an entity type, or null for a code outside 0..48 or unsupported
// (5, 12, 17-21, 43).
const gco_entity_type *gco_entity_type_info(int type);
// The kind word of a type, "unsupported" for codes without a row.
const char *gco_entity_kind_word(int type);

// ---- headers ----------------------------------------------------------------
// Forms: 0 all zero; 600 the given fields; 601 the given type with defaults
// (layer 0, mark 'm', flag 'y', show 'y', dependency 'n'); -1 a point with the
// defaults. Another form is entity error 2 and gives a zeroed header of type 17.
entity_header *create_entity_header(int form, int type, int layer, int mark, int flag, int show,
                                    int dependency);
entity_header *copy_entity_header(entity_header **header);

// ---- block and slots ----------------------------------------------------------
// Grows the slot array by capacity/5, or by twice the request when that is
// not smaller; new slots are free (status -1, parent -1, no records).
int grow_gco_block(gco_block *block, int request);
// 0 when id names a slot of the block (0 <= id < count); otherwise entity
// error 5 naming the operation and -1. Ids read from a file go through it.
int check_gco_slot_id(const gco_block *block, int id, const char *operation);
int delete_gco_entity(gco_data *slots, int index);
void free_entity_body(gco_data *slots, int index);
// Frees every slot and the slot array, unless "RK_DONT_FREE_BLOCK" is set.
int free_gco_block(gco_block *block);
int copy_gco_data_entity(gco_data *source, int source_index, gco_data *dest, int dest_index);

// ---- groups -----------------------------------------------------------------
// Builds a group body (gco_solid.h) in dest[dest_index] from the member count
// and member ids of the source group body and sets the slot's NUM_ALLOC
// attribute to the member count. 0, or -1 when the body cannot be created.
int set_detail_copy(gco_data *dest, int dest_index, const void *source_group);

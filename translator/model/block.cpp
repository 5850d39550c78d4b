// The entity block: its slot array, entity headers, deletion, freeing and the
// copy of one slot into another block.
#include "gco.h"
#include "rk_shell.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

double model_unit_factor = 1.0;

// Returns null unless id lies below count, the status is not negative and the header has the
// wanted type, so callers can test range, deletion and type in one step.
const gco_data *gco_live_slot(const gco_block *block, int id, int type) {
  if (!block || id < 0 || id >= block->count) return nullptr;
  const gco_data &slot = block->slots[id];
  return slot.status >= 0 && slot.header && slot.header->type == type ? &slot : nullptr;
}

gco_data *gco_live_slot(gco_block *block, int id, int type) {
  // Runs the const version and casts the result back, which is valid because the block came in as
  // non-const.
  return const_cast<gco_data *>(gco_live_slot(static_cast<const gco_block *>(block), id, type));
}

entity_header *create_entity_header(int form, int type, int layer, int mark, int flag, int show,
                                    int dependency) {
  auto *header = static_cast<entity_header *>(std::calloc(1, sizeof(entity_header)));
  if (!header) {
    print_gco_error(GCO_ERR_NO_MEMORY, "create_entity_header");
    return nullptr;
  }
  switch (form) {
    case 0:
      break;
    case 600:
      header->type = static_cast<unsigned char>(type);
      header->layer = layer;
      header->mark = static_cast<char>(mark);
      header->flag = static_cast<char>(flag);
      header->show = static_cast<char>(show);
      header->dependency = static_cast<char>(dependency);
      break;
    case 601:
    case -1:
      // Form -1 fixes the type at 1 and form 601 takes it from the caller. Both ignore the other
      // arguments, and layer stays 0 from calloc.
      header->type = static_cast<unsigned char>(form == -1 ? 1 : type);
      header->mark = 'm';
      header->flag = 'y';
      header->show = 'y';
      header->dependency = 'n';
      break;
    default:
      print_gco_error(GCO_ERR_BAD_CREATE, "create_entity_header");
      // An unknown form still returns a header, of type 17 with the other fields zero, so null
      // means only that memory ran out.
      header->type = 17;
      break;
  }
  return header;
}

entity_header *copy_entity_header(entity_header **header) {
  if (check_gco_pointer(GCO_OBJ_HEADER, header) != 0) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_entity_header");
    return nullptr;
  }
  const entity_header *src = *header;
  entity_header *copy = check_null_structure(GCO_OBJ_HEADER, header) == 0
                            ? create_entity_header(0, 0, 0, 0, 0, 0, 0)
                            : create_entity_header(600, src->type, src->layer, src->mark, src->flag,
                                                   src->show, src->dependency);
  // The create call has no parameter for extra, so it is carried over by hand.
  if (copy) copy->extra = src->extra;
  return copy;
}

// Adds free slots but leaves count alone. realloc may move the array, so pointers and references
// to slots taken before the call must be fetched again.
int grow_gco_block(gco_block *block, int request) {
  if (!block || request < 0) {
    print_gco_error(GCO_ERR_BAD_MODIFY, "grow_gco_block");
    return -1;
  }
  const int old = block->slots ? block->capacity : 0;
  // Grows by a fifth of the old size or by twice the request. From 100 slots, a request of 10 is
  // below 20 and gives 120, while a request of 30 gives 160.
  const long increment = request < old / 5 ? old / 5 : 2L * request;
  const long capacity = old + increment;
  if (capacity > INT32_MAX / 2) {
    print_gco_error(GCO_ERR_BAD_MODIFY, "grow_gco_block");
    return -1;
  }
  // Reached when nothing is to be added, for example request 0 with 3 slots, where a fifth rounds
  // down to 0.
  if (capacity == old) return 0;
  auto *slots = static_cast<gco_data *>(std::realloc(block->slots, sizeof(gco_data) * capacity));
  if (!slots) return -1; // the old array stays with the block
  // realloc leaves the added memory unset, so each new slot gets a free status and null pointers
  // before the block can see it.
  for (long i = old; i < capacity; ++i)
    slots[i] = gco_data{GCO_STATUS_FREE, GCO_PARENT_NONE, nullptr, nullptr, nullptr, nullptr};
  block->slots = slots;
  block->capacity = static_cast<int>(capacity);
  return 0;
}

int check_gco_slot_id(const gco_block *block, int id, const char *operation) {
  if (block && block->slots && id >= 0 && id < block->count && block->count <= block->capacity)
    return 0;
  print_gco_error(GCO_ERR_BAD_POINTER, operation);
  return -1;
}

void free_entity_body(gco_data *slots, int index) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "free_entity_body");
    return;
  }
  // The header's type selects the free function, so the header must still be there with its type
  // intact when this runs.
  gco_data &slot = slots[index];
  if (!slot.header || !slot.body) return;
  const gco_entity_type *info = gco_entity_type_info(slot.header->type);
  if (info && info->has_body && info->free) info->free(&slot.body);
}

int delete_gco_entity(gco_data *slots, int index) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "delete_gco_entity");
    return -1;
  }
  gco_data &slot = slots[index];
  // The body has to go before the type is cleared below, because free_entity_body looks up its
  // free function by that type.
  free_entity_body(slots, index);
  if (slot.attributes) free_attributes(&slot.attributes);
  if (slot.relations) free_relations(&slot.relations);
  // The header stays allocated with type 0, and the slot keeps its place, so the indexes of other
  // entities do not shift.
  if (slot.header) slot.header->type = 0;
  slot.status = GCO_STATUS_FREE;
  slot.parent = GCO_PARENT_DELETED;
  return 0;
}

// Frees the contents and the slot array but not the block itself, which ends up empty. If
// RK_DONT_FREE_BLOCK is set in the environment, nothing is freed and the result is still 0.
int free_gco_block(gco_block *block) {
  if (!block || std::getenv("RK_DONT_FREE_BLOCK")) return 0;
  // The smaller of the two bounds the loop, so a count above the capacity cannot lead past the
  // array.
  const int count = block->count < block->capacity ? block->count : block->capacity;
  for (int i = 0; block->slots && i < count; ++i) {
    gco_data &slot = block->slots[i];
    // Runs before the header is freed, since it reads the type from it.
    free_entity_body(block->slots, i);
    std::free(slot.header);
    slot.header = nullptr;
    if (slot.attributes) free_attributes(&slot.attributes);
    if (slot.relations) free_relations(&slot.relations);
  }
  std::free(block->slots);
  block->slots = nullptr;
  block->count = 0;
  block->capacity = 0;
  return 0;
}

int copy_gco_data_entity(gco_data *source, int source_index, gco_data *dest, int dest_index) {
  if (!source || !dest || source_index < 0 || dest_index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "copy_gco_data_entity");
    return -1;
  }
  const gco_data &src = source[source_index];
  // The old content of dst is overwritten without being released, so the target slot must not own
  // anything.
  gco_data &dst = dest[dest_index];
  dst.status = src.status;
  dst.parent = src.parent;
  dst.header = src.header ? copy_entity_header(&source[source_index].header) : nullptr;
  dst.relations = src.relations ? copy_relations(&source[source_index].relations) : nullptr;
  dst.attributes = src.attributes ? copy_attributes(&source[source_index].attributes) : nullptr;
  // Cleared before the checks below, so that an early return never leaves dst with a stray body
  // pointer. By then dst already owns its copied header, relations and attributes.
  dst.body = nullptr;
  const int type = src.header ? src.header->type : 0;
  const gco_entity_type *info = gco_entity_type_info(type);
  if (!info || !info->slot_copy) {
    log_error("Error in copy gco_data entity - unsupported type %d\n", type);
    return -1;
  }
  if (!src.body) return 0;
  // A group body is set through the target array and index, not through the type's copy function.
  if (type == GCO_GROUP) return set_detail_copy(dest, dest_index, source[source_index].body);
  if (!info->copy) {
    // The body record of this type has no copy in the model yet.
    log_error("Error in copy gco_data entity - unsupported type %d\n", type);
    return -1;
  }
  dst.body = info->copy(&source[source_index].body);
  return dst.body ? 0 : -1;
}

// The line-style attribute readers shared by the curve writer and the
// annotation and view writer: the first attribute of the key and type wins.
#include "writer_internal.h"

namespace {

const attribute *first_of_key(gco_block *block, int slot, int key, char type) {
  if (!block || slot < 0 || slot >= block->count || !block->slots[slot].attributes) return nullptr;
  const attribute_list *list = block->slots[slot].attributes;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key == key && a.value_type == type && a.value_count > 0 && a.values) return &a;
  }
  return nullptr;
}

} // namespace

int get_line_style_attribute(gco_block *block, int slot, int *number) {
  const attribute *a = first_of_key(block, slot, 11111, 'i');
  if (number) *number = a ? a->values[0].i : -1;
  return a ? 1 : 0;
}

int get_line_width_attribute(gco_block *block, int slot, double *width) {
  const attribute *a = first_of_key(block, slot, 11112, 'd');
  if (width) *width = a ? a->values[0].d : 0.0;
  return a ? 1 : 0;
}

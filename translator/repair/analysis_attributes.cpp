// Analysis attributes: the double-valued attributes through which the
// tolerance and width analyses hand their findings to the heal passes and the
// edge trimming.
#include "rk_repair.h"

namespace {

// Gives null for missing slots, a negative id, a slot without attributes or a row outside the
// list. The id has no upper check here, so the caller must pass one inside the slot table.
const attribute *row_of(gco_data *slots, int id, int row) {
  if (!slots || id < 0 || !slots[id].attributes) return nullptr;
  const attribute_list *list = slots[id].attributes;
  if (row < 0 || row >= list->count || !list->items) return nullptr;
  return &list->items[row];
}

// Adds the one-attribute list and frees it again.
int merge_one(gco_data *slots, int id, attribute_list *list) {
  if (!list) return -1;
  const int rc = merge_entity_attributes(slots, id, list);
  // The list is freed whether or not the merge succeeded.
  free_attributes(&list);
  return rc == 0 ? 0 : -1;
}

} // namespace

// On entry *count is the room in values, on success the number copied. With room 2 for 3 stored
// values the first two are copied, *count stays 2 and the result is -1.
int get_attribute_doubles(gco_data *slots, int id, int row, int *count, double *values) {
  const attribute *a = row_of(slots, id, row);
  if (!a || a->value_type != 'd' || !count || *count < 0) return -1;
  const int have = a->value_count > 0 && a->values ? a->value_count : 0;
  const int take = *count < have ? *count : have;
  for (int i = 0; i < take; ++i) values[i] = a->values[i].d;
  if (*count < have) return -1;
  *count = have;
  return 0;
}

int set_double_attribute(gco_data *slots, int id, int key, const char *name, double value) {
  return merge_one(slots, id,
                   create_attributes(1900, 1, key, static_cast<int>(ATTR_UNKNOWN), name,
                                     static_cast<int>('d'), 1, value));
}

int set_double_array_attribute(gco_data *slots, int id, int key, const char *name, int count,
                               const double *values) {
  if (count < 0 || (count > 0 && !values)) return -1;
  return merge_one(
      slots, id,
      create_attributes(1902, 1, key, static_cast<int>(ATTR_UNKNOWN), name, static_cast<int>('d'),
                        count, static_cast<const void *>(values)));
}

// The outputs are written only when the row exists. *count is the stored value_count as it stands,
// even where get_attribute_doubles would take 0 because values is null.
int get_attribute_info(gco_data *slots, int id, int row, int *key, int *type, int *count) {
  const attribute *a = row_of(slots, id, row);
  if (!a) return -1;
  *key = a->key;
  *type = a->value_type;
  *count = a->value_count;
  return 0;
}

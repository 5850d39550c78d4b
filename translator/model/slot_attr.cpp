// Attribute operations on entity slots: lookups, adders that merge one-record
// lists into the slot, and in-place changes of single records.
#include "gco.h"
#include "rk_shell.h"

#include <cstdlib>
#include <cstring>

namespace {

// The slot's attribute list, or null (quietly) when it has none. A null slot
// array or a negative index is a bad slot id: entity error 5 naming the caller.
attribute_list *slot_list(gco_data *slots, int index, const char *operation) {
  // Only the lower bound can be tested, as the array's length is not passed in; the caller must
  // keep index inside it.
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, operation);
    return nullptr;
  }
  attribute_list *list = slots[index].attributes;
  return list && list->items && list->count > 0 ? list : nullptr;
}

// Record of a row of the slot, or null when the row does not exist.
attribute *slot_row(gco_data *slots, int index, int row, const char *operation) {
  attribute_list *list = slot_list(slots, index, operation);
  return list && row >= 0 && row < list->count ? &list->items[row] : nullptr;
}

// First record of the key (and of the value type, unless 0) at or after row from.
attribute *first_of_key(attribute_list *list, int key, int type, int from, int *row) {
  // A null list simply ends the search, so the result of slot_list can be passed in untested. The
  // row is written only on a hit.
  for (int i = from < 0 ? 0 : from; list && i < list->count; ++i) {
    attribute &a = list->items[i];
    if (a.key == key && (type == 0 || a.value_type == type)) {
      if (row) *row = i;
      return &a;
    }
  }
  return nullptr;
}

bool known_flag_ok(char known, const char *operation) {
  if (known == ATTR_KNOWN || known == ATTR_UNKNOWN) return true;
  log_error("ERROR: Invalid 'unknown' flag supplied '%c'\n", known);
  log_error("     :  Must be ATTR_UNKNOWN or ATTR_KNOWN\n");
  log_error("     :  (in %s\n", operation);
  return false;
}

// Builds a one-record list of n values taken from a typed array and merges it
// into the slot.
int add_record(gco_data *slots, int index, int key, const char *name, char known, char type, int n,
               const void *values, const char *operation) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, operation);
    return -1;
  }
  // The mask of key 1 and the mixed record of key 2 cannot come from one
  // typed array; read as one, the array would be overrun.
  if (key == GCO_KEY_VIEW_MASK || key == GCO_KEY_FIXED_RECORD) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return -1;
  }
  // The arguments go through a variable list, hence the casts of the two chars to int. For the
  // value array, the caller passes the address of its first value, which for a single text is the
  // address of the char pointer.
  attribute_list *one = create_attributes(1902, 1, key, static_cast<int>(known), name,
                                          static_cast<int>(type), n, values);
  if (!one) return -1;
  const int rc = merge_entity_attributes(slots, index, one);
  // The merge receives the pointer by value, so it cannot clear this one; the temporary list is
  // released here whether or not the merge worked.
  free_attributes(&one);
  return rc;
}

bool is_sheet_int_key(int key) {
  return key == GCO_KEY_SHEET_FORMAT || key == GCO_KEY_SHEET_ORIENTATION ||
         key == GCO_KEY_SHEET_NUMBER || key == GCO_KEY_SHEET_UNIT || key == GCO_KEY_SHEET_COUNT ||
         key == GCO_KEY_SHEET_ROOT;
}

} // namespace

// ---- lookups ------------------------------------------------------------------------

int find_attribute(gco_data *slots, int index, int key, int *row) {
  return first_of_key(slot_list(slots, index, "find_attribute"), key, 0, 0, row) ? 0 : -1;
}

// Continues a search: row holds the last hit on entry and the next one on success. Start with -1
// to search from row 0; after a hit in row 3 the search resumes at row 4. A miss leaves row
// unchanged, so a loop must stop on the return value.
int find_next_attribute(gco_data *slots, int index, int key, int *row) {
  attribute_list *list = slot_list(slots, index, "find_next_attribute");
  const int from = *row < 0 ? 0 : *row + 1;
  return first_of_key(list, key, 0, from, row) ? 0 : -1;
}

// The result doubles as the error code: a stored -1 cannot be told from a missing attribute.
// Records of the key with another value type are passed over.
int get_int_attribute(gco_data *slots, int index, int key) {
  attribute *a = first_of_key(slot_list(slots, index, "get_int_attribute"), key, 'i', 0, nullptr);
  return a && a->value_count > 0 ? a->values[0].i : -1;
}

// The value is written only on success, so a default set by the caller survives a miss.
int get_double_attribute(gco_data *slots, int index, int key, double *value) {
  attribute *a =
      first_of_key(slot_list(slots, index, "get_double_attribute"), key, 'd', 0, nullptr);
  if (!a || a->value_count <= 0) return -1;
  *value = a->values[0].d;
  return 0;
}

// Keys outside the sheet's integer set give -1 even if the slot has such an attribute.
int get_sheet_int_attribute(gco_data *slots, int index, int key) {
  return is_sheet_int_key(key) ? get_int_attribute(slots, index, key) : -1;
}

int get_sheet_double_attribute(gco_data *slots, int index, int key, double *value) {
  if (key != GCO_KEY_SHEET_WIDTH && key != GCO_KEY_SHEET_HEIGHT) return -1;
  return get_double_attribute(slots, index, key, value);
}

// On entry n is the room in values, on success the number of values copied. With room for 2 and 5
// values stored, the first 2 are copied, n stays 2 and -1 is returned.
int get_int_attribute_values(gco_data *slots, int index, int row, int *n, int *values) {
  attribute *a = slot_row(slots, index, row, "get_int_attribute_values");
  if (!a || a->value_type != 'i' || !n || *n < 0) return -1;
  const int have = a->value_count > 0 ? a->value_count : 0;
  const int take = *n < have ? *n : have;
  for (int i = 0; i < take; ++i) values[i] = a->values[i].i;
  if (*n < have) return -1;
  *n = have;
  return 0;
}

// Works like the integer version, but each entry is a fresh copy that the caller must free. That
// includes the entries filled before -1 is returned for too little room. A null entry stands for a
// null string, or for a copy that could not be allocated.
int get_text_attribute_values(gco_data *slots, int index, int row, int *n, char **values) {
  attribute *a = slot_row(slots, index, row, "get_text_attribute_values");
  if (!a || !gco_attribute_holds_strings(a) || !n || *n < 0) return -1;
  const int have = a->value_count > 0 ? a->value_count : 0;
  const int take = *n < have ? *n : have;
  for (int i = 0; i < take; ++i) values[i] = a->values[i].t ? strdup(a->values[i].t) : nullptr;
  if (*n < have) return -1;
  *n = have;
  return 0;
}

namespace {

// The returned pointer still belongs to the slot and lasts only as long as that record's value;
// both callers copy it at once.
const char *name_text(gco_data *slots, int index, const char *operation) {
  attribute *a = first_of_key(slot_list(slots, index, operation), GCO_KEY_TAG, 't', 0, nullptr);
  return a && a->value_count > 0 ? a->values[0].t : nullptr;
}

} // namespace

// The caller owns the returned string and must free it.
char *get_name_attribute_copy(gco_data *slots, int index) {
  const char *text = name_text(slots, index, "get_name_attribute_copy");
  return text ? strdup(text) : nullptr;
}

int copy_name_attribute(gco_data *slots, int index, char *buffer, size_t size) {
  const char *text = name_text(slots, index, "copy_name_attribute");
  if (!text || !buffer || size == 0) return -1;
  // The name comes from the entity file: cut it to the caller's buffer,
  // never inside a UTF-8 character.
  size_t len = strnlen(text, size - 1);
  // Backs up while the first byte cut off is a UTF-8 continuation byte. With size 4 and the bytes
  // 61 62 C3 A9, len starts at 3 and text[3] is A9, so len drops to 2; text[2] is C3, a lead byte,
  // and the result is "ab". A shortened name still returns 0.
  while (len > 0 && text[len] != '\0' && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
    --len;
  std::memcpy(buffer, text, len);
  buffer[len] = '\0';
  return 0;
}

// A missing attribute counts as 0 and is no error, so the return value does not tell whether one
// was found.
int get_num_alloc_attribute(gco_data *slots, int index, int *value) {
  attribute *a = first_of_key(slot_list(slots, index, "get_num_alloc_attribute"), GCO_KEY_NUM_ALLOC,
                              0, 0, nullptr);
  *value = a && a->value_count > 0 ? a->values[0].i : 0;
  return 0;
}

int get_design_source_code(gco_data *slots, int count, int *code) {
  for (int i = 0; slots && i < count; ++i) {
    if (!slots[i].header || slots[i].header->type != GCO_DESIGN) continue;
    attribute_list *list = slot_list(slots, i, "get_design_source_code");
    // Walks backwards so that the last matching record wins when the key occurs more than once.
    // Without a list, r starts at -1 and the loop is skipped.
    for (int r = list ? list->count - 1 : -1; r >= 0; --r) {
      const attribute &a = list->items[r];
      if (a.key == GCO_KEY_CAD_CODE && a.value_type == 'i' && a.value_count > 0) {
        *code = a.values[0].i;
        return 0;
      }
    }
    return -1; // only the first design entity counts
  }
  return -1;
}

int get_block_source_code(const gco_block *block, int *code) {
  return block ? get_design_source_code(block->slots, block->count, code) : -1;
}

// ---- adding ---------------------------------------------------------------------------

int merge_entity_attributes(gco_data *slots, int index, attribute_list *list) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "merge_entity_attributes");
    return -1;
  }
  attribute_list **mine = &slots[index].attributes;
  // The mode depends on the pointer, not on the count: a list emptied by delete_attribute is still
  // attached to the slot and takes the 'c' path. Passing the address of the slot's field lets the
  // call set it when it is null.
  const int mode = *mine ? 'c' : '=';
  return modify_attributes(mine, mode, &list) ? 0 : -1;
}

int add_text_attribute(gco_data *slots, int index, int key, const char *name, const char *text) {
  return add_record(slots, index, key, name, ATTR_UNKNOWN, 't', 1, &text, "add_text_attribute");
}

int add_int_attribute(gco_data *slots, int index, int key, const char *name, int value) {
  return add_record(slots, index, key, name, ATTR_UNKNOWN, 'i', 1, &value, "add_int_attribute");
}

int add_text_attribute_k_u(gco_data *slots, int index, int key, const char *name, const char *text,
                           char known) {
  if (!known_flag_ok(known, "add_text_attribute_k_u'")) return -1;
  return add_record(slots, index, key, name, known, 't', 1, &text, "add_text_attribute_k_u");
}

int add_int_attribute_k_u(gco_data *slots, int index, int key, const char *name, int value,
                          char known) {
  // The closing parenthesis in the name matches the one that the log text in known_flag_ok opens.
  if (!known_flag_ok(known, "add_int_attribute_k_u)")) return -1;
  return add_record(slots, index, key, name, known, 'i', 1, &value, "add_int_attribute_k_u");
}

int add_double_attribute_k_u(gco_data *slots, int index, int key, const char *name, double value,
                             char known) {
  if (!known_flag_ok(known, "add_double_attribute_k_u)")) return -1;
  return add_record(slots, index, key, name, known, 'd', 1, &value, "add_double_attribute_k_u");
}

// The values array must hold at least n entries of the type named by the function; its length
// cannot be checked further down, where it is an untyped pointer.
int add_int_arr_attribute_k_u(gco_data *slots, int index, int key, const char *name, int n,
                              const int *values, char known) {
  if (!known_flag_ok(known, "add_int_arr_attribute_k_u)")) return -1;
  return add_record(slots, index, key, name, known, 'i', n, values, "add_int_arr_attribute_k_u");
}

int add_double_arr_attribute_k_u(gco_data *slots, int index, int key, const char *name, int n,
                                 const double *values, char known) {
  if (!known_flag_ok(known, "add_double_arr_attribute_k_u)")) return -1;
  return add_record(slots, index, key, name, known, 'd', n, values, "add_double_arr_attribute_k_u");
}

int add_tag_name_attribute(gco_data *slots, int index, const char *text) {
  int row;
  // An existing tag is kept, and -2 lets the caller tell this case from the -1 of a failed add.
  if (find_attribute(slots, index, GCO_KEY_TAG, &row) == 0) return -2;
  return add_record(slots, index, GCO_KEY_TAG, "TAG", ATTR_KNOWN, 't', 1, &text,
                    "add_tag_name_attribute");
}

int add_expand_node_attribute(gco_data *slots, int index) {
  int row;
  // An existing marker counts as success, so repeated calls do not add a second record.
  if (find_attribute(slots, index, GCO_KEY_EXPAND_NODE, &row) == 0) return 0;
  const char *text = "IS_EXPANDED_NODE";
  return add_record(slots, index, GCO_KEY_EXPAND_NODE, "EXPAND_NODE", ATTR_UNKNOWN, 't', 1, &text,
                    "add_expand_node_attribute");
}

int set_num_alloc_attribute(gco_data *slots, int index, int value) {
  int row;
  if (find_attribute(slots, index, GCO_KEY_NUM_ALLOC, &row) == 0) {
    attribute &a = slots[index].attributes->items[row];
    // A string slot holds a pointer: never overwrite it with a number.
    if (a.value_count > 0 && a.value_type != 't') {
      a.values[0].i = value;
      return 0;
    }
    // A record that holds a string or no value is left as it is, and no second record is added
    // beside it.
    return -1;
  }
  return add_record(slots, index, GCO_KEY_NUM_ALLOC, "NUM_ALLOC", ATTR_KNOWN, 'i', 1, &value,
                    "set_num_alloc_attribute");
}

// ---- changing and removing ----------------------------------------------------------------

int resize_attribute_values(gco_data *slots, int index, int row, int n, char value_type) {
  attribute *a = slot_row(slots, index, row, "resize_attribute_values");
  if (!a || a->value_type != value_type) return -1;
  if (n < 0 || n > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_MODIFY, "resize_attribute_values");
    return -1;
  }
  if (a->value_count >= n) return 0;
  auto *values = static_cast<attribute_value *>(std::calloc(n, sizeof(attribute_value)));
  // The new array is obtained before the old values are released, so running out of memory leaves
  // the record intact.
  if (!values) return -1;
  // The old values go; the count stays until the caller sets the new values.
  const int16_t count = a->value_count;
  free_attribute(a);
  a->values = values;
  a->value_count = count;
  return 0;
}

int set_text_attribute_values(gco_data *slots, int index, int row, int n,
                              const char *const *strings) {
  attribute *a = slot_row(slots, index, row, "set_text_attribute_values");
  if (!a || !gco_attribute_holds_strings(a) || (n > 0 && !strings)) return -1;
  // This call also rejects a negative n, which the loop below would use as an index, and an n
  // above the list limit, before it is narrowed to 16 bits. The record itself does not move, so
  // the pointer a stays valid even when its values are replaced.
  if (resize_attribute_values(slots, index, row, n, 't') != 0) return -1;
  // Strings past the new end are freed before the count drops, since nothing would reach them
  // afterwards. Going from 5 values to 2 frees entries 2, 3 and 4.
  for (int i = n; i < a->value_count; ++i) {
    std::free(a->values[i].t);
    a->values[i].t = nullptr;
  }
  // Slots beyond the old count are null (fresh array), so walking n is safe.
  a->value_count = static_cast<int16_t>(n);
  for (int i = 0; i < n; ++i) {
    char *old = a->values[i].t;
    const char *text = strings[i];
    if (!text) {
      std::free(old);
      a->values[i].t = nullptr;
    } else if (old && std::strlen(old) >= std::strlen(text)) {
      // The old buffer is reused when its present text is at least as long; memmove allows the two
      // strings to overlap. "abcdef" takes "xyz" in place, but a later "abcd" gets a new buffer,
      // because the length compared is then 3.
      std::memmove(old, text, std::strlen(text) + 1);
    } else {
      char *copy = strdup(text);
      // The old string is freed only after the copy exists, so a failure here keeps this entry.
      // Entries before it already have their new text.
      if (!copy) return -1;
      std::free(old);
      a->values[i].t = copy;
    }
  }
  return 0;
}

int set_double_attribute_values(gco_data *slots, int index, int row, int n, const double *values) {
  attribute *a = slot_row(slots, index, row, "set_double_attribute_values");
  if (!a || (n > 0 && !values)) return -1;
  // The type is checked here: a record that does not hold doubles is refused before anything is
  // written.
  if (resize_attribute_values(slots, index, row, n, 'd') != 0) return -1;
  for (int i = 0; i < n; ++i) a->values[i].d = values[i];
  a->value_count = static_cast<int16_t>(n);
  return 0;
}

int delete_attribute(gco_data *slots, int index, int row) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "delete_attribute");
    return -1;
  }
  attribute_list *list = slots[index].attributes;
  if (!list || row < 0 || row >= list->count || !list->items) return -1;
  free_attribute(&list->items[row]);
  // Later rows move down by one, so row numbers held by the caller go stale. Deleting row 1 of 4
  // moves two records; deleting the last row moves none. A loop that deletes must look at the same
  // row again or run from the end.
  std::memmove(&list->items[row], &list->items[row + 1],
               sizeof(attribute) * (list->count - row - 1));
  if (--list->count == 0) {
    // The emptied list stays attached to the slot with null items, a state slot_list reports as no
    // list.
    std::free(list->items);
    list->items = nullptr;
  }
  return 0;
}

int delete_attributes_by_key(gco_data *slots, int index, int key) {
  if (!slots || index < 0) {
    print_gco_error(GCO_ERR_BAD_POINTER, "delete_attributes_by_key");
    return -1;
  }
  // The outcome of the removal is not passed on: 0 is returned even if the slot has no list.
  if (slots[index].attributes) modify_attributes(&slots[index].attributes, 'g', key);
  return 0;
}

// Takes a pointer to one slot rather than an array and an index. Returns 2, 1 or 0, with 2 taking
// precedence wherever its record stands.
int get_facet_attr_kind(const gco_data *slot) {
  const attribute_list *list = slot ? slot->attributes : nullptr;
  int kind = 0;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.value_type != 't') continue;
    // The name alone decides here, whatever the value, and ends the scan. The other match only
    // sets kind to 1 and goes on: with CGR_FLAG in row 0 and TEXTURE_UV in row 3 the result is 2.
    if (a.key == 46239 && strcmp(a.name, "TEXTURE_UV") == 0) return 2;
    if (a.key == 46238 && strcmp(a.name, "CGR_FLAG") == 0 && a.value_count >= 1 && a.values &&
        a.values[0].t && strcmp(a.values[0].t, "CGR") == 0)
      kind = 1;
  }
  return kind;
}

// Attribute lists: records with a key, a known flag, a name of at most 79
// characters and a counted array of 8-byte value slots. Copies are deep; keys
// 1 (a bit mask) and 2 (a fixed record) have their own value layouts.
#include "gco.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The letter chooses which member of the 8-byte slot is used. fill_record checks the full int with
// this before it is narrowed to a char, so the switch in fill_values can let its default case
// stand for 't'.
bool is_value_type(int type) {
  return type == 'c' || type == 'd' || type == 'f' || type == 'i' || type == 's' || type == 't';
}

} // namespace

bool gco_attribute_holds_strings(const attribute *record) {
  // Keys 1 and 2 keep their fixed layouts whatever their type letter.
  return record->value_type == 't' && record->key != GCO_KEY_VIEW_MASK &&
         record->key != GCO_KEY_FIXED_RECORD;
}

namespace {

// Releases what a record owns: for key 1 only the mask (slot 0 is a count),
// for a string record every string; then the value array.
void release_values(attribute *record) {
  // Slots are freed by key first and letter second, because a mask record also carries the letter
  // 't' while its slot 0 holds an int. Freeing that slot as a string would pass a bit count to
  // free.
  if (record->values) {
    if (record->key == GCO_KEY_VIEW_MASK) {
      if (record->value_count >= 2) std::free(record->values[1].mask);
    } else if (gco_attribute_holds_strings(record)) {
      for (int i = 0; i < record->value_count; ++i) std::free(record->values[i].t);
    }
  }
  // The pointer and count are reset so that a second release of the same record finds nothing to
  // free.
  std::free(record->values);
  record->values = nullptr;
  record->value_count = 0;
}

// Releases only what the records own. The array that holds them stays with the caller, and a null
// array is accepted.
void release_records(attribute *items, int count) {
  for (int i = 0; items && i < count; ++i) release_values(&items[i]);
}

// Deep copy of one record into dst (whose old content is not looked at).
int copy_record(attribute *dst, const attribute *src, const char *operation) {
  dst->known = src->known;
  dst->key = src->key;
  gco_attribute_set_name(dst, src->name);
  dst->value_type = src->value_type;
  // Count and array start out empty, so if the allocation below fails the caller can still hand
  // dst to release_values.
  dst->value_count = 0;
  dst->values = nullptr;
  // A null array or a count of zero or less is copied as a record without values, whatever count
  // the source claims.
  const int n = src->values && src->value_count > 0 ? src->value_count : 0;
  if (n == 0) return 0;
  dst->values = static_cast<attribute_value *>(std::malloc(sizeof(attribute_value) * n));
  if (!dst->values) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return -1;
  }
  // Full 8-byte slots, so a key-2 record keeps its doubles whatever its letter.
  std::memcpy(dst->values, src->values, sizeof(attribute_value) * n);
  dst->value_count = static_cast<int16_t>(n);
  if (src->key == GCO_KEY_VIEW_MASK) {
    dst->value_type = 't';
    if (n < 2) return 0;
    // The copied pointer is still the source's mask. gco_attribute_set_mask frees whatever slot 1
    // holds, so it has to be null before that call.
    dst->values[1].mask = nullptr;
    if (!src->values[1].mask) return 0;
    return gco_attribute_set_mask(dst, src->values[0].i, src->values[1].mask, operation);
  }
  if (!gco_attribute_holds_strings(src)) return 0;
  for (int i = 0; i < n; ++i) {
    // A null string slot stays null in the copy.
    if (!src->values[i].t) continue;
    dst->values[i].t = strdup(src->values[i].t);
    if (!dst->values[i].t) {
      // The slots after the failed one still point at the source's strings. They are cleared so
      // that releasing dst frees only the strings duplicated so far; slot i is already null from
      // strdup.
      for (int j = i + 1; j < n; ++j) dst->values[j].t = nullptr;
      print_gco_error(GCO_ERR_NO_MEMORY, operation);
      return -1;
    }
  }
  return 0;
}

// Fills the values of a fresh record of a filled create form. From the
// variadic arguments (form 1900) or from a typed array (form 1902).
int fill_values(attribute *rec, int form, va_list *args) {
  const int n = rec->value_count;
  // Form 1902 passes one array pointer after each record's header values. It is read even when n
  // is 0, so that the next record starts at the right argument.
  const void *array = form == 1902 ? va_arg(*args, const void *) : nullptr;
  if (form == 1902 && n > 0 && !array) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_attributes");
    return -1;
  }
  // These two keys ignore the type letter when reading. fill_record has already forced n to 2 or
  // 8, so the fixed slot indexes below stay in bounds.
  if (rec->key == GCO_KEY_VIEW_MASK || rec->key == GCO_KEY_FIXED_RECORD) {
    if (form == 1902) {
      // For these keys the array is made of full 8-byte slots, not of packed values as for the
      // other records.
      const auto *slots = static_cast<const attribute_value *>(array);
      if (rec->key == GCO_KEY_FIXED_RECORD) {
        std::memcpy(rec->values, slots, sizeof(attribute_value) * n);
        return 0;
      }
      return gco_attribute_set_mask(rec, slots[0].i, slots[1].mask, "create_attributes");
    }
    if (rec->key == GCO_KEY_VIEW_MASK) {
      // The two arguments are read in separate statements because C++ does not fix the order in
      // which call arguments are evaluated.
      const int bits = va_arg(*args, int);
      const auto *mask = va_arg(*args, const unsigned char *);
      return gco_attribute_set_mask(rec, bits, mask, "create_attributes");
    }
    // Slots 2 and 4 are read as doubles and the other six as ints. The caller must pass exactly
    // these types, since va_arg cannot check them.
    static const char layout[8] = {'i', 'i', 'd', 'i', 'd', 'i', 'i', 'i'};
    for (int i = 0; i < 8; ++i) {
      if (layout[i] == 'd')
        rec->values[i].d = va_arg(*args, double);
      else
        rec->values[i].i = va_arg(*args, int);
    }
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    attribute_value &v = rec->values[i];
    // Without an array, char and short arrive promoted to int and float promoted to double, so
    // they are read in the wide type and narrowed.
    switch (rec->value_type) {
      case 'c':
        v.c = array ? static_cast<const char *>(array)[i] : static_cast<char>(va_arg(*args, int));
        break;
      case 'd':
        v.d = array ? static_cast<const double *>(array)[i] : va_arg(*args, double);
        break;
      case 'f':
        v.f = array ? static_cast<const float *>(array)[i]
                    : static_cast<float>(va_arg(*args, double));
        break;
      case 'i':
        v.i = array ? static_cast<const int *>(array)[i] : va_arg(*args, int);
        break;
      case 's':
        v.s = array ? static_cast<const short *>(array)[i] : static_cast<short>(va_arg(*args, int));
        break;
      default: { // 't'
        const char *text =
            array ? static_cast<const char *const *>(array)[i] : va_arg(*args, const char *);
        // A null string becomes an empty one when it comes from an array, but stays a null slot
        // when it comes as a direct argument.
        if (!text && array) text = "";
        if (text && !(v.t = strdup(text))) {
          print_gco_error(GCO_ERR_NO_MEMORY, "create_attributes");
          return -1;
        }
      }
    }
  }
  return 0;
}

// One record of form 1900 or 1902: its header values, then its values.
int fill_record(attribute *rec, int form, va_list *args) {
  rec->key = va_arg(*args, int);
  rec->known = static_cast<char>(va_arg(*args, int));
  gco_attribute_set_name(rec, va_arg(*args, const char *));
  const int type = va_arg(*args, int);
  const int count = va_arg(*args, int);
  rec->value_type = static_cast<char>(type);
  // A mask record needs exactly 2 slots (bit count and mask pointer) and a fixed record exactly 8.
  // With count 3 and the mask key, for example, the create fails before any values are allocated.
  const bool layout_ok = (rec->key != GCO_KEY_VIEW_MASK || count == 2) &&
                         (rec->key != GCO_KEY_FIXED_RECORD || count == 8);
  if (!is_value_type(type) || !layout_ok) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_attributes");
    return -1;
  }
  if (gco_attribute_alloc_values(rec, count, "create_attributes") != 0) return -1;
  return fill_values(rec, form, args);
}

// Takes a pointer to the va_list so that what one helper reads also moves the position for the
// next record. Returns either a complete list or null, never a partly filled one.
attribute_list *filled_list(int form, va_list *args) {
  const int n = va_arg(*args, int);
  attribute_list *list = gco_attribute_list_alloc(n, "create_attributes");
  if (!list) return nullptr;
  const attribute *source = form == 1901 ? va_arg(*args, const attribute *) : nullptr;
  if (form == 1901 && n > 0 && !source) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_attributes");
    free_attributes(&list);
    return nullptr;
  }
  for (int i = 0; i < n; ++i) {
    const int rc = source ? copy_record(&list->items[i], &source[i], "create_attributes")
                          : fill_record(&list->items[i], form, args);
    if (rc != 0) {
      // The items were zeroed by calloc, so the records not reached yet have null values, and
      // freeing the whole list works at any i.
      free_attributes(&list);
      return nullptr;
    }
  }
  return list;
}

// Appends deep copies of m records to the list; the source may be the list's
// own records, which stay valid until the new array is in place.
attribute_list *append_copies(attribute_list *list, const attribute *source, int m) {
  const int count = list->count > 0 && list->items ? list->count : 0;
  if (count + m > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_MODIFY, "modify_attributes");
    return list;
  }
  auto *items = static_cast<attribute *>(std::calloc(count + m, sizeof(attribute)));
  if (!items) {
    print_gco_error(GCO_ERR_NO_MEMORY, "modify_attributes");
    return list;
  }
  // The copies go behind the space kept for the old records. With count 3 and m 2 they fill items
  // 3 and 4, and items 0 to 2 are filled last.
  for (int i = 0; i < m; ++i) {
    if (copy_record(&items[count + i], &source[i], "modify_attributes") != 0) {
      // Releases i + 1 records, because the one that failed may already own an array and some
      // strings.
      release_records(items + count, i + 1);
      std::free(items);
      return list;
    }
  }
  // The old records are moved as plain bytes, so the new array takes over their strings and masks.
  // Only the old array itself is freed, not what its records own.
  if (count > 0) std::memcpy(items, list->items, sizeof(attribute) * count);
  std::free(list->items);
  list->items = items;
  list->count = static_cast<int16_t>(count + m);
  return list;
}

// Drops every record of the key, keeping the order of the others.
void remove_key(attribute_list *list, int key) {
  int kept = 0;
  for (int i = 0; list->items && i < list->count; ++i) {
    if (list->items[i].key == key)
      release_values(&list->items[i]);
    else
      list->items[kept++] = list->items[i];
  }
  list->count = static_cast<int16_t>(kept);
  if (kept == 0) {
    std::free(list->items);
    list->items = nullptr;
  }
}

} // namespace

// Returns a list whose n records are all zero, so it can be freed at any stage of filling. For n =
// 0 items stays null.
attribute_list *gco_attribute_list_alloc(int n, const char *operation) {
  if (n < 0 || n > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return nullptr;
  }
  auto *list = static_cast<attribute_list *>(std::calloc(1, sizeof(attribute_list)));
  if (list && n > 0) {
    list->items = static_cast<attribute *>(std::calloc(n, sizeof(attribute)));
    if (!list->items) {
      std::free(list);
      list = nullptr;
    }
  }
  if (!list) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return nullptr;
  }
  list->count = static_cast<int16_t>(n);
  return list;
}

void gco_attribute_set_name(attribute *record, const char *name) {
  const char *src = name ? name : "";
  // strnlen stops at the limit, so longer names are cut without an error, and a name that fills
  // the whole limit is read without looking for its terminator.
  size_t len = strnlen(src, GCO_ATTR_NAME_MAX);
  // Copy through memmove: a record may be handed its own name.
  std::memmove(record->name, src, len);
  record->name[len] = '\0';
}

// Meant for a record that owns no values: the old pointer is overwritten, not freed. The new slots
// are zeroed, so string slots start as null.
int gco_attribute_alloc_values(attribute *record, int n, const char *operation) {
  if (n < 0 || n > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return -1;
  }
  record->values = nullptr;
  record->value_count = 0;
  if (n == 0) return 0;
  record->values = static_cast<attribute_value *>(std::calloc(n, sizeof(attribute_value)));
  if (!record->values) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return -1;
  }
  record->value_count = static_cast<int16_t>(n);
  return 0;
}

// The mask covers bits 0 to bits inclusive, that is bits + 1 of them, rounded up to whole bytes: 0
// and 7 give 1 byte, 8 gives 2, 16 gives 3. A negative count gives -1, which
// gco_attribute_set_mask rejects.
long gco_mask_byte_count(int bits) { return bits < 0 ? -1 : (static_cast<long>(bits) + 8) / 8; }

int gco_attribute_set_mask(attribute *record, int bits, const unsigned char *bytes,
                           const char *operation) {
  const long size = gco_mask_byte_count(bits);
  if (record->key != GCO_KEY_VIEW_MASK || record->value_count < 2 || !record->values || size < 0) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return -1;
  }
  auto *mask = static_cast<unsigned char *>(std::calloc(size, 1));
  if (!mask) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return -1;
  }
  // The source must hold all size bytes. A null source leaves the mask all zero.
  if (bytes) std::memcpy(mask, bytes, size);
  // The old mask goes only after the copy, so bytes may point at the record's own mask, and a
  // failed allocation leaves the record as it was.
  std::free(record->values[1].mask);
  record->value_type = 't';
  record->values[0].t = nullptr; // clear all 8 bytes before the int goes in
  record->values[0].i = bits;
  record->values[1].mask = mask;
  return 0;
}

// Forms 0 and -1 give an empty list and read no further arguments. The others start with a record
// count: 1901 then takes one array of records to copy, while 1900 and 1902 take header values and
// data for each record.
attribute_list *create_attributes(int form, ...) {
  if (form == 0 || form == -1) return gco_attribute_list_alloc(0, "create_attributes");
  if (form != 1900 && form != 1901 && form != 1902) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_attributes");
    return nullptr;
  }
  va_list args;
  va_start(args, form);
  attribute_list *list = filled_list(form, &args);
  va_end(args);
  return list;
}

attribute_list *copy_attributes(attribute_list **list) {
  if (check_gco_pointer(GCO_OBJ_ATTRIBUTES, list) != 0) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_attributes");
    return nullptr;
  }
  // A null structure or a negative count yields a new empty list, so a null return means an error
  // and not an empty source.
  if (check_null_structure(GCO_OBJ_ATTRIBUTES, list) == 0 || (*list)->count < 0)
    return create_attributes(0);
  return create_attributes(1901, static_cast<int>((*list)->count), (*list)->items);
}

// Mode '=' replaces the list by a copy of another, 'c' appends another list's records, 'e' appends
// one record and 'g' removes a key. After most errors the unchanged list is returned, so a
// non-null result is no proof of success.
attribute_list *modify_attributes(attribute_list **list, int mode, ...) {
  if (!list) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "modify_attributes");
    return nullptr;
  }
  if (mode != '=' && mode != 'c' && mode != 'e' && mode != 'g') {
    print_gco_error(GCO_ERR_BAD_MODIFY, "modify_attributes");
    return *list;
  }
  va_list args;
  va_start(args, mode);
  // Just the one argument that belongs to the mode is read, since va_arg with a type the caller
  // did not pass is undefined.
  attribute_list **other = mode == '=' || mode == 'c' ? va_arg(args, attribute_list **) : nullptr;
  const attribute *record = mode == 'e' ? va_arg(args, const attribute *) : nullptr;
  const int key = mode == 'g' ? va_arg(args, int) : 0;
  va_end(args);

  if (mode == '=') {
    if (check_gco_pointer(GCO_OBJ_ATTRIBUTES, other) != 0) {
      print_gco_error(GCO_ERR_BAD_OBJECT, "modify_attributes");
      return *list;
    }
    // Copy before freeing: the other list may be this one.
    attribute_list *copy = copy_attributes(other);
    if (!copy) return *list;
    if (*list) free_attributes(list);
    *list = copy;
    return *list;
  }
  // Only '=' can work on a null *list, because it builds a new one; the other modes need an
  // existing list.
  if (!*list) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "modify_attributes");
    return nullptr;
  }
  if (mode == 'g') {
    remove_key(*list, key);
    return *list;
  }
  if (mode == 'c') {
    if (check_gco_pointer(GCO_OBJ_ATTRIBUTES, other) != 0) {
      print_gco_error(GCO_ERR_NULL_POINTER, "modify_attributes");
      return *list;
    }
    if (check_null_structure(GCO_OBJ_ATTRIBUTES, other) == 0 || (*other)->count < 0) return *list;
    return append_copies(*list, (*other)->items, (*other)->count);
  }
  if (!record) {
    print_gco_error(GCO_ERR_NULL_POINTER, "modify_attributes");
    return *list;
  }
  return append_copies(*list, record, 1);
}

void free_attributes(attribute_list **list) {
  if (check_gco_pointer(GCO_OBJ_ATTRIBUTES, list) != 0) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "free_attributes");
    return;
  }
  // Contents go first, then the record array, then the list; each step needs the pointer that the
  // next one frees.
  release_records((*list)->items, (*list)->count);
  std::free((*list)->items);
  std::free(*list);
  *list = nullptr;
}

// Frees the values only. The record's memory stays with the caller, which suits records on the
// stack or inside an array.
void free_attribute(attribute *record) {
  if (!record) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "free_attribute");
    return;
  }
  release_values(record);
}

// Relation lists: read from the entity file, copied and freed with their slot,
// written back, never interpreted.
#include "gco.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

// Callers must go by the list's count, not by n: if the array cannot be allocated, they still get
// a list, with count 0. Null means that n was out of range or that the record itself could not be
// allocated.
relation_list *gco_relation_list_alloc(int n, const char *operation) {
  if (n < 0 || n > GCO_LIST_MAX) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    return nullptr;
  }
  auto *list = static_cast<relation_list *>(std::calloc(1, sizeof(relation_list)));
  if (!list) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    return nullptr;
  }
  if (n > 0) {
    list->items = static_cast<relation *>(std::calloc(n, sizeof(relation)));
    if (!list->items) {
      // The record stays, empty, so that a walk or a free sees no relations.
      print_gco_error(GCO_ERR_NO_MEMORY, operation);
      return list;
    }
    list->count = static_cast<int16_t>(n);
  }
  return list;
}

namespace {

// Reads the arguments after n, whose layout depends on form: 1700 takes n triples of first, kind,
// second; 1701 takes one array of n relations; the remaining form takes one first and one kind
// shared by n seconds. With n = 2, first 7 and seconds {8, 9}, that last form gives 7-8 and 7-9.
relation_list *relations_from_args(int form, int n, va_list args) {
  relation_list *list = gco_relation_list_alloc(n, "create_relations");
  // Stops before the item arguments are read, so a null array does no harm when n is 0.
  if (!list || list->count == 0) return list;
  if (form == 1700) {
    for (int i = 0; i < n; ++i) {
      list->items[i].first = va_arg(args, int);
      // A char travels through variable arguments as an int, so it must be read as one and
      // narrowed.
      list->items[i].kind = static_cast<char>(va_arg(args, int));
      list->items[i].second = va_arg(args, int);
    }
    return list;
  }
  if (form == 1701) {
    const relation *items = va_arg(args, const relation *);
    if (items) {
      std::memcpy(list->items, items, sizeof(relation) * n);
      return list;
    }
  } else {
    const int first = va_arg(args, int);
    const char kind = static_cast<char>(va_arg(args, int));
    const int *seconds = va_arg(args, const int *);
    if (seconds) {
      for (int i = 0; i < n; ++i) list->items[i] = relation{kind, first, seconds[i]};
      return list;
    }
  }
  print_gco_error(GCO_ERR_NULL_POINTER, "create_relations");
  // The list is already allocated here, so it has to be released before null is returned.
  free_relations(&list);
  return nullptr;
}

} // namespace

relation_list *create_relations(int form, ...) {
  if (form == 0 || form == -1) return gco_relation_list_alloc(0, "create_relations");
  if (form != 1700 && form != 1701 && form != 1703) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_relations");
    return nullptr;
  }
  va_list args;
  va_start(args, form);
  const int n = va_arg(args, int);
  relation_list *list = relations_from_args(form, n, args);
  va_end(args);
  return list;
}

relation_list *copy_relations(relation_list **list) {
  if (check_gco_pointer(GCO_OBJ_RELATIONS, list) != 0) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_relations");
    return nullptr;
  }
  if (check_null_structure(GCO_OBJ_RELATIONS, list) == 0 || (*list)->count < 0)
    return create_relations(0);
  // The array form copies the records by value, so the new list shares no memory with the source.
  return create_relations(1701, static_cast<int>((*list)->count), (*list)->items);
}

void free_relations(relation_list **list) {
  if (check_gco_pointer(GCO_OBJ_RELATIONS, list) != 0) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "free_relations");
    return;
  }
  std::free((*list)->items);
  std::free(*list);
  *list = nullptr;
}

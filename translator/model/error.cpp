// The entity error printer and the record checks shared by every constructor,
// copier and destructor of the entity model.
#include "gco.h"

#include <cstdio>

namespace {

const char *const error_texts[] = {
    "NO ERROR FOUND",
    "BAD OBJECT TYPE",
    "BAD ARGUMENT SENT TO CREATELIB",
    "BAD ARGUMENT SENT TO MODIFYLIB",
    "BAD ARGUMENT SENT TO COPYLIB",
    "BAD GCO POINTER FOUND",
    "MALLOC / REALLOC RETURNED A NULL POINTER",
    "NULL POINTER",
};

// Bodies whose second field (after the int type word) is their name pointer.
struct named_body {
  int type;
  const char *name;
};

} // namespace

const char *gco_error_text(int code) {
  if (code < 0 || code >= static_cast<int>(sizeof error_texts / sizeof error_texts[0]))
    return "UNKNOWN ERROR";
  return error_texts[code];
}

int print_gco_error(int code, const char *operation) {
  // Entity errors go to standard output only, never into the progress file.
  return std::printf("\n%%GCO_ERR%% %d in Function [%s]\n [%s]\n", code, operation ? operation : "",
                     gco_error_text(code));
}

bool gco_object_code_valid(int object_code) {
  return (object_code >= 1 && object_code <= 10) || (object_code >= 12 && object_code <= 21) ||
         object_code == 46 || object_code == 48;
}

int gco_record_is_empty(int object_code, const void *record) {
  constexpr int empty = 0, filled = -1;
  switch (object_code) {
    case 1: // a point always has content
      return filled;
    case 4:
      return record ? filled : empty;
    case 5:
    case 13:
    case 14:
    case 15:
    case 16:
    case 46:
    case 48:
      return record && static_cast<const named_body *>(record)->name ? filled : empty;
    case GCO_OBJ_HEADER:
      return record && static_cast<const entity_header *>(record)->type != 0 ? filled : empty;
    case GCO_OBJ_RELATIONS: {
      const auto *list = static_cast<const relation_list *>(record);
      return list && list->count != 0 && list->items ? filled : empty;
    }
    case GCO_OBJ_ATTRIBUTES: {
      const auto *list = static_cast<const attribute_list *>(record);
      return list && list->count != 0 && list->items ? filled : empty;
    }
    default:
      // The curve and surface records (1-3, 6-10) and the generator (20)
      // join this table with their bodies.
      print_gco_error(GCO_ERR_BAD_OBJECT, "check_null_structure");
      return empty;
  }
}

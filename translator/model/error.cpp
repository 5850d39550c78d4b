// The entity error printer and the record checks shared by every constructor,
// copier and destructor of the entity model.
#include "gco.h"

#include <cstdio>

namespace {

// Indexed directly by error code, so the order of the texts is fixed by the GCO_ERR constants; a
// new text belongs at the position of its code.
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
  // Present so that name falls at the right offset; a body read through this struct must start
  // with the same two fields.
  int type;
  const char *name;
};

} // namespace

const char *gco_error_text(int code) {
  // The limit follows the size of the table. With eight texts, codes 0 to 7 are found, while -1
  // and 8 give the fallback.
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
  // Code 11 falls in the gap between the two ranges and is rejected.
  return (object_code >= 1 && object_code <= 10) || (object_code >= 12 && object_code <= 21) ||
         object_code == 46 || object_code == 48;
}

int gco_record_is_empty(int object_code, const void *record) {
  // Zero means empty, so the result must not be read as a yes or no flag; callers compare it with
  // 0.
  constexpr int empty = 0, filled = -1;
  switch (object_code) {
    // Answers without looking at the record, so even a null point counts as filled.
    case GCO_POINT: // a point always has content
      return filled;
    case GCO_TEXT:
      return record ? filled : empty;
    case 5:
    case GCO_DESIGN:
    case GCO_DRAWING:
    case GCO_VIEW:
    case GCO_ESPACE:
    case GCO_VIEW_3D:
    case GCO_MATERIAL:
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
    // A zero type is what create_conic leaves for form 0.
    case GCO_CONIC:
      return record && static_cast<const gco_conic *>(record)->type != 0 ? filled : empty;
    // Count and array are both required, so a filled string has a first segment to read, though
    // that segment may hold no points.
    case GCO_STRING: {
      const auto *s = static_cast<const gco_string *>(record);
      return s && s->nsegs > 0 && s->segments ? filled : empty;
    }
    case GCO_PCURVE: {
      const auto *p = static_cast<const gco_pcurve *>(record);
      return p && p->npoints > 0 && p->points ? filled : empty;
    }
    case GCO_PSURFACE: {
      const auto *p = static_cast<const gco_psurface *>(record);
      return p && p->nrows > 0 && p->rows ? filled : empty;
    }
    case GCO_TCYLINDER: {
      const auto *t = static_cast<const gco_tcylinder *>(record);
      return t && t->directrix && t->generator ? filled : empty;
    }
    case GCO_SREVOLUTION: {
      const auto *s = static_cast<const gco_srevolution *>(record);
      return s && s->generator && s->axis ? filled : empty;
    }
    // Both rails must be there; a surface with one missing counts as empty.
    case GCO_RSURFACE: {
      const auto *r = static_cast<const gco_rsurface *>(record);
      return r && r->rails && r->rails[0] && r->rails[1] ? filled : empty;
    }
    case GCO_OBJ_GENERATOR: {
      const auto *g = static_cast<const gco_generator *>(record);
      return g && g->kind != 0 && g->curve ? filled : empty;
    }
    // Codes without a rule are reported and then treated as empty, so callers do not go on to read
    // the record's contents.
    default:
      print_gco_error(GCO_ERR_BAD_OBJECT, "check_null_structure");
      return empty;
  }
}

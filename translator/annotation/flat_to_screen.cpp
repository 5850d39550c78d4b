// Flat-to-screen annotation markups: a note the model marks as facing the
// viewer becomes a floating markup carrying its text in the viewer's text
// codes, anchored at the placed origin of the semantic annotation linked to
// it (key 30311), with its zoomable relations to other annotations.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kgl.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_annotation.h"
#include "rk_options.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Follows the link from a flat note to its semantic annotation, reads the position and text there,
// and writes a floating markup. The location and text lookups share linked_semantic and its
// checks, and report success as 1; the markup builder takes their kind of result as plain
// arguments. Zoom marks and relations are added last, and only when the writer option asks for
// them.
constexpr int kLinkKey = 30311;
constexpr int kZoomableKey = 30315;

// Names for the log, indexed by the placement option minus 1. Order and length must match the
// range 1 to 11 tested before use: option 5 is CENTERCENTER.
const char *const kPlacements[] = {
    "TOPLEFT",  "CENTERLEFT",  "BOTTOMLEFT",  "TOPCENTER",  "CENTERCENTER",          "BOTTOMCENTER",
    "TOPRIGHT", "CENTERRIGHT", "BOTTOMRIGHT", "CENTERAUTO", "CENTERAUTO_SCREENFIXED"};

bool has_key(gco_data *slots, int index, int key) {
  const gco_data *s = view_slot(slots, index);
  for (int i = 0; s && s->attributes && i < s->attributes->count; ++i)
    if (s->attributes->items[i].key == key) return true;
  return false;
}

// The linked semantic annotation (a live annotation of the block), or null.
const gco_dimension2 *linked_semantic(gco_data *slots, int index) {
  const gco_data *s = view_slot(slots, index);
  int row = -1;
  // The first row with the key is used, later ones are ignored. A note without such a row gives
  // null silently, whereas a broken link is logged.
  for (int i = 0; s && s->attributes && i < s->attributes->count && row < 0; ++i)
    if (s->attributes->items[i].key == kLinkKey) row = i;
  if (row < 0) return nullptr;
  const attribute &a = s->attributes->items[row];
  if (a.value_count < 1 || !a.values) return nullptr;
  // n goes in as the room for one value and comes back as the number read; anything but exactly
  // one integer is refused.
  int n = 1, link = -1;
  if (a.value_type != 'i' || get_int_attribute_values(slots, index, row, &n, &link) != 0 ||
      n != 1) {
    log_warn("Failed to extract semantic PMI id\n");
    return nullptr;
  }
  const gco_data *target = view_slot(slots, link);
  // The body is untyped, so the type in the header has to be checked before the cast below; a
  // negative status rules the slot out as well.
  if (!target || target->status < 0 || !target->header || target->header->type != GCO_DIMENSION2 ||
      !target->body) {
    log_warn("DIM2 [%d] - linked semantic id [%d] is not an annotation of the block\n", index,
             link);
    return nullptr;
  }
  return static_cast<const gco_dimension2 *>(target->body);
}

kvfShape *assembly_shape(kvfAssembly *assembly) {
  return assembly->shape ? assembly->shape : kvfAssemblyCreateShape(assembly);
}

} // namespace

// Returns 1 on success, unlike get_pmi_annotation_frame, where 0 is success. On failure x, y and z
// are left untouched, so the caller must check the result before using them.
int get_semantic_pmi_location(gco_data *slots, int index, double *x, double *y, double *z) {
  const gco_dimension2 *semantic = linked_semantic(slots, index);
  double T[3], c0[3], c1[3], c2[3];
  if (semantic && get_pmi_annotation_frame(semantic, T, c0, c1, c2) == 0) {
    *x = T[0];
    *y = T[1];
    *z = T[2];
    return 1;
  }
  log_warn("Failed To get semantic data location DIM2 %d\n", index);
  return 0;
}

// On a result of 1, text points to a string the caller takes over; on 0 it is null.
int get_flat_to_screen_text(gco_data *slots, int index, char **text) {
  *text = nullptr;
  // With this variable set only the plain text is tried: if it is missing, the call fails without
  // falling back to the formatted one.
  if (std::getenv("RK_V5_JYW_PLAN_FTS_TEXT")) {
    log_debug("RK_V5_JYW_PLAN_FTS_TEXT used to revert to non formatted text\n");
    const gco_dimension2 *semantic = linked_semantic(slots, index);
    const char *t = semantic ? get_semantic_pmi_text(semantic) : nullptr;
    if (t) {
      *text = strdup(t);
      log_debug("Flat To Sceen Text %s\n", t);
      return *text ? 1 : 0;
    }
    log_warn("Failed To get semantic text for DIM2 %d\n", index);
    return 0;
  }
  char *formatted = nullptr;
  get_semantic_dim2_text(slots, index, &formatted);
  // The pointer alone decides, as the call's own result is not read. Despite the log line nothing
  // is freed here: the string passes to the caller.
  if (formatted) {
    *text = formatted;
    log_info("Free off Formatted Str\n");
    return 1;
  }
  log_warn("Failed To get formatted text for DIM2 %d\n", index);
  return 0;
}

// True only if the option is on, the slot holds a live annotation that faces the screen, and key
// 30315 is present. The type is checked before the body is cast.
int is_zoomable_pmi(gco_data *slots, int index) {
  if (writer_options.zoomable_pmi == 0) return 0;
  const gco_data *s = view_slot(slots, index);
  if (!s || s->status < 0 || !s->header || s->header->type != GCO_DIMENSION2 || !s->body) return 0;
  if (!is_flat_to_screen_text(static_cast<const gco_dimension2 *>(s->body))) return 0;
  return has_key(slots, index, kZoomableKey) ? 1 : 0;
}

void _put_pmi_flat_to_screen_test(kvfFile *file, kvfAssembly *assembly) {
  // Counts calls for the whole run, not per file: the first adds a text markup and a datum point,
  // the second a planar markup with one stroke, and later ones add nothing.
  static int calls = 0;
  if (debug_trace_switch) log_info("_put_pmi_flat_to_screen_test >>>>\n");
  if (file) file->lodKind = 2;
  const double at[3] = {10, 10, 10};
  if (calls == 0) {
    kglMarkup *m = kglMarkupCreate();
    m->flags &= ~0xFFu;
    kglMarkupSetText(m, "blar blar blar");
    kpgAttributeListSetName(&m->attributes, "Float_test");
    for (int k = 0; k < 3; ++k) m->point[k] = at[k];
    m->flags |= KGL_MARKUP_POINT_SET;
    kvfShapeAddAttributeId(assembly_shape(assembly), &m->attributes);
    kvfAssemblyAddDatumPoint(file, assembly, kglDatumPointCreate(at));
    kvfAssemblyAddMarkup(file, assembly, m);
  } else if (calls == 1) {
    kglMarkup *m = kglMarkupCreatePlanar(assembly_shape(assembly)->meshGroup);
    kpgAttributeListSetName(&m->attributes, "Planar");
    kvfShapeAddAttributeId(assembly_shape(assembly), &m->attributes);
    const float points[6] = {10, 10, 10, 50, 50, 50};
    _pmi_stroke_write_vertex_data(file, assembly, m, points, 2, 0);
  }
  ++calls;
  if (debug_trace_switch) log_info("_put_pmi_flat_to_screen_test <<<<\n");
}

// Builds the markup, adds it to the assembly and returns it. The slots are read only for zoom
// marks and relations; text and position come from the arguments.
kglMarkup *_put_pmi_flat_to_screen_markup(gco_data *slots, int ditto, int index,
                                          const gco_dimension2 *, kvfFile *file,
                                          kvfAssembly *assembly, double x, double y, double z,
                                          const char *, const char *text) {
  if (debug_trace_switch) log_info("_put_pmi_flat_to_screen_markup >>>> %d %d\n", ditto, index);
  file->lodKind = 2;
  const double at[3] = {x, y, z};
  // Created on each call but needed only with the marking variable set; further down it is either
  // handed to the assembly or destroyed, so neither path leaks it.
  kglDatumPoint *point = kglDatumPointCreate(at);
  kglMarkup *markup = kglMarkupCreate();
  markup->flags &= ~0xFFu;
  if (std::getenv("RK_TEST_FLAT_SCREEN_TEXT")) {
    print_console("RK_TEST_FLAT_SCREEN_TEXT enabled \n");
    _put_pmi_flat_to_screen_test(file, assembly);
  }
  kglMarkupSetText(markup, text);
  for (int k = 0; k < 3; ++k) markup->point[k] = at[k];
  markup->flags |= KGL_MARKUP_POINT_SET;
  const int placement = writer_options.flat_to_screen_placement;
  if (placement >= 1 && placement <= 11) {
    // Bits 16 to 19 hold the placement and are cleared first, or old and new values would mix; 11
    // still fits in four bits. An option outside 1 to 11 leaves the flags alone.
    markup->flags = (markup->flags & ~0xF0000u) | (static_cast<uint32_t>(placement) << 16);
    log_info("Set Floating PMI Placemnet %s\n", kPlacements[placement - 1]);
  }
  kvfShapeAddAttributeId(assembly_shape(assembly), &markup->attributes);
  if (std::getenv("RK_V5_JYW_FLAT_TO_SCREEN_MARK_FTS_POINT"))
    kvfAssemblyAddDatumPoint(file, assembly, point);
  else
    kglDatumPointDestroy(point);
  kvfAssemblyAddMarkup(file, assembly, markup);
  if (writer_options.zoomable_pmi != 0) {
    if (debug_trace_switch)
      log_info("_put_pmi_flat_to_screen_markup : g_zoomablePMIFlag != RK_JY_ZOOMABLE_PMI_OFF\n");
    // Concerns only the mark on this annotation. The relations below are written even when it is
    // not zoomable itself.
    if (is_zoomable_pmi(slots, index)) {
      log_info("set zoomable PMI Node         : %d\n", index);
      kpgAttributeListSetAnnotationZoom(&markup->attributes);
    }
    // Bounded by the block: a relation search that never ends cannot hold the writer.
    const gco_block *block = writer_block();
    const int limit = block ? block->count : 0;
    int target = -1;
    // Asks for relation 0, 1, 2 and so on until the lookup no longer returns 1. Without a current
    // block the limit is 0, and no relation is written.
    for (int i = 0; i < limit && get_dim2_assoc_dim2(slots, ditto, index, i, &target, 0) == 1;
         ++i) {
      const char *id = _pmi_stroke_get_annotation_id(slots, target);
      log_info("set zoomable PMI RelationShip : %d -> %s\n", index, id);
      kpgAttributeListSetAnnotationRelationship(&markup->attributes, "Postional");
      kpgAttributeListAddAnnotationChild(&markup->attributes, id);
    }
  }
  if (debug_trace_switch) log_info("_put_pmi_flat_to_screen_markup <<<<\n");
  return markup;
}

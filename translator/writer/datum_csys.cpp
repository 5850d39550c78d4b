// Axis systems: an escape entity becomes a kit coordinate system with a
// floating label that carries its name; at block level the systems whose
// names the locator filter selects also become locators of the assembly.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kgl.h"
#include "kpg.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// Turns one axis system entity into a kit coordinate system plus a floating label, and can add a
// scaled copy of it to the assembly as a locator. Both public writers go through make_csys, which
// checks the entity, creates the label, then the system, and lets label() tie the two together by
// id. Only the block-level writer goes on to add_locator, where the locator filter, the file types
// and the name decide. The filter and the model unit factor are shared writer state that must be
// set beforehand.
constexpr uint8_t AXIS_SYSTEM_LABEL = 11;
constexpr uint32_t PLACEMENT_BITS = 0xF0000;

// Model coordinates into the assembly's length unit.
double locator_factor(const kvfAssembly *node) {
  const char *filter = writer_globals.locator_filter;
  // A factor of 1 leaves coordinates unchanged when there is no filter, no node or no positive
  // model unit factor.
  if (!filter || !*filter || !node || model_unit_factor <= 0) return 1.0;
  int unit = node->modelLengthUnit;
  log_info("Zelo View Units %d (enum) - value\n", unit);
  double factor = 0.001;
  switch (unit) {
    case 0:
    case 4:
      factor = 0.001;
      break;
    case 3:
      factor = 1e-6;
      break;
    case 5:
      factor = 0.01;
      break;
    case 6:
      factor = 0.1;
      break;
    case 7:
      factor = 1;
      break;
    case 8:
      factor = 1000;
      break;
    case 11:
      factor = 0.00109361;
      break;
    case 12:
      factor = 0.00328084;
      break;
    case 13:
      factor = 0.0393701;
      break;
    // An unknown unit is logged and keeps the initial 0.001, the same as units 0 and 4.
    default:
      log_error("Unexpected Zelo View Units %d (enum) - assume Meter\n", unit);
      break;
  }
  // The unit's factor and the model's own factor multiply: unit 5 with a model factor of 25.4
  // gives 0.01 * 25.4 = 0.254.
  factor *= model_unit_factor;
  log_info("Zelo View Units locator factor %g\n", factor);
  return factor;
}

// True for a live escape entity; otherwise the error line.
bool is_espace(gco_data *slots, int slot) {
  log_info("Processing Datum Csys GCO Id %d\n", slot);
  // The liveness test must come first, because the type check below reads through the slot's
  // header.
  if (!writer_is_live(slots, slot)) {
    log_error("GCO header is NULL\n");
    return false;
  }
  if (slots[slot].header->type != GCO_ESPACE) {
    log_error("GCO expected ESCAPE type\n");
    return false;
  }
  return true;
}

void label(kglMarkup *markup, kglDatumCsys *csys, const gco_espace *e, int slot) {
  const char *name = e->name && *e->name ? e->name : nullptr;
  const char *shown = name ? name : "NO NAME";
  kpgAttributeListSetName(&markup->attributes, shown);
  // Clears the low byte and bits 16 to 19 before setting them, so no earlier label kind or
  // placement mixes in; the other flag bits survive. The two cleared fields end up as 0x2000B.
  markup->flags = (markup->flags & ~(0xFFu | PLACEMENT_BITS)) | AXIS_SYSTEM_LABEL | (2u << 16) |
                  KGL_MARKUP_POINT_SET;
  markup->type = AXIS_SYSTEM_LABEL;
  memcpy(markup->point, e->origin, sizeof markup->point);
  // The markup owns its text, so the old string is freed before a fresh copy takes its place.
  free(markup->text);
  markup->text = strdup(shown);
  char id[32];
  snprintf(id, sizeof id, "YL%d", slot);
  kpgAttributeListSetId(&markup->attributes, id);
  // The same string becomes the label's parent id and the system's own id, which links them. Slot
  // 42 gives a label YL42 under the system Y42.
  snprintf(id, sizeof id, "Y%d", slot);
  kpgAttributeListSetPId(&markup->attributes, id);
  kpgAttributeListSetId(&csys->attributes, id);
  kpgAttributeListSetAnnotationRelationship(&csys->attributes, "Highlight");
  // An unnamed system still shows NO NAME on its label but gets no annotation child.
  if (name) kpgAttributeListAddAnnotationChild(&csys->attributes, name);
  log_debug("xxx %s\n", kpgAttributeListGetId(&markup->attributes));
  log_debug("xxx %s\n", kpgAttributeListGetId(&csys->attributes));
  log_debug("      Setting Markup %s\n", shown);
  log_debug("      Processing Datum Axis pnt  [%g %g %g]\n", e->origin[0], e->origin[1],
            e->origin[2]);
  const char *rows[3] = {"      Processing Datum Axis x -> [%g %g %g]\n",
                         "      Processing Datum Axis y -> [%g %g %g]\n",
                         "      Processing Datum Axis z -> [%g %g %g]\n"};
  for (int i = 0; i < 3; ++i) log_debug(rows[i], e->axes[i][0], e->axes[i][1], e->axes[i][2]);
}

// The system and its label; null (the label still handed out) when the
// entity has no body or no system was made.
kglDatumCsys *make_csys(gco_data *slots, int slot, kglMarkup **markup, const gco_espace **out) {
  if (!markup) return nullptr;
  *markup = nullptr;
  if (!is_espace(slots, slot)) return nullptr;
  *markup = kglMarkupCreate();
  if (!*markup) {
    log_error("Unable to create a FLOATING MARKUP\n");
    return nullptr;
  }
  auto *e = static_cast<const gco_espace *>(slots[slot].body);
  *out = e;
  // The label already exists here, so the caller receives it without a system and must handle the
  // two separately.
  if (!e) return nullptr;
  kglDatumCsys *csys = kglDatumCsysCreate(e->origin, e->axes[0], e->axes[1], e->axes[2], 0);
  if (csys) label(*markup, csys, e, slot);
  return csys;
}

// A lone "*" accepts any name, even an empty one, without building a regex. Otherwise only a
// compare result of exactly 1 is a match, and the regex is freed before returning.
bool name_matches(const char *filter, const char *name) {
  if (strcmp(filter, "*") == 0) return true;
  meRegex *regex = RegexFromStr(filter, ",", 1);
  int result = kpgRegexCompare(regex, name);
  log_info("kpgRegexCompare   [%d]\n", result);
  kpgRegexFree(&regex);
  return result == 1;
}

void add_locator(kvfAssembly *node, kglDatumCsys *csys, const gco_espace *e, int slot) {
  const char *filter = writer_globals.locator_filter;
  const char *name = e->name ? e->name : "";
  // This return comes before the id is rewritten, so the system keeps the id that label() gave it.
  if (root_file_type == 2 && current_file_type == 1) {
    log_info("Omit Locator [%s] filter [%s] - mim mem & not root node\n", name, filter);
    return;
  }
  log_info("Locator Filter [%s]\n", filter);
  log_info("Locator name   [%s]\n", name);
  char id[32];
  snprintf(id, sizeof id, "%d", slot);
  kpgAttributeListSetId(&csys->attributes, id);
  if (!name_matches(filter, name)) {
    log_info("Omited Locator [%s] filter [%s]\n", name, filter);
    return;
  }
  log_info("Will Add Locator [%s]\n", name);
  double factor = locator_factor(node);
  double origin[3], axes[3][3];
  for (int i = 0; i < 3; ++i) {
    origin[i] = e->origin[i] * factor;
    for (int j = 0; j < 3; ++j) axes[i][j] = e->axes[i][j] * factor;
  }
  log_info("Will Add Locator [%s] %g %g %g\n", name, origin[0], origin[1], origin[2]);
  // The locator is a second system built from scaled values, so the caller's system stays in model
  // coordinates. With a factor of 0.1 an origin at 250 moves to 25. It is destroyed below whether
  // or not the assembly accepted it.
  kglDatumCsys *scaled = kglDatumCsysCreate(origin, axes[0], axes[1], axes[2], 0);
  if (scaled && kvfAssemblyAddCsys(node, id, name, scaled) == 0)
    log_info("Added Locator [%s] filter [%s]\n", name, filter);
  else
    log_info("unable to create Locator [%s] filter [%s]\n", name, filter);
  if (scaled) kglDatumCsysDestroy(scaled);
}

} // namespace

kglDatumCsys *WR_Datum_Csys_to_qx(kvfFile *, kvfAssembly *node, gco_data *slots, int slot,
                                  kglMarkup **markup) {
  const gco_espace *e = nullptr;
  kglDatumCsys *csys = make_csys(slots, slot, markup, &e);
  const char *filter = writer_globals.locator_filter;
  // add_locator uses the entity, the node and the filter without testing them, so this condition
  // is its precondition.
  if (csys && e && node && filter && *filter) add_locator(node, csys, e, slot);
  return csys;
}

kglDatumCsys *WR_Comp_Datum_Csys_to_qx(gco_data *slots, int slot, kglMarkup **markup) {
  const gco_espace *e = nullptr;
  return make_csys(slots, slot, markup, &e);
}

// Annotation helpers of the annotation writer and the zoomable-annotation
// pass: whether an annotation is drawn flat to the screen, and which
// annotation another one is associated with (by back reference or by
// standard tag).
#include <cstdlib>
#include <cstring>
#include <string>

#include "writer_internal.h"

namespace {

// Decides whether an annotation faces the screen and finds the annotation that another one points
// to. The link is either a back reference, whose text is already a slot number, or a standard tag,
// whose text is a name to search for. A name is looked up among the members of the owner's detail
// first and then across the block. The block scan reads search_bound, so
// set_annotation_search_bound has to run before tags can be found that way.
constexpr int FLAT_TO_SCREEN = 30314;
constexpr int STANDARD_TAG = 30325;
constexpr int BACK_REFERENCE = 30326;

// Block-wide searches stop below it; the preparation passes set it to the
// entity count of each block.
int search_bound = 0;

bool is_annotation(gco_data *slots, int slot) { return writer_type(slots, slot) == GCO_DIMENSION2; }

bool has_text(const attribute &a) {
  return a.value_type == 't' && a.value_count > 0 && a.values && a.values[0].t;
}

// The first live annotation named tag among the candidates, or -1.
template <typename Each>
int find_named(gco_data *slots, const std::string &tag, Each each) {
  int found = -1;
  // The scan has no way to stop early, so once found is set the remaining candidates return at
  // once and the first match stands.
  each([&](int slot) {
    if (found >= 0 || !is_annotation(slots, slot)) return;
    char *name = get_name_attribute_copy(slots, slot);
    if (name && tag == name) found = slot;
    free(name);
  });
  return found;
}

int find_in_block(gco_data *slots, const std::string &tag) {
  log_debug("get_dim2_assoc_dim2 - ents %d\n", search_bound);
  // The smaller count wins: a bound of 500 with 320 entities visits slots 0 to 319. While the
  // bound is still 0 nothing is visited and the result is -1.
  int bound = search_bound < writer_entity_count() ? search_bound : writer_entity_count();
  return find_named(slots, tag, [bound](auto visit) {
    for (int slot = 0; slot < bound; ++slot) visit(slot);
  });
}

int find_in_detail(gco_data *slots, int detail, const std::string &tag) {
  log_debug("get_dim2_assoc_dim2 - ----\n");
  auto *body = static_cast<const gco_detail *>(writer_body(slots, detail, GCO_DETAIL));
  return find_named(slots, tag, [body](auto visit) {
    for (int i = 0; body && body->members && i < body->nmembers; ++i) visit(body->members[i]);
  });
}

} // namespace

void set_annotation_search_bound(int count) { search_bound = count; }

int is_flat_to_screen_text(const gco_dimension2 *annotation) {
  // Only the variable's presence counts, so even an empty value turns it on, and it wins over a
  // null annotation.
  if (getenv("RK_QX_FLAT_TO_SCREEN_ALL")) return 1;
  // Texts and notes are drawn facing the viewer.
  return annotation && (annotation->dim_type == 9 || annotation->dim_type == 27) ? 1 : 0;
}

int is_pmi_flat_to_screen(gco_data *slots, int slot) {
  // The type check has to come before the cast of the body. The environment override replaces only
  // the last test; the option and the key are still required.
  if (!writer_options.pmi_flat_to_screen || !is_annotation(slots, slot) ||
      !writer_has_key(slots, slot, FLAT_TO_SCREEN) ||
      !is_flat_to_screen_text(static_cast<const gco_dimension2 *>(slots[slot].body)))
    return 0;
  log_debug("PMI Entity %d is flat to screen\n", slot);
  return 1;
}

// Returns 1 with the slot in *found, or 0 with *found left as it was.
int get_dim2_assoc_dim2(gco_data *slots, int owner, int slot, int index, int *found, int standard) {
  int mode = writer_options.zoomable_pmi;
  if (mode == 0) return 0;
  int detail = -1;
  if (owner != -1) {
    int type = writer_type(slots, owner);
    if (type == GCO_DITTO && slots[owner].body)
      detail = static_cast<const gco_ditto *>(slots[owner].body)->detail;
    else if (type == GCO_DETAIL)
      detail = owner;
    if (writer_type(slots, detail) != GCO_DETAIL) {
      log_error("get_dim2_assoc_dim2 - no ditto/detail id (%d) \n", owner);
      return 0;
    }
  }
  log_debug("get_dim2_assoc_dim2 >> dId %d\n", detail);
  std::string tag;
  bool have_tag = false;
  const attribute_list *list = is_annotation(slots, slot) ? slots[slot].attributes : nullptr;
  int count = 0;
  for (int i = 0; list && i < list->count && !have_tag; ++i) {
    const attribute &a = list->items[i];
    if (standard || mode == 1) {
      // Blank tags are skipped before counting, so with tags "A", blank, "B", index 1 gives "B".
      if (a.key != STANDARD_TAG || !has_text(a)) continue;
      if (count++ != index) continue;
      tag = a.values[0].t;
      have_tag = true;
      log_debug("get_dim2_assoc_dim2 - STD tag %s\n", tag.c_str());
    } else if (a.key == BACK_REFERENCE) {
      // The first back reference settles the matter: without text, or for an index above 0, the
      // lookup ends with 0.
      if (!has_text(a) || index != 0) break;
      *found = atoi(a.values[0].t);
      log_debug("get_dim2_assoc_dim2 - BACK %d\n", *found);
      return 1;
    }
  }
  log_debug("get_dim2_assoc_dim2 - tag %s\n", have_tag ? tag.c_str() : "NULL");
  if (!have_tag) return 0;
  int child = detail >= 0 ? find_in_detail(slots, detail, tag) : find_in_block(slots, tag);
  if (child < 0 && detail >= 0) child = find_in_block(slots, tag);
  if (child < 0) return 0;
  log_debug("get_dim2_assoc_dim2 - child id %d \n", child);
  *found = child;
  return 1;
}

// Block preparation passes that the driver runs before the structure walk:
// instance names filled in from their details, and the parent links between
// details and dittos.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "writer_internal.h"

namespace {

const gco_detail *detail_of(const gco_block *block, int ditto) {
  if (!gco_live_slot(block, ditto, GCO_DITTO) || !block->slots[ditto].body) return nullptr;
  int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  if (!gco_live_slot(block, detail, GCO_DETAIL)) return nullptr;
  return static_cast<const gco_detail *>(block->slots[detail].body);
}

void link_branch(gco_block *block, int ditto, std::vector<int> &path) {
  int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  const gco_detail *body = detail_of(block, ditto);
  if (!body) return;
  block->slots[detail].parent = ditto;
  log_debug("parent pointers : detail %d <--- ditto %d\n", detail, ditto);
  path.push_back(detail);
  for (int i = 0; i < body->nmembers; ++i) {
    int member = body->members[i];
    if (!gco_live_slot(block, member, GCO_DITTO)) continue;
    block->slots[member].parent = detail;
    log_debug("parent pointers : ditto %d <--- detail %d\n", member, detail);
    const gco_detail *below = detail_of(block, member);
    int next = below ? static_cast<const gco_ditto *>(block->slots[member].body)->detail : -1;
    bool cycle = false;
    for (int open : path) cycle = cycle || open == next;
    if (below && !cycle && path.size() < 1000) link_branch(block, member, path);
  }
  path.pop_back();
}

} // namespace

int _put_gco_block_qx_fix_int_names(gco_block *block) {
  log_debug("_put_gco_block_qx_fix_int_names >>>>\n");
  for (int slot = 0; slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DITTO) || !block->slots[slot].body) continue;
    int row = -1;
    bool has_row = find_attribute(block->slots, slot, GCO_KEY_TAG, &row) == 0;
    const attribute *name = has_row ? &block->slots[slot].attributes->items[row] : nullptr;
    bool empty = name && (name->value_type != 't' || name->value_count < 1 || !name->values ||
                          !name->values[0].t || !*name->values[0].t);
    if (name && !empty) continue;
    int detail = static_cast<const gco_ditto *>(block->slots[slot].body)->detail;
    if (!gco_live_slot(block, detail, GCO_DETAIL)) continue;
    char *detail_name = get_name_attribute_copy(block->slots, detail);
    if (detail_name && strlen(detail_name) > 1) {
      if (!name) {
        add_text_attribute_k_u(block->slots, slot, GCO_KEY_TAG, "TAG", detail_name, ATTR_UNKNOWN);
      } else if (name->value_type == 't') {
        const char *values[] = {detail_name};
        set_text_attribute_values(block->slots, slot, row, 1, values);
      }
    }
    free(detail_name);
  }
  log_debug("_put_gco_block_qx_fix_int_names <<<<\n");
  return 1;
}

int _put_gco_block_add_parent_pointers(gco_block *block, int slot) {
  if (writer_globals.pmi_assoc_old) return 1;
  log_debug("_put_gco_block_add_parent_pointers >>>>\n");
  std::vector<int> path;
  if (slot < 0) {
    for (int i = 0; i < block->count; ++i)
      if (gco_live_slot(block, i, GCO_DITTO) || gco_live_slot(block, i, GCO_DETAIL))
        block->slots[i].parent = -1;
    for (int i = 0; i < block->count; ++i)
      if (gco_live_slot(block, i, GCO_DITTO) && block->slots[i].header->dependency == 'n')
        link_branch(block, i, path);
  } else if (gco_live_slot(block, slot, GCO_DITTO)) {
    link_branch(block, slot, path);
  }
  log_debug("_put_gco_block_add_parent_pointers <<<<\n");
  return 1;
}

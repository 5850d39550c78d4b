// Groups into details: each group reached from the top level or from a
// detail becomes a detail, and each place that used it an identity instance.
#include <cstdlib>
#include <vector>

#include "rk_repair.h"

namespace {

constexpr int KEY_PARENT_DITTO = 40000;

// Groups whose members are being converted: a group that (through others)
// lists itself is left where the cycle closes instead of recursing forever.
using visiting = std::vector<char>;

// A new slot at the block's count placing the group with an identity
// transform and named after it; its id, or -1 when it could not be made.
int add_identity_ditto(gco_block *block, int group, char dependency) {
  static const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  if (block->count >= block->capacity && grow_gco_block(block, 1) != 0) return -1;
  gco_ditto *ditto = create_ditto(2710, group, 1.0, identity);
  if (!ditto) return -1;
  const int id = block->count;
  gco_data &slot = block->slots[id];
  slot.body = ditto;
  slot.header = create_entity_header(600, GCO_DITTO, 0, 'm', 'y', block->slots[group].header->show,
                                     dependency);
  slot.status = group;
  ++block->count;
  char *name = get_name_attribute_copy(block->slots, group);
  add_tag_name_attribute(block->slots, id, name ? name : "UNKNOWN");
  std::free(name);
  return id;
}

void link_parent_ditto(gco_block *block, int group, int ditto) {
  add_int_attribute(block->slots, group, KEY_PARENT_DITTO, "PARENT DITTO", ditto);
}

void convert_members(gco_block *block, int id, visiting &busy) {
  gco_detail *body = static_cast<gco_detail *>(block->slots[id].body);
  if (!body || !body->members) return;
  busy[id] = 1;
  const int n = body->nmembers;
  for (int i = 0; i < n; ++i) {
    const int member = body->members[i];
    if (!gco_live_slot(block, member, GCO_GROUP) || busy[member]) continue;
    convert_members(block, member, busy);
    const int ditto = add_identity_ditto(block, member, 'g');
    block->slots[member].header->type = GCO_DETAIL;
    if (ditto < 0) continue;
    body->members[i] = ditto;
    link_parent_ditto(block, member, ditto);
  }
  busy[id] = 0;
}

} // namespace

void convert_group_members_to_dittos(gco_block *block, int id) {
  if (!gco_live_slot(block, id, GCO_DETAIL) && !gco_live_slot(block, id, GCO_GROUP)) return;
  visiting busy(block->count, 0);
  convert_members(block, id, busy);
}

void convert_groups_to_details(gco_block *block) {
  for (int id = 0; block && block->slots && id < block->count; ++id) {
    if (gco_live_slot(block, id, GCO_DETAIL)) {
      convert_group_members_to_dittos(block, id);
      continue;
    }
    gco_data *group = gco_live_slot(block, id, GCO_GROUP);
    if (!group || group->header->dependency != 'n') continue;
    convert_group_members_to_dittos(block, id);
    const int ditto = add_identity_ditto(block, id, 'n');
    if (ditto >= 0) link_parent_ditto(block, id, ditto);
    block->slots[id].header->type = GCO_DETAIL;
    block->slots[id].header->dependency = 'g';
  }
}

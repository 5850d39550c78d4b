// Groups into details: every group reached from the top level or from a
// detail becomes a detail, and every place that used it an identity instance
// of that detail, so the writer treats former groups like any component.
#include <cstdlib>
#include <vector>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr int GROUP = 45;
constexpr int DETAIL = 35;
constexpr int DITTO = 36;
constexpr int PARENT_DITTO = 40000;

bool live_of(const gco_block *block, int id, int type) {
  if (id < 0 || id >= block->count) return false;
  const gco_data &s = block->slots[id];
  return s.status >= 0 && s.header && s.header->type == type && s.body;
}

// A new identity instance of the group in the next slot, or -1. The block
// grows when its room has run out.
int place_group(gco_block *block, int group, char dependency) {
  if (block->count >= block->capacity &&
      (grow_gco_block(block, 100) != 0 || block->count >= block->capacity))
    return -1;
  const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  gco_ditto *ditto = create_ditto(2710, group, 1.0, identity);
  if (!ditto) return -1;
  const int id = block->count;
  char show = block->slots[group].header->show;
  block->slots[id] = gco_data{
      group,   GCO_PARENT_NONE, create_entity_header(600, DITTO, 0, 'm', 'y', show, dependency),
      nullptr, nullptr,         ditto};
  ++block->count;
  char *name = get_name_attribute_copy(block->slots, group);
  add_tag_name_attribute(block->slots, id, name ? name : "UNKNOWN");
  free(name);
  add_int_attribute(block->slots, group, PARENT_DITTO, "PARENT DITTO", id);
  return id;
}

// The groups being converted: a group that lists itself, directly or
// further down, is met again while it is open and left as it stands.
void convert_members(gco_block *block, int holder, std::vector<char> &open) {
  open[holder] = 1;
  const int count = static_cast<const gco_detail *>(block->slots[holder].body)->nmembers;
  for (int i = 0; i < count; ++i) {
    // Re-read: the block may have moved while a member was converted.
    auto *body = static_cast<gco_detail *>(block->slots[holder].body);
    if (!body->members || i >= body->nmembers) break;
    const int member = body->members[i];
    if (!live_of(block, member, GROUP) || open[member]) continue;
    convert_members(block, member, open);
    const int ditto = place_group(block, member, 'g');
    if (ditto >= 0) static_cast<gco_detail *>(block->slots[holder].body)->members[i] = ditto;
    block->slots[member].header->type = DETAIL;
  }
  open[holder] = 0;
}

} // namespace

void convert_group_members_to_dittos(gco_block *block, int holder) {
  if (!live_of(block, holder, DETAIL) && !live_of(block, holder, GROUP)) return;
  std::vector<char> open(block->count, 0);
  convert_members(block, holder, open);
}

void convert_groups_to_details(gco_block *block) {
  for (int id = 0; id < block->count; ++id) {
    if (live_of(block, id, DETAIL)) {
      convert_group_members_to_dittos(block, id);
    } else if (live_of(block, id, GROUP) && block->slots[id].header->dependency == 'n') {
      convert_group_members_to_dittos(block, id);
      place_group(block, id, 'n');
      block->slots[id].header->type = DETAIL;
      block->slots[id].header->dependency = 'g';
    }
  }
}

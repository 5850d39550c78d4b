// Multi-body expansion: every body of a multi-body part becomes a component
// of its own, placed by a new identity instance that takes the body's place
// among the part's members; in the full mode the part's other geometry is
// gathered into one further component.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "writer_internal.h"

namespace {

// Attribute key for the cross links between a body and its new instance: each of the two stores
// the slot number of the other under it.
constexpr int EXPAND_LINK = 22200;
// Key of the flag set on both the instance and the component when the part is split into more than
// one component.
constexpr int MULTI_BODY = 22201;
// Key under which the attributes of a body are repeated on its new component.
constexpr int COPIED_BODY_ATTRIBUTE = 84444;

// The range is tested before the slot is read, so a slot number taken from a member list can be
// passed in unchecked. A negative status or a missing header also makes a slot not live.
bool is_live(const gco_block *block, int slot) {
  return slot >= 0 && slot < block->count && block->slots[slot].status >= 0 &&
         block->slots[slot].header;
}

// Gives -1 for a slot that is not live, which lets callers skip such slots with one test of the
// type.
int type_of(const gco_block *block, int slot) {
  return is_live(block, slot) ? block->slots[slot].header->type : -1;
}

bool is_body_type(int type) { return type == GCO_BREP || type == GCO_FSOL || type == GCO_FSOL2; }

// A body, or an open body that counts as one in the current mode.
bool counts_as_body(gco_block *block, int slot) {
  // In mode 2 an open body counts whatever its number of faces; in mode 1 it needs more than one.
  // The branches for single-faced open bodies in expand_one_detail are therefore reached in mode 1
  // only.
  int type = type_of(block, slot);
  if (is_body_type(type)) return true;
  if (type != GCO_OPEN_BREP) return false;
  return writer_options.part_expansion == 2 || is_multi_face_open_solid(block, slot);
}

// Members that stay in their component (design, ditto, detail, view, 3-D
// view, escape, dimension); the top-level pass also leaves groups alone.
bool is_kept_type(int type, bool top_level) {
  switch (type) {
    case GCO_DESIGN:
    case GCO_DITTO:
    case GCO_DETAIL:
    case GCO_VIEW:
    case GCO_VIEW_3D:
    case GCO_ESPACE:
    case GCO_DIMENSION2:
      return true;
    case GCO_GROUP:
      return top_level;
    default:
      return false;
  }
}

// The next slot for a new entity, growing the block when the room made at
// the start of the pass has run out; -1 when it cannot grow.
int next_slot(gco_block *block) {
  // Capacity is tested again after growing, so a call that reports success without making room
  // still ends in -1. The block count is not touched here; add_entity raises it once the slot is
  // filled.
  if (block->count >= block->capacity &&
      (grow_gco_block(block, 1000) != 0 || block->count >= block->capacity))
    return -1;
  return block->count;
}

// Entities are appended, so existing slot numbers stay valid while a pass is running. A null body,
// as from a failed create call, gives -1 and leaves the count as it was.
int add_entity(gco_block *block, int type, char dependency, void *body, const char *name) {
  int slot = next_slot(block);
  if (slot < 0 || !body) return -1;
  // The values go in by position, so a change to the field order of gco_data has to be matched
  // here.
  block->slots[slot] = gco_data{
      1,       GCO_PARENT_NONE, create_entity_header(600, type, 0, 'm', 'y', 'y', dependency),
      nullptr, nullptr,         body};
  ++block->count;
  add_tag_name_attribute(block->slots, slot, name);
  return slot;
}

// Frees the old list first, so the new members must not be read from it; expand_one_detail works
// on the copy from members_of. The count is set only after the array exists, which keeps the two
// in agreement when the allocation fails. The slot must have a detail body.
void set_members(gco_block *block, int detail, const std::vector<int> &members) {
  auto *body = static_cast<gco_detail *>(block->slots[detail].body);
  free(body->members);
  body->members = nullptr;
  body->nmembers = 0;
  if (members.empty()) return;
  body->members = static_cast<int *>(malloc(sizeof(int) * members.size()));
  if (!body->members) return;
  memcpy(body->members, members.data(), sizeof(int) * members.size());
  body->nmembers = static_cast<int>(members.size());
}

// Marks the entity as belonging to a component. The top-level pass picks up only entities marked
// 'n', so anything marked here drops out of it.
void own(gco_block *block, int slot) {
  if (slot >= 0 && slot < block->count && block->slots[slot].header)
    block->slots[slot].header->dependency = 'g';
}

// The link is stored as ATTR_KNOWN, and copy_solid_attributes_to_node takes only ATTR_UNKNOWN
// attributes, so links are not repeated on components.
void set_link(gco_block *block, int slot, int key, const char *name, int value) {
  add_int_arr_attribute_k_u(block->slots, slot, key, name, 1, &value, ATTR_KNOWN);
}

// The instance and component of a new node with the members; -1 when the
// block could not take them.
int make_node(gco_block *block, const char *name, const std::vector<int> &members, int bodies) {
  // The instance is appended first and the component right after it: with 120 entities in the
  // block they get slots 120 and 121. Without an instance no component is tried.
  int ditto = add_expanded_ditto(block, name);
  int detail = ditto < 0 ? -1 : add_expanded_detail(block, name);
  if (detail < 0) return -1;
  // The instance can be pointed at its component only now that both slot numbers are known.
  set_ditto_detail(block, ditto, detail);
  set_members(block, detail, members);
  for (int member : members) own(block, member);
  // Here bodies is the number of components the part is split into, the one for gathered geometry
  // included.
  if (bodies > 1) {
    set_link(block, ditto, MULTI_BODY, "MULTI_BODY_NODE", 1);
    set_link(block, detail, MULTI_BODY, "MULTI_BODY_NODE", 1);
  }
  return ditto;
}

// The result points into one static string shared by get_detail_name and get_solid_name, so the
// next call to either overwrites it. Callers copy the text before asking for another name.
const char *name_of(gco_block *block, int slot) {
  static std::string name;
  char *copy = get_name_attribute_copy(block->slots, slot);
  if (!copy) return nullptr;
  name = copy;
  free(copy);
  return name.c_str();
}

// The members of a live detail, as a copy.
std::vector<int> members_of(gco_block *block, int detail) {
  auto *body = static_cast<const gco_detail *>(block->slots[detail].body);
  if (!body || body->nmembers <= 0 || !body->members) return {};
  return std::vector<int>(body->members, body->members + body->nmembers);
}

// Works in two passes: the first only counts, because the decision to split and the multi-body
// flag need the total before any entity is made; the second sorts the members and builds the
// nodes. In the full mode a part "arm" with two unnamed solids and a curve has a total of 3 and
// gets "arm-solid-0", "arm-solid-1" and "arm_geom".
void expand_one_detail(gco_block *block, int detail) {
  std::vector<int> members = members_of(block, detail);
  const char *found = get_detail_name(block, detail);
  // The name is copied at once because get_solid_name reuses the buffer behind found. Afterwards
  // found only tells whether there was a name.
  std::string part = found ? found : "";
  log_debug("Expand-Part : Process Original Detail %d\n", detail);
  log_debug("Expand-Part : Detail Item count %d\n", static_cast<int>(members.size()));
  log_debug("Expand-Part : Detail Name %s\n", found ? part.c_str() : "NULL");
  if (members.empty()) return;
  bool full = writer_options.part_expansion == 2;
  int bodies = 0;
  bool geometry = false;
  for (int member : members) {
    int type = type_of(block, member);
    if (type < 0) continue;
    if (counts_as_body(block, member))
      ++bodies;
    else if (type == GCO_OPEN_BREP)
      log_info("Multi Body - SINGLE FACED OPEN SOLID [%d] - ignored\n", member);
    else if (full && !is_kept_type(type, false))
      geometry = true;
  }
  int total = bodies + (geometry ? 1 : 0);
  // With fewer than two components the part stays exactly as it was, its single-faced open bodies
  // included. One solid with some curves gives 1 in mode 1 and is left alone, but 2 in mode 2 and
  // is split.
  if (total < 2) return;
  const char *part_name = found ? part.c_str() : nullptr;
  std::vector<int> made, kept, gathered;
  for (int member : members) {
    int type = type_of(block, member);
    // A member that is not live enters none of the three lists and so disappears from the rebuilt
    // member list.
    if (type < 0) continue;
    log_debug("\tDetail new ditto count %d, non solid count %d, other count %d\n",
              static_cast<int>(made.size()), static_cast<int>(gathered.size()),
              static_cast<int>(kept.size()));
    if (counts_as_body(block, member)) {
      // The ordinal is the number of instances made so far, so generated names count from 0 and a
      // failed body uses up no number. A body whose node could not be made stays a direct member
      // of the part.
      int ditto =
          expand_part_solid_node(block, member, static_cast<int>(made.size()), part_name, total);
      log_debug("Expand-Part : New Ditto %d for a solid %d in a detail %d\n", ditto, member,
                detail);
      if (ditto >= 0)
        made.push_back(ditto);
      else
        kept.push_back(member);
    } else if (type == GCO_OPEN_BREP) {
      // A single-faced open body leaves the component.
    } else if (full && !is_kept_type(type, false)) {
      log_debug("Expand-Part : non solid %d (type %d) in a detail %d\n", member, type, detail);
      gathered.push_back(member);
    } else {
      log_debug("Expand-Part : New Other %d (type %d)\n", member, type);
      kept.push_back(member);
    }
  }
  log_debug("Expand-Part : Summary - new dittos %d\n", static_cast<int>(made.size()));
  log_debug("Expand-Part : Summary - Non Solids %d\n", static_cast<int>(gathered.size()));
  log_debug("Expand-Part : Summary - Others     %d\n", static_cast<int>(kept.size()));
  if (!gathered.empty()) {
    // Since geometry was gathered, bodies + 1 equals the total given to the solid nodes, and all
    // nodes of the part get the same flag.
    int ditto = expand_part_geom_node(block, gathered.data(), static_cast<int>(gathered.size()),
                                      part_name, bodies + 1);
    // Zero means failure here. It cannot be a real result, because the part itself already takes a
    // slot and new instances are appended behind it.
    if (ditto > 0)
      made.push_back(ditto);
    else
      kept.insert(kept.end(), gathered.begin(), gathered.end());
  }
  // New instances come first and kept members follow, which is also what the index test in the log
  // call below relies on.
  std::vector<int> list = made;
  list.insert(list.end(), kept.begin(), kept.end());
  log_debug("Expand-Part : detail[%d] item count  %d\n", detail, static_cast<int>(members.size()));
  log_debug("Expand-Part : detail[%d] ditto count %d\n", detail, static_cast<int>(made.size()));
  log_debug("Expand-Part : detail[%d] new size    %d\n", detail, static_cast<int>(list.size()));
  for (size_t i = 0; i < list.size(); ++i) {
    own(block, list[i]);
    log_debug(i < made.size() ? "Expand-Part : (new ditto) adding %d to %d \n"
                              : "Expand-Part : adding %d to %d \n",
              list[i], detail);
  }
  set_members(block, detail, list);
  own(block, detail);
  log_debug("Expand-Part : free off lists\n");
}

} // namespace

// Faces are added up over all shells, so two shells of one face each make 2 and count as
// multi-faced. Negative counts add nothing, and a body without face counts gives 0.
int is_multi_face_open_solid(gco_block *block, int slot) {
  if (type_of(block, slot) != GCO_OPEN_BREP || !block->slots[slot].body) return 0;
  auto *body = static_cast<const gco_bsolid *>(block->slots[slot].body);
  long faces = 0;
  for (int s = 0; s < body->nshells && body->nfaces; ++s)
    faces += body->nfaces[s] > 0 ? body->nfaces[s] : 0;
  return faces > 1 ? 1 : 0;
}

const char *get_detail_name(gco_block *block, int slot) { return name_of(block, slot); }

// With automatic naming on, the stored name is withheld, and the null result makes
// expand_part_solid_node generate one.
const char *get_solid_name(gco_block *block, int slot) {
  return writer_options.auto_name_solids ? nullptr : name_of(block, slot);
}

int add_expanded_ditto(gco_block *block, const char *name) {
  // Three unit rows and a zero offset: the instance leaves its geometry where it was.
  const double identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The instance starts as 'n'. In a part, expand_one_detail later turns it into 'g'; one made by
  // the top-level pass keeps 'n' and so stands at top level in place of the body.
  return add_entity(block, GCO_DITTO, 'n', create_ditto(2710, -1, 1.0, identity), name);
}

int add_expanded_detail(gco_block *block, const char *name) {
  int slot = add_entity(block, GCO_DETAIL, 'g', create_detail(-1), name);
  if (slot >= 0) add_expand_node_attribute(block->slots, slot);
  return slot;
}

// Returns 0 and changes nothing when a slot is out of range or the first one is not an instance
// with a body.
int set_ditto_detail(gco_block *block, int ditto, int detail) {
  if (ditto < 0 || detail < 0 || ditto >= block->count || detail >= block->count ||
      type_of(block, ditto) != GCO_DITTO || !block->slots[ditto].body)
    return 0;
  static_cast<gco_ditto *>(block->slots[ditto].body)->detail = detail;
  return 1;
}

// Passes named ATTR_UNKNOWN attributes of the body on to its component, always as text and with
// their first value only: the number 2.5 arrives as "2.500000", the integer 7 as "7". Empty texts
// and other value types are left out.
void copy_solid_attributes_to_node(gco_block *block, int solid, int detail) {
  const attribute_list *list = block->slots[solid].attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute a = list->items[i];
    if (a.known != ATTR_UNKNOWN || !a.name[0] || a.value_count < 1 || !a.values) continue;
    char value[128];
    if (a.value_type == 't') {
      if (!a.values[0].t || !*a.values[0].t) continue;
      add_text_attribute_k_u(block->slots, detail, COPIED_BODY_ATTRIBUTE, a.name, a.values[0].t,
                             ATTR_UNKNOWN);
      continue;
    }
    if (a.value_type == 'd') {
      snprintf(value, sizeof value, "%f", a.values[0].d);
    } else if (a.value_type == 'i') {
      snprintf(value, sizeof value, "%d", a.values[0].i);
    } else {
      log_info("solid attr type ? %s\n", a.name);
      continue;
    }
    add_text_attribute_k_u(block->slots, detail, COPIED_BODY_ATTRIBUTE, a.name, value,
                           ATTR_UNKNOWN);
  }
}

// The body's own name comes first, then the part name with the ordinal, as in "arm-solid-0", and
// "solid-0" when the part has no name either.
int expand_part_solid_node(gco_block *block, int solid, int ordinal, const char *part, int bodies) {
  std::string name;
  if (const char *own_name = get_solid_name(block, solid))
    name = own_name;
  else if (part)
    name = std::string(part) + "-solid-" + std::to_string(ordinal);
  else
    name = "solid-" + std::to_string(ordinal);
  log_info("Expand-Part : Solid name [%s]\n", name.c_str());
  int ditto = make_node(block, name.c_str(), {solid}, bodies);
  if (ditto < 0) return -1;
  // make_node returns only the instance, so the component's slot is read back from it.
  copy_solid_attributes_to_node(block, solid,
                                static_cast<gco_ditto *>(block->slots[ditto].body)->detail);
  // The two links mirror each other: for solid 14 and instance 120, slot 120 stores 14 and slot 14
  // stores 120.
  set_link(block, ditto, EXPAND_LINK, "EXPANDED_SOLID", solid);
  set_link(block, solid, EXPAND_LINK, "EXPANDED_DITTO", ditto);
  log_info("expanded part ditto %d <-> solid %d\n", ditto, solid);
  return ditto;
}

int expand_part_geom_node(gco_block *block, const int *items, int count, const char *part,
                          int bodies) {
  // The top-level pass calls this even when it gathered nothing, and the empty case ends here
  // before items is read.
  if (count <= 0) return 0;
  std::string name = part ? std::string(part) + "_geom" : "no_solid_geom";
  std::vector<int> members(items, items + count);
  int ditto = make_node(block, name.c_str(), members, bodies);
  for (int member : members)
    log_debug("Expand-Part : [%s] no solid item type %d\n", part ? part : "",
              type_of(block, member));
  return ditto < 0 ? 0 : ditto;
}

void expand_part_detail(gco_block *block) {
  // The count is taken before the loop because each split appends components; the loop covers only
  // the details that were there at the start.
  int count = block->count;
  for (int slot = 0; slot < count; ++slot)
    if (type_of(block, slot) == GCO_DETAIL && block->slots[slot].body)
      expand_one_detail(block, slot);
  log_debug("Expand-Part : free lists\n");
  log_debug("Expand-Part : done\n");
}

// Looks only at slots below before, the count from ahead of the expansion, so entities added by
// the detail pass are not considered.
void expand_part_solids_in_block(gco_block *block, const char *input, int before) {
  log_debug("Expand-Part : SOLIDS IN BLOCK orig %d toal %d ents ...\n", before, block->count);
  auto top = [block](int slot) {
    return is_live(block, slot) && block->slots[slot].header->dependency == 'n';
  };
  int size = 0;
  for (int slot = 0; slot < before && slot < block->count; ++slot) size += top(slot) ? 1 : 0;
  log_debug("Expand-Part : SOLIDS IN BLOCK (sz = %d)\n", size);
  // All candidates are collected before the first node is made, since making nodes appends to the
  // block and changes the dependency marks that top tests.
  std::vector<int> bodies, gathered;
  for (int slot = 0; slot < before && slot < block->count; ++slot) {
    if (!top(slot)) continue;
    int type = type_of(block, slot);
    log_debug("\tTop Level Node i %d type %d\n", slot, type);
    if (counts_as_body(block, slot))
      bodies.push_back(slot);
    else if (type != GCO_DESIGN && writer_options.part_expansion == 2 && !is_kept_type(type, true))
      gathered.push_back(slot);
  }
  int total = static_cast<int>(bodies.size()) + (gathered.empty() ? 0 : 1);
  if (total > 1) {
    log_debug("Expand-Part : SOLIDS IN BLOCK : found %d solids %d other items ...\n",
              static_cast<int>(bodies.size()), static_cast<int>(gathered.size()));
    // Without an input name nothing at top level is split, although the node functions could
    // generate a name without one.
    if (input) {
      for (size_t k = 0; k < bodies.size(); ++k) {
        log_debug("Expand-Part : SOLIDS IN BLOCK [%d of %d]\n", static_cast<int>(k),
                  static_cast<int>(bodies.size()));
        log_debug("Expand-Part : SOLIDS IN BLOCK [%d]\n", bodies[k]);
        // The result is not needed: when a node cannot be made the body has not been marked as
        // owned and stays at top level.
        expand_part_solid_node(block, bodies[k], static_cast<int>(k), input, total);
      }
      expand_part_geom_node(block, gathered.data(), static_cast<int>(gathered.size()), input,
                            total);
    } else {
      log_debug("Expand-Part : No Valid Input Name \n");
    }
  }
  log_debug("Expand-Part : SOLIDS IN BLOCK - free lists\n");
  log_debug("Expand-Part : SOLIDS IN BLOCK - done\n");
}

void expand_gco_multi_bodies(gco_block *block, const char *input) {
  // Recorded ahead of the mode test, so the count is set even when no expansion takes place.
  writer_globals.pre_expansion_count = block->count;
  int mode = writer_options.part_expansion;
  if (mode == 0) return;
  if (mode != 1 && mode != 2) {
    log_debug("Expand GCO  (?? %d ?\?) - ignore\n", mode);
    return;
  }
  log_debug(mode == 1 ? "Expand GCO  (multi-bodies) ...\n" : "Expand GCO  (expand-geom) ...\n");
  // Makes room for the whole pass in advance. The outcome is not tested because next_slot asks for
  // more room when needed and reports when there is none.
  grow_gco_block(block, block->count + 50000);
  expand_part_detail(block);
  log_debug("Expand-Part : i/p name %s\n", input ? input : "");
  expand_part_solids_in_block(block, input, writer_globals.pre_expansion_count);
}

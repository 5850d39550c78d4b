// Component identifiers of the data-management server: every later placement
// of a sub-assembly gets its own branch (the occurrence tree), the path maps
// renumber the dittos' identifiers, and each ditto's identifier is copied onto
// its detail. The lists these steps keep are emptied at the start of every
// use, so one conversion never sees another's.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kpg.h"
#include "rk_containers.h"
#include "writer_internal.h"

namespace {

// Text attribute on a ditto or design node. Its value is a list of entries split by ';', each a
// new identifier in hex, a comma, and the path of the ditto that gets it.
constexpr const char *PATH_MAP = "_ZMB_COMPONENT_ID_PATH_MAP";
constexpr int COMP_ID_TREE_ERROR = 100001;
constexpr int COMP_ID_OPTION_ERROR = 100002;
// Longest map entry in characters: one of 254 is still read, one of 255 ends the reading of that
// map.
constexpr size_t MAX_MAP_ENTRY = 254;
// Walks of the ditto tree stop this deep, so that a hostile chain of details
// cannot exhaust the stack.
constexpr size_t MAX_TREE_DEPTH = KPG_LIMIT_TREE_DEPTH;

// The dittos the occurrence tree created, and the identifiers the path maps
// gave (ditto, new identifier).
Generic_Int_Med_Buffer new_dittos;
std::vector<std::pair<int, int>> new_ids;
// The entity count the occurrence copies may reach: shared sub-assemblies
// nested many levels deep would otherwise multiply without end.
long clone_limit = 0;
bool clone_limit_said = false;

// The visits a walk over every path of the ditto tree may make: sub-assemblies
// shared at many levels give more paths than any real model has.
struct walk_budget {
  long left;
  const char *what;
  // Reports the stop once: the first refused call brings left from 0 to -1 and logs, and later
  // calls go below -1 and stay silent. Every refused call returns false, which lets the whole
  // recursion unwind.
  bool spend() {
    if (left-- > 0) return true;
    if (left == -1) log_error("%s stops: the ditto tree has too many paths\n", what);
    return false;
  }
};

// Ten visits per entity plus a fixed allowance, so small models are not cut short: 2000 entities
// give 120000 visits. The long factor keeps the product out of int arithmetic.
walk_budget budget_for(const gco_block *block, const char *what) {
  return walk_budget{block->count * 10L + 100000, what};
}

// Callers cast body to the type they asked for and read it without a further test, so a slot with
// no body must count as not live.
bool live(const gco_block *block, int slot, int type) {
  const gco_data *s = gco_live_slot(block, slot, type);
  return s && s->body;
}

// Returns -1 both when the slot is no live ditto and when the ditto points at something other than
// a live detail, so one test covers both.
int detail_of(const gco_block *block, int ditto) {
  if (!live(block, ditto, GCO_DITTO)) return -1;
  int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  return live(block, detail, GCO_DETAIL) ? detail : -1;
}

// The members of a live detail (a copy: the block may grow while they are used).
std::vector<int> members_of(const gco_block *block, int detail) {
  if (!live(block, detail, GCO_DETAIL)) return {};
  auto *body = static_cast<const gco_detail *>(block->slots[detail].body);
  if (body->nmembers <= 0 || !body->members) return {};
  return std::vector<int>(body->members, body->members + body->nmembers);
}

// This separates a sub-assembly from a leaf. Leaf details stay shared between their placements in
// the occurrence tree; details with child dittos are copied.
bool has_child_dittos(const gco_block *block, int detail) {
  for (int member : members_of(block, detail))
    if (live(block, member, GCO_DITTO)) return true;
  return false;
}

// An empty name means that component identifiers are not in use; the callers that add or flush
// them test for it first.
const char *comp_id_name(void) { return writer_globals.comp_id_attr_name; }

// The rows of the slot's attributes named name, in order.
std::vector<int> named_rows(const gco_block *block, int slot, const char *name) {
  std::vector<int> rows;
  const attribute_list *list = block->slots[slot].attributes;
  for (int i = 0; list && name && i < list->count; ++i)
    if (strcmp(list->items[i].name, name) == 0) rows.push_back(i);
  return rows;
}

// Makes no range check: the row must come from named_rows for the same slot, with the attribute
// list unchanged since.
attribute *row_of(const gco_block *block, int slot, int row) {
  return &block->slots[slot].attributes->items[row];
}

// The identifier an 'i' or decimal 't' attribute holds; false for another type.
bool id_value(const attribute &a, int *id) {
  if (a.value_count < 1 || !a.values) return false;
  if (a.value_type == 'i')
    *id = a.values[0].i;
  else if (a.value_type == 't' && a.values[0].t)
    *id = atoi(a.values[0].t);
  else
    return false;
  return true;
}

std::string name_of(const gco_block *block, int slot) {
  char *name = get_name_attribute_copy(block->slots, slot);
  std::string out = name ? name : "";
  // The name is a heap copy owned by this function, so it is freed once the string has taken it
  // over; a slot without a name gives an empty string.
  free(name);
  return out;
}

// The line is logged in every case, but the kit hears of it only when component identifiers are
// processed, since a broken tree matters to the conversion only then.
void tree_error(const char *kit_text, const char *line) {
  if (writer_options.process_comp_id) kpgError(COMP_ID_TREE_ERROR, 1, "%s", kit_text);
  log_error("%s", line);
}

// open holds the details of the branch being printed: a tree that places
// itself is printed once round its loop only.
void print_tree_branch(const gco_block *block, int ditto, int depth, std::vector<int> &open,
                       walk_budget &budget) {
  if (!budget.spend()) return;
  std::string indent(4 * depth, ' ');
  int detail = static_cast<const gco_ditto *>(block->slots[ditto].body)->detail;
  log_debug("Tree Branch depth %d - dit %d det %d\n", depth, ditto, detail);
  if (!live(block, detail, GCO_DETAIL)) {
    tree_error("RK: Component IDs - Invalid Tree Structure - not detail\n",
               "Tree Branch - not detail !\n");
    return;
  }
  auto *body = static_cast<const gco_detail *>(block->slots[detail].body);
  // A detail cannot hold more members than the block has entities, so a larger count means a
  // damaged structure, and its list is not read.
  if (body->nmembers > block->count) {
    tree_error("RK: Component IDs - Invalid Tree Structure - too many ents\n",
               "Tree Branch - too many ents !\n");
    return;
  }
  log_debug("Tree Branch %d ents\n", body->nmembers);
  open.push_back(detail);
  for (int member : members_of(block, detail)) {
    if (live(block, member, GCO_DITTO)) {
      int below = static_cast<const gco_ditto *>(block->slots[member].body)->detail;
      log_info("%s--%s (%d ->%d)\n%s|\n", indent.c_str(), name_of(block, member).c_str(), member,
               below, indent.c_str());
      bool loop = false;
      // A child whose detail is already open has its line printed but is not entered. The same
      // detail in a sibling branch is printed again, because open holds just the current branch.
      for (int seen : open) loop = loop || seen == below;
      if (!loop && open.size() < MAX_TREE_DEPTH)
        print_tree_branch(block, member, depth + 1, open, budget);
    } else if (member >= 0 && member < block->count) {
      const gco_data &s = block->slots[member];
      log_debug("Tree Branch check - ent number %d he_id %d type %d\n", member, s.status,
                s.header ? s.header->type : -1);
    }
  }
  open.pop_back();
  log_debug("Tree Branch complete\n");
}

// ---- occurrence tree ---------------------------------------------------------------

// Room for one more entity; false when the block cannot grow.
bool ensure_free_slot(gco_block *block) {
  if (block->count >= clone_limit) {
    if (!clone_limit_said)
      log_error("Occurrence tree too large - copies stop at %ld entities\n", clone_limit);
    clone_limit_said = true;
    return false;
  }
  if (block->count < block->capacity) return true;
  // Large blocks grow by a fifth to keep the number of growths low, small ones by a fixed step:
  // 12000 entities ask for 2400 more, 3000 ask for 1000.
  int request = block->count > 5000 ? block->count / 5 : 1000;
  return grow_gco_block(block, request) == 0 && block->count < block->capacity;
}

// Fills the first unused slot and returns its number. It does not test the capacity itself;
// ensure_free_slot has to have succeeded just before.
int new_entity(gco_block *block, int type, int status, void *body) {
  gco_data &s = block->slots[block->count];
  s = gco_data{status,  GCO_PARENT_NONE, create_entity_header(600, type, 0, 'm', 'y', 'y', 'g'),
               nullptr, nullptr,         body};
  return block->count++;
}

// Adds the source's attributes to those the target already has, or gives the target its first list
// when it has none. A source without attributes changes nothing.
void copy_occurrence_attributes(gco_block *block, int to, int from) {
  attribute_list *source = block->slots[from].attributes;
  if (!source) return;
  log_info("Update %d with attrs from %d - no ents %d\n", to, from, block->count);
  int before = block->slots[to].attributes ? block->slots[to].attributes->count : 0;
  if (block->slots[to].attributes)
    merge_attributes(block->slots[to].attributes, source);
  else
    merge_entity_attributes(block->slots, to, source);
  int after = block->slots[to].attributes ? block->slots[to].attributes->count : 0;
  log_info("\nUpdate attr counts to %d from %d\n", after, before);
}

// The copy starts with the name and attributes of the original but takes over none of its members.
// duplicate_occurrence_branch fills it afterwards with clones of the member dittos.
int clone_detail_occurrence(gco_block *block, int detail) {
  if (!ensure_free_slot(block)) return -1;
  int copy = new_entity(block, GCO_DETAIL, 1, create_detail(0));
  std::string name = name_of(block, detail);
  if (!name.empty()) add_tag_name_attribute(block->slots, copy, name.c_str());
  log_info("\t\tNew detail created for %s\n", name.c_str());
  log_info("\t\tClone detail attr for %s\n", name.c_str());
  copy_occurrence_attributes(block, copy, detail);
  return copy;
}

void copy_component_id(gco_block *block, int ditto, int clone) {
  if (!writer_options.process_comp_id || !*comp_id_name()) return;
  std::vector<int> rows = named_rows(block, ditto, comp_id_name());
  // -1 stands for no identifier, so a ditto whose identifier is -1 passes none on. When the name
  // occurs more than once, the last row is the one read.
  int id = -1;
  if (!rows.empty()) id_value(*row_of(block, ditto, rows.back()), &id);
  if (id != -1) {
    add_int_attribute(block->slots, clone, 30000, comp_id_name(), id);
    log_info("ZMB UNIQUE ID %d added to occurance %d\n", id, clone);
  }
  if (const char *map = writer_text_attribute(block->slots, ditto, PATH_MAP)) {
    // A copy of its own keeps the text valid whatever the adding of an attribute does to the
    // stored ones.
    std::string text = map;
    add_text_attribute(block->slots, clone, 30000, PATH_MAP, text.c_str());
    log_info("ZMB UNIQUE ID MAP %s added to occurance %d\n", text.c_str(), clone);
  }
}

// The clone places the same detail as its source at the same position. The caller repoints it when
// it needs a branch of its own.
int clone_ditto_occurrence(gco_block *block, int ditto) {
  if (!ensure_free_slot(block)) return -1;
  auto *source = static_cast<const gco_ditto *>(block->slots[ditto].body);
  // create_ditto takes one array: the nine matrix values first, then the three of the translation.
  double values[12];
  memcpy(values, source->matrix, sizeof source->matrix);
  memcpy(values + 9, source->translation, sizeof source->translation);
  int clone =
      new_entity(block, GCO_DITTO, 10, create_ditto(2710, source->detail, source->scale, values));
  std::string name = name_of(block, ditto);
  if (!name.empty()) add_tag_name_attribute(block->slots, clone, name.c_str());
  log_info("\t\tClone ditto attr for %s\n", name.c_str());
  copy_occurrence_attributes(block, clone, ditto);
  copy_component_id(block, ditto, clone);
  block->slots[clone].status = 10;
  new_dittos.addValue(clone);
  log_info("Create New Ditto %d from %d\n", clone, ditto);
  return clone;
}

// Repoints a ditto without any check; the caller has to pass a live ditto and the slot of a
// detail.
void place(gco_block *block, int ditto, int detail) {
  static_cast<gco_ditto *>(block->slots[ditto].body)->detail = detail;
}

int duplicate_occurrence_branch(gco_block *block, int ditto, int target, int mode, int depth);

// Mode 0: a clone of the member ditto joins the detail the target places.
void clone_member(gco_block *block, int member, int target, int depth) {
  int clone = clone_ditto_occurrence(block, member);
  if (clone < 0) return;
  // The target was already moved to its new detail, so holder is the copy and not the detail the
  // member came from.
  int holder = detail_of(block, target);
  int below = detail_of(block, member);
  // A sub-assembly below gets a copy of its own, one level deeper. For a leaf the clone goes on
  // placing the old detail, so leaf contents are not multiplied.
  if (below >= 0 && has_child_dittos(block, below)) {
    duplicate_occurrence_branch(block, clone, clone, 1, depth + 1);
  } else {
    log_info("NEW: Leaf Ditto %d -> OLD Detail %d    (parent %d)\n", clone, below, holder);
  }
  _create_occurrence_tree_addItemToDetail(block, holder, clone);
  log_info("NEW:  Ditto %d -> %d\n", holder, clone);
}

// Mode 1 copies the detail that ditto places, makes target place the copy and repeats the member
// dittos through clone_member, which calls back here for deeper levels. It returns the copy, the
// original detail for a leaf, or -1 on failure. Mode 0 hands the ditto to clone_member, and its -1
// carries no meaning.
int duplicate_occurrence_branch(gco_block *block, int ditto, int target, int mode, int depth) {
  if (mode == 0) {
    clone_member(block, ditto, target, depth);
    return -1;
  }
  int detail = detail_of(block, ditto);
  if (detail < 0) return -1;
  if (!has_child_dittos(block, detail)) {
    log_info("Leaf Detail no need to create - %s\n", name_of(block, detail).c_str());
    return detail;
  }
  // A structure that places itself has no finite tree to copy.
  if (depth > 64) {
    log_error("Occurrence tree too deep at ditto %d\n", ditto);
    return -1;
  }
  int copy = clone_detail_occurrence(block, detail);
  if (copy < 0) return -1;
  log_info("NEW: Ditto -> Detail %d - %d\n", target, copy);
  // This must come before the member loop, as clone_member finds the detail to fill by asking what
  // target places. Otherwise the clones would join the original detail.
  place(block, target, copy);
  for (int member : members_of(block, detail))
    if (live(block, member, GCO_DITTO))
      duplicate_occurrence_branch(block, member, target, 0, depth);
  return copy;
}

// The first placement in slot order keeps the original detail, and each later one gets a copied
// branch. With dittos 4, 9 and 12 placing detail 2, ditto 4 stays on 2 while 9 and 12 move to
// copies.
void expand_multi_occurrences(gco_block *block, int detail) {
  // The placements are collected before any change, because the copying adds slots and repoints
  // the very field that is searched here.
  std::vector<int> placements;
  for (int slot = 0; slot < block->count; ++slot)
    if (live(block, slot, GCO_DITTO) &&
        static_cast<const gco_ditto *>(block->slots[slot].body)->detail == detail)
      placements.push_back(slot);
  for (size_t i = 1; i < placements.size(); ++i) {
    if (!has_child_dittos(block, detail)) {
      log_info("---- Multi occurrence skip leaf node %d\n", detail);
      return;
    }
    int ditto = placements[i];
    log_info("---- Multi occurrence %d of det %d at ditto %d\n", static_cast<int>(i) + 1, detail,
             ditto);
    int branch = duplicate_occurrence_branch(block, ditto, ditto, 1, 0);
    if (live(block, branch, GCO_DETAIL)) {
      log_info("LINK: old ditto %d -> new branch (detail) %d\n", ditto, branch);
      place(block, ditto, branch);
    } else {
      log_error("Expected new branch DETAIL !!! %d\n", branch);
    }
  }
}

// The depth of every detail's first placement below the top-level dittos
// (-1: none), found in one walk: top-level dittos in slot order, members in
// member order, depth first. A detail met again was walked already, so its
// branch is not walked twice.
void mark_depths(const gco_block *block, int ditto, int depth, std::vector<int> &depths) {
  int placed = detail_of(block, ditto);
  if (placed < 0 || depths[placed] >= 0 || static_cast<size_t>(depth) >= MAX_TREE_DEPTH) return;
  // Marked before the members are walked, so a detail that places itself is met as already seen
  // and the recursion ends.
  depths[placed] = depth;
  for (int member : members_of(block, placed))
    if (live(block, member, GCO_DITTO)) mark_depths(block, member, depth + 1, depths);
}

std::vector<int> detail_tree_depths(const gco_block *block) {
  std::vector<int> depths(block->count, -1);
  for (int slot = 0; slot < block->count; ++slot)
    if (live(block, slot, GCO_DITTO) && block->slots[slot].header->dependency == 'n')
      mark_depths(block, slot, 0, depths);
  return depths;
}

// ---- path maps ---------------------------------------------------------------------

// The dittos a walk from the owner visits: the top-level ones for -1, else
// the member dittos of the owner's detail; all with attributes.
std::vector<int> walk_dittos(const gco_block *block, int owner) {
  std::vector<int> out;
  if (owner < 0) {
    for (int slot = 0; slot < block->count; ++slot)
      if (live(block, slot, GCO_DITTO) && block->slots[slot].header->dependency == 'n' &&
          block->slots[slot].attributes)
        out.push_back(slot);
    return out;
  }
  for (int member : members_of(block, detail_of(block, owner)))
    if (live(block, member, GCO_DITTO) && block->slots[member].attributes) out.push_back(member);
  return out;
}

void walk_paths(gco_block *block, int owner, std::string &path, const std::string &map,
                std::vector<int> &open, walk_budget &budget) {
  for (int ditto : walk_dittos(block, owner)) {
    if (!budget.spend()) return;
    int detail = detail_of(block, ditto);
    bool loop = false;
    for (int seen : open) loop = loop || seen == detail;
    // Each identifier row of a ditto gives a path of its own. The path is extended, walked below,
    // matched and shortened again, so it leaves every turn as it entered.
    for (int row : named_rows(block, ditto, comp_id_name())) {
      int id = 0;
      if (!id_value(*row_of(block, ditto, row), &id)) continue;
      append_uid_path(path, id);
      // A path as long as the map matches nothing, nor does any below it.
      if (!loop && path.size() < map.size() && open.size() < MAX_TREE_DEPTH) {
        open.push_back(detail);
        walk_paths(block, ditto, path, map, open, budget);
        open.pop_back();
      }
      // Matched after the walk below, so the dittos deeper down are stored before this one.
      _put_gco_block_qx_store_new_zmb_id(ditto, map, path);
      delete_uid_path(path);
    }
  }
}

// A path map's entries by path, in map order up to the first entry too long
// to be one; the first entry of a path wins. Every ditto's path is matched
// against the same map, so the map is split once, not once per ditto.
struct path_table {
  std::string map;
  std::unordered_map<std::string, int> ids;
  bool too_large = false;
};
path_table last_table;

// Splits the map again only when its text differs from the last one. For "1f,1a!2c;20,1a" the
// table holds path "1a!2c" with 31 and path "1a" with 32. The reference is good until a call with
// another map.
const path_table &table_of(const std::string &map) {
  if (last_table.map == map && !map.empty()) return last_table;
  last_table = path_table{map, {}, false};
  for (size_t at = 0; at < map.size();) {
    size_t end = map.find(';', at);
    if (end == std::string::npos) end = map.size();
    std::string entry = map.substr(at, end - at);
    at = end + 1;
    size_t comma = entry.find(',');
    // Empty and very short pieces, such as the one after a closing ';', are passed over without
    // ending the reading.
    if (entry.size() <= 2 || comma == std::string::npos) continue;
    if (entry.size() > MAX_MAP_ENTRY) {
      last_table.too_large = true;
      break;
    }
    int id = static_cast<int>(strtol(entry.substr(0, comma).c_str(), nullptr, 16));
    // emplace leaves an existing key alone, which is what lets the first entry of a path win.
    last_table.ids.emplace(entry.substr(comma + 1), id);
  }
  return last_table;
}

// The visits the path-map walks of one flush may still make.
walk_budget walk_left{0, "The path-map walk"};

} // namespace

// Identifiers are joined in lower-case hex with '!' between them: 26 and then 300 give "1a" and
// then "1a!12c". A negative identifier appears as its unsigned value.
void append_uid_path(std::string &path, int identifier) {
  char hex[16];
  snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(identifier));
  if (!path.empty()) path += '!';
  path += hex;
  log_debug("_put_gco_block_qx append uid path [%s]\n", path.c_str());
}

// Undoes the last append_uid_path: "1a!12c" goes back to "1a", and a path of one identifier
// becomes empty.
void delete_uid_path(std::string &path) {
  size_t bang = path.rfind('!');
  path.erase(bang == std::string::npos ? 0 : bang);
  log_debug("_put_gco_block_qx delete uid path [%s]\n", path.c_str());
}

// Only notes the new identifier; the ditto itself is changed later by update_zmb_unique_ids. A
// path the map does not name is passed over, with a log line if the map was cut off at an overlong
// entry.
void _put_gco_block_qx_store_new_zmb_id(int ditto, const std::string &map,
                                        const std::string &path) {
  if (path.size() >= map.size()) return;
  const path_table &table = table_of(map);
  auto found = table.ids.find(path);
  if (found == table.ids.end()) {
    if (table.too_large) log_info("PATH MAP too large \n");
    return;
  }
  new_ids.emplace_back(ditto, found->second);
  log_debug("ZMB UNIQUE ID store value [%d] for ditto [%d] path [%s]\n", found->second, ditto,
            path.c_str());
}

// With owner -1 the paths begin at the top-level dittos. With a ditto as owner they begin at the
// members of its detail, so the owner's own identifier is not part of them.
void walk_uid_paths(gco_block *block, int owner, std::string &path, const std::string &map) {
  std::vector<int> open;
  walk_paths(block, owner, path, map, open, walk_left);
}

// Runs after all the walks, because they build their paths from the present identifiers, and a
// change in between would spoil later matches. When a ditto was noted more than once, the entries
// are applied in order and the last one stays.
void update_zmb_unique_ids(gco_block *block) {
  log_debug("ZMB UNIQUE ID >>>>\n");
  for (const auto &[ditto, id] : new_ids) {
    std::vector<int> rows;
    if (live(block, ditto, GCO_DITTO)) rows = named_rows(block, ditto, comp_id_name());
    attribute *a = rows.empty() ? nullptr : row_of(block, ditto, rows.front());
    // The new value is written in the type the attribute already has, so a row holding neither an
    // integer nor a text is reported and skipped.
    bool usable = a && a->value_count >= 1 && a->values &&
                  (a->value_type == 'i' || (a->value_type == 't' && a->values[0].t));
    if (!usable) {
      log_error("Component IDs - Path Not Matched - ditto %d new value %d\n", ditto, id);
      kpgError(COMP_ID_TREE_ERROR, 1, "RK: Component IDs - Path Not Matched - ID not updated\n");
      continue;
    }
    if (a->value_type == 'i') {
      if (a->values[0].i == id) continue;
      log_info("ZMB UNIQUE ID (ditto %d) updated from %d to %d\n", ditto, a->values[0].i, id);
      a->values[0].i = id;
      continue;
    }
    std::string text = std::to_string(id);
    if (text == a->values[0].t) continue;
    log_info("ZMB UNIQUE ID (ditto %d) updated from %s to %s\n", ditto, a->values[0].t,
             text.c_str());
    const char *values[] = {text.c_str()};
    set_text_attribute_values(block->slots, ditto, rows.front(), 1, values);
  }
  log_debug("ZMB UNIQUE ID <<<<\n");
  if (new_ids.empty()) {
    log_error("Component IDs - No Paths Maps Matched - no IDs updated\n");
    kpgError(COMP_ID_TREE_ERROR, 1, "RK: Component IDs - No Paths Maps Matched - no IDs updated\n");
  }
  new_ids.clear();
}

void read_component_id_path_maps(gco_block *block) {
  // State left from an earlier conversion is dropped first, since the slot numbers noted there
  // mean nothing in this block.
  new_ids.clear();
  last_table = path_table{};
  walk_left = budget_for(block, "The path-map walk");
  bool found = false;
  for (int slot = 0; slot < block->count; ++slot) {
    if (!(live(block, slot, GCO_DITTO) || live(block, slot, GCO_DESIGN)) ||
        !block->slots[slot].attributes)
      continue;
    bool design = block->slots[slot].header->type == GCO_DESIGN;
    for (int row : named_rows(block, slot, PATH_MAP)) {
      const attribute *a = row_of(block, slot, row);
      if (a->value_type != 't' || a->value_count < 1 || !a->values || !a->values[0].t) continue;
      std::string map = a->values[0].t;
      // append_uid_path writes lower-case hex and the lookup is exact, so the map has to be in
      // lower case as well.
      for (char &c : map) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      found = true;
      log_info("ZMB UNIQUE ID node [%d] has PATH MAP [%s]\n", slot, map.c_str());
      std::string path;
      // A map on the design node covers the whole model from the top; one on a ditto covers just
      // the tree below it.
      walk_uid_paths(block, design ? -1 : slot, path, map);
    }
  }
  if (!found) {
    log_error("Component IDs - _ZMB_COMPONENT_ID_PATH_MAP - missing - IDs not update\n");
    kpgError(COMP_ID_TREE_ERROR, 1,
             "RK: Component IDs - _ZMB_COMPONENT_ID_PATH_MAP - missing - IDs not update\n");
  }
  update_zmb_unique_ids(block);
}

// Appends the entity to the detail's member list and returns 0, or -1 when the slot is no live
// detail or memory runs out. The list belongs to the detail.
int _create_occurrence_tree_addItemToDetail(gco_block *block, int detail, int entity) {
  if (!live(block, detail, GCO_DETAIL)) {
    log_error("_create_occurrence_tree_addItemToDetail - Expected Detail Id %d\n", detail);
    return -1;
  }
  auto *body = static_cast<gco_detail *>(block->slots[detail].body);
  int n = body->nmembers > 0 ? body->nmembers : 0;
  // realloc also serves a detail that has no list yet. Its result goes into a separate variable,
  // so the old list stays in place when it fails.
  auto *members = static_cast<int *>(realloc(body->members, sizeof(int) * (n + 1)));
  if (!members) return -1;
  members[n] = entity;
  body->members = members;
  body->nmembers = n + 1;
  block->slots[detail].header->dependency = 'g';
  return 0;
}

void create_occurrence_tree(gco_block *block) {
  new_dittos.clear();
  // Taken from the count before any copying, so the limit does not move up as the block grows.
  clone_limit = block->count * 10L + 100000;
  clone_limit_said = false;
  print_instance_tree(block, "INSTANCE TREE", 0);
  std::vector<std::pair<int, int>> details; // (detail, depth)
  // Depths and details are fixed before the first expansion; the details created on the way are
  // not expanded themselves, as their branches were already copied in full depth.
  std::vector<int> depths = detail_tree_depths(block);
  int deepest = -1;
  for (int slot = 0; slot < static_cast<int>(depths.size()); ++slot) {
    if (!live(block, slot, GCO_DETAIL)) continue;
    details.emplace_back(slot, depths[slot]);
    if (depths[slot] > deepest) deepest = depths[slot];
  }
  // Works down level by level from the top. Details with depth -1, which no top-level ditto
  // reaches, match no level and are left alone; if there are no others, the loop does not run.
  for (int depth = 0; depth <= deepest; ++depth)
    for (const auto &[detail, at] : details)
      if (at == depth) expand_multi_occurrences(block, detail);
  for (unsigned i = 0; i < new_dittos.getCount(); ++i) {
    int ditto = new_dittos.getValue(i);
    log_debug("Check new ditto %d \n", ditto);
    if (ditto < 0 || ditto >= block->count || block->slots[ditto].status == 10) continue;
    log_debug("\tFix new ditto he_id %d \n", ditto);
    block->slots[ditto].status = 10;
  }
  print_instance_tree(block, "OCCURRENCE TREE", 0);
}

// Returns 1 when there is nothing to do or the step succeeded, and 0 when the kit counts the job
// as failed, which tells the caller to give up the translation.
int flush_component_ids(gco_block *block) {
  if (!writer_options.process_comp_id || !*comp_id_name()) return 1;
  // The conflict is reported, but the work goes on; whether the translation ends is settled by the
  // job state tested last.
  if (writer_options.mbd_style == 1 || writer_options.mbd_style == 2) {
    log_warn("RK: Component IDs - Invalid Options  - Specification Tree Enabled\n");
    kpgError(COMP_ID_OPTION_ERROR, 1,
             "RK: Component IDs - Invalid Options  - Specification Tree Enabled\n");
  }
  log_info("Flush component Ids %s\n", comp_id_name());
  // The path maps come first, so that the details below receive the renumbered identifiers and not
  // the old ones.
  read_component_id_path_maps(block);
  for (int ditto = 0; ditto < block->count; ++ditto) {
    int detail = detail_of(block, ditto);
    // A detail that already has an identifier keeps it. When several dittos place one detail, the
    // first in slot order with a usable value gives it.
    if (detail < 0 || !named_rows(block, detail, comp_id_name()).empty()) continue;
    std::vector<int> rows = named_rows(block, ditto, comp_id_name());
    if (rows.empty()) continue;
    const attribute *a = row_of(block, ditto, rows.front());
    std::string value;
    if (a->value_type == 'i' && a->value_count > 0 && a->values) {
      value = std::to_string(a->values[0].i);
    } else if (a->value_type == 't' && a->value_count > 0 && a->values && a->values[0].t) {
      value = a->values[0].t;
    } else {
      log_error("ZMB COMPONENT ID : unexpected attr format [%c] for [%s] expect INT or TEXT\n",
                a->value_type, comp_id_name());
      // Counted as a write error, but the loop goes on, so one bad attribute does not keep the
      // other details from getting theirs.
      ++write_error_state;
      continue;
    }
    // The detail gets the identifier as text even when the ditto holds an integer.
    add_text_attribute(block->slots, detail, 30000, comp_id_name(), value.c_str());
    log_info("ZMB COMPONENT ID [%s] = [%s] added to detail [%d]\n", comp_id_name(), value.c_str(),
             detail);
  }
  log_info("Flush component Ids DONE\n");
  if (kpgJobGetFailed()) {
    log_error("Component Id = fatal error abort translation\n");
    return 0;
  }
  return 1;
}

void print_instance_tree(gco_block *block, const char *title, int) {
  // The whole walk serves the log, so it is skipped when info output is off.
  if (!info_switch) return;
  log_info("---- %s ----\n", title);
  // One budget covers all top-level dittos together, while the list of open details starts afresh
  // for each.
  walk_budget budget = budget_for(block, "The tree print");
  for (int slot = 0; slot < block->count; ++slot) {
    if (!live(block, slot, GCO_DITTO) || block->slots[slot].header->dependency != 'n') continue;
    log_info("%s (%d ->%d)\n|\n", name_of(block, slot).c_str(), slot,
             static_cast<const gco_ditto *>(block->slots[slot].body)->detail);
    std::vector<int> open;
    print_tree_branch(block, slot, 1, open, budget);
  }
  log_debug("Tree Complete\n");
}

void dump_assembly_tree(gco_block *block) { print_instance_tree(block, "ASSEMBLY TREE", 0); }

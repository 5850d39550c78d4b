// Annotation associations: the faces, edges and annotations a rendered
// annotation refers to, recorded on its markups as geometry references with
// the component path of the instance that holds them (or, for output
// versions before 1200, as plain "!qxRId" values), and the highlight
// relations between annotations.
//
// The references name elements by their source id, the status of a slot, so
// every lookup searches the block. The block is indexed once when it is first
// asked about (status to slots, detail member to ditto, annotation name to
// slots) and the index, with the ditto cache, belongs to the block being
// written: pmi_association_begin_block drops it when a block's writing starts.
// Every slot index read from the file goes through the block check before it
// is followed.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "kgl.h"
#include "kpg.h"
#include "rk_annotation.h"
#include "rk_options.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Keys of the attributes read here: 8884 carries the comma-separated association text, 30320 the
// name of an annotation to highlight, 1001 the name an annotation is matched by, and 40000 the
// integer parent ditto of a group.
constexpr int kAssociationKey = 8884;
constexpr int kHighlightKey = 30320;
constexpr int kNameKey = 1001;
constexpr int kParentDittoKey = 40000;
// Reaching one of these limits shortens a path or ends a walk but does not drop the reference:
// what was gathered up to then is still written.
constexpr int kOccurrenceLimit = 254;
constexpr int kPathLimit = 256;
constexpr int kWalkLimit = 10000;

// The index is valid for one pair of slot array and count. An empty index has null slots, which
// block_index_for refuses as input, so the first real query always builds it.
struct block_index {
  gco_data *slots = nullptr;
  int count = -1;
  std::unordered_map<int, std::vector<int>> by_status;       // ascending slots
  // The key is the slot of a detail's member, the value the ditto placing that detail. If dittos 5
  // and 9 both place the detail that holds slot 20, the entry for 20 is 9.
  std::unordered_map<int, int> member_ditto;                 // last ditto in slot order
  std::unordered_map<std::string, std::vector<int>> by_name; // live annotations
  // A cache of one answer for _getDittoIdFromHeId, which is asked for the same id repeatedly. The
  // value -1 means empty, and also answers a query for id -1 correctly, since slots with a
  // negative status are never indexed.
  int cached_id = -1, cached_ditto = -1;
};

block_index index_;

// Environment switches, read on first use in a run.
int omit_leaders = -1;
// has_rules tells an unset variable from an empty one: unset selects the built-in pairs in
// is_pmi_pmi_relation_allowed, while set but empty means that no pair is omitted.
int rules_read = 0;
bool has_rules = false;
std::string rules;

// The results handed out, each kept until the next call of its function.
std::string comp_path, instance_path, formatted_name;

// Takes integers only, so traces that print a text test debug_trace_switch themselves. A format
// that names fewer than three values leaves the rest unread.
void trace(const char *format, int a = 0, int b = 0, int c = 0) {
  if (debug_trace_switch) log_info(format, a, b, c);
}

// The last matching attribute wins, even when its text is null, which then hides an earlier name.
// The pointer refers into the attribute list and lives no longer than it does.
const char *last_name(const attribute_list *list) {
  const char *name = nullptr;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key == kNameKey && a.value_type == 't' && a.value_count > 0 && a.values)
      name = a.values[0].t;
  }
  return name;
}

void build_index(gco_data *slots, int count) {
  // Assigning a fresh index also empties the one-answer cache, which would otherwise hold a ditto
  // of the former block.
  index_ = block_index{};
  index_.slots = slots;
  index_.count = count;
  for (int k = 0; k < count; ++k) {
    const gco_data &s = slots[k];
    if (!s.header || s.status < 0) continue;
    index_.by_status[s.status].push_back(k);
    // Every live annotation with a name is entered, rendered or not; qualifies rejects the
    // unsuitable ones when a name is looked up.
    if (s.header->type == GCO_DIMENSION2) {
      const char *name = last_name(s.attributes);
      if (name) index_.by_name[name].push_back(k);
    }
    if (s.header->type != GCO_DITTO || !s.body) continue;
    const int detail = static_cast<const gco_ditto *>(s.body)->detail;
    const gco_data *d = view_slot(slots, detail);
    // The detail index comes from the file, so the slot has to prove to be a live detail with a
    // body before it is cast and its members are read.
    if (!d || d->status < 0 || !d->header || d->header->type != GCO_DETAIL || !d->body) continue;
    const gco_detail *body = static_cast<const gco_detail *>(d->body);
    for (int m = 0; body->members && m < body->nmembers; ++m)
      index_.member_ditto[body->members[m]] = k;
  }
}

// The index of the block being written (null when slots are not its slots).
block_index *block_index_for(gco_data *slots) {
  // Slots other than those of the block being written get no index, and the lookups built on it
  // then report nothing found. A changed count means slots were added or removed, so the index is
  // rebuilt.
  const gco_block *block = writer_block();
  if (!slots || !block || block->slots != slots) return nullptr;
  if (index_.slots != slots || index_.count != block->count) build_index(slots, block->count);
  return &index_;
}

// Returns a shared empty list rather than null, so callers can loop without a test. The reference
// holds only until the index is rebuilt or dropped, so don't keep it across a change of block.
const std::vector<int> &slots_of_status(gco_data *slots, int id) {
  static const std::vector<int> none;
  block_index *index = block_index_for(slots);
  if (!index) return none;
  const auto found = index->by_status.find(id);
  return found == index->by_status.end() ? none : found->second;
}

// A live slot of the type with a body, or null.
gco_data *live_slot(gco_data *slots, int id, int type) {
  gco_data *s = view_slot(slots, id);
  if (!s || s->status < 0 || !s->header || s->header->type != type || !s->body) return nullptr;
  return s;
}

// Unlike live_slot this does not ask for a body, so callers that read the body must test it
// themselves, as is_pmi_pmi_relation_allowed does.
bool live_annotation(gco_data *slots, int id) {
  const gco_data *s = view_slot(slots, id);
  return s && s->header && s->status >= 0 && s->header->type == GCO_DIMENSION2;
}

// A value of the list, read as a decimal number truncated to an int; a text
// that does not start with a number reads 0, one beyond the int range is
// held at its end.
int read_value(const std::string &text) {
  // The range is tested before the cast because converting a double outside the int range is
  // undefined. "12.9" gives 12, "abc" gives 0 and "99999999999" gives INT_MAX.
  const double v = std::strtod(text.c_str(), nullptr);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

// Empty items are kept so that kinds and values stay in step: "FACE,12,,7" gives "FACE", "12", ""
// and "7". An empty text gives one empty item.
std::vector<std::string> split_commas(const char *text) {
  std::vector<std::string> items(1);
  for (const char *p = text; *p; ++p) {
    if (*p == ',')
      items.emplace_back();
    else
      items.back() += *p;
  }
  return items;
}

// Null marks an unknown kind, at which the caller ends its walk of the list.
const char *element_prefix(const std::string &kind) {
  if (kind == "FACE") return "Face_";
  if (kind == "EDGE") return "Edge_";
  if (kind == "VERTEX") return "Vertex_";
  if (kind == "PMI" || kind == "DIM2") return "PMI_";
  return nullptr;
}

// State carried along one association text. Dittos gather in occurrence until an element uses them
// up, and bad_path marks that gathering as broken until then; cut_warned lasts for the whole text,
// so the cut is reported once.
struct association_walk {
  gco_data *slots;
  int count, index, ditto;
  kglMarkup *markup, *leader;
  std::vector<int> occurrence;
  bool bad_path = false, cut_warned = false;
};

// A ditto that fails the check spoils the path of the element that follows, because a path with a
// gap would point at another instance. The check comes before the limit, so a broken ditto counts
// even when the path is already full.
void add_occurrence(association_walk &w, int ditto, const char *kind) {
  if (!live_slot(w.slots, ditto, GCO_DITTO)) {
    log_debug("PMI-GEOM assoc : %s %d is not a ditto of the block - reference dropped\n", kind,
              ditto);
    w.bad_path = true;
    return;
  }
  if (static_cast<int>(w.occurrence.size()) >= kOccurrenceLimit) {
    if (!w.cut_warned)
      log_warn("PMI-GEOM assoc : occurrence path of DIM2 [%d] cut at %d dittos\n", w.index,
               kOccurrenceLimit);
    w.cut_warned = true;
    return;
  }
  w.occurrence.push_back(ditto);
}

// The number in the name is the slot, not the source id: if id 70 is the status of slots 4 and 9,
// the faces are written as Face_4 and Face_9. This form has no component path, so gathered dittos
// and bad_path are ignored.
void add_old_form(association_walk &w, const char *prefix, int id) {
  for (int k : slots_of_status(w.slots, id)) {
    const char *name = format_name_number(w.slots, prefix, k);
    log_debug("PMI-GEOM assoc (pre R19)  %s\n", name);
    kpgAttributeListAddRId(&w.markup->attributes, name);
    if (w.leader) kpgAttributeListAddRId(&w.leader->attributes, name);
  }
}

// Records one reference for each slot that carries the id, all with the same path. A vertex
// returns before the path state is touched, so dittos gathered ahead of it still apply to the next
// element.
void add_current_form(association_walk &w, const char *prefix, int id) {
  if (std::strcmp(prefix, "Vertex_") == 0) {
    log_debug("PMI-GEOM assoc : (ignore vertex) ditto %d gco %d id %d\n", w.ditto, w.index, id);
    return;
  }
  if (w.bad_path) {
    log_debug("PMI-GEOM assoc : %s%d has a broken occurrence path - not recorded\n", prefix, id);
    w.bad_path = false;
    w.occurrence.clear();
    return;
  }
  std::string path;
  const char *p = nullptr;
  // Dittos named in the text take precedence. Only without them is the path worked out from the
  // instance tree, relative to the ditto being written. Clearing the list afterwards keeps one
  // element's path from leaking into the next.
  if (!w.occurrence.empty()) {
    p = get_comp_id_path(w.slots, w.count, static_cast<int>(w.occurrence.size()),
                         w.occurrence.data());
    log_debug("PMI-GEOM assoc : (occurance compId path) %s\n", p ? p : "NULL");
    w.occurrence.clear();
  } else {
    p = _getCompPathFromHeId(w.slots, w.count, w.index, w.ditto, id);
    log_debug("PMI-GEOM assoc : (instance compId path) %s\n", p ? p : "NULL");
  }
  // p points into a string that the next path lookup overwrites, so the text is copied. kept_path
  // keeps null, meaning no path, apart from an empty text.
  if (p) path = p;
  const char *kept_path = p ? path.c_str() : nullptr;
  for (int k : slots_of_status(w.slots, id)) {
    const char *name = format_name_number(w.slots, prefix, k);
    kglMarkupAddGeometryRef(w.markup, kept_path, name, 1);
    log_debug("PMI-GEOM assoc : %s %s\n", kept_path ? kept_path : "NULL", name);
    if (!w.leader) continue;
    log_debug("PMI-GEOM assoc : %s %s (leaders)\n", kept_path ? kept_path : "NULL", name);
    kglMarkupAddGeometryRef(w.leader, kept_path, name, 1);
  }
}

// The first text attribute with the key decides, even if it is empty; later ones are not
// consulted. This is the reverse of last_name.
const char *first_association_text(const attribute_list *list) {
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key == kAssociationKey && a.value_type == 't')
      return a.value_count > 0 && a.values ? a.values[0].t : nullptr;
  }
  return nullptr;
}

} // namespace

// Must run before a new block is queried. The index is recognised only by array address and count,
// and a new block could happen to match both.
void pmi_association_begin_block(void) { index_ = block_index{}; }

// Besides dropping the index, this makes both environment switches be read again at their next
// use. The result strings are left alone, as each is rewritten by its own function.
void pmi_associations_reset(void) {
  index_ = block_index{};
  omit_leaders = -1;
  rules_read = 0;
}

// The slots argument is unused. Prefix "Face_" and number 12 give "Face_12"; a null prefix gives
// the bare number. The result is overwritten by the next call, so use it before asking for another
// name.
const char *format_name_number(gco_data *, const char *prefix, int number) {
  formatted_name = std::string(prefix ? prefix : "") + std::to_string(number);
  return formatted_name.c_str();
}

// The caller owns the returned array and releases it with free.
int *_getGcoIdsFromHeId(gco_data *slots, int *n, int id) {
  trace("_getGcoIdsFromHeId >>>> %d\n", id);
  const std::vector<int> &found = slots_of_status(slots, id);
  *n = static_cast<int>(found.size());
  // The extra element keeps the request above zero bytes, so an id without slots still gives an
  // array, with *n at 0, and null means only that memory ran out.
  int *out = static_cast<int *>(std::malloc((found.size() + 1) * sizeof(int)));
  if (!out) {
    *n = 0;
    return nullptr;
  }
  std::copy(found.begin(), found.end(), out);
  trace("_getGcoIdsFromHeId <<<< %d\n", *n);
  return out;
}

// Gives the id by which a ditto appears in a component path: the value of the configured
// attribute, or the ditto's own slot number when processing is off or no usable value exists. The
// name in writer_globals goes before the one in the options.
int _getCompIdForDitto(gco_data *slots, int ditto) {
  trace("_getCompIdForDitto >>>> %d\n", ditto);
  const char *name = writer_globals.comp_id_attr_name[0] ? writer_globals.comp_id_attr_name
                                                         : writer_options.comp_id_attribute;
  const gco_data *s = view_slot(slots, ditto);
  if (writer_options.process_comp_id && name && *name && s && s->attributes) {
    for (int i = 0; i < s->attributes->count; ++i) {
      const attribute &a = s->attributes->items[i];
      if (std::strcmp(a.name, name) != 0 || a.value_count < 1 || !a.values) continue;
      int id = 0;
      if (a.value_type == 't' && a.values[0].t) id = std::atoi(a.values[0].t);
      if (a.value_type == 'i') id = a.values[0].i;
      // Zero counts as no id, which also covers text that atoi cannot read, so the search goes on
      // to a later attribute of the same name.
      if (id == 0) continue;
      log_debug("_getCompIdForDitto %d -> %d (comp Id)\n", ditto, id);
      trace("_getCompIdForDitto <<<< %d\n", id);
      return id;
    }
  }
  trace("_getCompIdForDitto <<<< %d\n", ditto);
  return ditto;
}

// Joins the ids in the order given: dittos 4 and 9, where 4 has component id 17 and 9 has none,
// give "/17/9". An empty list gives null, not an empty text.
const char *get_comp_id_path(gco_data *slots, int, int n, const int *dittos) {
  comp_path.clear();
  if (n <= 0 || !dittos) return nullptr;
  for (int i = 0; i < n; ++i)
    comp_path += "/" + std::to_string(_getCompIdForDitto(slots, dittos[i]));
  return comp_path.c_str();
}

// Finds the ditto that places an element, by way of the slot its detail lists as a member: the
// solid for a face, the solid of the first face for an edge, the curve for an edge without faces,
// and the annotation itself. Returns -1 if no detail holds that owner.
int _getDittoIdFromHeId(gco_data *slots, int count, int id) {
  trace("_getDittoIdFromHeId >>>> %d %d\n", count, id);
  block_index *index = block_index_for(slots);
  if (!index) return -1;
  if (id == index->cached_id) return index->cached_ditto;
  // Emptied before the search, so a failed lookup leaves -1 and not the previous answer. Only a
  // success is cached; a failing id is searched again each time.
  index->cached_id = index->cached_ditto = -1;
  trace("_getDittoIdFromHeId : searchId %d\n", id);
  int owner = -1;
  for (int k : slots_of_status(slots, id)) {
    const gco_data &s = slots[k];
    if (!s.body) continue;
    if (s.header->type == GCO_FACE) {
      owner = static_cast<const gco_face *>(s.body)->solid;
    } else if (s.header->type == GCO_EDGE) {
      const gco_edge *edge = static_cast<const gco_edge *>(s.body);
      if (edge->nfaces > 0) {
        const gco_data *face =
            edge->faces[0] < count ? live_slot(slots, edge->faces[0], GCO_FACE) : nullptr;
        if (face) owner = static_cast<const gco_face *>(face->body)->solid;
      } else {
        owner = edge->curve;
        log_info("Edge with no face - search for Curve %d\n", owner);
      }
    } else if (s.header->type == GCO_DIMENSION2) {
      owner = k;
    }
    // The first slot that yields an owner settles the search, even if no detail turns out to hold
    // that owner.
    if (owner != -1) break;
  }
  if (owner != -1) {
    const auto found = index->member_ditto.find(owner);
    if (found != index->member_ditto.end()) {
      index->cached_id = id;
      index->cached_ditto = found->second;
    }
  }
  trace("_getDittoIdFromHeId <<<< %d\n", index->cached_ditto);
  return index->cached_ditto;
}

// Climbs from the element's ditto through the detail holding it to the ditto placing that detail,
// then writes the path top down. If ditto 30 lies in detail 20, placed by ditto 10 of dependency
// 'n', the result is "/10/30" without component ids. With the argument ditto at 10 it is "/30",
// and at 30 it is null.
const char *_getCompPathFromHeId(gco_data *slots, int count, int index, int ditto, int id) {
  trace("_getCompPathFromHeId >>>> %d %d %d\n", index, ditto, id);
  instance_path.clear();
  const gco_block *block = writer_block();
  int cur = _getDittoIdFromHeId(slots, block ? block->count : count, id);
  if (cur == -1) return nullptr;
  std::vector<int> collected;
  for (int step = 0;; ++step) {
    // Parent links that run in a circle would never end. The break keeps what was collected,
    // unlike the broken links below, which give up the path and return null.
    if (step >= kWalkLimit) {
      log_warn("_getCompPathFromHeId  > 10000 loops abort\n");
      break;
    }
    const gco_data *s = live_slot(slots, cur, GCO_DITTO);
    if (!s) {
      log_debug("_getCompPathFromHeId - %d is not a ditto of the block\n", cur);
      return nullptr;
    }
    if (s->header->dependency == 0) {
      log_warn("_getCompPathFromHeId - null header\n");
      return nullptr;
    }
    // Tested before the ditto is collected, so the path is relative to the instance being written
    // and leaves that instance out.
    if (ditto != -1 && cur == ditto) break;
    // Climbing starts at the element, so a cut path keeps the 256 innermost dittos. The walk goes
    // on past the limit because a broken link further up must still yield null. The added -1 makes
    // the size 257, so neither branch runs again.
    if (static_cast<int>(collected.size()) < kPathLimit) {
      collected.push_back(cur);
    } else if (collected.size() == kPathLimit) {
      log_warn("_getCompPathFromHeId - component path cut at %d dittos\n", kPathLimit);
      collected.push_back(-1); // marks the warning as given; never written
    }
    // A ditto of dependency 'n' is the top of the path: it is collected, and its parent is not
    // followed.
    if (s->header->dependency == 'n') break;
    const int detail = s->parent;
    if (detail < 0) {
      log_warn("_getCompPathFromHeId - null ditto tgId\n");
      return nullptr;
    }
    const gco_data *d = live_slot(slots, detail, GCO_DETAIL);
    if (!d) {
      log_debug("_getCompPathFromHeId - %d is not a detail of the block\n", detail);
      return nullptr;
    }
    cur = d->parent;
    if (cur < 0) {
      log_warn("_getCompPathFromHeId - null detail tgId\n");
      return nullptr;
    }
  }
  if (!collected.empty() && collected.back() == -1) collected.pop_back();
  trace("_getCompPathFromHeId : depth %d\n", static_cast<int>(collected.size()));
  if (collected.empty()) return nullptr;
  for (auto it = collected.rbegin(); it != collected.rend(); ++it)
    instance_path += "/" + std::to_string(_getCompIdForDitto(slots, *it));
  if (debug_trace_switch) log_info("_getCompPathFromHeId <<<< %s\n", instance_path.c_str());
  return instance_path.c_str();
}

// The id is tried first as a source id, taking the first group that carries it, and then as a slot
// number. Slots from the index have a header, so the loop need not test for one.
int get_parent_ditto_attribute(gco_data *slots, int, int id) {
  const gco_data *group = nullptr;
  for (int k : slots_of_status(slots, id))
    if (slots[k].header->type == GCO_GROUP) {
      group = &slots[k];
      break;
    }
  if (!group) group = view_slot(slots, id);
  if (!group || !group->attributes) return -1;
  for (int i = 0; i < group->attributes->count; ++i) {
    const attribute &a = group->attributes->items[i];
    if (a.key == kParentDittoKey && a.value_type == 'i')
      return a.value_count > 0 && a.values ? a.values[0].i : -1;
  }
  return -1;
}

// Reads the text as pairs of kind and value. In "DITTO,5,FACE,70" the ditto only extends the path,
// and the face is then recorded with "/5", or with the component id of ditto 5. The result is 0
// once an element was handed on, even if nothing was recorded for it, and otherwise -1.
int _pmi_stroke_add_association(gco_data *slots, int count, int index, int ditto, kglMarkup *markup,
                                kglMarkup *leader, const attribute_list *list) {
  trace("_pmi_stroke_add_association >>>> %d %d\n", index, ditto);
  const char *text = first_association_text(list);
  if (!markup || !text || !*text) return -1;
  log_debug("Markup association attr found\n");
  const std::vector<std::string> items = split_commas(text);
  association_walk w{slots, count, index, ditto, markup, leader, {}};
  int result = -1;
  // The bound leaves a last kind without a value unread.
  for (size_t p = 0; p + 1 < items.size(); p += 2) {
    const std::string &kind = items[p];
    const int value = read_value(items[p + 1]);
    if (kind == "DITTO") {
      add_occurrence(w, value, "DITTO");
      continue;
    }
    if (kind == "GROUP") {
      add_occurrence(w, get_parent_ditto_attribute(slots, count, value), "GROUP parent ditto");
      continue;
    }
    const char *prefix = element_prefix(kind);
    // An unknown kind ends the whole list, as does the value -1 below; references already recorded
    // stay.
    if (!prefix) {
      log_debug("PMI-GEOM assoc not face or edge or vertex: %s %s\n", kind.c_str(),
                items[p + 1].c_str());
      break;
    }
    if (value == -1) break;
    if (writer_globals.pmi_assoc_old)
      add_old_form(w, prefix, value);
    else
      add_current_form(w, prefix, value);
    result = 0;
  }
  trace("_pmi_stroke_add_association <<<< %d\n", result);
  return result;
}

// ---- highlights -------------------------------------------------------------------------

const char *get_name_attribute(gco_data *slots, int index) {
  const gco_data *s = view_slot(slots, index);
  return s ? last_name(s->attributes) : nullptr;
}

// Returns 0 only for a pair of types that is to be left out. When either slot is not a live
// annotation or has no body there is no type to compare, and the answer is 1.
int is_pmi_pmi_relation_allowed(gco_data *slots, int current, int candidate) {
  if (!rules_read) {
    const char *env = std::getenv("RK_V5_JYW_PMI_PMI_OMIT_RULES");
    has_rules = env != nullptr;
    rules = env ? env : "";
    rules_read = 1;
  }
  if (!live_annotation(slots, current) || !live_annotation(slots, candidate)) return 1;
  const gco_dimension2 *c = static_cast<const gco_dimension2 *>(slots[current].body);
  const gco_dimension2 *d = static_cast<const gco_dimension2 *>(slots[candidate].body);
  if (!c || !d) return 1;
  const int ct = c->dim_type, dt = d->dim_type;
  if (!has_rules) {
    if ((ct == 12 && dt == 11) || (ct == 11 && dt == 10)) {
      log_debug("PMI-PMI - ignore  child(%d) -> parent(%d)\n", current, candidate);
      return 0;
    }
    return 1;
  }
  // Rules are groups of six characters, a two-character type for the highlighting annotation and
  // one for its target, each followed by a separator that is not read. "12,11;" omits type 12 to
  // type 11, but a final "12,11" without its sixth character is ignored. A type of -1 switches its
  // group off.
  for (size_t g = 0; g + 6 <= rules.size(); g += 6) {
    const int a = std::atoi(rules.substr(g, 2).c_str());
    const int b = std::atoi(rules.substr(g + 3, 2).c_str());
    if (a == -1 || b == -1) continue;
    if (a == ct && b == dt) {
      log_debug("PMI-PMI - ignore  c(%d)[type %d]-> p(%d)[type %d]\n", candidate, dt, current, ct);
      return 0;
    }
  }
  return 1;
}

namespace {

// The name must match exactly, and the candidate must be a rendered annotation other than the
// current one. The omit rules are asked in the direction current to candidate.
bool qualifies(gco_data *slots, int current, int candidate, const char *name) {
  if (candidate == current || !live_annotation(slots, candidate)) return false;
  if (!is_pmi_pmi_relation_allowed(slots, current, candidate)) return false;
  if (!dim2_has_stroked_data(slots, candidate)) return false;
  const char *own = get_name_attribute(slots, candidate);
  return own && std::strcmp(own, name) == 0;
}

// Flattens the chain of highlights onto one markup: if A highlights B and B highlights C, both
// become children of A's markup, along with their leader ids when leaders are not omitted.
void highlights(gco_data *slots, int count, int has_leader, int ditto, int index, int current,
                kglMarkup *markup, std::vector<int> &chain, bool omit_leaders) {
  const std::string leader_id = get_leader_markup_id(slots, current);
  if (!omit_leaders && has_leader == 1) {
    log_info("PMI (PMI_%d) highlights -> PMI (%s)\n", index, leader_id.c_str());
    kpgAttributeListSetAnnotationRelationship(&markup->attributes, "Highlight");
    kpgAttributeListAddAnnotationChild(&markup->attributes, leader_id.c_str());
  }
  if (!live_annotation(slots, current)) return;
  const attribute_list *list = slots[current].attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != kHighlightKey || a.value_type != 't' || a.value_count < 1 || !a.values ||
        !a.values[0].t || !*a.values[0].t)
      continue;
    const int target = find_highlighted_pmi(slots, count, ditto, current, a.values[0].t);
    if (target == -1) continue;
    // The chain holds only the annotations from the start to the current one. It stops A to B to
    // A, while a target reached by two separate branches is added once for each.
    if (std::find(chain.begin(), chain.end(), target) != chain.end()) {
      log_debug("PMI (PMI_%d) highlight of PMI [%d] comes back along the chain - stopped\n", index,
                target);
      continue;
    }
    const std::string id = _pmi_stroke_get_annotation_id(slots, target);
    log_info("PMI (PMI_%d) highlights -> PMI (%s)\n", index, id.c_str());
    kpgAttributeListSetAnnotationRelationship(&markup->attributes, "Highlight");
    kpgAttributeListAddAnnotationChild(&markup->attributes, id.c_str());
    chain.push_back(target);
    highlights(slots, count, has_leader, ditto, index, target, markup, chain, omit_leaders);
    chain.pop_back();
  }
}

} // namespace

// Members of the ditto's own detail come first, so that of two annotations with the same name the
// one in the same detail is preferred; only then is the whole block searched by name.
int find_highlighted_pmi(gco_data *slots, int count, int ditto, int current, const char *name) {
  if (!name) return -1;
  const gco_data *d = live_slot(slots, ditto, GCO_DITTO);
  if (ditto != -1 && d) {
    const gco_data *detail =
        live_slot(slots, static_cast<const gco_ditto *>(d->body)->detail, GCO_DETAIL);
    const gco_detail *body = detail ? static_cast<const gco_detail *>(detail->body) : nullptr;
    for (int m = 0; body && body->members && m < body->nmembers; ++m)
      if (qualifies(slots, current, body->members[m], name)) return body->members[m];
  }
  block_index *index = block_index_for(slots);
  if (!index) return -1;
  const auto found = index->by_name.find(name);
  if (found == index->by_name.end()) return -1;
  for (int k : found->second) {
    // The slots are in ascending order, so the first one at or past count ends the search.
    if (k >= count) break;
    if (qualifies(slots, current, k, name)) return k;
  }
  return -1;
}

void put_pmi_highlights(gco_data *slots, int count, int has_leader, int ditto, int index,
                        int current, kglMarkup *markup) {
  // Only the presence of the variable counts, so even a value of "0" leaves the leaders out.
  if (omit_leaders == -1) omit_leaders = std::getenv("RK_V5_JYW_PMI_PMI_OMIT_LEADERS") ? 1 : 0;
  if (!writer_options.pmi_pmi_associations || !markup) return;
  // Starting the chain with the annotation itself stops a highlight that leads straight back to
  // it.
  std::vector<int> chain{current};
  highlights(slots, count, has_leader, ditto, index, current, markup, chain, omit_leaders == 1);
}

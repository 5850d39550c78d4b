// The model view state of a capture: one annotation entry per annotation the
// capture shows (and one for its separate leader), turned towards the
// capture in the flip mode, and for assemblies one component state per
// instance down the assembly levels with its visibility in the view.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rk_annotation.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// The single value of the first text attribute of the key, or null.
const char *single_text(gco_data *slots, int id, int key) {
  // A missing slot leaves the list null, so the loop is passed over and the result is null. The
  // first text attribute of the key decides alone: if it holds two values the answer is null, even
  // when a later attribute of the same key holds exactly one.
  const gco_data *s = view_slot(slots, id);
  const attribute_list *list = s ? s->attributes : nullptr;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != key || a.value_type != 't') continue;
    return a.value_count == 1 && a.values ? a.values[0].t : nullptr;
  }
  return nullptr;
}

// One buffer serves every name function here, so a returned pointer lasts only until the next of
// them is called. Two names needed together must be copied first.
std::string text_buffer; // the last name handed out

const char *kept(std::string text) {
  text_buffer = std::move(text);
  return text_buffer.c_str();
}

} // namespace

const char *pmi_layer_name_from_id(int annotation) {
  return kept("PMI_" + std::to_string(annotation));
}

const char *leader_layer_name_from_id(int annotation) {
  return kept("Leader_" + std::to_string(annotation));
}

// The persistent id is used just as it is, while the fallback numbers the annotation: annotation 7
// gives PMI_7. The markup ids in identifiers.cpp follow the same pattern from the same key, so a
// change to one needs the same change in the other.
const char *get_pmi_layer_name(gco_data *slots, int annotation) {
  const char *id = writer_options.persistent_ids ? single_text(slots, annotation, 30330) : nullptr;
  return id ? kept(id) : pmi_layer_name_from_id(annotation);
}

// The prefix is put before the persistent id as well, which keeps the leader's name apart from its
// annotation's: id A5 gives Leader_A5, and annotation 7 without an id gives Leader_7.
const char *get_leader_layer_name(gco_data *slots, int annotation) {
  const char *id = writer_options.persistent_ids ? single_text(slots, annotation, 30330) : nullptr;
  return id ? kept(std::string("Leader_") + id) : leader_layer_name_from_id(annotation);
}

const char *capture_layer_name(int capture) {
  return kept("qxCaptureId_" + std::to_string(capture));
}

// The attribute name set in the globals wins over the one in the options when it is not empty. The
// result -1 means no id, so a stored value of -1 is treated as none too.
int get_ditto_comp_id(gco_data *slots, int ditto) {
  const char *name = writer_globals.comp_id_attr_name[0] ? writer_globals.comp_id_attr_name
                                                         : writer_options.comp_id_attribute;
  // The slot test has to pass before the array is indexed directly below.
  if (!writer_options.process_comp_id || !writer_options.comp_ids_in_author_state || !name ||
      !*name || !view_slot(slots, ditto))
    return -1;
  const attribute_list *list = slots[ditto].attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != 30000 || a.value_type != 'i' || std::strcmp(a.name, name) != 0) continue;
    return a.value_count == 1 && a.values ? a.values[0].i : -1;
  }
  return -1;
}

// Falls back to the ditto's own number: ditto 12 with component id 345 gives 345, and without one
// gives 12.
const char *get_ditto_comp_id_text(gco_data *slots, int ditto) {
  const int comp = get_ditto_comp_id(slots, ditto);
  if (comp == -1) return kept(std::to_string(ditto));
  log_info("QXA file write Ditto %d maps to comp id %d\n", ditto, comp);
  return kept(std::to_string(comp));
}

// A component list, when given, decides alone, and the leaf and dependency tests apply only
// without one. With captures of geometry disabled nothing is reported hidden.
int is_component_hidden_in_view(int ditto, int count, const int *components) {
  if (writer_options.disable_geom_captures) return 0;
  if (count > 0) {
    bool in = false;
    // A null list with a positive count matches nothing, so the component counts as hidden.
    for (int i = 0; components && i < count; ++i) in = in || components[i] == ditto;
    log_debug("component visiblilty : ditto %d is %s\n", ditto, in ? "VISIBLE" : "IN-VISIBLE");
    return in ? 0 : 1;
  }
  if (is_leaf_node(nullptr, ditto)) {
    log_debug("Leaf node - omit from view %d\n", ditto);
    return 1;
  }
  if (is_dependent_entity(nullptr, ditto)) {
    log_debug("Sub Assy node (no pmi) - omit from view %d\n", ditto);
    return 1;
  }
  return 0;
}

namespace {

// Fills the component state from capture k: its annotations' entries, in
// one chain that replaces the state's list.
void fill_from_capture(kvfComponentState *state, int view, int capture, bool trace) {
  gco_data *slots = view_write_block();
  const int n = pmi_visibility_view_pmi_count(capture);
  std::vector<kvfLayerState *> chain;
  for (int j = 0; j < n; ++j) {
    const int d = pmi_visibility_get_view_pmi(capture, j);
    // A -1 marks a position without an annotation; it gets no entry and leaves no gap in the
    // chain.
    if (d == -1) continue;
    if (trace) log_info("\tPMI VIS item [%d]\n", d);
    kvfLayerState *entry = kvfLayerStateCreate();
    entry->owner = state;
    kvfLayerStateSetName(entry, get_pmi_layer_name(slots, d));
    chain.push_back(entry);
    // Outside the flip mode an annotation adds just its named entry; the transform and the leader
    // entry below belong to the flip mode.
    if (!writer_options.pmi_in_view_flip) continue;
    double C[9], P[9], Pinv[9], F[9], ROT[9];
    if (capture_pmi_transform(slots, view, d, C, P, Pinv, F, ROT)) {
      // The centre starts at the origin, so the view transform has defined input when the lookup
      // fails. If capture_pmi_transform itself returns 0, the entry stays in the chain without a
      // transform.
      double c[3] = {0, 0, 0}, m[16];
      if (pmi_visibility_get_box_centre(d, &c[0], &c[1], &c[2]))
        log_debug("BBox Center %d = [%g %g %g] (lookup)\n", d, c[0], c[1], c[2]);
      else
        log_debug("BBox Center %d lookup failed\n", d);
      capture_pmi_view_transform(c, C, P, Pinv, F, ROT, m);
      kvfLayerStateSetTransform(entry, m);
    }
    if (pmi_visibility_has_leader(d)) {
      kvfLayerStateSetMode(entry, 1);
      // The leader's entry directly follows its annotation's and gets no transform of its own.
      kvfLayerState *leader = kvfLayerStateCreate();
      leader->owner = state;
      kvfLayerStateSetName(leader, get_leader_layer_name(slots, d));
      chain.push_back(leader);
    }
  }
  // With nothing to show, the state keeps the list it already had.
  if (chain.empty()) return;
  // Every entry of the chain is an annotation entry.
  for (kvfLayerState *entry : chain) kvfLayerStateSetMode(entry, 1);
  // Entries are linked in the order of the capture: three entries give two links, and the last one
  // is left as it was created.
  for (size_t k = 0; k + 1 < chain.size(); ++k) chain[k]->next = chain[k + 1];
  // The old list is released only once the new chain is complete. The next pointer is read before
  // it is cleared, and each entry is detached from its list and owner before it is freed.
  for (kvfLayerState *old = state->layerStates; old;) {
    kvfLayerState *next = old->next;
    old->next = nullptr;
    old->owner = nullptr;
    kvfLayerStateFree(old);
    old = next;
  }
  state->layerStates = chain.front();
}

} // namespace

// Nothing is added unless the current capture list contains the view's id.
void add_part_capture_layer_states(kvfFile *, kvfAssembly *, kvfComponentState *state,
                                   kvfAuthorStateItem *, const char *, int view) {
  log_info("---------------------------{ Part Capture layer states }---------------------------\n");
  Captures_Data *list = current_capture_list();
  for (int i = 0; list && i < list->getCount(); ++i)
    if (list->getId(i) == view) fill_from_capture(state, view, view, false);
}

// Callers offer every capture they have; only the one whose id equals the view's fills the state.
void _add_capture_layers_to_qxa_line(kvfFile *, kvfAssembly *, kvfComponentState *state,
                                     kvfAuthorStateItem *, int view, int capture) {
  if (capture != view) return;
  log_info("PMI VIS cap id[%d] count [%d]\n", capture, pmi_visibility_view_pmi_count(capture));
  fill_from_capture(state, view, capture, true);
}

int add_ditto_capture_layers(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                             kvfAuthorStateItem *item, int view, int ditto, int count,
                             const int *components) {
  const int caps = capture_manager_ditto_capture_count(ditto);
  if (is_component_hidden_in_view(ditto, count, components)) {
    // Both visibility settings are marked as given, with the instance itself off and its children
    // on. Hiding an assembly node thus leaves the instances beneath it to their own test. A hidden
    // instance still receives its annotation entries below.
    state->flags |= KVF_CS_SELF_VISIBILITY | KVF_CS_CHILD_VISIBILITY | KVF_CS_CHILD_VISIBLE;
    state->flags &= ~static_cast<uint32_t>(KVF_CS_SELF_VISIBLE);
    log_debug("component visiblilty : is GEOM DIITO\n");
  }
  log_info("PMI VIS ditto [%d] cap count [%d]\n", ditto, caps);
  for (int i = 0; i < caps; ++i) {
    const int c = capture_manager_get_ditto_capture(ditto, i);
    log_info("\tPMI VIS detail [%d] cap [%d] this id [%d]\n", ditto, c, view);
    _add_capture_layers_to_qxa_line(file, node, state, item, view, c);
  }
  return caps;
}

// The stack holds the parent at index 0 and the latest state of level n at index n. For levels 1,
// 2, 2, 1 the first state goes under the parent, the next two under the first, and the fourth
// under the parent again, since the stack is cut back to the level's depth before its last element
// is used.
void _add_capture_layers_to_qxa_assy_level(kvfFile *file, kvfAssembly *node,
                                           kvfComponentState *parent, kvfAuthorStateItem *item,
                                           int view, int length, int count, const int *components) {
  // Each instance's state goes under the state of the nearest earlier
  // instance one level higher: a stack of the states by level.
  gco_data *slots = view_write_block();
  std::vector<kvfComponentState *> by_level{parent};
  // Each instance takes two positions of the level list, so a length of 6 gives three instances,
  // at 0, 2 and 4. A failed lookup ends the walk.
  for (int p = 0, level, ditto; p < length && capture_manager_get_level_ditto(p, &level, &ditto);
       p += 2) {
    // A level below 1 would cut the stack to nothing and leave no parent to attach to.
    if (level < 1) continue;
    const size_t depth = static_cast<size_t>(level);
    // A skipped level is filled with the nearest state above: going from level 1 straight to 3
    // repeats the level 1 state, which then becomes the parent.
    if (depth > by_level.size()) by_level.resize(depth, by_level.back());
    by_level.resize(depth);
    kvfComponentState *child =
        kvfComponentStateGetCreateChild(by_level.back(), get_ditto_comp_id_text(slots, ditto), 1);
    add_ditto_capture_layers(file, node, child, item, view, ditto, count, components);
    by_level.push_back(child);
  }
}

void add_capture_layers_to_view(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                                kvfAuthorStateItem *item, const char *name, int view, int count,
                                const int *components) {
  if (writer_options.disable_captures) return;
  const int depth = capture_manager_level_count();
  log_debug("QXA root type %d - depth %d\n", writer_globals.part_data, depth);
  // Without assembly levels, the part's own capture list is the only source.
  if (depth <= 0) {
    log_info("---------------------------{ Part Not Expanded }---------------------------\n");
    add_part_capture_layer_states(file, node, state, item, name, view);
    return;
  }
  const int roots = capture_manager_root_capture_count();
  const bool expansion = writer_options.part_expansion || writer_options.multi_body_expansion;
  log_debug("QXA - Is Part - %d  Expand Part Flag - %d  root count - %d\n",
            writer_globals.part_data, expansion ? 1 : 0, roots);
  // Root captures fill the given state itself, and the level walk then creates the children under
  // it. Expansion turns both off unless expanded solids are wanted in views.
  if (writer_options.expanded_solids_in_views || !expansion) {
    log_info("---------------------------{ Assy Capture Roots [%d] }---------------------------\n",
             roots);
    for (int i = 0, capture; i < roots && capture_manager_get_root_capture(i, &capture); ++i) {
      log_debug("--_add_capture_layers_to_qxa_line %d\n", capture);
      _add_capture_layers_to_qxa_line(file, node, state, item, view, capture);
    }
    log_debug("--_add_capture_layers_to_qxa_assy_level \n");
    _add_capture_layers_to_qxa_assy_level(file, node, state, item, view, depth, count, components);
    log_info("---------------------------{ Assy Capture Roots [%d] } done\n", roots);
  } else {
    log_info("---------------------------{ Part Flag & Multi Bodys - Ignore Assy Capture } \n");
  }
  if (writer_globals.part_data) {
    log_info(
        "---------------------------{ Part Has Been Expanded Ignore Structure For "
        "PMI/VIEWS }---------------------------\n");
    // This may fill the same state a second time after the root captures. The entries are not
    // doubled, because each fill replaces the list.
    add_part_capture_layer_states(file, node, state, item, name, view);
  }
}

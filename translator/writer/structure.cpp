// The structure writer: one library component per detail under the top
// library assembly, one instance node per ditto under the node of the detail
// that holds it, and in minimum-memory mode external references to the
// parts' own files.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kpg.h"
#include "krcp.h"
#include "kvf.h"
#include "rk_repair.h"
#include "writer_internal.h"

namespace {

// The three name buffers of the structure writer.
char detail_name[RK_NAME_BUFFER_SIZE];
// Holds the ditto's own name, and is emptied before each lookup. In create_external_ref_qx it is
// filled only on the reference path, after the attributes and hide state are done.
char instance_name[RK_NAME_BUFFER_SIZE];
char reference_name[RK_NAME_BUFFER_SIZE];

// The details on the road from the top-level ditto down to the one being
// written: a detail that holds a ditto of itself, directly or further down,
// would otherwise recurse without end.
std::vector<int> open_details;
// Deeper nesting than any real product has; a file that claims more is refused
// before the recursion can exhaust the stack.
constexpr size_t kMaxDepth = KPG_LIMIT_TREE_DEPTH;

// Indexed by the hide state that set_hide_state stores in the node, so the order must follow the
// state's values and a new state needs an entry here. Entry 0 is not printed, because state 0
// takes the other log line.
const char *hide_names[] = {"show all", "HIDE_SELF", "HIDE_CHILD", "HIDE_ALL", "HIDE_SUPPRESSED"};

// Null when the entity gives no ditto body; put_structure_qx tests for that before it reads the
// transform.
const gco_ditto *ditto_body(const gco_data *slots, int ditto) {
  return static_cast<const gco_ditto *>(writer_body(slots, ditto, GCO_DITTO));
}

const gco_detail *detail_body(const gco_data *slots, int detail) {
  return static_cast<const gco_detail *>(writer_body(slots, detail, GCO_DETAIL));
}

// The ditto's transform in the row-vector convention.
void ditto_transform(const gco_ditto *ditto, double transform[16]) {
  // Copies a 3x3 matrix stored row by row into a 4x4 one, with the translation in the last row.
  // For example, matrix[5] (row 1, column 2) goes to transform[6] and translation[1] goes to
  // transform[13]. The last column ends up as 0, 0, 0, 1.
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column)
      transform[row * 4 + column] = ditto->matrix[row * 3 + column];
    transform[row * 4 + 3] = 0;
    transform[12 + row] = ditto->translation[row];
  }
  transform[15] = 1;
}

// Grows the caller's list by one entry. The list may start as null with count 0, since realloc
// then allocates. When memory runs out, the old list and its count stay valid and the detail is
// simply not recorded.
void append_detail(int **details, int *count, int detail) {
  int *grown = static_cast<int *>(realloc(*details, sizeof(int) * (*count + 1)));
  if (!grown) return;
  grown[(*count)++] = detail;
  *details = grown;
}

// A null list counts as empty, so the first ditto of a conversion needs no special case.
bool in_list(const int *details, int count, int detail) {
  for (int i = 0; details && i < count; ++i)
    if (details[i] == detail) return true;
  return false;
}

bool min_mem_mode(kvfFile *file) {
  // The link output flag is tested first and therefore wins even when min_mem_not_supported is
  // set. Without either, the recipe's conversionMode decides, and a missing entry reads as 0,
  // which is normal mode.
  if (file && (file->outputFlags & KVF_OUTPUT_LINK)) return true;
  if (writer_globals.min_mem_not_supported) {
    log_debug("Min Mem not support - (could be Part input)\n");
    return false;
  }
  return krcpNodeGetInt(writer_recipe(file), "conversionMode", 0) != 0;
}

void add_flexible_attributes(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail) {
  // Both attributes are set together or not at all. The test is made on the detail, so the library
  // component and its instances get the same marking.
  if (!is_flexible_assy(slots, detail)) return;
  kvfAssemblyAddAttribute(file, node, "Source_not_standard", "1");
  kvfAssemblyAddAttribute(file, node, "Source_flexible_assembly", "1");
}

// A CATProduct file (longer than 8 characters, ending in "duct" in any case),
// or any file of a CATIA V6 source.
bool record_in_min_mem(const char *name, int source_code) {
  // The length test also keeps name + length - 4 inside the text. "a.CATProduct" has 12 characters
  // and ends in "duct", so it passes; "product" has only 7 and is refused unless the source code
  // matches.
  size_t length = strlen(name);
  if (length > 8 && strcasecmp(name + length - 4, "duct") == 0) return true;
  return source_code == 60;
}

// Records the component file as the node's source by the translation mode
// and the "source_file_attr" setting.
void record_source_file(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail,
                        int source_code) {
  int attribute = writer_options.source_file_attribute;
  int mode = writer_globals.translation_mode;
  char *name = nullptr;
  // In normal mode only setting 1 records the file, whatever its kind. In minimum-memory mode
  // settings 1 and 2 both do, but only for names that record_in_min_mem accepts.
  if (mode == 0 && attribute == 1) {
    if (get_component_file_qx(slots, detail, &name, 1)) {
      log_info("Source_file_name = %s\n", name);
      kvfFileCreateComponent(file, node, KVF_SOURCE_OPTIONAL, name, nullptr, nullptr, nullptr,
                             nullptr);
    } else {
      log_info("No Source_file_name = %d\n", detail);
    }
  } else if (mode == 1 && (attribute == 1 || attribute == 2)) {
    if (get_component_file_qx(slots, detail, &name, 1) && record_in_min_mem(name, source_code))
      kvfFileCreateComponent(file, node, KVF_SOURCE_OPTIONAL, name, nullptr, nullptr, nullptr,
                             nullptr);
  } else {
    log_info("Source_file_name not needed\n");
  }
  // The name belongs to this function once the lookup has filled it. It starts as null, so freeing
  // it is also right on the branch that never asks for a name.
  free(name);
}

// The component-id attribute of the ditto replaces the id (format names the log line).
void apply_component_id(kvfAssembly *node, gco_data *slots, int ditto, const char *format) {
  // Must run after set_ditto_id, since the later kvfAssemblySetId is the one that is to count. The
  // format is handed to the log as it is and must take two ints: the new id, then the ditto.
  if (!writer_options.process_comp_id || !writer_globals.comp_id_attr_name[0]) return;
  const attribute *a = writer_named_attribute(slots, ditto, writer_globals.comp_id_attr_name);
  if (!a || a->value_count < 1 || !a->values) return;
  // -1 stands for "no id", so an attribute that holds -1 leaves the node's id as it was, as does a
  // value of another type.
  long id = -1;
  if (a->value_type == 'i') {
    id = a->values[0].i;
  } else if (a->value_type == 't' && a->values[0].t) {
    char *end = nullptr;
    id = strtol(a->values[0].t, &end, 10);
    // strtol leaves end at the start when it reads no digits, which tells "abc" from a real "0".
    // Trailing text is tolerated: "12abc" gives 12.
    if (end == a->values[0].t) id = -1;
  }
  if (id == -1) return;
  char text[32];
  snprintf(text, sizeof text, "%ld", id);
  log_info(format, static_cast<int>(id), ditto);
  kvfAssemblySetId(node, text);
}

// Reads the node's name for the log, so callers set the name first if it is to appear there. The
// format must take one string. Only a show flag of 'n' hides the node; how it is hidden comes from
// writer_hide_state.
void set_hide_state(kvfAssembly *node, gco_data *slots, int ditto, const char *shown_format) {
  uint8_t state = slots[ditto].header->show == 'n' ? writer_hide_state() : 0;
  node->hidden = state;
  const char *name = node->name ? node->name : "";
  if (state == 0)
    log_info(shown_format, name);
  else
    log_info("Assembly Instance [%s] is hidden - %s\n", name, hide_names[state]);
}

void set_ditto_id(kvfAssembly *node, int ditto) {
  char text[32];
  snprintf(text, sizeof text, "%d", ditto);
  kvfAssemblySetId(node, text);
}

// The dittos among the detail's members go through the structure writer with
// the node as parent.
void put_member_dittos(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int **details,
                       int *count, int source_code, int verbose) {
  // A null body ends the loop at once. Results of the members are not collected: a refused ditto
  // is skipped and its siblings are still written.
  const gco_detail *body = detail_body(slots, detail);
  for (int i = 0; body && i < body->nmembers; ++i)
    if (writer_type(slots, body->members[i]) == GCO_DITTO)
      put_structure_qx(file, node, slots, body->members[i], details, count, source_code, verbose);
}

} // namespace

// Recursive entry point for one ditto. In normal mode the first ditto of a detail builds the
// library component and an instance of it, and later ones add only an instance. If dittos 20 and
// 21 both place detail 7, ditto 20 creates the component and lists 7, and ditto 21 finds it listed
// and goes straight to create_assy_instance_qx. In minimum-memory mode the list does not hold back
// later dittos, because each external reference is a node of its own.
int put_structure_qx(kvfFile *file, kvfAssembly *parent, gco_data *slots, int ditto, int **details,
                     int *count, int source_code, int verbose) {
  const gco_ditto *body = ditto_body(slots, ditto);
  if (!body || !details || !count) return -1;
  double transform[16];
  ditto_transform(body, transform);
  const int detail = body->detail;
  // Only details still open on this branch are refused; the same detail placed twice side by side
  // is normal reuse and passes.
  if (std::find(open_details.begin(), open_details.end(), detail) != open_details.end()) {
    log_error("Ditto %d places detail %d inside itself - not written\n", ditto, detail);
    ++write_error_state;
    return -1;
  }
  if (open_details.size() >= kMaxDepth) {
    log_error("Ditto %d is nested deeper than %d levels - not written\n", ditto,
              static_cast<int>(kMaxDepth));
    ++write_error_state;
    return -1;
  }
  // Every return above comes before this push, and the function has no return between here and the
  // pop, which keeps the stack matched to the recursion. A new early return below must pop first.
  open_details.push_back(detail);
  const bool listed = in_list(*details, *count, detail);
  const bool min_mem = min_mem_mode(file);
  // record_source_file and create_external_ref_qx read the mode from this global, so it has to be
  // set before either runs.
  writer_globals.translation_mode = min_mem ? 1 : 0;
  int result = 0, reference = 0;
  if (!listed || min_mem) {
    check_expanded_node(slots, detail);
    // An expanded detail is written in full even in minimum-memory mode, as a component with its
    // instance, instead of as a reference to its own file.
    if (!min_mem || writer_globals.expanded) {
      copy_source_file(file, slots, detail, 0);
      result = create_component_qx(file, parent, slots, detail, ditto, details, count, source_code,
                                   verbose);
      create_assy_instance_qx(file, parent, transform, slots, detail, ditto, verbose);
    } else {
      reference = create_external_ref_qx(file, parent, transform, slots, detail, ditto, details,
                                         count, source_code, verbose);
      result = reference == -1 ? -1 : 0;
    }
    // Listed whether or not the creation succeeded, so in normal mode a failed detail is not built
    // again for each further ditto.
    append_detail(details, count, detail);
  }
  // A result of 1 from create_external_ref_qx means its node already hangs under the parent with
  // the transform; another instance would place the part twice. With 0 only a library component
  // was made, so the instance is still owed.
  if ((listed && !min_mem) || (min_mem && reference != 1 && !writer_globals.expanded))
    create_assy_instance_qx(file, parent, transform, slots, detail, ditto, verbose);
  open_details.pop_back();
  return result;
}

// Builds the library component of a detail: name, source file, geometry, attributes, then its
// members. It does not place the component; put_structure_qx calls create_assy_instance_qx for
// that. Returns 0, or -1 when the name or required geometry is missing.
int create_component_qx(kvfFile *file, kvfAssembly *, gco_data *slots, int detail, int ditto,
                        int **details, int *count, int source_code, int verbose) {
  detail_name[0] = '\0';
  if (get_detail_name_qx(slots, detail, detail_name, verbose) != 0) {
    kpgError(1, 1, "RK create component - Failed to obtain detail name for id=%d\n", detail);
    return -1;
  }
  writer_monitor("RK: create component [%s]\n", detail_name);
  log_info("Create Component %s - translation mode %d source file flgs %d\n", detail_name,
           writer_globals.translation_mode, writer_options.source_file_attribute);
  kvfAssembly *node = kvfAssemblyCreate();
  record_source_file(file, node, slots, detail, source_code);
  kvfAssemblySetName(node, detail_name);
  if (file && file->topLibrary) kvfAssemblyAddChild(file->topLibrary, node);
  // The tag is the key by which create_assy_instance_qx later finds this component among the top
  // library's children.
  set_component_detail_tag(node, detail);
  // The name buffer is shared with the calls below: keep the component's own.
  std::string name = detail_name;
  int geometry =
      put_component_geom_qx(file, node, slots, detail, ditto, name.c_str(), source_code, verbose);
  add_qx_attributes(file, node, slots, detail, 0, source_code, 1);
  add_flexible_attributes(file, node, slots, detail);
  // -1 stands for a detail without geometry. Unless empty parts are allowed, the function stops
  // here, before the member dittos; the node is in the top library by then.
  if (geometry == -1) {
    if (!writer_options.create_empty_parts) {
      log_error("Missing geometry for node %s\n", name.c_str());
      return -1;
    }
    log_info("Empty Part node : %s\n", name.c_str());
    write_empty_part_qx(file, node, nullptr);
  }
  // A shape file that could not be written fails the conversion: it must not
  // end as a success with the part's geometry missing.
  if (node->shape && !writer_env("RK_V5_JYW_DONT_FREE_SHAPE") &&
      kvfFileWriteAssemblyShape(file, node) < 0) {
    log_error("Failed to write the shape of component %s\n", name.c_str());
    ++write_error_state;
  }
  // The component node becomes the parent, so nested instances hang under the component once and
  // show up wherever it is instanced.
  put_member_dittos(file, node, slots, detail, details, count, source_code, verbose);
  return 0;
}

// Places an existing library component under the parent. The component must already be in the top
// library with its detail tag; if it is not found, the function returns -1 before creating a node,
// leaving the parent unchanged.
int create_assy_instance_qx(kvfFile *file, kvfAssembly *parent, const double transform[16],
                            gco_data *slots, int detail, int ditto, int verbose) {
  detail_name[0] = '\0';
  if (get_detail_name_qx(slots, detail, detail_name, verbose) != 0) {
    kpgError(1, 1, "Failed to obtain detail name for id=%d\n", detail);
    return -1;
  }
  kvfAssembly *component = nullptr;
  // A linear search that stops at the first match. With instance names switched on, the child's
  // name must equal the detail's name as well as its tag.
  for (kvfAssembly *child = file && file->topLibrary ? file->topLibrary->firstChild : nullptr;
       child && !component; child = child->next) {
    if (get_component_detail_tag(child) != detail) continue;
    if (writer_options.add_comp_inst_names && (!child->name || strcmp(child->name, detail_name)))
      continue;
    component = child;
  }
  if (!component) {
    kpgError(1, 1, "Failed to find Library [%s] to instance\n", detail_name);
    return -1;
  }
  kvfAssembly *instance = kvfAssemblyCreate();
  set_instance_colour_qx(file, instance, slots, ditto);
  // Turns false only when a wanted instance name cannot be read; the instance is then still
  // placed, but without a name, an id or a PMI entry.
  bool identified = true;
  if (writer_options.add_comp_inst_names) {
    instance_name[0] = '\0';
    if (get_detail_name_qx(slots, ditto, instance_name, verbose) == 0)
      kvfAssemblySetName(instance, instance_name);
    else
      identified = false;
  } else {
    log_info("Component Instance Name omitted id %d\n", ditto);
  }
  if (identified) {
    if (!writer_options.disable_captures) {
      set_ditto_id(instance, ditto);
      // Registered with the same ditto number that was just set as the node's id, before a
      // component-id attribute can replace that id.
      writer_pmi().add_ditto_detail(ditto, detail);
    }
    apply_component_id(instance, slots, ditto, "kvfAssemblySetId =  %d - was %d\n");
  }
  set_hide_state(instance, slots, ditto, "Assembly Instance [%s] is show all\n");
  kvfAssemblySetTransform(file, instance, transform);
  kvfAssemblyAddChild(parent, instance);
  add_flexible_attributes(file, instance, slots, detail);
  if (writer_options.instance_attributes) add_instance_attrs(file, instance, slots, ditto);
  kvfAssemblySetAssemblyInstance(instance, component);
  return 0;
}

// Minimum-memory counterpart of create_component_qx. Returns 1 when the detail has a component
// name and the node is placed as a link to its file, 0 when it became a library component that
// still needs an instance, and -1 on failure.
int create_external_ref_qx(kvfFile *file, kvfAssembly *parent, const double transform[16],
                           gco_data *slots, int detail, int ditto, int **details, int *count,
                           int source_code, int verbose) {
  detail_name[0] = instance_name[0] = reference_name[0] = '\0';
  if (get_detail_name_qx(slots, detail, detail_name, verbose) != 0) {
    kpgError(1, 1, "Failed to obtain detail name for id=%d\n", detail);
    return -1;
  }
  // Copied because the shared buffers are overwritten when put_member_dittos comes back into this
  // function for a nested detail.
  std::string name = detail_name;
  const bool reference = get_component_name_qx(file, slots, detail, reference_name) == 0;
  std::string link_name = reference_name;
  kvfAssembly *node = kvfAssemblyCreate();
  add_qx_attributes(file, node, slots, detail, 1, source_code, 0);
  if (writer_options.instance_attributes) {
    bool root_attrs = writer_env("RK_V5_JYW_MM_ADD_ROOT_ATTRS");
    // Attributes of the ditto go to details with a component name, and to the others only when the
    // leaf variable is set. The root variable moves them from the node to its parent.
    if (reference || writer_env("RK_V5_JYW_MM_ADD_LEAF_ATTRS"))
      add_qx_attributes(file, root_attrs ? parent : node, slots, ditto, 1, source_code, 0);
  }
  if (!reference && writer_options.write_pmi && !writer_globals.pmi_assoc_old)
    put_component_pmi_qx(file, node, slots, detail, ditto, "");
  set_component_detail_tag(node, detail);
  set_hide_state(node, slots, ditto, "Assembly Instance [%s] is visible  (min mem)\n");
  // Without a component name there is nothing to link to, so the node is kept as a library
  // component and its member dittos are written below it. It gets no transform here; that belongs
  // to the instance made afterwards.
  if (!reference) {
    kvfAssemblySetName(node, name.c_str());
    if (writer_globals.translation_mode == 1 && writer_options.source_file_attribute != 0) {
      char *file_name = nullptr;
      if (get_component_file_qx(slots, detail, &file_name, 1) &&
          record_in_min_mem(file_name, source_code))
        kvfFileCreateComponent(file, node, KVF_SOURCE_OPTIONAL, file_name, nullptr, nullptr,
                               nullptr, nullptr);
      free(file_name);
    }
    if (file && file->topLibrary) kvfAssemblyAddChild(file->topLibrary, node);
    add_flexible_attributes(file, node, slots, detail);
    const gco_detail *body = detail_body(slots, detail);
    // A detail without members counts as empty here; no geometry is built in this mode to judge
    // by.
    if (!body || body->nmembers <= 0) {
      if (!writer_options.create_empty_parts) {
        log_error("Missing geometry for node %s\n", name.c_str());
        return -1;
      }
      write_empty_part_qx(file, node, nullptr);
    }
    put_member_dittos(file, node, slots, detail, details, count, source_code, verbose);
    return 0;
  }
  set_instance_colour_qx(file, node, slots, ditto);
  instance_name[0] = '\0';
  // The lookup on the ditto decides whether the node gets an id at all; its text is used as the
  // name only when instance names are on. Otherwise the detail's name is taken, except for a
  // positional assembly, where the node stays unnamed.
  if (get_detail_name_qx(slots, ditto, instance_name, verbose) == 0) {
    if (writer_options.add_comp_inst_names)
      kvfAssemblySetName(node, instance_name);
    else if (kept_options.positional_assembly)
      log_info("Component Name [%s] x-ref (NOT SET FOR PA)\n", name.c_str());
    else
      kvfAssemblySetName(node, name.c_str());
    if (!writer_options.disable_captures) set_ditto_id(node, ditto);
    apply_component_id(node, slots, ditto, "kvfAssemblySetId =  %d - was %d (x-ref)\n");
  }
  if (writer_env("RKC_EXT_REF")) {
    log_debug("\nCreating external reference for Instance ... %s Component ... %s\n",
              node->name ? node->name : "", link_name.c_str());
    printf("\nCreating external reference for Instance ... %s Component ... %s\n",
           node->name ? node->name : "", link_name.c_str());
  }
  kvfAssemblySetTransform(file, node, transform);
  kvfAssemblyAddChild(parent, node);
  add_flexible_attributes(file, node, slots, detail);
  char *linked = nullptr;
  // The detail's file is the preferred link target; the component name read at the start is the
  // fallback.
  if (get_component_file_qx(slots, detail, &linked, 1)) {
    if (writer_env("RK_V5_JYW_MIN_MEM_LINK_SOURCE_TEST")) {
      // Cuts at the last dot only: "bolt.CATPart" becomes "bolt", and "a.b.prt" becomes "a.b".
      if (char *dot = strrchr(linked, '.')) *dot = '\0';
      log_info("Set Link Source (name only) = [%s]\n", linked);
    } else {
      log_info("Set Link Source [%s]\n", linked);
    }
    kvfFileCreateComponent(file, node, KVF_SOURCE_OWN_JOB, linked, nullptr, nullptr, nullptr,
                           nullptr);
  } else {
    kvfFileCreateComponent(file, node, KVF_SOURCE_OWN_JOB, link_name.c_str(), nullptr, nullptr,
                           nullptr, nullptr);
  }
  free(linked);
  return 1;
}

// Leaves its answer in writer_globals.expanded, which put_structure_qx reads right after the call.
// The value is cleared first, so that an earlier detail's answer does not linger when part
// expansion is off.
void check_expanded_node(gco_data *slots, int detail) {
  writer_globals.expanded = 0;
  if (writer_options.part_expansion == 0) return;
  writer_globals.expanded = has_expand_node_attribute(slots, detail);
  log_info("Check for expanded node (detail %d) : %s\n", detail,
           writer_globals.expanded ? "EXPANEDED" : "NOT EXPANDED");
}

// Accepts any id: negative ones, ids past the entity count and a null slot array give 0 before the
// array is touched. The bounds tests must stay ahead of the attribute test, which indexes the
// array.
int is_flexible_assy(gco_data *slots, int id) {
  if (writer_options.no_flex_attr || id < 0 || !slots || id >= writer_entity_count() ||
      !slots[id].attributes)
    return 0;
  if (!writer_has_key(slots, id, 71107)) return 0;
  log_info("is_flexible_assy %d  - TRUE\n", id);
  return 1;
}

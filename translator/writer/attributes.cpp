// Attributes of nodes and instances: the entity attributes that reach the
// viewer, under which names (the attribute filter file and the omit list),
// the model-based-definition parameters, the mass-property attributes, the
// attributes of dittos on instance nodes, and the "Layer" grouping value.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvf.h"
#include "writer_internal.h"

namespace {

// Texts read once per process.
bool omit_list_read = false;
std::string omit_list;
bool filter_paths_built = false;
std::string default_filter, sub_part_filter;

constexpr int KEY_MBD_NAME = 44448;
constexpr int KEY_MBD_VALUE = 44449;
constexpr int KEY_MASS_PROPS = 80001;

// The viewer text of an attribute's first value.
std::string value_text(const attribute &a) {
  if (a.value_count < 1 || !a.values) return std::string();
  char text[128];
  switch (a.value_type) {
    case 'd':
      snprintf(text, sizeof text, "%f", a.values[0].d);
      break;
    case 'f':
      snprintf(text, sizeof text, "%f", static_cast<double>(a.values[0].f));
      break;
    case 'i':
      snprintf(text, sizeof text, "%d", a.values[0].i);
      break;
    case 's':
      snprintf(text, sizeof text, "%d", a.values[0].s);
      break;
    case 'c':
      snprintf(text, sizeof text, "%c", a.values[0].c);
      break;
    case 't':
      // The text is returned directly, so it may be longer than the 128-byte buffer that bounds
      // the other kinds. A null pointer becomes an empty string.
      return gco_attribute_holds_strings(&a) && a.values[0].t ? a.values[0].t : "";
    default:
      return std::string();
  }
  return text;
}

// "CATIA_MODEL" values keep only the file name of the path they hold.
std::string model_file_name(const std::string &path) {
  // Both separators count, whatever the platform: "C:\parts\wheel.model" gives "wheel.model", and
  // a path that ends in a separator gives an empty name.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void build_filter_paths(void) {
  if (filter_paths_built) return;
  // Set before the environment is read, so an unset RK_INST is not looked up again; both paths
  // then stay empty and filter_file() answers null unless an option names a file.
  filter_paths_built = true;
  const char *inst = getenv("RK_INST");
  if (inst) {
    default_filter = std::string(inst) + "/data/RodoZora/defaultAttrFilter.txt";
    sub_part_filter = std::string(inst) + "/data/RodoZora/defaultSubPartAttrFilter.txt";
  }
}

const char *filter_file(void) {
  build_filter_paths();
  // This case does not fall back on the general filter: without a sub-part option or default the
  // answer is null, even when attr_filter_file is set.
  if (current_file_type == 1 && root_file_type == 2) {
    log_info("Attr Filter - min mem - use part attr filter\n");
    if (writer_options.sub_part_attr_filter_file) return writer_options.sub_part_attr_filter_file;
    return sub_part_filter.empty() ? nullptr : sub_part_filter.c_str();
  }
  if (writer_options.attr_filter_file) return writer_options.attr_filter_file;
  return default_filter.empty() ? nullptr : default_filter.c_str();
}

bool is_design(const gco_data *slots, int id) { return writer_type(slots, id) == GCO_DESIGN; }

// Names that occur more than once in the entity's list.
bool name_repeats(const attribute_list *list, const char *name) {
  int seen = 0;
  for (int i = 0; i < list->count; ++i)
    if (strcmp(list->items[i].name, name) == 0) ++seen;
  // The attribute asked about is itself in the list and counts as one, so a repeat needs at least
  // two hits.
  return seen > 1;
}

// Writes one attribute under the name the filter answers with. The filter hands over the display
// name as an allocated string, which is freed here after the write; on the omit path it is still
// null and there is nothing to free.
void write_kept(kvfFile *file, kvfAssembly *node, const attribute &a, bool model_reduction,
                const char *format) {
  char *display = nullptr;
  if (read_attr_filter_list(a.name, &display)) {
    log_info("Attribute Filter omit attr [%s] \n", a.name);
    return;
  }
  if (!display) return;
  log_info(format, a.name, display);
  std::string value = value_text(a);
  // The test is on the display name, so an attribute that the filter file renames to "CATIA_MODEL"
  // is shortened too, while one renamed away from it keeps its full path.
  if (model_reduction && strcmp(display, "CATIA_MODEL") == 0 && a.value_type == 't')
    value = model_file_name(value);
  kvfAssemblyAddAttribute(file, node, display, value.c_str());
  free(display);
}

// The parameter pairs of model-based definition, in the order they complete.
void write_parameters(kvfFile *file, kvfAssembly *node, const gco_data *slots, int id) {
  const attribute_list *list = slots[id].attributes;
  const char *name = nullptr, *value = nullptr;
  const char *entity_name = get_last_name_attribute(const_cast<gco_data *>(slots), id);
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.value_type != 't' || a.value_count < 1 || !a.values) continue;
    if (a.key == KEY_MBD_NAME) name = a.values[0].t;
    if (a.key == KEY_MBD_VALUE) value = a.values[0].t;
    if (!name || !value) continue;
    char *display = nullptr;
    if (read_attr_filter_list(name, &display)) {
      log_info("Attribute Filter omit attr [%s] \n", name);
    } else if (display) {
      std::string shown = display;
      const char *found = entity_name && *entity_name ? strstr(display, entity_name) : nullptr;
      // Style 2 drops everything up to and including the entity name, plus one separator
      // character. With entity "Hole.1", "Hole.1.Diameter" leaves ".Diameter" and shows
      // "Diameter". At least two characters must remain, or nothing would be left after the
      // separator; "Hole.1." therefore keeps its full name, as in style 1.
      if (writer_options.mbd_style == 2 && found && strlen(found + strlen(entity_name)) >= 2) {
        shown = found + strlen(entity_name) + 1;
        log_debug("Model Based Definitioin parameter style 2 [%s] = [%s]\n", shown.c_str(), value);
      } else if (writer_options.mbd_style == 2) {
        log_debug("Model Based Definitioin parameter style 2 -> 1 [%s] = [%s]\n", shown.c_str(),
                  value);
      } else {
        log_debug("Model Based Definitioin parameter style 1 [%s] = [%s]\n", shown.c_str(), value);
      }
      kvfAssemblyAddAttribute(file, node, shown.c_str(), value ? value : "");
    }
    free(display);
    // Cleared for omitted pairs as well, so that the value of an omitted parameter cannot be
    // joined to the next name.
    name = value = nullptr;
  }
}

// Takes the first attribute with the mass-property key that holds at least five doubles; later
// ones are ignored. The array is filled only when the result is true.
bool solid_mass_properties(const gco_data *slots, int id, double values[5]) {
  int type = writer_type(slots, id);
  if (type != GCO_BREP && type != GCO_OPEN_BREP && type != GCO_FSOL && type != GCO_CSOL &&
      type != GCO_FSOL2)
    return false;
  const attribute_list *list = slots[id].attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != KEY_MASS_PROPS || a.value_type != 'd' || a.value_count < 5 || !a.values) continue;
    for (int k = 0; k < 5; ++k) values[k] = a.values[k].d;
    return true;
  }
  return false;
}

// Gathers candidate slots first, then writes three attributes for each one that carries mass
// properties. A design looks at the whole block, a detail at its own members, and another kind of
// entity writes nothing.
void write_mass_properties(kvfFile *file, kvfAssembly *node, const gco_data *slots, int id,
                           int component) {
  std::vector<int> solids;
  if (is_design(slots, id)) {
    // The design occupies a slot itself, so a count of one leaves no solid to look at.
    if (writer_entity_count() == 1) {
      log_info("Empty Part - no MPart data\n");
      return;
    }
    // Slots of every kind go in, the design included; solid_mass_properties() turns away those
    // that are not solids.
    for (int slot = 0; slot < writer_entity_count(); ++slot) solids.push_back(slot);
  } else if (const gco_detail *detail =
                 static_cast<const gco_detail *>(writer_body(slots, id, GCO_DETAIL))) {
    solids.assign(detail->members, detail->members + (detail->nmembers > 0 ? detail->nmembers : 0));
  } else {
    return;
  }
  double unit = general_options.unit_factor > 0 ? general_options.unit_factor : 1.0;
  // Divisor for one length, so volume takes its cube and area its square. With a unit factor of 1,
  // x is 1000: a volume of 2e9 becomes 2, an area of 6e6 becomes 6 and a coordinate of 500 becomes
  // 0.5. A factor of 1000 leaves the values unchanged.
  double x = 1000.0 / unit;
  int n = 0;
  for (int slot : solids) {
    double v[5];
    if (!solid_mass_properties(slots, slot, v)) continue;
    ++n;
    // Logged before scaling, so these figures differ from the written ones unless x is 1.
    log_info(is_design(slots, id) ? "Mprops attr design [%g %g %g %g %g] %d\n"
                                  : "Mprops attr detail [%g %g %g %g %g] %d\n",
             v[0], v[1], v[2], v[3], v[4], component);
    if (v[0] > 0) v[0] /= x * x * x;
    if (v[1] > 0) v[1] /= x * x;
    for (int k = 2; k < 5; ++k) v[k] /= x;
    char volume[64], area[64], centre[128];
    snprintf(volume, sizeof volume, "%g", v[0]);
    snprintf(area, sizeof area, "%g", v[1]);
    snprintf(centre, sizeof centre, "%.3f %.3f %.3f", v[2], v[3], v[4]);
    const char *names[3] = {"Volume", "Area", "CofG (x,y,z)"};
    const char *values[3] = {volume, area, centre};
    for (int k = 0; k < 3; ++k) {
      std::string label = names[k];
      // n counts the solids that had values, not the slots, so the numbering has no gaps: "Volume"
      // for the first, "Volume : 2" for the second.
      if (n > 1) label += " : " + std::to_string(n);
      kvfAssemblyAddAttribute(file, node, label.c_str(), values[k]);
    }
  }
}

} // namespace

// Writes the parameter pairs first, then the mass properties, then the remaining attributes
// through the filter. The result is 0 on every path, so it does not tell a caller whether anything
// was written.
int add_qx_attributes(kvfFile *file, kvfAssembly *node, gco_data *slots, int id, int instance, int,
                      int component) {
  log_info("\nadd_qx_attributes %d (%d) - block size %d, root type %d\n", id, instance,
           writer_globals.block_size, root_file_type);
  // An entity without an attribute list ends here, before the mass properties, even if its solids
  // carry some.
  if (!node || !slots || id < 0 || id >= writer_entity_count() || !slots[id].attributes) return 0;
  const attribute_list *list = slots[id].attributes;
  bool parameters = writer_options.mbd_style != 0 && has_mbd_parameter_attributes(slots, id);
  if (writer_options.mbd_style != 0) {
    if (parameters) write_parameters(file, node, slots, id);
    log_info("\nadd_qx_attributes parameter attributes %s\n", parameters ? "found" : "not found");
  }
  if (writer_options.mass_property_data) write_mass_properties(file, node, slots, id, component);
  bool unique_names = writer_options.part_expansion != 0 && is_design(slots, id);
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    // These went out as pairs above. With mbd_style at 0, or with one of the two keys absent, they
    // pass through as ordinary attributes.
    if (parameters && (a.key == KEY_MBD_NAME || a.key == KEY_MBD_VALUE)) continue;
    // No copy of a repeated name is kept, not even the first: A, B, A writes B alone. The raw
    // names are compared, before the filter renames them.
    if (unique_names && name_repeats(list, a.name)) continue;
    write_kept(file, node, a, true, "Attribute Name - %s Display Name - %s\n");
  }
  return 0;
}

// Unlike add_qx_attributes(), this keeps the full path in a "CATIA_MODEL" value and does not drop
// repeated names.
void add_instance_attrs(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto) {
  log_info("\ncreate assy instance - add attrs %d\n", ditto);
  if (!node || !slots || ditto < 0 || ditto >= writer_entity_count()) return;
  const attribute_list *list = slots[ditto].attributes;
  for (int i = 0; list && i < list->count; ++i)
    write_kept(file, node, list->items[i], false, "Attribute Name (inst) - %s Display Name - %s\n");
}

// Returns 1 when the attribute is to be omitted and 0 when it may be kept. The environment list
// and the instance-name rule are tried before the filter file, so a name they omit never reaches
// it. A string left in display belongs to the caller, who must free it.
int read_attr_filter_list(const char *name, char **display) {
  // Cleared before any return, so callers can test or free the pointer whichever way the function
  // ends.
  if (display) *display = nullptr;
  if (!name) return 1;
  if (writer_env("RK_DISABLE_OMIT_ATTRIBUTES")) return 0;
  if (!omit_list_read) {
    omit_list_read = true;
    if (const char *text = getenv("RK_OMIT_ATTRIBUTES")) omit_list = text;
    log_info("Attribute Filter List [%s]\n", omit_list.c_str());
  }
  if (!omit_list.empty() && omit_list.find(name) != std::string::npos) return 1;
  if (writer_options.instance_attributes && strcmp(name, "_instanceName") == 0) return 1;
  // The two functions answer in opposite senses: open_attr_filter_file() gives 0 for a name to
  // drop, which becomes 1 here.
  return open_attr_filter_file(name, display) ? 0 : 1;
}

int open_attr_filter_file(const char *name, char **display) {
  const char *path = filter_file();
  log_info("Attr Filter - filter file [%s]\n", path ? path : "");
  const char *target = nullptr;
  int code = -1;
  int found = property_map_read(path, name, &target, &code, nullptr, nullptr, nullptr);
  // Code 0 drops the name and leaves display null. Code 1 with a non-empty target renames it; any
  // other outcome, including no match, shows the attribute under its own name.
  if (found && code == 0) return 0;
  const char *shown = found && code == 1 && target && *target ? target : name;
  if (display) *display = strdup(shown);
  return 1;
}

// Adds to the destination the source attributes it lacks, judged by key and name together; where
// both lists have one, the destination's value stays. Names must not be null, since they are
// compared directly.
int merge_attributes(attribute_list *destination, attribute_list *source) {
  if (!destination || !source) {
    print_gco_error(1, "merge_attributes");
    return -1;
  }
  if (source->count <= 0) return 0;
  // Fixed before the loop, so source items are compared with the original entries alone: two equal
  // attributes in the source are both added if the destination had neither.
  const int before = destination->count;
  for (int i = 0; i < source->count; ++i) {
    const attribute &a = source->items[i];
    bool present = false;
    for (int k = 0; k < before && !present; ++k)
      present =
          destination->items[k].key == a.key && strcmp(destination->items[k].name, a.name) == 0;
    if (present) continue;
    attribute_list *grown = destination;
    if (!modify_attributes(&grown, 'e', &a)) {
      print_gco_error(6, "merge_attributes");
      // Attributes added before the failure stay in the destination; nothing is rolled back.
      return -1;
    }
  }
  return 0;
}

// The value is set on the file, not on a node: the node parameter is ignored. An entity that is
// not live leaves the previous value in place, and the result is 0 in either case.
int set_entity_id_attr_qx(kvfFile *file, kvfAssembly *, gco_data *slots, int id) {
  if (!file || !writer_is_live(slots, id)) return 0;
  char layer[32];
  snprintf(layer, sizeof layer, "%d", slots[id].header->layer);
  int index = kvfFileRegisterAttribute(file, "Layer");
  if (index >= 0) kvfFileSetAttributeValue(file, index, layer);
  return 0;
}

// The returned text still belongs to the attribute list, so callers must not free it or use it
// after the list is gone.
const char *get_last_name_attribute(gco_data *slots, int id) {
  if (!slots || id < 0 || id >= writer_entity_count() || !slots[id].attributes) return nullptr;
  const attribute_list *list = slots[id].attributes;
  const char *name = nullptr;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    // The loop runs on after a match so that the last tag wins, even if its text is null.
    if (a.key == GCO_KEY_TAG && a.value_type == 't' && a.value_count > 0 && a.values)
      name = a.values[0].t;
  }
  return name;
}

int has_mbd_parameter_attributes(gco_data *slots, int id) {
  // Checks that both keys are present, not that they form text pairs, so write_parameters() may
  // still find nothing to write.
  return writer_has_key(slots, id, KEY_MBD_NAME) && writer_has_key(slots, id, KEY_MBD_VALUE);
}

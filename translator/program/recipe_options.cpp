// Option words derived from the recipe and the run: positional and
// depth-limited assembly reading, the recipe's translator switches, the
// save-as requests of the writer legs and the 3D PDF publish mode.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "krcp.h"
#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"
#include "program_internal.h"
#include "rk_program.h"
#include "rk_writer.h"

// Raised by the recipe or an alternative-file request here, and by an environment variable in
// write_stage, which then runs the leg.
int save_as_jt = 0;
int save_as_3dpdf = 0;
// 1 publishes with the file in publish_template, 2 with the "STD" template, and 3 exports without
// publishing.
int publish_mode = 3;
// Owned heap copy, or null; replace it through set_owned so that the old string is freed.
char *publish_template = nullptr;
char *jt_config_file = nullptr;

void rk_monitor(uint32_t topic, const char *format, ...) {
  // Tested first, so a topic that is off costs no formatting.
  if (!kpgMonitorOn(RK_PROGRAM_MODULE, topic)) return;
  va_list args;
  va_start(args, format);
  char text[1024];
  // A longer message is cut to 1023 characters. The finished text is printed through "%s" so that
  // a percent sign inside it is not read as a format again.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  kpgMonitorPrint(RK_PROGRAM_MODULE, "%s", text);
}

void rk_debug_trace(const char *format, ...) {
  if (!debug_trace_switch) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  // Flushed per call, so the trace up to this point is out even if the process ends abruptly.
  fflush(stdout);
}

kregNode *rk_recipe_node(kvfFile *file) {
  return file && file->recipe ? file->recipe->adapterNode : nullptr;
}

namespace {

// The old string is freed before the new one is copied, so value must not point into the string
// that *target holds.
void set_owned(char **target, const char *value) {
  free(*target);
  *target = value ? strdup(value) : nullptr;
}

// Sets a recipe value of the object's adapter section, creating the section.
void set_recipe_value(kvfFile *file, const char *key, const char *value) {
  if (!file || !file->recipe) return;
  krcpFile *recipe = file->recipe;
  // The created section is stored in the recipe, so later rk_recipe_node calls find it. A node
  // pointer fetched earlier does not change with it.
  if (!recipe->adapterNode)
    recipe->adapterNode = kregNodeGetCreateChildFromName(recipe->tree, "adapter", 1);
  kvfRecipeSetPathValue(recipe->adapterNode, key, value);
}

// Positional assembly reading is asked for by a worker's conversion type or
// by the test switch of the environment.
void decide_positional_assembly(void) {
  rk_debug_trace("DEBUG: poss ass reset\n");
  // Cleared for each call so that a decision made for an earlier job does not carry over.
  kept_options.positional_assembly = 0;
  bool simulated = getenv("RK_TEST_WORKER_MODE") != nullptr;
  if (simulated)
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Worker Mode - Enabled (simulation)\n");
  if (simulated || kvconGetRunMode() == 3) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Worker Mode - Enabled\n");
    int type = kvconGetConversionType();
    if (type == 1 || type == 3) {
      kept_options.positional_assembly = 1;
      rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Positional Assembly - Enabled\n");
    }
  }
  // The test switch works outside worker mode too, and whatever the conversion type is.
  if (!kept_options.positional_assembly && getenv("RK_TEST_POSITIONAL_ASSY")) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Positional Assembly - Enabled\n");
    kept_options.positional_assembly = 1;
  }
}

void add_number(rk_word_vector *words, int value) {
  rk_words_add(words, std::to_string(value).c_str());
}

// A part adds no words. Positional reading adds its own and returns before the recipe is looked
// at. Otherwise the recipe and the job's file depth decide.
void assembly_reading(kvfFile *file, rk_word_vector *words) {
  if (part_flag) {
    rk_debug_trace("DEBUG: - PART - ignore PA & assy processing\n");
    return;
  }
  rk_debug_trace("DEBUG: poss ass %d\n", kept_options.positional_assembly);
  if (kept_options.positional_assembly) {
    rk_words_add(words, "rd_assy_lite");
    rk_words_add(words, "rd_assy_depth");
    // Without the variable the depth already in kept_options is used. Text that does not start
    // with a number becomes 0 through atoi.
    if (const char *depth = getenv("RK_POSITIONAL_ASSY_DEPTH"))
      kept_options.positional_assembly_depth = atoi(depth);
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Possitional Assembly Enabled (depth %d)\n",
               kept_options.positional_assembly_depth);
    add_number(words, kept_options.positional_assembly_depth);
    // decide_catproduct tests this flag: with it set, a CATProduct input is read for its structure
    // only.
    if (file) file->outputFlags |= KVF_OUTPUT_LINK;
    return;
  }
  kregNode *node = rk_recipe_node(file);
  int lite = krcpNodeGetInt(node, "AssemblyRead", 0);
  // Only the first callback writes conversionMode. decide_catproduct reads it back, and a value
  // other than 0 has the same effect there as the link flag.
  if (lite == 2 && callback_count == 1) {
    rk_debug_trace("DEBUG: Lite read force min mem\n");
    set_recipe_value(file, "conversionMode", "1");
  }
  int recipe_depth = krcpNodeGetInt(node, "AssemblyReadDepth", 0);
  int file_depth = kvconGetFileDepth();
  // The job's file depth goes before the recipe's: 2 and 5 give 2, 0 and 5 give 5. With both below
  // 1 the depth is 0 and no depth word is added.
  int depth = file_depth >= 1 ? file_depth : recipe_depth >= 1 ? recipe_depth : 0;
  // A recipe depth on its own does not ask for lite reading: AssemblyRead 0 with AssemblyReadDepth
  // 3 and no file depth adds just "rd_assy_depth 3".
  if (lite > 0 || file_depth > 0) rk_words_add(words, "rd_assy_lite");
  if (depth > 0) {
    if (file) file->outputFlags |= KVF_OUTPUT_LINK;
    rk_words_add(words, "rd_assy_depth");
    add_number(words, depth);
  }
  // From the second callback on, convert_file sees this flag and, for a CATProduct read by
  // structure, returns 0 before starting the reader.
  if (lite > 0 && callback_count > 1) {
    rk_debug_trace("DEBUG: Lite read setting stop assy read flag (for sub-catproduct)\n");
    stop_assembly_read = 1;
  }
}

// Recipe switches that add one word when their value is 1.
struct KeyWord {
  const char *key;
  const char *word;
};

// A switch that needs one word and nothing else takes a row here. Those that add several words or
// set a variable are handled in recipe_switches.
const KeyWord switch_words[] = {{"ReadPLanes", "read_planes"},
                                {"ReadHiddenGeom", "read_hidden_geometry"},
                                {"ReadHiddenViews", "read_hidden_views"},
                                {"DisableFaceColour", "disable_face_colours"},
                                {"DisableSolids", "disable_solids"},
                                {"DisableSurfaces", "disable_skins"},
                                {"DisablePoints", "disable_points"},
                                {"DisableWireframe", "disable_wireframe"},
                                {"DisableAttributes", "disable_attributes"},
                                {"Use3DCurves", "use_3D_curves"},
                                {"ConvertCurves", "convert_curves"},
                                {"ConvertSurfaces", "convert_surfaces"},
                                {"Check3DCurves", "enable_validate_3D_curves"},
                                {"UsePartNames", "use_part_names"}};

void recipe_switches(kregNode *node, rk_word_vector *words) {
  // The value must be exactly 1; a missing key counts as 0.
  auto is_one = [node](const char *key) { return krcpNodeGetInt(node, key, 0) == 1; };
  if (is_one("readPMI")) {
    rk_words_add(words, "read_pmi");
    rk_words_add(words, "write_stroked_pmi");
  }
  for (const KeyWord &k : switch_words)
    if (is_one(k.key)) rk_words_add(words, k.word);
  // The save-as switches set variables instead of adding words, because write_stage starts those
  // legs itself after the read.
  if (is_one("SaveAsPDF")) save_as_3dpdf = 1;
  if (is_one("SaveAsJT")) save_as_jt = 1;
  if (is_one("MassProps")) rk_words_add(words, "mprops");
  const char *attribute = krcpNodeGetString(node, "ComponentIdAttr", nullptr);
  // The second key is consulted only when the first has no value.
  if (!attribute) attribute = krcpNodeGetString(node, "compIdParam", nullptr);
  if (attribute) {
    rk_words_add(words, "comp_id_attr_name");
    rk_words_add(words, attribute);
  }
  if (is_one("ComponentIdOccTreeEnabled")) rk_words_add(words, "create_occurrence_tree");
  if (is_one("ComponentIdEnabled")) rk_words_add(words, "process_comp_id");
  // Both strings are replaced on every call, so a recipe without the key clears what an earlier
  // recipe left.
  set_owned(&publish_template, krcpNodeGetString(node, "Template3DPDF", nullptr));
  set_owned(&jt_config_file, krcpNodeGetString(node, "JTConfFile", nullptr));
  if (is_one("EnableInstanceAttributes")) rk_words_add(words, "enable_instance_attributes");
  if (is_one("diagInfo")) rk_words_add(words, "info");
  if (is_one("diagDebug")) rk_words_add(words, "debug");
  int topology = krcpNodeGetInt(node, "fullTopology", 0);
  if (topology == 1) rk_words_add(words, "full_topology_brep_only");
  if (topology == 2) rk_words_add(words, "full_topology");
  // The free-form options come last, after the words derived from the switches.
  split_option_words(krcpNodeGetString(node, "additionalOptions", nullptr), words);
}

} // namespace

// Settles mode and template together: switched off gives 3, no template gives 2, a readable file
// gives 1, and an unreadable one gives 3 rather than falling back to "STD". recipe_switches must
// refresh the template before each call, since the "STD" stored by an earlier call would otherwise
// be tested as a file name.
int set_3dpdf_publish_mode(void) {
  if (getenv("RK_V5_JY_SAVE_3DPDF_PUBLISH_MODE_OFF")) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Save 3D PDF - PUBLISH mode off\n");
    set_owned(&publish_template, nullptr);
    return publish_mode = 3;
  }
  if (!publish_template) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Save 3D PDF - PUBLISH mode STD template\n");
    set_owned(&publish_template, "STD");
    return publish_mode = 2;
  }
  if (file_is_readable(publish_template)) {
    rk_monitor(RK_MONITOR_SETUP,
               "RK: Quenby_RodoZora Save 3D PDF - PUBLISH mode target template\n");
    return publish_mode = 1;
  }
  rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Save 3D PDF - PUBLISH mode - disabled %d\n", 2);
  set_owned(&publish_template, nullptr);
  return publish_mode = 3;
}

void fold_recipe_options(kvfFile **file_out, rk_word_vector *words) {
  if (!words) return;
  kvfFile *file = file_out ? *file_out : nullptr;
  // The first three words are program, input and output, so options exist only from the fourth on.
  // This runs before any derived word is added and so sees only the words that were handed in.
  if (words->count >= 4) parse_writer_words(words->count, words->words);
  // Must come before assembly_reading, which acts on the positional flag set here.
  decide_positional_assembly();
  assembly_reading(file, words);
  // The node is fetched only now because assembly_reading may just have created the adapter
  // section.
  recipe_switches(rk_recipe_node(file), words);
  // These requests can only turn a leg on; a save-as switch already set by the recipe stays set.
  if (is_alt_file_jt_requested()) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Alt File Format (JT) required\n");
    save_as_jt = 1;
  }
  if (is_alt_file_pdf_requested()) {
    rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora Alt File Format (3D PDF) required\n");
    save_as_3dpdf = 1;
  }
  // Comes last because it judges the template that recipe_switches has just taken from the recipe.
  set_3dpdf_publish_mode();
}

// The option-word parser: the general pass with the progress switches, the
// reader pass and the writer pass, over words 3 on of a job's vector.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"
#include "shell_internal.h"

// Turns the words of a translation job into the global settings that the rest of the translator
// reads. Tables pair option words with addresses inside the settings objects, and shared matching
// code walks them. parse_translator_options resets the state and then runs a general, a reader and
// a writer pass, each over the full list from word 3, so one word can act in several passes. The
// passes differ in letter case and in whether a taken value is looked at again. Text settings are
// owned copies, which must be freed before their object is overwritten.
rk_general_settings general_options;
rk_reader_settings reader_options;
rk_writer_settings writer_options;
// reset_translator_options doesn't touch this object, so its values last from one job to the next
// until a word changes them.
rk_kept_settings kept_options;
rk_mask_settings mask_options;

// A fresh mask lets everything through: each kind and layer is 1, and curves and surfaces start at
// RK_MASK_ANY. reset_translator_options assigns such an object to go back to this state.
rk_mask_settings::rk_mask_settings() : curves(RK_MASK_ANY), surfaces(RK_MASK_ANY) {
  for (int &kind : kinds) kind = 1;
  for (int &layer : layers) layer = 1;
}
int entity_list_switch = 1;

// The message switches start at 0, so the log functions write nothing until reset_message_switches
// or an option word turns them on.
int error_switch = 0;
int warning_switch = 0;
int info_switch = 0;
int debug_switch = 0;
int read_switch = 0;
int write_switch = 0;
int header_switch = 0;
int footer_switch = 0;
int options_switch = 0;
int screen_print_switch = 1;
int classify_switch = 0;
int xml_progress_switch = 0;
int append_progress_switch = 0;
int progress_bar_mode = 0;
int viewer_mode_switch = 0;
int quiet_switch = 0;
int polys_to_tris_switch = 1;
int debug_trace_switch = 0;

// Gives the state a job starts from before its words are read: errors, warnings, header, footer
// and options on, the detailed messages off. xml_progress_switch and debug_trace_switch are not
// among the switches set here and keep their values.
void reset_message_switches(void) {
  error_switch = 1;
  warning_switch = 1;
  info_switch = 0;
  debug_switch = 0;
  read_switch = 0;
  write_switch = 0;
  header_switch = 1;
  footer_switch = 1;
  options_switch = 1;
  screen_print_switch = 1;
  classify_switch = 0;
  append_progress_switch = 0;
  progress_bar_mode = 0;
  viewer_mode_switch = 0;
  quiet_switch = 0;
  polys_to_tris_switch = 1;
  entity_list_switch = 1;
}

namespace {

// ---------------------------------------------------------------------------
// Owned texts
// ---------------------------------------------------------------------------

void set_text(char **target, const char *value) {
  // The old text is freed before the new one is copied, so value must not point into the text that
  // target already holds. A null value just clears the setting.
  free(*target);
  *target = value ? strdup(value) : nullptr;
}

template <typename Settings>
void free_texts(Settings &settings, char *Settings::*const *fields, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    free(settings.*fields[i]);
    settings.*fields[i] = nullptr;
  }
}

// Lists the owned text fields of the general settings. A char pointer set through set_text has to
// appear here, or reset_settings would overwrite it without freeing it.
char *rk_general_settings::*const general_texts[] = {
    &rk_general_settings::equipment_id,       &rk_general_settings::env_file,
    &rk_general_settings::component_name,     &rk_general_settings::stroked_font_map,
    &rk_general_settings::search_path,        &rk_general_settings::alt_messages_dir,
    &rk_general_settings::cops_data,          &rk_general_settings::as_command,
    &rk_general_settings::as_out_dir,         &rk_general_settings::as_out_type,
    &rk_general_settings::as_leaf_node_args,  &rk_general_settings::as_top_level_args,
    &rk_general_settings::as_update_file,     &rk_general_settings::as_top_level_name,
    &rk_general_settings::assembly_info_file, &rk_general_settings::material_mapping_file};
char *rk_reader_settings::*const reader_texts[] = {&rk_reader_settings::large_assembly_script};
char *rk_writer_settings::*const writer_texts[] = {&rk_writer_settings::comp_id_attribute,
                                                   &rk_writer_settings::pmi_rgb,
                                                   &rk_writer_settings::sub_part_attr_filter_file,
                                                   &rk_writer_settings::attr_filter_file,
                                                   &rk_writer_settings::rollup_node,
                                                   &rk_writer_settings::locator_filter,
                                                   &rk_writer_settings::task_off};

template <typename Settings, size_t N>
void reset_settings(Settings &settings, char *Settings::*const (&fields)[N]) {
  // The texts go first, because the assignment after it replaces the pointers with their defaults
  // and the old strings could no longer be reached. Assigning in place also keeps the object's
  // address, on which the option tables rely.
  free_texts(settings, fields, N);
  settings = Settings{};
}

void reset_reader_options(void) { reset_settings(reader_options, reader_texts); }

// ---------------------------------------------------------------------------
// Word matching. A row's words are separated by '|'. "~w" matches w in any
// case, "=w" exactly; a final '*' makes the entry a prefix test; other entries
// use the pass's own rule.
// ---------------------------------------------------------------------------

bool same_text(const char *a, const char *b, size_t n, bool any_case) {
  // Reads n characters from both texts without looking for an end, so the caller must have checked
  // the lengths. Only A to Z are folded, which makes the result independent of the locale.
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (any_case) {
      x = static_cast<char>(x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x);
      y = static_cast<char>(y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
    }
    if (x != y) return false;
  }
  return true;
}

// The marks are taken off before the comparison. "=fsol_vertex_norma*" loses '=' and '*' and
// becomes a case-sensitive test of the first 17 characters, so both "fsol_vertex_normal" and
// "fsol_vertex_normals" match.
bool entry_matches(const char *word, const char *entry, size_t length, bool any_case) {
  if (length && entry[0] == '~') any_case = true;
  if (length && (entry[0] == '~' || entry[0] == '=')) {
    if (entry[0] == '=') any_case = false;
    ++entry;
    --length;
  }
  bool prefix = length && entry[length - 1] == '*';
  if (prefix) --length;
  size_t word_length = strlen(word);
  // Without the final '*' the lengths must be equal, so "smart" doesn't match "smart_sketch". This
  // check also protects same_text from reading past the end of the word.
  if (prefix ? word_length < length : word_length != length) return false;
  return same_text(word, entry, length, any_case);
}

// Walks the row in place, without copying it. Each entry ends at the next '|' or at the end of the
// string, and the first match ends the walk. A null word matches nothing.
bool word_matches(const char *word, const char *entries, bool any_case) {
  if (!word) return false;
  for (const char *p = entries;;) {
    const char *end = strchr(p, '|');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    if (entry_matches(word, p, length, any_case)) return true;
    if (!end) return false;
    p = end + 1;
  }
}

// ---------------------------------------------------------------------------
// Rows that only set flags
// ---------------------------------------------------------------------------

struct Assign {
  int *target;
  int value;
};

struct FlagRow {
  const char *words;
  Assign set[3];
};

// Only the first matching row is applied, so a prefix entry hides later rows that it also covers.
// The result says whether the word was recognised, which the reader and writer passes use to skip
// the value rows.
template <size_t N>
bool apply_flag_rows(const FlagRow (&rows)[N], const char *word, bool any_case) {
  for (const FlagRow &row : rows) {
    if (!word_matches(word, row.words, any_case)) continue;
    for (const Assign &a : row.set)
      if (a.target) *a.target = a.value;
    return true;
  }
  return false;
}

// The tables below store addresses of fields inside these objects. The objects can be reset by
// assignment but must not be replaced by others, or the rows would write to the wrong place.
rk_general_settings &g = general_options;
rk_reader_settings &r = reader_options;
rk_writer_settings &w = writer_options;

// Apart from the rows marked '~', these words match only in the spellings listed, mostly all lower
// or all upper case. general_word tries the value rows first, so "map_font_stroked" is handled
// there and doesn't reach the prefix entry "map_font*".
const FlagRow general_flags[] = {
    {"write_stroked_pmi|WRITE_STROKED_PMI",
     {{&g.stroked_pmi_output, 1}, {&g.pmi_prepass, 1}, {&g.stroke_pmi, 1}}},
    {"write_non_stroked_pmi|WRITE_NON_STROKED_PMI",
     {{&g.stroked_pmi_output, 0}, {&g.pmi_prepass, 0}, {&g.stroke_pmi, 0}}},
    {"stroke_pmi|STROKE_PMI", {{&g.stroke_pmi, 1}}},
    {"stroke_all_pmi|STROKE_ALL_PMI", {{&g.stroke_pmi, 1}, {&g.stroke_all_pmi, 1}}},
    {"pp_pmi|PP_PMI", {{&g.pmi_prepass, 1}}},
    {"stroke_debug|STROKE_DEBUG|stroke_debug_on|STROKE_DEBUG_ON", {{&g.stroke_debug, 1}}},
    {"no_stroke_debug|NO_STROKE_DEBUG|stroke_debug_off|STROKE_DEBUG_OFF", {{&g.stroke_debug, 0}}},
    {"pmi_attr|PMI_ATTR", {{&g.pmi_polyline_attributes, 1}}},
    {"mprops|MPROPS", {{&g.mass_props_print, 11295}}},
    {"mprops_off|MPROPS_OFF", {{&g.mass_props_print, 0}}},
    {"smart|SMART", {{&g.feature_processing, 1}}},
    {"smart_sketch|SMART_SKETCH", {{&g.sketch_features, 1}, {&g.feature_processing, 1}}},
    {"non_assoc|NON_ASSOC", {{&g.associative_dims, 25497}}},
    {"assoc|ASSOC", {{&g.associative_dims, 0}}},
    {"pt_assoc|PT_ASSOC", {{&g.point_associative_dims, 1}}},
    {"no_pt_assoc|NO_PT_ASSOC", {{&g.point_associative_dims, 0}}},
    {"quiet|QUIET", {{&quiet_switch, 1}}},
    {"verbose|VERBOSE", {{&quiet_switch, 0}}},
    {"draft|DRAFT", {{&g.drafts, 2}}},
    {"struct_read|STRUCT_READ", {{&g.catproduct, 1}}},
    {"viewer|VIEWER", {{&viewer_mode_switch, 1}}},
    {"print_mask|PRINT_MASK", {{&g.mask_print, 1}}},
    {"print_mask_layer|PRINT_MASK_LAYER", {{&g.mask_print, 2}}},
    {"no_concat_assy|NO_CONCAT_ASSY|uncontained|UNCONTAINED", {{&g.top_name_prefix, 0}}},
    {"concat_assy|CONCAT_ASSY|contained|CONTAINED", {{&g.top_name_prefix, 1}}},
    {"delete_parts|DELETE_PARTS|overwrite|OVERWRITE", {{&g.delete_parts, 1}}},
    {"use_parts|USE_PARTS|no_overwrite|NO_OVERWRITE", {{&g.delete_parts, 0}}},
    {"alt_messages_off|ALT_MESSAGES_OFF", {{&g.alt_messages, 0}}},
    {"no_level0_msg|NO_LEVEL0_MSG", {{&g.level0_messages, 0}}},
    {"ent_messages|ENT_MESSAGES", {{&g.entity_messages, 1}, {&read_switch, 1}, {&write_switch, 1}}},
    {"no_ent_messages|NO_ENT_MESSAGES",
     {{&g.entity_messages, 0}, {&read_switch, 0}, {&write_switch, 0}}},
    {"bsh|BSH", {{&g.bsh, 1}}},
    {"map_fig*|mapfig*|MAPFIG*|MAP_FIG*", {{&g.figure_mapping, 1}}},
    {"map_font*|mapfont*|MAPFONT*|MAP_FONT*", {{&g.font_mapping, 1}}},
    {"order_domain*|orderdomain*|ORDER_DOMAIN*|ORDERDOMAIN*", {{&g.domain_ordering, 1}}},
    {"csg_brep|CSG_BREP", {{&g.csg_brep, 1}}},
    {"merge_sewn_edges|MERGE_SEWN_EDGES", {{&g.merge_sewn_edges, 1}}},
    {"surf_check|SURF_CHECK|surf_chck|SURF_CHCK", {{&g.surface_check, 1}}},
    {"plot_surf_check_error_pts|PLOT_SURF_CHECK_ERROR_PTS|plot_surf_chck_error_pts|"
     "PLOT_SURF_CHCK_ERROR_PTS",
     {{&g.plot_surface_check_errors, 1}}},
    {"face_feat_attr|FACE_FEAT_ATTR", {{&g.face_feature_attributes, 1}}},
    {"groups_on|GROUPS_ON", {{&g.group_hierarchy, 1}}},
    {"groups_off|GROUPS_OFF", {{&g.group_hierarchy, 0}}},
    {"cycle_layer|CYCLE_LAYER", {{&g.cycle_layers, 1}}},
    {"density|DENSITY", {{&g.solid_density, 1}}},
    {"progress_bar|PROGRESS_BAR", {{&progress_bar_mode, 1}}},
    {"progress_bar_rd", {{&progress_bar_mode, 11}}},
    {"progress_bar_wr", {{&progress_bar_mode, 21}}},
    {"make_face_force|MAKE_FACE_FORCE", {{&g.make_face_force, 1}}},
    {"simplify_diags|SIMPLIFY_DIAGS", {{&g.simplify_statistics, 1}}},
    {"validate|VALIDATE", {{&g.validation, 1}}},
    {"assy_script|ASSY_SCRIPT", {{&g.assembly_script, 1}}},
    {"tess_output|TESS_OUTPUT", {{&g.tessellate_brep, 1}}},
    {"strip_voids|STRIP_VOIDS", {{&g.strip_voids, 1}}},
    {"zorbt_check|ZORBT_CHECK", {{&g.special_face_check, 1}}},
    {"no_exploded_views", {{&g.exploded_views, 0}}},
    {"keep_rk_attrs", {{&g.remove_own_attributes, 0}}},
    {"generate_bom_property", {{&g.bom_properties, 1}}},
    {"remove_features", {{&g.remove_face_inner_domains, 1}}},
    {"orient_open_solids", {{&g.reorient_open_solids, 1}}},
    {"create_quads", {{&g.create_quads, 1}}},
    {"wod", {{&g.wod, 1}}},
    {"beautiful_quads|bq", {{&g.beautiful_quads, 1}, {&g.any_quads, 0}}},
    {"any_quads|aq", {{&g.any_quads, 1}, {&g.beautiful_quads, 0}}},
    {"~dev_debug|print_routine", {{&g.print_routine, 1}}},
    {"direct_indexing|DIRECT_INDEXING", {{&g.reuse_vertices, 0}}},
    {"polys_to_tris_off|POLYS_TO_TRIS_OFF", {{&polys_to_tris_switch, 0}}},
    {"~off_ditto|~offditto", {{&g.remove_assembly_structure, 1}}},
    {"~tag_holes", {{&g.remove_face_inner_domains, 1}, {&g.hole_tagging, 1}}},
    {"~tag_holes_xml", {{&g.remove_face_inner_domains, 1}, {&g.hole_tagging, 2}}},
    {"~tag_all_holes", {{&g.remove_face_inner_domains, 1}, {&g.hole_tagging, 3}}},
    {"create_materials|CREATE_MATERIALS", {{&g.material_entities, 1}}},
    {"create_materials_off|CREATE_MATERIALS_OFF", {{&g.material_entities, 0}}},
};

// Tried through apply_progress_word at each position of the general pass, next to the general
// tables and not instead of them.
const FlagRow progress_flags[] = {
    {"header|HEADER", {{&header_switch, 1}}},
    {"noheader|NOHEADER", {{&header_switch, 0}}},
    {"footer|FOOTER", {{&footer_switch, 1}}},
    {"nofooter|NOFOOTER", {{&footer_switch, 0}}},
    {"listents|LISTENTS", {{&entity_list_switch, 1}}},
    {"nolistents|NOLISTENTS", {{&entity_list_switch, 0}}},
    {"readents|READENTS", {{&read_switch, 1}}},
    {"noreadents|NOREADENTS", {{&read_switch, 0}}},
    {"writeents|WRITEENTS", {{&write_switch, 1}}},
    {"nowriteents|NOWRITEENTS", {{&write_switch, 0}}},
    {"errors|ERRORS", {{&error_switch, 1}}},
    {"noerrors|NOERRORS", {{&error_switch, 0}}},
    {"warnings|WARNINGS", {{&warning_switch, 1}}},
    {"nowarnings|NOWARNINGS", {{&warning_switch, 0}}},
    {"info|INFO", {{&info_switch, 1}}},
    {"noinfo|NOINFO", {{&info_switch, 0}}},
    {"debug|DEBUG", {{&debug_switch, 1}}},
    {"nodebug|NODEBUG", {{&debug_switch, 0}}},
    {"classify|CLASSIFY", {{&classify_switch, 1}}},
    {"noclassify|NOCLASSIFY", {{&classify_switch, 0}}},
    {"screenprint|SCREENPRINT", {{&screen_print_switch, 1}}},
    {"noscreenprint|NOSCREENPRINT", {{&screen_print_switch, 0}}},
    {"options|OPTIONS", {{&options_switch, 1}}},
    {"nooptions|NOOPTIONS", {{&options_switch, 0}}},
    {"progress_xml|PROGRESS_XML", {{&xml_progress_switch, 1}}},
    {"noprogress_xml|NOPROGRESS_XML", {{&xml_progress_switch, 0}}},
};

// "noprogress" (0) and "summary" (1): the report's frame on or off, and the
// detailed messages off either way.
void apply_progress_word(const char *word) {
  // Words act in the order given. "summary warnings" leaves warnings on, while "warnings summary"
  // turns them off again, because either frame word clears the detailed switches.
  int frame;
  if (word_matches(word, "noprogress|NOPROGRESS", false))
    frame = 0;
  else if (word_matches(word, "summary|SUMMARY", false))
    frame = 1;
  else {
    apply_flag_rows(progress_flags, word, false);
    return;
  }
  // Error messages belong to the frame: "summary" keeps them and "noprogress" silences them.
  // Switches outside the two lists, such as classify and the XML form, stay as they were.
  for (int *s :
       {&header_switch, &footer_switch, &entity_list_switch, &error_switch, &options_switch})
    *s = frame;
  for (int *s : {&debug_switch, &write_switch, &read_switch, &warning_switch, &info_switch}) *s = 0;
}

// The reader pass ignores case here, except for entries marked '='. "mprops" sets a field in the
// general, reader and writer settings, whereas "Mprops" matches only this table.
const FlagRow reader_flags[] = {
    {"-h", {{&r.help, 1}}},
    {"expand_tree", {{&r.expand_tree, 1}}},
    {"=use_part_number", {{&r.part_number_names, 1}}},
    {"quite_mode", {{&r.screen_output_off, 1}}},
    {"disable_copy_part_attr", {{&r.no_part_attribute_copy, 1}}},
    {"copy_part_attr", {{&r.no_part_attribute_copy, 0}}},
    {"read_pmi|enable_pmi", {{&r.no_pmi, 0}}},
    {"disable_pmi", {{&r.no_pmi, 1}}},
    {"disable_assembly_pmi", {{&r.no_assembly_pmi, 1}}},
    {"disable_solids", {{&r.no_solids, 1}}},
    {"disable_skins", {{&r.no_skins, 1}}},
    {"disable_points", {{&r.no_points, 1}}},
    {"disable_attributes|attr_off", {{&r.no_attributes, 1}}},
    {"disable_categorise_pmi", {{&r.categorise_pmi, 0}}},
    {"read_planes", {{&r.read_planes, 1}}},
    {"enable_graphical", {{&r.no_graphical, 0}}},
    {"comp_curve_wf", {{&r.composite_curves_whole, 1}}},
    {"enable_graphical_tree", {{&r.graphical_tree, 1}}},
    {"disable_wireframe", {{&r.no_wireframe, 1}}},
    {"multi_core", {{&r.processors, 0}}},
    {"semantic_pmi", {{&r.semantic_pmi, 1}}},
    {"read_views", {{&r.read_views, 1}}},
    {"dont_read_views", {{&r.read_views, 0}}},
    {"read_captures", {{&r.read_captures, 1}}},
    {"dont_read_captures", {{&r.read_captures, 0}}},
    {"read_hidden_views", {{&r.read_hidden_views, 1}}},
    {"dont_read_hidden_views", {{&r.read_hidden_views, 0}}},
    {"read_hidden_captures", {{&r.read_hidden_captures, 1}}},
    {"dont_read_hidden_captures", {{&r.read_hidden_captures, 0}}},
    {"read_hidden_geometry", {{&r.read_hidden_geometry, 1}}},
    {"disable_face_colours", {{&r.face_colours, 0}}},
    {"disable_instance_colours", {{&r.instance_colours, 0}}},
    {"convert_curves", {{&r.curves_as_nurbs, 1}}},
    {"dont_convert_curves", {{&r.curves_as_nurbs, 0}}},
    {"convert_surfaces", {{&r.surfaces_as_nurbs, 1}}},
    {"dont_convert_surfaces", {{&r.surfaces_as_nurbs, 0}}},
    {"read_unfolded|occur_tree", {{&r.read_unfolded, 1}}},
    {"convert_spheres", {{&r.spheres_as_nurbs, 1}}},
    {"dont_convert_spheres", {{&r.spheres_as_nurbs, 0}}},
    {"convert_torus", {{&r.torus_as_nurbs, 1}}},
    {"dont_convert_torus", {{&r.torus_as_nurbs, 0}}},
    {"convert_fillets", {{&r.convert_fillets, 1}}},
    {"dont_convert_fillets", {{&r.convert_fillets, 0}}},
    {"read_udf_axis", {{&r.read_udf_axis, 1}}},
    {"offset_surfaces", {{&r.offset_surfaces, 1}}},
    {"selection_sets", {{&r.selection_sets, 1}}},
    {"output_mbd", {{&r.output_mbd, 1}}},
    {"group_struct", {{&r.group_struct, 1}}},
    {"parameters", {{&r.parameters, 1}}},
    {"mprops", {{&r.mprops, 1}}},
    {"simplify_curve", {{&r.simplify_curve, 1}}},
    {"allow_large_faces", {{&r.allow_large_faces, 1}}},
    {"read_2d_edges", {{&r.read_2d_edges, 1}}},
    {"large_assembly", {{&r.large_assembly, 1}}},
    {"dont_trim_surfaces", {{&r.trim_surfaces, 0}}},
    {"assy_script_from_vwr", {{&r.assembly_script_mode, 1}}},
    {"assy_script_to_vwr", {{&r.assembly_script_mode, 2}}},
    {"as_update_file", {{&r.assembly_script_mode, 3}}},
    {"no_mprop_summary_flag", {{&r.no_mass_property_summary, 1}}},
    {"=rd_assy_lite", {{&r.assembly_lite_read, 1}}},
    {"=fsol_vertex_norma*", {{&r.vertex_normals, 1}}},
    {"=fsol_facet_norma*", {{&r.vertex_normals, 0}}},
    {"std_fillet", {{&r.power_fillets, 0}}},
};

// Matched with exact case, unlike the reader rows. Rows that exclude each other clear the other
// field: "multi_body" and "expand_part" reset multi_body_expansion, "expand_partMB" resets
// part_expansion, and the two flatten rows clear one another. The last such word therefore
// decides.
const FlagRow writer_flags[] = {
    // List D1.
    {"useOutputFileAsAssyName|useoutputfileasassyname", {{&w.output_name_as_assembly, 1}}},
    {"no_fixup|NO_FIXUP", {{&w.fixup_mode, 1}}},
    {"fixup|FIXUP", {{&w.fixup_mode, 0}}},
    {"heal_data|HEAL_DATA", {{&w.heal_data, 1}}},
    {"v5_face_fixup|V5_FACE_FIXUP", {{&w.fixup_mode, 2}}},
    {"v5_fixup|V5_FIXUP", {{&w.fixup_mode, 3}}},
    {"use_3D_curves|USE_3D_CURVES", {{&w.use_3d_curves, 1}}},
    {"write_pmi|WRITE_PMI|write_stroked_pmi|WRITE_STROKED_PMI", {{&w.write_pmi, 1}}},
    {"write_mass_props|WRITE_MASS_PROPS", {{&w.write_mass_props, 1}}},
    {"dont_write_mass_props|DONT_WRITE_MASS_PROPS", {{&w.write_mass_props, 0}}},
    {"dont_use_filled_pmi|DONT_USE_FILLED_PMI", {{&w.outline_pmi_only, 1}}},
    {"use_part_names", {{&kept_options.use_part_names, 1}}},
    {"disable_part_names", {{&kept_options.use_part_names, 0}}},
    {"multi_body", {{&w.part_expansion, 1}, {&w.multi_body_expansion, 0}}},
    {"expand_part", {{&w.part_expansion, 2}, {&w.multi_body_expansion, 0}}},
    {"expand_partMB", {{&w.multi_body_expansion, 1}, {&w.part_expansion, 0}}},
    // List D2.
    {"auto_name_solids", {{&w.auto_name_solids, 1}}},
    {"omit_hidden_geom", {{&kept_options.omit_hidden_geometry, 1}}},
    {"test_positional_assembly", {{&kept_options.positional_assembly, 1}}},
    {"enable_validate_3D_curves", {{&w.validate_2d_curves, 1}}},
    {"disable_validate_3D_curves", {{&w.validate_2d_curves, 0}}},
    {"disable_captures", {{&w.disable_captures, 1}}},
    {"disable_assy_captures", {{&w.disable_assy_captures, 1}}},
    {"disable_geom_captures", {{&w.disable_geom_captures, 1}}},
    {"model_based_definitions_1", {{&w.mbd_style, 1}}},
    {"model_based_definitions_2", {{&w.mbd_style, 2}}},
    {"multi_file_drawing", {{&w.multi_file_drawing, 1}}},
    {"enable_instance_attributes", {{&w.instance_attributes, 1}}},
    {"disable_instance_attributes", {{&w.instance_attributes, 0}}},
    {"disable_opacity", {{&w.opacity_off, 1}}},
    {"mprops", {{&w.mass_property_data, 1}}},
    {"full_topology", {{&w.full_topology, 1}}},
    {"full_topology_brep_only", {{&w.full_topology, 2}}},
    {"disable_full_topology", {{&w.full_topology, 0}}},
    {"convert_torus", {{&w.torus_conversion, 1}}},
    {"dont_convert_torus", {{&w.torus_conversion, 0}}},
    {"omit_bad_faces", {{&w.keep_bad_faces, 0}}},
    {"report_non_critical_errors", {{&w.suppress_non_critical, 0}}},
    {"views_in_global_space", {{&w.views_in_global_space, 1}}},
    {"view_zoom", {{&w.view_zoom, 2}}},
    {"enable_view_zoom", {{&w.view_zoom, 1}}},
    {"disable_view_zoom", {{&w.view_zoom, 0}}},
    {"calc_view_eye", {{&w.use_view_eye, 0}}},
    {"pmi_in_view_flip", {{&w.pmi_in_view_flip, 1}}},
    {"pmi_flat_to_screen", {{&w.pmi_flat_to_screen, 1}, {&w.no_stroking, 1}}},
    {"pmi_flat_to_screen_off", {{&w.pmi_flat_to_screen, 0}, {&w.no_stroking, 0}}},
    {"wireframe", {{&w.wireframe, 1}}},
    {"wireframeEdge", {{&w.wireframe, 3}}},
    {"no_pmi_stroke", {{&w.no_stroking, 1}}},
    {"no_pmi_stroke_off", {{&w.no_stroking, 0}}},
    {"write_animations", {{&w.write_animations, 1}}},
    {"create_empty_parts", {{&w.create_empty_parts, 1}}},
    {"disable_pmi_pmi_assoc", {{&w.pmi_pmi_associations, 0}}},
    {"disable_zoomable_pmi", {{&w.zoomable_pmi, 0}}},
    {"zoomable_pmi_std", {{&w.zoomable_pmi, 1}}},
    {"create_datum_planes", {{&w.create_datum_planes, 1}}},
    {"omit_large_planes", {{&w.large_plane_limit, 100}}},
    {"single_jt_file_in_qxoa", {{&w.record_sub_part_jt, 0}}},
    {"create_occurrence_tree", {{&w.occurrence_tree, 1}}},
    {"disable_occurrence_tree", {{&w.occurrence_tree, 0}}},
    {"process_comp_id", {{&w.process_comp_id, 1}}},
    {"no_comp_id", {{&w.process_comp_id, 0}}},
    {"fts_leaders", {{&w.fts_leaders, 1}}},
    {"no_fts_leaders", {{&w.fts_leaders, 2}}},
    {"no_fix_inst_names", {{&w.fix_instance_names, 0}}},
    {"hide_all", {{&w.hiding, 3}}},
    {"hide_child", {{&w.hiding, 2}}},
    {"hide_suppress", {{&w.hiding, 4}}},
    {"pmi_assoc_old", {{&w.pmi_assoc_old, 1}}},
    // List D3.
    {"no_datum_lines", {{&w.no_datum_lines, 1}}},
    {"hide_pmi_state", {{&w.hide_pmi_state, 1}}},
    {"label_infinite_lines", {{&w.label_infinite_lines, 1}}},
    {"add_comp_inst_names", {{&w.add_comp_inst_names, 1}}},
    {"split_process", {{&w.split_process, 1}}},
    {"no_flex_attr", {{&w.no_flex_attr, 1}}},
    {"flush_colours", {{&w.flush_colours, 1}}},
    {"override_mats", {{&w.override_mats, 1}}},
    {"materials", {{&w.materials, 1}}},
    {"no_view_sec", {{&w.no_view_sec, 1}}},
    {"no_view_cat", {{&w.no_view_cat, 1}}},
    {"group_mprops", {{&w.group_mprops, 1}}},
    {"no_inertia", {{&w.no_inertia, 1}}},
    {"expand_solid", {{&w.expand_solid, 1}}},
    {"no_comp_name_ext", {{&w.comp_name_extension, 0}}},
    {"no_part_view_geom", {{&w.expanded_solids_in_views, 0}}},
    {"no_pmi_uid", {{&w.persistent_ids, 0}}},
    {"flatten_geom", {{&w.flatten_geometry, 1}, {&w.flatten_data, 0}}},
    {"flatten_data", {{&w.flatten_data, 1}, {&w.flatten_geometry, 0}}},
    {"render_off", {{&w.render_materials, 0}}},
    {"textures_on", {{&w.textures, 1}}},
    {"textures_test", {{&w.textures, 2}}},
    {"solid_mats", {{&w.part_materials_on_solids, 0}}},
    {"view_show_geom_off", {{&w.view_geometry_mask, 0}}},
    {"qxa_use_comp_id_off", {{&w.comp_ids_in_author_state, 0}}},
};

// ---------------------------------------------------------------------------
// Rows that take a value
// ---------------------------------------------------------------------------

struct Words {
  int count;
  char **words;
  // Gives null after the last word. The value handlers depend on this to tell a missing value from
  // a present one without checking the index themselves.
  const char *next(int i) const { return i + 1 < count ? words[i + 1] : nullptr; }
};

// A decimal number at the start of text; words such as "info" or "nan" that
// strtod would read as infinities or not-a-number are not numbers here.
bool parse_double(const char *text, double *value) {
  if (!text) return false;
  const char *digits = text + (*text == '+' || *text == '-');
  // The first character after an optional sign must be a digit or a point, so leading blanks are
  // refused as well as words.
  if (!((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
  char *end = nullptr;
  double v = strtod(text, &end);
  // A lone "." passes the digit test, but strtod consumes nothing and it is refused here. An
  // overflowing value such as "1e999" becomes infinite and is refused too.
  if (end == text || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// An integer at the start of text, held to the range of int (0 for none).
int int_of(const char *text) {
  if (!text) return 0;
  long v = strtol(text, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A missing or unreadable number becomes 0, so callers that need a positive value can refuse both
// cases with one "greater than 0" test.
double number_of(const char *text) {
  double value = 0.0;
  return parse_double(text, &value) ? value : 0.0;
}

// An optional number v with low < v < high: 1 when it was taken.
bool optional_number(const char *text, double low, double high, double *value) {
  double v = 0.0;
  // Both limits are excluded. With low 0 and high 10, "0" and "10" are refused and "9.9" is taken.
  // A refused word leaves *value unchanged and stays available as an option of its own.
  if (!parse_double(text, &v) || v <= low || v >= high) return false;
  *value = v;
  return true;
}

// A missing value: the message, and the confirm state says the run met a
// problem before any conversion.
void missing_value(const char *message) {
  fputs(message, stdout);
  // parse_translator_options clears confirm_state before its general pass, so a value set here
  // still stands when that call returns.
  confirm_state = 1;
}

// The next word as a text setting; a missing one prints message (with
// flag_missing also setting the confirm state). Result: words consumed.
int take_text(const Words &words, int i, char **target, const char *message, bool flag_missing) {
  const char *value = words.next(i);
  if (value) {
    set_text(target, value);
    return 1;
  }
  if (message && flag_missing)
    missing_value(message);
  else if (message)
    fputs(message, stdout);
  return 0;
}

// "from" and "to": an entity id of 0 or more.
int take_entity_id(const Words &words, int i, int *target, const char *name) {
  const char *value = words.next(i);
  if (!value) {
    missing_value(rk_format("Error - %s option specified but no value supplied\n", name).c_str());
    return 0;
  }
  // A negative id is reported but isn't consumed and doesn't set the confirm state. The general
  // pass then examines that word as an option. The earlier id is kept.
  int id = int_of(value);
  if (id < 0) {
    printf("Error - %s parameter invalid - %s\n", name, value);
    return 0;
  }
  *target = id;
  return 1;
}

int take_units(const Words &words, int i) {
  const char *value = words.next(i);
  if (!value) {
    missing_value("Error - Units option specified but no value supplied\n");
    return 0;
  }
  struct Named {
    const char *words;
    double factor;
  };
  // The factors are millimetres per unit: an inch is 25.4, a foot 12 times that, 304.8, and a yard
  // three feet, 914.4. A plain number given instead of a name is stored directly as the factor.
  static const Named named[] = {{"mm|MM", 1.0},
                                {"m|M|metres|METRES|metre|METRE", 1000.0},
                                {"inches|INCHES", 25.4},
                                {"feet|FEET", 304.8},
                                {"yards|YARDS", 914.4}};
  for (const Named &n : named) {
    if (!word_matches(value, n.words, false)) continue;
    g.unit_factor = n.factor;
    return 0; // a unit name is examined again as a word of its own
  }
  // Reached when no unit name matched. Zero, negative and unreadable values all fail the same
  // test, and the earlier factor stays.
  double factor = number_of(value);
  if (factor > 0) {
    g.unit_factor = factor;
    return 1;
  }
  printf("Error - Units value invalid - %s\n", value);
  return 0;
}

int take_scale(const Words &words, int i) {
  const char *value = words.next(i);
  if (!value) {
    missing_value("Error - Scale option specified but no value supplied\n");
    return 0;
  }
  double scale = number_of(value);
  if (scale > 0) {
    g.scale = scale;
    return 1;
  }
  printf("Error - Scale value invalid - %s\n", value);
  return 0;
}

// "component", "components", "subassy" and "entity_list".
int take_component(const Words &words, int i, int selection, const char *name) {
  const char *value = words.next(i);
  if (!value) {
    printf("%s command line argument specified with no name - ignored", name);
    return 0;
  }
  g.component_selection = selection;
  set_text(&g.component_name, value);
  return 1;
}

int take_analyse(const Words &words, int i) {
  g.quality_analysis = 1;
  // The -1.0 records that no tolerance was given. "analyse 0.01" replaces it and consumes the
  // number; "analyse quiet" keeps -1.0 and leaves "quiet" to be read as the next option.
  g.analysis_tolerance = -1.0;
  double v = number_of(words.next(i));
  if (v > 0) {
    g.analysis_tolerance = v;
    return 1;
  }
  return 0;
}

int take_base_layer(const Words &words, int i) {
  const char *value = words.next(i);
  if (!value) {
    missing_value("Error - base_layer option specified but no value supplied\n");
    return 0;
  }
  int layer = int_of(value);
  // Layer 0 is valid. A negative number is reported and not consumed, and the earlier layer stays.
  if (layer < 0) {
    printf("Error - base_layer invalid - %s\n", value);
    return 0;
  }
  g.base_layer = layer;
  return 1;
}

// The simplification rows: face and edge flags, then an optional tolerance.
int take_simplify(const Words &words, int i, int face, int edge) {
  if (face) g.face_simplify = face;
  if (edge) g.edge_simplify = 1;
  double v = 0.0;
  if (!optional_number(words.next(i), 0.0, 10.0, &v)) return 0;
  if (face) g.face_simplify_tol = v;
  // When faces and edges are set together, edges get a tenth of the tolerance: "simplify_solids
  // 0.5" stores 0.5 for faces and 0.05 for edges. "simplify_edges 0.5" stores the full 0.5.
  if (edge) g.edge_simplify_tol = face ? v / 10.0 : v;
  return 1;
}

// Prints nothing when the number is missing or out of range; the old setting then stays and no
// word is consumed.
int take_bounded(const Words &words, int i, double *target, double low, double high) {
  return optional_number(words.next(i), low, high, target) ? 1 : 0;
}

int take_entity_colour(const Words &words, int i) {
  // The last index read is i + 3. With the word at 3, a count of 6 is too short, while a count of
  // 7 supplies words 4, 5 and 6. The colour is set from all three or not at all.
  if (i + 3 >= words.count) {
    printf(
        "ENTITY_COLOUR command line argument specified requires 3 integer args [0-255] - "
        "ignored");
    return 0;
  }
  for (int k = 0; k < 3; ++k) g.entity_colour[k] = int_of(words.words[i + 1 + k]);
  return 3;
}

// The handler returns how many following words it used. It must never report more than exist,
// because general_word moves on by that number and reads the word at the new position.
struct ValueRow {
  const char *words;
  int (*take)(const Words &words, int i);
};

// Searched before general_flags, and a match here keeps the flag rows from being tried. The
// lambdas capture nothing, which is what allows them to be stored as plain function pointers; they
// reach the settings through g.
const ValueRow general_values[] = {
    {"mask|-mF|MASK", nullptr}, // handled with the caller's buffer
    {"from|FROM",
     [](const Words &x, int i) { return take_entity_id(x, i, &g.first_entity, "FROM"); }},
    {"to|TO", [](const Words &x, int i) { return take_entity_id(x, i, &g.last_entity, "TO"); }},
    {"progress_file|PROGRESS_FILE",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       if (!value) {
         missing_value("Error - 'progress_file' option specified but no filename supplied\n");
         return 0;
       }
       // The name is cut to fit, at most RK_PATH_MAX - 1 characters, and always ends in a null
       // byte. "append_progress_file" writes to the same buffer, so the last name given stands.
       snprintf(progress_file_name, RK_PATH_MAX, "%s", value);
       return 1;
     }},
    {"equip_id|EQUIP_ID",
     [](const Words &x, int) {
       set_text(&g.equipment_id, x.count > 1 ? x.words[1] : nullptr);
       return 0;
     }},
    {"env_file|ENV_FILE",
     [](const Words &x, int i) {
       return take_text(x, i, &g.env_file,
                        "Error - 'env_file' option specified but no filename supplied\n", true);
     }},
    {"units|unit|UNIT|UNITS", take_units},
    {"scale|SCALE", take_scale},
    {"confirm|CONFIRM",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       // Values of 1 or less, and words that aren't numbers, count as 1; "confirm 3" stores 3. The
       // following word is consumed in each of these cases.
       g.confirm = value && int_of(value) > 1 ? int_of(value) : 1;
       return value ? 1 : 0;
     }},
    {"component|COMPONENT",
     [](const Words &x, int i) { return take_component(x, i, 1, "COMPONENT"); }},
    {"components|COMPONENTS",
     [](const Words &x, int i) { return take_component(x, i, 2, "COMPONENTS"); }},
    {"subassy|SUBASSY", [](const Words &x, int i) { return take_component(x, i, 3, "SUBASSY"); }},
    {"entity_list|ENTITY_LIST",
     [](const Words &x, int i) { return take_component(x, i, 4, "ENTITY_LIST"); }},
    {"max_nerr|MAX_NERR",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       // The limit is 50 when the option is the last word. Otherwise the next word is consumed,
       // whatever it holds.
       g.max_errors = value ? int_of(value) : 50;
       return value ? 1 : 0;
     }},
    {"map_font_stroked|MAP_FONT_STROKED",
     [](const Words &x, int i) {
       return take_text(x, i, &g.stroked_font_map, "  No 'map_font_stroked' filename given\n",
                        false);
     }},
    {"search_path|SEARCH_PATH",
     [](const Words &x, int i) {
       return take_text(x, i, &g.search_path, "  No search path given\n", false);
     }},
    {"analyse|ANALYSE", take_analyse},
    {"alt_messages_dir|ALT_MESSAGES_DIR",
     [](const Words &x, int i) {
       return take_text(x, i, &g.alt_messages_dir,
                        "ALT_MESSAGES_DIR argument specified with no name - ignored\n", false);
     }},
    {"surf_check_diags|SURF_CHECK_DIAGS|surf_chck_diags|SURF_CHCK_DIAGS",
     [](const Words &, int) {
       // The level adds up instead of being set: giving this word twice reaches the same 2 as one
       // "surf_check_diags_all". The reset at the start of a job sets it back.
       g.surface_check_report += 1;
       return 0;
     }},
    {"surf_check_diags_all|SURF_CHECK_DIAGS_ALL|surf_chck_diags_all|SURF_CHCK_DIAGS_ALL",
     [](const Words &, int) {
       g.surface_check_report += 2;
       return 0;
     }},
    {"surf_check_tol|SURF_CHECK_TOL|surf_chck_tol|SURF_CHCK_TOL",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       if (value)
         g.surface_check_tol = number_of(value);
       else
         missing_value("Error - surf_check_tol option specified but no value supplied\n");
       return 0; // the value is examined again as a word of its own
     }},
    {"base_layer|BASE_LAYER", take_base_layer},
    {"cops_data|COPS_DATA",
     [](const Words &x, int i) { return take_text(x, i, &g.cops_data, nullptr, false); }},
    {"simplify_solids|SIMPLIFY_SOLIDS",
     [](const Words &x, int i) { return take_simplify(x, i, 1, 1); }},
    {"simplify_faces|SIMPLIFY_FACES",
     [](const Words &x, int i) { return take_simplify(x, i, 1, 0); }},
    {"simplify_faces_mirqe|SIMPLIFY_FACES_MIRQE",
     [](const Words &x, int i) { return take_simplify(x, i, 2, 0); }},
    {"simplify_faces_srev|SIMPLIFY_FACES_SREV",
     [](const Words &x, int i) { return take_simplify(x, i, 3, 0); }},
    {"simplify_edges|SIMPLIFY_EDGES",
     [](const Words &x, int i) { return take_simplify(x, i, 0, 1); }},
    {"as_command|AS_COMMAND",
     [](const Words &x, int i) { return take_text(x, i, &g.as_command, nullptr, false); }},
    {"as_out_dir|AS_OUT_DIR",
     [](const Words &x, int i) { return take_text(x, i, &g.as_out_dir, nullptr, false); }},
    {"as_out_type|AS_OUT_TYPE",
     [](const Words &x, int i) { return take_text(x, i, &g.as_out_type, nullptr, false); }},
    {"as_leaf_node_args|AS_LEAF_NODE_ARGS",
     [](const Words &x, int i) { return take_text(x, i, &g.as_leaf_node_args, nullptr, false); }},
    {"as_top_level_args|AS_TOP_LEVEL_ARGS",
     [](const Words &x, int i) { return take_text(x, i, &g.as_top_level_args, nullptr, false); }},
    {"as_update_file|AS_UPDATE_FILE",
     [](const Words &x, int i) { return take_text(x, i, &g.as_update_file, nullptr, false); }},
    {"as_top_level_name|AS_TOP_LEVEL_NAME",
     [](const Words &x, int i) { return take_text(x, i, &g.as_top_level_name, nullptr, false); }},
    {"check_tol|CHECK_TOL",
     [](const Words &x, int i) { return take_bounded(x, i, &g.validation_tol, 0.0, 10.0); }},
    {"line_tol|LINE_TOL",
     [](const Words &x, int i) { return take_bounded(x, i, &g.line_tol, 0.0, 10.0); }},
    {"strip_val|STRIP_VAL",
     [](const Words &x, int i) { return take_bounded(x, i, &g.strip_value, 0.0, HUGE_VAL); }},
    {"append_progress_file|APPEND_PROGRESS_FILE",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       if (!value) {
         missing_value(
             "Error - 'append_progress_file' option specified but no filename supplied\n");
         return 0;
       }
       snprintf(progress_file_name, RK_PATH_MAX, "%s", value);
       append_progress_switch = 1;
       return 1;
     }},
    {"entity_colour|ENTITY_COLOUR|entity_color|ENTITY_COLOR", take_entity_colour},
    {"mprops_tol|MPROPS_TOL",
     [](const Words &x, int i) { return take_bounded(x, i, &g.mass_props_tol, 0.0, HUGE_VAL); }},
    {"assembly_info_file",
     [](const Words &x, int i) { return take_text(x, i, &g.assembly_info_file, nullptr, false); }},
    {"material_mapping_file",
     [](const Words &x, int i) {
       return take_text(x, i, &g.material_mapping_file, nullptr, false);
     }},
    {"quads_feature_angle",
     [](const Words &x, int i) {
       double v = 0.0;
       // Checked here and not through take_bounded because the lower limit is allowed: 0 is
       // accepted and 90 is not. A refused value is left to be read as the next option.
       if (!parse_double(x.next(i), &v) || v < 0 || v >= 90) return 0;
       g.quads_feature_angle = v;
       return 1;
     }},
    {"n_threads",
     [](const Words &x, int i) {
       const char *value = x.next(i);
       if (value) g.quad_threads = int_of(value);
       return value ? 1 : 0;
     }},
};

// One position of the general pass: the general row, then the progress switch
// on the word now at the position. Returns the position reached.
int general_word(const Words &words, int i, char *mask_file, size_t mask_size) {
  const char *word = words.words[i];
  if (debug_trace_switch) printf("'Command Line' Args : %s\n", word);
  int consumed = 0;
  bool matched = false;
  for (const ValueRow &row : general_values) {
    if (!word_matches(word, row.words, false)) continue;
    matched = true;
    // The mask row has no handler because its value goes to a buffer that only this function
    // receives. The word after it counts as consumed even when the caller gave no buffer.
    if (row.take) {
      consumed = row.take(words, i);
    } else if (const char *value = words.next(i)) {
      if (mask_file && mask_size) snprintf(mask_file, mask_size, "%s", value);
      consumed = 1;
    } else {
      missing_value("MASK option specified with no file defined\n");
    }
    break;
  }
  // Flag rows are tried only for a word that no value row claimed, even if that value row found
  // its value missing.
  if (!matched) apply_flag_rows(general_flags, word, false);
  // After a taken value the position is on the value, so with "progress_file out.txt" it is
  // "out.txt" that goes through the progress table. The index stays inside the vector because
  // handlers count only words they have found.
  i += consumed;
  apply_progress_word(words.words[i]);
  return i;
}

// ---------------------------------------------------------------------------
// Reader and writer value rows
// ---------------------------------------------------------------------------

enum ValueKind { INT_VALUE, DOUBLE_VALUE, TEXT_VALUE };

// The target is untyped, so kind must agree with the real field: int for INT_VALUE, double for
// DOUBLE_VALUE and an owned char pointer for TEXT_VALUE. The compiler can't check a mismatch, and
// store_value would then write through a wrong type.
struct TypedRow {
  const char *words;
  ValueKind kind;
  void *target;
};

// Numbers are stored without a range check, and text that isn't a number is stored as 0. Rows that
// need limits belong in writer_checked_value or in a handler of their own.
void store_value(const TypedRow &row, const char *value) {
  switch (row.kind) {
    case INT_VALUE:
      *static_cast<int *>(row.target) = int_of(value);
      break;
    case DOUBLE_VALUE:
      *static_cast<double *>(row.target) = number_of(value);
      break;
    case TEXT_VALUE:
      set_text(static_cast<char **>(row.target), value);
      break;
  }
}

const TypedRow reader_values[] = {
    {"multi_core_value", INT_VALUE, &r.processors},
    {"filter_large_geom", INT_VALUE, &r.large_geometry_filter},
    {"convert_surface_tol", DOUBLE_VALUE, &r.surface_conversion_tol},
    {"convert_curve_tol", DOUBLE_VALUE, &r.curve_conversion_tol},
    {"large_assy_script", TEXT_VALUE, &r.large_assembly_script},
    {"=rd_assy_depth", INT_VALUE, &r.assembly_read_depth},
};

// Reader words with "struct_read" (several settings at once) and the valued
// rows; the pass goes on after a taken value.
void reader_pass(const Words &words, int first) {
  for (int i = first; i < words.count; ++i) {
    const char *word = words.words[i];
    // Handled apart from the table because it sets six fields, and a FlagRow has room for three.
    // Order counts: "read_pmi" after this word turns PMI reading on again, but before it has no
    // lasting effect.
    if (word_matches(word, "struct_read", true)) {
      for (int *s : {&r.no_wireframe, &r.no_pmi, &r.no_solids, &r.no_skins, &r.no_points,
                     &r.no_assembly_pmi})
        *s = 1;
      continue;
    }
    if (apply_flag_rows(reader_flags, word, true)) continue;
    for (const TypedRow &row : reader_values) {
      if (!word_matches(word, row.words, true)) continue;
      // The value is skipped once stored, so it isn't also tried as a reader word. If the option
      // is the last word, its setting stays unchanged.
      if (const char *value = words.next(i)) {
        store_value(row, value);
        ++i;
      }
      break;
    }
  }
}

// Entries are compared at full length, so "attr_filter_file" and "attr_filter_file_sub_parts"
// don't collide whatever their order.
const TypedRow writer_values[] = {
    {"positional_assembly_depth", INT_VALUE, &kept_options.positional_assembly_depth},
    {"validate_3D_curves_tol", DOUBLE_VALUE, &w.validate_2d_curves_tol},
    {"surf_check_max_gap_tol", DOUBLE_VALUE, &w.surf_check_gap_tol},
    {"surf_check_max_gap_limit", DOUBLE_VALUE, &w.surf_check_gap_limit},
    {"pmi_RGB", TEXT_VALUE, &w.pmi_rgb},
    {"attr_filter_file_sub_parts", TEXT_VALUE, &w.sub_part_attr_filter_file},
    {"attr_filter_file|cad_prop_map_file", TEXT_VALUE, &w.attr_filter_file},
    {"set_omit_large_planes", INT_VALUE, &w.large_plane_limit},
    {"rollup_node", TEXT_VALUE, &w.rollup_node},
    {"locator_filter", TEXT_VALUE, &w.locator_filter},
    {"task_off", TEXT_VALUE, &w.task_off},
};

// Writer rows whose value is checked before it is stored.
bool writer_checked_value(const char *word, const char *value) {
  if (strcmp(word, "cosmetic_wf") == 0) return true; // read, not used
  if (strcmp(word, "pmi_flat_to_screen_placement") == 0) {
    int v = int_of(value);
    // Only 1 to 11 are stored; 0, 12 or a word that isn't a number leave the earlier placement in
    // force.
    if (v >= 1 && v <= 11) w.flat_to_screen_placement = v;
    return true;
  }
  if (strcmp(word, "comp_id_attr_name") == 0) {
    // An empty value clears the attribute name to null instead of storing an empty text.
    set_text(&w.comp_id_attribute, *value ? value : nullptr);
    return true;
  }
  if (strcmp(word, "set_create_datum_planes") == 0) {
    // Sets the size and also turns the planes on, so a separate "create_datum_planes" isn't
    // needed.
    w.datum_plane_size = int_of(value);
    w.create_datum_planes = 1;
    return true;
  }
  if (strcmp(word, "source_file_attr") == 0) {
    int v = int_of(value);
    if (v >= 0 && v <= 2) w.source_file_attribute = v;
    return true;
  }
  if (strcmp(word, "set_bbox") == 0) {
    int v = int_of(value);
    if (v > 0) w.bbox_setting = v;
    return true;
  }
  return false;
}

// Writer words: a taken value is examined again as a word of its own.
void writer_pass(const Words &words, int first) {
  for (int i = first; i < words.count; ++i) {
    const char *word = words.words[i];
    // Flag words are settled before a value is looked for, so they also work as the last word.
    // Null entries in the vector are skipped.
    if (!word || apply_flag_rows(writer_flags, word, false)) continue;
    const char *value = words.next(i);
    if (!value) continue;
    // The index doesn't move past a value, unlike in the reader pass. "rollup_node wireframe"
    // stores the text, and the next turn of the loop then also sets the wireframe flag.
    if (writer_checked_value(word, value)) continue;
    for (const TypedRow &row : writer_values) {
      if (!word_matches(word, row.words, false)) continue;
      store_value(row, value);
      break;
    }
  }
}

} // namespace

// Optional extension point: null means there is nothing to call. It runs at the end of the reset,
// so it sees the defaults already in place and may change them before any word is parsed.
void (*translator_options_reset_hook)(void) = nullptr;

void reset_translator_options(void) {
  reset_message_switches();
  reset_settings(general_options, general_texts);
  reset_reader_options();
  reset_settings(writer_options, writer_texts);
  mask_options = rk_mask_settings();
  if (translator_options_reset_hook) translator_options_reset_hook();
}

// Applies the writer words on top of the current settings, without a reset, so earlier choices
// stay unless a word overrides them. With fewer than four words nothing changes.
void parse_writer_words(int count, char **words) {
  if (words) writer_pass(Words{count, words}, 3);
}

// Returns 0 when the words were accepted and 1 when there are too few. In the second case nothing
// is reset, and only process_comp_id is changed.
int parse_translator_options(int count, char **words, char *mask_file, size_t mask_size) {
  if (count < 2 || !words) {
    writer_options.process_comp_id = 0;
    return 1;
  }
  // Emptied before parsing, so the caller can tell from an empty buffer that no mask file was
  // named.
  if (mask_file && mask_size) mask_file[0] = '\0';
  // The reset has to come before the passes, because they change only what the words mention. This
  // keeps the general, reader and writer settings of an earlier job from leaking into the new one.
  reset_translator_options();
  confirm_state = 0;
  write_error_state = 0;
  // With two or three words there are no options to read, so the job runs on the defaults and the
  // call still succeeds.
  if (count >= 4) {
    Words all{count, words};
    // general_word returns the last position it used, and the loop then adds one. For "units 2.5
    // quiet" at words 3 to 5, the first call returns 4 and the next starts at 5.
    for (int i = 3; i < count; ++i) i = general_word(all, i, mask_file, mask_size);
    reader_pass(all, 3);
    writer_pass(all, 3);
  }
  // Clears the flag whatever the words said, so "process_comp_id" has a lasting effect only when
  // the words go through parse_writer_words.
  writer_options.process_comp_id = 0;
  return 0;
}

// Returns 1 on success and 0 on failure, the opposite of parse_translator_options.
int parse_read_options(int count, char **words) {
  if (count < 2 || !words || !words[1]) {
    log_error("Input file not specified\n");
    return 0;
  }
  // Checked before the reset, so a call that fails leaves the current reader settings as they
  // were.
  if (!file_is_readable(words[1])) {
    log_error("Input file not found [%s]\n", words[1]);
    return 0;
  }
  reset_reader_options();
  // This pass starts at word 0, so the first words, including the input path, are also compared
  // with the reader options. The general and writer settings are not touched.
  reader_pass(Words{count, words}, 0);
  return 1;
}

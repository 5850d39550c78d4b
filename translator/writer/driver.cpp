// The block writer driver: the writer's process-wide settings from the
// recipe, the options and the block, the block passes in their fixed order,
// the structure walk of the top-level dittos, the remaining top-level
// entities, the side outputs, and the one status code of the conversion.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg.h"
#include "krcp.h"
#include "kvf.h"
#include "rk_repair.h"
#include "side_outputs.h"
#include "writer_internal.h"

// Carries one gco_block into a kvfFile and folds the outcome into one return value, zero or
// negative. put_gco_block_qx first has set_up fill writer_globals, then runs passes that repair
// and rework the block in place. Next, structure_walk puts the top-level dittos under the root,
// put_block_qx writes the block data, and finish makes the side outputs. Steps talk through
// writer_globals, writer_options and write_error_state rather than through arguments, so a value
// must be set before the pass that reads it. An empty block, a lone design or a component ID
// failure returns early, without reaching finish.
rk_writer_globals writer_globals = {"",      nullptr, 0,  0, 0,  0, 0, 0, nullptr,
                                    nullptr, 0,       -1, 0, -1, 0, 0, 0};

namespace {

// The structure walk's state of one call.
struct walk_state {
  // Handed by address to put_structure_qx and released with free after the walk, so it must hold
  // malloc-family memory or null.
  int *written = nullptr; // the details written as components (or references)
  int count = 0;
  int structure_errors = 0;
  // Slot of the last top-level design met, or -1 when there is none; the later mass property step
  // depends on it.
  int design = -1;
  int flexible_set = 0;
  int fixup_result = 0;
  int fixup_write_errors = 0; // the write errors the fix-up counted
};

const char *text_or_empty(const char *text) { return text ? text : ""; }

// The model root node: the top component, or the sub-assembly the split-path
// attributes select.
kvfAssembly *model_root(kvfFile *file) {
  if (!file) return nullptr;
  // The selection starts from the top component when there is one, otherwise from the file's root.
  return kvfFileGetSplitAssembly(file, file->topComponent ? file->topComponent : file->root);
}

int first_live_ditto(const gco_block *block) {
  for (int i = 0; i < block->count; ++i)
    if (gco_live_slot(block, i, GCO_DITTO)) return i;
  return -1;
}

// Clearing the pointer makes a repeated call harmless, which lets callers run this on a name that
// was never set.
void free_text(char **text) {
  free(*text);
  *text = nullptr;
}

// Writes an empty part into the model root (no block, or only a design).
int write_empty_root(kvfFile *file, gco_block *block, const char *output_name, int design) {
  // The block is dereferenced only when design is set, so a null block is accepted with design 0.
  kvfAssembly *root = model_root(file);
  writer_monitor("RK: put_gco_block_qx - empty [%s]\n", text_or_empty(output_name));
  write_empty_part_qx(file, root, output_name);
  if (design) add_qx_attributes(file, root, block->slots, 0, 0, writer_globals.source_code, 1);
  return 0;
}

void apply_model_size(kvfFile *file, gco_block *block) {
  if (writer_options.bbox_setting == 0) return;
  double size = get_model_bbox_size(block);
  log_info("Bounding Box size %g\n", size);
  // A size of zero or less leaves the file's source size as it was.
  if (size > 0) kvfFileSetSourceSize(file, size);
}

void expand_multi_bodies(kvfFile *file, gco_block *block) {
  if (writer_options.part_expansion == 0) return;
  // A recipe without this entry yields the largest int, so the version test passes and the
  // expansion stays on. A value of 1399 switches it off, 1400 does not.
  int version = krcpNodeGetInt(writer_recipe(file), "outputQxLens", 2147483647);
  if (version < 1400) {
    writer_options.part_expansion = 0;
    log_info("Multi Body - disabled for this version of Zelo View [%d]\n", version);
    return;
  }
  expand_gco_multi_bodies(block, nullptr);
}

// Step 24: a CATIA V6 design's short name becomes the root's part source.
void name_root_from_short_name(kvfFile *file, kvfAssembly *root, gco_block *block) {
  // The count is tested before slot 0 is looked at. The design has to sit in that first slot; one
  // found further on gives no name.
  if (writer_globals.source_code != 60 || block->count < 1 || !gco_live_slot(block, 0, GCO_DESIGN))
    return;
  if (const char *name = get_zmb_short_name(block, 0))
    kvfFileCreateComponent(file, root, KVF_SOURCE_OPTIONAL, name, nullptr, nullptr, nullptr,
                           nullptr);
}

// The mode decides between face validation, solid repair and nothing. Source code 34 with mode 0
// enters the first branch, matches neither 2 nor 3 and returns 0 without repairs, whereas source
// code 20 with mode 0 falls through to fixup_solids. Mode 2 validates faces but reports 0, as its
// results are not collected.
int fix_up(gco_block *block) {
  int mode = writer_options.fixup_mode;
  int result = 0;
  writer_monitor("RK: put_gco_block_qx - fixup  ...\n");
  if (block->source_code == 34 || block->source_code == 11 || mode != 0) {
    if (mode == 2) {
      log_info("Fix Up V5 faces only ...\n");
      _put_gco_block_qx_fixup_faces(block);
      log_info("Fix Up Complete...\n");
    } else if (mode == 3) {
      log_info("Fix Up V5 solids ...\n");
      result = fixup_solids(block);
      log_info("Fix Up Complete...\n");
    } else {
      log_info("Fix Up Disabled...\n");
    }
    return result;
  }
  log_info("Fix Up Starting...\n");
  result = fixup_solids(block);
  log_info("Fix Up Complete...\n");
  return result;
}

// Steps 26 to 33: the passes between the fix-up and the structure walk.
void prepare_for_walk(gco_block *block) {
  // Flattening comes ahead of the parent pointers, which have to describe the structure that will
  // be walked.
  if (general_options.remove_assembly_structure) {
    log_info("Remove Ditto Structure ...\n");
    remove_ditto_structure(block);
  }
  log_debug("Omit large faces ...\n");
  _put_gco_block_qx_omit_large_faces(block);
  if (!general_options.catproduct) {
    log_debug("Scale and Mirror ...\n");
    scale_and_mirror_details(block);
  }
  writer_monitor("RK: put_gco_block_qx - parent pointers  ...\n");
  log_debug("Add parent pointers ...\n");
  _put_gco_block_add_parent_pointers(block, -1);
  log_debug("Add zoomable pmi pointers ...\n");
  _put_gco_block_add_zoomable_pmi_pointers(block, -1);
  if (writer_options.write_pmi && !writer_options.disable_captures) {
    log_debug("Add capture names ...\n");
    add_capture_names(block);
  }
  set_writer_block(block);
  // Taken again because the earlier passes can append slots: a solid split by the fix-up, for
  // example, adds its single-face solids at the end of the block.
  writer_globals.block_size = block->count;
  log_info("Reset GCO Block Size %d\n", block->count);
  if (writer_env("RK_ENABLE_BLOCK_RESZIE")) _gco_qx_resize_block(block);
}

// Step 34: the top-level dittos into the assembly tree, the design's attributes
// onto the root.
void structure_walk(kvfFile *file, kvfAssembly *root, gco_block *block, int verbose,
                    walk_state &walk) {
  log_debug("Look for Assembly data ...\n");
  for (int slot = 0; slot < block->count; ++slot) {
    const gco_data &s = block->slots[slot];
    // Dependency 'n' marks an entity that stands directly at the top level. Dead slots and slots
    // without a header are passed over before the type is read.
    if (s.status < 0 || !s.header || s.header->dependency != 'n') continue;
    if (s.header->type == GCO_DITTO) {
      // A failed ditto is counted and the walk goes on with the next one; finish turns a count
      // above zero into -4.
      if (put_structure_qx(file, root, block->slots, slot, &walk.written, &walk.count,
                           block->source_code, verbose) == -1)
        ++walk.structure_errors;
      if (!walk.flexible_set && !writer_options.no_flex_attr) {
        log_info("Root Node Flexible Assy Attr Set %d\n", writer_globals.flexible_assy);
        char value[16];
        snprintf(value, sizeof value, "%d", writer_globals.flexible_assy);
        kvfAssemblyAddAttribute(file, root, "Structure_has_assembly_features", value);
      }
      // Raised after the first top-level ditto even when the option suppresses the attribute, so
      // the root gets it at most once.
      walk.flexible_set = 1;
    } else if (s.header->type == GCO_DESIGN) {
      // With several top-level designs each adds its attributes to the root, but the last one is
      // kept for the steps after the walk.
      walk.design = slot;
      add_qx_attributes(file, root, block->slots, slot, 0, block->source_code, 0);
    }
  }
}

// The motion files' name: the job's form text made safe as a file name (it
// comes from a job file), else the output's base name. They are written in
// the job's output directory, never where a job file's texts would point.
std::string motion_file_name(kvfFile *file) {
  const kvfSource *main = file ? file->mainSource : nullptr;
  // An empty form counts as missing, so the base name is used instead. With neither text the
  // result is an empty string.
  const char *form = main && main->form && *main->form ? main->form : nullptr;
  const char *name = form ? form : file ? file->baseName : nullptr;
  char *safe = name ? kvfNameMakeSafe(name) : nullptr;
  std::string text = safe ? safe : "";
  // The safe name is heap memory owned here; it is copied into the string before being released.
  free(safe);
  return text;
}

// Steps 37 to 41 and the status code.
int finish(kvfFile *file, gco_block *block, const walk_state &walk) {
  if (progress_file) fflush(progress_file);
  if (general_options.surface_check) surf_check_summary();
  writer_monitor("RK: put_gco_block_qx - alternative file types  ...\n");
  log_debug("Alt file formats ...\n");
  put_alternative_op_files(file);
  writer_monitor("RK: put_gco_block_qx - motion data  ...\n");
  log_debug("Motion file ...\n");
  put_motion_file(block, alt_file_state.job_dir.c_str(), motion_file_name(file).c_str());
  log_debug("Free CAD Prop File ...\n");
  property_map_free();
  writer_monitor("RK: put_gco_block_qx - err [%d] wr_errs [%d]\n", writer_globals.error_word,
                 write_error_state);
  // The fix-up's faces and solids come with its own result (a face omitted,
  // a solid split): its write errors do not outrank it.
  int result = walk.fixup_result;
  // The order of the tests is the ranking of the failures: structure, then bit 2 of the error
  // word, then write errors, then the fix-up's own result. If the fix-up returned -3 and counted
  // all 3 write errors, -3 stands; a fourth write error from elsewhere makes it -5.
  if (walk.structure_errors > 0)
    result = -4;
  else if (writer_globals.error_word & 2)
    result = -6;
  else if (write_error_state > walk.fixup_write_errors)
    result = -5;
  // Only bit 2 outlives the conversion, for a caller to inspect; set_up zeroes the whole word when
  // the next one begins.
  writer_globals.error_word &= 2;
  return result;
}

// Steps 1 to 7: the settings of this conversion.
void set_up(kvfFile *file, const char *output_name, gco_block *block) {
  writer_globals.comp_id_attr_name[0] = '\0';
  if (writer_options.comp_id_attribute)
    snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "%s",
             writer_options.comp_id_attribute);
  // Comes after the configured name has been copied, so that switching the processing off replaces
  // that name with the marker text.
  if (!writer_options.process_comp_id) {
    snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "%s",
             "RK_COMP_ID_OFF");
    log_info("Disable Comp Id processing %s\n", writer_globals.comp_id_attr_name);
  }
  writer_globals.error_word = 0;
  writer_globals.current_material_ditto = -1;
  clear_component_detail_tags();
  set_writer_block(block);
  set_locator_filter(file, output_name);
  if (block) {
    set_assembly_materials_option(block);
    flush_part_material(block);
    set_flexible_assy_flag(block);
  }
  _put_gco_block_qx_check_set_globals(file);
  _put_gco_block_qx_special_alt_file_types(output_name);
  // With the switch set, block_size keeps its earlier value until prepare_for_walk assigns the
  // final count.
  if (writer_env("RK_GCO_BLOCK_SIZE_DELAY_SET")) {
    log_info("Inital GCO Block Size - RK_GCO_BLOCK_SIZE_DELAY_SET\n");
  } else if (block) {
    writer_globals.block_size = block->count;
    log_info("Inital GCO Block Size %d\n", block->count);
  }
}

} // namespace

// Changes the block in place: passes may add, kill or move slots, so slot pointers taken before
// the call must not be used after it. The order of the steps matters, since later ones work on
// what earlier ones leave.
int put_gco_block_qx(kvfFile *file, const char *output_name, gco_block *block, int verbose) {
  set_up(file, output_name, block);
  // Settings are made before this test, so an empty conversion also starts from fresh globals. A
  // root is still written, with status 0.
  if (!block || !block->slots) return write_empty_root(file, block, output_name, 0);
  if (_test_for_just_design_ent(block)) return write_empty_root(file, block, output_name, 1);

  writer_monitor("RK: put_gco_block_qx [%s]\n", text_or_empty(output_name));
  log_debug("Remove Any Groups ...\n");
  if (!writer_env("RK_DISABLE_REMOVE_GROUPS")) _put_gco_block_qx_remove_groups(block);
  if (writer_options.fix_instance_names) _put_gco_block_qx_fix_int_names(block);
  if (writer_options.label_infinite_lines) _put_gco_block_infinite_strings(block);
  log_debug("Convert Prim Solids ...\n");
  if (!writer_env("RK_DISABLE_PRIMSOL_WR")) convert_prim_solids(block);
  if (general_options.surface_check) surf_check_open_log(output_name);
  // Must precede name_root_from_short_name, which reads the source code from the globals and not
  // from the block.
  writer_globals.source_code = block->source_code;
  log_debug("Validate 3d Edge curves ...\n");
  validate_3D_edgecurves(block);
  // A unit factor of 1 gives a scale of 0.001, and 25.4 gives 0.0254.
  kvfFileSetUnitScale(file, model_unit_factor / 1000.0);
  apply_model_size(file, block);
  // Recorded before the expansion, because the count from before it cannot be recovered once
  // bodies have been added.
  writer_globals.pre_expansion_count = block->count;
  expand_multi_bodies(file, block);
  set_writer_block(block);
  if (writer_options.occurrence_tree && writer_options.process_comp_id &&
      writer_options.comp_id_attribute)
    create_occurrence_tree(block);
  writer_monitor("RK: put_gco_block_qx - flush UID ...\n");
  // Zero means failure here. Stopping at this point leaves the structure walk, the block data and
  // the side outputs undone.
  if (flush_component_ids(block) == 0) {
    writer_monitor("RK: put_gco_block_qx - Component ID Issue\n");
    return -7;
  }
  list_detail_part_names(block);

  kvfAssembly *root = model_root(file);
  name_root_from_short_name(file, root, block);
  walk_state walk;
  // The counter runs on across steps, so the fix-up's share is a difference: 2 before and 5 after
  // give 3.
  const int errors_before_fixup = write_error_state;
  walk.fixup_result = fix_up(block);
  walk.fixup_write_errors = write_error_state - errors_before_fixup;
  prepare_for_walk(block);
  writer_pmi().begin_block();
  structure_walk(file, root, block, verbose, walk);
  // Nothing past this point reads the list; finish uses only the counters of the walk. Without
  // dittos this may free null, which does nothing.
  free(walk.written);

  writer_monitor("RK: put_gco_block_qx - block data  ...\n");
  log_debug("Process block data >>>>\n");
  name_root_component(root, block);
  put_block_qx(file, root, block, verbose, walk.design);
  log_debug("Process block <<<<\n");
  // A second attribute pass over the same design, made after the block data and told apart from
  // the walk's pass by its last argument.
  if (writer_options.mass_property_data && walk.design >= 0) {
    log_debug("Mass Prop attrs ...\n");
    add_qx_attributes(file, root, block->slots, walk.design, 0, block->source_code, 1);
  }
  return finish(file, block, walk);
}

// ---------------------------------------------------------------------------
// Set-up steps
// ---------------------------------------------------------------------------

void set_locator_filter(kvfFile *file, const char *) {
  // Only a null option falls through to the recipe, so an option given as an empty text still
  // overrides it. The global borrows the pointer in both cases and must not be freed.
  if (!writer_options.locator_filter) {
    writer_globals.locator_filter =
        krcpNodeGetString(writer_recipe(file), "locatorFilter", nullptr);
    if (writer_globals.locator_filter && *writer_globals.locator_filter)
      log_info("Recipe Option - locator filter %s\n", writer_globals.locator_filter);
    return;
  }
  writer_globals.locator_filter = writer_options.locator_filter;
  if (*writer_options.locator_filter)
    log_info("additional Options - locator filter %s\n", writer_options.locator_filter);
}

void set_assembly_materials_option(gco_block *block) {
  // One live ditto is enough to make the block an assembly and part_data 0. Materials are then
  // switched off in the shared options themselves, unless the override is set, and so stay off for
  // later readers.
  writer_globals.part_data = 1;
  if (!block || first_live_ditto(block) < 0) return;
  writer_globals.part_data = 0;
  if (writer_options.override_mats) {
    log_info("Add Materials for Assembly data - 'override_mats' set\n");
  } else if (writer_options.materials) {
    writer_options.materials = 0;
    log_info("Disable materials option for Assembly data - unless 'override_mats' set\n");
  }
}

// Looks one level down, from the ditto to its detail and that detail's members, and stops at the
// first ditto found. A bad slot, a detail index out of range or a missing body answers 0.
int ditto_has_child_dittos(gco_block *block, int slot) {
  if (!block || slot < 0 || slot >= block->count || !gco_live_slot(block, slot, GCO_DITTO))
    return 0;
  const gco_ditto *ditto = static_cast<const gco_ditto *>(block->slots[slot].body);
  if (!ditto || ditto->detail < 0 || ditto->detail >= block->count) return 0;
  const gco_data &d = block->slots[ditto->detail];
  if (!d.header || d.header->type != GCO_DETAIL || !d.body) return 0;
  const gco_detail *detail = static_cast<const gco_detail *>(d.body);
  for (int i = 0; i < detail->nmembers; ++i) {
    int member = detail->members[i];
    if (member >= 0 && member < block->count && block->slots[member].header &&
        block->slots[member].header->type == GCO_DITTO)
      return 1;
  }
  return 0;
}

void set_flexible_assy_flag(gco_block *block) {
  bool top = false, nested = false;
  bool option2 = writer_env("RK_V5_JYW_FLEXIBLE_ASSY_OPTION2");
  for (int slot = 0; block && slot < block->count && !(top && nested); ++slot) {
    if (!gco_live_slot(block, slot, GCO_DITTO)) continue;
    const gco_ditto *ditto = static_cast<const gco_ditto *>(block->slots[slot].body);
    if (!ditto || !is_flexible_assy(block->slots, ditto->detail)) continue;
    // The alternative rule ignores dependency: a flexible ditto counts as top when its detail
    // holds no dittos, and as nested otherwise.
    bool is_top = option2 ? !ditto_has_child_dittos(block, slot)
                          : block->slots[slot].header->dependency == 'n';
    (is_top ? top : nested) = true;
  }
  // Encodes which levels hold flexible assemblies: top only gives 1, nested only 2, both 3 and
  // neither 0. The loop stops early once both are found, as nothing can change the 3.
  writer_globals.flexible_assy = top && nested ? 3 : top ? 1 : nested ? 2 : 0;
  log_info("Setting Flexible Assembly Flag value %d\n", writer_globals.flexible_assy);
}

void _put_gco_block_qx_check_set_globals(kvfFile *file) {
  log_debug("_put_gco_block_qx_check_set_globals >>>>\n");
  writer_globals.pmi_assoc_old = writer_options.pmi_assoc_old;
  // Shape kind 11 is the OL version 9 writer.
  if (file && file->shapeKind < 11) {
    // The warning appears only when the option had not already asked for the old associations; the
    // setting is forced either way.
    if (!writer_globals.pmi_assoc_old) {
      log_warn("For output file version below 1200 - automatically reverting to\n");
      log_warn("use pre R19 PMI-GEOM assocations (pmi_assoc_old)\n");
    }
    writer_globals.pmi_assoc_old = 1;
  }
  writer_globals.min_mem_not_supported = 0;
  writer_globals.min_mem_on = 0;
  bool linked = file && (file->outputFlags & KVF_OUTPUT_LINK);
  if (linked || krcpNodeGetInt(writer_recipe(file), "conversionMode", 0) != 0) {
    bool off = false;
    // The root file and the current file are checked separately, each with its own switch. If both
    // are of type 1 and only the root's switch is set, the second check still keeps min_mem_on at
    // 0.
    if (root_file_type == 1 && !writer_env("RK_V5_JYW_AUTO_MM_OFF_ROOT_FILE")) {
      writer_globals.min_mem_not_supported = 1;
      log_info("Root File Type CATPart - disable Min Mem\n");
      off = true;
    }
    if (current_file_type == 1 && !writer_env("RK_V5_JYW_AUTO_MM_OFF_FILE")) {
      writer_globals.min_mem_not_supported = 1;
      log_info("File Type CATPart - disable Min Mem\n");
      off = true;
    }
    if (!off) writer_globals.min_mem_on = 1;
  }
  writer_globals.large_plane_limit = writer_options.large_plane_limit;
  // The default applies only when datum planes are wanted and no positive limit was given; a limit
  // of 0 without that option stays 0.
  if (writer_options.create_datum_planes && writer_globals.large_plane_limit <= 0) {
    writer_globals.large_plane_limit = 100;
    log_info("Default Omit Plane Size (for create datum planes) %d M\n", 100);
  }
  log_debug("_put_gco_block_qx_check_set_globals <<<<\n");
}

void _put_gco_block_qx_special_alt_file_types(const char *output_name) {
  log_debug("_put_gco_block_qx_special_alt_file_types >>>>\n");
  // Names from an earlier conversion are dropped first, so a null output name or an unrequested
  // format leaves null and not a stale name.
  free_text(&writer_globals.alt_file_jt);
  free_text(&writer_globals.alt_file_pdf);
  if (!output_name) {
    log_error("_put_gco_block_qx_special_alt_file_types - NULL file name\n");
  } else {
    if (is_alt_file_jt_requested()) {
      // The suffix is appended, not swapped: "part.a" becomes "part.a.jt". The global owns the
      // copy until the next call.
      writer_globals.alt_file_jt = strdup((std::string(output_name) + ".jt").c_str());
      log_info("Alt File possible JT [%s]\n", writer_globals.alt_file_jt);
    }
    if (is_alt_file_pdf_requested()) {
      writer_globals.alt_file_pdf = strdup((std::string(output_name) + ".pdf").c_str());
      log_info("Alt File possible 3D PDF [%s]\n", writer_globals.alt_file_pdf);
    }
  }
  log_debug("_put_gco_block_qx_special_alt_file_types <<<<\n");
}

int _test_for_just_design_ent(gco_block *block) {
  int just = block && block->count == 1 && block->slots && gco_live_slot(block, 0, GCO_DESIGN);
  log_debug("_test_for_just_design_ent <<<< [%d]\n", just);
  return just;
}

int write_empty_part_qx(kvfFile *file, kvfAssembly *node, const char *) {
  if (node) {
    // Creation can fail, so the shape is tested again before its mass properties are touched.
    if (!node->shape) kvfAssemblyCreateShape(node);
    if (node->shape) {
      kvfMassProperties &mass = node->shape->massProperties;
      mass.mass = 0;
      mass.density = 0;
      // Marks the zeros as known values, so that the empty part states a mass of 0 instead of
      // having none.
      mass.hasMass = 1;
      mass.hasDensity = 1;
    }
  }
  if (file) file->outputFlags |= KVF_OUTPUT_MASS_PROPS;
  return 0;
}

void _gco_qx_resize_block(gco_block *block) {
  // Leaves half as much again plus 100 slots: a count of 200 gives 400, so with a capacity of 1000
  // slots 400 to 999 are released. The result is above the count, so no slot in use is cut off.
  int wanted = static_cast<int>(block->count * 1.5 + 100);
  log_debug("_gco_qx_resize_block maxent %d alloc %d\n", wanted, block->capacity);
  if (wanted >= block->capacity) return;
  for (int i = wanted; i < block->capacity; ++i) free_entity_body(block->slots, i);
  log_debug("_gco_qx_resize_block - memory free\n");
  // Slots past the wanted size still own their headers and lists: a shrink
  // that kept them would leak, so they are released with the bodies.
  for (int i = wanted; i < block->capacity; ++i) {
    gco_data &s = block->slots[i];
    free(s.header);
    s.header = nullptr;
    free_relations(&s.relations);
    free_attributes(&s.attributes);
  }
  void *slots = realloc(block->slots, sizeof(gco_data) * wanted);
  // A failed realloc leaves the old array valid, so the block keeps it together with its old
  // capacity.
  if (!slots) return;
  block->slots = static_cast<gco_data *>(slots);
  block->capacity = wanted;
  log_debug("_gco_qx_resize_block - memory realloced\n");
}

void list_detail_part_names(gco_block *block) {
  if (!info_switch) return;
  for (int slot = 0; slot < block->count; ++slot) {
    if (!gco_live_slot(block, slot, GCO_DETAIL)) continue;
    if (const char *name = writer_text_attribute(block->slots, slot, "MPARTNAME"))
      log_info("DETAIL (%d) : MPARTNAME = %s\n", slot, name);
    else if (const char *tag = writer_text_attribute(block->slots, slot, "TAG"))
      log_info("DETAIL (%d) : TAG = %s\n", slot, tag);
  }
}

void name_root_component(kvfAssembly *, gco_block *) {
  log_info("Name Comp - Root [%d] sub [%d]\n", root_file_type, current_file_type);
}

// The result belongs to a static buffer: it is valid until the next call, which frees it, and the
// caller must not free it.
const char *get_zmb_short_name(gco_block *block, int slot) {
  static char *short_name = nullptr;
  free_text(&short_name);
  if (!block || slot < 0 || slot >= block->count) return nullptr;
  const attribute_list *list = block->slots[slot].attributes;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (strcmp(a.name, "ZMB_shortName") != 0) continue;
    if (a.value_type == 't' && a.value_count > 0 && a.values && a.values[0].t && *a.values[0].t)
      short_name = strdup(a.values[0].t);
    // The first attribute of that name decides. If it is not a filled text value the result is
    // null, even when another follows.
    break;
  }
  return short_name;
}

// One conversion: the read leg writes the entity file, the block is read,
// stroked and handed to the writer legs and the entity-to-viewer writer, and
// the read state and writer result become the completion code.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gco.h"
#include "kpg.h"
#include "krcp.h"
#include "kvcon.h"
#include "kvf.h"
#include "program_internal.h"
#include "rk_annotation.h"
#include "rk_program.h"
#include "rk_writer.h"

namespace {

// READ_FAILED: the reader left no entity file. READ_PARTIAL: the reader of
// the entity file refused part of it or it ended early; what was read is
// still written, and the conversion then completes as READ_FAILED does.
enum ReadState {
  READ_DONE = 0,
  READ_BAD_ARGUMENTS = 1,
  READ_FAILED = 2,
  READ_EMPTY = 3,
  READ_PARTIAL = 4
};

// The last component of a path.
const char *file_part(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *back = strrchr(path, '\\');
  const char *last = slash > back ? slash : back;
  return last ? last + 1 : path;
}

// The extension of the last component, lower-cased; empty without one.
std::string lower_extension(const char *path) {
  const char *name = file_part(path);
  const char *dot = strrchr(name, '.');
  std::string extension = dot ? dot + 1 : "";
  to_lower_in_place(extension.data());
  return extension;
}

// A copy of the input in the recipe's source output path, when one is set.
void copy_to_source_output(kvfFile *file, const char *input) {
  char *path = kvfFileGetSourceOutputPath(file);
  if (!path) return;
  std::string target = std::string(path) + file_part(input);
  kpgFileCopy(target.c_str(), input);
  free(path);
}

// Whether the reader reads only the structure of a CATProduct.
void decide_catproduct(kvfFile *file, const char *input) {
  bool linked = file && (file->outputFlags & KVF_OUTPUT_LINK);
  if (linked || krcpNodeGetInt(rk_recipe_node(file), "conversionMode", 0) != 0)
    general_options.catproduct = lower_extension(input) == "catproduct" ? 1 : 0;
}

// The read leg and the read of its entity file into the block.
int read_stage(int count, char **words, const char *entity_file, gco_block *block) {
  // A file left by an earlier run must not pass for this reader's output.
  if (kpgFileExists(entity_file) && kpgUnlink(entity_file) == 0)
    log_info("Removed the entity file of an earlier run [%s]\n", entity_file);
  if (xml_progress_switch) open_read_leg_element("Catia5 Read", version_text);
  int found = _runReadLeg(count, words, general_options.catproduct, entity_file);
  rk_debug_trace("_runReadLeg %d\n", found);
  if (xml_progress_switch) close_read_leg_element();
  if (!found) return READ_FAILED;
  if (read_gco_file(entity_file, block) >= 0) return READ_DONE;
  log_error("The entity file [%s] was not read completely: what was read is written\n",
            entity_file);
  return READ_PARTIAL;
}

// The write stage: stroking, the JT and 3D PDF legs on the entity file, then
// the viewer model. Returns the writer's result.
int write_stage(kvfFile *file, const char *program, const char *output, const char *entity_file,
                gco_block *block, int header) {
  kvconStageStart(2, "RodoZora_Write");
  std::string locale = setlocale(LC_NUMERIC, nullptr) ? setlocale(LC_NUMERIC, nullptr) : "C";
  setlocale(LC_NUMERIC, "C");
  stroke_pmi_block(block, nullptr);
  if (xml_progress_switch) open_write_leg_element("RodoZora Write", version_text);
  if (getenv("RK_QXLENS_JT_WRITE")) save_as_jt = 1;
  if (save_as_jt) {
    rk_monitor(RK_MONITOR_STAGE, "RK: Quenby_RodoZora - saveas JT\n");
    _run_JT_Wr_leg(program, entity_file);
  }
  if (getenv("RK_QXLENS_3DPDF_WRITE")) save_as_3dpdf = 1;
  if (save_as_3dpdf) {
    log_info("Save as 3D PDF Mode     - %d\n", publish_mode);
    log_info("Save as 3D PDF Template - %s\n", publish_template ? publish_template : "NULL");
    rk_monitor(RK_MONITOR_STAGE, "RK: Quenby_RodoZora - saveas 3DPDF\n");
    _run_3DPDF_Wr_leg(program, entity_file);
  }
  int result = put_gco_block_qx(file, output, block, header);
  if (!getenv("RK_QNB_JYW_KEEP_VWR_FILE")) kpgUnlink(entity_file);
  if (xml_progress_switch) close_write_leg_element();
  if (!getenv("RK_Qnb_JY_GCO_BLOCK_FREE")) {
    rk_monitor(RK_MONITOR_STAGE, "RK: free GCO block ...\n");
    free_gco_block(block);
  } else {
    rk_monitor(RK_MONITOR_STAGE, "RK: free GCO block - omitted\n");
  }
  setlocale(LC_NUMERIC, locale.c_str());
  kvconStageComplete();
  return result;
}

} // namespace

int convert_file(kvfFile *file, int count, char **words, char *input, char *output, int header) {
  rk_monitor(RK_MONITOR_STAGE, "RK: Quenby_RodoZora Start \n");
  if (input && *input) copy_to_source_output(file, input);
  general_options.unit_factor = 1.0;
  model_unit_factor = 1.0;
  if constexpr (RK_DIR_SEPARATOR == '\\') {
    replace_char(input, '/', '\\');
    replace_char(output, '/', '\\');
  }
  if (input) decide_catproduct(file, input);
  set_alt_file_input_path(input);
  if (general_options.catproduct && stop_assembly_read) {
    log_debug("Skip sub-assemblies - limited assembly depth read\n");
    rk_monitor(RK_MONITOR_STAGE, "RK: Quenby RodoZora Exit code %d\n", 0);
    return 0;
  }

  kvconStageStart(2, "Quenby_Read");
  gco_block block{};
  block.source_code = 98;
  char *entity_file = nullptr;
  int read_state = READ_BAD_ARGUMENTS;
  if (parse_read_options(count, words) && (entity_file = entity_file_name(count, words)))
    read_state = read_stage(count, words, entity_file, &block);
  kvconStageComplete();
  if (progress_file) fflush(progress_file);
  if (read_state != READ_DONE) confirm_state = 1;

  int writer_result = 0;
  if (read_state == READ_DONE && block.count == 0) {
    read_state = READ_EMPTY;
    confirm_state = -997;
  }
  if ((read_state == READ_DONE || read_state == READ_PARTIAL) && block.count > 0)
    writer_result = write_stage(file, words[0], output, entity_file, &block, header);
  else if (block.slots)
    free_gco_block(&block);
  free(entity_file);

  if (read_state == READ_PARTIAL) read_state = READ_FAILED;
  int code = generate_error_code(read_state, writer_result);
  log_info("generate_error_code(%d %d) = %d\n", read_state, writer_result, code);
  rk_monitor(RK_MONITOR_STAGE, "RK: Quenby RodoZora Exit code %d\n", code);
  return code;
}

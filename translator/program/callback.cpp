// The per-file callback: one job from the output-file object through the
// option words and the progress file to the completion, summary and confirm.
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

namespace {

// The job's argument vector: program, input, output name, option words.
struct JobWords {
  rk_word_vector vector;
  std::string structure_name; // empty when there is none
  ~JobWords() { rk_words_free(&vector); }
};

// The model to read: a model of a data-management workspace was fetched by
// the frame while the object was made, and the object's source names the
// fetched file; any other input is read as the job gives it.
const char *model_to_read(kvfFile *file, const char *input, const char *workspace) {
  bool fetched = workspace && (strstr(workspace, ":wtws:") || strstr(workspace, ":pws:"));
  if (fetched && file->mainSource && file->mainSource->path) return file->mainSource->path;
  return input;
}

void build_job_words(kvfFile *file, const char *input, JobWords &job) {
  rk_words_add(&job.vector, "quenby_qx");
  rk_words_add(&job.vector, input ? input : "");
  const char *output = file->sources ? file->sources->outputName : nullptr;
  if (output) {
    rk_words_add(&job.vector, output);
    job.structure_name = std::string(output) + ".qxs";
  }
  rk_debug_trace("kvfFileGetOutputFileName() <<< %s\n", output ? output : "NULL");

  const char *configured = krcpNodeGetString(rk_recipe_node(file), "ConfigFile", nullptr);
  char *location = configured ? strdup(configured) : nullptr;
  read_cfile_options(&location, "bj", &job.vector);
  free(location);
  rk_words_reserve(&job.vector, 100);
}

// The end of the progress file: the completion message and, in XML form, the
// footer element and the closing root.
void finish_progress_file(int code, const std::string &structure_name) {
  info_switch = 1;
  log_info("Quenby-RodoZora : completion code %d - (%s)\n", code,
           code == 0 ? "successful" : "With Errors");
  if (xml_progress_switch && progress_file) {
    write_footer_element("Zelo View", version_text, structure_name.c_str(),
                         code == 0 ? "File successfully created" : "Incomplete file created");
    fputs("</rk_progress>\n", progress_file);
  }
  close_progress_file();
}

// Converts with the options parsed and the progress file open.
int run_conversion(kvfFile *file, rk_word_vector &words, const std::string &structure_name,
                   const char *mask_file) {
  int header = quiet_switch ? 0 : 1;
  if (header)
    write_translator_header(words.count, words.words, structure_name.c_str(), version_text);
  print_translator_options(mask_file);
  char *output = words.count > 2 ? words.words[2] : nullptr;
  return convert_file(file, words.count, words.words, words.words[1], output, header);
}

// Whether the conversion wrote its model: without errors, or with the
// solids, faces or solid validation the fix-up could not keep whole reported
// (-9, -10, -11) and everything else written.
bool model_written(int code) { return code == 0 || code == -9 || code == -10 || code == -11; }

// The shapes of a converted file are written here, before the summary, so
// that a shape file that cannot be written makes the conversion a write
// error. A conversion that failed part-way still writes the shapes of what
// it converted, keeping its own code. A positional sub-assembly's shapes wait
// for the merge into its parent's object, and a single-shape output is
// written with the structure.
int write_shapes_now(kvfFile *file, int code) {
  const kvconJob *job = kvconJobGetCurrent();
  if ((job && (job->flags & KVCON_JOB_POSITIONAL)) || (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE))
    return code;
  if (kvconWriteAllShapes(file) == 0) return code;
  log_error("Failed to write the shape files of %s\n",
            file->sources && file->sources->outputName ? file->sources->outputName : "the model");
  return code != 0 ? code : -7;
}

} // namespace

int convert_file_callback(const char *recipe, const char *input, const char *workspace,
                          const char *part, const char *form, const char *output_name,
                          const char *output_directory, kvfFile **out) {
  close_progress_file();
  check_depth();
  set_file_type(input);
  if (kept_options.positional_assembly && stop_assembly_read) {
    printf("Skip sub-assemblies - positional assembly depth read\n");
    exit_status = 0;
    return 1;
  }
  snprintf(version_text, sizeof version_text, "%s", "26.3.001");
  set_program_code("f3");

  kvfFile *file = kvfFileInit(recipe, input, workspace, part, form, output_name, output_directory);
  if (!file) {
    completion_code = -3;
    exit_status = 1;
    write_summary_line(completion_code, input);
    write_confirm(completion_code, 1, nullptr);
    return 0;
  }
  if (out) *out = file;
  rk_debug_trace("kvfFileInit() <<<\n");
  file->callerWord = static_cast<int32_t>(file->outputFlags & KVF_OUTPUT_QX_DATUM_LAYER);
  file->outputFlags &= ~static_cast<uint32_t>(KVF_OUTPUT_QX_DATUM_LAYER);
  file->entityIdAttribute = kvfFileRegisterAttribute(file, "Layer");
  set_program_code("f3");

  JobWords job;
  build_job_words(file, model_to_read(file, input, workspace), job);
  fold_recipe_options(out ? out : &file, &job.vector);
  char mask[RK_MASK_NAME_SIZE];
  bool parsed =
      parse_translator_options(job.vector.count, job.vector.words, mask, sizeof mask) == 0;
  apply_run_arguments();
  if (!parsed) completion_code = -1;
  bool opened = open_progress_file() == 0;
  if (!opened) completion_code = -4;

  if (opened && parsed) {
    completion_code =
        write_shapes_now(file, run_conversion(file, job.vector, job.structure_name, mask));
  } else if (opened) {
    if (progress_file)
      fprintf(progress_file, "Program code %s version %s\n", program_code, version_text);
    confirm_state = -998;
    confirm_on_early_exit(job.vector.count, job.vector.words);
  } else {
    confirm_state = -998;
    confirm_on_early_exit(job.vector.count, job.vector.words);
  }
  if (opened) finish_progress_file(completion_code, job.structure_name);

  write_summary_line(completion_code, input);
  exit_status = completion_code != 0;
  write_confirm(completion_code, completion_code != 0,
                job.structure_name.empty() ? nullptr : job.structure_name.c_str());
  // A model written with some of its faces or solids degraded still goes on
  // to its output: the job completes, and its code says what was lost.
  int result = parsed && opened && model_written(completion_code) ? 1 : 0;
  rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora <<<< end qx exit [%d] return [%d]\n",
             completion_code, result);
  return result;
}

void reset_application_globals(void) {
  rk_debug_trace("reset_application_globals()\n");
  part_flag = 0;
  stop_assembly_read = 0;
  callback_count = 0;
  completion_code = 0;
  exit_status = 0;
}

void check_depth(void) {
  if (callback_count > 0 && kept_options.positional_assembly) stop_assembly_read = 1;
  callback_count += 1;
  int depth = kvconJobGetDepth();
  rk_debug_trace("check_depth() Positional Assy %d\n", kept_options.positional_assembly);
  rk_debug_trace("check_depth() call count      %d\n", callback_count);
  rk_debug_trace("check_depth() stop assy read  %d\n", stop_assembly_read);
  rk_debug_trace("check_depth() [%d - %d]\n", depth, previous_job_depth);
  if (depth == 1) {
    previous_job_depth = 1;
    reset_application_globals();
    callback_count = 1;
  } else {
    callback_count += 1;
    previous_job_depth = depth;
  }
}

void set_file_type(const char *input) {
  bool top = kvconJobGetDepth() == 1;
  if (top) root_file_type = 2;
  current_file_type = 2;
  part_flag = 0;
  if (input) {
    std::string lower = input;
    to_lower_in_place(lower.data());
    for (const char *marker : {".catpart", ".model", ".cgr"}) {
      if (lower.find(marker) == std::string::npos) continue;
      current_file_type = 1;
      part_flag = 1;
      if (top) root_file_type = 1;
      break;
    }
  }
  log_info("Root File Type %d, Current File Type %d\n", root_file_type, current_file_type);
}

void set_program_code(const char *version) {
  snprintf(system_label, sizeof system_label, "%s", "Original System id");
  snprintf(program_code, sizeof program_code, "RKQNB_bj%.2s", version ? version : "");
  make_progress_file_name();
}

void write_translator_header(int count, char **words, const char *, const char *version) {
  const char *kinds[] = {"Catia5 File", "RodoZora File"};
  int shown = count - 1 < 2 ? count - 1 : 2;
  if (shown < 0) shown = 0;
  write_run_header("Quenby", "", "RodoZora", " 20.0.0.0-P5KNN2", version, shown, kinds,
                   words ? words + 1 : nullptr);
}

void apply_run_arguments(void) {
  if (confirm_number > 0) general_options.confirm = confirm_number;
  if (run_progress_file) snprintf(progress_file_name, RK_PATH_MAX, "%s", run_progress_file);
  if (run_progress_xml) xml_progress_switch = 1;
}

void redirect_stderr(void) {
  if (getenv("RK_OUTPUT_STDERR")) return;
  char dir[RK_TEMP_DIR_SIZE];
  if (get_temp_dir(dir) != 0) return;
  std::string path = std::string(dir) + "rk_qnb_qx_stderr.log";
  rk_monitor(RK_MONITOR_SETUP, "RK: Quenby_RodoZora stderr redirected -> [%s]\n", path.c_str());
  if (!freopen(path.c_str(), "w", stderr)) return;
}

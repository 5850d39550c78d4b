// The sub-process legs of a conversion: the CAD reader that writes the entity
// file, and the JT and 3D PDF writers that read it. Every leg is started with
// an argument vector, so each word reaches the script as it is, blanks,
// quotes and ';' included; the joined line is only shown.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg.h"
#include "program_internal.h"
#include "rk_program.h"

namespace {

// Holds the path built by the latest find_leg_script call. That function returns a pointer into
// this string, so the next lookup invalidates the earlier result.
std::string leg_script_path;

// Adds the separator only when it is not already there: "/opt/x" and "/opt/x/" both give
// "/opt/x/".
std::string directory_with_separator(const char *directory) {
  std::string path = directory;
  if (path.empty() || path.back() != RK_DIR_SEPARATOR) path += RK_DIR_SEPARATOR;
  return path;
}

// Returns an empty string when getcwd fails, for instance because the path does not fit the
// buffer.
std::string current_directory(void) {
  char cwd[4097] = "";
  return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// The leg's own progress file beside the translator's: "<progress>_<tag>.log"
// (".xml" in XML progress mode), or empty when there is no progress file.
std::string leg_progress_file(const char *tag) {
  if (!progress_file_name[0]) return std::string();
  // The tag goes after the whole name, extension included: "/tmp/run.log" with tag "JT" gives
  // "/tmp/run.log_JT.log".
  return std::string(progress_file_name) + "_" + tag + "." + (xml_progress_switch ? "xml" : "log");
}

// Runs a writer leg with the translator's progress file left open; failures
// are logged and change nothing else.
void run_writer_leg(Generic_String_List *words, const char *label, const std::string &leg_progress,
                    const char *delete_variable) {
  const char *line = words->join(" ");
  log_info("CMD LINE : (WR) %s\n", line ? line : "NULL");
  rk_debug_trace("CMD LINE : (WR) %s\n", line ? line : "NULL");
  // The switch is raised for the start, command and end lines, then put back before the lines
  // about the log. Callers that pass "info" to the leg test the switch earlier, so they see the
  // run's own setting.
  int saved = info_switch;
  info_switch = 1;
  log_info("Export to %s - start\n", label);
  log_info("CMD LINE : %s\n", line ? line : "NULL");
  // The file stays open during this leg, unlike in the read leg, so buffered lines are pushed out
  // before the sub-process starts.
  if (progress_file) fflush(progress_file);
  int code = run_process_list(words, 0, 0);
  log_info("Export to %s - end - %s\n", label, code != 0 ? "error" : "okay");
  info_switch = saved;
  // An empty name means the translator has no progress file. The leg then got none either, and
  // there is nothing to delete.
  if (!leg_progress.empty() && getenv(delete_variable)) {
    log_info("Delete %s Log - 'set %s=' to keep\n", label, delete_variable);
    kpgUnlink(leg_progress.c_str());
  } else {
    log_info("Retain %s Log - 'set %s=1' to delete\n", label, delete_variable);
  }
}

// Must be given the same tag as the leg_progress_file call whose result goes to run_writer_leg.
// Otherwise the leg would write one log and the clean-up would look for another.
void add_progress_words(Generic_String_List *words, const char *tag) {
  std::string leg_progress = leg_progress_file(tag);
  if (leg_progress.empty()) return;
  words->addItem("progress_file");
  words->addItem(leg_progress.c_str());
}

} // namespace

// With RK_INST set to "/opt/rk" and '/' this gives "/opt/rk/bin/". The result is allocated and the
// caller frees it; it is null when the variable is unset.
char *inst_bin_dir(char separator) {
  const char *inst = getenv("RK_INST");
  if (!inst) return nullptr;
  std::string path = std::string(inst) + separator + "bin" + separator;
  return strdup(path.c_str());
}

// Unlike inst_bin_dir, no "bin" level is added: the scripts are expected directly in the
// RKC_LOAD_LIB directory. The caller frees the result.
char *load_lib_dir(char separator) {
  const char *lib = getenv("RKC_LOAD_LIB");
  if (!lib) return nullptr;
  return strdup((std::string(lib) + separator).c_str());
}

// Looks in the RKC_LOAD_LIB directory first, then in RK_INST's bin, and only without both beside
// the program itself. The result is never null, but it is empty when no directory could be
// settled. Copy it if another lookup may follow.
const char *find_leg_script(const char *script, const char *program) {
  leg_script_path.clear();
  if (script) {
    char *dir = load_lib_dir(RK_DIR_SEPARATOR);
    if (!dir) dir = inst_bin_dir(RK_DIR_SEPARATOR);
    if (dir) {
      leg_script_path = std::string(dir) + script;
      free(dir);
    } else if (!program || !strchr(program, RK_DIR_SEPARATOR)) {
      // A bare program word stands for a program in the current directory.
      if (!program || file_is_readable(program))
        leg_script_path = directory_with_separator(current_directory().c_str()) + script;
    } else if (file_is_readable(program)) {
      // Keeps everything up to and including the last separator: "/opt/rk/bin/quenby_qx" gives
      // "/opt/rk/bin/" plus the script name.
      std::string word = program;
      leg_script_path = word.substr(0, word.rfind(RK_DIR_SEPARATOR) + 1) + script;
    }
  }
  // This check only logs. A path that is not readable is still returned, so a caller testing for
  // an empty string learns just whether a path was built.
  if (file_is_readable(leg_script_path.c_str()))
    log_info("Running [%s] from [%s]\n", script, leg_script_path.c_str());
  else
    log_error("Failed to find [%s]\n", script ? script : "NO EXE NAME !");
  return leg_script_path.c_str();
}

// Appends to the output name without replacing its extension: "part.qx" gives "part.qx.vwr". The
// writer legs pass "vwr" as the suffix to replace when they name their own output. The caller
// frees the result.
char *entity_file_name(int count, char **words) {
  if (count < 3 || !words || !words[2] || !words[2][0]) {
    log_error("Output file not specified\n");
    return nullptr;
  }
  return strdup((std::string(words[2]) + ".vwr").c_str());
}

int reopen_progress(void) {
  if (!progress_file_name[0] || !kpgFileExists(progress_file_name)) {
    print_console("WARNING : reopen_progress - failed !\n");
    return -1;
  }
  // Append mode keeps the lines the reader added while the translator had the file closed.
  progress_file = kpgFopen(progress_file_name, "a");
  if (!progress_file) {
    print_console("WARNING : failed to open file [%s] to append\n", progress_file_name);
    print_console("WARNING : reopen_progress - failed !\n");
    return -1;
  }
  return 0;
}

// Expects the program, input and output as the first three words, with options after them. The
// output name is required but not passed on, because the reader writes the entity file instead.
// Returns 1 when that file is readable afterwards, else 0.
int _runReadLeg(int count, char **words, int catproduct, const char *entity_file) {
  const char *script = find_leg_script("quenby_vwr.cmd", words ? words[0] : nullptr);
  const char *input = count >= 2 ? words[1] : nullptr;
  const char *output = count >= 3 ? words[2] : nullptr;
  log_info("Input  File [%s]\n", input ? input : "");
  log_info("Output File [%s]\n", output ? output : "");
  if (!*script || !input || !output || !entity_file) {
    log_warn("Failed to find quenby_vwr.exe ... \n");
    return 0;
  }
  Generic_String_List *line = new Generic_String_List;
  for (const char *word : {script, input, entity_file}) line->addItem(word);
  if (catproduct) line->addItem("struct_read");
  for (int i = 3; i < count; ++i) {
    // The pair is dropped whole: "progress_file p.log info" passes on only "info". Left in, it
    // would name a second progress file beside the one appended below.
    if (strcmp(words[i], "progress_file") == 0) {
      ++i; // the translator's own progress file is handed over below
      continue;
    }
    line->addItem(words[i]);
  }
  if (progress_file_name[0]) {
    line->addItem("append_progress_file");
    line->addItem(progress_file_name);
  }
  for (const char *word : {"noheader", "nooptions", "nofooter", "noscreenprint"})
    line->addItem(word);
  if (xml_progress_switch) line->addItem("progress_xml");

  log_info("Start sub-process ... \n");
  const char *joined = line->join(" ");
  log_info("CMD LINE : (RD) %s\n", joined ? joined : "NULL");
  rk_debug_trace("CMD LINE : (RD) %s\n", joined ? joined : "NULL");
  // The reader appends to the progress file while the translator holds it closed.
  close_progress_file();
  run_process_list(line, 0, 0);
  reopen_progress();

  // The sub-process result is not consulted; the entity file alone decides. That is why read_stage
  // removes an older one before calling this leg.
  if (file_is_readable(entity_file)) {
    log_info("End sub-process - Successfil (vwr found)\n");
    return 1;
  }
  log_info("End sub-process - With Errors (no vwr)\n");
  confirm_state += 1;
  return 0;
}

void _run_3DPDF_Wr_leg(const char *program, const char *entity_file) {
  if (!program || !entity_file) {
    log_error("_run_3DPDF_Wr_leg : missing exe path or vwr file\n");
    return;
  }
  // Copied into a string of its own, since find_leg_script returns a pointer into shared storage.
  std::string script = find_leg_script("vwr_3DPDF.cmd", program);
  char *pdf = replace_suffix(entity_file, "vwr", "pdf");
  if (!pdf) {
    log_error("_run_3DPDF_Wr_leg : failed to generate a PDF file name\n");
    return;
  }
  Generic_String_List *words = new Generic_String_List;
  words->addItem(script.c_str());
  // Mode 1 passes the template file and mode 2 passes "STD"; mode 1 without a template also falls
  // back to "STD". Any other mode asks for the plain export.
  if (publish_mode == 1 || publish_mode == 2) {
    words->addItem("PUBLISH");
    words->addItem(publish_mode == 1 && publish_template ? publish_template : "STD");
  } else {
    words->addItem("VWR_3DPDF");
  }
  words->addItem(entity_file);
  words->addItem(pdf);
  free(pdf);
  // This script is told when XML progress is off, while the JT script is told when it is on.
  if (!xml_progress_switch) words->addItem("noprogress_xml");
  if (info_switch) words->addItem("info");
  if (debug_switch) words->addItem("debug");
  add_progress_words(words, "3DPDF");
  run_writer_leg(words, "3DPDF", leg_progress_file("3DPDF"), "RK_DELETE_SAVEAS_3DPDF_LOG");
}

void _run_JT_Wr_leg(const char *program, const char *entity_file) {
  if (!program || !entity_file) {
    log_error("_run_JT_Wr_leg : missing exe path or vwr file\n");
    return;
  }
  char *jt = replace_suffix(entity_file, "vwr", "jt");
  if (!jt) {
    log_error("_run_JT_Wr_leg : failed to generate a JT file name\n");
    return;
  }
  std::string script = find_leg_script("vwr_jt.cmd", program);
  Generic_String_List *words = new Generic_String_List;
  for (const char *word : {script.c_str(), entity_file, "-o", static_cast<const char *>(jt)})
    words->addItem(word);
  free(jt);
  // The recipe's configuration file wins when it is readable. Otherwise RK_INST set to "/opt/rk"
  // gives "/opt/rk/etc/tess.config", passed without a check that it exists. With neither, no "-z"
  // is added.
  if (jt_config_file && file_is_readable(jt_config_file)) {
    words->addItem("-z");
    words->addItem(jt_config_file);
  } else if (const char *inst = getenv("RK_INST")) {
    words->addItem("-z");
    words->addItem(
        (std::string(inst) + RK_DIR_SEPARATOR + "etc" + RK_DIR_SEPARATOR + "tess.config").c_str());
  }
  if (xml_progress_switch) words->addItem("progress_xml");
  add_progress_words(words, "JT");
  run_writer_leg(words, "JT", leg_progress_file("JT"), "RK_DELETE_SAVEAS_JT_LOG");
}

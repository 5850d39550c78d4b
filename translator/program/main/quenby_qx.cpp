// quenby_qx: the translator program. It prepares the run, takes its own words
// from the command line and hands the rest to the conversion frame, which
// calls the per-file callback once per job.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kpg.h"
#include "kvcon.h"
#include "rk_program.h"
#include "rk_annotation.h"
#include "rk_repair.h"

namespace {

void trace(const char *text) {
  if (debug_trace_switch) fputs(text, stdout);
}

// The words for the frame: "confirm <n>", "progress_file <path>" and
// "progress_xml" are the program's own; a final "confirm" or "progress_file"
// without its value is an ordinary word.
std::vector<char *> take_own_words(int argc, char **argv) {
  std::vector<char *> words;
  for (int i = 0; i < argc; ++i) {
    if (strcmp(argv[i], "confirm") == 0 && i + 1 < argc) {
      confirm_number = atoi(argv[++i]);
    } else if (strcmp(argv[i], "progress_file") == 0 && i + 1 < argc) {
      free(run_progress_file);
      run_progress_file = strdup(argv[++i]);
    } else if (strcmp(argv[i], "progress_xml") == 0) {
      run_progress_xml = 1;
    } else {
      words.push_back(argv[i]);
    }
  }
  words.push_back(nullptr);
  return words;
}

} // namespace

int main(int argc, char **argv, char **) {
  snprintf(program_code, sizeof program_code, "%s", "RKQNB_bj");
  make_summary_file_name();
  bool summary_opened = summary_file_open() == 0;
  debug_trace_switch = getenv("RKC_DEBUG") ? 1 : 0;

  const char *utf8 = getenv("QXLENS_UTF8_ENCODING");
  bool on = utf8 && utf8[0] == '1';
  trace(on ? "call kpgEnableUTF8(true)\n" : "call kpgEnableUTF8(false)\n");
  kpgEnableUTF8(on ? 1 : 0);
  if (kpgIsUTF8()) {
    trace("call kpgGetCommandW(...)\n");
    kpgGetCommandW(&argc, argv);
  }

  kvconInit("quenby_qx", "Morvane Solutions Ltd Qnb to RodoZora translator.\n", nullptr, nullptr);
  // The frame reads a component filter file only for a program that adds
  // its option: the translator's users hide components with it.
  static const kpgOption filterOption[] = {{"filtercompxml", 2, 46}, {"", 0, 0}};
  kvconOptionTableAdd(filterOption, sizeof filterOption);
  // The kit's failures (a face it could not mesh) reach the progress file.
  kpgMessageSetCopy(copy_kit_message);
  trace("*****************************************************\n");
  trace("Debug Worker mode re-entry - \n");
  reset_application_globals();
  // The geometry kernel reaches the solid check's intersections through a
  // table that only this layer can fill.
  rk_repair_install_kernel_calls();
  // The writer reaches the annotation and view writer above it the same way.
  rk_annotation_install_writer_calls();

  std::vector<char *> words = take_own_words(argc, argv);
  int frame =
      kvconMain(static_cast<int>(words.size()) - 1, words.data(), convert_file_callback, nullptr);
  // The frame ends a run it refused (a job file it could not process, a
  // combined output it could not set up) with -1 and no conversion whose
  // completion code would say so. Help and identification pages end the
  // command line with the stop request instead, and are no failed run.
  if (frame == -1 && !kpgStopGetRequest()) exit_status = 1;

  if (summary_opened && summary_file) {
    fclose(summary_file);
    summary_file = nullptr;
  }
  free(run_progress_file);
  run_progress_file = nullptr;
  return exit_status;
}

// Completion codes, the summary line and the hand-off to the confirm file.
#include "kpg_msg.h"
#include "rk_shell.h"

// Turns the outcome of a run into one completion code, then reports that code as text, as a line
// in the summary file and as a state for the confirm file. A read state of 1 to 3 outranks the
// writer's result: read state 2 with writer result -1 gives -6, not -9. The codes -1, -3 and -4
// have texts and confirm messages but do not come from this mapping.
int generate_error_code(int read_state, int writer_result) {
  switch (read_state) {
    case 1:
      return -5;
    case 2:
      return -6;
    case 3:
      return -8;
    default:
      break;
  }
  switch (writer_result) {
    case -1:
      return -9;
    case -2:
      return -10;
    case -3:
      return -11;
    case -4:
      return -12;
    // Write errors counted, a face surface not converted, or nothing written
    // for failed component identifiers: the output is not what was asked for.
    case -5:
    case -6:
    case -7:
      return -7;
    default:
      return 0;
  }
}

// The texts are constants and must not be freed. A code without a case, such as -2, gives
// "Unsupported Error".
const char *completion_code_text(int code) {
  switch (code) {
    case 0:
      return "Completed with no errors";
    case -1:
      return "Command line syntax error";
    case -3:
      return "Input File Not Found";
    case -4:
      return "Failed to Open Progress File";
    case -5:
      return "Input Argument Validation Error";
    case -6:
      return "Read Error";
    case -7:
      return "Write Error";
    case -8:
      return "No entities Found";
    case -9:
      return "Solid validation error";
    case -10:
      return "Some solid degredation";
    case -11:
      return "One or more faces omitted";
    case -12:
      return "One or more geometry files not found in assembly";
    default:
      return "Unsupported Error";
  }
}

void write_summary_line(int code, const char *input_name) {
  if (!summary_file) return;
  fprintf(summary_file, "%s,%d,%s,%s\n", input_name ? input_name : "", code,
          completion_code_text(code), progress_file_name);
  // Flushed at once, so the line does not wait in the buffer until the file is closed.
  fflush(summary_file);
}

namespace {

constexpr int PROGRAM_MODULE = 1;
constexpr uint32_t MONITOR_SETUP = 0x1;

void monitor_line(const char *text) {
  if (kpgMonitorOn(PROGRAM_MODULE, MONITOR_SETUP)) kpgMonitorPrint(PROGRAM_MODULE, "%s", text);
}

} // namespace

// The code matters only when failed is nonzero; otherwise the state is 0 whatever the code.
void write_confirm(int code, int failed, const char *structure_name) {
  if (debug_trace_switch)
    printf("DEBUG - write confirm file %d - code %d - %s\n", confirm_number, failed,
           structure_name ? structure_name : "NULL");
  // Without a positive confirm number nobody is waiting for an answer, and confirm_state stays as
  // it was.
  if (confirm_number <= 0) return;
  monitor_line("RK: Quenby_RodoZora UI confirm file\n");
  if (failed) {
    // Bad arguments, recipe file or log file give -998, every other failure -997.
    switch (code) {
      case -1:
        confirm_state = -998;
        monitor_line("RK: Quenby_RodoZora Invalid Args\n");
        break;
      case -3:
        confirm_state = -998;
        monitor_line("RK: Quenby_RodoZora Invalid Recipe File\n");
        break;
      case -4:
        confirm_state = -998;
        monitor_line("RK: Quenby_RodoZora Invalid Log File\n");
        break;
      default:
        confirm_state = -997;
        monitor_line("RK: Quenby_RodoZora General Error\n");
        break;
    }
  } else {
    confirm_state = 0;
    write_error_state = 0;
  }
  // The state must be set before this point, because neither call is handed the outcome as an
  // argument.
  if (structure_name)
    write_confirm_file(structure_name);
  else
    write_confirm_code(confirm_number);
}

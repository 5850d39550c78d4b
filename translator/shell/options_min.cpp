// Process-wide switches read by the printers and the completion step. The
// translator's option parser owns their per-job values; until its first parse
// every switch is off but screen print.
#include "rk_shell.h"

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

char program_code[RK_PROGRAM_CODE_SIZE] = "RKQNB_bjf3";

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
}

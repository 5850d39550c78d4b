// Least form of the options print: the table of selected and default options
// is not built yet, so the progress file says so instead of listing them.
#include "rk_shell.h"

void print_translator_options(void) {
  log_options("Options print is not built: the selected options are not listed\n");
}

// Least form of the entity-to-viewer writer: it is not built yet, so a block
// is never written and the conversion reports that nothing was written.
#include "rk_shell.h"
#include "rk_writer.h"

int put_gco_block_qx(kvfFile *, const char *output_name, gco_block *, int) {
  const char *name = output_name ? output_name : "";
  log_error("Error - the entity-to-viewer writer is not built: no viewer files written for [%s]\n",
            name);
  print_console(
      "Error - the entity-to-viewer writer is not built: no viewer files written for "
      "[%s]\n",
      name);
  return -7;
}

// Alternative-file requests of a job are read by the writer; until it exists
// no job is seen to ask for them.
int is_alt_file_jt_requested(void) { return 0; }
int is_alt_file_pdf_requested(void) { return 0; }

// Least forms of the side outputs of a conversion: alternative output files
// and motion files are not built. Each says so when the job asks for it and
// counts a write error, as the output then lacks what was asked for; none is
// requested by a job until the alternative-file requests are read.
#include "writer_internal.h"

int is_alt_file_jt_requested(void) { return 0; }
int is_alt_file_pdf_requested(void) { return 0; }

void put_alternative_op_files(kvfFile *) {
  if (!writer_globals.alt_file_jt && !writer_globals.alt_file_pdf) return;
  log_warn("Alternative output files are not built: none is written\n");
  ++write_error_state;
}

void put_motion_file(gco_block *, const char *, const char *) {
  if (!writer_options.write_animations) return;
  log_warn("Motion files are not built: no motion file is written\n");
  ++write_error_state;
}

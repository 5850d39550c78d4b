// rk_writer: the entity-to-viewer writer, which turns the entity block of one
// conversion into the viewer model of the output-file object.
#pragma once

#include "gco.h"

struct kvfFile;

// Writes the whole block as the viewer model of file; verbose is 1 unless the
// option "quiet" is in force. 0 when all went well; otherwise -1, -2 or -3 (the
// solid fix-up result), -4 structure errors, -5 write errors counted, -6 the
// error bit set, -7 the component identifiers failed and nothing was written.
int put_gco_block_qx(kvfFile *file, const char *output_name, gco_block *block, int verbose);

// 1 when the current job asks for alternative files in JT (PDF), else 0.
int is_alt_file_jt_requested(void);
int is_alt_file_pdf_requested(void);

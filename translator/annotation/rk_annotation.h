// rk_annotation: the annotation and view writer and the annotation stroking.
#pragma once

#include "gco.h"

// The annotation pre-pass and stroking over the block, as the option settings
// "pp_pmi", "stroke_pmi", "stroke_all_pmi" and "write_stroked_pmi" ask; extra
// is unused (pass null). No result.
void stroke_pmi_block(gco_block *block, void *extra);

// Least form of the annotation stroking: the pre-pass and the stroke engine
// are not built yet. Without a request nothing is to be done; with one the
// progress file says that the annotations stay unstroked.
#include "rk_annotation.h"
#include "rk_shell.h"

void stroke_pmi_block(gco_block *, void *) {
  const rk_general_settings &o = general_options;
  if (!o.pmi_prepass && !o.stroke_pmi && !o.stroke_all_pmi && !o.stroked_pmi_output) return;
  log_warn("Warning - annotation stroking is not built: annotations are not stroked\n");
}

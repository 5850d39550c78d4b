// Least form of the view writer: views, cameras, sections and their model
// view states are not written yet. The registered captures are reported as
// not written and counted as a write error, and the bookkeeping of the block
// is emptied as after a view write.
#include "rk_annotation.h"
#include "rk_shell.h"

int put_pmi_views_qx(kvfFile *, kvfAssembly *, gco_data *, int ditto) {
  log_info("------------------- PMI Id %d\n", ditto);
  Captures_Data *list = current_capture_list();
  if (writer_options.disable_captures || !list) return -1;
  if (list->getCount() > 0) {
    log_warn("The view writer is not built: %d captures not written\n", list->getCount());
    ++write_error_state;
  }
  list->written = 1;
  capture_manager_reset();
  pmi_visibility_reset();
  return -1;
}

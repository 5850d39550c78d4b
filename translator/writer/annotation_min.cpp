// Least forms of the services of the annotation and view writer. The capture
// bookkeeping has nothing to keep without the view writer; what would reach
// the viewer files (views, annotations) is reported as not written and
// counted as a write error.
#include "writer_internal.h"

namespace {

int captures = 0; // captures registered since the views were last written

void not_written(const char *writer, int slot) {
  log_warn("%s is not built: entity [%d] not written\n", writer, slot);
  ++write_error_state;
}

} // namespace

void capture_manager_add_root_ditto(int) {}
void capture_manager_add_ditto_child(int, int) {}
void capture_manager_add_ditto_detail(int, int) {}
void capture_manager_add_capture_pmi(int, int) {}
// The annotation itself is reported by its writer.
void capture_manager_add_detail_pmi(int, int) {}

void capture_manager_add_capture_detail(int view, int detail) {
  log_warn("The view writer is not built: capture [%d] of detail [%d] not written\n", view, detail);
  ++write_error_state;
}
void capture_manager_add_root_capture(int) { ++captures; }
void pmi_visibility_set_view_prefix(int, const char *) {}
void pmi_visibility_set_view_name(const char *, int) {}
void register_view_3d(gco_data *, int) {}
void release_view_list(void) { captures = 0; }

void put_pmi_views_qx(kvfFile *, kvfAssembly *, gco_data *, int) {
  if (captures == 0) return;
  log_warn("The view writer is not built: %d captures not written\n", captures);
  ++write_error_state;
  captures = 0;
}

int dim2_has_stroked_data(gco_data *, int) { return 0; }

int put_pmi_stroke_data_qx(kvfFile *, kvfAssembly *, gco_data *, int, int slot, int) {
  not_written("The annotation writer", slot);
  return -1;
}

int put_non_stroked_pmi_qx(kvfFile *, kvfAssembly *, gco_data *, int slot, int) {
  not_written("The annotation writer", slot);
  return -1;
}

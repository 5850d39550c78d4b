// The services of the annotation and view writer that the entity-to-viewer
// writer below it calls.
#include "rk_annotation.h"
#include "rk_writer.h"

// Hands the entity-to-viewer writer a table of function pointers through which it reaches the
// capture manager, the visibility tables and the markup and view writers. The table is filled
// before set_writer_pmi_calls receives it, and the {} initialiser leaves a pointer without an
// assignment null, so a call added to rk_writer_pmi_calls needs its own line here.
void rk_annotation_install_writer_calls(void) {
  rk_writer_pmi_calls calls{};
  calls.add_root_ditto = capture_manager_add_root_ditto;
  calls.add_ditto_child = capture_manager_add_ditto_child;
  calls.add_ditto_detail = capture_manager_add_ditto_detail;
  calls.add_capture_pmi = capture_manager_add_capture_pmi;
  calls.add_capture_detail = capture_manager_add_capture_detail;
  calls.add_detail_pmi = capture_manager_add_detail_pmi;
  calls.add_root_capture = capture_manager_add_root_capture;
  calls.set_view_prefix = pmi_visibility_set_view_prefix;
  calls.set_view_name = pmi_visibility_set_view_name;
  calls.register_view_3d = register_view_3d;
  calls.release_view_list = release_view_list;
  calls.put_pmi_views_qx = put_pmi_views_qx;
  calls.dim2_has_stroked_data = dim2_has_stroked_data;
  calls.put_pmi_stroke_data_qx = put_pmi_stroke_data_qx;
  calls.put_non_stroked_pmi_qx = put_non_stroked_pmi_qx;
  calls.begin_block = pmi_association_begin_block;
  set_writer_pmi_calls(&calls);
}

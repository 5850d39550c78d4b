// The calls of the annotation and view writer, installed by that writer
// (set_writer_pmi_calls). A writer used without it answers with its own
// defaults: the capture bookkeeping has nothing to keep, and what would reach
// the viewer files (views, annotations) is reported as not written and
// counted as a write error.
#include "writer_internal.h"

namespace {

int captures = 0; // captures registered since the views were last written

void not_written(const char *writer, int slot) {
  log_warn("%s entity [%d] not written\n", writer, slot);
  ++write_error_state;
}

void ignore_pair(int, int) {}
void ignore_one(int) {}
void ignore_block(void) {}

void add_capture_detail(int view, int detail) {
  log_warn("No view writer is installed: capture [%d] of detail [%d] not written\n", view, detail);
  ++write_error_state;
}
void add_root_capture(int) { ++captures; }
void set_view_prefix(int, const char *) {}
void set_view_name(const char *, int) {}
int register_view_3d(gco_data *, int) { return -1; }
void release_view_list(void) { captures = 0; }

int put_pmi_views_qx(kvfFile *, kvfAssembly *, gco_data *, int) {
  if (captures == 0) return -1;
  log_warn("No view writer is installed: %d captures not written\n", captures);
  ++write_error_state;
  captures = 0;
  return -1;
}

int put_non_stroked_pmi_qx(kvfFile *, kvfAssembly *, gco_data *, int slot) {
  not_written("No annotation writer is installed:", slot);
  return -1;
}

// The annotation itself is reported by its writer, so a detail's annotation
// is not counted again.
constexpr rk_writer_pmi_calls kDefaults = {ignore_one,
                                           ignore_pair,
                                           ignore_pair,
                                           ignore_pair,
                                           add_capture_detail,
                                           ignore_pair,
                                           add_root_capture,
                                           set_view_prefix,
                                           set_view_name,
                                           register_view_3d,
                                           release_view_list,
                                           put_pmi_views_qx,
                                           nullptr, // the rendered test has no default
                                           nullptr, // nor the stroked annotation writer
                                           put_non_stroked_pmi_qx,
                                           ignore_block};

rk_writer_pmi_calls installed = kDefaults;

} // namespace

const rk_writer_pmi_calls &writer_pmi(void) { return installed; }

int writer_pmi_stroked(gco_data *slots, int slot) {
  return installed.dim2_has_stroked_data && installed.put_pmi_stroke_data_qx
             ? installed.dim2_has_stroked_data(slots, slot)
             : 0;
}

namespace {

template <class F>
void take(F &into, F given) {
  if (given) into = given;
}

} // namespace

void set_writer_pmi_calls(const rk_writer_pmi_calls *calls) {
  installed = kDefaults;
  if (!calls) return;
  rk_writer_pmi_calls &to = installed;
  take(to.add_root_ditto, calls->add_root_ditto);
  take(to.add_ditto_child, calls->add_ditto_child);
  take(to.add_ditto_detail, calls->add_ditto_detail);
  take(to.add_capture_pmi, calls->add_capture_pmi);
  take(to.add_capture_detail, calls->add_capture_detail);
  take(to.add_detail_pmi, calls->add_detail_pmi);
  take(to.add_root_capture, calls->add_root_capture);
  take(to.set_view_prefix, calls->set_view_prefix);
  take(to.set_view_name, calls->set_view_name);
  take(to.register_view_3d, calls->register_view_3d);
  take(to.release_view_list, calls->release_view_list);
  take(to.put_pmi_views_qx, calls->put_pmi_views_qx);
  take(to.dim2_has_stroked_data, calls->dim2_has_stroked_data);
  take(to.put_pmi_stroke_data_qx, calls->put_pmi_stroke_data_qx);
  take(to.put_non_stroked_pmi_qx, calls->put_non_stroked_pmi_qx);
  take(to.begin_block, calls->begin_block);
}

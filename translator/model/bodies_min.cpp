// The least of the annotation bodies (dimension, dimension2, cross-hatch) in
// the entity file: their records are not built yet, so reading or writing one
// fails and says so.
#include "gco.h"
#include "rk_shell.h"

namespace {

int not_read(const char *kind) {
  log_error("Error - reading %s bodies is not built yet\n", kind);
  return -1;
}

void not_written(const char *kind, int *status) {
  if (*status) return;
  log_error("Error - writing %s bodies is not built yet\n", kind);
  *status = -1;
}

} // namespace

int get_dimension(gco_file_reader *, void **) { return not_read("dimension"); }
int get_dimension2(gco_file_reader *, void **) { return not_read("dimension2"); }
int get_xhatch(gco_file_reader *, void **) { return not_read("xhatch"); }
void put_dimension(gco_file_writer *, const void *, int *status) {
  not_written("dimension", status);
}
void put_dimension2(gco_file_writer *, const void *, int *status) {
  not_written("dimension2", status);
}
void put_xhatch(gco_file_writer *, const void *, int *status) { not_written("xhatch", status); }

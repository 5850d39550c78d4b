// The least of the primitive solid in the entity file: its record is not
// built yet, so reading or writing one fails and says so.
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

int get_psol(gco_file_reader *, void **) { return not_read("psol"); }
void put_psol(gco_file_writer *, const void *, int *status) { not_written("psol", status); }

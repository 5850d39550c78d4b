// The least of the OL geometry file's markup records: they are not built
// yet, so a shell that holds markups fails the file rather than losing them.
#include "ikvf.h"
#include "kvf_ol.h"

int ikvfOlMarkupsWrite(kvfOlWriter *, kglShell *shell) {
  if (!shell->markups) return 0;
  kpgError(1, 1, "Markup records of ol files are not built yet: the shape is not written\n");
  return -1;
}

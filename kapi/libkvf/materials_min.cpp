// The materials file of the scene script is written by the scene geometry
// writers, which are not built yet: until they land this entry says so and
// fails, so the scene script's reference to it is reported, not trusted.
#include "ikvf.h"

int kvfBmfAppearanceWrite(kvfFile *, kappFile *) {
  kpgWarning(1, "kvfBmfAppearanceWrite is not built yet\n");
  return -1;
}

// The least of the mass properties that the shape preparation needs: they
// are not built, so asking for them fails saying so.
#include "ikvf.h"

int kvfAssemblyCalcMassProps(kvfFile *, kvfAssembly *assembly) {
  kpgWarning(1, "kvfAssemblyCalcMassProps is not built yet: no mass properties for [%s]\n",
             ikvfShow(assembly ? assembly->name : nullptr));
  return -1;
}

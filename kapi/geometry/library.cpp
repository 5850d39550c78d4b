// Registration of the analytic geometry library, the frame's progress tick
// and small helpers shared by its sources.
#include <climits>
#include <cstdlib>

#include "ikgl.h"
#include "kapp.h"
#include "knrb.h"
#include "kot.h"
#include "kpg_fs.h"
#include "kreg.h"

int kglModuleIndex = 0;
int kglUsePslist = 0;

namespace {
kglFrameTickFn frameTick = nullptr;

// The NURBS library checks the rows of a surface's net through this library's
// counted-array check.
int checkArray(int32_t count, void *const *entries) {
  kglPointListData array{};
  array.count = count;
  array.entries = const_cast<void *>(static_cast<const void *>(entries));
  return kglArrayAllSet(&array);
}
} // namespace

int kglInit(void) {
  if (kglModuleIndex != 0) return kglModuleIndex;
  knrbInit();
  knrbSetArrayCheck(checkArray);
  kotLibraryInit();
  kregLibraryRegister();
  kappLibraryInit();
  kglModuleIndex = kpgModuleRegister("kgl");
  kpgModuleSetInfo(kglModuleIndex, "Analytical Geometry Library", "20.0.0.0-P5KNN2");
  const char *pslist = kpgGetenv("kgl_USE_PSLIST");
  long value = pslist ? std::strtol(pslist, nullptr, 10) : 0;
  kglUsePslist = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : (int)value;
  return kglModuleIndex;
}

void kglSetFrameTick(kglFrameTickFn tick) { frameTick = tick; }

void ikglProgressTick(void) {
  if (frameTick) frameTick();
}

void ikglMatrixToFloat(float out[16], const double *matrix) {
  for (int i = 0; i < 16; i++) out[i] = (float)matrix[i];
}

kotLodGroup *ikglLodGroupCopy(kotGroup *meshGroup, kotLodGroup *lodGroup, const double *matrix) {
  if (!lodGroup || !meshGroup) return nullptr;
  float m[16];
  if (matrix) ikglMatrixToFloat(m, matrix);
  return kotLodGroupCopy(meshGroup, lodGroup, matrix ? m : nullptr);
}

// The least of the analytic geometry library that the output-file object
// needs: registration, the tessellation settings and the line-style list.
#include "kgl.h"

#include <cmath>
#include <cstdlib>

#include "kapp.h"
#include "knrb.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kreg.h"

int kglModuleIndex = 0;
kglSettings kglSetting;

int kglInit(void) {
  if (kglModuleIndex != 0) return kglModuleIndex;
  knrbInit();
  kregLibraryRegister();
  kappLibraryInit();
  kglModuleIndex = kpgModuleRegister("kgl");
  kpgModuleSetInfo(kglModuleIndex, "Analytical Geometry Library", "20.0.0.0-P5KNN2");
  return kglModuleIndex;
}

void kglSetTolerance(double value) {
  if (value > 0) {
    kglSetting.pointTolerance = value * 0.001;
    kglSetting.pointToleranceSquared = kglSetting.pointTolerance * kglSetting.pointTolerance;
  } else {
    kglSetting.pointTolerance = KGL_NOT_SET;
    kglSetting.pointToleranceSquared = KGL_NOT_SET;
  }
}

void kglSetMaxChordHeight(double value) {
  if (value > 0) {
    kglSetting.maxChordHeight = value;
    kglSetting.maxChordHeightSquared = value * value;
  } else {
    kglSetting.maxChordHeight = KGL_NOT_SET;
    kglSetting.maxChordHeightSquared = KGL_NOT_SET;
  }
}

void kglSetMaxEdgeAngle(double radians) {
  kglSetting.maxEdgeAngle = radians > 0 ? radians : 1.309;
  kglSetting.maxEdgeAngleCos = std::cos(kglSetting.maxEdgeAngle);
}

void kglSetMaxEdgeLength(double value) { kglSetting.maxEdgeLength = value; }

void kglSetCoedgePrefer(int value) { kglSetting.coedgePrefer = static_cast<unsigned char>(value); }

kglEdgeLineStyleList *kglEdgeLineStyleListCreate(void) {
  return static_cast<kglEdgeLineStyleList *>(kpgCalloc(1, sizeof(kglEdgeLineStyleList)));
}

void kglEdgeLineStyleListFree(kglEdgeLineStyleList *list) {
  if (!list) return;
  // Line styles get contents once the geometry library defines them; until
  // then none is ever created, so only the array goes.
  std::free(list->styles);
  std::free(list);
}

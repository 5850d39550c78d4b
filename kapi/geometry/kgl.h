// kgl: the kit's analytic geometry library (curves, surfaces, boundary
// representation, tessellation). Its process-wide tessellation settings are
// written by the output-file set-up and read by every tessellation.
#pragma once

// The largest float, used as "not set" by the tolerance settings.
constexpr double KGL_NOT_SET = 3.4028234663852886e38;

// ---- library registration ----
// Registers the NURBS, settings-tree and appearance libraries first, then the
// module "kgl"; once per process. Returns the module index.
int kglInit(void);
extern int kglModuleIndex;

// ---- process-wide tolerance settings ----
struct kglSettings {
  double pointTolerance = KGL_NOT_SET; // tolerance x 0.001
  double pointToleranceSquared = KGL_NOT_SET;
  double maxChordHeight = KGL_NOT_SET;
  double maxChordHeightSquared = KGL_NOT_SET;
  double maxEdgeAngle = 1.309; // radians (75 degrees)
  double maxEdgeAngleCos = 0.25881904510252074;
  double maxEdgeLength = -1;      // no length limit
  unsigned char coedgePrefer = 0; // 0 per coedge, 1 parameter curves, 2 edge curves
};
extern kglSettings kglSetting;

void kglSetTolerance(double value);
void kglSetMaxChordHeight(double value);
void kglSetMaxEdgeAngle(double radians);
void kglSetMaxEdgeLength(double value);
void kglSetCoedgePrefer(int value);

// ---- edge line styles ----
struct kglEdgeLineStyle;

// The line styles created for one output-file object; owns its styles.
struct kglEdgeLineStyleList {
  kglEdgeLineStyle **styles;
  int count;
};

kglEdgeLineStyleList *kglEdgeLineStyleListCreate(void);
void kglEdgeLineStyleListFree(kglEdgeLineStyleList *list);

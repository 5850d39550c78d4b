// The least of the analytic geometry library's tessellation settings that the
// output-file object needs: the process-wide values and their setters.
#include "kgl.h"

#include <cmath>

// Holds the process-wide settings; the setters keep squares and the cosine in step with their base
// values, which direct writes would not.
kglSettings kglSetting;

void kglSetTolerance(double value) {
  if (value > 0) {
    // A value of 0.5 gives a point tolerance of 0.0005 and a square of 2.5e-7.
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
  // Zero or a negative angle falls back to 1.309 radians, about 75 degrees.
  kglSetting.maxEdgeAngle = radians > 0 ? radians : 1.309;
  kglSetting.maxEdgeAngleCos = std::cos(kglSetting.maxEdgeAngle);
}

// Stored unchecked, with no fallback for zero or negative values.
void kglSetMaxEdgeLength(double value) { kglSetting.maxEdgeLength = value; }

void kglSetCoedgePrefer(int value) { kglSetting.coedgePrefer = static_cast<unsigned char>(value); }

// Kit unit, clock, sleep and timer of the general utility library.
#pragma once

// The process-wide length unit chosen by "QXLENS_UNIT" (metres by default).
struct kpgUnit {
  float metresPerUnit;
  float unitsPerMetre;
  const char *abbreviation;
};

extern kpgUnit kpgKitUnit;

// Applies "QXLENS_UNIT" once; run by kpgLibraryRegister.
void kpgUnitInit(void);
float kpgUnitGetMetresPerUnit(void);
float kpgUnitGetUnitsPerMetre(void);
const char *kpgUnitGetAbbreviation(void);

// Calendar seconds since 1970 with millisecond resolution.
double kpgTimeGetCurrent(void);

// Suspends the process for the given time, truncated to whole milliseconds.
void kpgSleep(double seconds);

// High-resolution timer on the monotonic clock; elapsed time in milliseconds.
void kpgTimerStart(void);
double kpgTimerGetElapsed(void);

// Seconds on the monotonic clock: elapsed time that neither jumps with the
// calendar nor counts processor time only.
double ikpgClockMonotonic(void);

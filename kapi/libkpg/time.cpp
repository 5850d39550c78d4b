// Kit unit, calendar clock, sleep and the high-resolution timer.
//
// Elapsed time comes from CLOCK_MONOTONIC: the processor clock of the C runtime
// counts CPU time on this platform, which is wrong for time-outs and stamps.
#include "kpg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

kpgUnit kpgKitUnit = {1.0f, 1.0f, "m"};

namespace {

struct UnitRow {
  const char *name;
  const char *abbreviation;
  float metresPerUnit;
  float unitsPerMetre;
};

// Searched in this order; a value matches a row's name or abbreviation exactly.
const UnitRow UNITS[] = {
    {"metre", "m", 1.0f, 1.0f},
    {"millimetre", "mm", 0.001f, 1000.0f},
    {"centimetre", "cm", 0.01f, 100.0f},
    {"kilometre", "km", 1000.0f, 0.001f},
    {"inch", "in", 0.0254f, 39.370079f},
    {"foot", "ft", 0.3048f, 3.2808399f},
    {"yard", "yd", 0.9144f, 1.0936133f},
    {"meter", "m", 1.0f, 1.0f},
    {"millimeter", "mm", 0.001f, 1000.0f},
    {"centimeter", "cm", 0.01f, 100.0f},
    {"kilometer", "km", 1000.0f, 0.001f},
};

double timerStart = 0.0;

double secondsOf(const timespec &t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

} // namespace

void kpgUnitInit(void) {
  const char *value = getenv("QXLENS_UNIT");
  if (value == nullptr) return;
  for (const UnitRow &row : UNITS) {
    if (strcmp(value, row.name) == 0 || strcmp(value, row.abbreviation) == 0) {
      kpgKitUnit = {row.metresPerUnit, row.unitsPerMetre, row.abbreviation};
      return;
    }
  }
  kpgWarning(1, "Unknown units [%s] set by QXLENS_UNIT\n", value);
}

float kpgUnitGetMetresPerUnit(void) { return kpgKitUnit.metresPerUnit; }
float kpgUnitGetUnitsPerMetre(void) { return kpgKitUnit.unitsPerMetre; }
const char *kpgUnitGetAbbreviation(void) { return kpgKitUnit.abbreviation; }

double kpgTimeGetCurrent(void) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long milliseconds = now.tv_nsec / 1000000;
  return static_cast<double>(now.tv_sec) + milliseconds / 1000.0;
}

void kpgSleep(double seconds) {
  if (!(seconds > 0.0)) return;
  // A value from the environment may be huge or infinite: a thousand years is
  // as good as for ever, and keeps the conversion inside the integer range.
  const double longest = 1000.0 * 365 * 24 * 3600;
  if (seconds > longest) seconds = longest;
  long long milliseconds = static_cast<long long>(seconds * 1000.0);
  timespec wait = {static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void kpgTimerStart(void) { timerStart = ikpgClockMonotonic(); }

double kpgTimerGetElapsed(void) { return (ikpgClockMonotonic() - timerStart) * 1000.0; }

double ikpgClockMonotonic(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return secondsOf(now);
}

// Kit unit, calendar clock, sleep and timer.
#include "kpg.h"
#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

// The sleeps the kit asks for go through this program's nanosleep: while a
// test records them they are only noted (the test controls the clock),
// otherwise they are passed on.
namespace {
bool recordSleeps = false;
std::vector<timespec> requestedSleeps;
} // namespace

extern "C" int nanosleep(const timespec *request, timespec *remaining) {
  if (recordSleeps) {
    requestedSleeps.push_back(*request);
    return 0;
  }
  using Sleep = int (*)(const timespec *, timespec *);
  static Sleep next = reinterpret_cast<Sleep>(dlsym(RTLD_NEXT, "nanosleep"));
  return next(request, remaining);
}

namespace {

struct UnitCase {
  const char *value;
  float metresPerUnit;
  float unitsPerMetre;
  const char *abbreviation;
};

class KitUnit : public testing::TestWithParam<UnitCase> {
 protected:
  void SetUp() override {
    kpgtest::resetMessages();
    kpgProgramSetName("prog");
    kpgKitUnit = {1.0f, 1.0f, "m"};
  }
  void TearDown() override {
    unsetenv("QXLENS_UNIT");
    kpgKitUnit = {1.0f, 1.0f, "m"};
  }
};

TEST_P(KitUnit, NameOrAbbreviationSelectsRow) {
  const UnitCase &c = GetParam();
  setenv("QXLENS_UNIT", c.value, 1);
  kpgtest::Capture err;
  kpgUnitInit();
  EXPECT_EQ(err.take(), "");
  EXPECT_FLOAT_EQ(kpgUnitGetMetresPerUnit(), c.metresPerUnit);
  EXPECT_FLOAT_EQ(kpgUnitGetUnitsPerMetre(), c.unitsPerMetre);
  EXPECT_STREQ(kpgUnitGetAbbreviation(), c.abbreviation);
}

INSTANTIATE_TEST_SUITE_P(Units, KitUnit,
                         testing::Values(UnitCase{"metre", 1.0f, 1.0f, "m"},
                                         UnitCase{"m", 1.0f, 1.0f, "m"},
                                         UnitCase{"meter", 1.0f, 1.0f, "m"},
                                         UnitCase{"mm", 0.001f, 1000.0f, "mm"},
                                         UnitCase{"millimeter", 0.001f, 1000.0f, "mm"},
                                         UnitCase{"centimetre", 0.01f, 100.0f, "cm"},
                                         UnitCase{"km", 1000.0f, 0.001f, "km"},
                                         UnitCase{"inch", 0.0254f, 39.370079f, "in"},
                                         UnitCase{"in", 0.0254f, 39.370079f, "in"},
                                         UnitCase{"foot", 0.3048f, 3.2808399f, "ft"},
                                         UnitCase{"yd", 0.9144f, 1.0936133f, "yd"}));

TEST_F(KitUnit, UnknownUnitWarnsAndKeepsMetres) {
  for (const char *value : {"Inch", "MM", "", "metres"}) {
    setenv("QXLENS_UNIT", value, 1);
    kpgtest::Capture err;
    kpgUnitInit();
    EXPECT_EQ(err.take(),
              std::string("prog Warning: Unknown units [") + value + "] set by QXLENS_UNIT\n");
    EXPECT_FLOAT_EQ(kpgUnitGetMetresPerUnit(), 1.0f);
    EXPECT_STREQ(kpgUnitGetAbbreviation(), "m");
  }
}

TEST_F(KitUnit, UnsetLeavesMetres) {
  unsetenv("QXLENS_UNIT");
  kpgUnitInit();
  EXPECT_FLOAT_EQ(kpgUnitGetUnitsPerMetre(), 1.0f);
  EXPECT_STREQ(kpgUnitGetAbbreviation(), "m");
}

TEST(Clock, CalendarTimeHasMillisecondResolution) {
  // time() reads the coarse clock, which can lag the precise one by a tick
  // across a second's boundary: the bounds come from the precise clock.
  const auto seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<double>(t.tv_sec);
  };
  double before = seconds();
  double now = kpgTimeGetCurrent();
  double after = seconds();
  EXPECT_GE(now, before);
  EXPECT_LE(std::floor(now), after);
  double milliseconds = (now - std::floor(now)) * 1000.0;
  EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-3);
}

TEST(Clock, SleepTruncatesToMilliseconds) {
  struct Case {
    double seconds;
    std::vector<std::pair<long, long>> requests; // seconds, nanoseconds
  } cases[] = {
      {0.0015, {{0, 1000000}}},
      {2.0509, {{2, 50000000}}},
      {0.0004, {{0, 0}}}, // below one millisecond: no time at all
      {0.0, {}},
      {-1.0, {}},
      // Huge or endless sleeps from the environment sleep a thousand years: the
      // conversion to whole milliseconds stays inside the integer range.
      {1e300, {{31536000000L, 0}}},
      {static_cast<double>(INFINITY), {{31536000000L, 0}}},
      {std::nan(""), {}},
  };
  for (const Case &c : cases) {
    requestedSleeps.clear();
    recordSleeps = true;
    kpgSleep(c.seconds);
    recordSleeps = false;
    std::vector<std::pair<long, long>> got;
    for (const timespec &t : requestedSleeps) got.emplace_back(t.tv_sec, t.tv_nsec);
    EXPECT_EQ(got, c.requests) << c.seconds;
  }
}

TEST(Clock, TimerMeasuresElapsedNotProcessorTime) {
  kpgTimerStart();
  kpgSleep(0.03); // asleep: no processor time, but elapsed time passes
  double first = kpgTimerGetElapsed();
  EXPECT_GE(first, 30.0);
  EXPECT_GE(kpgTimerGetElapsed(), first);
  // A restart measures from the new start: never more than the monotonic
  // clock saw pass around it.
  double before = ikpgClockMonotonic();
  kpgTimerStart();
  double restarted = kpgTimerGetElapsed();
  double after = ikpgClockMonotonic();
  EXPECT_GE(restarted, 0.0);
  EXPECT_LE(restarted, (after - before) * 1000.0);
}

} // namespace

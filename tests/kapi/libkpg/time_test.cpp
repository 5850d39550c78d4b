// Kit unit, calendar clock, sleep and timer.
#include "kpg.h"
#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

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
  double before = static_cast<double>(time(nullptr));
  double now = kpgTimeGetCurrent();
  EXPECT_GE(now, before);
  EXPECT_LT(now, before + 2.0);
  double milliseconds = (now - std::floor(now)) * 1000.0;
  EXPECT_NEAR(milliseconds, std::round(milliseconds), 1e-3);
}

TEST(Clock, SleepTruncatesToMilliseconds) {
  kpgTimerStart();
  kpgSleep(0.0015);
  double elapsed = kpgTimerGetElapsed();
  EXPECT_GE(elapsed, 1.0);
  kpgTimerStart();
  kpgSleep(0.0004); // below one millisecond: no sleep at all
  kpgSleep(-1.0);
  EXPECT_LT(kpgTimerGetElapsed(), 50.0);
}

TEST(Clock, TimerMeasuresElapsedNotProcessorTime) {
  kpgTimerStart();
  kpgSleep(0.03); // asleep: no processor time, but elapsed time passes
  double first = kpgTimerGetElapsed();
  EXPECT_GE(first, 30.0);
  EXPECT_LT(first, 5000.0);
  EXPECT_GE(kpgTimerGetElapsed(), first);
  kpgTimerStart();
  EXPECT_LT(kpgTimerGetElapsed(), first);
}

} // namespace

// Runs a test body in a freshly started copy of the test program, for state
// that the kit decides once per process (text mode, language, installed sets).
// A death test in the "threadsafe" style re-executes the binary, so nothing
// decided by earlier tests carries over; the body's result is the exit status.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#define EXPECT_FRESH_PROCESS(expected, ...)                                       \
  do {                                                                            \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                               \
    EXPECT_EXIT(_exit((__VA_ARGS__)()), ::testing::ExitedWithCode(expected), ""); \
  } while (0)

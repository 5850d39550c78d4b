// Helpers shared by the entity model tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Runs f and returns what it printed on standard output (the entity errors).
template <class F>
std::string errors_of(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

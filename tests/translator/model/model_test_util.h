// Helpers shared by the entity model tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rk_progress_capture.h"
#include "rk_shell.h"

// Runs f and returns what it printed on standard output (the entity errors).
template <class F>
std::string errors_of(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

template <class F>
std::string info_of(F f) {
  return progress_text(f, {&info_switch});
}

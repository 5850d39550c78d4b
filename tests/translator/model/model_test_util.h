// Helpers shared by the entity model tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rk_shell.h"

// Runs f and returns what it printed on standard output (the entity errors).
template <class F>
std::string errors_of(F f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// What the information printer writes into the progress file while f runs.
template <class F>
std::string info_of(F f) {
  reset_message_switches();
  info_switch = 1;
  FILE *log = tmpfile();
  progress_file = log;
  f();
  progress_file = nullptr;
  rewind(log);
  std::string text;
  for (int c; (c = fgetc(log)) != EOF;) text += static_cast<char>(c);
  fclose(log);
  reset_message_switches();
  return text;
}

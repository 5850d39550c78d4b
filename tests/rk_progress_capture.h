// What the translator's message printers write into the progress file while
// a piece of a test runs: the named switches are turned on for it, and every
// switch is back at its default afterwards.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "rk_shell.h"

template <class F>
std::string progress_text(F f, std::initializer_list<int *> switches) {
  reset_message_switches();
  for (int *on : switches) *on = 1;
  FILE *log = tmpfile();
  progress_file = log;
  f();
  progress_file = nullptr;
  std::string text;
  if (log) {
    rewind(log);
    for (int c; (c = fgetc(log)) != EOF;) text += static_cast<char>(c);
    fclose(log);
  }
  reset_message_switches();
  return text;
}

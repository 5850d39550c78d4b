// Generic_String: an owned text with its allocated size (length + 1, 0 without text).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rk_containers.h"

// Keeps one heap copy of a text with its allocated size; size 0 goes with null data, while an
// empty text has size 1. Operations that replace the text build the new storage first and free the
// old one last, so a failed allocation leaves the previous text in place. format and appendNumber
// write into a buffer of their own, then hand it to assign and append.
Generic_String::Generic_String() : data(nullptr), size(0) {}
Generic_String::Generic_String(const char *text) : Generic_String() { assign(text); }
Generic_String::~Generic_String() { clear(); }

void Generic_String::clear() {
  free(data);
  data = nullptr;
  size = 0;
}

void Generic_String::assign(const char *text) {
  if (!text) {
    clear();
    return;
  }
  unsigned needed = static_cast<unsigned>(strlen(text)) + 1;
  if (text == data) return;
  // A copy first: the text may lie inside the storage being replaced.
  char *copy = static_cast<char *>(malloc(needed));
  if (!copy) return;
  memcpy(copy, text, needed);
  free(data);
  data = copy;
  size = needed;
}

void Generic_String::assign(const Generic_String &other) {
  if (&other == this) return;
  assign(other.data);
}

// The old storage is freed after both copies, so text may point into this string's own data.
void Generic_String::append(const char *text) {
  if (!text) return;
  size_t old_length = length(), added = strlen(text);
  char *joined = static_cast<char *>(malloc(old_length + added + 1));
  if (!joined) return;
  if (data) memcpy(joined, data, old_length);
  memcpy(joined + old_length, text, added + 1);
  free(data);
  data = joined;
  size = static_cast<unsigned>(old_length + added + 1);
}

void Generic_String::appendNumber(int number) {
  // The longest int, -2147483648, takes 11 characters plus the terminator.
  char text[16];
  snprintf(text, sizeof text, "%d", number);
  append(text);
}

void Generic_String::format(const char *format, ...) {
  if (!format) {
    clear();
    return;
  }
  va_list args, copy;
  va_start(args, format);
  // The measuring pass uses up its argument list, so the writing pass needs one of its own.
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  char *text = n >= 0 ? static_cast<char *>(malloc(static_cast<size_t>(n) + 1)) : nullptr;
  if (text) vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
  va_end(args);
  if (!text) return;
  assign(text);
  free(text);
}

// Tells equality, not order: 0 for equal, 1 for different, -1 when either has no text, even if
// both lack it.
int Generic_String::compare(const Generic_String &a, const Generic_String &b) {
  if (!a.data || !b.data) return -1;
  return strcmp(a.data, b.data) == 0 ? 0 : 1;
}

void Generic_String::toLower() {
  for (unsigned i = 0; i < size; ++i)
    if (data[i] >= 'A' && data[i] <= 'Z') data[i] = static_cast<char>(data[i] - 'A' + 'a');
}

int Generic_String::truncate(unsigned n) {
  // size counts the terminator: for "hello" it is 6, so n may be 0 to 5 and 6 is refused.
  if (n >= size) return -1;
  char *kept = static_cast<char *>(malloc(n + 1));
  if (!kept) return -1;
  memcpy(kept, data, n);
  kept[n] = '\0';
  free(data);
  data = kept;
  size = n + 1;
  return 0;
}

// The shell's C-string routines. Case changes and letter tests touch ASCII only.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"

namespace {

// Edits, compares, cuts and converts zero-terminated C strings. Results come back in one of three
// ways: the caller's own buffer changed in place, a malloc'd copy that the caller frees, or a
// pointer into a static string private to one function. A static result lasts only until the same
// function stores its next one, so copy it before calling again. Functions that take a char **
// swap in the new block only once it is allocated, so a failure leaves the old text in place.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both strings must have n readable characters; the callers compare lengths first.
bool same_nocase(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Uses malloc because owners release these strings with free(). Gives null when memory runs out,
// which callers pass on or turn into a 0 result.
char *new_text(const std::string &text) {
  char *copy = static_cast<char *>(malloc(text.size() + 1));
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Keeps only the characters keep() accepts, in place.
template <typename Keep>
void filter_in_place(char *text, Keep keep) {
  if (!text) return;
  char *out = text;
  // The write position can't run ahead of the read position, so only characters already read are
  // overwritten.
  for (char *p = text; *p; ++p)
    if (keep(static_cast<unsigned char>(*p))) *out++ = *p;
  *out = '\0';
}

// The last '\', or when there is none the last '/'.
const char *last_separator(const char *path) {
  // A backslash wins even when a slash stands further right: C:\a/b splits after C:, leaving a/b
  // as the last part.
  const char *back = strrchr(path, '\\');
  return back ? back : strrchr(path, '/');
}

} // namespace

int append_text(char **owned, const char *suffix) {
  if (!owned || !*owned || !**owned || !suffix || !*suffix) return 0;
  // The joined text is built before the old block is freed, so suffix may point into *owned.
  char *joined = new_text(std::string(*owned) + suffix);
  if (!joined) return 0;
  free(*owned);
  *owned = joined;
  return 1;
}

void replace_char(char *text, char from, char to) {
  if (!text) return;
  for (char *p = text; *p; ++p)
    if (*p == from) *p = to;
}

void remove_char(char *text, char c) {
  filter_in_place(text, [c](unsigned char x) { return x != static_cast<unsigned char>(c); });
}

void strip_control_chars(char *text) {
  // Drops tabs, line feeds and each byte of 128 or more, so a multi-byte UTF-8 character
  // disappears whole. Byte 127 stays.
  filter_in_place(text, [](unsigned char x) { return x >= 32 && x < 128; });
}

void trim_trailing_blanks(char *text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}

void strip_quotes(char *text) {
  if (!text) return;
  size_t n = strlen(text);
  // The length test keeps a lone quote from counting as both the opening and the closing one. Just
  // one pair is removed.
  if (n < 2 || text[0] != '"' || text[n - 1] != '"') return;
  // The ranges overlap, hence memmove. For "ab" in quotes n is 4: two characters move down and the
  // terminator goes to index 2.
  memmove(text, text + 1, n - 2);
  text[n - 2] = '\0';
}

// Returns 0 on every path, so the result says nothing about whether a dot was found.
int strip_extension(char *owned) {
  if (!owned) return 0;
  if (char *dot = strrchr(owned, '.')) *dot = '\0';
  return 0;
}

// Pass the extension without its dot: part.old with "jt" becomes part.jt, and a name without a dot
// simply gains .jt.
int replace_extension(char **owned, const char *extension) {
  if (!owned || !*owned || !**owned || !extension || !*extension) return 0;
  std::string name = *owned;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  char *renamed = new_text(name + "." + extension);
  if (!renamed) return 0;
  free(*owned);
  *owned = renamed;
  return 1;
}

char *replace_suffix(const char *name, const char *old_suffix, const char *new_suffix) {
  if (!name || !old_suffix || !new_suffix) return nullptr;
  size_t n = strlen(name), old_length = strlen(old_suffix);
  // The name must be longer than the suffix, so the stem kept is not empty. A null result means no
  // match, a null argument or no memory.
  if (old_length >= n || strcmp(name + n - old_length, old_suffix) != 0) return nullptr;
  return new_text(std::string(name, n - old_length) + new_suffix);
}

void to_lower_in_place(char *text) {
  if (!text) return;
  for (char *p = text; *p; ++p) *p = ascii_lower(*p);
}

void to_lower_ascii(char *text) { to_lower_in_place(text); }

void to_upper_in_place(char *text) {
  if (!text) return;
  for (char *p = text; *p; ++p) *p = ascii_upper(*p);
}

int equals_nocase(const char *a, const char *b) {
  if (!a || !b) return 0;
  size_t n = strlen(a);
  return n == strlen(b) && same_nocase(a, b, n) ? 1 : 0;
}

// Zero means equal, as with strcmp, but a difference is -1 in either direction, so this can't be
// used for sorting. Two null pointers count as different.
int compare_nocase(const char *a, const char *b) { return equals_nocase(a, b) ? 0 : -1; }

int starts_with(const char *text, const char *prefix, int exact) {
  if (!text || !prefix) return 0;
  size_t n = strlen(prefix);
  // The text must be strictly longer than the prefix: "abc" does not start with "abc" here. An
  // empty prefix matches any non-empty text.
  if (n >= strlen(text)) return 0;
  return (exact ? strncmp(text, prefix, n) == 0 : same_nocase(text, prefix, n)) ? 1 : 0;
}

int ends_with(const char *text, const char *suffix, int exact) {
  if (!text || !suffix) return 0;
  size_t n = strlen(suffix), length = strlen(text);
  // As in starts_with, a text equal to the suffix is no match, so ".stp" alone does not end with
  // ".stp".
  if (n >= length) return 0;
  const char *tail = text + length - n;
  return (exact ? strcmp(tail, suffix) == 0 : same_nocase(tail, suffix, n)) ? 1 : 0;
}

int contains_substring(const char *text, const char *part) {
  // An empty text contains nothing, not even an empty part; a non-empty text does contain an empty
  // part.
  if (!text || !part || !*text) return 0;
  return strstr(text, part) ? 1 : 0;
}

int has_alpha_or_punct(const char *text) {
  if (!text) return 0;
  for (const char *p = text; *p; ++p) {
    // The hyphen is left out on purpose of the test below, so "2024-01" gives 0 while "12.5" gives
    // 1 for its dot. Blanks and bytes above 126 don't count.
    bool punct = *p > 32 && *p < 127 && !is_ascii_letter(*p) && !is_digit(*p);
    if (is_ascii_letter(*p) || (punct && *p != '-')) return 1;
  }
  return 0;
}

// An empty text passes as all digits; callers that need a number must test for it.
int is_all_digits(const char *text) {
  if (!text) return 0;
  for (const char *p = text; *p; ++p)
    if (!is_digit(*p)) return 0;
  return 1;
}

// Counts runs of digits from zero: in "V5R26" k = 0 gives 5, k = 1 gives 26 and k = 2 gives -1.
int nth_number(const char *text, int k) {
  if (!text || !*text || k < 0) return -1;
  const char *p = text;
  for (int run = 0; *p; ++run) {
    while (*p && !is_digit(*p)) ++p;
    if (!*p) break;
    long long value = 0;
    // Digits are added only while the value is at most INT_MAX, so the long long can't overflow.
    // The rest of the run is still consumed, and the result is held at INT_MAX.
    for (int digits = 0; is_digit(*p); ++p, ++digits)
      if (digits < 63 && value <= INT_MAX) value = value * 10 + (*p - '0');
    if (run == k) return value > INT_MAX ? INT_MAX : static_cast<int>(value);
  }
  return -1;
}

int find_text_position(const char *text, const char *part) {
  if (!text || !part || !*part) return -1;
  const char *found = strstr(text, part);
  return found ? static_cast<int>(found - text) : -1;
}

const char *substring_line(const char *text, int start, int n, const char *fallback) {
  static std::string buffer;
  // At least two characters must remain from start on. With "abcdef", start 2 and n 3 give "cde"
  // and a line feed; start 5 gives the fallback, which gets no line feed.
  if (text && n > 0 && start >= 0 && strlen(text) > static_cast<size_t>(start) + 1)
    buffer = std::string(text + start, strnlen(text + start, static_cast<size_t>(n))) + "\n";
  else
    buffer = fallback ? fallback : "";
  return buffer.c_str();
}

const char *concat3(const char *text, const char *prefix, const char *suffix) {
  static std::string buffer;
  if (!text) return nullptr;
  // The parts are joined in a temporary first, so an earlier result of this function may be passed
  // in as an argument.
  buffer = std::string(prefix ? prefix : "") + text + (suffix ? suffix : "");
  return buffer.c_str();
}

const char *dir_part(const char *path) {
  static std::string buffer;
  if (!path) return nullptr;
  const char *separator = last_separator(path);
  // The separator itself is dropped, so "/a" gives an empty text. A path without a separator comes
  // back whole.
  buffer = separator ? std::string(path, separator) : std::string(path);
  return buffer.c_str();
}

const char *base_part(const char *path) {
  if (!path) return nullptr;
  const char *separator = last_separator(path);
  // Points into the caller's path, not a copy. Null when there is no separator or nothing follows
  // it.
  return separator && separator[1] ? separator + 1 : nullptr;
}

// Cuts the buffer by writing terminators, so the returned parts point into it and live as long as
// it does. "dir/part.a.prt" yields "dir", "part.a" and "prt".
int split_path_in_place(char *buffer, char **directory, char **base, char **extension) {
  if (directory) *directory = nullptr;
  if (base) *base = buffer;
  if (extension) *extension = nullptr;
  if (!buffer || !*buffer) return -1;
  bool extension_found = false;
  for (char *p = buffer + strlen(buffer) - 1;; --p) {
    // Only the rightmost dot is cut, and the walk stops at the first separator it meets, so dots
    // in directory names are left alone.
    if (*p == '.' && !extension_found) {
      *p = '\0';
      extension_found = true;
      if (extension) *extension = p + 1;
    } else if (*p == '/' || *p == '\\') {
      *p = '\0';
      if (directory) *directory = buffer;
      if (base) *base = p + 1;
      break;
    }
    // Tested at the end of the body so that the first character is examined and p does not step
    // below the buffer.
    if (p == buffer) break;
  }
  return 0;
}

int split_last(char *text, char *out, size_t out_size, char separator) {
  if (!text) return out ? 1 : 0;
  char *last = strrchr(text, separator);
  // The copy must come before the cut: without a separator the whole text goes to out and text
  // itself is then emptied. A part too long for out is truncated.
  if (out && out_size > 0) {
    const char *part = last ? last + 1 : text;
    size_t n = strnlen(part, out_size - 1);
    memcpy(out, part, n);
    out[n] = '\0';
  }
  if (last)
    *last = '\0';
  else
    text[0] = '\0';
  return out ? 1 : 0;
}

char *replace_all(const char *text, const char *old_text, const char *new_text_) {
  if (!text || !old_text || !new_text_ || !*old_text) return nullptr;
  size_t old_length = strlen(old_text);
  // A text no longer than old_text is refused, even an equal one. Null also means that nothing was
  // replaced, so the caller goes on with its original.
  if (old_length >= strlen(text)) return nullptr;
  std::string out;
  // Counts the characters of old_text matched so far and held back from out. They are written on a
  // mismatch, or after the loop when the text ends within a partial match.
  size_t matched = 0;
  bool replaced = false;
  for (const char *p = text; *p; ++p) {
    if (*p == old_text[matched]) {
      if (++matched == old_length) {
        out += new_text_;
        matched = 0;
        replaced = true;
      }
      continue;
    }
    // The mismatching character is not tried again as the start of a match.
    out.append(p - matched, matched + 1);
    matched = 0;
  }
  out.append(text + strlen(text) - matched, matched);
  return replaced ? new_text(out) : nullptr;
}

char *to_backslash_path(const char *path) {
  if (!path) return nullptr;
  std::string out;
  for (const char *p = path; *p; ++p) {
    bool separator = *p == '/' || *p == '\\';
    // At the last character this reads the terminator, so the look-ahead stays in bounds. One
    // separator or a pair of them both become two backslashes.
    bool next_separator = p[1] == '/' || p[1] == '\\';
    if (separator && next_separator) {
      out += "\\\\";
      ++p;
    } else if (separator) {
      out += "\\\\";
    } else {
      out += *p;
    }
  }
  return new_text(out);
}

const char *wide_to_multibyte(const wchar_t *text) {
  static std::string buffer;
  if (!text) return nullptr;
  // This call only measures, by the rules of the current locale. A character that can't be
  // converted gives null and leaves the earlier result untouched.
  size_t needed = wcstombs(nullptr, text, 0);
  if (needed == static_cast<size_t>(-1)) return nullptr;
  buffer.assign(needed + 1, '\0');
  wcstombs(buffer.data(), text, needed + 1);
  buffer.resize(needed);
  return buffer.c_str();
}

const char *env_lookup(const char *name) {
  static std::string buffer;
  if (!name) return nullptr;
  size_t n = strlen(name);
  const char *value = nullptr;
  // Accepts %NAME% with up to two characters after the closing percent sign: for "%TEMP%/" n is 7,
  // the cut is at 4 and TEMP is looked up.
  if (n > 2 && name[0] == '%') {
    std::string stripped(name + 1);
    size_t cut = std::string::npos;
    if (name[n - 1] == '%')
      cut = n - 2;
    else if (n >= 4 && name[n - 2] == '%')
      cut = n - 3;
    else if (n >= 5 && name[n - 3] == '%')
      cut = n - 4;
    if (cut != std::string::npos) stripped.resize(cut);
    value = getenv(stripped.c_str());
  }
  // When the stripped name is not set, the name is tried exactly as given.
  if (!value) value = getenv(name);
  if (!value) return nullptr;
  buffer = value;
  return buffer.c_str();
}

const char *expand_env_refs(const char *text) {
  static std::string buffer;
  if (!text) return nullptr;
  std::string out;
  const char *p = text;
  while (*p) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // Looks for the closing percent sign. A blank ends the search, so "50% of" is copied as
    // ordinary text.
    const char *q = p + 1;
    while (*q && *q != '%' && *q != ' ' && q - p + 1 <= 254) ++q;
    if (*q == '%') {
      std::string name(p + 1, q);
      const char *value = env_lookup(name.c_str());
      // An unknown variable keeps its reference, percent signs included. The value is copied at
      // once because env_lookup reuses its buffer.
      out += value ? std::string(value) : std::string(p, q + 1);
      p = q + 1;
    } else if (*q == ' ') {
      out.append(p, q + 1);
      p = q + 1;
    } else {
      out.append(p, q); // unclosed at the end, or grown too long
      p = q;
    }
  }
  // An empty result is reported as null, whether the text was empty or its variables were.
  if (out.empty()) return nullptr;
  buffer = out;
  return buffer.c_str();
}

char *utf8_from_latin1(const char *text) { return latin1_to_utf8(text); }
int is_utf8(const char *text) { return is_valid_utf8(text); }
int identity_a(int value) { return value; }
int identity_b(int value) { return value; }
void no_op_a(void) {}
void no_op_b(void) {}

// Text compares, case maps, compound names, pair lists, random names and
// wildcard expressions.
#include "kpg_charset.h"
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// strcoll promises only the sign of its result, so kpgStrcmp reduces it to -1, 0 or 1 like
// byteCompare.
int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Null handling shared by every compare; true when it decided *result.
bool nullCompare(const char *a, const char *b, int *result) {
  // Equal pointers, two nulls included, are equal without reading a byte. If just one side is null
  // the result is 1, whichever side it is.
  if (a == b) {
    *result = 0;
    return true;
  }
  if (!a || !b) {
    *result = 1;
    return true;
  }
  return false;
}

// Used in UTF-8 mode, where bytes from 128 up are parts of longer characters and must not be
// changed one by one.
int foldAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
int foldLocaleLetter(int c) { return std::tolower(c); }

// Byte-wise compare of at most n bytes (n < 0: unbounded), optionally folded.
// The fold is chosen once per compare: asking for the mode per byte made the
// compare the hottest call of every recipe look-up.
int byteCompare(const char *a, const char *b, long n, bool fold) {
  int (*lower)(int) = !fold ? nullptr : kpgIsUTF8() ? foldAsciiLetter : foldLocaleLetter;
  for (long i = 0; n < 0 || i < n; ++i) {
    // Going through unsigned char puts bytes from 128 up after ASCII and gives tolower an argument
    // in its valid range.
    int ca = static_cast<unsigned char>(a[i]);
    int cb = static_cast<unsigned char>(b[i]);
    if (lower) {
      ca = lower(ca);
      cb = lower(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

char *copyRange(const char *begin, const char *end) {
  size_t n = static_cast<size_t>(end - begin);
  char *out = static_cast<char *>(kpgMalloc(n + 1));
  std::memcpy(out, begin, n);
  out[n] = '\0';
  return out;
}

// An empty string becomes null, so callers of the name builders have to expect null.
char *heapString(const std::string &s) { return s.empty() ? nullptr : kpgStrdup(s.c_str()); }

// The name followed by each given value behind its tag; null when empty.
char *createTagged(const char *name, const char *const tags[4], const char *const values[4]) {
  std::string out = name ? name : "";
  for (int i = 0; i < 4; ++i)
    if (values[i]) out += std::string(tags[i]) + values[i];
  return heapString(out);
}

// The text of the tag at tags[index] up to the nearest later tag that follows
// it, or the end; null when the tag is absent.
char *taggedValue(const char *text, const char *const *tags, int count, int index) {
  // Only tags later in the table end a value. In "a:WkSp:w:Part:p" index 1 starts at "w" and stops
  // at ":Part:", giving "w". A tag that is present with nothing behind it gives an empty string,
  // not null.
  const char *at = std::strstr(text, tags[index]);
  if (!at) return nullptr;
  const char *begin = at + std::strlen(tags[index]);
  const char *end = begin + std::strlen(begin);
  for (int i = index + 1; i < count; ++i) {
    const char *next = std::strstr(begin, tags[i]);
    if (next && next < end) end = next;
  }
  return copyRange(begin, end);
}

// The text before the first of the given tags (or all of it).
char *leadingName(const char *text, const char *const *tags, int count) {
  const char *end = text + std::strlen(text);
  for (int i = 0; i < count; ++i) {
    const char *at = std::strstr(text, tags[i]);
    if (at && at < end) end = at;
  }
  return copyRange(text, end);
}

// The order is shared: the create functions write the tags in it, the parse functions line up
// their outputs with it, and taggedValue looks for the end of a value only further on in it.
const char *const kWorkspaceTags[] = {":RpExt:", ":WkSp:", ":Part:", ":Form:"};
const char *const kRepositoryTags[] = {":RepDB:", ":RepPrj:", ":RepVer:", ":RepDsc:"};

bool tokenSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves the escape after a backslash at *p; -1 on a syntax error.
int tokenEscape(const char **p) {
  // *p is advanced only on success and then stands after the escape.
  const char *s = *p;
  switch (*s) {
    case '\0':
      return -1;
    case 'b':
      *p = s + 1;
      return '\b';
    case 'n':
      *p = s + 1;
      return '\n';
    case 'r':
      *p = s + 1;
      return '\r';
    case 't':
      *p = s + 1;
      return '\t';
    case 'x': {
      // Exactly two digits are needed: "x41" gives 4 * 16 + 1 = 65. s[2] is read only when s[1] is
      // a digit, so the read cannot run past the terminator.
      int hi = hexDigit(s[1]);
      int lo = hi < 0 ? -1 : hexDigit(s[2]);
      if (lo < 0) return -1;
      *p = s + 3;
      return hi * 16 + lo;
    }
    default:
      *p = s + 1;
      return static_cast<unsigned char>(*s);
  }
}

// After a token: only white space may come before the terminator or the end.
int tokenFinish(const char **position, const char *p, char terminator) {
  while (tokenSpace(*p)) ++p;
  // The end of the text is as good as the terminator, so the last token needs none. *position is
  // moved only when the token is accepted.
  if (*p == '\0') {
    *position = p;
    return 1;
  }
  if (*p != terminator) return -1;
  *position = p + 1;
  return 1;
}

// The group and wildcard operators follow the backslash syntax of meRegexComp: "*.cpp" becomes
// "\(.*\.cpp\)".
std::string wildcardToPattern(const std::string &token) {
  std::string out = "\\(";
  for (char c : token) {
    if (c == '*') {
      out += ".*";
    } else if (c == '?') {
      out += '.';
    } else {
      if (c == '$' || c == '.' || c == '^') out += '\\';
      out += c;
    }
  }
  return out + "\\)";
}

std::string trimSpace(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && kpgIsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && kpgIsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Each token becomes one group, and the groups are joined as alternatives: "*.c;*.h" with ";"
// gives "\(.*\.c\)\|\(.*\.h\)". Delimiters in a row add no alternative.
std::string wildcardListToPattern(const char *text, const char *delimiters) {
  std::string pattern, token;
  const char *delims = delimiters ? delimiters : "";
  for (const char *p = text;; ++p) {
    if (*p != '\0' && !std::strchr(delims, *p)) {
      token += *p;
      continue;
    }
    // The end of the text comes through here too, so the last token is added before the return.
    if (!token.empty()) {
      if (!pattern.empty()) pattern += "\\|";
      pattern += wildcardToPattern(trimSpace(token));
      token.clear();
    }
    if (*p == '\0') return pattern;
  }
}

// Works in place byte by byte, so the length stays the same; null counts as unchanged.
bool mapCase(char *text, int (*map)(int)) {
  bool changed = false;
  for (char *p = text; p && *p; ++p) {
    char c = static_cast<char>(map(static_cast<unsigned char>(*p)));
    changed |= c != *p;
    *p = c;
  }
  return changed;
}

} // namespace

int kpgTolower(int c) {
  if (kpgIsUTF8()) return foldAsciiLetter(c);
  // The library call is defined only for unsigned char values and EOF, so other codes are returned
  // as they are.
  return (c >= 0 && c < 256) ? std::tolower(c) : c;
}

int kpgToupper(int c) {
  if (kpgIsUTF8()) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  return (c >= 0 && c < 256) ? std::toupper(c) : c;
}

int kpgStrcmp(const char *a, const char *b) {
  int r = 0;
  if (nullCompare(a, b, &r)) return r;
  return kpgIsUTF8() ? byteCompare(a, b, -1, false) : sign(std::strcoll(a, b));
}

int kpgStricmp(const char *a, const char *b) {
  int r = 0;
  if (nullCompare(a, b, &r)) return r;
  return byteCompare(a, b, -1, true);
}

int kpgStrncmp(const char *a, const char *b, int n) {
  int r = 0;
  if (nullCompare(a, b, &r)) return r;
  // A negative count is turned into 0, which compares equal; passed on as it is, it would mean
  // unbounded to byteCompare.
  return byteCompare(a, b, n < 0 ? 0 : n, false);
}

int kpgStrnicmp(const char *a, const char *b, int n) {
  int r = 0;
  if (nullCompare(a, b, &r)) return r;
  return byteCompare(a, b, n < 0 ? 0 : n, true);
}

bool kpgStrlwr(char *text) { return mapCase(text, kpgTolower); }

bool kpgStrupr(char *text) { return mapCase(text, kpgToupper); }

char *kpgWorkspaceNameCreate(const char *name, const char *pattern, const char *workspace,
                             const char *part, const char *form) {
  const char *values[] = {pattern, workspace, part, form};
  return createTagged(name, kWorkspaceTags, values);
}

void kpgWorkspaceNameParse(const char *text, char **name, char **pattern, char **workspace,
                           char **part, char **form) {
  char **outs[] = {pattern, workspace, part, form};
  const char *source = text ? text : "";
  if (name) {
    // Without the pattern asked for, the name keeps any ":RpExt:" part.
    *name = pattern ? leadingName(source, kWorkspaceTags, 4)
                    : leadingName(source, kWorkspaceTags + 1, 3);
  }
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = taggedValue(source, kWorkspaceTags, 4, i);
}

char *kpgRepositoryNameCreate(const char *name, const char *database, const char *project,
                              const char *version, const char *description) {
  const char *values[] = {database, project, version, description};
  return createTagged(name, kRepositoryTags, values);
}

int kpgRepositoryNameParse(const char *text, char **name, char **database, char **project,
                           char **version, char **description) {
  char **outs[] = {database, project, version, description};
  // The outputs are cleared before any check, so they are null when the result is 0 or -1.
  for (char **out : outs)
    if (out) *out = nullptr;
  if (name) *name = nullptr;
  const char *source = text ? text : "";
  bool hasDb = std::strstr(source, kRepositoryTags[0]) != nullptr;
  bool hasPrj = std::strstr(source, kRepositoryTags[1]) != nullptr;
  // 0 means a plain name with neither tag; having only one of the two is an error, -1.
  if (!hasDb && !hasPrj) return 0;
  if (!hasDb || !hasPrj) return -1;
  if (name) *name = copyRange(source, std::strstr(source, kRepositoryTags[0]));
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = taggedValue(source, kRepositoryTags, 4, i);
  return 1;
}

// Returns 1 with a token, 0 when only white space is left and -1 on a syntax error. The buffer
// must hold KPG_TOKEN_SIZE bytes, terminator included. An unquoted token ends at white space, so
// "a b=c" read up to '=' fails in tokenFinish.
int kpgStringGetToken(const char **position, char terminator, char *buffer) {
  const char *p = *position;
  while (tokenSpace(*p)) ++p;
  if (*p == '\0') {
    *position = p;
    return 0;
  }
  char quote = (*p == '"' || *p == '\'') ? *p++ : '\0';
  int n = 0;
  for (;;) {
    char c = *p;
    if (c == '\0') {
      if (quote) return -1;
      break;
    }
    // Inside quotes only the same quote ends the token, so terminators and white space can be part
    // of it.
    if (quote ? c == quote : (c == terminator || tokenSpace(c))) {
      if (quote) ++p;
      break;
    }
    int value = c;
    ++p;
    // Only the result of an escape is tested for being negative; a plain byte from 128 up may be
    // negative as a char and is still valid.
    if (c == '\\' && (value = tokenEscape(&p)) < 0) return -1;
    if (n + 1 >= KPG_TOKEN_SIZE) return -1;
    buffer[n++] = static_cast<char>(value);
  }
  buffer[n] = '\0';
  return tokenFinish(position, p, terminator);
}

// With ';' the text a=1;b="2;3" gives two pairs, a to 1 and b to 2;3. A trailing delimiter is
// accepted, but a key without a value fails the whole call. The caller frees both arrays.
int kpgStringParsePairs(const char *text, char ***from, char ***to, char delimiter) {
  *from = nullptr;
  *to = nullptr;
  if (!text) return 0;
  char key[KPG_TOKEN_SIZE], value[KPG_TOKEN_SIZE];
  const char *p = text;
  int count = 0;
  int got = kpgStringGetToken(&p, '=', key);
  while (got == 1) {
    if (kpgStringGetToken(&p, delimiter, value) != 1) {
      got = -1;
      break;
    }
    *from = static_cast<char **>(kpgRealloc(*from, sizeof(char *) * (count + 1)));
    *to = static_cast<char **>(kpgRealloc(*to, sizeof(char *) * (count + 1)));
    (*from)[count] = kpgStrdup(key);
    (*to)[count] = kpgStrdup(value);
    // Raised only after both entries are stored, so the error path can free both arrays with the
    // same count.
    ++count;
    got = kpgStringGetToken(&p, '=', key);
  }
  if (got == 0) return count;
  kpgStringArrayFree(count, *from);
  kpgStringArrayFree(count, *to);
  *from = nullptr;
  *to = nullptr;
  return -1;
}

char *kpgStringCreateRandom(int n) {
  static const char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // No string is made for a length of zero or less; otherwise the caller owns n characters and a
  // terminator.
  if (n <= 0) return nullptr;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char *out = static_cast<char *>(kpgMalloc(static_cast<size_t>(n) + 1));
  for (int i = 0; i < n; ++i) out[i] = kChars[std::rand() % 62];
  out[n] = '\0';
  return out;
}

bool kpgLanguageIsEnglish(void) {
  const char *name = kpgLanguageGetName(kpgLanguageGetSystem());
  return name && std::strcmp(name, "English") == 0;
}

meRegex *RegexFromStr(const char *text, const char *delimiters, int ignoreCase) {
  if (!text) return nullptr;
  // With this environment variable set, the text is compiled as a regular expression as it stands,
  // and the delimiters are ignored.
  std::string pattern = kpgGetenv("QXLENS_REGEX_DONT_MODIFY_STR")
                            ? std::string(text)
                            : wildcardListToPattern(text, delimiters);
  auto *re = static_cast<meRegex *>(kpgCalloc(1, sizeof(meRegex)));
  if (!re) {
    kpgError(1, 1, "Failed to allocate memory in RegexFromStr\n");
    return nullptr;
  }
  // Only the low byte of ignoreCase decides.
  int code = meRegexComp(re, pattern.c_str(), (ignoreCase & 0xFF) ? meREGEX_ICASE : 0);
  if (code != 0) {
    kpgError(1, 1, "Failed to compile expression with meRegexComp for [%s][%d]\n", pattern.c_str(),
             code);
    // Two steps are needed: meRegexFree releases the contents, free the structure itself. On
    // success the caller does both through kpgRegexFree.
    meRegexFree(re);
    std::free(re);
    return nullptr;
  }
  return re;
}

// Returns 1 when the whole text matches, 0 when it does not and -1 without a regex. Null text is
// matched as an empty string.
int kpgRegexCompare(meRegex *regex, const char *text) {
  if (!regex) return -1;
  const char *s = text ? text : "";
  return meRegexExec(regex, s, static_cast<int>(std::strlen(s)), 0, 0,
                     meREGEX_BEGBUFF | meREGEX_ENDBUFF | meREGEX_WHOLE) == 1
             ? 1
             : 0;
}

// Takes the address of the pointer so that it can be cleared, which makes a second call do
// nothing.
void kpgRegexFree(meRegex **regex) {
  if (!regex || !*regex) return;
  meRegexFree(*regex);
  std::free(*regex);
  *regex = nullptr;
}

// Option parser, response files, environment words and wildcard file words.
#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_option.h"
#include "kpg_text.h"
#include "kpg_limits.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Response files nested deeper than this are taken as a loop.
constexpr int kMaxResponseDepth = KPG_LIMIT_INCLUDE_DEPTH;

struct Source {
  char **words; // slot 0 unused
  int count;    // slot 0 included
  int index;    // current word
  bool endOfOptions;
  bool environment;
  int depth; // response-file nesting
};

struct ParserState {
  char **argv = nullptr;
  char *pending = nullptr; // rest of a word after a flag option
  std::vector<Source> sources;
  // Texts and word arrays that returned arguments point into: kept for the
  // life of the process (and reachable, so leak checkers stay quiet).
  // Never destroyed, so they stay reachable at exit too.
  std::vector<void *> *kept = new std::vector<void *>;
};

ParserState parser;

void keep(void *block) {
  if (block) parser.kept->push_back(block);
}

std::string programVariable() {
  std::string name = kpgProgramGetName();
  std::vector<char> upper(name.begin(), name.end());
  upper.push_back('\0');
  kpgStrupr(upper.data());
  return std::string("QXLENS_") + upper.data();
}

// Splits a copy of the variable's value (when set) onto the word array.
int splitVariable(const char *name, int count, char ***words) {
  const char *value = name ? kpgGetenv(name) : nullptr;
  if (!value) return count;
  char *copy = kpgStrdup(value);
  keep(copy);
  return kpgStringSplitWords(copy, count, words);
}

void appendWord(char ***words, int *count, char *word) {
  *words = static_cast<char **>(kpgRealloc(*words, sizeof(char *) * (*count + 2)));
  (*words)[(*count)++] = word;
  (*words)[*count] = nullptr;
}

// Reads a quoted word in place starting after its quote; returns where
// scanning goes on.
char *readQuoted(char *p) {
  char *out = p;
  while (*p && *p != '"') {
    if (*p == '\\' && p[1]) ++p;
    *out++ = *p++;
  }
  char *resume = *p ? p + 1 : p;
  *out = '\0';
  return resume;
}

const char *argText(const char *s) { return s ? s : ""; }

int missing(int code, const char *format, const kpgOption &row) {
  return kpgError(code, 1, format, row.name);
}

// Fills the arguments of a matched row; 0, or -1 after an error.
int fillArguments(const kpgOption &row, char *joined, Source &src, char **first, char **second) {
  char *next = src.index + 1 < src.count ? src.words[src.index + 1] : nullptr;
  auto takeNext = [&]() {
    ++src.index;
    return next;
  };
  switch (row.type) {
    case 1:
      parser.pending = joined;
      return 0;
    case 2:
      if (!joined && !next)
        return missing(1003, "String expected joining or after option %s\n", row);
      *first = joined ? joined : takeNext();
      return 0;
    case 3:
      *first = joined ? joined : (next ? takeNext() : nullptr);
      return 0;
    case 4:
      *first = joined;
      return 0;
    case 5:
      *first = next ? takeNext() : nullptr;
      return 0;
    case 6:
    case 7:
      if (!joined) return missing(1004, "String expected joining option %s\n", row);
      *first = joined;
      if (row.type == 7 && next) *second = takeNext();
      return 0;
    case 8:
      if (!next) return missing(1005, "String expected after option %s\n", row);
      *first = takeNext();
      return 0;
    case 9:
      if (!next) return missing(1005, "String expected after option %s\n", row);
      *first = joined;
      *second = takeNext();
      return 0;
    case 10:
      if (!joined || !next)
        return missing(1006, "String expected joining and after option %s\n", row);
      *first = joined;
      *second = takeNext();
      return 0;
    case 11:
      if (next) *first = takeNext();
      if (joined) {
        *second = *first;
        *first = joined;
      }
      return 0;
    default:
      return kpgError(1007, 1, "Option %s is an invalid type [%d]\n", row.name, row.type);
  }
}

// Matches options at text; the id, -1 after an error, or 0 when an unknown
// option was dropped from the environment.
int matchOption(const kpgOption *table, char *text, Source &src, char **first, char **second) {
  for (const kpgOption *row = table; row->type != 0; ++row) {
    size_t n = strnlen(row->name, sizeof row->name);
    if (std::strncmp(text, row->name, n) != 0) continue;
    char *joined = text[n] ? text + n : nullptr;
    if (fillArguments(*row, joined, src, first, second) != 0) return -1;
    if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_OPTIONS))
      kpgMonitorPrint(kpgModuleIndex, "Got option %.16s, Arguments: %s %s\n", row->name,
                      argText(*first), argText(*second));
    return row->id;
  }
  if (src.environment) return 0; // meant for another program
  return kpgError(1008, 1, "unrecognised parameter %s\n", text);
}

int pushResponseFile(const char *path, int depth) {
  if (depth >= kMaxResponseDepth) return kpgError(1002, 1, "Failed to read [%s]\n", path);
  kpgWordList *list = kpgOptionsReadFile(path);
  if (!list) return -1;
  keep(list);
  keep(list->words);
  parser.sources.push_back(Source{list->words, list->count, 0, false, false, depth + 1});
  return 0;
}

void startParse(char **argv, const char *variable, int *fileCount, char ***fileList) {
  kpgLibraryRegister();
  if (std::strcmp(kpgProgramGetName(), "<unknown program>") == 0) kpgProgramSetName(argv[0]);
  parser.argv = argv;
  parser.pending = nullptr;
  parser.sources.clear();
  *fileList = static_cast<char **>(kpgCalloc(1, sizeof(char *)));
  *fileCount = 0;
  char **words = nullptr;
  int count = kpgOptionsFromEnvironment(variable, &words);
  keep(words);
  if (count > 1) parser.sources.push_back(Source{words, count, 0, false, true, 0});
}

// The next word of the word sources, popping used-up ones; null at the end.
char *nextWord(int argc) {
  for (;;) {
    if (parser.sources.empty()) return nullptr;
    Source &src = parser.sources.back();
    ++src.index;
    bool bottom = parser.sources.size() == 1 && src.words == parser.argv;
    int count = bottom ? argc : src.count;
    if (src.index < count && src.words[src.index]) return src.words[src.index];
    if (bottom) {
      src.index = count;
      return nullptr;
    }
    parser.sources.pop_back();
  }
}

} // namespace

int kpgStringSplitWords(char *text, int count, char ***words) {
  if (!*words) {
    *words = static_cast<char **>(kpgCalloc(2, sizeof(char *)));
    count = 1;
  }
  char *p = text;
  while (p && *p) {
    while (*p && kpgIsSpace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    char *word = p;
    if (*p == '"') {
      word = p + 1;
      p = readQuoted(p + 1);
    } else {
      while (*p && !kpgIsSpace(static_cast<unsigned char>(*p))) ++p;
      if (*p) *p++ = '\0';
    }
    appendWord(words, &count, word);
  }
  return count;
}

kpgWordList *kpgOptionsReadFile(const char *path) {
  FILE *in = kpgFopen(path, "rb");
  if (!in) {
    kpgError(1001, 1, "Failed to open [%s] for reading\n", argText(path));
    return nullptr;
  }
  // A device ("/dev/zero", a terminal) never ends or waits for a person: only
  // files and pipes hold response words. An ordinary file is read no further
  // than its size when opened: a pseudo-file such as /proc/self/pagemap
  // claims no size and would deliver data until memory runs out.
  struct stat info;
  bool known = fstat(fileno(in), &info) == 0;
  if (known && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) {
    std::fclose(in);
    kpgError(1002, 1, "Failed to read [%s]\n", path);
    return nullptr;
  }
  bool bounded = known && S_ISREG(info.st_mode);
  size_t left = bounded ? static_cast<size_t>(info.st_size) : SIZE_MAX;
  std::string text;
  char buffer[4096];
  size_t n;
  while (left > 0 && (n = std::fread(buffer, 1, std::min(sizeof buffer, left), in)) > 0) {
    text.append(buffer, n);
    left -= bounded ? n : 0;
  }
  bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) {
    kpgError(1002, 1, "Failed to read [%s]\n", path);
    return nullptr;
  }
  char *copy = kpgStrdup(text.c_str());
  keep(copy);
  auto *list = static_cast<kpgWordList *>(kpgCalloc(1, sizeof(kpgWordList)));
  list->count = kpgStringSplitWords(copy, 0, &list->words);
  return list;
}

int kpgOptionsFromEnvironment(const char *variable, char ***words) {
  *words = nullptr;
  int count = splitVariable(variable, 0, words);
  count = splitVariable(programVariable().c_str(), count, words);
  return *words ? count : 0;
}

void kpgOptionsClearEnvironment(const char *variable) {
  std::string names[] = {variable ? variable : "", programVariable()};
  for (const std::string &name : names)
    if (!name.empty() && kpgGetenv(name.c_str())) kpgPutenv((name + "=").c_str());
}

int kpgFileListAddWildcard(char *pattern, char ***list, int *count) {
  for (char *p = pattern; *p; ++p)
    if (*p == '\\') *p = '/';
  const char *slash = std::strrchr(pattern, '/');
  std::string directory = slash ? std::string(pattern, slash - pattern + 1) : std::string();
  std::vector<std::string> names;
  kpgFindData wide{}, narrow{};
  kpgFindHandle handle = kpgFindFirstFile(pattern, &wide, &narrow);
  bool matched = handle != kpgFindInvalid;
  if (matched) {
    do {
      const kpgFindData &data = kpgIsUTF8() ? wide : narrow;
      char *name = kpgFindDataGetName(&wide, &narrow);
      // Only files become jobs: ".", ".." and directories are left out.
      if (name && !(data.attributes & KPG_FILE_ATTRIBUTE_DIRECTORY))
        names.push_back(directory + name);
      std::free(name);
    } while (kpgFindNextFile(handle, &wide, &narrow));
    kpgFindClose(handle);
  } else {
    names.push_back(pattern);
  }
  for (const std::string &name : names) {
    if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_FILE_LIST))
      kpgMonitorPrint(kpgModuleIndex, "Got file [%s]\n", name.c_str());
    appendWord(list, count, kpgStrdup(name.c_str()));
  }
  return 0;
}

int kpgOptionsParse(int argc, char **argv, const char *variable, const kpgOption *table,
                    int *fileCount, char ***fileList, char **first, char **second) {
  *first = nullptr;
  *second = nullptr;
  if (!argv) {
    parser.argv = nullptr;
    parser.pending = nullptr;
    parser.sources.clear();
    return 0;
  }
  if (argv != parser.argv) {
    startParse(argv, variable, fileCount, fileList);
    parser.sources.insert(parser.sources.begin(), Source{argv, argc, 0, false, false, 0});
  }
  for (;;) {
    if (parser.pending) {
      char *text = parser.pending;
      parser.pending = nullptr;
      int id = matchOption(table, text, parser.sources.back(), first, second);
      if (id != 0) return id;
      continue;
    }
    char *word = nextWord(argc);
    if (!word) return 0;
    Source &src = parser.sources.back();
    if (!src.endOfOptions && word[0] == '-') {
      if (word[1] == '-') {
        src.endOfOptions = true;
        continue;
      }
      int id = matchOption(table, word + 1, src, first, second);
      if (id != 0) return id;
    } else if (!src.endOfOptions && word[0] == '@') {
      if (pushResponseFile(word + 1, src.depth) != 0) return -1;
    } else if (!src.environment) {
      kpgFileListAddWildcard(word, fileList, fileCount);
    }
  }
}

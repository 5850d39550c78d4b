// The table-driven option parser with environment words and response files.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kpg_fs.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_option.h"
#include "kpg_text.h"

namespace {

// One source of words: the command line, the environment or a response file.
struct WordSource {
  // Null for the command line, which sits at the bottom of the stack.
  WordSource *below;
  char **words;   // slot 0 unused
  int count;      // slot 0 included
  int index;      // current word
  int resumeAt;   // index to resume at in the source below
  bool endOfOptions;
  bool environment;
};

// State that lasts between calls of kpgOptionsParse. argv identifies the parse in progress: a call
// with another pointer starts over.
struct ParserState {
  char **argv = nullptr;
  WordSource *top = nullptr;
  const char *pending = nullptr; // rest of a word after a flag option
};

ParserState parser;

// Response-file and environment texts stay allocated for the process: the
// arguments handed back point into them.
std::vector<void *> keptBlocks;

// Blocks recorded here aren't released by a parser reset, so arguments returned earlier remain
// valid.
void keep(void *block) {
  if (block) keptBlocks.push_back(block);
}

void dropSources() {
  while (parser.top) {
    WordSource *below = parser.top->below;
    delete parser.top;
    parser.top = below;
  }
}

// The index starts at 0 because the parse loop advances before it reads, so the first word taken
// is slot 1. For the command line that skips the program name.
void push(char **words, int count, int resumeAt, bool environment) {
  parser.top = new WordSource{parser.top, words, count, 0, resumeAt, false, environment};
}

bool isCommandLine(const WordSource *source) { return source->below == nullptr; }

void startParse(int argc, char **argv, const char *variable, int *fileCount, char ***fileList) {
  kpgLibraryRegister();
  // The name has to be set before the environment is read, because kpgOptionsFromEnvironment
  // builds a variable name from it.
  if (std::strcmp(kpgProgramGetName(), "<unknown program>") == 0 && argc > 0 && argv[0])
    kpgProgramSetName(argv[0]);
  dropSources();
  parser.argv = argv;
  parser.pending = nullptr;
  *fileList = static_cast<char **>(kpgCalloc(1, sizeof(char *)));
  *fileCount = 0;
  // The command line goes in first so that the environment words, pushed on top, are parsed before
  // it.
  push(argv, argc, 0, false);
  char **words = nullptr;
  int count = kpgOptionsFromEnvironment(variable, &words);
  keep(words);
  // The environment source resumes the command line at its first word.
  if (count > 1) push(words, count, 0, true);
}

int missing(int code, const char *format, const char *name) {
  kpgError(code, 1, format, name);
  return -1;
}

// Fills the outputs for a matched row; -1 on a missing argument.
int takeArguments(const kpgOption &row, char *joined, char **first, char **second) {
  // Both joined text and a following word may be on offer, and the row type decides which is used.
  // The following word comes from the same source, so the last word of a response file can't take
  // its argument from the command line.
  WordSource *source = parser.top;
  char *next = source->index + 1 < source->count ? source->words[source->index + 1] : nullptr;
  // Moving the index on keeps the parse loop from reading the argument again as a word of its own,
  // even if it begins with '-'.
  auto consume = [&]() {
    source->index++;
    return next;
  };
  switch (row.type) {
  case 1:
    // Leaves the rest of the word for the next call. With "-vo out", where v has type 1 and o type
    // 2, this call returns v's id; the next matches "o" and takes "out", as the index still stands
    // on "-vo".
    parser.pending = joined;
    return 0;
  case 2:
    if (joined) *first = joined;
    else if (next) *first = consume();
    else return missing(1003, "String expected joining or after option %s\n", row.name);
    return 0;
  case 3:
    if (joined) *first = joined;
    else if (next) *first = consume();
    return 0;
  case 4:
    *first = joined;
    return 0;
  case 5:
    if (next) *first = consume();
    return 0;
  case 6:
    if (!joined) return missing(1004, "String expected joining option %s\n", row.name);
    *first = joined;
    return 0;
  case 7:
    if (!joined) return missing(1004, "String expected joining option %s\n", row.name);
    *first = joined;
    if (next) *second = consume();
    return 0;
  case 8:
    if (!next) return missing(1005, "String expected after option %s\n", row.name);
    *first = consume();
    return 0;
  case 9:
    if (!next) return missing(1005, "String expected after option %s\n", row.name);
    *first = joined;
    *second = consume();
    return 0;
  case 10:
    if (!joined || !next) return missing(1006, "String expected joining and after option %s\n", row.name);
    *first = joined;
    *second = consume();
    return 0;
  case 11:
    // With both texts present, joined "a" and next "b" end up as first "a" and second "b". With
    // one of them, it goes to first.
    if (next) *first = consume();
    if (joined) {
      *second = *first;
      *first = joined;
    }
    return 0;
  default:
    kpgError(1007, 1, "Option %s is an invalid type [%d]\n", row.name, row.type);
    return -1;
  }
}

// Matches the text at a position against the table. 0 when nothing matched.
int matchOption(const char *text, const kpgOption *table, char **first, char **second) {
  // The first row whose name is a prefix of the text wins, so a longer name must stand before a
  // shorter one that begins it. For text "abc" and row "ab" the joined text is "c". The table ends
  // at a row of type 0.
  for (const kpgOption *row = table; row->type != 0; row++) {
    // The bounded length allows for a name that fills its array without a terminator.
    size_t length = strnlen(row->name, sizeof row->name);
    if (length == 0 || std::strncmp(text, row->name, length) != 0) continue;
    char *joined = const_cast<char *>(text + length);
    if (*joined == '\0') joined = nullptr;
    if (takeArguments(*row, joined, first, second) < 0) return -1;
    if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_OPTIONS))
      kpgMonitorPrint(kpgModuleIndex, "Got option %s, Arguments: %s %s\n", row->name,
                      *first ? *first : "", *second ? *second : "");
    // Callers read 0 as no match and negative values as errors, so usable ids are positive.
    return row->id;
  }
  return 0;
}

int optionAt(const char *text, const kpgOption *table, char **first, char **second) {
  // Cleared before matching, not after, because a type 1 row sets it again for the next call.
  parser.pending = nullptr;
  int id = matchOption(text, table, first, second);
  if (id != 0) return id;
  if (parser.top->environment) return 0; // meant for another program
  kpgError(1008, 1, "unrecognised parameter %s\n", text);
  return -1;
}

// Records the current index as the resume point; the loop's advance then continues with the word
// after the '@' word. The word array is kept for returned arguments, while the list struct is no
// longer needed once its fields are copied.
int pushResponseFile(const char *path) {
  kpgWordList *list = kpgOptionsReadFile(path);
  if (!list) return -1;
  keep(list->words);
  push(list->words, list->count, parser.top->index, false);
  std::free(list);
  return 0;
}

} // namespace

// Cuts the text up in place and appends pointers into it, so the text must outlive the array. The
// count includes unused slot 0: a null array and the text a "b c" give a count of 3. When the
// array is null, the passed count is ignored.
int kpgStringSplitWords(char *text, int count, char ***words) {
  if (!*words) {
    *words = static_cast<char **>(kpgCalloc(2, sizeof(char *)));
    count = 1;
  }
  char *p = text;
  while (p && *p) {
    while (*p && kpgIsSpace(static_cast<unsigned char>(*p))) p++;
    if (!*p) break;
    char *word = p, *end = p;
    if (*p == '"') {
      // The unquoted text is moved down in place; the closing quote is consumed.
      word = end = ++p;
      while (*p && *p != '"') {
        // A backslash inside quotes is dropped and the character after it is taken literally,
        // which lets a word contain a quote.
        if (*p == '\\' && p[1]) p++;
        *end++ = *p++;
      }
      if (*p == '"') p++;
    } else {
      while (*p && !kpgIsSpace(static_cast<unsigned char>(*p))) p++;
      end = p;
      // Steps past the separator before the terminator overwrites it; otherwise the outer loop
      // would see the end of the text here.
      if (*p) p++;
    }
    *end = '\0';
    *words = static_cast<char **>(kpgRealloc(*words, sizeof(char *) * (count + 2)));
    (*words)[count++] = word;
    (*words)[count] = nullptr;
  }
  return count;
}

// The caller owns the returned struct and its word array. The text itself is kept by the parser
// because the words point into it.
kpgWordList *kpgOptionsReadFile(const char *path) {
  FILE *file = kpgFopen(path, "rb");
  if (!file) {
    kpgError(1001, 1, "Failed to open [%s] for reading\n", path ? path : "");
    return nullptr;
  }
  std::fseek(file, 0, SEEK_END);
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  if (size < 0) size = 0;
  char *text = static_cast<char *>(kpgMalloc(static_cast<size_t>(size) + 1));
  size_t got = std::fread(text, 1, static_cast<size_t>(size), file);
  std::fclose(file);
  if (got != static_cast<size_t>(size)) {
    std::free(text);
    kpgError(1002, 1, "Failed to read [%s]\n", path);
    return nullptr;
  }
  text[size] = '\0';
  keep(text);
  // Zeroed memory gives the null word array that makes the splitter create one, so an empty file
  // yields a count of 1.
  auto *list = static_cast<kpgWordList *>(kpgCalloc(1, sizeof(kpgWordList)));
  list->count = kpgStringSplitWords(text, 0, &list->words);
  return list;
}

// The caller must pass in a null array. Words from the given variable come first, followed by
// those from the program's own: a program named "foo" reads QXLENS_FOO. The result is 0 when
// neither holds a value.
int kpgOptionsFromEnvironment(const char *variable, char ***words) {
  int count = 0;
  std::string own = std::string("QXLENS_") + kpgProgramGetName();
  kpgStrupr(own.data());
  const char *names[2] = {variable, own.c_str()};
  for (const char *name : names) {
    const char *value = name ? kpgGetenv(name) : nullptr;
    if (!value || !*value) continue;
    char *text = kpgStrdup(value);
    keep(text);
    count = kpgStringSplitWords(text, count, words);
  }
  return count;
}

void kpgOptionsClearEnvironment(const char *variable) {
  std::string own = std::string("QXLENS_") + kpgProgramGetName();
  kpgStrupr(own.data());
  const char *names[2] = {variable, own.c_str()};
  for (const char *name : names) {
    if (!name || !kpgGetenv(name)) continue;
    // Sets an empty value, which kpgOptionsFromEnvironment skips just like an unset variable.
    kpgPutenv((std::string(name) + "=").c_str());
  }
}

static void appendFile(char ***fileList, int *fileCount, const std::string &name) {
  *fileList = static_cast<char **>(kpgRealloc(*fileList, sizeof(char *) * (*fileCount + 2)));
  (*fileList)[(*fileCount)++] = kpgStrdup(name.c_str());
  (*fileList)[*fileCount] = nullptr;
  if (kpgMonitorOn(kpgModuleIndex, KPG_MONITOR_FILE_LIST))
    kpgMonitorPrint(kpgModuleIndex, "Got file [%s]\n", name.c_str());
}

// Changes backslashes in the caller's pattern itself. A pattern without a match is added as it
// stands, so a missing file still reaches the list.
int kpgFileListAddWildcard(char *pattern, char ***fileList, int *fileCount) {
  for (char *p = pattern; *p; p++)
    if (*p == '\\') *p = '/';
  kpgFindData wide{}, narrow{};
  kpgFindHandle handle = kpgFindFirstFile(pattern, &wide, &narrow);
  if (handle == kpgFindInvalid) {
    appendFile(fileList, fileCount, pattern);
    return 0;
  }
  const char *slash = std::strrchr(pattern, '/');
  std::string directory = slash ? std::string(pattern, static_cast<size_t>(slash + 1 - pattern)) : std::string();
  do {
    char *name = kpgFindDataGetName(&wide, &narrow);
    if (name) appendFile(fileList, fileCount, directory + name);
    std::free(name);
  } while (kpgFindNextFile(handle, &wide, &narrow));
  kpgFindClose(handle);
  return 0;
}

// Each call returns the id of one option, 0 at the end or -1 after an error; the caller repeats it
// with the same argv. Plain words met on the way go into the file list, so that is complete only
// once 0 comes back. A null argv resets the parser.
int kpgOptionsParse(int argc, char **argv, const char *variable, const kpgOption *table,
                    int *fileCount, char ***fileList, char **first, char **second) {
  *first = *second = nullptr;
  if (!argv) {
    dropSources();
    parser = ParserState{};
    return 0;
  }
  if (argv != parser.argv) startParse(argc, argv, variable, fileCount, fileList);
  for (;;) {
    if (parser.pending && *parser.pending) return optionAt(parser.pending, table, first, second);
    parser.pending = nullptr;
    WordSource *source = parser.top;
    if (!source) return 0;
    source->index++;
    if (source->index >= source->count || !source->words[source->index]) {
      if (isCommandLine(source)) {
        source->index = source->count; // stays used up
        return 0;
      }
      parser.top = source->below;
      // The resume index must be read before the source is deleted.
      parser.top->index = source->resumeAt;
      delete source;
      continue;
    }
    char *word = source->words[source->index];
    if (!source->endOfOptions && word[0] == '-') {
      if (word[1] == '-') {
        // The mark belongs to this source, so "--" in a response file doesn't end options on the
        // command line. Any word starting with two dashes counts.
        source->endOfOptions = true;
        continue;
      }
      int id = optionAt(word + 1, table, first, second);
      if (id != 0) return id;
      continue;
    }
    if (!source->endOfOptions && word[0] == '@') {
      if (pushResponseFile(word + 1) < 0) return -1;
      continue;
    }
    // Plain words from the environment are dropped and don't become files.
    if (!source->environment) kpgFileListAddWildcard(word, fileList, fileCount);
  }
}

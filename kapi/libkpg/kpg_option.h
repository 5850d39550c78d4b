// The kit's table-driven command-line parser. Each call returns the id of the
// next option with up to two arguments; other words are expanded as file
// wildcards into a growing file list. Extra words come first from the
// environment ("QXLENS_<PROGRAM>"), "@<file>" is replaced by the words of a
// response file, and a word starting with "--" ends option processing for the
// rest of its word source.
#pragma once

#include <cstdint>

// Argument kinds of a table row ("joined": the rest of the word after the
// name; "next": the following word of the same source, consumed when used).
enum {
  KPG_OPTION_END = 0,             // ends the table
  KPG_OPTION_FLAG = 1,            // none; the rest of the word holds more options
  KPG_OPTION_STRING = 2,          // joined, else next (required)
  KPG_OPTION_STRING_OPT = 3,      // joined, else next when there is one
  KPG_OPTION_JOINED_OPT = 4,      // joined when present
  KPG_OPTION_NEXT_OPT = 5,        // next when there is one
  KPG_OPTION_JOINED = 6,          // joined (required)
  KPG_OPTION_JOINED_NEXT_OPT = 7, // joined (required); second = next when there is one
  KPG_OPTION_NEXT = 8,            // next (required)
  KPG_OPTION_ANY_NEXT = 9,        // joined (may be null); second = next (required)
  KPG_OPTION_JOINED_NEXT = 10,    // joined and next (both required)
  KPG_OPTION_NEXT_JOINED = 11,    // next first; joined, when present, first and next second
};

// One row of an option table; a row of type 0 ends the table. Names are matched
// case-sensitively as prefixes in table order, so longer names come first.
struct kpgOption {
  char name[16];
  int32_t type;
  int32_t id;
};

// Words of a response file: slot 0 unused, words from slot 1, null-terminated;
// count includes slot 0.
struct kpgWordList {
  char **words;
  int count;
};

// Returns the id of the next option, 0 when all words are used, -1 after an
// error (1001-1008). A new argv starts a new parse; a null argv discards the
// parse state. Arguments point into the words, which stay allocated.
int kpgOptionsParse(int argc, char **argv, const char *variable, const kpgOption *table,
                    int *fileCount, char ***fileList, char **first, char **second);

// Splits text in place into words (quotes removed, backslash escapes inside
// quotes) appended to *words (created with an empty slot 0 when null); the new
// count.
int kpgStringSplitWords(char *text, int count, char ***words);

// The words of a whole response file, or null (errors 1001, 1002).
kpgWordList *kpgOptionsReadFile(const char *path);

// Words of the named variable then of "QXLENS_<PROGRAM>"; the count (slot 0
// included, 0 when there are none).
int kpgOptionsFromEnvironment(const char *variable, char ***words);
void kpgOptionsClearEnvironment(const char *variable);

// Appends the regular files matching a wildcard (or the pattern itself when
// nothing matches) to the null-terminated list; 0.
int kpgFileListAddWildcard(char *pattern, char ***list, int *count);

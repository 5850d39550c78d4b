// Regular expressions of the kit's own backslash syntax ("\(", "\)", "\|",
// "\{", "\}"): a pattern is compiled once into a tree of items and matched by
// exhaustive backtracking, giving the longest match at the first position where
// any match exists.
//
// The caller owns the meRegex record: zero it before first use, compile into it
// as often as needed (the same pattern is not compiled twice) and release it
// with meRegexFree.
#pragma once

// Compile flags (also kept in meRegex::flags).
enum : int {
  meREGEX_ICASE = 0x01,    // given by the caller: ignore case
  meREGEX_COMPILED = 0x02, // the record holds a usable expression
  meREGEX_NOFILTER = 0x04, // the first-character set is not used
  meREGEX_ANCHORED = 0x08, // every alternative begins with '^' or "\`"
};

// Exec flags of meRegexExec.
enum : int {
  meREGEX_BACKWARD = 0x01, // try start positions from the last down to the first
  meREGEX_BEGBUFF = 0x02,  // the string's start is the buffer's start
  meREGEX_ENDBUFF = 0x04,  // the string's end is the buffer's end
  meREGEX_WHOLE = 0x08,    // only offset 0, and the match must end at the length
};

// Compile results.
enum : int {
  meREGEX_OK = 0,
  meREGEX_ERROR_TRAIL_ESC = 2,   // single backslash (or bad "\x") at the end
  meREGEX_ERROR_SET = 3,         // bracket set not closed
  meREGEX_ERROR_OPEN_GROUP = 4,  // "\(" without "\)"
  meREGEX_ERROR_RANGE = 5,       // range end below its start
  meREGEX_ERROR_HEX = 7,         // "\x" without two hex digits, or "\x00"
  meREGEX_ERROR_CLOSE_GROUP = 8, // "\)" without an open group
  meREGEX_ERROR_INTERVAL = 9,    // malformed "\{m,n\}"
  meREGEX_ERROR_BACKREF = 10,    // back-reference to a group not yet opened
  meREGEX_ERROR_MEMORY = 12,     // memory exhausted or groups nested too deep
};

// Groups may nest this deep.
enum { meREGEX_GROUP_DEPTH = 19 };

// One start/end pair (end exclusive); -1 when unset.
struct meRegexMatch {
  int start;
  int end;
};

struct meRegexItem;

struct meRegex {
  char *pattern;              // owned copy of the last pattern compiled
  int patternSize;            // its capacity
  int groupCount;             // groups opened in the pattern
  int flags;                  // meREGEX_* compile flags
  meRegexMatch *match;        // [0] the whole match, [1..groupCount] the groups
  int matchSize;              // capacity of match
  meRegexItem *tree;          // the list of top-level alternatives
  meRegexItem *allItems;      // every item record ever allocated
  meRegexItem *freeItems;     // item records ready for re-use
  unsigned char firstSet[32]; // characters any match can begin with
  int execFlags;              // exec flags of the current match
  meRegexMatch *stack;        // working group positions of the path being tried
  int stackSize;              // its capacity (grown by 128)
  int depth;                  // open-group depth while compiling
};

int meRegexComp(meRegex *regex, const char *pattern, int flags);
int meRegexExec(meRegex *regex, const char *string, int length, int firstStart, int lastStart,
                int execFlags);
void meRegexFree(meRegex *regex);

// 256-bit set helpers.
void meRegexClassAdd(unsigned char *set, const unsigned char *add);
void meRegexClassInvert(unsigned char *set);

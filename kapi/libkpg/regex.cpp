// Regular-expression engine: backslash syntax, compiled into a tree of items,
// matched by exhaustive backtracking for the longest match.
#include "kpg_regex.h"
#include "kpg_mem.h"
#include "kpg_limits.h"

#include <cstdlib>
#include <cstring>

namespace {

// Item kinds. Kinds up to ItemNotWord can carry a repeat; anchors cannot.
enum ItemKind : int {
  // Must stay zero: meRegexNodeAlloc hands out zeroed records, and parseAlternative uses one as it
  // comes, without setting a kind, to close an alternative.
  ItemEnd,
  ItemGroup,
  ItemBackRef,
  ItemLiteral,
  ItemLetter, // a letter in both cases
  ItemClass,
  ItemAny,
  ItemAlpha,
  ItemNotAlpha,
  ItemDigit,
  ItemNotDigit,
  ItemHex,
  ItemNotHex,
  ItemLower,
  ItemNotLower,
  ItemAlnum,
  ItemNotAlnum,
  ItemSpace,
  ItemNotSpace,
  ItemUpper,
  ItemNotUpper,
  ItemWord,
  ItemNotWord,
  // First anchor. The order of the list carries meaning: itemIsAnchor takes this kind and those
  // after it, itemIsSingleChar the range from ItemLiteral to ItemNotWord, so a new kind has to go
  // into the right stretch.
  ItemBufferStart,
  ItemBufferEnd,
  ItemLineStart,
  ItemLineEnd,
  ItemWordStart,
  ItemWordEnd,
  ItemWordBoundary,
  ItemNotWordBoundary,
};

// Calls of one attempt may nest this deep before the attempt is given up.
constexpr int kMatchDepthLimit = KPG_LIMIT_MATCH_DEPTH;
// Steps one exec may take: nested unbounded repeats grow exponentially with
// the string, and a hostile pattern must end as "no match", not as a hang.
constexpr long kMatchStepLimit = KPG_LIMIT_MATCH_STEPS;
constexpr int kStackStep = 128;

} // namespace

// One node of the compiled tree. An alternative is a chain over next that ends in an ItemEnd
// record; its first item leads to the following alternative over alt, and a group holds its first
// alternative in sub. Records are owned through allocLink, not by their parent, so a tree left
// half built by a parse error is still released.
struct meRegexItem {
  int kind;
  int min;
  int max; // -1: unbounded
  int group;
  // ItemLiteral uses ch[0] alone; ItemLetter keeps the lower case in ch[0] and the upper case in
  // ch[1].
  unsigned char ch[2];
  unsigned char set[32];
  meRegexItem *sub;  // alternatives of a group
  meRegexItem *next; // next item of the alternative (free-list link when unused)
  meRegexItem *alt;  // next alternative (on an alternative's first item)
  // Chain over the records allocated for this regex. It has to survive reuse, since releaseItems
  // and meRegexFree find the records only through it.
  meRegexItem *allocLink;
};

namespace {

// ASCII ("C" locale) classification; bytes 128..255 belong to no class.
bool isAlpha(unsigned c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned c) { return c >= '0' && c <= '9'; }
bool isLower(unsigned c) { return c >= 'a' && c <= 'z'; }
bool isUpper(unsigned c) { return c >= 'A' && c <= 'Z'; }
bool isAlnum(unsigned c) { return isAlpha(c) || isDigit(c); }
bool isHex(unsigned c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isSpace(unsigned c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isWordChar(unsigned c) { return isAlnum(c) || c == '_'; }
bool isCntrl(unsigned c) { return (c >= 1 && c < 32) || c == 127; }
bool isGraph(unsigned c) { return c > 32 && c < 127; }
bool isPrint(unsigned c) { return c >= 32 && c < 127; }
bool isPunct(unsigned c) { return isGraph(c) && !isAlnum(c); }

// Swaps the case of an ASCII letter and returns anything else unchanged, so callers may add both c
// and foldOther(c) to a set without testing for letters.
unsigned foldOther(unsigned c) {
  if (isLower(c)) return c - 'a' + 'A';
  if (isUpper(c)) return c - 'A' + 'a';
  return c;
}

bool classEscapeHas(int kind, unsigned c) {
  if (c == 0) return false; // no class, negated or not, contains NUL
  switch (kind) {
    case ItemAlpha:
      return isAlpha(c);
    case ItemNotAlpha:
      return !isAlpha(c);
    case ItemDigit:
      return isDigit(c);
    case ItemNotDigit:
      return !isDigit(c);
    case ItemHex:
      return isHex(c);
    case ItemNotHex:
      return !isHex(c);
    case ItemLower:
      return isLower(c);
    case ItemNotLower:
      return !isLower(c);
    case ItemAlnum:
      return isAlnum(c);
    case ItemNotAlnum:
      return !isAlnum(c);
    case ItemSpace:
      return isSpace(c);
    case ItemNotSpace:
      return !isSpace(c);
    case ItemUpper:
      return isUpper(c);
    case ItemNotUpper:
      return !isUpper(c);
    case ItemWord:
      return isWordChar(c);
    case ItemNotWord:
      return !isWordChar(c);
    default:
      return false;
  }
}

// Callers ask this before parseCharEscape, so "\a" is the letter class, and the bell character has
// to be written "\g".
int classEscapeKind(unsigned char e) {
  switch (e) {
    case 'a':
      return ItemAlpha;
    case 'A':
      return ItemNotAlpha;
    case 'd':
      return ItemDigit;
    case 'D':
      return ItemNotDigit;
    case 'h':
      return ItemHex;
    case 'H':
      return ItemNotHex;
    case 'l':
      return ItemLower;
    case 'L':
      return ItemNotLower;
    case 'm':
      return ItemAlnum;
    case 'M':
      return ItemNotAlnum;
    case 's':
      return ItemSpace;
    case 'S':
      return ItemNotSpace;
    case 'u':
      return ItemUpper;
    case 'U':
      return ItemNotUpper;
    case 'w':
      return ItemWord;
    case 'W':
      return ItemNotWord;
    default:
      return -1;
  }
}

// One bit per byte value: 'a' is 97, so it sits in byte 97 >> 3 = 12 at bit 97 & 7 = 1.
void setAdd(unsigned char *set, unsigned c) {
  set[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
}
bool setHas(const unsigned char *set, unsigned c) { return (set[c >> 3] >> (c & 7)) & 1u; }

void setAddClassEscape(unsigned char *set, int kind) {
  for (unsigned c = 1; c < 256; ++c)
    if (classEscapeHas(kind, c)) setAdd(set, c);
}

bool itemIsAnchor(int kind) { return kind >= ItemBufferStart; }
bool itemIsSingleChar(int kind) { return kind >= ItemLiteral && kind <= ItemNotWord; }

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------

struct Parser {
  meRegex *re;
  const unsigned char *p;
  int pos;
  int len;
  bool icase;
  // Used as a stack with re->depth entries in use; groupIsOpen searches it.
  int open[meREGEX_GROUP_DEPTH + 1]; // numbers of the groups still open
};

// Both characters must lie inside the pattern. A lone backslash at the end is therefore no
// operator here and reaches parseEscapeItem, which reports it.
bool atEscape(const Parser &ps, char c) {
  return ps.pos + 1 < ps.len && ps.p[ps.pos] == '\\' && ps.p[ps.pos + 1] == c;
}

int hexValue(unsigned c) {
  if (isDigit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Reads the character escape at ps.pos (a backslash not at the pattern's end)
// into *out and moves past it; returns 0 or an error code.
int parseCharEscape(Parser &ps, unsigned *out) {
  unsigned e = ps.p[ps.pos + 1];
  // The two tables run in parallel: 'n' is at index 3 of kFrom and yields kTo[3] = 10. The test
  // for e != 0 is needed because strchr also finds the terminator.
  static const char kFrom[] = "efgnrtv";
  static const unsigned char kTo[] = {27, 12, 7, 10, 13, 9, 11};
  if (e != 0 && std::strchr(kFrom, static_cast<int>(e))) {
    *out = kTo[std::strchr(kFrom, static_cast<int>(e)) - kFrom];
    ps.pos += 2;
    return 0;
  }
  if (e != 'x') {
    *out = e;
    ps.pos += 2;
    return 0;
  }
  // "\x" takes exactly two hex digits: "\x41" gives 4 * 16 + 1 = 65. A digit beyond the end reads
  // as -1, and a value of 0 is refused because no item matches NUL.
  int hi = ps.pos + 2 < ps.len ? hexValue(ps.p[ps.pos + 2]) : -1;
  int lo = ps.pos + 3 < ps.len ? hexValue(ps.p[ps.pos + 3]) : -1;
  if (hi < 0 || lo < 0 || hi * 16 + lo == 0)
    return ps.pos + 4 >= ps.len ? meREGEX_ERROR_TRAIL_ESC : meREGEX_ERROR_HEX;
  *out = static_cast<unsigned>(hi * 16 + lo);
  ps.pos += 4;
  return 0;
}

// An item record from the free list, or a new one remembered for the final
// release; either way it starts out matching exactly once.
meRegexItem *meRegexNodeAlloc(meRegex *re) {
  meRegexItem *item = re->freeItems;
  if (item) {
    re->freeItems = item->next;
    // The memset would otherwise cut the record, and those behind it, out of the allItems chain.
    meRegexItem *link = item->allocLink;
    std::memset(item, 0, sizeof *item);
    item->allocLink = link;
  } else {
    item = static_cast<meRegexItem *>(kpgCalloc(1, sizeof *item));
    item->allocLink = re->allItems;
    re->allItems = item;
  }
  item->min = 1;
  item->max = 1;
  return item;
}

void setAddChar(Parser &ps, unsigned char *set, unsigned c) {
  setAdd(set, c);
  // Both cases go into the bit map while compiling, so the match can test a set without folding.
  if (ps.icase) setAdd(set, foldOther(c));
}

struct NamedClass {
  const char *name;
  bool (*test)(unsigned);
};

const NamedClass kNamedClasses[] = {
    {"alnum", isAlnum}, {"alpha", isAlpha}, {"blank", isSpace}, {"cntrl", isCntrl},
    {"digit", isDigit}, {"graph", isGraph}, {"lower", isLower}, {"print", isPrint},
    {"punct", isPunct}, {"space", isSpace}, {"upper", isUpper}, {"xdigit", isHex},
};

// "[:name:]" at ps.pos: adds the class and moves past it; false when no name matches.
bool parseNamedClass(Parser &ps, unsigned char *set) {
  for (const NamedClass &nc : kNamedClasses) {
    int n = static_cast<int>(std::strlen(nc.name));
    // The name with "[:" and ":]" takes n + 4 bytes, 9 for "digit". This check comes first so that
    // at[n + 1] stays inside the pattern.
    if (ps.pos + n + 4 > ps.len) continue;
    const char *at = reinterpret_cast<const char *>(ps.p + ps.pos + 2);
    if (std::strncmp(at, nc.name, n) != 0 || at[n] != ':' || at[n + 1] != ']') continue;
    for (unsigned c = 1; c < 256; ++c)
      if (nc.test(c)) setAdd(set, c);
    ps.pos += n + 4;
    return true;
  }
  return false;
}

// One member of a set: a class escape (*isClass), or a character in *c.
int parseSetMember(Parser &ps, unsigned char *set, unsigned *c, bool *isClass) {
  *isClass = false;
  if (ps.p[ps.pos] != '\\') {
    *c = ps.p[ps.pos++];
    return 0;
  }
  if (ps.pos + 1 >= ps.len) return meREGEX_ERROR_TRAIL_ESC;
  // Anchors are not looked up here, so inside a set "\b" is a plain 'b'.
  int kind = classEscapeKind(ps.p[ps.pos + 1]);
  if (kind >= 0) {
    setAddClassEscape(set, kind);
    *isClass = true;
    ps.pos += 2;
    return 0;
  }
  return parseCharEscape(ps, c);
}

// ps.pos is just after '['.
int parseSet(Parser &ps, meRegexItem *item) {
  item->kind = ItemClass;
  unsigned char *set = item->set;
  bool negate = ps.pos < ps.len && ps.p[ps.pos] == '^';
  if (negate) ++ps.pos;
  // A ']' in first place, also right after '^', is a member and not the end: "[]a]" holds ']' and
  // 'a'.
  for (bool first = true;; first = false) {
    if (ps.pos >= ps.len) return meREGEX_ERROR_SET;
    unsigned c = ps.p[ps.pos];
    if (c == ']' && !first) {
      ++ps.pos;
      break;
    }
    // With an unknown name nothing has been consumed, and the '[' is then read as an ordinary
    // member.
    if (c == '[' && ps.pos + 1 < ps.len && ps.p[ps.pos + 1] == ':' && parseNamedClass(ps, set))
      continue;
    bool isClass = false;
    int err = parseSetMember(ps, set, &c, &isClass);
    if (err) return err;
    if (isClass) continue;
    // A '-' makes a range only when another member follows. Before the closing ']' it is left for
    // the next round and added as itself, so "[a-]" holds 'a' and '-'.
    if (ps.pos + 1 < ps.len && ps.p[ps.pos] == '-' && ps.p[ps.pos + 1] != ']') {
      ++ps.pos;
      unsigned hi = 0;
      err = parseSetMember(ps, set, &hi, &isClass);
      if (err) return err;
      if (isClass) { // "a-\d": the '-' stands for itself
        setAddChar(ps, set, c);
        setAdd(set, '-');
        continue;
      }
      if (hi < c) return meREGEX_ERROR_RANGE;
      // The bounds are compared as written, and each character is folded while it is added: "a-c"
      // with icase sets a, b, c and A, B, C.
      for (unsigned x = c; x <= hi; ++x) setAddChar(ps, set, x);
      continue;
    }
    setAddChar(ps, set, c);
  }
  // Inverting has to follow the folding, so that "[^a]" with icase keeps out 'A' too. It also
  // turns on the NUL bit, which is cleared next.
  if (negate) meRegexClassInvert(set);
  set[0] &= 0xFE; // no set ever contains NUL
  return 0;
}

// Returns 1 for a number, 0 when no digit is present and -1 above 65535. Testing after each digit
// keeps n at 655359 or less, so it cannot overflow.
int parseNumber(Parser &ps, int *value) {
  int n = 0;
  bool any = false;
  while (ps.pos < ps.len && isDigit(ps.p[ps.pos])) {
    n = n * 10 + (ps.p[ps.pos++] - '0');
    if (n > 65535) return -1;
    any = true;
  }
  *value = n;
  return any ? 1 : 0;
}

// ps.pos is just after "\{".
int parseInterval(Parser &ps, meRegexItem *item) {
  int m = 0, n = 0;
  int hasM = parseNumber(ps, &m);
  bool comma = ps.pos < ps.len && ps.p[ps.pos] == ',';
  if (hasM < 0 || (!hasM && !comma)) return meREGEX_ERROR_INTERVAL;
  int hasN = 0;
  if (comma) {
    ++ps.pos;
    hasN = parseNumber(ps, &n);
    if (hasN < 0) return meREGEX_ERROR_INTERVAL;
  }
  if (!atEscape(ps, '}')) return meREGEX_ERROR_INTERVAL;
  ps.pos += 2;
  // "\{4\}" gives 4 to 4, "\{2,5\}" gives 2 to 5, "\{2,\}" has no upper bound and "\{,3\}" gives 0
  // to 3. A reversed pair such as "\{5,2\}" is refused below.
  item->min = hasM ? m : 0;
  item->max = comma ? (hasN ? n : -1) : m;
  if (item->max >= 0 && item->max < item->min) return meREGEX_ERROR_INTERVAL;
  return 0;
}

// Operators may follow one another, and each replaces both bounds, so the last one wins: "a+?"
// ends with min 0 and max 1.
int parseRepeats(Parser &ps, meRegexItem *item) {
  for (;;) {
    if (ps.pos >= ps.len) return 0;
    unsigned c = ps.p[ps.pos];
    if (c == '*' || c == '+' || c == '?') {
      item->min = c == '+' ? 1 : 0;
      item->max = c == '?' ? 1 : -1;
      ++ps.pos;
    } else if (atEscape(ps, '{')) {
      ps.pos += 2;
      int err = parseInterval(ps, item);
      if (err) return err;
    } else {
      return 0;
    }
  }
}

void makeLiteral(Parser &ps, meRegexItem *item, unsigned c) {
  item->ch[0] = static_cast<unsigned char>(c);
  if (ps.icase && isAlpha(c)) {
    item->kind = ItemLetter;
    item->ch[0] = static_cast<unsigned char>(isUpper(c) ? foldOther(c) : c);
    item->ch[1] = static_cast<unsigned char>(foldOther(item->ch[0]));
  } else {
    item->kind = ItemLiteral;
  }
}

int meRegexParseBranch(Parser &ps, meRegexItem **out);

int parseGroup(Parser &ps, meRegexItem *item) {
  meRegex *re = ps.re;
  // Bounds both the recursion of the parser and the use of open[]. The depth is lowered only on
  // success; after an error meRegexComp sets it back to 0.
  if (re->depth >= meREGEX_GROUP_DEPTH) return meREGEX_ERROR_MEMORY;
  item->kind = ItemGroup;
  // The number is given at the opening, before the body is parsed: in "\(a\(b\)\)" the outer group
  // is 1 and the inner one 2.
  item->group = ++re->groupCount;
  ps.open[re->depth++] = item->group;
  int err = meRegexParseBranch(ps, &item->sub);
  if (err) return err;
  if (!atEscape(ps, ')')) return meREGEX_ERROR_OPEN_GROUP;
  ps.pos += 2;
  --re->depth;
  return 0;
}

bool groupIsOpen(const Parser &ps, int n) {
  for (int i = 0; i < ps.re->depth; ++i)
    if (ps.open[i] == n) return true;
  return false;
}

int parseBackRef(Parser &ps, meRegexItem *item, unsigned digit) {
  int n = static_cast<int>(digit - '0');
  if (n > ps.re->groupCount) return meREGEX_ERROR_BACKREF;
  ps.pos += 2;
  // An open group has no end to refer to yet, so the digit is taken as a character: "\(a\1\)"
  // matches "a1".
  if (groupIsOpen(ps, n)) {
    makeLiteral(ps, item, digit);
  } else {
    item->kind = ItemBackRef;
    item->group = n;
  }
  return 0;
}

int anchorKind(unsigned e) {
  switch (e) {
    case '`':
      return ItemBufferStart;
    case '\'':
      return ItemBufferEnd;
    case '<':
      return ItemWordStart;
    case '>':
      return ItemWordEnd;
    case 'b':
      return ItemWordBoundary;
    case 'B':
      return ItemNotWordBoundary;
    default:
      return -1;
  }
}

// A backslash item (not "\)" or "\|", which end the alternative).
int parseEscapeItem(Parser &ps, meRegexItem *item) {
  if (ps.pos + 1 >= ps.len) return meREGEX_ERROR_TRAIL_ESC;
  unsigned e = ps.p[ps.pos + 1];
  if (e == '(') {
    ps.pos += 2;
    return parseGroup(ps, item);
  }
  if (e >= '1' && e <= '9') return parseBackRef(ps, item, e);
  int kind = classEscapeKind(static_cast<unsigned char>(e));
  if (kind < 0) kind = anchorKind(e);
  if (kind >= 0) {
    item->kind = kind;
    ps.pos += 2;
    return 0;
  }
  unsigned c = 0;
  int err = parseCharEscape(ps, &c); // "\{" after nothing is a plain '{'
  if (err) return err;
  makeLiteral(ps, item, c);
  return 0;
}

int meRegexParseItem(Parser &ps, bool first, meRegexItem **out) {
  meRegexItem *item = meRegexNodeAlloc(ps.re);
  *out = item;
  unsigned c = ps.p[ps.pos];
  int err = 0;
  // '^' is an anchor only as the first item of an alternative and a literal elsewhere, while '$'
  // is an anchor wherever it stands outside a set.
  if (c == '^' && first) {
    item->kind = ItemLineStart;
    ++ps.pos;
  } else if (c == '$') {
    item->kind = ItemLineEnd;
    ++ps.pos;
  } else if (c == '.') {
    item->kind = ItemAny;
    ++ps.pos;
  } else if (c == '[') {
    ++ps.pos;
    err = parseSet(ps, item);
  } else if (c == '\\') {
    err = parseEscapeItem(ps, item);
  } else {
    makeLiteral(ps, item, c); // also a repeat operator that follows nothing
    ++ps.pos;
  }
  if (err) return err;
  // An anchor takes no repeat, so the '*' in "^*" is left over and becomes a literal item of its
  // own.
  return itemIsAnchor(item->kind) ? 0 : parseRepeats(ps, item);
}

// Stops before "\|" or "\)" without consuming it; the callers decide what it means. The closing
// ItemEnd is added even when no item was read, so after success *out is not null and an empty
// alternative is a lone ItemEnd.
int parseAlternative(Parser &ps, meRegexItem **out) {
  meRegexItem **tail = out;
  for (bool first = true; ps.pos < ps.len && !atEscape(ps, '|') && !atEscape(ps, ')');
       first = false) {
    int err = meRegexParseItem(ps, first, tail);
    if (err) return err;
    tail = &(*tail)->next;
  }
  *tail = meRegexNodeAlloc(ps.re); // kind ItemEnd
  return 0;
}

int meRegexParseBranch(Parser &ps, meRegexItem **out) {
  meRegexItem **tail = out;
  for (;;) {
    int err = parseAlternative(ps, tail);
    if (err) return err;
    // *tail is the first item of the alternative just parsed, the one whose alt link leads on.
    tail = &(*tail)->alt;
    if (!atEscape(ps, '|')) return 0;
    ps.pos += 2;
  }
}

// ---------------------------------------------------------------------------
// First-character set and anchoring
// ---------------------------------------------------------------------------

bool meRegexFirstSetBranches(const meRegexItem *alts, unsigned char *set);

// Adds the characters the item can begin with; true when the walk goes on.
bool meRegexFirstSetItem(const meRegexItem *item, unsigned char *set) {
  switch (item->kind) {
    case ItemBackRef:
      // Adds nothing: if the referenced text is not empty, the match has already consumed it once,
      // so its first character came from an earlier item.
      return true;
    case ItemGroup:
      // The call stands on the left so that the characters of the body are added even when min is
      // 0.
      return meRegexFirstSetBranches(item->sub, set) || item->min == 0;
    case ItemLiteral:
      setAdd(set, item->ch[0]);
      break;
    case ItemLetter:
      setAdd(set, item->ch[0]);
      setAdd(set, item->ch[1]);
      break;
    case ItemClass:
      meRegexClassAdd(set, item->set);
      break;
    case ItemAny:
      for (unsigned c = 1; c < 256; ++c)
        if (c != '\n') setAdd(set, c);
      break;
    default:
      if (itemIsAnchor(item->kind)) return true;
      setAddClassEscape(set, item->kind);
      break;
  }
  // For "a*b" the walk adds 'a', goes on because min is 0, then adds 'b' and stops.
  return item->min == 0;
}

// True when some alternative can be passed through completely.
bool meRegexFirstSetBranches(const meRegexItem *alts, unsigned char *set) {
  bool passable = false;
  // There is no early exit: the alternatives after a passable one must still contribute their
  // characters.
  for (const meRegexItem *alt = alts; alt; alt = alt->alt) {
    const meRegexItem *item = alt;
    while (item->kind != ItemEnd && meRegexFirstSetItem(item, set)) item = item->next;
    if (item->kind == ItemEnd) passable = true;
  }
  return passable;
}

// Each alternative has to begin with an anchor: "^a\|^b" counts as anchored, "^a\|b" does not. An
// empty alternative starts with ItemEnd and fails the test.
bool branchesAnchored(const meRegexItem *alts) {
  for (const meRegexItem *alt = alts; alt; alt = alt->alt) {
    if (alt->kind == ItemLineStart || alt->kind == ItemBufferStart) continue;
    // A group that may be skipped does not anchor its alternative.
    if (alt->kind == ItemGroup && alt->min > 0 && branchesAnchored(alt->sub)) continue;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Matching
// ---------------------------------------------------------------------------

struct Matcher {
  meRegex *re;
  const unsigned char *s;
  int len;
  int flags;
  // End position of the longest match of this attempt, -1 while there is none.
  int best;
  int depth;
  long steps; // over the whole exec
  bool abort; // the attempt ran out of room or steps
  bool done;  // a match to the string's end was found: nothing can be longer
};

// The way back out of a group: where its current iteration began.
struct Continuation {
  const meRegexItem *group;
  int count;
  int iterationStart;
  // Way out of the enclosing group; null when the group stands at the top level.
  const Continuation *outer;
};

// The 0 past the end is no word character and in no set, so boundary tests and the filter need no
// special case there.
unsigned charAt(const Matcher &m, int pos) { return pos < m.len ? m.s[pos] : 0u; }

bool singleMatches(const meRegexItem *item, unsigned c) {
  switch (item->kind) {
    case ItemLiteral:
      return c == item->ch[0] && c != 0;
    case ItemLetter:
      return c == item->ch[0] || c == item->ch[1];
    case ItemClass:
      return c != 0 && setHas(item->set, c);
    case ItemAny:
      return c != 0 && c != '\n';
    default:
      return classEscapeHas(item->kind, c);
  }
}

// In "ab cd" a boundary holds at 0, 2, 3 and 5. An empty string has none.
bool wordBoundary(const Matcher &m, int pos) {
  if (pos == 0) return isWordChar(charAt(m, 0));
  return isWordChar(m.s[pos - 1]) != isWordChar(charAt(m, pos));
}

bool anchorHolds(const Matcher &m, int kind, int pos) {
  switch (kind) {
    case ItemBufferStart:
      return pos == 0 && (m.flags & meREGEX_BEGBUFF);
    case ItemBufferEnd:
      return pos == m.len && (m.flags & meREGEX_ENDBUFF);
    case ItemLineStart:
      return pos == 0 || m.s[pos - 1] == '\n';
    case ItemLineEnd:
      return pos == m.len || m.s[pos] == '\n';
    case ItemWordStart:
      return (pos == 0 || !isWordChar(m.s[pos - 1])) && isWordChar(charAt(m, pos));
    case ItemWordEnd:
      return pos > 0 && isWordChar(m.s[pos - 1]) && !isWordChar(charAt(m, pos));
    case ItemWordBoundary:
      return wordBoundary(m, pos);
    case ItemNotWordBoundary:
      return !wordBoundary(m, pos);
    default:
      return false;
  }
}

// The matcher works by continuation: each function runs the rest of the pattern before it returns,
// so results are left in m.best and re->match and not in a return value. At an ItemEnd, k tells
// which group to go back to; null means the whole pattern is through.
void meRegexMatchAt(Matcher &m, const meRegexItem *item, int pos, const Continuation *k);

void reachedEnd(Matcher &m, int pos) {
  if ((m.flags & meREGEX_WHOLE) && pos != m.len) return;
  // Only a longer match replaces the stored one. Among equal ends the first found keeps its
  // groups, which favours earlier alternatives and longer repeats.
  if (pos <= m.best) return;
  m.best = pos;
  // Backtracking changes the working slots again, so they are copied now. Slot 0 is filled in by
  // attempt.
  std::memcpy(m.re->match + 1, m.re->stack + 1, sizeof(meRegexMatch) * m.re->groupCount);
  if (pos == m.len) m.done = true;
}

void groupIterate(Matcher &m, const meRegexItem *group, int count, int pos, const Continuation *k) {
  if (group->max < 0 || count < group->max) {
    // May live in this frame because the rest of the match runs inside the calls made from the
    // loop.
    Continuation inner{group, count, pos, k};
    for (const meRegexItem *alt = group->sub; alt && !m.done && !m.abort; alt = alt->alt)
      meRegexMatchAt(m, alt, pos, &inner);
  }
  // Leaving the group is tried after one more pass, and only once min passes are done. With max 0
  // the body is never entered.
  if (count >= group->min) meRegexMatchAt(m, group->next, pos, k);
}

void groupReturn(Matcher &m, const Continuation *k, int pos) {
  const meRegexItem *group = k->group;
  meRegexMatch &slot = m.re->stack[group->group];
  meRegexMatch saved = slot;
  slot = meRegexMatch{k->iterationStart, pos};
  int count = k->count + 1;
  // Without this case "\(a*\)*" would go round on empty passes until a limit stopped it. Below min
  // an empty pass still counts, so "\(a*\)\{3\}" matches "" in three passes.
  if (pos == k->iterationStart && count >= group->min)
    meRegexMatchAt(m, group->next, pos, k->outer); // an empty pass ends the repeat
  else
    groupIterate(m, group, count, pos, k->outer);
  // Callers may go on to other paths, and those must see the group as it was before this pass.
  slot = saved;
}

void matchBackRef(Matcher &m, const meRegexItem *item, int pos, const Continuation *k) {
  meRegexMatch ref = m.re->stack[item->group];
  if (ref.start < 0 || ref.end < ref.start) return;
  int n = ref.end - ref.start;
  if (n == 0) {
    meRegexMatchAt(m, item->next, pos, k);
    return;
  }
  int count = 0;
  // For "\(ab\)\1*" on "ababab" the reference starts at 2 with n = 2. The copies at 2 and 4 fit
  // and a third would pass the end, so count is 2 and the rest is tried at 6, then 4, then 2.
  while ((item->max < 0 || count < item->max) && pos + (count + 1) * n <= m.len &&
         std::memcmp(m.s + ref.start, m.s + pos + count * n, n) == 0)
    ++count;
  for (; count >= item->min && !m.done && !m.abort; --count)
    meRegexMatchAt(m, item->next, pos + count * n, k);
}

void matchSingle(Matcher &m, const meRegexItem *item, int pos, const Continuation *k) {
  int count = 0;
  // The run is counted in a loop, so "a*" over a thousand letters costs one level of depth. The
  // rest is then tried from the longest run down to min, which lets m.done end the search early.
  while ((item->max < 0 || count < item->max) && pos + count < m.len &&
         singleMatches(item, m.s[pos + count]))
    ++count;
  for (; count >= item->min && !m.done && !m.abort; --count)
    meRegexMatchAt(m, item->next, pos + count, k);
}

void meRegexMatchAt(Matcher &m, const meRegexItem *item, int pos, const Continuation *k) {
  if (m.done || m.abort) return;
  // depth counts the calls nested on the current path and falls again on return, while steps only
  // grows. Either limit sets abort, which ends the loops of the callers as well.
  if (m.depth >= kMatchDepthLimit || ++m.steps > kMatchStepLimit) {
    m.abort = true;
    return;
  }
  ++m.depth;
  if (item->kind == ItemEnd) {
    if (k)
      groupReturn(m, k, pos);
    else
      reachedEnd(m, pos);
  } else if (item->kind == ItemGroup) {
    groupIterate(m, item, 0, pos, k);
  } else if (item->kind == ItemBackRef) {
    matchBackRef(m, item, pos, k);
  } else if (itemIsSingleChar(item->kind)) {
    matchSingle(m, item, pos, k);
  } else if (anchorHolds(m, item->kind, pos)) {
    meRegexMatchAt(m, item->next, pos, k);
  }
  --m.depth;
}

bool attempt(Matcher &m, int pos) {
  meRegex *re = m.re;
  // Unset slots keep a back reference from seeing a range left by an attempt at another position.
  for (int i = 0; i <= re->groupCount; ++i) re->stack[i] = meRegexMatch{-1, -1};
  m.best = -1;
  m.depth = 0;
  m.abort = false;
  m.done = false;
  for (const meRegexItem *alt = re->tree; alt && !m.done && !m.abort; alt = alt->alt)
    meRegexMatchAt(m, alt, pos, nullptr);
  // An aborted attempt fails even if it had recorded a match, since a longer one may have been
  // missed. Group slots in re->match can then hold leftovers, so they mean something only after a
  // return of 1 from meRegexExec.
  if (m.abort || m.best < 0) return false;
  re->match[0] = meRegexMatch{pos, m.best};
  return true;
}

bool passesFilter(const meRegex *re, const Matcher &m, int pos) {
  // At the string's end the character is NUL, which firstSet does not contain. A pattern that may
  // match empty text has meREGEX_NOFILTER set and is still tried there.
  return (re->flags & meREGEX_NOFILTER) || setHas(re->firstSet, charAt(m, pos));
}

void growStack(meRegex *re, int need) {
  if (need <= re->stackSize) return;
  // Rounds up to whole steps: a need of 129 gives (129 + 127) / 128 * 128 = 256.
  int size = (need + kStackStep - 1) / kStackStep * kStackStep;
  re->stack = static_cast<meRegexMatch *>(kpgRealloc(re->stack, sizeof(meRegexMatch) * size));
  re->stackSize = size;
}

// Moves the records to the free list, those of a failed compile included. The old tree is invalid
// from here on.
void releaseItems(meRegex *re) {
  re->freeItems = nullptr;
  for (meRegexItem *item = re->allItems; item; item = item->allocLink) {
    item->next = re->freeItems;
    re->freeItems = item;
  }
  re->tree = nullptr;
}

void storePattern(meRegex *re, const char *pattern, int len) {
  if (len + 1 > re->patternSize) {
    re->pattern = static_cast<char *>(kpgRealloc(re->pattern, len + 1));
    re->patternSize = len + 1;
  }
  std::memcpy(re->pattern, pattern, len + 1);
}

int compileTree(meRegex *re, int len) {
  Parser ps{};
  ps.re = re;
  ps.p = reinterpret_cast<const unsigned char *>(re->pattern);
  ps.len = len;
  ps.icase = (re->flags & meREGEX_ICASE) != 0;
  int err = meRegexParseBranch(ps, &re->tree);
  if (!err && ps.pos < len) err = meREGEX_ERROR_CLOSE_GROUP; // stopped at "\)"
  return err;
}

} // namespace

void meRegexClassAdd(unsigned char *set, const unsigned char *add) {
  for (int i = 0; i < 32; ++i) set[i] |= add[i];
}

void meRegexClassInvert(unsigned char *set) {
  for (int i = 0; i < 32; ++i) set[i] = static_cast<unsigned char>(~set[i]);
}

int meRegexComp(meRegex *re, const char *pattern, int flags) {
  if (!re || !pattern) return meREGEX_ERROR_MEMORY;
  if (!re->stack) growStack(re, kStackStep);
  // The same pattern with the same case mode keeps the compiled tree. A failed compile does not
  // get through here, because its flags lack meREGEX_COMPILED.
  if ((re->flags & meREGEX_COMPILED) && re->pattern && std::strcmp(re->pattern, pattern) == 0 &&
      ((re->flags ^ flags) & meREGEX_ICASE) == 0)
    return 0;
  int len = static_cast<int>(std::strlen(pattern));
  storePattern(re, pattern, len);
  releaseItems(re);
  re->groupCount = 0;
  re->depth = 0;
  // Drops meREGEX_COMPILED before parsing starts, so after an error meRegexExec returns 0 until a
  // later compile succeeds.
  re->flags = flags & meREGEX_ICASE;
  int err = compileTree(re, len);
  re->depth = 0;
  if (err) return err;
  if (re->groupCount + 1 > re->matchSize) {
    re->match = static_cast<meRegexMatch *>(
        kpgRealloc(re->match, sizeof(meRegexMatch) * (re->groupCount + 1)));
    re->matchSize = re->groupCount + 1;
  }
  for (int i = 0; i <= re->groupCount; ++i) re->match[i] = meRegexMatch{-1, -1};
  growStack(re, re->groupCount + 1);
  re->flags |= meREGEX_COMPILED;
  if (branchesAnchored(re->tree)) re->flags |= meREGEX_ANCHORED;
  std::memset(re->firstSet, 0, sizeof re->firstSet);
  if (meRegexFirstSetBranches(re->tree, re->firstSet)) re->flags |= meREGEX_NOFILTER;
  return 0;
}

int meRegexExec(meRegex *re, const char *string, int length, int firstStart, int lastStart,
                int execFlags) {
  if (!re || !(re->flags & meREGEX_COMPILED) || !string || firstStart < 0 || lastStart > length)
    return 0;
  re->execFlags = execFlags;
  Matcher m{};
  m.re = re;
  m.s = reinterpret_cast<const unsigned char *>(string);
  m.len = length;
  m.flags = execFlags;
  // These are tried at position 0 only, so any other firstStart returns 0 at once.
  if ((re->flags & meREGEX_ANCHORED) || (execFlags & meREGEX_WHOLE)) {
    if (firstStart != 0 || !passesFilter(re, m, 0)) return 0;
    return attempt(m, 0) ? 1 : 0;
  }
  bool backward = (execFlags & meREGEX_BACKWARD) != 0;
  // lastStart is included: 2 to 5 tries 2, 3, 4, 5, or 5, 4, 3, 2 backward, and the first position
  // that matches wins. m.steps carries over between rounds, so once it is used up the remaining
  // attempts abort at their first call.
  for (int i = 0; i <= lastStart - firstStart; ++i) {
    int pos = backward ? lastStart - i : firstStart + i;
    if (passesFilter(re, m, pos) && attempt(m, pos)) return 1;
  }
  return 0;
}

// Releases what the structure holds but not the structure itself, which is left zeroed and can be
// compiled again.
void meRegexFree(meRegex *re) {
  if (!re) return;
  meRegexItem *item = re->allItems;
  while (item) {
    meRegexItem *link = item->allocLink;
    std::free(item);
    item = link;
  }
  std::free(re->pattern);
  std::free(re->match);
  std::free(re->stack);
  std::memset(re, 0, sizeof *re);
}

// Token parser: keywords, numbers, quoted strings and punctuation over a handle.
#include "kfu_internal.h"

#include "kpg.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Each default set stands in when kfuFileParseInit gets null for it. The characters in this one
// are all repeated in defaultDelimiters, because a word ends at a delimiter and not at a space: a
// custom space missing from the delimiters would be swallowed into words.
const char defaultSpace[] = " \t\n\r\x1a\x0c";
const char defaultWordStart[] = "/\\abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char defaultDelimiters[] = ",{}()= \t\n\r\x1a\x0c";

// Case-folded copy of a word for the lookup; process-wide, grown as needed.
char *foldScratch = nullptr;
int foldScratchSize = 0;

// Bits record which parts of a number takeNumberChar has accepted, so a second point, exponent or
// exponent sign ends the number.
enum { NUM_HEX = 1, NUM_EXPONENT = 2, NUM_POINT = 4, NUM_SIGN = 8 };

// The bits are ORed in, so one character can belong to several classes. The unsigned cast keeps
// characters above 127 from giving a negative index.
void markClass(kfuFile *file, const char *set, unsigned char bit) {
  for (const unsigned char *c = reinterpret_cast<const unsigned char *>(set); *c; ++c)
    file->charClass[*c] |= bit;
}

// The id is stored as well as returned because a pushed-back token is later answered from tokenId
// alone.
int setId(kfuFile *file, int id) {
  file->tokenId = id;
  return id;
}

// Finds the keyword whose length and bytes equal the token; the first match wins and a null or
// empty name ends the table. Folding works on a copy, so the token keeps the case it had in the
// input.
int lookup(kfuFile *file) {
  const char *word = file->token;
  if (file->flags & KFU_PARSE_NOCASE) {
    if (foldScratchSize < file->tokenLength + 1) {
      foldScratchSize = file->tokenLength + 1;
      foldScratch = static_cast<char *>(kpgRealloc(foldScratch, foldScratchSize));
    }
    for (int i = 0; i <= file->tokenLength; ++i) {
      char c = file->token[i];
      foldScratch[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    word = foldScratch;
  }
  for (const kfuToken *entry = file->keywords; entry && entry->name && entry->name[0]; ++entry)
    if (entry->length == file->tokenLength && memcmp(entry->name, word, file->tokenLength) == 0)
      return entry->id;
  return KFU_PARSE_WORD;
}

// 1 when c continues the number, 0 when it ends it, -1 when the token is full.
int takeNumberChar(kfuFile *file, int c, int &state) {
  const char *text = file->token;
  int length = file->tokenLength;
  // The x is accepted just after a lone 0, so "0x1F" is hexadecimal, while "-0x10" stops at the x
  // and gives the number -0 followed by a word.
  if ((c == 'x' || c == 'X') && length == 1 && text[0] == '0') {
    state |= NUM_HEX;
  } else if (c == 'D' && state == NUM_POINT) {
    // A capital D after a point serves as an exponent mark and is stored as e so that sscanf
    // understands it: "1.5D3" becomes "1.5e3", or 1500. Without a point, "1D3" ends at the D.
    c = 'e';
    state |= NUM_EXPONENT;
  } else if ((c == 'e' || c == 'E') && !(state & (NUM_HEX | NUM_EXPONENT))) {
    state |= NUM_EXPONENT;
  } else if (c == '.' && !(state & (NUM_HEX | NUM_POINT))) {
    state |= NUM_POINT;
  } else if ((c == '+' || c == '-') && (state & NUM_EXPONENT) && !(state & NUM_SIGN) &&
             (text[length - 1] == 'e' || text[length - 1] == 'E')) {
    state |= NUM_SIGN;
  } else if (!isdigit(c) && !((state & NUM_HEX) && isxdigit(c))) {
    return 0;
  }
  return ikfuTokenAppend(file, c) ? 1 : -1;
}

// Going through a signed 64-bit integer makes negatives wrap, so -1 gives 4294967295. Values
// outside the limits, and NaN, give 0 because converting them would be undefined.
uint32_t truncateToUnsigned(double value) {
  if (!(value > -9.2e18 && value < 9.2e18)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(value));
}

// Gathers characters while takeNumberChar accepts them, then decides from the text whether it is a
// number at all. The character that ends it is given back, so "12abc" yields 12 and then the word
// abc.
int readNumber(kfuFile *file, int first) {
  int state = first == '.' ? NUM_POINT : 0;
  ikfuTokenAppend(file, first);
  for (;;) {
    int c = ikfuGetCounted(file);
    if (c < 0) break;
    int taken = takeNumberChar(file, c, state);
    if (taken < 0) return setId(file, KFU_PARSE_ERROR);
    if (taken == 0) {
      ikfuGiveBack(file, c);
      break;
    }
  }
  const char *text = file->token;
  if (state & NUM_HEX) {
    unsigned int value = 0;
    // Skips the "0x". If no digit follows, sscanf stores nothing and the value stays 0.
    sscanf(text + 2, "%x", &value);
    file->tokenUInt = value;
    file->tokenDouble = value;
    return setId(file, KFU_PARSE_NUMBER);
  }
  // Covers "5", "-5" and ".5"; pointStart adds "-.5". Of the rest, a lone sign or point returns
  // its own character code, and longer text such as "-e5" is a word that skips the keyword table.
  bool digitStart = isdigit(static_cast<unsigned char>(text[0])) ||
                    (file->tokenLength > 1 && isdigit(static_cast<unsigned char>(text[1])));
  bool pointStart =
      file->tokenLength > 2 && text[1] == '.' && isdigit(static_cast<unsigned char>(text[2]));
  if (!digitStart && !pointStart)
    return setId(file, file->tokenLength == 1
                           ? static_cast<int>(static_cast<unsigned char>(text[0]))
                           : static_cast<int>(KFU_PARSE_WORD));
  // Drops a tail without digits before conversion: "1.5e+" converts as "1.5". The dropped
  // characters stay in the token text and are not given back to the input.
  int last = file->tokenLength;
  while (last > 0 && !isdigit(static_cast<unsigned char>(text[last - 1]))) --last;
  char number[512];
  int n = last < static_cast<int>(sizeof number) - 1 ? last : static_cast<int>(sizeof number) - 1;
  memcpy(number, text, static_cast<size_t>(n));
  number[n] = '\0';
  double value = 0;
  // sscanf takes the decimal point from the current numeric locale; under one that uses a comma,
  // "1.5" would read as 1.
  sscanf(number, "%lf", &value);
  file->tokenDouble = value;
  file->tokenUInt = truncateToUnsigned(value);
  return setId(file, KFU_PARSE_NUMBER);
}

// Just a delimiter or the end of data closes a word, so a quote or comment start inside it becomes
// part of it. The delimiter is given back to be read next.
int readWord(kfuFile *file, int first) {
  ikfuTokenAppend(file, first);
  for (;;) {
    int c = ikfuGetCounted(file);
    if (c < 0) break;
    if (file->charClass[c] & KFU_CLASS_DELIMITER) {
      ikfuGiveBack(file, c);
      break;
    }
    if (!ikfuTokenAppend(file, c)) return setId(file, KFU_PARSE_ERROR);
  }
  return setId(file, lookup(file));
}

int hexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A numeric escape after the backslash and its first digit: "0x" and two hex
// digits, or three octal digits. Bad digits are reported and given back; false
// only when the token is full.
bool readNumericEscape(kfuFile *file, int first) {
  int c = ikfuGetCounted(file);
  if (c == 'x' || c == 'X') {
    int high = hexDigit(ikfuGetCounted(file));
    if (high < 0) {
      kpgError(2005, 2, "Error in hex string.\n");
      return true;
    }
    int lowChar = ikfuGetCounted(file);
    int low = hexDigit(lowChar);
    if (low < 0) {
      ikfuGiveBack(file, lowChar);
      kpgError(2006, 2, "Error in hex string.\n");
      return true;
    }
    // For "\0x41" this is 4 * 16 + 1 = 65, the letter A.
    return ikfuTokenAppend(file, high * 16 + low);
  }
  if (first > '7') {
    ikfuGiveBack(file, c);
    kpgError(2009, 2, "Error in octal string.\n");
    return true;
  }
  if (c < '0' || c > '7') {
    ikfuGiveBack(file, c);
    kpgError(2008, 2, "Error in octal string.");
    return true;
  }
  int third = ikfuGetCounted(file);
  if (third < '0' || third > '7') {
    ikfuGiveBack(file, third);
    kpgError(2007, 2, "Error in octal string");
    return true;
  }
  // "\101" gives 64 + 0 + 1 = 65. Three octal digits can reach 511, so the remainder keeps the
  // result in a byte: "\777" becomes 255.
  return ikfuTokenAppend(file, ((first - '0') * 64 + (c - '0') * 8 + (third - '0')) % 256);
}

// The character after a backslash; -1 at the end of data or when the token is full.
int readEscape(kfuFile *file) {
  int c = ikfuGetCounted(file);
  int stored = c;
  switch (c) {
    case -1:
      return -1;
    case '\n':
      // A backslash before a newline joins the two lines; neither character is stored.
      return 0;
    case 'b':
      stored = '\b';
      break;
    case 'n':
      stored = '\n';
      break;
    case 'r':
      stored = '\r';
      break;
    case 't':
      stored = '\t';
      break;
    case '"':
    case '\\':
      break;
    default:
      if (isdigit(c)) return readNumericEscape(file, c) ? 0 : -1;
      // After the report the character itself is stored without its backslash, and the string goes
      // on.
      kpgError(2010, 2, "Unknown \\ directive.\n");
      break;
  }
  return ikfuTokenAppend(file, stored) ? 0 : -1;
}

// Tests whether c opens a comment and, if so, sets comment to the pair's index. Pairs are tried
// from the last added to the first, so a later one-character start hides an earlier two-character
// start with the same first character.
bool tryComment(kfuFile *file, int c, int &comment) {
  if (!(file->charClass[c] & KFU_CLASS_COMMENT)) return false;
  for (int i = file->commentCount - 1; i >= 0; --i) {
    const kfuComment &pair = file->comments[i];
    if (static_cast<unsigned char>(pair.start[0]) != c) continue;
    if (pair.start[1] == '\0') {
      comment = i;
      return true;
    }
    int next = ikfuGetCounted(file);
    if (next == static_cast<unsigned char>(pair.start[1])) {
      comment = i;
      return true;
    }
    ikfuGiveBack(file, next);
  }
  return false;
}

// Inside a comment: true when c (and the character after it) end the comment.
bool commentEnds(kfuFile *file, int c, const kfuComment &pair) {
  if (c != static_cast<unsigned char>(pair.end[0])) return false;
  if (pair.end[1] == '\0') return true;
  int next = ikfuGetCounted(file);
  if (next == static_cast<unsigned char>(pair.end[1])) return true;
  ikfuGiveBack(file, next);
  return false;
}

} // namespace

// Turns an open read handle into a parser; a write handle or a null table is refused with -1.
int kfuFileParseInit(kfuFile *file, uint32_t flags, const char *space, const char *wordStart,
                     const char *delimiters, kfuToken *table) {
  if (!file || !table || (file->flags & KFU_WRITE)) return -1;
  file->flags = (flags | (file->flags & ~KFU_XML) | KFU_READ | KFU_PARSER) & ~KFU_XML;
  if (flags & KFU_C_LOCALE) kfuFileSetNumericLocale(file);
  // This also wipes the comment marks, so kfuFileParseAddComment must be called after this
  // function for its pairs to be recognised.
  memset(file->charClass, 0, sizeof file->charClass);
  markClass(file, space ? space : defaultSpace, KFU_CLASS_SPACE);
  markClass(file, wordStart ? wordStart : defaultWordStart, KFU_CLASS_WORD);
  markClass(file, delimiters ? delimiters : defaultDelimiters, KFU_CLASS_DELIMITER);
  ikfuTokenStart(file);
  file->line = 1;
  file->tokenId = 0;
  // The handle keeps the caller's pointer, so the table must outlive the parsing.
  file->keywords = table;
  // lookup compares entry->length before the bytes, so lengths must be in place before the first
  // token is read.
  ikfuTableFillLengths(table);
  // Folding lowers the word but not the table, so a name with a capital could never match; it is
  // stopped here instead.
  if (flags & KFU_PARSE_NOCASE)
    for (const kfuToken *entry = table; entry->name && entry->name[0]; ++entry)
      for (const char *c = entry->name; *c; ++c)
        if (*c >= 'A' && *c <= 'Z')
          kpgFatal("Found upper case letter in kfu case insensitive token\n");
  return 0;
}

kfuFile *kfuFileParseOpen(const char *path, FILE *stream, uint32_t flags, const char *space,
                          const char *wordStart, const char *delimiters, kfuToken *table) {
  if (!table) return nullptr;
  kfuFile *file = kfuFileOpen(path, stream, flags & ~KFU_WRITE);
  if (file && kfuFileParseInit(file, flags, space, wordStart, delimiters, table) < 0) {
    kfuFileClose(file);
    return nullptr;
  }
  return file;
}

// Markers are one or two characters long, since matching looks at no more than two. A null or
// empty start is ignored and still returns 0.
int kfuFileParseAddComment(kfuFile *file, const char *start, const char *end) {
  if (!file || !start || !start[0]) return 0;
  if (strlen(start) > 2)
    kpgFatal("Invalid start comment given to kfuFileParseAddComment - too long\n");
  if (end && strlen(end) > 2)
    kpgFatal("Invalid end comment given to kfuFileParseAddComment - too long\n");
  file->comments = static_cast<kfuComment *>(
      kpgRealloc(file->comments, sizeof(kfuComment) * static_cast<size_t>(file->commentCount + 1)));
  kfuComment &pair = file->comments[file->commentCount++];
  memset(&pair, 0, sizeof pair);
  strcpy(pair.start, start);
  // Without an end mark the comment runs to the end of its line.
  strcpy(pair.end, end && end[0] ? end : "\n");
  file->charClass[static_cast<unsigned char>(start[0])] |= KFU_CLASS_COMMENT;
  return 0;
}

// Returns the first character that is neither space nor comment, already consumed, or -1 at the
// end of data, even inside an open comment. Comments do not nest.
int kfuFileParseSkipSpace(kfuFile *file, int *character) {
  int comment = -1;
  int c;
  for (;;) {
    c = ikfuGetCounted(file);
    if (c < 0) break;
    if (comment >= 0) {
      if (commentEnds(file, c, file->comments[comment])) comment = -1;
      continue;
    }
    // Comments are tested before spaces, so a character in both classes can still open one.
    if (tryComment(file, c, comment)) continue;
    if (!(file->charClass[c] & KFU_CLASS_SPACE)) break;
  }
  if (character) *character = c;
  return c;
}

int kfuFileParseNextToken(kfuFile *file) {
  if (!file) return KFU_PARSE_ERROR;
  if (file->flags & KFU_PUSHED_TOKEN) {
    // The token text and values are still in the handle, so returning the id is enough to repeat
    // the token.
    file->flags &= ~KFU_PUSHED_TOKEN;
    return file->tokenId;
  }
  ikfuTokenClear(file);
  int c = kfuFileParseSkipSpace(file, nullptr);
  if (c < 0) return setId(file, KFU_PARSE_EOF);
  // Quoted text returns KFU_PARSE_WORD without a table lookup, so a quoted keyword is plain text.
  if (c == '"') {
    if (file->flags & KFU_PARSE_ESCAPES) return setId(file, kfuFileParseReadString(file));
    return setId(file, kfuFileParseReadUntil(file, '"') < 0 ? KFU_PARSE_ERROR : KFU_PARSE_WORD);
  }
  if (c == '+' || c == '-' || c == '.' || isdigit(c)) return readNumber(file, c);
  if (file->charClass[c] & KFU_CLASS_WORD) return readWord(file, c);
  // Any other character is a token whose id is its own code, '{' being 123; keyword ids below 256
  // would be confused with these.
  ikfuTokenAppend(file, c);
  return setId(file, c);
}

// Holds one token; a second call fails until kfuFileParseNextToken takes it. The string, until and
// line readers ignore the mark and overwrite the token, so do not call them in between.
int kfuFileParseUngetToken(kfuFile *file) {
  if (!file || (file->flags & KFU_PUSHED_TOKEN)) return -1;
  file->flags |= KFU_PUSHED_TOKEN;
  return 0;
}

int kfuFileParseSkip(kfuFile *file) {
  int id = kfuFileParseNextToken(file);
  return id == KFU_PARSE_EOF || id == KFU_PARSE_ERROR ? -1 : 0;
}

// A token that does not match is consumed too, but can be pushed back and read again.
int kfuFileParseExpect(kfuFile *file, int id) { return kfuFileParseNextToken(file) == id ? 0 : -1; }

// On failure, the values before the bad token are already in out and that token is consumed.
int kfuFileParseReadDoubles(kfuFile *file, int count, double *out) {
  for (int i = 0; i < count; ++i) {
    if (kfuFileParseNextToken(file) != KFU_PARSE_NUMBER) return -1;
    out[i] = file->tokenDouble;
  }
  return 0;
}

int kfuFileParseReadFloats(kfuFile *file, int count, float *out) {
  for (int i = 0; i < count; ++i) {
    if (kfuFileParseNextToken(file) != KFU_PARSE_NUMBER) return -1;
    out[i] = static_cast<float>(file->tokenDouble);
  }
  return 0;
}

int kfuFileParseReadInts(kfuFile *file, int count, int *out) {
  for (int i = 0; i < count; ++i) {
    if (kfuFileParseNextToken(file) != KFU_PARSE_NUMBER) return -1;
    double value = file->tokenDouble;
    // Checks the double because it still has the sign and fraction: 2.0 passes, while 2.5 and
    // 0xFFFFFFFF (4294967295) fail.
    if (value != std::floor(value) || value < -2147483648.0 || value > 2147483647.0) return -1;
    out[i] = static_cast<int>(value);
  }
  return 0;
}

int kfuFileParseReadUInts(kfuFile *file, int count, unsigned int *out) {
  for (int i = 0; i < count; ++i) {
    if (kfuFileParseNextToken(file) != KFU_PARSE_NUMBER) return -1;
    // The two agree just for whole numbers in range: -1 was stored as 4294967295, 1.5 as 1 and
    // 4294967296 as 0, so all three fail.
    if (file->tokenDouble != static_cast<double>(file->tokenUInt)) return -1;
    out[i] = file->tokenUInt;
  }
  return 0;
}

// Expects the opening quote to be consumed already, and clears the token before filling it with
// the decoded text.
int kfuFileParseReadString(kfuFile *file) {
  if (!file) return KFU_PARSE_ERROR;
  ikfuTokenClear(file);
  for (;;) {
    int c = ikfuGetCounted(file);
    if (c < 0) return KFU_PARSE_ERROR;
    if (c == '\\') {
      if (readEscape(file) < 0) return KFU_PARSE_ERROR;
      continue;
    }
    if (c != '"') {
      if (!ikfuTokenAppend(file, c)) return KFU_PARSE_ERROR;
      continue;
    }
    // With joining on, "ab" "cd" becomes abcd, and spaces and comments between the pieces are
    // skipped.
    if (!(file->flags & KFU_PARSE_JOIN)) break;
    int next = kfuFileParseSkipSpace(file, nullptr);
    if (next != '"') {
      ikfuGiveBack(file, next);
      break;
    }
  }
  return KFU_PARSE_WORD;
}

// Consumes the terminator without storing it. Data that ends first gives -1, though the text read
// so far remains in the token; kfuFileParseReadLine therefore returns -1 for a last line without a
// newline.
int kfuFileParseReadUntil(kfuFile *file, int terminator) {
  if (!file) return -1;
  ikfuTokenClear(file);
  for (;;) {
    int c = ikfuGetCounted(file);
    if (c < 0) return -1;
    // Both "\r\n" and a lone "\r" become one '\n', so '\r' itself can never match as terminator.
    // The lone one is added to the line count here.
    if (c == '\r') {
      int next = ikfuGetCounted(file);
      if (next != '\n') {
        ikfuGiveBack(file, next);
        file->line++;
      }
      c = '\n';
    }
    if (c == terminator) return 0;
    if (!ikfuTokenAppend(file, c)) return -1;
  }
}

int kfuFileParseReadLine(kfuFile *file) { return kfuFileParseReadUntil(file, '\n'); }

// Looks up the current token text again, useful after the string and until readers, which do not
// consult the table.
int kfuFileParseLookupToken(kfuFile *file) {
  if (!file) return KFU_PARSE_ERROR;
  return setId(file, lookup(file));
}

const char *kfuFileParseTokenName(kfuFile *file) {
  if (!file) return "PARSER_ERROR";
  if (file->tokenId == KFU_PARSE_EOF) return "PARSER_EOF";
  if (file->tokenId == KFU_PARSE_ERROR) return "PARSER_ERROR";
  // This is the handle's own buffer, so copy the text if it must survive the next read.
  return file->token ? file->token : "";
}

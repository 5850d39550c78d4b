// XML token reader: a byte-wise pull reader over a kit file handle.
#include "kfu_internal.h"

#include "kpg.h"

#include <cstdio>
#include <cstring>

namespace {

// End of input arrives as a negative value; testing c >= 0 first keeps it away from kpgIsSpace and
// lets the blank-skipping loops stop there.
bool isSpace(int c) { return c >= 0 && kpgIsSpace(c); }

// The format must take the path as %s and then the line as %d. Storing the error kind lets a later
// kfuXmlError say "Read error", and readTag tests the skip results with "< 0", so KFU_XML_ERROR
// has to stay negative.
int fail(kfuFile *file, int code, const char *format) {
  kpgError(code, 1, format, file->path, static_cast<int>(file->line));
  file->tokenKind = KFU_XML_ERROR;
  return KFU_XML_ERROR;
}

// Decode a quoted value in place: "&#<digits>;" and the entities quot, amp, lt, gt.
void decodeValue(kfuFile *file) {
  // Working in place is possible because a replacement is shorter than its source, so out never
  // passes in. A value a&lt;b of length 6 becomes a<b with length 3.
  char *text = file->token;
  int in = 0, out = 0, length = file->tokenLength;
  static const struct {
    const char *name;
    char value;
  } entities[] = {{"quot;", '"'}, {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}};
  while (in < length) {
    char c = text[in++];
    if (c == '&' && in < length && text[in] == '#') {
      unsigned int value = 0;
      ++in;
      // The modulo keeps the number in one byte and stops long digit runs from overflowing: &#321;
      // goes 3, 32, 321 % 256 = 65, which is "A".
      while (in < length && text[in] >= '0' && text[in] <= '9')
        value = (value * 10 + (text[in++] - '0')) % 256;
      if (in < length && text[in] == ';') ++in;
      text[out++] = static_cast<char>(value);
      continue;
    }
    if (c == '&') {
      for (const auto &entity : entities) {
        size_t n = strlen(entity.name);
        // The remaining length is checked before memcmp so the comparison stays inside the token.
        // An unknown entity keeps its "&", and replaced text is not scanned again: &amp;lt; ends
        // as &lt;.
        if (length - in >= static_cast<int>(n) && memcmp(text + in, entity.name, n) == 0) {
          c = entity.value;
          in += static_cast<int>(n);
          break;
        }
      }
    }
    text[out++] = c;
  }
  text[out] = '\0';
  file->tokenLength = out;
}

// A word past the token limit (error 2034 reported): the reader stops with an error.
int wordFull(kfuFile *file) {
  // The separate return code tells callers that the message is already out, so they return at once
  // instead of calling fail().
  file->tokenKind = KFU_XML_ERROR;
  return KFU_XML_WORD_FULL;
}

// Id 0 stands for "no keyword". The table ends at an entry with a null or empty name, and the
// result points into the table or to a literal, so it must not be freed.
const char *nameOf(const kfuFile *file, int id) {
  if (id != 0 && file->keywords)
    for (const kfuToken *entry = file->keywords; entry->name && entry->name[0]; ++entry)
      if (entry->id == id) return entry->name;
  return "<UNKNOWN>";
}

// Words up to the end of a comment ("-->") or of a declaration (">").
int skipMarkup(kfuFile *file, bool comment) {
  // openTagId is 0 here, so "=" and "/" do not split words. In "<!-- a > b -->" the first word
  // stops at the inner ">" without a trailing "--" and the loop goes on; the next word is "b --"
  // and ends the comment. Each such stretch must fit the token limit.
  for (;;) {
    int stop = kfuXmlReadWord(file, 1);
    if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
    if (stop == -2)
      return fail(file, comment ? 2021 : 2022, "Unexpected <EOF> in file %s on line %d\n");
    if (stop != '>') continue;
    if (!comment) return 0;
    if (file->tokenLength >= 2 && memcmp(file->token + file->tokenLength - 2, "--", 2) == 0)
      return 0;
  }
}

// After "<!": a comment when "--" follows, otherwise a declaration.
int skipBang(kfuFile *file) {
  // After "<!-" with another character following, only that character is given back. The lost "-"
  // does not matter because the declaration text is discarded.
  int c = ikfuGetCounted(file);
  if (c == '-') {
    int d = ikfuGetCounted(file);
    if (d == '-') return skipMarkup(file, true);
    ikfuGiveBack(file, d);
  } else {
    ikfuGiveBack(file, c);
  }
  return skipMarkup(file, false);
}

// Called with "<" consumed and no tag open. A result of 0 means a comment or declaration was
// skipped and kfuXmlNextToken should keep reading.
int readTag(kfuFile *file) {
  int c = ikfuGetCounted(file);
  if (c < 0) {
    file->tokenKind = KFU_XML_ERROR;
    return KFU_XML_ERROR;
  }
  if (c == '!') return skipBang(file) < 0 ? KFU_XML_ERROR : 0;
  if (c == '?') return skipMarkup(file, false) < 0 ? KFU_XML_ERROR : 0;
  if (c == '/') {
    int stop = kfuXmlReadWord(file, 0);
    if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
    // A blank also ends the word when skip is 0, so the ">" must follow the name directly.
    if (stop != '>') return fail(file, 2023, "expected '>' in file %s on line %d\n");
    file->tokenId = kfuXmlLookupToken(file);
    file->tokenKind = KFU_XML_END;
    return KFU_XML_END;
  }
  // This is the first character of the element name, and kfuXmlReadWord has to see it again.
  ikfuGiveBack(file, c);
  // The name of an empty element such as <a/> stops at the "/".
  file->openTagId = -1;
  int stop = kfuXmlReadWord(file, 0);
  // Reset before the checks below, so that the error returns do not leave the temporary -1 behind.
  file->openTagId = 0;
  if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
  if (stop == -2) return fail(file, 2024, "Unexpected <EOF> in file %s on line %d\n");
  file->tokenId = kfuXmlLookupToken(file);
  // For <a> the ">" is consumed and the tag is finished. For <a x="1"> or <a/> the stop character
  // goes back and the id is remembered, which sends the next call to readInsideTag.
  if (stop != '>') {
    ikfuGiveBack(file, stop);
    file->openTagId = file->tokenId;
  }
  file->tokenKind = KFU_XML_START;
  return KFU_XML_START;
}

int readInsideTag(kfuFile *file, int c) {
  if (c == '/') {
    if (ikfuGetCounted(file) != '>')
      return fail(file, 2026, "Expected '>' in file %s on line %d\n");
    // The token buffer may hold the last attribute value by now, so the id comes from openTagId.
    // <a/> thus yields a start and an end with the same id, like <a></a>.
    file->tokenId = file->openTagId;
    file->openTagId = 0;
    file->tokenKind = KFU_XML_END;
    return KFU_XML_END;
  }
  ikfuGiveBack(file, c);
  int stop = kfuXmlReadWord(file, 0);
  if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
  if (stop != '=') return fail(file, 2027, "Expected '=' in file %s on line %d\n");
  // The name must be looked up before the value is read, because the second kfuXmlReadWord
  // overwrites the token. Afterwards tokenId identifies the attribute and token holds its value.
  file->tokenId = kfuXmlLookupToken(file);
  stop = kfuXmlReadWord(file, 0);
  if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
  if (stop == -2) return fail(file, 2028, "Unexpected <EOF> in file %s on line %d\n");
  // A closing quote is used up, while the character that ended an unquoted value may be the ">" or
  // "/" the next call needs.
  if (stop != '"') ikfuGiveBack(file, stop);
  file->tokenKind = KFU_XML_ATTRIBUTE;
  return KFU_XML_ATTRIBUTE;
}

// Inner blanks are part of the text and only the ends are trimmed, so "<a> x y </a>" gives "x y".
// The "<" that ended it goes back to start the next tag.
int readText(kfuFile *file, int c) {
  ikfuGiveBack(file, c);
  int stop = kfuXmlReadWord(file, 1);
  if (stop == KFU_XML_WORD_FULL) return KFU_XML_ERROR;
  if (stop == -2) return fail(file, 2029, "Unexpected <EOF> in file %s on line %d\n");
  kfuXmlTrimValue(file);
  // Text that begins with a quote was read as a quoted value: its closing quote
  // is consumed, and giving it back would open a new quote.
  if (stop != '"') ikfuGiveBack(file, stop);
  file->tokenKind = KFU_XML_TEXT;
  return KFU_XML_TEXT;
}

} // namespace

int kfuXmlInit(kfuFile *file, uint32_t flags, kfuToken *table) {
  // A refused call leaves the file untouched.
  if (!file || !table || (file->flags & KFU_WRITE)) return -1;
  file->flags = flags | (file->flags & ~KFU_PARSER) | KFU_READ | KFU_XML;
  // The line above strips the parser bits from the old flags only; this one also removes those
  // passed in by the caller. KFU_XML must lie outside that mask, since kfuXmlNextToken requires
  // it.
  file->flags &= ~KFU_PARSER;
  kfuFileSetNumericLocale(file);
  ikfuTokenStart(file);
  file->line = 1;
  file->openTagId = 0;
  file->tokenKind = 0;
  file->tokenId = 0;
  // Only the pointer is kept, so the table must outlive the reading. The lengths filled in next
  // are what kfuXmlLookupToken compares.
  file->keywords = table;
  ikfuTableFillLengths(table);
  return 0;
}

kfuFile *kfuXmlOpen(const char *path, FILE *stream, uint32_t flags, kfuToken *table) {
  if (!table) return nullptr;
  kfuFile *file = kfuFileOpen(path, stream, flags);
  // A file opened for writing is returned without any reader state.
  if (!file || (flags & KFU_WRITE)) return file;
  kfuXmlInit(file, flags, table);
  return file;
}

// Returns the consumed stop character, '"' after a quoted value, -2 at end of input or
// KFU_XML_WORD_FULL. With skip set, leading blanks are dropped and later ones belong to the word;
// without it a blank ends the word.
int kfuXmlReadWord(kfuFile *file, int skip) {
  ikfuTokenClear(file);
  int c = ikfuGetCounted(file);
  if (skip)
    while (isSpace(c)) c = ikfuGetCounted(file);
  if (c < 0) return -2;
  if (c == '"') {
    for (c = ikfuGetCounted(file); c >= 0 && c != '"'; c = ikfuGetCounted(file))
      if (!ikfuTokenAppend(file, c)) return wordFull(file);
    // Entities are decoded in quoted values only; an unquoted word keeps them as written.
    decodeValue(file);
    return c < 0 ? -2 : '"';
  }
  for (;;) {
    if (c == '<' || c == '>') return c;
    // These two end a word only inside a tag, so element text such as a/b=c stays whole.
    if (file->openTagId != 0 && (c == '=' || c == '/')) return c;
    if (!skip && isSpace(c)) return c;
    if (!ikfuTokenAppend(file, c)) return wordFull(file);
    c = ikfuGetCounted(file);
    if (c < 0) return -2;
  }
}

// The match is case-sensitive and needs equal lengths, so "ab" does not find "abc". The result is
// 0 when nothing matches.
int kfuXmlLookupToken(kfuFile *file) {
  if (!file || !file->keywords) return 0;
  for (const kfuToken *entry = file->keywords; entry->name && entry->name[0]; ++entry)
    if (entry->length == file->tokenLength &&
        memcmp(entry->name, file->token, file->tokenLength) == 0)
      return entry->id;
  return 0;
}

void kfuXmlTrimValue(kfuFile *file) {
  int start = 0, end = file->tokenLength;
  while (start < end && isSpace(static_cast<unsigned char>(file->token[start]))) ++start;
  while (end > start && isSpace(static_cast<unsigned char>(file->token[end - 1]))) --end;
  // Source and target overlap, hence memmove. For " a b " start is 1 and end is 4, leaving "a b"
  // with length 3; an all-blank value becomes empty.
  memmove(file->token, file->token + start, static_cast<size_t>(end - start));
  file->tokenLength = end - start;
  file->token[file->tokenLength] = '\0';
}

// Each call delivers one token, and openTagId carries the position between calls: nonzero from a
// known tag's name up to its ">". With both names in the table, <a x="1">t</a> gives start,
// attribute, text, end and then EOF.
int kfuXmlNextToken(kfuFile *file) {
  if (!file || !(file->flags & KFU_XML)) return KFU_XML_ERROR;
  for (;;) {
    int c = ikfuGetCounted(file);
    while (isSpace(c)) c = ikfuGetCounted(file);
    if (c < 0) {
      ikfuTokenClear(file);
      file->tokenKind = KFU_XML_EOF;
      return KFU_XML_EOF;
    }
    if (c == '<') {
      if (file->openTagId != 0) return fail(file, 2020, "Unexpected '<' in file %s on line %d\n");
      int kind = readTag(file);
      if (kind != 0) return kind;
      continue;
    }
    if (c == '>') {
      if (file->openTagId == 0) return fail(file, 2025, "Unexpected '>' in file %s on line %d\n");
      file->openTagId = 0;
      continue;
    }
    if (file->openTagId != 0) return readInsideTag(file, c);
    return readText(file, c);
  }
}

int kfuXmlError(kfuFile *file, int expectedKind, int expectedId) {
  if (!file) return -1;
  char message[2048];
  int line = static_cast<int>(file->line);
  const char *current = kfuXmlTokenName(file);
  const char *expected = nameOf(file, expectedId);
  int n = 0;
  switch (file->tokenKind) {
    case KFU_XML_START:
      n = snprintf(message, sizeof message, "Unexpected token <%s> in file %s on line %d", current,
                   file->path, line);
      break;
    case KFU_XML_END:
      n = snprintf(message, sizeof message, "Unexpected token </%s> in file %s on line %d", current,
                   file->path, line);
      break;
    case KFU_XML_ATTRIBUTE:
      n = snprintf(message, sizeof message, "Unexpected attribute %s in file %s on line %d",
                   current, file->path, line);
      break;
    case KFU_XML_TEXT:
      n = snprintf(message, sizeof message, "Unexpected value in file %s on line %d", file->path,
                   line);
      break;
    case KFU_XML_EOF:
      n = snprintf(message, sizeof message, "Unexpected [EOF] in file %s on line %d", file->path,
                   line);
      break;
    case KFU_XML_ERROR:
      n = snprintf(message, sizeof message, "Read error in file %s on line %d", file->path, line);
      break;
    default:
      // Before the first token the kind is 0; the empty string keeps the appended part valid.
      message[0] = '\0';
      break;
  }
  // snprintf returns the length it wanted. A result of 3000 is cut to the 2047 characters present,
  // which leaves room 1, so the second part adds nothing but its terminator.
  if (n < 0 || n >= static_cast<int>(sizeof message)) n = static_cast<int>(strlen(message));
  size_t room = sizeof message - static_cast<size_t>(n);
  switch (expectedKind) {
    case KFU_XML_START:
      snprintf(message + n, room, " - expected token <%s>\n", expected);
      break;
    case KFU_XML_END:
      snprintf(message + n, room, " - expected token </%s>\n", expected);
      break;
    case KFU_XML_ATTRIBUTE:
      snprintf(message + n, room, " - expected attribute %s\n", expected);
      break;
    case KFU_XML_TEXT:
      snprintf(message + n, room, " - expected a value\n");
      break;
    case KFU_XML_EOF:
      snprintf(message + n, room, " - expected [EOF]\n");
      break;
    default:
      snprintf(message + n, room, "\n");
      break;
  }
  // Passing the text through "%s" keeps percent signs in a path from being read as format
  // directives.
  return kpgError(2019, 1, "%s", message);
}

const char *kfuXmlTokenName(kfuFile *file) {
  if (!file) return "<UNKNOWN>";
  return nameOf(file, file->tokenId);
}

// More lenient than decodeValue: the ";" is optional, so a&ltb gives a<b, and apos is known, but
// numeric references stay as they are. A null text gives an empty string and true.
bool kfuXmlDecodeString(const char *text, char *buffer, int size) {
  if (!buffer || size <= 0) return false;
  memset(buffer, 0, static_cast<size_t>(size));
  if (!text) return true;
  static const struct {
    const char *name;
    char value;
  } entities[] = {{"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"lt", '<'}, {"gt", '>'}};
  int written = 0;
  while (*text) {
    // The zero fill supplies the terminator, so the last byte is never written. With size 4 "abc"
    // fits, while "abcd" returns false and leaves "abc".
    if (written >= size - 1) return false;
    char c = *text++;
    if (c == '&') {
      for (const auto &entity : entities) {
        size_t n = strlen(entity.name);
        if (strncmp(text, entity.name, n) == 0) {
          c = entity.value;
          text += n;
          if (*text == ';') ++text;
          break;
        }
      }
    }
    buffer[written++] = c;
  }
  return true;
}

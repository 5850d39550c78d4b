// XML form of the progress file: element writer, escaping, UTF-8 conversion and
// the leg elements.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg_charset.h"
#include "rk_shell.h"
#include "shell_internal.h"

// Formats text into strings, checks and converts encodings, and writes XML elements to the global
// progress_file. rk_xml_escape keeps strictly valid UTF-8 and converts anything else from Latin-1
// before it puts in entities. write_xml_element makes no such check and converts whenever it sees
// a byte of 128 or more. The leg elements keep xml_section_state in step with the open tag, so
// each open call needs its matching close.
std::string rk_vformat(const char *format, va_list args) {
  va_list copy;
  // The measuring call uses up its argument list, so it works on a copy and leaves args for the
  // second pass.
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n leaves out the terminator: 511 characters fit the small buffer, 512 need the second pass.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

std::string rk_format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = rk_vformat(format, args);
  va_end(args);
  return text;
}

// Every byte of 128 to 255 becomes its two-byte UTF-8 sequence; the caller frees.
char *latin1_to_utf8(const char *text) {
  if (!text) return nullptr;
  return kpgStringToUTF8(KPG_CHARSET_LATIN1, text, nullptr);
}

int is_valid_utf8(const char *text) {
  if (!text) return 1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    // Number of continuation bytes the lead byte asks for: 195 asks for one, 226 for two. Values
    // 128 to 191 can't start a character and give -1.
    int follow = *p >= 240 ? 3 : *p >= 224 ? 2 : *p >= 192 ? 1 : *p >= 128 ? -1 : 0;
    if (follow < 0) return 0;
    ++p;
    // A sequence cut short fails on the terminator, which is below 128, so the loop does not read
    // past the end.
    for (int i = 0; i < follow; ++i, ++p)
      if (*p < 128 || *p > 191) return 0;
  }
  return 1;
}

namespace {

bool is_invalid_control(unsigned char c) { return c < 32 && c != '\t' && c != '\n' && c != '\r'; }

const char *entity_of(char c, bool quotes) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return quotes ? "&quot;" : nullptr;
    case '\'':
      return quotes ? "&apos;" : nullptr;
    default:
      return nullptr;
  }
}

// Control characters that XML 1.0 forbids become blanks, so the text keeps its length apart from
// the entities.
void append_escaped(std::string &out, const char *text, bool quotes) {
  for (const char *p = text; *p; ++p) {
    const char *entity = entity_of(*p, quotes);
    if (entity)
      out += entity;
    else
      out += is_invalid_control(static_cast<unsigned char>(*p)) ? ' ' : *p;
  }
}

// One fragment of element text, converted when the element holds Latin-1 bytes.
void write_fragment(const char *format, const std::string &fragment, const char *suffix,
                    bool convert) {
  // The format must take exactly two strings, the fragment and then the suffix; pieces in the
  // middle of an element pass an empty suffix. If the conversion gives null, an empty text is
  // written and the tags stay balanced.
  if (convert) {
    char *utf8 = latin1_to_utf8(fragment.c_str());
    fprintf(progress_file, format, utf8 ? utf8 : "", suffix);
    free(utf8);
  } else {
    fprintf(progress_file, format, fragment.c_str(), suffix);
  }
}

// UTF-8 as an XML reader demands it: no overlong forms, no surrogates, nothing
// above U+10FFFF and not U+FFFE or U+FFFF. The lenient check above lets these
// through, and one of them would make the whole progress file unreadable.
bool is_strict_utf8(const char *text) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int follow;
    // Only the first continuation byte has narrower limits. After E0 it must be at least A0,
    // because a lower one would encode a character that fits in two bytes.
    unsigned low = 0x80, high = 0xBF; // range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      follow = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      follow = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // p[1] is read only when p[0] is BF, so a text that ends early is not read past its
    // terminator.
    if (c == 0xEF && p[0] == 0xBF && (p[1] == 0xBE || p[1] == 0xBF)) return false;
    for (int i = 0; i < follow; ++i, ++p)
      if (*p < (i == 0 ? low : 0x80) || *p > (i == 0 ? high : 0xBF)) return false;
  }
  return true;
}

} // namespace

std::string rk_xml_escape(const char *text, bool attribute) {
  std::string out;
  if (!text) return out;
  // The choice is made for the whole text: a single malformed byte makes all of it count as
  // Latin-1, its well-formed sequences included.
  if (is_strict_utf8(text)) {
    append_escaped(out, text, attribute);
  } else {
    char *utf8 = latin1_to_utf8(text);
    if (utf8) append_escaped(out, utf8, attribute);
    free(utf8);
  }
  return out;
}

std::string rk_xml_escape_option_text(const char *text) {
  std::string out;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
    const char *entity = entity_of(static_cast<char>(*p), true);
    if (entity) {
      out += entity;
    } else if (is_invalid_control(*p) || *p >= 128) {
      // Printed as a signed value, so byte 233 is reported as -23.
      print_console("Invalid character code \"%d\" found\n", static_cast<signed char>(*p));
      out += ' ';
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

// Changes the caller's text: one trailing line feed is cut and forbidden control characters become
// blanks. The buffer must therefore be writable.
void write_xml_element(const char *suffix, char *text) {
  if (!progress_file || !text || !*text) return;
  size_t length = strlen(text);
  if (text[length - 1] == '\n') text[--length] = '\0';
  if (length == 0) {
    fprintf(progress_file, "<rk_%s>  </rk_%s>\n", suffix, suffix);
    return;
  }
  // Set by any byte of 128 or more and then used for each fragment, so the text is expected in
  // Latin-1, not UTF-8.
  bool convert = false;
  for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p) {
    if (is_invalid_control(*p)) {
      print_console("Invalid character code \"%d\" found in %s\n", *p, text);
      *p = ' ';
    } else if (*p >= 128) {
      convert = true;
    }
  }
  // The start tag waits for the first piece of text. For "a<b" the loop writes the tag, "a" and
  // "&lt;", and the code after it writes "b" with the end tag.
  bool opened = false;
  const char *start = text;
  for (const char *p = text; *p; ++p) {
    const char *entity = entity_of(*p, true);
    if (!entity) continue;
    std::string fragment(start, p);
    if (!opened) {
      fprintf(progress_file, "<rk_%s> ", suffix);
      opened = true;
    }
    write_fragment("%s%s", fragment, "", convert);
    fputs(entity, progress_file);
    start = p + 1;
  }
  if (!opened) {
    fprintf(progress_file, "<rk_%s> ", suffix);
    write_fragment("%s </rk_%s>\n", text, suffix, convert);
  } else if (*start) {
    write_fragment("%s </rk_%s>\n", start, suffix, convert);
  } else {
    fprintf(progress_file, "</rk_%s>\n", suffix);
  }
}

namespace {

void open_leg_element(const char *element, int state, const char *name, const char *version) {
  if (!xml_progress_switch || !progress_file) return;
  // The state is 4 inside a read leg, 6 inside a write leg and 0 after the close. It changes only
  // when the element is really written.
  xml_section_state = state;
  fprintf(progress_file, "<%s Name=\"%s\" Version=\"%s\">\n", element,
          rk_xml_escape(name, true).c_str(), rk_xml_escape(version, true).c_str());
  fflush(progress_file);
}

void close_leg_element(const char *element) {
  if (!xml_progress_switch || !progress_file) return;
  fprintf(progress_file, "</%s>\n", element);
  fflush(progress_file);
  xml_section_state = 0;
}

} // namespace

void open_read_leg_element(const char *name, const char *version) {
  open_leg_element("rk_read_leg", 4, name, version);
}
void close_read_leg_element(void) { close_leg_element("rk_read_leg"); }
void open_write_leg_element(const char *name, const char *version) {
  open_leg_element("rk_write_leg", 6, name, version);
}
void close_write_leg_element(void) { close_leg_element("rk_write_leg"); }

// Viewer text codes: the in-line codes of the viewer's text strings (font
// switches, symbols of the symbol font, framed cells, stacked tolerances),
// the code sequence of a translator character code, and the small text
// helpers the markup writers share.
//
// The viewer reads a '%' as the start of a code, so a percent sign of the
// wording is written "%%" wherever wording enters a viewer text; a bare one
// would swallow what follows it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rk_annotation.h"

namespace {

struct letter_row {
  int code;
  char letter;
};

// The symbol-font letter of each code of the symbol range that has a glyph.
constexpr letter_row kLetters[] = {
    {130, 'D'},
    {131, 'n'},
    {132, 'P'},
    {133, 'y'},
    {134, '<'},
    {135, 'q'},
    {136, static_cast<char>(236)},
    {137, 'z'},
    {138, '>'},
    {139, 'Z'},
    {140, '^'},
    {143, 'Y'},
    {144, 'X'},
    {145, 'V'},
    {149, static_cast<char>(228)},
    {150, 'W'},
    {151, 'u'},
    {152, 'c'},
    {153, 'e'},
    {154, 'g'},
    {155, 'k'},
    {156, 'd'},
    {157, 'a'},
    {158, 'b'},
    {159, 'f'},
    {160, 'j'},
    {161, 'r'},
    {162, 'i'},
    {163, 'h'},
    {164, 't'},
    {167, 'm'},
    {168, 's'},
    {169, 'l'},
    {170, 'p'},
    {173, 'x'},
    {174, 'v'},
    {175, 'w'},
    {176, 'E'},
    {188, '$'},
};

const letter_row *find_letter(int code) {
  for (const letter_row &row : kLetters)
    if (row.code == code) return &row;
  return nullptr;
}

int question_mark(char *buffer, int result) {
  std::strcpy(buffer, "?");
  return result;
}

} // namespace

int gco_char_to_qx_text(int code, char *buffer) {
  const int c = gco_char_code_adjust(code);
  if (c == 10) {
    std::strcpy(buffer, "\n");
    return 0;
  }
  if (c < 32 || c >= 189) return question_mark(buffer, -1);
  if (c == '%') {
    std::strcpy(buffer, "%%");
    return 0;
  }
  if (c <= 127) {
    buffer[0] = static_cast<char>(c);
    buffer[1] = 0;
    return 0;
  }
  const letter_row *row = find_letter(c);
  if (!row) return question_mark(buffer, 0);
  std::memcpy(buffer, "%1S", 3);
  buffer[3] = row->letter;
  buffer[4] = 0;
  return 0;
}

int gdt_symbol_letter(int code, int *letter) {
  const letter_row *row = code == 131 || (code >= 151 && code <= 164) ? find_letter(code) : nullptr;
  if (letter) *letter = row ? static_cast<unsigned char>(row->letter) : -1;
  return row ? 0 : -1;
}

void append_qx_literal(std::string &text, const char *wording) {
  for (const char *c = wording; c && *c; ++c) {
    if (*c == '%') text += '%';
    text += *c;
  }
}

void append_qx_text(std::string &text, int code) {
  char sequence[8];
  if (gco_char_to_qx_text(code, sequence) == 0) text += sequence;
}

std::string stxt_qx_text(const gco_dim2_stxt *stxt) {
  std::string text;
  const gco_dim2_string *string = stxt ? stxt->string : nullptr;
  if (!string || !string->gco_chars) return text;
  if (stxt->params.font_id == GCO_DIM2_UTF8_FONT && string->nchars > 0) {
    // Words of packed UTF-8 (a stroke font's sub-text) are wording, not codes.
    std::vector<char> buffer(static_cast<size_t>(string->nchars) * 4 + 1);
    const int n = dim2_string_utf8(string, buffer.data(), static_cast<int>(buffer.size()));
    append_qx_literal(text,
                      std::string(buffer.data(), static_cast<size_t>(std::max(n, 0))).c_str());
    return text;
  }
  for (int i = 0; i < string->nchars; ++i) append_qx_text(text, string->gco_chars[i]);
  return text;
}

int strip_trailing_zeros(char *text) {
  if (!text) return 0;
  char *separator = std::strrchr(text, '.');
  if (!separator) separator = std::strrchr(text, ',');
  if (!separator) return 0;
  for (const char *c = separator + 1; *c; ++c)
    if (*c != '0') return 0;
  *separator = 0;
  return 1;
}

void text_justification_offset(const Gco_char_block2 *block, double height, double /*width*/,
                               double *x, double *y) {
  if (!block || !std::strchr("lcr", block->params.justification) || !block->params.justification)
    return;
  *x = 0;
  const char v = block->params.vjustification;
  if (v && std::strchr("tmb", v)) *y = 1.5 * height;
}

int build_note_text_block(const Gco_char_block2 *block, int role, std::string &destination) {
  // The text_type that goes with each role, roles 1 to 6.
  static constexpr int kRoleType[] = {4, 5, 9, 10, 2, 3};
  if (!block) return -1;
  const int type = block->text_type;
  const bool qualifies =
      type == 2 || type == 3 || type == 4 || type == 5 || type == 9 || type == 10;
  if (!qualifies || role < 1 || role > 6 || kRoleType[role - 1] != type) return -1;
  destination = stxt_qx_text(block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr);
  return 0;
}

int build_proportional_text(const gco_dim2_stxt *stxt, std::string &destination) {
  destination = "%12Fproportional" + stxt_qx_text(stxt);
  return 0;
}

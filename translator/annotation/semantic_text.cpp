// Semantic annotation texts: the plain text of an annotation's text blocks,
// the same text in the viewer's codes with font, frame and style codes, the
// text of selected sub-texts, and the font mapper that maps the CAD model's
// font names to the viewer's.
//
// Sub-texts of stroke-font annotations carry UTF-8 bytes, four to a word,
// the first byte in the lowest eight bits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "rk_annotation.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

constexpr int kFontTableKey = 30328;
constexpr size_t kMapperPiece = 1022;

std::string plain_text; // get_semantic_pmi_text's result until its next call

// The font mapper (from name, to name): read once per run.
bool mapper_read = false;
// Order matters: the first matching pair wins. Results of read_pmi_font_mapper point into these
// strings, so they last only until pmi_font_mapper_reset.
std::vector<std::pair<std::string, std::string>> mapper;

bool has_words(const gco_dim2_stxt *s) {
  return s && s->string && s->string->nchars >= 1 && s->string->gco_chars;
}

std::string stxt_utf8(const gco_dim2_stxt *s) {
  if (!has_words(s)) return std::string();
  // Each word unpacks to four bytes, and one byte is added: 3 words give a buffer of 13.
  std::vector<char> buffer(static_cast<size_t>(s->string->nchars) * 4 + 1);
  const int n = dim2_string_utf8(s->string, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), static_cast<size_t>(n));
}

const Gco_char_block2 *text_block(const gco_dimension2 *body, int t) {
  return body && body->text && t >= 0 && t < body->ntext ? body->text[t] : nullptr;
}

const gco_dim2_stxt *sub_text(const Gco_char_block2 *block, int s) {
  return block && block->stxt && s >= 0 && s < block->nstxt ? block->stxt[s] : nullptr;
}

// Joins the pieces of a text by the line numbers of their sub-texts.
struct line_joiner {
  std::string text;
  bool started = false; // some text, a piece or empty lines
  bool pieces = false;  // some piece
  int previous = 0;

  void piece(int nline, const std::string &p) {
    const int d = nline - previous;
    if (!started)
      text = p;
    else
      text += (d == 0 ? "" : d == 1 ? "\n" : d == 2 ? "\n \n" : "\n \n \n") + p;
    started = pieces = true;
    previous = nline;
  }

  // A sub-text that gives no piece: empty lines when its line is below.
  void no_piece(int nline) {
    const int d = nline - previous;
    // Remembered even when nothing is added, so the next gap is measured from this sub-text.
    previous = nline;
    if (d <= 0) return;
    if (!started) text = " ";
    text += d == 1 ? "\n " : d == 2 ? "\n \n " : "\n \n \n ";
    started = true;
  }
};

bool utf8_text(const gco_dimension2 *body) {
  if (!body || !body->text) {
    log_debug("No text in semantic DIM2\n");
    return false;
  }
  if (!dim2_uses_stroke_font(body)) {
    log_debug("System issue - DIM2 isnt utf8\n");
    return false;
  }
  return true;
}

// Allocated with malloc because callers release the result with free. It is null when memory runs
// out.
char *owned_copy(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// One piece of the mapper file: a line of at most kMapperPiece characters
// (a longer line gives several pieces).
bool read_mapper_piece(FILE *f, std::string &piece) {
  piece.clear();
  // The size is tested before a character is read, so a full piece loses nothing and the rest of
  // the line comes with the next call. A last line without a line break is still returned.
  for (int c; piece.size() < kMapperPiece && (c = std::getc(f)) != EOF;) {
    if (c == '\n') return true;
    piece += static_cast<char>(c);
  }
  return !piece.empty() || !std::feof(f);
}

void add_mapper_entry(std::string line) {
  strip_control_chars(line.data());
  // The helpers work on the raw characters, so the string's own length is set again from the
  // terminator after each of them.
  line.resize(std::strlen(line.c_str()));
  trim_trailing_blanks(line.data());
  line.resize(std::strlen(line.c_str()));
  Generic_String_List words;
  split_string_to_list(line.c_str(), &words, ':');
  // A line must split into exactly two words, as "fontA:fontB" does; other lines are ignored.
  if (words.getCount() == 2) mapper.emplace_back(words.getItem(0), words.getItem(1));
}

// Each failure on the way returns quietly with an empty mapper, after which no font name is
// mapped.
void read_mapper(void) {
  const char *root = std::getenv("RK_INST");
  if (!root) return;
  const std::string path = std::string(root) + "/data/RodoZora/PmiFontMapper.txt";
  if (!file_is_readable(path.c_str())) return;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  for (std::string piece; read_mapper_piece(f, piece);) add_mapper_entry(piece);
  std::fclose(f);
}

// The two ends of a frame are chosen separately and can differ: type 3 opens with "%[" and closes
// with "%>". A type added here needs a case in frame_closer too, or its frame is left without an
// end.
const char *frame_opener(int type) {
  switch (type) {
    case 0:
    case 12:
    case 3:
    case 6:
      return "%[";
    case 1:
    case 2:
      return "%<";
    case 4:
    case 5:
    case 7:
    case 23:
      return "%(";
    default:
      return "";
  }
}

const char *frame_closer(int type) {
  switch (type) {
    case 0:
    case 12:
    case 1:
    case 4:
      return "%]";
    case 2:
    case 3:
      return "%>";
    case 5:
    case 6:
    case 7:
    case 23:
      return "%)";
    default:
      return "";
  }
}

} // namespace

void pmi_font_mapper_reset(void) {
  mapper_read = false;
  mapper.clear();
}

// Reads all blocks from 0 on. The result points into plain_text, so callers must not free it.
const char *get_semantic_pmi_text(const gco_dimension2 *body) {
  if (!utf8_text(body)) return nullptr;
  line_joiner join;
  for (int t = 0; t < body->ntext; ++t) {
    const Gco_char_block2 *block = text_block(body, t);
    for (int s = 0; block && s < block->nstxt; ++s) {
      const gco_dim2_stxt *stxt = sub_text(block, s);
      if (!stxt) continue;
      if (!has_words(stxt)) {
        join.no_piece(stxt->nline);
        continue;
      }
      const std::string piece = stxt_utf8(stxt);
      log_debug("DIM2 subtext [%d][%d] = [%s]\n", t, s, piece.c_str());
      join.piece(stxt->nline, piece);
    }
  }
  // Empty lines alone count as no text here, while get_semantic_text_blocks returns them.
  if (!join.pieces) return nullptr;
  plain_text = join.text;
  return plain_text.c_str();
}

int get_semantic_dim2_text(gco_data *slots, int index, char **text) {
  *text = nullptr;
  const gco_data *slot = view_slot(slots, index);
  if (!slot || slot->status < 0 || !slot->header || slot->header->type != GCO_DIMENSION2) return 0;
  return get_semantic_text_blocks(slots, static_cast<const gco_dimension2 *>(slot->body), text);
}

// The return value is the number of blocks, not a sign of text: it can be positive while *text is
// null, so callers must check *text and free it.
int get_semantic_text_blocks(gco_data *slots, const gco_dimension2 *body, char **text) {
  *text = nullptr;
  if (!utf8_text(body)) return 0;
  line_joiner join;
  // Block 0 is left out here, unlike in get_semantic_pmi_text.
  for (int t = 1; t < body->ntext; ++t) {
    const Gco_char_block2 *block = text_block(body, t);
    if (!block) continue;
    log_info("Formatted Text block sz %d\n", body->ntext);
    log_info("Formatted Sub Text block sz %d\n", block->nstxt);
    for (int s = 0; s < block->nstxt; ++s) {
      const gco_dim2_stxt *stxt = sub_text(block, s);
      if (!stxt) continue;
      log_info("Formatted Sub Text block [%d]\n", s);
      char *open = map_pmi_font(slots, stxt), *close = get_stxt_text_codes(slots, stxt);
      std::string piece = open ? open : "";
      // Only the annotation's own text goes through append_qx_literal; the codes before and after
      // it are added unchanged.
      append_qx_literal(piece, stxt_utf8(stxt).c_str());
      piece += close ? close : "";
      std::free(open);
      std::free(close);
      log_info("Formatted Sub Text block [%d] = %s\n", s, piece.c_str());
      // An empty sub-text with a frame or style still has codes, so it counts as a piece and its
      // frame is kept.
      if (piece.empty() && !has_words(stxt)) {
        join.no_piece(stxt->nline);
        continue;
      }
      log_debug("DIM2 subtext [%d][%d] = [%s]\n", t, s, piece.c_str());
      join.piece(stxt->nline, piece);
    }
  }
  if (join.started) *text = owned_copy(join.text);
  return body->ntext;
}

// A negative block or stxt means all of them. Pieces are joined by one line break each, whatever
// their line numbers. Returns the length in bytes with *text for the caller to free, or 0 with
// *text null.
int util_text_read_value(const gco_dimension2 *body, int block, int stxt, char **text) {
  *text = nullptr;
  if (!body || !body->text) {
    log_debug("No text in semantic DIM2\n");
    return 0;
  }
  std::string result;
  bool any = false;
  const int first_block = block < 0 ? 0 : block, last_block = block < 0 ? body->ntext - 1 : block;
  for (int t = first_block; t <= last_block; ++t) {
    const Gco_char_block2 *b = text_block(body, t);
    if (!b) continue;
    const int first = stxt < 0 ? 0 : stxt, last = stxt < 0 ? b->nstxt - 1 : stxt;
    for (int s = first; s <= last; ++s) {
      const gco_dim2_stxt *st = sub_text(b, s);
      log_debug("DIM2 subtext [%d][%d] lines\n", t, s);
      if (!has_words(st)) continue;
      const std::string piece = stxt_utf8(st);
      log_debug("DIM2 subtext len - [%d]\n", static_cast<int>(piece.size()) + 3);
      // The flag, not an empty result, tells the first piece apart: the pieces "" and "A" give
      // "\nA".
      if (any) {
        result += "\n" + piece;
        log_debug("DIM2 full text len [%d]\n", static_cast<int>(result.size()));
      } else {
        result = piece;
      }
      any = true;
      log_debug("DIM2 subtext [%d][%d] = [%s]\n", t, s, piece.c_str());
    }
  }
  if (!any || result.empty()) {
    log_debug("DIM2 text read NULL\n");
    return 0;
  }
  *text = owned_copy(result);
  if (!*text) {
    log_error("malloc util_text_read_value failed !\n");
    return 0;
  }
  log_debug("DIM2 text read %s (len %d)\n", result.c_str(), static_cast<int>(result.size()));
  return static_cast<int>(result.size());
}

// Codes open in the order frame, %I, %B, %U, and get_stxt_text_codes closes them in reverse, so
// they nest. A slanted sub-text of density 2 in a frame of type 2 gets "%<%I%B" before it and
// "%b%i%>" after it. The font code in front has no closing partner.
char *map_pmi_font(gco_data *slots, const gco_dim2_stxt *stxt) {
  std::string codes;
  if (!stxt) return owned_copy(codes);
  if (const char *font = lookup_pmi_font_name(slots, stxt->params.font_name)) {
    codes += std::string("%${") + font + "::" + font + "}";
    log_info("PMI Font %s mapped to %s\n", stxt->params.font_name, codes.c_str());
  }
  if (stxt->frame) codes += frame_opener(stxt->frame->type);
  if (stxt->params.slant != 0) codes += "%I";
  if (stxt->params.text_density == 2) codes += "%B";
  if (stxt->score && stxt->score->type == 0) codes += "%U";
  return owned_copy(codes);
}

char *get_stxt_text_codes(gco_data * /*slots*/, const gco_dim2_stxt *stxt) {
  std::string codes;
  if (!stxt) return owned_copy(codes);
  if (stxt->score && stxt->score->type == 0) codes += "%u";
  if (stxt->params.text_density == 2) codes += "%b";
  if (stxt->params.slant != 0) codes += "%i";
  if (stxt->frame) codes += frame_closer(stxt->frame->type);
  return owned_copy(codes);
}

const char *lookup_pmi_font_name(gco_data *slots, const char *code) {
  const char *name = get_pmi_font_name(slots, code);
  log_info("PMI Font code [%s]\n", code ? code : "NULL");
  log_info("PMI Font name [%s]\n", name ? name : "NULL");
  return name ? read_pmi_font_mapper(name) : nullptr;
}

const char *get_pmi_font_name(gco_data *slots, const char *code) {
  if (!code) return nullptr;
  const gco_block *block = writer_block();
  // The slot count is known only for the writer's current block. For other slots the loop does not
  // run and the code itself serves as the font name.
  const int count = block && block->slots == slots ? block->count : 0;
  for (int id = 0; id < count; ++id) {
    const gco_data &slot = slots[id];
    if (slot.status < 0 || !slot.header || slot.header->type != GCO_DESIGN) continue;
    const attribute_list *list = slot.attributes;
    for (int i = 0; list && list->items && i < list->count; ++i) {
      const attribute &a = list->items[i];
      // A table entry is an attribute named after the font code, with the font's name as its first
      // text value.
      if (a.key != kFontTableKey || a.value_type != 't' || a.value_count < 1 || !a.values ||
          !a.values[0].t || std::strcmp(a.name, code) != 0)
        continue;
      return a.values[0].t;
    }
    break; // only the first design entity holds the table
  }
  return code;
}

const char *read_pmi_font_mapper(const char *name) {
  if (!name) return nullptr;
  if (!mapper_read) {
    // Set before reading, so a missing file is tried once and not again on each lookup until a
    // reset.
    mapper_read = true;
    read_mapper();
  }
  const char *result = nullptr;
  for (const auto &entry : mapper) {
    if (!equals_nocase(entry.first.c_str(), name)) continue;
    result = entry.second.c_str();
    break;
  }
  log_info("\tmapped name [%s]\n", result ? result : "NULL");
  return result;
}

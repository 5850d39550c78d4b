// Text pre-processing of annotations: regrouping sub-texts into text blocks,
// the consistency check's small repairs and finding counter, and the UTF-8
// services of the stroke engine.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

// 0 unframed (or another frame type), 1 rectangular or square, 2 composite.
int frame_kind(const gco_dim2_stxt *stxt) {
  // A missing sub-text or frame counts as unframed, so the split code may ask about any slot
  // without testing it first.
  if (!stxt || !stxt->frame) return 0;
  if (stxt->frame->type == 0 || stxt->frame->type == 12) return 1;
  return stxt->frame->type == 20 ? 2 : 0;
}

// A run of neighbouring sub-texts with the same frame kind. Both first and last belong to the run,
// so a run of one sub-text has first equal to last.
struct Group {
  int first, last, kind;
};

// The extra space below a group that ends with a frame of the kind.
double frame_space(int kind, double gap, double h) { return kind == 1 ? gap : kind == 2 ? h : 0; }

// Copies of n doubles (null for none).
double *copy_doubles(const double *values, int n) {
  // The result is malloc storage that passes to the new record. It is null for a null source, for
  // a count of zero or less and when memory runs out.
  if (!values || n <= 0) return nullptr;
  auto *out = static_cast<double *>(std::malloc(sizeof(double) * static_cast<size_t>(n)));
  if (out) std::memcpy(out, values, sizeof(double) * static_cast<size_t>(n));
  return out;
}

// A zero-filled pointer array with room for at least one entry. A null result therefore means that
// memory ran out and not that n was 0, and slots that are never filled read as null.
template <typename T>
T **new_array(int n) {
  return static_cast<T **>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T *)));
}

// The block of group g: sub-texts first..last renumbered from line 1, the
// origin raised by the group's offset.
Gco_char_block2 *group_block(const Gco_char_block2 *T, const Group &g, const int *line_no,
                             double offset) {
  Gco_char_block2 *b = create_dimension2_text(0);
  if (!b) return nullptr;
  b->nstxt = g.last - g.first + 1;
  b->nlines = line_no[g.last] - line_no[g.first] + 1;
  b->stxt = new_array<gco_dim2_stxt>(b->nstxt);
  for (int k = g.first; b->stxt && k <= g.last; ++k) {
    gco_dim2_stxt *s = copy_dimension2_stxt(T->stxt[k]);
    if (s) s->nline = s->nline - line_no[g.first] + 1;
    b->stxt[k - g.first] = s;
  }
  b->origin = T->origin;
  b->origin.y += offset;
  b->params = T->params;
  std::memcpy(b->orient, T->orient, sizeof b->orient);
  b->orientation_relative_to = T->orientation_relative_to;
  b->text_orientation = T->text_orientation;
  b->text_to_dim_line_dist = T->text_to_dim_line_dist;
  return b;
}

// The record parts that the regrouping keeps besides the texts: values and
// tolerances (which the semantic values and the tolerance checks read),
// graphics, terminator symbols and datums.
void copy_kept_parts(const gco_dimension2 *D, gco_dimension2 *N) {
  N->picture_number = D->picture_number;
  N->value_factor = D->value_factor;
  N->nvals = D->nvals;
  N->value = copy_doubles(D->value, D->nvals);
  N->lower_tol_value = copy_doubles(D->lower_tol_value, D->nvals);
  N->upper_tol_value = copy_doubles(D->upper_tol_value, D->nvals);
  N->dual_lower_tol_value = copy_doubles(D->dual_lower_tol_value, D->nvals);
  N->dual_upper_tol_value = copy_doubles(D->dual_upper_tol_value, D->nvals);
  N->dim_angle = D->dim_angle;
  N->proj_angle = D->proj_angle;
  N->associative = D->associative;
  if (D->ngraphics > 0 && D->graphics) {
    N->graphics = new_array<gco_dim2_graphics>(D->ngraphics);
    // The count is set only once the array exists, so a failed allocation leaves a count that
    // matches the missing array. Symbols and datums below follow the same rule.
    N->ngraphics = N->graphics ? D->ngraphics : 0;
    for (int i = 0; i < N->ngraphics; ++i)
      N->graphics[i] = copy_dimension2_graphics(D->graphics[i]);
  }
  if (D->nsymbols > 0 && D->term_symbols) {
    N->term_symbols = new_array<gco_dim2_term_symbol>(D->nsymbols);
    N->nsymbols = N->term_symbols ? D->nsymbols : 0;
    for (int i = 0; i < N->nsymbols; ++i)
      N->term_symbols[i] = copy_dimension2_term_symbol(D->term_symbols[i]);
  }
  if (D->ndatum > 0 && D->datum) {
    N->datum = new_array<gco_dim_datum>(D->ndatum);
    N->ndatum = N->datum ? D->ndatum : 0;
    for (int i = 0; i < N->ndatum; ++i) {
      // A null datum keeps its null slot, so the positions of the others do not shift.
      if (!D->datum[i]) continue;
      N->datum[i] = static_cast<gco_dim_datum *>(std::malloc(sizeof(gco_dim_datum)));
      if (N->datum[i]) *N->datum[i] = *D->datum[i];
    }
  }
}

} // namespace

// Splits the single text block of a dimension into one block per run of sub-texts with equal frame
// kind and puts a new record into the slot. Returns 1 when the record was replaced and 0 when it
// was left as it was. After a 1, pointers into the old record are dead and the caller must fetch
// the body again. gco_id is used as an index without a range check.
int build_dim2_texts_from_stxt(gco_data *slots, int gco_id) {
  auto *D = slots ? static_cast<gco_dimension2 *>(slots[gco_id].body) : nullptr;
  if (!D || D->ntext != 1 || !D->text || !D->text[0]) return 0;
  const Gco_char_block2 *T = D->text[0];
  const int n = T->nstxt, L = T->nlines;
  if (n < 2 || L < 2 || !T->stxt) return 0;
  std::vector<int> line_no(static_cast<size_t>(n)), kind(static_cast<size_t>(n));
  bool framed = false, unframed = false;
  for (int k = 0; k < n; ++k) {
    // One null sub-text calls off the split before anything has been changed.
    if (!T->stxt[k]) return 0;
    line_no[k] = T->stxt[k]->nline;
    kind[k] = frame_kind(T->stxt[k]);
    (kind[k] ? framed : unframed) = true;
  }
  // Splitting needs a mixture of framed and unframed sub-texts. A block holding only rectangular
  // and composite frames stays whole, although the grouping below does separate those two kinds
  // once an unframed sub-text is present.
  if (!framed || !unframed) return 0;
  std::vector<Group> groups{{0, 0, kind[0]}};
  log_debug("     : stxt 0, line_no = %d, has_frame = %d", line_no[0], kind[0]);
  for (int k = 1; k < n; ++k) {
    log_debug("     : stxt %d, line_no = %d, has_frame = %d", k, line_no[k], kind[k]);
    if (kind[k] == kind[k - 1])
      groups.back().last = k;
    else
      groups.push_back({k, k, kind[k]});
  }
  if (groups.size() == 1) return 0;
  // G is the index of the last group, not the number of groups. The loops up to G leave that group
  // out, so its offset stays 0 and it keeps the block's own origin.
  const int G = static_cast<int>(groups.size()) - 1;
  log_debug("INFO : Creating %d text from %d stxt", G + 1, n);

  const double h = T->stxt[0]->params.height, s = T->stxt[0]->params.line_spacing;
  // The space between two lines: with height 2, a spacing factor of 2 gives 2, while a factor of 1
  // or less falls back to half the height, 1.
  const double gap = s > 1.0 ? s * h - h : 0.5 * h;
  // The height of the whole stack: all lines, the gaps between them, and the frame space below
  // each group but the last.
  double H = (L - 1) * gap + L * h;
  for (int g = 0; g < G; ++g) H += frame_space(groups[g].kind, gap, h);
  std::vector<double> off(static_cast<size_t>(G + 1), 0.0);
  double A = 0;
  for (int g = 0; g < G; ++g) {
    const int lines = line_no[groups[g].last] - line_no[groups[g].first];
    log_debug("     : stext %d contains %d lines", g, lines + 1);
    off[g] = (H - A) - (lines * gap + (lines + 1) * h) - frame_space(groups[g].kind, gap, h);
    A = H - off[g];
  }

  gco_dimension2 *N = create_dimension2(0);
  // Failure here still leaves the old record in its slot, since nothing has been freed yet.
  if (!N) return 0;
  N->dim_type = D->dim_type;
  N->sub_type = D->sub_type;
  if (D->appearance) N->appearance = copy_dimension2_appearance(D->appearance);
  N->text = new_array<Gco_char_block2>(G + 1);
  N->ntext = N->text ? G + 1 : 0;
  for (int g = 0; g < N->ntext; ++g) {
    log_debug("     : Text %d from stxt %d to %d", g, groups[g].first, groups[g].last);
    N->text[g] = group_block(T, groups[g], line_no.data(), off[g]);
  }
  copy_kept_parts(D, N);
  // The old record goes last, because T points into it and both the blocks and the kept parts were
  // copied from it. The slot is then given the new record, so it does not keep the freed one.
  free_dimension2(&D);
  slots[gco_id].body = N;
  return 1;
}

// Logs a finding and counts it. The result is 0 whatever the message, so it says nothing about the
// finding; callers read the counter.
int log_dim2_error(const char *message, int &counter) {
  log_debug("<ERR-DIM2> : %s\n", message ? message : "");
  ++counter;
  return 0;
}

// Multiplies in place, so repeated calls add up: a factor of 0.5 applied twice leaves a quarter of
// the size. Line spacing is a ratio to the height and needs no scaling of its own. However many
// sub-texts change, the counter rises by one, and not at all when there were none.
int scale_dim2_text_to_frame(int gco_id, gco_dimension2 *dim2, double factor, int &counter) {
  int scaled = 0;
  for (int t = 0; dim2 && dim2->text && t < dim2->ntext; ++t) {
    Gco_char_block2 *block = dim2->text[t];
    for (int s = 0; block && block->stxt && s < block->nstxt; ++s) {
      if (!block->stxt[s]) continue;
      block->stxt[s]->params.height *= factor;
      block->stxt[s]->params.width *= factor;
      ++scaled;
    }
  }
  if (scaled) {
    char message[128];
    // The bounded print matters because %f writes a very large factor with hundreds of digits; the
    // message is then cut to the buffer.
    snprintf(message, sizeof message,
             "GCO_ID=%d, dim2->text height/width adjusted to fit frame (fac=%f)", gco_id, factor);
    log_dim2_error(message, counter);
  }
  return 0;
}

// Nulls the array pointer of blocks whose count is 0, so that code testing the pointer alone finds
// no sub-texts. Returns 1 if at least one block had a count of 0, even when its pointer was null
// already.
int clear_empty_stxt_arrays(gco_dimension2 *dim2) {
  int cleared = 0;
  for (int t = 0; dim2 && dim2->text && t < dim2->ntext; ++t) {
    Gco_char_block2 *block = dim2->text[t];
    if (block && block->nstxt == 0) {
      block->stxt = nullptr;
      cleared = 1;
    }
  }
  return cleared;
}

// Returns a copy of the frame with its own graphics array; the caller owns both allocations. Null
// comes back for a null frame or when the frame itself cannot be allocated. If just the array
// fails, the copy is still returned with a null array and an unchanged count, so test the pointer
// before using the count.
gco_dim2_frame *preprocess_dim_consistency(const gco_dim2_frame *frame) {
  if (!frame) return nullptr;
  auto *copy = static_cast<gco_dim2_frame *>(std::malloc(sizeof(gco_dim2_frame)));
  if (!copy) {
    print_gco_error(1, "preprocess_dim_consistency");
    return nullptr;
  }
  *copy = *frame;
  // The assignment above copied the source's pointer. Clearing it first means that the copy never
  // shares the source's array, whichever way the steps below go.
  copy->graphics = nullptr;
  if (frame->ngraphics > 0 && frame->graphics) {
    const size_t bytes = sizeof(int) * static_cast<size_t>(frame->ngraphics);
    copy->graphics = static_cast<int *>(std::malloc(bytes));
    if (copy->graphics)
      std::memcpy(copy->graphics, frame->graphics, bytes);
    else
      print_gco_error(1, "preprocess_dim_consistency");
  }
  return copy;
}

// Resets one entry: everything to zero, then is_stxt to 1 and the character flags to a blank,
// which is distinct from a zero byte. The index is not checked and the result is always 0.
int init_tparam(tparam *array, int index) {
  tparam &t = array[index];
  t = tparam{};
  t.is_stxt = 1;
  t.tol_show = t.justification = t.vjustification = t.horiz_just = t.proportional = t.mirror =
      t.direction = ' ';
  return 0;
}

// ---- UTF-8 -------------------------------------------------------------------------------

int utf8_sequence_length(int first_byte) {
  // The mask undoes sign extension, so a byte may come from a signed char: -61 becomes 0xC3 and
  // gives length 2. The result is always between 1 and 4, which lets loops that step by it come to
  // an end.
  const int b = first_byte & 0xFF;
  if (b >= 0x01 && b <= 0x7F) return 1;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  log_debug("INFO : First byte = %d %d (Outside 3-byte range)", static_cast<signed char>(b), b);
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  // A continuation byte in first position is taken as a character of its own, so a walk that lands
  // inside a sequence moves on by one byte.
  if (b >= 0x80 && b <= 0xBF) {
    log_debug("INFO : assuming ascii (1-byte) special char");
    return 1;
  }
  // What is left here is 0 and the range from 0xF8 upwards.
  log_debug("Error - Invalid 1st byte in sequence");
  return 3;
}

// Decodes a sequence whose length the caller has already found, and the caller must make sure that
// n bytes are readable. out is written on success only; a bad length or a null pointer gives -1.
int utf8_to_unicode(const char *bytes, int n, uint16_t &out) {
  if (n < 1 || n > 4 || !bytes) {
    log_error("Error - Invalid nbyte value %d for UTF8 to unicode conversion", n);
    return -1;
  }
  const auto *b = reinterpret_cast<const unsigned char *>(bytes);
  uint16_t code = 0;
  switch (n) {
    case 1:
      code = b[0];
      break;
    case 2:
      code = static_cast<uint16_t>((b[0] - 0xC0) * 64 + (b[1] - 0x80));
      break;
    case 3:
      // Takes the marker bits off each byte and joins the rest, six bits per following byte. For
      // E2 8C 96 that is 2 * 4096 + 12 * 64 + 22 = 8982, or 0x2316, which is one of the
      // characteristics below.
      code = static_cast<uint16_t>((b[0] - 0xE0) * 4096 + (b[1] - 0x80) * 64 + (b[2] - 0x80));
      break;
    default:
      code = static_cast<uint16_t>((b[1] - 0x80) * 4096 + (b[2] - 0x80) * 64 + (b[3] - 0x80));
      break;
  }
  out = code;
  if (debug_switch) printf(" Unicode out = %d %x", code, code);
  return 0;
}

namespace {
// Used for membership only: the lookup returns the code itself and not its position, so the order
// is free. No entry is 0, which the lookup uses for "not found".
const int kCharacteristics[14] = {0x23E4, 0x23E5, 0x25CB, 0x232D, 0x2312, 0x2313, 0x2220,
                                  0x23CA, 0x2AFD, 0x2316, 0x25CE, 0x232F, 0x2197, 0x2330};
} // namespace

int utf8_special_symbol(const char *bytes, int n) {
  uint16_t code = 0;
  if (utf8_to_unicode(bytes, n, code) != 0) return 0;
  for (int c : kCharacteristics)
    if (c == code) return code;
  return 0;
}

std::string stxt_utf8_text(const gco_dim2_stxt *stxt) {
  if (!stxt || !stxt->string || stxt->string->nchars <= 0 || !stxt->string->gco_chars) return "";
  // Room for four bytes per element and one more: 3 elements give a buffer of 13. It is cut to the
  // converted length below.
  std::string text(static_cast<size_t>(stxt->string->nchars) * 4 + 1, '\0');
  const int n = dim2_string_utf8(stxt->string, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

namespace {
// Gives null for a missing part or an index out of range, so the two checks below accept whatever
// indices they are handed.
const gco_dim2_stxt *stxt_at(const gco_dimension2 *dim2, int t, int s) {
  if (!dim2 || !dim2->text || t < 0 || t >= dim2->ntext || !dim2->text[t]) return nullptr;
  const Gco_char_block2 *block = dim2->text[t];
  return block->stxt && s >= 0 && s < block->nstxt ? block->stxt[s] : nullptr;
}
} // namespace

// The number of characters in a sub-text, 0 when it is missing or empty. Outside the UTF-8 font
// this is the stored count; within it the sequences are counted, so the bytes C3 98 35 make 2
// characters.
int check_stxt_nchars(int gco_id, const gco_dimension2 *dim2, int t, int s) {
  const gco_dim2_stxt *stxt = stxt_at(dim2, t, s);
  const int c = stxt && stxt->string ? stxt->string->nchars : 0;
  if (c <= 0) return 0;
  if (stxt->params.font_id != GCO_DIM2_UTF8_FONT) return c;
  const std::string text = stxt_utf8_text(stxt);
  const int m = static_cast<int>(text.size());
  // A difference from the stored count is logged and nothing more; the counting below goes by the
  // converted text.
  if (m != c)
    log_debug("ERROR_???: (gco id=%d), dim2->text[%d]->stxt[%d]->nchars mis-match (%d %d)", gco_id,
              t, s, m, c);
  int count = 0;
  // A sequence cut short at the end carries the index past m, which ends the loop, and still
  // counts as one character.
  for (int at = 0; at < m; at += utf8_sequence_length(static_cast<unsigned char>(text[at])))
    ++count;
  return count;
}

// Returns the symbol a sub-text carries, or 0. The number depends on the font: a Unicode value for
// the UTF-8 font, otherwise a character code from 151 to 164.
int check_stxt_utf8(int, const gco_dimension2 *dim2, int t, int s) {
  const gco_dim2_stxt *stxt = stxt_at(dim2, t, s);
  const int c = stxt && stxt->string && stxt->string->gco_chars ? stxt->string->nchars : 0;
  if (c <= 0) return 0;
  if (stxt->params.font_id == GCO_DIM2_UTF8_FONT) {
    const std::string text = stxt_utf8_text(stxt);
    // In the UTF-8 font a symbol is looked for only in a short sub-text that has at least one
    // neighbour in its block, and then only at its start.
    if (c > 3 || dim2->text[t]->nstxt < 2 || text.empty()) return 0;
    const int n = utf8_sequence_length(static_cast<unsigned char>(text[0]));
    // A sequence cut short by the end of the text carries no symbol.
    return n <= static_cast<int>(text.size()) ? utf8_special_symbol(text.data(), n) : 0;
  }
  // Searches from the end, so the last symbol wins: codes 151, 65, 160 give 160.
  for (int k = c - 1; k >= 0; --k) {
    const int code = stxt->string->gco_chars[k];
    if (code >= 151 && code <= 164) return code;
  }
  return 0;
}

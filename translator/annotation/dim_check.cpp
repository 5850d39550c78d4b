// The dimension consistency check: an annotation is repaired on a working
// copy, phase by phase, and the copy replaces the body only when a finding
// was counted.
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dim_check.h"
#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

// Lives as long as the process, so the banner appears once and not once per annotation.
bool banner_written = false;

// Makes room for one entry more than the present count n. If realloc fails, the old list stays
// valid and in place; on success the new last slot is uninitialised until the caller fills it.
template <typename T>
bool grow_list(T **&list, int n) {
  auto **grown = static_cast<T **>(std::realloc(list, sizeof(T *) * static_cast<size_t>(n + 1)));
  if (!grown) return false;
  list = grown;
  return true;
}

void write_banner(void) {
  if (banner_written) return;
  banner_written = true;
  const std::string stars(46, '*');
  log_info("\n");
  log_info("%s\n", stars.c_str());
  log_info("* Dim consistency check - Version 20141120   *\n");
  log_info("%s\n", stars.c_str());
  log_info("\n");
}

// Null text blocks and sub-texts of the copy (a damaged file) are dropped, so
// that every later phase sees whole lists; each is one finding.
void drop_null_entries(dim_check_state &s) {
  // Compacts the lists in place and keeps their order: a, null, b becomes a, b with ntext 2, and
  // the finding names index 1, the place in the list as it came. A negative ntext ends up as 0.
  gco_dimension2 *d = s.dim2;
  int kept = 0;
  for (int t = 0; t < d->ntext; ++t) {
    if (d->text[t])
      d->text[kept++] = d->text[t];
    else
      dim_finding(s, "GCO_ID=%d, dim2->text[%d] missing - removed", s.gco_id, t);
  }
  d->ntext = kept;
  for (int t = 0; t < d->ntext; ++t) {
    Gco_char_block2 *b = d->text[t];
    if (b->nstxt <= 0 || !b->stxt) {
      std::free(b->stxt); // an empty list of a copy is freed before it is forgotten
      b->stxt = nullptr;
      b->nstxt = 0;
      continue;
    }
    int k2 = 0;
    for (int k = 0; k < b->nstxt; ++k) {
      if (b->stxt[k])
        b->stxt[k2++] = b->stxt[k];
      else
        dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d] missing - removed", s.gco_id, t, k);
    }
    b->nstxt = k2;
    for (int k = 0; k < b->nstxt; ++k) {
      gco_dim2_string *str = b->stxt[k]->string;
      // A string with a negative length, or with a length but no characters, becomes an empty one.
      // This is not reported as a finding.
      if (str && (str->nchars < 0 || (str->nchars > 0 && !str->gco_chars))) str->nchars = 0;
    }
  }
}

// Step 8: leaders, dimension lines and the symbols their graphics list.
void graphics_census(dim_check_state &s, int &L, int &D, int &R) {
  // L counts graphics of type 2, D those of type 0, and R adds up the symbols that all graphics
  // list; negative symbol counts are left out. A mismatch with the annotation's own count is only
  // reported here, and check_symbols works with the difference.
  L = D = R = 0;
  for (int g = 0; g < s.dim2->ngraphics; ++g) {
    const gco_dim2_graphics *G = dim_graphic(s.dim2, g);
    if (!G) continue;
    if (G->type == 2) ++L;
    if (G->type == 0) ++D;
    if (G->nsymbols > 0) R += G->nsymbols;
  }
  if (s.dim2->nsymbols != R)
    dim_finding(s, "GCO_ID=%d, dim2->nsymbols (%d) different from dim2 graphics symbols (%d)",
                s.gco_id, s.dim2->nsymbols, R);
}

// The lower and left edges allow 0.001 of slack, the upper and right ones none: with a minimum of
// 10, x = 9.9995 is still inside.
bool inside_box(const dim_check_state &s, double x, double y) {
  return s.frame_min[0] <= x + 0.001 && x <= s.frame_max[0] && s.frame_min[1] <= y + 0.001 &&
         y <= s.frame_max[1];
}

void log_extent_points(const char *title, const double *v) {
  log_debug("INFO : %s pts (%f, %f), (%f, %f), (%f, %f), (%f, %f)\n", title, v[0], v[1], v[2], v[3],
            v[4], v[5], v[6], v[7]);
}

// Step 10: the extents' lower edge gives the base angle; tilted texts are
// turned back to horizontal, and the texts are kept inside the extents.
void check_base_angle(dim_check_state &s) {
  // Works directly on the extents kept in s, so the later phases see the turned corners.
  gco_dimension2 *d = s.dim2;
  double *e = s.dim_extent;
  log_extent_points("dim_extent", e);
  double dx = e[2] - e[0], dy = e[3] - e[1];
  // Differences below 1e-4 count as zero, so that noise in the corners does not tilt a level edge.
  if (std::fabs(dx) < 1e-4) dx = 0;
  if (std::fabs(dy) < 1e-4) dy = 0;
  // The angle is in radians and lies between -pi/2 and pi/2: an edge from (0, 0) to (10, 10) gives
  // 0.785. If both differences are zero the quotient is not a number, the comparison below fails
  // and nothing is turned.
  s.base_angle_calc = std::atan(dy / dx);
  log_debug("INFO : base_angle_calc (abs) = %f (%f, %f)\n", s.base_angle_calc, dx, dy);
  log_debug("INFO : base_angle_calc = %f\n", s.base_angle_calc);
  if (std::fabs(s.base_angle_calc) > 0.001) {
    // Counted directly and without a message; the turned copy has to replace the body.
    ++s.mods;
    s.base_rotated = 1;
    d->text[0]->params.base_angle = s.base_angle_calc;
    rotate_dim2_text(d, -s.base_angle_calc);
    // Element 8 holds the turn that was applied, in the same sense in which stroke_dim2 reads it
    // from the rotated extents and undoes it.
    e[8] = -s.base_angle_calc;
    rotate_dim_extents(s.slots, s.gco_id, -s.base_angle_calc, e);
    log_extent_points("New dim_extent (rot)", e);
    // The texts are level now. An angle left here would make place_annotation turn them a second
    // time.
    for (int t = 0; t < d->ntext; ++t) d->text[t]->params.base_angle = 0;
  }
  const double z = d->text[0]->origin.z;
  // Replaces the limits that the frame attribute may have supplied before: where dimension extents
  // exist, they are the box for the texts.
  s.frame_min[0] = e[0], s.frame_min[1] = e[1], s.frame_min[2] = z;
  s.frame_max[0] = e[6], s.frame_max[1] = e[7], s.frame_max[2] = z;
  for (int t = 0; t < d->ntext; ++t) {
    Gco_char_block2 *b = d->text[t];
    // Sub-text 0 decides for the whole block, and only if it uses its own origin. If it lies
    // outside, all sub-texts and the block go to the lower left corner.
    if (b->nstxt < 1 || b->stxt[0]->origin_in_use != 1) continue;
    if (inside_box(s, b->stxt[0]->origin.x, b->stxt[0]->origin.y)) continue;
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[0]->origin.xy outside dim_extents", s.gco_id,
                t);
    for (int k = 0; k < b->nstxt; ++k) b->stxt[k]->origin = {s.frame_min[0], s.frame_min[1]};
    b->origin.x = s.frame_min[0], b->origin.y = s.frame_min[1];
  }
  // A single text is placed by its block, which goes to the lower left corner while the sub-text
  // origins become zero. With dim_type 14 the block's origin and the origin_in_use flags are left
  // alone.
  if (d->ntext == 1) {
    Gco_char_block2 *b = d->text[0];
    for (int k = 0; k < b->nstxt; ++k) {
      b->stxt[k]->origin = {0, 0};
      if (d->dim_type != 14) b->stxt[k]->origin_in_use = 1;
    }
    if (d->dim_type != 14) b->origin.x = s.frame_min[0], b->origin.y = s.frame_min[1];
  }
}

// Step 12: terminator symbols of leaders and dimension lines.
void check_symbols(dim_check_state &s, int L, int D, int R) {
  gco_dimension2 *d = s.dim2;
  // Leaders call for symbols in any annotation, dimension lines only in a true dimension.
  const bool lines = L > 0 || (s.true_dim && D > 0);
  // Runs only if the annotation has more symbols than its graphics list. A position within 1e-5 of
  // zero in both x and y is taken as not set.
  if (d->nsymbols > R && lines) {
    for (int i = 0; i < d->nsymbols; ++i) {
      const gco_dim2_term_symbol *S = dim_symbol(d, i);
      if (S && std::fabs(S->position.x) < 1e-5 && std::fabs(S->position.y) < 1e-5)
        dim_finding(s, "GCO_ID=%d, dim2->term_symbols[%d].origin is not set", s.gco_id, i);
    }
    check_dim2_term_symbols(d, s.true_dim, s.mods);
  }
  if (lines && d->nsymbols == 0) {
    dim_finding(s, "GCO_ID=%d, dim2 has leader/dim_lines, but no symbols (arrows)", s.gco_id);
    add_dim2_leader_symbols(d, s.mods, s.true_dim);
  }
  if (s.true_dim) return;
  // nsymbols is read again here, so symbols added just above are covered as well.
  for (int i = 0; i < d->nsymbols; ++i) {
    gco_dim2_term_symbol *S = dim_symbol(d, i);
    if (!S || S->symbol_in != 1) continue;
    S->symbol_in = 0;
    dim_finding(s, "GCO_ID=%d, dim2->term_symbols[%d].symbol_in for (non-dim) changed to IN",
                s.gco_id, i);
  }
}

void text_census(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  // Each index keeps the last text of its kind while the counters take them all. Value and simple
  // texts count only if they have sub-texts; prefixes, suffixes and tolerances count even when
  // empty, but not as line texts.
  for (int n = 0; n < d->ntext; ++n) {
    const int has = d->text[n]->nstxt > 0;
    switch (d->text[n]->text_type) {
      case 1:
      case 11:
        if (has) s.use_val = n, ++s.n_value, ++s.line_texts;
        break;
      case 0:
        if (has) s.simple_idx = n, ++s.n_simple, ++s.line_texts;
        break;
      case 4:
      case 6:
        s.prefix_idx = n, ++s.n_prefix;
        break;
      case 5:
      case 7:
        s.suffix_idx = n, ++s.n_suffix;
        break;
      case 2:
        // tol_flags adds up: one text of type 2 and one of type 3 give 3.
        s.tol_idx = n, s.tol_flags += 1;
        break;
      case 3:
        s.tol_idx = n, s.tol_flags += 2;
        break;
      case 9:
        s.above_idx = n, ++s.n_above, ++s.line_texts;
        break;
      case 10:
        s.below_idx = n, ++s.n_below, ++s.line_texts;
        break;
      default:
        break;
    }
  }
}

// Step 13.1: the characters of every further prefix text join the first
// one's sub-text 0; the further ones keep one blank. Any number of prefix
// texts takes part.
void merge_prefix_texts(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  // Collects the same two types that text_census counts as prefixes. The caller enters with at
  // least two of them, so prefixes[0] exists.
  std::vector<int> prefixes;
  for (int n = 0; n < d->ntext; ++n)
    if (d->text[n]->text_type == 4 || d->text[n]->text_type == 6) prefixes.push_back(n);
  gco_dim2_stxt *first = dim_stxt(d, prefixes[0], 0);
  if (!first) return;
  std::vector<int> merged = stxt_chars(first);
  const size_t own = merged.size();
  std::vector<gco_dim2_stxt *> further;
  for (size_t i = 1; i < prefixes.size(); ++i) {
    gco_dim2_stxt *other = dim_stxt(d, prefixes[i], 0);
    if (!other) continue;
    further.push_back(other);
    const std::vector<int> chars = stxt_chars(other);
    merged.insert(merged.end(), chars.begin(), chars.end());
  }
  // The further prefixes held no characters, so there is nothing to move and they are not
  // overwritten with a blank.
  if (merged.size() == own) return;
  // The joined text is stored before the others are blanked; if that fails, all prefixes keep
  // their characters. Two prefixes "2x" and "R" end as "2xR" and " ".
  if (!set_stxt_chars(first, merged)) return;
  for (gco_dim2_stxt *other : further) set_stxt_chars(other, {32});
}

// Step 13.3: a true dimension without a value text takes its last simple
// text (or text 0).
void choose_value_text(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  dim_finding(s,
              "GCO_ID=%d, - ONE dim2->text[]->text_type should always be set to VALUE for a "
              "true dim",
              s.gco_id);
  // Still negative when the census met no simple text with sub-texts. Text 0 exists, because the
  // caller has checked ntext.
  if (s.simple_idx < 0) s.simple_idx = 0;
  s.use_val = s.simple_idx;
  Gco_char_block2 *b = d->text[s.use_val];
  b->text_type = 1;
  double x = b->origin.x, y = b->origin.y;
  // Sub-text 0 overrides the block's position only if it uses its own origin. A position at zero
  // is reported but not changed.
  if (b->nstxt > 0 && b->stxt[0]->origin_in_use == 1)
    x = b->stxt[0]->origin.x, y = b->stxt[0]->origin.y;
  if (std::fabs(x) < 1e-5 && std::fabs(y) < 1e-5)
    dim_finding(s, "GCO_ID=%d, - No origin set for dim->text[%d] - dim value", s.gco_id, s.use_val);
}

void check_text_census(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  const int t = d->dim_type;
  // Types 0, 1, 2 and 10 go on to the census. Type 3 also counts as a true dimension in
  // check_dim_consistency, but leaves here with its counters and indices unset.
  if (t != 0 && t != 1 && t != 2 && t != 10) return;
  s.true_dim = 1;
  text_census(s);
  if (s.n_prefix >= 2) merge_prefix_texts(s);
  // Without separate tolerance texts, a shown tolerance of type 1 to 4 is taken to be part of the
  // value; the flag records that.
  const gco_dim2_value_format *f = d->appearance ? d->appearance->first_value : nullptr;
  if (s.tol_flags == 0 && f && f->tolerance_show == 'y' && f->tolerance_type >= 1 &&
      f->tolerance_type <= 4) {
    s.tol_flags = 1;
    dim_finding(s, "GCO_ID=%d, - tolerance type is LIMIT type - assume in value", s.gco_id);
  }
  if (s.use_val == -1 && d->ntext > 0) choose_value_text(s);
}

// Step 27: graphics take the colour of the texts.
void check_graphics_colour(dim_check_state &s) {
  // The first text parameter entry gives the colour for all graphics; without entries they keep
  // their own.
  if (s.tp.empty()) return;
  bool reported = false;
  for (int g = 0; g < s.dim2->ngraphics; ++g) {
    gco_dim2_graphics *G = dim_graphic(s.dim2, g);
    if (!G || G->colour == s.tp[0].colour) continue;
    // One finding per annotation, naming the first deviating colour, although all deviating
    // graphics are recoloured.
    if (!reported)
      dim_finding(s, "GCO_ID=%d, dim2->graphics->colour (%d) different from text colour (%d) ??",
                  s.gco_id, G->colour, s.tp[0].colour);
    reported = true;
    G->colour = s.tp[0].colour;
  }
}

// Step 29: the copy replaces the body when anything was counted.
int commit(dim_check_state &s) {
  print_dim2_text_params(s.gco_id, s.tp.data(), static_cast<int>(s.tp.size()));
  log_debug("     : free'ing tparam\n");
  s.tp.clear();
  gco_data &slot = s.slots[s.gco_id];
  // Ownership passes to the slot: the old body is freed and the copy takes its place. With a count
  // of zero the copy is dropped, and uncounted changes such as joined prefixes go with it.
  if (s.mods != 0) {
    log_debug("     : free'ing dimension2\n");
    auto *body = static_cast<gco_dimension2 *>(slot.body);
    free_dimension2(&body);
    log_debug("     : dimension2 reset to dim2\n");
    slot.body = s.dim2;
  } else {
    free_dimension2(&s.dim2);
  }
  // The copy now belongs to the slot or is gone, so the state must not lead to it any more.
  s.dim2 = nullptr;
  return s.mods;
}

// Step 5: an annotation without texts is deleted; the user hears which.
int invalidate(dim_check_state &s, int ntext) {
  dim_finding(s, "GCO_ID=%d, dim2->ntext = %d - invalidating dimension", s.gco_id, ntext);
  char *name = get_name_attribute_copy(s.slots, s.gco_id);
  log_warn("Warning - annotation %d%s%s%s has no text: it is not written\n", s.gco_id,
           name ? " '" : "", name ? name : "", name ? "'" : "");
  std::free(name);
  // Only the status marks the annotation as dropped; its body stays in the slot and the copy is
  // freed. The result is 0 although a finding was reported.
  s.slots[s.gco_id].status = -1;
  free_dimension2(&s.dim2);
  return 0;
}

} // namespace

void dim_finding(dim_check_state &s, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list again;
  // The first vsnprintf uses up args, so a second pass over the same arguments needs its own copy,
  // taken beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string message;
  // n is the full length without the terminator. 255 characters still fit; a message of 300 gets
  // 301 bytes, is formatted again and is then cut to 300 to lose the terminator.
  if (n >= static_cast<int>(sizeof small)) {
    message.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(message.data(), message.size(), format, again);
    message.resize(static_cast<size_t>(n));
  } else {
    message = n > 0 ? small : "";
  }
  va_end(again);
  // s.mods goes along with the message; dim_finding itself changes no counter.
  log_dim2_error(message.c_str(), s.mods);
}

// Like the three accessors below, it answers null for a missing list, an index out of range or a
// null entry, so one test by the caller covers them all.
Gco_char_block2 *dim_text(const gco_dimension2 *d, int t) {
  return d && d->text && t >= 0 && t < d->ntext ? d->text[t] : nullptr;
}

gco_dim2_stxt *dim_stxt(const gco_dimension2 *d, int t, int k) {
  const Gco_char_block2 *b = dim_text(d, t);
  return b && b->stxt && k >= 0 && k < b->nstxt ? b->stxt[k] : nullptr;
}

gco_dim2_graphics *dim_graphic(const gco_dimension2 *d, int g) {
  return d && d->graphics && g >= 0 && g < d->ngraphics ? d->graphics[g] : nullptr;
}

gco_dim2_term_symbol *dim_symbol(const gco_dimension2 *d, int i) {
  return d && d->term_symbols && i >= 0 && i < d->nsymbols ? d->term_symbols[i] : nullptr;
}

bool stxt_is_utf8(const gco_dim2_stxt *s) { return s && s->params.font_id == GCO_DIM2_UTF8_FONT; }

std::vector<int> stxt_chars(const gco_dim2_stxt *s) {
  std::vector<int> chars;
  if (!s || !s->string || !s->string->gco_chars || s->string->nchars <= 0) return chars;
  // In the UTF-8 font the result has one entry per byte, 0 to 255, not one per character;
  // otherwise there is one entry per stored int. set_stxt_chars expects the same form.
  if (stxt_is_utf8(s)) {
    for (unsigned char c : stxt_utf8_text(s)) chars.push_back(c);
    return chars;
  }
  chars.assign(s->string->gco_chars, s->string->gco_chars + s->string->nchars);
  return chars;
}

// Counterpart of stxt_chars. On failure the old characters stay in place, because they are freed
// only after the new array is filled.
bool set_stxt_chars(gco_dim2_stxt *s, const std::vector<int> &chars) {
  if (!s) return false;
  if (!s->string) {
    s->string = static_cast<gco_dim2_string *>(std::calloc(1, sizeof(gco_dim2_string)));
    if (!s->string) return false;
  }
  const bool utf8 = stxt_is_utf8(s);
  // UTF-8 bytes are packed four to an int, with room for at least one zero byte at the end: 10
  // bytes take 10 / 4 + 1 = 3 words, 4 bytes take 2. nchars then counts words, not bytes.
  const size_t words = utf8 ? chars.size() / 4 + 1 : chars.size();
  auto *out = static_cast<int *>(std::calloc(words + 1, sizeof(int)));
  if (!out) return false;
  for (size_t i = 0; i < chars.size(); ++i) {
    if (utf8)
      reinterpret_cast<unsigned char *>(out)[i] = static_cast<unsigned char>(chars[i]);
    else
      out[i] = chars[i];
  }
  std::free(s->string->gco_chars);
  s->string->gco_chars = out;
  s->string->nchars = static_cast<int>(words);
  return true;
}

// Returns the index of the new entry, or -1. The list owns the block only on success; after -1 it
// remains with the caller.
int append_dim2_text(gco_dimension2 *d, Gco_char_block2 *block) {
  if (!block || !grow_list(d->text, d->ntext)) return -1;
  d->text[d->ntext] = block;
  return d->ntext++;
}

// Same contract as append_dim2_text: -1 means that g was not stored.
int append_dim2_graphic(gco_dimension2 *d, gco_dim2_graphics *g) {
  if (!g || !grow_list(d->graphics, d->ngraphics)) return -1;
  d->graphics[d->ngraphics] = g;
  return d->ngraphics++;
}

void add_tparam(dim_check_state &s) {
  // May move the whole vector, so pointers to earlier entries do not survive this call; data() is
  // fetched afterwards for that reason.
  s.tp.emplace_back();
  init_tparam(s.tp.data(), static_cast<int>(s.tp.size()) - 1);
}

// Returns the number of counted modifications. 0 also stands for a missing body, a failed copy and
// an invalidated annotation. The type of the slot is not tested, so gco_id has to name a
// dimension.
int check_dim_consistency(gco_data *slots, int gco_id) {
  write_banner();
  dim_check_state s;
  s.slots = slots;
  s.gco_id = gco_id;
  auto *body = slots ? static_cast<gco_dimension2 *>(slots[gco_id].body) : nullptr;
  if (!body) return 0;
  // Goes into the body itself, before copying, so it stays there even if the copy is later
  // dropped.
  if (!body->appearance)
    body->appearance =
        static_cast<gco_dim2_appearance *>(std::calloc(1, sizeof(gco_dim2_appearance)));
  s.dim2 = copy_dimension2(&body);
  if (!s.dim2) return 0;
  // Has to come first: the phases below index texts and sub-texts without testing the entries for
  // null.
  drop_null_entries(s);
  clear_empty_stxt_arrays(s.dim2);
  gco_dimension2 *d = s.dim2;
  // A negative count is reported as the body had it, because the copy's has been set to 0 by now.
  if (d->ntext < 1) return invalidate(s, body->ntext < 0 ? body->ntext : d->ntext);
  const int t = d->dim_type;
  s.true_dim = t == 0 || t == 1 || t == 2 || t == 3 || t == 10;
  if (body->ngraphics < 0) dim_finding(s, "GCO_ID=%d, dim2->ngraphics < 0", gco_id);
  if (body->nsymbols < 0) dim_finding(s, "GCO_ID=%d, dim2->nsymbols < 0", gco_id);
  int L = 0, D = 0, R = 0;
  graphics_census(s, L, D, R);
  s.has_frame_extents = get_frame_extents_attribute(slots, gco_id, s.frame_min, s.frame_max) == 1;
  s.has_dim_extents = get_dim_extents_values(slots[gco_id].attributes, s.dim_extent) == 1;
  if (s.has_dim_extents) check_base_angle(s);
  // Without extents of either kind, the origin of text 0 stands in as the lower left corner;
  // frame_max is not set here.
  if (!s.has_frame_extents && !s.has_dim_extents)
    s.frame_min[0] = d->text[0]->origin.x, s.frame_min[1] = d->text[0]->origin.y,
    s.frame_min[2] = d->text[0]->origin.z;
  check_symbols(s, L, D, R);
  check_text_census(s);
  check_dim2_extents_height(s);
  check_dim2_text_params(s);
  check_dim2_line_numbers(s);
  check_dim2_text_placement(s);
  check_dim2_frame_scan(s);
  check_dim2_roughness_origins(s);
  check_dim2_stxt_lines(s);
  check_dim2_text_overlap(s);
  split_dim2_newlines(s);
  check_dim2_text_spacing(s);
  check_dim2_text_frames(s);
  check_dim2_true_dim_frames(s);
  insert_dim2_tolerance_text(s);
  // Depends on the text parameters in s.tp, so it has to follow the phases that fill them and
  // precede commit, which clears them.
  check_graphics_colour(s);
  check_dim2_frame_extents(s);
  return commit(s);
}

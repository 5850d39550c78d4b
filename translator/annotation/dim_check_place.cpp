// The consistency check's placement of texts against the dimension extents:
// line spacing and height from the extents, the value text with its prefix,
// suffix, tolerance, above and below texts, stray and overlapping origins.
#include <cmath>
#include <cstdlib>

#include "dim_check.h"
#include "rk_shell.h"

namespace {

// Fits texts to the dimension extents and keeps them off one another. Phases 14, 17 and 23 derive
// line spacing or height from the box height, and phase 17 also lays out the value text and then
// places its companions by text type relative to it. Phase 21 pulls apart texts that still share
// the value text's origin. Offsets, line gap and the frames_seen flag pass between the steps in
// the shared state, so offsets must be computed before any origin is set.
constexpr int kMaxPrefixSquarings = 8; // 1.05 squared 8 times is about 2.7e5

// Block and tparam each hold an origin and later phases read either one, so both are written here.
// z is left alone.
void set_text_origin(dim_check_state &s, int t, double x, double y) {
  Gco_char_block2 *b = s.dim2->text[t];
  b->origin.x = x, b->origin.y = y;
  s.tp[t].origin[0] = x, s.tp[t].origin[1] = y;
}

// Phase 17 step 4 and phase 23 step 3: the spacing that fills the extents.
void spacing_from_extents(dim_check_state &s, int v, int n) {
  // Needs n of at least 2 and a height above zero, which the callers check, since both are
  // divisors.
  tparam &V = s.tp[v];
  s.saved_line_space = V.line_spacing;
  // With ext_h 14, three lines of height 2 leave 8, so each of the two gaps is 4 and the spacing
  // becomes 2.
  s.line_space_gap = (s.ext_h - n * V.height) / (n - 1);
  V.line_spacing = s.line_space_gap / V.height;
  if (std::fabs(s.saved_line_space - V.line_spacing) > 0.1 * V.height)
    dim_finding(s, "GCO_ID=%d, line_space changed (%f %f) - check extents", s.gco_id,
                s.saved_line_space, V.line_spacing);
  // A result below 1 puts the old spacing back. The negated test does the same for a NaN, which
  // would pass a plain comparison with < unnoticed.
  if (!(V.line_spacing >= 1.0)) V.line_spacing = s.saved_line_space;
}

// A role that no text fills has index -1 and counts as 0 lines.
int lines_of(const dim_check_state &s, int t) { return t >= 0 ? s.dim2->text[t]->nlines : 0; }

bool framed(const tparam &P) { return P.text_frame || P.stxt_frame; }

// Phase 17 step 6.3: the offsets the companions of the value text need.
void companion_offsets(dim_check_state &s, const tparam &V) {
  for (int t = 0; t < s.dim2->ntext; ++t) {
    const tparam &P = s.tp[t];
    const int c = P.tot_chars, ca = P.tot_chars_actual;
    switch (s.dim2->text[t]->text_type) {
      case 10:
        s.below_off = V.line_spacing * P.height;
        break;
      case 4:
      case 6:
        // With no more codes than actual characters, the width is a plain 0.9 per character: 3 of
        // width 2 add 5.4. Otherwise the whole-number ratio sets how often the prefix factor is
        // squared, so 12 codes for 5 characters give 2. The ca > 0 test guards that division.
        if (c <= ca)
          s.x_off += 0.9 * P.width * ca;
        else if (ca > 0)
          s.x_off += P.width * P.inter_char_spacing * dim_prefix_factor(s, c / ca) * ca;
        break;
      case 2:
      case 3:
        // Only the first tolerance text with a width counts, because upper and lower tolerances
        // stand one above the other in the same column.
        if (std::fabs(s.tol_x_off) < 1e-4) s.tol_x_off += 0.9 * P.width * ca;
        break;
      default:
        break;
    }
  }
}

void place_tolerance_text(dim_check_state &s, int t, const tparam &V, double &y) {
  // For other flags y keeps the value text's own baseline, set by the caller.
  if (s.tol_flags != 2 && s.tol_flags != 3) return;
  tparam &P = s.tp[t];
  gco_dim2_stxt *S = dim_stxt(s.dim2, t, 0);
  if (S) {
    // Shrinking comes first because the lower position below subtracts the reduced height.
    S->params.height *= 0.7, S->params.width *= 0.7;
    P.height = S->params.height, P.width = S->params.width;
  }
  const bool upper = s.dim2->text[t]->text_type == 2;
  // With a value height of 10 at y = 0 and a tolerance shrunk to 7, the upper text starts at 6 and
  // the lower one at 4 - 7 = -3.
  y = s.tol_flags == 3 && upper ? 0.6 * V.height + V.origin[1]
                                : 0.4 * V.height + V.origin[1] - P.height;
}

// Phase 17 step 6.5: every other text by its role.
void place_companions(dim_check_state &s, int v, double above_factor) {
  const tparam V = s.tp[v];
  // The right end of the value text. Tolerances start here, and suffixes (5, 7) start further
  // right by the tolerance width.
  const double rx = V.inter_char_spacing * V.width * V.tot_chars_actual + V.origin[0];
  for (int t = 0; t < s.dim2->ntext; ++t) {
    if (t == v) continue;
    const int type = s.dim2->text[t]->text_type;
    double x = 0, y = V.origin[1];
    switch (type) {
      case 4:
      case 6:
        x = s.frame_min[0];
        break;
      case 5:
      case 7:
        x = rx + s.tol_x_off;
        break;
      case 9:
        x = V.origin[0], y = above_factor * s.tp[t].height + V.origin[1] + s.line_gap;
        break;
      case 10:
        x = V.origin[0], y = V.origin[1] - s.below_off - s.line_gap;
        break;
      case 2:
      case 3:
        x = rx;
        place_tolerance_text(s, t, V, y);
        break;
      default:
        log_debug("INFO : No origin adjustment for text[%d], type %d\n", t, type);
        continue;
    }
    set_text_origin(s, t, x, y);
    Gco_char_block2 *b = s.dim2->text[t];
    // Sub-texts carry origins of their own, so they are moved along with the block.
    for (int k = 0; k < b->nstxt; ++k) b->stxt[k]->origin = {x, y};
  }
}

void lay_out_value_text(dim_check_state &s) {
  const int v = s.use_val;
  double a = 1.0;
  for (int t = 0; t < s.dim2->ntext; ++t) {
    if (!framed(s.tp[t])) continue;
    s.frames_seen = 1;
    const int n = s.dim2->text[t]->nlines;
    // The first framed text decides how far an above text is raised: 2 heights for one line, 4 for
    // two, otherwise 1.
    a = n == 1 ? 2.0 : n == 2 ? 4.0 : 1.0;
    break;
  }
  const tparam &V = s.tp[v];
  s.line_gap = (V.line_spacing - 1) * V.height;
  // Fills x_off and below_off, which the next line needs to leave room for a prefix on the left
  // and a below text underneath. The value text must then be placed before place_companions, which
  // measures from its new origin.
  companion_offsets(s, V);
  set_text_origin(s, v, s.frame_min[0] + s.x_off, s.frame_min[1] + s.below_off + s.line_gap);
  place_companions(s, v, a);
}

// Phase 21 step 2: an origin on the value text's is moved by the text's role.
void separate_overlap(dim_check_state &s, int i) {
  Gco_char_block2 *b = s.dim2->text[i];
  tparam &P = s.tp[i];
  // The moves follow the text's angle: (c, sn) runs along the line, (-sn, c) points up from it and
  // (sn, -c) down.
  const double th = P.base_angle, c = std::cos(th), sn = std::sin(th);
  const int type = b->text_type;
  if (type == 4 || type == 6) {
    set_text_origin(s, i, b->origin.x, b->origin.y);
    // A prefix stays put and the other texts move right by its width. Texts stacked on the value
    // text move with it, so the caller's loop still finds them overlapping on later passes.
    const double shift = P.inter_char_spacing * P.width * P.tot_chars_actual;
    for (int j = 0; j < s.dim2->ntext; ++j) {
      if (j == i) continue;
      s.dim2->text[j]->origin.x += shift;
      s.tp[j].origin[0] = s.dim2->text[j]->origin.x;
    }
    return;
  }
  if (type == 2 || type == 3 || type == 5 || type == 7) {
    const tparam &Z = s.tp[0];
    const double d = Z.width * Z.inter_char_spacing * Z.tot_chars_actual;
    b->origin.x += c * d, b->origin.y += sn * d;
  } else if (type == 9) {
    b->origin.x -= sn * P.line_spacing * P.height;
    b->origin.y += s.frames_seen ? c * 2 * P.height : c * P.height * P.line_spacing;
  } else {
    b->origin.x += sn * P.height * P.line_spacing;
    b->origin.y -= c * P.height * P.line_spacing;
  }
  set_text_origin(s, i, b->origin.x, b->origin.y);
  if (type != 2 && type != 3) return;
  P.height *= 0.75, P.width *= 0.75;
  const int first = b->nstxt > 0 && b->stxt[0]->string && b->stxt[0]->string->nchars > 0 &&
                            b->stxt[0]->string->gco_chars
                        ? b->stxt[0]->string->gco_chars[0]
                        : 0;
  // A lone sub-text starting with code 132 keeps the 0.75 size and is only raised a little. The
  // other cases shrink by a further 0.8, to 0.6 of the original size.
  if (b->nstxt == 1 && first == 132) {
    b->origin.y += c * 0.2 * P.height;
  } else if (b->nstxt == 1) {
    P.height *= 0.8, P.width *= 0.8;
    // At angle 0, an original height of 10 has become 6, so type 2 rises by 7.2 and type 3 drops
    // by 1.2.
    b->origin.y += (type == 2 ? 1.2 : -0.2) * c * P.height;
  } else {
    P.height *= 0.8, P.width *= 0.8;
    b->origin.y -= c * 0.2 * P.height;
  }
  for (int k = 0; k < b->nstxt && k < 2; ++k)
    b->stxt[k]->params.height = P.height, b->stxt[k]->params.width = P.width;
  set_text_origin(s, i, b->origin.x, b->origin.y);
}

void report_extents(dim_check_state &s) {
  log_debug("INFO : Dim   extents supplied :-\n");
  log_debug("     :                   (%f %f %f)\n", s.frame_max[0], s.frame_max[1],
            s.frame_max[2]);
  log_debug("     :  -----------------+\n");
  log_debug("     : |                 |\n");
  log_debug("     : +-----------------\n");
  log_debug("     : (%f %f %f)\n", s.frame_min[0], s.frame_min[1], s.frame_min[2]);
  double xmin = 1e20, ymin = 1e20;
  for (int t = 0; t < s.dim2->ntext; ++t) {
    const gco_point3 &o = s.dim2->text[t]->origin;
    log_debug("INFO : dim2->text[%d]->origin = (%f %f %f)\n", t, o.x, o.y, o.z);
    // Keeps the smallest signed offset from the lower corner in each direction, so one text near
    // the corner is enough to accept that direction, provided none lies far below or left of it.
    xmin = std::fmin(xmin, o.x - s.frame_min[0]);
    ymin = std::fmin(ymin, o.y - s.frame_min[1]);
  }
  const double limit = 1.1 * s.tp[0].width;
  if (std::fabs(xmin) <= limit && std::fabs(ymin) <= limit) return;
  dim_finding(s, "GCO_ID=%d, text[] origin inconsistent with frame extents (xmin=%f, ymin=%f)",
              s.gco_id, xmin, ymin);
  // This stacks the texts on one point; the overlap loop that follows in check_dim2_text_overlap
  // then separates them by type.
  for (int t = 0; t < s.dim2->ntext; ++t) set_text_origin(s, t, s.frame_min[0], s.frame_min[1]);
}

} // namespace

double dim_prefix_factor(dim_check_state &s, int squarings) {
  // Zero marks a factor not yet read, so only a finite value above zero is accepted from the
  // variable. Text that is no number reads as 0 and leaves 1.05.
  if (s.prefix_factor == 0) {
    const char *env = std::getenv("RK_PREFIX_FAC");
    s.prefix_factor = 1.05;
    if (env) {
      const double f = std::atof(env);
      if (std::isfinite(f) && f > 0) s.prefix_factor = f;
    }
  }
  // The factor is squared in place; a count beyond what a factor can take
  // would reach infinity, so the squarings are bounded.
  for (int i = 0; i < squarings && i < kMaxPrefixSquarings; ++i) {
    // Two squarings take 1.05 to 1.1025 and then to about 1.2155. The result stays in the state,
    // so a further call goes on from there unless the variable is set.
    const double next = s.prefix_factor * s.prefix_factor;
    if (!std::isfinite(next) || next > 1e6) break;
    s.prefix_factor = next;
  }
  const double f = s.prefix_factor;
  if (std::getenv("RK_PREFIX_FAC")) s.prefix_factor = 0; // the variable is read each time
  return f;
}

void check_dim2_extents_height(dim_check_state &s) {
  if (!s.has_dim_extents) return;
  const double *e = s.dim_extent;
  s.ext_w = e[2] - e[0];
  s.ext_h = e[5] - e[1];
  const int t = s.use_val >= 0 ? s.use_val : 0;
  gco_dim2_stxt *S = dim_stxt(s.dim2, t, 0);
  if (!S) return;
  const double h = S->params.height, ls = S->params.line_spacing;
  // Acts only when the box is about one line high. Height 4, spacing 1.5 and a box of 5 differ by
  // 1, less than the 2 allowed, so the spacing becomes 5 / 4 = 1.25. Dividing the larger by the
  // smaller keeps it at 1 or more.
  if (std::fabs(s.ext_h - h) >= (ls - 1) * h) return;
  dim_finding(s, "GCO_ID=%d, - dim->text[%d] height (%f) close to dim_extents height (%f)",
              s.gco_id, t, h, s.ext_h);
  if (h > 0 && s.ext_h > 0) S->params.line_spacing = s.ext_h >= h ? s.ext_h / h : h / s.ext_h;
}

void check_dim2_text_placement(dim_check_state &s) {
  s.value_lines = lines_of(s, s.use_val);
  s.above_lines = lines_of(s, s.above_idx);
  s.below_lines = lines_of(s, s.below_idx);
  s.prefix_lines = lines_of(s, s.prefix_idx);
  s.suffix_lines = lines_of(s, s.suffix_idx);
  if (s.value_lines < s.prefix_lines || s.value_lines < s.suffix_lines) {
    dim_finding(s,
                "GCO_ID=%d, prefix/suffix text has nlines(%d %d) > value(%d) text - check "
                "extents",
                s.gco_id, s.prefix_lines, s.suffix_lines, s.value_lines);
    // A prefix of 2 lines beside a value of 1 line adds one extra line to the total.
    s.extra_lines = std::max(s.prefix_lines - s.value_lines, s.suffix_lines - s.value_lines);
  }
  s.tot_lines = s.value_lines + s.extra_lines + s.below_lines + s.above_lines;
  if (s.tot_lines != s.line_texts)
    dim_finding(s, "GCO_ID=%d, tot_lines mis-match (%d %d) - check extents", s.gco_id, s.line_texts,
                s.tot_lines);
  const int v = s.use_val;
  if (s.line_texts >= 2 && v >= 0 && s.has_dim_extents && s.ext_h > 0 && s.tp[v].height > 0)
    spacing_from_extents(s, v, s.line_texts);
  if (v >= 0 && framed(s.tp[v])) s.frames_seen = 1;
  // The layout is skipped once a frame has been seen, including one on the value text found just
  // above.
  if (s.has_dim_extents && s.line_texts >= 1 && v >= 0 && !s.frames_seen) lay_out_value_text(s);
}

// For dimension type 14 only. A sub-text origin in use but outside the extents falls back to the
// block's origin. If text 0 has seven sub-texts, its origin then moves right past the first one's
// characters: 3 characters of width 2 shift it by 4.
void check_dim2_roughness_origins(dim_check_state &s) {
  if (!s.has_dim_extents || s.dim2->dim_type != 14) return;
  for (int t = 0; t < s.dim2->ntext; ++t) {
    Gco_char_block2 *b = s.dim2->text[t];
    if (b->nstxt <= 0 || b->stxt[0]->origin_in_use != 1) continue;
    gco_point2 &o = b->stxt[0]->origin;
    if (o.x < s.frame_min[0] || o.x > s.frame_max[0] || o.y < s.frame_min[1] ||
        o.y > s.frame_max[1]) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[0]->origin.xy outside dim_extents", s.gco_id,
                  t);
      o = {b->origin.x, b->origin.y};
    }
    if (t != 0 || b->nstxt != 7) continue;
    const int nchars = b->stxt[0]->string ? b->stxt[0]->string->nchars : 0;
    o.x += (nchars - 1) * s.tp[0].width;
    const double before = b->origin.x;
    b->origin.x = o.x;
    dim_finding(s, "GCO_ID=%d (Roughness), dim2->text[%d]->origin.x (%f) shifted to (%f)", s.gco_id,
                0, before, o.x);
    return;
  }
}

void check_dim2_text_overlap(dim_check_state &s) {
  if (s.true_dim && s.has_dim_extents && s.prefix_idx < 0) report_extents(s);
  if (s.dim2->ntext <= 1) return;
  // Without a known value text, text 0 is the one the others are compared with.
  const int e = s.use_val >= 0 ? s.use_val : 0;
  for (int i = 0; i < s.dim2->ntext; ++i) {
    const gco_point3 &o = s.dim2->text[i]->origin;
    log_debug("INFO : dim2->text[%d]->origin = (%f %f %f)\n", i, o.x, o.y, o.z);
    log_debug("INFO :     tparam[%d]->origin = (%f %f %f)\n", i, s.tp[i].origin[0],
              s.tp[i].origin[1], s.tp[i].origin[2]);
  }
  for (int i = 0; i < s.dim2->ntext; ++i) {
    if (i == e) continue;
    gco_point3 &o = s.dim2->text[i]->origin;
    const gco_point3 &oe = s.dim2->text[e]->origin;
    // Depth is aligned before the overlap test, for texts that do not overlap too.
    if (std::fabs(o.z - oe.z) > 1e-5) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->origin.z not same as text[use_val]", s.gco_id, i);
      o.z = oe.z;
      s.tp[i].origin[2] = s.tp[e].origin[2];
    }
    if (std::fabs(o.x - oe.x) > 1e-5 || std::fabs(o.y - oe.y) > 1e-5) continue;
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->origin.xy same as text[use_val] - overlapping text",
                s.gco_id, i);
    separate_overlap(s, i);
  }
}

void check_dim2_text_spacing(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  if (s.true_dim || d->dim_type == 14 || d->text[0]->nlines <= 1 || !s.has_dim_extents ||
      !(s.ext_h > 0))
    return;
  // The rest works on text 0 alone, so it is also made the value text for whatever follows.
  s.use_val = 0;
  const int n = d->text[0]->nlines;
  s.line_texts = n;
  tparam &P = s.tp[0];
  s.saved_line_space = P.line_spacing;
  if (d->ntext == 1 && n * P.height > s.ext_h) {
    dim_finding(s, "GCO_ID=%d, text height (%f x %d) inconsistent with dim extents (%f)", s.gco_id,
                P.height, n, s.ext_h);
    // Solves for the height at which n lines and their gaps fill the box exactly. For 2 lines,
    // spacing 1.5 and a box of 10 this is 10 / 2.5 = 4: two lines of 4 and a gap of 2.
    s.fit_height = s.ext_h / ((s.saved_line_space - 1) * (n - 1) + n);
    dim_finding(s, "GCO_ID=%d, text height changed from (%f) to (%f)", s.gco_id, P.height,
                s.fit_height);
    P.height = s.fit_height;
    for (int k = 0; k < d->text[0]->nstxt; ++k)
      d->text[0]->stxt[k]->params.height = d->text[0]->stxt[k]->params.width = s.fit_height;
  }
  // A zero height would be a divisor in the spacing. n is above 1 here because single-line texts
  // returned at the top.
  if (P.height > 0) spacing_from_extents(s, 0, n);
}

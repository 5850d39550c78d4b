// The consistency check's text phases: the per-text work records with the
// text and sub-text parameter repairs, line numbers, sub-text order,
// origins, characters and line breaks.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dim_check.h"
#include "rk_shell.h"

namespace {

// Step 2 of phase 15: tolerance values of a true dimension's text 0.
void check_tolerance_values(dim_check_state &s) {
  // Fills tol_val, tol_show and tol_type of record 0, which insert_dim2_tolerance_text later reads
  // to decide whether a tolerance text is needed. Without a first value format, the last two keep
  // the values they had.
  gco_dimension2 *d = s.dim2;
  tparam &P = s.tp[0];
  if (d->nvals > 0)
    P.tol_val = 1;
  else
    dim_finding(s, "GCO_ID=%d, dim2->nvals = 0 (should always be set for a true dim)", s.gco_id);
  gco_dim2_value_format *f = d->appearance ? d->appearance->first_value : nullptr;
  if (!f) {
    dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, has NO appearance->first_value structure",
                s.gco_id, d->dim_type);
    return;
  }
  P.tol_show = f->tolerance_show;
  if (P.tol_show == 'y' && d->nvals == 0)
    dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, tolerance_show=y, but no tol_values", s.gco_id,
                d->dim_type);
  if (P.tol_show != 'y' && P.tol_show != 'n') {
    dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, tolerance_show '%d' invalid", s.gco_id,
                d->dim_type, P.tol_show);
    // Written to the format as well as the record, so both agree. Being 'y' now, the flag also
    // lets the type check below run. With no values, the invalid flag stays.
    if (d->nvals > 0) P.tol_show = f->tolerance_show = 'y';
  }
  if (P.tol_show == 'y' && P.tol_val == 1) {
    P.tol_type = f->tolerance_type;
    // Types 1 to 15 are accepted; another one becomes 5 in both the format and the record.
    if (P.tol_type < 1 || P.tol_type > 15) {
      dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, tolerance_type=%d (invalid type)", s.gco_id,
                  d->dim_type, P.tol_type);
      P.tol_type = f->tolerance_type = 5;
    }
  }
}

// A zero height or width borrows the first earlier error-free text's value.
void borrow_size(dim_check_state &s, int n, int k, double gco_dim2_stxt_params::*field,
                 double tparam::*record, const char *what) {
  gco_dim2_stxt *S = s.dim2->text[n]->stxt[k];
  // Negative sizes fail this test too, not just zero.
  if (S->params.*field >= 1e-6) return;
  dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d] - invalid %s (%f)", s.gco_id, n, k, what,
              S->params.*field);
  tparam &P = s.tp[n];
  // Raised before the search and lowered again only when a donor is found, so a count left above 0
  // tells check_dim2_text_params that the repair failed. Text 0 has no earlier text and thus
  // cannot borrow. For example, a zero height in text 1 takes 3.5 if the record of text 0 holds
  // 3.5.
  ++P.err_stxt;
  for (int i = 0; i < n; ++i) {
    if (s.tp[i].err_stxt != 0) continue;
    P.*record = S->params.*field = s.tp[i].*record;
    --P.err_stxt;
    break;
  }
}

// A spacing factor not above 1: a fraction gets 1 added, anything else the default.
void repair_spacing(dim_check_state &s, int n, int k, double &value, double &record,
                    double fallback, const char *what) {
  if (value > 1.0) return;
  dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d] - invalid %s (%f)", s.gco_id, n, k, what,
              value);
  // 0.3 becomes 1.3, while 0, a negative value and exactly 1.0 take the fallback.
  value = value > 0 && value < 1 ? value + 1 : fallback;
  record = value;
}

// Pairs a flag of the text block with its copy in the record by member pointers, so that
// check_flags can treat every flag in one loop. The name serves the messages and the fallback is
// used for text 0.
struct FlagRule {
  char gco_dim2_text_params::*field;
  char tparam::*record;
  const char *name;
  char fallback;
};
const FlagRule kFlags[6] = {
    {&gco_dim2_text_params::justification, &tparam::justification, "justification", 'l'},
    {&gco_dim2_text_params::vjustification, &tparam::vjustification, "vjustification", 'b'},
    {&gco_dim2_text_params::horiz_just, &tparam::horiz_just, "horiz_just", 'l'},
    {&gco_dim2_text_params::proportional, &tparam::proportional, "proportional", 'n'},
    {&gco_dim2_text_params::mirror, &tparam::mirror, "mirror", 'n'},
    {&gco_dim2_text_params::direction, &tparam::direction, "direction", 'l'},
};

// Copies each flag into the record and repairs those that are 0. Text 0 takes the table's
// fallback; a later text takes the recorded flag of the first earlier text whose err_text is 0. A
// missing mirror flag in text 1 thus becomes 'y' when text 0 has 'y', not the fallback 'n'.
void check_flags(dim_check_state &s, int n) {
  Gco_char_block2 *b = s.dim2->text[n];
  tparam &P = s.tp[n];
  for (const FlagRule &r : kFlags) {
    P.*r.record = b->params.*r.field;
    if (b->params.*r.field != 0) continue;
    dim_finding(s, "GCO_ID=%d, dim2->text[%d] - invalid %s (%d, '%c')", s.gco_id, n, r.name, 0,
                ' ');
    char value = r.fallback;
    if (n > 0) {
      // Counted as an error first and taken back once a donor is found. If the count is still
      // above 0 after the search, the flag is left at 0 and the text cannot serve as a donor for
      // later ones.
      ++P.err_text;
      for (int i = 0; i < n; ++i) {
        if (s.tp[i].err_text != 0) continue;
        value = s.tp[i].*r.record;
        --P.err_text;
        break;
      }
      if (P.err_text != 0) continue;
    }
    P.*r.record = b->params.*r.field = value;
  }
}

// Step 5 of the layout check: the angle of the dimension line or leader.
void angle_from_graphics(dim_check_state &s, Gco_char_block2 *b) {
  // Works in radians, starting from the text's own angle. The loop does not stop at a match, so
  // the last straight graphic of type 0 or 2 decides. Because atan takes only the slope, a line
  // gives the same angle whichever way it was drawn: (0, 0) to (10, 10) and its reverse both give
  // 0.7854.
  double angle = b->params.base_angle;
  bool found = false;
  for (int g = 0; g < s.dim2->ngraphics; ++g) {
    const gco_dim2_graphics *G = dim_graphic(s.dim2, g);
    if (!G || G->sub_type != 0 || (G->type != 0 && G->type != 2)) continue;
    const double dx = G->dim_graphics.dim_line.end.x - G->dim_graphics.dim_line.start.x;
    const double dy = G->dim_graphics.dim_line.end.y - G->dim_graphics.dim_line.start.y;
    if (G->type == 0)
      angle = std::fabs(dx) < 1e-5 ? 1.5708 : std::atan(dy / dx);
    else if (std::fabs(dx) >= 1e-5)
      angle = std::atan(dy / dx);
    else if (std::fabs(dy) > 1e-5)
      angle = 1.5708;
    // Orientation 2 stands a quarter turn from the line: 0.7854 becomes 2.3562.
    if (b->text_orientation == 2) angle += 1.5708;
    dim_finding(s,
                G->type == 0 ? "GCO_ID=%d, dim2->text[%d], dim line (graphics %d) is at angle %f"
                             : "GCO_ID=%d, dim2->text[%d], dim leader (graphics %d) is at angle %f",
                s.gco_id, 0, g, angle);
    found = true;
  }
  if (!found) return;
  // The record has to change with the text, since check_dim2_text_layout compares every later text
  // with the angle in record 0 and copies it from there.
  b->params.base_angle = s.tp[0].base_angle = angle;
  s.dim_line_angle_set = 1;
}

// Applies to text 0 of dimension types 0 to 3 and 8, and only with orientation 1 or 2; anything
// else returns untouched.
void check_orientation_reference(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  Gco_char_block2 *b = d->text[0];
  const int t = d->dim_type;
  if (!((t >= 0 && t <= 3) || t == 8)) return;
  if (b->text_orientation != 1 && b->text_orientation != 2) return;
  if (b->orientation_relative_to != 3) {
    dim_finding(s,
                "GCO_ID=%d, dim2->text[%d] - Orientation_relative_to = %d, resetting to dim_line",
                s.gco_id, 0, b->orientation_relative_to);
    b->orientation_relative_to = 3;
  }
  // An angle is derived only where none was given: a base angle already set, a rotated base or
  // known extents each keep the present value.
  if (std::fabs(b->params.base_angle) < 1e-5 && !s.base_rotated && !s.has_dim_extents)
    angle_from_graphics(s, b);
}

} // namespace

// Copies the sub-text's parameters into record n, then repairs both sides together. Record n must
// already exist. As each sub-text overwrites the same fields, the record ends up with the values
// of the last one checked.
int check_dim2_stxt_params(dim_check_state &s, int n, int k) {
  gco_dim2_stxt *S = s.dim2->text[n]->stxt[k];
  tparam &P = s.tp[n];
  P.height = S->params.height;
  P.width = S->params.width;
  P.line_spacing = S->params.line_spacing;
  // Spacing outside 1.0 to 1.7 is set to 1.3 without a finding. Just the limit 1.0 itself gets
  // through to be reported and replaced by repair_spacing below.
  if (S->params.inter_char_spacing < 1.0 || S->params.inter_char_spacing > 1.7)
    S->params.inter_char_spacing = 1.3;
  P.inter_char_spacing = S->params.inter_char_spacing;
  P.colour = S->params.colour;
  // strnlen bounds the read, since the array may be full with no terminator; the message prints by
  // the same length. Cutting at index 15 leaves 15 characters and the terminator.
  const size_t len = strnlen(S->params.font_name, sizeof S->params.font_name);
  if (len > 15) {
    dim_finding(s,
                "GCO_ID=%d, dim2->text[%d]->stxt[%d]->params.font_name(%.*s) - invalid length "
                "(max=16)",
                s.gco_id, n, k, static_cast<int>(len), S->params.font_name);
    S->params.font_name[15] = '\0';
  }
  if (S->frame) ++P.stxt_frame;
  borrow_size(s, n, k, &gco_dim2_stxt_params::height, &tparam::height, "height");
  borrow_size(s, n, k, &gco_dim2_stxt_params::width, &tparam::width, "width");
  repair_spacing(s, n, k, S->params.line_spacing, P.line_spacing, 1.5, "line_spacing");
  repair_spacing(s, n, k, S->params.inter_char_spacing, P.inter_char_spacing, 1.3,
                 "inter_char_spacing");
  return 0;
}

// Call this in ascending text order, after record n has been added: later texts take their angle
// and missing flags from earlier records. insert_dim2_tolerance_text also calls it for the text it
// appends.
int check_dim2_text_layout(dim_check_state &s, int n) {
  gco_dimension2 *d = s.dim2;
  Gco_char_block2 *b = d->text[n];
  tparam &P = s.tp[n];
  P.base_angle = b->params.base_angle;
  // A frame of type -1 with no graphics does not count as a frame, unless the text holds a
  // characteristic.
  if (b->frame && (b->frame->type != -1 || b->frame->ngraphics > 0 || P.characteristic != 0))
    ++P.text_frame;
  check_flags(s, n);
  // Text 0 of type 14 returns before the orientation check. An angle that differs from 0 is only
  // reported when the text has seven sub-texts, and it is kept.
  if (d->dim_type == 14 && n == 0) {
    if (b->nstxt == 7 && std::fabs(b->params.base_angle) > 1e-6)
      dim_finding(s, "GCO_ID=%d, dim2->text[%d] - Roughness dim2_type base_angle (%f) != 0.0 ??",
                  s.gco_id, 0, b->params.base_angle);
    return 0;
  }
  if (n > 0) {
    // Every later text is made parallel to text 0, in the block and in the record.
    if (std::fabs(b->params.base_angle - s.tp[0].base_angle) > 1e-6) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d] - base_angle (%f) differs from text[0] (%f)",
                  s.gco_id, n, b->params.base_angle, s.tp[0].base_angle);
      P.base_angle = b->params.base_angle = s.tp[0].base_angle;
    }
    return 0;
  }
  check_orientation_reference(s);
  return 0;
}

// Rebuilds s.tp from nothing with one record per text, so that s.tp[n] belongs to text n. The
// later phases index the records on that basis.
void check_dim2_text_params(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  s.tp.clear();
  for (int n = 0; n < d->ntext; ++n) {
    add_tparam(s);
    tparam &P = s.tp[n];
    if (n == 0 && s.true_dim) check_tolerance_values(s);
    Gco_char_block2 *b = d->text[n];
    if (b->nstxt <= 0) {
      P.is_stxt = 0;
      P.err_stxt = 1;
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->nstxt = 0", s.gco_id, n);
    } else {
      P.is_stxt = 1;
      P.tot_chars += b->stxt[0]->string ? b->stxt[0]->string->nchars : 0;
      P.tot_chars_actual += check_stxt_nchars(s.gco_id, d, n, 0);
      // Taken from the first sub-text alone. It matters later for the frame count in
      // check_dim2_text_layout and for whether check_dim2_stxt_lines may reorder the sub-texts.
      P.characteristic = check_stxt_utf8(s.gco_id, d, n, 0);
      check_dim2_stxt_params(s, n, 0);
      // When the first sub-text's size could not be repaired, the remaining ones are not read, so
      // their characters are missing from both totals.
      if (P.err_stxt != 0 && b->nstxt > 1) {
        dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[0]->param errors - check stxt[1...]",
                    s.gco_id, n);
      } else {
        for (int k = 1; k < b->nstxt; ++k) {
          P.tot_chars += b->stxt[k]->string ? b->stxt[k]->string->nchars : 0;
          P.tot_chars_actual += check_stxt_nchars(s.gco_id, d, n, k);
          check_dim2_stxt_params(s, n, k);
        }
      }
    }
    // borrow_size passes over records with a non-zero count, so this reset is what makes the text
    // available as a donor for the texts after it.
    s.tp[n].err_stxt = 0;
    check_dim2_text_layout(s, n);
  }
}

// Logs at least ntext records from tp, which must hold that many; the tolerance block comes from
// record 0. With no texts or a null array, just the heading is written.
int print_dim2_text_params(int gco_id, const tparam *tp, int ntext) {
  log_debug("INFO : Text param for gco id %d\n", gco_id);
  if (ntext <= 0 || !tp) return 0;
  log_debug("     : Tolerance info\n");
  log_debug("     :             tol_val = '%d'\n", tp[0].tol_val);
  log_debug("     :            tol_show = '%c'\n", tp[0].tol_show);
  log_debug("     :            tol_type = %d\n", tp[0].tol_type);
  for (int n = 0; n < ntext; ++n) {
    const tparam &P = tp[n];
    log_debug("     : Text[%d]\n", n);
    const std::pair<const char *, int> ints[] = {{"is_stxt", P.is_stxt},
                                                 {"err_stxt", P.err_stxt},
                                                 {"stxt_frame", P.stxt_frame},
                                                 {"characteristic", P.characteristic},
                                                 {"colour", P.colour},
                                                 {"tot_chars", P.tot_chars},
                                                 {"tot_chars_actual", P.tot_chars_actual},
                                                 {"nl_char", P.nl_char}};
    for (const auto &[name, value] : ints) log_debug("     :%20s = %d\n", name, value);
    const std::pair<const char *, double> doubles[] = {
        {"height", P.height},
        {"width", P.width},
        {"line_spacing", P.line_spacing},
        {"inter_char_spacing", P.inter_char_spacing}};
    for (const auto &[name, value] : doubles) log_debug("     :%20s = %f\n", name, value);
    log_debug("     :%20s = %d\n", "err_text", P.err_text);
    const std::pair<const char *, char> flags[] = {{"justification", P.justification},
                                                   {"vjustification", P.vjustification},
                                                   {"horiz_just", P.horiz_just},
                                                   {"proportional", P.proportional},
                                                   {"mirror", P.mirror},
                                                   {"direction", P.direction}};
    for (const auto &[name, value] : flags) log_debug("     :%20s = '%c'\n", name, value);
    log_debug("     :%20s = %f\n", "base_angle", P.base_angle);
    log_debug("     :%20s = %f, %f, %f\n", "origin", P.origin[0], P.origin[1], P.origin[2]);
    log_debug("     :%20s = %d\n", "text_frame", P.text_frame);
  }
  return 0;
}

// ---- lines, order, origins and characters ------------------------------------------------

void check_dim2_line_numbers(dim_check_state &s) {
  for (int c = 0; c < s.dim2->ntext; ++c) {
    Gco_char_block2 *b = s.dim2->text[c];
    if (b->nlines == 0) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->nlines = 0, changed to 1", s.gco_id, c);
      b->nlines = 1;
    }
    for (int k = 0; k < b->nstxt; ++k) {
      gco_dim2_stxt *S = b->stxt[k];
      if (S->nline == 0) {
        dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->nline = 0, changed to 1", s.gco_id, c,
                    k);
        S->nline = 1;
      }
      if (S->nline > b->nlines) {
        dim_finding(s,
                    "GCO_ID=%d, dim2->text[%d]->stxt[%d]->nline (%d) inconsistent with nlines "
                    "(%d)",
                    s.gco_id, c, k, S->nline, b->nlines);
        b->nlines = S->nline;
      }
    }
  }
}

namespace {

// orient_ref is -1 until a text with an orientation has been seen, and 0 from then on. A text
// without one copies that of text 0. If the first orientation turns up in a later text, it is
// copied back to all the texts before it, which is why the reference can then be 0.
void check_orient(dim_check_state &s, int c, int &orient_ref) {
  gco_dimension2 *d = s.dim2;
  // An orientation counts as set as soon as one entry differs from zero by more than 1e-6.
  auto is_set = [](const Gco_char_block2 *b) {
    for (const auto &row : b->orient)
      for (double v : row)
        if (std::fabs(v) > 1e-6) return true;
    return false;
  };
  Gco_char_block2 *b = d->text[c];
  const bool set = is_set(b);
  if (c == 0) {
    if (set)
      orient_ref = 0;
    else
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->orient not set", s.gco_id, 0);
    return;
  }
  if (!set) {
    if (orient_ref >= 0) std::memcpy(b->orient, d->text[orient_ref]->orient, sizeof b->orient);
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->orient not set", s.gco_id, c);
  } else if (orient_ref == -1) {
    for (int i = 0; i < c; ++i) std::memcpy(d->text[i]->orient, b->orient, sizeof b->orient);
    orient_ref = 0;
    dim_finding(s, "GCO_ID=%d, dim2->text[0]->orient not set", s.gco_id);
  }
}

// The sub-text with the lowest line comes first; the rest keep their order.
void order_stxts(dim_check_state &s, int c) {
  Gco_char_block2 *b = s.dim2->text[c];
  for (bool again = true; again;) {
    again = false;
    for (int k = 1; k < b->nstxt; ++k) {
      if (b->stxt[k]->nline >= b->stxt[0]->nline) continue;
      dim_finding(s,
                  "GCO_ID=%d, dim2->text[%d]->stxt[%d]->nline < prev stxt (should be in "
                  "ascending order)",
                  s.gco_id, c, k);
      std::swap(b->stxt[k], b->stxt[k - 1]);
      again = true;
      break;
    }
  }
}

// Closes gaps in the line numbers, going forward so that each correction counts for the next
// sub-text: 1, 4, 5 becomes 1, 2, 3.
void number_stxts(dim_check_state &s, int c) {
  Gco_char_block2 *b = s.dim2->text[c];
  int prev = b->stxt[0]->nline;
  for (int k = 1; k < b->nstxt; ++k) {
    int &line = b->stxt[k]->nline;
    bool lower = false;
    if (line != prev && line != prev + 1) {
      dim_finding(s,
                  "GCO_ID=%d, dim2->text[%d]->stxt[%d]->nline not consecutive with prev "
                  "stxt[%d]",
                  s.gco_id, c, k, k - 1);
      // A lower line is reported but kept, and prev stays at the higher value: in 2, 1, 3 the last
      // one is still consecutive with 2. second_pass later lifts lines that lie below the first.
      lower = line < prev;
      if (line > prev + 1) line = prev + 1;
    }
    if (!lower) prev = line;
  }
}

// Needs the order and numbering already settled, because it takes the first and last sub-texts as
// the ends of the line range.
void second_pass(dim_check_state &s, int c, int nlines_before) {
  Gco_char_block2 *b = s.dim2->text[c];
  gco_dim2_stxt *first = b->stxt[0];
  const int lo = first->nline;
  int last = lo;
  if (c > 0 && first->params.colour != s.tp[0].colour) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->colour change from text[0]??", s.gco_id, c,
                0);
    first->params.colour = s.tp[0].colour;
  }
  for (int k = 1; k < b->nstxt; ++k) {
    gco_dim2_stxt *S = b->stxt[k];
    if (S->nline < lo) {
      S->nline = lo;
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->nline < previous", s.gco_id, c, k);
    }
    // A mixed origin_in_use is only reported here; absolute_origins goes by the first sub-text.
    if (S->origin_in_use != first->origin_in_use)
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->origin_in_use change", s.gco_id, c, k);
    if (S->params.colour != s.tp[c].colour) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->colour change from prev??", s.gco_id, c,
                  k);
      S->params.colour = s.tp[c].colour;
    }
    last = S->nline;
  }
  if (b->nstxt > 1) {
    if (nlines_before != last - lo + 1) {
      b->nlines = last - lo + 1;
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[]->nline inconsistent with nlines", s.gco_id,
                  c);
    }
  } else if (first->nline > b->nlines) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[0]->nline inconsistent with nlines", s.gco_id,
                c);
  }
}

// An origin within 1e-5 of (0, 0) on both axes counts as not set, so a text really placed there
// cannot be told from one without an origin.
bool point_set(double x, double y) { return std::fabs(x) > 1e-5 || std::fabs(y) > 1e-5; }

// Turns a sub-text's absolute origin into a relative one at (0, 0). For sub-text 0 this also
// clears all the others, so absolute_origins reads (0, 0) for them on its later turns.
void make_relative(dim_check_state &s, int c, int k) {
  Gco_char_block2 *b = s.dim2->text[c];
  b->stxt[k]->origin = {0, 0};
  b->stxt[k]->origin_in_use = 0;
  dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->origin_in_use changed to REL", s.gco_id, c,
              k);
  if (k != 0) return;
  for (int j = 1; j < b->nstxt; ++j) {
    b->stxt[j]->origin = {0, 0};
    b->stxt[j]->origin_in_use = 0;
  }
}

// Step 3 of the absolute origins: the text origin from the reference.
void place_text_origin(dim_check_state &s, int c, int k, bool &T, const gco_point2 &R) {
  // T says whether the text has an origin. The first reference fills a missing one and sets T, so
  // later references replace it only when it lies outside the extents and they lie inside. If both
  // lie outside, the origin is kept and the case logged.
  Gco_char_block2 *b = s.dim2->text[c];
  auto inside = [&](double x, double y) {
    return x >= s.frame_min[0] && x <= s.frame_max[0] && y >= s.frame_min[1] && y <= s.frame_max[1];
  };
  if (!T) {
    T = true;
    b->origin.x = R.x, b->origin.y = R.y;
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->origin not set", s.gco_id, c);
  } else if (s.has_dim_extents && !inside(b->origin.x, b->origin.y)) {
    if (inside(R.x, R.y)) {
      b->origin.x = R.x, b->origin.y = R.y;
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->origin outside dim extents box??", s.gco_id, c);
    } else {
      dim_finding(s,
                  "GCO_ID=%d, (ERROR) dim2->text[%d]->origin and stxt[%d]->origin BOTH outside "
                  "dim extents box??",
                  s.gco_id, c, k);
    }
  }
  // The record follows x and y in every case; z was stored by check_dim2_stxt_lines and is not
  // changed here.
  s.tp[c].origin[0] = b->origin.x, s.tp[c].origin[1] = b->origin.y;
}

void absolute_origins(dim_check_state &s, int c) {
  Gco_char_block2 *b = s.dim2->text[c];
  if (b->stxt[0]->origin_in_use != 1) return;
  // T tells whether the text origin is known, V whether a sub-text has supplied a reference, and R
  // is that reference. When sub-text 0 and the text have no origin, but sub-text 1 has (5, 3),
  // then R and the text origin become (5, 3).
  bool T = point_set(b->origin.x, b->origin.y);
  bool V = true;
  gco_point2 R{};
  for (int k = 0; k < b->nstxt; ++k) {
    const gco_point2 o = b->stxt[k]->origin;
    const bool set = point_set(o.x, o.y);
    bool place = false;
    if (k == 0) {
      R = o;
      V = set;
      if (!set && s.dim2->ntext > 1)
        dim_finding(s, "GCO_ID=%d, ABS ORIGIN, dim2->text[%d]->stxt[%d]->origin not set?? ",
                    s.gco_id, c, 0);
      place = set;
    } else if (!V) {
      R = o;
      V = place = set;
    } else {
      if (set && std::fabs(o.x - R.x) < 1e-4 && std::fabs(o.y - R.y) < 1e-4)
        dim_finding(s,
                    "GCO_ID=%d, ABS ORIGIN - no change, Overwrite of dim2->text[%d]->stxt[%d]"
                    "->origin and prev stxt",
                    s.gco_id, c, k);
      // The reference moves to the lower left of the origins seen, per axis: (5, 3) and then (4,
      // 7) give (4, 3).
      if (set) R = {std::fmin(R.x, o.x), std::fmin(R.y, o.y)};
      place = true;
    }
    if (place) {
      place_text_origin(s, c, k, T, R);
    } else {
      if (s.dim2->ntext > 1)
        log_debug("ERROR_XXX: (gco id=%d), dim2->text[%d], abs subtext origins not set\n", s.gco_id,
                  c);
      // With no origin for either the text or this sub-text, the absolute flag is kept and a later
      // sub-text may still supply the reference. If the text has its own origin, the sub-text
      // becomes relative to that.
      if (!T) continue;
    }
    make_relative(s, c, k);
  }
}

// Works on sub-texts that are not UTF-8 and have characters. The line breaks counted here, per
// text and in total, are what split_dim2_newlines goes by, so this has to run first.
void check_characters(dim_check_state &s, int c) {
  Gco_char_block2 *b = s.dim2->text[c];
  for (int k = 0; k < b->nstxt; ++k) {
    gco_dim2_stxt *S = b->stxt[k];
    if (stxt_is_utf8(S) || !S->string || !S->string->gco_chars) continue;
    for (int i = 0; i < S->string->nchars; ++i) {
      int &code = S->string->gco_chars[i];
      // A negative code is a byte that was read as signed: -124 becomes 132. Corrected before the
      // line break test, so the test sees the final code.
      if (code < 0) {
        code += 256;
        dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[%d]->string->gco_chars[%d] < 0", s.gco_id,
                    c, k, i);
      }
      if (code == 10 || code == 13) ++s.tp[c].nl_char, ++s.nl_total;
    }
  }
}

} // namespace

// Requires the records from check_dim2_text_params. Texts without sub-texts are skipped, since the
// steps below read stxt[0] unchecked.
void check_dim2_stxt_lines(dim_check_state &s) {
  int orient_ref = -1;
  for (int c = 0; c < s.dim2->ntext; ++c) {
    Gco_char_block2 *b = s.dim2->text[c];
    if (b->nstxt <= 0) continue;
    const int nlines_before = b->nlines;
    check_orient(s, c, orient_ref);
    // Sorting comes before numbering, and numbering before second_pass, as each relies on the
    // result of the one before. A text with a characteristic keeps its sub-text order.
    if (s.tp[c].characteristic == 0) order_stxts(s, c);
    number_stxts(s, c);
    second_pass(s, c, nlines_before);
    // Stored before absolute_origins, which may replace x and y but leaves z alone.
    s.tp[c].origin[0] = b->origin.x, s.tp[c].origin[1] = b->origin.y,
    s.tp[c].origin[2] = b->origin.z;
    absolute_origins(s, c);
    check_characters(s, c);
  }
}

// Splits at the first break in a sub-text and puts the remainder in a new one right after it. The
// loop visits that one next, so further breaks are split in turn: A, 10, B, 10, C becomes A and
// the rest, then B and C. The break itself is dropped.
int split_stxt_at_newlines(dim_check_state &s, int t) {
  Gco_char_block2 *b = s.dim2->text[t];
  for (int k = 0; k < b->nstxt; ++k) {
    gco_dim2_stxt *S = b->stxt[k];
    if (stxt_is_utf8(S)) continue;
    std::vector<int> chars = stxt_chars(S);
    size_t at = 0;
    while (at < chars.size() && chars[at] != 10 && chars[at] != 13) ++at;
    if (at == chars.size()) continue;
    gco_dim2_stxt *next = copy_dimension2_stxt(S);
    auto **grown = static_cast<gco_dim2_stxt **>(
        std::realloc(b->stxt, sizeof(gco_dim2_stxt *) * static_cast<size_t>(b->nstxt + 1)));
    // realloc may succeed where the copy fails. The old pointer is then no longer valid, so the
    // grown array must still be stored before leaving.
    if (!next || !grown) {
      free_dimension2_stxt(&next);
      if (grown) b->stxt = grown;
      log_error("ERROR: no memory to split dim2 id %d text %d at its line breaks\n", s.gco_id, t);
      return 0;
    }
    b->stxt = grown;
    for (int j = b->nstxt; j > k + 1; --j) {
      b->stxt[j] = b->stxt[j - 1];
      ++b->stxt[j]->nline;
    }
    ++next->nline;
    b->stxt[k + 1] = next;
    ++b->nstxt;
    ++b->nlines;
    std::vector<int> before(chars.begin(), chars.begin() + static_cast<long>(at));
    std::vector<int> after(chars.begin() + static_cast<long>(at) + 1, chars.end());
    // An empty half gets a single space, so that neither sub-text is left without characters.
    set_stxt_chars(S, before.empty() ? std::vector<int>{32} : before);
    set_stxt_chars(next, after.empty() ? std::vector<int>{32} : after);
  }
  return 0;
}

// Touches just the texts in which check_characters counted a break.
void split_dim2_newlines(dim_check_state &s) {
  if (s.nl_total == 0) return;
  for (int t = 0; t < s.dim2->ntext; ++t)
    if (s.tp[t].nl_char != 0) split_stxt_at_newlines(s, t);
}

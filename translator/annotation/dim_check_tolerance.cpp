// The consistency check's tolerance text: a true dimension whose tolerances
// are shown but have no text gets an upper tolerance text with the values.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dim_check.h"
#include "rk_shell.h"

namespace {

// The Code values go into sub-texts with their own character codes, the Byte values into UTF-8
// ones; 177 and 176 are the Unicode numbers of the two signs.
constexpr int kPlusMinusCode = 132, kPlusMinusByte = 177;
constexpr int kDegreeCode = 130, kDegreeByte = 176;
constexpr int kMaxPrecision = 17; // what a double carries

// The appended tolerance text: a copy of text 0's first sub-text at 0.75 of
// its size, text 0's flags, angle and orientation.
Gco_char_block2 *new_tolerance_block(const Gco_char_block2 *t0) {
  Gco_char_block2 *T = create_dimension2_text(0);
  if (!T) return nullptr;
  T->text_type = 2;
  T->nlines = 1;
  T->params = t0->params;
  std::memcpy(T->orient, t0->orient, sizeof T->orient);
  T->orientation_relative_to = t0->orientation_relative_to;
  T->text_orientation = t0->text_orientation;
  T->text_to_dim_line_dist = t0->text_to_dim_line_dist;
  T->stxt = static_cast<gco_dim2_stxt **>(std::calloc(2, sizeof(gco_dim2_stxt *)));
  gco_dim2_stxt *S = T->stxt ? copy_dimension2_stxt(t0->stxt[0]) : nullptr;
  if (!S) {
    free_dimension2_text(&T);
    return nullptr;
  }
  S->params.height *= 0.75;
  S->params.width *= 0.75;
  T->stxt[0] = S;
  T->nstxt = 1;
  return T;
}

// The reference text the tolerance follows: -1 when none.
int reference_text(const dim_check_state &s, int T) {
  // The text in use_val wins. A suffix without it gives no reference. Otherwise the last text that
  // lies more than 0.01 beyond all earlier ones in x or y is taken: origins (0, 0), (20, 0), (10,
  // 0) give text 1.
  if (s.use_val >= 0) return s.use_val;
  if (s.suffix_idx >= 0) return -1;
  int ref = -1;
  double mx = -1e20, my = -1e20;
  for (int i = 0; i < s.dim2->ntext; ++i) {
    if (i == T) continue;
    const gco_point3 &o = s.dim2->text[i]->origin;
    if (o.x - mx > 0.01 || o.y - my > 0.01) ref = i;
    mx = std::fmax(mx, o.x), my = std::fmax(my, o.y);
  }
  return ref;
}

// The characters of one tolerance line: sign, value, degree sign; ',' for
// '.' when the separator says so.
std::vector<int> tolerance_chars(const std::string &value, bool utf8, int lead, bool degree,
                                 bool point) {
  std::vector<int> out;
  if (lead) out.push_back(lead);
  for (char c : value) out.push_back(c == '.' && !point ? ',' : static_cast<unsigned char>(c));
  if (degree) out.push_back(utf8 ? kDegreeByte : kDegreeCode);
  return out;
}

} // namespace

std::string tolerance_string(double value, int precision, bool strip, bool &zero) {
  // With at most 17 decimals even the largest double, 309 digits before the point, fits the
  // buffer. to_chars ignores the locale, so the separator is a point here and tolerance_chars can
  // swap it for a comma.
  const int p = precision < 0 ? 0 : precision > kMaxPrecision ? kMaxPrecision : precision;
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, p);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  zero = std::fabs(value) < 1e-9;
  // Zero is shown without decimals: 0.000 becomes 0.
  if (zero) text.resize(1);
  // Only decimals are stripped: "10" keeps its zero.
  if (strip && text.find('.') != std::string::npos)
    while (text.size() > 1 && text.back() == '0') text.pop_back();
  return text;
}

// Expects the tolerance text to be the last one, with one sub-text whose characters are replaced
// here. Places the text, then writes one line for equal tolerances or two for different ones.
int check_dim2_tolerance_text(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  const int t = d->ntext - 1;
  Gco_char_block2 *T = d->text[t];
  const gco_dim2_value_format *f = d->appearance ? d->appearance->first_value : nullptr;
  bool strip = true, point = true, degree = false;
  int precision = 0;
  if (f) {
    // A blank leaves the default, which is to strip trailing zeros.
    if (f->suppress_trailing_zeros != ' ') strip = f->suppress_trailing_zeros == 'y';
    point = f->decimal_separator != ',';
    degree = d->dim_type == 2 && std::strcmp(f->units, "DEGREES") == 0;
    precision = f->toler_precision;
  }
  if (precision > kMaxPrecision)
    log_warn("Warning - dim2 id %d: tolerance precision %d cut to %d decimals\n", s.gco_id,
             precision, kMaxPrecision);
  // Stays in force when no reference text is found; otherwise x and y are replaced below and only
  // z remains.
  T->origin = d->text[0]->origin;
  const double theta = T->params.base_angle;
  const int R = reference_text(s, t);
  if (R < 0) {
    log_debug("ERROR: inserting tolerance text[%d] origin\n", t);
  } else {
    const Gco_char_block2 *r = d->text[R];
    int N = 0;
    for (int k = 0; k < r->nstxt; ++k) N += r->stxt[k]->string ? r->stxt[k]->string->nchars : 0;
    // Estimated length of the reference text, laid off along its angle: 5 characters of width 2.0
    // at spacing 1.3 move the origin by 13.
    const double w =
        r->nstxt > 0 ? N * r->stxt[0]->params.width * r->stxt[0]->params.inter_char_spacing : 0;
    T->origin.x = r->origin.x + std::cos(theta) * w;
    T->origin.y = r->origin.y + std::sin(theta) * w;
  }
  bool lower_zero = false, upper_zero = false;
  const std::string L = tolerance_string(d->lower_tol_value[0], precision, strip, lower_zero);
  const std::string U = tolerance_string(d->upper_tol_value[0], precision, strip, upper_zero);
  gco_dim2_stxt *S0 = T->stxt[0];
  const bool utf8 = stxt_is_utf8(S0);
  const double char_w = S0->params.width * S0->params.inter_char_spacing;
  // The suffix moves behind the tolerance; the extra character leaves room for the leading sign.
  if (s.suffix_idx >= 0) {
    gco_point3 &o = d->text[s.suffix_idx]->origin;
    const double w = (static_cast<double>(U.size()) + 1) * char_w;
    o.x = T->origin.x + std::cos(theta) * w;
    o.y = T->origin.y + std::sin(theta) * w;
  }
  const double scale = std::pow(10.0, std::min(precision, kMaxPrecision));
  // Both values are compared without sign, in units of the last decimal. At two decimals, 0.10 and
  // -0.10 both give 10 and share one plus-minus line, while 0.20 and -0.05 give 20 and 5 and need
  // two.
  const double u = std::fabs(std::strtod(U.c_str(), nullptr) * scale);
  const double l = std::fabs(std::strtod(L.c_str(), nullptr) * scale);
  if (std::fabs(u - l) <= 1) {
    // The value's own sign is dropped, since the plus-minus sign takes its place.
    const std::string v =
        !U.empty() && !std::isdigit(static_cast<unsigned char>(U[0])) ? U.substr(1) : U;
    set_stxt_chars(S0,
                   tolerance_chars(v, utf8, utf8 ? kPlusMinusByte : kPlusMinusCode, degree, point));
    return 0;
  }
  log_debug("INFO : Upper/Lower tols differ (%f, %f) - tolerance type needs changing?\n",
            d->lower_tol_value[0], d->upper_tol_value[0]);
  if (d->appearance && d->appearance->first_value) d->appearance->first_value->tolerance_type = 6;
  s.tp[0].tol_type = 5;
  // The copy carries the size, colour and font over to the lower line; its characters are replaced
  // at the end.
  gco_dim2_stxt *S1 = copy_dimension2_stxt(S0);
  auto **grown = static_cast<gco_dim2_stxt **>(std::realloc(T->stxt, 2 * sizeof(gco_dim2_stxt *)));
  if (!S1 || !grown) {
    free_dimension2_stxt(&S1);
    if (grown) T->stxt = grown;
    log_error("ERROR: no memory for the lower tolerance of dim2 id %d\n", s.gco_id);
    return 0;
  }
  T->stxt = grown;
  T->stxt[1] = S1;
  T->nstxt = 2;
  S1->nline = S0->nline + 1;
  ++T->nlines;
  // A plus is added only to a non-zero value that starts with a digit: 0.2 becomes +0.2, while
  // -0.1 keeps its minus and 0 has no sign.
  auto sign = [](const std::string &v, bool zero) {
    return !v.empty() && std::isdigit(static_cast<unsigned char>(v[0])) && !zero ? '+' : 0;
  };
  set_stxt_chars(S0, tolerance_chars(U, utf8, sign(U, upper_zero), degree, point));
  set_stxt_chars(S1, tolerance_chars(L, utf8, sign(L, lower_zero), degree, point));
  return 0;
}

// Acts only if tolerances are shown and have values, and tol_flags is 0. Text 0 must have a
// sub-text to copy.
void insert_dim2_tolerance_text(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  if (s.tp.empty() || s.tp[0].tol_show != 'y' || s.tp[0].tol_val != 1 || s.tol_flags != 0) return;
  if (d->nvals <= 0 || !d->lower_tol_value || !d->upper_tol_value || d->text[0]->nstxt <= 0) return;
  dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, tolerance set, but no tol stxt", s.gco_id,
              d->dim_type);
  Gco_char_block2 *T = new_tolerance_block(d->text[0]);
  if (append_dim2_text(d, T) < 0) {
    free_dimension2_text(&T);
    log_error("ERROR: no memory for the tolerance text of dim2 id %d\n", s.gco_id);
    return;
  }
  check_dim2_tolerance_text(s);
  // The new text needs its record before the layout check, which writes to it and gives the text
  // the recorded angle of text 0.
  add_tparam(s);
  check_dim2_text_layout(s, d->ntext - 1);
}

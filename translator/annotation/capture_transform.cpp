// The turn of an annotation towards a capture that looks at its back (the
// annotation flip mode): from the annotation's text frame, the capture's
// axes and the annotation's box centre, the 4 x 4 transform of its entry in
// the capture's visibility list; with the small 3 x 3 operations around it.
#include <cmath>
#include <cstring>

#include "kmd.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

// a and b point in opposite directions (and are not perpendicular).
bool opposed(const double *a, const double *b) {
  // For unit vectors g is 1 - sin of the angle between them, so it falls to 0 as they become
  // perpendicular. The limit of 1e-4 drops angles within about 0.8 degrees of a right angle, where
  // the sign of the dot product could be mere rounding noise.
  double c[3];
  vec_cross_to(a, b, c);
  const double g = std::fabs(vec_length(a) * vec_length(b) - vec_length(c));
  return vec_dot(a, b) < 0 && g > 1e-4;
}

// Null for a slot of another type. The body itself is not tested here, so callers must still check
// the pointer they get.
const gco_dimension2 *dimension2_at(gco_data *slots, int id) {
  const gco_data *s = view_slot(slots, id);
  if (!s || !s->header || s->header->type != GCO_DIMENSION2) return nullptr;
  return static_cast<const gco_dimension2 *>(s->body);
}

// Accepts the null that dimension2_at may return, so callers need only test the final pointer;
// text[0] may itself be null.
const Gco_char_block2 *first_text_block(const gco_dimension2 *d) {
  return d && d->text && d->ntext > 0 ? d->text[0] : nullptr;
}

// The added row and column are those of the identity, so a product of embedded matrices carries
// the plain 3 x 3 product in its upper left corner.
void embed(const double m3[9], double m4[16]) {
  const double out[16] = {m3[0], m3[1], m3[2], 0, m3[3], m3[4], m3[5], 0,
                          m3[6], m3[7], m3[8], 0, 0,     0,     0,     1};
  std::memcpy(m4, out, sizeof out);
}

void log_matrix4(const char *label, const double m[16]) {
  log_debug("%s\n", label);
  for (int r = 0; r < 4; ++r)
    log_debug("[%g %g %g %g]\n", m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
}

void log_rows(const char *tag, const double m[9]) {
  for (int r = 0; r < 3; ++r)
    log_debug("%s [%g %g %g]\n", tag, m[3 * r], m[3 * r + 1], m[3 * r + 2]);
}

} // namespace

int get_dim2_text_frame(gco_data *slots, int id, double P[9]) {
  const Gco_char_block2 *t = first_text_block(dimension2_at(slots, id));
  if (!t) return 0;
  // The indices are swapped on purpose: row r of P gathers element r of the three orient rows.
  // capture_pmi_transform then reads P, P + 3 and P + 6 as the x, y and z axes of the text.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) P[3 * r + c] = t->orient[c][r];
  return 1;
}

// The rows of C are the view's x axis, its y axis and their cross product, the same row layout as
// P, so the two can be compared axis by axis. C is left untouched when 0 is returned.
int get_view3d_axes(gco_data *slots, int id, double C[9]) {
  const gco_data *s = view_slot(slots, id);
  if (!s || !s->header || s->header->type != GCO_VIEW_3D || !s->body) return 0;
  const auto *v = static_cast<const gco_view_3d *>(s->body);
  std::memcpy(C, v->x_axis, 3 * sizeof(double));
  std::memcpy(C + 3, v->y_axis, 3 * sizeof(double));
  vec_cross_to(v->x_axis, v->y_axis, C + 6);
  return 1;
}

// ROT turns by twice the sum of base angle and slant: 0.1 and 0.2 give theta = 0.6. Without a text
// block the angles count as 0, so ROT is still written, as the identity, and only the result tells
// the difference.
int get_dim2_text_angles(gco_data *slots, int id, double ROT[9]) {
  const Gco_char_block2 *t = first_text_block(dimension2_at(slots, id));
  const double a = t ? t->params.base_angle : 0;
  const double b = t && t->stxt && t->nstxt > 0 && t->stxt[0] ? t->stxt[0]->params.slant : 0;
  const double theta = 2 * (a + b), c = std::cos(theta), s = std::sin(theta);
  const double rows[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
  std::memcpy(ROT, rows, sizeof rows);
  return t ? 1 : 0;
}

// Inverse by cofactors: c0, c1 and c2 serve both the determinant and the first column of the
// result. The limit on the determinant is absolute, so a matrix of very small scale counts as
// singular too; out is then left unchanged. The inverse is built in a local array, so out may be m
// itself.
int invert_matrix3(const double m[9], double out[9]) {
  const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8],
               c2 = m[3] * m[7] - m[4] * m[6];
  const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
  if (std::fabs(det) <= 1e-5) return 0;
  const double inv[9] = {
      c0 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
      c1 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
      c2 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
  std::memcpy(out, inv, sizeof inv);
  return 1;
}

int invert_matrix3_by_minors(const double m[9], double out[9]) { return invert_matrix3(m, out); }

// Rounds to two decimals: 1.236 becomes 123.6, then 124, then 1.24. An exact half goes down, as
// the test is strictly greater than 0.5.
double round_to_hundredths(double x) {
  if (std::fabs(x) <= 0.01) return 0;
  const double scaled = 100 * x, whole = std::floor(scaled);
  const double y = scaled - whole > 0.5 ? whole + 1 : whole;
  // A single hundredth also collapses to 0, so 0.014 gives 0 and 0.016 gives 0.02; no result has a
  // magnitude of 0.01.
  return std::fabs(y) <= 1 ? 0 : y / 100;
}

// Equality is that of the rounded values, not a tolerance on the difference: 0.014 equals 0, yet
// 0.0149 and 0.0151 differ because they round to 0 and 0.02.
int matrices_equal_rounded(const double a[9], const double b[9]) {
  for (int k = 0; k < 9; ++k)
    if (round_to_hundredths(a[k]) != round_to_hundredths(b[k])) return 0;
  return 1;
}

// Returns 0 for the identity and 1 for every other matrix, half turn or not; which kind it was
// goes to the log alone.
int classify_rotation(const double m[9]) {
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (matrices_equal_rounded(m, identity)) return 0;
  static const struct {
    double d[3];
    const char *text;
  } turns[] = {{{1, -1, -1}, "Rotation about X axis"},
               {{-1, 1, -1}, "Rotation about Y axis"},
               {{-1, -1, 1}, "Rotation about Z axis"}};
  for (const auto &t : turns) {
    const double diag[9] = {t.d[0], 0, 0, 0, t.d[1], 0, 0, 0, t.d[2]};
    if (matrices_equal_rounded(m, diag)) {
      log_debug("%s\n", t.text);
      return 1;
    }
  }
  log_debug("Complex transformation (ignore)\n");
  for (int c = 0; c < 3; ++c) log_debug("T [%g %g %g]\n", m[c], m[3 + c], m[6 + c]);
  return 1;
}

// Swaps a half turn about an axis for its negation, for example diag(-1, -1, 1) for diag(1, 1,
// -1). Any other matrix is copied as it is.
void negate_half_turn(const double m[9], double out[9]) {
  std::memcpy(out, m, 9 * sizeof(double));
  static const double pairs[3][2][3] = {
      {{-1, -1, 1}, {1, 1, -1}}, {{1, -1, -1}, {-1, 1, 1}}, {{-1, 1, -1}, {1, -1, 1}}};
  for (const auto &p : pairs) {
    const double from[9] = {p[0][0], 0, 0, 0, p[0][1], 0, 0, 0, p[0][2]};
    // A bytewise comparison without rounding: an entry of -0.0 or 0.9999999 is enough to prevent a
    // match.
    if (std::memcmp(from, m, sizeof from) != 0) continue;
    const double to[9] = {p[1][0], 0, 0, 0, p[1][1], 0, 0, 0, p[1][2]};
    std::memcpy(out, to, sizeof to);
    return;
  }
}

// The product is b . a, not a . b: row i of b is combined with column j of a. The local r lets out
// be the same array as a or b.
void matrix3_multiply(const double a[9], const double b[9], double out[9]) {
  double r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = b[3 * i] * a[j] + b[3 * i + 1] * a[3 + j] + b[3 * i + 2] * a[6 + j];
  std::memcpy(out, r, sizeof r);
}

// m is both operand and result, so the product is formed in r first.
void matrix4_premultiply(const double a[16], double m[16]) {
  double r[16];
  kmdMatrixMultiply(r, a, m);
  std::memcpy(m, r, sizeof r);
}

int is_noa_dimension(gco_data *slots, int id) {
  const gco_dimension2 *d = dimension2_at(slots, id);
  return d && d->dim_type == 27 ? 1 : 0;
}

namespace {

// T(c) . R . T(-c) with the translation in the fourth column.
void about_centre(const double c[3], const double R[9], double out[16]) {
  double r4[16], t[16] = {1, 0, 0, c[0], 0, 1, 0, c[1], 0, 0, 1, c[2], 0, 0, 0, 1},
                 back[16] = {1, 0, 0, -c[0], 0, 1, 0, -c[1], 0, 0, 1, -c[2], 0, 0, 0, 1};
  embed(R, r4);
  double tmp[16];
  kmdMatrixMultiply(tmp, t, r4);
  kmdMatrixMultiply(out, tmp, back);
}

} // namespace

// On return c holds the translation column of the combined matrix, c - R . c, and no longer the
// centre. With c = (1, 2, 3) and R = diag(-1, -1, 1) it becomes (2, 4, 0).
void rotate_about_centre(double c[3], const double R[9]) {
  double m[16];
  about_centre(c, R, m);
  for (int j = 0; j < 3; ++j) c[j] = m[4 * j + 3];
}

void log_global_capture_transform(const double c[3], const double R[9]) {
  double m[16];
  about_centre(c, R, m);
  // Moves the translation from the fourth column to the fourth row, the layout
  // capture_pmi_view_transform also delivers.
  for (int j = 0; j < 3; ++j) {
    m[12 + j] = m[4 * j + 3];
    m[4 * j + 3] = 0;
  }
  log_matrix4("Global X (final result)", m);
}

// Prepares the matrices that capture_pmi_view_transform combines. On 0 some of them may already be
// written, so the caller must not use any of them.
int capture_pmi_transform(gco_data *slots, int view, int annotation, double C[9], double P[9],
                          double Pinv[9], double F[9], double ROT[9]) {
  log_debug("Capture-PMI  [%d]-[%d] calc view trans \n", view, annotation);
  if (!get_dim2_text_frame(slots, annotation, P)) return 0;
  log_rows("PMI", P);
  if (!get_view3d_axes(slots, view, C)) return 0;
  log_rows("CAP", C);
  // s tells whether the x axes of text and capture agree. It picks the signs so that F has
  // determinant +1 and is a half turn, never a mirror.
  const double s = vec_dot(P, C) < 0 ? -1 : 1;
  std::memset(F, 0, 9 * sizeof(double));
  // With z axes opposed, s = 1 gives diag(1, -1, -1), a half turn about x, and s = -1 gives
  // diag(-1, 1, -1), one about y.
  if (opposed(P + 6, C + 6)) {
    F[0] = s, F[4] = -s, F[8] = -1;
  } else if (opposed(P + 3, C + 3)) {
    // With only the y axes opposed, s = 1 again gives the half turn about x, but s = -1 gives
    // diag(-1, -1, 1), the one about z.
    F[0] = s, F[4] = -1, F[8] = -s;
  } else {
    // Neither axis is opposed, so the text needs no flip and there is no transform to report.
    return 0;
  }
  get_dim2_text_angles(slots, annotation, ROT);
  log_rows("ROT", ROT);
  return invert_matrix3(P, Pinv);
}

// C is embedded for the log only; its effect on the result is already contained in F.
void capture_pmi_view_transform(const double c[3], const double C[9], const double P[9],
                                const double Pinv[9], const double F[9], const double ROT[9],
                                double out[16]) {
  double c4[16], p4[16], pi4[16], f4[16], r4[16];
  embed(C, c4);
  embed(P, p4);
  embed(Pinv, pi4);
  embed(F, f4);
  embed(ROT, r4);
  double pos[16] = {1, 0, 0, c[0], 0, 1, 0, c[1], 0, 0, 1, c[2], 0, 0, 0, 1},
         neg[16] = {1, 0, 0, -c[0], 0, 1, 0, -c[1], 0, 0, 1, -c[2], 0, 0, 0, 1};
  double m[16];
  std::memcpy(m, pos, sizeof m);
  // Builds T(c) . Pinv . F . ROT . P . T(-c). Read from the right, a point is taken relative to
  // the box centre, into the text frame, turned by ROT, flipped by F, and brought back. The
  // factors do not commute in general, so their order must stay.
  for (const double *next : {pi4, f4, r4, p4, neg}) {
    double r[16];
    kmdMatrixMultiply(r, m, next);
    std::memcpy(m, r, sizeof r);
  }
  // The product carries its translation in the fourth column; the output wants it in elements 12
  // to 14.
  for (int j = 0; j < 3; ++j) {
    m[12 + j] = m[4 * j + 3];
    m[4 * j + 3] = 0;
  }
  std::memcpy(out, m, sizeof m);
  log_matrix4("captrans4x4", c4);
  log_matrix4("bboxPos", pos);
  log_matrix4("pmi_inv4x4", pi4);
  log_matrix4("rot4x4", r4);
  log_matrix4("pmi_orient4x4", p4);
  log_matrix4("flip4x4", f4);
  log_matrix4("bboxNeg", neg);
  log_matrix4("out4x4", out);
}

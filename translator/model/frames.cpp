// Small shared helpers of the body records: string copies and the two frame
// tests of the constructors, which take directions of any finite size.
#include "model_internal.h"

#include <algorithm>
#include <cmath>

char *gco_strdup(const char *text, const char *operation, bool *failed) {
  if (!text) return nullptr;
  char *copy = strdup(text);
  if (!copy) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    *failed = true;
  }
  return copy;
}

namespace {

// v divided by its largest component, for lengths whose squares overflow;
// false when v holds no finite direction (zero, infinite or NaN components).
bool scaled_down(const double v[3], double out[3]) {
  const double m = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (!std::isfinite(m) || !(m > 0)) return false;
  for (int i = 0; i < 3; ++i) out[i] = v[i] / m;
  return std::isfinite(out[0] + out[1] + out[2]);
}

double square_of(const double v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

} // namespace

int gco_normalise(double v[3]) {
  const double square = square_of(v);
  if (!std::isfinite(square)) {
    // Components past about 1e154 overflow the square; the direction is kept.
    double s[3];
    if (!scaled_down(v, s)) return -1;
    const double inverse = 1.0 / std::sqrt(square_of(s));
    for (int i = 0; i < 3; ++i) v[i] = s[i] * inverse;
    return 0;
  }
  if (square < 1e-10) return -1;
  const double inverse = 1.0 / std::sqrt(square);
  for (int i = 0; i < 3; ++i) v[i] *= inverse;
  return 0;
}

int gco_unit_cross(const double a[3], const double b[3], double out[3], double tol) {
  const double aa = square_of(a), bb = square_of(b);
  if (aa < tol * tol || bb < tol * tol) return -1;
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double lc = std::sqrt(square_of(c));
  if (!std::isfinite(lc * aa * bb)) {
    // Overflowing inputs: the same product of directions scaled to at most 1
    // (the sine test is scale-free), or no product for non-finite inputs.
    double sa[3], sb[3];
    if (!scaled_down(a, sa) || !scaled_down(b, sb)) return -1;
    return gco_unit_cross(sa, sb, out, tol);
  }
  if (lc / (std::sqrt(aa) * std::sqrt(bb)) < tol) return -1;
  const double inverse = 1.0 / lc;
  for (int i = 0; i < 3; ++i) out[i] = c[i] * inverse;
  return 0;
}

void gco_keep_settled(const double *given, double *made, int n) {
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(made[i] - given[i]) <= 1e-12)) return;
  for (int i = 0; i < n; ++i) made[i] = given[i];
}

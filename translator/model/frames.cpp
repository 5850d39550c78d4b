// Small shared helpers of the body records: string copies and the two frame
// tests of the constructors.
#include "model_internal.h"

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

int gco_normalise(double v[3]) {
  const double square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (square < 1e-10) return -1;
  const double inverse = 1.0 / std::sqrt(square);
  for (int i = 0; i < 3; ++i) v[i] *= inverse;
  return 0;
}

int gco_unit_cross(const double a[3], const double b[3], double out[3], double tol) {
  const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2];
  const double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  if (aa < tol * tol || bb < tol * tol) return -1;
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                       a[0] * b[1] - a[1] * b[0]};
  const double lc = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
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

// Point operations of the entity transform that the geometry kernel also
// uses. Points are row vectors: p becomes p.L, L the first nine values of M.
#include "rk_repair.h"

namespace {

void times_linear(const double *M, double *p) {
  const double x = p[0], y = p[1], z = p[2];
  for (int j = 0; j < 3; ++j) p[j] = x * M[j] + y * M[3 + j] + z * M[6 + j];
}

template <typename F>
int each_string_point(gco_string *string, F f) {
  if (!string) return -1;
  for (int s = 0; string->segments && s < string->nsegs; ++s) {
    gco_segment &seg = string->segments[s];
    for (int i = 0; seg.points && i < seg.npoints; ++i) f(seg.points + 3 * i);
  }
  return 0;
}

} // namespace

void vector_add(const double *a, const double *b, double *out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

int rotate_string_points(const double *M, gco_string *string) {
  return each_string_point(string, [M](double *p) { times_linear(M, p); });
}

int translate_string_points(const double *T, gco_string *string) {
  return each_string_point(string, [T](double *p) { vector_add(p, T, p); });
}

int rotate_pcurve(const double *M, gco_pcurve *pcurve) {
  if (!pcurve) return -1;
  free_pcurve_eval_data(&pcurve->spans);
  for (int i = 0; pcurve->points && i < pcurve->npoints; ++i) times_linear(M, pcurve->points + 4 * i);
  times_linear(M, pcurve->origin);
  free_pcurve_eval_data(&pcurve->spans);
  return 0;
}

int translate_pcurve(const double *T, gco_pcurve *pcurve) {
  if (!pcurve) return -1;
  for (int i = 0; pcurve->points && i < pcurve->npoints; ++i)
    vector_add(pcurve->points + 4 * i, T, pcurve->points + 4 * i);
  free_pcurve_eval_data(&pcurve->spans);
  return 0;
}

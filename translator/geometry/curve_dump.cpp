// Dumps of curve entities that evaluate them: their points and a sampling of
// a parameter range, for the repairs' traces.
#include "geometry_internal.h"

#include <algorithm>
#include <vector>

#include "rk_shell.h"

namespace {

// n parameters from the range start in steps of (end - start) / n (the end
// itself is not sampled).
std::vector<double> sample_params(int n, const double range[2]) {
  // n must be at least 1, since the first element is written unconditionally; dump_curve_samples
  // keeps to this by clamping.
  std::vector<double> t(n);
  t[0] = range[0];
  for (int i = 1; i < n; ++i) t[i] = t[i - 1] + (range[1] - range[0]) / n;
  return t;
}

bool sample(gco_data *slots, int id, int n, const double range[2], std::vector<double> &points) {
  const std::vector<double> t = sample_params(n, range);
  points.assign(3L * n, 0.0);
  return eval_curve_points(slots, id, n, t.data(), 0, points.data()) == 0;
}

} // namespace

void dump_curve_points(gco_data *slots, int id) {
  // The body is read only when the slot has a valid type, so an id that slot_body_type rejects
  // never indexes the slots.
  void *b = slot_body_type(slots, id) >= 0 ? slots[id].body : nullptr;
  switch (slot_body_type(slots, id)) {
    case GCO_CONIC: {
      const double t[5] = {0, 0.05, 0.5, 0.95, 1};
      double p[15];
      if (eval_curve_points(slots, id, 5, t, 1, p) != 0) return;
      log_info("----------- GCO CONIC EVALUATED POINTS ------------\n");
      for (int i = 0; i < 5; ++i)
        log_info("     X %.9f Y %.9f Z %.9f,\n", p[3 * i], p[3 * i + 1], p[3 * i + 2]);
      return;
    }
    case GCO_STRING: {
      const auto *s = static_cast<const gco_string *>(b);
      log_info("----------- GCO STRING CONTROL POINTS   -----------\n");
      for (int k = 0; s->segments && k < s->nsegs; ++k) {
        const gco_segment &seg = s->segments[k];
        for (int i = 0; seg.points && i < seg.npoints; ++i)
          log_info("     X %.9f Y %.9f Z %.9f,\n", seg.points[3 * i], seg.points[3 * i + 1],
                   seg.points[3 * i + 2]);
        log_info(" \n");
      }
      log_info("---------------------- END ---------------------------\n");
      return;
    }
    case GCO_PCURVE:
      dump_pcurve_points(static_cast<const gco_pcurve *>(b));
      return;
    default:
      return;
  }
}

// Samples the range, adds up the chords between neighbouring samples and, where these lie closer
// than the spacing on average, samples again with fewer points. At most 20 points are logged, and
// nothing if an evaluation fails.
void dump_curve_samples(gco_data *slots, int id, int count, const double range[2], double spacing,
                        const char *prefix) {
  int n = std::clamp(count, 1, 20);
  std::vector<double> p;
  if (!sample(slots, id, n, range, p)) return;
  double length = 0;
  for (int i = 1; i < n; ++i) {
    double d;
    point_distance(&p[3 * (i - 1)], &p[3 * i], &d);
    length += d;
  }
  if (length < (n - 1) * spacing) {
    // The small deduction stops an exact multiple from gaining a point: with spacing 1, a length
    // of 4.5 gives 5 samples but a length of 4 gives 4. The new count is below the old one,
    // because length / spacing is less than n - 1 here.
    n = spacing > length ? 1 : static_cast<int>((length - 0.001 * spacing) / spacing) + 1;
    // A single sample needs no new evaluation, as the first point in p is already the range start.
    if (n > 1 && !sample(slots, id, n, range, p)) return;
  }
  for (int i = 0; i < n; ++i)
    log_info("%s%.4f, %.4f, %.4f\n", prefix ? prefix : "", p[3 * i], p[3 * i + 1], p[3 * i + 2]);
}

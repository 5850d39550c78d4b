// Sampled curve-curve intersection: curve 1 is sampled, every sample is
// projected onto curve 2, and the solid check's iterative intersection is
// started from both ends of every interval where curve 2 changes side or
// comes closer. Straight strings have their own line forms.
#include "geometry_internal.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_shell.h"

namespace {

// One projected sample of curve 1: its side of curve 2 (+1 ahead along the
// tangent, -1 behind, 2 unknown), the offset to the foot and its length, and
// whether the offset turned round since the sample before.
struct sample_side {
  int side = 2;
  int flip = 0;
  double offset[3] = {0, 0, 0};
  double distance = 0;
};

// Projects a point onto curve 2: 0 with foot, parameter and distance.
using project_fn = int (*)(void *curve, int type, const double *point, double tolerance,
                           double *foot, double *param, double *distance);

int project_onto_record(void *curve, int type, const double *point, double tolerance, double *foot,
                        double *param, double *distance) {
  return project_point_to_curve_record(curve, type, point, tolerance, foot, param, distance);
}

// Gives the line projection the same signature as the record one, so the search can hold either in
// one pointer; type and tolerance have no use here.
int project_onto_line(void *line, int, const double *point, double, double *foot, double *param,
                      double *distance) {
  return project_point_to_string_tol(static_cast<const gco_string *>(line), point, foot, param,
                                     distance);
}

// Sides of all samples; false when a projection fails and failures end the
// search (the line form).
bool classify(const std::vector<double> &d, int n, void *curve2, int type2, double tol,
              project_fn project, bool must_project, std::vector<sample_side> &s) {
  s.assign(n, sample_side{});
  for (int i = 0; i < n; ++i) {
    const double *p = &d[6 * i];
    double foot[3], param;
    if (project(curve2, type2, p, tol, foot, &param, &s[i].distance) != 0) {
      if (must_project) return false;
      continue;
    }
    vec_subtract(foot, p, s[i].offset);
    // The offset runs from the sample to its foot. A positive dot product with the tangent means
    // that moving on along curve 1 leads towards the foot; a zero one, as for a sample lying on
    // curve 2, counts as behind.
    s[i].side = vec_dot(p + 3, s[i].offset) > 0 ? 1 : -1;
    // Two offsets more than 90 degrees apart mean the foot changed sides between the samples, as
    // with (0, 0.1, 0) followed by (0, -0.2, 0) on a tangent along x, a crossing that the side
    // values alone do not show.
    s[i].flip = i > 0 && s[i - 1].side != 2 && vec_dot(s[i - 1].offset, s[i].offset) < 0 ? 1 : 0;
  }
  return true;
}

// A pair is worth a search when the foot goes from ahead to behind or the offset turns round, and
// also on the distances: a at side 1 and distance 0.5 with b at side 1 and 0.2 qualifies. Side 2
// on either sample rules the pair out in all tests, since classify sets no flip next to a failed
// sample.
bool is_candidate(const sample_side &a, const sample_side &b) {
  return (a.side == 1 && b.side == -1) || (a.side == 1 && b.side != 2 && a.distance > b.distance) ||
         (b.side == 1 && a.side != 2 && b.distance > a.distance) || b.flip == 1;
}

// Runs the iteration from one sample and keeps a new crossing inside both
// ranges.
struct crossing_search {
  void *curve1;
  int type1;
  void *curve2;
  int type2;
  double tol, lo1, hi1, lo2, hi2;
  project_fn project;
  std::vector<double> points;
  // Borrowed from intersect_by_samples, which sizes them for every attempt and then frees them or
  // hands them on, so try_from need not test for room.
  double *u1, *u2;
  int found = 0;
  bool missing = false; // the iteration is not there: no answer can be claimed

  void try_from(const double *start) {
    double x[3] = {start[0], start[1], start[2]}, t1;
    // Iterating to a hundredth of tol is meant to bring two starts that reach the same crossing
    // well within tol of each other, which the duplicate test below relies on.
    const int iterated =
        type2 == -3
            ? repair_intersect_curve_with_line(
                  curve1, type1, static_cast<const gco_string *>(curve2), x, 0.01 * tol, &t1)
            : repair_intersect_curve_pair(curve1, type1, curve2, type2, x, 0.01 * tol, &t1);
    if (iterated == RK_NOT_BUILT) missing = true;
    // An iteration that did not settle and a crossing off the end of curve 1 are dropped alike;
    // neither makes the search fail by itself.
    if (iterated != 0 || t1 < lo1 || t1 > hi1) return;
    for (size_t k = 0; k < points.size(); k += 3) {
      const double d[3] = {x[0] - points[k], x[1] - points[k + 1], x[2] - points[k + 2]};
      // Crossings are compared by place, not by parameter: two points closer than tol are one, and
      // the first found stays.
      if (vec_dot(d, d) < tol * tol) return;
    }
    double foot[3], t2, dist;
    // Curve 2's parameter is taken by projecting the refined point. If that fails the crossing is
    // kept with the middle of the range as its parameter, 0.5 on a line, so that the point is not
    // lost.
    if (project(curve2, type2 == -3 ? int{GCO_STRING} : type2, x, tol, foot, &t2, &dist) != 0)
      t2 = type2 == -3 ? 0.5 : (lo2 + hi2) / 2;
    if (t2 < lo2 || t2 > hi2) return;
    points.insert(points.end(), x, x + 3);
    u1[found] = t1;
    u2[found] = t2;
    ++found;
  }
};

// The common search; type2 -3 marks a straight string searched with the line
// iteration over 0..1.
int intersect_by_samples(void *curve1, int type1, void *curve2, int type2, double tol, int n,
                         const double *params, int *count, double **out1, double **out2) {
  *count = 0;
  *out1 = *out2 = nullptr;
  // No samples means no crossings, which is a success with null outputs and not an error.
  if (n <= 0 || !params) return 0;
  const bool line = type2 == -3;
  // The slot functions take a table and an id, so each bare record is wrapped as slot 0 of its own
  // small table. The marker -3 is no real type and has to become 3, the string type, here.
  curve_slot s1(type1, curve1), s2(line ? 3 : type2, curve2);
  std::vector<double> d(6L * n);
  double lo1, hi1, lo2 = 0.0, hi2 = 1.0;
  // The samples are native parameters of curve 1, hence mode 0. The line's extents are not asked
  // for: its search keeps the 0..1 set above.
  if (eval_curve_derivs(&s1.slot, 0, n, params, 0, d.data()) != 0 ||
      get_curve_extents(&s1.slot, 0, &lo1, &hi1) != 0 ||
      (!line && get_curve_extents(&s2.slot, 0, &lo2, &hi2) != 0))
    return -1;
  const project_fn project = line ? project_onto_line : project_onto_record;
  std::vector<sample_side> side;
  if (!classify(d, n, curve2, line ? 3 : type2, tol, project, line, side)) return -1;
  std::vector<int> candidates;
  for (int i = 1; i < n; ++i)
    if (is_candidate(side[i - 1], side[i])) candidates.push_back(i);
  if (candidates.empty()) return 0;
  // Each candidate interval is tried from both of its ends and an attempt adds at most one
  // crossing, so 3 intervals need room for 6.
  const size_t room = 2 * candidates.size();
  auto *u1 = static_cast<double *>(std::malloc(sizeof(double) * room));
  auto *u2 = static_cast<double *>(std::malloc(sizeof(double) * room));
  if (!u1 || !u2) {
    std::free(u1);
    std::free(u2);
    return -1;
  }
  crossing_search search{curve1, type1, curve2,  type2, tol, lo1, hi1,
                         lo2,    hi2,   project, {},    u1,  u2};
  for (int i : candidates) {
    search.try_from(&d[6 * (i - 1)]);
    search.try_from(&d[6 * i]);
  }
  // One missing iteration voids the whole result, even with crossings in hand, because others may
  // have been overlooked. Otherwise the arrays pass to the caller, who releases them with free.
  if (search.found == 0 || search.missing) {
    std::free(u1);
    std::free(u2);
    return search.missing ? -1 : 0;
  }
  *count = search.found;
  *out1 = u1;
  *out2 = u2;
  return 0;
}

} // namespace

int intersect_curve_spans(void *curve1, int type1, void *curve2, int type2, double tolerance,
                          int nsamples, const double *params, int *count, double **params1,
                          double **params2) {
  return intersect_by_samples(curve1, type1, curve2, type2, tolerance, nsamples, params, count,
                              params1, params2);
}

int intersect_string_with_curve(void *curve, int type, gco_string *line, double tolerance,
                                int nsamples, const double *params, int *count,
                                double **curve_params, double **line_params) {
  return intersect_by_samples(curve, type, line, -3, tolerance, nsamples, params, count,
                              curve_params, line_params);
}

// Accepts one straight leg only: a single segment of exactly two points. ends gets both points,
// direction the unit vector from the first to the second, and a leg too short to normalise fails.
int get_line_direction(const gco_string *line, double ends[6], double direction[3]) {
  if (!line || line->nsegs != 1 || !line->segments || line->segments[0].npoints != 2 ||
      !line->segments[0].points)
    return -1;
  const double *p = line->segments[0].points;
  for (int c = 0; c < 6; ++c) ends[c] = p[c];
  vec_subtract(p + 3, p, direction);
  if (vec_normalise(direction) != 0) {
    log_error("ERROR: string length too small (< 0. 0000000001) - not processed\n");
    return -1;
  }
  return 0;
}

int intersect_line_segments(const gco_string *line1, const gco_string *line2, double *t1,
                            double *t2, double point[3]) {
  double e1[6], e2[6], d1[3], d2[3];
  if (get_line_direction(line1, e1, d1) != 0 || get_line_direction(line2, e2, d2) != 0) return -1;
  double s1, s2;
  if (intersect_lines(e1, d1, e2, d2, &s1, &s2, point) != 1) return -1;
  double l1, l2;
  // With unit directions s1 and s2 are lengths, and dividing by the leg lengths turns them into
  // fractions: 1 along a leg of 4 gives 0.25. They are not held to 0..1 here;
  // intersect_string_string tests that.
  point_distance(e1, e1 + 3, &l1);
  point_distance(e2, e2 + 3, &l2);
  *t1 = l1 != 0.0 ? s1 / l1 : s1;
  *t2 = l2 != 0.0 ? s2 / l2 : s2;
  return 0;
}

// ---- the dispatch by the pair of curve types ----------------------------------------

namespace {

void clear_crossings(int *count, double **params1, double **params2) {
  *count = 0;
  *params1 = nullptr;
  *params2 = nullptr;
}

// The conic's sub-ranges: no longer than one unit of its parameter; none
// for a range beyond counting.
std::vector<double> conic_subranges(const gco_conic *conic) {
  const double s = conic->start_angle, e = conic->end_angle;
  const int k = span_piece_count(e - s, 1, 2);
  if (k < 0) return {};
  // At least two samples are taken, which gives the search an interval and keeps the divisor above
  // zero. Five samples over 0..4 fall on 0, 1, 2, 3 and 4, ends included.
  std::vector<double> t(k > 2 ? k : 2);
  for (size_t i = 0; i < t.size(); ++i) t[i] = s + (e - s) * i / (t.size() - 1);
  return t;
}

// The pcurve's span samples, the cache built when missing; false without.
bool pcurve_samples(gco_pcurve *pc, int *n, const double **params) {
  // The first use on a pcurve builds its span cache on the record. The samples handed out belong
  // to that cache and must not be freed by the caller.
  if (!pc || (!pc->spans && build_pcurve_spans(pc) != 0) || !pc->spans) return false;
  *n = pc->spans->nsamples;
  *params = pc->spans->samples;
  return true;
}

} // namespace

int intersect_conic_conic(gco_conic *first, gco_conic *second, double tolerance, int *count,
                          double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  if (!first || !second) return -1;
  const std::vector<double> t = conic_subranges(first);
  if (t.empty()) return -1;
  return intersect_curve_spans(first, 2, second, 2, tolerance, static_cast<int>(t.size()), t.data(),
                               count, params1, params2);
}

int intersect_pcurve_conic(gco_pcurve *first, gco_conic *second, double tolerance, int *count,
                           double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  int n = 0;
  const double *t = nullptr;
  if (!second || !pcurve_samples(first, &n, &t)) return -1;
  return intersect_curve_spans(first, 6, second, 2, tolerance, n, t, count, params1, params2);
}

int intersect_pcurve_pcurve(gco_pcurve *first, gco_pcurve *second, double tolerance, int *count,
                            double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  int n = 0;
  const double *t = nullptr;
  if (!second || !pcurve_samples(first, &n, &t)) return -1;
  return intersect_curve_spans(first, 6, second, 6, tolerance, n, t, count, params1, params2);
}

int intersect_string_conic(gco_string *first, gco_conic *second, double tolerance, int *count,
                           double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  if (!first || !second) return -1;
  const std::vector<double> t = conic_subranges(second);
  if (t.empty()) return -1;
  // The conic has to be the sampled curve, so it goes first and the output pointers are crossed
  // over: params1 still belongs to the string.
  return intersect_string_with_curve(second, 2, first, tolerance, static_cast<int>(t.size()),
                                     t.data(), count, params2, params1);
}

int intersect_pcurve_string(gco_pcurve *first, gco_string *second, double tolerance, int *count,
                            double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  int n = 0;
  const double *t = nullptr;
  if (!second || !pcurve_samples(first, &n, &t)) return -1;
  return intersect_string_with_curve(first, 6, second, tolerance, n, t, count, params1, params2);
}

int intersect_string_string(gco_string *first, gco_string *second, double, int *count,
                            double **params1, double **params2) {
  clear_crossings(count, params1, params2);
  double t1, t2, point[3];
  if (intersect_line_segments(first, second, &t1, &t2, point) != 0) return -1;
  // The lines meet, but outside one of the legs: that is no crossing, not an error.
  if (t1 < 0 || t1 > 1 || t2 < 0 || t2 > 1) return 0;
  *params1 = static_cast<double *>(std::malloc(sizeof(double)));
  *params2 = static_cast<double *>(std::malloc(sizeof(double)));
  // Either allocation may fail alone, and free accepts null. The pointers are reset afterwards, so
  // the caller is not left with freed memory in its outputs.
  if (!*params1 || !*params2) {
    std::free(*params1);
    std::free(*params2);
    clear_crossings(count, params1, params2);
    return -1;
  }
  **params1 = t1;
  **params2 = t2;
  *count = 1;
  return 0;
}

int intersect_curve_with_conic(void *a, int type_a, gco_conic *b, double tolerance, int *count,
                               double **on_a, double **on_b) {
  switch (type_a) {
    case GCO_CONIC:
      return intersect_conic_conic(static_cast<gco_conic *>(a), b, tolerance, count, on_a, on_b);
    case GCO_STRING:
      return intersect_string_conic(static_cast<gco_string *>(a), b, tolerance, count, on_a, on_b);
    case GCO_PCURVE:
      return intersect_pcurve_conic(static_cast<gco_pcurve *>(a), b, tolerance, count, on_a, on_b);
    default:
      return -1;
  }
}

int intersect_curve_with_pcurve(void *a, int type_a, gco_pcurve *b, double tolerance, int *count,
                                double **on_a, double **on_b) {
  switch (type_a) {
    case GCO_CONIC:
      // This pair function exists for one order only, so swapped curves need swapped outputs as
      // well; on_a keeps describing a.
      return intersect_pcurve_conic(b, static_cast<gco_conic *>(a), tolerance, count, on_b, on_a);
    case GCO_STRING:
      return intersect_pcurve_string(b, static_cast<gco_string *>(a), tolerance, count, on_b, on_a);
    case GCO_PCURVE:
      return intersect_pcurve_pcurve(static_cast<gco_pcurve *>(a), b, tolerance, count, on_a, on_b);
    default:
      return -1;
  }
}

int intersect_curve_with_string(void *a, int type_a, gco_string *b, double tolerance, int *count,
                                double **on_a, double **on_b) {
  switch (type_a) {
    case GCO_CONIC:
      return intersect_string_conic(b, static_cast<gco_conic *>(a), tolerance, count, on_b, on_a);
    case GCO_STRING:
      return intersect_string_string(static_cast<gco_string *>(a), b, tolerance, count, on_a, on_b);
    case GCO_PCURVE:
      return intersect_pcurve_string(static_cast<gco_pcurve *>(a), b, tolerance, count, on_a, on_b);
    default:
      return -1;
  }
}

int intersect_curves(void *a, int type_a, void *b, int type_b, double tolerance, int *count,
                     double **on_a, double **on_b) {
  // Two steps pick the pair function: type_b here, then type_a in the function called. That covers
  // the 9 pairs of conic, string and pcurve; other types, composites among them, fail.
  switch (type_b) {
    case GCO_CONIC:
      return intersect_curve_with_conic(a, type_a, static_cast<gco_conic *>(b), tolerance, count,
                                        on_a, on_b);
    case GCO_STRING:
      return intersect_curve_with_string(a, type_a, static_cast<gco_string *>(b), tolerance, count,
                                         on_a, on_b);
    case GCO_PCURVE:
      return intersect_curve_with_pcurve(a, type_a, static_cast<gco_pcurve *>(b), tolerance, count,
                                         on_a, on_b);
    default:
      return -1;
  }
}

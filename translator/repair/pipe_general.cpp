// The pipe along a general centre line: the centre line cut into Bezier
// spans, sections placed along each span as densely as it bends, and each
// half wall over a span a NURBS surface fitted through its sections. The
// work block has the layout of the revolution path (pipe.cpp).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kmd.h"
#include "pipe_internal.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFrameTolerance = 0.001;
// Each half arc is indexed as exactly this many control points, here and in the fitted net, so the
// value has to match what arc_to_nurbs yields for a half circle.
constexpr int kArcPoints = 7; // control points of a half circle
constexpr double kMaxSectionsPerSpan = 1000;

// Logs and hands back -1, so a failing step can report and return in one statement.
int fail_with(const char *message) {
  log_error("%s", message);
  return -1;
}

// One section: its plane and its two half circles (rational quadratic
// pcurves about the centre-line point).
struct pipe_section {
  gco_plane *plane = nullptr;
  gco_pcurve *arcs[2] = {nullptr, nullptr};
  // Copies of a section share its pointers, so only one copy may be released. build_span empties
  // the other copy whenever it hands a section on.
  void release() {
    if (plane) free_plane(&plane);
    for (gco_pcurve *&arc : arcs)
      if (arc) free_pcurve(&arc);
  }
  // Control point r (0 to 13 over both halves) in model space.
  void point(int r, double *out) const {
    // Control points are stored as x, y, z, weight relative to the arc's origin, so the origin is
    // added back here. For example r = 9 picks arcs[1], control point 2, at offset 8.
    const gco_pcurve *a = arcs[r / kArcPoints];
    for (int k = 0; k < 3; ++k) out[k] = a->origin[k] + a->points[4 * (r % kArcPoints) + k];
  }
  double weight(int r) const { return arcs[r / kArcPoints]->points[4 * (r % kArcPoints) + 3]; }
};

// u and v must span the section plane, and the circle of radius rho starts at angle 0 along u. On
// failure s may be partly filled, and releasing it is left to the caller.
int make_section(const double *P, const double *u, const double *v, double rho, pipe_section &s) {
  double n[3];
  if (vec_unit_cross(u, v, n, kFrameTolerance) != 0) return -1;
  s.plane = create_plane(2500, n[0], n[1], n[2], -kmdVectorDot(n, P), P, u, v);
  arc_to_nurbs(0, kPi, rho, P, u, v, &s.arcs[0]);
  arc_to_nurbs(kPi, 2 * kPi, rho, P, u, v, &s.arcs[1]);
  return s.plane && s.arcs[0] && s.arcs[1] ? 0 : -1;
}

// Builds the first frame from the tangent T alone and leaves it in u and v, from which
// create_pipe_section carries it along the centre line.
int create_pipe_start_section(const double *P, const double *T, double rho, double *u, double *v,
                              pipe_section &s) {
  // The axis with the smallest tangent component is the one furthest from parallel to T, which
  // keeps the cross product well away from zero. For T = (0, 0, 1) the tie keeps k at 0, so e =
  // (1, 0, 0).
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(T[i]) < std::fabs(T[k])) k = i;
  double e[3] = {0, 0, 0};
  e[k] = 1;
  if (vec_unit_cross(e, T, u, kFrameTolerance) != 0 ||
      vec_unit_cross(T, u, v, kFrameTolerance) != 0)
    return -1;
  return make_section(P, u, v, rho, s);
}

// Carries the previous frame over to the new tangent by removing from u its part along T. Starting
// afresh at each section could make the profile angle jump, and the surface fitted through
// matching control points would then twist.
int create_pipe_section(const double *P, const double *T, double rho, double *u, double *v,
                        pipe_section &s) {
  double u1[3], v1[3];
  if (vec_unit_cross(T, u, v1, kFrameTolerance) == 0) {
    // When T is nearly parallel to the old u, that direction can't be projected, so the frame is
    // rebuilt from the old v in an order that keeps the same handedness.
    if (vec_unit_cross(v1, T, u1, kFrameTolerance) != 0) return -1;
  } else if (vec_unit_cross(v, T, u1, kFrameTolerance) != 0 ||
             vec_unit_cross(T, u1, v1, kFrameTolerance) != 0) {
    return -1;
  }
  // The old u and v are inputs until both new vectors exist, so they are overwritten only now. A
  // failed call before this point leaves them unchanged.
  std::copy(u1, u1 + 3, u);
  std::copy(v1, v1 + 3, v);
  return make_section(P, u, v, rho, s);
}

// ---- section positions ----------------------------------------------------------------------

int get_pcurve_step_counts(const gco_pcurve *span, double tolerance, double *counts, double *params,
                           int *last) {
  const int n = span->npoints, p = span->degree;
  // The knot vector has n + p - 1 entries, so n + p - 2 is the index of the last one.
  const double a = span->knots[0], b = span->knots[n + p - 2], L = b - a;
  const double floor = std::min(1e-5 * L * tolerance, 1e-6);
  // Points and weights are split into separate arrays for the evaluator. The curve's origin is
  // left out, because only derivatives are used below.
  std::vector<double> xyz(3 * n), w(n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) xyz[3 * i + k] = span->points[4 * i + k];
    w[i] = span->points[4 * i + 3];
  }
  double steps[5];
  for (int q = 0; q <= 4; ++q) {
    const double t = a + q * L / 4;
    double d[9];
    if (eval_nurbs_derivs(xyz.data(), n, p, span->knots, span->rational, w.data(), 3, 2, t, d) != 0)
      return -1;
    const double *d1 = d + 3, *d2 = d + 6;
    const double speed = kmdVectorDot(d1, d1);
    // speed is the squared length of the first derivative. Below the floor there is no dependable
    // tangent to divide by, so the whole estimate fails.
    if (speed < floor) return -1;
    const double along = kmdVectorDot(d1, d2) / speed;
    double normal[3];
    // Only the part of the second derivative across the tangent makes the curve leave its chord.
    // The part along it merely changes the pace of the parameter.
    for (int k = 0; k < 3; ++k) normal[k] = d2[k] - along * d1[k];
    const double kappa = kmdVectorLength(normal);
    // A chord over a parameter step h misses the curve by about kappa * h * h / 8, so the step is
    // solved for a miss equal to the tolerance. With L = 1, tolerance 0.01 and kappa 8 it is 0.1.
    // A nearly straight point takes L instead, which also avoids dividing by zero.
    steps[q] = tolerance < kappa * L * L * 0.125 ? std::sqrt(8 * tolerance / kappa) : L;
  }
  counts[0] = 0;
  params[0] = a;
  for (int q = 1; q <= 4; ++q) {
    params[q] = a + q * L / 4;
    // Each quarter adds its length divided by the mean of its two end steps. With steps of 0.1 and
    // L = 1 that is 2.5 a quarter, 10 in total.
    counts[q] = counts[q - 1] + 2 * (L / 4) / (steps[q - 1] + steps[q]);
  }
  // An excess of up to about one percent is not worth another section: 4.02 becomes 4, while 4.2
  // becomes 5. Scaling all the counts then spreads the rounding over the span.
  const double c = counts[4], whole = std::ceil(c - 0.01 * c);
  for (int q = 0; q <= 4; ++q) counts[q] *= c > 0 ? whole / c : 0;
  *last = 4;
  return 0;
}

// Inverts the running count by linear interpolation, giving n + 1 parameters that lie closer where
// the curve bends more. With counts 0, 2.5, 5, 7.5, 10 over the range 0 to 1, position 3 falls a
// fifth into the second quarter, at 0.3. k only moves forward, so counts must not decrease.
void place_steps_by_count(const double *counts, const double *params, int last, int n,
                          double *out) {
  out[0] = params[0];
  int k = 0;
  for (int i = 1; i < n; ++i) {
    while (k + 1 < last && counts[k + 1] < i) ++k;
    const double span = counts[k + 1] - counts[k];
    const double f = span > 0 ? (i - counts[k]) / span : 0;
    out[i] = params[k] + f * (params[k + 1] - params[k]);
  }
  // The end is copied rather than interpolated, so the last section sits exactly on the span's
  // end.
  out[n] = params[last];
}

int get_pipe_span_positions(const gco_pcurve *span, double tolerance,
                            std::vector<double> &positions) {
  double counts[5], params[5];
  int last = 0;
  if (get_pcurve_step_counts(span, tolerance, counts, params, &last) != 0) return -1;
  // A count no centre line of a real part reaches is hostile input, not work.
  const double whole = std::ceil(counts[last] - 0.01);
  // Written as a negated range test so that a NaN also fails, before the cast to int.
  if (!(whole >= 0 && whole <= kMaxSectionsPerSpan)) return -1;
  const int n = static_cast<int>(whole);
  // The cubic fit needs at least four sections, so a count below 3 is replaced by four evenly
  // spaced positions.
  positions.assign(n >= 3 ? n + 1 : 4, 0.0);
  if (n >= 3) {
    place_steps_by_count(counts, params, last, n, positions.data());
    return 0;
  }
  const int np = span->npoints, p = span->degree;
  const double range = span->knots[np + p - 2] - span->knots[0];
  for (int k = 0; k <= 3; ++k) positions[k] = k * range / 3;
  return 0;
}

// ---- fitting ------------------------------------------------------------------------------------

void print_matrix(const std::vector<double> &a, int m) {
  for (int r = 0; r < m; ++r) {
    for (int c = 0; c < m; ++c) log_error(" %f", a[r * m + c]);
    log_error(" \n");
  }
}

// Row k of A holds the cubic basis values at section k, so A times the control points gives the
// section points, and the inverse turns sections into control points. It depends only on
// parameters and knots, so one inverse serves all the rows of both halves.
int invert_pipe_surface_matrix(int m, const double *t, const std::vector<double> &U,
                               std::vector<double> &inverse) {
  std::vector<double> A(static_cast<size_t>(m) * m, 0.0);
  // The knots are clamped, so the first and last control points are the end sections' points
  // themselves, and these rows need no basis evaluation.
  A[0] = 1;
  A[static_cast<size_t>(m) * m - 1] = 1;
  for (int k = 1; k < m - 1; ++k) {
    double basis[4];
    int first = 0;
    if (bspline_basis_derivs(m + 2, 3, U.data(), t[k], 0, basis, &first) != 0) return -1;
    for (int c = 0; c < 4 && first + c < m; ++c) A[k * m + first + c] = basis[c];
  }
  inverse.assign(A.size(), 0.0);
  if (invert_matrix(A.data(), m, inverse.data()) == 0) return 0;
  log_error("Pipe primitive surface matrix inversion failed\n");
  log_error("input mat\n");
  print_matrix(A, m);
  log_error("output mat\n");
  print_matrix(inverse, m);
  return -1;
}

// Solves for one row of the net: row holds m section points as x, y, z triples, and out receives
// the m control points whose cubic passes through them. out must not overlap row.
void multiply_fit_matrix(int m, const std::vector<double> &inverse, const double *row,
                         double *out) {
  for (int k = 0; k < m; ++k)
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int l = 0; l < m; ++l) sum += inverse[k * m + l] * row[3 * l + c];
      out[3 * k + c] = sum;
    }
}

} // namespace

// ---- the centre line ----------------------------------------------------------------------------

int split_pipe_centre_line(int ncurves, const int *ids, gco_data *slots,
                           std::vector<gco_pcurve *> &spans) {
  for (int i = 0; i < ncurves; ++i) {
    gco_data &slot = slots[ids[i]];
    if (slot.header->type != GCO_PCURVE) return unsupported_split_curve(slot.header->type);
    auto **curve = reinterpret_cast<gco_pcurve **>(&slot.body);
    // The trim works through the slot's own pointer, so the slot may hold a different curve
    // afterwards.
    if (trim_split_curve(curve) != 0) return -1;
    const int count = append_pcurve_spans(*curve, spans);
    // Spans appended before a failure stay in the vector, and convert_pipe_general frees them.
    if (count < 1 || !spans.back()) return -1;
  }
  return 0;
}

namespace {

void push_curve(pipe_tube &t, gco_pcurve *curve) {
  t.curves.push_back(curve);
  t.curve_types.push_back(GCO_PCURVE);
}

// The first control points of the two halves are the circle's points at angles 0 and pi, where the
// seams meet the section.
void push_first_points(pipe_tube &t, const pipe_section &s) {
  for (int h = 0; h < 2; ++h) {
    double p[3];
    s.point(h * kArcPoints, p);
    t.vertices.insert(t.vertices.end(), p, p + 3);
  }
}

// The fitted half wall h over one span and its seam of that half.
int fit_half(const std::vector<pipe_section> &sections, const double *O,
             const std::vector<double> &U, const std::vector<double> &inverse, int h, pipe_tube &t,
             gco_pcurve **seam_first, gco_pcurve **seam_last) {
  const int m = static_cast<int>(sections.size());
  std::vector<double> net(4 * m * kArcPoints), row(3 * m), fitted(3 * m);
  for (int r = 0; r < kArcPoints; ++r) {
    const int cp = h * kArcPoints + r;
    for (int k = 0; k < m; ++k) {
      double p[3];
      sections[k].point(cp, p);
      // The fit runs relative to O, which is then passed as the origin of both the surface and the
      // seams.
      for (int c = 0; c < 3; ++c) row[3 * k + c] = p[c] - O[c];
    }
    multiply_fit_matrix(m, inverse, row.data(), fitted.data());
    for (int k = 0; k < m; ++k) {
      for (int c = 0; c < 3; ++c) net[4 * (r * m + k) + c] = fitted[3 * k + c];
      // Every section uses the same arc angles, so a weight is constant along the pipe and can
      // come from the first section. That is also why fitting the unweighted points is enough.
      net[4 * (r * m + k) + 3] = sections[0].weight(cp);
    }
  }
  const gco_pcurve *arc = sections[0].arcs[h];
  t.patches.push_back(create_psurface(802, 3, 2, m, kArcPoints, net.data(), 0, U.data(), arc->knots,
                                      O, 0, 0, 1, 0, 0, 0, 0));
  const double L = U.back(), extents[2] = {0, L};
  // Rows 0 and 6 of the net are the half wall's straight-through borders, so a seam built on their
  // control points and knots coincides with the surface's edge.
  auto seam = [&](int r) {
    return create_pcurve(702, 3, m, &net[4 * r * m], U.data(), O, 0, extents, 0, 0, 0, 0, 0);
  };
  *seam_first = seam(0);
  *seam_last = seam(kArcPoints - 1);
  return t.patches.back() && *seam_first && *seam_last ? 0 : -1;
}

// The sections, surfaces, seams and next section of one span.
int build_span(gco_pcurve *span, double tolerance, double rho, double *u, double *v,
               pipe_section &current, pipe_tube &t) {
  std::vector<double> positions;
  if (get_pipe_span_positions(span, tolerance, positions) != 0)
    return fail_with("Error in evaluating pipe calculation positions\n");
  const int m = static_cast<int>(positions.size());
  // Six values per position: the point, then the tangent.
  std::vector<double> values(6 * m);
  if (eval_nurbs_pcurve_derivs(span, m, positions.data(), 0, values.data()) != 0)
    return fail_with("Error in evaluating pipe centre line points\n");
  const double *O = values.data();
  std::vector<double> U(m + 2), relative(m);
  for (int k = 0; k < m; ++k) relative[k] = positions[k] - positions[0];
  const double L = relative[m - 1];
  // Three equal knots at each end clamp the cubic, and the inner knots skip the second and
  // second-last sections to make the counts match. With m = 6 the knots are 0, 0, 0, r2, r3, L, L,
  // L; with m = 4 there are no inner ones.
  for (int k = 0; k < m + 2; ++k) U[k] = k < 3 ? 0 : k >= m - 1 ? L : relative[k - 1];
  std::vector<pipe_section> sections(m);
  // The section moves from current into the vector, and current is emptied so that it has a single
  // owner. Reusing it makes neighbouring spans meet in the same circle.
  sections[0] = current;
  current = pipe_section{};
  int rc = 0;
  for (int k = 1; rc == 0 && k < m; ++k)
    rc = create_pipe_section(&values[6 * k], &values[6 * k + 3], rho, u, v, sections[k]);
  std::vector<double> inverse;
  if (rc == 0) rc = invert_pipe_surface_matrix(m, relative.data(), U, inverse);
  gco_pcurve *seams[2][2] = {};
  for (int h = 0; rc == 0 && h < 2; ++h)
    rc = fit_half(sections, O, U, inverse, h, t, &seams[h][0], &seams[h][1]);
  if (rc == 0) {
    // Seam 0 runs at profile angle 0 (half 0's first row), seam 1 at pi.
    push_curve(t, seams[0][0]);
    push_curve(t, seams[0][1]);
    // The second half's borders run along the same two lines as the first half's, so its seams are
    // duplicates.
    for (gco_pcurve *&unused : seams[1]) free_pcurve(&unused);
    const pipe_section &end = sections[m - 1];
    // Each span adds its two seams and then its two end arcs, after the start section's two arcs.
    // Three spans therefore give 2 + 3 * 4 = 14 curves, and the edge numbering relies on a fixed
    // order like this.
    for (int h = 0; h < 2; ++h) push_curve(t, copy_pcurve(const_cast<gco_pcurve **>(&end.arcs[h])));
    push_first_points(t, end);
  } else {
    for (auto &pair : seams)
      for (gco_pcurve *&seam : pair)
        if (seam) free_pcurve(&seam);
  }
  // The span's last section goes on as the next span's first.
  current = sections[m - 1];
  sections[m - 1] = pipe_section{};
  for (pipe_section &section : sections) section.release();
  return rc;
}

} // namespace

// Sweeps one tube of radius rho over all spans, passing the frame u, v and the current section
// from each span to the next. The spans must be non-empty and in order along the pipe.
int create_pipe_surfaces(const gco_ppipe *pipe, double rho, std::vector<gco_pcurve *> &spans,
                         pipe_tube &t) {
  std::vector<double> first(6);
  const double zero = 0;
  if (eval_nurbs_pcurve_derivs(spans[0], 1, &zero, 0, first.data()) != 0)
    return fail_with("Error in evaluating pipe centre line points\n");
  double u[3], v[3];
  pipe_section current;
  if (create_pipe_start_section(first.data(), first.data() + 3, rho, u, v, current) != 0) {
    current.release();
    return fail_with("Error in calculating pipe starting plane\n");
  }
  // Copied now, because build_span takes over the section and releases it.
  t.start_plane = copy_plane(&current.plane);
  for (int h = 0; h < 2; ++h) push_curve(t, copy_pcurve(&current.arcs[h]));
  push_first_points(t, current);
  int rc = 0;
  for (size_t j = 0; rc == 0 && j < spans.size(); ++j)
    rc = build_span(spans[j], pipe->tolerance, rho, u, v, current, t);
  if (rc == 0) t.far_plane = copy_plane(&current.plane);
  current.release();
  return rc;
}

namespace {

void create_pipe_faces(const pipe_layout &L, const std::vector<pipe_tube> &tubes, prim_work &work) {
  create_pipe_end_faces(L, tubes, work);
  for (int i = 0; i < L.N; ++i)
    for (int j = 0; j < L.S; ++j)
      for (int h = 0; h < 2; ++h) {
        // build_span adds half 0 and then half 1 for each span, which gives the index 2 * j + h.
        gco_psurface *ps = tubes[i].patches[2 * j + h];
        int edges[4];
        lateral_face_edges(L, i, j, h, false, edges);
        gco_param_box box;
        get_psurface_param_box(ps, &box);
        // The work block gets its own copy, since the tube's patches are released at the end of
        // the conversion.
        work.set(L.surface(i, j, h), GCO_PSURFACE, copy_psurface(&ps));
        work.set(L.face(i, j, h), GCO_FACE,
                 create_box_face(box, 0, L.surface(i, j, h), edges, i == 0 ? -1 : 1));
      }
}

} // namespace

// Splits the centre line once and sweeps it for each radius, so both tubes have the same number of
// spans. tubes_count may be at most 2, the size of radii.
int convert_pipe_general(const gco_data &primitive, gco_data *slots, int tubes_count,
                         prim_work &work) {
  const auto *pipe =
      static_cast<const gco_ppipe *>(static_cast<gco_psol *>(primitive.body)->record);
  std::vector<gco_pcurve *> spans;
  int rc = split_pipe_centre_line(pipe->curve_count, pipe->curves, slots, spans);
  std::vector<pipe_tube> tubes(tubes_count);
  const double radii[2] = {pipe->radius, pipe->inner_radius};
  for (int i = 0; rc == 0 && i < tubes_count; ++i) {
    tubes[i].radius = radii[i];
    rc = create_pipe_surfaces(pipe, radii[i], spans, tubes[i]);
  }
  const pipe_layout L{static_cast<int>(spans.size()), tubes_count};
  // The layout has to be set up before faces, edges and vertices are written into the work block.
  if (rc == 0) rc = set_up_pipe_work(L, primitive, work);
  if (rc == 0) {
    create_pipe_faces(L, tubes, work);
    create_pipe_edges(L, tubes, work);
    create_pipe_vertices(L, tubes, work);
  }
  // Reached on success and failure alike, so the temporary tubes and spans are released on both
  // paths.
  for (pipe_tube &t : tubes) t.release();
  for (gco_pcurve *&s : spans) free_pcurve(&s);
  return rc;
}

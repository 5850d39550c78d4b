// Iso-parametric curves of every surface type, built in closed form from the
// surface's own data: circles and lines on the analytic surfaces, moved or
// turned generator copies on the swept ones, blended rows or columns of the
// net on psurfaces.
#include "geometry_internal.h"

#include <cmath>
#include <vector>

#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// ---- curve builders ----------------------------------------------------------------

// An arc of the given radius about centre, angle 0 along d and the plane of
// (d, w); the two directions are copied, so the surface keeps its own.
gco_conic *frame_circle(const double centre[3], const double d[3], const double w[3], double radius,
                        double start, double end) {
  // The conic receives q, the position build_local_frame returns, rather than centre itself,
  // because a conic's vertex is held along its own axes, as translate_conic and turn_curve also
  // assume. A failed frame gives null, which give turns into -1.
  double dd[3] = {d[0], d[1], d[2]}, ww[3] = {w[0], w[1], w[2]}, q[3], f[9];
  if (build_local_frame(centre, dd, ww, q, f) != 0) return nullptr;
  return create_conic(200, q, radius, start, end, f);
}

gco_string *two_point_string(const double a[3], const double b[3]) {
  const double pts[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
  return create_string(301, 2, pts, 304);
}

// Final step of the evaluators. Both outputs are written even when the record is null, so a failed
// builder leaves a null curve together with -1, and a record that was built passes to the caller.
int give(void *record, int kind, int *type, void **curve) {
  *type = kind;
  *curve = record;
  return record ? 0 : -1;
}

// The analytic frame: Y = A x X, unit.
bool side_axis(const double a[3], const double x[3], double y[3]) {
  // Fails when the axis and the reference direction are too close to parallel for the cross
  // product to have a usable direction. The analytic evaluators then return -1 before building
  // anything.
  return vec_unit_cross(a, x, y, 1e-7) == 0;
}

// cos v X + sin v Y.
void radial(const double x[3], const double y[3], double v, double e[3]) {
  // v = 0 gives X and v = pi/2 gives Y, so angles grow from the reference axis towards Y = A x X.
  for (int c = 0; c < 3; ++c) e[c] = std::cos(v) * x[c] + std::sin(v) * y[c];
}

// ---- psurface net blends ------------------------------------------------------------

// The knot vector of one direction: the record's own for kind 'n', integer
// clamped ones otherwise (held in store).
const double *direction_knots(const gco_psurface *ps, bool u, std::vector<double> &store) {
  // The pointer returned here belongs to the record. In the other case it points into store, so
  // store must outlive its use and must not be resized meanwhile.
  if (ps->kind == 'n') return u ? ps->uknots : ps->vknots;
  const int p = u ? ps->degree_u : ps->degree_v, n = u ? ps->ncols : ps->nrows;
  // This layout has n + p - 1 knots, one fewer at each end than the textbook n + p + 1. A cubic
  // with 4 control points has 6, for example. The same count is used in blend_lines and in the
  // callers' last-knot index, so all of them must change together.
  store.resize(n + p - 1);
  set_clamped_knots(p, static_cast<int>(store.size()), store.data());
  return store.data();
}

// The control points of the iso curve at t in the fixed direction (u when
// along_v): each line of the net across it blended with the basis at t, or
// the first or last line itself when snap is set and t lies on an end knot.
bool blend_lines(const gco_psurface *ps, bool along_v, const double *knots, double t, bool snap,
                 std::vector<double> &out) {
  // p and across describe the direction held fixed, while lines counts the control points of the
  // resulting curve. For a curve along v, every row is blended over its columns and gives one
  // point.
  const int p = along_v ? ps->degree_u : ps->degree_v;
  const int across = along_v ? ps->ncols : ps->nrows;
  const int lines = along_v ? ps->nrows : ps->ncols;
  const int nknots = across + p - 1;
  // Net points are four doubles apart, three coordinates and a fourth value used as the weight.
  // The lambda hides which index is the row, so the blending below is the same for both
  // directions.
  auto at = [&](int line, int k) {
    return along_v ? ps->rows[line] + 4 * k : ps->rows[k] + 4 * line;
  };
  out.assign(4L * lines, 0.0);
  // The tolerance scales with the knot span, so snapping does not depend on the parameter's size:
  // a span of 10 accepts a distance of 1e-6 from an end.
  const double tol = 1e-7 * (knots[nknots - 1] - knots[0]);
  int fixed = -1;
  if (snap && std::fabs(t - knots[0]) <= tol) fixed = 0;
  if (snap && fixed < 0 && std::fabs(t - knots[nknots - 1]) <= tol) fixed = across - 1;
  // On an end knot the boundary row or column is copied as it stands, all four values, which keeps
  // the curve exactly on the net's edge without rounding from the basis.
  if (fixed >= 0) {
    for (int l = 0; l < lines; ++l)
      for (int c = 0; c < 4; ++c) out[4 * l + c] = at(l, fixed)[c];
    return true;
  }
  std::vector<double> basis(p + 1);
  int first = 0;
  // Only p + 1 basis functions are nonzero at t, and first is the index of the earliest, so each
  // line reads the control points first to first + p.
  if (bspline_basis_derivs(nknots, p, knots, t, 0, basis.data(), &first) != 0) return false;
  for (int l = 0; l < lines; ++l) {
    double sum[3] = {0, 0, 0}, w = 0.0;
    for (int j = 0; j <= p; ++j) {
      const double *cp = at(l, first + j);
      // Coordinates are stored undivided by weight, so the weight enters here and the sum is
      // divided by w below. With basis values 0.5 and 0.5, weights 1 and 3 and x values 0 and 4, w
      // is 2, the sum is 6, and the result is x = 3 with weight 2.
      const double b = basis[j] * (ps->rational ? cp[3] : 1.0);
      w += b;
      for (int c = 0; c < 3; ++c) sum[c] += b * cp[c];
    }
    for (int c = 0; c < 3; ++c) out[4 * l + c] = ps->rational ? sum[c] / w : sum[c];
    out[4 * l + 3] = ps->rational ? w : 1.0;
  }
  return true;
}

// The parameter reported is the fixed one: a curve that runs along v is found by evaluating the u
// basis.
void basis_failure(bool along_v, const char *form, double t) {
  if (along_v)
    log_error("Failure to evaluate u basis values for u = %f on %s\n", t, form);
  else
    log_error("Failure to evaluate v basis values for v = %f on %s\n", t, form);
}

// ---- swept-surface helpers ------------------------------------------------------------

// The model vector t moved onto every point of the string.
void translate_string(gco_string *s, const double t[3]) {
  // Changes the points in place, so it must be given a copy and not the generator's own string.
  for (int g = 0; g < s->nsegs; ++g)
    for (int i = 0; i < s->segments[g].npoints; ++i)
      for (int c = 0; c < 3; ++c) s->segments[g].points[3 * i + c] += t[c];
}

// Copies the generator's curve; null for another kind.
void *copy_generator_curve(const gco_generator *g) {
  // Callers move or turn the result in place, hence the copy. The three kinds accepted here are
  // the ones turn_curve and eval_tcyl_isocurve can handle, and a further kind would need a branch
  // in both.
  if (!g || !g->curve || (g->kind != GCO_CONIC && g->kind != GCO_STRING && g->kind != GCO_PCURVE))
    return nullptr;
  void *record = g->curve;
  return copy_generator_record(g->kind, &record);
}

// The axis line of a surface of revolution: A0 and the unit direction.
bool srev_axis(const gco_srevolution *sr, const double **a0, double d[3]) {
  // Only the first segment's first two points define the axis. a0 is left pointing into the
  // surface record, so it is valid only as long as the surface is.
  const gco_segment *axis =
      sr->axis && sr->axis->nsegs >= 1 && sr->axis->segments ? &sr->axis->segments[0] : nullptr;
  if (!axis || axis->npoints < 2 || !axis->points) return false;
  *a0 = axis->points;
  vec_subtract(axis->points + 3, axis->points, d);
  return vec_normalise(d) == 0;
}

// The foot of p on the axis line.
void axis_foot(const double *a0, const double d[3], const double p[3], double foot[3]) {
  // The second point lies one unit along the axis merely to give the projection a line. The foot
  // may fall far outside that unit, so the projection has to act on the whole line and not stop at
  // its ends.
  const double a1[3] = {a0[0] + d[0], a0[1] + d[1], a0[2] + d[2]};
  double t, dist;
  project_point_to_segment(a0, a1, p, 3, foot, &t, &dist);
}

// p * M (row convention) about the fixed point f.
void turn_about(double p[3], const double f[3], const double m[9]) {
  // The point is taken relative to f, multiplied as a row vector and moved back, so f itself stays
  // where it is.
  double q[3] = {p[0] - f[0], p[1] - f[1], p[2] - f[2]};
  vec_times_matrix(q, m);
  for (int c = 0; c < 3; ++c) p[c] = q[c] + f[c];
}

// The generator copy turned by M about the axis point F, in place.
bool turn_curve(int kind, void *record, const double *a0, const double d[3], const double f[3],
                const double m[9]) {
  if (kind == GCO_STRING) {
    auto *s = static_cast<gco_string *>(record);
    for (int g = 0; g < s->nsegs; ++g)
      for (int i = 0; i < s->segments[g].npoints; ++i)
        turn_about(s->segments[g].points + 3 * i, f, m);
    return true;
  }
  if (kind == GCO_PCURVE) {
    auto *pc = static_cast<gco_pcurve *>(record);
    // Control points are offsets from the origin, so they take the rotation alone, and only the
    // origin is turned about f. Turning both about f would apply the shift twice. The weight in
    // the fourth slot is left alone.
    for (int i = 0; i < pc->npoints; ++i) vec_times_matrix(pc->points + 4 * i, m);
    turn_about(pc->origin, f, m);
    // The evaluation data was derived from the points before the turn, so it is dropped rather
    // than left to describe the old position.
    free_pcurve_eval_data(&pc->spans);
    return true;
  }
  auto *k = static_cast<gco_conic *>(record);
  double o[9], c[3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) o[3 * i + j] = k->orient[i][j];
  // The vertex is stored along the conic's own axes, the columns of orient. It is brought into
  // model space here, since the axis of revolution is given there.
  matrix_times_vector(o, k->vertex, c);
  double mt[9];
  // m acts on row vectors but the conic's axes are columns, so they are turned by the transpose of
  // m multiplied from the left.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mt[3 * i + j] = m[3 * j + i];
  // The output is also an input here, as in the second product of eval_srev_isocurve, so
  // matrix_multiply must accept overlapping arguments.
  matrix_multiply(mt, o, o);
  // The centre is turned about its own foot on the axis instead of f. Both points lie on the axis,
  // and a rotation about it fixes every point of it, so the result is the same.
  double fc[3];
  axis_foot(a0, d, c, fc);
  turn_about(c, fc, m);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k->orient[i][j] = o[3 * i + j];
  // The turned centre is expressed along the new axes, using the transpose of the updated o. The
  // old orientation would put the conic in the wrong place.
  for (int j = 0; j < 3; ++j) k->vertex[j] = o[j] * c[0] + o[3 + j] * c[1] + o[6 + j] * c[2];
  return true;
}

} // namespace

// ---- small services ---------------------------------------------------------------------

int translate_conic(const double vector[3], gco_conic **conic) {
  if (!conic || !*conic) return -1;
  gco_conic *k = *conic;
  // The model vector is projected onto the conic's axes, the columns of orient, before it is
  // added, because vertex is not in model coordinates. The orientation does not change.
  for (int j = 0; j < 3; ++j)
    k->vertex[j] +=
        k->orient[0][j] * vector[0] + k->orient[1][j] * vector[1] + k->orient[2][j] * vector[2];
  return 0;
}

int pcurve_to_line_string(gco_pcurve *pc, double tolerance, gco_string **line) {
  if (!pcurve_usable(pc) || pc->npoints < 2) return -1;
  // Yields control points in model space by adding the origin to the stored offsets.
  auto q = [&](int i, double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = pc->points[4 * i + c] + pc->origin[c];
  };
  double a[3], b[3];
  q(0, a);
  q(pc->npoints - 1, b);
  // Tests the control points rather than samples of the curve: with positive weights the curve
  // stays within their convex hull, so it strays no further from the chord than they do. With two
  // points the loop does not run and the curve counts as straight.
  for (int i = 1; i < pc->npoints - 1; ++i) {
    double p[3], foot[3], t, d;
    q(i, p);
    project_point_to_segment(a, b, p, 3, foot, &t, &d);
    // A point beyond either end is rejected even if it lies exactly on the line, since the string
    // drawn between the ends would not cover it.
    if (d > tolerance || t < 0.0 || t > 1.0) return -1;
  }
  double ends[6];
  // The string is built from the curve's reported end points, not from a and b. The pcurve is
  // neither changed nor freed, so it remains the caller's in both outcomes.
  if (get_pcurve_end_points(pc, ends) != 0) return -1;
  *line = create_string(303, ends, 304);
  return *line ? 0 : -1;
}

// ---- psurfaces ----------------------------------------------------------------------

int extract_psurface_isocurve(const gco_psurface *ps, int direction, double parameter,
                              int normalised, gco_pcurve **curve) {
  if (!psurface_usable(ps)) return -1;
  // Direction 1 holds u and runs along v; any other value holds v and runs along u. The prefix f
  // marks the fixed direction and r the running one.
  const bool along_v = direction == 1;
  std::vector<double> fixed_store, run_store, net;
  const double *fk = direction_knots(ps, along_v, fixed_store);
  const double *rk = direction_knots(ps, !along_v, run_store);
  const int fn = along_v ? ps->ncols + ps->degree_u - 1 : ps->nrows + ps->degree_v - 1;
  const int rp = along_v ? ps->degree_v : ps->degree_u;
  const int rcount = along_v ? ps->nrows : ps->ncols;
  const double t = normalised == 1 ? denormalise(parameter, fk[0], fk[fn - 1]) : parameter;
  if (!blend_lines(ps, along_v, fk, t, true, net)) {
    basis_failure(along_v, "nsurface", t);
    return -1;
  }
  double origin[3];
  // The first blended point moves into the curve's origin and the net becomes offsets from it.
  // With a surface origin of x = 10 and blended x values 5, 7, 9, the origin becomes 15 and the
  // offsets 0, 2, 4.
  for (int c = 0; c < 3; ++c) origin[c] = ps->origin[c] + net[c];
  // Runs from the last point down because net[0] to net[2] are what is subtracted. Going upwards
  // would zero them first and leave the other points unshifted.
  for (int i = rcount - 1; i >= 0; --i)
    for (int c = 0; c < 3; ++c) net[4 * i + c] -= net[c];
  const double extents[2] = {rk[0], rk[rcount + rp - 2]};
  *curve = create_pcurve(702, rp, rcount, net.data(), rk, origin, 0, extents,
                         along_v ? ps->uniform_v : ps->uniform_u, ps->rational,
                         along_v ? ps->vclosed : ps->uclosed, 0, 0);
  return *curve ? 0 : -1;
}

int eval_bspline_psurface_isocurve(const gco_psurface *ps, int direction, double parameter,
                                   int mode, gco_pcurve **curve) {
  if (!psurface_usable(ps)) return -1;
  const bool along_v = direction == 1;
  std::vector<double> u_store, v_store, net;
  const double *uk = direction_knots(ps, true, u_store);
  const double *vk = direction_knots(ps, false, v_store);
  const double *fk = along_v ? uk : vk, *rk = along_v ? vk : uk;
  const int fn = along_v ? ps->ncols + ps->degree_u - 1 : ps->nrows + ps->degree_v - 1;
  const int rp = along_v ? ps->degree_v : ps->degree_u;
  const int rcount = along_v ? ps->nrows : ps->ncols;
  // A normalised parameter is scaled by the last knot alone, which takes the knots to start at 0;
  // the extents below do the same. Parameters on an end knot go through the basis too, as snapping
  // is off.
  const double t = mode == 1 ? parameter * fk[fn - 1] : parameter;
  if (!blend_lines(ps, along_v, fk, t, false, net)) {
    basis_failure(along_v, "bsurface", t);
    return -1;
  }
  const double extents[2] = {0.0, rk[rcount + rp - 2]};
  *curve = create_pcurve(702, rp, rcount, net.data(), rk, ps->origin, 0, extents,
                         along_v ? ps->uniform_v : ps->uniform_u, ps->rational,
                         along_v ? ps->vclosed : ps->uclosed, 0, 0);
  return *curve ? 0 : -1;
}

int get_psurface_isocurve(gco_psurface *ps, int direction, double parameter, int mode,
                          gco_pcurve **curve) {
  if (!ps) return -1;
  // Kind 'n' carries its own knots and goes to the version that reads both ends of the range;
  // kinds 's' and 'z' use generated knots. Another kind returns -1 with the curve pointer
  // untouched.
  if (ps->kind == 'n') return extract_psurface_isocurve(ps, direction, parameter, mode, curve);
  if (ps->kind == 's' || ps->kind == 'z')
    return eval_bspline_psurface_isocurve(ps, direction, parameter, mode, curve);
  return -1;
}

// ---- swept surfaces -------------------------------------------------------------------

int eval_tcyl_isocurve(const gco_tcylinder *tc, int direction, double parameter, int mode,
                       int *type, void **curve) {
  gco_param_box box;
  get_tcyl_param_box(tc, &box);
  if (direction == 1) {
    const double u = mode == 1 ? denormalise(parameter, box.umin, box.umax) : parameter;
    // At fixed u the surface is straight along v, so its points at the two v bounds define the
    // whole curve.
    const double uv[4] = {u, box.vmin, u, box.vmax};
    double p[6];
    if (eval_tcyl_points(tc, 2, uv, p) != 0) return -1;
    return give(two_point_string(p, p + 3), 3, type, curve);
  }
  const double v = mode == 1 ? denormalise(parameter, box.vmin, box.vmax) : parameter;
  // The other direction needs a directrix that is a string of one segment with exactly two points,
  // because v is turned into a position by linear interpolation between them.
  const gco_string *dir = tc->directrix && tc->directrix->kind == GCO_STRING
                              ? static_cast<const gco_string *>(tc->directrix->curve)
                              : nullptr;
  const gco_segment *seg = dir && dir->nsegs == 1 && dir->segments ? dir->segments : nullptr;
  const double range = tc->high_bound - tc->low_bound;
  // Equal bounds leave the directrix share undefined: no curve, rather than
  // a division by zero.
  if (!seg || seg->npoints != 2 || range == 0.0) return -1;
  // f is the share of the way along the directrix. With bounds 2 and 6, v = 3 gives f = 0.25. The
  // interpolated point is used directly as the vector that shifts the generator copy.
  const double f = (v - tc->low_bound) / range, *d = seg->points;
  const double t[3] = {d[0] + f * (d[3] - d[0]), d[1] + f * (d[4] - d[1]),
                       d[2] + f * (d[5] - d[2])};
  void *copy = copy_generator_curve(tc->generator);
  if (!copy) return -1;
  const int kind = tc->generator->kind;
  if (kind == GCO_CONIC) {
    auto *k = static_cast<gco_conic *>(copy);
    translate_conic(t, &k);
  } else if (kind == GCO_STRING) {
    translate_string(static_cast<gco_string *>(copy), t);
  } else {
    // Moving the origin moves the whole curve, since the control points are offsets from it.
    // Adding t to the points as well would shift it twice.
    auto *pc = static_cast<gco_pcurve *>(copy);
    for (int c = 0; c < 3; ++c) pc->origin[c] += t[c];
    free_pcurve_eval_data(&pc->spans);
  }
  return give(copy, kind, type, curve);
}

int eval_srev_isocurve(const gco_srevolution *sr, int direction, double parameter, int mode,
                       int *type, void **curve) {
  gco_param_box box;
  get_srev_param_box(sr, &box);
  const double *a0;
  double d[3];
  if (!srev_axis(sr, &a0, d)) return -1;
  if (direction == 1) {
    // The sample is taken at v = 0, so R below points to where the surface's angle starts, and the
    // start and end angles can be passed to the conic unchanged.
    const double uv[2] = {mode == 1 ? denormalise(parameter, box.umin, box.umax) : parameter, 0.0};
    double s[3], f[3], r[3], y[3], frame[9], q[3];
    if (eval_srev_points(sr, 1, uv, s) != 0) return -1;
    axis_foot(a0, d, s, f);
    double rho;
    point_distance(s, f, &rho);
    // The factor leaves the direction alone and only lengthens the vector vec_normalise sees,
    // which helps with very small radii. The true radius is rho, measured separately. A point on
    // the axis has no direction R and so no circle.
    for (int c = 0; c < 3; ++c) r[c] = 1000.0 * (s[c] - f[c]);
    // The frame (R, Y, D) with Y = D x R: the circle's angle is the surface's v.
    if (vec_normalise(r) != 0 || vec_unit_cross(d, r, y, 1e-8) != 0 ||
        build_local_frame(f, r, y, q, frame) != 0)
      return -1;
    return give(create_conic(200, q, rho, sr->start_angle, sr->end_angle, frame), 2, type, curve);
  }
  const double v = mode == 1 ? denormalise(parameter, box.vmin, box.vmax) : parameter;
  // The generator point at 0.5 serves only to find a direction R perpendicular to the axis. The
  // final rotation is the same for any such R, but if this point lies on the axis no frame can be
  // made and the result is -1.
  const double half = 0.5;
  double g[3], f[3], r[3], y[3];
  if (eval_generator_points(sr->generator, 1, &half, 1, g) != 0) return -1;
  axis_foot(a0, d, g, f);
  vec_subtract(g, f, r);
  if (vec_normalise(r) != 0 || vec_unit_cross(d, r, y, 1e-8) != 0) return -1;
  const double b[9] = {r[0], r[1], r[2], y[0], y[1], y[2], d[0], d[1], d[2]};
  const double cv = std::cos(v), sv = std::sin(v);
  // Rotation by v about the third axis for row vectors: at v = pi/2 the row (1, 0, 0) becomes (0,
  // 1, 0), which takes R to Y.
  const double z[9] = {cv, sv, 0, -sv, cv, 0, 0, 0, 1};
  double bt[9], m[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) bt[3 * i + j] = b[3 * j + i];
  // m = B^T Z B: a row vector is expressed in the frame (R, Y, D), turned about D and brought back
  // to model axes. The order matters, as the reverse would turn about the wrong axis.
  matrix_multiply(bt, z, m);
  matrix_multiply(m, b, m);
  // The copy is made after the last step that can fail, so the early returns above have nothing to
  // free.
  void *copy = copy_generator_curve(sr->generator);
  if (!copy) return -1;
  const int kind = sr->generator->kind;
  turn_curve(kind, copy, a0, d, f, m);
  return give(copy, kind, type, curve);
}

// ---- analytic surfaces -------------------------------------------------------------------

int eval_cylinder_isocurve(const gco_cylinder *cy, int direction, double parameter, int mode,
                           int *type, void **curve) {
  const double *x = cy->ref_axis, *a = cy->centre_vector;
  double y[3];
  if (!side_axis(a, x, y)) return -1;
  if (direction == 1) {
    double c[3];
    // The parameter multiplies the axis vector directly and mode is not consulted here; it affects
    // only the angle, where 0.25 becomes pi/2.
    for (int i = 0; i < 3; ++i) c[i] = cy->centre[i] + parameter * a[i];
    return give(frame_circle(c, x, y, cy->radius, 0.0, kTwoPi), 2, type, curve);
  }
  const double v = mode == 1 ? kTwoPi * parameter : parameter;
  double e[3], p[3], q[3];
  radial(x, y, v, e);
  // The ruling runs from the base circle to one axis vector further on, that is from u = 0 to u =
  // 1.
  for (int i = 0; i < 3; ++i) {
    p[i] = cy->centre[i] + cy->radius * e[i];
    q[i] = p[i] + a[i];
  }
  return give(two_point_string(p, q), 3, type, curve);
}

int eval_cone_isocurve(const gco_cone *co, int direction, double parameter, int mode, int *type,
                       void **curve) {
  const double *x = co->ref_axis, *a = co->centre_vector;
  const double sa = std::sin(co->cone_angle), ca = std::cos(co->cone_angle);
  double y[3];
  if (!side_axis(a, x, y)) return -1;
  if (direction == 1) {
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = co->centre[i] + parameter * ca * a[i];
    // Beyond the apex the signed radius turns negative, and a circle needs its size. With radius
    // 1, sine 0.5 and u = -4 the sum is -1 and the circle gets radius 1.
    const double radius = std::fabs(co->radius + parameter * sa);
    return give(frame_circle(c, x, y, radius, 0.0, kTwoPi), 2, type, curve);
  }
  const double v = mode == 1 ? kTwoPi * parameter : parameter;
  double e[3], p[3], q[3];
  radial(x, y, v, e);
  // The parameter is measured along the slant: one unit moves sa outwards and ca along the axis,
  // and q is the point at u = 1.
  for (int i = 0; i < 3; ++i) {
    p[i] = co->centre[i] + co->radius * e[i];
    q[i] = co->centre[i] + (co->radius + sa) * e[i] + ca * a[i];
  }
  return give(two_point_string(p, q), 3, type, curve);
}

int eval_sphere_isocurve(const gco_sphere *sp, int direction, double parameter, int mode, int *type,
                         void **curve) {
  const double *x = sp->ref_axis, *a = sp->centre_vector;
  double y[3];
  if (!side_axis(a, x, y)) return -1;
  if (direction == 1) {
    // Normalised values cover the latitudes from pole to pole: 0 gives -pi/2, 0.5 the equator and
    // 0.75 pi/4. The circle's radius shrinks with cos u, to zero at the poles.
    const double u = mode == 1 ? (2.0 * parameter - 1.0) * kPi / 2.0 : parameter;
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = sp->centre[i] + sp->radius * std::sin(u) * a[i];
    return give(frame_circle(c, x, y, sp->radius * std::cos(u), 0.0, kTwoPi), 2, type, curve);
  }
  const double v = mode == 1 ? kTwoPi * parameter : parameter;
  double e[3];
  radial(x, y, v, e);
  // A meridian is a half circle in the plane of e and the axis. Its angle starts at e, so it
  // equals the latitude u.
  return give(frame_circle(sp->centre, e, a, sp->radius, -kPi / 2.0, kPi / 2.0), 2, type, curve);
}

int eval_torus_isocurve(const gco_torus *to, int direction, double parameter, int mode, int *type,
                        void **curve) {
  const double *x = to->ref_axis, *a = to->centre_vector;
  const double big = to->major_radius, rho = to->minor_radius;
  double y[3];
  if (!side_axis(a, x, y)) return -1;
  double u0 = 0.0, u1 = kTwoPi;
  // When the tube reaches the axis, only the part with big + rho cos u >= 0 is kept. With big = 1
  // and rho = 2, acos(0.5) = pi/3 and beta = 2 pi/3, where the radius is 1 + 2(-0.5) = 0. The
  // check on rho comes first because it is the divisor.
  if (!(big > rho)) {
    if (!(rho > 0.0)) return -1;
    const double beta = big > 0.0 ? kPi - std::acos(big / rho) : std::acos(-big / rho);
    u0 = -beta;
    u1 = beta;
  }
  if (direction == 1) {
    const double u = mode == 1 ? denormalise(parameter, u0, u1) : parameter;
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = to->centre[i] + rho * std::sin(u) * a[i];
    return give(frame_circle(c, x, y, big + rho * std::cos(u), 0.0, kTwoPi), 2, type, curve);
  }
  const double v = mode == 1 ? kTwoPi * parameter : parameter;
  double e[3], c[3];
  radial(x, y, v, e);
  // The tube circle is centred at distance big along e. Its angle runs from e towards the axis and
  // keeps the limits u0 and u1 found above, so a tube that meets the axis yields an arc.
  for (int i = 0; i < 3; ++i) c[i] = to->centre[i] + big * e[i];
  return give(frame_circle(c, e, a, rho, u0, u1), 2, type, curve);
}

// ---- dispatch ------------------------------------------------------------------------------

namespace {

int rsurface_isocurve(const gco_rsurface *rs, int direction, double parameter, int mode, int *type,
                      void **curve) {
  gco_psurface *ps = nullptr;
  if (rsurface_to_psurface(rs, &ps) != 0 || !ps) return -1;
  gco_pcurve *pc = nullptr;
  int result = get_psurface_isocurve(ps, direction, parameter, mode, &pc);
  // The converted surface is temporary and is freed on success and failure alike. The curve must
  // therefore own its data, which it needs anyway, as it may be built from knots in a local
  // vector.
  free_psurface(&ps);
  if (result != 0) return -1;
  gco_string *line = nullptr;
  // Curves along v that are straight within 1e-5 are returned as a two-point string, and the
  // pcurve is then freed. If the test fails, the pcurve itself is handed over, so exactly one
  // record reaches the caller.
  if (direction == 1 && pcurve_to_line_string(pc, 1e-5, &line) == 0) {
    free_pcurve(&pc);
    return give(line, 3, type, curve);
  }
  return give(pc, 6, type, curve);
}

} // namespace

// Entry point for all surface types. On success the caller owns the curve and must read type to
// know which record it points to. The curve is cleared before the dispatch, so a failure inside an
// evaluator does not leave an old pointer behind.
int get_surface_isocurve(gco_data *slots, int index, int direction, double parameter, int mode,
                         int *type, void **curve) {
  const int t = slot_body_type(slots, index);
  // A negative type means there is no body to read; b stays null and the switch falls to its
  // default.
  void *b = t >= 0 ? slots[index].body : nullptr;
  *curve = nullptr;
  switch (t) {
    case GCO_PSURFACE: {
      *type = GCO_PCURVE;
      // A typed local is needed because the psurface routine writes through a gco_pcurve pointer,
      // not a void one. It starts null, so a failure stores null in the output.
      gco_pcurve *pc = nullptr;
      const int result =
          get_psurface_isocurve(static_cast<gco_psurface *>(b), direction, parameter, mode, &pc);
      *curve = pc;
      return result;
    }
    case GCO_TCYLINDER:
      return eval_tcyl_isocurve(static_cast<const gco_tcylinder *>(b), direction, parameter, mode,
                                type, curve);
    case GCO_SREVOLUTION:
      return eval_srev_isocurve(static_cast<const gco_srevolution *>(b), direction, parameter, mode,
                                type, curve);
    case GCO_RSURFACE:
      return rsurface_isocurve(static_cast<const gco_rsurface *>(b), direction, parameter, mode,
                               type, curve);
    case GCO_CYLINDER:
      return eval_cylinder_isocurve(static_cast<const gco_cylinder *>(b), direction, parameter,
                                    mode, type, curve);
    case GCO_CONE:
      return eval_cone_isocurve(static_cast<const gco_cone *>(b), direction, parameter, mode, type,
                                curve);
    case GCO_SPHERE:
      return eval_sphere_isocurve(static_cast<const gco_sphere *>(b), direction, parameter, mode,
                                  type, curve);
    case GCO_TORUS:
      return eval_torus_isocurve(static_cast<const gco_torus *>(b), direction, parameter, mode,
                                 type, curve);
    default:
      return -1;
  }
}

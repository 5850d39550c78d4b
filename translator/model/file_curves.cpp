// Curve and surface bodies in the entity file: points, conics, strings,
// pcurves, psurfaces, generators, tabulated cylinders, surfaces of
// revolution, ruled surfaces, planes, the analytic surfaces and comp_crvs.
// Every reader takes all values first and then builds the record through its
// create form; counts are checked against the rest of the file first.
#include "file_internal.h"
#include "rk_shell.h"

#include <memory>

namespace {

// Both ends are included. The callers pass 1 as the low end for point counts and 0 for degrees, so
// a curve without points is refused while degree 0 passes.
bool in_short_range(int n, int low) { return n >= low && n <= GCO_LIST_MAX; }

} // namespace

// ---- points, conics, strings ----------------------------------------------------------

int get_point(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  // The leading number is read only to step over it and its value is not tested. put_point writes
  // 1 in this place.
  in.i();
  double xyz[3];
  in.doubles(xyz, 3);
  // A failed read returns before body is touched, and a failed create leaves null in it, so a
  // caller that starts with a null pointer has nothing to free after an error.
  if (!in.ok()) return gco_fail_with("Error in creation of point object\n", in.rc);
  *body = create_point(101, xyz);
  return *body ? 0 : gco_fail_with("Error in creation of point object\n");
}

// The kind letter picks the form number and the argument list of create_conic. The file holds the
// same five numbers for each kind, so values a kind has no use for are still read to keep the
// position right.
int get_conic(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int kind = in.i();
  double vertex[3], values[5], orient[9];
  in.doubles(vertex, 3);
  in.doubles(values, 5); // theta, hmajor, hminor, start, end
  in.doubles(orient, 9);
  if (!in.ok()) return in.rc;
  const double theta = values[0], hmajor = values[1], hminor = values[2];
  const double start = values[3], end = values[4];
  gco_conic *conic = nullptr;
  // Kind 'a' passes on only hmajor, start and end; theta and hminor are dropped. Kind 'p' drops
  // hminor alone. Another letter matches no branch, so conic stays null and the reader fails at
  // the end.
  if (kind == 'a')
    conic = create_conic(200, vertex, hmajor, start, end, orient);
  else if (kind == 'e' || kind == 'h')
    conic =
        create_conic(kind == 'e' ? 204 : 206, vertex, theta, hmajor, hminor, start, end, orient);
  else if (kind == 'p')
    conic = create_conic(208, vertex, theta, hmajor, start, end, orient);
  *body = conic;
  return conic ? 0 : gco_fail_with("Error in creation of conic object\n");
}

// Accepts a single segment only: the segment count must be 1, and then one point list follows with
// its own count in front.
int get_string(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int nsegs = in.i();
  // The count is judged only if its read worked. After a failed read nsegs means nothing, and
  // control falls through to the check below, which reports the read's own code.
  if (in.ok() && nsegs != 1) {
    log_error("Error in string read for nsegs %d\n", nsegs);
    return gco_fail_with("Error in creation of string object\n");
  }
  int count = 0;
  double *points = nullptr;
  // The result goes into in.rc so that one check covers both the numbers and the list. A point
  // count of 0 or less is no read error: get_gco_point_list then returns 0 and points stays null.
  if (in.ok()) in.rc = get_gco_point_list(reader, &count, &points);
  // From here keep owns the list, so the failure return and the normal return both release it.
  gco_owned<double> keep(points);
  if (!in.ok()) return gco_fail_with("Error in creation of string object\n", in.rc);
  *body = create_string(301, count, points, 304);
  return *body ? 0 : gco_fail_with("Error in creation of string object\n");
}

// ---- pcurves and psurfaces -------------------------------------------------------------

int get_pcurve(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of pcurve object\n";
  gco_in in(reader);
  in.i();
  // Declarators in one declaration are evaluated from left to right, so the three reads follow the
  // file order. As arguments of one call they would have no fixed order.
  const int kind = in.i(), degree = in.i(), npoints = in.i();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  // The counts must pass before they are used as sizes below. With npoints at least 1 and degree
  // at least 0, the knot count npoints + degree - 1 cannot fall below 0.
  if (!in_short_range(npoints, 1) || !in_short_range(degree, 0) ||
      (kind != 's' && kind != 'z' && kind != 'n'))
    return gco_fail_with(message);
  // Each point takes four doubles, so 5 points take 20. The 4L makes the product a long before it
  // is multiplied.
  gco_owned<double> points(in.array<double>(4L * npoints));
  gco_owned<double> knots;
  double origin[3] = {0, 0, 0}, extents[2] = {0, 0};
  int trim = 0, flags[5] = {0, 0, 0, 0, 0};
  // Only kind 'n' has more values after its points. The other kinds hand create_pcurve null knots
  // and the zeros set above. With 5 points of degree 3 there are 5 + 3 - 1 = 7 knots.
  if (kind == 'n') {
    knots.reset(in.array<double>(static_cast<long>(npoints) + degree - 1));
    in.doubles(origin, 3);
    trim = in.i();
    in.doubles(extents, 2);
    // The five flags come in the order put_pcurve writes them: uniform, rational, closed,
    // iges_type, planar. They are passed on by position, so both functions must change together.
    in.ints(flags, 5);
  }
  if (!in.ok()) return gco_fail_with(message, in.rc);
  const int form = kind == 's' ? 700 : kind == 'z' ? 701 : 702;
  *body = create_pcurve(form, degree, npoints, points.get(), knots.get(), origin, trim, extents,
                        flags[0], flags[1], flags[2], flags[3], flags[4]);
  return *body ? 0 : gco_fail_with(message);
}

// Works as get_pcurve does, but over a grid: ncols goes with degree_u and the u knots, nrows with
// degree_v and the v knots.
int get_psurface(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of psurface object\n";
  gco_in in(reader);
  in.i();
  const int kind = in.i(), degree_u = in.i(), degree_v = in.i();
  const int ncols = in.i(), nrows = in.i();
  // This value stands in the file for each kind, before the points, so it is read ahead of the
  // kind check.
  const double extra = in.d();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  // Each count on its own: two negative counts would multiply to a positive size.
  if (!in_short_range(ncols, 1) || !in_short_range(nrows, 1) || !in_short_range(degree_u, 0) ||
      !in_short_range(degree_v, 0) || (kind != 's' && kind != 'z' && kind != 'n'))
    return gco_fail_with(message);
  // The grid is read as one flat array, row after row, which is how put_psurface writes it. With
  // ncols 3 and nrows 2 that is 4 * 3 * 2 = 24 doubles, and the second row starts at index 12.
  gco_owned<double> points(in.array<double>(4L * ncols * nrows));
  gco_owned<double> uknots, vknots;
  double origin[3] = {0, 0, 0};
  int flags[7] = {0, 0, 0, 0, 0, 0, 0};
  if (kind == 'n') {
    // Both knot counts follow the curve rule: ncols 6 with degree_u 3 gives 8 u knots, and nrows 4
    // with degree_v 1 gives 4 v knots.
    uknots.reset(in.array<double>(static_cast<long>(ncols) + degree_u - 1));
    vknots.reset(in.array<double>(static_cast<long>(nrows) + degree_v - 1));
    in.doubles(origin, 3);
    // The order is uniform_u, uniform_v, rational, uclosed, vclosed, iges_type, planar, as in
    // put_psurface.
    in.ints(flags, 7);
  }
  if (!in.ok()) return gco_fail_with(message, in.rc);
  const int form = kind == 's' ? 800 : kind == 'z' ? 801 : 802;
  *body = create_psurface(form, degree_u, degree_v, ncols, nrows, points.get(), extra, uknots.get(),
                          vknots.get(), origin, flags[0], flags[1], flags[2], flags[3], flags[4],
                          flags[5], flags[6]);
  return *body ? 0 : gco_fail_with(message);
}

// ---- generators and the surfaces that hold them ------------------------------------------

namespace {

// A generator read from the file, freed with its record when it goes.
struct read_generator {
  // Stays null until a read succeeds, and the destructor skips null, so a holder may go out of
  // scope at any point of a failed read.
  gco_generator *g = nullptr;
  ~read_generator() {
    if (g) free_generator(&g);
  }
};

// Gives the reader for the kind a generator holds, or null for other kinds. Generators are not
// among the kinds, so a corrupt file cannot make get_generator call itself. A new kind needs a
// case here and in put_generator.
gco_body_reader held_reader(int kind) {
  switch (kind) {
    case GCO_POINT:
      return get_point;
    case GCO_CONIC:
      return get_conic;
    case GCO_STRING:
      return get_string;
    case GCO_PCURVE:
      return get_pcurve;
    case GCO_PSURFACE:
      return get_psurface;
    default:
      return nullptr;
  }
}

// get_generator writes through a void **, so the pointer goes through a local and is cast after
// the call. It is stored on failure too, where it is null.
int get_rail(gco_file_reader *reader, read_generator *out) {
  void *g = nullptr;
  const int rc = get_generator(reader, &g);
  out->g = static_cast<gco_generator *>(g);
  return rc;
}

} // namespace

// Reads the kind, lets the matching body reader take the held record, which has its own leading
// number, and wraps the two in a generator.
int get_generator(gco_file_reader *reader, void **generator) {
  static const char *const message = "Error in creation of generator object\n";
  gco_in in(reader);
  in.i();
  const int kind = in.i();
  if (!in.ok()) return in.rc;
  gco_body_reader read_held = held_reader(kind);
  // An unknown kind has to stop here: without its reader the length of the held record, and so the
  // place of the next value, is not known.
  if (!read_held) return gco_fail_with(message);
  void *held = nullptr;
  if (int rc = read_held(reader, &held)) return gco_fail_with(message, rc);
  *generator = create_generator(1200, kind, &held);
  // The held record is released whether or not the generator was made, before the result is
  // tested. The kind goes along because a void pointer does not tell which record it points to.
  free_generator_record(kind, &held);
  return *generator ? 0 : gco_fail_with(message);
}

int get_tcylinder(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of tcylinder object\n";
  gco_in in(reader);
  in.i();
  const double low = in.d(), high = in.d();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  // Both holders live until the function returns, so the curves stay valid during
  // create_tcylinder, and a failure on the second rail still frees the first.
  read_generator directrix, generator;
  if (int rc = get_rail(reader, &directrix)) return gco_fail_with(message, rc);
  if (int rc = get_rail(reader, &generator)) return gco_fail_with(message, rc);
  auto *tc = create_tcylinder(1100, low, high, directrix.g->kind, directrix.g->curve,
                              generator.g->kind, generator.g->curve);
  // A record that lacks one of its two curves counts as a failure and is given back. The lines
  // below read tc again, so they rely on free_tcylinder clearing the pointer passed to it.
  if (tc && (!tc->directrix || !tc->generator)) free_tcylinder(&tc);
  *body = tc;
  return tc ? 0 : gco_fail_with(message);
}

int get_srevolution(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of srevolution object\n";
  gco_in in(reader);
  in.i();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  void *axis = nullptr;
  if (int rc = get_string(reader, &axis)) return gco_fail_with(message, rc);
  auto *axis_string = static_cast<gco_string *>(axis);
  // get_string and in work on the same reader, so these reads go on right behind the axis. The
  // order of axis, angles and generator must stay that of put_srevolution.
  const double start = in.d(), end = in.d();
  read_generator generator;
  // A failure here does not return at once. It is kept in in.rc, so that the axis string is freed
  // below on each path from here on.
  if (in.ok()) in.rc = get_rail(reader, &generator);
  gco_srevolution *sr =
      in.ok() ? create_srevolution(1300, start, end, axis_string, generator.g) : nullptr;
  free_string(&axis_string);
  *body = sr;
  return sr ? 0 : gco_fail_with(message, in.rc);
}

// The four numbers come first, then the ruling string and the two rails; curve1 and curve2 are
// what put_rsurface writes from rails[0] and rails[1].
int get_rsurface(gco_file_reader *reader, void **body) {
  static const char *const message = "Error in creation of rsurface object\n";
  gco_in in(reader);
  in.i();
  const int jdir = in.i(), pform = in.i();
  const double vstart = in.d(), vend = in.d();
  if (!in.ok()) return gco_fail_with(message, in.rc);
  void *ruling = nullptr;
  if (int rc = get_string(reader, &ruling)) return gco_fail_with(message, rc);
  auto *ruling_string = static_cast<gco_string *>(ruling);
  read_generator curve1, curve2;
  int rc = get_rail(reader, &curve1);
  // The second rail is read only if the first one worked, since after a failure the position in
  // the file no longer means anything.
  if (!rc) rc = get_rail(reader, &curve2);
  gco_rsurface *rs =
      rc ? nullptr
         : create_rsurface(1400, jdir, pform, vstart, vend, ruling_string, curve1.g, curve2.g);
  // Freed after create_rsurface has used it and also when a rail failed. The rails themselves go
  // with their holders.
  free_string(&ruling_string);
  *body = rs;
  return rs ? 0 : gco_fail_with(message, rc);
}

// ---- planes and analytic surfaces --------------------------------------------------------

int get_plane(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  // Thirteen doubles in file order: four plane coefficients, then the origin and the two vectors
  // with three each.
  double abcd[4], org[3], uvec[3], vvec[3];
  in.doubles(abcd, 4);
  in.doubles(org, 3);
  in.doubles(uvec, 3);
  in.doubles(vvec, 3);
  if (!in.ok()) return in.rc;
  *body = create_plane(2500, abcd[0], abcd[1], abcd[2], abcd[3], org, uvec, vvec);
  return *body ? 0 : gco_fail_with("Error in creation of plane object\n");
}

namespace {

// The values of an analytic surface after its form: sizes, then centre,
// ref_axis and centre_vector.
struct analytic_values {
  // Holds one or two sizes, so nsizes may not go above 2. With one size the second stays 0 and is
  // not used by the caller's make.
  double size[2] = {0, 0};
  // Not set until read; make sees them only after the check that the reads worked.
  double centre[3], ref[3], cv[3];
};

// Reads the values, then builds the record with make (which gives null when
// the frame cannot be made orthonormal).
template <class Make>
int get_analytic(gco_file_reader *reader, void **body, int nsizes, const char *message, Make make) {
  analytic_values v;
  gco_in in(reader);
  in.i();
  // Only the number of sizes differs between the four surfaces: a cylinder or sphere has 1 + 9 =
  // 10 doubles, a cone or torus 2 + 9 = 11.
  in.doubles(v.size, nsizes);
  in.doubles(v.centre, 3);
  in.doubles(v.ref, 3);
  in.doubles(v.cv, 3);
  if (!in.ok()) return gco_fail_with(message, in.rc);
  *body = make(v);
  return *body ? 0 : gco_fail_with(message);
}

} // namespace

int get_cylinder(gco_file_reader *reader, void **body) {
  return get_analytic(reader, body, 1, "Error in creation of cylinder object\n",
                      [](const analytic_values &v) {
                        return create_cylinder(3000, v.size[0], v.centre, v.ref, v.cv);
                      });
}

int get_cone(gco_file_reader *reader, void **body) {
  return get_analytic(reader, body, 2, "Error in creation of cone object\n",
                      [](const analytic_values &v) {
                        // The two sizes are the radius and then the cone angle, in the order
                        // put_cone stores them.
                        return create_cone(3100, v.size[0], v.size[1], v.centre, v.ref, v.cv);
                      });
}

int get_sphere(gco_file_reader *reader, void **body) {
  return get_analytic(reader, body, 1, "Error in creation of sphere object\n",
                      [](const analytic_values &v) {
                        return create_sphere(3200, v.size[0], v.centre, v.ref, v.cv);
                      });
}

int get_torus(gco_file_reader *reader, void **body) {
  return get_analytic(reader, body, 2, "Error in creation of torus object\n",
                      [](const analytic_values &v) {
                        // The major radius comes first, then the minor one, as put_torus writes
                        // them.
                        return create_torus(3300, v.size[0], v.size[1], v.centre, v.ref, v.cv);
                      });
}

// ---- composite curves ----------------------------------------------------------------------

int get_comp_crv(gco_file_reader *reader, void **body) {
  gco_in in(reader);
  in.i();
  const int n = in.i();
  // A failed read keeps its own code, while a count below 1 that was read properly gives -1.
  if (!in.ok() || n < 1) return in.ok() ? -1 : in.rc;
  // Asks for room for three lists of n four-byte values before memory is taken: n = 100 means 1200
  // bytes in the binary form. A corrupt count is thus refused before the allocations.
  if (!in.fits(n, 3, 4)) return in.rc;
  gco_owned<int> members(static_cast<int *>(std::calloc(n, sizeof(int))));
  gco_owned<int> senses(static_cast<int *>(std::calloc(n, sizeof(int))));
  gco_owned<int> info(static_cast<int *>(std::calloc(n, sizeof(int))));
  // One test is enough for the three, as each owner releases its own list on return.
  if (!members || !senses || !info) return gco_fail_with("Memory allocation error\n");
  // The lists stand one after another, not member by member. For n = 2 the file has two members,
  // two senses, then two infos.
  in.ints(members.get(), n);
  in.ints(senses.get(), n);
  in.ints(info.get(), n);
  const int whole_info = in.i();
  const double measure = in.d();
  if (!in.ok()) return in.rc;
  *body = create_comp_crv(3700, n, members.get(), senses.get(), info.get(), whole_info, measure);
  return *body ? 0 : gco_fail_with("Error in creation of comp_crv object\n");
}

// ---- writers ---------------------------------------------------------------------------------

void put_point(gco_file_writer *writer, const gco_point *point, int *status) {
  // out works on the caller's status, so an error from an earlier put is seen here and ends the
  // function before it writes a value.
  gco_out out{writer, status};
  if (!out.ok() || !out.need(point)) return;
  out.i(1);
  const double xyz[3] = {point->x, point->y, point->z};
  out.doubles(xyz, 3);
}

void put_conic(gco_file_writer *writer, const gco_conic *conic, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(conic)) return;
  out.i(1);
  out.i(conic->type);
  out.doubles(conic->vertex, 3);
  // The order must be that of the values array in get_conic, which picks the numbers by index.
  const double values[5] = {conic->theta, conic->hmajor, conic->hminor, conic->start_angle,
                            conic->end_angle};
  out.doubles(values, 5);
  // The 3 by 3 matrix goes out as nine doubles in a row, starting from its first element.
  out.doubles(&conic->orient[0][0], 9);
}

void put_string(gco_file_writer *writer, const gco_string *string, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(string)) return;
  out.i(1);
  out.i(string->nsegs);
  // The result is assigned straight to status, so the test of out.ok() on each pass is what keeps
  // a later segment from overwriting an error with 0.
  for (int i = 0; out.ok() && string->segments && i < string->nsegs; ++i)
    *status = put_gco_point_list(writer, string->segments[i].npoints, string->segments[i].points);
}

void put_pcurve(gco_file_writer *writer, const gco_pcurve *pc, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(pc)) return;
  out.i(1);
  out.i(pc->kind);
  out.i(pc->degree);
  out.i(pc->npoints);
  if (pc->points) out.doubles(pc->points, 4L * pc->npoints);
  // The record ends here for the other kinds. get_pcurve expects nothing more from them, so a
  // value written past this point would be taken for the start of the next item.
  if (pc->kind != 'n') return;
  if (pc->knots) out.doubles(pc->knots, static_cast<long>(pc->npoints) + pc->degree - 1);
  out.doubles(pc->origin, 3);
  out.i(pc->trim_flag);
  out.doubles(pc->extents, 2);
  const int flags[5] = {pc->uniform, pc->rational, pc->closed, pc->iges_type, pc->planar};
  out.ints(flags, 5);
}

void put_psurface(gco_file_writer *writer, const gco_psurface *ps, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(ps)) return;
  out.i(1);
  out.i(ps->kind);
  out.i(ps->degree_u);
  out.i(ps->degree_v);
  out.i(ps->ncols);
  out.i(ps->nrows);
  out.d(ps->extra_value);
  // Rows are separate arrays in memory but follow each other without a gap in the file, which lets
  // get_psurface read them as one block.
  for (int k = 0; ps->rows && k < ps->nrows; ++k) out.doubles(ps->rows[k], 4L * ps->ncols);
  if (ps->kind != 'n') return;
  if (ps->uknots) out.doubles(ps->uknots, static_cast<long>(ps->ncols) + ps->degree_u - 1);
  if (ps->vknots) out.doubles(ps->vknots, static_cast<long>(ps->nrows) + ps->degree_v - 1);
  out.doubles(ps->origin, 3);
  const int flags[7] = {ps->uniform_u, ps->uniform_v, ps->rational, ps->uclosed,
                        ps->vclosed,   ps->iges_type, ps->planar};
  out.ints(flags, 7);
}

void put_generator(gco_file_writer *writer, const gco_generator *g, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(g)) return;
  out.i(1);
  out.i(g->kind);
  // If the kind could not be written, the held record is not started.
  if (!out.ok()) return;
  // The curve is an untyped pointer, so the kind alone decides the cast. The cases must match
  // those of held_reader, or a file could be written that cannot be read back.
  switch (g->kind) {
    case GCO_POINT:
      return put_point(writer, static_cast<const gco_point *>(g->curve), status);
    case GCO_CONIC:
      return put_conic(writer, static_cast<const gco_conic *>(g->curve), status);
    case GCO_STRING:
      return put_string(writer, static_cast<const gco_string *>(g->curve), status);
    case GCO_PCURVE:
      return put_pcurve(writer, static_cast<const gco_pcurve *>(g->curve), status);
    case GCO_PSURFACE:
      return put_psurface(writer, static_cast<const gco_psurface *>(g->curve), status);
    // Another kind sets status to 10, by which time the leading 1 and the kind have already been
    // put out.
    default:
      *status = 10;
  }
}

void put_tcylinder(gco_file_writer *writer, const gco_tcylinder *tc, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(tc)) return;
  out.i(1);
  out.d(tc->low_bound);
  out.d(tc->high_bound);
  // No check is needed between the two calls: put_generator looks at status first and writes
  // nothing after a failure.
  put_generator(writer, tc->directrix, status);
  put_generator(writer, tc->generator, status);
}

void put_srevolution(gco_file_writer *writer, const gco_srevolution *sr, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(sr)) return;
  out.i(1);
  // The axis is a full string record with its own leading 1, placed before the angles as
  // get_srevolution expects.
  put_string(writer, sr->axis, status);
  out.d(sr->start_angle);
  out.d(sr->end_angle);
  put_generator(writer, sr->generator, status);
}

void put_rsurface(gco_file_writer *writer, const gco_rsurface *rs, int *status) {
  gco_out out{writer, status};
  // The rails array is tested along with the surface, before the first value, so that a missing
  // array does not leave a record half written.
  if (!out.ok() || !out.need(rs) || !out.need(rs->rails)) return;
  out.i(1);
  out.i(rs->jdir);
  out.i(rs->pform);
  out.d(rs->Vstart);
  out.d(rs->Vend);
  put_string(writer, rs->ruling_string, status);
  put_generator(writer, rs->rails[0], status);
  put_generator(writer, rs->rails[1], status);
}

void put_plane(gco_file_writer *writer, const gco_plane *plane, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(plane)) return;
  out.i(1);
  const double abcd[4] = {plane->a, plane->b, plane->c, plane->d};
  out.doubles(abcd, 4);
  out.doubles(plane->org, 3);
  out.doubles(plane->uvec, 3);
  out.doubles(plane->vvec, 3);
}

namespace {

// Expects the caller to have checked status and the surface already, because the pointers passed
// in point into that surface.
void put_analytic(gco_out &out, const double *sizes, int nsizes, const double *centre,
                  const double *ref, const double *cv) {
  out.i(1);
  out.doubles(sizes, nsizes);
  out.doubles(centre, 3);
  out.doubles(ref, 3);
  out.doubles(cv, 3);
}

} // namespace

void put_cylinder(gco_file_writer *writer, const gco_cylinder *s, int *status) {
  gco_out out{writer, status};
  if (out.ok() && out.need(s))
    put_analytic(out, &s->radius, 1, s->centre, s->ref_axis, s->centre_vector);
}

void put_cone(gco_file_writer *writer, const gco_cone *s, int *status) {
  gco_out out{writer, status};
  // The sizes are gathered before need(s) has been asked, so a null s must be handled here.
  // put_cylinder takes the address of its radius only after the check and needs no such care.
  const double sizes[2] = {s ? s->radius : 0, s ? s->cone_angle : 0};
  if (out.ok() && out.need(s))
    put_analytic(out, sizes, 2, s->centre, s->ref_axis, s->centre_vector);
}

void put_sphere(gco_file_writer *writer, const gco_sphere *s, int *status) {
  gco_out out{writer, status};
  if (out.ok() && out.need(s))
    put_analytic(out, &s->radius, 1, s->centre, s->ref_axis, s->centre_vector);
}

void put_torus(gco_file_writer *writer, const gco_torus *s, int *status) {
  gco_out out{writer, status};
  const double sizes[2] = {s ? s->major_radius : 0, s ? s->minor_radius : 0};
  if (out.ok() && out.need(s))
    put_analytic(out, sizes, 2, s->centre, s->ref_axis, s->centre_vector);
}

void put_comp_crv(gco_file_writer *writer, const gco_comp_crv *cc, int *status) {
  gco_out out{writer, status};
  if (!out.ok() || !out.need(cc)) return;
  // The leading number is 9 here, where the other writers put 1. get_comp_crv steps over it
  // without a test.
  out.i(9);
  out.i(cc->nmembers);
  // With no members the three lists are left out, and info and measure follow the count directly.
  if (cc->nmembers > 0) {
    out.ints(cc->members, cc->nmembers);
    out.ints(cc->senses, cc->nmembers);
    out.ints(cc->member_info, cc->nmembers);
  }
  out.i(cc->info);
  out.d(cc->measure);
}

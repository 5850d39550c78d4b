// Surface bodies: psurfaces, generators, tabulated cylinders, surfaces of
// revolution, ruled surfaces, planes and the four analytic surfaces, with
// their constructors by form code, deep copies (never of the derived caches)
// and frees.
#include "model_internal.h"

// ---- psurfaces ----------------------------------------------------------------

namespace {

// The points of all rows lie in one block that starts at rows[0]; the other row pointers lead into
// it and must not be freed. Null members are accepted, so this also cleans up a half-built
// surface.
void release_psurface(gco_psurface *ps) {
  if (ps->rows) std::free(ps->rows[0]);
  std::free(ps->rows);
  std::free(ps->uknots);
  std::free(ps->vknots);
  free_psurface_eval_data(&ps->isocurves);
  std::free(ps);
}

// Both counts must be at least 1, while a degree may be 0. create_psurface runs this before it
// narrows the four values to short and sizes its arrays from them.
bool psurface_counts_fit(int degree_u, int degree_v, int ncols, int nrows) {
  auto fits = [](int n, int low) { return n >= low && n <= GCO_LIST_MAX; };
  return fits(ncols, 1) && fits(nrows, 1) && fits(degree_u, 0) && fits(degree_v, 0);
}

} // namespace

// Form 0 gives an empty record, and an unknown form does too after an error. For the three real
// forms, missing arrays or counts out of range give null instead. The knots, the origin and the
// flags are used by form 802 alone; the other two forms ignore them.
gco_psurface *create_psurface(int form, int degree_u, int degree_v, int ncols, int nrows,
                              const double *points, double extra_value, const double *uknots,
                              const double *vknots, const double *origin, int uniform_u,
                              int uniform_v, int rational, int uclosed, int vclosed, int iges_type,
                              int planar) {
  auto *ps = gco_calloc<gco_psurface>(1, "create_psurface");
  if (!ps) return nullptr;
  ps->type = GCO_PSURFACE;
  if (form == 0) return ps;
  if (form != 800 && form != 801 && form != 802) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_psurface");
    return ps;
  }
  const bool nurbs = form == 802;
  if (!points || (nurbs && (!uknots || !vknots || !origin))) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_psurface");
    std::free(ps);
    return nullptr;
  }
  if (!psurface_counts_fit(degree_u, degree_v, ncols, nrows)) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_psurface");
    std::free(ps);
    return nullptr;
  }
  // The letter is what copy_psurface later maps back to a form, so the two mappings must stay in
  // step.
  ps->kind = form == 800 ? 's' : form == 801 ? 'z' : 'n';
  ps->degree_u = static_cast<short>(degree_u);
  ps->degree_v = static_cast<short>(degree_v);
  ps->ncols = static_cast<short>(ncols);
  ps->nrows = static_cast<short>(nrows);
  ps->extra_value = extra_value;
  bool failed = false;
  // A point takes four doubles. The 4L makes the whole product a long, so large counts do not
  // overflow int.
  double *block = gco_dup(points, 4L * ncols * nrows, "create_psurface", &failed);
  // Row k starts 4 * k * ncols doubles into the block: with 3 columns and 2 rows the block has 24
  // doubles and rows[1] starts at 12. If the row table cannot be had, the block is freed here,
  // because release_psurface finds it through rows[0] alone.
  if (block && (ps->rows = gco_calloc<double *>(nrows, "create_psurface")))
    for (int k = 0; k < nrows; ++k) ps->rows[k] = block + 4L * k * ncols;
  else
    std::free(block);
  failed = failed || !ps->rows;
  if (!failed && nurbs) {
    // The list is two shorter than the textbook knot vector of ncols + degree_u + 1: 4 columns of
    // degree 3 take 6 knots, not 8. The caller's array must have at least this many, and the same
    // rule holds for v with nrows.
    ps->uknots =
        gco_dup(uknots, static_cast<long>(ncols) + degree_u - 1, "create_psurface", &failed);
    ps->vknots =
        gco_dup(vknots, static_cast<long>(nrows) + degree_v - 1, "create_psurface", &failed);
    for (int i = 0; i < 3; ++i) ps->origin[i] = origin[i];
    ps->uniform_u = static_cast<short>(uniform_u);
    ps->uniform_v = static_cast<short>(uniform_v);
    ps->rational = static_cast<short>(rational);
    ps->uclosed = static_cast<short>(uclosed);
    ps->vclosed = static_cast<short>(vclosed);
    ps->iges_type = static_cast<short>(iges_type);
    ps->planar = static_cast<short>(planar);
  }
  // One exit serves every allocation failure above. Members not yet made are still null, which
  // release_psurface accepts.
  if (failed) {
    release_psurface(ps);
    return nullptr;
  }
  return ps;
}

gco_psurface *copy_psurface(gco_psurface **psurface) {
  if (!gco_present(GCO_PSURFACE, psurface, "copy_psurface")) return nullptr;
  const gco_psurface *p = *psurface;
  // This comes before the switch because the calls below read rows[0], which an empty record does
  // not have.
  if (check_null_structure(7, psurface) == 0)
    return create_psurface(0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0,
                           0);
  gco_psurface *copy = nullptr;
  switch (p->kind) {
    case 'n':
      // Passing rows[0] hands over the whole point block, so the source rows must be contiguous
      // and in order, as create_psurface lays them out.
      copy = create_psurface(802, p->degree_u, p->degree_v, p->ncols, p->nrows, p->rows[0],
                             p->extra_value, p->uknots, p->vknots, p->origin, p->uniform_u,
                             p->uniform_v, p->rational, p->uclosed, p->vclosed, p->iges_type,
                             p->planar);
      if (copy) {
        // These two are not constructor arguments, so they are carried over by hand. A new field
        // that the constructor does not take would need the same here.
        copy->degeneracy = p->degeneracy;
        copy->cache_stamp = p->cache_stamp;
      }
      return copy;
    case 's':
    case 'z':
      return create_psurface(p->kind == 's' ? 800 : 801, p->degree_u, p->degree_v, p->ncols,
                             p->nrows, p->rows[0], p->extra_value, nullptr, nullptr, nullptr, 0, 0,
                             0, 0, 0, 0, 0);
    default:
      print_gco_error(GCO_ERR_BAD_COPY, "copy_psurface");
      return nullptr;
  }
}

void free_psurface(gco_psurface **psurface) {
  if (!gco_present(GCO_PSURFACE, psurface, "free_psurface")) return;
  release_psurface(*psurface);
  *psurface = nullptr;
}

namespace {

// Frees n curves, then the array that held them and the parameter list. It takes the addresses of
// both pointers so that it can clear them; null curves in the array are skipped.
void free_iso_list(int n, double **params, gco_pcurve ***curves) {
  for (int i = 0; *curves && i < n; ++i)
    if ((*curves)[i]) free_pcurve(&(*curves)[i]);
  std::free(*curves);
  std::free(*params);
  *curves = nullptr;
  *params = nullptr;
}

} // namespace

// Accepts a null cache, so release_psurface can call it whether or not one was built. The cache
// owns its isocurves and they are freed with it.
void free_psurface_eval_data(gco_psurface_isocurves **cache) {
  if (!cache || !*cache) return;
  gco_psurface_isocurves *c = *cache;
  std::free(c->u_distinct_knots);
  std::free(c->u_multiplicities);
  std::free(c->v_distinct_knots);
  std::free(c->v_multiplicities);
  free_iso_list(c->u_niso, &c->u_iso_params, &c->u_iso_curves);
  free_iso_list(c->v_niso, &c->v_iso_params, &c->v_iso_curves);
  std::free(c);
  *cache = nullptr;
}

// ---- generators ---------------------------------------------------------------

namespace {

// The kinds allowed here must match the cases of copy_generator_record and free_generator_record.
// A kind added here alone would pass the check but could be neither copied nor freed.
bool generator_kind_valid(int kind) {
  return kind == GCO_POINT || kind == GCO_CONIC || kind == GCO_STRING || kind == GCO_PCURVE ||
         kind == GCO_PSURFACE;
}

} // namespace

// Picks the copy routine by kind, so kind must name the real type behind record: the casts trust
// it. The result is a deep copy owned by the caller, or null for an unknown kind.
void *copy_generator_record(int kind, void **record) {
  switch (kind) {
    case GCO_POINT:
      return rk_copy_point(reinterpret_cast<gco_point **>(record));
    case GCO_CONIC:
      return copy_conic(reinterpret_cast<gco_conic **>(record));
    case GCO_STRING:
      return copy_string(reinterpret_cast<gco_string **>(record));
    case GCO_PCURVE:
      return copy_pcurve(reinterpret_cast<gco_pcurve **>(record));
    case GCO_PSURFACE:
      return copy_psurface(reinterpret_cast<gco_psurface **>(record));
    default:
      return nullptr;
  }
}

// Returns 0 once the kind is recognised and -1 otherwise, in which case the record is left as it
// was.
int free_generator_record(int kind, void **record) {
  switch (kind) {
    case GCO_POINT:
      free_point(reinterpret_cast<gco_point **>(record));
      return 0;
    case GCO_CONIC:
      free_conic(reinterpret_cast<gco_conic **>(record));
      return 0;
    case GCO_STRING:
      free_string(reinterpret_cast<gco_string **>(record));
      return 0;
    case GCO_PCURVE:
      free_pcurve(reinterpret_cast<gco_pcurve **>(record));
      return 0;
    case GCO_PSURFACE:
      free_psurface(reinterpret_cast<gco_psurface **>(record));
      return 0;
    default:
      return -1;
  }
}

namespace {

// Takes over curve only on success. When this returns null the caller still owns the curve and
// must free it.
gco_generator *new_generator(int kind, void *curve) {
  auto *g = gco_calloc<gco_generator>(1, "create_generator");
  if (!g) return nullptr;
  g->type = 20;
  g->kind = static_cast<char>(kind);
  g->curve = curve;
  return g;
}

} // namespace

// Form 0 gives a generator of kind 0 without a curve, -1 one that holds a point, and 1200 one that
// holds a deep copy of the given record. The caller keeps its own record. A wrong form or kind
// gives null here, not an empty record.
gco_generator *create_generator(int form, int kind, void **record) {
  if (form == 0) return new_generator(0, nullptr);
  if (form == -1) {
    gco_point *origin = create_point(0);
    gco_generator *g = origin ? new_generator(1, origin) : nullptr;
    if (!g) std::free(origin);
    return g;
  }
  if (form != 1200 || !generator_kind_valid(kind)) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_generator");
    return nullptr;
  }
  void *copy = copy_generator_record(kind, record);
  if (!copy) return nullptr;
  gco_generator *g = new_generator(kind, copy);
  // The fresh copy has no owner yet if the wrapper could not be allocated, so it is released by
  // its kind.
  if (!g) free_generator_record(kind, &copy);
  return g;
}

gco_generator *copy_generator(gco_generator **generator) {
  // Kind 0 is accepted here although generator_kind_valid refuses it, because form 0 creates such
  // generators.
  if (!generator || !*generator ||
      !(generator_kind_valid((*generator)->kind) || (*generator)->kind == 0)) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_generator");
    return nullptr;
  }
  // A generator with a valid kind but no curve is copied as kind 0, so the copy does not keep the
  // kind.
  if ((*generator)->kind == 0 || !(*generator)->curve) return new_generator(0, nullptr);
  return create_generator(1200, (*generator)->kind, &(*generator)->curve);
}

void free_generator(gco_generator **generator) {
  if (!gco_present(GCO_OBJ_GENERATOR, generator, "free_generator")) return;
  // The curve is freed through its kind, so the two fields must change together. This has to
  // happen before the wrapper that holds them goes.
  if ((*generator)->curve) free_generator_record((*generator)->kind, &(*generator)->curve);
  std::free(*generator);
  *generator = nullptr;
}

// ---- tabulated cylinders --------------------------------------------------------

gco_tcylinder *create_tcylinder(int form, double low_bound, double high_bound, int directrix_kind,
                                void *directrix, int generator_kind, void *generator) {
  auto *tc = gco_calloc<gco_tcylinder>(1, "create_tcylinder");
  if (!tc) return nullptr;
  tc->type = GCO_TCYLINDER;
  // Set before the form is looked at, so the forms that take no bounds run from 0 to 1.
  tc->high_bound = 1.0;
  if (form == 0) return tc;
  if (form == -1) {
    // The default shape is a straight segment from (0, 0, 0) to (0, 0, 1) as the directrix and a
    // default conic as the generator. The kinds 3 and 2 below are those of a string and a conic
    // and must agree with the casts.
    gco_string *line = create_string(302, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0, 304);
    gco_conic *circle = create_conic(-1, nullptr);
    if (line && circle) {
      tc->directrix = create_generator(1200, 3, reinterpret_cast<void **>(&line));
      tc->generator = create_generator(1200, 2, reinterpret_cast<void **>(&circle));
    }
    // create_generator made its own copies, so these two locals are freed whether or not it
    // succeeded.
    if (line) free_string(&line);
    if (circle) free_conic(&circle);
    return tc;
  }
  if (form != 1100 || !generator_kind_valid(directrix_kind) ||
      !generator_kind_valid(generator_kind)) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_tcylinder");
    return tc;
  }
  tc->low_bound = low_bound;
  tc->high_bound = high_bound;
  // The address of the parameter is passed because create_generator expects a pointer to the
  // record pointer. If the directrix cannot be copied the generator is not tried; the record is
  // returned even so, with the missing curves null.
  tc->directrix = create_generator(1200, directrix_kind, &directrix);
  if (tc->directrix) tc->generator = create_generator(1200, generator_kind, &generator);
  return tc;
}

gco_tcylinder *copy_tcylinder(gco_tcylinder **tcylinder) {
  if (!gco_present(GCO_TCYLINDER, tcylinder, "copy_tcylinder")) return nullptr;
  const gco_tcylinder *t = *tcylinder;
  // Tested before the call below, which reads through both generators without a check of its own.
  if (check_null_structure(8, tcylinder) == 0)
    return create_tcylinder(0, 0, 0, 0, nullptr, 0, nullptr);
  return create_tcylinder(1100, t->low_bound, t->high_bound, t->directrix->kind,
                          t->directrix->curve, t->generator->kind, t->generator->curve);
}

void free_tcylinder(gco_tcylinder **tcylinder) {
  if (!gco_present(GCO_TCYLINDER, tcylinder, "free_tcylinder")) return;
  gco_tcylinder *t = *tcylinder;
  // Either generator can be null in a record of form 0 or in one whose copies failed, so each is
  // tested first.
  if (t->directrix) free_generator(&t->directrix);
  if (t->generator) free_generator(&t->generator);
  free_tcylinder_eval_data(&t->samples_cache);
  std::free(t);
  *tcylinder = nullptr;
}

// The samples and their points are plain arrays that go before the struct. Clearing the caller's
// pointer makes a second call harmless.
void free_tcylinder_eval_data(gco_tcyl_samples **cache) {
  if (!cache || !*cache) return;
  std::free((*cache)->samples);
  std::free((*cache)->sample_points);
  std::free(*cache);
  *cache = nullptr;
}

// ---- surfaces of revolution -------------------------------------------------------

namespace {

// Frees whatever a half-built record holds and returns null.
template <class T>
T *abandon(T *record, void (*free_fn)(T **)) {
  // record is a local copy, so the free routine clears that and not the caller's variable.
  // Returning null as T lets a constructor pick between the finished record and this in one
  // expression.
  free_fn(&record);
  return nullptr;
}

} // namespace

// Form 1300 copies the axis and the generator's curve, so the caller keeps both. Unlike
// create_tcylinder, the forms that build curves return null unless both parts were made.
gco_srevolution *create_srevolution(int form, double start_angle, double end_angle,
                                    gco_string *axis, gco_generator *generator) {
  auto *sr = gco_calloc<gco_srevolution>(1, "create_srevolution");
  if (!sr) return nullptr;
  sr->type = GCO_SREVOLUTION;
  if (form == 0) return sr;
  if (form == -1) {
    sr->end_angle = GCO_TWO_PI;
    // The default axis runs from (0, 0, 0) to (0, 1, 0), and the default profile is turned through
    // a full circle about it.
    sr->axis = create_string(302, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 304);
    gco_string *diagonal = create_string(-1);
    if (diagonal) {
      sr->generator = create_generator(1200, 3, reinterpret_cast<void **>(&diagonal));
      // The generator holds its own copy of the string, so this one is released at once.
      free_string(&diagonal);
    }
    return sr->axis && sr->generator ? sr : abandon(sr, free_srevolution);
  }
  if (form != 1300) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_srevolution");
    return sr;
  }
  if (!axis || !generator) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_srevolution");
    // Nothing is attached to the record yet, so a plain free is enough here; later failures have
    // to go through abandon.
    std::free(sr);
    return nullptr;
  }
  sr->start_angle = start_angle;
  sr->end_angle = end_angle;
  sr->axis = copy_string(&axis);
  // Rebuilt from the kind and the curve, so a generator of kind 0 is refused and the whole call
  // returns null.
  sr->generator = create_generator(1200, generator->kind, &generator->curve);
  return sr->axis && sr->generator ? sr : abandon(sr, free_srevolution);
}

gco_srevolution *copy_srevolution(gco_srevolution **srevolution) {
  if (!gco_present(GCO_SREVOLUTION, srevolution, "copy_srevolution")) return nullptr;
  const gco_srevolution *s = *srevolution;
  if (check_null_structure(9, srevolution) == 0)
    return create_srevolution(0, 0, 0, nullptr, nullptr);
  return create_srevolution(1300, s->start_angle, s->end_angle, s->axis, s->generator);
}

void free_srevolution(gco_srevolution **srevolution) {
  if (!gco_present(GCO_SREVOLUTION, srevolution, "free_srevolution")) return;
  gco_srevolution *s = *srevolution;
  if (s->axis) free_string(&s->axis);
  if (s->generator) free_generator(&s->generator);
  free_srevolution_eval_data(&s->circles);
  std::free(s);
  *srevolution = nullptr;
}

void free_srevolution_eval_data(gco_srev_circles **cache) {
  if (!cache || !*cache) return;
  gco_srev_circles *c = *cache;
  // The circles are conics owned one by one through an array of pointers. They go before the
  // array, and null entries are passed over.
  for (int i = 0; c->circles && i < c->ncircles; ++i)
    if (c->circles[i]) free_conic(&c->circles[i]);
  std::free(c->circles);
  std::free(c->params);
  std::free(c);
  *cache = nullptr;
}

// ---- ruled surfaces -------------------------------------------------------------

gco_rsurface *create_rsurface(int form, int jdir, int pform, double Vstart, double Vend,
                              gco_string *ruling_string, gco_generator *curve1,
                              gco_generator *curve2) {
  auto *rs = gco_calloc<gco_rsurface>(1, "create_rsurface");
  if (!rs) return nullptr;
  rs->type = GCO_RSURFACE;
  if (form == 0) return rs;
  if (form != 1400 && form != -1) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_rsurface");
    return rs;
  }
  // Checked for form 1400 alone, since -1 builds its own strings and ignores these arguments.
  if (form == 1400 && (!ruling_string || !curve1 || !curve2)) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_rsurface");
    std::free(rs);
    return nullptr;
  }
  // The two rails sit in a separate array of exactly two pointers, which free_rsurface relies on.
  // It is made before any curve, so later failures can all be handed to abandon.
  rs->rails = gco_calloc<gco_generator *>(2, "create_rsurface");
  if (!rs->rails) {
    std::free(rs);
    return nullptr;
  }
  if (form == -1) {
    // The default is a unit square in the plane z = 0. The four points are (0,0,0), (0,1,0),
    // (1,0,0) and (1,1,0), taken in pairs: each pair joins the bottom rail to the top rail, first
    // at x = 0 and then at x = 1.
    rs->ruling_string =
        create_string(300, 4, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 0.0, 304);
    gco_string *bottom = create_string(302, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 304);
    gco_string *top = create_string(302, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 304);
    if (bottom && top) {
      // Rail 0 runs along y = 0 and rail 1 along y = 1, both towards growing x, so points at equal
      // parameters face each other.
      rs->rails[0] = create_generator(1200, 3, reinterpret_cast<void **>(&bottom));
      rs->rails[1] = create_generator(1200, 3, reinterpret_cast<void **>(&top));
    }
    if (bottom) free_string(&bottom);
    if (top) free_string(&top);
  } else {
    rs->jdir = jdir;
    rs->pform = pform;
    rs->Vstart = Vstart;
    rs->Vend = Vend;
    rs->ruling_string = copy_string(&ruling_string);
    rs->rails[0] = create_generator(1200, curve1->kind, &curve1->curve);
    rs->rails[1] = create_generator(1200, curve2->kind, &curve2->curve);
  }
  // The ruling string and both rails are required for either form. If one is missing, the others
  // are released and the caller gets null.
  return rs->ruling_string && rs->rails[0] && rs->rails[1] ? rs : abandon(rs, free_rsurface);
}

gco_rsurface *copy_rsurface(gco_rsurface **rsurface) {
  if (!gco_present(GCO_RSURFACE, rsurface, "copy_rsurface")) return nullptr;
  const gco_rsurface *r = *rsurface;
  // A surface without its ruling string is copied as an empty one, since form 1400 would refuse
  // it. This also keeps the call below from reading rails that an empty record does not have.
  if (!r->ruling_string || check_null_structure(10, rsurface) == 0)
    return create_rsurface(0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  return create_rsurface(1400, r->jdir, r->pform, r->Vstart, r->Vend, r->ruling_string, r->rails[0],
                         r->rails[1]);
}

void free_rsurface(gco_rsurface **rsurface) {
  if (!gco_present(GCO_RSURFACE, rsurface, "free_rsurface")) return;
  gco_rsurface *r = *rsurface;
  if (r->ruling_string) free_string(&r->ruling_string);
  // An empty record has no rails array, so that is tested before its two entries are looked at.
  for (int i = 0; r->rails && i < 2; ++i)
    if (r->rails[i]) free_generator(&r->rails[i]);
  std::free(r->rails);
  std::free(r);
  *rsurface = nullptr;
}

// ---- planes -----------------------------------------------------------------------

namespace {

// Normalises the two directions, replacing a degenerate one from the normal.
bool complete_directions(gco_plane *p) {
  // gco_normalise returns 0 on success. Both vectors are tried before any choice is made, because
  // the repair depends on which of them survived.
  const bool u_ok = gco_normalise(p->uvec) == 0;
  const bool v_ok = gco_normalise(p->vvec) == 0;
  // Two usable directions are taken as given: the normal is not consulted, and they are not made
  // perpendicular to each other.
  if (u_ok && v_ok) return true;
  // A local copy is scaled to unit length, so the plane keeps a, b and c as the caller gave them.
  double n[3] = {p->a, p->b, p->c};
  if (gco_normalise(n) != 0) return false;
  // The order of the factors keeps u, v and the normal right-handed: for normal (0,0,1) and u
  // (1,0,0) the cross gives v (0,1,0). The next line recovers u from v with the factors arranged
  // to the same end.
  if (u_ok) return gco_unit_cross(n, p->uvec, p->vvec, 1e-6) == 0;
  if (v_ok) return gco_unit_cross(p->vvec, n, p->uvec, 1e-6) == 0;
  // With neither direction usable, the x axis is tried as a trial u. If the normal is itself along
  // x the cross product vanishes, so y is tried instead.
  p->uvec[0] = 1.0;
  if (gco_unit_cross(n, p->uvec, p->vvec, 1e-6) != 0) {
    p->uvec[0] = 0.0;
    p->uvec[1] = 1.0;
    if (gco_unit_cross(n, p->uvec, p->vvec, 1e-6) != 0) return false;
  }
  // The trial axis need not be perpendicular to the normal, so u is computed again from v and the
  // normal. For normal (1,0,0) the trial u is y, v becomes (0,0,1) and u comes out as (0,1,0).
  return gco_unit_cross(p->vvec, n, p->uvec, 1e-6) == 0;
}

bool complete_plane(gco_plane *p) {
  // Saved first, because complete_directions overwrites both vectors in place and gco_keep_settled
  // needs the values as given.
  const double given[6] = {p->uvec[0], p->uvec[1], p->uvec[2], p->vvec[0], p->vvec[1], p->vvec[2]};
  if (!complete_directions(p)) return false;
  gco_keep_settled(given, p->uvec, 3);
  gco_keep_settled(given + 3, p->vvec, 3);
  return true;
}

} // namespace

// Forms 0 and -1 give the plane z = 0 through the origin with x and y as its directions, and an
// unknown form gives the same after an error. Form 2500 returns null when a pointer is missing or
// the directions cannot be completed.
gco_plane *create_plane(int form, double a, double b, double c, double d, const double *org,
                        const double *uvec, const double *vvec) {
  auto *p = gco_calloc<gco_plane>(1, "create_plane");
  if (!p) return nullptr;
  *p = gco_plane{22, 0, 0, 1, 0, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  if (form == 0 || form == -1) return p;
  if (form != 2500) {
    print_gco_error(GCO_ERR_BAD_CREATE, "create_plane");
    return p;
  }
  if (!org || !uvec || !vvec) {
    print_gco_error(GCO_ERR_NULL_POINTER, "create_plane");
    std::free(p);
    return nullptr;
  }
  p->a = a;
  p->b = b;
  p->c = c;
  p->d = d;
  for (int i = 0; i < 3; ++i) {
    p->org[i] = org[i];
    p->uvec[i] = uvec[i];
    p->vvec[i] = vvec[i];
  }
  // This fails when a direction is degenerate and the normal cannot supply a replacement, for
  // example when a, b and c are all zero.
  if (!complete_plane(p)) {
    std::free(p);
    print_gco_error(GCO_ERR_BAD_CREATE, "create_plane");
    return nullptr;
  }
  return p;
}

gco_plane *copy_plane(gco_plane **plane) {
  if (!plane || !*plane) {
    print_gco_error(GCO_ERR_BAD_OBJECT, "copy_plane");
    return nullptr;
  }
  const gco_plane *p = *plane;
  // The copy goes through the full form, so its directions are completed again and a source that
  // fails this gives null.
  return create_plane(2500, p->a, p->b, p->c, p->d, p->org, p->uvec, p->vvec);
}

void free_plane(gco_plane **plane) {
  if (!plane || !*plane) return;
  std::free(*plane);
  *plane = nullptr;
}

// ---- analytic surfaces ------------------------------------------------------------

namespace {

// Makes ref_axis and centre_vector orthonormal: the cylinder and the cone keep
// their centre line, the sphere and the torus their reference axis.
bool analytic_frame(double ref[3], double cv[3], bool keep_centre_line) {
  // Saved before the steps below change ref and cv in place.
  const double given[6] = {ref[0], ref[1], ref[2], cv[0], cv[1], cv[2]};
  double w[3];
  // The kept vector is only normalised; the other is rebuilt at right angles to it through w. With
  // the centre line kept, cv (0,0,2) and ref (1,0,1) give cv (0,0,1), w (0,1,0) and ref (1,0,0),
  // so the part of ref along the line is dropped. Each step needs the one before it, and parallel
  // vectors stop the chain at the first cross product.
  const bool made = keep_centre_line
                        ? gco_normalise(cv) == 0 && gco_unit_cross(cv, ref, w, 1e-7) == 0 &&
                              gco_unit_cross(w, cv, ref, 1e-7) == 0
                        : gco_normalise(ref) == 0 && gco_unit_cross(cv, ref, w, 1e-7) == 0 &&
                              gco_unit_cross(ref, w, cv, 1e-7) == 0;
  if (!made) return false;
  gco_keep_settled(given, ref, 3);
  gco_keep_settled(given + 3, cv, 3);
  return true;
}

// One analytic surface record: type, one or two sizes, centre, ref_axis,
// centre_vector (the layout the four records share after their sizes).
struct analytic_frame_fields {
  // These point at the arrays inside the record, so writing through them changes the record, and
  // they are of no use once it is freed.
  double *centre, *ref, *cv;
};

template <class T>
analytic_frame_fields frame_of(T *r) {
  return {r->centre, r->ref_axis, r->centre_vector};
}

// Fills the frame by form: full (given, then made orthonormal), centre-only
// or default. Null (record freed) when the full frame is degenerate or its
// arrays are missing; the record with its type only for another form.
template <class T>
T *analytic(T *r, int form, int full, const char *operation, const double *centre,
            const double *ref, const double *cv, bool keep_centre_line) {
  analytic_frame_fields f = frame_of(r);
  // The centre-only code is the full code plus 2: 3002 for a cylinder, 3102 for a cone. Form 0 is
  // not accepted by these four surfaces and takes the error path.
  const bool centre_only = form == full + 2;
  if (form != full && !centre_only && form != -1) {
    print_gco_error(GCO_ERR_BAD_CREATE, operation);
    // The sizes were filled in by the caller before this point, so the record is cleared and just
    // the type is put back.
    const int type = r->type;
    *r = T{};
    r->type = type;
    return r;
  }
  if ((form != -1 && !centre) || (form == full && (!ref || !cv))) {
    print_gco_error(GCO_ERR_NULL_POINTER, operation);
    // The record belongs to this function from the moment it is passed in, so the caller must use
    // the returned pointer and drop its own.
    std::free(r);
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) {
    f.centre[i] = form == -1 ? 0.0 : centre[i];
    // Without given vectors the frame is x for ref_axis and z for centre_vector. These are already
    // orthonormal, so the check below is needed for the full form alone.
    f.ref[i] = form == full ? ref[i] : i == 0 ? 1.0 : 0.0;
    f.cv[i] = form == full ? cv[i] : i == 2 ? 1.0 : 0.0;
  }
  if (form == full && !analytic_frame(f.ref, f.cv, keep_centre_line)) {
    // A degenerate frame is not reported here; the null result is the signal, and copy_analytic
    // adds an error when it sees one.
    std::free(r);
    return nullptr;
  }
  return r;
}

template <class T>
T *new_analytic(int type, const char *operation) {
  // The type is set here so that analytic can save it when it has to clear the record.
  T *r = gco_calloc<T>(1, operation);
  if (r) r->type = type;
  return r;
}

// The copy of an analytic record through its full form; error 1 when the
// source is missing or the full form refuses it.
template <class T, class Make>
T *copy_analytic(T **record, const char *operation, Make make) {
  // make calls the full constructor, so the stored frame is made orthonormal again. A record built
  // by the centre-only or default form passes too, as its stored vectors are x and z.
  T *copy = record && *record ? make(*record) : nullptr;
  if (!copy) print_gco_error(GCO_ERR_BAD_OBJECT, operation);
  return copy;
}

template <class T>
void free_analytic(T **record, const char *operation) {
  // A missing record is reported here, whereas free_plane passes over it in silence.
  if (!record || !*record) {
    print_gco_error(GCO_ERR_BAD_OBJECT, operation);
    return;
  }
  std::free(*record);
  *record = nullptr;
}

} // namespace

gco_cylinder *create_cylinder(int form, double radius, const double *centre, const double *ref_axis,
                              const double *centre_vector) {
  auto *r = new_analytic<gco_cylinder>(31, "create_cylinder");
  if (!r) return nullptr;
  // The size is stored before the call because analytic may free or clear the record. The default
  // form ignores the argument and uses 1.
  r->radius = form == -1 ? 1.0 : radius;
  return analytic(r, form, 3000, "create_cylinder", centre, ref_axis, centre_vector, true);
}

gco_cone *create_cone(int form, double radius, double cone_angle, const double *centre,
                      const double *ref_axis, const double *centre_vector) {
  auto *r = new_analytic<gco_cone>(32, "create_cone");
  if (!r) return nullptr;
  r->radius = form == -1 ? 1.0 : radius;
  // The default is a quarter of pi, a half right angle in radians.
  r->cone_angle = form == -1 ? 0.7853981633974483 : cone_angle;
  return analytic(r, form, 3100, "create_cone", centre, ref_axis, centre_vector, true);
}

// The false passed at the end makes the frame keep ref_axis and adjust centre_vector, the reverse
// of the cylinder and the cone.
gco_sphere *create_sphere(int form, double radius, const double *centre, const double *ref_axis,
                          const double *centre_vector) {
  auto *r = new_analytic<gco_sphere>(33, "create_sphere");
  if (!r) return nullptr;
  r->radius = form == -1 ? 1.0 : radius;
  return analytic(r, form, 3200, "create_sphere", centre, ref_axis, centre_vector, false);
}

gco_torus *create_torus(int form, double major_radius, double minor_radius, const double *centre,
                        const double *ref_axis, const double *centre_vector) {
  auto *r = new_analytic<gco_torus>(34, "create_torus");
  if (!r) return nullptr;
  r->major_radius = form == -1 ? 1.0 : major_radius;
  // The default ring has radii 1.0 and 0.1. No relation between the two radii is checked for the
  // other forms.
  r->minor_radius = form == -1 ? 0.1 : minor_radius;
  return analytic(r, form, 3300, "create_torus", centre, ref_axis, centre_vector, false);
}

gco_cylinder *copy_cylinder(gco_cylinder **cylinder) {
  return copy_analytic(cylinder, "copy_cylinder", [](const gco_cylinder *s) {
    // 3000 must stay the full code that create_cylinder passes to analytic, or the copy would be
    // cleared as an unknown form. The cone, sphere and torus copies depend on 3100, 3200 and 3300
    // in the same way.
    return create_cylinder(3000, s->radius, s->centre, s->ref_axis, s->centre_vector);
  });
}

gco_cone *copy_cone(gco_cone **cone) {
  return copy_analytic(cone, "copy_cone", [](const gco_cone *s) {
    return create_cone(3100, s->radius, s->cone_angle, s->centre, s->ref_axis, s->centre_vector);
  });
}

gco_sphere *copy_sphere(gco_sphere **sphere) {
  return copy_analytic(sphere, "copy_sphere", [](const gco_sphere *s) {
    return create_sphere(3200, s->radius, s->centre, s->ref_axis, s->centre_vector);
  });
}

gco_torus *copy_torus(gco_torus **torus) {
  return copy_analytic(torus, "copy_torus", [](const gco_torus *s) {
    return create_torus(3300, s->major_radius, s->minor_radius, s->centre, s->ref_axis,
                        s->centre_vector);
  });
}

void free_cylinder(gco_cylinder **cylinder) { free_analytic(cylinder, "free_cylinder"); }
void free_cone(gco_cone **cone) { free_analytic(cone, "free_cone"); }
void free_sphere(gco_sphere **sphere) { free_analytic(sphere, "free_sphere"); }
void free_torus(gco_torus **torus) { free_analytic(torus, "free_torus"); }

// The entity transform: every entity type moved in place by an instance
// transform, and the point operations that the geometry kernel also uses.
// Points are row vectors: p becomes p.L + T, L the first nine values of M
// and T the last three.
#include <cstring>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// All three inputs are read before the first write, so p is turned in place. As p is a row vector,
// (1, 0, 0) becomes the first three values of M. Only the nine linear values are used, so this
// suits directions as well as the linear half of a point's move, and it serves M and R alike.
void times_linear(const double *M, double *p) {
  const double x = p[0], y = p[1], z = p[2];
  for (int j = 0; j < 3; ++j) p[j] = x * M[j] + y * M[3 + j] + z * M[6 + j];
}

// Hands f a pointer to each point inside the segment arrays, three doubles apart, so f changes the
// string itself. A null string is a failure, while missing segments or a segment without points
// are passed over and still give 0.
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

// Each component is read before it is written, so out may be the same array as a or b; the callers
// here rely on that to add in place.
void vector_add(const double *a, const double *b, double *out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}

// Applies the whole linear part, so with M the string is scaled as well as turned. It is kept
// apart from the translation because transform_tcylinder needs this half alone for its directrix.
int rotate_string_points(const double *M, gco_string *string) {
  return each_string_point(string, [M](double *p) { times_linear(M, p); });
}

int translate_string_points(const double *T, gco_string *string) {
  return each_string_point(string, [T](double *p) { vector_add(p, T, p); });
}

// Points lie four doubles apart and only the first three are turned; the fourth value stays as it
// is. The evaluation data in spans belongs to the old points, so it is dropped whenever they
// change.
int rotate_pcurve(const double *M, gco_pcurve *pcurve) {
  if (!pcurve) return -1;
  free_pcurve_eval_data(&pcurve->spans);
  for (int i = 0; pcurve->points && i < pcurve->npoints; ++i)
    times_linear(M, pcurve->points + 4 * i);
  times_linear(M, pcurve->origin);
  free_pcurve_eval_data(&pcurve->spans);
  return 0;
}

// The translation goes to the points alone. The origin has had its linear part in rotate_pcurve
// and is left there, so T is not applied to both.
int translate_pcurve(const double *T, gco_pcurve *pcurve) {
  if (!pcurve) return -1;
  for (int i = 0; pcurve->points && i < pcurve->npoints; ++i)
    vector_add(pcurve->points + 4 * i, T, pcurve->points + 4 * i);
  free_pcurve_eval_data(&pcurve->spans);
  return 0;
}

// ---- the entity transform ------------------------------------------------------------
// M and R are twelve doubles (linear part by rows, then the translation row);
// s is the scale and det the determinant of M's linear part.

namespace {

const double *translation(const double *M) { return M + 9; }

// The linear part must come first, since T is already in the target scale: with scale 2 and T = 1,
// a coordinate of 3 becomes 7, whereas adding T first would give 8. Use this for positions; a
// direction takes times_linear only, or it would pick up the shift.
void as_point(const double *M, double *p) {
  times_linear(M, p);
  vector_add(p, translation(M), p);
}

void scale3(double s, double *v) {
  for (int i = 0; i < 3; ++i) v[i] *= s;
}

// f over every 3-D position of a psurface's net (relative to its origin).
template <typename F>
void each_net_point(gco_psurface *ps, F f) {
  // The net is walked as one block from rows[0], nrows * ncols entries of four doubles, so the
  // rows must be contiguous. f may touch the first three values of an entry; the fourth is not a
  // coordinate.
  if (!ps->rows || !ps->rows[0]) return;
  for (int k = 0; k < ps->nrows * ps->ncols; ++k) f(ps->rows[0] + 4 * k);
}

// The kind tells which type the untyped curve pointer holds, and its address is passed on because
// the transforms take a pointer to the body pointer. An absent generator or curve counts as done
// and gives 0. R, s and det matter only to a conic; strings and pcurves take everything from M.
int transform_generator(gco_generator *g, const double *M, const double *R, double s, double det) {
  if (!g || !g->curve) return 0;
  switch (g->kind) {
    case GCO_CONIC:
      return transform_conic(reinterpret_cast<gco_conic **>(&g->curve), M, R, s, det);
    case GCO_STRING:
      return transform_string(M, reinterpret_cast<gco_string **>(&g->curve));
    case GCO_PCURVE:
      return transform_pcurve(M, reinterpret_cast<gco_pcurve **>(&g->curve));
    default:
      return 0; // a point or a surface held by a generator stays
  }
}

// The analytic surfaces share one layout after their radii.
template <typename S>
int rotate_axis_frame(const double *R, S *body) {
  // Turns the centre as well as the two directions, because the centre is a position measured from
  // the model origin. No size changes here: the radii and the centre's distance are left to the
  // scale function of each surface.
  if (!body) return -1;
  times_linear(R, body->centre);
  times_linear(R, body->centre_vector);
  times_linear(R, body->ref_axis);
  return 0;
}

// Only the centre takes T; the axis and reference direction are directions and do not shift.
template <typename S>
int translate_axis_frame(const double *T, S *body) {
  if (!body) return -1;
  vector_add(body->centre, T, body->centre);
  return 0;
}

// Rebuilds a right-handed frame from the first two columns of a 3 x 3 matrix
// by rows; the columns of a mirrored frame keep their first two directions.
// With point, its coordinates in the new frame go to q.
int rebuild_columns(double m[3][3], const double *point, double *q) {
  // m is overwritten only after build_local_frame succeeds, so a failure leaves the caller's
  // matrix as it was. Without a point the frame is built at the origin, and without q the
  // coordinates go to the spare qq.
  double d[3], w[3], f[9], p[3] = {0, 0, 0}, qq[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = m[i][0];
    w[i] = m[i][1];
  }
  if (point) vector_add(point, p, p);
  if (build_local_frame(p, d, w, q ? q : qq, f) != 0) return -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = f[3 * i + j];
  return 0;
}

// The same for a frame whose axes are the rows: a coordinate space's axes are
// rows (each turns as a row vector), so its mirrored frame is rebuilt from them,
// keeping its first two axes; from the columns, a mirror and its inverse would
// not bring the axes back.
int rebuild_rows(double m[3][3]) {
  // The transpose turns the row axes into the columns rebuild_columns expects, and a second
  // transpose puts the result back. Work is done on t, so m is unchanged on failure.
  double t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
  if (rebuild_columns(t, nullptr, nullptr) != 0) return -1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = t[j][i];
  return 0;
}

} // namespace

// The coordinates are separate fields, so they pass through an array that as_point can work on.
int transform_point(const double *M, gco_point **body) {
  if (!body || !*body) return -1;
  double p[3] = {(*body)->x, (*body)->y, (*body)->z};
  as_point(M, p);
  (*body)->x = p[0];
  (*body)->y = p[1];
  (*body)->z = p[2];
  return 0;
}

// A null string already fails in the linear step, so the translation is not reached.
int transform_string(const double *M, gco_string **body) {
  if (!body || rotate_string_points(M, *body) != 0) return -1;
  return translate_string_points(translation(M), *body);
}

// The conic keeps its centre as coordinates along its own axes, the columns of orient, and not in
// model space. So the frame is turned first, then rebuilt if mirrored, and only then is the centre
// scaled and shifted along the final axes. The result is that of the frame rotation; the later
// steps run whatever it was.
int transform_conic(gco_conic **body, const double *M, const double *R, double s, double det) {
  if (!body || !*body || (*body)->entity_type != GCO_CONIC) return -1;
  gco_conic *c = *body;
  const int result = rotate_conic_frame(R, c);
  if (det < 0) {
    // A mirrored frame is left-handed: keep its first two axes and the
    // centre in model space, and take the third axis from them.
    double centre[3], q[3];
    // The model position must be taken before the axes are replaced, because the same coordinates
    // mean another point in the new frame. If a mirror has turned the third axis to (0, 0, -1) and
    // vertex[2] is 4, the centre lies at z = -4; with the third axis rebuilt as (0, 0, 1),
    // vertex[2] has to become -4.
    for (int i = 0; i < 3; ++i)
      centre[i] = c->orient[i][0] * c->vertex[0] + c->orient[i][1] * c->vertex[1] +
                  c->orient[i][2] * c->vertex[2];
    double orient[3][3];
    std::memcpy(orient, c->orient, sizeof orient);
    // Axes and centre coordinates are replaced together or not at all, since one without the other
    // would move the conic.
    if (rebuild_columns(orient, centre, q) == 0) {
      std::memcpy(c->orient, orient, sizeof orient);
      std::memcpy(c->vertex, q, sizeof q);
    }
  }
  const double *T = translation(M);
  // T is in model space, so each coordinate gains the dot product of T with its axis, column i of
  // orient. If the first axis is (0, 1, 0) and T is (0, 5, 0), vertex[0] grows by 5 and the other
  // two stay.
  for (int i = 0; i < 3; ++i) {
    c->vertex[i] *= s;
    c->vertex[i] += c->orient[0][i] * T[0] + c->orient[1][i] * T[1] + c->orient[2][i] * T[2];
  }
  c->hmajor *= s;
  c->hminor *= s;
  // On the other conic types the start and end values are left alone, as a uniform scale does not
  // change an angle.
  if (c->type == 'p') {
    c->start_angle *= s; // lengths along the axis on a parabola
    c->end_angle *= s;
  }
  return result;
}

int transform_pcurve(const double *M, gco_pcurve **body) {
  if (!body || !*body) return -1;
  free_pcurve_eval_data(&(*body)->spans);
  if (rotate_pcurve(M, *body) != 0) return -1;
  return translate_pcurve(translation(M), *body);
}

// The evaluation data in isocurves is dropped after each change of the net, so nothing computed
// from old positions outlives the move.
int transform_psurface(const double *M, gco_psurface **body) {
  if (!body || !*body) return -1;
  gco_psurface *ps = *body;
  free_psurface_eval_data(&ps->isocurves);
  each_net_point(ps, [M](double *p) { times_linear(M, p); });
  times_linear(M, ps->origin);
  free_psurface_eval_data(&ps->isocurves);
  // Net positions are relative to the origin, so T goes to one of the two only; adding it to both
  // would shift the surface twice. In one coordinate, with origin 10, net point 2, scale 2 and T =
  // 5, the parts become 20 and 9, and their sum 29 equals 12 * 2 + 5.
  each_net_point(ps, [M](double *p) { vector_add(p, translation(M), p); });
  free_psurface_eval_data(&ps->isocurves);
  return 0;
}

// The axis is a string of model points and takes the full M, translation included, unlike the
// directrix of a tabulated cylinder. The circles held for evaluation were made from the old axis
// and generator, so they go last.
int transform_srevolution(gco_srevolution **body, const double *M, const double *R, double s,
                          double det) {
  if (!body || !*body || (*body)->type != GCO_SREVOLUTION) return -1;
  gco_srevolution *sr = *body;
  if (sr->axis) transform_string(M, &sr->axis);
  transform_generator(sr->generator, M, R, s, det);
  free_srevolution_eval_data(&sr->circles);
  return 0;
}

int transform_tcylinder(gco_tcylinder **body, const double *M, const double *R, double s,
                        double det) {
  if (!body || !*body || (*body)->type != GCO_TCYLINDER) return -1;
  gco_tcylinder *tc = *body;
  free_tcylinder_eval_data(&tc->samples_cache);
  // The directrix is a direction: it turns and scales but does not move.
  if (!tc->directrix || tc->directrix->kind != GCO_STRING) return -1;
  // A directrix without a curve is refused here, before the generator moves, so a return of -1
  // leaves the geometry as it was and only the cached samples are gone.
  if (rotate_string_points(M, static_cast<gco_string *>(tc->directrix->curve)) != 0) return -1;
  transform_generator(tc->generator, M, R, s, det);
  return 0;
}

int transform_rsurface(gco_rsurface **body, const double *M, const double *R, double s,
                       double det) {
  if (!body || !*body || (*body)->type != GCO_RSURFACE) return -1;
  gco_rsurface *rs = *body;
  if (rs->ruling_string) transform_string(M, &rs->ruling_string);
  // The rails array holds two entries when it is present; an empty entry is passed over by
  // transform_generator.
  for (int i = 0; rs->rails && i < 2; ++i) transform_generator(rs->rails[i], M, R, s, det);
  return 0;
}

// The directions and the normal turn with R, so they keep their length, and s reaches only the
// position org. det is used for its sign alone.
int transform_plane(gco_plane **body, const double *M, const double *R, double s, double det) {
  if (!body || !*body) return -1;
  gco_plane *p = *body;
  double n[3] = {p->a, p->b, p->c};
  times_linear(R, p->org);
  times_linear(R, p->uvec);
  times_linear(R, p->vvec);
  times_linear(R, n);
  if (det < 0) {
    // The mirrored uvec x vvec points the other way: the normal follows it.
    scale3(-1.0, n);
    p->d = -p->d;
  }
  scale3(s, p->org);
  vector_add(p->org, translation(M), p->org);
  p->a = n[0];
  p->b = n[1];
  p->c = n[2];
  // The constant is derived anew from the final normal and org, so that org satisfies ax + by + cz
  // + d = 0. With normal (0, 0, 1), org at z = 5, s = 2 and a shift of 1 in z, org moves to z = 11
  // and d becomes -11.
  p->d = -(n[0] * p->org[0] + n[1] * p->org[1] + n[2] * p->org[2]);
  return 0;
}

int transform_cylinder(const double *R, gco_cylinder **body) {
  return body ? rotate_axis_frame(R, *body) : -1;
}
// Scales the centre about the model origin, so it has to come after the rotation and before
// translate_cylinder, or T would be scaled too. The cone, sphere and torus functions have the same
// need.
int scale_cylinder(double s, gco_cylinder **body) {
  if (!body || !*body) return -1;
  scale3(s, (*body)->centre);
  (*body)->radius *= s;
  return 0;
}
int translate_cylinder(const double *T, gco_cylinder **body) {
  return body ? translate_axis_frame(T, *body) : -1;
}

int transform_cone(const double *R, gco_cone **body) {
  return body ? rotate_axis_frame(R, *body) : -1;
}
int scale_cone(double s, gco_cone **body) {
  if (!body || !*body) return -1;
  scale3(s, (*body)->centre);
  (*body)->radius *= s; // the angle stays
  return 0;
}
int translate_cone(const double *T, gco_cone **body) {
  return body ? translate_axis_frame(T, *body) : -1;
}

int transform_sphere(const double *R, gco_sphere **body) {
  return body ? rotate_axis_frame(R, *body) : -1;
}
int scale_sphere(double s, gco_sphere **body) {
  if (!body || !*body) return -1;
  scale3(s, (*body)->centre);
  (*body)->radius *= s;
  return 0;
}
int translate_sphere(const double *T, gco_sphere **body) {
  return body ? translate_axis_frame(T, *body) : -1;
}

int transform_torus(const double *R, gco_torus **body) {
  return body ? rotate_axis_frame(R, *body) : -1;
}
// Both radii take the same factor, so their ratio, and with it the shape of the torus, is kept.
int scale_torus(double s, gco_torus **body) {
  if (!body || !*body) return -1;
  scale3(s, (*body)->centre);
  (*body)->major_radius *= s;
  (*body)->minor_radius *= s;
  return 0;
}
int translate_torus(const double *T, gco_torus **body) {
  return body ? translate_axis_frame(T, *body) : -1;
}

int transform_vertex(const double *M, gco_vertex **body) {
  if (!body || !*body) return -1;
  as_point(M, (*body)->xyz);
  return 0;
}

// An instance placing p at p.D.k + t lands at p.(D.R).(k.s) + (t.L + T) after the move. Hence the
// scales multiply, the translation moves as a point, and R is applied after the instance's own
// matrix. R is used there and not M, since s is already in the scale.
int transform_ditto(gco_ditto **body, const double *M, const double *R, double s) {
  if (!body || !*body || (*body)->type != GCO_DITTO) return -1;
  gco_ditto *d = *body;
  d->scale *= s;
  as_point(M, d->translation);
  matrix_multiply(d->matrix, R, d->matrix);
  return 0;
}

int transform_cst(const double *M, gco_cst **body) {
  if (!body || !*body) return -1;
  for (int i = 0; (*body)->items && i < (*body)->count; ++i) as_point(M, (*body)->items[i].point);
  return 0;
}

// The axes turn with R and keep their length; the scale is carried by factors. The origin is held
// in model space, so unlike a conic's centre it needs no new coordinates when a mirrored frame is
// rebuilt.
int transform_espace(gco_espace **body, const double *M, const double *R, double s, double det) {
  if (!body || !*body || (*body)->type != GCO_ESPACE) return -1;
  gco_espace *e = *body;
  times_linear(R, e->origin);
  for (int i = 0; i < 3; ++i) times_linear(R, e->axes[i]);
  if (det < 0) rebuild_rows(e->axes); // a failure keeps it as rotated
  scale3(s, e->origin);
  scale3(s, e->factors);
  vector_add(e->origin, translation(M), e->origin);
  return 0;
}

// The two axes take M and not R, so their lengths grow by the scale along with the sketch; the
// origin is a position and takes the translation as well.
int transform_sketch(const double *M, gco_sketch **body) {
  if (!body || !*body) return -1;
  times_linear(M, (*body)->x_axis);
  times_linear(M, (*body)->y_axis);
  as_point(M, (*body)->origin);
  return 0;
}

int transform_constraint(const double *M, gco_constraint **body) {
  if (!body || !*body) return -1;
  for (int i = 0; (*body)->geometry && i < (*body)->count; ++i) {
    gco_constraint_geometry *g = (*body)->geometry[i];
    // A geometry entry holds a position to move only when has_point is exactly 1; null entries and
    // other values are left alone.
    if (g && g->has_point == 1) as_point(M, g->point);
  }
  return 0;
}

// Members are entities of the block and are moved in place through transform_entity, so a caller
// that moves the composite must not move its members as well, or they move twice.
int transform_comp_crv(gco_block *block, int id, const double *M, const double *R, double s,
                       double det) {
  gco_comp_crv *cc = gco_live_body<gco_comp_crv>(block, id, GCO_COMP_CRV);
  if (!cc) return -1;
  cc->measure *= s;
  // Failures are added up and do not stop the loop, so one bad or refused member does not leave
  // the members after it behind. The result can therefore be lower than -1.
  int result = 0;
  for (int i = 0; cc->members && i < cc->nmembers; ++i) {
    // Members are plain curves; a composite member could close a cycle back
    // to this curve and never end, so it is refused.
    if (gco_live_slot(block, cc->members[i], GCO_COMP_CRV)) {
      result += -1;
      continue;
    }
    result += transform_entity(block, cc->members[i], M, R, s, det);
  }
  return result;
}

// Takes the block and id, not just the body, because part of the view's geometry lies in
// attributes of the slot.
int transform_view_3d(const double *M, const double *R, double s, gco_block *block, int id) {
  gco_data *slot = gco_live_slot(block, id, GCO_VIEW_3D);
  gco_view_3d *v = slot ? static_cast<gco_view_3d *>(slot->body) : nullptr;
  if (!v) return -1;
  // These values and the window scale as lengths and have no position. The two axes further down
  // turn with R only, so they keep their length.
  v->mode_value *= s;
  v->pair_values[0] *= s;
  v->pair_values[1] *= s;
  v->single_value *= s;
  for (double &w : v->window) w *= s;
  as_point(M, v->origin);
  times_linear(R, v->x_axis);
  times_linear(R, v->y_axis);
  for (int i = 0; slot->attributes && i < slot->attributes->count; ++i) {
    attribute &a = slot->attributes->items[i];
    // Only rows with this key and exactly three doubles are considered. The name then decides: the
    // target and the clip plane's origin move as points, its normal turns as a direction, and any
    // other name is written back with its values unchanged.
    if (a.key != 444445 || a.value_type != 'd' || a.value_count != 3 || !a.values) continue;
    double p[3] = {a.values[0].d, a.values[1].d, a.values[2].d};
    if (std::strcmp(a.name, "CAMERA_TARGET") == 0 || std::strcmp(a.name, "CLIP_PLANE_ORG") == 0)
      as_point(M, p);
    else if (std::strcmp(a.name, "CLIP_PLANE_NORM") == 0)
      times_linear(R, p);
    for (int k = 0; k < 3; ++k) a.values[k].d = p[k];
  }
  return 0;
}

// An entity may hold several rows with this key; the search starts at -1 and goes on from the last
// row found. Only the first three doubles of a row form the point, and further values are kept.
int transform_facet_point_attributes(gco_data *slots, int id, const double *M) {
  if (!slots || id < 0) return -1;
  for (int row = -1; find_next_attribute(slots, id, 241103, &row) == 0;) {
    attribute &a = slots[id].attributes->items[row];
    if (a.value_type != 'd' || a.value_count < 3 || !a.values) continue;
    double p[3] = {a.values[0].d, a.values[1].d, a.values[2].d};
    as_point(M, p);
    for (int k = 0; k < 3; ++k) a.values[k].d = p[k];
  }
  return 0;
}

// ---- mass properties ---------------------------------------------------------------------

namespace {

// The reader is passed in because designs and solids fetch their values differently. Mass
// properties are optional, so a failed read counts as success, while a failed write is reported.
int mass_property_step(gco_data *slots, int id, const double *M, double s,
                       int (*get)(gco_data *, int, double *)) {
  double values[5];
  if (get(slots, id, values) != 0) return 0; // nothing to follow the move
  transform_mass_properties(values, M, s);
  return update_mass_property_attribute(slots, id, values, 5);
}

} // namespace

// Values are written only on success, which lets mass_property_step take any failure as nothing
// stored. The count passed to the read starts as the room in the buffer, 20 doubles.
int get_design_mass_properties(gco_data *slots, int id, double values[5]) {
  if (!slots || id < 0 || !slots[id].header) return -1;
  const int type = slots[id].header->type;
  if (type != GCO_DESIGN && type != GCO_DETAIL && type != GCO_DITTO) return -1;
  int row = -1;
  if (find_attribute(slots, id, 80001, &row) != 0 || row < 0) return -1;
  // Values an older writer left out (the centre of gravity) read as zero.
  double read[20] = {0};
  int count = 20;
  if (get_attribute_doubles(slots, id, row, &count, read) != 0) return -1;
  for (int i = 0; i < 5; ++i) values[i] = read[i];
  return 0;
}

// The first value scales as a volume, the second as an area, and the last three are a position.
// With s = 2, a volume of 10 becomes 80 and an area of 6 becomes 24.
void transform_mass_properties(double values[5], const double *M, double s) {
  values[0] *= s * s * s;
  values[1] *= s * s;
  as_point(M, values + 2);
}

int update_mass_property_attribute(gco_data *slots, int id, const double *values, int count) {
  if (!slots || id < 0) return -1;
  int row = -1;
  if (find_attribute(slots, id, 80001, &row) == 0 && row >= 0) {
    double old[20];
    int n = 20;
    if (get_attribute_doubles(slots, id, row, &n, old) != 0) return -1;
    // A row that already holds at least count values is updated in place. A shorter one, such as a
    // row of only volume and area when five values are to be stored, cannot take them, so it is
    // deleted and a new attribute is made below.
    if (n >= count) return set_double_attribute_values(slots, id, row, count, values) == 0 ? 0 : -1;
    if (delete_attribute(slots, id, row) != 0) return -1;
  }
  return set_double_array_attribute(slots, id, 80001, "MPROPS", count, values);
}

// ---- the type switch ----------------------------------------------------------------------

namespace {

// Views the untyped body pointer as a pointer of type T without any check, so T must match the
// type in the slot's header; the switches on that type ensure it.
template <typename T>
T **body_of(gco_data &slot) {
  return reinterpret_cast<T **>(&slot.body);
}

// The torus is the default case, so only the four analytic types may be passed in. A missing body
// fails in all three steps and gives -3, so test the result against 0 and not against -1.
int analytic_surface(gco_data &slot, int type, const double *M, const double *R, double s) {
  const double *T = translation(M);
  switch (type) {
    case GCO_CYLINDER: {
      auto b = body_of<gco_cylinder>(slot);
      return transform_cylinder(R, b) + scale_cylinder(s, b) + translate_cylinder(T, b);
    }
    case GCO_CONE: {
      auto b = body_of<gco_cone>(slot);
      return transform_cone(R, b) + scale_cone(s, b) + translate_cone(T, b);
    }
    case GCO_SPHERE: {
      auto b = body_of<gco_sphere>(slot);
      return transform_sphere(R, b) + scale_sphere(s, b) + translate_sphere(T, b);
    }
    default: {
      auto b = body_of<gco_torus>(slot);
      return transform_torus(R, b) + scale_torus(s, b) + translate_torus(T, b);
    }
  }
}

// The types whose step is followed by the surface-check points.
bool carries_facet_points(int type) {
  // A type left out of this list keeps its surface-check points where they were, so a new surface
  // type that stores them must be added here as well as to type_step.
  switch (type) {
    case GCO_PSURFACE:
    case GCO_TCYLINDER:
    case GCO_SREVOLUTION:
    case GCO_RSURFACE:
    case GCO_PLANE:
    case GCO_FACE:
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
      return true;
    default:
      return false;
  }
}

// Data stored as plain points takes M, data split into unit axes and sizes takes R and s, and det
// tells frames and normals whether the move mirrors. Where an entity needs several steps their
// results are added, so 0 stands for success and a failure may be below -1.
int type_step(gco_block *block, int id, int type, const double *M, const double *R, double s,
              double det) {
  gco_data &slot = block->slots[id];
  gco_data *slots = block->slots;
  switch (type) {
    case GCO_POINT:
      return transform_point(M, body_of<gco_point>(slot));
    case GCO_CONIC:
      return transform_conic(body_of<gco_conic>(slot), M, R, s, det);
    case GCO_STRING:
      return transform_string(M, body_of<gco_string>(slot));
    case GCO_TEXT:
      return transform_text(M, body_of<gco_text>(slot));
    case GCO_PCURVE:
      return transform_pcurve(M, body_of<gco_pcurve>(slot));
    case GCO_PSURFACE:
      return transform_psurface(M, body_of<gco_psurface>(slot));
    case GCO_TCYLINDER:
      return transform_tcylinder(body_of<gco_tcylinder>(slot), M, R, s, det);
    case GCO_SREVOLUTION:
      return transform_srevolution(body_of<gco_srevolution>(slot), M, R, s, det);
    case GCO_RSURFACE:
      return transform_rsurface(body_of<gco_rsurface>(slot), M, R, s, det);
    case GCO_DIMENSION:
      return transform_dimension(M, slot, 0);
    case GCO_DESIGN:
      // The body is used directly here, without a transform function that would refuse a null one.
      // Only the design's own factor and mass properties change.
      if (!slot.body) return -1;
      static_cast<gco_design *>(slot.body)->factor *= s;
      return mass_property_step(slots, id, M, s, get_design_mass_properties);
    case GCO_ESPACE:
      return transform_espace(body_of<gco_espace>(slot), M, R, s, det);
    case GCO_PLANE:
      return transform_plane(body_of<gco_plane>(slot), M, R, s, det);
    case GCO_VERTEX:
      return transform_vertex(M, body_of<gco_vertex>(slot));
    case GCO_EDGE:
    case GCO_EXPRESSION:
      return 0; // their geometry lies in entities of its own
    case GCO_FACE:
      return transform_face(block, id, M, R, s, det);
    case GCO_BREP:
    case GCO_OPEN_BREP:
      return transform_brep(block, id, M, R, s, det) +
             mass_property_step(slots, id, M, s, get_solid_mass_properties);
    case GCO_FSOL:
    case GCO_FSOL2:
      return transform_faceted_solid(block, id, M, det) +
             mass_property_step(slots, id, M, s, get_solid_mass_properties);
    case GCO_PSOL:
      return transform_psol_entity(block, id, M, R, s, det);
    case GCO_CSOL:
      return transform_csol_entity(block, id, M, R, s, det) +
             mass_property_step(slots, id, M, s, get_solid_mass_properties);
    case GCO_CYLINDER:
    case GCO_CONE:
    case GCO_SPHERE:
    case GCO_TORUS:
      return analytic_surface(slot, type, M, R, s);
    case GCO_DITTO:
      return transform_ditto(body_of<gco_ditto>(slot), M, R, s);
    case GCO_DIMENSION2:
      return transform_dimension2(M, block, id, 0);
    case GCO_XHATCH:
      return transform_xhatch(M, slot);
    case GCO_CST:
      return transform_cst(M, body_of<gco_cst>(slot));
    case GCO_CONSTRAINT:
      return transform_constraint(M, body_of<gco_constraint>(slot));
    case GCO_SKETCH:
      return transform_sketch(M, body_of<gco_sketch>(slot));
    case GCO_COMP_CRV:
      return transform_comp_crv(block, id, M, R, s, det);
    case GCO_VIEW_3D:
      return transform_view_3d(M, R, s, block, id);
    default:
      return -1; // details, groups, drawings, views and materials stay where they are
  }
}

} // namespace

// The steps mix M with R and s, so the linear part of M must equal s times R, and det must carry
// its sign. Otherwise a string, moved by M, and a conic, moved by R and s, would drift apart in
// the same model. For a plain doubling, M has 2 on its diagonal, R is the identity, s is 2 and det
// is 8.
int transform_entity(gco_block *block, int id, const double *M, const double *R, double s,
                     double det) {
  if (!block || !block->slots || id < 0 || id >= block->count || !block->slots[id].header)
    return -1;
  const int type = block->slots[id].header->type;
  // Bodies are changed in place and nothing is rolled back on failure, so an entity may be partly
  // moved when the result is not 0. A null body is left for the individual step to refuse.
  const int result = type_step(block, id, type, M, R, s, det);
  // The surface-check points follow M even when the step reported a failure, and their own outcome
  // does not enter the result.
  if (carries_facet_points(type) && general_options.surface_check)
    transform_facet_point_attributes(block->slots, id, M);
  return result;
}

// The surface writers: planes, spheres, cylinders and cones become analytic
// kit surfaces, tori too on request; every other surface of a face is first
// replaced in the block by a parametric surface with normalised knots, whose
// face curves are rebuilt, and written as a NURBS surface.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kgl.h"
#include "knrb.h"
#include "rk_repair.h"
#include "writer_internal.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

const gco_face *face_body(gco_data *slots, int face) {
  return static_cast<const gco_face *>(writer_body(slots, face, GCO_FACE));
}

// Gives -1 when the slot holds no live face, which callers catch through the checked access
// functions.
int face_surface(gco_data *slots, int face) {
  const gco_face *f = face_body(slots, face);
  return f ? f->surfid : -1;
}

// The parameter box of a face from its 2-D curves; without them, for a face
// on a cylinder or cone, the axial extent of the vertices of its edges (the
// angle then spans a whole turn), so that the kit surface still covers the
// face that is written from its 3-D edges. False when neither gives a box.
bool face_box_or_axial_extent(gco_data *slots, int face, const double origin[3],
                              const double axis[3], double along_scale, gco_param_box *box) {
  const gco_face *f = face_body(slots, face);
  if (!f) return false;
  if (get_face_uv_extents(f, box) == 0) return true;
  // Normalised in a copy, since the caller's axis belongs to the entity and must stay as it is.
  double unit[3] = {axis[0], axis[1], axis[2]};
  if (vec_normalise(unit) != 0) return false;
  // The inverted infinite start values make the final test fail when no vertex is found.
  double low = HUGE_VAL, high = -HUGE_VAL;
  const int total = writer_face_entry_count(f);
  for (int e = 0; e < total; ++e) {
    const gco_edge *edge =
        static_cast<const gco_edge *>(writer_body(slots, f->edgeptr[e], GCO_EDGE));
    // An entry that is no live edge skips the loop, and a missing vertex drops only that end.
    for (int k = 0; edge && k < 2; ++k) {
      const gco_vertex *v =
          static_cast<const gco_vertex *>(writer_body(slots, edge->vertices[k], GCO_VERTEX));
      if (!v) continue;
      const double r[3] = {v->xyz[0] - origin[0], v->xyz[1] - origin[1], v->xyz[2] - origin[2]};
      // Signed distance from the origin along the axis, times the caller's scale: a vertex 5 along
      // a cone's axis at a half angle of 60 degrees gives 10, its length along the slant.
      const double u = vec_dot(r, unit) * along_scale;
      low = std::min(low, u);
      high = std::max(high, u);
    }
  }
  // Also rejects a face whose vertices all lie at one height, since they span no length.
  if (!(high > low)) return false;
  *box = {low, 0.0, high, kTwoPi};
  return true;
}

// Lowers the upper bound of a range wider than one turn by whole turns, all
// but one when the remainder is below 0.001.
void limit_to_one_turn(double low, double *high) {
  // A span of 13 holds two turns with 0.434 left, so the bound drops by two turns and the span
  // becomes 0.434. A span of exactly two turns leaves no remainder, so only one turn is taken off
  // and a full turn remains.
  const double span = *high - low;
  if (!(span > kTwoPi)) return;
  double n = std::floor(span / kTwoPi);
  if (span - n * kTwoPi < 0.001) n -= 1;
  *high -= n * kTwoPi;
}

// The knots of one direction of a parametric surface: the stored ones, or
// clamped integer knots for a surface that stores none.
std::vector<double> full_knots(const double *stored, int count, int degree) {
  // The block stores one knot fewer at each end than the kit takes. Four points of degree 3 have 6
  // stored knots, and the result has 8: 0 0 0 1 1 1 becomes 0 0 0 0 1 1 1 1.
  const int n = count + degree - 1;
  std::vector<double> knots(static_cast<size_t>(n) + 2);
  if (stored) {
    std::copy(stored, stored + n, knots.begin() + 1);
  } else {
    set_clamped_knots(degree, n, knots.data() + 1);
  }
  // The stored knots occupy indices 1 to n, so the two outer places repeat their neighbours.
  knots.front() = knots[1];
  knots.back() = knots[static_cast<size_t>(n)];
  return knots;
}

// Works on one direction in place, in one of two modes: scaling the knots to the range 0 to 1, or
// pulling knots that nearly equal an end knot onto it. Null knots or fewer than two are left
// alone.
void fix_knot_direction(double *knots, int count, int degree, bool normalise) {
  const int n = count + degree - 1;
  if (!knots || n < 2) return;
  if (normalise) {
    const double first = knots[0];
    for (int i = 0; i < n; ++i) knots[i] -= first;
    // Read after the shift, so it is the whole range: 2 2 4 6 6 becomes 0 0 2 4 4 and then 0 0 0.5
    // 1 1. If all knots are equal it is 0 and the division is skipped.
    const double last = knots[n - 1];
    if (last != 0.0)
      for (int i = 0; i < n; ++i) knots[i] /= last;
    return;
  }
  // Relative to the knot range: for knots from 0 to 10 it is 0.000001. With a zero range nothing
  // is below it and nothing changes.
  const double tol = 1e-7 * (knots[n - 1] - knots[0]);
  for (int i = 1; i <= degree && i < n; ++i) {
    if (std::fabs(knots[i] - knots[0]) < tol) knots[i] = knots[0];
    // Mirror index from the far end: with 6 knots, i = 1 compares knot 4 with knot 5.
    const int j = n - 1 - i;
    if (j >= 0 && std::fabs(knots[j] - knots[n - 1]) < tol) knots[j] = knots[n - 1];
  }
}

// Tests the sizes, the degrees and the first row, not the knot arrays, which may be missing; other
// rows are checked where they are read.
bool psurface_knots_usable(const gco_psurface *ps) {
  return ps && ps->rows && ps->rows[0] && ps->ncols >= 1 && ps->nrows >= 1 && ps->degree_u >= 1 &&
         ps->degree_v >= 1;
}

// Replaces the slot's body by a new one of the type.
void replace_body(gco_data *slots, int slot, void *body, int type) {
  // The old body is freed first, so pointers to it taken earlier must not be used afterwards. The
  // header type must change together with the body, because writer_body and the casts depend on
  // it.
  free_entity_body(slots, slot);
  slots[slot].body = body;
  slots[slot].header->type = type;
}

// Gives a copy of kind 's' or 'z' its clamped integer knots.
bool give_clamped_knots(gco_psurface *ps) {
  // Other kinds keep the knots they have. The kind itself is not changed here, so the repairs for
  // kind 'n' still pass such a surface by.
  if (ps->kind != 's' && ps->kind != 'z') return true;
  const int nu = ps->ncols + ps->degree_u - 1, nv = ps->nrows + ps->degree_v - 1;
  if (nu < 1 || nv < 1) return false;
  free(ps->uknots);
  free(ps->vknots);
  ps->uknots = static_cast<double *>(calloc(static_cast<size_t>(nu), sizeof(double)));
  ps->vknots = static_cast<double *>(calloc(static_cast<size_t>(nv), sizeof(double)));
  // One array may already be set at this point; the caller frees the copy on failure.
  if (!ps->uknots || !ps->vknots) return false;
  set_clamped_knots(ps->degree_u, nu, ps->uknots);
  set_clamped_knots(ps->degree_v, nv, ps->vknots);
  return true;
}

// Steps 3 and 4 of the conversion: the face's surface as a parametric
// surface with repaired knots in the slot; false on failure.
bool surface_to_repaired_psurface(gco_data *slots, int surf) {
  // A type that is neither parametric nor swept also passes this step with 0, and is then stopped
  // by the body look-up below.
  if (writer_type(slots, surf) != GCO_PSURFACE &&
      convert_swept_surface_to_psurface(slots, surf) != 0)
    return false;
  gco_psurface *body = static_cast<gco_psurface *>(writer_body(slots, surf, GCO_PSURFACE));
  if (!psurface_knots_usable(body)) return false;
  // The repairs run on a copy, so a failure from here on leaves the slot's parametric surface as
  // it was.
  gco_psurface *copy = copy_psurface(&body);
  if (!copy || !give_clamped_knots(copy)) {
    if (copy) free_psurface(&copy);
    return false;
  }
  normalise_psurface_knots(copy);
  // Follows the scaling, so the end values that knots are pulled onto are already exactly 0 and 1.
  snap_psurface_end_knots(copy);
  replace_body(slots, surf, copy, GCO_PSURFACE);
  return true;
}

bool psurface_in_unit_box(gco_data *slots, int surf) {
  const gco_psurface *ps =
      static_cast<const gco_psurface *>(writer_body(slots, surf, GCO_PSURFACE));
  if (!ps) return false;
  gco_param_box box;
  get_psurface_param_box(ps, &box);
  // Compared without tolerance: a bound only slightly above 1 already counts as outside.
  return box.umin >= 0 && box.vmin >= 0 && box.umax <= 1 && box.vmax <= 1;
}

} // namespace

// Sums the edge counts of all domains. Negative counts or missing arrays give 0, so callers can
// loop up to the result without checking the arrays again.
int writer_face_entry_count(const gco_face *face) {
  if (!face || face->ndom < 0 || (face->ndom > 0 && !face->nedges)) return 0;
  long total = 0;
  for (int d = 0; d < face->ndom; ++d) {
    if (face->nedges[d] < 0) return 0;
    total += face->nedges[d];
  }
  if (total > 0 && (!face->edgeptr || !face->direction)) return 0;
  // Sums above 2 to the power of 30 are treated as untrustworthy before the narrowing to int.
  return total > 1 << 30 ? 0 : static_cast<int>(total);
}

kglSurface *WR_Surface_to_qx(gco_data *slots, int face, int verbose) {
  const int surf = face_surface(slots, face);
  if (!writer_is_live(slots, surf)) {
    log_debug("   processing Surface GCO Id %d NULL header\n", surf);
    return nullptr;
  }
  const int type = slots[surf].header->type;
  log_debug("   processing Surface GCO Id %d type %d\n", surf, type);
  kglSurface *surface = nullptr;
  // Starts as zeros, so the cylinder and cone writers are handed defined numbers even if no extent
  // is written to it.
  gco_param_box box{};
  switch (type) {
    case GCO_SPHERE:
      surface = WR_Sphere_to_qx(slots, surf, verbose);
      break;
    case GCO_PLANE:
      WR_Plane_to_qx(slots, surf, &surface, verbose);
      break;
    case GCO_CONE: {
      const gco_cone *cone = static_cast<const gco_cone *>(slots[surf].body);
      // The scale turns axial distance into length along the slant, used when the extent has to
      // come from the vertices.
      if (cone)
        face_box_or_axial_extent(slots, face, cone->centre, cone->centre_vector,
                                 1.0 / std::cos(cone->cone_angle), &box);
      surface = WR_Cone_to_qx(slots, surf, &box, verbose);
      break;
    }
    case GCO_CYLINDER: {
      const gco_cylinder *cylinder = static_cast<const gco_cylinder *>(slots[surf].body);
      if (cylinder)
        face_box_or_axial_extent(slots, face, cylinder->centre, cylinder->centre_vector, 1.0, &box);
      surface = WR_Cylinder_to_qx(slots, surf, &box, verbose);
      break;
    }
    case GCO_TORUS: {
      const gco_torus *torus = static_cast<const gco_torus *>(slots[surf].body);
      // The analytic form is kept only for a ring torus; one whose tube radius reaches the major
      // radius meets itself and goes through the NURBS path.
      if (torus && !writer_options.torus_conversion && torus->minor_radius < torus->major_radius) {
        surface = WR_Torus_to_qx(slots, surf, verbose);
        break;
      }
      // Takes the face, not the surface, because the face's curves are rebuilt along with it. On
      // success the same slot normally holds a parametric surface, which WR_PSurface_to_qx reads
      // by its unchanged id.
      if (convert_bezier_surface(slots, face) != 0) {
        log_error("WR_Surface_to_qx - TORUS not converted %d\n", face);
        ++write_error_state;
        return nullptr;
      }
      surface = WR_PSurface_to_qx(slots, surf, verbose);
      break;
    }
    case GCO_PSURFACE:
    case GCO_TCYLINDER:
    case GCO_SREVOLUTION:
    case GCO_RSURFACE:
      log_debug("   processing Surface GCO Id %d convert to NURBS\n", surf);
      if (convert_bezier_surface(slots, face) != 0) {
        log_error("WR_Surface_to_qx - ANALYTIC not converted face %d surf %d \n", face, surf);
        ++write_error_state;
        return nullptr;
      }
      surface = WR_PSurface_to_qx(slots, surf, verbose);
      break;
    default:
      // The face's id names another kind of entity (its solid, an edge, the
      // face itself): the face's writer reports and counts the face.
      log_error("Face GCO Id %d names entity %d of type %d as its surface, which is no surface\n",
                face, surf, type);
      return nullptr;
  }
  log_debug("   Completed Surface GCO Id %d\n", surf);
  return surface;
}

kglSurface *WR_Plane_to_qx(gco_data *slots, int slot, kglSurface **surface, int) {
  // Cleared first, so the caller sees null on every early return; on success the same pointer is
  // both stored and returned.
  if (surface) *surface = nullptr;
  const gco_plane *plane = static_cast<const gco_plane *>(writer_body(slots, slot, GCO_PLANE));
  if (!plane) return nullptr;
  log_info("      Processing Plane GCO Id %d\n", slot);
  kglSurface *made = kglSurfaceCreatePlane(plane->org, plane->uvec, plane->vvec, nullptr);
  if (!made) log_error("Failed to Create Plane GCO Id %d\n", slot);
  log_info("      Completed Plane GCO Id %d\n", slot);
  if (surface) *surface = made;
  return made;
}

namespace {

// Hands the surface through unchanged and only logs; without verbose a null surface passes
// silently, so callers must test the result.
kglSurface *report_analytic(kglSurface *surface, const char *kind, const char *indent, int slot,
                            int verbose) {
  if (!verbose) return surface;
  if (surface)
    log_info("%sCompleted %s GCO Id %d\n", indent, kind, slot);
  else
    log_error("Failed to Create %s GCO Id %d\n", kind, slot);
  return surface;
}

} // namespace

kglSurface *WR_Sphere_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_sphere *s = static_cast<const gco_sphere *>(writer_body(slots, slot, GCO_SPHERE));
  if (!s) return nullptr;
  if (verbose) log_info("Processing Sphere GCO Id %d\n", slot);
  kglSurface *surface =
      kglSurfaceCreateSphere(s->centre, s->ref_axis, nullptr, s->centre_vector, s->radius);
  return report_analytic(surface, "Sphere", "", slot, verbose);
}

kglSurface *WR_Torus_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_torus *t = static_cast<const gco_torus *>(writer_body(slots, slot, GCO_TORUS));
  if (!t) return nullptr;
  if (verbose) log_info("Processing Torus GCO Id %d\n", slot);
  // The reference axis and centre vector are passed twice, once with the major radius and once
  // with the minor one.
  kglSurface *surface =
      kglSurfaceCreateTorus(t->centre, t->ref_axis, nullptr, t->centre_vector, t->major_radius,
                            t->ref_axis, t->centre_vector, nullptr, t->minor_radius);
  return report_analytic(surface, "Torus", "", slot, verbose);
}

// Only the u extent of the box is used, as the length: u from 2 to 7 gives 5. The angular range is
// ignored, so the kit surface is not cut to the face's angle.
kglSurface *WR_Cylinder_to_qx(gco_data *slots, int slot, const gco_param_box *box, int verbose) {
  const gco_cylinder *c = static_cast<const gco_cylinder *>(writer_body(slots, slot, GCO_CYLINDER));
  if (!c || !box) return nullptr;
  if (verbose) log_info("      Processing Cylinder GCO Id %d\n", slot);
  kglSurface *surface = kglSurfaceCreateCylinder(c->centre, c->ref_axis, nullptr, c->centre_vector,
                                                 c->radius, box->umax - box->umin);
  return report_analytic(surface, "Cylinder", "      ", slot, verbose);
}

kglSurface *WR_Cone_to_qx(gco_data *slots, int slot, const gco_param_box *box, int verbose) {
  const gco_cone *c = static_cast<const gco_cone *>(writer_body(slots, slot, GCO_CONE));
  if (!c || !box) return nullptr;
  if (verbose) log_info("      Processing Cone GCO Id %d\n", slot);
  double axis[3] = {c->centre_vector[0], c->centre_vector[1], c->centre_vector[2]};
  // Must have unit length, because the apex is moved along it by a true distance below.
  vec_normalise(axis);
  double apex[3] = {c->centre[0], c->centre[1], c->centre[2]};
  const double tangent = std::tan(c->cone_angle);
  double length, radius;
  // With a radius of practically 0 the centre already is the apex, and the size has to come from
  // the box: a length of 2 at 45 degrees gives a radius of 2.
  if (std::fabs(c->radius) < 1e-10) {
    length = box->umax - box->umin;
    radius = length * tangent;
  } else {
    // Otherwise the centre lies on a circle of the given radius, and the apex is found behind it:
    // radius 3 with a tangent of 0.5 gives a length of 6, so the apex moves back by 6.
    length = c->radius / tangent;
    radius = c->radius;
    for (int i = 0; i < 3; ++i) apex[i] -= length * axis[i];
  }
  // A cone angle of 0 makes the tangent 0 and the length infinite; no kit surface is requested
  // then and null is returned.
  kglSurface *surface =
      std::isfinite(length) && std::isfinite(radius)
          ? kglSurfaceCreateCone(apex, c->ref_axis, nullptr, axis, radius, length, 0.0, 1.0)
          : nullptr;
  return report_analytic(surface, "Cone", "      ", slot, verbose);
}

kglSurface *WR_PSurface_to_qx(gco_data *slots, int slot, int) {
  const gco_psurface *ps =
      static_cast<const gco_psurface *>(writer_body(slots, slot, GCO_PSURFACE));
  if (!psurface_knots_usable(ps)) return nullptr;
  // Only kind 'n' can be rational, and only a flag of exactly 1 counts.
  const int rational = ps->kind == 'n' && ps->rational == 1 ? 1 : 0;
  // Both directions or neither: if one array is missing, integer knots are generated for both, so
  // stored and generated knots are never mixed.
  const bool stored = ps->uknots && ps->vknots;
  std::vector<double> uk = full_knots(stored ? ps->uknots : nullptr, ps->ncols, ps->degree_u);
  std::vector<double> vk = full_knots(stored ? ps->vknots : nullptr, ps->nrows, ps->degree_v);
  std::vector<double> points;
  // The cast comes before the product with the row count, so the multiplication is not done in
  // int.
  points.reserve(4 * static_cast<size_t>(ps->ncols) * ps->nrows);
  for (int r = 0; r < ps->nrows; ++r) {
    for (int c = 0; c < ps->ncols; ++c) {
      if (!ps->rows[r]) return nullptr;
      // Each point takes four doubles: x, y, z and the weight.
      const double *p = ps->rows[r] + 4 * c;
      const double w = p[3], f = rational ? w : 1.0;
      // The origin is added before the weight is applied, since the kit takes weighted
      // coordinates: 2 plus an origin of 1 at weight 0.5 is passed as 1.5. Multiplying first would
      // shift the point by the wrong amount.
      for (int i = 0; i < 3; ++i) points.push_back((p[i] + ps->origin[i]) * f);
      points.push_back(w);
    }
  }
  // The kit takes orders, hence degree plus one, and the knot count equals points plus order: 4
  // points of degree 3 go with 8 knots.
  knrbSurface *nurbs = knrbSurfaceCreate(
      ps->degree_u + 1, static_cast<int>(uk.size()), uk.data(), ps->degree_v + 1,
      static_cast<int>(vk.size()), vk.data(), ps->ncols, ps->nrows,
      reinterpret_cast<const double(*)[4]>(points.data()), static_cast<uint8_t>(rational), 0);
  return nurbs ? kglSurfaceCreateNurb(nurbs) : nullptr;
}

int convert_bezier_surface(gco_data *slots, int face) {
  // Runs on the surface as it still is; its result is not tested, since the rebuild after the
  // replacement decides.
  make_face_curvelist(writer_block(), face);
  // Does nothing for surfaces that are already swept or parametric; the analytic ones become
  // surfaces of revolution, which the next step turns into parametric ones.
  if (convert_face_analytic_surface(slots, face) == -1) {
    writer_globals.error_word |= 2;
    return -1;
  }
  const int surf = face_surface(slots, face);
  if (!surface_to_repaired_psurface(slots, surf)) {
    writer_globals.error_word |= 2;
    return -1;
  }
  // The face's curves were made for the old surface's parameters and must be made again for the
  // repaired one.
  bool rebuilt = make_face_curvelist(writer_block(), face) == 0;
  if (!rebuilt) {
    log_warn("Face [%d] Curve Re-Evaluation (1)\n", face);
  } else {
    // A nonzero answer from the trim, or a box within 0 to 1, ends the conversion successfully.
    // Only a trimmed surface reaching outside that range goes on to be scaled again.
    if (trim_face_psurface(slots, face) != 0 || psurface_in_unit_box(slots, surf)) return 0;
    // Looked up again from the slot, not kept from before the trim, so that the current body is
    // changed.
    gco_psurface *ps = static_cast<gco_psurface *>(writer_body(slots, surf, GCO_PSURFACE));
    if (ps) {
      normalise_psurface_knots(ps);
      snap_psurface_end_knots(ps);
    }
    // Scaling the knots moved the parameter range once more, so the curves need a second rebuild.
    if (make_face_curvelist(writer_block(), face) == 0) return 0;
    log_warn("Face [%d] Curve Re-Evaluation (2)\n", face);
  }
  const bool generation_failed =
      face >= 0 && face < writer_entity_count() && slots[face].status == -9999;
  if (!generation_failed && writer_options.keep_bad_faces != 0) {
    log_info("Face [%d] auto enable use 3D curves for this face\n", face);
    // The face counts as converted although its curves failed. The option is global and nothing
    // here sets it back, so the value 2 also holds for the faces that follow.
    writer_options.keep_bad_faces = 2;
    return 0;
  }
  writer_globals.error_word |= 2;
  log_error("Error - Face [%d] not completely defined...  Ignoring\n", face);
  return -1;
}

int convert_face_analytic_surface(gco_data *slots, int face) {
  const int surf = face_surface(slots, face);
  const int type = writer_type(slots, surf);
  // Relies on the type numbers from cylinder to torus being consecutive; the default case below is
  // then the torus. Everything else is left alone with success.
  if (type < GCO_CYLINDER || type > GCO_TORUS) return 0;
  void *body = slots[surf].body;
  if (!body) return -1;
  gco_param_box box;
  // With a box only the used part of the surface is converted, otherwise the unbounded conversion
  // is taken.
  const bool bounded = get_face_uv_extents(face_body(slots, face), &box) == 0;
  if (bounded) {
    // The v range is an angle for these types and may cover several turns; a sphere's u range is
    // limited as well.
    limit_to_one_turn(box.vmin, &box.vmax);
    if (type == GCO_SPHERE) limit_to_one_turn(box.umin, &box.umax);
  }
  gco_srevolution *srev = nullptr;
  int code = -1;
  switch (type) {
    case GCO_CYLINDER: {
      auto *c = static_cast<gco_cylinder *>(body);
      code = bounded ? cylinder_to_srev_bounded(c, &box, &srev) : cylinder_to_srev(c, &srev);
      break;
    }
    case GCO_CONE: {
      auto *c = static_cast<gco_cone *>(body);
      code = bounded ? cone_to_srev_bounded(c, &box, &srev) : cone_to_srev(c, &srev);
      break;
    }
    case GCO_SPHERE: {
      auto *s = static_cast<gco_sphere *>(body);
      code = bounded ? sphere_to_srev_bounded(s, &box, &srev) : sphere_to_srev(s, &srev);
      break;
    }
    default: {
      auto *t = static_cast<gco_torus *>(body);
      code = bounded ? torus_to_srev_bounded(t, &box, &srev) : torus_to_srev(t, &srev);
      break;
    }
  }
  // Tested before the slot is touched, so after a failure it still holds the analytic surface.
  if (code != 0 || !srev) {
    log_error("Error in Conversion of Analytic Surface GCO %d\n", surf);
    return -1;
  }
  replace_body(slots, surf, srev, GCO_SREVOLUTION);
  return 0;
}

int convert_swept_surface_to_psurface(gco_data *slots, int slot) {
  const int type = writer_type(slots, slot);
  // A parametric surface also returns 0 here, so the result alone does not prove that the slot was
  // converted.
  if (type != GCO_TCYLINDER && type != GCO_SREVOLUTION && type != GCO_RSURFACE) return 0;
  const void *body = slots[slot].body;
  gco_psurface *ps = nullptr;
  int code = -1;
  // A null body matches no branch, leaves the code at -1 and ends in the same error as a failed
  // conversion.
  if (body && type == GCO_TCYLINDER)
    code = tcyl_to_psurface(static_cast<const gco_tcylinder *>(body), &ps);
  else if (body && type == GCO_SREVOLUTION)
    code = srev_to_psurface(static_cast<const gco_srevolution *>(body), &ps);
  else if (body)
    code = rsurface_to_psurface(static_cast<const gco_rsurface *>(body), &ps);
  if (code != 0 || !ps) {
    log_error("Error in Conversion of Analytic Surface GCO %d\n", slot);
    return -1;
  }
  replace_body(slots, slot, ps, GCO_PSURFACE);
  return 0;
}

// Each direction is scaled to 0 to 1 on its own. The points do not change but the parameters do,
// so curves given in the old parameters have to be rebuilt afterwards, as convert_bezier_surface
// does.
void normalise_psurface_knots(gco_psurface *ps) {
  if (!ps || ps->kind != 'n') return;
  fix_knot_direction(ps->uknots, ps->ncols, ps->degree_u, true);
  fix_knot_direction(ps->vknots, ps->nrows, ps->degree_v, true);
}

// Makes nearly repeated end knots exactly equal without changing the range, so the end
// multiplicities can be found by plain comparison.
void snap_psurface_end_knots(gco_psurface *ps) {
  if (!ps || ps->kind != 'n') return;
  fix_knot_direction(ps->uknots, ps->ncols, ps->degree_u, false);
  fix_knot_direction(ps->vknots, ps->nrows, ps->degree_v, false);
}

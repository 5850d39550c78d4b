// Surface evaluation, parameter boxes, closure and degeneracy of the nine
// surface entity types: psurface (7), tabulated cylinder (8), surface of
// revolution (9), ruled surface (10), plane (22), cylinder (31), cone (32),
// sphere (33) and torus (34). Parameters are native (u, v) pairs; points are
// three doubles per pair.
//
// Results: evaluators and converters 0 on success, -1 on failure (messages
// through log_error where said); the box and degeneracy queries write their
// outputs and return nothing.
#pragma once

#include "gco.h"

// umin, vmin, umax, vmax.
struct gco_param_box {
  double umin, vmin, umax, vmax;
};

// ---- evaluation -------------------------------------------------------------------
// By entity type; -1 without a message for a type that is not a surface.
int eval_surface_points(gco_data *slots, int index, int count, const double *uv, double *points);
// Knot parameters; closed directions are wrapped into the knot range.
int eval_psurface_points(const gco_psurface *ps, int count, const double *uv, double *points);
// u the generator's native parameter, v from low to high bound.
int eval_tcyl_points(const gco_tcylinder *tc, int count, const double *uv, double *points);
// u the generator's native parameter, v the angle about the axis.
int eval_srev_points(const gco_srevolution *sr, int count, const double *uv, double *points);
// u normalised along both rails, v 0 on rail 1 and 1 on rail 2.
int eval_rsurface_points(const gco_rsurface *rs, int count, const double *uv, double *points);
int eval_plane_points(const gco_plane *pl, int count, const double *uv, double *points);
// u along the axis, v the angle.
int eval_cylinder_points(const gco_cylinder *cy, int count, const double *uv, double *points);
// u along the generating line from the reference circle, v the angle.
int eval_cone_points(const gco_cone *co, int count, const double *uv, double *points);
// u the latitude, v the longitude.
int eval_sphere_points(const gco_sphere *sp, int count, const double *uv, double *points);
// u the angle around the tube, v around the axis.
int eval_torus_points(const gco_torus *to, int count, const double *uv, double *points);

// ---- boxes, closure, degeneracy -------------------------------------------------
// Closure flags and box by type; -1 with a message for another type.
int check_surface_closed(gco_data *slots, int index, int *uclosed, int *vclosed,
                         gco_param_box *box);
// Every type writes a box (the unit box for types without one).
void get_surface_param_box(gco_data *slots, int index, gco_param_box *box);
// Degeneracy codes per direction: 0 none, 1 the low end collapses to a point,
// 2 the high end, 3 both; zero codes and no box for another type.
void get_surface_degeneracy(gco_data *slots, int index, int *ucode, int *vcode, gco_param_box *box);
void get_surface_degeneracy_tol(gco_data *slots, int index, double tolerance, int *ucode,
                                int *vcode, gco_param_box *box);

// Stores what it finds in the record, and trusts stored flags when either is set.
void check_psurface_closed(gco_psurface *ps, int *uclosed, int *vclosed, gco_param_box *box);
void check_rsurface_closed(const gco_rsurface *rs, int *uclosed, int *vclosed, gco_param_box *box);
void check_tcyl_closed(const gco_tcylinder *tc, int *uclosed, int *vclosed, gco_param_box *box);
void check_srev_closed(const gco_srevolution *sr, int *uclosed, int *vclosed, gco_param_box *box);
void check_torus_closed(const gco_torus *to, int *uclosed, int *vclosed, gco_param_box *box);
void get_psurface_param_box(const gco_psurface *ps, gco_param_box *box);
void get_tcyl_param_box(const gco_tcylinder *tc, gco_param_box *box);
void get_srev_param_box(const gco_srevolution *sr, gco_param_box *box);
void get_cone_param_box(const gco_cone *co, gco_param_box *box);
void get_torus_param_box(const gco_torus *to, gco_param_box *box);
void get_psurface_degeneracy(gco_psurface *ps, int *ucode, int *vcode, gco_param_box *box);
void get_rsurface_degeneracy(const gco_rsurface *rs, int *ucode, int *vcode, gco_param_box *box);
void get_srev_degeneracy(const gco_srevolution *sr, int *ucode, int *vcode, gco_param_box *box);
void get_cone_degeneracy(const gco_cone *co, int *ucode, int *vcode, gco_param_box *box);
void get_torus_degeneracy(const gco_torus *to, int *ucode, int *vcode, gco_param_box *box);
// Tolerance forms of the degeneracy tests; the psurface caches its codes in
// the record (1 + u code + 4 v code) and returns them on later calls.
void get_psurface_degeneracy_tol(gco_psurface *ps, double tolerance, int *ucode, int *vcode,
                                 gco_param_box *box);
void get_rsurface_degeneracy_tol(const gco_rsurface *rs, double tolerance, int *ucode, int *vcode,
                                 gco_param_box *box);
void get_srev_degeneracy_tol(const gco_srevolution *sr, double tolerance, int *ucode, int *vcode,
                             gco_param_box *box);
void get_torus_degeneracy_tol(const gco_torus *to, double tolerance, int *ucode, int *vcode,
                              gco_param_box *box);
// Grows box by every control point of the pcurve plus its origin.
void bbox_pcurve_points(const gco_pcurve *pcurve, double box[6]);

// ---- analytic surfaces as surfaces of revolution --------------------------------
// A new surface of revolution in *srev (the caller's): 0, or -1 with none.
// The whole forms run the angle 0..2 pi; the bounded forms take the box.
int cylinder_to_srev(const gco_cylinder *cylinder, gco_srevolution **srev);
int cone_to_srev(gco_cone *cone, gco_srevolution **srev);
int sphere_to_srev(const gco_sphere *sphere, gco_srevolution **srev);
int torus_to_srev(const gco_torus *torus, gco_srevolution **srev);
int cylinder_to_srev_bounded(const gco_cylinder *cylinder, const gco_param_box *box,
                             gco_srevolution **srev);
int cone_to_srev_bounded(const gco_cone *cone, const gco_param_box *box, gco_srevolution **srev);
int sphere_to_srev_bounded(const gco_sphere *sphere, const gco_param_box *box,
                           gco_srevolution **srev);
int torus_to_srev_bounded(const gco_torus *torus, const gco_param_box *box, gco_srevolution **srev);

// ---- faces and faceted solids ----------------------------------------------------
// The box of every control point (plus origin) of the face's trimming curves:
// 0, or -1 when the face has none.
int get_face_uv_extents(const gco_face *face, gco_param_box *box);
// 2 when the entity has a "TEXTURE_UV" text (key 46239), else 1 when its
// "CGR_FLAG" (key 46238) holds "CGR", else 0.
int get_facet_attr_kind(const gco_data *slot);
// Splits the polygons into triangles in place: 0, or -1 (the solid as it was,
// a write error counted) when some polygon could not be split.
int triangulate_fsol_polygons(gco_fsol *fsol);

// ---- parametric trimming of face surfaces (least form: not built) --------------
// 1 when the face's parametric surface was trimmed or extended to the face,
// 0 when nothing changed, -1 on failure (always, so far).
int trim_face_psurface(gco_data *slots, int face);

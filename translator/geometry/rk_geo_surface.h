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

#include <vector>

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

// ---- points with first derivatives ---------------------------------------------
// Nine doubles per pair: the point, dP/du, dP/dv. By entity type; -1 without a
// message for a type that is not a surface. A tabulated cylinder whose bounds
// make no range is refused with a message.
int eval_surface_derivs(gco_data *slots, int index, int count, const double *uv, double *out);
int eval_psurface_derivs(const gco_psurface *ps, int count, const double *uv, double *out);
int eval_tcyl_derivs(const gco_tcylinder *tc, int count, const double *uv, double *out);
int eval_srev_derivs(const gco_srevolution *sr, int count, const double *uv, double *out);
int eval_rsurface_derivs(const gco_rsurface *rs, int count, const double *uv, double *out);
int eval_plane_derivs(const gco_plane *pl, int count, const double *uv, double *out);
int eval_cylinder_derivs(const gco_cylinder *cy, int count, const double *uv, double *out);
int eval_cone_derivs(const gco_cone *co, int count, const double *uv, double *out);
int eval_sphere_derivs(const gco_sphere *sp, int count, const double *uv, double *out);
int eval_torus_derivs(const gco_torus *to, int count, const double *uv, double *out);
// A conic's angles, 0 and 1 for a string, a pcurve's extents; -1 with a
// message for another kind.
int get_generator_extents(const gco_generator *generator, double *start, double *end);

// ---- iso-parametric curves ---------------------------------------------------------
// Direction 1 the curve at constant u (running in v), any other direction the
// curve at constant v. Mode 1: the parameter is normalised over the
// surface's range in that direction. The new curve (a conic, string or
// pcurve, *type 2, 3 or 6) is the caller's; -1 for another surface type or a
// failure (a failing psurface still reports type 6).
int get_surface_isocurve(gco_data *slots, int index, int direction, double parameter, int mode,
                         int *type, void **curve);
int get_psurface_isocurve(gco_psurface *ps, int direction, double parameter, int mode,
                          gco_pcurve **curve);
// The surface facetter's name of get_psurface_isocurve.
inline int copy_psurface_as_nurbs(gco_psurface *ps, int direction, double parameter, int mode,
                                  gco_pcurve **curve) {
  return get_psurface_isocurve(ps, direction, parameter, mode, curve);
}
// Kind 'n'; normalised 1: the parameter is a fraction of the knot range.
int extract_psurface_isocurve(const gco_psurface *ps, int direction, double parameter,
                              int normalised, gco_pcurve **curve);
// Kinds 's' and 'z' on their integer knots.
int eval_bspline_psurface_isocurve(const gco_psurface *ps, int direction, double parameter,
                                   int mode, gco_pcurve **curve);
int eval_tcyl_isocurve(const gco_tcylinder *tc, int direction, double parameter, int mode,
                       int *type, void **curve);
int eval_srev_isocurve(const gco_srevolution *sr, int direction, double parameter, int mode,
                       int *type, void **curve);
int eval_cylinder_isocurve(const gco_cylinder *cy, int direction, double parameter, int mode,
                           int *type, void **curve);
int eval_cone_isocurve(const gco_cone *co, int direction, double parameter, int mode, int *type,
                       void **curve);
int eval_sphere_isocurve(const gco_sphere *sp, int direction, double parameter, int mode, int *type,
                         void **curve);
int eval_torus_isocurve(const gco_torus *to, int direction, double parameter, int mode, int *type,
                        void **curve);
// A two-point string between the pcurve's ends when every inner control point
// lies within tolerance of the chord (and between its ends); -1 otherwise.
int pcurve_to_line_string(gco_pcurve *curve, double tolerance, gco_string **line);
// Moves the conic by the model vector: 0, or -1 for a null conic.
int translate_conic(const double vector[3], gco_conic **conic);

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
// the record (1 + u code + 4 v code) and returns them on later calls, whatever
// their tolerance, until its control net or knots change.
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
// Splits the polygons, holes included, into triangles in place: 0, or -1
// (the solid as it was, a write error counted) when some polygon could not be
// split or names a vertex the solid does not have.
int triangulate_fsol_polygons(gco_fsol *fsol);
// The polygon's loops, loop after loop, in its own plane (2 doubles per
// vertex, in units of the projection axis): 0, or -1 when no axis is found or
// the first loop has fewer than three vertices.
int project_fsol_polygon(const gco_fsol *fsol, int index, std::vector<double> &points, int *count);
// Joins the holes to the outer loop by bridge edges: the projected points
// become the one closed sequence, ids its vertex ids. 0, or -1 when a hole
// meets no edge of the outer sequence to its left.
int bridge_polygon_holes(const gco_fsol *fsol, int index, std::vector<double> &points,
                         std::vector<int> &ids, int *count);
// Ear clipping of the sequence P(0..n-1) (2-D) with ids: the triangles are
// written into the loop lists (room for four ints each) of out[*count]
// onwards, *count growing by one per triangle. 0, or -1 when no valid cut
// is found. Points and ids may be merged in place.
int triangulate_polygon(gco_fsol_poly *out, int *count, int n, double *points, int *ids);
void merge_coincident_points(int *ids, int n, double *points);
// Two triangles of four vertices with edge directions d0..d3: 0, -1 when n != 4.
int split_quadrilateral(gco_fsol_poly *out, int *count, int n, const int *ids,
                        const double *directions);
int polygon_has_width(int n, const double *points);
// 1 when a spike point was taken out of the sequence (n shrinks), else 0.
int remove_spike_points(int *n, double *points, int *ids);
// The facetting tolerance (model units) that the spike tests scale.
extern double facet_tolerance;

// ---- extent boxes of entities, details, instances and blocks -------------------
// Each adds to the caller's box (bbox_reset empties one). A record argument is
// the entity's slot. Transforms are twelve doubles: a 3x3 matrix row by row,
// then a translation; p goes to p.M + t. The skip flag leaves out entities
// carrying an 'i' attribute of key 30318. Details, groups and dittos that
// contain themselves are cut at the repeat.
void bbox_point(gco_data *record, gco_extent_box box);
void bbox_conic(gco_data *record, gco_extent_box box);
void bbox_string(gco_data *record, gco_extent_box box);
void bbox_pcurve(gco_data *record, gco_extent_box box);
void bbox_psurface(gco_data *record, gco_extent_box box);
void bbox_face(gco_data *slots, int face, gco_extent_box box);
void bbox_brep(gco_data *slots, int solid, gco_extent_box box);
void bbox_fsol(gco_data *record, gco_extent_box box);
void bbox_fsol2(gco_data *record, gco_extent_box box);
void bbox_cst(gco_data *record, gco_extent_box box);
void bbox_comp_crv(gco_data *slots, int id, gco_extent_box box);
void bbox_text(const gco_text *text, gco_extent_box box);
// Annotations: their 2-D points (lines, arcs as 21 points, hatch lines) at
// z = 0, text origins in 3-D. The dimension2 boxes take the entity's slot;
// the _text form places the points in 3-D through the text blocks (the
// first block's frame lifts graphics; without a block they stay flat).
void bbox_dimension(const gco_dimension *dimension, gco_extent_box box);
void bbox_xhatch(const gco_xhatch *xhatch, gco_extent_box box);
void bbox_dimension2(gco_data *record, gco_extent_box box);
void bbox_dimension2_text(gco_data *record, gco_extent_box box);
// The cube of half-side 0.35 x the diagonal of the instanced detail's box,
// about its centre placed by the ditto (its scale not applied).
void bbox_ditto(gco_data *slots, int ditto, gco_extent_box box);
void bbox_ditto_skip(gco_data *slots, int ditto, int skip, gco_extent_box box);
void bbox_detail_members(gco_data *slots, int id, int skip, gco_extent_box box);
void bbox_detail_members_all(gco_data *slots, int id, gco_extent_box box);
// Each member's box with its two corners transformed; instances composed.
void bbox_detail_transformed(gco_data *slots, int id, const double transform[12], int skip,
                             gco_extent_box box);
void bbox_detail_transformed_all(gco_data *slots, int id, const double transform[12],
                                 gco_extent_box box);
// Members untransformed, instances through bbox_instance_local: 1 when some
// member was merged, else 0.
int bbox_detail_members_local(gco_data *slots, int id, const double transform[12], int skip,
                              gco_extent_box box);
int bbox_detail_members_local_all(gco_data *slots, int id, const double transform[12],
                                  gco_extent_box box);
// The instanced detail's members under s (D T), d T + u.
void bbox_instance_transformed(gco_data *slots, int ditto, const double transform[12], int skip,
                               gco_extent_box box);
void bbox_instance_transformed_all(gco_data *slots, int ditto, const double transform[12],
                                   gco_extent_box box);
// The members' local box placed by the ditto's matrix and translation: 1, or
// 0 (the box untouched) when no member contributed.
int bbox_instance_local(gco_data *slots, int ditto, const double transform[12], int skip,
                        gco_extent_box box);
int bbox_instance_local_all(gco_data *slots, int ditto, const double transform[12],
                            gco_extent_box box);
// The box of the selected top-level entities of slots first..end-1 (mark
// equal, and for a mark other than 'm' the header's extra equal to the
// selector; owned entities never): -1..1 on every axis when nothing adds.
void get_block_bbox(gco_data *slots, int first, int end, char mark, int selector, int skip,
                    gco_extent_box box);
void get_model_bbox(gco_data *slots, int count, char mark, int selector, gco_extent_box box);
// The same with each instance placed by its transform.
void get_block_bbox_instanced(gco_data *slots, int first, int end, char mark, int selector,
                              int skip, gco_extent_box box);
void get_model_bbox_instanced(gco_data *slots, int count, char mark, int selector,
                              gco_extent_box box);
// As the instanced box; 1 when the last instance added something, else 0.
int get_block_bbox_instanced_result(gco_data *slots, int first, int end, char mark, int selector,
                                    int skip, gco_extent_box box);
int get_model_bbox_instanced_result(gco_data *slots, int count, char mark, int selector,
                                    gco_extent_box box);

// ---- parametric trimming of psurfaces -----------------------------------------------
// Cuts a flat net (x, y, z per point, rows in order, weights alongside) at
// value in u, keeping the part below it (side 1) or above it (side 2); a
// value outside the knots extends the net. The knots and the column count
// are rewritten in place and never grow. 0, or -1.
int trim_control_net_u(double *net, int *ncols, int nrows, int degree, double *knots, int rational,
                       double *weights, double value, int side);
// The same across rows, in v.
int trim_control_net_v(double *net, int ncols, int *nrows, int degree, double *knots, int rational,
                       double *weights, double value, int side);
// Restricts (or extends) the psurface in place to [low, high] in u (v); a
// collapsed edge is never cut or extended. 0, or -1 (the record as it was).
int trim_psurface_u(gco_psurface *ps, double low, double high);
int trim_psurface_v(gco_psurface *ps, double low, double high);
// The cut of a split face's piece: exactly [start, end] (-1 when shorter
// than 1e-4 of the knot range or reversed; 0 unchanged for the whole
// range), the knots then starting at 0 (kinds 's' and 'z' become 'n' to
// keep them), the closed flag of the direction cleared.
int trim_psurface_u_local(gco_psurface *ps, double ustart, double uend);
int trim_psurface_v_local(gco_psurface *ps, double vstart, double vend);
// 1 when the face's psurface was trimmed or extended to the face's trimming
// curves, 0 when nothing changed, -1 on failure: the surface then as it was
// and the write error state set.
int trim_face_psurface(gco_data *slots, int face);

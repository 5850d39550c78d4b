// Curve evaluation, ranges, closure, lengths, trimming and reversal of the
// four curve entity types: conic (2), string (3), pcurve (6) and comp_crv
// (44). Evaluators take an array of parameters and a mode: mode 1 means each
// parameter is normalised 0..1 over the curve's range, any other mode native
// parameters. Points are three doubles per parameter; points with first
// derivatives six (the point, then the derivative with respect to the native
// parameter, also in mode 1).
//
// Results: 0 on success, -1 on failure (an unsupported type or kind, a curve
// that cannot be evaluated, a parameter out of reach), with the values of
// earlier parameters already written.
#pragma once

#include "gco.h"

// ---- dispatch by entity type ------------------------------------------------
int eval_curve_points(gco_data *slots, int id, int count, const double *params, int mode,
                      double *out);
int eval_curve_derivs(gco_data *slots, int id, int count, const double *params, int mode,
                      double *out);

// ---- conics -------------------------------------------------------------------
// By conic kind; -1 (nothing written) for another kind or a parabola whose
// coefficient is 0. The plane values are rotated into model space by orient.
int eval_conic_points(const gco_conic *conic, int count, const double *params, int mode,
                      double *out);
int eval_conic_derivs(const gco_conic *conic, int count, const double *params, int mode,
                      double *out);
int eval_arc_points(const gco_conic *conic, int count, const double *params, int mode, double *out);
int eval_ellipse_points(const gco_conic *conic, int count, const double *params, int mode,
                        double *out);
int eval_parabola_points(const gco_conic *conic, int count, const double *params, int mode,
                         double *out);
int eval_hyperbola_points(const gco_conic *conic, int count, const double *params, int mode,
                          double *out);
int eval_arc_derivs(const gco_conic *conic, int count, const double *params, int mode, double *out);
int eval_ellipse_derivs(const gco_conic *conic, int count, const double *params, int mode,
                        double *out);
int eval_parabola_derivs(const gco_conic *conic, int count, const double *params, int mode,
                         double *out);
int eval_hyperbola_derivs(const gco_conic *conic, int count, const double *params, int mode,
                          double *out);
// Plane evaluators, point i at out[stride * i] (stride 2 or 3; with 3 the
// third coordinate is the centre's z). Mode 1 maps u to start(1 - u) + end u.
// 0, or -1 (nothing written) for a parabola coefficient of 0.
int eval_circle_points(const double centre[3], double radius, double start, double end, int count,
                       const double *params, int stride, int mode, double *out);
int eval_ellipse_plane_points(const double centre[3], double a, double b, double start, double end,
                              double theta, int count, const double *params, int stride, int mode,
                              double *out);
int eval_parabola_plane_points(const double centre[3], double a, double start, double end,
                               double theta, int count, const double *params, int stride, int mode,
                               double *out);
int eval_hyperbola_plane_points(const double centre[3], double a, double b, double start,
                                double end, double theta, int count, const double *params,
                                int stride, int mode, double *out);
// Points and first derivatives in the conic's definition frame, six doubles
// per parameter (dim 3); normalised non-zero maps t over start..end.
int eval_circle_local_derivs(const double centre[3], double radius, double start, double end,
                             int count, const double *params, int dim, int normalised, double *out);
int eval_ellipse_local_derivs(const double centre[3], double a, double b, double start, double end,
                              double theta, int count, const double *params, int dim,
                              int normalised, double *out);
int eval_parabola_local_derivs(const double vertex[3], double a, double start, double end,
                               double theta, int count, const double *params, int dim,
                               int normalised, double *out);
int eval_hyperbola_local_derivs(const double centre[3], double a, double b, double start,
                                double end, double theta, int count, const double *params, int dim,
                                int normalised, double *out);

// ---- strings, composite curves ------------------------------------------------
// The first section only; -1 when it has fewer than two points.
int eval_string_points(const gco_string *string, int count, const double *params, int mode,
                       double *out);
int eval_string_derivs(const gco_string *string, int count, const double *params, int mode,
                       double *out);
// -1 for a composite without members, a failing member or one that contains
// itself, directly or through other composites.
int eval_comp_crv_points(gco_data *slots, int id, int count, const double *params, int mode,
                         double *out);
int eval_comp_crv_derivs(gco_data *slots, int id, int count, const double *params, int mode,
                         double *out);

// ---- pcurves --------------------------------------------------------------------
// By kind: 'z' Bezier, 's' B-spline, 'n' NURBS. The NURBS evaluators add the
// origin (the _local form does not) and clear the rational flag in the record
// when all weights are equal within 1e-8.
int eval_pcurve_points(const gco_pcurve *pcurve, int count, const double *params, int mode,
                       double *out);
int eval_pcurve_derivs(gco_pcurve *pcurve, int count, const double *params, int mode, double *out);
int eval_bezier_pcurve_points(const gco_pcurve *pcurve, int count, const double *params, int mode,
                              double *out);
int eval_bspline_pcurve_points(const gco_pcurve *pcurve, int count, const double *params, int mode,
                               double *out);
int eval_nurbs_pcurve_points(const gco_pcurve *pcurve, int count, const double *params, int mode,
                             double *out);
int eval_bezier_pcurve_derivs(const gco_pcurve *pcurve, int count, const double *params, int mode,
                              double *out);
int eval_bspline_pcurve_derivs(const gco_pcurve *pcurve, int count, const double *params, int mode,
                               double *out);
int eval_nurbs_pcurve_derivs(gco_pcurve *pcurve, int count, const double *params, int mode,
                             double *out);
int eval_nurbs_pcurve_derivs_local(gco_pcurve *pcurve, int count, const double *params, int mode,
                                   double *out);

// The curve a generator holds (conic, string or pcurve), three doubles per
// parameter; -1 for another kind.
int eval_generator_points(const gco_generator *generator, int count, const double *params, int mode,
                          double *out);

// ---- ranges, closure, ends ------------------------------------------------------
// Conic: its angles; string: 0 and 1; pcurve: get_pcurve_extents. -1 with a
// message for another type.
int get_curve_extents(gco_data *slots, int id, double *start, double *end);
// The trim extents when trimmed, else the first and last knot.
void get_pcurve_extents(const gco_pcurve *pcurve, double *start, double *end);
// closed is 1 for an arc or ellipse whose sweep is 2 pi within 1e-5; the
// range is the start and end angle.
void check_conic_closed(const gco_conic *conic, int *closed, double *start, double *end);
// closed is 1 when the ends meet within 0.001 (tightened tenfold, at most
// four times, while the curve collapses onto them); the range is the
// pcurve's extents.
void check_pcurve_closed(const gco_pcurve *pcurve, int *closed, double *start, double *end);
// Takes one slot: conic and pcurve through the closure tests above, a string
// is open over 0..1. -1 with a message for another type.
int check_curve_closed(gco_data *slot, int *closed, double range[2]);
// Start point then end point (origin added); -1 for an unknown kind or a
// failing evaluation.
int get_pcurve_end_points(gco_pcurve *pcurve, double ends[6]);
// Moves the first (which 0) or last (which 1) control point onto the point;
// the span samples at that end follow, or are dropped. -1 for another which.
int set_pcurve_end_point(gco_pcurve *pcurve, const double point[3], int which);

// ---- lengths --------------------------------------------------------------------
// Length from degree + 1 samples per knot span: 0 or -1.
int get_pcurve_length(gco_pcurve *pcurve, double *length);
// Arc length between two samples (point, tangent): the chord corrected by
// the angles of the tangents; 0 below a chord of 1e-6.
void estimate_arc_length(const double a[6], const double b[6], double *length);
// Arcs exactly, other kinds from 10 samples per radian; an unknown kind
// leaves the length unwritten.
void get_conic_length(const gco_conic *conic, double *length);
// The summed leg lengths of the first section.
void get_string_length(const gco_string *string, double *length);

// ---- knots, editing -------------------------------------------------------------
// The start value, the distinct interior values and the end value (a new
// array, the caller's).
void get_distinct_knots(const double *knots, int nknots, int degree, int *count, double **out);
// Inserts value times times (Boehm) into a control polygon of dim doubles per
// point with its knots (and weights when rational, applied inside). The
// arrays must have room. Always 0.
int insert_knot(double *points, int *npoints, int degree, double *knots, int rational,
                double *weights, int dim, double value, int times);
// Cuts the polygon at t and keeps the part before it (side 1) or after it
// (side 2): 0, or -1 for t outside the curve or another side.
int cut_bspline_at(double *points, int *npoints, int degree, double *knots, int rational,
                   double *weights, int dim, double t, int side);
// Cuts a trimmed pcurve to its extents (it becomes kind 'n', knots from 0):
// 0, or -1 after a message, the control points, knots and counts as before.
int trim_pcurve(gco_pcurve **pcurve);
// Cuts a trimmed pcurve to its extents keeping its parameters (kinds 's'
// and 'z' become 'n'); ends within 1e-7 of the knot range are shifted rather
// than cut. 0, also when nothing had to be done (then still trimmed); -1
// after a message, the control points, knots, counts, extents and trim flag as
// they were.
int trim_pcurve_local(gco_pcurve **pcurve);
// One rational Bezier span (degree + 1 points of dim values and their
// weights) as a polynomial Bezier of the new degree (new degree + 1 points
// into out): its end points and end tangents kept, the rest fitted to 15
// samples in the least-squares sense.
void rational_span_to_polynomial(const double *points, const double *weights, int degree, int dim,
                                 int new_degree, double *out);
// Inserts value times times into the u (columns) or v (rows) direction of a
// net of x, y, z triples, row after row (a row runs along u), with a weight
// per point when rational. point_room is the number of points the net (and
// weights) can hold, knot_room the values the knot array can hold: -1, with
// nothing changed, when the grown net or knots would not fit; else 0 with the
// count of that direction grown.
int insert_knot_net_u(double *net, int *columns, int *rows, int degree, double *knots, int rational,
                      double *weights, double value, int times, int point_room, int knot_room);
int insert_knot_net_v(double *net, int *columns, int *rows, int degree, double *knots, int rational,
                      double *weights, double value, int times, int point_room, int knot_room);
// Reverses the curve in place, its span cache mirrored with it.
void reverse_pcurve(gco_pcurve **pcurve);
// A degree-1 pcurve from (ua, va) to (ub, vb) over 0..1; null when memory runs
// out. Also written to *out.
gco_pcurve *create_uv_line(double ua, double va, double ub, double vb, gco_pcurve **out);

// ---- vertices -------------------------------------------------------------------
// Appends the edge to the vertex's edge list: 0, or -1 when the entity is not
// a vertex (type 23) or memory runs out.
int add_vertex_edge(gco_data *slots, int vertex_id, int edge_id);

// ---- dumps that evaluate ------------------------------------------------------------
// Conic: five evaluated points (normalised 0, 0.05, 0.5, 0.95, 1); string:
// every point of every section; pcurve: dump_pcurve_points.
void dump_curve_points(gco_data *slots, int id);
// Up to 20 points (count limited to 1..20) from the range start in equal
// steps of the range / n, fewer when they would lie closer than spacing;
// one "prefix x, y, z" line each. Nothing when the curve cannot be evaluated.
void dump_curve_samples(gco_data *slots, int id, int count, const double range[2], double spacing,
                        const char *prefix);

// Closest points on conics, strings and pcurves, the span cache of pcurves,
// and sampled curve-curve intersection. Projections write the foot (three
// doubles), the curve's native parameter and the distance.
//
// Results: 0 on success, -1 on failure (the outputs then carry no meaning).
#pragma once

#include "gco.h"

struct gco_param_box;

// ---- conics and strings -------------------------------------------------------
// By kind: 'a' to the arc, 'e', 'h', 'p' to the search with tolerance 1e-6.
int project_point_to_conic(const gco_conic *conic, const double point[3], double foot[3],
                           double *param, double *distance);
// The arc's foot, on the far side of the circle when only the opposite
// angle lies in range; the parameter may leave the range by a slack. -1 when
// neither side fits or the radius is not positive.
int project_point_to_arc(const gco_conic *conic, const double point[3], double foot[3],
                         double *param, double *distance);
// Nine samples, a bracket, then false position (at most 50 steps) with the
// caller's tolerance; an arc goes to project_point_to_arc. -1 without a
// bracket, without convergence or for a conic whose main axis is 0.
int project_point_to_conic_tol_search(const gco_conic *conic, const double point[3],
                                      double tolerance, double foot[3], double *param,
                                      double *distance);
// The same with tolerance 1e-6, its own hyperbola sample range, and the
// recovery of an ellipse estimate that runs off the range.
int project_point_to_conic_search(const gco_conic *conic, const double point[3], double foot[3],
                                  double *param, double *distance);
// Over the legs of all sections (parameter = running leg number + position);
// a single section is extended straight beyond its ends.
int project_point_to_string_tol(const gco_string *string, const double point[3], double foot[3],
                                double *param, double *distance);
// The same (the projection of string entities).
int project_point_to_string(const gco_string *string, const double point[3], double foot[3],
                            double *param, double *distance);
// 'a' to the arc (no tolerance), 'e', 'h', 'p' to the search with the
// tolerance; -1 for another kind.
int project_point_to_conic_tol(const gco_conic *conic, const double point[3], double tolerance,
                               double foot[3], double *param, double *distance);
// project_point_to_segment with t clamped to 0..1 (foot and distance then at
// the nearer end).
void project_point_to_segment_clamped(const double *a, const double *b, const double *point,
                                      int dim, double *foot, double *t, double *distance);

// ---- pcurves --------------------------------------------------------------------
// Replaces the pcurve's span cache: samples at the distinct knots, refined
// where a span bends (not above 500 samples). -1 leaves it without one.
int build_pcurve_spans(gco_pcurve *pcurve);
// Points (origin added) and, when derivs is 1, first derivatives, six
// doubles per parameter, on the given span of each (its first control
// point). Clears the rational flag when all weights are equal.
int eval_pcurve_derivs_by_span(gco_pcurve *pcurve, int count, const double *params, int mode,
                               const int *spans, int derivs, double *out);
// The search over the span cache (built when missing): interval 0 or the
// sample count n for a final answer, 1..n-1 for the interval to refine in,
// -1 when none was found. -1 (result) when the cache cannot be built.
int project_point_to_pcurve_samples(gco_pcurve *pcurve, const double point[3], double tolerance,
                                    double foot[3], double *param, double *distance, int *interval);
// A parameter below the trim start of a trimmed closed pcurve moves up by
// one untrimmed period when that lands within the trim range.
void wrap_trimmed_pcurve_param(gco_pcurve *pcurve, double *param);
// The span search, then a safeguarded Newton iteration in a bracket around
// the foot, converged when the foot moves less than 0.01 x tolerance.
int project_point_to_pcurve(gco_pcurve *pcurve, const double point[3], double tolerance,
                            double foot[3], double *param, double *distance);
// project_point_to_pcurve with tolerance 1e-6.
int project_point_to_pcurve_default(gco_pcurve *pcurve, const double point[3], double foot[3],
                                    double *param, double *distance);
// By entity type: 2 conic, 3 string, 6 pcurve; -1 for another.
int project_point_to_curve_record(void *record, int type, const double point[3], double tolerance,
                                  double foot[3], double *param, double *distance);
// A curve entity: conic, string, or pcurve with tolerance 1e-6; -1 for
// another type.
int project_point_to_curve(gco_data *slots, int id, const double point[3], double foot[3],
                           double *param, double *distance);

// ---- intersections -------------------------------------------------------------
// Curve 1 (type 2, 3 or 6) sampled at the given native parameters against
// curve 2: the native parameter pairs of the crossings, in new arrays that
// are the caller's (null with a count of 0 when none). -1 when curve 1 or an
// extent cannot be evaluated or memory runs out.
int intersect_curve_spans(void *curve1, int type1, void *curve2, int type2, double tolerance,
                          int nsamples, const double *params, int *count, double **params1,
                          double **params2);
// The same against a straight string (one section of two points), whose
// parameters run 0..1; -1 also when a sample cannot be projected onto it.
int intersect_string_with_curve(void *curve, int type, gco_string *line, double tolerance,
                                int nsamples, const double *params, int *count,
                                double **curve_params, double **line_params);
// The end points and unit direction of a straight string: -1 for another
// string, and with a message for one too short to have a direction.
int get_line_direction(const gco_string *line, double ends[6], double direction[3]);
// The crossing of two straight strings' lines, with its fractions of each
// string's length: -1 when they do not meet or a string is not straight.
int intersect_line_segments(const gco_string *line1, const gco_string *line2, double *t1,
                            double *t2, double point[3]);

// ---- generated surfaces: revolution, tabulated cylinder, ruled -----------------
// The evaluation records of point projection, hung on the bodies and freed
// with them: the circles swept by generator points of a surface of
// revolution, and generator samples of a tabulated cylinder.
using srevolution_eval_data = gco_srev_circles;
using tcylinder_eval_data = gco_tcyl_samples;
struct gco_param_box;

// (Re)builds the table: 0, or -1 with none left on the body.
int build_srev_circle_table(gco_srevolution *srev);
int build_tcyl_sample_table(gco_tcylinder *tcyl);
// Start values: 0 with (u, v), or -1 when no candidate lies within 1e6 (or
// the table cannot be built).
int find_srev_start_uv(const double point[3], gco_srevolution *srev, double *u, double *v);
// For a straight (string) generator: -1 for another generator, a generator
// square to the axis or a point on the axis.
int find_srev_start_uv_line(const double point[3], gco_srevolution *srev, double *u, double *v);
int find_tcyl_start_uv(const double point[3], gco_tcylinder *tcyl, double *u, double *v);
// Always 0 once both rails can be sampled: (0.5, 0.5) when nothing lies
// within 1e5; distance is that of the start found.
int find_rsurface_start_uv(const double point[3], const gco_rsurface *rs, double *u, double *v,
                           double *distance);
// S = point, dP/du, dP/dv at one (u, v); span the knot span of a pcurve
// generator (untouched for other generators). 0, or -1 after a message.
int eval_srev_point_derivs(const double uv[2], const gco_srevolution *srev, double S[9], int *span);
int eval_tcyl_point_derivs(const double uv[2], const gco_tcylinder *tcyl, double S[9], int *span);
int eval_rsurface_point_derivs(const double uv[2], const gco_rsurface *rs, double S[9]);
// The Newton step on a surface of revolution, an angular one where the
// tangents are square (a0 and a: the axis start and unit direction); flag is
// written only by the general step.
int srev_newton_step(const double point[3], const double S[9], const double a0[3],
                     const double a[3], double *du, double *dv, double *length, int *flag);
// Apply a step after damping a reversal: wrapping of closed directions, the
// knot limits of pcurve generators, pole reflection (surface of revolution)
// and collapsed ends (ruled surface). Always 0.
int apply_srev_step(double uv[2], double du, double dv, double previous_du, double previous_dv,
                    int uclosed, int vclosed, int code, const gco_param_box *box, int span,
                    const gco_srevolution *srev);
// crossed is set when the undamped step crossed the knot span.
int apply_tcyl_step(double uv[2], double du, double dv, double previous_du, double previous_dv,
                    int uclosed, int span, const gco_tcylinder *tcyl, int *crossed);
int apply_rsurface_step(double uv[2], double du, double dv, double previous_du, double previous_dv,
                        int ucode, int vcode, int uclosed, const gco_param_box *box);
// Onto the nearer knot of the span when that is nearer the point than S:
// 0 with uv and S moved, -1 (also for another generator) otherwise.
int snap_srev_to_knot(double uv[2], const double point[3], double S[9], int span,
                      const gco_srevolution *srev);
// Back along the last step to the knot it crossed, then S there: the
// evaluation's result, or -1 for a generator that is not a pcurve.
int snap_tcyl_to_knot(double uv[2], double du, double dv, int span, const gco_tcylinder *tcyl,
                      double S[9]);
// The damped gradient step of the fallback iteration: 0, or -1 for an axis
// without a direction.
int srev_fallback_step(const gco_srevolution *srev, const double point[3], const double S[9],
                       double *du, double *dv, double *length);
// At most 100 fallback steps from uv: 0 when the step fell below tolerance,
// else -1.
int project_point_to_srev_fallback(const double point[3], const gco_srevolution *srev,
                                   double tolerance, double S[9], double uv[2]);
// Closest points on a generator's curve, or on a curve record by kind (2, 3,
// 6; conics by their type): 0, or -1 for another kind or a failure.
int project_point_to_generator(const gco_generator *generator, const double point[3],
                               double foot[3], double *param, double *distance);
int project_point_to_curve_record_default(void *curve, int kind, const double point[3],
                                          double foot[3], double *param, double *distance);
// Frees a conic, string or pcurve body by kind; nothing for others or null.
void free_curve_record(void *curve, int kind);
// project_point_to_segment from base to base + direction.
void project_point_to_line(const double *base, const double *direction, const double *point,
                           int dim, double *foot, double *t, double *distance);

// ---- crossings of two curve records ------------------------------------------------
// Each starts with no crossing (count 0, both arrays null) and gives 0 when
// the search ran, -1 on failure; the arrays are the caller's (free). Conics
// are searched over sub-ranges of at most one unit, pcurves over their span
// samples. Two strings are crossed as the legs from their first to their
// last points (both must be straight): -1 when the lines do not meet, one
// crossing when both fractions lie in 0..1.
int intersect_conic_conic(gco_conic *first, gco_conic *second, double tolerance, int *count,
                          double **params1, double **params2);
int intersect_pcurve_conic(gco_pcurve *first, gco_conic *second, double tolerance, int *count,
                           double **params1, double **params2);
int intersect_pcurve_pcurve(gco_pcurve *first, gco_pcurve *second, double tolerance, int *count,
                            double **params1, double **params2);
int intersect_string_conic(gco_string *first, gco_conic *second, double tolerance, int *count,
                           double **params1, double **params2);
int intersect_pcurve_string(gco_pcurve *first, gco_string *second, double tolerance, int *count,
                            double **params1, double **params2);
int intersect_string_string(gco_string *first, gco_string *second, double tolerance, int *count,
                            double **params1, double **params2);
// Curve a of type 2, 3 or 6 against b of the named type; the parameters on
// a always reach on_a. -1 for another type of a.
int intersect_curve_with_conic(void *a, int type_a, gco_conic *b, double tolerance, int *count,
                               double **on_a, double **on_b);
int intersect_curve_with_pcurve(void *a, int type_a, gco_pcurve *b, double tolerance, int *count,
                                double **on_a, double **on_b);
int intersect_curve_with_string(void *a, int type_a, gco_string *b, double tolerance, int *count,
                                double **on_a, double **on_b);
// By the type of b; -1 for a type outside 2, 3 and 6.
int intersect_curves(void *a, int type_a, void *b, int type_b, double tolerance, int *count,
                     double **on_a, double **on_b);

// ---- closest points on surfaces ------------------------------------------------
// Values: nine doubles out (point, dP/du, dP/dv); uv in (a start when
// use_start is 1) and out. By entity type: the Newton methods for types 7,
// 8, 9 and 10, closed formulas for 22 and 31 to 34; when a method fails, the
// caller's start is restored (use_start 1) and the general search answers.
// Another type: a message and -1.
int project_point_to_surface(const double point[3], gco_data *slots, int index, double tol,
                             int use_start, int closure_aware, double values[9], double uv[2]);
// Along iso-parameter curves, alternating between the directions: 0, or -1
// when an iso curve cannot be built or the first projections fail.
int project_point_to_surface_search(const double point[3], gco_data *slots, int index, double tol,
                                    int use_start, double values[9], double uv[2]);
// Closed formulas (tol and starts play no part): -1 when the frame cannot be
// formed. The cylinder's v lies in [0, 2pi), the others' in (-pi, pi].
int project_point_to_plane(const double point[3], const gco_plane *plane, double values[9],
                           double uv[2]);
int project_point_to_cylinder(const double point[3], const gco_cylinder *cylinder, double values[9],
                              double uv[2]);
int project_point_to_cone(const double point[3], const gco_cone *cone, double values[9],
                          double uv[2]);
int project_point_to_sphere(const double point[3], const gco_sphere *sphere, double values[9],
                            double uv[2]);
int project_point_to_torus(const double point[3], const gco_torus *torus, double values[9],
                           double uv[2]);
// The Newton methods: 0 with values and uv, non-zero otherwise (uv may then
// hold any iterate). The psurface method is not re-entrant (it fills the
// one inversion context). The ruled surface takes any non-zero use_start as
// a start and always uses its closure.
int project_point_to_psurface(const double point[3], gco_psurface *psurface, double tol,
                              int use_start, int closure_aware, double values[9], double uv[2]);
int project_point_to_srev(const double point[3], gco_srevolution *srev, double tol, int use_start,
                          int closure_aware, double values[9], double uv[2]);
int project_point_to_tcyl(const double point[3], gco_tcylinder *tcyl, double tol, int use_start,
                          int closure_aware, double values[9], double uv[2]);
int project_point_to_rsurface(const double point[3], gco_rsurface *rsurface, double tol,
                              int use_start, int closure_aware, double values[9], double uv[2]);

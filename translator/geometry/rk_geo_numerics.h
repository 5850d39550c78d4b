// B-spline and Bezier numerics under the kernel's curve and surface
// evaluators. Knot vectors follow the translator's convention: a direction of
// degree p with N control points stores N + p - 1 knots (the outermost knot of
// each end of the textbook vector is not stored). Control points for the sums
// are dim doubles each (Cartesian), with the weights in an array of their own.
//
// Results: 0 on success, -1 (or another non-zero value where said) on failure.
#pragma once

#include "gco.h"

// Basis values of degree p at t and their first nderiv derivatives: nderiv + 1
// rows of p + 1 values, row d the d-th derivatives; *first is the index of the
// control point that column 0 weights. -1 (nothing written) when t lies
// outside (first knot - 2R, last knot + 2R), R the knot range. A parameter on
// an interior knot is taken on the span that ends there (left limit).
int bspline_basis_derivs(int nknots, int p, const double *knots, double t, int nderiv,
                         double *basis, int *first);
// The span search of bspline_basis_derivs alone, starting from the caller's
// previous first index (kept when its span still holds t): 0, or -1 when the
// knot vector has no non-empty span.
int find_knot_span(int nknots, int p, const double *knots, double t, int *first);
// bspline_basis_derivs without its reach test, the bisection narrowed by the
// caller's previous first index (-1 for none). Always 0.
int bspline_basis_with_hint(int nknots, int p, const double *knots, double t, int nderiv,
                            double *basis, int *first);
// The basis table on the span of a first index found before: always 0.
int bspline_basis_at_span(int p, const double *knots, double t, int nderiv, int first,
                          double *basis);
// Point and derivative rows (nderiv + 1 rows of dim doubles) from a basis
// table; origin (dim doubles, may be null) is added to the point row. A
// rational request beyond the second derivative prints a warning and leaves
// the higher rows zero. Always 0.
int eval_curve_derivs_from_basis(const double *points, const double *weights, int p, int rational,
                                 int dim, int nderiv, const double *basis, int first,
                                 const double *origin, double *out);
// Point and first nderiv derivatives of a B-spline or NURBS curve with
// npoints control points at t: 0, or -1 (out unwritten) when the basis refuses
// t or the degree and point count do not make a curve.
int eval_nurbs_derivs(const double *points, int npoints, int p, const double *knots, int rational,
                      const double *weights, int dim, int nderiv, double t, double *out);
// De Casteljau on p + 1 homogeneous points (coordinates times weight, then the
// weight); divides by the weight when it exceeds 1e-4 in magnitude. Always 0.
int eval_rational_bezier(const double *hpoints, int dim, int p, double t, double *out);
// Point and first derivative (2 * dim doubles) of a rational Bezier. Always 0.
int eval_rational_bezier_derivs(const double *hpoints, int dim, int p, double t, double *out);
// A circular arc as a rational quadratic pcurve of kind 'n' over 0..(end -
// start), centred at centre in the plane of the two axes. Null (also in *out)
// for a sweep that makes no span or too many.
gco_pcurve *arc_to_nurbs(double start, double end, double radius, const double centre[3],
                         const double xaxis[3], const double yaxis[3], gco_pcurve **out);
// Gauss-Jordan inverse of a banded n x n matrix (row-major), no row exchange:
// 0, or -1 (inverse untouched) on a pivot below 1e-7.
int invert_matrix(const double *a, int n, double *inverse);
// Distinct knots (within 1e-7 of the knot range of the group's first knot)
// and their multiplicities; both arrays are new and the caller's. On a memory
// failure the count is 0 and both arrays null.
void get_knot_multiplicities(const double *knots, int nknots, int *count, double **values,
                             int **multiplicities);
// The distinct knots 0 .. N - p of an integer clamped vector, multiplicity p
// at the ends and 1 inside; arrays as above.
void make_integer_knots(int p, int npoints, int *count, double **values, int **multiplicities);
// t moved by whole periods into [low, high] (at most 100000 steps); the
// midpoint for a range below 1e-4.
void wrap_periodic_parameter(double t, double low, double high, double *out);

// ---- Bezier fits ------------------------------------------------------------------
// A straight parameter-space curve (create_uv_line) from the first to the
// last of count (u, v) pairs when there are two, when all lie within 1e-5 of
// the first, or when they lie within 1e-5 of one line: 0 with the new curve
// (the caller's); -1 and no curve otherwise.
int fit_uv_bezier(const double *points, int count, gco_pcurve **pcurve);
// Points of three doubles against the line from the first to the last: 1
// when every inner point lies within tolerance of it, 0 when not (index then
// names the farthest inner point), -1 when the ends are closer than
// tolerance. params receives each point's position along the line.
int check_points_collinear(const double *points, int count, double tolerance, double origin[3],
                           double direction[3], double *params, int *index);
// Point and first derivative (x, y, dx/dt, dy/dt) of a planar Bezier of
// homogeneous triples (x w, y w, w); divided by w only when |w| > 1e-4. 0, or
// 1 after a message for a degree above 20.
int eval_2d_bezier(const double *triples, int degree, double t, double out[4]);
// Powers of t and 1 - t (row k the k-th powers of every parameter) and the
// normal-equation rows of the inner control points 2 .. ncontrol - 3 of a fit
// with fixed ends (ncontrol entries each, the row's own binomial left out),
// summed over the parameters without the first and the last.
void bernstein_power_table(int npoints, const double *params, int ncontrol, double *matrix,
                           double *tpow, double *upow);
// Least-squares Bezier of ncontrol points (dim doubles each) through the
// first and last point with the given end derivatives: 0, or -1 for fewer
// than four control points, fewer points than control points or a singular
// system (the end control points may be written).
int fit_bezier_with_end_tangents(const double *points, int npoints, const double *params,
                                 const double *start_tangent, const double *end_tangent, int dim,
                                 int ncontrol, double *control);
// The polynomial Bezier of the target degree nearest to a rational one
// (control points of dim doubles, not weighted, and their weights), with its
// ends and end tangents: 0 with target + 1 control points in out, or -1 when
// the fit fails (a target degree below 3 or above 14, a singular system);
// out is then unwritten.
int approximate_rational_bezier(const double *control, const double *weights, int degree, int dim,
                                int target, double *out);

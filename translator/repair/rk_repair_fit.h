// Fits of edge curves (Bezier and B-spline numerics) and the curve services of the repair passes.
// Part of rk_repair.h, which includes every topic.
#pragma once

#include <string>
#include <vector>

#include "kpg_limits.h"
#include "rk_geometry.h"

// ---- numerics of the edge-curve fits -----------------------------------------------
// Solves m equations given as an augmented matrix (m rows of m + 1 values,
// destroyed) without row exchanges: 0, or -1 on a first pivot below 1e-7 or
// a later one below 1e-11, or below 1e-7 beside a value above 1.
int gauss_eliminate(double *matrix, int m, double *solution);
// The highest Bezier or B-spline degree the fits take (their scratch is
// sized for it); above it they fail.
constexpr int RK_MAX_FIT_DEGREE = KPG_LIMIT_FIT_DEGREE;
// Points are d doubles each (d 1 to 3), interleaved. Parameters of a run of
// points: the chord lengths plus the points' distances off the chords of
// their neighbours.
void chord_deviation_parameters(int n, const double *points, int d, double *params);
// The Bezier of c control points through the first and last point, least
// squares over the inner ones: 0, or -1 for c <= 1, n < c (c > 2) or a
// failed solve.
int fit_bezier_fixed_ends(const double *points, int n, const double *params, int d, int c,
                          double *control);
// Powers of t and 1 - t (c rows of n) and the normal rows of the inner
// control points 1 .. c - 2 (c values each, their own binomial left out).
void bezier_normal_matrix(int n, const double *params, int c, double *normal, double *tpow,
                          double *upow);
// One Newton step per point on its parameter, kept when the order holds;
// the largest (positive) step and the largest squared distance.
void correct_bezier_parameters(const double *control, int c, int n, const double *points, int d,
                               double *params, double *largest_step, double *largest_error2);
// Point and first derivative (2 d doubles) of a Bezier at s: 0, or -1 for a
// degree above RK_MAX_FIT_DEGREE (nothing written).
int eval_bezier_point_deriv(const double *control, int degree, int d, double s, double *out);
// Break parameters (multiples of 0.01, 0 first and 1 last, at most 101)
// where the part of degree four and above outgrows twice the tolerance.
void place_cubic_breaks(const double *control, int c, double tol, int d, int *count,
                        double *breaks);
// Power-basis coefficients a_0 .. a_degree of a Bezier.
void bezier_to_power_basis(const double *control, int degree, int d, double *coefficients);
// Drops and moves breaks so that each piece holds data parameters and at most
// n - 2 remain.
void fit_breaks_to_data(int *count, double *breaks, int n, const double *params);
// Knots of the breaks with the given multiplicities (a new array, the
// caller's to free; none for bad counts).
void make_break_knots(int count, const double *breaks, int end_multiplicity, int inner_multiplicity,
                      int *knot_count, double **knots);
// B-spline control points (c = knot count - degree + 1) with the ends on the
// first and last point, least squares over the inner points: 0, or -1 when a
// parameter lies outside the knots' reach or the solve fails.
int fit_bspline_fixed_ends(int n, const double *points, const double *params, int degree, int d,
                           int nknots, const double *knots, int c, double *control);

// ---- curve services of the repair passes ------------------------------------------
// From the start point (in: on the first curve; out: the crossing), the
// crossing of two curves (types 2, 3 as a two-point line, 6) and its
// parameter on the first; 0 when it converged within the tolerance.
int intersect_curve_pair(void *curve, int type, void *other, int other_type, double point[3],
                         double tolerance, double *param);
// The same against the infinite line through a two-point string.
int intersect_curve_with_line(void *curve, int type, const gco_string *line, double point[3],
                              double tolerance, double *param);
// False position between span samples k - 1 and k from the point x (in: the
// start; out: the curve point found), replacing the outputs only when the
// distance found beats the one passed in; -1 when an evaluation fails.
int project_point_to_pcurve_span(gco_pcurve *pcurve, const double point[3], int k, double x[3],
                                 double *param, double *distance);

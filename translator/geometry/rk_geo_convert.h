// Conversions to parametric curves (pcurves of kind 'n') and parametric
// surfaces (psurfaces) that trace the same geometry. Every result is a new
// record owned by the caller; inputs are unchanged except where said.
//
// Results: 0 on success, -1 on failure (build_ruled_psurface: a negative code).
#pragma once

#include "gco.h"

// A rational quadratic pcurve; -1 for a sweep that is not positive or above
// 6.283186, a hyperbola range outside one branch, parallel parabola end
// tangents or another kind.
int conic_to_pcurve(const gco_conic *conic, gco_pcurve **pcurve);
// The first section as a degree-1 pcurve; -1 below two points.
int string_to_pcurve(const gco_string *string, gco_pcurve **pcurve);
// Conic, string or pcurve (a copy, given explicit knots); -1 for another kind.
int generator_to_pcurve(const gco_generator *generator, gco_pcurve **pcurve);
int srev_to_psurface(const gco_srevolution *srev, gco_psurface **psurface);
int tcyl_to_psurface(const gco_tcylinder *tcyl, gco_psurface **psurface);
int rsurface_to_psurface(const gco_rsurface *rsurface, gco_psurface **psurface);
// The ruled psurface between two pcurves (which may be changed): 0, or -2
// degree matching failed, -3 knot merging failed, -4 a knot insertion failed,
// -5 the refined nets differ in size.
int build_ruled_psurface(gco_pcurve *curve1, gco_pcurve *curve2, gco_psurface **psurface);
// A two-point degree-1 pcurve raised to degree p (p + 1 evenly spaced points).
int raise_line_degree(gco_pcurve *pcurve, int degree);
// Raises the degree by increase without changing the curve; unchanged on -1.
int elevate_pcurve_degree(gco_pcurve *pcurve, int increase);
// The union of two knot vectors, the second mapped onto the first's range,
// with the knots each curve lacks (in its own range). New arrays, the caller's.
int merge_knot_vectors(const double *knots1, int count1, const double *knots2, int count2,
                       double **merged, int *merged_count, double **missing1, int *count_missing1,
                       double **missing2, int *count_missing2);
// Gives a psurface of kind 's' or 'z' explicit knots (kind 'n'), in place;
// -1 when memory runs out.
int psurface_make_nurbs(gco_psurface *psurface);
// The bilinear psurface of a plane over the uv box of the face's trimming
// curves (each side at least 0.01), its parameters shifted to start at 0. The
// u and v mappings (count 2, old and new range as new arrays) are the
// caller's. -1, with nothing to free, when the face has no trimming curve
// points or memory runs out.
int plane_face_to_psurface(const gco_plane *plane, const gco_face *face, int *ucount, double **uold,
                           double **unew, int *vcount, double **vold, double **vnew,
                           gco_psurface **psurface);

// Degree elevation of a B-spline curve of homogeneous points (x w, y w, z w,
// w) with its full clamped knot vector of npoints + degree + 1 values: 0 with
// new arrays (the caller's), -1 for a knot vector that is not clamped and
// non-decreasing or when memory runs out. The output is sized from the runs
// of exactly equal knots that the elevation walks.
int elevate_bspline_degree(int npoints, const double *hpoints, int degree, const double *knots,
                           int increase, int *new_npoints, double **new_hpoints, int *new_nknots,
                           double **new_knots);
// n! / (k! (n - k)!) in doubles; 0 for n <= 0 or k < 0.
double binomial_coefficient(int n, int k);
// Groups of knots: a value starts a new group when it exceeds the group's
// first value by more than tolerance times the knot range. Values and
// multiplicities are new arrays, the caller's (none, count 0, when memory
// runs out).
void count_distinct_knots(const double *knots, int nknots, double tolerance, int *count,
                          double **values, int **multiplicities);

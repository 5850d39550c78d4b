// rk_geometry: the translator's geometry kernel. It evaluates, bounds and
// converts the curve and surface bodies of the entity model; each topic keeps
// its declarations in its own rk_geo_*.h, included at the end.
//
// Vector operations: results as each line says. Points and vectors are three
// doubles; a 3x3 matrix is nine doubles row by row. Two products coexist:
// row vector times matrix (p' = p.x*row0 + p.y*row1 + p.z*row2) and matrix
// times column vector (p'[i] = row i . p). A frame matrix holds its unit axes
// as columns, so world * F (row form) gives local coordinates and F * local
// (column form) gives world coordinates.
#pragma once

// Axis-aligned box: min x, min y, min z, max x, max y, max z. The empty box
// holds the largest double in the minima and its negation in the maxima.
using gco_extent_box = double[6];

// ---- vectors --------------------------------------------------------------
double vec_dot(const double a[3], const double b[3]);
double vec_length(const double a[3]);
void point_distance(const double a[3], const double b[3], double *distance);
void vec_subtract(const double a[3], const double b[3], double out[3]);
void vec_scale(double a[3], double s);
void vec_cross(const double a[3], const double b[3], double out[3]);
void vec_cross_product(const double a[3], const double b[3], double out[3]);
void vec_cross_to(const double a[3], const double b[3], double out[3]);
// 0, or -1 (a unchanged) when the squared length is below 1e-10.
int vec_normalise(double a[3]);
// Unit length, or the zero vector when the length is below 1e-5.
void vec_normalise_len(double a[3]);
// 0 with out = unit(a x b); -1 when a or b is shorter than tol (out untouched)
// or when the sine of their angle is below tol (out = the raw cross product).
int vec_unit_cross(const double a[3], const double b[3], double out[3], double tol);
// Angle in radians, 0..pi; 0 when either vector is (nearly) zero.
double vec_angle(const double a[3], const double b[3]);
void swap_ints(int *a, int *b);
void swap_doubles(double *a, double *b);

// ---- matrices -------------------------------------------------------------
// out = M * v (column convention); out may be v.
void matrix_times_vector(const double m[9], const double v[3], double out[3]);
// out = A * B; out may be A or B.
void matrix_multiply(const double a[9], const double b[9], double out[9]);
// v = v * M (row convention), in place.
void vec_times_matrix(double v[3], const double m[9]);
// Every point p of the array becomes p * M (row convention); returns 0.
int transform_points_by_matrix(double *points, int count, const double m[9]);
// c[i] = p . e_i; X[i], Y[i], Z[i] are the x, y, z components of e_i.
void point_to_frame(const double p[3], const double e0[3], const double e1[3], const double e2[3],
                    double c[3], double x[3], double y[3], double z[3]);
// Normalises d, makes w perpendicular to d inside the plane of (d, w), and
// writes the frame F (columns d, w, d x w) and the point's frame coordinates q.
// -1 (q and F unwritten) when d cannot be normalised or d and w are parallel.
int build_local_frame(const double p[3], double d[3], double w[3], double q[3], double f[9]);

// ---- lines and segments ---------------------------------------------------
// Foot of P on the line AB in dimension n (2 or 3), its parameter t (not
// clamped) and distance s; a segment shorter than sqrt(1e-13) is taken as
// its nearer end (B on ties).
void project_point_to_segment(const double *a, const double *b, const double *p, int n,
                              double *foot, double *t, double *s);
// 1 with X = P0 + t0*d0 = P1 + t1*d1; 0 for short or parallel directions.
int intersect_lines_2d(const double p0[2], const double d0[2], const double p1[2],
                       const double d1[2], double *t0, double *t1, double x[2]);
// 1 with the crossing (or, for skew lines, the nearest approach) parameters
// and X = P0 + t0*d0; 0 when the lines are parallel.
int intersect_lines(const double p0[3], const double d0[3], const double p1[3], const double d1[3],
                    double *t0, double *t1, double x[3]);

// ---- counts from a span -----------------------------------------------------
// The pieces (samples, sections, spans) a parameter span is cut into: base +
// span * per_unit, truncated toward zero, 0 for a negative value. -1, after
// an error message, when that is not a finite number or passes
// KPG_LIMIT_SPAN_PIECES: such a span comes from damaged data, and the work it
// asks for would not end in any useful time.
int span_piece_count(double span, double per_unit, double base);

// ---- boxes ----------------------------------------------------------------
void bbox_reset(gco_extent_box box);
void bbox_add_point(double x, double y, double z, gco_extent_box box);
void bbox_add_point_ptr(const double point[3], gco_extent_box box);

#include "rk_geo_numerics.h" // B-spline and Bezier numerics
#include "rk_geo_curve.h"    // curve evaluation, ranges, lengths, trimming
#include "rk_geo_surface.h"  // surface evaluation, boxes, closure, degeneracy
#include "rk_geo_convert.h"  // conversions to pcurves and psurfaces
#include "rk_geo_project.h"  // projections, span caches, curve intersections
#include "rk_geo_invert.h"   // point inversion on psurfaces
#include "rk_geo_calls.h"    // the solid check's services, installed from above

// Edge curves on surfaces: sampling, iso-parameter edges and pole ends, end repair, trimming and
// halving, Bezier segments, seam snapping and seam crossings. Part of rk_repair.h, which includes
// every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

// ---- sampling of edge curves on surfaces ------------------------------------------
// out = a . b.
void vec_dot_out(const double a[3], const double b[3], double *out);
// Projects the point without a start: when it lands strictly closer than the
// squared distance *limit, frame (9), uv and *limit take the new values and
// the result is 0; -1 leaves them.
int reproject_point_if_closer(const double *point, gco_data *slots, int surface, double tolerance,
                              double *limit, double *frame, double *uv);
// Projects n points in order from the start in uv[0..1], each later one from
// a start predicted from the two before; a flipped normal (against n_ref for
// the first) or a jump out of the box widened by 5 % makes a start-free
// retry that is kept when closer. 0, or -1 after a message.
int project_point_list_from_start(const double *points, int n, gco_data *slots, int surface,
                                  double tol, const double n_ref[3], double *frames, double *uv);
// The same on an open NURBS psurface without collapsed sides, from a first
// (else last) point found by inversion: 0, or -1 at once for any other
// surface, when the inversion fails or the end points coincide within 100 tol.
int project_points_to_nurbs_psurface(const double *points, int n, gco_data *slots, int surface,
                                     double tol, double *frames, double *uv);

// ---- iso-parameter edges, pole ends ----------------------------------------------
// The two-point uv line of constant v (u) through the first sample when the
// samples' surface points (3 each) lie on the surface there, or that surface
// point on the edge curve, within tol: 0 with the line, else -1. The v line
// leaves out a last sample at a collapsed u side.
int try_iso_v_uv_line(gco_block *block, int surface, int curve, const double *points,
                      const double *uv, int n, double tol, gco_pcurve **out);
int try_iso_u_uv_line(gco_block *block, int surface, int curve, const double *points,
                      const double *uv, int n, double tol, gco_pcurve **out);
// The line with coordinate direction (1 u, 2 v) forced to value, each sample
// within tol of its surface point or of the chord to the one before: 0 with
// the line; *largest the largest distance of the samples that passed once
// the inner samples lay within 0.1 of the value.
int try_iso_uv_line_dist(gco_block *block, int surface, int curve, const double *points,
                         const double *uv, int n, int direction, double value, double tol,
                         gco_pcurve **out, double *largest);
int try_iso_uv_line(gco_block *block, int surface, int curve, const double *points,
                    const double *uv, int n, int direction, double value, double tol,
                    gco_pcurve **out);
// The iso-line tests in the fitters' order: 0 with a line, -1 with none.
int fit_iso_line_uv_curve(gco_block *block, int surface, int curve, const double *points,
                          const double *uv, int n, double tol, gco_pcurve **out);
// The uv derivative at a list end on a box side where the list runs away
// from the side: along the running coordinate only. -1 otherwise.
int boundary_end_uv_derivative(const double tangent[3], const double eu[3], const double ev[3],
                               const double uv[2], const double neighbour[2], double su, double sv,
                               const gco_param_box *box, double out[2]);
// At the first (end 0) or last (end 1) four samples, the free coordinate (v
// for direction 1, u for 2) becomes the mean of samples 2 to 4 from that end
// with derivative 0: 0, or -1 for n <= 9 or values that differ by 0.001.
int flatten_pole_end_uv(double *uv, double *duv, int n, int direction, int end);

// ---- end repair and distance checks of edge uv curves ----------------------------
// The pcurve (trimmed copy) in the plane's coordinates, relative to its
// mapped origin; ends: the plane points of the first and last control
// points. 0, or -1 when the copy cannot be trimmed.
int project_pcurve_to_plane_uv(const gco_plane *plane, gco_pcurve *pcurve, double ends[6],
                               gco_pcurve **out);
// The free parameter of a list end that lies on (or just beside) a pole
// comes from its neighbour. Always 0; the third argument is not used.
int snap_uv_ends_to_poles(double *uv, int n, double unused, int ucode, int vcode,
                          const gco_param_box *box);
// The last resort of the fitters: every span fitted by force, then the
// spans the previous fit refused measured against the edge curve (each
// distance reported). 0 with the curve when it stays within tol, -1 (no
// curve) when it strays or a fit, evaluation or projection fails.
int check_uv_curve_distance(gco_block *block, int surface, int curve, const double *uv,
                            const double *duv, const double *frames, const double *samples,
                            const double *t, int n, int k, double tol, int relax, int attempt,
                            gco_pcurve **out, const int *previous_flags);

// ---- trimming and halving of edge curves -----------------------------------------
// A point past an end of a pcurve (ahead of it along its tangent, within
// three end spans): a copy of the curve is run on past that end by half an
// end span, up to three times, until the point projects onto it; the copy
// then replaces the slot's curve. 0 with the parameter and distance, or -1
// with the curve unchanged.
int locate_point_on_pcurve_end(gco_data *slots, int curve, const double point[3], double *param,
                               double *distance);
// Conic: its angles; pcurve: its trim extents, cut keeping its parameters; a
// two-point string: its points moved to the fractions. -1 for another.
int set_curve_trim_range_local(gco_data *slots, int curve, double t0, double t1);
// Cuts the curve at the parameter near its start (end 0) or end (end 1):
// the range change's result, or 0 without change for a parameter in the
// other half, within 1e-6 of the range from the end, or no readable range.
int trim_edge_curve_end(gco_data *slots, int curve, double param, int end);
// The source slot keeps the first half, the free slot a copy (records and
// status word) the second: the conic at its middle angle, a two-point
// string at its midpoint, a NURBS pcurve at its most central distinct knot
// (the middle of two). 0, or -1 without change for another curve or kind,
// or when a pcurve trim fails.
int split_conic_mid(gco_data *slots, int curve, int new_id);
int split_string_mid(gco_data *slots, int curve, int new_id);
int split_pcurve_mid(gco_data *slots, int curve, int new_id);

// ---- Bezier segments and seam snapping of edge parameter curves ------------------
// The face's parameter box with its mid values: the lines a split cuts at.
struct split_box {
  double umin, vmin, umid, vmid, umax, vmax;
};
// The largest distance between the samples (dim doubles each) and the
// Bezier of c control points at their parameters. Always 0.
int get_bezier_fit_error(const double *samples, int count, const double *params, int dim, int c,
                         const double *control, double *error);
// A polynomial Bezier for a rational one of degree p: from *degree up (at
// least 3), one at a time to max_degree (at most 9), until 15 samples lie
// within tol; ends and end tangents kept. *degree is the one reached; out
// holds *degree + 1 points (*degree -1 when the last fit could not be made).
void approximate_rational_bezier(const double *points, const double *weights, int p, double tol,
                                 int max_degree, int dim, int *degree, double *out);
// The polynomial Bezier segments of a curve (control points of three
// doubles, n of them, degree p, n + p - 1 knots): *count segments of
// *degree + 1 points each and their start parameters plus the end (both
// arrays new, the caller's to free). A rational curve's segments are
// approximated within tol at one common degree. Nothing for bad counts or a
// degree above RK_MAX_FIT_DEGREE.
void pcurve_to_bezier_segments(const double *control, int n, int p, const double *knots,
                               int rational, const double *weights, double tol, double **points,
                               double **starts, int *count, int *degree);
// De Casteljau at t: the half over 0..t into work (which needs 2p + 1
// points), the half over t..1 into second (p + 1 points), with weights when
// rational. 0, or -1 for a degree above RK_MAX_FIT_DEGREE or dim above 3.
int split_bezier_at(const double *points, const double *weights, int p, int dim, int rational,
                    double t, double *work, double *second, double *work_weights,
                    double *second_weights);
// Point and first derivative of a Bezier of three coordinates.
int eval_bezier3_point_deriv(const double *points, int p, double t, double *out);
// The first (end 0) or last (end 1) control point moved to the point.
int set_split_curve_end(gco_pcurve *pcurve, int end, const double point[3]);
// A split point (u, v, 0, du, dv, 0 at parameter *t) of a rational curve
// onto the seam or mid line of direction 1 (u) or 2 (v) it lies near:
// set when within 5e-6 of the range, else moved along the curve by at most
// five Newton steps when within 0.1 of it and not running along it.
void snap_split_point_to_seam(gco_pcurve *pcurve, double *t, double point[6], int direction,
                              const split_box *box);
// The same for a polynomial curve: the coordinate set when within 1e-5 of
// the range of a line.
void snap_uv_to_seam_value(double point[6], int direction, const split_box *box);
// The uv curves at the entry and the one after it, lying wholly beyond a
// closed direction's range, are moved by one period into it: 0, or -1
// after a message when the surface's closure cannot be had.
int check_closed_surface_for_split(gco_block *block, int face, int edge_index);
// The side (1 to 6) and position on it of a curve end at the grid point of
// u line 0/2/4 and v line 1/3/5 of a piece (1 to 4), for a start (end 1) or
// an end (end 2): 0, or -1 with side -1 for a combination that cannot be.
int locate_seam_corner_side(const double box[6], int u_line, int v_line, int piece, int end,
                            int *side, double *position);
// ---- seam crossings and edge splits ---------------------------------------------
// Every uv edge curve of the face cut where it crosses a seam line of
// direction 1 (u) or 2 (v) (bounds and middle of the box, and their images
// a period away): the use, the edge's curve, the other use and the edge
// split, each split taking ids counter (edge), +1 (vertex), +2 (curve) from
// the counter, which must lie within the block's capacity. A crossing
// within 5e-6 of a curve's range from its end moves the end (and its loop
// neighbour's) onto the line instead. 0, or -1 (reported): the failing
// split is undone, the splits before it stay.
int split_face_edges_at_seams(gco_block *block, int face, int *counter, int direction,
                              const gco_param_box *box);
// Loops of one closed edge split in two, then the face's curves brought
// into the box of each closed direction. 0, or -1.
int split_seam_single_edge_loops(gco_block *block, int face, int *counter, int uclosed, int vclosed,
                                 const gco_param_box *box);
// Ascending, in place.
void sort_doubles(double *values, int count);
// Control points within t of the line x (direction 1 u, 2 v) set onto it,
// unless a neighbour lies nearer and steps mainly along the direction.
void snap_uv_points_to_line(gco_pcurve *pcurve, double x, double t, int direction);
// A curve lying beyond lo or hi (by t) moved by whole periods hi - lo.
void shift_uv_curve_into_range(gco_pcurve *pcurve, double lo, double hi, double t, int direction);
// 1 when the control polygon reaches the line x from one side to the other.
int control_polygon_crosses_line(const gco_pcurve *pcurve, double x, int direction);
// The curve's polynomial Bezier segments (origin added) and breakpoints
// (knot values; both arrays the caller's to free): 0, or -1 (nothing).
int get_pcurve_bezier_segments(const gco_pcurve *pcurve, double **points, double **breaks,
                               int *count, int *degree);
// The local parameters (at most 50, unsorted) where a Bezier segment of
// three-double points crosses the coordinate R within t: their count, or -1
// for a degree above RK_MAX_FIT_DEGREE.
int find_seam_crossings(const double *points, const double *weights, int degree, int rational,
                        double R, double t, int direction, double *out);
// The crossing found at s0 with both segment ends on one side of R: the
// extremum (touching, or a line out of reach) or the two crossings either
// side of it. The count written (0 to 2).
int find_seam_crossing_pair(const double *points, int degree, double R, double t, int direction,
                            double s0, double out[2]);
// Sorts the positions; those within 5e-6 of the range [b0, b1] from an end
// trim the curve there and set its end and the neighbour's onto the line R;
// the interior ones a tolerance apart are kept at the front. The count kept.
int split_uv_curve_at_params(double *params, int n, double b0, double b1, int direction, double R,
                             gco_pcurve **current, gco_pcurve *previous, gco_pcurve *next);

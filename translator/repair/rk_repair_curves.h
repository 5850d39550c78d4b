// Curve entity services of the repair passes and the uv curves of edges. Part of rk_repair.h, which
// includes every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

// ---- curve entity services of the repair passes -----------------------------------
// Copies three doubles.
void copy_point3(const double *source, double *destination);
// Closest point of a conic, string or pcurve slot (the tolerance reaches the
// pcurve search only): 0, or -1 for another type or a failed projection.
int project_point_to_curve_tol(gco_data *slots, int curve, const double point[3], double tolerance,
                               double closest[3], double *param, double *distance);
// Where the edge runs on its curve (native parameters, start < end, carried
// over the seam of a closed curve): 0, or -1 when the curve's extents cannot
// be had. A pcurve's trim state is the same afterwards.
int get_edge_param_range(gco_data *slots, int edge, double *start, double *end);
// Conic: its angles; pcurve: trimmed to the range (trim_pcurve's result);
// a two-point string: its points moved to the fractions. -1 for another.
int set_curve_trim_range(gco_data *slots, int curve, double start, double end);
// The curve keeps the part before the value, the new slot (copies of the
// curve's records and status word) the part after it: 0, or -1 for another
// type, a string that is not one two-point section (nothing changed) or a
// failed pcurve trim. The members take the same arguments.
int split_curve_entity(gco_data *slots, int curve, int new_id, double value);
int split_conic_entity(gco_data *slots, int curve, int new_id, double value);
int split_string_entity(gco_data *slots, int curve, int new_id, double value);
int split_pcurve_entity(gco_data *slots, int curve, int new_id, double value);
// One new pcurve running the first (trimmed) and then the second: 0, or -1
// for different degrees or ends that do not meet within 1e-4.
int join_pcurves(gco_pcurve *first, gco_pcurve *second, gco_pcurve **joined);
// A new pcurve running one period of the closed pcurve from the point's
// foot: 0 (*restarted null when the final trim failed), or -1 when it is not
// closed, the point cannot be projected or the pcurve not joined to itself.
int restart_closed_pcurve(gco_pcurve *pcurve, const double point[3], gco_pcurve **restarted);
// From the point (in: the start; out: the crossing), the crossing of the
// curve body with the infinite line: 0 converged, -1 otherwise (also for a
// tangent along the line).
int intersect_curve_with_line_dir(void *curve, int type, const double line_point[3],
                                  const double line_dir[3], double point[3], double tolerance,
                                  double *param);
// The crossing with a conic or pcurve body through the tangent lines of the
// other curve: 0 (also when the iterations ran out), -1 when a step failed.
int iterate_curve_conic_intersection(void *curve, int type, void *other, double point[3],
                                     double tolerance, double *param);
int iterate_curve_pcurve_intersection(void *curve, int type, void *other, double point[3],
                                      double tolerance, double *param);

// ---- edge uv curves ---------------------------------------------------------------
// While both are 1 the span fit accepts every span; reset by option parsing.
extern int make_face_force_mode;
extern int make_face_force_retry;
// The edge curve's uv curve on the surface, in loop order (direction 0 or
// below reverses it), with its 3-D start and end: 0, or -1 (nothing
// written). A fit that only a forced acceptance of every span would give is
// a failure. The tolerance form takes the fitting tolerance in model units.
int fit_conic_edge_uv_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                            gco_pcurve **out);
// The pcurve members: breakpoints at the curve's distinct knots within its
// extents; the tolerance form doubles its tolerance later.
int fit_pcurve_edge_uv_curve(gco_block *block, int surface, int curve, int direction,
                             double ends[6], gco_pcurve **out);
int fit_pcurve_edge_uv_curve_tol(gco_block *block, int surface, int curve, int direction,
                                 double tolerance, double ends[6], gco_pcurve **out);
// A polyline in uv through the projected samples, without error control.
int fit_pcurve_edge_uv_alt(gco_block *block, int surface, int curve, int direction, double ends[6],
                           gco_pcurve **out);
// Cuts a breakpoint list to the trim extents (the ends become the extents).
void clip_breakpoints_to_extents(const double extents[2], int *count, double *breaks);
// How many times its initial samples an edge's work arrays hold.
int uv_fit_growth_factor(int nbreaks);
// A straight uv line for an edge that starts or ends at a collapsed side of
// the surface (apex, pole): 0, or -1 when no such line lies on the edge
// within the tolerance.
int fit_edge_uv_curve_degenerate(gco_block *block, int surface, int curve, int ucode, int vcode,
                                 double tolerance, int direction, double ends[6], gco_pcurve **out);
// found 1 with the part of the curve's range up to a collapsed corner of the
// surface near one of its ends: 0, or -1 when an evaluation fails.
int find_pole_on_edge_curve(gco_block *block, int surface, int curve, int ucode, int vcode,
                            double tolerance, int *found, double range[2]);
// The exact uv curve of a conic, string or pcurve on a plane (reversed for a
// negative direction): 0, or -1 for another curve or one off the plane.
int plane_edge_uv_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                        gco_pcurve **out);
int fit_edge_uv_curve_tol(gco_block *block, int surface, int curve, int direction, double tolerance,
                          double ends[6], gco_pcurve **out);

// The solid heal: face edits, small edges, slivers and spikes, self-intersections and widths,
// pinches, tolerances, the analysis and the heal driver. Part of rk_repair.h, which includes every
// topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

// ---- solid heal: face edits ---------------------------------------------------------
// Splits the edge at its curve's point nearest P, more than tol from both
// ends; the new curve, edge and vertex take the next three ids. 0, or -1
// with the block as it was.
int split_edge_at_point(gco_block *block, int edge, const double *P, double tol);
// Collapses two consecutive edges of the face's loop whose outer ends lie
// within tol: 0, or -1.
int merge_face_edges(gco_block *block, int e1, int e2, int face, double tol);
// Takes the edge's first use out of the face (an emptied loop goes): 0, or -1.
int remove_face_edge_entry(gco_face *face, int edge);

// ---- solid heal: small edges --------------------------------------------------------
// 1 when the edge's ends and its polygon through 0.25, 0.5 and 0.75 are both
// shorter than tol, 0 when not, -1 when its curve cannot be evaluated.
int is_short_edge(gco_block *block, int edge, double tol);
// Deletes a short edge (its start vertex merged into its end): 0, -1 not
// short or a step failed, -2 its two-edge face's other edge is short while
// it is not; a face bounded by short edges alone goes with them.
int delete_short_edge(gco_block *block, int edge, double tol);
int remove_small_edge(gco_block *block, int edge, double tol);
// A face of one loop of at most two short edges (or of no loop) goes, its
// vertices merged: 0, or -1.
int remove_face_without_domain(gco_block *block, int face, double tol);
// Trims the edge's curve to its vertices: set_curve_trim_range's result, 0
// for a closed edge at its curve's seam, -1 when a projection or a restart
// fails.
int retrim_edge_curve(gco_block *block, int edge);
// Averages the control points of the degenerate boundaries the codes name.
void collapse_psurface_degenerate_boundary(gco_psurface *surface, int cu, int cv);
// Puts generator ends that lie within tol of the axis onto it; the codes and
// box as found: 0, or -1 when an end that needed moving could not be moved.
int snap_srev_generator_to_axis(gco_srevolution *surface, double tol, int *cu, int *cv,
                                gco_param_box *box);

// ---- solid heal: slivers and spikes -------------------------------------------------
// Collapses a face narrower than tol from its sharpest corner on: 0 when the
// face went or collapsed as far as it can (the caller looks whether it is
// gone), -1 otherwise.
int remove_sliver_face(gco_block *block, int solid, int face, double tol);
// The corner angle at the start of flat entry k (0 folded back, pi straight
// on) and, with tol positive, a corner flag of 1 when the two edges part by
// more than tol within 1.5 x tol of straight edges at that angle: 0, or -1
// when the angle cannot be had.
int loop_corner_angle(gco_block *block, int face, int k, double tol, double *angle, int *corner);
// A face of one loop of two entries goes, the neighbour across the first
// taking the second edge in its place; always 0.
int remove_two_edge_face(gco_block *block, int solid, int face);
// Repairs the face's spikes one at a time while a width below x remains and
// rewrites its FACE_EDGE_EDGE_WIDTH (the n widths passed in are overwritten
// with the last measurement); 0.
int fix_face_all_edge_edge_width(gco_block *block, int face, int n, double *widths, double x);
// The width between the use's edge and its loop neighbours (2 x where none
// lies within x): 0, or -1 when the use has no edge or its samples fail.
int measure_edge_edge_width(gco_block *block, int face, int use, double x, double *width);
// 0 when the spike at the use was repaired, 1 when the use is no spike
// (nothing changed), -1 on failure, or delete_short_edge's result for an
// edge shorter than x.
int repair_edge_spike(gco_block *block, int face, int use, double x);
int split_spike_neighbour(gco_block *block, int face, int use, int neighbour, int side, int loop,
                          int neighbour_use, int slot, int sample, const double *samples);
int remove_spike_pair(gco_block *block, int face, int use, int neighbour, int neighbour_use,
                      int slot);
// The edge's curve range set to its vertices' projections: 0, or -1 for
// another curve type, a failed projection, or pcurve vertices more than a
// fifth of its knot range beyond its ends (the curve unchanged).
int trim_edge_curve_to_vertices(gco_block *block, int edge);
int locate_vertex_on_edge_conic(gco_conic *conic, const double *first, const double *second);
int locate_vertex_on_edge_string(gco_string *string, const double *first, const double *second);
int locate_vertex_on_edge_bcurve(gco_data *slot, const double *first, const double *second);

// ---- solid heal: closest point on a pcurve from a start parameter -------------------
// The pcurve's control points (three doubles each, relative to its origin),
// weights (1 for a polynomial curve) and a work area of (2 degree + 2) x m
// doubles, in one allocation (memory) the caller frees.
struct pcurve_control_arrays {
  int degree, npoints, nknots, rational;
  double *memory, *xyz, *weights, *work;
};
int get_pcurve_control_arrays(const gco_pcurve *pcurve, int m, pcurve_control_arrays *out);
// 0, 1, ..., npoints - degree as a new list (the caller's); the count.
int make_index_breakpoints(int degree, int npoints, double **list);
// The closest point of the pcurve to X from the start parameter t: Newton
// steps, a bracketed secant search in one breakpoint interval, and
// project_point_to_pcurve (whose result it then returns) when both fail.
int project_point_to_pcurve_from(gco_pcurve *pcurve, const double *X, double eps, double t,
                                 double foot[3], double *param, double *distance);

// ---- solid heal: face self-intersection and minimum width analysis --------------------
// A closest approach found between a piece of curve A and curve B: kind 1 the
// curves meet, 2 a narrow place, 3 suppressed. recorded is -1 until written,
// then B's curve id.
struct piece_result {
  int kind;
  double pointA[3], pointB[3], distance;
  int recorded;
  double tA, tB;
};
struct curve_pieces;
// One parameter piece of a curve (level 1 from the first split, 2 from a
// refinement into five), with its end points and derivatives and a box that
// holds it.
struct curve_piece {
  int level;
  double t0, t1;
  int span; // knot span of an 'n' pcurve's refined piece, -1 until found
  double P0[3], T0[3], P1[3], T1[3];
  double box_min[3], box_max[3];
  curve_pieces *refined;
  piece_result *result;
};
// The pieces of one edge curve (body not owned; kind 2, 3 or 6).
struct curve_pieces {
  void *curve;
  int kind;
  int count;
  curve_piece *pieces;
};
int build_curve_pieces(void *curve, int kind, curve_pieces **out);
int build_conic_pieces(gco_conic *conic, curve_pieces **out);
int build_string_pieces(gco_string *string, curve_pieces **out);
int build_pcurve_pieces(gco_pcurve *pcurve, curve_pieces **out);
int build_pcurve_pieces_grouped(gco_pcurve *pcurve, curve_pieces **out);
void free_curve_pieces(curve_pieces *record);
// With one record per use of a positive edge id (loop order), appends the
// face's FACE_SELF_INTERSECT and FACE_MIN_WIDTH attributes; the status of
// the last recording.
int analyse_face_edge_pairs(gco_block *block, int face, curve_pieces **records, double tol);
// Clears and recomputes the face's two attributes: 0, or -1 when a curve
// cannot be divided.
int analyse_face_widths(gco_block *block, int face, double tol);

// ---- solid heal: face self-intersection and pinch repair ------------------------------
// A place where a loop passes twice: the flat positions of the use that ends
// there and of the use that starts there (the same use when one whole edge
// stands for it).
struct pinch_vertex {
  int before = -1, after = -1;
  bool whole = false;
};
// 0 when P lies inside the counter-clockwise (u, v) polygon, -1 outside.
int point_in_uv_polygon_by_crossings(int n, const double *points, const double *P);
// 1 when the use at flat position i runs along the next use of its loop
// within tol, 0 when not, -1 when the position holds no edge.
int edge_runs_along_next(gco_block *block, int face, int i, double tol);
// Moves X onto the two curves' crossing when that lies within both; 0.
int refine_intersection_point(gco_block *block, int a, int b, double *X);
// Makes the face's boundary pass through one vertex at X on the two edges
// (or edges of the two curves) and joins or cuts its loops there: 0, -1, or
// the result of the short-edge deletion or edge merge it hands over to.
int split_face_at_pinch(gco_block *block, int face, int id1, int id2, const double *X, double tol);
int join_loops_at_pinch(gco_block *block, int face, int la, int lb, pinch_vertex v1,
                        pinch_vertex v2, double tol);
int split_outer_loop_at_pinch(gco_block *block, int face, pinch_vertex v1, pinch_vertex v2,
                              double tol);
int split_inner_loop_at_pinch(gco_block *block, int face, int loop, pinch_vertex v1,
                              pinch_vertex v2, double tol);

// ---- solid heal: edge and vertex tolerances -------------------------------------------
// One edge of the tolerance analysis. Gaps and the tolerance are distances
// (model units), -1 until measured; start and end index the vertex records.
struct edge_analysis_record {
  int edge, start = -1, end = -1;
  int surface[2] = {-1, -1};
  int smoothness = 0;   // 0 tangent, 1 nearly, 2 at an angle, 3 mixed, 5 one face
  int side[2] = {0, 0}; // 1..4 on the box's u-min/u-max/v-min/v-max side, 5/6 iso u/v
  double iso[2] = {0, 0};
  double gap[2] = {-1, -1}, tolerance = -1;
};
// One vertex: its k distinct surfaces with their gaps and corner codes, and
// the edge records of its edge list (-1 where none), each array of capacity
// slots (the vertex's edge count), owned by the record.
struct vertex_analysis_record {
  int vertex, k, capacity;
  int *surfaces;
  double *gaps;
  int *corners;
  int *edges;
};
// What check_edge_tolerance measures of one edge.
struct edge_tolerance_out {
  int smoothness, side[2];
  double iso[2], tolerance, gap[2];
};
int compute_edge_tolerances(gco_block *block, int count, const int *edges,
                            edge_analysis_record *records);
// 0; 1 / 2 when no normal is had at the first / a later sample; -1 when the
// curve or a projection fails. A gap at or above 0.01 / model unit factor is
// still given as measured (reported as large), never as 0.
int check_edge_tolerance(gco_block *block, int curve, int s0, int s1, const double range[2],
                         edge_tolerance_out *out);
int classify_edge_on_surface(gco_block *block, int surface, const double *P, const double *uv,
                             int n, const gco_param_box *box, double t, int *code, double *value);
void classify_uv_iso_line(const double *uv, int n, const gco_param_box *box, double tu, double tv,
                          int flags[6], double *value);
int snap_iso_line_to_boundary(gco_block *block, int surface, const double *P, const double *uv,
                              int n, const gco_param_box *box, double t, int *code, double *value);
int verify_iso_line(gco_block *block, int surface, const double *P, const double *uv, int n,
                    int code, double w, double t);
void unwrap_revolution_angles(double *uv, int n);
void unwrap_periodic_uv(double *uv, int n, int direction, const gco_param_box *box);
int get_surface_normal_at(gco_data *slots, int surface, const double *uv, double normal[3]);
int get_nearby_surface_normal(gco_data *slots, int surface, int n, int i, const double *frames,
                              const double *uv, double tol, double normal[3]);
int compute_vertex_tolerances(gco_block *block, int count, const int *vertices,
                              vertex_analysis_record *records);
int link_edges_to_vertices(gco_block *block, int nv, int ne, vertex_analysis_record *vr,
                           edge_analysis_record *er);
int compute_vertex_surface_gaps(gco_block *block, int nv, vertex_analysis_record *vr);
int compute_vertex_edge_gaps(gco_block *block, int nv, int ne, vertex_analysis_record *vr,
                             edge_analysis_record *er);

// ---- solid heal: edge curve lengths, sliver widths and split domains ----------------
int compute_edge_curve_length(gco_block *block, int edge, double *length);
int conic_arc_length(const gco_conic *conic, const double range[2], double *length);
int string_arc_length(const gco_string *string, const double range[2], double *length);
int pcurve_arc_length(gco_pcurve *pcurve, const double range[2], double *length);
// As project_point_to_curve; a parameter beyond an arc's range is tried half
// a turn back when that lands inside it.
int project_point_to_curve_arc(gco_block *block, int curve, const double *P, double foot[3],
                               double *t, double *d);
// How wide the face is from its sharpest corner on (start entry b, -1 to
// choose): 0 with the width (2x when wide), or -1.
int measure_sliver_width(gco_block *block, int face, int b, double x, double *width);
int find_closer_opposite_edge(gco_block *block, int face, int E1, int k, int a, const double *P,
                              const int *marks, double x, double *best, int *found);
// 1 with the first edges of the two parts and the vertex where the outer
// loop touches itself so that the face falls in two, 0 none, -1 failure.
int find_face_split_domains(gco_block *block, int face, int *e2, int *e1, int *vertex);

// ---- solid heal: the tolerance analysis and the heal driver ---------------------------
// Measures the solid's edges, vertices and faces (corner angles and sliver
// widths with a, edge-edge widths with b, crossings, narrow places and split
// domains with c) and writes them as analysis attributes, replacing those of
// an earlier analysis: 0, or -1 / -2 when edge or vertex measurements failed.
int check_viewer_tols(gco_block *block, int solid, double a, double b, double c);
void clear_analysis_attributes(gco_block *block, int solid);
void reconcile_face_width_attributes(gco_block *block, int face, double t);
// Takes a face without edges out of its solid with its surface (the solid
// goes when its one shell is left empty): 0, or -1 when it still has edges.
int delete_empty_face(gco_block *block, int face);

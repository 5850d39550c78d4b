// Face edge data: the uv curves of a face's loops, loop order and removal, edge splits and the
// collapsed sides of surfaces. Part of rk_repair.h, which includes every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

// ---- face edge data: uv curves of a face's loops ---------------------------------------
// Every position of every loop gets its uv curve (the face owns it); on a
// closed surface the loops are then made continuous. 0, or -1 when a
// position failed (a previous curve is kept) or the face's status is -9999:
// a position that got no curve at all sets that status, which makes every
// walker skip the face, and writes "Error in generation of face %d ... data"
// (the plain form always, the tolerance form with verbose 1, straight into
// the progress file; the alternate form through log_error, after turning a
// status of -9999 into -9998). The tolerance form fits within the tolerance
// (model units); the alternate form fits every edge with the polyline fitter.
int make_face_curvelist(gco_block *block, int face);
int make_face_curvelist_tol(gco_block *block, int face, double tolerance, int verbose);
int make_face_curvelist_alt(gco_block *block, int face);
// The uv curve of one edge curve by its type (conic, string, pcurve): 0, the
// fitter's code, or -1 for another type. The trimmed form retries a pcurve
// that ends at a collapsed corner of the surface with its end moved onto it.
int create_face_edge_curve(gco_block *block, int surface, int curve, int direction, double ends[6],
                           gco_pcurve **out);
int create_face_edge_curve_tol(gco_block *block, int surface, int curve, int direction,
                               double tolerance, double ends[6], gco_pcurve **out);
int create_face_edge_curve_trimmed(gco_block *block, int surface, int curve, int direction,
                                   double corner_tol, double fit_tol, double ends[6],
                                   gco_pcurve **out);
// A vertex loop's line along the collapsed side the vertex sits on: 0 or -1.
int create_vertex_loop_curve(gco_block *block, int surface, int vertex, gco_pcurve **out);
// A degenerate edge (position k of the loop, flat position i): the line that
// joins its neighbours along the collapsed side, stored in the face; when the
// neighbours meet the position is removed from its loop instead. 0 or -1.
int create_degenerate_edge_curve(gco_block *block, int face, int loop, int k, int i);
// 1 / -1 the loop runs round u with u rising / falling, 2 / -2 round v, 0 no
// wrap or cannot tell (-1 also for a missing uv curve). A face without uv
// curves is left without them.
int get_loop_wrap_direction(gco_block *block, int face, int loop);
// Moves whole uv curves by whole periods so that each loop is continuous and
// the loops lie in the surface's box; may rotate a loop's entries. Always 0.
int align_face_uv_loops(gco_face *face, gco_block *block);
// Moves the loop's curves after its first to follow on by whole periods:
// 1 it wraps once round u, 2 round v, 0 not, -1 no such loop or a curve
// missing.
int shift_loop_uv_curves(gco_face *face, int loop, int uclosed, int vclosed, int ucode, int vcode,
                         const gco_param_box *box);
// Before a face on a closed surface is written: loops round the surface
// stacked the right way, inner loops in the outer loop's period. 0, or -1
// (the closure check, a period below 0.001 or a loop box failed).
int fix_closed_face_uv_loops(gco_block *block, int face);
int rebuild_closed_face_uv_loops(gco_block *block, int face);
// The uv box of the loop's curves: 0, or -1 when there is no such loop or it
// has no curves.
int get_loop_uv_box(const gco_face *face, int loop, gco_param_box *box);
// ---- loops of a face: order, vertex loops, removal, double edges ---------------------
// The control box (umin, vmin, umax, vmax) of a uv curve, origin added.
void get_pcurve_uv_box(const gco_pcurve *pcurve, double box[4]);
// The curve's area term along u, sum of (u_i - u_i-1)(v_i-1 + v_i): 0, or -1
// when it cannot be evaluated.
int get_pcurve_quick_uv_area(gco_pcurve *pcurve, double *area);
// Removes the loop with its curves: 0, or -3 (reported) for no such loop.
int remove_face_domain(int loop, gco_face **face);
// Puts the outer loop first (a vertex loop, a loop across the seam, else the
// most negative area along u). Always 0.
int order_face_loops(gco_face *face, int uclosed, int vclosed, const gco_param_box *box);
// The same for a face on a closed surface; *flag 1 when the face needs its
// seams processed, 0 when its outer loop lies clear of them. Always 0.
int order_closed_face_loops(gco_face *face, int uclosed, int vclosed, int ucode, int vcode,
                            const gco_param_box *box, int *flag);
// Removes each vertex loop whose degenerate side an edge of the face already
// reaches. Always 0.
int process_vertex_loops(gco_face *face, const gco_param_box *box, int ucode, int vcode);
// An edge a face uses twice in one loop: neighbouring uses are removed with
// the edge, others split the loop in two. 0, or -1 when it is no such edge.
int process_double_edge(gco_block *block, int edge);
int remove_seam_edge_pair(gco_block *block, int edge, int loop, int first, int second);
// ---- splits of one edge of a face -------------------------------------------------------
// Halves the curve entity: it keeps the first half, the new slot (header,
// relations, attributes and status copied) takes the second. 0, or -1.
int split_curve_entity_mid(gco_block *block, int curve, int new_id);
// Frees the three slots from first on (a split's reserved ids).
void free_split_slots(gco_block *block, int first);
// The native parameter of the uv curve whose surface point lies nearest the
// model point: 0, or -1 (reported) when evaluations fail.
int find_face_edge_curve_param(gco_block *block, int surface, gco_pcurve *pcurve,
                               const double point[3], double *param);
// The uv curve's two halves at the parameter as new curves (none without a
// curve): 0, or -1 (reported) when a trim fails (nothing made).
int split_uv_curve_halves(gco_pcurve *curve, double t, gco_pcurve **first, gco_pcurve **second);
// Opens an entry after flat position i of the loop for the new edge (which
// the loop meets second along the edge, first against it) and gives the two
// entries the halves when the use has a curve (the halves are then the
// face's): 0, or -1 when memory runs out (nothing changed).
int insert_split_entry(gco_face *face, int loop, int i, int new_edge, gco_pcurve *first,
                       gco_pcurve *second);
// Splits entry i (of the loop) at the parameter: the face gains the use of
// the new edge after it (before it when the loop runs against the edge).
// 0, or -1 (reported) when the halves cannot be trimmed.
int split_face_edge_curve(gco_block *block, int face, int loop, int i, double t, int new_edge);
// The edge runs on to the new vertex at the point, the new edge (on the
// curve) from there to the edge's old end.
void create_split_edge(gco_block *block, int edge, int curve, const double point[3], int new_edge,
                       int new_vertex);
// Every loop of one closed edge becomes two edges split in the middle of its
// curve, in this face and the edge's other face; each split takes three ids
// from the counter (curve, edge, vertex), which must lie within the block's
// capacity. 0, or -1 (reported) with the failed split undone.
int split_single_edge_loops(gco_block *block, int face, int *counter);
// ---- collapsed sides of surfaces -------------------------------------------------------
// Twice the signed area the uv curve sweeps along u (direction 1) or v (2),
// from samples of the NURBS curve: 0, or -1.
int get_pcurve_uv_area(gco_pcurve *pcurve, int direction, double *area);
int get_pcurve_uv_area_u(gco_pcurve *pcurve, double *area);
// The sum of those areas over the loop's curves (no gap terms): 0, or -1
// for no such loop.
int get_domain_uv_area_u(const gco_face *face, int loop, double *area);
int get_domain_uv_area_v(const gco_face *face, int loop, double *area);
// Puts uv curve ends near a pole side (u sides for the u form) onto it and
// inserts degenerate edge uses along the side where consecutive curves meet
// it apart; *count the sides (0 to 2) that got edges. 0, or -1 with "WARN :
// Unable to process surface domain for surface id %d".
int process_surface_domain_u(gco_face *face, const gco_param_box *box, int ucode, int vclosed,
                             int *count);
int process_surface_domain_v(gco_face *face, const gco_param_box *box, int vcode, int uclosed,
                             int *count);
// Every vertex loop gets the whole pole side its vertex lies on (direction
// 1: u sides, else v sides) as its uv curve: 0 or -1.
int process_vertex_loop_domain(gco_block *block, gco_face *face, const gco_param_box *box,
                               int direction);
// A face whose one loop is a seam edge used twice gets degenerate edges
// along the v pole sides its curves end on: 0, or -1 for another face.
int add_pole_edges_to_seam_loop(gco_face *face, const gco_param_box *box);
// The face's loops brought onto the collapsed sides of its surface, and
// vertex loops (ids from the counter, one each) for the sides a face running
// round the surface needs. 0 (also when a uv curve is missing: nothing
// done), or the sum of the passes' -1s.
int add_degenerate_edges(gco_block *block, int face, int ucode, int vcode, int *counter);
int add_degenerate_u_edges(int ucode, gco_block *block, int face, int *counter);
int add_degenerate_v_edges(int vcode, gco_block *block, int face, int *counter);
// The uv curve of a string edge: cubic fit through projected samples. 0 with
// the curve and the ends, or -1 (the caller's general fitter then runs).
int map_string_edge_uv_curve(gco_block *block, int surface, int curve, int direction,
                             double ends[6], gco_pcurve **out);
// On a degenerate side, the first and last samples take their free
// coordinate from their neighbours. Always 0.
int extrapolate_degenerate_uv_ends(int n, double tolerance, double *uv, int ucode, int vcode,
                                   const gco_param_box *box);
// A cubic uv curve through n samples (blocks of block_size pieces): 0 or -1.
int fit_uv_points_bspline(const double *uv, int n, int block_size, gco_pcurve **out);

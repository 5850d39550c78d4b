// rk_repair: solid check and heal, face and edge repair, primitive solids and
// block copy and transform. So far it holds the curve services of the solid
// check (some of which the geometry kernel calls), the block passes that the
// entity-to-viewer writer runs (the explosion of the instance structure and
// the mirrored and scaled details among them), and the services of the
// writer's solid fix-up: face omission, the topology
// and geometric checks, face loop services, analysis attributes, face
// extraction with edge trimming, edge deletion and vertex merging, block
// copies, the face edge data with the loops on closed surfaces, the heal step
// (tolerance analysis and heal passes), and a least form of the face
// validation.
//
// Results: closure tests write their flag and range and return nothing; the
// iterations return 0 when they converged, non-zero otherwise;
// has_expand_node_attribute answers 1 or 0; the block passes return 0 when
// they did all their work and -1 when some of it was not done (each says
// what in the progress file).
#pragma once

#include "kpg_limits.h"
#include <string>
#include <vector>

#include "rk_geometry.h"

// Installs the solid check's curve services in the geometry kernel; the
// program calls it once at start-up, before the kernel is used.
void rk_repair_install_kernel_calls(void);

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

// ---- block passes of the entity-to-viewer writer -----------------------------------
// Replaces every live primitive solid of the block by a boundary representation.
int convert_prim_solids(gco_block *block);
// 1 when the entity carries the EXPAND_NODE attribute (key 30001).
int has_expand_node_attribute(gco_data *slots, int id);

// ---- repair change list ------------------------------------------------------------
// While change_recording_mode is 1 the passes record what they delete or
// change (action 1 deleted; the heal passes also write 2 and 3); 0 is off, -1
// the list could not be made. No option turns recording on.
struct repair_change_record {
  int id, status, action, type;
  repair_change_record *next;
};
struct repair_change_list {
  repair_change_record *first, *last;
  int total, edges, faces, vertices, solids;
  int error; // 1 once a record could not be made
};
extern int change_recording_mode;
// The process-wide list, or null while nothing was recorded.
repair_change_list *get_change_list(void);
// Appends a record, making the list on first use.
void add_change_record(int id, int status, int action, int type);
repair_change_record *new_change_record(int id, int status, int action, int type);
// A new empty list installed as the process-wide one; null (and recording
// -1) when memory runs out.
repair_change_list *create_change_list(void);
// snapshot = (count, records so far).
void count_change_records(int count, int snapshot[2]);
// Recording off and the list freed: the option parsing does it before each
// conversion (through the hook installed at start-up).
void drop_change_list(void);
// Unlinks the record at the cursor (previous: the one before it, null for
// the first), lowers its type's counter and the total, frees it and moves
// the cursor on to the following record.
void drop_change_record(repair_change_record **cursor, repair_change_record *previous);
// After a removal that made count entities where the snapshot
// (count_change_records) saw fewer: drops the records since the snapshot
// that name only entities the removal made and took away again, then every
// record repeating an earlier record's status. Changes the list only.
void prune_change_records(gco_data *slots, int count, const int snapshot[2]);

// ---- solid check and heal, face repair and block copy of the writer's fix-up ---------
// These take the block, not its slot array alone, so that every id they
// follow is checked against it. Results as each line says.

// Takes the face out of its solid and deletes it with its surface and the
// edges, curves and vertices only it used; the solid becomes open. 0, -1 not
// a face, -2 the face's solid does not list it.
int omit_face_from_solid(gco_block *block, int face);
// Removes every use of the edge from the vertex's list; 0.
int int_list_remove(gco_vertex *vertex, int edge);
// The next edge position of a loop after the position: 0 with *next, or -1.
int next_loop_edge_position(const gco_face *face, int position, int domain, int first, int last,
                            int *next);
// The edge entry before the position in its loop: 0 with *previous, or -1.
int previous_loop_edge_position(const gco_face *face, int position, int domain, int first, int last,
                                int *previous);
// The first use of the edge: 0 with its loop, position in the loop and flat
// position; -1 when the face has no loops or no such use.
int find_face_edge_use(const gco_face *face, int edge, int *loop, int *loop_position,
                       int *position);
// The edge whose use meets the edge's use at the vertex (the edge itself in a
// loop of one): 0 with *adjacent, or -1.
int adjacent_loop_edge(const gco_block *block, int face, int edge, int vertex, int *adjacent);
// 0 no exception, -1 exceptions (or not a solid), -2 with entity type errors;
// each exception is reported as a "#TMSG" information line.
int check_solid_topology(const gco_block *block, int solid);
// 1 the edge has not two faces, 3 a face does not hold it, else the sum of
// its two uses (0 when they run opposite ways).
int check_edge_face_orientation(const gco_block *block, int edge);
// 1 not a vertex, 2 the edge is not listed, 3 another solid, 0 good.
int check_vertex_edge_link(const gco_block *block, int vertex, int edge, int solid);
// Every face of the solid validated and repaired in place, faces split at
// seams joining their shells: 0 (also when "RKC_VALIDATE" is exactly "OFF",
// nothing done), -1 on exhausted memory, else the code of the first face that
// failed (its slot status -1). The block may grow.
int validate_solid_faces_block(gco_block *block, int solid);
// Each face of the solid as a new single-face open solid of the same block:
// 0, or -1 when any face (or the solid) failed.
int extract_solid_faces(gco_block *block, int solid);
// One face: 0 with *new_solid; -1 missing data, -2 its solid does not list
// it, -3 out of memory; slots added by a failed attempt are released.
int extract_face(gco_block *block, int face, int *new_solid);
// The same from the source block into the destination (which may be the
// source itself): the new solid at the destination's count on; on failure
// the destination is left as it was.
int extract_face_block(gco_block *source, int face, gco_block *block, int *new_solid);
// Trims the edges of a face just extracted where their curves cross, at
// every vertex where a use begins: 0, or -1 when the slot is not a face.
int trim_extracted_face_edges(gco_block *block, int face);
// Makes the vertex and the curves of its edges agree (moving the vertex
// when it is off them by more than 0.9 x tolerance, and raising its
// VERTEX_TOL to the gap left): the sum of the trim results, or -1 when the
// vertex, an edge or a projection onto a curve fails.
int trim_face_edges_at_intersections(gco_block *block, int vertex, double tolerance);
// Earlier names of make_face_curvelist and make_face_curvelist_tol.
inline int generate_face_edge_data(gco_block *block, int face) {
  return make_face_curvelist(block, face);
}
inline int generate_face_edge_data_tol(gco_block *block, int face, double tolerance, int verbose) {
  return make_face_curvelist_tol(block, face, tolerance, verbose);
}
// The surface facetter's names of make_face_curvelist_alt,
// find_face_edge_curve_param and get_pcurve_quick_uv_area.
inline int generate_face_edge_data_alt(gco_block *block, int face) {
  return make_face_curvelist_alt(block, face);
}
inline int eval_face_edge_points(gco_block *block, int surface, gco_pcurve *pcurve,
                                 const double point[3], double *param) {
  return find_face_edge_curve_param(block, surface, pcurve, point, param);
}
inline int get_pcurve_sample_params(gco_pcurve *pcurve, double *sum) {
  return get_pcurve_quick_uv_area(pcurve, sum);
}
// Heal passes of a solid and of one face: 0, or -1 when not done.
int heal_solid(gco_block *block, double tolerance, int solid);
int heal_face(gco_block *block, int face, double tolerance);
// ---- edge deletion and vertex merging ---------------------------------------------
// Deletes the edge, merging its end vertex `drop` into the other end: 0, or
// -1 (nothing changed, but faces bounded by the edge alone stay omitted).
int delete_edge_merge_vertices(gco_block *block, int edge, int drop);
// Merges vertex drop into keep, at most tol away and of the same solid: 0
// (also for one vertex), or -1 with nothing changed.
int merge_vertices(gco_block *block, int keep, int drop, double tol);

// ---- analysis attributes -----------------------------------------------------------
// Keys of the tolerance and width analyses. EDGE_TOL and FACE_EDGE_TOL hold
// 1.02 x the distance measured, however large: a wide gap is never written as
// tolerance 0, which would read as a perfect edge.
constexpr int RK_KEY_EDGE_TOL = 5001;
constexpr int RK_KEY_VERTEX_TOL = 5002;
// Copies min(*count, stored) values of a 'd' row: 0 with *count the stored
// count when it fits, -1 when more are stored (the first *count copied), or
// when there is no list, no such row or the row holds no doubles.
int get_attribute_doubles(gco_data *slots, int id, int row, int *count, double *values);
// Adds an attribute of one double, or of count doubles: 0 or -1.
int set_double_attribute(gco_data *slots, int id, int key, const char *name, double value);
int set_double_array_attribute(gco_data *slots, int id, int key, const char *name, int count,
                               const double *values);
// Key, value type letter and value count of a row: 0, or -1.
int get_attribute_info(gco_data *slots, int id, int row, int *key, int *type, int *count);

// ---- block copy and move ----------------------------------------------------------
// Like the passes above, these take the block, not its slot array alone, so
// that every id read from a body is checked against it before it is used.

// Appends copies of the source's live entities (and of everything their
// solids own) from the target's entity count on, in source order, every
// reference renumbered (a reference to an entity not copied becomes -1).
// 0, or -1 with the target's entities as they were.
int copy_gco_block(gco_block *source, gco_block *target);
// The solid with the faces, edges, vertices, curves and surfaces it owns
// into a new dense work block (filled, not read): the solid in slot 0, the
// rest in source order; count n, capacity 2n, source code -1. 0 or -1.
int copy_brep_block(gco_block *block, int solid, gco_block *out);
// The lowest and highest id over the solid and what it owns: 0, or -1 when
// an id lies outside the block.
int brep_block_id_range(const gco_block *block, int solid, int *lowest, int *highest);
// Sets marks[x - base] to 1 for every entity x the solid owns that falls in
// the nmarks marks; 0.
int mark_brep_block_ids(const gco_block *block, int solid, int base, int *marks, int nmarks);
// Lowers the lowest to the id, or else raises the highest to it.
void extend_id_range(int id, int *lowest, int *highest);
// Moves the live entities (their records change owner) into the target from
// its entity count on, renumbered as by copy_gco_block, then drops the
// members of details that were not moved. 0, or -1 with the source as it was.
int move_gco_block(gco_block *source, gco_block *target);
// Removes the negative member ids of every live detail of the block.
void copy_move_block_gco_block(gco_block *block);
// Everything the detail's members reach into a new dense work block (set
// up, not read): slot 0 stands for the detail (status -1, no body), the rest
// in source order, flagged 'n' for the detail's own parts and 'g' for what
// another copy owns. 0, or -1 with the work block empty.
int copy_detail_block(gco_block *block, int detail, gco_block *work);
// The lowest and highest id over the detail and its tree: 0, or -1 when an
// id lies outside the block.
int detail_tree_id_range(const gco_block *block, int detail, int *lowest, int *highest);
// Sets marks[x - base] to 1 for every entity x of the tree of the detail (or
// group) that falls in the nmarks marks; 0.
int mark_detail_tree_ids(const gco_block *block, int detail, int base, int *marks, int nmarks);
// Frees the slot's records; its status and parent link become -999. 0, or -1
// for a negative id.
int free_gco_slot(gco_data *slots, int id);
// As free_gco_slot, the slot then fresh (status and parent link -1).
void release_gco_slot(gco_data *slots, int id);
// Volume, area and centre of gravity of a solid (attribute 80001): 0 or -1.
int get_solid_mass_properties(gco_data *slots, int id, double out[5]);

// ---- groups into details ---------------------------------------------------------
// Every group reached from the top level or from a detail becomes a detail
// placed by a new identity ditto named after it ("PARENT DITTO" links them).
void convert_groups_to_details(gco_block *block);
// The same for the group members of one detail or group, recursively.
void convert_group_members_to_dittos(gco_block *block, int id);

// ---- primitive solids ---------------------------------------------------------------
// The detail that lists the primitive lists the solid instead.
void replace_primsol_with_brep(gco_block *block, int primitive, int solid);
// Converters: from the primitive's slot, a work block (slots and count) that
// holds the new solid in slot 0: 0, or -1 when there is none.
int convert_pipe_primitive(gco_data primitive, gco_data *slots, gco_data **work, int *count);
int convert_linear_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **work,
                                   int *count);
int convert_rotational_sweep_primitive(gco_data primitive, gco_data *slots, gco_data **work,
                                       int *count);
// Topology and geometry of a closed solid (type 26), every finding printed:
// 0 nothing found, -1 findings or not a closed solid. The default form checks
// within sqrt(1e-7) model units.
int check_solid_geometry(gco_block *block, int solid, double tolerance);
int check_solid_geometry_default(gco_block *block, int solid);
// The vertex at its end of the edge's use at the face's flat entry: 0 good,
// 1 not a vertex, 2 the edge is not listed, 3 another solid, 4 off the edge
// curve, 5 off the uv curve's end, 6 off the surface (4 to 6 with *distance).
int check_vertex_edge_distance(gco_block *block, int vertex, int edge, int face, int solid,
                               double tolerance, int entry, double *distance);

// ---- point operations of the entity transform ---------------------------------------
// Every point of every section by the linear part of M (twelve doubles).
int rotate_string_points(const double *M, gco_string *string);
// Every point plus T.
int translate_string_points(const double *T, gco_string *string);
// Every control point and the origin by the linear part of M.
int rotate_pcurve(const double *M, gco_pcurve *pcurve);
// Every control point plus T (the origin stays).
int translate_pcurve(const double *T, gco_pcurve *pcurve);
// out = a + b; out may be a or b.
void vector_add(const double *a, const double *b, double *out);

// ---- the entity transform -------------------------------------------------------------
// M and R are twelve doubles: the linear part L by rows, then the translation
// row T (R: L divided by s, zero translation). s is the scale (the length of
// L's first column), det the determinant of L (negative when it mirrors).
// Points p go to p.L + T, directions d to d.R. Every operation changes the
// records in place and returns 0, or -1 on failure (sums of such results
// where it combines steps); evaluation caches of moved geometry are dropped.

// Moves the entity in slot id by its type; -1 for a slot without a header,
// a type that is not moved (details, groups, drawings, views, materials) or
// a type whose record the model does not hold yet.
int transform_entity(gco_block *block, int id, const double *M, const double *R, double s,
                     double det);
int transform_point(const double *M, gco_point **body);
int transform_string(const double *M, gco_string **body);
int transform_conic(gco_conic **body, const double *M, const double *R, double s, double det);
int transform_pcurve(const double *M, gco_pcurve **body);
int transform_psurface(const double *M, gco_psurface **body);
int transform_srevolution(gco_srevolution **body, const double *M, const double *R, double s,
                          double det);
int transform_tcylinder(gco_tcylinder **body, const double *M, const double *R, double s,
                        double det);
int transform_rsurface(gco_rsurface **body, const double *M, const double *R, double s, double det);
int transform_plane(gco_plane **body, const double *M, const double *R, double s, double det);
int transform_cylinder(const double *R, gco_cylinder **body);
int scale_cylinder(double s, gco_cylinder **body);
int translate_cylinder(const double *T, gco_cylinder **body);
int transform_cone(const double *R, gco_cone **body);
int scale_cone(double s, gco_cone **body);
int translate_cone(const double *T, gco_cone **body);
int transform_sphere(const double *R, gco_sphere **body);
int scale_sphere(double s, gco_sphere **body);
int translate_sphere(const double *T, gco_sphere **body);
int transform_torus(const double *R, gco_torus **body);
int scale_torus(double s, gco_torus **body);
int translate_torus(const double *T, gco_torus **body);
int transform_vertex(const double *M, gco_vertex **body);
int transform_ditto(gco_ditto **body, const double *M, const double *R, double s);
int transform_cst(const double *M, gco_cst **body);
int transform_espace(gco_espace **body, const double *M, const double *R, double s, double det);
int transform_sketch(const double *M, gco_sketch **body);
int transform_constraint(const double *M, gco_constraint **body);
int transform_comp_crv(gco_block *block, int id, const double *M, const double *R, double s,
                       double det);
int transform_view_3d(const double *M, const double *R, double s, gco_block *block, int id);
// The points of the entity's "FACET_POINT" attributes (key 241103).
int transform_facet_point_attributes(gco_data *slots, int id, const double *M);

// Mass properties (attribute 80001: volume, area, centre of gravity) of a
// design, detail or ditto: 0, or -1 when there are none to read.
int get_design_mass_properties(gco_data *slots, int id, double values[5]);
// Volume by s^3, area by s^2, the centre of gravity as a point.
void transform_mass_properties(double values[5], const double *M, double s);
// Writes the values into the entity's "MPROPS" attribute (added, or replaced
// when it holds fewer); 0 or -1.
int update_mass_property_attribute(gco_data *slots, int id, const double *values, int count);

// ---- transform of faces and solids ------------------------------------------------------
// The face's own data: its direction and its parameter-space curves.
int transform_face(gco_block *block, int id, const double *M, const double *R, double s,
                   double det);
// Every surface, curve, vertex and face the solid owns, each once; under a
// mirror the uv curves of faces on cylinders, cones, spheres and tori are
// rebuilt from the moved edges (their failures are in the result).
int transform_brep(gco_block *block, int id, const double *M, const double *R, double s,
                   double det);
// The solid's distinct surface, curve and vertex ids appended to the list.
int collect_brep_entities(gco_block *block, int brep, int *ids, int *count);
int add_unique_id(int *ids, int *count, int id);
int scale_face_uv_curves(gco_face *face, double u_factor, double v_factor);
// Reverses the face's surface and maps its uv curves onto the reversed one.
int mirror_face_parameters(gco_block *block, int face);
int reverse_surface_direction(gco_data *surface);
int reverse_conic(gco_conic *conic);
int reverse_string_points(gco_string *string);
// Faceted solids (types 28 and 47): the whole case of transform_entity
// without the mass properties.
int transform_faceted_solid(gco_block *block, int id, const double *M, double det);
int transform_fsol(int kind, const double *M, gco_fsol *fsol);
int scale_fsol_points(double s, gco_fsol *fsol);
int reverse_fsol_polygons(gco_fsol *fsol);
int transform_fsol2(const double *M, gco_fsol2 *fsol2);
int scale_fsol2_points(double s, gco_fsol2 *fsol2);
int reverse_fsol2_polygons(gco_fsol2 *fsol2);

// ---- transform of annotation entities ---------------------------------------------------
// Annotation angles do not turn with the instance. Degrees: above 360 less
// 360, then above 180 less 180, then above 179 taken as 0.
double wrap_angle_degrees(double angle);
// Radians: above 2 pi less 2 pi once.
double wrap_angle_radians(double angle);
// The angle (degrees) of the direction at the angle once moved by M's linear
// part, 0 to 360 counter-clockwise from the x axis.
double recompute_angle_degrees(const double *M, double angle);
// (x, y) moved as the model point (x, y, 0); the z of the result is dropped.
void transform_point_2d(const double *M, double *x, double *y);
// A point in a text frame: origin and orient (rows as stored) moved so that
// the point keeps its place; orient becomes (A^T.orient)/s. 0, or -1 for a
// zero scale.
int transform_text_frame(const double *M, double origin[3], double orient[3][3]);
// orient becomes A^T.orient (the scale stays in it), origin + t.orient.
int transform_text(const double *M, gco_text **body);
// The annotation bodies move in place and give 0 (mode is 0). An annotation
// also moves the conic, pcurve and faceted-solid entities its graphics name
// and the annotations linked to it (attribute 30311), each once.
int transform_dimension(const double *M, gco_data slot, int mode);
int transform_dimension2(const double *M, gco_block *block, int id, int mode);
int transform_xhatch(const double *M, gco_data slot);

// ---- faces and curves of revolution for sweeps -------------------------------------------
// What the builders read of a rotational sweep: the profile's sketch frame
// (its normal is x axis x y axis) and the axis (a point and a unit direction).
// The caller fills it from its sweep record.
struct revolution_frame {
  double origin[3], x_axis[3], y_axis[3];
  double axis_point[3], axis_dir[3];
};

// Moves the conic by the transform (twelve doubles): its axes (the columns of
// orient) turn by the linear part, the translation is added in its own frame.
int rotate_conic_frame(const double *M, gco_conic *conic);
// 1 when the profile curve is a two-point string whose raw segment d has
// |d . axis| < 0.001, else 0.
void is_line_normal_to_axis(const double *axis_point, const double *axis_dir, const gco_data &slot,
                            int *flag);
// The arc from p0 through p1 to p2 (start angle 0): 0, or -1 (collinear).
int arc_through_three_points(const double *p0, const double *p1, const double *p2, gco_conic **out);
// The pcurve as an arc within the tolerance: 0, or -1 when it is none.
int fit_arc_to_pcurve(const gco_pcurve *pcurve, double tolerance, gco_conic **out);
// Images of a string (first section) and of a pcurve in the plane frame (O, X, Y).
int string_to_plane_uv(const gco_string *string, const double *O, const double *X, const double *Y,
                       gco_pcurve **out);
int pcurve_to_plane_uv(const gco_pcurve *pcurve, const double *O, const double *X, const double *Y,
                       gco_pcurve **out);
// The side face that the profile curve sweeps from start to end: a surface of
// revolution and a face of the four edges. 0, or -1 (nothing built) for a
// profile curve that is no string, pcurve or circular arc.
int create_revolution_face(const revolution_frame *frame, const gco_data &profile, double start,
                           double end, int solid, int surface, const int edges[4], int sense,
                           gco_srevolution **surface_out, gco_face **face_out);
// The profile placed by the transform M: its plane and its face of n edges.
// 0, or -1 (the plane handed out, no face) when a conic cannot be converted.
int create_profile_plane_face(const revolution_frame *frame, gco_data *slots, const int *curves,
                              int n, int sense, int solid, int plane, const int *edges,
                              const double *M, gco_plane **plane_out, gco_face **face_out);
// The same closed by the leading (closing[0]), trailing (closing[1]) and
// closing strings: closing[0] + n + closing[1] + 1 edges.
int create_closed_profile_plane_face(const revolution_frame *frame, gco_data *slots,
                                     const int *curves, int n, int sense, const int closing[2],
                                     const gco_string *leading, const gco_string *trailing,
                                     const gco_string *closer, int solid, int plane,
                                     const int *edges, const double *M, gco_plane **plane_out,
                                     gco_face **face_out);
// The disc that the point P sweeps about the axis (D the unit direction from
// the axis to P), of two half circles.
void create_revolution_disc_face(const revolution_frame *frame, int solid, int plane,
                                 const int edges[2], int sense, const double *P, const double *D,
                                 gco_plane **plane_out, gco_face **face_out);
// The sector from alpha to beta: radial line, arc, radial line.
void create_revolution_sector_face(const revolution_frame *frame, int solid, int plane,
                                   const int edges[3], int sense, double alpha, double beta,
                                   const double *P, const double *D, gco_plane **plane_out,
                                   gco_face **face_out);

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
// ---- explosion of the instance structure ---------------------------------------------
// An instance matrix is twelve doubles: the ditto's 3 x 3 matrix times its
// scale, then its translation. Instance graphs come from the file: a detail
// placed inside itself, or nesting deeper than 64 levels, is reported and
// that instance dropped.

// Explodes the top-level dittos: their details' entities become top-level,
// transformed and coloured, and the block is compacted. 0, or -1 when a step
// failed (the pass goes on after most failures).
int remove_ditto_structure(gco_block *block);
// Flattens the nested instances of the detail into its member list: 0, or -1
// when the member list cannot be made or an instance was refused.
int explode_detail(gco_block *block, int detail);
// Moves the 'n' entities of a work block (groups through their members) and
// its motion frames; the sum of the step results.
int transform_detail_block(gco_block *work, const double *M);
// Moves every member of the detail: -1 when the slot is no detail, else the
// sum of the transform results.
int transform_detail_in_place(gco_block *block, int detail, const double *M);
// Moves the group's members not yet moved (flag 't' marks them moved).
int transform_group_members(gco_block *block, int group, const double *M);
int reset_group_member_flags(gco_block *block, int group);
// Gives the group's members (not faces, edges, vertices, nor solids while
// "RK_TGROUP_OFF" is set) the flag 'n' or 'g'.
int set_group_member_flags(gco_block *block, int group, char flag);
// V (twelve doubles) becomes V applied first, then M.
int transform_motion_matrix(const double *M, double *V);
// The ditto's colour, material values and material name onto the target.
int copy_material_attributes(gco_block *source, int ditto, gco_block *target, int t);
// 0 updated, else the result of adding a colour.
int set_colour_attribute(gco_data *slots, int id, int system, int value);
// Colours every face of the solid, its surface, edges and their curves.
void colour_brep_faces(gco_block *block, int solid, int system, int value);
// Key 99991001-99991015 or its code 1-15: 0 with the value, else -1.
int get_material_attribute(gco_data *slots, int id, double *out, int key);
// 0 updated, 1 added (also when adding failed), -1 an unknown key.
int set_material_attribute(gco_data *slots, int id, int system, double value, int key);
void matrix3_determinant(const double *m, double *det);

// ---- mirrored and scaled details -----------------------------------------------------

// One detail copy made for a factor.
struct detail_copy_entry {
  int new_detail;
  int source_detail;
  double factor;
};
// A PMI link record: the parent link that gathers copies of one entity, and
// their ids.
struct pmi_record {
  int key;
  std::vector<int> ids;
};

// Gives every instance that mirrors or scales its detail a normalised copy
// of it, shared per detail and factor; orphaned details are removed. 0, or
// -1 when a copy step failed.
int scale_and_mirror_details(gco_block *block);
int mirror_scale_detail_tree(gco_block *block, double parent_factor, int ditto,
                             std::vector<detail_copy_entry> &table);
int copy_mirrored_scaled_detail(gco_block *block, int detail, const char *name, int ditto,
                                double factor, double parent_factor, int *new_detail);
int remove_orphan_details(gco_block *block, int detail);
// The capture-to-annotation links inside a new copy of the detail: 0.
int relink_copied_pmi_captures(gco_block *block, int source, int copy);
void count_detail_pmi(gco_block *block, int detail, int top_level, int *captures, int *annotations);
void collect_detail_pmi(gco_block *block, int detail, int top_level,
                        std::vector<pmi_record> &captures, std::vector<pmi_record> &annotations);
// Index of the record with the key among records sorted by key, or -1.
int find_pmi_record(const pmi_record *records, int count, int key);
void relink_capture_attributes(gco_block *block, const std::vector<pmi_record> &captures,
                               const std::vector<pmi_record> &annotations);
// The text of "-scale<text>" in a copy's name: "%.6f" without its trailing
// zeros (2. and 0.5).
std::string detail_scale_text(double factor);

// ---- transform of primitive and constructive solids ------------------------------------
// The primitive's own data (the type-29 step of transform_entity): 0, the
// sum of its steps, or -1 for a sub-type that is not moved or a record that
// is missing.
int transform_psol(const double *M, const double *R, double s, gco_psol *psol);
// A new text (caller frees) reading as the expression times the factor.
char *scale_expression_text(const char *text, double value, double factor);
// The constructive solid's primitives and bounding surfaces.
int transform_csol(const double *M, const double *R, double s, gco_csol *csol, gco_block *block);
int transform_csg_primitive(const double *M, const double *R, double s, int id, gco_block *block);
int transform_csg_curve(const double *M, gco_data *slot);
// The type-29 and type-30 cases of transform_entity: the record, then (a
// primitive) the entities it refers to, each once and never a solid, or
// (under a mirror) the exchange of the half-space codes 4 and 5 of a
// constructive solid.
int transform_psol_entity(gco_block *block, int id, const double *M, const double *R, double s,
                          double det);
int transform_csol_entity(gco_block *block, int id, const double *M, const double *R, double s,
                          double det);
// ---- parametric trimming of surfaces ----------------------------------------------
// Cuts the surface entity in place to [start, end] of its u (v): psurfaces by
// knot insertion (the knots then start at 0), tabulated cylinders, surfaces
// of revolution and ruled surfaces (u only; relative positions) through
// their curves; planes, cylinders, cones, spheres and tori unchanged (0).
// -1 for another type or a failed cut.
int trim_surface_u(gco_block *block, int surface, double ustart, double uend);
int trim_surface_v(gco_block *block, int surface, double vstart, double vend);
// The members by surface type: a tabulated cylinder's generator (u) or
// directrix and bounds (v), a surface of revolution's generator (u) or
// angles (v), a ruled surface's rails at relative positions (u). 0 or -1.
int trim_tcyl_u(gco_tcylinder *tcyl, double ustart, double uend);
int trim_tcyl_v(gco_tcylinder *tcyl, double vstart, double vend);
int trim_srev_u(gco_srevolution *srev, double ustart, double uend);
int trim_srev_v(gco_srevolution *srev, double vstart, double vend);
int trim_rsurface_u(gco_rsurface *rsurface, double ustart, double uend);
// A generator's conic (angles), string (first two points, relative
// parameters) or pcurve (extents, cut): 0, or -1 for another kind.
int trim_generator(gco_generator *generator, double tstart, double tend);
// ---- new entities of a face split at the seams --------------------------------------
#include <vector>
// An edge made along a seam line: its vertices, the direction it was made in
// (1 rising, -1 falling position, 0 once a second face has taken it), its id
// (0 for a placeholder still to be made) and its side (1 to 6: u = umin,
// v = vmin, u = umid, v = vmid, u = umax, v = vmax).
struct seam_edge_record {
  int start, end, direction, edge, side;
};
// What the pieces of one split share.
struct split_work {
  gco_block *block = nullptr;
  int source_face = 0;        // its slot goes to the first piece
  gco_face *source = nullptr; // the face being split (the caller's)
  int closure = 0;            // 1 closed in u, 2 in v, 3 both
  split_box box{};
  int next_free = 0; // where free slots are looked for
  int corners[4] = {-1, -1, -1, -1};
  std::vector<seam_edge_record> records;
  // Per curve of the source face (flat entry order): piece 1 to 4, end
  // links (1..6 a side; 0 or below minus the curve it runs into), positions
  // along the sides, and how many faces took it.
  std::vector<int> pieces, uses;
  std::vector<int> links;        // 2 per curve: start, end
  std::vector<double> positions; // 2 per curve
  // Faces built so far (the first in the source face's slot), their pieces
  // and the parameter offsets of their surface copies.
  std::vector<int> faces, face_pieces;
  std::vector<double> offsets; // 2 per face
};
// The box value of a side (1 to 6).
double split_side_value(const split_box &box, int side);
// The first slot at or after start below the count without a header (or
// deleted), its attributes and relations freed; else the slot at the count,
// which grows by one (the block grown when full). -1 when memory runs out.
int find_free_slot(gco_block *block, int start);
// A vertex on the surface at the uv curve's first point: 0 or -1.
int create_vertex_at_uv(gco_block *block, int start, int surface, int solid, const gco_pcurve *uv,
                        int *vertex);
// Grid vertices at (umin, vmin), (umid, vmin), (umin, vmid), (umid, vmid).
int create_split_vertex(const split_box &box, gco_block *block, int start, int surface,
                        int vertices[4]);
// The grid vertices that the split curves' ends on the sides already reach.
void find_split_corner_vertices(split_work &work);
// The two-point uv line along the side from p0 to p1.
gco_pcurve *create_seam_uv_line(double p0, double p1, int side, const split_box &box);
// The 3-D curve along the side from p0 to p1 (vertex v0 to v1) and its edge
// of nfaces (1 or 2) faces, the first the face: 0 with *edge, or -1.
int create_surface_edge_curve(double p0, double p1, int side, split_work &work, int nfaces, int v0,
                              int v1, int face, int *edge);
// Reverses a conic, string or pcurve entity in place.
void reverse_curve_entity(gco_block *block, int curve);
// Fills entry position of the face with the seam edge from p0 to p1 from
// the start vertex to end (minus a vertex id, or a corner index 0..3),
// taking the neighbour's edge where there is one: 0 or -1.
int create_split_boundary_edge(double p0, double p1, int side, int start_vertex, int end,
                               split_work &work, gco_face *face, int position, int face_id);
// The piece's trimmed copy of the surface: 0 with its id and the offset of
// its parameters, or -1 ("Failure to copy surface ..." for a plane).
int copy_split_surface(int piece, split_work &work, int surface, int *new_surface,
                       double offset[2]);
// Inserts edges without geometry carrying uv lines (u0, v0, u1, v1) at the
// positions (the second moved on when after the first): 0, or -1 with the
// face as it was when memory runs out.
int insert_face_uv_line_edges(gco_face *face, int first, int second, int first_position,
                              int second_position, const double first_line[4],
                              const double second_line[4]);
// Twice the signed area the uv curve sweeps, integrated along v: 0 or -1.
int get_pcurve_v_area(gco_pcurve *pcurve, double *area);
// ---- split-face assembly ------------------------------------------------------------
// The face that starts with the curve: *face_id 0 takes the source face's
// slot, anything else a free one; on return its id. 0 or -1.
int assemble_split_face(split_work &work, int start_curve, int *face_id, double offset[2]);
int trace_split_face_boundary(split_work &work, int start_curve, std::vector<int> &curves,
                              int *new_edges);
int find_next_boundary_curve(const split_work &work, int side, double position, int piece,
                             int *next, int *new_edges);
int fill_split_boundary_gap(split_work &work, double a, int s0, int v, double b, int s1, int w,
                            int piece, gco_face *face, int *position, int face_id);
// The vertex at the start (selector -1) or end (+1) of curve index in the
// source face's direction; left as it was for a curve without an edge.
void get_curve_end_vertex(gco_block *block, const gco_face *source, int curve, int selector,
                          int *vertex);
// The face of quarter 1 for a surface closed both ways that no curve of
// the face reaches the seams of; it takes the source face's slot.
int create_quadrant_face(split_work &work, double offset[2]);
// ---- free-edge faces ------------------------------------------------------------------
// Builds the quarters that only free seam edges bound: 0 or -1.
int create_free_edge_face(split_work &work, int surface);
int find_free_edge_corners(const split_work &work, int record, std::vector<int> &list, int *first,
                           int *last);
int next_free_edge_corner(int from, int to, int direction, int *next, int *next_direction,
                          int *piece, int *next_side);
int trace_seam_edges_between_corners(const split_work &work, int from, int to, int direction,
                                     int side, std::vector<int> &list);
int fill_free_edge_face(split_work &work, const std::vector<int> &list, int surface, int face_id);
// Makes the placeholder record's seam edge in entry position of the face,
// named by this face and waiting for the quarter on its other side.
int create_free_edge_seam_edge(split_work &work, int record, int face_id, gco_face *face,
                               int position);
int define_free_edge(const split_work &work, int start_vertex, int end_vertex, int direction,
                     double *from, double *to, int *side);
// ---- internal domains and small edges of split faces -----------------------------------
// The loop of the untaken curve as a further domain of the piece's face
// that winds round it: 0, or -1 when it cannot be traced or memory runs
// out. A loop that no face of its piece winds round is reported and still
// kept: it goes to the face of its piece (else of any piece) that comes
// nearest to winding round it, so that the hole is not lost.
int assemble_internal_domain(split_work &work, int start_curve);
void remove_small_single_use_edge(split_work &work);
// Walks each loop of the face: where an edge's start vertex differs from the
// previous edge's end vertex but lies within the tolerance of it, the two
// vertices become one (a short edge between them goes with it). 0, or -1 when
// the entity is not a face or a merge fails.
int merge_face_loop_vertices(gco_block *block, int face, double tolerance);
int get_curve_entity_length(gco_block *block, int curve, double *length);
// ---- faces from seam splits -------------------------------------------------------------
// table: umin, vmin, umid, vmid, umax, vmax. The half (1 lower, 2 upper) of
// direction 1 (u) or 2 (v) the uv curve lies in; a curve along a seam line
// takes the half it bounds counter-clockwise and may move by a period: 0, or
// -1 for an unusable curve.
int classify_uv_curve_half(gco_pcurve *curve, const double table[6], int direction, int *half);
// 1 when the point lies on a seam line of a closed direction (u line 0, 2,
// 4; v line 1, 3, 5; -1 none), else 0.
int find_seam_line_of_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                            int *u_line, int *v_line);
int uv_turn_is_clockwise(const gco_pcurve *incoming, const gco_pcurve *outgoing);
// The side (1..6) and position on it of a start (end 1) or end (end 2) of a
// use of the quadrant on the seam lines: 0, or -1.
int locate_seam_boundary_point(const double table[6], int uclosed, int vclosed, const double uv[2],
                               int quadrant, int end, int *code, double *position);
// Builds the faces of the split from the work's links; the ids after the
// first (which keeps the source face's id) go into new_ids, at most room of
// them (-1 when more were made).
int create_split_faces(split_work &work, int *new_count, int *new_ids, int room);
// Cuts the face, whose edges are split at the seam lines, into its pieces:
// 0 (the face whole when no junction lies on a seam line), or -1 after a
// message. The source face's record is freed when it was split. New slots
// are looked for from search_start; *id_counter follows the block's count.
int build_split_seam_faces(gco_block *block, int face_id, int search_start, int *id_counter,
                           int uclosed, int vclosed, const gco_param_box *box, int *new_count,
                           int *new_ids, int room);
// ---- face orientation ----------------------------------------------------------------------
// Twice the signed uv area of the loop's curves with the gaps between them
// (and the closing chord with close 1), along u (1) or v (2): 0, or -1 for
// no such loop.
int get_loop_uv_area(gco_face *face, int loop, int close, int direction, double *area);
// The sum of the loops' signed areas, clockwise loops counting positive (a
// rightly oriented face is negative): 0 with the measure, or -1. The face's
// uv curves are as they were afterwards.
int check_face_orientation(gco_block *block, int face, double *measure);
// Moves curves of each loop that start a period from where the one before
// ended: 0, or -1 when a loop ends a period from its start.
int check_face_edges_connected(gco_face *face, int uclosed, int vclosed, const gco_param_box *box);
// ---- face validation ---------------------------------------------------------------------
// One face made valid: turned to run counter-clockwise in uv for the work,
// given uv curves, loops aligned and ordered, degenerate edges added, single
// edge loops split and, on a closed surface, the face cut at the seams; the
// ids of the new faces go into new_ids, at most room of them. Entities are
// taken from *counter. 0, -1 on failure, -2 when both passes adding
// degenerate edges failed.
int validate_face(gco_block *block, int face, int *lowest, int *counter, int *new_count,
                  int *new_ids, int room);
// The face turned over in place: sense and uses negated, uv curves reversed,
// each loop's entries in the opposite order.
void reverse_face(gco_face **face);
// ---- uv polygons ---------------------------------------------------------------------------
// The curves' points at degree steps through every span, concatenated: 0
// with a new array of *npoints (u, v) pairs (the caller frees it), or -1.
int sample_loop_uv_polygon(int count, gco_pcurve **curves, int *npoints, double **points);
// Against a closed counter-clockwise polygon: 1 on its boundary, 0 inside,
// -1 outside.
int point_in_uv_polygon(int npoints, const double *points, const double uv[2]);
// ---- services of the solid face validation pass ------------------------------------------
// The smallest id among the solid, its faces, their surfaces, edges, edge
// curves and vertices (ids of 0 or below ignored); -1 when not a solid.
int find_lowest_solid_entity_id(const gco_block *block, int solid);
// The faces and slots the seam splits of the solid's faces may add: 0, or
// -1 (both 0) when not a solid.
int estimate_closed_face_splits(gco_block *block, int solid, int *extra_faces, int *extra_slots);
// A surface-check point: the model point and its (u, v).
struct facet_point {
  double xyz[3];
  double uv[2];
};
// Appends a "FACET_POINT" attribute (key 241103) of the point and uv.
void add_facet_point_attribute(gco_data *slots, int face, const double point[3],
                               const double uv[2]);
// Gives the face the pending points inside its uv polygon or on its
// boundary; those strictly inside leave the list, boundary points stay for
// the neighbouring piece. Always 0.
int apportion_facet_points(gco_data *slots, int face, std::vector<facet_point> &pending,
                           const double *polygon, int npoints);
// Seam edge pairs taken off the face's loops (a face of only such a pair is
// omitted from its solid): 0, or the omission's result.
int prepare_closed_face(gco_block *block, int face);
// The (u, v) of the face's surface-check points from their model points: 0
// (also with surface checking off), or -1 when the face has none.
int map_facet_points_to_uv(gco_block *block, int face);
// The listed geometry entities copied into the next slots of the
// destination (others reported and skipped): 0, or -1 when it cannot grow.
int copy_entity_list(gco_block *block, const int *ids, int n, gco_block *destination);
// The surface-check points of ids[0] shared among it and the faces split
// from it (ids[1..n-1]) by where they lie on the surface before the split,
// copy_id in copy: 0, or -1 on exhausted memory.
int apportion_surface_check_data(gco_block *block, const int *ids, int n, gco_block *copy,
                                 int copy_id);

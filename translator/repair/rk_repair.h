// rk_repair: solid check and heal, face and edge repair, primitive solids and
// block copy and transform. So far it holds the curve services of the solid
// check that the geometry kernel calls, the block passes that the
// entity-to-viewer writer runs (least forms, but for the expanded-node test),
// and the services of the writer's solid fix-up: face omission, the topology
// check, block copies, and least forms of the face validation, the face
// extraction, the face edge data (planes only) and the heal passes.
//
// Results: closure tests write their flag and range and return nothing; the
// iterations return 0 when they converged, non-zero otherwise;
// has_expand_node_attribute answers 1 or 0; the block passes return 0 when
// they did all their work and -1 when some of it was not done (each says
// what in the progress file).
#pragma once

#include "rk_geometry.h"

// Installs the solid check's curve services in the geometry kernel; the
// program calls it once at start-up, before the kernel is used.
void rk_repair_install_kernel_calls(void);

// ---- numerics of the edge-curve fits -----------------------------------------------
// Solves m equations given as an augmented matrix (m rows of m + 1 values,
// destroyed) without row exchanges: 0, or -1 on a first pivot below 1e-7 or
// a later one below 1e-11, or below 1e-7 beside a value above 1.
int gauss_eliminate(double *matrix, int m, double *solution);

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

// ---- face and edge repair (least form: not built) -----------------------------------
// The face edge data is declared with the fix-up services below.
// On a closed surface, makes the face's parameter-space loops continuous.
void fix_closed_face_uv_loops(gco_block *block, int face);

// ---- block passes of the entity-to-viewer writer -----------------------------------
// Replaces every live primitive solid of the block by a boundary representation.
int convert_prim_solids(gco_block *block);
// Explodes the detail and ditto structure of the top-level dittos.
int remove_ditto_structure(gco_block *block);
// Gives every ditto that mirrors or scales its own transformed copy of the detail.
int scale_and_mirror_details(gco_block *block);
// 1 when the entity carries the EXPAND_NODE attribute (key 30001).
int has_expand_node_attribute(gco_data *slots, int id);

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
// 0 no exception, -1 exceptions (or not a solid), -2 with entity type errors;
// each exception is reported as a "#TMSG" information line.
int check_solid_topology(const gco_block *block, int solid);
// 1 the edge has not two faces, 3 a face does not hold it, else the sum of
// its two uses (0 when they run opposite ways).
int check_edge_face_orientation(const gco_block *block, int edge);
// 1 not a vertex, 2 the edge is not listed, 3 another solid, 0 good.
int check_vertex_edge_link(const gco_block *block, int vertex, int edge, int solid);
// 0 when the solid is acceptable (or "RKC_VALIDATE" is "OFF"), else non-zero;
// RK_NOT_BUILT when its faces could not be validated (nothing found wrong).
int validate_solid_faces_block(gco_block *block, int solid);
// Each face of the solid as a new single-face open solid of the same block:
// 0, or -1 when any face (or the solid) failed.
int extract_solid_faces(gco_block *block, int solid);
// One face: 0 with *new_solid; -1 missing data, -2 its solid does not list
// it, -3 out of memory; slots added by a failed attempt are released.
int extract_face(gco_block *block, int face, int *new_solid);
// Trims the edges of a face just extracted where their curves cross: 0, or -1
// when the slot is not a face or the trimming could not be done.
int trim_extracted_face_edges(gco_data *slots, int face);
// The parameter-space curves of the face's loops: 0, or -1 when a position
// failed (its previous curve kept). The tolerance form takes the fitting
// tolerance in model units and reports only with verbose 1.
int generate_face_edge_data(gco_block *block, int face);
int generate_face_edge_data_tol(gco_block *block, int face, double tolerance, int verbose);
// Heal passes of a solid and of one face: 0, or -1 when not done.
int heal_solid(gco_block *block, double tolerance, int solid);
int heal_face(gco_block *block, int face, double tolerance);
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
// Geometric check of the solid at the index of the slots: 0 nothing found.
int check_solid_geometry_default(gco_data *slots, int solid);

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

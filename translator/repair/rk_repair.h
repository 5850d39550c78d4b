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

// ---- curve services of the repair passes ------------------------------------------
// closed is 1 for an arc or ellipse whose sweep is 2 pi within 1e-5; the
// range is the start and end angle.
void check_conic_closed(const gco_conic *conic, int *closed, double *start, double *end);
// closed is 1 when the ends meet within 0.001 (tightened tenfold, at most
// four times, while the curve collapses onto them); the range is the
// pcurve's extents.
void check_pcurve_closed(const gco_pcurve *pcurve, int *closed, double *start, double *end);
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
// Turns every group reached from the top level or from a detail into a
// detail placed by a new identity instance ("PARENT DITTO" on the former
// group names it); a group member of the holder (a detail or group) becomes
// such an instance.
void convert_groups_to_details(gco_block *block);
void convert_group_members_to_dittos(gco_block *block, int holder);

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
// The solid with its faces, edges, vertices and geometry into the next slots
// of out (renumbered); -1 when it names an entity it cannot hold.
int copy_brep_block(gco_block *block, int solid, gco_block *out);
// Appends copies of the source's live entities, renumbered; -1 on failure
// (the target as it was).
int copy_gco_block(gco_block *source, gco_block *target);
// Deletes the slot's entity and frees its header: the slot is fresh again.
void release_gco_slot(gco_data *slots, int id);

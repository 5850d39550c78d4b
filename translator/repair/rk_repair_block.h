// Block passes of the entity-to-viewer writer: the change list, the solid check and fix-up, edge
// deletion and vertex merging, analysis attributes, block copy and move, groups into details. Part
// of rk_repair.h, which includes every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

#include "rk_repair_face_loops.h"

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

// The instance structure: explosion, mirrored and scaled details, and the transform of primitive
// and constructive solids. Part of rk_repair.h, which includes every topic.
#pragma once

#include <string>
#include <vector>

#include "rk_geometry.h"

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

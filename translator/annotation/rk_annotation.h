// rk_annotation: the annotation and view writer and the annotation stroking.
#pragma once

#include "gco.h"
#include "kvf.h"
#include "kvf_as.h"
#include "rk_geometry.h"
#include "rk_captures.h"
#include "rk_annotation_pmi.h"
#include "rk_annotation_markups.h"
#include "rk_stroke.h"

// The annotation pre-pass and stroking over the block, as the option settings
// "pp_pmi", "stroke_pmi", "stroke_all_pmi" and "write_stroked_pmi" ask. With
// a dump name the block is also written as "<name>.pp" after the pre-pass and
// "<name>.stroked" after stroking. No result.
void stroke_pmi_block(gco_block *block, const char *dump_name);

// ---- the writer's calls --------------------------------------------------------------
// Installs the services of this library that the entity-to-viewer writer
// calls (capture and visibility bookkeeping, view registration, view write).
void rk_annotation_install_writer_calls(void);

// ---- annotation visibility manager -------------------------------------------------------
// Process-wide, kept until the block's views are written. With the option
// "disable_captures" the view records are not kept and the reset does nothing.
class PMIVisibilityManager;
PMIVisibilityManager *pmi_visibility_instance(void);
void pmi_visibility_set_view_prefix(int view, const char *prefix); // the first prefix stays
void pmi_visibility_set_view_name(const char *name, int view);
void pmi_visibility_add_view_pmi(int annotation, int view);
// The view id is the integer after the name's last '_'; nothing without one.
void pmi_visibility_add_capture_pmi(int annotation, const char *capture);
void pmi_visibility_mark_leader(int annotation);
int pmi_visibility_has_leader(int annotation);
// Centres are kept in single precision, the id too.
void pmi_visibility_set_box_centre(int annotation, double x, double y, double z);
int pmi_visibility_get_box_centre(int annotation, double *x, double *y, double *z);
int pmi_visibility_view_pmi_count(int view);      // -1 for a view without entry
int pmi_visibility_get_view_pmi(int view, int i); // -1 out of range
const char *pmi_visibility_get_view_prefix(int view);
const char *pmi_visibility_get_view_name(int view);
// The value stored under the key (a view id in text) in the view names
// table, as an integer; -1 for a null key or one that is not there.
int pmi_visibility_get_view_id(const char *key);
void pmi_visibility_reset(void);
void pmi_visibility_dump(void);
// ---- assembly capture manager ------------------------------------------------------------
// Process-wide; with "disable_captures" every addition is ignored and every
// query answers 0.
class AssemblyCaptureManager;
AssemblyCaptureManager *capture_manager_instance(void);
void capture_manager_add_root_ditto(int ditto);
void capture_manager_add_root_capture(int capture);
void capture_manager_add_ditto_child(int ditto, int child); // child -1: none
void capture_manager_add_ditto_detail(int ditto, int detail);
void capture_manager_add_detail_pmi(int detail, int annotation);
void capture_manager_add_capture_pmi(int capture, int annotation);
void capture_manager_add_capture_detail(int capture, int detail);
// Derives each detail's captures and the depth-first instance levels.
void capture_manager_build(void);
void capture_manager_reset(void);
void capture_manager_dump(void);
int capture_manager_get_capture_detail(int capture); // 0 when none
int capture_manager_level_count(void);               // ints: twice the entries
int capture_manager_get_level_ditto(int position, int *level, int *ditto);
int capture_manager_root_capture_count(void);
int capture_manager_get_root_capture(int i, int *capture);
int capture_manager_ditto_capture_count(int ditto);
int capture_manager_get_ditto_capture(int ditto, int i); // -1 out of range

// ---- view registration --------------------------------------------------------------------
// The current capture list (null when none); a list whose written flag is 1
// is destroyed by the next registration or release.
Captures_Data *current_capture_list(void);
// The slot of id when slots are those of the block being written and id
// lies in it, else null: every id read from the file (an instance's detail,
// a detail's members, a view's mask, a capture's annotations) goes through it.
gco_data *view_slot(gco_data *slots, int id);
// The slot array of the block whose views are being written.
void set_view_write_block(gco_data *slots);
gco_data *view_write_block(void);
// Registers a live view entity (type 46): its list index, or -1.
int register_view_3d(gco_data *slots, int slot);
void release_view_list(void);
void delete_captures_data(Captures_Data *list);
// The unit quaternion (x, y, z, w) of the rotation in the upper-left 3 x 3 of
// a row-major 4 x 4 matrix; 0.
int matrix_to_quaternion(const double *matrix4, double q[4]);
// The attributes of key 444445, type 'd', the name and exactly three values:
// the last one's values into out; their number.
int get_vector_attribute_3(const attribute_list *list, const char *name, double out[3]);

// ---- view placement, boxes and shown components -------------------------------------------
// The release number of the source CAD system (R24SP2 gives 24), 0 when the
// block's design does not say.
int get_source_cad_release(gco_data *slots);
// V (4 x 4, row vectors) follows the instance path from the top-level ditto
// down to the first ditto of the detail: V = T_top ... T_a V. 1 when changed.
int update_view_orientation(gco_data *slots, int detail, double V[16]);
int apply_ditto_path_transform(gco_data *slots, int target, int current, double V[16]);
// V becomes T V, T the ditto's matrix (3 x 3 then translation) as a 4 x 4.
void multiply_ditto_transform(double V[16], const double *matrix);
// Called with the slots and id -1 first to record the block.
int is_dependent_entity(gco_data *slots, int id);
int is_leaf_node(gco_data *slots, int id);
int is_mbd_ditto(gco_data *slots, int ditto);
// The boxes of annotations for a view's zoom: 1 when not empty.
int view_dim2_bbox(gco_data *slots, int n, const int *ids, gco_extent_box box);
int view_entities_bbox(gco_data *slots, int n, const int *ids, gco_extent_box box);
// The dittos shown in a view (its related-entity mask, or every ditto); a
// new array (caller frees) and its count.
int collect_view_geometry_components(gco_data *slots, int view, int **out);
int get_attribute_22200(gco_data *slots, int id);
int get_parent_ditto_id(gco_data *slots, int id);
void print_bit_mask(const unsigned char *mask, int bits);

// ---- capture annotation transforms ---------------------------------------------------------
// The frames of an annotation that faces away from a capture and the flip
// that turns it: 1 when it is to be turned.
int capture_pmi_transform(gco_data *slots, int view, int annotation, double C[9], double P[9],
                          double Pinv[9], double F[9], double ROT[9]);
// T(c) P^-1 F ROT P T(-c), its translation moved to the fourth row.
void capture_pmi_view_transform(const double centre[3], const double C[9], const double P[9],
                                const double Pinv[9], const double F[9], const double ROT[9],
                                double out[16]);
int get_dim2_text_frame(gco_data *slots, int id, double P[9]);
int get_view3d_axes(gco_data *slots, int id, double C[9]);
int get_dim2_text_angles(gco_data *slots, int id, double ROT[9]);
int invert_matrix3(const double m[9], double out[9]);
int invert_matrix3_by_minors(const double m[9], double out[9]);
double round_to_hundredths(double x);
int matrices_equal_rounded(const double a[9], const double b[9]);
int classify_rotation(const double m[9]);
void negate_half_turn(const double m[9], double out[9]);
void matrix3_multiply(const double a[9], const double b[9], double out[9]); // out = b a
void matrix4_premultiply(const double a[16], double m[16]);                 // m = a m
int is_noa_dimension(gco_data *slots, int id);
void rotate_about_centre(double c[3], const double R[9]);
void log_global_capture_transform(const double c[3], const double R[9]);

// ---- capture layer states ------------------------------------------------------------------
// Names (kept until the next call): the annotation's id text or "PMI_%d",
// "Leader_..." of it, the ditto's component id or ditto id, "qxCaptureId_%d".
const char *get_pmi_layer_name(gco_data *slots, int annotation);
const char *get_leader_layer_name(gco_data *slots, int annotation);
const char *pmi_layer_name_from_id(int annotation);
const char *leader_layer_name_from_id(int annotation);
const char *get_ditto_comp_id_text(gco_data *slots, int ditto);
const char *capture_layer_name(int capture);
int get_ditto_comp_id(gco_data *slots, int ditto);
int is_component_hidden_in_view(int ditto, int count, const int *components);
void add_capture_layers_to_view(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                                kvfAuthorStateItem *item, const char *name, int view, int count,
                                const int *components);
void add_part_capture_layer_states(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                                   kvfAuthorStateItem *item, const char *name, int view);
void _add_capture_layers_to_qxa_line(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                                     kvfAuthorStateItem *item, int view, int capture);
void _add_capture_layers_to_qxa_assy_level(kvfFile *file, kvfAssembly *node,
                                           kvfComponentState *parent, kvfAuthorStateItem *item,
                                           int view, int length, int count, const int *components);
int add_ditto_capture_layers(kvfFile *file, kvfAssembly *node, kvfComponentState *state,
                             kvfAuthorStateItem *item, int view, int ditto, int count,
                             const int *components);

// ---- views --------------------------------------------------------------------------------
// Writes the registered views as the viewer's views with their model view
// states; -1 when captures are disabled or no list exists, else 0.
int put_pmi_views_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto);
void put_view_qx(kvfFile *file, kvfAssembly *node, int index, const char *name, int view,
                 const double V[16], int ditto, int count, const int *components);
// 0 views without camera, 1 views, 2 captures without camera (attribute
// 30312); with camera_test a view with a usable camera answers 0.
int is_view3d_a_view(gco_data *slots, int view, int camera_test);
int view_has_camera(int view);
int apply_view_zoom_pan(int view, const double V[16], double zoom[2], double pan[2]);
void put_section_plane_qx(kvfFile *file, kvfComponentState *state, const char *name,
                          const double origin[3], const double normal[3]);
int get_view_id_text(int view, const char **text);
double camera_target_distance(gco_data *slots, int view); // metres
double get_view_angle_attribute(gco_data *slots, int view);
char *get_view_kind_attribute(gco_data *slots, int view); // caller frees
int get_vector_attribute(const attribute_list *list, const char *name, double out[3]);
int get_named_vector_attribute(const attribute_list *list, const char *name, double out[3]);
int find_vector_attribute(const attribute_list *list, const char *name, double out[3]);
int get_text_attribute_by_key_ex(const attribute_list *list, int key, const char **out);

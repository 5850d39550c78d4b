// rk_annotation: the annotation and view writer and the annotation stroking.
#pragma once

#include "gco.h"
#include "kvf.h"
#include "rk_captures.h"

// The annotation pre-pass and stroking over the block, as the option settings
// "pp_pmi", "stroke_pmi", "stroke_all_pmi" and "write_stroked_pmi" ask; extra
// is unused (pass null). No result.
void stroke_pmi_block(gco_block *block, void *extra);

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

// ---- views --------------------------------------------------------------------------------
// Writes the registered views as the viewer's views; -1 when captures are
// disabled or no list exists.
int put_pmi_views_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto);

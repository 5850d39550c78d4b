// Helpers shared by the writer's topics: checked entity access, attribute
// look-ups by name, the monitor channel and the recipe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gco.h"
#include "rk_shell.h"
#include "rk_writer.h"

struct kregNode;

// Monitor topic of the program module for the writer's lines.
constexpr uint32_t RK_WRITER_MONITOR = 0x10;

// The block being written (null without one) and its entity count (0 without one).
gco_block *writer_block(void);
int writer_entity_count(void);
// 1 when id names a slot of the block being written that holds a live entity.
int writer_is_live(const gco_data *slots, int id);
// The type of a live entity, else -1.
int writer_type(const gco_data *slots, int id);
// The body of a live entity of the type, else null.
void *writer_body(const gco_data *slots, int id, int type);
// The first value of the first attribute of the name and value type 't', or null.
const char *writer_text_attribute(const gco_data *slots, int id, const char *name);
// The first attribute of the name, or null.
const attribute *writer_named_attribute(const gco_data *slots, int id, const char *name);
// 1 when the entity has an attribute of the key.
int writer_has_key(const gco_data *slots, int id, int key);

// A line of the program module's monitor (topic 0x10).
void writer_monitor(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The node of the recipe's adapter keys, or null.
kregNode *writer_recipe(kvfFile *file);
// 1 when the environment variable is set.
int writer_env(const char *name);

// The component nodes' detail tags, forgotten at the start of every block.
void set_component_detail_tag(kvfAssembly *node, int detail);
void clear_component_detail_tags(void);

// The entity writers of one entity type, shared by the block dispatch and the
// component walk. design is the owner id handed to the solid writer; scope
// the detail whose edges name a wire edge (-1: the whole block).
void write_entity_qx(kvfFile *file, kvfAssembly *node, gco_block *block, int slot, int verbose,
                     int design, int multi_solid, int scope = -1);
// A solid (or faceted solid) into the node, or with a child name into that
// child of it, which then takes the attributes of the entity attributes.
void write_solid_qx(kvfFile *file, kvfAssembly *node, gco_block *block, int slot, int verbose,
                    int owner, const char *child, int attributes);
// The first live edge member of the detail on the curve, or -1.
int find_detail_edge_of_curve(gco_block *block, int detail, int slot);
// 1 when other is a solid (types 26 to 28) besides slot with the same name.
int solid_shares_name(gco_data *slots, int slot, int other, const char *name);
// The child name of a solid of a multi-solid detail: its name, made unique
// within the detail by its slot, or "solid-<slot>"; without "expand_partMB"
// the previous answer (null before any). Valid until the next call.
const char *get_detail_solid_name(gco_block *block, int detail, int slot);

// Solid fix-up, healing and edge-curve validation: fixup_solids 0, or -3
// faces omitted, -2 solids split into single-face solids, -1 other errors.
void validate_3D_edgecurves(gco_block *block);
int fixup_solids(gco_block *block);
void _put_gco_block_qx_fixup_faces(gco_block *block);
void heal_block_data(gco_block *block);

// Hide state of a hidden ditto from the hiding option (1 to 4).
uint8_t writer_hide_state(void);

// Component identifiers: flush_component_ids 1, or 0 when the translation
// stops. A unique-id path is the chain of identifiers in lower-case
// hexadecimal joined by "!"; a path map the lower-cased list of entries
// "<new id in hexadecimal>,<path>" separated by ';'.
void create_occurrence_tree(gco_block *block);
int flush_component_ids(gco_block *block);
void read_component_id_path_maps(gco_block *block);
void walk_uid_paths(gco_block *block, int owner, std::string &path, const std::string &map);
void _put_gco_block_qx_store_new_zmb_id(int ditto, const std::string &map, const std::string &path);
void update_zmb_unique_ids(gco_block *block);
void append_uid_path(std::string &path, int identifier);
void delete_uid_path(std::string &path);
// 0, or -1 when the detail is no detail.
int _create_occurrence_tree_addItemToDetail(gco_block *block, int detail, int entity);
void print_instance_tree(gco_block *block, const char *title, int unused);
void dump_assembly_tree(gco_block *block);

// ---------------------------------------------------------------------------
// Block preparation passes (prep.cpp). has_infinite_attribute and
// _put_gco_block_qx_check_bad_data answer 1 or 0.
// ---------------------------------------------------------------------------

void flush_part_material(gco_block *block);
void add_default_density_multi_solid(gco_block *block);
int has_infinite_attribute(gco_data *slots, int slot);
int _put_gco_block_qx_check_bad_data(gco_block *block);
int _put_gco_block_qx_remove_groups(gco_block *block);
int _put_gco_block_qx_fix_int_names(gco_block *block);
int _put_gco_block_infinite_strings(gco_block *block);
void _put_gco_block_qx_omit_large_faces(gco_block *block);
int _put_gco_block_add_parent_pointers(gco_block *block, int slot);
void _put_gco_block_add_zoomable_pmi_pointers(gco_block *block, int slot);
// Side outputs (alt_files.cpp, motion.cpp): the alternative output files
// the job asks for, packed into its output archive, and the motion files of
// "write_animations" in the directory under the name given (defaults when
// null or empty).
void put_alternative_op_files(kvfFile *file);
void put_motion_file(gco_block *block, const char *directory, const char *name);

// Geometry writers (each returns the kit record, or null when none was made).
struct kglDatumPoint;
struct kglDatumAxis;
struct kglDatumCsys;
struct kglCurve;
struct kglSurface;
struct kglMarkup;
struct kvfViewable;
kglDatumPoint *WR_Point_to_qx(gco_data *slots, int slot, int verbose);
kglCurve *WR_Curve_to_qx(gco_data *slots, int slot, int verbose);
kglDatumAxis *WR_Datum_Line_to_qx(gco_data *slots, int slot, int verbose);
int is_datum_axis_line(gco_data *slots, int slot);
void set_line_style_attrs_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int slot);
// Curve writers by entity kind; WR_Conic_to_qx turns a hyperbola or parabola
// into a parameter curve in place: 0, or the conversion's error code.
int WR_Conic_to_qx(gco_data *slots, int slot);
kglCurve *WR_Arc_to_qx(gco_data *slots, int slot, int verbose);
kglCurve *WR_Ellipse_to_qx(gco_data *slots, int slot, int verbose);
kglCurve *WR_PCurve_to_qx(gco_data *slots, int slot, int verbose);
kglCurve *WR_String_to_qx(gco_data *slots, int slot, int verbose);
// A kit NURBS curve of a parameter curve: the stored knots with both ends
// repeated once more, the points plus the origin, the first coordinate taken
// to (x * scale + offset); the coordinates are multiplied by the weight when
// the curve is rational or weight_always is set. Null when it cannot be built.
// A copy of the pcurve over the range it uses: cut to its extents when its
// trim flag is set, else whole; null when the cut fails (the kernel says why).
gco_pcurve *writer_used_pcurve(const gco_pcurve *pcurve);
kglCurve *writer_nurb_curve(const gco_pcurve *pcurve, bool weight_always, double scale,
                            double offset);
// Line-style attributes of the annotation writer: 1 with the value, else 0
// with -1 (style number, key 11111) or 0 (width in millimetres, key 11112).
int get_line_style_attribute(gco_block *block, int slot, int *number);
int get_line_width_attribute(gco_block *block, int slot, double *width);
kglSurface *WR_PSurface_to_qx(gco_data *slots, int slot, int verbose);
kglSurface *WR_Plane_to_qx(gco_data *slots, int slot, kglSurface **surface, int verbose);
kglSurface *WR_Sphere_to_qx(gco_data *slots, int slot, int verbose);
kglSurface *WR_Torus_to_qx(gco_data *slots, int slot, int verbose);
int WR_Brep_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                  int owner);

// Multi-body expansion: each body of a multi-body part into a component of
// its own. The node makers return the new instance (-1, or 0 for an empty
// geometry list, when none was made); set_ditto_detail 1 when it linked them;
// the name getters a buffer valid until the next call, or null.
void expand_gco_multi_bodies(gco_block *block, const char *input_name);
void expand_part_detail(gco_block *block);
void expand_part_solids_in_block(gco_block *block, const char *input_name, int before);
int expand_part_solid_node(gco_block *block, int solid, int ordinal, const char *part, int bodies);
int expand_part_geom_node(gco_block *block, const int *items, int count, const char *part,
                          int bodies);
void copy_solid_attributes_to_node(gco_block *block, int solid, int detail);
int add_expanded_ditto(gco_block *block, const char *name);
int add_expanded_detail(gco_block *block, const char *name);
int set_ditto_detail(gco_block *block, int ditto, int detail);
const char *get_detail_name(gco_block *block, int slot);
const char *get_solid_name(gco_block *block, int slot);
int is_multi_face_open_solid(gco_block *block, int slot);

// Surface writers of faces (WR_Surface_to_qx, WR_Cone_to_qx and
// WR_Cylinder_to_qx: the kit surface or null). The conversions replace a
// face's surface entity in the block by a parametric one: 0, or -1 on
// failure (error bit 1 set where a face surface failed); a slot of another
// kind is left alone with 0.
struct gco_param_box;
kglSurface *WR_Surface_to_qx(gco_data *slots, int face, int verbose);
kglSurface *WR_Cone_to_qx(gco_data *slots, int slot, const gco_param_box *box, int verbose);
kglSurface *WR_Cylinder_to_qx(gco_data *slots, int slot, const gco_param_box *box, int verbose);
int convert_bezier_surface(gco_data *slots, int face);
int convert_face_analytic_surface(gco_data *slots, int face);
int convert_swept_surface_to_psurface(gco_data *slots, int slot);
// Knot repairs of a kind-'n' parametric surface (others are left alone).
void normalise_psurface_knots(gco_psurface *psurface);
void snap_psurface_end_knots(gco_psurface *psurface);
// The face's boundary entries, 0 when its counts cannot be trusted.
int writer_face_entry_count(const gco_face *face);

// B-rep writer: faces, edges and coedges (null when none was made). shared
// is the full-topology list of edges used once so far, or null.
struct kglFace;
struct kglEdge;
struct kglEdgeList;
kglFace *WR_Face_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int face,
                       int colour_system, int colour_value, int verbose, kglEdgeList *shared);
kglEdge *WR_Edge_to_qx(gco_data *slots, int edge, int direction, kglEdgeList *shared);
kglEdge *WR_Degen_Edge_to_qx(gco_data *slots, int vertex, int direction, kglEdgeList *shared);
kglCurve *WR_Coedge_PSCurve_to_qx(gco_data *slots, int surface, const gco_pcurve *pcurve,
                                  const gco_param_box *box);
void add_texture_test_square_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int face,
                                kglFace *kit_face);
// Questions: 1 or 0.
int is_non_manifold_solid(gco_data *slots, int solid);
int is_3d_curve_face(int face);
// The faces that the edge-curve validation marks for 3-D curves; emptied by
// the validation before it walks the block.
void add_3d_curve_face(int face);
void clear_3d_curve_faces(void);
// Datum planes: is_datum_plane 1 or 0; create_Datum_Plane the face or null.
int is_datum_plane(gco_data *slots, int face);
kglFace *create_Datum_Plane(gco_data *slots, int face);
// The surface check: surf_check_open_log 1 when the log was opened,
// surf_check_summary 1 when one was open (both start the counts anew);
// surf_check_face 0; surf_check_gap 1 for a green or red point, 0 beyond the
// gap limit (counted as a calculation error with count_errors).
int surf_check_open_log(const char *path);
int surf_check_summary(void);
int surf_check_face(kvfFile *file, kvfAssembly *node, kglSurface *surface, gco_data *slots,
                    int face);
void surf_check_point(kvfFile *file, kvfAssembly *node, const double sample[3],
                      kglSurface *surface);
int surf_check_gap(const double sample[3], const double point[3], int *red, int count_errors);
void plot_surf_check_point_qx(kvfFile *file, kvfAssembly *node, const double point[3], int red);
void select_surf_check_appearance_qx(kvfFile *file, int red);
void save_current_appearance_qx(kvfFile *file, int save);
int WR_Fsol_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int slot, int verbose);
// Drawings: WR_Drawing_to_qx a new viewable or null; is_root_drawing and
// is_image_drawing_file 1 or 0.
kvfViewable *WR_Drawing_to_qx(kvfFile *file, gco_data *slots, int slot, int verbose);
void check_dxf_drawing(gco_data *slots, int slot);
int is_root_drawing(gco_data *slots, int slot);
void collect_drawing_sheets(gco_data *slots, int slot, std::vector<int> &sheets);
void add_drawing_sheets_qx(kvfViewable *viewable, gco_data *slots, int slot);
void add_drawing_sheet_multi_qx(kvfViewable *viewable, gco_data *slots, int slot);
void create_drawing_sheet_qx(kvfViewable *viewable, gco_data *slots, int slot);
int is_image_drawing_file(const char *path);
// Axis systems: the system (null when none was made) and its label markup
// through markup, which the caller adds or destroys even without a system.
kglDatumCsys *WR_Datum_Csys_to_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int slot,
                                  kglMarkup **markup);
kglDatumCsys *WR_Comp_Datum_Csys_to_qx(gco_data *slots, int slot, kglMarkup **markup);

// Annotation helpers: rk_writer.h (the annotation writer uses them).
void set_annotation_search_bound(int count);
// The annotation writer's rendered test (dim2_has_stroked_data); 0 while that
// writer has installed none (or no stroked writer), so every annotation takes
// the non-stroked path.
int writer_pmi_stroked(gco_data *slots, int slot);

// Annotation and capture services of the annotation writer, reached through
// the call table of rk_writer.h (writer_pmi()).

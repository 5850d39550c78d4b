// rk_writer: the entity-to-viewer writer, which turns the entity block of one
// conversion into the viewer model of the output-file object: one library
// component per detail, one instance per ditto, the top-level entities as
// geometry of the root, with names, attributes and appearances.
//
// Entity ids handed to these functions are checked against the block being
// written (set by put_gco_block_qx, or by set_writer_block for a caller that
// uses the pieces alone); an id outside it counts as a missing entity.
// Writer state is process-wide and used by one conversion at a time.
#pragma once

#include "gco.h"

struct kvfFile;
struct kvfAssembly;
struct kappAppearance;

// ---------------------------------------------------------------------------
// Block writer driver. put_gco_block_qx: 0 when all went well; otherwise -7
// the component identifiers failed (nothing written), -4 structure errors, -6
// the error bit of a face surface, -5 write errors counted, or the fix-up
// result -1 to -3. Questions answer 1 or 0; the others return what is said.
// ---------------------------------------------------------------------------

int put_gco_block_qx(kvfFile *file, const char *output_name, gco_block *block, int verbose);

// The annotation and view writer's services that the writer calls while it
// walks a block. That writer stands above this library and installs its
// calls at start-up (rk_annotation_install_writer_calls); until then, and for
// a call it leaves null, the writer's own defaults answer: they keep nothing
// and count what would reach the viewer files as a write error.
// The rendered test (dim2_has_stroked_data) and the stroked annotation writer
// have no default: without the test every annotation takes the
// non-stroked path.
struct rk_writer_pmi_calls {
  void (*add_root_ditto)(int ditto);
  void (*add_ditto_child)(int ditto, int child);
  void (*add_ditto_detail)(int ditto, int detail);
  void (*add_capture_pmi)(int view, int annotation);
  void (*add_capture_detail)(int view, int detail);
  void (*add_detail_pmi)(int detail, int annotation);
  void (*add_root_capture)(int view);
  void (*set_view_prefix)(int view, const char *prefix);
  void (*set_view_name)(const char *name, int view);
  int (*register_view_3d)(gco_data *slots, int view);
  void (*release_view_list)(void);
  int (*put_pmi_views_qx)(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto);
  int (*dim2_has_stroked_data)(gco_data *slots, int slot);
  int (*put_pmi_stroke_data_qx)(kvfFile *file, kvfAssembly *node, gco_data *slots, int count,
                                int slot, int ditto);
  int (*put_non_stroked_pmi_qx)(kvfFile *file, kvfAssembly *node, gco_data *slots, int slot);
  // A block's writing starts: what the annotation writer keeps of a block
  // (its indexes and caches) is dropped.
  void (*begin_block)(void);
};
// Annotation helpers. is_flat_to_screen_text takes an annotation's record;
// it, is_pmi_flat_to_screen and get_dim2_assoc_dim2 answer 1 or 0, the last
// with the index-th associated annotation of slot in *found (owner: a ditto
// or detail to search first, or -1 for the block below the search bound).
int is_flat_to_screen_text(const gco_dimension2 *annotation);
int is_pmi_flat_to_screen(gco_data *slots, int slot);
int get_dim2_assoc_dim2(gco_data *slots, int owner, int slot, int index, int *found, int standard);
// The installed calls, the defaults where none is installed.
const rk_writer_pmi_calls &writer_pmi(void);
// Installs the non-null calls of the table (copied); null puts every default
// form back.
void set_writer_pmi_calls(const rk_writer_pmi_calls *calls);
// The block whose slots the writer's functions index (null: none).
void set_writer_block(gco_block *block);
// The block being written, null without one.
gco_block *writer_block(void);
void set_locator_filter(kvfFile *file, const char *output_name);
void set_assembly_materials_option(gco_block *block);
void set_flexible_assy_flag(gco_block *block);
int ditto_has_child_dittos(gco_block *block, int slot);
void _put_gco_block_qx_check_set_globals(kvfFile *file);
void _put_gco_block_qx_special_alt_file_types(const char *output_name);
int _test_for_just_design_ent(gco_block *block);
// Always 0.
int write_empty_part_qx(kvfFile *file, kvfAssembly *node, const char *output_name);
// The diagonal of the box of the entities that the model-size mode measures
// ("RK_RODOZORA_MODEL_BBOX_VALUE" when positive); 0 when nothing was measured.
double get_model_bbox_size(gco_block *block);
void _gco_qx_resize_block(gco_block *block);
void list_detail_part_names(gco_block *block);
void name_root_component(kvfAssembly *node, gco_block *block);
// A copy owned by the writer until the next call, or null.
const char *get_zmb_short_name(gco_block *block, int slot);

// Process-wide values the driver sets for the later steps of one conversion.
struct rk_writer_globals {
  char comp_id_attr_name[80]; // empty: none
  const char *locator_filter; // option value or recipe "locatorFilter"; null none
  int part_data;              // 1 when the block holds no live ditto
  int flexible_assy;          // 0..3
  int pmi_assoc_old;          // pre-R19 annotation associations
  int min_mem_not_supported;  // a CATPart root or input switched minimum memory off
  int min_mem_on;
  int large_plane_limit;      // metres
  char *alt_file_jt;          // "<output>.jt" when JT alternative files are requested
  char *alt_file_pdf;         // "<output>.pdf" for 3D PDF
  int block_size;             // the recorded block size
  int source_code;            // the block's CAD-system code, -1 before the first block
  int pre_expansion_count;    // entity count before multi-body expansion
  int current_material_ditto; // -1 none
  int error_word;             // bit 1: a face surface failed to convert
  int translation_mode;       // 1 in minimum-memory mode
  int expanded;               // check_expanded_node's answer for the last detail
};
extern rk_writer_globals writer_globals;

// ---------------------------------------------------------------------------
// Structure writer: components and instances. 0, or -1 on failure;
// create_external_ref_qx 1 when it made the instance itself.
// ---------------------------------------------------------------------------

int put_structure_qx(kvfFile *file, kvfAssembly *parent, gco_data *slots, int ditto, int **details,
                     int *count, int source_code, int verbose);
int create_component_qx(kvfFile *file, kvfAssembly *parent, gco_data *slots, int detail, int ditto,
                        int **details, int *count, int source_code, int verbose);
int create_assy_instance_qx(kvfFile *file, kvfAssembly *parent, const double transform[16],
                            gco_data *slots, int detail, int ditto, int verbose);
int create_external_ref_qx(kvfFile *file, kvfAssembly *parent, const double transform[16],
                           gco_data *slots, int detail, int ditto, int **details, int *count,
                           int source_code, int verbose);
void check_expanded_node(gco_data *slots, int detail);
int is_flexible_assy(gco_data *slots, int id);
// The detail id a component node was made for, -1 for any other node.
int get_component_detail_tag(const kvfAssembly *node);

// ---------------------------------------------------------------------------
// Component names and source files. Names go into a caller's buffer of
// RK_NAME_BUFFER_SIZE bytes, cut to fit.
// ---------------------------------------------------------------------------

enum { RK_NAME_BUFFER_SIZE = 4096 };
// 0 with the name in the buffer, -1 when there is neither "MPARTNAME" nor a name.
int get_detail_name_qx(gco_data *slots, int id, char *name, int verbose);
// 0 with the external-reference name in the buffer, -1 when there is none.
int get_component_name_qx(kvfFile *file, gco_data *slots, int detail, char *name);
// 1 with a new caller-owned text in *file_name, else 0.
int get_component_file_qx(gco_data *slots, int detail, char **file_name, int strip);
// Always 0.
int copy_source_file(kvfFile *file, gco_data *slots, int detail, int unused);

// ---------------------------------------------------------------------------
// Entity dispatch. put_block_qx and put_component_geom_qx: 0 (-1 when a detail
// has no members); questions 1 or 0; find_edge_of_curve a slot or -1.
// ---------------------------------------------------------------------------

int put_block_qx(kvfFile *file, kvfAssembly *root, gco_block *block, int verbose, int design);
int count_top_level_multi_solids(gco_block *block);
const char *get_multi_solid_name(gco_block *block, int slot);
int is_single_face_solid(gco_data *slots, int slot);
int find_edge_of_curve(gco_block *block, int slot);
void add_capture_names(gco_block *block);
void set_capture_name_attr(gco_block *block, int slot, const char *name);
void add_capture_ditto_trees(gco_block *block);
void explode_capture_tree(gco_block *block, int ditto);
int put_component_geom_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                          const char *name, int source_code, int verbose);
// Only the annotations and captures of a detail (ditto -1: of every slot).
int put_component_pmi_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int detail, int ditto,
                         const char *name);
int put_solid_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                 int owner);

// ---------------------------------------------------------------------------
// Attributes of nodes and instances. 0, or -1 where said.
// ---------------------------------------------------------------------------

int add_qx_attributes(kvfFile *file, kvfAssembly *node, gco_data *slots, int id, int instance,
                      int source_code, int component);
void add_instance_attrs(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto);
// 1 when the attribute is omitted, else 0 with *display set (a new text, or
// null when the filter gives none).
int read_attr_filter_list(const char *name, char **display);
// 1 when the filter file keeps the attribute (*display a new text), else 0.
int open_attr_filter_file(const char *name, char **display);
// -1 when either list is missing.
int merge_attributes(attribute_list *destination, attribute_list *source);
int set_entity_id_attr_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int id);
const char *get_last_name_attribute(gco_data *slots, int id);
int has_mbd_parameter_attributes(gco_data *slots, int id);

// ---------------------------------------------------------------------------
// Appearances, materials and textures. set_entity_appearance_qx: 0, or -1
// when entity 0 has no colour; set_entity_material_qx: 1 when a material
// appearance became current; get_gco_mat and find_or_add_material: a table
// index or -1; the opacity getters 1 with the opacity, else 0.
// ---------------------------------------------------------------------------

int set_entity_appearance_qx(kvfFile *file, gco_data *slots, int id, int fallback_system,
                             int fallback_value);
int set_entity_material_qx(kvfFile *file, gco_data *slots, int id);
int set_instance_colour_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int ditto);
int get_gco_mat(gco_data *slots, int id, int *owner);
struct rk_material_record;
int find_or_add_material(const rk_material_record *record);
// Valid until the next call.
const char *get_material_name(int index, int owner);
int get_entity_opacity(kvfFile *file, gco_data *slots, int id, double *opacity);
int get_instance_opacity(kvfFile *file, gco_data *slots, int id, double *opacity);
int find_appearance_by_name(kvfFile *file, const char *name);
struct kappTexture;
kappTexture *get_entity_texture_qx(kvfFile *file, gco_data *slots, int id);
// A new text, or null.
char *get_entity_texture_path_qx(kvfFile *file, gco_data *slots, int id);
char *resolve_texture_path(const char *path);
// The key "%x%x%x%g" of a colour (components 0..1) and an opacity; buffer of
// at least 64 bytes.
void rk_appearance_key(const double colour[3], double opacity, char *buffer, size_t size);

// ---------------------------------------------------------------------------
// Requests of alternative output files by the current job: 1 or 0.
// ---------------------------------------------------------------------------

int is_alt_file_jt_requested(void);
int is_alt_file_pdf_requested(void);
// The CAD file of the conversion: the save-as input of the alternative
// files and the model name of the motion files (null: unknown).
void set_alt_file_input_path(const char *path);

// ---------------------------------------------------------------------------
// Faceted solids and solid mass properties. snap_to_zero 1 when it zeroed
// the value, else 0; the others return nothing.
// ---------------------------------------------------------------------------

// The mass-property attributes of the solid (and of the design entity with
// "group_mprops") into the node's shape record, in metres and kilograms.
void add_mass_props_qx(kvfFile *file, kvfAssembly *node, gco_data *slots, int solid, int verbose,
                       int design);
int snap_to_zero(double &value);
// Makes the plain-colour appearance of a packed RGB colour the current one.
void set_facet_colour_qx(kvfFile *file, kvfAssembly *node, int colour);
// Faceted solids whose polygons could not be split, counted over the process.
extern int fsol_triangulation_failures;

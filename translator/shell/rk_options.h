// The translator's option words: the settings they steer, their parser, the
// option file and the word vector of one job.
//
// Settings are process-wide and used by one thread. `parse_translator_options`
// resets them to their defaults at every job; the kept settings below and the
// XML progress switch survive from job to job. Owned texts are heap copies
// (null when unset) freed by the next reset.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------------------
// General words (first pass)
// ---------------------------------------------------------------------------

struct rk_general_settings {
  int first_entity = -1; // "from"
  int last_entity = -1;  // "to"
  char *equipment_id = nullptr;
  char *env_file = nullptr;
  double unit_factor = 1.0; // millimetres per unit
  double scale = 1000.0;
  int stroked_pmi_output = 0;
  int pmi_prepass = 0;
  int stroke_pmi = 0;
  int stroke_all_pmi = 0;
  int stroke_debug = 0;
  int pmi_polyline_attributes = 0;
  int mass_props_print = 0; // 11295 when on
  int feature_processing = 0;
  int sketch_features = 0;
  int associative_dims = 25497; // 25497 off, 0 on
  int point_associative_dims = 0;
  int confirm = 0; // the number parsed from the words
  int drafts = -1;
  int component_selection = 0; // 1 component, 2 exploded below, 3 sub-assembly, 4 entity list
  char *component_name = nullptr;
  int catproduct = 0; // structure-only reading of a CATProduct
  int max_errors = 50;
  int mask_print = 0;
  int top_name_prefix = 0;
  int delete_parts = 0;
  char *stroked_font_map = nullptr;
  char *search_path = nullptr;
  int alt_messages = 1;
  int quality_analysis = 0;
  double analysis_tolerance = -1.0;
  int level0_messages = 1;
  char *alt_messages_dir = nullptr;
  int entity_messages = 1;
  int bsh = 0;
  int figure_mapping = 0;
  int font_mapping = 0;
  int domain_ordering = 0;
  int csg_brep = 0;
  int merge_sewn_edges = 1;
  int surface_check = 0;
  int surface_check_report = 0;
  int plot_surface_check_errors = 0;
  double surface_check_tol = 0.0;
  int face_feature_attributes = 0;
  int group_hierarchy = 0;
  int cycle_layers = 0;
  int base_layer = -1;
  int solid_density = 0;
  char *cops_data = nullptr;
  int make_face_force = 0;
  int face_simplify = 0; // 1 plain, 2 mirqe, 3 srev
  int edge_simplify = 0;
  double face_simplify_tol = 0.0;
  double edge_simplify_tol = 0.0;
  int simplify_statistics = 0;
  int validation = 0;
  int assembly_script = 0;
  char *as_command = nullptr;
  char *as_out_dir = nullptr;
  char *as_out_type = nullptr;
  char *as_leaf_node_args = nullptr;
  char *as_top_level_args = nullptr;
  char *as_update_file = nullptr;
  char *as_top_level_name = nullptr;
  int tessellate_brep = 0;
  double validation_tol = -1.0;
  double line_tol = -1.0;
  double strip_value = -1.0;
  int strip_voids = 0;
  int special_face_check = 0;
  int entity_colour[3] = {-1, -1, -1};
  double mass_props_tol = -1.0;
  char *assembly_info_file = nullptr;
  int exploded_views = 1;
  int remove_own_attributes = 1;
  char *material_mapping_file = nullptr;
  int bom_properties = 0;
  int remove_face_inner_domains = 0;
  int reorient_open_solids = 0;
  int create_quads = 0;
  double quads_feature_angle = 0.0;
  int quad_threads = 1;
  int wod = 0;
  int beautiful_quads = 1;
  int any_quads = 0;
  int print_routine = 0;
  int reuse_vertices = 1;
  int remove_assembly_structure = 0;
  int hole_tagging = 0; // 1 tag, 2 XML, 3 all holes
  int material_entities = 0;
};

// ---------------------------------------------------------------------------
// Reader words (second pass): what the outside reader is asked to do
// ---------------------------------------------------------------------------

struct rk_reader_settings {
  int help = 0;
  int expand_tree = 0;
  int part_number_names = 0;
  int screen_output_off = 0;
  int no_part_attribute_copy = 1;
  int no_pmi = 1;
  int no_assembly_pmi = 0;
  int no_solids = 0;
  int no_skins = 0;
  int no_points = 0;
  int no_attributes = 0;
  int categorise_pmi = 1;
  int read_planes = 0;
  int no_graphical = 1;
  int composite_curves_whole = 0;
  int graphical_tree = 0;
  int no_wireframe = 0;
  int processors = 1; // 0 all
  int semantic_pmi = 0;
  int read_views = 0;
  int read_captures = 1;
  int read_hidden_views = 0;
  int read_hidden_captures = 1;
  int read_hidden_geometry = 0;
  int face_colours = 1;
  int instance_colours = 1;
  int large_geometry_filter = 1000; // metres
  int curves_as_nurbs = 0;
  int surfaces_as_nurbs = 0;
  double surface_conversion_tol = 0.00001;
  double curve_conversion_tol = 0.00001;
  int read_unfolded = 0;
  int spheres_as_nurbs = 0;
  int torus_as_nurbs = 1;
  int convert_fillets = 1;
  int read_udf_axis = 0;
  int offset_surfaces = 0;
  int selection_sets = 0;
  int output_mbd = 0;
  int group_struct = 0;
  int parameters = 0;
  int mprops = 0;
  int simplify_curve = 0;
  int allow_large_faces = 0;
  int read_2d_edges = 0;
  int large_assembly = 0;
  int trim_surfaces = 1;
  char *large_assembly_script = nullptr;
  int assembly_script_mode = 2; // 1 from, 2 to the entity file, 3 update file
  int no_mass_property_summary = 0;
  int assembly_lite_read = 0;
  int assembly_read_depth = 0;
  int vertex_normals = 0;
  int power_fillets = 1;
};

// ---------------------------------------------------------------------------
// Writer words (third pass): the translator's own passes after the read
// ---------------------------------------------------------------------------

struct rk_writer_settings {
  int output_name_as_assembly = 0;
  int fixup_mode = 0; // 0 solid fix-up, 1 off, 2 V5 face fix-up, 3 V5 fix-up
  int heal_data = 0;
  int use_3d_curves = 0;
  int write_pmi = 0;
  int write_mass_props = 0;
  int outline_pmi_only = 0;
  int part_expansion = 0; // 1 node per solid, 2 fully expand
  int multi_body_expansion = 0;
  int auto_name_solids = 0;
  int validate_2d_curves = 0;
  double validate_2d_curves_tol = 0.001;
  int disable_captures = 0;
  int disable_assy_captures = 0;
  int disable_geom_captures = 0;
  int mbd_style = 0;
  int multi_file_drawing = 0;
  int instance_attributes = 1;
  int opacity_off = 0;
  int mass_property_data = 0;
  int full_topology = 0; // 1 full, 2 B-rep only
  int torus_conversion = 1;
  int keep_bad_faces = 1;
  int suppress_non_critical = 1;
  int views_in_global_space = 0;
  int view_zoom = 1;
  int use_view_eye = 1;
  double surf_check_gap_tol = 0.0001;
  double surf_check_gap_limit = 1.0;
  int pmi_in_view_flip = 0;
  int pmi_flat_to_screen = 0;
  int no_stroking = 0;
  int wireframe = 0; // 1 wireframe, 3 edges
  int cosmetic_wireframe = 1;
  int flat_to_screen_placement = 0;
  int write_animations = 0;
  int create_empty_parts = 0;
  char *comp_id_attribute = nullptr;
  int pmi_pmi_associations = 1;
  int zoomable_pmi = 2;
  char *pmi_rgb = nullptr;
  char *sub_part_attr_filter_file = nullptr;
  char *attr_filter_file = nullptr;
  int create_datum_planes = 0;
  int datum_plane_size = 35; // mm
  int large_plane_limit = 0; // metres
  int record_sub_part_jt = 1;
  int occurrence_tree = 0;
  int process_comp_id = 1; // every parse ends with it 0
  int fts_leaders = 0;     // 1 stroked leaders, 2 none
  int fix_instance_names = 1;
  int hiding = 1; // 1 self, 2 child, 3 all, 4 suppress
  int pmi_assoc_old = 0;
  int no_datum_lines = 0;
  int hide_pmi_state = 0;
  int label_infinite_lines = 0;
  int add_comp_inst_names = 0;
  int split_process = 0;
  int no_flex_attr = 0;
  int flush_colours = 0;
  int override_mats = 0;
  int materials = 0;
  int no_view_sec = 0;
  int no_view_cat = 0;
  int group_mprops = 0;
  int no_inertia = 0;
  int expand_solid = 0;
  int source_file_attribute = 1;
  int comp_name_extension = 1;
  int bbox_setting = 0;
  int expanded_solids_in_views = 1;
  int persistent_ids = 1;
  int flatten_geometry = 0;
  int flatten_data = 0;
  int render_materials = 1;
  int textures = 0; // 1 on, 2 test
  char *rollup_node = nullptr;
  char *locator_filter = nullptr;
  char *task_off = nullptr;
  int part_materials_on_solids = 1;
  int view_geometry_mask = 1;
  int comp_ids_in_author_state = 1;
};

// Writer settings kept from job to job (starting values 0, 0, 0 and 1).
struct rk_kept_settings {
  int use_part_names = 0;
  int omit_hidden_geometry = 0;
  int positional_assembly = 0; // also decided per job from the recipe and the run mode
  int positional_assembly_depth = 1;
};

// The entity mask: which entity kinds and layers the conversion lets through,
// as the mask table of the options print shows them. No mask file is read, so
// after every reset everything passes.
enum {
  RK_MASK_POINT,
  RK_MASK_LINE,
  RK_MASK_ARC,
  RK_MASK_CONIC,
  RK_MASK_COMP_CRV, // also shown as "COMP_CRV" at the end of the table
  RK_MASK_FACE,
  RK_MASK_SOLID,
  RK_MASK_CSG,
  RK_MASK_AXIS,
  RK_MASK_BREP,
  RK_MASK_DPOINT,
  RK_MASK_DLINE,
  RK_MASK_DCIRCLE,
  RK_MASK_DAXIS,
  RK_MASK_DELLIPSE,
  RK_MASK_DPARABOLA,
  RK_MASK_DHYPERBOLA,
  RK_MASK_PIPE,
  RK_MASK_DRAW,
  RK_MASK_VIEW,
  RK_MASK_ISOL,
  RK_MASK_DCURVE,
  RK_MASK_DIMENSION,
  RK_MASK_DTEXT,
  RK_MASK_TEXT,
  RK_MASK_SKIN,
  RK_MASK_CST,
  RK_MASK_GPR,
  RK_MASK_STR,
  RK_MASK_GROUP,
  RK_MASK_KINDS
};
// Bits of the curve and surface sets.
enum { RK_MASK_ANY = 1, RK_MASK_BSPLINE = 2, RK_MASK_NURBS = 4 };
enum { RK_MASK_LAYERS = 1025 };

struct rk_mask_settings {
  rk_mask_settings();
  int kinds[RK_MASK_KINDS];
  int curves;
  int surfaces;
  int layers[RK_MASK_LAYERS]; // layers 0 to 1024
};

extern rk_mask_settings mask_options;
extern rk_general_settings general_options;
extern rk_reader_settings reader_options;
extern rk_writer_settings writer_options;
extern rk_kept_settings kept_options;
extern int entity_list_switch; // "listents": entity list in the progress file

// ---------------------------------------------------------------------------
// Parser (words of a job: 0 program, 1 input, 2 output name, options from 3)
// ---------------------------------------------------------------------------

enum { RK_MASK_NAME_SIZE = 4096 };

// Resets every setting but the kept ones and parses the words; the mask file
// name (mask_size bytes) is cleared and filled. 0 after parsing, 1 when there
// are fewer than two words. Value errors are printed on standard output.
int parse_translator_options(int count, char **words, char *mask_file, size_t mask_size);
// Called at the end of every reset of the options, when installed: the
// repair passes drop their change list there.
extern void (*translator_options_reset_hook)(void);
// The reader pass again at the start of a conversion: 1 when the input (word 1)
// exists, else 0 after an error message in the progress file.
int parse_read_options(int count, char **words);
// The writer pass alone over words 3 on (used before the main parse).
void parse_writer_words(int count, char **words);
// Frees the owned texts and returns every setting but the kept ones to its
// default.
void reset_translator_options(void);

// Writes the table of selected and default options into the progress file
// (nothing when the options switch is off or no progress file is open); the
// mask file name is the parser's, empty when none was named.
void print_translator_options(const char *mask_file);
// The mask section of that table; general_options.mask_print 2 adds the layers.
void print_mask_table(void);

// ---------------------------------------------------------------------------
// Option file and word vectors
// ---------------------------------------------------------------------------

// An owned, growing array of owned words.
struct rk_word_vector {
  int count = 0;
  int capacity = 0;
  char **words = nullptr;
};

// Appends a copy of text; 0, or -1 for a null text.
int rk_words_add(rk_word_vector *vector, const char *text);
// Makes room for extra more words without adding any.
void rk_words_reserve(rk_word_vector *vector, int extra);
void rk_words_free(rk_word_vector *vector);

// Appends every run of characters 33..126 of text as a word.
void split_option_words(const char *text, rk_word_vector *words);

// The option file of a location: a directory gives <location>/rk_cfile.<suffix>,
// anything else names the file itself. Trailing blanks and one trailing
// separator of the location are removed in place. Allocated name, or null when
// there is no location or no such file.
char *find_cfile(char *location, const char *suffix);
// Reads the option file found from *location (allocated or null; replaced by the
// file used, or null), then "RK_CFILE", the current directory and "HOME".
// Appends the file's words to words. 0, also when no file is found.
int read_cfile_options(char **location, const char *suffix, rk_word_vector *words);

// The entity file (".vwr"): a text form ("RKC GCO ") and a binary form
// ("rkc gco ") carrying the same values: a header (version, entity count,
// unit factor), then one record per entity id: the frame (marker, status,
// parent, header, relations, attributes) and the body of the entity's type.
//
// Results: read_gco_file gives the entity count or -1; write_gco_file 0 or a
// negative value. Every value primitive returns 0, or a negative value with
// the reader or writer left at the failing point. Body readers return 0 or a
// non-zero failure; body writers keep the first failure in *status and write
// nothing once it is set.
#pragma once

#include "gco_annotation.h"
#include "gco_block.h"
#include "gco_material.h"
#include "gco_model.h"
#include "gco_param.h"
#include "gco_primitive.h"
#include "gco_solid.h"
#include "gco_surface.h"
#include "gco_text.h"
#include "gco_topology.h"

#include <cstdio>

constexpr int GCO_TEXT_LINE = 80;  // characters per text line
constexpr int GCO_BLOCK = 800;     // bytes per binary block and record buffer
constexpr int GCO_TEXT_PIECE = 82; // longest piece of a text line read at once
constexpr int GCO_FILE_VERSION = 9;
constexpr char GCO_MARKER = '#';

// Failures of the reader primitives besides -1 (end of file) and -2 (read error).
enum {
  GCO_READ_BAD_VALUE = -3, // a text token that is no number of its kind
  GCO_READ_TOO_LONG = -4,  // a count or length that the rest of the file cannot hold
};

struct gco_file_reader {
  const char *path;
  int text; // 1 text form, 0 binary form
  FILE *file;
  char record[GCO_BLOCK];
  int length;   // valid bytes of the record
  int position; // next unread byte of the record
  char marker;
  long long size;     // bytes of the file when it was opened
  long long consumed; // bytes taken from the file into records so far
  char *stream;       // bytes read ahead from the file
  int stream_length;
  int stream_position;
};

// ---- reading ---------------------------------------------------------------
// Reads the file into an empty block; returns the entity count or -1. The
// block then holds count N and capacity 5N whatever the outcome; slots that
// were not read completely are not live (status -1).
int read_gco_file(const char *path, gco_block *block);

int open_gco_file(const char *path, gco_file_reader *reader);
int close_gco_file(gco_file_reader *reader);
// 0, -1 at the end of the file, -2 on a read error.
int read_gco_record(gco_file_reader *reader);
// One line of the reader's file, of at most 82 characters, without its line
// end (*length set); a longer line comes in pieces of 82. 0, -1 at the end,
// -2 on a read error.
int read_gco_text_line(gco_file_reader *reader, char *buffer, int *length);

int get_gco_int(gco_file_reader *reader, int *value);
int get_gco_double(gco_file_reader *reader, double *value);
// The character's code; callers keep its low 8 bits.
int get_gco_char(gco_file_reader *reader, int *value);
// A new NUL-terminated copy (caller frees) in *text.
int get_gco_text(gco_file_reader *reader, char **text);
int get_gco_point3(gco_file_reader *reader, double value[3]);
int get_gco_double4(gco_file_reader *reader, double value[4]);
int get_gco_matrix(gco_file_reader *reader, double value[9]);
// A count, then that many points into a new array (caller frees); a count of 0
// or less leaves *points untouched.
int get_gco_point_list(gco_file_reader *reader, int *count, double **points);
int get_gco_marker(gco_file_reader *reader, int *id);
int get_entity_ids(gco_file_reader *reader, gco_data *slot);
int get_entity_header(gco_file_reader *reader, gco_data *slot);
int get_relations(gco_file_reader *reader, gco_data *slot);
int get_attributes(gco_file_reader *reader, gco_data *slot);

// True when n items of k values each can still stand in the file (text: at
// least two characters a value; binary: width bytes a value); n < 0 is false.
bool gco_reader_fits(const gco_file_reader *reader, long long n, int k, int width);

// ---- writing ---------------------------------------------------------------
struct gco_file_writer {
  const char *path;
  int text;
  FILE *file;
  char record[GCO_BLOCK];
  int fill;
  int capacity; // 80 text, 800 binary
  char marker;
};

// Debug level of the writer ("PUTGCODEBUG" above 20000), 0 when off.
extern int gco_write_debug_level;

// Writes entities 0..count-1, in the text form when form is 1, else binary.
int write_gco_file(const char *path, int form, gco_data *slots, int count);
int open_gco_file_for_write(const char *path, int form, gco_file_writer *writer);
int open_gco_text_file(const char *path, FILE **file);
int put_gco_bytes(gco_file_writer *writer, const char *bytes, int n);
int flush_gco_record(gco_file_writer *writer);
int put_gco_int(gco_file_writer *writer, int value);
int put_gco_double(gco_file_writer *writer, double value);
int put_gco_char(gco_file_writer *writer, int value);
int put_gco_short(gco_file_writer *writer, int value);
// A 16-bit unsigned value written as an int of 0 to 65535.
int put_gco_ushort(gco_file_writer *writer, unsigned value);
int put_gco_text(gco_file_writer *writer, const char *text);
int put_gco_marker(gco_file_writer *writer, int id);
int put_gco_point3(gco_file_writer *writer, const double value[3]);
int put_gco_double4(gco_file_writer *writer, const double value[4]);
int put_gco_matrix(gco_file_writer *writer, const double value[9]);
int put_gco_point_list(gco_file_writer *writer, int count, const double *points);
void put_entity_header(gco_file_writer *writer, const entity_header *header, int *status);
void put_relations(gco_file_writer *writer, const relation_list *relations, int *status);
void put_attributes(gco_file_writer *writer, const attribute_list *attributes, int *status);
// 1 when the entity can be written as it is; 0 (reported) for unsupported types.
int check_unsupported_entity(gco_data *slots, int id);
int close_gco_file_for_write(gco_file_writer *writer);
int report_gco_write_end(const char *name, int failed, int reached, int omissions);

// ---- body readers and writers by entity type --------------------------------
// A reader takes the slot's body reference (null on entry) and stores the
// record it builds there.
using gco_body_reader = int (*)(gco_file_reader *reader, void **body);
using gco_body_writer = void (*)(gco_file_writer *writer, const void *body, int *status);
// The reader and writer of an entity type; null for a type without a body in
// the file (0) or an unsupported code.
gco_body_reader gco_body_reader_of(int type);
gco_body_writer gco_body_writer_of(int type);

// Curves and surfaces.
int get_point(gco_file_reader *reader, void **body);
int get_conic(gco_file_reader *reader, void **body);
int get_string(gco_file_reader *reader, void **body);
int get_pcurve(gco_file_reader *reader, void **body);
int get_psurface(gco_file_reader *reader, void **body);
// Reads a generator record into *generator.
int get_generator(gco_file_reader *reader, void **generator);
int get_tcylinder(gco_file_reader *reader, void **body);
int get_srevolution(gco_file_reader *reader, void **body);
int get_rsurface(gco_file_reader *reader, void **body);
int get_plane(gco_file_reader *reader, void **body);
int get_cylinder(gco_file_reader *reader, void **body);
int get_cone(gco_file_reader *reader, void **body);
int get_sphere(gco_file_reader *reader, void **body);
int get_torus(gco_file_reader *reader, void **body);
int get_comp_crv(gco_file_reader *reader, void **body);

void put_point(gco_file_writer *writer, const gco_point *point, int *status);
void put_conic(gco_file_writer *writer, const gco_conic *conic, int *status);
void put_string(gco_file_writer *writer, const gco_string *string, int *status);
void put_pcurve(gco_file_writer *writer, const gco_pcurve *pcurve, int *status);
void put_psurface(gco_file_writer *writer, const gco_psurface *psurface, int *status);
void put_generator(gco_file_writer *writer, const gco_generator *generator, int *status);
void put_tcylinder(gco_file_writer *writer, const gco_tcylinder *tcylinder, int *status);
void put_srevolution(gco_file_writer *writer, const gco_srevolution *srevolution, int *status);
void put_rsurface(gco_file_writer *writer, const gco_rsurface *rsurface, int *status);
void put_plane(gco_file_writer *writer, const gco_plane *plane, int *status);
void put_cylinder(gco_file_writer *writer, const gco_cylinder *cylinder, int *status);
void put_cone(gco_file_writer *writer, const gco_cone *cone, int *status);
void put_sphere(gco_file_writer *writer, const gco_sphere *sphere, int *status);
void put_torus(gco_file_writer *writer, const gco_torus *torus, int *status);
void put_comp_crv(gco_file_writer *writer, const gco_comp_crv *comp_crv, int *status);

// Topology, solid and structure bodies.
int get_vertex(gco_file_reader *reader, void **body);
int get_edge(gco_file_reader *reader, void **body);
int get_face(gco_file_reader *reader, void **body);
// Types 26 and 27; no shells: 0 and no body.
int get_bsolid(gco_file_reader *reader, void **body);
int get_fsol(gco_file_reader *reader, void **body);
int get_fsol2(gco_file_reader *reader, void **body);
int get_csol(gco_file_reader *reader, void **body);
// Types 35 and 45 (the reader always builds a detail); a negative count: 0
// and no body.
int get_detail(gco_file_reader *reader, void **body);
// A negative detail id: 0 and no body.
int get_ditto(gco_file_reader *reader, void **body);

void put_vertex(gco_file_writer *writer, const gco_vertex *vertex, int *status);
void put_edge(gco_file_writer *writer, const gco_edge *edge, int *status);
void put_face(gco_file_writer *writer, const gco_face *face, int *status);
void put_bsolid(gco_file_writer *writer, const gco_bsolid *bsolid, int *status);
void put_fsol(gco_file_writer *writer, const gco_fsol *fsol, int *status);
void put_fsol2(gco_file_writer *writer, const gco_fsol2 *fsol2, int *status);
void put_csol(gco_file_writer *writer, const gco_csol *csol, int *status);
void put_detail(gco_file_writer *writer, const gco_detail *detail, int *status);
void put_ditto(gco_file_writer *writer, const gco_ditto *ditto, int *status);

// Text, model, view, parametric and material bodies.
int get_text_entity(gco_file_reader *reader, void **body);
int get_text_record(gco_file_reader *reader, gco_text **text);
int get_design(gco_file_reader *reader, void **body);
int get_drawing(gco_file_reader *reader, void **body);
int get_view(gco_file_reader *reader, void **body);
int get_espace(gco_file_reader *reader, void **body);
int get_cst(gco_file_reader *reader, void **body);
int get_constraint(gco_file_reader *reader, void **body);
int get_constraint_geometry(gco_file_reader *reader, gco_constraint_geometry **geometry);
int get_sketch(gco_file_reader *reader, void **body);
int get_expression(gco_file_reader *reader, void **body);
int get_view_3d(gco_file_reader *reader, void **body);
int get_material(gco_file_reader *reader, void **body);
int get_material_parameter(gco_file_reader *reader, gco_material_parameter **parameter);

void put_text(gco_file_writer *writer, const gco_text *text, int *status);
void put_text_record(gco_file_writer *writer, const gco_text *text, int *status);
void put_text_params(gco_file_writer *writer, const gco_text_params &params, int *status);
void put_design(gco_file_writer *writer, const gco_design *design, int *status);
// Prints its debug lines when the writer's debug level is not 0.
void put_drawing(gco_file_writer *writer, const gco_drawing *drawing, int *status);
void put_view(gco_file_writer *writer, const gco_view *view, int *status);
void put_espace(gco_file_writer *writer, const gco_espace *espace, int *status);
void put_cst(gco_file_writer *writer, const gco_cst *cst, int *status);
void put_constraint(gco_file_writer *writer, const gco_constraint *constraint, int *status);
void put_constraint_geometry(gco_file_writer *writer, const gco_constraint_geometry *geometry,
                             int *status);
void put_sketch(gco_file_writer *writer, const gco_sketch *sketch, int *status);
void put_expression(gco_file_writer *writer, const gco_expression *expression, int *status);
void put_view_3d(gco_file_writer *writer, const gco_view_3d *view, int *status);
void put_material(gco_file_writer *writer, const gco_material *material, int *status);
void put_material_parameter(gco_file_writer *writer, const gco_material_parameter *parameter,
                            int *status);

// The CAD-source step of the first design entity of a file: settles the
// block's source code and, unless the design names its CAD source already,
// adds its CAD_SOURCE attribute. Returns 0.
int add_cad_source_attribute(gco_data *slot, int *source_code);
// Bytes of the buffer of get_cad_source_name.
constexpr int GCO_CAD_NAME_SIZE = 32;
// The lower-case CAD-system name of a code character into buffer
// (GCO_CAD_NAME_SIZE bytes).
void get_cad_source_name(char code, char *buffer);

// Annotation and primitive-solid bodies (types 11, 37, 38 and 29).
int get_dimension(gco_file_reader *reader, void **body);
int get_dimension2(gco_file_reader *reader, void **body);
int get_xhatch(gco_file_reader *reader, void **body);
int get_psol(gco_file_reader *reader, void **body);
void put_dimension(gco_file_writer *writer, const void *dimension, int *status);
void put_dimension2(gco_file_writer *writer, const void *dimension2, int *status);
void put_xhatch(gco_file_writer *writer, const void *xhatch, int *status);
void put_psol(gco_file_writer *writer, const void *psol, int *status);

// ---- after reading ---------------------------------------------------------
// Takes out (status -1) every live entity among slots 0..count-1 whose body
// names an id outside the file, a dead entity or one of the wrong type, that
// contains itself through its members, or that refers to an entity so taken
// out; each is reported. Returns their number.
int check_gco_references(gco_data *slots, int count);
// Turns the polygons of marked faceted solids (attribute 46241 on a CGR or
// texture-marked solid, which the pass removes) into fans of their outer
// loops; a polygon with holes is kept whole for the writer's triangulation.
void convert_fsol_polygons(gco_data *slots, int count);
// Converts one faceted solid when it qualifies.
void convert_fsol_to_tris(gco_data *slots, int id);
// 1 (its request attribute removed) when the solid is to be converted, else 0.
int fsol_needs_conversion(gco_data *slots, int id);
// The new polygon list, sized for the fan's triangles (*count of them).
gco_fsol_poly *count_fsol_triangles(const gco_fsol *fsol, int *count);
// Frees every loop list and the polygon list, leaving the record.
void free_fsol_polygons(gco_fsol *fsol);
void announce_polygon_conversion(int id);
// 1 when the block's design names CATIA V4 (source code 1) as its source.
int is_catia_v4_source(gco_data *slots, int count);

// ---- annotation sub-records ------------------------------------------------
// Readers fill a sub-record that the caller allocated or created; writers
// write one (never null).
int get_dimension2_appearance(gco_file_reader *reader, gco_dim2_appearance *appearance);
int get_dimension2_value_format(gco_file_reader *reader, gco_dim2_value_format *format);
int get_dimension2_text(gco_file_reader *reader, Gco_char_block2 *text);
int get_dimension2_stxt(gco_file_reader *reader, gco_dim2_stxt *stxt);
int get_dimension2_frame(gco_file_reader *reader, gco_dim2_frame *frame);
int get_dimension2_score(gco_file_reader *reader, gco_dim2_score *score);
int get_dimension2_graphics(gco_file_reader *reader, gco_dim2_graphics *graphics);
int get_dimension2_term_symbol(gco_file_reader *reader, gco_dim2_term_symbol *symbol);

void put_dimension2_appearance(gco_file_writer *writer, const gco_dim2_appearance *appearance,
                               int *status);
void put_dimension2_value_format(gco_file_writer *writer, const gco_dim2_value_format *format,
                                 int *status);
void put_dimension2_text(gco_file_writer *writer, const Gco_char_block2 *text, int *status);
void put_dimension2_stxt(gco_file_writer *writer, const gco_dim2_stxt *stxt, int *status);
void put_dimension2_frame(gco_file_writer *writer, const gco_dim2_frame *frame, int *status);
void put_dimension2_score(gco_file_writer *writer, const gco_dim2_score *score, int *status);
void put_dimension2_graphics(gco_file_writer *writer, const gco_dim2_graphics *graphics,
                             int *status);
void put_dimension2_term_symbol(gco_file_writer *writer, const gco_dim2_term_symbol *symbol,
                                int *status);
void put_dimension_line(gco_file_writer *writer, const gco_dim_line *line, int *status);
void put_dimension_arc(gco_file_writer *writer, const gco_dim_arc *arc, int *status);
void put_dimension_datum(gco_file_writer *writer, const gco_dim_datum *datum, int *status);

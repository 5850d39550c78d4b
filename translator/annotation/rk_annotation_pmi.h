// rk_annotation_pmi: the shared pieces of the annotation markups: translator
// character codes, the viewer's text codes, annotation predicates and
// geometry helpers, the annotation frame, identifiers, semantic texts and
// the semantic properties of a markup. Included by rk_annotation.h.
#pragma once

#include <string>

#include "gco.h"

struct kvfFile;
struct kvfAssembly;
struct kglMarkup;

// ---- translator character codes -------------------------------------------------------
// A code is one byte of the translator's code page: a negative code is taken
// as code + 256; codes of 256 and above have no row.
int gco_char_code_adjust(int code);
// The code point under which a stroke font keeps the glyph; U+25A1 for a code
// without a row. Always 0.
int gco_char_to_unicode(int code, unsigned short *point);
// The control sequence of the note stroker (buffer of at least 11 bytes): 0,
// or -1 with "?" for a code that is not drawn at all.
int gco_char_to_symbol_code(int code, char *buffer);

// ---- viewer text codes -------------------------------------------------------------------
// The viewer text of a code (buffer of at least 5 bytes): 0, or -1 with "?"
// for a code that has none (callers leave those out). A percent sign is "%%".
int gco_char_to_qx_text(int code, char *buffer);
// The symbol-font letter of the diameter sign and the geometric
// characteristics (131, 151 to 164): 0; -1 (and letter -1) for other codes.
int gdt_symbol_letter(int code, int *letter);
// Cuts a decimal part made only of zeros (the separator too): 1 when cut.
int strip_trailing_zeros(char *text);
// The anchor offset of a text block by its justifications; width unused.
void text_justification_offset(const Gco_char_block2 *block, double height, double width, double *x,
                               double *y);
// The viewer text of the block's first sub-text when the block's type goes
// with the role (1 prefix, 2 suffix, 3 above, 4 below, 5 upper tolerance, 6
// lower tolerance): 0; -1 and the destination untouched otherwise.
int build_note_text_block(const Gco_char_block2 *block, int role, std::string &destination);
// "%12Fproportional" and the viewer text of the sub-text. Always 0.
int build_proportional_text(const gco_dim2_stxt *stxt, std::string &destination);
// The viewer text of a sub-text: its codes in order, those without one left out.
std::string stxt_qx_text(const gco_dim2_stxt *stxt);
// Appends the viewer text of one code (nothing for a code without one).
void append_qx_text(std::string &text, int code);
// Appends wording to a viewer text, its percent signs as "%%".
void append_qx_literal(std::string &text, const char *wording);

// ---- annotation predicates and geometry helpers ------------------------------------------
// Rendered: sub_type 99 or -2, or dim_type 23 or 24.
bool dim2_is_rendered(const gco_dimension2 *dim2);
// Some sub-text in a stroke font (font id -5 to -2): its characters are UTF-8.
bool dim2_uses_stroke_font(const gco_dimension2 *dim2);
// The empty rendered copy the strokers fill: 0, or -1 (out null) for a null
// source or no memory. Without a first text block with a sub-text the fake
// block has the identity frame at the origin and zero text parameters.
int create_rendered_dim2(gco_dimension2 **out, const gco_dimension2 *dim2);
int copy_dim2_datums(const gco_dimension2 *dim2, gco_dimension2 *rendered);
// Frame extents (key 30409, six values a frame, read in any value type):
// 1 when found. The list is a new array (free()) and the frame count.
int get_frame_extents_attribute(gco_data *slots, int gco_id, double lower[3], double upper[3]);
int get_frame_extents_list(gco_data *slots, int gco_id, int *nframes, double **values);
// Appends a frame; a key-30409 attribute of another value type becomes 'd'. 0 / -1.
int set_frame_extents_attribute(gco_data *slots, int gco_id, const double lower[3],
                                const double upper[3]);
// The dimension extents (key 444445, exactly 8 doubles) and their rotated
// form (key 444446, exactly 9): 1 when found.
int get_dim_extents_values(const attribute_list *attrs, double values[8]);
int get_rotated_dim_extents(const attribute_list *attrs, double values[9]);
int set_dim_extents_rot_attribute(gco_data *slots, int gco_id, const double values[9]);
// Rotation about z by an angle (radians), counter-clockwise; points are row
// vectors times the matrix. Angles of degrees come back in [0, 360).
void z_rotation_matrix(double angle, double m[9]);
int rotate_point_by_matrix(const double m[9], double p[3]);
double rotate_angle_degrees(const double m[9], double degrees);
// 1 when rotated; 0 when the first block's base angle differs in magnitude.
int rotate_dim2_text(gco_dimension2 *dim2, double angle);
int rotate_dim2_graphics(gco_dimension2 *dim2, int first, double angle);
int rotate_dim2_term_symbols(gco_dimension2 *dim2, int first, double angle);
int rotate_dim_extents(gco_data *slots, int gco_id, double angle, double values[9]);
// Width (bytes x width, in single precision) and height of a text.
void estimate_text_extent(const char *text, float char_width, float height, double out[2]);
void sort_ints(int *list, int n);
int remove_duplicate_ints(int *list, int *n);
void weighted_point_sum(double a, double b, double c, const double P[3], const double Q[3],
                        const double R[3], double *x, double *y, double *z);
void weighted_plane_axes(const double weights[6], const double P[3], const double Q[3],
                         const double R[3], const double param[3], double u[3], double v[3],
                         double w[3]);
// A new copy (free()) of the name (key 1001): 0, or -1 when none or empty.
int get_name_attribute_text(const attribute_list *attrs, char **text);

// ---- annotation frame and rendered test ----------------------------------------------------
// Slot indices of these and the following functions are checked against the
// block being written (set_writer_block): an index outside it is no annotation.
// 1 for a live annotation of sub_type 99 (rendered).
int dim2_has_stroked_data(gco_data *slots, int index);
// x c0 + y c1 + z c2, and T plus that as floats.
void _pmi_stroke_transformOrigin(double x, double y, double z, const double c0[3],
                                 const double c1[3], const double c2[3], double out[3]);
void _pmi_stroke_transformPoint3D(double x, double y, double z, const double T[3],
                                  const double c0[3], const double c1[3], const double c2[3],
                                  float out[3]);
// The frame of the first text block: its orient's columns and orient *
// origin. 0, or -1 without a text block.
int get_pmi_annotation_frame(const gco_dimension2 *dim2, double T[3], double c0[3], double c1[3],
                             double c2[3]);

// ---- annotation identifiers ----------------------------------------------------------------
// The single value of the first 't' attribute of the key: 1, else 0.
int get_text_attribute_by_key(const attribute_list *list, int key, const char **text);
// The annotation id text (key 30330) while ids are in use ("no_pmi_uid" off).
int get_pmi_id_text(gco_data *slots, int index, const char **text);
// The id ("PMI_<index>" without an id text), the leader id ("Leader_...")
// and the name ("<prefix><index>" without one): kept until the next call.
const char *_pmi_stroke_get_annotation_id(gco_data *slots, int index);
const char *get_leader_markup_id(gco_data *slots, int index);
void get_pmi_and_leader_ids(gco_data *slots, int index, std::string &id, std::string &leader);
const char *_pmi_stroke_get_annotation_name(const attribute_list *list, int index,
                                            const char *prefix);
// The first value of the id (30330) or type name (44440) attribute: 1, or -1.
int get_pmi_id_attribute(gco_data *slots, int index, std::string &buffer);
int get_pmi_ae_id_attribute(gco_data *slots, int index, std::string &buffer);
int is_mapping_comment_line(const char *line);
// The type letter from $RK_INST/data/RodoZora/pmi_id_mapping_table.txt (read
// once per run), "@" without a match: 1 when an entry matched.
int pmi_id_mapping_table(const char *type, char out[2]);
// "!qxCATmild", "!qxCATPmiType" and "!qxAEId" (or "!qxId") of the markup.
void put_pmi_id_attrs(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup, gco_data *slots,
                      int index);
// Forgets the mapping table and the id attribute's name (tests).
void pmi_identifiers_reset(void);

// ---- semantic annotation text and font mapper ------------------------------------------------
// The plain text of all text blocks of a stroke-font annotation, or null;
// kept until the next call.
const char *get_semantic_pmi_text(const gco_dimension2 *body);
// The formatted text (new, free(), or null) of the text blocks after the
// first, in viewer codes; the block count, 0 when not UTF-8.
int get_semantic_dim2_text(gco_data *slots, int index, char **text);
int get_semantic_text_blocks(gco_data *slots, const gco_dimension2 *body, char **text);
// The selected sub-texts (-1: all) joined by new lines (new, free()); the length.
int util_text_read_value(const gco_dimension2 *body, int block, int stxt, char **text);
// The opening and closing codes of a sub-text (new, free()).
char *map_pmi_font(gco_data *slots, const gco_dim2_stxt *stxt);
char *get_stxt_text_codes(gco_data *slots, const gco_dim2_stxt *stxt);
const char *lookup_pmi_font_name(gco_data *slots, const char *code);
const char *get_pmi_font_name(gco_data *slots, const char *code);
// The viewer font of $RK_INST/data/RodoZora/PmiFontMapper.txt (read once per
// run; names compared ignoring case), or null.
const char *read_pmi_font_mapper(const char *name);
// Forgets the font mapper (tests).
void pmi_font_mapper_reset(void);

// ---- semantic annotation attributes -----------------------------------------------------------
// The properties of the semantic annotation linked (key 30311) to the
// rendered annotation at index, into the markup's property list.
void put_semantic_pmi_attrs(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                            gco_data *slots, int index);
// The live annotation of the block that the link names, or -1.
int get_linked_semantic_id(gco_data *slots, int index);
int get_dim_notation_type(const gco_dimension2 *body);
int get_semantic_nominal_value(const gco_dimension2 *body, double *value);
// The first number of a text ('.' or ',' as separator, any locale): 1 when found.
int parse_number_from_text(const char *text, double *value);
// start 1: takes a copy of the text; start 0: the next character's UTF-8
// bytes packed into an int, first byte highest; 0 at the end or a byte that
// does not start a whole character.
int util_read_utf8_code(const char *text, int start);
int put_gdt_semantic_type(int code);
int put_gdt_semantic_flags(int code);
// No roughness value is read: always 0.
int get_surface_finish_value(const gco_dimension2 *body, double *value);

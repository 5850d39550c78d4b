// rk_stroke: the stroke engine's text services, stroke fonts, note records,
// note tessellation and sub-text stroking (part of rk_annotation).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gco.h"
#include "rk_annotation_pmi.h"
#include "pmi_tess.h"
#include "pmi_tess_host.h"

// ---- text pre-processing -------------------------------------------------------------------

// Regroups the sub-texts of a one-block annotation into one block per run of
// framed or unframed sub-texts: 1 when the slot's body was replaced.
int build_dim2_texts_from_stxt(gco_data *slots, int gco_id);
// One finding of the consistency check: a "<ERR-DIM2> : " debug line, and
// the counter goes up whatever the debug switch says. 0.
int log_dim2_error(const char *message, int &counter);
int scale_dim2_text_to_frame(int gco_id, gco_dimension2 *dim2, double factor, int &counter);
// Text blocks without sub-texts lose their array: 1 when any did.
int clear_empty_stxt_arrays(gco_dimension2 *dim2);
// A new copy of a frame record (null for null).
gco_dim2_frame *preprocess_dim_consistency(const gco_dim2_frame *frame);

// The per-text work record of the consistency check.
struct tparam {
  double height, width, line_spacing, inter_char_spacing, base_angle;
  double origin[3];
  int colour, is_stxt, err_stxt, stxt_frame, characteristic, tot_chars, tot_chars_actual, err_text,
      text_frame, nl_char, tol_val, tol_type;
  char tol_show, justification, vjustification, horiz_just, proportional, mirror, direction;
};
int init_tparam(tparam *array, int index);

// Bytes of the UTF-8 sequence that starts with first_byte (1 to 4).
int utf8_sequence_length(int first_byte);
// The 16-bit code of a sequence of n bytes (1 to 4; four bytes keep the low
// 16 bits of their code point): 0, or -1 for another n.
int utf8_to_unicode(const char *bytes, int n, uint16_t &out);
// The code point when the bytes are one of the fourteen characteristic
// symbols, else 0.
int utf8_special_symbol(const char *bytes, int n);
int check_stxt_nchars(int gco_id, const gco_dimension2 *dim2, int text, int stxt);
int check_stxt_utf8(int gco_id, const gco_dimension2 *dim2, int text, int stxt);
// The UTF-8 bytes of a sub-text (font id -2), never past its words.
std::string stxt_utf8_text(const gco_dim2_stxt *stxt);

// ---- stroke font files ---------------------------------------------------------------------

enum {
  STROKE_FONT_KOREAN = -2,
  STROKE_FONT_CHINESE = -3,
  STROKE_FONT_JAPANESE = -4,
  STROKE_FONT_ENGLISH = -5,
  STROKE_FALLBACK_GLYPH = 0x25A1,
};

// The parsed font map file; owns its strings and arrays.
struct stroke_font_map {
  int count;
  char **font_sys;  // from-names, upper case
  char **font_map;  // to-names, upper case
  char **font_file; // data file names as written, null where none
  int *font_id;
};

struct stroke_font_file {
  int font_id;
  char *path; // owned
};

// The needed code points of one font.
struct stroke_font_chars {
  int font_id;
  int count;
  int capacity;
  int *codes; // owned
};

// 0 with map filled, or -1 (map untouched); default_font_id is set to -5 first.
int read_stroke_font_map(const char *path, stroke_font_map &map, int &default_font_id);
// Reads the needed glyphs of the list's font and appends a record to fonts: 0,
// or -1 with the table unchanged.
int read_stroke_font_file(const stroke_font_chars &needed, const stroke_font_file *files,
                          int nfiles, stroke_font_data *&fonts, int &nfonts);
void free_stroke_font_map(stroke_font_map &map);
void free_stroke_font_data(stroke_font_data &font);

// ---- stroke fonts --------------------------------------------------------------------------

// The process-wide font state. The map file name is chosen by the stroking
// pass (owned, null when none); the file list and the loaded fonts live for
// one stroking pass.
extern char *stroke_font_map_file;
extern stroke_font_map stroke_font_name_map;
extern stroke_font_file *stroke_font_files;
extern int nfontFiles;
extern stroke_font_data *stroke_fonts;
extern int nfonts;
int stroke_default_font_id(void);
// Bytes of the UTF-8 sequence of a lead byte by the stroke fonts' rule, with
// its messages (a one-byte character's only with log_ascii).
int stroke_utf8_sequence_length(unsigned char b, bool log_ascii);

// "$RK_INST/data/stroked_data/", or without RK_INST the data directory beside
// the program (never a shared temporary directory).
std::string stroke_data_directory(void);
// Builds the font file list, collects the needed characters of the block's
// marked annotations and reads their glyphs: 0.
int load_stroke_font_data(gco_block *block);
int collect_utf8_unicodes(const gco_dimension2 *dim2, stroke_font_chars *&lists, int &nlists,
                          char **&names, int &nnames);
int collect_gco_char_unicodes(const gco_dimension2 *dim2, stroke_font_chars *&lists, int &nlists,
                              char **&names, int &nnames);
int add_fallback_glyph_code(stroke_font_chars &list);
// The default font's to-name (name: 64 bytes) and id: 0.
int get_default_stroke_font(char *name, int &font_id);
int find_stroke_font_index(int font_id);
int map_font_name_to_font_id(const gco_dim2_stxt *stxt);
// Forgets the whole font state (map file name, default font id included).
void reset_stroke_font_state(void);

// ---- note property records -----------------------------------------------------------------

int create_pmi_attr_generic(const PMIAttrProperty *first, int nfirst, const PMIAttrProperty *second,
                            int nsecond, const char *name, const char *kind, int16_t code1,
                            int16_t code2, int unused, PMIAttrGeneric *&result);
int free_pmi_attr_generic(PMIAttrGeneric *record);
int copy_pmi_attr_note(const PMIAttrNote *note, PMIAttrGeneric *target);
int copy_note_size(const PMIAttrCommon *from, PMIAttrCommon *to);

struct note_builder {
  PMIAttrNote *note;
  double *origin;
  double *x_direction;
  double *y_direction;
  char text[256];
};
note_builder *start_note_builder(note_builder *builder, const double origin[3],
                                 const double x_direction[3], const double y_direction[3],
                                 PMIAttrNote *note);
note_builder *init_note_builder(note_builder *builder, const double origin[3],
                                const double x_direction[3], const double y_direction[3],
                                PMIAttrNote *note);
void fill_note_from_builder(note_builder *builder);
void set_note_plane_from_builder(note_builder *builder);
void free_note_builder(note_builder *builder);
void release_note_builder(note_builder *builder);
void map_plane_point(const double origin[3], const double X[3], const double Y[3],
                     const double N[3], double point[3]);
void rotate_axes_about_z(double a[3], double b[3], double c[3], double angle);
void combine_axes(double a, double b, double c, const double P[3], const double Q[3],
                  const double R[3], double &x, double &y, double &z);

// ---- note tessellation ---------------------------------------------------------------------

int map_note_polylines_to_plane(PMITessFrame_GCO &frame, PMIAttrNote *note,
                                Generic_Short_Buffer &ends, Generic_Short_Buffer &elements,
                                Generic_Float_Buffer &points);
int tessellate_generic_note(PMITessFrame_GCO &frame, PMIAttrNote *note, PMIAttrGeneric *generic);
// A new generic record (release with free_pmi_attr_generic and delete) with
// the note's strokes as model points.
int stroke_generic_note(PMIAttrNote *note, const PMIAttrProperty *properties, int count,
                        PMIAttrGeneric *&generic, int font_id);
int create_generic_note(PMIAttrNote *note, const PMIAttrProperty *properties, int count,
                        PMIAttrGeneric *&generic);
// Releases a record made by stroke_generic_note or create_generic_note.
void delete_generic_note(PMIAttrGeneric *&generic);

// ---- sub-text stroking ---------------------------------------------------------------------

// Strokes sub-text stxt of text block text of dim2 from origin (text
// coordinates) into line graphics of rendered, widening the extents: 0, or -1
// for a UTF-8 sub-text without a string.
int stroke_stxt(const gco_dimension2 *dim2, gco_dimension2 *rendered, const double origin[3],
                int text, int stxt, double &max_x, double &max_y, double &min_x, double &min_y);
// The same placing and measuring without drawing.
int stroke_stxt_line(const gco_dimension2 *dim2, const double origin[3], int text, int stxt,
                     double &max_x, double &max_y, double &min_x, double &min_y);

// ---- rendered graphics -----------------------------------------------------------------------

// Grows the graphics of a rendered copy by added null slots (ngraphics too):
// 0, or -1 with the copy unchanged (no memory, or more than the list maximum).
int grow_dim2_graphics(gco_dimension2 *rendered, int added);
// Room for count graphics pointers (grown geometrically; ngraphics stays):
// 0, or -1 without memory or beyond the list maximum.
int reserve_dim2_graphics(gco_dimension2 *rendered, long count);

// ---- terminator symbols ----------------------------------------------------------------------

// The source's graphics into the rendered copy, each line or leader followed
// by the strokes of its symbols, then the other graphics with theirs: 0, or
// -1 when memory ran out (the rendered copy is then to be dropped).
int stroke_copy_dim2_graphics(const gco_dimension2 *source, gco_dimension2 *rendered);
// The symbols of the source graphic at index, stroked at next (advanced): 0,
// or -1 when memory ran out. Symbol indices outside the source's list are
// reported and skipped.
int stroke_dim2_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                       int graphic);
// Each: 0, -1 for a symbol of another type (nothing written), -2 when memory
// ran out.
int stroke_arrow_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                        int symbol);
int stroke_circle_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                         int symbol);
int stroke_cross_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                        int symbol);
int stroke_plus_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                       int symbol);
int stroke_triangle_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                           int symbol);
int stroke_square_symbol(gco_dimension2 *rendered, int &next, const gco_dimension2 *source,
                         int symbol);
// Nine fill lines of a head (points: tip, two base corners) into the
// reserved slots next .. next + 8; next is not advanced.
int fill_arrow_head(gco_dimension2 *rendered, int next, const double points[6],
                    const gco_dimension2 *source, int symbol);
// out point i = from + (to - from) fractions[i], 2-D.
void interpolate_segment_points(const double from[2], const double to[2], int count,
                                const double *fractions, double *out);

// ---- leaders ---------------------------------------------------------------------------------

// Cuts leader line L back to the text frame at its end away from its anchor,
// or moves its ends inside the extents (lower left, lower right, upper left,
// upper right) by the clearance: 0, the status of the last crossing attempt,
// or the end last moved (1, 2).
int connect_dim2_leaders(gco_dimension2 *dim2, int leader, const double extents[8],
                         double clearance);
// Arrows for an annotation without symbols: the number added, -1 when it has
// symbols already. true_dim: 1 dimension mode, 0 leader mode, -1 by the
// dim_type (linear, radius, angular, arc length and tolerances are
// dimensions). Findings count in counter.
int add_dim2_leader_symbols(gco_dimension2 *dim2, int &counter, int true_dim = -1);

// ---- text blocks and frames ------------------------------------------------------------------

// The frame description that a text block's layout hands to the frame lines.
struct frame_layout {
  int kind;      // 1 single, 2 composite
  double height; // total frame height
  int colour;
  double x_min, x_first, y_min, y_first;
  std::vector<double> row1_cells; // cell boundaries of row 1 (the last is the right border)
  std::vector<double> row2_cells;
};

// The frame height factor of a block: RK_FRAME_HT_FAC, else 2 l - 1 for a
// line spacing l above 1, else 2.
double frame_height_factor(const Gco_char_block2 *block);
// Lays out and strokes text block k into rendered, frames included: 0, or
// -1 when memory ran out for the frame lines.
int stroke_dim2_text(gco_dimension2 *dim2, gco_dimension2 *rendered, int k);
// The same layout inside the extents, measuring only: widens min and max.
int stroke_dim2_text_line(gco_dimension2 *dim2, int k, const double lower[3], const double upper[3],
                          double min[2], double max[2]);
// Appends text to row (created when missing): 0, or 1 (with a warning) when
// row is max_rows or more.
int add_dim2_text_row(std::vector<std::string> &rows, int max_rows, const char *text, int row);
// The origins (x, y, 0) of lines 0 .. n - 1 (one when n < 1).
std::vector<std::array<double, 3>> place_frame_cells(const Gco_char_block2 *block,
                                                     const std::vector<std::string> &rows, int n,
                                                     double x, double y,
                                                     const std::vector<double> &heights,
                                                     double total);
int count_text_control_codes(const char *text);
// Appends the frame lines and cuts the leaders at them: 0, or -1 without memory.
int stroke_dim2_frame_lines(gco_dimension2 *rendered, const frame_layout &layout);
void set_frame_line_attributes(gco_dimension2 *rendered, int index, const frame_layout &layout);
// One symbol line graphic per segment of the points (x, y, z each), styled
// from the source: 0, or -1 without memory.
int append_polyline_graphics(gco_dimension2 *target, const gco_dimension2 *style_source,
                             const double *points, int n);

// ---- dimension and surface finish stroking ---------------------------------------------------

// Replaces the slot's annotation by its rendered copy: 0, or -1 (the slot
// keeps its body).
int stroke_dim2(gco_data *slots, int gco_id);
void shift_dim2_line_x(gco_dimension2 *dim2, int line, double dx);
void shift_dim2_lines_y(gco_dimension2 *dim2, int only_one, int line, double dy);
// RK_FIT_MAX_TRIES: its integer value when 1 to 5, else 2.
int fit_max_tries(void);
// The x and y of every text block and sub-text origin become 0 (z stays).
void zero_dim2_text_origins(gco_dimension2 *rendered);

int prepare_roughness_dim2s(gco_block *block);
// -1 for an annotation that is no roughness symbol, has no form or an invalid
// tolerance type; else 1.
int prepare_sfinish_text(gco_dimension2 *dim2);
int dim2_sfinish_symbol_index(const gco_dimension2 *dim2);
int stroke_dim2_sfinish(gco_data *slots, int gco_id);
int create_sfinish_texts(gco_dimension2 *dim2, gco_dimension2 *rendered);

// ---- consistency check and stroke engine driver ------------------------------------------------

// Checks and repairs the slot's annotation on a working copy, which replaces
// the body when anything was found: the number of findings, or 0 when the
// annotation had no text (its slot is then deleted, with a warning).
int check_dim_consistency(gco_data *slots, int gco_id);
// Sub-texts placed above or below their line move to relative origins.
int reset_stxt_line_flags(gco_data *slots, int gco_id);
// Rebuilds and checks every live annotation that is not rendered: the total
// of findings.
int preprocess_dim2_block(gco_block *block);
// Strokes the marked annotations when there are any (1), else 0.
int run_stroke_engine(gco_block *block);
int stroke_dim2_block(gco_block *block);
// RK_MAP_FONT_STROKED_FILE when it names a file, else font_map.txt of the
// stroke data directory when there is one: 0 with name a new copy, or -1.
int find_stroke_font_map_file(char *&name);
int free_stroke_font_tables(stroke_font_file *&file_list, int &file_count, stroke_font_data *&fonts,
                            int &font_count);

// The annotation bodies: the annotation record (dimension2, type 37) with its
// sub-records, the older dimension body (type 11) and the cross-hatch body
// (type 38). Graphics coordinates are 2-D in the annotation's own plane.
//
// Constructors return the new record (an unknown form: entity error 2 and the
// record as far as the form allows; no memory: entity error 6 and null);
// copies return a new record or null for a null source; frees take the
// owning pointer, accept null and set it to null.
#pragma once

#include "gco_text.h"

// Longest fixed texts kept, without their terminator; longer ones are cut.
constexpr int GCO_DIM_UNITS_MAX = 7;       // units, tolerance type, unit words
constexpr int GCO_DIM2_FONT_NAME_MAX = 15; // a sub-text's font name
// Font id of a sub-text whose words carry packed UTF-8 text.
constexpr int GCO_DIM2_UTF8_FONT = -2;
// Sub_type of a rendered copy made by the annotation stroking.
constexpr int GCO_DIM2_RENDERED = 99;

struct gco_point2 {
  double x, y;
};

struct gco_dim2_value_format {
  int value_show;
  int linear_precision;
  int toler_precision;
  int fraction_denominator;
  char angular_precision; // 'd', 'l', 'm', 's'
  char decimal_separator;
  char suppress_trailing_zeros; // 'n' keeps them
  char tolerance_show;          // 'n' hides the tolerance
  int tolerance_type;
  int tolerance_site;
  char units[GCO_DIM_UNITS_MAX + 1];
};

struct gco_dim2_appearance {
  int standard;
  int dual_mode_display;
  int dual_mode_position;
  gco_dim2_value_format *first_value; // or null
  gco_dim2_value_format *dual_value;  // or null: no dual tolerances
  int presentation_type;
  int folded;
  int text_pos;
  double break_pos;
};

struct gco_dim2_frame {
  int type;
  double length;
  double height;
  double end_size;
  int colour;
  int int_colour;
  int line_font;
  int line_density;
  double line_width;
  int ngraphics;
  int *graphics; // graphics numbers
};

struct gco_dim2_score {
  int type;
  int colour;
  double dist;
  int line_font;
  int line_density;
  double line_width;
  int graphics;
};

struct gco_dim2_string {
  int nchars;
  int *gco_chars; // one code a word, or packed UTF-8 under font id -2
};

struct gco_dim2_stxt_params {
  double height;
  double slant;
  double width;
  double line_spacing;
  double inter_char_spacing;
  int colour;
  int font_id;
  char font_name[GCO_DIM2_FONT_NAME_MAX + 1];
  int text_density;
  double text_width;
};

// One sub-text: a run of characters with one set of parameters.
struct gco_dim2_stxt {
  int nline;
  gco_dim2_string *string; // or null
  int origin_in_use;
  gco_point2 origin;
  double radius;
  gco_dim2_stxt_params params;
  gco_dim2_frame *frame; // or null
  gco_dim2_score *score; // or null
};

struct gco_dim2_text_params {
  char justification;
  char vjustification;
  char horiz_just;
  char proportional; // 'y' by default
  char mirror;       // 'n' by default
  char direction;
  double base_angle;
};

// One text block of an annotation.
struct Gco_char_block2 {
  int text_type;
  int nlines;
  int nstxt;
  gco_dim2_stxt **stxt; // nstxt sub-texts, or null
  gco_point3 origin;
  gco_dim2_text_params params;
  double orient[3][3];
  int orientation_relative_to;
  int text_orientation;
  double text_to_dim_line_dist;
  gco_dim2_frame *frame; // or null
  gco_dim2_score *score; // or null
};

struct gco_dim2_line {
  gco_point2 start, end;
};

struct gco_dim2_arc {
  gco_point2 origin;
  double radius;
  double start_angle; // radians
  double end_angle;
};

// The geometry of a graphic by its sub_type: 0 line, 1 arc, 2 conic, 3
// pcurve, 4 fsol (the last three the id of an entity of the same block).
union gco_dim2_geometry {
  gco_dim2_line dim_line;
  gco_dim2_arc dim_arc;
  int dim_conic;
  int dim_pcurve;
  int dim_fsol;
};

struct gco_dim2_graphics {
  int type;
  int sub_type;
  gco_dim2_geometry dim_graphics;
  char visible; // 'n' invisible
  int colour;
  int line_font;
  int line_density;
  double line_width;
  int nsymbols;
  int *term_symbols; // indices into the owner's term_symbols
};

struct gco_dim2_term_symbol {
  int type;
  int sub_type;
  int assoc_graphics;
  int location; // 0 undefined, 1 start, 2 end
  char visible;
  double length;
  double diam;
  double angle; // degrees
  int symbol_in;
  int colour;
  int int_colour;
  int line_font;
  int line_density;
  double line_width;
  gco_point2 position;
  int ngraphics;
  int *graphics;
};

// An entity that an annotation refers to.
struct gco_dim_datum {
  int he_id;
  int picture;
  int type;
  int dim_point;
};

struct gco_dimension2 {
  int type; // 37
  int dim_type;
  int sub_type;
  gco_dim2_appearance *appearance; // or null
  int picture_number;
  int nvals;
  double value_factor;
  double *value;
  double *lower_tol_value;
  double *upper_tol_value;
  double *dual_lower_tol_value; // only with an appearance's dual value
  double *dual_upper_tol_value;
  int ntext;
  Gco_char_block2 **text;
  double dim_angle;
  double proj_angle;
  char associative;
  int ngraphics;
  gco_dim2_graphics **graphics;
  int nsymbols;
  gco_dim2_term_symbol **term_symbols;
  int ndatum;
  gco_dim_datum **datum;
};

// ---- the annotation record ----------------------------------------------------
// Forms: -2 the default appearance, -1 no appearance, 0 empty (dim_type -1),
// 1 a blank appearance.
gco_dimension2 *create_dimension2(int form, ...);
// Form 0 only.
Gco_char_block2 *create_dimension2_text(int form);
gco_dim2_stxt *create_dimension2_stxt(int form);

gco_dimension2 *copy_dimension2(gco_dimension2 **dimension2);
gco_dim2_appearance *copy_dimension2_appearance(const gco_dim2_appearance *appearance);
gco_dim2_value_format *copy_dimension2_value_format(const gco_dim2_value_format *format);
Gco_char_block2 *copy_dimension2_text(const Gco_char_block2 *text);
gco_dim2_stxt *copy_dimension2_stxt(const gco_dim2_stxt *stxt);
gco_dim2_frame *copy_dimension2_frame(const gco_dim2_frame *frame);
gco_dim2_score *copy_dimension2_score(const gco_dim2_score *score);
gco_dim2_graphics *copy_dimension2_graphics(const gco_dim2_graphics *graphics);
gco_dim2_term_symbol *copy_dimension2_term_symbol(const gco_dim2_term_symbol *symbol);

void free_dimension2(gco_dimension2 **dimension2);
void free_dimension2_text(Gco_char_block2 **text);
// The sub-record frees that the block free and the readers share.
void free_dimension2_appearance(gco_dim2_appearance **appearance);
void free_dimension2_stxt(gco_dim2_stxt **stxt);
void free_dimension2_frame(gco_dim2_frame **frame);
void free_dimension2_graphics(gco_dim2_graphics **graphics);
void free_dimension2_term_symbol(gco_dim2_term_symbol **symbol);

// Sets a fixed text field from text (null: empty), cut to max characters.
void set_dim_fixed_text(char *field, int max, const char *text);
// The packed UTF-8 text of a sub-text string (font id -2) into buffer (size
// bytes, always terminated): the bytes up to the first zero byte, and never
// past the string's last word when no zero byte closes it. The byte count.
int dim2_string_utf8(const gco_dim2_string *string, char *buffer, int size);

// ---- the dimension body ---------------------------------------------------------
struct gco_dim_appearance {
  int standard;
  char value_show;
  char prefix_show;
  char suffix_show;
  char text_show;
  int linear_precision;
  int toler_precision;
  char angular_precision;
  char decimal_separator;
  char tolerance_show;
  char tolerance_type[GCO_DIM_UNITS_MAX + 1];
  char dual_mode;
  char first_mode[GCO_DIM_UNITS_MAX + 1];
  char second_mode[GCO_DIM_UNITS_MAX + 1];
  int arrow_type;
  char arrows_in;
  double arrow_diam;
  double arrow_length;
};

struct gco_dim_line {
  char visible;
  char start_arrow;
  char end_arrow;
  gco_point2 start, end;
};

struct gco_dim_arc {
  char visible;
  char start_arrow;
  char end_arrow;
  gco_point2 origin;
  double radius;
  double start_angle;
  double end_angle;
};

// Text slots per value of each of the five value lists, and free text slots.
constexpr int GCO_DIM_SLOTS_PER_VALUE = 4;
constexpr int GCO_DIM_FREE_TEXTS = 10;

struct gco_dimension {
  int type; // always 0: the entity type is the header's
  int dim_type;
  int sub_type;
  gco_dim_appearance *appearance; // always present
  int picture_number;
  int nvals;
  double value_factor;
  double *value;
  double *lower_tol_value;
  double *upper_tol_value;
  gco_text **value_text; // 4 x nvals slots each, a text record or null
  gco_text **upper_tol_text;
  gco_text **lower_tol_text;
  gco_text **prefix;
  gco_text **suffix;
  gco_text **text; // 10 slots
  double dim_angle;
  double proj_angle;
  char associative;
  int ndimline;
  gco_dim_line **dimline;
  int nextline;
  gco_dim_line **extline;
  int ndimarc;
  gco_dim_arc **dimarc;
  int ndatum;
  gco_dim_datum **datum;
};

// Forms: -1 followed by int nvals (the defaults); 0 all zero; 2700 followed by
// double value_factor; ints nvals, ndimline, nextline, ndimarc, ndatum,
// dim_type, sub_type, standard; chars (as ints) value_show, prefix_show,
// suffix_show, text_show; ints linear_precision, toler_precision; chars
// angular_precision, decimal_separator, tolerance_show; const char *
// tolerance_type; char dual_mode; const char * first_mode, second_mode; int
// arrow_type; char arrows_in; doubles arrow_diam, arrow_length; int
// picture_number; doubles dim_angle, proj_angle; char associative.
gco_dimension *create_dimension(int form, ...);
void free_dimension(gco_dimension **dimension);

// ---- the cross-hatch body -------------------------------------------------------
struct gco_xhatch_line {
  gco_point2 start, end;
};

struct gco_xhatch {
  int type; // 38
  int hatch_type;
  int nbnds;
  int *nbnd_graphics; // graphics (and entity ids) of each boundary
  int ngraphics;
  gco_dim2_graphics **graphics; // boundary after boundary
  int nents;
  int *ent_list;
  double angle;
  double offset;
  double tolerance;
  int nlines;
  gco_xhatch_line **lines;
};

// Forms: -1 hatch_type 1, 0 hatch_type -1.
gco_xhatch *create_xhatch(int form);
gco_xhatch *copy_xhatch(gco_xhatch **xhatch);
void free_xhatch(gco_xhatch **xhatch);

// ---- dumps (information printer; each returns 0) ---------------------------------
int dump_dimension2(const gco_dimension2 *dimension2);
int dump_dimension2_text(const Gco_char_block2 *text);
int dump_dimension(const gco_dimension *dimension);
int dump_xhatch(const gco_xhatch *xhatch);

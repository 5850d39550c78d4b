// The text body (type 4): lines of character codes placed in model space.
// Also the text record of the dimension body.
//
// create_text returns the new record (an unknown form: entity error 2 and the
// record with its type only; no memory: entity error 6 and null); copy_text
// a deep copy or null; free_text sets the pointer to null.
#pragma once

// Longest font name kept, without its terminator.
constexpr int GCO_FONT_NAME_MAX = 19;

struct gco_text_string {
  int nchars;
  int *gco_chars; // one code per character
};

struct gco_text_params {
  char justification;
  char vjustification;
  char proportional;
  char mirror;
  double height;
  double thickness;
  double slant;
  double width;
  double base_angle;
  double line_spacing;
  double inter_char_spacing;
};

struct gco_point3 {
  double x, y, z;
};

struct gco_text {
  int type; // 4
  int nlines;
  gco_text_string *string; // nlines lines, or null
  gco_point3 origin;
  gco_text_params params;
  double orient[3][3];
  int font_id;
  char font_name[GCO_FONT_NAME_MAX + 1]; // longer names are cut
};

// Forms: -1 the defaults, 0 all zero, 500 followed by int nlines; doubles
// origin x, y, z; four chars (as ints) justification, vjustification,
// proportional, mirror; seven doubles height, thickness, slant, width,
// base_angle, line_spacing, inter_char_spacing; int font_id; const char *
// font name. Form 500 leaves the lines to the caller and orient the identity.
gco_text *create_text(int form, ...);
gco_text *copy_text(gco_text **text);
void free_text(gco_text **text);
// Prints the record through the information printer; returns 0.
int dump_text(const gco_text *text);

// The state shared by the phases of the dimension consistency check, and the
// phases themselves (internal to rk_annotation).
#pragma once

#include <string>
#include <vector>

#include "rk_stroke.h"

// One call's state: reset at its start, read and written by every phase.
struct dim_check_state {
  gco_data *slots = nullptr;
  int gco_id = -1;
  gco_dimension2 *dim2 = nullptr; // the working copy
  std::vector<tparam> tp;         // one record per text block of dim2
  int mods = 0;
  int true_dim = 0;
  int use_val = -1;
  int simple_idx = -1, prefix_idx = -1, suffix_idx = -1, above_idx = -1, below_idx = -1,
      tol_idx = -1;
  int n_value = 0, n_simple = 0, n_prefix = 0, n_suffix = 0, n_above = 0, n_below = 0;
  int line_texts = 0;
  int tol_flags = 0;
  int value_lines = 0, prefix_lines = 0, suffix_lines = 0, above_lines = 0, below_lines = 0,
      extra_lines = 0, tot_lines = 0;
  int has_frame_extents = 0, has_dim_extents = 0;
  double dim_extent[9] = {}; // corners 1 to 4 (x, y), then the rotation angle
  double frame_min[3] = {}, frame_max[3] = {};
  double base_angle_calc = 0;
  int base_rotated = 0; // phase 10 turned the texts
  int dim_line_angle_set = 0;
  double ext_w = 0, ext_h = 0, x_off = 0, tol_x_off = 0, below_off = 0, line_gap = 0,
         saved_line_space = 0, line_space_gap = 0, fit_height = 0;
  int frames_seen = 0;
  std::vector<int> framed;  // framed texts in the order found (grows past four)
  double prefix_factor = 0; // 0: not read yet for this call
  // working values of the frame phases
  double frame_length = 0, graphics_width = 0, half_length = 0;
  int has_frame_graphics = 0, split_mode = 0, leaders_with_extents = 0, composite_type = 0,
      rhombus_seen = 0, circle_seen = 0;
  int nl_total = 0; // line breaks seen by phase 20
};

// One finding: the message (printf form) as a "<ERR-DIM2> : " line, counted.
void dim_finding(dim_check_state &s, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Checked access to the working copy (null outside its lists).
Gco_char_block2 *dim_text(const gco_dimension2 *d, int t);
gco_dim2_stxt *dim_stxt(const gco_dimension2 *d, int t, int k);
gco_dim2_graphics *dim_graphic(const gco_dimension2 *d, int g);
gco_dim2_term_symbol *dim_symbol(const gco_dimension2 *d, int i);

// The characters of a sub-text: translator codes, or the UTF-8 bytes of a
// font -2 sub-text; and their replacement (packed with a closing zero for
// UTF-8): false without memory.
std::vector<int> stxt_chars(const gco_dim2_stxt *s);
bool set_stxt_chars(gco_dim2_stxt *s, const std::vector<int> &chars);
bool stxt_is_utf8(const gco_dim2_stxt *s);
// Appends a copy of block (owned by dim2 from then on): its index, or -1.
int append_dim2_text(gco_dimension2 *d, Gco_char_block2 *block);
// Appends a graphics record: its index, or -1.
int append_dim2_graphic(gco_dimension2 *d, gco_dim2_graphics *g);
// Appends one reset tparam record for a text appended to dim2.
void add_tparam(dim_check_state &s);

// Phases (Parts of the check).
void check_dim2_text_params(dim_check_state &s); // phase 15
int check_dim2_stxt_params(dim_check_state &s, int n, int k);
int check_dim2_text_layout(dim_check_state &s, int n);
int print_dim2_text_params(int gco_id, const tparam *tp, int ntext);

void check_dim2_line_numbers(dim_check_state &s); // phase 16
void check_dim2_stxt_lines(dim_check_state &s);   // phase 20
int split_stxt_at_newlines(dim_check_state &s, int t);
void split_dim2_newlines(dim_check_state &s); // phase 22

int check_dim2_term_symbols(gco_dimension2 *dim2, int true_dim, int &mods);

void check_dim2_extents_height(dim_check_state &s);    // phase 14
void check_dim2_text_placement(dim_check_state &s);    // phase 17
void check_dim2_roughness_origins(dim_check_state &s); // phase 19
void check_dim2_text_overlap(dim_check_state &s);      // phase 21
void check_dim2_text_spacing(dim_check_state &s);      // phase 23
double dim_prefix_factor(dim_check_state &s, int squarings);

void check_dim2_frame_scan(dim_check_state &s);      // phase 18
void check_dim2_text_frames(dim_check_state &s);     // phase 24
void check_dim2_true_dim_frames(dim_check_state &s); // phase 25
void check_dim2_frame_extents(dim_check_state &s);   // phase 28

void insert_dim2_tolerance_text(dim_check_state &s); // phase 26
int check_dim2_tolerance_text(dim_check_state &s);
// The tolerance value printed with precision decimals (at most 17), trailing
// zeros cut when strip is set; zero is its first character only.
std::string tolerance_string(double value, int precision, bool strip, bool &zero);

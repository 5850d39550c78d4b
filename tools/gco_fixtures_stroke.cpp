// Annotations as the stroke engine meets them after the consistency check:
// texts placed at their text origins, dimension and leader lines with their
// terminator symbols, frames on the text blocks, and surface finish symbols
// of every form.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "gco_fixtures.h"

namespace {

// One degree in radians, as atan(1) is 45 degrees. Multiplying by it gives radians, dividing gives
// degrees.
const double kDegree = std::atan(1.0) / 45;

// A terminator symbol (an arrow, or a triangle of type 5), filled unless
// another sub_type is given.
gco_dim2_term_symbol *head(int type, double x, double y, double degrees, int sub_type = 3) {
  // Fixes the size of the symbols in this part: length 3, diameter 1.25.
  return gco_fixture_symbol(type, sub_type, x, y, degrees, 3, 1.25);
}

// The zeroed allocation leaves the remaining fields at 0 or null. The frame belongs to the text
// block it is hung on.
gco_dim2_frame *text_frame(int type) {
  auto *f = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  f->type = type;
  f->colour = 3;
  f->line_font = 1;
  f->line_density = 3;
  f->line_width = 0.125;
  return f;
}

gco_dim2_stxt *words(const char *text, int line = 1) {
  return gco_fixture_stxt(text, false, 0, 0, line);
}

template <class T>
T **list_of(std::initializer_list<T *> items) {
  // The extra place leaves a null after the last item and keeps the allocation non-empty when
  // there are no items, as with the finishes. The counts set by the caller do not include it.
  auto **p = static_cast<T **>(std::calloc(items.size() + 1, sizeof(T *)));
  std::copy(items.begin(), items.end(), p);
  return p;
}

// A marked annotation of the kind holding one text block at (x, y, 10),
// with its graphics and symbols, named.
int add_annotation(gco_block *block, const char *name, int dim_type, int sub_type,
                   Gco_char_block2 *text, std::initializer_list<gco_dim2_graphics *> graphics,
                   std::initializer_list<gco_dim2_term_symbol *> symbols) {
  gco_dimension2 *d = create_dimension2(-2);
  d->dim_type = dim_type;
  d->sub_type = sub_type;
  d->value_factor = 1;
  d->ntext = 1;
  d->text = list_of({text});
  d->ngraphics = static_cast<int>(graphics.size());
  d->graphics = list_of(graphics);
  // The numbers in a graphic's symbol list are positions in this array, counted from 0, so the
  // order of the symbols matters to the graphics.
  d->nsymbols = static_cast<int>(symbols.size());
  d->term_symbols = list_of(symbols);
  const int id = gco_fixture_add(block, 37, d);
  gco_fixture_name(block, id, name);
  return id;
}

// Arc angles are passed in radians, symbol angles in degrees. The linear dimension line runs at y
// = -6 from 0 to 40 with an arrow at each end, and its extension lines go 2 further, to y = -8.
void add_dimensions(gco_block *block) {
  add_annotation(block, "Linear Dimension", 0, 0,
                 gco_fixture_text_block(1, 12, -4.5, 10,
                                        {words("40"), gco_fixture_code_stxt({132, '0', '.', '1'})}),
                 {gco_fixture_line(0, 0, -6, 40, -6, {0, 1}), gco_fixture_line(1, 0, -1, 0, -8),
                  gco_fixture_line(1, 40, -1, 40, -8)},
                 {head(1, 0, -6, 180), head(1, 40, -6, 0)});
  // Both coordinates of the point at 45 degrees on the circle of radius 5, about 3.54; the leader
  // starts there and carries the arrow.
  const double r = 5 * std::cos(45 * kDegree);
  add_annotation(
      block, "Radius Dimension", 1, 0, gco_fixture_text_block(1, 9, 8, 10, {words("R5")}),
      {gco_fixture_line(0, r, r, 8, 8, {0}), gco_fixture_arc(1, 0, 0, 5, 0, 90 * kDegree)},
      {head(1, r, r, 45)});
  // The arc of radius 12 about (40, 0) goes from 90 to 135 degrees and so ends at (40, 12) and (40
  // - a, a), about (31.51, 8.49). The arrows sit on these ends, turned along the arc's tangents.
  const double a = 12 * std::cos(45 * kDegree);
  add_annotation(
      block, "Angle Dimension", 2, 0,
      gco_fixture_text_block(1, 30, 14, 10, {gco_fixture_code_stxt({'4', '5', 130})}),
      {gco_fixture_arc(0, 40, 0, 12, 90 * kDegree, 135 * kDegree, {0, 1}),
       gco_fixture_line(1, 40, 0, 40, 14),
       gco_fixture_line(1, 40, 0, 40 - 14 * std::cos(45 * kDegree), 14 * std::cos(45 * kDegree))},
      {head(1, 40, 12, 180), head(1, 40 - a, a, 45)});
}

void add_framed_texts(gco_block *block) {
  Gco_char_block2 *note = gco_fixture_text_block(
      0, 50, 30, 10, {words("BREAK ALL SHARP EDGES", 1), words("R0.5 MAX", 2)});
  note->frame = text_frame(0);
  // The leader starts one unit right of and above the text's origin. The arrow at (30, 25) is
  // turned along the leader, 21 across and 6 up, about 15.9 degrees.
  add_annotation(block, "Framed Note", 9, 0, note, {gco_fixture_line(2, 51, 31, 30, 25, {0})},
                 {head(1, 30, 25, std::atan2(6.0, 21.0) / kDegree, 2)});

  Gco_char_block2 *datum = gco_fixture_text_block(0, 20, 40, 10, {words("A")});
  // The leader drops straight from y = 40 to y = 34, where the triangle (type 5) sits at 90
  // degrees.
  datum->frame = text_frame(0);
  add_annotation(block, "Datum Feature.A", 11, 0, datum,
                 {gco_fixture_line(2, 23.5, 40, 23.5, 34, {0})}, {head(5, 23.5, 34, 90)});

  Gco_char_block2 *position = gco_fixture_text_block(
      0, 45, 2, 10,
      {gco_fixture_code_stxt({160}, 1), gco_fixture_code_stxt({131, '0', '.', '0', '5', 167}, 1),
       words("A", 1), words("B", 1), gco_fixture_code_stxt({'0', '.', '0', '2'}, 2),
       words("A", 2)});
  position->frame = text_frame(20);
  add_annotation(block, "Composite Position", 10, 0, position,
                 {gco_fixture_line(2, 45, 8, 24, 13, {0})},
                 {head(1, 24, 13, std::atan2(-5.0, 21.0) / kDegree)});
}

// One surface finish of every form; the material-removal one (12) has its
// value with limits to be written as texts.
void add_finishes(gco_block *block) {
  const int forms[12] = {11, 12, 13, 21, 22, 23, 31, 32, 33, 1, 2, 3};
  for (int i = 0; i < 12; ++i) {
    // The symbols stand in a row 25 apart, from x = 100 to x = 375; each is 14 wide by its
    // extents, which leaves a gap of 11.
    const double x = 100 + 25 * i;
    Gco_char_block2 *t = gco_fixture_text_block(
        0, x, 0, 10,
        {words("MILL"), words(""), words("Ra 1.6"), words(""), words(""), words(""), words("")});
    const std::string name = "Surface Finish." + std::to_string(forms[i]);
    const int id = add_annotation(block, name.c_str(), 14, forms[i], t, {}, {});
    // The corners go row by row, not round the rectangle: lower left, lower right, upper left,
    // upper right.
    const double extents[8] = {x, 0, x + 14, 0, x, 10, x + 14, 10};
    add_double_arr_attribute_k_u(block->slots, id, 444445, "DIM_EXTENTS", 8, extents, ATTR_UNKNOWN);
    if (forms[i] != 12) continue;
    // The id is also the index of the entity's slot, which gives access to the body after it was
    // added.
    auto *d = static_cast<gco_dimension2 *>(block->slots[id].body);
    d->nvals = 1;
    // Each value is an array of its own with nvals entries, here one. 1.6 with +0.2 and -0.2 means
    // limits of 1.8 and 1.4.
    double **values[3] = {&d->value, &d->upper_tol_value, &d->lower_tol_value};
    const double v[3] = {1.6, 0.2, -0.2};
    for (int k = 0; k < 3; ++k) {
      *values[k] = static_cast<double *>(std::malloc(sizeof(double)));
      **values[k] = v[k];
    }
    // The appearance and its first value are not set up here, so this relies on create_dimension2
    // having made them.
    d->appearance->first_value->tolerance_show = 'y';
    d->appearance->first_value->tolerance_type = 1;
    d->appearance->first_value->toler_precision = 1;
  }
}

} // namespace

gco_dim2_graphics *gco_fixture_graphic(int type, int sub_type, std::initializer_list<int> symbols) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  g->type = type;
  g->sub_type = sub_type;
  g->visible = 'y';
  g->colour = 3;
  g->line_font = 1;
  g->line_density = 1;
  g->line_width = 0.25;
  g->nsymbols = static_cast<int>(symbols.size());
  // Without symbols the pointer stays null from the zeroed allocation.
  if (g->nsymbols > 0) {
    g->term_symbols = static_cast<int *>(std::malloc(sizeof(int) * symbols.size()));
    std::copy(symbols.begin(), symbols.end(), g->term_symbols);
  }
  return g;
}

gco_dim2_graphics *gco_fixture_line(int type, double x0, double y0, double x1, double y1,
                                    std::initializer_list<int> symbols) {
  gco_dim2_graphics *g = gco_fixture_graphic(type, 0, symbols);
  // Sub-type 0 goes with dim_line and sub-type 1 with dim_arc; the number and the member filled
  // must be kept in step.
  g->dim_graphics.dim_line = gco_dim2_line{{x0, y0}, {x1, y1}};
  return g;
}

gco_dim2_graphics *gco_fixture_arc(int type, double cx, double cy, double r, double a0, double a1,
                                   std::initializer_list<int> symbols) {
  gco_dim2_graphics *g = gco_fixture_graphic(type, 1, symbols);
  g->dim_graphics.dim_arc = gco_dim2_arc{{cx, cy}, r, a0, a1};
  return g;
}

gco_dim2_term_symbol *gco_fixture_symbol(int type, int sub_type, double x, double y, double degrees,
                                         double length, double diam) {
  auto *s = static_cast<gco_dim2_term_symbol *>(std::calloc(1, sizeof(gco_dim2_term_symbol)));
  s->type = type;
  s->sub_type = sub_type;
  s->visible = 'y';
  s->length = length;
  s->diam = diam;
  s->angle = degrees;
  s->colour = 3;
  s->line_font = 1;
  s->line_density = 1;
  s->line_width = 0.25;
  s->position = gco_point2{x, y};
  return s;
}

// The design comes first, as it heads the model; if it cannot be added, nothing else is built.
int gco_fixture_stroke_part(gco_block *block) {
  if (gco_fixture_design(block, "stroke_part") < 0) return -1;
  add_dimensions(block);
  add_framed_texts(block);
  add_finishes(block);
  return 0;
}

// Builders of the annotation stroking tests: graphics, terminator symbols
// and frames owned by the annotation they are added to, and the geometry of
// what a rendered copy holds.
#pragma once

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gco_fixtures.h"
#include "stroke_test_support.h"

namespace sbuild {

// Graphics of colour 5, density 2 and width 0.35, and symbols of colour 7
// and width -1, so that a test tells whose style a stroke took.
inline gco_dim2_graphics *restyled(gco_dim2_graphics *g) {
  g->colour = 5;
  g->line_density = 2;
  g->line_width = 0.35;
  return g;
}

inline gco_dim2_graphics *graphic(int type, int sub_type, std::initializer_list<int> symbols = {}) {
  return restyled(gco_fixture_graphic(type, sub_type, symbols));
}

inline gco_dim2_graphics *line(int type, double x0, double y0, double x1, double y1,
                               std::initializer_list<int> symbols = {}) {
  return restyled(gco_fixture_line(type, x0, y0, x1, y1, symbols));
}

inline gco_dim2_graphics *arc(int type, double cx, double cy, double r, double a0, double a1) {
  return restyled(gco_fixture_arc(type, cx, cy, r, a0, a1));
}

inline gco_dim2_term_symbol *symbol(int type, int sub_type, double x, double y, double angle,
                                    double length = 2, double diam = 2) {
  gco_dim2_term_symbol *s = gco_fixture_symbol(type, sub_type, x, y, angle, length, diam);
  s->colour = 7;
  s->line_width = -1;
  return s;
}

inline void add_graphics(gco_dimension2 *d, const std::vector<gco_dim2_graphics *> &list) {
  d->graphics = static_cast<gco_dim2_graphics **>(
      std::realloc(d->graphics, sizeof(gco_dim2_graphics *) * (d->ngraphics + list.size())));
  for (gco_dim2_graphics *g : list) d->graphics[d->ngraphics++] = g;
}

inline void add_symbols(gco_dimension2 *d, const std::vector<gco_dim2_term_symbol *> &list) {
  d->term_symbols = static_cast<gco_dim2_term_symbol **>(
      std::realloc(d->term_symbols, sizeof(gco_dim2_term_symbol *) * (d->nsymbols + list.size())));
  for (gco_dim2_term_symbol *s : list) d->term_symbols[d->nsymbols++] = s;
}

// An annotation of the kind without texts.
inline gco_dimension2 *bare(int dim_type) {
  gco_dimension2 *d = create_dimension2(0);
  d->dim_type = dim_type;
  return d;
}

inline gco_dim2_frame *frame(int type, int colour = 6) {
  auto *f = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  f->type = type;
  f->colour = colour;
  return f;
}

// A code sub-text of the given size on a line.
inline gco_dim2_stxt *text(const std::string &t, int line = 1, double height = 1,
                           double width = 1) {
  gco_dim2_stxt *s = make_stxt(codes_of(t), 1, "", line);
  s->params.height = height;
  s->params.width = width;
  s->params.inter_char_spacing = 1.3;
  s->params.colour = 3;
  return s;
}

struct Seg {
  double x0, y0, x1, y1;
};

inline std::vector<Seg> lines_of(const gco_dimension2 *d, int type) {
  std::vector<Seg> out;
  for (int i = 0; i < d->ngraphics; ++i) {
    const gco_dim2_graphics *g = d->graphics[i];
    if (!g || g->type != type || g->sub_type != 0) continue;
    const gco_dim2_line &l = g->dim_graphics.dim_line;
    out.push_back({l.start.x, l.start.y, l.end.x, l.end.y});
  }
  return out;
}

inline int count_type(const gco_dimension2 *d, int type) {
  int n = 0;
  for (int i = 0; i < d->ngraphics; ++i) n += d->graphics[i] && d->graphics[i]->type == type;
  return n;
}

// The box of the line graphics of a type (x0, y0, x1, y1).
inline std::vector<double> box_of(const gco_dimension2 *d, int type) {
  std::vector<double> b = {1e20, 1e20, -1e20, -1e20};
  for (const Seg &s : lines_of(d, type)) {
    b[0] = std::min({b[0], s.x0, s.x1});
    b[1] = std::min({b[1], s.y0, s.y1});
    b[2] = std::max({b[2], s.x0, s.x1});
    b[3] = std::max({b[3], s.y0, s.y1});
  }
  return b;
}

} // namespace sbuild

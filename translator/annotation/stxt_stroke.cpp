// Sub-text character stroking: each character of a sub-text placed at a pen
// position in the plane of its text block, tessellated as a one-character
// note, kept clear of the character before it, and appended as line graphics
// to the rendered annotation (or only measured).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

// A character that still overlaps after this many moves is drawn where it
// stands: with a base angle whose cosine is tiny but positive the moves would
// otherwise creep on for ever.
constexpr int kMaxOverlapMoves = 64;

// Attributes copied onto each line graphic of a sub-text, settled once before the walk so that its
// characters share one look.
struct Style {
  char visible;
  int colour, line_font, line_density;
  double line_width;
};

// The first graphic of the source annotation gives the style when there is one. Otherwise the
// sub-text's own colour and density are used, with line font 1 and width -1.
Style stroke_style(const gco_dimension2 *D, const gco_dim2_stxt *S) {
  if (D->ngraphics != 0 && D->graphics && D->graphics[0]) {
    const gco_dim2_graphics *g = D->graphics[0];
    return {g->visible, g->colour, g->line_font, g->line_density, g->line_width};
  }
  return {'y', S->params.colour, 1, S->params.text_density, -1.0};
}

// The box starts inside out so that the first point sets each side. A character without points
// leaves it that way, which the walk relies on: a min_x of 1e20 does not pass for an overlap, and
// the caller's extents stay unchanged.
struct Bounds {
  double min_x = 1e20, min_y = 1e20, max_x = -1e20, max_y = -1e20;
};

// Coordinate of a stroked point along one axis of the text block. No origin is subtracted, so the
// result can be compared directly with the pen position.
double dot(const double a[3], const float *m) { return a[0] * m[0] + a[1] * m[1] + a[2] * m[2]; }

// Room for count graphics pointers in the rendered annotation, grown
// geometrically (the array's real size is what the allocator holds).
bool reserve_graphics(gco_dimension2 *R, int added) {
  const int count = R->ngraphics + added;
  if (R->graphics)
    log_debug("INFO : Reallocing for ngraphics=%d (%d + %d)\n", count, R->ngraphics, added);
  else
    log_debug("INFO : Mallocing for ngraphics=%d\n", count);
  // This makes room but leaves ngraphics alone; add_strokes raises it as each line is stored, so a
  // failed allocation leaves no counted empty slot.
  return reserve_dim2_graphics(R, count) == 0;
}

// One line graphic per segment of each polyline of the character's strokes.
void add_strokes(gco_dimension2 *R, const PMIAttrGeneric &g, const double X[3], const double Y[3],
                 const Style &style) {
  int segments = 0;
  // Neighbouring entries of ends bound one polyline, so nends entries describe nends - 1 of them.
  // With ends {0, 3, 5} this gives 2 + 1 = 3 segments; a one-point polyline gives none.
  for (int i = 0; i + 1 < g.nends; ++i) segments += std::max(g.ends[i + 1] - g.ends[i] - 1, 0);
  if (segments == 0 || !reserve_graphics(R, segments)) return;
  for (int i = 0; i + 1 < g.nends; ++i) {
    for (int p = g.ends[i]; p + 1 < g.ends[i + 1]; ++p) {
      auto *line = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
      if (!line) return;
      const float *a = g.points + 3 * p, *b = g.points + 3 * (p + 1);
      line->type = 12;
      line->sub_type = 0;
      line->dim_graphics.dim_line = {{dot(X, a), dot(Y, a)}, {dot(X, b), dot(Y, b)}};
      line->visible = style.visible;
      line->colour = style.colour;
      line->line_font = style.line_font;
      line->line_density = style.line_density;
      line->line_width = style.line_width;
      R->graphics[R->ngraphics++] = line;
    }
  }
  log_debug("INFO : igra = %d\n", R->ngraphics);
}

// Frees graphics from the back until keep remain, which undoes the latest add_strokes. The array
// keeps its room for the next attempt.
void drop_strokes(gco_dimension2 *R, int keep) {
  while (R->ngraphics > keep) free_dimension2_graphics(&R->graphics[--R->ngraphics]);
}

// T is filled in on the way and may be used only when the returned pointer is not null.
const gco_dim2_stxt *stxt_of(const gco_dimension2 *D, int ti, int si, const Gco_char_block2 *&T) {
  if (!D || !D->text || ti < 0 || ti >= D->ntext || !(T = D->text[ti])) return nullptr;
  return T->stxt && si >= 0 && si < T->nstxt ? T->stxt[si] : nullptr;
}

// The font a sub-text is drawn with.
int stroke_font_of(const gco_dim2_stxt *S, int ti, int si) {
  int f = S->params.font_id;
  // Only the UTF-8 font id is looked up by name; any other id is used as it stands. A lookup that
  // gives -1 falls back to the default stroke font.
  if (f != GCO_DIM2_UTF8_FONT) return f;
  f = map_font_name_to_font_id(S);
  if (f != GCO_DIM2_UTF8_FONT) {
    if (f == -1) {
      char name[64];
      get_default_stroke_font(name, f);
    }
    log_debug("INFO : text[%d]->stxt[%d] font changed to %d\n", ti, si, f);
  }
  return f;
}

// The shared walk of both functions; R null only measures.
int stroke_walk(const gco_dimension2 *D, gco_dimension2 *R, const double o[3], int ti, int si,
                double &max_x, double &max_y, double &min_x, double &min_y) {
  const Gco_char_block2 *T = nullptr;
  const gco_dim2_stxt *S = stxt_of(D, ti, si, T);
  if (!S) {
    log_error("ERROR: no text[%d]->stxt[%d] to stroke\n", ti, si);
    return -1;
  }
  const double w = S->params.width, s = S->params.inter_char_spacing;
  // A spacing above 1 counts as a pitch, one from 0 to 1 as a gap, both in character widths, and
  // the gap is then raised to at least 0.3 w. With w = 2, s = 1.5 and s = 0.5 both give 1.0, while
  // s = 0 gives 0.4, raised to 0.6.
  double g = s > 1 ? (s - 1) * w : s > 0 ? s * w : 0.2 * w;
  log_debug("INFO : inter char offset = %f\n", g);
  if (g < 0.3 * w) {
    log_debug("INFO : Adjusting inter char offset from %f to %f\n", g, 0.3 * w);
    g = 0.3 * w;
  }
  const double theta = T->params.base_angle;
  log_debug("INFO : Base_angle = %f, inter char offset = %f\n", theta, g);
  const double d[2] = {std::cos(theta), std::sin(theta)};
  const int f = stroke_font_of(S, ti, si);

  std::string bytes;
  // The source's font id decides how the characters are read, not f, which may already be a mapped
  // font. Other fonts keep just the low byte of each character.
  if (S->params.font_id == GCO_DIM2_UTF8_FONT) {
    if (!S->string || !S->string->gco_chars) {
      (R ? log_debug : log_error)("     : - no text in text[%d]->stxt[%d], skipping\n", ti, si);
      return -1;
    }
    bytes = stxt_utf8_text(S);
  } else if (S->string && S->string->gco_chars) {
    for (int k = 0; k < S->string->nchars; ++k)
      bytes.push_back(static_cast<char>(S->string->gco_chars[k] & 0xFF));
  }
  const Style style = R ? stroke_style(D, S) : Style{};
  const bool mapped = stroke_font_name_map.count > 0;
  const double X[3] = {T->orient[0][0], T->orient[0][1], T->orient[0][2]};
  const double Y[3] = {T->orient[1][0], T->orient[1][1], T->orient[1][2]};
  const double Z[3] = {T->orient[2][0], T->orient[2][1], T->orient[2][2]};

  double p[3] = {o[0], o[1], o[2]};
  // Right edge of the previous character along X, against which the next one is tested for
  // overlap.
  double q = o[0];
  bool moved = false;
  int moves = 0;
  const size_t n = bytes.size();
  for (size_t k = 0; k < n;) {
    const auto byte = static_cast<unsigned char>(bytes[k]);
    size_t m = 1;
    std::string text;
    if (f < -1) {
      m = static_cast<size_t>(stroke_utf8_sequence_length(byte, false));
      text = bytes.substr(k);
    } else if (mapped) {
      text = std::string(1, static_cast<char>(byte));
    } else {
      char sequence[16];
      // A byte without a symbol code is skipped and the pen stays where it is.
      if (gco_char_to_symbol_code(byte, sequence) == -1) {
        ++k;
        continue;
      }
      text = sequence;
    }
    // A blank is not stroked: the pen moves one character width along the base angle, and the edge
    // q moves with it so that the next character is tested against the new pen position.
    if (f >= -1 && text[0] == ' ') {
      p[0] += w * d[0], p[1] += w * d[1];
      q = p[0];
      ++k;
      continue;
    }
    // Each pass strokes the character at the current pen position and then either accepts it or
    // moves the pen and strokes it again.
    for (;;) {
      log_debug("INFO : Origin for str '%s' is (%f %f)\n", text.c_str(), p[0], p[1]);
      double P[3], Xr[3] = {X[0], X[1], X[2]}, Yr[3] = {Y[0], Y[1], Y[2]},
                   Zr[3] = {Z[0], Z[1], Z[2]};
      combine_axes(p[0], p[1], p[2], X, Y, Z, P[0], P[1], P[2]);
      // Only copies of the axes are turned. The unturned X and Y are still needed below to measure
      // the strokes and to write them in annotation coordinates.
      if (std::fabs(theta) > 1e-5) {
        rotate_axes_about_z(Xr, Yr, Zr, theta);
        log_debug("INFO : Rotate vec (base_angle %f) = :\n", theta);
        for (const double *v : {Xr, Yr, Zr}) log_debug("     : %f %f %f\n", v[0], v[1], v[2]);
      }
      PMIAttrNote note{};
      note_builder builder{};
      start_note_builder(&builder, P, Xr, Yr, &note);
      std::string note_text = text;
      note.note_text = note_text.data();
      note.height = static_cast<float>(S->params.height);
      note.width_factor = static_cast<float>(S->params.width / S->params.height);
      note.line_spacing = 1.4f;
      note.justification = -1;
      PMIAttrGeneric *result = nullptr;
      stroke_generic_note(&note, nullptr, 0, result, f);
      std::free(note.ends);
      std::free(note.elements);
      std::free(note.points);
      const int N = result && result->nends > 0 ? result->ends[result->nends - 1] : 0;
      log_debug("There are %d stroked points\n", N);
      Bounds b;
      for (int i = 0; i < N; ++i) {
        const float *m3 = result->points + 3 * i;
        log_debug("Pt %d = (%f %f %f)\n", i, m3[0], m3[1], m3[2]);
        const double tx = dot(X, m3), ty = dot(Y, m3);
        b.min_x = std::min(b.min_x, tx), b.max_x = std::max(b.max_x, tx);
        b.min_y = std::min(b.min_y, ty), b.max_y = std::max(b.max_y, ty);
      }
      const int before = R ? R->ngraphics : 0;
      if (R && N >= 1) add_strokes(R, *result, X, Y, style);
      delete_generic_note(result);
      free_note_builder(&builder);
      // When drawing, a character is moved at most once. When measuring, it may move repeatedly up
      // to the limit, but after the first move only while the base direction has a positive X
      // part, since otherwise moving on would not bring it clear.
      const bool may_move = R ? !moved : (moves < kMaxOverlapMoves && (!moved || d[0] > 0));
      if (k > 0 && may_move && b.min_x < q + 0.5 * g) {
        moved = true;
        ++moves;
        // At base angle 0 this puts the left edge at q + 2g. With q = 10, g = 1 and min_x = 10.2,
        // the limit is 10.5, so the shift is 1.8 and the new left edge is 12.
        const double shift = q - b.min_x + 2 * g;
        p[0] += shift * d[0], p[1] += shift * d[1];
        // The lines just added belong to the rejected position and must go before the character is
        // stroked again.
        if (R) drop_strokes(R, before);
        log_debug(
            "INFO : Last char overlap (or too close) with current, origin adjusted to (%f %f)\n",
            p[0], p[1]);
        continue;
      }
      moved = false;
      moves = 0;
      q = b.max_x;
      double a = b.max_x - b.min_x + g;
      // Narrow or empty characters still take up half a width plus the gap. With w = 2 and g =
      // 0.6, an extent of 0.1 gives 0.7, below 1.0, so the pen advances 1.6.
      if (a < 0.5 * w) a = 0.5 * w + g;
      p[0] += a * d[0], p[1] += a * d[1];
      log_debug("INFO : min_x, min_y = (%f %f), max_x, max_y = (%f %f)\n", b.min_x, b.min_y,
                b.max_x, b.max_y);
      log_debug("INFO : xdelta, ydelta = (%f %f)\n", a * d[0], a * d[1]);
      log_debug("INFO : Min (x/y) = (%f %f), Max (x/y) = (%f %f)\n", b.min_x, b.min_y, b.max_x,
                b.max_y);
      // The extents are only widened, so the caller must initialise them and can carry them over
      // several sub-texts.
      max_x = std::max(max_x, b.max_x), max_y = std::max(max_y, b.max_y);
      min_x = std::min(min_x, b.min_x), min_y = std::min(min_y, b.min_y);
      break;
    }
    k += m;
  }
  return 0;
}

} // namespace

int stroke_stxt(const gco_dimension2 *dim2, gco_dimension2 *rendered, const double origin[3],
                int text, int stxt, double &max_x, double &max_y, double &min_x, double &min_y) {
  // A null target means measuring to stroke_walk, so it is refused here instead of silently
  // drawing nothing.
  if (!rendered) return -1;
  return stroke_walk(dim2, rendered, origin, text, stxt, max_x, max_y, min_x, min_y);
}

int stroke_stxt_line(const gco_dimension2 *dim2, const double origin[3], int text, int stxt,
                     double &max_x, double &max_y, double &min_x, double &min_y) {
  return stroke_walk(dim2, nullptr, origin, text, stxt, max_x, max_y, min_x, min_y);
}

// Dimension markups: a linear, radius or diameter, angular or arc-length
// annotation without stroked graphics as one markup of type dimension. Its
// lines are cut back where they run into the text's box, its arcs leave out
// the stretch under the text, arrow heads sit at the ends of the dimension
// line, and the value with its tolerances is one text record.
//
// The writer works on its own copy of the annotation: cutting lines back and
// showing tolerances in degrees never change the record, so an annotation
// written twice (a detail used by two components) is written the same twice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kgl.h"
#include "kot.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

// Draws a dimension in two passes over a private copy, then adds its text and arrow heads. The
// first pass clips lines against the text box, draws the arcs and keeps the dimension line's ends,
// middle and cut points in plane coordinates. The second draws the remaining lines from that state
// and turns the ends into model points. put_dim_qx derives the arrow directions, the text anchor
// and the text axes from those points, so the passes must run in this order and before anything is
// placed.
const double kPi = 4 * std::atan(1.0);
constexpr int kMaxPrecision = 15; // decimals of a tolerance; the file may ask for any

enum { GRAPHIC_DIMENSION = 0, GRAPHIC_EXTENSION = 1, GRAPHIC_LEADER = 2 };
enum { SUB_LINE = 0, SUB_ARC = 1 };

// The first block of text_type 0, 1 or 11 carries the value; null when there is none.
const Gco_char_block2 *value_block(const gco_dimension2 *body) {
  for (int i = 0; i < body->ntext && body->text; ++i) {
    const Gco_char_block2 *b = body->text[i];
    if (b && (b->text_type == 0 || b->text_type == 1 || b->text_type == 11)) return b;
  }
  return nullptr;
}

const gco_dim2_stxt *first_stxt(const Gco_char_block2 *block) {
  return block && block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
}

// snprintf bounds the result to the 64-byte buffer; callers clamp the precision first, so decimals
// take at most 15 of it.
std::string fixed(double value, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  return buffer;
}

// A circle frame shows a whole number without its leading zeros.
std::string circle_frame_value(const std::string &text) {
  const char *begin = text.c_str();
  char *end = nullptr;
  const double value = std::strtod(begin, &end);
  // Only a text that is a number is read as one: a sign or symbol code in it
  // would otherwise turn the value into 0.
  if (end == begin || *end || !std::isfinite(value) || std::fabs(value) > 2e9) return text;
  // The 2e9 bound above keeps the cast below in range. "007" becomes "7", while "12.5" has a
  // fraction and is returned unchanged.
  double whole = 0;
  if (std::modf(value, &whole) != 0) return text;
  return std::to_string(static_cast<long long>(whole));
}

void unit(double v[3]) { vec_normalise(v); }

void diff(const double a[3], const double b[3], double out[3]) { vec_subtract(a, b, out); }

// State shared by both passes and read afterwards by put_dim_qx. It owns only the point vectors:
// box, block and d point to data that must outlive the writer.
struct dim_writer {
  kvfFile *file = nullptr;
  kvfAssembly *assembly = nullptr;
  kglMarkup *markup = nullptr;
  gco_dimension2 *d = nullptr; // the writer's copy
  const Gco_char_block2 *block = nullptr;
  const double *box = nullptr; // null without the dim extents box
  pmi_plane plane{};
  bool radial = false;
  bool line = false; // a dimension line or arc gave S and E
  bool midpoint = false;
  // Plane coordinates: the ends, the middle, and the two cut points as P[0..1] and P[2..3]. flags
  // tells which half of P is filled, so P must not be read without it.
  double S[2] = {0, 0}, E[2] = {0, 0}, M[2] = {0, 0}, P[4] = {0, 0, 0, 0};
  int count = 0, flags[2] = {0, 0};
  std::vector<double> xs, ys; // the dimension arc's points
  // Number of points put in xs and ys by the dimension arc; 0 means that no such arc was drawn.
  int k = 0;
  // Model coordinates. SM to EM gives the arrow direction at the start, A0 to A1 the one at the
  // far end; on an arc the two differ.
  double SM[3] = {0, 0, 0}, EM[3] = {0, 0, 0}, A0[3] = {0, 0, 0}, A1[3] = {0, 0, 0};

  void model(const double p[2], double out[3]) const { plane_model_point(plane, p[0], p[1], out); }

  void polyline(const std::vector<std::array<double, 2>> &points) {
    std::vector<float> out;
    for (const auto &p : points) {
      double m[3];
      plane_model_point(plane, p[0], p[1], m);
      for (double c : m) out.push_back(static_cast<float>(c));
    }
    put_markup_polyline_qx(file, assembly, markup, out.data(), static_cast<int>(points.size()));
  }

  // Measures, allocates and draws an arc; its points stay in xs, ys.
  int arc(const gco_dim2_arc &a, std::vector<double> &px, std::vector<double> &py) {
    const double centre[2] = {a.origin.x, a.origin.y};
    const double origin[3] = {block->origin.x, block->origin.y, block->origin.z};
    // The call with 0 only yields the capacity needed, and the same call with 1 fills the arrays.
    // Both must get identical geometry, or the arrays may not fit.
    const int capacity =
        put_dim_arc_qx(file, assembly, markup, 0, box, a.radius, centre, a.start_angle, a.end_angle,
                       origin, plane.X, plane.Y, plane.N, nullptr, nullptr);
    if (capacity <= 0) return 0;
    px.assign(static_cast<size_t>(capacity), 0);
    py.assign(static_cast<size_t>(capacity), 0);
    return put_dim_arc_qx(file, assembly, markup, 1, box, a.radius, centre, a.start_angle,
                          a.end_angle, origin, plane.X, plane.Y, plane.N, px.data(), py.data());
  }

  void cut_back(gco_dim2_line &l) {
    if (!box) return;
    double points[4];
    int f[2] = {0, 0};
    const double s[2] = {l.start.x, l.start.y}, e[2] = {l.end.x, l.end.y};
    // Only an end whose half of the line is crossed moves. With a line from (0,0) to (10,0) and a
    // box from x = 8 to 12 around it, the hit at t = 0.8 sets f[1], and the end becomes (8,0).
    if (clip_segment_to_text_box(box, s, e, points, f) > 0) {
      if (f[0]) l.start = {points[0], points[1]};
      if (f[1]) l.end = {points[2], points[3]};
    }
    // Tested after the cut, on the new ends. A line wholly inside the box crosses no edge, so it
    // is shrunk to a point here, which other_graphic then skips.
    const double ns[2] = {l.start.x, l.start.y}, ne[2] = {l.end.x, l.end.y};
    if (point_in_text_box(box, ns) && point_in_text_box(box, ne)) l.end = l.start;
  }

  void first_pass() {
    for (int i = 0; i < d->ngraphics && d->graphics; ++i) {
      gco_dim2_graphics *g = d->graphics[i];
      if (!g) continue;
      if (g->type == GRAPHIC_DIMENSION && g->sub_type == SUB_LINE) {
        gco_dim2_line &l = g->dim_graphics.dim_line;
        // Each dimension line overwrites S, E, P and the flags, so the last one in the list
        // decides what the second pass draws and where arrows go.
        S[0] = l.start.x, S[1] = l.start.y, E[0] = l.end.x, E[1] = l.end.y;
        flags[0] = flags[1] = 0;
        count = box ? clip_segment_to_text_box(box, S, E, P, flags) : 0;
        line = midpoint = true;
        // A line that is not radial keeps its true ends, because arrow heads are matched against
        // them later; its cuts stay in P for the second pass.
        if (!radial) {
          M[0] = (S[0] + E[0]) / 2, M[1] = (S[1] + E[1]) / 2;
          continue;
        }
        // A radial line instead starts at its cut point, with the cut in the first half preferred.
        // M becomes the far end, which is where the value is anchored if it lies between the ends
        // and there is no box.
        if (count > 0 && (flags[0] || flags[1])) {
          const double *cut = flags[0] ? P : P + 2;
          l.start = {cut[0], cut[1]};
          S[0] = cut[0], S[1] = cut[1];
        }
        M[0] = E[0], M[1] = E[1];
      } else if (g->sub_type == SUB_LINE &&
                 ((g->type == GRAPHIC_EXTENSION && !radial) || g->type == GRAPHIC_LEADER)) {
        cut_back(g->dim_graphics.dim_line);
      } else if (g->type == GRAPHIC_LEADER && g->sub_type == SUB_ARC) {
        // Leader arcs are drawn already here and their points dropped; second_pass passes over
        // them so that they are not drawn twice.
        std::vector<double> px, py;
        arc(g->dim_graphics.dim_arc, px, py);
      } else if (g->type == GRAPHIC_DIMENSION && g->sub_type == SUB_ARC) {
        // Also drawn here, but the points are kept, since arc_ends takes the arrow directions from
        // them.
        k = arc(g->dim_graphics.dim_arc, xs, ys);
      }
    }
  }

  // Replaces the arc by a chord at each end, about one text height long, so that arrow heads
  // follow the curve there. Needs at least two points, which second_pass checks.
  void arc_ends(double H0) {
    const double s = std::hypot(xs[1] - xs[0], ys[1] - ys[0]);
    // Text height over the spacing of the first two points gives the steps per chord. Height 3.5
    // and spacing 0.5 give 7: with 50 points the chords run from point 0 to 7 and from 43 to 49.
    const double q = s > 0 ? std::trunc(H0 / s) : 0;
    int l = std::isfinite(q) && q < k ? static_cast<int>(q) : k - 1;
    // With one step, xs[k - l] would be the last point itself, and the chord from A0 to A1 would
    // have no length.
    if (l == 1) l = 2;
    l = std::clamp(l, 0, k - 1);
    const double p0[2] = {xs[0], ys[0]}, pl[2] = {xs[l], ys[l]};
    const double pa[2] = {xs[k - l], ys[k - l]}, pe[2] = {xs[k - 1], ys[k - 1]};
    model(p0, SM);
    model(pl, EM);
    model(pa, A0);
    model(pe, A1);
    // From here on the arc's ends stand in for those of a line, so symbol matching and text
    // placement need no case of their own.
    S[0] = p0[0], S[1] = p0[1], E[0] = pe[0], E[1] = pe[1];
    line = true;
  }

  // Draws what is neither a dimension graphic nor a leader arc. Lines come from the copy, so they
  // are already cut back; equal ends mark a line hidden by the text.
  void other_graphic(int i, const gco_dim2_graphics *g) {
    if (g->sub_type == SUB_LINE) {
      const gco_dim2_line &l = g->dim_graphics.dim_line;
      if (l.start.x != l.end.x || l.start.y != l.end.y)
        polyline({{l.start.x, l.start.y}, {l.end.x, l.end.y}});
    } else if (g->sub_type == SUB_ARC) {
      std::vector<double> px, py;
      arc(g->dim_graphics.dim_arc, px, py);
    } else {
      log_debug("Dimension graphic %d of sub_type %d is not drawn\n", i, g->sub_type);
    }
  }

  void second_pass(double H0) {
    for (int i = 0; i < d->ngraphics && d->graphics; ++i) {
      const gco_dim2_graphics *g = d->graphics[i];
      if (!g) continue;
      if (g->type == GRAPHIC_DIMENSION && g->sub_type != SUB_ARC) {
        // The points run start, first cut, second cut, end, with M in place of a missing cut. A
        // line from (0,0) to (10,0) cut only at x = 8 gives 0, 5, 8, 10. A radial line has just
        // its two ends, its start being cut already.
        std::vector<std::array<double, 2>> points{{S[0], S[1]}};
        if (!radial && count == 0) points.push_back({M[0], M[1]});
        if (!radial && count > 0) {
          points.push_back(flags[0] ? std::array<double, 2>{P[0], P[1]}
                                    : std::array<double, 2>{M[0], M[1]});
          points.push_back(flags[1] ? std::array<double, 2>{P[2], P[3]}
                                    : std::array<double, 2>{M[0], M[1]});
        }
        points.push_back({E[0], E[1]});
        polyline(points);
        model(S, SM);
        model(E, EM);
      } else if (g->type == GRAPHIC_DIMENSION) {
        // The arc itself was drawn in the first pass; only its end points and directions are still
        // to be found, and a single point has no direction.
        if (k > 1) arc_ends(H0);
      } else if (!(g->type == GRAPHIC_LEADER && g->sub_type == SUB_ARC) &&
                 !(radial && g->type == GRAPHIC_EXTENSION)) {
        other_graphic(i, g);
      }
    }
  }
};

} // namespace

// Finds where a segment crosses the box edges and returns the number of crossings. Corners are x,
// y pairs, c0 and c1 at the bottom, c2 and c3 at the top. Flags are set but never cleared, so the
// caller must zero them first. A segment wholly inside gives 0, just like one that misses the box.
int clip_segment_to_text_box(const double box[8], const double start[2], const double end[2],
                             double points[4], int flags[2]) {
  if (!box) return 0;
  const double d[2] = {end[0] - start[0], end[1] - start[1]};
  // Top, bottom, left, right: corner pairs (c2, c3), (c0, c1), (c0, c2), (c1, c3).
  static const int edges[4][2] = {{2, 3}, {0, 1}, {0, 2}, {1, 3}};
  int count = 0;
  for (const auto &e : edges) {
    const double p1[2] = {box[2 * e[0]], box[2 * e[0] + 1]};
    const double d1[2] = {box[2 * e[1]] - p1[0], box[2 * e[1] + 1] - p1[1]};
    double t = 0, u = 0, x[2];
    if (!intersect_lines_2d(start, d, p1, d1, &t, &u, x)) continue;
    if (t < 0 || t > 1 || u < 0 || u > 1) continue;
    // The half of the segment decides the slot, with t = 0.5 in the first. Two hits in one half
    // share a slot and the later edge wins: on (0,0) to (10,0), a box from x = 2 to 4 leaves x =
    // 4, with a count of 2.
    const int slot = t > 0.5 ? 1 : 0;
    points[2 * slot] = x[0];
    points[2 * slot + 1] = x[1];
    flags[slot] = 1;
    ++count;
  }
  return count;
}

// Builds the value in viewer codes in a fixed order: value, degree sign, tolerances, then upper
// and lower texts. The block must not be null; a missing appearance or text is allowed for.
std::string dimension_value_text(const gco_dimension2 *body, const Gco_char_block2 *block) {
  std::string text = stxt_qx_text(first_stxt(block));
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  strip_trailing_zeros(buffer.data());
  text = buffer.data();
  const gco_dim2_value_format *format = body->appearance ? body->appearance->first_value : nullptr;
  std::string value = text;
  // Hides only the value: a single space takes its place, and tolerances are still appended to it.
  if (format && format->value_show == 5)
    value = " ";
  else if (block->frame && block->frame->type == 7)
    value = circle_frame_value(text);
  const bool tolerances = body->nvals > 0 && body->upper_tol_value && body->lower_tol_value;
  double U = tolerances ? body->upper_tol_value[0] : 0,
         L = tolerances ? body->lower_tol_value[0] : 0;
  // Tolerances of such angles are held in radians: 0.0087266 becomes 0.5. Only the local values
  // are scaled, so the record stays as it was.
  if (body->dim_type == 2 && format && std::strcmp(format->units, "DEGREES") == 0) {
    value += "%1SD";
    U *= 180 / kPi;
    L *= 180 / kPi;
  }
  if (tolerances) {
    const int p = std::clamp(format ? format->toler_precision : 0, 0, kMaxPrecision);
    // Equal magnitudes share one number: 0.1 and -0.1 at two decimals give "%1SP0.10". Otherwise
    // 0.2 and -0.1 give "%++0.20%--0.10%#". A lower value of zero or more needs its plus added,
    // since printf writes only the minus.
    if (std::fabs(U) == std::fabs(L))
      value += "%1SP" + fixed(U, p);
    else
      value += "%++" + fixed(U, p) + "%-" + (L >= 0 ? "+" : "") + fixed(L, p) + "%#";
  }
  std::string upper, lower;
  bool has_upper = false, has_lower = false;
  for (int i = 0; i < body->ntext && body->text; ++i) {
    const Gco_char_block2 *b = body->text[i];
    // The call stands before the "or", so it runs for each such block, and a later failure does
    // not undo an earlier success.
    if (b && b->text_type == 2) has_upper = build_note_text_block(b, 5, upper) == 0 || has_upper;
    if (b && b->text_type == 3) has_lower = build_note_text_block(b, 6, lower) == 0 || has_lower;
  }
  if (has_upper && has_lower)
    value += "%+" + upper + "%-" + lower + "%#";
  else if (has_upper)
    value += upper;
  else if (has_lower)
    value += lower;
  return value;
}

// Writes one whole dimension markup. The result is 0 on each path, also when the copy or a text
// record fails, so a caller cannot tell failure from it.
int put_dim_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body, int gco_id,
               const attribute_list *list) {
  log_debug("In put_dim_qx GCO_ID = %d\n", gco_id);
  double box[8];
  const bool has_box = get_dim_extents_attribute(list, box) == 1;
  std::string name;
  kglMarkup *markup = open_non_stroked_markup(file, assembly, list, gco_id, "Note", 6, name);
  const Gco_char_block2 *block = value_block(body);
  owned_dim2 copy;
  if (!copy_for_markup(markup, block, body, gco_id, copy)) return 0;
  dim_writer w;
  w.file = file, w.assembly = assembly, w.markup = markup, w.d = copy.d, w.block = block;
  w.box = has_box ? box : nullptr;
  w.plane = annotation_plane(block);
  w.radial = body->dim_type == 1 && (body->sub_type == 0 || body->sub_type == 2);
  const gco_dim2_stxt *stxt = first_stxt(block);
  // The unscaled height sizes arrow heads and arc chords; the scaled pair is for text alone.
  const double H0 = stxt ? stxt->params.height : 0;
  const double H = 1.414 * H0, W = 1.414 * (stxt ? stxt->params.width : 0);
  w.first_pass();
  w.second_pass(H0);

  double N[3], minusN[3], D[3], Q[3];
  for (int c = 0; c < 3; ++c) N[c] = w.plane.N[c], minusN[c] = -N[c];
  diff(w.EM, w.SM, D);
  unit(D);
  // Q lies in the plane at a right angle to D: with D along x and N along z it points along y.
  // Without a dimension line D has no meaning, and the branches below then do not use it.
  vec_cross_product(D, minusN, Q);

  double anchor[3], Xt[3], Yt[3];
  if (has_box) {
    double c0[3], c1[3], c2[3];
    plane_model_point(w.plane, box[0], box[1], c0);
    plane_model_point(w.plane, box[2], box[3], c1);
    plane_model_point(w.plane, box[4], box[5], c2);
    // The box gives the position and both text directions; c2 is its upper left corner.
    std::copy(c2, c2 + 3, anchor);
    diff(c1, c0, Xt);
    diff(c2, c0, Yt);
    unit(Xt);
    unit(Yt);
  } else if (!w.line) {
    // No dimension line: the value stands at its block's origin, along the plane.
    plane_model_point(w.plane, block->origin.x, block->origin.y, anchor);
    std::copy(w.plane.X, w.plane.X + 3, Xt);
    std::copy(w.plane.Y, w.plane.Y + 3, Yt);
  } else {
    if (!w.midpoint) w.M[0] = (w.S[0] + w.E[0]) / 2, w.M[1] = (w.S[1] + w.E[1]) / 2;
    const double T[2] = {stxt ? stxt->origin.x : 0, stxt ? stxt->origin.y : 0};
    // Tests the upright rectangle spanned by the ends, not the distance to the line. For a level
    // line from (0,0) to (10,0), text at (5,2) is outside, so the value is anchored at its own
    // origin.
    const bool between = T[0] >= std::min(w.S[0], w.E[0]) && T[0] <= std::max(w.S[0], w.E[0]) &&
                         T[1] >= std::min(w.S[1], w.E[1]) && T[1] <= std::max(w.S[1], w.E[1]);
    if (between) {
      w.model(w.M, anchor);
    } else {
      w.model(T, anchor);
      if (body->dim_type != 2 && body->dim_type != 3) {
        const bool from_start =
            std::hypot(T[0] - w.S[0], T[1] - w.S[1]) > std::hypot(T[0] - w.E[0], T[1] - w.E[1]);
        const double *end = from_start ? w.SM : w.EM;
        const float link[6] = {float(end[0]),    float(end[1]),    float(end[2]),
                               float(anchor[0]), float(anchor[1]), float(anchor[2])};
        put_markup_polyline_qx(file, assembly, markup, link, 2);
      }
    }
    std::copy(D, D + 3, Xt);
    std::copy(Q, Q + 3, Yt);
  }

  const bool angular = body->dim_type == 2 || body->dim_type == 3;
  // Without an arc both ends share one direction, so the far end's arrow is computed the same way
  // in either case.
  if (!w.k) std::copy(w.SM, w.SM + 3, w.A0), std::copy(w.EM, w.EM + 3, w.A1);
  const float origin[3] = {float(block->origin.x), float(block->origin.y), float(block->origin.z)};
  float fX[3], fY[3], fZ[3];
  for (int c = 0; c < 3; ++c)
    fX[c] = float(w.plane.X[c]), fY[c] = float(w.plane.Y[c]), fZ[c] = float(w.plane.N[c]);
  const double tip[2] = {0, 0};
  for (int i = 0; i < body->nsymbols && body->term_symbols; ++i) {
    const gco_dim2_term_symbol *s = body->term_symbols[i];
    if (!s) continue;
    // A nonzero result means the symbol has been drawn as a datum target, and no arrow head is
    // added for it.
    if (put_datum_target_qx(file, assembly, markup, s->type, s->sub_type, s->position.x,
                            s->position.y, origin, fX, fY, fZ))
      continue;
    if (!w.line) continue; // no dimension line: no direction for arrows
    // Exact comparison: a symbol gets an arrow only if its coordinates equal an end. Angular
    // dimensions skip the test, and radial ones get no head at the start.
    const bool at_start = s->position.x == w.S[0] && s->position.y == w.S[1];
    const bool at_end = s->position.x == w.E[0] && s->position.y == w.E[1];
    if ((angular || at_start) && !w.radial)
      put_arrow_head_qx(file, assembly, markup, tip, D, Q, minusN, 1, H0, w.SM);
    if (angular) {
      double D2[3], Q2[3];
      diff(w.A1, w.A0, D2);
      unit(D2);
      vec_cross_product(D2, minusN, Q2);
      put_arrow_head_qx(file, assembly, markup, tip, D2, Q2, minusN, -1, H0, w.A1);
    } else if (at_end) {
      put_arrow_head_qx(file, assembly, markup, tip, D, Q, minusN, -1, H0, w.EM);
    }
  }

  const std::string value = dimension_value_text(body, block);
  if (stxt) set_text_colour(file, stxt->params.colour);
  set_markup_association(markup, list);
  double xa[3], ya[3];
  for (int c = 0; c < 3; ++c) xa[c] = Xt[c] * W, ya[c] = Yt[c] * H;
  if (!add_text_record(file, assembly, markup, value.c_str(), anchor, xa, ya)) {
    finish_non_stroked_markup(markup, gco_id);
    return 0;
  }
  float extent[2] = {0, 0};
  kotTextGetExtent(value.c_str(), float(W), float(H), extent);
  for (int i = 0; i < body->ntext && body->text; ++i) {
    const Gco_char_block2 *b = body->text[i];
    // Types 4, 5, 9 and 10 map to roles 1 to 4; a zero skips the block.
    static const int roles[11] = {0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 4}; // by text_type
    if (!b || b->text_type < 4 || b->text_type > 10 || !roles[b->text_type]) continue;
    std::string words;
    if (build_note_text_block(b, roles[b->text_type], words) != 0 || words.empty()) continue;
    const std::string text = "%12Fproportional" + words + "\n";
    double at[3], shift = 0;
    const double *axis = Yt;
    // Texts are set around the value by its measured size: with a value 20 wide and 5 high, type 5
    // moves 20 along Xt, and types 9 and 10 move 5 up and down along Yt. Type 4 goes back by its
    // own width, so that it ends where the value begins.
    if (b->text_type == 9) shift = extent[1];
    if (b->text_type == 10) shift = -extent[1];
    if (b->text_type == 4 || b->text_type == 5) axis = Xt;
    if (b->text_type == 5) shift = extent[0];
    if (b->text_type == 4) {
      float own[2] = {0, 0};
      kotTextGetExtent(text.c_str(), float(W), float(H), own);
      shift = -own[0];
    }
    for (int c = 0; c < 3; ++c) at[c] = anchor[c] + axis[c] * shift;
    if (!add_text_record(file, assembly, markup, text.c_str(), at, xa, ya)) break;
  }
  finish_non_stroked_markup(markup, gco_id);
  return 0;
}

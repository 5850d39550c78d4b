// Note markups: ordinates, texts, geometric tolerances, datum features,
// datum targets and noa notes without stroked graphics, each as one markup.
// The dim extents box places the text and the frame type chooses the
// outline drawn around it; leaders are drawn with a terminator at the first;
// the text is one record (the frames of a geometric tolerance, or one record
// a line for a datum target).
//
// Leader ends moved onto the outline are moved in the writer's own copy of
// the annotation. A note without the box stands at its block's origin with
// the plane's axes and draws no outline.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "kgl.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_options.h"
#include "rk_shell.h"

namespace {

// Values for set_markup_type. The dim_type values below are the ones put_non_stroked_pmi_qx sends
// to put_note_qx, and a frame type without a case in draw_frame gets no outline but still places
// the text.
enum { MARKUP_NOTE = 0, MARKUP_SET_DATUM = 2, MARKUP_TOLERANCE = 5 };
enum {
  DIM_ORDINATE = 8,
  DIM_TEXT = 9,
  DIM_GDT = 10,
  DIM_DATUM = 11,
  DIM_TARGET = 12,
  DIM_NOA = 27
};
enum {
  FRAME_RECTANGLE = 0,
  FRAME_POINTED_FRONT = 1,
  FRAME_POINTED_BACK = 3,
  FRAME_CIRCLE = 7,
  FRAME_TRIANGLE = 8,
  FRAME_RHOMBUS = 13,
  FRAME_SPLIT_CIRCLE = 15,
  FRAME_DOUBLE_CIRCLE = 21,
  FRAME_OCTAGON = 22
};

using pt2 = std::array<double, 2>;
using pt3 = std::array<double, 3>;

double unit_factor() { return general_options.unit_factor > 0 ? general_options.unit_factor : 1.0; }

const gco_dim2_stxt *first_stxt(const Gco_char_block2 *block) {
  return block && block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
}

int char_count(const gco_dim2_stxt *s) {
  return s && s->string && s->string->gco_chars ? std::max(s->string->nchars, 0) : 0;
}

// An index outside the array gives null, which lets fit_leader_end_to_box pass -1 for a missing
// body or an empty list.
gco_dim2_line *graphic_line(gco_dimension2 *body, int i) {
  if (!body || !body->graphics || i < 0 || i >= body->ngraphics || !body->graphics[i])
    return nullptr;
  return &body->graphics[i]->dim_graphics.dim_line;
}

// Holds the place of one note: c0 to c3 are the box corners in plane coordinates, P0 to P3 the
// same corners in the model. plane must be set before set_box, which maps the corners through it,
// and set_box before along, which needs Xb and Yb.
struct note_writer {
  kvfFile *file = nullptr;
  kvfAssembly *assembly = nullptr;
  kglMarkup *markup = nullptr;
  pmi_plane plane{};
  bool box = false;
  pt2 c0{}, c1{}, c2{}, c3{};
  pt3 P0{}, P1{}, P2{}, P3{}, Xb{}, Yb{};
  double w = 0, h = 0;

  pt3 model(const pt2 &p) const {
    pt3 out;
    plane_model_point(plane, p[0], p[1], out.data());
    return out;
  }
  // The point p + a Xb + b Yb.
  pt3 along(const pt3 &p, double a, double b) const {
    return {p[0] + a * Xb[0] + b * Yb[0], p[1] + a * Xb[1] + b * Yb[1],
            p[2] + a * Xb[2] + b * Yb[2]};
  }
  void outline(const std::vector<pt3> &points) const {
    std::vector<float> out;
    for (const pt3 &p : points)
      for (double c : p) out.push_back(static_cast<float>(c));
    put_markup_polyline_qx(file, assembly, markup, out.data(), static_cast<int>(points.size()));
  }
  void plane_outline(const std::vector<pt2> &points) const {
    std::vector<pt3> out;
    for (const pt2 &p : points) out.push_back(model(p));
    outline(out);
  }

  // Corners 0 and 1 form the bottom edge and 2 and 3 the top one, with 2 above 0: (0, 0), (10, 0),
  // (0, 4), (10, 4) gives w 10 and h 4. The axes come from the edges, so text follows a turned
  // box. Without a box the corners coincide and have no direction, hence the plane's axes; block
  // must not be null then.
  void set_box(const double b[8], const Gco_char_block2 *block) {
    if (b) {
      c0 = {b[0], b[1]}, c1 = {b[2], b[3]}, c2 = {b[4], b[5]}, c3 = {b[6], b[7]};
    } else {
      c0 = c1 = c2 = c3 = {block->origin.x, block->origin.y};
    }
    box = b != nullptr;
    P0 = model(c0), P1 = model(c1), P2 = model(c2), P3 = model(c3);
    w = std::hypot(c1[0] - c0[0], c1[1] - c0[1]);
    h = std::hypot(c0[0] - c2[0], c0[1] - c2[1]);
    if (box) {
      vec_subtract(P1.data(), P0.data(), Xb.data());
      vec_subtract(P2.data(), P0.data(), Yb.data());
      vec_normalise(Xb.data());
      vec_normalise(Yb.data());
    } else {
      std::copy(plane.X, plane.X + 3, Xb.begin());
      std::copy(plane.Y, plane.Y + 3, Yb.begin());
    }
  }
};

// What the frame leaves of the text's place.
struct anchors {
  pt3 text{}, lower{}, upper{};
  bool target = false; // the datum target's own lower and upper anchors
};

// ox and oy are the text's offset from corner 0. They come in by value, so the changes a frame
// makes reach the caller only through the returned anchors.
anchors draw_frame(note_writer &n, int frame, int dim_type, double ox, double oy, double H,
                   double W, int chars) {
  anchors a;
  const pt2 C{(n.c0[0] + n.c3[0]) / 2, (n.c0[1] + n.c3[1]) / 2};
  const pt2 Mb{(n.c0[0] + n.c1[0]) / 2, (n.c0[1] + n.c1[1]) / 2};
  const pt2 Mr{(n.c1[0] + n.c3[0]) / 2, (n.c1[1] + n.c3[1]) / 2};
  const pt2 Ml{(n.c0[0] + n.c2[0]) / 2, (n.c0[1] + n.c2[1]) / 2};
  const pt2 Mt{(n.c2[0] + n.c3[0]) / 2, (n.c2[1] + n.c3[1]) / 2};
  const double h = n.h, w = n.w, hh = h / 2;
  if (!n.box) frame = -1; // no box: no outline
  switch (frame) {
    case FRAME_RECTANGLE:
      n.outline({n.P0, n.P1, n.P3, n.P2, n.P0});
      break;
    case FRAME_POINTED_FRONT: {
      // The point takes half the height off the box's length. For a 10 by 4 box the outline is (0,
      // 2), (2, 0), (10, 0), (10, 4), (2, 4) and back.
      const pt3 first = n.along(n.P0, 0, hh);
      n.outline({first, n.along(n.P0, hh, 0), n.P1, n.P3, n.along(n.P2, hh, 0), first});
      break;
    }
    case FRAME_POINTED_BACK:
      n.outline(
          {n.P0, n.along(n.P1, -hh, 0), n.along(n.P3, 0, -hh), n.along(n.P3, -hh, 0), n.P2, n.P0});
      break;
    case FRAME_RHOMBUS:
      n.plane_outline({Mb, Mr, Mt, Ml, Mb});
      ox += (Mr[0] - Ml[0]) / 2 - chars * W / 2 + 0.25 * w;
      oy = (h - H) / 2 + H;
      break;
    case FRAME_OCTAGON: {
      // k is about 0.293, the share cut off at both ends of a side, which leaves 0.414 of it. For
      // a square the slanted sides come out equally long: a side of 10 gives eight edges of 4.14.
      const double k = 1 / (2 + std::sqrt(2.0));
      const pt2 A{n.c0[0] + k * w, n.c0[1]}, B{n.c1[0] - k * w, n.c1[1]};
      const pt2 C1{n.c1[0], n.c1[1] + k * h}, D{n.c3[0], n.c3[1] - k * h};
      const pt2 E{n.c3[0] - k * w, n.c3[1]}, F{n.c2[0] + k * w, n.c2[1]};
      const pt2 G{n.c2[0], n.c2[1] - k * h}, K{n.c0[0], n.c0[1] + k * h};
      n.plane_outline({A, B, C1, D, E, F, G, K, A});
      break;
    }
    case FRAME_TRIANGLE:
      n.outline({n.P0, n.P1, n.model(Mt), n.P0});
      ox += chars * W / 4;
      break;
    case FRAME_CIRCLE:
    case FRAME_SPLIT_CIRCLE:
    case FRAME_DOUBLE_CIRCLE: {
      double foot[2], t = 0, r = 0;
      // The distance from the centre to the bottom edge is taken as the radius, so the circle
      // follows the box's height rather than its width.
      project_point_to_segment(n.c0.data(), n.c1.data(), C.data(), 2, foot, &t, &r);
      const pt3 centre = n.model(C);
      float X[3], Y[3];
      for (int k = 0; k < 3; ++k) X[k] = float(n.plane.X[k]), Y[k] = float(n.plane.Y[k]);
      put_circle_qx(n.file, n.assembly, n.markup, 1, float(r), centre.data(), X, Y);
      if (frame == FRAME_DOUBLE_CIRCLE)
        put_circle_qx(n.file, n.assembly, n.markup, 1, float(r - 1 / unit_factor()), centre.data(),
                      X, Y);
      if (frame == FRAME_SPLIT_CIRCLE) n.plane_outline({Ml, Mr});
      if (dim_type == DIM_TARGET) {
        // For a datum target with a box, ox is half the estimated text width and oy one text
        // height. Both lines thus start half a width left of the centre, the lower at centre
        // height and the upper one line above.
        a.lower = n.model({C[0] - ox, C[1]});
        a.upper = n.model({C[0] - ox, C[1] + oy});
        a.target = true;
      } else {
        a.text = n.model({C[0] - ox - 0.5 * w, C[1] + oy - 0.33 * h});
      }
      return a;
    }
    default:
      break;
  }
  a.text = n.along(n.P0, ox, oy);
  return a;
}

bool write_record(note_writer &n, const std::string &text, const pt3 &at, const double x[3],
                  const double y[3]) {
  return add_text_record(n.file, n.assembly, n.markup, text.c_str(), at.data(), x, y);
}

} // namespace

// Takes the direction from the last graphic and moves the end of the first against it; with a
// single leader they are the same line. A vertical leader from (5, 0) to (5, 10) with height 4
// ends at (5, 8). A slope below 1 shifts x by half the width, a steeper one y by half the height.
// Returns 0 and leaves point unset when either line is missing.
int fit_leader_end_to_box(gco_dimension2 *body, const Gco_char_block2 *, double width,
                          double height, double point[2]) {
  gco_dim2_line *last = graphic_line(body, body ? body->ngraphics - 1 : -1);
  gco_dim2_line *first = graphic_line(body, 0);
  if (!last || !first) return 0;
  const double sx = last->start.x, sy = last->start.y, ex = last->end.x, ey = last->end.y;
  const double dx = std::fabs(ex - sx), dy = std::fabs(ey - sy);
  // Below this difference a leader counts as vertical or horizontal, which keeps the slope from
  // being divided by a dx of nearly 0.
  const double tolerance = 0.001 / unit_factor();
  const double hb = height / 2, ha = width / 2;
  double o = 0, m = -hb;
  if (dx < tolerance) {
    m = sy < ey ? -hb : hb;
  } else {
    o = sx < ex ? -ha : ha;
    if (dy < tolerance) {
      m = 0;
    } else {
      const double t = std::tan(std::atan(dy / dx));
      if (hb > std::fabs(t * hb)) {
        m = sy < ey ? -hb * t : hb * t;
      } else {
        o = sx < ex ? -ha / t : ha / t;
        m = sy < ey ? -hb : hb;
      }
    }
  }
  first->end.x += o;
  first->end.y += m;
  point[0] = first->end.x;
  point[1] = first->end.y;
  return 1;
}

// Changes the annotation in place, so it must be given the writer's copy. With a 4 by 4 box a
// leader from (0, 0) to (10, 0) ends at (8, 0). Without a box both sizes are 0 and the end stays.
// The result is 0 in each case.
int shorten_target_leader(gco_dimension2 *body, const Gco_char_block2 *, int index, double width,
                          double height) {
  gco_dim2_line *l = graphic_line(body, index);
  if (!l) return 0;
  const double dx = l->end.x - l->start.x, dy = l->end.y - l->start.y;
  if (dx == 0 && dy == 0) return 0; // no direction to pull back along
  // Along the leader's own direction, which a vertical leader has too.
  const double theta = std::atan2(dy, dx);
  l->end.x -= std::cos(theta) * height / 2;
  l->end.y -= std::sin(theta) * width / 2;
  return 0;
}

int put_note_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body, int gco_id,
                const attribute_list *list) {
  log_debug("In put_note_qx, GCO_ID = %d\n", gco_id);
  double extents[8];
  const bool has_box = get_dim_extents_attribute(list, extents) == 1;
  std::string T;
  const Gco_char_block2 *block = nullptr;
  for (int i = 0; i < body->ntext && body->text; ++i) {
    const Gco_char_block2 *b = body->text[i];
    if (!b || (b->text_type != 0 && b->text_type != 1)) continue;
    const gco_dim2_stxt *s = first_stxt(b);
    T = char_count(s) > 0 ? T + stxt_qx_text(s) : "?";
    // block ends as the last accepted text block, and it alone decides the plane, the frame and
    // the character size, while T gathers text across the blocks.
    block = b;
    if (s) set_text_colour(file, s->params.colour);
  }
  std::string name;
  kglMarkup *markup =
      open_non_stroked_markup(file, assembly, list, gco_id, "Note", MARKUP_NOTE, name);
  owned_dim2 copy;
  // Past this test markup, block and copy.d are known to be non-null, and the code below uses them
  // untested.
  if (!copy_for_markup(markup, block, body, gco_id, copy)) return 0;
  note_writer n;
  n.file = file, n.assembly = assembly, n.markup = markup, n.plane = annotation_plane(block);
  n.set_box(has_box ? extents : nullptr, block);
  const gco_dim2_stxt *s0 = first_stxt(block);
  const double H = 1.414 * (s0 ? s0->params.height : 0), W = 1.414 * (s0 ? s0->params.width : 0);
  const int chars = char_count(s0);
  const int dim_type = body->dim_type;
  double ox = 0, oy = 0, fitted[2];
  // Offsets apply only with a box; otherwise the text stands at the block's origin itself. The
  // leader ends are fitted here because the loop below draws them from the copy, and a later
  // change would not show.
  if (has_box) {
    if (dim_type == DIM_GDT || dim_type == DIM_DATUM)
      text_justification_offset(block, 0.575 * n.h, 0, &ox, &oy);
    if (dim_type == DIM_DATUM) {
      ox += 0.25 * W;
      fit_leader_end_to_box(copy.d, block, n.w, n.h, fitted);
      n.outline({n.P0, n.P1, n.P3, n.P2, n.P0});
    }
    if (dim_type == DIM_TARGET) ox += chars * W / 2, oy += H;
    if (dim_type == DIM_ORDINATE) {
      fit_leader_end_to_box(copy.d, block, n.w, n.h, fitted);
      oy += n.h;
    }
    if (dim_type == DIM_TEXT || dim_type == DIM_NOA)
      text_justification_offset(block, H, 0, &ox, &oy);
  }
  bool leader = false;
  pt3 lead_start{}, lead_end{};
  for (int i = 0; i < copy.d->ngraphics && copy.d->graphics; ++i) {
    const gco_dim2_graphics *g = copy.d->graphics[i];
    if (!g || g->type != 2 || g->sub_type != 0) continue;
    // The end is pulled back before the line is read, so both the drawn leader and the
    // terminator's direction use the shortened one.
    if (dim_type == DIM_TARGET) shorten_target_leader(copy.d, block, i, n.w, n.h);
    const gco_dim2_line &l = g->dim_graphics.dim_line;
    const pt3 a = n.model({l.start.x, l.start.y}), b = n.model({l.end.x, l.end.y});
    n.outline({a, b});
    if (!leader) lead_start = a, lead_end = b, leader = true;
  }
  const int frame = block->frame ? block->frame->type : -1;
  anchors at = draw_frame(n, frame, dim_type, ox, oy, H, W, chars);
  if (leader)
    put_leader_terminator_qx(file, assembly, markup, n.plane.X, n.plane.Y, n.plane.N, H,
                             lead_start.data(), lead_end.data(), dim_type);
  // The pointed frames lose length to their point, so characters are set at three quarters of
  // their width: 2 becomes 1.5. Only the text axis changes, not the offsets computed from W.
  const double Wx = frame == FRAME_POINTED_FRONT || frame == FRAME_POINTED_BACK ? 0.75 * W : W;
  double x[3], y[3];
  for (int k = 0; k < 3; ++k) x[k] = n.Xb[k] * Wx, y[k] = n.Yb[k] * H;
  set_markup_association(markup, list);

  if (dim_type == DIM_TARGET) {
    if (!at.target) {
      // Not a circle: the lines stack upwards from the text's place.
      at.lower = at.text;
      at.upper = n.along(at.text, 0, H);
    }
    // Index 1 goes to the upper anchor and the others to the lower one, so of two lines the first
    // stands below the second. A record that cannot be written ends the loop.
    for (int j = block->nstxt - 1; j >= 0 && block->stxt; --j) {
      std::string text;
      build_proportional_text(block->stxt[j], text);
      if (!write_record(n, text, j == 1 ? at.upper : at.lower, x, y)) break;
    }
    set_markup_type(markup, MARKUP_SET_DATUM);
  } else {
    std::string text;
    if (dim_type == DIM_GDT) {
      set_markup_type(markup, MARKUP_TOLERANCE);
      // The builder's result tells only of its last cell; a frame text it
      // could not build is left empty.
      build_feature_control_frame_text(file, assembly, copy.d, block, text);
      if (text.empty()) {
        log_warn(
            "DIMENSION2 [%d] %s - no feature control frame for its symbol: written as "
            "plain text\n",
            gco_id, name.c_str());
      }
    }
    // Serves the plain notes and also a tolerance whose frame text came out empty, so both get the
    // joined text in the same wrapping that _write_text uses.
    if (text.empty()) text = "%12Fproportional%5B0.001" + T + "%b";
    write_record(n, text, at.text, x, y);
  }
  // Drops the markup if neither an outline, a leader nor a text reached the body, so nothing may
  // use it after this call.
  finish_non_stroked_markup(markup, gco_id);
  return 0;
}

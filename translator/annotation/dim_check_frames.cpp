// The consistency check's text frames: frame graphics built from the
// dimension extents, leaders cut at frames, split and composite frames,
// centring, and the frame extents attribute.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dim_check.h"
#include "rk_shell.h"

namespace {

// Turns the frame references of texts into drawable lines and circles, or moves them onto
// sub-texts. The scan lists the framed texts and leaves lengths, widths and counts in the shared
// state. The phase 24 code reads these while it builds outlines from the extent corners, joins
// leaders, and splits or centres texts. Later phases drop frames from some dimension types and
// write the frame extents. New graphics belong to dim2, and a frame refers to them by index only,
// so graphics must be appended before they are listed.
constexpr double kTwoPi = 2 * 3.14159265358979323846;

bool framed(const tparam &P) { return P.text_frame || P.stxt_frame; }

// calloc leaves ngraphics at 0 and graphics null, which add_frame_graphic relies on when it grows
// the list for the first time. Null without memory, so callers must test the result.
gco_dim2_frame *new_frame(int type, int colour) {
  auto *f = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  if (!f) return nullptr;
  f->type = type;
  f->length = f->height = f->end_size = -1.0;
  f->colour = f->int_colour = colour;
  f->line_font = 1;
  f->line_density = 1;
  return f;
}

// A sub-text gets a frame of the type in its own colour (its old one goes).
void frame_stxt(gco_dim2_stxt *S, int type) {
  gco_dim2_frame *f = new_frame(type, S->params.colour);
  // The new frame is made before the old one is freed, so a sub-text keeps its old frame when
  // there is no memory.
  if (!f) return;
  free_dimension2_frame(&S->frame);
  S->frame = f;
}

// Copies the pen (colour, font, density, width) from the frame. The caller fills in the geometry
// that fits sub_type, 0 for a line or 1 for an arc, and owns the record until it has been
// appended.
gco_dim2_graphics *frame_graphic(const gco_dim2_frame *frame, int sub_type) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  if (!g) return nullptr;
  // Type 4 is how check_dim2_frame_scan recognises frame graphics among the leaders and other
  // records.
  g->type = 4;
  g->sub_type = sub_type;
  g->visible = 'y';
  g->colour = frame->colour;
  g->line_font = frame->line_font;
  g->line_density = frame->line_density;
  g->line_width = frame->line_width;
  return g;
}

// Appends the graphic to dim2 and lists it in the frame.
void add_frame_graphic(dim_check_state &s, gco_dim2_frame *frame, gco_dim2_graphics *g) {
  // From a successful append on, dim2 owns g. On failure it is still ours and must be freed here.
  const int index = append_dim2_graphic(s.dim2, g);
  if (index < 0) {
    free_dimension2_graphics(&g);
    log_error("ERROR: no memory for a frame line of dim2 id %d\n", s.gco_id);
    return;
  }
  // A frame with a count but no list, or the reverse, is treated as empty, so the new index lands
  // in slot 0.
  const int n = frame->ngraphics > 0 && frame->graphics ? frame->ngraphics : 0;
  auto *grown =
      static_cast<int *>(std::realloc(frame->graphics, sizeof(int) * static_cast<size_t>(n + 1)));
  if (!grown) return;
  grown[n] = index;
  frame->graphics = grown;
  frame->ngraphics = n + 1;
}

// Joins neighbouring points, so n points give n - 1 lines. A closed outline must repeat its first
// point: the five points of a box give four lines. Fewer than two points draw nothing.
void add_frame_path(dim_check_state &s, gco_dim2_frame *frame, const std::vector<gco_point2> &p) {
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    gco_dim2_graphics *g = frame_graphic(frame, 0);
    if (!g) return;
    g->dim_graphics.dim_line = {p[i], p[i + 1]};
    add_frame_graphic(s, frame, g);
  }
}

// Corners count from 1, as in the extents: corner 3 reads dim_extent[4] and dim_extent[5]. Here 1
// and 2 are the bottom left and right, 3 and 4 the top left and right.
gco_point2 corner(const dim_check_state &s, int i) {
  return {s.dim_extent[2 * (i - 1)], s.dim_extent[2 * (i - 1) + 1]};
}

gco_point2 box_centre(const dim_check_state &s) {
  return {(corner(s, 1).x + corner(s, 2).x) / 2, (corner(s, 1).y + corner(s, 3).y) / 2};
}

// The radius is s.half_length, so build_text_frame has to set that from the frame before calling
// this.
void add_frame_circle(dim_check_state &s, gco_dim2_frame *frame) {
  gco_dim2_graphics *g = frame_graphic(frame, 1);
  if (!g) return;
  g->dim_graphics.dim_arc = {box_centre(s), s.half_length, 0, kTwoPi};
  add_frame_graphic(s, frame, g);
}

void remove_text_frame(Gco_char_block2 *b) { free_dimension2_frame(&b->frame); }

// Phase 24 step 1.3: a frame of the text block made drawable. True when
// the text became a split text.
bool build_text_frame(dim_check_state &s, int t) {
  Gco_char_block2 *b = s.dim2->text[t];
  gco_dim2_frame *f = b->frame;
  const int type = f->type;
  const bool ext = s.has_dim_extents;
  // Type -1 means the frame is drawn by its listed graphics. This function is entered only when
  // the frame lists none, so there is nothing to draw and the frame is dropped.
  if (type == -1) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->frame->type = Use Graphics, but frame->ngraphics==0",
                s.gco_id, t);
    remove_text_frame(b);
    return false;
  }
  const bool known = type == 0 || type == 12 || type == 3 || type == 7 || type == 13 || type == 15;
  if (!known) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->frame->type = %d is unsupported", s.gco_id, t, type);
    return false;
  }
  // Set before the extents are tested, because the circle radius, the split line and
  // connect_leaders all take it from the state.
  s.half_length = f->length / 2;
  // Without extents there are no corners to draw from, so a box becomes frames on the first and
  // last sub-text instead. A single sub-text gets just one frame.
  if (!ext && (type == 0 || type == 12) && b->nstxt > 0) {
    frame_stxt(b->stxt[0], type);
    if (b->nstxt > 1) frame_stxt(b->stxt[b->nstxt - 1], type);
    remove_text_frame(b);
    return false;
  }
  if (!ext) return false;
  const gco_point2 c1 = corner(s, 1), c2 = corner(s, 2), c3 = corner(s, 3), c4 = corner(s, 4);
  switch (type) {
    case 0:
    case 12:
      add_frame_path(s, f, {c1, c2, c4, c3, c1});
      // The outline now exists as graphics, so the type changes to the one that means use
      // graphics.
      f->type = -1;
      return false;
    case 3: {
      // The right end is a point: B and D sit half the box height in from the right edge and C is
      // at mid height on it. For a box from (0, 0) to (20, 6), B is (17, 0), C is (20, 3) and D is
      // (17, 6).
      const double h = c3.y - c1.y;
      const gco_point2 B{c2.x - h / 2, c2.y}, C{c2.x, (c1.y + c3.y) / 2}, D{c4.x - h / 2, c4.y};
      add_frame_path(s, f, {c1, B, C, D, c3, c1});
      return false;
    }
    case 7:
      // Flags for centre_text, which moves a text only once a circle or rhombus has been seen in
      // this call. They stay set for the texts that follow.
      s.circle_seen = 1;
      add_frame_circle(s, f);
      return false;
    case 13: {
      s.rhombus_seen = 1;
      const gco_point2 bottom{(c1.x + c2.x) / 2, c1.y}, right{c2.x, (c2.y + c4.y) / 2};
      const gco_point2 top{(c3.x + c4.x) / 2, c3.y}, left{c1.x, (c1.y + c3.y) / 2};
      add_frame_path(s, f, {bottom, right, top, left, bottom});
      return false;
    }
    default: { // 15 split circle
      add_frame_circle(s, f);
      // The dividing line is a horizontal diameter. The true result sends the caller to split_text
      // rather than centre_text.
      const gco_point2 m = box_centre(s);
      add_frame_path(s, f, {{m.x - s.half_length, m.y}, {m.x + s.half_length, m.y}});
      return true;
    }
  }
}

// Phase 24 step 2.2: the two lines of a split-circle text.
void split_text(dim_check_state &s, int t) {
  Gco_char_block2 *b = s.dim2->text[t];
  if (b->nlines != 2)
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->nlines (%d) should = 2 for split frame type",
                s.gco_id, t, b->nlines);
  if (b->nstxt == 1) {
    gco_dim2_stxt *S0 = b->stxt[0];
    if (S0->nline != 1 && S0->nline != 2) {
      dim_finding(s, "GCO_ID=%d, dim2->text[%d]->stxt[0]->nline (%d) invalid", s.gco_id, t,
                  S0->nline);
    } else {
      gco_dim2_stxt *copy = copy_dimension2_stxt(S0);
      auto **grown =
          copy ? static_cast<gco_dim2_stxt **>(std::realloc(b->stxt, 2 * sizeof(gco_dim2_stxt *)))
               : nullptr;
      // When realloc fails, b->stxt is still the valid old array, so only the copy has to be
      // released and the text stays as it was.
      if (!grown) {
        free_dimension2_stxt(&copy);
        return;
      }
      b->stxt = grown;
      b->stxt[1] = copy;
      b->nstxt = 2;
      b->nlines = 2;
      if (S0->nline == 1) {
        copy->nline = 2;
        set_stxt_chars(copy, {32});
      } else {
        S0->nline = 1;
        set_stxt_chars(S0, {32});
      }
    }
  } else if (b->nstxt == 2) {
    const tparam &P = s.tp[t];
    // At angle 0 the text keeps the x of corner 1 and rises by height / 1.8 above it: a height of
    // 3.6 gives 2.0. Corners are valid here because build_text_frame returns true only with
    // extents.
    b->origin.x = std::sin(P.base_angle) * P.height / 1.8 + corner(s, 1).x;
    b->origin.y = std::cos(P.base_angle) * P.height / 1.8 + corner(s, 1).y;
  } else {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->nstxt (%d) with split frame type", s.gco_id, t,
                b->nstxt);
  }
  for (int k = 0; k < b->nstxt; ++k) b->stxt[k]->params.line_spacing = 1.6;
  if (b->nstxt != 2) return;
  const int n0 = check_stxt_nchars(s.gco_id, s.dim2, t, 0);
  const int n1 = check_stxt_nchars(s.gco_id, s.dim2, t, 1);
  // The shorter line is centred under or over the longer one by leading spaces, half the
  // difference. Lengths 6 and 2 give a pad of 2, and 6 and 3 give 1; a difference below 2 needs no
  // pad.
  if (std::abs(n0 - n1) < 2) return;
  const int shorter = n0 < n1 ? 0 : 1;
  const int pad = std::abs(n0 - n1) / 2;
  gco_dim2_stxt *S = b->stxt[shorter];
  std::vector<int> chars = stxt_chars(S);
  chars.insert(chars.begin(), static_cast<size_t>(pad), 32);
  set_stxt_chars(S, chars);
  log_debug("    : malloc'ing gco_chars (stxt[%d]) size=(4 * %d + %d)\n", shorter,
            S->string ? S->string->nchars : 0, pad);
}

void connect_leaders(dim_check_state &s) {
  // The count comes from check_dim2_frame_scan and includes type 2 graphics of any sub-type, while
  // only sub-type 0 is connected below.
  if (s.leaders_with_extents == 0 || !s.has_dim_extents) return;
  for (int g = 0; g < s.dim2->ngraphics; ++g) {
    const gco_dim2_graphics *G = dim_graphic(s.dim2, g);
    if (G && G->type == 2 && G->sub_type == 0)
      connect_dim2_leaders(s.dim2, g, s.dim_extent, s.half_length);
  }
}

// The composite split: sub-texts j.. of text t become a below text in their
// own framed box.
void composite_split(dim_check_state &s, int t, int j, int c2) {
  gco_dimension2 *d = s.dim2;
  Gco_char_block2 *b = d->text[t];
  Gco_char_block2 *N = create_dimension2_text(0);
  const int moved = b->nstxt - j;
  if (N) N->stxt = static_cast<gco_dim2_stxt **>(std::calloc(moved + 1, sizeof(gco_dim2_stxt *)));
  if (!N || !N->stxt) {
    free_dimension2_text(&N);
    log_error("ERROR: no memory to split text %d of dim2 id %d\n", t, s.gco_id);
    return;
  }
  N->text_type = 10;
  N->params = b->params;
  std::memcpy(N->orient, b->orient, sizeof N->orient);
  // The new text takes the old origin. The original is raised further down, so the two end up one
  // above the other.
  N->origin = b->origin;
  N->nlines = 1;
  N->frame = preprocess_dim_consistency(b->frame);
  for (int k = 0; k < moved; ++k) {
    // The pointers are moved, not copied. Until b->nstxt is cut to j, both texts list the same
    // sub-texts, so no early return may free N between here and there.
    N->stxt[k] = b->stxt[j + k];
    N->stxt[k]->nline = 1;
  }
  N->nstxt = moved;
  // Twice the character height of the first moved sub-text: a height of 3.5 raises the upper text
  // by 7.
  const double lift = 2 * b->stxt[j]->params.height;
  b->nstxt = j;
  --b->nlines;
  b->origin.y += lift;
  s.tp[t].origin[1] = b->origin.y;
  const int n = append_dim2_text(d, N);
  if (n < 0) { // the sub-texts go back where they were
    // Slots in N are cleared as the pointers go back, so that freeing N does not take the
    // sub-texts with it.
    for (int k = 0; k < moved; ++k) b->stxt[j + k] = N->stxt[k], N->stxt[k] = nullptr;
    b->nstxt = j + moved;
    N->nstxt = 0;
    free_dimension2_text(&N);
    return;
  }
  // Texts and tparam records are matched by index, so the record has to follow the append at once.
  // The reference P is taken only afterwards, since growing the vector can move its elements.
  add_tparam(s);
  check_dim2_text_layout(s, n);
  tparam &P = s.tp[n];
  P.origin[0] = N->origin.x, P.origin[1] = N->origin.y, P.origin[2] = N->origin.z;
  P.characteristic = c2;
  const gco_dim2_stxt_params &q = N->stxt[0]->params;
  P.height = q.height, P.width = q.width, P.line_spacing = q.line_spacing;
  P.inter_char_spacing = q.inter_char_spacing, P.colour = q.colour;
  P.text_frame = 1;
  P.tot_chars = P.tot_chars_actual = 0;
  for (int k = 0; k < moved; ++k) {
    P.tot_chars += N->stxt[k]->string ? N->stxt[k]->string->nchars : 0;
    P.tot_chars_actual += check_stxt_nchars(s.gco_id, d, n, k);
  }
  // The moved characters now count for the new text, so they leave the totals of the old one.
  s.tp[t].tot_chars -= P.tot_chars;
  s.tp[t].tot_chars_actual -= P.tot_chars_actual;
  // Lists the new text for check_dim2_frame_extents, which walks s.framed; the earlier scan could
  // not have seen it.
  s.framed.push_back(n);
}

void examine_composite_line(dim_check_state &s, int t) {
  Gco_char_block2 *b = s.dim2->text[t];
  const int own = s.tp[t].characteristic;
  for (int j = 0; j < b->nstxt; ++j) {
    if (b->stxt[j]->nline != 2) continue;
    const int c = check_stxt_utf8(s.gco_id, s.dim2, t, j);
    if (c == 0) continue;
    if (c == own) {
      dim_finding(s,
                  "GCO_ID=%d, dim2->text[%d]->stxt[%d] line 2 in composite FCF - duplicate "
                  "characteristic",
                  s.gco_id, t, j);
      const int nchars = b->stxt[j]->string ? b->stxt[j]->string->nchars : 0;
      free_dimension2_stxt(&b->stxt[j]);
      for (int k = j; k + 1 < b->nstxt; ++k) b->stxt[k] = b->stxt[k + 1];
      --b->nstxt;
      (void)nchars;
      --s.tp[t].tot_chars;
      --s.tp[t].tot_chars_actual;
      return;
    }
    composite_split(s, t, j, c);
  }
}

// Phase 24 step 3: a feature control frame text gets its frames on the sub-texts.
void feature_frame_text(dim_check_state &s, int t) {
  Gco_char_block2 *b = s.dim2->text[t];
  const tparam &P = s.tp[t];
  bool stxt_frames = false;
  for (int k = 0; k < b->nstxt; ++k) stxt_frames = stxt_frames || b->stxt[k]->frame;
  // Only a text with a frame on the block and none on its sub-texts is changed. No frame at all,
  // or frames in both places, is reported and left alone.
  if (!b->frame && !stxt_frames) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d] has FCF characteristic but no frame", s.gco_id, t);
    return;
  }
  if (b->frame && stxt_frames) {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d] has frame ref in text and stxt (make stxt only)",
                s.gco_id, t);
    return;
  }
  if (!b->frame) return;
  (void)P;
  dim_finding(s, "GCO_ID=%d, dim2->text[%d] has text frame ref - move to stxt", s.gco_id, t);
  if (b->nlines == 1) {
    s.composite_type = 0;
  } else if (b->nlines == 2) {
    s.composite_type = 20;
    // May split the text and shorten its sub-text list, so the loop below frames only what stayed
    // in this text.
    examine_composite_line(s, t);
    b = s.dim2->text[t];
  } else {
    dim_finding(s, "GCO_ID=%d, dim2->text[%d]->nlines = %d - (current text[]->frame->type = %d)",
                s.gco_id, t, b->nlines, b->frame->type);
    s.composite_type = 0;
  }
  for (int k = 0; k < b->nstxt; ++k) frame_stxt(b->stxt[k], s.composite_type);
  remove_text_frame(b);
}

// Places the origin so that the characters sit in the middle of the extents. With ext_w 20, corner
// 1 at x = 0, four characters of width 2 and spacing 1, x becomes 10 - 4 = 6. The origin is the
// lower left of the text, hence the half height taken off y.
void centre_text(dim_check_state &s, int t) {
  if (!s.rhombus_seen && !s.circle_seen) return;
  Gco_char_block2 *b = s.dim2->text[t];
  const tparam &P = s.tp[t];
  const double n = P.tot_chars_actual;
  const double x0 = s.ext_w / 2 + corner(s, 1).x;
  if (!s.rhombus_seen && P.tot_chars_actual == 1)
    b->origin.x = x0 - P.width / 2;
  else
    b->origin.x = x0 - n / 2 * P.width - (P.inter_char_spacing - 1) * P.width;
  b->origin.y = s.ext_h / 2 + corner(s, 1).y - P.height / 2;
}

} // namespace

// Phase 18. Must precede phase 24, which depends on the framed flags, the leader count and the
// removal of unlisted frame graphics. With several frames or frame graphics, the last one read
// sets the length and the width.
void check_dim2_frame_scan(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  for (int t = 0; t < d->ntext; ++t) {
    const tparam &P = s.tp[t];
    if (!framed(P)) continue;
    s.framed.push_back(t);
    s.frames_seen = 1;
    Gco_char_block2 *b = d->text[t];
    for (int k = 0; P.stxt_frame && k < b->nstxt; ++k) {
      const gco_dim2_frame *f = b->stxt[k]->frame;
      if (!f) continue;
      s.frame_length = f->length;
      if (f->ngraphics > 0) s.has_frame_graphics = 1;
    }
    if (P.text_frame && b->frame) {
      s.frame_length = b->frame->length;
      if (b->frame->ngraphics > 0) s.has_frame_graphics = 1;
      // Mode 1 is a split circle with equal length and height (within 1e-4), mode 2 one where they
      // differ. In mode 2 the width of the graphics overrides both values below.
      if (b->frame->type == 15)
        s.split_mode = std::fabs(b->frame->length - b->frame->height) > 1e-4 ? 2 : 1;
    }
  }
  if (!s.frames_seen) return;
  for (int g = 0; g < d->ngraphics; ++g) {
    const gco_dim2_graphics *G = dim_graphic(d, g);
    if (!G) continue;
    if (G->type == 4) {
      if (G->sub_type == 1) s.graphics_width = 2 * G->dim_graphics.dim_arc.radius;
      // A line gives its horizontal span only, so a vertical side measures 0.
      if (G->sub_type == 0)
        s.graphics_width =
            std::fabs(G->dim_graphics.dim_line.start.x - G->dim_graphics.dim_line.end.x);
      if (s.split_mode == 2) {
        s.frame_length = s.graphics_width;
        for (int t = 0; t < d->ntext; ++t)
          if (d->text[t]->frame)
            d->text[t]->frame->height = d->text[t]->frame->length = s.graphics_width;
      }
    }
    if (s.has_dim_extents && G->type == 2) ++s.leaders_with_extents;
  }
  // No frame lists any graphics, so type 4 records belong to none of them. They are freed and the
  // rest closed up in order, and phase 24 can then draw new ones.
  if (!s.has_frame_graphics) {
    int kept = 0;
    for (int g = 0; g < d->ngraphics; ++g) {
      if (d->graphics[g] && d->graphics[g]->type == 4)
        free_dimension2_graphics(&d->graphics[g]);
      else
        d->graphics[kept++] = d->graphics[g];
    }
    d->ngraphics = kept;
  }
  // Widths or lengths of 0.001 or less count as unknown, which also keeps the division below away
  // from zero.
  if (s.graphics_width > 0.001 && s.frame_length > 0.001 &&
      std::fabs(s.graphics_width - s.frame_length) > 0.001) {
    dim_finding(s,
                "GCO_ID=%d, dim2->text Frame length mis-match with frame graphics (text may not "
                "fit)",
                s.gco_id);
    // Length 8 against graphics of width 10 gives 0.8 and the text is scaled. Length 10 against 8
    // gives 1.25, which is only reported.
    const double factor = s.frame_length / s.graphics_width;
    if (factor < 1) scale_dim2_text_to_frame(s.gco_id, d, factor, s.mods);
  }
}

void check_dim2_text_frames(dim_check_state &s) {
  // ntext is read again on each pass, so a text appended by composite_split is handled in this
  // same loop.
  for (int t = 0; t < s.dim2->ntext; ++t) {
    Gco_char_block2 *b = s.dim2->text[t];
    if (s.tp[t].characteristic != 0) {
      feature_frame_text(s, t);
      centre_text(s, t);
      continue;
    }
    if (!b->frame) {
      centre_text(s, t);
      continue;
    }
    // A frame that already lists graphics is drawable and is not built again.
    const bool split = b->frame->ngraphics > 0 ? false : build_text_frame(s, t);
    connect_leaders(s);
    if (split)
      split_text(s, t);
    else
      centre_text(s, t);
  }
}

// Applies to dimension types 0, 1 and 2 only. Block frames go if they list graphics and are not of
// type -1; sub-text frames go in any case.
void check_dim2_true_dim_frames(dim_check_state &s) {
  const int type = s.dim2->dim_type;
  if (!s.frames_seen || (type != 0 && type != 1 && type != 2)) return;
  dim_finding(s, "GCO_ID=%d, dim2->dim_type = %d, but has frame ref in text - check validity",
              s.gco_id, type);
  for (int t = 0; t < s.dim2->ntext; ++t) {
    Gco_char_block2 *b = s.dim2->text[t];
    if (s.tp[t].text_frame && b->frame && b->frame->ngraphics > 0 && b->frame->type != -1)
      remove_text_frame(b);
    for (int k = 0; s.tp[t].stxt_frame && k < b->nstxt; ++k)
      free_dimension2_frame(&b->stxt[k]->frame);
  }
}

void check_dim2_frame_extents(dim_check_state &s) {
  gco_dimension2 *d = s.dim2;
  if (!s.has_frame_extents && s.has_dim_extents && s.frames_seen && d->ntext > 1) {
    int chars = 0, subs = 0;
    for (size_t k = 0; k < s.framed.size(); ++k) {
      const int t = s.framed[k];
      // s.framed holds indexes gathered in earlier phases, so they are checked against the current
      // list before use.
      if (t < 0 || t >= d->ntext) continue;
      const tparam &P = s.tp[t];
      double lower[3] = {P.origin[0], P.origin[1], P.origin[2]};
      std::memcpy(s.frame_min, lower, sizeof lower);
      double factor = 2.0;
      if (s.composite_type == 20) {
        factor = 4.0;
        const Gco_char_block2 *b = d->text[t];
        for (int j = 0; j < b->nstxt && b->stxt[j]->nline == 1; ++j, ++subs)
          chars += check_stxt_nchars(s.gco_id, d, t, j);
      } else {
        chars = P.tot_chars_actual;
        subs = d->text[t]->nstxt;
      }
      double upper[3] = {s.frame_max[0], s.frame_max[1], s.frame_max[2]};
      // The first framed text keeps the given frame_max. Later ones are estimated from their
      // characters: 5 of width 2 at spacing 1.2, with 2 sub-texts and origin x 10, reach 12 + 10 +
      // 4 = 26.
      if (k > 0) {
        upper[0] = chars * P.width * P.inter_char_spacing + P.origin[0] + subs * P.width;
        upper[1] = factor * P.height + P.origin[1];
        upper[2] = P.origin[2];
      }
      log_debug("INFO : Current frame extent attrs (%f, %f %f), (%f, %f %f) base_angle = %f\n",
                lower[0], lower[1], lower[2], upper[0], upper[1], upper[2], s.base_angle_calc);
      // Only the local corners are turned; frame_min was stored before this and stays unrotated.
      if (std::fabs(s.base_angle_calc) > 0.001) {
        double m[9];
        z_rotation_matrix(s.base_angle_calc, m);
        rotate_point_by_matrix(m, lower);
        rotate_point_by_matrix(m, upper);
      }
      log_debug("INFO : Adding frame extent attrs (%f, %f %f), (%f, %f %f)\n", lower[0], lower[1],
                lower[2], upper[0], upper[1], upper[2]);
      if (!s.true_dim) set_frame_extents_attribute(s.slots, s.gco_id, lower, upper);
    }
  }
  // Lowers framed texts by the gap that lay_out_value_text works out. Block and tparam origins are
  // changed together; a text whose first sub-text is UTF-8 stays where it is.
  if (!s.frames_seen || std::fabs(s.line_gap) <= 0.001) return;
  for (int t : s.framed) {
    Gco_char_block2 *b = dim_text(d, t);
    if (!b || b->nstxt <= 0 || stxt_is_utf8(b->stxt[0])) continue;
    b->origin.y -= s.line_gap;
    s.tp[t].origin[1] = b->origin.y;
  }
}

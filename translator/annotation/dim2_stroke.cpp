// Dimension stroking: one annotation becomes its rendered form, a new
// annotation of sub_type 99 that carries the graphics, symbols and datums
// with the strokes of its texts and text frames, and that takes the place of
// the annotation's body in its slot. A rotated annotation is brought to the
// horizontal first and turned back at the end; framed texts are narrowed or
// widened until they fit their frames.
//
// All changes are made on a copy of the slot's body: when the stroking
// fails, the slot keeps its body exactly as it was.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

// Opposite corners of one text frame, lo the lower left and up the upper right. fit_block measures
// the strokes against both x values and against the y of lo.
struct Frame {
  double lo[3], up[3];
};

// The fitting state of one framed block.
struct Fit {
  // Tolerance as a share of the text width: with 0.5 and a width of 2, strokes that end less than
  // 1 from the frame's right edge count as fitted.
  double factor;
  int max_tries;
  double extra; // line-space extra of the first sub-text
  // Taken from the first frame for all blocks; it only limits the vertical shift of the strokes.
  double frame_height;
  // 2 when the last framed block has a frame of its own, 1 when only sub-texts of it are framed, 0
  // without framed blocks.
  int frame_kind;
};

// An unset variable gives the fallback, but a set one that does not parse gives 0, because
// from_chars leaves v untouched on failure. from_chars accepts neither leading blanks nor a plus
// sign, so both are skipped by hand first.
double env_double(const char *name, double fallback) {
  const char *env = std::getenv(name);
  if (!env) return fallback;
  double v = 0;
  const char *at = env, *end = env + std::strlen(env);
  while (at < end && (*at == ' ' || *at == '\t')) ++at;
  if (at < end && *at == '+') ++at;
  std::from_chars(at, end, v);
  return v;
}

// Null stands for a missing annotation, an index out of range, an empty block or a null first
// entry, so callers need to test the result only.
gco_dim2_stxt *first_stxt(const gco_dimension2 *d, int k) {
  if (!d || !d->text || k < 0 || k >= d->ntext || !d->text[k]) return nullptr;
  const Gco_char_block2 *b = d->text[k];
  return b->nstxt > 0 && b->stxt ? b->stxt[0] : nullptr;
}

// Looks at text 0 alone. stroke_dim2 uses the answer as the guard for even_spacing, which reads
// the first sub-text without a test of its own.
bool text_present(const gco_dimension2 *d) {
  const gco_dim2_stxt *s = first_stxt(d, 0);
  return s && s->string && s->string->nchars >= 1;
}

// The frame may belong to the block or to one of its sub-texts. A true result also means that the
// block has a non-empty sub-text list, on which fit_block depends.
bool block_framed(const Gco_char_block2 *b) {
  if (!b || b->nstxt <= 0 || !b->stxt) return false;
  if (b->frame) return true;
  for (int i = 0; i < b->nstxt; ++i)
    if (b->stxt[i] && b->stxt[i]->frame) return true;
  return false;
}

// Passes over null blocks, lists and entries, so that f receives two non-null pointers.
template <class F>
void each_stxt(gco_dimension2 *d, F f) {
  for (int t = 0; d->text && t < d->ntext; ++t) {
    Gco_char_block2 *b = d->text[t];
    for (int s = 0; b && b->stxt && s < b->nstxt; ++s)
      if (b->stxt[s]) f(b, b->stxt[s]);
  }
}

// Evens out the character and line spacing: the line-space extra.
double even_spacing(gco_dimension2 *A) {
  // The first sub-text sets the spacing of the whole annotation, so its values are corrected first
  // and then written to all the others.
  const gco_dim2_stxt *s0 = first_stxt(A, 0);
  double s = s0->params.inter_char_spacing, l = s0->params.line_spacing;
  // Spacings from 1.2 to 1.7 are kept: 1.6 stays, while 1.0 becomes 1.3.
  if (s < 1.2 || s > 1.7) {
    log_debug("INFO : Adjusting inter char spacing from %f to 1.3\n", s);
    s = 1.3;
  }
  if (l <= 1) l = 1.5;
  const double h = s0->params.height;
  each_stxt(A, [&](Gco_char_block2 *, gco_dim2_stxt *x) {
    x->params.inter_char_spacing = s;
    x->params.line_spacing = l;
  });
  // The part of a line step that exceeds the text height: height 3.5 with spacing 1.5 gives 5.25 -
  // 3.5 = 1.75.
  return h * l - h;
}

void set_block_widths(gco_dimension2 *d, int L, double width) {
  Gco_char_block2 *b = d->text[L];
  for (int i = 0; i < b->nstxt; ++i)
    if (b->stxt[i]) b->stxt[i]->params.width = width;
}

void log_box(const double up[3], const double lo[3]) {
  log_debug("     :                   (%f %f %f)\n", up[0], up[1], up[2]);
  log_debug("     :  -----------------+\n");
  log_debug("     : |                 |\n");
  log_debug("     : +-----------------\n");
  log_debug("     : (%f %f %f)\n", lo[0], lo[1], lo[2]);
}

// Fits framed block L (the k-th framed block) of the working copy W into its
// frame; the widths go back to the annotation A. The last measurement's
// maximum x.
double fit_block(gco_dimension2 *A, gco_dimension2 *W, int L, int k, const Frame &fr,
                 const Fit &fit) {
  log_debug("INFO : Processing Frame on text line %d\n", L);
  log_debug("INFO : Frame extents supplied :-\n");
  log_box(fr.up, fr.lo);
  Gco_char_block2 *b = W->text[L];
  bool aspect_set = false;
  double aspect = 0, dprev = 0, last_width = 0, last_max_x = 0;
  // Each try strokes the block only to measure it, compares the right edge of the strokes with
  // that of the frame and changes the width by a tenth. Nothing reaches the rendered copy here;
  // stroke_texts strokes the fitted W afterwards.
  for (int tries = 1; tries <= fit.max_tries; ++tries) {
    double mn[2] = {1e20, 1e20}, mx[2] = {-1e20, -1e20};
    // Read before stroking, because the tests on the first try ask how the block arrived and not
    // what the stroking left in it.
    const int o = b->stxt[0]->origin_in_use;
    const double x0 = b->stxt[0]->origin.x;
    stroke_dim2_text_line(W, L, fr.lo, fr.up, mn, mx);
    last_max_x = mx[0];
    log_debug("INFO : Stroked extents returned after %d tries :-\n", tries);
    log_debug("     : Before - org_in_use = %d, stxt[0].x = %f\n", o, x0);
    log_debug("     : After  - org_in_use = %d, stxt[0].x = %f\n\n", b->stxt[0]->origin_in_use,
              b->stxt[0]->origin.x);
    const double up2[3] = {mx[0], mx[1], 0}, lo2[3] = {mn[0], mn[1], 0};
    log_box(up2, lo2);
    log_debug("     : Max stroke height = %f (frame height = %f)\n", mx[1] - mn[1],
              fit.frame_height);
    const double dy = mn[1] - fr.lo[1];
    // The strokes sit too low when they start less than half the line-space extra above the
    // frame's bottom. With extra 1.75 and dy 0.2 the shift is 1.55; in a frame of height 6 with
    // strokes 5 high it is cut to 1, so that the top stays within the frame's height.
    if (dy < fit.extra * 0.5) {
      for (int i = 0; i < b->nstxt; ++i)
        log_debug("     : text[%d]->stxt[%d]->origin.[xy] = (%f %f)\n", L, i, b->stxt[i]->origin.x,
                  b->stxt[i]->origin.y);
      if (tries == 1 && o == 0) {
        double shift = fit.extra - dy;
        if (fit.frame_height < (mx[1] - mn[1]) + shift) shift = fit.frame_height - (mx[1] - mn[1]);
        log_debug("     : Text origin y_min adjusted by %f (tries = %d)\n", shift, 1);
        // k is passed as only_one: for the first framed block (k = 0) the lines of all texts move,
        // for a later one only block L.
        shift_dim2_lines_y(W, k, L, shift);
        // With frame_kind 1 the moved text is measured again before its width is judged, which
        // uses up one try. With frame_kind 2 the x values just measured are used at once.
        if (fit.frame_kind != 2) continue;
      }
    }
    // Positive dx means that the strokes stick out on the right, negative that they fall short.
    // Positive dleft means that they start inside the left edge.
    const double dx = mx[0] - fr.up[0], dleft = mn[0] - fr.lo[0];
    log_debug("INFO : x-diff (top right) = %f\n", dx);
    log_debug("INFO : x-diff (bottom left) = %f\n", dleft);
    const double w = b->stxt[0]->params.width;
    // dprev is 0 until a width has been changed, so the sign test cannot stop the first try. Later
    // a change of sign means that the last step jumped over the frame's edge, and further steps
    // would only swing around it.
    if (w * fit.factor > std::fabs(dx) || dx * dprev < 0 || tries == fit.max_tries) {
      if (w * fit.factor > std::fabs(dx))
        log_debug("INFO : Width within bounds after %d tries\n", tries);
      else if (tries == fit.max_tries)
        log_debug("INFO : Stopping fitting iteration after max (%d) tries\n", fit.max_tries);
      else
        log_debug("INFO : Stopping fitting iteration after sign change (%f %f)\n", dx, dprev);
      // The previous width fell short of the edge and the present one sticks out, so the narrower
      // one is restored. In the opposite case the present width is the one that stays inside and
      // is kept.
      if (dx * dprev < 0 && dx > 0) {
        log_debug("INFO : sign change - accept previous result\n");
        log_debug("     : current height = %f, width = %f (last_width = %f), aspect = %f\n",
                  b->stxt[0]->params.height, w, last_width, aspect);
        set_block_widths(W, L, last_width);
      }
      break;
    }
    if (!aspect_set) {
      log_debug("INFO : original text width = %f\n", w);
      aspect = w / b->stxt[0]->params.height;
      aspect_set = true;
    }
    // Text that already ends inside the right edge is moved rather than widened if there is much
    // room: with dx -6, dleft 0 and width 2 the shift is 3, which leaves 3 on either side. With
    // less room the next try measures the same width again.
    if (tries == 1 && o == 0 && dx <= 0 && dleft <= 0 && fit.frame_kind == 2) {
      if (std::fabs(dx) > std::fabs(dleft) + w) {
        const double shift = (std::fabs(dx) - std::fabs(dleft)) * 0.5;
        log_debug("     : Text[%d] origin x_min adjusted by %f (tries = %d)\n", L, shift, tries);
        shift_dim2_line_x(W, L, shift);
        break;
      }
      continue;
    }
    // The steps multiply up: width 2 at height 2.5 is aspect 0.8, one narrowing makes it 0.72 and
    // the width 1.8. Each sub-text's width comes from its own height, so that different heights
    // keep one proportion.
    aspect *= dx > 0 ? 0.9 : 1.1;
    last_width = w;
    for (int j = 0; j < b->nstxt; ++j)
      if (b->stxt[j]) b->stxt[j]->params.width = aspect * b->stxt[j]->params.height;
    log_debug("INFO : Adjusted text width = %f\n", b->stxt[0]->params.width);
    dprev = dx;
  }
  // Only widths return to A. The origin shifts stay in W, from which the final strokes are made.
  Gco_char_block2 *a = A->text[L];
  for (int i = 0; i < a->nstxt && i < b->nstxt; ++i)
    if (a->stxt[i] && b->stxt[i]) a->stxt[i]->params.width = b->stxt[i]->params.width;
  return last_max_x;
}

// The first leader line of R with an end on the frame's right edge, or null.
gco_dim2_line *frame_leader(gco_dimension2 *R, double up_x) {
  // Only x is compared, at either end. The pointer leads into R itself, so a later change of the
  // line alters the rendered annotation.
  for (int i = 0; i < R->ngraphics; ++i) {
    gco_dim2_graphics *g = R->graphics[i];
    if (!g || g->type != 2 || g->sub_type != 0) continue;
    gco_dim2_line &l = g->dim_graphics.dim_line;
    if (std::fabs(l.start.x - up_x) < 0.001 || std::fabs(l.end.x - up_x) < 0.001) return &l;
  }
  return nullptr;
}

// Moves at most one end, the start if both lie on the old edge up_x, and leaves y alone. An end
// that is already at P is not touched.
void fit_leader_to_frame(gco_dim2_line *l, double up_x, double P) {
  double *x = nullptr;
  if (std::fabs(up_x - l->start.x) < 0.01 && std::fabs(P - l->start.x) > 0.01)
    x = &l->start.x;
  else if (std::fabs(up_x - l->end.x) < 0.01 && std::fabs(P - l->end.x) > 0.01)
    x = &l->end.x;
  if (!x) return;
  log_debug("Leader x coord adjusted from %f to %f, to fit frame\n", *x, P);
  *x = P;
}

// The frames and rotation of an annotation, from its slot's attributes.
struct Placement {
  // Entry k belongs to the k-th framed block, not to text k.
  std::vector<Frame> frames;
  // fitting is set only once frames has an entry; stroke_texts relies on this when it reads
  // frames[0].
  bool fitting = false, rotated = false;
  double angle = 0; // the rendered copy turns back by -angle
};

Placement place_annotation(gco_data *slots, int gco_id, gco_dimension2 *A,
                           const std::vector<int> &framed_blocks) {
  // The sources are tried in order of rank. A list of frame extents settles everything and returns
  // without a rotation; otherwise the dimension extents give a single frame, which the rotated
  // extents replace if present; the base angle of text 0 comes last.
  Placement p;
  int n = 0;
  double *values = nullptr;
  if (get_frame_extents_list(slots, gco_id, &n, &values) && n > 0) {
    for (int i = 0; i < n; ++i) {
      Frame f;
      // Six doubles per frame, lower corner first: frame 1 has its lo at values[6] and its up at
      // values[9].
      std::memcpy(f.lo, values + 6 * i, sizeof f.lo);
      std::memcpy(f.up, values + 6 * i + 3, sizeof f.up);
      p.frames.push_back(f);
    }
    std::free(values);
    p.fitting = true;
    return p;
  }
  std::free(values);
  const attribute_list *attrs = slots[gco_id].attributes;
  double ext[9] = {0};
  const bool has_dim = get_dim_extents_values(attrs, ext) == 1;
  double rot[9];
  const bool has_rot = get_rotated_dim_extents(attrs, rot) == 1;
  const double z = A->text && A->ntext > 0 && A->text[0] ? A->text[0]->origin.z : 0;
  // The extents hold four x, y corners in elements 0 to 7; the first and the fourth are the
  // opposite ones that span the frame. They have no z, so the first text supplies it.
  auto frame_from = [&](const double *c) {
    p.frames.assign(1, Frame{{c[0], c[1], z}, {c[6], c[7], z}});
  };
  if (has_dim) {
    frame_from(ext);
    // There is just one frame here, so fitting needs an annotation with a single text, and that
    // text framed.
    p.fitting = !framed_blocks.empty() && A->ntext == 1;
    if (has_rot) {
      frame_from(rot);
      p.rotated = true;
      p.angle = rot[8];
    }
  }
  const double base = A->ntext > 0 && A->text && A->text[0] ? A->text[0]->params.base_angle : 0;
  if (std::fabs(base) > 0.0001) {
    // Rotated extents already bring their own angle. A base angle on top of them is reported and
    // not applied, so that the annotation is not turned twice.
    if (has_rot) {
      log_error("ERROR: non zero dim2 base angle, but rotated dim attrs exist\n");
    } else if (rotate_dim2_text(A, -base) == 1) {
      p.rotated = true;
      // Holds the turn that was applied, so the final -angle is +base and restores the original
      // direction.
      p.angle = -base;
      if (debug_switch) dump_dimension2(A);
      // The frame must turn together with the text. These two calls signal success differently,
      // rotate_dim2_text by 1 and rotate_dim_extents by 0.
      if (has_dim && rotate_dim_extents(slots, gco_id, -base, ext) == 0) frame_from(ext);
    }
  }
  return p;
}

// Strokes the texts of A (fitting the framed blocks) into R.
int stroke_texts(gco_dimension2 *A, gco_dimension2 *R, const Placement &p,
                 const std::vector<int> &framed_blocks, int frame_kind, double extra) {
  if (!p.fitting) {
    for (int k = 0; k < A->ntext; ++k)
      if (stroke_dim2_text(A, R, k) != 0) return -1;
    return 0;
  }
  log_debug("calling copy_dimension2\n");
  // Fitting moves origins and changes widths, so it runs on a second copy, which is released below
  // whether the stroking succeeds or not.
  gco_dimension2 *W = copy_dimension2(&A);
  if (!W) {
    log_error("ERROR: no memory for the working copy of a dim2\n");
    return -1;
  }
  clear_empty_stxt_arrays(W);
  if (debug_switch) {
    log_debug("Dim copy :\n");
    dump_dimension2(W);
  }
  const Frame &f0 = p.frames[0];
  // Searches the graphics of R, which therefore have to be copied before the texts are stroked.
  gco_dim2_line *leader = frame_kind != 0 ? frame_leader(R, f0.up[0]) : nullptr;
  const Fit fit{env_double("RK_FRAME_FIT_FAC", 0.5), fit_max_tries(), extra, f0.up[1] - f0.lo[1],
                frame_kind};
  for (size_t k = 0; k < framed_blocks.size(); ++k) {
    const int L = framed_blocks[k];
    // Framed blocks beyond the supplied frames keep their widths but are still stroked below.
    if (k >= p.frames.size()) {
      log_debug("INFO : no frame extents for framed text[%d] - not fitted\n", L);
      continue;
    }
    const double max_x = fit_block(A, W, L, static_cast<int>(k), p.frames[k], fit);
    // The leader follows the first framed block only and ends half a text width beyond its
    // strokes: width 2 and a maximum x of 40 put it at 41.
    if (frame_kind == 1 && leader && k == 0)
      fit_leader_to_frame(leader, p.frames[k].up[0],
                          W->text[L]->stxt[0]->params.width * 0.5 + max_x);
  }
  int rc = 0;
  for (int k = 0; k < W->ntext && rc == 0; ++k) {
    log_debug("Processing dim2_copy (absolute)\n");
    if (k == 0 && debug_switch) dump_dimension2(W);
    log_debug("INFO : text[%d]\n", k);
    rc = stroke_dim2_text(W, R, k);
  }
  free_dimension2(&W);
  return rc;
}

} // namespace

void zero_dim2_text_origins(gco_dimension2 *R) {
  for (int t = 0; R && R->text && t < R->ntext; ++t) {
    Gco_char_block2 *b = R->text[t];
    if (!b) continue;
    // The z of the block is kept.
    b->origin.x = b->origin.y = 0;
  }
  if (R) each_stxt(R, [](Gco_char_block2 *, gco_dim2_stxt *s) { s->origin = gco_point2{0, 0}; });
}

int fit_max_tries(void) {
  const char *env = std::getenv("RK_FIT_MAX_TRIES");
  // Values outside 1 to 5 are not clamped: "7" gives 2, and so does text that is no number,
  // because atoi makes it 0.
  if (!env) return 2;
  const int v = std::atoi(env);
  return v >= 1 && v <= 5 ? v : 2;
}

// Moves only sub-texts that use their own origin; the others and the block's origin stay where
// they are.
void shift_dim2_line_x(gco_dimension2 *dim2, int line, double dx) {
  if (!dim2 || !dim2->text || line < 0 || line >= dim2->ntext || !dim2->text[line]) return;
  Gco_char_block2 *b = dim2->text[line];
  for (int i = 0; b->stxt && i < b->nstxt; ++i)
    if (b->stxt[i] && b->stxt[i]->origin_in_use == 1) b->stxt[i]->origin.x += dx;
}

void shift_dim2_lines_y(gco_dimension2 *dim2, int only_one, int line, double dy) {
  if (!dim2) return;
  each_stxt(dim2, [&](Gco_char_block2 *b, gco_dim2_stxt *s) {
    // only_one 0 lets all lines move. Otherwise an invalid line number is compared as null,
    // matches no block and moves nothing.
    if (only_one > 0 && b != (line >= 0 && line < dim2->ntext ? dim2->text[line] : nullptr)) return;
    if (s->origin_in_use == 1) s->origin.y += dy;
  });
}

int stroke_dim2(gco_data *slots, int gco_id) {
  // The upper bound of gco_id is not tested here and remains the caller's duty.
  if (!slots || gco_id < 0) return -1;
  gco_data &slot = slots[gco_id];
  const int type = slot.header ? slot.header->type : -1;
  if (type != GCO_DIMENSION2 || !slot.body) {
    log_error("INFO : entity id (%d) is not a dimension type (type = %d)\n", gco_id, type);
    return -1;
  }
  gco_dimension2 *D = static_cast<gco_dimension2 *>(slot.body);
  gco_dimension2 *A = copy_dimension2(&D);
  if (!A) {
    log_error("ERROR: no memory to stroke dim2 %d\n", gco_id);
    return -1;
  }
  if (!A->appearance)
    A->appearance = static_cast<gco_dim2_appearance *>(std::calloc(1, sizeof(gco_dim2_appearance)));
  const bool present = text_present(A);
  std::vector<int> framed_blocks;
  int frame_kind = 0;
  double extra = 0;
  Placement p;
  // Without characters in text 0 there is no placement, no rotation and no text stroking;
  // graphics, symbols and datums are still rendered.
  if (present) {
    for (int k = 0; k < A->ntext; ++k)
      if (block_framed(A->text[k])) framed_blocks.push_back(k);
    if (!framed_blocks.empty()) frame_kind = A->text[framed_blocks.back()]->frame ? 2 : 1;
    p = place_annotation(slots, gco_id, A, framed_blocks);
    if (p.fitting && frame_kind == 1 && framed_blocks.size() == 1) {
      Gco_char_block2 *b = A->text[framed_blocks[0]];
      b->origin.x = p.frames[0].lo[0];
      b->origin.y = p.frames[0].lo[1];
    }
    // Done before R is created from A, so that R starts from the evened spacing.
    extra = even_spacing(A);
  }
  log_debug("creating dummy text\n");
  gco_dimension2 *R = nullptr;
  int rc = create_rendered_dim2(&R, A);
  log_debug("calling stroke_copy_dim2_graphics\n");
  if (rc == 0) rc = stroke_copy_dim2_graphics(A, R);
  if (rc == 0) copy_dim2_datums(A, R);
  if (rc == 0 && present) rc = stroke_texts(A, R, p, framed_blocks, frame_kind, extra);
  if (rc != 0) {
    log_error("ERROR: dim2 %d not stroked - it keeps its own body\n", gco_id);
    free_dimension2(&R);
    free_dimension2(&A);
    return -1;
  }
  // The strokes were made on the horizontal copy, so graphics and symbols turn back together.
  if (p.rotated) {
    rotate_dim2_graphics(R, 0, -p.angle);
    rotate_dim2_term_symbols(R, 0, -p.angle);
  }
  zero_dim2_text_origins(R);
  free_dimension2(&A);
  // The old body is released only here, when no step that can fail is left. Pointers to it that
  // are held elsewhere are invalid from now on.
  free_dimension2(&D);
  slot.body = R;
  return 0;
}

// Text block and frame stroking: where each line and sub-text of a text
// block goes, how tall each line is, where the borders and cell boundaries of
// a frame round the block (or round cells of it) lie; the sub-texts are then
// stroked and the frame added as line graphics. The measuring form lays out
// the same block inside given extents and only measures.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

// Row strings exist for rows 0 to 99; add_dim2_text_row turns away higher ones.
constexpr int kMaxRows = 100;

// Frame types other than these three are treated as no frame throughout the layout.
bool framed(const gco_dim2_stxt *s) {
  return s && s->frame && (s->frame->type == 0 || s->frame->type == 12 || s->frame->type == 20);
}

// The space a line needs beyond its text height: height 4 with spacing 1.5 gives 2, and a spacing
// of 1 or less gives 0.
double line_space_extra(const gco_dim2_stxt *s) {
  if (!s) return 0;
  const double h = s->params.height, l = s->params.line_spacing;
  return l > 1 ? h * l - h : 0;
}

// The lines the layout places: the block's count, bounded by what its
// sub-texts and rows can use (a count read from a file may be anything).
int layout_lines(const Gco_char_block2 *b) {
  // A count of 5000 with 3 sub-texts becomes 100, and with 250 sub-texts it becomes 250. There is
  // no lower bound here, so callers guard against zero and negative counts themselves.
  return std::min(b->nlines, std::max(b->nstxt, kMaxRows));
}

// The layout state of one text block, shared by the drawing and the
// measuring forms.
struct Layout {
  gco_dimension2 *dim2 = nullptr;
  Gco_char_block2 *block = nullptr;
  int k = 0;
  bool measuring = false;
  double c = 2;       // frame height factor
  // Starts as the block's own kind and is overwritten when a framed sub-text opens a frame, so
  // after the walk it can differ from block_kind.
  int kind = 0;       // 0 none, 1 single, 2 composite
  int block_kind = 0; // the block's own frame
  double u = 1;       // height factor of the frame opened last
  // 0 stands for not set; the frame then takes the colour of the first sub-text.
  int colour = 0;
  // True when the first sub-text has no origin of its own in use, so that origins must be worked
  // out from rows and heights.
  bool relative = false;
  double total = 0;
  std::vector<double> heights;
  // Row strings made of characters and of markers such as <&60>, which place_frame_cells searches
  // for to decide the vertical position of a row.
  std::vector<std::string> rows;
};

// Opens a frame at sub-text s, whose frame must not be null. F is the walk's state: 0 for no open
// frame, 1 for a single one, 2 for a composite one. Another frame type changes nothing and leaves
// F at 0.
void open_cell(Layout &L, const gco_dim2_stxt *s, int &F, int r) {
  const int type = s->frame->type;
  if (type == 0 || type == 12) {
    L.colour = s->frame->colour;
    if (L.relative) add_dim2_text_row(L.rows, kMaxRows, "<&70><+>", r);
    F = 1;
    L.kind = 1;
    L.u = L.c;
  } else if (type == 20) {
    L.colour = s->frame->colour;
    if (L.relative) add_dim2_text_row(L.rows, kMaxRows, "<&60><+>", r);
    F = 2;
    L.kind = 2;
    // A composite frame has two rows, so it is twice as tall as a single one: with c at 2, a text
    // height of 3 gives a frame of 12 where a single frame has 6.
    L.u = 2 * L.c;
  }
}

// The characters of a sub-text into its row.
void append_characters(Layout &L, int i, int r) {
  const gco_dim2_stxt *s = L.block->stxt[i];
  if (dim2_uses_stroke_font(L.dim2)) {
    // With a stroke font just the number of characters matters, so an X stands for each. At least
    // one is written, because place_relative gives up when the first row is empty. The -1 is an
    // identifier that appears in log lines only.
    const int n = std::max(check_stxt_nchars(-1, L.dim2, L.k, i), 1);
    for (int c = 0; c < n; ++c)
      if (add_dim2_text_row(L.rows, kMaxRows, "X", r) != 0) return;
    return;
  }
  for (int c = 0; s->string && s->string->gco_chars && c < s->string->nchars; ++c) {
    const int code = s->string->gco_chars[c];
    const char one[2] = {static_cast<char>(code & 0xFF), 0};
    if (code != 131) count_text_control_codes(one);
    if (add_dim2_text_row(L.rows, kMaxRows, one, r) != 0) return;
  }
}

// The walk over the sub-texts: row strings (relative layout only), line
// heights, the total height and the frame kind.
void walk_lines(Layout &L) {
  Gco_char_block2 *b = L.block;
  const bool rows = L.relative;
  // Heights are skipped in just one case, measuring a block that has its own origins; total then
  // stays 0.
  const bool heights = !(L.measuring && !L.relative);
  // r moves on at most once per sub-text and never at the first, so with this size heights[r]
  // stays in range whatever the line numbers say.
  L.heights.assign(static_cast<size_t>(std::max(b->nstxt, layout_lines(b))) + 1, 0.0);
  int r = 0, F = 0;
  auto row_text = [&](const char *t) {
    if (rows) add_dim2_text_row(L.rows, kMaxRows, t, r);
  };
  // Adds the height of the row being left. Text that belongs to that row, such as a closing
  // marker, must be written before the call, since r may move on here.
  auto add_row = [&](const char *what, bool advance) {
    log_debug("%s = %f", what, L.total);
    if (heights) L.total += L.heights[r];
    log_debug(", after = %f\n", L.total);
    if (advance) ++r;
  };
  for (int i = 0; i < b->nstxt; ++i) {
    const gco_dim2_stxt *s = b->stxt[i];
    if (!s) continue;
    bool continues = false;
    if (i > 0 && b->stxt[i - 1] && s->nline != b->stxt[i - 1]->nline) {
      // A framed sub-text on a new line continues the open frame. The row does not advance, so
      // both lines of a composite frame share one row and one height.
      if (F != 0 && framed(s)) {
        row_text(F == 1 ? "<&80><+>" : "<&80>");
        log_debug("INFO : total_text_heighT = %f\n", L.total);
        continues = true;
      } else if (F != 0) {
        row_text("<&90>");
        add_row("INFO : total_text_heigHT", true);
        F = 0;
      } else {
        add_row("INFO : Total_text_height", true);
      }
    }
    // Reached on the same line too: an unframed sub-text after a framed one closes the frame but
    // stays in the row.
    if (!continues && F != 0) {
      if (framed(s))
        continues = true;
      else {
        row_text("<&90>");
        F = 0;
      }
    }
    if (!continues && F == 0 && s->frame) open_cell(L, s, F, r);
    // The first sub-text of a row with a usable height decides it; a value near 0 means not set
    // yet, and taller ones later in the row change nothing.
    if (heights && std::fabs(L.heights[r]) < 0.0001) {
      log_debug("Text height for line %d = %f\n", r, s->params.height);
      if (L.block_kind != 0 || F != 0) {
        // Framed rows get their space from the factor alone; the extra line space is added only to
        // unframed rows.
        L.heights[r] = L.u * s->params.height;
        log_debug("Text height (adjusted for frame) for line %d = %f\n", r, L.heights[r]);
      } else {
        L.heights[r] = s->params.height + line_space_extra(s);
        log_debug("Text height, plus line space = %f\n", L.heights[r]);
      }
    }
    if (rows) append_characters(L, i, r);
    if (F != 0 && framed(s)) row_text("<+>");
  }
  const gco_dim2_stxt *last = b->stxt[b->nstxt - 1];
  // The loop adds a row when it leaves it, so the last one is still to be counted. A last sub-text
  // with a spacing of 0 or less keeps its row out of the total.
  if (last && last->params.line_spacing > 0) add_row("INFO : total_text_heiGHT", false);
  if (!rows || L.rows.empty() || L.rows[0].empty()) return;
  if (L.block_kind != 0) add_dim2_text_row(L.rows, kMaxRows, "<+><&90>", r);
  if (L.measuring) add_dim2_text_row(L.rows, kMaxRows, "<&90>", r);
}

// Line origins of the relative layout for the sub-texts.
void place_relative(Layout &L, const double *lower, const double *upper) {
  Gco_char_block2 *b = L.block;
  // The drawing form passes null extents, so the measuring test has to come first. When measuring,
  // the block is squeezed into the given height: a total of 8 between 0 and 5 becomes 5.
  if (L.measuring && upper[1] - lower[1] < L.total) {
    log_debug(" after checking extents height = %f\n", upper[1] - lower[1]);
    L.total = upper[1] - lower[1];
  }
  if (L.rows.empty() || L.rows[0].empty()) return;
  const int lines = layout_lines(b), n = std::max(lines, 1);
  const std::vector<std::array<double, 3>> origins =
      place_frame_cells(b, L.rows, lines, b->origin.x, b->origin.y, L.heights, L.total);
  log_debug("INFO : Text origins are :-\n");
  for (size_t i = 0; i < origins.size(); ++i)
    log_debug("     : Line %d, (%f, %f)\n", static_cast<int>(i), origins[i][0], origins[i][1]);
  int p = 0;
  std::array<double, 3> current = {0, 0, 0};
  for (int i = 0; i < b->nstxt; ++i) {
    gco_dim2_stxt *s = b->stxt[i];
    if (!s) continue;
    if (s->nline != p) {
      current = origins[static_cast<size_t>(std::clamp(p, 0, n - 1))];
      p = s->nline;
    }
    // The result is stored in the record, so a later call for the same block finds the origin in
    // use and takes the absolute path. Sub-texts of one line all receive the line's start here;
    // stroke_all then moves them along.
    s->origin_in_use = 1;
    s->origin = gco_point2{current[0], current[1]};
  }
}

// The absolute layout's shift: a framed first sub-text too close to the
// block's left edge moves right by half its width, and the others with it.
void shift_absolute(Layout &L) {
  Gco_char_block2 *b = L.block;
  gco_dim2_stxt *first = b->stxt[0];
  if (L.kind == 0 || !first) return;
  const double half = first->params.width * 0.5;
  // With width 4 and the block at x 10, a first sub-text at 10 goes to 12 and a second one at 15
  // goes to 17. A first sub-text that is already 2 or more away leaves the block as it is.
  if (!(half > first->origin.x - b->origin.x)) return;
  first->origin.x = b->origin.x + half;
  for (int i = 1; i < b->nstxt; ++i)
    if (b->stxt[i]) b->stxt[i]->origin.x += half;
}

// Starts inside out, so that the first comparison with a real coordinate replaces the value.
struct Extents {
  double max_x = -1e20, max_y = -1e20, min_x = 1e20, min_y = 1e20;
};

// Strokes (or measures) every sub-text, keeping the frame's corners and cell
// boundaries; widens the caller's extents when measuring.
void stroke_all(Layout &L, gco_dimension2 *R, frame_layout &F, double *min, double *max,
                const double *lower) {
  Gco_char_block2 *b = L.block;
  const gco_dim2_stxt *first = b->stxt[0];
  const double f = line_space_extra(first);
  Extents e;
  double remembered = 0;
  bool have_remembered = false;
  double widest = -1e20;
  for (int i = 0; i < b->nstxt; ++i) {
    gco_dim2_stxt *s = b->stxt[i];
    if (!s) continue;
    const double w = s->params.width;
    double x, y;
    if (i == 0) {
      if (L.kind != 0) {
        F.x_min = b->origin.x;
        F.y_min = F.y_first = b->origin.y;
        if (L.relative) {
          if (!L.measuring)
            log_error("ERROR: Relative origin at (text[%d]->stxt[%d]) - check this\n", L.k, 0);
          // Leaves half a character width between the left border and the text. A composite frame
          // also lowers the first sub-text by its height, which moves it away from the upper row
          // towards the middle of the cell.
          s->origin.x += w * 0.5;
          if (L.kind == 2) s->origin.y -= s->params.height;
        }
      }
      x = s->origin.x;
      y = s->origin.y;
      e.max_x = e.min_x = x;
      e.max_y = e.min_y = y;
    } else if (b->stxt[i - 1] && s->nline != b->stxt[i - 1]->nline) {
      // Every line of a single frame keeps clear of its left border, as the
      // first does.
      if (L.kind == 1 && L.relative) s->origin.x += w * 0.5;
      x = s->origin.x;
      y = s->origin.y;
      // max_x starts afresh with the line, so the next sub-text on it is placed after this line
      // and not after the longest one. The minimum values are not reset and carry over from line
      // to line.
      e.max_x = x;
      e.max_y = y;
      if (L.kind == 2 && have_remembered) {
        x = s->origin.x = remembered;
        e.max_x = x;
      }
    } else {
      y = s->origin.y;
      // One character width is left after the previous sub-text, half on either side of the cell
      // boundary. If that one ends at 20 and the width is 4, this one starts at 24 and the
      // boundary is at 22.
      x = s->origin.x = e.max_x + w;
      if (L.kind != 0 && i == 1 && s->nline == 1) {
        remembered = x;
        have_remembered = true;
        F.y_first = F.y_min;
        F.x_first = x - w * 0.5;
      }
    }
    const double origin[3] = {x, y, b->origin.z};
    log_debug("INFO : stroking text istxt %d at origin (%f, %f)\n", i, x, y);
    const int rc =
        L.measuring ? stroke_stxt_line(L.dim2, origin, L.k, i, e.max_x, e.max_y, e.min_x, e.min_y)
                    : stroke_stxt(L.dim2, R, origin, L.k, i, e.max_x, e.max_y, e.min_x, e.min_y);
    // A sub-text that could not be stroked adds neither a cell boundary nor anything to the
    // measured extents.
    if (rc != 0) continue;
    widest = std::max(widest, e.max_x);
    log_debug("INFO : Min stroke x,y coord (%f, %f), Max (%f, %f), istxt = %d\n", e.min_x, e.min_y,
              e.max_x, e.max_y, i);
    if (L.measuring) {
      log_debug("INFO : Min  frame x,y coord (%f, %f), frame height = %f\n", lower[0], lower[1],
                L.total);
      // The caller's extents are only ever widened, so they must hold start values before the
      // call, and several blocks can be gathered into one pair.
      min[0] = std::min(min[0], e.min_x);
      min[1] = std::min(min[1], e.min_y);
      max[0] = std::max(max[0], e.max_x);
      max[1] = std::max(max[1], e.max_y);
      // Reported only; no origin is moved here.
      if (f * 0.5 > e.min_y - lower[1])
        log_debug("     : Potential Stxt origin y adjustment required %f\n",
                  f - (e.min_y - lower[1]));
      continue;
    }
    log_debug("INFO : Min  frame x,y coord (%f, %f), frame height = %f\n", F.x_min, F.y_min,
              L.total);
    if (L.kind == 0) continue;
    if (f * 0.5 > e.min_y - F.y_min)
      log_debug("     : Frame y_min (should be?\?) reset from %f to %f\n", F.y_min,
                e.min_y - f * 0.5);
    // The right edge of a cell lies half a character width after its text: text ending at 30 with
    // width 4 gives 32. The first sub-text is left out because x_first is its right edge.
    if (s->nline == 1 && i > 0) F.row1_cells.push_back(e.max_x + w * 0.5);
    if (s->nline == 2) F.row2_cells.push_back(e.max_x + w * 0.5);
  }
  if (L.measuring || L.kind == 0) return;
  if (F.x_min > e.min_x)
    log_debug("ERROR: Min frame x coord inconsistency (%f, %f)\n", e.min_x, F.x_min);
  if (F.y_min > e.min_y) {
    log_debug("ERROR: Min frame y coord inconsistency (%f, %f)\n", e.min_y, F.y_min);
    // y_first moves together with y_min, since the first cell's edge and the borders are drawn
    // from both. The height stays the same, so the whole frame moves down.
    F.y_min = F.y_first = e.min_y - f;
    log_debug("INFO : Min frame y adjusted to %f\n", F.y_min);
  }
  if (e.max_y - e.min_y > F.height) log_debug("ERROR: Potential frame/text overlap\n");
  const gco_dim2_stxt *last = b->stxt[b->nstxt - 1];
  // A frame without cells closes right of its widest line, not of its last.
  if (F.row1_cells.empty()) F.x_first = widest + (last ? last->params.width * 0.5 : 0);
}

// The shared body of the drawing and measuring forms.
int lay_out_block(gco_dimension2 *dim2, gco_dimension2 *R, int k, const double *lower,
                  const double *upper, double *min, double *max) {
  // A null R selects the measuring form, which needs the extents and min and max; the drawing form
  // gets null for these and must not touch them. A missing block is not an error and gives 0. Both
  // forms write origins into dim2.
  if (!dim2 || !dim2->text || k < 0 || k >= dim2->ntext || !dim2->text[k]) return 0;
  Layout L;
  L.dim2 = dim2;
  L.block = dim2->text[k];
  L.k = k;
  L.measuring = R == nullptr;
  Gco_char_block2 *b = L.block;
  L.c = frame_height_factor(b);
  // The first sub-text must exist, because the later steps read its size, colour and origin
  // without testing it again.
  if (b->nstxt <= 0 || !b->stxt || !b->stxt[0]) {
    log_debug("INFO : No subtext in txt %d\n", k);
    return 0;
  }
  if (b->nlines == 0) {
    log_error("ERROR: text[%d]->nlines setting must be > 0\n", k);
    // Corrected in the record itself, so the change outlasts this call.
    b->nlines = 1;
  }
  L.block_kind = 0;
  if (b->frame && (b->frame->type == 0 || b->frame->type == 12)) {
    L.block_kind = 1;
    L.u = L.c;
    if (!L.measuring) log_debug("<DIM_INFO> - Frame start\n");
  } else if (b->frame && b->frame->type == 20) {
    L.block_kind = 2;
    L.u = 2 * L.c;
    if (!L.measuring) log_debug("<DIM_INFO> - Frame (composite) start\n");
  }
  if (L.block_kind != 0 && !L.measuring) L.colour = b->frame->colour;
  L.kind = L.block_kind;
  L.relative = b->stxt[0]->origin_in_use != 1;
  // Has to run before the placing: it fills the rows, heights and total that place_relative reads
  // and the frame kind that shift_absolute tests.
  walk_lines(L);
  if (L.relative) {
    place_relative(L, lower, upper);
  } else {
    // Looks the kind up again from the sub-texts and stops at the first framed one, whereas the
    // walk leaves the kind of the frame opened last.
    if (L.measuring && L.block_kind == 0) {
      L.kind = 0;
      for (int i = 0; i < b->nstxt && L.kind == 0; ++i) {
        const gco_dim2_stxt *s = b->stxt[i];
        if (s && s->frame && (s->frame->type == 0 || s->frame->type == 12)) L.kind = 1;
        if (s && s->frame && s->frame->type == 20) L.kind = 2;
      }
    }
    shift_absolute(L);
  }
  log_debug(L.measuring ? "INFO : stxt origins :-\n" : "INFO : Stxt origins :-\n");
  for (int i = 0; i < b->nstxt; ++i)
    if (b->stxt[i])
      log_debug("     : istxt = %d, subtxt origins = (%f %f)\n", i, b->stxt[i]->origin.x,
                b->stxt[i]->origin.y);
  log_debug("     : text[%d], origins = (%f %f)\n", k, b->origin.x, b->origin.y);
  frame_layout F{};
  if (L.kind != 0) {
    F.kind = L.kind;
    F.height = L.total;
    F.colour = L.colour != 0 ? L.colour : b->stxt[0]->params.colour;
    // x_first starts at the left border; stroke_all moves it to the edge of the first cell or,
    // without further cells, to the right of the widest line.
    F.x_min = F.x_first = b->origin.x;
    F.y_min = F.y_first = b->origin.y;
  }
  stroke_all(L, R, F, min, max, lower);
  if (L.measuring || L.kind == 0) return 0;
  log_debug("INFO : frame_x[0] = %f, frame_y[0] = %f\n", F.x_min, F.y_min);
  log_debug("INFO : frame_x[1] = %f, frame_y[1] = %f\n", F.x_first, F.y_first);
  for (size_t j = 0; j < F.row1_cells.size(); ++j)
    log_debug("frame_x1[%d] = %f\n", static_cast<int>(j), F.row1_cells[j]);
  for (size_t j = 0; j < F.row2_cells.size(); ++j)
    log_debug("frame_x2[%d] = %f\n", static_cast<int>(j), F.row2_cells[j]);
  return stroke_dim2_frame_lines(R, F);
}

// Zeroed storage, so fields not set here read as 0. Returns null when memory runs out; otherwise
// the caller stores it in a graphics array.
gco_dim2_graphics *new_line(int type, double x0, double y0, double x1, double y1) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  if (!g) return nullptr;
  g->type = type;
  g->visible = 'y';
  g->dim_graphics.dim_line = gco_dim2_line{{x0, y0}, {x1, y1}};
  return g;
}

} // namespace

// The height of a single frame as a multiple of the text height. RK_FRAME_HT_FAC, when set,
// overrides the value from the line spacing.
double frame_height_factor(const Gco_char_block2 *block) {
  if (const char *env = std::getenv("RK_FRAME_HT_FAC")) {
    // Read as the "C" locale reads numbers, whatever the process locale.
    double v = 0;
    const char *end = env + std::strlen(env);
    const char *at = env;
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand. Text
    // that is not a number leaves v at 0, and 0 is then the result rather than the default.
    if (at < end && *at == '+') ++at;
    std::from_chars(at, end, v);
    log_debug("INFO : Frame fac (set by env) = %f\n", v);
    return v;
  }
  const gco_dim2_stxt *s = block && block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
  if (!s || !(s->params.line_spacing > 1)) return 2;
  const double h = s->params.height, l = s->params.line_spacing;
  // Text height plus the extra line space above and below, divided by the height: height 4 and
  // spacing 2 give (4 * 2 + 4) / 4 = 3. The second form has the same value, 2 * 2 - 1 = 3, without
  // dividing by a height of 0.
  const double c = h != 0 ? ((h * l - h) * 2 + h) / h : 2 * l - 1;
  log_debug("INFO : Frame fac (set from line_spacing) = %f\n", c);
  return c;
}

// Appends to a row and creates missing rows before it as empty strings. Returns 1 only when the
// row is past the limit, which callers use to stop; a negative row is ignored with 0.
int add_dim2_text_row(std::vector<std::string> &rows, int max_rows, const char *text, int row) {
  if (row < 0) return 0;
  if (row >= max_rows) {
    log_warn("Warning : GCO Dimension Text has too many Rows\n");
    log_warn("Text will be truncated\n");
    return 1;
  }
  if (rows.size() <= static_cast<size_t>(row)) rows.resize(static_cast<size_t>(row) + 1);
  rows[static_cast<size_t>(row)] += text ? text : "";
  return 0;
}

std::vector<std::array<double, 3>> place_frame_cells(const Gco_char_block2 *block,
                                                     const std::vector<std::string> &rows, int n,
                                                     double x, double y,
                                                     const std::vector<double> &heights,
                                                     double total) {
  const char j = block->params.justification, v = block->params.vjustification;
  const double dh = j == 'c' ? 0.5 : j == 'r' ? 1.0 : 0;
  const double dv = v == 'm' ? 0.5 : v == 't' ? 1.0 : 0;
  const gco_dim2_stxt *first = block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
  const double g = line_space_extra(first), a = block->params.base_angle;
  // Even without lines there is one origin, so callers may read the first entry.
  if (n < 1) return {{x - dh, y - dv, 0}};
  std::vector<std::array<double, 3>> out;
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const double hi = static_cast<size_t>(i) < heights.size() ? heights[static_cast<size_t>(i)] : 0;
    // s is the distance from the top of the block to the bottom of row i, and a row without a
    // height counts as 0.
    s += hi;
    double t = s;
    // The extra line space is part of a row's height but lies below its text, so it is taken off
    // again when there are several lines.
    if (n > 1) t -= g;
    const std::string row =
        static_cast<size_t>(i) < rows.size() ? rows[static_cast<size_t>(i)] : "";
    if (row.find("<&60>") != std::string::npos)
      t -= hi * 0.5;
    else if (row.find("<&70>") != std::string::npos)
      t -= g;
    else if (n == 1)
      t -= hi * 0.5;
    // Turns the distance from the top into a height above the block's origin. Two rows of 4,
    // including 1 of line space, give a total of 8: t is 3 and then 7, so the lines sit at 5 and
    // 1.
    const double d = total - t;
    // The offset runs at right angles to the base angle, which is in radians; at angle 0 it goes
    // straight up.
    out.push_back({x - dh - d * std::sin(a), y - dv + d * std::cos(a), 0});
  }
  return out;
}

// Counts the characters taken up by control codes, brackets included: "<+>" counts 3 and
// "<&70><+>" counts 8. A second opening bracket or a stray closing one makes the result 0 for the
// whole text, and a code left open at the end is not counted.
int count_text_control_codes(const char *text) {
  int count = 0, run = 0;
  bool open = false;
  for (const char *p = text ? text : ""; *p; ++p) {
    if (*p == '<') {
      if (open) {
        log_debug("<DIM> - Warning - Nested control chars in text string '%s'\n", text);
        return 0;
      }
      open = true;
      run = 1;
    } else if (*p == '>') {
      if (!open) {
        log_debug("<DIM> - Warning - Nested control chars in text string '%s'\n", text);
        return 0;
      }
      count += run + 1;
      open = false;
    } else if (open) {
      ++run;
    }
  }
  return count;
}

// The colour comes from the layout and the rest is fixed for all frame lines. An index outside the
// array or an empty slot is ignored.
void set_frame_line_attributes(gco_dimension2 *R, int index, const frame_layout &layout) {
  if (!R || index < 0 || index >= R->ngraphics || !R->graphics[index]) return;
  gco_dim2_graphics *g = R->graphics[index];
  g->type = 4;
  g->sub_type = 0;
  g->visible = 'y';
  g->colour = layout.colour;
  g->line_font = 1;
  g->line_density = 3;
  g->line_width = -1.0;
  g->nsymbols = 0;
}

// Adds the borders and cell boundaries as separate lines behind the graphics already in R. Returns
// -1 when R is null or memory runs out; lines stored before such a failure stay in R.
int stroke_dim2_frame_lines(gco_dimension2 *R, const frame_layout &F) {
  if (!R) return -1;
  // e is the height of the line between the two rows of a composite frame, 6 for a height of 12.
  // For a single frame it is 0, so the boundaries of row 1 run the full height.
  const double h = F.height, e = F.kind == 2 ? h / 2 : 0;
  const double r1 = F.row1_cells.empty() ? F.x_first : F.row1_cells.back();
  // A composite row without a boundary ends at the first cell's edge.
  const double r2 = F.row2_cells.empty() ? F.x_first : F.row2_cells.back();
  std::vector<std::array<double, 4>> lines = {{F.x_min, F.y_min, F.x_min, F.y_min + h},
                                              {F.x_first, F.y_first, F.x_first, F.y_first + h},
                                              {F.x_min, F.y_min + h, r1, F.y_min + h}};
  for (double x : F.row1_cells) lines.push_back({x, F.y_first + e, x, F.y_first + h});
  if (F.kind == 1) {
    lines.push_back({F.x_min, F.y_min, r1, F.y_min});
  } else if (F.kind == 2) {
    for (double x : F.row2_cells) lines.push_back({x, F.y_first, x, F.y_first + e});
    // The middle line starts at the first cell's edge, which leaves that cell undivided over both
    // rows.
    lines.push_back({F.x_first, F.y_first + e, r1, F.y_first + e});
    lines.push_back({F.x_min, F.y_min, r2, F.y_min});
  }
  // Read before the array grows, since the new lines start at the old count.
  const int first = R->ngraphics;
  if (grow_dim2_graphics(R, static_cast<int>(lines.size())) != 0) return -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::array<double, 4> &l = lines[i];
    const int at = first + static_cast<int>(i);
    R->graphics[at] = new_line(4, l[0], l[1], l[2], l[3]);
    if (!R->graphics[at]) {
      log_error("ERROR: malloc failed for frame lines\n");
      return -1;
    }
    set_frame_line_attributes(R, at, F);
  }
  const double zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  // Comes last, when the frame lines are already in R.
  for (int i = 0; i < R->ngraphics; ++i) {
    const gco_dim2_graphics *g = R->graphics[i];
    if (g && g->type == 2 && g->sub_type == 0) connect_dim2_leaders(R, i, zero, 0);
  }
  return 0;
}

int stroke_dim2_text(gco_dimension2 *dim2, gco_dimension2 *rendered, int k) {
  // This test is more than a guard: a null target would select the measuring form, which writes
  // through the null min and max.
  if (!rendered) return -1;
  return lay_out_block(dim2, rendered, k, nullptr, nullptr, nullptr, nullptr);
}

int stroke_dim2_text_line(gco_dimension2 *dim2, int k, const double lower[3], const double upper[3],
                          double min[2], double max[2]) {
  // min and max are widened and not set, so the caller gives them start values. Measuring is not
  // free of side effects, as origins are stored in dim2.
  return lay_out_block(dim2, nullptr, k, lower, upper, min, max);
}

// Joins n points by n - 1 lines, so 4 points give 3. The points are packed as three numbers each,
// of which x and y are used. Fewer than two points add nothing and count as success.
int append_polyline_graphics(gco_dimension2 *target, const gco_dimension2 *source,
                             const double *points, int n) {
  if (!target || !points || n < 2) return 0;
  int colour = 0, font = 1, density = 1;
  double width = -1.0;
  const gco_dim2_graphics *g0 =
      source && source->ngraphics > 0 && source->graphics ? source->graphics[0] : nullptr;
  const Gco_char_block2 *t0 =
      source && source->ntext > 0 && source->text ? source->text[0] : nullptr;
  const gco_dim2_stxt *s0 = t0 && t0->nstxt > 0 && t0->stxt ? t0->stxt[0] : nullptr;
  // Attributes come from the source's first graphic or, failing that, from its first sub-text,
  // which supplies colour and density only. With neither, the defaults above stand.
  if (g0) {
    colour = g0->colour;
    font = g0->line_font;
    density = g0->line_density;
    width = g0->line_width;
  } else if (s0) {
    colour = s0->params.colour;
    density = s0->params.text_density;
  }
  // The old count, taken before the growth, is where the new lines begin.
  const int first = target->ngraphics;
  if (grow_dim2_graphics(target, n - 1) != 0) return -1;
  for (int i = 0; i + 1 < n; ++i) {
    const double *a = points + 3 * i, *b = a + 3;
    gco_dim2_graphics *g = new_line(3, a[0], a[1], b[0], b[1]);
    if (!g) return -1;
    g->colour = colour;
    g->line_font = font;
    g->line_density = density;
    g->line_width = width;
    target->graphics[first + i] = g;
  }
  return 0;
}

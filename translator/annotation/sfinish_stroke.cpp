// Surface finish stroking: a roughness annotation becomes its texture symbol
// (the check mark, closed by a bar where material removal is required, with
// its circles and top bar) as line graphics, with its requirement texts
// placed round the symbol and drawn with the stroke fonts. Beforehand the
// nominal value and tolerances of a material-removal symbol become limit or
// tolerance texts.
//
// The slot's body is changed only when the rendered copy replaces it: the
// work is done on a copy.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_shell.h"
#include "rk_annotation_markups.h"
#include "rk_stroke.h"

namespace {

// Marks the plus-minus sign inside a std::string: prepare_sfinish_text puts it in as one char, and
// set_stxt_text keeps it as a code or swaps it for kPlusMinusUtf8Byte when the sub-text is UTF-8.
constexpr int kPlusMinusCode = 132;
constexpr int kPlusMinusUtf8Byte = 177;
constexpr int kRoughness = 14;

// Looks in the first text block only. Null covers a missing block, an index out of range and an
// empty entry alike, so callers need a single test.
gco_dim2_stxt *stxt_of(const gco_dimension2 *d, int i) {
  if (!d || d->ntext < 1 || !d->text || !d->text[0]) return nullptr;
  const Gco_char_block2 *b = d->text[0];
  return i >= 0 && i < b->nstxt && b->stxt ? b->stxt[i] : nullptr;
}

// A number with p decimals ("C" locale), optionally signed; a decimal part's
// trailing zeros go, the point stays.
std::string number_text(double v, int p, bool sign) {
  // The cap of 60 decimals makes 400 bytes enough: the largest double has 309 digits before the
  // point, and sign, point and decimals add at most 62 more.
  char buffer[400];
  const int precision = p < 0 ? 0 : p > 60 ? 60 : p;
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, precision);
  std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("0");
  if (sign && text[0] != '-') text.insert(text.begin(), '+');
  // Stops at the point, so 12.500 becomes "12.5" and 3.00 becomes "3.". With no decimals there is
  // no point, and the zeros of 100 stay.
  if (text.find('.') != std::string::npos)
    while (text.back() == '0') text.pop_back();
  return text;
}

// The characters of a sub-text as text: UTF-8 bytes, or one byte a code.
std::string stxt_text(const gco_dim2_stxt *s) {
  if (!s || !s->string || !s->string->gco_chars) return "";
  if (s->params.font_id == GCO_DIM2_UTF8_FONT) return stxt_utf8_text(s);
  std::string text;
  for (int i = 0; i < s->string->nchars; ++i)
    text.push_back(static_cast<char>(s->string->gco_chars[i] & 0xFF));
  return text;
}

// Replaces the characters of a sub-text by text, the byte 132 standing for
// the plus-minus sign: translator codes, or in a UTF-8 sub-text packed bytes
// with their closing zero (the plus-minus sign as its single byte 177).
bool set_stxt_text(gco_dim2_stxt *s, const std::string &text) {
  if (!s) return false;
  if (!s->string) {
    s->string = static_cast<gco_dim2_string *>(std::calloc(1, sizeof(gco_dim2_string)));
    if (!s->string) return false;
  }
  const bool utf8 = s->params.font_id == GCO_DIM2_UTF8_FONT;
  // Four bytes go in a word, and the extra word leaves room for the closing zero: 7 bytes take 2
  // words with one zero byte left over, 8 bytes take 3 words.
  const size_t words = utf8 ? text.size() / 4 + 1 : text.size();
  // The memory must start as zeros, because the UTF-8 branch ORs its bytes into the words.
  auto *chars = static_cast<int *>(std::calloc(words + 1, sizeof(int)));
  if (!chars) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned byte = static_cast<unsigned char>(text[i]);
    if (utf8) {
      if (byte == kPlusMinusCode) byte = kPlusMinusUtf8Byte;
      auto &word = reinterpret_cast<unsigned &>(chars[i / 4]);
      // The first byte goes in the lowest bits: byte 5 of the text lands in chars[1], shifted by
      // 8.
      word |= byte << (8 * (i % 4));
    } else {
      chars[i] = static_cast<int>(byte);
    }
  }
  // The old characters go only once the new array is filled, so a failed allocation leaves the
  // sub-text with its former text.
  std::free(s->string->gco_chars);
  s->string->gco_chars = chars;
  // Counts array entries, which for a UTF-8 sub-text are packed words and not bytes.
  s->string->nchars = static_cast<int>(words);
  return true;
}

// Appends the two stacked sub-texts (copies of sub-text 0, 0.7 of its
// height high and wide) holding upper over lower.
bool append_stacked_pair(gco_dimension2 *d, const std::string &upper, const std::string &lower) {
  // The caller must have checked that block 0 and its sub-text 0 exist. A block of seven sub-texts
  // gets the pair at 7 and 8, the places create_sfinish_texts keeps for stacked texts.
  Gco_char_block2 *b = d->text[0];
  const gco_dim2_stxt *s0 = b->stxt[0];
  auto **grown = static_cast<gco_dim2_stxt **>(
      std::realloc(b->stxt, sizeof(gco_dim2_stxt *) * (static_cast<size_t>(b->nstxt) + 2)));
  if (!grown) return false;
  // Stored at once, since realloc may have moved the array and the block must not keep the old
  // address even if a copy fails later.
  b->stxt = grown;
  const std::string *texts[2] = {&upper, &lower};
  for (const std::string *t : texts) {
    gco_dim2_stxt *s = copy_dimension2_stxt(s0);
    if (!s) return false;
    s->params.height = s->params.width = 0.7 * s0->params.height;
    // The copy is counted before its text is set, so the block already owns it if set_stxt_text
    // fails.
    b->stxt[b->nstxt++] = s;
    if (!set_stxt_text(s, *t)) return false;
  }
  return true;
}

// The layout box: corners lower left, lower right, upper left, upper right.
struct Box {
  double c[8];
};

// Gives the corner order of Box, so c[2] - c[0] is the width of an upright box and c[6], c[7] its
// upper right corner.
Box box_from(double x0, double y0, double x1, double y1) {
  return {{x0, y0, x1, y0, x0, y1, x1, y1}};
}

void log_box(const Box &b) {
  log_debug("     :                   (%f %f)\n", b.c[6], b.c[7]);
  log_debug("     :  -----------------+\n");
  log_debug("     : |                 |\n");
  log_debug("     : +-----------------\n");
  log_debug("     : (%f %f)\n", b.c[0], b.c[1]);
}

// Draws one polyline of the symbol (u, v in symbol units).
int draw_symbol_part(gco_dimension2 *R, const gco_dimension2 *D, const char *what,
                     const std::vector<std::pair<float, float>> &uv, double x0, double y0,
                     double z0, double W, double H) {
  std::vector<double> points;
  for (const auto &[u, v] : uv) {
    // The offset is rounded to single precision first and then added to the double origin.
    // create_sfinish_texts places its texts the same way.
    points.push_back(x0 + static_cast<float>(u * W));
    points.push_back(y0 + static_cast<float>(v * H));
    points.push_back(z0);
  }
  const size_t n = uv.size();
  // Reads the last point, so uv must hold at least one.
  log_debug("%s (offset %f %f) :-\n", what, points[3 * (n - 1)] - x0, points[3 * (n - 1) + 1] - y0);
  for (size_t i = 0; i < n; ++i)
    log_debug("      (%f %f %f)\n", points[3 * i], points[3 * i + 1], points[3 * i + 2]);
  return append_polyline_graphics(R, D, points.data(), static_cast<int>(n));
}

// Thirteen points 30 degrees apart: the last one, at 360 degrees, falls on the first again and
// closes the circle.
std::vector<std::pair<float, float>> circle(float cx, float cy, float r) {
  std::vector<std::pair<float, float>> out;
  for (int i = 0; i <= 12; ++i) {
    const float a = static_cast<float>(i * 0.523598829905192);
    out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return out;
}

// The symbol of the form: outline, lower circle, upper circle, top bar.
int draw_symbol(gco_dimension2 *R, const gco_dimension2 *D, int form, const Box &box, double x0,
                double y0, double z0, double W, double H) {
  const int units = form % 3;                // 0 open, 1 closed, 2 open with lower circle
  const bool upper = form >= 3 && form <= 5; // top bar and upper circle
  // Forms 0 to 5 have the bar, and 3 to 5 and those from 9 up have the upper circle. Form 4 is
  // thus closed with both, 7 closed with neither, and 10 closed with the circle alone.
  const bool bar = form <= 5;
  const bool upper_circle = upper || form >= 9;
  using Pts = std::vector<std::pair<float, float>>;
  // The closed outline starts at (0.7, 1.4), the middle of the long leg, so one polyline draws the
  // closing bar, the short leg and the long leg without lifting.
  const Pts outline = units == 1 ? Pts{{0.7f, 1.4f}, {-0.7f, 1.4f}, {0, 0}, {1.4f, 2.8f}}
                                 : Pts{{-0.7f, 1.4f}, {0, 0}, {1.4f, 2.8f}};
  int rc = draw_symbol_part(R, D, "INFO : Surface Finish Symbol Points", outline, x0, y0, z0, W, H);
  // With equal width and height the centre lies about 0.43 from either leg, so the radius of 0.44
  // makes the circle all but touch both.
  if (rc == 0 && units == 2)
    rc = draw_symbol_part(R, D, "INFO : Surface Finish Symbol (Circle-lower) Points",
                          circle(0, 0.965f, 0.44f), x0, y0, z0, W, H);
  if (rc == 0 && upper_circle)
    rc = draw_symbol_part(R, D, "INFO : Surface Finish Symbol (Circle-upper) Points",
                          circle(1.4f, 2.8f, 0.3f), x0, y0, z0, W, H);
  if (rc == 0 && bar) {
    // Turns half the box width into symbol units, with a further division by 1.414. The fallback
    // box of layout_box is 6 W wide, which gives 6 / 2.828, about 2.12, so the bar then runs from
    // 1.4 to 2.12.
    const float l = static_cast<float>((box.c[2] - box.c[0]) / (2 * 1.414 * W));
    rc = draw_symbol_part(R, D, "INFO : Surface Finish Symbol (Top Bar) Points",
                          {{1.4f, 2.8f}, {l, 2.8f}}, x0, y0, z0, W, H);
  }
  return rc;
}

// The layout box and turn of a roughness annotation (A, the working copy).
Box layout_box(gco_data *slots, int gco_id, gco_dimension2 *A, bool &turned, double &theta) {
  const Gco_char_block2 *t0 = A->text[0];
  const gco_dim2_stxt *s0 = t0->stxt[0];
  // Taken before the text may be turned below, as the angle b is needed both for the turn and for
  // theta.
  const double W = s0->params.width, H = s0->params.height, b = t0->params.base_angle;
  double lo[3], up[3];
  // Frame extents win over all other sources. The min and max accept the two corners in either
  // order, and turned and theta stay as the caller set them.
  if (get_frame_extents_attribute(slots, gco_id, lo, up)) {
    log_debug("INFO : Frame extents supplied :-\n");
    const Box box = box_from(std::min(lo[0], up[0]), std::min(lo[1], up[1]), std::max(lo[0], up[0]),
                             std::max(lo[1], up[1]));
    log_box(box);
    return box;
  }
  Box box{};
  // The first eight values of rot are corners as in Box, the ninth is the angle. Rotated extents
  // are asked for only when plain ones exist, and then replace them.
  double ext[8], rot[9];
  const bool has_dim = get_dim_extents_values(slots[gco_id].attributes, ext) == 1;
  const bool has_rot = has_dim && get_rotated_dim_extents(slots[gco_id].attributes, rot) == 1;
  if (has_dim) std::memcpy(box.c, ext, sizeof box.c);
  if (has_rot) {
    std::memcpy(box.c, rot, sizeof box.c);
    turned = true;
    theta = rot[8];
  }
  // Levels a sloping text on the working copy so that the layout can be done upright. For b = 0.5
  // theta becomes -0.5, and stroke_dim2_sfinish later turns the finished graphics by -theta = 0.5.
  // Angles up to 1e-4 count as level.
  if (std::fabs(b) > 1e-4) {
    if (has_rot) {
      log_error("ERROR: non zero dim2 base angle, but rotated dim attrs exist\n");
    } else {
      turned = rotate_dim2_text(A, -b) == 1;
      theta = -b;
      if (debug_switch) dump_dimension2(A);
    }
  }
  if (has_dim) return box;
  // The origin is read after any turn above. With no extents at all the box is taken as 6
  // character widths by 4 heights from there.
  const Gco_char_block2 *t = A->text[0];
  return box_from(t->origin.x, t->origin.y, t->origin.x + 6 * W, t->origin.y + 4 * H);
}

} // namespace

int dim2_sfinish_symbol_index(const gco_dimension2 *dim2) { return sfinish_symbol_index(dim2); }

// Edits D in place. Returns -1 for another annotation type, a missing symbol form or a tolerance
// type outside 1 to 8, and 1 when a symbol has nothing to convert.
int prepare_sfinish_text(gco_dimension2 *D) {
  if (!D || D->dim_type != kRoughness) {
    log_error("INFO : not a dim2 roughness symbol\n");
    return -1;
  }
  const int form = dim2_sfinish_symbol_index(D);
  if (form == -1) return -1;
  const gco_dim2_value_format *f = D->appearance ? D->appearance->first_value : nullptr;
  const bool closed = form == 1 || form == 4 || form == 7 || form == 10;
  // Later code uses these pointers and sub-texts unchecked. Asking for exactly seven sub-texts
  // also keeps a second call from adding another stacked pair, since the first leaves nine.
  if (!closed || !f || f->tolerance_show != 'y' || D->nvals != 1 || D->ntext != 1 || !D->text ||
      !D->text[0] || D->text[0]->nstxt != 7 || !D->text[0]->stxt || !D->value ||
      !D->upper_tol_value || !D->lower_tol_value)
    return 1;
  for (int i = 0; i < 7; ++i)
    if (!D->text[0]->stxt[i]) return 1;
  const int t = f->tolerance_type;
  if (t < 1 || t > 8) {
    log_info("INFO : Invalid tolerance type (%d) in surface finish MMR\n", t);
    return -1;
  }
  const int p = f->toler_precision;
  const double v = D->value[0], U = D->upper_tol_value[0], L = D->lower_tol_value[0];
  // Tolerances carry their own sign and are added to the nominal value. With v = 3.2, U = 0.4, L =
  // -0.1 and two decimals, up is "3.6", lo is "3.1" and tu is "0.4".
  const std::string up = number_text(v + U, p, false), lo = number_text(v + L, p, false),
                    tu = number_text(U, p, false);
  gco_dim2_stxt *S2 = D->text[0]->stxt[2];
  bool ok = true;
  switch (t) {
    // The values above give "3.1 - 3.6" here and "3.6 - 3.1" in case 2.
    case 1:
      ok = set_stxt_text(S2, lo + " - " + up);
      break;
    case 2:
      ok = set_stxt_text(S2, up + " - " + lo);
      break;
    // The nominal value gives way to the two limits. Sub-text 2 becomes a blank and not an empty
    // text, because create_sfinish_texts leaves out 7 and 8 when text 2 is empty.
    case 3:
      ok = set_stxt_text(S2, " ") && append_stacked_pair(D, up, lo);
      break;
    case 4:
      ok = set_stxt_text(S2, " ") && append_stacked_pair(D, lo, up);
      break;
    // Keeps the nominal text and appends the upper tolerance only, so "3.2" becomes "3.2", a
    // blank, the plus-minus sign and "0.4".
    case 5:
      ok = set_stxt_text(S2, stxt_text(S2) + " " + static_cast<char>(kPlusMinusCode) + tu);
      break;
    // In cases 6 to 8 the nominal text stays and the deviations are stacked, here "+0.4" over
    // "-0.1".
    case 6:
      ok = append_stacked_pair(D, number_text(U, p, true), number_text(L, p, true));
      break;
    case 7:
      ok = append_stacked_pair(D, number_text(U, p, true), "0");
      break;
    case 8:
      ok = append_stacked_pair(D, "0", number_text(L, p, false));
      break;
  }
  if (!ok) log_error("ERROR: no memory for the surface finish texts\n");
  return 1;
}

// Must run before the fonts are loaded and the annotations stroked, as it changes the texts. The
// result for one symbol is not looked at, so a refused one does not hold up the rest.
int prepare_roughness_dim2s(gco_block *block) {
  for (int id = 0; block && block->slots && id < block->count; ++id) {
    gco_data &s = block->slots[id];
    if (s.status < 0 || !s.header || s.header->type != GCO_DIMENSION2 || s.header->mark != 'm' ||
        !s.body)
      continue;
    auto *d = static_cast<gco_dimension2 *>(s.body);
    if (!dim2_is_rendered(d) && d->dim_type == kRoughness) prepare_sfinish_text(d);
  }
  return 0;
}

// Writes the computed origins into the sub-texts of D and the strokes into R, so D should be a
// working copy.
int create_sfinish_texts(gco_dimension2 *D, gco_dimension2 *R) {
  if (!D || !R || D->ntext < 1 || !D->text || !D->text[0]) return 0;
  const Gco_char_block2 *t0 = D->text[0];
  const double x0 = t0->origin.x, y0 = t0->origin.y, z0 = t0->origin.z;
  struct Text {
    std::string bytes;
    // W and H are the character size times 1.414, and L is estimated from that enlarged W. The
    // divisions by 1.414 below bring lengths back to the true character size.
    double W = 0, H = 0, L = 0;
    bool empty() const { return bytes.empty(); }
    // Two or more characters: the estimate is in single precision, so a
    // one-character text's equals the width in single precision.
    bool is_long() const { return L != static_cast<float>(W) && L > 0; }
  };
  Text t[9];
  const int n = t0->nstxt < 9 ? t0->nstxt : 9;
  for (int i = 0; i < n; ++i) {
    const gco_dim2_stxt *s = stxt_of(D, i);
    if (!s) continue;
    t[i].bytes = stxt_text(s);
    t[i].W = 1.414 * s->params.width;
    t[i].H = 1.414 * s->params.height;
    double extent[2];
    estimate_text_extent(t[i].bytes.c_str(), static_cast<float>(t[i].W), 0, extent);
    t[i].L = extent[0];
  }
  // The stacked pair shares the larger width and length of its two texts, so that text 2, to its
  // left, clears the longer one. Both are 0 without a pair.
  const double M = std::max(t[7].empty() ? 0 : t[7].W, t[8].empty() ? 0 : t[8].W);
  const double N = std::max(t[7].empty() ? 0 : t[7].L, t[8].empty() ? 0 : t[8].L);
  const int order[9] = {1, 0, 2, 7, 8, 4, 5, 6, 3};
  double max_x = -1e20, max_y = -1e20, min_x = 1e20, min_y = 1e20;
  for (int i : order) {
    const Text &x = t[i];
    // The stacked texts take their height above the origin from text 2, so they are left out when
    // it is empty.
    if (i >= n || x.empty() || ((i == 7 || i == 8) && t[2].empty())) continue;
    double dx = 0, dy = 0;
    switch (i) {
      case 0:
      case 1:
        // Texts left of the origin are moved back by their length. With W = 2.828 and L = 14.14 dx
        // is 1.414 - 10 = -8.586, while a single character is centred at -1.414.
        dx = x.is_long() ? 0.5 * x.W - x.L / 1.414 : -0.5 * x.W;
        dy = (i == 1 ? 1.5 : 2.5) * x.H;
        break;
      case 2:
        dx = x.is_long() ? -(M + x.W) - (x.L + N) / 1.414 : -2 * (M + x.W);
        dy = 0.5 * x.H;
        break;
      case 7:
      case 8:
        // Uses the pair's shared M and N and not the text's own size, so two long texts begin at
        // the same x. A single character, such as the "0" of tolerance type 7, goes to -2 M.
        dx = x.is_long() ? -M - N / 1.414 : -2 * M;
        dy = (i == 7 ? 0.6 : 0.1) * t[2].H;
        break;
      case 4:
        dx = 1.5 * x.W, dy = 1.5 * x.H;
        break;
      case 5:
        dx = 2 * x.W, dy = 0.5 * x.H;
        break;
      case 6:
        dx = x.W, dy = 0.5 * x.H;
        break;
      case 3:
        dx = 2 * x.W, dy = 2.5 * x.H;
        break;
    }
    const double px = x0 + static_cast<float>(dx), py = y0 + static_cast<float>(dy);
    // Not null here: a text with bytes was read from this very sub-text.
    gco_dim2_stxt *s = D->text[0]->stxt[i];
    s->origin = gco_point2{px, py};
    s->origin_in_use = 1;
    log_debug("INFO : creating text %d '%s' at (%f %f %f)\n", i, x.bytes.c_str(), px, py, z0);
    const double origin[3] = {px, py, z0};
    stroke_stxt(D, R, origin, 0, i, max_x, max_y, min_x, min_y);
  }
  return 0;
}

// Returns 0 once the slot holds the rendered copy, and -1 with the old body still in place. The
// number of slots is not passed in, so gco_id must be a valid index.
int stroke_dim2_sfinish(gco_data *slots, int gco_id) {
  if (!slots || gco_id < 0) return -1;
  gco_data &slot = slots[gco_id];
  if (!slot.header || slot.header->type != GCO_DIMENSION2 || !slot.body) {
    log_error("INFO : Gco id %d is not a dim2\n", gco_id);
    return -1;
  }
  gco_dimension2 *D = static_cast<gco_dimension2 *>(slot.body);
  if (D->dim_type != kRoughness) {
    log_error("INFO : Gco id %d is not a dim2 roughness symbol\n", gco_id);
    return -1;
  }
  // layout_box and the symbol scale both read the first sub-text without a further test.
  if (D->ntext == 0 || !stxt_of(D, 0)) {
    log_error("INFO : Gco id %d (dim2 roughness symbol) has no text\n", gco_id);
    return -1;
  }
  // The form is tested before anything changes: without one the slot keeps
  // its body as it was.
  const int form = dim2_sfinish_symbol_index(D);
  if (form == -1) {
    log_error("INFO : Gco id %d (dim2 roughness symbol) has no symbol form (sub_type %d)\n", gco_id,
              D->sub_type);
    return -1;
  }
  log_debug("In stroke_dim2_sfinish GCO_ID = %d\n", gco_id);
  gco_dimension2 *A = copy_dimension2(&D);
  if (!A) {
    log_error("ERROR: no memory to stroke dim2 %d\n", gco_id);
    return -1;
  }
  bool turned = false;
  double theta = 0;
  // Has to come before R is created from A, because it may turn the text of A.
  const Box box = layout_box(slots, gco_id, A, turned, theta);
  gco_dimension2 *R = nullptr;
  if (create_rendered_dim2(&R, A) != 0) {
    log_error("ERROR: no memory to stroke dim2 %d\n", gco_id);
    free_dimension2(&A);
    return -1;
  }
  const gco_dim2_stxt *s0 = stxt_of(A, 0);
  const double W = s0->params.width, H = s0->params.height;
  char *name = get_name_attribute_copy(slots, gco_id);
  if (name)
    log_debug("    Annotation Name = %s\n", name);
  else
    log_debug("    Annotation Name = SFinish%d\n", gco_id);
  std::free(name);
  const gco_point3 &o = A->text[0]->origin;
  int rc = stroke_copy_dim2_graphics(A, R);
  if (rc == 0) rc = draw_symbol(R, A, form, box, o.x, o.y, o.z, W, H);
  if (rc == 0) rc = create_sfinish_texts(A, R);
  if (rc != 0) {
    log_error("ERROR: dim2 %d not stroked - it keeps its own body\n", gco_id);
    free_dimension2(&R);
    free_dimension2(&A);
    return -1;
  }
  // The symbol and texts were drawn level, so the finished graphics get the slope back here, after
  // the last part is drawn.
  if (turned) {
    rotate_dim2_graphics(R, 0, -theta);
    rotate_dim2_term_symbols(R, 0, -theta);
  }
  zero_dim2_text_origins(R);
  free_dimension2(&A);
  // The old body is freed only when R is complete, and from here on pointers to it held by a
  // caller are stale.
  free_dimension2(&D);
  slot.body = R;
  return 0;
}

// Surface finish markups: a roughness annotation without stroked graphics as
// one markup of type surface finish. The surface texture symbol (open or
// closed V, the circle in the V, the all-round circle, the long line) is
// drawn in one of twelve forms chosen by the sub_type, sized by the first
// sub-text's character size and laid along the dim extents box; up to seven
// requirement texts stand at fixed places around it.
//
// A symbol without the box is drawn along the plane's own axes, so that it
// keeps its shape instead of collapsing onto its anchor.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kot.h"
#include "rk_annotation.h"
#include "rk_geometry.h"
#include "rk_shell.h"

namespace {

constexpr int kSlots = 7;
constexpr float kPiFloat = 3.1415927f;

using local_points = std::vector<std::pair<double, double>>;

const gco_dim2_stxt *first_stxt(const Gco_char_block2 *block) {
  return block && block->nstxt > 0 && block->stxt ? block->stxt[0] : nullptr;
}

// 13 points of a circle in character units, every 30 degrees.
local_points circle(double cx, double cy, double r) {
  local_points out;
  // The last point repeats the first, since 12 steps of 30 degrees come back to the start and
  // close the circle.
  for (int k = 0; k <= 12; ++k) {
    const double a = static_cast<double>(static_cast<float>(30 * k) * kPiFloat / 180.0f);
    out.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return out;
}

// Maps points in character units to the model: x times sw along U plus y times sh along V, from
// the anchor. With sw 2 and sh 3, the point (1.4, 2.8) lies 2.8 along U and 8.4 along V.
struct symbol_frame {
  double anchor[3], U[3], V[3];
  double sw, sh;

  void draw(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
            const local_points &points) const {
    std::vector<float> out;
    for (const auto &[tx, ty] : points) {
      const double x = tx * sw, y = ty * sh;
      for (int k = 0; k < 3; ++k)
        out.push_back(static_cast<float>(anchor[k] + x * U[k] + y * V[k]));
    }
    put_markup_polyline_qx(file, assembly, markup, out.data(), static_cast<int>(points.size()));
  }
};

} // namespace

// The ones digit of sub_type picks the column and the tens digit the row: 21 gives forms[2][0],
// which is 3. A ones digit outside 1 to 3, or a sub_type of 40 or more, gives -1.
int sfinish_symbol_index(const gco_dimension2 *body) {
  static const int forms[4][3] = {{9, 10, 11}, {0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  if (!body || body->sub_type < 0) return -1;
  const int base = body->sub_type % 10, variant = body->sub_type / 10;
  if (base < 1 || base > 3 || variant > 3) return -1;
  return forms[variant][base - 1];
}

void extents_box_axes(const double box[8], const double X[3], const double Y[3], const double N[3],
                      const double plane_origin[3], double U[3], double V[3], double W[3]) {
  double P[4][3];
  for (int c = 0; c < 4; ++c)
    plane_point(box[2 * c], box[2 * c + 1], plane_origin[2], X, Y, N, P[c]);
  // U runs from corner 0 to corner 1 and V from corner 0 to corner 2, so the symbol follows a box
  // that is turned in the plane.
  vec_subtract(P[1], P[0], U);
  vec_subtract(P[2], P[0], V);
  vec_normalise(U);
  vec_normalise(V);
  vec_cross_product(U, V, W);
}

int put_sfinish_text_qx(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                        const gco_dimension2 *body, int, const double U[3], const double V[3],
                        const double W[3], const double anchor[3]) {
  (void)W;
  const Gco_char_block2 *block = body->ntext > 0 && body->text ? body->text[0] : nullptr;
  if (!block) return 0;
  std::string slots[kSlots];
  double cw = 0, ch = 0;
  // The position in the block decides the slot. Size and colour come from the last sub-text
  // present, even one past the seventh, whose text is not written.
  for (int j = 0; j < block->nstxt && block->stxt; ++j) {
    const gco_dim2_stxt *s = block->stxt[j];
    if (!s) continue;
    if (j < kSlots) slots[j] = stxt_qx_text(s);
    cw = 1.414 * s->params.width;
    ch = 1.414 * s->params.height;
    set_text_colour(file, s->params.colour);
  }
  for (int j : {1, 0, 2, 4, 5, 6, 3}) {
    const std::string &text = slots[j];
    if (text.empty()) continue;
    float extent[2] = {0, 0};
    kotTextGetExtent(text.c_str(), static_cast<float>(cw), static_cast<float>(ch), extent);
    const double e = extent[0];
    // With a usable extent, slots 0, 1 and 2 are shifted left by e / 1.414, so longer texts start
    // further left; otherwise they get a fixed offset. For cw 2 and e 2.828, slot 1 starts at 1 -
    // 2 = -1.
    const bool fits = e > 0 && e != cw;
    double x = 0, y = 0;
    switch (j) {
      case 0:
      case 1:
        x = fits ? 0.5 * cw - e / 1.414 : -0.5 * cw;
        y = j == 1 ? 2 * ch : 3 * ch;
        break;
      case 2:
        x = fits ? -e / 1.414 : -cw;
        y = ch;
        break;
      case 4:
        x = 1.5 * cw, y = 2 * ch;
        break;
      case 5:
        x = 2 * cw, y = ch;
        break;
      case 6:
        x = cw, y = ch;
        break;
      default:
        x = 2 * cw, y = 3 * ch;
        break;
    }
    double at[3];
    for (int k = 0; k < 3; ++k) at[k] = anchor[k] + x * U[k] + y * V[k];
    _write_text(file, assembly, markup, text.c_str(), at, U, V, ch, cw);
  }
  return 0;
}

int put_surface_finish_qx(kvfFile *file, kvfAssembly *assembly, const gco_dimension2 *body,
                          int gco_id, const attribute_list *list) {
  log_debug("In put_surface_finish_qx GCO_ID = %d\n", gco_id);
  const int form = sfinish_symbol_index(body);
  const Gco_char_block2 *block = body && body->ntext > 0 && body->text ? body->text[0] : nullptr;
  // Checked before the markup is opened, so a refused annotation leaves no empty markup behind.
  if (form < 0 || !block) return -1;
  double box[8];
  const bool has_box = get_dim_extents_attribute(list, box) == 1;
  std::string name;
  kglMarkup *markup = open_non_stroked_markup(file, assembly, list, gco_id, "SFinish", 4, name);
  if (!markup) return -1;
  set_markup_association(markup, list);
  const gco_dim2_stxt *s0 = first_stxt(block);
  const pmi_plane plane = annotation_plane(block);
  symbol_frame f{};
  f.sw = s0 ? s0->params.width : 0;
  f.sh = s0 ? s0->params.height : 0;
  plane_model_point(plane, s0 ? s0->origin.x : 0, s0 ? s0->origin.y : 0, f.anchor);
  double L = 10, W[3];
  if (has_box) {
    const double origin[3] = {block->origin.x, block->origin.y, block->origin.z};
    extents_box_axes(box, plane.X, plane.Y, plane.N, origin, f.U, f.V, W);
    // L is the long line's end in character units, because draw multiplies by sw: a box difference
    // of 28.28 with sw 2 gives 10. Without a character width it keeps its default, which also
    // avoids a division by zero.
    if (f.sw > 0) L = (box[2] - box[0]) / (1.414 * f.sw);
  } else {
    for (int k = 0; k < 3; ++k) f.U[k] = plane.X[k], f.V[k] = plane.Y[k], W[k] = plane.N[k];
  }
  const bool closed = form == 1 || form == 4 || form == 7 || form == 10;
  // The closed V is one stroke: its arm from (0, 0) to (1.4, 2.8) passes through (0.7, 1.4), where
  // the stroke began, and so closes the triangle.
  f.draw(file, assembly, markup,
         closed ? local_points{{0.7, 1.4}, {-0.7, 1.4}, {0, 0}, {1.4, 2.8}}
                : local_points{{-0.7, 1.4}, {0, 0}, {1.4, 2.8}});
  if (form == 2 || form == 5 || form == 8 || form == 11)
    f.draw(file, assembly, markup, circle(0, 0.965, 0.44));
  // Rows 0 and 2 of the forms table, sub_type 1 to 3 and 21 to 23, carry the all-round circle,
  // centred on the tip of the long arm.
  if (form == 3 || form == 4 || form == 5 || form >= 9)
    f.draw(file, assembly, markup, circle(1.4, 2.8, 0.3));
  // Rows 1 and 2 of the table get the long line, which starts at that same tip.
  if (form <= 5) f.draw(file, assembly, markup, {{1.4, 2.8}, {L, 2.8}});
  put_sfinish_text_qx(file, assembly, markup, body, gco_id, f.U, f.V, W, f.anchor);
  finish_non_stroked_markup(markup, gco_id);
  return 0;
}

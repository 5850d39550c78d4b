// Annotations without stroked graphics as planar markups: their texts in
// viewer codes (dimension values, feature control frames), the association
// references, the drawing primitives, and each writer through the dispatch:
// markup types, where lines, symbols and texts land, and that the record is
// left as it was. Every text record written goes through the viewer's own
// text parser and measures a non-zero size.
#include <array>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kgl.h"
#include "kit_scratch.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "pmi_text_fixture.h"
#include "rk_options.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

using namespace pmitest;

constexpr double kPi = 3.14159265358979323846;
using pt = std::array<double, 3>;

gco_dim2_graphics *line(int type, double x0, double y0, double x1, double y1) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  g->type = type;
  g->visible = 'y';
  g->dim_graphics.dim_line = gco_dim2_line{{x0, y0}, {x1, y1}};
  return g;
}
gco_dim2_graphics *arc(int type, double cx, double cy, double r, double a0, double a1) {
  gco_dim2_graphics *g = line(type, 0, 0, 0, 0);
  g->sub_type = 1;
  g->dim_graphics.dim_arc = gco_dim2_arc{{cx, cy}, r, a0, a1};
  return g;
}
void set_graphics(gco_dimension2 *d, const std::vector<gco_dim2_graphics *> &list) {
  d->ngraphics = static_cast<int>(list.size());
  d->graphics = static_cast<gco_dim2_graphics **>(std::calloc(list.size() + 1, sizeof(void *)));
  for (size_t i = 0; i < list.size(); ++i) d->graphics[i] = list[i];
}
void set_symbols(gco_dimension2 *d, const std::vector<std::array<double, 3>> &list) {
  d->nsymbols = static_cast<int>(list.size());
  d->term_symbols =
      static_cast<gco_dim2_term_symbol **>(std::calloc(list.size() + 1, sizeof(void *)));
  for (size_t i = 0; i < list.size(); ++i) {
    auto *s = static_cast<gco_dim2_term_symbol *>(std::calloc(1, sizeof(gco_dim2_term_symbol)));
    s->type = static_cast<int>(list[i][0]);
    s->position = {list[i][1], list[i][2]};
    d->term_symbols[i] = s;
  }
}
void set_values(gco_dimension2 *d, double value, double upper, double lower, int precision) {
  d->nvals = 1;
  d->value = static_cast<double *>(std::calloc(1, sizeof(double)));
  d->upper_tol_value = static_cast<double *>(std::calloc(1, sizeof(double)));
  d->lower_tol_value = static_cast<double *>(std::calloc(1, sizeof(double)));
  d->value[0] = value, d->upper_tol_value[0] = upper, d->lower_tol_value[0] = lower;
  d->appearance->first_value->toler_precision = precision;
}
gco_dim2_stxt *sized(gco_dim2_stxt *s, double width, double height, int colour = 0) {
  s->params.width = width;
  s->params.height = height;
  s->params.colour = colour;
  return s;
}
gco_dim2_stxt *text(const char *words) { return sized(codes(codes_of(words)), 2.5, 3.5); }

void expect_viewer_text(const std::string &t) {
  EXPECT_EQ(viewer_parse_error(t), 0) << t;
  float extent[2] = {0, 0};
  EXPECT_EQ(kotTextGetExtent(t.c_str(), 2.5f, 3.5f, extent), 0) << t;
  EXPECT_GT(extent[0] * extent[1], 0) << t;
}

// ---- texts ---------------------------------------------------------------------------------

TEST(NonStrokedTexts, DimensionValuesWithTheirTolerances) {
  struct Case {
    const char *value;
    int dim_type, frame, show, precision;
    double upper, lower;
    bool degrees;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {"25.000", 0, -1, 0, 2, 0.1, -0.1, false, "25%1SP0.10"},
      {"25.000", 0, -1, 0, 2, 0.1, 0.05, false, "25%++0.10%-+0.05%#"},
      {"25.000", 0, -1, 0, 2, 0.1, -0.05, false, "25%++0.10%--0.05%#"},
      {"45", 2, -1, 0, 2, 0.01, -0.01, true, "45%1SD%1SP0.57"},
      {"25", 0, -1, 5, 2, 0.1, 0.1, false, " %1SP0.10"},
      {"007", 0, 7, 0, 0, 0, 0, false, "7"},
      {"12.50", 0, 7, 0, 0, 0, 0, false, "12.50"},
      {"7.000", 0, 7, 0, 0, 0, 0, false, "7"},
      {"25", 0, -1, 0, 1000, 0.1, 0.2, false, "25%++0.100000000000000%-+0.200000000000000%#"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    Gco_char_block2 *b = block(1, {text(c.value)});
    if (c.frame >= 0) {
      b->frame = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
      b->frame->type = c.frame;
    }
    gco_dimension2 *d = record(c.dim_type, 0, {b});
    if (c.upper != 0 || c.lower != 0) set_values(d, 25, c.upper, c.lower, c.precision);
    d->appearance->first_value->value_show = c.show;
    if (c.degrees) std::strcpy(d->appearance->first_value->units, "DEGREES");
    EXPECT_EQ(dimension_value_text(d, b), c.expected);
    expect_viewer_text(dimension_value_text(d, b));
    if (c.degrees) {
      EXPECT_EQ(d->upper_tol_value[0], 0.01); // the record keeps radians
    }
    free_dimension2(&d);
  }
  // Tolerance text blocks: both stacked, one appended as it is.
  gco_dimension2 *both =
      record(1, 3, {block(1, {text("10")}), block(2, {text("+0.05")}), block(3, {text("-0.02")})});
  EXPECT_EQ(dimension_value_text(both, both->text[0]), "10%++0.05%--0.02%#");
  gco_dimension2 *upper = record(1, 3, {block(1, {text("10")}), block(2, {text("+0.05")})});
  EXPECT_EQ(dimension_value_text(upper, upper->text[0]), "10+0.05");
  free_dimension2(&both);
  free_dimension2(&upper);
}

std::string fcf(std::initializer_list<Gco_char_block2 *> blocks, int *result = nullptr) {
  gco_dimension2 *d = record(10, 0, blocks);
  std::string out = "<untouched>";
  const int rc = build_feature_control_frame_text(nullptr, nullptr, d, nullptr, out);
  if (result) *result = rc;
  free_dimension2(&d);
  return out;
}

TEST(NonStrokedTexts, FeatureControlFrames) {
  const std::string position = "%12Fproportional%[%1Sj%|%1Sn0.05%1Sm%|A%|%1SmB%]";
  EXPECT_EQ(fcf({block(0, {codes({160}), codes({131, '0', '.', '0', '5', 167}), codes({'A'}),
                           codes({'B', 167})})}),
            position);
  // Two frames, an above block after them and a below block: the above text
  // comes first, each frame on its own line.
  const std::string two =
      fcf({block(0, {codes({160}), codes({'0', '.', '1'})}), block(1, {codes({152}), codes({'1'})}),
           block(9, {text("4X")}), block(10, {text("ALL AROUND")})});
  EXPECT_EQ(two,
            "%12Fproportional4X\n%12Fproportional%[%1Sj%|0.1%]\n%12Fproportional%[%1Sc%|1%]"
            "\n%12FproportionalALL AROUND");
  // A single frame after an above block starts on a new line.
  EXPECT_EQ(fcf({block(9, {text("A")}), block(0, {codes({152}), codes({'1'})})}),
            "%12FproportionalA\n\n%12Fproportional%[%1Sc%|1%]");
  // A frame whose first code is no characteristic: nothing is built.
  int rc = 0;
  EXPECT_EQ(fcf({block(0, {codes({'A'}), codes({'1'})})}, &rc), "<untouched>");
  EXPECT_EQ(rc, -1);
  for (const std::string &t : {position, two}) expect_viewer_text(t);
  // A frame without its symbol still opens the box it closes.
  const std::string bare = fcf({block(0, {codes({}), codes({'1'})})});
  EXPECT_EQ(bare, "%12Fproportional%[%|1%]");
  EXPECT_EQ(viewer_parse_error(bare), 0);
}

TEST(NonStrokedTexts, FrameCells) {
  struct Case {
    std::vector<int> codes;
    std::string tolerance, modifier, datum;
  };
  const std::vector<Case> cases = {
      {{'0', ',', '1'}, "%|0.1", "", "%|0,1"},
      {{'S', 'R', '2'}, "%|SR2", "", "%|SR2"},
      {{'S', 131, '1', '0'}, "%|S%1Sn10", "", "%|Sn10"},
      {{'R', 131, '3'}, "%|%1Sn3", "", "%|Rn3"},
      {{170, '2', '5'}, "%|25", "%1Sp25", "%|25"},
      {{170, '2', '5', 167}, "%|25", "%1Sm", "%|%1Sm25"},
      {{'5', '%'}, "%|5", "", "%|5%%"},
  };
  for (const Case &c : cases) {
    std::string t, m, d;
    const int n = static_cast<int>(c.codes.size());
    EXPECT_EQ(build_fcf_tolerance_text(c.codes.data(), n, t), 0);
    EXPECT_EQ(build_fcf_modifier_text(c.codes.data(), n, m), c.modifier.empty() ? -1 : 0);
    build_fcf_datum_text(c.codes.data(), n, d);
    EXPECT_EQ(t, c.tolerance);
    EXPECT_EQ(m, c.modifier);
    EXPECT_EQ(d, c.datum);
  }
  // Long cells are written whole.
  std::vector<int> longer(600, '7');
  std::string t, d;
  build_fcf_tolerance_text(longer.data(), 600, t);
  build_fcf_datum_text(longer.data(), 600, d);
  EXPECT_EQ(t, "%|" + std::string(600, '7'));
  EXPECT_EQ(d, "%|" + std::string(600, '7'));
}

// ---- the writers -----------------------------------------------------------------------------

class NonStroked : public testing::Test, protected KitScratch {
 protected:
  gco_block b{};
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;
  NonStroked() : KitScratch("rk_non_stroked") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    writer_options = rk_writer_settings{};
    general_options.unit_factor = 1.0;
    write_error_state = 0;
    pmi_visibility_reset();
    unsetenv("RK_NO_ROUGHNESS");
    file = pmitest::open_pmi_part_file(*this, &node);
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    if (file) kvfFileFree(file);
    set_writer_block(nullptr);
    free_gco_block(&b);
    general_options.unit_factor = 1.0;
    unsetenv("RK_NO_ROUGHNESS");
    pmi_visibility_reset();
  }

  // The annotation in the block with its name and, when given, its box
  // (plane x0, y0, x1, y1) and association list.
  int add(gco_dimension2 *d, std::vector<double> box = {}, const char *assoc = nullptr,
          const char *name = "Annotation.1") {
    const int id = gco_fixture_add(&b, GCO_DIMENSION2, d);
    set_writer_block(&b);
    if (name) add_text_attribute(b.slots, id, 1001, "TAG", name);
    if (box.size() == 4) {
      const double e[8] = {box[0], box[1], box[2], box[1], box[0], box[3], box[2], box[3]};
      add_double_arr_attribute_k_u(b.slots, id, 444445, "DIM_EXTENTS", 8, e, ATTR_UNKNOWN);
    }
    if (assoc) add_text_attribute(b.slots, id, 8884, "PMI_ASSOC", assoc);
    return id;
  }
  std::vector<kglMarkup *> markups() {
    std::vector<kglMarkup *> out;
    kglShell *shell = kvfAssemblyGetShell(file, node);
    for (kglMarkup *m = shell ? shell->markups : nullptr; m; m = m->next) out.push_back(m);
    return out;
  }
  gco_data *b_slots() { return b.slots; }
  kglMarkup *markup_of(int id) {
    for (kglMarkup *m : markups())
      if (attr(m, "!qxId") == "PMI_" + std::to_string(id)) return m;
    ADD_FAILURE() << "no markup of " << id;
    return markups().at(0);
  }
  static std::string attr(kglMarkup *m, const char *name) {
    const kpgAttribute *a = kpgAttributeListFind(&m->attributes, name);
    return a && a->count > 0 ? a->values[0] : "<none>";
  }
  // The output point of a model point.
  pt out(pt p) const {
    float f[3] = {float(p[0]), float(p[1]), float(p[2])};
    kvfFileTransformFloatPoint(file, f);
    return {f[0], f[1], f[2]};
  }
  static std::vector<std::vector<pt>> polylines(kglMarkup *m) {
    std::vector<std::vector<pt>> all;
    kotLod *lod = kglMarkupFindLod(m, 1, 0);
    for (kotObject *o = lod ? lod->objects : nullptr; o; o = o->next)
      for (kotPolyline *p = o->polylines; p; p = p->next) {
        kotVertex **v = nullptr;
        const int n = kotPolylineGetVertices(p, &v);
        std::vector<pt> points;
        for (int k = 0; k < n; ++k) {
          const float *c = v[k]->coord->position;
          points.push_back({c[0], c[1], c[2]});
        }
        std::free(v);
        all.push_back(points);
      }
    // Polylines are kept newest first.
    return std::vector<std::vector<pt>>(all.rbegin(), all.rend());
  }
  struct record_text {
    std::string string;
    pt anchor, x, y;
  };
  static std::vector<record_text> texts(kglMarkup *m) {
    std::vector<record_text> all;
    kotLod *lod = kglMarkupFindLod(m, 1, 0);
    for (kotObject *o = lod ? lod->objects : nullptr; o; o = o->next)
      for (kotText *t = o->texts; t; t = t->next) {
        const float *a = t->anchor->coord->position;
        all.push_back({t->string,
                       {a[0], a[1], a[2]},
                       {t->xAxis[0], t->xAxis[1], t->xAxis[2]},
                       {t->yAxis[0], t->yAxis[1], t->yAxis[2]}});
      }
    // Records are kept newest first.
    return std::vector<record_text>(all.rbegin(), all.rend());
  }
  static double dist(const pt &a, const pt &b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  }
  bool has_point(kglMarkup *m, const pt &model, double tol = 1e-4) const {
    for (const auto &pl : polylines(m))
      for (const pt &p : pl)
        if (dist(p, out(model)) < tol) return true;
    return false;
  }
  void expect_texts_parse(kglMarkup *m) {
    for (const record_text &t : texts(m)) expect_viewer_text(t.string);
  }
};

TEST_F(NonStroked, AssociationListsGiveTheirReferences) {
  struct Case {
    const char *list;
    int result;
    std::set<std::string> refs;
  };
  const std::vector<Case> cases = {
      {"FACE,12,EDGE,7", 0, {"Face_12", "Edge_7"}},
      {"GROUP,3,FACE,4", 0, {"Face_4"}},
      {"FACE,-1,EDGE,7", -1, {}},
      {"PLANE,2,FACE,4", -1, {}},
      {"FACE,12.0", 0, {"Face_12.0"}},
      {"VERTEX,3,DITTO,9,EDGE", 0, {"Vertex_3"}},
      {"", -1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    const int id = add(record(9, 0, {}), {}, c.list);
    kglMarkup *m = kglMarkupCreatePlanar(kvfAssemblyCreateShape(node)->meshGroup);
    EXPECT_EQ(set_markup_association(m, b.slots[id].attributes), c.result);
    std::set<std::string> refs;
    if (const kpgAttribute *a = kpgAttributeListFind(&m->attributes, "!qxRId"))
      for (int k = 0; k < a->count; ++k) refs.insert(a->values[k]);
    EXPECT_EQ(refs, c.refs);
    kglMarkupDestroy(m);
  }
}

TEST_F(NonStroked, NamesExtentsAndCaptures) {
  gco_dimension2 *d = record(9, 0, {});
  const int id = add(d, {}, nullptr, nullptr);
  add_text_attribute(b.slots, id, 1001, "TAG", "");
  // A three-value vector of the same key before the box hides it.
  const double v3[3] = {1, 2, 3}, v8[8] = {0, 0, 10, 0, 0, 5, 10, 5};
  add_double_arr_attribute_k_u(b.slots, id, 444445, "V", 3, v3, ATTR_UNKNOWN);
  add_double_arr_attribute_k_u(b.slots, id, 444445, "DIM_EXTENTS", 8, v8, ATTR_UNKNOWN);
  double box[8];
  EXPECT_EQ(get_dim_extents_attribute(b.slots[id].attributes, box), 0);
  char *name = nullptr;
  EXPECT_EQ(get_pmi_name_attribute(b.slots[id].attributes, &name), -1);
  std::string opened;
  kglMarkup *m = open_non_stroked_markup(file, node, b.slots[id].attributes, id, "Note", 6, opened);
  EXPECT_EQ(opened, "Note" + std::to_string(id));
  EXPECT_EQ(attr(m, "!qxId"), "PMI_" + std::to_string(id));
  EXPECT_EQ(m->flags & 0xFF, 6u);
  kglMarkupDestroy(m);
  // Extents in inches: each value divided by the unit factor.
  const int other = add(record(9, 0, {}), {0, 0, 25.4, 50.8});
  general_options.unit_factor = 25.4;
  ASSERT_EQ(get_dim_extents_attribute(b.slots[other].attributes, box), 1);
  EXPECT_DOUBLE_EQ(box[2], 1.0);
  EXPECT_DOUBLE_EQ(box[5], 2.0);
  // A capture View_2 registers the annotation in view 2 as qxView_2.
  add_text_attribute(b.slots, other, 30302, "CAPTURE", "View_2");
  pmi_visibility_set_view_name("View_2", 2);
  record_pmi_capture_layers(file, b.slots[other].attributes, "n", other);
  EXPECT_EQ(pmi_visibility_view_pmi_count(2), 1);
  EXPECT_EQ(pmi_visibility_get_view_pmi(2, 0), other);
}

TEST_F(NonStroked, ArrowsCirclesAndTargets) {
  kglMarkup *m = kglMarkupCreatePlanar(kvfAssemblyCreateShape(node)->meshGroup);
  const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1}, origin[3] = {5, 5, 1};
  const double tip[2] = {0, 0};
  put_arrow_head_qx(file, node, m, tip, X, Y, Z, 1, 0, origin);  // length 0: drawn 3 long
  put_arrow_head_qx(file, node, m, tip, X, Y, Z, -1, 2, origin); // length 2, pointing back
  auto lines = polylines(m);
  ASSERT_EQ(lines.size(), 2u);
  const double t = std::tan(6.366);
  EXPECT_LT(dist(lines[0][1], out({8, 5 + 3 * t, 1})), 1e-4);
  EXPECT_LT(dist(lines[1][1], out({3, 5 + 2 * t, 1})), 1e-4);
  EXPECT_NEAR(2 * t, 0.166, 1e-3);
  // Circles have 94 points whatever their radius.
  const float fX[3] = {1, 0, 0}, fY[3] = {0, 1, 0}, fZ[3] = {0, 0, 1}, plane[3] = {0, 0, 2};
  const double centre[3] = {0, 0, 0};
  put_circle_qx(file, node, m, 1, 7, centre, fX, fY);
  lines = polylines(m);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].size(), 94u);
  for (const pt &p : lines[2])
    EXPECT_NEAR(dist(p, out({0, 0, 0})), dist(out({7, 0, 0}), out({0, 0, 0})), 1e-5);
  // Datum target symbols: an arrow is not its own; a cross in circle is.
  EXPECT_EQ(put_datum_target_qx(file, node, m, 1, 0, 3, 4, plane, fX, fY, fZ), 0);
  EXPECT_EQ(polylines(m).size(), 3u);
  EXPECT_EQ(put_datum_target_qx(file, node, m, 4, 5, 3, 4, plane, fX, fY, fZ), 1);
  EXPECT_EQ(polylines(m).size(), 6u);
  EXPECT_TRUE(has_point(m, {3 + std::cos(kPi / 4), 4 + std::sin(kPi / 4), 2}));
}

TEST_F(NonStroked, DimensionArcs) {
  kglMarkup *m = kglMarkupCreatePlanar(kvfAssemblyCreateShape(node)->meshGroup);
  const double X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1}, origin[3] = {0, 0, 3};
  const double centre[2] = {10, 20};
  auto draw = [&](double r, double a, double b2, const double *box, std::vector<double> &xs,
                  std::vector<double> &ys) {
    const int capacity =
        put_dim_arc_qx(file, node, m, 0, box, r, centre, a, b2, origin, X, Y, Z, nullptr, nullptr);
    xs.assign(std::max(capacity, 0), 0);
    ys.assign(std::max(capacity, 0), 0);
    return capacity > 0 ? put_dim_arc_qx(file, node, m, 1, box, r, centre, a, b2, origin, X, Y, Z,
                                         xs.data(), ys.data())
                        : 0;
  };
  auto angle = [&](double x, double y) {
    double a = std::atan2(y - centre[1], x - centre[0]);
    return a < 0 ? a + 2 * kPi : a;
  };
  std::vector<double> xs, ys;
  // A = B = 0: the full turn.
  int k = draw(5, 0, 0, nullptr, xs, ys);
  ASSERT_GT(k, 20);
  EXPECT_NEAR(angle(xs[0], ys[0]), 0, 1e-9);
  EXPECT_NEAR(std::fmod(angle(xs[k - 1], ys[k - 1]), 2 * kPi), 0, 1e-9);
  double turned = 0;
  for (int i = 0; i + 1 < k; ++i) {
    EXPECT_NEAR(std::hypot(xs[i] - 10, ys[i] - 20), 5, 1e-9);
    turned += std::hypot(xs[i + 1] - xs[i], ys[i + 1] - ys[i]);
  }
  EXPECT_NEAR(turned, 2 * kPi * 5, 0.1); // chords of about a millimetre
  // -pi/2 to pi/2: from 3 pi / 2 on through the turn to pi / 2.
  k = draw(5, -kPi / 2, kPi / 2, nullptr, xs, ys);
  ASSERT_GT(k, 4);
  EXPECT_NEAR(angle(xs[0], ys[0]), 3 * kPi / 2, 1e-9);
  EXPECT_NEAR(angle(xs[k - 1], ys[k - 1]), kPi / 2, 1e-9);
  for (int i = 0; i < k; ++i) EXPECT_GE(xs[i], 10 - 1e-9); // the right half only
  // A = B = 1: one segment whose ends are both at A.
  k = draw(5, 1, 1, nullptr, xs, ys);
  ASSERT_EQ(k, 2);
  EXPECT_NEAR(angle(xs[1], ys[1]), 1, 1e-9);
  // The stretch inside the text's box is left out.
  const double box[8] = {13, 22, 17, 22, 13, 30, 17, 30};
  k = draw(5, 0, kPi, box, xs, ys);
  ASSERT_GT(k, 4);
  int inside = 0;
  for (int i = 0; i < k; ++i) {
    const double p[2] = {xs[i], ys[i]};
    inside += point_in_text_box(box, p);
  }
  EXPECT_LE(inside, 1); // at most the point the line resumes from
  // Hostile arcs: skipped, or bounded however large the radius.
  for (double bad : {0.0, -2.0, double(NAN), double(INFINITY)})
    EXPECT_EQ(put_dim_arc_qx(file, node, m, 0, nullptr, bad, centre, 0, 1, origin, X, Y, Z, nullptr,
                             nullptr),
              0);
  const int capacity = put_dim_arc_qx(file, node, m, 0, nullptr, 1e15, centre, 0, 6, origin, X, Y,
                                      Z, nullptr, nullptr);
  EXPECT_GT(capacity, 0);
  EXPECT_LE(capacity, 40002);
  // The box's edges count as inside.
  const double edge[2] = {13, 25}, outside[2] = {12.9, 25};
  EXPECT_EQ(point_in_text_box(box, edge), 1);
  EXPECT_EQ(point_in_text_box(box, outside), 0);
  kglMarkupDestroy(m);
}

TEST_F(NonStroked, TheDispatchChoosesTheWriterAndMarkupType) {
  struct Case {
    int dim_type, sub_type;
    int type; // -1: no markup
  };
  const std::vector<Case> cases = {{0, 0, 6},   {1, 3, 6},  {2, 0, 6},    {3, 0, 6},   {8, 0, 0},
                                   {9, 0, 0},   {27, 0, 0}, {10, 0, 5},   {11, 0, 0},  {12, 0, 2},
                                   {14, 12, 4}, {5, 21, 4}, {14, 41, -1}, {14, 99, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dim_type) + "/" + std::to_string(c.sub_type));
    gco_dim2_stxt *words = c.dim_type == 10 ? codes({152}) : text("12");
    Gco_char_block2 *value = block(c.dim_type == 0 ? 1 : 0, {words});
    gco_dimension2 *d = record(c.dim_type, c.sub_type, {value});
    if (c.dim_type == 10) value->stxt[0] = sized(value->stxt[0], 2.5, 3.5);
    set_graphics(d, {line(0, 0, 0, 20, 0), line(2, 30, 30, 20, 20)});
    const int id = add(d, {5, 2, 15, 8});
    const size_t before = markups().size();
    const int errors = write_error_state;
    int rc = -1;
    const std::string log = progress_text(
        [&] { rc = put_non_stroked_pmi_qx(file, node, b.slots, id); }, {&warning_switch});
    EXPECT_EQ(rc, 0);
    const auto after = markups();
    if (c.type < 0) {
      EXPECT_EQ(after.size(), before);
      EXPECT_NE(log.find("has no symbol form"), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(write_error_state, errors);
    kglMarkup *m = markup_of(id);
    EXPECT_EQ(attr(m, "!qxId"), "PMI_" + std::to_string(id));
    EXPECT_EQ(attr(m, "!qxName"), "Annotation.1");
    EXPECT_EQ(static_cast<int>(m->flags & 0xFF), c.type);
    EXPECT_FALSE(texts(m).empty());
    expect_texts_parse(m);
  }
  // Skipped without a word: no text blocks, RK_NO_ROUGHNESS, a slot of
  // another kind.
  const size_t before = markups().size();
  const int empty = add(record(0, 0, {}));
  setenv("RK_NO_ROUGHNESS", "", 1);
  const int rough = add(record(14, 41, {block(0, {text("Ra")})}), {0, 0, 5, 5});
  const int finish = add(record(14, 12, {block(0, {text("Ra")})}), {0, 0, 5, 5});
  const std::string log = progress_text(
      [&] {
        for (int id : {empty, rough, finish, b.count})
          put_non_stroked_pmi_qx(file, node, b.slots, id);
      },
      {&warning_switch});
  EXPECT_EQ(markups().size(), before);
  EXPECT_EQ(log.find("DIMENSION2"), std::string::npos) << log;
}

// A linear dimension 0..40 along x in the plane z = 10 with its text box
// across the line's middle: the line is cut at the box, the arrows sit at
// both ends, the value stands at the box's upper left corner; written twice,
// the record is unchanged and both markups are the same.
TEST_F(NonStroked, ALinearDimension) {
  gco_dimension2 *d = record(0, 0, {gco_fixture_text_block(1, 0, 0, 10, {text("40.00")})});
  set_values(d, 40, 0.1, -0.1, 1);
  set_graphics(d, {line(0, 0, -6, 40, -6), line(1, 0, -1, 0, -8), line(1, 40, -1, 40, -8),
                   line(2, 25, -10, 45, -20)});
  set_symbols(d, {{2, 0, -6}, {2, 40, -6}, {4, 50, 50}});
  const int id = add(d, {15, -8, 25, -4}, "FACE,5006,FACE,5004");
  for (int pass = 0; pass < 2; ++pass) put_non_stroked_pmi_qx(file, node, b.slots, id);
  const gco_dim2_line &kept = d->graphics[0]->dim_graphics.dim_line;
  EXPECT_EQ(kept.start.x, 0);
  EXPECT_EQ(kept.end.x, 40);
  EXPECT_EQ(d->graphics[3]->dim_graphics.dim_line.start.x, 25);
  const auto all = markups();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(polylines(all[0]).size(), polylines(all[1]).size());
  kglMarkup *m = all[0];
  const auto t = texts(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].string, "40%1SP0.1");
  EXPECT_LT(dist(t[0].anchor, out({15, -4, 10})), 1e-5);
  expect_texts_parse(m);
  // The dimension line passes through the box edges at x = 15 and 25.
  EXPECT_TRUE(has_point(m, {15, -6, 10}));
  EXPECT_TRUE(has_point(m, {25, -6, 10}));
  // Arrow tips at both ends, their bases one character height inwards.
  const double t6 = std::tan(6.366) * 3.5;
  EXPECT_TRUE(has_point(m, {3.5, -6 + t6, 10}));
  EXPECT_TRUE(has_point(m, {36.5, -6 + t6, 10}));
  // The circle terminator: a circle of radius 1 about (50, 50).
  EXPECT_TRUE(has_point(m, {51, 50, 10}));
  std::set<std::string> refs;
  const kpgAttribute *a = kpgAttributeListFind(&m->attributes, "!qxRId");
  ASSERT_NE(a, nullptr);
  for (int k = 0; k < a->count; ++k) refs.insert(a->values[k]);
  EXPECT_EQ(refs, (std::set<std::string>{"Face_5006", "Face_5004"}));
}

// Without the box and without a dimension line the value stands at its
// block's origin along the plane; no arrows.
TEST_F(NonStroked, ADimensionWithoutItsLine) {
  gco_dimension2 *d = record(0, 0, {gco_fixture_text_block(1, 4, 6, 10, {text("12")})});
  set_symbols(d, {{2, 0, 0}});
  const int id = add(d);
  put_non_stroked_pmi_qx(file, node, b.slots, id);
  ASSERT_EQ(markups().size(), 1u);
  kglMarkup *m = markups()[0];
  EXPECT_TRUE(polylines(m).empty());
  const auto t = texts(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_LT(dist(t[0].anchor, out({4, 6, 10})), 1e-5);
}

// An angular dimension shown in degrees: the record keeps its radians when
// written twice, and both arrows sit on the arc.
TEST_F(NonStroked, AnAngularDimensionWrittenTwice) {
  gco_dimension2 *d = record(2, 0, {gco_fixture_text_block(1, 0, 0, 10, {text("45")})});
  set_values(d, kPi / 4, 0.01, -0.01, 2);
  std::strcpy(d->appearance->first_value->units, "DEGREES");
  set_graphics(d, {arc(0, 40, 0, 12, kPi / 2, 3 * kPi / 4), line(1, 40, 0, 40, 14)});
  set_symbols(d, {{2, 40, 12}});
  const int id = add(d, {30, 12, 34, 16});
  put_non_stroked_pmi_qx(file, node, b.slots, id);
  put_non_stroked_pmi_qx(file, node, b.slots, id);
  EXPECT_DOUBLE_EQ(d->upper_tol_value[0], 0.01);
  for (kglMarkup *m : markups()) {
    const auto t = texts(m);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].string, "45%1SD%1SP0.57");
    EXPECT_TRUE(has_point(m, {40, 12, 10})); // the arc's start
    EXPECT_TRUE(has_point(m, {40 - 12 / std::sqrt(2.0), 12 / std::sqrt(2.0), 10}, 1e-3)); // its end
  }
}

// Notes: a text note in a rectangle with its leader and arrow; the text is
// placed by the justification and wrapped in the proportional font.
TEST_F(NonStroked, NotesTheirFramesAndTerminators) {
  Gco_char_block2 *first = gco_fixture_text_block(0, 0, 0, 10, {text("AB")});
  Gco_char_block2 *second = gco_fixture_text_block(0, 0, 0, 10, {text("CD")});
  second->params.justification = 'l';
  second->params.vjustification = 't';
  second->frame = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  gco_dimension2 *d = record(9, 0, {first, second});
  set_graphics(d, {line(2, 50, 35, 30, 25)});
  const int id = add(d, {50, 30, 90, 40});
  put_non_stroked_pmi_qx(file, node, b.slots, id);
  kglMarkup *m = markup_of(id);
  const auto t = texts(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].string, "%12Fproportional%5B0.001ABCD%b");
  const double H = 1.414 * 3.5;
  EXPECT_LT(dist(t[0].anchor, out({50, 30 + 1.5 * H, 10})), 1e-5);
  const auto lines = polylines(m);
  // The leader, the rectangle and the arrow head at the leader's start.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(has_point(m, {90, 40, 10}));
  EXPECT_TRUE(has_point(m, {50, 35, 10}));
  expect_texts_parse(m);
}

TEST_F(NonStroked, DatumFeaturesAndTargets) {
  // A datum feature: the box outline, the leader ending on the box's lower
  // edge, a triangle at the leader's start; the record keeps its leader.
  Gco_char_block2 *letter = gco_fixture_text_block(0, 0, 0, 10, {text("A")});
  gco_dimension2 *feature = record(11, 0, {letter});
  set_graphics(feature, {line(2, 23, 40, 23, 34)});
  const int f = add(feature, {20, 40, 26, 46});
  put_non_stroked_pmi_qx(file, node, b.slots, f);
  kglMarkup *fm = markup_of(f);
  EXPECT_EQ(feature->graphics[0]->dim_graphics.dim_line.end.y, 34);
  EXPECT_TRUE(has_point(fm, {23, 34 + 3, 10})); // the end moved by half the box height
  EXPECT_TRUE(has_point(fm, {23, 40 - 2, 10})); // the triangle's apex along the leader
  EXPECT_EQ(fm->flags & 0xFF, 0u);

  // A datum target in a double circle, in inches: two sub-texts at the
  // upper and lower anchors; the circles one millimetre apart.
  general_options.unit_factor = 25.4;
  Gco_char_block2 *circle = gco_fixture_text_block(0, 0, 0, 10, {text("A1"), text("5")});
  circle->frame = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  circle->frame->type = 21;
  gco_dimension2 *target = record(12, 0, {circle});
  set_graphics(target, {line(2, 60, 8, 60, -5)}); // vertical: pulled back along itself
  const double mm = 25.4;
  const int t = add(target, {56 * mm, 4 * mm, 64 * mm, 12 * mm});
  put_non_stroked_pmi_qx(file, node, b.slots, t);
  kglMarkup *tm = markup_of(t);
  EXPECT_EQ(tm->flags & 0xFF, 2u);
  const auto records = texts(tm);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].string, "%12Fproportional5");
  EXPECT_EQ(records[1].string, "%12FproportionalA1");
  const double H = 1.414 * 3.5, W = 1.414 * 2.5;
  EXPECT_LT(dist(records[1].anchor, out({60 - W, 8, 10})), 1e-4);
  EXPECT_LT(dist(records[0].anchor, out({60 - W, 8 + H, 10})), 1e-4);
  std::vector<double> radii;
  for (const auto &pl : polylines(tm))
    if (pl.size() == 94u) radii.push_back(dist(pl[0], out({60, 8, 10})));
  ASSERT_EQ(radii.size(), 2u);
  EXPECT_NEAR(std::fabs(radii[0] - radii[1]), dist(out({1 / mm, 0, 0}), out({0, 0, 0})), 1e-5);
  for (const auto &pl : polylines(tm))
    for (const pt &p : pl) EXPECT_TRUE(std::isfinite(p[0] + p[1] + p[2]));
  expect_texts_parse(tm);
}

// The frames a geometric tolerance draws and the fallback of a frame text
// that cannot be built.
TEST_F(NonStroked, GeometricTolerances) {
  Gco_char_block2 *frame =
      gco_fixture_text_block(0, 0, 0, 10,
                             {sized(codes({160}), 2.5, 3.5), codes({131, '0', '.', '0', '5', 167}),
                              codes({'A'}), codes({'B', 167})});
  const int good = add(record(10, 0, {frame}), {45, 2, 75, 14});
  Gco_char_block2 *wrong = gco_fixture_text_block(0, 0, 0, 10, {text("Q"), text("1")});
  const int bad = add(record(10, 0, {wrong}), {45, 2, 75, 14}, nullptr, "Odd.1");
  const std::string log = progress_text(
      [&] {
        put_non_stroked_pmi_qx(file, node, b.slots, good);
        put_non_stroked_pmi_qx(file, node, b.slots, bad);
      },
      {&warning_switch});
  std::set<std::string> strings;
  for (kglMarkup *m : markups()) {
    EXPECT_EQ(m->flags & 0xFF, 5u);
    for (const auto &t : texts(m)) strings.insert(t.string);
    expect_texts_parse(m);
  }
  EXPECT_EQ(strings, (std::set<std::string>{"%12Fproportional%5B0.001Q%b",
                                            "%12Fproportional%[%1Sj%|%1Sn0.05%1Sm%|A%|%1SmB%]"}));
  EXPECT_NE(log.find("Odd.1"), std::string::npos) << log;
}

TEST_F(NonStroked, SurfaceFinishSymbols) {
  struct Form {
    int sub_type, index;
  };
  for (const Form &f : std::vector<Form>{{11, 0},
                                         {12, 1},
                                         {23, 5},
                                         {1, 9},
                                         {33, 8},
                                         {3, 11},
                                         {41, -1},
                                         {14, -1},
                                         {99, -1},
                                         {-11, -1},
                                         {0, -1}}) {
    gco_dimension2 *d = record(14, f.sub_type, {});
    EXPECT_EQ(sfinish_symbol_index(d), f.index) << f.sub_type;
    free_dimension2(&d);
  }
  // Without the box: along the plane's axes, the open V and the long line
  // to x = 10 character widths; with the box the line reaches its width.
  struct Case {
    std::vector<double> box;
    double end;
  };
  for (const Case &c : {Case{{}, 25}, Case{{0, 0, 35.35, 20}, 25.0}}) {
    gco_dim2_stxt *value = sized(codes(codes_of("Ra 1.6")), 2.5, 3.5, 0xFF0000);
    value->origin = {3, 4};
    gco_dimension2 *d =
        record(14, 11, {gco_fixture_text_block(0, 0, 0, 10, {value, text("U"), text("L")})});
    const int id = add(d, c.box);
    put_non_stroked_pmi_qx(file, node, b.slots, id);
    kglMarkup *m = markup_of(id);
    EXPECT_EQ(m->flags & 0xFF, 4u);
    const auto lines = polylines(m);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 3u);
    EXPECT_LT(dist(lines[0][0], out({3 - 1.75, 4 + 4.9, 10})), 1e-4);
    EXPECT_LT(dist(lines[0][1], out({3, 4, 10})), 1e-4);
    EXPECT_LT(dist(lines[0][2], out({3 + 3.5, 4 + 9.8, 10})), 1e-4);
    EXPECT_LT(dist(lines[1][1], out({3 + c.end, 4 + 9.8, 10})), 1e-3);
    const auto t = texts(m);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].string, "%12Fproportional%5B0.001U%b"); // slot 1 first
    expect_texts_parse(m);
  }
}

} // namespace

namespace {

// Every frame type of a note: the outline's polylines (their point counts)
// and where the text stands, in a box 20 wide and 10 high at the origin of
// the plane z = 10.
TEST_F(NonStroked, NoteFrames) {
  // The block's justifications put the text 1.5 text heights up (oy).
  const double W = 1.414 * 2.5, H = 1.414 * 3.5, k = 1 / (2 + std::sqrt(2.0)), oy = 1.5 * H;
  struct Case {
    int frame;
    std::vector<size_t> sizes;
    std::vector<pt> outline; // points of the first polyline, in order
    double x, y;             // the text anchor
    double width;            // the text's x axis length
  };
  const std::vector<Case> cases = {
      {0, {5}, {{0, 0, 10}, {20, 0, 10}, {20, 10, 10}, {0, 10, 10}, {0, 0, 10}}, 0, 0, W},
      {1,
       {6},
       {{0, 5, 10}, {5, 0, 10}, {20, 0, 10}, {20, 10, 10}, {5, 10, 10}, {0, 5, 10}},
       0,
       0,
       0.75 * W},
      {3,
       {6},
       {{0, 0, 10}, {15, 0, 10}, {20, 5, 10}, {15, 10, 10}, {0, 10, 10}, {0, 0, 10}},
       0,
       0,
       0.75 * W},
      {13,
       {5},
       {{10, 0, 10}, {20, 5, 10}, {10, 10, 10}, {0, 5, 10}, {10, 0, 10}},
       15 - W,
       (10 - H) / 2 + H,
       W},
      {22, {9}, {{20 * k, 0, 10}, {20 - 20 * k, 0, 10}, {20, 10 * k, 10}}, 0, 0, W},
      {8, {4}, {{0, 0, 10}, {20, 0, 10}, {10, 10, 10}, {0, 0, 10}}, W / 2, 0, W},
      {7, {94}, {{15, 5, 10}}, 0, 5 - 3.3, W},
      {15, {94, 2}, {{15, 5, 10}}, 0, 5 - 3.3, W},
      {21, {94, 94}, {{15, 5, 10}}, 0, 5 - 3.3, W},
      {99, {}, {}, 0, 0, W},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame);
    Gco_char_block2 *b = gco_fixture_text_block(0, 0, 0, 10, {text("AB")});
    b->frame = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
    b->frame->type = c.frame;
    const int id = add(record(9, 0, {b}), {0, 0, 20, 10});
    put_non_stroked_pmi_qx(file, node, b_slots(), id);
    kglMarkup *m = markup_of(id);
    const auto lines = polylines(m);
    std::vector<size_t> sizes;
    for (const auto &l : lines) sizes.push_back(l.size());
    EXPECT_EQ(sizes, c.sizes);
    for (size_t i = 0; i < c.outline.size() && !lines.empty(); ++i)
      EXPECT_LT(dist(lines[0].at(i), out(c.outline[i])), 1e-4) << i;
    const auto t = texts(m);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_LT(dist(t[0].anchor, out({c.x, c.y + (c.frame == 13 ? 0 : oy), 10})), 1e-4);
    EXPECT_NEAR(dist(t[0].x, {0, 0, 0}), dist(out({c.width, 0, 0}), out({0, 0, 0})), 1e-4);
  }
}

// The twelve symbol forms: the base shape (open V 3 points, closed V 4),
// the circle in the V, the all-round circle (13 points each) and the long
// line, in this order.
TEST_F(NonStroked, SurfaceFinishForms) {
  struct Case {
    int sub_type;
    std::vector<size_t> sizes;
    std::vector<pt> circles; // first point of each circle, character units
  };
  const pt in_v{0.44, 0.965, 0}, all_round{1.7, 2.8, 0};
  const std::vector<Case> cases = {
      {11, {3, 2}, {}},
      {12, {4, 2}, {}},
      {13, {3, 13, 2}, {in_v}},
      {21, {3, 13, 2}, {all_round}},
      {22, {4, 13, 2}, {all_round}},
      {23, {3, 13, 13, 2}, {in_v, all_round}},
      {31, {3}, {}},
      {32, {4}, {}},
      {33, {3, 13}, {in_v}},
      {1, {3, 13}, {all_round}},
      {2, {4, 13}, {all_round}},
      {3, {3, 13, 13}, {in_v, all_round}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sub_type);
    const int id = add(record(14, c.sub_type, {gco_fixture_text_block(0, 0, 0, 10, {text("Ra")})}));
    put_non_stroked_pmi_qx(file, node, b_slots(), id);
    const auto lines = polylines(markup_of(id));
    std::vector<size_t> sizes;
    size_t circle = 0;
    for (const auto &l : lines) {
      sizes.push_back(l.size());
      if (l.size() != 13 || circle >= c.circles.size()) continue;
      const pt &p = c.circles[circle++];
      EXPECT_LT(dist(l[0], out({p[0] * 2.5, p[1] * 3.5, 10})), 1e-4);
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(circle, c.circles.size());
  }
}

// Leader ends: a datum target's leader is pulled back along itself (a
// vertical one too); a datum feature's or ordinate's end moves onto the box
// outline.
TEST(NonStrokedLeaders, EndsPulledBackOrFittedToTheBox) {
  struct Case {
    double sx, sy, ex, ey;
    double shortened[2], fitted[2];
  };
  const double third = 10 - 5.0 / 3;
  const std::vector<Case> cases = {
      {0, 0, 10, 0, {7, 0}, {0, 0}},       {0, 0, -10, 0, {-7, 0}, {0, 0}},
      {0, 0, 0, -10, {0, -6}, {0, 0}},     {0, 0, 30, 0, {27, 0}, {20, 0}},
      {0, 0, 0, 30, {0, 26}, {0, 25}},     {0, 0, 30, 30, {0, 0}, {20, 25}},
      {0, 0, 30, 10, {0, 0}, {20, third}}, {5, 5, 5, 5, {5, 5}, {5, 10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ex) + "," + std::to_string(c.ey));
    for (int fit = 0; fit < 2; ++fit) {
      gco_dimension2 *d = record(12, 0, {});
      set_graphics(d, {line(2, c.sx, c.sy, c.ex, c.ey)});
      const gco_dim2_line &l = d->graphics[0]->dim_graphics.dim_line;
      if (fit) {
        double moved[2];
        EXPECT_EQ(fit_leader_end_to_box(d, nullptr, 20, 10, moved), 1);
        if (c.fitted[0] != 0 || c.fitted[1] != 0) {
          EXPECT_NEAR(moved[0], c.fitted[0], 1e-9);
          EXPECT_NEAR(moved[1], c.fitted[1], 1e-9);
        }
      } else {
        EXPECT_EQ(shorten_target_leader(d, nullptr, 0, 8, 6), 0);
        if (c.shortened[0] != 0 || c.shortened[1] != 0) {
          EXPECT_NEAR(l.end.x, c.shortened[0], 1e-9);
          EXPECT_NEAR(l.end.y, c.shortened[1], 1e-9);
        }
      }
      EXPECT_TRUE(std::isfinite(l.end.x) && std::isfinite(l.end.y));
      EXPECT_EQ(shorten_target_leader(d, nullptr, 5, 8, 6), 0); // no such graphic
      free_dimension2(&d);
    }
  }
  gco_dimension2 *none = record(11, 0, {});
  double moved[2];
  EXPECT_EQ(fit_leader_end_to_box(none, nullptr, 20, 10, moved), 0);
  free_dimension2(&none);
}

// A note without the box stands at its block's origin along the plane's
// axes and draws no outline; a dimension's arcs of other kinds are drawn as
// arcs, its conics and curves not at all.
TEST_F(NonStroked, WithoutTheBoxAndOtherGraphics) {
  Gco_char_block2 *framed = gco_fixture_text_block(0, 4, 6, 10, {text("AB")});
  framed->frame = static_cast<gco_dim2_frame *>(std::calloc(1, sizeof(gco_dim2_frame)));
  const int note = add(record(9, 0, {framed}));
  put_non_stroked_pmi_qx(file, node, b_slots(), note);
  kglMarkup *m = markup_of(note);
  EXPECT_TRUE(polylines(m).empty());
  const auto t = texts(m);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_LT(dist(t[0].anchor, out({4, 6, 10})), 1e-5);
  EXPECT_LT(dist(t[0].x, out({1.414 * 2.5, 0, 0})), 1e-4);

  gco_dimension2 *d = record(0, 0, {gco_fixture_text_block(1, 0, 0, 10, {text("40")})});
  gco_dim2_graphics *conic = line(4, 0, 0, 0, 0);
  conic->sub_type = 2;
  conic->dim_graphics.dim_conic = 12345;
  set_graphics(d, {line(0, 0, 0, 40, 0), arc(1, 20, 20, 5, 0, kPi), conic});
  const int dim = add(d, {15, 2, 25, 6});
  const std::string log =
      progress_text([&] { put_non_stroked_pmi_qx(file, node, b_slots(), dim); }, {&debug_switch});
  EXPECT_NE(log.find("sub_type 2 is not drawn"), std::string::npos) << log;
  const auto lines = polylines(markup_of(dim));
  ASSERT_EQ(lines.size(), 2u); // the dimension line and the arc
  for (const pt &p : lines[1])
    EXPECT_NEAR(dist(p, out({20, 20, 10})), dist(out({5, 0, 0}), out({0, 0, 0})), 1e-4);
}

} // namespace

// The bundled PMI sample read back from its entity file, as the later markup
// writers will meet it: every marked annotation has its identity and extents
// and names faces of the block; the dimensions measure the block they stand
// on once placed by their frame; only the rendered one takes the stroked path
// and its semantic twin gives its values; the viewer reads every text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kgl.h"
#include "kit_paths.h"
#include "pmi_text_fixture.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

class PmiSample : public testing::Test {
 protected:
  gco_block b{};
  void SetUp() override {
    unsetenv("RK_INST");
    writer_options = rk_writer_settings{};
    pmi_identifiers_reset();
    const std::string file = std::string(KIT_SOURCE_DIR) + "/samples/pmi_block.catpart.vwr";
    ASSERT_GT(read_gco_file(file.c_str(), &b), 0) << file;
    set_writer_block(&b);
  }
  void TearDown() override {
    set_writer_block(nullptr);
    free_gco_block(&b);
  }
  bool annotation(int id) const {
    const gco_data &s = b.slots[id];
    return s.status >= 0 && s.header && s.header->type == GCO_DIMENSION2 && s.body;
  }
  std::vector<int> marked() const {
    std::vector<int> out;
    for (int id = 0; id < b.count; ++id)
      if (annotation(id) && b.slots[id].header->mark == 'm') out.push_back(id);
    return out;
  }
  const gco_dimension2 *body(int id) const {
    return static_cast<const gco_dimension2 *>(b.slots[id].body);
  }
  int named(const std::string &name) const {
    for (int id : marked()) {
      char *text = get_name_attribute_copy(b.slots, id);
      const bool same = text && name == text;
      free(text);
      if (same) return id;
    }
    return -1;
  }
  // The model points of a line graphic through the annotation frame.
  void line_ends(int id, int graphic, float start[3], float end[3]) const {
    double T[3], c0[3], c1[3], c2[3];
    ASSERT_EQ(get_pmi_annotation_frame(body(id), T, c0, c1, c2), 0);
    const gco_dim2_line &l = body(id)->graphics[graphic]->dim_graphics.dim_line;
    _pmi_stroke_transformPoint3D(l.start.x, l.start.y, 0, T, c0, c1, c2, start);
    _pmi_stroke_transformPoint3D(l.end.x, l.end.y, 0, T, c0, c1, c2, end);
  }
  static double distance(const float a[3], const float b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
  }
};

} // namespace

TEST_F(PmiSample, EveryMarkedAnnotationCarriesItsIdentity) {
  const std::vector<int> list = marked();
  ASSERT_EQ(list.size(), 14u);
  std::set<int> face_sources;
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == GCO_FACE)
      face_sources.insert(b.slots[id].status);
  ASSERT_EQ(face_sources.size(), 7u);
  std::set<std::string> ids;
  for (int id : list) {
    const std::string pmi = _pmi_stroke_get_annotation_id(b.slots, id);
    EXPECT_EQ(pmi.rfind("PMI_", 0), std::string::npos) << id;
    EXPECT_TRUE(ids.insert(pmi).second) << pmi;
    EXPECT_EQ(std::string(get_leader_markup_id(b.slots, id)), "Leader_" + pmi);
    EXPECT_NE(std::string(_pmi_stroke_get_annotation_name(b.slots[id].attributes, id, "Note")),
              "Note" + std::to_string(id));
    double extents[8];
    EXPECT_EQ(get_dim_extents_values(b.slots[id].attributes, extents), 1) << id;
    EXPECT_LT(extents[0], extents[2]) << id; // lower left left of lower right
    EXPECT_LT(extents[1], extents[5]) << id; // below upper left
    kglMarkup *m = kglMarkupCreate();
    put_pmi_id_attrs(nullptr, nullptr, m, b.slots, id);
    EXPECT_EQ(std::string(kpgAttributeListFind(&m->attributes, "!qxAEId")->values[0]), "@0x" + pmi);
    EXPECT_NE(kpgAttributeListFind(&m->attributes, "!qxCATPmiType"), nullptr);
    kglMarkupDestroy(m);
    // The association list names faces of the block by their source ids.
    const char *assoc = nullptr;
    ASSERT_EQ(get_text_attribute_by_key(b.slots[id].attributes, 8884, &assoc), 1) << id;
    std::string rest = assoc;
    int pairs = 0;
    for (size_t at; (at = rest.find("FACE,")) != std::string::npos; ++pairs) {
      rest = rest.substr(at + 5);
      EXPECT_EQ(face_sources.count(std::atoi(rest.c_str())), 1u) << assoc;
    }
    EXPECT_GE(pairs, 1) << assoc;
  }
}

// The dimensions stand on the block: placed by their frame, the linear
// dimension line spans the block's 40, the diameter's the hole (radius 5 at
// (20, 15)), the rendered one the 30 of its twin; all in the top face's plane.
TEST_F(PmiSample, DimensionsMeasureTheBlockTheyStandOn) {
  float s[3], e[3];
  const int linear = named("Linear Dimension.1");
  ASSERT_GE(linear, 0);
  line_ends(linear, 0, s, e);
  EXPECT_FLOAT_EQ(static_cast<float>(distance(s, e)), static_cast<float>(body(linear)->value[0]));
  for (int end : {1, 2}) {
    float a[3], c[3];
    line_ends(linear, end, a, c);
    EXPECT_FLOAT_EQ(a[0], end == 1 ? 0.0f : 40.0f); // on the left and right faces
    EXPECT_FLOAT_EQ(a[2], 10.0f);
  }
  const int diameter = named("Diameter Dimension.2");
  line_ends(diameter, 0, s, e);
  EXPECT_FLOAT_EQ(static_cast<float>(distance(s, e)), static_cast<float>(body(diameter)->value[0]));
  EXPECT_FLOAT_EQ((s[0] + e[0]) / 2, 20.0f);
  EXPECT_FLOAT_EQ((s[1] + e[1]) / 2, 15.0f);
  const int rendered = named("Linear Dimension.7");
  line_ends(rendered, 0, s, e);
  const int twin = get_linked_semantic_id(b.slots, rendered);
  ASSERT_GE(twin, 0);
  EXPECT_NE(b.slots[twin].header->mark, 'm');
  EXPECT_FLOAT_EQ(static_cast<float>(distance(s, e)), static_cast<float>(body(twin)->value[0]));
  EXPECT_FLOAT_EQ(s[2], 10.0f);
}

TEST_F(PmiSample, OnlyTheRenderedAnnotationIsStrokedAndItsTwinGivesItsValues) {
  int stroked = -1;
  for (int id : marked()) {
    if (!dim2_has_stroked_data(b.slots, id)) continue;
    EXPECT_EQ(stroked, -1) << "a second rendered annotation " << id;
    stroked = id;
  }
  ASSERT_EQ(stroked, named("Linear Dimension.7"));
  EXPECT_TRUE(dim2_is_rendered(body(stroked)));
  // Its filled graphics are faceted solids of the block.
  int filled = 0;
  for (int g = 0; g < body(stroked)->ngraphics; ++g) {
    const gco_dim2_graphics *graphic = body(stroked)->graphics[g];
    if (graphic->sub_type != 4) continue;
    ++filled;
    EXPECT_EQ(b.slots[graphic->dim_graphics.dim_fsol].header->type, GCO_FSOL);
  }
  EXPECT_EQ(filled, 2);
  kglMarkup *m = kglMarkupCreate();
  put_semantic_pmi_attrs(nullptr, nullptr, m, b.slots, stroked);
  std::set<std::string> names;
  for (kpgProperty *p = m->properties; p; p = p->next) names.insert(p->name);
  EXPECT_EQ(names, (std::set<std::string>{"nominalValue", "tolUpperLim", "tolLowerLim", "type",
                                          "notationType", "value"}));
  kpgProperty *value = kpgPropertyListFind(m->properties, "value", 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value->value.d, 30);
  kglMarkupDestroy(m);
  // The flat-to-screen note links to its own twin, which holds its text.
  const int flat = named("Text.5");
  int row = -1, n = 1, link = -1;
  ASSERT_EQ(find_attribute(b.slots, flat, 30314, &row), 0);
  ASSERT_EQ(find_attribute(b.slots, flat, 30311, &row), 0);
  ASSERT_EQ(get_int_attribute_values(b.slots, flat, row, &n, &link), 0);
  ASSERT_TRUE(annotation(link));
  EXPECT_STREQ(get_semantic_pmi_text(body(link)), "NOTE 1");
}

// The viewer reads the text of every sub-text, in translator codes or, for
// the stroke-font note, UTF-8 with its diameter, plus-minus and degree signs.
TEST_F(PmiSample, EveryTextReadsCleanly) {
  int utf8_notes = 0;
  for (int id : marked()) {
    const gco_dimension2 *d = body(id);
    if (dim2_uses_stroke_font(d)) {
      ++utf8_notes;
      const std::string text = get_semantic_pmi_text(d);
      for (const char *sign : {"\xe2\x8c\x80", "\xc2\xb1", "\xc2\xb0"})
        EXPECT_NE(text.find(sign), std::string::npos) << sign;
      EXPECT_NE(text.find('\n'), std::string::npos);
      continue;
    }
    for (int t = 0; t < d->ntext; ++t)
      for (int s = 0; s < d->text[t]->nstxt; ++s) {
        std::string text;
        build_proportional_text(d->text[t]->stxt[s], text);
        EXPECT_EQ(pmitest::viewer_parse_error(text), 0) << text;
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
      }
  }
  EXPECT_EQ(utf8_notes, 1);
  const int angle = named("Angle Dimension.3");
  std::string text;
  build_proportional_text(body(angle)->text[0]->stxt[0], text);
  EXPECT_EQ(text, "%12Fproportional45%1SD");
}

TEST_F(PmiSample, SavedViewsNameMarkedAnnotations) {
  const std::vector<int> list = marked();
  int views = 0, members = 0;
  for (int id = 0; id < b.count; ++id) {
    if (!b.slots[id].header || b.slots[id].header->type != GCO_VIEW_3D) continue;
    ++views;
    for (int row = -1; find_next_attribute(b.slots, id, 30301, &row) == 0; ++members) {
      int n = 1, member = -1;
      ASSERT_EQ(get_int_attribute_values(b.slots, id, row, &n, &member), 0);
      EXPECT_NE(std::find(list.begin(), list.end(), member), list.end()) << member;
    }
  }
  EXPECT_EQ(views, 2);
  EXPECT_EQ(members, 6);
}

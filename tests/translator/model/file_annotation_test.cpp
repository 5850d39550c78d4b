// The annotation bodies in the entity file: hand-made text files for the
// layout rules (form 7 against 8, dual tolerances, the end point's y before
// its x, the 30 text slots of a dimension, counts), round trips of every
// record kind in both forms, and files that lie about their sizes.
#include "gco_file_util.h"

#include <sstream>

namespace {

class AnnotationFile : public GcoFileTest {
 protected:
  // A text-form file of one entity of the type whose body is the
  // comma-separated values, broken into lines of at most 80 characters at
  // value boundaries.
  static std::string file(int type, const std::string &body) {
    std::string text =
        "RKC GCO ,9,1,1\n#0,0,-1,2," + std::to_string(type) + ",0,109,0,121,121,110,10,0,1,0\n";
    std::string line;
    std::istringstream values(body);
    for (std::string value; std::getline(values, value, ',');) {
      if (!line.empty() && line.size() + value.size() + 1 > 80) {
        text += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : ",") + value;
    }
    return text + line + "\n";
  }

  // Reads the file; the body of its entity when the read was complete.
  template <class T>
  T *body_of(const std::string &content, int *count = nullptr) {
    gco_block *block = nullptr;
    const int n = read_content(content, &block);
    if (count) *count = n;
    return n == 1 && block->slots[0].status >= 0 ? static_cast<T *>(block->slots[0].body) : nullptr;
  }

  // A file's body values after the entity frame, as the writer makes them.
  std::string written_body(int type, void *record) {
    gco_block *block = new_block();
    gco_fixture_add(block, type, record);
    const std::string text = image(block, 1);
    std::string body = text.substr(text.find('\n', text.find('#')) + 1);
    std::string joined;
    for (char c : body)
      if (c != '\n') joined += c;
    return joined;
  }
};

// A dimension2 body: form, dim_type, sub_type, the appearance flag and what
// follows up to nvals, then the rest.
std::string dim2(int form, const std::string &appearance, const std::string &values) {
  return std::to_string(form) + ",0,-1," + appearance + ",1," + values;
}
// No texts, angles, associative 'n', no graphics, symbols or datums.
const std::string kDim2Tail = ",0,0.5,0.25,110,0,0,0";
const std::string kFormat = "1,2,3,0,108,46,121,110,5,0,2,MM";

TEST_F(AnnotationFile, ValueFactorOnlyFromForm8) {
  auto *old = body_of<gco_dimension2>(file(37, dim2(7, "0", "1,12.5,-0.5,0.5") + kDim2Tail));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->value_factor, 0.0);
  EXPECT_EQ(old->value[0], 12.5);
  EXPECT_EQ(old->dim_angle, 0.5);
  auto *now = body_of<gco_dimension2>(file(37, dim2(8, "0", "1,25.4,12.5,-0.5,0.5") + kDim2Tail));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->value_factor, 25.4);
  EXPECT_EQ(now->upper_tol_value[0], 0.5);
}

TEST_F(AnnotationFile, DualTolerancesFollowTheDualFlag) {
  const std::string appearance_head = "1,0,1,1,1," + kFormat + ",";
  const std::string appearance_tail = ",0,0,0,0.5";
  // nvals 2: 6 doubles without a dual value format, 10 with one.
  auto *single = body_of<gco_dimension2>(file(
      37, dim2(8, appearance_head + "0" + appearance_tail, "2,1,10,-1,1,20,-2,2") + kDim2Tail));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->value[1], 20.0);
  EXPECT_EQ(single->dual_lower_tol_value, nullptr);
  auto *dual =
      body_of<gco_dimension2>(file(37, dim2(8, appearance_head + "1," + kFormat + appearance_tail,
                                            "2,1,10,-1,1,-3,3,20,-2,2,-4,4") +
                                           kDim2Tail));
  ASSERT_NE(dual, nullptr);
  EXPECT_EQ(dual->value[1], 20.0);
  EXPECT_EQ(dual->dual_lower_tol_value[0], -3.0);
  EXPECT_EQ(dual->dual_upper_tol_value[1], 4.0);
  // An appearance flag other than 1 means no appearance and no fields.
  auto *absent = body_of<gco_dimension2>(file(37, dim2(8, "2", "0,1") + kDim2Tail));
  ASSERT_NE(absent, nullptr);
  EXPECT_EQ(absent->appearance, nullptr);
}

TEST_F(AnnotationFile, LineGraphicsCarryTheEndPointYFirst) {
  gco_dimension2 *d = create_dimension2(0);
  d->ngraphics = 1;
  d->graphics = static_cast<gco_dim2_graphics **>(calloc(1, sizeof(gco_dim2_graphics *)));
  d->graphics[0] = static_cast<gco_dim2_graphics *>(calloc(1, sizeof(gco_dim2_graphics)));
  d->graphics[0]->dim_graphics.dim_line = gco_dim2_line{{1, 2}, {3, 4}};
  d->graphics[0]->visible = 'y';
  const std::string body = written_body(37, d);
  EXPECT_NE(body.find(",1,0,0,1,2,4,3,121,"), std::string::npos) << body;
  auto *back = body_of<gco_dimension2>(file(37, body));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->graphics[0]->dim_graphics.dim_line.end.x, 3.0);
  EXPECT_EQ(back->graphics[0]->dim_graphics.dim_line.end.y, 4.0);
}

TEST_F(AnnotationFile, NegativeAnnotationCountsReadAsEmptyLists) {
  auto *d = body_of<gco_dimension2>(file(37, "8,0,-1,0,1,-1,0,-1,0,0,110,-1,-1,-1"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->nvals, 0);
  EXPECT_EQ(d->ntext, 0);
  EXPECT_EQ(d->ngraphics, 0);
  EXPECT_EQ(d->graphics, nullptr);
  EXPECT_EQ(d->ndatum, 0);
  auto *x = body_of<gco_xhatch>(file(38, "1,38,3,-2,-1,-5,0,0,0,-1"));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->type, 38);
  EXPECT_EQ(x->hatch_type, 3);
  EXPECT_EQ(x->nbnds, 0);
}

// Values joined by commas.
std::string join(std::initializer_list<std::string> pieces) {
  std::string out;
  for (const std::string &p : pieces) out += (out.empty() ? "" : ",") + p;
  return out;
}

// A dimension body up to its picture number: form, dim_type, sub_type and
// the appearance.
const std::string kDimHead =
    "1,1,2,0,121,110,110,110,1,3,115,46,121,2,+-,110,2,MM,2,IN,1,121,1.5,5,0";

// A dimension body of one value with text slots given by the flags.
std::string dimension(const std::string &flags, const std::string &lists) {
  return join({kDimHead, "1,1,10,0.1,-0.2", flags, "0,0,121", lists});
}

TEST_F(AnnotationFile, TheDimensionBody) {
  // One value: 4 + 4 + 4 + 4 + 4 + 10 = 30 text slots; a flag of 5 is there
  // like 1, and brings a text record.
  std::string flags;
  for (int i = 0; i < 30; ++i) flags += i ? ",0" : "0";
  const std::string record =
      "1,2,65,66,0,0,0,99,98,121,110,3.5,0,0,2.5,0,1.5,0,1,0,0,0,1,0,0,0,1,"
      "0,2,F1";
  std::string with_text = flags;
  with_text.replace(with_text.size() - 1, 1, "5," + record);
  auto *d = body_of<gco_dimension>(file(11, dimension(with_text, "1,121,121,121,0,0,1,0,0,0,0")));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->value[0], 10.0);
  EXPECT_EQ(d->upper_tol_value[0], 0.1);
  EXPECT_EQ(d->lower_tol_value[0], -0.2);
  EXPECT_EQ(d->text[8], nullptr);
  ASSERT_NE(d->text[9], nullptr);
  EXPECT_EQ(d->text[9]->string[0].gco_chars[1], 66);
  EXPECT_EQ(d->ndimline, 1);
  EXPECT_EQ(d->dimline[0]->end.x, 1.0);
  // The writer puts the upper tolerances before the lower ones.
  EXPECT_NE(written_body(11, gco_fixture_dimension()).find(",1,10,0.1,-0.2,"), std::string::npos);
  // A negative count of dimension lines fails the read.
  int count = 0;
  EXPECT_EQ(body_of<gco_dimension>(file(11, dimension(flags, "-1,0,0,0")), &count), nullptr);
  EXPECT_EQ(count, -1);
  EXPECT_NE(messages().find("dimension"), std::string::npos);
}

TEST_F(AnnotationFile, LongFixedTextsAreCut) {
  const std::string appearance =
      join({"1,0,0,0", "0", "1," + kFormat.substr(0, kFormat.size() - 4) + "11,MILLIMETRES",
            "0,0,0,0.5"});
  const std::string stxt =
      join({"0,0,0", "0,0,0,0,0,0,0,0", "0,0", "20,A_font_name_20_chars", "0,0", "0,0"});
  const std::string block =
      join({"0,1,1", stxt, "0,0,0", "0,0,0,0,0,0", "0", "1,0,0,0,1,0,0,0,1", "0,0,0", "0,0"});
  auto *d = body_of<gco_dimension2>(
      file(37, join({dim2(8, appearance, "0,0"), "1", block, "0.5,0.25,110,0,0,0"})));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->appearance->dual_value->units, "MILLIME");
  ASSERT_EQ(d->ntext, 1);
  EXPECT_STREQ(d->text[0]->stxt[0]->params.font_name, "A_font_name_20_");
  auto *dim = body_of<gco_dimension>(
      file(11, join({"1,1,2,0,121,110,110,110,1,3,115,46,121,9,+-+-+-+-+,110,9,MILLIMETR,2,IN,1,"
                     "121,1.5,5",
                     "0,0,1", "0,0,0,0,0,0,0,0,0,0", "0,0,121", "0,0,0,0"})));
  ASSERT_NE(dim, nullptr);
  EXPECT_STREQ(dim->appearance->tolerance_type, "+-+-+-+");
  EXPECT_STREQ(dim->appearance->first_mode, "MILLIME");
}

TEST_F(AnnotationFile, CountsLargerThanTheFileFailWithoutSizingAnything) {
  // Each of these counts would ask for gigabytes; the read fails instead.
  const std::pair<int, std::string> bodies[] = {
      {37, dim2(8, "0", "2000000000,1") + kDim2Tail},
      {37, "8,0,-1,0,1,0,1,2000000000"},
      {37, "8,0,-1,0,1,0,1,0,0,0,110,2000000000"},
      {38, "1,38,1,2000000000"},
      {38, "1,38,1,0,0,0,0,0,0,1500000000"},
      {11, join({kDimHead, "900000000,1"})},
      {11, dimension("0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
                     "0,0,0,1500000000")},
  };
  for (const auto &[type, body] : bodies) {
    SCOPED_TRACE(body);
    int count = 0;
    EXPECT_EQ(body_of<void>(file(type, body), &count), nullptr);
    EXPECT_EQ(count, -1);
  }
}

TEST_F(AnnotationFile, EveryRecordKindRoundTripsInBothForms) {
  gco_block *original = new_block();
  ASSERT_EQ(gco_fixture_annotation_part(original), 0);
  const std::string text = image(original, 1, "t.vwr"), binary = image(original, 0, "b.vwr");
  gco_block *from_text = nullptr, *from_binary = nullptr;
  ASSERT_EQ(read_content(text, &from_text, "t2.vwr"), original->count);
  ASSERT_EQ(read_content(binary, &from_binary, "b2.vwr"), original->count);
  EXPECT_EQ(image(from_text, 1), text);
  EXPECT_EQ(image(from_text, 0), binary);
  EXPECT_EQ(image(from_binary, 1), text);
  const auto *d = static_cast<const gco_dimension2 *>(from_binary->slots[2].body);
  EXPECT_EQ(d->text[0]->stxt[1]->params.font_id, GCO_DIM2_UTF8_FONT);
  char utf8[16];
  dim2_string_utf8(d->text[0]->stxt[1]->string, utf8, sizeof utf8);
  EXPECT_STREQ(utf8, "\xc3\xb8 40");
  EXPECT_STREQ(d->text[0]->stxt[1]->params.font_name, "Monospace 821 B");
  EXPECT_EQ(d->graphics[2]->dim_graphics.dim_arc.end_angle, 1.570796326794897);
  const auto *x = static_cast<const gco_xhatch *>(from_text->slots[7].body);
  EXPECT_EQ(x->nbnd_graphics[1], 2);
  EXPECT_EQ(x->lines[1]->end.x, 8.0);
  // The xhatch body starts, after its form, with its type.
  EXPECT_EQ(written_body(38, create_xhatch(0)).compare(0, 5, "1,38,"), 0);
}

} // namespace

// The edge line styles that curve attributes give. Its own program: the
// line-style factor is read from the environment once per process.
#include <vector>

#include "kgl.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

class LineStyleTest : public WriterTest {
 protected:
  int line() { return add(3, create_string(302, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 304)); }
};

TEST_F(LineStyleTest, LineStylesFromTheCurveAttributes) {
  ASSERT_NE(make("part.CATPart"), nullptr);
  const int styled = line();
  const int odd = line();
  const int wide = line();
  const int plain = line();
  add_int_attribute(block.slots, styled, 11111, "LINE_STYLE", 3);
  add_int_attribute(block.slots, odd, 11111, "LINE_STYLE", 9);
  add_double_attribute_k_u(block.slots, odd, 11112, "LINE_WIDTH", 0.5, 'u');
  add_double_attribute_k_u(block.slots, wide, 11112, "LINE_WIDTH", 0.35, 'u');
  set_writer_block(&block);
  // The factor is read again while it is (nearly) zero.
  setenv("RK_V5_JYW_LINE_STYLE_X", "0", 1);
  set_line_style_attrs_qx(file, root(), block.slots, plain);
  setenv("RK_V5_JYW_LINE_STYLE_X", "2", 1);

  struct {
    int slot;
    std::vector<float> pattern;
    float thickness; // < 0: the kit's default
  } cases[] = {
      {styled, {5.32f, 5.32f, 5.32f, 5.32f, 16.0f, 5.32f}, -1},
      {odd, {2.0f}, 0.5f},
      {wide, {2.0f}, 0.35f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.slot);
    set_line_style_attrs_qx(file, root(), block.slots, c.slot);
    const kglEdgeLineStyle *style = file->currentLineStyle;
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->patterndeflen, static_cast<int>(c.pattern.size()));
    for (size_t i = 0; i < c.pattern.size(); ++i)
      EXPECT_FLOAT_EQ(style->patterndef[i], c.pattern[i]);
    if (c.thickness > 0) {
      EXPECT_FLOAT_EQ(style->thickness, c.thickness);
    }
  }
  // The same style again is the listed one; a curve without attributes clears it.
  set_line_style_attrs_qx(file, root(), block.slots, styled);
  const kglEdgeLineStyle *first = file->currentLineStyle;
  set_line_style_attrs_qx(file, root(), block.slots, styled);
  EXPECT_EQ(file->currentLineStyle, first);
  set_line_style_attrs_qx(file, root(), block.slots, plain);
  EXPECT_EQ(file->currentLineStyle, nullptr);
  unsetenv("RK_V5_JYW_LINE_STYLE_X");
}

} // namespace

// Attributes of nodes and instances through the attribute filter file, and
// the appearances keyed by colour and opacity.
#include <cstring>

#include "kapp.h"
#include "writer_fixture.h"

namespace {

// Puts text, mass and colour attributes on entities of a block and checks what the writer makes of
// them. Attributes of the detail made in SetUp pass through add_qx_attributes, which applies the
// filter file named in the options, onto a fresh assembly node, where attr() reads them back.
// Colours and opacities instead end up as the file's current appearance. Entities added after
// SetUp need another set_writer_block before the writer is called.
class AttributesTest : public WriterTest {
 protected:
  int part = -1;

  void SetUp() override {
    WriterTest::SetUp();
    ASSERT_NE(make(), nullptr);
    part = detail();
    set_writer_block(&block);
  }

  // The node is remembered in nodes, and TearDown frees it before the base fixture is torn down,
  // so tests must not free it.
  kvfAssembly *node() {
    kvfAssembly *n = kvfAssemblyCreate();
    nodes.push_back(n);
    return n;
  }
  void TearDown() override {
    for (kvfAssembly *n : nodes) kvfAssemblyFree(n);
    WriterTest::TearDown();
  }
  std::vector<kvfAssembly *> nodes;
};

// First in the file: the omit list is read once per process, at the first question.
TEST_F(AttributesTest, TheOmitListIsASubstringTest) {
  setenv("RK_OMIT_ATTRIBUTES", "Weight,Density", 1);
  char *display = nullptr;
  // The name is looked for inside the list text, so "Dens" counts as omitted because of "Density".
  // An omitted name leaves display null; a name that passes comes back as a string the caller
  // frees.
  EXPECT_EQ(read_attr_filter_list("Dens", &display), 1);
  EXPECT_EQ(read_attr_filter_list("Weight", &display), 1);
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(read_attr_filter_list("Volume", &display), 0);
  EXPECT_STREQ(display, "Volume");
  free(display);
  unsetenv("RK_OMIT_ATTRIBUTES");
}

TEST_F(AttributesTest, TheFilterFileMapsKeepsAndOmits) {
  // Colour is renamed and Weight, with an empty target and 0, is dropped. Maker, with 4 in the
  // third field, keeps its input name instead of "Made by", and Other, which has no line, passes
  // unchanged.
  write("filter.txt", "# mapping\nColour,Color,1,0,0,0\nWeight,,0,0,0,0\nMaker,Made by,4,0,0,0\n");
  writer_options.attr_filter_file = strdup(path("filter.txt").c_str());
  text(part, "Colour", "red");
  text(part, "Weight", "12");
  text(part, "Maker", "ACME");
  text(part, "Other", "kept");
  kvfAssembly *n = node();
  add_qx_attributes(file, n, block.slots, part, 0, 34, 1);
  EXPECT_EQ(attr(n, "Color"), "red");
  EXPECT_EQ(attr(n, "Colour"), "<none>");
  EXPECT_EQ(attr(n, "Weight"), "<none>");
  EXPECT_EQ(attr(n, "Maker"), "ACME");
  EXPECT_EQ(attr(n, "Other"), "kept");
}

TEST_F(AttributesTest, AMissingFilterFileBecomesATemplateThatReadsBack) {
  std::string filter = path("created.txt");
  writer_options.attr_filter_file = strdup(filter.c_str());
  text(part, "Plain", "1");
  text(part, "Comma, name", "2");
  text(part, "Back\\slash", "3");
  text(part, "Line\nbreak", "4");
  // A repeated name, which must not produce a second line in the template.
  text(part, "Plain", "5");
  kvfAssembly *n = node();
  add_qx_attributes(file, n, block.slots, part, 0, 34, 1);
  // Creation mode answers "not found": every attribute keeps its own name.
  EXPECT_EQ(attr(n, "Comma, name"), "2");
  std::string created = read(filter);
  EXPECT_EQ(created.rfind("# Mapping from input attribute name to JT property name\n", 0), 0u);
  // One line per name; the comma and the backslash escaped; the line break skipped.
  EXPECT_NE(created.find("\nPlain,Plain,1,0,0,0\n"), std::string::npos);
  // Searching from one character past the first match finds a second line if there is one; the
  // first line cannot match itself again, since its second "Plain" is followed by ",1".
  EXPECT_EQ(created.find("Plain,Plain", created.find("Plain,Plain") + 1), std::string::npos);
  // Without the backslash the comma would split the name, and the line would have eight fields
  // instead of six.
  EXPECT_NE(created.find("\nComma\\, name,Comma\\, name,1,0,0,0\n"), std::string::npos);
  EXPECT_NE(created.find("\nBack\\\\slash,Back\\\\slash,1,0,0,0\n"), std::string::npos);
  EXPECT_EQ(created.find("break"), std::string::npos);
  // The next job reads the file as a mapping file: every line has six fields.
  property_map_free();
  // Three lines for four distinct names, as the one with the line break was left out.
  EXPECT_EQ(property_map_count(filter.c_str()), 3);
  const char *target = nullptr;
  int code = -1;
  EXPECT_EQ(
      property_map_read(filter.c_str(), "Comma, name", &target, &code, nullptr, nullptr, nullptr),
      1);
  EXPECT_STREQ(target, "Comma, name");
  EXPECT_EQ(code, 1);
}

TEST_F(AttributesTest, MassPropertiesOfTheSolidsOfADetail) {
  std::vector<int> solids;
  for (int i = 0; i < 3; ++i) {
    int solid = add(26, create_bsolid(2400, 0, 0, nullptr, nullptr), 'g');
    // Volume, area and the three centre coordinates. The expected texts show division by 1e9, 1e6
    // and 1e3, as from millimetres to metres: 2e9 becomes "2" and -2000 becomes "-2.000". The
    // first solid uses the plain property names, the third adds " : 3".
    double values[5] = {2e9, 3e6, 1000.0 * (i + 1), -2000, 0};
    add_double_arr_attribute_k_u(block.slots, solid, 80001, "MPROPS", 5, values, ATTR_UNKNOWN);
    solids.push_back(solid);
  }
  set_members(part, solids);
  text(part, "Material", "steel");
  set_writer_block(&block);
  writer_options.mass_property_data = 1;
  kvfAssembly *n = node();
  add_qx_attributes(file, n, block.slots, part, 0, 34, 1);
  EXPECT_EQ(attr(n, "Volume"), "2");
  EXPECT_EQ(attr(n, "Area"), "3");
  EXPECT_EQ(attr(n, "CofG (x,y,z)"), "1.000 -2.000 0.000");
  EXPECT_EQ(attr(n, "CofG (x,y,z) : 3"), "3.000 -2.000 0.000");
}

TEST_F(AttributesTest, AppearanceKeysAndTheGreyOfNoColour) {
  char key[64];
  const double colour[3] = {1, 0, 0.5};
  // Each channel is scaled to 255, cut to an integer and printed in hex without padding, then the
  // opacity follows: 1 gives ff, 0 gives 0, 0.5 gives 127 or 7f, hence "ff07f0.5".
  rk_appearance_key(colour, 0.5, key, sizeof key);
  EXPECT_STREQ(key, "ff07f0.5");

  int point = add(1, nullptr);
  set_writer_block(&block);
  // Cleared first, so that the appearance found afterwards must come from this call.
  file->currentAppearance = nullptr;
  EXPECT_EQ(set_entity_appearance_qx(file, block.slots, point, 0, 0), 0);
  ASSERT_NE(file->currentAppearance, nullptr);
  const float grey[3] = {0.7f, 0.7f, 0.7f};
  EXPECT_EQ(file->currentAppearance, kappFileGetColourAppearance(file->appearances, grey));

  // A translucent colour gets an appearance named by its key, shared by equal entities.
  int a = add(1, nullptr), b = add(1, nullptr);
  for (int id : {a, b}) {
    // The same colour as above in packed form, so both entities must arrive at the same key.
    add_colour_attribute(block.slots, id, GCO_COLOUR_RGB, 0xFF007F);
    add_double_attribute_k_u(block.slots, id, 99991006, "OPACITY", 0.5, ATTR_UNKNOWN);
  }
  set_writer_block(&block);
  set_entity_appearance_qx(file, block.slots, a, 0, 0);
  kappAppearance *first = file->currentAppearance;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "ff07f0.5");
  set_entity_appearance_qx(file, block.slots, b, 0, 0);
  EXPECT_EQ(file->currentAppearance, first);
}

} // namespace

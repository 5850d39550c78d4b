// The CAD property mapping file: its line format with escaped commas, the
// default mapping, reports once per mapping, and the template made for a
// missing file.
#include "shell_fixture.h"

namespace {

class PropertyMapTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    property_map_free();
    debug_switch = 1;
    ASSERT_EQ(open_progress_file(), 0);
  }
  void TearDown() override {
    property_map_free();
    ShellTest::TearDown();
  }
  int ask(const std::string &file, const char *name, const char **target, int *code) {
    *target = nullptr;
    *code = -1;
    return property_map_read(file.c_str(), name, target, code, nullptr, nullptr, nullptr);
  }
  std::string progress() {
    fflush(progress_file);
    return read(progress_path);
  }
};

TEST_F(PropertyMapTest, LinesFieldsAndTheDefaultMapping) {
  std::string file = write("map.txt",
                           "# comment\n"
                           "Part\\,Number,Number,1,,,\n"
                           "Value,Target,1,a,b,c,d\n"
                           "NULL,,0,,,\n"
                           "A,B,1,,,\n"
                           "Hidden,H,6,,,\n");
  const char *target;
  int code;
  EXPECT_EQ(ask(file, "Part,Number", &target, &code), 1);
  EXPECT_STREQ(target, "Number");
  EXPECT_EQ(ask(file, "A", &target, &code), 1);
  EXPECT_STREQ(target, "B");
  EXPECT_EQ(code, 1);
  // No row: the default's code and the name itself.
  EXPECT_EQ(ask(file, "C", &target, &code), 1);
  EXPECT_STREQ(target, "C");
  EXPECT_EQ(code, 0);
  // The seven-field line is no mapping.
  EXPECT_EQ(ask(file, "Value", &target, &code), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(property_map_count(file.c_str()), 4);
  ask(file, "Hidden", &target, &code);
  ask(file, "Hidden", &target, &code);
  std::string text = progress();
  std::string hidden = "CAD Property Hidden : Mapped to H and HIDDEN by CAD Property Mapping";
  EXPECT_NE(text.find(hidden), std::string::npos);
  EXPECT_EQ(text.find(hidden, text.find(hidden) + 1), std::string::npos);
  EXPECT_NE(text.find("Ignoring line in property mapping table :- \"Value,Target,1,a,b,c,d\""),
            std::string::npos);
}

TEST_F(PropertyMapTest, AMissingFileBecomesATemplateWithOneLinePerName) {
  std::string file = path("made.txt");
  const char *target;
  int code;
  EXPECT_EQ(ask(file, "X", &target, &code), 0);
  EXPECT_EQ(ask(file, "Y", &target, &code), 0);
  EXPECT_EQ(ask(file, "X", &target, &code), 0);
  std::string text = read(file);
  const std::string lines = "#\nX,X,1,0,0,0\nY,Y,1,0,0,0\n";
  ASSERT_GT(text.size(), lines.size());
  EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
  // After the free the file is read as a mapping file.
  property_map_free();
  EXPECT_EQ(ask(file, "Y", &target, &code), 1);
  EXPECT_STREQ(target, "Y");
  EXPECT_EQ(code, 1);
  // Without a path there is nothing to look in.
  property_map_free();
  EXPECT_EQ(property_map_read(nullptr, "X", &target, &code, nullptr, nullptr, nullptr), 0);
}

} // namespace

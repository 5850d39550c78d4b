// The CAD property mapping file: its line format with escaped commas, the
// default mapping, reports once per mapping, files without mappings, and the
// template made for a missing file.
#include <filesystem>
#include <vector>

#include "shell_fixture.h"

namespace {

// Looks names up in a CAD property mapping file through property_map_read and checks the target,
// the code and the messages in the progress log. The loaded map stays in the shell between calls,
// so SetUp, TearDown and every test that wants a file read anew call property_map_free. The table
// test puts a list of questions to each small file, and the other tests follow a missing file from
// its creation as a template to its reading as a map.
class PropertyMapTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    property_map_free();
    debug_switch = 1;
    info_switch = 1;
    // The log has to be open before a test body runs, because progress flushes it without a check
    // for null. A failed assertion in SetUp keeps the body from running.
    ASSERT_EQ(open_progress_file(), 0);
  }
  void TearDown() override {
    property_map_free();
    ShellTest::TearDown();
  }
  // Presets the target to null and the code to -1, so that a lookup which sets neither can be told
  // from one that answers.
  int ask(const std::string &file, const char *name, const char **target, int *code) {
    *target = nullptr;
    *code = -1;
    return property_map_read(file.c_str(), name, target, code, nullptr, nullptr, nullptr);
  }
  std::string progress() {
    // Lines still held in the stream buffer would be absent from a read by path.
    fflush(progress_file);
    return read(progress_path);
  }
  // Moves on by one character after each match, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static size_t occurrences(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

struct Ask {
  const char *name;
  int result;
  const char *target; // null: not set
  int code;           // -1: not set
};

// A text expected in the progress log and how often it must occur there; a count of 0 means that
// it must be absent.
struct Message {
  const char *text;
  size_t count;
};

// The questions of a case run in order against one loaded map, so asking a name twice shows
// whether its message comes only once.
struct Case {
  const char *what;
  const char *content; // null: no file; "<dir>": a directory in its place
  std::vector<Ask> asks;
  std::vector<Message> messages;
};

TEST_F(PropertyMapTest, QuestionsAndTheirAnswers) {
  const Case cases[] = {
      {"a backslash keeps a comma in the source name",
       "# comment\nPart\\,Number,Number,1,,,\nA\\\\,B,6,,,\n",
       {{"Part,Number", 1, "Number", 1}, {"A\\", 1, "B", 6}},
       {{"contains 2 mappings", 1}}},
      {"a seventh field makes no mapping",
       "Value,Target,1,a,b,c,d\nOther,O,1,,,\n",
       {{"Value", 0, nullptr, -1}},
       {{"Ignoring line in property mapping table :- \"Value,Target,1,a,b,c,d\"", 1},
        {"No mapping found for CAD Property Value", 1}}},
      {"a hidden mapping is reported once",
       "Hidden,H,6,,,\nOdd,O,3,,,\n",
       {{"Hidden", 1, "H", 6}, {"Hidden", 1, "H", 6}, {"Odd", 1, "O", 3}},
       {{"CAD Property Hidden : Mapped to H and HIDDEN by CAD Property Mapping", 1},
        {"CAD Property Odd : Suppressed by invalid \"derive from\" setting", 1}}},
      {"the NULL line is the default of names without a line",
       "NULL,,0,,,\nA,B,1,,,\n",
       {{"C", 1, "C", 0}, {"A", 1, "B", 1}},
       {{"CAD Property A : Mapped to B by CAD Property Mapping", 1}}},
      {"a file of comments only keeps every name",
       "# nothing yet\n",
       {{"Q", 1, "Q", 1}, {"R", 1, "R", 1}},
       {{"contains", 0}}},
      {"a directory that cannot be read as a file keeps every name",
       "<dir>",
       {{"Q", 1, "Q", 1}},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The message counts cover the whole log, so every case starts with no map loaded and an empty
    // log.
    property_map_free();
    close_progress_file();
    std::remove(progress_path.c_str());
    ASSERT_EQ(open_progress_file(), 0);
    std::string file = path("map.txt");
    // remove_all takes away a file or a directory, so a case can put either one at this path.
    std::filesystem::remove_all(file);
    if (std::string(c.content) == "<dir>")
      std::filesystem::create_directory(file);
    else
      write("map.txt", c.content);
    for (const Ask &a : c.asks) {
      const char *target;
      int code;
      EXPECT_EQ(ask(file, a.name, &target, &code), a.result) << a.name;
      // A null target here means that the lookup left the preset of ask untouched.
      if (a.target)
        EXPECT_STREQ(target, a.target) << a.name;
      else
        EXPECT_EQ(target, nullptr) << a.name;
      EXPECT_EQ(code, a.code) << a.name;
    }
    std::string text = progress();
    for (const Message &m : c.messages)
      EXPECT_EQ(occurrences(text, m.text), m.count) << m.text << "\n" << text;
  }
}

TEST_F(PropertyMapTest, AMissingFileBecomesATemplateWithOneLinePerName) {
  std::string file = path("made.txt");
  const char *target;
  int code;
  // While the template is being made the answer is 0 even for a name asked before, and the second
  // X adds no line.
  EXPECT_EQ(ask(file, "X", &target, &code), 0);
  EXPECT_EQ(ask(file, "Y", &target, &code), 0);
  EXPECT_EQ(ask(file, "X", &target, &code), 0);
  // The count is -1 as long as the file is a template and not yet a loaded map.
  EXPECT_EQ(property_map_count(file.c_str()), -1);
  // The lines are already on disk here, before property_map_free is called.
  std::string text = read(file);
  EXPECT_EQ(text.rfind("# Mapping from input attribute name to JT property name\n#\n", 0), 0u);
  const std::string lines = "#\nX,X,1,0,0,0\nY,Y,1,0,0,0\ndummy,dummy,1,0,0,0\n";
  ASSERT_GT(text.size(), lines.size());
  EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
  EXPECT_NE(progress().find("CAD Property File " + file + " : created \n"), std::string::npos);
  // After the free the file is read as a mapping file.
  property_map_free();
  EXPECT_EQ(ask(file, "Y", &target, &code), 1);
  EXPECT_STREQ(target, "Y");
  EXPECT_EQ(code, 1);
  // X, Y and the dummy line all count as mappings once the file is read back.
  EXPECT_EQ(property_map_count(file.c_str()), 3);
  const char *source = nullptr;
  // Positions start at 0, so 2 is the last of three mappings and 3 is past the end.
  EXPECT_EQ(property_map_get(2, &source, &target, &code, nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(source, "dummy");
  EXPECT_EQ(property_map_get(3, &source, &target, &code, nullptr, nullptr, nullptr), 0);
  // Without a path there is nothing to look in.
  property_map_free();
  EXPECT_EQ(property_map_read(nullptr, "X", &target, &code, nullptr, nullptr, nullptr), 0);
}

TEST_F(PropertyMapTest, NamesThatWouldBreakTheTemplateLinesStayOneField) {
  std::string file = path("made.txt");
  const char *target;
  int code;
  // The comma and the backslash must be escaped in the template, or the name would not come back
  // as one field.
  ask(file, "a,b\\c", &target, &code);
  EXPECT_EQ(ask(file, "two\nlines", &target, &code), 0);
  property_map_free();
  EXPECT_EQ(ask(file, "a,b\\c", &target, &code), 1);
  EXPECT_STREQ(target, "a,b\\c");
  // Only the escaped name is there: the name with a line break was answered with 0 and left no
  // mapping.
  EXPECT_EQ(property_map_count(file.c_str()), 1);
}

} // namespace

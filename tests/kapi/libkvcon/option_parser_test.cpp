// The option parser the frame reads its command line with: argument kinds,
// flag clusters, end of options, environment words and their errors.
#include <cstdlib>

#include "kvcon_fixture.h"

namespace {

// Feeds word lists to kpgOptionsParse and compares the outcome as one line of text. parse() calls
// the parser repeatedly with the same words, gets one option a call, and adds the gathered file
// words at the end. The table gives name, argument kind and id; kinds 2 to 11 have the ids 12 to
// 21, so a number in an expected text points to its kind, and an empty name ends the table.
const kpgOption kTable[] = {{"vc1", 1, 31}, {"vc", 1, 33},  {"bad", 12, 22}, {"a", 1, 1},
                            {"b", 1, 2},    {"s2", 2, 12},  {"s3", 3, 13},   {"s4", 4, 14},
                            {"s5", 5, 15},  {"s6", 6, 16},  {"s7", 7, 17},   {"s8", 8, 18},
                            {"s9", 9, 19},  {"t0", 10, 20}, {"t1", 11, 21},  {"", 0, 0}};

class OptionParserTest : public KvconTest {
 protected:
  // argv points into these strings, so they must stay unchanged from its filling to the end of the
  // parse.
  std::vector<std::string> words;
  std::vector<char *> argv;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(0);
  }

  std::string parse(std::vector<std::string> arguments) {
    words = {"kvtest"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    argv.clear();
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char *first = nullptr, *second = nullptr, **files = nullptr;
    int count = 0;
    // The parser keeps its place between calls, on which the loop relies; this call without words
    // clears what an earlier parse left, such as one stopped by an error.
    kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
    std::string out;
    for (;;) {
      int id = kpgOptionsParse(static_cast<int>(words.size()), argv.data(), nullptr, kTable, &count,
                               &files, &first, &second);
      if (id <= 0) {
        if (id < 0) out += "error " + std::to_string(kpgErrorGetLastCode()) + ";";
        break;
      }
      // A dash stands for a null argument: -s7x followed by w gives 17:x:w; and a last -s7y gives
      // 17:y:-;.
      out += std::to_string(id) + ":" + (first ? first : "-") + ":" + (second ? second : "-") + ";";
    }
    for (int i = 0; i < count; i++) out += std::string("file ") + files[i] + ";";
    kpgArgvFree(count, files);
    kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
    return out;
  }
};

TEST_F(OptionParserTest, ArgumentKinds) {
  struct Case {
    std::vector<std::string> words;
    const char *parsed;
  } cases[] = {
      {{"-vc1", "-vcab"}, "31:-:-;33:-:-;1:-:-;2:-:-;"},
      {{"-s2x", "-s2", "y"}, "12:x:-;12:y:-;"},
      {{"-s2"}, "error 1003;"},
      {{"-s3", "-s3", "w"}, "13:-s3:-;file w;"},
      {{"-s4x", "-s4", "w"}, "14:x:-;14:-:-;file w;"},
      {{"-s5x", "w", "-s5"}, "15:w:-;15:-:-;"},
      {{"-s6x", "-s6"}, "16:x:-;error 1004;"},
      {{"-s7x", "w", "-s7y"}, "17:x:w;17:y:-;"},
      {{"-s8", "w", "-s8"}, "18:w:-;error 1005;"},
      {{"-s9", "w", "-s9x", "v"}, "19:-:w;19:x:v;"},
      {{"-t0x", "v", "-t0x"}, "20:x:v;error 1006;"},
      {{"-t1x", "v", "-t1", "w", "-t1y"}, "21:x:v;21:w:-;21:y:-;"},
      {{"-bad"}, "error 1007;"},
      {{"-ac"}, "1:-:-;error 1008;"},
      {{"one", "--", "-a", "two"}, "file one;file -a;file two;"},
  };
  for (const Case &c : cases) EXPECT_EQ(parse(c.words), c.parsed) << c.words[0];
}

TEST_F(OptionParserTest, WildcardFileWords) {
  write("x1.txt", "");
  write("x2.txt", "");
  std::string parsed = parse({path("x*.txt"), path("none*.txt")});
  EXPECT_NE(parsed.find("file " + path("x1.txt") + ";"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("file " + path("x2.txt") + ";"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("file " + path("none*.txt") + ";"), std::string::npos) << parsed;
}

TEST_F(OptionParserTest, EnvironmentWordsComeFirstAndUnknownOnesAreDropped) {
  // Both -unknown and envfile leave nothing in the result, whereas an unknown letter on the
  // command line, as in -ac, ends in error 1008.
  setenv("QXLENS_KVTEST", "-a -unknown envfile -s2 \"quoted word\"", 1);
  EXPECT_EQ(parse({"-b", "cmdfile"}), "1:-:-;12:quoted word:-;2:-:-;file cmdfile;");
  unsetenv("QXLENS_KVTEST");
}

TEST_F(OptionParserTest, NestedResponseFilesResumeWhereTheyWereNamed) {
  // The -- turns the -a after it into a file word, but its effect ends with this file: the -a on
  // the command line is still read as option 1.
  write("inner", "-b -- -a\n");
  write("outer", "-s2 \"a \\\"b\\\"\" @" + path("inner") + " last\n");
  EXPECT_EQ(parse({"@" + path("outer"), "-a"}), "12:a \"b\":-;2:-:-;1:-:-;file -a;file last;");
}

} // namespace

/*
 * Runs command lines through kpgOptionsParse and compares the whole outcome as one string. Parse
 * builds an argv, calls the parser until it reports the end or an error, and writes down what the
 * calls returned. The fixture supplies a scratch directory for response and wildcard files and
 * clears variables that could add words. Some tests also call the word splitter, the response file
 * reader and the wildcard expansion directly.
 */
#include "kit_scratch.h"
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_option.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One parse of a command line: every call's result as "id:first:second",
// then "files=..." with the file list, or "error" for -1.
class Parse {
 public:
  // argv_ points into the strings of words_, so words_ must stay unchanged in size and place while
  // the parser runs.
  explicit Parse(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string &w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
  }
  ~Parse() { kpgArgvFree(fileCount_, files_); }

  std::string run(const kpgOption *table, const char *variable = nullptr) {
    char *a, *b;
    // The loop below passes the same arguments each time, so the position is remembered between
    // calls. This call without words makes a new parse start afresh, even after one that stopped
    // at an error.
    kpgOptionsParse(0, nullptr, nullptr, table, &fileCount_, &files_, &a, &b);
    std::string out;
    // The bound turns a parser that never reports the end into a failed comparison.
    for (int guard = 0; guard < 100; ++guard) {
      int id = kpgOptionsParse(static_cast<int>(words_.size()), argv_.data(), variable, table,
                               &fileCount_, &files_, &a, &b);
      if (id == 0) break;
      if (id < 0) return out + "error";
      out += std::to_string(id) + ":" + (a ? a : "-") + ":" + (b ? b : "-") + " ";
    }
    out += "files=";
    for (int i = 0; i < fileCount_; ++i) out += std::string(i ? "," : "") + files_[i];
    // Read even when there are no files, so the parser must supply a list with a closing null for
    // zero files too.
    EXPECT_EQ(files_[fileCount_], nullptr);
    return out;
  }

 private:
  std::vector<std::string> words_;
  std::vector<char *> argv_;
  char **files_ = nullptr;
  int fileCount_ = 0;
};

// Fields are name, argument kind and id; an empty name ends the table. Kind 1 takes nothing.
// Attached text is required by 6, 7 and 10, optional for 4, 9 and 11, ignored by 5. The next word
// is required by 8, 9 and 10, optional for 5, 7 and 11. Kinds 2 and 3 take one value from either
// place, and 2 insists on it. Kind 42 is one the parser rejects. Longer names must precede their
// prefixes: vc1 before vc, bad before b.
const kpgOption kTable[] = {
    {"vc1", 1, 11},   {"vc2", 1, 12}, {"vc", 1, 10}, {"a", 1, 1},   {"bad", 42, 99},
    {"b", 1, 2},      {"o", 2, 20},   {"s3", 3, 30}, {"j4", 4, 40}, {"n5", 5, 50},
    {"J6", 6, 60},    {"k7", 7, 70},  {"x8", 8, 80}, {"y9", 9, 90}, {"z10", 10, 100},
    {"e11", 11, 110}, {"", 0, 0},
};

class OptionTest : public ::testing::Test {
 protected:
  // The parser also takes words from a variable named after the program, here QXLENS_KPGTOOL, so a
  // value left in the caller's environment would change the results.
  void SetUp() override {
    ASSERT_FALSE(scratch_.dir.empty());
    kpgProgramSetName("kpgtool");
    unsetenv("QXLENS_KPGTOOL");
    unsetenv("MYOPTS");
  }
  std::string at(const std::string &name) const { return scratch_.path(name); }
  void write(const std::string &name, const std::string &text) { scratch_.write(name, text); }
  // Must be declared before dir_, whose initializer reads scratch_.dir.
  KitScratch scratch_{"kpgC_opt"};
  const fs::path dir_{scratch_.dir};
};

// A lone following word can land in either slot: "-y9 w" gives "90:-:w", but "-e11 w" gives
// "110:w:-".
TEST_F(OptionTest, ArgumentKinds) {
  const struct {
    std::vector<std::string> words;
    std::string expect;
  } cases[] = {
      {{"p", "-vc2"}, "12:-:- files="},
      {{"p", "-ab"}, "1:-:- 2:-:- files="},
      {{"p", "-ac"}, "1:-:- error"}, // a cluster stops at its first unknown letter
      {{"p", "-oout", "-o", "next"}, "20:out:- 20:next:- files="},
      {{"p", "-o"}, "error"},
      {{"p", "-s3j", "-s3", "w", "-s3"}, "30:j:- 30:w:- 30:-:- files="},
      {{"p", "-s3", "-s3", "w"}, "30:-s3:- files=w"}, // the next word, whatever it is
      {{"p", "-j4", "w"}, "40:-:- files=w"},
      {{"p", "-j4x"}, "40:x:- files="},
      {{"p", "-n5ignored", "w", "-n5"}, "50:w:- 50:-:- files="},
      {{"p", "-J6v"}, "60:v:- files="},
      {{"p", "-J6", "w"}, "error"},
      {{"p", "-k7v", "w", "-k7u"}, "70:v:w 70:u:- files="},
      {{"p", "-k7"}, "error"},
      {{"p", "-x8", "w"}, "80:w:- files="},
      {{"p", "-x8"}, "error"},
      {{"p", "-y9", "w", "-y9v", "u"}, "90:-:w 90:v:u files="},
      {{"p", "-y9v"}, "error"},
      {{"p", "-z10v", "w"}, "100:v:w files="},
      {{"p", "-z10", "w"}, "error"},
      {{"p", "-z10v"}, "error"},
      {{"p", "-e11", "w", "-e11v", "u", "-e11v"}, "110:w:- 110:v:u 110:v:- files="},
      {{"p", "-bad"}, "error"},
      {{"p", "-unknown"}, "error"},
  };
  for (const auto &c : cases) {
    Parse p(c.words);
    EXPECT_EQ(p.run(kTable), c.expect) << c.words[1];
  }
  Parse p({"p", "-x8"});
  p.run(kTable);
  EXPECT_EQ(kpgErrorGetLastCode(), 1005);
}

// Each word stands last, so an option that needs more finds nothing: 1003 to 1006 belong to kinds
// 2, 6, 8 and 10. 1007 is an unusable kind, 1008 a letter missing from the table.
TEST_F(OptionTest, ErrorCodes) {
  const struct {
    const char *word;
    int code;
  } cases[] = {{"-o", 1003},   {"-J6", 1004},  {"-x8", 1005},
               {"-z10", 1006}, {"-bad", 1007}, {"-q", 1008}};
  for (const auto &c : cases) {
    Parse p({"p", c.word});
    EXPECT_EQ(p.run(kTable), "error");
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.word;
  }
}

TEST_F(OptionTest, PrefixOrderMatters) {
  const kpgOption shortFirst[] = {{"vc", 1, 10}, {"vc2", 1, 12}, {"", 0, 0}};
  Parse p({"p", "-vc2"});
  // The entry vc matches first and leaves "2" to be read as another option letter, which the table
  // lacks. With kTable the same word gives 12.
  EXPECT_EQ(p.run(shortFirst), "10:-:- error");
  EXPECT_EQ(kpgErrorGetLastCode(), 1008);
  Parse q({"p", "-VC2"}); // case-sensitive
  EXPECT_EQ(q.run(kTable), "error");
}

TEST_F(OptionTest, EnvironmentWords) {
  setenv("MYOPTS", "-a -unknown stray -o \"quoted word\"", 1);
  setenv("QXLENS_KPGTOOL", "-oenv", 1);
  Parse p({"p", "-b", "f"});
  // Words come from the named variable, then the program's own, then the command line. The unknown
  // option and the stray word from the environment are dropped without an error or a file entry.
  EXPECT_EQ(p.run(kTable, "MYOPTS"),
            "1:-:- 20:quoted word:- 20:env:- 2:-:- files=" + std::string("f"));
  // Clears the program's own variable along with the named one.
  kpgOptionsClearEnvironment("MYOPTS");
  EXPECT_EQ(getenv("MYOPTS") ? std::string(getenv("MYOPTS")) : "", "");
  EXPECT_EQ(getenv("QXLENS_KPGTOOL") ? std::string(getenv("QXLENS_KPGTOOL")) : "", "");
  Parse q({"p", "-b"});
  EXPECT_EQ(q.run(kTable, "MYOPTS"), "2:-:- files=");
}

TEST_F(OptionTest, ResponseFiles) {
  // The "--" reaches only to the end of the response file: -a inside it becomes a file word, yet
  // -b after it on the command line is still an option.
  write("list", "-o out \"with blank\"\n-- -a\n");
  Parse p({"p", "@" + at("list"), "-b", "tail"});
  EXPECT_EQ(p.run(kTable), "20:out:- 2:-:- files=with blank,-a,tail");
  // The words of a nested file take the place of its @ word, so option 11 from inner comes between
  // 1 and 2.
  write("outer", "-a @" + at("inner") + " -b");
  write("inner", "-vc1 \"q\\\"uote\"");
  Parse q({"p", "@" + at("outer")});
  EXPECT_EQ(q.run(kTable), "1:-:- 11:-:- 2:-:- files=q\"uote");
  Parse r({"p", "@" + at("missing")});
  EXPECT_EQ(r.run(kTable), "error");
  EXPECT_EQ(kpgErrorGetLastCode(), 1001);
  write("loop", "@" + at("loop"));
  Parse s({"p", "@" + at("loop")});
  EXPECT_EQ(s.run(kTable), "error");
  Parse t({"p", "--", "-a", "@x"}); // after "--" every word is a file word
  EXPECT_EQ(t.run(kTable), "files=-a,@x");
}

// A response file naming a device that never ends ("/dev/zero") must give an
// error, not read forever; the child's alarm turns a hang into a failure.
TEST_F(OptionTest, DeviceResponseFileIsRefused) {
  write("outer", "-a @/dev/zero -b");
  std::string outer = "@" + at("outer");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child would not reach this process, so both results are folded into
  // its exit status.
  EXPECT_EXIT(
      {
        alarm(3);
        bool direct = kpgOptionsReadFile("/dev/zero") == nullptr && kpgErrorGetLastCode() == 1002;
        Parse p({"p", outer});
        bool nested = p.run(kTable) == "1:-:- error" && kpgErrorGetLastCode() == 1002;
        _exit(direct && nested ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A pseudo-file claims no size and never ends: an ordinary file is read no
// further than its size when opened, so /proc/self/pagemap holds no words.
TEST_F(OptionTest, PseudoFileResponseFileHoldsNoWords) {
  write("outer", "-a @/proc/self/pagemap -b");
  std::string outer = "@" + at("outer");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A count of 1 still means no words, because slot 0 of the list is reserved. In the nested parse
  // -a and -b are reported with nothing between them.
  EXPECT_EXIT(
      {
        alarm(5);
        kpgWordList *list = kpgOptionsReadFile("/proc/self/pagemap");
        bool direct = list && list->count <= 1;
        Parse p({"p", outer});
        bool nested = p.run(kTable) == "1:-:- 2:-:- files=";
        _exit(direct && nested ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OptionTest, SplitWords) {
  char text[] = "  one \"two three\"four \"open";
  char **words = nullptr;
  int n = kpgStringSplitWords(text, 0, &words);
  // Four words plus the reserved null slot 0. A closing quote ends a word even without a blank,
  // and an unclosed one runs to the end of the text.
  ASSERT_EQ(n, 5);
  EXPECT_EQ(words[0], nullptr);
  EXPECT_STREQ(words[1], "one");
  EXPECT_STREQ(words[2], "two three");
  EXPECT_STREQ(words[3], "four");
  EXPECT_STREQ(words[4], "open");
  EXPECT_EQ(words[5], nullptr);
  // One free releases the array; the words are not separate allocations.
  std::free(words);
  write("r", "a\tb\r\nc");
  kpgWordList *list = kpgOptionsReadFile(at("r").c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 4);
  EXPECT_STREQ(list->words[3], "c");
  std::free(list->words);
  std::free(list);
  EXPECT_EQ(kpgOptionsReadFile(at("none").c_str()), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 1001);
}

TEST_F(OptionTest, WildcardFileWordsAreFilesOnly) {
  write("a.txt", "x");
  write("b.txt", "x");
  // A directory whose name fits both "*.txt" and "*" must not appear in the results.
  fs::create_directories(dir_ / "d.txt");
  // Expected are 2 + 1 + 2 entries: a pattern without a match is kept as it was written.
  Parse p({"p", at("*.txt"), at("nothing*.dat"), at("*")});
  std::string got = p.run(kTable);
  std::string base = dir_.string() + "/";
  // Platform order: compare as sets per word.
  ASSERT_TRUE(got.starts_with("files="));
  std::vector<std::string> files;
  std::string rest = got.substr(6);
  // Using <= lets a trailing comma yield a last empty entry. For "a,b" pos goes 0, 2, 4 and the
  // loop ends.
  for (size_t pos = 0; pos <= rest.size();) {
    size_t end = rest.find(',', pos);
    if (end == std::string::npos) end = rest.size();
    files.push_back(rest.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_EQ(files.size(), 5u);
  std::vector<std::string> first(files.begin(), files.begin() + 2);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{base + "a.txt", base + "b.txt"}));
  EXPECT_EQ(files[2], base + "nothing*.dat");
  std::vector<std::string> all(files.begin() + 3, files.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{base + "a.txt", base + "b.txt"}));

  char **list = static_cast<char **>(kpgCalloc(1, sizeof(char *)));
  int count = 0;
  // A backslash is accepted as a separator and comes back as a slash.
  std::string backslashed = dir_.string() + "\\a.txt";
  EXPECT_EQ(kpgFileListAddWildcard(backslashed.data(), &list, &count), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0]), base + "a.txt");
  kpgArgvFree(count, list);
}

} // namespace

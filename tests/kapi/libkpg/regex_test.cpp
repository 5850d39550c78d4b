/*
 * Checks the regular expression compiler and matcher through a small wrapper that owns one meRegex
 * and reports a match as text. Tables cover searches and compile error codes. The other tests
 * cover what is carried over between compiles of one object, group positions, execution flags, and
 * the limits that make costly patterns end as no match.
 */
#include "kpg_regex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Regex {
  // Starts zeroed because a compile looks at what an earlier one left in the object.
  meRegex re{};
  ~Regex() { meRegexFree(&re); }
  int comp(const char *pattern, int flags = 0) { return meRegexComp(&re, pattern, flags); }
  // Search from offset 0 to the end; returns the match as "start,end" or "none".
  std::string find(const std::string &s, int exec = 0) {
    int n = static_cast<int>(s.size());
    if (!meRegexExec(&re, s.data(), n, 0, n, exec)) return "none";
    return std::to_string(re.match[0].start) + "," + std::to_string(re.match[0].end);
  }
  // Both bounds are 0 while the full length is still passed, so the match has to begin at offset
  // 0; with pattern "a", "a" is accepted and "ab" is not.
  bool whole(const std::string &s) {
    return meRegexExec(&re, s.data(), static_cast<int>(s.size()), 0, 0, 0xE) == 1;
  }
};

// The end in expect is exclusive: "0,3" covers the first three bytes.
struct FindCase {
  const char *pattern;
  int flags;
  const char *text;
  const char *expect;
};

// The leftmost start wins, even with an empty match: "a*" on "baaa" gives "0,0". At one start the
// longest alternative wins, so "a\|ab" on "abc" gives "0,2". "^" does not match after a newline,
// though "$" matches before one, and "." does not match a newline. Back references compare exact
// bytes even with meREGEX_ICASE. Matching works on bytes, so "[é]" takes just the first byte of
// the two-byte letter.
TEST(Regex, SearchTable) {
  const FindCase cases[] = {
      {"a*", 0, "aaab", "0,3"},
      {"a*", 0, "baaa", "0,0"},
      {"\\(a\\|ab\\)c", 0, "abc", "0,3"},
      {"a\\|ab", 0, "abc", "0,2"},
      {"\\.prt\\.[0-9]+", 0, "x.prt.12", "1,8"},
      {"^b", 0, "a\nb", "none"},
      {"[]x]", 0, "]", "0,1"},
      {"[]x]", 0, "x", "0,1"},
      {"[a-]", 0, "-", "0,1"},
      {"[^a]", 0, "a", "none"},
      {"[[:upper:]]", 0, "Q", "0,1"},
      {"[[:upper:]]", 0, "q", "none"},
      {"[[:blank:]]", 0, "\n", "0,1"},
      {"ab[c-d]", meREGEX_ICASE, "ABD", "0,3"},
      {"\\(a\\)\\1", meREGEX_ICASE, "aA", "none"},
      {"\\(a\\)\\1", meREGEX_ICASE, "aa", "0,2"},
      {"*a", 0, "*a", "0,2"},
      {"a\\{2,3\\}", 0, "aaaa", "0,3"},
      {"a\\{2\\}", 0, "baaa", "1,3"},
      {"a\\{,2\\}b", 0, "aaab", "1,4"},
      {"a*?", 0, "aaa", "0,1"},
      {"x$", 0, "ax\nb", "1,2"},
      {"\\<foo\\>", 0, "a foo b", "2,5"},
      {"\\<foo\\>", 0, "afoo b", "none"},
      {"o\\b", 0, "foo bar", "2,3"},
      {"\\Bo", 0, "oo", "1,2"},
      {"\\d+", 0, "ab123c", "2,5"},
      {"\\D", 0, "12", "none"},
      {"\\w*", 0, "a_1-b", "0,3"},
      {"[\\d_]+", 0, "x1_2", "1,4"},
      {"\\x41", 0, "zA", "1,2"},
      {"a.c", 0, "a\nc abc", "4,7"},
      {"\\(ab\\)*c", 0, "ababc", "0,5"},
      {"\\(a*\\)*b", 0, "aab", "0,3"},
      {"\\(\\1\\)", 0, "1", "0,1"}, // inside its own group \1 is the digit
      {"[é]", 0, "\xc3\xa9", "0,1"},
      {"\\S", 0, "\xc3", "0,1"}, // bytes above 127 are in no class
      {"(a)", 0, "(a)", "0,3"},  // plain parentheses are ordinary
      {"a|b", 0, "a|b", "0,3"},
      {"\\(^a\\)*b", 0, "xb", "1,2"},
  };
  for (const FindCase &c : cases) {
    Regex r;
    ASSERT_EQ(r.comp(c.pattern, c.flags), 0) << c.pattern;
    EXPECT_EQ(r.find(c.text), c.expect) << c.pattern << " on " << c.text;
  }
}

// Code 2 means the pattern ended too early, so "\x4" gives 2 while "\x4gab", with a wrong digit
// and more text, gives 7. A reference to a group that does not exist gives 10.
TEST(Regex, CompileErrors) {
  const struct {
    const char *pattern;
    int code;
  } cases[] = {
      {"\\(a", 4},    {"a\\)", 8},        {"[a", 3},    {"[z-a]", 5}, {"a\\{x\\}", 9},
      {"a\\{2", 9},   {"\\(a\\)\\2", 10}, {"ab\\", 2},  {"\\x4", 2},  {"\\x00", 2},
      {"\\x4gab", 7}, {"\\x00ab", 7},     {"[\\x0", 2}, {"\\2", 10},
  };
  for (const auto &c : cases) {
    Regex r;
    EXPECT_EQ(r.comp(c.pattern), c.code) << c.pattern;
    EXPECT_FALSE(r.re.flags & meREGEX_COMPILED) << c.pattern;
    // After a failed compile, executing must simply report no match.
    EXPECT_EQ(meRegexExec(&r.re, "a", 1, 0, 1, 0), 0);
  }
}

TEST(Regex, GroupNestingLimit) {
  std::string ok, deep;
  for (int i = 0; i < 19; ++i) ok += "\\(";
  ok += "a";
  for (int i = 0; i < 19; ++i) ok += "\\)";
  // The twentieth level is one too many.
  deep = "\\(" + ok + "\\)";
  Regex r;
  EXPECT_EQ(r.comp(ok.c_str()), 0);
  EXPECT_EQ(r.find("a"), "0,1");
  EXPECT_EQ(r.comp(deep.c_str()), 12);
}

TEST(Regex, RecompileReusesAndRefreshes) {
  Regex r;
  ASSERT_EQ(r.comp("a\\(b\\)"), 0);
  // An unchanged tree pointer shows that the same pattern and flags skip the compile.
  meRegexItem *tree = r.re.tree;
  EXPECT_EQ(r.comp("a\\(b\\)"), 0);
  EXPECT_EQ(r.re.tree, tree); // nothing redone
  ASSERT_EQ(r.comp("A\\(b\\)", meREGEX_ICASE), 0);
  EXPECT_EQ(r.find("ab"), "0,2");
  ASSERT_EQ(r.comp("x"), 0);
  EXPECT_EQ(r.find("ab"), "none");
  // The group counted for the previous pattern must not survive.
  EXPECT_EQ(r.re.groupCount, 0);
  // A failed compile leaves nothing usable; the next good one works again.
  EXPECT_EQ(r.comp("\\("), 4);
  EXPECT_EQ(r.find("x"), "none");
  // "x" was also the last good pattern, so this shows that the failure in between does not let the
  // old result pass as current.
  ASSERT_EQ(r.comp("x"), 0);
  EXPECT_EQ(r.find("x"), "0,1");
}

// Group 1 could also match less and leave more to group 2 for the same total "0,3"; the earlier
// group takes as much as it can.
TEST(Regex, GroupPositionsFollowLongestPath) {
  Regex r;
  ASSERT_EQ(r.comp("\\(a*\\)\\(a*b\\)"), 0);
  EXPECT_EQ(r.find("aab"), "0,3");
  EXPECT_EQ(r.re.match[1].start, 0);
  EXPECT_EQ(r.re.match[1].end, 2);
  EXPECT_EQ(r.re.match[2].start, 2);
  EXPECT_EQ(r.re.match[2].end, 3);
}

TEST(Regex, ExecFlags) {
  Regex r;
  // The buffer anchors need their flag from the caller: being at offset 0 or at the end of the
  // text is not enough.
  ASSERT_EQ(r.comp("\\`a"), 0);
  EXPECT_EQ(r.find("ab"), "none");
  EXPECT_EQ(r.find("ab", meREGEX_BEGBUFF), "0,1");
  ASSERT_EQ(r.comp("a\\'"), 0);
  EXPECT_EQ(r.find("ba"), "none");
  EXPECT_EQ(r.find("ba", meREGEX_ENDBUFF), "1,2");
  ASSERT_EQ(r.comp("a"), 0);
  EXPECT_EQ(r.find("aba", meREGEX_BACKWARD), "2,3");
  EXPECT_TRUE(r.whole("a"));
  EXPECT_FALSE(r.whole("ab"));
  // Bounds outside the string never match.
  EXPECT_EQ(meRegexExec(&r.re, "a", 1, -1, 1, 0), 0);
  EXPECT_EQ(meRegexExec(&r.re, "a", 1, 0, 2, 0), 0);
  ASSERT_EQ(r.comp("^b"), 0);
  EXPECT_TRUE(r.re.flags & meREGEX_ANCHORED);
  EXPECT_EQ(r.find("b"), "0,1");
  // The empty alternative matches at offset 0, before the x at 1. A search that skipped starts not
  // beginning with x would miss it.
  ASSERT_EQ(r.comp("x\\|"), 0);
  EXPECT_TRUE(r.re.flags & meREGEX_NOFILTER);
  EXPECT_EQ(r.find("ax"), "0,0");
}

TEST(Regex, LongInputDoesNotCrash) {
  Regex r;
  std::string s(200000, 'a');
  // The first alternative runs over the whole text and fails for lack of a b, then the second
  // takes all of it.
  ASSERT_EQ(r.comp("a*b\\|a*"), 0);
  EXPECT_EQ(r.find(s), "0,200000");
  // Deep group repetition gives up cleanly instead of overflowing the stack.
  ASSERT_EQ(r.comp("\\(a\\)*"), 0);
  EXPECT_EQ(r.find(s.substr(0, 100)), "0,100");
  // Past the room for backtracking an attempt counts as no match; a later,
  // shorter start still finds the rest of the run.
  std::string got = r.find(s.substr(0, 8000));
  EXPECT_NE(got, "0,8000");
  EXPECT_TRUE(got == "none" || got.ends_with(",8000")) << got;
}

TEST(Regex, ExponentialPatternEndsAsNoMatch) {
  Regex r;
  ASSERT_EQ(r.comp("\\(a*\\)*b"), 0);
  // A short text must still match, so the limit on attempts may not be set too low.
  EXPECT_EQ(r.find("aaab"), "0,4");
  EXPECT_EQ(r.find(std::string(40, 'a')), "none"); // 2^39 ways: given up, not hung
}

TEST(Regex, ClassHelpers) {
  // A class is 256 bits, one per byte value. Adding merges b into a, and inverting flips each bit,
  // so 0x02 becomes 0xFD.
  unsigned char a[32] = {}, b[32] = {};
  a[0] = 0x02;
  b[1] = 0x01;
  meRegexClassAdd(a, b);
  EXPECT_EQ(a[1], 0x01);
  meRegexClassInvert(a);
  EXPECT_EQ(a[0], 0xFD);
  EXPECT_EQ(a[31], 0xFF);
}

} // namespace

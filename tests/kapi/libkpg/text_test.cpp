/*
 * Checks the string helpers: comparisons and case changes, composing and parsing workspace and
 * repository names, token and pair parsing, generated names, and wildcard lists turned into
 * regular expressions. Most tests compare literal results, and strings or arrays that a helper
 * returns are released by the test.
 */
#include "kpg_mem.h"
#include "kpg_msg.h"
#include "kpg_text.h"

#include "kapi/libkpg/kpg_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using kpgtest::take;

TEST(Text, Compares) {
  const char *a = "abc";
  EXPECT_EQ(kpgStrcmp(a, a), 0);
  // Null against text gives 1 in either order, so the result is no usable sort order when nulls
  // occur.
  EXPECT_EQ(kpgStrcmp(nullptr, "x"), 1);
  EXPECT_EQ(kpgStrcmp("x", nullptr), 1);
  EXPECT_EQ(kpgStricmp(nullptr, "x"), 1);
  EXPECT_EQ(kpgStrcmp("abc", "abd"), -1);
  EXPECT_EQ(kpgStrcmp("\xc3\xa9", "a"), 1); // unsigned bytes
  EXPECT_EQ(kpgStricmp("Hello\xc3\xa9", "hELLO\xc3\xa9"), 0);
  EXPECT_NE(kpgStricmp("\xc3\xa9", "\xc3\x89"), 0); // é and É differ
  EXPECT_EQ(kpgStricmp("ABC", "abc"), 0);
  EXPECT_EQ(kpgStrncmp("abcx", "abcy", 3), 0);
  EXPECT_NE(kpgStrncmp("abcx", "abcy", 4), 0);
  EXPECT_EQ(kpgStrnicmp("ABcx", "abCy", 3), 0);
  // The count may exceed both lengths, as the comparison ends at the terminator.
  EXPECT_EQ(kpgStrnicmp("ab", "AB", 10), 0);
}

TEST(Text, CaseChanges) {
  char s[] = "Abc\xc3\xa9-1";
  EXPECT_TRUE(kpgStrupr(s));
  EXPECT_STREQ(s, "ABC\xc3\xa9-1");
  // The result tells whether a letter changed; the text is already in upper case here.
  EXPECT_FALSE(kpgStrupr(s));
  EXPECT_TRUE(kpgStrlwr(s));
  EXPECT_STREQ(s, "abc\xc3\xa9-1");
  EXPECT_EQ(kpgTolower('Q'), 'q');
  EXPECT_EQ(kpgToupper(0xE9), 0xE9);
}

TEST(Text, WorkspaceNames) {
  char *text = kpgWorkspaceNameCreate("a.prt", "p", nullptr, "p1", nullptr);
  // A null part is left out together with its marker, so no workspace marker appears.
  ASSERT_STREQ(text, "a.prt:RpExt:p:Part:p1");
  char *name, *pattern, *ws, *part, *form;
  kpgWorkspaceNameParse(text, &name, &pattern, &ws, &part, &form);
  EXPECT_EQ(take(name), "a.prt");
  EXPECT_EQ(take(pattern), "p");
  EXPECT_EQ(ws, nullptr);
  EXPECT_EQ(take(part), "p1");
  EXPECT_EQ(form, nullptr);
  // Parsing left text intact, so it can be used again. Without a pointer for the pattern, its
  // marker and value stay in the name, while the part is still cut off.
  kpgWorkspaceNameParse(text, &name, nullptr, nullptr, nullptr, &form);
  EXPECT_EQ(take(name), "a.prt:RpExt:p");
  EXPECT_EQ(form, nullptr);
  std::free(text);
  EXPECT_EQ(kpgWorkspaceNameCreate(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  text = kpgWorkspaceNameCreate("m", nullptr, "W", "P", "F");
  kpgWorkspaceNameParse(text, &name, nullptr, &ws, &part, &form);
  EXPECT_EQ(take(name), "m");
  EXPECT_EQ(take(ws), "W");
  EXPECT_EQ(take(part), "P");
  EXPECT_EQ(take(form), "F");
  std::free(text);
}

TEST(Text, RepositoryNames) {
  char *text = kpgRepositoryNameCreate("n", "db", "prj", nullptr, "d");
  ASSERT_STREQ(text, "n:RepDB:db:RepPrj:prj:RepDsc:d");
  char *name, *db, *prj, *ver, *dsc;
  EXPECT_EQ(kpgRepositoryNameParse(text, &name, &db, &prj, &ver, &dsc), 1);
  EXPECT_EQ(take(name), "n");
  EXPECT_EQ(take(db), "db");
  EXPECT_EQ(take(prj), "prj");
  EXPECT_EQ(ver, nullptr);
  EXPECT_EQ(take(dsc), "d");
  std::free(text);
  // A name followed by just a database is refused with -1. Text without markers gives 0 and a null
  // name, not a copy of the text.
  EXPECT_EQ(kpgRepositoryNameParse("x:RepDB:y", &name, &db, &prj, &ver, &dsc), -1);
  EXPECT_EQ(kpgRepositoryNameParse("plain", &name, &db, &prj, &ver, &dsc), 0);
  EXPECT_EQ(name, nullptr);
}

TEST(Text, ParsePairs) {
  char **from = nullptr, **to = nullptr;
  // Blanks around the separator are skipped, quotes are removed, and "\x41" becomes "A".
  ASSERT_EQ(kpgStringParsePairs("\"#\"=\"_\" , \"a b\"=\"\\x41\"", &from, &to, ','), 2);
  EXPECT_STREQ(from[0], "#");
  EXPECT_STREQ(to[0], "_");
  EXPECT_STREQ(from[1], "a b");
  EXPECT_STREQ(to[1], "A");
  kpgStringArrayFree(2, from);
  kpgStringArrayFree(2, to);
  EXPECT_EQ(kpgStringParsePairs("", &from, &to, ','), 0);
  // from still held the array freed above, so this shows that the parser resets its outputs even
  // when it finds nothing.
  EXPECT_EQ(from, nullptr);
  // In order: open quote, missing value, blank in an unquoted word, text after a closing quote,
  // lone backslash, half a hex escape, open quote after an empty left side.
  const char *bad[] = {"\"a=b", "a=", "a b=c", "a=\"b\" x", "a=b\\", "a=\\x4", "=\"x"};
  for (const char *text : bad) {
    EXPECT_EQ(kpgStringParsePairs(text, &from, &to, ','), -1) << text;
    EXPECT_EQ(from, nullptr);
    EXPECT_EQ(to, nullptr);
  }
  // An overlong value makes the whole parse fail instead of being cut.
  std::string huge = "a=" + std::string(5000, 'x');
  EXPECT_EQ(kpgStringParsePairs(huge.c_str(), &from, &to, ','), -1);
}

// Each call moves p past the token and its separator. "\t" and "\n" become control characters,
// "\q" just loses its backslash, and 0 reports that nothing is left.
TEST(Text, GetTokenEscapes) {
  char buffer[KPG_TOKEN_SIZE];
  const char *p = " 'x\\ty'  ; \\q\\n ;";
  EXPECT_EQ(kpgStringGetToken(&p, ';', buffer), 1);
  EXPECT_STREQ(buffer, "x\ty");
  EXPECT_EQ(kpgStringGetToken(&p, ';', buffer), 1);
  EXPECT_STREQ(buffer, "q\n");
  EXPECT_EQ(kpgStringGetToken(&p, ';', buffer), 0);
}

TEST(Text, RandomNames) {
  char *a = kpgStringCreateRandom(8);
  char *b = kpgStringCreateRandom(8);
  ASSERT_EQ(std::strlen(a), 8u);
  for (const char *p = a; *p; ++p) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*p)));
  EXPECT_EQ(kpgStringCreateRandom(0), nullptr);
  // Equal names are the expected outcome for two calls within one second; a difference skips the
  // test instead of failing it. Both strings are freed first because GTEST_SKIP returns.
  bool same = std::string(a) == b;
  std::free(a);
  std::free(b);
  if (!same) GTEST_SKIP() << "second changed between calls";
}

TEST(Text, WildcardExpressions) {
  // While this variable is set, patterns are compiled without the wildcard translation checked
  // here.
  unsetenv("QXLENS_REGEX_DONT_MODIFY_STR");
  meRegex *re = RegexFromStr(" *.prt, a?c ", ",", 0);
  ASSERT_NE(re, nullptr);
  // Tokens are trimmed, each becomes a group, and the groups are joined as alternatives. "*" turns
  // into ".*", "?" into "." and "." into "\.".
  EXPECT_STREQ(re->pattern, "\\(.*\\.prt\\)\\|\\(a.c\\)");
  EXPECT_EQ(kpgRegexCompare(re, "x.prt"), 1);
  EXPECT_EQ(kpgRegexCompare(re, "abc"), 1);
  EXPECT_EQ(kpgRegexCompare(re, "x.PRT"), 0);
  // The whole string has to match, not just its first three characters.
  EXPECT_EQ(kpgRegexCompare(re, "abcd"), 0);
  kpgRegexFree(&re);
  EXPECT_EQ(re, nullptr);
  // Freeing again is allowed because the first call set the pointer to null.
  kpgRegexFree(&re);

  re = RegexFromStr("*.txt", ",", 0x100); // only the low byte counts
  EXPECT_EQ(kpgRegexCompare(re, "a.txt"), 1);
  EXPECT_EQ(kpgRegexCompare(re, "a.txt.bak"), 0);
  EXPECT_EQ(kpgRegexCompare(re, "A.TXT"), 0);
  kpgRegexFree(&re);

  re = RegexFromStr("*.TXT", ",", 1);
  EXPECT_EQ(kpgRegexCompare(re, "a.txt"), 1);
  kpgRegexFree(&re);

  re = RegexFromStr("x$y", ",", 0);
  EXPECT_STREQ(re->pattern, "\\(x\\$y\\)");
  EXPECT_EQ(kpgRegexCompare(re, "x$y"), 1);
  EXPECT_EQ(kpgRegexCompare(re, "x"), 0);
  kpgRegexFree(&re);

  re = RegexFromStr("a,, ,b", ",", 0);
  // The empty token between adjacent commas is skipped, but the one holding a blank is trimmed to
  // an empty group.
  EXPECT_STREQ(re->pattern, "\\(a\\)\\|\\(\\)\\|\\(b\\)");
  kpgRegexFree(&re);

  re = RegexFromStr(",,", ",", 0); // no tokens: the empty pattern
  EXPECT_EQ(kpgRegexCompare(re, ""), 1);
  EXPECT_EQ(kpgRegexCompare(re, "a"), 0);
  kpgRegexFree(&re);

  EXPECT_EQ(RegexFromStr(nullptr, ",", 0), nullptr);
  EXPECT_EQ(kpgRegexCompare(nullptr, "a"), -1);
}

TEST(Text, WildcardCompileFailureIsErrorOne) {
  setenv("QXLENS_REGEX_DONT_MODIFY_STR", "", 1);
  meRegex *re = RegexFromStr("a\\(b", ",", 0);
  EXPECT_EQ(re, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 1);
  // The last code is 1 for a failed compile; the compiler's own code, 4 for an unclosed group,
  // appears in the message after the pattern.
  EXPECT_NE(std::strstr(kpgErrorGetLastMessage(), "[a\\(b][4]"), nullptr);
  re = RegexFromStr("a.c", ",", 0); // compiled as it is
  EXPECT_STREQ(re->pattern, "a.c");
  kpgRegexFree(&re);
  unsetenv("QXLENS_REGEX_DONT_MODIFY_STR");
  re = RegexFromStr("[x", ",", 0); // '[' keeps its pattern meaning
  EXPECT_EQ(re, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), 1);
}

} // namespace

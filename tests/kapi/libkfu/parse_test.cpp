// Token parser: keywords, numbers, punctuation, comments, strings with escapes,
// raw text, typed number reads and damaged input.
#include "kfu_testutil.h"

#include <gtest/gtest.h>

using namespace kfutest;

namespace {

// Feeds short texts to the kfuFile token parser and checks the returned codes together with what
// the handle holds after each token: its text, numeric values and line. Parse::open stores the
// text in a scratch file and opens it with a table that maps keywords to the ids declared here;
// they start at 1 because id 0 marks the table's end. Tokens are then pulled strictly in input
// order. A test that opens a second text first closes the handle and sets it to null, because open
// overwrites the pointer and TearDown closes whatever is left.
enum { K_WIDTH = 1, K_SOLID, K_FACE };

// The names are in lower case because the same table is also used with KFU_PARSE_NOCASE, where an
// upper case letter in a table is a fatal error.
kfuToken keywords[] = {
    {K_WIDTH, 0, "width"}, {K_SOLID, 0, "solid"}, {K_FACE, 0, "face"}, {0, 0, ""}};

class Parse : public Fixture {
 protected:
  // Also runs after a failed assertion, so a handle left open by any test is closed before the
  // base class finishes.
  void TearDown() override {
    if (file) kfuFileClose(file);
    Fixture::TearDown();
  }
  // Reuses one file name, so each call replaces the previous input. The three null arguments leave
  // the character classes at the parser's defaults.
  kfuFile *open(const std::string &text, uint32_t flags = 0) {
    std::string path = dir.path("in.txt");
    kitWriteFile(path, text);
    file = kfuFileParseOpen(path.c_str(), nullptr, flags, nullptr, nullptr, nullptr, keywords);
    return file;
  }
  // Takes the length from the handle instead of looking for a terminator; needs an open handle.
  std::string text() const {
    return std::string(file->token, static_cast<size_t>(file->tokenLength));
  }

  kfuFile *file = nullptr;
};

TEST_F(Parse, KeywordPunctuationAndNumber) {
  // No blanks are needed between tokens: "=" ends the keyword, and 12.5e-3 is one number, 0.0125.
  // "height" is not in the table and so comes back as a plain word.
  ASSERT_NE(open("width=12.5e-3 {height}"), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), K_WIDTH);
  EXPECT_EQ(kfuFileParseNextToken(file), '=');
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_NUMBER);
  EXPECT_DOUBLE_EQ(file->tokenDouble, 0.0125);
  EXPECT_EQ(kfuFileParseNextToken(file), '{');
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "height");
  EXPECT_EQ(kfuFileParseNextToken(file), '}');
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_EOF);
  EXPECT_STREQ(kfuFileParseTokenName(file), "PARSER_EOF");
}

// Here first is the code expected for the first token; value and uvalue are compared only when
// that code is KFU_PARSE_NUMBER.
struct NumberCase {
  const char *input;
  int first;
  double value;
  unsigned int uvalue;
};

TEST_F(Parse, NumberForms) {
  // Edge forms: D works as an exponent letter (1.5D2 is 150), an exponent letter without digits
  // leaves the number valid (7e is 7), and a sign counts as part of a number only when one
  // follows. The unsigned value drops the fraction, so .25 gives 0, and -.5 gives 0 too.
  const NumberCase cases[] = {
      {"0x1F", KFU_PARSE_NUMBER, 31, 31},
      {"1.5D2", KFU_PARSE_NUMBER, 150, 150},
      {"- ", '-', 0, 0},
      {"-.5", KFU_PARSE_NUMBER, -0.5, 0},
      {".25", KFU_PARSE_NUMBER, 0.25, 0},
      {"7e", KFU_PARSE_NUMBER, 7, 7},
      {"42", KFU_PARSE_NUMBER, 42, 42},
      {"+e5", KFU_PARSE_WORD, 0, 0},
      {"1e+3", KFU_PARSE_NUMBER, 1000, 1000},
  };
  for (const auto &c : cases) {
    ASSERT_NE(open(c.input), nullptr);
    EXPECT_EQ(kfuFileParseNextToken(file), c.first) << c.input;
    if (c.first == KFU_PARSE_NUMBER) {
      EXPECT_DOUBLE_EQ(file->tokenDouble, c.value) << c.input;
      EXPECT_EQ(file->tokenUInt, c.uvalue) << c.input;
    }
    kfuFileClose(file);
    file = nullptr;
  }
  ASSERT_NE(open("-x"), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), '-');
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "x");
}

TEST_F(Parse, CaseInsensitiveKeywords) {
  ASSERT_NE(open("SOLID Face", KFU_PARSE_NOCASE), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), K_SOLID);
  // Only the lookup ignores case; the token text keeps the spelling of the input.
  EXPECT_EQ(text(), "SOLID");
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  kfuFileClose(file);
  file = nullptr;
  ASSERT_NE(open("SOLID"), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
}

TEST_F(Parse, UpperCaseTableWithCaseInsensitiveParserIsFatal) {
  kfuToken bad[] = {{1, 0, "Solid"}, {0, 0, ""}};
  kitWriteFile(dir.path("t"), "solid");
  // The statement runs in a child process that is expected to abort, so no handle is left open in
  // this one.
  EXPECT_DEATH(kfuFileParseOpen(dir.path("t").c_str(), nullptr, KFU_PARSE_NOCASE, nullptr, nullptr,
                                nullptr, bad),
               "Found upper case letter in kfu case insensitive token");
}

TEST_F(Parse, CommentsAndLineNumbers) {
  ASSERT_NE(open("/* block\ncomment\n*/ face # line comment\nsolid"), nullptr);
  // Comment delimiters are registered on the open handle and must be in place before the first
  // token is read. A null end delimiter makes the comment run to the end of the line.
  kfuFileParseAddComment(file, "/*", "*/");
  kfuFileParseAddComment(file, "#", nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  // Newlines inside the block comment count: "face" stands on the third line.
  EXPECT_EQ(file->line, 3u);
  EXPECT_EQ(kfuFileParseNextToken(file), K_SOLID);
  EXPECT_EQ(file->line, 4u);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_EOF);
  // Delimiters of three characters abort the program, while those of one and two characters are
  // accepted above.
  EXPECT_DEATH(kfuFileParseAddComment(file, "///", nullptr), "Invalid start comment");
  EXPECT_DEATH(kfuFileParseAddComment(file, "//", "***"), "Invalid end comment");
}

// Delimiters above 0x7F (Latin-1 section sign, guillemets) must match like ASCII ones.
TEST_F(Parse, CommentsWithBytesAboveAscii) {
  // Where char is signed, byte 0xA7 is -89 as a char but 167 as an unsigned byte, so a comparison
  // that mixes the two forms would never match.
  ASSERT_NE(open("\xa7 note\nface \xab\xab skipped \xbb\xbb solid"), nullptr);
  kfuFileParseAddComment(file, "\xa7", nullptr);
  kfuFileParseAddComment(file, "\xab\xab", "\xbb\xbb");
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  EXPECT_EQ(file->line, 2u);
  EXPECT_EQ(kfuFileParseNextToken(file), K_SOLID);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_EOF);
}

TEST_F(Parse, StringsWithEscapesAndJoining) {
  // Once the C++ escapes are resolved, the parser sees \0x41 (hex, "A"), \102 (octal, "B"), \n and
  // \". Without KFU_PARSE_JOIN the neighbouring string stays a token of its own.
  ASSERT_NE(open("\"a\\0x41\\102\\n\\\"\" \"next\"", KFU_PARSE_ESCAPES), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "aAB\n\"");
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "next");
  kfuFileClose(file);
  file = nullptr;
  // Joining drops the blanks between the two strings but keeps the one inside the first.
  ASSERT_NE(open("\"one \"  \"two\" face", KFU_PARSE_ESCAPES | KFU_PARSE_JOIN), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "one two");
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  kfuFileClose(file);
  file = nullptr;
  // Without KFU_PARSE_ESCAPES the backslash and the n stay two separate characters.
  ASSERT_NE(open("\"raw \\n text\""), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "raw \\n text");
}

TEST_F(Parse, BadEscapesAreReportedAndReadingGoesOn) {
  // One case per failing position: first and second hex digit (2005, 2006), first, second and
  // third octal digit (2009, 2008, 2007), and an unknown letter (2010). The string still comes
  // back as a word.
  struct {
    const char *input;
    int code;
  } cases[] = {{"\"\\0xZ1\"", 2005}, {"\"\\0x1Z\"", 2006}, {"\"\\9\"", 2009},
               {"\"\\18\"", 2008},   {"\"\\118\"", 2007},  {"\"\\q\"", 2010}};
  for (const auto &c : cases) {
    // Cleared for each round, so a code left by the previous case cannot pass for this one.
    kpgErrorClearLast();
    ASSERT_NE(open(c.input, KFU_PARSE_ESCAPES), nullptr);
    EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD) << c.input;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.input;
    kfuFileClose(file);
    file = nullptr;
  }
}

TEST_F(Parse, UnterminatedStringsEndInErrors) {
  ASSERT_NE(open("\"never closed", KFU_PARSE_ESCAPES), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_ERROR);
  EXPECT_STREQ(kfuFileParseTokenName(file), "PARSER_ERROR");
  kfuFileClose(file);
  file = nullptr;
  // Raw strings are tried as well as escaped ones, since both forms have to notice the end of
  // input.
  ASSERT_NE(open("\"never closed"), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_ERROR);
}

TEST_F(Parse, TypedNumberReads) {
  ASSERT_NE(open("1 2.5 3 4 -1 2.5 7"), nullptr);
  double d[2];
  EXPECT_EQ(kfuFileParseReadDoubles(file, 2, d), 0);
  EXPECT_EQ(d[1], 2.5);
  int i[2];
  EXPECT_EQ(kfuFileParseReadInts(file, 2, i), 0);
  EXPECT_EQ(i[0], 3);
  unsigned int u;
  // -1 does not fit an unsigned read and 2.5 does not fit an integer read. Each failure still
  // consumes its token, which is why the float read below gets 7.
  EXPECT_EQ(kfuFileParseReadUInts(file, 1, &u), -1);
  EXPECT_EQ(kfuFileParseReadInts(file, 1, i), -1);
  float f;
  EXPECT_EQ(kfuFileParseReadFloats(file, 1, &f), 0);
  EXPECT_EQ(f, 7.0f);
  EXPECT_EQ(kfuFileParseReadFloats(file, 1, &f), -1);
}

TEST_F(Parse, PushBackExpectSkipAndRawLines) {
  ASSERT_NE(open("face solid rest of line\r\nnext"), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  EXPECT_EQ(kfuFileParseUngetToken(file), 0);
  // Only one token can be pushed back; a second call without a read in between fails.
  EXPECT_EQ(kfuFileParseUngetToken(file), -1);
  EXPECT_EQ(kfuFileParseExpect(file, K_FACE), 0);
  EXPECT_EQ(kfuFileParseSkip(file), 0);
  // Raw reading starts right behind the last token, so the leading blank is kept, while both bytes
  // of the \r\n line end are dropped.
  EXPECT_EQ(kfuFileParseReadLine(file), 0);
  EXPECT_EQ(text(), " rest of line");
  // Stops at the given character and leaves it out of the text. What then remains has no line end,
  // so the line read below fails, and after it there is no token to skip.
  EXPECT_EQ(kfuFileParseReadUntil(file, 'x'), 0);
  EXPECT_EQ(text(), "ne");
  EXPECT_EQ(kfuFileParseReadLine(file), -1);
  EXPECT_EQ(kfuFileParseSkip(file), -1);
}

TEST_F(Parse, LookupOfTheCurrentText) {
  // Quoting keeps a keyword from being recognised; the explicit lookup matches the text against
  // the table afterwards and stores the id in the handle.
  ASSERT_NE(open("\"width\""), nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(kfuFileParseLookupToken(file), K_WIDTH);
  EXPECT_EQ(file->tokenId, K_WIDTH);
}

TEST_F(Parse, CustomCharacterClasses) {
  std::string path = dir.path("c.txt");
  kitWriteFile(path, "a;b ;");
  // The three strings are, in order, blanks, word characters and single-character tokens, so "a;b
  // ;" splits into four tokens.
  file = kfuFileParseOpen(path.c_str(), nullptr, 0, " ", "ab", ";", keywords);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), "a");
  EXPECT_EQ(kfuFileParseNextToken(file), ';');
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(kfuFileParseNextToken(file), ';');
}

TEST_F(Parse, GzipInputAndLongWords) {
  std::string word(3000, 'w');
  kitWriteFile(dir.path("g.gz"), gzipOf("face " + word + " 3"));
  // No flag announces the compression; the parser reads gzip input like plain text.
  file =
      kfuFileParseOpen(dir.path("g.gz").c_str(), nullptr, 0, nullptr, nullptr, nullptr, keywords);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(text(), word);
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_NUMBER);
}

// A token is bounded: one byte past the handle's bound is error 2034 and a parse
// error, whatever form the token has; the bound itself is read.
TEST_F(Parse, TokensPastTheBoundAreErrors) {
  const int bound = 1000;
  const std::string full(bound, '7');
  // Each text yields 1001 token bytes against a bound of 1000. The escaped cases reach the bound
  // with plain characters and exceed it with the single byte their escape produces, such as \101
  // for "A".
  struct Case {
    const char *name;
    std::string text;
    uint32_t flags;
    bool line;
  } cases[] = {
      {"word", "w" + full, 0, false},
      {"number", "1" + full, 0, false},
      {"raw string", "\"" + full + "x\"", 0, false},
      {"escaped string", "\"" + full + "\\n\"", KFU_PARSE_ESCAPES, false},
      {"octal escape", "\"" + full + "\\101\"", KFU_PARSE_ESCAPES, false},
      {"hex escape", "\"" + full + "\\0x41\"", KFU_PARSE_ESCAPES, false},
      {"line", full + "x\n", 0, true},
  };
  for (const Case &c : cases) {
    ASSERT_NE(open(c.text + " face", c.flags), nullptr) << c.name;
    // The bound belongs to the handle, so it is set after opening and before the first read.
    file->tokenLimit = bound;
    kpgErrorClearLast();
    int got = c.line ? kfuFileParseReadLine(file) : kfuFileParseNextToken(file);
    EXPECT_EQ(got, KFU_PARSE_ERROR) << c.name;
    EXPECT_EQ(kpgErrorGetLastCode(), 2034) << c.name;
    // The byte past the bound is not stored: the length stops at 1000.
    EXPECT_EQ(file->tokenLength, bound) << c.name;
    kfuFileClose(file);
    file = nullptr;
  }
  // One "w" and 999 digits make exactly 1000 bytes, which still pass, and the next token is read
  // normally.
  ASSERT_NE(open("w" + full.substr(1) + " face"), nullptr);
  file->tokenLimit = bound;
  EXPECT_EQ(kfuFileParseNextToken(file), KFU_PARSE_WORD);
  EXPECT_EQ(file->tokenLength, bound);
  EXPECT_EQ(kfuFileParseNextToken(file), K_FACE);
}

} // namespace

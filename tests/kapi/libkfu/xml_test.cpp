// XML token reader: tokens with keyword ids, entities, empty elements, skipped
// markup, errors with their texts and line numbers, damaged files.
#include "kfu_testutil.h"

#include <gtest/gtest.h>

using namespace kfutest;

namespace {

// Ids start at 1 because the reader reports 0 for a name that the table doesn't hold.
enum { T_JOB = 1, T_FILE, T_NAME, T_SIZE, T_BR };

// The reader is handed a bare pointer to this table, so the row with id 0 has to stay last as its
// end mark. New keywords go above it.
kfuToken table[] = {{T_JOB, 0, "job"},   {T_FILE, 0, "file"}, {T_NAME, 0, "name"},
                    {T_SIZE, 0, "size"}, {T_BR, 0, "br"},     {0, 0, ""}};

// A copy of what the handle shows for one token. The text is copied out, so a list of tokens stays
// valid after the file is closed.
struct Token {
  int kind;
  int id;
  std::string text;
  bool operator==(const Token &o) const { return kind == o.kind && id == o.id && text == o.text; }
};

// gtest finds this operator by argument lookup and uses it to print both lists when a comparison
// fails, so it must stay in the same namespace as Token.
std::ostream &operator<<(std::ostream &os, const Token &t) {
  return os << "{" << t.kind << "," << t.id << ",\"" << t.text << "\"}";
}

class Xml : public Fixture {
 protected:
  // Each call overwrites the same in.xml, and plain and gzip input go through the same open call.
  // The caller has to check the handle for null and close it.
  kfuFile *open(const std::string &text, bool packed = false) {
    std::string path = dir.path("in.xml");
    kitWriteFile(path, packed ? gzipOf(text) : text);
    return kfuXmlOpen(path.c_str(), nullptr, 0, table);
  }

  // All tokens up to the end or the first error (included).
  std::vector<Token> tokens(const std::string &text, bool packed = false) {
    std::vector<Token> out;
    kfuFile *file = open(text, packed);
    if (!file) {
      // A failed open becomes a list with a single error token, so callers can use back() without
      // a special case. lastLine keeps its earlier value on this path.
      out.push_back({KFU_XML_ERROR, 0, ""});
      return out;
    }
    for (;;) {
      int kind = kfuXmlNextToken(file);
      bool hasText = kind == KFU_XML_ATTRIBUTE || kind == KFU_XML_TEXT;
      // The id is taken from the handle just for starts, ends and attributes, and the text just
      // for attributes and texts. Other tokens get 0 or an empty text, so whatever the handle
      // holds at that moment can't disturb a comparison.
      out.push_back(
          {kind,
           kind == KFU_XML_START || kind == KFU_XML_END || kind == KFU_XML_ATTRIBUTE ? file->tokenId
                                                                                     : 0,
           hasText ? std::string(file->token, static_cast<size_t>(file->tokenLength)) : ""});
      // The negative kind has already been stored when the loop stops, so a list ends with either
      // the end of data or the error.
      if (kind < 0) break;
    }
    // The line has to be read before the close, since the handle can't be used afterwards.
    lastLine = static_cast<int>(file->line);
    kfuFileClose(file);
    return out;
  }

  // Line number the reader had reached when tokens() stopped; the error cases compare it with the
  // line given in the message.
  int lastLine = 0;
};

TEST_F(Xml, ElementAttributeTextAndEnd) {
  // The kinds are written as numbers: 1 start, 2 end, 3 attribute, 4 text, -2 end of data. The
  // text loses its outer blanks and newline but keeps the inner one, and the ">" of the start tag
  // gives no token of its own.
  std::vector<Token> expected = {
      {1, T_JOB, ""}, {3, T_NAME, "x"}, {4, 0, "hi there"}, {2, T_JOB, ""}, {-2, 0, ""}};
  EXPECT_EQ(tokens("<job name=\"x\">  hi there \n</job>"), expected);
  EXPECT_EQ(tokens("<job name=\"x\">  hi there \n</job>", true), expected) << "gzip input";
}

TEST_F(Xml, EmptyElements) {
  // "/>" yields an end token with the id of its own element, after the attributes. Callers
  // therefore see the same sequence as for a start tag and a separate end tag.
  EXPECT_EQ(
      tokens("<file name=\"a\" size=\"3\"/>"),
      (std::vector<Token>{
          {1, T_FILE, ""}, {3, T_NAME, "a"}, {3, T_SIZE, "3"}, {2, T_FILE, ""}, {-2, 0, ""}}));
  EXPECT_EQ(tokens("<job><br/></job>"),
            (std::vector<Token>{
                {1, T_JOB, ""}, {1, T_BR, ""}, {2, T_BR, ""}, {2, T_JOB, ""}, {-2, 0, ""}}));
}

TEST_F(Xml, EntitiesInQuotedValuesOnly) {
  // In the quoted value &#65; becomes "A" and &#10; a newline, while the unknown &bogus; is kept
  // as written. The unquoted size value keeps its &amp; undecoded.
  auto got = tokens("<file name=\"&lt;&#65;&amp;&quot;&gt;&#10;&bogus;\" size=a&amp;b>");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1].text, "<A&\">\n&bogus;");
  EXPECT_EQ(got[2].text, "a&amp;b");
}

TEST_F(Xml, TextBeginningWithAQuote) {
  // A text that opens with a quote ends at the matching quote and loses both, so one run of
  // characters comes back as two text tokens.
  EXPECT_EQ(tokens("<job>\"quoted\" rest</job>"),
            (std::vector<Token>{
                {1, T_JOB, ""}, {4, 0, "quoted"}, {4, 0, "rest"}, {2, T_JOB, ""}, {-2, 0, ""}}));
}

TEST_F(Xml, DeclarationsAndCommentsAreSkipped) {
  // The comment holds "--" and "<" to show that just "-->" ends it. The comment inside job must
  // not leave an empty text token between start and end.
  auto got =
      tokens("<?xml version=\"1.0\"?>\n<!DOCTYPE job>\n<!-- a -- b < c -->\n<job><!--x--></job>");
  EXPECT_EQ(got, (std::vector<Token>{{1, T_JOB, ""}, {2, T_JOB, ""}, {-2, 0, ""}}));
}

TEST_F(Xml, UnknownNamesGetIdZero) {
  auto got = tokens("<other>t</other>");
  EXPECT_EQ(got, (std::vector<Token>{{1, 0, ""}, {4, 0, "t"}, {2, 0, ""}, {-2, 0, ""}}));
  // The inside-a-tag state is keyed on the id: an unknown element's attribute
  // comes back as text and its ">" is an error.
  auto odd = tokens("<other a=\"1\">");
  // Three tokens: the start with id 0, the attribute as text, then the error at ">". It is the
  // same code, 2025, that a stray ">" after plain text gives.
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[1].kind, KFU_XML_TEXT);
  EXPECT_EQ(odd[2].kind, KFU_XML_ERROR);
  EXPECT_EQ(kpgErrorGetLastCode(), 2025);
}

// One damaged input with what it must produce. The message is a printf format whose single %s
// takes the path of the input file.
struct ErrorCase {
  const char *input;
  int code;
  const char *message;
  int line;
};

TEST_F(Xml, ErrorsWithTheirTextsAndLines) {
  const ErrorCase cases[] = {
      {"<job <", 2020, "Unexpected '<' in file %s on line 1\n", 1},
      {"<!-- never closed", 2021, "Unexpected <EOF> in file %s on line 1\n", 1},
      {"<?xml never closed", 2022, "Unexpected <EOF> in file %s on line 1\n", 1},
      {"<job></job x>", 2023, "expected '>' in file %s on line 1\n", 1},
      {"\n<job", 2024, "Unexpected <EOF> in file %s on line 2\n", 2},
      {"text>", 2025, "Unexpected '>' in file %s on line 1\n", 1},
      {"<job /x>", 2026, "Expected '>' in file %s on line 1\n", 1},
      {"<job name =\"x\">", 2027, "Expected '=' in file %s on line 1\n", 1},
      {"<job\n\nname=\"x", 2028, "Unexpected <EOF> in file %s on line 3\n", 3},
      {"<job>\ntext", 2029, "Unexpected <EOF> in file %s on line 2\n", 2},
  };
  for (const auto &c : cases) {
    // Clearing first keeps the code and message of the previous case from satisfying this one.
    kpgErrorClearLast();
    auto got = tokens(c.input);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().kind, KFU_XML_ERROR) << c.input;
    EXPECT_EQ(kpgErrorGetLastCode(), c.code) << c.input;
    char expected[512];
    snprintf(expected, sizeof expected, c.message, dir.path("in.xml").c_str());
    EXPECT_STREQ(kpgErrorGetLastMessage(), expected) << c.input;
    EXPECT_EQ(lastLine, c.line) << c.input;
  }
}

TEST_F(Xml, ErrorReportComposesCurrentAndExpected) {
  kfuFile *file = open("<job name=\"v\">\n<file>");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(kfuXmlNextToken(file), KFU_XML_START);
  // A consumer calls this when a valid token isn't the one it wanted. The message joins the
  // handle's current token with the wanted kind and id, and the -1 can be passed straight on as
  // the caller's own result.
  EXPECT_EQ(kfuXmlError(file, KFU_XML_START, T_FILE), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 2019);
  std::string path = dir.path("in.xml");
  EXPECT_EQ(std::string(kpgErrorGetLastMessage()),
            "Unexpected token <job> in file " + path + " on line 1 - expected token <file>\n");
  // Reporting an error doesn't move or stop the reader; the next call goes on with the attribute.
  ASSERT_EQ(kfuXmlNextToken(file), KFU_XML_ATTRIBUTE);
  kfuXmlError(file, KFU_XML_END, T_JOB);
  EXPECT_EQ(std::string(kpgErrorGetLastMessage()),
            "Unexpected attribute name in file " + path + " on line 1 - expected token </job>\n");
  ASSERT_EQ(kfuXmlNextToken(file), KFU_XML_START);
  EXPECT_EQ(file->line, 2u);
  // The reader doesn't match starts with ends: job and file are both still open here, yet the
  // result is the end of data and not an error.
  ASSERT_EQ(kfuXmlNextToken(file), KFU_XML_EOF);
  kfuXmlError(file, KFU_XML_TEXT, 0);
  EXPECT_EQ(std::string(kpgErrorGetLastMessage()),
            "Unexpected [EOF] in file " + path + " on line 2 - expected a value\n");
  // An id that no table row has, set by hand to reach the fallback name.
  file->tokenId = 99;
  EXPECT_STREQ(kfuXmlTokenName(file), "<UNKNOWN>");
  kfuFileClose(file);
}

// The same document through xmllint and Python's ElementTree: both accept it
// and ElementTree sees the elements, attributes and texts that we read.
TEST_F(Xml, AgreesWithOutsideParsers) {
  std::string path = dir.path("doc.xml");
  kitWriteFile(path,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- job file -->\n"
               "<job name=\"a &lt;b&gt; &amp; &quot;c&quot; &#65;\">\n"
               "  <file name=\"x.txt\" size=\"12\">first text</file>\n"
               "  <file name=\"y.txt\"/>\n  tail text\n  <br/>\n</job>\n");
  RunResult lint = run({"xmllint", "--noout", path});
  EXPECT_EQ(lint.status, 0) << lint.output;
  // The script prints one line per item: "<" start, "@" attribute, "T" text, "/" end. ElementTree
  // keeps text that follows a child in the child's tail, so the tail is printed after the child's
  // end to match reading order.
  RunResult tree = python(
      "import sys, xml.etree.ElementTree as ET\n"
      "out = []\n"
      "def walk(e):\n"
      "    out.append('<' + e.tag)\n"
      "    out.extend('@%s=%s' % kv for kv in e.attrib.items())\n"
      "    if e.text and e.text.strip(): out.append('T' + e.text.strip())\n"
      "    for c in e:\n"
      "        walk(c)\n"
      "        if c.tail and c.tail.strip(): out.append('T' + c.tail.strip())\n"
      "    out.append('/' + e.tag)\n"
      "walk(ET.parse(sys.argv[1]).getroot())\n"
      "print('\\n'.join(out))\n",
      {path});
  ASSERT_EQ(tree.status, 0) << tree.output;
  kfuFile *file = kfuXmlOpen(path.c_str(), nullptr, 0, table);
  ASSERT_NE(file, nullptr);
  std::string ours;
  for (int kind; (kind = kfuXmlNextToken(file)) > 0;) {
    std::string text(file->token, static_cast<size_t>(file->tokenLength));
    if (kind == KFU_XML_START) ours += std::string("<") + kfuXmlTokenName(file) + "\n";
    if (kind == KFU_XML_END) ours += std::string("/") + kfuXmlTokenName(file) + "\n";
    if (kind == KFU_XML_ATTRIBUTE)
      ours += std::string("@") + kfuXmlTokenName(file) + "=" + text + "\n";
    if (kind == KFU_XML_TEXT) ours += "T" + text + "\n";
  }
  // The loop stops on an error as well as on the end of data, so this check tells the two apart.
  EXPECT_EQ(file->tokenKind, KFU_XML_EOF);
  kfuFileClose(file);
  EXPECT_EQ(ours, tree.output);
}

TEST_F(Xml, DecodeString) {
  char buffer[32];
  EXPECT_TRUE(kfuXmlDecodeString("a&amp;b", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "a&b");
  // Three bytes hold "a", "&" and the terminator. The "b" no longer fits, so the call returns
  // false but leaves a terminated string with what did fit.
  EXPECT_FALSE(kfuXmlDecodeString("a&amp;b", buffer, 3));
  EXPECT_STREQ(buffer, "a&");
  EXPECT_TRUE(kfuXmlDecodeString("&lt;&gt;&quot;&apos;&x", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "<>\"'&x");
}

TEST_F(Xml, InitRefusesWriteHandlesAndMissingTables) {
  kfuFile *writer = kfuFileOpenWrite(dir.path("w.xml").c_str(), 0);
  // After the refusal the handle still belongs to the caller, who has to close it.
  EXPECT_EQ(kfuXmlInit(writer, 0, table), -1);
  kfuFileClose(writer);
  EXPECT_EQ(kfuXmlOpen(dir.path("w.xml").c_str(), nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(kfuXmlInit(nullptr, 0, table), -1);
}

TEST_F(Xml, LongValuesGrowTheTokenBuffer) {
  std::string value(5000, 'v');
  auto got = tokens("<job name=\"" + value + "\">" + value + "</job>");
  // Exactly five tokens, so neither the value nor the text was split into pieces: start,
  // attribute, text, end, end of data.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1].text, value);
  EXPECT_EQ(got[2].text, value);
}

// A value, a name or a text past the handle's token bound ends the reader with
// error 2034; by default the bound lies far below the int range.
TEST_F(Xml, TokensPastTheBoundAreErrors) {
  // One character more than the limit of 300 set below. The list also has a comment, since skipped
  // markup counts against the bound too.
  const std::string full(301, 'v');
  const std::string cases[] = {"<job name=\"" + full + "\"/>",
                               "<job " + full + "=\"1\"/>",
                               "<job>" + full + "</job>",
                               "<" + full + "/>",
                               "</" + full + ">",
                               "<!-- " + full + " -->"};
  for (const std::string &text : cases) {
    kfuFile *file = open(text);
    ASSERT_NE(file, nullptr);
    // The limit is a field of the handle, so it has to be lowered after the open and before the
    // first token is read.
    file->tokenLimit = 300;
    kpgErrorClearLast();
    int kind;
    while ((kind = kfuXmlNextToken(file)) > 0) {
    }
    EXPECT_EQ(kind, KFU_XML_ERROR) << text.substr(0, 12);
    EXPECT_EQ(kpgErrorGetLastCode(), 2034) << text.substr(0, 12);
    kfuFileClose(file);
  }
  kpgErrorClearLast();
  auto got = tokens("<job name=\"" + std::string(KFU_TOKEN_LIMIT + 1, 'v') + "\"/>");
  EXPECT_EQ(got.back().kind, KFU_XML_ERROR);
  EXPECT_EQ(kpgErrorGetLastCode(), 2034);
  // Below 1 << 30, even twice the limit still fits a 32-bit int.
  EXPECT_LT(KFU_TOKEN_LIMIT, 1 << 30);
}

// Damaged files end in an error or the end of data, never in a crash or a hang.
TEST_F(Xml, TruncatedAndCorruptFiles) {
  std::string good =
      "<?xml version=\"1.0\"?>\n<job name=\"n\">\n<file size=\"1\">text &amp; "
      "more</file>\n</job>\n";
  // Each prefix is tried, from the empty file on. A cut between tokens may give a plain end of
  // data and others an error, so the check asks just for a negative kind.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    auto got = tokens(good.substr(0, cut));
    ASSERT_FALSE(got.empty());
    EXPECT_LT(got.back().kind, 0) << cut;
  }
  std::string gz = gzipOf(good);
  kitWriteFile(dir.path("cut.xml"), gz.substr(0, gz.size() / 2));
  kfuFile *file = kfuXmlOpen(dir.path("cut.xml").c_str(), nullptr, 0, table);
  ASSERT_NE(file, nullptr);
  int kind;
  int guard = 0;
  // The document has far fewer than 100 tokens. If the reader kept returning tokens, the guard
  // would end the loop with a positive kind and the check below would fail.
  while ((kind = kfuXmlNextToken(file)) > 0 && ++guard < 100) {
  }
  EXPECT_LT(kind, 0);
  kfuFileClose(file);
}

} // namespace

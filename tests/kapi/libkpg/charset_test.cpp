// Character sets: built-in conversions cross-checked with iconv, code-page
// table files, rotating buffers, errors 1030-1034, language detection.
#include "kpg.h"

#include <gtest/gtest.h>

#include "kapi/libkpg/fresh_process.h"

#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Bytes = std::string;
using Units = std::u16string;

// ---- iconv helpers (the reference) -------------------------------------------

// Converts with iconv; false when any input has no conversion.
bool iconvConvert(const char *to, const char *from, const std::string &input, std::string *output) {
  static auto *converters = new std::map<std::string, iconv_t>; // kept for the whole run
  // The key is target and source joined, such as "UTF-16LE<CP932". Indexing a missing key inserts
  // a null descriptor, which triggers the open below. A failed open is stored as -1, so later
  // calls for that pair give up at once.
  iconv_t &cd = (*converters)[std::string(to) + "<" + from];
  if (cd == nullptr) cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Descriptors are shared between calls, and an earlier failed input may have left one in the
  // middle of a shift state. This call puts it back to its initial state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Four output bytes per input byte plus 16 spare: a single byte gets room for 20.
  std::string out(input.size() * 4 + 16, '\0');
  char *in = const_cast<char *>(input.data());
  size_t inLeft = input.size();
  char *o = out.data();
  size_t outLeft = out.size();
  size_t result = iconv(cd, &in, &inLeft, &o, &outLeft);
  // With a null input, iconv writes whatever is needed to end a stateful encoding. It runs only
  // after a successful conversion, so the first failure is not overwritten.
  if (result != static_cast<size_t>(-1)) result = iconv(cd, nullptr, nullptr, &o, &outLeft);
  // An incomplete sequence at the end counts as a failure, so a lone lead byte has no conversion.
  // buildTablesFromIconv depends on this to tell lead bytes from characters. The output string is
  // not touched on failure.
  if (result == static_cast<size_t>(-1) || inLeft != 0) return false;
  out.resize(out.size() - outLeft);
  *output = out;
  return true;
}

// Pairs are read low byte first, so E9 00 gives 0x00E9. The casts to unsigned char keep bytes from
// 0x80 up from being sign-extended into the high half. An odd last byte is ignored.
Units toUnits(const std::string &utf16le) {
  Units units;
  for (size_t i = 0; i + 1 < utf16le.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                          (static_cast<unsigned char>(utf16le[i + 1]) << 8)));
  return units;
}

// The inverse of toUnits, again low byte first whatever the host's byte order.
std::string fromUnits(const Units &units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}

// ---- table files ---------------------------------------------------------------

void putLittle32(std::string *out, uint32_t value) {
  // Shifting fixes the byte order whatever the machine: 256 is written as 00 01 00 00.
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Builds a 16-byte header (10 bytes of magic, a zero, the kind, the array size in bytes) followed
// by the units. The size is a separate argument so that a test can announce one that does not fit
// the array. The magic must have at least 10 characters.
std::string m2uFile(const std::vector<uint16_t> &units, uint32_t announced,
                    const char *magic = "QX-M2U0100", int kind = 2) {
  std::string file(magic, 10);
  file.push_back('\0');
  file.push_back(static_cast<char>(kind));
  putLittle32(&file, announced);
  for (uint16_t u : units) {
    file.push_back(static_cast<char>(u & 0xFF));
    file.push_back(static_cast<char>(u >> 8));
  }
  return file;
}

// Announces the true size, two bytes per unit: 256 units give 512.
std::string m2uFile(const std::vector<uint16_t> &units) {
  return m2uFile(units, static_cast<uint32_t>(units.size() * 2));
}

// A ".u2m" table from a map of unit to bytes.
std::string u2mFile(const std::map<char16_t, std::string> &codes, int width, int kind = 1) {
  // One entry for each high byte of a unit: 0 means there is no page, and n means page n, counted
  // from 1.
  std::vector<unsigned char> index(256, 0);
  std::string pages;
  for (const auto &[unit, bytes] : codes) {
    int high = unit >> 8;
    if (index[high] == 0) {
      pages.append(static_cast<size_t>(256 * width), '\0');
      // Computed after the page was appended, so the first page gets 1 and 0 stays free for
      // "none". The number has to fit one byte.
      index[high] = static_cast<unsigned char>(pages.size() / (256 * width));
    }
    // With width 2, U+3042 on page 1 lands at (0 * 256 + 0x42) * 2 = 132. A code shorter than the
    // width leaves zeros behind it; one longer than the width would run into the next unit's
    // place.
    size_t offset = ((index[high] - 1) * 256 + (unit & 0xFF)) * static_cast<size_t>(width);
    pages.replace(offset, bytes.size(), bytes);
  }
  // The header is 20 bytes: magic, width at offset 10, kind at offset 11, then the sizes of index
  // and pages. The damaged-file test patches offset 10, so the layout and that test must change
  // together.
  std::string file("QX-U2M0100", 10);
  file.push_back(static_cast<char>(width));
  file.push_back(static_cast<char>(kind));
  putLittle32(&file, 256);
  putLittle32(&file, static_cast<uint32_t>(pages.size()));
  file.append(reinterpret_cast<const char *>(index.data()), index.size());
  return file + pages;
}

// The file is taken by value, so the caller's contents stay as they were.
std::string withByte(std::string file, size_t offset, int value) {
  file[offset] = static_cast<char>(value);
  return file;
}

// Tables of a double-byte code page as iconv converts it.
void buildTablesFromIconv(const char *codepage, std::string *m2u, std::string *u2m) {
  // The first 256 units are page 0, looked up with the first byte of a character. A unit of 0
  // means unmapped.
  std::vector<uint16_t> units(256, 0);
  for (int b = 1; b < 256; ++b) {
    std::string out, in(1, static_cast<char>(b));
    if (iconvConvert("UTF-16LE", codepage, in, &out)) {
      // A byte that converts to more than one unit has no place in this table and stays 0. Either
      // way it is a complete character, so it is not tried as a lead byte.
      Units u = toUnits(out);
      if (u.size() == 1) units[b] = u[0];
      continue;
    }
    // A lead byte when some trail byte completes it.
    size_t page = units.size() / 256;
    std::vector<uint16_t> trail(256, 0);
    bool lead = false;
    for (int t = 1; t < 256; ++t) {
      std::string pair{static_cast<char>(b), static_cast<char>(t)};
      if (iconvConvert("UTF-16LE", codepage, pair, &out) && toUnits(out).size() == 1) {
        trail[t] = toUnits(out)[0];
        lead = true;
      }
    }
    if (lead) {
      // The page number is the array length before the append, divided by 256. The first lead byte
      // finds 256 units, becomes 0xF001, and its trail bytes start at index 256.
      units[b] = static_cast<uint16_t>(0xF000 + page);
      units.insert(units.end(), trail.begin(), trail.end());
    }
  }
  *m2u = m2uFile(units);
  std::map<char16_t, std::string> codes;
  for (unsigned u = 1; u < 0x10000; ++u) {
    // Surrogates are no characters on their own, so they have no code to store.
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string out;
    // Codes longer than two bytes are left out because the table below is written with width 2.
    if (iconvConvert(codepage, "UTF-16LE", fromUnits(Units(1, static_cast<char16_t>(u))), &out) &&
        out.size() <= 2)
      codes[static_cast<char16_t>(u)] = out;
  }
  *u2m = u2mFile(codes, 2);
}

// The installation root of this process, with "etc/charset"; the root is read
// once, so every test that may load a table asks for it first.
std::string testRoot() {
  // The first call makes the directory and sets QXLENS_HOME; later calls just return the path.
  static std::string root;
  if (root.empty()) {
    // mkdtemp writes the final name into its argument, so the pattern has to be a writable array
    // and not a literal.
    char pattern[] = "/tmp/kpgcsXXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    root = pattern;
    mkdir((root + "/etc").c_str(), 0777);
    mkdir((root + "/etc/charset").c_str(), 0777);
    setenv("QXLENS_HOME", root.c_str(), 1);
    // The string is constructed before this handler is registered, and exit undoes the two in
    // reverse order. The path is therefore still valid when the directory is removed.
    atexit([] {
      std::error_code error;
      std::filesystem::remove_all(root, error);
      if (error) fprintf(stderr, "cannot remove %s: %s\n", root.c_str(), error.message().c_str());
    });
  }
  return root;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so a load on the next line finds the complete table. Going through testRoot also sets
// QXLENS_HOME before the first load.
void writeTable(const std::string &name, const std::string &contents) {
  std::ofstream(testRoot() + "/etc/charset/" + name, std::ios::binary) << contents;
}

// The root must be set before a test can load a table, and the last error is cleared so that a
// test may expect code 0 or a code of its own making. The console setting applies to the whole
// process, hence the reset in TearDown.
class Charset : public ::testing::Test {
 protected:
  void SetUp() override {
    testRoot();
    kpgMessageSetConsole(0); // errors are recorded, not shown
    kpgErrorClearLast();
  }
  void TearDown() override { kpgMessageSetConsole(2); }
};

// The length starts at -1, so a call that fails to set it is caught by the check on it. Returning
// a std::string copies the text out of a buffer that later conversions will reuse.
std::string utf8Of(int source, const char *text) {
  int length = -1;
  const char *result = kpgStringToUTF8Temp(source, text, &length);
  EXPECT_EQ(length, static_cast<int>(strlen(result)));
  return result;
}

// The target set comes first, then the source, as in the library call. Input goes in as a C
// string, so a zero byte in the text would end it.
std::string convert(int target, int source, const std::string &text) {
  int length = -1;
  const char *result = kpgStringConvertTemp(target, source, text.c_str(), &length);
  return std::string(result, static_cast<size_t>(length));
}

// The length counts 16-bit units, not bytes.
Units wideOf(int source, const char *text) {
  int length = -1;
  const kpgWchar *units = kpgStringToWideTemp(source, text, &length);
  return Units(units, static_cast<size_t>(length));
}

// ---- built-in sets -------------------------------------------------------------

TEST_F(Charset, DocumentedExamples) {
  EXPECT_EQ(utf8Of(KPG_CHARSET_LATIN1, "caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8Of(KPG_CHARSET_CP1252, "\x80"), "\xE2\x82\xAC");
  // CP1252 has no character at 0x81. Conversion to UTF-8 shows it as "?", while the wide
  // conversion drops it without a trace, so the two results can differ in the number of
  // characters.
  EXPECT_EQ(utf8Of(KPG_CHARSET_CP1252, "\x81"), "?");
  EXPECT_EQ(utf8Of(KPG_CHARSET_ASCII, "a\xE9z"), "a?z");
  EXPECT_EQ(wideOf(KPG_CHARSET_CP1252, "a\x81z"), u"az"); // undefined byte dropped
  EXPECT_EQ(wideOf(KPG_CHARSET_LATIN1, "\xE9"), u"\u00E9");
  EXPECT_EQ(wideOf(KPG_CHARSET_ASCII, "\xE9!"), u"?!");
}

// Testing starts at 0x80 because the bytes below it are plain ASCII. The return trip is skipped
// where iconv knows no character, since "?" would come back as a question mark and not as the
// original byte.
TEST_F(Charset, SingleByteSetsAgreeWithIconv) {
  struct Case {
    int set;
    const char *iconvName;
  } cases[] = {{KPG_CHARSET_LATIN1, "ISO-8859-1"}, {KPG_CHARSET_CP1252, "CP1252"}};
  for (const Case &c : cases) {
    for (int b = 0x80; b < 0x100; ++b) {
      std::string byte(1, static_cast<char>(b)), expected;
      if (!iconvConvert("UTF-8", c.iconvName, byte, &expected))
        expected = "?"; // undefined in the code page
      EXPECT_EQ(utf8Of(c.set, byte.c_str()), expected) << c.iconvName << " byte " << b;
      // and back from UTF-8, except where the set holds no character
      if (expected != "?") {
        EXPECT_EQ(convert(c.set, KPG_CHARSET_UTF8, expected), byte) << c.iconvName << " byte " << b;
      }
    }
  }
}

TEST_F(Charset, EncodingIntoSingleByteSets) {
  // The literal is split after the BOM because "A" is a hexadecimal digit and would otherwise be
  // read as part of the \xBF escape.
  const std::string text =
      "\xEF\xBB\xBF"
      "A\xE2\x82\xAC\xC3\xA9\xE4\xB8\xAD"; // BOM A euro e-acute CJK
  EXPECT_EQ(convert(KPG_CHARSET_CP1252, KPG_CHARSET_UTF8, text), "A\x80\xE9?"); // BOM skipped
  // A character that cannot be shown costs one "?", however many bytes it has: BOM, euro and the
  // three-byte CJK character give one each. CP1252 above is the exception for the BOM, which it
  // skips.
  EXPECT_EQ(convert(KPG_CHARSET_LATIN1, KPG_CHARSET_UTF8, text), "?A?\xE9?");
  EXPECT_EQ(convert(KPG_CHARSET_ASCII, KPG_CHARSET_UTF8, text), "?A???");
  EXPECT_EQ(convert(KPG_CHARSET_CP1252, KPG_CHARSET_LATIN1, "\xE9\xFF"), "\xE9\xFF");
}

// The count has three meanings: a positive number of bytes written, 0 for a unit that yields
// nothing (the zero unit, or the BOM in CP1252), and -1 for a unit the set cannot express. Callers
// must tell 0 from -1.
TEST_F(Charset, EncodeOneCharacter) {
  struct Case {
    int set;
    char16_t unit;
    int count;
    const char *bytes;
  } cases[] = {
      {KPG_CHARSET_CP1252, 0x20AC, 1, "\x80"},
      {KPG_CHARSET_LATIN1, 0x20AC, -1, ""},
      {KPG_CHARSET_CP1252, 0x00E9, 1, "\xE9"},
      {KPG_CHARSET_CP1252, 0x4E2D, -1, ""},
      {KPG_CHARSET_LATIN1, 0x00FF, 1, "\xFF"},
      {KPG_CHARSET_ASCII, 0x00E9, -1, ""},
      {KPG_CHARSET_UTF8, 0x20AC, 3, "\xE2\x82\xAC"},
      {KPG_CHARSET_UTF8, 0x00E9, 2, "\xC3\xA9"},
      {KPG_CHARSET_UTF8, 0xD800, 3, "\xED\xA0\x80"}, // no surrogate pairing
      {KPG_CHARSET_LATIN1, 0, 0, ""},
      {KPG_CHARSET_CP1252, 0xFEFF, 0, ""},
      {KPG_CHARSET_ASCII, 'A', 1, "A"},
  };
  for (const Case &c : cases) {
    char out[8] = {};
    int count = kpgCharSetEncodeChar(c.set, c.unit, out);
    EXPECT_EQ(count, c.count) << c.set << " " << static_cast<int>(c.unit);
    // The bytes are compared only when something was written.
    if (count > 0) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(count)), c.bytes);
    }
  }
}

// When nothing has to change, the Temp functions hand back the caller's own pointer. Such a result
// lives only as long as the input does, and it must not be treated as a separate buffer.
TEST_F(Charset, PureAsciiAndSameSetReturnTheInputItself) {
  const char *ascii = "plain text";
  const char *latin = "caf\xE9";
  int length = -1;
  EXPECT_EQ(kpgStringToUTF8Temp(KPG_CHARSET_LATIN1, ascii, &length), ascii);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(kpgStringConvertTemp(KPG_CHARSET_CP1252, KPG_CHARSET_LATIN1, ascii, nullptr), ascii);
  EXPECT_EQ(kpgStringConvertTemp(KPG_CHARSET_LATIN1, KPG_CHARSET_LATIN1, latin, &length), latin);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(kpgStringToUTF8Temp(KPG_CHARSET_UTF8, "\xC3\xA9", nullptr)[0], '\xC3');
  EXPECT_EQ(kpgStringConvertTemp(KPG_CHARSET_LATIN1, KPG_CHARSET_CP1252, "", &length)[0], '\0');
  EXPECT_EQ(length, 0);
  // the allocating forms always copy
  char *copy = kpgStringConvert(KPG_CHARSET_CP1252, KPG_CHARSET_LATIN1, ascii, &length);
  // The allocating form must copy even where the Temp form would return its input, because the
  // caller frees the result.
  EXPECT_NE(copy, ascii);
  EXPECT_STREQ(copy, ascii);
  free(copy);
  copy = kpgStringToUTF8(KPG_CHARSET_LATIN1, latin, &length);
  EXPECT_STREQ(copy, "caf\xC3\xA9");
  // Four bytes become five: e acute takes two bytes in UTF-8.
  EXPECT_EQ(length, 5);
  free(copy);
}

// Null passes through both the Temp and the allocating forms, so callers need not test for it
// first.
TEST_F(Charset, NullInputGivesNull) {
  EXPECT_EQ(kpgStringConvertTemp(4, 29, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringConvert(4, 29, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringToUTF8Temp(4, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringToUTF8(4, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringToWideTemp(4, nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringWideToUTF8Temp(nullptr, nullptr), nullptr);
  EXPECT_EQ(kpgStringWideToUTF8(nullptr), nullptr);
  EXPECT_EQ(kpgStringWideToSystem(nullptr), nullptr);
  EXPECT_EQ(kpgStringSystemToKapi(nullptr), nullptr);
  EXPECT_EQ(kpgStringSystemToWideTemp(nullptr), nullptr);
}

// Equal pointers from two calls show that an empty result does not take a place in the rotating
// buffers, where two calls in a row would get different ones.
TEST_F(Charset, EmptyInputSharesOneEmptyResult) {
  int length = -1;
  const kpgWchar *a = kpgStringToWideTemp(KPG_CHARSET_LATIN1, "", &length);
  const kpgWchar *b = kpgStringToWideTemp(KPG_CHARSET_CP1252, "", nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(length, 0);
  const kpgWchar empty[1] = {0};
  EXPECT_EQ(kpgStringWideToUTF8Temp(empty, nullptr), kpgStringWideToUTF8Temp(empty, nullptr));
}

// ---- UTF-8 and UTF-16 ------------------------------------------------------------

TEST_F(Charset, Utf8AndUtf16AgreeWithIconv) {
  // The text has characters of one, two, three and four bytes, 16 in all. The four-byte one needs
  // a surrogate pair, so the result has 8 units for 7 characters.
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80z\xD0\x96";
  std::string reference;
  ASSERT_TRUE(iconvConvert("UTF-16LE", "UTF-8", text, &reference));
  EXPECT_EQ(wideOf(KPG_CHARSET_UTF8, text.c_str()), toUnits(reference));
  Units units = toUnits(reference);
  char out[64];
  EXPECT_EQ(kpgStringWideEncodeUTF8(out, reinterpret_cast<const kpgWchar *>(units.c_str())),
            static_cast<int>(text.size()));
  EXPECT_EQ(std::string(out), text);
  int length = -1;
  EXPECT_EQ(std::string(kpgStringWideToUTF8Temp(reinterpret_cast<const kpgWchar *>(units.c_str()),
                                                &length)),
            text);
  EXPECT_EQ(length, static_cast<int>(text.size()));
}

// A sequence cut off by the end of the text gives one "?", not one per byte left. An invalid lead
// uses up one byte only, so the "z" after it survives.
TEST_F(Charset, Utf8DecodingOfDamagedInput) {
  struct Case {
    const char *text;
    Units units;
  } cases[] = {
      {"ab\xC3", u"ab?"},     // cut two-byte sequence ends the result
      {"a\xE2\x82", u"a?"},   // cut three-byte sequence
      {"\xF0\x9F\x98", u"?"}, // cut four-byte sequence
      {"\xF8z", u"?z"},       // no valid lead
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case &c : cases) {
    kpgWchar out[16];
    int n = kpgStringUTF8DecodeWide(out, c.text);
    EXPECT_EQ(Units(out, static_cast<size_t>(n)), c.units) << c.text;
    // The returned count leaves out the closing zero, so the buffer needs one unit more than the
    // count.
    EXPECT_EQ(out[n], 0);
  }
}

// A lone surrogate gives "?" and the unit after it is still converted by itself, so "A" is not
// lost. The last row sits on the border between two-byte and three-byte UTF-8: 0x7FF gives DF BF,
// 0x800 gives E0 A0 80.
TEST_F(Charset, Utf16EncodingOfLoneSurrogates) {
  struct Case {
    Units units;
    const char *text;
  } cases[] = {
      {Units{0xD83D, 'A'}, "?A"},
      {Units{0xDE00, 'B'}, "?B"},
      {Units{0xD83D}, "?"},
      {Units{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {Units{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
  };
  for (const Case &c : cases) {
    char out[32];
    int n = kpgStringWideEncodeUTF8(out, reinterpret_cast<const kpgWchar *>(c.units.c_str()));
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text);
  }
}

TEST_F(Charset, BuildingBlocks) {
  char out[64];
  kpgWchar wide[16];
  EXPECT_EQ(kpgStringLatin1ToUTF8(out, "\xE9\xFF"), 4);
  EXPECT_STREQ(out, "\xC3\xA9\xC3\xBF");
  // The sum follows the four input bytes: the euro takes 3, 0x9F takes 2, undefined 0x8D becomes a
  // one-byte "?", and 0xA0 takes 2.
  EXPECT_EQ(kpgStringCP1252ToUTF8(out, "\x80\x9F\x8D\xA0"), 3 + 2 + 1 + 2);
  EXPECT_STREQ(out, "\xE2\x82\xAC\xC5\xB8?\xC2\xA0");
  // Three bytes give two units, because undefined 0x8D is dropped in the wide form.
  EXPECT_EQ(kpgStringCP1252ToWide(wide, "\x80\x8D\xE9"), 2);
  EXPECT_EQ(Units(wide, 2), u"\u20AC\u00E9");
  EXPECT_EQ(kpgStringToASCII(out, "a\x80\xFF"), 3);
  EXPECT_STREQ(out, "a??");
}

// ---- rotating buffers ------------------------------------------------------------

TEST_F(Charset, EleventhConversionReusesTheFirstBuffer) {
  // Ten buffers are used in turn, so the call with index 10 gets the buffer of index 0 again. The
  // input must not be plain ASCII, or the function would return the input itself and no buffer
  // would be used.
  std::vector<const char *> results;
  for (int i = 0; i < 11; ++i)
    results.push_back(kpgStringToUTF8Temp(KPG_CHARSET_LATIN1, "\xE9", nullptr));
  EXPECT_EQ(results[10], results[0]);
  for (int i = 1; i < 10; ++i) EXPECT_NE(results[i], results[0]);

  // A result survives nine further conversions, and UTF-16 results use a
  // ring of their own.
  const char *kept = kpgStringToUTF8Temp(KPG_CHARSET_LATIN1, "\xE0", nullptr);
  // Twenty wide conversions go round more than once if that ring also has ten places, and still
  // leave the UTF-8 result alone.
  for (int i = 0; i < 20; ++i)
    kpgStringToWideTemp(KPG_CHARSET_LATIN1, "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9", nullptr);
  // These texts come out at 27 bytes, much longer than the kept one. Nine calls use the other nine
  // buffers; a tenth would overwrite the kept result.
  for (int i = 0; i < 9; ++i)
    kpgStringToUTF8Temp(KPG_CHARSET_CP1252, "\x80\x80\x80\x80\x80\x80\x80\x80\x80", nullptr);
  EXPECT_STREQ(kept, "\xC3\xA0");
}

// Each 0xE9 doubles in UTF-8, so 10000 bytes become 20000. The way back may go to CP1252 because e
// acute has the same byte there as in ISO-8859-1.
TEST_F(Charset, BuffersGrowForLongTexts) {
  std::string longText(10000, '\xE9');
  int length = 0;
  const char *result = kpgStringToUTF8Temp(KPG_CHARSET_LATIN1, longText.c_str(), &length);
  EXPECT_EQ(length, 20000);
  std::string reference;
  ASSERT_TRUE(iconvConvert("UTF-8", "ISO-8859-1", longText, &reference));
  EXPECT_EQ(std::string(result), reference);
  std::string back = convert(KPG_CHARSET_CP1252, KPG_CHARSET_UTF8, reference);
  EXPECT_EQ(back, longText);
}

// ---- selection and installation --------------------------------------------------

TEST_F(Charset, InstallFindsExistingNamesWithoutRegardToCase) {
  // The lower-case name must select the existing entry: the count stays the same, and the stored
  // spelling "UTF-8" is not replaced.
  int count = kpgCharSetGetCount();
  kpgCharSetInstall("utf-8");
  EXPECT_EQ(kpgCharSetGetCount(), count);
  EXPECT_STREQ(kpgCharSetGetName(2), "UTF-8");
  EXPECT_EQ(kpgCharSetGetKapi(), KPG_CHARSET_UTF8); // UTF-8 mode reports UTF-8 anyway
}

// The installed names fill a table that belongs to the whole process, so this runs in a process of
// its own. The returned number tells which check failed, and 0 means that all passed. The same
// scheme is used in the other fresh-process tests.
TEST(CharsetFresh, InstallFillsTheFreeSlotsThenReports1034) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1); // so the kit set is reported as it is
    kpgMessageSetConsole(0);
    kpgCharSetInstall("win-cp1250");
    // WIN-CP1250 is built in at 27, so the count stays 36 and the first new name below goes to
    // index 36.
    if (kpgCharSetGetKapi() != 27 || kpgCharSetGetCount() != 36) return 1;
    for (int i = 0; i < 10; ++i) {
      // Ten new names take the indexes 36 to 45, which brings the count to 46 and uses up the
      // table.
      std::string name = "TEST-SET-" + std::to_string(i);
      kpgCharSetInstall(name.c_str());
      if (kpgCharSetGetKapi() != 36 + i || kpgCharSetGetName(36 + i) != name) return 2;
    }
    kpgCharSetInstall("TEST-SET-3"); // known names still select their slot
    if (kpgCharSetGetKapi() != 39) return 3;
    // An eleventh new name is refused with 1034, and the selection does not stay on 39: the kit
    // set goes back to the default.
    kpgCharSetInstall("ONE-TOO-MANY");
    if (kpgErrorGetLastCode() != 1034 ||
        strcmp(kpgErrorGetLastMessage(),
               "Cannot install character set \"ONE-TOO-MANY\", too many used\n") != 0)
      return 4;
    // index 1 follows the language (none yet), then the system set (still 1)
    return kpgCharSetGetKapi() == KPG_CHARSET_DEFAULT && kpgCharSetGetCount() == 46 ? 0 : 5;
  });
}

// Languages and character sets are numbered separately: 29 is Japanese as a language but
// WIN-CP1252 as a set. Read each number here by the function that returned it.
TEST(CharsetFresh, LanguageSetsTheOutputSetsAndTheKitSet) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    setenv("LANG", "en_US", 1);
    kpgLanguageInit();
    if (kpgLanguageGetSystem() != 14 || kpgCharSetGetSystem() != 29) return 1;
    // Choosing a language moves both output sets and the kit set together, here to 23, WIN-CP932.
    kpgLanguageSetFromName("japanese");
    if (kpgLanguageGetCurrent() != 29 || kpgCharSetGetOutput() != 23 ||
        kpgCharSetGetOutput2() != 23 || kpgCharSetGetKapi() != 23)
      return 2;
    kpgLanguageSet(99); // out of range: the system language
    if (kpgLanguageGetCurrent() != 14 || kpgCharSetGetKapi() != 29) return 3;
    kpgLanguageSetFromName("Klingon");
    if (kpgLanguageGetCurrent() != 14) return 4;
    // Choosing UTF-8 for output changes the first output set alone; the second keeps the
    // language's own set, 29.
    kpgCharSetSetOutput(KPG_CHARSET_UTF8);
    if (kpgCharSetGetOutput() != 2 || kpgCharSetGetOutput2() != 29) return 5;
    // Index 1 stands for the language's default set, so the getter reports 29 and not 1.
    kpgCharSetSetOutput(1);
    if (kpgCharSetGetOutput() != 29) return 6;
    kpgLanguageSet(0); // outside 1..51: the system language
    return kpgCharSetGetKapi() == 29 ? 0 : 7;
  });
}

// Installing a system set must not move the kit set, which stays at 27 both for a known name and
// for a new one. The new name takes index 36, the first free one.
TEST(CharsetFresh, RecipeSystemCharSetKeepsTheKitSet) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    setenv("LANG", "en_GB", 1);
    kpgLanguageInit();
    kpgCharSetInstall("WIN-CP1250");
    kpgCharSetInstallSystem("euc-jp");
    if (kpgCharSetGetSystem() != 19 || kpgCharSetGetKapi() != 27) return 1;
    kpgCharSetInstallSystem("MY-SYSTEM-SET"); // new names are installed first
    return kpgCharSetGetSystem() == 36 && kpgCharSetGetKapi() == 27 ? 0 : 2;
  });
}

// Outside UTF-8 mode the pairs take their sets from the selection: here the
// system set is ISO-8859-1 and the kit set WIN-CP1252.
TEST(CharsetFresh, PairsConvertBetweenTheSelectedSets) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    setenv("LANG", "en_US", 1);
    kpgLanguageInit();
    kpgCharSetSetSystem(KPG_CHARSET_LATIN1);
    kpgCharSetSetKapi(KPG_CHARSET_CP1252);
    if (kpgCharSetGetSystem() != 4 || kpgCharSetGetKapi() != 29) return 1;
    // Two checkers because ownership differs: Temp results are only compared, while results of the
    // allocating forms are also freed. Both treat null as a failure before building a string from
    // it.
    auto same = [](const char *got, const char *want) { return got && std::string(got) == want; };
    auto owned = [](char *got, const char *want) {
      bool ok = got && std::string(got) == want;
      free(got);
      return ok;
    };
    if (!same(kpgStringKapiToUTF8Temp("\x80"), "\xE2\x82\xAC") ||
        !owned(kpgStringKapiToUTF8("\x80"), "\xE2\x82\xAC"))
      return 2;
    if (!same(kpgStringSystemToUTF8Temp("\xE9"), "\xC3\xA9") ||
        !owned(kpgStringSystemToUTF8("\xE9"), "\xC3\xA9"))
      return 3;
    // The euro sign has no ISO-8859-1 byte; e acute is the same byte in both.
    if (!same(kpgStringKapiToSystemTemp("\x80\xE9"), "?\xE9") ||
        !owned(kpgStringKapiToSystem("\x80"), "?"))
      return 4;
    if (!same(kpgStringSystemToKapiTemp("\xE9"), "\xE9") ||
        !owned(kpgStringSystemToKapi("\xE9"), "\xE9"))
      return 5;
    if (!same(kpgStringUTF8ToSystemTemp("\xC3\xA9\xE2\x82\xAC"), "\xE9?") ||
        !owned(kpgStringUTF8ToSystem("\xC3\xA9"), "\xE9"))
      return 6;
    const kpgWchar *wide = kpgStringKapiToWideTemp("\x80");
    if (!wide || wide[0] != 0x20AC || wide[1] != 0) return 7;
    // The euro becomes "?" and e acute keeps its byte, the same loss as in the conversion from kit
    // to system.
    const kpgWchar euro[] = {0x20AC, 0xE9, 0};
    if (!owned(kpgStringWideToSystem(euro), "?\xE9")) return 8;
    // Index 1 follows the current language's default set, which without a
    // language is "Default" and so the system set.
    kpgCharSetSetKapi(KPG_CHARSET_DEFAULT);
    if (kpgLanguageGetCurrent() != 0 || kpgCharSetGetKapi() != 4) return 9;
    kpgLanguageSet(40); // Russian: WIN-CP1251
    // Moving to ISO-8859-1 first makes the next call visible: without it the kit set would already
    // be 28, and a call that did nothing would pass too. The two cases below do the same.
    kpgCharSetSetKapi(KPG_CHARSET_LATIN1);
    kpgCharSetSetKapi(KPG_CHARSET_DEFAULT);
    if (kpgCharSetGetKapi() != 28) return 10;
    // An index past the table or an empty slot does the same as index 1.
    kpgCharSetSetKapi(KPG_CHARSET_LATIN1);
    kpgCharSetSetKapi(KPG_CHARSET_SLOTS);
    if (kpgCharSetGetKapi() != 28) return 11;
    kpgCharSetSetKapi(KPG_CHARSET_LATIN1);
    kpgCharSetSetKapi(KPG_CHARSET_PRESET); // not installed yet
    return kpgCharSetGetKapi() == 28 ? 0 : 12;
  });
}

// In UTF-8 mode the system set is UTF-8, so UTF-8 text passes unchanged.
TEST(CharsetFresh, UTF8ModePassesUTF8ToTheSystemUnchanged) {
  EXPECT_FRESH_PROCESS(0, [] {
    // With the variable unset the process is in UTF-8 mode. The comparison on the pointer shows
    // that the text is not even copied.
    unsetenv("QXLENS_UTF8_ENCODING");
    const char *text = "\xC3\xA9\xE2\x82\xAC";
    if (kpgStringUTF8ToSystemTemp(text) != text) return 1;
    const kpgWchar euro[] = {0xE9, 0x20AC, 0};
    char *system = kpgStringWideToSystem(euro);
    bool ok = system && std::string(system) == text;
    free(system);
    return ok ? 0 : 2;
  });
}

// Both getters report UTF-8 although the language and the installation chose other sets. Language
// detection is not affected: de_DE still gives 21.
TEST(CharsetFresh, UTF8ModeReportsUTF8ForSystemAndKit) {
  EXPECT_FRESH_PROCESS(0, [] {
    unsetenv("QXLENS_UTF8_ENCODING");
    setenv("LANG", "de_DE", 1);
    kpgLanguageInit();
    kpgCharSetInstall("WIN-CP1251");
    return kpgCharSetGetSystem() == 2 && kpgCharSetGetKapi() == 2 && kpgLanguageGetSystem() == 21
               ? 0
               : 1;
  });
}

// ---- language detection ------------------------------------------------------------

TEST(CharsetLanguage, FromLocale) {
  // Full names, two-letter and three-letter codes are accepted, whatever the case, and a codeset
  // after the dot does not stop a match. Region matters for Chinese: zh_TW gives 9, zh_CN and
  // plain zh give 8. "C" is English, but "C.UTF-8" is not recognised and gives 0, the same as
  // null.
  struct Case {
    const char *text;
    int language;
  } cases[] = {
      {"", 0},
      {"C", 14},
      {"c", 14},
      {"x", 0},
      {"ja_JP", 29},
      {"zh_TW", 9},
      {"zh_CN", 8},
      {"zh", 8},
      {"chs", 8},
      {"cht", 9},
      {"de_DE.UTF-8", 21},
      {"German_Germany.1252", 21},
      {"English_United States.1252", 14},
      {"Chinese (Traditional)_Taiwan", 9},
      {"Chinese_PRC.936", 8},
      {"bel", 13},
      {"be_BY", 6},
      {"pol", 37},
      {"pl", 37},
      {"sv_SE", 46},
      {"en", 14},
      {"C.UTF-8", 0},
      {"xx_YY", 0},
      {"POSIX", 0},
      {"thai", 47},
      {"EN_us", 14},
  };
  for (const Case &c : cases) EXPECT_EQ(kpgLanguageFromLocale(c.text), c.language) << c.text;
  EXPECT_EQ(kpgLanguageFromLocale(nullptr), 0);
}

// A null in either of the two variable fields means unset, which is not the same as an empty
// string.
struct LanguageCase {
  const char *lang; // null: unset
  const char *lcAll;
  int language;
  int charSet;
};

TEST(CharsetFresh, SystemLanguageAndCharSetAtStartUp) {
  // The set follows the language and not the codeset in the locale name: ru_RU.KOI8-R gives 28,
  // WIN-CP1251.
  const LanguageCase cases[] = {
      {"ja_JP", nullptr, 29, 23},
      {"zh_TW", nullptr, 9, 26},
      {"C", nullptr, 14, 29},
      {"de_DE", nullptr, 21, 29},
      {"ru_RU.KOI8-R", nullptr, 40, 28},
      {nullptr, "C.UTF-8", 14, 29}, // not mappable: English
      {"", nullptr, 14, 29},
  };
  for (const LanguageCase &c : cases) {
    SCOPED_TRACE(c.lang ? c.lang : "<unset>");
    EXPECT_FRESH_PROCESS(0, [&] {
      setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
      // The other variables that could steer the result are removed, so the outcome does not
      // depend on the environment the tests are started from.
      unsetenv("ZMB_USE_SYS_DEFAULT_LANG_CHARSET");
      c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
      c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
      unsetenv("LC_CTYPE");
      // Copied into a string because a later setlocale call may overwrite the text it returned.
      std::string before = setlocale(LC_CTYPE, nullptr);
      kpgLanguageInit();
      if (before != setlocale(LC_CTYPE, nullptr)) return 9; // the character-type locale is put back
      return kpgLanguageGetSystem() == c.language && kpgCharSetGetSystem() == c.charSet ? 0 : 1;
    });
  }
}

TEST(CharsetFresh, SystemDefaultVariableKeepsTheDefaultSet) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    // An empty value is enough: the presence of the variable counts, not its contents. The
    // Japanese locale is then ignored, leaving language 0 and the default set 1.
    setenv("ZMB_USE_SYS_DEFAULT_LANG_CHARSET", "", 1);
    setenv("LANG", "ja_JP", 1);
    kpgLanguageInit();
    return kpgCharSetGetSystem() == 1 && kpgLanguageGetSystem() == 0 ? 0 : 1;
  });
}

TEST(CharsetFresh, MonitorLinesOfTheCharsetTopic) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    setenv("LANG", "fr_FR", 1);
    unsetenv("ZMB_USE_SYS_DEFAULT_LANG_CHARSET");
    // the flags are set before the library registers, as the option "vm" does
    kpgMonitorSetFlags(kpgModuleRegister("kpg"), KPG_MONITOR_CHARSET);
    char logName[] = "/tmp/kpgcslogXXXXXX";
    int fd = mkstemp(logName);
    // mkstemp is used to get a unique name. The descriptor is not needed, since the log is opened
    // by name.
    close(fd);
    kpgMessageSetConsole(0);
    if (kpgLogOpen(logName, 0) != 0) return 1;
    kpgLibraryRegister();
    kpgLanguageInit();
    kpgCharSetInstall("MY-SET");
    // This has to come before the file is read, because the read below takes the contents once and
    // would miss anything written later.
    kpgLogOpen(nullptr, 0);
    std::ifstream in(logName);
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text is in memory by now, so the file can go before the checks, and neither return below
    // leaves it behind.
    unlink(logName);
    const char *expected[] = {
        "MONITOR:kpg: Setting System Language to 19 [French] from LANG [fr_FR]\n",
        "MONITOR:kpg: Setting System CharSet to 29 [WIN-CP1252]\n",
        "MONITOR:kpg: Installing CharSet [MY-SET] as 36\n",
        "MONITOR:kpg: Setting KAPI CharSet to 36 [MY-SET]\n",
    };
    // Each line is searched for anywhere in the log, so other messages may stand around them.
    // Their order is not checked.
    for (const char *line : expected)
      if (log.find(line) == std::string::npos) {
        fprintf(stderr, "missing %s in:\n%s", line, log.c_str());
        return 2;
      }
    return 0;
  });
}

// ---- searches ----------------------------------------------------------------------

TEST(CharsetSearch, Utf8ModeSearchesAsciiOnly) {
  // The text ends in the two bytes C3 A9. In UTF-8 mode a single byte from 0x80 up is no
  // character, so the search refuses it with null and a warning, even for 0xC3, which does occur
  // as a byte.
  const char *text = "a/b/c\xC3\xA9";
  EXPECT_EQ(kpgStrchr(text, '/'), text + 1);
  EXPECT_EQ(kpgStrrchr(text, '/'), text + 3);
  EXPECT_EQ(kpgStrchr(text, 'z'), nullptr);
  EXPECT_EQ(kpgStrchr(nullptr, 'a'), nullptr);
  int warnings = kpgWarningGetCount();
  EXPECT_EQ(kpgStrchr(text, 0xE9), nullptr);
  EXPECT_EQ(kpgStrrchr(text, 0xC3), nullptr);
  // One warning for each of the two refused searches.
  EXPECT_EQ(kpgWarningGetCount(), warnings + 2);
}

TEST(CharsetFresh, SearchOutsideUtf8ModeUsesTheCodePage) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("QXLENS_UTF8_ENCODING", "FALSE", 1);
    const char *text = "x\xE9y\xE9";
    // Outside UTF-8 mode 0xE9 is an ordinary character and is found at both ends. Searching for 0
    // returns the position of the closing zero, as the standard strchr does.
    return kpgStrchr(text, 0xE9) == text + 1 && kpgStrrchr(text, 0xE9) == text + 3 &&
                   kpgStrchr(text, 'y') == text + 2 && kpgStrchr(text, 0) == text + 4
               ? 0
               : 1;
  });
}

// ---- the platform's own code page ("Default") --------------------------------------

TEST(CharsetFresh, DefaultIsTheLocaleCodesetUtf8) {
  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  // The probe above changed the locale of this process, so it is put back to "C", the value the
  // last check below expects.
  setlocale(LC_CTYPE, "C");
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    if (std::string(kpgStringToUTF8Temp(1, "caf\xC3\xA9 \xE2\x82\xAC", nullptr)) !=
        "caf\xC3\xA9 \xE2\x82\xAC")
      return 1;
    // A byte that is invalid in the codeset costs one "?", and the text after it goes on.
    if (std::string(kpgStringToUTF8Temp(1, "a\xE9z", nullptr)) != "a?z") // invalid in the codeset
      return 2;
    if (convert(1, KPG_CHARSET_LATIN1, "\xE9\xFF") != "\xC3\xA9\xC3\xBF") return 3;
    char out[8];
    if (kpgCharSetEncodeChar(1, 0x20AC, out) != 3 || memcmp(out, "\xE2\x82\xAC", 3) != 0) return 4;
    if (wideOf(1, "\xF0\x9F\x98\x80") != u"\U0001F600") return 5;
    // The conversions depend on the locale's codeset but must not leave the process in another
    // locale.
    return std::string(setlocale(LC_CTYPE, nullptr)) == "C" ? 0 : 6;
  });
}

TEST(CharsetFresh, DefaultInTheCLocaleIsAscii) {
  EXPECT_FRESH_PROCESS(0, [] {
    setenv("LC_ALL", "C", 1);
    // Converting a text and encoding one character differ here: the text gets "?" for e acute,
    // while kpgCharSetEncodeChar falls back to the byte 0xE9. The euro lies above 0xFF, so that
    // fallback cannot help and the answer is -1.
    if (convert(1, KPG_CHARSET_LATIN1, "a\xE9") != "a?") return 1;
    char out[8];
    // no encoding in the codeset: the ISO-8859-1 rule
    if (kpgCharSetEncodeChar(1, 0x00E9, out) != 1 || out[0] != '\xE9') return 2;
    if (kpgCharSetEncodeChar(1, 0x20AC, out) != -1) return 3;
    return std::string(kpgStringToUTF8Temp(1, "a\xE9", nullptr)) == "a?" ? 0 : 4;
  });
}

// ---- code-page tables ----------------------------------------------------------------

TEST_F(Charset, DoubleByteTablesAgreeWithIconv) {
  // The tables are generated from iconv and written before the load. The library's results are
  // then compared with iconv's for the same text in both directions, so a difference points to the
  // loading or the lookup.
  struct Case {
    int set;
    const char *name;
    const char *iconvName;
    std::string sample; // UTF-8
  } cases[] = {
      {23, "WIN-CP932", "CP932",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBD\xB1 ABC \xE3\x81\x82"},
      {18, "EUC-KR", "EUC-KR", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 xyz"},
  };
  for (const Case &c : cases) {
    std::string m2u, u2m;
    buildTablesFromIconv(c.iconvName, &m2u, &u2m);
    writeTable(std::string(c.name) + ".m2u", m2u);
    writeTable(std::string(c.name) + ".u2m", u2m);
    ASSERT_EQ(kpgCharSetLoadM2U(c.set), 0) << c.name;
    ASSERT_EQ(kpgCharSetLoadU2M(c.set), 0) << c.name;

    std::string native;
    ASSERT_TRUE(iconvConvert(c.iconvName, "UTF-8", c.sample, &native));
    EXPECT_EQ(utf8Of(c.set, native.c_str()), c.sample) << c.name;
    EXPECT_EQ(convert(c.set, KPG_CHARSET_UTF8, c.sample), native) << c.name;
    std::string wideReference;
    ASSERT_TRUE(iconvConvert("UTF-16LE", "UTF-8", c.sample, &wideReference));
    EXPECT_EQ(wideOf(c.set, native.c_str()), toUnits(wideReference));
    EXPECT_EQ(convert(c.set, KPG_CHARSET_UTF8, "a\xE0\xB8\x81"), "a?") << c.name; // Thai: none
    EXPECT_EQ(convert(c.set, KPG_CHARSET_LATIN1, "\xB5"), "?") << c.name;         // micro sign
    char out[8];
    // U+FFFD has no code in either page, so this shows that a missing entry is reported as -1 and
    // not as zero bytes.
    EXPECT_EQ(kpgCharSetEncodeChar(c.set, 0xFFFD, out), -1);
  }
  // Every double-byte character of the code page, in one text.
  std::string all, allUtf8;
  for (int lead = 0x81; lead <= 0xFC; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      // iconv also accepts pairs that are two characters of one byte each, such as B1 41 in CP932.
      // They do no harm, because the text and its reference grow by the same characters.
      std::string pair{static_cast<char>(lead), static_cast<char>(trail)}, u;
      if (iconvConvert("UTF-8", "CP932", pair, &u)) {
        all += pair;
        allUtf8 += u;
      }
    }
  EXPECT_EQ(utf8Of(23, all.c_str()), allUtf8);
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
}

// A hand-made set: a lead byte whose page leads again (three-byte sequences),
// unmapped positions, a unit position beyond the array and three-byte codes.
void writeTestSetTables() {
  // Three pages of 256 units: page 0 for first bytes, page 1 behind 0x81, page 2 behind 0x81 0x90.
  // The printable ASCII characters map to themselves, so plain letters can stand between the
  // special sequences.
  std::vector<uint16_t> units(3 * 256, 0);
  for (int b = 0x20; b < 0x7F; ++b) units[b] = static_cast<uint16_t>(b);
  units[0x81] = 0xF001;       // lead: page 1
  units[256 + 0x40] = 0x3042; // 81 40 -> U+3042
  units[256 + 0x90] = 0xF002; // 81 90 leads again: page 2
  units[512 + 0xA0] = 0x20AC; // 81 90 A0 -> U+20AC
  units[0x82] = 0xF005;       // page 5 lies beyond the array
  writeTable("ISO-8859-14.m2u", m2uFile(units));
  std::map<char16_t, std::string> codes = {
      {u'A', "A"}, {0x3042, "\x81\x40"}, {0x20AC, "\x81\x90\xA0"}};
  // Width 3 is needed for the euro's three-byte code. The one-byte and two-byte codes are padded
  // with zeros, and the results must come back without them.
  writeTable("ISO-8859-14.u2m", u2mFile(codes, 3));
}

TEST_F(Charset, HandMadeTableWithNestedLeads) {
  const int set = 16; // "ISO-8859-14"
  writeTestSetTables();
  EXPECT_EQ(wideOf(set,
                   "A\x81\x40\x81\x90\xA0"
                   "B"),
            u"A\u3042\u20AC"
            "B");
  // An unmapped pair gives one "?" for both bytes: 81 41 finds 0 on page 1, and 82 40 points past
  // the array. F0 has no entry on page 0. These are ordinary gaps in a table, so no error is
  // recorded.
  EXPECT_EQ(wideOf(set, "\x81\x41|\x82\x40|\xF0"), u"?|?|?"); // unmapped, beyond, unmapped
  EXPECT_EQ(kpgErrorGetLastCode(), 0);
  EXPECT_EQ(utf8Of(set, "\x81\x40"), "\xE3\x81\x82");
  EXPECT_EQ(convert(set, KPG_CHARSET_UTF8, "A\xE3\x81\x82\xE2\x82\xAC\xC3\xA9\xEF\xBB\xBF"),
            "A\x81\x40\x81\x90\xA0?"); // BOM skipped, e-acute unmapped
  char out[8];
  EXPECT_EQ(kpgCharSetEncodeChar(set, 0x20AC, out), 3);
  EXPECT_EQ(std::string(out, 3), "\x81\x90\xA0");
  EXPECT_EQ(kpgCharSetEncodeChar(set, 0x3043, out), -1);

  // A lead byte at the end of the text: error 1033 and "?".
  EXPECT_EQ(wideOf(set, "A\x81"), u"A?");
  EXPECT_EQ(kpgErrorGetLastCode(), 1033);
  EXPECT_STREQ(kpgErrorGetLastMessage(),
               "Bad \"ISO-8859-14\" encoded string, trail byte missing (A\x81)\n");
  // Cleared so that the second 1033 is known to come from the nested case, where the third byte is
  // the one missing.
  kpgErrorClearLast();
  EXPECT_EQ(wideOf(set, "\x81\x90"), u"?");
  EXPECT_EQ(kpgErrorGetLastCode(), 1033);
}

TEST_F(Charset, DamagedTableFilesAreIgnored) {
  // The units are sound, so the rejection comes from the header or the length: 256 units are 512
  // bytes, which is the size announced where that is not what is being tested. The cases use
  // different sets, so no result depends on an earlier load.
  std::vector<uint16_t> units(256, 0);
  units['A'] = 'A';
  units[0xE9] = 0x00E9;
  struct Case {
    int set;
    std::string extension;
    std::string contents;
  } cases[] = {
      {5, ".m2u", m2uFile(units, 512, "QX-M2U0999")},             // wrong magic
      {6, ".m2u", m2uFile(units, 512, "QX-M2U0100", 1)},          // wrong table kind
      {7, ".m2u", std::string("QX-M2U0100\0\x02", 12)},           // short header
      {8, ".m2u", m2uFile(units, 4096)},                          // array shorter than announced
      {9, ".m2u", m2uFile(units, 0xFFFFFFF0u)},                   // absurd size, nothing allocated
      {10, ".u2m", withByte(u2mFile({{u'A', "A"}}, 1), 10, 0)},   // no width
      {11, ".u2m", withByte(u2mFile({{u'A', "A"}}, 1), 10, 200)}, // wider than any character
      {12, ".u2m", u2mFile({{u'A', "A"}}, 1, 2)},                 // wrong table kind
      {13, ".u2m", u2mFile({{u'A', "A"}}, 1).substr(0, 300)},     // pages cut short
  };
  for (const Case &c : cases) {
    // A table is found by the name of its set plus the extension, so the file name is built from
    // the library's own name.
    writeTable(std::string(kpgCharSetGetName(c.set)) + c.extension, c.contents);
    int result = c.extension == ".m2u" ? kpgCharSetLoadM2U(c.set) : kpgCharSetLoadU2M(c.set);
    EXPECT_EQ(result, -1) << kpgCharSetGetName(c.set);
  }
  // Missing and damaged tables fall back and report; a repaired file is
  // picked up by the next conversion.
  EXPECT_EQ(utf8Of(8, "A\xE9"), "A\xC3\xA9");
  EXPECT_EQ(kpgErrorGetLastCode(), 1030);
  writeTable(std::string(kpgCharSetGetName(8)) + ".m2u", m2uFile(units));
  EXPECT_EQ(kpgCharSetLoadM2U(8), 0);
  // Loading a table that is already in place succeeds as well.
  EXPECT_EQ(kpgCharSetLoadM2U(8), 0);
  // The "?" for F0 shows that the table is in use: the fallback would have turned that byte into a
  // letter.
  EXPECT_EQ(wideOf(8, "A\xE9\xF0"), u"A\u00E9?");
}

TEST_F(Charset, MissingTablesReportOncePerRunOfTheSameSet) {
  // Sets without any table file in the installation.
  const int a = 30, b = 31; // WIN-CP1253, WIN-CP1254
  utf8Of(b, "\xE9");        // whatever was reported before, b is now the last
  kpgErrorClearLast();
  EXPECT_EQ(utf8Of(a, "x\xE9"), "x\xC3\xA9"); // the ISO-8859-1 rule
  EXPECT_EQ(kpgErrorGetLastCode(), 1030);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Cannot convert WIN-CP1253 string to UTF-8\n");
  kpgErrorClearLast();
  // The report is tied to the set that failed last. The same set stays quiet, but a failure of b
  // in between makes a report again, as the next lines show.
  utf8Of(a, "\xE9");
  EXPECT_EQ(kpgErrorGetLastCode(), 0); // same set again: quiet
  utf8Of(b, "\xE9");
  EXPECT_EQ(kpgErrorGetLastCode(), 1030);
  kpgErrorClearLast();
  utf8Of(a, "\xE9");
  EXPECT_EQ(kpgErrorGetLastCode(), 1030); // another set failed in between

  // Since a was the last set reported, b has to fail once more here, or the wide error expected
  // from a might be held back. The same step comes before the third direction below.
  wideOf(b, "\xE9");
  kpgErrorClearLast();
  EXPECT_EQ(wideOf(a, "\xE9\xFF"), u"\u00E9\u00FF"); // bytes as units
  EXPECT_EQ(kpgErrorGetLastCode(), 1032);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Cannot convert WIN-CP1253 string to a Wide string\n");

  convert(b, KPG_CHARSET_UTF8, "\xC3\xA9");
  kpgErrorClearLast();
  // Without a table the text is encoded by the ISO-8859-1 rule: e acute becomes E9 and the euro,
  // which lies above 0xFF, becomes "?".
  EXPECT_EQ(convert(a, KPG_CHARSET_UTF8, "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC"),
            "\xE9?"); // BOM skipped
  EXPECT_EQ(kpgErrorGetLastCode(), 1031);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Cannot convert UTF-8 string to WIN-CP1253 string\n");
  char out[8];
  // Encoding one character has no such fallback here: E9 gives -1, although the text conversion
  // above produced a byte for it.
  EXPECT_EQ(kpgCharSetEncodeChar(a, 0xE9, out), -1);
}

} // namespace

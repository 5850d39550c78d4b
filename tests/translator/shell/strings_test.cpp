// The string routines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"

namespace {

std::string owned_result(char *text) {
  std::string out = text ? text : "<none>";
  free(text);
  return out;
}

} // namespace

TEST(Strings, InPlaceEdits) {
  // The edits run on one array, each on what the last one left, so their order matters.
  char text[] = "a\"b\"\x01\xe9 c  ";
  replace_char(text, '"', '\'');
  EXPECT_STREQ(text, "a'b'\x01\xe9 c  ");
  remove_char(text, '\'');
  EXPECT_STREQ(text, "ab\x01\xe9 c  ");
  // The byte E9 goes as well as the control character 01.
  strip_control_chars(text);
  EXPECT_STREQ(text, "ab c  ");
  trim_trailing_blanks(text);
  EXPECT_STREQ(text, "ab c");
  to_upper_in_place(text);
  EXPECT_STREQ(text, "AB C");
  to_lower_ascii(text);
  EXPECT_STREQ(text, "ab c");
  char quoted[] = "\"q\"", single[] = "\"";
  strip_quotes(quoted);
  // A lone quote is not a pair and stays.
  strip_quotes(single);
  EXPECT_STREQ(quoted, "q");
  EXPECT_STREQ(single, "\"");
}

TEST(Strings, OwnedTextsAndSuffixes) {
  // The text must come from malloc, and it is passed by address because growing it may move it.
  char *owned = strdup("name.vwr");
  EXPECT_EQ(append_text(&owned, ".bak"), 1);
  EXPECT_STREQ(owned, "name.vwr.bak");
  EXPECT_EQ(append_text(&owned, ""), 0);
  // Only the last ending goes, and the result for success is 0, while append_text and
  // replace_extension give 1.
  EXPECT_EQ(strip_extension(owned), 0);
  EXPECT_STREQ(owned, "name.vwr");
  EXPECT_EQ(replace_extension(&owned, "pdf"), 1);
  EXPECT_STREQ(owned, "name.pdf");
  EXPECT_EQ(replace_extension(&owned, ""), 0);
  free(owned);
  EXPECT_EQ(owned_result(replace_suffix("x.vwr", "vwr", "pdf")), "x.pdf");
  EXPECT_EQ(owned_result(replace_suffix("x.vwr", "vwr", "jtlong")), "x.jtlong");
  // The suffix is compared with its case, and in the next line a text that is nothing but the
  // suffix gives no result.
  EXPECT_EQ(owned_result(replace_suffix("x.vwr", "VWR", "pdf")), "<none>");
  EXPECT_EQ(owned_result(replace_suffix("vwr", "vwr", "pdf")), "<none>");
  EXPECT_EQ(owned_result(replace_suffix("x.vwr", "vwr", nullptr)), "<none>");
}

TEST(Strings, Comparisons) {
  EXPECT_EQ(equals_nocase("AbC", "aBc"), 1);
  EXPECT_EQ(equals_nocase("AbC", "aBcd"), 0);
  EXPECT_EQ(equals_nocase(nullptr, "a"), 0);
  EXPECT_EQ(compare_nocase("x", "X"), 0);
  EXPECT_EQ(compare_nocase("x", nullptr), -1);
  // The last argument chooses the comparison: 0 ignores case and 1 respects it.
  EXPECT_EQ(starts_with("Model.cgr", "model", 0), 1);
  EXPECT_EQ(starts_with("Model.cgr", "model", 1), 0);
  EXPECT_EQ(starts_with("model", "model", 1), 0); // must be shorter than the text
  EXPECT_EQ(ends_with("a.CATPart", ".catpart", 0), 1);
  EXPECT_EQ(ends_with("a.CATPart", ".catpart", 1), 0);
  EXPECT_EQ(contains_substring("abc", "bc"), 1);
  // An empty part is found in a text that has characters, but not in an empty text.
  EXPECT_EQ(contains_substring("abc", ""), 1);
  EXPECT_EQ(contains_substring("", ""), 0);
  // The minus sign does not count here, but the underscore does.
  EXPECT_EQ(has_alpha_or_punct("12-3"), 0);
  EXPECT_EQ(has_alpha_or_punct("12_3"), 1);
  EXPECT_EQ(has_alpha_or_punct("1x"), 1);
  // An empty text passes as all digits, a null one does not.
  EXPECT_EQ(is_all_digits(""), 1);
  EXPECT_EQ(is_all_digits("0912"), 1);
  EXPECT_EQ(is_all_digits("1 2"), 0);
  EXPECT_EQ(is_all_digits(nullptr), 0);
}

TEST(Strings, NumbersAndPositions) {
  // The second argument counts the runs of digits from 0, so "a12b345" holds number 0, which is
  // 12, and number 1, which is 345.
  EXPECT_EQ(nth_number("a12b345", 0), 12);
  EXPECT_EQ(nth_number("a12b345", 1), 345);
  EXPECT_EQ(nth_number("a12b345", 2), -1);
  EXPECT_EQ(nth_number("", 0), -1);
  EXPECT_EQ(nth_number(nullptr, 0), -1);
  // A number too large for an int is held at the largest int instead of wrapping round.
  EXPECT_EQ(nth_number(std::string(100, '9').c_str(), 0), 2147483647);
  EXPECT_EQ(find_text_position("hello", "ll"), 2);
  EXPECT_EQ(find_text_position("hello", "x"), -1);
}

TEST(Strings, RetainedResults) {
  // Characters 1 to 3 are returned with a line break added. A range that runs past the end of the
  // text gives the default, with no line break.
  EXPECT_STREQ(substring_line("abcdef", 1, 3, "d"), "bcd\n");
  EXPECT_STREQ(substring_line("ab", 1, 3, "dflt"), "dflt");
  EXPECT_STREQ(substring_line("abcdef", 0, 0, nullptr), "");
  // The middle part comes first in the call. A null outer part adds nothing, but a null middle
  // part gives null.
  EXPECT_STREQ(concat3("mid", "<", nullptr), "<mid");
  EXPECT_EQ(concat3(nullptr, "<", ">"), nullptr);
  EXPECT_STREQ(dir_part("c:\\a\\b.txt"), "c:\\a");
  EXPECT_STREQ(dir_part("/a/b.txt"), "/a");
  // Without a separator dir_part gives the whole text back, while base_part gives null.
  EXPECT_STREQ(dir_part("b.txt"), "b.txt");
  EXPECT_STREQ(base_part("/a/b.txt"), "b.txt");
  EXPECT_EQ(base_part("/a/"), nullptr);
  EXPECT_EQ(base_part("b.txt"), nullptr);
}

TEST(Strings, SplitPathInPlace) {
  // The dot in "dir.x" belongs to the directory and must not be taken for the extension. In the
  // name only the last dot splits.
  char path[] = "dir.x/sub/name.tar.gz";
  char *directory, *base, *extension;
  EXPECT_EQ(split_path_in_place(path, &directory, &base, &extension), 0);
  EXPECT_STREQ(directory, "dir.x/sub");
  EXPECT_STREQ(base, "name.tar");
  EXPECT_STREQ(extension, "gz");
  char plain[] = "file";
  // The pointers still hold the results of the first call, so the null checks prove that missing
  // parts are reset.
  EXPECT_EQ(split_path_in_place(plain, &directory, &base, &extension), 0);
  EXPECT_EQ(directory, nullptr);
  EXPECT_STREQ(base, "file");
  EXPECT_EQ(extension, nullptr);
  char empty[] = "";
  EXPECT_EQ(split_path_in_place(empty, &directory, &base, &extension), -1);

  char text[] = "a,b,c";
  char out[16];
  EXPECT_EQ(split_last(text, out, sizeof out, ','), 1);
  EXPECT_STREQ(out, "c");
  EXPECT_STREQ(text, "a,b");
  char none[] = "abc";
  // Without a separator the whole text counts as the last part, which leaves the source empty.
  EXPECT_EQ(split_last(none, out, sizeof out, ','), 1);
  EXPECT_STREQ(out, "abc");
  EXPECT_STREQ(none, "");
  // A last part longer than the output buffer is cut to fit, never written past it.
  char longer[] = "head,0123456789abcdefXYZ";
  char small[8];
  // The call is told of 7 bytes in an array of 8, and this mark in the last one would show a write
  // past the limit. Six characters and the terminator fit.
  small[7] = 'G';
  EXPECT_EQ(split_last(longer, small, 7, ','), 1);
  EXPECT_STREQ(small, "012345");
  EXPECT_EQ(small[7], 'G');
  EXPECT_STREQ(longer, "head");
  char kept[] = "x,y";
  // With a size of 0 nothing is written, so small still starts with the '0' of the call before,
  // but the source is cut all the same.
  EXPECT_EQ(split_last(kept, small, 0, ','), 1);
  EXPECT_EQ(small[0], '0');
  EXPECT_STREQ(kept, "x");
}

TEST(Strings, ReplaceAllScan) {
  EXPECT_EQ(owned_result(replace_all("a.b.c", ".", "::")), "a::b::c");
  EXPECT_EQ(owned_result(replace_all("xxabab", "ab", "-")), "xx--");
  // After a mismatch the mismatching character does not start a new match.
  EXPECT_EQ(owned_result(replace_all("aab", "ab", "-")), "<none>");
  EXPECT_EQ(owned_result(replace_all("ab", "ab", "-")), "<none>");
  EXPECT_EQ(owned_result(replace_all("abc", "x", "-")), "<none>");
  EXPECT_EQ(owned_result(replace_all("abcab", "ab", "")), "c");
}

TEST(Strings, BackslashPath) {
  // The input is a/b\c\\d. A slash, a single backslash and a pair each become one pair of
  // backslashes.
  EXPECT_EQ(owned_result(to_backslash_path("a/b\\c\\\\d")), "a\\\\b\\\\c\\\\d");
  EXPECT_EQ(owned_result(to_backslash_path(nullptr)), "<none>");
}

TEST(Strings, WideToMultibyte) {
  // Plain ASCII text keeps the result independent of the locale.
  EXPECT_STREQ(wide_to_multibyte(L"plain"), "plain");
  EXPECT_EQ(wide_to_multibyte(nullptr), nullptr);
}

TEST(Strings, EnvironmentReferences) {
  setenv("RK_TEST_VAR", "value", 1);
  unsetenv("RK_TEST_UNSET");
  EXPECT_STREQ(env_lookup("RK_TEST_VAR"), "value");
  EXPECT_STREQ(env_lookup("%RK_TEST_VAR%"), "value");
  // The name ends at the second percent sign, and what follows is ignored.
  EXPECT_STREQ(env_lookup("%RK_TEST_VAR%x"), "value");
  EXPECT_STREQ(env_lookup("%RK_TEST_VAR"), "value");
  EXPECT_EQ(env_lookup("RK_TEST_UNSET"), nullptr);
  EXPECT_STREQ(expand_env_refs("a %RK_TEST_VAR% b"), "a value b");
  EXPECT_STREQ(expand_env_refs("%RK_TEST_UNSET%/x"), "%RK_TEST_UNSET%/x");
  // The first percent sign pairs with the second around a name that is not set, so that text
  // stays. The second sign must still be able to open the real reference.
  EXPECT_STREQ(expand_env_refs("50% of %RK_TEST_VAR%"), "50% of value");
  EXPECT_STREQ(expand_env_refs("tail %RK_TEST"), "tail %RK_TEST");
  // A reference longer than 254 characters stays as written; scanning goes on.
  std::string long_ref = "%" + std::string(300, 'A') + "%RK_TEST_VAR%";
  EXPECT_STREQ(expand_env_refs(long_ref.c_str()), ("%" + std::string(300, 'A') + "value").c_str());
  // Empty input gives null, not an empty text.
  EXPECT_EQ(expand_env_refs(""), nullptr);
  EXPECT_EQ(expand_env_refs(nullptr), nullptr);
  unsetenv("RK_TEST_VAR");
}

TEST(Strings, SmallRoutines) {
  char *utf8 = utf8_from_latin1("\xe9");
  EXPECT_STREQ(utf8, "\xc3\xa9");
  free(utf8);
  EXPECT_EQ(is_utf8("\xc3\xa9"), 1);
  EXPECT_EQ(identity_a(5), 5);
  EXPECT_EQ(identity_b(-5), -5);
  no_op_a();
  no_op_b();
}

// CAD-system names are appended within the caller's buffer: '+' adds
// nothing, an unlisted code "Undefined", and a name that does not fit is cut.
TEST(Strings, CadSystemNamesAppendWithinTheBuffer) {
  // The buffer must hold a terminated text from the start, because names are added after what is
  // there.
  char text[32] = "";
  get_cad_system_name('+', text, sizeof text);
  EXPECT_STREQ(text, "");
  get_cad_system_name('b', text, sizeof text);
  std::strcat(text, "_");
  get_cad_system_name('j', text, sizeof text);
  EXPECT_STREQ(text, "Quenby_QuixLens");
  char small[8] = "ab";
  // Two characters are in use and one byte is kept for the terminator, so five characters of
  // "Undefined" fit.
  get_cad_system_name('?', small, sizeof small);
  EXPECT_STREQ(small, "abUndef");
  // The buffer is full now, so a further call leaves it as it is.
  get_cad_system_name('5', small, sizeof small);
  EXPECT_STREQ(small, "abUndef");
}

// The translator's option file ("rk_cfile.bj"): the input is the file. Its
// lines become words that the option parser takes after the program, input
// and output words of a job, as a conversion does; the same bytes also go
// through the splitting of a recipe's additional options, and the parsed
// options are printed as the progress file's option table. Every word is a
// readable text and the mask file name stays inside its buffer.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "rk_options.h"
#include "rk_shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check_words(const rk_word_vector &words, bool printable) {
  if (words.count < 0 || words.count > words.capacity) fuzz::fail("a word count beyond the vector");
  for (int i = 0; i < words.count; ++i) {
    const char *word = words.words[i];
    if (!word) fuzz::fail("a null word");
    if (!printable) continue;
    if (!*word) fuzz::fail("an empty split word");
    for (const char *c = word; *c; ++c)
      if (*c < 33 || *c > 126) fuzz::fail("a split word holding a blank or control character");
  }
}

// The file's words after the three words of a job, through every pass of the
// parser.
void parse(const std::string &file, rk_word_vector &words) {
  char mask[RK_MASK_NAME_SIZE];
  std::memset(mask, 'x', sizeof mask);
  parse_writer_words(words.count, words.words);
  parse_translator_options(words.count, words.words, mask, sizeof mask);
  if (!std::memchr(mask, '\0', sizeof mask)) fuzz::fail("the mask file name is not terminated");
  if (parse_read_options(words.count, words.words) != 1)
    fuzz::fail("the reader pass refuses an input that exists: " + file);
  // The table of the options in force, with the words' texts in it, in both
  // forms of the progress file.
  snprintf(progress_file_name, RK_PATH_MAX, "%s", fuzz::path("progress.log").c_str());
  for (int xml : {0, 1}) {
    xml_progress_switch = xml;
    if (open_progress_file() != 0) fuzz::fail("the progress file cannot be opened");
    print_translator_options(mask);
    close_progress_file();
  }
  xml_progress_switch = 0;
  reset_translator_options();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Value errors go to standard output; the fuzzer's own lines stay readable.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  unsetenv("RK_CFILE");
  unsetenv("HOME");
  quiet_switch = 1;
  screen_print_switch = 0;
  return fuzz::start(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  const std::string file = fuzz::input("rk_cfile.bj", data, size);
  rk_word_vector words;
  rk_words_add(&words, "quenby_qx");
  rk_words_add(&words, file.c_str());
  rk_words_add(&words, "out");
  char *location = strdup(fuzz::scratch().c_str());
  read_cfile_options(&location, "bj", &words);
  if (!location || file != location)
    fuzz::fail("the option file in the given directory is not used");
  free(location);
  check_words(words, false);
  parse(file, words);
  rk_words_free(&words);

  // A recipe's additional options: the bytes up to the first NUL as one text.
  const std::string text(reinterpret_cast<const char *>(data), size);
  rk_word_vector split;
  split_option_words(text.c_str(), &split);
  check_words(split, true);
  rk_words_free(&split);
  return 0;
}

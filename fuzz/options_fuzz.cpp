// Option parser with response files: the command-line words, two response
// files ("r1", "r2", named by "@r1" words) and the environment words, each a
// part of the input (parts cut at "@@@@" lines). Every argument kind of the
// table is present.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kpg_option.h"

namespace {

const kpgOption kTable[] = {
    {"vc1", KPG_OPTION_FLAG, 11},
    {"vc", KPG_OPTION_FLAG, 10},
    {"o", KPG_OPTION_STRING, 2},
    {"s", KPG_OPTION_STRING_OPT, 3},
    {"j", KPG_OPTION_JOINED_OPT, 4},
    {"n", KPG_OPTION_NEXT_OPT, 5},
    {"J", KPG_OPTION_JOINED, 6},
    {"k", KPG_OPTION_JOINED_NEXT_OPT, 7},
    {"x", KPG_OPTION_NEXT, 8},
    {"y", KPG_OPTION_ANY_NEXT, 9},
    {"z", KPG_OPTION_JOINED_NEXT, 12},
    {"e", KPG_OPTION_NEXT_JOINED, 13},
    {"bad", 42, 99},
    {"", KPG_OPTION_END, 0},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kpgProgramSetName("fzopt");
  fuzz::scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  std::vector<std::string> part = fuzz::parts(data, size, 4);
  fuzz::write("r1", part[1]);
  fuzz::write("r2", part[2]);
  setenv("FZOPT_WORDS", part[3].c_str(), 1);
  std::string line = part[0];
  char **words = nullptr;
  int count = kpgStringSplitWords(line.data(), 0, &words);
  words[0] = const_cast<char *>("fzopt");
  int fileCount = 0;
  char **files = nullptr;
  char *first = nullptr, *second = nullptr;
  kpgOptionsParse(0, nullptr, nullptr, kTable, &fileCount, &files, &first, &second);
  for (int guardCount = 0; guardCount < 10000; ++guardCount) {
    int id =
        kpgOptionsParse(count, words, "FZOPT_WORDS", kTable, &fileCount, &files, &first, &second);
    if (id <= 0) break;
    // Arguments must be readable texts.
    if (first) (void)strlen(first);
    if (second) (void)strlen(second);
  }
  kpgOptionsParse(0, nullptr, nullptr, kTable, &fileCount, &files, &first, &second);
  kpgArgvFree(fileCount, files);
  std::free(words);
  return 0;
}

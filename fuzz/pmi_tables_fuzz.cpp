// The installation tables of the annotation writer: the id mapping table
// ("pmi_id_mapping_table.txt") and the font mapper ("PmiFontMapper.txt").
// The input is cut at a separator line into the two files and a list of
// names to look up. Each table is read in bounded pieces whatever its line
// lengths; a mapped letter is one character and a mapped font name is a
// non-empty word of printable characters without a colon.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "rk_annotation.h"
#include "rk_shell.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void check_font(const char *mapped) {
  if (!mapped) return;
  if (!*mapped) fuzz::fail("an empty mapped font name");
  for (const char *c = mapped; *c; ++c)
    if (*c < 32 || *c > 126 || *c == ':')
      fuzz::fail("a mapped font name holding " + std::string(1, *c));
}

void look_up(const std::string &name) {
  char letter[2] = {'x', 'x'};
  pmi_id_mapping_table(name.c_str(), letter);
  if (letter[1] != 0) fuzz::fail("a mapped letter of more than one character");
  check_font(read_pmi_font_mapper(name.c_str()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  quiet_switch = 1;
  screen_print_switch = 0;
  fuzz::start(nullptr);
  std::filesystem::create_directories(fuzz::path("inst/data/RodoZora"));
  setenv("RK_INST", fuzz::path("inst").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  const std::vector<std::string> part = fuzz::parts(data, size, 3);
  fuzz::write("inst/data/RodoZora/pmi_id_mapping_table.txt", part[0]);
  fuzz::write("inst/data/RodoZora/PmiFontMapper.txt", part[1]);
  pmi_identifiers_reset();
  pmi_font_mapper_reset();
  size_t at = 0;
  for (int n = 0; n < 64 && at <= part[2].size(); ++n) {
    const size_t end = part[2].find('\n', at);
    look_up(part[2].substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // Names taken from the tables themselves, as far as their first lines go.
  for (const std::string &table : {part[0], part[1]}) {
    look_up(table.substr(0, table.find('\n')));
    look_up(table.substr(0, table.find(':')));
  }
  return 0;
}

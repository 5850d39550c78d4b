// The translator shell's own text files: the CAD property mapping file (the
// attribute filter a user edits) and the capture file. The input is cut at a
// line "@@@@" into the mapping file, the names asked for (one a line) and
// the capture file. Every answer points into the table, and a capture file
// read back, written and read again gives the same list.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "rk_captures.h"
#include "rk_shell.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace {

void ask_mapping(const std::string &file, const std::string &names) {
  std::istringstream in(names);
  for (std::string name; std::getline(in, name);) {
    const char *target = nullptr, *value = nullptr, *type = nullptr, *units = nullptr;
    int code = -7;
    const int found =
        property_map_read(file.c_str(), name.c_str(), &target, &code, &value, &type, &units);
    if (found == 1 && (!target || code == -7)) fuzz::fail("a mapping answered without a target");
    if (found != 0 && found != 1) fuzz::fail("a mapping answer other than 0 or 1");
  }
  const int count = property_map_count(file.c_str());
  for (int i = 0; i < count; ++i) {
    const char *source = nullptr, *target = nullptr;
    int code = 0;
    if (property_map_get(i, &source, &target, &code, nullptr, nullptr, nullptr) != 1 || !source ||
        !target)
      fuzz::fail("a counted mapping that cannot be read");
  }
  property_map_free();
}

void same_lists(Captures_Data &a, Captures_Data &b) {
  if (a.getCount() != b.getCount()) fuzz::fail("a capture list read back with another count");
  for (int i = 0; i < a.getCount(); ++i) {
    // A capture without a name is written with an empty one.
    const char *x = a.getName(i), *y = b.getName(i);
    if (std::strcmp(x ? x : "", y ? y : "") != 0) fuzz::fail("a capture name changed by the file");
    if (a.hasView(i) != b.hasView(i)) fuzz::fail("a capture's view plane changed by the file");
  }
}

void read_captures(const std::string &content) {
  const std::string file = fuzz::write("views.cap", content);
  Captures_Data list;
  if (list.read(file.c_str()) == 0 && std::filesystem::exists(file))
    fuzz::fail("a capture file read whole is kept");
  // Names with line breaks or commas do not survive a file; the rest do.
  for (int i = 0; i < list.getCount(); ++i) {
    const char *name = list.getName(i);
    if (name && std::strpbrk(name, "\r\n")) return;
  }
  if (list.write(file.c_str()) != 0) fuzz::fail("a capture file cannot be written");
  Captures_Data back;
  if (back.read(file.c_str()) == 0) same_lists(list, back);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  unsetenv("RK_RETAIN_FILE");
  return fuzz::start(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Sandbox guard(fuzz::scratch(), true);
  fuzz::quiet();
  std::vector<std::string> parts = fuzz::parts(data, size, 3);
  const std::string mapping = fuzz::write("map.txt", parts[0]);
  ask_mapping(mapping, parts[1]);
  // The same names against a missing file: the template grows by them.
  std::filesystem::remove(mapping);
  ask_mapping(mapping, parts[1]);
  read_captures(parts[2]);
  return 0;
}

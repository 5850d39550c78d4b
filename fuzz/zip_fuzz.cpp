// Zip reading and extraction: the input is the archive. The entry search and
// the extraction run on it; nothing may be created, changed or removed outside
// the target directory (the sandbox aborts on such a call), and every listed
// file lies inside it.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "kfu.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return fuzz::start(kfuLibraryRegister); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string archive = fuzz::input("in.zip", data, size);
  std::string target = fuzz::path("target");
  std::error_code error;
  std::filesystem::remove_all(target, error);
  {
    fuzz::Sandbox guard(target, true);
    kfuZipHasEntry(archive.c_str(), "a.txt");
    char **list = nullptr;
    int count = 0;
    kfuZipExtract(archive.c_str(), target.c_str(), size % 2 ? "txt,qxs" : nullptr, &list, &count);
    for (int i = 0; i < count; ++i) {
      std::string name = list[i];
      if (name.compare(0, target.size() + 1, target + "/") != 0 ||
          name.find("/../") != std::string::npos)
        fuzz::fail("listed file outside the target: " + name);
      std::free(list[i]);
    }
    std::free(list);
  }
  std::filesystem::remove_all(target, error);
  return 0;
}

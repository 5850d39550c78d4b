// Job files: the input is a job file, or (when it begins with the zip magic)
// a zipped job. The frame reads it with its publish handler as a worker
// does: the zipped job unpacked beside the archive, the job file read, its
// password masked and restored, and the job's input and output directory
// made from the values. Nothing may be written outside the job's directory.
#include "fuzz_common.h"
#include "fuzz_sandbox.h"
#include "ikvcon.h"
#include "kvcon.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::scratch();
  kvconInit("kvfuzz", nullptr, nullptr, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string directory = fuzz::path("job");
  std::error_code error;
  std::filesystem::remove_all(directory, error);
  std::filesystem::create_directories(directory + "/output", error);
  bool zipped = size >= 4 && std::memcmp(data, "PK\x03\x04", 4) == 0;
  std::string job = directory + (zipped ? "/job.zip" : "/job.paj");
  std::ofstream(job, std::ios::binary) << std::string(reinterpret_cast<const char *>(data), size);
  {
    fuzz::Sandbox guard(directory, true);
    kvconReset();
    fuzz::quiet();
    kvconSetRunMode(3);
    ikvconSetText(&ikvconSet.outputPath, (directory + "/output").c_str());
    int result = ikvconJobFileLoad(job.c_str(), zipped, true);
    if (ikvconJobFileUsable(result) && ikvconJobFile.handlerRan) {
      char *input = ikvconJobFileInput();
      std::free(input);
    }
    kvconJobFileUnmaskPassword();
    kvconOutputOptionsFree();
    kvconReset();
  }
  std::filesystem::remove_all(directory, error);
  return 0;
}

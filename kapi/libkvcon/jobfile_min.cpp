// Job files and zipped jobs are not readable yet: a job given as a file is
// refused with a clear message, and the callers report it as unprocessed.
#include <cstdio>

#include "ikvcon.h"
#include "kpg.h"

int kvconJobFileRead(const char *path, int zipped) {
  if (!zipped) {
    FILE *file = path ? kpgFopen(path, "rb") : nullptr;
    if (!file)
      return kpgError(13035, 1, "kvconjobDoJob unable to parse XML file %s\n", path ? path : "");
    std::fclose(file);
  }
  kpgWarning(1, "Job files are not supported by this program [%s]\n", path ? path : "");
  if (zipped)
    kpgError(13049, 1, "Failed to get job file from zip job content [%s]\n", path ? path : "");
  return 0;
}

// A zipped job that yields no job file is refused like a job file that
// cannot be read: the run queued nothing and must not end as a success.
int kvconJobFileSetup(const char *path) {
  int result = kvconJobFileRead(path, ikvconSet.zippedJob);
  kpgError(13035, 1, "Failed to process job file [%d]\n", result);
  return -1;
}

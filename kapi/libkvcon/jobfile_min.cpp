// Job files and zipped jobs are not readable yet: a job given as a file is
// refused with a clear message, and the callers report it as unprocessed.
#include "ikvcon.h"
#include "kpg.h"

int kvconJobFileRead(const char *path, int zipped) {
  kpgWarning(1, "Job files are not supported by this program [%s]\n", path ? path : "");
  if (zipped) kpgError(13049, 1, "Failed to get job file from zip job content [%s]\n", path ? path : "");
  return 0;
}

int kvconJobFileSetup(const char *path) {
  int result = kvconJobFileRead(path, ikvconSet.zippedJob);
  if (ikvconSet.zippedJob) return 0; // nothing queued
  kpgError(13035, 1, "Failed to process job file [%d]\n", result);
  return -1;
}

// Job files and zipped jobs are not readable yet: a job given as a file is
// refused with a clear message, and the callers report it as unprocessed.
// The job-file values and the configuration handler live here so that their
// accessors and the restart answer consistently until the reader lands.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "ikvcon.h"
#include "kpg.h"

ikvconJobFileValues ikvconJobFile;

namespace {

kvconConfigurationHandler configurationHandler = nullptr;

} // namespace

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

int kvconJobFileSetup(const char *path) {
  int result = kvconJobFileRead(path, ikvconSet.zippedJob);
  if (ikvconSet.zippedJob) return 0; // nothing queued
  kpgError(13035, 1, "Failed to process job file [%d]\n", result);
  return -1;
}

void ikvconJobFileSetPath(const char *path) {
  std::snprintf(ikvconJobFile.path, sizeof ikvconJobFile.path, "%s", path ? path : "");
}

void ikvconJobFileValuesClear(void) {
  for (char **slot : {&ikvconJobFile.inputPath, &ikvconJobFile.fileName, &ikvconJobFile.workspace,
                      &ikvconJobFile.part, &ikvconJobFile.form})
    ikvconSetText(slot, nullptr);
}

const char *kvconGetJobFileName(void) {
  return ikvconJobFile.path[0] ? ikvconJobFile.path : nullptr;
}
const char *kvconGetJobInputName(void) { return ikvconJobFile.fileName; }
const char *kvconGetJobInputPath(void) { return ikvconJobFile.inputPath; }
const char *kvconGetWorkspace(void) { return ikvconJobFile.workspace; }
const char *kvconGetJobPart(void) { return ikvconJobFile.part; }
const char *kvconGetJobForm(void) { return ikvconJobFile.form; }

kvconConfigurationHandler kvconSetConfigurationHandler(kvconConfigurationHandler handler) {
  kvconConfigurationHandler previous = configurationHandler;
  configurationHandler = handler;
  return previous;
}

kvconConfigurationHandler kvconGetConfigurationHandler(void) { return configurationHandler; }

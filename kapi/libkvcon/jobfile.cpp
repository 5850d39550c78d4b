// The values a job file gives the frame (path, input, workspace, part and
// form) with their accessors, and the configuration handler that a program
// installs for job files of its own.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "ikvcon.h"
#include "kpg.h"

ikvconJobFileValues ikvconJobFile;

namespace {

kvconConfigurationHandler configurationHandler = nullptr;

} // namespace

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

// The product-link library's registration and the conversion of a request
// through the handler a program registers. The frame hands a job to it
// only once a program has registered the library.
#include <cstdlib>
#include <cstring>

#include "ikdpl.h"
#include "kfu.h"
#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"

int ikdplModule = 0;

namespace {

// While this is null, kdplIsRequestFile answers 0 for every name.
kdplHandler handler = nullptr;

// Static storage keeps this table valid after kvconSetRequestCalls has been given its address.
const kvconRequestCalls kRequestCalls = {
    .isRequestFile = kdplIsRequestFile,
    .fileConvert = kdplFileConvert,
};

int failJob(int code, const char *format, const char *path) {
  kvconChildCompleteCommand(-1);
  return kpgError(code, 1, format, path ? path : "<NULL>");
}

// An empty structure output of the job's texts: 1, or -1 after 12006.
int writeEmptyOutput(const kdplRequest &job) {
  kvconSetOutputFile(nullptr);
  kvfFile *file = kvfFileInit(job.recipe, job.input, job.workspace, job.part, job.form,
                              job.outputName, job.outputDirectory);
  if (!file) {
    kvconChildCompleteCommand(-1);
    return kpgError(KDPL_ERROR_DUMMY, 1, "Failed to create dummy ed file\n");
  }
  kvfFileGenerateOutput(file);
  kvfFileFree(file);
  return 1;
}

} // namespace

kdplHandler kdplLibraryRegister(kdplHandler newHandler) {
  if (ikdplModule == 0) {
    kfuLibraryRegister();
    ikdplModule = kpgModuleRegister("kdpl");
    kpgModuleSetInfo(ikdplModule, "Dynamic Product Link Library", "20.0.0.0-P5KNN2");
    kvconSetRequestCalls(&kRequestCalls);
  }
  // A null argument leaves the handler alone, so a call with nullptr reads the current one; it
  // still registers the library on first use.
  if (newHandler) handler = newHandler;
  return handler;
}

int kdplIsRequestFile(const char *input) {
  if (!handler || !input) return 0;
  size_t length = std::strlen(input);
  // The length test keeps input + length - 4 inside the string: "a.xml" has 5 characters and is
  // compared from index 1.
  return length > 3 && kpgStricmp(input + length - 4, ".xml") == 0 ? 1 : 0;
}

int kdplFileConvert(const char *recipe, const char *input, const char *outputName, const char *part,
                    const char *form, const char *workspace, const char *outputDirectory) {
  kdplRequest *request = kdplRequestRead(input);
  if (!request) return failJob(KDPL_ERROR_PARSE, "Failed to parse DPL XML file [%s]\n", input);
  request->recipe = recipe;
  request->input = input;
  request->outputName = outputName;
  request->part = part;
  request->form = form;
  request->workspace = workspace;
  request->outputDirectory = outputDirectory;
  int result = handler ? handler(request) : -1;
  // The copy outlives the free so that results and the borrowed job texts can still be read. Its
  // root and generatorInfo point to freed memory from the next line on and must not be used.
  kdplRequest job = *request;
  kdplRequestFree(request);
  if (result == -1) return failJob(KDPL_ERROR_CONVERT, "Failed to convert DPL file [%s]\n", input);
  bool any = false;
  for (int counter : job.results) any = any || counter != 0;
  if (!any) return 0;
  // A non-zero results[1] is enough for 1. With results {0,0,3,0,0,0,0} another entry is set but
  // not this one, so an empty output is written instead.
  if (job.results[1] != 0) return 1;
  return writeEmptyOutput(job);
}

// A small converter driven by the conversion frame, for tests of the frame.
// Each input is a text file whose lines say what the conversion does:
//   sub <file>       the file is a sub-assembly that must be converted too
//   extra <file>     the file is an extra file of the output
//   fail             the conversion fails
//   failcode         an error of the recipe's fail list is reported
//   abort            an error of the abort list asks for a restart
//   fatal            the callback returns a value that ends the run
//   stage            a short stage with progress ticks
//   timeouts         the worker time-outs are taken from the recipe
// A converted input leaves "<output directory>/<name>.out". With KVTEST_TRACE
// set, every conversion and every finished top-level job is appended to that
// file (with KVTEST_TRACE_ALL=1 also the job's texts, conversion type and
// depth limit); KVTEST_LINK=1 makes sub-assemblies linked outputs.
// KVTEST_DOJOB=1 runs the frame's job-file variant of the loop instead;
// KVTEST_KVF=1 makes each output-file object as a real converter does
// (kvfFileInit, with the recipe's output selection and writers) and leaves
// the output to its writers; with KVTEST_WRITER=1 as well, a small structure
// writer of its own stands in for the installed ones. KVTEST_DPL=1 registers
// a product-link handler: a request's "result<n>" parameters of its model
// become the result counters, its "fail" parameter makes the handler fail,
// and each request handled is traced as "REQUEST <name> <components>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kpg.h"
#include "krcp.h"
#include "kdpl.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

constexpr int kListedCode = 77777;
constexpr int kAbortCode = 88888;

void trace(const std::string &line) {
  const char *path = std::getenv("KVTEST_TRACE");
  if (!path) return;
  std::ofstream out(path, std::ios::app);
  out << line << "\n";
}

std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string baseOf(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string resolve(const std::string &from, const std::string &name) {
  return name.empty() || name[0] == '/' ? name : directoryOf(from) + "/" + name;
}

// A small structure writer of the test's own: the announced output file as
// a one-element XML document naming the object.
int writeStructure(kvfFile *file) {
  const char *output = kvconGetOutputFile();
  if (!output) return 0;
  std::ofstream out(output);
  out << "<?xml version=\"1.0\"?>\n<qxs name=\"" << (file->baseName ? file->baseName : "")
      << "\"/>\n";
  return out ? 1 : 0;
}

int convert(const char *recipe, const char *input, const char *workspace, const char *part,
            const char *form, const char *outputName, const char *outputDirectory, kvfFile **out) {
  std::string source = input ? input : "";
  std::string line = "CONVERT " + baseOf(source) + " depth=" + std::to_string(kvconJobGetDepth()) +
                     (outputName ? " name=" + std::string(outputName) : "");
  if (const char *all = std::getenv("KVTEST_TRACE_ALL"); all && *all == '1') {
    const char *texts[] = {input, workspace, part, form, outputDirectory};
    for (const char *text : texts) line += std::string(" [") + (text ? text : "-") + "]";
    line += " type=" + std::to_string(kvconGetConversionType()) +
            " limit=" + std::to_string(kvconGetFileDepth());
  }
  trace(line);
  const char *viaInit = std::getenv("KVTEST_KVF");
  bool initialised = viaInit && *viaInit == '1';
  kvfFile *file =
      initialised ? kvfFileInit(recipe, input, workspace, part, form, outputName, outputDirectory)
                  : kvfFileAlloc();
  *out = file;
  if (!file) return 0;
  if (!file->root) {
    file->root = kvfAssemblyCreate();
    file->root->owner = file;
  }
  if (const char *link = std::getenv("KVTEST_LINK"); link && *link == '1')
    file->outputFlags |= KVF_OUTPUT_LINK;
  std::ifstream in(source);
  if (!in) {
    kpgError(55501, 1, "Cannot open input [%s]\n", source.c_str());
    return 0;
  }
  for (std::string line; std::getline(in, line);) {
    std::string word = line.substr(0, line.find(' '));
    std::string rest = line.size() > word.size() + 1 ? line.substr(word.size() + 1) : "";
    if (word == "sub")
      kvfFileAddSource(file, KVF_SOURCE_OWN_JOB, resolve(source, rest).c_str(), nullptr, nullptr,
                       nullptr, nullptr);
    else if (word == "extra")
      kvfFileAddSource(file, KVF_SOURCE_TEXTURE, resolve(source, rest).c_str(), nullptr, nullptr,
                       nullptr, nullptr);
    else if (word == "fail") {
      kpgError(55502, 1, "Conversion of [%s] failed\n", baseOf(source).c_str());
      return 0;
    } else if (word == "failcode") {
      kpgErrorAddFailCode(kListedCode);
      kpgError(kListedCode, 1, "Listed failure in [%s]\n", baseOf(source).c_str());
    } else if (word == "abort") {
      kpgErrorAddAbortCode(kAbortCode);
      kpgErrorSetAbortMode(2);
      kpgError(kAbortCode, 1, "Listed abort in [%s]\n", baseOf(source).c_str());
    } else if (word == "fatal") {
      return 2;
    } else if (word == "timeouts") {
      krcpFile *settings = kvconLoadRecipe();
      kvconSetTimeouts(settings);
      if (settings) krcpFileClose(settings);
    } else if (word == "stage") {
      kvconStageStart(1, "Reading");
      for (int i = 0; i < 1000; i++) kvconProgressTick();
      kvconStageComplete();
    }
  }
  if (initialised) {
    const char *own = std::getenv("KVTEST_WRITER");
    if (own && *own == '1' && file->structureWriterCount > 0) {
      kvfFileClearStructureWriters(file);
      kvfFileAddStructureWriter(file, writeStructure);
    }
    return 1; // the object's writers name the output
  }
  std::string directory = outputDirectory ? outputDirectory : directoryOf(source);
  std::string marker = directory + "/" + baseOf(source) + ".out";
  std::ofstream(marker) << "converted " << source << "\n";
  kvconSetOutputFile(marker.c_str());
  return 1;
}

int countComponent(void *, kdplComponent *, void *userData) {
  ++*static_cast<int *>(userData);
  return 1;
}

int handleRequest(kdplRequest *request) {
  int components = 0;
  kdplRequestVisitDstComponents(request, countComponent, 1, &components);
  trace("REQUEST " + baseOf(request->input ? request->input : "") + " " +
        std::to_string(components - 1));
  for (kdplParameter *p = request->root->parameters; p; p = p->next) {
    if (p->name && std::strcmp(p->name, "fail") == 0) return -1;
    if (p->name && std::strncmp(p->name, "result", 6) == 0 && p->type == KDPL_INT) {
      int index = std::atoi(p->name + 6);
      if (index >= 0 && index < 7) request->results[index] = p->value.i;
    }
  }
  return 0;
}

int finished(void) {
  kvconJob *job = kvconJobGetCurrent();
  trace("FINISH " + baseOf(job && job->input ? job->input : "<none>"));
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  kvconInit("kvtest", nullptr, nullptr, nullptr);
  if (const char *dpl = std::getenv("KVTEST_DPL"); dpl && *dpl == '1')
    kdplLibraryRegister(handleRequest);
  const char *doJob = std::getenv("KVTEST_DOJOB");
  int result =
      doJob && *doJob == '1' ? kvconDoJob(argc, argv) : kvconMain(argc, argv, convert, finished);
  std::fprintf(stderr, "kvtest result %d\n", result);
  return result < 0 ? 1 : 0;
}

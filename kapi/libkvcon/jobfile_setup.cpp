// From a job file to a queued job: zipped jobs unpacked beside their
// archive, the publish handler installed around the reading, the job-file
// values turned into the job's texts, and the password of a job file masked
// while the file waits in the worker's directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"

namespace {

// A null field or an out parameter left null becomes "", so the functions below can build strings
// from optional values without testing them first.
std::string text(const char *value) { return value ? value : ""; }

// The directory part of a path, with its final separator ("" for a bare name).
std::string directoryOf(const char *path) {
  char *directory = nullptr;
  kpgFileNameSplit(path, &directory, nullptr, nullptr);
  std::string result = text(directory);
  std::free(directory);
  return result;
}

// One character is kept so that the root directory survives: "/jobs//" becomes "/jobs", while "/"
// and "" stay as they are.
std::string withoutSlash(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

bool endsWithNoCase(const std::string &name, const char *end) {
  size_t length = std::strlen(end);
  // The length test must come first, since the unsigned subtraction would wrap around for a name
  // shorter than the suffix.
  return name.size() >= length && kpgStricmp(name.c_str() + name.size() - length, end) == 0;
}

// The result is a value for ikvconSet.fileKind. A name with no known suffix gives 0, which leaves
// that setting undecided; case is ignored, so "A.PRT" gives 3.
int kindOfName(const std::string &name) {
  if (endsWithNoCase(name, ".asm")) return 2;
  if (endsWithNoCase(name, ".prt")) return 3;
  for (const char *end : {".drw", ".lay", ".frm"})
    if (endsWithNoCase(name, end)) return 1;
  return 0;
}

// Where the password of a job file starts: after the first `password="`,
// else after the first ":passwd:"; npos when there is neither.
size_t passwordStart(const std::string &content) {
  static const char quoted[] = "password=\"", marker[] = ":passwd:";
  size_t at = content.find(quoted);
  // sizeof counts the terminating zero, hence the - 1: the marker has 10 characters, so a match at
  // offset 20 gives 30, the first character of the value.
  if (at != std::string::npos) return at + sizeof quoted - 1;
  at = content.find(marker);
  // npos is passed on untouched, because adding the marker length to it would wrap to a small
  // offset that looks valid.
  return at == std::string::npos ? at : at + sizeof marker - 1;
}

// The whole file through an open stream; a short read is reported and what
// arrived is used.
std::string readAll(FILE *file, const char *path) {
  std::string content;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    long size = std::ftell(file);
    std::rewind(file);
    if (size > 0) {
      content.resize(static_cast<size_t>(size));
      // The inner size is taken before the outer resize, which then cuts the string to the bytes
      // that arrived. An empty file or a failed ftell skips this and gives "".
      content.resize(std::fread(content.data(), 1, content.size(), file));
      if (static_cast<long>(content.size()) < size)
        IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Failed to read file %s\n", path);
    }
  }
  return content;
}

// Replaces bytes in place, so callers pass exactly as many bytes as they replace. Offsets found in
// the text are file offsets because the callers open the file in binary mode. The seek is also
// what C requires between reading and writing one stream.
void overwrite(FILE *file, size_t offset, const std::string &bytes) {
  std::fseek(file, static_cast<long>(offset), SEEK_SET);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fflush(file);
}

// The configuration archive of a zipped job: its client ids matter only to
// a registered configuration handler, which applies them with a restart.
void readConfiguration(const char *archive) {
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Configuration File extracted [%s]\n", archive);
  if (!std::strstr(archive, ".zip")) return;
  char *application = nullptr, *client = nullptr;
  int differs = kvconZipReadClientConfig(archive, &application, &client);
  if (differs && kvconGetConfigurationHandler())
    kvconRestartWithConfiguration(archive, application, client);
  std::free(application);
  std::free(client);
}

} // namespace

// Returns true when a job file or a configuration archive was found. Both out parameters are
// nulled before any return, so callers can free them in every case; the strings set here belong to
// the caller.
bool kvconJobExtractJobFile(const char *zip, char **jobFile, char **configurationZip) {
  if (jobFile) *jobFile = nullptr;
  if (configurationZip) *configurationZip = nullptr;
  if (!zip || !std::strstr(zip, ".zip")) return false;
  std::string directory = directoryOf(zip);
  char **written = nullptr;
  int count = 0;
  // A bare archive name has no directory part, so "." stands in and the files still land beside
  // the archive.
  kfuZipExtract(zip, directory.empty() ? "." : directory.c_str(), nullptr, &written, &count);
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Files extracted %d\n", count);
  std::string job, configuration;
  // Later entries replace earlier ones: of two names holding ".paj", the last one is returned.
  for (int i = 0; i < count; i++) {
    const char *name = written[i];
    if (std::strstr(name, ".paj")) {
      job = name;
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Got job file [%s]\n", name);
    } else if (std::strstr(name, "_configuration.zip")) {
      configuration = name;
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Got Configuration zip file [%s]\n", name);
    } else if (std::strstr(name, "thumbnail.properties")) {
      IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Got thumbnail.properties file [%s]\n", name);
      std::string output = withoutSlash(directory.empty() ? "." : directory) + "/output";
      if (kpgFileNameIsDirectory(output.c_str()))
        kpgFileCopy((output + "/thumbnail.properties").c_str(), name);
      else
        IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "OUtput directory [%s] not found\n", output.c_str());
    }
  }
  // The names die here, which is why the matches were copied into std::string objects.
  kpgStringArrayFree(count, written);
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "kvconJobExtractJobFile success\n");
  if (jobFile && !job.empty()) *jobFile = kpgStrdup(job.c_str());
  if (configurationZip && !configuration.empty())
    *configurationZip = kpgStrdup(configuration.c_str());
  return !job.empty() || !configuration.empty();
}

void kvconJobFileMaskPassword(const char *path) {
  FILE *file = path ? kpgFopen(path, "r+b") : nullptr;
  if (!file) return;
  std::string content = readAll(file, path);
  size_t start = passwordStart(content);
  if (start != std::string::npos) {
    size_t end = content.find('"', start);
    if (end == std::string::npos || end == start) {
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Failed to read password from file %s\n", path);
    } else {
      // The run of asterisks is as long as the password, so "abc" becomes "***" and nothing behind
      // it moves. The unmasking relies on this equal length.
      overwrite(file, start, std::string(end - start, '*'));
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Password has been masked successfully [job file - %s]\n",
                     path);
    }
  }
  std::fclose(file);
}

// The plain password comes from the workspace text that the job left in ikvconJobFile, so it must
// still be set when this runs.
void kvconJobFileUnmaskPassword(void) {
  const char *path = ikvconJobFile.path;
  FILE *file = path[0] ? kpgFopen(path, "r+b") : nullptr;
  if (!file) return;
  std::string content = readAll(file, path);
  std::string workspace = text(ikvconJobFile.workspace);
  size_t start = passwordStart(content), kept = passwordStart(workspace);
  if (start != std::string::npos && kept != std::string::npos) {
    size_t end = content.find('"', start);
    std::string password = workspace.substr(kept);
    // Without a closing quote, find gives npos and substr keeps the rest: "x:passwd:abc" yields
    // "abc".
    password = password.substr(0, password.find('"'));
    // Only a run of the password's own length is the masked password.
    if (end != std::string::npos && end > start && end - start == password.size()) {
      overwrite(file, start, password);
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE,
                     "Password has been unmasked successfully [job file - %s]\n", path);
    } else {
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Failed to read password from file %s\n", path);
    }
  }
  std::fclose(file);
}

int ikvconJobFileLoad(const char *path, bool zipped, bool worker) {
  ikvconJobFile.handlerRan = 0;
  // A handler that the program set itself stays in place during the reading and is not removed
  // afterwards.
  bool installed = !kvconGetPublishHandler();
  if (installed) kvconSetPublishHandler(kvconJobTokenHandler);
  int result = 0;
  if (zipped) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT,
                   worker ? "Job File to extract [%s]\n" : "Job File to extract %s", path);
    char *job = nullptr, *configuration = nullptr;
    bool found = kvconJobExtractJobFile(path, &job, &configuration);
    if (job) {
      if (configuration && worker) readConfiguration(configuration);
      IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Job File extracted [%s]\n", job);
      result = kvconjobDoJob(job);
    } else {
      kpgError(13049, 1, "Failed to get job file from zip job content [%s]\n", path);
      // With no job file, found means that the archive held a configuration. A worker gets 1 for
      // that, and as handlerRan is still 0, ikvconJobFileUsable accepts it.
      result = worker && found ? 1 : 0;
    }
    std::free(job);
    std::free(configuration);
  } else {
    result = kvconjobDoJob(path);
    // Masking follows the processing, which still reads the file as it was delivered.
    if (worker && path && *path) kvconJobFileMaskPassword(path);
  }
  if (installed) kvconSetPublishHandler(nullptr);
  return result;
}

// If the handler ran, it must have left a file name to convert; if it did not run, a result of 1
// is enough.
bool ikvconJobFileUsable(int result) {
  bool named = ikvconJobFile.fileName && ikvconJobFile.fileName[0];
  return result == 1 && (!ikvconJobFile.handlerRan || named);
}

int ikvconJobFileOutputPath(bool zipped) {
  if (ikvconSet.outputPath) return 0;
  std::string directory = directoryOf(ikvconJobFile.path);
  if (zipped) {
    // The directory keeps its separator, so "jobs/a.paj" gives "jobs/output" and a bare name gives
    // "output".
    std::string output = directory + "output";
    if (kpgFileNameCreatePath((output + "/").c_str(), 0) < 0)
      return kpgError(13038, 1, "Failed to create source output path \"%s\".\n", output.c_str());
    ikvconSetText(&ikvconSet.outputPath, output.c_str());
    return 0;
  }
  // kvconDecodeName changes the text in place, so it works on a heap copy.
  char *decoded = kpgStrdup(withoutSlash(directory.empty() ? "." : directory).c_str());
  kvconDecodeName(decoded);
  ikvconSetText(&ikvconSet.outputPath, decoded);
  std::free(decoded);
  return 0;
}

char *ikvconJobFileInput(void) {
  std::string name = text(ikvconJobFile.fileName);
  std::string own = directoryOf(name.c_str());
  std::string input;
  // A name with a workspace or with its own directory is used as it stands; other names are joined
  // to the input path, which defaults to the job file's directory. The caller frees the result.
  if (ikvconJobFile.workspace || !own.empty()) {
    input = name;
    if (!own.empty() && !ikvconJobFile.inputPath)
      ikvconSetText(&ikvconJobFile.inputPath, own.c_str());
  } else {
    if (!ikvconJobFile.inputPath) {
      std::string directory = directoryOf(ikvconJobFile.path);
      ikvconSetText(&ikvconJobFile.inputPath, directory.empty() ? "./" : directory.c_str());
    }
    char *joined = kpgFileNameCreate(ikvconJobFile.inputPath, name.c_str(), nullptr);
    input = text(joined);
    std::free(joined);
  }
  if (ikvconSet.fileKind == 0) ikvconSet.fileKind = kindOfName(input);
  return kpgStrdup(input.c_str());
}

int kvconJobFileSetup(const char *path) {
  if (ikvconProto.version == 0) ikvconProto.version = 1000;
  bool zipped = ikvconSet.zippedJob != 0;
  int result = ikvconJobFileLoad(path, zipped, false);
  if (!ikvconJobFileUsable(result))
    return kpgError(13035, 1, "Failed to process job file [%d]\n", result);
  if (!ikvconJobFile.handlerRan) return 0;
  // This must precede kvconJobAdd, which copies ikvconSet.outputPath into the job as its default
  // output directory.
  if (ikvconJobFileOutputPath(zipped) != 0) return -1;
  char *input = ikvconJobFileInput();
  kvconJobAdd(kvconJobGetRoot(), ikvconSet.recipePath, input, ikvconJobFile.workspace,
              ikvconJobFile.part, ikvconJobFile.form, nullptr, nullptr, 1, 0, nullptr);
  std::free(input);
  return 0;
}

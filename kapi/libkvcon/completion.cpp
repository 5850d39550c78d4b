// Completion of a finished job: condensing, side files, the source output,
// output generation, post-processes, additional outputs and thumbnails, the
// package or zip of the output, the clean-up of temporary directories and,
// at the end of a top-level job, the report to the server or parent.
#include <cstdlib>
#include <string>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "krcp.h"
#include "kvf.h"

namespace {

std::string text(const char *value) { return value ? value : ""; }

void setOwner(kvfAssembly *first, kvfFile *owner) {
  for (kvfAssembly *node = first; node; node = node->next) {
    node->owner = owner;
    setOwner(node->firstChild, owner);
  }
}

int writeShapes(kvfFile *file, kvfAssembly *first) {
  for (kvfAssembly *node = first; node; node = node->next)
    if (kvfFileWriteAssemblyShape(file, node) < 0 || writeShapes(file, node->firstChild) < 0)
      return -1;
  return 0;
}

const char *recipeText(const kvfFile *file, const char *key) {
  const char *value =
      file && file->recipe ? krcpNodeGetString(file->recipe->adapterNode, key, nullptr) : nullptr;
  return value && *value ? value : nullptr;
}

int recipeInt(const kvfFile *file, const char *key, int fallback) {
  return file && file->recipe ? krcpNodeGetInt(file->recipe->adapterNode, key, fallback) : fallback;
}

void freeOutputOptions() {
  if (kvconOutputOptionsGet()) kvconOutputOptionsFree();
}

// The failed job's pending work above it is dropped, up to its top-level job.
void dropPendingWork(kvconJob *job) {
  kvconJob *root = kvconJobGetRoot();
  while (job && job->parent && job->parent != root) {
    kvconJob *parent = job->parent;
    kvconJobFree(parent->children);
    parent->children = nullptr;
    if (!(parent->flags & KVCON_JOB_POSITIONAL)) {
      kvfFileFree(parent->result);
      parent->result = nullptr;
    }
    job = parent;
  }
  kvconJobSetCurrent(job);
}

// Post-processes, additional outputs and thumbnails belong to the job as a
// whole: its top-level job, or the one job of a single run.
bool wholeJob(int single) { return single || kvconJobIsLast(); }

// "$MSG$ <text>" to a helper or visualization server.
void serverMessage(const std::string &message) {
  ikvconServerSend(("$MSG$ " + message + "\n").c_str());
}

// Zips a directory into "<directory>.zip" for the server; 1, or 0 after 13048.
int zipForServer(const std::string &directory) {
  std::string archive = directory + ".zip";
  if (kfuDirectoryCreateZip(directory.c_str(), archive.c_str()) != 0) {
    kpgError(13048, 1, "Failed to create zip [%s] of output content\n", archive.c_str());
    return 0;
  }
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Zip %s created successfully\n", archive.c_str());
  return 1;
}

// The archive of the model's source files. -1 when the package export
// failed, which ends the completion at once.
int sourceOutput(kvfFile *file) {
  char *archive = file->modeFlags & KVF_MODE_PACKED
                      ? kpgFileNameCreate(file->packedFolder, file->baseName, "qxo")
                      : kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode,
                                                      file->subDir, file->baseName, "qxo");
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Generating Source output: %s from Input path: %s \n",
                 archive, file->sourceOutputPath);
  kvconStageStart(1, "Generating source output");
  int result = 0;
  if (file->stateFlags & KVF_STATE_PACKAGE_SYNC)
    result = kvconPackageExport(file, archive);
  else
    kfuDirectoryCreateZip(file->sourceOutputPath, archive);
  std::free(archive);
  if (result == 0) kvconStageComplete();
  return result;
}

// Side files, the source output and output generation: 1 on, 0 the failure
// path, -1 the end of the loop.
int generate(kvfFile *file) {
  // A side file asked for and not applied leaves the output short of what
  // the user wanted: the job fails (what was applied stays in the output).
  if (ikvconSet.attributeXml && ikvconSet.attributeXmlPath &&
      kvconXmlAddAttributes(file, ikvconSet.attributeXmlPath) < 0)
    kpgJobSetFailed(1);
  ikvconSet.attributeXml = 0;
  ikvconSetText(&ikvconSet.attributeXmlPath, nullptr);
  if (ikvconSet.filterXml && ikvconSet.filterXmlPath) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Filtering QXS for components from Input xmlpath: %s \n",
                   ikvconSet.filterXmlPath);
    if (kvconXmlFilterComp(file, ikvconSet.filterXmlPath) < 0) kpgJobSetFailed(1);
  }
  ikvconSet.filterXml = 0;
  ikvconSetText(&ikvconSet.filterXmlPath, nullptr);
  if ((file->outputFlags & KVF_OUTPUT_SOURCE) && file->sourceOutputPath && sourceOutput(file) < 0)
    return -1;
  if (file->resolveIdPaths) kvfAssemblyResolveIdPaths(file->topComponent);
  int generated = kvfFileGenerateOutput(file);
  if (generated == -1) {
    freeOutputOptions();
    return -1;
  }
  return generated == 1 && !kpgJobGetFailed() ? 1 : 0;
}

// Post-processes, additional outputs and the thumbnails; the job's result.
int afterOutput(kvfFile *file, int single) {
  int result = 1;
  if (wholeJob(single)) {
    if (const char *post = recipeText(file, "externalProcessPost"))
      result = kvconRunExternalProcess(post);
    if (kpgHashTable *options = kvconOutputOptionsGet()) {
      kvconAdditionalOutputs(file, options);
      kvconOutputOptionsFree();
    }
    if (result == 1) {
      ikvconStructureThumbnail(file);
      if (const char *final = recipeText(file, "externalProcessFinal"))
        result = kvconRunExternalProcess(final);
    }
  }
  if (kvconGetPeekShotRequest()) kvconPeekShotThumbnail(file, 0);
  return result;
}

// The success path; the object may be replaced by its condensed clone.
int succeed(kvfFile *&file, int single) {
  if (file && (file->outputFlags & KVF_OUTPUT_SINGLE_SHAPE)) {
    kvfFile *clone = kvfFileCloneAsLibrary(file, 1);
    if (!clone) {
      kpgError(13009, 1, "Failed to condense to a single shape file\n");
      return 0;
    }
    file = clone;
  }
  if (!file) return 1;
  int result = generate(file);
  return result == 1 ? afterOutput(file, single) : result;
}

void removeSourceOutput(kvfFile *file, int result) {
  if (!file->sourceOutputPath) return;
  bool remove = true;
  if (recipeText(file, "sourceOutputPath")) {
    int bits = recipeInt(file, "sourceOutputRemove", 0);
    remove = (bits & (result == 1 ? 1 : 2)) != 0;
  }
  if (remove) kpgDirectoryRemove(file->sourceOutputPath);
}

// Packages and zips of a job that still holds its object, the clean-up of
// its directories and the object's release; the job's result.
int package(kvfFile *file, int result) {
  if (file->modeFlags & KVF_MODE_PACKED) {
    std::string converted = ikvconShapeDirectory(file);
    bool external = file->structureWriterCount == 1 && recipeText(file, "outputExternFormat");
    const char *name = file->packageName ? file->packageName : file->baseName;
    char *archive = kpgFileNameCreate(file->packedFolder, name, external ? "zip" : "qxz");
    if (result == 1) kfuDirectoryCreateZip(converted.c_str(), archive);
    std::free(archive);
    kpgDirectoryRemove(converted.c_str());
  }
  if (ikvconSet.zippedJob) {
    // An object without an output directory of its own wrote into the
    // frame's output path.
    std::string directory =
        text(file->outputDir && *file->outputDir ? file->outputDir : ikvconSet.outputPath);
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    if (result == 1) {
      serverMessage("Generated Viewable " + text(file->baseName) + ".qxs successfully");
      result = zipForServer(directory);
    }
    kpgDirectoryRemove(directory.c_str());
  }
  removeSourceOutput(file, result);
  kvconJob *job = kvconJobGetCurrent();
  if (job && job->result == file) job->result = nullptr;
  kvfFileFree(file);
  return result;
}

// A zipped job without an object delivers the frame's output directory.
int deliverOutputPath(int result) {
  if (result != 1 || !ikvconSet.zippedJob || !ikvconSet.outputPath) return result;
  std::string directory = ikvconSet.outputPath;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  serverMessage("Generated output successfully");
  result = zipForServer(directory);
  kpgDirectoryRemove(directory.c_str());
  return result;
}

// The end of the job: its report when it is a top-level job.
int finish(int result, int (*hook)(void), int single) {
  kvconJobFree(kvconJobGetExtraFiles()->children);
  kvconJobGetExtraFiles()->children = nullptr;
  kvconJob *job = kvconJobGetCurrent();
  if (!single && job && job->parent == kvconJobGetRoot()) {
    kvconSyncFileClose();
    if (hook && hook() == -1) return -1;
    // An error of the abort list asked for a restart through the helper.
    if (kpgStopGetRequest() == 2) {
      kvconServerRestart();
      kpgStopSetRequest(1);
    }
    if (ikvconSet.runMode != 4)
      kvconChildCompleteCommand(result == 0 || kpgJobGetFailed() ? -1 : 0);
    kpgPurge();
  }
  kpgJobSetFailed(0);
  return 0;
}

} // namespace

// The shapes of the library list and then of the root tree, through the
// object's shape writing; the first failure ends the walk.
int kvconWriteAllShapes(kvfFile *file) {
  if (!file) return 0;
  if (writeShapes(file, file->libraryFirst) < 0) return -1;
  return file->root ? writeShapes(file, file->root) : 0;
}

// A positional sub-assembly's sources, trees and libraries join the object of
// its parent; the emptied object is freed.
void ikvconMergeResult(kvfFile *target, kvfFile *source) {
  if (!target || !source || target == source) return;
  kvfSource **tail = &target->sources;
  while (*tail) tail = &(*tail)->next;
  *tail = source->sources;
  source->sources = nullptr;
  if (source->root && target->root) {
    while (kvfAssembly *child = source->root->firstChild) kvfAssemblyAddChild(target->root, child);
    setOwner(target->root->firstChild, target);
  }
  while (kvfAssembly *library = source->libraryFirst) kvfFileAddLibrary(target, library);
  setOwner(target->libraryFirst, target);
  kvfFileFree(source);
}

int kvconJobComplete(int result, kvfFile *file, int (*hook)(void), int single) {
  if (result == -1) {
    freeOutputOptions();
    return -1;
  }
  if (result == 1 && kpgJobGetFailed()) result = 0;
  bool tableGoes = result == 0;
  if (result == 1) {
    result = succeed(file, single);
    if (result == -1) return -1;
    tableGoes = result == 0;
  } else {
    result = 0;
  }
  if (result != 1) {
    if (tableGoes) freeOutputOptions();
    if (!single) dropPendingWork(kvconJobGetCurrent());
  }
  result = file ? package(file, result) : deliverOutputPath(result);
  return finish(result, hook, single);
}

// The job tree and the job loop: file words, sub-assembly results and driven
// commands become queued jobs; each is converted by the program's callback
// before its sub-assemblies and completed after them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "krcp.h"
#include "kvf.h"

namespace {

// The two list heads are static, not heap jobs: hand their children to kvconJobFree, not the heads
// themselves. The address of jobRoot also marks where each upward walk ends.
kvconJob jobRoot;
// Texture files collect here, outside the tree that selectNext walks, so the job loop does not
// convert them.
kvconJob extraFiles;
// The position of the walk. It is &jobRoot before the first job and is not set to null, so the
// code can dereference it untested.
kvconJob *current = &jobRoot;

const char *shown(const char *text) { return text ? text : "<NULL>"; }

bool isTopLevel(const kvconJob *job) { return job && job->parent == &jobRoot; }
bool isPositional(const kvconJob *job) { return job && (job->flags & KVCON_JOB_POSITIONAL); }

// Returns the job itself if it is not positional, and may return &jobRoot or null, so callers that
// need a real job test for both.
kvconJob *nearestNonPositional(kvconJob *job) {
  while (job && job != &jobRoot && isPositional(job)) job = job->parent;
  return job;
}

kvconJob *topLevelOf(kvconJob *job) {
  while (job && job->parent && job->parent != &jobRoot) job = job->parent;
  return job;
}

// Compares what identifies a source, leaving out recipe and output texts. It serves to detect a
// job about to become its own child.
bool sameTexts(const kvconJob *a, const char *input, const char *workspace, const char *part,
               const char *form) {
  return kpgStrcmp(a->input, input) == 0 && kpgStrcmp(a->workspace, workspace) == 0 &&
         kpgStrcmp(a->part, part) == 0 && kpgStrcmp(a->form, form) == 0;
}

void unlinkChild(kvconJob *list, kvconJob *job) {
  // Walking the links rather than the jobs lets the first child be removed like any other. A job
  // that is not in the list changes nothing.
  for (kvconJob **link = &list->children; *link; link = &(*link)->next)
    if (*link == job) {
      *link = job->next;
      job->next = nullptr;
      return;
    }
}

void insertAfter(kvconJob *anchor, kvconJob *job) {
  job->next = anchor->next;
  anchor->next = job;
}

// The job's next must already be null, or the list would run on into whatever it points at.
void appendChild(kvconJob *list, kvconJob *job) {
  kvconJob **link = &list->children;
  while (*link) link = &(*link)->next;
  *link = job;
}

void freeChildren(kvconJob *job) {
  // Freeing the first child releases its siblings too, as kvconJobFree follows next. The cleared
  // pointer keeps selectNext from descending into the finished level again.
  kvconJobFree(job->children);
  job->children = nullptr;
}

// Takes the walk one level up after the last child of a parent was finished.
void climb() {
  kvconJob *parent = current->parent ? current->parent : &jobRoot;
  // current moves up before the children are freed; otherwise kvconJobFree would find it among
  // them and reset it to the root, losing the parent.
  current = parent;
  freeChildren(parent);
}

void queueSources(kvfFile *file) {
  bool linked = (file->outputFlags & KVF_OUTPUT_LINK) != 0;
  // Linked sources become plain jobs under the top-level job. Others become positional jobs under
  // the nearest real ancestor, into whose object their results are merged later.
  kvconJob *list = linked ? topLevelOf(current) : nearestNonPositional(current);
  int flags = linked ? 0 : KVCON_JOB_POSITIONAL;
  for (kvfSource *source = file->sources; source; source = source->next) {
    // current goes along as the parent job: the new job inherits its output directory and, if both
    // share a list, is placed right behind it. A source of depth 1 is queued with depth 2.
    if (source->kind == KVF_SOURCE_OWN_JOB)
      kvconJobAdd(list, nullptr, source->path, source->workspace, source->part, source->form,
                  nullptr, nullptr, source->depth + 1, flags, current);
    else if (source->kind == KVF_SOURCE_TEXTURE)
      kvconJobAdd(&extraFiles, nullptr, source->path, nullptr, nullptr, nullptr, source->outputName,
                  nullptr, 1, 0, nullptr);
  }
}

// A positional result lives on in the object of its nearest real ancestor.
void mergePositional() {
  kvconJob *owner = nearestNonPositional(current->parent);
  if (!owner || owner == &jobRoot || owner->result == current->result) return;
  if (owner->result) {
    ikvconMergeResult(owner->result, current->result);
    // The object that was merged in is gone after the call, so the job must point at the surviving
    // one.
    current->result = owner->result;
  } else {
    // The first positional result becomes the owner's object; both jobs then share one pointer
    // until completeUpwards clears the child's.
    owner->result = current->result;
  }
}

// Completes the current job and then each parent whose last child is thereby done. With A holding
// B and C, finishing B stops at once because C waits; finishing C completes C, climbs, and
// completes A.
int completeUpwards(int (*hook)(void)) {
  do {
    // A positional job is not completed by itself, because its geometry lives in its owner's
    // object and is completed with that.
    if (!isPositional(current) && kvconJobComplete(1, current->result, hook, 0) != 0) return -1;
    current->result = nullptr;
    // current stays on the finished job; it has no children left, so selectNext moves on to this
    // sibling.
    if (current->next) return 0;
    climb();
  } while (current != &jobRoot);
  return 0;
}

// A failed job is completed at once; the completion drops the pending work
// above it and leaves the walk at its top-level job, which it reports.
int failUpwards(int result, kvfFile *file, int (*hook)(void)) {
  if (kvconJobComplete(result, file, hook, 0) != 0) return -1;
  if (current->next) return 0;
  // The last top-level job has failed: the walk returns to the root and the finished top-level
  // jobs are released.
  climb();
  return 0;
}

} // namespace

kvconJob *kvconJobGetRoot(void) { return &jobRoot; }
kvconJob *kvconJobGetCurrent(void) { return current; }
kvconJob *kvconJobGetExtraFiles(void) { return &extraFiles; }
void kvconJobSetCurrent(kvconJob *job) { current = job ? job : &jobRoot; }

// Frees the job, the siblings after it and everything below them. The result object is not
// released here, so it must have been dealt with before.
void kvconJobFree(kvconJob *job) {
  while (job) {
    kvconJob *next = job->next;
    kvconJobFree(job->children);
    for (char *text : {job->recipe, job->input, job->workspace, job->part, job->form,
                       job->outputName, job->outputDirectory})
      std::free(text);
    // Keeps the walk from holding a pointer to freed memory.
    if (current == job) current = &jobRoot;
    std::free(job);
    job = next;
  }
}

// Queues a job under list, or under the root for null. It may instead drop the request for its
// depth or find it queued already, and nothing is returned to tell the cases apart. All texts are
// copied, so the caller keeps its own.
void kvconJobAdd(kvconJob *list, const char *recipe, const char *input, const char *workspace,
                 const char *part, const char *form, const char *outputName,
                 const char *outputDirectory, int depth, int flags, kvconJob *parentJob) {
  if (!list) list = &jobRoot;
  // A negative currentDepth means no limit; with a limit of 1, a sub-assembly of depth 2 is
  // dropped.
  if (ikvconSet.currentDepth >= 0 && depth > ikvconSet.currentDepth) {
    IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Not adding file [%s] - depth=%d\n", shown(input), depth);
    return;
  }
  if (kpgMonitorOn(ikvconSet.moduleIndex, IKVCON_TOPIC_QUEUE)) {
    char masked[1024] = "<NULL>";
    // The workspace text can hold a password, so only its masked form reaches the monitor output.
    if (workspace) kvconMaskPassword(workspace, masked, sizeof masked);
    kpgMonitorPrint(ikvconSet.moduleIndex, "Adding file [%s] [%s] [%s] [%s] [%s] [%s] [%s] %d %d\n",
                    shown(input), shown(recipe), masked, shown(part), shown(form),
                    shown(outputName), shown(outputDirectory), depth, flags);
  }
  // Defaults are filled in before the comparisons below, so a request is compared by the values
  // its job would really store.
  if (!recipe) recipe = ikvconSet.recipePath;
  if (!outputName) outputName = ikvconSet.outputName;
  if (!outputDirectory)
    outputDirectory =
        parentJob && parentJob != &jobRoot ? parentJob->outputDirectory : ikvconSet.outputPath;
  if (list != &jobRoot) {
    IKVCON_MONITOR(IKVCON_TOPIC_COMPARE, "Comparing with file [%s] %d %d %d %d\n",
                   shown(list->input), kpgStrcmp(list->input, input),
                   kpgStrcmp(list->workspace, workspace), kpgStrcmp(list->part, part),
                   kpgStrcmp(list->form, form));
    // An assembly naming itself as a component would otherwise be queued beneath itself and
    // converted again.
    if (sameTexts(list, input, workspace, part, form)) {
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Already added\n");
      return;
    }
  }
  bool passedParent = false;
  kvconJob *parentInList = nullptr;
  for (kvconJob *child = list->children; child; child = child->next) {
    int c[7] = {kpgStrcmp(child->recipe, recipe),
                kpgStrcmp(child->input, input),
                kpgStrcmp(child->workspace, workspace),
                kpgStrcmp(child->part, part),
                kpgStrcmp(child->form, form),
                kpgStrcmp(child->outputName, outputName),
                kpgStrcmp(child->outputDirectory, outputDirectory)};
    IKVCON_MONITOR(IKVCON_TOPIC_COMPARE, "Comparing with file [%s] %d %d %d %d %d %d %d %d\n",
                   shown(child->input), c[0], c[1], c[2], c[3], c[4], c[5], c[6],
                   child->flags == flags);
    bool same = child->flags == flags;
    // One differing text is enough for a separate job: the same part with another output name is
    // converted twice.
    for (int v : c) same = same && v == 0;
    if (same) {
      // The smaller depth wins, and 0 counts as not set: a job of depth 3 requested again at 2
      // becomes 2, while a request at 4 leaves it at 3.
      if (child->depth == 0 || child->depth > depth) child->depth = depth;
      // A duplicate behind the parent job is pulled up directly behind it: P, X, Y becomes P, Y, X
      // when P asks for Y. One that stands before the parent keeps its place.
      if (passedParent) {
        unlinkChild(list, child);
        insertAfter(parentInList, child);
      }
      IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Already added\n");
      return;
    }
    // This test follows the duplicate check on purpose: a request equal to the parent job itself
    // returns above, before it could be unlinked and linked behind itself.
    if (child == parentJob) {
      passedParent = true;
      parentInList = child;
    }
  }
  // The zeroed memory supplies the null next, children and result that appendChild and the walk
  // depend on.
  auto *job = static_cast<kvconJob *>(kpgCalloc(1, sizeof(kvconJob)));
  job->depth = depth;
  job->flags = flags;
  // The parent is the list the job hangs in, which can differ from parentJob, the job that asked
  // for it.
  job->parent = list;
  job->recipe = kpgStrdup(recipe);
  job->input = kpgStrdup(input);
  job->workspace = kpgStrdup(workspace);
  job->part = kpgStrdup(part);
  job->form = kpgStrdup(form);
  job->outputName = kpgStrdup(outputName);
  job->outputDirectory = kpgStrdup(outputDirectory);
  // Each new job goes right behind the parent job, so adding A and then B gives P, B, A.
  if (passedParent)
    insertAfter(parentInList, job);
  else
    appendChild(list, job);
  // An output name serves one job, so later jobs do not write to the same name. It is cleared
  // after the copy because outputName may point at this very text.
  ikvconSetText(&ikvconSet.outputName, nullptr);
}

// The next job: the current job's first child, else its next sibling; in a
// driven run an empty queue asks the driving process for a command.
static kvconJob *selectNext(bool readCommands) {
  // The loop repeats because a command may add nothing, for example when its depth is over the
  // limit; the next command is then read.
  for (;;) {
    if (current->children) return current->children;
    if (current != &jobRoot && current->next) return current->next;
    if (!readCommands || ikvconSet.runMode == 1 || ikvconSet.comms == 0) return nullptr;
    char *t[7] = {};
    int got = kvconChildCommandRead(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]);
    if (got == 0) return nullptr;
    if (got == 1) {
      // The new job hangs from the root, so the search has to restart there to find it.
      current = &jobRoot;
      kvconJobAdd(&jobRoot, t[0], t[1], t[2], t[3], t[4], t[5], t[6], 1, 0, nullptr);
      for (char *text : t) std::free(text);
    }
    if (kpgStopGetRequest()) return nullptr;
  }
}

// Takes a result and its object: 1 is success, 0 is failure, and anything else ends the loop with
// -1. The object passes to this function or to the completion, so the caller must not use it
// afterwards.
int kvconJobResult(int result, kvfFile *file, int (*hook)(void)) {
  if (file) {
    kvfFileFreeCompRefMap(file);
    kvfFileFreeTextureInfoMap(file);
  }
  // A failure ends the whole tree only at a top-level job or when the job was marked failed. A
  // failed sub-assembly is merely dropped below, and the walk continues.
  if ((result == 0 && isTopLevel(current)) || kpgJobGetFailed())
    return failUpwards(result, file, hook);
  if (result == 0) {
    kvfFileFree(file);
    current->result = nullptr;
  } else if (result != 1) {
    kvfFileFree(file); // the loop ends here: nothing else would release it
    return -1;
  } else if (file) {
    current->result = file;
    // The sources are queued before the merge, which frees the object that holds their list.
    queueSources(file);
    // The merge frees the callback's object: read its mode first.
    bool direct = (file->modeFlags & KVF_MODE_DIRECT) != 0;
    if (isPositional(current)) mergePositional();
    kvfFile *merged = current->result;
    if (!(merged->outputFlags & KVF_OUTPUT_SINGLE_SHAPE)) {
      // The direct mode belonged to the callback's object, so it is carried over to the one that
      // now holds the geometry.
      if (direct) merged->modeFlags |= KVF_MODE_DIRECT;
      // A shape file that could not be written fails the job: its output
      // would lack the part's geometry.
      if (kvconWriteAllShapes(merged) < 0) kpgJobSetFailed(1);
    }
  }
  // Completion waits until the children are converted; the last of them climbs back here through
  // completeUpwards.
  if (current->children) return 0;
  return completeUpwards(hook);
}

// The product-link converter of a program that registered one; without it
// every input goes to the program's callback.
static kvconRequestCalls requestCalls = {};

void kvconSetRequestCalls(const kvconRequestCalls *calls) {
  // The structure is copied, so the caller's need not outlive the call; null removes the
  // converter.
  requestCalls = calls ? *calls : kvconRequestCalls{};
}

static bool isRequest(const char *input) {
  return requestCalls.isRequestFile && requestCalls.fileConvert && input &&
         requestCalls.isRequestFile(input) == 1;
}

// A request that failed was reported by the converter; the loop goes on
// with the next job (a failure code would end a worker's loop).
static int convertRequest(const kvconJob *job) {
  // The argument order differs from the callback's: output name comes before part and form, and
  // workspace follows them.
  return requestCalls.fileConvert(job->recipe, job->input, job->outputName, job->part, job->form,
                                  job->workspace, job->outputDirectory) == 1
             ? 1
             : 0;
}

static int jobLoop(kvconCallback callback, int (*hook)(void)) {
  for (;;) {
    if (kpgStopGetRequest()) return ikvconSet.failureCount;
    kvconJob *job = selectNext(true);
    if (!job) return ikvconSet.failureCount;
    // Set before the callback runs, since kvconJobGetDepth and kvconFileCache, as well as
    // kvconJobResult, read the job from here.
    current = job;
    kvfFile *file = nullptr;
    int result = isRequest(job->input)
                     ? convertRequest(job)
                     : callback(job->recipe, job->input, job->workspace, job->part, job->form,
                                job->outputName, job->outputDirectory, &file);
    if (kvconJobResult(result, file, hook) == -1) return -1;
  }
}

// Splits a file word and finds it among the recipe's source files when it
// names no workspace.
static void splitFileWord(krcpFile *recipe, const char *word, char **name, char **workspace,
                          char **part, char **form) {
  kpgWorkspaceNameParse(word, name, nullptr, workspace, part, form);
  // A word with a workspace is not looked up in the recipe. The four texts belong to the caller,
  // which frees them all.
  if (*workspace || !recipe) return;
  char *found = krcpFileFindSourceFile(recipe, *name, nullptr);
  if (found) {
    std::free(*name);
    *name = found;
  }
}

// Builds one job without input whose object gets a component for each word, so several files end
// in one output under the "-o" name.
static int setupCombined(int count, char **words) {
  if (ikvconSet.attributeXml) {
    kpgWarning(1, "\"-attrxml\" Option is not supported while converting more than one files");
    ikvconSet.attributeXml = 0;
    ikvconSetText(&ikvconSet.attributeXmlPath, nullptr);
  }
  if (ikvconSet.filterXml) {
    kpgWarning(1,
               "\"-filtercompxml \" Option is not supported while converting more than one files");
    ikvconSet.filterXml = 0;
    ikvconSetText(&ikvconSet.filterXmlPath, nullptr);
  }
  kvconJobAdd(&jobRoot, ikvconSet.recipePath, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              1, 0, nullptr);
  // Fetches the job just queued without asking a driving process for a command.
  kvconJob *job = selectNext(false);
  if (!job)
    return kpgError(13008, 1, "Internal error at file %s line %d\n", "kapi/libkvcon/kvcon", 5271);
  current = job;
  kvfFile *file = kvfFileInit(job->recipe, job->input, job->workspace, job->part, job->form,
                              job->outputName, job->outputDirectory);
  if (!file) return -1;
  for (int i = 0; i < count; i++) {
    char *name = nullptr, *workspace = nullptr, *part = nullptr, *form = nullptr;
    splitFileWord(file->recipe, words[i], &name, &workspace, &part, &form);
    kvfAssembly *assembly = kvfAssemblyCreate();
    assembly->flags |= 0x800;
    kvfAssemblyAddChild(file->root, assembly);
    kvfFileCreateComponent(file, assembly, KVF_SOURCE_OWN_JOB, name, workspace, part, form,
                           nullptr);
    for (char *text : {name, workspace, part, form}) std::free(text);
  }
  // Passed on like a successful callback result, so that the sources recorded in the object are
  // queued as jobs of their own.
  return kvconJobResult(1, file, nullptr) == -1 ? -1 : 0;
}

static int setupFileWords(int count, char **words) {
  krcpFile *recipe = krcpFileOpen(kpgProgramGetName(), ikvconSet.recipePath);
  if (!recipe) kpgFatal("Failed to load recipe file.\n");
  for (int i = 0; i < count; i++) {
    char *name = nullptr, *workspace = nullptr, *part = nullptr, *form = nullptr;
    splitFileWord(recipe, words[i], &name, &workspace, &part, &form);
    kvconJobAdd(&jobRoot, ikvconSet.recipePath, name, workspace, part, form, nullptr, nullptr, 1, 0,
                nullptr);
    for (char *text : {name, workspace, part, form}) std::free(text);
  }
  krcpFileClose(recipe);
  return 0;
}

// The order of tests decides: a driven run ignores the words, several words with an output name
// are combined even if a job file is set, and a job file uses the first word.
static int setupRun(int count, char **words) {
  if (ikvconSet.runMode != 1 && ikvconSet.comms != 0) {
    if (ikvconSet.runMode == 2 || ikvconSet.runMode == 3) return kvconDrivenSetup();
    kpgFatal("Incompatible Mode and Comms\n");
  }
  if (count == 0) {
    // Mode 1 may run without words and gets a single job whose input is null.
    if (ikvconSet.runMode != 1) kpgFatal("No input files given.\nOption -h gives further help\n");
    kvconJobAdd(&jobRoot, ikvconSet.recipePath, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr, 1, 0, nullptr);
    return 0;
  }
  if (count > 1 && ikvconSet.outputName) return setupCombined(count, words);
  if (ikvconSet.jobFile) return kvconJobFileSetup(words[0]);
  return setupFileWords(count, words);
}

// Parses the command line and queues its jobs; 0, or -1 when the run must
// not go on. With keptOutputName the "-o" name is taken out before queuing.
static int parseAndSetup(int argc, char **argv, char **keptOutputName) {
  char **words = nullptr;
  int count = kvconParseCommandLine(argc, argv, 1, &words);
  // Stays -1 when a stop was requested during parsing, so such a run ends before anything is
  // queued.
  int setup = -1;
  if (!kpgStopGetRequest()) {
    // The name changes owner here. With it gone, setupRun does not combine several words, and the
    // caller must free it.
    if (keptOutputName) {
      *keptOutputName = ikvconSet.outputName;
      ikvconSet.outputName = nullptr;
    }
    setup = setupRun(count, words);
  }
  kpgArgvFree(count, words);
  return setup != 0 ? -1 : 0;
}

int kvconMain(int argc, char **argv, kvconCallback callback, int (*hook)(void)) {
  if (parseAndSetup(argc, argv, nullptr) != 0) return -1;
  // Without a callback the queued jobs are not run and the result is -1; the packages are still
  // released.
  int result = callback ? jobLoop(callback, hook) : -1;
  ikvconPackagesFree();
  return result;
}

int kvconJobGetDepth(void) { return current == &jobRoot ? 1 : current->depth; }
void kvconJobSetDepth(int depth) {
  if (current != &jobRoot) current->depth = depth;
}
// True for the root and for top-level jobs, whatever siblings still wait: it tells that no outer
// job remains to be finished.
int kvconJobIsLast(void) { return current == &jobRoot || isTopLevel(current); }

kvfFile *kvconJobGetParentFile(void) {
  if (!isPositional(current)) return nullptr;
  kvconJob *owner = nearestNonPositional(current);
  return owner && owner != &jobRoot ? owner->result : nullptr;
}

// Gives the object of the top-level job above the current one, or its own if it is top-level; at
// the root it is null.
kvfFile *kvconFileCache(void) {
  if (isTopLevel(current)) return current->result;
  kvconJob *job = current;
  while (job && job->parent && job->parent != &jobRoot) {
    job = job->parent;
    IKVCON_MONITOR(IKVCON_TOPIC_FILE_CACHE, "Current value of kvconFileCache is [%p] \n",
                   static_cast<void *>(job));
  }
  return job && job != &jobRoot ? job->result : nullptr;
}

void kvconJobQueueResults(kvconJob *job) {
  if (!job || !job->result) return;
  kvconJob *kept = current;
  // queueSources works from current, so the walk is moved to the given job for the call and put
  // back afterwards.
  current = job;
  queueSources(job->result);
  current = kept;
}

int kvconGetJobNumber(void) { return ikvconProto.completedJobs + 1; }

// ---- variants of the loop for programs that drive it themselves ----

int kvconParseAndSetup(int argc, char **argv) { return parseAndSetup(argc, argv, nullptr); }

// Lends the job's own pointers, which hold until the job is freed; the caller must not free them.
// Null slots are skipped.
static void lendTexts(const kvconJob *job, const char **texts[7]) {
  const char *values[7] = {job->recipe, job->input,      job->workspace,      job->part,
                           job->form,   job->outputName, job->outputDirectory};
  for (int i = 0; i < 7; i++)
    if (texts[i]) *texts[i] = values[i];
}

// Returns 1 with a job and 0 without one, whereas kvconJobNextQueued returns 0 and -1.
int kvconJobNext(const char **recipe, const char **input, const char **workspace, const char **part,
                 const char **form, const char **outputName, const char **outputDirectory) {
  if (kpgStopGetRequest()) return 0;
  kvconJob *job = selectNext(true);
  if (!job) return 0;
  current = job;
  const char **texts[7] = {recipe, input, workspace, part, form, outputName, outputDirectory};
  lendTexts(job, texts);
  return 1;
}

int kvconJobNextQueued(const char **recipe, const char **input, const char **workspace,
                       const char **part, const char **form, const char **outputName,
                       const char **outputDirectory) {
  // Takes queued work only: an empty queue gives -1 at once, with no command read and no stop
  // request checked.
  kvconJob *job = selectNext(false);
  if (!job) return -1;
  current = job;
  const char **texts[7] = {recipe, input, workspace, part, form, outputName, outputDirectory};
  lendTexts(job, texts);
  return 0;
}

// Nothing is completed by the simple variants: after a job the walk leaves
// every finished level so that the next selection finds queued work or asks
// the driving process.
static void leaveFinished() {
  while (current != &jobRoot && !current->children && !current->next) climb();
}

int kvconJobLoopSimple(kvconCallback callback) {
  bool anySuccess = false;
  for (kvconJob *job; callback && (job = selectNext(true)) != nullptr;) {
    current = job;
    kvfFile *file = nullptr;
    int result = callback(job->recipe, job->input, job->workspace, job->part, job->form,
                          job->outputName, job->outputDirectory, &file);
    // Nothing is merged or completed in this variant, so the object is released right after the
    // callback.
    kvfFileFree(file);
    // A -1 ends the loop without being counted as a failure; earlier successes still make the
    // result true.
    if (result == -1) break;
    if (result == 0)
      ikvconSet.failureCount++;
    else
      anySuccess = true;
    leaveFinished();
  }
  return anySuccess;
}

// Treats each queued input as a job file to process, except for product-link requests, which go to
// the converter.
int kvconDoJob(int argc, char **argv) {
  if (parseAndSetup(argc, argv, nullptr) != 0) return -1;
  for (kvconJob *job; !kpgStopGetRequest() && (job = selectNext(true)) != nullptr;) {
    current = job;
    std::printf("Have filename %s\n", shown(job->input));
    if (isRequest(job->input)) {
      std::printf("kdplFileConvert\n");
      // Flushed so that the line is out before the converter starts.
      std::fflush(stdout);
      convertRequest(job);
      leaveFinished();
      continue;
    }
    std::printf("kvconDoJob\n");
    std::fflush(stdout);
    ikvconJobFileSetPath(job->input);
    int status = kvconjobDoJob(ikvconJobFile.path);
    if (kpgMonitorOn(1, IKVCON_TOPIC_TRANSPORT))
      kpgMonitorPrint(1, "kvconJobDoJob status is %d\n", status);
    // Only a processed job file is a success: a file that could not be read
    // at all (-1) is a failure too.
    kvconChildCompleteCommand(status == 1 ? 0 : -1);
    leaveFinished();
  }
  return ikvconSet.failureCount;
}

int kvconJobResultSimple(int result, kvfFile *file, int (*hook)(void)) {
  if (result != 0 && result != 1) {
    kvfFileFree(file); // the object belongs to the frame: nothing else would release it
    return -1;
  }
  // A shape file that could not be written fails the run as the job loop
  // fails its job: the output would lack the part's geometry.
  bool unwritten =
      result == 1 && file && file->root && kvfFileWriteAssemblyShape(file, file->root) < 0;
  kvfFileFree(file);
  if (hook) hook();
  kpgPurge();
  kfuStreamCloseFn close = nullptr;
  kfuFileGetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, &close);
  if (void *stream = kfuFileGetStream(); stream && close) {
    close(stream);
    // The pointer is cleared after closing so that the closed stream is not used again.
    kfuFileSetStream(nullptr);
  }
  // A failure mark must not carry over to the next job.
  kpgJobSetFailed(0);
  return unwritten ? -1 : 0;
}

int kvconMainSingle(int argc, char **argv, kvconCallback callback, int (*hook)(void)) {
  char *outputName = nullptr;
  if (parseAndSetup(argc, argv, &outputName) != 0) {
    std::free(outputName);
    return -1;
  }
  // A single queued job lends its texts to the callback. With an "-o" name, or with several jobs,
  // the callback gets null for them.
  kvconJob *only =
      !outputName && jobRoot.children && !jobRoot.children->next ? jobRoot.children : nullptr;
  kvfFile *file = nullptr;
  int result = callback(ikvconSet.recipePath, only ? only->input : nullptr,
                        only ? only->workspace : nullptr, only ? only->part : nullptr,
                        only ? only->form : nullptr, outputName, ikvconSet.outputPath, &file);
  int completed = kvconJobComplete(result, file, hook, 1);
  // After a -1 the object is released here, once the completion has run.
  if (result == -1) kvfFileFree(file);
  // The completion of a single job leaves the finish hook to its caller.
  int finished = hook ? hook() : 0;
  std::free(outputName);
  ikvconPackagesFree();
  // The hook runs even if the completion failed; a -1 from either one overrides the failure count.
  if (completed == -1 || finished == -1) return -1;
  return ikvconSet.failureCount;
}

// The job tree and the job loop: queuing rules, conversion before
// sub-assemblies and completion after them, failures and the loop's result.
#include "kvcon_fixture.h"
#include "kfu.h"
#include "kvf.h"

namespace {

// These tests build the job tree by hand inside the test process. The root is global and outlives
// a test, so a test must leave it without children and as the current job for the next one to
// start clean.
class JobQueueTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    startFrame(0);
  }
  void TearDown() override {
    kvconJob *root = kvconJobGetRoot();
    // Only what hangs under the root is freed, not the root itself. The pointer is cleared
    // straight after, so that nothing can reach the freed jobs through the root.
    kvconJobFree(root->children);
    root->children = nullptr;
    // The current job may be one of those just freed, so it goes back to the root before the
    // reset.
    kvconJobSetCurrent(root);
    kvconReset();
    KvconTest::TearDown();
  }

  // Lists the direct children in queue order without going down into their own children. A null
  // input becomes the text "<null>", because a std::string must not be built from a null pointer.
  static std::vector<std::string> inputs(const kvconJob *list) {
    std::vector<std::string> names;
    for (const kvconJob *job = list->children; job; job = job->next)
      names.push_back(job->input ? job->input : "<null>");
    return names;
  }
};

// Jobs count as the same when their values match, and depth is not one of those values. The second
// b.prt merges into the first and lowers its depth from 3 to 2, while the third differs by its
// workspace and gets an entry of its own.
TEST_F(JobQueueTest, SameJobIsQueuedOnceWithTheSmallerDepth) {
  kvconJob *root = kvconJobGetRoot();
  kvconJobAdd(root, nullptr, "a.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
  kvconJob *a = root->children;
  kvconJobAdd(a, nullptr, "b.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 3, 1, a);
  kvconJobAdd(a, nullptr, "b.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1, a);
  kvconJobAdd(a, nullptr, "b.prt", "ws", nullptr, nullptr, nullptr, nullptr, 2, 1, a);
  ASSERT_EQ(inputs(a), (std::vector<std::string>{"b.prt", "b.prt"}));
  EXPECT_EQ(a->children->depth, 2);
  EXPECT_STREQ(a->children->next->workspace, "ws");
  // A job is never queued under itself.
  kvconJobAdd(a, nullptr, "a.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1, a);
  EXPECT_EQ(inputs(a).size(), 2u);
}

// With "-d1", c.prt at depth 2 is dropped while a.prt and b.prt at depth 1 are queued. The name
// from "-oname" goes to a.prt, the first job queued, and b.prt keeps a null output name.
TEST_F(JobQueueTest, DepthLimitAndOutputNameOfTheFirstJobOnly) {
  kvconJob *root = kvconJobGetRoot();
  std::vector<std::string> words = {"kvtest", "-d1", "-oname"};
  std::vector<char *> argv;
  // The pointers lead into the strings of words, so words must stay alive and unchanged while argv
  // is in use.
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  char **files = nullptr;
  kvconParseCommandLine(3, argv.data(), 0, &files);
  // The returned file list is freed unread, because this test queues its jobs by hand.
  kpgArgvFree(0, files);
  kvconJobAdd(root, nullptr, "a.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
  kvconJobAdd(root, nullptr, "b.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
  kvconJobAdd(root->children, nullptr, "c.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1,
              root->children);
  ASSERT_EQ(inputs(root), (std::vector<std::string>{"a.prt", "b.prt"}));
  EXPECT_STREQ(root->children->outputName, "name");
  EXPECT_EQ(root->children->next->outputName, nullptr);
  EXPECT_EQ(root->children->children, nullptr);
}

// The last argument of kvconJobAdd is the job that found the new one, and it decides the position.
// The list goes from x p y to x p z y, and then to x y p z.
TEST_F(JobQueueTest, AJobFoundAfterItsParentIsMovedBehindIt) {
  kvconJob *root = kvconJobGetRoot();
  for (const char *name : {"x", "p", "y"})
    kvconJobAdd(root, nullptr, name, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
  kvconJob *p = root->children->next;
  // A new job found by p goes directly after p; x, met before p, stays.
  kvconJobAdd(root, nullptr, "x", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, p);
  kvconJobAdd(root, nullptr, "z", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 0, p);
  EXPECT_EQ(inputs(root), (std::vector<std::string>{"x", "p", "z", "y"}));
  // y, queued behind x, is found by x: it moves directly after x.
  kvconJobAdd(root, nullptr, "y", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0,
              root->children);
  EXPECT_EQ(inputs(root), (std::vector<std::string>{"x", "y", "p", "z"}));
}

// These tests run the test converter on small part files and check the order of the CONVERT and
// FINISH lines in its trace. The text of a part file steers the run: "sub" names a sub-assembly,
// while "fail", "failcode" and "fatal" select ways to go wrong.
class JobLoopTest : public KvconTest {};

// Both a.prt and b.prt ask for c.prt, yet it is converted once, at depth 2 and after d.prt, which
// belongs to b.prt alone. FINISH appears for the top-level jobs and not for their sub-assemblies.
TEST_F(JobLoopTest, PositionalSubAssembliesConvertedDepthFirstAndCompletedOnce) {
  write("a.prt", "sub b.prt\nsub c.prt\n");
  write("b.prt", "sub c.prt\nsub d.prt\n");
  write("c.prt", "");
  write("d.prt", "");
  write("e.prt", "");
  // The second a.prt is a duplicate of a job already queued, so the trace shows no further
  // conversion for it.
  RunResult run = runConverter({"a.prt", "e.prt", "a.prt"});
  EXPECT_EQ(
      trace(),
      "CONVERT a.prt depth=1\nCONVERT b.prt depth=2\nCONVERT d.prt depth=3\nCONVERT c.prt depth=2\n"
      "FINISH a.prt\nCONVERT e.prt depth=1\nFINISH e.prt\n");
  EXPECT_NE(run.stderrText.find("kvtest result 0\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(read(path("a.prt.out")), "converted " + path("a.prt") + "\n");
}

// Depth is still counted along the chain, 1 for a.prt, 2 for b.prt and 3 for c.prt. One FINISH
// follows, after the last sub-assembly.
TEST_F(JobLoopTest, LinkedSubAssembliesBecomeChildrenOfTheTopLevelJob) {
  write("a.prt", "sub b.prt\n");
  write("b.prt", "sub c.prt\n");
  write("c.prt", "");
  runConverter({"a.prt"}, "KVTEST_LINK=1");
  EXPECT_EQ(trace(),
            "CONVERT a.prt depth=1\nCONVERT b.prt depth=2\nCONVERT c.prt depth=3\nFINISH a.prt\n");
}

// A job runs when its depth does not exceed the limit. Top-level jobs have depth 1, so "-d1"
// leaves out b.prt, and "-d0" leaves out even a.prt, which still counts as a run without failures.
TEST_F(JobLoopTest, DepthLimits) {
  write("a.prt", "sub b.prt\n");
  write("b.prt", "");
  runConverter({"-d1", "a.prt"});
  EXPECT_EQ(trace(), "CONVERT a.prt depth=1\nFINISH a.prt\n");
  // The lines of the first run must go, or the check for an empty trace would find them.
  std::remove(path("trace").c_str());
  RunResult none = runConverter({"-d0", "a.prt"});
  EXPECT_EQ(trace(), "");
  EXPECT_NE(none.stderrText.find("kvtest result 0\n"), std::string::npos);
}

TEST_F(JobLoopTest, ResultIsTheNumberOfFailedJobs) {
  write("good.prt", "");
  write("bad.prt", "fail\n");
  // bad.prt fails in its conversion and missing.prt does not exist, which makes 2. All three jobs
  // still get their FINISH, and good.prt runs although the job before it failed.
  RunResult run = runConverter({"bad.prt", "good.prt", "missing.prt"});
  EXPECT_NE(run.stderrText.find("kvtest result 2\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(count(trace(), "FINISH"), 3);
}

// Unlike an ordinary failure, this stops everything at once: a.prt gets no FINISH, b.prt is not
// started, and the result is -1 instead of a count.
TEST_F(JobLoopTest, CallbackResultOutsideZeroAndOneEndsTheLoop) {
  write("a.prt", "fatal\n");
  write("b.prt", "");
  RunResult run = runConverter({"a.prt", "b.prt"});
  EXPECT_NE(run.stderrText.find("kvtest result -1\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(trace(), "CONVERT a.prt depth=1\n");
}

// Once b.prt has failed, its sibling c.prt is not converted and a.prt goes straight to FINISH. The
// loop then goes on with d.prt and f.prt. The result is 1 although two top-level jobs had a
// failing sub-assembly.
TEST_F(JobLoopTest, FailedSubAssemblyStillCompletesItsTopLevelJob) {
  // Through the fail list (callback succeeded) and through a failing callback.
  write("a.prt", "sub b.prt\nsub c.prt\n");
  write("b.prt", "failcode\n");
  write("c.prt", "");
  write("d.prt", "sub e.prt\n");
  write("e.prt", "fail\n");
  write("f.prt", "");
  RunResult run = runConverter({"a.prt", "d.prt", "f.prt"}, "KVTEST_LINK=1");
  EXPECT_EQ(trace(),
            "CONVERT a.prt depth=1\nCONVERT b.prt depth=2\nFINISH a.prt\n"
            "CONVERT d.prt depth=1\nCONVERT e.prt depth=2\nFINISH d.prt\n"
            "CONVERT f.prt depth=1\nFINISH f.prt\n");
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos) << run.stderrText;
}

TEST_F(JobLoopTest, PublishModeWithoutFilesRunsOneJob) {
  RunResult run = runConverter({"-EP"});
  EXPECT_EQ(trace(), "CONVERT  depth=1\nFINISH <none>\n");
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos) << run.stderrText;
}

} // namespace

namespace {

// The files become sub-jobs at depth 2 of a job without an input of its own, and FINISH comes once
// for the whole. c.prt is named on the command line and by b.prt but converted once. The
// unsupported option gives a message and does not change the result.
TEST_F(JobLoopTest, SeveralFilesWithAnOutputNameBecomeOneCombinedJob) {
  write("b.prt", "sub c.prt\n");
  write("c.prt", "");
  RunResult run = runConverter({"-o", "combo", "-attrxml", "attributes.xml", "b.prt", "c.prt"});
  EXPECT_EQ(trace(), "CONVERT b.prt depth=2\nCONVERT c.prt depth=2\nFINISH <none>\n");
  EXPECT_NE(run.stderrText.find(
                "\"-attrxml\" Option is not supported while converting more than one files"),
            std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result 0\n"), std::string::npos);
}

} // namespace

namespace {

// Inputs in the order recordingCallback received them. It is a global because the callback is a
// plain function without a context argument, so a test clears it before use.
std::vector<std::string> seen;

int recordingCallback(const char *, const char *input, const char *, const char *, const char *,
                      const char *, const char *, kvfFile **) {
  seen.push_back(input ? input : "<null>");
  // Input "b" answers 0, a failed conversion; anything else, a null input included, answers 1.
  return input && std::string(input) == "b" ? 0 : 1;
}

// Selection moves the current job forward: the first call yields the top-level job a with result
// 0, the second goes down to its child a1 with result 1. When nothing is queued the answer is -1.
TEST_F(JobQueueTest, SimpleLoopAndJobSelection) {
  kvconJob *root = kvconJobGetRoot();
  for (const char *name : {"a", "b"})
    kvconJobAdd(root, "r", name, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
  kvconJobAdd(root->children, nullptr, "a1", nullptr, nullptr, nullptr, nullptr, nullptr, 2, 1,
              root->children);
  const char *recipe = nullptr, *input = nullptr;
  ASSERT_EQ(kvconJobNextQueued(&recipe, &input, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(recipe, "r");
  EXPECT_STREQ(input, "a");
  ASSERT_EQ(kvconJobNext(nullptr, &input, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_STREQ(input, "a1");

  // The two selections above moved the current job to a1. Without this step the loop would not
  // start at a.
  kvconJobSetCurrent(root);
  seen.clear();
  // The result is the number of failed callbacks, here the one for b. The loop also empties the
  // tree, as the checks below show.
  EXPECT_EQ(kvconJobLoopSimple(recordingCallback), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a1", "b"}));
  EXPECT_EQ(kvconGetFailureCount(), 1);
  EXPECT_EQ(root->children, nullptr);
  EXPECT_EQ(kvconJobNextQueued(nullptr, &input, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

} // namespace

namespace {

int hookCalls = 0;
// Returns the running count, so its answers are 1 and then 2. The tests below thereby also show
// that a positive hook result is not taken as a failure.
int countingHook() { return ++hookCalls; }

std::vector<void *> closedStreams;
// Records the address and releases nothing, since the stream in the test is a local variable.
int recordingClose(void *stream) {
  closedStreams.push_back(stream);
  return 0;
}

// The result holds one entry more than words, the closing null pointer, so callers pass
// words.size() as the argument count. The pointers lead into the caller's strings, which must
// outlive the result and stay unchanged.
std::vector<char *> wordsOf(std::vector<std::string> &words) {
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

TEST_F(JobQueueTest, SimpleResultFreesTheObjectAndClosesTheRegisteredStream) {
  kfuFileSetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, recordingClose);
  int stream = 0;
  hookCalls = 0;
  closedStreams.clear();
  // A successful conversion (1) and a failed one (0) are handled alike: the hook runs, the stream
  // is closed and unregistered, the failed flag is cleared, and 0 lets the run go on.
  for (int result : {1, 0}) {
    kvfFile *file = kvfFileAlloc();
    file->root = kvfAssemblyCreate();
    file->root->owner = file;
    kfuFileSetStream(&stream);
    kpgJobSetFailed(1);
    EXPECT_EQ(kvconJobResultSimple(result, file, countingHook), 0);
    EXPECT_EQ(kpgJobGetFailed(), 0);
    EXPECT_EQ(kfuFileGetStream(), nullptr);
  }
  EXPECT_EQ(hookCalls, 2);
  EXPECT_EQ(closedStreams, (std::vector<void *>{&stream, &stream}));
  // Without a stream nothing is closed; a null object is allowed.
  EXPECT_EQ(kvconJobResultSimple(1, nullptr, nullptr), 0);
  EXPECT_EQ(closedStreams.size(), 2u);
  // Any other result ends the run; the object is still released (the leak
  // check of the sanitizer build would see it otherwise).
  kvfFile *file = kvfFileAlloc();
  kpgJobSetFailed(1);
  EXPECT_EQ(kvconJobResultSimple(2, file, countingHook), -1);
  EXPECT_EQ(hookCalls, 2);
  // With a result such as 2 the hook is skipped and the failed flag stays set, so the test clears
  // it by hand.
  EXPECT_EQ(kpgJobGetFailed(), 1);
  kpgJobSetFailed(0);
  // The callbacks are global and are removed so that later tests do not close streams through
  // recordingClose.
  kfuFileSetStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

int failingShapeWriter(kvfFile *, kvfAssembly *) { return -1; }

TEST_F(JobQueueTest, SimpleResultFailsWhenTheRootShapeCannotBeWritten) {
  kvfFile *file = kvfFileAlloc();
  file->root = kvfAssemblyCreate();
  file->root->owner = file;
  double point[3] = {1, 2, 3};
  // The datum point gives the root a shape, which this case needs before a shape writer can fail
  // on it.
  kvfAssemblyAddDatumPoint(file, file->root, kglDatumPointCreate(point));
  ASSERT_NE(file->root->shape, nullptr);
  kvfFileAddShapeWriter(file, failingShapeWriter);
  hookCalls = 0;
  EXPECT_EQ(kvconJobResultSimple(1, file, countingHook), -1);
  EXPECT_EQ(hookCalls, 1); // the object is still released and the hook run
}

TEST_F(JobQueueTest, DoJobReadsEveryInputAsAJobFileAndCountsFailures) {
  write("job.paj", "<publish/>\n");
  // The name of 1500 characters is beyond what common file systems accept, so the file cannot be
  // opened. It is also longer than the buffer for the job-file path, which the cut to 1023
  // characters below relies on.
  std::string longName = path(std::string(1500, 'x') + ".paj");
  std::vector<std::string> words = {"kvtest", path("job.paj"), longName};
  std::vector<char *> argv = wordsOf(words);
  setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
  testing::internal::CaptureStdout();
  int result = kvconDoJob(static_cast<int>(words.size()), argv.data());
  unsetenv("QXLENS_KVTEST_RECIPE");
  std::string out = testing::internal::GetCapturedStdout();
  // Job files cannot be processed by this program, and a file that cannot
  // be opened at all is no success either.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(out, "Have filename " + path("job.paj") + "\nkvconDoJob\nHave filename " + longName +
                     "\nkvconDoJob\n");
  EXPECT_EQ(kpgErrorGetLastCode(), 13035);
  EXPECT_EQ(kvconJobGetRoot()->children, nullptr);
  // The job-file path is kept (cut to its buffer); the job values are not set.
  ASSERT_NE(kvconGetJobFileName(), nullptr);
  // The path of the last file read replaces the earlier one. It keeps 1023 characters, which
  // leaves one byte of a 1024-byte buffer for the terminator.
  EXPECT_EQ(std::string(kvconGetJobFileName()), longName.substr(0, 1023));
  for (const char *value : {kvconGetJobInputName(), kvconGetJobInputPath(), kvconGetWorkspace(),
                            kvconGetJobPart(), kvconGetJobForm()})
    EXPECT_EQ(value, nullptr);
  kvconReset();
  EXPECT_EQ(kvconGetJobFileName(), nullptr);
}

int finishResult = 0;
int finishingHook() {
  hookCalls++;
  return finishResult;
}

// The conversion succeeds in both rounds, so the return value depends on the finish hook alone: 0
// gives 0 and -1 gives -1.
TEST_F(JobQueueTest, SingleJobRunsOnceAndAnswersForItsFinishHook) {
  write("a.prt", "");
  setenv("QXLENS_KVTEST_RECIPE", dir.c_str(), 1);
  for (int hookResult : {0, -1}) {
    std::vector<std::string> words = {"kvtest", "-p", dir, path("a.prt")};
    std::vector<char *> argv = wordsOf(words);
    seen.clear();
    hookCalls = 0;
    finishResult = hookResult;
    EXPECT_EQ(kvconMainSingle(static_cast<int>(words.size()), argv.data(), recordingCallback,
                              finishingHook),
              hookResult == -1 ? -1 : 0);
    EXPECT_EQ(seen, (std::vector<std::string>{path("a.prt")}));
    EXPECT_EQ(hookCalls, 1);
    // The tree is emptied between rounds, so that the second one does not meet the a.prt job of
    // the first.
    kvconJob *root = kvconJobGetRoot();
    kvconJobFree(root->children);
    root->children = nullptr;
    kvconJobSetCurrent(root);
  }
  unsetenv("QXLENS_KVTEST_RECIPE");
}

// An unknown option ends the call with -1 before an input is taken up, so not even a "Have
// filename" line is printed.
TEST_F(JobQueueTest, DoJobStopsWhenTheRunCannotStart) {
  std::vector<std::string> words = {"kvtest", "-unknownoption"};
  std::vector<char *> argv = wordsOf(words);
  testing::internal::CaptureStdout();
  EXPECT_EQ(kvconDoJob(2, argv.data()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace

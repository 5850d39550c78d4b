// The per-file callback's bookkeeping: input classification, job depths and
// the skip of positional sub-assemblies, the program's own words, and a job
// whose output-file object cannot be made.
#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"
#include "program_fixture.h"

namespace {

// Runs the per-file callback and its helpers against the program's global state and reads the
// results back from those globals. Each test starts with the root job current, which counts as the
// top-level job; enter_job then puts a deeper job in its place. The order matters, since
// check_depth and set_file_type act on whichever job is current when they are called. Tear-down
// removes the queued jobs again so that no depth leaks into the next test.
class CallbackTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    kvconJobSetCurrent(kvconJobGetRoot());
    reset_application_globals();
    kept_options.positional_assembly = 0;
  }
  void TearDown() override {
    kvconJob *root = kvconJobGetRoot();
    // The children are freed first, then the root's link to them is cleared and the root made
    // current, so that neither keeps pointing at a freed job.
    kvconJobFree(root->children);
    root->children = nullptr;
    kvconJobSetCurrent(root);
    free(run_progress_file);
    run_progress_file = nullptr;
    run_progress_xml = 0;
    ProgramTest::TearDown();
  }

  // Makes a queued job of the given depth the current one.
  void enter_job(int depth) {
    kvconJob *root = kvconJobGetRoot();
    kvconJobAdd(root, nullptr, ("job" + std::to_string(depth)).c_str(), nullptr, nullptr, nullptr,
                nullptr, nullptr, depth, 0, nullptr);
    // The new job is looked up as the last sibling, so a test can call this more than once and
    // still get the job it just added.
    kvconJob *job = root->children;
    while (job->next) job = job->next;
    kvconJobSetCurrent(job);
  }
};

TEST_F(CallbackTest, InputsAreClassifiedByName) {
  struct Case {
    const char *input;
    int part;
  };
  const Case cases[] = {
      {"x.CATPart", 1},     {"/data/dir.models/y.CATProduct", 1}, // a substring test
      {"z.CATProduct", 0},  {"c.CGR", 1},
      {"a.catpart.vwr", 1}, {nullptr, 0}};
  for (const Case &c : cases) {
    // The flag is preset to the opposite of the expected value, so a call that leaves it alone
    // fails the test.
    part_flag = 1 - c.part;
    set_file_type(c.input);
    EXPECT_EQ(part_flag, c.part) << (c.input ? c.input : "null");
    EXPECT_EQ(current_file_type, c.part ? 1 : 2);
    EXPECT_EQ(root_file_type, current_file_type); // a top-level job
  }
  // A sub-job keeps the root's type.
  set_file_type("top.CATProduct");
  enter_job(2);
  set_file_type("sub.CATPart");
  EXPECT_EQ(root_file_type, 2);
  EXPECT_EQ(current_file_type, 1);
}

TEST_F(CallbackTest, TopLevelJobsResetTheRunStateAndSubJobsCountTwice) {
  // The state is dirtied first, as a failed earlier file would leave it, to show that a top-level
  // job clears it.
  completion_code = -6;
  exit_status = 1;
  stop_assembly_read = 1;
  check_depth();
  EXPECT_EQ(callback_count, 1);
  EXPECT_EQ(completion_code, 0);
  EXPECT_EQ(exit_status, 0);
  EXPECT_EQ(stop_assembly_read, 0);
  enter_job(3);
  check_depth();
  // The top-level job took the count to 1 and the sub-job adds two, giving 3.
  EXPECT_EQ(callback_count, 3);
  EXPECT_EQ(previous_job_depth, 3);
  EXPECT_EQ(stop_assembly_read, 0);
}

TEST_F(CallbackTest, PositionalSubAssembliesAreSkippedWithoutAnObject) {
  kept_options.positional_assembly = 1;
  check_depth(); // the top-level job
  enter_job(2);
  // A marker that is never dereferenced: finding it unchanged afterwards proves that a skipped
  // file leaves the caller's pointer alone, although the callback returns 1.
  kvfFile *file = reinterpret_cast<kvfFile *>(0x1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(convert_file_callback(nullptr, "sub.CATPart", nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &file),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Skip sub-assemblies - positional assembly depth read\n");
  EXPECT_EQ(file, reinterpret_cast<kvfFile *>(0x1));
  EXPECT_EQ(exit_status, 0);
}

TEST_F(CallbackTest, AJobWithoutAnOutputFileObjectFailsWithMinusThree) {
  setenv("RKC_SUMMARY_FILE", path("summary.csv").c_str(), 1);
  make_summary_file_name();
  ASSERT_EQ(summary_file_open(), 0);
  // Nothing is created at this path, and the callback then has to fail: it returns 0 and leaves
  // the file pointer null.
  setenv("QXLENS_QUENBY_QX_RECIPE", path("no recipe here").c_str(), 1);
  kpgProgramSetName("quenby_qx");
  kvfFile *file = nullptr;
  EXPECT_EQ(convert_file_callback(nullptr, "in.CATPart", nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &file),
            0);
  unsetenv("QXLENS_QUENBY_QX_RECIPE");
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(completion_code, -3);
  EXPECT_EQ(exit_status, 1); // the program's status reports the failed job
  // The row may still sit in the stream's buffer, so it is flushed before the file is read by
  // name.
  fflush(summary_file);
  EXPECT_EQ(read(path("summary.csv")).rfind("in.CATPart,-3,Input File Not Found,", 0), 0u);
}

TEST_F(CallbackTest, TheProgramsOwnWordsOverrideTheOptionWords) {
  general_options.confirm = 2;
  snprintf(progress_file_name, RK_PATH_MAX, "%s", "parsed.log");
  // None of the program's own words is set yet, so the parsed options must come through untouched.
  apply_run_arguments();
  EXPECT_EQ(general_options.confirm, 2);
  EXPECT_STREQ(progress_file_name, "parsed.log");
  EXPECT_EQ(xml_progress_switch, 0);
  confirm_number = 7;
  // Allocated with strdup because tear-down releases it with free.
  run_progress_file = strdup("own.log");
  run_progress_xml = 1;
  apply_run_arguments();
  EXPECT_EQ(general_options.confirm, 7);
  EXPECT_STREQ(progress_file_name, "own.log");
  EXPECT_EQ(xml_progress_switch, 1);
}

TEST_F(CallbackTest, ProgramCodeCarriesTheSystemAndVersionCharacters) {
  setenv("RKC_TEMP_DIR", dir.c_str(), 1);
  set_program_code("f3");
  // The argument ends the program code but is not part of the progress file name, which shares
  // only the "bj" with it.
  EXPECT_STREQ(program_code, "RKQNB_bjf3");
  EXPECT_STREQ(system_label, "Original System id");
  EXPECT_EQ(std::string(progress_file_name), dir + "/rkcprogressbj.log");
}

} // namespace

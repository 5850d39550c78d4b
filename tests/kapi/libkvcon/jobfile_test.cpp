// Job files read in the process: the publish handler's values, additional
// outputs, workspaces, password masking and restoring, and zipped jobs
// unpacked beside their archive (built with the system's zip tool).
#include <filesystem>

#include "ikvcon.h"
#include "kfu.h"
#include "kvcon_fixture.h"

namespace {

// Job files are read inside the test process, and their values are then fetched through the
// kvconGet functions. Those values, the output options and the handlers are global state, which is
// why the teardown clears them one after the other.
class JobFileTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    startFrame(1);
    // Error codes checked in a test must come from that test and not from an earlier one.
    kpgErrorClearLast();
  }
  void TearDown() override {
    kvconOutputOptionsFree();
    kvconSetPublishHandler(nullptr);
    kvconReset();
    KvconTest::TearDown();
  }

  // Reads a job file with the frame's publish handler; its result and what
  // the run printed on standard output.
  int readJob(const std::string &content, std::string *printed = nullptr,
              const std::string &name = "job.paj") {
    // The file is written anew on each call, so reading a second job under the same name replaces
    // the first.
    std::string job = write(name, content);
    // The handler is installed for the duration of one read and removed below, so calls to
    // kvconjobDoJob outside this helper run without it.
    kvconSetPublishHandler(kvconJobTokenHandler);
    testing::internal::CaptureStdout();
    int result = kvconjobDoJob(job.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    if (printed) *printed = out;
    kvconSetPublishHandler(nullptr);
    return result;
  }

  // The text in input goes inside the input element, and rest follows as its siblings. Because
  // input is inserted as it stands, a case can close the element early and open another one, whose
  // end the trailing "/>" then supplies.
  static std::string publish(const std::string &input, const std::string &rest = "") {
    return "<?xml version=\"1.0\"?>\n<publish>\n <input " + input + "/>\n" + rest + "</publish>\n";
  }

  static std::string option(kpgHashTable *inner, const char *name) {
    const char *value = inner ? static_cast<const char *>(kpgHashTableFind(inner, name)) : nullptr;
    return value ? value : "<none>";
  }

  static void monitor(uint32_t bits) { kpgMonitorSetFlags(ikvconSet.moduleIndex, bits); }

  // A zip of the named files of the scratch directory, made by the zip tool.
  std::string zipOf(const std::string &archive, const std::vector<std::string> &names) {
    // The tool runs inside the scratch directory so that the entries get bare names without a
    // path. The packed files stay where they are.
    std::string command = "cd " + quote(dir) + " && zip -q " + quote(archive);
    for (const std::string &name : names) command += " " + quote(name);
    EXPECT_EQ(kitRunCommand(command).status, 0);
    return path(archive);
  }
};

} // namespace

// Each attribute ends in a value of its own. The words become numbers: filetype "ASM" gives file
// kind 2, input type "TARV" gives 1 and output type "CGR" gives 3.
TEST_F(JobFileTest, PublishJobFillsTheValues) {
  write("model.prt", "");
  std::string printed;
  int result =
      readJob(publish("path=\"" + dir +
                          "\" filename=\"model.prt\" filetype=\"ASM\" "
                          "formname=\"f1\" partname=\"p1\" rcpname=\"r.rcp\" typename=\"TARV\"",
                      " <output path=\"" + path("out") + "\" typename=\"CGR\"/>\n"),
              &printed);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(kvconJobHandlerRan(), 1);
  EXPECT_STREQ(kvconGetJobInputName(), "model.prt");
  EXPECT_STREQ(kvconGetJobInputPath(), dir.c_str());
  EXPECT_STREQ(kvconGetJobForm(), "f1");
  EXPECT_STREQ(kvconGetJobPart(), "p1");
  EXPECT_STREQ(kvconGetRecipePath(), "r.rcp");
  EXPECT_STREQ(kvconGetOutputPath(), path("out").c_str());
  EXPECT_EQ(kvconGetFileKind(), 2);
  EXPECT_EQ(kvconGetInputCadType(), 1);
  EXPECT_EQ(kvconGetOutputCadType(), 3);
  EXPECT_STREQ(kvconGetJobFileName(), path("job.paj").c_str());
}

// File types are matched without regard to case, so "asm" and "Prt" are both known, and an unknown
// one such as "model" leaves 0. Conversion types are matched exactly: "viewsingle" gives 3 and
// "ViewSingle" nothing. A known conversion type also sets the file kind to 2, that of an assembly.
TEST_F(JobFileTest, WordsOfTheJobAsATable) {
  struct Case {
    const char *input;
    int kind, conversionType;
    const char *printedPart;
  } cases[] = {
      // An element of the side files is unknown here: printed with its code, skipped.
      {"filename=\"a.prt\"/>\n <comp id=\"x\"", 0, 0, "Got unknown token [28 , comp]"},
      {"filetype=\"asm\"", 2, 0, nullptr},
      {"filetype=\"Prt\"", 3, 0, nullptr},
      {"filetype=\"drw\"", 1, 0, nullptr},
      {"filetype=\"model\"", 0, 0, nullptr},
      {"convtype=\"singlelevel\"", 2, 1, nullptr},
      {"convtype=\"viewsingle\"", 2, 3, nullptr},
      {"convtype=\"ViewSingle\"", 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    // Values left by the previous case would hide one that this case fails to set. The frame has
    // to be started again after the reset.
    kvconReset();
    startFrame(1);
    std::string printed;
    EXPECT_EQ(readJob(publish(c.input), &printed), 1) << c.input;
    EXPECT_EQ(kvconGetFileKind(), c.kind) << c.input;
    EXPECT_EQ(kvconGetConversionType(), c.conversionType) << c.input;
    if (c.printedPart) {
      EXPECT_NE(printed.find(c.printedPart), std::string::npos) << printed;
    }
  }
}

// The results differ by cause: 0 stands for a file that was opened but not processed, -1 for one
// that could not be opened. In the second case the path is kept all the same.
TEST_F(JobFileTest, RootsAndUnreadableFiles) {
  EXPECT_EQ(readJob("<qxs_properties/>"), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), 2019);
  EXPECT_EQ(readJob("plain text"), 0);
  // A print job without a print handler is not processed; with one it is.
  EXPECT_EQ(readJob("<printconfig/>"), 0);
  kvconSetPrintHandler([](const char *) { return 1; });
  EXPECT_EQ(readJob("<printconfig/>"), 1);
  EXPECT_STREQ(kvconGetOutputFile(), "Print");
  // The teardown removes the publish handler but not this one, so the test does it.
  kvconSetPrintHandler(nullptr);
  EXPECT_EQ(kvconjobDoJob(path("missing.paj").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13035);
  EXPECT_STREQ(kvconGetJobFilePath(), path("missing.paj").c_str());
}

// A single "ol" file is accepted and gives output type 4. As soon as another type is listed the
// output type stays 0, and the message comes once for the whole section, even where two files are
// unsupported, as with "jt" and "pdf".
TEST_F(JobFileTest, AdditionalOutputsOfAPositioningAssembly) {
  struct Case {
    const char *files;
    int outputType;
    int errors13031;
  } cases[] = {
      {"<file type=\"ol\" output-prefix=\"p\"/>", 4, 0},
      {"<file type=\"ol\"/><file type=\"jt\"/>", 0, 1},
      {"<file type=\"jt\"/><file type=\"pdf\"/>", 0, 1},
  };
  for (const Case &c : cases) {
    // Output options are kept apart from the job's values and would otherwise carry over into the
    // next case. The output type needs no such step: it falls from 4 to 0 between the first two
    // cases through the reading itself.
    kvconOutputOptionsFree();
    std::string printed;
    readJob(publish("filename=\"a.asm\" convtype=\"viewsingle\"",
                    " <output typename=\"ALTFILE\">\n  " + std::string(c.files) + "\n </output>\n"),
            &printed);
    EXPECT_EQ(kvconGetOutputCadType(), c.outputType) << c.files;
    EXPECT_EQ(count(printed, "Generation of additional outputs is not supported"), c.errors13031)
        << printed;
  }
}

// The key is the type in capitals plus a counter from 0, so "jt" and "JT" share one count and
// become JT_0 and JT_1. Option names and values are stored in lower case: "Level" with "High" is
// found as "level" with "high".
TEST_F(JobFileTest, FilesOfOneTypeGetNumberedKeys) {
  readJob(publish("filename=\"a.prt\"",
                  " <output typename=\"ALTFILE\">\n"
                  "  <file type=\"jt\" display-name=\"JT\" output-prefix=\"first\" "
                  "output-suffix=\"one\">\n"
                  "   <option name=\"Level\" value=\"High\"/>\n"
                  "  </file>\n"
                  "  <file type=\"JT\" output-prefix=\"second\">\n"
                  "   <option name=\"level\" value=\"low\"/>\n"
                  "  </file>\n"
                  " </output>\n"));
  EXPECT_EQ(kvconGetOutputCadType(), 4);
  kpgHashTable *table = kvconOutputOptionsGet();
  ASSERT_NE(table, nullptr);
  // The values of the outer table are tables themselves, one for each file element, with its
  // attributes and options side by side.
  auto *first = static_cast<kpgHashTable *>(kpgHashTableFind(table, "JT_0"));
  auto *second = static_cast<kpgHashTable *>(kpgHashTableFind(table, "JT_1"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(option(first, "output_prefix"), "first");
  EXPECT_EQ(option(first, "output_suffix"), "one");
  EXPECT_EQ(option(first, "level"), "high");
  EXPECT_EQ(option(second, "output_prefix"), "second");
  // The second file has no suffix, and that of the first must not show through.
  EXPECT_EQ(option(second, "output_suffix"), "<none>");
  EXPECT_EQ(option(second, "level"), "low");
  EXPECT_EQ(kpgHashTableFind(table, "JT_2"), nullptr);
}

// An empty type, or a file element without attributes, gives -1. An element that has a prefix but
// no type gives 0, as does one cut off in the middle of an option.
TEST_F(JobFileTest, OutputFileFailures) {
  struct Case {
    const char *files;
    int result;
  } cases[] = {
      {"<file type=\"\"/>", -1},
      {"<file><option name=\"a\" value=\"b\"/></file>", -1},
      {"<file output-prefix=\"p\"><option name=\"a\" value=\"b\"/></file>", 0},
      {"<file type=\"ol\"><option name=\"a\" value=\"b\"", 0},
  };
  for (const Case &c : cases) {
    std::string job = write("files.xml", std::string("<output>") + c.files);
    kfuFile *reader = ikvconJobXmlOpen(job.c_str());
    ASSERT_NE(reader, nullptr);
    // Takes the output element first, so that the call under test starts at the file element.
    kfuXmlNextToken(reader);
    kpgHashTable *table = kpgHashTableCreate(53, kpgHashString, kpgHashCompareString);
    // The table is handed to the global output options, so kvconOutputOptionsFree below releases
    // it along with whatever was added.
    kvconOutputOptionsSet(table);
    EXPECT_EQ(kvconJobReadOutputFile(reader, &table), c.result) << c.files;
    kvconOutputOptionsFree();
    kfuFileClose(reader);
  }
  kpgHashTable *none = nullptr;
  EXPECT_EQ(kvconJobReadOutputFile(nullptr, &none), -1);
}

// The leading "wsname:" is dropped from the stored value, which keeps the real password. Printouts
// show three asterisks for a password of six characters, so they do not give away its length,
// unlike the mask written into the job file.
TEST_F(JobFileTest, WorkspaceLosesItsPrefixAndIsPrintedMasked) {
  monitor(IKVCON_TOPIC_COMMANDS);
  std::string printed;
  readJob(publish("filename=\"a.prt\" workspace=\"wsname:db:user:joe:passwd:s3cr3t\""), &printed);
  EXPECT_STREQ(kvconGetWorkspace(), "db:user:joe:passwd:s3cr3t");
  EXPECT_NE(printed.find("Job File Input:"), std::string::npos) << printed;
  EXPECT_NE(printed.find("WorkSpace[db:user:joe:passwd:***]"), std::string::npos) << printed;
  // The whole printout is searched, since the password could also appear in a line other than the
  // expected one.
  EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
  // The token trace masks it too.
  monitor(0x200);
  readJob(publish("workspace=\"w:passwd:s3cr3t\""), &printed);
  EXPECT_NE(printed.find("Got token [12 , w:passwd:***]"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("s3cr3t"), std::string::npos) << printed;
}

// The word "true" counts in any of the three spellings used here: "true", "TRUE" and "True".
TEST_F(JobFileTest, FlagSectionsAndFeatures) {
  readJob(publish("filename=\"a.prt\" generate-peekshot-thumbnail=\"true\"",
                  " <zevi createdummy=\"TRUE\"/>\n <automatedtest hdicflags=\"42\"/>\n"
                  " <features><feature name=\"zip64\" value=\"True\"/></features>\n"));
  EXPECT_EQ(kvconGetCreateDummy(), 1);
  EXPECT_EQ(kvconGetAutomatedTestFlags(), 42);
  EXPECT_EQ(kvconGetPeekShotRequest(), 1);
  EXPECT_EQ(kfuZipGetZip64(), 1);
  // The next job starts without them.
  readJob(publish("filename=\"b.prt\""));
  EXPECT_EQ(kvconGetCreateDummy(), 0);
  EXPECT_EQ(kvconGetAutomatedTestFlags(), 0);
  EXPECT_EQ(kvconGetPeekShotRequest(), 0);
  EXPECT_EQ(kfuZipGetZip64(), 0);
  // A flag section cut off by the end of the file.
  readJob("<publish><zevi createdummy=\"true\"");
  EXPECT_EQ(kpgErrorGetLastCode(), 1);
}

// Masking overwrites exactly the password's bytes; restoring writes them back.
TEST_F(JobFileTest, PasswordMaskingAsATable) {
  // A long password must be masked over its full length: 120 characters become 120 asterisks.
  std::string longPassword(120, 'k');
  // The masked text has the same length as the content in every case, because the file is
  // overwritten in place. Line ends such as "\r\n" and the text around the password must survive
  // unchanged.
  struct Case {
    std::string content, masked;
  } cases[] = {
      {"<publish>\r\n<input password=\"abc\" x=\"1\"/>\r\n</publish>\r\n",
       "<publish>\r\n<input password=\"***\" x=\"1\"/>\r\n</publish>\r\n"},
      {"<input workspace=\"ws:passwd:secret\"/>\n", "<input workspace=\"ws:passwd:******\"/>\n"},
      {"<input password=\"" + longPassword + "\"/>",
       "<input password=\"" + std::string(120, '*') + "\"/>"},
      // The quoted form comes first, wherever it stands.
      {"<a workspace=\"w:passwd:one\" password=\"two\"/>",
       "<a workspace=\"w:passwd:one\" password=\"***\"/>"},
      {"<input workspace=\"ws\"/>\n", "<input workspace=\"ws\"/>\n"},
      {"<input password=\"\"/>", "<input password=\"\"/>"},
      {"<input password=\"open", "<input password=\"open"},
  };
  monitor(IKVCON_TOPIC_QUEUE);
  for (const Case &c : cases) {
    std::string job = write("mask.paj", c.content);
    testing::internal::CaptureStdout();
    kvconJobFileMaskPassword(job.c_str());
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(read(job), c.masked) << c.content;
    // This is the case whose value has no closing quote. Its end cannot be found, so a message is
    // printed and the file stays as it was.
    if (c.content.find("open") != std::string::npos) {
      EXPECT_NE(printed.find("Failed to read password from file"), std::string::npos);
    }
  }
  // Masking a missing file must not create it, as opening it for writing with truncation would.
  kvconJobFileMaskPassword(path("missing.paj").c_str());
  EXPECT_FALSE(std::filesystem::exists(path("missing.paj")));
}

// Unmasking takes no arguments: it relies on the path and password kept from the reading and
// masking before it, so the order of these calls matters. Afterwards the file equals the original
// byte for byte.
TEST_F(JobFileTest, PasswordIsRestoredOnlyOverARunOfItsLength) {
  std::string content = publish("filename=\"a.prt\" workspace=\"wsname:w:passwd:longersecret\"");
  readJob(content);
  std::string job = path("job.paj");
  kvconJobFileMaskPassword(job.c_str());
  EXPECT_EQ(read(job).find("longersecret"), std::string::npos);
  kvconJobFileUnmaskPassword();
  EXPECT_EQ(read(job), content);
  // A file whose masked run has another length is left as it is.
  std::string changed = publish("workspace=\"w:passwd:***\"");
  // The new file has a run of 3 asterisks, while the remembered password "longersecret" has 12
  // characters. Writing it back would run over the closing quote and the text behind it.
  write("job.paj", changed);
  kvconJobFileUnmaskPassword();
  EXPECT_EQ(read(job), changed);
}

// Of two job files in the archive the later entry wins. The configuration archive is handed back
// by path without being opened, and the thumbnail properties go into the output directory.
TEST_F(JobFileTest, ZippedJobYieldsTheLaterJobFile) {
  write("first.paj", publish("filename=\"first.prt\""));
  write("second.paj", publish("filename=\"second.prt\""));
  write("client_configuration.zip", "not read here");
  write("thumbnail.properties", "size=64\n");
  std::string archive = zipOf(
      "job.zip", {"first.paj", "second.paj", "client_configuration.zip", "thumbnail.properties"});
  std::filesystem::create_directories(path("unpack/output"));
  // The archive is moved away from its source files, so what is found beside it afterwards can
  // only have been unpacked.
  std::filesystem::rename(archive, path("unpack/job.zip"));
  char *job = nullptr, *configuration = nullptr;
  EXPECT_TRUE(kvconJobExtractJobFile(path("unpack/job.zip").c_str(), &job, &configuration));
  EXPECT_STREQ(job, path("unpack/second.paj").c_str());
  EXPECT_STREQ(configuration, path("unpack/client_configuration.zip").c_str());
  EXPECT_EQ(read(path("unpack/output/thumbnail.properties")), "size=64\n");
  // Both paths are allocated by the call and belong to the caller.
  std::free(job);
  std::free(configuration);
  // The failing call sets job to null, so the pointer freed above is not left in it.
  EXPECT_FALSE(kvconJobExtractJobFile(path("job.paj").c_str(), &job, &configuration));
  EXPECT_EQ(job, nullptr);
}

TEST_F(JobFileTest, ZipEntriesLandOnlyBesideTheArchive) {
  // An entry that climbs out of the archive's directory is refused; nothing
  // is written outside and no job file comes of it.
  std::filesystem::create_directories(path("jobs"));
  write("evil.paj", publish("filename=\"x.prt\""));
  // Packing from inside "jobs" gives the entry the name "../evil.paj", which would lead one level
  // above the archive.
  std::string command = "cd " + quote(path("jobs")) + " && zip -q bad.zip ../evil.paj";
  ASSERT_EQ(kitRunCommand(command).status, 0);
  // The source file lies exactly where the entry would land. With it removed, a file found there
  // at the end could only come from unpacking.
  std::filesystem::remove(path("evil.paj"));
  char *job = nullptr, *configuration = nullptr;
  EXPECT_FALSE(kvconJobExtractJobFile(path("jobs/bad.zip").c_str(), &job, &configuration));
  EXPECT_EQ(job, nullptr);
  EXPECT_FALSE(std::filesystem::exists(path("evil.paj")));
}

namespace {

// Job files handed to the test converter: on its command line ("-j",
// "-jzip") and by the stand-in conversion server ("$JOB$").
class JobFileRunTest : public KvconTest {
 protected:
  // The same shape as the publish helper of the other test class, but without the XML declaration,
  // which a job file can therefore do without.
  static std::string job(const std::string &input, const std::string &rest = "") {
    return "<publish>\n <input " + input + "/>\n" + rest + "</publish>\n";
  }

  std::string zipped(const std::string &archive, const std::vector<std::string> &names) {
    std::string command = "cd " + quote(dir) + " && zip -q " + quote(archive);
    for (const std::string &name : names) command += " " + quote(name);
    EXPECT_EQ(kitRunCommand(command).status, 0);
    // The sources are deleted after packing, so a test that finds one of them again knows it came
    // out of the archive.
    for (const std::string &name : names) std::filesystem::remove(path(name));
    return path(archive);
  }

  RunResult server(const std::vector<std::string> &jobs) {
    std::vector<std::string> peer{"--kind", "helper", "--version", "1000"};
    // Each entry becomes a "--job" option of the peer, in the given order, which is the order the
    // tests rely on.
    for (const std::string &line : jobs) peer.insert(peer.end(), {"--job", line});
    return runPeer("server", peer, {"-EW", "kvtype", "-DAw1"}, "KVTEST_TRACE_ALL=1");
  }
};

} // namespace

TEST_F(JobFileRunTest, CommandLineJobFileConvertsItsInput) {
  write("model.prt", "");
  write("job.paj", job("filename=\"model.prt\" partname=\"p1\" formname=\"f1\""));
  RunResult run = runConverter({"-j", path("job.paj")}, "KVTEST_TRACE_ALL=1");
  EXPECT_EQ(run.status, 0) << run.stderrText;
  // The input and the output directory default to the job file's directory.
  EXPECT_NE(trace().find("CONVERT model.prt depth=1 [" + path("model.prt") + "] [-] [p1] [f1] [" +
                         dir + "]"),
            std::string::npos)
      << trace();
  EXPECT_TRUE(std::filesystem::exists(path("model.prt.out")));
}

TEST_F(JobFileRunTest, CommandLineZippedJobWritesBelowItsArchive) {
  std::filesystem::create_directories(path("in"));
  write("in/model.prt", "");
  write("job.paj", job("path=\"" + path("in") + "\" filename=\"model.prt\""));
  std::string archive = zipped("job.zip", {"job.paj"});
  RunResult run = runConverter({"-jzip", "-j", archive});
  EXPECT_EQ(run.status, 0) << run.stderrText;
  // The zipped helper deleted this file, so its presence proves that the archive was unpacked
  // beside itself.
  EXPECT_TRUE(std::filesystem::exists(path("job.paj")));
  // The output directory beside the archive is delivered zipped.
  EXPECT_EQ(kitRunCommand("unzip -Z1 " + quote(path("output.zip"))).output, "model.prt.out\n");
  EXPECT_FALSE(std::filesystem::exists(path("output")));
}

// The number in the message is the result of reading the job: 1 for a job that was processed but
// names no input file, 0 for an unsuitable root or a cut-off element. An archive without a job
// file fails earlier, with a message of its own.
TEST_F(JobFileRunTest, CommandLineJobFilesThatMakeNoJob) {
  struct Case {
    const char *name, *content;
    bool zip;
    const char *message;
  } cases[] = {
      {"noname.paj", "<publish><input path=\"/x\"/></publish>", false,
       "Failed to process job file [1]"},
      {"clash.paj", "<qxc/>", false, "Failed to process job file [0]"},
      {"bad.paj", "<publish", false, "Failed to process job file [0]"},
      {"empty.txt", "nothing", true, "Failed to get job file from zip job content"},
  };
  for (const Case &c : cases) {
    std::string word = write(c.name, c.content);
    if (c.zip) word = zipped(std::string(c.name) + ".zip", {c.name});
    std::vector<std::string> words{"-j", word};
    if (c.zip) words.insert(words.begin(), "-jzip");
    RunResult run = runConverter(words);
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
  }
  // The trace is checked once after all cases, since no run may have started a conversion.
  EXPECT_EQ(trace(), "");
}

// One worker gets three jobs in a row. The archive without a job file is answered with an error,
// yet the plain job after it is still converted and the worker ends with status 0.
TEST_F(JobFileRunTest, WorkerConvertsPlainAndZippedJobs) {
  write("a.prt", "");
  write("plain.paj", job("filename=\"a.prt\" workspace=\"ws:passwd:secret1\""));
  std::filesystem::create_directories(path("zipjob"));
  write("zipjob/b.prt", "");
  write("z.paj", job("path=\"" + path("zipjob") + "\" filename=\"b.prt\""));
  std::string archive = zipped("z.zip", {"z.paj"});
  write("c.txt", "no job file");
  std::string empty = zipped("empty.zip", {"c.txt"});
  // The zipped job comes first: the plain job after it is not zipped.
  RunResult run = server({"$JOB$ " + archive, "$JOB$ " + empty, "$JOB$ " + path("plain.paj")});
  EXPECT_EQ(run.status, 0) << run.output << run.stderrText;
  std::string plainDone = "$DONE$ " + path("a.prt.out");
  // The worker reports finished paths with backslashes, so the expected text is converted before
  // the search. The path in the error answer keeps its slashes.
  for (char &c : plainDone)
    if (c == '/') c = '\\';
  EXPECT_NE(run.received.find(plainDone), std::string::npos) << run.received;
  EXPECT_NE(run.received.find("$ERROR$ Failed to process job file [" + empty + "]"),
            std::string::npos)
      << run.received;
  // The zipped job's output directory goes back zipped, beside the archive.
  std::string zipDone = "$DONE$ " + path("output.zip");
  for (char &c : zipDone)
    if (c == '/') c = '\\';
  EXPECT_NE(run.received.find(zipDone), std::string::npos) << run.received;
  std::string listed = kitRunCommand("unzip -Z1 " + quote(path("output.zip"))).output;
  EXPECT_EQ(listed, "b.prt.out\n");
  // The password waits in the worker's directory masked.
  EXPECT_EQ(read(path("plain.paj")), job("filename=\"a.prt\" workspace=\"ws:passwd:*******\""));
  // A workspace job's file name is its input as given.
  EXPECT_NE(trace().find("CONVERT a.prt depth=1 [a.prt] [ws:passwd:secret1]"), std::string::npos)
      << trace();
}

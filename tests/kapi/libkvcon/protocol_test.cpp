// The real converter driven by the stand-in conversion server (worker
// protocol) and the stand-in driving program (child protocol), over a
// loopback socket and over pipes.
#include <filesystem>
#include "kvcon_fixture.h"

namespace {

// Fixture that runs the converter against a scripted peer. Each test compares three things: the
// bytes the peer received, the converter's error output, and the trace of conversions. The result
// in the error output is 0 for a run without failed jobs and grows with each failed one in these
// tests.
class ProtocolTest : public KvconTest {
 protected:
  // Writes one step a line, which is why line feeds to be sent are spelled as backslash and n in
  // the steps. Each call replaces the file of the previous one, so a script has to be used before
  // the next is written.
  std::string script(const std::vector<std::string> &steps) const {
    std::string text;
    for (const std::string &step : steps) text += step + "\n";
    return write("script", text);
  }

  // The options "kvtype" and "-DAw1" are what the worker registers with, as "w1 kvtype". The
  // connection is a socket unless pipes are asked for, the reverse of the child runs below.
  RunResult worker(const std::vector<std::string> &steps,
                   const std::vector<std::string> &extra = {}, bool pipes = false) const {
    std::vector<std::string> peer{"--script", script(steps)};
    if (pipes) peer.push_back("--pipes");
    std::vector<std::string> arguments{"-EW", "kvtype", "-DAw1"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runPeer("server", peer, arguments);
  }

  RunResult child(const std::vector<std::string> &steps, bool socket = false) const {
    std::vector<std::string> peer{"--script", script(steps)};
    if (socket) peer.push_back("--socket");
    return runPeer("driver", peer, {"-ED"});
  }

  // Completion replies spell file names with backslashes, so the expected paths are converted the
  // same way.
  std::string backslashed(const std::string &name) const {
    std::string p = path(name);
    for (char &c : p)
      if (c == '/') c = '\\';
    return p;
  }
};

TEST_F(ProtocolTest, RegistrationSuffixFollowsTheProtocolVersion) {
  struct Case {
    const char *version;
    const char *suffix;
  } cases[] = {{"1", ""}, {"799", ""}, {"800", "2"}, {"999", "2"}, {"1000", "3"}, {"0", "2"}};
  // Versions below 800 get no suffix, 800 to 999 get "2", and 1000 gets "3". The value 0 is not
  // treated as an old version but gives "2", as the runs without this setting do.
  for (const Case &c : cases) {
    writeRecipe(std::string("serverVersion=") + c.version);
    // The optional digit in the pattern lets each registration pass, so that a wrong suffix fails
    // in the comparison below and not as a wait that ends in a time-out.
    RunResult run = worker({"wait:WORKER\\d? w1 kvtype", "send:$EXIT$\\n"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.received, std::string("WORKER") + c.suffix + " w1 kvtype") << c.version;
    EXPECT_NE(run.stderrText.find("Registering as WORKER"), std::string::npos);
    EXPECT_NE(run.stderrText.find("kvtest result 0\n"), std::string::npos);
  }
}

TEST_F(ProtocolTest, HelperSessionOverTheSocket) {
  write("a.prt", "sub b.prt\n");
  write("b.prt", "");
  write("bad.prt", "fail\n");
  RunResult run = runPeer("server",
                          {"--kind", "helper", "--version", "1000", "--job",
                           "$RUN$ a prt x y " + dir, "--job", "$RUN$ bad prt master_rep y " + dir},
                          {"-EW", "kvtype", "-DAw1"});
  EXPECT_EQ(run.status, 0) << run.output;
  // The worker registers before it knows the server's version, so it says "WORKER2" although the
  // server then announces 1000. The sub-assembly b.prt gets no reply of its own, and "READY"
  // follows the failed job as well as the good one.
  EXPECT_EQ(run.received,
            "WORKER2 w1 kvtype$MSG$ file.encoding=UTF-8\n$MSG$ LOGID: <NO LOG>\n$DONE$ " +
                backslashed("a.prt.out") +
                "\n$HELPER$ READY\n$MSG$ LOGID: <NO LOG>\n$ERROR$ Conversion of [bad.prt] failed\n"
                "$HELPER$ READY\n");
  // The sub-assembly runs at depth 2 inside its parent, and completion is traced for the top-level
  // file alone. The failed job is finished too.
  EXPECT_EQ(trace(),
            "CONVERT a.prt depth=1\nCONVERT b.prt depth=2\nFINISH a.prt\nCONVERT bad.prt depth=1\n"
            "FINISH bad.prt\n");
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos) << run.stderrText;
}

TEST_F(ProtocolTest, OldProtocolRepliesHaveNoLineFeed) {
  write("a.prt", "");
  RunResult run =
      runPeer("server", {"--kind", "hnt", "--version", "700", "--job", "$RUN$ a prt x y " + dir},
              {"-EW", "kvtype", "-DAw1"});
  // With version 700 the completion line ends at the file name. Neither a log id nor a ready line
  // is sent to this kind of server.
  EXPECT_EQ(run.received,
            "WORKER2 w1 kvtype$MSG$ file.encoding=UTF-8\n$DONE$ " + backslashed("a.prt.out"));
}

TEST_F(ProtocolTest, NoMessageLinesWithoutAServerKind) {
  // Without a "$SERVER$" line the kind stays unknown: the log id is not sent.
  writeRecipe("serverVersion=1000");
  write("a.prt", "");
  RunResult run = runPeer("server", {"--kind", "none", "--job", "$RUN$ a prt x y " + dir},
                          {"-EW", "kvtype", "-DAw1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.received, "WORKER3 w1 kvtype$DONE$ " + backslashed("a.prt.out") + "\n");
}

TEST_F(ProtocolTest, ServerLineWithAnEmbeddedRunCommand) {
  write("a.prt", "");
  // The job follows the version on the same line and must start without a further command. In the
  // wait steps the dollar signs are escaped because these are patterns, while the send steps are
  // plain text.
  RunResult run = worker(
      {"wait:WORKER2", "send:$SERVER$ helper 1000 $RUN$ a prt x y " + dir + "\\n",
       "wait:\\$DONE\\$ [^\\n]*a.prt.out\\n", "wait:\\$HELPER\\$ READY\\n", "send:$EXIT$\\n"},
      {}, false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(trace(), "CONVERT a.prt depth=1\nFINISH a.prt\n");
}

TEST_F(ProtocolTest, ResetSetsFrameOptionsForTheNextJob) {
  writeRecipe("serverVersion=1000");
  write("a.prt", "");
  ASSERT_TRUE(std::filesystem::create_directory(path("out")));
  // The reset is confirmed before the job is sent, so the "-p" directory is in force when the job
  // starts. The source is still found in the directory of the run command, while the result goes
  // to "out".
  RunResult run =
      worker({"wait:WORKER3", "send:$SERVER$ helper 1000\\n",
              "send:$RESET$ -p " + path("out") + " -ve2\\n", "wait:\\$WORKER\\$ RESET_DONE\\n",
              "send:$RUN$ <p1><a.prt> PRT x y " + dir + "\\n", "wait:\\$DONE\\$ [^\\n]*\\n",
              "wait:\\$HELPER\\$ READY\\n", "send:$EXIT$\\n"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.received.find("$DONE$ " + backslashed("out/a.prt.out") + "\n"), std::string::npos)
      << run.received;
  EXPECT_EQ(read(path("out/a.prt.out")), "converted " + path("a.prt") + "\n");
}

TEST_F(ProtocolTest, StageTimeoutsAndThrottledTicks) {
  writeRecipe("timeoutShortHelper=7\ntimeoutLongHelper=99");
  // The two "timeouts" lines ask for the same announcement twice, and it must go out once. The
  // short value of 7 appears in the stage lines and the long value of 99 in the helper's time-out
  // line.
  write("a.prt", "timeouts\ntimeouts\nstage\n");
  RunResult run =
      runPeer("server", {"--job", "$RUN$ a prt x y " + dir}, {"-EW", "kvtype", "-DAw1"});
  EXPECT_EQ(count(run.received, "$HELPER$ TIMEOUT 99\n"), 1) << run.received;
  EXPECT_EQ(count(run.received, "$TIME$ 7 Reading\n"), 1) << run.received;
  // The only other stage is the output generation of the completion.
  EXPECT_EQ(count(run.received, "$TIME$ 7 Generating Output\n"), 1) << run.received;
  EXPECT_EQ(count(run.received, "$TIME$"), 2) << run.received;

  // Child mode: short stages are announced with "s" from protocol 800 on;
  // of the many ticks of the stage one goes out.
  write("s.prt", "stage\n");
  // The first number is the protocol version: 800 announces the stage with a small "s", and 700 in
  // the next run with a capital "S".
  RunResult newer = runPeer("driver", {"--times", "800 5 50", "--job", path("s.prt")}, {"-ED"});
  EXPECT_EQ(newer.received,
            "\x01R\n\x01sReading\n\x01"
            "A\n\x01"
            "C\n\x01O" +
                path("s.prt.out") +
                "\n\x01sGenerating Output\n\x01"
                "C\n\x01"
                "FS\n");
  RunResult older = runPeer("driver", {"--times", "700 5 50", "--job", path("s.prt")}, {"-ED"});
  EXPECT_NE(older.received.find("\x01SReading\n"), std::string::npos) << older.received;
  // With 0 in place of 5 as the second number, the "A" line for a tick is no longer sent.
  RunResult silent = runPeer("driver", {"--times", "700 0 50", "--job", path("s.prt")}, {"-ED"});
  EXPECT_EQ(silent.received.find("\x01"
                                 "A\n"),
            std::string::npos)
      << silent.received;
}

TEST_F(ProtocolTest, ExitCommandCountStopsTheWorker) {
  writeRecipe("exitCommandCount=1");
  write("a.prt", "");
  // The script sends no exit command, so the run can end properly only if the worker stops by
  // itself after its first job.
  RunResult run = worker({"wait:WORKER", "send:$SERVER$ helper 1000\\n",
                          "send:$RUN$ a prt x y " + dir + "\\n", "wait:\\$DONE\\$"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.stderrText.find("Exiting after 1 conversions\n"), std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result 0\n"), std::string::npos);
}

TEST_F(ProtocolTest, ListedErrorInASubAssemblyStillReportsTheTopLevelJob) {
  write("a.prt", "sub b.prt\nsub c.prt\n");
  write("b.prt", "failcode\n");
  write("c.prt", "");
  write("d.prt", "");
  // The failure lies in b.prt, one level down, and must produce exactly one error reply for the
  // job of a.prt and no completion. The second job shows that the worker carries on, which
  // accounts for the single "$DONE$".
  RunResult run =
      runPeer("server", {"--job", "$RUN$ a prt x y " + dir, "--job", "$RUN$ d prt x y " + dir},
              {"-EW", "kvtype", "-DAw1"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(count(run.received, "$ERROR$ Listed failure in [b.prt]\n"), 1) << run.received;
  EXPECT_EQ(count(run.received, "$DONE$"), 1) << run.received;
  EXPECT_NE(run.received.find("$DONE$ " + backslashed("d.prt.out")), std::string::npos);
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos);
}

TEST_F(ProtocolTest, WorkerOverPipesAndMalformedLines) {
  write("a.prt", "");
  // The first server line lacks its version and is skipped, so the complete one after it still
  // takes effect. The run command with a name of 5000 characters is answered with an error and a
  // ready line, and counts as the one failed job when the valid one follows.
  RunResult run =
      worker({"wait:WORKER", "send:$SERVER$ helper\\n", "send:$SERVER$ helper 1000\\n",
              "send:$RUN$ " + std::string(5000, 'n') + " prt\\n", "wait:\\$ERROR\\$ [^\\n]*\\n",
              "wait:\\$HELPER\\$ READY\\n", "send:$RUN$ a prt x y " + dir + "\\n",
              "wait:\\$DONE\\$", "wait:\\$HELPER\\$ READY\\n", "send:$EXIT$\\n"},
             {}, true);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.stderrText.find("Ignoring a malformed $SERVER$ line\n"), std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos) << run.stderrText;
}

TEST_F(ProtocolTest, ChildCommandsOverPipes) {
  write("a.prt", "");
  write("bad.prt", "fail\n");
  // A job is the block between two "C" lines, with the file in "F" and a name in "N". The stray
  // "Z" line inside the block does not stop the job.
  RunResult run = child(
      {"wait:\\x01R\\n", "send:T800 10 100\\n", "send:V2 3 1f\\n", "send:VMkvtestx 10\\n",
       "send:Q\\n", "send:C\\nF" + path("a.prt") + "\\nNname\\nZignored\\nC\\n", "wait:\\x01FS\\n",
       "send:C\\nF" + path("bad.prt") + "\\nC\\n", "wait:\\x01FE\\n", "send:X\\n"});
  EXPECT_EQ(run.status, 0) << run.output;
  // None of the set-up commands gets a reply, and neither does the unknown "Q", which shows up in
  // the error output alone. The small "s" follows from the version 800 in the "T" line.
  EXPECT_EQ(run.received, "\x01R\n\x01O" + path("a.prt.out") +
                              "\n\x01sGenerating Output\n\x01"
                              "C\n\x01"
                              "FS\n\x01"
                              "FE\n");
  EXPECT_NE(run.stderrText.find("Error:13003: Unknown command Q given\n"), std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result 1\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(
      trace(),
      "CONVERT a.prt depth=1 name=name\nFINISH a.prt\nCONVERT bad.prt depth=1\nFINISH bad.prt\n");
}

TEST_F(ProtocolTest, ChildOverTheSocket) {
  write("a.prt", "");
  RunResult run = runPeer("driver", {"--socket", "--job", path("a.prt")}, {"-ED"});
  EXPECT_EQ(run.status, 0) << run.output;
  // Without a "T" line the stage is announced with the capital "S", as for protocols before 800.
  EXPECT_EQ(run.received, "\x01R\n\x01O" + path("a.prt.out") +
                              "\n\x01SGenerating Output\n\x01"
                              "C\n\x01"
                              "FS\n");
}

TEST_F(ProtocolTest, ClosedPipeEndsTheRunLikeALostSocket) {
  // Losing the connection is an ordinary end of the run: the status and the result are both 0.
  RunResult run = child({"wait:\\x01R\\n", "close"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.stderrText.find("Child lost connection to Parent\n"), std::string::npos)
      << run.stderrText;
  EXPECT_NE(run.stderrText.find("kvtest result 0\n"), std::string::npos);

  // Inside a conversion block as well.
  RunResult inside = child({"wait:\\x01R\\n", "send:C\\nFpart", "close"});
  EXPECT_NE(inside.stderrText.find("Child lost connection to Parent\n"), std::string::npos);
  EXPECT_EQ(trace(), "");
}

TEST_F(ProtocolTest, OverlongChildLinesAreDroppedWhole) {
  write("a.prt", "");
  // One long line comes outside a block and one inside it. Dropping the second leaves the block
  // open, so the "F" line after it supplies the file and the job succeeds.
  RunResult run = child({"wait:\\x01R\\n", "send:" + std::string(6000, 'z') + "\\n",
                         "send:C\\nF" + std::string(3000, 'y') + "\\nF" + path("a.prt") + "\\nC\\n",
                         "wait:\\x01F[SE]\\n", "send:X\\n"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.received.find("\x01"
                              "FS\n"),
            std::string::npos)
      << run.received;
  EXPECT_EQ(count(run.stderrText, "Ignoring a command line longer than"), 2) << run.stderrText;
  // If the rest of a long line were read as a line of its own, it would be reported here as an
  // unknown command.
  EXPECT_EQ(run.stderrText.find("Unknown command"), std::string::npos) << run.stderrText;
}

} // namespace

namespace {

TEST_F(ProtocolTest, RunCommandWords) {
  write("f1.prt", "");
  write("a.asm", "sub b.prt\n");
  write("b.prt", "");
  std::string out = path("out");
  ASSERT_TRUE(std::filesystem::create_directory(out));
  // The variable KVTEST_TRACE_ALL adds the bracketed job settings to the trace. The four jobs
  // differ in how they name the file and in the word after it.
  RunResult run = runPeer("server",
                          {"--kind", "hnt", "--job", "$RUN$ <p1><f1.prt> PRT x y wsname:ws " + out,
                           "--job", "$RUN$ a singlelevel master_rep y " + dir, "--job",
                           "$RUN$ a asm master_rep y " + dir, "--job", "$RUN$ f1.prt ignore"},
                          {"-EW", "kvtype", "-p", dir}, "KVTEST_TRACE_ALL=1");
  EXPECT_EQ(run.status, 0) << run.output;
  // In the first job "wsname:ws" arrives as [ws] and "<p1>" as [p1]. For the same assembly
  // "singlelevel" gives a limit of 1 and leaves out b.prt, while "asm" has the limit -1 and goes
  // on to depth 2.
  EXPECT_EQ(trace(), "CONVERT f1.prt depth=1 [f1.prt] [ws] [p1] [x] [" + out +
                         "] type=0 limit=-1\n"
                         "FINISH f1.prt\n"
                         // A worker's output path ("-p") serves one job only.
                         "CONVERT a.asm depth=1 [" +
                         path("a.asm") +
                         "] [-] [-] [-] [-] type=1 limit=1\n"
                         "FINISH a.asm\n"
                         "CONVERT a.asm depth=1 [" +
                         path("a.asm") +
                         "] [-] [-] [-] [-] type=0 limit=-1\n"
                         "CONVERT b.prt depth=2 [" +
                         path("b.prt") +
                         "] [-] [-] [-] [-] type=0 limit=-1\n"
                         "FINISH a.asm\n"
                         "CONVERT f1.prt depth=1 [f1.prt] [-] [-] [-] [-] type=0 limit=-1\n"
                         "FINISH f1.prt\n");
}

} // namespace

namespace {

TEST_F(ProtocolTest, AbortListErrorRestartsTheWorkerThroughTheHelper) {
  write("a.prt", "abort\n");
  // The worker asks the helper before it restarts. On "OKAY" it leaves at once, and the job it was
  // working on gets no completion reply.
  RunResult agreed =
      worker({"wait:WORKER", "send:$SERVER$ helper 1000\\n", "send:$RUN$ a prt x y " + dir + "\\n",
              "wait:\\$HELPER\\$ RESTART\\n", "send:$WORKER$ OKAY\\n"});
  EXPECT_EQ(agreed.status, 0) << agreed.output;
  EXPECT_EQ(agreed.received.find("$DONE$"), std::string::npos) << agreed.received;
  EXPECT_NE(agreed.stderrText.find("Restarting adapter\n"), std::string::npos) << agreed.stderrText;

  // Any answer other than "OKAY" is quoted in a message, and the job is then completed as usual.
  // The script sends no exit command, so the worker has to stop by itself.
  RunResult refused =
      worker({"wait:WORKER", "send:$SERVER$ helper 1000\\n", "send:$RUN$ a prt x y " + dir + "\\n",
              "wait:\\$HELPER\\$ RESTART\\n", "send:$WORKER$ no\\n", "wait:\\$DONE\\$ [^\\n]*\\n"});
  EXPECT_EQ(refused.status, 0) << refused.output;
  EXPECT_NE(refused.received.find("$MSG$ Cannot restart adapter, helper returned \"no\"\n$DONE$ "),
            std::string::npos)
      << refused.received;
  // The stop request ends the run after the job.
  EXPECT_NE(refused.stderrText.find("kvtest result 0\n"), std::string::npos) << refused.stderrText;
}

} // namespace

namespace {

TEST_F(ProtocolTest, DoJobReportsEachJobFileToTheDrivingProgram) {
  write("job.paj", "<publish/>\n");
  // The script is passed to runPeer directly, because the child helper has no way to set the
  // variable KVTEST_DOJOB that this mode needs.
  std::string steps =
      script({"wait:\\x01R\\n", "send:C\\nF" + path("job.paj") + "\\nC\\n", "wait:\\x01F[SE]\\n",
              "send:C\\nF" + path("missing.paj") + "\\nC\\n", "wait:\\x01F[SE]\\n", "send:X\\n"});
  RunResult run = runPeer("driver", {"--script", steps}, {"-ED"}, "KVTEST_DOJOB=1");
  EXPECT_EQ(run.status, 0) << run.output;
  // A job file that is not processed, and one that cannot be read at all,
  // are both reported as failures.
  EXPECT_EQ(run.received, "\x01R\nHave filename " + path("job.paj") +
                              "\nkvconDoJob\n\x01"
                              "FE\nHave filename " +
                              path("missing.paj") +
                              "\nkvconDoJob\n\x01"
                              "FE\n");
  EXPECT_NE(run.stderrText.find("kvconjobDoJob unable to parse XML file " + path("missing.paj")),
            std::string::npos)
      << run.stderrText;
  // Both job files count as failures, and the empty trace shows that neither of them led to a
  // conversion.
  EXPECT_NE(run.stderrText.find("kvtest result 2\n"), std::string::npos) << run.stderrText;
  EXPECT_EQ(trace(), "");
}

} // namespace

// The transport and the stage messages in process: the standard input and
// output are replaced by pipes (or a loopback socket) that the test holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "krcp.h"
#include "kreg.h"

#include "kvcon_fixture.h"
#include "kot.h"
#include "kvf.h"

namespace {

// Runs the frame's line protocol inside the test process and checks the exact bytes that pass in
// both directions. TransportTest feeds commands into the frame's standard input through a pipe and
// reads its messages back from another, under the run modes set by each test. RestartTest replaces
// the pipes by a loopback connection whose far end is a thread playing the server, and
// ConfigurationRestartTest adds a configuration handler that records its arguments. The run mode,
// time-outs, output file name and last error are state of the whole process, so tests set what
// they depend on and the fixtures clear up afterwards.
class TransportTest : public PipedFrameTest {
 protected:
  // The first recorded output name wins until it is cleared with null; a name left behind would
  // make the next test's name be ignored.
  void TearDown() override {
    kvconSetOutputFile(nullptr);
    PipedFrameTest::TearDown();
  }

  // The assertion leaves only this helper on a short write; the calling test goes on.
  void send(const std::string &text) const {
    ASSERT_EQ(::write(toFrame, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reading takes the bytes out of the pipe, so each call shows only what was written since the
  // one before.
  std::string sent() const { return readAvailable(fromFrame); }

  // The size counts the terminator too: 5 gives at most four characters. A negative result, the
  // lost connection, is turned into the text "<lost>" so that it compares like a line.
  std::string line(int size = 4096) const {
    std::vector<char> buffer(static_cast<size_t>(size));
    int n = kvconChildReadLine(buffer.data(), size);
    return n < 0 ? "<lost>" : std::string(buffer.data(), static_cast<size_t>(n));
  }

  // The log is a buffered stream of this same process, so it is flushed before the file is read by
  // name.
  std::string log() const {
    if (kpgMessage.log) std::fflush(kpgMessage.log);
    return read(path("log"));
  }
};

TEST_F(TransportTest, LinesFromThePipe) {
  send("first\r\nsecond\n<!>");
  EXPECT_EQ(line(), "first\n");
  EXPECT_EQ(line(), "second\n");
  send("third\n");
  EXPECT_EQ(line(), "third\n"); // the "<!>" after the last line was dropped
  send("abcdefghij\n");
  // Ten letters and a line feed through a buffer of five come as 4, 4 and 3 characters; the rest
  // of a long line is kept for the following calls.
  EXPECT_EQ(line(5), "abcd");
  EXPECT_EQ(line(5), "efgh");
  EXPECT_EQ(line(5), "ij\n");
  send("\r\n");
  EXPECT_EQ(line(), "\n");
}

TEST_F(TransportTest, LinesAcrossReadsAndWorkerReads) {
  send("par");
  // Sending both halves at once could let a single read take the whole line, and the joining of
  // two reads would go untested.
  std::thread later([this] {
    // The rest comes once the frame has taken what was there: in a read of its own.
    int pending = 1;
    while (ioctl(0, FIONREAD, &pending) == 0 && pending > 0) std::this_thread::yield();
    send("tial\n");
  });
  EXPECT_EQ(line(), "partial\n");
  later.join();
  kvconSetRunMode(3); // a worker takes a read without a line feed as a command
  send("$EXIT$");
  EXPECT_EQ(line(), "$EXIT$");
}

TEST_F(TransportTest, ClosedPipeIsALostConnection) {
  send("last\n");
  // Closing the write end does not discard what is in the pipe: the last line still arrives, and
  // only the read after it meets the end of input.
  close(toFrame);
  toFrame = -1;
  EXPECT_EQ(line(), "last\n");
  EXPECT_EQ(line(), "<lost>");
  EXPECT_NE(log().find("Child lost connection to Parent\n"), std::string::npos);
  char *t[7];
  // A lost connection ends the command loop like a request to stop, with 0.
  EXPECT_EQ(kvconChildCommandRead(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), 0);
}

// The text is written before anyone reads, so it has to fit in the pipe's buffer. It may come back
// in pieces, which are collected for at most 100 rounds so that missing output fails the
// comparison instead of looping forever.
TEST_F(TransportTest, LongWritesGoOutWhole) {
  std::string text(10000, 'w');
  EXPECT_EQ(kvconChildWrite(text.data(), static_cast<int>(text.size())), 10000);
  std::string got;
  for (int i = 0; i < 100 && got.size() < text.size(); i++) got += sent();
  EXPECT_EQ(got, text);
}

TEST_F(TransportTest, ChildStageMessages) {
  kvconSetRunMode(2);
  kvconSetChildTimeouts(10, 100);
  kvconStageStart(1, "Short"); // protocol version 0: "S"
  kvconProgressTick();
  // The second tick falls inside the tick interval and sends nothing, so only one "A" is expected.
  // Likewise 1 of 2 is reported as "P 50", while 2 of 2 adds no message before the "C" of the
  // completed stage.
  kvconProgressTick();
  kvconProgressPercent(1, 2);
  kvconProgressPercent(2, 2);
  kvconStageComplete();
  kvconPrintInfo("hello %d", 5);
  kvconSetOutputFile("/out/a.qxs");
  kvconSetOutputFile("/out/b.qxs");
  // The literal is split after some of the \x01 prefixes because a hexadecimal escape takes every
  // hex digit that follows: "\x01A" in one piece would be a single character. "S", "P", "I" and
  // "O" are no hex digits and need no split.
  EXPECT_EQ(sent(),
            "\x01SShort\n\x01"
            "A\n\x01P 50\n\x01"
            "C\n\x01Ihello 5\x01O/out/a.qxs\n");
  EXPECT_STREQ(kvconGetOutputFile(), "/out/a.qxs");

  char *t[7];
  send("T800 0 100\n"); // a time-out of 0 switches ticks off
  // One call handles the "T" line and goes on to "X", which ends it with 0; the version and the
  // tick interval are already in force by then.
  send("X\n");
  EXPECT_EQ(kvconChildCommandRead(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), 0);
  EXPECT_EQ(kvconGetProtocolVersion(), 800);
  EXPECT_EQ(kvconGetTickInterval(), 0);
  // With version 800 the letter tells the kinds apart: "s" for a short stage, "S" for a long one.
  // Version 0 above sent "S" for the short one as well.
  kvconStageStart(1, "Short");
  kvconProgressTick();
  kvconStageStart(2, "Long");
  EXPECT_EQ(sent(), "\x01sShort\n\x01SLong\n");
}

TEST_F(TransportTest, ConversionBlockTexts) {
  kvconSetRunMode(2);
  // The first "C" opens the block and the second closes it. The letters between them fill the
  // seven results in the order R, F, W, P, M, N, O.
  send("C\nRrecipe.rcp\nFin.prt\nWws\nPpart\nMform\nNname\nOout\nC\n");
  char *t[7];
  ASSERT_EQ(kvconChildCommandRead(&t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &t[6]), 1);
  const char *expected[7] = {"recipe.rcp", "in.prt", "ws", "part", "form", "name", "out"};
  for (int i = 0; i < 7; i++) {
    EXPECT_STREQ(t[i], expected[i]);
    // The texts are allocated for the caller, who releases each with free.
    std::free(t[i]);
  }
  EXPECT_EQ(kvconGetStartedJobs(), 1);
}

TEST_F(TransportTest, WorkerTimeoutsAnnouncedOnceToAHelper) {
  kvconSetRunMode(3);
  kvconSetServerKind(1);
  kvconSetTimeouts(nullptr);
  // The repeated call must not announce the time-out again: a single "$HELPER$ TIMEOUT 3600" is
  // expected below.
  kvconSetTimeouts(nullptr);
  EXPECT_EQ(kvconGetTimeoutShort(), 60);
  EXPECT_EQ(kvconGetTimeoutDoubleShort(), 120);
  EXPECT_EQ(kvconGetTimeoutLong(), 3600);
  // Stage kind 3 runs under the doubled short time-out, so 2 * 60 = 120 is what "$TIME$"
  // announces.
  kvconStageStart(3, "Double");
  kvconProgressTick(); // not due yet
  EXPECT_EQ(sent(), "$HELPER$ TIMEOUT 3600\n$TIME$ 120 Double");
  // Without a server nobody watches the time: the long time-out becomes 0 and stages are no longer
  // announced.
  kvconSetServerKind(0);
  kvconSetTimeouts(nullptr);
  EXPECT_EQ(kvconGetTimeoutLong(), 0);
  kvconStageStart(1, "Silent");
  EXPECT_EQ(sent(), "");
}

// Time-outs from a recipe near the int limit saturate instead of wrapping.
TEST_F(TransportTest, HugeRecipeTimeoutsSaturate) {
  krcpFile recipe{};
  recipe.adapterNode = kregNodeCreate("adapter");
  // 2000000000 still fits an int and is kept, but its double, 4000000000, is above 2147483647 and
  // is held at INT_MAX. The long time-out is too large already as it is read.
  kregNodeSetCreateValue(recipe.adapterNode, "timeoutShort", "2000000000");
  kregNodeSetCreateValue(recipe.adapterNode, "timeoutLong", "99999999999");
  kvconSetRunMode(3);
  kvconSetTimeouts(&recipe);
  EXPECT_EQ(kvconGetTimeoutShort(), 2000000000);
  EXPECT_EQ(kvconGetTimeoutDoubleShort(), INT_MAX);
  EXPECT_EQ(kvconGetTimeoutLong(), INT_MAX);
  kregNodeDelete(recipe.adapterNode);
}

// A huge completion pause from the environment sleeps; its whole seconds for
// the stage announcement stay in the int range.
TEST_F(TransportTest, HugeCompletionPauseSleeps) {
  // fork copies unwritten stdio buffers into the child; emptying them first keeps the same text
  // from coming out twice.
  std::fflush(nullptr);
  // The environment, run mode and output name are changed in the child alone, so the parent has
  // nothing to restore.
  pid_t child = fork();
  if (child == 0) {
    setenv("QXLENS_COMPLETE_SLEEP", "1e300", 1);
    kvconSetRunMode(3);
    // Without a recorded output file the completion would report an error instead of a finished
    // job.
    kvconSetOutputFile("/out/a.qxs");
    kvconChildCompleteCommand(0);
    _exit(0);
  }
  ASSERT_GT(child, 0);
  // The child announces the pause and then sleeps in the kernel: it must get
  // there rather than end.
  bool asleep = false;
  int status = 0;
  // waitpid returns 0 while the child still runs. If it ends early the loop stops with asleep
  // still false, and the expectation after the loop fails.
  while (!asleep && waitpid(child, &status, WNOHANG) == 0) {
    // The first word of this file is the number of the system call the process is blocked in. For
    // a running process it is a word, not a number, so the extraction fails and the loop tries
    // again.
    std::ifstream call("/proc/" + std::to_string(child) + "/syscall");
    long number = -1;
    asleep = (call >> number) && (number == SYS_clock_nanosleep
#ifdef SYS_nanosleep
                                  || number == SYS_nanosleep
#endif
                                 );
    std::this_thread::yield();
  }
  EXPECT_TRUE(asleep);
  // The pause would outlast any test run, so the child is killed, then waited for so that no
  // zombie stays.
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

// The server's reset line names response files too: a pseudo-file among them
// is read no further than its claimed size, and the options after it apply.
TEST_F(TransportTest, ResetNamingAPseudoFileEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(5);
        kvconWorkerReset("$RESET$ @/proc/self/pagemap -ve3\n");
        _exit(kpgMessage.errorLevel == 3 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TransportTest, WorkerEndOfJobReports) {
  kvconSetRunMode(3);
  kvconChildCompleteCommand(0); // no output file recorded
  EXPECT_EQ(sent(), "$ERROR$ Output file name has not been specified\n");
  kvconSetOutputFile("/out/dir/a.qxs");
  // The name goes out with backslashes, "/out/dir/a.qxs" as "\out\dir\a.qxs". Reporting it also
  // clears the recorded name, so the next job can set its own. The single failure counted is the
  // completion without a name.
  kvconChildCompleteCommand(0);
  EXPECT_EQ(sent(), "$DONE$ \\out\\dir\\a.qxs");
  EXPECT_EQ(kvconGetOutputFile(), nullptr);
  EXPECT_EQ(kvconGetFailureCount(), 1);
}

TEST_F(TransportTest, FlipQuestionTakesUpperCaseAnswers) {
  kvconSetRunMode(2);
  send("Y");
  close(toFrame);
  toFrame = -1;
  // The question counts both groups together: 3 unflipped and 1 flipped make "4 triangles, 1
  // flipped".
  EXPECT_EQ(kvconPromptFlip(3, 1), 1);
  EXPECT_EQ(sent(),
            "\nSection with 4 triangles, 1 flipped. Flip (y/n/q) ? \x01"
            "F\n");
  // The end-of-file mark stays on stdin until it is cleared and would reach later tests of this
  // process.
  clearerr(stdin);
}

// The orientation pass asks through the frame; on a closed standard input the
// answer is "no" at once and the pass keeps the majority's orientation.
TEST_F(TransportTest, FlipQuestionOnAClosedInputDoesNotWait) {
  kvconSetRunMode(0);
  close(toFrame);
  toFrame = -1;
  kotGroup *group = kotGroupCreate();
  kotLodGroup *lodGroup = kotLodGroupCreate();
  kotGroupAddLodGroup(group, lodGroup);
  kotObject *object = kotLodGetObject(kotLodGroupGetLod(lodGroup, 0, -1, nullptr), nullptr, 0);
  auto at = [&](float x, float y) {
    const float p[3] = {x, y, 0};
    return kotGroupAddVertex(group, 0, p, nullptr, nullptr, nullptr);
  };
  // Three triangles of a strip; the middle one runs the other way.
  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  // From (1,0) the edges to (0,1) and (1,1) are (-1,1) and (0,1), whose cross product is -1, so
  // this normal points down while both neighbours' point up. Two against one, it is the one
  // turned, and its normal ends up positive.
  kotTriangle *odd = kotObjectAddTriangle(group, object, at(1, 0), at(0, 1), at(1, 1));
  kotObjectAddTriangle(group, object, at(1, 0), at(2, 0), at(1, 1));
  kotSetFrameCalls(nullptr, kvconPromptFlip);
  kotSetting.flipMode = 12;
  kotGroupLogicFlipTriangles(group, KOT_RANGE_ALL);
  // The callbacks and kotSetting belong to the whole process, so both are put back for the tests
  // that follow.
  kotSetFrameCalls(nullptr, nullptr);
  kotSetting.flipMode = 4;
  EXPECT_GT(odd->normal[2], 0);
  EXPECT_NE(sent().find("Flip (y/n/q) ?"), std::string::npos);
  kotGroupDelete(group);
  clearerr(stdin);
}

// The least completion writes no output: a job whose object has writers
// installed is reported as failed; one without writers has nothing to write.
int failingWriter(kvfFile *) {
  // The test looks for this text in the log, which shows that the writer was really called.
  kpgError(11999, 1, "Cannot write the structure file\n");
  return 0;
}

TEST_F(TransportTest, CompletionFailsAJobWhoseOutputItCannotWrite) {
  kvconSetRunMode(2);
  kvconJob *root = kvconJobGetRoot();
  struct Case {
    bool writer;
    const char *report;
  } cases[] = {{false,
                "\x01"
                "FS\n"},
               {true,
                "\x01"
                "FE\n"}};
  for (const Case &c : cases) {
    kvconJobAdd(root, nullptr, "a.prt", nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr);
    // Completion works on the current job, so the one just added under the root is selected first.
    kvconJobSetCurrent(root->children);
    kvfFile *file = kvfFileAlloc();
    if (c.writer) kvfFileAddStructureWriter(file, failingWriter);
    EXPECT_EQ(kvconJobComplete(1, file, nullptr, 0), 0);
    std::string report = sent();
    EXPECT_NE(report.find(c.report), std::string::npos) << c.writer << " " << report;
    kvconJobFree(root->children);
    // The root and the current job would otherwise still point at the freed job when the next
    // round adds its own.
    root->children = nullptr;
    kvconJobSetCurrent(root);
  }
  EXPECT_NE(log().find("Cannot write the structure file"), std::string::npos) << log();
}

TEST_F(TransportTest, EscapedNames) {
  // "@@" gives "@", "@_" a space, "@LI" an "A", and four hex digits a code point: 0042 is "B",
  // 00E9 becomes the two UTF-8 bytes C3 A9. The unknown "@zz" stays as it is.
  char text[] = "a@@b@_c@LI@0042@zz@00E9";
  EXPECT_STREQ(kvconDecodeName(text), "a@b cAB@zz\xC3\xA9");
}

class RestartTest : public KvconTest {
 protected:
  int listener = -1;
  int port = 0;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(0);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // The address was bound with port 0, which lets the system choose a free port; getsockname
    // tells which one. Listening starts here, so a connection can be made before the helper thread
    // reaches accept.
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    ASSERT_EQ(listen(listener, 1), 0);
  }

  void TearDown() override {
    kvconCommsClose();
    close(listener);
    kvconReset();
    KvconTest::TearDown();
  }

  // Runs a restart against a helper that answers with the reply; returns
  // what the helper received.
  std::string restart(const std::string &reply, int &result) {
    return converse(reply, 1, [&] { result = kvconServerRestart(); });
  }

  // Runs an action of a worker connected to a server of the given kind that
  // answers a restart request with the reply; returns what the server received.
  template <typename Action>
  std::string converse(const std::string &reply, int serverKind, Action action) {
    std::string received, answer = reply;
    // The thread collects everything until the peer closes. It answers once, and only when the
    // whole "RESTART\n" has arrived, since the request may be spread over several reads.
    std::thread helper([&] {
      int peer = accept(listener, nullptr, nullptr);
      char block[4096];
      ssize_t n;
      while ((n = recv(peer, block, sizeof block, 0)) > 0) {
        received.append(block, static_cast<size_t>(n));
        if (received.find("RESTART\n") != std::string::npos && !answer.empty()) {
          ::send(peer, answer.data(), answer.size(), 0);
          answer.clear();
        }
      }
      close(peer);
    });
    if (kvconSocketConnect("127.0.0.1", port) == 0) {
      kvconSetRunMode(3);
      kvconSetServerKind(serverKind);
      action();
    }
    // Closing the connection makes recv return 0 and ends the thread. It has to come before the
    // join, which would otherwise wait forever; after the join the received text can be read
    // without a race.
    kvconCommsClose();
    helper.join();
    return received;
  }
};

TEST_F(RestartTest, HelperAgrees) {
  // 99 is neither success nor failure, so the checks also show that the restart really ran.
  int result = 99;
  EXPECT_EQ(restart("$WORKER$ OKAY\n", result), "$HELPER$ RESTART\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kvconGetRunMode(), 4);
  EXPECT_EQ(kpgStopGetRequest(), 1);
}

TEST_F(RestartTest, HelperRefuses) {
  int result = 99;
  EXPECT_EQ(restart("$WORKER$ not now\n", result),
            "$HELPER$ RESTART\n$MSG$ Cannot restart adapter, helper returned \"not now\"\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13027);
  // This particular refusal has an error code of its own, 13040, while other refusals give 13027
  // and have their text quoted back to the helper.
  restart("$WORKER$ Adapter already restarted once\n", result);
  EXPECT_EQ(kpgErrorGetLastCode(), 13040);
}

// The handler is a plain function and cannot carry state, so its arguments and its result pass
// through these globals.
std::vector<std::string> appliedConfiguration;
int configurationResult = 0;
int applyConfiguration(const char *archive, const char *applicationId, const char *clientId) {
  appliedConfiguration = {archive ? archive : "<null>", applicationId, clientId};
  return configurationResult;
}

class ConfigurationRestartTest : public RestartTest {
 protected:
  void SetUp() override {
    RestartTest::SetUp();
    appliedConfiguration.clear();
    configurationResult = 0;
    kvconSetConfigurationHandler(applyConfiguration);
  }
  void TearDown() override {
    // Setting a handler returns the one it replaces, so a test that removes the handler must
    // install it again before it ends.
    EXPECT_EQ(kvconSetConfigurationHandler(nullptr), applyConfiguration);
    RestartTest::TearDown();
  }
  std::string restartWith(const std::string &reply, int serverKind, const char *app,
                          const char *client, int &result) {
    return converse(reply, serverKind,
                    [&] { result = kvconRestartWithConfiguration("c.zip", app, client); });
  }
};

TEST_F(ConfigurationRestartTest, AppliedConfigurationGoesToTheHelperBeforeTheRestart) {
  int result = 99;
  EXPECT_EQ(restartWith("$WORKER$ OKAY\n", 1, "app-1", "client-2", result),
            "$HELPER$ ENV \"QXLENS_HNQ_APPID\" \"app-1\"\n$HELPER$ ENV \"QXLENS_HNQ_CLIENTID\" "
            "\"client-2\"\n"
            "$HELPER$ RESTART\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(appliedConfiguration, (std::vector<std::string>{"c.zip", "app-1", "client-2"}));
  EXPECT_EQ(kvconGetRunMode(), 4);
}

TEST_F(ConfigurationRestartTest, Failures) {
  struct Case {
    int handlerResult;
    int serverKind;
    const char *app;
    bool applied;
    const char *received;
  } cases[] = {
      {5, 1, "app", true, "$ERROR$ Failed to apply configuration settings, err=5.\n"},
      // A visualization server gets the ids too, but only a helper restarts.
      {0, 2, "app", true,
       "$HELPER$ ENV \"QXLENS_HNQ_APPID\" \"app\"\n$HELPER$ ENV \"QXLENS_HNQ_CLIENTID\" \"c\"\n"},
      {0, 0, "app", true, ""},
      // An id that would end the quoted text or the line is refused before
      // anything is applied or sent.
      {0, 1, "a\"b", false,
       "$ERROR$ Configuration ids with quotes or control characters cannot be passed to the "
       "helper\n"},
      {0, 1, "a\n$HELPER$ RESTART", false,
       "$ERROR$ Configuration ids with quotes or control characters cannot be passed to the "
       "helper\n"},
  };
  // Only the visualization server ends with 13025, from the restart itself; the others stop
  // earlier with 13053. Both globals are set anew in each round, so an earlier call cannot pass
  // for a later one.
  for (const Case &c : cases) {
    appliedConfiguration.clear();
    configurationResult = c.handlerResult;
    int result = 99;
    EXPECT_EQ(restartWith("$WORKER$ OKAY\n", c.serverKind, c.app, "c", result), c.received)
        << c.app;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(!appliedConfiguration.empty(), c.applied);
    EXPECT_EQ(kpgErrorGetLastCode(), c.serverKind == 2 ? 13025 : 13053) << c.serverKind;
    EXPECT_NE(kvconGetRunMode(), 4);
  }
}

TEST_F(ConfigurationRestartTest, WithoutAHandlerNothingIsApplied) {
  kvconSetConfigurationHandler(nullptr);
  int result = 99;
  EXPECT_EQ(restartWith("$WORKER$ OKAY\n", 1, "app", "c", result),
            "$ERROR$ Failed to apply configuration settings, err=-1.\n");
  EXPECT_EQ(result, -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13053);
  kvconSetConfigurationHandler(applyConfiguration);
}

TEST_F(RestartTest, OnlyAWorkerOfAHelperRestarts) {
  kvconSetRunMode(2);
  EXPECT_EQ(kvconServerRestart(), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13025);
}

} // namespace

namespace {

// Each message has two bytes in front, 3000 letters and a line feed, 3003 in all, so the two
// together make the 6006 awaited by the loop.
TEST_F(TransportTest, LongStageAndOutputNamesKeepTheirLineFeed) {
  kvconSetRunMode(2);
  std::string name(3000, 'n');
  kvconStageStart(2, name.c_str());
  kvconSetOutputFile(name.c_str());
  std::string got;
  for (int i = 0; i < 100 && got.size() < 6006; i++) got += sent();
  EXPECT_EQ(got, "\x01S" + name + "\n\x01O" + name + "\n");
}

} // namespace

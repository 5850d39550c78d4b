// Shared fixture of the conversion frame tests: a scratch directory with the
// test converter's recipe, input files, and runs of the test converter alone
// or under a stand-in peer (conversion server or driving program).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_scratch.h"
#include "kpg.h"
#include "kvcon.h"

struct RunResult {
  int status = -1;        // exit status of the command run
  std::string output;     // its standard output
  std::string stderrText; // the converter's standard error
  std::string received;   // bytes the stand-in peer received
};

class KvconTest : public testing::Test, public KitScratch {
 protected:
  KvconTest() : KitScratch("kvcon_test") {}

  void SetUp() override { writeRecipe(""); }

  // The frame in its initial state, its messages going to the given channel.
  static void startFrame(int console) {
    kvconInit("kvtest", nullptr, nullptr, nullptr);
    kvconReset();
    kpgMessage.console = console;
  }

  // The test converter's default recipe, with extra adapter keys.
  void writeRecipe(const std::string &adapterKeys) const {
    std::string content = "file=kvtest-qxr\nver=5\n";
    std::istringstream keys(adapterKeys);
    for (std::string line; std::getline(keys, line);)
      if (!line.empty()) content += "adapter/" + line + "\n";
    write("kvtest.qxr", content);
  }

  static std::string converter() {
    return std::string(KIT_BINARY_DIR) + "/tools/kvcon_test_converter";
  }
  static std::string tool(const std::string &name) {
    return std::string(KIT_SOURCE_DIR) + "/tools/" + name;
  }

  static std::string quote(const std::string &word) { return kitShellQuote(word); }

  // Runs a command line under a bounded time with the test environment.
  RunResult runCommand(const std::vector<std::string> &words,
                       const std::string &environment = "") const {
    std::string command =
        "cd " + quote(dir) + " && env QXLENS_KVTEST_RECIPE=" + quote(dir) +
        " KVTEST_TRACE=" + quote(path("trace")) + " KVCON_STANDIN_STDERR=" + quote(path("stderr")) +
        " KVCON_STANDIN_RECEIVED=" + quote(path("received")) + " " + environment + " timeout 60";
    for (const std::string &word : words) command += " " + quote(word);
    command += " 2>" + quote(path("stderr.direct"));
    KitCommandResult ran = kitRunCommand(command);
    RunResult result;
    result.status = ran.status;
    result.output = ran.output;
    result.stderrText = read(path("stderr")) + read(path("stderr.direct"));
    result.received = read(path("received"));
    std::remove(path("stderr").c_str());
    std::remove(path("received").c_str());
    // The converter is built with the sanitizers: their reports fail the test.
    EXPECT_EQ(result.stderrText.find("Sanitizer"), std::string::npos) << result.stderrText;
    return result;
  }

  // The converter alone with the given arguments.
  RunResult runConverter(const std::vector<std::string> &arguments,
                         const std::string &environment = "") const {
    std::vector<std::string> words{converter()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    RunResult result = runCommand(words, environment);
    result.stderrText = read(path("stderr.direct"));
    EXPECT_EQ(result.stderrText.find("Sanitizer"), std::string::npos) << result.stderrText;
    return result;
  }

  // A stand-in peer ("server" or "driver") running the converter.
  RunResult runPeer(const std::string &peer, const std::vector<std::string> &peerArguments,
                    const std::vector<std::string> &converterArguments,
                    const std::string &environment = "") const {
    std::vector<std::string> words{"/usr/bin/python3", tool("kvcon_standin_" + peer + ".py"),
                                   "--timeout", "15"};
    words.insert(words.end(), peerArguments.begin(), peerArguments.end());
    words.push_back("--");
    words.push_back(converter());
    words.insert(words.end(), converterArguments.begin(), converterArguments.end());
    return runCommand(words, environment);
  }

  std::string trace() const { return read(path("trace")); }

  // What a non-blocking descriptor holds right now.
  static std::string readAvailable(int fd) {
    std::string text;
    char block[4096];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(n));
    return text;
  }

  static int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size()))
      n++;
    return n;
  }
};

// The frame in this process, its standard input and output replaced by pipes
// that the test holds: the test writes what the frame reads to toFrame and
// reads what it writes from fromFrame.
class PipedFrameTest : public KvconTest {
 protected:
  int toFrame = -1, fromFrame = -1, savedIn = -1, savedOut = -1;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(-1);
    ASSERT_EQ(kpgLogOpen(path("log").c_str(), 0), 0);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    savedIn = dup(0);
    savedOut = dup(1);
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(out[1]);
    toFrame = in[1];
    fromFrame = out[0];
    fcntl(fromFrame, F_SETFL, O_NONBLOCK);
    kvconUsePipes();
  }

  void TearDown() override {
    kvconCommsClose();
    dup2(savedIn, 0);
    dup2(savedOut, 1);
    close(savedIn);
    close(savedOut);
    if (toFrame >= 0) close(toFrame);
    close(fromFrame);
    kvconReset();
    KvconTest::TearDown();
  }
};

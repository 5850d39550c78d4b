// Product-link requests in the job loop: the test converter registers a
// handler (KVTEST_DPL=1) whose results come from the request's parameters;
// without a registration every input, a request too, goes to the program.
#include <filesystem>
#include <string>

#include "kapi/libkvcon/kvcon_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the test converter on requests, ordinary inputs and a mix of both, and judges each run by
// its exit status, its output, the trace and the files under "out". request() wraps the given
// parameters in a small assembly with one child, and counter() makes the parameters that steer the
// handler's results. A trace line starting with REQUEST shows that the handler took the input, one
// starting with CONVERT that the program did.
std::string request(const std::string &parameters) {
  return "<?xml version=\"1.0\"?>\n<request><reqinfo></reqinfo><model>"
         "<src><location name=\"top\"/></src>" +
         parameters +
         "<component><model><src><location name=\"child\"/></src></model></component>"
         "</model></request>\n";
}

// The index becomes part of the parameter's name: counter(1, 2) gives an int parameter "result1"
// with the value 2.
std::string counter(int index, int value) {
  return "<parameter name=\"result" + std::to_string(index) + "\" type=\"int\">" +
         std::to_string(value) + "</parameter>";
}

class RequestConvertTest : public KvconTest {
 protected:
  void SetUp() override {
    KvconTest::SetUp();
    // The output path set here is where the table test looks for the structure file.
    writeRecipe("outPath=" + path("out") + "\nrmext/r0=[.](txt|xml)$\noutputAssembly=1\n");
  }
};

TEST_F(RequestConvertTest, TheHandlersResultsDecideAsATable) {
  struct Case {
    std::string parameters;
    bool structureOutput; // an empty structure file was written
    const char *logged;   // a message of the run, or null
  } cases[] = {
      {"", false, nullptr},
      {counter(1, 2), false, nullptr},
      {counter(0, 1) + counter(3, 4), true, nullptr},
      {"<parameter name=\"fail\" type=\"boolean\">true</parameter>", false,
       "Failed to convert DPL file ["},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.parameters);
    // Both removals keep the cases apart: a structure file or a trace line left by the previous
    // case could satisfy the checks of this one.
    fs::remove_all(path("out"));
    std::remove(path("trace").c_str());
    write("assembly.xml", request(c.parameters));
    RunResult run = runConverter({path("assembly.xml")}, "KVTEST_DPL=1 KVTEST_KVF=1");
    // The status is 0 in the "fail" case too, so that failure shows only in the logged message.
    EXPECT_EQ(run.status, 0) << run.stderrText;
    // Position 0 means the request is the first thing traced. With the CONVERT check below it
    // shows that the program did not get the same input as well.
    EXPECT_EQ(trace().find("REQUEST assembly.xml 1\n"), 0u) << trace();
    EXPECT_EQ(trace().find("CONVERT"), std::string::npos) << trace();
    std::string structure = path("out/assembly.xml.qxs");
    EXPECT_EQ(fs::exists(structure), c.structureOutput) << run.output;
    if (c.structureOutput) {
      // An empty structure named after the request, read back by our reader.
      KitCommandResult shown = kitRunCommand(
          "python3 " + quote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxs_reader.py") +
          " " + quote(structure));
      EXPECT_EQ(shown.status, 0) << shown.output;
      EXPECT_NE(shown.output.find("component flags=0x0 name=@\"assembly.xml\""), std::string::npos)
          << shown.output;
    }
    if (c.logged) {
      EXPECT_NE(run.stderrText.find(c.logged), std::string::npos) << run.stderrText;
    }
  }
}

TEST_F(RequestConvertTest, RequestsAndOtherInputsShareTheLoop) {
  // This request has no reqinfo element, which the reader demands, so it fails before the handler
  // can see it.
  write("broken.xml", "<request><model/></request>\n");
  write("assembly.xml", request(counter(1, 1)));
  write("part.txt", "a part\n");
  RunResult run =
      runConverter({path("broken.xml"), path("assembly.xml"), path("part.txt")}, "KVTEST_DPL=1");
  // The broken request fails its job and the loop goes on.
  EXPECT_NE(run.stderrText.find("Failed to parse DPL XML file [" + path("broken.xml") + "]"),
            std::string::npos)
      << run.stderrText;
  EXPECT_NE(trace().find("REQUEST assembly.xml 1\n"), std::string::npos) << trace();
  EXPECT_NE(trace().find("CONVERT part.txt"), std::string::npos) << trace();
  // One unreadable request among the inputs does not change the exit status.
  EXPECT_EQ(run.status, 0);
}

TEST_F(RequestConvertTest, WithoutAHandlerARequestGoesToTheProgram) {
  write("assembly.xml", request(counter(1, 1)));
  // No environment settings are passed here, so no handler is registered.
  RunResult run = runConverter({path("assembly.xml")});
  EXPECT_EQ(trace().find("REQUEST"), std::string::npos) << trace();
  EXPECT_NE(trace().find("CONVERT assembly.xml"), std::string::npos) << trace();
  EXPECT_EQ(run.status, 0) << run.stderrText;
}

TEST_F(RequestConvertTest, TheJobFileVariantConvertsRequests) {
  write("assembly.xml", request(counter(1, 1)));
  RunResult run = runConverter({path("assembly.xml")}, "KVTEST_DPL=1 KVTEST_DOJOB=1");
  // The two lines must follow each other directly, which ties the conversion call to this file
  // name.
  EXPECT_NE(run.output.find("Have filename " + path("assembly.xml") + "\nkdplFileConvert\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(trace().find("REQUEST assembly.xml 1\n"), std::string::npos) << trace();
}

} // namespace

// The capture list's file form: written and read back, the order in which a
// line's words are recognised, and files whose reading stops early.
#include <cmath>
#include <filesystem>
#include <string>

#include "rk_captures.h"
#include "shell_fixture.h"

namespace {

// Builds capture lists in memory, writes them to a file in the test directory and reads them back,
// or hands the reader lines made up by hand. Names, vectors and annotations are then compared by
// capture index, which counts up from 0 in the order of adding. A successful read consumes its
// file unless RK_RETAIN_FILE is set, and a failed one leaves it, so the tests check the file's
// presence as well as the list.
class CapturesTest : public ShellTest {
 protected:
  void TearDown() override {
    // A variable left set would keep files that a later test expects the reader to delete.
    unsetenv("RK_RETAIN_FILE");
    ShellTest::TearDown();
  }
};

TEST_F(CapturesTest, AListWrittenAndReadBackIsTheSameList) {
  Captures_Data list;
  const int front = list.addCapture("Front view");
  list.setDirection(front, 0, 0, -1);
  list.setQuaternion(front, 0.1, 0.2, 0.3, 0.9273618495495703);
  // Numbers are written with six significant digits: 1234.56789 becomes 1234.57, while 1e-12
  // survives because the digits are counted from the first nonzero one.
  list.setOrigin(front, 1234.56789, -0.000123456789, 1e-12);
  list.setTarget(front, 10, 20, 30);
  list.setViewOrigin(front, 1, 2, 3);
  list.setViewNormal(front, 0, 1, 0);
  list.addAnnotation(front, "Datum A");
  list.addAnnotation(front, "Note.2");
  const int plain = list.addCapture("Plain");
  list.setTarget(plain, 5, 6, 7);
  // A null name is stored as an empty one. Its bare NAME: line must still start a capture on
  // reading, or the count below would be 2.
  list.addCapture(nullptr);

  const std::string file = path("views.cap");
  ASSERT_EQ(list.write(file.c_str()), 0);
  const std::string text = read(file);
  EXPECT_NE(text.find("#CAPTURE_START\nNAME:Front view\nDIRECTION:0,0,-1,\n"
                      "QUATERNION:0.1,0.2,0.3,0.927362,\nORIGIN:1234.57,-0.000123457,1e-12,\n"
                      "TARGET:10,20,30,\nVIEW_ORIGIN:1,2,3,\nVIEW_NORMAL:0,1,0,\n"
                      "PMI_LIST:Datum A,Note.2,\n#CAPTURE_END\n"),
            std::string::npos)
      << text;
  // A capture without a view plane or annotations writes neither.
  EXPECT_NE(text.find("NAME:Plain\nDIRECTION:0,0,0,\nQUATERNION:0,0,0,0,\nORIGIN:0,0,0,\n"
                      "TARGET:5,6,7,\n#CAPTURE_END\n#CAPTURE_START\nNAME:\n"),
            std::string::npos)
      << text;

  Captures_Data back;
  ASSERT_EQ(back.read(file.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(back.getCount(), 3);
  EXPECT_STREQ(back.getName(0), "Front view");
  EXPECT_STREQ(back.getName(1), "Plain");
  EXPECT_STREQ(back.getName(2), "");
  EXPECT_EQ(back.hasView(0), 1);
  EXPECT_EQ(back.hasView(1), 0);
  for (int i = 0; i < 3; ++i)
    for (int k = Captures_Data::DIRECTION; k <= Captures_Data::VIEW_NORMAL; ++k)
      for (int j = 0; j < (k == Captures_Data::QUATERNION ? 4 : 3); ++j) {
        const double want = list.getVector(i, k)[j], got = back.getVector(i, k)[j];
        // Rounding to six significant digits costs at most 5e-6 of the value. For 1234.56789 that
        // allows about 0.0062, and the actual loss is about 0.0021. A wanted 0 allows nothing and
        // must come back exactly.
        EXPECT_NEAR(got, want, 5e-6 * std::fabs(want)) << i << " " << k << " " << j;
      }
  int found[1] = {-1};
  EXPECT_EQ(back.findWithAnnotation("Note.2", 0, found, 1), 1);
  EXPECT_EQ(found[0], 0);
  // Annotation names match whole: "Note" does not find "Note.2".
  EXPECT_EQ(back.findWithAnnotation("Note", 0, found, 1), 0);
}

TEST_F(CapturesTest, LinesAreRecognisedByTheirWords) {
  const std::string file = path("views.cap");
  write("views.cap",
        "VIEW_NORMAL:1,1,1,\n" // before any name: capture -1
        "#CAPTURE_START\n"
        "NAME:Top:Left\n"
        "VIEW_ORIGIN:4,5,6,7,8,\n" // also holds "ORIGIN:"; numbers past the fourth unused
        "ORIGIN:1,2\n"             // a missing number is 0
        "PMI_LIST:,A,,B\n"         // empty pieces are no names
        "anything else\n");
  // Keeps the file after a successful read, so that its presence can be checked below.
  setenv("RK_RETAIN_FILE", "1", 1);
  Captures_Data list;
  testing::internal::CaptureStdout();
  EXPECT_EQ(list.read(file.c_str()), 0);
  // The vector that comes before any name costs one console line, and the reading goes on and
  // still succeeds.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Capture -1 not found ...\n");
  EXPECT_TRUE(std::filesystem::exists(file));
  ASSERT_EQ(list.getCount(), 1);
  // The name runs from the first colon to the end of the line, so a colon inside it is kept.
  EXPECT_STREQ(list.getName(0), "Top:Left");
  EXPECT_EQ(list.hasView(0), 1);
  const double *view = list.getVector(0, Captures_Data::VIEW_ORIGIN);
  EXPECT_EQ(view[0], 4);
  EXPECT_EQ(view[2], 6);
  const double *origin = list.getVector(0, Captures_Data::ORIGIN);
  EXPECT_EQ(origin[0], 1);
  EXPECT_EQ(origin[1], 2);
  EXPECT_EQ(origin[2], 0);
  int found[2];
  EXPECT_EQ(list.findWithAnnotation("B", 0, found, 2), 1);
  EXPECT_EQ(list.findWithAnnotation("", 0, found, 2), 0);
}

TEST_F(CapturesTest, AFileWhoseReadingStopsEarlyIsKept) {
  const std::string file = path("views.cap");
  write("views.cap",
        "NAME:First\nTARGET:1,2,3,\nPMI_LIST:" + std::string(1100, 'x') + "\nNAME:Second\n");
  Captures_Data list;
  EXPECT_EQ(list.read(file.c_str()), -1);
  EXPECT_TRUE(std::filesystem::exists(file));
  // The overlong annotation line ends the reading: the first capture keeps what was read before
  // it, and the second name is not reached.
  ASSERT_EQ(list.getCount(), 1);
  EXPECT_EQ(list.getVector(0, Captures_Data::TARGET)[2], 3);
  // Missing or unwritable files: the line on standard error and -1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(list.read(path("absent.cap").c_str()), -1);
  EXPECT_EQ(list.write(path("no/such/dir.cap").c_str()), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cannot read Captures data ...\nCannot save Captures data ...\n");
}

TEST_F(CapturesTest, FindingWritesNoMoreThanTheCallerHolds) {
  Captures_Data list;
  for (int i = 0; i < 5; ++i) {
    list.addAnnotation(list.addCapture("c"), "Shared");
    list.setTag(i, 100 + i);
  }
  int found[3] = {-1, -1, -1};
  // The result is the number of matches, 5, not the number stored. With room for one, just
  // found[1] may change, and its neighbours stand guard at -1.
  EXPECT_EQ(list.findWithAnnotation("Shared", 0, found + 1, 1), 5);
  EXPECT_EQ(found[0], -1);
  EXPECT_EQ(found[1], 0);
  EXPECT_EQ(found[2], -1);
  EXPECT_EQ(list.findTagsWithAnnotation("Shared", 0, found, 3), 5);
  EXPECT_EQ(found[2], 102);
  // Mode 1 only counts.
  EXPECT_EQ(list.findWithAnnotation("Shared", 1, nullptr, 0), 5);
}

} // namespace

// The surface check: sample points of a face against its kit surface, the
// log's point lines and summary, and the plotted points' appearances.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kapp.h"
#include "kgl.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

// Measures sample points stored on a face slot against a plane and reads the results back from the
// log file. A test adds points with sample(), opens the log, checks the face and then asks for the
// summary, which writes the totals and closes the log. Counts and the open log live outside the
// class, so they carry over from one call to the next until a summary or a new log ends them.
class SurfCheckTest : public WriterTest {
 protected:
  kglSurface *plane = nullptr;
  int face = -1;

  void SetUp() override {
    WriterTest::SetUp();
    // The log's path is this name plus _surf_check.log, which log_text() rebuilds; it puts the log
    // in the test's own directory.
    snprintf(progress_file_name, sizeof progress_file_name, "%s", path("job").c_str());
    const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    plane = kglSurfaceCreatePlane(o, x, y, z);
    design();
    // The face needs no body, because the surface is passed to the check directly and the slot
    // only carries the points.
    face = add(25, nullptr, 'g');
    set_writer_block(&block);
  }
  void TearDown() override {
    // Closes a log that a test left open; with none open it just returns 0.
    surf_check_summary();
    kglSurfaceRelease(plane);
    WriterTest::TearDown();
  }
  // A sample point the height above the plane z = 0.
  void sample(double height) {
    // The nearest point on the plane is (1, 2, 0), so the gap equals the height.
    const double p[3] = {1, 2, height};
    add_double_arr_attribute_k_u(block.slots, face, 241103, "FACET_POINT", 3, p, ATTR_UNKNOWN);
  }
  std::string log_text() {
    std::ifstream in(path("job") + "_surf_check.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(SurfCheckTest, PointsWithinTheToleranceAreASuccess) {
  sample(0.0);
  // Half the tolerance of 0.0001, so it counts as green.
  sample(0.00005);
  ASSERT_EQ(surf_check_open_log("out/part"), 1);
  EXPECT_EQ(surf_check_face(nullptr, nullptr, plane, block.slots, face), 0);
  EXPECT_EQ(surf_check_summary(), 1);
  const std::string text = log_text();
  const std::string rule(76, '=');
  EXPECT_EQ(text.rfind(rule + "\nSURFACE CHECKING STARTING : tol [0]\n\nFile : [out/part]\n\n", 0),
            0u);
  EXPECT_NE(text.find("SUCCESSFUL : No Surface check issues\n"), std::string::npos);
  EXPECT_NE(text.find("Found [2] points <= Gap Tol (green points) [0.0001]\n"), std::string::npos);
  EXPECT_NE(text.find("Found [0] points > Gap Tol  (red   points) [0.0001]\n"), std::string::npos);
  // The gap of 0.00005 is not reported here: points within the tolerance leave the largest gap at
  // 0.
  EXPECT_NE(text.find("Largest Gap Valid [0] found at Idx [0]\n" + rule + "\n"), std::string::npos);
  EXPECT_EQ(text.find("Point Idx"), std::string::npos);
}

TEST_F(SurfCheckTest, RedPointsAreLoggedAndCalculationErrorsCounted) {
  sample(0.5);
  // Above the gap limit of 1, so this counts as a calculation error and gets no point line.
  sample(2.0);
  sample(0.25);
  ASSERT_EQ(surf_check_open_log("out/part"), 1);
  surf_check_face(nullptr, nullptr, plane, block.slots, face);
  surf_check_summary();
  const std::string text = log_text();
  EXPECT_NE(text.find("Point Idx [1] : [1 2 0]->[1 2 0.5] Gap=[0.5]\n"), std::string::npos);
  // The index counts logged points, not samples: the third sample is number 2.
  EXPECT_NE(text.find("Point Idx [2] : [1 2 0]->[1 2 0.25] Gap=[0.25]\n"), std::string::npos);
  EXPECT_EQ(text.find("Gap=[2]"), std::string::npos);
  EXPECT_NE(text.find("PLEASE CHECK : Some Surface check issues\n"), std::string::npos);
  EXPECT_NE(text.find("Found [2] points > Gap Tol  (red   points) [0.0001]\n"), std::string::npos);
  EXPECT_NE(text.find("Found [1] points > Gap Limit (calc errors) [1]\n"), std::string::npos);
  EXPECT_NE(text.find("Largest Gap Valid [0.5] found at Idx [1]\n"), std::string::npos);
}

TEST_F(SurfCheckTest, NextLogStartsItsCountsAnew) {
  sample(0.5);
  ASSERT_EQ(surf_check_open_log("first"), 1);
  surf_check_face(nullptr, nullptr, plane, block.slots, face);
  // Opening again must drop the red point counted for the first log, or the second would not
  // report success.
  ASSERT_EQ(surf_check_open_log("second"), 1); // the first log was never summed up
  EXPECT_EQ(surf_check_summary(), 1);
  const std::string text = log_text();
  EXPECT_NE(text.find("File : [second]"), std::string::npos);
  EXPECT_NE(text.find("SUCCESSFUL"), std::string::npos);
  EXPECT_EQ(surf_check_summary(), 0); // nothing open any more
}

TEST_F(SurfCheckTest, PlottedPointsTakeTheirColourAndLeaveTheCurrentOne) {
  general_options.plot_surface_check_errors = 1;
  ASSERT_NE(make("part.CATPart"), nullptr);
  kvfAssembly *node = root();
  kappAppearance *before = file->currentAppearance;
  sample(0.5);
  sample(0.0);
  ASSERT_EQ(surf_check_open_log("out/part"), 1);
  surf_check_face(file, node, plane, block.slots, face);
  EXPECT_EQ(file->currentAppearance, before);
  std::vector<std::string> names;
  for (kglDatumPoint *p = kvfAssemblyGetShell(file, node)->datumPoints; p; p = p->next)
    names.push_back(p->appearance && p->appearance->name ? p->appearance->name : "<none>");
  // The points come in the order of the samples: 0.5 is red, 0.0 is green.
  EXPECT_EQ(names, (std::vector<std::string>{"red_surf_check_point", "green_surf_check_point"}));
  general_options.plot_surface_check_errors = 0;
}

} // namespace

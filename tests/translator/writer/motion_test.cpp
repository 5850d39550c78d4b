// Motion files: the keyframes of instances written as ".fra" files, one per
// movie, read back by a small reader frame by frame.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "side_outputs.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

namespace fs = std::filesystem;

// One motion file as the viewer reads it.
struct fra_part {
  // Slot numbers of the instances, from the top-level one down to the moved one.
  std::vector<int> path;
  // Four rows of three: 0 to 8 are the rotation, 9 to 11 the translation.
  double values[12];
};
struct fra_file {
  std::string model;
  // Taken from the header lines; -1 means that reading stopped before them.
  int parts = -1, frames = -1;
  std::vector<std::vector<fra_part>> frame_parts;
  bool sound = false; // every line as the format has it
};

// Any departure from the format returns early with sound still false, and with whatever was read
// up to there. Callers should therefore check sound before they rely on the frames.
fra_file read_fra(const std::string &file_path) {
  fra_file fra;
  std::ifstream in(file_path);
  std::string line;
  if (!std::getline(in, line) || line.rfind("Model: ", 0) != 0) return fra;
  fra.model = line.substr(7);
  if (!std::getline(in, line) || sscanf(line.c_str(), "Number of parts: %d", &fra.parts) != 1)
    return fra;
  if (!std::getline(in, line) || sscanf(line.c_str(), "Number of frames: %d", &fra.frames) != 1)
    return fra;
  while (std::getline(in, line)) {
    int index = -1;
    if (sscanf(line.c_str(), "Frame %d", &index) == 1) {
      // Frames must be numbered from 0 without gaps, so the index has to equal the number of
      // frames read so far.
      if (index != static_cast<int>(fra.frame_parts.size())) return fra;
      fra.frame_parts.emplace_back();
      continue;
    }
    int length = -1;
    // A part line is only valid after a first frame line, because the part is appended to the last
    // frame.
    if (fra.frame_parts.empty() || sscanf(line.c_str(), "Part: %d (", &length) != 1) return fra;
    fra_part part;
    // The path is read word by word after the opening bracket. The closing bracket must stand
    // apart from the last number, as in "( 4 7 )", or the check below fails.
    std::istringstream words(line.substr(line.find('(') + 1));
    for (int i = 0; i < length; ++i) {
      int value;
      if (!(words >> value)) return fra;
      part.path.push_back(value);
    }
    std::string close;
    if (!(words >> close) || close != ")") return fra;
    for (int row = 0; row < 4; ++row) {
      // Three fields of 15 characters and a blank each, the last one too.
      if (!std::getline(in, line) || line.size() != 47) return fra;
      if (sscanf(line.c_str(), "%lf %lf %lf", &part.values[3 * row], &part.values[3 * row + 1],
                 &part.values[3 * row + 2]) != 3)
        return fra;
    }
    fra.frame_parts.back().push_back(part);
  }
  // Catches a file that breaks off between frames: each line may be right and the count still
  // short of the header.
  fra.sound = static_cast<int>(fra.frame_parts.size()) == fra.frames;
  return fra;
}

// Puts keyframes on dittos as attributes, lets put_motion_file write them to a "motion" directory
// and reads the results back from there.
class MotionTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    // A unit left in the environment would scale the translations that the tests compare.
    unsetenv("RK_MOTION_FILE_UNIT");
    writer_options.write_animations = 1;
    fs::create_directories(path("motion"));
    // The model name in the file header comes from this path, without directory and extension:
    // "robot".
    set_alt_file_input_path("/models/robot.CATProduct");
  }
  void TearDown() override {
    // These are globals of the process, so they are reset before the next test can see them.
    set_alt_file_input_path(nullptr);
    progress_file = nullptr;
    WriterTest::TearDown();
  }

  // A keyframe of the movie on the ditto: at the time, turned a quarter about
  // z when asked, moved by (x, y, z).
  void keyframe(int ditto, const char *movie, double time, double x = 0, double y = 0, double z = 0,
                bool turned = false) {
    double values[13] = {time, 1, 0, 0, 0, 1, 0, 0, 0, 1, x, y, z};
    // Index 0 is the time, so the matrix starts at 1. The rows become (0, 1, 0), (-1, 0, 0) and
    // (0, 0, 1).
    if (turned) values[1] = 0, values[2] = 1, values[4] = -1, values[5] = 0;
    // The attribute's name is the movie, so keyframes with the same name end up in one file. The
    // value count of 13 is what marks a keyframe.
    add_double_arr_attribute_k_u(block.slots, ditto, 44445, movie, 13, values, ATTR_KNOWN);
  }
  void clear_keyframes(int ditto) {
    if (block.slots[ditto].attributes) free_attributes(&block.slots[ditto].attributes);
  }
  void write_motion() { put_motion_file(&block, path("motion").c_str(), "B"); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(path("motion")))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(MotionTest, KeyframesBecomeFramesAsATable) {
  design();
  int detail_id = detail();
  int arm = ditto(detail_id);
  int base = ditto(detail_id, 10);
  struct Case {
    const char *name;
    std::function<void()> frames;
    std::vector<std::string> files;
    int parts, frames_count;
    std::vector<int> parts_per_frame;
  } cases[] = {
      {"two times",
       [&] {
         keyframe(arm, "M1", 0.0);
         keyframe(arm, "M1", 0.5, 5, 0, 0, true);
       },
       {"B_M1.fra"},
       1,
       2,
       {1, 1}},
      {"times within a thousandth",
       [&] {
         // The two times are 0.0005 apart and fall into one frame, which then holds both parts.
         keyframe(arm, "M1", 0.0004);
         keyframe(base, "M1", 0.0009);
       },
       {"B_M1.fra"},
       2,
       1,
       {2}},
      {"two movies",
       [&] {
         // Each movie has its own file. The one read back is the last by name, B_open.fra, which
         // has the arm's two frames and nothing of the base.
         keyframe(arm, "open", 0.0);
         keyframe(base, "close", 1.0);
         keyframe(arm, "open", 2.0);
       },
       {"B_close.fra", "B_open.fra"},
       1,
       2,
       {1, 1}},
      {"a keyframe of another kind",
       [&] {
         // Twelve values instead of thirteen are no keyframe, so no file appears at all.
         double short_values[12] = {};
         add_double_arr_attribute_k_u(block.slots, arm, 44445, "M1", 12, short_values, ATTR_KNOWN);
       },
       {},
       0,
       0,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one block and one directory, so both are cleared; otherwise files and
    // keyframes of the case before would be counted again.
    fs::remove_all(path("motion"));
    fs::create_directories(path("motion"));
    for (int id : {arm, base}) clear_keyframes(id);
    c.frames();
    write_motion();
    ASSERT_EQ(files(), c.files);
    if (c.files.empty()) continue;
    fra_file fra = read_fra(path("motion/" + c.files.back()));
    EXPECT_TRUE(fra.sound);
    EXPECT_EQ(fra.model, "robot");
    EXPECT_EQ(fra.parts, c.parts);
    EXPECT_EQ(fra.frames, c.frames_count);
    std::vector<int> per_frame;
    for (const auto &frame : fra.frame_parts) per_frame.push_back(static_cast<int>(frame.size()));
    EXPECT_EQ(per_frame, c.parts_per_frame);
  }
  // The turned frame of the first case: its rotation rows and translation.
  fs::remove_all(path("motion"));
  fs::create_directories(path("motion"));
  for (int id : {arm, base}) clear_keyframes(id);
  keyframe(arm, "M1", 0.0);
  keyframe(arm, "M1", 0.5, 5, 6, 7, true);
  write_motion();
  fra_file fra = read_fra(path("motion/B_M1.fra"));
  ASSERT_EQ(fra.frame_parts.size(), 2u);
  const fra_part &turned = fra.frame_parts[1][0];
  EXPECT_EQ(turned.path, std::vector<int>{arm});
  const double expected[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
  for (int k = 0; k < 12; ++k) EXPECT_DOUBLE_EQ(turned.values[k], expected[k]) << k;
}

// A ditto's path runs from its top-level instance down through the
// sub-assembly; an instance no top-level instance leads to has an empty one.
TEST_F(MotionTest, PathsThroughSubAssemblies) {
  design();
  int part = detail();
  // Dependent, so it is no top-level instance itself and is reached only through the
  // sub-assembly's detail.
  int inner = ditto(part, 0, 0, 0, false, 'g');
  int sub = detail({inner});
  int top = ditto(sub, 100);
  // Dependent as well, but no detail lists it, so no path leads to it.
  int loose = ditto(part, 0, 0, 0, false, 'g');
  keyframe(inner, "M", 0.0);
  keyframe(loose, "M", 0.0);
  write_motion();
  fra_file fra = read_fra(path("motion/B_M.fra"));
  ASSERT_TRUE(fra.sound);
  ASSERT_EQ(fra.frame_parts.size(), 1u);
  ASSERT_EQ(fra.frame_parts[0].size(), 2u);
  EXPECT_EQ(fra.frame_parts[0][0].path, (std::vector<int>{top, inner}));
  EXPECT_TRUE(fra.frame_parts[0][1].path.empty());
  // Checked in the raw text too, because the reader would also accept other spacing between the
  // brackets.
  EXPECT_NE(read(path("motion/B_M.fra")).find("Part: 0 ( )\n"), std::string::npos);
}

// More than 32 movies are all written, and a second conversion of the
// process writes only its own movies.
TEST_F(MotionTest, EveryMovieOnceAndOnlyThisConversions) {
  design();
  int arm = ditto(detail());
  // Movies 0 to 32, one more than 32, so the last name shows that the list goes on past that
  // number.
  for (int i = 0; i < 33; ++i) keyframe(arm, ("movie" + std::to_string(i)).c_str(), 0.0);
  write_motion();
  EXPECT_EQ(files().size(), 33u);
  EXPECT_TRUE(fs::exists(path("motion/B_movie32.fra")));
  fs::remove_all(path("motion"));
  fs::create_directories(path("motion"));
  clear_keyframes(arm);
  keyframe(arm, "second", 0.0);
  write_motion();
  EXPECT_EQ(files(), std::vector<std::string>{"B_second.fra"});
}

TEST_F(MotionTest, UnitFactorAsATable) {
  struct Case {
    // A null pointer stands for an unset variable. "2.5" is expected to give 2, while "0.0005" and
    // plain text fall back to 1 with a warning. Unit names give millimetres per unit, and "INCH"
    // shows that capitals are accepted.
    const char *value;
    double factor;
    bool warned;
  } cases[] = {{nullptr, 1.0, false}, {"2.5", 2.0, false}, {"0.0005", 1.0, true},
               {"text", 1.0, true},   {"cm", 10.0, false}, {"INCH", 25.4, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    c.value ? setenv("RK_MOTION_FILE_UNIT", c.value, 1) : unsetenv("RK_MOTION_FILE_UNIT");
    // The motion state is reset before each row, so that no row depends on the one before it.
    reset_motion_stores();
    // Warnings go to a temporary file, and a write position above 0 afterwards shows that one was
    // printed. progress_file is cleared before the file is closed so that it never points to a
    // closed stream.
    FILE *log = tmpfile();
    progress_file = log;
    warning_switch = 1;
    EXPECT_DOUBLE_EQ(get_fra_unit_factor(), c.factor);
    progress_file = nullptr;
    EXPECT_EQ(ftell(log) > 0, c.warned);
    fclose(log);
  }
  unsetenv("RK_MOTION_FILE_UNIT");
}

// Nothing is written with the option off, or for the part jobs of an
// assembly conversion; without a directory or name the defaults apply.
TEST_F(MotionTest, WhenNothingIsWritten) {
  design();
  int arm = ditto(detail());
  keyframe(arm, "M", 0.0);
  writer_options.write_animations = 0;
  write_motion();
  EXPECT_TRUE(files().empty());
  writer_options.write_animations = 1;
  // An assembly at the root with a part as the current file is a part job. Setting the current
  // type to 2 below makes it the assembly's own job again.
  root_file_type = 2;
  current_file_type = 1;
  write_motion();
  EXPECT_TRUE(files().empty());
  current_file_type = 2;
  // With a null directory the file goes to the one named here; the null name and input path bring
  // in the default texts checked below.
  setenv("RK_TEMP_DIR", path("motion").c_str(), 1);
  set_alt_file_input_path(nullptr);
  put_motion_file(&block, nullptr, nullptr);
  unsetenv("RK_TEMP_DIR");
  EXPECT_EQ(files(), std::vector<std::string>{"rk_default_motion_name_M.fra"});
  EXPECT_EQ(read_fra(path("motion/rk_default_motion_name_M.fra")).model, "model_name_needed_here");
}

} // namespace

// The stroke engine driver: which passes run for which settings, which
// annotations each pass takes, the picture number and debug switch it keeps,
// the font map file it chooses, and its dumps read back as entity files.
#include <filesystem>

#include "gco_file.h"
#include "gco_fixtures.h"
#include "rk_repair.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

// Runs the stroke driver over a small block under different settings and checks what became of
// each annotation. Settings go into the global general_options, and stroke_pmi_block then runs the
// check pass if pmi_prepass is set and the stroke pass if stroke_pmi is set, in that order. The
// check gives an annotation its arrow symbols and the stroke turns it into a rendered body, so
// nsymbols and sub_type tell which pass took it. Options and environment outlive a test, so SetUp
// and TearDown both clear them. Two tests call helpers of the driver directly.
class StrokeEngine : public StrokeTest {
 protected:
  void SetUp() override {
    StrokeTest::SetUp();
    rk_repair_install_kernel_calls();
    // A map file named in the caller's environment would be chosen before the shipped one and
    // change the results.
    unsetenv("RK_MAP_FONT_STROKED_FILE");
    general_options = rk_general_settings{};
  }
  void TearDown() override {
    unsetenv("RK_MAP_FONT_STROKED_FILE");
    // This overwrites the settings without releasing what they point to, so a test that allocates
    // a setting has to free it itself.
    general_options = rk_general_settings{};
    free_gco_block(&b);
    StrokeTest::TearDown();
  }
  // A linear dimension "25" with its dimension line; needs repairs (no
  // symbols, no flags).
  int add_linear(int picture = 0) {
    gco_dimension2 *d = make_note({text("25")});
    d->dim_type = 0;
    d->text[0]->text_type = 1;
    d->picture_number = picture;
    // This is the annotation's only graphic, so more than one after stroking means that strokes
    // were added.
    add_graphics(d, {line(0, 0, 0, 30, 0)});
    return gco_fixture_add(&b, 37, d);
  }
  gco_dimension2 *body(int id) { return static_cast<gco_dimension2 *>(b.slots[id].body); }
  gco_block b{};
};

TEST_F(StrokeEngine, NeitherPassLeavesTheBlockAlone) {
  const int id = add_linear();
  // The pointer is kept because stroking puts another body into the slot. The same address
  // afterwards shows that no stroke took place.
  gco_dimension2 *before = body(id);
  stroke_pmi_block(&b, nullptr);
  EXPECT_EQ(body(id), before);
  EXPECT_NE(body(id)->sub_type, GCO_DIM2_RENDERED);
  EXPECT_EQ(body(id)->nsymbols, 0);
  EXPECT_EQ(log(), "");
}

TEST_F(StrokeEngine, WriteStrokedPmiRepairsAndStrokesMarkedAnnotations) {
  general_options.pmi_prepass = general_options.stroke_pmi = 1;
  const int marked = add_linear(7);
  const int unmarked = add_linear(8);
  b.slots[unmarked].header->mark = 'n';
  stroke_pmi_block(&b, nullptr);
  EXPECT_EQ(body(marked)->sub_type, GCO_DIM2_RENDERED);
  // A picture number other than 0 shows that the rendered body took it over from the annotation it
  // replaces.
  EXPECT_EQ(body(marked)->picture_number, 7);
  // The unmarked one is checked (it got its symbols) but not stroked.
  EXPECT_NE(body(unmarked)->sub_type, GCO_DIM2_RENDERED);
  EXPECT_GT(body(unmarked)->nsymbols, 0);
  EXPECT_NE(log().find("INFO : PMI has been stroked"), std::string::npos) << log();
}

// The option words, a later one overriding an earlier one, decide the passes.
TEST_F(StrokeEngine, TheLastOptionWordDecidesThePasses) {
  struct Case {
    std::vector<std::string> words;
    int prepass, stroke, stroked;
  };
  // In the first two cases the later word wins: the stroke ends up off, then on. write_stroked_pmi
  // turns on the check, the stroke and the stroked output together, and pp_pmi the check alone.
  const Case cases[] = {{{"stroke_pmi", "write_non_stroked_pmi"}, 0, 0, 0},
                        {{"write_non_stroked_pmi", "stroke_pmi"}, 0, 1, 0},
                        {{"write_stroked_pmi"}, 1, 1, 1},
                        {{"pp_pmi"}, 1, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0]);
    reset_translator_options();
    std::vector<std::string> words = {"quenby_qx", "in.CATPart", "out"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // The pointers go into the strings' own buffers, so they are taken only once words has its
    // final size. A later insert could move the strings.
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    char mask[64] = "";
    parse_translator_options(static_cast<int>(argv.size()), argv.data(), mask, sizeof mask);
    EXPECT_EQ(general_options.pmi_prepass, c.prepass);
    EXPECT_EQ(general_options.stroke_pmi, c.stroke);
    EXPECT_EQ(general_options.stroked_pmi_output, c.stroked);
    const int id = add_linear();
    b.slots[id].header->mark = 'n'; // checked when the check is on, never stroked
    stroke_pmi_block(&b, nullptr);
    EXPECT_EQ(body(id)->nsymbols > 0, c.prepass == 1); // the check adds the arrows
    // The next case fills the same block again, so it has to start empty.
    free_gco_block(&b);
  }
  reset_translator_options();
}

TEST_F(StrokeEngine, RenderedAnnotationsAreStrokedAgainOnlyWithStrokeAll) {
  for (int all : {0, 1}) {
    SCOPED_TRACE(all);
    general_options.stroke_pmi = 1;
    general_options.stroke_all_pmi = all;
    const int id = add_linear();
    const int folded = add_linear();
    body(id)->sub_type = GCO_DIM2_RENDERED;
    // Kind 4 makes the stroke fail with a message, which gives a second sign of whether a rendered
    // annotation was tried at all.
    body(folded)->dim_type = 4;
    body(folded)->sub_type = GCO_DIM2_RENDERED;
    gco_dimension2 *before = body(id);
    // Both rounds write to one log. Flushing first puts earlier output into log_before, so that
    // the text cut off behind it belongs to this round only.
    std::fflush(progress_file);
    const std::string log_before = log();
    stroke_pmi_block(&b, nullptr);
    EXPECT_EQ(body(id) != before, all == 1);
    const std::string added = log().substr(log_before.size());
    // The flag doubles as the expected count: no message when rendered annotations are passed
    // over, exactly one when they are stroked again.
    EXPECT_EQ(occurrences(added, "INFO : Error stroking dim2 id " + std::to_string(folded)), all);
    free_gco_block(&b);
  }
}

TEST_F(StrokeEngine, TheDebugSwitchIsRestoredAfterStrokeDebug) {
  general_options.stroke_pmi = general_options.stroke_debug = 1;
  add_linear();
  debug_switch = 0;
  stroke_pmi_block(&b, nullptr);
  EXPECT_EQ(debug_switch, 0);
  // A switch of 0 would also be found if nothing had run, so the message for slot 0 is needed as
  // proof that the stroke took place.
  EXPECT_NE(log().find("INFO : Stroking dim2 id 0, type = 0"), std::string::npos);
}

TEST_F(StrokeEngine, LineFlagsAboveAndBelowBecomeRelative) {
  gco_dimension2 *d = make_note({text("A", 1), text("B", 2), text("C", 2)}, 2);
  d->text[0]->stxt[1]->origin_in_use = 3;
  d->text[0]->stxt[2]->origin_in_use = 2;
  const int id = gco_fixture_add(&b, 37, d);
  reset_stxt_line_flags(b.slots, id);
  const Gco_char_block2 *t = body(id)->text[0];
  EXPECT_EQ(t->stxt[1]->origin_in_use, 0);
  EXPECT_EQ(t->stxt[1]->nline, 3);
  EXPECT_EQ(t->stxt[2]->origin_in_use, 0);
  EXPECT_EQ(t->stxt[2]->nline, 2);
  EXPECT_EQ(t->nlines, 3);
}

TEST_F(StrokeEngine, FontMapFileChoice) {
  const std::string mine = path("my_map.txt");
  // An empty file is enough, since the choice depends on whether the file exists and not on what
  // it holds.
  write("my_map.txt", "");
  struct Case {
    const char *env;  // RK_MAP_FONT_STROKED_FILE, null: unset
    const char *inst; // RK_INST, null: the build's
    int result;
    std::string name;
  };
  const std::string shipped = kit_stroke_data_dir() + "font_map.txt";
  const std::string missing = path("no_such_map.txt");
  const std::string empty_inst = path("inst");
  // A file named in the environment wins if it exists. If it is missing or not named, the shipped
  // one is taken, and without that the result is -1 with no name. The entries hold pointers into
  // the strings above, which therefore have to outlive the table.
  const Case cases[] = {{mine.c_str(), nullptr, 0, mine},
                        {missing.c_str(), nullptr, 0, shipped},
                        {nullptr, nullptr, 0, shipped},
                        {nullptr, empty_inst.c_str(), -1, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env)
      setenv("RK_MAP_FONT_STROKED_FILE", c.env, 1);
    else
      unsetenv("RK_MAP_FONT_STROKED_FILE");
    setenv("RK_INST", c.inst ? c.inst : kit_install_dir().c_str(), 1);
    // The name comes back through the reference as a malloc'ed string that the caller frees. It
    // may stay null on failure, hence the test before it is turned into a string.
    char *name = nullptr;
    EXPECT_EQ(find_stroke_font_map_file(name), c.result);
    EXPECT_EQ(name ? std::string(name) : "", c.name);
    std::free(name);
  }
  EXPECT_NE(log().find("but file does NOT EXIST - checking Morvane supplied file"),
            std::string::npos);
}

TEST_F(StrokeEngine, TheOptionsMapFileIsUsed) {
  general_options.stroke_pmi = 1;
  const std::string mine = path("map.txt");
  write("map.txt", "");
  // SetUp cleared the environment variable, so the name can only reach the stroke through this
  // option.
  general_options.stroked_font_map = strdup(mine.c_str());
  add_linear();
  stroke_pmi_block(&b, nullptr);
  ASSERT_NE(stroke_font_map_file, nullptr);
  EXPECT_EQ(std::string(stroke_font_map_file), mine);
  std::free(general_options.stroked_font_map);
  general_options.stroked_font_map = nullptr;
}

TEST_F(StrokeEngine, DumpsReadBackAsEntityFiles) {
  general_options.pmi_prepass = general_options.stroke_pmi = 1;
  add_linear();
  const std::string dump = path("part");
  stroke_pmi_block(&b, dump.c_str());
  // The block in memory is already stroked when the files are read. An unrendered body in ".pp"
  // therefore shows that this file was written between the two passes.
  for (const char *suffix : {".pp", ".stroked"}) {
    SCOPED_TRACE(suffix);
    gco_block back{};
    // The reader returns the number of entities, which must match the block that was dumped.
    ASSERT_EQ(read_gco_file((dump + suffix).c_str(), &back), b.count);
    const auto *d = static_cast<const gco_dimension2 *>(back.slots[0].body);
    ASSERT_NE(d, nullptr);
    const bool stroked = std::string(suffix) == ".stroked";
    EXPECT_EQ(d->sub_type == GCO_DIM2_RENDERED, stroked);
    // The repaired copy has its arrows; the rendered one has them as lines.
    if (stroked) {
      EXPECT_GT(d->ngraphics, 1);
    } else {
      EXPECT_GT(d->nsymbols, 0);
    }
    free_gco_block(&back);
  }
}

} // namespace

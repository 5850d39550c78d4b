// Annotations stroked end to end: every fixture annotation (dimensions,
// framed texts, datum, composite tolerance, each surface finish form)
// becomes its rendered copy, checked where a viewer user would look (arrow
// tips on the line ends, leaders stopping at frames, frames round texts);
// the block is written as an entity file, read back by the independent
// walker and each annotation drawn into a PNG compared with its reviewed
// reference (tests/translator/annotation/sheets/stroke_*.png; with
// KIT_UPDATE_SHEETS=1 they are written instead); the stroked markup writer
// writes every rendered copy.
#include <cctype>
#include <cmath>
#include <map>

#include "gco_fixtures.h"
#include "kgl.h"
#include "pmi_text_fixture.h"
#include "rk_repair.h"
#include "rk_writer.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

// Share of a picture's pixels that may differ from its reference.
constexpr double kTolerance = 0.002;

std::string sheets_dir() {
  return std::string(KIT_SOURCE_DIR) + "/tests/translator/annotation/sheets/";
}

class StrokePictures : public StrokeTest {
 protected:
  void SetUp() override {
    StrokeTest::SetUp();
    for (const char *v : {"RK_FIT_MAX_TRIES", "RK_FRAME_FIT_FAC", "RK_FRAME_HT_FAC"}) unsetenv(v);
    rk_repair_install_kernel_calls();
    writer_options = rk_writer_settings{};
    general_options.unit_factor = 1.0;
    pmi_associations_reset();
    pmi_stroke_markups_reset();
    pmi_visibility_reset();
  }
  void TearDown() override {
    if (file) kvfFileFree(file);
    set_writer_block(nullptr);
    free_gco_block(&b);
    pmi_visibility_reset();
    StrokeTest::TearDown();
  }
  // Strokes every marked annotation that is not rendered yet, as the
  // stroking pass does: the names and ids of those rendered.
  std::map<std::string, int> stroke_block() {
    load_stroke_font_data(&b);
    prepare_roughness_dim2s(&b);
    std::map<std::string, int> done;
    for (int id = 0; id < b.count; ++id) {
      gco_data &s = b.slots[id];
      if (s.status < 0 || !s.header || s.header->type != 37 || s.header->mark != 'm') continue;
      const auto *d = static_cast<const gco_dimension2 *>(s.body);
      if (dim2_is_rendered(d)) continue;
      const int rc =
          d->dim_type == 14 ? stroke_dim2_sfinish(b.slots, id) : stroke_dim2(b.slots, id);
      char *name = get_name_attribute_copy(b.slots, id);
      EXPECT_EQ(rc, 0) << (name ? name : "?");
      if (rc == 0) done[name ? name : std::to_string(id)] = id;
      std::free(name);
    }
    return done;
  }
  const gco_dimension2 *body(int id) const {
    return static_cast<const gco_dimension2 *>(b.slots[id].body);
  }
  gco_block b{};
  kvfFile *file = nullptr;
};

bool on(double a, double b) { return std::fabs(a - b) < 1e-6; }

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    out.push_back(text.substr(at, end - at));
  return out;
}

TEST_F(StrokePictures, RenderedAsAViewerSeesThem) {
  ASSERT_EQ(gco_fixture_stroke_part(&b), 0);
  std::map<std::string, int> ids = stroke_block();
  ASSERT_EQ(ids.size(), 18u);
  for (const auto &[name, id] : ids) {
    SCOPED_TRACE(name);
    EXPECT_EQ(body(id)->sub_type, GCO_DIM2_RENDERED);
    EXPECT_GT(count_type(body(id), 12), 0); // its texts are drawn
  }
  // Linear: the arrow heads reach from the extension lines inwards, the
  // text stands above the dimension line between the extension lines.
  const gco_dimension2 *linear = body(ids["Linear Dimension"]);
  std::vector<double> heads = box_of(linear, 3);
  EXPECT_NEAR(heads[0], 0, 1e-9);
  EXPECT_NEAR(heads[2], 40, 1e-9);
  std::vector<double> text = box_of(linear, 12);
  EXPECT_GT(text[1], -6);
  EXPECT_GT(text[0], 0);
  EXPECT_LT(text[2], 40);

  // Framed note: the frame encloses the text; the leader starts on the frame
  // and ends at the arrow's back.
  const gco_dimension2 *note = body(ids["Framed Note"]);
  const std::vector<double> frame = box_of(note, 4);
  text = box_of(note, 12);
  EXPECT_LT(frame[0], text[0]);
  EXPECT_LT(frame[1], text[1]);
  EXPECT_GT(frame[2], text[2]);
  EXPECT_GT(frame[3], text[3]);
  const std::vector<Seg> leader = lines_of(note, 2);
  ASSERT_EQ(leader.size(), 1u);
  EXPECT_TRUE(on(leader[0].x0, frame[0]) || on(leader[0].y0, frame[1]))
      << leader[0].x0 << " " << leader[0].y0;
  EXPECT_NEAR(std::hypot(leader[0].x1 - 30, leader[0].y1 - 25), 3, 1e-6);

  // Datum: the leader ends at the triangle's apex; the base sits on the
  // feature.
  const gco_dimension2 *datum = body(ids["Datum Feature.A"]);
  const std::vector<Seg> datum_leader = lines_of(datum, 2);
  ASSERT_EQ(datum_leader.size(), 1u);
  EXPECT_NEAR(datum_leader[0].y1, 37, 1e-9);
  heads = box_of(datum, 3);
  EXPECT_NEAR(heads[1], 34, 1e-9);

  // Composite: three row-1 and two row-2 boundaries, five borders.
  EXPECT_EQ(count_type(body(ids["Composite Position"]), 4), 10);

  // Material removal with limits: the symbol and its texts.
  const gco_dimension2 *mmr = body(ids["Surface Finish.12"]);
  EXPECT_EQ(count_type(mmr, 3), 4);
}

TEST_F(StrokePictures, PicturesMatchTheirReferences) {
  ASSERT_EQ(gco_fixture_stroke_part(&b), 0);
  const std::map<std::string, int> ids = stroke_block();
  const std::string vwr = path("stroked.vwr"), walked = path("walked.txt");
  ASSERT_EQ(write_gco_file(vwr.c_str(), 1, b.slots, b.count), 0);
  const std::string walker = std::string(KIT_SOURCE_DIR) + "/tests/translator/model/gco_walk.py";
  const KitCommandResult walk =
      kitRunCommand("/usr/bin/python3 " + kitShellQuote(walker) + " " + kitShellQuote(vwr) + " " +
                    kitShellQuote(walked) + " --graphics 2>&1");
  ASSERT_EQ(walk.status, 0) << walk.output;

  // The walker reads every line and arc of every rendered copy.
  std::map<int, int> walked_count;
  int current = -1;
  for (const std::string &line : split_lines(read(walked))) {
    if (line.rfind("A ", 0) == 0) current = std::stoi(line.substr(2));
    if (line.rfind("L ", 0) == 0 || line.rfind("C ", 0) == 0) ++walked_count[current];
  }
  const char *update = std::getenv("KIT_UPDATE_SHEETS");
  const bool updating = update && std::string(update) == "1";
  const std::string script =
      std::string(KIT_SOURCE_DIR) + "/tests/translator/annotation/glyph_sheet.py";
  for (const auto &[name, id] : ids) {
    SCOPED_TRACE(name);
    int lines = 0;
    for (int i = 0; i < body(id)->ngraphics; ++i) lines += body(id)->graphics[i]->sub_type <= 1;
    EXPECT_EQ(walked_count[id], lines);
    std::string slug = "stroke_";
    for (char c : name) slug += std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
    const std::string out = path(slug + ".png"), reference = sheets_dir() + slug + ".png";
    std::string command = "/usr/bin/python3 " + kitShellQuote(script) + " " +
                          kitShellQuote(walked) + " " + kitShellQuote(updating ? reference : out) +
                          " --walk " + std::to_string(id);
    if (!updating)
      command +=
          " --compare " + kitShellQuote(reference) + " --tolerance " + std::to_string(kTolerance);
    const KitCommandResult result = kitRunCommand(command + " 2>&1");
    EXPECT_EQ(result.status, 0) << result.output << "(look at " << out
                                << ", then rerun with KIT_UPDATE_SHEETS=1)";
  }
}

TEST_F(StrokePictures, TheStrokedMarkupWriterWritesEveryOne) {
  ASSERT_EQ(gco_fixture_stroke_part(&b), 0);
  const std::map<std::string, int> ids = stroke_block();
  kvfAssembly *node = nullptr;
  file = pmitest::open_pmi_part_file(*this, &node);
  ASSERT_NE(file, nullptr);
  set_writer_block(&b);
  pmi_association_begin_block();
  for (const auto &[name, id] : ids)
    EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, id, -1), 0) << name;
  std::map<std::string, int> written;
  for (kglMarkup *m = kvfAssemblyGetShell(file, node)->markups; m; m = m->next) {
    const kpgAttribute *a = kpgAttributeListFind(&m->attributes, "!qxName");
    if (a && a->count > 0) ++written[a->values[0]];
  }
  for (const auto &[name, id] : ids) EXPECT_EQ(written[name], 1) << name;
}

TEST_F(StrokePictures, ThePmiSamplePartStrokesAndWrites) {
  ASSERT_EQ(gco_fixture_pmi_part(&b), 0);
  int already = 0;
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == 37 && b.slots[id].header->mark == 'm' &&
        dim2_is_rendered(body(id)))
      ++already;
  const std::map<std::string, int> ids = stroke_block();
  EXPECT_GE(ids.size(), 12u);
  kvfAssembly *node = nullptr;
  file = pmitest::open_pmi_part_file(*this, &node);
  ASSERT_NE(file, nullptr);
  set_writer_block(&b);
  pmi_association_begin_block();
  for (const auto &[name, id] : ids) {
    SCOPED_TRACE(name);
    EXPECT_EQ(body(id)->sub_type, GCO_DIM2_RENDERED);
    EXPECT_EQ(dim2_has_stroked_data(b.slots, id), 1);
    EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, id, -1), 0);
  }
  EXPECT_EQ(already, 1);
}

} // namespace

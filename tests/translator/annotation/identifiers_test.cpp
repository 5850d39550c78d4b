// Annotation identifiers: ids, leader ids and names from the annotation's
// attributes, the installation's id mapping table (comments, prefix order,
// the 40-entry bound, line ends, lines longer than a piece), and the
// identifier attributes written onto a markup.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kgl.h"
#include "kit_scratch.h"
#include "pmi_text_fixture.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

class Identifiers : public testing::Test, protected KitScratch {
 protected:
  gco_block b{};
  Identifiers() : KitScratch("rk_pmi_ids") {}
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    unsetenv("RK_INST");
    unsetenv("RK_V5_JYW_PMI_USE_QXID");
    writer_options = rk_writer_settings{};
    pmi_identifiers_reset();
  }
  void TearDown() override {
    unsetenv("RK_INST");
    unsetenv("RK_V5_JYW_PMI_USE_QXID");
    pmi_identifiers_reset();
    set_writer_block(nullptr);
    free_gco_block(&b);
  }
  int annotation(std::vector<const char *> ids = {}, const char *type = nullptr) {
    gco_dimension2 *d = create_dimension2(0);
    d->dim_type = 9;
    const int id = gco_fixture_add(&b, 37, d);
    if (ids.size() == 1) add_text_attribute(b.slots, id, 30330, "PMI_UID", ids[0]);
    if (ids.size() == 2) {
      attribute_list *list =
          create_attributes(1900, 1, 30330, 'u', "PMI_UID", 't', 2, ids[0], ids[1]);
      merge_entity_attributes(b.slots, id, list);
      free_attributes(&list);
    }
    if (type) add_text_attribute(b.slots, id, 44440, "PMI_TYPE", type);
    set_writer_block(&b);
    return id;
  }
  // The installation's mapping table with exactly these bytes.
  void table(const std::string &content) {
    std::filesystem::create_directories(path("inst/data/RodoZora"));
    write("inst/data/RodoZora/pmi_id_mapping_table.txt", content);
    setenv("RK_INST", path("inst").c_str(), 1);
    pmi_identifiers_reset();
  }
  static std::string mapped(const char *type) {
    char out[2] = {'x', 'x'};
    pmi_id_mapping_table(type, out);
    return out;
  }
  static std::string values(kglMarkup *m, const char *name) {
    kpgAttribute *a = kpgAttributeListFind(&m->attributes, name);
    if (!a) return "<none>";
    std::string text;
    for (int i = 0; i < a->count; ++i) text += (i ? "|" : "") + std::string(a->values[i]);
    return text;
  }
};

} // namespace

TEST_F(Identifiers, IdsAndLeaderIds) {
  const int single = annotation({"0A11"}), two = annotation({"0A12", "0A13"}), none = annotation();
  EXPECT_STREQ(_pmi_stroke_get_annotation_id(b.slots, single), "0A11");
  EXPECT_STREQ(get_leader_markup_id(b.slots, single), "Leader_0A11");
  const std::string index = std::to_string(two);
  EXPECT_EQ(std::string(_pmi_stroke_get_annotation_id(b.slots, two)), "PMI_" + index);
  EXPECT_EQ(std::string(get_leader_markup_id(b.slots, two)), "Leader_" + index);
  EXPECT_EQ(std::string(_pmi_stroke_get_annotation_id(b.slots, none)),
            "PMI_" + std::to_string(none));
  std::string id, leader;
  get_pmi_and_leader_ids(b.slots, single, id, leader);
  EXPECT_EQ(id, "0A11");
  EXPECT_EQ(leader, "Leader_0A11");
  // An index beyond the block is no annotation: its ids come from the index.
  EXPECT_STREQ(_pmi_stroke_get_annotation_id(b.slots, 1000), "PMI_1000");
  writer_options.persistent_ids = 0; // "no_pmi_uid"
  EXPECT_EQ(std::string(_pmi_stroke_get_annotation_id(b.slots, single)),
            "PMI_" + std::to_string(single));
  EXPECT_EQ(std::string(get_leader_markup_id(b.slots, single)), "Leader_" + std::to_string(single));
  const char *text = "x";
  EXPECT_EQ(get_pmi_id_text(b.slots, single, &text), 0);
  EXPECT_EQ(text, nullptr);
}

// Ids of any length are kept whole: two ids that agree in their first 300
// characters stay two ids.
TEST_F(Identifiers, LongIdsAreNotCut) {
  const std::string common(300, 'A');
  const std::string first = common + "1", second = common + "2";
  const int a = annotation({first.c_str()}), c = annotation({second.c_str()});
  const std::string id_a = _pmi_stroke_get_annotation_id(b.slots, a);
  const std::string id_c = _pmi_stroke_get_annotation_id(b.slots, c);
  EXPECT_EQ(id_a, first);
  EXPECT_NE(id_a, id_c);
  EXPECT_EQ(std::string(get_leader_markup_id(b.slots, c)), "Leader_" + second);
}

TEST_F(Identifiers, Names) {
  struct row {
    const char *name; // null: no name attribute
    const char *want;
  };
  for (const row &r : {row{"Text.4", "Text.4"}, row{"", "Note17"}, row{nullptr, "Note17"}}) {
    attribute_list *list = r.name ? create_attributes(1900, 2, 1001, 'k', "TAG", 'i', 1, 5, 1001,
                                                      'k', "TAG", 't', 1, r.name)
                                  : nullptr;
    EXPECT_STREQ(_pmi_stroke_get_annotation_name(list, 17, "Note"), r.want);
    free_attributes(&list);
  }
  const std::string long_name(500, 'n');
  attribute_list *list = create_attributes(1900, 1, 1001, 'k', "TAG", 't', 1, long_name.c_str());
  EXPECT_EQ(std::string(_pmi_stroke_get_annotation_name(list, 1, "Note")), long_name);
  free_attributes(&list);
}

TEST_F(Identifiers, CommentLines) {
  struct row {
    const char *line;
    int comment;
  };
  for (const row &r : {row{"   #x", 1}, row{"#", 1}, row{"\t# y", 1}, row{"x#y", 0}, row{"", 0},
                       row{"   ", 0}, row{"Datum D\n", 0}}) {
    EXPECT_EQ(is_mapping_comment_line(r.line), r.comment) << "[" << r.line << "]";
  }
  EXPECT_EQ(is_mapping_comment_line(nullptr), 0);
}

// Entries are searched in file order by the prefix before their last two
// characters; comments take no part.
TEST_F(Identifiers, MappingTablePrefixOrder) {
  table("# type letters\n   # indented comment\nDatum D\nDatum Feature F\nx#Y\nTolerance,T\n\n");
  EXPECT_EQ(mapped("Datum Feature"), "D");
  EXPECT_EQ(mapped("Datum Target"), "D");
  EXPECT_EQ(mapped("x"), "Y");
  EXPECT_EQ(mapped("Tolerance Frame"), "T");
  EXPECT_EQ(mapped("Dat"), "@");
  EXPECT_EQ(mapped("# type"), "@"); // a comment is no entry
  char out[2];
  EXPECT_EQ(pmi_id_mapping_table("Datum", out), 1);
  EXPECT_EQ(pmi_id_mapping_table("Text", out), 0);
  EXPECT_EQ(pmi_id_mapping_table(nullptr, out), 0);
  EXPECT_STREQ(out, "@");
}

// A table with CRLF line ends, or whose last line has no line end, maps as
// its LF twin does, also for a line that just fills a piece.
TEST_F(Identifiers, LineEndsDoNotChangeTheTable) {
  const std::string filler(123, 'q'); // 123 characters, separator, letter: 126 with the LF
  const std::vector<std::string> lines = {"Datum D", "Text N", filler + " L", "Note X"};
  const std::vector<const char *> types = {"Datum A", "Text", "Note 1", "Notes"};
  auto joined = [&](const char *end, bool last_end) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
      text += lines[i] + (i + 1 < lines.size() || last_end ? end : "");
    return text;
  };
  table(joined("\n", true));
  std::vector<std::string> twin;
  for (const char *t : types) twin.push_back(mapped(t));
  twin.push_back(mapped((filler + " ").c_str()));
  EXPECT_EQ(twin[0], "D");
  EXPECT_EQ(twin[2], "X");
  EXPECT_EQ(twin[4], "L");
  for (auto variant : {joined("\r\n", true), joined("\n", false), joined("\r\n", false)}) {
    table(variant);
    std::vector<std::string> got;
    for (const char *t : types) got.push_back(mapped(t));
    got.push_back(mapped((filler + " ").c_str()));
    EXPECT_EQ(got, twin);
  }
}

// A line longer than a piece is read as several pieces, each an entry; a
// line of any length is read piece by piece and ends at the 40-entry bound.
TEST_F(Identifiers, LongLinesAreReadInPieces) {
  table(std::string(126, 'a') + "bc\n" + std::string(1000, 'z') + "\nNote N\n");
  EXPECT_EQ(mapped("Note"), "N");
  EXPECT_EQ(mapped(std::string(124, 'a').c_str()), "a"); // the first piece is an entry
  EXPECT_EQ(mapped("bc"), "@");                          // the rest, too short to take part
  table(std::string(1000000, 'z') + "\nNote N\n");
  std::string log = progress_text([] { EXPECT_EQ(mapped("Note"), "@"); }, {&warning_switch});
  EXPECT_NE(log.find("ingore beyond line 40"), std::string::npos) << log;
}

TEST_F(Identifiers, AtMostFortyEntries) {
  std::string forty, more;
  for (int i = 0; i < 40; ++i) forty += "T" + std::to_string(i) + " A\n";
  more = "# comment\n" + forty + "Last B\n";
  table(forty + "# a comment after the last entry\n");
  std::string log = progress_text([] { EXPECT_EQ(mapped("T39"), "A"); }, {&warning_switch});
  EXPECT_EQ(log.find("unexpected long"), std::string::npos) << log;
  table(more);
  log = progress_text([] { EXPECT_EQ(mapped("Last"), "@"); }, {&warning_switch});
  EXPECT_NE(log.find("pmi_id_mapping_table - unexpected long - ingore beyond line 40"),
            std::string::npos)
      << log;
}

// Without an installation root nothing is read or said; a missing file is
// said once; the table is read once per run.
TEST_F(Identifiers, TableIsReadOncePerRun) {
  std::string log = progress_text([] { EXPECT_EQ(mapped("Datum"), "@"); }, {&warning_switch});
  EXPECT_EQ(log, "");
  setenv("RK_INST", path("nowhere").c_str(), 1);
  pmi_identifiers_reset();
  log = progress_text(
      [] {
        mapped("Datum");
        mapped("Datum");
      },
      {&warning_switch});
  const std::string missing = path("nowhere") + "/data/RodoZora/pmi_id_mapping_table.txt";
  EXPECT_NE(log.find(missing + " - file not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("not found"), log.rfind("not found")) << log;
  table("Datum D\n");
  EXPECT_EQ(mapped("Datum"), "D");
  write("inst/data/RodoZora/pmi_id_mapping_table.txt", "Datum E\n");
  EXPECT_EQ(mapped("Datum"), "D");
}

TEST_F(Identifiers, IdentifierAttributesOfAMarkup) {
  table("Datum Feature D\n");
  const int typed = annotation({"0A17"}, "Datum Feature"), other = annotation({"0A14"}, "Text"),
            untyped = annotation({"0A20"}), two = annotation({"0A12", "0A13"}, "Datum Feature"),
            none = annotation({}, "Text");
  struct row {
    int slot;
    const char *mild, *type, *ae;
  };
  for (const row &r :
       {row{typed, "0x0A17", "Datum Feature", "D0x0A17"}, row{other, "0x0A14", "Text", "@0x0A14"},
        row{untyped, "0x0A20", "<none>", "@0x0A20"}, row{two, "0x0A12", "Datum Feature", "D0x0A12"},
        row{none, "<none>", "<none>", "<none>"}}) {
    kglMarkup *m = kglMarkupCreate();
    put_pmi_id_attrs(nullptr, nullptr, m, b.slots, r.slot);
    EXPECT_EQ(values(m, "!qxCATmild"), r.mild) << r.slot;
    EXPECT_EQ(values(m, "!qxCATPmiType"), r.type) << r.slot;
    EXPECT_EQ(values(m, "!qxAEId"), r.ae) << r.slot;
    EXPECT_EQ(values(m, "!qxId"), "<none>");
    kglMarkupDestroy(m);
  }
}

// With RK_V5_JYW_PMI_USE_QXID the mapped id joins the markup's own id.
TEST_F(Identifiers, TheMappedIdCanGoIntoTheId) {
  const int typed = annotation({"0A17"}, "Datum Feature");
  setenv("RK_V5_JYW_PMI_USE_QXID", "1", 1);
  kglMarkup *m = kglMarkupCreate();
  kpgAttributeListSetId(&m->attributes, _pmi_stroke_get_annotation_id(b.slots, typed));
  std::string log = progress_text([&] { put_pmi_id_attrs(nullptr, nullptr, m, b.slots, typed); },
                                  {&debug_switch});
  EXPECT_EQ(values(m, "!qxId"), "0A17|@0x0A17");
  EXPECT_EQ(values(m, "!qxAEId"), "<none>");
  EXPECT_NE(log.find("put_pmi_id_attrs [" + std::to_string(typed) + "] qxId - @0x0A17"),
            std::string::npos)
      << log;
  // The choice holds for the run.
  unsetenv("RK_V5_JYW_PMI_USE_QXID");
  kglMarkup *n = kglMarkupCreate();
  put_pmi_id_attrs(nullptr, nullptr, n, b.slots, typed);
  EXPECT_EQ(values(n, "!qxId"), "@0x0A17");
  kglMarkupDestroy(m);
  kglMarkupDestroy(n);
}

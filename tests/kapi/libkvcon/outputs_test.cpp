// Additional outputs: decorated names that overwrite nothing, the ".qxoa"
// package across jobs, overlay recipes, zips without logs and the
// multi-fidelity geometry made by the structure tool stand-in. Archives are
// checked with the real unzip.
#include <filesystem>

#include "kvcon_home.h"
#include "kvf.h"

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Fixture for tests that install a nested table of output options and then inspect the files and
// archives the library makes from it. Helpers build the tables on the heap, take over strings the
// library returns, and read archives through unzip, so that the checks do not depend on the
// library's own zip code.
class OutputsTest : public KvconObjectTest {
 protected:
  void TearDown() override {
    // The guard is needed because some tests install no table and others have already released
    // theirs. The base teardown comes last.
    if (kvconOutputOptionsGet()) kvconOutputOptionsFree();
    KvconObjectTest::TearDown();
  }

  static kpgHashTable *stringTable() {
    return kpgHashTableCreate(17, kpgHashString, kpgHashCompareString);
  }
  // Names and values are heap copies, so the table outlives the initialiser list it was built
  // from.
  static kpgHashTable *options(const Options &values) {
    kpgHashTable *inner = stringTable();
    for (const auto &[name, value] : values)
      kpgHashTableInsert(inner, kpgStrdup(name.c_str()), kpgStrdup(value.c_str()));
    return inner;
  }
  // The job's table of additional outputs, key by key.
  static kpgHashTable *table(const std::vector<std::pair<std::string, Options>> &outputs) {
    kpgHashTable *outer = stringTable();
    for (const auto &[key, values] : outputs)
      kpgHashTableInsert(outer, kpgStrdup(key.c_str()), options(values));
    // The installed table and the returned pointer are the same object. Callers may pass it on but
    // must not free it themselves, because kvconOutputOptionsFree in the teardown does that.
    kvconOutputOptionsSet(outer);
    return outer;
  }

  static std::string take(char *owned) {
    // Takes ownership of the string. A null result turns into the text "<null>", so a refused name
    // can be compared like any other, and free accepts the null.
    std::string text = owned ? owned : "<null>";
    std::free(owned);
    return text;
  }
  // Entry names of an archive, one a line, as unzip lists them.
  std::string entries(const std::string &archive) const {
    // Sorting makes the comparison independent of the order of entries in the archive. Error text
    // is merged in, so a missing archive shows up as a readable difference instead of an empty
    // listing.
    return kitRunCommand("unzip -Z1 " + quote(archive) + " 2>&1 | sort").output;
  }
  bool archiveIsSound(const std::string &archive) const {
    return kitRunCommand("unzip -tq " + quote(archive) + " >/dev/null 2>&1").status == 0;
  }
  // With -p unzip writes just the bytes of the entry, without its name, so the result can be
  // compared directly with the file's content.
  std::string insideArchive(const std::string &archive, const std::string &entry) const {
    return kitRunCommand("unzip -p " + quote(archive) + " " + quote(entry)).output;
  }
};

TEST_F(OutputsTest, NamesAreDecoratedAndNeverOverwriteAFile) {
  // Prefix, base name and suffix are joined by underscores: "pre", "model" and "suf" give
  // "pre_model_suf". The table has an entry for "JT_0" alone, so "OTHER_0" below keeps the plain
  // "model.jt".
  table({{"JT_0", {{"output_prefix", "pre"}, {"output_suffix", "suf"}}}});
  EXPECT_EQ(take(kvconOutputMakeFileName(file, "JT_0", "jt", 0)), path("out/pre_model_suf.jt"));
  // From here the first choice of name exists on disk, and the same request moves on to "_1". The
  // zip request below has a last argument of 1, which puts the format into the name and makes the
  // extension ".zip", so it does not collide.
  write("out/pre_model_suf.jt", "taken");
  EXPECT_EQ(take(kvconOutputMakeFileName(file, "JT_0", "jt", 0)), path("out/pre_model_suf_1.jt"));
  EXPECT_EQ(take(kvconOutputMakeFileName(file, "JT_0", "pdf", 1)),
            path("out/pre_model_suf_pdf.zip"));
  EXPECT_EQ(take(kvconOutputMakeFileName(file, "OTHER_0", "jt", 0)), path("out/model.jt"));
  EXPECT_EQ(take(kvconOutputBaseName(file, "JT_0")), "pre_model_suf");
  std::free(file->baseName);
  // Of a base name in the form "assembly<part>", just the text between the brackets goes into the
  // file name. The old string is freed first because the field holds heap memory.
  file->baseName = kpgStrdup("assembly<part>");
  EXPECT_EQ(take(kvconOutputBaseName(file, "JT_0")), "pre_part_suf");
  // This function returns the bare name, without directory or extension. It still yields "_1"
  // because the file written above is there.
  EXPECT_EQ(take(kvconFileNameUnique(path("out").c_str(), "pre_model_suf", "jt")),
            "pre_model_suf_1");
}

TEST_F(OutputsTest, NamingOptionsFromAJobFileStayInsideTheDirectory) {
  table({{"JT_0", {{"output_prefix", "../../escape"}, {"output_suffix", "a/b"}}}});
  std::string name = take(kvconOutputMakeFileName(file, "JT_0", "jt", 0));
  // A result of 0 from rfind at position 0 means that the name starts with the output directory.
  // The next check begins just behind that slash, so it fails on any further separator that a
  // prefix or suffix brought in.
  EXPECT_EQ(name.rfind(path("out") + "/", 0), 0u) << name;
  EXPECT_EQ(name.find('/', path("out").size() + 1), std::string::npos) << name;
  // Separators in the format are handled differently from those in the options: no name is made at
  // all.
  EXPECT_EQ(take(kvconOutputMakeFileName(file, "JT_0", "../jt", 0)), "<null>");
}

TEST_F(OutputsTest, TheFormatIsTheKeysTextBeforeItsFirstUnderscore) {
  EXPECT_EQ(take(kvconOutputOptionFormat("OL_0")), "OL");
  // The first underscore decides, not the last, so "JT_PDF_3" gives "JT" and not "JT_PDF". A key
  // without an underscore has no format and gives null, as a null key does.
  EXPECT_EQ(take(kvconOutputOptionFormat("JT_PDF_3")), "JT");
  EXPECT_EQ(take(kvconOutputOptionFormat("OL")), "<null>");
  EXPECT_EQ(take(kvconOutputOptionFormat(nullptr)), "<null>");
}

TEST_F(OutputsTest, PackagesAreCreatedThenAppendedAndTheirFilesRemoved) {
  std::vector<std::string> names{"a.zip", "b.zip"};
  // The entries are plain text under zip names, which shows that packing stores the files as they
  // are. The lists passed below hold bare names, found in the output directory.
  for (const std::string &name : names) write("out/" + name, "content of " + name);
  std::vector<char *> list;
  // The list points into the strings of names, so that vector must stay unchanged until the
  // package has been made.
  for (std::string &name : names) list.push_back(name.data());
  EXPECT_EQ(kvconPackOutputsCreate(file, list.data(), 2), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out/a.zip")));
  write("out/c.zip", "content of c.zip");
  char third[] = "c.zip";
  char *more[] = {third};
  EXPECT_EQ(kvconPackOutputsAppend(file, more, 1), 0);
  EXPECT_TRUE(archiveIsSound(path("out/model.qxoa")));
  EXPECT_EQ(entries(path("out/model.qxoa")), "a.zip\nb.zip\nc.zip\n");
  EXPECT_EQ(insideArchive(path("out/model.qxoa"), "b.zip"), "content of b.zip");
}

// The result is a code and not a count of lines: one written option gives 2, and a recipe with
// just the fixed lines gives 0. Naming options do not reach the recipe. A value with a line feed
// is left out, since its second half would become a recipe line of its own, and so is a name such
// as "#include /etc/passwd".
TEST_F(OutputsTest, OverlayRecipesCarryOnlyWritableOptions) {
  struct Case {
    Options options;
    int result;
    const char *lines; // after the fixed lines
  } cases[] = {
      {{{"output_prefix", "p"}, {"adapter/lod", "2"}}, 2, "adapter/lod=2\n"},
      {{{"output_suffix", "s"}, {"adapter/empty", ""}}, 0, ""},
      {{{"adapter/a", "1\nexternalProcessPost=/bin/x"}, {"#include /etc/passwd", "1"}}, 0, ""},
  };
  for (const Case &c : cases) {
    kpgHashTable *inner = options(c.options);
    std::string recipe = path("overlay.rcp");
    EXPECT_EQ(kvconWriteOverlayRecipe(inner, recipe.c_str()), c.result);
    EXPECT_EQ(read(recipe), std::string("file=qxsoptimize-rcp\nver=5\nadapter/outputAssembly=0\n"
                                        "adapter/loadshape=1\n") +
                                c.lines);
    // Hanging the inner table into an installed outer one lets kvconOutputOptionsFree release it
    // at the end of each round.
    kvconOutputOptionsSet(stringTable());
    kpgHashTableInsert(kvconOutputOptionsGet(), kpgStrdup("OL_0"), inner);
    kvconOutputOptionsFree();
  }
  // With no options and a directory that does not exist, the recipe cannot be created and the
  // result is 1.
  EXPECT_EQ(kvconWriteOverlayRecipe(nullptr, path("missing/overlay.rcp").c_str()), 1);
}

TEST_F(OutputsTest, LogFilesAreLeftOutOfZips) {
  std::filesystem::create_directories(path("logs"));
  for (const char *name : {"part.log.2", "PART.LOG", "a.log", "shape.ol", "x.logs"})
    write(std::string("logs/") + name, name);
  EXPECT_EQ(kvconZipDirectoryWithoutLogs(path("logs").c_str(), path("logs.zip").c_str()), 0);
  // The listing keeps "a.log" and "x.logs" while "part.log.2" and "PART.LOG" are gone, so the
  // filter is narrower than a search for "log" in the name.
  EXPECT_EQ(entries(path("logs.zip")), "a.log\nshape.ol\nx.logs\n");
}

// The job's geometry beside its structure file, as the writers leave it.
class MultiFidelityTest : public OutputsTest {
 protected:
  // The geometry comes in two files whose extensions differ in case, and both have to be picked
  // up. The base setup runs first because it provides the directory these files go into.
  void SetUp() override {
    OutputsTest::SetUp();
    write("out/model.qxs", "structure\n");
    write("out/model.ol", "shape one\n");
    write("out/model_1.OL", "shape two\n");
    kvconSetOutputFile(path("out/model.qxs").c_str());
  }
};

TEST_F(MultiFidelityTest, OutputsOfOtherFormatsAreLeftAlone) {
  kpgHashTable *outputs = table({{"JT_0", {{"output_prefix", "pre"}}}});
  // A key of another format counts as success with nothing done: no package appears, and no tool
  // leaves a line in the trace.
  EXPECT_EQ(kvconAdditionalOutputs(file, outputs), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out/model.qxoa")));
  EXPECT_FALSE(std::filesystem::exists(path("tools.trace")));
}

TEST_F(MultiFidelityTest, NamingOptionsAloneZipACopyOfTheGeometry) {
  kpgHashTable *outputs = table({{"OL_0", {{"output_prefix", "pre"}, {"output_suffix", "suf"}}}});
  EXPECT_EQ(kvconAdditionalOutputs(file, outputs), 0);
  EXPECT_FALSE(std::filesystem::exists(path("tools.trace"))); // no tool ran
  EXPECT_TRUE(archiveIsSound(path("out/model.qxoa")));
  EXPECT_EQ(entries(path("out/model.qxoa")), "pre_model_suf_ol.zip\n");
  // The package holds a zip within a zip. The inner one is extracted into the test directory
  // first, because unzip lists archives from files.
  kitRunCommand("cd " + quote(dir) + " && unzip -q out/model.qxoa pre_model_suf_ol.zip");
  EXPECT_EQ(entries(path("pre_model_suf_ol.zip")), "model.ol\nmodel_1.OL\n");
  EXPECT_FALSE(std::filesystem::exists(path("out/qxlens_qxsoptimize_overlay.rcp")));
  EXPECT_TRUE(std::filesystem::exists(path("out/model.ol"))); // the job's own geometry stays
}

TEST_F(MultiFidelityTest, OptionsGoToTheStructureToolAndPackagesGrowAcrossJobs) {
  // An "adapter/" option makes the structure tool run, while the second job has just a suffix and
  // copies the geometry. That is why the trace below counts one tool call for two jobs.
  kpgHashTable *first = table({{"OL_0", {{"output_suffix", "fine"}, {"adapter/lod", "3"}}}});
  EXPECT_EQ(kvconAdditionalOutputs(file, first), 0);
  // Ends the first job's options, after which the pointer first is no longer valid. The package
  // stays on disk, and the second job adds its zip to it.
  kvconOutputOptionsFree();
  kpgHashTable *second = table({{"OL_1", {{"output_suffix", "coarse"}}}});
  EXPECT_EQ(kvconAdditionalOutputs(file, second), 0);
  EXPECT_EQ(entries(path("out/model.qxoa")), "model_coarse_ol.zip\nmodel_fine_ol.zip\n");
  kitRunCommand("cd " + quote(dir) + " && unzip -q out/model.qxoa model_fine_ol.zip");
  // The tool's own log is not part of the output.
  EXPECT_EQ(entries(path("model_fine_ol.zip")), "model.ol\nmodel_1.OL\n");
  // The tool read the overlay recipe beside the structure file.
  EXPECT_EQ(insideArchive(path("model_fine_ol.zip"), "model.ol"),
            "shape one\nfile=qxsoptimize-rcp\nver=5\nadapter/outputAssembly=0\n"
            "adapter/loadshape=1\nadapter/lod=3\n");
  std::string trace = read(path("tools.trace"));
  EXPECT_EQ(count(trace, "qxsoptimize\t"), 1) << trace;
  EXPECT_NE(trace.find("\t-r\t" + KvconHome::root() + "/recipe/qxsoptimize_as_qxschange.rcp\t" +
                       path("out/model.qxs")),
            std::string::npos)
      << trace;
}

TEST_F(MultiFidelityTest, WithoutGeometryThereIsNothingToMake) {
  std::filesystem::remove(path("out/model.ol"));
  std::filesystem::remove(path("out/model_1.OL"));
  // An adapter option would normally start the tool, but with no geometry files the call succeeds
  // before any tool runs or package is made.
  kpgHashTable *outputs = table({{"OL_0", {{"adapter/lod", "3"}}}});
  EXPECT_EQ(kvconAdditionalOutputs(file, outputs), 0);
  EXPECT_FALSE(std::filesystem::exists(path("out/model.qxoa")));
  EXPECT_FALSE(std::filesystem::exists(path("tools.trace")));
}

} // namespace

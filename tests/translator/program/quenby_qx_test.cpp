// The translator program end to end: quenby_qx run as a process on inputs in a
// scratch directory, with the stand-in reader and writer scripts of tools/,
// checked through its exit status, summary line, progress file and confirm
// file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gco_fixtures.h"
#include "rk_annotation.h"
#include "rk_repair.h"
#include "rk_shell.h"
#include "kit_scratch.h"

namespace {

class QuenbyQxTest : public testing::Test, protected KitScratch {
 protected:
  QuenbyQxTest() : KitScratch("quenby_qx_test") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    std::filesystem::create_directories(path("recipe"));
    std::filesystem::create_directories(path("home"));
    write("recipe/quenby_qx.qxr", "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
                                      "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\n");
  }

  // quenby_qx with the words, in the scratch directory, under a bounded time.
  KitCommandResult run(const std::vector<std::string> &words, const std::string &environment = "") {
    std::string command = "cd " + kitShellQuote(dir) + " && env";
    for (const char *name : {"RKC_DEBUG", "RK_INST", "RK_CFILE", "RK_QNB_JYW_KEEP_VWR_FILE",
                             "RK_QXLENS_JT_WRITE", "RK_QXLENS_3DPDF_WRITE", "QXLENS_HOME",
                             "QNB_STANDIN_FAIL", "RK_OUTPUT_STDERR", "TMP", "RKC_TEMP_DIR"})
      command += std::string(" -u ") + name;
    command += " QXLENS_QUENBY_QX_RECIPE=" + kitShellQuote(path("recipe")) +
               " RKC_LOAD_LIB=" + kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tools") +
               " RKC_PROG_FILE=" + kitShellQuote(progress_path()) +
               " RKC_SUMMARY_FILE=" + kitShellQuote(path("summary.csv")) +
               " TEMP=" + kitShellQuote(dir) + " HOME=" + kitShellQuote(path("home")) + " " +
               environment + " timeout 120 " +
               kitShellQuote(std::string(KIT_BINARY_DIR) + "/bin/quenby_qx");
    for (const std::string &word : words) command += " " + kitShellQuote(word);
    command += " 2>" + kitShellQuote(path("stderr.log"));
    KitCommandResult result = kitRunCommand(command);
    // The program is built with the sanitizers: their reports fail the test.
    std::string errors = read(path("stderr.log"));
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    return result;
  }

  // The number of files in out/ with the extension.
  int output_files(const std::string &extension) const {
    int n = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path("out"), error))
      if (entry.path().extension() == extension) ++n;
    return n;
  }

  // The recipe of the B-rep conversions: shapes with their analytic faces and
  // mass properties, in eight bytes.
  void write_brep_recipe() {
    write("recipe/quenby_qx.qxr",
          "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
              "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/outputShape=1\n"
              "adapter/outputAnalytical=1\nadapter/outputMassProps=1\n"
              "adapter/outputDoublePrecision=1\nadapter/additionalOptions=write_mass_props\n");
  }

  // The independent reader's dump of a geometry file in the scratch directory.
  KitCommandResult read_ol(const std::string &name) const {
    return kitRunCommand(
        "/usr/bin/python3 " +
        kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py") + " " +
        kitShellQuote(path(name)));
  }

  std::string progress_path() const { return path("progress.log"); }
  std::string summary() const { return read(path("summary.csv")); }
  std::string progress() const { return read(progress_path()); }
  std::string summary_line(const std::string &input, int code, const std::string &text) const {
    return input + "," + std::to_string(code) + "," + text + "," + progress_path() + "\n";
  }

  // A bundled sample, copied into the scratch directory with the prefix before
  // its name.
  std::string bundled_sample(const std::string &name, const std::string &prefix = "") {
    std::string found = std::string(KIT_SOURCE_DIR) + "/samples/" + name;
    if (!std::filesystem::exists(found)) {
      ADD_FAILURE() << "no bundled sample " << found;
      return std::string();
    }
    std::string copy = path(prefix + name);
    std::filesystem::copy_file(found, copy);
    return copy;
  }
};

TEST_F(QuenbyQxTest, AMissingInputIsAnArgumentError) {
  // Published (stand-alone) runs accept a source that is not there yet; the
  // conversion then finds no input.
  std::string input = path("absent.CATPart");
  KitCommandResult run1 = run({"-EP", input});
  EXPECT_EQ(run1.status, 1);
  EXPECT_EQ(summary(), summary_line(input, -5, "Input Argument Validation Error"));
  EXPECT_NE(progress().find("Input file not found [" + input + "]\n"), std::string::npos);
  EXPECT_NE(progress().find("Quenby-RodoZora : completion code -5 - (With Errors)\n"),
            std::string::npos);

  // On a plain command line the output-file object refuses the missing source.
  KitCommandResult run2 = run({input});
  EXPECT_EQ(run2.status, 1);
  EXPECT_EQ(summary(), summary_line(input, -3, "Input File Not Found"));
}

TEST_F(QuenbyQxTest, AReaderThatWritesNothingIsAReadError) {
  std::string input = write("unreadable.CATPart", "not a model the reader knows\n");
  // An entity file of an earlier run must not pass for this run's output.
  std::filesystem::create_directories(path("out"));
  write("out/unreadable.vwr", "RKC GCO left over\n");
  KitCommandResult result = run({input, "confirm", "7"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(summary(), summary_line(input, -6, "Read Error"));
  EXPECT_FALSE(std::filesystem::exists(path("out/unreadable.vwr")));
  EXPECT_NE(progress().find("ERROR: Quenby reader: cannot read [" + input + "]"),
            std::string::npos);
  // "confirm 7" was the program's own: the confirm file names the general error.
  EXPECT_EQ(read(path("rk_confirm7")), "14," + path("out/unreadable.qxs") + "\n");
}

TEST_F(QuenbyQxTest, AnEmptyEntityFileFindsNoEntities) {
  // The header of the text form (version 9, no entities, millimetres); the
  // kit's writer writes no file without entities.
  std::string input = write("empty.CATPart", "RKC GCO ,9,0,1\n");
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(summary(), summary_line(input, -8, "No entities Found"));
  // Without a write stage the entity file stays for inspection.
  EXPECT_TRUE(std::filesystem::exists(path("out/empty.vwr")));
}

TEST_F(QuenbyQxTest, TheStructureSampleConvertsEndToEnd) {
  // A structure read leaves the parts without geometry: they become empty parts.
  write("recipe/quenby_qx.qxr", read(path("recipe/quenby_qx.qxr")) +
                                    "adapter/additionalOptions=create_empty_parts info\n"
                                    "adapter/outputAssembly=1\n");
  std::string input = bundled_sample("axle_pair.catproduct.vwr");
  ASSERT_FALSE(input.empty());
  // The installation's attribute filter file does not exist yet.
  std::filesystem::create_directories(path("inst/data/RodoZora"));
  KitCommandResult result = run({input}, "RK_INST=" + kitShellQuote(path("inst")));
  EXPECT_EQ(result.status, 0) << progress();
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  // One component per detail, one instance per ditto.
  std::string text = progress();
  for (const char *line :
       {"Create Component Axle - translation mode 0", "Create Component Wheel - translation mode 0",
        "Empty Part node : Wheel", "Source_file_name = Wheel.CATPart"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  size_t instances = 0;
  for (size_t at = text.find("Component Instance Name omitted id"); at != std::string::npos;
       at = text.find("Component Instance Name omitted id", at + 1))
    ++instances;
  EXPECT_EQ(instances, 4u);
  // The first conversion leaves a template of the filter file naming the
  // attributes it met, for the user to edit.
  std::string filter = read(path("inst/data/RodoZora/defaultAttrFilter.txt"));
  EXPECT_NE(filter.find("\nMaterial,Material,1,0,0,0\n"), std::string::npos) << filter;
  // Output generation at the end of the job writes the structure file; the
  // independent reader finds both components and the four placements in it.
  KitCommandResult dump = kitRunCommand(
      "/usr/bin/python3 " +
      kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxs_reader.py") +
      " --plain " + kitShellQuote(path("out/axle_pair.qxs")));
  ASSERT_EQ(dump.status, 0) << dump.output;
  for (const char *record : {"component name=\"Wheel\"", "component name=\"Axle\"",
                             "component name=\"axle_pair\"", "property name=\"Material\""})
    EXPECT_NE(dump.output.find(record), std::string::npos) << record << "\n" << dump.output;
  size_t placed = 0;
  for (size_t at = dump.output.find("component_instance"); at != std::string::npos;
       at = dump.output.find("component_instance", at + 1))
    ++placed;
  EXPECT_EQ(placed, 4u) << dump.output;
}

// The structure file of a converted assembly in both forms, with its
// property sections and author-state files, passes the independent reader;
// the XML form and every author-state file pass xmllint.
TEST_F(QuenbyQxTest, TheStructureFileOfAnAssemblyWithItsProperties) {
  std::string input = bundled_sample("axle_pair.catproduct.vwr");
  ASSERT_FALSE(input.empty());
  for (int xml = 0; xml < 2; ++xml) {
    write(
        "recipe/quenby_qx.qxr",
        "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
            "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/additionalOptions=create_empty_parts\n"
            "adapter/outputAssembly=1\nadapter/outputAuthorState=1\nadapter/outputAsciiED=" +
            std::to_string(xml) + "\n");
    KitCommandResult result = run({input});
    EXPECT_EQ(result.status, 0) << progress();
    std::string qxs = path("out/axle_pair.qxs");
    if (xml) {
      EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(qxs)).c_str()), 0);
    }
    KitCommandResult dump = kitRunCommand(
        "/usr/bin/python3 " +
        kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/qxs_reader.py") +
        " --plain " + kitShellQuote(qxs));
    ASSERT_EQ(dump.status, 0) << dump.output;
    for (const char *record :
         {"section_properties\n", "property name=\"Adapter_name\" value=\"quenby_qx\"",
          "property name=\"Adapter_platform\" value=\"x86e_linux64\"",
          "property name=\"Source_file_name\" value=\"Wheel.CATPart\""})
      EXPECT_NE(dump.output.find(record), std::string::npos) << record << "\n" << dump.output;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path("out"), error))
      if (entry.path().extension() == ".qxa") {
        EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(entry.path())).c_str()), 0)
            << entry.path();
      }
    std::filesystem::remove_all(path("out"));
  }
}

TEST_F(QuenbyQxTest, ABrepSampleReachesTheWriter) {
  // Markup characters in the name must not break the XML progress file.
  std::string input = bundled_sample("block_pair.catproduct.vwr", "R&D <1> ");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input, "progress_xml"}, "RK_QXLENS_JT_WRITE=1");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  // The JT leg ran on the entity file, which was deleted afterwards.
  EXPECT_EQ(output_files(".jt"), 1);
  EXPECT_EQ(output_files(".vwr"), 0);
  std::string text = progress();
  EXPECT_EQ(text.find("is not built: entity"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" ?>\n<rk_progress>\n", 0), 0u) << text;
  EXPECT_NE(text.find("</rk_progress>\n"), std::string::npos);
  // The progress file, with the reader's lines in it, is well-formed XML.
  EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(progress_path())).c_str()), 0);
}

// The rows of the option table in a progress file of text form.
std::vector<std::string> option_rows(const std::string &text) {
  const std::string head =
      "| Option        | Value              | Description                      |\n";
  const std::string rule =
      "+---------------+--------------------+----------------------------------+\n";
  std::vector<std::string> rows;
  size_t at = text.find(head);
  if (at == std::string::npos) return rows;
  const size_t end = text.find(rule + "\n", at);
  std::istringstream in(
      text.substr(at + head.size() + rule.size(),
                  end == std::string::npos ? 0 : end - at - head.size() - rule.size()));
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// A conversion with a mask file and a few option words shows exactly those
// options in its progress file, in text form and as XML that xmllint reads.
TEST_F(QuenbyQxTest, TheProgressFileShowsTheOptionsInForce) {
  write_brep_recipe();
  const std::string recipe = read(path("recipe/quenby_qx.qxr"));
  std::string input = bundled_sample("block_with_hole.catpart.vwr");
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(run({input}).status, 0) << progress();
  const std::vector<std::string> defaults = option_rows(progress());
  ASSERT_FALSE(defaults.empty()) << progress();

  const std::string mask = path("entities.msk");
  write("recipe/quenby_qx.qxr", recipe + "adapter/additionalOptions=write_mass_props mask " + mask +
                                    " print_mask max_nerr 9 concat_assy no_view_cat\n");
  ASSERT_EQ(run({input}).status, 0) << progress();
  const std::vector<std::string> chosen = option_rows(progress());
  std::set<std::string> added, gone;
  int mask_lines = 0;
  for (const std::string &row : chosen)
    if (row.size() > 38 && row.substr(row.size() - 36) == "|                                  |")
      ++mask_lines;
    else if (std::find(defaults.begin(), defaults.end(), row) == defaults.end() &&
             row.rfind("+-", 0) != 0)
      added.insert(row);
  for (const std::string &row : defaults)
    if (std::find(chosen.begin(), chosen.end(), row) == chosen.end()) gone.insert(row);
  char mask_row[128];
  snprintf(mask_row, sizeof mask_row, "| mask          | %-53s |", mask.c_str());
  EXPECT_EQ(
      added,
      (std::set<std::string>{
          mask_row, "| max no. err's | 9                  | Maximum number of errors         |",
          "| concat_assy   | ON                 | Top-level name as name prefix    |",
          "| no_view_cat   | ON                 | No view categories               |"}));
  EXPECT_EQ(gone,
            (std::set<std::string>{
                "| concat_assy   | OFF                | Top-level name as name prefix    |",
                "| no_view_cat   | OFF                | No view categories               |"}));
  EXPECT_EQ(mask_lines, 33);

  // The XML form: one options element, the rows as its option elements.
  ASSERT_EQ(run({input, "progress_xml"}).status, 0);
  const std::string xml = progress();
  const size_t open =
      xml.find("<rk_options Description=\"Print of Selected and Default Options\">\n");
  ASSERT_NE(open, std::string::npos) << xml;
  EXPECT_EQ(xml.find("<rk_options", open + 1), std::string::npos);
  const std::string section = xml.substr(open, xml.find("</rk_options>\n") - open);
  EXPECT_NE(section.find("<rk_opt Name=\" max no. err&apos;s \" Description=\" Maximum number of "
                         "errors\"> 9" +
                         std::string(18, ' ') + "</rk_opt>\n"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("<rk_opt Name=\" mask \" > " + mask + " </rk_opt>\n"), std::string::npos);
  EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(progress_path())).c_str()), 0);
}

TEST_F(QuenbyQxTest, ABrepPartConvertsWithItsMassPropertiesInMetres) {
  write_brep_recipe();
  std::string input = bundled_sample("block_with_hole.catpart.vwr");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  ASSERT_EQ(output_files(".ol"), 1);
  KitCommandResult dump = read_ol("out/block_with_hole.ol");
  ASSERT_EQ(dump.status, 0) << dump.output;
  // Six planes and the hole's cylinder, each face on its own surface.
  auto count = [&](const std::string &what) {
    int n = 0;
    for (size_t at = dump.output.find(what); at != std::string::npos;
         at = dump.output.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("      face appearance="), 7) << dump.output;
  EXPECT_EQ(count("  surface primary=(plane "), 6) << dump.output;
  EXPECT_EQ(count("  surface primary=(cylinder "), 1) << dump.output;
  // The block of 40 x 30 x 10 mm with a hole of radius 5, as the reader stored
  // it in millimetres, in metres.
  auto value = [&](const std::string &name) {
    size_t at = dump.output.find("massPropertyDouble");
    at = at == std::string::npos ? at : dump.output.find(" " + name + "=", at);
    return at == std::string::npos ? -1.0 : std::stod(dump.output.substr(at + name.size() + 2));
  };
  const double pi = 3.14159265358979323846;
  const double volume = (12000 - 250 * pi) * 1e-9, area = (3800 + 50 * pi) * 1e-6;
  EXPECT_NEAR(value("volume"), volume, 1e-9 * volume) << dump.output;
  EXPECT_NEAR(value("area"), area, 1e-9 * area) << dump.output;
  EXPECT_NEAR(value("mass"), volume * 7850, 1e-9 * volume * 7850) << dump.output;
}

// With "heal_data" a part's short edges, sliver face and spike are healed
// before it is written: the conversion completes and the geometry file holds
// the faces that are left.
TEST_F(QuenbyQxTest, APartIsHealedWithTheHealDataOption) {
  write("recipe/quenby_qx.qxr",
        "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
            "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/outputShape=1\n"
            "adapter/outputAnalytical=1\nadapter/additionalOptions=heal_data info\n");
  std::string input = bundled_sample("healing_block.catpart.vwr");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  const std::string log = progress();
  for (const char *line :
       {"Heal Data Start", "Small Edge REMOVED", "Edge Spike FIXED", "Heal Data Complete"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("Error in analysis"), std::string::npos) << log;
  ASSERT_EQ(output_files(".ol"), 1);
  KitCommandResult dump = read_ol("out/healing_block.ol");
  ASSERT_EQ(dump.status, 0) << dump.output;
  int faces = 0;
  for (size_t at = dump.output.find("      face appearance="); at != std::string::npos;
       at = dump.output.find("      face appearance=", at + 1))
    ++faces;
  // Eleven faces as read; the sliver between the short edges is gone.
  EXPECT_EQ(faces, 10) << dump.output;
}

// How often the text holds the word.
int occurrences(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The PMI sample: without annotation output its block converts cleanly; with
// it every marked annotation reaches the writer, the one already rendered on
// the stroked path, the others on the non-stroked path, and their semantic
// twins not at all; every one is written and the job ends with code 0.
TEST_F(QuenbyQxTest, ThePmiSampleReachesTheAnnotationWriters) {
  const std::string recipe = "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
                             "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/outputShape=1\n";
  write("recipe/quenby_qx.qxr", recipe);
  std::string input = bundled_sample("pmi_block.catpart.vwr");
  ASSERT_FALSE(input.empty());
  EXPECT_EQ(run({input}).status, 0) << progress();
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  std::filesystem::remove(path("summary.csv"));
  write("recipe/quenby_qx.qxr", recipe + "adapter/additionalOptions=write_pmi debug\n");
  run({input});
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors")) << progress();
  const std::string log = progress();
  EXPECT_EQ(occurrences(log, "Stroked PMI ["), 1) << log;
  EXPECT_EQ(occurrences(log, "Non stroked PMI ["), 13) << log;
  EXPECT_EQ(occurrences(log, "has stoked data"), 1) << log;
}

// The midpoint rule over 0..1 with 100000 steps.
template <class F>
double integral(F f) {
  const int n = 100000;
  double sum = 0;
  for (int i = 0; i < n; i++) sum += f((i + 0.5) / n) / n;
  return sum;
}

// The area of the written mass properties (square metres), or -1.
double written_area(const std::string &text) {
  size_t at = text.find("massPropertyDouble");
  at = at == std::string::npos ? at : text.find(" area=", at);
  return at == std::string::npos ? -1 : std::stod(text.substr(at + 6));
}

// Faces on a B-spline surface, an extrusion, a torus and a surface of
// revolution whose edges bring only their 3-D curves keep their loops: their
// parameter-space curves are made from the edges, and they reach the
// geometry file with meshes whose area is the surfaces'.
TEST_F(QuenbyQxTest, FacesOffPlanesBoundedBy3DCurvesAreWrittenWhole) {
  write_brep_recipe();
  std::string input = bundled_sample("curved_sheet.catpart.vwr");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  EXPECT_EQ(progress().find("not built yet"), std::string::npos) << progress();
  ASSERT_EQ(output_files(".ol"), 1);
  KitCommandResult dump = read_ol("out/curved_sheet.ol");
  ASSERT_EQ(dump.status, 0) << dump.output;
  const std::string &text = dump.output;
  auto count = [&](const std::string &what) { return occurrences(text, what); };
  // Four faces with meshes, each with one loop whose coedges all carry a
  // parameter-space curve.
  EXPECT_EQ(count("      face appearance="), 4) << text;
  EXPECT_EQ(count("        polyform type="), 4) << text;
  EXPECT_EQ(count("  loop outer="), 4) << text;
  EXPECT_GE(count("    coedge edge="), 16) << text;
  EXPECT_EQ(count(" ps=-1,"), 0) << text;
  // The sheets' areas in square millimetres: the B-spline sheet x = 10u,
  // y = 5v, z = 4u(1 - u) + v; the extrusion by 4 of a parabola of length
  // 5(sqrt 2 + asinh 1); a quarter of the torus (30, 3) over a quarter of its
  // tube; a quarter turn of a line of length sqrt 40 at radii 20 to 22.
  const double pi = 3.14159265358979323846;
  const double bspline = integral([](double u) {
    const double slope = 4 - 8 * u;
    return std::sqrt(25 * slope * slope + 2600);
  });
  const double extrusion = 4 * 5 * (std::sqrt(2.0) + std::asinh(1.0));
  const double torus = pi / 2 * 3 * (30 * pi / 2 + 3);
  const double revolution = pi / 2 * 21 * std::sqrt(40.0);
  const double exact = (bspline + extrusion + torus + revolution) * 1e-6;
  EXPECT_NEAR(written_area(text), exact, 0.01 * exact) << text;
}

// Sheets on a cylinder, a cone from its apex, a hemisphere, a torus and a
// B-spline surface, bounded by 3-D edges only (seams used twice, degenerate
// edges at the apex and the pole): every face is written with a parameter-
// space curve on every coedge, and the meshes' area is the surfaces' within
// what the chord height allows.
TEST_F(QuenbyQxTest, FacesOnClosedAndDegenerateSurfacesAreWrittenWithTheirLoops) {
  write_brep_recipe();
  std::string input = bundled_sample("analytic_sheets.catpart.vwr");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  const std::string log = progress();
  EXPECT_EQ(log.find("omitted"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error in generation of face"), std::string::npos) << log;
  ASSERT_EQ(output_files(".ol"), 1);
  KitCommandResult dump = read_ol("out/analytic_sheets.ol");
  ASSERT_EQ(dump.status, 0) << dump.output;
  const std::string &text = dump.output;
  auto count = [&](const std::string &what) { return occurrences(text, what); };
  EXPECT_EQ(count("      face appearance="), 5) << text;
  EXPECT_EQ(count("        polyform type="), 5) << text;
  EXPECT_EQ(count("  loop outer="), 5) << text;
  EXPECT_EQ(count("    coedge edge="), 20) << text;
  // Each coedge has its curve on the surface's primary or secondary form.
  EXPECT_EQ(count(" ps=-1,-1"), 0) << text;
  const double pi = 3.14159265358979323846;
  // The B-spline sheet's cross-section, the parabola (0, 0) (5, 3) (10, 0).
  const double parabola = integral([](double t) { return std::hypot(10.0, 6 - 12 * t); });
  struct sheet {
    double area, boundary, radius;
  } sheets[] = {
      {100 * pi, 20 * pi + 20, 5},          // cylinder
      {20 * pi, 8 * pi + 10, 4},            // cone
      {50 * pi, 15 * pi, 5},                // hemisphere
      {6 * pi * (5 * pi + 3), 49 * pi, 3},  // torus
      {5 * parabola, 2 * parabola + 10, 8}, // B-spline
  };
  // The chord height (metres) is the last shape tolerance.
  size_t at = text.find("shapeTolerances");
  at = at == std::string::npos ? at : text.find("values=", at);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string values = text.substr(at + 7, text.find('\n', at) - at - 7);
  const double h = std::stod(values.substr(values.rfind(',') + 1)) * 1000;
  EXPECT_GT(h, 0);
  double exact = 0, allowed = 0;
  for (const sheet &s : sheets) {
    exact += s.area;
    allowed += 1e-4 * s.area + h * s.boundary + 2 * h / s.radius * s.area;
  }
  EXPECT_NEAR(written_area(text) * 1e6, exact, allowed) << text;
}

// A face the default fix-up can neither repair nor write as read (a plane
// face of the holed block from another CAD system, its loops gone) costs
// only itself: the job ends with -11, the face named in the progress file,
// and the structure and geometry files hold the rest of the model.
TEST_F(QuenbyQxTest, AFaceTheFixUpCannotRepairCostsOnlyItself) {
  write_brep_recipe();
  write("recipe/quenby_qx.qxr", read(path("recipe/quenby_qx.qxr")) + "adapter/outputAssembly=1\n");
  const std::string sample = bundled_sample("block_with_hole.catpart.vwr", "as_read_");
  ASSERT_FALSE(sample.empty());
  gco_block block{};
  read_gco_file(sample.c_str(), &block);
  ASSERT_GT(block.count, 0);
  block.source_code = 23;
  int broken = -1;
  for (int id = 0; id < block.count && broken < 0; ++id) {
    gco_face *face = gco_live_body<gco_face>(&block, id, GCO_FACE);
    if (!face || block.slots[face->surfid].header->type != GCO_PLANE) continue;
    for (int k = 0; k < gco_face_entry_count(face); ++k)
      if (face->edgecurve && face->edgecurve[k]) free_pcurve(&face->edgecurve[k]);
    face->ndom = 0;
    broken = id;
  }
  ASSERT_GE(broken, 0);
  const std::string input = path("holed.catpart.vwr");
  ASSERT_EQ(write_gco_file(input.c_str(), 1, block.slots, block.count), 0);
  free_gco_block(&block);
  std::string text = read(input);
  const std::string catia = "CAD_CODE,105,1,34,";
  ASSERT_NE(text.find(catia), std::string::npos);
  text.replace(text.find(catia), catia.size(), "CAD_CODE,105,1,23,");
  write("holed.catpart.vwr", text);

  KitCommandResult result = run({input});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, -11, "One or more faces omitted")) << progress();
  const std::string log = progress();
  // Named as read, and again as the single-face solid split off it.
  EXPECT_NE(log.find("Face [" + std::to_string(broken) + "] of solid"), std::string::npos) << log;
  EXPECT_NE(log.find("Invalid Face omitted - GCO ID ["), std::string::npos) << log;
  EXPECT_EQ(output_files(".qxs"), 1);
  ASSERT_EQ(output_files(".ol"), 1);
  KitCommandResult dump = read_ol("out/holed.ol");
  ASSERT_EQ(dump.status, 0) << dump.output;
  // The other five planes and the hole's wall (in its halves, cut at the
  // cylinder's seams), each with its mesh.
  const int faces = occurrences(dump.output, "      face appearance=");
  EXPECT_GE(faces, 6) << dump.output;
  EXPECT_EQ(occurrences(dump.output, "        polyform type="), faces) << dump.output;
}

// A shape file that cannot be written (its name is taken by a directory)
// fails the conversion instead of ending it as a success.
TEST_F(QuenbyQxTest, AShapeFileThatCannotBeWrittenFailsTheConversion) {
  write_brep_recipe();
  std::string input = bundled_sample("block_with_hole.catpart.vwr");
  ASSERT_FALSE(input.empty());
  std::filesystem::create_directories(path("out/block_with_hole.ol"));
  KitCommandResult result = run({input});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(summary(), summary_line(input, -7, "Write Error"));
  EXPECT_NE(progress().find("Failed to write the shape files of"), std::string::npos) << progress();
}

// Work that fails part-way reaches the completion code while what could be
// done is still written (a face that cannot be meshed fails its shape the
// same way, see the shapes tests): primitive sweeps whose
// profiles do not close (healed or not, the pipe beside them is written, and
// no solid with vertices off their curves is built), an entity file cut
// short (the surfaces read before the cut are written) and details that each
// contain themselves (nothing is left to write).
TEST_F(QuenbyQxTest, FailuresReachTheCompletionCodeAndTheRestIsWritten) {
  const std::string primitives = bundled_sample("primitives.catpart.vwr");
  const std::string wireframe = read(bundled_sample("wireframe.catpart.vwr"));
  ASSERT_FALSE(primitives.empty());
  ASSERT_GT(wireframe.size(), 1500u);
  const std::string cut = write("cut.CATPart", wireframe.substr(0, 1500));
  std::string details = "RKC GCO ,9,3,1\n";
  for (int id = 0; id < 3; ++id)
    details += "#" + std::to_string(id) + ",0,-1,2,35,0,109,0,121,121,110,10,0,1,0\n3,1," +
               std::to_string(id) + "\n";
  const std::string looped = write("looped.CATPart", details);
  struct Case {
    std::string input, recipe_lines;
    int code;
    const char *text;
    std::string said;
    int faces; // written to the geometry file; -1: no geometry file
  } cases[] = {
      {primitives, "", -7, "Write Error",
       "Error - primitive solid [12]: its profile does not close: curve 3 ends 30", 10},
      {primitives, "adapter/additionalOptions=heal_data\n", -7, "Write Error",
       "Error - primitive solid [10]: its profile does not close", 10},
      {cut, "", -6, "Read Error",
       "The entity file [" + path("out/cut.vwr") + "] was not read completely", 3},
      {looped, "", -6, "Read Error", "Error - gco id 2 contains itself through gco id 2", -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::filesystem::remove_all(path("out"));
    write_brep_recipe();
    write("recipe/quenby_qx.qxr", read(path("recipe/quenby_qx.qxr")) + c.recipe_lines);
    KitCommandResult result = run({c.input});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(summary(), summary_line(c.input, c.code, c.text));
    EXPECT_NE(progress().find(c.said), std::string::npos) << progress();
    EXPECT_EQ(progress().find("not on curve"), std::string::npos) << progress();
    EXPECT_EQ(output_files(".ol"), c.faces < 0 ? 0 : 1);
    if (c.faces < 0) continue;
    std::string name = std::filesystem::path(c.input).filename().string();
    name = name.substr(0, name.find('.'));
    KitCommandResult dump = read_ol("out/" + name + ".ol");
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_EQ(occurrences(dump.output, "      face appearance="), c.faces) << dump.output;
    EXPECT_GT(occurrences(dump.output, "        polyform type="), 0) << dump.output;
  }
}

// Work that did not happen ends the run with a non-zero exit: a job file the
// frame refuses (no conversion runs, so no completion code says so).
// The full fix-up validates the holed block's faces (the hole's wall is cut
// at its seams) and the run completes.
TEST_F(QuenbyQxTest, TheFullFixUpCompletes) {
  const std::string holed = bundled_sample("block_with_hole.catpart.vwr");
  ASSERT_FALSE(holed.empty());
  write_brep_recipe();
  write("recipe/quenby_qx.qxr",
        read(path("recipe/quenby_qx.qxr")) + "adapter/additionalOptions=v5_fixup\n");
  KitCommandResult result = run({holed});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(summary(), summary_line(holed, 0, "Completed with no errors")) << progress();
}

TEST_F(QuenbyQxTest, WorkThatDidNotHappenFailsTheRun) {
  write("job.xml", "<job/>\n");
  write("job.zip", "not a zip\n");
  struct Case {
    const char *name;
    std::vector<std::string> words;
    const char *expected; // in the standard error or the progress file
  } cases[] = {
      {"job file", {"-j", path("job.xml")}, "Error:13035"},
      {"zipped job", {"-j", "-jzip", path("job.zip")}, "Error:13049"},
      {"missing job file", {"-j", path("absent.xml")}, "Error:13035"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(path("out"));
    std::filesystem::remove(progress_path());
    KitCommandResult result = run(c.words);
    EXPECT_NE(result.status, 0) << result.output;
    std::string said = read(path("stderr.log")) + result.output + progress();
    EXPECT_NE(said.find(c.expected), std::string::npos) << said;
  }
}

// A level of detail made of each mesh object's convex hull is written like
// any other level.
TEST_F(QuenbyQxTest, ABoundingVolumeLevelCompletes) {
  const std::string holed = bundled_sample("block_with_hole.catpart.vwr");
  ASSERT_FALSE(holed.empty());
  write_brep_recipe();
  write("recipe/quenby_qx.qxr", read(path("recipe/quenby_qx.qxr")) +
                                    "adapter/lod=s\nlod/s/lodNo=2\nlod/s/lodType0=1\n"
                                    "lod/s/lodType1=2\nlod/s/lodBnde1=1\nlod/s/noth=0\n"
                                    "lod/s/bbox=0\n");
  KitCommandResult result = run({holed});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(summary(), summary_line(holed, 0, "Completed with no errors")) << progress();
}

// A run of two conversions writes the second exactly as a run of it alone:
// nothing the writer's passes keep leaks from one job into the next.
TEST_F(QuenbyQxTest, TheSecondOfTwoJobsIsWrittenAsAFreshRunWritesIt) {
  write_brep_recipe();
  write("recipe/quenby_qx.qxr",
        read(path("recipe/quenby_qx.qxr")) + "adapter/additionalOptions=surf_check expand_part\n");
  const std::string first = bundled_sample("block_with_hole.catpart.vwr");
  const std::string second = bundled_sample("block_pair.catproduct.vwr");
  ASSERT_FALSE(first.empty() || second.empty());
  auto outputs = [this]() {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &entry : std::filesystem::directory_iterator(path("out")))
      if (entry.path().filename().string().rfind("block_pair", 0) == 0 ||
          entry.path().extension() == ".ol")
        files.emplace_back(entry.path().filename().string(), read(entry.path().string()));
    std::sort(files.begin(), files.end());
    files.emplace_back("surface check log", read(progress_path() + "_surf_check.log"));
    return files;
  };
  KitCommandResult alone = run({second});
  ASSERT_EQ(alone.status, 0) << progress();
  const auto fresh = outputs();
  std::filesystem::remove_all(path("out"));
  std::filesystem::remove(progress_path());
  KitCommandResult both = run({first, second});
  EXPECT_EQ(both.status, 0) << progress();
  std::filesystem::remove(path("out/block_with_hole.qxs"));
  std::filesystem::remove(path("out/block_with_hole.ol"));
  const auto after = outputs();
  ASSERT_EQ(after.size(), fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(after[i].first, fresh[i].first);
    EXPECT_TRUE(after[i].second == fresh[i].second) << fresh[i].first;
  }
  EXPECT_NE(fresh.back().second.find("SUCCESSFUL : No Surface check issues"), std::string::npos)
      << fresh.back().second;
}

TEST_F(QuenbyQxTest, OptionWordsFromTheOptionFileAndTheProgramsOwnWords) {
  std::string input = bundled_sample("block_pair.catproduct.vwr");
  ASSERT_FALSE(input.empty());
  write("home/rk_cfile.bj", "* the user's options\nquiet\ninfo\n");
  std::string own_progress = path("own progress.log");
  KitCommandResult result =
      run({input, "progress_file", own_progress}, "RK_QNB_JYW_KEEP_VWR_FILE=1");
  EXPECT_EQ(result.status, 0);
  std::string text = read(own_progress);
  EXPECT_EQ(text.find("Morvane Solutions Ltd"), std::string::npos) << "quiet: no run header";
  EXPECT_NE(text.find("CMD LINE : (RD) "), std::string::npos) << "info messages are on";
  EXPECT_FALSE(std::filesystem::exists(progress_path()));
  EXPECT_NE(summary().find("," + own_progress + "\n"), std::string::npos);
  EXPECT_EQ(output_files(".vwr"), 1); // kept on request
}

TEST_F(QuenbyQxTest, HelpIsNoFailedJob) {
  KitCommandResult result = run({"-h"});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(read(path("stderr.log")).find("Morvane Solutions Ltd Qnb to RodoZora translator."),
            std::string::npos);
}

// The saved views of a part become views with model view states: the camera
// view with its zoom from the view angle and target distance and its section
// plane, the capture without camera with its state only; every author-state
// file passes xmllint.
TEST_F(QuenbyQxTest, SavedViewsBecomeViewsWithCamerasAndSections) {
  write("recipe/quenby_qx.qxr", "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
                                    "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\n"
                                    "adapter/outputAssembly=1\nadapter/outputAuthorState=1\n");
  std::string input = bundled_sample("views.catpart.vwr");
  ASSERT_FALSE(input.empty());
  KitCommandResult result = run({input});
  EXPECT_EQ(result.status, 0) << progress();
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors"));
  std::string states;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(path("out"), error))
    if (entry.path().extension() == ".qxa") {
      EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(entry.path().string())).c_str()),
                0);
      states += read(entry.path().string());
    }
  for (const char *text :
       {"<set name=\"ASSY-VIEW-Front\"", "<view name=\"ASSY-VIEW-Front\">",
        "<viewport w=\"0.115470\" h=\"0.115470\"/>", "<section name=\"Section_VIEW-Front\"",
        "<point x=\"0.000000\" y=\"0.000000\" z=\"0.005000\"/>", "<set name=\"ASSY-NO-CAMERA-Top\"",
        "Morvane Solutions defined View State"})
    EXPECT_NE(states.find(text), std::string::npos) << text << "\n" << states;
  EXPECT_EQ(states.find("Section_NO-CAMERA-Top"), std::string::npos);
  EXPECT_NE(progress().find("Warning! No Camera Target found for Model View Top"),
            std::string::npos);
}

} // namespace

namespace {

// Primitive solids converted end to end: they become solids whose faces
// reach the geometry file, and their meshes enclose the swept volumes within
// the chord allowance (the chord height over the swept area, as for the
// real models).
class PrimitiveSolidsTest : public QuenbyQxTest {
 protected:
  struct measured {
    int faces = 0, meshed = 0;
    double volume = 0, chord = 0;
  };

  // Converts the entity file and measures its geometry file through the
  // real-model test's reader.
  measured convert(const std::string &input, const std::string &name,
                   const std::string &environment = "") {
    write_brep_recipe();
    KitCommandResult result = run({input}, environment);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(summary().find(summary_line(input, 0, "Completed with no errors")), std::string::npos)
        << progress();
    write("volume.py",
          "import importlib.util, sys\n"
          "spec = importlib.util.spec_from_file_location('real', sys.argv[1])\n"
          "real = importlib.util.module_from_spec(spec)\n"
          "spec.loader.exec_module(real)\n"
          "faces, _, chords, _ = real.read_geometry([sys.argv[2]])\n"
          "tris = [p for m in faces.values() for p, _ in m.triangles]\n"
          "volume = sum(real.dot(p[0], real.cross(p[1], p[2])) / 6.0 for p in tris)\n"
          "print(len(faces), sum(1 for m in faces.values() if m.triangles), volume,"
          " min(chords))\n");
    KitCommandResult run_script =
        kitRunCommand("/usr/bin/python3 " + kitShellQuote(path("volume.py")) + " " +
                      kitShellQuote(std::string(KIT_SOURCE_DIR) +
                                    "/tests/translator/program/real_models_test.py") +
                      " " + kitShellQuote(path("out/" + name + ".ol")));
    EXPECT_EQ(run_script.status, 0) << run_script.output;
    measured m;
    std::istringstream words(run_script.output);
    words >> m.faces >> m.meshed >> m.volume >> m.chord;
    return m;
  }

  // A part of the primitive that build adds, written as an entity file.
  measured convert_part(const std::string &name, const std::function<void(gco_block *)> &build) {
    gco_block block{nullptr, 0, 0, 10};
    gco_fixture_design(&block, name.c_str());
    build(&block);
    const std::string input = path(name + ".catpart.vwr");
    EXPECT_EQ(write_gco_file(input.c_str(), 1, block.slots, block.count), 0);
    free_gco_block(&block);
    return convert(input, name);
  }

  static void expect_volume(const measured &m, double exact, double area) {
    EXPECT_NEAR(m.volume, exact, m.chord * area + 1e-4 * exact) << "chord " << m.chord;
  }
};

constexpr double kPi = 3.14159265358979323846;

// The bundled part: a pad with a square hole and a pipe standing on it.
TEST_F(PrimitiveSolidsTest, TheSweptSampleConvertsWithEveryFace) {
  std::string input = bundled_sample("swept.catpart.vwr");
  ASSERT_FALSE(input.empty());
  const measured m = convert(input, "swept");
  // The pad: two ends and eight sides; the pipe: two ends and two half walls.
  EXPECT_EQ(m.faces, 14);
  EXPECT_EQ(m.meshed, 14);
  const double pad = 40 * 30 * 8 - 10 * 10 * 8, pipe = kPi * 4 * 4 * 30;
  expect_volume(m, pad + pipe, 2 * (1200 - 100) + 180 * 8 + 2 * kPi * 16 + 2 * kPi * 4 * 30);
}

TEST_F(PrimitiveSolidsTest, LinearSweeps) {
  const measured up = convert_part("pad", [](gco_block *b) {
    gco_fixture_linear_sweep(b,
                             {gco_fixture_profile_loop(b, {{0, 0}, {20, 0}, {20, 10}, {0, 10}}),
                              gco_fixture_profile_loop(b, {{5, 2}, {5, 8}, {15, 8}, {15, 2}})},
                             0, 6, 1);
  });
  EXPECT_EQ(up.meshed, 10);
  expect_volume(up, (200 - 60) * 6, 2 * 140 + 6 * (60 + 32));
  // Swept against the profile's normal, between its planes.
  const measured down = convert_part("pocket", [](gco_block *b) {
    gco_fixture_linear_sweep(b, {gco_fixture_profile_loop(b, {{0, 0}, {20, 0}, {20, 10}, {0, 10}})},
                             0, -6, 1);
  });
  EXPECT_EQ(down.meshed, 6);
  expect_volume(down, 200 * 6, 2 * 200 + 6 * 60);
}

TEST_F(PrimitiveSolidsTest, Pipes) {
  const double slant = std::sqrt(300.0);
  const measured hollow = convert_part("tube", [](gco_block *b) {
    const int line =
        gco_fixture_add(b, 3, create_string(302, 0.0, 0.0, 0.0, 10.0, 10.0, 10.0, 304), 'g');
    gco_fixture_pipe(b, {line}, 3, 1, 0.1);
  });
  EXPECT_EQ(hollow.meshed, 6);
  expect_volume(hollow, kPi * (9 - 1) * slant, 2 * kPi * (3 + 1) * slant + 2 * kPi * 8);
  // Pappus: a disc of radius 2 about a circle of radius 20.
  const measured ring = convert_part("ring", [](gco_block *b) {
    const double vertex[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const int first = gco_fixture_add(b, 2, create_conic(200, vertex, 20.0, 0.0, kPi, orient), 'g');
    const int second =
        gco_fixture_add(b, 2, create_conic(200, vertex, 20.0, kPi, 2 * kPi, orient), 'g');
    gco_fixture_pipe(b, {first, second}, 2, 0, 0.1);
  });
  EXPECT_EQ(ring.meshed, 4);
  expect_volume(ring, kPi * 4 * 2 * kPi * 20, 2 * kPi * 2 * 2 * kPi * 20);
  // A cubic centre line of evenly spaced points: a cylinder of its length.
  const measured cubic = convert_part("cubic", [](gco_block *b) {
    const double net[16] = {0, 0, 0, 1, 0, 10, 10, 1, 0, 20, 20, 1, 0, 30, 30, 1};
    const double knots[6] = {0, 0, 0, 1, 1, 1}, origin[3] = {0, 0, 0}, extents[2] = {0, 1};
    const int line = gco_fixture_add(
        b, 6, create_pcurve(702, 3, 4, net, knots, origin, 0, extents, 0, 0, 0, 0, 0), 'g');
    gco_fixture_pipe(b, {line}, 2, 0, 0.1);
  });
  EXPECT_EQ(cubic.meshed, 4);
  const double length = std::sqrt(1800.0);
  expect_volume(cubic, kPi * 4 * length, 2 * kPi * 2 * length + 2 * kPi * 4);
}

TEST_F(PrimitiveSolidsTest, RotationalSweepsByPappus) {
  // A 5 x 4 rectangle 5 to 10 from the axis: area 20, centroid at 7.5.
  struct turn_case {
    double turn;
    int faces;
  };
  for (const turn_case &c : {turn_case{2 * kPi, 8}, turn_case{1.5 * kPi, 10}, turn_case{kPi, 6},
                             turn_case{kPi / 2, 6}}) {
    SCOPED_TRACE(c.turn);
    const std::string name = "turn" + std::to_string(c.faces) + std::to_string(int(c.turn * 100));
    const measured m = convert_part(name, [&](gco_block *b) {
      gco_fixture_rotational_sweep(
          b, gco_fixture_profile_loop(b, {{5, 0}, {10, 0}, {10, 4}, {5, 4}}, true), 0, c.turn);
    });
    EXPECT_EQ(m.meshed, c.faces);
    const double caps = c.turn < 2 * kPi - 0.01 ? 2 * 20 : 0;
    expect_volume(m, c.turn * 7.5 * 20, c.turn * (10 + 5) * 4 + c.turn * 7.5 * 10 + caps);
  }
}

TEST_F(PrimitiveSolidsTest, OpenProfilesByPappus) {
  // Profiles closed by the axis: the region between the chain and the axis
  // turns about it (area A, centroid at distance d: volume turn x d x A).
  struct open_case {
    std::vector<std::pair<double, double>> chain;
    double turn, area, centroid, surface;
  };
  const double r = 5, h = 4;
  for (const open_case &c :
       {open_case{{{0, 0}, {r, 0}, {r, h}, {0, h}}, 2 * kPi, r * h, r / 2, 2 * kPi * r * (r + h)},
        open_case{{{0, 0}, {r, 0}, {r, h}, {0, h}},
                  kPi / 2,
                  r * h,
                  r / 2,
                  kPi / 2 * r * (r + h) + 2 * r * h},
        open_case{
            {{0, 0}, {r, 0}, {r, h}}, 1.5 * kPi, r * h, r / 2, 1.5 * kPi * r * (r + h) + 2 * r * h},
        open_case{{{5, 0}, {10, 0}, {10, h}}, 2 * kPi, 10 * h, 5, 2 * kPi * 10 * (10 + h)}}) {
    SCOPED_TRACE(std::to_string(c.chain.size()) + " corners, turn " + std::to_string(c.turn));
    const measured m = convert_part("open", [&](gco_block *b) {
      gco_fixture_rotational_sweep(b, gco_fixture_profile_chain(b, c.chain, true), 0, c.turn, 0);
    });
    expect_volume(m, c.turn * c.centroid * c.area, c.surface);
  }
  // A pole-to-pole half circle turned once: a sphere.
  const measured sphere = convert_part("sphere", [](gco_block *b) {
    const double vertex[3] = {0, 0, 0}, orient[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const int arc =
        gco_fixture_add(b, 2, create_conic(200, vertex, 5.0, -kPi / 2, kPi / 2, orient), 'g');
    gco_fixture_rotational_sweep(b, {arc}, 0, 2 * kPi, 0);
  });
  EXPECT_EQ(sphere.meshed, 2);
  expect_volume(sphere, 4.0 / 3 * kPi * 125, 4 * kPi * 25);
}

// The swept sample doubled, mirrored and moved as primitives converts to what
// converting it first and moving its solids gives: the written meshes enclose
// eight times its volume, facing outward, in the same box.
class MovedPrimitivesTest : public PrimitiveSolidsTest {
 protected:
  // x and y exchanged (a mirror), doubled, and moved along x.
  static constexpr double kM[12] = {0, -2, 0, -2, 0, 0, 0, 0, 2, 100, 0, 0};
  static constexpr double kR[12] = {0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0};

  // The sample moved as primitives, or converted first and moved as solids
  // (then written without its primitives being converted a second time).
  measured convert_moved(const std::string &name, bool convert_first) {
    gco_block block{nullptr, 0, 0, 10};
    gco_fixture_swept_part(&block);
    if (convert_first) convert_prim_solids(&block);
    const int type = convert_first ? GCO_BREP : GCO_PSOL;
    for (int id = 0; id < block.count; ++id) {
      const gco_data &slot = block.slots[id];
      if (slot.status >= 0 && slot.header && slot.header->type == type &&
          slot.header->dependency == 'n') {
        EXPECT_EQ(transform_entity(&block, id, kM, kR, 2.0, -8.0), 0);
      }
    }
    const std::string input = path(name + ".catpart.vwr");
    EXPECT_EQ(write_gco_file(input.c_str(), 1, block.slots, block.count), 0);
    free_gco_block(&block);
    return convert(input, name, convert_first ? "RK_DISABLE_PRIMSOL_WR=1" : "");
  }

  // The box of the written triangles: x, y, z lows, then highs.
  std::vector<double> box_of(const std::string &name) {
    write("box.py",
          "import importlib.util, sys\n"
          "spec = importlib.util.spec_from_file_location('real', sys.argv[1])\n"
          "real = importlib.util.module_from_spec(spec)\n"
          "spec.loader.exec_module(real)\n"
          "faces, _, _, _ = real.read_geometry([sys.argv[2]])\n"
          "ps = [q for m in faces.values() for p, _ in m.triangles for q in p]\n"
          "print(*[min(q[k] for q in ps) for k in range(3)], *[max(q[k] for q in ps) for k in "
          "range(3)])\n");
    KitCommandResult run_script =
        kitRunCommand("/usr/bin/python3 " + kitShellQuote(path("box.py")) + " " +
                      kitShellQuote(std::string(KIT_SOURCE_DIR) +
                                    "/tests/translator/program/real_models_test.py") +
                      " " + kitShellQuote(path("out/" + name + ".ol")));
    EXPECT_EQ(run_script.status, 0) << run_script.output;
    std::vector<double> box(6, 0.0);
    std::istringstream words(run_script.output);
    for (double &v : box) words >> v;
    return box;
  }
};

TEST_F(MovedPrimitivesTest, MovedBeforeConversionIsMovedAfterIt) {
  const measured moved = convert_moved("moved", false);
  const std::vector<double> moved_box = box_of("moved");
  const measured converted = convert_moved("converted", true);
  const std::vector<double> converted_box = box_of("converted");
  EXPECT_EQ(moved.faces, 14);
  EXPECT_EQ(moved.meshed, converted.meshed);
  const double pad = 40 * 30 * 8 - 10 * 10 * 8, pipe = kPi * 4 * 4 * 30;
  const double area = 2 * (1200 - 100) + 180 * 8 + 2 * kPi * 16 + 2 * kPi * 4 * 30;
  // Eight times the volume and four times the area.
  expect_volume(moved, 8 * (pad + pipe), 4 * area);
  expect_volume(converted, 8 * (pad + pipe), 4 * area);
  // The pad spans x 0..40, y 0..30, z 0..8 and the pipe reaches z 38: a
  // point goes to (100 - 2y, -2x, 2z).
  const double box[6] = {40, -80, 0, 100, 0, 76};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(moved_box[k], box[k], 0.05) << k;
    EXPECT_NEAR(converted_box[k], moved_box[k], 2 * std::max(moved.chord, converted.chord)) << k;
  }
}

} // namespace

namespace {

// Rendered annotations converted end to end and read back by the independent
// reader: their markups with names, ids, references, properties, colours and
// the geometry their frames place, the flat-to-screen note as a floating
// markup, the views' annotation entries, and pictures of each annotation
// against reviewed references.
class RenderedPmiTest : public QuenbyQxTest {
 protected:
  using point = std::array<double, 3>;
  struct ol_markup {
    std::string head;
    std::map<std::string, std::string> attrs;
    std::set<std::string> refs;
    std::vector<std::string> props;
    std::vector<std::vector<point>> lines;
    std::vector<point> corners;
    std::set<int> appearances;
  };
  // What the fixture says of one annotation.
  struct annotation {
    int slot;
    std::string id, name, type;
    bool fts;
    point origin;
    int colour;
    std::set<std::string> faces;
    const gco_dimension2 *body;
  };
  gco_block block{};
  std::vector<annotation> expected;

  void SetUp() override {
    QuenbyQxTest::SetUp();
    ASSERT_EQ(gco_fixture_rendered_pmi_part(&block), 0);
    for (int slot = 0; slot < block.count; ++slot) {
      const gco_data &s = block.slots[slot];
      if (s.status < 0 || !s.header || s.header->type != GCO_DIMENSION2 || s.header->mark == 'n')
        continue;
      const auto *d = static_cast<const gco_dimension2 *>(s.body);
      annotation a{slot, text(slot, 30330), text(slot, 1001), text(slot, 44440), false, {}, 0, {},
                   d};
      a.fts = has(slot, 30314);
      a.origin = {d->text[0]->origin.x, d->text[0]->origin.y, d->text[0]->origin.z};
      a.colour = d->text[0]->stxt[0]->params.colour;
      a.faces = faces_of(slot);
      expected.push_back(a);
    }
    ASSERT_EQ(expected.size(), 4u);
  }
  void TearDown() override { free_gco_block(&block); }

  // The faces the annotation's association list names ("Face_" and the slot
  // of the face whose source id it gives).
  std::set<std::string> faces_of(int slot) const {
    std::set<std::string> faces;
    std::istringstream list(text(slot, 8884));
    for (std::string kind, value; std::getline(list, kind, ',') && std::getline(list, value, ',');)
      for (int k = 0; k < block.count; ++k)
        if (block.slots[k].status == std::stoi(value) && block.slots[k].header->type == GCO_FACE)
          faces.insert("Face_" + std::to_string(k));
    return faces;
  }

  std::string text(int slot, int key) const {
    const attribute_list *list = block.slots[slot].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == key && list->items[i].value_type == 't')
        return list->items[i].values[0].t;
    return "";
  }
  bool has(int slot, int key) const {
    const attribute_list *list = block.slots[slot].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == key) return true;
    return false;
  }

  static std::vector<point> points_of(const std::string &text) {
    std::vector<point> out;
    for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
      point p{};
      std::sscanf(text.c_str() + at, "(%lf,%lf,%lf)", &p[0], &p[1], &p[2]);
      out.push_back(p);
    }
    return out;
  }
  // The markups of the canonical dump: planar ones are face records without
  // appearance, floating ones note records.
  static std::vector<ol_markup> markups_of(const std::string &dump) {
    std::vector<ol_markup> out;
    std::istringstream lines(dump);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
      const size_t indent = line.find_first_not_of(' ');
      const std::string body = line.substr(indent == std::string::npos ? 0 : indent);
      if (indent == 6) {
        inside = body.rfind("face appearance=-1 ", 0) == 0 || body.rfind("note ", 0) == 0;
        if (inside) out.push_back(ol_markup{body, {}, {}, {}, {}, {}, {}});
        continue;
      }
      if (!inside || indent < 6) {
        inside = inside && indent > 6;
        continue;
      }
      ol_markup &m = out.back();
      if (body.rfind("attributeUse attribute=", 0) == 0) {
        const size_t values = body.find(" values=");
        m.attrs[body.substr(23, values - 23)] = body.substr(values + 8);
      } else if (body.rfind("reference ", 0) == 0) {
        m.refs.insert(body.substr(body.find("names=") + 6));
      } else if (body.rfind("property ", 0) == 0) {
        m.props.push_back(body);
      } else if (body.rfind("polyline ", 0) == 0) {
        m.lines.push_back(points_of(body));
      } else if (body.rfind("triangle ", 0) == 0) {
        for (const point &p : points_of(body)) m.corners.push_back(p);
      } else if (body.rfind("mesh ", 0) == 0) {
        m.appearances.insert(std::stoi(body.substr(body.find(" appearance=") + 12)));
      }
    }
    return out;
  }
  static std::vector<std::string> appearance_names(const std::string &dump) {
    std::vector<std::string> names;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("  appearance name=", 0) == 0)
        names.push_back(line.substr(18, line.find(' ', 18) - 18));
    return names;
  }
  static bool near(const point &a, const point &b) {
    return std::fabs(a[0] - b[0]) < 1e-6 && std::fabs(a[1] - b[1]) < 1e-6 &&
           std::fabs(a[2] - b[2]) < 1e-6;
  }
  // A point of the annotation's plane, placed by its frame, in metres.
  static point placed(const annotation &a, double x, double y, double z = 0) {
    return {(a.origin[0] + x) / 1000, (a.origin[1] + y) / 1000, (a.origin[2] + z) / 1000};
  }

  // The lines, arcs and fills the annotation's markups must draw, against
  // what they hold.
  void expect_geometry(const annotation &a, const std::vector<const ol_markup *> &mine) {
    std::vector<std::vector<point>> lines;
    std::vector<point> corners;
    for (const ol_markup *m : mine) {
      lines.insert(lines.end(), m->lines.begin(), m->lines.end());
      corners.insert(corners.end(), m->corners.begin(), m->corners.end());
    }
    size_t segments = 0, fills = 0;
    for (int i = 0; i < a.body->ngraphics; ++i) {
      const gco_dim2_graphics *g = a.body->graphics[i];
      if (a.fts && (g->type == 12 || g->sub_type == 4)) continue; // the text is floating
      if (g->sub_type == 0) {
        const gco_dim2_line &l = g->dim_graphics.dim_line;
        const point p = placed(a, l.start.x, l.start.y), q = placed(a, l.end.x, l.end.y);
        const bool drawn = std::any_of(lines.begin(), lines.end(), [&](const auto &pl) {
          return pl.size() == 2 &&
                 ((near(pl[0], p) && near(pl[1], q)) || (near(pl[0], q) && near(pl[1], p)));
        });
        EXPECT_TRUE(drawn) << a.name << " graphic " << i;
        ++segments;
      } else if (g->sub_type == 1) {
        // The arc's pieces: chords whose ends lie on its circle, closing it.
        const gco_dim2_arc &c = g->dim_graphics.dim_arc;
        const point centre = placed(a, c.origin.x, c.origin.y);
        size_t on = 0;
        for (const auto &pl : lines) {
          const bool fits = std::all_of(pl.begin(), pl.end(), [&](const point &p) {
            return std::fabs(std::hypot(p[0] - centre[0], p[1] - centre[1]) - c.radius / 1000) <
                   1e-6;
          });
          on += fits ? 1 : 0;
        }
        EXPECT_GE(on, 8u) << a.name;
        segments += on;
      } else if (g->sub_type == 4) {
        const auto *f = static_cast<const gco_fsol *>(block.slots[g->dim_graphics.dim_fsol].body);
        for (int v = 0; v < 3; ++v) {
          const point p = placed(a, f->verts[3 * v], f->verts[3 * v + 1], f->verts[3 * v + 2]);
          EXPECT_TRUE(std::any_of(corners.begin(), corners.end(),
                                  [&](const point &q) { return near(p, q); }))
              << a.name << " fill " << i;
        }
        ++fills;
      }
    }
    EXPECT_EQ(lines.size(), segments) << a.name;
    EXPECT_EQ(corners.size(), 3 * fills) << a.name;
  }

  // The <pmi id="..."/> entries of each model view state, by the set's name.
  std::map<std::string, std::set<std::string>> view_entries() const {
    std::map<std::string, std::set<std::string>> out;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path("out"), error)) {
      if (entry.path().extension() != ".qxa") continue;
      EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(entry.path().string())).c_str()),
                0);
      const std::string text = read(entry.path().string());
      std::string set;
      for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (text.compare(at, 10, "<set name=") == 0)
          set = text.substr(at + 11, text.find('"', at + 11) - at - 11);
        if (text.compare(at, 9, "<pmi id=\"") == 0)
          out[set].insert(text.substr(at + 9, text.find('"', at + 9) - at - 9));
      }
    }
    return out;
  }

  void convert_and_check(bool flip) {
    write("recipe/quenby_qx.qxr",
          "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
              "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/outputShape=1\n"
              "adapter/outputAssembly=1\nadapter/outputAuthorState=1\n"
              "adapter/outputAnnotPlanar=1\nadapter/outputAnnotFloat=1\n"
              "adapter/additionalOptions=write_pmi pmi_flat_to_screen" +
              std::string(flip ? " pmi_in_view_flip" : "") + "\n");
    const std::string input = bundled_sample("rendered_pmi.catpart.vwr");
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(run({input}).status, 0) << progress();
    EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors")) << progress();
    const KitCommandResult back = kitRunCommand(
        "/usr/bin/python3 " +
        kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py") +
        " --canonical " + kitShellQuote(path("out/rendered_pmi.ol")));
    ASSERT_EQ(back.status, 0) << back.output;
    const std::vector<ol_markup> markups = markups_of(back.output);
    const std::vector<std::string> appearances = appearance_names(back.output);
    std::set<std::string> ids, face_ids;
    for (const ol_markup &m : markups) ids.insert(m.attrs.at("!qxId"));
    {
      std::istringstream lines(back.output);
      for (std::string line; std::getline(lines, line);)
        if (line.find("attribute name=!qxId values=") != std::string::npos) {
          std::istringstream values(line.substr(line.find("values=") + 7));
          for (std::string v; std::getline(values, v, '|');)
            if (v.rfind("Face_", 0) == 0) face_ids.insert(v);
        }
    }
    EXPECT_EQ(markups.size(), 8u - (flip ? 0 : 3)) << back.output;
    for (const annotation &a : expected) {
      SCOPED_TRACE(a.name);
      std::vector<const ol_markup *> mine;
      const ol_markup *main = nullptr, *leader = nullptr;
      for (const ol_markup &m : markups) {
        if (m.attrs.at("!qxId") == a.id) main = &m;
        if (m.attrs.at("!qxId") == "Leader_" + a.id) leader = &m;
      }
      ASSERT_NE(main, nullptr);
      mine.push_back(main);
      if (flip || a.fts) {
        ASSERT_NE(leader, nullptr);
        mine.push_back(leader);
        EXPECT_EQ(leader->attrs.at("!qxName"), (a.fts ? "leader_" : "") + a.name);
        EXPECT_EQ(leader->head.rfind("face ", 0), 0u);
      } else {
        EXPECT_EQ(leader, nullptr);
      }
      EXPECT_EQ(main->attrs.at("!qxName"), a.name);
      EXPECT_EQ(main->attrs.at("!qxAEId"), "@0x" + a.id);
      EXPECT_EQ(main->attrs.at("!qxCATmild"), "0x" + a.id);
      EXPECT_EQ(main->attrs.at("!qxCATPmiType"), a.type);
      EXPECT_EQ(main->refs, a.faces);
      for (const std::string &face : a.faces) EXPECT_EQ(face_ids.count(face), 1u) << face;
      char colour[16];
      std::snprintf(colour, sizeof colour, "C%06x", a.colour);
      for (const ol_markup *m : mine)
        for (int n : m->appearances) EXPECT_EQ(appearances.at(n), colour);
      if (a.fts) {
        const point anchor =
            points_of("(" + main->head.substr(11, main->head.find(' ', 11) - 11) + ")")[0];
        EXPECT_TRUE(near(anchor, placed(a, 0, 0))) << main->head;
        EXPECT_NE(main->head.find("text=HOLE"), std::string::npos) << main->head;
        EXPECT_TRUE(main->lines.empty());
      }
      expect_geometry(a, mine);
    }
    const auto &linear = expected[0];
    for (const char *p : {"property name=nominalValue type=2 value=40",
                          "property name=tolUpperLim type=2 value=0.1"})
      EXPECT_NE(std::find_if(markups.begin(), markups.end(),
                             [&](const ol_markup &m) {
                               return m.attrs.at("!qxId") == linear.id &&
                                      std::count(m.props.begin(), m.props.end(), p);
                             }),
                markups.end())
          << p;

    // The views name their annotations (and, in view mode, their leader markups).
    const auto entries = view_entries();
    auto names = [&](std::initializer_list<int> which) {
      std::set<std::string> out;
      for (int i : which) {
        out.insert(expected[i].id);
        if (flip) out.insert("Leader_" + expected[i].id);
      }
      return out;
    };
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("ASSY-VIEW-Front"), names({0, 1}));
    EXPECT_EQ(entries.at("ASSY-NO-CAMERA-Top"), names({2, 3}));
    for (const auto &[set, members] : entries)
      for (const std::string &m : members) EXPECT_EQ(ids.count(m), 1u) << set << " " << m;

    // Each annotation's picture against its reviewed reference (both modes
    // draw the same).
    const std::string script = std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_render.py";
    for (const annotation &a : expected) {
      const std::string png = path("out/" + a.id + ".png");
      const std::string reference =
          std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/pictures/rendered_pmi_" + a.id + ".png";
      const KitCommandResult drawn =
          kitRunCommand("/usr/bin/python3 " + kitShellQuote(script) + " " +
                        kitShellQuote(path("out/rendered_pmi.ol")) + " " + kitShellQuote(png) +
                        " --ids " + a.id + ",Leader_" + a.id);
      ASSERT_EQ(drawn.status, 0) << drawn.output;
      if (std::getenv("KIT_PICTURES_REMAKE") && !flip) {
        std::filesystem::copy_file(png, reference,
                                   std::filesystem::copy_options::overwrite_existing);
        continue;
      }
      const KitCommandResult same =
          kitRunCommand("/usr/bin/python3 " + kitShellQuote(script) + " --compare " +
                        kitShellQuote(png) + " " + kitShellQuote(reference));
      EXPECT_EQ(same.status, 0) << a.id << " " << same.output;
    }
  }
};

TEST_F(RenderedPmiTest, RenderedAnnotationsBecomeMarkups) { convert_and_check(false); }

TEST_F(RenderedPmiTest, InViewModeEachAnnotationGetsALeaderMarkup) { convert_and_check(true); }

// The PMI sample's annotations that nobody stroked, converted end to end and
// read back by the independent reader: one planar markup each with its
// markup type, id, name and references, its lines in the annotation's plane
// about its text box; the texts as written (the debug log names each record,
// the geometry file holds them stroked into lines); the views name exactly
// the markups of the annotations their captures hold.
class NonStrokedPmiTest : public RenderedPmiTest {
 protected:
  void SetUp() override {
    QuenbyQxTest::SetUp();
    ASSERT_EQ(gco_fixture_pmi_part(&block), 0);
    for (int slot = 0; slot < block.count; ++slot) {
      const gco_data &s = block.slots[slot];
      if (s.status < 0 || !s.header || s.header->type != GCO_DIMENSION2 || s.header->mark == 'n')
        continue;
      const auto *d = static_cast<const gco_dimension2 *>(s.body);
      if (d->sub_type == GCO_DIM2_RENDERED) continue;
      annotation a{slot, text(slot, 30330), text(slot, 1001), text(slot, 44440), false, {}, 0, {},
                   d};
      std::istringstream list(text(slot, 8884));
      for (std::string kind, value;
           std::getline(list, kind, ',') && std::getline(list, value, ',');)
        a.faces.insert("Face_" + value);
      expected.push_back(a);
    }
    ASSERT_EQ(expected.size(), 13u);
  }
  static int markup_type(const gco_dimension2 *d) {
    switch (d->dim_type) {
      case 0:
      case 1:
      case 2:
      case 3:
        return 6;
      case 10:
        return 5;
      case 12:
        return 2;
      case 14:
        return 4;
      default:
        return 0;
    }
  }
  // The box of the annotation's dim extents (plane x0, y0, x1, y1), mm.
  std::array<double, 4> box_of(int slot) const {
    const attribute_list *list = block.slots[slot].attributes;
    for (int i = 0; list && i < list->count; ++i)
      if (list->items[i].key == 444445 && list->items[i].value_count == 8) {
        const auto *v = list->items[i].values;
        return {v[0].d, v[1].d, v[6].d, v[7].d};
      }
    ADD_FAILURE() << "no box for " << slot;
    return {0, 0, 0, 0};
  }
};

TEST_F(NonStrokedPmiTest, EveryAnnotationBecomesAMarkup) {
  write("recipe/quenby_qx.qxr", "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
                                    "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\nadapter/outputShape=1\n"
                                    "adapter/outputAssembly=1\nadapter/outputAuthorState=1\n"
                                    "adapter/outputAnnotPlanar=1\nadapter/outputAnnotFloat=1\n"
                                    "adapter/additionalOptions=write_pmi debug\n");
  const std::string input = bundled_sample("pmi_block.catpart.vwr");
  ASSERT_FALSE(input.empty());
  EXPECT_EQ(run({input}).status, 0) << progress();
  EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors")) << progress();
  const KitCommandResult back =
      kitRunCommand("/usr/bin/python3 " +
                    kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py") +
                    " --canonical " + kitShellQuote(path("out/pmi_block.ol")));
  ASSERT_EQ(back.status, 0) << back.output;
  const std::vector<ol_markup> markups = markups_of(back.output);
  std::set<std::string> ids;
  for (const ol_markup &m : markups) ids.insert(m.attrs.at("!qxId"));
  for (const annotation &a : expected) {
    SCOPED_TRACE(a.name);
    const std::string id = a.id.empty() ? "PMI_" + std::to_string(a.slot) : a.id;
    std::vector<const ol_markup *> mine;
    for (const ol_markup &m : markups)
      if (m.attrs.at("!qxId") == id) mine.push_back(&m);
    ASSERT_EQ(mine.size(), 1u);
    const ol_markup &m = *mine[0];
    EXPECT_EQ(m.attrs.at("!qxName"), a.name);
    EXPECT_EQ(m.attrs.at("!qxType"), std::to_string(100 + markup_type(a.body)));
    std::set<std::string> refs;
    std::istringstream values(m.attrs.at("!qxRId"));
    for (std::string v; std::getline(values, v, '|');) refs.insert(v);
    EXPECT_EQ(refs, a.faces);
    // Lines (the annotation's own and its stroked texts) in the plane z = 10
    // mm, reaching into the text box grown by a text height or two.
    ASSERT_FALSE(m.lines.empty());
    const std::array<double, 4> box = box_of(a.slot);
    double nearest = 1e9;
    for (const auto &line : m.lines)
      for (const point &p : line) {
        EXPECT_NEAR(p[2], 0.010, 1e-6);
        const double dx = std::max({box[0] - p[0] * 1000, 0.0, p[0] * 1000 - box[2]});
        const double dy = std::max({box[1] - p[1] * 1000, 0.0, p[1] * 1000 - box[3]});
        nearest = std::min(nearest, std::hypot(dx, dy));
      }
    EXPECT_LT(nearest, a.body->dim_type == 14 ? 25.0 : 1.0);
  }
  // The texts as the records hold them.
  const std::string log = progress();
  for (const char *record :
       {// The sample's tolerances are shown with no decimals (its precision 0).
        "Text record = 40%1SP0\n", "Text record = %1Sn10%++0%--0%#%++0.05%--0.02%#\n",
        "Text record = 45%1SD%1SD%1SP0\n",
        "Text record = %12Fproportional%5B0.001BREAK ALL SHARP EDGES%b\n",
        "Text record = %12Fproportional%5B0.001HOLE \xe2\x8c\x80"
        "10 \xc2\xb1"
        "0.05%b\n",
        "Text record = %12Fproportional%[%1Sj%|%1Sn0.05%1Sm%|A%|B%]\n"
        "%12Fproportional%[%1Sj%|0.02%|A%]\n",
        "Text record = %12Fproportional%[%1Sc%|0.02%]\n",
        "Text record = %12Fproportional%5B0.001Ra 1.6%b\n",
        "Text record = %12Fproportional%5B0.001U 3.2%b\n", "Text record = %12FproportionalA1\n",
        "Text record = %12Fproportional%1Sn5\n"})
    EXPECT_NE(log.find(record), std::string::npos) << record << "\n" << log;
  EXPECT_EQ(log.find("markup dropped"), std::string::npos) << log;

  // Each view names exactly the markups of the annotations its capture holds.
  std::map<std::string, std::set<std::string>> views;
  for (int slot = 0; slot < block.count; ++slot) {
    const gco_data &s = block.slots[slot];
    if (!s.header || s.header->type != 46) continue;
    const auto *v = static_cast<const gco_view_3d *>(s.body);
    std::set<std::string> members;
    for (int i = 0; s.attributes && i < s.attributes->count; ++i)
      if (s.attributes->items[i].key == 30301) {
        const int member = s.attributes->items[i].values[0].i;
        const auto *d = static_cast<const gco_dimension2 *>(block.slots[member].body);
        if (d->sub_type != GCO_DIM2_RENDERED) members.insert(text(member, 30330));
      }
    views[v->name] = members;
  }
  const auto entries = view_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at("ASSY-VIEW-Front"), views.at("Front"));
  EXPECT_EQ(entries.at("ASSY-NO-CAMERA-Top"), views.at("Top"));
  for (const auto &[set, members] : entries)
    for (const std::string &m : members) EXPECT_EQ(ids.count(m), 1u) << set << " " << m;
}

// The PMI sample converted with its annotations checked and stroked
// ("write_stroked_pmi"), and with only the delivered rendered one stroked
// ("write_pmi"): every marked annotation is in the geometry file as its
// markup (the flat-to-screen note floating, with its leader beside it), read
// back by the independent reader: the stroked lines of each, as the passes
// make them in this process, drawn in the annotation's plane with finite
// coordinates, its names, ids, face references and semantic properties;
// each saved view lists exactly its capture's annotations, and a picture of
// each view's markups matches its reviewed reference.
class StrokedPmiTest : public NonStrokedPmiTest {
 protected:
  void SetUp() override {
    QuenbyQxTest::SetUp();
    ASSERT_EQ(gco_fixture_pmi_part(&block), 0);
    // The passes as the program runs them, with the program's stroke fonts.
    const char *inst = std::getenv("RK_INST");
    const std::string saved = inst ? inst : "";
    setenv("RK_INST", (std::string(KIT_BINARY_DIR) + "/bin").c_str(), 1);
    rk_repair_install_kernel_calls();
    general_options = rk_general_settings{};
    general_options.pmi_prepass = general_options.stroke_pmi = 1;
    stroke_pmi_block(&block, nullptr);
    general_options = rk_general_settings{};
    reset_stroke_font_state();
    if (inst)
      setenv("RK_INST", saved.c_str(), 1);
    else
      unsetenv("RK_INST");
    for (int slot = 0; slot < block.count; ++slot) {
      const gco_data &s = block.slots[slot];
      if (s.status < 0 || !s.header || s.header->type != GCO_DIMENSION2 || s.header->mark == 'n')
        continue;
      const auto *d = static_cast<const gco_dimension2 *>(s.body);
      annotation a{
          slot, text(slot, 30330), text(slot, 1001), text(slot, 44440), has(slot, 30314), {}, 0, {},
          d};
      if (a.id.empty()) a.id = "PMI_" + std::to_string(slot);
      a.origin = {d->text[0]->origin.x, d->text[0]->origin.y, d->text[0]->origin.z};
      a.faces = faces_of(slot);
      expected.push_back(a);
    }
    ASSERT_EQ(expected.size(), 14u);
  }

  // Every line of the rendered annotation drawn as a polyline of its
  // markups, every arc by chords on its circle, and nothing else drawn.
  void expect_stroked_geometry(const annotation &a, const std::vector<const ol_markup *> &mine) {
    std::vector<std::vector<point>> lines;
    for (const ol_markup *m : mine) lines.insert(lines.end(), m->lines.begin(), m->lines.end());
    std::vector<bool> used(lines.size(), false);
    for (int i = 0; i < a.body->ngraphics; ++i) {
      const gco_dim2_graphics *g = a.body->graphics[i];
      if (a.fts && g->type == 12) continue; // the text is floating
      if (g->sub_type == 0) {
        const gco_dim2_line &l = g->dim_graphics.dim_line;
        const point p = placed(a, l.start.x, l.start.y), q = placed(a, l.end.x, l.end.y);
        bool drawn = false;
        for (size_t k = 0; k < lines.size() && !drawn; ++k) {
          const auto &pl = lines[k];
          drawn = pl.size() == 2 &&
                  ((near(pl[0], p) && near(pl[1], q)) || (near(pl[0], q) && near(pl[1], p)));
          if (drawn) used[k] = true;
        }
        EXPECT_TRUE(drawn) << a.name << " graphic " << i;
      } else if (g->sub_type == 1) {
        const gco_dim2_arc &c = g->dim_graphics.dim_arc;
        const point centre = placed(a, c.origin.x, c.origin.y);
        int on = 0;
        for (size_t k = 0; k < lines.size(); ++k) {
          const bool fits = std::all_of(lines[k].begin(), lines[k].end(), [&](const point &p) {
            return std::fabs(std::hypot(p[0] - centre[0], p[1] - centre[1]) - c.radius / 1000) <
                   1e-6;
          });
          if (fits) used[k] = true, ++on;
        }
        EXPECT_GE(on, 1) << a.name << " arc " << i;
      }
    }
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << a.name;
  }

  // Converts the sample with the option words: the reader's canonical dump.
  std::string convert(const std::string &options) {
    write("recipe/quenby_qx.qxr", "file=quenby_qx-qxr\nver=5\nadapter/outPath=" + path("out") +
                                      "\nadapter/rmext/r0=[.][Cc][Aa][Tt].*$\n"
                                      "adapter/outputShape=1\nadapter/outputAssembly=1\n"
                                      "adapter/outputAuthorState=1\nadapter/outputAnnotPlanar=1\n"
                                      "adapter/outputAnnotFloat=1\nadapter/additionalOptions=" +
                                      options + "\n");
    const std::string input = bundled_sample("pmi_block.catpart.vwr");
    EXPECT_FALSE(input.empty());
    EXPECT_EQ(run({input}).status, 0) << progress();
    EXPECT_EQ(summary(), summary_line(input, 0, "Completed with no errors")) << progress();
    const std::string log = progress();
    EXPECT_EQ(log.find("not written"), std::string::npos) << log;
    EXPECT_EQ(log.find("markup dropped"), std::string::npos) << log;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(path("out"), error))
      if (entry.path().extension() == ".qxa") {
        EXPECT_EQ(std::system(("xmllint --noout " + kitShellQuote(entry.path().string())).c_str()),
                  0);
      }
    const KitCommandResult back = kitRunCommand(
        "/usr/bin/python3 " +
        kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_reader.py") +
        " --canonical " + kitShellQuote(path("out/pmi_block.ol")));
    EXPECT_EQ(back.status, 0) << back.output;
    return back.output;
  }

  // The annotations each saved view's capture holds, by the view's name.
  std::map<std::string, std::set<std::string>> captures() const {
    std::map<std::string, std::set<std::string>> views;
    for (int slot = 0; slot < block.count; ++slot) {
      const gco_data &s = block.slots[slot];
      if (!s.header || s.header->type != 46) continue;
      std::set<std::string> members;
      for (int i = 0; s.attributes && i < s.attributes->count; ++i)
        if (s.attributes->items[i].key == 30301) {
          const int member = s.attributes->items[i].values[0].i;
          for (const annotation &a : expected)
            if (a.slot == member) members.insert(a.id);
        }
      views[static_cast<const gco_view_3d *>(s.body)->name] = members;
    }
    return views;
  }

  void expect_views(const std::set<std::string> &ids) {
    const auto entries = view_entries();
    const auto views = captures();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at("ASSY-VIEW-Front"), views.at("Front"));
    EXPECT_EQ(entries.at("ASSY-NO-CAMERA-Top"), views.at("Top"));
    for (const auto &[set, members] : entries)
      for (const std::string &m : members) EXPECT_EQ(ids.count(m), 1u) << set << " " << m;
  }
};

TEST_F(StrokedPmiTest, EveryMarkedAnnotationIsStrokedIntoItsMarkups) {
  const std::string dump = convert("write_stroked_pmi pmi_flat_to_screen");
  const std::vector<ol_markup> markups = markups_of(dump);
  std::set<std::string> ids;
  for (const ol_markup &m : markups) ids.insert(m.attrs.at("!qxId"));
  int floating = 0;
  for (const annotation &a : expected) {
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.body->sub_type, GCO_DIM2_RENDERED);
    const ol_markup *main = nullptr, *leader = nullptr;
    for (const ol_markup &m : markups) {
      if (m.attrs.at("!qxId") == a.id) main = &m;
      if (m.attrs.at("!qxId") == "Leader_" + a.id) leader = &m;
    }
    ASSERT_NE(main, nullptr);
    std::vector<const ol_markup *> mine{main};
    if (a.fts) {
      ++floating;
      // Its lines other than the text's, if any, are in the leader markup.
      int others = 0;
      for (int i = 0; i < a.body->ngraphics; ++i)
        others += a.body->graphics[i]->type != 12 && a.body->graphics[i]->sub_type != 4;
      ASSERT_EQ(leader != nullptr, others > 0);
      if (leader) mine.push_back(leader);
      EXPECT_EQ(main->head.rfind("note ", 0), 0u) << main->head;
      EXPECT_NE(main->head.find("text="), std::string::npos) << main->head;
    }
    EXPECT_EQ(main->attrs.at("!qxName"), a.name);
    EXPECT_EQ(main->attrs.at("!qxAEId"), "@0x" + a.id);
    EXPECT_EQ(main->refs, a.faces);
    for (const ol_markup *m : mine)
      for (const auto &line : m->lines)
        for (const point &p : line) {
          EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
          EXPECT_NEAR(p[2], 0.010, 1e-6); // the sample's annotation plane
        }
    expect_stroked_geometry(a, mine);
  }
  EXPECT_EQ(floating, 1);
  // Semantic values come from a linked semantic annotation: the delivered
  // linear dimension's.
  for (const char *p : {"property name=nominalValue type=2 value=30",
                        "property name=tolLowerLim type=2 value=-0.2"})
    EXPECT_TRUE(std::any_of(markups.begin(), markups.end(), [&](const ol_markup &m) {
      return m.attrs.at("!qxName") == "Linear Dimension.7" &&
             std::count(m.props.begin(), m.props.end(), p);
    })) << p;
  expect_views(ids);

  // A picture of each view's markups against its reviewed reference.
  const std::string script = std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/ol_render.py";
  for (const auto &[view, members] : captures()) {
    SCOPED_TRACE(view);
    std::string list;
    for (const std::string &m : members) list += (list.empty() ? "" : ",") + m + ",Leader_" + m;
    const std::string png = path("out/" + view + ".png");
    const std::string reference =
        std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/pictures/stroked_pmi_" + view + ".png";
    const KitCommandResult drawn = kitRunCommand("/usr/bin/python3 " + kitShellQuote(script) + " " +
                                                 kitShellQuote(path("out/pmi_block.ol")) + " " +
                                                 kitShellQuote(png) + " --ids " + list);
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    if (std::getenv("KIT_PICTURES_REMAKE")) {
      std::filesystem::copy_file(png, reference, std::filesystem::copy_options::overwrite_existing);
      continue;
    }
    const KitCommandResult same =
        kitRunCommand("/usr/bin/python3 " + kitShellQuote(script) + " --compare " +
                      kitShellQuote(png) + " " + kitShellQuote(reference));
    EXPECT_EQ(same.status, 0) << same.output;
  }
}

TEST_F(StrokedPmiTest, WritePmiStrokesOnlyTheDeliveredRenderedAnnotation) {
  const std::string dump = convert("write_pmi");
  const std::vector<ol_markup> markups = markups_of(dump);
  std::set<std::string> ids;
  for (const ol_markup &m : markups) ids.insert(m.attrs.at("!qxId"));
  const std::string log = progress();
  EXPECT_EQ(log.find("INFO : PMI has been stroked"), std::string::npos) << log;
  for (const annotation &a : expected) EXPECT_EQ(ids.count(a.id), 1u) << a.name;
  expect_views(ids);
}

} // namespace

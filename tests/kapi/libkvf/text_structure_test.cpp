// The text structure writers: the ED file (".ed" with its ".etb" side file),
// the scene script (".vdi") and the product list ("_ps"). Trees are built
// through the kit's assembly operations, written, and read back through the
// independent reader (text_structure_reader.py), which checks the numbering,
// owners, blocks and escapes of each layout; placements are checked the way
// a viewer rebuilds them.
#include <cmath>
#include <filesystem>
#include <sstream>

#include "as_fixture.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "qxs_fixture.h"

namespace {

// Splits at line feeds. A final line feed adds no empty entry, blank lines inside the text are
// kept, and an empty text gives an empty list.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines that hold the text; a leading "^" asks for it at the start of
// the line after its indentation (a "^" alone: at the very start), a
// trailing "$" at its end.
std::vector<std::string> grepLinesVector(const std::string &text, const std::string &pattern) {
  // A pattern that is empty once its marks are off is found at position 0 of any line, so an empty
  // pattern keeps every line. The product list test uses that to compare a whole dump.
  std::string want = pattern;
  bool start = !want.empty() && want[0] == '^', end = !want.empty() && want.back() == '$';
  if (start) want.erase(0, 1);
  if (end) want.pop_back();
  std::vector<std::string> out;
  for (const std::string &line : linesOf(text)) {
    size_t at = line.find(want);
    if (at == std::string::npos) continue;
    // The first occurrence is the one tested. "^C " accepts "    C washer" because position 4 is
    // the first non-blank. With blanks of its own the pattern must sit at position 0, so "^  C "
    // skips that line (found at 2, first non-blank at 4) and picks exactly one level of the dump.
    if (start && at != 0 && line.find_first_not_of(' ') != at) continue;
    // The first occurrence may lie inside the line while another one ends it, so the last
    // occurrence is tried as well before the line is dropped.
    if (end && at + want.size() != line.size() && line.rfind(want) + want.size() != line.size())
      continue;
    out.push_back(line);
  }
  return out;
}

std::string grepLines(const std::string &text, const std::string &pattern) {
  std::string out;
  for (const std::string &line : grepLinesVector(text, pattern)) out += line + "\n";
  return out;
}

// A record's line without its own number ("C 12 1 3" gives "C 1 3").
std::string withoutNumber(const std::string &line) {
  // The number is what stands between the first and second blank. With no second blank just the
  // letter remains ("C 12" gives "C"), and a line without any blank comes back whole, because npos
  // + 1 restarts the search at 0.
  size_t a = line.find(' '), b = line.find(' ', a + 1);
  return b == std::string::npos ? line.substr(0, a) : line.substr(0, a) + line.substr(b);
}

// Gives the expected form of one byte in a scene script: 0xe9 becomes the five characters \0xe9,
// while 32 to 126 stand for themselves. The parameter is unsigned so that bytes above 127 do not
// turn negative and print as long hex numbers.
std::string ikvfHex(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, c < 32 || c > 126 ? "\\0x%02x" : "%c", c);
  return buffer;
}

double radians(double degrees) { return degrees * M_PI / 180; }

// The linear part a viewer builds from XYZ Euler angles (degrees) and a
// uniform scale, in row vectors: Rx . Ry . Rz, times the scale.
std::vector<double> fromEuler(double ax, double ay, double az, double scale) {
  // Product of two 3 x 3 matrices stored row by row in nine numbers.
  auto mul = [](const std::vector<double> &a, const std::vector<double> &b) {
    std::vector<double> r(9, 0);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
  };
  double x = radians(ax), y = radians(ay), z = radians(az);
  // Each row is the image of one axis, as row vectors need it. A quarter turn about z alone gives
  // the rows 0 1 0, -1 0 0, 0 0 1: x goes to y and y to minus x.
  std::vector<double> rx = {1, 0, 0, 0, std::cos(x), std::sin(x), 0, -std::sin(x), std::cos(x)};
  std::vector<double> ry = {std::cos(y), 0, -std::sin(y), 0, 1, 0, std::sin(y), 0, std::cos(y)};
  std::vector<double> rz = {std::cos(z), std::sin(z), 0, -std::sin(z), std::cos(z), 0, 0, 0, 1};
  // With row vectors the leftmost factor acts first, so the turn about x comes before those about
  // y and z. Another order would agree for turns about a single axis and differ for combined ones.
  std::vector<double> m = mul(mul(rx, ry), rz);
  // The scale multiplies all nine elements, so a negative one turns the rotation into a mirror.
  for (double &v : m) v *= scale;
  return m;
}

// Reads numbers up to the first word that is not one. Callers check the count, since a malformed
// line shows up here as too few values.
std::vector<double> numbers(const std::string &text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double v; in >> v;) out.push_back(v);
  return out;
}

} // namespace

// Fixture for the tests of all three layouts. A test calls start(), builds a tree under file->root
// or in libraries, joins a library component to the root with rootOf(), and then calls ed(), vdi()
// or ps(), which write the current file and return the reader's dump. The path and write helpers
// all work on the file of the latest start(), so none of them may be called before it.
class TextStructure : public QxsTest {
 protected:
  // The output file of the latest start(). Node pointers that a test got from an earlier one
  // belong to that earlier tree.
  kvfFile *file = nullptr;
  // Static because the message callback is a plain function pointer and its lambda can capture
  // nothing. It therefore outlives a single test and has to be emptied in SetUp().
  static inline std::string messages; // every message printed during the test

  void SetUp() override {
    QxsTest::SetUp();
    messages.clear();
    // The callback accepts a null text, which could not be appended to a string.
    kpgMessageSetCopy([](int, const char *text) { messages += text ? text : ""; });
  }
  void TearDown() override {
    kpgMessageSetCopy(nullptr);
    QxsTest::TearDown();
  }

  // An output-file object with an empty tree and the given recipe keys.
  kvfFile *start(const std::vector<std::string> &keys = {}) {
    // A test may start several files in a row, one for each case of a table. The helpers then
    // follow the newest.
    file = bare(keys);
    return file;
  }

  // The path is worked out from the file's present directories and base name on every call, so it
  // follows a change of the output name. The side file differs in its extension alone.
  std::string edPath(const char *extension = "ed") {
    return str(kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir,
                                             file->baseName, extension));
  }
  std::string vdiPath() {
    return str(kpgFileNameCreateInVdifilesDir(file->outputDir, file->subDirMode, file->subDir,
                                              file->baseName, 0));
  }
  std::string psPath() {
    // The base name here is the fixed "_ps", not the file's own, so changing the output name
    // leaves this file name as it is.
    return str(kpgFileNameCreateInOblconnectDir(file->outputDir, file->subDirMode, file->subDir,
                                                "_ps", nullptr));
  }

  static std::string reader(const char *kind, const std::string &path) {
    // Runs the reader as a separate process. A non-zero exit does not stop the test: the marker
    // and the reader's output take the place of the dump, so that comparisons fail and show the
    // reason.
    kfutest::RunResult back = kfutest::run(
        {"/usr/bin/python3",
         std::string(KIT_SOURCE_DIR) + "/tests/kapi/libkvf/text_structure_reader.py", kind, path});
    return back.status == 0 ? back.output : "<read failed> " + back.output;
  }

  // Writes with the writer and gives the reader's dump, or why not.
  std::string write(int (*writer)(kvfFile *), const char *kind, const std::string &path) {
    // The writers report success as 1. A failure is handed back as text, like a failed read, so a
    // test that merely checks that something is absent from the dump would not notice it.
    if (writer(file) != 1) return std::string("<write failed> ") + kpgErrorGetLastMessage();
    return reader(kind, path);
  }
  std::string ed(int version = 1) {
    // Version 1 selects the v1 writer and any other number v1a, so the tables of cases use 2 for
    // v1a.
    return write(version == 1 ? kvfEdV1Write : kvfEdV1aWrite, "ed", edPath());
  }
  std::string vdi(int version = 4) {
    // Version 4 selects the v4 writer and any other number v3.
    return write(version == 4 ? kvfVdiV4Write : kvfVdiV3Write, "vdi", vdiPath());
  }
  std::string ps() { return write(kvfPsFileWrite, "ps", psPath()); }
  // A scene script that refers to a materials file: the write fails when that
  // file could not be written, and says so; the script is whole either way.
  std::string vdiWithMaterials() {
    // Both results are accepted, but a failure must have left its message. The checks are EXPECTs,
    // so the script is read back even after a failed write.
    if (kvfVdiV4Write(file) != 1) {
      EXPECT_NE(messages.find("Failed to write the materials file of"), std::string::npos)
          << messages;
    }
    std::string dump = reader("vdi", vdiPath());
    EXPECT_NE(dump.find("  UseLibrary File=model Type=MaterialsFile\n"), std::string::npos);
    return dump;
  }

  // The root instantiating a library component, as a conversion makes it.
  void rootOf(kvfAssembly *top) {
    // The component must already hang in its library, because the library is taken from its
    // parent. The root then has no children of its own and shows those of the component through
    // the instance.
    file->topComponent = top;
    file->topLibrary = top->parent;
    kvfAssemblySetAssemblyInstance(file->root, top);
  }

  // lib_part { part { washer } }, lib_asm { asm { part instance twice } }:
  // one part used twice, both instances without names of their own.
  kvfAssembly *partUsedTwice(kvfAssembly **part = nullptr) {
    // The part and the assembly live in separate libraries, so the tests can tell a library that
    // is written out from one whose content is inlined. The optional argument hands back the
    // shared part for changes that both instances should show.
    kvfAssembly *p = child(library(file, "lib_part"), "part");
    child(p, "washer");
    kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
    instance(assy, p, nullptr);
    instance(assy, p, nullptr);
    rootOf(assy);
    if (part) *part = p;
    return assy;
  }

  static void translate(kvfAssembly *node, double x, double y, double z) {
    // The placement is a 4 x 4 matrix for row vectors, stored row by row. Its last row, elements
    // 12 to 14, holds the translation, and the linear part sits at 4 * i + j.
    node->transform[12] = x;
    node->transform[13] = y;
    node->transform[14] = z;
  }
};

// ---- ED -------------------------------------------------------------------------------

TEST_F(TextStructure, EdFlattensEveryInstanceWithTheChildrenOfItsTarget) {
  ASSERT_NE(start(), nullptr);
  partUsedTwice();
  // The single washer of the model is listed twice, once below each instance. Both instances take
  // the name of their target, and the second gets "_1" to keep the names apart.
  EXPECT_EQ(grepLines(ed(), "^C "),
            "C asm\n"
            "  C part\n"
            "    C washer\n"
            "  C part_1\n"
            "    C washer\n");
}

// Kind 0 is left out in both versions. Kind 3 is left out in version 1 but written in version 2,
// and 29 is written in both. The root follows the same pattern for 0 and 29, after the two numbers
// its record already has.
TEST_F(TextStructure, EdComponentKindByVersion) {
  struct Case {
    int version;
    uint32_t rootKind, childKind;
    const char *root, *child; // the child without its record number
  } cases[] = {
      {1, 0, 3, "C 1 0", "C 1"},     {2, 0, 3, "C 1 0", "C 1 3"},   {1, 29, 0, "C 1 0 29", "C 1"},
      {2, 29, 0, "C 1 0 29", "C 1"}, {1, 0, 29, "C 1 0", "C 1 29"}, {2, 0, 7, "C 1 0", "C 1 7"},
  };
  for (const Case &c : cases) {
    ASSERT_NE(start(), nullptr);
    kvfAssembly *top = child(library(file, "lib_top"), "top");
    kvfAssembly *part = child(top, "part");
    part->componentType = c.childKind;
    rootOf(top);
    // The root record takes its kind from the root node itself, so it is set there and not on the
    // component that the root instantiates.
    file->root->componentType = c.rootKind;
    ASSERT_EQ(kvfEdFileWrite(file, c.version), 1);
    std::vector<std::string> lines = grepLinesVector(read(edPath()), "^C ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.root) << c.version << " " << c.rootKind;
    // The child's record number depends on how many records come before it, so it is removed
    // before the comparison.
    EXPECT_EQ(withoutNumber(lines[1]), c.child)
        << lines[1] << " for version " << c.version << ", kind " << c.childKind;
  }
}

TEST_F(TextStructure, EdPropertyOfTwoValuesIsOnePropertyWithTwoValueRecords) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  rootOf(top);
  // Adding the same name twice keeps both values, in the order in which they were added.
  kvfAssemblyAddAttribute(file, top, "Colour", "red");
  kvfAssemblyAddAttribute(file, top, "Colour", "blue");
  // The reader refuses a P record without its N and V, and a V away from it.
  EXPECT_EQ(grepLines(ed(), "Colour"), "  Colour = red | blue\n");
  std::string text = read(edPath());
  // One N for each P shows that the second value did not bring a second property with it.
  EXPECT_EQ(grepLinesVector(text, "^P ").size(), grepLinesVector(text, "^N ").size());
  std::vector<std::string> lines = linesOf(text);
  // Finds the N record of the property by its tail. The P record is expected just before it and
  // the two V records just after it.
  size_t n = 0;
  while (n < lines.size() && lines[n].find(" 0 0 Colour") == std::string::npos) ++n;
  // Guards the accesses from n - 1 to n + 2 below, and fails with the whole text if the name was
  // not found.
  ASSERT_TRUE(n > 0 && n + 2 < lines.size()) << text;
  // The number of the P record, which the N and V records must name as their owner. From "P 5 1"
  // it takes "5", and an N record "N 6 5 0 0 Colour" is then compared as "N 5 0 0 Colour".
  std::string p = lines[n - 1].substr(2, lines[n - 1].find(' ', 2) - 2);
  EXPECT_EQ(withoutNumber(lines[n - 1]), "P 1");
  EXPECT_EQ(withoutNumber(lines[n]), "N " + p + " 0 0 Colour");
  EXPECT_EQ(withoutNumber(lines[n + 1]), "V " + p + " 0 0 red");
  EXPECT_EQ(withoutNumber(lines[n + 2]), "V " + p + " 0 0 blue");
}

// By default version 1 writes no group record and version 2 writes one. The recipe key overrides
// the default in both directions.
TEST_F(TextStructure, EdPropertyGroupsShareTheirGroupRecord) {
  struct Case {
    int version;
    const char *key;
    size_t groupRecords;
  } cases[] = {{1, nullptr, 0},
               {2, nullptr, 1},
               {1, "useAttributeGroups=1", 1},
               {2, "useAttributeGroups=0", 0}};
  for (const Case &c : cases) {
    ASSERT_NE(start(c.key ? std::vector<std::string>{c.key} : std::vector<std::string>{}), nullptr);
    kvfAssembly *top = child(library(file, "lib_top"), "top");
    rootOf(top);
    // The list is built once before the loop starts, so the part is created a single time even
    // though the call stands in the loop header.
    for (kvfAssembly *node : {top, child(top, "part")}) {
      kvfPropertyGroup *g = kvfAssemblyGetPropertyGroup(node, "Material");
      kvfAssemblyAddPropertyGroup(node, g);
      // Two nodes use a group of the same name with different values, so the dump shows whose
      // value landed where.
      kvfPropertyGroupAddValue(file, g, "Density", node == top ? "7.8" : "2.7");
    }
    std::string dump = ed(c.version);
    std::string text = read(edPath());
    // Counted in the raw file: two nodes have the group, yet one record is expected when groups
    // are on.
    EXPECT_EQ(grepLinesVector(text, " Material$").size(), c.groupRecords)
        << c.version << " " << (c.key ? c.key : "");
    std::string group = c.groupRecords ? " [Material]" : "";
    EXPECT_EQ(grepLines(dump, "Density"),
              "  Density" + group + " = 7.8\n    Density" + group + " = 2.7\n");
  }
}

TEST_F(TextStructure, EdLineBreaksInTextsBecomeBlanks) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  rootOf(top);
  kvfAssembly *part = child(top, "two\nlines");
  kvfAssemblyAddAttribute(file, part, "na\r\nme", "val\nue");
  std::string dump = ed();
  // Each break character becomes one blank, so the pair in "na\r\nme" leaves two. The line that
  // follows the name is part of the search, which proves that the record ended where it should.
  EXPECT_NE(dump.find("  C two lines\n    Length_Unit = M\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("    na  me = val ue\n"), std::string::npos) << dump;
}

TEST_F(TextStructure, EdAuthorStatesOfTheFirstVocabularyGoToTheSideFile) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  rootOf(top);
  // The bit is added to whatever flags the file already has.
  file->outputFlags |= KVF_OUTPUT_AUTHOR_STATE;
  for (uint8_t kind : {KVF_AS_GROUP, KVF_AS_VIEW_STATE, KVF_AS_ADS}) {
    kvfAuthorStateRef *ref = kvfAuthorStateRefCreate();
    ref->kind = kind;
    ref->number = kind;
    // The kind goes into the number, the name and the file name, so the expected text tells which
    // kind went where: state3 stays a property in the main file, state1 and state2 go to the side
    // file.
    std::string name = "state" + std::to_string(kind);
    kvfAuthorStateRefSetName(ref, name.c_str());
    kvfAuthorStateRefSetFileName(ref, (name + ".qxa").c_str());
    kvfAssemblyAddAuthorStateRef(top, ref);
  }
  std::string dump = ed();
  EXPECT_EQ(grepLines(dump, "state"), "  __qx_modelviewstate = 3 state3.qxa state3\n");
  // The side file is compared as raw text, separators and empty fields included, and its order is
  // that in which the references were added.
  EXPECT_EQ(read(edPath("etb")),
            "1<@@>top<@@>model<@@><@@>state1<@@>state1.qxa<@@>1\n"
            "1<@@>top<@@>ads<@@><@@>state2<@@>state2.qxa<@@>5\n");
}

TEST_F(TextStructure, EdUtf8SwitchHoldsForItsOwnFileOnly) {
  ASSERT_NE(start({"outputUTF8Ed=1"}), nullptr);
  // The output character set belongs to the process, not to the file, so a writer that switches it
  // has to put it back.
  int before = kpgCharSetGetOutput();
  const char *name = kpgStringUTF8ToSystemTemp("caf\xc3\xa9");
  rootOf(child(library(file, "lib_top"), kpgStringSystemToKapiTemp(name)));
  ASSERT_EQ(kvfEdV1Write(file), 1);
  std::string text = read(edPath());
  EXPECT_EQ(text.substr(0, 17), "C 1 0\nJ utf-8\nI 2");
  EXPECT_NE(text.find("I 2 1 0 0 caf\xc3\xa9\n"), std::string::npos) << text;
  EXPECT_EQ(kpgCharSetGetOutput(), before);
  // A later job of the same process without the key.
  ASSERT_NE(start(), nullptr);
  rootOf(child(library(file, "lib_top"), "plain"));
  ASSERT_EQ(kvfEdV1Write(file), 1);
  EXPECT_EQ(read(edPath()).substr(0, 10), "C 1 0\nI 2 ");
}

// Placements as a viewer rebuilds them: Rx . Ry . Rz of the location's
// angles times its scale (the seventh number, 1 when absent) gives back the
// written frame, mirrors included; the translation is the frame's.
TEST_F(TextStructure, EdLocationRebuildsTheFrame) {
  struct Case {
    const char *what;
    // Mirrors are expected to bring a separate scale property, whereas the uniform scale of 2 is
    // carried by the location alone.
    std::vector<double> linear; // 3 x 3, row vectors
    bool scaleProperty;
  } cases[] = {
      {"quarter turn about z", {0, 1, 0, -1, 0, 0, 0, 0, 1}, false},
      {"mirror in x", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, true},
      {"mirror in y, turned", {0, -1, 0, -1, 0, 0, 0, 0, 1}, true},
      {"mirror in z", {1, 0, 0, 0, 1, 0, 0, 0, -1}, true},
      {"uniform scale 2", {2, 0, 0, 0, 2, 0, 0, 0, 2}, false},
      {"turn about x by 30 degrees",
       {1, 0, 0, 0, std::cos(M_PI / 6), std::sin(M_PI / 6), 0, -std::sin(M_PI / 6),
        std::cos(M_PI / 6)},
       false},
  };
  for (const Case &c : cases) {
    ASSERT_NE(start(), nullptr);
    kvfAssembly *part = child(library(file, "lib_part"), "part");
    kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
    kvfAssembly *placed = instance(assy, part, "placed");
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) placed->transform[4 * i + j] = c.linear[3 * i + j];
    translate(placed, -10, 2, 3);
    rootOf(assy);
    std::string dump = ed();
    // The search begins at the record of the placed node, so that another node's location is not
    // picked up. If the node is missing, the search starts at npos and fails too.
    size_t at = dump.find("    location = ", dump.find("C placed"));
    ASSERT_NE(at, std::string::npos) << dump;
    // 15 is the length of "    location = ", so the text starts at the first number and runs to
    // the end of the line.
    std::string location = dump.substr(at + 15, dump.find('\n', at) - at - 15);
    std::vector<double> v = numbers(location);
    ASSERT_GE(v.size(), 6u) << c.what;
    // Rotations have determinant 1 and a mirror has -1, so a mirror can be rebuilt only with a
    // negative seventh number. The mirror in x, for example, is -1 times the half turn about x,
    // whose diagonal is 1, -1, -1.
    std::vector<double> rebuilt = fromEuler(v[0], v[1], v[2], v.size() == 7 ? v[6] : 1);
    // The rebuilt matrix is compared instead of the angles, because different triples of angles
    // can describe the same turn. The tolerance allows for the rounding of the printed numbers.
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(rebuilt[i], c.linear[i], 1e-5) << c.what << " element " << i << ": " << location;
    EXPECT_NEAR(v[3], -10, 1e-6) << c.what;
    EXPECT_NEAR(v[4], 2, 1e-6) << c.what;
    EXPECT_NEAR(v[5], 3, 1e-6) << c.what;
    EXPECT_EQ(dump.find("    scale = ") != std::string::npos, c.scaleProperty) << c.what;
  }
}

TEST_F(TextStructure, EdInstanceWithoutPlacementTakesItsTargets) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *part = nullptr;
  partUsedTwice(&part);
  // The target is moved after both instances were made. They have no placement of their own, so
  // both must show this one when written.
  translate(part, 1, 2, 3);
  std::string dump = ed();
  // The four blanks select the level of the two instances: the root's line has fewer, and the
  // washers' lines are refused because the match would not begin the line.
  std::vector<std::string> instances = grepLinesVector(dump, "^    location");
  ASSERT_EQ(instances.size(), 2u) << dump;
  for (const std::string &line : instances) {
    std::vector<double> v = numbers(line.substr(line.find('=') + 1));
    // Six numbers mean three angles and a translation without a scale.
    ASSERT_EQ(v.size(), 6u) << line;
    EXPECT_EQ(v, (std::vector<double>{0, 0, 0, 1, 2, 3})) << line;
  }
  // The washers and the root have neither their own nor a target's placement.
  EXPECT_EQ(grepLinesVector(dump, "location = 0.0 0.0 0.0 0.0 0.0 0.0$").size(), 3u);
}

TEST_F(TextStructure, EdWrittenCountStaysInItsBits) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *part = nullptr;
  partUsedTwice(&part);
  // The count of written instances shares the flags word with other bits. Those in the low half
  // are remembered here to show that counting does not disturb them.
  uint32_t low = part->flags & 0xFFFF;
  // Presets the count to 65534 instead of writing that many instances. The first instance takes
  // 65534 as its suffix and the second 65535, after which the count stays at 65535 and does not
  // wrap to 0.
  part->flags |= 0xFFFEu << KVF_ASSEMBLY_WRITE_COUNT_SHIFT;
  EXPECT_EQ(grepLines(ed(), "^  C "), "  C part_65534\n  C part_65535\n");
  EXPECT_EQ(part->flags, low | (0xFFFFu << KVF_ASSEMBLY_WRITE_COUNT_SHIFT));
}

// The instance and its target each get some of the data, and the expected block shows how they
// combine: id, colour and hiding come from the instance, while shape, package index and box come
// from the part.
TEST_F(TextStructure, EdNodePropertiesInTheirOrder) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *part = child(library(file, "lib_part"), "part");
  kvfAssemblySetShapeFileName(part, "part.???");
  part->packageIndex = 4;
  float colour[3] = {0.5f, 0.25f, 1};
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *placed = instance(assy, part, "placed");
  kvfAssemblySetId(placed, "12");
  placed->appearanceOverride = kappFileGetColourAppearance(file->appearances, colour);
  placed->hidden = KVF_HIDE_SELF;
  float box[6] = {0, 0, 0, 1, 2, 0.5f};
  std::memcpy(part->box, box, sizeof box);
  // Both nodes have a drawing. They come out as two values of one property, the instance's before
  // the target's.
  kvfViewable *drawing = kvfViewableCreate(KVF_VIEWABLE_DRAWING);
  kvfViewableSetFileName(drawing, "sheet.pdf");
  kvfAssemblyAddViewable(placed, drawing);
  kvfViewable *second = kvfViewableCreate(KVF_VIEWABLE_DRAWING);
  kvfViewableSetFileName(second, "sheet2.pdf");
  kvfAssemblyAddViewable(part, second);
  kvfAssemblyAddAttribute(file, placed, "own", "1");
  kvfAssemblyAddAttribute(file, part, "target", "2");
  rootOf(assy);
  kvfView *view = kvfViewCreate();
  kvfViewSetName(view, "front");
  kvfFileAddView(file, view);
  kvfFileAddExternalReference(file, "/models/ext.CATPart", "ext");
  kvfFileAddSource(file, KVF_SOURCE_TEXTURE, "/models/wood.png", nullptr, nullptr, nullptr,
                   "textures/wood_1");
  // The expected colour is taken from the appearance that was created, not from the colour asked
  // for, so the test does not depend on how the appearance stores its numbers.
  const float *d = placed->appearanceOverride->material->diffuse;
  char text[64];
  std::snprintf(text, sizeof text, "%f %f %f", d[0], d[1], d[2]);
  std::string diffuse = text;
  std::string dump = ed();
  // The properties of the file as a whole stand in the root's record, ahead of its own unit.
  EXPECT_NE(dump.find("C asm\n"
                      "  xref_lookup = /models/ext.CATPart:ext\n"
                      "  Texture_Lookup = wood_1:wood_1\n"
                      "  view = 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 front\n"
                      "  Length_Unit = M\n"),
            std::string::npos)
      << dump;
  // The block is searched for as one string, so a property that moved, doubled or slipped in
  // between fails the test as well as a missing one.
  std::string expected =
      "  C placed\n"
      "    Length_Unit = M\n"
      "    qxCid = 12\n"
      "    Drawing = sheet.pdf | sheet2.pdf\n"
      "    location = 0.0 0.0 0.0 0.0 0.0 0.0\n"
      "    color = " +
      diffuse +
      " 1\n"
      "    bbox = 0 0 0 1 2 0.5 M\n"
      "    shapesource = part.ol\n"
      "    __qx_shapesource_index = 4\n"
      "    RenderEnable = 0\n"
      "    own = 1\n"
      "    target = 2\n";
  EXPECT_NE(dump.find(expected), std::string::npos) << dump;
}

TEST_F(TextStructure, EdLinksALibraryOfAnotherConversion) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *other = library(file, "lib_other");
  kvfSource *source = kvfFileAddSource(file, KVF_SOURCE_IN_JOB, path("sub/other.CATPart").c_str(),
                                       nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(source, nullptr);
  // The source on the library makes it the result of another conversion. The instance points at
  // the library itself and not at a component in it, so the writer refers to that output and does
  // not expand it.
  other->source = source;
  instance(assy, other, "ref");
  rootOf(assy);
  std::string main = file->mainSource->outputName, target = source->outputName;
  // The link is relative to the main output, so the expected value comes from the two output names
  // and not from the input paths.
  std::string expected = str(kvfFileRelativePath(main.c_str(), target.c_str())) + ".ed";
  EXPECT_NE(ed().find("  C ref\n"), std::string::npos);
  // Reads the file that ed() wrote in the statement before, without writing it again.
  EXPECT_EQ(grepLines(reader("ed", edPath()), "link"), "    link " + expected + "\n");
  EXPECT_EQ(grepLines(ps(), "type"), "    type T PS Y\n");
}

// ---- scene script ----------------------------------------------------------------------

TEST_F(TextStructure, VdiIdsByVersion) {
  for (int version : {3, 4}) {
    // With both keys off no library is defined, and the nodes below the root are written directly
    // as assemblies.
    ASSERT_NE(start({"outputLibrary=0", "outputTopLibrary=0"}), nullptr);
    kvfAssemblySetName(file->root, "root");
    child(file->root, "a");
    child(file->root, "a");
    std::string dump = vdi(version);
    if (version == 3) {
      EXPECT_EQ(dump.find("id="), std::string::npos) << dump;
      // The first line is read from the raw file, because it identifies the version.
      EXPECT_EQ(read(vdiPath()).substr(0, 9), "KSN-VDI3\n");
    } else {
      // Both nodes keep the name "a". Only the id has to be unique, so the second path ends in
      // "_1".
      EXPECT_EQ(grepLines(dump, "Name=a"),
                "    Assembly Name=a id=O:/root/a\n"
                "    Assembly Name=a id=O:/root/a_1\n");
    }
  }
}

TEST_F(TextStructure, VdiEscapesNamesAndTexts) {
  ASSERT_NE(start({"outputLibrary=0", "outputTopLibrary=0"}), nullptr);
  kvfAssemblySetName(file->root, "root");
  // The two separators are treated differently. The colon is written as "_|_", which the reader
  // turns back into a colon, while the slash becomes a plain "_" and stays one, so the name reads
  // back as a:b_c.
  kvfAssembly *a = child(file->root, "a:b/c");
  kvfAssemblySetId(a, "7:8");
  kvfAssemblyAddAttribute(file, a, "quote", "say \"hi\"\tnow");
  child(file->root,
        kpgStringConvertTemp(kpgCharSetGetKapi(), KPG_CHARSET_LATIN1, "caf\xe9", nullptr));
  std::string dump = vdi(3);
  std::string text = read(vdiPath());
  EXPECT_NE(text.find("  Assembly (Name=\"a_|_b_c\") {\n    Comment {\"qxInstanceId=7:8\"}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("kfString \"quote\" {\"say \\\"hi\\\"\\tnow\"}"), std::string::npos) << text;
  // The byte as the output character set has it, each byte above 126 escaped.
  std::string e9 = kpgStringConvertTemp(kpgCharSetGetOutput(), KPG_CHARSET_LATIN1, "\xe9", nullptr);
  std::string escaped;
  // One accented letter can be several bytes: with UTF-8 output the expected text is \0xc3\0xa9,
  // with Latin-1 it is \0xe9. Looping over unsigned char keeps the values positive.
  for (unsigned char c : e9) escaped += ikvfHex(c);
  EXPECT_NE(text.find("Assembly (Name=\"caf" + escaped + "\")"), std::string::npos) << text;
  // Where the output set has the letter as the same single byte, the escape is also checked
  // against a literal, without the helper.
  if (e9 == "\xe9") {
    EXPECT_NE(text.find("caf\\0xe9"), std::string::npos);
  }
  // Read back, the names are the model's again.
  EXPECT_NE(dump.find("Assembly Name=a:b_c\n      Comment qxInstanceId=7:8\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("kfString quote = say \"hi\"\tnow"), std::string::npos) << dump;
}

TEST_F(TextStructure, VdiHeaderNamesWorkspacesWithoutTheirPasswords) {
  for (bool details : {false, true}) {
    ASSERT_NE(start(details ? std::vector<std::string>{"outputServerDetails=1"}
                            : std::vector<std::string>{}),
              nullptr);
    kvfAssemblySetName(file->root, "root");
    // The file holds this string as C memory, so the old one goes through free() and the new one
    // comes from strdup().
    std::free(file->mainSource->workspace);
    file->mainSource->workspace = strdup("ws:passwd:secret");
    kvfFileAddSource(file, KVF_SOURCE_IN_JOB, path("other.CATPart").c_str(), "ws:passwd:secret",
                     nullptr, nullptr, nullptr);
    std::string dump = vdi();
    // The header is everything before the first assembly, which keeps names and attributes of the
    // tree out of the checks.
    std::string header = dump.substr(0, dump.find("  Assembly"));
    EXPECT_EQ(header.find("secret"), std::string::npos) << header;
    // With details on, the main source and the added one each give a line with the password
    // replaced by asterisks. Without them no workspace line of that kind appears.
    EXPECT_EQ(grepLinesVector(header, "***").size(), details ? 2u : 0u) << header;
    // The dependency on the other source is listed in either case, because the key affects the
    // details and not the dependencies.
    EXPECT_EQ(grepLinesVector(header, "dependency=I:1:").size(), 1u) << header;
  }
}

TEST_F(TextStructure, VdiFlatteningLeavesTheModelsNames) {
  ASSERT_NE(start({"outputLibrary=0", "outputTopLibrary=0"}), nullptr);
  kvfAssemblySetName(file->root, "root");
  kvfAssembly *a = child(file->root, "a/b");
  // The slash separates the parts of an id, so it may not stay in a name of the script: /root/a/b
  // would read as two levels.
  EXPECT_NE(vdi().find("Assembly Name=a_b id=O:/root/a_b"), std::string::npos);
  // The replacement must not reach the tree, since other writers run on the same file. The ED
  // written afterwards still has the slash.
  EXPECT_STREQ(a->name, "a/b");
  EXPECT_NE(ed().find("  C a/b\n"), std::string::npos);
}

TEST_F(TextStructure, VdiRootTurnedYUpForTheWriteOnly) {
  for (int upAxis : {1, 2}) {
    ASSERT_NE(start({"outputLibrary=0", "outputTopLibrary=0"}), nullptr);
    file->upAxis = upAxis;
    kvfAssemblySetName(file->root, "root");
    translate(file->root, 1, 2, 3);
    // All sixteen elements are kept and compared byte by byte, so a transform that was turned and
    // then turned back with rounding errors would fail.
    double kept[16];
    std::memcpy(kept, file->root->transform, sizeof kept);
    std::string dump = vdi();
    // The root has no children here, so the block runs to the end of the dump and can be compared
    // whole.
    std::string block = dump.substr(dump.find("Assembly Name=root"));
    // Up axis 1 takes (x, y, z) to (x, z, -y), so 1, 2, 3 becomes 1, 3, -2, together with a turn
    // of -90 degrees about x. With up axis 2 the placement is written as it is.
    if (upAxis == 1)
      EXPECT_EQ(block,
                "Assembly Name=root id=O:/root\n    Position 1, 3, -2\n"
                "    Orientation -90, 0, 0\n")
          << dump;
    else
      EXPECT_EQ(block, "Assembly Name=root id=O:/root\n    Position 1, 2, 3\n") << dump;
    EXPECT_EQ(std::memcmp(kept, file->root->transform, sizeof kept), 0);
  }
}

TEST_F(TextStructure, VdiLibrariesOrInlinedInstances) {
  struct Case {
    std::vector<std::string> keys;
    bool defineLibrary;
    bool inlined;
  } cases[] = {{{}, true, false},
               {{"outputLibrary=0", "outputTopLibrary=0"}, false, true},
               // Only the top library is defined, its instances inlined.
               {{"outputLibrary=0"}, true, true}};
  for (const Case &c : cases) {
    ASSERT_NE(start(c.keys), nullptr);
    kvfAssembly *part = nullptr;
    partUsedTwice(&part);
    kvfAssemblySetShapeFileName(part, "part.???");
    std::string dump = vdi();
    EXPECT_EQ(dump.find("DefineLibrary") != std::string::npos, c.defineLibrary) << dump;
    // Inlined, each instance carries the part's geometry and its washer.
    EXPECT_EQ(dump.find("DefineLibrary Name=lib_part") != std::string::npos, !c.inlined) << dump;
    // Defined in a library, the part's geometry stands in the script once and both instances refer
    // to it by template. Inlined, it is repeated for each instance and no template reference is
    // left.
    EXPECT_EQ(grepLinesVector(dump, "Geometry part$").size(), c.inlined ? 2u : 1u) << dump;
    EXPECT_EQ(grepLinesVector(dump, "Name=washer").size(), c.inlined ? 2u : 1u) << dump;
    EXPECT_EQ(grepLinesVector(dump, "Template=lib_part/part").size(), c.inlined ? 0u : 2u) << dump;
  }
}

TEST_F(TextStructure, VdiAssemblyContent) {
  ASSERT_NE(start({"collide=1", "constrain=1"}), nullptr);
  kvfAssembly *part = child(library(file, "lib_part"), "part");
  kvfAssemblySetShapeFileName(part, "part.???");
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *placed = instance(assy, part, "placed");
  child(placed, "extra"); // children: the part is inlined under its own name
  float colour[3] = {1, 0, 0};
  placed->appearanceOverride = kappFileGetColourAppearance(file->appearances, colour);
  placed->flags |= 0x8 | 0x10;
  kvfAssemblyAddAttribute(file, placed, "own", "1");
  // The group and the light are put on the part but expected in the block of the instance, after
  // the instance's own attribute.
  kvfPropertyGroup *g = kvfAssemblyGetPropertyGroup(part, "Material");
  kvfAssemblyAddPropertyGroup(part, g);
  kvfPropertyGroupAddValue(file, g, "Density", "7.8");
  kvfLight *light = kvfLightCreate();
  light->type = 3;
  light->coneAngles[0] = 10;
  light->coneAngles[1] = 20;
  light->colour[0] = light->colour[1] = light->colour[2] = 1;
  kvfAssemblySetLight(part, light);
  rootOf(assy);
  // The colour of the instance makes the script refer to a material, hence the variant that allows
  // for the materials file.
  std::string dump = vdiWithMaterials();
  size_t at = dump.find("      Assembly Name=placed");
  ASSERT_NE(at, std::string::npos) << dump;
  // The text runs up to the line of the child "extra", with the + 1 keeping the last line feed, so
  // the content and order of the sections are compared in full.
  EXPECT_EQ(dump.substr(at, dump.find("\n        Assembly Name=extra") + 1 - at),
            "      Assembly Name=placed id=O:/lib_asm/asm/placed Load=On type=camera\n"
            "        UserData Name=assemblyAttr\n"
            "          kfString own = 1\n"
            "        UserData Name=Material\n"
            "          kfString Density = 7.8\n"
            "        Visual\n"
            "          Geometry part\n"
            "          FrontMaterial model:Cff0000\n"
            "          BackMaterial model:Cff0000\n"
            "        Collision\n"
            "          State On\n"
            "        Light\n"
            "          Type Spot\n"
            "          State On\n"
            "          Colour 1, 1, 1\n"
            "          Cone 10, 20\n"
            "        Constraints\n"
            "          LockX\n"
            "          LockY\n"
            "          LockZ\n"
            "          LockRoll\n"
            "          LockYaw\n"
            "          LockPitch\n"
            "        Event\n"
            "          Activate kvCameraActivate(\".\");\n"
            "          Enter kvCameraEnter(\".\");\n"
            "          Leave kvCameraLeave(\".\");\n")
      << dump;
  // An instance of another conversion's library with children of its own:
  // its name heads the block, the template follows as a stub.
  ASSERT_NE(start(), nullptr);
  assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *other = library(file, "lib_other");
  other->source = kvfFileAddSource(file, KVF_SOURCE_IN_JOB, path("sub/other.CATPart").c_str(),
                                   nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other->source, nullptr);
  child(instance(assy, other, "placed"), "extra");
  rootOf(assy);
  // The template path starts with a library name made from the base name of the other conversion's
  // output, followed by the library's own name.
  std::string t =
      std::string("lib_") + kpgFileNameGetBase(other->source->outputName) + "/lib_other";
  // Only the red part is set, so the expected call has 0.5 and two zeros.
  file->background[0] = 0.5f;
  dump = vdi(3);
  EXPECT_NE(dump.find("      Assembly Name=placed\n        Assembly Name=placed_stub Template=" +
                      t + "\n        Assembly Name=extra\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("  Assembly Name=vdiBackgroundColour\n    Event\n      BodyCreate\n"
                      "        kvBackgroundColour(0.5, 0, 0);\n"),
            std::string::npos)
      << dump;
}

TEST_F(TextStructure, AnimatedNodesAreKeyFramesInTheScriptAndLeftOutElsewhere) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *part = child(library(file, "lib_part"), "part");
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *moving = instance(assy, part, "moving");
  kvfKeyFrames *frames = kvfKeyFramesCreate();
  // These settings of the sequence all reappear in the head of the block: interpolation 1 as
  // Catmullrom, the loop count as it is, relative as the mode. stateOff adds the State line.
  frames->totalTime = 4;
  frames->interpolation = 1;
  frames->loopCount = 3;
  frames->relative = 1;
  frames->stateOff = 1;
  kvfKeyFrame *first = kvfKeyFrameCreate();
  first->time = 0;
  float position[3] = {1, 2, 3}, turn[4] = {0, 0, 0, 1}, scale[3] = {2, 2, 2};
  kvfKeyFrameSetPosition(first, position);
  kvfKeyFrameSetOrientation(first, turn);
  kvfKeyFramesAddFrame(frames, first);
  kvfKeyFrame *second = kvfKeyFrameCreate();
  // A negative time means that the frame has none, so its head is written without Time. The frame
  // also has a scale only, and the parts that were not set are left out.
  second->time = -1;
  kvfKeyFrameSetScale(second, scale);
  kvfKeyFramesAddFrame(frames, second);
  kvfAssemblySetKeyFrames(moving, frames);
  instance(assy, part, "still");
  rootOf(assy);
  // A good dump starts with this word, while both failure markers start with "<", so this confirms
  // the write and the read before the raw text is examined.
  ASSERT_EQ(vdi(3).substr(0, 4), "file");
  std::string text = read(vdiPath());
  EXPECT_NE(text.find("    KeyFrames (Name=\"moving\"; Template=\"lib_part/part\"; TotalTime=4; "
                      "PathInterpolation=Catmullrom; Loop=3; Mode=Relative) {\n"
                      "      State {Off}\n"
                      "      Frame (Time=0) {\n"
                      "        Position    { 1, 2, 3 }\n"
                      "        Orientation { 0, 0, 0, 1 }\n"
                      "      }\n"
                      "      Frame {\n"
                      "        Scale       { 2, 2, 2 }\n"
                      "      }\n"
                      "    }\n"),
            std::string::npos)
      << text;
  // The animated instance is missing from both other layouts, and its place does not count:
  // "still" gets order 1 and instance 1 in the product list.
  EXPECT_EQ(grepLines(ed(), "^C "), "C asm\n  C still\n");
  EXPECT_EQ(grepLines(ps(), "class="),
            "asm_1 class=asm instance=1 order=1\n"
            "  still_1 class=part instance=1 order=1\n");
}

// ---- product list ------------------------------------------------------------------------

TEST_F(TextStructure, PsNamesInstancesAndOrders) {
  ASSERT_NE(start(), nullptr);
  partUsedTwice();
  // A child of the root itself, next to those that the root shows through its instance. Both sorts
  // are listed at the same level.
  kvfAssembly *three = child(file->root, "three");
  for (const char *name : {"x", "y", "z"}) child(three, name);
  // Instances are counted per class over the whole list, so the washer below the second part is
  // washer_2. The order falls among siblings: x, y and z get 3, 2 and 1.
  EXPECT_EQ(grepLines(ps(), "class="),
            "asm_1 class=asm instance=1 order=1\n"
            "  part_1 class=part instance=1 order=2\n"
            "    washer_1 class=washer instance=1 order=1\n"
            "  part_2 class=part instance=2 order=1\n"
            "    washer_2 class=washer instance=2 order=1\n"
            "  three_1 class=three instance=1 order=5\n"
            "    x_1 class=x instance=1 order=3\n"
            "    y_1 class=y instance=1 order=2\n"
            "    z_1 class=z instance=1 order=1\n");
  std::string text = read(psPath());
  // The root has no placement line; every other component without one has the zero line.
  EXPECT_EQ(grepLinesVector(text, "^1 ORIENTATION").size(), 0u);
  // Nine components are listed, and all but the root have the zero line.
  EXPECT_EQ(grepLinesVector(text, " ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0$").size(), 8u);
}

// An item is the output's base name and the shape's name in capitals, joined by a dot. A dot
// inside the base name becomes "@" to keep that joint unambiguous. A shape called "_pd" adds
// nothing, but its directory does: "sub/_pd.ol" gives MODEL.SUB.
TEST_F(TextStructure, PsItemNames) {
  struct Case {
    const char *base, *shape, *item;
  } cases[] = {{"model", "_pd.ol", "MODEL"},
               {"model", "model_1.ol", "MODEL.MODEL_1"},
               {"my.model", "part.ol", "MY@MODEL.PART"},
               {"model", "sub/_pd.ol", "MODEL.SUB"}};
  for (const Case &c : cases) {
    ASSERT_NE(start(), nullptr);
    kvfFileSetOutputName(file, c.base);
    kvfAssembly *top = child(library(file, "lib_top"), "top");
    kvfAssemblySetShapeFileName(top, c.shape);
    rootOf(top);
    EXPECT_EQ(grepLines(ps(), "item"), std::string("  item ") + c.item + "\n") << c.shape;
  }
}

TEST_F(TextStructure, PsLinkedOutputNamesItsItemInADummyEntry) {
  ASSERT_NE(start({"outputLink=1"}), nullptr);
  kvfFileSetOutputName(file, "model");
  kvfAssembly *top = child(library(file, "lib_top"), "top");
  kvfAssemblySetShapeFileName(top, "_pd.ol");
  rootOf(top);
  // The empty pattern keeps the whole dump, so no further entry can hide. The top component has an
  // empty item, and the name moves to the added entry below it.
  EXPECT_EQ(grepLines(ps(), ""),
            "top_1 class=top instance=1 order=1\n"
            "  item\n"
            "  ADAPTER_PART class=ADAPTER_PART instance=1 order=1\n"
            "    orientation 0.0 0.0 0.0 0.0 0.0 0.0\n"
            "    item MODEL\n");
}

TEST_F(TextStructure, PsScaleWarnsAndIsLeftOut) {
  ASSERT_NE(start(), nullptr);
  kvfAssembly *part = child(library(file, "lib_part"), "part");
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *big = instance(assy, part, "big");
  // Elements 0, 5 and 10 are the diagonal of the linear part.
  for (int i : {0, 5, 10}) big->transform[i] = 2;
  translate(big, 0.5, 0, 0);
  rootOf(assy);
  std::string dump = ps();
  // The write still succeeds. The translation comes first and is multiplied by 100, so 0.5 becomes
  // 50, and the factor of 2 appears nowhere in the line.
  EXPECT_NE(dump.find("  big_1 class=part instance=1 order=1\n"
                      "    orientation 50.000000 0.000000 0.000000 0.000000 -0.000000 0.000000\n"),
            std::string::npos)
      << dump;
  // The message names the component as it is numbered in the list, "big_1", and not as the model
  // calls it.
  EXPECT_NE(messages.find("Scale not supported in _ps file, transform of component \"big_1\" will "
                          "not be correct (2,2,2)"),
            std::string::npos)
      << messages;
}

// ---- what all three share ---------------------------------------------------------------------

struct Writer {
  // Printed when a check fails, but also used to choose the output path in the full disk test: a
  // label that starts with "e" stands for an ED writer.
  const char *what;
  int (*write)(kvfFile *);
};
// A writer added here goes through the cycle, depth and full disk tests. In the last of these, one
// that is neither the product list nor labelled with an "e" is taken to write the scene script.
const Writer writers[] = {{"ed v1", kvfEdV1Write},
                          {"ed v1a", kvfEdV1aWrite},
                          {"vdi v3", kvfVdiV3Write},
                          {"vdi v4", kvfVdiV4Write},
                          {"product list", kvfPsFileWrite}};

TEST_F(TextStructure, CyclesAndDeepTreesFailTheWrite) {
  for (const Writer &w : writers) {
    // Inlined instances, so that the scene script follows the chain too.
    ASSERT_NE(start({"outputLibrary=0", "outputTopLibrary=0"}), nullptr);
    kvfAssembly *a = child(library(file, "lib_a"), "a");
    kvfAssembly *b = child(library(file, "lib_b"), "b");
    rootOf(a);
    // a holds an instance of b, whose instance target is a again.
    instance(a, b, "b");
    b->instance = a;
    // Emptied for each writer, so that the message of the one before cannot satisfy the check.
    messages.clear();
    EXPECT_EQ(w.write(file), 0) << w.what;
    EXPECT_NE(messages.find("instance cycle"), std::string::npos) << w.what << ": " << messages;
    // This pointer alone closed the ring. Clearing it leaves a finite tree for anything that walks
    // it later.
    b->instance = nullptr;

    ASSERT_NE(start(), nullptr);
    kvfAssembly *node = child(library(file, "lib_deep"), "deep");
    rootOf(node);
    // The node moves down with each step, which gives a single chain of 5000 levels and not 5000
    // siblings. A writer has to give up with an error here instead of exhausting the stack.
    for (int i = 0; i < 5000; ++i) node = child(node, "n");
    EXPECT_EQ(w.write(file), 0) << w.what;
  }
}

TEST_F(TextStructure, AFullDiskFailsTheWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const Writer &w : writers) {
    ASSERT_NE(start(), nullptr);
    partUsedTwice();
    std::string target = w.write == kvfPsFileWrite       ? psPath()
                         : std::string(w.what)[0] == 'e' ? edPath()
                                                         : vdiPath();
    // Nothing has been written for this file yet, so its output directory may not exist.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // Both ED writers share one path, as do both scene script writers, and creating a link fails
    // where a name is taken. Removing the link of the previous round leaves the device itself
    // alone.
    std::filesystem::remove(target);
    std::filesystem::create_symlink("/dev/full", target);
    // The device can be opened, but writing to it fails for lack of space. With buffered output
    // that may show up only when the file is flushed or closed, so a writer must check those
    // results as well.
    EXPECT_EQ(w.write(file), 0) << w.what;
  }
}

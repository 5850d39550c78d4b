// The structure section: components written children first, shape sources,
// instances with their transforms, proxies of other structure files; both
// forms read back through the independent reader, the XML form through
// xmllint, and the plain dumps of the two forms agree.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "qxs_fixture.h"

namespace {

// Elements 12 to 14 are the translation of the 16-element transform; the other elements stay as
// they were, so a rotation set before is kept.
void setTranslation(kvfAssembly *node, double x, double y, double z) {
  node->transform[12] = x;
  node->transform[13] = y;
  node->transform[14] = z;
}

// A quarter turn about z.
void setQuarterTurn(kvfAssembly *node) {
  // The turn takes x to y, elements 0 and 1 being (0, 1), and y to -x, elements 4 and 5 being (-1,
  // 0). The reader prints the three axes without the fourth element of each, hence
  // 0,1,0,-1,0,0,0,0,1 in the expected texts. Elements not set here must already be those of the
  // identity.
  node->transform[0] = 0;
  node->transform[1] = 1;
  node->transform[4] = -1;
  node->transform[5] = 0;
}

} // namespace

// Builds small assembly trees for the structure section. The sources and the output name are
// members because the tree only points at them: they must outlive every write of a file made from
// them. Both forms made in one test share these members, so a second call of assembly() also
// changes what the first file's proxy refers to; write the first file before building the second.
class QxsStructure : public QxsTest {
 protected:
  kvfSource reference{};
  kvfSource url{};
  // Storage behind reference.outputName. Assigning to it may move the buffer, so the pointer is
  // taken again after each assignment.
  std::string referenceOutput;

  // The conversion type is set without naming a file and so outlasts a test. Resetting it here
  // rather than at the end of ProxyHints also covers a test that an ASSERT ends early.
  void TearDown() override {
    kvconSetConversionType(0);
    QxsTest::TearDown();
  }

  // lib_bolt { bolt (shape) }, lib_asm { asm { sub, bolt at (1, 2, 3), bolt
  // turned } }, and a proxy of another conversion's structure file. Libraries
  // are listed newest first: the referenced ones are made last.
  kvfFile *assembly(bool xml) {
    kvfFile *file = bare({}, xml);
    // ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer, so the null is passed on for the test to assert on.
    if (!file) return nullptr;
    // Made first, this library ends up last in the list, which is why the proxy is the last record
    // of the section.
    kvfAssembly *ref = library(file, "lib_ref");
    // The referenced output is placed beside the directory of the main output: with a main output
    // of /w/m/x it is /w/c/sub. The proxy should then name it relative to the main file and with
    // the extension added, as ../c/sub.qxs.
    std::filesystem::path main = file->mainSource->outputName;
    referenceOutput = (main.parent_path().parent_path() / "c" / "sub").string();
    reference.kind = KVF_SOURCE_IN_JOB;
    reference.path = const_cast<char *>("/models/c/sub.CATProduct");
    reference.part = const_cast<char *>("P1");
    reference.outputName = referenceOutput.data();
    ref->source = &reference;
    // The library of asm is made before that of bolt, so bolt is written first and has index 0 by
    // the time the instances in asm need it.
    kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
    kvfAssembly *bolt = child(library(file, "lib_bolt"), "bolt");
    kvfAssemblySetShapeFileName(bolt, "bolt.???");
    float box[6] = {0, 0, 0, 1, 2, 3};
    // Here box is a local array, so sizeof gives all six floats; with a pointer it would give only
    // the size of the pointer.
    std::memcpy(bolt->box, box, sizeof box);
    // This child has no library of its own. It is written as component 1, ahead of its parent, and
    // asm gets an instance with index 1 for it.
    child(assy, "sub");
    // The instance has the same name as its component, and the expected record carries no name;
    // bolt.2 differs from bolt and is written with one.
    setTranslation(instance(assy, bolt, "bolt"), 1, 2, 3);
    kvfAssembly *turned = instance(assy, bolt, "bolt.2");
    setQuarterTurn(turned);
    kvfAssemblySetId(turned, "7");
    return file;
  }
};

// Fixes the whole dump, so an added, missing or reordered record fails. Indices follow the order
// of writing: bolt is 0, sub is 1, and asm, which refers to both, comes after them.
TEST_F(QxsStructure, BinaryFormReadsBack) {
  kvfFile *file = assembly(false);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(writeAndRead(file),
            "version 0305\n"
            "section 2 flag=1 name=\"\"\n"
            "symbols \n"
            "section_structure flags=0x0\n"
            "  component flags=0x0 name=\"bolt\"\n"
            "    shape_source flags=0x1 file_name=\"bolt.ol\" bbox=\"0,0,0,1,2,3\"\n"
            "  component flags=0x0 name=\"sub\"\n"
            "  component flags=0x0 name=\"asm\"\n"
            "    component_instance flags=0x0 index=\"1\"\n"
            "    component_instance flags=0x2 index=\"0\" translation=\"1,2,3\"\n"
            "    component_instance flags=0x1c index=\"0\" "
            "orientation=\"0,1,0,-1,0,0,0,0,1\" id=\"7\" name=\"bolt.2\"\n"
            "  component_proxy flags=0x0 name=\"lib_ref\" file_name=\"../c/sub.qxs\"\n");
  // The model keeps the name that stands for the extension.
  EXPECT_STREQ(file->libraryFirst->firstChild->shapeFileName, "bolt.???");
}

TEST_F(QxsStructure, XmlFormPassesXmllintAndAgreesWithTheBinaryForm) {
  kvfFile *binary = assembly(false);
  ASSERT_NE(binary, nullptr);
  // The writer returns 0 on failure, so a positive result is required before the file is used.
  ASSERT_GT(kvfQxsV3eWrite(binary), 0);
  std::string binaryPath = qxsPath(binary);
  // The binary file is moved to a name of its own before the XML file is written, so that both
  // exist when they are read back and compared.
  std::filesystem::rename(binaryPath, path("binary.qxs"));
  kvfFile *xml = assembly(true);
  ASSERT_NE(xml, nullptr);
  ASSERT_GT(kvfQxsV3eWrite(xml), 0);
  std::string xmlPath = qxsPath(xml);
  kfutest::RunResult lint = xmllint(xmlPath);
  EXPECT_EQ(lint.status, 0) << lint.output;
  kfutest::RunResult fromXml = readBack(xmlPath, true);
  kfutest::RunResult fromBinary = readBack(path("binary.qxs"), true);
  EXPECT_EQ(fromXml.status, 0) << fromXml.output;
  EXPECT_EQ(fromXml.output, fromBinary.output);
  std::string text = read(xmlPath);
  // Takes all the text ahead of the section. If the tag were missing, find would give npos and
  // substr the whole text, so the comparison would fail and show the file.
  EXPECT_EQ(text.substr(0, text.find("<section_structure>")),
            "<QX_FILE type=\"QXS\" version=\"0305\">\n"
            "<section_index>\n"
            "  <internal_section type=\"2\"/>\n"
            "</section_index>\n");
  // The line feed in front of the tag pins the indentation: the component must start its line with
  // exactly two spaces.
  EXPECT_NE(text.find("\n  <component name=\"bolt\">\n"
                      "    <shape_source file_name=\"bolt.ol\" bbox=\"0,0,0,1,2,3\"/>\n"
                      "  </component>\n"),
            std::string::npos)
      << text;
  // The two closing lines are 21 and 11 bytes with their line feeds, 32 together, so nothing may
  // follow the end tag of the file.
  EXPECT_EQ(text.substr(text.size() - 32), "</section_structure>\n</QX_FILE>\n");
}

// The elements 0, 1 and -1 are exact as floats and as doubles, so both levels give the same text.
// Reading a record at the wrong width would change the numbers or upset what follows them.
TEST_F(QxsStructure, OrientationIsFloatsBelowLevelFourAndDoublesFrom) {
  for (int level : {3, 4}) {
    kvfFile *file = assembly(false);
    ASSERT_NE(file, nullptr);
    std::string back = writeAndRead(file, level);
    EXPECT_NE(back.find("orientation=\"0,1,0,-1,0,0,0,0,1\""), std::string::npos) << back;
  }
}

TEST_F(QxsStructure, NamesAndTextsOfEveryKindReadBackInBothForms) {
  // Holds the characters that XML reserves, both kinds of line break and UTF-8 sequences of two
  // and three bytes. An XML parser turns raw line breaks in an attribute value into spaces, so
  // these survive only when written as character references.
  const char *name = "a\"b&c<d>e\nf\rg \xC3\xA9\xE2\x82\xAC";
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    kvfAssembly *part = child(library(file, "lib_p"), name);
    kvfAssemblySetShapeFileName(part, "\xC3\xA9.???");
    std::string qxs = qxsPath(file);
    ASSERT_GT(kvfQxsV3eWrite(file), 0);
    plain[xml] = lintAndRead(qxs, xml);
  }
  EXPECT_EQ(plain[0], plain[1]);
  // Equal dumps alone would also pass if both forms damaged the name in the same way, so the name
  // is compared with the input too.
  EXPECT_NE(plain[0].find(std::string("name=\"") + name + "\""), std::string::npos) << plain[0];
  EXPECT_NE(plain[0].find("file_name=\"\xC3\xA9.ol\""), std::string::npos) << plain[0];
}

TEST_F(QxsStructure, ShortShapeNamesAreWrittenUnchanged) {
  struct {
    const char *name;
    const char *written;
  } cases[] = {{".???", ".???"}, {"x.???", "x.ol"}, {"x.??", "x.??"}, {"x.ol", "x.ol"}};
  for (auto c : cases) {
    // Each case gets a file of its own, so a name written for one case cannot satisfy the search
    // of another.
    kvfFile *file = bare();
    ASSERT_NE(file, nullptr);
    kvfAssemblySetShapeFileName(child(library(file, "lib_x"), "x"), c.name);
    std::string back = writeAndRead(file);
    EXPECT_NE(back.find(std::string("file_name=\"") + c.written + "\""), std::string::npos)
        << c.name << "\n"
        << back;
  }
}

TEST_F(QxsStructure, InstanceTakesTheTargetsTransformWhenItsOwnIsTheIdentity) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  kvfAssembly *nut = child(library(file, "lib_nut"), "nut");
  // The translation is set on the component and the test sets none on the instance, so the 0,0,9
  // in the instance record can only come from nut.
  setTranslation(nut, 0, 0, 9);
  instance(assy, nut, "nut");
  std::string back = writeAndRead(file);
  EXPECT_NE(back.find("component_instance flags=0x2 index=\"0\" translation=\"0,0,9\""),
            std::string::npos)
      << back;
}

TEST_F(QxsStructure, InstanceOfAComponentNotWrittenYetFails) {
  // The referenced library comes after the referring one: its index is not
  // known when the instance is written.
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  // Making bolt first puts its library behind that of asm in the list, the reverse of the order
  // used in assembly().
  kvfAssembly *bolt = child(library(file, "lib_bolt"), "bolt");
  kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
  instance(assy, bolt, "bolt");
  // This setting is global, so it is put back to 2 after the expected failure. The write in
  // between is checked with EXPECT, not ASSERT, because an early return would skip the restoring
  // line.
  kpgMessage.console = 0;
  EXPECT_EQ(kvfQxsV3eWrite(file), 0);
  kpgMessage.console = 2;
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_QXS_ERROR_INSTANCE);
  // The message names the referring component first and then the instance, which is what tells a
  // user which reference could not be resolved.
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Failed to write component [asm] instance [bolt]\n");
}

TEST_F(QxsStructure, LibraryWithoutChildrenOrSourceWritesNothing) {
  kvfFile *file = bare();
  ASSERT_NE(file, nullptr);
  child(library(file, "lib_a"), "a");
  // Made last, the empty library is reached first. The writer reports it and still goes on to
  // write lib_a.
  library(file, "lib_empty");
  testing::internal::CaptureStderr();
  ASSERT_GT(kvfQxsV3eWrite(file), 0);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("ED2 Writer: Got template library without a name"), std::string::npos);
  std::string back = readBack(qxsPath(file)).output;
  // The comparison runs to the end of the dump, so any record written for the empty library would
  // make it fail.
  EXPECT_EQ(back.substr(back.find("section_structure")),
            "section_structure flags=0x0\n  component flags=0x0 name=\"a\"\n");
}

TEST_F(QxsStructure, ProxyHints) {
  // With this type the proxy also gets a hint, made of the last part of the source path, the word
  // Part and the part name: /models/c/sub.CATProduct and P1 give sub.CATProduct:Part:P1.
  // BinaryFormReadsBack shows the same proxy without it.
  kvconSetConversionType(1);
  kvfFile *file = assembly(false);
  ASSERT_NE(file, nullptr);
  std::string back = writeAndRead(file);
  EXPECT_NE(back.find("component_proxy flags=0x4 name=\"lib_ref\" "
                      "file_name=\"../c/sub.qxs\" hnt_info=\"sub.CATProduct:Part:P1\""),
            std::string::npos)
      << back;
}

// A source reached by its own path names its workspace; the password the
// workspace text may carry never reaches the file.
TEST_F(QxsStructure, UrlProxyMasksTheWorkspacePassword) {
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    url.kind = KVF_SOURCE_OWN_PATH;
    // For this kind of source the path is written as given, neither made relative nor given an
    // extension. Its ampersand also has to be escaped in the XML form for xmllint to accept the
    // file.
    url.path = const_cast<char *>("https://srv/db/sub.qxs?a=1&b=2");
    // The mask covers everything after passwd: and not just the next field, so the trailing :db
    // disappears as well.
    url.workspace = const_cast<char *>("plm:user:bob:passwd:s3cret:db");
    // A library without children still gives a record when it has a source: it becomes a proxy.
    library(file, "lib_url")->source = &url;
    std::string qxs = qxsPath(file);
    testing::internal::CaptureStderr();
    ASSERT_GT(kvfQxsV3eWrite(file), 0);
    std::string messages = testing::internal::GetCapturedStderr();
    std::string back = readBack(qxs, true).output;
    EXPECT_NE(back.find("component_proxy name=\"lib_url\" "
                        "file_name=\"https://srv/db/sub.qxs?a=1&b=2\" "
                        "map_file_name=\"plm:user:bob:passwd:***\""),
              std::string::npos)
        << back;
    EXPECT_EQ(back.find("s3cret"), std::string::npos);
    // What the writer prints while it works is searched too, since a message could reveal the
    // password even when the file does not.
    EXPECT_EQ(messages.find("s3cret"), std::string::npos);
    if (xml) {
      EXPECT_EQ(read(qxs).find("s3cret"), std::string::npos);
      kfutest::RunResult lint = xmllint(qxs);
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
  }
}

namespace {

// Each list should have the three components of a colour; std::copy writes as many values as it is
// given and does not check the size of the target. The specular colour and shininess set here are
// values the writer leaves out as defaults, so a test sees a specularity only when it changes
// them.
kappMaterial *material(kappFile *file, std::initializer_list<float> ambient,
                       std::initializer_list<float> diffuse) {
  kappMaterial *m = kappMaterialCreate();
  std::copy(ambient.begin(), ambient.end(), m->ambient);
  std::copy(diffuse.begin(), diffuse.end(), m->diffuse);
  for (float &s : m->specular) s = 0.8f;
  m->shininess = 32;
  kappFileAppendMaterial(file, m);
  return m;
}

// The material may be null; such an appearance still gets an entry in the table, but one without
// attributes.
kappAppearance *appearance(kappFile *file, const char *name, kappMaterial *m) {
  kappAppearance *a = kappAppearanceCreate();
  kappAppearanceSetName(a, name);
  a->material = m;
  kappFileAppendAppearance(file, a);
  return a;
}

} // namespace

// The collection walk lists the appearances the tree uses; here they are
// listed by hand, and each material gives the attributes that differ from
// the viewer's defaults.
TEST_F(QxsStructure, AppearanceTableFromTheMaterials) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    child(library(file, "lib_a"), "a");
    kappFile *af = file->appearances;
    // Ambient stays at the default 1,1,1 and is left out. The changed diffuse, emissive, specular,
    // shininess and opacity values must each show up; the four zeros of specularity stand for the
    // specular colour with the shininess.
    kappMaterial *special = material(af, {1, 1, 1}, {1, 1, 1});
    special->emissive[0] = 0.25f;
    special->specular[0] = special->specular[1] = special->specular[2] = 0;
    special->shininess = 0;
    special->opacity = 0.5f;
    // NaN compares unequal to every number, the default included, so the ambient colour counts as
    // changed and is written as nan. The diffuse colour is the default and is left out.
    kappMaterial *odd = material(af, {std::nanf(""), 0, 0}, {0.85f, 0.85f, 0.85f});
    // The default is ambient 1 with diffuse 0.85. When both are scaled by the same factor a single
    // base_color is written: 0.5 and 0.425 are 1 and 0.85 times 0.5, giving 0.5,0.5,0.5. In the
    // second entry only ambient is scaled, so it is written as ambient_color.
    kappAppearance *list[] = {
        appearance(af, "base", material(af, {0.5f, 0.5f, 0.5f}, {0.425f, 0.425f, 0.425f})),
        appearance(af, "ambient", material(af, {0.5f, 0.5f, 0.5f}, {0.85f, 0.85f, 0.85f})),
        appearance(af, "defaults", material(af, {1, 1, 1}, {0.85f, 0.85f, 0.85f})),
        appearance(af, "diffuse", material(af, {1, 1, 1}, {0.3f, 0.2f, 0.1f})),
        appearance(af, "special", special),
        appearance(af, "none", nullptr),
        appearance(af, "odd", odd),
    };
    appearance(af, "unused", nullptr);
    kvfQxsWriter writer;
    // The steps of a write are taken one by one here, so that appearances can be listed between
    // preparing and opening the file. They must be in place before the structure is written,
    // because the table precedes the components.
    kvfQxsWriterInit(&writer, file, 9);
    ASSERT_GT(kvfQxsFilePrepare(&writer), 0);
    for (kappAppearance *a : list) kvfQxsAppearanceAdd(&writer, a);
    kvfQxsAppearanceAdd(&writer, list[0]); // listed once
    // The wireframe appearance takes no entry: the table keeps the seven of the list, with indices
    // 0 to 6.
    kvfQxsAppearanceAdd(&writer, &kappWireframe);
    ASSERT_GT(kvfQxsFileOpen(&writer), 0);
    ASSERT_GT(kvfQxsStructureWrite(&writer), 0);
    ASSERT_GT(kvfQxsFileEnd(&writer, 1), 0);
    // The first listed is the last in the table.
    EXPECT_EQ(kvfQxsAppearanceIndex(&writer, list[0]), 6);
    // Indices run against the order of listing: with seven entries, the one listed at position p
    // has index 6 - p, so the last listed has 0.
    EXPECT_EQ(kvfQxsAppearanceIndex(&writer, list[6]), 0);
    // The last appearance of the file is the one named unused, which was appended after the list
    // and not added to the writer; -1 means not in the table.
    EXPECT_EQ(kvfQxsAppearanceIndex(&writer, af->appearanceLast), -1);
    // The path is copied before the writer is freed, as the file is read back only afterwards.
    std::string qxs = writer.path;
    kvfQxsWriterFree(&writer);
    plain[xml] = lintAndRead(qxs, xml);
  }
  // The floats come out as with eight significant digits: 0.3f is about 0.300000012 and gives
  // 0.30000001, while 0.2f and 0.1f round to 0.2 and 0.1.
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0].substr(plain[0].find("section_structure")),
            "section_structure\n"
            "  appearance_table\n"
            "    appearance ambient_color=\"nan,0,0\"\n"
            "    appearance\n"
            "    appearance diffuse_color=\"1,1,1\" emissive_color=\"0.25,0,0\" "
            "specularity=\"0,0,0,0\" opacity=\"0.5\"\n"
            "    appearance diffuse_color=\"0.30000001,0.2,0.1\"\n"
            "    appearance\n"
            "    appearance ambient_color=\"0.5,0.5,0.5\"\n"
            "    appearance base_color=\"0.5,0.5,0.5\"\n"
            "  component name=\"a\"\n");
}

// Locator lists from version level 9: coordinate systems only, newest first;
// a component whose locators are all of other types gets none.
TEST_F(QxsStructure, LocatorLists) {
  // The locator data is the origin followed by the x and z axes, nine numbers without the y axis.
  // The tiny y of the origin shows that small values are neither rounded to zero nor cut short.
  double origin[3] = {0.5, 1e-17, 3}, axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
  kglDatumCsys *source = kglDatumCsysCreate(origin, axisX, nullptr, axisZ, 0);
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = bare({}, xml);
    ASSERT_NE(file, nullptr);
    kvfAssembly *part = child(library(file, "lib_p"), "p");
    kvfAssemblyAddCsys(part, "", "first", source);
    kvfAssemblyAddLocator(part, kvfLocatorCreate()); // not a coordinate system: skipped
    kvfAssemblyAddCsys(part, "L2", "second", source);
    kvfAssembly *other = child(library(file, "lib_q"), "q");
    kvfAssemblyAddLocator(other, kvfLocatorCreate());
    testing::internal::CaptureStderr();
    std::string back = writeAndRead(file, 9, true);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("No locator of allowed type found for component [q], skip writing "
                            "locator_list."),
              std::string::npos)
        << messages;
    plain[xml] = back;
    if (xml) {
      // Checked before the same file is written again at level 8, so that xmllint sees the locator
      // lists.
      kfutest::RunResult lint = xmllint(qxsPath(file));
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
    // Below level 9 the list is not written and does not open the record.
    testing::internal::CaptureStderr();
    std::string older = writeAndRead(file, 8, true);
    // The text is dropped, but the call is needed to end the capture before the next round starts
    // another.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(older.substr(older.find("section_structure")),
              "section_structure\n  component name=\"q\"\n  component name=\"p\"\n");
  }
  EXPECT_EQ(plain[0], plain[1]);
  EXPECT_EQ(plain[0].substr(plain[0].find("section_structure")),
            "section_structure\n"
            "  component name=\"q\"\n"
            "  component name=\"p\"\n"
            "    locator_list\n"
            "      locator id=\"L2\" name=\"second\" locator_data=\"0.5,1e-17,3,1,0,0,0,0,1\"\n"
            "      locator name=\"first\" locator_data=\"0.5,1e-17,3,1,0,0,0,0,1\"\n");
  kglDatumCsysDestroy(source);
}

// A tree with every record of a component: types and units, default and
// override appearances (which make the appearance table), alternate shape
// sources, instance overrides, hidden, phantom and transparent instances with
// face overrides, excluded and animated children, merged children, layer
// groups.
class QxsRichTree : public QxsStructure {
 protected:
  // A linked list held in an array: the first entry points at the second, whose null link ends it.
  // The entry with the null name is still written, with an empty name, and its 0 leaves out the
  // hidden attribute that the 1 of L1 produces.
  kvfLayer layers[2] = {{&layers[1], const_cast<char *>("L1"), 1}, {nullptr, nullptr, 0}};
  // The second group has layers but a null name, and no record is expected for it; a layer without
  // a name is treated differently.
  kvfLayerGroup groups[2] = {{&groups[1], const_cast<char *>("Layers"), layers},
                             {nullptr, nullptr, layers}};

  kvfFile *rich(bool xml) {
    kvfFile *file = bare({}, xml);
    if (!file) return nullptr;
    // Needed for the alternate shape source of bolt; OlderVersionsWriteLess clears the flag to
    // show the record go.
    file->outputFlags |= KVF_OUTPUT_AUTHOR_STATE;
    kappFile *af = file->appearances;
    const float redColour[3] = {1, 0, 0}, greenColour[3] = {0, 1, 0}, blueColour[3] = {0, 0, 1};
    kappAppearance *red = kappFileGetColourAppearance(af, redColour);
    kappAppearance *green = kappFileGetColourAppearance(af, greenColour);
    kappAppearance *blue = kappFileGetColourAppearance(af, blueColour);

    // The libraries are made in reverse of the order wanted in the file: bolt must come first,
    // since both asm and merged have instances of it.
    kvfAssembly *merged = child(library(file, "lib_merged"), "merged");
    kvfAssembly *assy = child(library(file, "lib_asm"), "asm");
    kvfAssembly *bolt = child(library(file, "lib_bolt"), "bolt");
    bolt->componentType = KVF_COMPONENT_MULTI_SOLID;
    bolt->modelLengthUnit = 3;
    bolt->displayLengthUnit = 2; // below 3: not a unit
    bolt->modelMassUnit = 5;
    // Red is the first appearance the tree lists and so the last of the three in the table, which
    // gives index 2.
    bolt->defaultAppearance = red;
    kvfAssemblySetShapeFileName(bolt, "bolt.???");
    float box[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(bolt->box, box, sizeof box);
    kvfAlternateShapeSource *alternate = kvfAlternateShapeSourceCreate("alt", "bolt_alt.ol");
    kvfAlternateShapeSourceSetBox(alternate, box);
    kvfAssemblyAddAlternateShapeSource(bolt, alternate);

    kvfAssembly *first = instance(assy, bolt, "bolt");
    first->relation = 4;
    kvfAssemblySetId(first, "1");
    // The value counts only together with this marker, so set both.
    first->transparencyOverrideSet = 1;
    first->transparencyOverride = 0.25f;
    first->phantom = 1;
    first->appearanceOverride = blue;
    // This flag is what appears as not_self on the instance's appearance override.
    first->overrideFlags = 0x1;
    // Faces with the same appearance are kept together and the newest appearance comes first: f3
    // with blue, then f1 and f2 with green. With green at 0 and blue at 1 in the table, the
    // indices read 1,0,0.
    kvfAssemblyGetFaceAppearanceOverride(first, green, "f1");
    kvfAssemblyGetFaceAppearanceOverride(first, green, "f2");
    kvfAssemblyGetFaceAppearanceOverride(first, blue, "f3");
    kvfAssembly *second = instance(assy, bolt, "second");
    second->hidden = KVF_HIDE_CHILDREN;
    second->appearanceOverride = green;
    // An override that is not written does not list its appearance either. Green is in the table
    // only through the face overrides, and at level 4, which has none, it is missing.
    second->overrideFlags = 0x4; // not written
    instance(assy, bolt, "excluded")->stateFlags |= KVF_ASSEMBLY_EXCLUDED;
    // A child with key frames gives neither a component nor an instance, just like the excluded
    // one above.
    kvfAssemblySetKeyFrames(child(assy, "animated"), kvfKeyFramesCreate());
    // The 0 comes out as donot_recurse, which the entry made with 1 below does not have. That
    // later entry is written first, and its null paths leave out the path attributes.
    kvfInstanceAppearanceOverride *entry =
        kvfAssemblyGetInstanceAppearanceOverride(assy, red, 0, "top/bolt", "1/2");
    // Adds to the same entry instead of making another, so the record has a count of 2 and the
    // joined list 1/2,1/3.
    kvfInstanceAppearanceOverrideAddPath(entry, "1/3");
    kvfAssemblyGetInstanceAppearanceOverride(assy, blue, 1, nullptr, nullptr);
    assy->layerGroups = groups;

    merged->stateFlags |= KVF_ASSEMBLY_CHILDREN_MERGED;
    // The merged component is written without this instance, although bolt already has an index.
    instance(merged, bolt, "bolt");
    return file;
  }
};

TEST_F(QxsRichTree, EveryRecordOfAComponent) {
  std::string plain[2];
  for (int xml = 0; xml < 2; ++xml) {
    kvfFile *file = rich(xml);
    ASSERT_NE(file, nullptr);
    plain[xml] = writeAndRead(file, 9, true);
    if (xml) {
      kfutest::RunResult lint = xmllint(qxsPath(file));
      EXPECT_EQ(lint.status, 0) << lint.output;
    }
  }
  EXPECT_EQ(plain[0], plain[1]);
  // Appearances listed newest first: green (a face override), blue (an
  // instance override), red (the default appearance).
  EXPECT_EQ(plain[0],
            "version 0305\n"
            "section 2 \"\"\n"
            "section_structure\n"
            "  appearance_table\n"
            "    appearance base_color=\"0,1,0\"\n"
            "    appearance base_color=\"0,0,1\"\n"
            "    appearance base_color=\"1,0,0\"\n"
            "  component name=\"bolt\" type=\"2\" model_length_unit=\"3\" model_mass_unit=\"5\" "
            "default_appearance_index=\"2\"\n"
            "    shape_source file_name=\"bolt.ol\" bbox=\"0,0,0,1,1,1\"\n"
            "    alternate_shape_source id=\"alt\" file_name=\"bolt_alt.ol\" bbox=\"0,0,0,1,1,1\"\n"
            "  component name=\"asm\"\n"
            "    instance_appearance_override index=\"1\"\n"
            "    instance_appearance_override index=\"2\" donot_recurse=\"true\" "
            "instance_component_path=\"top/bolt\" count=\"2\" face_id=\"1/2,1/3\"\n"
            "    component_instance index=\"0\" relation=\"4\" id=\"1\" hide_self=\"true\" "
            "hide_child=\"true\" phantom=\"true\" transparency_override=\"0.25\" "
            "face_appearance_overrides=\"3\" face_id=\"f3,f1,f2\" appearance_index=\"1,0,0\"\n"
            "      appearance_override index=\"1\" not_self=\"true\"\n"
            "    component_instance index=\"0\" name=\"second\" hide_child=\"true\"\n"
            "    model_layer_group name=\"Layers\"\n"
            "      layer_info name=\"L1\" hidden=\"true\"\n"
            "      layer_info name=\"\"\n"
            "  component name=\"merged\"\n");
}

// Level 4 has no instance overrides, default appearances, component types,
// phantoms or face overrides: only the instance's own override is listed.
TEST_F(QxsRichTree, OlderVersionsWriteLess) {
  // With blue alone in the table, the override of the first instance has index 0 here, where
  // EveryRecordOfAComponent expects 1.
  kvfFile *file = rich(false);
  ASSERT_NE(file, nullptr);
  std::string back = writeAndRead(file, 4, true);
  EXPECT_EQ(back.substr(back.find("section_structure")),
            "section_structure\n"
            "  appearance_table\n"
            "    appearance base_color=\"0,0,1\"\n"
            "  component name=\"bolt\" model_length_unit=\"3\" model_mass_unit=\"5\"\n"
            "    shape_source file_name=\"bolt.ol\" bbox=\"0,0,0,1,1,1\"\n"
            "    alternate_shape_source id=\"alt\" file_name=\"bolt_alt.ol\" bbox=\"0,0,0,1,1,1\"\n"
            "  component name=\"asm\"\n"
            "    component_instance index=\"0\" relation=\"4\" id=\"1\" hide_self=\"true\" "
            "hide_child=\"true\" transparency_override=\"0.25\"\n"
            "      appearance_override index=\"0\" not_self=\"true\"\n"
            "    component_instance index=\"0\" name=\"second\" hide_child=\"true\"\n"
            "    model_layer_group name=\"Layers\"\n"
            "      layer_info name=\"L1\" hidden=\"true\"\n"
            "      layer_info name=\"\"\n"
            "  component name=\"merged\"\n");
  // Without author-state output there are no alternate shape sources.
  file->outputFlags &= ~KVF_OUTPUT_AUTHOR_STATE;
  // The same tree is written a second time, so the missing record is due to the output flag and
  // not to the level, which is 4 both times.
  back = writeAndRead(file, 4, true);
  EXPECT_EQ(back.find("alternate_shape_source"), std::string::npos) << back;
}

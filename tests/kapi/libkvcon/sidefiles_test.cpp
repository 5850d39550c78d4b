// Job side files on a small structure: a top component with the children A
// and B (B with B1) and an instance I of a library node whose child is L1.
// Attribute files add property groups, filter files hide components, update
// files fill the texture and reference maps, file lists name inputs.
#include <filesystem>

#include "ikvcon.h"
#include "kvcon_fixture.h"
#include "kvf.h"

namespace {

// Each test writes a small XML file, hands it with the shared structure to one reader, and then
// looks at the nodes or maps of the file and at the printed messages. The structure is built anew
// for each test, but rows of a table share it, so the loops undo what the row before has changed.
class SideFileTest : public KvconTest {
 protected:
  kvfFile *file = nullptr;
  kvfAssembly *top = nullptr, *a = nullptr, *b = nullptr, *b1 = nullptr, *instance = nullptr,
              *l1 = nullptr;

  void SetUp() override {
    KvconTest::SetUp();
    startFrame(1);
    // Error codes read by a test must come from its own calls.
    kpgErrorClearLast();
    file = kvfFileAlloc();
    file->root = kvfAssemblyCreate();
    file->root->owner = file;
    top = node(file->root, "TopPart");
    file->topComponent = top;
    // The name is allocated, since a test frees and replaces it.
    top->shapeFileName = kpgStrdup("top.ol");
    a = node(top, "A");
    b = node(top, "B");
    b1 = node(b, "B1");
    instance = node(top, "I");
    kvfAssembly *library = kvfAssemblyCreate();
    file->libraryFirst = library;
    l1 = node(library, "L1");
    instance->instance = library;
  }
  void TearDown() override {
    // Only the file is freed; the node pointers of the fixture are borrowed from it and are dead
    // from here on.
    kvfFileFree(file);
    kvconReset();
    KvconTest::TearDown();
  }

  static kvfAssembly *node(kvfAssembly *parent, const char *id) {
    kvfAssembly *child = kvfAssemblyCreate();
    kvfAssemblySetId(child, id);
    // The parent takes the child, so callers keep the returned pointer but do not free it.
    kvfAssemblyAddChild(parent, child);
    return child;
  }

  // "group/name=value" for every property of the node, in order.
  static std::string properties(const kvfAssembly *assembly) {
    std::string out;
    // Only the first value of a property is printed, and a group without properties leaves no
    // trace in the text.
    for (const kvfPropertyGroup *g = assembly->propertyGroups; g; g = g->next)
      for (int i = 0; i < g->properties.count; i++) {
        const kpgAttribute *p = g->properties.attributes[i];
        out +=
            std::string(g->name) + "/" + p->key->name + "=" + (p->count ? p->values[0] : "") + ";";
      }
    return out;
  }

  // Runs a reader with the messages captured.
  template <typename Call>
  int captured(Call call, std::string &printed) {
    testing::internal::CaptureStdout();
    int result = call();
    // The text is replaced, not extended, so printed holds the messages of the latest call only.
    printed = testing::internal::GetCapturedStdout();
    return result;
  }

  int attributes(const std::string &content, std::string &printed) {
    // Each call overwrites the same file in the test directory.
    std::string xml = write("attributes.xml", content);
    return captured([&] { return kvconXmlAddAttributes(file, xml.c_str()); }, printed);
  }

  int update(const std::string &content, std::string &printed) {
    std::string xml = write("update.xml", content);
    return captured([&] { return kvconXmlReadUpdateXMLFile(file, xml.c_str()); }, printed);
  }

  kvfTextureInfo *texture(const char *id) const {
    // The map may not exist yet; a null result means either no map or no entry of that id.
    return file->textureInfo
               ? static_cast<kvfTextureInfo *>(kpgHashTableFind(file->textureInfo, id))
               : nullptr;
  }

  static int lists(const kvfTextureRep *rep, int kind) {
    int n = 0;
    for (const kvfIndexList *l = rep->lists[kind]; l; l = l->next) n++;
    return n;
  }
};

const char *const kGroup =
    "<propertygroup name=\"G\"><property name=\"k\" value=\"v\"/></propertygroup>";

} // namespace

TEST_F(SideFileTest, AttributeFilesAsATable) {
  // The body goes inside a qxs_properties element, and top, a, b1 and l1 hold the text that
  // properties() must give for these nodes. An empty printed leaves the output unchecked. An
  // unknown or missing id skips that comp with all it contains but still gives 0, and its siblings
  // are read. Ids match in any case: "a" finds A.
  struct Case {
    std::string body;
    int result;
    std::string top, a, b1, l1, printed;
  } cases[] = {
      // The outermost comp is the top component whatever its id (or none).
      {"<comp>" + std::string(kGroup) + "</comp>", 0, "G/k=v;", "", "", "", ""},
      {"<comp id=\"other\">" + std::string(kGroup) + "<comp id=\"a\">" + kGroup +
           "</comp><comp id=\"B\"><comp id=\"B1\">" + kGroup + "</comp></comp></comp>",
       0, "G/k=v;", "G/k=v;", "G/k=v;", "", ""},
      // A child of an instance is found below its library node.
      {"<comp><comp id=\"I\"><comp id=\"L1\">" + std::string(kGroup) + "</comp></comp></comp>", 0,
       "", "", "", "G/k=v;", ""},
      {"<comp><comp id=\"missing\">" + std::string(kGroup) + "</comp><comp id=\"A\">" + kGroup +
           "</comp></comp>",
       0, "", "G/k=v;", "", "", "Got Component Id [missing] which is not present. Skipping..."},
      {"<comp><comp><comp id=\"A\"/>" + std::string(kGroup) + "</comp><comp id=\"A\">" + kGroup +
           "</comp></comp>",
       0, "", "G/k=v;", "", "", "Got Component token without ID right before [comp] token"},
      // A group without properties is not attached; a property without a
      // value fails the file after what came before it.
      {"<comp><propertygroup name=\"E\"></propertygroup><comp id=\"A\">" + std::string(kGroup) +
           "</comp><propertygroup name=\"G\"><property name=\"k\"/></propertygroup></comp>",
       -1, "", "G/k=v;", "", "", "Got Property token [k] without Value in PropertyGroup [G]"},
      {"<comp><propertygroup name=\"G\"><property value=\"v\"/></propertygroup></comp>", -1, "", "",
       "", "", "Got Property token without Name in PropertyGroup [G] for comp [TopPart]"},
      {"<comp><propertygroup><property name=\"k\" value=\"v\"/></propertygroup>" +
           std::string(kGroup) + "</comp>",
       0, "G/k=v;", "", "", "", "Got Property token on un-named PropertyGroup for comp [TopPart]"},
      {"<comp><stray/></comp>", -1, "", "", "", "", "Unexpected token <<UNKNOWN>>"},
      {"<comp>" + std::string(kGroup), -1, "G/k=v;", "", "", "", ""},
  };
  for (const Case &c : cases) {
    for (kvfAssembly *n : {top, a, b1, l1}) {
      while (n->propertyGroups) kvfPropertyGroupFree(n->propertyGroups);
    }
    std::string printed;
    // A result of -1 does not undo earlier work: in the row where property k has no value, A keeps
    // the group read before the fault, and in the last row, with its comp left open, the top
    // component keeps its group.
    EXPECT_EQ(attributes("<qxs_properties>" + c.body + "</qxs_properties>", printed), c.result)
        << c.body << printed;
    EXPECT_EQ(properties(top), c.top) << c.body;
    EXPECT_EQ(properties(a), c.a) << c.body;
    EXPECT_EQ(properties(b1), c.b1) << c.body;
    EXPECT_EQ(properties(l1), c.l1) << c.body;
    if (!c.printed.empty()) {
      EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
    }
  }
}

TEST_F(SideFileTest, AttributeFileRootsAndAddedValues) {
  std::string printed;
  // A wrong root element fails, while text without any element is accepted as nothing to add.
  EXPECT_EQ(attributes("<comp/>", printed), -1);
  EXPECT_NE(printed.find("First token is not start of qxs_properties"), std::string::npos);
  EXPECT_EQ(attributes("just text", printed), 0);
  EXPECT_EQ(kvconXmlAddAttributes(file, path("missing.xml").c_str()), -1);
  // A file that cannot be opened also leaves a code behind, which the syntax faults above are not
  // checked for.
  EXPECT_EQ(kpgErrorGetLastCode(), 13035);
  // A group the component already has keeps its place and takes the values.
  kvfPropertyGroup *own = kvfAssemblyGetPropertyGroup(top, "G");
  kvfAssemblyAddPropertyGroup(top, own);
  // The group gets a value of its own before the file is read, so that the order after merging can
  // be seen: first=1 stays ahead of k=v.
  kvfPropertyGroupAddValue(file, own, "first", "1");
  EXPECT_EQ(attributes("<qxs_properties><comp>" + std::string(kGroup) + "</comp></qxs_properties>",
                       printed),
            0);
  EXPECT_EQ(properties(top), "G/first=1;G/k=v;");
  // The values went into the existing group; a second group named G would be linked here.
  EXPECT_EQ(top->propertyGroups->next, nullptr);
}

TEST_F(SideFileTest, FilterFiles) {
  // The body sits in an outer component element that stands for the top component. topShape tells
  // whether the top keeps its shape file name, the numbers are the hidden flags expected on A, B
  // and B1. Hiding children marks the direct children only: child="false" on the top sets A and B
  // to 1 and leaves B1 at 0, on B it sets just B1. Below an id that matches nothing, nested
  // components are passed over too, so B1 stays shown in the last row.
  struct Case {
    std::string body;
    bool topShape;
    uint8_t a, b, b1;
  } cases[] = {
      // Not visible on the top component: its own geometry goes, it stays shown.
      {"<visible self=\"false\" child=\"true\"/>", false, 0, 0, 0},
      // Children hidden from the top; B shown again below.
      {"<visible self=\"true\" child=\"false\"/>", true, 1, 1, 0},
      {"<component id=\"b\"><visible self=\"FALSE\"/></component>", true, 0, 1, 0},
      {"<component id=\"B\"><visible child=\"false\"/></component>", true, 0, 0, 1},
      // An id that matches nothing makes the level's visible elements do nothing.
      {"<component id=\"none\"><visible self=\"false\"/><component id=\"B1\"><visible "
       "self=\"false\"/></component></component>",
       true, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // Flags and the shape name are put back for each row, as the filter changes them in place. The
    // name may already be null after a row that dropped it, which free accepts.
    for (kvfAssembly *n : {a, b, b1}) n->hidden = 0;
    std::free(top->shapeFileName);
    top->shapeFileName = kpgStrdup("top.ol");
    std::string xml = write("filter.xml", "<component>" + c.body + "</component>");
    std::string printed;
    EXPECT_EQ(captured([&] { return kvconXmlFilterComp(file, xml.c_str()); }, printed), 0);
    EXPECT_EQ(top->shapeFileName != nullptr, c.topShape) << c.body;
    EXPECT_EQ(top->hidden, 0) << c.body;
    EXPECT_EQ(a->hidden, c.a) << c.body;
    EXPECT_EQ(b->hidden, c.b) << c.body;
    EXPECT_EQ(b1->hidden, c.b1) << c.body;
  }
  // A deep file is read without deep recursion.
  std::string deep;
  // With the outer one, 200001 elements are opened and none is closed. The reader still returns 0,
  // so an unfinished filter file is no error, unlike an unfinished attribute file.
  for (int i = 0; i < 200000; i++) deep += "<component>";
  std::string xml = write("deep.xml", "<component>" + deep);
  EXPECT_EQ(kvconXmlFilterComp(file, xml.c_str()), 0);
  EXPECT_EQ(kvconXmlFilterComp(file, path("missing.xml").c_str()), -1);
}

TEST_F(SideFileTest, UpdateFileTexturesAsATable) {
  // The comp elements are matched against this source by file name, in any case and without its
  // directory: "PART.prt" fits, "other.prt" does not.
  kvfFileAddSource(file, KVF_SOURCE_OWN_JOB, "/models/part.prt", nullptr, nullptr, nullptr,
                   nullptr);
  // Three vertices of five numbers each, which makes the 15 of the vector attribute.
  std::string vertices =
      "<vertices type=\"4\" count=\"3\" vector=\"15\"><point value=\"0,0,0,0,0\"/>"
      "<point value=\"1,0,0,1,0\"/><point value=\"0,1,0,0,1\"/></vertices>";
  std::string printed;
  // Faulty parts are mixed with good ones, and each is dropped with a message while the rest is
  // kept and the result stays 0. Four triangle indices are no multiple of three and three line
  // indices no multiple of two, so one list of each kind remains. The later face "!#F7" clashes
  // with the one stored before it, and the last face has no id.
  int result = update(
      "<comp_update><comp filename=\"other.prt\"><textures/></comp>"
      "<comp filename=\"PART.prt\"><textures>"
      "<face id=\"!#F12\" index=\"7\" mapping_version=\"2\"><polyform>" +
          vertices +
          "<mesh appearance_id=\"3\"><triangles vector=\"4\" value=\"0,1,2,0\"/>"
          "<triangles vector=\"3\" value=\"0,1,2\"/><lines vector=\"2\" value=\"0,1\"/>"
          "<lines vector=\"3\" value=\"0,1,2\"/></mesh></polyform></face>"
          "<body id=\"solid\" index=\"9\"><polyform>" +
          vertices +
          "</polyform></body>"
          "<face id=\"!#F7\"><polyform/></face>"
          "<face><polyform/></face>"
          "</textures><comp_refs_update><path old=\"a\" new=\"b\"/><path old=\"a\" new=\"c\"/>"
          "</comp_refs_update></comp></comp_update>",
      printed);
  EXPECT_EQ(result, 0) << printed;
  // The index replaces the number in a face id: "!#F12" with index 7 is stored as "!#F7", and the
  // old id finds nothing. The body keeps its id "solid" in spite of its index 9.
  kvfTextureInfo *face = texture("!#F7");
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(texture("!#F12"), nullptr);
  EXPECT_STREQ(face->mappingVersion, "2");
  EXPECT_EQ(face->flags, 4u);
  ASSERT_EQ(face->arrayCount, 3);
  // The first number of the second point, and below it the fifth number of the third point, show
  // that values land in the slot of their own vertex.
  EXPECT_EQ(face->arrays[1][0], 1.0f);
  EXPECT_EQ(face->arrays[2][4], 1.0f);
  // Each slot holds at least the widest vertex a geometry reader takes.
  EXPECT_EQ(face->arrays[2][11], 0.0f);
  ASSERT_NE(face->repFirst, nullptr);
  EXPECT_EQ(face->repFirst->appearance, 3);
  EXPECT_EQ(lists(face->repFirst, KVF_REP_TRIANGLES), 1);
  EXPECT_EQ(lists(face->repFirst, KVF_REP_LINES), 1);
  EXPECT_NE(printed.find("Traingle list in xml file"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Line list in xml file"), std::string::npos) << printed;
  EXPECT_NE(printed.find("FaceID (!#F7) already refers to another textureInfo"), std::string::npos);
  EXPECT_NE(printed.find("Face or Body representation in texture xml must have an id"),
            std::string::npos);
  EXPECT_NE(texture("solid"), nullptr);
  // The first pair for an old name wins; the second one is refused and reported.
  EXPECT_STREQ(kvfFileFindCompRefUpdate(file, "a"), "b");
  EXPECT_NE(printed.find("Unable to add component reference update pair [old:a, new:c]"),
            std::string::npos);
}

TEST_F(SideFileTest, UpdateFileCountsAreCheckedBeforeTheySizeArrays) {
  kvfFileAddSource(file, KVF_SOURCE_OWN_JOB, "/models/part.prt", nullptr, nullptr, nullptr,
                   nullptr);
  // stored tells whether the face reaches the map at all. Points beyond the announced count are
  // dropped: with count 1 the second point is ignored, and with count 0 or no count all are.
  // Negative counts, huge ones, and sizes that the points do not fill leave no face behind.
  struct Case {
    std::string vertices;
    bool stored;
    int count;
  } cases[] = {
      {"<vertices count=\"0\" vector=\"3\"><point value=\"1,2,3\"/></vertices>", true, 0},
      {"<vertices count=\"1\" vector=\"3\"><point value=\"1,2,3\"/><point value=\"4,5,6\"/>"
       "</vertices>",
       true, 1},
      {"<vertices count=\"2\" vector=\"6\"><point value=\"1,2\"/></vertices>", false, 0},
      {"<vertices count=\"-1\" vector=\"3\"/>", false, 0},
      {"<vertices count=\"999999999\" vector=\"3\"/>", false, 0},
      {"<vertices count=\"1\" vector=\"99999999\"><point value=\"1\"/></vertices>", false, 0},
      {"<vertices vector=\"3\"><point value=\"1,2,3\"/><point value=\"1\"/></vertices>", true, 0},
  };
  for (const Case &c : cases) {
    // Each row stores under the same id, which would clash with the entry of the row before.
    kvfFileFreeTextureInfoMap(file);
    std::string printed;
    // Here textures is the root and the faces stand directly in comp, a second layout the reader
    // takes besides comp_update.
    update("<textures><comp filename=\"part.prt\"><face id=\"!#F1\"><polyform>" + c.vertices +
               "</polyform></face></comp></textures>",
           printed);
    kvfTextureInfo *face = texture("!#F1");
    EXPECT_EQ(face != nullptr, c.stored) << c.vertices << printed;
    if (face) {
      EXPECT_EQ(face->arrayCount, c.count) << c.vertices;
    }
  }
  std::string printed;
  kvfFileFreeTextureInfoMap(file);
  // The same holds for index lists: two billion announced indices with a single value given must
  // store nothing.
  update(
      "<textures><comp filename=\"part.prt\"><face id=\"!#F1\"><polyform><mesh>"
      "<points vector=\"2000000000\" value=\"1\"/></mesh></polyform></face></comp></textures>",
      printed);
  EXPECT_EQ(texture("!#F1"), nullptr);
}

TEST_F(SideFileTest, UpdateFileMatchesItsSource) {
  kvfFileAddSource(file, KVF_SOURCE_OWN_JOB, "/models/part.prt", nullptr, nullptr, nullptr,
                   nullptr);
  std::free(file->outputDir);
  // A known directory makes visible whether an update has moved the output.
  file->outputDir = kpgStrdup("/out");
  kvfFileSetOutputName(file, "result");
  std::string printed;
  std::string unmatched =
      "<comp_update><comp filename=\"a.prt\" overwrite=\"true\"><textures><face id=\"!#F1\">"
      "<polyform/></face></textures></comp></comp_update>";
  // When no comp matches a source the whole update fails, and neither the textures nor the
  // overwrite flag take effect.
  EXPECT_EQ(update(unmatched, printed), -1);
  EXPECT_EQ(file->textureInfo, nullptr);
  EXPECT_STREQ(file->outputDir, "/out");
  EXPECT_EQ(update("<comp_update><comp filename=\"x/part.prt\" overwrite=\"TRUE\"></comp>"
                   "</comp_update>",
                   printed),
            0);
  // Overwriting takes directory and base name from the source "/models/part.prt", not from the
  // "x/" written in the comp.
  EXPECT_STREQ(file->outputDir, "/models");
  EXPECT_STREQ(file->baseName, "part");
  EXPECT_EQ(update("<other/>", printed), -1);
  // A comp that never ends is an error even though its file name matches no source.
  EXPECT_EQ(update("<comp_update><comp filename=\"a.prt\"><textures>", printed), -1);
  EXPECT_NE(printed.find("End for <comp> tag could not be found"), std::string::npos);
  EXPECT_EQ(kvconXmlReadUpdateXMLFile(file, path("missing.xml").c_str()), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 13046);
}

TEST_F(SideFileTest, FileListNamesExistingInputs) {
  std::filesystem::create_directories(path("lists"));
  write("lists/one.prt", "");
  write("two.prt", "");
  // Relative names are looked up beside the XML file, so "one.prt" is found in lists; the full
  // path of two.prt is used as it is. The missing file and the empty name are left out without
  // failing the call.
  std::string xml = write("lists/files.xml",
                          "<comp_update><comp filename=\"one.prt\"/>"
                          "<comp filename=\"" +
                              path("two.prt") +
                              "\"/><comp filename=\"gone.prt\"/>"
                              "<comp filename=\"\"/></comp_update>");
  int count = 0;
  char **list = nullptr;
  EXPECT_EQ(kvconXmlReadFileList(&count, &list, xml.c_str()), 0);
  // Stops the test before the list is indexed if fewer names came back.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(list[0], path("lists/one.prt").c_str());
  EXPECT_STREQ(list[1], path("two.prt").c_str());
  // The names and the array belong to the caller.
  kpgStringArrayFree(count, list);
  EXPECT_EQ(kvconXmlReadFileList(&count, &list, path("missing.xml").c_str()), -1);
}

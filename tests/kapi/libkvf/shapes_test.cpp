// Shape preparation and writing per assembly: naming, the installed writers
// and their results, copyright notices, what the output flags keep, layers,
// entry order, and output generation with its writers, ticket and textures.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "kapp.h"
#include "kgl_fixtures.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kot.h"
#include "kvf_fixture.h"

namespace {

// What the recording writer found during its calls. Tests look here because the shape may already
// be freed when the write returns. The counts and bodyTypes add up over all calls, while shapeFile
// holds the name from the last one; bodyTypes gets the type of each entry in list order.
struct Seen {
  int calls = 0;
  std::string shapeFile;
  int copyrights = 0;
  int stripRuns = 0;
  int bodies = 0;
  std::string bodyTypes;
};
// Writers are plain functions without a context argument, so their findings and results live at
// file scope. SetUp resets them for each test.
Seen seen;
// What recordingWriter returns: 0 for a normal write, 1 to have the shape kept in the assembly.
int writerResult = 0;

// Needs an assembly that still has its shape. A missing file name or mesh group is allowed and
// counts as empty.
int recordingWriter(kvfFile *, kvfAssembly *a) {
  seen.calls++;
  seen.shapeFile = a->shapeFileName ? a->shapeFileName : "";
  for (kvfCopyright *c = a->shape->copyrights; c; c = c->next) seen.copyrights++;
  for (kglBody *b = a->shape->bodies; b; b = b->next) {
    seen.bodies++;
    seen.bodyTypes += std::to_string(b->bodyType);
  }
  kotGroup *g = a->shape->meshGroup;
  for (kotLodGroup *lg = g ? g->lodGroups : nullptr; lg; lg = lg->next)
    for (kotLod *lod = lg->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotRun *r = o->stripRuns; r; r = r->next) seen.stripRuns++;
  return writerResult;
}

int failingWriter(kvfFile *, kvfAssembly *) { return -1; }
// A second function address for the same recording, so that its calls add to the same counts as
// those of recordingWriter.
int secondWriter(kvfFile *file, kvfAssembly *a) { return recordingWriter(file, a); }

// Gives the first value of the layer attribute, or an empty string when the attribute is absent or
// has no values.
std::string layerOf(const kpgAttributeList *list) {
  const kpgAttribute *layer = kpgAttributeListFind(list, "Layer");
  return layer && layer->count ? layer->values[0] : "";
}

// The value the structure writer returns, which the tests expect back from kvfFileGenerateOutput.
int structureResult = 1;
int structureCalls = 0;
int structureWriter(kvfFile *) {
  structureCalls++;
  return structureResult;
}

// Base of the tests below. A test calls open first, because the recipe differs from test to test;
// mesh and datumPoint then fill the shape of whatever node points at. The tree under node is freed
// at teardown, so a test that swaps node must put the root back.
class Shapes : public KvfTest {
 protected:
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;

  void SetUp() override {
    KvfTest::SetUp();
    seen = Seen{};
    writerResult = 0;
    structureResult = 1;
    structureCalls = 0;
  }

  void TearDown() override {
    // node may be null here, as after a test that has freed its own trees.
    kvfAssemblyFreeTree(node);
    KvfTest::TearDown();
  }

  // Both writer lists are emptied so that only the writers a test adds will run. The ASSERT leaves
  // this helper alone, not the calling test.
  void open(const std::vector<std::string> &keys) {
    recipe(keys);
    file = make();
    ASSERT_NE(file, nullptr);
    kvfFileClearShapeWriters(file);
    kvfFileClearStructureWriters(file);
    node = kvfAssemblyCreate();
    kvfAssemblySetName(node, "part");
  }

  // A band of two triangles in the node's shape.
  void mesh() {
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    kotVertex *v[4];
    for (int i = 0; i < 4; i++)
      v[i] = kvfAssemblyAddVertex(file, node, 0, p[i], nullptr, nullptr, nullptr);
    ASSERT_EQ(kvfAssemblyAddTriangle(file, node, v[0], v[1], v[2]), 0);
    // The second triangle shares the edge between v[1] and v[2] and runs through it the other way,
    // so both have the same turn. Sharing the vertices themselves lets the preparation join the
    // two into a strip.
    ASSERT_EQ(kvfAssemblyAddTriangle(file, node, v[2], v[1], v[3]), 0);
  }

  void datumPoint() {
    double p[3] = {1, 2, 3};
    kvfAssemblyAddDatumPoint(file, node, kglDatumPointCreate(p));
  }
};

TEST_F(Shapes, WritersNameWriteAndFreeTheShapeOnce) {
  open({});
  mesh();
  kvfFileAddShapeWriter(file, recordingWriter);
  // The failing writer stands between the two recording ones, so a count of 2 proves that its
  // failure does not stop the list.
  kvfFileAddShapeWriter(file, failingWriter);
  kvfFileAddShapeWriter(file, secondWriter);
  EXPECT_EQ(kvfFileWriteShape(file, node), -1);
  EXPECT_EQ(seen.calls, 2); // the writer after the failing one still runs
  EXPECT_NE(seen.shapeFile.find(".???"), std::string::npos) << seen.shapeFile;
  EXPECT_GE(seen.stripRuns, 1); // the preparation built strips before writing
  // The shape is freed although one writer failed; the failure shows only in the result.
  EXPECT_EQ(node->shape, nullptr);
  EXPECT_TRUE(node->flags & KVF_ASSEMBLY_SHAPE_WRITTEN);
  // The written flag makes a second call return 0 without running a writer. The earlier -1 is not
  // repeated, so a caller has to keep the first result.
  EXPECT_EQ(kvfFileWriteShape(file, node), 0);
  EXPECT_EQ(seen.calls, 2);
}

// A face that fails its check without a mesh to fall back on is left out:
// it is named, and the shape's write fails while the rest is still written.
TEST_F(Shapes, AFaceLeftOutByItsCheckFailsTheShape) {
  open({});
  // The band leaves the writer something to write once the face is dropped.
  mesh();
  kglFace *face = kglFaceAlloc();
  // A plane waiting for its face's boundary, in a face without one.
  kglFaceSetSurface(face, kglSurfaceCreatePlane(nullptr, nullptr, nullptr, nullptr));
  // The message names the face by this id.
  kpgAttributeListSetId(&face->attributes, "Face_7");
  kvfAssemblyAddFace(file, node, face);
  kvfFileAddShapeWriter(file, recordingWriter);
  testing::internal::CaptureStderr();
  EXPECT_EQ(kvfFileWriteShape(file, node), -1);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_NE(text.find("Face [Face_7] of Assembly [part] failed its check and is left out"),
            std::string::npos)
      << text;
  EXPECT_EQ(seen.calls, 1);
  EXPECT_GE(seen.stripRuns, 1);
}

// A face whose tessellation fails and a markup whose leaders cannot be drawn
// are each named and fail the shape; the rest of it is still written (the
// face keeps its analytic form).
TEST_F(Shapes, WhatCannotBeMeshedIsNamedAndFailsTheShape) {
  // Each case adds one element that cannot be meshed, and gives the message expected for it.
  struct Case {
    const char *name;
    std::function<void(kvfFile *, kvfAssembly *)> add;
    const char *said;
  } cases[] = {
      {"face",
       [](kvfFile *f, kvfAssembly *n) {
         const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
         kglFace *face =
             kglfix::makeFace(kglSurfaceCreatePlane(o, x, y, z), {kglfix::rectLoop(0, 0, 4, 3)});
         kpgAttributeListSetId(&face->attributes, "Face_9");
         kvfAssemblyAddFace(f, n, face);
         // No side of the face can be tessellated in one point.
         f->tessSettings.maxCurvePoints = 1;
       },
       "Face [Face_9] of Assembly [part] has no mesh: its tessellation failed"},
      {"leaders",
       [](kvfFile *f, kvfAssembly *n) {
         // The node has its shape from mesh() already, and the band still reaches the writer, so
         // this call hands back the existing shape instead of replacing it.
         kglMarkup *markup = kglMarkupCreatePlanar(kvfAssemblyCreateShape(n)->meshGroup);
         kpgAttributeListSetId(&markup->attributes, "Note_3");
         const double points[2][3] = {{0, 0, 0}, {5, 5, 0}};
         kglMarkupAddPointLeader(markup, 1, 0, nullptr, 2, points);
         kvfAssemblyAddMarkup(f, n, markup);
       },
       "Markup [Note_3] of Assembly [part] is written without its leaders"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Opening again for each case empties the writer lists and makes a new node, so one case's
    // writer and elements do not reach the next.
    open({});
    mesh();
    c.add(file, node);
    // SetUp runs once per test, not per case, so the counts are reset by hand; otherwise the
    // second case would end with 2 calls.
    seen = Seen{};
    kvfFileAddShapeWriter(file, recordingWriter);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kvfFileWriteShape(file, node), -1);
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    EXPECT_NE(text.find("Shape of Assembly [part] is not prepared completely"), std::string::npos)
        << text;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_GE(seen.stripRuns, 1); // the band of triangles is still written
    // The next open overwrites node without freeing it, so the tree goes here. The null that
    // follows keeps teardown from freeing the last one again.
    kvfAssemblyFreeTree(node);
    node = nullptr;
  }
}

TEST_F(Shapes, AWriterMayKeepTheShape) {
  open({});
  mesh();
  // With this result the shape stays in the node after the write but is still flagged as written,
  // so the second call below finds nothing to do.
  writerResult = 1;
  kvfFileAddShapeWriter(file, recordingWriter);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, node), 0);
  EXPECT_NE(node->shape, nullptr);
  EXPECT_TRUE(node->flags & KVF_ASSEMBLY_SHAPE_WRITTEN);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, node), 0);
  EXPECT_EQ(seen.calls, 1);
}

TEST_F(Shapes, SingleShapeOutputDefersAndPlotterGetsNoName) {
  open({});
  mesh();
  kvfFileAddShapeWriter(file, recordingWriter);
  // With this flag the call returns 0, runs no writer and leaves the shape in place for later.
  file->outputFlags |= KVF_OUTPUT_SINGLE_SHAPE;
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, node), 0);
  EXPECT_EQ(seen.calls, 0);
  EXPECT_NE(node->shape, nullptr);
  file->outputFlags &= ~KVF_OUTPUT_SINGLE_SHAPE;
  kvfFileClearShapeWriters(file);
  // The recording writer has been cleared, so the plotter's is the only one installed, and in that
  // case the assembly gets no shape file name.
  kvfFileAddShapeWriter(file, kvfHpglShapeDrawingWrite);
  kvfFileWriteShape(file, node);
  EXPECT_EQ(node->shapeFileName, nullptr);
}

TEST_F(Shapes, CopyrightNoticesFromFileAndRecipe) {
  write("empty.txt", "");
  write("global.txt", "(c) Quenby\r\n");
  open({"copyrightFile=" + path("global.txt")});
  mesh();
  // The file's own notice comes from an empty file while the recipe names a second one with text,
  // so the two sources can be told apart in the result.
  kvfFileSetCopyrightFile(file, path("empty.txt").c_str());
  kvfFileAddShapeWriter(file, recordingWriter);
  // Clears what earlier calls left behind, so that the code checked below comes from the write.
  kpgErrorClearLast();
  // An empty notice file does not fail the write; it shows only in the last error code. The
  // recipe's notice is still added, hence the count of 1.
  EXPECT_EQ(kvfFileWriteShape(file, node), 0);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_COPYRIGHT_FILE);
  EXPECT_EQ(seen.copyrights, 1);
}

TEST_F(Shapes, OutputFlagsDecideWhatStays) {
  open({});
  // A face made of a mesh only: without tessellation output it goes, and the
  // shape with it; nothing is written.
  mesh();
  kglShell *shell = kvfAssemblyGetShell(file, node);
  kglFace *face = kglFaceAlloc();
  kglShellAddFace(shell, face);
  kotObject *object = kvfAssemblyAddFaceMeshObject(file, node, face, 0, -1);
  ASSERT_NE(object, nullptr);
  kvfFileAddShapeWriter(file, recordingWriter);
  file->outputFlags &= ~(KVF_OUTPUT_ANALYTICAL | KVF_OUTPUT_TESSELLATION);
  kvfShape *shape = node->shape;
  kvfFileOptimiseShape(file, node);
  // With neither analytic nor tessellated output wanted nothing in the shape remains, and the
  // preparation takes the shape itself away. Code that runs after it has to check node->shape
  // again.
  EXPECT_EQ(node->shape, nullptr);
  (void)shape;

  // Datum points keep their shell without the datum layer, and get no layer.
  kvfAssemblyFree(node);
  node = kvfAssemblyCreate();
  file->outputFlags &= ~KVF_OUTPUT_QX_DATUM_LAYER;
  datumPoint();
  kvfFileOptimiseShape(file, node);
  ASSERT_NE(node->shape, nullptr);
  kglDatumPoint *d = node->shape->bodies->regions->shells->datumPoints;
  ASSERT_NE(d, nullptr);
  EXPECT_NE(layerOf(&d->attributes), "qxDatumPoint");
  file->outputFlags |= KVF_OUTPUT_QX_DATUM_LAYER;
  // The preparation can run again on the same node. The datum point is still the same object, so d
  // stays usable and now carries the layer.
  kvfFileOptimiseShape(file, node);
  EXPECT_EQ(layerOf(&d->attributes), "qxDatumPoint");
}

TEST_F(Shapes, ScreenMarkupsHideTheirLayerOnce) {
  open({});
  for (int i = 0; i < 3; i++)
    kvfAssemblyAddMarkup(file, node,
                         kglMarkupCreateScreen(kvfAssemblyCreateShape(node)->meshGroup));
  // The count is taken beforehand because the file may already hold hidden layers.
  int before = file->hiddenLayerCount;
  kvfFileOptimiseShape(file, node);
  // After the call the layer is no longer shown, so the expected value is before + 1: three
  // markups share the layer, but it is entered once.
  EXPECT_EQ(file->hiddenLayerCount, before + (kvfFileIsLayerShown(file, "qxDatumScreen") ? 0 : 1));
  EXPECT_FALSE(kvfFileIsLayerShown(file, "qxDatumScreen"));
}

TEST_F(Shapes, EntriesAreOrderedSolidsFirst) {
  open({});
  kvfShape *shape = kvfAssemblyCreateShape(node);
  // New entries go to the head, so the list reads 1, 0, 2 before the write.
  for (int type : {2, 0, 1}) {
    kglBody *body = kvfShapeGetCreateLod(shape, type, 0, nullptr);
    double p[3] = {0, 0, 0};
    // Gives every entry some content, since the preparation drops what is left empty.
    kglShellAddDatumPoint(kglRegionGetShell(kglBodyGetRegion(body, 0), 0), kglDatumPointCreate(p));
  }
  kvfFileAddShapeWriter(file, recordingWriter);
  file->outputFlags |= KVF_OUTPUT_SIDED_1;
  kvfFileWriteShape(file, node);
  EXPECT_EQ(seen.bodyTypes, "112"); // 1, then 0 turned to 1, then the rest
}

TEST_F(Shapes, DatumAppearancesAreMadeOnce) {
  open({});
  kappAppearance *curve = kvfFileGetDatumCurveAppearance(file);
  kappAppearance *face = kvfFileGetDatumFaceAppearance(file);
  ASSERT_NE(curve, nullptr);
  ASSERT_NE(face, nullptr);
  EXPECT_STREQ(curve->name, "qxDatumCurve");
  EXPECT_FLOAT_EQ(curve->material->ambient[0], 1);
  EXPECT_FLOAT_EQ(curve->material->ambient[1], 0);
  EXPECT_FLOAT_EQ(face->material->opacity, 0.25f);
  // A second request returns the same pointer, so the appearance can be compared by address and
  // callers share one object.
  EXPECT_EQ(kvfFileGetDatumCurveAppearance(file), curve);
  EXPECT_EQ(kvfFileGetDatumFaceAppearance(file), face);
  // Negative zero counts as zero, but 1e-30 does not: the comparison is exact, without a
  // tolerance.
  EXPECT_EQ(kvfVectorIsZero(0, -0.0f, 0), 1);
  EXPECT_EQ(kvfVectorIsZero(0, 1e-30f, 0), 0);
}

// ---------------------------------------------------------------------------
// Output generation
// ---------------------------------------------------------------------------

class Generate : public Shapes {
 protected:
  // Appends a component with the given id. A null value leaves out the PartNo attribute, so the
  // renaming has nothing to take a new id from.
  void component(kvfAssembly *parent, const char *id, const char *value) {
    kvfAssembly *n = kvfAssemblyCreate();
    kvfAssemblySetId(n, id);
    if (value) kvfAssemblyAddAttribute(file, n, "PartNo", value);
    kvfAssemblyAddChild(parent, n);
  }

  // Lists one sibling list without its children, a space after each id and "-" for a component
  // without one.
  static std::string ids(kvfAssembly *first) {
    std::string out;
    for (kvfAssembly *n = first; n; n = n->next) out += std::string(n->id ? n->id : "-") + " ";
    return out;
  }

  // Output into <dir>/out/sub, base name "base".
  void outputNames() {
    for (auto [field, value] :
         {std::pair{&file->outputDir, path("out")}, std::pair{&file->subDir, std::string("sub")},
          std::pair{&file->baseName, std::string("base")}}) {
      // The file owns these strings, so the old one is freed and a new allocation takes its place;
      // a pointer into the local value would dangle.
      std::free(*field);
      *field = kpgStrdup(value.c_str());
    }
  }

  // A file that cannot be opened reads as an empty string.
  std::string read(const std::string &name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Generate, ComponentIdsAreUniquePerSiblingList) {
  open({"compIdParam=PartNo"});
  kvfAssembly *top = file->topComponent;
  ASSERT_NE(top, nullptr);
  // Three siblings share the value P. The first becomes P and the next two P_0 and P_1, while the
  // fourth has no PartNo and keeps its 4.
  for (const char *id : {"1", "2", "3"}) component(top, id, "P");
  component(top, "4", nullptr);
  // These two also have the value P but stand under different parents. Ids need to be unique only
  // among siblings, so both become plain P.
  component(top->firstChild, "5", "P");
  component(top->firstChild->next, "6", "P");
  kvfFileAddStructureWriter(file, structureWriter);
  EXPECT_EQ(kvfFileGenerateOutput(file), 1);
  EXPECT_EQ(ids(top->firstChild), "P P_0 P_1 4 ");
  EXPECT_EQ(ids(top->firstChild->firstChild), "P ");
  EXPECT_EQ(ids(top->firstChild->next->firstChild), "P ");
  EXPECT_EQ(structureCalls, 1);

  // An attribute that no component has leaves the ids as they are.
  kvfAssemblyApplyComponentIds(top, top->firstChild, "NoSuchAttribute", nullptr, 0);
  EXPECT_EQ(ids(top->firstChild), "P P_0 P_1 4 ");
}

TEST_F(Generate, WriterResultsAndTheTicketFile) {
  open({});
  file->repository = 1;
  outputNames();
  kvfFileAddStructureWriter(file, structureWriter);
  // A structure writer's 0 is passed on as the result and the ticket is still written; with -1
  // further down there is no ticket.
  structureResult = 0;
  EXPECT_EQ(kvfFileGenerateOutput(file), 0);
  // The key and the file name come from the base name and the folder from the subdirectory; each
  // line ends in a carriage return and a line feed.
  EXPECT_EQ(read("out/sub.ini"),
            "keytype=edr\r\nkey=base\r\nsubkey=0.0\r\ndescription=\r\n"
            "file=base.ed\r\nfolder=sub\r\ndisperse=true\r\n");
  // The first ticket is removed so that its absence after the second run shows that none was
  // written.
  std::remove(path("out/sub.ini").c_str());
  structureResult = -1;
  EXPECT_EQ(kvfFileGenerateOutput(file), -1);
  EXPECT_FALSE(kpgFileExists(path("out/sub.ini").c_str()));
}

TEST_F(Generate, TexturesAreCopiedOnceAndNeverOutsideTheOutput) {
  write("wood.png", "wood");
  write("stone.png", "stone");
  open({});
  outputNames();
  // Creates the directories down to out/sub, which the next write needs; the last part stands for
  // a file name.
  kpgFileNameCreatePath(path("out/sub/x").c_str(), 0);
  write("out/sub/stone.png", "kept");
  // Adding only records a name, so a missing file and a path leading upwards are accepted with 1
  // as well. What happens to them is decided when copying.
  for (const char *name : {"wood.png", "stone.png", "missing.png", "../escape.png"})
    EXPECT_EQ(kvfFileAddTextureName(file, name), 1);
  EXPECT_EQ(kvfFileAddTextureName(file, nullptr), 0);
  EXPECT_EQ(kvfFileCopyTextures(file), 1);
  EXPECT_EQ(read("out/sub/wood.png"), "wood");
  // A texture already present in the output keeps its content.
  EXPECT_EQ(read("out/sub/stone.png"), "kept");
  // From out/sub the name "../escape.png" would lead to out/escape.png, one level above the
  // textures' directory.
  EXPECT_FALSE(kpgFileExists(path("out/escape.png").c_str()));
}

TEST_F(Generate, TimeStampsHaveFourteenDigits) {
  write("stamped.txt", "x");
  struct utimbuf times = {1577934245, 1577934245}; // 2020-01-02 03:04:05 UTC
  ASSERT_EQ(utime(path("stamped.txt").c_str(), &times), 0);
  // The expected digits are the UTC time above, from the year down to the seconds.
  EXPECT_EQ(str(kvfFileTimeStamp(path("stamped.txt").c_str())), "20200102030405");
  EXPECT_EQ(str(kvfFileTimeStamp(path("none.txt").c_str())), "<null>");
  std::string now = str(kvfTimeStampNow());
  EXPECT_EQ(now.size(), 14u);
  EXPECT_TRUE(std::all_of(now.begin(), now.end(), ::isdigit));
}

TEST_F(Generate, OverridePathsAreRegroupedByWhatTheyReach) {
  open({});
  kvfAssembly *top = file->topComponent;
  component(top, "1", nullptr);
  component(top, "2", nullptr);
  component(top->firstChild, "7", nullptr);
  kvfAssembly *leaf = top->firstChild->next;
  const float red[3] = {1, 0, 0};
  kappAppearance *a = kappFileGetColourAppearance(file->appearances, red);
  // The overrides are made in the order 2, 9, 1, which is not the order of the tree, and no
  // component has the id 9.
  kvfAssemblyGetInstanceAppearanceOverride(top, a, 0, "2", "p");
  kvfAssemblyGetInstanceAppearanceOverride(top, a, 0, "9", "p");
  kvfAssemblyGetInstanceAppearanceOverride(top, a, 0, "1", "p");
  int path[2] = {1, 7};
  // The search starts in the sibling list it is given and goes down one level per id: 1 is found
  // among top's children, then 7 below it. The next call looks for 7 directly among top's children
  // and finds nothing.
  EXPECT_EQ(kvfAssemblyFindByIdPath(top->firstChild, 2, path, 1), top->firstChild->firstChild);
  EXPECT_EQ(kvfAssemblyFindByIdPath(top->firstChild, 1, path + 1, 1), nullptr);
  kvfAssemblyResolveIdPaths(top);
  std::string order;
  for (kvfInstanceAppearanceOverride *o = top->instanceOverrides; o; o = o->next)
    order += std::string(o->name) + " ";
  EXPECT_EQ(order, "1 2 "); // the parent first, the unresolved path dropped
  (void)leaf;
}

} // namespace

namespace {

TEST_F(Shapes, DeepTreesAreWrittenWithoutRecursion) {
  open({});
  kvfFileAddShapeWriter(file, recordingWriter);
  kvfAssembly *deepest = node;
  // A walk that called itself for each level would need 100000 nested calls here and could exhaust
  // the stack. Teardown frees the same deep tree.
  for (int i = 0; i < 100000; i++) {
    kvfAssembly *child = kvfAssemblyCreate();
    kvfAssemblyAddChild(deepest, child);
    deepest = child;
  }
  // mesh() fills the shape of node, so node points at the deepest component for that call and then
  // back at the root, which the write and the teardown need.
  kvfAssembly *keep = node;
  node = deepest;
  mesh();
  node = keep;
  EXPECT_EQ(kvfFileWriteShapes(file, node), 0);
  // Only the deepest component has a shape, so a single call proves that the walk got to the
  // bottom.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(deepest->shape, nullptr);
}

TEST_F(Generate, InstanceCyclesEndTheIdWalk) {
  open({"compIdParam=PartNo"});
  kvfAssembly *top = file->topComponent;
  component(top, "1", "P");
  kvfAssembly *loop = top->firstChild;
  // The component's instance is now its own parent, so following instances leads from top to the
  // child and back to top without end. The id walk has to notice this and return.
  loop->instance = top; // left by an ordering that could not cut it
  kvfAssemblyApplyComponentIds(top, top->firstChild, "PartNo", nullptr, 0);
  EXPECT_STREQ(loop->id, "P");
  // The cycle is undone before teardown, which then gets an ordinary tree.
  loop->instance = nullptr;
}

} // namespace

// Text dump of the geometry model: the exact text of a small face under the
// dump flags, the records' own blocks, edge naming and the markup forms.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "kapi/geometry/kgl_test_util.h"
#include "kapi/libkpg/kpg_capture.h"
#include "kot.h"

namespace {

using namespace kgltest;

const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

// The message channel's text between the two calls.
std::unique_ptr<kpgtest::Capture> capturing;
// The capture is held in a variable outside both functions because it must outlast this call;
// takeCapture ends it, so the two are called in pairs.
void startCapture() { capturing = std::make_unique<kpgtest::Capture>(); }
std::string takeCapture() {
  std::string text = capturing->take();
  // Destroying the capture gives the channel back, so later messages are not swallowed.
  capturing.reset();
  return text;
}

// Fills in a format with one unsigned value, since std::to_string cannot write the hexadecimal
// flags. Text beyond 63 characters would be cut off.
std::string format(const char *f, unsigned x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, f, x);
  return buffer;
}

class DumpTest : public KglTest {
 protected:
  void SetUp() override {
    KglTest::SetUp();
    kglSetTolerance(0); // every setting as it starts
    kglSetMaxChordHeight(0);
    kglSetMaxEdgeAngle(0);
    kglSetMaxEdgeLength(-1);
    unsetenv("kglDUMP_FLAGS");
    // The flags are kept after the first read, so the reset must follow the change to the
    // environment to take effect.
    kglDumpFlagsReset();
  }
  void TearDown() override {
    unsetenv("kglDUMP_FLAGS");
    kglDumpFlagsReset();
    kpgMonitorSetFlags(kglModuleIndex, 0);
  }

  // Dumps the face at indent 2 with kglDUMP_FLAGS set to the given text, or unset for null, and
  // returns what was printed. The environment stays changed until the next call or TearDown.
  static std::string dumpWith(const char *flags, const kglFace *face) {
    if (flags)
      setenv("kglDUMP_FLAGS", flags, 1);
    else
      unsetenv("kglDUMP_FLAGS");
    kglDumpFlagsReset();
    startCapture();
    kglFaceDump(face, 2);
    return takeCapture();
  }
};

// A unit square of a plane bounded by one coedge along its first side, with
// an edge, a primary curve and a secondary curve on the plane's NURBS form.
struct SquareFace {
  // Members are initialised in the order they are declared, so edge has to stand before coedge,
  // which is built from it.
  kglFace *face = kglFaceAlloc();
  kglSurface *plane = kglSurfaceCreatePlane(O, X, Y, Z);
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kglCoedge *coedge = kglCoedgeCreate(edge, 1, line(0, 0, 0, 1, 0, 0));
  SquareFace() {
    double u[2] = {0, 1}, v[2] = {0, 1};
    // The range comes before the conversion further down, so that plane and NURBS form cover the
    // same unit square.
    kglSurfaceSetRange(plane, u, v);
    kglFaceSetSurface(face, plane);
    kglFaceSetSecondarySurface(face, kglSurfaceToNurb(plane));
    kglCoedgeSetSecondaryCurve(coedge, line(0, 0, 0, 1, 0, 0));
    kglLoop *loop = kglLoopAlloc();
    loop->type = KGL_LOOP_OUTER;
    kglLoopAddCoedge(loop, coedge);
    kglFaceAddLoop(face, loop);
  }
  // Destroying the face takes along what was attached to it, which is why nothing else is released
  // here.
  ~SquareFace() { kglFaceDestroy(face); }
};

// Expected block of a line from the origin along X, with its braces at indent w and its fields at
// w + 2. The word "forward" is fixed, so it suits curves that are not reversed.
std::string lineCurve(const char *name, unsigned w, uint32_t flags) {
  std::string pad(w, ' '), in(w + 2, ' ');
  return pad + name + " {\n" + in + "type       : line\n" + in +
         format("flags      : 0x%x (forward)\n", flags) + in + "range      : 0 to 1\n" + in +
         "point      : 0, 0, 0\n" + in + "direction  : 1, 0, 0\n" + pad + "}\n";
}

TEST_F(DumpTest, FaceUnderEachFlagValue) {
  SquareFace square;
  const kglSurface *s = square.plane;
  // Everything up to the end of the surface block. The default loop number and the flags are read
  // from the records, so the text does not depend on their values.
  std::string head = "\n  face {\n    resolution : 0, 0, 1.309, -1\n    defaultLoop  : " +
                     std::to_string(square.face->defaultLoop) +
                     "\n    surface {\n      type       : plane\n" +
                     format("      flags      : 0x%x (forward)\n", s->flags) +
                     "      rangeU     : 0 to 1\n      rangeV     : 0 to 1\n"
                     "      point      : 0, 0, 0\n      axisX      : 1, 0, 0\n"
                     "      axisY      : 0, 1, 0\n      axisZ      : 0, 0, 1\n    }\n";
  std::string edge =
      "        edgeSense  : 1\n        edge {\n"
      "          resolution : 0, 0, 1.309, -1\n" +
      lineCurve("curve", 10, square.edge->curve->flags) + "        }\n";
  std::string primary = lineCurve("primaryPSCurve", 8, square.coedge->primaryPSCurve->flags);
  std::string secondary = lineCurve("secondaryPSCurve", 8, square.coedge->secondaryPSCurve->flags);
  std::string loopHead = "    loop {\n      type       : outer\n      coedge {\n";
  std::string tail = "      }\n    }\n  }\n";

  std::string all = dumpWith(nullptr, square.face);
  // Unset (31): the secondary surface, the edge and both curves.
  EXPECT_EQ(all.substr(0, head.size()), head);
  // The NURBS surface is checked by its opening lines alone. That is why the full dump is compared
  // in two parts, head and body, around it.
  EXPECT_NE(all.find("    secondarySurface {\n      type       : nurb\n"), std::string::npos);
  std::string body = loopHead + edge + primary + secondary + tail;
  // Without this guard the subtraction below would wrap round for a short text and substr would
  // throw.
  ASSERT_GE(all.size(), body.size());
  EXPECT_EQ(all.substr(all.size() - body.size()), body);
  // 31 is 1 + 2 + 4 + 8 + 16, the lowest five bits together.
  EXPECT_EQ(dumpWith("31", square.face), all);
  EXPECT_EQ(dumpWith("0", square.face), all); // 0 is read again and stands for the default

  // 4: the primary curve only; 2: the edge but no curves.
  EXPECT_EQ(dumpWith("4", square.face), head + loopHead + primary + tail);
  EXPECT_EQ(dumpWith("2", square.face), head + loopHead + edge + tail);
  // The number is read up to the first other character, so "2junk" counts as 2.
  EXPECT_EQ(dumpWith("2junk", square.face), head + loopHead + edge + tail);
}

TEST_F(DumpTest, RecordBlocks) {
  // A reversed composite of a line and a pslist, prefer and edge flags.
  const double points[2][3] = {{0, 0, 0}, {0.5, 0.25, 0}};
  kglCurve *members[2] = {line(0, 0, 0, 1, 0, 0), kglCurveCreatePslist(2, points)};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  // Reversing shows in the word "backward", while the range still reads 0 to 2, one unit for each
  // member.
  kglCurveReverse(composite);
  startCapture();
  kglCurveDumpBlock(composite, 0);
  std::string text = takeCapture();
  // Searching backward from position 0 can match at the start alone, so this tests for a prefix
  // without scanning the whole text.
  EXPECT_EQ(text.rfind(" curve {\n  type       : composite\n" +
                           format("  flags      : 0x%x (backward)\n", composite->flags) +
                           "  range      : 0 to 2\n",
                       0),
            0u);
  EXPECT_NE(text.find("  curveCount : 2\n  curve [0] {\n"), std::string::npos);
  EXPECT_NE(text.find("    pointCount : 2\n      [0] { 0, 0, 0 }\n      [1] { 0.5, 0.25, 0 }\n"),
            std::string::npos);
  kglCurveRelease(composite);

  // An edge list of two edges: two indexed blocks, each closed once.
  kglEdgeList *list = kglEdgeListAlloc();
  kglEdgeListAddEdge(list, kglEdgeCreate(line(0, 0, 0, 1, 0, 0)));
  kglEdgeListAddEdge(list, kglEdgeCreate(line(0, 0, 0, 0, 1, 0)));
  list->edges[1]->flags = KGL_EDGE_IN_WIREFRAME;
  startCapture();
  kglEdgeListDump(list, 0);
  text = takeCapture();
  // The first 51 characters end inside the first field of edge 0, which pins the header and the
  // indexed block name without repeating the edge's contents.
  EXPECT_EQ(text.substr(0, 51), "\n edgeList {\n  edgeCount : 2\n  edge [0] {\n    resol");
  EXPECT_NE(text.find("  }\n  edge [1] {\n"), std::string::npos);
  EXPECT_NE(text.find("    flags      : 2\n"), std::string::npos);
  // The last seven characters are the closing braces of the second edge and of the list; a brace
  // too many or too few would shift them.
  EXPECT_EQ(text.substr(text.size() - 7), "  }\n }\n");
  kglEdgeListDestroy(list);

  // Datums with attributes, features with children.
  kglDatumAxis *axis = kglDatumAxisCreate(O, Z, 0);
  kpgAttributeListSetName(&axis->attributes, "A1");
  startCapture();
  // Called with indent 4, so the block starts at column 4 and the attribute is nested two deeper.
  kglDatumAxisDump(axis, 4);
  EXPECT_EQ(takeCapture(),
            "\n    datumAxis {\n      point      : 0, 0, 0\n      axis       : 0, 0, 1\n"
            "      attribute {\n        name       : \"" +
                std::string(axis->attributes.attributes[0]->key->name) +
                "\"\n        valueCount : 1\n          [0] : \"A1\"\n      }\n    }\n");
  kglDatumAxisDestroy(axis);
  kglFeature *root = kglFeatureAlloc(), *child = kglFeatureAlloc();
  root->type = 3;
  kglFeatureSetName(root, "Pad");
  kglFeatureSetId(child, "f2");
  // The child now belongs to the root, and destroying the root below is enough for both. The root
  // has no id and the child no name, so those lines are missing from the text.
  kglFeatureAddChild(root, child);
  startCapture();
  kglFeatureDump(root, 0);
  EXPECT_EQ(takeCapture(),
            "\n feature {\n  type       : \"3\"\n  name       : \"Pad\"\n\n  feature {\n"
            "    type       : \"0\"\n    id         : \"f2\"\n  }\n }\n");
  kglFeatureDestroy(root);
}

TEST_F(DumpTest, DumpedEdgesAreNamedOnceUnderTheMonitorBit) {
  kglEdge *edge = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kglEdge *named = kglEdgeCreate(line(0, 0, 0, 1, 0, 0));
  kpgAttributeListSetId(&named->attributes, "keep");
  startCapture();
  kglEdgeDumpBlock(edge, 0); // without the bit: no name
  EXPECT_EQ(kpgAttributeListGetId(&edge->attributes), nullptr);
  // With this bit set, dumping an edge without an id gives it one, so the dump changes the record.
  kpgMonitorSetFlags(kglModuleIndex, 0x2000);
  kglEdgeDumpBlock(edge, 0);
  const char *first = kpgAttributeListGetId(&edge->attributes);
  kglEdgeDumpBlock(edge, 0);
  kglEdgeDumpBlock(named, 0);
  // The text itself is not looked at. The call ends the capture before the first ASSERT, which
  // could otherwise leave the test with the channel still redirected.
  takeCapture();
  ASSERT_NE(first, nullptr);
  // The rest of the generated name is left open, so just its prefix is compared.
  EXPECT_EQ(std::string(first).rfind("!_GE", 0), 0u);
  EXPECT_STREQ(kpgAttributeListGetId(&edge->attributes), first); // kept on the second dump
  // An id that was there before the dump must not be replaced by a generated one.
  EXPECT_STREQ(kpgAttributeListGetId(&named->attributes), "keep");
  kglEdgeRelease(edge);
  kglEdgeRelease(named);
}

TEST_F(DumpTest, MarkupForms) {
  kglMarkup *note = kglMarkupCreate();
  note->text = strdup("Hello");
  // The placement sits in bits 16 to 19: they are cleared first so that no old bit mixes in, and
  // 0x50000 then prints as 5.
  note->flags = (note->flags & ~0xf0000u) | 0x50000;
  double points[2][3] = {{0, 0, 0}, {1, 2, 3}};
  // 1 and 2 are the types of the leader's two ends and come back as end0Type and end1Type.
  kglMarkupAddPointLeader(note, 1, 2, nullptr, 2, points);
  startCapture();
  kglMarkupDump(note, 0);
  EXPECT_EQ(takeCapture(),
            "\n markup {\n  type       : note\n  drawType   : floating\n"
            "  point      : 0, 0, 0\n  placement  : 5\n  text       : \"Hello\"\n"
            "  leader {\n    type       : standard\n    end0Type   : 1\n    end1Type   : 2\n"
            "    pointCount : 2\n      [0] { 0, 0, 0 }\n      [1] { 1, 2, 3 }\n  }\n }\n");
  // An unknown draw type: one error, and the dump stops there.
  note->flags = (note->flags & ~KGL_MARKUP_DRAW_MASK) | 0x700;
  // Clears the last error so that the message read below must come from this dump.
  kpgErrorClearLast();
  startCapture();
  kglMarkupDump(note, 0);
  std::string text = takeCapture();
  EXPECT_EQ(text.find("leader"), std::string::npos);
  // The message gives the whole flag word in hexadecimal: placement 0x50000 and draw type 0x700
  // make 50700.
  EXPECT_NE(std::string(kpgErrorGetLastMessage()).find("Unknown Markup draw type - 50700"),
            std::string::npos);
  note->flags &= ~KGL_MARKUP_DRAW_MASK;
  kglMarkupDestroy(note);
}

} // namespace

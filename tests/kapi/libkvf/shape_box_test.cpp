// A shape replaced by its bounding box (six plane faces, or a labelled
// datum point at the centre), and the insertion order of a shape's faces and
// edge lists restored once.
#include "kapp.h"
#include "ol_fixture.h"

namespace {

// Takes the first link at each step and gives null when the shape, its bodies or their regions are
// missing, so callers assert on the result before using it.
kglShell *firstShell(kvfShape *shape) {
  return shape && shape->bodies && shape->bodies->regions ? shape->bodies->regions->shells
                                                          : nullptr;
}

} // namespace

// Every test calls part() or open() before touching file or node. Some call it again midway for a
// fresh part, and then have to fetch the shell anew.
class ShapeBox : public OlTest {
 protected:
  // A part whose geometry spans (1, 2, 3) to (4, 6, 8): a plane face and a
  // tessellation.
  void part(const std::vector<std::string> &keys = {}) {
    open(keys);
    // The edges from p0 are (3,0,0) and (0,4,5), so this one slanted face already reaches all six
    // limits of the box.
    const double p0[3] = {1, 2, 3}, p1[3] = {4, 2, 3}, p2[3] = {1, 6, 8};
    kvfAssemblyAddBoxFace(file, node, p0, p1, p2);
    kvfAssemblyAddTriangle(file, node, vertex(1, 2, 3), vertex(4, 2, 3), vertex(4, 6, 8));
  }

  // A null text leaves the notice without one, the case the box has to drop.
  void addNotice(const char *text) {
    kvfCopyright *notice = kvfCopyrightCreate();
    if (text) kvfCopyrightSetText(notice, text);
    kvfShapeAddCopyright(node->shape, notice);
  }
};

TEST_F(ShapeBox, SixPlaneFacesInTheRecipeColour) {
  part({"bBoxColor=255,0,0"});
  addNotice("(c) first");
  addNotice(nullptr);
  addNotice("(c) second");
  EXPECT_EQ(kvfAssemblyAddBoundingBox(file, node, 0x80), 1);
  kglShell *shell = firstShell(node->shape);
  ASSERT_NE(shell, nullptr);
  // Shells hold the newest face first, so the order has to be restored before the faces are
  // compared with the table, which lists them as they were added.
  kvfAssemblyShapeRestoreOrder(node);
  // Each row is a corner and two full edge vectors of the 3 by 4 by 5 box: the sides at y=2 and
  // y=6, then z=3 and z=8, then x=4 and x=1. The first row starts at z=8 and its y edge of -5
  // leads down to z=3.
  struct Expected {
    double origin[3], x[3], y[3];
  } expected[6] = {
      {{1, 2, 8}, {3, 0, 0}, {0, 0, -5}}, {{1, 6, 8}, {3, 0, 0}, {0, 0, -5}},
      {{1, 2, 3}, {3, 0, 0}, {0, 4, 0}},  {{1, 2, 8}, {3, 0, 0}, {0, 4, 0}},
      {{4, 2, 8}, {0, 4, 0}, {0, 0, -5}}, {{1, 2, 8}, {0, 4, 0}, {0, 0, -5}},
  };
  int i = 0;
  for (kglFace *face = shell->faces; face; face = face->next, ++i) {
    // Keeps a seventh face from reading past the table; the count after the loop catches a missing
    // one.
    ASSERT_LT(i, 6);
    EXPECT_EQ(face->loops, nullptr);
    ASSERT_NE(face->surface, nullptr);
    ASSERT_EQ(face->surface->type, KGL_SURFACE_PLANE);
    const kglPlaneData *plane = static_cast<const kglPlaneData *>(face->surface->data);
    for (int k = 0; k < 3; ++k) {
      EXPECT_DOUBLE_EQ(plane->origin[k], expected[i].origin[k]) << i;
      EXPECT_DOUBLE_EQ(plane->axisX[k], expected[i].x[k]) << i;
      EXPECT_DOUBLE_EQ(plane->axisY[k], expected[i].y[k]) << i;
    }
    // With no loops, the 0 to 1 range alone bounds the face. The axes carry the edge lengths, so
    // u=1 on the first face gives x = 1 + 3 = 4.
    EXPECT_DOUBLE_EQ(face->surface->rangeU[0], 0);
    EXPECT_DOUBLE_EQ(face->surface->rangeU[1], 1);
    EXPECT_DOUBLE_EQ(face->surface->rangeV[1], 1);
    ASSERT_NE(face->appearance, nullptr);
    EXPECT_EQ(face->appearance, file->currentAppearance);
  }
  EXPECT_EQ(i, 6);
  // The tessellation is gone; the notices with a text stay, in their order.
  EXPECT_EQ(kotGroupCountTriangles(node->shape->meshGroup, KOT_RANGE_ALL), 0u);
  // The list runs newest first, and the textless notice added between the two is gone.
  kvfCopyright *c = node->shape->copyrights;
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->text, "(c) second");
  ASSERT_NE(c->next, nullptr);
  EXPECT_STREQ(c->next->text, "(c) first");
  EXPECT_EQ(c->next->next, nullptr);
}

TEST_F(ShapeBox, ColourNeedsExactlyThreeNumbers) {
  // Too few numbers, too many and none at all: each must leave the current appearance as it was.
  for (const char *colour : {"255,0", "1,2,3,4", "red"}) {
    part({std::string("bBoxColor=") + colour});
    kappAppearance *before = file->currentAppearance;
    kvfAssemblyAddBoundingBox(file, node, 0x80);
    EXPECT_EQ(file->currentAppearance, before) << colour;
  }
}

// Without flag 0x80 a datum point at the centre, with 0x200 labelled by the
// assembly's name; read back from the written file.
TEST_F(ShapeBox, CentrePointWithItsLabel) {
  part({"bBoxColor=0,0,255"});
  EXPECT_EQ(kvfAssemblyAddBoundingBox(file, node, 0x200), 1);
  kglShell *shell = firstShell(node->shape);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->faces, nullptr);
  kglDatumPoint *point = shell->datumPoints;
  ASSERT_NE(point, nullptr);
  // The midpoints of the spans: (1+4)/2, (2+6)/2 and (3+8)/2.
  EXPECT_DOUBLE_EQ(point->point[0], 2.5);
  EXPECT_DOUBLE_EQ(point->point[1], 4);
  EXPECT_DOUBLE_EQ(point->point[2], 5.5);
  ASSERT_NE(point->appearance, nullptr);
  kglMarkup *label = shell->markups;
  ASSERT_NE(label, nullptr);
  // The flags word packs several fields, so the low byte and bits 16 to 19 are masked out and
  // compared separately.
  EXPECT_EQ(label->flags & 0xFF, 9u);
  EXPECT_EQ((label->flags >> 16) & 0xF, 2u);
  EXPECT_NE(label->flags & KGL_MARKUP_POINT_SET, 0u);
  EXPECT_STREQ(label->text, "part");
  std::string back = writeAndRead();
  EXPECT_NE(back.find("datumPointLabel"), std::string::npos) << back;
  EXPECT_NE(back.find("2.5,4,5.5"), std::string::npos) << back;

  // With neither flag set the point is still made, but no label.
  part();
  kvfAssemblyAddBoundingBox(file, node, 0);
  shell = firstShell(node->shape);
  ASSERT_NE(shell, nullptr);
  EXPECT_NE(shell->datumPoints, nullptr);
  EXPECT_EQ(shell->markups, nullptr);
}

// Without geometry the box of the assembly stands in; without either there
// is nothing to draw.
TEST_F(ShapeBox, StoredBoxOrNothing) {
  open();
  const float stored[6] = {0, 0, 0, 2, 2, 2};
  // The lower corner comes first, then the upper one, so the centre lies at (0+2)/2 = 1.
  std::copy(stored, stored + 6, node->box);
  kvfAssemblyAddBoundingBox(file, node, 0);
  kglShell *shell = firstShell(node->shape);
  ASSERT_NE(shell, nullptr);
  ASSERT_NE(shell->datumPoints, nullptr);
  EXPECT_DOUBLE_EQ(shell->datumPoints->point[0], 1);

  open();
  // Having nothing to draw still returns 1; what shows it is a shape without bodies.
  EXPECT_EQ(kvfAssemblyAddBoundingBox(file, node, 0x80), 1);
  ASSERT_NE(node->shape, nullptr);
  EXPECT_EQ(node->shape->bodies, nullptr);
}

TEST_F(ShapeBox, BoxFaceAndCentreLabelPieces) {
  open();
  const double p0[3] = {1, 1, 1}, p1[3] = {3, 1, 1}, p2[3] = {1, 1, 4};
  EXPECT_EQ(kvfAssemblyAddBoxFace(file, node, p0, p1, p2), 1);
  kglFace *face = firstShell(node->shape)->faces;
  ASSERT_NE(face, nullptr);
  const kglPlaneData *plane = static_cast<const kglPlaneData *>(face->surface->data);
  EXPECT_DOUBLE_EQ(plane->axisX[0], 2);
  EXPECT_DOUBLE_EQ(plane->axisY[2], 3);
  // Here p0 and p1 are opposite corners of a box that is flat in y and z, which puts the centre at
  // x = (1+3)/2 = 2.
  EXPECT_EQ(kvfAssemblyAddCentreLabel(file, node, p0, p1, 1, nullptr), 1);
  kglShell *shell = firstShell(node->shape);
  ASSERT_NE(shell->datumPoints, nullptr);
  EXPECT_DOUBLE_EQ(shell->datumPoints->point[0], 2);
  EXPECT_NE(shell->markups, nullptr);
}

// Faces and edge lists come back in the order they were added, once.
TEST_F(ShapeBox, InsertionOrderRestoredOnce) {
  open();
  kglShell *shell = kvfAssemblyGetShell(file, node);
  kglFace *faces[3];
  kglEdgeList *lists[2];
  // The loop variable is a reference to the pointer, so the array itself is filled for the
  // comparisons below.
  for (kglFace *&f : faces) {
    f = kglFaceAlloc();
    kglShellAddFace(shell, f);
  }
  for (kglEdgeList *&l : lists) {
    l = kglEdgeListAlloc();
    kglShellAddEdgeList(shell, l);
  }
  // Adding puts the newest face at the head, which is the reversed order the restore has to undo.
  ASSERT_EQ(shell->faces, faces[2]);
  // The second pass matters: a restore that simply reversed the lists on each call would bring
  // faces[2] back to the head.
  for (int twice = 0; twice < 2; ++twice) {
    kvfAssemblyShapeRestoreOrder(node);
    EXPECT_EQ(shell->faces, faces[0]);
    EXPECT_EQ(shell->faces->next, faces[1]);
    EXPECT_EQ(shell->faces->next->next, faces[2]);
    EXPECT_EQ(shell->edgeLists, lists[0]);
    EXPECT_EQ(shell->edgeLists->next, lists[1]);
  }
}

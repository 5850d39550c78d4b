// Output selection, tolerances, the unit scale with the up-axis turn and the
// unit tables.
#include <cmath>

#include "kvf_fixture.h"

namespace {

// Compares function addresses, so a hit proves that this very writer was registered. The position
// in the list does not matter to the caller.
bool hasShape(kvfFile *f, kvfShapeWriter w) {
  for (int i = 0; i < f->shapeWriterCount; ++i)
    if (f->shapeWriters[i] == w) return true;
  return false;
}

} // namespace

// Without a selection the flags come to 0x803C0 and both writer lists stay empty. That alone is
// not the no-format error, which must not be the last code here.
TEST_F(KvfTest, DefaultSelection) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->outputFlags, 0x40u | 0x80 | 0x100 | 0x200 | 0x80000);
  EXPECT_EQ(file->structureWriterCount, 0);
  EXPECT_EQ(file->shapeWriterCount, 0);
  EXPECT_STREQ(file->shapeExtension, ".ol");
  EXPECT_NE(kpgErrorGetLastCode(), KVF_ERROR_NO_OUTPUT_FORMAT);
}

// Maps each outputQxLens value to its writers. Neighbouring rows pin the steps: 699 and 700 part
// two structure writers, 620 and 621 part two shape writers, although the structure kind stays 4
// across both.
TEST_F(KvfTest, WritersByVersion) {
  struct Case {
    int q;
    // An additional recipe key, or null for none. With 1200, outputAnnotFloat moves the shape
    // writer up to kind 11, while outputAsciiED keeps both functions and only turns the structure
    // kind from 14 into 13.
    const char *extra;
    kvfStructureWriter structure;
    int kind;
    kvfShapeWriter shape;
    int shapeKind;
  } cases[] = {
      {1600, nullptr, kvfQxsV3eWrite, 22, kvfOlV8ShapeWrite, 10},
      {1500, nullptr, kvfQxsV3dWrite, 20, kvfOlV8ShapeWrite, 10},
      {1200, nullptr, kvfQxsV3aWrite, 14, kvfOlV8ShapeWrite, 10},
      {1200, "outputAnnotFloat=1", kvfQxsV3aWrite, 14, kvfOlV9ShapeWrite, 11},
      {1200, "outputAsciiED=1", kvfQxsV3aWrite, 13, kvfOlV8ShapeWrite, 10},
      {1010, nullptr, kvfQxsV3Write, 12, kvfOlV8ShapeWrite, 10},
      {1000, nullptr, kvfQxsV2aWrite, 10, kvfOlV8ShapeWrite, 10},
      {905, nullptr, kvfQxsV2Write, 6, kvfOlV7bShapeWrite, 7},
      {700, nullptr, kvfEdV1aWrite, 4, kvfOlV7aShapeWrite, 7},
      {699, nullptr, kvfEdV1Write, 4, kvfOlV7ShapeWrite, 7},
      {621, nullptr, kvfEdV1Write, 4, kvfOlV7ShapeWrite, 7},
      {620, nullptr, kvfEdV1Write, 4, kvfOlV6ShapeWrite, 6},
      {599, nullptr, kvfEdV1Write, 4, kvfOlV4ShapeWrite, 4},
      {2000, nullptr, kvfQxsV3eWrite, 22, kvfQxgShapeWrite, 12},
  };
  for (const Case &c : cases) {
    std::vector<std::string> keys = {"outputAssembly=1", "outputShape=1",
                                     "outputQxLens=" + std::to_string(c.q)};
    // The key must join the list before recipe() is called, because make() builds the file from
    // the recipe in force.
    if (c.extra) keys.push_back(c.extra);
    recipe(keys);
    kvfFile *file = make();
    ASSERT_NE(file, nullptr) << c.q;
    ASSERT_EQ(file->structureWriterCount, 1) << c.q;
    EXPECT_EQ(file->structureWriters[0], c.structure) << c.q;
    EXPECT_EQ(file->structureKind, c.kind) << c.q;
    ASSERT_EQ(file->shapeWriterCount, 1) << c.q;
    EXPECT_EQ(file->shapeWriters[0], c.shape) << c.q;
    EXPECT_EQ(file->shapeKind, c.shapeKind) << c.q;
    // The row for 2000 is the one that leaves the .ol extension, together with shape kind 12.
    EXPECT_STREQ(file->shapeExtension, c.q == 2000 ? ".qxg" : ".ol");
  }
}

// Several formats can be active at once, and the structure writers keep a fixed order. The kind is
// a single field: with the three writers here it ends as 1, not the 10 that outputQxLens=1000
// gives when it stands alone.
TEST_F(KvfTest, SceneScriptAndProductListWriters) {
  recipe({"outputAssembly=1", "outputShape=1", "outputShambox=700", "outputOBLConnect=1",
          "outputQxLens=1000"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->structureWriterCount, 3);
  EXPECT_EQ(file->structureWriters[0], kvfQxsV2aWrite);
  EXPECT_EQ(file->structureWriters[1], kvfVdiV4Write);
  EXPECT_EQ(file->structureWriters[2], kvfPsFileWrite);
  EXPECT_EQ(file->structureKind, 1);
  EXPECT_TRUE(hasShape(file, kvfBgfShapeWrite));
  EXPECT_TRUE(hasShape(file, kvfGbfShapeWrite));
  EXPECT_EQ(file->shapeKind, 1);
  // The recipe names no outputQxLens, yet the writer is still expected at index 1, so the default
  // format takes index 0. The value 5 picks the V3 writer where 700 picked V4.
  recipe({"outputAssembly=1", "outputShambox=5"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->structureWriters[1], kvfVdiV3Write);
  EXPECT_EQ(file->structureKind, 3);
}

TEST_F(KvfTest, AdapterFlagsGateWriters) {
  recipe({"outputAssembly=1", "outputShape=1", "outputQxLens=1000"});
  // 0xF7 & ~3 is 0xF4. With the two lowest bits cleared, neither list gets a writer although the
  // recipe asks for both outputs.
  kvconSetAdapterFlags(0xF7 & ~3);
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->structureWriterCount, 0);
  EXPECT_EQ(file->shapeWriterCount, 0);
  // The recipe is unchanged and the flags are read again by the next make(). Compared with 0xF7
  // this value also sets bit 0x08, and kvfQxtShapeWrite appears among the shape writers.
  kvconSetAdapterFlags(0xFF);
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(hasShape(file, kvfQxtShapeWrite));
}

// The missing format is reported through the last error code only. Callers still get a file, so a
// null check alone does not reveal the condition.
TEST_F(KvfTest, NoFormatReportsAndStillBuilds) {
  recipe({"outputQxLens=0"});
  EXPECT_NE(make(), nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_NO_OUTPUT_FORMAT);
}

// An external format that gives no writer counts as no format at all: the file is built and the
// error code is the same as with no external format named.
TEST_F(KvfTest, UnloadableExternalWriterIsSkipped) {
  recipe({"outputQxLens=0", "outputExternFormat=gltf"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kpgErrorGetLastCode(), KVF_ERROR_NO_OUTPUT_FORMAT);
}

// The drawing request is dropped from the flags when nothing can serve it. In the second recipe
// generateDrawingFromShape lets the shape writers produce the drawing, so the flag survives.
TEST_F(KvfTest, Drawings) {
  recipe({"outputDrawing=1", "outputQxLens=0"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(file->outputFlags & KVF_OUTPUT_DRAWING);
  recipe({"outputDrawing=1", "generateDrawingFromShape=1"});
  file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->outputFlags & KVF_OUTPUT_DRAWING);
  EXPECT_TRUE(hasShape(file, kvfHpglShapeDrawingWrite));
}

TEST_F(KvfTest, SidedAndZip64) {
  recipe({"outputSided=2", "outputZip64=0"});
  // Starts from the opposite of outputZip64=0, so that a change made by make() would show.
  kfuZipSetZip64(1);
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->outputFlags & KVF_OUTPUT_SIDED_2);
  EXPECT_EQ(kfuZipGetZip64(), 1); // left unchanged outside worker mode
  // The mode has to be set before make(), which is where the recipe value reaches the process-wide
  // zip setting. Only the second make() therefore turns 1 into 0.
  kvconSetRunMode(3);
  write("model.CATPart", "x");
  ASSERT_NE(make(), nullptr);
  EXPECT_EQ(kfuZipGetZip64(), 0);
}

// Three calls leave one entry, since a repeated writer and a null writer are both ignored. The
// count starts at 0 because the default recipe selects no shape writer.
TEST_F(KvfTest, WriterListsRefuseDuplicates) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfFileAddShapeWriter(file, kvfOlV8ShapeWrite);
  kvfFileAddShapeWriter(file, kvfOlV8ShapeWrite);
  kvfFileAddShapeWriter(file, nullptr);
  EXPECT_EQ(file->shapeWriterCount, 1);
  kvfFileClearShapeWriters(file);
  EXPECT_EQ(file->shapeWriterCount, 0);
}

TEST_F(KvfTest, SubDirectoryModeCreatesLayout) {
  recipe({"outPathAddShambox=1", "outPathAddOutName=1", "outputShambox=3", "outputQxLens=1000"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The source name without its extension becomes the sub-directory. It is added below olfiles,
  // geometry, material and texture, while vdifiles is checked without it.
  EXPECT_STREQ(file->subDir, "model");
  for (const char *d :
       {"olfiles/model", "vdifiles", "geometry/model", "material/model", "texture/model"})
    EXPECT_TRUE(kpgFileIsDirectory((path("out/") + d).c_str())) << d;
  // The first "model" is the sub-directory and the second is the base name, still without an
  // extension.
  EXPECT_EQ(std::string(file->mainSource->outputName), path("out/olfiles/model/model"));
}

TEST_F(KvfTest, UncreatableOutputDirectoryFailsInit) {
  // A regular file stands where a parent directory is needed, so creating "out" below it fails
  // whatever the access rights are. make() then returns null instead of a file without a place to
  // write.
  write("blocker", "x");
  recipe({"outPath=" + path("blocker") + "/out"});
  EXPECT_EQ(make(), nullptr);
}

TEST_F(KvfTest, ToleranceFromRecipe) {
  recipe({"kglTolMin=0.1", "kglTolMax=0.3"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // With both limits given the tolerance is their mean, (0.1 + 0.3) / 2 = 0.2. kglTolerance holds
  // it times 0.001, which is why other tests multiply it by 1000 before comparing.
  EXPECT_NEAR(kglTolerance, 0.2 * 0.001, 1e-15);
  EXPECT_EQ(file->toleranceFlags, KVF_TOL_MIN | KVF_TOL_MAX);
  recipe({"kglTolMin=0.1", "kglTolMax=0.3", "kglTolPerc=1", "chordHeight=2", "edgeLength=10",
          "edgeAngle=30"});
  file = make();
  ASSERT_NE(file, nullptr);
  // An exact comparison: edgeAngle is given too but adds no flag.
  EXPECT_EQ(file->toleranceFlags,
            KVF_TOL_MIN | KVF_TOL_MAX | KVF_TOL_PERCENT | KVF_TOL_CHORD | KVF_TOL_EDGE_LENGTH);
  // Chord height and edge length are factors of the tolerance: 2 x 0.2 = 0.4 and 10 x 0.2 = 2.
  // Unlike kglTolerance they are not multiplied by 0.001. The angle is absolute, 30 degrees turned
  // into radians.
  EXPECT_NEAR(kglMaxChordHeight, 0.4, 1e-12);
  EXPECT_NEAR(kglMaxEdgeLength, 2.0, 1e-12);
  EXPECT_NEAR(kglMaxEdgeAngle, M_PI / 6, 1e-12);
}

TEST_F(KvfTest, ToleranceFromModelSize) {
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // Without limits in the recipe there is no tolerance until the source size is known.
  EXPECT_EQ(kglTolerance, KGL_NOT_SET);
  // The default is 0.05 percent of the size, so 1000 gives 0.5 and the later 100 gives 0.05. A
  // smaller size may lower the value again here.
  kvfFileSetSourceSize(file, 1000);
  EXPECT_NEAR(kglTolerance * 1000, 0.5, 1e-12);
  EXPECT_NEAR(kglMaxChordHeight, 0.5, 1e-12);
  EXPECT_TRUE(file->stateFlags & KVF_STATE_SOURCE_SIZE);
  kvfFileSetSourceSize(file, 100);
  EXPECT_NEAR(kglTolerance * 1000, 0.05, 1e-12);
}

// With all shapes in one output the tolerance follows the largest size seen. After 1000 gives 0.5,
// the size 100 would give 0.05 and is ignored, while 4000 raises it to 2.
TEST_F(KvfTest, SingleShapeToleranceOnlyGrows) {
  recipe({"outputSingleShape=1"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfFileSetSourceSize(file, 1000);
  kvfFileSetSourceSize(file, 100);
  EXPECT_NEAR(kglTolerance * 1000, 0.5, 1e-12);
  kvfFileSetSourceSize(file, 4000);
  EXPECT_NEAR(kglTolerance * 1000, 2.0, 1e-12);
}

TEST_F(KvfTest, EachFileKeepsItsOwnTessellationSettings) {
  recipe({"chordHeight=2", "edgeLength=10", "edgeAngle=30"});
  kvfFile *coarse = make();
  ASSERT_NE(coarse, nullptr);
  // The tolerance becomes 0.5, which makes the chord height 2 x 0.5 = 1 and the edge length 10 x
  // 0.5 = 5. These must outlast the second file, whose size of 10 gives 0.005.
  kvfFileSetSourceSize(coarse, 1000);
  recipe({});
  kvfFile *fine = make();
  ASSERT_NE(fine, nullptr);
  kvfFileSetSourceSize(fine, 10);
  // The process-wide settings are the last ones set; each file keeps its own.
  EXPECT_NEAR(kglMaxChordHeight, 0.005, 1e-15);
  EXPECT_NEAR(coarse->tessSettings.maxChordHeight, 1.0, 1e-12);
  EXPECT_NEAR(coarse->tessSettings.maxEdgeLength, 5.0, 1e-12);
  EXPECT_NEAR(coarse->tessSettings.maxEdgeAngle, M_PI / 6, 1e-12);
  EXPECT_NEAR(coarse->tessSettings.tolerance, 0.5 * 0.001, 1e-15);
  EXPECT_NEAR(fine->tessSettings.maxChordHeight, 0.005, 1e-15);
  EXPECT_NEAR(kvfFileGetChordHeightInModelUnits(coarse), 1.0, 1e-12);
  EXPECT_NEAR(kvfFileGetToleranceInModelUnits(fine), 0.005, 1e-12);
}

TEST_F(KvfTest, ToleranceClampedByMinimum) {
  // 0.05 percent of 1000 is 0.5, below the minimum of 1, so the minimum wins.
  recipe({"kglTolMin=1", "kglTolPerc=0.05"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  kvfFileSetSourceSize(file, 1000);
  EXPECT_NEAR(kglTolerance * 1000, 1.0, 1e-12);
}

TEST_F(KvfTest, PointsScaleAndTurn) {
  recipe({"rot=2", "scale=2"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The turn maps (x, y, z) to (x, z, -y), here (1, 3, -2), and the scale of 2 makes it (2, 6,
  // -4).
  double p[3] = {1, 2, 3};
  kvfFileTransformPoint(file, p);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[1], 6);
  EXPECT_EQ(p[2], -4);
  // A direction is turned but not scaled, otherwise its length would change.
  float f[3] = {1, 2, 3};
  kvfFileAxisSwapFloatDirection(file, f);
  EXPECT_EQ(f[1], 3);
  EXPECT_EQ(f[2], -2);
  // The translation sits in elements 12 to 14 and is scaled from 5, 6, 7 to 10, 12, 14. Element 15
  // has to stay 1, or it would scale the whole transform again.
  double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  kvfFileScaleTransform(file, t);
  EXPECT_EQ(t[12], 10);
  EXPECT_EQ(t[14], 14);
  EXPECT_EQ(t[15], 1);
  // Two-dimensional points take the scale without the turn.
  double q[2] = {1, 2};
  kvfFileScalePoint2(file, q);
  EXPECT_EQ(q[1], 4);
}

TEST_F(KvfTest, UnitTables) {
  EXPECT_EQ(kvfLengthUnitFromScale(0.0254), 13);
  // The look-up allows a small deviation: 0.02541 is off by about 0.04 percent and still matches,
  // while 0.0256 is off by about 0.8 percent and gives 0, the result for no match.
  EXPECT_EQ(kvfLengthUnitFromScale(0.02541), 13);
  EXPECT_EQ(kvfLengthUnitFromScale(0.0256), 0);
  EXPECT_EQ(kvfLengthUnitFromScale(0.001), 7);
  EXPECT_EQ(kvfLengthUnitFromScale(0.0254 / 72), 16);
  EXPECT_EQ(kvfMassUnitFromScale(1), 4);
  EXPECT_EQ(kvfMassUnitFromScale(0.45359237), 8);
}

TEST_F(KvfTest, ExtraScaleAndModelUnits) {
  recipe({"rot=2"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  // The overall scale is the product of both factors, 0.5 x 4 = 2.
  kvfFileSetUnitScale(file, 0.5);
  kvfFileSetExtraScale(file, 4);
  EXPECT_EQ(file->scale, 2);
  float f[3] = {1, 2, 3};
  kvfFileTransformFloatPoint(file, f);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[1], 6);
  EXPECT_EQ(f[2], -4);
  kvfFileSetSourceSize(file, 1000); // 0.05 % of 2000 output units
  EXPECT_NEAR(kglTolerance * 1000, 1.0, 1e-12);
  // Dividing by the overall scale of 2 brings the 1.0 output units back to 0.5 model units.
  EXPECT_NEAR(kvfFileGetToleranceInModelUnits(file), 0.5, 1e-12);
  EXPECT_NEAR(kvfFileGetChordHeightInModelUnits(file), 0.5, 1e-12);
  // The new extra scale replaces the 4 instead of multiplying it, so the product is 0.5 x 2 = 1.
  // The scale then counts as inactive, but the turn must still happen, as the point below shows.
  kvfFileSetExtraScale(file, 2); // back to 1 overall
  EXPECT_EQ(file->scale, 1);
  EXPECT_FALSE(file->scaleFlags & KVF_SCALE_ACTIVE);
  double p[3] = {1, 2, 3};
  kvfFileTransformPoint(file, p);
  EXPECT_EQ(p[1], 3);
  EXPECT_EQ(p[2], -2);
}

// A shape writer without a shape reports failure, never a write it did not do.
TEST_F(KvfTest, UnbuiltWritersAndShapeWritingReportFailure) {
  recipe({"outputAssembly=1", "outputShape=1", "outputQxLens=1000"});
  kvfFile *file = make();
  ASSERT_NE(file, nullptr);
  ASSERT_GT(file->shapeWriterCount, 0);
  // Capturing starts before the first writer runs, so that messages of all the writes up to the
  // check below are seen.
  testing::internal::CaptureStderr();
  EXPECT_GT(file->structureWriters[0](file), 0); // the structure file is written
  // Called directly, the writer reports the missing shape as -1. kvfFileWriteAssemblyShape tests
  // for a shape first and returns 0, so "nothing to write" and "failed" stay distinct.
  EXPECT_EQ(file->shapeWriters[0](file, file->topComponent), -1);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, file->topComponent), 0); // no shape: nothing to write
  // An empty shape is dropped by the preparation: nothing reaches the writers.
  kvfAssemblyCreateShape(file->topComponent);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, file->topComponent), 0);
  // The preparation also takes the empty shape off the node, so later passes see a node without
  // one.
  EXPECT_EQ(file->topComponent->shape, nullptr);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text.find("properties section"), std::string::npos) << text;
  // Nothing to write: no shape writers, or every shape goes into one file later.
  kvfFileClearShapeWriters(file);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, file->topComponent), 0);
  // A writer is registered here, unlike in the case above, so the 0 comes from the single-shape
  // mode alone.
  recipe({"outputShape=1", "outputQxLens=1000", "outputSingleShape=1"});
  file = make();
  ASSERT_NE(file, nullptr);
  ASSERT_GT(file->shapeWriterCount, 0);
  EXPECT_EQ(kvfFileWriteAssemblyShape(file, file->topComponent), 0);
}

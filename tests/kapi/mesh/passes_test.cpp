// The cleaning and reduction passes that are not built yet: on a range with
// something to work on each answers -1 and leaves the mesh as it was; an
// empty range needs no work.
#include "kot_fixture.h"

class Passes : public KotTest {};

TEST_F(Passes, NotBuiltPassesFailAndChangeNothing) {
  struct Pass {
    int (*run)(kotGroup *, float);
    bool lines;
  } passes[] = {
      {kotGroupRemoveTriangleNormals, false}, {kotOctreeRemoveDuplicateTriangles, false},
      {kotGroupRemoveDuplicateLines, true},   {kotGroupRemoveThinTriangles, false},
      {kotGroupRemoveSmallTriangles, false},  {kotGroupEdgeWeldTriangles, false},
      {kotGroupWeldTriangles, false},         {kotGroupLogicFlipTriangles, false},
      {kotGroupNormalWeldTriangles, false},   {kotGroupNormalise, false},
      {kotOctreeBoundingVolume, false},       {kotGroupEdgeReduceTriangles, false},
      {kotGroupEdgeReduceLines, true},        {kotGroupDecimateTriangles, false},
      {kotGroupDecimateLines, true},
  };
  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotObjectAddTriangle(group, object, at(0, 0), at(1, 0), at(0, 1));
  kotObjectAddLine(group, object, at(0, 0), at(1, 1));
  kotObjectAddLine(group, object, at(1, 1), at(0, 0));
  for (const Pass &p : passes) {
    EXPECT_EQ(p.run(group, 0), -1);
    EXPECT_EQ(p.run(group, KOT_RANGE_ALL), -1);
    EXPECT_EQ(p.run(group, 5), 0); // no LOD of that range
    EXPECT_EQ(kotGroupCountTriangles(group, 0), 2u);
    EXPECT_EQ(kotGroupCountLines(group, 0), 2u);
  }
}

// Faceted solids: triangles straight into the node's mesh, with texture
// coordinates, facet colours carried over, and facets that name vertices the
// solid does not have left out and reported.
#include <cstring>

#include "kapp.h"
#include "kot.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

struct corner {
  float position[3];
  float uv[2];
  int format;
};

struct triangle_seen {
  std::string appearance;
  std::vector<corner> corners;
};

class FacetedTest : public WriterTest {
 protected:
  // A solid of the given vertices and facets (each a vertex list and a colour).
  int fsol(const std::vector<double> &verts,
           const std::vector<std::pair<std::vector<int>, int>> &facets) {
    gco_fsol *f =
        create_fsol(2851, static_cast<int>(verts.size() / 3), static_cast<int>(facets.size()));
    std::memcpy(f->verts, verts.data(), verts.size() * sizeof(double));
    for (size_t i = 0; i < facets.size(); ++i) {
      const std::vector<int> &loop = facets[i].first;
      gco_fsol_poly &p = f->polys[i];
      p.normal[2] = 1;
      p.nloops = 1;
      p.colour = facets[i].second;
      p.loops = static_cast<int *>(malloc((loop.size() + 1) * sizeof(int)));
      p.loops[0] = static_cast<int>(loop.size());
      std::memcpy(p.loops + 1, loop.data(), loop.size() * sizeof(int));
    }
    return add(28, f);
  }

  int write(int id) {
    if (!file) make("part.CATPart");
    set_writer_block(&block);
    return WR_Fsol_to_qx(file, root(), block.slots, id, 1);
  }

  // Triangles in the order they were added.
  std::vector<triangle_seen> triangles() {
    std::vector<triangle_seen> out;
    kvfShape *shape = root()->shape;
    if (!shape || !shape->meshGroup) return out;
    for (kotLodGroup *g = shape->meshGroup->lodGroups; g; g = g->next)
      for (kotLod *lod = g->lods; lod; lod = lod->next)
        for (kotObject *o = lod->objects; o; o = o->next)
          for (kotTriangle *t = o->triangles; t; t = t->next) {
            triangle_seen seen{o->appearance && o->appearance->name ? o->appearance->name : "", {}};
            for (kotVertex *v : t->vertices) {
              corner c{};
              std::memcpy(c.position, v->coord->position, sizeof c.position);
              std::memcpy(c.uv, v->uv, sizeof c.uv);
              c.format = v->format;
              seen.corners.push_back(c);
            }
            out.insert(out.begin(), seen); // lists hold the newest first
          }
    return out;
  }
};

const std::vector<double> kSquare = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

TEST_F(FacetedTest, PlainFacetsBecomeOneTriangleEach) {
  int id = fsol(kSquare, {{{0, 1, 2}, 0}, {{0, 2, 3}, GCO_NO_COLOUR}});
  EXPECT_EQ(write(id), 0);
  std::vector<triangle_seen> seen = triangles();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].corners[2].position[1], 1.0f);
  EXPECT_EQ(seen[1].corners[2].position[0], 0.0f);
  for (const triangle_seen &t : seen)
    for (const corner &c : t.corners) EXPECT_EQ(c.format, 0);
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(FacetedTest, TextureCoordinatesComeFromTheThirdBlock) {
  // Nine records: positions 0..2, a second block, texture coordinates 6..8.
  std::vector<double> verts = {0, 0, 0, 1, 0,   0,   0, 1,   0,   9, 9,   9,   9, 9,
                               9, 9, 9, 9, 0.1, 0.2, 7, 0.3, 0.4, 7, 0.5, 0.6, 7};
  int id = fsol(verts, {{{0, 1, 2}, 0}});
  add_text_attribute(block.slots, id, 46239, "TEXTURE_UV", "1");
  EXPECT_EQ(write(id), 0);
  EXPECT_EQ(file->vertexFormatKey, 5);
  std::vector<triangle_seen> seen = triangles();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0].corners[2].uv[0], 0.5f);
  EXPECT_FLOAT_EQ(seen[0].corners[2].uv[1], 0.6f);
  EXPECT_EQ(seen[0].corners[2].format, 5);
}

TEST_F(FacetedTest, ATextureIndexBeyondThePositionsIsRefused) {
  // Twelve records give four positions: index 4 would read past the records.
  std::vector<double> verts(36, 0.0);
  verts[3] = verts[7] = 1;
  int id = fsol(verts, {{{0, 1, 4}, 0}, {{0, 1, 2}, 0}});
  add_text_attribute(block.slots, id, 46239, "TEXTURE_UV", "1");
  EXPECT_EQ(write(id), 0);
  EXPECT_EQ(triangles().size(), 1u);
  EXPECT_EQ(write_error_state, 1);
}

TEST_F(FacetedTest, FacetColoursCarryOverToUncolouredFacets) {
  int id = fsol(
      kSquare,
      {{{0, 1, 2}, 0xFF0000}, {{0, 2, 3}, 0}, {{1, 2, 3}, GCO_NO_COLOUR}, {{0, 1, 3}, 0x0000FF}});
  EXPECT_EQ(write(id), 0);
  std::vector<triangle_seen> seen = triangles();
  ASSERT_EQ(seen.size(), 4u);
  // Within one object the newest triangle comes first, so compare by set.
  int red = 0, blue = 0;
  const std::string red_name = seen[0].appearance;
  for (const triangle_seen &t : seen) (t.appearance == red_name ? red : blue)++;
  EXPECT_EQ(red, 3);
  EXPECT_EQ(blue, 1);
  EXPECT_NE(red_name, "");
}

TEST_F(FacetedTest, BadFacetsAreReportedAndTheRestWritten) {
  struct bad_case {
    std::vector<int> loop;
  };
  for (const bad_case &c : std::vector<bad_case>{{{0, 1, 7}}, {{-1, 1, 2}}, {{0, 1}}}) {
    SCOPED_TRACE(testing::PrintToString(c.loop));
    TearDown();
    block = gco_block{};
    file = nullptr;
    write_error_state = 0;
    int id = fsol(kSquare, {{c.loop, 0}, {{0, 1, 2}, 0}});
    EXPECT_EQ(write(id), 0);
    EXPECT_EQ(triangles().size(), 1u);
    EXPECT_GE(write_error_state, 1);
  }
}

// Polygons are split into triangles that cover them, holes left open, and
// face the polygon's way; a polygon that cannot be split (its hole lies
// outside it) is counted and warned, and the solid's facets are written as
// they are.
TEST_F(FacetedTest, PolygonsAreSplitIntoTrianglesThatCoverThem) {
  // An L of six corners (area 3) and a square with a square hole (area 3).
  const std::vector<double> l_shape = {0, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0, 1, 2, 0, 0, 2, 0};
  const std::vector<double> holed = {0,   0,   0, 2,   0,   0, 2,   2,   0, 0,   2,   0,
                                     0.5, 0.5, 0, 0.5, 1.5, 0, 1.5, 1.5, 0, 1.5, 0.5, 0};
  const std::vector<double> outside = {0,  0,   0, 2,  0,   0, 2,  2,   0, 0,  2,   0,
                                       -3, 0.5, 0, -3, 1.5, 0, -2, 1.5, 0, -2, 0.5, 0};
  struct polygon_case {
    const char *name;
    std::vector<double> verts;
    std::vector<int> loops; // the loop list: count, ids, count, ids ...
    int nloops;
    size_t triangles;
    double area;
    bool fails;
  } cases[] = {
      {"square", kSquare, {4, 0, 1, 2, 3}, 1, 2, 1, false},
      {"L", l_shape, {6, 0, 1, 2, 3, 4, 5}, 1, 4, 3, false},
      {"holed square", holed, {4, 0, 1, 2, 3, 4, 4, 5, 6, 7}, 2, 8, 3, false},
      {"hole outside", outside, {4, 0, 1, 2, 3, 4, 4, 5, 6, 7}, 2, 1, 0, true},
  };
  for (const polygon_case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    block = gco_block{};
    file = nullptr;
    write_error_state = 0;
    const int before = fsol_triangulation_failures;
    int id = fsol(c.verts, {{{0, 1, 2}, 0}});
    gco_fsol *f = static_cast<gco_fsol *>(block.slots[id].body);
    f->polys[0].nloops = c.nloops;
    f->polys[0].loops =
        static_cast<int *>(realloc(f->polys[0].loops, c.loops.size() * sizeof(int)));
    std::memcpy(f->polys[0].loops, c.loops.data(), c.loops.size() * sizeof(int));
    EXPECT_EQ(write(id), 0);
    EXPECT_EQ(fsol_triangulation_failures, before + (c.fails ? 1 : 0));
    EXPECT_EQ(write_error_state != 0, c.fails);
    // A facet left as it was is written with its first three corners.
    std::vector<triangle_seen> seen = triangles();
    ASSERT_EQ(seen.size(), c.triangles);
    if (c.fails) continue;
    double area = 0;
    for (const triangle_seen &t : seen) {
      const float *p = t.corners[0].position, *q = t.corners[1].position,
                  *r = t.corners[2].position;
      const double signed_area =
          ((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1])) / 2;
      EXPECT_GT(signed_area, 0); // counter-clockwise about the polygon's normal, +z
      area += signed_area;
    }
    EXPECT_NEAR(area, c.area, 1e-6);
  }
}

TEST_F(FacetedTest, AnEntityOfAnotherTypeWritesNothing) {
  int id = add(1, nullptr);
  EXPECT_EQ(write(id), 0);
  EXPECT_EQ(write(1 << 20), 0);
  EXPECT_TRUE(triangles().empty());
}

} // namespace

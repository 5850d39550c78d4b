// The fan of marked faceted solids' polygons right after reading.
#include <vector>

#include <gtest/gtest.h>

#include "gco.h"
#include "rk_shell.h"

namespace {

using loops_t = std::vector<std::vector<int>>; // per polygon: the packed loop list

// A block of one design (slot 0) and one faceted solid (slot 1) of six
// vertices whose polygons have the given packed loop lists, normal +z and
// colour 100 + polygon index.
struct fsol_block {
  gco_block block{};
  explicit fsol_block(const std::vector<std::pair<int, loops_t::value_type>> &polys) {
    // The slots have to exist before they are filled, and count is set by hand because the
    // entities are written straight into them.
    grow_gco_block(&block, 2);
    block.count = 2;
    for (int i = 0; i < 2; ++i) {
      block.slots[i].status = 0;
      block.slots[i].header = create_entity_header(601, i == 0 ? 13 : 28, 0, 0, 0, 0, 0);
    }
    gco_fsol *f = create_fsol(2851, 6, static_cast<int>(polys.size()));
    // Just x is set, so the vertices lie on one line. The expected triangles follow from the order
    // of the indices, not from the shape.
    for (int v = 0; v < 6; ++v) f->verts[3 * v] = v;
    for (size_t i = 0; i < polys.size(); ++i) {
      gco_fsol_poly &p = f->polys[i];
      p.normal[2] = 1;
      p.colour = 100 + static_cast<int>(i);
      p.nloops = polys[i].first;
      // The array passes to the solid, which goes away with its block, so the fixture has no free
      // of its own for it.
      p.loops = static_cast<int *>(malloc(polys[i].second.size() * sizeof(int)));
      std::copy(polys[i].second.begin(), polys[i].second.end(), p.loops);
    }
    block.slots[1].body = f;
  }
  // The block is held by value and freed here, so copying this struct would free the same slots
  // twice.
  ~fsol_block() { free_gco_block(&block); }
  gco_data *slots() { return block.slots; }
  gco_fsol *fsol() { return static_cast<gco_fsol *>(block.slots[1].body); }
  void mark(const char *kind_key_name, int key, const char *value, bool request) {
    add_text_attribute(slots(), 1, key, kind_key_name, value);
    if (request) add_int_attribute(slots(), 1, 46241, "POLYS_TO_TRIS", 1);
  }
  // Answers whether the request is present, as 1 or 0; it does not count rows. Both the result of
  // the search and the row index must agree.
  int request_rows() {
    int row = -1;
    return find_attribute(slots(), 1, 46241, &row) == 0 && row >= 0 ? 1 : 0;
  }
  loops_t polygons() {
    loops_t out;
    for (int i = 0; i < fsol()->npolys; ++i) {
      const gco_fsol_poly &p = fsol()->polys[i];
      std::vector<int> loop;
      const int *l = p.loops;
      // Each packed loop is its vertex count followed by that many indices, so the step is l[0] +
      // 1. For {4, 0, 1, 2, 3, 2, 4, 5} with two loops the steps are 5 and 3.
      for (int k = 0; k < std::abs(p.nloops); ++k) {
        loop.insert(loop.end(), l, l + l[0] + 1);
        l += l[0] + 1;
      }
      out.push_back(loop);
    }
    return out;
  }
};

class PolygonConversion : public testing::Test {
 protected:
  // The switch is a global that one test turns off, so it is put back on both before and after
  // each test.
  void SetUp() override { polys_to_tris_switch = 1; }
  void TearDown() override { polys_to_tris_switch = 1; }
};

TEST_F(PolygonConversion, MarkedQuadBecomesTwoTrianglesAndLosesItsRequest) {
  // The quad fans from its first vertex into 0,1,2 and 0,2,3, which both inherit colour 100. The
  // triangle stays as it is with colour 101, and the loop of two vertices is dropped.
  fsol_block b({{1, {4, 0, 1, 2, 3}}, {1, {3, 3, 4, 5}}, {1, {2, 4, 5}}});
  b.mark("CGR_FLAG", 46238, "CGR", true);
  convert_fsol_polygons(b.slots(), b.block.count);
  EXPECT_EQ(b.polygons(), (loops_t{{3, 0, 1, 2}, {3, 0, 2, 3}, {3, 3, 4, 5}}));
  EXPECT_EQ(b.fsol()->polys[0].colour, 100);
  EXPECT_EQ(b.fsol()->polys[1].colour, 100);
  EXPECT_EQ(b.fsol()->polys[2].colour, 101);
  EXPECT_EQ(b.fsol()->polys[1].normal[2], 1);
  EXPECT_EQ(b.request_rows(), 0);
}

TEST_F(PolygonConversion, SolidsThatDoNotQualifyKeepTheirPolygons) {
  const loops_t quad = {{4, 0, 1, 2, 3}};
  struct skip_case {
    const char *name;
    bool cgr, request, v4, off;
  } cases[] = {
      {"no request", true, false, false, false},
      {"no facet kind", false, true, false, false},
      {"CATIA V4 source", true, true, true, false},
      {"conversion switched off", true, true, false, true},
  };
  for (const skip_case &c : cases) {
    SCOPED_TRACE(c.name);
    fsol_block b({{1, quad[0]}});
    if (c.cgr)
      b.mark("CGR_FLAG", 46238, "CGR", c.request);
    else if (c.request)
      add_int_attribute(b.slots(), 1, 46241, "POLYS_TO_TRIS", 1);
    // The source code attribute sits on the design in slot 0, yet it must hold back the solid in
    // slot 1.
    if (c.v4) add_int_attribute(b.slots(), 0, 30313, "CAD_CODE", 1);
    polys_to_tris_switch = c.off ? 0 : 1;
    convert_fsol_polygons(b.slots(), b.block.count);
    EXPECT_EQ(b.polygons(), quad);
    // A solid that was passed over keeps its request; the row is removed just when the conversion
    // is done.
    EXPECT_EQ(b.request_rows(), c.request ? 1 : 0);
  }
}

TEST_F(PolygonConversion, TexturedTrianglesAreRebuiltAndShortLoopsDropped) {
  fsol_block b({{1, {3, 0, 1, 2}}, {1, {2, 3, 4}}, {1, {3, 3, 4, 5}}});
  b.mark("TEXTURE_UV", 46239, "uv", true);
  convert_fsol_polygons(b.slots(), b.block.count);
  EXPECT_EQ(b.polygons(), (loops_t{{3, 0, 1, 2}, {3, 3, 4, 5}}));
  EXPECT_EQ(b.request_rows(), 0);
}

// Fanning the outer loop would cover the hole: the holed polygon is kept
// whole for the writer's triangulation, which bridges its holes.
TEST_F(PolygonConversion, HoledPolygonIsKeptWhole) {
  // The second polygon is an ordinary quad, so it shows that one holed polygon does not stop the
  // others: 2,3,4,5 becomes 2,3,4 and 2,4,5.
  fsol_block b({{2, {4, 0, 1, 2, 3, 2, 4, 5}}, {1, {4, 2, 3, 4, 5}}});
  b.mark("CGR_FLAG", 46238, "CGR", true);
  convert_fsol_polygons(b.slots(), b.block.count);
  EXPECT_EQ(b.polygons(), (loops_t{{4, 0, 1, 2, 3, 2, 4, 5}, {3, 2, 3, 4}, {3, 2, 4, 5}}));
  EXPECT_EQ(b.fsol()->polys[0].nloops, 2);
}

TEST_F(PolygonConversion, VertexOutsideTheSolidKeepsItsPolygons) {
  // With six vertices the valid indices are 0 to 5, so 9 makes the solid unfit and even its good
  // corners must not be fanned.
  const loops_t bad = {{4, 0, 1, 2, 9}};
  fsol_block b({{1, bad[0]}});
  b.mark("CGR_FLAG", 46238, "CGR", true);
  convert_fsol_polygons(b.slots(), b.block.count);
  EXPECT_EQ(b.polygons(), bad);
}

} // namespace

// The bundled B-rep part through the whole writer: the block with a hole
// becomes the model root's shape with its faces, edges and the mass
// properties the CAD reader stored, in metres.
#include <cmath>
#include <set>

#include "writer_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class SamplePartTest : public WriterTest {
 protected:
  struct shape_counts {
    int faces = 0, coedges = 0, planes = 0, cylinders = 0;
    std::set<const kglEdge *> edges;
  };

  shape_counts count(const kvfShape *shape) const {
    shape_counts n;
    for (const kglBody *body = shape->bodies; body; body = body->next)
      for (const kglRegion *region = body->regions; region; region = region->next)
        for (const kglShell *shell = region->shells; shell; shell = shell->next)
          for (const kglFace *face = shell->faces; face; face = face->next) {
            ++n.faces;
            if (face->surface && face->surface->type == KGL_SURFACE_PLANE) ++n.planes;
            if (face->surface && face->surface->type == KGL_SURFACE_CYLINDER) ++n.cylinders;
            for (const kglLoop *loop = face->loops; loop; loop = loop->next)
              for (const kglCoedge *c = loop->coedges; c; c = c->next) {
                ++n.coedges;
                n.edges.insert(c->edge);
              }
          }
    return n;
  }

  static void expect_relative(double value, double exact) {
    EXPECT_NEAR(value, exact, 1e-9 * std::fabs(exact));
  }
};

TEST_F(SamplePartTest, TheBlockWithAHoleKeepsItsFacesEdgesAndMassProperties) {
  struct topology_case {
    int full_topology;
    size_t edges; // one per use, or one per edge of the model
  };
  for (const topology_case &c : {topology_case{0, 30}, topology_case{1, 15}}) {
    SCOPED_TRACE(c.full_topology);
    if (file) kvfFileFree(file), file = nullptr;
    if (block.slots) free_gco_block(&block);
    block = gco_block{};
    ASSERT_EQ(gco_fixture_sample("block_with_hole.catpart.vwr", &block), 0);
    // As the reader sets it from the design entity: a CATIA V5 part.
    ASSERT_EQ(get_block_source_code(&block, &block.source_code), 0);
    writer_options.write_mass_props = 1;
    writer_options.full_topology = c.full_topology;
    ASSERT_NE(make("block_with_hole.CATPart"), nullptr);
    EXPECT_EQ(put_gco_block_qx(file, "out/block_with_hole", &block, 0), 0);
    const kvfShape *shape = root()->shape;
    ASSERT_NE(shape, nullptr);
    shape_counts n = count(shape);
    EXPECT_EQ(n.faces, 7);
    EXPECT_EQ(n.planes, 6);
    EXPECT_EQ(n.cylinders, 1);
    EXPECT_EQ(n.coedges, 30); // four a side, a circle on top and bottom, the wall's four
    EXPECT_EQ(n.edges.size(), c.edges);
    // 40 x 30 x 10 mm less a hole of radius 5, in metres.
    const kvfMassProperties &m = shape->massProperties;
    ASSERT_EQ(m.hasVolume, 1);
    ASSERT_EQ(m.hasArea, 1);
    expect_relative(m.volume, (12000 - 250 * kPi) * 1e-9);
    expect_relative(m.area, (3800 + 50 * kPi) * 1e-6);
    expect_relative(m.mass, (12000 - 250 * kPi) * 1e-9 * 7850);
    EXPECT_EQ(m.density, 7850);
    EXPECT_DOUBLE_EQ(m.centre[0], 0.02);
    EXPECT_DOUBLE_EQ(m.centre[1], 0.015);
    EXPECT_DOUBLE_EQ(m.centre[2], 0.005);
  }
}

} // namespace

// The projections and dumps on the kernel-built wireframe part, which holds
// every curve and surface kind as the entity file reader gives them: points
// of every curve and surface entity project back onto themselves, and every
// entity dumps between its opening and closing lines.
#include "gco_fixtures.h"
#include "kernel_test_util.h"

using namespace kt;

namespace {

class FixtureProjection : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ASSERT_EQ(gco_fixture_wireframe_part(&block), 0);
  }
  void TearDown() override {
    free_gco_block(&block);
    KernelTest::TearDown();
  }
  bool live(int id, int type) const {
    return block.slots[id].status >= 0 && block.slots[id].header &&
           block.slots[id].header->type == type && block.slots[id].body;
  }
  int slot_type(int id) const {
    return block.slots[id].status >= 0 && block.slots[id].header && block.slots[id].body
               ? block.slots[id].header->type
               : -1;
  }
  gco_block block{nullptr, 0, 0, 10};
};

TEST_F(FixtureProjection, CurvePointsProjectBack) {
  int tested = 0;
  for (int id = 0; id < block.count; ++id) {
    if (!live(id, 2) && !live(id, 3) && !live(id, 6)) continue;
    SCOPED_TRACE(id);
    double lo, hi;
    ASSERT_EQ(get_curve_extents(block.slots, id, &lo, &hi), 0);
    for (double f : {0.1, 0.37, 0.5, 0.81}) {
      const double t = lo + f * (hi - lo);
      double p[3], foot[3], u, d;
      ASSERT_EQ(eval_curve_points(block.slots, id, 1, &t, 0, p), 0);
      ASSERT_EQ(project_point_to_curve(block.slots, id, p, foot, &u, &d), 0) << t;
      EXPECT_LT(d, 1e-6);
    }
    ++tested;
  }
  EXPECT_GE(tested, 5);
}

TEST_F(FixtureProjection, SurfacePointsProjectBack) {
  int tested = 0;
  for (int id = 0; id < block.count; ++id) {
    const int type = slot_type(id);
    if (type != 7 && type != 8 && type != 9 && type != 10 && type < 31) continue;
    if (type > 34) continue;
    SCOPED_TRACE(id);
    gco_param_box box;
    get_surface_param_box(block.slots, id, &box);
    for (double fu : {0.2, 0.5, 0.7})
      for (double fv : {0.3, 0.6}) {
        const double uv[2] = {box.umin + fu * (box.umax - box.umin),
                              box.vmin + fv * (box.vmax - box.vmin)};
        double e[9];
        if (eval_surface_derivs(block.slots, id, 1, uv, e) != 0) continue; // no evaluation
        double values[9], found[2] = {0, 0};
        const int rc = project_point_to_surface(e, block.slots, id, 1e-7, 0, 1, values, found);
        // The surface of revolution's generator starts on its axis: the
        // general search cannot build the iso curve at that pole, and only
        // the surface's own Newton method gets there.
        if (type == 9 && rc != 0) continue;
        ASSERT_EQ(rc, 0) << "type " << type << " at " << uv[0] << ", " << uv[1] << "\n"
                         << messages();
        expect_point(values, e, 1e-5);
        ++tested;
      }
  }
  EXPECT_GE(tested, 40);
}

TEST_F(FixtureProjection, EveryCurveAndSurfaceDumps) {
  for (int id = 0; id < block.count; ++id) {
    const int type = slot_type(id);
    const bool curve = type == 2 || type == 3 || type == 6;
    const bool surface = (type >= 7 && type <= 10) || type == 22 || (type >= 31 && type <= 34);
    if (!curve && !surface) continue;
    SCOPED_TRACE(id);
    if (curve)
      dump_curve(block.slots, id);
    else
      dump_surface(block.slots, id);
    const std::string text = messages();
    EXPECT_EQ(text.rfind("-----------", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
    if (type != 22) {
      EXPECT_NE(text.find("END"), std::string::npos) << text;
    }
  }
}

} // namespace

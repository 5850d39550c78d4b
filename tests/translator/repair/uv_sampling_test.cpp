// Projection of edge samples onto surfaces: the NURBS path with its inverted
// end point, the marching list with its start checks and retries, the
// middle-out projection of a list, and the retry that is kept only when
// closer.
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "repair_internal.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

const double pi = std::acos(-1.0);

// A bicubic patch over 0..1 x 0..1 on a 4 x 4 net, bent in z; flags make it
// closed, and a collapsed first row gives it a pole.
enum class patch_kind { open, closed_u, pole_v };

int add_patch(gco_block *block, patch_kind kind, double lift = 0) {
  std::vector<double> net;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const bool pole = kind == patch_kind::pole_v && r == 0;
      net.insert(net.end(), {pole ? 1.5 : double(c), pole ? 0.0 : double(r),
                             lift + 0.4 * std::sin(c + 0.5 * r), 1});
    }
  const double knots[6] = {0, 0, 0, 1, 1, 1}, o[3] = {0, 0, 0};
  const int closed = kind == patch_kind::closed_u;
  return gco_fixture_add(
      block, 7,
      create_psurface(802, 3, 3, 4, 4, net.data(), 0, knots, knots, o, 0, 0, 0, closed, 0, 0, 0),
      'g');
}

// Points of the surface along a uv path.
std::vector<double> surface_path(gco_block *block, int surface, const std::vector<double> &uv) {
  std::vector<double> p(uv.size() / 2 * 3);
  EXPECT_EQ(eval_surface_points(block->slots, surface, static_cast<int>(uv.size() / 2), uv.data(),
                                p.data()),
            0);
  return p;
}

std::vector<double> diagonal(int n, double u0, double v0, double u1, double v1) {
  std::vector<double> uv;
  for (int i = 0; i < n; ++i) {
    const double f = double(i) / (n - 1);
    uv.insert(uv.end(), {u0 + f * (u1 - u0), v0 + f * (v1 - v0)});
  }
  return uv;
}

class SamplingTest : public testing::Test {
 protected:
  gco_block block{};
  void SetUp() override {
    model_unit_factor = 1.0;
    gco_fixture_design(&block, "sampling");
  }
  void TearDown() override { free_gco_block(&block); }
  // The builders' projection tolerance; the inverted end point is found
  // within ten times it.
  static constexpr double tol = 5e-6;

  std::vector<double> frames, uv;
  // Every sample back at the uv it came from, its frame on it.
  void expect_on_path(const std::vector<double> &p, const std::vector<double> &want) {
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(uv[i], want[i], 1e-4) << i;
    for (size_t i = 0; i < p.size() / 3; ++i) {
      double d;
      point_distance(&p[3 * i], &frames[9 * i], &d);
      EXPECT_LT(d, 10 * tol) << i;
    }
  }

  // Projects the points with the NURBS path: its result, frames and uv.
  int nurbs(int surface, const std::vector<double> &p, std::vector<double> &frames,
            std::vector<double> &uv) {
    const int n = static_cast<int>(p.size() / 3);
    frames.assign(9 * n, 0), uv.assign(2 * n, 0);
    return project_points_to_nurbs_psurface(p.data(), n, block.slots, surface, tol, frames.data(),
                                            uv.data());
  }
};

// The inversion seeds from the patch's corners, so the lists run from one,
// as the edges of an untrimmed patch do.
TEST_F(SamplingTest, NurbsPathFindsThePathItsPointsCameFrom) {
  const int s = add_patch(&block, patch_kind::open);
  const std::vector<double> want = diagonal(12, 0.0, 0.0, 0.9, 0.7);
  const std::vector<double> p = surface_path(&block, s, want);
  ASSERT_EQ(nurbs(s, p, frames, uv), 0);
  expect_on_path(p, want);
}

TEST_F(SamplingTest, NurbsPathStartsFromTheLastPointWhenTheFirstTwoCoincide) {
  const int s = add_patch(&block, patch_kind::open);
  std::vector<double> want = diagonal(10, 0.15, 0.8, 1.0, 0.0);
  want.insert(want.begin(), {want[0], want[1]}); // the first sample twice
  const std::vector<double> p = surface_path(&block, s, want);
  ASSERT_EQ(nurbs(s, p, frames, uv), 0);
  // Results come back in the input order.
  expect_on_path(p, want);
  // Both ends doubled: nothing to start from.
  want.insert(want.end(), {want[want.size() - 2], want.back()});
  EXPECT_EQ(nurbs(s, surface_path(&block, s, want), frames, uv), -1);
}

TEST_F(SamplingTest, NurbsPathRefusesClosedAndDegenerateSurfacesAtOnce) {
  const std::vector<double> path = diagonal(8, 0.0, 0.0, 0.9, 0.7);
  const int open = add_patch(&block, patch_kind::open);
  const std::vector<double> p = surface_path(&block, open, path);
  struct refusal {
    const char *what;
    int surface;
  };
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const refusal cases[] = {
      {"closed in u", add_patch(&block, patch_kind::closed_u)},
      {"a pole at vmin", add_patch(&block, patch_kind::pole_v)},
      {"a cylinder", gco_fixture_add(&block, 31, create_cylinder(3000, 2, o, x, z), 'g')},
  };
  for (const refusal &c : cases) {
    std::vector<double> frames, uv;
    EXPECT_EQ(nurbs(c.surface, p, frames, uv), -1) << c.what;
  }
  std::vector<double> frames, uv;
  EXPECT_EQ(nurbs(open, std::vector<double>(p.begin(), p.begin() + 3), frames, uv), -1); // n < 2
  // Neither end near a corner, where the inversion starts: the builders
  // project from the middle instead.
  EXPECT_EQ(nurbs(open, surface_path(&block, open, diagonal(8, 0.3, 0.3, 0.6, 0.7)), frames, uv),
            -1);
}

TEST_F(SamplingTest, InterleavedProjectionsMatchProjectionsRunApart) {
  // Two patches, each projected on its own thread while the other runs:
  // the inversion state of one never reaches the other.
  const int a = add_patch(&block, patch_kind::open), b = add_patch(&block, patch_kind::open, 2.0);
  const std::vector<double> pa = surface_path(&block, a, diagonal(30, 0.0, 0.0, 0.95, 0.9));
  const std::vector<double> pb = surface_path(&block, b, diagonal(30, 1.0, 0.0, 0.2, 0.95));
  std::vector<double> fa, ua, fb, ub;
  ASSERT_EQ(nurbs(a, pa, fa, ua), 0);
  ASSERT_EQ(nurbs(b, pb, fb, ub), 0);
  auto run = [&](int surface, const std::vector<double> &p, const std::vector<double> &want,
                 int *mismatches) {
    std::vector<double> frames(p.size() * 3), uv(p.size() / 3 * 2);
    for (int k = 0; k < 40; ++k) {
      if (project_points_to_nurbs_psurface(p.data(), static_cast<int>(p.size() / 3), block.slots,
                                           surface, tol, frames.data(), uv.data()) != 0 ||
          uv != want)
        ++*mismatches;
    }
  };
  int ma = 0, mb = 0;
  std::thread ta(run, a, std::cref(pa), std::cref(ua), &ma),
      tb(run, b, std::cref(pb), std::cref(ub), &mb);
  ta.join();
  tb.join();
  EXPECT_EQ(ma, 0);
  EXPECT_EQ(mb, 0);
}

TEST_F(SamplingTest, MarchingListStartsInsideTheBox) {
  const int s = add_patch(&block, patch_kind::open);
  const std::vector<double> want = diagonal(6, 0.0, 0.3, 0.5, 0.6);
  const std::vector<double> p = surface_path(&block, s, want);
  const double up[3] = {0, 0, 1};
  std::vector<double> frames(9 * 6), uv(12, 0);
  // A start guess far outside the box is clamped before the first projection.
  uv[0] = -40, uv[1] = 0.3;
  ASSERT_EQ(project_point_list_from_start(p.data(), 6, block.slots, s, 1e-7, up, frames.data(),
                                          uv.data()),
            0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(uv[i], want[i], 1e-6) << i;
  // One point: projected, with no normal or distance check.
  const double down[3] = {0, 0, -1};
  std::vector<double> one(2, 0.5);
  ASSERT_EQ(project_point_list_from_start(p.data() + 6, 1, block.slots, s, 1e-7, down,
                                          frames.data(), one.data()),
            0);
  EXPECT_NEAR(one[0], want[4], 1e-6);
}

TEST_F(SamplingTest, RetryIsKeptOnlyWhenStrictlyCloser) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int sphere = gco_fixture_add(&block, 33, create_sphere(3200, 5, o, x, z), 'g');
  const double p[3] = {0, 6, 1};
  double frame[9] = {}, uv[2] = {0, 0}, limit = 1e9;
  ASSERT_EQ(reproject_point_if_closer(p, block.slots, sphere, 1e-9, &limit, frame, uv), 0);
  const double d = std::sqrt(37.0) - 5;
  EXPECT_NEAR(limit, d * d, 1e-9);
  // Not closer than the distance it found itself: refused, nothing moves.
  double again[9] = {}, w[2] = {7, 7}, same = limit;
  EXPECT_EQ(reproject_point_if_closer(p, block.slots, sphere, 1e-9, &same, again, w), -1);
  EXPECT_EQ(w[0], 7);
  EXPECT_EQ(same, limit);
  double out = 0;
  const double a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
  vec_dot_out(a, b, &out);
  EXPECT_EQ(out, 12);
}

// A circle of latitude and a meridian from the pole on a sphere, and a full
// circle on a cylinder: projected from the middle outwards, every sample
// lands on its point.
TEST_F(SamplingTest, ListsAreProjectedFromTheMiddleOutwards) {
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  const int sphere = gco_fixture_add(&block, 33, create_sphere(3200, 5, o, x, z), 'g');
  const int cylinder = gco_fixture_add(&block, 31, create_cylinder(3000, 2, o, x, z), 'g');
  struct list_case {
    const char *what;
    int surface;
    std::vector<double> points;
  };
  std::vector<list_case> cases;
  list_case latitude{"latitude", sphere, {}}, meridian{"meridian from the pole", sphere, {}},
      circle{"circle on the cylinder", cylinder, {}};
  for (int i = 0; i <= 16; ++i) {
    const double a = 2 * pi * i / 16, m = pi / 2 - 1.5 * i / 16;
    latitude.points.insert(latitude.points.end(), {4 * std::cos(a), 4 * std::sin(a), 3});
    meridian.points.insert(meridian.points.end(), {5 * std::cos(m), 0, 5 * std::sin(m)});
    circle.points.insert(circle.points.end(), {2 * std::cos(a + 1), 2 * std::sin(a + 1), 0.5});
  }
  for (const list_case &c : {latitude, meridian, circle}) {
    const int n = static_cast<int>(c.points.size() / 3);
    std::vector<double> frames(9 * n), uv(2 * n);
    ASSERT_EQ(project_points_to_surface(c.points.data(), n, block.slots, c.surface, 1e-8,
                                        frames.data(), uv.data()),
              0)
        << c.what;
    for (int i = 0; i < n; ++i) {
      double d, at[3];
      point_distance(&c.points[3 * i], &frames[9 * i], &d);
      EXPECT_LT(d, 1e-6) << c.what << " " << i;
      ASSERT_EQ(eval_surface_points(block.slots, c.surface, 1, &uv[2 * i], at), 0);
      point_distance(&c.points[3 * i], at, &d);
      EXPECT_LT(d, 1e-6) << c.what << " " << i;
    }
  }
}

// The projection tolerance of an edge from its samples (a straight edge of
// the length along x from the start): the builders' 5e-6 mm on an edge of
// 0.05 mm or more, a part in 1e7 of a smaller one, a part in 1e12 of its
// distance from the origin at the least; a point keeps the tolerance given.
TEST(SmallEdgeTolerance, FollowsTheSizeOfAnEdgeUnderATwentiethOfAMillimetre) {
  struct row {
    double unit, length, start, want;
  } rows[] = {
      {1, 10, 0, 5e-6},      {1, 0.05, 0, 5e-6},    {1, 0.03, 0, 3e-9},      {1, 0, 0, 5e-6},
      {1, 0.001, 1e5, 1e-7}, {25.4, 0.01, 0, 5e-6}, {25.4, 0.001, 0, 1e-10},
  };
  for (const row &r : rows) {
    model_unit_factor = r.unit;
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i)
      samples.insert(samples.end(), {r.start + r.length * i / 4, 0, 0, r.length, 0, 0});
    EXPECT_NEAR(small_edge_tolerance(5e-6, samples.data(), 5), r.want, 1e-6 * r.want)
        << r.unit << " " << r.length << " " << r.start;
  }
  model_unit_factor = 1.0;
}

} // namespace

// Closest points on rational curves and surfaces and on the surfaces
// generated from curves (tools/projection_fixtures.h), points a few units
// off them as new users' models give them: the answers measured wrong
// before, then a table over every kind with points near, far, at seams and
// at poles. The table's answers are judged by scipy
// (tools/kernel_reference.py): each foot must be the entity's own point at
// the parameters returned, within the entity's ranges, and its distance the
// least that a dense search of the entity finds.
#include <random>

#include "kernel_test_util.h"
#include "projection_fixtures.h"

using namespace kt;

namespace {

class ClosestPoint : public KernelTest {};

constexpr double kTol = 1e-7;

// An entity of the table: a pcurve (type 6) or a surface, in a slot.
struct entity {
  std::string name;
  int type = 0;
  int id = -1;
  double lo[2] = {0, 0}, hi[2] = {1, 1}; // the parameter ranges
  std::vector<double> points;            // to project, three doubles each
};

// One projection's answer.
struct answer {
  int rc = -1;
  double params[2] = {0, 0};
  double foot[3] = {0, 0, 0};
  double distance = 0;
};

answer project(Slots &s, const entity &e, const double *p, const double *start = nullptr) {
  answer a;
  void *body = s.data()[e.id].body;
  if (e.type == 6) {
    a.rc = project_point_to_pcurve(static_cast<gco_pcurve *>(body), p, kTol, a.foot, a.params,
                                   &a.distance);
    return a;
  }
  double values[9];
  if (start) std::copy(start, start + 2, a.params);
  a.rc = project_point_to_surface(p, s.data(), e.id, kTol, start ? 1 : 0, 1, values, a.params);
  std::copy(values, values + 3, a.foot);
  a.distance = distance(values, p);
  return a;
}

entity add_curve(Slots &s, const std::string &name, gco_pcurve *pc) {
  entity e;
  e.name = name;
  e.type = 6;
  e.id = s.add(6, pc);
  get_pcurve_extents(pc, &e.lo[0], &e.hi[0]);
  return e;
}

entity add_surface(Slots &s, projection_surface &f) {
  entity e;
  e.name = f.name;
  e.type = f.type;
  e.id = s.add(f.type, f.body);
  gco_param_box box;
  get_surface_param_box(s.data(), e.id, &box);
  e.lo[0] = box.umin;
  e.lo[1] = box.vmin;
  e.hi[0] = box.umax;
  e.hi[1] = box.vmax;
  f.body = nullptr; // the slots own it
  return e;
}

// Points at random parameters moved off the entity in random directions:
// near by up to 0.5, far by 20.
void add_random_points(Slots &s, entity &e, std::mt19937 &random) {
  std::uniform_real_distribution<double> unit(0, 1), side(-1, 1), lift(0, 0.5);
  for (int i = 0; i < 20; ++i) {
    const double at[2] = {e.lo[0] + unit(random) * (e.hi[0] - e.lo[0]),
                          e.lo[1] + unit(random) * (e.hi[1] - e.lo[1])};
    double q[3];
    if (e.type == 6)
      ASSERT_EQ(eval_curve_points(s.data(), e.id, 1, at, 0, q), 0);
    else
      ASSERT_EQ(eval_surface_points(s.data(), e.id, 1, at, q), 0);
    double d[3] = {side(random), side(random), side(random)};
    vec_normalise(d);
    const double off = i < 10 ? lift(random) : 20.0;
    for (int c = 0; c < 3; ++c) e.points.push_back(q[c] + off * d[c]);
  }
}

// The scipy case of an entity with its points and the parameters found.
std::string oracle_case(Slots &s, const entity &e, const std::vector<answer> &got) {
  const void *body = s.data()[e.id].body;
  std::string c =
      e.type == 6 ? pcurve_case(static_cast<const gco_pcurve *>(body)) : surface_case(e.type, body);
  std::vector<double> found;
  for (const answer &a : got) found.insert(found.end(), a.params, a.params + (e.type == 6 ? 1 : 2));
  Json extra;
  extra.rows("closest", e.points.data(), e.points.size() / 3, 3).list("found", found);
  if (e.type == 6)
    extra.list("range", {e.lo[0], e.hi[0]});
  else
    extra.list("box", {e.lo[0], e.lo[1], e.hi[0], e.hi[1]});
  const std::string tail = extra.done();
  return c.substr(0, c.size() - 1) + "," + tail.substr(1);
}

// Every point of every entity: each answer a point of the entity (by scipy)
// at parameters within its ranges, at the least distance.
void judge(Slots &s, const std::vector<entity> &all,
           const std::vector<std::vector<answer>> &answers) {
  std::vector<std::string> cases;
  for (size_t k = 0; k < all.size(); ++k) cases.push_back(oracle_case(s, all[k], answers[k]));
  const std::vector<std::vector<double>> oracle = reference(cases);
  ASSERT_EQ(oracle.size(), all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    const entity &e = all[k];
    SCOPED_TRACE(e.name);
    ASSERT_EQ(oracle[k].size(), 4 * answers[k].size());
    const int width = e.type == 6 ? 1 : 2;
    for (size_t i = 0; i < answers[k].size(); ++i) {
      const answer &a = answers[k][i];
      const double *p = &e.points[3 * i], *o = &oracle[k][4 * i];
      SCOPED_TRACE("point " + std::to_string(i) + " (" + std::to_string(p[0]) + ", " +
                   std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")");
      EXPECT_EQ(a.rc, 0);
      if (a.rc != 0) continue;
      for (int c = 0; c < width; ++c) {
        const double slack = 1e-9 * std::max(1.0, e.hi[c] - e.lo[c]);
        EXPECT_GE(a.params[c], e.lo[c] - slack) << "parameter " << c;
        EXPECT_LE(a.params[c], e.hi[c] + slack) << "parameter " << c;
      }
      expect_point(a.foot, o + 1, 1e-9, "the entity's point at the parameters");
      EXPECT_NEAR(a.distance, distance(a.foot, p), 1e-12);
      EXPECT_NEAR(a.distance, o[0], 1e-6) << "the least distance";
    }
  }
}

// ---- the answers measured wrong ------------------------------------------------------

// Each point with the least distance that the table's dense search finds
// (the first, second, fourth and fifth as measured with the fault).
TEST_F(ClosestPoint, MeasuredFaultsGiveTheNearestPoint) {
  Slots s;
  std::vector<entity> all;
  all.push_back(add_curve(s, "rational cubic", projection_cubic(true)));
  projection_surface surfaces[] = {{"rational patch", 7, projection_patch(true)},
                                   {"revolved cubic", 9, projection_revolved(false)},
                                   {"extruded cubic", 8, projection_extruded(false)}};
  for (projection_surface &f : surfaces) all.push_back(add_surface(s, f));
  all[0].points = {-7.011266159, -5.977856191, -9.6826963, -6.350022366, 2.597905429, -9.068455784};
  all[1].points = {-9.840204693, -4.281686304, -4.935304573,  1.155073413, -8.409410975,
                   5.434754965,  9.095972852,  -0.3276025084, 5.695211065};
  all[2].points = {6.365171253, 4.070676716, -2.536392918};
  all[3].points = {5.234726105, -5.477720256, 4.671762659};
  const std::vector<std::vector<double>> least = {{13.365897853517, 11.371402155103},
                                                  {11.867042728729, 9.586015679933, 5.343082561868},
                                                  {5.993478328110},
                                                  {6.776723445739}};
  for (size_t k = 0; k < all.size(); ++k) {
    SCOPED_TRACE(all[k].name);
    for (size_t i = 0; i < least[k].size(); ++i) {
      const double *p = &all[k].points[3 * i];
      const answer a = project(s, all[k], p);
      ASSERT_EQ(a.rc, 0) << "point " << i;
      EXPECT_NEAR(a.distance, least[k][i], 1e-7) << "point " << i;
      double q[3];
      if (all[k].type == 6)
        ASSERT_EQ(eval_curve_points(s.data(), all[k].id, 1, a.params, 0, q), 0);
      else
        ASSERT_EQ(eval_surface_points(s.data(), all[k].id, 1, a.params, q), 0);
      expect_point(a.foot, q, 1e-9, "the point at the parameters");
      for (int c = 0; c < (all[k].type == 6 ? 1 : 2); ++c) {
        EXPECT_GE(a.params[c], all[k].lo[c]) << "point " << i;
        EXPECT_LE(a.params[c], all[k].hi[c]) << "point " << i;
      }
    }
  }
  // The curve's points and the patch's first are nearest an end or corner.
  double t[2], foot[3], d;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(project_point_to_pcurve(static_cast<gco_pcurve *>(s.data()[all[0].id].body),
                                      &all[0].points[3 * i], kTol, foot, &t[i], &d),
              0);
    EXPECT_EQ(t[i], 0.0);
  }
  const answer corner = project(s, all[1], &all[1].points[0]);
  EXPECT_EQ(corner.params[0], 0.0);
  EXPECT_EQ(corner.params[1], 0.0);
}

// ---- every kind ------------------------------------------------------------------------

// Every entity with points near it, far from it and by its seams and poles,
// each projected without a start and from the far corner of the ranges (as
// callers that follow an edge pass the last answer as the start).
TEST_F(ClosestPoint, EveryKindNearFarAtSeamsAndPoles) {
  if (!have_scipy()) GTEST_SKIP() << "no scipy for " << kPython;
  Slots s;
  std::vector<entity> all;
  all.push_back(add_curve(s, "cubic", projection_cubic(false)));
  all.push_back(add_curve(s, "rational cubic", projection_cubic(true)));
  all.push_back(add_curve(s, "rational circle", projection_circle()));
  std::vector<projection_surface> surfaces = projection_surfaces();
  for (projection_surface &f : surfaces) all.push_back(add_surface(s, f));
  std::mt19937 random(73);
  for (entity &e : all) add_random_points(s, e, random);
  // Seams and poles: beside the circle's seam and on either side of it; on
  // the sphere's axis beyond its poles, at its centre and by its seam; by the
  // revolved cubics' seams and on their axis; on the capsule's axis beyond
  // both poles and in the turn it leaves out.
  auto extra = [&all](const std::string &name, std::vector<double> points) {
    for (entity &e : all)
      if (e.name == name) e.points.insert(e.points.end(), points.begin(), points.end());
  };
  const double ends[2] = {0, 1};
  double seam[6];
  ASSERT_EQ(
      eval_pcurve_points(static_cast<gco_pcurve *>(s.data()[all[2].id].body), 2, ends, 0, seam), 0);
  extra("rational circle", {1.2 * seam[0], 1.2 * seam[1], 1.2 * seam[2], seam[0] + 0.01,
                            seam[1] - 0.02, seam[2], seam[3] - 0.01, seam[4] + 0.02, seam[5]});
  extra("rational sphere",
        {1, -1, 4, 1, -1, -3, 1, -1, 0.5, 3.5, -1.001, 0.6, 3.5, -0.999, 0.4, 2.9, -1, 0.5});
  extra("revolved cubic", {6, 0.01, 1, 6, -0.01, 1, 0, 0, 2, 0.5, -1e-9, 3.9});
  extra("rational revolved cubic", {6, 0.01, 1, 6, -0.01, 1, 0, 0, 2});
  extra("capsule", {0, 0, -1, 0, 0, 5, 0.01, 0.01, -0.2, 2.5 * std::cos(5.5), 2.5 * std::sin(5.5),
                    1.5, 0.5 * std::cos(5.4), 0.5 * std::sin(5.4), 3.8});
  std::vector<std::vector<answer>> answers(all.size());
  for (size_t k = 0; k < all.size(); ++k) {
    entity &e = all[k];
    const size_t n = e.points.size() / 3;
    for (size_t i = 0; i < n; ++i) answers[k].push_back(project(s, e, &e.points[3 * i]));
    if (e.type == 6) continue;
    const std::vector<double> again = e.points;
    e.points.insert(e.points.end(), again.begin(), again.end());
    for (size_t i = 0; i < n; ++i) {
      const double start[2] = {i % 2 ? e.lo[0] : e.hi[0], i % 4 < 2 ? e.lo[1] : e.hi[1]};
      answers[k].push_back(project(s, e, &again[3 * i], start));
    }
  }
  judge(s, all, answers);
}

} // namespace

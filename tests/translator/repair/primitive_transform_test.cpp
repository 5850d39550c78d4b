// Transform of primitive and constructive solids: expression texts, the
// pipe record, the sub-types reported, and the half-space codes of a
// mirrored constructive solid.
#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

template <class F>
std::string logged_by(F f) {
  return progress_text(f, {&error_switch, &info_switch, &warning_switch});
}

const double kScale2[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0};
const double kUnit[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
const double kMirrorX[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// The psol records are not owned by the model yet: the test keeps them.
// A pipe of radius 5 (text R1), inner radius 3 (no text) and tolerance 0.01
// along one centre-line curve.
struct pipe_holder {
  gco_ppipe pipe{};
  gco_psol psol{GCO_PSOL, 7, &pipe, 0};
  int curve;
  explicit pipe_holder(int centre_line) : curve(centre_line) {
    pipe.curves = &curve;
    pipe.curve_count = 1;
    pipe.radius = 5;
    pipe.radius_expr = strdup("R1");
    pipe.inner_radius = 3;
    pipe.tolerance = 0.01;
  }
  ~pipe_holder() {
    std::free(pipe.radius_expr);
    std::free(pipe.inner_radius_expr);
  }
};

void forget_psols(gco_block &b) {
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == GCO_PSOL) b.slots[id].body = nullptr;
}

class PrimitiveTransformTest : public testing::Test {
 protected:
  gco_block a{};
  void TearDown() override {
    forget_psols(a);
    free_gco_block(&a);
    setlocale(LC_ALL, "C");
  }
  int line(double x0, double x1) {
    return gco_fixture_add(&a, GCO_STRING, create_string(302, x0, 0.0, 0.0, x1, 0.0, 0.0, 304), 'g');
  }
  double start_x(int id) { return static_cast<gco_string *>(a.slots[id].body)->segments[0].points[0]; }
};

// The rewriting of expression texts, whatever the process locale: the texts
// are read back by the CAD system, which expects a decimal point.
TEST_F(PrimitiveTransformTest, ExpressionTextsReadAsTheScaledValue) {
  const struct {
    double factor;
    const char *old_text;
    double value;
    const char *new_text;
  } cases[] = {
      {2, "L1", 0, "(L1)*2"},
      {2, "L1*0.5", 0, "L1"},
      {2, "L=20mm", 0, "L*2"},
      {-1, "A=30deg", 0, "A*-1"},
      {-1, "A*-1", 0, "A"},
      {-1, "A*-12", 0, "(A*-12)*-1"},
      {-1, "A*-1.5", 0, "(A*-1.5)*-1"},
      {1.5, "", 10, "15"},
      // Beyond the table: a null text, a factor with a fraction, a factor
      // that is not cancelled after a '*', and a cancelled definition.
      {2, nullptr, 10, "20"},
      {1.5, "L1", 0, "(L1)*1.5"},
      {0.25, nullptr, 1, "0.25"},
      {2, "L1**0.5", 0, "(L1**0.5)*2"},
      {2, "L1*0.55", 0, "(L1*0.55)*2"},
      {-1, "A*-1,5", 0, "(A*-1,5)*-1"},
      {2, "L=D*0.5", 0, "D"},
  };
  for (const char *locale : {"C", "de_DE.UTF-8", "de_DE.utf8"}) {
    if (!setlocale(LC_ALL, locale)) continue;
    for (const auto &c : cases) {
      char *got = scale_expression_text(c.old_text, c.value, c.factor);
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.new_text) << locale << ": " << (c.old_text ? c.old_text : "null")
                                    << " times " << c.factor;
      std::free(got);
    }
  }
}

TEST_F(PrimitiveTransformTest, DebugLinesNameTheExpression) {
  setenv("RKL_DEBUG", "1", 1);
  char *got = nullptr;
  std::string log = logged_by([&] { got = scale_expression_text("L1", 3, 2); });
  unsetenv("RKL_DEBUG");
  std::free(got);
  EXPECT_NE(log.find("<FEAT> : Expression to be multiplied 'L1' value 3.000000 factor 2.000000 \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<FEAT> : Multiplied expression string '(L1)*2'\n"), std::string::npos) << log;
}

TEST_F(PrimitiveTransformTest, APipeScalesItsValuesAndMovesItsCentreLine) {
  const int curve = line(0, 10);
  pipe_holder p(curve);
  const int id = gco_fixture_add(&a, GCO_PSOL, &p.psol);
  const double R[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(transform_entity(&a, id, kScale2, R, 2.0, 8.0), 0);
  EXPECT_EQ(p.pipe.radius, 10);
  EXPECT_STREQ(p.pipe.radius_expr, "(R1)*2");
  EXPECT_EQ(p.pipe.inner_radius, 6);
  EXPECT_STREQ(p.pipe.inner_radius_expr, "6");
  EXPECT_EQ(p.pipe.tolerance, 0.02);
  EXPECT_EQ(start_x(curve), 1.0);
  // Without a scale the values and texts stay; the centre line still moves.
  const double moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 0};
  EXPECT_EQ(transform_entity(&a, id, moved, R, 1.0, 1.0), 0);
  EXPECT_STREQ(p.pipe.radius_expr, "(R1)*2");
  EXPECT_EQ(p.pipe.radius, 10);
  EXPECT_EQ(start_x(curve), 5.0);
}

TEST_F(PrimitiveTransformTest, SubTypesThatAreNotMovedSaySo) {
  gco_psol feature{GCO_PSOL, 20, nullptr, 0};
  std::string log = logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, &feature), 0); });
  EXPECT_NE(log.find("WARNING : Transformation of Feature Primitives not supported\n type 20\n"),
            std::string::npos)
      << log;
  for (int sub : {10, 31, 0}) {
    gco_psol other{GCO_PSOL, sub, nullptr, 0};
    log = logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, &other), -1); });
    EXPECT_NE(log.find("Unsupported primitive type for transformation\n type " +
                       std::to_string(sub) + "\n"),
              std::string::npos)
        << log;
  }
  for (int sub : {14, 15}) {
    gco_psol by_id{GCO_PSOL, sub, nullptr, 0};
    EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, &by_id), 0) << sub;
  }
  // The records the entity model does not hold yet are not moved, and the
  // transform says so rather than pass them as moved.
  for (int sub : {1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13}) {
    gco_psol missing{GCO_PSOL, sub, nullptr, 0};
    log = logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, &missing), -1); });
    EXPECT_NE(log.find("primitive solid type " + std::to_string(sub) + " is not moved"),
              std::string::npos)
        << log;
  }
}

TEST_F(PrimitiveTransformTest, AMirroredConstructiveSolidExchangesItsHalfSpaceCodes) {
  const int curve = line(2, 3);
  pipe_holder p(curve);
  const int pipe = gco_fixture_add(&a, GCO_PSOL, &p.psol, 'g');
  const double org[3] = {4, 0, 0}, u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  const int plane =
      gco_fixture_add(&a, GCO_PLANE, create_plane(2500, 1.0, 0.0, 0.0, -4.0, org, u, v), 'g');
  const int nodes[12] = {1, pipe, 0, 4, plane, pipe, 5, plane, 0, 6, 1, 2};
  const int values[4] = {0, 0, 0, 0};
  const int csol = gco_fixture_add(&a, GCO_CSOL, create_csol(2800, 4, nodes, values, 0, nullptr));
  const double R[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const std::string log = logged_by([&] { transform_entity(&a, csol, kMirrorX, R, 1.0, -1.0); });
  const gco_csol *c = static_cast<const gco_csol *>(a.slots[csol].body);
  EXPECT_EQ(c->nodes[0], 1);
  EXPECT_EQ(c->nodes[3], 5);
  EXPECT_EQ(c->nodes[6], 4);
  EXPECT_EQ(c->nodes[9], 6);
  // The bounding plane and the primitive's curve moved, once however many
  // nodes name them.
  const gco_plane *pl = static_cast<const gco_plane *>(a.slots[plane].body);
  EXPECT_EQ(pl->org[0], -4);
  EXPECT_NEAR(pl->d, -(pl->a * pl->org[0] + pl->b * pl->org[1] + pl->c * pl->org[2]), 1e-12);
  EXPECT_EQ(start_x(curve), -2.0);
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

TEST_F(PrimitiveTransformTest, APipeInAConstructiveSolidKeepsItsInnerRadiusAndTexts) {
  const int curve = line(0, 1);
  pipe_holder p(curve);
  const int pipe = gco_fixture_add(&a, GCO_PSOL, &p.psol, 'g');
  gco_psol volume{GCO_PSOL, 14, nullptr, 0};
  const int other = gco_fixture_add(&a, GCO_PSOL, &volume, 'g');
  const int nodes[3] = {1, pipe, other}, values[1] = {0};
  const int csol = gco_fixture_add(&a, GCO_CSOL, create_csol(2800, 1, nodes, values, 0, nullptr));
  const double R[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  int result = 0;
  const std::string log =
      logged_by([&] { result = transform_entity(&a, csol, kScale2, R, 2.0, 8.0); });
  // The volume primitive cannot be moved: the solid's result says so.
  EXPECT_EQ(result, -1);
  EXPECT_NE(log.find("Unsupported primitive type for transformation\n type volume\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(p.pipe.radius, 10);
  EXPECT_EQ(p.pipe.tolerance, 0.02);
  EXPECT_EQ(p.pipe.inner_radius, 3);
  EXPECT_STREQ(p.pipe.radius_expr, "R1");
  EXPECT_EQ(start_x(curve), 1.0);
}

} // namespace

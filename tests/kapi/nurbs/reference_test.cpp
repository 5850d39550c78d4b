// Evaluation, knot insertion and degree elevation checked against a second
// implementation: scipy's B-splines, run through the system's Python.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kapi/nurbs/knrb_test_util.h"
#include "kit_scratch.h"

extern char **environ;

using namespace knrbtest;

namespace {

const char *const kPython = "/usr/bin/python3";

// Runs the program with its argument vector, output discarded; the exit status.
int run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Reference {
  std::vector<std::array<double, 3>> points;
  std::vector<double> knots;
  std::vector<std::array<double, 4>> polygon;
};

struct Case {
  knrbCurve *curve;
  std::vector<double> params;
  std::vector<double> insert;
};

void writeCase(std::ostream &out, const Case &c) {
  out.precision(17);
  out << "case\norder " << c.curve->knots->order << "\nknots " << c.curve->knots->count;
  for (double v : knotsOf(c.curve)) out << ' ' << v;
  out << "\npoints " << c.curve->polygon->count << '\n';
  for (int i = 0; i < c.curve->polygon->count; i++) {
    const double *p = c.curve->polygon->points[i];
    out << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << p[3] << '\n';
  }
  out << "params " << c.params.size();
  for (double t : c.params) out << ' ' << t;
  out << "\ninsert " << c.insert.size();
  for (double x : c.insert) out << ' ' << x;
  out << "\nend\n";
}

std::vector<Reference> readReferences(std::istream &in) {
  std::vector<Reference> refs;
  std::string key;
  while (in >> key) {
    if (key == "case") {
      refs.emplace_back();
    } else if (key == "eval") {
      size_t n;
      in >> n;
      refs.back().points.resize(n);
      for (auto &p : refs.back().points) in >> p[0] >> p[1] >> p[2];
    } else if (key == "knots") {
      size_t n;
      in >> n;
      refs.back().knots.resize(n);
      for (double &v : refs.back().knots) in >> v;
    } else if (key == "points") {
      size_t n;
      in >> n;
      refs.back().polygon.resize(n);
      for (auto &p : refs.back().polygon) in >> p[0] >> p[1] >> p[2] >> p[3];
    }
  }
  return refs;
}

// Size of the curve for relative comparisons.
double scaleOf(const knrbCurve *c) {
  double s = 1.0;
  for (int i = 0; i < c->polygon->count; i++)
    for (int k = 0; k < 4; k++) s = std::max(s, std::fabs(c->polygon->points[i][k]));
  return s;
}

std::vector<double> spread(double lo, double hi, int n) {
  std::vector<double> v;
  for (int i = 0; i <= n; i++) v.push_back(lo + (hi - lo) * i / n);
  return v;
}

class KnrbScipyReference : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kPython, X_OK) != 0 || run({kPython, "-c", "import scipy.interpolate"}) != 0)
      GTEST_SKIP() << "no scipy for " << kPython;
  }
};

} // namespace

TEST_F(KnrbScipyReference, EvaluationInsertionAndElevationAgreeWithScipy) {
  std::vector<Case> cases = {
      {sampleCubic(), spread(0, 4, 97), {0.5, 1.5, 1.5, 2.0, 3.25}},
      {sampleRationalCubic(), spread(0, 1, 89), {0.1, 0.3, 0.65, 0.65, 0.65}},
      {knrbCurveCreateBaseCircularArc(2.5, 0.2, 5.9), spread(0, 1, 50), {0.1, 0.5, 0.9}},
      {makeCurve(6, {0, 0, 0, 0, 0, 0, 0.2, 0.4, 0.4, 0.7, 1, 1, 1, 1, 1, 1},
                 {{0, 0, 0},
                  {1, 3, -1},
                  {2, -2, 1, 2},
                  {3, 4, 0},
                  {4, 0, 5, 0.5},
                  {5, 2, 2},
                  {6, -1, 0},
                  {7, 3, 1, 1.5},
                  {8, 0, 0},
                  {9, 1, 1}}),
       spread(0, 1, 120),
       {0.05, 0.3, 0.4, 0.55, 0.55, 0.9}},
      {makeCurve(2, {0, 0, 1, 3, 3}, {{0, 0, 0}, {1e3, 2e3, 0}, {5e3, 0, 1}}),
       spread(0, 3, 30),
       {0.5, 2.0}},
  };
  KitScratch scratch("knrb_reference");
  ASSERT_FALSE(scratch.dir.empty());
  std::string in = scratch.path("curves.txt"), out = scratch.path("reference.txt");
  {
    std::ofstream f(in);
    for (const Case &c : cases) writeCase(f, c);
  }
  std::string script = std::string(KIT_SOURCE_DIR) + "/tools/nurbs_reference.py";
  ASSERT_EQ(run({kPython, script, in, out}), 0);
  std::ifstream f(out);
  std::vector<Reference> refs = readReferences(f);
  ASSERT_EQ(refs.size(), cases.size());

  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case &c = cases[i];
    const Reference &r = refs[i];
    double tol = 1e-12 * scaleOf(c.curve);
    ASSERT_EQ(r.points.size(), c.params.size());
    // Evaluation.
    for (size_t j = 0; j < c.params.size(); j++) {
      double p[3];
      knrbCurveGetPoint(c.curve, c.params[j], p);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(p[k], r.points[j][k], tol) << c.params[j];
    }
    // Knot insertion: the same knots and homogeneous control points.
    CurvePtr refined(knrbCurveRefine(c.curve, (int)c.insert.size(), c.insert.data()));
    ASSERT_EQ(knotsOf(refined.get()).size(), r.knots.size());
    for (size_t j = 0; j < r.knots.size(); j++) EXPECT_EQ(refined->knots->knots[j], r.knots[j]);
    ASSERT_EQ((size_t)refined->polygon->count, r.polygon.size());
    for (size_t j = 0; j < r.polygon.size(); j++)
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(refined->polygon->points[j][k], r.polygon[j][k], tol) << "point " << j;
    // Degree elevation: scipy has none, so the raised curve must evaluate to
    // scipy's points of the original.
    for (int raise : {1, 3}) {
      CurvePtr raised(knrbCurveElevate(c.curve, c.curve->knots->order + raise));
      ASSERT_NE(raised, nullptr);
      for (size_t j = 0; j < c.params.size(); j++) {
        double p[3];
        knrbCurveGetPoint(raised.get(), c.params[j], p);
        for (int k = 0; k < 3; k++)
          EXPECT_NEAR(p[k], r.points[j][k], tol) << "raised by " << raise << " at " << c.params[j];
      }
    }
  }
  for (Case &c : cases) knrbCurveFree(c.curve);
}

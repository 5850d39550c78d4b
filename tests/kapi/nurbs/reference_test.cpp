// Evaluation, knot insertion and degree elevation of curves, and evaluation
// and derivatives of surfaces, checked against a second implementation:
// scipy's B-splines, run through the system's Python.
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

// Each test writes its cases as keyworded text, runs the reference script in a child process and
// parses what the script wrote. The fixture skips the tests where scipy cannot be imported, and
// its reference() method carries the whole round trip from a writer callback to the result text.
// Cases and results are matched by position alone, so the number of results is checked as well as
// their values. Curves and surfaces are raw pointers here, released at the end of each test.
extern char **environ;

using namespace knrbtest;

namespace {

// An absolute path, because posix_spawn does not search PATH.
const char *const kPython = "/usr/bin/python3";

// Runs the program with its argument vector, output discarded; the exit status.
int run(std::vector<std::string> args) {
  // posix_spawn wants mutable strings, so args is taken by value and argv points into it. The
  // pointers stay good because args is not changed again before the child has been waited for.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Redirects descriptor 1 alone. Standard error is inherited, so a Python traceback still shows
  // up in the test log.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal gives -1, as do a failed spawn and a failed wait, so comparing with
  // 0 covers all of them.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the script returns for one case: points are Cartesian values at the parameters, while knots
// and polygon describe the curve after insertion, the polygon being homogeneous.
struct Reference {
  std::vector<std::array<double, 3>> points;
  std::vector<double> knots;
  std::vector<std::array<double, 4>> polygon;
};

// The curve is a raw pointer because the braced list of cases is copied into its vector, which a
// unique_ptr would not allow. The values in insert are ascending and may repeat.
struct Case {
  knrbCurve *curve;
  std::vector<double> params;
  std::vector<double> insert;
};

void writeCase(std::ostream &out, const Case &c) {
  // Seventeen significant digits bring a double back unchanged, which the exact comparison of
  // knots needs.
  out.precision(17);
  out << "case\norder " << c.curve->knots->order << "\nknots " << c.curve->knots->count;
  for (double v : knotsOf(c.curve)) out << ' ' << v;
  out << "\npoints " << c.curve->polygon->count << '\n';
  // Points go out as stored, already multiplied by their weights, with the weight as the fourth
  // number.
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

// Driven by keywords, each followed by a count and that many entries; other words are passed over.
// A "case" word has to come first, since the other branches fill refs.back().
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
  // Starting at 1 keeps the tolerance from dropping below 1e-12 for small shapes. The polyline
  // case reaches 5e3, which allows 5e-9.
  double s = 1.0;
  for (int i = 0; i < c->polygon->count; i++)
    for (int k = 0; k < 4; k++) s = std::max(s, std::fabs(c->polygon->points[i][k]));
  return s;
}

// Gives n + 1 values, both ends included. With n = 97 on [0, 4] the step 4/97 misses the interior
// knots 1, 2 and 3.
std::vector<double> spread(double lo, double hi, int n) {
  std::vector<double> v;
  for (int i = 0; i <= n; i++) v.push_back(lo + (hi - lo) * i / n);
  return v;
}

class KnrbScipyReference : public testing::Test {
 protected:
  void SetUp() override {
    // The cheap file test comes first, so no process is started when there is no interpreter. A
    // failed import shows as a non-zero exit status.
    if (access(kPython, X_OK) != 0 || run({kPython, "-c", "import scipy.interpolate"}) != 0)
      GTEST_SKIP() << "no scipy for " << kPython;
  }

  // Runs the reference script on what write() puts into its input file.
  template <typename Write>
  std::string reference(Write write) {
    KitScratch scratch("knrb_reference");
    EXPECT_FALSE(scratch.dir.empty());
    std::string in = scratch.path("input.txt"), out = scratch.path("reference.txt");
    {
      // The inner block closes the stream, which flushes the input file before the script opens
      // it.
      std::ofstream f(in);
      f.precision(17);
      write(f);
    }
    std::string script = std::string(KIT_SOURCE_DIR) + "/tools/nurbs_reference.py";
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // text comes back empty or short, and the callers' size checks catch that.
    EXPECT_EQ(run({kPython, script, in, out}), 0);
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }
};

} // namespace

TEST_F(KnrbScipyReference, EvaluationInsertionAndElevationAgreeWithScipy) {
  // The inserted knots mix new values, repeats and values already present. In the first case 2.0
  // is a double knot that becomes triple, the full degree of a cubic; in the second, 0.65 is new
  // and goes in three times.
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
  std::istringstream text(reference([&](std::ostream &f) {
    for (const Case &c : cases) writeCase(f, c);
  }));
  std::vector<Reference> refs = readReferences(text);
  // Fatal, because refs is indexed with the case number below.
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
    // Insertion merges given values without computing new ones, so the knots must match exactly,
    // while the points get a tolerance.
    for (size_t j = 0; j < r.knots.size(); j++) EXPECT_EQ(refined->knots->knots[j], r.knots[j]);
    ASSERT_EQ((size_t)refined->polygon->count, r.polygon.size());
    for (size_t j = 0; j < r.polygon.size(); j++)
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(refined->polygon->points[j][k], r.polygon[j][k], tol) << "point " << j;
    // Degree elevation: scipy has none, so the raised curve must evaluate to
    // scipy's points of the original.
    for (int raise : {1, 3}) {
      // The second argument is the new order, not the increment: a cubic of order 4 is raised to
      // orders 5 and 7. Elevation keeps the parametrisation, so the same parameters can be
      // compared.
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

namespace {

// S, Su, Sv, Suu, Suv, Svv at one (u, v).
typedef std::array<double, 18> SurfaceDerivatives;

// Sets no precision itself and relies on the 17 digits that reference() gives the stream.
void writeSurface(std::ostream &out, const knrbSurface *s,
                  const std::vector<std::array<double, 2>> &params) {
  out << "surface\norders " << s->uKnots->order << ' ' << s->vKnots->order;
  out << "\nuknots " << s->uKnots->count;
  for (double v : knotsOf(s->uKnots)) out << ' ' << v;
  out << "\nvknots " << s->vKnots->count;
  for (double v : knotsOf(s->vKnots)) out << ' ' << v;
  out << "\nnet " << s->net->uCount << ' ' << s->net->vCount << '\n';
  for (int u = 0; u < s->net->uCount; u++)
    for (int v = 0; v < s->net->vCount; v++) {
      const double *p = s->net->rows[u][v];
      // A non-rational surface's weights are not read: scipy gets 1.
      out << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << (s->rational ? p[3] : 1.0) << '\n';
    }
  // The count is of (u, v) pairs, so twice as many numbers follow.
  out << "params " << params.size();
  for (const auto &p : params) out << ' ' << p[0] << ' ' << p[1];
  out << "\nend\n";
}

// Returns one list per surface, holding 18 numbers for each parameter pair in the order they were
// written.
std::vector<std::vector<SurfaceDerivatives>> readSurfaces(std::istream &in) {
  std::vector<std::vector<SurfaceDerivatives>> refs;
  std::string key;
  while (in >> key) {
    if (key == "surface") refs.emplace_back();
    if (key != "derivatives") continue;
    size_t n;
    in >> n;
    refs.back().resize(n);
    for (auto &row : refs.back())
      for (double &v : row) in >> v;
  }
  return refs;
}

} // namespace

TEST_F(KnrbScipyReference, SurfaceDerivativesAgreeWithScipy) {
  const double pi = 3.141592653589793;
  double o[3] = {1, 2, -3}, x[3] = {0.6, 0.8, 0}, y[3] = {-0.8, 0.6, 0}, z[3] = {0, 0, 1};
  // These are the unit axes scaled: mx and my are x and y times 50, nx and ny are x and z times
  // 10.
  double mx[3] = {30, 40, 0}, my[3] = {-40, 30, 0}, nx[3] = {6, 8, 0}, ny[3] = {0, 0, 10};
  CurvePtr profile(sampleRationalCubic());
  std::vector<knrbSurface *> surfaces = {
      sampleSurface(false),
      sampleSurface(true),
      knrbSurfaceCreateTorus(o, mx, my, z, nx, ny, z, 1, 1, 0.3, 2 * pi, -1, 2),
      knrbSurfaceCreateSphere(o, x, y, z, 1e3, 0, 2 * pi, -pi / 2, pi / 2),
      knrbSurfaceCreateRevolve(o, z, x, profile.get(), 0.5, 3.5),
      // Quintic by linear: the evaluators' run-time degree path.
      makeSurface(
          6, {0, 0, 0, 0, 0, 0, 0.4, 1, 1, 1, 1, 1, 1}, 2, {0, 0, 0.5, 1, 1}, 7, 3,
          [](int u, int v) {
            return Cart{u + 0.1 * v, (double)v, std::cos(u * 0.8 - v), 1.0 + 0.2 * ((u + v) % 3)};
          }),
  };
  std::vector<std::vector<std::array<double, 2>>> params;
  for (knrbSurface *s : surfaces) {
    ASSERT_NE(s, nullptr);
    double u[2], v[2];
    knrbSurfaceGetRange(s, u, v);
    params.emplace_back();
    // Gives 13 * 10 pairs per surface, pushed off an even grid: i = 1 lands at 1/12 + 0.011, about
    // 0.094 of the U range, and j = 1 at 1/9 - 0.017, also about 0.094 of V.
    for (int i = 0; i <= 12; i++)
      for (int j = 0; j <= 9; j++)
        params.back().push_back({u[0] + (u[1] - u[0]) * (i / 12.0 + (i % 3) * 0.011),
                                 v[0] + (v[1] - v[0]) * (j / 9.0 - (j % 2) * 0.017)});
    for (auto &p : params.back()) { // the ends themselves, not beyond
      // Adding the full width back to the lower end can round just past the upper one.
      p[0] = std::clamp(p[0], u[0], u[1]);
      p[1] = std::clamp(p[1], v[0], v[1]);
    }
  }
  std::istringstream text(reference([&](std::ostream &f) {
    for (size_t k = 0; k < surfaces.size(); k++) writeSurface(f, surfaces[k], params[k]);
  }));
  auto refs = readSurfaces(text);
  ASSERT_EQ(refs.size(), surfaces.size());
  for (size_t k = 0; k < surfaces.size(); k++) {
    SCOPED_TRACE("surface " + std::to_string(k));
    const knrbSurface *s = surfaces[k];
    ASSERT_EQ(refs[k].size(), params[k].size());
    // Relative to the size of each quantity over the surface.
    double scale[6] = {0, 0, 0, 0, 0, 0};
    // The 18 numbers are six vectors of three, so q / 3 names the quantity: entry 7 is the y of
    // Sv. Taking the maximum over the whole surface keeps a derivative that vanishes at a sphere's
    // pole from demanding an impossible accuracy there.
    for (const auto &row : refs[k])
      for (int q = 0; q < 18; q++) scale[q / 3] = std::max(scale[q / 3], std::fabs(row[q]));
    for (size_t i = 0; i < params[k].size(); i++) {
      double u = params[k][i][0], v = params[k][i][1];
      const SurfaceDerivatives &r = refs[k][i];
      // The rows form a triangle: row i holds the i-th U derivative with V derivatives 0 to 2 - i,
      // so they need 3, 2 and 1 vectors.
      double row0[9], row1[6], row2[3], *rows[3] = {row0, row1, row2};
      knrbSurfaceEvaluateDerivatives(s, u, v, 2, rows);
      // Reorders the triangle to the reference order S, Su, Sv, Suu, Suv, Svv; Sv, for example, is
      // the second vector of row 0.
      const double *mine[6] = {row0, row1, row0 + 3, row2, row1 + 3, row0 + 6};
      for (int q = 0; q < 6; q++)
        for (int c = 0; c < 3; c++)
          EXPECT_NEAR(mine[q][c], r[3 * q + c], 1e-12 * scale[q])
              << "quantity " << q << " at " << u << ", " << v;
      // The point and the first-derivative evaluators.
      double p[3], f0[6], f1[6], *first[2] = {f0, f1};
      knrbSurfaceGetPoint(s, u, v, p);
      // This variant fills a full square of order 1 in each direction, so the mixed derivative Suv
      // is included at f1 + 3.
      knrbSurfaceEvaluateDerivativesFull(s, u, v, 1, first);
      const double *fast[4] = {f0, f1, f0 + 3, f1 + 3};
      // Positions of S, Su, Sv and Suv among the six quantities; Suu at 3 is stepped over.
      const int which[4] = {0, 1, 2, 4};
      for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(p[c], r[c], 1e-12 * scale[0]);
        for (int q = 0; q < 4; q++)
          EXPECT_NEAR(fast[q][c], r[3 * which[q] + c], 1e-12 * scale[which[q]]);
      }
    }
  }
  for (knrbSurface *s : surfaces) knrbSurfaceFree(s);
}

// Global interpolation at its own parameters and averaged knots gives the control
// points scipy's interpolating spline gives for the same parameters and knots.
TEST_F(KnrbScipyReference, InterpolationAgreesWithScipy) {
  struct Interp {
    int order;
    std::vector<std::array<double, 3>> points;
    std::vector<double> params;
    knrbCurve *curve = nullptr;
  };
  std::vector<Interp> cases;
  for (int order = 2; order <= 6; order++)
    for (int n : {order, order + 3, 25}) {
      Interp c{order, {}, std::vector<double>(n)};
      for (int i = 0; i < n; i++)
        c.points.push_back({std::cos(0.4 * i) * (3 + i), std::sin(0.9 * i) * 2, 0.1 * i * i});
      // Fills c.params as well as returning the curve, so it must run before the case is written
      // out.
      c.curve = knrbCurveCreateFromPoints(
          order, n, reinterpret_cast<const double(*)[3]>(c.points.data()), c.params.data());
      ASSERT_NE(c.curve, nullptr);
      cases.push_back(c);
    }
  // The script receives the curve's own knots and parameters, so both sides solve the same
  // interpolation problem and the control points are comparable one by one.
  std::istringstream text(reference([&](std::ostream &f) {
    for (const Interp &c : cases) {
      f << "interp\norder " << c.order << "\nknots " << c.curve->knots->count;
      for (double v : knotsOf(c.curve)) f << ' ' << v;
      f << "\nparams " << c.params.size();
      for (double v : c.params) f << ' ' << v;
      f << "\npoints " << c.points.size() << '\n';
      for (const auto &p : c.points) f << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
      f << "end\n";
    }
  }));
  std::string key;
  size_t at = 0;
  while (text >> key) {
    if (key != "control") continue;
    size_t n;
    text >> n;
    // Stops on a surplus result before indexing; the count after the loop catches missing ones.
    ASSERT_LT(at, cases.size());
    const Interp &c = cases[at++];
    ASSERT_EQ(n, static_cast<size_t>(c.curve->polygon->count));
    for (size_t i = 0; i < n; i++) {
      double q[3];
      text >> q[0] >> q[1] >> q[2];
      // The script returns Cartesian points, so the stored ones are divided by their weight. The
      // tolerance is absolute.
      const double *h = c.curve->polygon->points[i];
      for (int k = 0; k < 3; k++)
        EXPECT_NEAR(h[k] / h[3], q[k], 1e-9) << "order " << c.order << " point " << i;
    }
  }
  EXPECT_EQ(at, cases.size());
  for (Interp &c : cases) knrbCurveFree(c.curve);
}

// Shared set-up of the geometry kernel tests: a progress file that records
// the kernel's messages, a small block of slots for the services that take
// slot arrays, record builders, and the run of the scipy reference script.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit_scratch.h"
#include "rk_geometry.h"
#include "rk_repair.h"
#include "rk_shell.h"

// Gives kernel tests their records, their log and an outside opinion. Builders turn short lists of
// points into kernel records, which the test frees itself or hands to a slot block that frees
// them. The fixture opens a fresh log before each test, so that a failing call can be checked by
// its text. For reference values, the case writers turn records into one-line JSON objects, and a
// Python script answers each with a line of numbers; only the order of lines ties answers to
// cases.
extern char **environ;

namespace kt {

constexpr double kPi = 3.14159265358979323846;

// Each component is checked on its own, so the distance may reach tol * sqrt(3). A tol of 0 asks
// for equal values.
inline void expect_point(const double *got, const double *want, double tol, const char *what = "") {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " component " << c;
}

inline void expect_point(const double *got, std::initializer_list<double> want, double tol,
                         const char *what = "") {
  std::vector<double> w(want);
  expect_point(got, w.data(), tol, what);
}

inline double distance(const double *a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Counts steps, not values: n = 40 gives 41 numbers with both ends, and n must be at least 1. The
// product with the double hi - lo comes first, so i / n is no integer division.
inline std::vector<double> spread(double lo, double hi, int n) {
  std::vector<double> v;
  for (int i = 0; i <= n; ++i) v.push_back(lo + (hi - lo) * i / n);
  return v;
}

// ---- records --------------------------------------------------------------------

inline const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// An orthonormal orientation: columns x, y = z cross x, z.
inline std::vector<double> orientation(const double x[3], const double z[3]) {
  double y[3];
  vec_cross(z, x, y);
  // Stored row by row with the axes as columns: x = (1, 0, 0) and z = (0, 0, 1) give kIdentity.
  // Both inputs must be unit vectors at right angles, as nothing is normalized here.
  return {x[0], y[0], z[0], x[1], y[1], z[1], x[2], y[2], z[2]};
}

// A point has three numbers, or four with a weight; a missing weight becomes 1. The knots must
// number points + degree - 1, so 4 points of degree 3 need 6. The caller frees the result.
inline gco_pcurve *nurbs(int degree, std::vector<std::vector<double>> points,
                         std::vector<double> knots, int rational = 0,
                         std::vector<double> origin = {0, 0, 0}, int trim = 0,
                         std::vector<double> extents = {0, 0}) {
  std::vector<double> flat;
  for (auto &p : points) {
    flat.insert(flat.end(), p.begin(), p.begin() + 3);
    flat.push_back(p.size() > 3 ? p[3] : 1.0);
  }
  return create_pcurve(702, degree, static_cast<int>(points.size()), flat.data(), knots.data(),
                       origin.data(), trim, extents.data(), 0, rational, 0, 0, 0);
}

// Kind 's' (700) or 'z' (701) from Cartesian points with weights.
inline gco_pcurve *integer_pcurve(int form, int degree, std::vector<std::vector<double>> points) {
  std::vector<double> flat;
  for (auto &p : points) {
    flat.insert(flat.end(), p.begin(), p.begin() + 3);
    flat.push_back(p.size() > 3 ? p[3] : 1.0);
  }
  return create_pcurve(form, degree, static_cast<int>(points.size()), flat.data(), nullptr, nullptr,
                       0, nullptr, 0, 0, 0, 0, 0);
}

// A pcurve's control points as (x, y, z) triples and weights.
struct split_points {
  std::vector<double> xyz, w;
  explicit split_points(const gco_pcurve *pc) {
    for (int i = 0; i < pc->npoints; ++i) {
      xyz.insert(xyz.end(), pc->points + 4 * i, pc->points + 4 * i + 3);
      w.push_back(pc->points[4 * i + 3]);
    }
  }
};

// Every point must have exactly three numbers. The lists are joined as they are, so a shorter one
// would shift all later coordinates and leave the buffer short.
inline gco_string *polyline(std::vector<std::vector<double>> points) {
  std::vector<double> flat;
  for (auto &p : points) flat.insert(flat.end(), p.begin(), p.end());
  return create_string(301, static_cast<int>(points.size()), flat.data(), 304);
}

// Uses up the record: it is freed here once the generator is made, so the caller keeps only the
// generator and must not touch or free the record again.
inline gco_generator *holding(int kind, void *record) {
  gco_generator *g = create_generator(1200, kind, &record);
  free_generator_record(kind, &record);
  return g;
}

// The conic's plane coordinates of a model point (orient transposed),
// relative to the vertex and turned back by theta.
inline void plane_coords(const gco_conic *k, const double *p, double *x, double *y, double *z) {
  double q[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q[j] += k->orient[i][j] * p[i];
  // The vertex is subtracted after the rotation because it is kept in the conic's turned
  // coordinates, not in model space.
  const double dx = q[0] - k->vertex[0], dy = q[1] - k->vertex[1];
  const double c = std::cos(k->theta), s = std::sin(k->theta);
  *x = dx * c + dy * s;
  *y = -dx * s + dy * c;
  *z = q[2] - k->vertex[2];
}

// How far a point is from satisfying the conic's own equation.
inline double conic_residual(const gco_conic *k, const double *p) {
  double x, y, z;
  plane_coords(k, p, &x, &y, &z);
  const double a = k->hmajor, b = k->hminor;
  // Height off the plane is added to the miss in the equation. For a circle that miss is a length;
  // for an ellipse or hyperbola it is a pure number: with a = 2, b = 1 the ellipse point (4, 0)
  // gives 3.
  double r = std::fabs(z);
  switch (k->type) {
    case 'a':
      return r + std::fabs(std::hypot(x, y) - a);
    case 'e':
      return r + std::fabs(x * x / (a * a) + y * y / (b * b) - 1);
    case 'h':
      // Since x is squared, a point on either branch passes.
      return r + std::fabs(x * x / (a * a) - y * y / (b * b) - 1);
    default:
      // The curve is y * y = a * x, so with a = 1 the point (4, 2) gives 0.
      return r + std::fabs(x - y * y / a);
  }
}

// ---- a block of slots -----------------------------------------------------------

// Slots with headers of the given types and borrowed bodies; the bodies are
// freed with the block.
class Slots {
 public:
  // Bodies go first, while the headers that hold their types still exist.
  ~Slots() {
    for (size_t i = 0; i < slots_.size(); ++i) free_entity_body(slots_.data(), static_cast<int>(i));
    for (auto &h : headers_) delete h;
  }
  // Takes the body over and returns its slot index. The index stays good for the life of the
  // block, but a pointer from data() does not survive the next add, which may move the slots. The
  // type must fit in an unsigned char.
  int add(int type, void *body) {
    headers_.push_back(new entity_header{});
    headers_.back()->type = static_cast<unsigned char>(type);
    slots_.push_back(gco_data{0, -1, headers_.back(), nullptr, nullptr, body});
    return static_cast<int>(slots_.size() - 1);
  }
  gco_data *data() { return slots_.data(); }

 private:
  std::deque<entity_header *> headers_;
  std::vector<gco_data> slots_;
};

// ---- a progress file that records messages ---------------------------------------

class KernelTest : public testing::Test, protected KitScratch {
 protected:
  KernelTest() : KitScratch("rk_geometry_test") {}

  void SetUp() override {
    // The reset comes before the switches are turned on, or it would undo them. These settings are
    // global, so TearDown restores them for the next test.
    reset_message_switches();
    error_switch = 1;
    info_switch = 1;
    warning_switch = 1;
    model_unit_factor = 1.0;
    progress_path = path("progress.log");
    snprintf(progress_file_name, RK_PATH_MAX, "%s", progress_path.c_str());
    ASSERT_EQ(open_progress_file(), 0);
    rk_repair_install_kernel_calls();
  }

  void TearDown() override {
    close_progress_file();
    reset_message_switches();
    model_unit_factor = 1.0;
  }

  // The messages written so far; forgets them.
  std::string messages() {
    // The text is read back through the path, so whatever stdio still buffers has to reach the
    // file first.
    fflush(progress_file);
    std::string text = read(progress_path);
    // Reopening is what drops the text just returned. A test that checks two things in the same
    // messages must keep the string.
    close_progress_file();
    open_progress_file();
    return text;
  }

  std::string progress_path;
};

// ---- the reference script ------------------------------------------------------

inline const char *const kPython = "/usr/bin/python3";

// The first argument must be a full path, as posix_spawn does not search PATH. The child's
// standard output is dropped, while its errors stay visible. The argv pointers reach into args,
// which lives until the child has ended.
inline int run_program(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Exit codes are 0 to 255, so -1 stands apart: the program did not start, or a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_scipy() {
  return access(kPython, X_OK) == 0 &&
         run_program({kPython, "-c", "import scipy.interpolate, scipy.spatial"}) == 0;
}

// A JSON object written field by field.
class Json {
 public:
  Json &num(const char *key, double v) {
    field(key);
    text_ << number(v);
    return *this;
  }
  // Nothing is escaped, so v must hold no quotes, backslashes or line breaks.
  Json &str(const char *key, const std::string &v) {
    field(key);
    text_ << '"' << v << '"';
    return *this;
  }
  Json &list(const char *key, const double *v, size_t n) {
    field(key);
    text_ << '[';
    for (size_t i = 0; i < n; ++i) text_ << (i ? "," : "") << number(v[i]);
    text_ << ']';
    return *this;
  }
  Json &list(const char *key, const std::vector<double> &v) {
    return list(key, v.data(), v.size());
  }
  // Rows of width numbers each.
  Json &rows(const char *key, const double *v, size_t n, size_t width) {
    field(key);
    text_ << '[';
    for (size_t i = 0; i < n; ++i) {
      text_ << (i ? ",[" : "[");
      for (size_t k = 0; k < width; ++k) text_ << (k ? "," : "") << number(v[i * width + k]);
      text_ << ']';
    }
    text_ << ']';
    return *this;
  }
  Json &raw(const char *key, const std::string &json) {
    field(key);
    text_ << json;
    return *this;
  }
  // Closes a copy of the text. At least one field must have been written, since the first one
  // brings the opening brace.
  std::string done() const { return text_.str() + "}"; }

 private:
  void field(const char *key) {
    text_ << (first_ ? "{" : ",") << '"' << key << "\":";
    first_ = false;
  }
  static std::string number(double v) {
    char buf[40];
    // 17 significant digits bring a finite double back exactly.
    snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }
  std::ostringstream text_;
  bool first_ = true;
};

// Reference cases of the records (Json objects).
inline std::string pcurve_case(const gco_pcurve *pc) {
  std::vector<double> knots(pc->knots, pc->knots + pc->npoints + pc->degree - 1);
  return Json()
      .str("kind", "nurbs")
      .num("degree", pc->degree)
      .list("knots", knots)
      .rows("points", pc->points, pc->npoints, 4)
      .num("rational", pc->rational)
      .list("origin", pc->origin, 3)
      .done();
}

inline std::string conic_case(const gco_conic *k) {
  return Json()
      .str("kind", "conic")
      .str("type", std::string(1, k->type))
      .list("vertex", k->vertex, 3)
      .num("theta", k->theta)
      .num("a", k->hmajor)
      .num("b", k->hminor)
      .list("orient", &k->orient[0][0], 9)
      .done();
}

inline std::string string_case(const gco_string *s) {
  return Json()
      .str("kind", "string")
      .rows("points", s->segments[0].points, s->segments[0].npoints, 3)
      .done();
}

// A case with params or uv added to an object written by the above.
inline std::string with(const std::string &object, const char *key, const std::vector<double> &v,
                        int derivs = -1) {
  Json extra;
  extra.list(key, v);
  if (derivs >= 0) extra.num("derivs", derivs);
  std::string tail = extra.done();
  // Joins two objects by dropping the closing brace of one and the opening brace of the other:
  // {"a":1} and {"uv":[2]} become {"a":1,"uv":[2]}. Both need at least one field.
  return object.substr(0, object.size() - 1) + "," + tail.substr(1);
}

inline std::string psurface_case(const gco_psurface *ps) {
  std::string rows = "[";
  for (int r = 0; r < ps->nrows; ++r) {
    Json row;
    row.rows("r", ps->rows[r], ps->ncols, 4);
    const std::string t = row.done();
    // Cuts the five characters {"r": from the front and the closing brace from the end, leaving
    // the bare array of one row.
    rows += (r ? "," : "") + t.substr(5, t.size() - 6);
  }
  rows += "]";
  const int nu = ps->ncols + ps->degree_u - 1, nv = ps->nrows + ps->degree_v - 1;
  std::vector<double> uk(nu), vk(nv);
  if (ps->kind == 'n') {
    uk.assign(ps->uknots, ps->uknots + nu);
    vk.assign(ps->vknots, ps->vknots + nv);
  } else {
    // Only kind 'n' has its knots read from the record; for other kinds the clamped knots are
    // generated, so the script always gets them.
    set_clamped_knots(ps->degree_u, nu, uk.data());
    set_clamped_knots(ps->degree_v, nv, vk.data());
  }
  return Json()
      .str("kind", "psurface")
      .num("degree_u", ps->degree_u)
      .num("degree_v", ps->degree_v)
      .list("uknots", uk)
      .list("vknots", vk)
      .raw("net", rows)
      .num("rational", ps->rational)
      .list("origin", ps->origin, 3)
      .done();
}

inline std::string generator_case(const gco_generator *g) {
  switch (g->kind) {
    case 2:
      return conic_case(static_cast<const gco_conic *>(g->curve));
    case 3:
      return string_case(static_cast<const gco_string *>(g->curve));
    default:
      return pcurve_case(static_cast<const gco_pcurve *>(g->curve));
  }
}

inline std::string rail_case(const gco_generator *g) {
  const std::string base = generator_case(g);
  double lo = 0, hi = 1;
  if (g->kind == 2) {
    lo = static_cast<const gco_conic *>(g->curve)->start_angle;
    hi = static_cast<const gco_conic *>(g->curve)->end_angle;
  } else if (g->kind == 3) {
    // A string's parameter counts its points from 0, so three points run from 0 to 2. Conics use
    // their angles and pcurves their extents.
    hi = static_cast<const gco_string *>(g->curve)->segments[0].npoints - 1;
  } else {
    get_pcurve_extents(static_cast<const gco_pcurve *>(g->curve), &lo, &hi);
  }
  return with(base, "range", {lo, hi});
}

// Surfaces of types 7 to 10.
inline std::string surface_case(int type, const void *body) {
  if (type == 7) return psurface_case(static_cast<const gco_psurface *>(body));
  if (type == 9) {
    const auto *sr = static_cast<const gco_srevolution *>(body);
    return Json()
        .str("kind", "srev")
        .rows("axis", sr->axis->segments[0].points, 2, 3)
        .raw("generator", generator_case(sr->generator))
        .done();
  }
  if (type == 8) {
    const auto *tc = static_cast<const gco_tcylinder *>(body);
    return Json()
        .str("kind", "tcyl")
        .rows("directrix",
              static_cast<const gco_string *>(tc->directrix->curve)->segments[0].points, 2, 3)
        .num("low", tc->low_bound)
        .num("high", tc->high_bound)
        .raw("generator", generator_case(tc->generator))
        .done();
  }
  // Any type other than 7, 8 or 9 ends up here, so the caller must pass 10 with a ruled surface.
  const auto *rs = static_cast<const gco_rsurface *>(body);
  return Json()
      .str("kind", "rsurface")
      .num("jdir", rs->jdir)
      .raw("rails", "[" + rail_case(rs->rails[0]) + "," + rail_case(rs->rails[1]) + "]")
      .done();
}

// Runs the script on the cases; one vector of numbers per case.
inline std::vector<std::vector<double>> reference(const std::vector<std::string> &cases) {
  KitScratch scratch("rk_geometry_reference");
  const std::string in = scratch.path("cases.json"), out = scratch.path("answers.txt");
  {
    std::ofstream f(in);
    for (const std::string &c : cases) f << c << '\n';
  }
  const std::string script = std::string(KIT_SOURCE_DIR) + "/tools/kernel_reference.py";
  // A failed run is recorded but does not stop the test, and the answers may then be empty or
  // short. Check their number before indexing.
  EXPECT_EQ(run_program({kPython, script, in, out}), 0);
  std::vector<std::vector<double>> answers;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream words(line);
    // Added before any number is read, so even an empty line keeps its place and later answers
    // still match their cases.
    answers.emplace_back();
    double v;
    while (words >> v) answers.back().push_back(v);
  }
  return answers;
}

} // namespace kt

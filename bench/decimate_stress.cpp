// The decimation over a family of sheets and spheres like the tessellation
// makes them, with and without vertex normals: for each case the triangles
// kept, the two-sided distance to the input (a fraction of the tolerance,
// measured exactly between points spread over one mesh and the nearest
// triangle of the other) and a hash of the output triangles by their corner
// bits, in the order the group lists them. Two builds whose lines are equal
// made the same output triangle for triangle; the last line sums them.
//
//   decimate_stress [--no-distance] [--cases N]
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kot.h"
#include "kpg.h"
#include "mesh_models.h"

namespace {

using namespace mesh_models;

struct Case {
  std::string name;
  bool sphere;
  int seed, cells;
  float tolerance;
  double jitter;
  bool normals;
};

// The list holds 36 sheets, then 24 spheres (12 seeds at two tolerances), then 30 copies with
// normals, 90 cases in all. The order is fixed, so --cases N cuts the same list each time, and an
// N up to 60 runs no case with normals.
std::vector<Case> family() {
  std::vector<Case> out;
  const float tolerances[] = {5e-4f, 2e-3f, 8e-3f};
  const double jitters[] = {0, 2e-4, 4e-4};
  for (int seed = 0; seed < 36; seed++) {
    const int cells = 30 + (seed * 7) % 46;
    const float tolerance = tolerances[seed % 3];
    // Dividing the seed by 3 first lets the jitter change once per round of tolerances, so nine
    // seeds cover all nine pairs: seed 4 takes 2e-3 with 2e-4, seed 7 takes 2e-3 with 4e-4.
    const double jitter = jitters[(seed / 3) % 3];
    out.push_back({"sheet", false, seed, cells, tolerance, jitter, false});
  }
  for (int seed = 0; seed < 12; seed++)
    for (float tolerance : {1e-3f, 4e-3f})
      out.push_back(
          {"sphere", true, seed, 30 + 4 * seed, tolerance, 0.02 + 0.01 * (seed % 8), false});
  const size_t plain = out.size();
  // The bound is the size before the copies, because the loop itself lengthens the list, and c is
  // a copy because push_back may move the elements. Spheres alternate their two tolerances from
  // index 36 on, so the even steps pick only the 1e-3 ones.
  for (size_t k = 0; k < plain; k += 2) {
    Case c = out[k];
    c.normals = true;
    out.push_back(c);
  }
  return out;
}

struct Wave {
  double a, fx, fy, phase;
};

void build(const Case &c, kotGroup *group, kotObject *object) {
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> u01(0, 1);
  std::vector<Wave> waves;
  // Two to six waves. A braced list is evaluated left to right, so the four draws reach the same
  // fields in each build that uses the same standard library.
  for (int k = 0; k < 2 + c.seed % 5; k++)
    waves.push_back({0.02 + 0.1 * u01(rng), 1 + 8 * u01(rng), 1 + 8 * u01(rng), 6.28 * u01(rng)});
  if (!c.sphere) {
    auto height = [&](double x, double y) {
      double z = 0;
      for (const Wave &w : waves)
        z += w.a * std::sin(w.fx * x + w.phase) * std::cos(w.fy * y - w.phase);
      return z;
    };
    if (c.normals)
      vertexNormal() = [&](const P3 &p) {
        // Slopes by central differences of the height without its jitter, so the normals stay
        // smooth while the points are rough.
        const double e = 1e-5, dx = (height(p[0] + e, p[1]) - height(p[0] - e, p[1])) / (2 * e),
                     dy = (height(p[0], p[1] + e) - height(p[0], p[1] - e)) / (2 * e);
        const double l = std::sqrt(dx * dx + dy * dy + 1);
        return P3{-dx / l, -dy / l, 1 / l};
      };
    grid(group, object, c.cells, c.cells, [&](double x, double y) {
      const double z = height(x, y) + jitterAt(int(std::lround(x * c.cells)),
                                               int(std::lround(y * c.cells)), c.seed, c.jitter);
      return P3{x, y, z};
    });
  } else {
    // k2 is whole, so the bump closes around the sphere, and sin(k1 * theta) vanishes at both
    // poles, which keeps each pole one point whatever phi is.
    const int rings = c.cells, segments = 2 * rings, k1 = 2 + c.seed % 9, k2 = 1 + c.seed % 4;
    if (c.normals) vertexNormal() = [](const P3 &p) { return p; };
    uvSphere(group, object, rings, segments, [&](int i, int j) {
      // The closing column j == segments takes the angle of column 0, so both sides of the seam
      // get bit-identical points; sin(2 * pi) in doubles is not exactly 0.
      const P3 p = spherePoint(rings, segments, i, j % segments);
      const double theta = M_PI * i / rings, phi = 2 * M_PI * (j % segments) / segments;
      const double r = 1 + c.jitter * std::sin(k1 * theta) * std::cos(k2 * phi);
      return P3{r * p[0], r * p[1], r * p[2]};
    });
  }
  // The sheet's function refers to locals of build and must not outlive it; left set, it would
  // also give normals to the next case.
  vertexNormal() = nullptr;
}

// The result depends on the order of the values, and the added constant makes even a zero value
// change a zero hash.
uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t hashOf(kotGroup *group) {
  uint64_t h = 0;
  eachTriangle(group, [&](kotTriangle *t) {
    for (int k = 0; k < 3; k++) {
      const kotVertex *v = t->vertices[k];
      for (int i = 0; i < 3; i++) {
        uint32_t bits;
        // The raw bits are compared, not the values: 0.0 and -0.0 hash differently.
        std::memcpy(&bits, &v->coord->position[i], 4);
        h = mix(h, bits);
      }
      if (v->format & KOT_FORMAT_NORMAL)
        for (int i = 0; i < 3; i++) {
          uint32_t bits;
          std::memcpy(&bits, &v->values[i], 4);
          h = mix(h, bits);
        }
    }
  });
  return h;
}

} // namespace

int main(int argc, char **argv) {
  bool distance = true;
  size_t limit = SIZE_MAX;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--no-distance"))
      distance = false;
    else if (!std::strcmp(argv[i], "--cases") && i + 1 < argc)
      limit = std::strtoul(argv[++i], nullptr, 10);
    else {
      std::fprintf(stderr, "usage: decimate_stress [--no-distance] [--cases N]\n");
      return 2;
    }
  }
  kpgProgramSetName("decimate_stress");
  kotLibraryInit();
  std::vector<Case> cases = family();
  if (cases.size() > limit) cases.resize(limit);
  long kept = 0;
  int over = 0;
  double worst = 0;
  uint64_t all = 0;
  for (const Case &c : cases) {
    kotGroup *group = kotGroupCreate();
    kotLodGroup *lodGroup = kotLodGroupCreate();
    kotGroupAddLodGroup(group, lodGroup);
    kotObject *object = kotLodGetObject(kotLodGroupGetLod(lodGroup, 0, -1, nullptr), nullptr, 0);
    build(c, group, object);
    // Taken before the decimation, which changes the group in place.
    const std::vector<Tri> before = distance ? triangles(group) : std::vector<Tri>();
    kotSetDecimateParams(0, 0, c.tolerance, c.tolerance, 0.9962f);
    const int rc = kotGroupDecimateTriangles(group, KOT_RANGE_ALL);
    const std::vector<Tri> after = triangles(group);
    const double error = distance ? hausdorff(before, after, 4) / c.tolerance : 0;
    const uint64_t h = hashOf(group);
    std::printf(
        "%s seed %d cells %d tol %g jitter %g normals %d: rc %d kept %zu error %.3f hash "
        "%016" PRIx64 "\n",
        c.name.c_str(), c.seed, c.cells, c.tolerance, c.jitter, int(c.normals), rc, after.size(),
        error, h);
    kept += long(after.size());
    worst = std::max(worst, error);
    // The error is already divided by the tolerance, so 1.0 is the limit; with --no-distance it
    // stays 0 and nothing is counted.
    over += error > 1.0;
    all = mix(all, h);
    kotGroupDelete(group);
  }
  std::printf("cases %zu over %d worst %.3f kept %ld hash %016" PRIx64 "\n", cases.size(), over,
              worst, kept, all);
  return 0;
}

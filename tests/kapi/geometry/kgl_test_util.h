// Helpers of the analytic geometry tests: the library set up once, a watch
// on the record pools (every record the library makes is a pool record, so a
// scenario that frees what it made leaves the pools as it found them), and
// small point comparisons.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kgl.h"
#include "kpg.h"

namespace kgltest {

class KglTest : public testing::Test {
 protected:
  void SetUp() override {
    kpgProgramSetName("kgltest");
    kglInit();
    kpgErrorClearLast();
  }
};

// Records in use per pool size class, to compare before and after.
class PoolWatch {
 public:
  PoolWatch() : start_(snapshot()) {}
  // Records taken since the watch started and not given back (negative when
  // more were given back).
  long outstanding() const {
    std::array<long, KPG_POOL_CLASSES + 1> now = snapshot();
    long sum = 0;
    for (size_t i = 0; i < now.size(); i++) sum += now[i] - start_[i];
    return sum;
  }

 private:
  static std::array<long, KPG_POOL_CLASSES + 1> snapshot() {
    std::array<long, KPG_POOL_CLASSES + 1> counts{};
    for (int words = 1; words <= KPG_POOL_CLASSES; words++)
      if (const kpgPool *pool = kpgPoolGetClass(words)) counts[words] = pool->inUse;
    return counts;
  }
  std::array<long, KPG_POOL_CLASSES + 1> start_;
};

inline void expectPoint(const double p[3], double x, double y, double z, double tol = 1e-12) {
  EXPECT_NEAR(p[0], x, tol);
  EXPECT_NEAR(p[1], y, tol);
  EXPECT_NEAR(p[2], z, tol);
}

inline std::array<double, 3> pointAt(const kglCurve *curve, double t) {
  std::array<double, 3> p{};
  EXPECT_EQ(kglCurveGetPoint(curve, t, p.data()), 0);
  return p;
}

inline double distance(const std::array<double, 3> &a, const std::array<double, 3> &b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

inline kglCurve *line(double x0, double y0, double z0, double dx, double dy, double dz) {
  double p[3] = {x0, y0, z0}, d[3] = {dx, dy, dz};
  return kglCurveCreateLine(p, d);
}

// The first value of a named attribute, or null.
inline const char *attributeValue(const kpgAttributeList *list, const char *name) {
  const kpgAttribute *attribute = kpgAttributeListFind(list, name);
  return attribute && attribute->count > 0 ? attribute->values[0] : nullptr;
}

// A matrix that moves by (x, y, z).
inline std::array<double, 16> translation(double x, double y, double z) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

} // namespace kgltest

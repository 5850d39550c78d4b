// The linear solve of the edge-curve fits.
#include <gtest/gtest.h>

#include <vector>

#include "rk_repair.h"

namespace {

TEST(FitNumerics, SolvesWithoutRowExchanges) {
  // 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3: x 2, y 3, z -1.
  std::vector<double> a{2, 1, -1, 8, -3, -1, 2, -11, -2, 1, 2, -3};
  double x[3];
  ASSERT_EQ(gauss_eliminate(a.data(), 3, x), 0);
  EXPECT_NEAR(x[0], 2, 1e-12);
  EXPECT_NEAR(x[1], 3, 1e-12);
  EXPECT_NEAR(x[2], -1, 1e-12);
}

TEST(FitNumerics, PivotRules) {
  double x[2];
  // A first pivot of 5e-8 fails; no row is exchanged to avoid it.
  std::vector<double> first{5e-8, 1, 1, 1, 1, 2};
  EXPECT_EQ(gauss_eliminate(first.data(), 2, x), -1);
  // A later pivot of 5e-9 beside values of at most 1 is scaled and solved:
  // x + y = 1, x + (1 + 5e-9) y = 1 + 5e-9 gives x 0, y 1.
  std::vector<double> scaled{1, 1, 1, 1, 1 + 5e-9, 1 + 5e-9};
  ASSERT_EQ(gauss_eliminate(scaled.data(), 2, x), 0);
  EXPECT_NEAR(x[1], 1.0, 1e-6);
  EXPECT_NEAR(x[0], 0.0, 1e-6);
  // A later pivot of 5e-9 beside a large right-hand side fails, as does one
  // below 1e-11.
  std::vector<double> large{1, 1, 1, 1, 1 + 5e-9, 3};
  EXPECT_EQ(gauss_eliminate(large.data(), 2, x), -1);
  std::vector<double> singular{1, 2, 3, 2, 4, 6};
  EXPECT_EQ(gauss_eliminate(singular.data(), 2, x), -1);
}

} // namespace

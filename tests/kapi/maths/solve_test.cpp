// Linear solvers: banded and dense LU, Cholesky, and the 2-D arrays they use.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "kmd.h"

namespace {

// Deterministic test matrix with ml sub- and mu super-diagonals.
double bandEntry(int i, int j, int ml, int mu) {
  if (i - j > ml || j - i > mu) return 0.0;
  // Diagonal values run from 0.5 to 0.9. In column 0 the entry below, if in the band, is 1 + 0.3*3
  // = 1.9, so it beats the 0.5 above it.
  if (i == j) return 0.5 + 0.1 * ((i * 7) % 5); // weak diagonal forces row swaps
  return 1.0 + 0.3 * ((i * 3 + j * 5) % 7) - (((i + j) % 3 == 0) ? 2.0 : 0.0);
}

// Holds the same matrix in band and in dense storage, both indexed [column][row], with a pivot
// array for each. It owns both arrays and frees them when it goes out of scope.
struct Band {
  int n, ml, mu;
  double **band;
  double **dense;
  std::vector<int> pivBand, pivDense;
  Band(int n_, int ml_, int mu_) : n(n_), ml(ml_), mu(mu_), pivBand(n_), pivDense(n_) {
    // The band needs ml + mu + 1 rows, and row swaps can push entries up to ml places further
    // above the diagonal, hence ml extra rows on top. The first argument of kmdArrayCreate2D is
    // the length of a column, the second the number of columns.
    int rows = 2 * ml + mu + 1;
    band = kmdArrayCreate2D(rows, n);
    dense = kmdArrayCreate2D(n, n);
    for (int j = 0; j < n; j++) {
      for (int r = 0; r < rows; r++) band[j][r] = 12345.0; // garbage the factor must clear
      for (int i = 0; i < n; i++) {
        double v = bandEntry(i, j, ml, mu);
        dense[j][i] = v;
        // Entry (i, j) sits at row ml + mu + i - j, so the diagonal is at row ml + mu. With ml = 2
        // and mu = 3 there are 8 rows, the diagonal is row 5 and entry (2, 0) is in row 7.
        if (i - j <= ml && j - i <= mu) band[j][ml + mu + i - j] = v;
      }
    }
  }
  ~Band() {
    kmdArrayFree2D(band);
    kmdArrayFree2D(dense);
  }
};

// Forms A*x, or the transpose of A times x, from bandEntry rather than from the stored arrays,
// because decomposing overwrites those with the factors.
std::vector<double> multiply(int n, int ml, int mu, const std::vector<double> &x, bool transposed) {
  std::vector<double> b(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      b[i] += (transposed ? bandEntry(j, i, ml, mu) : bandEntry(i, j, ml, mu)) * x[j];
  return b;
}

TEST(kmdSolve, BandLUAgreesWithDenseLU) {
  // Each shape is n, ml, mu. The list includes a single element, an upper-only band (ml = 0) and a
  // lower-only band (mu = 0).
  const int shapes[][3] = {{1, 0, 0},  {2, 1, 1}, {7, 1, 1}, {12, 2, 3},
                           {15, 3, 1}, {9, 0, 2}, {10, 4, 0}};
  for (const auto &s : shapes) {
    int n = s[0], ml = s[1], mu = s[2];
    SCOPED_TRACE(testing::Message() << "n=" << n << " ml=" << ml << " mu=" << mu);
    Band sys(n, ml, mu);
    ASSERT_EQ(kmdBandLUDecompose(sys.band, n, ml, mu, sys.pivBand.data()), 0);
    ASSERT_EQ(kmdMatrixLUDecompose(sys.dense, n, sys.pivDense.data()), 0);
    EXPECT_EQ(sys.pivBand, sys.pivDense);
    // Pivots are row numbers counted from 1. The last column has no rows below it to swap with, so
    // its pivot is n.
    EXPECT_EQ(sys.pivBand[n - 1], n);
    std::vector<double> x(n);
    for (int i = 0; i < n; i++) x[i] = 1.0 + i * 0.25 - (i % 2);
    // One decomposition serves both directions, so the first solve must leave the factors and
    // pivots intact for the second.
    for (bool transposed : {false, true}) {
      std::vector<double> bb = multiply(n, ml, mu, x, transposed), bd = bb;
      if (transposed) {
        kmdBandLUSolveTransposed(sys.band, n, ml, mu, sys.pivBand.data(), bb.data());
        kmdMatrixLUSolveTransposed(sys.dense, n, sys.pivDense.data(), bd.data());
      } else {
        kmdBandLUSolve(sys.band, n, ml, mu, sys.pivBand.data(), bb.data());
        kmdMatrixLUSolve(sys.dense, n, sys.pivDense.data(), bd.data());
      }
      // The solvers replace the right-hand side with the solution. The bound against x is looser
      // than the one between the two solvers, which chose the same pivots.
      for (int i = 0; i < n; i++) {
        EXPECT_NEAR(bb[i], x[i], 1e-10);
        EXPECT_NEAR(bb[i], bd[i], 1e-12);
      }
    }
  }
}

TEST(kmdSolve, TridiagonalExact) {
  const int n = 5;
  double **band = kmdArrayCreate2D(4, n);
  int piv[n];
  // With ml = mu = 1 the diagonal is at row 1 + 1 = 2 of 4. The loop also fills band[0][1] and
  // band[4][3], which lie outside the matrix.
  for (int j = 0; j < n; j++) {
    band[j][0] = 0;  // fill-in space
    band[j][1] = -1; // super-diagonal
    band[j][2] = 2;  // diagonal
    band[j][3] = -1; // sub-diagonal
  }
  ASSERT_EQ(kmdBandLUDecompose(band, n, 1, 1, piv), 0);
  // The solution is all ones: the end rows give 2 - 1 = 1 and the inner rows -1 + 2 - 1 = 0.
  double b[n] = {1, 0, 0, 0, 1};
  kmdBandLUSolve(band, n, 1, 1, piv, b);
  for (double v : b) EXPECT_NEAR(v, 1.0, 1e-14);
  kmdArrayFree2D(band);
}

TEST(kmdSolve, SingularSystems) {
  Band zeroCol(6, 1, 2);
  // Clears the whole stored column, fill-in space included. Row operations keep a zero column
  // zero, so step 2 finds no usable pivot.
  for (int r = 0; r < 2 * 1 + 2 + 1; r++) zeroCol.band[2][r] = 0;
  for (int i = 0; i < 6; i++) zeroCol.dense[2][i] = 0;
  EXPECT_EQ(kmdBandLUDecompose(zeroCol.band, 6, 1, 2, zeroCol.pivBand.data()), -1);
  EXPECT_EQ(kmdMatrixLUDecompose(zeroCol.dense, 6, zeroCol.pivDense.data()), -1);
  // Singular only in the last step.
  double **d = kmdArrayCreate2D(2, 2);
  // The pivot is 2 from the second row, with multiplier 0.5. What remains is 2 - 0.5*4 = 0, exact
  // in floating point, so the last pivot must be tested too.
  d[0][0] = 1;
  d[0][1] = 2;
  d[1][0] = 2;
  d[1][1] = 4;
  int piv[2];
  EXPECT_EQ(kmdMatrixLUDecompose(d, 2, piv), -1);
  kmdArrayFree2D(d);
}

TEST(kmdSolve, PivotTieKeepsDiagonal) {
  double **d = kmdArrayCreate2D(2, 2);
  d[0][0] = 3;
  d[0][1] = -3; // same magnitude below the diagonal
  d[1][0] = 1;
  d[1][1] = 2;
  int piv[2];
  ASSERT_EQ(kmdMatrixLUDecompose(d, 2, piv), 0);
  // Row 1, counted from 1, means no swap: a row below must be strictly larger to displace the
  // diagonal.
  EXPECT_EQ(piv[0], 1);
  kmdArrayFree2D(d);
}

TEST(kmdSolve, PivotTieBelowDiagonalTakesLowestRow) {
  // Column 0 holds 1, 3, -3: the two entries below the diagonal tie and the
  // lower one is the pivot, in the dense and in the band form.
  const double a[3][3] = {{1, 2, 0}, {3, 1, 1}, {-3, 0, 2}};
  double **dense = kmdArrayCreate2D(3, 3);
  double **band = kmdArrayCreate2D(2 * 2 + 2 + 1, 3);
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) {
      dense[j][i] = a[i][j];
      // With ml = mu = 2 the band covers the full 3x3 matrix and the diagonal is row 4, so the -3
      // of a[2][0] lands in band[0][6].
      band[j][2 + 2 + i - j] = a[i][j];
    }
  int pivDense[3], pivBand[3];
  ASSERT_EQ(kmdMatrixLUDecompose(dense, 3, pivDense), 0);
  ASSERT_EQ(kmdBandLUDecompose(band, 3, 2, 2, pivBand), 0);
  EXPECT_EQ(pivDense[0], 3);
  EXPECT_EQ(pivBand[0], 3);
  double b[3] = {1 + 2 * 2, 3 + 2 + 3, -3 + 6}; // x = (1, 2, 3)
  kmdMatrixLUSolve(dense, 3, pivDense, b);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(b[i], i + 1.0, 1e-12);
  kmdArrayFree2D(band);
  kmdArrayFree2D(dense);
}

TEST(kmdSolve, CholeskySolvesSpdSystem) {
  const int n = 4;
  double a[n][n] = {{4, 2, 0.4, 0}, {2, 5, 1, 0.5}, {0.4, 1, 3, 0.2}, {0, 0.5, 0.2, 2}};
  double **rows = kmdArrayCreate2D(n, n);
  // Here the first index is the row, unlike the LU tests. The marker -99 must also survive the
  // decomposition, which shows that the upper triangle is not written.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) rows[i][j] = (j > i) ? -99.0 : a[i][j]; // upper never read
  ASSERT_EQ(kmdMatrixCholeskyDecompose(rows, n), 0);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) EXPECT_EQ(rows[i][j], -99.0);
  double x[n] = {1, -2, 0.5, 3}, b[n] = {0, 0, 0, 0};
  // The right-hand side comes from a, since rows now holds the factor.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) b[i] += a[i][j] * x[j];
  kmdMatrixCholeskySolve(rows, n, b);
  for (int i = 0; i < n; i++) EXPECT_NEAR(b[i], x[i], 1e-12);
  kmdArrayFree2D(rows);
}

TEST(kmdSolve, CholeskyRejectsNonPositive) {
  // Zero is rejected as well as a negative value, because the factor divides by the square root of
  // the pivot.
  const double leading[] = {0.0, -1.0};
  for (double lead : leading) {
    double **rows = kmdArrayCreate2D(2, 2);
    rows[0][0] = lead;
    rows[1][0] = 0;
    rows[1][1] = 1;
    EXPECT_EQ(kmdMatrixCholeskyDecompose(rows, 2), -1);
    kmdArrayFree2D(rows);
  }
  double **rows = kmdArrayCreate2D(2, 2);
  rows[0][0] = 1;
  rows[1][0] = 2;
  // The first pivot, 1, is accepted; the second becomes 1 - 2*2 = -3, so the failure comes one
  // step later than in the loop above.
  rows[1][1] = 1; // indefinite
  EXPECT_EQ(kmdMatrixCholeskyDecompose(rows, 2), -1);
  kmdArrayFree2D(rows);
}

} // namespace

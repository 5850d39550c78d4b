// 2-D arrays and the linear solvers used by curve and surface fitting: banded
// and dense LU with partial pivoting (LINPACK factor/solve layout, 0-based
// storage, 1-based pivot row numbers) and Cholesky.
#include <cmath>
#include <cstdlib>

#include "kmd.h"
#include "kpg_mem.h"

// Provides pointer-per-column arrays and factor and solve pairs that work in place. A decompose
// call overwrites the matrix with its factors and fills the pivots where there are any; the
// matching solve then needs both unchanged and replaces b with the solution. Decompose returns 0
// on success and -1 for an empty or singular system (for Cholesky, one that is not positive
// definite), and solving is valid only after a 0, since the solvers divide by the diagonal
// unchecked.
double **kmdArrayCreate2D(int k, int n) {
  // A size of zero or less is raised to 1, so array[0] exists and kmdArrayFree2D can rely on it.
  size_t rows = n > 0 ? (size_t)n : 1;
  size_t cols = k > 0 ? (size_t)k : 1;
  // The kit's allocator stops the program when memory runs out.
  double **array = (double **)kpgMalloc(rows * sizeof(double *));
  double *block = (double *)kpgMalloc(rows * cols * sizeof(double));
  for (size_t i = 0; i < rows; i++) array[i] = block + i * cols;
  return array;
}

void kmdArrayFree2D(double **array) {
  if (!array) return;
  // array[0] is the start of the one block that holds all values, so callers must not reorder the
  // pointers before freeing.
  std::free(array[0]);
  std::free(array);
}

// Pivot search over x[0..count]: x[0] (the diagonal) is the first candidate;
// the rest are scanned from the bottom up and only a strictly larger magnitude
// replaces, so the diagonal wins ties, then the lowest entry.
static int pivotIndex(const double *x, int count) {
  int best = 0;
  double big = std::fabs(x[0]);
  for (int i = count; i >= 1; i--) {
    double v = std::fabs(x[i]);
    if (v > big) {
      big = v;
      best = i;
    }
  }
  return best;
}

static void axpy(int count, double t, const double *x, double *y) {
  if (count <= 0 || t == 0.0) return;
  for (int i = 0; i < count; i++) y[i] += t * x[i];
}

static double dot(int count, const double *x, const double *y) {
  double s = 0;
  for (int i = 0; i < count; i++) s += x[i] * y[i];
  return s;
}

static void swapValues(double &a, double &b) {
  double t = a;
  a = b;
  b = t;
}

static int imin(int a, int b) { return a < b ? a : b; }
static int imax(int a, int b) { return a > b ? a : b; }

// Each column has ml spare slots at its top, because a row swap can bring in entries up to ml
// places further right than the band had. They need not be set by the caller, as they are cleared
// here before use.
int kmdBandLUDecompose(double **col, int n, int ml, int mu, int *pivots) {
  if (n <= 0) return -1;
  const int d = ml + mu; // 0-based position of the diagonal in a column
  // Fill-in space of the leading columns that the main loop never clears.
  for (int jz = mu + 1; jz < imin(n, d + 1) - 1; jz++)
    for (int i = d - jz; i < ml; i++) col[jz][i] = 0.0;
  int jz = imin(n, d + 1) - 2;
  int ju = 0;
  for (int k = 0; k < n - 1; k++) {
    jz++;
    if (jz < n)
      for (int i = 0; i < ml; i++) col[jz][i] = 0.0;
    int lm = imin(ml, n - 1 - k);
    int l = pivotIndex(col[k] + d, lm) + d;
    // l is a slot in the column and the stored pivot a 1-based row. With k = 2 and d = 3, a pivot
    // in slot 4 is one row below the diagonal, so 4 - 3 + 2 + 1 = 4.
    pivots[k] = l - d + k + 1;
    if (col[k][l] == 0.0) return -1;
    if (l != d) swapValues(col[k][l], col[k][d]);
    // The multipliers are stored negated, so the elimination and the solvers add them through axpy
    // instead of subtracting.
    double t = -1.0 / col[k][d];
    for (int i = 1; i <= lm; i++) col[k][d + i] *= t;
    // ju is the column limit that the pivot rows chosen so far can reach; columns from there on
    // hold zeros in this row and need no update.
    ju = imin(imax(ju, mu + pivots[k]), n);
    int mm = d;
    for (int j = k + 1; j < ju; j++) {
      // The same matrix row sits one slot higher in the next column, so both the pivot and
      // diagonal positions step up.
      l--;
      mm--;
      double s = col[j][l];
      if (l != mm) {
        col[j][l] = col[j][mm];
        col[j][mm] = s;
      }
      axpy(lm, s, col[k] + d + 1, col[j] + mm + 1);
    }
  }
  pivots[n - 1] = n;
  return col[n - 1][d] == 0.0 ? -1 : 0;
}

void kmdBandLUSolve(double **col, int n, int ml, int mu, const int *pivots, double *b) {
  const int d = ml + mu;
  // With no subdiagonals there are no multipliers and no swaps, so the forward pass falls away.
  if (ml != 0)
    for (int k = 0; k < n - 1; k++) {
      int lm = imin(ml, n - 1 - k);
      int l = pivots[k] - 1;
      double t = b[l];
      if (l != k) {
        b[l] = b[k];
        b[k] = t;
      }
      axpy(lm, t, col[k] + d + 1, b + k + 1);
    }
  // Back substitution by columns: once b[k] is known, its share is taken out of the rows above, at
  // most d of them because fill-in widens the upper band to ml + mu.
  for (int k = n - 1; k >= 0; k--) {
    b[k] /= col[k][d];
    int lm = imin(k, d);
    axpy(lm, -b[k], col[k] + d - lm, b + k - lm);
  }
}

// The transposed system reverses the order of work: the upper factor is solved first, from the top
// down, then the multipliers are applied from the last step back, with each swap undone after its
// step.
void kmdBandLUSolveTransposed(double **col, int n, int ml, int mu, const int *pivots, double *b) {
  const int d = ml + mu;
  for (int k = 0; k < n; k++) {
    int lm = imin(k, d);
    double t = dot(lm, col[k] + d - lm, b + k - lm);
    b[k] = (b[k] - t) / col[k][d];
  }
  if (ml != 0)
    for (int k = n - 2; k >= 0; k--) {
      int lm = imin(ml, n - 1 - k);
      b[k] += dot(lm, col[k] + d + 1, b + k + 1);
      int l = pivots[k] - 1;
      if (l != k) swapValues(b[l], b[k]);
    }
}

// The same elimination as the band version on full columns. Swaps touch column k and those to its
// right, while earlier multipliers stay where they were.
int kmdMatrixLUDecompose(double **col, int n, int *pivots) {
  if (n <= 0) return -1;
  for (int k = 0; k < n - 1; k++) {
    int l = pivotIndex(col[k] + k, n - 1 - k) + k;
    pivots[k] = l + 1;
    if (col[k][l] == 0.0) return -1;
    if (l != k) swapValues(col[k][l], col[k][k]);
    double t = -1.0 / col[k][k];
    for (int i = k + 1; i < n; i++) col[k][i] *= t;
    for (int j = k + 1; j < n; j++) {
      double s = col[j][l];
      if (l != k) {
        col[j][l] = col[j][k];
        col[j][k] = s;
      }
      axpy(n - 1 - k, s, col[k] + k + 1, col[j] + k + 1);
    }
  }
  pivots[n - 1] = n;
  return col[n - 1][n - 1] == 0.0 ? -1 : 0;
}

void kmdMatrixLUSolve(double **col, int n, const int *pivots, double *b) {
  // The swap and the elimination of a step must stay together, since the stored multipliers were
  // not rearranged by later swaps.
  for (int k = 0; k < n - 1; k++) {
    int l = pivots[k] - 1;
    double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    axpy(n - 1 - k, t, col[k] + k + 1, b + k + 1);
  }
  for (int k = n - 1; k >= 0; k--) {
    b[k] /= col[k][k];
    axpy(k, -b[k], col[k], b);
  }
}

void kmdMatrixLUSolveTransposed(double **col, int n, const int *pivots, double *b) {
  // dot reads just the b[0..k-1] that are already solved, so b can be overwritten as the loop
  // goes.
  for (int k = 0; k < n; k++) b[k] = (b[k] - dot(k, col[k], b)) / col[k][k];
  for (int k = n - 2; k >= 0; k--) {
    b[k] += dot(n - 1 - k, col[k] + k + 1, b + k + 1);
    int l = pivots[k] - 1;
    if (l != k) swapValues(b[l], b[k]);
  }
}

// Reads and writes the lower triangle and the diagonal alone. Rows (4, 2) and (2, 5) give 2 in the
// first row, then 2 / 2 = 1 and sqrt(5 - 1) = 2 in the second. On failure the rows done so far are
// already overwritten.
int kmdMatrixCholeskyDecompose(double **a, int n) {
  if (n <= 0) return -1;
  if (a[0][0] <= 0.0) return -1;
  a[0][0] = std::sqrt(a[0][0]);
  for (int i = 1; i < n; i++) {
    for (int j = 0; j < i; j++) a[i][j] = (a[i][j] - dot(j, a[i], a[j])) / a[j][j];
    double d = a[i][i] - dot(i, a[i], a[i]);
    if (d <= 0.0) return -1;
    a[i][i] = std::sqrt(d);
  }
  return 0;
}

void kmdMatrixCholeskySolve(double **a, int n, double *b) {
  for (int i = 0; i < n; i++) b[i] = (b[i] - dot(i, a[i], b)) / a[i][i];
  for (int i = n - 1; i >= 0; i--) {
    double s = b[i];
    // Walks down column i of the lower triangle, which is row i of its transpose.
    for (int k = i + 1; k < n; k++) s -= a[k][i] * b[k];
    b[i] = s / a[i][i];
  }
}

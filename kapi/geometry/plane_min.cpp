// The least of the curve point search and plane fit that the conic forms of
// a NURBS curve need: the least-squares plane frame through a point set.
#include <algorithm>
#include <cmath>

#include "ikgl.h"
#include "kmd.h"

namespace {

// Determinant magnitude of a symmetric 3x3 system.
double determinant(const double m[3][3]) {
  return std::fabs(m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                   m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]));
}

// The scale that brings the points' largest box face near unit area.
double fitScale(const double (*points)[3], int n) {
  double lo[3], hi[3];
  for (int c = 0; c < 3; c++) lo[c] = hi[c] = points[0][c];
  for (int i = 1; i < n; i++)
    for (int c = 0; c < 3; c++) {
      lo[c] = std::min(lo[c], points[i][c]);
      hi[c] = std::max(hi[c], points[i][c]);
    }
  double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  double axy = dx * dy, azx = dz * dx, ayz = dz * dy, area;
  if (axy >= azx && axy >= ayz)
    area = axy;
  else if (azx <= axy)
    area = ayz;
  else
    area = azx;
  if (!(area > 0)) return 1;
  return std::pow(10.0, std::trunc(std::log10(1 / std::sqrt(area))) + 1);
}

} // namespace

int kglPlaneLeastSquares(const double (*points)[3], int n, kglPlaneData *frame) {
  if (n < 3 || !points || !frame)
    return kpgError(KGL_ERR_PLANE_FIT_INPUT, 1, "Invalid input to kglPlaneLeastSquares\n");
  double s = fitScale(points, n), s2 = s * s;
  double S[3] = {0, 0, 0}, SS[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  for (int i = 0; i < n; i++) {
    double d[3];
    for (int c = 0; c < 3; c++) d[c] = points[i][c] - points[0][c];
    for (int a = 0; a < 3; a++) {
      S[a] += d[a] * s;
      for (int b = 0; b < 3; b++) SS[a][b] += d[a] * d[b] * s2;
    }
  }
  // The three normal-equation systems: the fitted coordinate f from the two
  // others p and q, with the matrix [[Spp, Spq, Sp], [Spq, Sqq, Sq], [Sp, Sq, n]].
  const int axes[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}}; // p, q, f: z, x, y systems
  double systems[3][3][3], rhs[3][3], det[3];
  for (int k = 0; k < 3; k++) {
    int p = axes[k][0], q = axes[k][1], f = axes[k][2];
    double m[3][3] = {
        {SS[p][p], SS[p][q], S[p]}, {SS[p][q], SS[q][q], S[q]}, {S[p], S[q], (double)n}};
    std::copy(&m[0][0], &m[0][0] + 9, &systems[k][0][0]);
    rhs[k][0] = SS[p][f];
    rhs[k][1] = SS[q][f];
    rhs[k][2] = S[f];
    det[k] = determinant(m);
  }
  double dz = det[0], dx = det[1], dy = det[2];
  int chosen = dz >= dy ? (dx <= dz ? 0 : 1) : 2;
  double **rows = kmdArrayCreate2D(3, 3);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rows[i][j] = systems[chosen][i][j];
  double b[3] = {rhs[chosen][0], rhs[chosen][1], rhs[chosen][2]};
  bool ok = kmdMatrixCholeskyDecompose(rows, 3) == 0;
  if (ok) kmdMatrixCholeskySolve(rows, 3, b);
  kmdArrayFree2D(rows);
  if (!ok) return -1;
  // Raw normal: the two slopes on their coordinates, -1 on the fitted one.
  double normal[3];
  normal[axes[chosen][0]] = b[0];
  normal[axes[chosen][1]] = b[1];
  normal[axes[chosen][2]] = -1;
  double length = ikglLength3(normal);
  for (double &v : normal) v = -v / length;
  int k = 2;
  double an[3] = {std::fabs(normal[0]), std::fabs(normal[1]), std::fabs(normal[2])};
  if (an[0] <= an[1] && an[0] <= an[2])
    k = 0;
  else if (an[1] <= an[0] && an[1] <= an[2])
    k = 1;
  double x[3] = {0, 0, 0};
  x[k] = 1;
  for (int c = 0; c < 3; c++) x[c] -= normal[k] * normal[c];
  ikglNormalise3(x);
  ikglCopy3(frame->origin, points[0]);
  ikglCopy3(frame->axisX, x);
  ikglCross3(frame->axisY, normal, x);
  ikglCopy3(frame->normal, normal);
  return 0;
}

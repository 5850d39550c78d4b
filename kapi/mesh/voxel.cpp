// Point-set statistics over a group's octree: visits of every coordinate or
// float point, the box, centre and principal axes of the points, and the
// float matrix operations that the principal frame needs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ikot.h"
#include "kmd.h"
#include "kpg_msg.h"

namespace {

// A callback's answer: 1 goes on, 0 and -1 stop with that result; anything
// else is reported under the code and stops with -1.
int answer(int result, int code, const char *function) {
  // Only these three values pass through, so a result of 5 becomes an error report and -1, and the
  // callers need only compare with 1.
  if (result == 1 || result == 0 || result == -1) return result;
  kpgError(code, 1, "Unexpected return from %s\n", function);
  return -1;
}

// The sums are doubles so that adding up many float positions loses little to rounding.
struct Sum {
  double s[3] = {0, 0, 0};
};

// The centre has no default and must be set before the visit. The products stay plain sums, not
// divided by the number of points, since scaling a matrix leaves its eigenvectors alone.
struct Covariance {
  float centre[3];
  double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
};

struct RotatedBox {
  const float *quaternion;
  kotBox *box;
};

struct Extent {
  const float *direction;
  float minimum, maximum;
};

// The best value means nothing until found is true.
struct Support {
  const float *direction;
  float best;
  float point[3];
  bool found;
};

struct Distance {
  const float *point;
  float largest; // squared, -1 before the first point
};

int growBox(float *point, void *box);

} // namespace

// ---------------------------------------------------------------------------
// Visits
// ---------------------------------------------------------------------------

int kotVoxelVisitPoints(kotOctreeCell *cell, kotCoordVisitFn visit, void *data) {
  // A missing cell or an empty tree counts as fully visited, so the walk goes on.
  if (!cell) return 1;
  if (!ikotIsSplit(cell)) {
    // The next pointer is read after the callback returns, so a visitor must not free or unlink
    // the coordinate it is given.
    for (kotCoord *c = cell->leaf.coords; c; c = c->next) {
      int r = answer(visit(c, data), 7009, "kotVoxelVisitPoints");
      if (r != 1) return r;
    }
    return 1;
  }
  for (kotOctreeCell *child : cell->children) {
    // The child has already reduced its result to 1, 0 or -1, so a stop deep in the tree unwinds
    // through here without a second report.
    int r = answer(kotVoxelVisitPoints(child, visit, data), 7008, "kotVoxelVisitPoints");
    if (r != 1) return r;
  }
  return 1;
}

// Unlike kotVoxelVisitPoints, this also hands out the split point of each inner cell, so boxes,
// extents, support points and distances built on it take those in as well. The visitor gets the
// stored floats themselves and may change them.
int kotVoxelVisitFPoint3s(kotOctreeCell *cell, kotPointVisitFn visit, void *data) {
  if (!cell) return 1;
  if (!ikotIsSplit(cell)) {
    for (kotCoord *c = cell->leaf.coords; c; c = c->next) {
      int r = answer(visit(c->position, data), 7007, "kotVoxelVisitFPoint3s");
      if (r != 1) return r;
    }
    return 1;
  }
  int r = answer(visit(cell->split, data), 7005, "kotVoxelVisitFPoint3s");
  if (r != 1) return r;
  for (kotOctreeCell *child : cell->children) {
    r = answer(kotVoxelVisitFPoint3s(child, visit, data), 7006, "kotVoxelVisitFPoint3s");
    if (r != 1) return r;
  }
  return 1;
}

int kotGroupVisitPoints(kotGroup *group, kotCoordVisitFn visit, void *data) {
  return kotVoxelVisitPoints(group ? group->root : nullptr, visit, data);
}

int kotGroupVisitFPoint3s(kotGroup *group, kotPointVisitFn visit, void *data) {
  return kotVoxelVisitFPoint3s(group ? group->root : nullptr, visit, data);
}

// ---------------------------------------------------------------------------
// Visitors
// ---------------------------------------------------------------------------

int kotVoxelAddPoint(kotCoord *coord, void *data) {
  auto *sum = static_cast<Sum *>(data);
  for (int i = 0; i < 3; i++) sum->s[i] += coord->position[i];
  return 1;
}

int kotVoxelAddCovariance(kotCoord *coord, void *data) {
  auto *c = static_cast<Covariance *>(data);
  double d[3];
  for (int i = 0; i < 3; i++) d[i] = coord->position[i] - c->centre[i];
  c->xx += d[0] * d[0], c->yy += d[1] * d[1], c->zz += d[2] * d[2];
  c->xy += d[0] * d[1], c->xz += d[0] * d[2], c->yz += d[1] * d[2];
  return 1;
}

int kotVoxelGrowBox(float *point, void *box) { return growBox(point, box); }

int kotVoxelGrowRotatedBox(float *point, void *data) {
  auto *r = static_cast<RotatedBox *>(data);
  float turned[3];
  // The point is turned into a local copy because the visit passes the tree's own storage.
  kotPointRotate(turned, point, r->quaternion);
  kotBoxGrow(r->box, turned);
  return 1;
}

int kotVoxelExtentVisitor(float *point, void *data) {
  auto *e = static_cast<Extent *>(data);
  // The values are distances along the direction only if it has unit length; otherwise they are
  // scaled by its length. fmin and fmax pass over a NaN, which leaves the range as it was.
  float d = ikotDot(point, e->direction);
  e->minimum = std::fmin(e->minimum, d);
  e->maximum = std::fmax(e->maximum, d);
  return 1;
}

int kotVoxelSupportVisitor(float *point, void *data) {
  auto *s = static_cast<Support *>(data);
  float d = ikotDot(point, s->direction);
  // The found flag lets the first point in even when its projection is negative: with -5 and then
  // -3, the result is the point at -3, not the initial 0. On a tie the point visited first stays.
  if (!s->found || d > s->best) {
    s->best = d;
    std::memcpy(s->point, point, sizeof s->point);
    s->found = true;
  }
  return 1;
}

int kotVoxelDistanceVisitor(float *point, void *data) {
  auto *d = static_cast<Distance *>(data);
  d->largest = std::fmax(d->largest, ikotDistanceSquared(point, d->point));
  return 1;
}

// Coordinates and split points are moved in place by the same vector, so the cells keep dividing
// the points as before.
int kotVoxelTranslateVisitor(float *point, void *data) {
  const float *v = static_cast<const float *>(data);
  for (int i = 0; i < 3; i++) point[i] += v[i];
  return 1;
}

namespace {
int growBox(float *point, void *box) {
  kotBoxGrow(static_cast<kotBox *>(box), point);
  return 1;
}
} // namespace

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

void kotVoxelGetCentre(kotGroup *group, float centre[3]) {
  Sum sum;
  kotGroupVisitPoints(group, kotVoxelAddPoint, &sum);
  // The divisor is the group's stored count, not one taken during the visit, so it has to match
  // the coordinates in the tree. Split points are not part of this mean. An empty or null group
  // gives the origin.
  uint32_t n = group ? group->coordinates : 0;
  for (int i = 0; i < 3; i++) centre[i] = n ? static_cast<float>(sum.s[i] / n) : 0;
}

void kotVoxelGetAxes(kotGroup *group, float matrix[16], const float centre[3]) {
  Covariance c;
  std::memcpy(c.centre, centre, sizeof c.centre);
  kotGroupVisitPoints(group, kotVoxelAddCovariance, &c);
  const float symmetric[6] = {static_cast<float>(c.xx), static_cast<float>(c.yy),
                              static_cast<float>(c.zz), static_cast<float>(c.xy),
                              static_cast<float>(c.xz), static_cast<float>(c.yz)};
  // eigen writes the axes as rows. They are orthonormal, so the inverse is the transpose and the
  // axes end up as columns; a row vector times the matrix then gives its components along the
  // axes. Inverting in place works because the result is built apart first.
  eigen(matrix, symmetric);
  kotMatrixInvertAffine(matrix, matrix);
}

int kotVoxelCheckBBox(kotGroup *group, kotBox *box) {
  kotBoxReset(box);
  kotGroupVisitFPoint3s(group, kotVoxelGrowBox, box);
  // The comparison is bitwise, so 0 against -0 already counts as a difference. The box holds the
  // computed result either way.
  if (group && std::memcmp(box, &group->box, sizeof *box) != 0)
    return kpgError(7000, 1, "Calced BBox differs from stored\n");
  return 0;
}

void kotVoxelGetFrameBox(kotGroup *group, const float matrix[16], kotBox *box) {
  float q[4];
  // Only the rotation is used. When the matrix does not decompose, the quaternion is the identity
  // and the box stays parallel to the coordinate axes.
  kotMatrixDecompose(nullptr, q, nullptr, matrix);
  kotBoxReset(box);
  RotatedBox r{q, box};
  kotGroupVisitFPoint3s(group, kotVoxelGrowRotatedBox, &r);
}

void kotVoxelGetPrincipalBox(kotGroup *group, float matrix[16], kotBox *box) {
  float centre[3];
  // The order matters: the axes need the centre, and the box needs the axes. The centre is not
  // subtracted when the box is grown, so the box lies in the turned frame about the origin.
  kotVoxelGetCentre(group, centre);
  kotVoxelGetAxes(group, matrix, centre);
  kotVoxelGetFrameBox(group, matrix, box);
}

void kotVoxelGetExtentAlong(kotGroup *group, const float direction[3], float *minimum,
                            float *maximum) {
  // The range starts inside out so that the first point sets both ends; with no points, minimum
  // stays above maximum.
  Extent e{direction, 3.4028235e38f, -3.4028235e38f};
  kotGroupVisitFPoint3s(group, kotVoxelExtentVisitor, &e);
  *minimum = e.minimum;
  *maximum = e.maximum;
}

void kotVoxelGetSupportPoint(kotGroup *group, const float direction[3], float point[3]) {
  // With no points the result is the origin.
  Support s{direction, 0, {0, 0, 0}, false};
  kotGroupVisitFPoint3s(group, kotVoxelSupportVisitor, &s);
  std::memcpy(point, s.point, sizeof s.point);
}

float kotVoxelGetMaxDistance(kotGroup *group, const float point[3]) {
  Distance d{point, -1};
  kotGroupVisitFPoint3s(group, kotVoxelDistanceVisitor, &d);
  // The root is taken once, after the largest square is known; -1 means there was no point.
  return d.largest < 0 ? -1 : std::sqrt(d.largest);
}

void kotVoxelTranslate(kotGroup *group, const float vector[3]) {
  // The cast only fits the callback's signature; the visitor reads the vector through a const
  // pointer.
  kotGroupVisitFPoint3s(group, kotVoxelTranslateVisitor, const_cast<float *>(vector));
}

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

namespace {

// Both elements are read before either is written. With tau = s / (1 + c), these forms equal c*g -
// s*h and s*g + c*h, but round better when the angle is small.
void rotate(float a[3][3], int i, int j, int k, int l, float s, float tau) {
  float g = a[i][j], h = a[k][l];
  a[i][j] = g - s * (h + g * tau);
  a[k][l] = h + s * (g - h * tau);
}

void identity(float m[16]) {
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = m[5] = m[10] = m[15] = 1;
}

// One Jacobi rotation that takes a[p][q] away.
void jacobiRotate(float a[3][3], float v[3][3], float d[3], float z[3], int p, int q) {
  float g = 100 * std::fabs(a[p][q]);
  float h = d[q] - d[p], t;
  // When the element is too small to change h in float precision, theta would be huge and its
  // square could overflow, so t is taken as the limit 1 / (2 * theta).
  if (std::fabs(h) + g == std::fabs(h)) {
    t = a[p][q] / h;
  } else {
    float theta = 0.5f * h / a[p][q];
    // This is the smaller root of t*t + 2*theta*t - 1 = 0, which keeps the turn within 45 degrees.
    // For diagonal values 2 and 2 with 1 between them, theta is 0 and t is 1, and the diagonal
    // becomes 1 and 3.
    t = 1 / (std::fabs(theta) + std::sqrt(1 + theta * theta));
    if (theta < 0) t = -t;
  }
  float c = 1 / std::sqrt(1 + t * t), s = t * c, tau = s / (1 + c);
  h = t * a[p][q];
  z[p] -= h, z[q] += h, d[p] -= h, d[q] += h;
  a[p][q] = 0;
  // Only the elements above the diagonal are kept up to date; the three loops split the range of j
  // so that the row index stays below the column index.
  for (int j = 0; j < p; j++) rotate(a, j, p, j, q, s, tau);
  for (int j = p + 1; j < q; j++) rotate(a, p, j, j, q, s, tau);
  for (int j = q + 1; j < 3; j++) rotate(a, p, j, q, j, s, tau);
  for (int j = 0; j < 3; j++) rotate(v, j, p, j, q, s, tau);
}

} // namespace

// The input order is xx, yy, zz, xy, xz, yz. The eigenvalues are dropped and the vectors are not
// sorted by them.
void eigen(float out[16], const float symmetric[6]) {
  float a[3][3] = {{symmetric[0], symmetric[3], symmetric[4]},
                   {symmetric[3], symmetric[1], symmetric[5]},
                   {symmetric[4], symmetric[5], symmetric[2]}};
  float v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float d[3] = {a[0][0], a[1][1], a[2][2]}, b[3] = {d[0], d[1], d[2]}, z[3] = {0, 0, 0};
  for (int sweep = 1; sweep <= 50; sweep++) {
    float sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (sm == 0) {
      identity(out);
      for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[4 * r + c] = v[c][r]; // eigenvectors as rows
      return;
    }
    // The first three sweeps skip small elements: with sm at 0.9, those up to 0.02 wait.
    float threshold = sweep < 4 ? 0.2f * sm / 9 : 0;
    for (int p = 0; p < 2; p++)
      for (int q = p + 1; q < 3; q++) {
        float g = 100 * std::fabs(a[p][q]);
        // From the fifth sweep on, an element too small to affect either diagonal value is set to
        // zero, which lets the exact test on sm succeed.
        if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q]))
          a[p][q] = 0;
        else if (std::fabs(a[p][q]) > threshold)
          jacobiRotate(a, v, d, z, p, q);
      }
    for (int i = 0; i < 3; i++) {
      // The sweep's changes are added to the diagonal in one go, which gathers less rounding error
      // than the running updates of d.
      b[i] += z[i];
      d[i] = b[i];
      z[i] = 0;
    }
  }
  std::fprintf(stderr, "eigen: too many iterations in Jacobi transform.\n");
  identity(out);
}

// The fourth column of m is taken as 0, 0, 0, 1 and not read. On -1, out is left untouched.
int kotMatrixInvertAffine(float out[16], const float m[16]) {
  const float *r0 = m, *r1 = m + 4, *r2 = m + 8, *t = m + 12;
  float c[9] = {
      r1[1] * r2[2] - r1[2] * r2[1], r0[2] * r2[1] - r0[1] * r2[2], r0[1] * r1[2] - r0[2] * r1[1],
      r1[2] * r2[0] - r1[0] * r2[2], r0[0] * r2[2] - r0[2] * r2[0], r0[2] * r1[0] - r0[0] * r1[2],
      r1[0] * r2[1] - r1[1] * r2[0], r0[1] * r2[0] - r0[0] * r2[1], r0[0] * r1[1] - r0[1] * r1[0]};
  float det = r0[0] * c[0] + r0[1] * c[3] + r0[2] * c[6];
  if (det == 0 || !std::isfinite(det)) return -1; // a singular matrix has no inverse
  float inv[16];
  for (int r = 0; r < 3; r++) {
    for (int k = 0; k < 3; k++) inv[4 * r + k] = c[3 * r + k] / det;
    inv[4 * r + 3] = 0;
  }
  // The translation is the old one, negated and taken through the inverse: a scale of 2 with a
  // shift of 4 along x gives 0.5 and -2.
  for (int k = 0; k < 3; k++)
    inv[12 + k] = -(t[0] * inv[k] + t[1] * inv[4 + k] + t[2] * inv[8 + k]);
  inv[15] = 1;
  std::memcpy(out, inv, sizeof inv);
  return 0;
}

// Each output may be null. The translation is written even when the result is 0; the quaternion
// and scales then become the identity and ones.
int kotMatrixDecompose(float translation[3], float quaternion[4], float scales[3],
                       const float m[16]) {
  if (translation) std::memcpy(translation, m + 12, 3 * sizeof(float));
  float rows[3][3], s[3];
  bool ok = true;
  for (int r = 0; r < 3; r++) {
    s[r] = std::sqrt(ikotDot(m + 4 * r, m + 4 * r));
    ok = ok && s[r] > 0;
    for (int k = 0; k < 3; k++) rows[r][k] = s[r] > 0 ? m[4 * r + k] / s[r] : 0;
  }
  const float *a = rows[0], *b = rows[1];
  float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                    a[0] * b[1] - a[1] * b[0]};
  // For unit rows at right angles this is 0 when right-handed and 4 when mirrored.
  float deviation = ok ? ikotDistanceSquared(cross, rows[2]) : 1;
  if (ok && deviation > 0.01f) {
    // A reflection shows as a third row against the cross product.
    int k = 0;
    while (k < 3 && std::fabs(cross[k]) <= 0x1p-21f) k++;
    // For a diagonal of 1, 1, -2 the cross product is (0, 0, 1) and the third row (0, 0, -1): k is
    // 2, the signs differ, the row is turned round and its scale becomes -2.
    ok = k < 3 && rows[2][k] != 0 && (cross[k] > 0) != (rows[2][k] > 0);
    if (ok) {
      for (float &v : rows[2]) v = -v;
      s[2] = -s[2];
      deviation = ikotDistanceSquared(cross, rows[2]);
      ok = deviation <= 0.01f;
    }
  }
  if (!ok) {
    if (quaternion) kmQuaternionSetIdentity(quaternion);
    if (scales) scales[0] = scales[1] = scales[2] = 1;
    return 0;
  }
  float rotation[16];
  identity(rotation);
  for (int r = 0; r < 3; r++) std::memcpy(rotation + 4 * r, rows[r], 3 * sizeof(float));
  if (deviation > 0x1p-21f) kmMatrixOrthonormalise(rotation, rotation);
  if (quaternion) kmMatrixToQuaternion(quaternion, rotation);
  if (scales) std::memcpy(scales, s, sizeof s);
  return 1;
}

void kotPointRotate(float out[3], const float point[3], const float quaternion[4]) {
  float inverse[4], p[4] = {point[0], point[1], point[2], 1}, t[4];
  kmQuaternionInvert(inverse, quaternion);
  // The fourth component of 1 does not mix into the first three under q * p * inverse, and only
  // those are copied out.
  kmQuaternionMultiply(t, quaternion, p);
  kmQuaternionMultiply(t, t, inverse);
  std::memcpy(out, t, 3 * sizeof(float));
}

int kotVectorMaxAxis(const float v[3]) {
  // Values are compared with their signs, and ties favour y, then x: (2, 2, 1) gives 1 and (3, 1,
  // 3) gives 0.
  int best = 1;
  if (v[0] > v[best]) best = 0;
  if (v[2] > v[best]) best = 2;
  return best;
}

void kotPointSetZero(float point[3]) { point[0] = point[1] = point[2] = 0; }

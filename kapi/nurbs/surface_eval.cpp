// Evaluation of surfaces: points, partial derivatives, the robust unit
// normal, unit tangents and second-derivative lengths, and the rotation
// quaternion of an axis and angle. Nothing here allocates or keeps state:
// the working tables are fixed arrays on the stack.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "iknrb.h"

namespace {

constexpr int MAX = KNRB_MAX_ORDER;

struct Box {
  double u0, u1, v0, v1;
};

// Valid range of both directions.
Box validBox(const knrbSurface *s) {
  const knrbKnots *u = s->uKnots, *v = s->vKnots;
  return {u->knots[u->order - 1], u->knots[u->count - u->order], v->knots[v->order - 1],
          v->knots[v->count - v->order]};
}

// Whole knot range of both directions.
Box knotBox(const knrbSurface *s) {
  const knrbKnots *u = s->uKnots, *v = s->vKnots;
  return {u->knots[0], u->knots[u->count - 1], v->knots[0], v->knots[v->count - 1]};
}

inline double clampTo(double t, double lo, double hi) { return t < lo ? lo : (t > hi ? hi : t); }

// Calls f.template operator()<PU, PV, RATIONAL>() with the degrees fixed at
// compile time for 1 to 3 (0 stands for any other degree, taken at run time).
template <int PU, int PV, typename F>
inline void withRational(bool rational, F &f) {
  if (rational)
    f.template operator()<PU, PV, true>();
  else
    f.template operator()<PU, PV, false>();
}

template <int PU, typename F>
inline void withV(int pv, bool rational, F &f) {
  switch (pv) {
    case 1:
      return withRational<PU, 1>(rational, f);
    case 2:
      return withRational<PU, 2>(rational, f);
    case 3:
      return withRational<PU, 3>(rational, f);
    default:
      return withRational<PU, 0>(rational, f);
  }
}

template <typename F>
inline void withDegrees(const knrbSurface *s, F &&f) {
  int pv = s->vKnots->order - 1;
  bool rational = s->rational != 0;
  switch (s->uKnots->order - 1) {
    case 1:
      return withV<1>(pv, rational, f);
    case 2:
      return withV<2>(pv, rational, f);
    case 3:
      return withV<3>(pv, rational, f);
    default:
      return withV<0>(pv, rational, f);
  }
}

// Basis arrays of a direction: the degree's own size when it is fixed.
// The kernels below carry whole stored points, weights included, whether the
// surface is rational or not: four values pair up in the vector registers
// where three do not, and the weight sums are simply not used.
template <int P>
using Basis = double[P > 0 ? P + 1 : MAX];

template <int PU, int PV, bool RATIONAL>
void pointKernel(const knrbSurface *s, double u, double v, double out[3]) {
  const int pu = PU > 0 ? PU : s->uKnots->order - 1, pv = PV > 0 ? PV : s->vKnots->order - 1;
  int su = iknrbFindSpan(s->uKnots, u), sv = iknrbFindSpan(s->vKnots, v);
  Basis<PU> Nu;
  Basis<PV> Nv;
  iknrbBasis<PU>(s->uKnots->knots, pu, u, su, Nu);
  iknrbBasis<PV>(s->vKnots->knots, pv, v, sv, Nv);
  double(*const *rows)[4] = s->net->rows + (su - pu);
  const int first = sv - pv;
  double sum[4] = {0.0, 0.0, 0.0, 0.0};
  // The U sum once per net column, then the V sum over the columns.
  for (int j = 0; j <= pv; j++) {
    double column[4] = {0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i <= pu; i++) {
      const double *P = rows[i][first + j];
      for (int c = 0; c < 4; c++) column[c] += Nu[i] * P[c];
    }
    for (int c = 0; c < 4; c++) sum[c] += Nv[j] * column[c];
  }
  // Divided, not multiplied by the reciprocal: a coordinate that all control
  // points share comes out exactly.
  for (int c = 0; c < 3; c++) out[c] = RATIONAL ? sum[c] / sum[3] : sum[c];
}

// First derivatives: S, Su, Sv and, when FULL, Suv.
template <int PU, int PV, bool RATIONAL, bool FULL>
void firstKernel(const knrbSurface *s, double u, double v, double *const *rows) {
  const int pu = PU > 0 ? PU : s->uKnots->order - 1, pv = PV > 0 ? PV : s->vKnots->order - 1;
  int su = iknrbFindSpan(s->uKnots, u), sv = iknrbFindSpan(s->vKnots, v);
  Basis<PU> Nu, Du;
  Basis<PV> Nv, Dv;
  iknrbBasis<PU>(s->uKnots->knots, pu, u, su, Nu, Du);
  iknrbBasis<PV>(s->vKnots->knots, pv, v, sv, Nv, Dv);
  double(*const *net)[4] = s->net->rows + (su - pu);
  const int first = sv - pv;
  double S[4] = {0, 0, 0, 0}, Su[4] = {0, 0, 0, 0}, Sv[4] = {0, 0, 0, 0}, Suv[4] = {0, 0, 0, 0};
  for (int j = 0; j <= pv; j++) {
    double R[4] = {0, 0, 0, 0}, Ru[4] = {0, 0, 0, 0};
    for (int i = 0; i <= pu; i++) {
      const double *P = net[i][first + j];
      for (int c = 0; c < 4; c++) R[c] += Nu[i] * P[c], Ru[c] += Du[i] * P[c];
    }
    for (int c = 0; c < 4; c++) {
      S[c] += Nv[j] * R[c];
      Sv[c] += Dv[j] * R[c];
      Su[c] += Nv[j] * Ru[c];
      if (FULL) Suv[c] += Dv[j] * Ru[c];
    }
  }
  if (RATIONAL) {
    double w = S[3];
    for (int c = 0; c < 3; c++) {
      double point = S[c] / w, alongU = (Su[c] - Su[3] * point) / w;
      double alongV = (Sv[c] - Sv[3] * point) / w;
      if (FULL) Suv[c] = (Suv[c] - Sv[3] * alongU - Su[3] * alongV - Suv[3] * point) / w;
      S[c] = point, Su[c] = alongU, Sv[c] = alongV;
    }
  }
  for (int c = 0; c < 3; c++) {
    rows[0][c] = S[c];
    rows[0][3 + c] = Sv[c];
    rows[1][c] = Su[c];
    if (FULL) rows[1][3 + c] = Suv[c];
  }
}

// Any derivative order: the basis derivative tables of both directions and
// the homogeneous sums, then the quotient rule for rational surfaces. Entries
// beyond a degree are zero, so the fixed tables never hold more than the
// degrees give, whatever d is.
void anyKernel(const knrbSurface *s, double u, double v, int d, bool full, double *const *rows) {
  const knrbKnots *uk = s->uKnots, *vk = s->vKnots;
  int pu = uk->order - 1, pv = vk->order - 1;
  int su = iknrbFindSpan(uk, u), sv = iknrbFindSpan(vk, v);
  int du = std::min(d, pu), dv = std::min(d, pv);
  double Nu[MAX][MAX], Nv[MAX][MAX];
  knrbKnotsBasisDerivatives(uk, u, su, du, Nu);
  knrbKnotsBasisDerivatives(vk, v, sv, dv, Nv);
  bool rational = s->rational != 0;
  const int C = rational ? 4 : 3;
  // Homogeneous (or, non-rational, final) derivatives A[k][l].
  double A[MAX][MAX][4];
  for (int k = 0; k <= du; k++) {
    double R[MAX][4];
    for (int j = 0; j <= pv; j++)
      for (int c = 0; c < C; c++) {
        double sum = 0.0;
        for (int i = 0; i <= pu; i++) sum += Nu[k][i] * s->net->rows[su - pu + i][sv - pv + j][c];
        R[j][c] = sum;
      }
    int top = full ? dv : std::min(d - k, dv);
    for (int l = 0; l <= top; l++)
      for (int c = 0; c < C; c++) {
        double sum = 0.0;
        for (int j = 0; j <= pv; j++) sum += Nv[l][j] * R[j][c];
        A[k][l][c] = sum;
      }
  }
  auto homogeneous = [&](int k, int l, int c) { return k <= du && l <= dv ? A[k][l][c] : 0.0; };
  for (int k = 0; k <= d; k++) {
    int top = full ? d : d - k;
    for (int l = 0; l <= top; l++) {
      double *out = rows[k] + 3 * l;
      if (!rational) {
        for (int c = 0; c < 3; c++) out[c] = homogeneous(k, l, c);
        continue;
      }
      for (int c = 0; c < 3; c++) {
        double x = homogeneous(k, l, c);
        for (int j = 1; j <= l; j++)
          x -= iknrbBinomial(l, j) * homogeneous(0, j, 3) * rows[k][3 * (l - j) + c];
        for (int i = 1; i <= k; i++) {
          double b = iknrbBinomial(k, i);
          x -= b * homogeneous(i, 0, 3) * rows[k - i][3 * l + c];
          double inner = 0.0;
          for (int j = 1; j <= l; j++)
            inner += iknrbBinomial(l, j) * homogeneous(i, j, 3) * rows[k - i][3 * (l - j) + c];
          x -= b * inner;
        }
        out[c] = x / homogeneous(0, 0, 3);
      }
    }
  }
}

void derivatives(const knrbSurface *s, double u, double v, int d, bool full, double *const *rows) {
  if (d < 0) return;
  if (!iknrbSurfaceEvaluable(s)) {
    for (int k = 0; k <= d; k++) std::fill(rows[k], rows[k] + 3 * ((full ? d : d - k) + 1), 0.0);
    return;
  }
  Box box = knotBox(s);
  u = clampTo(u, box.u0, box.u1);
  v = clampTo(v, box.v0, box.v1);
  if (d == 1 && full) {
    withDegrees(s, [&]<int PU, int PV, bool R>() { firstKernel<PU, PV, R, true>(s, u, v, rows); });
  } else if (d == 1) {
    withDegrees(s, [&]<int PU, int PV, bool R>() { firstKernel<PU, PV, R, false>(s, u, v, rows); });
  } else if (d == 0) {
    withDegrees(s, [&]<int PU, int PV, bool R>() { pointKernel<PU, PV, R>(s, u, v, rows[0]); });
  } else {
    anyKernel(s, u, v, d, full, rows);
  }
}

double length2(const double v[3]) { return kmdVectorDot(v, v); }

} // namespace

void knrbSurfaceGetPoint(const knrbSurface *surface, double u, double v, double point[3]) {
  if (!iknrbSurfaceEvaluable(surface)) {
    point[0] = point[1] = point[2] = 0.0;
    return;
  }
  Box box = validBox(surface);
  u = clampTo(u, box.u0, box.u1);
  v = clampTo(v, box.v0, box.v1);
  withDegrees(surface,
              [&]<int PU, int PV, bool R>() { pointKernel<PU, PV, R>(surface, u, v, point); });
}

void knrbSurfaceEvaluateDerivatives(const knrbSurface *surface, double u, double v, int d,
                                    double *const *rows) {
  derivatives(surface, u, v, d, false, rows);
}

void knrbSurfaceEvaluateDerivativesFull(const knrbSurface *surface, double u, double v, int d,
                                        double *const *rows) {
  derivatives(surface, u, v, d, true, rows);
}

namespace {

// One evaluation of the normal search: the tangents (possibly replaced by the
// twist), their squared lengths and the normal candidate.
struct NormalProbe {
  double Su[3], Sv[3], Suv[3], n[3];
  double a, b, c;
};

bool large(double tangent2, double n2) { return tangent2 < 1e6 * n2; }

// Moves t by h towards the middle of [lo, hi], or (not towards) only keeps
// it at least h inside the range.
void stepOff(double &t, double h, double lo, double hi, bool towards) {
  if (towards)
    t += t > (lo + hi) / 2 ? -h : h;
  else if (hi - t < h)
    t = hi - h;
  else if (t - lo < h)
    t = lo + h;
}

} // namespace

int knrbSurfaceGetNormal(const knrbSurface *surface, double u, double v, double normal[3]) {
  if (!iknrbSurfaceEvaluable(surface)) return -1;
  Box box = validBox(surface);
  u = clampTo(u, box.u0, box.u1);
  v = clampTo(v, box.v0, box.v1);
  double uMid = (box.u0 + box.u1) / 2, vMid = (box.v0 + box.v1) / 2;
  double hu = 1e-6 * (box.u1 - box.u0), hv = 1e-6 * (box.v1 - box.v0);
  double reference[3] = {0, 0, 0}, best[3] = {0, 0, 0}, bestLength = 0.0;
  bool haveReference = false;
  const double *found = nullptr;
  NormalProbe q;
  for (int evaluation = 1; evaluation <= 5; evaluation++) {
    double row0[6], row1[6], *rows[2] = {row0, row1};
    knrbSurfaceEvaluateDerivativesFull(surface, u, v, 1, rows);
    std::memcpy(q.Su, row1, sizeof q.Su);
    std::memcpy(q.Sv, row0 + 3, sizeof q.Sv);
    std::memcpy(q.Suv, row1 + 3, sizeof q.Suv);
    q.a = length2(q.Su), q.b = length2(q.Sv), q.c = length2(q.Suv);
    bool candidate = true;
    if (q.a == 0.0 || q.a < 1e-8 * q.b || q.b == 0.0 || q.b < 1e-8 * q.a) {
      // A collapsed edge: the twist stands in for the vanishing tangent, turned
      // to point into the surface from the nearer end.
      bool replaced = false;
      if (q.a < 1e-8 * q.b && 1e-8 * q.b < q.c) {
        double sign = v > vMid ? -1.0 : 1.0;
        for (int k = 0; k < 3; k++) q.Su[k] = sign * q.Suv[k];
        q.a = q.c, replaced = true;
      } else if (q.b < 1e-8 * q.a && 1e-8 * q.a < q.c) {
        double sign = u > uMid ? -1.0 : 1.0;
        for (int k = 0; k < 3; k++) q.Sv[k] = sign * q.Suv[k];
        q.b = q.c, replaced = true;
      }
      if (replaced)
        kmdVectorCross(q.n, q.Su, q.Sv);
      else
        q.n[0] = q.n[1] = q.n[2] = 0.0;
      double n2 = length2(q.n);
      if (evaluation == 1 && (large(q.a, n2) || large(q.b, n2))) {
        double l = std::sqrt(n2);
        for (int k = 0; k < 3; k++) reference[k] = q.n[k] / l;
        haveReference = true;
        candidate = false;
      }
    } else {
      kmdVectorCross(q.n, q.Su, q.Sv);
      double n2 = length2(q.n);
      if (evaluation == 1 && q.a > 1e6 * n2 && q.b > 1e6 * n2) {
        // Nearly parallel tangents: the twist may still give the direction.
        if (q.c > 1e-8 * q.a && q.c > 1e-8 * q.b) {
          double r[3];
          kmdVectorCross(r, q.Su, q.Suv);
          double r2 = length2(r);
          if (large(q.a, r2) || large(q.b, r2)) {
            double l = std::sqrt(r2);
            for (int k = 0; k < 3; k++) reference[k] = r[k] / l;
            haveReference = true;
          }
        }
        candidate = false;
      }
    }
    if (candidate) {
      double n2 = length2(q.n);
      if (n2 > 0.0 && (large(q.a, n2) || large(q.b, n2))) {
        found = q.n;
        break;
      }
      if (n2 > bestLength) {
        bestLength = n2;
        std::memcpy(best, q.n, sizeof best);
      }
    }
    if (evaluation == 5) break;
    // Step off the point, further each time, towards the middle of a
    // direction whose tangent is the short one.
    if (evaluation > 1) hu *= 20, hv *= 20;
    stepOff(u, hu, box.u0, box.u1, q.a < 1e4 * q.b);
    stepOff(v, hv, box.v0, box.v1, q.b < 1e4 * q.a);
  }
  if (!found) {
    if (bestLength == 0.0) return -1;
    found = best;
  }
  double l = std::sqrt(length2(found)), n[3] = {found[0] / l, found[1] / l, found[2] / l};
  if (haveReference) {
    double sign = kmdVectorDot(reference, n) < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < 3; k++) n[k] = sign * reference[k];
  }
  std::memcpy(normal, n, sizeof n);
  return 0;
}

namespace {

// The first derivative in one direction divided by its length; the output
// is left alone where that derivative vanishes.
void unitTangent(const knrbSurface *surface, double u, double v, bool alongU, double tangent[3]) {
  double row0[6], row1[3], *rows[2] = {row0, row1};
  knrbSurfaceEvaluateDerivatives(surface, u, v, 1, rows);
  const double *t = alongU ? row1 : row0 + 3;
  double l = std::sqrt(length2(t));
  if (l == 0.0) return;
  for (int k = 0; k < 3; k++) tangent[k] = t[k] / l;
}

} // namespace

void knrbSurfaceGetUTangent(const knrbSurface *surface, double u, double v, double tangent[3]) {
  unitTangent(surface, u, v, true, tangent);
}

void knrbSurfaceGetVTangent(const knrbSurface *surface, double u, double v, double tangent[3]) {
  unitTangent(surface, u, v, false, tangent);
}

void knrbSurfaceGetSecondDerivativeLengths(const knrbSurface *surface, double u, double v,
                                           double *uuLength, double *vvLength) {
  double row0[9], row1[6], row2[3], *rows[3] = {row0, row1, row2};
  knrbSurfaceEvaluateDerivatives(surface, u, v, 2, rows);
  *uuLength = std::sqrt(length2(row2));
  *vvLength = std::sqrt(length2(row0 + 6));
}

void knrbRotationFromAxisAngle(double quaternion[4], const double axis[3], double angle) {
  double L = std::sqrt(length2(axis));
  if (L < 8.881784197001252e-16) {
    quaternion[0] = quaternion[1] = quaternion[2] = 0.0;
    quaternion[3] = 1.0;
    return;
  }
  double s = std::sin(angle / 2) / L, w = std::cos(angle / 2);
  double sign = w < 0.0 ? -1.0 : 1.0;
  quaternion[0] = sign * axis[0] * s;
  quaternion[1] = sign * axis[1] * s;
  quaternion[2] = sign * axis[2] * s;
  quaternion[3] = sign * w;
}

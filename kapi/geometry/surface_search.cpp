// Surface point search: the parameter pair whose surface point lies on or
// nearest to a 3-D point. Analytic surfaces are inverted in closed form;
// swept, ruled and offset surfaces are then refined numerically, NURBS
// surfaces searched by the NURBS library. A seed steers the choice among
// periodic repetitions and among the two sides of a surface that has them.
#include <algorithm>
#include <cmath>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

// The direction bits of the search, in the surface flags.
enum : uint32_t {
  // These masks are tested directly against the surface's flags, so their values must stay in step
  // with the bits stored there.
  U_UNBOUNDED = 0x100, // planes
  U_CLOSED = 0x200,
  V_UNBOUNDED = 0x1000, // cones, cylinders, extrusions, planes, ruled surfaces
  V_CLOSED = 0x2000,
};

constexpr double kPi = M_PI;

// Brings x near r by whole turns.
double nearTurn(double x, double r) {
  while (x - r < -kPi) x += 2 * kPi;
  while (x - r > kPi) x -= 2 * kPi;
  // The result lies within half a turn of r: x = 7 near 0 gives about 0.717. One turn is taken off
  // per pass, so x and r must be finite.
  return x;
}

// One candidate answer.
struct Candidate {
  // The closed forms fill in the pair; except for NURBS surfaces, the point is computed later, by
  // the refinement or a plain evaluation.
  double uv[2];
  double point[3];
};

// The search state shared by the closed forms, the refinement and the range
// handling.
struct Search {
  const kglSurface *surface;
  const double *P;
  bool seeded;
  // The seed, clamped where the direction is bounded, or the middle of the range without one.
  // Angles are brought to the repetition nearest to it.
  double ref[2];    // the reference pair
  double tol, tol2; // the point tolerance searched to, and its square
  // Result bits gathered on the way. The distance bits and the bit for a second answer are worked
  // out afresh in finishResult.
  int bits = 0;
  Candidate first{}, second{};
  bool hasSecond = false;
  // Set by the forms whose answer is just a starting point, and for offset surfaces, so that the
  // numerical refinement runs afterwards.
  bool refine = false;

  bool closed(int d) const { return surface->flags & (d ? V_CLOSED : U_CLOSED); }
  bool unbounded(int d) const { return surface->flags & (d ? V_UNBOUNDED : U_UNBOUNDED); }
  const double *range(int d) const { return d ? surface->rangeV : surface->rangeU; }
  double middle(int d) const { return 0.5 * (range(d)[0] + range(d)[1]); }
  // Stores the parameters alone. The point must be evaluated before orderCandidates compares
  // distances.
  void addSecond(double u, double v) {
    hasSecond = true;
    second.uv[0] = u;
    second.uv[1] = v;
  }
};

bool solve2(const double m[2][2], const double rhs[2], double out[2]) {
  double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (det == 0) return false;
  out[0] = (rhs[0] * m[1][1] - m[0][1] * rhs[1]) / det;
  out[1] = (m[0][0] * rhs[1] - m[1][0] * rhs[0]) / det;
  // A determinant that is tiny but not zero can overflow the quotients, so results that are not
  // finite count as singular too.
  return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// aX + bY + cZ = P - O; false when singular.
bool local(const double O[3], const double X[3], const double Y[3], const double Z[3],
           const double P[3], double abc[3]) {
  // The axes may have any length and need not be perpendicular; the coefficients come out in units
  // of the axes. A point at distance 10 along an axis of length 5 has the coefficient 2.
  double d[3];
  kmdVectorSubtract(d, P, O);
  return ikglSolve3(X, Y, Z, d, abc);
}

double angleOf(double a, double b) {
  double rho = std::hypot(a, b);
  // A point on the axis has no direction and gets the angle 0, so no division by zero takes place.
  return rho > 0 ? std::atan2(b / rho, a / rho) : 0;
}

bool cone(Search &s) {
  auto *c = static_cast<const kglConeData *>(s.surface->data);
  double abc[3];
  if (!local(c->origin, c->axisX, c->axisY, c->axisZ, s.P, abc)) return false;
  double rho = std::hypot(abc[0], abc[1]), u = angleOf(abc[0], abc[1]), v = abc[2];
  double slope = c->radiusSlope;
  // Beyond the apex the radius changes sign and a surface point lies across the axis from its
  // angle. With radius 1 - 0.5 v, a point on the +X side at v = 4, where the radius is -1, is
  // reached with U = pi.
  if ((slope > 0 && v < c->apexV) || (slope < 0 && v > c->apexV)) u += kPi;
  if (rho <= s.tol) {
    s.bits |= KGL_FIND_U_UNDETERMINED;
    // On the axis any angle fits equally well, so the caller's own value is kept in place of one
    // decided by rounding. This comes after the half turn above and replaces it.
    if (s.seeded) u = s.ref[0];
  }
  s.first.uv[0] = nearTurn(u, s.ref[0]);
  s.first.uv[1] = v;
  return true;
}

bool cylinder(Search &s) {
  auto *c = static_cast<const kglFrameData *>(s.surface->data);
  double abc[3];
  if (!local(c->origin, c->axisX, c->axisY, c->axisZ, s.P, abc)) return false;
  s.first.uv[0] = nearTurn(angleOf(abc[0], abc[1]), s.ref[0]);
  // The coefficient along axisZ is V itself, with no refinement, because the height does not
  // depend on the angle.
  s.first.uv[1] = abc[2];
  return true;
}

bool extrude(Search &s) {
  auto *e = static_cast<const kglExtrudeData *>(s.surface->data);
  double D2 = kmdVectorDot(e->direction, e->direction);
  if (!(D2 > 0) || !e->curve) return false;
  double midU = s.middle(0), v, C[3], d[3];
  if (s.seeded) {
    v = s.ref[1];
  } else {
    if (kglCurveGetPoint(e->curve, midU, C) != 0) return false;
    kmdVectorSubtract(d, s.P, C);
    // Dividing by the squared length gives V in units of the direction: with a direction of length
    // 2 and a height of 6, it is 12 / 4 = 3.
    v = kmdVectorDot(d, e->direction) / D2;
  }
  double target[3], t, Q[3];
  // The point is slid back along the sweep by the guessed V so that it comes near the profile,
  // where a curve search can find U.
  for (int c = 0; c < 3; c++) target[c] = s.P[c] - v * e->direction[c];
  if (kglCurveFindPoint(e->curve, s.seeded ? &s.ref[0] : nullptr, target, &t, Q) >= 1) {
    kmdVectorSubtract(d, s.P, Q);
    s.first.uv[0] = t;
    // V is measured again from the profile point just found, since the first value was based on
    // the seed or on the profile's middle.
    s.first.uv[1] = kmdVectorDot(d, e->direction) / D2;
  } else {
    s.first.uv[0] = s.seeded ? s.ref[0] : midU;
    s.first.uv[1] = s.seeded ? s.ref[1] : v;
  }
  // The profile need not be flat or perpendicular to the sweep, so U found for a guessed V is an
  // approximation that the refinement has to improve.
  s.refine = true;
  return true;
}

bool plane(Search &s) {
  auto *p = static_cast<const kglPlaneData *>(s.surface->data);
  double d[3];
  kmdVectorSubtract(d, s.P, p->origin);
  // The normal equations of the projection onto both axes, so the axes may be skewed and of any
  // length. With perpendicular axes, X of length 2 and a point 6 along it, U is 12 / 4 = 3.
  // Parallel axes give no answer.
  double m[2][2] = {{kmdVectorDot(p->axisX, p->axisX), kmdVectorDot(p->axisX, p->axisY)},
                    {kmdVectorDot(p->axisX, p->axisY), kmdVectorDot(p->axisY, p->axisY)}};
  double rhs[2] = {kmdVectorDot(d, p->axisX), kmdVectorDot(d, p->axisY)};
  return solve2(m, rhs, s.first.uv);
}

bool revolve(Search &s) {
  auto *r = static_cast<const kglRevolveData *>(s.surface->data);
  if (!r->curve) return false;
  double RxA[3], abc[3];
  kmdVectorCross(RxA, r->planeNormal, r->axis);
  if (!local(r->point, RxA, r->planeNormal, r->axis, s.P, abc)) return false;
  double rho = std::hypot(abc[0], abc[1]), u, radial[3] = {0, 0, 0};
  if (rho > 0) {
    u = std::atan2(abc[1] / rho, abc[0] / rho);
    // The point is turned about the axis into the profile's plane by keeping its height and
    // distance and dropping its angle. That leaves a search on one curve.
    for (int c = 0; c < 3; c++) radial[c] = rho * RxA[c];
    if (s.seeded && r->bothSides) {
      u = nearTurn(u, s.ref[0]);
      for (double turn : {-1.0, 1.0})
        if (turn * (u - s.ref[0]) > kPi / 2) {
          u -= turn * kPi;
          ikglScale3(radial, -1);
        }
    }
    if (rho <= s.tol) {
      s.bits |= KGL_FIND_U_UNDETERMINED;
      if (s.seeded) u = s.ref[0];
    }
  } else {
    // Exactly on the axis radial stays zero, so the profile is searched at the axis point itself
    // and no mirrored search is needed.
    u = s.seeded ? s.ref[0] : 0;
    s.bits |= KGL_FIND_U_UNDETERMINED;
  }
  double profile[3], t, Q[3];
  for (int c = 0; c < 3; c++) profile[c] = r->point[c] + abc[2] * r->axis[c] + radial[c];
  const double *seed = s.seeded ? &s.ref[1] : nullptr;
  bool found = kglCurveFindPoint(r->curve, seed, profile, &t, Q) >= 1;
  double v = t;
  // The opposite side is tried when the first search failed, or when an unseeded search could have
  // an answer on both sides. With a seed the side has already been settled above.
  if (rho > 0 && (!found || (r->bothSides && !s.seeded))) {
    double mirror[3], t2;
    // Taking the arm off twice carries the point straight across the axis, still in the profile's
    // plane.
    for (int c = 0; c < 3; c++) mirror[c] = profile[c] - 2 * radial[c];
    bool mirrored = kglCurveFindPoint(r->curve, seed, mirror, &t2, Q) >= 1;
    if (!found && !mirrored) return false;
    if (!found) {
      // The hit is on the opposite side alone, so the half turn in U goes together with the
      // parameter found there.
      u += kPi;
      v = t2;
      found = true;
    } else if (mirrored) {
      // Both sides have a hit, so both are kept; orderCandidates decides later which is the nearer
      // one.
      s.addSecond(nearTurn(u + kPi, s.ref[0]), t2);
      s.bits |= KGL_FIND_SECOND;
    }
  }
  if (!found) return false;
  s.first.uv[0] = nearTurn(u, s.ref[0]);
  s.first.uv[1] = v;
  s.refine = true;
  return true;
}

// The fraction of a ruled surface's rail at its parameter t.
double railFraction(const kglCurve *curve, double t) {
  double span = curve->t1 - curve->t0;
  // The inverse of the step from a surface's U to a rail's parameter: t = 4 on a rail from 2 to 6
  // gives 0.5. A rail without length returns t itself and avoids dividing by zero.
  return span != 0 ? (t - curve->t0) / span : t;
}

bool ruled(Search &s) {
  auto *r = static_cast<const kglRuledData *>(s.surface->data);
  s.refine = true;
  // The seed is taken as the start without any rail search; the refinement works on from there.
  if (s.seeded) {
    s.first.uv[0] = s.ref[0];
    s.first.uv[1] = s.ref[1];
    return true;
  }
  double t1 = 0, t2 = 0, Q1[3], Q2[3];
  bool on1 = r->curve1 && kglCurveFindPoint(r->curve1, nullptr, s.P, &t1, Q1) >= 1;
  bool on2 = r->curve2 && kglCurveFindPoint(r->curve2, nullptr, s.P, &t2, Q2) >= 1;
  const double *v = s.range(1);
  double s1 = on1 ? railFraction(r->curve1, t1) : 0, s2 = on2 ? railFraction(r->curve2, t2) : 0;
  if (on1 && on2) {
    double e[3], d[3];
    kmdVectorSubtract(e, Q2, Q1);
    kmdVectorSubtract(d, s.P, Q1);
    // f is where P falls between the nearest points of the two rails. With fractions 0.2 and 0.4
    // and f = 0.5 the start is U = 0.3 at the middle of V. If the two points coincide, halfway is
    // as good as any other value.
    double l2 = kmdVectorDot(e, e), f = l2 > 0 ? kmdVectorDot(e, d) / l2 : 0.5;
    s.first.uv[0] = s1 + f * (s2 - s1);
    s.first.uv[1] = v[0] + f * (v[1] - v[0]);
  } else if (on1 || on2) {
    // With one rail found the start is on that rail, which lies at the start of V for the first
    // and at its end for the second.
    s.first.uv[0] = on1 ? s1 : s2;
    s.first.uv[1] = on1 ? v[0] : v[1];
  } else {
    // Neither rail gave a point, so the middle of the surface serves as the start and the
    // refinement does the rest.
    s.first.uv[0] = s.middle(0);
    s.first.uv[1] = s.middle(1);
  }
  return true;
}

bool sphere(Search &s) {
  auto *c = static_cast<const kglFrameData *>(s.surface->data);
  double abc[3];
  if (!local(c->origin, c->axisX, c->axisY, c->axisZ, s.P, abc)) return false;
  double u, v;
  if (abc[0] == 0 && abc[1] == 0) {
    // From the centre the direction is undefined, and for a true sphere the whole surface is
    // equally far, so the search fails.
    if (abc[2] == 0) return false; // the centre
    v = abc[2] > 0 ? kPi / 2 : -kPi / 2;
    u = s.seeded ? s.ref[0] : 0;
    s.bits |= KGL_FIND_U_UNDETERMINED;
  } else {
    ikglNormalise3(abc);
    u = std::atan2(abc[1], abc[0]);
    // Rounding in the normalised vector can exceed 1 by a little, where asin would give NaN.
    v = std::asin(std::clamp(abc[2], -1.0, 1.0));
    if (std::fabs(abc[2]) > 0.9998) {
      // x is close to the angle left to the pole, made positive by the sign of abc[2]. Times the
      // length of axisZ it is a distance along the surface; within 100 tolerances the longitude is
      // too uncertain to use and the seed's is kept.
      double x = ((abc[2] > 0 ? kPi / 2 : -kPi / 2) - v) / abc[2];
      if (10000 * s.tol2 >= kmdVectorDot(c->axisZ, c->axisZ) * x * x) {
        s.bits |= KGL_FIND_U_UNDETERMINED;
        if (s.seeded) u = s.ref[0];
      }
    }
  }
  v = nearTurn(v, s.ref[1]);
  const double *vr = s.range(1);
  // e is how far V lies outside its range, negative when inside.
  double e = std::max(vr[0] - v, v - vr[1]);
  if (e > 0) {
    // The same point is reached over the pole, with V = pi - v and U half a turn on. For a V range
    // from 1.6 to 3.1, v = 0.5 misses by 1.1 while the other value, about 2.64, lies inside and is
    // taken.
    double other = nearTurn(kPi - v, s.ref[1]);
    if (vr[0] - other < e && other - vr[1] < e) {
      v = other;
      u += kPi;
    }
  }
  s.first.uv[0] = nearTurn(u, s.ref[0]);
  s.first.uv[1] = v;
  return true;
}

// The torus's v for a radial offset w at angle u, brought near the
// reference; false when the minor frame is singular.
bool torusV(const kglTorusData *t, double w, double c, double ref, double &v) {
  // The minor frame is given for U = 0, so the offset from the tube's centre is set up in that
  // position before it is solved for the frame's coefficients.
  double rhs[3], abc[3];
  for (int k = 0; k < 3; k++) rhs[k] = w * t->unitMajorX[k] + c * t->majorAxisZ[k];
  if (!ikglSolve3(t->minorAxisX, t->minorAxisY, t->minorAxisZ, rhs, abc)) return false;
  double length = std::hypot(abc[0], abc[1]);
  // A point on the tube's centre line has no direction; V becomes 0 and the length of 1 avoids a
  // division by zero.
  if (length == 0) length = 1;
  v = (abc[0] == 0 && abc[1] == 0) ? 0 : std::atan2(abc[1] / length, abc[0] / length);
  v = nearTurn(v, ref);
  return true;
}

// The major radius in the direction of angle u.
double majorRadius(const kglTorusData *t, double u) {
  double x = kmdVectorLength(t->majorAxisX), y = kmdVectorLength(t->majorAxisY);
  // With axes of equal length the radius is the same at every angle, so no trigonometry is needed.
  if (x == y) return x;
  double su = std::sin(u), cu = std::cos(u);
  return x * y / std::sqrt(su * su * y * y + cu * cu * x * x);
}

bool torus(Search &s) {
  auto *t = static_cast<const kglTorusData *>(s.surface->data);
  double abc[3];
  if (!local(t->origin, t->majorAxisX, t->majorAxisY, t->majorAxisZ, s.P, abc)) return false;
  double rho = std::hypot(abc[0], abc[1]), k = t->spindleCos, u, sign = 1;
  // rho is in units of the major axes, so 1 is the centre of the tube. On a torus whose tube
  // reaches the axis, a very small rho is treated as lying on it, since its angle would be noise.
  bool spindle = k <= 1, onAxis = rho == 0 || (spindle && rho < 1.5e-9);
  bool second = false;
  if (onAxis) {
    u = s.seeded ? s.ref[0] : 0;
    s.bits |= KGL_FIND_U_UNDETERMINED;
  } else {
    u = angleOf(abc[0], abc[1]);
  }
  if (spindle && !onAxis) {
    // The mean squared length of the two minor axes stands for the squared tube radius.
    double q =
        (kmdVectorDot(t->minorAxisX, t->minorAxisX) + kmdVectorDot(t->minorAxisY, t->minorAxisY)) /
        2;
    double Ca[3], Cb[3];
    for (int c = 0; c < 3; c++) {
      double r = std::cos(u) * t->majorAxisX[c] + std::sin(u) * t->majorAxisY[c];
      // When the tube crosses the axis, a point at angle u may belong to the tube section on its
      // own side or to the one opposite. Ca and Cb are the centres of those two sections.
      Ca[c] = t->origin[c] + r;
      Cb[c] = t->origin[c] - r;
    }
    double da = std::fabs(kmdPointDistanceSquared(s.P, Ca) - q),
           db = std::fabs(kmdPointDistanceSquared(s.P, Cb) - q);
    double tol2 = s.tol2;
    if (!s.seeded) {
      // Comparing squared distances with the squared radius shows which section fits. The opposite
      // one is chosen outright when the near one misses and is over 10000 times worse; otherwise,
      // if the opposite one is at all comparable, it is kept as a second answer.
      if (da > tol2 && da > 10000 * db) {
        u += kPi;
        sign = -1;
      } else if (db < tol2 || db < 10000 * da) {
        second = true;
      }
    } else if ((long)std::trunc(std::fabs(u - s.ref[0]) / kPi + 0.5) % 2 == 1) {
      u += kPi;
      sign = -1;
    }
  }
  u = nearTurn(u, s.ref[0]);
  // The offset from the tube's centre, outwards positive. With rho = 1.2 and a major radius of 10
  // it is 2; seen from the opposite section the same point is at -1.2 and the offset is -22.
  double w = (sign * rho - 1) * majorRadius(t, u), v;
  if (!torusV(t, w, abc[2], s.ref[1], v)) return false;
  s.first.uv[0] = u;
  s.first.uv[1] = v;
  if (second) {
    double u2 = nearTurn(u + kPi, s.ref[0]), v2;
    // The second answer takes the opposite sign of rho at half a turn further on. If its minor
    // frame cannot be solved, the first answer stands alone.
    if (torusV(t, (-sign * rho - 1) * majorRadius(t, u2), abc[2], s.ref[1], v2)) {
      s.addSecond(u2, v2);
      s.bits |= KGL_FIND_SECOND;
    }
  }
  return true;
}

// Moves x by whole periods until it lies within half a period of r.
double nearPeriod(double x, double r, double period) {
  // Directions that are not closed pass a period of 0 and keep their value; a loop stepping by 0
  // would not end.
  if (!(period > 0)) return x;
  while (x - r < -period / 2) x += period;
  while (x - r > period / 2) x -= period;
  return x;
}

double knotPeriod(const knrbKnots *knots) {
  return knots->knots[knots->count - 1] - knots->knots[0];
}

bool nurb(Search &s) {
  auto *n = static_cast<knrbSurface *>(s.surface->data);
  const knrbKnots *knots[2] = {n->uKnots, n->vKnots};
  double period[2] = {s.closed(0) ? knotPeriod(knots[0]) : 0,
                      s.closed(1) ? knotPeriod(knots[1]) : 0};
  double seed[2] = {s.ref[0], s.ref[1]};
  for (int d = 0; d < 2; d++)
    if (s.seeded && period[d] > 0) {
      double lo = knots[d]->knots[0];
      // fmod keeps the sign of its argument, so the period is added and the remainder taken again.
      // For knots from 0 to 1, a seed of -0.25 first gives -0.25 and then 0.75.
      seed[d] = lo + std::fmod(std::fmod(seed[d] - lo, period[d]) + period[d], period[d]);
    }
  int r = knrbSurfaceFindPoint(n, s.tol, s.seeded ? seed : nullptr, s.P, s.first.uv, s.first.point,
                               s.second.uv, s.second.point);
  if (r <= 0) return false;
  // A result that is not close enough serves as the start of a refinement. Its distance bits are
  // dropped below, as they would no longer be true afterwards.
  if (r & (KGL_FIND_FAR | KGL_FIND_VERY_FAR)) s.refine = true;
  s.bits |= r & ~(KGL_FIND_FAR | KGL_FIND_VERY_FAR);
  s.hasSecond = r & KGL_FIND_SECOND;
  Candidate *both[2] = {&s.first, &s.second};
  for (int d = 0; d < 2; d++) {
    bool undetermined = r & (d ? KGL_FIND_V_UNDETERMINED : KGL_FIND_U_UNDETERMINED);
    // The search worked inside the knot span, so both answers are moved back to the repetition
    // near the seed, or near the middle of the range without one. This is done even when there is
    // no second answer, as hasSecond decides whether it is used.
    for (Candidate *c : both) {
      if (s.seeded && undetermined)
        c->uv[d] = s.ref[d];
      else if (period[d] > 0)
        c->uv[d] = nearPeriod(c->uv[d], s.seeded ? s.ref[d] : s.middle(d), period[d]);
    }
  }
  return true;
}

bool closedForm(Search &s) {
  switch (s.surface->type) {
    case KGL_SURFACE_CONE:
      return cone(s);
    case KGL_SURFACE_CYLINDER:
      return cylinder(s);
    case KGL_SURFACE_EXTRUDE:
      return extrude(s);
    case KGL_SURFACE_NURB:
      return nurb(s);
    case KGL_SURFACE_PLANE:
      return plane(s);
    case KGL_SURFACE_REVOLVE:
      return revolve(s);
    case KGL_SURFACE_RULED:
      return ruled(s);
    case KGL_SURFACE_SPHERE:
      return sphere(s);
    // The torus is what remains: kglSurfaceFindPoint has already turned away types outside the
    // known ones.
    default:
      return torus(s);
  }
}

// ---- the refinement ----

struct Refinement {
  const kglSurface *surface;
  const double *P;
  // Trial points are clamped to these. They reach beyond the surface's own range in closed and
  // unbounded directions.
  double lo[2], hi[2]; // working ranges
  // Also the largest Gauss-Newton step allowed in each direction.
  double half[2];      // half ranges
  double reference[2]; // for the sign of the finite-difference steps
  // The current best pair, its surface point and its squared distance to P. The three belong
  // together and change just when a trial is accepted.
  double uv[2], Q[3], t;
  double E[2]; // finite-difference steps
  double tol2;
  // Held squared, and tested with a strict comparison, so a value of 0 switches this ending off.
  double enough2; // a point nearer than this ends the refinement too
};

int evaluate(const Refinement &r, const double uv[2], double out[3]) {
  return kglSurfaceGetPoint(r.surface, uv, out) == 0 ? 0 : -1;
}

// The Gauss-Newton step of state 1 and what its later corrections need.
struct Gauss {
  // Displacements of the surface point over the finite steps E, not derivatives. Solutions in
  // terms of them are therefore multiplied by E to become parameter steps. aa and bb are their
  // squared lengths.
  double a[3], b[3], aa, bb;
  double step[2];
  int coordinates; // 2, or 1 for a one-coordinate step (which one in axis)
  int axis;
};

int gaussNewton(Refinement &r, bool firstPass, Gauss &g) {
  for (int d = 0; d < 2; d++) {
    // The probe steps towards the reference, so that at the edge of a bounded range it goes
    // inwards and does not leave the surface.
    double sign = r.uv[d] > r.reference[d] ? -1 : 1;
    double size = std::fabs(r.E[d]);
    if (!firstPass) {
      double x2 = d ? g.bb : g.aa;
      // Later probes are sized to move the surface by about half the remaining distance. A step of
      // 0.1 that moved it by 2, with 1 left to go, becomes 0.025. The cap is a tenth of the half
      // range. aa and bb come from the previous pass, which is why the first pass skips this.
      if (x2 > 0) size = std::min(std::fabs(0.5 * size * std::sqrt(r.t / x2)), 0.1 * r.half[d]);
    }
    r.E[d] = sign * size;
  }
  double ua[2] = {r.uv[0] + r.E[0], r.uv[1]}, ub[2] = {r.uv[0], r.uv[1] + r.E[1]}, Sa[3], Sb[3];
  if (evaluate(r, ua, Sa) != 0 || evaluate(r, ub, Sb) != 0) return -1;
  kmdVectorSubtract(g.a, Sa, r.Q);
  kmdVectorSubtract(g.b, Sb, r.Q);
  double res[3];
  kmdVectorSubtract(res, r.P, r.Q);
  g.aa = kmdVectorDot(g.a, g.a);
  g.bb = kmdVectorDot(g.b, g.b);
  double ar = kmdVectorDot(g.a, res), br = kmdVectorDot(g.b, res);
  if (g.aa > 0 && g.bb > 0) {
    // The least-squares solution in the tangent plane. Parallel displacements make it singular and
    // end the refinement with the point reached so far.
    double ab = kmdVectorDot(g.a, g.b), m[2][2] = {{g.aa, ab}, {ab, g.bb}}, rhs[2] = {ar, br}, x[2];
    if (!solve2(m, rhs, x)) return KGL_FIND_FAR;
    g.step[0] = x[0] * r.E[0];
    g.step[1] = x[1] * r.E[1];
    g.coordinates = 2;
  } else if (g.aa > 0) {
    // One displacement vanishes, as U does at the pole of a sphere, so the step is taken along the
    // other coordinate alone.
    g.step[0] = ar * r.E[0] / g.aa;
    g.step[1] = 0;
    g.coordinates = 1;
    g.axis = 0;
  } else if (g.bb > 0) {
    g.step[0] = 0;
    g.step[1] = br * r.E[1] / g.bb;
    g.coordinates = 1;
    g.axis = 1;
  } else {
    return KGL_FIND_FAR;
  }
  // Where the surface is nearly flat against the residual the solution can be huge, so a step is
  // held to half the range.
  for (int d = 0; d < 2; d++) g.step[d] = std::clamp(g.step[d], -r.half[d], r.half[d]);
  return 0;
}

// (r . delta) / |delta|^2, 0 when delta is zero.
double projection(const double res[3], const double delta[3]) {
  double d2 = kmdVectorDot(delta, delta);
  return d2 > 0 ? kmdVectorDot(res, delta) / d2 : 0;
}

// States 2 to 6: the step after a rejected trial (the last step taken from
// the current point); 0, KGL_FIND_FAR when the state has no step, -1 when the surface
// cannot be evaluated. State 4 without a usable scale moves on to 5.
int correction(const Refinement &r, const Gauss &g, const double lastStep[2], const double res[3],
               int &state, double step[2]) {
  // The rejected trial is evaluated again from the step that led to it, and its own residual shows
  // what the Gauss-Newton step got wrong.
  double trialUv[2] = {r.uv[0] + lastStep[0], r.uv[1] + lastStep[1]}, rejected[3], rr[3], delta[3];
  if (evaluate(r, trialUv, rejected) != 0) return -1;
  kmdVectorSubtract(rr, r.P, rejected);
  kmdVectorSubtract(delta, rejected, r.Q);
  // The best fraction of the way from the current point to the rejected one. If the move was 2
  // long and the residual reaches 0.5 along it, f is 0.25.
  double f = projection(res, delta);
  double ar = kmdVectorDot(g.a, rr), br = kmdVectorDot(g.b, rr);
  step[0] = g.step[0];
  step[1] = g.step[1];
  if (state == 2 || state == 3) {
    if (g.coordinates == 1) {
      // With a single coordinate there is nothing to correct sideways. State 2 shortens the step,
      // and a further rejection ends the refinement.
      if (state == 3 || f == 0) return KGL_FIND_FAR;
      step[0] *= f;
      step[1] *= f;
      return 0;
    }
    // State 2 corrects the coordinate whose displacement accounts for less of the residual left at
    // the rejected point; state 3 corrects the other one.
    bool alongU = (g.bb > 0 ? br * br / g.bb : 0) > (g.aa > 0 ? ar * ar / g.aa : 0);
    if (state == 3) alongU = !alongU;
    if (alongU && g.aa > 0)
      step[0] += ar * r.E[0] / g.aa;
    else if (!alongU && g.bb > 0)
      step[1] += br * r.E[1] / g.bb;
    return 0;
  }
  // State 4 keeps the direction of the Gauss-Newton step and scales it to the best fraction.
  if (state == 4 && f != 0) {
    step[0] *= f;
    step[1] *= f;
    return 0;
  }
  // state is the caller's variable, so the next rejection goes on to 6 and state 5 is not tried
  // twice.
  if (state == 4) state = 5;
  double ar0 = kmdVectorDot(g.a, res), br0 = kmdVectorDot(g.b, res);
  double ka = g.aa > 0 ? ar0 * ar0 / g.aa : 0, kb = g.bb > 0 ? br0 * br0 / g.bb : 0;
  // States 5 and 6 drop the combined step and move along one coordinate from the current point,
  // first the one that promises the larger gain, then the other.
  bool alongU = ka >= kb;
  if (state == 6) alongU = !alongU;
  step[0] = alongU && g.aa > 0 ? ar0 * r.E[0] / g.aa : 0;
  step[1] = !alongU && g.bb > 0 ? br0 * r.E[1] / g.bb : 0;
  return 0;
}

} // namespace

// Accepted steps alternate between repeating the last move and a Gauss-Newton step; rejected ones
// work through the corrections. Returns 0 when close enough and KGL_FIND_FAR when it stalls, both
// with the best point filled in, and -1 with out and Q untouched if the surface cannot be
// evaluated. start is read before out is written, so they may be the same array.
int ikglSurfaceRefinePoint(const kglSurface *surface, const double start[2], const double P[3],
                           double out[2], double Q[3], const kglTessSettings *settings,
                           double enough) {
  Refinement r{};
  r.surface = surface;
  r.P = P;
  r.tol2 = ikglToleranceSquared(settings);
  r.enough2 = enough * enough;
  const uint32_t closedBits[2] = {U_CLOSED, V_CLOSED},
                 unboundedBits[2] = {U_UNBOUNDED, V_UNBOUNDED};
  for (int d = 0; d < 2; d++) {
    const double *range = d ? surface->rangeV : surface->rangeU;
    r.half[d] = (range[1] - range[0]) / 2;
    r.uv[d] = start[d];
    if (surface->flags & closedBits[d]) {
      double period = range[1] - range[0];
      // A closed direction may move a whole period either way, so the search can cross the seam
      // without being stopped there.
      r.lo[d] = start[d] - period;
      r.hi[d] = start[d] + period;
      r.reference[d] = start[d];
    } else if (surface->flags & unboundedBits[d]) {
      r.lo[d] = -KGL_NOT_SET;
      r.hi[d] = KGL_NOT_SET;
      r.reference[d] = start[d];
    } else {
      r.lo[d] = range[0];
      r.hi[d] = range[1];
      r.uv[d] = std::clamp(start[d], range[0], range[1]);
      // From the middle of the range, probes at either end point inwards.
      r.reference[d] = 0.5 * (range[0] + range[1]);
    }
    // The first probes measure a twentieth of the range; later ones adapt to the distance that
    // remains.
    r.E[d] = 0.1 * r.half[d];
  }
  if (evaluate(r, r.uv, r.Q) != 0) return -1;
  r.t = kmdPointDistanceSquared(P, r.Q);
  auto finish = [&](int result) {
    out[0] = r.uv[0];
    out[1] = r.uv[1];
    ikglCopy3(Q, r.Q);
    return result;
  };
  // A start that is merely within tolerance does not stop here; it gets one attempt at improvement
  // first.
  if (r.t == 0 || r.t < r.enough2) return finish(0);
  Gauss g{};
  double lastStep[2] = {0, 0}, lastDelta[3] = {0, 0, 0};
  int state = 1, budget = 100;
  bool firstPass = true, firstTrial = true;
  while (true) {
    if (budget-- <= 0) return finish(KGL_FIND_FAR);
    double step[2], res[3];
    kmdVectorSubtract(res, P, r.Q);
    if (state == 0) {
      // Tries the last move again, scaled by how much of the residual lies along it. After a move
      // of 1 with 0.5 left in the same direction, half that move is tried without any new probes.
      double j = projection(res, lastDelta);
      // The repeat is given up when it would gain next to nothing or would leave the working
      // range; the same pass then goes on with a Gauss-Newton step.
      bool ok = kmdVectorDot(lastDelta, lastDelta) > 0 && std::fabs(j) > 0.01;
      for (int d = 0; d < 2 && ok; d++) {
        double next = r.uv[d] + j * lastStep[d];
        ok = !(next > r.hi[d] && j * lastStep[d] > 0) && !(next < r.lo[d] && j * lastStep[d] < 0);
      }
      if (!ok)
        state = 1;
      else
        step[0] = j * lastStep[0], step[1] = j * lastStep[1];
    }
    if (state == 1) {
      int gn = gaussNewton(r, firstPass, g);
      firstPass = false;
      if (gn != 0) return gn < 0 ? -1 : finish(gn);
      step[0] = g.step[0];
      step[1] = g.step[1];
    } else if (state >= 2) {
      int c = correction(r, g, lastStep, res, state, step);
      if (c != 0) return c < 0 ? -1 : finish(c);
    }
    // The trial, clamped into the working ranges.
    double trial[2];
    for (int d = 0; d < 2; d++) trial[d] = std::clamp(r.uv[d] + step[d], r.lo[d], r.hi[d]);
    // Clamping may have shortened the step, so it is measured again; the corrections and the next
    // repeat rely on the move really made.
    step[0] = trial[0] - r.uv[0];
    step[1] = trial[1] - r.uv[1];
    bool rejected;
    double S[3];
    if (step[0] == 0 && step[1] == 0) {
      // A Gauss-Newton step clamped to nothing means the point is held at an edge, and this ends
      // the search. For the other states it counts as a rejection, so the next one gets its turn.
      if (state == 1) return finish(KGL_FIND_FAR);
      rejected = true;
    } else {
      if (evaluate(r, trial, S) != 0) return -1;
      // A trial must be strictly nearer. The negated form also rejects a distance that is NaN.
      rejected = !(kmdPointDistanceSquared(P, S) < r.t);
    }
    lastStep[0] = step[0];
    lastStep[1] = step[1];
    if (!rejected) {
      double N = kmdPointDistanceSquared(P, S);
      kmdVectorSubtract(lastDelta, S, r.Q);
      r.uv[0] = trial[0];
      r.uv[1] = trial[1];
      ikglCopy3(r.Q, S);
      firstTrial = false;
      if (N <= r.tol2 || N < r.enough2) return finish(0);
      // The trial was an improvement but far below the tolerance, so going on would spend the
      // budget without arriving. The improved point is kept.
      if (r.t - N < 1e-4 * r.tol2) return finish(KGL_FIND_FAR);
      r.t = N;
      // A successful repeat is followed by a fresh Gauss-Newton step, any other success by a
      // repeat of that move.
      state = state == 0 ? 1 : 0;
      continue;
    }
    if (firstTrial) {
      firstTrial = false;
      // The very first trial failed. A start within tolerance is accepted as it is; otherwise the
      // search begins again with probes a tenth as long, which follow a strongly curved surface
      // more closely.
      if (r.t <= r.tol2) return finish(0);
      state = 1;
      budget = 99;
      firstPass = true;
      r.E[0] *= 0.1;
      r.E[1] *= 0.1;
      continue;
    }
    if (state == 6) return finish(KGL_FIND_FAR);
    // A rejected repeat moves on to a Gauss-Newton step and a rejected Gauss-Newton step to the
    // first correction.
    state++;
  }
}

namespace {

// The candidates' order and the NURBS seam merge (second candidates).
void orderCandidates(Search &s) {
  // A millionth of each range serves as the margin for comparing parameters and for testing
  // whether a pair is inside.
  double band[2] = {(s.range(0)[1] - s.range(0)[0]) * 1e-6, (s.range(1)[1] - s.range(1)[0]) * 1e-6};
  if (s.surface->type == KGL_SURFACE_NURB) {
    auto *n = static_cast<const knrbSurface *>(s.surface->data);
    const knrbKnots *knots[2] = {n->uKnots, n->vKnots};
    for (int d = 0; d < 2; d++) {
      if (!s.closed(d)) continue;
      int o = 1 - d;
      double period = knotPeriod(knots[d]);
      double *a = s.first.uv, *b = s.second.uv;
      if (!(std::fabs(a[o] - b[o]) < band[o] && std::fabs(a[d] - b[d]) - period < band[d]))
        continue;
      double mid[2];
      // Adding the period before halving puts the middle across the seam and not across the
      // surface. For 0.05 and 0.95 with period 1 it is 1, where a plain mean would give 0.5.
      mid[d] = (a[d] + b[d] + period) / 2;
      mid[o] = (a[o] + b[o]) / 2;
      double Pm[3];
      if (kglSurfaceGetPoint(s.surface, mid, Pm) != 0) break;
      double dm = kmdPointDistanceSquared(s.P, Pm);
      // If the point at the seam is at least as near as both answers, they were two approaches to
      // one solution and are replaced by it.
      if (dm <= kmdPointDistanceSquared(s.P, s.first.point) &&
          dm <= kmdPointDistanceSquared(s.P, s.second.point)) {
        double lastKnot = knots[d]->knots[knots[d]->count - 1], firstKnot = knots[d]->knots[0];
        bool moved = mid[d] > lastKnot;
        if (moved) mid[d] -= period;
        Candidate seam = s.second;
        s.first.uv[0] = mid[0];
        s.first.uv[1] = mid[1];
        ikglCopy3(s.first.point, Pm);
        s.second.uv[o] = mid[o];
        // The second answer is put at one end of the knots. In the example above the first stays
        // at 1 and the second becomes 0, the two names of the same seam point.
        s.second.uv[d] = moved ? lastKnot : firstKnot;
        if (kmdPointDistanceSquared(s.P, seam.point) < dm) {
          s.first.uv[d] = moved ? firstKnot : lastKnot;
          ikglCopy3(s.first.point, seam.point);
        }
      }
      break;
    }
  }
  auto inside = [&](const Candidate &c) {
    for (int d = 0; d < 2; d++)
      if (c.uv[d] < s.range(d)[0] - band[d] || c.uv[d] > s.range(d)[1] + band[d]) return false;
    return true;
  };
  if (inside(s.second) &&
      (kmdPointDistanceSquared(s.P, s.second.point) < kmdPointDistanceSquared(s.P, s.first.point) ||
       !inside(s.first)))
    std::swap(s.first, s.second);
}

// The range handling and the result bits.
int finishResult(Search &s, double uv[2], double Q[3], double *uv2, double *Q2) {
  double band[2] = {(s.range(0)[1] - s.range(0)[0]) * 1e-6, (s.range(1)[1] - s.range(1)[0]) * 1e-6};
  // Per direction: 0 none, 1 near start, 2 at start, 3 near end, 4 at end.
  int mark[2] = {0, 0};
  // p refers to the first candidate itself, so clamping and snapping below change the pair that is
  // evaluated.
  double *p = s.first.uv;
  for (int d = 0; d < 2; d++) {
    const double *range = s.range(d);
    bool loose = s.closed(d) || s.unbounded(d);
    for (int end = 0; end < 2; end++) {
      // Positive inside the range, negative outside it.
      double gap = end ? range[1] - p[d] : p[d] - range[0];
      if (!(gap < band[d])) continue;
      if (gap > 0)
        mark[d] = end ? 3 : 1;
      else if (gap == 0)
        mark[d] = end ? 4 : 2;
      else if (loose)
        mark[d] = -gap < band[d] ? (end ? 3 : 1) : 0;
      else {
        // A bounded direction has no surface beyond its end, so the value is moved onto the end.
        p[d] = range[end];
        mark[d] = end ? 4 : 2;
      }
      break;
    }
    // The marks for lying exactly at an end serve to report the matching pair across a seam. A
    // direction that is not closed has no such pair, and a seed has already chosen between them.
    if ((mark[d] == 2 || mark[d] == 4) && (s.seeded || !s.closed(d))) mark[d] = 0;
  }
  // Evaluated after the clamping above, which may have changed the pair.
  if (kglSurfaceGetPoint(s.surface, p, s.first.point) != 0) return -1;
  if (mark[0] % 2 == 1 || mark[1] % 2 == 1) {
    double snapped[2] = {p[0], p[1]}, S[3];
    for (int d = 0; d < 2; d++)
      if (mark[d] % 2 == 1) snapped[d] = s.range(d)[mark[d] == 1 ? 0 : 1];
    if (kglSurfaceGetPoint(s.surface, snapped, S) == 0 &&
        kmdPointDistanceSquared(s.P, S) < kmdPointDistanceSquared(s.P, s.first.point)) {
      p[0] = snapped[0];
      p[1] = snapped[1];
      ikglCopy3(s.first.point, S);
      for (int d = 0; d < 2; d++)
        if (!s.seeded && !s.hasSecond && s.closed(d) && mark[d] % 2 == 1) mark[d]++;
    }
  }
  int bits = s.bits & ~(KGL_FIND_SECOND | KGL_FIND_FAR | KGL_FIND_VERY_FAR);
  bits |= KGL_FIND_FOUND;
  double d2 = kmdPointDistanceSquared(s.P, s.first.point), tol2 = s.tol2;
  // Far means beyond the tolerance, very far beyond ten times it, as the squared limit is 100
  // times. With a tolerance of 0.01, a distance of 0.05 sets one bit and 0.2 sets both.
  if (d2 > tol2) bits |= d2 > 100 * tol2 ? KGL_FIND_FAR | KGL_FIND_VERY_FAR : KGL_FIND_FAR;
  uv[0] = p[0];
  uv[1] = p[1];
  ikglCopy3(Q, s.first.point);
  bool atMark = mark[0] == 2 || mark[0] == 4 || mark[1] == 2 || mark[1] == 4;
  if (s.hasSecond) {
    bits |= KGL_FIND_SECOND;
    // uv2 and Q2 are optional; the bit tells of a second answer even when the caller passes
    // neither.
    if (uv2) uv2[0] = s.second.uv[0], uv2[1] = s.second.uv[1];
    if (Q2) ikglCopy3(Q2, s.second.point);
  } else if (atMark) {
    bits |= KGL_FIND_SECOND;
    double other[2] = {p[0], p[1]};
    for (int d = 0; d < 2; d++)
      if (mark[d] == 2 || mark[d] == 4) other[d] = s.range(d)[mark[d] == 2 ? 1 : 0];
    if (uv2) uv2[0] = other[0], uv2[1] = other[1];
    if (Q2) ikglCopy3(Q2, s.first.point);
  }
  return bits;
}

} // namespace

// Returns -1 on failure, else a set of bits that includes KGL_FIND_FOUND. A closed form gives the
// start, the refinement improves it where needed, two answers are put in order, and finishResult
// fits the pair to the ranges. A distant answer still counts as found, so callers must look at the
// distance bits.
int kglSurfaceFindPoint(const kglSurface *surface, const double *seed, const double P[3],
                        double uv[2], double Q[3], double *uv2, double *Q2,
                        const kglTessSettings *settings) {
  if (!surface || !P || !uv || !Q) return -1;
  if (surface->type < KGL_SURFACE_CONE || surface->type > KGL_SURFACE_TORUS || !surface->data) {
    kpgError(KGL_ERR_SURFACE_FIND_TYPE, 2, "kglSurfaceFindPoint Bad type %d\n", surface->type);
    return -1;
  }
  // The initialisers follow the order of the fields in Search, so adding or moving a field there
  // means changing this line.
  Search s{
      surface, P, seed != nullptr, {0, 0}, ikglTolerance(settings), ikglToleranceSquared(settings)};
  for (int d = 0; d < 2; d++) {
    if (!seed) {
      s.ref[d] = s.middle(d);
      continue;
    }
    s.ref[d] = seed[d];
    // A seed outside a bounded range is clamped; in closed directions it stays, because it selects
    // the repetition that the caller wants.
    if (!s.closed(d) && !s.unbounded(d))
      s.ref[d] = std::clamp(seed[d], s.range(d)[0], s.range(d)[1]);
  }
  if (!closedForm(s)) return -1;
  // The closed forms work on the surface without its offset, so their answer is a start for an
  // offset surface.
  if (surface->flags & KGL_SURFACE_OFFSET) s.refine = true;
  if (s.refine) {
    double start[2] = {s.first.uv[0], s.first.uv[1]};
    if (ikglSurfaceRefinePoint(surface, start, P, s.first.uv, s.first.point, settings) < 0) {
      if (s.hasSecond) {
        // The first start could not be evaluated, so the second takes its place. It is then used
        // up and no longer reported as a separate answer.
        if (ikglSurfaceRefinePoint(surface, s.second.uv, P, s.first.uv, s.first.point, settings) <
            0)
          return -1;
        s.hasSecond = false;
        s.bits &= ~KGL_FIND_SECOND;
      } else {
        // Without another start the unrefined pair is kept. The evaluation's result is not tested
        // here because finishResult evaluates the pair again and fails if it cannot.
        kglSurfaceGetPoint(surface, s.first.uv, s.first.point);
      }
    }
    if (seed) {
      // The refinement may have moved a parameter that has no effect on the point, so the caller's
      // own value is put back, unclamped.
      if (s.bits & KGL_FIND_U_UNDETERMINED) s.first.uv[0] = seed[0];
      if (s.bits & KGL_FIND_V_UNDETERMINED) s.first.uv[1] = seed[1];
    }
    // Refined in place. If this fails the first answer still stands, so just the second is
    // dropped.
    if (s.hasSecond && ikglSurfaceRefinePoint(surface, s.second.uv, P, s.second.uv, s.second.point,
                                              settings) < 0) {
      s.hasSecond = false;
      s.bits &= ~KGL_FIND_SECOND;
    }
  } else if (s.hasSecond) {
    // Without a refinement the points have not been worked out from the pairs yet, and
    // orderCandidates needs both distances.
    if (kglSurfaceGetPoint(surface, s.first.uv, s.first.point) != 0 ||
        kglSurfaceGetPoint(surface, s.second.uv, s.second.point) != 0)
      s.hasSecond = false;
  }
  if (s.hasSecond) orderCandidates(s);
  return finishResult(s, uv, Q, uv2, Q2);
}

// The loop preparation: records in normalised parameters, period shifts and
// the continuity pass, the driver with its default loops and bridges, the
// seam and pole closing and the coedge split; and, over a table of faces,
// the property that every prepared loop is closed and lies in its surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "ikgl.h"
#include "kapi/geometry/kgl_test_util.h"
#include "knrb.h"

using namespace kgltest;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 2 * PI;
// The origin and the axes shared by the constructors below. The surfaces are built in this one
// frame, so expected 3-D points can be read off directly: on the cylinder, u is the angle from X
// towards Y and v is the height along Z.
const double O[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, Z[3] = {0, 0, 1};

class LoopPrepTest : public KglTest {
 protected:
  // The base set-up initialises the library and clears the last error, so it runs before the
  // tolerance is set. The argument counts thousandths of a model unit: 0.01 gives 1e-5, and the 10
  // used in the gap test gives 0.01.
  void SetUp() override {
    KglTest::SetUp();
    kglSetTolerance(0.01); // 1e-5 model units
  }
  // The tolerance is library-wide state, not part of a face. Setting it back here means a test
  // that picks its own value needs no restore code, even when an ASSERT ends it early.
  void TearDown() override { kglSetTolerance(0); }
};

kglSurface *cylinder() { return kglSurfaceCreateCylinder(O, X, Y, Z, 1, 1); }
kglSurface *sphere() { return kglSurfaceCreateSphere(O, X, Y, Z, 1); }
kglSurface *plane() { return kglSurfaceCreatePlane(O, X, Y, Z); }
kglSurface *cone() { return kglSurfaceCreateCone(O, X, Y, Z, 1, 1, 1, 0); } // apex at v = 1
kglSurface *torus() { return kglSurfaceCreateTorus(O, X, Y, Z, 3, X, Z, nullptr, 1); }

// The coedge gets only a parameter curve. No surface is passed in, so no 3-D edge can be derived
// yet; that happens once the coedge's loop is on a face and a record is made or the face is
// checked.
kglCoedge *psLine(double u0, double v0, double u1, double v1) {
  double a[2] = {u0, v0}, b[2] = {u1, v1};
  return ikglCoedgeOnLine(a, b, 0);
}

// A loop of parameter lines through the points, closed back to the first.
kglLoop *psPolygon(std::initializer_list<std::array<double, 2>> points) {
  kglLoop *loop = kglLoopAlloc();
  std::vector<std::array<double, 2>> p(points);
  for (size_t i = 0; i < p.size(); i++) {
    // The index wraps, so the last point joins the first: with four points, side 3 runs from p[3]
    // to p[0]. A single point would give one line of zero length.
    const auto &a = p[i], &b = p[(i + 1) % p.size()];
    kglLoopAddCoedge(loop, psLine(a[0], a[1], b[0], b[1]));
  }
  return loop;
}

// A loop of one parameter line from (u0, v) to (u1, v): a winding loop when
// the line spans a whole period.
kglLoop *psWinding(double u0, double u1, double v) {
  // The order of u0 and u1 sets the winding direction. Bands are built from one loop running 0 to
  // 2 pi and another running 2 pi to 0, because their two borders must travel opposite ways.
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(u0, v, u1, v));
  return loop;
}

// The surface and loops are handed to the face, and the tests then call kglFaceDestroy alone. With
// no loops given the face stays without any, which is how the tests ask the preparation for its
// default loops.
kglFace *faceOn(kglSurface *surface, std::initializer_list<kglLoop *> loops = {}) {
  kglFace *face = kglFaceAlloc();
  kglFaceSetSurface(face, surface);
  for (kglLoop *loop : loops) kglFaceAddLoop(face, loop);
  return face;
}

// Returns the coedges in link order as plain pointers, not owned. Preparation and splitting insert
// coedges, so the list must be collected again after such a call before its indices mean anything.
std::vector<kglCoedge *> coedgesOf(const kglLoop *loop) {
  std::vector<kglCoedge *> out;
  for (kglCoedge *c = loop->coedges; c; c = c->next) out.push_back(c);
  return out;
}

int loopCount(const kglFace *face) {
  int n = 0;
  for (kglLoop *l = face->loops; l; l = l->next) n++;
  return n;
}

// Used for both kinds of curve: on an edge's curve the three values are x, y, z, while on a
// parameter curve the first two are u and v.
std::array<double, 3> startOf(const kglCurve *c) {
  std::array<double, 3> p{};
  ikglCurveStart(c, p.data());
  return p;
}

std::array<double, 3> endOf(const kglCurve *c) {
  std::array<double, 3> p{};
  ikglCurveEnd(c, p.data());
  return p;
}

// Radius 1 places the circle on the unit cylinder at v = z. The curve is reversed before the edge
// is made, so two such edges can travel opposite ways while both coedges have sense 1.
kglEdge *circleEdge(double z, bool reversed) {
  double centre[3] = {0, 0, z};
  kglCurve *circle = kglCurveCreateCircle(centre, X, Y, Z, 1);
  if (reversed) kglCurveReverse(circle);
  return kglEdgeCreate(circle);
}

// The coedges carry no parameter curve, so the preparation has to project their edges onto the
// surface. An empty list gives an empty loop that a test can fill itself, as the plane with holes
// does.
kglLoop *edgeLoop(std::initializer_list<kglEdge *> edges) {
  kglLoop *loop = kglLoopAlloc();
  for (kglEdge *e : edges) kglLoopAddCoedge(loop, kglCoedgeCreate(e, 1, nullptr));
  return loop;
}

// ---------------------------------------------------------------------------
// The property: closed in parameter space, inside the surface's range
// ---------------------------------------------------------------------------

struct Units {
  // Index 0 is U and 1 is V. A period is the parameter length that a loop record maps to 1: 2 pi
  // for the angle of a cylinder, and the length of the range in a direction that does not close,
  // such as 1 for the cylinder's V.
  double start[2], period[2];
  bool closed[2];
};

// Making a record may attach edges to the coedges it describes. A throwaway loop is therefore
// used, so that reading the scales does not alter the loops about to be checked.
Units unitsOf(kglFace *face, kglLoop *loop) {
  kglLoopInfo *info = nullptr;
  Units u{};
  // The record's normalisation is what the tolerances are stated in.
  kglLoop *probe = kglLoopAlloc();
  // Only the scales and starts are read from the record, and these depend on the surface, so the
  // shape of the probe line does not matter.
  kglLoopAddCoedge(probe, psLine(0, 0, 1, 1));
  kglFaceAddLoop(face, probe);
  EXPECT_EQ(kglLoopInfoCreate(face, probe, &info), 0);
  // When the record could not be made, the EXPECT above has already failed the test. The periods
  // then stay zero, every gap divided by them is infinite or not a number, and no join is
  // accepted.
  if (info) {
    u.start[0] = info->uStart, u.start[1] = info->vStart;
    u.period[0] = 1 / info->uScale, u.period[1] = 1 / info->vScale;
  }
  // The record points at the probe's coedges, so it is freed before the loop.
  kglLoopInfoFree(info);
  kglLoopDestroy(probe);
  u.closed[0] = face->surface->flags & KGL_SURFACE_U_CLOSED;
  u.closed[1] = face->surface->flags & KGL_SURFACE_V_CLOSED;
  (void)loop;
  return u;
}

// Checks each loop of a prepared face in three steps: consecutive parameter curves must join, the
// loop must enclose area, and its extent must fit the surface's range. An ASSERT here returns only
// from this helper, so the caller still goes on to destroy the face.
void expectPrepared(kglFace *face, const std::string &name) {
  SCOPED_TRACE(name);
  ASSERT_NE(face->loops, nullptr);
  Units units = unitsOf(face, face->loops);
  const kglSurface *s = face->surface;
  for (const kglLoop *loop = face->loops; loop; loop = loop->next) {
    std::vector<kglCoedge *> chain = coedgesOf(loop);
    ASSERT_FALSE(chain.empty());
    // The box starts inside out, so the first coedge's end points replace all four limits.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (size_t i = 0; i < chain.size(); i++) {
      // The last coedge is compared with the first, and a loop of one coedge with itself. A
      // winding line from u = 0 to 2 pi that was left unclosed has a gap of (0 - 2 pi) / 2 pi = -1
      // period and fails.
      kglCurve *c = chain[i]->primaryPSCurve, *n = chain[(i + 1) % chain.size()]->primaryPSCurve;
      ASSERT_NE(c, nullptr);
      auto e = endOf(c), st = startOf(n), a = startOf(c);
      double gap[2] = {(st[0] - e[0]) / units.period[0], (st[1] - e[1]) / units.period[1]};
      // Gaps are measured in periods, so one limit serves surfaces with different parameter
      // ranges. Up to 1e-5 of a period counts as joined without looking at the surface.
      bool joined = std::fabs(gap[0]) <= 1e-5 && std::fabs(gap[1]) <= 1e-5;
      // A gap of up to 0.01 period still passes if its ends lie within twice the tolerance in
      // space, 2e-5 units here. On the unit cylinder a u gap of 0.001 period is about 0.0063 units
      // and fails; close to a pole the same gap can shrink enough to pass.
      if (!joined && std::fabs(gap[0]) <= 0.01 && std::fabs(gap[1]) <= 0.01) {
        double P[3], Q[3], ee[2] = {e[0], e[1]}, ss[2] = {st[0], st[1]};
        kglSurfaceGetPoint(s, ee, P);
        kglSurfaceGetPoint(s, ss, Q);
        joined = std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]) <= 2 * kglTolerance;
      }
      EXPECT_TRUE(joined) << "gap after coedge " << i << ": " << gap[0] << ", " << gap[1];
      for (int d = 0; d < 2; d++) {
        // Only the ends of each coedge enter the box. For straight parameter lines these are the
        // extremes.
        lo[d] = std::min({lo[d], a[d], e[d]});
        hi[d] = std::max({hi[d], a[d], e[d]});
      }
    }
    // A loop that merely runs back along itself closes with no area: it
    // bounds nothing.
    double area = 0;
    // The shoelace sum over 16 chords per curve, so bent curves count too. Each term is twice a
    // triangle's area, hence the halving below, and dividing by both periods makes the result a
    // share of the parameter rectangle. A patch 1 wide and 0.8 high on the cylinder gives 0.8 /
    // 6.283, about 0.127. The sign follows the running direction, so only the size is tested.
    for (kglCoedge *coedge : chain) {
      const kglCurve *c = coedge->primaryPSCurve;
      for (int k = 0; k < 16; k++) {
        auto p = pointAt(c, c->t0 + (c->t1 - c->t0) * k / 16.0);
        auto q = pointAt(c, c->t0 + (c->t1 - c->t0) * (k + 1) / 16.0);
        area += (p[0] * q[1] - q[0] * p[1]) / (units.period[0] * units.period[1]);
      }
    }
    EXPECT_GT(std::fabs(area / 2), 1e-4) << "the loop bounds no area";
    const double *range[2] = {s->rangeU, s->rangeV};
    for (int d = 0; d < 2; d++) {
      double tol = 1e-5 * units.period[d];
      if (units.closed[d]) {
        // A closed direction repeats: one period's width, overlapping the range.
        EXPECT_LE(hi[d] - lo[d], units.period[d] + tol) << "direction " << d;
        // Crossing the seam is allowed: a patch from u = -0.5 to 0.5 is 1 wide and overlaps the
        // range 0 to 2 pi. A patch left at 2 pi + 1 does not pass, because its lower limit 7.28
        // lies beyond the range's end at 6.28.
        EXPECT_TRUE(hi[d] >= range[d][0] - tol && lo[d] <= range[d][1] + tol) << "direction " << d;
      } else {
        // A direction that does not close has no second copy of itself, so the loop must lie
        // wholly within the range.
        EXPECT_GE(lo[d], range[d][0] - tol) << "direction " << d;
        EXPECT_LE(hi[d], range[d][1] + tol) << "direction " << d;
      }
    }
  }
}

// Gives up the argument: after the conversion the original surface is released, and the caller may
// use only the result. That can be null, which callers test with an ASSERT before relying on the
// face.
kglSurface *nurbsOf(kglSurface *surface) {
  kglSurface *nurbs = kglSurfaceToNurb(surface);
  kglSurfaceRelease(surface);
  return nurbs;
}

} // namespace

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, RecordsNormaliseOnePeriodToOne) {
  kglFace *face =
      faceOn(cylinder(), {psPolygon({{PI, 0.25}, {PI, 0.75}, {1.5 * PI, 0.75}, {1.5 * PI, 0.25}})});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, face->loops, &info), 0);
  EXPECT_EQ(info->count, 4);
  // The record keeps uStart and uEnd in the surface's own units, while starts, ends, box and
  // travel are normalised. The patch from pi to 1.5 pi therefore reads 0.5 to 0.75 below.
  EXPECT_DOUBLE_EQ(info->uEnd - info->uStart, TWO_PI);
  EXPECT_NEAR(info->starts[0][0], 0.5, 1e-12);
  EXPECT_NEAR(info->starts[0][1], 0.25, 1e-12);
  EXPECT_NEAR(info->ends[1][0], 0.75, 1e-12);
  EXPECT_NEAR(info->boxMin[1], 0.25, 1e-12);
  EXPECT_NEAR(info->boxMax[0], 0.75, 1e-12);
  // Travel is the net movement along all the coedges, so a loop that returns to its starting point
  // has none in either direction.
  for (int d = 0; d < 2; d++) EXPECT_NEAR(info->travel[d], 0, 1e-12);
  // Parameter lines on a cylinder lift exactly: every coedge got its edge,
  // none marked as made for a loop that had 3-D edges.
  for (int i = 0; i < 4; i++) {
    ASSERT_NE(info->coedges[i]->edge, nullptr);
    EXPECT_EQ(info->coedges[i]->edge->flags & KGL_EDGE_FROM_PSCURVE, 0);
    // The record refers to the edge's own curve, not to a copy. The passes that work on a record
    // change the face's geometry in the same way.
    EXPECT_EQ(info->edgeCurves[i], info->coedges[i]->edge->curve);
  }
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, AWindingLoopMeasuresTravelAgainstItsSeamJump) {
  kglFace *face = faceOn(cylinder(), {psWinding(0, TWO_PI, 0.5)});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, face->loops, &info), 0);
  // The single line goes from 0 to 1 in normalised u, a travel of +1. Getting from its end back to
  // its start is a jump of -1, so the two values have opposite signs.
  EXPECT_NEAR(info->travel[0], 1, 1e-12);
  EXPECT_NEAR(info->largestGap[0], -1, 1e-12);
  // Reversal swaps starts and ends as well as flipping both signs, so the loop now starts at u =
  // 1.
  kglLoopInfoReverse(info);
  EXPECT_NEAR(info->travel[0], -1, 1e-12);
  EXPECT_NEAR(info->largestGap[0], 1, 1e-12);
  EXPECT_NEAR(info->starts[0][0], 1, 1e-12);
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, UnexpectedClosureFailsTheFaceNotTheProcess) {
  kglSurface *s = plane();
  s->flags |= KGL_SURFACE_U_CLOSED; // a plane cannot close
  kglFace *face = faceOn(s, {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  kglLoopInfo *info = nullptr;
  EXPECT_EQ(kglLoopInfoCreate(face, face->loops, &info), -1);
  // The last error is library-wide, so the message is compared before the next call gets a chance
  // to replace it.
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Got unexpected U closed surface type 5\n");
  EXPECT_EQ(kglFaceCheck(face), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9064);
  kglFaceDestroy(face);

  // The second half repeats the check in V, on a surface that closes only in U. The error is not
  // cleared in between: the new message has to replace the one about U.
  kglSurface *c = cylinder();
  c->flags |= KGL_SURFACE_V_CLOSED;
  kglFace *other = faceOn(c, {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  EXPECT_EQ(kglLoopInfoCreate(other, other->loops, &info), -1);
  EXPECT_STREQ(kpgErrorGetLastMessage(), "Got unexpected V closed surface type 2\n");
  kglFaceDestroy(other);
}

TEST_F(LoopPrepTest, ACoedgeWithoutAnyCurveFailsItsLoop) {
  kglLoop *loop = psPolygon({{0, 0}, {1, 0}, {1, 1}});
  // This coedge has neither an edge to project nor a parameter curve to lift. One such coedge
  // makes the record fail for the whole loop, although the other three are sound.
  kglLoopAddCoedge(loop, kglCoedgeAlloc());
  kglFace *face = faceOn(plane(), {loop});
  kglLoopInfo *info = nullptr;
  EXPECT_EQ(kglLoopInfoCreate(face, loop, &info), -1);
  EXPECT_EQ(kpgErrorGetLastCode(), 9065);
  EXPECT_EQ(kglFacePrepareLoops(face), -1); // no loop could be described
  kglFaceDestroy(face);
}

// ---------------------------------------------------------------------------
// Shifts and continuity
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, ShiftsMoveCurvesByWholePeriods) {
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(1, 0.2, 2, 0.2));
  const double pts[3][3] = {{2, 0.2, 0}, {2, 0.5, 0}, {1, 0.5, 0}};
  kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, kglCurveCreatePslist(3, pts)));
  // The second argument is a direction, not an end point: this member starts at (1, 0.5) and runs
  // along (2, 0.2). That is why its start is expected at 1 - 2 pi after the shift.
  kglCurve *members[2] = {kglCurveCreateLine(pts[2], pts[0]),
                          kglCurveCreateCircle(pts[0], X, Y, Z, 0.1)};
  kglCurve *composite = kglCurveCreateComposite(2, members);
  kglLoopAddCoedge(loop, kglCoedgeCreate(nullptr, 1, composite));
  kglFace *face = faceOn(cylinder(), {loop});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, loop, &info), 0);
  double before = info->starts[2][0];
  // The arguments are the coedge, the direction (0 for U) and the number of whole periods. The
  // parameter curve moves by 2 pi, whereas the record's normalised values move by 1.
  kglLoopInfoShiftCoedge(info, 0, 0, 1);
  EXPECT_NEAR(startOf(info->psCurves[0])[0], 1 + TWO_PI, 1e-12);
  kpgErrorClearLast();
  // A composite is shifted member by member. The line can be moved, but the circle is a type the
  // shift does not handle, so it raises error 9035 without stopping the rest.
  kglLoopInfoShiftCoedge(info, 2, 0, -1);
  EXPECT_STREQ(kpgErrorGetLastMessage(),
               "Unexpected shift coedge composite PS sub-curve type (1)\n");
  EXPECT_EQ(kpgErrorGetLastCode(), 9035);
  EXPECT_NEAR(startOf(members[0])[0], 1 - TWO_PI, 1e-12); // the line moved
  EXPECT_NEAR(info->starts[2][0], before - 1, 1e-12);     // the record moves regardless
  double boxMin = info->boxMin[1];
  // Moves every coedge by two periods in V and returns the new lower limit of the box in that
  // direction, here 0.2 + 2.
  EXPECT_NEAR(kglLoopInfoShiftLoop(info, 1, 2), boxMin + 2, 1e-12);
  EXPECT_NEAR(startOf(info->psCurves[1])[1], 0.2 + 2, 1e-12); // V range 1: the period is 1
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ConnectCostProposesShiftsOnlyOnClosedSurfaces) {
  kglFace *closed = faceOn(cylinder()), *open = faceOn(plane());
  double previous[2] = {0.5, 0.5}, distance;
  double start[2] = {1.5, 0.5}, end[2] = {1.7, 0.9};
  // The result says how to attach the candidate: 0 as it is, 1 reversed, 2 moved by a period. The
  // distance is squared and normalised. Here the start lies exactly one period from the previous
  // end, so a shift brings it to 0; the plane cannot shift and keeps the direct distance of 1.
  EXPECT_EQ(kglLoopInfoConnectCost(closed, start, end, previous, &distance), 2);
  EXPECT_NEAR(distance, 0, 1e-12);
  EXPECT_EQ(kglLoopInfoConnectCost(open, start, end, previous, &distance), 0);
  EXPECT_NEAR(distance, 1, 1e-12);
  // The end meets the previous end: reverse.
  double s2[2] = {0.9, 0.5}, e2[2] = {0.5, 0.5};
  EXPECT_EQ(kglLoopInfoConnectCost(open, s2, e2, previous, &distance), 1);
  // A direct squared distance of 0.5 (from the end) leaves a margin of 0.005
  // for a shift of the start.
  double end5[2] = {0.5 + std::sqrt(0.5), 0.5};
  // Moved by one period, the first start is 0.07 away, squared 0.0049 and under the margin of
  // 0.005, so the shift is chosen. The second is 0.075 away, squared 0.005625, so reversing wins
  // with its distance of 0.5 although the shift would come closer.
  double taken[2] = {1.5, 0.57}, refused[2] = {1.5, 0.575};
  EXPECT_EQ(kglLoopInfoConnectCost(closed, taken, end5, previous, &distance), 2);
  EXPECT_NEAR(distance, 0.0049, 1e-12);
  EXPECT_EQ(kglLoopInfoConnectCost(closed, refused, end5, previous, &distance), 1);
  EXPECT_NEAR(distance, 0.5, 1e-12);
  kglFaceDestroy(closed);
  kglFaceDestroy(open);
}

TEST_F(LoopPrepTest, ContinuityShiftsACoedgeOnePeriodOffBack) {
  // Three parameter lines of a triangle on a cylinder, each carrying an edge;
  // the second lies one period off, as a projection may place it.
  kglFace *face = faceOn(cylinder(), {psPolygon({{1, 0.2}, {2, 0.2}, {1.5, 0.8}})});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, face->loops, &info), 0);
  // Puts the second side's start at 2 + 2 pi, while the first side still ends at 2.
  kglLoopInfoShiftCoedge(info, 1, 0, 1);
  uint8_t senses[3];
  // The senses are kept because a gap can be closed by reversing as well as by shifting. The
  // checks below require that the shift alone was used.
  for (int i = 0; i < 3; i++) senses[i] = info->coedges[i]->edgeSense;
  EXPECT_EQ(kglLoopInfoMakeContinuous(face, info), 0);
  EXPECT_NEAR(startOf(info->psCurves[1])[0], 2, 1e-9);
  EXPECT_NEAR(info->starts[1][0], 2 / TWO_PI, 1e-9);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(info->coedges[i]->edgeSense, senses[i]) << i;
    EXPECT_EQ(info->psCurves[i]->flags & KGL_CURVE_REVERSED, 0u) << i;
  }
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ContinuityReversesACoedgeThatRunsBackwards) {
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(0.1, 0.1, 0.9, 0.1));
  kglLoopAddCoedge(loop, psLine(0.5, 0.9, 0.9, 0.1)); // runs against the loop
  kglLoopAddCoedge(loop, psLine(0.5, 0.9, 0.1, 0.1));
  kglFace *face = faceOn(plane(), {loop});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, loop, &info), 0);
  ASSERT_NE(info->coedges[1]->edge, nullptr);
  EXPECT_EQ(kglLoopInfoMakeContinuous(face, info), 0);
  // The first side ends at (0.9, 0.1), exactly where this line ends, so reversing beats a start
  // that is 0.8 away in squared distance. The curve's reversed bit, the edge sense and the
  // record's ends must change together, or the coedge would disagree with its edge.
  EXPECT_NE(info->psCurves[1]->flags & KGL_CURVE_REVERSED, 0u);
  EXPECT_EQ(info->coedges[1]->edgeSense, 0);
  EXPECT_NEAR(info->starts[1][0], 0.9, 1e-12);
  EXPECT_NEAR(info->ends[1][1], 0.9, 1e-12);
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ContinuityMovesALoopFarOffBackIntoThePeriod) {
  kglFace *face = faceOn(cylinder(), {psPolygon({{1, 0.2}, {2, 0.2}, {2, 0.8}, {1, 0.8}})});
  kglLoopInfo *info = nullptr;
  ASSERT_EQ(kglLoopInfoCreate(face, face->loops, &info), 0);
  // Projected one by one, the sides landed two and three periods away.
  for (int i = 0; i < 4; i++) kglLoopInfoShiftCoedge(info, i, 0, i < 2 ? 2 : 3);
  kglLoopInfoMakeContinuous(face, info);
  for (int i = 0; i < 4; i++) {
    EXPECT_GE(info->starts[i][0], 0) << i;
    EXPECT_LE(info->starts[i][0], 1) << i;
  }
  // Lying between 0 and 1 is not enough: the first side must be back on its original u, as only
  // whole periods may be removed.
  EXPECT_NEAR(startOf(info->psCurves[0])[0], 1, 1e-9);
  kglLoopInfoFree(info);
  kglFaceDestroy(face);
}

// Parameter curves of a hostile file may lie more periods away than any
// count, or not be finite at all: such a loop is left where it is, and the
// preparation ends without moving it by an undefined count.
TEST_F(LoopPrepTest, ALoopBeyondAnyPeriodCountIsNotMoved) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double far : {1e12, 1e300, inf}) {
    SCOPED_TRACE(far);
    kglFace *face = faceOn(cylinder(), {psPolygon({{far, 0.2}, {far, 0.4}, {far, 0.8}}),
                                        psPolygon({{0.1, 0.2}, {0.3, 0.2}, {0.3, 0.4}})});
    // The u of each coedge's start, split into the far ones and the rest.
    auto starts = [&](bool farOnes) {
      // The comparison below is written as not (|u| <= 10) so that a start that is not a number
      // counts as far, since any comparison with it is false. The limit of 10 lies above the
      // second loop's values and below every far one.
      std::vector<double> u;
      for (const kglLoop *loop = face->loops; loop; loop = loop->next)
        for (const kglCoedge *c : coedgesOf(loop))
          if (c->primaryPSCurve && !(std::fabs(startOf(c->primaryPSCurve)[0]) <= 10) == farOnes)
            u.push_back(startOf(c->primaryPSCurve)[0]);
      std::sort(u.begin(), u.end());
      return u;
    };
    const std::vector<double> near = starts(false);
    // The result is not checked, because a face with such a loop may be prepared or refused. What
    // matters is that the call ends and leaves the curves where they were.
    kglFacePrepareLoops(face);
    for (kglLoop *loop = face->loops; loop; loop = loop->next) {
      kglLoopInfo *info = nullptr;
      if (kglLoopInfoCreate(face, loop, &info) != 0) continue;
      // Runs the pass on each loop directly as well, so the limit on the period count is tested in
      // the pass itself and not only through the driver.
      kglLoopInfoMakeContinuous(face, info);
      kglLoopInfoFree(info);
    }
    // The far loop is still where it was (an infinite start evaluates to no
    // number at all), and the other still in its place.
    const std::vector<double> farStarts = starts(true);
    EXPECT_EQ(farStarts.size(), 3u);
    for (double u : farStarts) EXPECT_TRUE(u == far || (std::isinf(far) && std::isnan(u))) << u;
    const std::vector<double> after = starts(false);
    // The preparation may add coedges, so the later list can be longer. Each original start must
    // still be found in it, compared exactly because nothing should have moved it.
    for (double u : near) EXPECT_NE(std::find(after.begin(), after.end(), u), after.end()) << u;
    kglFaceDestroy(face);
  }
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, ACylinderWithoutLoopsGetsFourSidesSharingTheSeamEdge) {
  // The watch is created before the surface and read after the face is destroyed, so it covers
  // everything in between, including the edges the preparation makes.
  PoolWatch pools;
  kglFace *face = faceOn(cylinder());
  EXPECT_EQ(kglFaceCheck(face), 0);
  ASSERT_EQ(loopCount(face), 1);
  std::vector<kglCoedge *> sides = coedgesOf(face->loops);
  ASSERT_EQ(sides.size(), 4u);
  // v0 first, then u0, v1, u1 (reversed bit clear).
  EXPECT_NEAR(startOf(sides[1]->primaryPSCurve)[0], 0, 1e-12);
  EXPECT_NEAR(startOf(sides[3]->primaryPSCurve)[0], TWO_PI, 1e-12);
  ASSERT_NE(sides[1]->edge, nullptr);
  // The sides at u = 0 and u = 2 pi are the same line in space, so they share one edge and use it
  // in opposite senses. The sides at the two ends of V are separate circles and have an edge each.
  EXPECT_EQ(sides[1]->edge, sides[3]->edge);
  EXPECT_EQ(sides[1]->edgeSense, 1);
  EXPECT_EQ(sides[3]->edgeSense, 0);
  EXPECT_NE(sides[0]->edge, sides[2]->edge); // not closed in V
  EXPECT_EQ(sides[0]->edge->curve->type, KGL_CURVE_ELLIPSE);
  kglFaceDestroy(face);
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(LoopPrepTest, ASphereWithoutLoopsHasPoleSidesWithoutEdges) {
  kglFace *face = faceOn(sphere());
  EXPECT_EQ(kglFaceCheck(face), 0);
  std::vector<kglCoedge *> sides = coedgesOf(face->loops);
  ASSERT_EQ(sides.size(), 4u);
  for (int i : {0, 2}) {
    EXPECT_EQ(sides[i]->edge, nullptr);
    // Masking and comparing with the whole mask requires every one of its bits; a test against
    // zero would accept any single one. These sides lie on the poles and shrink to a point in
    // space, so they have no edge.
    EXPECT_EQ(sides[i]->primaryPSCurve->flags & 0x6040u, 0x6040u);
  }
  EXPECT_NE(sides[1]->primaryPSCurve->flags & KGL_PSCURVE_STARTS_AT_V_POLE, 0u);
  EXPECT_NE(sides[1]->primaryPSCurve->flags & KGL_PSCURVE_ENDS_AT_V_POLE, 0u);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ALoopOfEdgesOnlyGetsProjectedCurvesPreferringEdges) {
  // A rectangle on a cylinder: two arcs and two generators.
  double a0[3] = {std::cos(1.0), std::sin(1.0), 0}, a1[3] = {std::cos(2.0), std::sin(2.0), 0};
  double up[3] = {0, 0, 1};
  double centre0[3] = {0, 0, 0}, centre1[3] = {0, 0, 1};
  kglCurve *bottom = kglCurveCreateCircle(centre0, X, Y, Z, 1);
  kglCurve *top = kglCurveCreateCircle(centre1, X, Y, Z, 1);
  double r[2] = {1, 2};
  // Cuts both circles down to the angles 1 to 2, so that their ends meet the two generators at a0
  // and a1.
  kglCurveSetRange(bottom, r);
  kglCurveSetRange(top, r);
  kglEdge *e0 = kglEdgeCreate(bottom), *e2 = kglEdgeCreate(top);
  kglEdge *e1 = kglEdgeCreate(kglCurveCreateLine(a1, up)),
          *e3 = kglEdgeCreate(kglCurveCreateLine(a0, up));
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, kglCoedgeCreate(e0, 1, nullptr));
  kglLoopAddCoedge(loop, kglCoedgeCreate(e1, 1, nullptr));
  // The loop goes along the bottom, up at angle 2, back along the top and down at angle 1. The top
  // arc and the last generator are stored in the opposite direction, hence sense 0.
  kglLoopAddCoedge(loop, kglCoedgeCreate(e2, 0, nullptr));
  kglLoopAddCoedge(loop, kglCoedgeCreate(e3, 0, nullptr));
  kglFace *face = faceOn(cylinder(), {loop});
  EXPECT_EQ(kglFaceCheck(face), 0);
  std::vector<kglCoedge *> chain = coedgesOf(face->loops);
  ASSERT_EQ(chain.size(), 4u);
  for (kglCoedge *c : chain) {
    ASSERT_NE(c->primaryPSCurve, nullptr);
    // Coedges that came with edges only are marked 2. The seam coedge that the band test finds
    // added by the preparation carries 1 instead.
    EXPECT_EQ(c->prefer, 2);
  }
  // The top arc is used against its direction, so its projected curve must start at angle 2 and
  // height 1.
  auto s = startOf(chain[2]->primaryPSCurve);
  EXPECT_NEAR(s[0], 2, 1e-6);
  EXPECT_NEAR(s[1], 1, 1e-6);
  expectPrepared(face, "edge rectangle");
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, SmallGapsStayAndLargerOnesAreBridged) {
  kglSetTolerance(10); // 0.01: a gap of 0.005 lies within twice the tolerance
  for (double gap : {0.005, 0.02}) {
    kglLoop *loop = kglLoopAlloc();
    kglLoopAddCoedge(loop, psLine(0.1, 0.1, 0.9, 0.1));
    kglLoopAddCoedge(loop, psLine(0.9 + gap, 0.1, 0.9, 0.9));
    kglLoopAddCoedge(loop, psLine(0.9, 0.9, 0.1, 0.1));
    kglFace *face = faceOn(plane(), {loop});
    EXPECT_EQ(kglFaceCheck(face), 0);
    std::vector<kglCoedge *> chain = coedgesOf(face->loops);
    // The smaller gap is left as it is and the loop keeps three coedges. The larger one gets a
    // fourth, placed right after the first coedge, which runs from 0.9 to the next start at 0.92.
    if (gap < 0.01) {
      EXPECT_EQ(chain.size(), 3u);
    } else {
      ASSERT_EQ(chain.size(), 4u);
      kglCoedge *bridge = chain[1];
      EXPECT_EQ(bridge->primaryPSCurve->type, KGL_CURVE_PSLIST);
      ASSERT_NE(bridge->edge, nullptr);
      EXPECT_NE(bridge->edge->flags & KGL_EDGE_FROM_PSCURVE, 0);
      EXPECT_NEAR(endOf(bridge->primaryPSCurve)[0], 0.9 + gap, 1e-12);
    }
    kglFaceDestroy(face);
  }
}

TEST_F(LoopPrepTest, EdgesGoToTheShellWireframeWhenAsked) {
  kglShell *shell = kglShellAlloc();
  kglFace *face = faceOn(plane(), {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  // The face must belong to a shell first, as the wireframe that receives the edges is kept there.
  // Destroying the shell at the end also disposes of the face.
  kglShellAddFace(shell, face);
  face->edgesToWireframe = 1;
  EXPECT_EQ(kglFaceCheck(face), 0);
  ASSERT_NE(shell->wireframes, nullptr);
  EXPECT_EQ(shell->wireframes->count, 3);
  // The request holds for one preparation only and is cleared once the edges have been handed
  // over.
  EXPECT_EQ(face->edgesToWireframe, 0);
  kglShellDestroy(shell);
}

// ---------------------------------------------------------------------------
// Seams and poles
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, ACylinderBandBecomesOneLoopUsingItsSeamTwice) {
  PoolWatch pools;
  // One circle is reversed, so the loops travel opposite ways around the cylinder. This is what
  // lets a seam join them into one loop: around, up, back around and down.
  kglFace *face =
      faceOn(cylinder(), {edgeLoop({circleEdge(0, false)}), edgeLoop({circleEdge(1, true)})});
  EXPECT_EQ(kglFaceCheck(face), 0);
  ASSERT_EQ(loopCount(face), 1);
  std::vector<kglCoedge *> chain = coedgesOf(face->loops);
  ASSERT_EQ(chain.size(), 4u);
  // circle, seam with a new edge, the other circle, the seam back on that edge
  EXPECT_EQ(chain[0]->edge->curve->type, KGL_CURVE_CIRCLE);
  EXPECT_EQ(chain[2]->edge->curve->type, KGL_CURVE_CIRCLE);
  ASSERT_NE(chain[1]->edge, nullptr);
  EXPECT_EQ(chain[1]->edge, chain[3]->edge);
  EXPECT_EQ(chain[1]->edgeSense, 1);
  EXPECT_EQ(chain[3]->edgeSense, 0);
  EXPECT_EQ(chain[3]->prefer, 1);
  EXPECT_EQ(chain[1]->edge->curve->type, KGL_CURVE_LINE);
  expectPrepared(face, "band");
  kglFaceDestroy(face);
  // Two loops became one and two coedges share the new edge, so a count of zero shows that the
  // emptied loop was given back and the shared edge was freed exactly once.
  EXPECT_EQ(pools.outstanding(), 0);
}

TEST_F(LoopPrepTest, ASphericalCapIsClosedOverThePole) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "forward");
    kglSurface *s = sphere();
    // Reversing the surface makes the same winding line enclose the other side, so the cap must be
    // closed over the opposite pole.
    if (reversed) kglSurfaceReverse(s);
    kglFace *face = faceOn(s, {psWinding(0, TWO_PI, PI / 4)});
    EXPECT_EQ(kglFaceCheck(face), 0);
    std::vector<kglCoedge *> chain = coedgesOf(face->loops);
    ASSERT_EQ(chain.size(), 4u);
    kglCoedge *pole = chain[2];
    EXPECT_EQ(pole->primaryPSCurve->flags & 0x6040u, 0x6040u);
    EXPECT_EQ(pole->edge, nullptr);
    double poleV = startOf(pole->primaryPSCurve)[1];
    // The sign of the loop's seam jump and the reversed bit choose the pole.
    EXPECT_NEAR(poleV, reversed ? PI / 2 : -PI / 2, 1e-12);
    // The coedge before the pole side runs down to the pole and the one after it leaves from
    // there, so they carry the ends and starts flags respectively.
    EXPECT_NE(chain[1]->primaryPSCurve->flags & KGL_PSCURVE_ENDS_AT_V_POLE, 0u);
    EXPECT_NE(chain[3]->primaryPSCurve->flags & KGL_PSCURVE_STARTS_AT_V_POLE, 0u);
    expectPrepared(face, "cap");
    kglFaceDestroy(face);
  }
}

TEST_F(LoopPrepTest, AConeCapSharesOneSeamEdgeAcrossItsTwoSeamLines) {
  kglFace *face = faceOn(cone(), {psWinding(0, TWO_PI, 0.5)});
  EXPECT_EQ(kglFaceCheck(face), 0);
  std::vector<kglCoedge *> chain = coedgesOf(face->loops);
  ASSERT_EQ(chain.size(), 4u);
  // Only the side at v = 1 collapses to a point, and the cap is closed there. The two seam lines
  // are one line in space, so they use one edge in opposite senses, while the apex side has none.
  EXPECT_NEAR(startOf(chain[2]->primaryPSCurve)[1], 1, 1e-12); // the apex side
  ASSERT_NE(chain[1]->edge, nullptr);
  EXPECT_EQ(chain[1]->edge, chain[3]->edge);
  EXPECT_EQ(chain[3]->edgeSense, 0);
  EXPECT_EQ(chain[2]->edge, nullptr);
  expectPrepared(face, "cone cap");
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, SeamsAlongACoedgeOrInsideAnotherLoopAreRefused) {
  kglFace *face = faceOn(cylinder(), {psWinding(0, TWO_PI, 0.2), psWinding(TWO_PI, 0, 0.8),
                                      psPolygon({{3, 0.4}, {3, 0.6}, {3.5, 0.6}})});
  std::vector<kglLoopInfo *> infos;
  // The records are linked through next because the seam checks walk the whole list: a seam
  // between two loops may also be blocked by a third.
  kglLoopInfo *head = nullptr, **tail = &head;
  for (kglLoop *l = face->loops; l; l = l->next) {
    kglLoopInfo *info;
    ASSERT_EQ(kglLoopInfoCreate(face, l, &info), 0);
    *tail = info, tail = &info->next;
    infos.push_back(info);
  }
  // Seam positions are normalised. The triangle covers u = 3 to 3.5, which is 0.477 to 0.557: a
  // seam at 0 misses it, one at 3.2 / 2 pi = 0.509 cuts through it, and one at 0.477 runs along
  // its first side.
  EXPECT_EQ(kglLoopInfoSeamIsClear(head, infos[0], infos[1], 0, 0), 1);
  EXPECT_EQ(kglLoopInfoSeamIsClear(head, infos[0], infos[1], 0, 3.2 / TWO_PI), 0); // inside
  EXPECT_EQ(kglLoopInfoSeamIsClear(head, infos[2], nullptr, 0, 3 / TWO_PI), 0);    // along a coedge
  double seam;
  EXPECT_EQ(kglLoopInfoChooseSeam(head, infos[0], infos[1], 0, &seam), 0);
  EXPECT_NEAR(seam, 0, 1e-12);
  while (head) {
    // The link is read before the record is freed.
    kglLoopInfo *next = head->next;
    kglLoopInfoFree(head);
    head = next;
  }
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ALoopWindingAroundVTowardsACollapsedSideIsClosedThere) {
  // A NURBS cone closed in V with its apex at u = u1: a surface of
  // revolution about the Z axis with the profile as U.
  kglSurface *s = nurbsOf(cone());
  ASSERT_NE(s, nullptr);
  // Swap the parameter roles: the face's loop winds in whichever direction
  // the NURBS form closes.
  bool closedU = s->flags & KGL_SURFACE_U_CLOSED;
  double u[2], v[2];
  kglSurfaceGetRange(s, u, v);
  // Either way the line spans the closing direction's full range halfway along the other one. It
  // is thus a single winding loop that can be closed only over the collapsed side.
  kglLoop *loop = closedU ? psWinding(u[0], u[1], (v[0] + v[1]) / 2) : kglLoopAlloc();
  if (!closedU) kglLoopAddCoedge(loop, psLine((u[0] + u[1]) / 2, v[0], (u[0] + u[1]) / 2, v[1]));
  kglFace *face = faceOn(s, {loop});
  EXPECT_EQ(kglFaceCheck(face), 0);
  expectPrepared(face, "nurbs cone cap");
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ALoopThroughBothPolesIsClosedAlongThem) {
  // Two meridians of a sphere, up at u = 1 and down at u = 2: a lune.
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(1, -PI / 2, 1, PI / 2));
  kglLoopAddCoedge(loop, psLine(2, PI / 2, 2, -PI / 2));
  kglFace *face = faceOn(sphere(), {loop});
  EXPECT_EQ(kglFaceCheck(face), 0);
  std::vector<kglCoedge *> chain = coedgesOf(face->loops);
  // The meridians meet at the poles in space, but their parameter ends are 1 apart in u. Two
  // coedges along the poles fill these gaps, at index 1 and 3.
  ASSERT_EQ(chain.size(), 4u);
  for (int i : {1, 3}) {
    EXPECT_EQ(chain[i]->primaryPSCurve->flags & 0x6040u, 0x6040u) << i;
    EXPECT_EQ(chain[i]->edge, nullptr) << i;
  }
  EXPECT_NEAR(startOf(chain[1]->primaryPSCurve)[1], PI / 2, 1e-12);
  EXPECT_NEAR(startOf(chain[3]->primaryPSCurve)[1], -PI / 2, 1e-12);
  expectPrepared(face, "lune");
  kglFaceDestroy(face);

  // Run the other way round, the lune's complement: one meridian moves by a
  // period so the loop encloses the rest of the sphere.
  kglLoop *other = kglLoopAlloc();
  kglLoopAddCoedge(other, psLine(2, -PI / 2, 2, PI / 2));
  kglLoopAddCoedge(other, psLine(1, PI / 2, 1, -PI / 2));
  kglFace *rest = faceOn(sphere(), {other});
  EXPECT_EQ(kglFaceCheck(rest), 0);
  chain = coedgesOf(rest->loops);
  ASSERT_EQ(chain.size(), 4u);
  // The loop goes up at u = 2, so the way down has to lie at 1 + 2 pi = 7.28. It then spans 5.28
  // in u, which together with the lune's 1 makes a full period.
  EXPECT_NEAR(startOf(chain[2]->primaryPSCurve)[0], 1 + TWO_PI, 1e-12);
  expectPrepared(rest, "lune complement");
  kglFaceDestroy(rest);
}

TEST_F(LoopPrepTest, ALoopTouchingOnePoleTheWrongWayIsDetouredOverTheOther) {
  // A patch from the equator to the north pole, run so that the face is the
  // rest of the sphere.
  kglLoop *loop = kglLoopAlloc();
  kglLoopAddCoedge(loop, psLine(2, 0, 2, PI / 2));
  kglLoopAddCoedge(loop, psLine(1, PI / 2, 1, 0));
  kglLoopAddCoedge(loop, psLine(1, 0, 2, 0));
  kglFace *face = faceOn(sphere(), {loop});
  EXPECT_EQ(kglFaceCheck(face), 0);
  std::vector<kglCoedge *> chain = coedgesOf(face->loops);
  // Three coedges were given and five are added: three along the poles and two along the seam.
  ASSERT_EQ(chain.size(), 8u);
  // After the first coedge: along the north pole, down a seam line with an
  // edge, along the south pole, up the seam a period away on the same edge,
  // and along the north pole again. (Seam lines on a sphere get their edges
  // once curves can be lifted onto it.)
  for (int i : {1, 3, 5}) EXPECT_EQ(chain[i]->primaryPSCurve->flags & 0x6040u, 0x6040u) << i;
  EXPECT_EQ(chain[2]->edge, chain[4]->edge);
  EXPECT_NEAR(startOf(chain[2]->primaryPSCurve)[0] - startOf(chain[4]->primaryPSCurve)[0], TWO_PI,
              1e-12);
  EXPECT_NEAR(endOf(chain[2]->primaryPSCurve)[1], -PI / 2, 1e-12);
  expectPrepared(face, "detour");
  kglFaceDestroy(face);
}

// ---------------------------------------------------------------------------
// Coedge split
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, SplitsGiveSubIdentifiersZeroOneAndTwo) {
  kglFace *face = faceOn(plane(), {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  // The check comes first because it gives the coedges their edges; without them only the
  // parameter curves would be split.
  ASSERT_EQ(kglFaceCheck(face), 0);
  kglCoedge *first = face->loops->coedges;
  kglEdge *edge = first->edge;
  ASSERT_NE(edge, nullptr);
  kpgAttributeListSetId(&edge->attributes, "E7");
  double point[3] = {0.5, 0, 0};
  // The coedge passed in keeps the first part, and the second part is inserted right after it. The
  // point is the same place in space and is used to split the edge.
  kglFaceSplitCoedge(face, first, 0.5, point);
  kglCoedge *second = first->next;
  ASSERT_NE(second->edge, nullptr);
  EXPECT_STREQ(kpgAttributeListGetSId(&edge->attributes), "0");
  EXPECT_STREQ(kpgAttributeListGetSId(&second->edge->attributes), "1");
  EXPECT_NEAR(endOf(first->primaryPSCurve)[0], 0.5, 1e-12);
  EXPECT_NEAR(startOf(second->primaryPSCurve)[0], 0.5, 1e-12);
  EXPECT_NEAR(endOf(second->primaryPSCurve)[0], 1, 1e-12);
  auto edgeEnd = endOf(edge->curve), pieceStart = startOf(second->edge->curve);
  EXPECT_NEAR(edgeEnd[0], 0.5, 1e-9);
  EXPECT_NEAR(pieceStart[0], 0.5, 1e-9);
  double quarter[3] = {0.75, 0, 0};
  // The fraction refers to the piece being split: halfway along the part from 0.5 to 1 is 0.75.
  // The sub-identifier goes on to 2 instead of starting again at 0.
  kglFaceSplitCoedge(face, second, 0.5, quarter);
  EXPECT_STREQ(kpgAttributeListGetSId(&second->next->edge->attributes), "2");
  EXPECT_EQ(coedgesOf(face->loops).size(), 5u);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ASplitAgainstTheEdgeKeepsEachPartOnItsSide) {
  kglFace *face = faceOn(plane(), {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  ASSERT_EQ(kglFaceCheck(face), 0);
  kglCoedge *first = face->loops->coedges;
  // The curve and the sense are flipped together, so the coedge still runs from 0 to 1 although
  // its edge is now stored the other way. The split has to take that into account when it chooses
  // which part of the edge stays with which coedge.
  kglCurveReverse(first->edge->curve);
  first->edgeSense = 0;
  double point[3] = {0.25, 0, 0};
  kglFaceSplitCoedge(face, first, 0.25, point);
  auto a = startOf(first->edge->curve), b = endOf(first->edge->curve);
  // With the edge reversed and used against, its own running direction
  // still goes from the loop's split point back to the start.
  EXPECT_NEAR(std::min(a[0], b[0]), 0, 1e-9);
  EXPECT_NEAR(std::max(a[0], b[0]), 0.25, 1e-9);
  auto c = startOf(first->next->edge->curve), d = endOf(first->next->edge->curve);
  EXPECT_NEAR(std::min(c[0], d[0]), 0.25, 1e-9);
  EXPECT_NEAR(std::max(c[0], d[0]), 1, 1e-9);
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ASplitWhoseEdgePointCannotBeFoundKeepsOnlyTheParameterSplit) {
  kglFace *face = faceOn(plane(), {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  ASSERT_EQ(kglFaceCheck(face), 0);
  kglCoedge *first = face->loops->coedges;
  kglCurve *bad = kglCurveCreateLine(O, X);
  bad->type = KGL_CURVE_UNKNOWN; // the point search fails on it
  kglEdgeSetCurve(first->edge, bad);
  int warnings = kpgWarningGetCount();
  double point[3] = {0.5, 0, 0};
  kglFaceSplitCoedge(face, first, 0.5, point);
  kglCoedge *copy = first->next;
  // Without a point on the edge, the edge stays whole on the first coedge. The new coedge has only
  // a parameter curve and the pole flag, and the first is set to prefer its own parameter curve.
  EXPECT_EQ(copy->edge, nullptr);
  EXPECT_NE(copy->primaryPSCurve->flags & KGL_PSCURVE_POLE, 0u);
  EXPECT_EQ(first->prefer, 1);
  EXPECT_GT(kpgWarningGetCount(), warnings);
  bad->type = KGL_CURVE_LINE; // so that it is freed as what it is
  kglFaceDestroy(face);
}

TEST_F(LoopPrepTest, ASplitSharedEdgeSplitsTheNeighbouringCoedgeToo) {
  kglSurface *s = plane();
  kglFace *a = faceOn(s, {psPolygon({{0, 0}, {1, 0}, {1, 1}})});
  ASSERT_EQ(kglFaceCheck(a), 0);
  kglCoedge *c = a->loops->coedges;
  // The neighbour runs along the same edge the other way.
  kglLoop *loop = kglLoopAlloc();
  // The neighbour uses the same edge with the opposite sense. This shared edge is the only link
  // between the two faces, so it is how the split reaches the other loop.
  kglCoedge *p = kglCoedgeCreate(c->edge, 0, nullptr);
  double from[3] = {1, 0, 0}, along[3] = {-1, 0, 0};
  kglCoedgeSetPrimaryCurve(p, kglCurveCreateLine(from, along));
  kglLoopAddCoedge(loop, p);
  kglLoopAddCoedge(loop, psLine(0, 0, 0.5, -1));
  kglLoopAddCoedge(loop, psLine(0.5, -1, 1, 0));
  kglFace *b = faceOn(s, {loop});
  double point[3] = {0.25, 0, 0};
  kglFaceSplitCoedge(a, c, 0.25, point);
  std::vector<kglCoedge *> chain = coedgesOf(loop);
  ASSERT_EQ(chain.size(), 4u);
  // The neighbour's new coedge goes first and carries the part on the new edge.
  EXPECT_EQ(chain[0]->edge, c->next->edge);
  EXPECT_EQ(chain[1], p);
  EXPECT_NEAR(startOf(chain[0]->primaryPSCurve)[0], 1, 1e-9);
  EXPECT_NEAR(endOf(chain[0]->primaryPSCurve)[0], 0.25, 1e-9);
  EXPECT_NEAR(startOf(p->primaryPSCurve)[0], 0.25, 1e-9);
  EXPECT_NEAR(endOf(p->primaryPSCurve)[0], 0, 1e-9);
  kglFaceDestroy(b);
  kglFaceDestroy(a);
}

// ---------------------------------------------------------------------------
// The property over a table of faces
// ---------------------------------------------------------------------------

TEST_F(LoopPrepTest, EveryPreparedLoopIsClosedAndInsideItsSurface) {
  // Each case holds a function, not a finished face, so a face exists only while its own row is
  // being checked.
  struct Case {
    const char *name;
    std::function<kglFace *()> make;
  };
  auto planeWithHoles = [] {
    kglLoop *outer = edgeLoop({});
    double corners[4][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    for (int i = 0; i < 4; i++) {
      double d[3] = {corners[(i + 1) % 4][0] - corners[i][0],
                     corners[(i + 1) % 4][1] - corners[i][1], 0};
      // Every other edge is stored the other way round.
      if (i % 2) {
        // The edge starts at the far corner and runs back, and sense 0 turns it round again. Side
        // 1, for example, is stored from (4, 3) to (4, 0), but the loop still goes from (4, 0) to
        // (4, 3).
        double back[3] = {-d[0], -d[1], 0};
        kglLoopAddCoedge(
            outer, kglCoedgeCreate(kglEdgeCreate(kglCurveCreateLine(corners[(i + 1) % 4], back)), 0,
                                   nullptr));
      } else {
        kglLoopAddCoedge(
            outer, kglCoedgeCreate(kglEdgeCreate(kglCurveCreateLine(corners[i], d)), 1, nullptr));
      }
    }
    double c1[3] = {1, 1, 0}, c2[3] = {3, 2, 0};
    kglLoop *hole1 = edgeLoop({kglEdgeCreate(kglCurveCreateCircle(c1, X, Y, Z, 0.5))});
    // This hole is made of parameter lines while the other two loops consist of edges, so one face
    // covers both projecting and lifting.
    kglLoop *hole2 = psPolygon({{2.5, 1.5}, {3.5, 1.5}, {3.5, 2.5}, {2.5, 2.5}});
    (void)c2;
    kglSurface *s = kglSurfaceCreatePlane(O, X, Y, Z);
    // The plane does not close, so the property requires the loops to lie within its range. It is
    // set to the 4 by 3 outline, which the outer loop just reaches.
    double u[2] = {0, 4}, v[2] = {0, 3};
    kglSurfaceSetRange(s, u, v);
    return faceOn(s, {outer, hole1, hole2});
  };
  std::vector<Case> cases = {
      {"plane with holes", planeWithHoles},
      {"plane default", [] { return faceOn(plane()); }},
      {"cylinder default", [] { return faceOn(cylinder()); }},
      {"cylinder patch across the seam",
       [] {
         return faceOn(cylinder(), {psPolygon({{-0.5, 0.1}, {0.5, 0.1}, {0.5, 0.9}, {-0.5, 0.9}})});
       }},
      {"cylinder patch a period off",
       [] {
         return faceOn(cylinder(),
                       {psPolygon({{TWO_PI + 1, 0.1}, {TWO_PI + 2, 0.1}, {TWO_PI + 2, 0.9}})});
       }},
      {"cylinder band",
       [] {
         return faceOn(cylinder(), {psWinding(0, TWO_PI, 0.1), psWinding(TWO_PI, 0, 0.9)});
       }},
      {"cylinder band with a hole",
       [] {
         return faceOn(cylinder(), {psWinding(0, TWO_PI, 0.1), psWinding(TWO_PI, 0, 0.9),
                                    psPolygon({{3, 0.4}, {3, 0.6}, {3.5, 0.6}})});
       }},
      {"cylinder band of edges",
       [] {
         return faceOn(cylinder(),
                       {edgeLoop({circleEdge(0.2, true)}), edgeLoop({circleEdge(0.7, false)})});
       }},
      {"cone patch across the seam",
       [] {
         return faceOn(cone(), {psPolygon({{-1, 0.1}, {1, 0.1}, {1, 0.6}, {-1, 0.6}})});
       }},
      {"cone cap", [] { return faceOn(cone(), {psWinding(TWO_PI, 0, 0.3)}); }},
      {"cone default", [] { return faceOn(cone()); }},
      {"sphere cap north", [] { return faceOn(sphere(), {psWinding(TWO_PI, 0, 0.5)}); }},
      {"sphere cap south", [] { return faceOn(sphere(), {psWinding(0, TWO_PI, -1.0)}); }},
      {"sphere zone",
       [] {
         return faceOn(sphere(), {psWinding(0, TWO_PI, -0.5), psWinding(TWO_PI, 0, 0.5)});
       }},
      {"sphere default", [] { return faceOn(sphere()); }},
      {"sphere lune",
       [] {
         // The lune runs from u = 5 to 7 and so crosses the seam at 6.28.
         kglLoop *l = kglLoopAlloc();
         kglLoopAddCoedge(l, psLine(5, -PI / 2, 5, PI / 2));
         kglLoopAddCoedge(l, psLine(7, PI / 2, 7, -PI / 2));
         return faceOn(sphere(), {l});
       }},
      {"sphere minus a polar patch",
       [] {
         return faceOn(sphere(), {psPolygon({{2, 1}, {2, PI / 2}, {1, PI / 2}, {1, 1}})});
       }},
      {"reversed sphere cap",
       [] {
         kglSurface *s = sphere();
         kglSurfaceReverse(s);
         return faceOn(s, {psWinding(0, TWO_PI, 0.7)});
       }},
      {"torus patch",
       [] {
         return faceOn(torus(), {psPolygon({{1, 1}, {2, 1}, {2, 2}, {1, 2}})});
       }},
      {"torus patch across both seams",
       [] {
         return faceOn(torus(), {psPolygon({{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}})});
       }},
      {"torus band around U",
       [] {
         return faceOn(torus(), {psWinding(0, TWO_PI, 1), psWinding(TWO_PI, 0, 2)});
       }},
      {"torus default", [] { return faceOn(torus()); }},
      {"nurbs plane patch",
       [] {
         // The converted surface has its own parameter range, so the points are placed as
         // fractions of the range read back and not as fixed numbers.
         kglSurface *s = nurbsOf(plane());
         double u[2], v[2];
         kglSurfaceGetRange(s, u, v);
         double du = u[1] - u[0], dv = v[1] - v[0];
         return faceOn(s, {psPolygon({{u[0] + 0.2 * du, v[0] + 0.2 * dv},
                                      {u[0] + 0.8 * du, v[0] + 0.2 * dv},
                                      {u[0] + 0.5 * du, v[0] + 0.9 * dv}})});
       }},
      {"nurbs cylinder band",
       [] {
         kglSurface *s = nurbsOf(cylinder());
         double u[2], v[2];
         kglSurfaceGetRange(s, u, v);
         return faceOn(s, {psWinding(u[0], u[1], v[0] + 0.1 * (v[1] - v[0])),
                           psWinding(u[1], u[0], v[0] + 0.9 * (v[1] - v[0]))});
       }},
      {"nurbs cylinder default", [] { return faceOn(nurbsOf(cylinder())); }},
  };
  for (const Case &c : cases) {
    kglFace *face = c.make();
    // A null surface ends the whole test, since the checks below read its flags and range. The
    // other checks only record a failure, so the remaining faces are still tried.
    ASSERT_NE(face->surface, nullptr) << c.name;
    EXPECT_EQ(kglFaceCheck(face), 0) << c.name;
    expectPrepared(face, c.name);
    kglFaceDestroy(face);
  }
}

// Loops of any shape, also on surfaces whose pole flags contradict their
// type, are prepared or refused in a bounded number of runs: the driver
// never keeps re-running a face, never crashes and never reports a face as
// unsettled for input that merely makes no sense.
TEST_F(LoopPrepTest, ArbitraryLoopsSettleOrFailWithinTheRunBound) {
  // Warnings are expected in large numbers here. The level is a library-wide setting and is put
  // back to 1 after the loop.
  kpgMessage.warningLevel = 0;
  // The seed is fixed, so a trial number reported by a failure leads to the same face when the
  // test is run again with the same standard library.
  std::mt19937 random(27);
  std::uniform_real_distribution<double> anyU(-1, 8), anyV(-2, 8);
  auto surfaceFor = [](int kind, int trial) {
    kglSurface *s = nullptr;
    switch (kind) {
      case 0:
        s = sphere();
        // Spheres occur at trials 0, 5, 10 and so on; bit 2 of the trial number reverses some of
        // them, such as 5 and 15, but not 0 and 10.
        if (trial & 4) kglSurfaceReverse(s);
        break;
      case 1:
        s = torus();
        s->flags |= KGL_SURFACE_V_START_POLE | KGL_SURFACE_V_END_POLE; // a torus has none
        break;
      case 2:
        s = torus();
        break;
      case 3:
        s = cone();
        break;
      default:
        s = cylinder();
        s->flags |= KGL_SURFACE_V_START_POLE | KGL_SURFACE_V_END_POLE; // nor has a cylinder
        break;
    }
    return s;
  };
  for (int trial = 0; trial < 3000; trial++) {
    // The surface follows the trial modulo 5, and the numbers of loops and points together follow
    // it modulo 12. All 60 combinations therefore come round every 60 trials, 50 times each in
    // 3000.
    int kind = trial % 5;
    kglFace *face = faceOn(surfaceFor(kind, trial));
    for (int l = 0; l < 1 + trial % 3; l++) {
      int n = 1 + (trial / 3) % 4;
      std::vector<std::array<double, 2>> p;
      for (int i = 0; i < n; i++) {
        double v = anyV(random) * (kind == 0 ? 0.2 : 1);
        int pick = (int)(random() % 3);
        // About two thirds of the points on a sphere are put exactly on a pole, as random values
        // would practically never land there. The others lie between -0.4 and 1.6, so a few fall
        // just past the pole at 1.571.
        if (kind == 0 && pick < 2) v = pick == 0 ? -PI / 2 : PI / 2; // on a pole
        p.push_back({anyU(random), v});
      }
      kglLoop *loop = kglLoopAlloc();
      for (int i = 0; i < n; i++) {
        std::array<double, 2> a = p[i], b = p[(i + 1) % n];
        // With one point the wrapped index gives the point itself and a line without length. It is
        // replaced by a full turn, forwards in odd trials and backwards in even ones.
        if (n == 1) b = {a[0] + ((trial & 1) ? TWO_PI : -TWO_PI), a[1]}; // winding
        kglLoopAddCoedge(loop, psLine(a[0], a[1], b[0], b[1]));
      }
      kglFaceAddLoop(face, loop);
    }
    // The message searched below must come from this trial, so whatever the previous one left
    // behind is cleared first.
    kpgErrorClearLast();
    int result = kglFacePrepareLoops(face);
    EXPECT_TRUE(result == 0 || result == -1) << trial;
    EXPECT_EQ(std::strstr(kpgErrorGetLastMessage(), "did not settle"), nullptr) << trial;
    kglFaceDestroy(face);
  }
  kpgMessage.warningLevel = 1;
}

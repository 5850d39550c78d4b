// Sampling and fitting of parameter-space curves: the general path of the
// curve conversions between 3-D space and a surface's parameter space. The
// source curve's NURBS form is sampled at its knots and knot midpoints, each
// sample mapped with the point searches; the samples are cut into runs where
// the curve turns back, inflects or has a corner knot; ambiguous samples are
// settled onto one branch and periodic values made continuous; each run gets
// a cubic piece fitted through its ends and refined until it lies within the
// point tolerance (a linear fit as the last resort); the pieces are joined.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ikgl.h"
#include "kmd.h"
#include "knrb.h"

namespace {

// Stands for an error that has not been measured. fitRun starts its best error with it and keeps a
// piece when best > error, so it has to compare greater than real squared distances.
constexpr double NO_ERROR_YET = KGL_NOT_SET;
// Each round that leaves samples outside takes one off, and the run gives up when the count drops
// below zero. Starting from 12, that is the thirteenth unsuccessful cubic fit.
constexpr int RUN_BUDGET = 12;
// Below this many fit samples, splitRun does not try its second rule, which cuts wherever good and
// bad stretches alternate.
constexpr int SPLIT_MIN_FIT_SAMPLES = 21;

constexpr int UNDETERMINED = KGL_FIND_V_UNDETERMINED | KGL_FIND_U_UNDETERMINED;

// Surface direction bits as the search reads them.
enum : uint32_t {
  U_UNBOUNDED = 0x100,
  U_CLOSED = 0x200,
  U_POLES = 0x400 | 0x800,
  V_UNBOUNDED = 0x1000,
  V_CLOSED = 0x2000,
};

// Indexed by direction, 0 for u and 1 for v, like closed, unbounded and rangeOf, so that loops
// over d can treat both directions alike.
const int undeterminedBit[2] = {KGL_FIND_U_UNDETERMINED, KGL_FIND_V_UNDETERMINED};

double distance2PS(const double a[2], const double b[2]) {
  double du = a[0] - b[0], dv = a[1] - b[1];
  return du * du + dv * dv;
}

bool closed(const kglSurface *s, int d) { return s->flags & (d ? V_CLOSED : U_CLOSED); }
bool unbounded(const kglSurface *s, int d) { return s->flags & (d ? V_UNBOUNDED : U_UNBOUNDED); }
const double *rangeOf(const kglSurface *s, int d) { return d ? s->rangeV : s->rangeU; }

// The sample comes back unlinked and marked as found (bits 1). A later search overwrites bits with
// its own result.
kglPSSample *newSample(double t, int flags) {
  auto *s = static_cast<kglPSSample *>(kpgPoolAlloc(ikglWords<kglPSSample>(), 0));
  *s = kglPSSample{};
  s->t = t;
  s->flags = flags;
  s->bits = 1;
  return s;
}

void linkAfter(kglPSSample *after, kglPSSample *s) {
  s->previous = after;
  s->next = after->next;
  if (after->next) after->next->previous = s;
  after->next = s;
}

// Frees the sample too, so a caller that holds it as head or tail must find that end again, as
// ikglPSSampleCurve does after merging.
void unlinkSample(kglPSSample *s) {
  if (s->previous) s->previous->next = s->next;
  if (s->next) s->next->previous = s->previous;
  ikglFree(s);
}

// The fit's control point of a sample: the 3-D point for a 3-D target, else
// (u, v, 0).
void targetPoint(int mode, const kglPSSample *s, double out[3]) {
  if (mode == KGL_PS_TO_3D) {
    ikglCopy3(out, s->target3D);
    return;
  }
  out[0] = s->targetPS[0];
  out[1] = s->targetPS[1];
  out[2] = 0;
}

// The parameter pair and its 3-D point are swapped together, because the fit check compares
// surface points with target3D and the two must describe the same position.
void swapCandidates(kglPSSample *s) {
  std::swap(s->targetPS, s->secondPS);
  std::swap(s->target3D, s->second3D);
}

// What one conversion maps between.
struct Engine {
  int mode;
  knrbCurve *source;
  kglSurface *a, *b;
  const kglTessSettings *settings; // the point tolerance; null: the process-wide one
  kglSurface *target() const { return mode == KGL_PS_TO_PS ? b : a; }
};

// The surface search of a sample's point, both candidates kept (a missing
// second candidate repeats the first).
int search(const Engine &e, const kglSurface *surface, const double *seed, const double P[3],
           kglPSSample *s) {
  int r = kglSurfaceFindPoint(surface, seed, P, s->targetPS, s->target3D, s->secondPS, s->second3D,
                              e.settings);
  // With the first candidate copied into the second, later code can swap, compare or shift both
  // without asking whether the second exists.
  if (r >= 1 && !(r & KGL_FIND_SECOND)) {
    std::memcpy(s->secondPS, s->targetPS, sizeof s->secondPS);
    ikglCopy3(s->second3D, s->target3D);
  }
  // The raw search result stays on the sample. Pole merging, branch choice and pole marks all read
  // their second-candidate, far and undetermined bits from here.
  s->bits = r;
  return r;
}

// A (u, v) of A carried linearly onto B's ranges.
void linearSeed(const kglSurface *a, const kglSurface *b, const double uv[2], double seed[2]) {
  // With A from 0 to 2 and B from 10 to 20, a value of 0.5 becomes 0.5 * 10 / 2 + 10 = 12.5. A
  // zero-length range on A skips the division and scales the offset by B's span alone.
  for (int d = 0; d < 2; d++) {
    const double *ra = rangeOf(a, d), *rb = rangeOf(b, d);
    double spanA = ra[1] - ra[0], spanB = rb[1] - rb[0];
    seed[d] =
        spanA != 0 ? (uv[d] - ra[0]) * spanB / spanA + rb[0] : (uv[d] - ra[0]) * spanB + rb[0];
  }
}

// Maps the sample at its t onto the target; the search result (below 1 is a
// failure). A 3-D source is searched from the seed when one is given.
int mapSample(const Engine &e, kglPSSample *s, const double *seed) {
  double P[3];
  // The source's own space decides what P holds: a 3-D point for a 3-D source, otherwise (u, v) on
  // A in its first two coordinates.
  knrbCurveGetPoint(e.source, s->t, P);
  if (e.mode == KGL_3D_TO_PS) {
    ikglCopy3(s->source3D, P);
    return search(e, e.a, seed, P, s);
  }
  s->sourcePS[0] = P[0];
  s->sourcePS[1] = P[1];
  if (kglSurfaceGetPoint(e.a, s->sourcePS, s->source3D) != 0) return -1;
  if (e.mode == KGL_PS_TO_3D) {
    // No search is needed here, since evaluating A gives the answer. Both candidates and both
    // parameter pairs are filled so that the tracker and the fit can read the same fields in each
    // mode.
    ikglCopy3(s->target3D, s->source3D);
    ikglCopy3(s->second3D, s->source3D);
    std::memcpy(s->targetPS, s->sourcePS, sizeof s->targetPS);
    std::memcpy(s->secondPS, s->sourcePS, sizeof s->secondPS);
    s->bits = 1;
    return 1;
  }
  double linear[2];
  linearSeed(e.a, e.b, s->sourcePS, linear);
  return search(e, e.b, seed ? seed : linear, s->source3D, s);
}

// ---------------------------------------------------------------------------
// Breakpoints while sampling
// ---------------------------------------------------------------------------

struct Tracker {
  // Watches the samples in order and marks where a run should end. ref3 and refPS hold a reference
  // direction taken at the start of a run or at the last event, not at each step, so a negative
  // dot product means the curve has turned more than 90 degrees from that reference. sign is the
  // turning sense in parameter space, 0 while unknown.
  int mode;
  kglPSSample *first;
  kglPSSample *o = nullptr, *u = nullptr; // the previous sample and the one before it
  bool restart = true;
  double ref3[3] = {0, 0, 0}, refPS[2] = {0, 0};
  int sign = 0;

  void mark(kglPSSample *s) const {
    // The first sample starts a run and is not marked as an end. A break is also a fit sample,
    // because each piece has to pass through it.
    if (s && s != first) s->flags |= KGL_PSSAMPLE_BREAK | KGL_PSSAMPLE_FIT;
  }
  void setRef3(const kglPSSample *to, const kglPSSample *from) {
    for (int c = 0; c < 3; c++) ref3[c] = to->target3D[c] - from->target3D[c];
  }
  void setRefPS(const kglPSSample *to, const kglPSSample *from) {
    for (int c = 0; c < 2; c++) refPS[c] = to->targetPS[c] - from->targetPS[c];
  }
  // Starts a new run at s. The next sample added sets the reference directions and is not tested,
  // as there is nothing yet to compare it with.
  void reset(kglPSSample *s) {
    o = s;
    u = nullptr;
    restart = true;
    sign = 0;
  }

  enum Event { NONE, REVERSAL_3D, REVERSAL_PS, INFLECTION };

  Event test(const kglPSSample *s, int &newSign) const {
    double d3[3], dPS[2];
    for (int c = 0; c < 3; c++) d3[c] = s->target3D[c] - o->target3D[c];
    for (int c = 0; c < 2; c++) dPS[c] = s->targetPS[c] - o->targetPS[c];
    // The 3-D reversal is tested first and the inflection last, so a step that shows several
    // events reports the strongest. A 3-D target stops after this test, since its parameter values
    // are just the source's.
    if (mode != KGL_PS_TO_PS && kmdVectorDot(d3, ref3) < 0) return REVERSAL_3D;
    if (mode == KGL_PS_TO_3D) return NONE;
    if (dPS[0] * refPS[0] + dPS[1] * refPS[1] < 0) return REVERSAL_PS;
    if (!u) return NONE;
    // Cross product of the last two steps. For (0,0), (1,0), (2,1) it is 1 * 1 - 0 * 1 = 1, a left
    // turn; a next point (3,1) gives 1 * 0 - 1 * 1 = -1, so the sense changes and an inflection is
    // reported. Zero means straight on and leaves the known sense alone.
    double z =
        (o->targetPS[0] - u->targetPS[0]) * dPS[1] - (o->targetPS[1] - u->targetPS[1]) * dPS[0];
    if (z == 0) return NONE;
    newSign = z > 0 ? 1 : -1;
    return sign != 0 && newSign != sign ? INFLECTION : NONE;
  }

  void add(kglPSSample *s) {
    if (restart) {
      setRef3(s, o);
      setRefPS(s, o);
      restart = false;
      u = o;
      o = s;
      return;
    }
    int newSign = 0;
    Event event = test(s, newSign);
    // The first clear turn of a run sets the sense against which later turns are compared.
    if (event == NONE && newSign != 0 && sign == 0) sign = newSign;
    bool midpoint = s->flags & KGL_PSSAMPLE_MIDPOINT;
    // A reversal seen at a knot sample breaks at that knot, and tracking begins afresh there.
    if (event != NONE && !midpoint && event != INFLECTION) {
      mark(s);
      reset(s);
      return;
    }
    // Knot and midpoint samples alternate, so the breaks below also land on knots: an event at a
    // midpoint marks o, the knot before it, and an inflection at a knot marks u, the knot two
    // samples back.
    const kglPSSample *before = u ? u : o;
    switch (event) {
      case REVERSAL_3D:
        mark(o);
        setRef3(s, o);
        if (mode == KGL_3D_TO_PS) setRefPS(o, before);
        sign = 0;
        break;
      case REVERSAL_PS:
      case INFLECTION:
        if (midpoint) {
          mark(o);
          setRefPS(s, o);
          if (mode == KGL_3D_TO_PS) setRef3(s, o);
          sign = 0;
        } else {
          mark(u);
          // The break lies at u, so the new run's reference is the step from u to o, and the sense
          // just measured already belongs to that run.
          setRefPS(o, before);
          if (mode == KGL_3D_TO_PS) setRef3(o, before);
          sign = newSign;
        }
        break;
      case NONE:
        break;
    }
    u = o;
    o = s;
  }
};

// ---------------------------------------------------------------------------
// Poles and branches (3-D sources)
// ---------------------------------------------------------------------------

// Neighbouring samples undetermined in the same direction become one.
void mergePoleSamples(kglPSSample *first) {
  kglPSSample *s = first;
  while (s && s->next) {
    // s stays in place after a removal and is compared with its new neighbour, so a whole chain of
    // such samples collapses into its first one. The head therefore survives, but the tail may be
    // freed.
    kglPSSample *n = s->next;
    if (!(s->bits & n->bits & UNDETERMINED)) {
      s = n;
      continue;
    }
    // A break on the sample being removed moves to the survivor, or two runs would be fused. The
    // head is left out because it already starts a run.
    if ((n->flags & KGL_PSSAMPLE_BREAK) && s != first)
      s->flags |= KGL_PSSAMPLE_BREAK | KGL_PSSAMPLE_FIT;
    unlinkSample(n);
  }
}

// Fills the undetermined values of pole samples by extrapolation from a
// neighbour; false when a search fails.
bool fillPoles(const Engine &e, kglPSSample *first) {
  const kglSurface *S = e.a;
  for (kglPSSample *s = first; s; s = s->next) {
    if (!(s->bits & UNDETERMINED)) continue;
    // The previous sample is preferred because the forward walk has already filled it. The head
    // has to use the next one.
    kglPSSample *n = s->previous ? s->previous : s->next;
    if (!n) continue;
    double seed[2], P[3], uv[2], Q[3];
    for (int d = 0; d < 2; d++)
      seed[d] =
          (s->bits & undeterminedBit[d]) ? n->targetPS[d] : (s->targetPS[d] + n->targetPS[d]) / 2;
    // At a pole the value cannot be read from the point itself, so the source is searched halfway
    // to the neighbour and the trend is carried on from there.
    knrbCurveGetPoint(e.source, (s->t + n->t) / 2, P);
    int r = kglSurfaceFindPoint(S, seed, P, uv, Q, nullptr, nullptr, e.settings);
    if (r < 1) return false;
    for (int d = 0; d < 2; d++) {
      if (!(s->bits & undeterminedBit[d])) continue;
      // Linear extrapolation: with 1.0 at the neighbour and 1.2 halfway, the pole sample gets 2 *
      // 1.2 - 1.0 = 1.4. If the halfway point is undetermined as well, the neighbour's value is
      // copied.
      double x = (r & undeterminedBit[d]) ? n->targetPS[d] : 2 * uv[d] - n->targetPS[d];
      // Extrapolation can overshoot, so a direction that is neither closed nor unbounded is held
      // to its range. A closed one may leave it, since the unwrapping moves whole periods later.
      if (!closed(S, d) && !unbounded(S, d)) x = std::clamp(x, rangeOf(S, d)[0], rangeOf(S, d)[1]);
      s->targetPS[d] = s->secondPS[d] = x;
    }
  }
  return true;
}

int poleMarks(const kglPSSample *first, const kglPSSample *last) {
  int marks = 0;
  // The directions cross over: where v is undetermined, u is the value that is fixed, so the point
  // is a pole in u.
  if (first->bits & KGL_FIND_V_UNDETERMINED) marks |= KGL_PSCURVE_STARTS_AT_U_POLE;
  if (first->bits & KGL_FIND_U_UNDETERMINED) marks |= KGL_PSCURVE_STARTS_AT_V_POLE;
  if (last->bits & KGL_FIND_V_UNDETERMINED) marks |= KGL_PSCURVE_ENDS_AT_U_POLE;
  if (last->bits & KGL_FIND_U_UNDETERMINED) marks |= KGL_PSCURVE_ENDS_AT_V_POLE;
  return marks;
}

// The sample to settle the branches from: the one nearest the middle of the
// reference direction among the most trustworthy samples.
kglPSSample *branchAnchor(const kglSurface *S, kglPSSample *first) {
  // The reference direction is u when u is closed, or when v is open and the surface has u poles;
  // otherwise it is v.
  int r = (closed(S, 0) || (!closed(S, 1) && (S->flags & U_POLES))) ? 0 : 1;
  const double *range = rangeOf(S, r);
  double length = range[1] - range[0], centre = (range[0] + range[1]) / 2;
  auto pick = [&](auto accept) -> kglPSSample * {
    kglPSSample *best = nullptr;
    double bestDistance = 1000 * length;
    for (kglPSSample *s = first; s; s = s->next) {
      double d = std::fabs(s->targetPS[r] - centre);
      if (accept(s->bits) && d < bestDistance) best = s, bestDistance = d;
    }
    return best;
  };
  auto clean = [](int bits) { return !(bits & (KGL_FIND_FAR | UNDETERMINED)); };
  // The choices run from best to worst: one clear candidate, two clear ones, a single candidate
  // even if far or undetermined, then any sample. The first sample is returned if none qualifies,
  // for example when the range has no length.
  if (kglPSSample *s = pick([&](int b) { return !(b & KGL_FIND_SECOND) && clean(b); })) return s;
  if (kglPSSample *s = pick([&](int b) { return (b & KGL_FIND_SECOND) && clean(b); })) return s;
  if (kglPSSample *s = pick([](int b) { return !(b & KGL_FIND_SECOND); })) return s;
  if (kglPSSample *s = pick([](int) { return true; })) return s;
  return first;
}

// Brings a sample onto its neighbour's branch.
void followNeighbour(const kglSurface *S, kglPSSample *s, const kglPSSample *n,
                     const kglTessSettings *settings) {
  // When there are two candidates, the one closer to the neighbour in parameter space becomes the
  // target.
  if ((s->bits & KGL_FIND_SECOND) &&
      distance2PS(s->secondPS, n->targetPS) < distance2PS(s->targetPS, n->targetPS))
    swapCandidates(s);
  // On a closed range of length 10, a step of more than 3.5 counts as a jump. Such a sample, or
  // one found far away, is searched again from the neighbour's position.
  bool jump = (s->bits & KGL_FIND_FAR) ||
              (closed(S, 0) &&
               std::fabs(s->targetPS[0] - n->targetPS[0]) > 0.35 * (S->rangeU[1] - S->rangeU[0])) ||
              (closed(S, 1) &&
               std::fabs(s->targetPS[1] - n->targetPS[1]) > 0.35 * (S->rangeV[1] - S->rangeV[0]));
  // An undetermined neighbour gives no dependable seed, so the sample keeps what it has.
  if (!jump || (n->bits & UNDETERMINED)) return;
  double uv[2], Q[3];
  int r = kglSurfaceFindPoint(S, n->targetPS, s->source3D, uv, Q, nullptr, nullptr, settings);
  // The new result is taken only if it is no less trustworthy than the old one and, by the next
  // test, strictly nearer to the neighbour.
  if (r <= 0 || ((r & KGL_FIND_FAR) && !(s->bits & KGL_FIND_FAR))) return;
  if (!(distance2PS(uv, n->targetPS) < distance2PS(s->targetPS, n->targetPS))) return;
  // The replaced position is kept as the second candidate, so a later swap to the other branch
  // still has something to swap with.
  std::memcpy(s->secondPS, s->targetPS, sizeof s->secondPS);
  ikglCopy3(s->second3D, s->target3D);
  s->targetPS[0] = uv[0];
  s->targetPS[1] = uv[1];
  ikglCopy3(s->target3D, Q);
  s->bits |= r | 0x3;
}

// Settles every sample onto one branch; the 0x80 mark when every sample had
// two candidates.
int chooseBranch(const kglSurface *S, kglPSSample *first, int branch,
                 const kglTessSettings *settings) {
  bool needed = false;
  for (kglPSSample *s = first; s; s = s->next)
    if (s->bits & (KGL_FIND_SECOND | KGL_FIND_FAR | UNDETERMINED)) needed = true;
  if (!needed) return 0;
  kglPSSample *anchor = branchAnchor(S, first);
  // Walking outward from the anchor in both directions means that each sample follows a neighbour
  // that has already been settled.
  for (kglPSSample *s = anchor->next; s; s = s->next) followNeighbour(S, s, s->previous, settings);
  for (kglPSSample *s = anchor->previous; s; s = s->previous)
    followNeighbour(S, s, s->next, settings);
  // Branch 1 asks for the other solution. The swap waits until the samples agree on one branch, so
  // that they change over together.
  if (branch == 1)
    for (kglPSSample *s = first; s; s = s->next)
      if (s->bits & KGL_FIND_SECOND) swapCandidates(s);
  for (kglPSSample *s = first; s; s = s->next)
    if (!(s->bits & KGL_FIND_SECOND)) return 0;
  return (int)KGL_PSCURVE_PROJECTED;
}

bool closedSurface(const kglSurface *S) { return closed(S, 0) || closed(S, 1); }

} // namespace

void ikglPSSamplesFree(kglPSSample *first) {
  while (first) {
    kglPSSample *next = first->next;
    ikglFree(first);
    first = next;
  }
}

int ikglPSSampleCurve(int mode, knrbCurve *source, kglSurface *a, kglSurface *b, int branch,
                      kglPSSample **first, kglPSSample **last, int *breakpoints,
                      const kglTessSettings *settings) {
  *first = *last = nullptr;
  *breakpoints = 0;
  if (!source || !source->knots || source->knots->count < 2 || !a || (mode == KGL_PS_TO_PS && !b))
    return -1;
  Engine e{mode, source, a, b, settings};
  const knrbKnots *K = source->knots;
  const double *k = K->knots;
  int order = K->order, count = K->count;
  // Every sample is linked into this list before it is mapped, so fail can free everything from
  // head, including the sample whose search failed.
  kglPSSample *head = newSample(k[0], KGL_PSSAMPLE_FIT), *tail = head;
  auto fail = [&]() {
    ikglPSSamplesFree(head);
    return -1;
  };
  auto append = [&](double t, int flags) {
    kglPSSample *s = newSample(t, flags);
    linkAfter(tail, s);
    tail = s;
    return mapSample(e, s, nullptr) >= 1;
  };
  if (mapSample(e, head, nullptr) < 1) return fail();
  Tracker tracker{mode, head};
  tracker.reset(head);
  for (int i = 0; i + 1 < count; i++) {
    // Repeated knots give empty spans and are skipped. Knots 0,0,0,0,1,2,2,2,2 produce samples at
    // 0, 0.5, 1, 1.5 and 2.
    if (k[i] == k[i + 1]) continue;
    if (!append((k[i] + k[i + 1]) / 2, KGL_PSSAMPLE_MIDPOINT)) return fail();
    tracker.add(tail);
    if (!append(k[i + 1], KGL_PSSAMPLE_FIT)) return fail();
    tracker.add(tail);
    // Tests for order - 1 equal knots starting at i + 1, where the curve may have a corner. A
    // cubic needs k[i+1] == k[i+3], three equal knots; at order 2 each distinct knot qualifies.
    // The first condition keeps the index inside the array.
    if (i + order <= count && k[i + 1] == k[i + order - 1]) {
      tracker.mark(tail);
      tracker.reset(tail);
    }
  }
  tracker.mark(tail);
  int marks = 0;
  if (mode == KGL_3D_TO_PS && head != tail) {
    // The order matters from here on: merging leaves single pole samples, filling gives them
    // usable values, and the branch choice and unwrapping then compare those values with their
    // neighbours. Merging may free the tail, so it is looked up and marked again.
    mergePoleSamples(head);
    for (tail = head; tail->next;) tail = tail->next;
    tracker.mark(tail);
    if (!fillPoles(e, head)) return fail();
    marks |= poleMarks(head, tail);
  }
  if (mode == KGL_3D_TO_PS) {
    marks |= chooseBranch(a, head, branch, settings);
    if (closedSurface(a) && ikglSurfaceUnwrapSamples(a, head, 0) < 0) return fail();
  }
  // The head is not counted but the marked tail is, so the number equals the number of runs.
  for (kglPSSample *s = head->next; s; s = s->next)
    if (s->flags & KGL_PSSAMPLE_BREAK) ++*breakpoints;
  *first = head;
  *last = tail;
  return marks;
}

// Returns how many samples were shifted against their predecessor, or -1 when a closed direction
// has no usable span. The final move of the whole list is not counted.
int ikglSurfaceUnwrapSamples(kglSurface *surface, kglPSSample *first, int keepPosition) {
  int shifted = 0;
  for (int d = 0; d < 2 && first; d++) {
    if (!closed(surface, d)) continue;
    double start = rangeOf(surface, d)[0], end = start;
    if (surface->type < KGL_SURFACE_CONE || surface->type > KGL_SURFACE_TORUS ||
        !ikglSurfaceClosedSpan(surface, d, start, end))
      return -1;
    double period = std::fabs(end - start);
    if (!(period > 0)) continue;
    // Both candidates move together, so they stay comparable with each other.
    auto shift = [d](kglPSSample *s, double by) {
      s->targetPS[d] += by;
      s->secondPS[d] += by;
    };
    double previous = first->targetPS[d], lo = previous, hi = previous;
    for (kglPSSample *s = first->next; s; s = s->next) {
      double x = s->targetPS[d];
      // With period 6, a step from 5.9 to 0.1 differs by 5.8, more than 4.5, so one period is
      // added and the sample becomes 6.1. The comparison uses the predecessor's shifted value, so
      // a curve may wind around several times.
      if (std::fabs(x - previous) > 0.75 * period) {
        shift(s, std::round((previous - x) / period) * period);
        shifted++;
      }
      previous = s->targetPS[d];
      lo = std::min(lo, previous);
      hi = std::max(hi, previous);
    }
    // During refinement the start of the run must keep its value, or the piece would no longer
    // meet the one already fitted before it.
    if (keepPosition) continue;
    const double *range = rangeOf(surface, d);
    // Finds the whole number of periods that brings the middle of the samples closest to the
    // middle of the range. For range 0 to 6 and samples from 5 to 9, floor(-0.67 + 0.5) = -1 moves
    // them to -1 to 3.
    double g = std::floor(((range[0] + range[1]) - (lo + hi)) / 2 / period + 0.5);
    if (g != 0)
      for (kglPSSample *s = first; s; s = s->next) shift(s, g * period);
  }
  return shifted;
}

int ikglPSSampleParams(kglPSSample *start, kglPSSample *end) {
  // Gives the run's samples chord-length parameters from 0 to 1 and returns the number of fit
  // samples. It also drives the refinement: samples the last check found outside become fit
  // samples here, so the next piece is drawn towards them.
  start->chord = 0;
  start->flags = (start->flags & ~KGL_PSSAMPLE_OUTSIDE) | KGL_PSSAMPLE_FIT;
  double total = 0;
  int count = 1;
  for (kglPSSample *s = start; s != end;) {
    kglPSSample *n = s->next;
    total += std::sqrt(kmdPointDistanceSquared(n->source3D, s->source3D));
    n->chord = total;
    if (n->flags & KGL_PSSAMPLE_OUTSIDE)
      n->flags = (n->flags & ~KGL_PSSAMPLE_OUTSIDE) | KGL_PSSAMPLE_FIT;
    if (n->flags & KGL_PSSAMPLE_FIT) count++;
    s = n;
  }
  // Distances of 1 and 3 give the parameters 0, 0.25 and 1. If all points coincide the total is 0,
  // and the parameters stay 0 rather than being divided.
  if (total != 0)
    for (kglPSSample *s = start->next;; s = s->next) {
      s->chord /= total;
      if (s == end) break;
    }
  return count;
}

namespace {

// The least-squares cubic (order min(4, n)) with n control points through
// the run's ends; null when the normal equations are singular.
knrbCurve *leastSquares(int mode, const std::vector<const kglPSSample *> &fit, int n) {
  int m = (int)fit.size(), q = std::min(4, n);
  std::vector<double> knots(n + q, 0.0);
  for (int j = n; j < n + q; j++) knots[j] = 1;
  for (int j = 1; j <= n - q; j++) {
    // Interior knots are placed so that the samples are spread evenly over the spans. With m = 8,
    // n = 6 and q = 4, j = 1 gives e = 7/3, so the knot lies a third of the way from sample 2 to
    // sample 3.
    double e = (double)j * (m - 1) / (n - q + 1);
    int i = (int)e;
    double a = e - i;
    double knot = (1 - a) * fit[i]->chord + (i + 1 < m ? a * fit[i + 1]->chord : 0);
    // The larger value is taken so that the knots cannot decrease.
    knots[q - 1 + j] = std::max(knot, knots[q - 2 + j]);
  }
  knrbCurve *curve = knrbCurveCreate(q, n + q, knots.data(), n, nullptr, 0, 0);
  if (!curve) return nullptr;
  double(*P)[4] = curve->polygon->points;
  for (int j = 0; j < n; j++) P[j][3] = 1;
  double ends[2][3];
  targetPoint(mode, fit[0], ends[0]);
  targetPoint(mode, fit[m - 1], ends[1]);
  // The end control points are set to the end samples and left out of the solve, so neighbouring
  // pieces share their joint exactly. With two control points nothing else is left to find.
  for (int c = 0; c < 3; c++) P[0][c] = ends[0][c], P[n - 1][c] = ends[1][c];
  int unknowns = n - 2;
  if (unknowns == 0) return curve;
  // Band storage for the normal equations: entry (r, col) sits at columns[col][2 * band + r -
  // col]. For a cubic the band is 3, giving 10 rows with the diagonal at index 6; the first rows
  // leave space for the fill-in of pivoting.
  int band = q - 1, rows = 3 * band + 1;
  double **columns = kmdArrayCreate2D(rows, unknowns);
  std::fill(columns[0], columns[0] + rows * unknowns, 0.0);
  std::vector<double> rhs(3 * unknowns, 0.0);
  double N[KNRB_MAX_ORDER];
  for (const kglPSSample *s : fit) {
    int span = knrbKnotsFindSpan(curve->knots, s->chord);
    knrbKnotsBasis(curve->knots, s->chord, span, N);
    int base = span - (q - 1);
    double R[3];
    targetPoint(mode, s, R);
    for (int i = 0; i < q; i++) {
      int index = base + i;
      // The fixed end points' share is moved to the right-hand side, so only the interior control
      // points remain unknown.
      if (index == 0 || index == n - 1)
        for (int c = 0; c < 3; c++) R[c] -= N[i] * P[index][c];
    }
    for (int i = 0; i < q; i++) {
      int r = base + i - 1;
      if (r < 0 || r >= unknowns) continue;
      for (int c = 0; c < 3; c++) rhs[c * unknowns + r] += N[i] * R[c];
      for (int j = 0; j < q; j++) {
        int col = base + j - 1;
        if (col < 0 || col >= unknowns) continue;
        columns[col][2 * band + r - col] += N[i] * N[j];
      }
    }
  }
  std::vector<int> pivots(unknowns);
  bool solved = kmdBandLUDecompose(columns, unknowns, band, band, pivots.data()) == 0;
  if (solved)
    for (int c = 0; c < 3; c++) {
      // The right-hand side is replaced by the solution, one coordinate after another, and the
      // same factorisation serves all three.
      kmdBandLUSolve(columns, unknowns, band, band, pivots.data(), &rhs[c * unknowns]);
      for (int j = 0; j < unknowns; j++) P[j + 1][c] = rhs[c * unknowns + j];
    }
  kmdArrayFree2D(columns);
  // A singular system frees the curve and returns null, which makes ikglPSFitSamples try again
  // with one control point fewer.
  if (solved) return curve;
  knrbCurveFree(curve);
  return nullptr;
}

// The degree-1 curve through every fit sample.
knrbCurve *polylineFit(int mode, const std::vector<const kglPSSample *> &fit) {
  int m = (int)fit.size();
  std::vector<double> knots(m + 2);
  knots[0] = 0;
  // The knots are uniform rather than taken from the chord, so three samples give 0, 0, 0.5, 1, 1.
  // At least two samples are needed, which the caller checks.
  for (int j = 0; j < m; j++) knots[j + 1] = (double)j / (m - 1);
  knots[m + 1] = 1;
  std::vector<double> points(4 * m);
  for (int j = 0; j < m; j++) {
    targetPoint(mode, fit[j], &points[4 * j]);
    points[4 * j + 3] = 1;
  }
  return knrbCurveCreate(2, m + 2, knots.data(), m, reinterpret_cast<double(*)[4]>(points.data()),
                         0, 0);
}

} // namespace

knrbCurve *ikglPSFitSamples(int mode, int order, kglPSSample *start, kglPSSample *end, int m) {
  std::vector<const kglPSSample *> fit;
  for (kglPSSample *s = start;; s = s->next) {
    if (s->flags & KGL_PSSAMPLE_FIT) fit.push_back(s);
    if (s == end) break;
  }
  (void)m; // the count is taken from the run itself
  m = (int)fit.size();
  if (m < 2) return nullptr;
  if (order == 2) return polylineFit(mode, fit);
  // Up to five samples get one control point each; beyond that there are fewer unknowns than
  // samples: 6 gives 5, 7 gives 5 and 8 gives 6. The retries go down to 2, which needs no solve.
  int n = m <= 5 ? m : m == 6 ? m - 1 : m - 2;
  for (; n >= 2; n--)
    if (knrbCurve *curve = leastSquares(mode, fit, n)) return curve;
  return nullptr;
}

namespace {

// The check's distance callback reads the target surface and the sample's
// 3-D point from here, and leaves its last value for the check.
const kglSurface *fitSurface = nullptr;
// measure sets this and fitSurface before each parameter-space search, so ikglPSFitDistance has a
// meaning only while that search is running.
const double *fitTarget = nullptr;
double fitLastDistance = 0;

// The squared distance of a sample from a piece, from a seed parameter.
double measure(const Engine &e, knrbCurve *piece, const kglPSSample *s, double seed) {
  const int mode = e.mode;
  const kglSurface *target = e.target();
  double t, Q[3];
  if (mode == KGL_PS_TO_3D) {
    knrbCurveFindPoint(piece, ikglTolerance(e.settings), nullptr, &seed, s->target3D, &t, Q);
    return kmdPointDistanceSquared(Q, s->target3D);
  }
  // For a target in parameter space the error is still a 3-D distance: the search walks along the
  // piece, and the callback lifts each trial (u, v) onto the target surface. It is compared with
  // target3D, the sample's point on that surface, so a gap between source curve and surface does
  // not count as fit error.
  fitSurface = target;
  fitTarget = s->target3D;
  fitLastDistance = NO_ERROR_YET;
  double P[3] = {s->targetPS[0], s->targetPS[1], 0};
  knrbCurveFindPoint(piece, ikglTolerance(e.settings), ikglPSFitDistance, &seed, P, &t, Q);
  return fitLastDistance;
}

// Maps a sample inserted between two others; the search result.
int mapInserted(const Engine &e, kglPSSample *x, const kglPSSample *a, const kglPSSample *b) {
  if (e.mode != KGL_3D_TO_PS) return mapSample(e, x, nullptr);
  // Seeding from the mean of the two neighbours steers the search to the branch they were settled
  // on, since chooseBranch is not run again for inserted samples.
  double seed[2] = {(a->targetPS[0] + b->targetPS[0]) / 2, (a->targetPS[1] + b->targetPS[1]) / 2};
  return mapSample(e, x, seed);
}

bool samePS(const kglPSSample *a, const kglPSSample *b) {
  return a->targetPS[0] == b->targetPS[0] && a->targetPS[1] == b->targetPS[1];
}

} // namespace

double ikglPSFitDistance(const knrbCurve *piece, const double target[3], const double point[3]) {
  (void)piece, (void)target;
  double S[3];
  // A position that cannot be evaluated reports the unset error, so it looks far away to the
  // search instead of stopping it.
  if (!fitSurface || kglSurfaceGetPoint(fitSurface, point, S) != 0)
    fitLastDistance = NO_ERROR_YET;
  else
    fitLastDistance = kmdPointDistanceSquared(S, fitTarget);
  return fitLastDistance;
}

int ikglPSCheckFit(int mode, knrbCurve *source, knrbCurve *piece, kglSurface *a, kglSurface *b,
                   kglPSSample *start, kglPSSample *end, double *error,
                   const kglTessSettings *settings) {
  // Returns how many samples lie outside the tolerance, or -1 when a search fails; error receives
  // the mean squared distance of those outside, 0 if there are none. Fit samples are not measured.
  // Between two adjacent fit samples a new one is inserted and measured, so each round tests the
  // piece at places the fit has not seen.
  Engine e{mode, source, a, b, settings};
  double tolerance2 = ikglToleranceSquared(settings), sum = 0;
  int count = 0;
  for (kglPSSample *s = start; s != end;) {
    kglPSSample *n = s->next;
    if (!(n->flags & KGL_PSSAMPLE_FIT)) {
      // A sample inside an earlier piece is measured again: the new piece
      // can stray where the old one did not.
      if (n->flags & KGL_PSSAMPLE_INSIDE) n->flags |= KGL_PSSAMPLE_WAS_INSIDE;
      double d = measure(e, piece, n, n->chord);
      if (d > tolerance2) {
        n->flags = (n->flags | KGL_PSSAMPLE_OUTSIDE) & ~KGL_PSSAMPLE_INSIDE;
        count++;
        sum += d;
      } else {
        n->flags = (n->flags | KGL_PSSAMPLE_INSIDE) & ~KGL_PSSAMPLE_OUTSIDE;
      }
    } else if (s->flags & KGL_PSSAMPLE_FIT) {
      kglPSSample *x = newSample((s->t + n->t) / 2, KGL_PSSAMPLE_INSERTED);
      x->chord = (s->chord + n->chord) / 2;
      linkAfter(s, x);
      // On failure the new sample is already linked in, so it is freed with the rest of the list.
      if (mapInserted(e, x, s, n) < 1) return -1;
      double d = measure(e, piece, x, x->chord);
      // Between two surfaces, a sample that lands on exactly the same (u, v) as a neighbour is
      // accepted, because fitting through it would add no new position.
      bool inside = d <= tolerance2 || (mode == KGL_PS_TO_PS && (samePS(x, s) || samePS(x, n)));
      x->flags |= inside ? KGL_PSSAMPLE_INSIDE : KGL_PSSAMPLE_OUTSIDE;
      if (!inside) count++, sum += d;
    }
    // Moves on to n, not to x, so a sample inserted in this pass is not split again before the
    // next fit.
    s = n;
  }
  *error = count ? sum / count : sum;
  return count;
}

int ikglPSSamplesDegenerate(const kglPSSample *start, const kglPSSample *end) {
  for (const kglPSSample *s = start;; s = s->next) {
    // The comparison is bitwise, so points that are merely very close do not count as equal.
    if (std::memcmp(s->source3D, start->source3D, sizeof s->source3D) != 0) return 0;
    if (s == end) return 1;
  }
}

namespace {

// Needs a sample after start. Without a further break it stops at the end of the list.
kglPSSample *nextBreak(kglPSSample *start) {
  kglPSSample *s = start->next;
  while (s->next && !(s->flags & KGL_PSSAMPLE_BREAK)) s = s->next;
  return s;
}

void forceBreak(kglPSSample *s, int budget) {
  // The remaining budget travels in bits 16 to 23 of the new break, where fitRun reads it when a
  // run starts there. A budget of 5 is stored as 0x050000, and 0 would mean the default.
  s->flags = (s->flags & ~0xff0000) | KGL_PSSAMPLE_FORCED | KGL_PSSAMPLE_BREAK | KGL_PSSAMPLE_FIT |
             ((budget & 0xff) << 16);
}

bool outside(const kglPSSample *s) { return s->flags & KGL_PSSAMPLE_OUTSIDE; }

// Splits a run that keeps getting worse where its samples outside the
// tolerance gather; true when new breakpoints were made.
bool splitRun(kglPSSample *start, kglPSSample *end, int m, int budget) {
  kglPSSample *firstOut = nullptr, *lastOut = nullptr;
  for (kglPSSample *s = start->next; s != end; s = s->next)
    if (outside(s)) {
      if (!firstOut) firstOut = s;
      lastOut = s;
    }
  if (!firstOut) return false;
  // i counts the samples before the first and after the last one outside. balance counts those
  // outside minus the others between these two, so it is not negative when at least half of that
  // stretch is bad.
  int i = 0, balance = 0;
  for (kglPSSample *s = start->next; s != firstOut; s = s->next) i++;
  for (kglPSSample *s = end->previous; s != lastOut; s = s->previous) i++;
  for (kglPSSample *s = firstOut;; s = s->next) {
    balance += outside(s) ? 1 : -1;
    if (s == lastOut) break;
  }
  int made = 0;
  // The trouble is concentrated in one place, so that stretch is cut out at the nearest fit
  // samples on either side. The run's own ends are not forced, as they are breaks already.
  if (i > m / 2 && balance >= 0) {
    kglPSSample *before = firstOut->previous, *after = lastOut->next;
    while (before != start && !(before->flags & KGL_PSSAMPLE_FIT)) before = before->previous;
    while (after != end && !(after->flags & KGL_PSSAMPLE_FIT)) after = after->next;
    if (before != start) forceBreak(before, budget), made++;
    if (after != end) forceBreak(after, budget), made++;
    return made > 0;
  }
  if (m < SPLIT_MIN_FIT_SAMPLES) return false;
  auto original = [](const kglPSSample *s) {
    return (s->flags & KGL_PSSAMPLE_FIT) && !(s->flags & KGL_PSSAMPLE_INSERTED);
  };
  // Second rule: walk the stretches between originally sampled fit points, class each by whether
  // it contains a sample outside, and break where the class changes. -1 means there is no earlier
  // stretch yet, so the start is not forced.
  int previousClass = -1;
  for (kglPSSample *from = start; from != end;) {
    kglPSSample *to = from->next;
    bool marked = false;
    while (to != end && !original(to)) marked |= outside(to), to = to->next;
    int cls = marked ? 1 : 0;
    if (previousClass >= 0 && cls != previousClass) forceBreak(from, budget), made++;
    previousClass = cls;
    from = to;
  }
  return made > 0;
}

// One run's piece, or null (failed set when a search failed). A split ends
// the run earlier (end moves back).
knrbCurve *fitRun(const Engine &e, kglPSSample *start, kglPSSample *&end, bool &failed) {
  // A run whose source stays at one 3-D point has no chord length to fit over. Its target values
  // may still differ, so a straight line joins them.
  if (ikglPSSamplesDegenerate(start, end)) {
    double p[3], q[3];
    targetPoint(e.mode, start, p);
    targetPoint(e.mode, end, q);
    return knrbCurveCreateLine(p, q);
  }
  int budget = (start->flags >> 16) & 0xff;
  if (budget == 0) budget = RUN_BUDGET;
  double best = NO_ERROR_YET;
  knrbCurve *bestPiece = nullptr;
  bool exhausted = false;
  // Presets the error to the best so far; ikglPSCheckFit replaces it unless a search fails.
  auto check = [&](knrbCurve *piece, double &error) {
    error = best;
    return ikglPSCheckFit(e.mode, e.source, piece, e.a, e.b, start, end, &error, e.settings);
  };
  for (;;) {
    int m = ikglPSSampleParams(start, end);
    knrbCurve *piece = ikglPSFitSamples(e.mode, 4, start, end, m);
    if (!piece) break;
    double error;
    int outsideCount = check(piece, error);
    if (outsideCount < 0) {
      knrbCurveFree(piece);
      knrbCurveFree(bestPiece);
      failed = true;
      return nullptr;
    }
    if (outsideCount == 0) {
      knrbCurveFree(bestPiece);
      return piece;
    }
    bool worse = false;
    // The lowest mean error is remembered, because a later round may do worse. Errors are squared
    // distances, so worse means more than twice the best squared error.
    if (best > error) {
      knrbCurveFree(bestPiece);
      bestPiece = piece;
      best = error;
    } else {
      knrbCurveFree(piece);
      worse = error > 2 * best;
    }
    if (--budget < 0) {
      exhausted = true;
      break;
    }
    // The check may have inserted samples on the other side of a seam. They are made continuous
    // with the run's start before they are used in the next fit.
    if (e.mode == KGL_3D_TO_PS && closedSurface(e.a) &&
        ikglSurfaceUnwrapSamples(e.a, start, 1) < 0) {
      knrbCurveFree(bestPiece);
      failed = true;
      return nullptr;
    }
    // The best piece covers the old, longer run, so after a split it is dropped and the error
    // starts again. The budget is not renewed, which limits how often a run can be refitted and
    // split.
    if (worse && budget > 3 && splitRun(start, end, m, budget)) {
      knrbCurveFree(bestPiece);
      bestPiece = nullptr;
      best = NO_ERROR_YET;
      end = nextBreak(start);
    }
  }
  // The last resort is a polyline through the fit samples, used only if its error is below that of
  // the best cubic. If neither meets the tolerance, the better of the two is still returned.
  if (!bestPiece || exhausted) {
    int m = ikglPSSampleParams(start, end);
    knrbCurve *line = ikglPSFitSamples(e.mode, 2, start, end, m);
    double error;
    if (line && check(line, error) >= 0 && error < best) {
      knrbCurveFree(bestPiece);
      bestPiece = line;
    } else {
      knrbCurveFree(line);
    }
  }
  return bestPiece;
}

} // namespace

// Fits the runs from first to last and joins the pieces in order; one failed run makes the whole
// result null. The samples are not freed here, though the list may have grown by the inserted
// ones.
kglCurve *ikglPSFitRuns(int mode, knrbCurve *source, kglSurface *a, kglSurface *b,
                        kglPSSample *first, kglPSSample *last, int breakpoints,
                        const kglTessSettings *settings) {
  Engine e{mode, source, a, b, settings};
  std::vector<knrbCurve *> pieces;
  pieces.reserve(std::max(breakpoints, 1));
  bool failed = first == last;
  for (kglPSSample *start = first; start != last && !failed;) {
    kglPSSample *end = nextBreak(start);
    // fitRun may move end back to a new break, so the next run starts at the returned end and the
    // rest of the old run is still covered.
    knrbCurve *piece = fitRun(e, start, end, failed);
    if (!piece) {
      failed = true;
      break;
    }
    pieces.push_back(piece);
    start = end;
  }
  knrbCurve *joined =
      failed || pieces.empty() ? nullptr : knrbCurveJoin((int)pieces.size(), pieces.data());
  // The pieces are freed whether or not the join took place, so only the joined curve goes on to
  // the result.
  for (knrbCurve *piece : pieces) knrbCurveFree(piece);
  return joined ? kglCurveCreateNurb(joined) : nullptr;
}

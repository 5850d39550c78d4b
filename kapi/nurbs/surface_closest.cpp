// The point of a surface nearest to a point in space, seeded from a sample
// grid cached on the surface and improved by a guarded Newton iteration, and
// the parameter lines of a tessellation grid that follows a chord height.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iknrb.h"
#include "kmd.h"
#include "kpg.h"

// The search tree over the sample grid and the surface the samples were
// taken from. Each node bounds a block of rows i0 .. i1 - 1 and columns
// j0 .. j1 - 1; an inner node's children are nodes child and child + 1.
struct iknrbSampleIndex {
  struct Node {
    double lo[3], hi[3];
    int i0, i1, j0, j1, child;
  };
  std::vector<Node> nodes;
  // What the samples depend on, compared before every query.
  const knrbControlNet *net;
  const void *block;
  const knrbKnots *uKnots, *vKnots;
  const double *uValues, *vValues;
  int uOrder, vOrder, uKnotCount, vKnotCount, uCount, vCount;
  uint8_t rational;
  std::vector<double> knots, points;
};

void iknrbSampleIndexFree(iknrbSampleIndex *index) { delete index; }

namespace {

// A block of at most this many rows and columns is scanned sample by sample.
constexpr int LEAF = 8;

// Sample parameters of one direction: the midpoints of k equal parts of
// every non-empty span of the valid range.
std::vector<double> samplesOf(const knrbKnots *knots) {
  const double *T = knots->knots;
  int k = knots->order, m = knots->count;
  std::vector<double> samples;
  for (int i = k - 1; i <= std::min(m - k, m - 2); i++) {
    if (T[i] == T[i + 1]) continue;
    for (int j = 0; j < k; j++) samples.push_back(T[i] + (j + 0.5) * (T[i + 1] - T[i]) / k);
  }
  // A valid range without a non-empty span still gives a seed at its start.
  if (samples.empty()) samples.push_back(T[k - 1]);
  return samples;
}

double *copyOut(const std::vector<double> &values) {
  auto *out = static_cast<double *>(kpgMalloc(sizeof(double) * values.size()));
  std::memcpy(out, values.data(), sizeof(double) * values.size());
  return out;
}

// The state of the surface that its samples were taken from.
void snapshot(iknrbSampleIndex *index, const knrbSurface *s) {
  const knrbControlNet *net = s->net;
  index->net = net;
  index->block = net->rows[0];
  index->uKnots = s->uKnots, index->vKnots = s->vKnots;
  index->uValues = s->uKnots->knots, index->vValues = s->vKnots->knots;
  index->uOrder = s->uKnots->order, index->vOrder = s->vKnots->order;
  index->uKnotCount = s->uKnots->count, index->vKnotCount = s->vKnots->count;
  index->uCount = net->uCount, index->vCount = net->vCount;
  index->rational = s->rational;
  index->knots.assign(s->uKnots->knots, s->uKnots->knots + s->uKnots->count);
  index->knots.insert(index->knots.end(), s->vKnots->knots, s->vKnots->knots + s->vKnots->count);
  index->points.resize((size_t)4 * net->uCount * net->vCount);
  for (int u = 0; u < net->uCount; u++)
    std::memcpy(&index->points[(size_t)4 * u * net->vCount], net->rows[u],
                sizeof(double[4]) * net->vCount);
}

// The surface is still the one the samples were taken from: the same
// records, counts, bytes, knots and control points.
bool current(const iknrbSampleIndex *index, const knrbSurface *s) {
  const knrbControlNet *net = s->net;
  if (index->net != net || index->block != net->rows[0] || index->uKnots != s->uKnots ||
      index->vKnots != s->vKnots || index->uValues != s->uKnots->knots ||
      index->vValues != s->vKnots->knots || index->uOrder != s->uKnots->order ||
      index->vOrder != s->vKnots->order || index->uKnotCount != s->uKnots->count ||
      index->vKnotCount != s->vKnots->count || index->uCount != net->uCount ||
      index->vCount != net->vCount || index->rational != s->rational)
    return false;
  const double *saved = index->knots.data();
  if (std::memcmp(saved, s->uKnots->knots, sizeof(double) * s->uKnots->count) != 0 ||
      std::memcmp(saved + s->uKnots->count, s->vKnots->knots, sizeof(double) * s->vKnots->count) !=
          0)
    return false;
  for (int u = 0; u < net->uCount; u++)
    if (std::memcmp(&index->points[(size_t)4 * u * net->vCount], net->rows[u],
                    sizeof(double[4]) * net->vCount) != 0)
      return false;
  return true;
}

// Bounds the block of node `at` and splits it, along its longer side, into
// two children stored next to each other.
void buildNode(iknrbSampleIndex *index, const knrbSurfaceSampleCache *cache, int at) {
  iknrbSampleIndex::Node node = index->nodes[at];
  for (int c = 0; c < 3; c++) node.lo[c] = HUGE_VAL, node.hi[c] = -HUGE_VAL;
  for (int i = node.i0; i < node.i1; i++)
    for (int j = node.j0; j < node.j1; j++)
      for (int c = 0; c < 3; c++) {
        double x = cache->rows[i][j][c];
        if (x < node.lo[c]) node.lo[c] = x;
        if (x > node.hi[c]) node.hi[c] = x;
      }
  node.child = -1;
  iknrbSampleIndex::Node a = node, b = node;
  if (node.i1 - node.i0 > LEAF || node.j1 - node.j0 > LEAF) {
    if (node.i1 - node.i0 >= node.j1 - node.j0)
      a.i1 = b.i0 = (node.i0 + node.i1) / 2;
    else
      a.j1 = b.j0 = (node.j0 + node.j1) / 2;
    node.child = (int)index->nodes.size();
    index->nodes.push_back(a);
    index->nodes.push_back(b);
  }
  index->nodes[at] = node;
  if (node.child >= 0) {
    buildNode(index, cache, node.child);
    buildNode(index, cache, node.child + 1);
  }
}

void buildTree(iknrbSampleIndex *index, const knrbSurfaceSampleCache *cache) {
  index->nodes.reserve(4 * ((size_t)cache->uCount * cache->vCount / (LEAF * LEAF) + 1));
  iknrbSampleIndex::Node root{};
  root.i1 = cache->uCount, root.j1 = cache->vCount;
  index->nodes.push_back(root);
  buildNode(index, cache, 0);
}

double boxDistance2(const iknrbSampleIndex::Node &node, const double p[3]) {
  double sum = 0.0;
  for (int c = 0; c < 3; c++) {
    double below = node.lo[c] - p[c], above = p[c] - node.hi[c];
    double out = below > 0.0 ? below : (above > 0.0 ? above : 0.0);
    sum += out * out;
  }
  // A block of samples that are not numbers bounds nothing.
  return node.lo[0] <= node.hi[0] ? sum : HUGE_VAL;
}

// The best sample under a rule that prefers smaller squared distances and,
// among equal ones, the sample the grid scan from the last row and column
// backwards meets first: the higher row, then the higher column.
struct Best {
  int i = -1, j = -1;
  double d2 = HUGE_VAL;
  bool beatenBy(int ci, int cj, double cd2) const {
    if (cd2 != d2) return cd2 < d2;
    return ci > i || (ci == i && cj > j);
  }
};

// Visits the samples of the blocks whose bound may still beat best.d2 (or
// stays below limit), nearer blocks first; visit(i, j, d2) may lower best.
template <typename Visit>
void search(const iknrbSampleIndex *index, knrbSurfaceSampleCache *cache, const double p[3],
            double limit, const Best &best, Visit visit) {
  int stack[128]; // deeper than any tree over an int-sized grid
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const iknrbSampleIndex::Node &node = index->nodes[stack[--top]];
    if (boxDistance2(node, p) > std::min(best.d2, limit)) continue;
    if (node.child >= 0) {
      int a = node.child, b = node.child + 1;
      double da = boxDistance2(index->nodes[a], p), db = boxDistance2(index->nodes[b], p);
      if (da < db) std::swap(a, b);
      stack[top++] = a; // the farther one waits
      stack[top++] = b;
      continue;
    }
    for (int i = node.i1 - 1; i >= node.i0; i--)
      for (int j = node.j1 - 1; j >= node.j0; j--) {
        double *sample = cache->rows[i][j];
        sample[3] = iknrbDistance2(sample, p);
        visit(i, j, sample[3]);
      }
  }
}

knrbSurfaceSampleCache *cacheOf(knrbSurface *surface) {
  if (surface->cache && !current(surface->cache->index, surface)) {
    knrbSurfaceSampleCacheFree(surface->cache);
    surface->cache = nullptr;
  }
  if (!surface->cache) surface->cache = knrbSurfaceBuildSampleCache(surface);
  return surface->cache;
}

} // namespace

knrbSurfaceSampleCache *knrbSurfaceBuildSampleCache(const knrbSurface *surface) {
  if (!iknrbSurfaceEvaluable(surface)) return nullptr;
  std::vector<double> us = samplesOf(surface->uKnots), vs = samplesOf(surface->vKnots);
  auto *cache = static_cast<knrbSurfaceSampleCache *>(kpgCalloc(1, sizeof(knrbSurfaceSampleCache)));
  cache->uCount = (int)us.size();
  cache->vCount = (int)vs.size();
  cache->uSamples = copyOut(us);
  cache->vSamples = copyOut(vs);
  cache->rows = static_cast<double(**)[4]>(kpgMalloc(sizeof(double(*)[4]) * us.size()));
  auto *block = static_cast<double(*)[4]>(kpgMalloc(sizeof(double[4]) * us.size() * vs.size()));
  for (size_t a = 0; a < us.size(); a++) {
    cache->rows[a] = block + a * vs.size();
    for (size_t b = 0; b < vs.size(); b++) {
      knrbSurfaceGetPoint(surface, us[a], vs[b], cache->rows[a][b]);
      cache->rows[a][b][3] = 0.0;
    }
  }
  cache->index = new iknrbSampleIndex();
  snapshot(cache->index, surface);
  buildTree(cache->index, cache);
  return cache;
}

int knrbSurfaceFindNearestSample(knrbSurface *surface, const double point[3], double seeds[2][2]) {
  if (!iknrbSurfaceEvaluable(surface)) return 0;
  knrbSurfaceSampleCache *cache = cacheOf(surface);
  const iknrbSampleIndex *index = cache->index;
  Best nearest;
  search(index, cache, point, HUGE_VAL, nearest, [&](int i, int j, double d2) {
    if (nearest.beatenBy(i, j, d2)) nearest = {i, j, d2};
  });
  // Samples that are not numbers throughout: the first one of the scan.
  if (nearest.i < 0) nearest = {cache->uCount - 1, cache->vCount - 1, HUGE_VAL};
  int i0 = nearest.i, j0 = nearest.j;
  seeds[0][0] = cache->uSamples[i0];
  seeds[0][1] = cache->vSamples[j0];
  // A second seed: a sample nearly as near, away from the first and with a
  // rise between them, as on the other sheet of a thin part.
  double limit = 100.0 * nearest.d2;
  Best second;
  search(index, cache, point, limit, second, [&](int i, int j, double d2) {
    if (!(d2 < limit) || std::abs(i - i0) + std::abs(j - j0) <= 2 || !second.beatenBy(i, j, d2))
      return;
    int hi = (i + i0) / 2, hj = (j + j0) / 2;
    if (hi == i) hi = i0;
    if (hj == j) hj = j0;
    if (iknrbDistance2(cache->rows[hi][hj], point) > d2) second = {i, j, d2};
  });
  if (second.i < 0) return 1;
  seeds[1][0] = cache->uSamples[second.i];
  seeds[1][1] = cache->vSamples[second.j];
  return 2;
}

namespace {

struct Answer {
  double u, v, Q[3], R;
};

// The guarded Newton iteration of one seed. States: 0 extrapolation of the
// last accepted step, 1 Newton step, 2 to 4 corrections of a rejected
// Newton step, 5 and 6 steps along one parameter.
class Seed {
 public:
  Seed(const knrbSurface *s, const double P[3], double tol2)
      : s_(s),
        P_(P),
        tol2_(tol2),
        box_{s->uKnots->knots[0], s->uKnots->knots[s->uKnots->count - 1], s->vKnots->knots[0],
             s->vKnots->knots[s->vKnots->count - 1]} {}

  Answer run(double u, double v) {
    a_.u = std::clamp(u, box_.u0, box_.u1);
    a_.v = std::clamp(v, box_.v0, box_.v1);
    measure(a_.u, a_.v, a_.Q, &a_.R);
    int state = 1;
    for (int pass = 0; pass < 100; pass++) {
      double step[2];
      if (!trial(state, step)) break;
      double u1 = a_.u, v1 = a_.v;
      bool cutU = cut(a_.u, step[0], box_.u0, box_.u1, &u1);
      bool cutV = cut(a_.v, step[1], box_.v0, box_.v1, &v1);
      if (cutU || cutV) {
        if (state == 1) {
          if (step[0] == 0.0 && step[1] == 0.0) break;
        } else {
          if (state == 6) break;
          state++;
          continue;
        }
      }
      double Q[3], R;
      measure(u1, v1, Q, &R);
      if (R < a_.R) {
        double before = a_.R;
        if (state != 0) {
          for (int c = 0; c < 3; c++) delta_[c] = Q[c] - a_.Q[c];
          last_[0] = step[0], last_[1] = step[1];
        }
        a_.u = u1, a_.v = v1, a_.R = R;
        std::memcpy(a_.Q, Q, sizeof Q);
        if (R <= tol2_ || before - R < 1e-4 * tol2_) break;
        state = state == 0 ? 1 : 0;
      } else {
        rejected_[0] = step[0], rejected_[1] = step[1];
        std::memcpy(rejectedQ_, Q, sizeof Q);
        if (state == 6) break;
        state++;
      }
    }
    return a_;
  }

 private:
  struct Box {
    double u0, u1, v0, v1;
  };

  void measure(double u, double v, double Q[3], double *R) const {
    knrbSurfaceGetPoint(s_, u, v, Q);
    double d[3] = {P_[0] - Q[0], P_[1] - Q[1], P_[2] - Q[2]};
    *R = kmdVectorDot(d, d);
  }

  void offset(double d[3]) const {
    for (int c = 0; c < 3; c++) d[c] = P_[c] - a_.Q[c];
  }

  // Cuts a component that would leave the box to reach the bound exactly;
  // true when that leaves nothing of it.
  static bool cut(double at, double &step, double lo, double hi, double *to) {
    if (step > 0.0 && at + step > hi) {
      step = hi - at;
      *to = hi;
      return step == 0.0;
    }
    if (step < 0.0 && at + step < lo) {
      step = lo - at;
      *to = lo;
      return step == 0.0;
    }
    *to = at + step;
    return false;
  }

  // The factor that moves along delta_ to the foot of the offset; 0 when
  // delta_ is zero.
  double along() const {
    double D2 = kmdVectorDot(delta_, delta_), d[3];
    if (D2 == 0.0) return 0.0;
    offset(d);
    return kmdVectorDot(d, delta_) / D2;
  }

  bool newton(double step[2]) {
    double row0[6], row1[3], *rows[2] = {row0, row1};
    knrbSurfaceEvaluateDerivatives(s_, a_.u, a_.v, 1, rows);
    std::memcpy(Su_, row1, sizeof Su_);
    std::memcpy(Sv_, row0 + 3, sizeof Sv_);
    double d[3];
    offset(d);
    a2_ = kmdVectorDot(Su_, Su_), b2_ = kmdVectorDot(Sv_, Sv_);
    Sud_ = kmdVectorDot(Su_, d), Svd_ = kmdVectorDot(Sv_, d);
    twoD_ = false;
    if (a2_ == 0.0 && b2_ == 0.0) return false;
    if (a2_ == 0.0) {
      step[0] = 0.0, step[1] = Svd_ / b2_;
      return true;
    }
    if (b2_ == 0.0) {
      step[0] = Sud_ / a2_, step[1] = 0.0;
      return true;
    }
    double c = kmdVectorDot(Su_, Sv_);
    double col0[2] = {a2_, c}, col1[2] = {c, b2_}, *columns[2] = {col0, col1};
    int pivots[2];
    if (kmdMatrixLUDecompose(columns, 2, pivots) != 0) return false;
    step[0] = Sud_, step[1] = Svd_;
    kmdMatrixLUSolve(columns, 2, pivots, step);
    twoD_ = true;
    return true;
  }

  // The trial step of a state; false when the seed ends.
  bool trial(int &state, double step[2]) {
    if (state == 0) {
      double X = along();
      bool outward = (last_[0] > 0.0 && a_.u >= box_.u1) || (last_[0] < 0.0 && a_.u <= box_.u0) ||
                     (last_[1] > 0.0 && a_.v >= box_.v1) || (last_[1] < 0.0 && a_.v <= box_.v0);
      if (std::fabs(X) <= 0.01 || outward) {
        state = 1;
      } else {
        step[0] = last_[0] * X, step[1] = last_[1] * X;
        return true;
      }
    }
    if (state == 1) return newton(step);
    if (state == 2) {
      for (int c = 0; c < 3; c++) delta_[c] = rejectedQ_[c] - a_.Q[c];
      if (!twoD_) {
        double X = along();
        if (X == 0.0) return false;
        step[0] = rejected_[0] * X, step[1] = rejected_[1] * X;
        return true;
      }
      saved_[0] = rejected_[0], saved_[1] = rejected_[1];
      double d[3];
      for (int c = 0; c < 3; c++) d[c] = P_[c] - rejectedQ_[c];
      double su = kmdVectorDot(Su_, d), sv = kmdVectorDot(Sv_, d);
      double uFirst[2] = {saved_[0] + su / a2_, saved_[1]};
      double vFirst[2] = {saved_[0], saved_[1] + sv / b2_};
      bool u = sv * sv / b2_ > su * su / a2_;
      std::memcpy(step, u ? uFirst : vFirst, sizeof uFirst);
      std::memcpy(other_, u ? vFirst : uFirst, sizeof other_);
      return true;
    }
    if (state == 3) {
      if (!twoD_) return false;
      std::memcpy(step, other_, sizeof other_);
      return true;
    }
    if (state == 4) {
      double X = along();
      if (X != 0.0) {
        step[0] = saved_[0] * X, step[1] = saved_[1] * X;
        return true;
      }
      state = 5;
    }
    // States 5 and 6: one parameter at a time, the more promising first.
    bool vFirst = !(Sud_ * Sud_ / a2_ > Svd_ * Svd_ / b2_);
    bool alongV = state == 5 ? vFirst : !vFirst;
    step[0] = alongV ? 0.0 : Sud_ / a2_;
    step[1] = alongV ? Svd_ / b2_ : 0.0;
    return true;
  }

  const knrbSurface *s_;
  const double *P_;
  double tol2_;
  Box box_;
  Answer a_{};
  double Su_[3]{}, Sv_[3]{}, a2_ = 0, b2_ = 0, Sud_ = 0, Svd_ = 0;
  bool twoD_ = false;
  double last_[2]{}, delta_[3]{}, rejected_[2]{}, rejectedQ_[3]{}, saved_[2]{}, other_[2]{};
};

void setAnswer(const Answer &a, double uv[2], double point[3]) {
  if (!uv) return;
  uv[0] = a.u, uv[1] = a.v;
  if (point) std::memcpy(point, a.Q, sizeof a.Q);
}

// Snaps an answer lying on a pole of the surface to the pole's knot.
int snapToPoles(const knrbSurface *s, double tolerance, const double *seed, const double P[3],
                Answer &best) {
  const knrbControlNet *net = s->net;
  const knrbKnots *uk = s->uKnots, *vk = s->vKnots;
  double tol2 = tolerance * tolerance, u = best.u, v = best.v;
  int result = 0;
  auto onPole = [&](const double *h) {
    double c[3];
    iknrbCartesian(h, c);
    return std::fabs(c[0] - best.Q[0]) < tolerance && std::fabs(c[1] - best.Q[1]) < tolerance &&
           std::fabs(c[2] - best.Q[2]) < tolerance && iknrbDistance2(c, best.Q) < tol2;
  };
  uint8_t flags = s->flags;
  if ((flags & (KNRB_SURFACE_POLE_U_START | KNRB_SURFACE_POLE_V_START)) &&
      onPole(net->rows[0][0])) {
    if (flags & KNRB_SURFACE_POLE_U_START)
      result |= KNRB_ON_POLE_U, u = uk->knots[0];
    else
      result |= KNRB_ON_POLE_V, v = vk->knots[0];
  }
  if ((flags & (KNRB_SURFACE_POLE_U_END | KNRB_SURFACE_POLE_V_END)) &&
      onPole(net->rows[net->uCount - 1][net->vCount - 1])) {
    if (flags & KNRB_SURFACE_POLE_U_END)
      result |= KNRB_ON_POLE_U, u = uk->knots[uk->count - 1];
    else
      result |= KNRB_ON_POLE_V, v = vk->knots[vk->count - 1];
  }
  if (!result) return 0;
  // On a pole the other parameter is free: the caller's seed says which.
  if (seed && result == KNRB_ON_POLE_U) v = seed[1];
  if (seed && result == KNRB_ON_POLE_V) u = seed[0];
  double Q[3];
  knrbSurfaceGetPoint(s, u, v, Q);
  double R = iknrbDistance2(P, Q);
  if (R <= best.R) {
    best.u = u, best.v = v, best.R = R;
    std::memcpy(best.Q, Q, sizeof Q);
  }
  return result;
}

} // namespace

int knrbSurfaceFindPoint(knrbSurface *surface, double tolerance, const double seed[2],
                         const double point[3], double uv[2], double closest[3], double uv2[2],
                         double closest2[3]) {
  if (!iknrbSurfaceEvaluable(surface)) return 0;
  double seeds[2][2];
  int count = 1;
  if (seed)
    seeds[0][0] = seed[0], seeds[0][1] = seed[1];
  else
    count = knrbSurfaceFindNearestSample(surface, point, seeds);
  double tol2 = tolerance * tolerance;
  Answer best{};
  int result = 0;
  for (int k = count - 1; k >= 0; k--) {
    Answer a = Seed(surface, point, tol2).run(seeds[k][0], seeds[k][1]);
    if (result == 0) {
      best = a;
      result = KNRB_FOUND | (a.R >= tol2 ? KNRB_FAR : 0);
    } else if (a.R < best.R) {
      // The old best stays as the second answer when it is nearly as good.
      if (best.R < tol2 || best.R < 1.01 * a.R) {
        setAnswer(best, uv2, closest2);
        result = 2 * result + 1;
      } else {
        result = KNRB_FOUND;
      }
      best = a;
      if (a.R >= tol2) result |= KNRB_FAR;
    } else if (a.R < tol2 || a.R < 1.01 * best.R) {
      setAnswer(a, uv2, closest2);
      result |= KNRB_FOUND_SECOND | (a.R >= tol2 ? KNRB_SECOND_FAR : 0);
    }
  }
  if (surface->flags & (KNRB_SURFACE_POLE_U_START | KNRB_SURFACE_POLE_U_END |
                        KNRB_SURFACE_POLE_V_START | KNRB_SURFACE_POLE_V_END))
    result |= snapToPoles(surface, tolerance, seed, point, best);
  setAnswer(best, uv, closest);
  return result;
}

// ---------------------------------------------------------------------------
// Grid parameters
// ---------------------------------------------------------------------------

namespace {

// Sums of the Cartesian distances between neighbours along one direction,
// made cumulative from index 1 on; sums[0] is not written.
void netLengths(int rowCount, int columnCount, double (*const *rows)[4], double *sums,
                bool alongRows) {
  int count = alongRows ? rowCount : columnCount, across = alongRows ? columnCount : rowCount;
  for (int i = 1; i < count; i++)
    for (int j = 0; j < across; j++) {
      double a[3], b[3];
      iknrbCartesian(alongRows ? rows[i][j] : rows[j][i], a);
      iknrbCartesian(alongRows ? rows[i - 1][j] : rows[j][i - 1], b);
      sums[i] += std::sqrt(iknrbDistance2(a, b));
    }
  for (int i = 2; i < count; i++) sums[i] += sums[i - 1];
}

// Candidate parameters of one direction, in a kpgMalloc array: the start of
// the valid range, then per non-empty span its interior samples spaced by the
// chord sums and its end knot.
double *candidates(const knrbKnots *knots, const double *sums, int *count) {
  int k = knots->order, n = knots->count - k;
  // Order 1 adds one value per span as well.
  size_t room = (size_t)(n - k + 1) * std::max(k - 1, 1) + 1;
  auto *out = static_cast<double *>(kpgMalloc(sizeof(double) * room));
  knrbKnotsSampleParameters(k, knots->count, knots->knots, sums, count, out);
  return out;
}

// Thins the candidates of one direction over every line of the grid that
// runs along it; a candidate goes only when every line drops it. The
// survivors move to the front of params; their number.
int thinCandidates(const knrbKnots *knots, double *params, int count, int lines,
                   const double (*grid)[3], int lineStep, int pointStride, double tolerance) {
  std::vector<int> flags(count, 0), tally(count, 0);
  knrbKnotsLockBreakpoints(knots->order, knots->count, knots->knots, count, params, flags.data());
  for (int line = 0; line < lines; line++) {
    knrbPolylineThin(count, grid + (size_t)line * lineStep, flags.data(), tolerance, -1.0, -1.0,
                     pointStride);
    for (int j = 0; j < count; j++) {
      tally[j] += flags[j] == 1 ? 1 : -1;
      if (flags[j] == 0) flags[j] = -1; // kept once, kept for good
    }
  }
  int kept = 0;
  for (int j = 0; j < count; j++)
    if (tally[j] != lines) params[kept++] = params[j];
  return kept;
}

} // namespace

void knrbControlNetLengthsU(int rowCount, int columnCount, double (*const *rows)[4], double *sums) {
  netLengths(rowCount, columnCount, rows, sums, true);
}

void knrbControlNetLengthsV(int rowCount, int columnCount, double (*const *rows)[4], double *sums) {
  netLengths(rowCount, columnCount, rows, sums, false);
}

void knrbSurfaceGridParameters(const knrbSurface *surface, double tolerance, int *uCount,
                               double **uParams, int *vCount, double **vParams) {
  *uCount = *vCount = 0;
  *uParams = *vParams = nullptr;
  if (!iknrbSurfaceEvaluable(surface)) return;
  const knrbControlNet *net = surface->net;
  std::vector<double> uSums(net->uCount, 0.0), vSums(net->vCount, 0.0);
  knrbControlNetLengthsU(net->uCount, net->vCount, net->rows, uSums.data());
  knrbControlNetLengthsV(net->uCount, net->vCount, net->rows, vSums.data());
  int nu = 0, nv = 0;
  double *us = candidates(surface->uKnots, uSums.data(), &nu);
  double *vs = candidates(surface->vKnots, vSums.data(), &nv);
  // Row i of the grid holds every U candidate at V candidate i.
  std::vector<double> storage((size_t)3 * nu * nv);
  auto *grid = reinterpret_cast<double(*)[3]>(storage.data());
  for (int i = 0; i < nv; i++)
    for (int j = 0; j < nu; j++)
      knrbSurfaceGetPoint(surface, us[j], vs[i], grid[(size_t)i * nu + j]);
  *uCount = thinCandidates(surface->uKnots, us, nu, nv, grid, nu, 1, tolerance);
  *vCount = thinCandidates(surface->vKnots, vs, nv, nu, grid, 1, nu, tolerance);
  *uParams = us;
  *vParams = vs;
}

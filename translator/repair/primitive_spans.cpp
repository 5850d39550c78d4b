// Span splitting of profile and centre-line curves, and the work blocks that
// the primitive converters fill.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "primitive_internal.h"
#include "rk_shell.h"

namespace {

// Cuts pcurves into Bezier spans, one for each knot interval, and manages the growing slot array
// that converters fill with entities. A pcurve goes through append_pcurve_spans, which separates
// points from weights, has split_pcurve_spans raise the interior knots to full multiplicity and
// slice the net, and wraps each slice as a pcurve of its own. On the block side, grow must come
// before set, since set writes into a header that grow made, and release frees whatever grow has
// counted so far.
constexpr int kRationalSpanDegree = 7;

// A knot that is more than eps past the group's value, or that would raise
// the group beyond the degree, starts a new group.
bool starts_group(double knot, double value, int multiplicity, int p, double eps) {
  // The comparison is with the group's first knot, so small steps cannot add up and drift along.
  // The cap at p keeps p - multiplicity from going negative when knots are inserted.
  return knot > value + eps || multiplicity >= p;
}

} // namespace

void split_pcurve_spans(const double *points, int n, int p, const double *knots, int rational,
                        const double *weights, double **spans, int *count, int *degree) {
  *spans = nullptr;
  *count = 0;
  *degree = rational ? kRationalSpanDegree : p;
  // Too small a net leaves no spans and a count of 0, though the degree is already set.
  if (n < 2 || p < 1 || n < p + 1) return;
  const int nknots = n + p - 1;
  // The tolerance scales with the knot range, so the grouping does not depend on how the curve is
  // parametrised.
  const double eps = 1e-7 * (knots[nknots - 1] - knots[0]);
  // Group the knots from index p on; each group after the first p knots is
  // an interior knot but the last, which is the end.
  std::vector<double> values;
  std::vector<int> multiplicity;
  double value = knots[0];
  int mult = 1;
  for (int i = p; i < nknots; ++i) {
    if (starts_group(knots[i], value, mult, p, eps)) {
      values.push_back(knots[i]);
      multiplicity.push_back(1);
      value = knots[i];
      mult = 1;
    } else {
      ++mult;
      // The list is still empty while knots repeat the start value, and those belong to no
      // interior group.
      if (!multiplicity.empty()) ++multiplicity.back();
    }
  }
  // Each group closes one span. With p = 3 and knots 0 0 0 0.5 1 1 1 the groups are 0.5 (once) and
  // 1 (three times), giving two spans.
  const int span_count = static_cast<int>(values.size());
  if (span_count < 1) return;
  // Room for the net once every interior knot stands p times.
  const int room = p * span_count + 1 + n;
  std::vector<double> net(3 * room), w(room, 1.0), T(room + p + 1);
  std::memcpy(net.data(), points, sizeof(double) * 3 * n);
  if (rational && weights) std::copy(weights, weights + n, w.begin());
  std::copy(knots, knots + nknots, T.begin());
  int npoints = n;
  // The last group is the curve's end and needs no insertion. In the example above, 0.5 goes in
  // twice more and 5 points become 7, which is 3 * 2 + 1.
  for (int g = 0; g + 1 < span_count; ++g)
    if (multiplicity[g] < p)
      insert_knot(net.data(), &npoints, p, T.data(), rational, w.data(), 3, values[g],
                  p - multiplicity[g]);
  const int q = *degree;
  auto *out = static_cast<double *>(std::malloc(sizeof(double) * 3 * (q + 1) * span_count));
  if (!out) return;
  for (int g = 0; g < span_count; ++g) {
    // Neighbouring spans share an end point, so the step is p points and not p + 1: for a cubic,
    // span 1 starts at point 3.
    const double *span = &net[3 * p * g];
    double *to = out + 3 * (q + 1) * g;
    if (rational)
      rational_span_to_polynomial(span, &w[p * g], p, 3, q, to);
    else
      std::memcpy(to, span, sizeof(double) * 3 * (p + 1));
  }
  *spans = out;
  *count = span_count;
}

int append_pcurve_spans(const gco_pcurve *c, std::vector<gco_pcurve *> &spans) {
  std::vector<double> xyz(3 * c->npoints), w(c->npoints);
  for (int i = 0; i < c->npoints; ++i) {
    for (int k = 0; k < 3; ++k) xyz[3 * i + k] = c->points[4 * i + k];
    w[i] = c->points[4 * i + 3];
  }
  double *pieces = nullptr;
  int count = 0, degree = 0;
  split_pcurve_spans(xyz.data(), c->npoints, c->degree, c->knots, c->rational, w.data(), &pieces,
                     &count, &degree);
  // The pieces are still relative to the curve's origin, so each new pcurve must carry that same
  // origin.
  for (int g = 0; g < count; ++g)
    spans.push_back(bezier_span_pcurve(degree, pieces + 3 * (degree + 1) * g, c->origin));
  std::free(pieces);
  return count;
}

int unsupported_split_curve(int type) {
  log_error("Error - unsupported curve for split contour");
  log_error(" - type %d\n", type);
  return -1;
}

int trim_split_curve(gco_pcurve **curve) {
  // Only a trim flag of 1 leads to trimming; otherwise the curve is left as it is and counts as
  // success.
  if ((*curve)->trim_flag != 1 || trim_pcurve(curve) == 0) return 0;
  log_error("Pipe centre line curve cannot be trimmed\n");
  log_error("Error in conversion\n");
  return -1;
}

gco_pcurve *bezier_span_pcurve(int degree, const double *points, const double *origin) {
  // 2 * degree knots follow from n + p - 1 with n = degree + 1; a cubic gets 0 0 0 1 1 1.
  std::vector<double> net(4 * (degree + 1)), knots(2 * degree);
  for (int i = 0; i <= degree; ++i) {
    std::copy(points + 3 * i, points + 3 * i + 3, &net[4 * i]);
    net[4 * i + 3] = 1.0;
  }
  for (int i = 0; i < degree; ++i) knots[degree + i] = 1.0;
  const double extents[2] = {0.0, 1.0};
  return create_pcurve(702, degree, degree + 1, net.data(), knots.data(), origin, 0, extents, 0, 0,
                       0, 0, 0);
}

// ---- work blocks ------------------------------------------------------------------------------

int prim_work::grow(int n) {
  auto *more = static_cast<gco_data *>(std::realloc(slots, sizeof(gco_data) * (count + n)));
  // A failed realloc leaves the old array and count in place, so release can still free them.
  if (!more) return -1;
  // The array may have moved, so a pointer into the slots taken before this call must be fetched
  // again.
  slots = more;
  const int first = count;
  for (int i = first; i < first + n; ++i) {
    gco_data &slot = slots[i];
    slot = gco_data{0, 0, nullptr, nullptr, nullptr, nullptr};
    slot.header =
        create_entity_header(600, 0, source ? source->layer : 0, source ? source->mark : 'm',
                             source ? source->flag : 'y', source ? source->show : 'y', 'g');
    if (!slot.header) {
      // Counts only the slots that got a header, so release does not reach the uninitialised ones
      // behind them.
      count = i;
      return -1;
    }
  }
  count += n;
  return first;
}

// The slot must come from grow. A body already there is overwritten without being freed, and
// release later frees the one stored here.
void prim_work::set(int slot, int type, void *body) {
  slots[slot].header->type = static_cast<unsigned char>(type);
  slots[slot].body = body;
}

void prim_work::release() {
  if (!slots) return;
  gco_block block{slots, count, count, -1};
  free_gco_block(&block);
  // Cleared so that a second release does nothing and a later grow starts from an empty block.
  slots = nullptr;
  count = 0;
}

// Fills a face's one domain of four edges (directions 1, 1, -1, -1) with
// its lines in the surface's parameters through the four corners.
void box_domain(gco_face *face, const int edges[4], double u0, double v0, double u1, double v1) {
  // The first corner is repeated at the end so that line k can run from corner k to k + 1 without
  // wrapping.
  const double corners[5][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}, {u0, v0}};
  for (int k = 0; k < 4; ++k) {
    face->edgeptr[k] = edges[k];
    face->direction[k] = k < 2 ? 1 : -1;
    const double points[8] = {corners[k][0],     corners[k][1],     0, 1,
                              corners[k + 1][0], corners[k + 1][1], 0, 1};
    const double knots[2] = {0, 1}, origin[3] = {0, 0, 0}, extents[2] = {0, 1};
    face->edgecurve[k] = create_pcurve(702, 1, 2, points, knots, origin, 0, extents, 0, 0, 0, 0, 0);
  }
  face->nedges[0] = 4;
}

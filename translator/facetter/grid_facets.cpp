// The grid facetting of one face: its boundary laid over its parameter grid,
// grid triangles inside kept, boundary triangles traced, the facets cut into
// triangles and evaluated on the surface, and the boundary points moved back
// onto their edge curves so that neighbouring faces meet.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "facetter_internal.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Beyond these a face's working records would outgrow any real model's (the
// boundary's pairwise snap test alone is quadratic): such a face is refused.
constexpr long kMaxGridNodes = 4000000;
constexpr int kMaxBoundaryPoints = 100000;

// A loop's edge entries in the call's edge list: from the start table, the
// first entry of each loop (negated, the very first 0).
std::vector<int> loop_edge_firsts(const ogl_boundary &b) {
  // The last element is b.n, so loop l owns the entries firsts[l] up to but not including firsts[l
  // + 1]. Entry 0 is taken by position because a start of 0 has no negative form. With starts {0,
  // 4, -9, 12} the result is {0, 2, 4}.
  std::vector<int> firsts;
  for (int k = 0; k < b.n; ++k)
    if (k == 0 || b.starts[k] < 0) firsts.push_back(k);
  firsts.push_back(b.n);
  return firsts;
}

// After the loops were reversed the start table runs through each loop's
// edges backwards: the edge list is turned with it so that entry k of the
// table is the run of edge k again.
void pair_reversed_edges(ogl_grid_work &w) {
  const std::vector<int> firsts = loop_edge_firsts(w.b);
  // The edge list holds two parallel halves of n entries, ids and then record indices. Both are
  // turned over the same ranges, otherwise an id would be paired with another edge's record.
  int *ids = w.face.edges, *recs = w.face.edges + w.b.n;
  for (size_t l = 0; l + 1 < firsts.size(); ++l) {
    std::reverse(ids + firsts[l], ids + firsts[l + 1]);
    std::reverse(recs + firsts[l], recs + firsts[l + 1]);
  }
}

// The loops of the boundary as point ranges (first, end).
std::vector<std::pair<int, int>> point_loops(const ogl_boundary &b) {
  std::vector<std::pair<int, int>> loops;
  for (int g = 0; g < b.npts;) {
    // A negative mark opens a loop. The point at g is taken as an opening without looking at its
    // mark, so each pass consumes at least one point and the ranges cover the boundary without
    // gaps.
    int end = g + 1;
    while (end < b.npts && b.marks[end] >= 0) ++end;
    loops.push_back({g, end});
    g = end;
  }
  return loops;
}

// Signed area by the shoelace sum, the last point joined back to the first: positive for a
// counter-clockwise loop, negative for a clockwise one. Callers that compare sizes must take the
// absolute value.
double loop_area(const ogl_boundary &b, int first, int end) {
  double a = 0;
  for (int p = first; p < end; ++p) {
    const int q = p + 1 < end ? p + 1 : first;
    a += b.points[2 * p] * b.points[2 * q + 1] - b.points[2 * q] * b.points[2 * p + 1];
  }
  return a / 2;
}

// The outer loop (the largest) first: the tracing takes the first loop as
// the one that holds the others, while a face may list a hole first. Points,
// marks, ids, the start table and the call's edge list and loop counts move
// together.
void put_outer_loop_first(ogl_grid_work &w, std::vector<int> &loop_edges) {
  ogl_boundary &b = w.b;
  const std::vector<std::pair<int, int>> loops = point_loops(b);
  const std::vector<int> firsts = loop_edge_firsts(b);
  const int nloops = static_cast<int>(loops.size());
  // The marks and the start table must agree on the number of loops, because the points are moved
  // by one and the edges by the other. On a mismatch everything stays in its old order.
  if (nloops < 2 || static_cast<int>(firsts.size()) != nloops + 1) return;
  int outer = 0;
  for (int l = 1; l < nloops; ++l)
    if (std::fabs(loop_area(b, loops[l].first, loops[l].second)) >
        std::fabs(loop_area(b, loops[outer].first, loops[outer].second)))
      outer = l;
  if (outer == 0) return;
  // The other loops keep their relative order behind the outer one.
  std::vector<int> order = {outer};
  for (int l = 0; l < nloops; ++l)
    if (l != outer) order.push_back(l);
  const int n = b.n;
  // The arrays are rewritten in place below, so the reads come from these copies.
  std::vector<double> points(b.points);
  std::vector<int> marks(b.marks), ids(b.ids), starts(b.starts);
  std::vector<int> list(w.face.edges, w.face.edges + 2 * n);
  int at = 0, k = 0;
  for (int l : order) {
    const auto [first, end] = loops[l];
    for (int p = first; p < end; ++p, ++at) {
      b.points[2 * at] = points[2 * p], b.points[2 * at + 1] = points[2 * p + 1];
      b.marks[at] = marks[p], b.ids[at] = ids[p];
    }
    for (int e = firsts[l]; e < firsts[l + 1]; ++e, ++k) {
      // The start is made relative to its old loop and then shifted to the loop's new place; at
      // has already passed the loop, hence the subtraction of its length. With a hole of 4 points
      // before an outer loop of 10, the outer edge starting at 7 becomes 7 - 4 + (10 - 10) = 3,
      // and the hole's start 0 becomes 0 + (14 - 4) = 10, stored as -10.
      const int moved = std::abs(starts[e]) - first + (at - (end - first));
      b.starts[k] = e == firsts[l] ? -moved : moved;
      w.face.edges[k] = list[e], w.face.edges[n + k] = list[n + e];
    }
  }
  // The counts are overwritten element by element, so the pointer to them in w.face.loop_edges
  // stays valid.
  if (static_cast<int>(loop_edges.size()) == nloops) {
    std::vector<int> counts(loop_edges);
    for (int l = 0; l < nloops; ++l) loop_edges[l] = counts[order[l]];
  }
}

// Widens one grid direction so that the boundary range bmin..bmax lies inside it by a margin m,
// while respecting degenerate surface sides lo and hi. Code 1 means the low side is degenerate, 2
// the high side, 3 both. n must be at least 2, since the margin divides by n - 1.
void fit_grid_values(double *values, int n, double bmin, double bmax, int code, double lo,
                     double hi) {
  // The margin is 4% of the mean cell width, or 0.2% of the range above 20 cells; the two formulas
  // agree at exactly 20. For a boundary 0..10 and 5 values, m = 0.04 * 10 / 4 = 0.1, so the grid
  // reaches at least from -0.1 to 10.1.
  double m = n - 1 > 20 ? 0.002 * (bmax - bmin) : 0.04 * (bmax - bmin) / (n - 1);
  // When the boundary comes near a degenerate side without touching it, a third of the gap is used
  // instead, so the widened end still falls short of that side. A gap up to 1e-6 counts as
  // touching and keeps the normal margin.
  if ((code == 1 || code == 3) && bmin < 3 * m + lo && bmin > lo + 1e-6) m = (bmin - lo) / 3;
  if ((code == 2 || code == 3) && bmax > hi - 3 * m && hi > bmax + 1e-6) m = (hi - bmax) / 3;
  if (values[0] > bmin - m) values[0] = bmin - m;
  if (code == 1 || (code == 3 && lo > values[0])) values[0] = lo;
  if (values[n - 1] < bmax + m) values[n - 1] = bmax + m;
  if (code == 2 || (code == 3 && hi < values[n - 1])) values[n - 1] = hi;
}

// Takes the range from b.points, so any clamping to degenerate sides has to come first. The new
// end values are written through the face record's pointers: a grid supplied by the caller is
// changed too, not just the call's copy of the record.
void fit_grid_to_boundary(ogl_grid_work &w, int ucode, int vcode, const gco_param_box &box) {
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (int i = 0; i < w.npts(); ++i)
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min(lo[c], w.b.points[2 * i + c]);
      hi[c] = std::max(hi[c], w.b.points[2 * i + c]);
    }
  fit_grid_values(w.face.uvals, w.nu(), lo[0], hi[0], ucode, box.umin, box.umax);
  fit_grid_values(w.face.vvals, w.nv(), lo[1], hi[1], vcode, box.vmin, box.vmax);
}

// Requires strictly increasing values, so that each cell has a positive width. The negated
// comparisons also reject NaN, which compares false with everything; the final test catches an
// infinity at an end, as in {0, 1, inf}, which the ordering alone accepts.
bool grid_usable(const ogl_face_data &f) {
  if (f.nuvals < 2 || f.nvvals < 2 || !f.uvals || !f.vvals) return false;
  for (int i = 1; i < f.nuvals; ++i)
    if (!(f.uvals[i] > f.uvals[i - 1])) return false;
  for (int j = 1; j < f.nvvals; ++j)
    if (!(f.vvals[j] > f.vvals[j - 1])) return false;
  return ogl_all_finite(f.uvals, f.nuvals) && ogl_all_finite(f.vvals, f.nvvals);
}

// Output facets from the working facets: repeated and coincident vertices
// dropped, short loops dropped with the messages of a degenerate domain.
void assemble_output_facets(ogl_grid_work &w, int degenerate) {
  ogl_fsurf &out = *w.out;
  const int n = w.pa.nfacets;
  // At least one record is requested, so a null result means a failed allocation and not an empty
  // list. The zero fill leaves vnormals null until something sets it.
  out.facets = static_cast<ogl_facet *>(calloc(std::max(n, 1), sizeof(ogl_facet)));
  out.max_facets = out.facets ? n : 0;
  out.nfacets = 0;
  if (!out.facets) return;
  const double limit = 0.01 * facet_tolerance;
  for (int i = 0; i < n; ++i) {
    const ogl_work_facet &wf = w.pa.facets[i];
    ogl_facet &f = out.facets[out.nfacets];
    std::vector<int> loops;
    int nloops = 0;
    bool dropped_any = false, keep = true;
    // The vertices are a flat run of loops, each a count followed by that many point numbers; p
    // stands on the count of loop l. The output loops are built in the same layout.
    for (int l = 0, p = 0; l < wf.nloops && keep; ++l) {
      const int count = wf.vertices[p];
      const int *v = wf.vertices + p + 1;
      std::vector<int> kept;
      for (int k = 0; k < count; ++k) {
        const int c = v[k];
        if (c < 0 || c >= out.npoints) {
          dropped_any = true;
          continue;
        }
        // Neighbours are compared with the last vertex kept, not just the preceding one, so a
        // chain of dropped points cannot leave two coincident corners side by side.
        if (k > 0 && !kept.empty()) {
          double d;
          point_distance(out.points + 3 * c, out.points + 3 * kept.back(), &d);
          if (c == v[k - 1] || d < limit) {
            dropped_any = true;
            continue;
          }
        }
        kept.push_back(c);
      }
      // The closing corner is compared by number alone; different points at the same place are
      // left for the weld at the end of create_ogl_facets.
      if (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back(), dropped_any = true;
      p += count + 1;
      // A loop needs three corners. A hole below that is dropped and its facet survives, but a
      // lost outer loop discards the whole facet. That happens without a message when the facet
      // has a single loop that shrank through dropped vertices.
      if (kept.size() >= 3) {
        loops.push_back(static_cast<int>(kept.size()));
        loops.insert(loops.end(), kept.begin(), kept.end());
        ++nloops;
      } else if (l > 0) {
        log_error(degenerate > 0 ? "OGL facetting - invalid domain data for degenerate surface\n"
                                 : "OGL facetting - invalid domain data for surface\n");
      } else {
        if (!(wf.nloops == 1 && dropped_any))
          log_error("OGL facetting - invalid outer domain data for surface\n");
        keep = false;
      }
    }
    // nfacets has not advanced, so the next working facet reuses this output slot.
    if (!keep || nloops == 0) continue;
    f.loops = static_cast<int *>(malloc(sizeof(int) * loops.size()));
    if (!f.loops) continue;
    std::copy(loops.begin(), loops.end(), f.loops);
    std::copy(wf.normal, wf.normal + 3, f.normal);
    f.nloops = nloops;
    ++out.nfacets;
  }
}

// Boundary points back onto their edge curves, where the curve lies within
// the tolerance.
void snap_boundary_to_edges(ogl_grid_work &w) {
  const int n = w.b.n;
  for (int k = 0; k < n; ++k) {
    // Edge k owns the points from its own start up to the next edge's start, or to the end of the
    // boundary for the last edge. The sign only marks a loop's first edge and is stripped.
    const int from = std::abs(w.b.starts[k]);
    const int to = k + 1 < n ? std::abs(w.b.starts[k + 1]) : w.npts();
    const int rec = w.face.edges[n + k];
    const int curve = w.edges[rec].curve;
    for (int p = from; p < to && p < static_cast<int>(w.catid.size()); ++p) {
      // catid turns a boundary point into its number in the output. Points without a valid number
      // are skipped.
      const int c = w.catid[p];
      if (c < 0 || c >= w.out->npoints) continue;
      double foot[3], t, d;
      double *x = w.out->points + 3 * c;
      // A foot at or beyond the tolerance is ignored and the point keeps its surface position, so
      // a poor projection cannot pull the mesh away.
      if (project_point_to_curve(w.block->slots, curve, x, foot, &t, &d) == 0 &&
          d < facet_tolerance)
        std::copy(foot, foot + 3, x);
      if (w.trace == 1) log_info("X %f Y %f Z %f\n", x[0], x[1], x[2]);
    }
  }
}

// Points closer than limit become one: a grid side on a degenerate edge of
// the surface (a pole) gives a point per grid line at the same place, and a
// triangle that fans to two of them has either zero area or, where the
// assembly dropped it, leaves its neighbours' sides unpaired, a crack in the
// mesh's connectivity. Each facet names the first point of its place; facets
// left with fewer than three distinct corners are dropped.
void weld_coincident_points(ogl_fsurf *out, double limit) {
  const int n = out->npoints;
  std::vector<int> order(n), first(n);
  for (int i = 0; i < n; ++i) order[i] = first[i] = i;
  // Follows the links to the representative of a point's group. Links lead to smaller numbers, so
  // the walk ends, and the representative is the lowest number in the group.
  auto root = [&first](int i) {
    while (first[i] != i) i = first[i];
    return i;
  };
  const double *P = out->points;
  // Sorted by x, the inner loop can stop at the first point whose x is limit or more away, since
  // the distance in space is at least the difference in x.
  std::sort(order.begin(), order.end(), [P](int a, int b) { return P[3 * a] < P[3 * b]; });
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n && P[3 * order[j]] - P[3 * order[i]] < limit; ++j) {
      double d;
      point_distance(P + 3 * order[i], P + 3 * order[j], &d);
      const int a = root(order[i]), b = root(order[j]);
      // Groups join transitively: three points spaced 0.6 of the limit apart become one, although
      // the outer two are 1.2 limits apart.
      if (d < limit && a != b) first[std::max(a, b)] = std::min(a, b);
    }
  int kept = 0;
  for (int i = 0; i < out->nfacets; ++i) {
    // The record is a shallow copy, so edits to its loops and normals act on the stored arrays;
    // only the record itself moves down to close gaps. Points are not removed or renumbered, which
    // keeps the numbers in catid valid.
    ogl_facet f = out->facets[i];
    int *v = f.loops + 1, count = 0;
    // Facets of several loops stay as they are: their holes keep them apart.
    for (int k = 0; f.nloops == 1 && k < f.loops[0]; ++k) {
      const int c = v[k] >= 0 && v[k] < n ? root(v[k]) : v[k];
      if (count > 0 && v[count - 1] == c) continue;
      // The corner normals move down together with their corners, otherwise each normal after a
      // dropped corner would belong to its neighbour.
      if (f.vnormals) std::copy(f.vnormals + 3 * k, f.vnormals + 3 * k + 3, f.vnormals + 3 * count);
      v[count++] = c;
    }
    if (f.nloops == 1) {
      if (count > 1 && v[count - 1] == v[0]) --count;
      if (count < 3) {
        // The dropped facet's record is about to be overwritten or cut off, so its arrays have to
        // be released here.
        free(f.loops), free(f.vnormals);
        continue;
      }
      f.loops[0] = count;
    }
    out->facets[kept++] = f;
  }
  out->nfacets = kept;
}

void trace_boundary(const ogl_grid_work &w) {
  log_info("Boundary definition\nNbounds %d nedges %d\n", w.face.Nbounds,
           w.face.Nbounds > 0 ? w.face.loop_edges[0] : 0);
  for (int j = 1; j < w.face.Nbounds; ++j) log_info(" %d", w.face.loop_edges[j]);
  log_info("\n");
  for (int i = 0; i < w.npts(); ++i)
    log_info("%2d u %8.5f, v %8.5f, off u %8.5f, v %8.5f\n", w.b.marks[i], w.b.points[2 * i],
             w.b.points[2 * i + 1], w.off[2 * i], w.off[2 * i + 1]);
  for (int i = 0; i < w.npts(); ++i) log_info("X %8.5f Y %8.5f,\n", w.off[2 * i], w.off[2 * i + 1]);
}

// The steps from the boundary polygon to the working facets: 0, -1 on a
// failure, -2 when the tracing failed part way.
int facet_face_on_grid(ogl_grid_work &w, std::vector<int> &loop_edges, int *degenerate) {
  gco_block *block = w.block;
  ogl_boundary &b = w.b;
  if (build_boundary_polygon(&w.face, w.face_index, w.edges, &b) != 0) return -1;
  // Besides the results above, 1 means that fewer than three boundary points remain. The caller
  // reports this as success with no facets.
  if (b.npts < 3) return 1;
  remove_boundary_self_crossings(&b, w.face.edges);
  int factor = 1;
  orient_boundary(&b, &factor);
  // The sense takes the turn into account, so that create_ogl_facets can restore the face's
  // direction at the end. The edge list must be paired again before the loops are reordered,
  // because both steps rely on entry k of the table matching edge k.
  if (factor < 0) pair_reversed_edges(w);
  w.face.sense *= factor;
  put_outer_loop_first(w, loop_edges);
  int counter = 0;
  refine_boundary_at_grid_lines(block, &w.face, w.edges, &counter, facet_tolerance, &b);
  if (b.npts < 3) return 1;
  const int nu = w.nu(), nv = w.nv(), npts = b.npts;
  // Tested in long before any int product is formed; below the limit, 2 * nu * nv fits an int.
  if (static_cast<long>(nu) * nv > kMaxGridNodes || npts > kMaxBoundaryPoints) {
    log_error("Error - face grid of %d x %d values with %d boundary points is too large to facet\n",
              nu, nv, npts);
    return -1;
  }
  // The initial point capacity is nu * nv + 5 * (nu + nv) + 2 * npts. A 10 by 10 grid with 40
  // boundary points gives 100 + 100 + 80 = 280.
  const long p0 = 5L * nu + static_cast<long>(nv) * (nu + 5) + 2L * npts;
  if (p0 > 0x7fffffff / 32 ||
      alloc_ogl_point_array(&w.pa, static_cast<int>(p0), 2 * nu * nv + b.n + 4, nu * nv) != 0 ||
      init_fsurf_points(w.out, static_cast<int>(p0)) != 0) {
    log_error("Initial error allocation failure\n");
    return -1;
  }
  int ucode = 0, vcode = 0;
  gco_param_box box{0, 0, 0, 0};
  get_surface_degeneracy_tol(block->slots, w.face.surface, 0.01 * facet_tolerance, &ucode, &vcode,
                             &box);
  *degenerate = ucode + vcode;
  // Clamping precedes the grid fit and the copy into w.off, so both see the corrected boundary.
  if (ucode + vcode > 0) clamp_to_degenerate_sides(ucode, vcode, &box, b.points.data(), npts);
  fit_grid_to_boundary(w, ucode, vcode, box);
  if (!grid_usable(w.face) || compute_grid_points(w) != 0) return -1;
  const double *U = w.U(), *V = w.V();
  // The snap tolerances are 1% of the mean cell width, at most 0.02. A range of 10 in 10 cells
  // gives 0.01; a range of 100 in 10 cells would give 0.1 and is held to 0.02.
  const double su = std::min(0.02, 0.01 * (U[nu - 1] - U[0]) / (nu - 1));
  const double sv = std::min(0.02, 0.01 * (V[nv - 1] - V[0]) / (nv - 1));
  w.off.assign(b.points.begin(), b.points.begin() + 2 * npts);
  ogl_index_loops(w);
  if (w.trace == 1) trace_boundary(w);
  // The order matters: intersections, then node states, then the three numberings, each working on
  // the state left in w by those before. The chain stops at the first failure.
  if (find_boundary_grid_intersections(w, su, sv) != 0 || classify_grid_nodes(w) != 0 ||
      number_grid_nodes(w) != 0 || number_intersection_points(w) != 0 ||
      number_offset_points(w) != 0)
    return -1;
  find_loop_in_one_triangle(w);
  if (w.one_cell == 1) return make_single_facet(w) == 0 ? 0 : -1;
  // A tracing failure is kept apart from the others because the facets traced so far are still
  // finished and returned as a partial result.
  return trace_grid_facets(w) == 0 ? 0 : -2;
}

} // namespace

// Gives the block empty facet storage and room for capacity points, three coordinates and two
// parameters each. On failure both arrays are released and nulled and max_points is 0, so the
// block holds no half-made storage.
int init_fsurf_points(ogl_fsurf *block, int capacity) {
  block->npoints = block->nfacets = block->max_facets = 0;
  block->facets = nullptr;
  block->max_points = capacity;
  block->grow_step = capacity / 4;
  block->points = static_cast<double *>(malloc(sizeof(double) * 3 * std::max(capacity, 1)));
  block->params = static_cast<double *>(malloc(sizeof(double) * 2 * std::max(capacity, 1)));
  if (block->points && block->params) return 0;
  free(block->points), free(block->params);
  block->points = block->params = nullptr;
  block->max_points = 0;
  log_error("Memory allocation error - cannot allocate initial memory");
  log_error(" for ogl facetted surface points creation\n");
  return -1;
}

// Uses the side codes of fit_grid_values: 1 low, 2 high, 3 both. A point beyond a side that is not
// degenerate is left alone; with ucode 1 and umin 0, u = -0.001 becomes 0 while a u above umax
// stays.
void clamp_to_degenerate_sides(int ucode, int vcode, const gco_param_box *box, double *points,
                               int count) {
  for (int i = 0; i < count; ++i) {
    double &u = points[2 * i], &v = points[2 * i + 1];
    if ((ucode == 1 || ucode == 3) && u < box->umin) u = box->umin;
    if ((ucode == 2 || ucode == 3) && u > box->umax) u = box->umax;
    if ((vcode == 1 || vcode == 3) && v < box->vmin) v = box->vmin;
    if ((vcode == 2 || vcode == 3) && v > box->vmax) v = box->vmax;
  }
}

int compute_grid_points(ogl_grid_work &w) {
  const int nu = w.nu(), nv = w.nv(), surface = w.face.surface;
  // Nodes are stored with v running fastest, node (i, j) at i * nv + j, and cells likewise at i *
  // (nv - 1) + j. With nv = 4, node (2, 1) is entry 9 and cell (2, 1) is entry 7.
  w.grid.assign(static_cast<size_t>(nu) * nv, ogl_grid_point{});
  std::vector<double> uv(2 * static_cast<size_t>(nu) * nv), xyz(3 * static_cast<size_t>(nu) * nv);
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j)
      uv[2 * (i * nv + j)] = w.U()[i], uv[2 * (i * nv + j) + 1] = w.V()[j];
  if (eval_surface_points(w.block->slots, surface, nu * nv, uv.data(), xyz.data()) != 0 ||
      !ogl_all_finite(xyz.data(), 3L * nu * nv)) {
    log_error("  Failure to evaluate surface %s %d for facet points\n", ogl_system_label(),
              ogl_system_id(w.block, surface));
    return -1;
  }
  for (int k = 0; k < nu * nv; ++k)
    w.grid[k] = {uv[2 * k], uv[2 * k + 1], xyz[3 * k], xyz[3 * k + 1], xyz[3 * k + 2]};
  w.cells.assign(static_cast<size_t>(nu - 1) * (nv - 1), ogl_grid_cell{});
  bool warned = false;
  for (int i = 0; i + 1 < nu; ++i)
    for (int j = 0; j + 1 < nv; ++j) {
      // A cell is split along the diagonal P00-P11. After the corner and widths in 0..3 and P00 in
      // 4..6, the triangle P00, P10, P11 has its sides at 7 and 10 and its normal at 13; the
      // triangle P00, P11, P01 has its sides at 16 and 19 and its normal at 22.
      double *c = w.cells[i * (nv - 1) + j].values;
      const double *P00 = xyz.data() + 3 * (i * nv + j), *P10 = xyz.data() + 3 * ((i + 1) * nv + j);
      const double *P01 = xyz.data() + 3 * (i * nv + j + 1);
      const double *P11 = xyz.data() + 3 * ((i + 1) * nv + j + 1);
      c[0] = w.U()[i], c[1] = w.U()[i + 1] - w.U()[i];
      c[2] = w.V()[j], c[3] = w.V()[j + 1] - w.V()[j];
      std::copy(P00, P00 + 3, c + 4);
      vec_subtract(P10, P00, c + 7);
      vec_subtract(P11, P10, c + 10);
      vec_subtract(P11, P01, c + 16);
      vec_subtract(P01, P00, c + 19);
      for (int t = 0; t < 2; ++t) {
        double *normal = c + (t ? 22 : 13);
        // The side order gives both triangles a normal towards du x dv. Where a side collapses, as
        // at a pole, the cross product fails and the surface normal at the cell's low corner is
        // used, then (1, 0, 0) as a last resort, with one warning per call.
        if (vec_unit_cross(c + (t ? 16 : 7), c + (t ? 19 : 10), normal, 1e-6) == 0) continue;
        const double at[2] = {c[0], c[2]};
        if (get_surface_normal_at(w.block->slots, surface, at, normal) == 0) continue;
        normal[0] = 1, normal[1] = normal[2] = 0;
        if (warned) continue;
        warned = true;
        log_warn("  Warning - facet normal evaluation error on surface %d\n",
                 ogl_system_id(w.block, surface));
        log_warn("        at %f, %f, %f\n", P00[0], P00[1], P00[2]);
      }
    }
  return 0;
}

int make_ogl_face_grid(gco_block *block, int index, ogl_face_data *records, double tolerance) {
  ogl_face_data &r = records[index];
  // A plane needs no inner grid lines, so it gets two values in each direction, one cell around
  // the face.
  if (r.surface_type != GCO_PLANE) return surface_grid_values(block, index, records, tolerance);
  const int n = [&] {
    int k = 0;
    for (int j = 0; j < r.Nbounds; ++j) k += r.loop_edges[j];
    return k;
  }();
  if (n <= 0) return -1;
  const int edge = r.edges[0];
  if (ogl_entity_type(block, edge) != GCO_EDGE) return -1;
  const gco_edge *e = static_cast<const gco_edge *>(block->slots[edge].body);
  // The face is found through its first edge: of at most two faces on that edge, the first live
  // one lying on the record's surface supplies the uv extents.
  for (int k = 0; k < e->nfaces && k < 2; ++k) {
    const gco_face *f = ogl_face_body(block, e->faces[k]);
    if (!f || f->surfid != r.surface) continue;
    gco_param_box box;
    if (get_face_uv_extents(f, &box) != 0) return -1;
    // The box grows by 1% on each side, so extents 0..10 give the values -0.1 and 10.1. The two
    // arrays belong to the record and are released by its owner.
    const double du = 0.01 * (box.umax - box.umin), dv = 0.01 * (box.vmax - box.vmin);
    r.uvals = static_cast<double *>(malloc(2 * sizeof(double)));
    r.vvals = static_cast<double *>(malloc(2 * sizeof(double)));
    if (!r.uvals || !r.vvals) {
      free(r.uvals), free(r.vvals);
      r.uvals = r.vvals = nullptr;
      return -1;
    }
    r.uvals[0] = box.umin - du, r.uvals[1] = box.umax + du;
    r.vvals[0] = box.vmin - dv, r.vvals[1] = box.vmax + dv;
    r.nuvals = r.nvvals = 2;
    return 0;
  }
  return -1;
}

// Frees the grid only when this call made it; otherwise the arrays are the caller's. The output
// block is not touched, and result is handed through so that exits can return in one statement.
int free_ogl_facet_work(ogl_grid_work &w, bool grid_made, int result) {
  free_ogl_point_array(&w.pa);
  if (grid_made) {
    free(w.face.uvals), free(w.face.vvals);
    w.face.uvals = w.face.vvals = nullptr;
    w.face.nuvals = w.face.nvvals = 0;
  }
  return result;
}

// Returns 0 for a whole face or one with too little boundary to facet, -1 for a failure and -2 for
// a partial mesh that is still finished and usable as far as it goes.
int create_ogl_facets(gco_block *block, ogl_face_data record, int index, const ogl_edge_data *edges,
                      ogl_fsurf *out) {
  ogl_grid_work w;
  w.block = block, w.face = record, w.face_index = index, w.edges = edges, w.out = out;
  w.trace = ogl_trace_switch;
  int n = 0;
  for (int j = 0; j < record.Nbounds; ++j) n += record.loop_edges[j];
  // The call's own edge list: cutting and turning loops must not reach the caller's record.
  std::vector<int> edge_list(record.edges, record.edges + 2 * n);
  // The spare entry gives data() real storage even for a face without edges.
  edge_list.push_back(0);
  w.face.edges = edge_list.data();
  std::vector<int> loop_edges(record.loop_edges, record.loop_edges + record.Nbounds);
  w.face.loop_edges = loop_edges.data();
  bool grid_made = false;
  if (w.face.nuvals == 0) {
    // The grid is made on a local record, passed as a one-element array with index 0, and taken
    // over only on success.
    ogl_face_data one = w.face;
    if (make_ogl_face_grid(block, 0, &one, facet_tolerance) != 0 || one.nuvals < 2) {
      if (one.nuvals > 0) free(one.uvals), free(one.vvals);
      log_error("Failure to create facet definition for base surface\n");
      return -1;
    }
    w.face.nuvals = one.nuvals, w.face.nvvals = one.nvvals;
    w.face.uvals = one.uvals, w.face.vvals = one.vvals;
    grid_made = true;
  }
  int degenerate = 0;
  int result = facet_face_on_grid(w, loop_edges, &degenerate);
  if (result == 1) return free_ogl_facet_work(w, grid_made, 0);
  if (result == -1) return free_ogl_facet_work(w, grid_made, -1);
  // The grid state is finished with here. The boundary, catid and the edge list must survive, as
  // snap_boundary_to_edges still reads them.
  w.grid.clear(), w.cells.clear(), w.nodes.clear(), w.list.clear();
  if (w.pa.nfacets == 0) {
    result = -1;
  } else {
    assemble_output_facets(w, degenerate);
    // Mirroring u reverses the winding of the loops in parameter space while they are
    // triangulated. The second call restores the parameters before the result is tested, so they
    // are right on every exit and for the surface evaluation.
    const bool reversed = w.face.sense < 0;
    auto negate_u = [&] {
      for (int i = 0; i < out->npoints; ++i) out->params[2 * i] = -out->params[2 * i];
    };
    if (reversed) negate_u();
    int score = 0;
    const int triangulated = ogl_triangulate_scored(out, &score);
    if (reversed) negate_u();
    if (triangulated != 0) return free_ogl_facet_work(w, grid_made, -1);
    // Facets that lost triangles leave a hole: the face is partial, not whole.
    if (score > 0 && result == 0) result = -2;
    ogl_fsurf_point_box(out);
    if (evaluate_ogl_fsurf_points(out, block, w.face.surface) != 0) {
      log_error("Error in generation of fsurf points and normals\n");
      result = -1;
    } else if (reversed) {
      // The evaluated normals follow the surface, so a face of opposite sense needs them turned.
      for (int i = 0; i < out->nfacets; ++i)
        for (int k = 0; out->facets[i].vnormals && k < 3 * out->facets[i].loops[0]; ++k)
          out->facets[i].vnormals[k] = -out->facets[i].vnormals[k];
    }
  }
  // Snapping follows the evaluation, which would otherwise place the points back on the surface,
  // and precedes the weld, so that coincidence is judged on final positions.
  snap_boundary_to_edges(w);
  if (result != -1) weld_coincident_points(out, 0.01 * facet_tolerance);
  if (w.trace == 1 && !w.catid.empty() && w.catid[0] >= 0 && w.catid[0] < out->npoints) {
    const double *x = out->points + 3 * w.catid[0];
    log_info("X %f Y %f Z %f\n", x[0], x[1], x[2]);
  }
  return free_ogl_facet_work(w, grid_made, result);
}

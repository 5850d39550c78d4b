// The face facetting initialisation on one open solid of 10,000 faces: a
// 100 x 100 sheet of planar squares sharing their straight edges, with
// every eleventh vertex lifted off the planes (so the vertex fixes work).
// Reports faces per second and the seconds of each step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "facetter_internal.h"
#include "gco_fixtures.h"
#include "rk_facetter.h"
#include "rk_shell.h"

namespace {

constexpr int kSide = 100;

// The vertices are stored with j running fastest, 101 to a row: (2, 3) is entry 2 * 101 + 3 = 205.
int vertex_id(const std::vector<int> &v, int i, int j) { return v[i * (kSide + 1) + j]; }

// The sheet; its solid's id.
int make_sheet(gco_block *block) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, o[3] = {0, 0, 0};
  std::vector<int> vertices, horizontal, vertical, faces;
  for (int i = 0; i <= kSide; ++i)
    for (int j = 0; j <= kSide; ++j) {
      const double xyz[3] = {static_cast<double>(i), static_cast<double>(j),
                             (i * 7 + j) % 11 == 0 ? 0.001 : 0.0};
      vertices.push_back(
          gco_fixture_add(block, GCO_VERTEX, create_vertex(2300, xyz, 0, 0, nullptr)));
    }
  // The curve is drawn at z 0 even where an end vertex is lifted by 0.001, so there the vertex
  // lies off its own edges as well as off the planes.
  auto line = [&](int a, int b) {
    const auto *p = static_cast<gco_vertex *>(block->slots[a].body);
    const auto *q = static_cast<gco_vertex *>(block->slots[b].body);
    const int curve = gco_fixture_add(
        block, GCO_STRING,
        create_string(302, p->xyz[0], p->xyz[1], 0.0, q->xyz[0], q->xyz[1], 0.0, 304), 'g');
    return gco_fixture_add(block, GCO_EDGE, create_edge(2200, curve, 0, nullptr, a, b), 'g');
  };
  // horizontal[j * 100 + i] runs from (i, j) to (i + 1, j), and vertical[i * 100 + j] below from
  // (i, j) to (i, j + 1). The faces rely on both this indexing and these directions.
  for (int j = 0; j <= kSide; ++j)
    for (int i = 0; i < kSide; ++i)
      horizontal.push_back(line(vertex_id(vertices, i, j), vertex_id(vertices, i + 1, j)));
  for (int i = 0; i <= kSide; ++i)
    for (int j = 0; j < kSide; ++j)
      vertical.push_back(line(vertex_id(vertices, i, j), vertex_id(vertices, i, j + 1)));
  // The solid gets its id first, without a body, because each face names its solid; the body
  // follows once the face ids are known.
  const int solid = gco_fixture_add(block, GCO_OPEN_BREP, nullptr);
  for (int i = 0; i < kSide; ++i)
    for (int j = 0; j < kSide; ++j) {
      const int plane =
          gco_fixture_add(block, GCO_PLANE, create_plane(2500, 0, 0, 1, 0, o, x, y), 'g');
      gco_face *f = create_face(2100, solid, plane, 1, 4, 1);
      f->nedges[0] = 4;
      // The loop goes bottom, right, top, left. The last two are walked against the way their
      // lines were made, hence direction -1. Face (0, 0) uses horizontal[0], vertical[100],
      // horizontal[100] and vertical[0].
      const int edges[4] = {horizontal[j * kSide + i], vertical[(i + 1) * kSide + j],
                            horizontal[(j + 1) * kSide + i], vertical[i * kSide + j]};
      // The first corner is repeated so that corners[k + 1] closes the loop at k = 3. The uv lines
      // follow the loop, not the direction of the shared edge.
      const double corners[5][2] = {{0.0 + i, 0.0 + j},
                                    {1.0 + i, 0.0 + j},
                                    {1.0 + i, 1.0 + j},
                                    {0.0 + i, 1.0 + j},
                                    {0.0 + i, 0.0 + j}};
      for (int k = 0; k < 4; ++k) {
        f->edgeptr[k] = edges[k];
        f->direction[k] = k < 2 ? 1 : -1;
        create_uv_line(corners[k][0], corners[k][1], corners[k + 1][0], corners[k + 1][1],
                       &f->edgecurve[k]);
      }
      const int face = gco_fixture_add(block, GCO_FACE, f, 'g');
      faces.push_back(face);
      for (int e : edges) {
        auto *edge = static_cast<gco_edge *>(block->slots[e].body);
        // An edge inside the sheet collects two faces and one on the rim a single face, which
        // leaves the solid open: 19,800 * 2 + 400 uses make the 40,000 of the faces.
        edge->faces[edge->nfaces++] = face;
        for (int v : edge->vertices) add_vertex_edge(block->slots, v, e);
      }
    }
  const int n = static_cast<int>(faces.size());
  block->slots[solid].body = create_bsolid(2400, 1, 1, &n, faces.data());
  return solid;
}

void BM_FaceFacettingInitialisation(benchmark::State &state) {
  reset_message_switches();
  model_unit_factor = 1.0;
  facet_tolerance = 0.1;
  gco_block block{};
  // The sheet is built once, outside the timed loop, and each pass initialises the same block.
  const int solid = make_sheet(&block);
  ogl_init_timing timing;
  int runs = 0;
  for (auto _ : state) {
    if (init_ogl_fsurf_data_timed(&block, solid, &timing) != 0) {
      // SkipWithError does not leave the loop by itself.
      state.SkipWithError("the initialisation failed");
      break;
    }
    ++runs;
  }
  const int faces = kSide * kSide;
  state.counters["faces"] = faces;
  state.counters["faces_per_second"] =
      benchmark::Counter(static_cast<double>(faces) * runs, benchmark::Counter::kIsRate);
  // Turns the step times into seconds per pass; with no pass completed the factor is 0 instead of
  // a division by zero.
  const double per = runs > 0 ? 1.0 / runs : 0;
  state.counters["records_s"] = timing.records * per;
  state.counters["point_counts_s"] = timing.counts * per;
  state.counters["grids_s"] = timing.grids * per;
  state.counters["edge_points_s"] = timing.points * per;
  state.counters["corrections_s"] = timing.corrections * per;
  state.counters["attributes_s"] = timing.attributes * per;
  free_gco_block(&block);
  // The tolerance is a global, so the value set for this run is cleared again.
  facet_tolerance = 0;
}
BENCHMARK(BM_FaceFacettingInitialisation)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();

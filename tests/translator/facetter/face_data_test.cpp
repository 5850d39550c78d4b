// The facetting data of a solid: edge points, vertex fixes, the records'
// topology and the attributes that carry them, on the fixture blocks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "gco_fixtures.h"
#include "rk_facetter.h"
#include "rk_ogl_attributes.h"
#include "rk_progress_capture.h"
#include "rk_shell.h"

namespace {

class FaceData : public testing::Test {
 protected:
  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = 0.1;
    unsetenv("RK_MAX_FACE_UV");
    ogl_reset_face_grid_limit();
  }
  void TearDown() override {
    free_gco_block(&block);
    facet_tolerance = 0;
    unsetenv("RK_MAX_FACE_UV");
    ogl_reset_face_grid_limit();
    reset_message_switches();
  }
  // The block fixture (with or without its hole); the solid's id.
  int make_block(bool hole) {
    EXPECT_EQ(gco_fixture_block_part(&block, hole), 0);
    // The hole's face brings no uv curves: the face preparation gives them.
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].status >= 0 && block.slots[id].header->type == GCO_FACE) {
        EXPECT_EQ(complete_face_edge_data(&block, id), 0);
      }
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].status >= 0 && block.slots[id].header->type == GCO_BREP) return id;
    return -1;
  }
  // Runs the initialisation, its error and information lines captured.
  int init(int solid, std::string *log = nullptr) {
    std::string mine;
    if (!log) log = &mine;
    int r = -1;
    const std::string text = progress_text([&] { r = init_ogl_fsurf_data(&block, solid); },
                                           {&error_switch, &info_switch, &warning_switch});
    *log = text;
    if (getenv("FACE_DATA_LOG")) printf("%s", text.c_str());
    return r;
  }
  std::vector<int> faces_of(int solid) {
    const auto *b = static_cast<gco_bsolid *>(block.slots[solid].body);
    return std::vector<int>(b->faces, b->faces + b->nfaces[0]);
  }
  gco_block block{};
};

int attribute_count(gco_block *block, int id, int key) {
  int n = 0;
  for (int row = -1; find_next_attribute(block->slots, id, key, &row) == 0;) ++n;
  return n;
}

constexpr int kSolidKeys[] = {BREP_SOL_OGL_DATA_HEADER, BREP_SOL_OGL_EDGE_LIST};
constexpr int kFaceKeys[] = {BREP_FACE_OGL_NEDGES_LIST, BREP_FACE_OGL_EDGE_LIST};
constexpr int kEdgeKeys[] = {BREP_EDGE_OGL_DATA, BREP_FACE_OGL_EDGE_CURVE_T, BREP_FACE_OGL_EDGE_UV,
                             BREP_FACE_OGL_EDGE_TPT, BREP_FACE_OGL_EDGE_IPTS};

TEST_F(FaceData, TheBlockGetsItsAttributesOnceAndARepeatedCallReplacesThem) {
  const int solid = make_block(false);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(init(solid), 0);
    for (int key : kSolidKeys) EXPECT_EQ(attribute_count(&block, solid, key), 1);
    for (int face : faces_of(solid))
      for (int key : kFaceKeys) EXPECT_EQ(attribute_count(&block, face, key), 1) << face;
    const std::vector<int> edges = ogl_attribute_values<int>(&block, solid, BREP_SOL_OGL_EDGE_LIST);
    ASSERT_EQ(edges.size(), 12u);
    EXPECT_EQ(ogl_attribute_values<int>(&block, solid, BREP_SOL_OGL_DATA_HEADER),
              (std::vector<int>{6, 12}));
    for (int edge : edges)
      for (int key : kEdgeKeys) EXPECT_EQ(attribute_count(&block, edge, key), 1) << edge;
  }
}

// Every edge's point runs on the block: straight edges of two points whose
// ends carry the vertices' point indices, shared between the edges that
// meet there, and whose uv on each face evaluates onto the edge's ends, a
// reversed use running from its 2-D curve's range end.
TEST_F(FaceData, EdgeRunsShareTheirVerticesAndTheirUvLieOnTheEdges) {
  const int solid = make_block(false);
  ASSERT_EQ(init(solid), 0);
  std::vector<int> vertex_uses(8, 0);
  for (int edge : ogl_attribute_values<int>(&block, solid, BREP_SOL_OGL_EDGE_LIST)) {
    const auto *e = static_cast<gco_edge *>(block.slots[edge].body);
    const std::vector<int> data = ogl_attribute_values<int>(&block, edge, BREP_EDGE_OGL_DATA);
    const std::vector<double> tpt =
        ogl_attribute_values<double>(&block, edge, BREP_FACE_OGL_EDGE_TPT);
    const std::vector<double> uv =
        ogl_attribute_values<double>(&block, edge, BREP_FACE_OGL_EDGE_UV);
    const std::vector<int> ids = ogl_attribute_values<int>(&block, edge, BREP_FACE_OGL_EDGE_IPTS);
    ASSERT_EQ(data[0], 2) << edge;
    ASSERT_EQ(ids.size(), 2u);
    // Vertex points come first in the point array.
    for (int id : ids) {
      ASSERT_TRUE(id >= 0 && id < 8) << id;
      ++vertex_uses[id];
    }
    for (int k = 0; k < 2; ++k) {
      const int face = e->faces[k];
      const auto *f = static_cast<gco_face *>(block.slots[face].body);
      const int pos = data[2 + k];
      ASSERT_EQ(f->edgeptr[pos], edge);
      // The range runs the face's way round.
      EXPECT_EQ(tpt[2 * k] > tpt[2 * k + 1], f->direction[pos] < 1) << edge << " face " << face;
      double ends[6];
      ASSERT_EQ(eval_surface_points(block.slots, f->surfid, 2, uv.data() + 4 * k, ends), 0);
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(ends[c], tpt[4 + c], 1e-9) << edge << " face " << face;
        EXPECT_NEAR(ends[3 + c], tpt[7 + c], 1e-9) << edge << " face " << face;
      }
    }
  }
  // Three edges meet at each corner of the block.
  for (int uses : vertex_uses) EXPECT_EQ(uses, 3);
}

TEST_F(FaceData, ASeamEdgeIsOneRecordNamingItsFirstUse) {
  const int solid = make_block(true);
  ASSERT_EQ(init(solid), 0);
  int seams = 0;
  for (int edge : ogl_attribute_values<int>(&block, solid, BREP_SOL_OGL_EDGE_LIST)) {
    const auto *e = static_cast<gco_edge *>(block.slots[edge].body);
    const auto *f = static_cast<gco_face *>(block.slots[e->faces[0]].body);
    int first = -1, uses = 0;
    for (int i = 0; i < gco_face_entry_count(f); ++i)
      if (f->edgeptr[i] == edge) uses++, first = first < 0 ? i : first;
    if (uses < 2) continue;
    ++seams;
    const std::vector<int> data = ogl_attribute_values<int>(&block, edge, BREP_EDGE_OGL_DATA);
    EXPECT_EQ(data[2], first);
    if (e->nfaces == 2) {
      EXPECT_EQ(data[3], first);
    }
    const std::vector<int> list =
        ogl_attribute_values<int>(&block, e->faces[0], BREP_FACE_OGL_EDGE_LIST);
    const int k = static_cast<int>(list.size()) / 2;
    EXPECT_EQ(std::count(list.begin(), list.begin() + k, edge), 2);
  }
  EXPECT_EQ(seams, 1);
}

// The hole's faces get their loops; the degenerate and vertex-loop entries
// of a face drop out of its edge list while its face positions count them.
TEST_F(FaceData, DegenerateAndVertexLoopEntriesCountOnlyInFacePositions) {
  const int solid = make_block(false);
  const int top = faces_of(solid)[0];
  auto *f = static_cast<gco_face *>(block.slots[top].body);
  const int first_vertex = static_cast<gco_edge *>(block.slots[f->edgeptr[0]].body)->vertices[0];
  // The outer loop gains a degenerate entry in front; a second domain holds
  // a vertex loop.
  gco_face *g = create_face(2100, f->solid, f->surfid, 2, 6, f->dirn);
  g->nedges[0] = 5, g->nedges[1] = 1;
  g->edgeptr[0] = 0;
  for (int i = 0; i < 4; ++i) {
    g->edgeptr[1 + i] = f->edgeptr[i];
    g->direction[1 + i] = f->direction[i];
    g->edgecurve[1 + i] = f->edgecurve[i];
    f->edgecurve[i] = nullptr;
  }
  g->edgeptr[5] = -first_vertex;
  free_face(&f);
  block.slots[top].body = g;
  ASSERT_EQ(init(solid), 0);
  EXPECT_EQ(ogl_attribute_values<int>(&block, top, BREP_FACE_OGL_NEDGES_LIST),
            (std::vector<int>{4, 0}));
  const std::vector<int> list = ogl_attribute_values<int>(&block, top, BREP_FACE_OGL_EDGE_LIST);
  ASSERT_EQ(list.size(), 8u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i], g->edgeptr[1 + i]);
    const auto *e = static_cast<gco_edge *>(block.slots[list[i]].body);
    const int k = e->faces[0] == top ? 0 : 1;
    EXPECT_EQ(ogl_attribute_values<int>(&block, list[i], BREP_EDGE_OGL_DATA)[2 + k], 1 + i);
  }
}

TEST_F(FaceData, ADeletedFaceSlotFailsTheSolidAfterEveryFaceIsRecorded) {
  const int solid = make_block(false);
  const std::vector<int> faces = faces_of(solid);
  block.slots[faces[2]].status = -1;
  std::string log;
  ASSERT_EQ(init(solid, &log), -1);
  EXPECT_NE(
      log.find("Error - this solid contains an invalid face - gco id " + std::to_string(faces[2])),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("Invalid solid\n"), std::string::npos);
  EXPECT_EQ(attribute_count(&block, solid, BREP_SOL_OGL_DATA_HEADER), 0);
  for (int face : faces) EXPECT_EQ(attribute_count(&block, face, BREP_FACE_OGL_EDGE_LIST), 0);
}

TEST_F(FaceData, AnEntityThatIsNoBrepFails) {
  make_block(false);
  EXPECT_EQ(init(0), -1);
  EXPECT_EQ(init(-3), -1);
  EXPECT_EQ(init(block.count + 5), -1);
}

// A vertex whose edge list names an id beyond every id the solid uses
// fails the solid with a message and reads nothing past the id table.
TEST_F(FaceData, AVertexNamingAnEdgeBeyondTheIdTableFails) {
  const int solid = make_block(false);
  const auto *f = static_cast<gco_face *>(block.slots[faces_of(solid)[0]].body);
  const int v = static_cast<gco_edge *>(block.slots[f->edgeptr[0]].body)->vertices[0];
  auto *vertex = static_cast<gco_vertex *>(block.slots[v].body);
  vertex->edges[0] = 1000000;
  std::string log;
  EXPECT_EQ(init(solid, &log), -1);
  EXPECT_NE(log.find("Vertex " + std::to_string(v) + " lists edge 1000000"), std::string::npos)
      << log;
}

// A vertex whose edge list omits an edge that ends at it: the edge's vertex
// field is repaired to the vertex record and the run still starts there.
TEST_F(FaceData, AVertexMissingAnEdgeIsRepaired) {
  const int solid = make_block(false);
  const auto *f = static_cast<gco_face *>(block.slots[faces_of(solid)[0]].body);
  const int edge = f->edgeptr[0];
  const int v = static_cast<gco_edge *>(block.slots[edge].body)->vertices[0];
  auto *vertex = static_cast<gco_vertex *>(block.slots[v].body);
  int *end = std::remove(vertex->edges, vertex->edges + vertex->nedges, edge);
  vertex->nedges = static_cast<int>(end - vertex->edges);
  ASSERT_EQ(init(solid), 0);
  const std::vector<int> ids = ogl_attribute_values<int>(&block, edge, BREP_FACE_OGL_EDGE_IPTS);
  const std::vector<double> tpt =
      ogl_attribute_values<double>(&block, edge, BREP_FACE_OGL_EDGE_TPT);
  // The run starts at the vertex's point, as the other edges there do.
  EXPECT_NEAR(tpt[4], vertex->xyz[0], 1e-9);
  EXPECT_NEAR(tpt[5], vertex->xyz[1], 1e-9);
  EXPECT_NEAR(tpt[6], vertex->xyz[2], 1e-9);
  int shared = 0;
  for (int i = 0; i < vertex->nedges; ++i) {
    const std::vector<int> o =
        ogl_attribute_values<int>(&block, vertex->edges[i], BREP_FACE_OGL_EDGE_IPTS);
    shared += o.front() == ids.front() || o.back() == ids.front();
  }
  EXPECT_EQ(shared, vertex->nedges);
}

// An edge whose curve would need more points than any real model for the
// tolerance fails with a message; the tolerance divided for the edge steps
// is restored on that way out as on every other.
TEST_F(FaceData, AHopelessEdgeCountFailsAndTheToleranceIsRestored) {
  const int solid = make_block(true);
  facet_tolerance = 1e-12;
  std::string log;
  EXPECT_EQ(init(solid, &log), -1);
  EXPECT_NE(log.find("Error in processing edge curve"), std::string::npos) << log;
  EXPECT_DOUBLE_EQ(facet_tolerance, 1e-12);
  facet_tolerance = 0.1;
  ASSERT_EQ(init(solid), 0);
  EXPECT_DOUBLE_EQ(facet_tolerance, 0.1);
}

// The grid limit: read once per process from "RK_MAX_FACE_UV".
TEST_F(FaceData, TheGridLimitComesFromTheEnvironmentOnce) {
  struct row {
    const char *value;
    int limit;
  } rows[] = {{nullptr, 0}, {"40", 40}, {"-40", -40}, {"0", 0}, {"text", 0}, {"12abc", 12}};
  for (const row &r : rows) {
    if (r.value)
      setenv("RK_MAX_FACE_UV", r.value, 1);
    else
      unsetenv("RK_MAX_FACE_UV");
    ogl_reset_face_grid_limit();
    EXPECT_EQ(ogl_face_grid_limit(), r.limit) << (r.value ? r.value : "unset");
    setenv("RK_MAX_FACE_UV", "7", 1);
    EXPECT_EQ(ogl_face_grid_limit(), r.limit) << "read again";
  }
}

TEST_F(FaceData, AGridAboveTheLimitIsClampedOrFailsTheFace) {
  struct row {
    int limit, result, nu, nv;
    const char *message;
  } rows[] = {
      {40, 0, 40, 10,
       "ERROR: irregular face data (nuvals=60, nvvals=10), reset to user max (40)\n"},
      {-40, -1, 60, 10, "ERROR: irregular face data (nuvals=60, nvvals=10) - skipping face\n"},
      {0, 0, 60, 10, ""},
      {60, 0, 60, 10, ""},
  };
  for (const row &r : rows) {
    ogl_face_data record{};
    record.nuvals = 60, record.nvvals = 10;
    int result = 0;
    const std::string log =
        progress_text([&] { result = limit_face_grid(&record, r.limit); }, {&error_switch});
    EXPECT_EQ(result, r.result) << r.limit;
    EXPECT_EQ(record.nuvals, r.nu) << r.limit;
    EXPECT_EQ(record.nvvals, r.nv) << r.limit;
    EXPECT_EQ(log, r.message) << r.limit;
  }
}

// ---- vertex plane fixes --------------------------------------------------------------------

// The corner (0, 0, 10) of the block where its top, front and left planes
// meet, moved off them: edge records of the three edges there and one
// vertex record.
struct corner {
  std::vector<ogl_edge_data> edges;
  ogl_vertex_data vertex{};
  std::vector<int> recs, ends;
  double at[3];
};

corner block_corner(gco_block *block, int solid) {
  corner c;
  const auto *b = static_cast<gco_bsolid *>(block->slots[solid].body);
  for (int i = 0; i < b->nfaces[0]; ++i) {
    const auto *f = static_cast<gco_face *>(block->slots[b->faces[i]].body);
    for (int k = 0; k < f->nedges[0]; ++k) {
      const auto *e = static_cast<gco_edge *>(block->slots[f->edgeptr[k]].body);
      for (int end = 0; end < 2; ++end) {
        const auto *v = static_cast<gco_vertex *>(block->slots[e->vertices[end]].body);
        if (v->xyz[0] != 0 || v->xyz[1] != 0 || v->xyz[2] != 10) continue;
        bool known = false;
        for (const ogl_edge_data &r : c.edges) known = known || r.curve == e->curve;
        if (known) continue;
        ogl_edge_data r{};
        r.curve = e->curve;
        r.faces[0] = e->faces[0], r.faces[1] = e->faces[1];
        c.recs.push_back(static_cast<int>(c.edges.size()));
        c.ends.push_back(end);
        c.edges.push_back(r);
        std::memcpy(c.at, v->xyz, sizeof c.at);
      }
    }
  }
  c.vertex.nedges = static_cast<int>(c.edges.size());
  c.vertex.edge_recs = c.recs.data();
  c.vertex.edge_ends = c.ends.data();
  return c;
}

TEST_F(FaceData, AVertexOffItsPlanesMovesOntoTheirCornerBeyondTheThreshold) {
  const int solid = make_block(false);
  struct row {
    double offset;
    bool moves;
  } rows[] = {{0.001, true}, {0.0001, false}, {-0.002, true}};
  for (const row &r : rows) {
    corner c = block_corner(&block, solid);
    ASSERT_EQ(c.edges.size(), 3u);
    const double start[3] = {c.at[0] + r.offset, c.at[1] - r.offset, c.at[2] + r.offset / 2};
    std::memcpy(c.vertex.xyz, start, sizeof start);
    ASSERT_EQ(fix_vertices_to_planes(&block, 3, c.edges.data(), 1, &c.vertex), 0);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(c.vertex.xyz[k], r.moves ? c.at[k] : start[k], 1e-12) << r.offset;
  }
}

TEST_F(FaceData, AVertexListingAnEdgeWithoutARecordFails) {
  const int solid = make_block(false);
  corner c = block_corner(&block, solid);
  c.recs[1] = -10;
  std::string log;
  int r = 0;
  log = progress_text([&] { r = fix_vertices_to_planes(&block, 3, c.edges.data(), 1, &c.vertex); },
                      {&error_switch});
  EXPECT_EQ(r, -1);
  EXPECT_NE(log.find("lists an edge outside its solid"), std::string::npos);
}

// Planes whose normals agree within |dot| > 0.99 count as one, at the mean
// of their distances (a plane facing the other way measures with the other
// sign); others are solved together.
TEST_F(FaceData, NearlyParallelPlanesMergeAndOthersAreSolvedTogether) {
  const double s = std::sqrt(1 - 0.995 * 0.995), t = std::sqrt(1 - 0.98 * 0.98);
  struct row {
    const char *what;
    std::vector<double> normals, distances;
    double expected[3];
  } rows[] = {
      {"one plane", {0, 0, 1}, {0.002}, {0, 0, -0.002}},
      {"merged", {0, 0, 1, s, 0, 0.995}, {0.001, 0.003}, {0, 0, -0.002}},
      {"merged, facing away", {0, 0, 1, 0, 0, -1}, {0.001, -0.003}, {0, 0, -0.002}},
      {"corner", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.001, -0.002, 0.003}, {-0.001, 0.002, -0.003}},
  };
  for (const row &r : rows) {
    double p[3] = {0, 0, 0};
    std::vector<double> n = r.normals, d = r.distances;
    int count = static_cast<int>(d.size());
    fix_vertex_to_planes(p, &count, d.data(), n.data());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], r.expected[k], 1e-12) << r.what;
  }
  // Two planes 0.98 apart stay two: the vertex moves onto both.
  double p[3] = {0, 0, 0};
  double n[6] = {0, 0, 1, t, 0, 0.98}, d[2] = {0.001, 0.002};
  int count = 2;
  fix_vertex_to_planes(p, &count, d, n);
  EXPECT_EQ(count, 2);
  EXPECT_NEAR(p[2], -0.001, 1e-12);
  EXPECT_NEAR(t * p[0] + 0.98 * p[2], -0.002, 1e-12);
}

TEST_F(FaceData, ParallelPlanesThatDisagreeWarn) {
  double p[3] = {1, 2, 3}, n[6] = {0, 0, 1, 0, 0, 1}, d[2] = {0.001, 0.002};
  int count = 2;
  const std::string log =
      progress_text([&] { fix_vertex_to_planes(p, &count, d, n); }, {&warning_switch});
  EXPECT_NE(log.find("Warning - vertex at 1.000000 2.000000 3.000000  incorrect for > 1 plane\n"
                     "        dists 0.001000 0.002000\n"),
            std::string::npos)
      << log;
  EXPECT_NEAR(p[2], 3 - 0.0015, 1e-12);
}

TEST(Solve3x3, SolvesWithPivotingAndRefusesASingularSystem) {
  const double rows[9] = {0, 2, 1, 1, 1, 0, 3, 0, 1}, rhs[3] = {5, 3, 6};
  double x[3];
  ASSERT_EQ(solve_3x3_system(rows, rhs, x), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(rows[3 * i] * x[0] + rows[3 * i + 1] * x[1] + rows[3 * i + 2] * x[2], rhs[i],
                1e-12);
  const double singular[9] = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  EXPECT_EQ(solve_3x3_system(singular, rhs, x), -1);
}

} // namespace

namespace {

// ---- surface-of-revolution check ---------------------------------------------------------------

// The revolved sheet of the curved fixture (two arcs, two lines) as face and
// edge records, the bottom arc with two points only (its chord cuts deep
// under the surface) and the top arc with the given count.
struct revolved_face {
  gco_block block{};
  int face = -1;
  ogl_face_data *faces = nullptr;
  ogl_edge_data *edges = nullptr;
  ogl_point_array points{};

  explicit revolved_face(int top_points) {
    EXPECT_EQ(gco_fixture_curved_part(&block), 0);
    for (int id = 0; id < block.count && face < 0; ++id) {
      if (block.slots[id].status < 0 || block.slots[id].header->type != GCO_FACE) continue;
      const auto *f = static_cast<gco_face *>(block.slots[id].body);
      if (block.slots[f->surfid].header->type == GCO_SREVOLUTION) face = id;
    }
    EXPECT_GE(face, 0);
    EXPECT_EQ(complete_face_edge_data(&block, face), 0);
    const auto *f = static_cast<gco_face *>(block.slots[face].body);
    faces = static_cast<ogl_face_data *>(calloc(1, sizeof(ogl_face_data)));
    edges = static_cast<ogl_edge_data *>(calloc(4, sizeof(ogl_edge_data)));
    faces->surface = f->surfid;
    faces->surface_type = GCO_SREVOLUTION;
    faces->Nbounds = 1;
    faces->loop_edges = static_cast<int *>(calloc(1, sizeof(int)));
    faces->loop_edges[0] = 4;
    faces->edges = static_cast<int *>(calloc(8, sizeof(int)));
    EXPECT_EQ(alloc_ogl_point_array(&points, 100, 1, 8), 0);
    for (int k = 0; k < 4; ++k) {
      faces->edges[k] = f->edgeptr[k], faces->edges[4 + k] = k;
      const auto *e = static_cast<gco_edge *>(block.slots[f->edgeptr[k]].body);
      const bool arc = block.slots[e->curve].header->type == GCO_CONIC;
      const int n = !arc ? 2 : k == 0 ? 2 : top_points;
      ogl_edge_data &r = edges[k];
      r.curve = e->curve;
      r.npoints = r.requested = n;
      r.faces[0] = face, r.faces[1] = -1;
      r.face_pos[0] = k, r.face_pos[1] = -1;
      r.face_recs[0] = 0, r.face_recs[1] = -1;
      double start, end;
      get_pcurve_extents(f->edgecurve[k], &start, &end);
      r.ranges[0] = f->direction[k] < 1 ? end : start;
      r.ranges[1] = f->direction[k] < 1 ? start : end;
      r.params = static_cast<double *>(calloc(n, sizeof(double)));
      r.point_ids = static_cast<int *>(calloc(n, sizeof(int)));
      r.uv = static_cast<double *>(calloc(4 * n, sizeof(double)));
      std::vector<double> xyz(3 * n);
      for (int i = 0; i < n; ++i) r.params[i] = static_cast<double>(i) / (n - 1);
      EXPECT_EQ(eval_curve_points(block.slots, r.curve, n, r.params, 1, xyz.data()), 0);
      for (int i = 0; i < n; ++i) r.point_ids[i] = append_ogl_point(&points, &xyz[3 * i]);
      EXPECT_EQ(compute_edge_uv_points(&block, &r, r.params, xyz.data(), &points), 0);
    }
  }
  ~revolved_face() {
    free_ogl_face_data(faces, edges, 1, 4);
    free_ogl_point_array(&points);
    free_gco_block(&block);
  }
};

// A face on a surface of revolution whose chords leave it gets every curved
// edge of fewer than 25 points denser (one extra point per segment from 16
// points on, nine for a two-point edge); lines and longer edges stay.
TEST_F(FaceData, DeviatingChordsOnASurfaceOfRevolutionDensifyShortCurvedEdges) {
  struct row {
    int top, top_after;
  } rows[] = {{24, 47}, {25, 25}, {3, 13}};
  for (const row &r : rows) {
    revolved_face rf(r.top);
    ASSERT_EQ(check_srev_face_edges(&rf.block, rf.faces, 0, rf.edges, &rf.points), 0);
    for (int k = 0; k < 4; ++k) {
      const ogl_edge_data &e = rf.edges[k];
      const bool arc = rf.block.slots[e.curve].header->type == GCO_CONIC;
      const int expected = !arc ? 2 : k == 0 ? 11 : r.top_after;
      EXPECT_EQ(e.npoints, expected) << "top " << r.top << " edge " << k;
      EXPECT_EQ(e.requested, expected) << "top " << r.top << " edge " << k;
      // The new points lie on the edge and their uv on the surface there.
      std::vector<double> on(3 * e.npoints);
      ASSERT_EQ(eval_surface_points(rf.block.slots, rf.faces->surface, e.npoints, e.uv, on.data()),
                0);
      for (int i = 0; i < e.npoints; ++i) {
        double gap;
        point_distance(on.data() + 3 * i, rf.points.points + 3 * e.point_ids[i], &gap);
        EXPECT_LT(gap, 1e-3) << "top " << r.top << " edge " << k << " point " << i;
      }
    }
  }
}

} // namespace

// The repair services behind the writer's fix-up: face omission, the
// topology check, block copies, face extraction and the edge data of plane
// faces, on the bundled block (with a hole where said).
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_geometry.h"
#include "rk_options.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

class RepairServicesTest : public testing::Test {
 protected:
  gco_block block{};
  int solid = -1;

  void SetUp() override { build(false); }
  void build(bool hole) {
    model_unit_factor = 1.0;
    write_error_state = 0;
    free_gco_block(&block);
    ASSERT_EQ(gco_fixture_block_part(&block, hole), 0);
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].header->type == 26) solid = id;
  }
  void TearDown() override { free_gco_block(&block); }

  std::vector<int> faces(const gco_block &b, int id) const {
    const gco_bsolid *s = static_cast<const gco_bsolid *>(b.slots[id].body);
    int total = 0;
    for (int i = 0; i < s->nshells; ++i) total += s->nfaces[i];
    return std::vector<int>(s->faces, s->faces + total);
  }
  template <typename T>
  T *body(const gco_block &b, int id) const {
    return static_cast<T *>(b.slots[id].body);
  }
  // The face on the cylinder: the last one.
  int hole_face() const { return faces(block, solid).back(); }
};

TEST_F(RepairServicesTest, TheSampleSolidPassesTheTopologyCheck) {
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  EXPECT_EQ(check_solid_topology(&block, 0), -1); // the design entity
}

TEST_F(RepairServicesTest, TopologyFaultsByClass) {
  struct fault_case {
    const char *what;
    void (*spoil)(gco_block &, int solid);
    int result;
  };
  const fault_case cases[] = {
      {"face owned by another solid",
       [](gco_block &b, int s) {
         const int f = static_cast<gco_bsolid *>(b.slots[s].body)->faces[0];
         static_cast<gco_face *>(b.slots[f].body)->solid = 0;
       },
       -1},
      {"an edge used the wrong way",
       [](gco_block &b, int s) {
         const int f = static_cast<gco_bsolid *>(b.slots[s].body)->faces[0];
         static_cast<gco_face *>(b.slots[f].body)->direction[0] *= -1;
       },
       -1},
      {"a face entry naming a vertex",
       [](gco_block &b, int s) {
         const int f = static_cast<gco_bsolid *>(b.slots[s].body)->faces[0];
         gco_face *face = static_cast<gco_face *>(b.slots[f].body);
         const gco_edge *e = static_cast<gco_edge *>(b.slots[face->edgeptr[0]].body);
         face->edgeptr[0] = e->vertices[0];
       },
       -2},
  };
  for (const fault_case &c : cases) {
    SCOPED_TRACE(c.what);
    build(false);
    c.spoil(block, solid);
    EXPECT_EQ(check_solid_topology(&block, solid), c.result);
  }
}

TEST_F(RepairServicesTest, OmittingAFaceKeepsWhatItsNeighboursUse) {
  const std::vector<int> before = faces(block, solid);
  const int top = before[0];
  const gco_face *f = body<gco_face>(block, top);
  const int shared = f->edgeptr[0]; // shared with the front face
  const int surface = f->surfid;
  ASSERT_EQ(omit_face_from_solid(&block, top), 0);
  EXPECT_LT(block.slots[top].status, 0);
  EXPECT_LT(block.slots[surface].status, 0);
  EXPECT_GE(block.slots[shared].status, 0);
  const gco_edge *e = body<gco_edge>(block, shared);
  EXPECT_EQ(e->nfaces, 1);
  EXPECT_NE(e->faces[0], top);
  EXPECT_EQ(faces(block, solid).size(), before.size() - 1);
  EXPECT_EQ(block.slots[solid].header->type, 27);
  EXPECT_EQ(body<gco_bsolid>(block, solid)->open, 1);
  EXPECT_EQ(check_solid_topology(&block, solid), 0);
  EXPECT_EQ(omit_face_from_solid(&block, top), -1);
  EXPECT_EQ(omit_face_from_solid(&block, shared), -1);
}

// An edge used by the omitted face alone goes with its curve; when its curve
// id (or the face's surface id) names the solid, the face or the edge itself,
// that entity is not the edge's geometry and stays, and nothing deleted is
// read again.
TEST_F(RepairServicesTest, OmissionDeletesOnlyGeometryOfTheKindTheIdsMustName) {
  struct naming_case {
    const char *what;
    bool surface; // the face's surface id, else the curve id of an edge of the face alone
    int (*target)(int solid, int face, int edge);
  };
  const naming_case cases[] = {
      {"curve names the solid", false, [](int s, int, int) { return s; }},
      {"curve names the face", false, [](int, int f, int) { return f; }},
      {"curve names its own edge", false, [](int, int, int e) { return e; }},
      {"surface names the solid", true, [](int s, int, int) { return s; }},
      {"surface names the face", true, [](int, int f, int) { return f; }},
  };
  for (const naming_case &c : cases) {
    SCOPED_TRACE(c.what);
    build(false);
    const int top = faces(block, solid)[0];
    gco_face *f = body<gco_face>(block, top);
    const int edge = f->edgeptr[0];
    // The edge is the top face's alone: the omission deletes it and its curve.
    gco_edge *e = body<gco_edge>(block, edge);
    e->nfaces = 1;
    e->faces[0] = top;
    e->faces[1] = -1;
    const int target = c.target(solid, top, edge);
    (c.surface ? f->surfid : e->curve) = target;
    ASSERT_EQ(omit_face_from_solid(&block, top), 0);
    EXPECT_LT(block.slots[top].status, 0);
    EXPECT_LT(block.slots[edge].status, 0);
    EXPECT_GE(block.slots[solid].status, 0);
    EXPECT_EQ(block.slots[solid].header->type, 27);
    EXPECT_EQ(body<gco_bsolid>(block, solid)->open, 1);
  }
}

// The wall of the hole uses its seam twice: the first use leaves the edge
// with one face, the second deletes it with its curve; its vertices stay
// while the circles use them. With recording on, each deletion is listed
// in order with the status the slot had.
TEST_F(RepairServicesTest, OmittingTheWallDeletesItsSeamAndRecordsEveryDeletion) {
  build(true);
  const int wall = faces(block, solid).back();
  const gco_face *f = body<gco_face>(block, wall);
  const int seam = f->edgeptr[1], low = f->edgeptr[0];
  ASSERT_EQ(f->edgeptr[3], seam);
  const int curve = body<gco_edge>(block, seam)->curve, surface = f->surfid;
  const int bottom_vertex = body<gco_edge>(block, seam)->vertices[0];
  drop_change_list();
  change_recording_mode = 1;
  ASSERT_EQ(omit_face_from_solid(&block, wall), 0);
  EXPECT_LT(block.slots[seam].status, 0);
  EXPECT_LT(block.slots[curve].status, 0);
  EXPECT_GE(block.slots[low].status, 0); // the bottom face uses the circle too
  const gco_vertex *v = body<gco_vertex>(block, bottom_vertex);
  ASSERT_GE(block.slots[bottom_vertex].status, 0);
  for (int i = 0; i < v->nedges; ++i) EXPECT_NE(v->edges[i], seam);
  const repair_change_list *list = get_change_list();
  ASSERT_NE(list, nullptr);
  std::vector<std::pair<int, int>> recorded; // (id, type)
  for (const repair_change_record *r = list->first; r; r = r->next) {
    recorded.push_back({r->id, r->type});
    EXPECT_EQ(r->action, 1);
    EXPECT_GE(r->status, 0);
  }
  const std::vector<std::pair<int, int>> expected = {
      {seam, 24}, {curve, 3}, {wall, 25}, {surface, 31}};
  EXPECT_EQ(recorded, expected);
  EXPECT_EQ(list->total, 4);
  EXPECT_EQ(list->edges, 1);
  EXPECT_EQ(list->faces, 1);
  EXPECT_EQ(list->vertices, 0);
  int snapshot[2];
  count_change_records(block.count, snapshot);
  EXPECT_EQ(snapshot[0], block.count);
  EXPECT_EQ(snapshot[1], 4);
  // The option parsing before the next conversion drops the list.
  rk_repair_install_kernel_calls();
  reset_translator_options();
  EXPECT_EQ(change_recording_mode, 0);
  EXPECT_EQ(get_change_list(), nullptr);
  count_change_records(7, snapshot);
  EXPECT_EQ(snapshot[1], 0);
}

TEST_F(RepairServicesTest, OmittingEveryFaceLeavesAnOpenSolidWithAnEmptyShell) {
  const int owner = body<gco_face>(block, faces(block, solid)[0])->solid;
  ASSERT_EQ(owner, solid);
  // A face whose owner id is -1 is refused with nothing changed.
  const int first = faces(block, solid)[0];
  body<gco_face>(block, first)->solid = -1;
  const int count = block.count;
  EXPECT_EQ(omit_face_from_solid(&block, first), -2);
  EXPECT_GE(block.slots[first].status, 0);
  EXPECT_EQ(block.slots[solid].header->type, 26);
  EXPECT_EQ(faces(block, solid).size(), 6u);
  EXPECT_EQ(block.count, count);
  body<gco_face>(block, first)->solid = solid;
  for (int face : faces(block, solid)) ASSERT_EQ(omit_face_from_solid(&block, face), 0);
  const gco_bsolid *s = body<gco_bsolid>(block, solid);
  EXPECT_EQ(block.slots[solid].header->type, 27);
  EXPECT_EQ(s->nshells, 1);
  EXPECT_EQ(s->nfaces[0], 0);
  // Nothing the solid owned is left.
  for (int id = 0; id < block.count; ++id) {
    if (id == solid || block.slots[id].status < 0) continue;
    EXPECT_EQ(block.slots[id].header->type, 13) << id;
  }
}

TEST_F(RepairServicesTest, ABrepCopyIsItsOwnWholeSolid) {
  gco_block copy{};
  ASSERT_EQ(copy_brep_block(&block, solid, &copy), 0);
  EXPECT_EQ(copy.count, block.count - 1); // everything but the design entity
  int copied = -1;
  for (int id = 0; id < copy.count; ++id)
    if (copy.slots[id].header->type == 26) copied = id;
  ASSERT_GE(copied, 0);
  EXPECT_EQ(check_solid_topology(&copy, copied), 0);
  EXPECT_EQ(faces(copy, copied).size(), 6u);
  // Appended to the block again, the second copy stands on its own too.
  const int count = block.count;
  ASSERT_EQ(copy_gco_block(&copy, &block), 0);
  EXPECT_EQ(block.count, count + copy.count);
  EXPECT_EQ(check_solid_topology(&block, count + copied), 0);
  free_gco_block(&copy);
}

TEST_F(RepairServicesTest, ABrepNamingAMissingEntityIsNotCopied) {
  const int top = faces(block, solid)[0];
  body<gco_face>(block, top)->surfid = block.count + 5;
  gco_block copy{};
  EXPECT_EQ(copy_brep_block(&block, solid, &copy), -1);
  EXPECT_EQ(copy.count, 0);
  free_gco_block(&copy);
}

// A surface id that names an entity of another kind is not followed into
// the copy: the copied face names no surface.
TEST_F(RepairServicesTest, ABrepCopyDoesNotFollowAnIdOfTheWrongKind) {
  const int top = faces(block, solid)[0];
  // Type 11 has no copy: followed, it would fail the whole copy.
  const int odd = gco_fixture_add(&block, 11, create_detail(2700, 0, nullptr));
  body<gco_face>(block, top)->surfid = odd;
  gco_block copy{};
  ASSERT_EQ(copy_brep_block(&block, solid, &copy), 0);
  int nameless = 0;
  for (int i = 0; i < copy.count; ++i)
    if (copy.slots[i].header && copy.slots[i].header->type == GCO_FACE)
      nameless += static_cast<gco_face *>(copy.slots[i].body)->surfid < 0 ? 1 : 0;
  EXPECT_EQ(nameless, 1);
  free_gco_block(&copy);
  free_detail(reinterpret_cast<gco_detail **>(&block.slots[odd].body));
}

TEST_F(RepairServicesTest, ABlockCopyThatMeetsAnUnsupportedTypeLeavesTheTargetAsItWas) {
  gco_block source{};
  ASSERT_EQ(copy_brep_block(&block, solid, &source), 0);
  // Type 11 has no copy; the body stands in for its record and is freed here.
  const int odd = gco_fixture_add(&source, 11, create_detail(2700, 0, nullptr));
  const int count = block.count;
  EXPECT_EQ(copy_gco_block(&source, &block), -1);
  EXPECT_EQ(block.count, count);
  free_detail(reinterpret_cast<gco_detail **>(&source.slots[odd].body));
  free_gco_block(&source);
}

// Edge trimming is not built: the extraction copies every face but cannot
// answer success for faces whose edges it did not trim.
TEST_F(RepairServicesTest, EveryFaceIsExtractedIntoASolidOfItsOwn) {
  const int count = block.count;
  EXPECT_EQ(extract_solid_faces(&block, solid), 0);
  int solids = 0;
  for (int id = count; id < block.count; ++id) {
    if (block.slots[id].header->type != 27) continue;
    ++solids;
    SCOPED_TRACE(id);
    EXPECT_EQ(faces(block, id).size(), 1u);
    EXPECT_EQ(check_solid_topology(&block, id), 0);
  }
  EXPECT_EQ(solids, 6);
  // 15 new slots a face: solid, face, surface, four edges with their curves,
  // four vertices.
  EXPECT_EQ(block.count - count, 6 * 15);
}

TEST_F(RepairServicesTest, PlaneFacesGetExactParameterCurves) {
  build(true); // the top face holds the circle of the hole
  const std::vector<int> ids = faces(block, solid);
  const int top = ids[0];
  ASSERT_EQ(make_face_curvelist(&block, top), 0);
  const gco_face *f = body<gco_face>(block, top);
  const gco_plane *plane = body<gco_plane>(block, f->surfid);
  for (int k = 0; k < gco_face_entry_count(f); ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(f->edgecurve[k], nullptr);
    // The curve begins where the use begins: at that vertex, in plane terms.
    const gco_edge *e = body<gco_edge>(block, f->edgeptr[k]);
    const int start = f->direction[k] > 0 ? e->vertices[0] : e->vertices[1];
    const double *x = body<gco_vertex>(block, start)->xyz;
    double uv[3];
    const double t = 0;
    ASSERT_EQ(eval_pcurve_points(f->edgecurve[k], 1, &t, 1, uv), 0);
    double p[3];
    eval_plane_points(plane, 1, uv, p);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], x[c], 1e-9);
  }
}

// The wall of the hole lies on a cylinder: each edge use gets a uv curve
// that lies on its edge between the fit points too, and the loop runs on
// from curve to curve across the seam.
TEST_F(RepairServicesTest, TheWallOfTheHoleGetsAContinuousLoopOfParameterCurves) {
  build(true);
  const int wall = hole_face();
  const gco_face *f = body<gco_face>(block, wall);
  ASSERT_EQ(make_face_curvelist(&block, wall), 0);
  int base = 0;
  for (int j = 0; j < f->ndom; base += f->nedges[j], ++j) {
    for (int k = 0; k < f->nedges[j]; ++k) {
      SCOPED_TRACE(base + k);
      const gco_pcurve *uv = f->edgecurve[base + k];
      ASSERT_NE(uv, nullptr);
      const gco_pcurve *next = f->edgecurve[base + (k + 1) % f->nedges[j]];
      double e[6], s[6];
      ASSERT_EQ(get_pcurve_end_points(const_cast<gco_pcurve *>(uv), e), 0);
      ASSERT_EQ(get_pcurve_end_points(const_cast<gco_pcurve *>(next), s), 0);
      EXPECT_NEAR(e[3], s[0], 1e-6);
      EXPECT_NEAR(e[4], s[1], 1e-6);
      const int curve = body<gco_edge>(block, f->edgeptr[base + k])->curve;
      for (int i = 0; i <= 100; ++i) {
        const double t = i / 100.0;
        double w[3], p[3], foot[3], param, d;
        ASSERT_EQ(eval_pcurve_points(uv, 1, &t, 1, w), 0);
        ASSERT_EQ(eval_surface_points(block.slots, f->surfid, 1, w, p), 0);
        ASSERT_EQ(project_point_to_curve_tol(block.slots, curve, p, 1e-7, foot, &param, &d), 0);
        EXPECT_LT(d, 1e-4);
      }
    }
  }
}

} // namespace

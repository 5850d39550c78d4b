// Solid fix-up and edge-curve validation: faces that cannot be built are
// omitted, the faces of a solid are validated, and faces whose trimming curves leave their
// surface's box are marked for 3-D curves.
#include <algorithm>
#include <cstdio>
#include <string>

#include "rk_geometry.h"
#include "rk_repair.h"
#include "writer_fixture.h"
#include "writer_internal.h"

namespace {

class FixupTest : public WriterTest {
 protected:
  int solid = -1;

  // The block of 40 x 30 x 10 with planar faces (top, bottom, front, right,
  // back, left), kept to the faces listed.
  void block_part(const std::vector<int> &keep = {0, 1, 2, 3, 4, 5}) {
    ASSERT_EQ(gco_fixture_block_part(&block, false), 0);
    block.source_code = 1;
    for (int id = 0; id < block.count; ++id)
      if (block.slots[id].header->type == 26) solid = id;
    std::vector<int> all = faces(solid);
    for (int i = 0; i < 6; ++i) {
      if (std::find(keep.begin(), keep.end(), i) == keep.end()) {
        ASSERT_EQ(omit_face_from_solid(&block, all[i]), 0);
      }
    }
    set_writer_block(&block);
  }

  std::vector<int> faces(int id) const {
    const gco_bsolid *s = static_cast<const gco_bsolid *>(block.slots[id].body);
    int total = 0;
    for (int i = 0; i < s->nshells; ++i) total += s->nfaces[i];
    return std::vector<int>(s->faces, s->faces + total);
  }

  gco_face *face(int id) const { return static_cast<gco_face *>(block.slots[id].body); }

  // Leaves the solid's first face without loops: a plane face without edges
  // has no orientation, so its validation fails.
  void break_first_face() {
    gco_face *f = face(faces(solid)[0]);
    for (int k = 0; k < gco_face_entry_count(f); ++k)
      if (f->edgecurve[k]) free_pcurve(&f->edgecurve[k]);
    f->ndom = 0;
  }

  // What `run` writes to the progress file: its warnings and errors.
  template <class Run>
  std::string logged(Run run) {
    FILE *log = tmpfile();
    progress_file = log;
    warning_switch = error_switch = 1;
    run();
    progress_file = nullptr;
    std::string text(static_cast<size_t>(ftell(log)), '\0');
    rewind(log);
    text.resize(fread(text.data(), 1, text.size(), log));
    fclose(log);
    return text;
  }

  std::vector<int> members(int detail_id) const {
    const gco_detail *d = static_cast<const gco_detail *>(block.slots[detail_id].body);
    return std::vector<int>(d->members, d->members + d->nmembers);
  }
};

// A solid whose faces are valid is left as it is.
TEST_F(FixupTest, AnAcceptableSolidIsLeftAsItIs) {
  block_part();
  const int count = block.count;
  EXPECT_EQ(fixup_solids(&block), 0);
  EXPECT_EQ(block.count, count);
  EXPECT_GE(block.slots[solid].status, 0);
  EXPECT_EQ(faces(solid).size(), 6u);
  EXPECT_EQ(write_error_state, 0);
}

// The validation judges faces, not the solid's topology: an open corner
// whose vertex has lost an edge from its list keeps its place and faces.
TEST_F(FixupTest, ASolidWhoseFacesAreValidIsKeptWhateverItsTopology) {
  block_part({0, 2, 5}); // top, front, left: an open corner
  int point = add(1, create_point(100, 1.0, 2.0, 3.0), 'g');
  int part = detail({point, solid});
  const gco_face *f = face(faces(solid)[0]);
  const gco_edge *e = static_cast<const gco_edge *>(block.slots[f->edgeptr[0]].body);
  int_list_remove(static_cast<gco_vertex *>(block.slots[e->vertices[0]].body), f->edgeptr[0]);
  ASSERT_NE(check_solid_topology(&block, solid), 0);
  EXPECT_EQ(fixup_solids(&block), 0);
  EXPECT_GE(block.slots[solid].status, 0);
  EXPECT_EQ(members(part), (std::vector<int>{point, solid}));
  EXPECT_EQ(faces(solid).size(), 3u);
  EXPECT_EQ(write_error_state, 0);
}

TEST_F(FixupTest, ASingleFaceSolidThatFailsIsDropped) {
  block_part({2});
  break_first_face();
  const int count = block.count;
  EXPECT_EQ(fixup_solids(&block), -3);
  EXPECT_LT(block.slots[solid].status, 0);
  EXPECT_EQ(block.count, count);
  EXPECT_GT(write_error_state, 0);
}

// A face whose trimming curves cannot be made is written as read, never
// omitted: the solid keeps every face, and the result says it was degraded.
TEST_F(FixupTest, FacesWhoseEdgeDataCannotBeMadeAreWrittenAsRead) {
  block_part();
  // The curve of the top face's first edge goes: its two faces cannot be made.
  const int top_id = faces(solid)[0];
  const int edge = face(top_id)->edgeptr[0];
  delete_gco_entity(block.slots, static_cast<gco_edge *>(block.slots[edge].body)->curve);
  const std::string log = logged([&] { EXPECT_EQ(fixup_solids(&block), -2); });
  EXPECT_NE(log.find("Face [" + std::to_string(top_id) + "] is written as read"), std::string::npos)
      << log;
  EXPECT_GE(block.slots[solid].status, 0);
  EXPECT_EQ(faces(solid).size(), 6u);
  EXPECT_NE(face(top_id)->edgecurve, nullptr);
  // The solid, its edge without a curve, cannot be copied for its validation
  // either: that counts, and the solid stays as it is.
  EXPECT_EQ(write_error_state, 1);
}

TEST_F(FixupTest, AFaceEntryThatIsNoFaceDeletesTheSolid) {
  block_part();
  gco_bsolid *s = static_cast<gco_bsolid *>(block.slots[solid].body);
  const gco_face *top = face(s->faces[0]);
  s->faces[1] = top->edgeptr[0]; // an edge where a face should be
  EXPECT_EQ(fixup_solids(&block), -1);
  EXPECT_LT(block.slots[solid].status, 0);
  EXPECT_EQ(write_error_state, 2); // corrupt, and not omitted
}

TEST_F(FixupTest, TheWriteReportsOmittedFacesAsWriteErrors) {
  block_part();
  int part = detail({solid});
  gco_fixture_name(&block, part, "part");
  block.slots[solid].header->dependency = 'g';
  ditto(part);
  const gco_face *top = face(faces(solid)[0]);
  delete_gco_entity(block.slots, static_cast<gco_edge *>(block.slots[top->edgeptr[0]].body)->curve);
  ASSERT_NE(make("part.CATProduct"), nullptr);
  EXPECT_EQ(put_gco_block_qx(file, "out/part", &block, 0), -5);
}

TEST_F(FixupTest, EdgeCurveToleranceOutOfRangeIsReplaced) {
  struct tol_case {
    double given, used;
  };
  for (const tol_case &c : {tol_case{0.000001, 0.01}, tol_case{0.00001, 0.00001},
                            tol_case{1.0, 1.0}, tol_case{1.5, 0.01}}) {
    writer_options.validate_2d_curves_tol = c.given;
    validate_3D_edgecurves(nullptr);
    EXPECT_EQ(writer_options.validate_2d_curves_tol, c.used) << c.given;
  }
}

TEST_F(FixupTest, FacesBeyondTheirSurfaceAreMarkedUntilAFaceWithoutCurves) {
  block_part();
  writer_options.validate_2d_curves = 1;
  std::vector<int> ids = faces(solid);
  // The plane's box reaches 10000 each way; the top face's curve runs past it.
  face(ids[0])->edgecurve[0]->points[0] = 20000;
  face(ids[3])->edgecurve[1]->points[1] = -20000;
  validate_3D_edgecurves(&block);
  EXPECT_EQ(is_3d_curve_face(ids[0]), 1);
  EXPECT_EQ(is_3d_curve_face(ids[3]), 1);
  EXPECT_EQ(is_3d_curve_face(ids[1]), 0);
  // A face without curves ends the walk: the right face is not reached.
  gco_face *front = face(ids[2]);
  for (int k = 0; k < gco_face_entry_count(front); ++k) free_pcurve(&front->edgecurve[k]);
  validate_3D_edgecurves(&block);
  EXPECT_EQ(is_3d_curve_face(ids[0]), 1);
  EXPECT_EQ(is_3d_curve_face(ids[3]), 0);
  // Off, nothing is marked.
  writer_options.validate_2d_curves = 0;
  validate_3D_edgecurves(&block);
  EXPECT_EQ(is_3d_curve_face(ids[0]), 0);
}

} // namespace

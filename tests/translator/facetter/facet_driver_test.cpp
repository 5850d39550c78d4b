// The facetting driver and the entity file's facet section: which entities
// get blocks and in what order, details placed by dittos facetted once, the
// coarse pass, and the section written after the entities and read back
// independently of the writer. Meshes are checked as a viewer would: every
// face's area, a closed and outward solid of the right volume.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "gco_fixtures.h"
#include "kit_scratch.h"
#include "rk_facetter.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

// Builds small solids in a gco_block, runs create_ogl_fsurfs over them or writes them with
// write_gco_file, and measures the triangles that come back. Blocks arrive in pairs, fine at even
// indices and coarse at odd ones, so walks over the fine mesh step by two. The entity block, the
// block array and its count are shared between run(), the test bodies and TearDown, which releases
// them. The tolerance, the output flag and the message switches are globals, so TearDown puts them
// back before another test can see them.
class FacetDriver : public testing::Test {
 protected:
  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = 0.1;
    rk_repair_install_kernel_calls();
    block = gco_block{nullptr, 0, 0, 6};
  }
  void TearDown() override {
    // Tests that do not call run() get here with a null array and a count of 0, so the release has
    // to accept that pair.
    free_ogl_fsurf_array(blocks, count);
    free_gco_block(&block);
    facet_tolerance = 0;
    gco_facet_output = 0;
    reset_message_switches();
  }
  // The driver over the block, its messages kept.
  void run() {
    // A failed ASSERT inside the lambda leaves the lambda alone: run() returns normally and the
    // test body goes on, so tests check count before indexing blocks.
    log = progress_text([&] { ASSERT_EQ(create_ogl_fsurfs(&block, &blocks, &count), 0); },
                        {&error_switch, &screen_print_switch});
  }
  gco_block block;
  // Face k has its fine block at 2k and its coarse block at 2k + 1.
  ogl_fsurf **blocks = nullptr;
  int count = 0;
  std::string log;
};

// Half the length of the cross product of two edges. l is a loop with its vertex count in l[0], so
// the corners start at l[1]. The result has no sign: a triangle facing the wrong way gives the
// same area.
double triangle_area(const ogl_fsurf &b, const int *l) {
  const double *p = b.points + 3 * l[1], *q = b.points + 3 * l[2], *r = b.points + 3 * l[3];
  double e1[3], e2[3], n[3];
  vec_subtract(q, p, e1);
  vec_subtract(r, p, e2);
  vec_cross(e1, e2, n);
  return vec_length(n) / 2;
}

// Reads three corners from each facet's first loop, so the sum is right only for blocks of
// single-loop triangles. Flipped triangles go unnoticed here; the signed volume in check_mesh
// shows them.
double block_area(const ogl_fsurf &b) {
  double a = 0;
  for (int i = 0; i < b.nfacets; ++i) a += triangle_area(b, b.facets[i].loops);
  return a;
}

// Projects p onto the line through a and b and holds the parameter within the segment. With a =
// (0,0,0), b = (2,0,0) and p = (5,4,0), t is 10 / 4 = 2.5, cut to 1, and the distance to b is 5.
double point_segment_distance(const double *p, const double *a, const double *b) {
  double ab[3], ap[3];
  vec_subtract(b, a, ab);
  vec_subtract(p, a, ap);
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  // A segment of no length would divide by zero; t = 0 then measures to a.
  const double t =
      len2 > 0 ? std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2, 0.0, 1.0) : 0;
  double d = 0;
  for (int i = 0; i < 3; ++i) d += (ap[i] - t * ab[i]) * (ap[i] - t * ab[i]);
  return std::sqrt(d);
}

// The fine blocks as one solid: the signed volume (positive when the
// triangles face outwards) and the largest distance of a border point of
// one face (on an edge its triangles use once) from the border of the
// others: the faces meet along their shared edges when it is nothing. A
// grid line crossing an edge adds a point that the neighbouring face need
// not have, so the borders are compared as lines, not vertex for vertex.
struct mesh_check {
  double volume = 0;
  double gap = 0;
};

// The first pass adds up the volume and collects each fine block's border edges, the second
// compares the borders. Vertex indices count within their own block, so points of different faces
// can be matched by coordinates alone.
mesh_check check_mesh(ogl_fsurf **blocks, int count) {
  mesh_check m;
  std::vector<std::vector<std::pair<int, int>>> borders;
  for (int k = 0; k < count; k += 2) {
    const ogl_fsurf &b = *blocks[k];
    std::map<std::pair<int, int>, int> uses;
    for (int i = 0; i < b.nfacets; ++i) {
      const int *l = b.facets[i].loops;
      const double *p = b.points + 3 * l[1], *q = b.points + 3 * l[2], *r = b.points + 3 * l[3];
      // Signed volume of the tetrahedron from the origin to the triangle, a sixth of p · (q × r):
      // corners (1,0,0), (0,1,0), (0,0,1) give 1/6. The sum is the solid's volume only if the mesh
      // is closed; otherwise it depends on where the origin lies.
      m.volume += (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) +
                   p[2] * (q[0] * r[1] - q[1] * r[0])) /
                  6;
      for (int e = 0; e < 3; ++e) {
        const int a = l[1 + e], c = l[1 + (e + 1) % 3];
        // Neighbouring triangles run along their common edge in opposite directions. Putting the
        // smaller index first gives both the same key, so an inner edge counts 2 and a border edge
        // 1.
        ++uses[{std::min(a, c), std::max(a, c)}];
      }
    }
    // Added even when the block has no edges, so that borders[f] keeps matching blocks[2 * f].
    borders.emplace_back();
    for (const auto &[e, n] : uses)
      if (n == 1) borders.back().push_back(e);
  }
  for (size_t f = 0; f < borders.size(); ++f)
    for (const auto &[a, c] : borders[f])
      for (int v : {a, c}) {
        const double *p = blocks[2 * f]->points + 3 * v;
        // If no other face has a border edge, this start value survives and the gap check fails
        // instead of passing with nothing compared.
        double nearest = 1e30;
        for (size_t g = 0; g < borders.size(); ++g) {
          // A point lies on its own face's border, so without this skip the distance would come
          // out as zero each time.
          if (g == f) continue;
          for (const auto &[x, y] : borders[g])
            nearest = std::min(nearest, point_segment_distance(p, blocks[2 * g]->points + 3 * x,
                                                               blocks[2 * g]->points + 3 * y));
        }
        m.gap = std::max(m.gap, nearest);
      }
  return m;
}

TEST_F(FacetDriver, NothingMarkedForOutputGivesNoBlocks) {
  const int solid = gco_fixture_prism(&block, {{0, 0}, {2, 0}, {0, 1}}, 1);
  block.slots[solid].header->mark = 'n';
  run();
  EXPECT_EQ(count, 0);
}

TEST_F(FacetDriver, AFiveFaceBrepGivesTenBlocksInFaceOrderClosedOutwardAndOfItsVolume) {
  // A triangular prism: bottom, top and three sides.
  const int solid = gco_fixture_prism(&block, {{0, 0}, {4, 0}, {0, 3}}, 2);
  run();
  ASSERT_EQ(count, 10) << log;
  const gco_bsolid *b = static_cast<const gco_bsolid *>(block.slots[solid].body);
  // The base is a right triangle with legs 4 and 3, area 6. At height 2 its sides of length 4, 5
  // and 3 give 8, 10 and 6, and the volume is 6 * 2 = 12.
  const double areas[5] = {6, 6, 8, 10, 6};
  for (int k = 0; k < 5; ++k) {
    const ogl_fsurf &fine = *blocks[2 * k], &coarse = *blocks[2 * k + 1];
    ASSERT_GT(fine.nfacets, 0) << "face " << k << "\n" << log;
    ASSERT_GT(coarse.nfacets, 0) << "face " << k;
    for (int i = 0; i < fine.nfacets; ++i) {
      EXPECT_EQ(fine.facets[i].face, b->faces[k]);
      EXPECT_EQ(fine.facets[i].nloops, 1);
      EXPECT_EQ(fine.facets[i].loops[0], 3);
      ASSERT_NE(fine.facets[i].vnormals, nullptr);
    }
    EXPECT_NEAR(block_area(fine), areas[k], 1e-9) << "face " << k;
    // The faces are flat, so a coarser grid loses no area and both passes must give the same
    // value.
    EXPECT_NEAR(block_area(coarse), areas[k], 1e-9) << "face " << k;
  }
  const mesh_check m = check_mesh(blocks, count);
  EXPECT_LT(m.gap, 1e-9);
  EXPECT_NEAR(m.volume, 12, 1e-9);
  // The caller's block keeps its own parent links.
  for (int id = 0; id < block.count; ++id) EXPECT_EQ(block.slots[id].parent, -1);
}

TEST_F(FacetDriver, ADetailPlacedByThreeDittosIsFacettedOnceAndAScaledDittoReported) {
  const int solid = gco_fixture_prism(&block, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1);
  block.slots[solid].header->dependency = 'g';
  const int detail = gco_fixture_add(&block, GCO_DETAIL, create_detail(2700, 1, &solid), 'g');
  const double place[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 5, 0, 0};
  for (double scale : {1.0, 2.0, 1.0})
    gco_fixture_add(&block, GCO_DITTO, create_ditto(2710, detail, scale, place));
  // The scale message is looked for on standard output, not in log, so the stream is captured
  // around the run. The run itself must still succeed despite the scaled ditto.
  testing::internal::CaptureStdout();
  run();
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count, 12) << "six faces, fine and coarse, once";
  EXPECT_NE(console.find("Error - non unit scale 2.000000"), std::string::npos) << console;
  for (int k = 0; k < count; k += 2) EXPECT_GT(blocks[k]->nfacets, 0);
  const mesh_check m = check_mesh(blocks, count);
  EXPECT_LT(m.gap, 1e-9);
  EXPECT_NEAR(m.volume, 1, 1e-9);
}

TEST_F(FacetDriver, AFacetedSolidKeepsAnEmptyCoarseBlockAndOtherPrimitivesGetNone) {
  gco_fsol *f = create_fsol(2851, 3, 1);
  const double verts[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::copy(verts, verts + 9, f->verts);
  f->polys[0].nloops = 1;
  f->polys[0].normal[2] = 1;
  f->polys[0].loops = static_cast<int *>(malloc(4 * sizeof(int)));
  const int tri[4] = {3, 0, 1, 2};
  std::copy(tri, tri + 4, f->polys[0].loops);
  gco_fixture_add(&block, GCO_FSOL, f);
  gco_fixture_add(&block, GCO_PSOL, create_psol(2600, 1));
  run();
  // Both blocks come from the faceted solid. Its coarse block stays in the array although empty,
  // which keeps the even and odd pairing intact.
  ASSERT_EQ(count, 2);
  EXPECT_EQ(blocks[0]->nfacets, 1);
  EXPECT_EQ(blocks[1]->nfacets, 0);
}

TEST_F(FacetDriver, TheCoarsePassKeepsTheFirstMiddleAndLastGridValues) {
  std::vector<double> nine = {0, 1, 2, 3, 4, 5, 6, 7, 8}, four = {0, 1, 2, 3};
  int n9 = 9, n4 = 4;
  // Thins in place: the count is rewritten and the kept values move to the front. Nine values keep
  // indices 0, 4 and 8; four values are left as they are.
  ogl_thin_coarse_grid(&n9, nine.data());
  ogl_thin_coarse_grid(&n4, four.data());
  EXPECT_EQ(n9, 3);
  EXPECT_EQ(std::vector<double>(nine.begin(), nine.begin() + 3), (std::vector<double>{0, 4, 8}));
  EXPECT_EQ(n4, 4);
}

TEST_F(FacetDriver, APlaneFaceGetsATwoByTwoGridOnePercentWiderThanItsUvExtents) {
  const int solid = gco_fixture_prism(&block, {{0, 0}, {4, 0}, {0, 3}}, 2);
  const gco_bsolid *b = static_cast<const gco_bsolid *>(block.slots[solid].body);
  gco_block work{nullptr, 0, 0, 6};
  int brep = -1;
  // Each step works on what the one before it left: the face is taken into a block of its own,
  // prepared, given its data, and only then gridded. faces[2] is the prism's first side, 4 by 2.
  ASSERT_EQ(extract_face_block(&block, b->faces[2], &work, &brep), 0);
  ASSERT_EQ(prepare_ogl_face(&work, brep), 0);
  ASSERT_EQ(init_ogl_fsurf_data(&work, brep), 0);
  ogl_face_data *faces = nullptr;
  ogl_edge_data *edges = nullptr;
  int nf = 0, ne = 0;
  ASSERT_EQ(reinit_ogl_fsurf_data(&work, brep, &faces, &edges, &nf, &ne), 0);
  ASSERT_EQ(nf, 1);
  ASSERT_EQ(make_ogl_face_grid(&work, 0, faces, facet_tolerance), 0);
  gco_param_box box;
  ASSERT_EQ(get_face_uv_extents(ogl_face_body(&work, 1), &box), 0);
  ASSERT_EQ(faces[0].nuvals, 2);
  ASSERT_EQ(faces[0].nvvals, 2);
  const double du = box.umax - box.umin, dv = box.vmax - box.vmin;
  // The margin is added at both ends: an extent from 0 to 4 would give grid values -0.04 and 4.04.
  EXPECT_DOUBLE_EQ(faces[0].uvals[0], box.umin - 0.01 * du);
  EXPECT_DOUBLE_EQ(faces[0].uvals[1], box.umax + 0.01 * du);
  EXPECT_DOUBLE_EQ(faces[0].vvals[0], box.vmin - 0.01 * dv);
  EXPECT_DOUBLE_EQ(faces[0].vvals[1], box.vmax + 0.01 * dv);
  free_ogl_face_data(faces, edges, nf, ne);
  free_gco_block(&work);
}

// ---- the facet section ----------------------------------------------------------------------

// The values after the marker, read from the text form without the writer's reader.
std::vector<double> section_values(const std::string &text) {
  std::vector<double> out;
  const size_t at = text.find("RKL OGL ");
  // Without the marker the result is empty, which parse_section rejects for having fewer than two
  // values.
  if (at == std::string::npos) return out;
  std::string rest = text.substr(at + 8);
  std::replace(rest.begin(), rest.end(), ',', ' ');
  std::istringstream in(rest);
  // Reading ends at the first token that is not a number or at the end of the text.
  for (double x; in >> x;) out.push_back(x);
  return out;
}

// The section's blocks read from the values: false when they do not parse
// to the end; each block's triangle count and whether all its indices fit.
bool parse_section(const std::vector<double> &v, std::vector<int> *triangles, bool *indices_ok) {
  // The section opens with a 1 and the number of blocks, so the blocks themselves start at index
  // 2.
  if (v.size() < 2 || v[0] != 1) return false;
  size_t k = 2;
  *indices_ok = true;
  for (int b = 0; b < v[1]; ++b) {
    if (k + 3 > v.size() || v[k] != 1) return false;
    const long np = std::lround(v[k + 1]), nf = std::lround(v[k + 2]);
    // Passes the block's three leading values and five per point: three coordinates and two
    // parameters.
    k += 3 + 5 * np;
    int count = 0;
    for (long f = 0; f < nf; ++f) {
      // Passes the facet's normal. A triangle takes 18 values in all: 3 for the normal, 1 loop
      // count, 1 vertex count, 3 indices, 1 face and 9 for vertex normals.
      k += 3;
      if (k + 2 > v.size()) return false;
      const long loops = std::lround(v[k++]);
      long vertices = 0;
      for (long l = 0; l < loops; ++l) {
        if (k >= v.size()) return false;
        const long n = std::lround(v[k++]);
        for (long i = 0; i < n && k < v.size(); ++i, ++k)
          *indices_ok = *indices_ok && v[k] >= 0 && v[k] < np;
        vertices += n;
      }
      // Facets of another shape are still stepped over correctly but not counted.
      count += loops == 1 && vertices == 3;
      k += 1 + 3 * vertices; // face, vertex normals
    }
    triangles->push_back(count);
  }
  // The skips above can carry k past the end of a short section, so equality rejects both missing
  // and left-over values.
  return k == v.size();
}

TEST_F(FacetDriver, EverySampleIsWrittenWithAWellFormedFacetSection) {
  rk_facetter_install_writer_calls();
  KitScratch scratch("rk_facet_samples");
  for (const char *const *name = gco_fixture_sample_names(); *name; ++name) {
    SCOPED_TRACE(*name);
    gco_block sample{nullptr, 0, 0, 6};
    ASSERT_EQ(gco_fixture_sample(*name, &sample), 0);
    const std::string path = scratch.path(std::string(*name) + ".vwr");
    gco_facet_output = 1;
    facet_tolerance = 0;
    const std::string messages = progress_text(
        [&] { EXPECT_EQ(write_gco_file(path.c_str(), 1, sample.slots, sample.count), 0); },
        {&error_switch, &info_switch, &warning_switch});
    gco_facet_output = 0;
    std::vector<int> triangles;
    bool indices_ok = false;
    EXPECT_TRUE(parse_section(section_values(kitReadFile(path)), &triangles, &indices_ok))
        << messages;
    EXPECT_TRUE(indices_ok);
    // Every face slot's fine block has triangles unless the driver said why not.
    int with_facets = 0;
    // Looks at fine blocks only; an empty coarse block is not held against the sample.
    for (size_t b = 0; b < triangles.size(); b += 2) {
      with_facets += triangles[b] > 0;
      if (triangles[b] == 0) {
        EXPECT_TRUE(messages.find("Error") != std::string::npos ||
                    messages.find("Failure") != std::string::npos)
            << "block " << b << " empty without a message";
      }
    }
    printf("%s: %zu blocks, %d fine blocks with facets\n", *name, triangles.size(), with_facets);
    free_gco_block(&sample);
  }
}

TEST_F(FacetDriver, TheEntityFileCarriesTheBlocksAfterItsEntitiesWhenFacetOutputIsOn) {
  gco_fixture_prism(&block, {{0, 0}, {4, 0}, {0, 3}}, 2);
  KitScratch scratch("rk_facet_section");
  const std::string off = scratch.path("off.vwr"), on = scratch.path("on.vwr");
  // Written while facet output is still off, as the baseline that the second file's entity part
  // must equal character for character.
  ASSERT_EQ(write_gco_file(off.c_str(), 1, block.slots, block.count), 0);
  EXPECT_EQ(kitReadFile(off).find("RKL OGL "), std::string::npos);
  rk_facetter_install_writer_calls();
  gco_facet_output = 1;
  std::string written;
  log =
      progress_text([&] { ASSERT_EQ(write_gco_file(on.c_str(), 1, block.slots, block.count), 0); },
                    {&info_switch});
  EXPECT_NE(log.find("Writing 10 facetted surfaces data to file"), std::string::npos) << log;
  const std::string text = kitReadFile(on);
  // The entities are those of the file without the section.
  EXPECT_EQ(text.substr(0, text.find("RKL OGL ")), kitReadFile(off));
  const std::vector<double> v = section_values(text);
  ASSERT_GE(v.size(), 2u);
  EXPECT_EQ(v[0], 1);
  ASSERT_EQ(v[1], 10);
  size_t k = 2;
  double total = 0;
  for (int b = 0; b < 10; ++b) {
    ASSERT_LT(k + 3, v.size());
    EXPECT_EQ(v[k], 1);
    const int np = static_cast<int>(v[k + 1]), nf = static_cast<int>(v[k + 2]);
    k += 3;
    const size_t points = k;
    k += 5 * np;
    for (int f = 0; f < nf; ++f) {
      k += 3;
      ASSERT_EQ(v[k++], 1) << "one loop";
      ASSERT_EQ(v[k++], 3) << "a triangle";
      // Laid out like a facet's loop, count first, because triangle_area reads its corners from
      // l[1] on.
      int l[4] = {3, 0, 0, 0};
      for (int i = 1; i <= 3; ++i) {
        l[i] = static_cast<int>(v[k++]);
        ASSERT_TRUE(l[i] >= 0 && l[i] < np);
      }
      ++k; // face
      k += 9;
      // Coarse blocks cover the same faces again; adding them would double the expected 36.
      if (b % 2 == 0) {
        // The view borrows the vector's storage, so it must not be released as a block.
        ogl_fsurf view{};
        // A block's coordinates stand together ahead of its parameters, so the first 3 * np values
        // are the points.
        std::vector<double> xyz(v.begin() + points, v.begin() + points + 3 * np);
        view.points = xyz.data();
        total += triangle_area(view, l);
      }
    }
  }
  EXPECT_EQ(k, v.size());
  EXPECT_NEAR(total, 6 + 6 + 8 + 10 + 6, 1e-6);
}

} // namespace

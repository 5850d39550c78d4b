// Stroked annotation markups: the points of arcs and filled graphics, which
// markup and LOD each piece goes to, the markups of a rendered annotation
// (names, ids, type, colour, leader markup, box centre) and the floating
// markup of a flat-to-screen note.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kapp.h"
#include "kgl.h"
#include "kit_scratch.h"
#include "kot.h"
#include "kpg.h"
#include "kvf.h"
#include "pmi_text_fixture.h"
#include "rk_options.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

using namespace pmitest;

constexpr double kPi = 3.14159265358979323846;

// Allocated with calloc because the record that receives the graphic is later released by
// free_dimension2. The sub type tells which member of dim_graphics is filled: 0 the line, 1 the
// arc, 4 the faceted solid.
gco_dim2_graphics *graphic(int type, int sub_type) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  g->type = type;
  g->sub_type = sub_type;
  g->visible = 'y';
  return g;
}
gco_dim2_graphics *line(int type, double x0, double y0, double x1, double y1) {
  gco_dim2_graphics *g = graphic(type, 0);
  g->dim_graphics.dim_line = gco_dim2_line{{x0, y0}, {x1, y1}};
  return g;
}
// The angles are in radians, measured about the centre (cx, cy).
gco_dim2_graphics *arc(int type, double cx, double cy, double r, double a0, double a1) {
  gco_dim2_graphics *g = graphic(type, 1);
  g->dim_graphics.dim_arc = gco_dim2_arc{{cx, cy}, r, a0, a1};
  return g;
}
// Stores the slot index of the solid. The solid stays a record of its own in the block.
gco_dim2_graphics *fill(int type, int fsol) {
  gco_dim2_graphics *g = graphic(type, 4);
  g->dim_graphics.dim_fsol = fsol;
  return g;
}
// The record takes over the graphics in the list. Any array it had before is not released, so call
// this once per record. The extra element keeps the allocation nonzero for an empty list and
// leaves a null at the end.
void set_graphics(gco_dimension2 *d, const std::vector<gco_dim2_graphics *> &list) {
  d->ngraphics = static_cast<int>(list.size());
  d->graphics =
      static_cast<gco_dim2_graphics **>(std::calloc(list.size() + 1, sizeof(gco_dim2_graphics *)));
  for (size_t i = 0; i < list.size(); ++i) d->graphics[i] = list[i];
}

// Builds annotation records in a block, has them written into an open part file and inspects the
// markups that appear in its shell. Options, error count, associations and visibility data are
// global, so SetUp resets them before the file is opened, and each record has to be added before
// the writer is called on it.
class StrokeMarkups : public testing::Test, protected KitScratch {
 protected:
  gco_block b{};
  kvfFile *file = nullptr;
  kvfAssembly *node = nullptr;
  StrokeMarkups() : KitScratch("rk_stroke_markups") {}

  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    // Tests change these global settings freely, so each one starts from the defaults and from
    // unit factor 1.
    writer_options = rk_writer_settings{};
    general_options.unit_factor = 1.0;
    writer_globals.pmi_assoc_old = 0;
    write_error_state = 0;
    pmi_associations_reset();
    pmi_stroke_markups_reset();
    pmi_visibility_reset();
    file = pmitest::open_pmi_part_file(*this, &node);
    ASSERT_NE(file, nullptr);
  }
  void TearDown() override {
    // The file is null when SetUp stopped at an assertion.
    if (file) kvfFileFree(file);
    // The writer lets go of the block before the block is freed, so it keeps no pointer to
    // released records.
    set_writer_block(nullptr);
    free_gco_block(&b);
    writer_options = rk_writer_settings{};
    general_options.unit_factor = 1.0;
    pmi_visibility_reset();
  }

  // Returns the record's slot index. The writer is handed the block again and the associations
  // start afresh after each record, so that both match the block as it now stands.
  int add(int type, void *body, char dependency = 'n') {
    const int id = gco_fixture_add(&b, type, body, dependency);
    set_writer_block(&b);
    pmi_association_begin_block();
    return id;
  }
  // A rendered annotation in the plane z = 5 (origin (10, 20, 5), model axes)
  // whose sub-text has the colour.
  int rendered(int dim_type, const std::vector<gco_dim2_graphics *> &graphics,
               int colour = 0x00FF00, const char *name = "Dim.1") {
    // A blank sub-text is enough, since the writer takes the colour from it and expects exactly
    // one text block on a rendered annotation.
    gco_dim2_stxt *blank = gco_fixture_stxt(" ", false, 0, 0);
    blank->params.colour = colour;
    gco_dimension2 *d = record(dim_type, 99, {gco_fixture_text_block(11, 10, 20, 5, {blank})});
    set_graphics(d, graphics);
    const int id = add(GCO_DIMENSION2, d);
    // Passing a null name leaves the annotation without its TAG attribute.
    if (name) add_text_attribute(b.slots, id, 1001, "TAG", name);
    return id;
  }
  // A faceted solid of one polygon with the vertex list (x, y pairs at z 0).
  int fsol(const std::vector<double> &xy, const std::vector<int> &polygon, bool cgr) {
    const int nverts = static_cast<int>(xy.size() / 2);
    gco_fsol *f = create_fsol(2851, nverts, 1);
    for (int k = 0; k < nverts; ++k) {
      f->verts[3 * k] = xy[2 * k];
      f->verts[3 * k + 1] = xy[2 * k + 1];
      f->verts[3 * k + 2] = 0;
    }
    // One loop, stored as its length followed by the vertex indices: the triangle 0, 1, 2 becomes
    // 3, 0, 1, 2. That is why the array has one element more than the polygon.
    f->polys[0].nloops = 1;
    f->polys[0].normal[2] = 1;
    f->polys[0].loops = static_cast<int *>(std::malloc((polygon.size() + 1) * sizeof(int)));
    f->polys[0].loops[0] = static_cast<int>(polygon.size());
    for (size_t k = 0; k < polygon.size(); ++k) f->polys[0].loops[1 + k] = polygon[k];
    const int id = add(GCO_FSOL, f, 'g');
    // This attribute makes the polygon read as a triangle strip. Without it the polygon is
    // triangulated.
    if (cgr) add_text_attribute(b.slots, id, 46238, "CGR_FLAG", "CGR");
    return id;
  }

  // The pointers belong to the file and end with it.
  std::vector<kglMarkup *> markups() {
    std::vector<kglMarkup *> out;
    for (kglMarkup *m = kvfAssemblyGetShell(file, node)->markups; m; m = m->next) out.push_back(m);
    return out;
  }
  static std::string attr(kglMarkup *m, const char *name) {
    // The placeholder keeps a missing attribute apart from one with an empty value.
    const kpgAttribute *a = kpgAttributeListFind(&m->attributes, name);
    return a && a->count > 0 ? a->values[0] : "<none>";
  }
  // Polylines and triangles in the LOD of the key (-1 when there is no LOD).
  static std::pair<int, int> pieces(kglMarkup *m, int key) {
    kotLod *lod = kglMarkupFindLod(m, static_cast<uint8_t>(key), 0);
    // -1 separates an absent LOD from one that exists but holds nothing.
    if (!lod) return {-1, -1};
    int polylines = 0, triangles = 0;
    for (kotObject *o = lod->objects; o; o = o->next) {
      for (kotPolyline *p = o->polylines; p; p = p->next) ++polylines;
      for (kotTriangle *t = o->triangles; t; t = t->next) ++triangles;
    }
    return {polylines, triangles};
  }
};

// ---- points ---------------------------------------------------------------------------

TEST_F(StrokeMarkups, ArcsGiveTheirPoints) {
  struct Case {
    double r, a0, a1, units;
    bool points;        // whether the arc yields any
    double first, last; // angles of the first and last point
  };
  // The angular step for radius 10 in millimetre units, about 0.0997.
  const double step10 = std::atan(0.1);
  // In the second case the arc from -pi/2 to 0 is expected as 3 pi/2 to 2 pi, the same arc with
  // both angles raised by a full turn. The third arc spans nine tenths of a step and yields
  // nothing.
  const std::vector<Case> cases = {
      {10, 0, kPi / 2, 1, true, 0, kPi / 2},
      {10, -kPi / 2, 0, 1, true, 3 * kPi / 2, 2 * kPi},
      {10, 0, step10 * 0.9, 1, false, 0, 0},    // a span below the step
      {10, 0, kPi / 2, 25.4, true, 0, kPi / 2}, // inches: a finer step
      {1, 0, 3, 1, true, 0, 3},
  };
  for (const Case &c : cases) {
    general_options.unit_factor = c.units;
    gco_dimension2 *d = record(0, 99, {});
    set_graphics(d, {arc(2, 3, 4, c.r, c.a0, c.a1)});
    double *xs = nullptr, *ys = nullptr;
    // Starts at -1 so that an expected 0 must have been written by the call.
    int n = -1;
    _pmi_stroke_calculate_arc_points(&xs, &ys, &n, d, 0);
    const double step = std::atan(1 / c.units / c.r);
    // The start, one point per whole step and the exact end. For the quarter circle of radius 10,
    // 1.5708 / 0.0997 is 15.76, so 15 + 2 = 17 points. With unit factor 25.4 the same arc has 400.
    const int expected = c.points ? static_cast<int>(std::trunc((c.last - c.first) / step)) + 2 : 0;
    EXPECT_EQ(n, expected) << c.r << " " << c.a0 << " " << c.a1;
    if (c.units == 1 && c.r == 10 && c.points) {
      EXPECT_EQ(n, 17);
    }
    for (int k = 0; k < n; ++k) EXPECT_NEAR(std::hypot(xs[k] - 3, ys[k] - 4), c.r, 1e-9);
    if (n > 0) {
      EXPECT_NEAR(xs[0], 3 + c.r * std::cos(c.first), 1e-9);
      EXPECT_NEAR(ys[0], 4 + c.r * std::sin(c.first), 1e-9);
      EXPECT_NEAR(xs[n - 1], 3 + c.r * std::cos(c.last), 1e-9);
      EXPECT_NEAR(ys[n - 1], 4 + c.r * std::sin(c.last), 1e-9);
    }
    // The arrays pass to the caller. They are still null if the arc gave no points, and free
    // accepts that.
    std::free(xs);
    std::free(ys);
    free_dimension2(&d);
  }
}

TEST_F(StrokeMarkups, HostileArcsAreBoundedOrSkipped) {
  gco_dimension2 *d = record(0, 99, {});
  const double inf = INFINITY, nan = NAN;
  // The first arc is valid but would need about 3e12 points at its tiny step. The others have a
  // zero or negative radius, a centre that is not a number, an infinite radius and an infinite end
  // angle.
  set_graphics(d, {arc(2, 0, 0, 1e12, 0, kPi), arc(2, 0, 0, 0, 0, 1), arc(2, 0, 0, -3, 0, 1),
                   arc(2, nan, 0, 3, 0, 1), arc(2, 0, 0, inf, 0, 1), arc(2, 0, 0, 3, 0, inf)});
  double *xs = nullptr, *ys = nullptr;
  int n = 0;
  const std::string log = progress_text(
      [&] { _pmi_stroke_calculate_arc_points(&xs, &ys, &n, d, 0); }, {&warning_switch});
  EXPECT_GT(n, 1000);
  EXPECT_LE(n, 20002);
  EXPECT_NE(log.find("cut at"), std::string::npos) << log;
  std::free(xs);
  std::free(ys);
  // xs and ys still hold the freed addresses here, so the null check requires the function to
  // clear its outputs even when it skips the arc.
  for (int i = 1; i < d->ngraphics; ++i) {
    _pmi_stroke_calculate_arc_points(&xs, &ys, &n, d, i);
    EXPECT_EQ(n, 0) << i;
    EXPECT_EQ(xs, nullptr);
  }
  free_dimension2(&d);
}

TEST_F(StrokeMarkups, FilledGraphicsGiveTriangles) {
  // A kind-1 (CGR) pentagon read as a strip; a kind-0 square triangulated.
  const int pentagon = fsol({0, 0, 2, 0, 3, 1, 1, 2, -1, 1}, {0, 1, 2, 3, 4}, true);
  const int square = fsol({0, 0, 1, 0, 1, 1, 0, 1}, {0, 1, 2, 3}, false);
  // Vertex index 7 does not exist in a solid of three vertices.
  const int bad = fsol({0, 0, 1, 0, 1, 1}, {0, 1, 7}, true);
  // A valid slot that holds no faceted solid. The last graphic, 100000, points past the block
  // altogether.
  const int curve = add(GCO_DIMENSION2, create_dimension2(0));
  gco_dimension2 *d = record(0, 99, {});
  set_graphics(d,
               {fill(3, pentagon), fill(3, square), fill(3, bad), fill(3, curve), fill(3, 100000)});
  double *points = nullptr;
  ASSERT_EQ(_pmi_stroke_calculate_fsol_points(b.slots, d, 0, &points), 9);
  // Five strip vertices give three triangles, 0 1 2, 1 2 3 and 2 3 4, so nine points. The order
  // within a triangle is not swapped for every second one.
  const std::vector<double> strip = {0, 0, 2, 0, 3, 1, 2, 0, 3, 1, 1, 2, 3, 1, 1, 2, -1, 1};
  for (int k = 0; k < 9; ++k) {
    EXPECT_DOUBLE_EQ(points[3 * k], strip[2 * k]) << k;
    EXPECT_DOUBLE_EQ(points[3 * k + 1], strip[2 * k + 1]) << k;
  }
  std::free(points);
  EXPECT_EQ(_pmi_stroke_calculate_fsol_points(b.slots, d, 1, &points), 6);
  double area = 0;
  for (int t = 0; t < 2; ++t) {
    const double *p = points + 9 * t;
    // Half the cross product of two edges, nine coordinates per triangle. The sum is 1 whichever
    // diagonal splits the square, so the test does not depend on that choice.
    area += 0.5 * std::fabs((p[3] - p[0]) * (p[7] - p[1]) - (p[6] - p[0]) * (p[4] - p[1]));
  }
  EXPECT_DOUBLE_EQ(area, 1.0);
  std::free(points);
  for (int i : {2, 3, 4}) {
    EXPECT_EQ(_pmi_stroke_calculate_fsol_points(b.slots, d, i, &points), 0) << i;
    EXPECT_EQ(points, nullptr);
  }
  free_dimension2(&d);
}

// ---- routing --------------------------------------------------------------------------

TEST_F(StrokeMarkups, PiecesGoToTheMarkupTheirKindSays) {
  // The routing functions take the leader markup as an argument: with a null one no piece counts
  // as leader geometry in the main writer, as checked below.
  kglMarkup *leader = kglMarkupCreatePlanar(nullptr);
  struct Case {
    int dim_type, type;
    int with_leader, fts0, fts1, fts2; // main writer; flat-to-screen modes 0, 1, 2
  };
  const std::vector<Case> cases = {
      {10, 4, 0, 0, 1, 0}, // a gdt's frame stays with its text
      {9, 4, 1, 1, 1, 0},  // another annotation's frame is leader geometry
      {10, 2, 1, 1, 1, 0}, // leader
      {10, 3, 1, 1, 1, 0}, // symbol
      {0, 1, 1, 1, 0, 0},  // extension line
      {0, 0, 1, 1, 0, 0},  // dimension line
      {9, 11, 0, 0, 0, 0}, // render
      {9, 12, 0, 0, 0, 0}, // stroked character
  };
  for (const Case &c : cases) {
    gco_dimension2 *d = record(c.dim_type, 99, {});
    set_graphics(d, {line(c.type, 0, 0, 1, 1)});
    EXPECT_EQ(_pmi_stroke_is_leader_render(leader, d, 0), c.with_leader) << c.type;
    EXPECT_EQ(_pmi_stroke_is_leader_render(nullptr, d, 0), 0);
    const int modes[3] = {c.fts0, c.fts1, c.fts2};
    for (int mode = 0; mode < 3; ++mode) {
      // Mode 0 takes leaders, symbols, frames, extension and dimension lines, except a gdt's
      // frame. Mode 1 takes frames, leaders and symbols, and mode 2 takes nothing.
      writer_options.fts_leaders = mode;
      EXPECT_EQ(_pmi_stroke_is_fts_leader_render(leader, d, 0), modes[mode])
          << "type " << c.type << " mode " << mode;
    }
    writer_options.fts_leaders = 0;
    // This test is narrower: among the listed types it accepts 11 alone.
    EXPECT_EQ(_is_stroke_leader(leader, d, 0), c.type == 11 ? 1 : 0);
    free_dimension2(&d);
  }
  kglMarkupDestroy(leader);
}

// ---- markups ---------------------------------------------------------------------------

TEST_F(StrokeMarkups, ARenderedGdtBecomesItsMarkups) {
  // The same triangle shape twice, once used as a symbol of type 3 and once as text of type 12, to
  // show that both end in the same LOD when there is no leader markup.
  const int symbol = fsol({0, 0, 1, 0, 0, 1}, {0, 1, 2}, true);
  const int text = fsol({2, 0, 3, 0, 2, 1}, {0, 1, 2}, true);
  // The fifth graphic has a start that is not a number. It is reported under its index 4 and left
  // out, while the rest of the annotation is written and the result stays 0.
  const int a = rendered(
      10, {line(4, 0, 0, 4, 0), line(4, 4, 0, 4, 2), line(2, -5, -5, 0, 0), line(12, 1, 1, 2, 1),
           line(12, NAN, 1, 2, 1), fill(3, symbol), fill(12, text), arc(12, 1, 1, 0.5, 0, kPi)});
  // This value becomes the markup's !qxId. Without it the id is built from the slot index, as the
  // next test shows.
  add_text_attribute(b.slots, a, 30330, "PMI_UID", "0A11");
  add_text_attribute(b.slots, a, 30302, "CAPTURE", "CaptureId_3");
  std::string log = progress_text(
      [&] { EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, a, -1), 0); },
      {&error_switch, &info_switch});
  EXPECT_NE(log.find("DIMENSION2 [" + std::to_string(a) +
                     "] - graphics[4] dim line start/end points (infinite values)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("belongs to capture [qxCaptureId_3]"), std::string::npos);
  std::vector<kglMarkup *> list = markups();
  ASSERT_EQ(list.size(), 1u); // no leader markup without view mode
  kglMarkup *m = list[0];
  EXPECT_EQ(attr(m, "!qxName"), "Dim.1");
  EXPECT_EQ(attr(m, "!qxId"), "0A11");
  EXPECT_EQ(m->flags & 0xFF, 5u);
  EXPECT_EQ(m->flags & KGL_MARKUP_DRAW_MASK, KGL_MARKUP_PLANAR);
  // Text LOD: frames, leader, the character line and the arc's segments;
  // leader LOD: both filled graphics.
  const int arc_segments = static_cast<int>(std::trunc(kPi / std::atan(2.0))) + 1;
  // For radius 0.5 the step is atan(2), about 1.107, which gives four points on the half circle
  // and so three segments. Each segment is a polyline of its own, making 4 + 3 = 7.
  EXPECT_EQ(pieces(m, 1), std::make_pair(4 + arc_segments, 0));
  EXPECT_EQ(pieces(m, 0), std::make_pair(0, 2));
  EXPECT_FALSE(pmi_visibility_has_leader(a));
  EXPECT_STREQ(file->currentAppearance->name, "C00ff00");
  double c[3];
  // A box centre is recorded in view mode, which is off here.
  EXPECT_EQ(pmi_visibility_get_box_centre(a, &c[0], &c[1], &c[2]), 0);
}

TEST_F(StrokeMarkups, ViewModeAddsALeaderMarkupAndABoxCentre) {
  // With this option the leader line and the symbol move to a markup of their own.
  writer_options.pmi_in_view_flip = 1;
  const int symbol = fsol({0, 0, 1, 0, 0, 1}, {0, 1, 2}, true);
  const int text = fsol({2, 0, 3, 0, 2, 1}, {0, 1, 2}, true);
  const int a = rendered(10, {line(4, 0, 0, 4, 0), line(4, 4, 0, 4, 2), line(2, -5, -5, 0, 0),
                              line(12, 1, 1, 2, 1), fill(3, symbol), fill(12, text)});
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, a, -1), 0);
  std::vector<kglMarkup *> list = markups();
  ASSERT_EQ(list.size(), 2u);
  // Finds the leader markup by its id prefix, so the test does not rely on the order in the shell.
  // rfind with position 0 compares the start of the string alone.
  kglMarkup *m = attr(list[0], "!qxId").rfind("Leader_", 0) == 0 ? list[1] : list[0];
  kglMarkup *leader = m == list[0] ? list[1] : list[0];
  // Both carry the type; the leader markup takes the annotation's own name.
  EXPECT_EQ(m->flags & 0xFF, 5u);
  EXPECT_EQ(leader->flags & 0xFF, 5u);
  EXPECT_EQ(attr(leader, "!qxName"), "Dim.1");
  EXPECT_EQ(attr(leader, "!qxId"), "Leader_" + std::to_string(a));
  EXPECT_EQ(attr(m, "!qxId"), "PMI_" + std::to_string(a));
  EXPECT_EQ(pieces(m, 1), std::make_pair(3, 0)); // the frames and the character line
  EXPECT_EQ(pieces(m, 0), std::make_pair(0, 1)); // the filled text
  // The leader line and the symbol's triangle. The two frame lines stay in the main markup because
  // the annotation is a gdt.
  EXPECT_EQ(pieces(leader, 0), std::make_pair(1, 1));
  EXPECT_TRUE(pmi_visibility_has_leader(a));
  // The main markup names its leader as a child, which links the two in the file.
  const kpgAttribute *children = kpgAttributeListGetAnnotationChildren(&m->attributes);
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(std::string(children->values[0]), "Leader_" + std::to_string(a));
  // The centre of the text LOD's box, in the annotation's plane (x 10..14, y 20..22, z 5).
  double c[3];
  ASSERT_EQ(pmi_visibility_get_box_centre(a, &c[0], &c[1], &c[2]), 1);
  EXPECT_DOUBLE_EQ(c[0], 12);
  EXPECT_DOUBLE_EQ(c[1], 21);
  EXPECT_DOUBLE_EQ(c[2], 5);
}

TEST_F(StrokeMarkups, MarkupTypesFollowTheAnnotationKind) {
  const std::vector<std::pair<int, unsigned>> table = {{0, 6},  {1, 6},  {2, 6},   {3, 0},  {9, 0},
                                                       {10, 5}, {11, 2}, {12, 15}, {13, 1}, {14, 4},
                                                       {15, 3}, {27, 0}, {24, 0}};
  // The same two markups serve all the kinds, so each call must replace the old type and not
  // merely add bits: kind 3 expects 0 right after kind 2 set 6.
  kglMarkup *m = kglMarkupCreatePlanar(nullptr), *l = kglMarkupCreatePlanar(nullptr);
  for (const auto &[dim_type, type] : table) {
    gco_dimension2 *d = record(dim_type, 99, {});
    set_markup_stroke_type(m, l, d);
    EXPECT_EQ(m->flags & 0xFF, type) << dim_type;
    EXPECT_EQ(l->flags & 0xFF, type) << dim_type;
    // The type shares the flags word with the draw mode, which has to survive the change.
    EXPECT_EQ(m->flags & KGL_MARKUP_DRAW_MASK, KGL_MARKUP_PLANAR);
    free_dimension2(&d);
  }
  kglMarkupDestroy(m);
  kglMarkupDestroy(l);
}

TEST_F(StrokeMarkups, TheOverrideColourBelongsToTheJob) {
  // This colour belongs to the annotation and shows whenever no usable option is set.
  const int a = rendered(9, {line(12, 0, 0, 1, 0)}, 0x336699);
  struct Case {
    const char *rgb;
    const char *appearance;
  };
  // A job without the option, then one with it: each gets its own colour.
  const std::vector<Case> cases = {{nullptr, "C336699"},
                                   {"255,128,000", "Cff8000"},
                                   {"255,128,00", "C336699"}, // ten characters: ignored
                                   {"000,001,255", "C0001ff"},
                                   {nullptr, "C336699"}};
  for (const Case &c : cases) {
    writer_options.pmi_rgb = c.rgb ? const_cast<char *>(c.rgb) : nullptr;
    _pmi_stroke_set_colour(file, static_cast<gco_dimension2 *>(b.slots[a].body)->text[0]);
    EXPECT_STREQ(file->currentAppearance->name, c.appearance) << (c.rgb ? c.rgb : "none");
  }
  writer_options.pmi_rgb = nullptr;
}

TEST_F(StrokeMarkups, WhatIsNotWritten) {
  const int hidden = rendered(9, {line(12, 0, 0, 1, 0)});
  b.slots[hidden].header->show = 'n';
  gco_dimension2 *bare = record(9, 99, {});
  set_graphics(bare, {line(12, 0, 0, 1, 0)});
  const int textless = add(GCO_DIMENSION2, bare);
  const int empty = rendered(9, {});
  writer_options.hide_pmi_state = 1;
  write_error_state = 0;
  const std::string log = progress_text(
      [&] {
        put_pmi_stroke_data_qx(file, node, b.slots, b.count, hidden, -1);
        put_pmi_stroke_data_qx(file, node, b.slots, b.count, textless, -1);
        put_pmi_stroke_data_qx(file, node, b.slots, b.count, empty, -1);
      },
      {&error_switch, &info_switch});
  EXPECT_NE(log.find("invisible skipping"), std::string::npos);
  EXPECT_NE(log.find("stroked data, expected single text entity"), std::string::npos);
  EXPECT_NE(log.find("zero graphic entity found"), std::string::npos);
  EXPECT_TRUE(markups().empty());
  EXPECT_EQ(write_error_state, 2); // the hidden one is skipped on purpose
  write_error_state = 0;
  writer_options.hide_pmi_state = 0;
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, hidden, -1), 0);
  EXPECT_EQ(markups().size(), 1u);
}

// ---- flat to screen ------------------------------------------------------------------------

class FlatToScreen : public StrokeMarkups {
 protected:
  int semantic = -1, note = -1;
  void SetUp() override {
    StrokeMarkups::SetUp();
    writer_options.pmi_flat_to_screen = 1;
    unsetenv("RK_V5_JYW_PLAN_FTS_TEXT");
    gco_dimension2 *twin = record(9, 0, {gco_fixture_text_block(0, 1, 2, 0, {utf8("NOTE 1")})});
    semantic = add(GCO_DIMENSION2, twin);
    // The rendered note keeps its fake block first and its text after it.
    note = rendered(
        9, {line(2, -5, -5, 0, 0), line(4, 0, 0, 4, 0), line(1, 9, 9, 9, 8), line(12, 1, 1, 2, 1)},
        0, "Text.1");
    gco_dimension2 *d = static_cast<gco_dimension2 *>(b.slots[note].body);
    d->text = static_cast<Gco_char_block2 **>(std::realloc(d->text, 2 * sizeof(void *)));
    d->text[1] = gco_fixture_text_block(0, 0, 0, 0, {utf8("NOTE 1")});
    d->ntext = 2;
    add_int_attribute(b.slots, note, 30314, "FLAT_TO_SCREEN", 1);
    add_int_attribute(b.slots, note, 30311, "SEMANTIC_PMI", semantic);
  }
  void TearDown() override {
    unsetenv("RK_V5_JYW_PLAN_FTS_TEXT");
    StrokeMarkups::TearDown();
  }
  kglMarkup *floating() {
    for (kglMarkup *m : markups())
      if ((m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_FLOATING) return m;
    return nullptr;
  }
  kglMarkup *planar() {
    for (kglMarkup *m : markups())
      if ((m->flags & KGL_MARKUP_DRAW_MASK) == KGL_MARKUP_PLANAR) return m;
    return nullptr;
  }
};

TEST_F(FlatToScreen, ANoteBecomesAFloatingMarkupBesideItsLeader) {
  writer_options.flat_to_screen_placement = 1;
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), 0);
  kglMarkup *m = floating();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(std::string(m->text).find("NOTE 1"), std::string::npos) << m->text;
  EXPECT_EQ(viewer_parse_error(m->text), 0);
  EXPECT_DOUBLE_EQ(m->point[0], 1);
  EXPECT_DOUBLE_EQ(m->point[1], 2);
  EXPECT_DOUBLE_EQ(m->point[2], 0);
  EXPECT_TRUE(m->flags & KGL_MARKUP_POINT_SET);
  EXPECT_EQ((m->flags >> 16) & 0xF, 1u);
  EXPECT_EQ(attr(m, "!qxName"), "Text.1");
  kglMarkup *leader = planar();
  ASSERT_NE(leader, nullptr);
  EXPECT_EQ(attr(leader, "!qxName"), "leader_Text.1");
  // Mode 0: the leader, the frame and the extension line, never the text.
  EXPECT_EQ(pieces(leader, 0), std::make_pair(3, 0));
  EXPECT_EQ(pieces(leader, 1), std::make_pair(-1, -1));
}

TEST_F(FlatToScreen, StrokedLeadersDrawFramesLeadersAndSymbols) {
  writer_options.fts_leaders = 1;
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), 0);
  ASSERT_NE(planar(), nullptr);
  EXPECT_EQ(pieces(planar(), 0), std::make_pair(2, 0));
  EXPECT_EQ((floating()->flags >> 16) & 0xF, 5u); // placement not given
}

TEST_F(FlatToScreen, WithoutLeadersTheLeaderMarkupStaysEmpty) {
  writer_options.fts_leaders = 2;
  writer_options.flat_to_screen_placement = 12;
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), 0);
  ASSERT_NE(floating(), nullptr);
  EXPECT_EQ((floating()->flags >> 16) & 0xF, 5u);
  EXPECT_EQ(planar(), nullptr); // empty, so not written
  EXPECT_FALSE(pmi_visibility_has_leader(note));
}

TEST_F(FlatToScreen, ThePlainTextComesFromTheSemanticTwin) {
  setenv("RK_V5_JYW_PLAN_FTS_TEXT", "1", 1);
  char *text = nullptr;
  ASSERT_EQ(get_flat_to_screen_text(b.slots, note, &text), 1);
  EXPECT_STREQ(text, "NOTE 1");
  std::free(text);
}

TEST_F(FlatToScreen, ATwoValuedLinkWritesNothing) {
  attribute_list *list = b.slots[note].attributes;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i].key == 30311) {
      delete_attribute(b.slots, note, i);
      break;
    }
  const int two[2] = {semantic, semantic};
  add_int_arr_attribute_k_u(b.slots, note, 30311, "SEMANTIC_PMI", 2, two, ATTR_UNKNOWN);
  write_error_state = 0;
  const std::string log = progress_text(
      [&] { EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), -1); },
      {&error_switch, &warning_switch});
  EXPECT_NE(log.find("Failed to extract semantic PMI id"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed To get semantic data location DIM2 " + std::to_string(note)),
            std::string::npos);
  EXPECT_NE(log.find("Flat to screen, requires semanitic PMI data!"), std::string::npos);
  EXPECT_TRUE(markups().empty());
  EXPECT_EQ(write_error_state, 1);
  write_error_state = 0;
}

TEST_F(FlatToScreen, ZoomableNotesAreMarked) {
  add_int_attribute(b.slots, note, 30315, "ZOOMABLE", 1);
  EXPECT_EQ(is_zoomable_pmi(b.slots, note), 1);
  writer_options.zoomable_pmi = 0;
  EXPECT_EQ(is_zoomable_pmi(b.slots, note), 0);
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), 0);
  EXPECT_FALSE(kpgAttributeListHasAnnotationZoom(&floating()->attributes));
  writer_options.zoomable_pmi = 2;
  EXPECT_EQ(put_pmi_stroke_data_qx(file, node, b.slots, b.count, note, -1), 0);
  int zoomed = 0;
  for (kglMarkup *m : markups())
    if (kpgAttributeListHasAnnotationZoom(&m->attributes)) ++zoomed;
  EXPECT_EQ(zoomed, 1);
}

} // namespace

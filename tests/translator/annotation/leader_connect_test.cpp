// Leader repairs: a leader anchored at a dimension line, a symbol or another
// leader is cut back where it meets the text frame (lines or arcs); without an
// anchor the clearance moves the ends inside the extents. Arrows for an
// annotation without symbols: two per dimension line, one per radius line,
// one per leader away from the text, and the refusals.
#include <cmath>

#include "rk_repair.h"
#include "stroke_build.h"

namespace {

using namespace sbuild;

constexpr double kEps = 1e-9;
const double kNoExtents[8] = {0, 0, 0, 0, 0, 0, 0, 0};

class LeaderConnect : public StrokeTest {
 protected:
  // The program installs the kernel's crossing iterations at start-up.
  void SetUp() override {
    StrokeTest::SetUp();
    rk_repair_install_kernel_calls();
  }
  void TearDown() override {
    free_dimension2(&D);
    StrokeTest::TearDown();
  }
  const gco_dim2_line &leader(int i) const { return D->graphics[i]->dim_graphics.dim_line; }
  // The four sides of a box as frame lines, left side first.
  static std::vector<gco_dim2_graphics *> box(double x0, double y0, double x1, double y1) {
    return {line(4, x0, y0, x0, y1), line(4, x0, y0, x1, y0), line(4, x1, y0, x1, y1),
            line(4, x1, y1, x0, y1)};
  }
  gco_dimension2 *D = nullptr;
};

TEST_F(LeaderConnect, StartOnASymbolDimensionLineCutsTheEndAtTheFrame) {
  D = bare(9);
  add_graphics(D, {line(0, -10, 0, 0, 0, {0}), line(2, 0, 0, 10, 0)});
  add_graphics(D, box(8, -2, 12, 2));
  add_symbols(D, {symbol(1, 1, -10, 0, 180)});
  connect_dim2_leaders(D, 1, kNoExtents, 0);
  EXPECT_NEAR(leader(1).start.x, 0, kEps);
  EXPECT_NEAR(leader(1).end.x, 8, 1e-9);
  EXPECT_NEAR(leader(1).end.y, 0, 1e-9);
}

TEST_F(LeaderConnect, LaterFrameLinesMeetTheShortenedLeader) {
  // Both sides of a narrow frame cross the original leader; after the left
  // side cut it, the right side no longer reaches it.
  D = bare(9);
  add_graphics(D, {line(0, -10, 0, 0, 0, {0}), line(2, 0, 0, 10, 0)});
  add_graphics(D, box(8, -2, 9, 2));
  add_symbols(D, {symbol(1, 1, -10, 0, 180)});
  debug_switch = 1;
  connect_dim2_leaders(D, 1, kNoExtents, 0);
  EXPECT_NEAR(leader(1).end.x, 8, 1e-9);
  EXPECT_NE(log().find("INFO : intersection pt of leader (1) and frame (2) is (8.000000 0.000000)"),
            std::string::npos);
  EXPECT_EQ(log().find("and frame (4)"), std::string::npos);
}

TEST_F(LeaderConnect, EndOnTheDimensionLineCutsTheStart) {
  D = bare(9);
  add_graphics(D, {line(0, 10, 0, 20, 0, {0}), line(2, 0, 0, 10, 0)});
  add_graphics(D, box(-4, -2, 3, 2));
  add_symbols(D, {symbol(1, 1, 20, 0, 0)});
  connect_dim2_leaders(D, 1, kNoExtents, 0);
  EXPECT_NEAR(leader(1).start.x, 3, 1e-9);
  EXPECT_NEAR(leader(1).end.x, 10, kEps);
}

TEST_F(LeaderConnect, OwnSymbolAtTheEndCutsTheStart) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_graphics(D, box(-4, -2, 3, 2));
  add_symbols(D, {symbol(1, 1, 10, 0, 0)});
  connect_dim2_leaders(D, 0, kNoExtents, 0);
  EXPECT_NEAR(leader(0).start.x, 3, 1e-9);
  EXPECT_NEAR(leader(0).end.x, 10, kEps);
}

TEST_F(LeaderConnect, ChainedLeaderIsCutAtItsFreeEnd) {
  // No symbols: the leader is anchored at the other leader it touches.
  D = bare(9);
  add_graphics(D, {line(2, -10, -5, 0, 0), line(2, 0, 0, 10, 0)});
  add_graphics(D, box(6, -2, 12, 2));
  connect_dim2_leaders(D, 1, kNoExtents, 0);
  EXPECT_NEAR(leader(1).start.x, 0, kEps);
  EXPECT_NEAR(leader(1).end.x, 6, 1e-9);
}

TEST_F(LeaderConnect, ArcFrameCrossedTwiceTakesTheFirstPoint) {
  D = bare(12);
  add_graphics(
      D, {line(0, -10, 0, 0, 0, {0}), line(2, 0, 0, 10, 0), arc(4, 5, 0, 2, 0, 6.283185307179586)});
  add_symbols(D, {symbol(1, 1, -10, 0, 180)});
  debug_switch = 1;
  EXPECT_EQ(connect_dim2_leaders(D, 1, kNoExtents, 0), 0);
  const gco_dim2_line &l = leader(1);
  EXPECT_NEAR(std::hypot(l.end.x - 5, l.end.y), 2, 1e-6); // on the circle
  EXPECT_NEAR(l.start.x, 0, kEps);
  EXPECT_EQ(occurrences(log(), "INFO : intersection pt of leader (1) and frame (2)"), 2);
  EXPECT_EQ(log().find("overlapping frame"), std::string::npos) << log();
}

TEST_F(LeaderConnect, ClearanceMovesAnEndInsideTheExtents) {
  D = bare(9);
  add_graphics(D, {line(2, 1, 1, 5, 1)});
  add_graphics(D, box(20, 20, 30, 30));
  const double extents[8] = {0, 0, 3, 0, 0, 3, 3, 3};
  debug_switch = 1;
  EXPECT_EQ(connect_dim2_leaders(D, 0, extents, 0.5), 1);
  EXPECT_NEAR(leader(0).start.x, 0.5, kEps);
  EXPECT_NEAR(leader(0).start.y, 1, kEps);
  EXPECT_NEAR(leader(0).end.x, 5, kEps);
  EXPECT_NE(log().find("INFO : leader (0) - unable to match symbol end\n"), std::string::npos);
  EXPECT_NE(log().find("INFO : leader (0) overlapping frame - adjusted (end=1, ang=0.000000)"),
            std::string::npos);
}

TEST_F(LeaderConnect, UnsupportedFrameWithoutClearanceChangesNothing) {
  D = bare(9);
  add_graphics(D, {line(2, 1, 1, 5, 1), graphic(4, 4)});
  const double extents[8] = {0, 0, 3, 0, 0, 3, 3, 3};
  debug_switch = 1;
  EXPECT_EQ(connect_dim2_leaders(D, 0, extents, 0), 0);
  EXPECT_NEAR(leader(0).start.x, 1, kEps);
  EXPECT_NE(log().find("INFO : unsupported frame subtype (4)"), std::string::npos);
  // With a clearance the ends inside the extents still move.
  EXPECT_EQ(connect_dim2_leaders(D, 0, extents, 0.5), 1);
  EXPECT_NEAR(leader(0).start.x, 0.5, kEps);
}

// ---- leader symbols -----------------------------------------------------------------------

class LeaderSymbols : public LeaderConnect {
 protected:
  // An annotation of the kind whose text block 0 has one sub-text of height
  // 3 and colour 4 at the origin.
  void make(int dim_type, double tx = 0, double ty = 0) {
    gco_dim2_stxt *s = text("10", 1, 3, 2);
    s->params.colour = 4;
    D = make_note({s});
    D->dim_type = dim_type;
    D->text[0]->origin = gco_point3{tx, ty, 0};
  }
  void expect_symbol(int k, double x, double y, double angle, int location) {
    ASSERT_LT(k, D->nsymbols);
    const gco_dim2_term_symbol *s = D->term_symbols[k];
    EXPECT_NEAR(s->position.x, x, kEps);
    EXPECT_NEAR(s->position.y, y, kEps);
    EXPECT_NEAR(s->angle, angle, 1e-9);
    EXPECT_EQ(s->location, location);
    EXPECT_EQ(s->type, 1);
    EXPECT_EQ(s->sub_type, 2);
    EXPECT_NEAR(s->length, 1, kEps);
    EXPECT_NEAR(s->diam, 1, kEps);
    EXPECT_EQ(s->colour, 4);
    EXPECT_EQ(s->int_colour, 4);
    EXPECT_EQ(s->visible, 'y');
    EXPECT_EQ(s->ngraphics, 0);
  }
  int findings = 0;
};

TEST_F(LeaderSymbols, LinearDimensionLineGetsTwoArrows) {
  make(0);
  add_graphics(D, {line(0, 0, 0, 10, 0)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 2);
  ASSERT_EQ(D->nsymbols, 2);
  expect_symbol(0, 0, 0, 0, 1);
  expect_symbol(1, 10, 0, 180, 2);
  ASSERT_EQ(D->graphics[0]->nsymbols, 2);
  EXPECT_EQ(D->graphics[0]->term_symbols[0], 0);
  EXPECT_EQ(D->graphics[0]->term_symbols[1], 1);
  EXPECT_EQ(findings, 0);
}

TEST_F(LeaderSymbols, EachDimensionLineGetsItsOwnArrows) {
  make(0);
  add_graphics(D, {line(0, 0, 0, 10, 0), line(2, 0, 0, 5, 5), line(0, 0, 5, 0, 15)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 4);
  EXPECT_EQ(D->graphics[1]->nsymbols, 0);
  ASSERT_EQ(D->graphics[2]->nsymbols, 2);
  EXPECT_EQ(D->graphics[2]->term_symbols[0], 2);
  expect_symbol(2, 0, 5, 90, 1);
  expect_symbol(3, 0, 15, 270, 2);
}

TEST_F(LeaderSymbols, RadiusDimensionGetsOneArrowAtTheStart) {
  make(1);
  add_graphics(D, {line(0, 5, 5, 8, 9)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 1);
  expect_symbol(0, 5, 5, std::atan2(4, 3) * 180 / 3.141592653589793, 1);
}

TEST_F(LeaderSymbols, ArcDimensionLinesAreReported) {
  make(2);
  add_graphics(D, {arc(0, 0, 0, 5, 0, 1)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 0);
  EXPECT_EQ(findings, 1);
}

TEST_F(LeaderSymbols, NoteLeaderGetsOneArrowAwayFromTheText) {
  make(9, 11, 0);
  add_graphics(D, {line(2, 0, 0, 10, 0)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 1);
  expect_symbol(0, 0, 0, 0, 1);
}

TEST_F(LeaderSymbols, TwoLeaderChainGetsOneArrowAtItsFarEnd) {
  make(9, 10, 0);
  add_graphics(D, {line(2, 10, 0, 5, 0), line(2, 5, 0, 0, 0)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 1);
  expect_symbol(0, 0, 0, 360, 2);
  EXPECT_EQ(D->graphics[0]->nsymbols, 0);
  ASSERT_EQ(D->graphics[1]->nsymbols, 1);
  EXPECT_EQ(D->graphics[1]->term_symbols[0], 0);
}

TEST_F(LeaderSymbols, SeparateLeadersEachGetOne) {
  // Two leaders from near the text to two places (k is 2): one arrow each
  // at the end away from the text.
  make(9, 0, 0);
  add_graphics(D, {line(2, 0, 0, 10, 10), line(2, -10, 10, 0, 0)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 2);
  expect_symbol(0, 10, 10, 225, 2);
  expect_symbol(1, -10, 10, -45, 1);
}

TEST_F(LeaderSymbols, Refusals) {
  make(9);
  add_graphics(D, {line(2, 0, 0, 10, 0)});
  add_symbols(D, {symbol(1, 1, 0, 0, 0)});
  debug_switch = 1;
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), -1);
  EXPECT_EQ(findings, 1);
  EXPECT_EQ(D->nsymbols, 1);
  EXPECT_NE(log().find("<ERR-DIM2> : GCO_ID=   , expecting dim2->nsymbols = 0 (1) "),
            std::string::npos);
  free_dimension2(&D);

  // No leaders in leader mode.
  make(9);
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 0);
  EXPECT_EQ(findings, 2);
  free_dimension2(&D);

  // Text block 0 without a sub-text: nothing to size the arrows by.
  D = bare(0);
  D->ntext = 1;
  D->text = static_cast<Gco_char_block2 **>(std::calloc(1, sizeof(Gco_char_block2 *)));
  D->text[0] = create_dimension2_text(0);
  add_graphics(D, {line(0, 0, 0, 10, 0)});
  EXPECT_EQ(add_dim2_leader_symbols(D, findings), 0);
  EXPECT_EQ(findings, 3);
  EXPECT_EQ(D->nsymbols, 0);
  EXPECT_NE(log().find("has no sub-text - no symbols added"), std::string::npos);
}

} // namespace

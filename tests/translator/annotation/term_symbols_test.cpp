// Terminator symbols: how many records each symbol type and sub-type draws,
// where arrow and triangle heads sit and how they pull their line back, the
// order of the rendered graphics, and what is refused (unsupported types,
// symbols already drawn, symbol indices that name nothing).
#include <cmath>
#include <map>

#include "stroke_build.h"

namespace {

using namespace sbuild;

constexpr double kEps = 1e-9;

class TermSymbols : public StrokeTest {
 protected:
  void TearDown() override {
    free_dimension2(&D);
    free_dimension2(&R);
    StrokeTest::TearDown();
  }
  // Copies D's graphics into a fresh rendered copy.
  int copy() {
    free_dimension2(&R);
    R = create_dimension2(0);
    return stroke_copy_dim2_graphics(D, R);
  }
  gco_dimension2 *D = nullptr;
  gco_dimension2 *R = nullptr;
};

TEST_F(TermSymbols, RecordCountsByTypeAndSubType) {
  struct Case {
    int type, sub_type, records;
  };
  const Case cases[] = {
      {1, 1, 3},  {1, 2, 4},  {1, 3, 12},  {1, 4, 3},  {1, 0, 2},  {1, 7, 2},
      {13, 1, 6}, {13, 2, 8}, {13, 3, 24}, {13, 0, 4}, {2, 0, 2},  {2, 3, 2},
      {3, 0, 1},  {3, 3, 10}, {3, 5, 3},   {3, 6, 2},  {4, 0, 1},  {4, 3, 10},
      {4, 5, 3},  {4, 6, 2},  {5, 0, 3},   {5, 3, 12}, {8, 0, 2},  {9, 0, 4},
      {9, 3, 40}, {0, 0, 0},  {6, 0, 0},   {7, 3, 0},  {10, 0, 0}, {14, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " sub_type " << c.sub_type);
    free_dimension2(&D);
    D = bare(9);
    // The symbol lies away from the leader: nothing is moved.
    add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
    add_symbols(D, {symbol(c.type, c.sub_type, 50, 50, 30)});
    ASSERT_EQ(copy(), 0);
    EXPECT_EQ(R->ngraphics - 1, c.records);
    for (int i = 1; i < R->ngraphics; ++i) {
      const gco_dim2_graphics *g = R->graphics[i];
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->type, 3);
      EXPECT_EQ(g->colour, 7); // the symbol's style, not the leader's
      EXPECT_EQ(g->nsymbols, 0);
    }
  }
}

TEST_F(TermSymbols, UnsupportedTypesAreReportedAndNotDrawn) {
  info_switch = 1;
  for (int type : {0, 6, 7}) {
    free_dimension2(&D);
    D = bare(9);
    add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
    add_symbols(D, {symbol(type, 0, 0, 0, 0)});
    ASSERT_EQ(copy(), 0);
    EXPECT_EQ(R->ngraphics, 1);
    EXPECT_NE(log().find("INFO : Unsupported termination symbol 0 type " + std::to_string(type) +
                         " for stroking"),
              std::string::npos);
  }
}

TEST_F(TermSymbols, OpenArrowOnItsLeaderPullsTheLeaderBack) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_symbols(D, {symbol(1, 1, 0, 0, 0, 2)});
  ASSERT_EQ(copy(), 0);
  ASSERT_EQ(R->ngraphics, 4);
  const gco_dim2_line &leader = R->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(leader.start.x, 2, kEps);
  EXPECT_NEAR(leader.start.y, 0, kEps);
  EXPECT_NEAR(leader.end.x, 10, kEps);
  // Three lines from the tip at the symbol's position, the third ending
  // where the leader now starts.
  for (int i = 1; i <= 3; ++i) {
    const gco_dim2_line &l = R->graphics[i]->dim_graphics.dim_line;
    EXPECT_NEAR(l.start.x, 0, kEps);
    EXPECT_NEAR(l.start.y, 0, kEps);
  }
  const gco_dim2_line &centre = R->graphics[3]->dim_graphics.dim_line;
  EXPECT_NEAR(centre.end.x, 2, kEps);
  EXPECT_NEAR(centre.end.y, 0, kEps);
  // The source keeps its leader.
  EXPECT_EQ(D->graphics[0]->dim_graphics.dim_line.start.x, 0);
}

TEST_F(TermSymbols, ArrowPointingAwayIsTurnedToItsLeader) {
  // Leader mode: the arrow angle 180 at the start of a leader running to +x
  // is turned by the angle rule; the head opens towards the leader.
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_symbols(D, {symbol(1, 2, 0, 0, 180, 2)});
  ASSERT_EQ(copy(), 0);
  const gco_dim2_line &leader = R->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(leader.start.x, 2, 1e-6);
  const std::vector<double> head = box_of(R, 3);
  EXPECT_NEAR(head[0], 0, 1e-6);
  EXPECT_NEAR(head[2], 2, 1e-6);
}

TEST_F(TermSymbols, DimensionArrowsSitOnTheLineEnds) {
  // A linear dimension line with arrows at both ends pointing outwards: the
  // tips stay on the ends, the heads lie inside the line.
  D = bare(0);
  add_graphics(D, {line(0, 0, -6, 40, -6, {0, 1})});
  add_symbols(D, {symbol(1, 3, 0, -6, 180, 3.5), symbol(1, 3, 40, -6, 0, 3.5)});
  ASSERT_EQ(copy(), 0);
  ASSERT_EQ(R->ngraphics, 1 + 12 + 12);
  const gco_dim2_line &dim = R->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(dim.start.x, 0, kEps);
  EXPECT_NEAR(dim.end.x, 40, kEps);
  double left_max = -1e20, right_min = 1e20;
  for (int i = 1; i <= 12; ++i) {
    const gco_dim2_line &l = R->graphics[i]->dim_graphics.dim_line;
    left_max = std::max({left_max, l.start.x, l.end.x});
  }
  for (int i = 13; i <= 24; ++i) {
    const gco_dim2_line &l = R->graphics[i]->dim_graphics.dim_line;
    right_min = std::min({right_min, l.start.x, l.end.x});
  }
  EXPECT_NEAR(left_max, 3.5, 1e-6);
  EXPECT_NEAR(right_min, 40 - 3.5, 1e-6);
}

TEST_F(TermSymbols, UnmatchedArrowTipByMode) {
  // Both ends of the line lie farther than 0.001 from the symbol: nothing
  // moves; the tip is at the position (dimension) or one length along the
  // angle (leader).
  for (int dim_type : {0, 9}) {
    free_dimension2(&D);
    D = bare(dim_type);
    add_graphics(D, {line(dim_type == 0 ? 0 : 2, 0, 0, 10, 0, {0})});
    add_symbols(D, {symbol(1, 1, 20, 5, 90, 2)});
    ASSERT_EQ(copy(), 0);
    EXPECT_NEAR(R->graphics[0]->dim_graphics.dim_line.start.x, 0, kEps);
    const gco_dim2_line &first = R->graphics[1]->dim_graphics.dim_line;
    EXPECT_NEAR(first.start.x, 20, 1e-9);
    EXPECT_NEAR(first.start.y, dim_type == 0 ? 5 : 7, 1e-9);
  }
}

TEST_F(TermSymbols, DoubleArrowSecondHeadStartsAtTheFirstHeadsBack) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_symbols(D, {symbol(13, 1, 30, 30, 90, 2)});
  ASSERT_EQ(copy(), 0);
  ASSERT_EQ(R->ngraphics, 7);
  const gco_dim2_line &tip = R->graphics[1]->dim_graphics.dim_line;
  const gco_dim2_line &back = R->graphics[3]->dim_graphics.dim_line; // T -> p2
  const gco_dim2_line &second = R->graphics[4]->dim_graphics.dim_line;
  EXPECT_NEAR(second.start.x, back.end.x, 1e-9);
  EXPECT_NEAR(second.start.y, back.end.y, 1e-9);
  EXPECT_NEAR(back.end.y - tip.start.y, 2, 1e-9);
}

TEST_F(TermSymbols, FilledSquareIgnoresTheAngle) {
  for (double angle : {0.0, 37.0}) {
    free_dimension2(&D);
    D = bare(9);
    add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
    add_symbols(D, {symbol(9, 3, 5, 5, angle, 2, 4)});
    ASSERT_EQ(copy(), 0);
    ASSERT_EQ(R->ngraphics, 41);
    for (int i = 1; i < R->ngraphics; ++i) {
      const gco_dim2_line &l = R->graphics[i]->dim_graphics.dim_line;
      EXPECT_TRUE(std::fabs(l.start.x - l.end.x) < kEps || std::fabs(l.start.y - l.end.y) < kEps);
    }
    const std::vector<double> b = box_of(R, 3);
    EXPECT_NEAR(b[0], 3, kEps);
    EXPECT_NEAR(b[3], 7, kEps);
  }
}

TEST_F(TermSymbols, CircleCrossAndPlusGeometry) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0, 1, 2})});
  add_symbols(D,
              {symbol(4, 5, 20, 0, 0, 2, 4), symbol(2, 0, 40, 0, 0, 1), symbol(8, 0, 60, 0, 0, 1)});
  ASSERT_EQ(copy(), 0);
  ASSERT_EQ(R->ngraphics, 1 + 3 + 2 + 2);
  const gco_dim2_graphics *circle = R->graphics[1];
  EXPECT_EQ(circle->sub_type, 1);
  EXPECT_NEAR(circle->dim_graphics.dim_arc.radius, 2, kEps);
  EXPECT_NEAR(circle->dim_graphics.dim_arc.end_angle, 6.283, kEps);
  // The cross in the circle runs between diagonal points of radius 2.
  const gco_dim2_line &x = R->graphics[2]->dim_graphics.dim_line;
  EXPECT_NEAR(std::hypot(x.start.x - 20, x.start.y), 2, 1e-9);
  EXPECT_NEAR(std::hypot(x.end.x - x.start.x, x.end.y - x.start.y), 4, 1e-6);
  // The plus is axis-parallel: P(0) -> P(0.5) is horizontal.
  const gco_dim2_line &plus = R->graphics[6]->dim_graphics.dim_line;
  EXPECT_NEAR(plus.start.x, 61, 1e-9);
  EXPECT_NEAR(plus.end.x, 59, 1e-4);
  EXPECT_NEAR(plus.end.y, 0, 1e-4);
}

TEST_F(TermSymbols, TriangleOnItsLeader) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_symbols(D, {symbol(5, 3, 0, 0, 0, 2)});
  ASSERT_EQ(copy(), 0);
  ASSERT_EQ(R->ngraphics, 13);
  // The apex one length along the leader; the leader starts there.
  const gco_dim2_line &leader = R->graphics[0]->dim_graphics.dim_line;
  EXPECT_NEAR(leader.start.x, 2, 1e-9);
  const std::vector<double> b = box_of(R, 3);
  EXPECT_NEAR(b[0], 0, 1e-6);
  EXPECT_NEAR(b[2], 2, 1e-6);
}

TEST_F(TermSymbols, OrderOfTheRenderedGraphics) {
  // Lines first, each followed by its symbols' strokes; then the others
  // (an arc and a frame line) with theirs. The others lose their symbol
  // lists: the rendered copy has no symbol records.
  D = bare(9);
  add_graphics(D, {arc(0, 0, 0, 5, 0, 1), line(4, 0, 0, 1, 1), line(2, 0, 0, 10, 0, {0}),
                   line(2, 0, 0, 0, 10, {1})});
  D->graphics[0]->nsymbols = 1;
  D->graphics[0]->term_symbols = static_cast<int *>(std::calloc(1, sizeof(int)));
  D->graphics[0]->term_symbols[0] = 2;
  add_symbols(D, {symbol(2, 0, 50, 50, 0), symbol(8, 0, 60, 60, 0), symbol(3, 0, 70, 70, 0)});
  ASSERT_EQ(copy(), 0);
  const int types[] = {2, 3, 3, 2, 3, 3, 0, 3, 4};
  ASSERT_EQ(R->ngraphics, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(R->graphics[i]->type, types[i]) << i;
  EXPECT_EQ(R->graphics[6]->sub_type, 1);
  EXPECT_EQ(R->graphics[6]->nsymbols, 0);
  EXPECT_EQ(R->graphics[6]->term_symbols, nullptr);
}

TEST_F(TermSymbols, SharedSymbolIsStrokedTwiceAndBadIndicesAreSkipped) {
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0, 7, -1}), line(2, 0, 5, 10, 5, {0})});
  add_symbols(D, {symbol(2, 0, 50, 50, 0)});
  ASSERT_EQ(copy(), 0);
  EXPECT_EQ(count_type(R, 3), 4);
  EXPECT_NE(log().find("names symbol 7 of 1"), std::string::npos);
  EXPECT_NE(log().find("names symbol -1 of 1"), std::string::npos);
}

TEST_F(TermSymbols, SymbolAlreadyDrawnAndNoGraphics) {
  D = bare(9);
  ASSERT_EQ(copy(), 0);
  EXPECT_EQ(R->ngraphics, 0);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  gco_dim2_term_symbol *s = symbol(1, 3, 0, 0, 0);
  s->ngraphics = 2;
  add_symbols(D, {s});
  ASSERT_EQ(copy(), 0);
  EXPECT_EQ(R->ngraphics, 1);
  EXPECT_NE(log().find("INFO : Symbol 0 is already graphics (ngra = 2)"), std::string::npos);
}

TEST_F(TermSymbols, StrokersRefuseOtherTypes) {
  D = bare(9);
  add_symbols(D, {symbol(4, 0, 0, 0, 0)});
  R = create_dimension2(0);
  int next = 0;
  EXPECT_EQ(stroke_arrow_symbol(R, next, D, 0), -1);
  EXPECT_EQ(stroke_square_symbol(R, next, D, 0), -1);
  EXPECT_EQ(stroke_triangle_symbol(R, next, D, 0), -1);
  EXPECT_EQ(stroke_cross_symbol(R, next, D, 0), -1);
  EXPECT_EQ(stroke_plus_symbol(R, next, D, 0), -1);
  EXPECT_EQ(stroke_circle_symbol(R, next, D, 5), -1);
  EXPECT_EQ(next, 0);
  EXPECT_EQ(R->ngraphics, 0);
  EXPECT_NE(log().find("INFO : Symbol type (4) is not ARROW/DOUBLE_ARROW"), std::string::npos);
}

TEST_F(TermSymbols, RunningOutOfRoomStopsTheCopy) {
  // The rendered copy may not grow past the list maximum: the copy fails
  // instead of writing records nowhere.
  D = bare(9);
  add_graphics(D, {line(2, 0, 0, 10, 0, {0})});
  add_symbols(D, {symbol(9, 3, 50, 50, 0)});
  R = create_dimension2(0);
  ASSERT_EQ(grow_dim2_graphics(R, GCO_LIST_MAX - 10), 0);
  EXPECT_EQ(stroke_copy_dim2_graphics(D, R), -1);
  EXPECT_LE(R->ngraphics, GCO_LIST_MAX);
  EXPECT_NE(log().find("too many graphics"), std::string::npos);
}

} // namespace

// Terminator symbols: the rendered copy of an annotation receives the
// source's dimension lines, leaders and other graphics, and every arrow,
// cross, dot, circle, triangle, plus and square that is still only a symbol
// record becomes plain line and arc graphics after the graphic that carries
// it. Arrows and triangles pull the end of their line back to the symbol's
// outline. Geometry is 2-D in the annotation plane; symbol angles are
// degrees, arc angles radians.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "rk_geometry.h"
#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

const double kPi = 4 * std::atan(1.0);
// Tolerance per coordinate within which a line end counts as lying on a symbol.
constexpr double kCoincide = 0.001;
constexpr double kHalfApexArrow = 0.2617995; // 15 degrees
// Slightly less than two pi, so the start and end angles of a drawn circle stay distinct.
constexpr double kFullArc = 6.283;
constexpr double kCircleTurn = 6.2832;

struct P2 {
  double x, y;
};

P2 along(P2 p, double length, double angle) {
  return {p.x + length * std::cos(angle), p.y + length * std::sin(angle)};
}

double distance(P2 a, P2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The test is made per axis, so the accepted area is a small square and not a circle.
bool near_point(double x, double y, P2 p) {
  return std::fabs(x - p.x) < kCoincide && std::fabs(y - p.y) < kCoincide;
}

// A new stroked graphic of the symbol's style.
gco_dim2_graphics *symbol_graphic(const gco_dim2_term_symbol &S, int sub_type) {
  auto *g = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
  // The record comes zeroed, so fields not set here, such as the symbol list, stay empty.
  if (!g) return nullptr;
  g->type = 3;
  g->sub_type = sub_type;
  g->visible = 'y';
  g->colour = S.colour;
  g->line_font = S.line_font;
  g->line_density = S.line_density;
  g->line_width = S.line_width;
  return g;
}

// One planned record of a stroker: a line (a to b) or an arc (centre a,
// radius r, angles s to e).
struct Stroke {
  bool arc;
  P2 a, b;
  double r, s, e;
};

Stroke line(P2 a, P2 b) { return {false, a, b, 0, 0, 0}; }
Stroke arc(P2 c, double r, double s, double e) { return {true, c, {0, 0}, r, s, e}; }

// Places the planned records at next, next + 1, ... of the slots already
// reserved: false when a record cannot be made.
bool place(gco_dimension2 *R, int next, const gco_dim2_term_symbol &S,
           const std::vector<Stroke> &strokes) {
  // Here next is a copy, so the caller's index does not move. On failure the records made so far
  // stay in R and the remaining reserved slots stay null.
  for (const Stroke &k : strokes) {
    gco_dim2_graphics *g = symbol_graphic(S, k.arc ? 1 : 0);
    if (!g) {
      log_error("ERROR: malloc failed for symbol graphics\n");
      return false;
    }
    if (k.arc)
      g->dim_graphics.dim_arc = gco_dim2_arc{{k.a.x, k.a.y}, k.r, k.s, k.e};
    else
      g->dim_graphics.dim_line = gco_dim2_line{{k.a.x, k.a.y}, {k.b.x, k.b.y}};
    R->graphics[next++] = g;
  }
  return true;
}

// Reserves and writes the records, advancing next: 0, or -2 without memory.
int emit(gco_dimension2 *R, int &next, const gco_dim2_term_symbol &S,
         const std::vector<Stroke> &strokes) {
  const int n = static_cast<int>(strokes.size());
  // Growing adds n null slots at the end, while the records go in at next, which may lie before
  // slots reserved earlier. The total still fits: with two slots reserved and one filled, three
  // strokes grow R to five, fill slots 1 to 3 and leave slot 4 for the second line.
  if (grow_dim2_graphics(R, n) != 0 || !place(R, next, S, strokes)) return -2;
  next += n;
  return 0;
}

// A null result covers a missing table as well as an index outside it, so the strokers need no
// range check of their own.
const gco_dim2_term_symbol *symbol_at(const gco_dimension2 *D, int k) {
  if (!D || !D->term_symbols || k < 0 || k >= D->nsymbols) return nullptr;
  return D->term_symbols[k];
}

// The nine fill lines of a head (tip T, base corners p0 and p1), from near
// the base towards the tip.
std::vector<Stroke> fill_strokes(P2 T, P2 p0, P2 p1) {
  double fractions[9], u[18], v[18];
  // Fractions 0.1 to 0.9 leave out the base and the tip itself. With T = (0, 0) and corners (10,
  // 2) and (10, -2), the first line runs from (9, 1.8) to (9, -1.8) and the last from (1, 0.2) to
  // (1, -0.2).
  for (int i = 0; i < 9; ++i) fractions[i] = 0.1 * (i + 1);
  const double t[2] = {T.x, T.y}, a[2] = {p0.x, p0.y}, b[2] = {p1.x, p1.y};
  interpolate_segment_points(a, t, 9, fractions, u);
  interpolate_segment_points(b, t, 9, fractions, v);
  std::vector<Stroke> out;
  for (int j = 0; j < 9; ++j)
    out.push_back(line({u[2 * j], u[2 * j + 1]}, {v[2 * j], v[2 * j + 1]}));
  return out;
}

// The angle rule shared by arrows and triangles: the change (0, pi or -pi)
// that turns theta to point along the leader of the given directions.
double angle_change(double theta, int xdir, int ydir) {
  const double a = std::fabs(theta);
  // Near the horizontal the vertical direction says nothing, so these two cases are decided by
  // xdir. For example, theta = 0 with the leader going left gives -pi.
  if (a < 0.0001 || std::fabs(a - 2 * kPi) < 0.0001) return xdir == -1 ? -kPi : 0;
  if (std::fabs(a - kPi) < 0.0001) return xdir == 1 ? -kPi : 0;
  // The other angles are decided by whether they point up or down. An angle of pi/2 with the
  // leader going down gives -pi and so ends as -pi/2. Angles beyond a full turn fall through
  // unchanged.
  if (theta > -kPi && theta < 0.001) return ydir == 1 ? kPi : 0;
  if (theta > -2 * kPi && theta <= -kPi) return ydir == -1 ? kPi : 0;
  if (theta > 0.001 && theta < kPi) return ydir == -1 ? -kPi : 0;
  if (theta >= kPi && theta < 2 * kPi) return ydir == 1 ? -kPi : 0;
  return 0;
}

// The line of the given type among the first `below` graphics of R whose
// start (tested first) or end lies on p: its index, and the matched end
// (1 start, 2 end); -1 when none.
int find_line_end(const gco_dimension2 *R, int below, int type, P2 p, int &end) {
  // The limit keeps the search to graphics already placed; slots further on may still be null. The
  // first match wins, so the order of the graphics matters when several lines meet at p.
  for (int i = 0; i < below && i < R->ngraphics; ++i) {
    const gco_dim2_graphics *g = R->graphics[i];
    // The sub_type test must come before dim_graphics is read, because dim_line is used here only
    // for graphics of sub_type 0.
    if (!g || g->type != type || g->sub_type != 0) continue;
    const gco_dim2_line &l = g->dim_graphics.dim_line;
    if (near_point(l.start.x, l.start.y, p)) {
      end = 1;
      return i;
    }
    if (near_point(l.end.x, l.end.y, p)) {
      end = 2;
      return i;
    }
  }
  return -1;
}

// The line end found at a symbol. A null line means that none matched. The pointer leads into a
// graphic of R, so moving the end changes the rendered copy and not the source.
struct LeaderEnd {
  gco_dim2_line *line = nullptr;
  int index = -1, end = 0;
  P2 matched{0, 0}, other{0, 0};
  int xdir = 1, ydir = 1;
};

LeaderEnd match_leader(gco_dimension2 *R, int below, int type, P2 pos, int symbol) {
  LeaderEnd m;
  m.index = find_line_end(R, below, type, pos, m.end);
  if (m.index < 0) return m;
  m.line = &R->graphics[m.index]->dim_graphics.dim_line;
  // These are copies, so matched and other keep the old geometry after the end has been moved,
  // which the length comparisons need.
  const gco_point2 a = m.end == 1 ? m.line->start : m.line->end;
  const gco_point2 o = m.end == 1 ? m.line->end : m.line->start;
  m.matched = {a.x, a.y};
  m.other = {o.x, o.y};
  // The direction runs from the symbol to the far end of the line. A difference below the
  // tolerance counts as -1, so a vertical leader has xdir -1; that matters only for horizontal
  // symbol angles.
  m.xdir = m.other.x - pos.x < kCoincide ? -1 : 1;
  m.ydir = m.other.y - pos.y < kCoincide ? -1 : 1;
  // This angle goes only to the log; the decisions are made from xdir and ydir.
  const double la = std::atan((pos.y - m.other.y) / (pos.x - m.other.x));
  log_debug("INFO : Leader angle = %f (%f), (symbol %d, ilead = %d, iend = %d)\n", la,
            la * 180 / kPi, symbol, m.index, m.end);
  log_debug("INFO :  Leader x-dir = %d\n", m.xdir);
  log_debug("INFO :  Leader y-dir = %d\n", m.ydir);
  return m;
}

void move_leader_end(LeaderEnd &m, P2 to) {
  gco_point2 &e = m.end == 1 ? m.line->start : m.line->end;
  log_debug("INFO : Moving leader end (%d) from (%f %f) to (%f %f)\n", m.end, e.x, e.y, to.x, to.y);
  e = gco_point2{to.x, to.y};
}

// The records of one arrow head by sub_type.
std::vector<Stroke> arrow_head(int sub_type, P2 T, double L, double theta) {
  // The sides are lengthened so that the base lies exactly L from the tip, measured along the
  // axis. With L = 10, h is about 10.35 and the base corners lie about 2.68 either side of the
  // axis.
  const double h = L / std::cos(kHalfApexArrow);
  const P2 p0 = along(T, h, theta + kHalfApexArrow), p1 = along(T, h, theta - kHalfApexArrow);
  const P2 p2 = {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
  log_debug("          p[0] =  (%f %f)\n", p0.x, p0.y);
  log_debug("          p[1] =  (%f %f)\n", p1.x, p1.y);
  log_debug("          p[2] =  (%f %f)\n", p2.x, p2.y);
  // Every head has its two sides; the sub_type adds to them. Type 1 adds the axis, 2 the axis and
  // base, 3 the base and nine fill lines (12 records in all), and 4 the base. Any other value
  // leaves an open head.
  std::vector<Stroke> out = {line(T, p0), line(T, p1)};
  switch (sub_type) {
    case 1:
      out.push_back(line(T, p2));
      break;
    case 2:
      out.push_back(line(T, p2));
      out.push_back(line(p0, p1));
      break;
    case 3: {
      out.push_back(line(p0, p1));
      const std::vector<Stroke> fill = fill_strokes(T, p0, p1);
      out.insert(out.end(), fill.begin(), fill.end());
      break;
    }
    case 4:
      out.push_back(line(p0, p1));
      break;
    default:
      break;
  }
  return out;
}

} // namespace

// Ensures capacity only: ngraphics is unchanged and new slots are not cleared. The array must come
// from the malloc family, since its size is asked of the allocator and it is passed to realloc. On
// failure R keeps its old array.
int reserve_dim2_graphics(gco_dimension2 *R, long count) {
  if (!R || count < 0) return -1;
  if (count > GCO_LIST_MAX) {
    log_error("ERROR: too many graphics in dim2 (%ld)\n", count);
    return -1;
  }
  const size_t held =
      R->graphics ? malloc_usable_size(R->graphics) / sizeof(gco_dim2_graphics *) : 0;
  if (static_cast<size_t>(count) <= held) return 0;
  // Geometric growth: strokers append a few records at a time.
  const size_t room = std::max(static_cast<size_t>(count), held * 2);
  auto *grown = static_cast<gco_dim2_graphics **>(
      std::realloc(R->graphics, room * sizeof(gco_dim2_graphics *)));
  if (!grown) {
    log_error("INFO : ERROR realloc dim2s->graphics from %d to %ld\n", R->ngraphics, count);
    return -1;
  }
  R->graphics = grown;
  return 0;
}

// Unlike the reservation alone, this raises ngraphics at once, so callers must fill the new slots
// themselves.
int grow_dim2_graphics(gco_dimension2 *R, int added) {
  if (!R || added < 0 || R->ngraphics < 0) return -1;
  // The sum is made in long so that the list limit is tested before the value is narrowed back to
  // int.
  const long count = static_cast<long>(R->ngraphics) + added;
  if (reserve_dim2_graphics(R, count) != 0) return -1;
  // Null marks a slot as reserved but not yet filled; find_line_end skips such slots.
  for (long i = R->ngraphics; i < count; ++i) R->graphics[i] = nullptr;
  R->ngraphics = static_cast<int>(count);
  return 0;
}

// Fraction 0 gives from and 1 gives to. The caller provides room for 2 * count values in out,
// stored as x, y pairs.
void interpolate_segment_points(const double from[2], const double to[2], int count,
                                const double *fractions, double *out) {
  for (int i = 0; i < count; ++i) {
    out[2 * i] = from[0] + (to[0] - from[0]) * fractions[i];
    out[2 * i + 1] = from[1] + (to[1] - from[1]) * fractions[i];
  }
}

// Writes the fill lines into nine slots that must already exist from next on; nothing is grown
// here and next is not advanced. The points are the tip followed by the two base corners, and the
// source symbol supplies the style. Returns -1 for bad arguments and -2 without memory.
int fill_arrow_head(gco_dimension2 *R, int next, const double points[6],
                    const gco_dimension2 *source, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(source, symbol);
  if (!S || !R || next < 0 || next + 9 > R->ngraphics) return -1;
  const std::vector<Stroke> fill =
      fill_strokes({points[0], points[1]}, {points[2], points[3]}, {points[4], points[5]});
  return place(R, next, *S, fill) ? 0 : -2;
}

// Draws one or two arrow heads and moves the end of the matching line to B. A result of -1 means
// the symbol was not usable, -2 that memory ran out.
int stroke_arrow_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 1 && S->type != 13) {
    log_info("INFO : Symbol type (%d) is not ARROW/DOUBLE_ARROW\n", S->type);
    return -1;
  }
  const double L = S->length;
  double theta = S->angle * kPi / 180;
  log_debug("INFO : Arrow angle  = %f (%f)\n", theta, S->angle);
  // This choice decides both which lines are searched, type 0 here and type 2 otherwise, and where
  // the line ends: at the symbol itself, or one arrow length away from it.
  const bool dimension_mode = D->dim_type >= 0 && D->dim_type <= 3;
  const P2 pos = {S->position.x, S->position.y};
  P2 B = dimension_mode ? pos : along(pos, L, theta);
  // Without a matching line the tip stays at B and the symbol's own angle is used unchanged.
  P2 T = B;
  LeaderEnd m = match_leader(R, next, dimension_mode ? 0 : 2, pos, symbol);
  if (m.line) {
    const double change = angle_change(theta, m.xdir, m.ydir);
    if (change != 0) {
      log_debug("INFO : Arrow angle adjusted from %f to %f\n", theta, theta + change);
      theta += change;
    }
    log_debug(dimension_mode && S->symbol_in == 1 ? "INFO : Using (OUT) arrow angle = %f (%f)\n"
                                                  : "INFO : Using arrow angle = %f (%f)\n",
              theta, theta * 180 / kPi);
    T = pos;
    const double before = distance(m.matched, m.other);
    // A cut that makes the line longer went the wrong way, so B is taken again with the adjusted
    // angle. With the symbol at (0, 0), the far end at (10, 0), L = 2 and angle 180, theta becomes
    // 0. B was (-2, 0) at distance 12, so it becomes (2, 0) and the leader shrinks from 10 to 8.
    if (distance(B, m.other) > before) {
      log_debug("INFO : Wrong dir - switching\n");
      B = along(pos, L, theta);
    }
    move_leader_end(m, B);
    log_debug("INFO : Leader length = %f (before), %f (after)\n", before, distance(B, m.other));
  }
  std::vector<Stroke> head = arrow_head(S->sub_type, T, L, theta);
  // The double arrow repeats the whole head, one length further along theta.
  if (S->type == 13) {
    const P2 shift = {L * std::cos(theta), L * std::sin(theta)};
    // The size is taken before the loop, as the loop itself extends the vector. Each record is
    // copied first because push_back may move the elements.
    const size_t n = head.size();
    for (size_t i = 0; i < n; ++i) {
      Stroke k = head[i];
      k.a = {k.a.x + shift.x, k.a.y + shift.y};
      k.b = {k.b.x + shift.x, k.b.y + shift.y};
      head.push_back(k);
    }
  }
  return emit(R, next, *S, head);
}

int stroke_triangle_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 5) {
    log_info("INFO : Symbol type (%d) is not TRIANGLE\n", S->type);
    return -1;
  }
  const double L = S->length, theta = S->angle * kPi / 180;
  // The angle c points from the apex back to the base, opposite to the symbol's angle. Stepping
  // back along c from the symbol puts the apex A at distance L, which leaves the middle of the
  // base on the symbol's position.
  double c = (S->angle + 180) * kPi / 180;
  log_debug("INFO : Triangle_angle = %f (%f)\n", theta, S->angle);
  const P2 pos = {S->position.x, S->position.y};
  P2 A = {pos.x - L * std::cos(c), pos.y - L * std::sin(c)};
  log_debug("INFO : Orig leader end (%f, %f), triangle origin set to (%f, %f)\n", pos.x, pos.y, A.x,
            A.y);
  LeaderEnd m = match_leader(R, next, 2, pos, symbol);
  if (m.line) {
    // The change is decided from theta, which points towards the apex, but applied to c. The
    // unadjusted c is kept, because it points to the other side and serves as the corrected
    // direction for A.
    const double original = c, change = angle_change(theta, m.xdir, m.ydir);
    if (change != 0) {
      log_debug("INFO : Triangle angle adjusted from %f to %f\n", c, c + change);
      c += change;
    }
    log_debug("INFO : Using triangle angle = %f (%f)\n", c, c * 180 / kPi);
    const double before = distance(m.matched, m.other);
    if (distance(A, m.other) > before) {
      log_debug("INFO : Wrong dir - switching\n");
      // With the symbol at (0, 0), the far end at (10, 0), L = 2 and angle 180, A starts at (-2,
      // 0), 12 away from the far end. The original c of 360 degrees moves it to (2, 0), and the
      // adjusted c of 180 degrees points back to the base at the symbol.
      A = along(pos, L, original);
    }
    move_leader_end(m, A);
    log_debug("INFO : Leader length = %f (before), %f (after)\n", before, distance(A, m.other));
  }
  // Half the apex angle is 30 degrees, which makes the triangle equilateral with height L. With L
  // = 3, the sides and the base are each about 3.46 long.
  const double b = 60 * kPi / 180 * 0.5, h = L / std::cos(b);
  const P2 p0 = along(A, h, c + b), p1 = along(A, h, c - b);
  log_debug("          p[0] =  (%f %f)\n", p0.x, p0.y);
  log_debug("          p[1] =  (%f %f)\n", p1.x, p1.y);
  log_debug("          p[2] =  (%f %f)\n", (p0.x + p1.x) / 2, (p0.y + p1.y) / 2);
  std::vector<Stroke> shape = {line(A, p0), line(A, p1), line(p0, p1)};
  if (S->sub_type == 3) {
    const std::vector<Stroke> fill = fill_strokes(A, p0, p1);
    shape.insert(shape.end(), fill.begin(), fill.end());
  }
  return emit(R, next, *S, shape);
}

// Serves both circle and dot; the sub_type, not the type, decides what is drawn inside the
// outline.
int stroke_circle_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 3 && S->type != 4) {
    log_info("INFO : Symbol type (%d) is not CIRCLE or DOT\n", S->type);
    return -1;
  }
  const P2 c = {S->position.x, S->position.y};
  const double r = S->diam * 0.5;
  std::vector<Stroke> shape = {arc(c, r, 0, kFullArc)};
  if (S->sub_type == 3) {
    // The fill is nine inner circles at tenths of the radius, so with r = 5 they run from 0.5 to
    // 4.5.
    for (int k = 1; k <= 9; ++k) shape.push_back(arc(c, r * 0.1 * k, 0, kFullArc));
  } else if (S->sub_type == 5) {
    // The fractions pair up as opposite points: 45 and 225 degrees for the first line, 135 and 315
    // for the second.
    double t[4] = {0.125, 0.625, 0.375, 0.875}, p[8];
    const double centre[3] = {c.x, c.y, 0};
    eval_circle_points(centre, r, 0, kCircleTurn, 4, t, 2, 1, p);
    shape.push_back(line({p[0], p[1]}, {p[2], p[3]}));
    shape.push_back(line({p[4], p[5]}, {p[6], p[7]}));
  } else if (S->sub_type == 6) {
    // One more circle at half the radius.
    shape.push_back(arc(c, r * 0.5, 0, kFullArc));
  }
  return emit(R, next, *S, shape);
}

namespace {

// Two diameters of the circle of the symbol's length round its position, at
// the given fractions of a turn.
int stroke_two_diameters(gco_dimension2 *R, int &next, const gco_dim2_term_symbol &S,
                         const double t[4]) {
  double p[8];
  const double centre[3] = {S.position.x, S.position.y, 0};
  eval_circle_points(centre, S.length, 0, kCircleTurn, 4, t, 2, 1, p);
  return emit(R, next, S, {line({p[0], p[1]}, {p[2], p[3]}), line({p[4], p[5]}, {p[6], p[7]})});
}

} // namespace

int stroke_cross_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 2) {
    log_info("INFO : Symbol type (%d) is not CROSS symbol\n", S->type);
    return -1;
  }
  // Fractions for the diagonals, at 45 and 135 degrees.
  const double t[4] = {0.125, 0.625, 0.375, 0.875};
  return stroke_two_diameters(R, next, *S, t);
}

int stroke_plus_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 8) {
    log_info("INFO : Symbol type (%d) is not PLUS symbol\n", S->type);
    return -1;
  }
  // Fractions for the horizontal and the vertical diameter.
  const double t[4] = {0, 0.5, 0.25, 0.75};
  return stroke_two_diameters(R, next, *S, t);
}

int stroke_square_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int symbol) {
  const gco_dim2_term_symbol *S = symbol_at(D, symbol);
  if (!S) return -1;
  if (S->type != 9) {
    log_info("INFO : Symbol type (%d) is not SQUARE symbol\n", S->type);
    return -1;
  }
  const double x = S->position.x, y = S->position.y, r = S->diam * 0.5;
  // A filled square is drawn as ten nested outlines. With r = 5 the half sides run 5, 4.5 and so
  // on down to 0.5, which makes 40 lines. The symbol's angle is not used, so the sides stay
  // parallel to the axes.
  const int k = S->sub_type == 3 ? 10 : 1;
  std::vector<Stroke> shape;
  for (int i = 0; i < k; ++i) {
    const double d = (k - i) * r / k;
    log_debug("INFO : square dist(orig) = %f, new (%f) - (%d of %d)\n", r, d, i, k);
    shape.push_back(line({x - d, y + d}, {x + d, y + d}));
    shape.push_back(line({x + d, y + d}, {x + d, y - d}));
    shape.push_back(line({x + d, y - d}, {x - d, y - d}));
    shape.push_back(line({x - d, y - d}, {x - d, y + d}));
  }
  return emit(R, next, *S, shape);
}

// Strokes the symbols carried by one graphic of the source D. The index graphic refers to D, while
// next is the write position in R and moves past whatever is added.
int stroke_dim2_symbol(gco_dimension2 *R, int &next, const gco_dimension2 *D, int graphic) {
  if (!R || !D || !D->graphics || graphic < 0 || graphic >= D->ngraphics || !D->graphics[graphic])
    return -1;
  const gco_dim2_graphics *g = D->graphics[graphic];
  for (int i = 0; g->term_symbols && i < g->nsymbols; ++i) {
    const int k = g->term_symbols[i];
    const gco_dim2_term_symbol *S = symbol_at(D, k);
    if (!S) {
      // A bad index costs only that symbol; the remaining ones are still stroked.
      log_error("ERROR: graphics %d names symbol %d of %d - not stroked\n", graphic, k,
                D->nsymbols);
      continue;
    }
    // A symbol with graphics of its own is already drawn, and stroking it would draw it twice.
    if (S->ngraphics != 0) {
      log_info("INFO : Symbol %d is already graphics (ngra = %d)\n", k, S->ngraphics);
      continue;
    }
    int rc = 0;
    switch (S->type) {
      case 1:
      case 13:
        rc = stroke_arrow_symbol(R, next, D, k);
        break;
      case 2:
        rc = stroke_cross_symbol(R, next, D, k);
        break;
      case 3:
      case 4:
        rc = stroke_circle_symbol(R, next, D, k);
        break;
      case 5:
        rc = stroke_triangle_symbol(R, next, D, k);
        break;
      case 8:
        rc = stroke_plus_symbol(R, next, D, k);
        break;
      case 9:
        rc = stroke_square_symbol(R, next, D, k);
        break;
      default:
        log_info("INFO : Unsupported termination symbol %d type %d for stroking\n", k, S->type);
        break;
    }
    // Only a stroke that ran out of memory stops the annotation.
    if (rc == -2) return -1;
  }
  return 0;
}

// Appends to R in two rounds, lines first and the rest after, each graphic followed by its stroked
// symbols. On failure it returns -1 and what was appended so far stays in R.
int stroke_copy_dim2_graphics(const gco_dimension2 *D, gco_dimension2 *R) {
  if (!D || !R) return -1;
  if (D->ngraphics <= 0 || !D->graphics) return 0;
  std::vector<int> lines, others;
  int nlsymbols = 0;
  for (int i = 0; i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (!g) continue;
    // Placing these lines first means that they are already in R when the symbols of the other
    // graphics look for a line end to shorten.
    if ((g->type == 0 || g->type == 2) && g->sub_type == 0) {
      lines.push_back(i);
      log_debug("INFO : Leader/Dim line[%d] = %d\n", static_cast<int>(lines.size()) - 1, i);
    } else {
      others.push_back(i);
      log_debug("INFO : graphics %d is type %d\n", i, g->type);
    }
    if (g->type == 2) nlsymbols += g->nsymbols;
  }
  log_debug("     : No of dim2 graphics = %d\n", D->ngraphics);
  log_debug("     : No of dim2 leaders/dim_lines = %d\n", static_cast<int>(lines.size()));
  log_debug("     : No of dim2 leaders symbols = %d\n", nlsymbols);
  if (nlsymbols > D->nsymbols) log_debug("nlsymbols = %d, nsymbols = %d\n", nlsymbols, D->nsymbols);

  // Writing starts behind what R already holds, so earlier graphics such as stroked text are kept.
  int next = R->ngraphics;
  // Slots for the lines are reserved together. Symbol strokes placed between them grow the array
  // further, so next stays behind ngraphics until the last line is done.
  if (grow_dim2_graphics(R, static_cast<int>(lines.size())) != 0) return -1;
  for (int i : lines) {
    const gco_dim2_graphics *g = D->graphics[i];
    auto *copy = static_cast<gco_dim2_graphics *>(std::calloc(1, sizeof(gco_dim2_graphics)));
    if (!copy) {
      log_error("ERROR: malloc failed for leaders\n");
      return -1;
    }
    // The copy is zeroed, so its symbol list stays empty and its sub_type is 0, which
    // find_line_end requires.
    copy->type = g->type;
    copy->dim_graphics.dim_line = g->dim_graphics.dim_line;
    copy->visible = g->visible;
    copy->colour = g->colour;
    copy->line_font = g->line_font;
    copy->line_density = g->line_density;
    copy->line_width = g->line_width;
    log_debug("INFO : processing leader/dim_line %d (%d), igra = %d\n", i, g->type, next);
    // The line must be in R and next past it before its symbols are stroked, because the arrow and
    // triangle strokers search below next for the line to shorten.
    R->graphics[next++] = copy;
    if (g->nsymbols > 0 && stroke_dim2_symbol(R, next, D, i) != 0) return -1;
  }
  for (int i : others) {
    // By now next equals ngraphics, so growing by one gives exactly the slot for this copy.
    if (grow_dim2_graphics(R, 1) != 0) return -1;
    gco_dim2_graphics *copy = copy_dimension2_graphics(D->graphics[i]);
    if (!copy) {
      log_error("ERROR: malloc failed for others\n");
      return -1;
    }
    // The symbols are drawn as graphics of their own; the rendered copy has
    // no symbol records for the list to name.
    std::free(copy->term_symbols);
    copy->term_symbols = nullptr;
    copy->nsymbols = 0;
    R->graphics[next++] = copy;
    // The count is read from the source, as the copy's own has just been cleared.
    if (D->graphics[i]->nsymbols > 0 && stroke_dim2_symbol(R, next, D, i) != 0) return -1;
  }
  log_debug("     : Dim2s after symbol stroking\n");
  if (debug_switch) dump_dimension2(R);
  return 0;
}

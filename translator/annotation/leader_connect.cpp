// Leader repairs: a leader stops where it meets the text frame instead of
// running into the text (its end away from the symbol it is anchored at is
// cut back), and an annotation with leaders or dimension lines but no
// terminator symbols gets its arrows. Coordinates are 2-D in the annotation
// plane; symbol angles are degrees.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_geometry.h"
#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

const double kPi = 4 * std::atan(1.0);
constexpr double kCoincide = 0.001;

struct P2 {
  double x, y;
};

bool coincide(P2 a, double x, double y) {
  return std::fabs(a.x - x) < kCoincide && std::fabs(a.y - y) < kCoincide;
}

bool is_leader_line(const gco_dim2_graphics *g) { return g && g->type == 2 && g->sub_type == 0; }

// The four values a graphic is compared on: a line's ends, or an arc's first
// four values (its origin, then its radius and start angle) read as two points.
void compared_ends(const gco_dim2_graphics *g, P2 &first, P2 &second) {
  if (g->sub_type == 1) {
    const gco_dim2_arc &a = g->dim_graphics.dim_arc;
    first = {a.origin.x, a.origin.y};
    second = {a.radius, a.start_angle};
    return;
  }
  const gco_dim2_line &l = g->dim_graphics.dim_line;
  first = {l.start.x, l.start.y};
  second = {l.end.x, l.end.y};
}

// 1 when S touches one of the two points, 2 when E does, else -1.
int touching_end(P2 S, P2 E, P2 a, P2 b) {
  if (coincide(S, a.x, a.y) || coincide(S, b.x, b.y)) return 1;
  if (coincide(E, a.x, a.y) || coincide(E, b.x, b.y)) return 2;
  return -1;
}

// The anchored end of leader L by the dimension lines, the leader's own
// symbol, the symbol lines and the other leaders, in that order: 1 (S), 2
// (E) or -1.
int anchored_end(const gco_dimension2 *D, int L, P2 S, P2 E, int ns) {
  bool has_dimension = false;
  for (int i = 0; i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (!g || g->type != 0) continue;
    has_dimension = true;
    if (g->nsymbols < 1) continue;
    P2 a, b;
    compared_ends(g, a, b);
    const int end = touching_end(S, E, a, b);
    if (end != -1) return end;
  }
  const gco_dim2_graphics *leader = D->graphics[L];
  if (!has_dimension && leader->nsymbols == 1 && leader->term_symbols && D->nsymbols >= 1) {
    const int k = leader->term_symbols[0];
    if (k >= 0 && k < D->nsymbols && D->term_symbols && D->term_symbols[k]) {
      const gco_point2 &p = D->term_symbols[k]->position;
      if (coincide(S, p.x, p.y)) return 1;
      if (coincide(E, p.x, p.y)) return 2;
    }
  }
  int b = -1;
  for (int i = 0; ns > 0 && i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (!g || g->type != 3 || g->sub_type != 0) continue;
    const gco_dim2_line &l = g->dim_graphics.dim_line;
    const int end = touching_end(S, E, {l.start.x, l.start.y}, {l.end.x, l.end.y});
    if (end != -1) b = end;
  }
  if (b != -1) return b;
  int leaders = 0;
  for (int i = 0; i < D->ngraphics; ++i) leaders += is_leader_line(D->graphics[i]) ? 1 : 0;
  if (leaders <= 1) {
    log_debug("INFO : leader (%d) - unable to match symbol end\n", L);
    return -1;
  }
  log_debug("INFO : leader (%d) - unable to match symbol end, trying leader connect\n", L);
  for (int i = 0; i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (i == L || !is_leader_line(g)) continue;
    const gco_dim2_line &l = g->dim_graphics.dim_line;
    const int end = touching_end(S, E, {l.start.x, l.start.y}, {l.end.x, l.end.y});
    if (end != -1) return end;
  }
  log_debug("INFO : leader (%d) - unable to select leader end\n", L);
  return -1;
}

bool inside(const double *x, P2 p) { return x[0] < p.x && p.x < x[2] && x[1] < p.y && p.y < x[5]; }

// Moves the ends that lie inside the extents by the clearance along the
// leader, from E towards S: the end last moved (1, 2) or 0.
int adjust_overlap(gco_dim2_line &l, const double *extents, double c, double a) {
  if (std::fabs(c) <= 1e-4) return 0;
  const P2 S = {l.start.x, l.start.y}, E = {l.end.x, l.end.y};
  const double sx = S.x > E.x + 1e-5 ? -1 : 1, sy = S.y > E.y + 1e-5 ? -1 : 1;
  int result = 0;
  if (inside(extents, S)) {
    l.start.x -= std::cos(a) * sx * c;
    l.start.y -= std::sin(a) * sy * c;
    result = 1;
  }
  if (inside(extents, E)) {
    l.end.x -= std::cos(a) * sx * c;
    l.end.y -= std::sin(a) * sy * c;
    result = 2;
  }
  return result;
}

gco_string *segment_string(const gco_dim2_line &l) {
  const double points[6] = {l.start.x, l.start.y, 0.0, l.end.x, l.end.y, 0.0};
  return create_string(303, points, 304);
}

// Crosses the leader with one frame curve; on a crossing the cut end moves to
// the first point. The status of the attempt; found tells whether it moved.
int cut_at(gco_dim2_line &l, void *frame, int kind, int b, int L, int index, bool &found) {
  found = false;
  gco_string *P = segment_string(l);
  if (!P) return -1;
  int count = 0;
  double *on_leader = nullptr, *on_frame = nullptr;
  const int status =
      intersect_curves(P, GCO_STRING, frame, kind, 0.001, &count, &on_leader, &on_frame);
  if (status == 0 && count >= 1 && on_leader) {
    std::vector<double> points(3 * static_cast<size_t>(count));
    if (eval_string_points(P, count, on_leader, 0, points.data()) == 0) {
      for (int i = 0; i < count; ++i)
        log_debug("INFO : intersection pt of leader (%d) and frame (%d) is (%f %f)\n", L, index,
                  points[3 * i], points[3 * i + 1]);
      gco_point2 &end = b == 1 ? l.end : l.start;
      end = gco_point2{points[0], points[1]};
      found = true;
    }
  }
  std::free(on_leader);
  std::free(on_frame);
  free_string(&P);
  return status;
}

// The cut against every frame graphic of the kind: the last status (lines)
// or that of the first crossing (arcs).
int cut_at_frames(gco_dimension2 *D, gco_dim2_line &l, int f, int b, int L) {
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  int result = 0;
  for (int i = 0; i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (!g || g->type != 4 || g->sub_type != f) continue;
    bool found = false;
    if (f == 0) {
      gco_string *frame = segment_string(g->dim_graphics.dim_line);
      result = frame ? cut_at(l, frame, GCO_STRING, b, L, i, found) : -1;
      free_string(&frame);
      continue;
    }
    const gco_dim2_arc &a = g->dim_graphics.dim_arc;
    const double centre[3] = {a.origin.x, a.origin.y, 0};
    gco_conic *arc = create_conic(200, centre, a.radius, a.start_angle, a.end_angle, identity);
    result = arc ? cut_at(l, arc, GCO_CONIC, b, L, i, found) : -1;
    free_conic(&arc);
    if (found) return result;
  }
  return result;
}

// A new terminator symbol of the text's size and colour at a line end.
gco_dim2_term_symbol *new_arrow(double h, int colour, int location, double angle, gco_point2 at) {
  auto *s = static_cast<gco_dim2_term_symbol *>(std::calloc(1, sizeof(gco_dim2_term_symbol)));
  if (!s) return nullptr;
  s->type = 1;
  s->sub_type = 2;
  s->location = location;
  s->visible = 'y';
  s->length = s->diam = h / 3.0;
  s->angle = angle;
  s->colour = s->int_colour = colour;
  s->line_font = 1;
  s->line_density = 1;
  s->line_width = -1.0;
  s->position = at;
  return s;
}

bool append_int(int *&list, int &n, int value) {
  auto *grown = static_cast<int *>(std::realloc(list, sizeof(int) * (static_cast<size_t>(n) + 1)));
  if (!grown) return false;
  grown[n++] = value;
  list = grown;
  return true;
}

// Appends a symbol at the start (r 1) or end (r 2) of a line graphic and
// names it in the graphic's list: false without memory.
bool add_line_symbol(gco_dimension2 *D, gco_dim2_graphics *g, int r, double h, int colour) {
  const gco_dim2_line &l = g->dim_graphics.dim_line;
  const double d = std::atan2(l.end.y - l.start.y, l.end.x - l.start.x) * 180 / kPi;
  gco_dim2_term_symbol *s = new_arrow(h, colour, r, r == 1 ? d : d + 180, r == 1 ? l.start : l.end);
  auto *grown = static_cast<gco_dim2_term_symbol **>(std::realloc(
      D->term_symbols, sizeof(gco_dim2_term_symbol *) * (static_cast<size_t>(D->nsymbols) + 1)));
  if (!s || !grown) {
    std::free(s);
    if (grown) D->term_symbols = grown;
    return false;
  }
  D->term_symbols = grown;
  if (!append_int(g->term_symbols, g->nsymbols, D->nsymbols)) {
    std::free(s);
    return false;
  }
  D->term_symbols[D->nsymbols++] = s;
  return true;
}

double plane_distance(P2 a, gco_point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The leader-mode choices: 0 none, 1 start, 2 end, per leader.
std::vector<int> leader_choices(const gco_dimension2 *D, const std::vector<int> &leaders, P2 T) {
  const size_t n = leaders.size();
  std::vector<double> ds(n), de(n);
  for (size_t i = 0; i < n; ++i) {
    const gco_dim2_line &l = D->graphics[leaders[i]]->dim_graphics.dim_line;
    ds[i] = plane_distance(T, l.start);
    de[i] = plane_distance(T, l.end);
  }
  std::vector<int> r(n, 0);
  auto each_leader = [&] {
    for (size_t i = 0; i < n; ++i) r[i] = de[i] > ds[i] ? 2 : 1;
  };
  if (n == 1) {
    log_debug("INFO : nleaders = %d, dists = %f, diste = %f\n", 1, ds[0], de[0]);
    each_leader();
    return r;
  }
  auto log_dists = [&] {
    for (size_t i = 0; i < n; ++i)
      log_debug("INFO : leader = %d, dists = %f, diste = %f\n", static_cast<int>(i), ds[i], de[i]);
  };
  log_dists();
  double dmin = 1e20;
  int k = 0;
  for (size_t i = 0; i < n; ++i) {
    dmin = std::min(dmin, std::min(ds[i], de[i]));
    k += ds[i] < 0.01 || de[i] < 0.01 ? 1 : 0;
  }
  bool chain = k == 1;
  if (k == 0) {
    log_dists();
    int k2 = 0;
    for (size_t i = 0; i < n; ++i)
      k2 += std::fabs(ds[i] - dmin) < 0.01 || std::fabs(de[i] - dmin) < 0.01 ? 1 : 0;
    chain = k2 == 1;
  }
  if (!chain) {
    each_leader();
    return r;
  }
  if (de[n - 1] > ds[0])
    r[n - 1] = 2;
  else
    r[0] = 1;
  return r;
}

std::string finding(const char *format, int a, int b = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

} // namespace

int connect_dim2_leaders(gco_dimension2 *D, int L, const double extents[8], double clearance) {
  if (!D || !D->graphics || L < 0 || L >= D->ngraphics || !is_leader_line(D->graphics[L])) return 0;
  gco_dim2_line &l = D->graphics[L]->dim_graphics.dim_line;
  const P2 S = {l.start.x, l.start.y}, E = {l.end.x, l.end.y};
  const double dx = E.x - S.x;
  const double a = dx == 0 ? kPi / 2 : std::atan(std::fabs((E.y - S.y) / dx));
  int f = -1, ns = 0;
  for (int i = 0; i < D->ngraphics; ++i) {
    const gco_dim2_graphics *g = D->graphics[i];
    if (!g) continue;
    if (g->type == 3) ++ns;
    if (g->type == 4 && f == -1) {
      f = g->sub_type;
      if (f != 0 && f != 1) break;
    }
  }
  int result = 0;
  if (f != 0 && f != 1) {
    log_debug("INFO : unsupported frame subtype (%d)\n", f);
    if (std::fabs(clearance) < 1e-5) return 0;
    result = adjust_overlap(l, extents, clearance, a);
  } else {
    const int b = anchored_end(D, L, S, E, ns);
    result = b == -1 ? adjust_overlap(l, extents, clearance, a) : cut_at_frames(D, l, f, b, L);
    if (b != -1 && f == 1 && result == 0) return 0;
  }
  if (result != 0)
    log_debug("INFO : leader (%d) overlapping frame - adjusted (end=%d, ang=%f)\n", L, result, a);
  return result;
}

int add_dim2_leader_symbols(gco_dimension2 *D, int &counter, int true_dim) {
  if (!D) return 0;
  if (D->nsymbols > 0) {
    log_dim2_error(finding("GCO_ID=   , expecting dim2->nsymbols = 0 (%d) ", D->nsymbols).c_str(),
                   counter);
    return -1;
  }
  const Gco_char_block2 *t0 = D->ntext > 0 && D->text ? D->text[0] : nullptr;
  const gco_dim2_stxt *s0 = t0 && t0->nstxt > 0 && t0->stxt ? t0->stxt[0] : nullptr;
  if (!s0) {
    log_dim2_error("GCO_ID=   , dim2->text[0] has no sub-text - no symbols added", counter);
    return 0;
  }
  const double h = s0->params.height;
  const int colour = s0->params.colour;
  if (true_dim < 0) true_dim = (D->dim_type >= 0 && D->dim_type <= 3) || D->dim_type == 10;
  int added = 0;
  if (true_dim) {
    const int m = D->dim_type == 1 ? 1 : 2;
    for (int i = 0; D->graphics && i < D->ngraphics; ++i) {
      gco_dim2_graphics *g = D->graphics[i];
      if (!g || g->type != 0) continue;
      if (g->sub_type != 0) {
        log_dim2_error(finding("GCO_ID=   , dim2->graphics[%d]->sub_type (%d) not yet supported "
                               "for symbol termination",
                               i, g->sub_type)
                           .c_str(),
                       counter);
        continue;
      }
      for (int r = 1; r <= m; ++r) {
        if (!add_line_symbol(D, g, r, h, colour)) return added;
        ++added;
      }
    }
    return added;
  }
  std::vector<int> leaders;
  for (int i = 0; D->graphics && i < D->ngraphics; ++i)
    if (is_leader_line(D->graphics[i])) leaders.push_back(i);
  if (leaders.empty()) {
    log_dim2_error("GCO_ID=   , dim2->graphics contains no leaders - no symbols added", counter);
    return 0;
  }
  const std::vector<int> r = leader_choices(D, leaders, {t0->origin.x, t0->origin.y});
  for (size_t i = 0; i < leaders.size(); ++i) {
    if (r[i] == 0) continue;
    if (!add_line_symbol(D, D->graphics[leaders[i]], r[i], h, colour)) return added;
    ++added;
  }
  return added;
}

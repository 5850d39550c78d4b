// The consistency check's terminator symbols: a usable size and colour, and
// the end of the graphics record each sits on, with that end's angle.
#include <cmath>

#include "dim_check.h"
#include "rk_geo_curve.h"
#include "rk_shell.h"

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

int finding(int &mods, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The separate declaration above carries the format attribute, so the compiler checks each call's
// arguments against its format. Text past 255 characters is cut by vsnprintf.
int finding(int &mods, const char *format, ...) {
  char message[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  return log_dim2_error(message, mods);
}

bool near(const gco_point2 &p, double x, double y) {
  return std::fabs(p.x - x) < 1e-4 && std::fabs(p.y - y) < 1e-4;
}

// The ends and end directions (degrees) of a line or arc graphic: false for
// another kind.
bool graphic_ends(const gco_dim2_graphics *G, int g, double ends[4], double &d1, double &d2,
                  int &mods) {
  if (G->sub_type == 0) {
    const gco_dim2_line &L = G->dim_graphics.dim_line;
    ends[0] = L.start.x, ends[1] = L.start.y, ends[2] = L.end.x, ends[3] = L.end.y;
    // A line from (0, 0) to (10, 0) gives d1 = 0 and d2 = 180. As d2 is not wrapped, it can reach
    // 360.
    d1 = std::atan2(L.end.y - L.start.y, L.end.x - L.start.x) * kDegrees;
    d2 = d1 + 180;
    return true;
  }
  if (G->sub_type == 1) {
    const gco_dim2_arc &A = G->dim_graphics.dim_arc;
    const double centre[3] = {A.origin.x, A.origin.y, 0};
    // The samples just inside each end stand in for the tangent: the chord from the sample at
    // 0.005 to the one at 0 gives d1, the chord from 0.995 to 1 gives d2.
    const double t[4] = {0, 0.005, 0.995, 1};
    double q[8];
    eval_circle_points(centre, A.radius, A.start_angle, A.end_angle, 4, t, 2, 1, q);
    log_debug("INFO : Arc (2d) points are (%f %f) (%f %f)    (%f %f) (%f %f)\n", q[0], q[1], q[2],
              q[3], q[4], q[5], q[6], q[7]);
    log_debug("INFO : Arc points are (%f %f) (%f %f)    (%f %f) (%f %f)\n", q[0], q[1], q[2], q[3],
              q[4], q[5], q[6], q[7]);
    ends[0] = q[0], ends[1] = q[1], ends[2] = q[6], ends[3] = q[7];
    d1 = std::atan2(q[1] - q[3], q[0] - q[2]) * kDegrees;
    d2 = std::atan2(q[7] - q[5], q[6] - q[4]) * kDegrees;
    return true;
  }
  finding(mods,
          "GCO_ID=   , dim2->graphics[%d]->sub_type (%d) not yet supported for symbol "
          "termination",
          g, G->sub_type);
  return false;
}

bool append_symbol_index(gco_dim2_graphics *G, int i) {
  // A null array or a count not above 0 starts a new list. If realloc fails, the old array and
  // count stay as they were.
  const int n = G->nsymbols > 0 && G->term_symbols ? G->nsymbols : 0;
  auto *grown =
      static_cast<int *>(std::realloc(G->term_symbols, sizeof(int) * static_cast<size_t>(n + 1)));
  if (!grown) return false;
  grown[n] = i;
  G->term_symbols = grown;
  G->nsymbols = n + 1;
  return true;
}

} // namespace

// Returns how many symbols were attached. Each symbol goes to the first graphic, in index order,
// with an end within 1e-4 of its position in x and y.
int check_dim2_term_symbols(gco_dimension2 *dim2, int true_dim, int &mods) {
  int attached = 0;
  const gco_dim2_stxt *s0 = dim_stxt(dim2, 0, 0);
  const gco_dim2_graphics *g0 = dim_graphic(dim2, 0);
  for (int i = 0; i < dim2->nsymbols; ++i) {
    gco_dim2_term_symbol *S = dim_symbol(dim2, i);
    if (!S) continue;
    // One vanishing dimension resets both: a text height of 3.0 gives length and diam 1.0. Without
    // a first sub-text the size stays.
    if ((std::fabs(S->length) < 1e-5 || std::fabs(S->diam) < 1e-5) && s0) {
      S->length = S->diam = s0->params.height / 3.0;
      finding(mods, "GCO_ID=   , dim2->term_symbols[%d] - invalid length (0.0)", i);
    }
    if (g0 && S->colour != g0->colour) {
      S->colour = S->int_colour = g0->colour;
      finding(mods, "GCO_ID=   , dim2->term_symbols[%d]->colour different from graphic lines", i);
    }
    for (int g = 0; g < dim2->ngraphics; ++g) {
      gco_dim2_graphics *G = dim_graphic(dim2, g);
      if (!G || (true_dim && G->type != 0)) continue;
      double ends[4], d1 = 0, d2 = 0;
      if (!graphic_ends(G, g, ends, d1, d2, mods)) continue;
      if (!near(S->position, ends[0], ends[1]) && !near(S->position, ends[2], ends[3])) continue;
      if (!append_symbol_index(G, i)) break;
      const bool dim_line = G->type == 0;
      // The first symbol attached takes d1 and location 1. Once one is attached, a further symbol
      // on a type 0 graphic takes d2 and location 2; on other types it takes d1 and 1.
      const double angle = dim_line && attached > 0 ? d2 : d1;
      const int location = dim_line && attached > 0 ? 2 : 1;
      ++attached;
      // Compared before the assignment, so that the message can still show the old angle. Smaller
      // differences are stored without a finding.
      if (std::fabs(angle - S->angle) > 1e-4)
        finding(mods, "GCO_ID=   , dim2->term_symbols[%d]->angle (%f) changed to %f", i, S->angle,
                angle);
      S->angle = angle;
      S->location = location;
      finding(mods, "GCO_ID=   , dim2->graphics[%d] assigned term_symbol (%d)", g, i);
      break;
    }
  }
  return attached;
}

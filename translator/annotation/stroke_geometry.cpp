// Stroked annotation geometry: the graphics of a rendered annotation (lines,
// arcs and filled faceted solids in the plane of its first text block) as the
// meshes of its markups. Polylines go to the text LOD of the main markup or
// the leader LOD of the leader markup; triangles always to the leader LOD of
// the markup they are written to. Which markup a piece goes to depends on the
// kind of graphic and, for flat-to-screen annotations, on the run's leader mode.
//
// Graphics come from the file: non-finite or non-positive arc values are
// reported and skipped like non-finite lines, one arc never yields more than
// kArcPointLimit points, and a filled graphic must name a faceted solid of
// the block whose polygons name its own vertices.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "kgl.h"
#include "kot.h"
#include "kvf.h"
#include "rk_annotation.h"
#include "rk_geo_surface.h"
#include "rk_options.h"
#include "rk_shell.h"

namespace {

// The most points one arc graphic yields (twice more for its end points).
constexpr int kArcPointLimit = 20000;

// Values of a graphic's type, which decides the markup it goes to. They are compared with numbers
// stored in the annotation, so they must not be renumbered.
enum {
  GRAPHIC_LEADER = 2,
  GRAPHIC_SYMBOL = 3,
  GRAPHIC_FRAME = 4,
  GRAPHIC_RENDER = 11,
  GRAPHIC_STROKED_CHAR = 12
};
// Values of sub_type, which tells which member of dim_graphics is filled; write_graphics tests it
// before a line, arc or solid is read.
enum { SUB_LINE = 0, SUB_ARC = 1, SUB_CONIC = 2, SUB_PCURVE = 3, SUB_FSOL = 4 };
enum { DIM_GDT = 10 };

// Both integers are passed even when the format uses fewer, which printf-style calls ignore. A
// format with other conversions, such as %s, must call log_info directly.
void trace(const char *format, int a = 0, int b = 0) {
  if (debug_trace_switch) log_info(format, a, b);
}

// The common guard for an index: a null body, a missing array or an index out of range gives null,
// the same as an empty entry, so callers test one result.
const gco_dim2_graphics *graphic(const gco_dimension2 *body, int i) {
  return body && body->graphics && i >= 0 && i < body->ngraphics ? body->graphics[i] : nullptr;
}

// The shape is created on first use, so an assembly that receives no geometry gets no shape from
// here.
kotGroup *shape_group(kvfAssembly *assembly) {
  if (!assembly->shape) kvfAssemblyCreateShape(assembly);
  return assembly->shape->meshGroup;
}

// Borrowed pointers to the caller's arrays, good for the duration of one call.
struct frame {
  const double *T, *c0, *c1, *c2;
};

// Where a piece of a graphic goes: the leader markup or the main markup;
// skipped when the flat-to-screen test leaves it out.
struct target {
  kvfFile *file;
  kvfAssembly *assembly;
  kglMarkup *markup, *leader;
  int index;
  bool fts; // only the flat-to-screen leader pieces, all into the leader markup
};

// Writes one segment of two points. With fts set, a piece that fails the test is dropped;
// otherwise it goes to the main markup with leader flag 0. Pieces that pass are marked visible as
// leader and written with flag 1.
void write_piece(const target &t, const gco_dimension2 *body, int i, float (*points)[3]) {
  if (t.fts) {
    if (!_pmi_stroke_is_fts_leader_render(t.leader, body, i)) return;
  } else if (!_pmi_stroke_is_leader_render(t.leader, body, i)) {
    _pmi_stroke_write_vertex_data(t.file, t.assembly, t.markup, &points[0][0], 2, 0);
    return;
  }
  pmi_visibility_mark_leader(t.index);
  _pmi_stroke_write_vertex_data(t.file, t.assembly, t.leader, &points[0][0], 2, 1);
}

// The caller has checked that the graphic exists and is a line. The test for finite values comes
// before the transform so that no NaN or infinity reaches the vertices.
void write_line(const target &t, const frame &f, const gco_dimension2 *body, int i) {
  const gco_dim2_line &l = body->graphics[i]->dim_graphics.dim_line;
  if (!is_finite_value(l.start.x) || !is_finite_value(l.start.y) || !is_finite_value(l.end.x) ||
      !is_finite_value(l.end.y)) {
    log_error("DIMENSION2 [%d] - graphics[%d] dim line start/end points (infinite values)\n",
              t.index, i);
    return;
  }
  float p[2][3];
  _pmi_stroke_transformPoint3D(l.start.x, l.start.y, 0, f.T, f.c0, f.c1, f.c2, p[0]);
  _pmi_stroke_transformPoint3D(l.end.x, l.end.y, 0, f.T, f.c0, f.c1, f.c2, p[1]);
  write_piece(t, body, i, p);
}

bool arc_values_usable(const gco_dim2_arc &a) {
  return is_finite_value(a.origin.x) && is_finite_value(a.origin.y) && is_finite_value(a.radius) &&
         is_finite_value(a.start_angle) && is_finite_value(a.end_angle) && a.radius > 0;
}

// Each pair of neighbouring points is written as a polyline of its own, so n points give n - 1
// segments and an empty result writes nothing.
void write_arc(const target &t, const frame &f, const gco_dimension2 *body, int i) {
  if (!arc_values_usable(body->graphics[i]->dim_graphics.dim_arc)) {
    log_error("DIMENSION2 [%d] - graphics[%d] dim arc centre/radius/angles (infinite values)\n",
              t.index, i);
    return;
  }
  double *xs = nullptr, *ys = nullptr;
  int n = 0;
  _pmi_stroke_calculate_arc_points(&xs, &ys, &n, body, i);
  for (int k = 0; k + 1 < n; ++k) {
    float p[2][3];
    _pmi_stroke_transformPoint3D(xs[k], ys[k], 0, f.T, f.c0, f.c1, f.c2, p[0]);
    _pmi_stroke_transformPoint3D(xs[k + 1], ys[k + 1], 0, f.T, f.c0, f.c1, f.c2, p[1]);
    write_piece(t, body, i, p);
  }
  // The arrays are malloc memory handed over by the calculation; they are still null when it gave
  // up, which free accepts.
  std::free(xs);
  std::free(ys);
}

// Solids are filled areas, so the outline-only option leaves them out before any triangulation is
// done.
void write_fsol(const target &t, const frame &f, gco_data *slots, const gco_dimension2 *body,
                int i) {
  if (writer_options.outline_pmi_only) return;
  double *points = nullptr;
  const int m = _pmi_stroke_calculate_fsol_points(slots, body, i, &points);
  if (m >= 3) {
    std::vector<float> corners(static_cast<size_t>(m) * 3);
    for (int k = 0; k < m; ++k)
      _pmi_stroke_transformPoint3D(points[3 * k], points[3 * k + 1], points[3 * k + 2], f.T, f.c0,
                                   f.c1, f.c2, &corners[3 * k]);
    // Only symbols are sent to the leader markup, and only if there is one; other filled graphics,
    // such as stroked characters, stay in the main markup.
    const bool to_leader = t.leader && body->graphics[i]->type == GRAPHIC_SYMBOL;
    // The points come in groups of three, one group per triangle, with no sharing between them: m
    // = 9 gives triangles starting at points 0, 3 and 6.
    for (int k = 0; k < m / 3; ++k) {
      if (to_leader) pmi_visibility_mark_leader(t.index);
      _pmi_stroke_write_triangle_data(t.file, t.assembly, to_leader ? t.leader : t.markup,
                                      corners.data(), 3 * k, to_leader ? 1 : 0);
    }
  }
  std::free(points);
}

// Both entry points call this first; write_graphics reads body->ngraphics without a test of its
// own and relies on it.
bool zero_graphics(const gco_dimension2 *body, int index) {
  if (body && body->ngraphics > 0 && body->graphics) return false;
  log_error("DIMENSION2 [%d] - zero graphic entity found\n", index);
  return true;
}

// Reports the graphic and returns, so the remaining graphics of the annotation are still written.
void unsupported(int sub_type, int index) {
  if (sub_type == SUB_CONIC)
    log_error("DIMENSION2 [%d] - graphic sub type - CONIC not supported\n", index);
  else if (sub_type == SUB_PCURVE)
    log_error("DIMENSION2 [%d] - graphic sub type - PCURVE not supported\n", index);
  else
    log_error("DIMENSION2 [%d] - graphic sub type - unexpected type\n", index);
}

void write_graphics(const target &t, const frame &f, gco_data *slots, const gco_dimension2 *body) {
  for (int i = 0; i < body->ngraphics; ++i) {
    const gco_dim2_graphics *g = graphic(body, i);
    if (!g) continue;
    switch (g->sub_type) {
      case SUB_LINE:
        write_line(t, f, body, i);
        break;
      case SUB_ARC:
        write_arc(t, f, body, i);
        break;
      case SUB_FSOL:
        // The leader-only entry passes null for slots, so this test also keeps write_fsol from
        // looking up an entity without a block.
        if (!t.fts) write_fsol(t, f, slots, body, i);
        break;
      default:
        unsupported(g->sub_type, t.index);
    }
  }
}

// The corners of the polygon's first loop, when all name vertices of the
// solid: the count, else 0.
int polygon_corners(const gco_fsol_poly &poly, int positions, const int **corners) {
  if (poly.nloops == 0 || !poly.loops || poly.loops[0] < 1) return 0;
  const int c = poly.loops[0];
  for (int k = 0; k < c; ++k)
    if (poly.loops[1 + k] < 0 || poly.loops[1 + k] >= positions) return 0;
  *corners = poly.loops + 1;
  return c;
}

} // namespace

int is_finite_value(double x) { return std::isfinite(x) ? 1 : 0; }

int _is_stroke_leader(kglMarkup *leader, const gco_dimension2 *body, int i) {
  const gco_dim2_graphics *g = graphic(body, i);
  const int result = leader && g && g->type == GRAPHIC_RENDER ? 1 : 0;
  trace("_is_stroke_leader <<<< %d\n", result);
  return result;
}

// With a leader markup, everything goes to it except rendered text, stroked characters and the
// frames of DIM_GDT annotations. A frame of type 4 thus gives 0 when dim_type is 10 and 1 for
// another dim_type.
int _pmi_stroke_is_leader_render(kglMarkup *leader, const gco_dimension2 *body, int i) {
  const gco_dim2_graphics *g = graphic(body, i);
  if (!leader || !g) return 0;
  if (body->dim_type == DIM_GDT && g->type == GRAPHIC_FRAME) return 0;
  return g->type == GRAPHIC_RENDER || g->type == GRAPHIC_STROKED_CHAR ? 0 : 1;
}

// The option fts_leaders chooses the rule: 2 keeps no piece, 1 keeps frames and symbols plus
// leaders when there is a leader markup, and other values follow the ordinary leader test.
int _pmi_stroke_is_fts_leader_render(kglMarkup *leader, const gco_dimension2 *body, int i) {
  const gco_dim2_graphics *g = graphic(body, i);
  switch (writer_options.fts_leaders) {
    case 2:
      return 0;
    case 1:
      if (!g) return 0;
      return g->type == GRAPHIC_FRAME || g->type == GRAPHIC_SYMBOL ||
                     (g->type == GRAPHIC_LEADER && leader)
                 ? 1
                 : 0;
    default:
      return _pmi_stroke_is_leader_render(leader, body, i);
  }
}

void _pmi_stroke_calculate_arc_points(double **xs, double **ys, int *n, const gco_dimension2 *body,
                                      int i) {
  *xs = *ys = nullptr;
  *n = 0;
  const gco_dim2_graphics *g = graphic(body, i);
  // The checks are repeated here because the function can be called without write_arc. The outputs
  // stay null and 0 on each early return.
  if (!g || !arc_values_usable(g->dim_graphics.dim_arc)) return;
  const gco_dim2_arc &arc = g->dim_graphics.dim_arc;
  trace("_pmi_stroke_calculate_arc_points >>>> %d\n", i);
  // atan(1) is a quarter of pi, so this is a full turn in radians.
  const double full = 8 * std::atan(1.0);
  double a0 = arc.start_angle, a1 = arc.end_angle;
  // Moves a negative start up by one turn and takes the end along if it would fall behind. From
  // -pi/2 to pi/2 becomes 3pi/2 to 5pi/2, still half a turn.
  if (a0 < 0) {
    a0 += full;
    if (a0 > a1) a1 += full;
  }
  // An end of exactly 0 is also raised, so an arc from 0 to 0 becomes a full circle, while equal
  // positive angles give a span of 0 and no points.
  if (a1 <= 0) {
    a1 += full;
    if (a1 > a0 + full) a0 += full;
  }
  const double u = general_options.unit_factor > 0 ? general_options.unit_factor : 1.0;
  // The angle whose tangent is 1/u over the radius, so a segment is about 1/u long whatever the
  // radius. With u = 1 and radius 10 the step is about 0.0997.
  const double step = std::atan(1 / u / arc.radius);
  if (a0 > a1) a1 += full;
  // The whole steps that fit between the angles. For half a turn at step 0.0997 this is 31.
  const double span = std::fabs(std::trunc((a1 - a0) / step));
  // A step that underflows to 0 makes the quotient infinite or NaN and ends here, before the
  // conversion to int. Arcs shorter than one step yield no points either.
  if (!std::isfinite(span) || !(step > 0) || span < 1) return;
  int count = static_cast<int>(kArcPointLimit);
  if (span > kArcPointLimit)
    log_warn("DIMENSION2 arc graphics[%d] needs %g points - cut at %d\n", i, span, kArcPointLimit);
  else
    count = static_cast<int>(span);
  // The two extra cells are for the points added after the loop.
  double *x = static_cast<double *>(std::malloc((count + 2) * sizeof(double)));
  double *y = static_cast<double *>(std::malloc((count + 2) * sizeof(double)));
  if (!x || !y) {
    std::free(x);
    std::free(y);
    return;
  }
  double a = a0;
  bool ended = true;
  for (int k = 0; k < count; ++k) {
    x[k] = arc.origin.x + arc.radius * std::cos(a0 + k * step);
    y[k] = arc.origin.y + arc.radius * std::sin(a0 + k * step);
    // This running sum only guards the end. The points use a0 + k * step, so rounding does not
    // build up in them.
    a += step;
    if (a > a1) {
      log_warn(" arc offset angle [%d] > end angle - truncate\n", static_cast<int>(a));
      count = k + 1;
      ended = false;
      break;
    }
  }
  // Adds the point after the last whole step and then the exact end, so the arc meets its end
  // angle. In the half-turn example the 31 points become 33. If the count was cut at the limit,
  // the final segment spans all that is left of the arc.
  if (ended && a1 > a0 + count * step) {
    const double last = a0 + count * step;
    x[count] = arc.origin.x + arc.radius * std::cos(last);
    y[count] = arc.origin.y + arc.radius * std::sin(last);
    x[count + 1] = arc.origin.x + arc.radius * std::cos(a1);
    y[count + 1] = arc.origin.y + arc.radius * std::sin(a1);
    count += 2;
  }
  *xs = x;
  *ys = y;
  *n = count;
  trace("_pmi_stroke_calculate_arc_points <<<< %d\n", count);
}

// Returns the number of points, a multiple of 3, in malloc memory that the caller frees; 0 goes
// with a null pointer. The coordinates are those of the solid, not yet transformed.
int _pmi_stroke_calculate_fsol_points(gco_data *slots, const gco_dimension2 *body, int i,
                                      double **points) {
  *points = nullptr;
  const gco_dim2_graphics *g = graphic(body, i);
  if (!g) return 0;
  const int id = g->dim_graphics.dim_fsol;
  trace("_pmi_stroke_calculate_fsol_points >>>> %d\n", id);
  // The id comes from the annotation, so the slot's status, type and body are tested before the
  // cast.
  gco_data *slot = view_slot(slots, id);
  if (!slot || slot->status < 0 || !slot->header || slot->header->type != GCO_FSOL || !slot->body) {
    log_debug("FSOL graphic [%d] names entity %d, not a faceted solid of the block\n", i, id);
    return 0;
  }
  gco_fsol *fsol = static_cast<gco_fsol *>(slot->body);
  int kind = get_facet_attr_kind(slot);
  if (kind == 2) {
    log_error("FSOL type 2 - with Material UV data - not supported\n");
    kind = 1;
  }
  // Solids without a facet attribute kind hold general polygons and are cut into triangles first;
  // the other kinds are read as they are.
  if (kind <= 0 && triangulate_fsol_polygons(fsol) != 0) {
    log_warn("triangulating FCETSOL GCO Id %d, face omitted\n", id);
    return 0;
  }
  // The kind is asked for again because the local value was changed from 2 to 1 above. For kind 2
  // a third of nverts bounds the indices: with nverts 12, only 0 to 3 are accepted.
  const int positions = get_facet_attr_kind(slot) == 2 ? fsol->nverts / 3 : fsol->nverts;
  std::vector<double> out;
  for (int p = 0; fsol->polys && p < fsol->npolys; ++p) {
    const int *v = nullptr;
    const int c = polygon_corners(fsol->polys[p], positions, &v);
    // After triangulation anything without exactly three corners is left out, which includes
    // polygons that polygon_corners rejected.
    if (kind <= 0 && c != 3) continue;
    // Reads the corners as a strip in which each corner from the third on closes a triangle: 5
    // corners give (0,1,2), (1,2,3) and (2,3,4), so 9 points. Fewer than three give none.
    for (int l = 0; l + 2 < c; ++l)
      for (int k = 0; k < 3; ++k)
        for (int axis = 0; axis < 3; ++axis)
          out.push_back(static_cast<float>(fsol->verts[3 * v[l + k] + axis]));
  }
  const int n = static_cast<int>(out.size() / 3);
  trace("_pmi_stroke_calculate_fsol_points <<<< %d\n", n);
  if (n == 0) return 0;
  *points = static_cast<double *>(std::malloc(out.size() * sizeof(double)));
  if (!*points) return 0;
  std::copy(out.begin(), out.end(), *points);
  return n;
}

// points holds count times three floats, already transformed. A single point or a null markup
// writes nothing.
void _pmi_stroke_write_vertex_data(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                                   const float *points, int count, int leader) {
  if (count <= 1 || !markup) return;
  trace("_pmi_stroke_write_vertex_data >>>> %d %d\n", count, leader);
  std::vector<kotVertex *> vertices(count);
  for (int k = 0; k < count; ++k)
    vertices[k] =
        kvfAssemblyAddVertex(file, assembly, 0, points + 3 * k, nullptr, nullptr, nullptr);
  // Leader value 1 selects LOD 0 and other values LOD 1, which keeps leader lines and text lines
  // apart.
  kotLod *lod = kglMarkupFindLod(markup, leader == 1 ? 0 : 1, 1);
  kotObject *object = kotLodGetObject(lod, file->currentAppearance, 0);
  kotObjectAddPolyline(shape_group(assembly), object, count, vertices.data());
  kvfAssemblyAddMarkup(file, assembly, markup);
  trace("_pmi_stroke_write_vertex_data <<<<\n");
}

// first counts points, not floats or triangles: the third triangle has first = 6 and starts at
// float 18. leader changes only the trace text here; the LOD is 0 in both cases.
void _pmi_stroke_write_triangle_data(kvfFile *file, kvfAssembly *assembly, kglMarkup *markup,
                                     const float *points, int first, int leader) {
  if (!markup) return;
  if (debug_trace_switch)
    log_info("_pmi_stroke_write_triangle_data - %s \n", leader ? "Leader" : "Text");
  kotLod *lod = kglMarkupFindLod(markup, 0, 1);
  kotObject *object = kotLodGetObject(lod, file->currentAppearance, 0);
  kotVertex *v[3];
  for (int k = 0; k < 3; ++k)
    v[k] = kvfAssemblyAddVertex(file, assembly, 0, points + 3 * (first + k), nullptr, nullptr,
                                nullptr);
  kotObjectAddListTriangle(shape_group(assembly), object, v[0], v[1], v[2]);
  kvfAssemblyAddMarkup(file, assembly, markup);
  trace("_pmi_stroke_write_triangle_data <<<<\n");
}

// The four direction and origin arrays are not copied, so they must stay valid until this returns.
// markup receives what the leader tests turn down.
void _pmi_stroke_create_3D_pnts(gco_data *slots, kvfFile *file, kvfAssembly *assembly,
                                kglMarkup *markup, kglMarkup *leader, int index,
                                const gco_dimension2 *body, const double T[3], const double c0[3],
                                const double c1[3], const double c2[3]) {
  trace("_pmi_stroke_create_3D_pnts >>>> %d\n", index);
  if (zero_graphics(body, index)) return;
  write_graphics({file, assembly, markup, leader, index, false}, {T, c0, c1, c2}, slots, body);
  trace("_pmi_stroke_create_3D_pnts <<<< \n");
}

void _pmi_stroke_create_3D_pnts_leaderOnly(kvfFile *file, kvfAssembly *assembly, kglMarkup *leader,
                                           int index, const gco_dimension2 *body, const double T[3],
                                           const double c0[3], const double c1[3],
                                           const double c2[3]) {
  trace("_pmi_stroke_create_3D_pnts_leaderOnly >>>> %d\n", index);
  if (zero_graphics(body, index)) return;
  // The leader takes both markup places and the fts flag is set, so no piece can reach a main
  // markup. Solids are left out in this mode, which is why null is enough for the slots.
  write_graphics({file, assembly, leader, leader, index, true}, {T, c0, c1, c2}, nullptr, body);
  trace("_pmi_stroke_create_3D_pnts_leaderOnly <<<<\n");
}

// Transform of annotation entities. Annotations are drawn in a plane: their
// angles do not turn with the instance (only a recomputed direction does),
// and their 2-D values move as points of the model's xy plane.
#include <cmath>
#include <cstring>
#include <vector>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double matrix_scale(const double *M) { return std::sqrt(M[0] * M[0] + M[3] * M[3] + M[6] * M[6]); }

} // namespace

double wrap_angle_degrees(double angle) {
  if (angle > 360.0) angle -= 360.0;
  if (angle > 180.0) angle -= 180.0;
  if (angle > 179.0) angle = 0.0;
  return angle;
}

double wrap_angle_radians(double angle) { return angle > 2.0 * kPi ? angle - 2.0 * kPi : angle; }

double recompute_angle_degrees(const double *M, double angle) {
  double d[3] = {std::cos(angle * kPi / 180.0), std::sin(angle * kPi / 180.0), 0.0};
  vec_times_matrix(d, M);
  vec_normalise_len(d);
  const double x_axis[3] = {1.0, 0.0, 0.0};
  const double result = vec_angle(d, x_axis) * 180.0 / kPi;
  // A direction along +x whose y rounds below zero would come out as 360: the
  // same direction, kept at 0 so that a move and its inverse give the angle back.
  return d[1] < 0 && result > 0 ? 360.0 - result : result;
}

void transform_point_2d(const double *M, double *x, double *y) {
  double p[3] = {*x, *y, 0.0};
  vec_times_matrix(p, M);
  *x = p[0] + M[9];
  *y = p[1] + M[10];
}

int transform_text_frame(const double *M, double origin[3], double orient[3][3]) {
  const double s = matrix_scale(M);
  if (s <= 0) return -1;
  double w[3];
  for (int i = 0; i < 3; ++i)
    w[i] = orient[i][0] * origin[0] + orient[i][1] * origin[1] + orient[i][2] * origin[2];
  vec_times_matrix(w, M);
  vector_add(w, M + 9, w);
  double next[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      next[i][j] = (M[i] * orient[0][j] + M[3 + i] * orient[1][j] + M[6 + i] * orient[2][j]) / s;
  for (int j = 0; j < 3; ++j) {
    origin[j] = w[0] * next[0][j] + w[1] * next[1][j] + w[2] * next[2][j];
    for (int i = 0; i < 3; ++i) orient[i][j] = next[i][j];
  }
  return 0;
}

namespace {

double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// x with m.x = b (m times the column x), by Cramer's rule; false when m is singular.
bool solve3(const double m[3][3], const double b[3], double x[3]) {
  const double d = det3(m);
  if (!std::isfinite(d) || std::fabs(d) < 1e-300) return false;
  for (int k = 0; k < 3; ++k) {
    double c[3][3];
    std::memcpy(c, m, sizeof c);
    for (int i = 0; i < 3; ++i) c[i][k] = b[i];
    x[k] = det3(c) / d;
  }
  return true;
}

} // namespace

int transform_text(const double *M, gco_text **body) {
  if (!body || !*body) return -1;
  gco_text *text = *body;
  // orient becomes A^T.orient, the scale left in it.
  double next[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      next[i][j] =
          M[i] * text->orient[0][j] + M[3 + i] * text->orient[1][j] + M[6 + i] * text->orient[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) text->orient[i][j] = next[i][j];
  // The text stands at orient.origin, so the move t enters the origin through the new frame's
  // inverse. For a frame that is a rotation that is t.orient; a scaled or mirrored frame needs
  // the true inverse, or a scaled instance would carry its texts away (and a move and its
  // inverse would not bring them back).
  double shift[3];
  if (!solve3(text->orient, M + 9, shift))
    for (int j = 0; j < 3; ++j)
      shift[j] = M[9] * next[0][j] + M[10] * next[1][j] + M[11] * next[2][j];
  double *o = &text->origin.x;
  for (int j = 0; j < 3; ++j) o[j] += shift[j];
  return 0;
}

namespace {

// The first text block of an annotation, whose frame its graphics are drawn
// in; null when it has none.
const Gco_char_block2 *first_text(const gco_dimension2 *d) {
  for (int i = 0; d->text && i < d->ntext; ++i)
    if (d->text[i]) return d->text[i];
  return nullptr;
}

// A point (x, y) of the plane of the frame text: taken at the text's depth,
// moved with the text's frame, and read back in the moved frame.
void transform_frame_point(const double *M, const Gco_char_block2 *frame, double *x, double *y) {
  double point[3] = {*x, *y, frame->origin.z};
  double orient[3][3];
  std::memcpy(orient, frame->orient, sizeof orient);
  if (transform_text_frame(M, point, orient) != 0) return;
  *x = point[0];
  *y = point[1];
}

// The entity a graphic names, when it is a live entity of the type the
// graphic says; otherwise the graphic is left as it is, with a warning.
template <class T>
T *named_body(gco_block *block, int owner, int id, int type) {
  T *body = gco_live_body<T>(block, id, type);
  if (!body)
    log_warn("DIM2 [%d] - graphic names gco id %d, which is no %s entity; left as it is\n", owner,
             id, gco_entity_kind_word(type));
  return body;
}

void transform_fsol_points(const double *M, const Gco_char_block2 *frame, gco_fsol *fsol) {
  for (int i = 0; fsol->verts && i < fsol->nverts; ++i) {
    double *p = fsol->verts + 3 * i;
    if (i < 3) log_debug("Fsol pt[%d] = (%f %f %f [%f])\n", i, p[0], p[1], p[2], 0.0);
    transform_frame_point(M, frame, &p[0], &p[1]);
    p[2] = 0.0;
    if (i < 3) log_debug("Fsol pt[%d] (transformed = (%f %f %f [%f])\n", i, p[0], p[1], p[2], 0.0);
  }
}

void transform_dim2_graphic(const double *M, gco_block *block, int owner,
                            const Gco_char_block2 *frame, gco_dim2_graphics *g) {
  gco_dim2_geometry &x = g->dim_graphics;
  switch (g->sub_type) {
    case 0:
      // Without a text there is no frame: the line stays.
      if (!frame) return;
      transform_frame_point(M, frame, &x.dim_line.start.x, &x.dim_line.start.y);
      transform_frame_point(M, frame, &x.dim_line.end.x, &x.dim_line.end.y);
      return;
    case 1:
      if (frame) transform_frame_point(M, frame, &x.dim_arc.origin.x, &x.dim_arc.origin.y);
      x.dim_arc.radius *= matrix_scale(M);
      return;
    case 2:
      if (auto *conic = named_body<gco_conic>(block, owner, x.dim_conic, GCO_CONIC)) {
        double turned[9];
        matrix_multiply(&conic->orient[0][0], M, turned);
        std::memcpy(conic->orient, turned, sizeof turned);
      }
      return;
    case 3:
      if (gco_data *slot = gco_live_slot(block, x.dim_pcurve, GCO_PCURVE); slot && slot->body)
        transform_pcurve(M, reinterpret_cast<gco_pcurve **>(&slot->body));
      else
        named_body<gco_pcurve>(block, owner, x.dim_pcurve, GCO_PCURVE);
      return;
    case 4:
      if (!frame) return;
      if (auto *fsol = named_body<gco_fsol>(block, owner, x.dim_fsol, GCO_FSOL))
        transform_fsol_points(M, frame, fsol);
      return;
    default:
      return;
  }
}

void transform_dim2_text(const double *M, const gco_dimension2 *d, Gco_char_block2 *t) {
  const double x = t->origin.x, y = t->origin.y;
  if (d->dim_type == 9 && d->sub_type == 0) {
    transform_point_2d(M, &t->origin.x, &t->origin.y);
    t->params.base_angle = wrap_angle_radians(t->params.base_angle);
  } else {
    transform_text_frame(M, &t->origin.x, t->orient);
  }
  t->orientation_relative_to = 2;
  const double s = matrix_scale(M), dx = t->origin.x - x, dy = t->origin.y - y;
  for (int i = 0; t->stxt && i < t->nstxt; ++i) {
    gco_dim2_stxt *sub = t->stxt[i];
    if (!sub) continue;
    sub->params.height *= s;
    sub->params.width *= s;
    if (sub->origin_in_use == 1) {
      sub->origin.x += dx;
      sub->origin.y += dy;
    }
  }
}

// The extents attribute: four (x, y) corners in the annotation's plane.
void transform_dim2_extents(const double *M, const gco_data &slot) {
  for (int row = 0; slot.attributes && row < slot.attributes->count; ++row) {
    attribute &a = slot.attributes->items[row];
    if (a.key != 444445 || a.value_type != 'd') continue;
    if (a.value_count == 8 && a.values)
      for (int k = 0; k < 8; k += 2) transform_point_2d(M, &a.values[k].d, &a.values[k + 1].d);
    return;
  }
}

// The gco id of the annotation that holds this one's linked semantic data,
// or -1.
int linked_annotation(gco_data *slots, int id) {
  int row = -1, n = 1, value = -1;
  if (find_attribute(slots, id, 30311, &row) != 0) return -1;
  if (slots[id].attributes->items[row].value_type != 'i') return -1;
  return get_int_attribute_values(slots, id, row, &n, &value) == 0 && n == 1 ? value : -1;
}

// One annotation and, through their links, the annotations holding its
// linked data; done marks those already moved, so a chain of links that
// returns to one of them ends there.
void transform_dim2_chain(const double *M, gco_block *block, int id, std::vector<char> &done) {
  gco_dimension2 *d = gco_live_body<gco_dimension2>(block, id, GCO_DIMENSION2);
  if (!d || done[id]) return;
  done[id] = 1;
  const Gco_char_block2 *frame = first_text(d);
  // The graphics are read in the frame as it was, before the texts move.
  Gco_char_block2 frame_before{};
  if (frame) frame_before = *frame;
  for (int i = 0; d->graphics && i < d->ngraphics; ++i)
    if (d->graphics[i])
      transform_dim2_graphic(M, block, id, frame ? &frame_before : nullptr, d->graphics[i]);
  const double s = matrix_scale(M);
  for (int i = 0; d->term_symbols && i < d->nsymbols; ++i) {
    gco_dim2_term_symbol *t = d->term_symbols[i];
    if (!t) continue;
    transform_point_2d(M, &t->position.x, &t->position.y);
    t->angle = recompute_angle_degrees(M, t->angle);
    log_debug("Transformed Dim angle = %f\n", t->angle);
    t->length *= s;
    t->diam *= s;
  }
  for (int i = 0; d->text && i < d->ntext; ++i)
    if (d->text[i]) transform_dim2_text(M, d, d->text[i]);
  d->dim_angle = wrap_angle_degrees(d->dim_angle);
  d->proj_angle = wrap_angle_degrees(d->proj_angle);
  const int linked = linked_annotation(block->slots, id);
  if (linked >= 0) {
    log_debug("DIM2 [%d] - has linked semantic data id =%d\n", id, linked);
    if (linked < block->count && done[linked])
      log_warn("DIM2 [%d] - linked annotation %d was moved already\n", id, linked);
    transform_dim2_chain(M, block, linked, done);
  }
  transform_dim2_extents(M, block->slots[id]);
}

} // namespace

int transform_dimension(const double *M, gco_data slot, int) {
  auto *d = static_cast<gco_dimension *>(slot.body);
  if (!d) return 0;
  const int slots = GCO_DIM_SLOTS_PER_VALUE * (d->nvals > 0 ? d->nvals : 0);
  auto move_texts = [M](gco_text **list, int n) {
    for (int i = 0; list && i < n; ++i) {
      if (!list[i]) continue;
      transform_point_2d(M, &list[i]->origin.x, &list[i]->origin.y);
      list[i]->params.base_angle = wrap_angle_radians(list[i]->params.base_angle);
    }
  };
  for (gco_text **list :
       {d->value_text, d->upper_tol_text, d->lower_tol_text, d->prefix, d->suffix})
    move_texts(list, slots);
  move_texts(d->text, GCO_DIM_FREE_TEXTS);
  d->dim_angle = wrap_angle_degrees(d->dim_angle);
  d->proj_angle = wrap_angle_degrees(d->proj_angle);
  auto move_lines = [M](gco_dim_line **lines, int n) {
    for (int i = 0; lines && i < n; ++i) {
      if (!lines[i]) continue;
      transform_point_2d(M, &lines[i]->start.x, &lines[i]->start.y);
      transform_point_2d(M, &lines[i]->end.x, &lines[i]->end.y);
    }
  };
  move_lines(d->dimline, d->ndimline);
  move_lines(d->extline, d->nextline);
  for (int i = 0; d->dimarc && i < d->ndimarc; ++i) {
    if (!d->dimarc[i]) continue;
    transform_point_2d(M, &d->dimarc[i]->origin.x, &d->dimarc[i]->origin.y);
    d->dimarc[i]->radius *= matrix_scale(M);
  }
  return 0;
}

int transform_dimension2(const double *M, gco_block *block, int id, int) {
  if (!block || id < 0 || id >= block->count) return 0;
  std::vector<char> done(static_cast<size_t>(block->count), 0);
  transform_dim2_chain(M, block, id, done);
  return 0;
}

int transform_xhatch(const double *M, gco_data slot) {
  auto *x = static_cast<gco_xhatch *>(slot.body);
  if (!x) return 0;
  // The hatch lines (degrees) turn, or mirror, with the plane; a line and its
  // reverse are one hatch direction.
  x->angle = wrap_angle_degrees(recompute_angle_degrees(M, x->angle));
  const double s = matrix_scale(M);
  for (int i = 0; x->graphics && i < x->ngraphics; ++i) {
    gco_dim2_graphics *g = x->graphics[i];
    if (!g) continue;
    gco_dim2_geometry &geo = g->dim_graphics;
    if (g->sub_type == 0) {
      transform_point_2d(M, &geo.dim_line.start.x, &geo.dim_line.start.y);
      transform_point_2d(M, &geo.dim_line.end.x, &geo.dim_line.end.y);
    } else if (g->sub_type == 1) {
      // The boundary arc keeps its angles; its radius follows the lines it
      // meets.
      transform_point_2d(M, &geo.dim_arc.origin.x, &geo.dim_arc.origin.y);
      geo.dim_arc.radius *= s;
    }
  }
  for (int i = 0; x->lines && i < x->nlines; ++i) {
    if (!x->lines[i]) continue;
    transform_point_2d(M, &x->lines[i]->start.x, &x->lines[i]->start.y);
    transform_point_2d(M, &x->lines[i]->end.x, &x->lines[i]->end.y);
  }
  return 0;
}

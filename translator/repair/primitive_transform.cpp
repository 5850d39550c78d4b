// Transform of primitive solids (type 29) and constructive solids (type 30).
// A primitive is a parametric description: its points and frames move, its
// dimension values scale and their expression texts are rewritten so that
// they still evaluate to the new values; a mirror exchanges and negates the
// values whose sense it reverses.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr int ROTATIONAL_SWEEP = 6;
constexpr int PIPE = 7;
constexpr int LINEAR_SWEEP = 8;
constexpr int PYRAMID = 9;
constexpr int PLANE = 10;
constexpr int CLOSED = 11;
constexpr int OFFSET = 12;
constexpr int PROJECTION = 13;
constexpr int VOLUME = 14;
constexpr int FACETED = 15;

// printf into a string with the C locale's decimal point, whatever the
// process locale: expression texts are read back by the CAD system.
std::string c_format(const char *format, ...) RK_PRINTF(1, 2);
std::string c_format(const char *format, ...) {
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  locale_t previous = c_locale ? uselocale(c_locale) : static_cast<locale_t>(0);
  char buffer[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (c_locale) uselocale(previous);
  return buffer;
}

char *new_text(const std::string &s) {
  char *t = static_cast<char *>(std::malloc(s.size() + 1));
  if (t) std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

bool between(double x, double lo, double hi) { return x > lo && x < hi; }

// Removes the first occurrence of the factor text when nothing around it
// makes it part of something longer; true when it was removed.
bool cancel_factor(std::string &work, const char *factor, const char *not_after) {
  const size_t at = work.find(factor);
  if (at == std::string::npos) return false;
  const size_t end = at + std::strlen(factor);
  if (at > 0 && work[at - 1] == '*') return false;
  if (end < work.size() && std::strchr(not_after, work[end])) return false;
  work.erase(at, end - at);
  return true;
}

// ---- the moves of a record's fields --------------------------------------------------

// The transform a record is moved by: points go to p.L + T, directions by R.
struct motion {
  const double *M, *R;
  double s;
  void point(double *p) const {
    vec_times_matrix(p, M);
    for (int i = 0; i < 3; ++i) p[i] += M[9 + i];
  }
  void direction(double *v) const { vec_times_matrix(v, R); }
  // An origin and two directions.
  void frame(double *origin, double *axis1, double *axis2) const {
    point(origin);
    direction(axis1);
    direction(axis2);
  }
  void frame9(double *f) const { frame(f, f + 3, f + 6); }
};

// A dimension value and its expression text.
struct pair_ref {
  double *value;
  char **text;
};

// The value times s, its expression text rewritten to match.
int scale_pair(pair_ref p, double s) {
  char *scaled = scale_expression_text(*p.text, *p.value, s);
  if (!scaled) return -1;
  std::free(*p.text);
  *p.text = scaled;
  *p.value *= s;
  return 0;
}

int scale_pairs(std::initializer_list<pair_ref> pairs, double s) {
  int result = 0;
  for (const pair_ref &p : pairs) result += scale_pair(p, s);
  return result;
}

// (x, X) and (y, Y) become (-y, Y*-1) and (-x, X*-1): a mirror reverses the
// sense of both and their order.
int exchange_and_negate(pair_ref a, pair_ref b) {
  char *first = scale_expression_text(*b.text, *b.value, -1.0);
  char *second = scale_expression_text(*a.text, *a.value, -1.0);
  if (!first || !second) {
    std::free(first);
    std::free(second);
    return -1;
  }
  const double x = *a.value;
  std::free(*a.text);
  std::free(*b.text);
  *a.text = first;
  *b.text = second;
  *a.value = -*b.value;
  *b.value = -x;
  return 0;
}

void negate3(double *v) {
  for (int i = 0; i < 3; ++i) v[i] = -v[i];
}

// Every record but the plane's starts with its feature info; sub-types 14
// and 15 hold an entity id, not a record.
bool starts_with_feature_info(int sub) {
  return sub >= 1 && sub <= GCO_PSOL_MAX_SUB_TYPE && sub != PLANE && sub != VOLUME &&
         sub != FACETED;
}

void move_feature_frame(const motion &m, void *record) {
  gco_feature_info *info = nullptr;
  std::memcpy(&info, record, sizeof info);
  if (info) m.frame(info->origin, info->axis1, info->axis2);
}

void move_contour_frame(const motion &m, gco_cont_def *contour) {
  if (contour) m.frame(contour->origin, contour->axis1, contour->axis2);
}

int move_prot(const motion &m, int sub, gco_prot *r, bool scaled) {
  m.point(r->point1);
  if (sub != 1) m.point(r->point2);
  if (!scaled) return 0;
  int result = scale_pairs({{&r->param1, &r->param1_expr}, {&r->param2, &r->param2_expr}}, m.s);
  if (sub == 3 || sub == 4) result += scale_pair({&r->param3, &r->param3_expr}, m.s);
  return result;
}

int move_ppipd(const motion &m, gco_ppipd *r, bool scaled) {
  m.point(r->origin);
  m.direction(r->axis_x);
  m.direction(r->axis_y);
  m.direction(r->axis_z);
  if (!scaled) return 0;
  int result = scale_pair({&r->value, &r->value_expr}, m.s);
  for (int i = 0; i < 3; ++i) result += scale_pair({&r->lengths[i], &r->length_exprs[i]}, m.s);
  return result;
}

int move_prswp(const motion &m, gco_prswp *r, bool scaled, bool mirrored) {
  move_contour_frame(m, r->contour);
  m.point(r->axis_origin);
  m.direction(r->axis_dir);
  const pair_ref first{&r->length1, &r->length1_expr}, second{&r->length2, &r->length2_expr};
  int result = scaled ? scale_pairs({first, second}, m.s) : 0;
  if (!mirrored) return result;
  // Turned the other way round the mirrored axis: from -end to -start.
  result += exchange_and_negate({&r->angle1, &r->angle1_expr}, {&r->angle2, &r->angle2_expr});
  return result + exchange_and_negate(first, second);
}

int move_ppipe(gco_ppipe *r, double s, bool scaled) {
  if (!scaled) return 0;
  const int result =
      scale_pairs({{&r->radius, &r->radius_expr}, {&r->inner_radius, &r->inner_radius_expr}}, s);
  r->tolerance *= s;
  return result;
}

int move_plswp(const motion &m, gco_plswp *r, bool scaled, bool mirrored) {
  move_contour_frame(m, r->contour);
  m.direction(r->direction);
  m.frame9(r->limit_plane1);
  m.frame9(r->limit_plane2);
  const pair_ref extent1{&r->length1, &r->length1_expr}, extent2{&r->length2, &r->length2_expr},
      third{&r->length3, &r->length3_expr}, fourth{&r->length4, &r->length4_expr};
  int result = scaled ? scale_pairs({extent1, extent2, third, fourth}, m.s) : 0;
  if (!mirrored) return result;
  // Swept the other way: the far end becomes the near one.
  negate3(r->direction);
  result += exchange_and_negate(extent1, extent2);
  for (int k = 0; k < 9; ++k) std::swap(r->limit_plane1[k], r->limit_plane2[k]);
  return result + exchange_and_negate(third, fourth);
}

void move_prmd(const motion &m, gco_prmd *r, bool mirrored) {
  m.point(r->origin);
  m.direction(r->axis1);
  m.direction(r->axis2);
  m.point(r->point);
  if (mirrored) negate3(r->axis1);
}

int move_pofst(double s, gco_pofst *r, bool scaled, bool mirrored) {
  const pair_ref first{&r->offset1, &r->offset1_expr}, second{&r->offset2, &r->offset2_expr};
  int result = scaled ? scale_pairs({first, second}, s) : 0;
  return mirrored ? result + exchange_and_negate(first, second) : result;
}

void move_pproj(const motion &m, gco_pproj *r) {
  m.direction(r->direction);
  m.point(r->origin);
  m.direction(r->axis1);
  m.direction(r->axis2);
}

// The record of a sub-type with one: its own fields, with their mirroring step.
int move_record(const motion &m, int sub, void *record, bool scaled, bool mirrored) {
  switch (sub) {
    case 1:
    case 3:
    case 4:
    case 5:
      return move_prot(m, sub, static_cast<gco_prot *>(record), scaled);
    case 2:
      return move_ppipd(m, static_cast<gco_ppipd *>(record), scaled);
    case ROTATIONAL_SWEEP:
      return move_prswp(m, static_cast<gco_prswp *>(record), scaled, mirrored);
    case PIPE:
      // A pipe has no mirroring step: its values keep their sense.
      return move_ppipe(static_cast<gco_ppipe *>(record), m.s, scaled);
    case LINEAR_SWEEP:
      return move_plswp(m, static_cast<gco_plswp *>(record), scaled, mirrored);
    case PYRAMID:
      move_prmd(m, static_cast<gco_prmd *>(record), mirrored);
      return 0;
    case OFFSET:
      return move_pofst(m.s, static_cast<gco_pofst *>(record), scaled, mirrored);
    case PROJECTION:
      move_pproj(m, static_cast<gco_pproj *>(record));
      return 0;
    default: // a closed primitive holds nothing but its entity
      return 0;
  }
}

int unsupported(const char *type_line, int sub_type) {
  log_error("Unsupported primitive type for transformation\n");
  log_error(type_line, sub_type);
  return -1;
}

int psol_entity_id(const gco_psol *psol) { return psol->value; }

gco_data *live_slot_of(gco_block *block, int id) {
  if (!block || !block->slots || id < 0 || id >= block->count || block->slots[id].status < 0 ||
      !block->slots[id].header)
    return nullptr;
  return &block->slots[id];
}

int type_at(gco_block *block, int id) {
  const gco_data *slot = live_slot_of(block, id);
  return slot ? slot->header->type : -1;
}

// Appends the ids that no earlier entry holds.
void add_ids(std::vector<int> &ids, const int *list, int n) {
  for (int i = 0; list && i < n; ++i)
    if (std::find(ids.begin(), ids.end(), list[i]) == ids.end()) ids.push_back(list[i]);
}

void add_contour_curves(std::vector<int> &ids, const gco_cont_def *contour) {
  for (int c = 0; contour && contour->sols && c < contour->sol_count; ++c) {
    const gco_cont_sol *sol = contour->sols[c];
    for (int d = 0; sol && sol->doms && d < sol->dom_count; ++d)
      if (const gco_cont_dom *dom = sol->doms[d]) add_ids(ids, dom->curves, dom->curve_count);
  }
}

// The entities a primitive's record names, each once, in record order.
std::vector<int> referred_ids(const gco_psol *psol) {
  std::vector<int> ids;
  const void *r = psol->record;
  if (!r) return ids;
  switch (psol->sub_type) {
    case PIPE: {
      const auto *pipe = static_cast<const gco_ppipe *>(r);
      add_ids(ids, pipe->curves, pipe->curve_count);
      break;
    }
    case PYRAMID: {
      const auto *pyramid = static_cast<const gco_prmd *>(r);
      add_ids(ids, pyramid->curves, pyramid->curve_count);
      break;
    }
    case CLOSED:
      add_ids(ids, &static_cast<const gco_pclos *>(r)->code, 1);
      break;
    case OFFSET:
      add_ids(ids, &static_cast<const gco_pofst *>(r)->code, 1);
      break;
    case PROJECTION:
      add_ids(ids, &static_cast<const gco_pproj *>(r)->code, 1);
      break;
    // The profile curves of a sweep are its own, as a pipe's centre line is:
    // they move with it, or the sweep would be rebuilt off its profile.
    case ROTATIONAL_SWEEP:
      add_contour_curves(ids, static_cast<const gco_prswp *>(r)->contour);
      break;
    case LINEAR_SWEEP:
      add_contour_curves(ids, static_cast<const gco_plswp *>(r)->contour);
      break;
    default:
      break;
  }
  return ids;
}

// ---- constructive solids ----------------------------------------------------------------

// The sub-types a constructive solid moves through their records.
bool moved_in_csg(int sub) {
  return (sub >= 1 && sub <= LINEAR_SWEEP) || (sub >= CLOSED && sub <= PROJECTION);
}

// One walk over a constructive solid: every entity it reaches moves once,
// however many nodes or primitives name it.
struct csg_walk {
  const double *M, *R;
  double s;
  gco_block *block;
  std::vector<int> moved;

  motion by() const { return {M, R, s}; }
  bool first_time(int id) {
    if (std::find(moved.begin(), moved.end(), id) != moved.end()) return false;
    moved.push_back(id);
    return true;
  }
  int curve(int id) { return first_time(id) ? transform_csg_curve(M, live_slot_of(block, id)) : 0; }
  int curves(const int *ids, int n) {
    int result = 0;
    for (int i = 0; ids && i < n; ++i) result += curve(ids[i]);
    return result;
  }
  int contour_curves(const gco_cont_def *contour) {
    std::vector<int> ids;
    add_contour_curves(ids, contour);
    return curves(ids.data(), static_cast<int>(ids.size()));
  }
  // The parametric surface a primitive names (through_face: or the surface
  // of the face it names).
  int surface(int primitive, int id, bool through_face) {
    if (through_face && type_at(block, id) == GCO_FACE) {
      const gco_face *face = static_cast<const gco_face *>(block->slots[id].body);
      id = face ? face->surfid : -1;
    }
    gco_data *slot = live_slot_of(block, id);
    if (!slot || slot->header->type != GCO_PSURFACE || !slot->body) {
      log_error("Error - primitive solid %d names no parametric surface with id %d\n", primitive,
                id);
      return -1;
    }
    return first_time(id) ? transform_psurface(M, reinterpret_cast<gco_psurface **>(&slot->body))
                          : 0;
  }
  int primitive(int id);
  int record(int id, gco_psol *psol);
};

int csg_walk::record(int id, gco_psol *psol) {
  const motion m = by();
  void *r = psol->record;
  switch (psol->sub_type) {
    case 1:
    case 3:
    case 4:
    case 5: {
      auto *rot = static_cast<gco_prot *>(r);
      m.point(rot->point1);
      if (psol->sub_type != 1) m.point(rot->point2);
      rot->param1 *= s;
      rot->param2 *= s;
      return 0;
    }
    case 2: {
      auto *box = static_cast<gco_ppipd *>(r);
      m.point(box->origin);
      m.direction(box->axis_x);
      m.direction(box->axis_y);
      m.direction(box->axis_z);
      box->value *= s;
      for (double &length : box->lengths) length *= s;
      return 0;
    }
    case ROTATIONAL_SWEEP: {
      auto *turn = static_cast<gco_prswp *>(r);
      const int result = contour_curves(turn->contour);
      move_contour_frame(m, turn->contour);
      m.point(turn->axis_origin);
      m.direction(turn->axis_dir);
      return result;
    }
    case PIPE: {
      auto *pipe = static_cast<gco_ppipe *>(r);
      // Inside a constructive solid the inner radius keeps its value.
      pipe->radius *= s;
      pipe->tolerance *= s;
      return curves(pipe->curves, pipe->curve_count);
    }
    case LINEAR_SWEEP: {
      auto *sweep = static_cast<gco_plswp *>(r);
      const int result = contour_curves(sweep->contour);
      move_contour_frame(m, sweep->contour);
      m.frame9(sweep->limit_plane1);
      m.frame9(sweep->limit_plane2);
      m.direction(sweep->direction);
      sweep->length1 *= s;
      sweep->length2 *= s;
      return result;
    }
    case CLOSED:
      return surface(id, static_cast<gco_pclos *>(r)->code, false);
    case OFFSET: {
      auto *offset = static_cast<gco_pofst *>(r);
      offset->offset1 *= s;
      offset->offset2 *= s;
      return surface(id, offset->code, true);
    }
    case PROJECTION: {
      auto *projection = static_cast<gco_pproj *>(r);
      move_pproj(m, projection);
      return surface(id, projection->code, false);
    }
    default:
      return unsupported(" type %d\n", psol->sub_type);
  }
}

int csg_walk::primitive(int id) {
  if (!first_time(id)) return 0;
  gco_data *slot = live_slot_of(block, id);
  if (!slot || slot->header->type != GCO_PSOL || !slot->body) {
    log_error("Error - constructive solid operand %d is not a primitive solid\n", id);
    return -1;
  }
  gco_psol *psol = static_cast<gco_psol *>(slot->body);
  switch (psol->sub_type) {
    case VOLUME:
      log_error("Unsupported primitive type for transformation\n");
      log_error(" type volume\n");
      return -1;
    case FACETED: {
      gco_fsol *fsol = gco_live_body<gco_fsol>(block, psol_entity_id(psol), GCO_FSOL);
      return fsol ? transform_fsol(0, M, fsol) : -1;
    }
    default:
      break;
  }
  if (!moved_in_csg(psol->sub_type)) return unsupported(" type %d\n", psol->sub_type);
  if (!psol->record) {
    log_error("Error - primitive solid %d has no record to transform\n", id);
    return -1;
  }
  return record(id, psol);
}

// The plane bounding a half-space node: turned by R, its origin scaled and
// moved, its distance recomputed.
void move_bounding_plane(const double *M, const double *R, double s, gco_plane *p) {
  double n[3] = {p->a, p->b, p->c};
  vec_times_matrix(p->org, R);
  vec_times_matrix(p->uvec, R);
  vec_times_matrix(p->vvec, R);
  vec_times_matrix(n, R);
  for (int i = 0; i < 3; ++i) p->org[i] = p->org[i] * s + M[9 + i];
  p->a = n[0];
  p->b = n[1];
  p->c = n[2];
  p->d = -(n[0] * p->org[0] + n[1] * p->org[1] + n[2] * p->org[2]);
}

int move_bounding_surface(csg_walk &walk, int id) {
  gco_data *slot = live_slot_of(walk.block, id);
  if (!slot || !slot->body || !walk.first_time(id)) return 0;
  if (slot->header->type == GCO_PSURFACE)
    return transform_psurface(walk.M, reinterpret_cast<gco_psurface **>(&slot->body));
  if (slot->header->type == GCO_PLANE)
    move_bounding_plane(walk.M, walk.R, walk.s, static_cast<gco_plane *>(slot->body));
  return 0;
}

} // namespace

char *scale_expression_text(const char *text, double value, double factor) {
  const bool debug = std::getenv("RKL_DEBUG") != nullptr;
  if (debug) {
    if (text)
      log_info("<FEAT> : Expression to be multiplied '%s' value %f factor %f \n", text, value,
               factor);
    else
      log_info("<FEAT> : Expression to be multiplied NULL value %f factor %f \n", value, factor);
  }
  std::string result;
  if (!text || !*text) {
    result = c_format("%.16g", factor * value);
  } else {
    std::string work = text;
    bool cancelled = false;
    if (between(factor, 1.9999, 2.0001))
      cancelled = cancel_factor(work, "*0.5", "0123456789");
    else if (between(factor, -1.0001, -0.9999))
      cancelled = cancel_factor(work, "*-1", ".,0123456789");
    const size_t equals = work.find('=');
    if (equals != std::string::npos)
      result =
          cancelled ? work.substr(equals + 1) : work.substr(0, equals) + c_format("*%g", factor);
    else
      result = cancelled ? work : "(" + work + ")" + c_format("*%g", factor);
  }
  if (debug) log_info("<FEAT> : Multiplied expression string '%s'\n", result.c_str());
  return new_text(result);
}

int transform_psol(const double *M, const double *R, double s, gco_psol *psol) {
  if (!psol) return -1;
  double det = 0;
  matrix3_determinant(M, &det);
  const bool scaled = std::fabs(s - 1.0) > 1e-4;
  const int sub = psol->sub_type;
  const motion m{M, R, s};
  if (psol->record && starts_with_feature_info(sub)) move_feature_frame(m, psol->record);
  if (sub >= 16 && sub <= 30) {
    log_warn("WARNING : Transformation of Feature Primitives not supported\n");
    log_warn(" type %d\n", sub);
    return 0;
  }
  if (sub == VOLUME || sub == FACETED) return 0;
  if (sub == PLANE || sub < 1 || sub > 30) return unsupported(" type %d\n", sub);
  if (!psol->record) {
    log_error("Error - primitive solid type %d has no record to transform\n", sub);
    return -1;
  }
  return move_record(m, sub, psol->record, scaled, det < 0);
}

int transform_psol_entity(gco_block *block, int id, const double *M, const double *R, double s,
                          double det) {
  gco_data *slot = live_slot_of(block, id);
  gco_psol *psol = slot ? static_cast<gco_psol *>(slot->body) : nullptr;
  if (!psol) return -1;
  const int result = transform_psol(M, R, s, psol);
  // The entities the record refers to follow; their results are not the
  // primitive's. A solid named there is not followed, so that records naming
  // each other cannot lead back here.
  for (const int ref : referred_ids(psol)) {
    const int type = type_at(block, ref);
    if (type == GCO_PSOL || type == GCO_CSOL)
      log_error("Error - primitive solid %d names solid %d, which does not move with it\n", id,
                ref);
    else if (type >= 0)
      transform_entity(block, ref, M, R, s, det);
  }
  return result;
}

int transform_csg_curve(const double *M, gco_data *slot) {
  if (!slot || !slot->header || !slot->body) return -1;
  switch (slot->header->type) {
    case GCO_CONIC:
      return rotate_conic_frame(M, static_cast<gco_conic *>(slot->body));
    case GCO_STRING:
      return transform_string(M, reinterpret_cast<gco_string **>(&slot->body));
    case GCO_PCURVE:
      return transform_pcurve(M, reinterpret_cast<gco_pcurve **>(&slot->body));
    default:
      return -1;
  }
}

int transform_csg_primitive(const double *M, const double *R, double s, int id, gco_block *block) {
  csg_walk walk{M, R, s, block, {}};
  return walk.primitive(id);
}

int transform_csol(const double *M, const double *R, double s, gco_csol *csol, gco_block *block) {
  if (!csol) return -1;
  csg_walk walk{M, R, s, block, {}};
  int result = 0;
  for (int k = 0; csol->nodes && k < csol->nnodes; ++k) {
    const int code = csol->nodes[3 * k], first = csol->nodes[3 * k + 1],
              second = csol->nodes[3 * k + 2];
    if (code < 4) {
      if (first > 0) result += walk.primitive(first);
      if (second > 0) result += walk.primitive(second);
    } else if (code == 4 || code == 5) {
      result += move_bounding_surface(walk, first);
      if (second > 0) result += walk.primitive(second);
    }
  }
  return result;
}

int transform_csol_entity(gco_block *block, int id, const double *M, const double *R, double s,
                          double det) {
  gco_data *slot = live_slot_of(block, id);
  gco_csol *csol = slot ? static_cast<gco_csol *>(slot->body) : nullptr;
  if (!csol) return -1;
  const int result = transform_csol(M, R, s, csol, block);
  // A mirror turns the half-space of a bounding surface to its other side.
  for (int k = 0; det < 0 && csol->nodes && k < csol->nnodes; ++k) {
    int &code = csol->nodes[3 * k];
    if (code == 4 || code == 5) code = 9 - code;
  }
  return result;
}

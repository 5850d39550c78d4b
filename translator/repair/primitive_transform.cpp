// Transform of primitive solids (type 29) and constructive solids (type 30).
// A primitive is a parametric description: its points and frames move, its
// dimension values scale and their expression texts are rewritten so that
// they still evaluate to the new values. The entity model holds only the
// pipe record so far; the other records are reported as not moved.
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

constexpr int PIPE = 7;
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

// A pair: the value times s, its expression text rewritten to match.
int scale_pair(double *value, char **text, double s) {
  char *scaled = scale_expression_text(*text, *value, s);
  if (!scaled) return -1;
  std::free(*text);
  *text = scaled;
  *value *= s;
  return 0;
}

int psol_entity_id(const gco_psol *psol) {
  int id = -1;
  std::memcpy(&id, &psol->record, sizeof id);
  return id;
}

int not_in_model(int sub_type) {
  log_error("Error - primitive solid type %d is not moved: its record is not in the entity model "
            "yet\n",
            sub_type);
  return -1;
}

int unsupported(const char *type_line, int sub_type) {
  log_error("Unsupported primitive type for transformation\n");
  log_error(type_line, sub_type);
  return -1;
}

// The feature frame of a primitive record: the model does not hold the
// feature info yet, so a record that carries one cannot be moved whole.
int move_feature_frame(const gco_psol *psol) {
  const void *info = nullptr;
  if (psol->record) std::memcpy(&info, psol->record, sizeof info);
  if (!info) return 0;
  log_error("Error - the feature frame of primitive solid type %d is not moved: the feature "
            "info is not in the entity model yet\n",
            psol->sub_type);
  return -1;
}

int scale_pipe(gco_ppipe *pipe, double s, bool expressions) {
  if (!pipe) return -1;
  if (!expressions) {
    pipe->radius *= s;
    pipe->tolerance *= s;
    return 0;
  }
  int result = scale_pair(&pipe->radius, &pipe->radius_expr, s);
  result += scale_pair(&pipe->inner_radius, &pipe->inner_radius_expr, s);
  pipe->tolerance *= s;
  return result;
}

gco_data *live_slot_of(gco_block *block, int id) {
  if (!block || id < 0 || id >= block->count || block->slots[id].status < 0 ||
      !block->slots[id].header)
    return nullptr;
  return &block->slots[id];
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

int move_bounding_surface(const double *M, const double *R, double s, gco_block *block, int id) {
  gco_data *slot = live_slot_of(block, id);
  if (!slot || !slot->body) return 0;
  if (slot->header->type == GCO_PSURFACE)
    return transform_psurface(M, reinterpret_cast<gco_psurface **>(&slot->body));
  if (slot->header->type == GCO_PLANE)
    move_bounding_plane(M, R, s, static_cast<gco_plane *>(slot->body));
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
      result = cancelled ? work.substr(equals + 1) : work.substr(0, equals) + c_format("*%g", factor);
    else
      result = cancelled ? work : "(" + work + ")" + c_format("*%g", factor);
  }
  if (debug) log_info("<FEAT> : Multiplied expression string '%s'\n", result.c_str());
  return new_text(result);
}

int transform_psol(const double *M, const double *, double s, gco_psol *psol) {
  if (!psol) return -1;
  double det = 0;
  matrix3_determinant(M, &det);
  const bool scaled = std::fabs(s - 1.0) > 1e-4;
  const int sub = psol->sub_type;
  int result = 0;
  if (sub != 10 && sub != VOLUME && sub != FACETED) result += move_feature_frame(psol);
  if (sub >= 16 && sub <= 30) {
    log_warn("WARNING : Transformation of Feature Primitives not supported\n");
    log_warn(" type %d\n", sub);
    return result;
  }
  if (sub == VOLUME || sub == FACETED) return result;
  if (sub == PIPE) {
    // A pipe has no mirroring step: its values keep their sense.
    if (scaled) result += scale_pipe(static_cast<gco_ppipe *>(psol->record), s, true);
    return psol->record ? result : -1;
  }
  if (sub == 10 || sub < 1 || sub > 30) return unsupported(" type %d\n", sub);
  return not_in_model(sub);
}

int transform_psol_entity(gco_block *block, int id, const double *M, const double *R, double s,
                          double det) {
  gco_data *slot = live_slot_of(block, id);
  gco_psol *psol = slot ? static_cast<gco_psol *>(slot->body) : nullptr;
  if (!psol) return -1;
  const int result = transform_psol(M, R, s, psol);
  // The entities the record refers to follow; their results are not the
  // primitive's. Only curves are followed, so a record naming a solid
  // cannot lead back here.
  const gco_ppipe *pipe =
      psol->sub_type == PIPE ? static_cast<const gco_ppipe *>(psol->record) : nullptr;
  for (int i = 0; pipe && pipe->curves && i < pipe->curve_count; ++i) {
    const gco_data *curve = live_slot_of(block, pipe->curves[i]);
    const int type = curve ? curve->header->type : -1;
    if (type == GCO_CONIC || type == GCO_STRING || type == GCO_PCURVE || type == GCO_COMP_CRV)
      transform_entity(block, pipe->curves[i], M, R, s, det);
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

int transform_csg_primitive(const double *M, const double *, double s, int id, gco_block *block) {
  gco_data *slot = live_slot_of(block, id);
  if (!slot || slot->header->type != GCO_PSOL || !slot->body) {
    log_error("Error - constructive solid operand %d is not a primitive solid\n", id);
    return -1;
  }
  gco_psol *psol = static_cast<gco_psol *>(slot->body);
  const int sub = psol->sub_type;
  switch (sub) {
    case PIPE: {
      gco_ppipe *pipe = static_cast<gco_ppipe *>(psol->record);
      if (!pipe) return -1;
      int result = 0;
      for (int i = 0; pipe->curves && i < pipe->curve_count; ++i)
        result += transform_csg_curve(M, live_slot_of(block, pipe->curves[i]));
      // Inside a constructive solid the inner radius keeps its value.
      return result + scale_pipe(pipe, s, false);
    }
    case VOLUME:
      log_error("Unsupported primitive type for transformation\n");
      log_error(" type volume\n");
      return -1;
    case FACETED: {
      gco_fsol *fsol = gco_live_body<gco_fsol>(block, psol_entity_id(psol), GCO_FSOL);
      return fsol ? transform_fsol(0, M, fsol) : -1;
    }
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 11: case 12: case 13:
      return not_in_model(sub);
    default:
      return unsupported(" type %d\n", sub);
  }
}

int transform_csol(const double *M, const double *R, double s, gco_csol *csol, gco_block *block) {
  if (!csol) return -1;
  // An entity that several nodes name moves once.
  std::vector<int> moved;
  auto first_time = [&](int id) {
    if (std::find(moved.begin(), moved.end(), id) != moved.end()) return false;
    moved.push_back(id);
    return true;
  };
  auto primitive = [&](int id) {
    return id > 0 && first_time(id) ? transform_csg_primitive(M, R, s, id, block) : 0;
  };
  int result = 0;
  for (int k = 0; csol->nodes && k < csol->nnodes; ++k) {
    const int code = csol->nodes[3 * k], first = csol->nodes[3 * k + 1],
              second = csol->nodes[3 * k + 2];
    if (code < 4) {
      result += primitive(first);
      result += primitive(second);
    } else if (code == 4 || code == 5) {
      if (first_time(first)) result += move_bounding_surface(M, R, s, block, first);
      result += primitive(second);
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

// Transform of annotation entities. Annotations are drawn in a plane: their
// angles do not turn with the instance (only a recomputed direction does),
// and their 2-D values move as points of the model's xy plane.
#include <cmath>

#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double matrix_scale(const double *M) { return std::sqrt(M[0] * M[0] + M[3] * M[3] + M[6] * M[6]); }

// The dimension and cross-hatch records are not in the model yet: the entity
// stays as read, and the caller learns it was not moved.
int record_not_in_model(const char *kind) {
  log_error("Error - %s entities cannot be transformed: the model holds no record for them\n",
            kind);
  return -1;
}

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
  return d[1] < 0 ? 360.0 - result : result;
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

int transform_text(const double *M, gco_text **body) {
  if (!body || !*body) return -1;
  gco_text *text = *body;
  // orient becomes A^T.orient, the scale left in it.
  double next[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      next[i][j] =
          M[i] * text->orient[0][j] + M[3 + i] * text->orient[1][j] + M[6 + i] * text->orient[2][j];
  double *o = &text->origin.x;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) text->orient[i][j] = next[i][j];
    o[j] += M[9] * next[0][j] + M[10] * next[1][j] + M[11] * next[2][j];
  }
  return 0;
}

int transform_dimension(const double *, gco_data, int) { return record_not_in_model("dimension"); }

int transform_dimension2(const double *, gco_block *, int, int) {
  return record_not_in_model("dimension2");
}

int transform_xhatch(const double *, gco_data) { return record_not_in_model("xhatch"); }

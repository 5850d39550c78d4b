// The least of the point-to-curve projection by record: conics and strings
// go to their projections; the Newton projection onto pcurves is not built
// yet, so a pcurve fails and says so.
#include "geometry_internal.h"
#include "rk_shell.h"

int project_point_to_pcurve(gco_pcurve *, const double *, double, double *, double *, double *) {
  log_error("Error - the Newton projection of points onto pcurves is not built\n");
  return -1;
}

int project_point_to_curve_record(void *record, int type, const double point[3], double tolerance,
                                  double foot[3], double *param, double *distance) {
  if (!record) return -1;
  switch (type) {
    case 2:
      return project_point_to_conic_tol_search(static_cast<const gco_conic *>(record), point,
                                               tolerance, foot, param, distance);
    case 3:
      return project_point_to_string_tol(static_cast<const gco_string *>(record), point, foot,
                                         param, distance);
    case 6:
      return project_point_to_pcurve(static_cast<gco_pcurve *>(record), point, tolerance, foot,
                                     param, distance);
    default:
      return -1;
  }
}

// Parametric trimming of surface entities for the pieces of a split face:
// each piece's surface copy is cut down to the part of the parameter box it
// covers. Analytic surfaces keep their whole parameterisation; parametric
// surfaces are cut by knot insertion, and swept and ruled surfaces through
// their defining curves.
#include <cstring>

#include "repair_internal.h"
#include "rk_shell.h"

namespace {

// A string generator is taken as one straight segment from its first point
// to its second; further points stay as they are.
int trim_string_generator(gco_string *string, double tstart, double tend) {
  if (!string || string->nsegs < 1 || !string->segments || string->segments[0].npoints < 2)
    return -1;
  const double params[2] = {tstart, tend};
  double points[6];
  if (eval_string_points(string, 2, params, 1, points) != 0) return -1;
  std::memcpy(string->segments[0].points, points, sizeof points);
  return 0;
}

} // namespace

int trim_tcyl_u(gco_tcylinder *tc, double ustart, double uend) {
  if (trim_generator(tc->generator, ustart, uend) != 0) return -1;
  free_tcylinder_eval_data(&tc->samples_cache);
  return 0;
}

int trim_tcyl_v(gco_tcylinder *tc, double vstart, double vend) {
  const gco_string *line = tc->directrix && tc->directrix->kind == GCO_STRING
                               ? static_cast<gco_string *>(tc->directrix->curve)
                               : nullptr;
  const int nsegs = line ? line->nsegs : 0;
  const int nlocs = line && line->segments && nsegs > 0 ? line->segments[0].npoints : 0;
  const double range = tc->high_bound - tc->low_bound;
  if (nsegs != 1 || nlocs != 2 || range == 0) {
    log_error("  Tcyl unsupported directrix definition nsegs %d nlocs %d\n", nsegs, nlocs);
    return -1;
  }
  double *p = line->segments[0].points;
  const double sa = (vstart - tc->low_bound) / range, sb = (vend - tc->low_bound) / range;
  double moved[6];
  for (int c = 0; c < 3; ++c) {
    moved[c] = p[c] + sa * (p[3 + c] - p[c]);
    moved[3 + c] = p[c] + sb * (p[3 + c] - p[c]);
  }
  std::memcpy(p, moved, sizeof moved);
  tc->low_bound = vstart;
  tc->high_bound = vend;
  free_tcylinder_eval_data(&tc->samples_cache);
  return 0;
}

int trim_srev_u(gco_srevolution *sr, double ustart, double uend) {
  if (trim_generator(sr->generator, ustart, uend) != 0) return -1;
  free_srevolution_eval_data(&sr->circles);
  return 0;
}

int trim_srev_v(gco_srevolution *sr, double vstart, double vend) {
  sr->start_angle = vstart;
  sr->end_angle = vend;
  free_srevolution_eval_data(&sr->circles);
  return 0;
}

// Relative positions 0..1 along both rails; both ranges are read before
// either rail is cut.
int trim_rsurface_u(gco_rsurface *rs, double ustart, double uend) {
  if (!rs->rails) return -1;
  double s[2], e[2];
  for (int k = 0; k < 2; ++k)
    if (!rs->rails[k] || get_generator_extents(rs->rails[k], &s[k], &e[k]) != 0) return -1;
  int failed = 0;
  for (int k = 1; k >= 0; --k)
    failed |=
        trim_generator(rs->rails[k], s[k] + ustart * (e[k] - s[k]), s[k] + uend * (e[k] - s[k]));
  return failed ? -1 : 0;
}

namespace {

// The body of the slot when it is live, else null; *type its entity type.
void *surface_body(gco_block *block, int surface, int *type) {
  *type = live_entity_type(block, surface);
  return *type < 0 ? nullptr : block->slots[surface].body;
}

bool analytic_surface(int type) {
  return type == GCO_PLANE || (type >= GCO_CYLINDER && type <= GCO_TORUS);
}

} // namespace

int trim_generator(gco_generator *generator, double tstart, double tend) {
  if (!generator || !generator->curve) return -1;
  switch (generator->kind) {
    case GCO_CONIC: {
      auto *conic = static_cast<gco_conic *>(generator->curve);
      conic->start_angle = tstart;
      conic->end_angle = tend;
      return 0;
    }
    case GCO_STRING:
      return trim_string_generator(static_cast<gco_string *>(generator->curve), tstart, tend);
    case GCO_PCURVE: {
      auto *pcurve = static_cast<gco_pcurve *>(generator->curve);
      pcurve->extents[0] = tstart;
      pcurve->extents[1] = tend;
      pcurve->trim_flag = 1;
      const int result = trim_pcurve_local(&pcurve);
      generator->curve = pcurve;
      return result;
    }
    default:
      return -1;
  }
}

int trim_surface_u(gco_block *block, int surface, double ustart, double uend) {
  int type = 0;
  void *body = surface_body(block, surface, &type);
  if (analytic_surface(type)) return 0;
  if (!body) return -1;
  switch (type) {
    case GCO_PSURFACE:
      return trim_psurface_u_local(static_cast<gco_psurface *>(body), ustart, uend);
    case GCO_TCYLINDER:
      return trim_tcyl_u(static_cast<gco_tcylinder *>(body), ustart, uend);
    case GCO_SREVOLUTION:
      return trim_srev_u(static_cast<gco_srevolution *>(body), ustart, uend);
    case GCO_RSURFACE:
      return trim_rsurface_u(static_cast<gco_rsurface *>(body), ustart, uend);
    default:
      return -1;
  }
}

int trim_surface_v(gco_block *block, int surface, double vstart, double vend) {
  int type = 0;
  void *body = surface_body(block, surface, &type);
  if (analytic_surface(type)) return 0;
  if (!body) return -1;
  switch (type) {
    case GCO_PSURFACE:
      return trim_psurface_v_local(static_cast<gco_psurface *>(body), vstart, vend);
    case GCO_TCYLINDER:
      return trim_tcyl_v(static_cast<gco_tcylinder *>(body), vstart, vend);
    case GCO_SREVOLUTION:
      return trim_srev_v(static_cast<gco_srevolution *>(body), vstart, vend);
    default:
      return -1;
  }
}

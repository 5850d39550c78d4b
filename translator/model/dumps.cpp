// Geometry dumps: the structure of curve and surface records, one log_info
// line per field, for the diagnostic paths of the writers and the repairs.
#include <cstdio>

#include "gco.h"
#include "rk_containers.h"
#include "rk_shell.h"

namespace {

// Shared closing line of the conic, string and pcurve dumps, the control point list and the
// psurface dump. The remaining dumps print closing lines of their own.
const char *const kEnd = "---------------------- END ---------------------------\n";

void flush_progress() {
  // Does nothing when no progress file is open. The dispatching dumps call it last, after the
  // whole record has been logged.
  if (progress_file) std::fflush(progress_file);
}

// One control point (x, y, z, w): with its weight when rational.
void dump_control_point(int index, const double *p, int rational) {
  // p must point at four doubles in both cases; the weight is left out unless rational is above
  // zero.
  if (rational > 0)
    log_info("      %d   %.9f %.9f %.9f %f\n", index, p[0], p[1], p[2], p[3]);
  else
    log_info("      %d   %.9f %.9f %.9f\n", index, p[0], p[1], p[2]);
}

// Knots in lines: the first line ends after `first` values, the others
// after `per_line`; closes an unfinished line when asked.
void dump_knot_lines(const double *knots, int count, const char *format, int first, int per_line,
                     bool close) {
  // Tracks whether the current line still lacks its line break. It starts as true because callers
  // print a label without one just before.
  bool open = true;
  for (int i = 0; i < count; ++i) {
    // The format comes from the caller and must consume exactly one double.
    log_info(format, knots[i]);
    const int n = i + 1;
    // With first = 5 and per_line = 6 the line breaks after 5, 11 and 17 values: at n = 11, (11 -
    // 5) % 6 is 0.
    open = !(n == first || (n > first && (n - first) % per_line == 0));
    if (!open) log_info(" \n");
  }
  // With no knots at all this still ends the label's line. A last line that came out full has been
  // ended already and gets no second break.
  if (close && (open || count == 0)) log_info(" \n");
}

// Each argument is an array of three doubles; the cylinder, cone, sphere and torus dumps share
// this layout.
void dump_frame(const double *centre, const double *centre_vector, const double *ref_axis) {
  log_info("Centre line point  %f %f %f \n", centre[0], centre[1], centre[2]);
  log_info("Centre line vector  %f %f %f \n", centre_vector[0], centre_vector[1], centre_vector[2]);
  log_info("Reference axis      %f %f %f \n", ref_axis[0], ref_axis[1], ref_axis[2]);
}

} // namespace

void dump_conic(const gco_conic *conic) {
  if (!conic) return;
  // The fields are printed whatever the type, so theta and hminor also show up for an 'a' conic,
  // where create_conic does not set them.
  log_info("----------- GCO CONIC OBJECT STRUCTURE -----------\n");
  log_info("<char>\t\t conic->type = '%c'\n", conic->type);
  log_info("<double>\t conic->vertex.x = %.8f\n", conic->vertex[0]);
  log_info("<double>\t conic->vertex.y = %.8f\n", conic->vertex[1]);
  log_info("<double>\t conic->vertex.z = %.8f\n", conic->vertex[2]);
  log_info("<double>\t conic->theta = %.8f\n", conic->theta);
  log_info("<double>\t conic->hmajor = %.8f\n", conic->hmajor);
  log_info("<double>\t conic->hminor = %.8f\n", conic->hminor);
  log_info("<double>\t conic->start_angle = %.8f\n", conic->start_angle);
  log_info("<double>\t conic->end_angle = %.8f\n", conic->end_angle);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      log_info("<double>\t conic->orient[%d][%d] = %.8f\n", i, j, conic->orient[i][j]);
  log_info("%s", kEnd);
}

void dump_string(const gco_string *string) {
  if (!string) return;
  log_info("----------- GCO STRING OBJECT STRUCTURE -----------\n");
  log_info("number of sections %d\n", string->nsegs);
  // A record can have a count but no segment array, hence the pointer test within the loop
  // condition.
  for (int s = 0; string->segments && s < string->nsegs; ++s) {
    const gco_segment &seg = string->segments[s];
    // The heading is printed only when there are several segments; a single polyline is listed
    // directly.
    if (string->nsegs > 1) log_info("Segment %d\n", s + 1);
    // Point i starts at offset 3 * i. Numbering starts at 1 here, while control points of pcurves
    // and psurfaces are numbered from 0. An empty segment leaves just the blank line.
    for (int i = 0; seg.points && i < seg.npoints; ++i)
      log_info("      %d   %.8f %.8f %.8f\n", i + 1, seg.points[3 * i], seg.points[3 * i + 1],
               seg.points[3 * i + 2]);
    log_info(" \n");
  }
  log_info("%s", kEnd);
}

void dump_pcurve(const gco_pcurve *pc) {
  if (!pc) return;
  log_info("----------- GCO PCURVE OBJECT STRUCTURE -----------\n");
  switch (pc->kind) {
    case 'z':
      log_info("Bezier curve\n");
      break;
    case 's':
      log_info("Bspline curve\n");
      break;
    case 'n':
      log_info("Nurbs curve\n");
      break;
    // Blank pcurves end up here too, since form 0 sets no kind. The closing line is written before
    // the early return so that the block is still complete.
    default:
      log_info("Unknown curve type\n");
      log_info(" \n");
      log_info("%s", kEnd);
      return;
  }
  log_info("pcurve  degree u %d\n", pc->degree);
  log_info("pcurve  npoints %d\n", pc->npoints);
  // The control points below are printed as stored, without this origin added; dump_pcurve_points
  // prints the sums.
  log_info("      origin %.9f %.9f %.9f\n", pc->origin[0], pc->origin[1], pc->origin[2]);
  log_info("Control points\n");
  for (int i = 0; pc->points && i < pc->npoints; ++i)
    dump_control_point(i, pc->points + 4 * i, pc->rational);
  // Knots and flags are shown for 'n' alone. For the other kinds create_pcurve generates the
  // knots, so they follow from the degree and the point count.
  if (pc->kind == 'n') {
    log_info(" \nknots     ");
    // The record holds no knot count, so it is worked out as in create_pcurve and must stay in
    // step with it. A missing array or a curve without points gives 0, which keeps dump_knot_lines
    // from reading the pointer.
    const int nknots = pc->knots && pc->npoints > 0 ? pc->npoints + pc->degree - 1 : 0;
    // Six knots, as for 4 points of degree 3, come out as five on the label's line and one on the
    // next.
    dump_knot_lines(pc->knots, nknots, " %.9f", 5, 6, true);
    // Tests for exactly 1, the same value that makes create_pcurve take the caller's extents.
    log_info(pc->trim_flag == 1 ? "  trim flag set\n" : "  trim flag not set\n");
    log_info("  extents %.9f %.9f\n", pc->extents[0], pc->extents[1]);
    log_info("  uniform %d\n", pc->uniform);
    log_info("  rational %d\n", pc->rational);
    log_info("  closed %d\n", pc->closed);
    log_info("  iges_type %d\n", pc->iges_type);
    log_info("  planar %d\n", pc->planar);
  }
  log_info(" \n");
  log_info("%s", kEnd);
}

void dump_pcurve_points(const gco_pcurve *pc) {
  if (!pc) return;
  log_info("----------- GCO PCURVE CONTROL POINTS   -----------\n");
  // Prints positions with the origin added: a stored point (1,2,3) with origin (10,0,0) appears as
  // 11, 2, 3. The weight is not printed, and the kind is not looked at.
  for (int i = 0; pc->points && i < pc->npoints; ++i) {
    const double *p = pc->points + 4 * i;
    log_info("     X %.9f Y %.9f Z %.9f,\n", p[0] + pc->origin[0], p[1] + pc->origin[1],
             p[2] + pc->origin[2]);
  }
  log_info(" \n");
  log_info("%s", kEnd);
}

void dump_generator_curve(const gco_generator *generator) {
  if (!generator) return;
  // The curve pointer is untyped, so kind alone decides the cast and has to match the record
  // behind it. A null curve is harmless because each of the three dumps returns at once.
  switch (generator->kind) {
    case GCO_CONIC:
      dump_conic(static_cast<const gco_conic *>(generator->curve));
      break;
    case GCO_STRING:
      dump_string(static_cast<const gco_string *>(generator->curve));
      break;
    case GCO_PCURVE:
      dump_pcurve(static_cast<const gco_pcurve *>(generator->curve));
      break;
    // Other kinds print nothing, which leaves the heading written by the surface dump without a
    // body.
    default:
      break;
  }
  flush_progress();
}

void dump_psurface(const gco_psurface *ps) {
  if (!ps) return;
  log_info("----------- GCO PSURFACE OBJECT STRUCTURE -----------\n");
  log_info("psurface  degree u %d,  v %d\n", ps->degree_u, ps->degree_v);
  log_info("psurface  ncols %d,  nrows %d\n", ps->ncols, ps->nrows);
  log_info("psurface  uclosed %d,  vclosed %d\n", ps->uclosed, ps->vclosed);
  log_info("      origin %.9f %.9f %.9f\n", ps->origin[0], ps->origin[1], ps->origin[2]);
  // rows is an array of nrows pointers, each to ncols points of four doubles. A null row prints
  // its heading and no points.
  for (int r = 0; ps->rows && r < ps->nrows; ++r) {
    log_info("Row %d\n", r);
    for (int c = 0; ps->rows[r] && c < ps->ncols; ++c)
      dump_control_point(c, ps->rows[r] + 4 * c, ps->rational);
  }
  if (ps->kind == 'n') {
    log_info(" \nU knots ");
    // Same knot formula as for pcurves, applied per direction: u goes with the columns and v with
    // the rows. Five columns of degree 3 give 5 + 3 - 1 = 7 u knots.
    const int nu = ps->uknots && ps->ncols > 0 ? ps->ncols + ps->degree_u - 1 : 0;
    const int nv = ps->vknots && ps->nrows > 0 ? ps->nrows + ps->degree_v - 1 : 0;
    // Lines break after 7, 15 and 23 values; exactly 7 knots therefore fill the label's line.
    dump_knot_lines(ps->uknots, nu, " %f", 7, 8, true);
    log_info(" \nV knots ");
    // Not closed here, because the next message starts with two line breaks of its own.
    dump_knot_lines(ps->vknots, nv, " %f", 7, 8, false);
    log_info("\n\n  uniform in u %d\n", ps->uniform_u);
    log_info("  uniform in v %d\n", ps->uniform_v);
    log_info("  rational %d\n", ps->rational);
    log_info("  uclosed %d\n", ps->uclosed);
    log_info("  vclosed %d\n", ps->vclosed);
    log_info("  iges_type %d\n", ps->iges_type);
    log_info("  planar %d", ps->planar);
    log_info(" \n");
    log_info(" \n");
  }
  log_info("%s", kEnd);
}

void dump_tcylinder(const gco_tcylinder *tc) {
  if (!tc) return;
  log_info("----------- GCO TCYL OBJECT STRUCTURE -----------\n \n");
  log_info("   low bound %f   high bound %f\n", tc->low_bound, tc->high_bound);
  log_info("Directrix \n");
  // The directrix is wrapped in a generator record just like the generator curve, so it may be a
  // conic, string or pcurve. The nested dump writes its own end line inside this block.
  dump_generator_curve(tc->directrix);
  log_info("Generator curve \n");
  dump_generator_curve(tc->generator);
  log_info("----- TCYLINDER   ---- END ---------------------------\n");
}

void dump_srevolution(const gco_srevolution *sr) {
  if (!sr) return;
  log_info("----------- GCO SREV OBJECT STRUCTURE -----------\n");
  log_info("   start angle %f   end angle %f\n", sr->start_angle, sr->end_angle);
  log_info("Axis \n");
  // The axis is a bare string record without a generator wrapper, so it goes straight to
  // dump_string.
  dump_string(sr->axis);
  log_info("Generator curve \n");
  dump_generator_curve(sr->generator);
  log_info("----- SREVOLUTION ---- END ---------------------------\n");
}

void dump_rsurface(const gco_rsurface *rs) {
  if (!rs) return;
  log_info("----------- GCO RSURFACE OBJECT STRUCTURE -----------\n");
  // Values other than 0 and 1 are printed as numbers, so an unexpected setting stays visible in
  // the log; pform below is treated alike.
  if (rs->jdir == 0)
    log_info("   jdir = 0 => start of curve 1 joined to start of curve 2\n");
  else if (rs->jdir == 1)
    log_info("   jdir = 1 => start of curve 1 joined to end of curve 2\n");
  else
    log_info("   jdir = %d unknown type\n", rs->jdir);
  if (rs->pform == 0)
    log_info("   pform = 0 => relative parameter on each curve joined\n");
  else if (rs->pform == 1)
    log_info("   pform = 1 => relative distance on each curve joined\n");
  else
    log_info("   pform = %d unknown type\n", rs->pform);
  log_info("   Vstart %f  Vend %f\n\n", rs->Vstart, rs->Vend);
  log_info("Generator curve 1\n");
  // Both the rails array and its entries may be null; the heading then stands alone.
  dump_generator_curve(rs->rails ? rs->rails[0] : nullptr);
  log_info(" \nGenerator curve 2\n");
  dump_generator_curve(rs->rails ? rs->rails[1] : nullptr);
  log_info(" \n----- RSURFACE ---- END ---------------------------\n");
}

void dump_plane(const gco_plane *pl) {
  if (!pl) return;
  log_info("----------- GCO PLANE OBJECT STRUCTURE -----------\n");
  log_info("<double>\tplane->a\t\t= %f\n", pl->a);
  log_info("<double>\tplane->b\t\t= %f\n", pl->b);
  log_info("<double>\tplane->c\t\t= %f\n", pl->c);
  log_info("<double>\tplane->d\t\t= %f\n", pl->d);
  for (int i = 0; i < 3; ++i) log_info("<double>\tplane->org[%d]\t= %f\n", i, pl->org[i]);
  for (int i = 0; i < 3; ++i) log_info("<double>\tplane->uvec[%d]\t= %f\n", i, pl->uvec[i]);
  for (int i = 0; i < 3; ++i) log_info("<double>\tplane->vvec[%d]\t= %f\n", i, pl->vvec[i]);
  // This block ends with a plain rule and no END text, unlike the other surface dumps.
  log_info("---------------------------------------------------\n");
}

void dump_cylinder(const gco_cylinder *cy) {
  if (!cy) return;
  log_info("----------- GCO CYLINDER OBJECT STRUCTURE -------\n");
  log_info("   radius %f\n", cy->radius);
  dump_frame(cy->centre, cy->centre_vector, cy->ref_axis);
  log_info("----- CYLINDER-------- END ---------------------------\n");
}

void dump_cone(const gco_cone *co) {
  if (!co) return;
  log_info("----------- GCO CONE OBJECT STRUCTURE -----------\n");
  log_info("   radius %f   cone angle %f\n", co->radius, co->cone_angle);
  dump_frame(co->centre, co->centre_vector, co->ref_axis);
  log_info("----- CONE ----------- END ---------------------------\n");
}

void dump_sphere(const gco_sphere *sp) {
  if (!sp) return;
  log_info("----------- GCO SPHERE   OBJECT STRUCTURE -------\n");
  log_info("   radius %f\n", sp->radius);
  dump_frame(sp->centre, sp->centre_vector, sp->ref_axis);
  log_info("----- SPHERE   ------- END ---------------------------\n");
}

void dump_torus(const gco_torus *to) {
  if (!to) return;
  log_info("----------- GCO TORUS    OBJECT STRUCTURE -------\n");
  log_info("   major radius %f   minor radius %f\n", to->major_radius, to->minor_radius);
  dump_frame(to->centre, to->centre_vector, to->ref_axis);
  log_info("----- TORUS    ------- END ---------------------------\n");
}

void dump_curve(gco_data *slots, int id) {
  // The table's size is not known here, so callers must pass an id inside it. Negative ids and
  // slots without a header are skipped silently.
  if (!slots || id < 0 || !slots[id].header) return;
  // The body is cast according to the type in the slot's header, so the two must agree. A null
  // body is fine, since the dumps test for it.
  const void *b = slots[id].body;
  switch (slots[id].header->type) {
    case GCO_CONIC:
      dump_conic(static_cast<const gco_conic *>(b));
      break;
    case GCO_STRING:
      dump_string(static_cast<const gco_string *>(b));
      break;
    case GCO_PCURVE:
      dump_pcurve(static_cast<const gco_pcurve *>(b));
      break;
    // Ids of surfaces and other entities print nothing; dump_surface handles the surface types.
    default:
      break;
  }
  flush_progress();
}

void dump_surface(gco_data *slots, int id) {
  // Same preconditions as dump_curve: the id must lie inside the table, and an unused slot prints
  // nothing.
  if (!slots || id < 0 || !slots[id].header) return;
  const void *b = slots[id].body;
  switch (slots[id].header->type) {
    case GCO_PSURFACE:
      dump_psurface(static_cast<const gco_psurface *>(b));
      break;
    case GCO_TCYLINDER:
      dump_tcylinder(static_cast<const gco_tcylinder *>(b));
      break;
    case GCO_SREVOLUTION:
      dump_srevolution(static_cast<const gco_srevolution *>(b));
      break;
    case GCO_RSURFACE:
      dump_rsurface(static_cast<const gco_rsurface *>(b));
      break;
    case GCO_PLANE:
      dump_plane(static_cast<const gco_plane *>(b));
      break;
    case GCO_CYLINDER:
      dump_cylinder(static_cast<const gco_cylinder *>(b));
      break;
    case GCO_CONE:
      dump_cone(static_cast<const gco_cone *>(b));
      break;
    case GCO_SPHERE:
      dump_sphere(static_cast<const gco_sphere *>(b));
      break;
    case GCO_TORUS:
      dump_torus(static_cast<const gco_torus *>(b));
      break;
    // A curve id passed here logs nothing, but the flush below still runs.
    default:
      break;
  }
  flush_progress();
}

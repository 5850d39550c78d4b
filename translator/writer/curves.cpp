// The curve, point and datum-line writers: conics, strings and parameter
// curves become kit curves, points datum points, axis lines datum axes, and a
// curve's line-style attributes the output file's current edge line style.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kgl.h"
#include "knrb.h"
#include "kvf.h"
#include "rk_geometry.h"
#include "writer_internal.h"

namespace {

// Converts curve, point and datum-line slots into the kit's objects, with null as the answer when
// no object can be made. WR_Curve_to_qx dispatches on the slot's type: arcs and ellipses become
// exact curves with an angle range, while other conics are first replaced in their slot by a
// parameter curve. Parameter curves are copied, cut to their trimmed range and rebuilt as NURBS by
// writer_nurb_curve. set_line_style_attrs_qx works differently: it returns nothing and leaves its
// result in the file's currentLineStyle.
const gco_segment *first_segment(const gco_string *string) {
  if (!string || string->nsegs < 1 || !string->segments) return nullptr;
  // Only the first segment is used; later ones are ignored.
  const gco_segment *segment = &string->segments[0];
  // Null points pass only with a count of zero, so a caller that sees a positive count may read
  // the points.
  return segment->points || segment->npoints == 0 ? segment : nullptr;
}

// The conic's centre (orientation matrix times the vertex) and its two plane
// axes (the first two columns of the matrix).
void conic_frame(const gco_conic *conic, double centre[3], double x[3], double y[3]) {
  for (int i = 0; i < 3; ++i) {
    // The vertex is given in the conic's rotated frame. With matrix rows (0,-1,0), (1,0,0),
    // (0,0,1) and vertex (2,0,5), the centre is (0,2,5), x is (0,1,0) and y is (-1,0,0).
    centre[i] = conic->orient[i][0] * conic->vertex[0] + conic->orient[i][1] * conic->vertex[1] +
                conic->orient[i][2] * conic->vertex[2];
    x[i] = conic->orient[i][0];
    y[i] = conic->orient[i][1];
  }
}

// Two pi: the angles are in radians.
constexpr double kFullTurn = 6.283185307179586;

// The parameter range of an arc or ellipse. The angles come from the file as
// they stand, but the curve closes after one turn: a longer sweep only
// retraces it (and would make its tessellation endless), so it is cut to one
// turn from the start angle in the sweep's direction, with a warning, within
// the tolerance the closure test allows. Angles that are not finite name no
// range at all: the conic is refused, reported and counted as a write error.
bool conic_range(const gco_conic *conic, int slot, double range[2]) {
  const double start = conic->start_angle, end = conic->end_angle, sweep = end - start;
  // The sweep needs its own test, because the difference of two finite angles can overflow, as
  // with 1e308 and -1e308.
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(sweep)) {
    log_error("Conic GCO Id %d has no finite angle range - not written\n", slot);
    ++write_error_state;
    return false;
  }
  range[0] = start;
  range[1] = end;
  if (std::fabs(sweep) > kFullTurn + 1e-5) {
    // copysign keeps the direction: angles 1 to 9 become 1 to about 7.283, and 0 to -10 become 0
    // to about -6.283.
    range[1] = start + std::copysign(kFullTurn, sweep);
    log_warn("Conic GCO Id %d sweeps %g radians - written as one full turn\n", slot, sweep);
  }
  return true;
}

// Takes over the curve: it comes back with its range set, or is released here. Both message
// arguments are formats with one %d for the slot.
kglCurve *finish_conic(kglCurve *curve, const gco_conic *conic, int slot, int verbose,
                       const char *failed, const char *completed) {
  if (!curve) {
    // A failed creation is reported only when verbose, while a bad angle range is always logged by
    // conic_range.
    if (verbose) log_error(failed, slot);
    return nullptr;
  }
  double range[2];
  if (!conic_range(conic, slot, range)) {
    kglCurveRelease(curve);
    return nullptr;
  }
  kglCurveSetRange(curve, range);
  if (verbose) log_info(completed, slot);
  return curve;
}

// Zero means not read yet. Once a factor of at least 1e-4 is found, it is kept for the rest of the
// process.
double line_style_factor = 0.0;

double current_line_style_factor(void) {
  if (line_style_factor < 1e-4) {
    const char *value = getenv("RK_V5_JYW_LINE_STYLE_X");
    line_style_factor = value ? atof(value) : 1.0;
    log_info("Line Style Factor %g\n", line_style_factor);
  }
  return line_style_factor;
}

// The dash pattern of a style number, each entry times the factor.
std::vector<float> line_style_pattern(int style, double factor) {
  static const std::vector<std::vector<double>> patterns = {
      {1},
      {2.66, 2.66},
      {2.66, 2.66, 2.66, 2.66, 8, 2.66},
      {16, 1.33, 2.66, 1.33},
      {0.66, 0.66},
      {4, 1.33},
      {1.33, 2.66, 4, 2.66},
  };
  // Style numbers start at 1, so style 4 takes patterns[3]; any number outside 1 to 7 falls back
  // to the first pattern. Style 2 with factor 2 gives 5.32, 5.32.
  const std::vector<double> &base =
      style >= 1 && style <= 7 ? patterns[static_cast<size_t>(style - 1)] : patterns[0];
  std::vector<float> out;
  for (double value : base) out.push_back(static_cast<float>(value * factor));
  return out;
}

} // namespace

// Scale and offset act on x alone, after the origin is added and before the weight. A rational
// point (2, 0, 0) of weight 0.5 with zero origin, scale 10 and offset 1 gets x = (2 * 10 + 1) *
// 0.5 = 10.5.
kglCurve *writer_nurb_curve(const gco_pcurve *pcurve, bool weight_always, double scale,
                            double offset) {
  if (!pcurve || !pcurve->points || !pcurve->knots || pcurve->npoints < 1 || pcurve->degree < 1)
    return nullptr;
  // The rational flag counts only for kind 'n'; other kinds are built as non-rational whatever it
  // holds.
  const int rational = pcurve->kind == 'n' && pcurve->rational == 1 ? 1 : 0;
  const int count = pcurve->npoints, degree = pcurve->degree;
  // The source holds count + degree - 1 knots, two fewer than the kit is given, so the first and
  // last are doubled. A cubic with four points and knots 0 0 0 1 1 1 becomes 0 0 0 0 1 1 1 1. The
  // knot array must really hold that many entries, as no length is checked.
  const int stored = count + degree - 1;
  std::vector<double> knots;
  knots.reserve(static_cast<size_t>(stored) + 2);
  knots.push_back(pcurve->knots[0]);
  knots.insert(knots.end(), pcurve->knots, pcurve->knots + stored);
  knots.push_back(pcurve->knots[stored - 1]);
  std::vector<double> points(4 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const double *p = pcurve->points + 4 * i;
    const double w = p[3];
    // Multiplying by the weight gives homogeneous coordinates. Otherwise the coordinates stay
    // plain, though the weight is still stored as the fourth value.
    const double f = rational || weight_always ? w : 1.0;
    double *q = &points[4 * static_cast<size_t>(i)];
    q[0] = ((p[0] + pcurve->origin[0]) * scale + offset) * f;
    q[1] = (p[1] + pcurve->origin[1]) * f;
    q[2] = (p[2] + pcurve->origin[2]) * f;
    q[3] = w;
  }
  // Values a file may carry (or a scale may blow up) that no curve has: not
  // finite, knots that run backwards, a rational curve's weight that is not
  // positive.
  for (double value : points)
    if (!std::isfinite(value)) return nullptr;
  // Equal neighbours pass, since repeated knots are normal. The finite test is needed beside the
  // comparison, because comparing with NaN is false.
  for (size_t i = 0; i < knots.size(); ++i)
    if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return nullptr;
  for (int i = 0; rational && i < count; ++i)
    if (!(points[4 * static_cast<size_t>(i) + 3] > 0)) return nullptr;
  knrbCurve *nurbs =
      knrbCurveCreate(degree + 1, static_cast<int>(knots.size()), knots.data(), count,
                      reinterpret_cast<const double(*)[4]>(points.data()), rational, 0);
  if (!nurbs) return nullptr;
  return kglCurveCreateNurb(nurbs);
}

kglCurve *WR_Curve_to_qx(gco_data *slots, int slot, int verbose) {
  switch (writer_type(slots, slot)) {
    case GCO_CONIC: {
      if (verbose) log_info("      processing Conic GCO Id %d\n", slot);
      const gco_conic *conic = static_cast<const gco_conic *>(slots[slot].body);
      if (conic && conic->type == 'a') return WR_Arc_to_qx(slots, slot, verbose);
      if (conic && conic->type == 'e') return WR_Ellipse_to_qx(slots, slot, verbose);
      // After success the slot itself holds a parameter curve, which is why the same slot can go
      // to WR_PCurve_to_qx next.
      if (WR_Conic_to_qx(slots, slot) != 0) return nullptr;
      return WR_PCurve_to_qx(slots, slot, verbose);
    }
    case GCO_STRING:
      return WR_String_to_qx(slots, slot, verbose);
    case GCO_PCURVE:
      return WR_PCurve_to_qx(slots, slot, verbose);
    default:
      if (verbose) log_info("      processing Curve GCO Id %d\n", slot);
      // For the types that get here this only logs its warning and leaves the slot unchanged.
      WR_Conic_to_qx(slots, slot);
      return WR_PCurve_to_qx(slots, slot, verbose);
  }
}

// Changes the slot in place, so a pointer to the old conic body must not be used afterwards.
// Returns 0 also when there was nothing to convert, and -1 when the conversion reports success but
// yields no curve.
int WR_Conic_to_qx(gco_data *slots, int slot) {
  const int type = writer_type(slots, slot);
  if (type == GCO_PCURVE) return 0;
  if (type != GCO_CONIC) {
    log_warn("Curve Type not currently Supported\n");
    return 0;
  }
  gco_pcurve *pcurve = nullptr;
  const int code = conic_to_pcurve(static_cast<const gco_conic *>(slots[slot].body), &pcurve);
  if (code != 0 || !pcurve) {
    print_console("Error %d processing CONIC\n", code != 0 ? code : -1);
    return code != 0 ? code : -1;
  }
  // The conic is freed only once its replacement exists, so a failed conversion leaves the slot
  // intact. Freeing comes before the body and type are overwritten, while the slot still describes
  // the conic. The new body and type must then change together, because readers cast the body by
  // the type.
  free_entity_body(slots, slot);
  slots[slot].body = pcurve;
  slots[slot].header->type = GCO_PCURVE;
  return 0;
}

kglCurve *WR_Arc_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_conic *conic = static_cast<const gco_conic *>(writer_body(slots, slot, GCO_CONIC));
  if (!conic || conic->type != 'a') return nullptr;
  if (verbose) log_info("      Processing Arc GCO Id %d\n", slot);
  double centre[3], x[3], y[3];
  conic_frame(conic, centre, x, y);
  // hmajor serves as the radius; hminor and theta are not read for an arc.
  kglCurve *curve = kglCurveCreateCircle(centre, x, y, nullptr, conic->hmajor);
  return finish_conic(curve, conic, slot, verbose, "Failed to Create Arc GCO Id %d\n",
                      "      Completed Arc GCO Id %d\n");
}

kglCurve *WR_Ellipse_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_conic *conic = static_cast<const gco_conic *>(writer_body(slots, slot, GCO_CONIC));
  if (!conic || conic->type != 'e') return nullptr;
  if (verbose) log_info("Processing Ellipse GCO Id %d\n", slot);
  double centre[3], x[3], y[3], major[3], minor[3];
  conic_frame(conic, centre, x, y);
  const double c = cos(conic->theta), s = sin(conic->theta);
  for (int i = 0; i < 3; ++i) {
    // Turns the plane axes by theta within their plane: for a quarter turn the major axis becomes
    // y and the minor axis becomes -x.
    major[i] = x[i] * c + y[i] * s;
    minor[i] = -x[i] * s + y[i] * c;
  }
  kglCurve *curve =
      kglCurveCreateEllipse(centre, major, minor, nullptr, conic->hmajor, conic->hminor);
  return finish_conic(curve, conic, slot, verbose, "Failed to Create Ellipse GCO Id %d\n",
                      "Completed Ellipse GCO Id %d\n");
}

// Returns a copy that the caller must free with free_pcurve, or null if copying or cutting fails.
// A curve whose trim_flag is not 1 is copied whole.
gco_pcurve *writer_used_pcurve(const gco_pcurve *pcurve) {
  gco_pcurve *source = const_cast<gco_pcurve *>(pcurve);
  gco_pcurve *copy = source ? copy_pcurve(&source) : nullptr;
  // The test of copy comes first because a null pcurve also gives a null copy, and its trim_flag
  // must not be read then.
  if (!copy || pcurve->trim_flag != 1) return copy;
  // A B-spline or Bezier copy is rebuilt over the whole curve: its trim is
  // put back before the cut.
  copy->trim_flag = 1;
  copy->extents[0] = pcurve->extents[0];
  copy->extents[1] = pcurve->extents[1];
  if (trim_pcurve(&copy) == 0) return copy;
  // A curve that cannot be cut is dropped, not returned at full length, where it would run past
  // its trimmed ends.
  free_pcurve(&copy);
  return nullptr;
}

kglCurve *WR_PCurve_to_qx(gco_data *slots, int slot, int verbose) {
  gco_pcurve *body = static_cast<gco_pcurve *>(writer_body(slots, slot, GCO_PCURVE));
  if (!body) return nullptr;
  if (verbose) log_info("      processing PCurve GCO Id %d\n", slot);
  gco_pcurve *copy = writer_used_pcurve(body);
  if (!copy) {
    log_error("PCurve GCO Id %d cannot be cut to its trimmed range - not written\n", slot);
    return nullptr;
  }
  // Scale 1 and offset 0 leave x as it is, and weights are multiplied in only for a rational
  // curve.
  kglCurve *curve = writer_nurb_curve(copy, false, 1.0, 0.0);
  // Freed before the result is looked at, so the copy is released whether or not a curve was
  // built.
  if (copy) free_pcurve(&copy);
  if (curve && verbose) log_info("      Completed PCurve GCO Id %d\n", slot);
  return curve;
}

kglCurve *WR_String_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_string *string = static_cast<const gco_string *>(writer_body(slots, slot, GCO_STRING));
  if (!string) return nullptr;
  if (verbose) log_info("      Processing String GCO Id %d\n", slot);
  const gco_segment *segment = first_segment(string);
  const int n = segment ? segment->npoints : 0;
  kglCurve *curve = nullptr;
  // Two points make a line and three or more a polyline; none or one is refused.
  if (n == 2) {
    if (verbose) log_info("  String representation is a line ... GCO Id %d\n", slot);
    const double *p = segment->points;
    // End minus start, not normalised: from (1,1,0) to (4,5,0) it is (3,4,0), which keeps the
    // length of 5.
    const double direction[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
    curve = kglCurveCreateLine(p, direction);
    if (!curve && verbose) log_error("Failed to Create Line GCO Id %d\n", slot);
  } else if (n >= 3) {
    // The points lie as packed x, y, z triples, so the cast passes them on without a copy.
    curve = kglCurveCreatePolyline(n, reinterpret_cast<const double(*)[3]>(segment->points));
    if (!curve && verbose) log_error("Failed to Create String GCO Id %d\n", slot);
  } else {
    if (verbose) log_warn("        Invalid String definition for GCO Id %d\n", slot);
    return nullptr;
  }
  if (curve && verbose) log_info("      Completed String GCO Id %d\n", slot);
  return curve;
}

kglDatumPoint *WR_Point_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_point *point = static_cast<const gco_point *>(writer_body(slots, slot, GCO_POINT));
  if (!point) return nullptr;
  if (verbose) log_info("      Processing Point GCO Id %d\n", slot);
  const double xyz[3] = {point->x, point->y, point->z};
  kglDatumPoint *datum = kglDatumPointCreate(xyz);
  if (datum && verbose) log_info("      Completed Point GCO Id %d\n", slot);
  return datum;
}

kglDatumAxis *WR_Datum_Line_to_qx(gco_data *slots, int slot, int verbose) {
  const gco_string *string = static_cast<const gco_string *>(writer_body(slots, slot, GCO_STRING));
  if (!string) return nullptr;
  if (verbose) log_info("      Processing Datum Line GCO Id %d\n", slot);
  const gco_segment *segment = first_segment(string);
  // Stricter than WR_String_to_qx: a polyline of three or more points names no single axis and is
  // refused.
  if (!segment || segment->npoints != 2) {
    if (verbose)
      log_warn("        Invalid Datum Line (expect line) definition for GCO Id %d\n", slot);
    return nullptr;
  }
  if (verbose) log_info("  Datum Line representation is a line ... GCO Id %d\n", slot);
  const double *p = segment->points;
  const double vector[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
  kglDatumAxis *axis = kglDatumAxisCreate(p, vector, 1);
  if (verbose) {
    if (axis)
      log_info("      Completed Datum Line GCO Id %d\n", slot);
    else
      log_error("Failed to Create Datum Line GCO Id %d\n", slot);
  }
  return axis;
}

int is_datum_axis_line(gco_data *slots, int slot) {
  if (!writer_is_live(slots, slot) || !slots[slot].attributes) return 0;
  const attribute_list *list = slots[slot].attributes;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != 21114) continue;
    // The first attribute with this key decides, and later ones are not looked at. The type, count
    // and storage tests come before the string is read, since the values may hold something other
    // than strings.
    return a.value_type == 't' && a.value_count > 0 && a.values &&
                   gco_attribute_holds_strings(&a) && a.values[0].t &&
                   strcmp(a.values[0].t, "GSMAxisLine") == 0
               ? 1
               : 0;
  }
  return 0;
}

void set_line_style_attrs_qx(kvfFile *file, kvfAssembly *, gco_data *slots, int slot) {
  const double factor = current_line_style_factor();
  if (!file) return;
  // Cleared first, so that a curve without style attributes, or one that leaves early below, does
  // not inherit the style of the curve before it.
  file->currentLineStyle = nullptr;
  gco_block *block = writer_block();
  // The attributes are looked up through the block, so a slot number from another slot array would
  // name the wrong entity.
  if (!block || block->slots != slots) return;
  int style = -1;
  double width = 0.13;
  const int has_style = get_line_style_attribute(block, slot, &style);
  const int has_width = get_line_width_attribute(block, slot, &width);
  // This default only feeds the log line; the thickness is set below only when the curve has a
  // width of its own.
  if (!has_width) width = 0.13;
  log_info("Line Style %d (number)\n", style);
  log_info("Line Width %g mm\n", width);
  if (!has_style && !has_width) return;
  // A width without a style number keeps its thickness on a solid line.
  std::vector<float> pattern = line_style_pattern(has_style ? style : 1, factor);
  kglEdgeLineStyle *created = kglEdgeLineStyleCreate(KGL_EDGELINESTYLE_CUSTOM, pattern.data(),
                                                     static_cast<int>(pattern.size()));
  if (!created) return;
  if (has_width) kglEdgeLineStyleSetThickness(created, static_cast<float>(width));
  kglEdgeLineStyle *listed = kglEdgeLineStyleListAdd(file->lineStyles, created);
  // The list may answer with a style other than the one offered. The new one is then not in use
  // and is freed, and the file points at the listed one.
  if (listed != created) kglEdgeLineStyleFree(created);
  file->currentLineStyle = listed;
}

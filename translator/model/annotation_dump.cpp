// Diagnostic dumps of the annotation bodies: one information line per field
// with the names of the coded values, for the transform and stroking traces.
#include "gco.h"
#include "rk_shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Closes the two dimension dumps and the text dump, while the hatch dump ends with a plain rule
// instead. Because dump_dimension2 calls dump_dimension2_text for its texts, one dimension's
// output can hold several of these lines, and the last one belongs to the dimension itself.
const char *const kEnd = "---------------------- END ---------------------------\n";
// Graphics printed when "RK_DIM2_ALL_GRAPHICS" is not set.
constexpr int kGraphicsShown = 100;

// A code table: the names of the codes first, first + 1, ...; an empty name
// is a code without one.
struct code_names {
  // The code that names[0] stands for. Tables with -1 here have a named "undefined" or default
  // code in front of zero, so code 0 finds names[1].
  int first;
  std::vector<const char *> names;
  // The offset k is tested at both ends before it indexes the vector, so a code read from a
  // damaged body gives "unknown" and not a read outside the table. With first = -1, code 15 gives
  // k = 16. The result points at a string literal, so callers may keep it.
  const char *operator()(int code) const {
    const long k = static_cast<long>(code) - first;
    return k >= 0 && k < static_cast<long>(names.size()) ? names[k] : "unknown";
  }
};

// A name's position is its code, so a name put in the middle renumbers those after it. The list
// runs from -1 to 31, the same range that sub_type_name accepts for dim_type, and 15, "weld", is
// the value dump_dimension2 compares with to choose the weld tables. These places have to change
// together.
const code_names kDimType{-1,
                          {"undefined",
                           "linear",
                           "radius / diameter",
                           "angular",
                           "arc length",
                           "folded",
                           "slope",
                           "chamfer",
                           "thickness",
                           "ordinate",
                           "text",
                           "gdt",
                           "datum feature",
                           "datum target",
                           "balloon",
                           "roughness",
                           "weld",
                           "assorted parts",
                           "pattern",
                           "centre line",
                           "bolt circle",
                           "point",
                           "arrow",
                           "section line",
                           "rendered text/sym",
                           "rendered dim",
                           "splice",
                           "weld line",
                           "noa",
                           "locator_designator",
                           "symbol",
                           "CuttingPlaneSymbol",
                           "restricted area"}};
// Like the other tables here it holds a vector and is built during static initialization, so the
// dumps must not be called from another source file's static initializers.
const code_names kStandard{
    0,
    {"ISO  (International Standard)", "JIS  (Japanese Standard)", "ANSI (American Standard)",
     "     (Structural Standard)", "DIN", "ASME"}};
const code_names kDualDisplay{
    0, {"Do not display", "Display dual dimensions", "Bracket secondary", "Primary / secondary"}};
const code_names kDualPosition{0, {"Do not display", "Below", "Above", "After", "Before"}};
// Code 0 has an empty name, so it prints as the number and a trailing blank. That keeps it apart
// from a code outside the table, which prints "unknown".
const code_names kValueShow{0, {"", "Decimal", "2/3 fraction", "3/4 fraction", "fraction"}};
const code_names kToleranceType{
    0,
    {"Unknown", "(-LIM +LIM)", "(+LIM -LIM)", "(+LIM / -LIM)", "(-LIM / +LIM)", "(+-TOL)",
     "(+TOL / -TOL)", "(+TOL / -.000)", "(+.000 / -TOL)", "Basic", "Ref"}};
const code_names kToleranceSite{0, {"", "Below", "After", "Above"}};
const code_names kPresentation{0, {"single value", "chained", "stacked", "cumulative"}};
const code_names kFolded{0, {"none", "Parallel", "Converging"}};
const code_names kTextPos{0, {"AB", "CD"}};
const code_names kTextType{0,
                           {"Simple",
                            "Dimension value",
                            "Upper tolerance",
                            "Lower tolerance",
                            "Prefix",
                            "Suffix",
                            "Before",
                            "After",
                            "Insert",
                            "Above",
                            "Below",
                            "Fake",
                            "Dual Dimension value",
                            "Dual Upper tolerance",
                            "Dual Lower tolerance",
                            "Dual Suffix",
                            "Dual Before",
                            "Dual After",
                            "Dual Insert",
                            "Dual Above",
                            "Dual Below",
                            "Dual Fake",
                            "Upper Limit",
                            "Lower Limit",
                            "Dual Upper Limit",
                            "Dual Lower Limit",
                            "Dual Prefix"}};
const code_names kOriginInUse{0, {"relative", "absolute", "upper", "lower"}};
const code_names kRelativeTo{0, {"", "View", "Screen", "Dim line"}};
const code_names kTextOrientation{
    0, {"", "Horizontal / Aligned", "Vertical / Perpendicular", "By angle"}};
// Starts at -1, so "Rectangular" is code 0, "Circle" is 7 and "Ellipse", the last, is 21.
const code_names kFrameType{-1, {"Use graphics",   "Rectangular",
                                 "Pointed front",  "Pointed both",
                                 "Pointed back",   "Round front",
                                 "Round both",     "Round back",
                                 "Circle",         "Triangle up",
                                 "Triangle down",  "Triangle left",
                                 "Triangle right", "Square",
                                 "Rhombus",        "Hexagon",
                                 "Split Circle",   "Split Square",
                                 "Split Hexagon",  "Qtr circle",
                                 "Qtr square",     "Rectangular Composite",
                                 "Ellipse"}};
const code_names kScoreType{-1, {"Undefined", "Under", "Through", "Over"}};
const code_names kGraphicsType{
    0,
    {"dimension", "extension", "leader", "symbol", "frame", "score", "separator", "dual bracket",
     "basic tol", "iso", "added", "render", "render txt"}};
// The order has to agree with the cases of dump_geometry, which prints a line for 0, an arc for 1
// and a single number for 2 to 4.
const code_names kGraphicsSubType{0, {"line", "arc", "conic", "pcurve", "fsol"}};
const code_names kLineFont{0,
                           {"undefined", "solid", "dashed", "phantom", "centre line", "dotted",
                            "long dashed", "dotted dashed", "break"}};
const code_names kLineDensity{0, {"Specified", "Normal", "Heavy", "Thin"}};
// Used for the type of a terminating symbol unless the dimension is a weld, when kWeldType reads
// the same field. Code 2 is "Cross" here and "Groove - Bevel" there.
const code_names kSymbolType{
    -1, {"Undefined", "None", "Arrow", "Cross", "Dot", "Circle", "Triangle", "X", "/"}};
const code_names kWeldType{0,
                           {"None",
                            "Groove - V",
                            "Groove - Bevel",
                            "Groove - U",
                            "Groove - J",
                            "Groove - Flare V (Edge)",
                            "Groove - Flare Bevel (Corner)",
                            "Groove - V (Broad Root Face)",
                            "Groove - Bevel (Broad Root Face)",
                            "Groove - Square",
                            "Other  - Fillet",
                            "Other  - Plug or Slot",
                            "Other  - Spot",
                            "Other  - Seam",
                            "Other  - Backing (Sealing)",
                            "Other  - Melt-Through",
                            "Other  - Flange (Edge)",
                            "Other  - Flange (Corner)",
                            "Other  - Surfacing",
                            "On Line - Spot",
                            "On Line - Seam ",
                            "On Line - Stud",
                            "Other  - Scarf",
                            "Other  - Stud",
                            "Combination - V + Fillet",
                            "Combination - Bevel + Fillet"}};
const code_names kSymbolSubType{
    0, {"None", "Open", "Closed / Empty", "Filled", "Clipped", "Cross in circle"}};
const code_names kWeldSubType{0, {"", "above", "below"}};
const code_names kLocation{0, {"Undefined", "Start", "End"}};
const code_names kSymbolIn{0, {"in", "out"}};
// Codes 0 and 4 are deliberate blanks in the sequence: removing one would shift the names behind
// it, and "arc" would no longer be 5.
const code_names kDatumType{
    0, {"", "tangent point", "point", "line", "", "arc", "conic", "spline", "edge", "face"}};
// dump_datum looks here only for values 0 to 2. Larger values are vertex ids or parameters and are
// worded there.
const code_names kDimPoint{0, {"All vertices", "End 1", "End 2"}};
const code_names kHatchType{0,
                            {"Unknown",
                             "Iron/General Use",
                             "Steel",
                             "Copper/Brass",
                             "Rubber/Plastic",
                             "Titanm/Refractory",
                             "Marble/Slate/Glass",
                             "Lead",
                             "Al/Magnesium",
                             "Electrical Windings",
                             "Thermal Insulation",
                             "Aluminium 2",
                             "Brick",
                             "Herringbone",
                             "Hexagon",
                             "Ply",
                             "Soil",
                             "Dashed",
                             "Solid",
                             "Dot"}};
// The cross-hatch dump's own names for its graphics.
const code_names kHatchGraphicsType{
    0,
    {"dimension", "extension", "leader", "symbol", "frame", "score", "separator", "dual bracket",
     "basic tol", "iso", "added", "line"}};
const code_names kHatchGraphicsSubType{0, {"line", "arc", "conic", "pcurve", "undefined"}};
// Begins at 1, so codes 1 to 8 carry the same names as in kLineFont. Code 9 is "Specified" here,
// whereas kLineFont has no entry for it.
const code_names kHatchLineFont{1,
                                {"solid", "dashed", "phantom", "centre line", "dotted",
                                 "long dashed", "dotted dashed", "break", "Specified"}};

// The named sub_types of a dim_type (rows of the dim_types that have them).
const char *sub_type_name(int dim_type, int sub_type) {
  // The rows are reached by position through row_of, not by dim_type. A new row belongs at the
  // end, with its index entered in row_of, otherwise the later dim_types would take their names
  // from the wrong row. Being a local static, the table is built on the first call.
  static const code_names rows[] = {
      {0,
       {"horizontal", "vertical", "pnt to pnt", "variable axis", "parallel / length (1 datum)",
        "perpendicular / distance (2 datums)"}},
      {0,
       {"Radial outer", "Diameter outer", "Radial inner", "Diameter inner", "Diameter Hole",
        "Diameter Concentric circles", "Diameter Cylinder", "Diameter Tangential", "Diameter Cone",
        "Diameter Edge", "Radius Hole", "Radius Concentric circles", "Radius Cylinder",
        "Radius Tangential", "Radius Edge"}},
      {0, {"slope", "conical"}},
      {0,
       {"C1 type (distance)", "2 X 4 type (distance / distance)", "2 X 45* type (distance / angle)",
        "45* X 2 type (angle / distance)"}},
      {0, {"horizontal", "vertical", "origin"}},
      {0, {"iso", "ansi"}},
      {0, {"cross hatching", "area fill", "solid fill"}},
      {0, {"centre line", "linear", "full circle", "part circle", "cylinder", "symmetrical"}},
      {0, {"full circle", "part circle"}},
      {0, {"", "intersection point", "target point", "offset centre point", "draft point"}},
  };
  // Indexed by dim_type 0 to 20, giving the row in the table above, or -1 where the sub_types have
  // no names. For example dim_type 17, "pattern", gives row 6, and sub_type 1 there is "area
  // fill".
  static const int row_of[] = {0, 1,  -1, -1, -1, 2,  3, -1, 4, -1, -1,
                               5, -1, -1, -1, -1, -1, 6, 7,  8, 9};
  // Tested before the range checks, so this constant gets its name whatever the dim_type is, even
  // one out of range.
  if (sub_type == GCO_DIM2_RENDERED) return "Rendered";
  // Values outside these ranges are reported as "unknown", whereas a value inside them that merely
  // has no name ends as an empty string further down. The trace reader can thus tell a bad code
  // from an unnamed one.
  if (dim_type < -1 || dim_type > 31 || sub_type < -1 || sub_type > 15) return "unknown";
  // The rows start at sub_type 0, so -1 has to be answered before the lookup. The capital letter
  // appears only when the dim_type is undefined as well.
  if (sub_type == -1) return dim_type == -1 ? "Undefined" : "undefined";
  const int row = dim_type >= 0 && dim_type <= 20 ? row_of[dim_type] : -1;
  if (row < 0) return "";
  const char *name = rows[row](sub_type);
  // Turns the table's "unknown" into an empty name, since the sub_type has already passed the
  // range check. For dim_type 5 and sub_type 7, row 2 has just two names, so the lookup gives
  // "unknown" and the caller gets "". The std::string makes this a comparison of characters;
  // comparing the pointers would not be dependable.
  return std::string(name) == "unknown" ? "" : name;
}

// The printer of one dump: its type tags and the "rd->" paths.
struct dumper {
  // The tags put in front of int, double, char and string lines. They carry their own padding, so
  // the "rd->" that follows needs no separator.
  const char *ti, *td, *tc, *ts;

  // Builds a path piece such as "graphics[3]->". Text beyond 159 characters is cut off by
  // vsnprintf and does not overrun the buffer. The function is static and so has no hidden this
  // argument, which is why the format attribute counts the format as argument 1. Its result is a
  // copy and outlives the buffer.
  [[gnu::format(printf, 1, 2)]] static std::string at(const char *format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
  }
  void i(const std::string &path, int v) const { log_info("%srd->%s = %d\n", ti, path.c_str(), v); }
  void i(const std::string &path, int v, const char *name) const {
    log_info("%srd->%s = %d %s\n", ti, path.c_str(), v, name);
  }
  // The caller may replace the line ending, which the geometry and hatch lines use to put a blank
  // before the newline. An ending without a newline would join the next line to this one.
  void d(const std::string &path, double v, const char *end = "\n") const {
    log_info("%srd->%s = %f%s", td, path.c_str(), v, end);
  }
  void c(const std::string &path, char v) const {
    log_info("%srd->%s = '%c'\n", tc, path.c_str(), v);
  }
  // The text is printed with %s, so v must be a zero-terminated string.
  void s(const std::string &path, const char *v) const {
    log_info("%srd->%s = '%s'\n", ts, path.c_str(), v);
  }
};

// Pads its tags with blanks, where kDim below uses tabs for all but the double tag. Several
// functions write lines straight through log_info with these tags spelled out, so a change of
// padding here must be repeated in them to keep the columns level.
const dumper kDim2{"<int>    ", "<double> ", "<char>   ", "<char*>  "};
const dumper kDim{"<int>\t ", "<double> ", "<char>\t ", "<char*>\t "};

// Returns null for a letter without a word and leaves the fallback to the caller, because the
// first value prints "Unknown" in that case and the dual value prints nothing.
const char *angular_word(char c) {
  switch (c) {
    case 'd':
      return "decimal";
    case 'l':
      return "linear";
    case 'm':
      return "minutes";
    case 's':
      return "seconds";
    default:
      return nullptr;
  }
}

// Serves both the first and the dual value, with name completing the path. A missing format is
// logged as a single "= 0" line. The flag first affects only the layout of the angular precision.
void dump_value_format(const gco_dim2_value_format *f, const char *name, bool first) {
  const std::string p = std::string("appearance->") + name;
  if (!f) {
    log_info("<int>    rd->%s = 0\n", p.c_str());
    return;
  }
  const dumper &o = kDim2;
  o.i(p + "->value_show", f->value_show, kValueShow(f->value_show));
  o.i(p + "->linear_precision", f->linear_precision);
  o.i(p + "->toler_precision", f->toler_precision);
  o.i(p + "->fraction_denominator", f->fraction_denominator);
  const char *word = angular_word(f->angular_precision);
  // For the first value the word goes on a line of its own, without tag or path; for the dual
  // value it follows the character on the same line. With 'd' the first gives "= 'd'" and then
  // "decimal", the second "= 'd' decimal".
  if (first) {
    o.c(p + "->angular_precision", f->angular_precision);
    log_info("%s\n", word ? word : "Unknown");
  } else {
    log_info("<char>   rd->%s->angular_precision = '%c' %s\n", p.c_str(), f->angular_precision,
             word ? word : "");
  }
  o.c(p + "->decimal_separator", f->decimal_separator);
  // Only 'n' counts as off: any other character, including an unset one, is worded as
  // "suppressed". The tolerance_show line below follows the same pattern.
  log_info("<char>   rd->%s->suppress_trailing_zeros = '%c' %s\n", p.c_str(),
           f->suppress_trailing_zeros,
           f->suppress_trailing_zeros == 'n' ? "don't suppress" : "suppressed");
  log_info("<char>   rd->%s->tolerance_show = '%c' %s\n", p.c_str(), f->tolerance_show,
           f->tolerance_show == 'n' ? "don't show" : "show");
  o.i(p + "->tolerance_type", f->tolerance_type, kToleranceType(f->tolerance_type));
  o.i(p + "->tolerance_site", f->tolerance_site, kToleranceSite(f->tolerance_site));
  o.s(p + "->units", f->units);
}

// Takes the pointer unchecked from dump_dimension2 and writes "= 0" for null, so the trace shows
// that the appearance is absent. The two value formats are handed on without a test because
// dump_value_format does the same.
void dump_appearance(const gco_dim2_appearance *a) {
  const dumper &o = kDim2;
  if (!a) {
    log_info("<int>    rd->appearance = 0\n");
    return;
  }
  o.i("appearance->standard", a->standard, kStandard(a->standard));
  o.i("appearance->dual_mode_display", a->dual_mode_display, kDualDisplay(a->dual_mode_display));
  o.i("appearance->dual_mode_position", a->dual_mode_position,
      kDualPosition(a->dual_mode_position));
  dump_value_format(a->first_value, "first_value", true);
  dump_value_format(a->dual_value, "dual_value", false);
  o.i("appearance->presentation_type", a->presentation_type, kPresentation(a->presentation_type));
  o.i("appearance->folded", a->folded, kFolded(a->folded));
  o.i("appearance->text_pos", a->text_pos, kTextPos(a->text_pos));
  o.d("appearance->break_pos", a->break_pos);
}

// The geometry lines of a graphic, each with a blank before its newline
// unless the dump wants none; false for a sub_type without geometry.
bool dump_geometry(const std::string &p, const gco_dim2_graphics *g, const char *end) {
  const dumper &o = kDim2;
  const gco_dim2_geometry &x = g->dim_graphics;
  // The sub_type decides which member of dim_graphics is read. An unlisted value reads none of
  // them and writes nothing; the false result lets the callers log an error line and go on with
  // the remaining fields.
  switch (g->sub_type) {
    case 0:
      o.d(p + "dim_graphics.dim_line.start.x", x.dim_line.start.x, end);
      o.d(p + "dim_graphics.dim_line.start.y", x.dim_line.start.y, end);
      o.d(p + "dim_graphics.dim_line.end.x", x.dim_line.end.x, end);
      o.d(p + "dim_graphics.dim_line.end.y", x.dim_line.end.y, end);
      return true;
    case 1:
      o.d(p + "dim_graphics.dim_arc.origin.x", x.dim_arc.origin.x, end);
      o.d(p + "dim_graphics.dim_arc.origin.y", x.dim_arc.origin.y, end);
      o.d(p + "dim_graphics.dim_arc.radius", x.dim_arc.radius, end);
      o.d(p + "dim_graphics.dim_arc.start_angle", x.dim_arc.start_angle, end);
      o.d(p + "dim_graphics.dim_arc.end_angle", x.dim_arc.end_angle, end);
      return true;
    case 2:
    case 3:
    case 4: {
      // The three kinds share one branch: each prints the integer in dim_conic and only the label
      // differs. Subtracting 2 maps sub_types 2, 3 and 4 to names 0, 1 and 2, so sub_type 3 is
      // shown as "dim_pcurve".
      static const char *const names[] = {"dim_conic", "dim_pcurve", "dim_fsol"};
      log_info("<int>    rd->%sdim_graphics.%s = %d%s", p.c_str(), names[g->sub_type - 2],
               x.dim_conic, end);
      return true;
    }
    default:
      return false;
  }
}

// The index becomes part of each path, so it must be the position in the dimension's own list:
// symbols and frames print plain graphic numbers that a reader will want to compare with it.
void dump_graphic(int index, const gco_dim2_graphics *g) {
  const dumper &o = kDim2;
  const std::string p = dumper::at("graphics[%d]->", index);
  o.i(p + "type", g->type, kGraphicsType(g->type));
  o.i(p + "sub_type", g->sub_type, kGraphicsSubType(g->sub_type));
  if (!dump_geometry(p, g, " \n")) log_info("Error - sub_type is not a valid value\n");
  log_info("<char>   rd->%svisible = '%c' %s\n", p.c_str(), g->visible,
           g->visible == 'n' ? "invisible" : "visible");
  o.i(p + "colour", g->colour);
  o.i(p + "line_font", g->line_font, kLineFont(g->line_font));
  o.i(p + "line_density", g->line_density, kLineDensity(g->line_density));
  o.d(p + "line_width", g->line_width);
  o.i(p + "nsymbols", g->nsymbols);
  // A null list prints no entries although the count above has been logged, so a count without
  // entries in the trace points to a missing array.
  for (int k = 0; g->term_symbols && k < g->nsymbols; ++k)
    o.i(p + dumper::at("term_symbols[%d]", k), g->term_symbols[k]);
}

void dump_graphics(const gco_dimension2 *d) {
  // A missing list or a negative count becomes zero here, so the tests below need no further
  // checks.
  const int n = d->graphics && d->ngraphics > 0 ? d->ngraphics : 0;
  // The environment is asked only when there are more than 100 graphics, and the variable counts
  // as set whatever its value, even when empty. With 250 graphics and no variable, entries 0 to 99
  // are considered and the notice follows; exactly 100 are printed without a notice.
  const bool cut = n > kGraphicsShown && !std::getenv("RK_DIM2_ALL_GRAPHICS");
  // The limit applies to positions in the list, not to printed graphics: null entries are skipped
  // but still use up their place, and the others keep their true index.
  for (int i = 0; i < (cut ? kGraphicsShown : n); ++i)
    if (d->graphics[i]) dump_graphic(i, d->graphics[i]);
  if (!cut) return;
  const char *const colons = "\n    :      :       :       :  \n";
  log_info("%s", colons);
  log_info("%s", colons);
  log_info(" Graphics dump restricted to 1st 100 graphics\n");
  log_info("%s", colons);
}

// The flag weld selects the name tables for type and sub_type and nothing else. With it sub_type 1
// reads "above", without it "Open", so the caller has to derive it from the dim_type.
void dump_symbol(int index, const gco_dim2_term_symbol *s, bool weld) {
  const dumper &o = kDim2;
  const std::string p = dumper::at("term_symbols[%d]->", index);
  o.i(p + "type", s->type, weld ? kWeldType(s->type) : kSymbolType(s->type));
  o.i(p + "sub_type", s->sub_type, weld ? kWeldSubType(s->sub_type) : kSymbolSubType(s->sub_type));
  o.i(p + "assoc_graphics", s->assoc_graphics);
  o.i(p + "location", s->location, kLocation(s->location));
  o.c(p + "visible", s->visible);
  o.d(p + "length", s->length);
  o.d(p + "diam", s->diam);
  o.d(p + "angle", s->angle);
  o.i(p + "symbol_in", s->symbol_in, kSymbolIn(s->symbol_in));
  o.i(p + "colour", s->colour);
  o.i(p + "int_colour", s->int_colour);
  o.i(p + "line_font", s->line_font, kLineFont(s->line_font));
  o.i(p + "line_density", s->line_density, kLineDensity(s->line_density));
  o.d(p + "line_width", s->line_width);
  o.d(p + "position.x", s->position.x);
  o.d(p + "position.y", s->position.y);
  o.i(p + "ngraphics", s->ngraphics);
  for (int k = 0; s->graphics && k < s->ngraphics; ++k)
    o.i(p + dumper::at("graphics[%d]", k), s->graphics[k]);
}

void dump_datum(int index, const gco_dim_datum *x) {
  const dumper &o = kDim2;
  const std::string p = dumper::at("datum[%d]->", index);
  o.i(p + "he_id", x->he_id);
  o.i(p + "picture", x->picture);
  o.i(p + "type", x->type, kDatumType(x->type));
  // Comes before the test for 0 to 2 because a tangent point's value is a parameter: with type 1 a
  // dim_point of 2 must not be named "End 2".
  if (x->type == 1)
    log_info("<int>    rd->datum[%d]->dim_point = %d (tangency parameter (0-100))\n", index,
             x->dim_point);
  else if (x->dim_point >= 0 && x->dim_point <= 2)
    o.i(p + "dim_point", x->dim_point, kDimPoint(x->dim_point));
  else if (x->type == -1)
    log_info("<int>    rd->datum[%d]->dim_point = %d (Origin)\n", index, x->dim_point);
  else
    log_info("<int>    rd->datum[%d]->dim_point = %d (= vertex id)\n", index, x->dim_point);
}

// The path prefix comes from the caller, which lets one function print the frame of a whole text
// as "frame->" and that of a single piece as "stxt[2]->frame->". The frame must not be null; both
// callers test it.
void dump_frame(const std::string &p, const gco_dim2_frame *f) {
  const dumper &o = kDim2;
  o.i(p + "type", f->type, kFrameType(f->type));
  o.d(p + "length", f->length);
  o.d(p + "height", f->height);
  o.d(p + "end_size", f->end_size);
  o.i(p + "colour", f->colour);
  o.i(p + "int_colour", f->int_colour);
  o.i(p + "line_font", f->line_font, kLineFont(f->line_font));
  o.i(p + "line_density", f->line_density, kLineDensity(f->line_density));
  o.d(p + "line_width", f->line_width);
  o.i(p + "ngraphics", f->ngraphics);
  for (int k = 0; f->graphics && k < f->ngraphics; ++k)
    o.i(p + dumper::at("graphics[%d]", k), f->graphics[k]);
}

// With density_name the line density is followed by its name, otherwise only the number is logged.
// A whole text asks for the name and a single text piece does not.
void dump_score(const std::string &p, const gco_dim2_score *s, bool density_name) {
  const dumper &o = kDim2;
  o.i(p + "type", s->type, kScoreType(s->type));
  o.i(p + "colour", s->colour);
  o.d(p + "dist", s->dist);
  o.i(p + "line_font", s->line_font, kLineFont(s->line_font));
  if (density_name)
    o.i(p + "line_density", s->line_density, kLineDensity(s->line_density));
  else
    o.i(p + "line_density", s->line_density);
  o.d(p + "line_width", s->line_width);
  o.i(p + "graphics", s->graphics);
}

// Reads s->string without a test, so dump_stxt calls it only when the string exists. The font
// decides the form of the output: one line of converted text for the UTF-8 font, or one line per
// character code for the others.
void dump_chars(int index, const gco_dim2_stxt *s) {
  const gco_dim2_string *str = s->string;
  kDim2.i(dumper::at("stxt[%d]->string->nchars", index), str->nchars);
  if (s->params.font_id == GCO_DIM2_UTF8_FONT) {
    const int words = str->gco_chars && str->nchars > 0 ? str->nchars : 0;
    // Room for four bytes per counted entry, the longest UTF-8 sequence, plus the terminator:
    // nchars = 3 gives 13 bytes. The vector starts zeroed, and with no characters it still has its
    // one byte, so there is a valid buffer to pass on.
    std::vector<char> text(4 * static_cast<size_t>(words) + 1);
    dim2_string_utf8(str, text.data(), static_cast<int>(text.size()));
    log_info("<utf8>   rd->stxt[%d]->string->chars = %s\n", index, text.data());
    return;
  }
  for (int k = 0; str->gco_chars && k < str->nchars; ++k) {
    const int c = str->gco_chars[k];
    // Limits the quoted form to printable ASCII. Code 65 is shown as 65 'A', while a control code
    // such as 10 is shown only as a number and cannot break up the log line.
    if (c >= 32 && c <= 126)
      log_info("<int>    rd->stxt[%d]->string->gco_chars[%d] = %d  '%c'\n", index, k, c, c);
    else
      log_info("<int>    rd->stxt[%d]->string->gco_chars[%d] = %d\n", index, k, c);
  }
}

// One piece of a text. The string, frame and score are optional and leave no line when absent,
// unlike a missing appearance, which is logged as 0. The position and the parameters are printed
// in any case.
void dump_stxt(int index, const gco_dim2_stxt *s) {
  const dumper &o = kDim2;
  const std::string p = dumper::at("stxt[%d]->", index);
  o.i(p + "nline", s->nline);
  if (s->string) dump_chars(index, s);
  o.i(p + "origin_in_use", s->origin_in_use, kOriginInUse(s->origin_in_use));
  o.d(p + "origin.x", s->origin.x);
  o.d(p + "origin.y", s->origin.y);
  o.d(p + "radius", s->radius);
  const gco_dim2_stxt_params &q = s->params;
  o.d(p + "params.height", q.height);
  o.d(p + "params.slant", q.slant);
  o.d(p + "params.width", q.width);
  o.d(p + "params.line_spacing", q.line_spacing);
  o.d(p + "params.inter_char_spacing", q.inter_char_spacing);
  o.i(p + "params.colour", q.colour);
  o.i(p + "params.font_id", q.font_id);
  o.s(p + "params.font_name", q.font_name);
  o.i(p + "params.text_density", q.text_density, kLineDensity(q.text_density));
  o.d(p + "params.text_width", q.text_width);
  if (s->frame) dump_frame(p + "frame->", s->frame);
  if (s->score) dump_score(p + "score->", s->score, false);
}

// The older dimension's text lists: entries up to the first empty slot.
void dump_text_list(const char *name, gco_text *const *list, int slots) {
  // The slot count bounds a list that is completely filled, so no null entry is needed at its end.
  // An entry behind a gap is not reached.
  for (int k = 0; list && k < slots && list[k]; ++k) {
    log_info("<Gco_char_block>  rd->%s[%d] ====> \n", name, k);
    dump_text(list[k]);
  }
}

// Shared by the dimension lines and the extension lines, which have the same structure; name is
// what tells them apart in the trace.
void dump_dim_line(const char *name, int index, const gco_dim_line *l) {
  const dumper &o = kDim;
  const std::string p = dumper::at("%s[%d]->", name, index);
  o.c(p + "visible", l->visible);
  o.c(p + "start_arrow", l->start_arrow);
  o.c(p + "end_arrow", l->end_arrow);
  o.d(p + "start.x", l->start.x);
  o.d(p + "start.y", l->start.y);
  o.d(p + "end.x", l->end.x);
  o.d(p + "end.y", l->end.y);
}

void dump_dim_arc(int index, const gco_dim_arc *a) {
  const dumper &o = kDim;
  const std::string p = dumper::at("dimarc[%d]->", index);
  o.c(p + "visible", a->visible);
  o.c(p + "start_arrow", a->start_arrow);
  o.c(p + "end_arrow", a->end_arrow);
  o.d(p + "origin.x", a->origin.x);
  o.d(p + "origin.y", a->origin.y);
  o.d(p + "radius", a->radius);
  o.d(p + "start_angle", a->start_angle);
  o.d(p + "end_angle", a->end_angle);
}

// At most the first 20 entries of the dimension's geometry lists.
constexpr int kDimListShown = 20;

// Gives the loop bound for a list: 0 for a null list or a count of zero or less, otherwise the
// count capped at 20. A count of 7 gives 7 and one of 35 gives 20. Callers log the full count
// beforehand, and that is the only sign that entries were left out.
int shown(const void *list, int n) {
  return list && n > 0 ? (n < kDimListShown ? n : kDimListShown) : 0;
}

// Prints codes as bare numbers and characters, without names. It expects a non-null appearance, so
// a dimension without one leaves no appearance line at all.
void dump_dim_appearance(const gco_dim_appearance *a) {
  const dumper &o = kDim;
  o.i("appearance->standard", a->standard);
  o.c("appearance->value_show", a->value_show);
  o.c("appearance->prefix_show", a->prefix_show);
  o.c("appearance->suffix_show", a->suffix_show);
  o.c("appearance->text_show", a->text_show);
  o.i("appearance->linear_precision", a->linear_precision);
  o.i("appearance->toler_precision", a->toler_precision);
  o.c("appearance->angular_precision", a->angular_precision);
  o.c("appearance->decimal_separator", a->decimal_separator);
  o.c("appearance->tolerance_show", a->tolerance_show);
  o.s("appearance->tolerance_type", a->tolerance_type);
  o.c("appearance->dual_mode", a->dual_mode);
  o.s("appearance->first_mode", a->first_mode);
  o.s("appearance->second_mode", a->second_mode);
  o.i("appearance->arrow_type", a->arrow_type);
  o.c("appearance->arrows_in", a->arrows_in);
  o.d("appearance->arrow_diam", a->arrow_diam);
  o.d("appearance->arrow_length", a->arrow_length);
}

// Kept apart from dump_graphic because the hatch has its own name tables, its geometry lines end
// without the extra blank and no symbol list is printed.
void dump_hatch_graphic(int index, const gco_dim2_graphics *g) {
  const dumper &o = kDim2;
  const std::string p = dumper::at("graphics[%d]->", index);
  o.i(p + "type", g->type, kHatchGraphicsType(g->type));
  o.i(p + "sub_type", g->sub_type, kHatchGraphicsSubType(g->sub_type));
  if (!dump_geometry(p, g, "\n")) log_info("Error - sub_type is not a valid value\n");
  log_info("<char>   rd->%svisible = '%c' %s\n", p.c_str(), g->visible,
           g->visible == 'n' ? "invisible" : "visible");
  o.i(p + "colour", g->colour);
  // Codes below 1 are caught here and read "unknown style", while those above 9 get the table's
  // plain "unknown".
  o.i(p + "line_font", g->line_font,
      g->line_font < 1 ? "unknown style" : kHatchLineFont(g->line_font));
  o.i(p + "line_density", g->line_density, kLineDensity(g->line_density));
  o.d(p + "line_width", g->line_width);
}

// Runs through the boundaries of a hatch: the boundary line, then each of
// its entries under a running index, never past total.
template <class F>
void by_boundary(const gco_xhatch *x, int total, F entry) {
  // Not reset between boundaries, because the entries of all boundaries lie one after another in a
  // single list. With counts 3 and 2, the second boundary starts at entry 3.
  int k = 0;
  for (int b = 0; x->nbnd_graphics && b < x->nbnds; ++b) {
    log_info("Boundary %d %d entities\n", b, x->nbnd_graphics[b]);
    // The total guards against boundary counts that add up to more than the list holds. With
    // counts 3 and 2 but a total of 4, the second boundary announces 2 entities and prints just
    // entry 3. If the counts add up to less than the total, the entries left over are not printed.
    for (int j = 0; j < x->nbnd_graphics[b] && k < total; ++j, ++k) entry(k);
  }
}

} // namespace

// Can be called on its own as well as from dump_dimension2. Unlike the other public dumps it does
// not test its argument, so t must not be null. The text pieces come first, then the placement and
// parameters shared by the whole text, and at the end the optional frame and score.
int dump_dimension2_text(const Gco_char_block2 *t) {
  const dumper &o = kDim2;
  log_info("----------- GCO DIMENSION2 TEXT OBJECT STRUCTURE -----------\n");
  o.i("text_type", t->text_type, kTextType(t->text_type));
  o.i("nlines", t->nlines);
  o.i("nstxt", t->nstxt);
  for (int i = 0; t->stxt && i < t->nstxt; ++i)
    if (t->stxt[i]) dump_stxt(i, t->stxt[i]);
  o.d("origin.x", t->origin.x);
  o.d("origin.y", t->origin.y);
  o.d("origin.z", t->origin.z);
  const gco_dim2_text_params &q = t->params;
  o.c("params.justification", q.justification);
  o.c("params.vjustification", q.vjustification);
  o.c("params.horiz_just", q.horiz_just);
  o.c("params.proportional", q.proportional);
  o.c("params.mirror", q.mirror);
  o.c("params.direction", q.direction);
  o.d("params.base_angle", q.base_angle);
  // Logs the orientation matrix row by row, one element to a line.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      log_info("<double> rd->orient[%d][%d] = %f\n", r, c, t->orient[r][c]);
  o.i("orientation_relative_to", t->orientation_relative_to,
      kRelativeTo(t->orientation_relative_to));
  o.i("text_orientation", t->text_orientation, kTextOrientation(t->text_orientation));
  o.d("text_to_dim_line_dist", t->text_to_dim_line_dist);
  if (t->frame) dump_frame("frame->", t->frame);
  if (t->score) dump_score("score->", t->score, true);
  log_info("%s", kEnd);
  return 0;
}

// Walks the body in a fixed order: type, appearance, values, texts, graphics, symbols and datums.
// Each list is preceded by its count, which is logged even when the list itself is missing. A null
// dimension writes nothing and also returns 0, so the result does not tell whether anything was
// dumped.
int dump_dimension2(const gco_dimension2 *d) {
  if (!d) return 0;
  const dumper &o = kDim2;
  log_info("----------- GCO DIMENSION2 OBJECT STRUCTURE ----------\n");
  o.i("dim_type", d->dim_type, kDimType(d->dim_type));
  o.i("sub_type", d->sub_type, sub_type_name(d->dim_type, d->sub_type));
  dump_appearance(d->appearance);
  o.i("picture_number", d->picture_number);
  o.i("nvals", d->nvals);
  log_info("<double> rd->value_factor= %f\n", d->value_factor);
  // Dual tolerances are printed only if the appearance has a dual value format, even when their
  // arrays are filled.
  const bool dual = d->appearance && d->appearance->dual_value;
  // The value and both tolerance arrays are read together, so if one of them is missing none of
  // the values are printed, although nvals has been logged.
  for (int i = 0; d->value && d->lower_tol_value && d->upper_tol_value && i < d->nvals; ++i) {
    o.d(dumper::at("value[%d]", i), d->value[i]);
    o.d(dumper::at("lower_tol_value[%d]", i), d->lower_tol_value[i]);
    o.d(dumper::at("upper_tol_value[%d]", i), d->upper_tol_value[i]);
    if (dual && d->dual_lower_tol_value)
      o.d(dumper::at("dual_lower_tol_value[%d]", i), d->dual_lower_tol_value[i]);
    if (dual && d->dual_upper_tol_value)
      o.d(dumper::at("dual_upper_tol_value[%d]", i), d->dual_upper_tol_value[i]);
  }
  o.i("ntext", d->ntext);
  for (int i = 0; d->text && i < d->ntext; ++i) {
    // Written before the null test, so an empty slot still shows in the trace as a heading with
    // nothing below it.
    log_info("<Gco_char_block2>  rd->text[%d] ====> \n", i);
    if (d->text[i]) dump_dimension2_text(d->text[i]);
  }
  o.d("dim_angle", d->dim_angle);
  o.d("proj_angle", d->proj_angle);
  o.c("associative", d->associative);
  o.i("ngraphics", d->ngraphics);
  dump_graphics(d);
  o.i("nsymbols", d->nsymbols);
  for (int i = 0; d->term_symbols && i < d->nsymbols; ++i)
    if (d->term_symbols[i]) dump_symbol(i, d->term_symbols[i], d->dim_type == 15);
  o.i("ndatum", d->ndatum);
  for (int i = 0; d->datum && i < d->ndatum; ++i)
    if (d->datum[i]) dump_datum(i, d->datum[i]);
  log_info("%s", kEnd);
  return 0;
}

// The counterpart of dump_dimension2 for the older structure. It prints codes without names, and
// its lines, arcs and datums are capped through shown, with no environment variable to lift the
// limit.
int dump_dimension(const gco_dimension *d) {
  if (!d) return 0;
  const dumper &o = kDim;
  log_info("----------- GCO DIMENSION OBJECT STRUCTURE -----------\n");
  o.i("dim_type", d->dim_type);
  o.i("sub_type", d->sub_type);
  if (d->appearance) dump_dim_appearance(d->appearance);
  o.i("picture_number", d->picture_number);
  log_info("<double> rd->value_factor= %f\n", d->value_factor);
  o.i("nvals", d->nvals);
  for (int i = 0; d->value && d->lower_tol_value && d->upper_tol_value && i < d->nvals; ++i) {
    o.d(dumper::at("value[%d]", i), d->value[i]);
    o.d(dumper::at("lower_tol_value[%d]", i), d->lower_tol_value[i]);
    o.d(dumper::at("upper_tol_value[%d]", i), d->upper_tol_value[i]);
  }
  // The per-value text lists have a fixed number of slots for each value, so their length follows
  // from nvals. A negative count is taken as zero, which keeps the lists from being read. The free
  // texts do not depend on the values and use their own constant.
  const int slots = GCO_DIM_SLOTS_PER_VALUE * (d->nvals > 0 ? d->nvals : 0);
  dump_text_list("value_text", d->value_text, slots);
  dump_text_list("upper_tol_text", d->upper_tol_text, slots);
  dump_text_list("lower_tol_text", d->lower_tol_text, slots);
  dump_text_list("prefix", d->prefix, slots);
  dump_text_list("suffix", d->suffix, slots);
  dump_text_list("text", d->text, GCO_DIM_FREE_TEXTS);
  o.d("dim_angle", d->dim_angle);
  o.d("proj_angle", d->proj_angle);
  o.c("associative", d->associative);
  o.i("ndimline", d->ndimline);
  for (int i = 0; i < shown(d->dimline, d->ndimline); ++i)
    if (d->dimline[i]) dump_dim_line("dimline", i, d->dimline[i]);
  o.i("nextline", d->nextline);
  for (int i = 0; i < shown(d->extline, d->nextline); ++i)
    if (d->extline[i]) dump_dim_line("extline", i, d->extline[i]);
  o.i("ndimarc", d->ndimarc);
  for (int i = 0; i < shown(d->dimarc, d->ndimarc); ++i)
    if (d->dimarc[i]) dump_dim_arc(i, d->dimarc[i]);
  o.i("ndatum", d->ndatum);
  // Written out here and not passed to dump_datum, because this dump shows the type and dim_point
  // as plain numbers with kDim's tags.
  for (int i = 0; i < shown(d->datum, d->ndatum); ++i) {
    const gco_dim_datum *x = d->datum[i];
    if (!x) continue;
    const std::string p = dumper::at("datum[%d]->", i);
    o.i(p + "he_id", x->he_id);
    o.i(p + "picture", x->picture);
    o.i(p + "type", x->type);
    o.i(p + "dim_point", x->dim_point);
  }
  log_info("%s", kEnd);
  return 0;
}

// Logs the boundary counts first, then uses those same counts to group both the graphics and the
// entity ids. A null hatch writes nothing and returns 0 like a completed dump.
int dump_xhatch(const gco_xhatch *x) {
  if (!x) return 0;
  const dumper &o = kDim2;
  log_info("------------- GCO X_HATCH OBJECT STRUCTURE ------------\n");
  o.i("hatch_type", x->hatch_type, kHatchType(x->hatch_type));
  o.i("nbnds", x->nbnds);
  for (int b = 0; x->nbnd_graphics && b < x->nbnds; ++b)
    o.i(dumper::at("nbnd_graphics[%d]", b), x->nbnd_graphics[b]);
  o.i("ngraphics", x->ngraphics);
  // The list and its count are tested before the walk, because the lambda indexes the list
  // directly. The total passed on keeps k below ngraphics.
  if (x->graphics && x->ngraphics > 0)
    by_boundary(x, x->ngraphics, [x](int k) {
      if (x->graphics[k]) dump_hatch_graphic(k, x->graphics[k]);
    });
  o.i("nents", x->nents);
  // The entity ids are divided by the graphics' boundary counts, so the boundary headings appear a
  // second time and the running index starts again at 0. The walk stops at nents if that is
  // smaller than the sum of the counts.
  if (x->ent_list && x->nents > 0)
    by_boundary(x, x->nents,
                [x, &o](int k) { o.i(dumper::at("ent_list[%d]", k), x->ent_list[k]); });
  o.d("angle", x->angle);
  o.d("offset", x->offset);
  o.d("tolerance", x->tolerance);
  o.i("nlines", x->nlines);
  // The hatch lines belong to the whole hatch and are not grouped by boundary. Null entries are
  // passed over and the rest keep their index.
  for (int i = 0; x->lines && i < x->nlines; ++i) {
    const gco_xhatch_line *l = x->lines[i];
    if (!l) continue;
    const std::string p = dumper::at("lines[%d]->", i);
    o.d(p + "start.x", l->start.x, " \n");
    o.d(p + "start.y", l->start.y, " \n");
    o.d(p + "end.x", l->end.x, " \n");
    o.d(p + "end.y", l->end.y, " \n");
  }
  log_info("-------------------------------------------------------\n");
  return 0;
}

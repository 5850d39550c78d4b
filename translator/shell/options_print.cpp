// The table of selected and default options at the head of every progress
// file, with the entity mask table: what this conversion was asked to do.
//
// Every row goes through log_options. In XML form that printer cuts the
// format (not the formatted text) at its bars and fills only the value
// column, so names and descriptions are written into the format and the
// value always travels as the one argument.
#include <cstring>
#include <string>
#include <vector>

#include "rk_shell.h"
#include "shell_internal.h"

namespace {

// Text widths without the blank on each side of a column. A wide value spans the value and
// description columns and the " | " between them, 18 + 3 + 32 = 53, so a change to one of those
// widths has to be carried into WIDE_VALUE_WIDTH, kRule and the blank cells spelled out in row and
// mask_line.
enum { NAME_WIDTH = 13, VALUE_WIDTH = 18, DESCRIPTION_WIDTH = 32, WIDE_VALUE_WIDTH = 53 };

// The dashes between the plus signs cover the text width and its two blanks: 15, 20 and 34 for
// texts of 13, 18 and 32. The newline is part of the string, so callers add none unless they want
// an empty line.
const char *const kRule =
    "+---------------+--------------------+----------------------------------+\n";

// Fills on the right and never cuts: text that is already as wide as the column or wider comes
// back unchanged and pushes the later bars to the right.
std::string padded(const std::string &text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// Text of a format: a '%' stays itself.
std::string literal(const std::string &text) {
  // The result ends up inside a printf-style format, where "50%" has to be written "50%%" to come
  // out as "50%". Use it for format text only; a value passed as the argument would show the
  // doubled sign.
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The name column between its bars: 13 characters with a blank each side; a
// name of 14 fills the column without the second blank, a longer one widens
// the row.
std::string name_column(const char *name) {
  // Length is measured on the raw name, and padding is done before literal doubles any '%',
  // because the doubled sign prints as one character. "simplify_faces" has 14 characters and takes
  // the branch without the closing blank, which still gives 15 characters between the bars.
  const size_t n = strlen(name);
  if (n == NAME_WIDTH + 1) return " " + literal(name);
  return " " + literal(padded(name, NAME_WIDTH)) + " ";
}

// The description cut at blanks into pieces that fit the column, its own
// spacing kept; a word longer than the column stays whole.
std::vector<std::string> description_pieces(const char *description) {
  // Each pass takes one piece off the front of rest. For "Flat to screen PMI zoomable  c->p", 33
  // characters long, the last blank in reach is at index 28, the piece ends at index 26, and
  // "c->p" is left as the second piece.
  std::vector<std::string> pieces;
  std::string rest = description;
  while (rest.size() > DESCRIPTION_WIDTH) {
    // The search starts at index 32, one past the last column position, so a blank directly after
    // 32 characters still allows a completely filled piece.
    size_t cut = rest.rfind(' ', DESCRIPTION_WIDTH);
    // With no blank in reach, or just a leading one that would give an empty piece, the cut moves
    // to the first blank from index 32 on. This is how an overlong word stays in one piece.
    if (cut == std::string::npos || cut == 0) cut = rest.find(' ', DESCRIPTION_WIDTH);
    // No blank is left to cut at, so the remainder is added whole after the loop, although it is
    // wider than the column.
    if (cut == std::string::npos) break;
    // Blanks before the cut are dropped from the piece, and those after it from the rest. When
    // everything up to the cut is blank, the piece is empty.
    const size_t last = rest.find_last_not_of(' ', cut);
    pieces.push_back(rest.substr(0, last == std::string::npos ? 0 : last + 1));
    // The rest resumes at a non-blank character beyond the cut, so it gets shorter on every pass
    // and the loop ends. If nothing but blanks follow, it becomes empty.
    const size_t next = rest.find_first_not_of(' ', cut);
    rest = next == std::string::npos ? std::string() : rest.substr(next);
  }
  // An empty description still yields one empty piece, which row relies on when it reads pieces[0]
  // without a check.
  if (!rest.empty() || pieces.empty()) pieces.push_back(rest);
  return pieces;
}

// The format must hold one %s for the value, or none when the value is empty, as in continuation
// rows. Anything else in it that may contain a '%' has to go through literal first; the value must
// not.
void emit(const std::string &format, const std::string &value) {
  log_options(format.c_str(), value.c_str());
}

// One row of name, value and description. In text form the columns are padded
// and a long description continues on rows of its own; in XML form the row is
// one line with unpadded columns.
void row(const char *name, const std::string &value, const char *description) {
  // XML form applies while classify_switch is off; with it on, rows keep the padded text form even
  // though xml_progress_switch is set. wide_row makes the same test, and the two have to agree or
  // one table would mix both forms.
  if (xml_progress_switch && !classify_switch) {
    emit("| " + literal(name) + " | %s | " + literal(description) + " |\n", value);
    return;
  }
  std::vector<std::string> pieces = description_pieces(description);
  // Padding comes before literal here as well, so that a doubled '%' does not take up column
  // width. The value is padded but not escaped, because it travels as the argument.
  emit("|" + name_column(name) + "| %s | " + literal(padded(pieces[0], DESCRIPTION_WIDTH)) + " |\n",
       padded(value, VALUE_WIDTH));
  // Continuation rows carry blank name and value cells inside the format itself. There is no %s in
  // them, so the empty value passed along prints nothing.
  for (size_t i = 1; i < pieces.size(); ++i)
    emit("|               |                    | " + literal(padded(pieces[i], DESCRIPTION_WIDTH)) +
             " |\n",
         "");
}

// A row of a name and a wide value (a file name, a path).
void wide_row(const char *name, const char *value) {
  // Two bars fewer than in row: the entry has no description, and the value must not be null
  // because it becomes a std::string.
  if (xml_progress_switch && !classify_switch) {
    emit("| " + literal(name) + " | %s |\n", value);
    return;
  }
  // A path longer than 53 characters is printed in full and moves the closing bar, since padded
  // does not shorten.
  emit("|" + name_column(name) + "| %s |\n", padded(value, WIDE_VALUE_WIDTH));
}

// ON says that the named option is in effect, not that a feature is enabled. Several names are
// negative, so "no_fixup" ON reports a phase that is off.
void on_row(const char *name, const char *description) { row(name, "ON", description); }

// Takes any non-zero value as ON. Used where the state is worth a row either way, in contrast to
// on_row_if, which stays silent when the condition fails.
void on_off_row(const char *name, int on, const char *description) {
  row(name, on ? "ON" : "OFF", description);
}

// Many callers pass a comparison such as "== 1" rather than the setting itself, so another
// non-zero setting prints no row there. Keep the comparison when changing such a call.
void on_row_if(int condition, const char *name, const char *description) {
  if (condition) on_row(name, description);
}

// The null test has to come before the call to row, whose std::string parameter cannot be built
// from a null pointer. An empty but non-null string still prints a row.
void text_row_if(const char *value, const char *name, const char *description) {
  if (value) row(name, value, description);
}

// Null means that the option was not given and leaves no trace in the table. The test also
// protects wide_row, which turns the pointer into a std::string.
void wide_row_if(const char *value, const char *name) {
  if (value) wide_row(name, value);
}

// The line goes in as the argument and not as the format, so a '%' in it would be printed as it
// stands. The caller supplies the newline.
void plain_line(const char *line) { log_options("%s", line); }

// ---------------------------------------------------------------------------
// Mask table
// ---------------------------------------------------------------------------

struct mask_label {
  // Index into mask_options.kinds, whose entry is the state that print_mask_table shows beside the
  // label.
  int kind;
  const char *label;
};

// Kinds listed ahead of the curve and surface lines. They are kept apart from kTrailingKinds
// because print_mask_table prints the bit-set lines between the two tables; the order of entries
// is the order of rows.
const mask_label kLeadingKinds[] = {{RK_MASK_POINT, "Point"},
                                    {RK_MASK_LINE, "Line"},
                                    {RK_MASK_ARC, "Arc"},
                                    {RK_MASK_CONIC, "Conic"}};
// A new entity kind gets its row by an entry here. Labels should keep to 13 characters, as
// mask_line pads them to the name column, and should hold no '%', as they are not passed through
// literal.
const mask_label kTrailingKinds[] = {{RK_MASK_FACE, "Face"},
                                     {RK_MASK_SOLID, "Solid"},
                                     {RK_MASK_CSG, "Csg"},
                                     {RK_MASK_AXIS, "Axis"},
                                     {RK_MASK_BREP, "Brep"},
                                     {RK_MASK_DPOINT, "Dpoint"},
                                     {RK_MASK_DLINE, "Dline"},
                                     {RK_MASK_DCIRCLE, "Dcircle"},
                                     {RK_MASK_DAXIS, "Daxis"},
                                     {RK_MASK_DELLIPSE, "Dellipse"},
                                     {RK_MASK_DPARABOLA, "Dparabola"},
                                     {RK_MASK_DHYPERBOLA, "Dhyperbola"},
                                     {RK_MASK_PIPE, "Pipe"},
                                     {RK_MASK_DRAW, "Draw"},
                                     {RK_MASK_VIEW, "View"},
                                     {RK_MASK_ISOL, "Isol"},
                                     {RK_MASK_DCURVE, "Dcurve"},
                                     {RK_MASK_DIMENSION, "Dimension"},
                                     {RK_MASK_DTEXT, "Dtext"},
                                     {RK_MASK_TEXT, "Text"},
                                     {RK_MASK_SKIN, "Skin"},
                                     {RK_MASK_CST, "CST"},
                                     {RK_MASK_GPR, "GPR"},
                                     {RK_MASK_STR, "STR"},
                                     {RK_MASK_COMP_CRV, "COMP_CRV"},
                                     {RK_MASK_GROUP, "GROUP"}};

// "ON " is filled to the length of "OFF" because the blanks after the %s are fixed in the format;
// without the extra blank the bars of ON rows would stand one place to the left.
void mask_line(const char *label, int on) {
  emit("| " + padded(label, NAME_WIDTH) +
           " | %s                |                                  |\n",
       on ? "ON " : "OFF");
}

// The curve or surface lines of a bit set: one OFF line when no bit is set,
// else one ON line per bit.
void mask_bit_lines(int bits, const char *const labels[3]) {
  // Other bits in the set are ignored: if none of these three is present, the general label gets
  // the single OFF line, and the two special labels are left out.
  if ((bits & (RK_MASK_ANY | RK_MASK_BSPLINE | RK_MASK_NURBS)) == 0) {
    mask_line(labels[0], 0);
    return;
  }
  // The order must match that of the labels passed in: general, Bspline, Nurbs. A curve set with
  // the ANY and NURBS bits prints "Curve" and "Nurbs curve" as ON and no line for "Bspline curve".
  const int order[3] = {RK_MASK_ANY, RK_MASK_BSPLINE, RK_MASK_NURBS};
  for (int i = 0; i < 3; ++i)
    if (bits & order[i]) mask_line(labels[i], 1);
}

void mask_layer_lines(void) {
  // Makes 41 rows of 25 cells, starting at 0, 25 and so on up to 1000. The last row reads entries
  // 1000 to 1024, so mask_options.layers must have at least 1025 entries.
  for (int j = 0; j <= 1000; j += 25) {
    const int end = j + 25 < RK_MASK_LAYERS ? j + 25 : RK_MASK_LAYERS;
    std::string cells;
    for (int k = 0; k < 25; ++k) {
      // A dot replaces the blank before cells 5, 10, 15 and 20, which splits a row into five
      // groups of five that can be counted by eye.
      cells += k > 0 && k % 5 == 0 ? '.' : ' ';
      cells += std::to_string(mask_options.layers[j + k]);
    }
    // rk_format fills in the two layer numbers first, and the %s is appended afterwards, so that
    // emit receives a format with just the one conversion left for the cells.
    emit(rk_format("| Layer %3d-%3d |", j, end) + "%s     |\n", cells);
  }
}

// ---------------------------------------------------------------------------
// Rows of the option groups, in the table's order
// ---------------------------------------------------------------------------

void general_rows(const char *mask_file) {
  // Most rows here appear when a setting differs from the value it is compared with, so a missing
  // row also tells the reader something. For the entity range and the base layer that value is -1;
  // for the scale it is 1000.
  const rk_general_settings &g = general_options;
  if (mask_file && mask_file[0]) wide_row("mask", mask_file);
  // The mask table is printed in the middle of the option rows and closes with a rule of its own,
  // after which the option rows continue.
  if (g.mask_print == 1 || g.mask_print == 2) print_mask_table();
  if (g.first_entity != -1)
    row("from", rk_format("%-7d", g.first_entity), "First entity id to output");
  if (g.last_entity != -1) row("to", rk_format("%-7d", g.last_entity), "Last entity id to output");
  if (g.unit_factor != 1.0)
    row("units", rk_format("%-7g", g.unit_factor), "Millimetres per model unit");
  if (g.scale != 1000.0) row("scale", rk_format("%-7g", g.scale), "Scale factor");
  on_row_if(g.associative_dims == 0, "assoc", "Associative dimensions");
  on_row_if(g.point_associative_dims == 1, "pt assoc dim", "Point associative dimensions");
  if (g.feature_processing == 1) {
    // The B-rep back-up row depends on feature processing: with that off, csg_brep is not reported
    // even when it is set.
    on_row("smart solids", "Feature processing");
    on_row_if(g.csg_brep == 1, "Brep back-up", "Brep kept as back-up of features");
  }
  on_row_if(g.sketch_features == 1, "smart sketch", "Sketch features");
  on_row_if(quiet_switch == 1, "quiet", "No run header or writer footer");
  on_row_if(g.mass_props_print == 11295, "mprops", "Print mass properties");
  // Stroking all PMI takes precedence, so when both settings are 1 just the "Stroke all PMI" row
  // is printed.
  if (g.stroke_all_pmi == 1)
    on_row("Stroke all PMI", "Stroke all PMI text and symbols");
  else if (g.stroke_pmi == 1)
    on_row("Stroke PMI", "Stroke PMI text and symbols");
  on_row_if(g.pmi_prepass == 1, "PreProc PMI", "PMI consistency pre-pass");
  on_row_if(g.pmi_polyline_attributes == 1, "PMI attr", "Attributes on PMI polylines");
  on_row_if(g.solid_density != 0, "Density", "Exchange solid density");
  on_row_if(g.confirm > 0, "confirm", "Write a confirm file");
  on_row_if(g.drafts == 2, "draft", "Process drafts");
  static const char *const kSelections[] = {"component", "components", "subassy", "entity_list"};
  // The range test keeps the index between 0 and 3: selection 3, for example, picks "subassy". A
  // new selection needs both a name in the list and a higher limit. A missing component name is
  // shown as blanks, because a null pointer must not reach the %s.
  if (g.component_selection >= 1 && g.component_selection <= 4)
    row(kSelections[g.component_selection - 1],
        rk_format("%-18s", g.component_name ? g.component_name : ""), "Selected part of the model");
  on_row_if(g.catproduct == 1, "struct_read", "Read the product structure only");
  on_row_if(viewer_mode_switch == 1, "viewer", "Viewer processing");
  if (g.max_errors != 50)
    row("max no. err's", rk_format("%-18d", g.max_errors), "Maximum number of errors");
  on_off_row("concat_assy", g.top_name_prefix == 1, "Top-level name as name prefix");
  // Both states get a row, each with its own description, as the OFF case says what happens to the
  // existing parts instead.
  if (g.delete_parts)
    on_row("delete_parts", "Delete existing assembly parts");
  else
    row("delete_parts", "OFF", "Use pre-existing assembly parts");
  wide_row_if(g.search_path, "search_path");
  wide_row_if(g.stroked_font_map, "Stroked map");
  wide_row_if(g.env_file, "env_file");
}

void check_rows(void) {
  const rk_general_settings &g = general_options;
  if (g.quality_analysis == 1) {
    on_row("analyse option", "Quality analysis of the model");
    // The tolerance rows in this table are printed for values above zero and depend on the option
    // they belong to, here the quality analysis.
    if (g.analysis_tolerance > 0)
      row("analyse tol", rk_format("%g", g.analysis_tolerance),
          "Tolerance of the quality analysis in model units");
  }
  // The reverse of the usual test: the row appears when messages are switched off, and their
  // normal state is not mentioned. "Merge edges" below works in the same way.
  if (g.entity_messages == 0) row("ent_messages", "OFF", "Entity read and write messages");
  on_row_if(g.bsh == 1, "BSH option", "B/S/H processing");
  // These long descriptions rely on description_pieces. In text form they run on over continuation
  // rows under the same name; in XML form they stay on one line.
  on_row_if(g.figure_mapping == 1, "Figure mapping",
            "Figures of the source system are mapped to the figures of the target system, "
            "as the figure mapping file of the installation lists them, before they are "
            "written; figures that the file does not name are written as they are");
  on_row_if(g.font_mapping == 1, "Font mapping",
            "Text fonts of the source system are mapped to the fonts of the target system, "
            "as the font mapping file of the installation lists them; fonts that the file "
            "does not name keep their own name");
  if (g.merge_sewn_edges == 0) row("Merge edges", "OFF", "Merge sewn edges");
  if (g.surface_check == 1) {
    on_row("Surf_Check", "Check surfaces");
    // The report level refines the check: above 1 is the full report, exactly 1 the summary, and
    // zero or less prints no report row.
    if (g.surface_check_report > 1)
      on_row("Surf_Check Info", "Full Surf Check Report");
    else if (g.surface_check_report == 1)
      on_row("Surf_Check Info", "Summary Surf Check Report");
    if (g.surface_check_tol > 0)
      row("Surf_Check_Tol", rk_format("%-15.10g", g.surface_check_tol), "Surface check tolerance");
    on_row_if(g.plot_surface_check_errors == 1, "Surf Check Pts",
              "Plot surface check error points");
  }
  on_row_if(g.face_feature_attributes == 1, "Face Feat Attr", "Face feature attributes");
  on_row_if(g.group_hierarchy == 1, "Hierarchy", "Group hierarchy");
  on_row_if(g.cycle_layers == 1, "Cycle Layers", "Cycle through layers");
  if (g.base_layer != -1) row("Base Layer", rk_format("%-18d", g.base_layer), "Base layer");
  on_row_if(progress_bar_mode > 0, "Progress Bar", "Progress markers on standard error");
  // Takes two rows, since a path would not fit the value column: the first announces the file, the
  // second has an empty name and gives the path across the wide column.
  if (g.cops_data) {
    row("COPS data file", "Required", "COPS data file follows");
    wide_row("", g.cops_data);
  }
  on_row_if(g.make_face_force > 0, "make_face_force", "Force edge convergence of faces");
}

void simplify_rows(void) {
  const rk_general_settings &g = general_options;
  static const char *const kFaces[] = {"Simplify Psurf->Srev->Analytic",
                                       "Simplify Psurf->Srev & Tcyl", "Simplify Psurf->Srev"};
  // Values 1 to 3 select the text at index 0 to 2; any other value prints neither the method nor
  // its tolerance. A tolerance of zero is left out, while a negative one would be shown.
  if (g.face_simplify >= 1 && g.face_simplify <= 3) {
    on_row("simplify_faces", kFaces[g.face_simplify - 1]);
    if (g.face_simplify_tol != 0)
      row("simp_faces_tol", rk_format("%g", g.face_simplify_tol), "Face simplification tolerance");
  }
  if (g.edge_simplify == 1) {
    on_row("simplify_edges", "Simplify edges");
    if (g.edge_simplify_tol != 0)
      row("simp_edges_tol", rk_format("%g", g.edge_simplify_tol), "Edge simplification tolerance");
  }
  on_row_if(g.simplify_statistics == 1, "simplify_diags", "Simplification statistics");
  on_row_if(g.validation == 1, "validate", "Validate the model");
  if (g.validation_tol > 0)
    row("check_tol", rk_format("%g", g.validation_tol), "Validation tolerance");
  on_row_if(g.assembly_script == 1, "assy_script", "Assembly script list");
  // These settings are pointers that may be null, so text_row_if decides on the pointer alone. The
  // text goes into the value column and widens the row when it has more than 18 characters.
  text_row_if(g.as_command, "as_command", "Assembly script command");
  text_row_if(g.as_out_dir, "as_out_dir", "Assembly script output directory");
  text_row_if(g.as_out_type, "as_out_type", "Assembly script output type");
  text_row_if(g.as_leaf_node_args, "leaf_node_args", "Arguments of leaf nodes");
  text_row_if(g.as_top_level_args, "top_level_args", "Arguments of the top level");
  text_row_if(g.as_update_file, "as_update_file", "Assembly script update file");
  text_row_if(g.as_top_level_name, "top_level_name", "Name of the top level");
}

void output_rows(void) {
  const rk_general_settings &g = general_options;
  on_row_if(g.tessellate_brep == 1, "tess_output", "Tessellate the B-rep");
  if (g.line_tol > 0) row("line_tol", rk_format("%g", g.line_tol), "Line tolerance");
  if (g.strip_value > 0) row("strip value", rk_format("%g", g.strip_value), "Strip value");
  on_row_if(g.strip_voids == 1, "strip_voids", "Strip voids");
  // A name too long for the 13-character column is divided over two rows by hand, with its
  // description divided alongside: "append_" and "progress_file" are one option. The exploded
  // views, material mapping and "create_materials" rows follow the same pattern and must be
  // changed in pairs.
  if (append_progress_switch == 1) {
    on_row("append_", "Append to an existing");
    on_row("progress_file", "progress file");
  }
  on_row_if(g.special_face_check == 1, "zorbt_check", "Special face check");
  // A negative first component means that no colour was given. The other two are not tested and
  // are printed as they are.
  if (g.entity_colour[0] >= 0)
    row("entity colour",
        rk_format("%-3d %-3d %-3d", g.entity_colour[0], g.entity_colour[1], g.entity_colour[2]),
        "Colour of entities without one");
  if (g.mass_props_tol > 0)
    row("Mprops tol", rk_format("%g", g.mass_props_tol), "Mass properties tolerance");
  text_row_if(g.assembly_info_file, "assy info file", "Assembly information file");
  if (g.exploded_views == 0) {
    on_row("no_exploded_", "Exploded views");
    on_row("views", "are not written");
  }
  // The row name states the opposite of the setting: attributes are kept when
  // remove_own_attributes is 0.
  on_row_if(g.remove_own_attributes == 0, "keep_rk_attrs", "Keep the translator's attributes");
  if (g.material_mapping_file) {
    on_row("material_", "Material mapping file:");
    // The path stands in the description column and so becomes part of the format; row passes it
    // through literal, which keeps a '%' in the file name intact. A long path without blanks is
    // not divided and widens the row.
    on_row("mapping_file", g.material_mapping_file);
  }
  on_row_if(g.bom_properties == 1, "BOM properties", "Bill of materials properties");
  on_row_if(g.remove_face_inner_domains == 1, "remove_features", "Remove inner loops of faces");
  on_row_if(g.reorient_open_solids == 1, "orient_open_solids", "Orient open solids");
  // The five detail rows, among them the feature angle and the thread count, have a meaning for
  // quadrilaterals alone and are left out with them.
  if (g.create_quads) {
    on_row("Create Quads", "Create quadrilaterals");
    row("Feat. Ang", rk_format("%g", g.quads_feature_angle), "Feature angle of quadrilaterals");
    row("Num. Threads", rk_format("%d", g.quad_threads), "Threads making quadrilaterals");
    on_off_row("Any Quads", g.any_quads, "Any quadrilaterals");
    on_off_row("Beautiful Quad", g.beautiful_quads, "Well-shaped quadrilaterals only");
  }
  on_row_if(g.print_routine == 1, "Dev Debug", "Print the current routine");
  on_row_if(g.reuse_vertices == 0, "Direct Indexing", "Vertices are not shared");
  // polys_to_tris_switch starts at 1 and reset_message_switches sets it back to 1, so this row is
  // present unless something else has cleared the switch.
  on_row_if(polys_to_tris_switch == 1, "Polys to tris", "Polygons to triangle strips");
  on_row_if(g.remove_assembly_structure == 1, "off_ditto", "Remove the assembly structure");
  // Values 1 and 3 have rows; any other value, 2 included, prints nothing.
  if (g.hole_tagging == 1) on_row("tag_holes", "Tag holes");
  if (g.hole_tagging == 3) on_row("tag_all_holes", "Tag all holes");
  on_off_row("create_", g.material_entities, "Create material");
  on_off_row("materials", g.material_entities, "entities");
}

void reader_rows(void) {
  // Most rows carry the name of an option that turns something off, so many conditions are
  // inverted: "disable_categorise_pmi" is ON when categorise_pmi is 0. Check the direction of both
  // name and field before changing a condition.
  const rk_reader_settings &r = reader_options;
  on_row_if(r.screen_output_off, "quite_mode", "No reader screen output");
  on_row_if(r.no_pmi, "disable_pmi", "Dont read PMI");
  on_row_if(r.no_assembly_pmi, "disable_assembly_pmi", "Dont read assembly PMI");
  on_row_if(r.no_solids, "disable_solids", "Dont read Solids Data (brep)");
  on_row_if(r.no_skins, "disable_skins", "Dont read skins");
  on_row_if(r.no_wireframe, "disable_wireframe", "Dont read wireframe");
  on_row_if(r.categorise_pmi == 0, "disable_categorise_pmi", "Dont categorise PMI");
  on_row_if(r.no_graphical == 0, "enable_graphical", "Read graphical data");
  on_row_if(r.graphical_tree == 1, "enable_graphical_tree", "Read the graphical tree");
  on_row_if(r.read_planes == 1, "read_planes", "Read stand-alone planes");
  // The name is the negative form, so reading the colours is reported as "disable_face_colours"
  // OFF. Instance colours below are handled alike.
  if (r.face_colours)
    row("disable_face_colours", "OFF", "Read individual face colours");
  else
    on_row("disable_face_colours", "Dont Read Face Colours");
  if (r.instance_colours)
    row("disable_instance_colours", "OFF", "Read individual instance colours");
  else
    on_row("disable_instance_colours", "Dont Read Instance Colours");
  on_row_if(r.read_hidden_geometry == 1, "read_hidden_geometry", "Read hidden geometry");
  // View and capture rows appear if PMI is read at all, and each hidden row only if its parent is
  // read. "read_hidden_" occurs for both; the description, "views" or "captures", tells them
  // apart.
  if (!r.no_pmi) {
    row("read_views", r.read_views ? "On " : "Off", "Read views");
    row("read_captures", r.read_captures ? "On " : "Off", "Read captures");
    if (r.read_views) row("read_hidden_", r.read_hidden_views ? "On " : "Off", "views");
    if (r.read_captures) row("read_hidden_", r.read_hidden_captures ? "On " : "Off", "captures");
  }
  on_row_if(r.expand_tree == 1, "expand_tree", "Expand the tree");
  // 1 means a single processor, a larger number is the count to use, and 0 stands for all
  // processors. A negative value prints no row.
  if (r.processors == 1)
    row("multi_core", "OFF", "One processor");
  else if (r.processors > 1)
    row("multi_core_value", rk_format("%d", r.processors), "Processors used");
  else if (r.processors == 0)
    on_row("multi_core_all", "All processors");
  if (r.large_geometry_filter > 0)
    row("filter_large_geom", rk_format("%2d", r.large_geometry_filter),
        "Filter geometry larger than (m)");
}

void reader_conversion_rows(void) {
  const rk_reader_settings &r = reader_options;
  on_row_if(r.curves_as_nurbs == 1, "convert_curves", "Curves as NURBS");
  on_row_if(r.surfaces_as_nurbs == 1, "convert_surfaces", "Surfaces as NURBS");
  on_row_if(r.spheres_as_nurbs == 1, "convert_spheres", "Spheres as NURBS");
  on_row_if(r.read_unfolded == 1, "read_unfolded", "Read unfolded sheet metal");
  on_row_if(r.torus_as_nurbs == 1, "convert_torus", "Tori as NURBS");
  // Reported when conversion of fillets is switched off; the converting state leaves no row.
  if (r.convert_fillets == 0) row("convert_fillets", "OFF", "Fillets are not converted");
  on_row_if(r.read_udf_axis == 1, "read_udf_axis", "Read axes of user features");
  on_row_if(r.offset_surfaces == 1, "offset_surfaces", "Read offset surfaces");
  on_row_if(r.selection_sets == 1, "selection_sets", "Read selection sets");
  on_row_if(r.output_mbd == 1, "output_mbd", "Read model based definitions");
  on_row_if(r.group_struct == 1, "group_struct", "Read the group structure");
  on_row_if(r.parameters == 1, "parameters", "Read parameters");
  on_row_if(r.mprops == 1, "mprops", "Read Catia5 Mass properties");
  on_row_if(r.simplify_curve == 1, "simplify_curve", "Simplify curves");
  on_row_if(r.allow_large_faces == 1, "allow_large_faces", "Allow large faces");
  on_row_if(r.trim_surfaces == 0, "dont_trim_surfaces", "Surfaces are not trimmed");
  on_row_if(r.read_2d_edges == 1, "read_2d_edges", "Read 2D edges");
  if (r.large_assembly == 1) {
    on_row("large_assembly", "Large assembly");
    static const char *const kModes[] = {"Assy scripts with vwr as source",
                                         "Assy scripts with vwr as target",
                                         "Assy scripts update file used"};
    // The script mode is reported within a large assembly only, and the range test guards the
    // index: mode 2 picks "Assy scripts with vwr as target".
    if (r.assembly_script_mode >= 1 && r.assembly_script_mode <= 3)
      on_row("assy_script", kModes[r.assembly_script_mode - 1]);
  }
  on_row_if(r.part_number_names == 1, "use_part_number", "Name outputs by part number");
  on_row_if(r.assembly_lite_read == 1, "rd_assy_lite", "Lite assembly read");
  if (r.assembly_read_depth > 0)
    row("rd_assy_depth", rk_format("%d", r.assembly_read_depth), "Assembly read depth");
  // The state is written as a word in the value column, which completes the name: "fsol_" with
  // "vertex_normals" or "facet_normals".
  row("fsol_", r.vertex_normals ? "vertex_normals" : "facet_normals", "Normals of facet solids");
  on_off_row("comp_curve_wf", r.composite_curves_whole, "Composite curves as wireframe");
  on_row_if(r.power_fillets == 0, "std_fillet", "Standard fillets");
}

// Expansion of parts into nodes; printing it leaves multi-body expansion off,
// as the writer would otherwise expand a part twice.
void expansion_rows(void) {
  // Not const, unlike the reference in the other row functions, because the settings are changed
  // below. print_translator_options makes the same change when nothing is printed; the two places
  // have to stay in step, or the conversion would depend on whether the table was written.
  rk_writer_settings &w = writer_options;
  if (w.part_expansion != 0) {
    on_row("expand_part",
           w.part_expansion == 1 ? "Node per solid" : "Fully expand solid & non solids");
    on_off_row("auto_name_solids", w.auto_name_solids, "Name solids automatically");
    on_row_if(w.expanded_solids_in_views == 1, "part_view_geom", "Expanded solids in views");
    // Has to come before the test below. With part_expansion 1 and multi_body_expansion 1, the
    // "expand_part" row is printed, the second setting drops to 0 and no "expand_partMB" row
    // follows.
    w.multi_body_expansion = 0;
  }
  if (w.multi_body_expansion == 1) {
    row("expand_partMB", "ON  (test code)", "Node per body");
    on_off_row("auto_name_solids", w.auto_name_solids, "Name solids automatically");
  }
}

void fixup_row(void) {
  // One row is printed in every case. Modes 2 and 3 share the name "v5 fixup" and differ in their
  // description; 0 and any value outside 1 to 3 are reported as the normal solid fixup.
  switch (writer_options.fixup_mode) {
    case 1:
      on_row("no_fixup", "solid fixup phase off");
      break;
    case 2:
      on_row("v5 fixup", "face fixup phase ON for v5 data");
      break;
    case 3:
      on_row("v5 fixup", "solid fixup phase ON for v5 data");
      break;
    default:
      on_row("fixup", "solid fixup phase on");
      break;
  }
}

void writer_rows(void) {
  const rk_writer_settings &w = writer_options;
  on_row_if(w.output_name_as_assembly == 1, "useOutputFileAsAssyName",
            "Output name as assembly name");
  fixup_row();
  on_row_if(w.use_3d_curves == 1, "use_3D_curves", "Use 3D curves");
  on_row_if(w.heal_data == 1, "heal_data", "Heal the data");
  on_off_row("use_part_names", kept_options.use_part_names, "Use part names");
  on_row_if(w.flatten_geometry == 1, "flatten_geom", "Flatten the geometry");
  on_row_if(w.flatten_data == 1, "flatten_data", "Flatten the data");
  // The roll-up row makes sense for flattened output alone. A null rollup_node stands for the top
  // node and gives ON; a set one gives OFF.
  if (w.flatten_geometry == 1 || w.flatten_data == 1)
    on_off_row("rollup_node", w.rollup_node == nullptr, "Roll up to the top node");
  expansion_rows();
  on_off_row("write_animations", w.write_animations, "Write animations");
  on_off_row("write_mass_props", w.write_mass_props, "Write mass properties");
  // The two detail rows depend on mass properties being written.
  if (w.write_mass_props) {
    on_row_if(w.group_mprops, "group_mprops", "Mass properties of groups");
    on_off_row("no_inertia", w.no_inertia, "No moments of inertia");
  }
  on_off_row("view_show_geom", w.view_geometry_mask, "Views show their geometry");
  // Inverted: the eye is reported as calculated when use_view_eye is 0. The "omit_bad_face" row
  // below turns keep_bad_faces round in the same way.
  on_off_row("calc_view_eye", w.use_view_eye == 0, "Calculate the eye of views");
  on_off_row("no_view_cat", w.no_view_cat, "No view categories");
  on_off_row("write_pmi", w.write_pmi, "Write PMI");
  on_off_row("no_view_sec", w.no_view_sec, "No section views");
  on_row_if(w.hide_pmi_state == 1, "pmi_hide_state", "Hide the PMI state");
  on_row_if(kept_options.omit_hidden_geometry == 1, "omit_hidden_geom", "Omit hidden geometry");
  if (w.validate_2d_curves == 1) {
    on_row("enable_auto_3D_curves", "Validate 2D curves");
    // The format pads with zeros to six characters, so a tolerance of 0.001 appears as "00.001".
    row("validate_3D curves_tol", rk_format("%06g", w.validate_2d_curves_tol),
        "Tolerance of the validation");
  }
  on_off_row("omit_bad_face", w.keep_bad_faces == 0, "Omit faces that fail");
  on_row_if(w.disable_captures == 1, "disable_captures", "No captures");
  on_row_if(w.disable_assy_captures == 1, "disable_assy_captures", "No assembly captures");
  on_row_if(w.disable_geom_captures == 1, "disable_geom_captures", "No geometry captures");
  if (w.mbd_style == 1 || w.mbd_style == 2)
    on_row("model_based_definitions", w.mbd_style == 1 ? "Model based definitions Style 1"
                                                       : "Model based definitions Style 2");
  on_row_if(w.multi_file_drawing == 1, "multi_file_drawing", "Drawing in several files");
  if (w.instance_attributes)
    on_row("enable_instance_attributes", "Write instance attributes");
  else
    on_row("disable_instance_attributes", "No instance attributes");
  on_row_if(w.opacity_off == 1, "disable_opacity", "No opacity");
  on_row_if(w.mass_property_data == 1, "mprops",
            "Mass property data (area, volume etc ...) recorded.");
  if (w.cosmetic_wireframe != 0)
    row("cosmetic_wf", rk_format("%d", w.cosmetic_wireframe), "Cosmetic wireframe");
  on_row_if(w.wireframe != 0, "wireframe", "Write wireframe");
  // 1 and 2 are the two forms of full topology; every other value falls through to OFF. The text
  // for 2 has 34 characters and takes a continuation row in text form.
  if (w.full_topology == 1)
    on_row("full_topology", "Full topology");
  else if (w.full_topology == 2)
    on_row("full_topology", "Full topology (exclude OPENSOLIDS)");
  else
    row("full_topology", "OFF", "Full topology");
}

void view_rows(void) {
  const rk_writer_settings &w = writer_options;
  on_row_if(w.torus_conversion == 0, "dont_convert_torus", "Tori are not converted");
  on_off_row("report_non_critical_messages", w.suppress_non_critical == 0,
             "Report non-critical messages");
  on_row_if(w.views_in_global_space == 1, "views_in_global_space", "Views in global space");
  on_row_if(w.pmi_in_view_flip == 1, "pmi_in_view_flip", "Flip PMI in views");
  on_row_if(w.outline_pmi_only == 1, "dont_use_filled_pmi", "PMI outlines only");
  on_row_if(w.pmi_pmi_associations == 0, "disable_pmi_pmi_assoc", "No PMI to PMI associations");
  // The two directions are separate settings, 1 and 2, and any other value is shown as OFF. Their
  // texts are one character over the column width, so the direction moves to a continuation row in
  // text form.
  if (w.zoomable_pmi == 1)
    on_row("zoomable_pmi", "Flat to screen PMI zoomable  c->p");
  else if (w.zoomable_pmi == 2)
    on_row("zoomable_pmi", "Flat to screen PMI zoomable  p->c");
  else
    row("zoomable_pmi", "OFF", "Flat to screen PMI zoomable");
  on_row_if(w.pmi_flat_to_screen == 1, "pmi_flat_to_screen", "PMI flat to screen");
  if (w.flat_to_screen_placement != 0)
    row("pmi_flat_to_screen_placement", rk_format("%d", w.flat_to_screen_placement),
        "Placement of flat to screen PMI");
  on_row_if(w.no_stroking == 1, "no_pmi_stroke", "PMI is not stroked");
  on_off_row("no_pmi_uid", w.persistent_ids == 0, "No persistent PMI ids");
  // The switch comes from the general settings but the two limits from the writer's: check_rows
  // reports the check itself, these rows the limits the writer holds for it.
  if (general_options.surface_check == 1) {
    row("surf_check_max_gap_tol", rk_format("%g", w.surf_check_gap_tol), "Surface check gap");
    row("surf_check_max_gap_limit", rk_format("%g", w.surf_check_gap_limit),
        "Surface check gap limit");
  }
  on_row_if(w.create_empty_parts == 1, "create_empty_parts", "Create empty parts");
  if (w.view_zoom != 0)
    on_row("enable_view_zoom", "Zoom of views");
  else
    on_row("disable_view_zoom", "No zoom of views");
}

void material_rows(void) {
  const rk_writer_settings &w = writer_options;
  if (w.materials == 1) {
    on_row("materials", "Write materials");
    on_off_row("render", w.render_materials, "Render materials");
  }
  if (w.textures == 1) on_row("textures_on", "Write textures");
  if (w.textures == 2) on_row("textures_test", "Test textures");
  on_off_row("flush_colours", w.flush_colours, "Flush colours");
  if (w.pmi_rgb) row("pmi_RGB", rk_format("%11s", w.pmi_rgb), "Colour of PMI");
  // Shows that a filter file is set, without its path. The test is on the pointer alone; the file
  // is not opened here.
  if (w.attr_filter_file) row("attr_filter_file", "FOUND", "Attribute filter file");
  if (w.sub_part_attr_filter_file)
    row("attr_filter_file_sub_parts", "FOUND", "Attribute filter file of sub-parts");
  // large_plane_limit is used in two ways. With datum planes on it is the size up to which they
  // are made, and 0 is shown as 100: " 100 Meters". With them off, a limit of 50 prints
  // "omit_large_planes" 50, and 0 or less prints nothing.
  if (w.create_datum_planes == 1) {
    row("create_datum_planes",
        rk_format("%4d Meters", w.large_plane_limit ? w.large_plane_limit : 100),
        "Create datum planes up to");
    row("datum planes size", rk_format("%4d mm", w.datum_plane_size), "Size of datum planes");
  } else if (w.large_plane_limit > 0) {
    row("omit_large_planes", rk_format("%d", w.large_plane_limit), "Omit planes larger than (m)");
  }
  on_row_if(w.record_sub_part_jt == 0, "single_jt_file_in_qxoa", "One JT file in the package");
  if (w.fts_leaders == 1) on_row("fts_leaders", "Stroked leaders");
  if (w.fts_leaders == 2) on_row("no_fts_leaders", "No stroked leaders");
  on_row_if(w.fix_instance_names == 0, "no_fix_inst_names", "Instance names are not fixed");
  static const char *const kHiding[] = {"hide_self", "hide_child", "hide_all"};
  // The range test keeps the index within the three names, and 0 or any other value is reported as
  // "hide_suppress", so one hiding row is printed in every case.
  if (w.hiding >= 1 && w.hiding <= 3)
    on_row(kHiding[w.hiding - 1], "Hiding of components");
  else
    on_row("hide_suppress", "Hiding of components");
}

void last_rows(void) {
  const rk_writer_settings &w = writer_options;
  on_row_if(w.pmi_assoc_old == 1, "pmi_assoc_old", "Old PMI associations");
  on_row_if(w.add_comp_inst_names == 1, "add_comp_inst_names", "Component instance names");
  on_row_if(w.no_datum_lines == 1, "no_datum_lines", "No datum lines");
  on_row_if(w.label_infinite_lines == 1, "label_infinite_lines", "Label infinite lines");
  // The value is left empty on purpose of the call: row pads it to a blank column in text form,
  // and the name alone shows that the option is set.
  if (w.split_process == 1) row("split_process", "", "Split process");
  if (w.bbox_setting != 0) row("set_bbox", rk_format("%d", w.bbox_setting), "Bounding box");
  on_row_if(w.no_flex_attr == 1, "no_flex_attr", "No flexible attributes");
  on_row_if(w.override_mats == 1, "override_mats", "Override materials");
  // Inverted: ON when part_materials_on_solids is 0.
  on_off_row("solid_mats", w.part_materials_on_solids == 0, "Materials of solids");
  if (w.locator_filter)
    row("locator_filter", rk_format("%20s", w.locator_filter), "Locator filter");
  if (w.task_off) row("task_off", rk_format("%20s", w.task_off), "Tasks switched off");
  if (w.expand_solid == 1) {
    on_row("solid_mats", "Materials of solids");
    on_row("expand_solid", "Expand solids");
  }
}

void open_print(void) {
  // The opening tag is written directly to progress_file, past log_options, so the file must be
  // open; print_translator_options has checked this. The section state is set before the system
  // information, which therefore falls inside the element, and it stays at 3 for all rows until
  // close_print.
  if (xml_progress_switch) {
    fputs("<rk_options Description=\"Print of Selected and Default Options\">\n", progress_file);
    xml_section_state = 3;
    log_system_information();
    return;
  }
  log_system_information();
  plain_line("\n");
  plain_line("+-----------------------------------------------------------------------+\n");
  plain_line("|     Print of Selected and Default Options                             |\n");
  plain_line("+-----------------------------------------------------------------------+\n");
  plain_line("| Option        | Value              | Description                      |\n");
  plain_line(kRule);
}

void close_print(void) {
  // Has to test the same switch as open_print, so that the closing tag matches the opening one.
  // Setting the state back to 0 ends the section for whatever is printed next.
  if (xml_progress_switch) {
    fputs("</rk_options>\n", progress_file);
    xml_section_state = 0;
    return;
  }
  // kRule ends in a newline already, so the extra one leaves an empty line after the table.
  log_options("%s\n", kRule);
}

} // namespace

// Outside the unnamed namespace because it can be called from other sources as well as from
// general_rows. It writes its own heading and closing rule but no XML element.
void print_mask_table(void) {
  plain_line("+-Mask-Entity---+-Mask-State---------+----------------------------------+\n");
  for (const mask_label &m : kLeadingKinds) mask_line(m.label, mask_options.kinds[m.kind]);
  static const char *const kCurves[] = {"Curve", "Bspline curve", "Nurbs curve"};
  static const char *const kSurfaces[] = {"Surface", "Bspline surf", "Nurbs surface"};
  mask_bit_lines(mask_options.curves, kCurves);
  mask_line("Comp_crv", mask_options.kinds[RK_MASK_COMP_CRV]);
  mask_bit_lines(mask_options.surfaces, kSurfaces);
  for (const mask_label &m : kTrailingKinds) mask_line(m.label, mask_options.kinds[m.kind]);
  plain_line(kRule);
  // Any print mode but 2 stops after the entity kinds; 2 adds the layer rows and a second closing
  // rule.
  if (general_options.mask_print != 2) return;
  mask_layer_lines();
  plain_line(kRule);
}

void print_translator_options(const char *mask_file) {
  // Rows print only through log_options, but expansion_rows also settles the
  // writer's expansion: it runs whether or not anything is written.
  const bool writing = options_switch && progress_file;
  // Without output the whole table is skipped, including the XML tags, so nothing below has to
  // test progress_file for null.
  if (!writing) {
    if (writer_options.part_expansion != 0) writer_options.multi_body_expansion = 0;
    return;
  }
  // The calls from here on set the order of the rows in the table. open_print and close_print must
  // enclose them, because they set and clear the XML section state. mask_file may be null or
  // empty, and general_rows then leaves out its row.
  open_print();
  general_rows(mask_file);
  check_rows();
  simplify_rows();
  output_rows();
  reader_rows();
  reader_conversion_rows();
  writer_rows();
  view_rows();
  material_rows();
  last_rows();
  close_print();
}

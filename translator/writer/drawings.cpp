// Drawings: a drawing entity names a drawing file exported beside the model;
// it becomes a drawing viewable with one sheet record per sheet. In
// single-file mode a multi-sheet drawing is written once, for its root
// sheet; in multi-file mode (asked for, or started by the first DXF drawing
// of the job) every sheet is a viewable of its own.
#include <cstring>
#include <strings.h>
#include <vector>

#include "kpg.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// Turns a drawing entity into a viewable that is named after its file and carries sheet records
// built from the entity's attributes. WR_Drawing_to_qx first settles the mode, then filters out
// sub sheets, checks the file and creates the viewable. collect_drawing_sheets gathers the
// drawings that share a root; single-file mode writes them all into one viewable, while multi-file
// mode picks out the entity's own sheet. The mode is a shared writer option that a DXF drawing
// switches on for the drawings after it too.
constexpr int SHEET_PAPER = 22000;
constexpr int SHEET_ORIENTATION = 22001;
constexpr int SHEET_NUMBER = 22003;
constexpr int SHEET_UNIT = 22004;
constexpr int SHEET_COUNT = 22005;
constexpr int SHEET_HEIGHT = 22006;
constexpr int SHEET_WIDTH = 22007;
constexpr int SHEET_ROOT = 22008;

// The kit paper code of a paper size index, 0 for none.
uint8_t paper_code(int index) {
  static const uint8_t codes[12] = {9, 10, 11, 12, 13, 2, 4, 5, 6, 7, 8, 1};
  // The range check makes any index outside the table, -1 included, give 0 instead of reading past
  // its ends.
  return index >= 0 && index < 12 ? codes[index] : 0;
}

// The kit length-unit code of a custom unit index, 0 for none.
uint8_t unit_code(int index) {
  static const uint8_t codes[9] = {8, 7, 6, 4, 3, 13, 12, 11, 10};
  return index >= 0 && index < 9 ? codes[index] : 0;
}

const gco_drawing *drawing_of(gco_data *slots, int slot) {
  return static_cast<const gco_drawing *>(writer_body(slots, slot, GCO_DRAWING));
}

void set_custom_size(kvfDrawingSheet *sheet, gco_data *slots, int slot) {
  log_info("Drawing Sheet : Custom paper size ... %d\n", 1);
  double height = 0, width = 0;
  uint8_t unit = 0;
  // The unit is looked up only if both height and width were read. If one is missing it stays 0,
  // and the sheet is left untouched below.
  if (get_sheet_double_attribute(slots, slot, SHEET_HEIGHT, &height) == 0 &&
      get_sheet_double_attribute(slots, slot, SHEET_WIDTH, &width) == 0) {
    int index = get_sheet_int_attribute(slots, slot, SHEET_UNIT);
    log_info("Drawing Sheet : Custom length unit ... %d\n", index);
    unit = unit_code(index);
  }
  log_info("Drawing Sheet : Custom QX length units ... %d\n", unit);
  if (unit == 0) return;
  log_info("Drawing Sheet info : Custom paper size w x h [%g x %g]\n", width, height);
  // Paper size, both dimensions and the unit are set together, so a sheet is never marked custom
  // with only part of its data.
  sheet->paperSize = 1;
  sheet->width = static_cast<float>(width);
  sheet->height = static_cast<float>(height);
  sheet->lengthUnit = unit;
}

} // namespace

int is_image_drawing_file(const char *path) {
  const char *dot = path ? strrchr(path, '.') : nullptr;
  if (!dot) {
    log_warn("Drawing file has no file extension - type unknown \n");
    return 0;
  }
  const char *extension = dot + 1;
  if (strlen(extension) < 3) return 0;
  // Only the first three letters are compared, ignoring case, so TIF and tiff both count as
  // images.
  return strncasecmp(extension, "jpg", 3) == 0 || strncasecmp(extension, "tif", 3) == 0 ? 1 : 0;
}

void check_dxf_drawing(gco_data *slots, int slot) {
  const gco_drawing *drawing = drawing_of(slots, slot);
  // Once the mode is on there is nothing left to decide, so later drawings return here.
  if (writer_options.multi_file_drawing || !drawing || !drawing->name) return;
  size_t n = strlen(drawing->name);
  // Compares the last three characters without regard to case; names shorter than four characters
  // cannot hold a dot and the extension.
  if (n < 4 || strcasecmp(drawing->name + n - 3, "dxf") != 0) return;
  log_info("DXF Drawing - has multiple files\n");
  writer_options.multi_file_drawing = 1;
}

int is_root_drawing(gco_data *slots, int slot) {
  int root = get_sheet_int_attribute(slots, slot, SHEET_ROOT);
  // A drawing without a root attribute stands alone and counts as its own root. Only one that
  // points to another slot is a sub sheet.
  if (root == -1 || root == slot) {
    if (root == slot) log_info("DRAWING [%d] root DRAWNING \n", slot);
    return 1;
  }
  log_info("DRAWING [%d] is a sub sheet to root DRAWNING [%d]- skip\n", slot, root);
  return 0;
}

void collect_drawing_sheets(gco_data *slots, int slot, std::vector<int> &sheets) {
  int root = get_sheet_int_attribute(slots, slot, SHEET_ROOT);
  // No root means no group; the list stays empty and the callers write the drawing's own sheet
  // instead.
  if (root == -1) return;
  sheets.push_back(root);
  log_info("DRAWING [%d] (root) added to 'sheets' list \n", slot);
  for (int other = 0; other < writer_entity_count(); ++other) {
    // The root is already first in the list, so it is skipped here to avoid a second record. With
    // root 6 and sub sheets 4 and 9 the order is 6, 4, 9.
    if (other == root || !drawing_of(slots, other) || !slots[other].attributes) continue;
    if (get_sheet_int_attribute(slots, other, SHEET_ROOT) != root) continue;
    sheets.push_back(other);
    log_info("DRAWING [%d] added to 'sheets' list \n", other);
  }
}

void create_drawing_sheet_qx(kvfViewable *viewable, gco_data *slots, int slot) {
  kvfDrawingSheet *sheet = kvfViewableAddDrawingSheet(viewable);
  if (!sheet) {
    log_error("Failed to Create Drawing Sheet for GCO Id %d\n", slot);
    return;
  }
  int paper = get_sheet_int_attribute(slots, slot, SHEET_PAPER);
  int orientation = get_sheet_int_attribute(slots, slot, SHEET_ORIENTATION);
  int number = get_sheet_int_attribute(slots, slot, SHEET_NUMBER);
  int count = get_sheet_int_attribute(slots, slot, SHEET_COUNT);
  // The continuation flags belong to the viewable, not the sheet. Sheet 1 of 3 sets only the next
  // flag, sheet 2 both, and sheet 3 only the previous one.
  if (count > 1) {
    if (number > 1) {
      log_info("Drawing Sheet info : Continues from previous\n");
      kvfViewableSetContinuesFromPrevious(viewable, 1);
    }
    if (number < count) {
      log_info("Drawing Sheet info : Continues in next\n");
      kvfViewableSetContinuesInNext(viewable, 1);
    }
  }
  uint8_t code = paper_code(paper);
  // Code 1 takes its size from the sheet's own attributes, and code 0 leaves the paper size as the
  // kit created it.
  if (code == 1) {
    set_custom_size(sheet, slots, slot);
  } else if (code != 0) {
    log_info("Drawing Sheet info : Standard paper size\n");
    sheet->paperSize = code;
  }
  // The attribute and the kit number the orientations differently: 0 becomes 2 and 1 stays 1. Any
  // other value leaves the kit's default.
  if (orientation == 0) {
    log_info("Drawing Sheet info : Orientation - portrait\n");
    sheet->orientation = 2;
  } else if (orientation == 1) {
    log_info("Drawing Sheet info : Orientation - landscape\n");
    sheet->orientation = 1;
  }
}

void add_drawing_sheets_qx(kvfViewable *viewable, gco_data *slots, int slot) {
  std::vector<int> sheets;
  collect_drawing_sheets(slots, slot, sheets);
  log_info("Drawing sheet count %d\n", static_cast<int>(sheets.size()));
  if (sheets.empty()) {
    create_drawing_sheet_qx(viewable, slots, slot);
    return;
  }
  // The root comes first, then the others in slot order, not by sheet number.
  for (int sheet : sheets) {
    log_info("Drawing 'sheet' %d being added ... \n", sheet);
    create_drawing_sheet_qx(viewable, slots, sheet);
  }
}

void add_drawing_sheet_multi_qx(kvfViewable *viewable, gco_data *slots, int slot) {
  std::vector<int> sheets;
  collect_drawing_sheets(slots, slot, sheets);
  log_info("Drawing sheet count %d\n", static_cast<int>(sheets.size()));
  if (sheets.empty()) {
    create_drawing_sheet_qx(viewable, slots, slot);
    return;
  }
  for (int sheet : sheets) {
    log_info("Drawing 'sheet' %d being added ... \n", sheet);
    // The other sheets of the group are skipped because each gets its own viewable when its entity
    // is written.
    if (sheet != slot) continue;
    create_drawing_sheet_qx(viewable, slots, slot);
    return;
  }
}

kvfViewable *WR_Drawing_to_qx(kvfFile *, gco_data *slots, int slot, int) {
  const gco_drawing *drawing = drawing_of(slots, slot);
  if (!drawing) {
    log_error("GO ID [%d] is not a DRAWING\n", slot);
    return nullptr;
  }
  // This must run before the root test. A DXF sub sheet can switch the mode on here and so be
  // written instead of skipped.
  check_dxf_drawing(slots, slot);
  if (!writer_options.multi_file_drawing && !is_root_drawing(slots, slot)) return nullptr;
  log_info("Processing Drawing GCO Id %d\n", slot);
  if (!drawing->name || !*drawing->name) {
    log_error(" Drawing Name unset for ... GCO Id %d\n", slot);
    print_console(" Error: Drawing Name unset for ... GCO Id %d\n", slot);
    return nullptr;
  }
  // The file is checked before the viewable is created, so this failure leaves nothing to clean
  // up.
  if (!kpgFileExists(drawing->name)) {
    log_error(" Drawing Name '%s' ... \n", drawing->name);
    log_error("         ... doesn't exist for GCO Id %d\n", slot);
    print_console(" Error: Drawing Name '%s' doesn't exist \n", drawing->name);
    return nullptr;
  }
  const char *base = kpgFileNameGetBase(drawing->name);
  log_info("Drawing base name [%s]\n", base ? base : "NULL");
  kvfViewable *viewable = kvfViewableCreate(KVF_VIEWABLE_DRAWING);
  if (!viewable) {
    log_error("Failed to Create Drawing GCO Id %d\n", slot);
    return nullptr;
  }
  // An image file only changes the viewable's kind; it still gets its name and sheet records like
  // any other drawing.
  if (is_image_drawing_file(drawing->name)) viewable->kind = KVF_VIEWABLE_IMAGE;
  if (base) kvfViewableSetName(viewable, base);
  if (writer_options.multi_file_drawing)
    add_drawing_sheet_multi_qx(viewable, slots, slot);
  else
    add_drawing_sheets_qx(viewable, slots, slot);
  log_info("Completed Drawing GCO Id %d\n", slot);
  return viewable;
}

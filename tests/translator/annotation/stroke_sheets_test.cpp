// Glyph sheets of the shipped stroke fonts: every font data file and every
// row of the compiled font drawn into a PNG (Pillow, glyph_sheet.py) and
// compared with the reference sheet committed beside this test, so that a
// changed glyph shows and a reviewer can look at the fonts. With
// KIT_UPDATE_SHEETS=1 the references are written instead.
#include <fstream>

#include "stroke_test_support.h"

namespace {

// Share of the sheet's pixels that may differ from the reference.
constexpr double kTolerance = 0.002;

std::string sheets_dir() {
  return std::string(KIT_SOURCE_DIR) + "/tests/translator/annotation/sheets/";
}

class GlyphSheets : public StrokeTest {
 protected:
  // Draws the input into name.png and compares it with the reference.
  void check(const std::string &input, const std::string &name, bool font_file) {
    const std::string out = path(name + ".png"), reference = sheets_dir() + name + ".png";
    const char *update = std::getenv("KIT_UPDATE_SHEETS");
    const bool updating = update && std::string(update) == "1";
    std::string command =
        "/usr/bin/python3 " +
        kitShellQuote(std::string(KIT_SOURCE_DIR) + "/tests/translator/annotation/glyph_sheet.py") +
        " " + kitShellQuote(input) + " " + kitShellQuote(updating ? reference : out);
    if (font_file) command += " --font-file";
    if (!updating)
      command +=
          " --compare " + kitShellQuote(reference) + " --tolerance " + std::to_string(kTolerance);
    const KitCommandResult result = kitRunCommand(command + " 2>&1");
    EXPECT_EQ(result.status, 0) << name << ": " << result.output << "(a changed font: look at "
                                << out << ", then rerun with KIT_UPDATE_SHEETS=1)";
  }
};

TEST_F(GlyphSheets, FontDataFiles) {
  for (const char *name : {"font_monospace821BT", "font_gulim", "font_minglui", "font_mincho"})
    check(kit_stroke_data_dir() + name + ".txt", name, true);
}

// Each glyph of a compiled row as the note stroker draws it, in cell units.
TEST_F(GlyphSheets, CompiledFontRows) {
  for (int row = 1; row <= 9; ++row) {
    std::string dump;
    for (int code = 32; code < 128; ++code) {
      std::string text = std::string("<F") + static_cast<char>(row) + ">" + static_cast<char>(code);
      PMIAttrNote note{};
      note.note_text = text.data();
      note.height = 1;
      note.width_factor = 1;
      note.justification = 3; // pen at 0.2, line at 0
      PMITessNoteFrame_GCO frame(note);
      Generic_Short_Buffer ends;
      Generic_Float_Buffer points;
      frame.createPolylines(ends, points);
      dump += "G " + std::to_string(code) + "\n";
      for (unsigned i = 1; i < ends.getCount(); ++i) {
        dump += "L";
        for (int p = ends.getValue(i - 1); p < ends.getValue(i); ++p)
          dump += " " + std::to_string(points.getValue(2 * p) - 0.2f) + " " +
                  std::to_string(points.getValue(2 * p + 1));
        dump += "\n";
      }
    }
    const std::string name = "compiled_row_" + std::to_string(row);
    check(write(name + ".txt", dump), name, false);
  }
}

} // namespace

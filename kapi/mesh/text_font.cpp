// The built-in vector fonts of text stroking: the text font (ISO-8859-1), the
// symbol font (byte codes), the extended symbols and the bar, with the table
// that maps Unicode symbols onto them.
//
// Glyph shapes are written compactly and turned into glyph records once, on
// first use. A shape is a list of polylines separated by blanks; a polyline is
// a run of points, two digits each (x then y, tenths of the unit cell, y
// upward with the baseline at 2, capitals reaching 8, small letters 6). A
// token "o<x><y><r>" is a circle about (x, y) tenths with radius r twentieths.
#include <cmath>
#include <cstring>
#include <vector>

#include "ikot.h"

namespace {

// A glyph record with the storage of its strokes.
struct Shape {
  kotGlyph glyph{};
  std::vector<float> strokes;
};

void addStroke(Shape &s, float x0, float y0, float x1, float y1) {
  s.strokes.insert(s.strokes.end(), {x0, y0, x1, y1});
}

void addCircle(Shape &s, float cx, float cy, float r) {
  const int n = 16;
  for (int i = 0; i < n; i++) {
    double a0 = 2 * M_PI * i / n, a1 = 2 * M_PI * (i + 1) / n;
    addStroke(s, cx + r * static_cast<float>(std::cos(a0)),
              cy + r * static_cast<float>(std::sin(a0)), cx + r * static_cast<float>(std::cos(a1)),
              cy + r * static_cast<float>(std::sin(a1)));
  }
}

bool digit(char c) { return c >= '0' && c <= '9'; }

void decode(Shape &s, const char *text) {
  const char *p = text;
  while (*p) {
    if (*p == ' ') {
      p++;
    } else if (*p == 'o' && digit(p[1]) && digit(p[2]) && digit(p[3])) {
      addCircle(s, (p[1] - '0') * 0.1f, (p[2] - '0') * 0.1f, (p[3] - '0') * 0.05f);
      p += 4;
    } else {
      float px = 0, py = 0;
      bool first = true;
      while (digit(p[0]) && digit(p[1])) {
        float x = (p[0] - '0') * 0.1f, y = (p[1] - '0') * 0.1f;
        if (!first) addStroke(s, px, py, x, y);
        px = x, py = y, first = false;
        p += 2;
      }
      if (*p && *p != ' ') p++; // a stray character of the data is passed over
    }
  }
}

// Places another shape's strokes scaled by f about (cx, cy) of the cell.
void addScaled(Shape &s, const Shape &from, float f, float cx, float cy) {
  for (size_t i = 0; i + 3 < from.strokes.size(); i += 4)
    addStroke(s, cx + (from.strokes[i] - 0.5f) * f, cy + (from.strokes[i + 1] - 0.5f) * f,
              cx + (from.strokes[i + 2] - 0.5f) * f, cy + (from.strokes[i + 3] - 0.5f) * f);
}

// The record's fields from its strokes: proportional glyphs keep a tenth of
// the cell on either side of their ink; a glyph without ink is half a cell.
void finish(Shape &s) {
  s.glyph.count = static_cast<int32_t>(s.strokes.size() / 4);
  s.glyph.strokes = s.strokes.empty() ? nullptr : s.strokes.data();
  if (s.strokes.empty()) {
    s.glyph.leftOffset = 0;
    s.glyph.advance = 0.5f;
    return;
  }
  float lo = 1e9f, hi = -1e9f;
  for (size_t i = 0; i < s.strokes.size(); i += 2) {
    lo = std::fmin(lo, s.strokes[i]);
    hi = std::fmax(hi, s.strokes[i]);
  }
  s.glyph.leftOffset = std::fmax(lo - 0.1f, 0.0f);
  s.glyph.advance = hi - lo + 0.2f;
}

// Printable ASCII, from '!' on.
const char *const asciiShapes[94] = {
    "5854 5352",                            // !
    "4846 6866",                            // "
    "4832 6852 2666 1444",                  // #
    "776838272635657473623223 5951",        // $
    "8822 o372 o732",                       // %
    "823637485867662423325285",             // &
    "5856",                                 // '
    "695846445261",                         // (
    "495866645241",                         // )
    "5753 3674 3476",                       // *
    "5753 3575",                            // +
    "535241",                               // ,
    "3575",                                 // -
    "5352",                                 // .
    "2189",                                 // /
    "382723327283877838 2888",              // 0
    "375852 3272",                          // 1
    "27387887862282",                       // 2
    "27387887867545 758483723223",          // 3
    "72782484",                             // 4
    "882825758483723223",                   // 5
    "78382723327283847525",                 // 6
    "288842",                               // 7
    "35262738788786753524233272838475",     // 8
    "85352627387887837232",                 // 9
    "5655 5352",                            // :
    "5655 535241",                          // ;
    "773573",                               // <
    "3676 3474",                            // =
    "377533",                               // >
    "27387887865554 5352",                  // ?
    "746343343546667573839497882817132282", // @
    "225882 3474",                          // A
    "22287887867525 7584837222",            // B
    "8778382723327283",                     // C
    "22286886846222",                       // D
    "88282282 2565",                        // E
    "882822 2565",                          // F
    "87783827233272838555",                 // G
    "2228 8882 2585",                       // H
    "5852 3878 3272",                       // I
    "7873623223",                           // J
    "2228 8824 4582",                       // K
    "282282",                               // L
    "2228558882",                           // M
    "22288288",                             // N
    "382723327283877838",                   // O
    "22287887867525",                       // P
    "382723327283877838 6481",              // Q
    "22287887867525 5582",                  // R
    "776838272635657473623223",             // S
    "2888 5852",                            // T
    "282332728388",                         // U
    "285288",                               // V
    "1832567298",                           // W
    "2288 2882",                            // X
    "285588 5552",                          // Y
    "28882282",                             // Z
    "69494161",                             // [
    "2981",                                 // backslash
    "49696141",                             // ]
    "365876",                               // ^
    "1191",                                 // _
    "4857",                                 // `
    "2536667572 743423326273",              // a
    "2822 2536667573623223",                // b
    "7566362523326273",                     // c
    "7872 7566362523326273",                // d
    "247475663625233262",                   // e
    "78584742 2666",                        // f
    "7671603021 7566362523326273",          // g
    "2822 2536667572",                      // h
    "5652 5857",                            // i
    "56514030 5857",                        // j
    "2822 7623 4472",                       // k
    "585362",                               // l
    "2226 2536465552 5566768582",           // m
    "2226 2536667572",                      // n
    "362523326273756636",                   // o
    "2620 2536667573623223",                // p
    "7670 7566362523326273",                // q
    "2226 244676",                          // r
    "75663625346473623223",                 // s
    "48435272 2666",                        // t
    "2623326273 7672",                      // u
    "265276",                               // v
    "1632557296",                           // w
    "2672 2276",                            // x
    "2652 865230",                          // y
    "26762272",                             // z
    "69585645545261",                       // {
    "5951",                                 // |
    "49585665545241",                       // }
    "253646647485",                         // ~
};

// Latin-1 signs from 0xA1 that get shapes of their own (others are blank).
struct Latin1Sign {
  unsigned char byte;
  const char *shape;
};
const Latin1Sign latin1Signs[] = {
    {0xA1, "5655 5451"},
    {0xA2, "7566362523326273 5751"},
    {0xA3, "77785837262282 2464"},
    {0xA5, "285588 5552 3474 3373"},
    {0xA6, "5955 5351"},
    {0xA7, "6768483746566564535232 4645"},
    {0xA9, "o557 665746445364"},
    {0xAB, "473543 675563"},
    {0xAC, "357573"},
    {0xAD, "3575"},
    {0xAE, "o557 434757665545 5563"},
    {0xB0, "o573"},
    {0xB1, "5854 3676 3373"},
    {0xB2, "47586867664575"},
    {0xB3, "4858686756 5666656454"},
    {0xB5, "2620 2623326273 7672"},
    {0xB6, "5852 7872 784837364556"},
    {0xB7, "5453"},
    {0xB9, "4758 5855"},
    {0xBB, "374533 577553"},
    {0xBF, "83723223245556 5758"},
    {0xC6, "225882 3474 5888 5282 5575"},
    {0xD0, "22286886846222 1555"},
    {0xD7, "3773 3377"},
    {0xDE, "2228 276776746323"},
    {0xDF, "22273848586766557584837252"},
    {0xE6, "1526465552 542413224253 548485766655 536282"},
    {0xF0, "362523326273756636 5878"},
    {0xF7, "3575 5857 5352"},
    {0xF8, "362523326273756636 2177"},
    {0xFE, "2820 2536667573623223"},
};

// Accented letters of Latin-1: the base letter and its accent.
enum Accent { GRAVE, ACUTE, CIRCUMFLEX, TILDE, DIAERESIS, RING, CEDILLA, SLASH };
const char *const accentShapes[] = {"4958",      "5869", "485968",   "48596879",
                                    "4948 6968", "o592", "52514030", "2189"};
struct Latin1Letter {
  unsigned char byte;
  char base;
  Accent accent;
};
const Latin1Letter latin1Letters[] = {
    {0xC0, 'A', GRAVE},      {0xC1, 'A', ACUTE},      {0xC2, 'A', CIRCUMFLEX},
    {0xC3, 'A', TILDE},      {0xC4, 'A', DIAERESIS},  {0xC5, 'A', RING},
    {0xC7, 'C', CEDILLA},    {0xC8, 'E', GRAVE},      {0xC9, 'E', ACUTE},
    {0xCA, 'E', CIRCUMFLEX}, {0xCB, 'E', DIAERESIS},  {0xCC, 'I', GRAVE},
    {0xCD, 'I', ACUTE},      {0xCE, 'I', CIRCUMFLEX}, {0xCF, 'I', DIAERESIS},
    {0xD1, 'N', TILDE},      {0xD2, 'O', GRAVE},      {0xD3, 'O', ACUTE},
    {0xD4, 'O', CIRCUMFLEX}, {0xD5, 'O', TILDE},      {0xD6, 'O', DIAERESIS},
    {0xD8, 'O', SLASH},      {0xD9, 'U', GRAVE},      {0xDA, 'U', ACUTE},
    {0xDB, 'U', CIRCUMFLEX}, {0xDC, 'U', DIAERESIS},  {0xDD, 'Y', ACUTE},
    {0xE0, 'a', GRAVE},      {0xE1, 'a', ACUTE},      {0xE2, 'a', CIRCUMFLEX},
    {0xE3, 'a', TILDE},      {0xE4, 'a', DIAERESIS},  {0xE5, 'a', RING},
    {0xE7, 'c', CEDILLA},    {0xE8, 'e', GRAVE},      {0xE9, 'e', ACUTE},
    {0xEA, 'e', CIRCUMFLEX}, {0xEB, 'e', DIAERESIS},  {0xEC, 'i', GRAVE},
    {0xED, 'i', ACUTE},      {0xEE, 'i', CIRCUMFLEX}, {0xEF, 'i', DIAERESIS},
    {0xF1, 'n', TILDE},      {0xF2, 'o', GRAVE},      {0xF3, 'o', ACUTE},
    {0xF4, 'o', CIRCUMFLEX}, {0xF5, 'o', TILDE},      {0xF6, 'o', DIAERESIS},
    {0xF9, 'u', GRAVE},      {0xFA, 'u', ACUTE},      {0xFB, 'u', CIRCUMFLEX},
    {0xFC, 'u', DIAERESIS},  {0xFD, 'y', ACUTE},      {0xFF, 'y', DIAERESIS},
};

// Symbol-font codes with shapes of their own; every other code draws the text
// font's glyph of the same byte.
struct CodedShape {
  int code;
  const char *shape;
};
const CodedShape symbolShapes[] = {
    {32, "o555 5565"},                  // private E002
    {35, "5854 3676 3373"},             // plus-minus
    {36, "o573"},                       // degree
    {94, "224243252738788785636282"},   // Omega
    {96, "262332425355 5362728386"},    // omega
    {'n', "o555 2288"},                 // diameter
    {160, "2575 3425 3625"},            // leftwards arrow
    {161, "5258 3758 7758"},            // upwards arrow
    {162, "2575 6474 6676"},            // rightwards arrow
    {163, "5852 3352 7352"},            // downwards arrow
    {164, "2575 3425 3625 6474 6676"},  // left right arrow
    {165, "5852 3758 7758 3352 7352"},  // up down arrow
    {166, "2288 6888 8886"},            // north east arrow
    {167, "5852 3352 7352 3272"},       // downwards arrow from bar
    {168, "1544335898"},                // square root
    {169, "882282"},                    // angle
    {170, "2636465766 2474"},           // asymptotically equal
    {171, "253646556576 233444536374"}, // almost equal
    {172, "3474 3676 2928 7271"},       // approximately equal or image
    {173, "3474 3676 3288"},            // not equal
    {174, "773674 3373"},               // less than or equal
    {175, "377634 3373"},               // greater than or equal
    {176, "5852 2868 2777 3474"},       // centre line
    {177, "2228 2272 4868 4656"},       // property line
    {178, "2228888222"},                // white square
};

const char circleLetters[] = {'A', 'C', 'E', 'F', 'I', 'L', 'M', 'P', 'S', 'T', 'U', 'R'};
const int circleCodes[] = {180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190};

const char *const extendedShapes[kotExtendedGlyphCount] = {
    "2228888222",                       // 0: unknown key
    "28483835 5558667875",              // 1: trade mark
    "o556 2288",                        // 2: diameter
    "222558858222",                     // 3: house
    "243546667584",                     // 4: arc
    "243546667584 2484",                // 5: segment
    "o556 5159 1595",                   // 6: position
    "o554 1182 2898",                   // 7: cylindricity
    "3373 1595 3777",                   // 8: symmetry
    "2285 2757 5485 7987",              // 9: total runout
    "2787 2282 2255 8755",              // 10: conical taper
    "22822622",                         // 11: slope
    "27228287 4745",                    // 12: counterbore
    "285288",                           // 13: countersink
    "2282 5258",                        // 14: up tack
    "2585",                             // 15: straightness
    "2373873723",                       // 16: flatness
    "28885228 3777 4666",               // 17: black down triangle
    "28885228",                         // 18: white down triangle
    "5285582552 3575 4464 4666",        // 19: black diamond
    "5285582552",                       // 20: white diamond
    "o555",                             // 21: white circle
    "o555 o553",                        // 22: bullseye
    "253647677685",                     // 23: upper half arc
    "5966967481532134164659 5953 4664", // 24: black star
    "5966967481532134164659",           // 25: white star
    "2168 4288",                        // 26: parallel
    "588672322658",                     // 27: pentagon
    "38688562322538",                   // 28: hexagon
    "253656768574543425",               // 29: ellipse
    "7667473634436374 7678 7656",       // 30: anticlockwise circle arrow
    "3647677674634334 3638 3656",       // 31: clockwise circle arrow
    "5375573553 4565",                  // 32: black medium diamond
    "2228888222 2888",                  // 33: private E001
};

struct Fonts {
  std::vector<Shape> text = std::vector<Shape>(256);
  std::vector<Shape> symbol = std::vector<Shape>(kotSymbolFontSize);
  std::vector<Shape> extended = std::vector<Shape>(kotExtendedGlyphCount);
  Shape bar;
};

void buildText(Fonts &f) {
  for (int c = 33; c < 127; c++) decode(f.text[c], asciiShapes[c - 33]);
  for (const Latin1Sign &s : latin1Signs) decode(f.text[s.byte], s.shape);
  for (const Latin1Letter &l : latin1Letters) {
    Shape &s = f.text[l.byte];
    s.strokes = f.text[static_cast<unsigned char>(l.base)].strokes;
    Shape accent;
    decode(accent, accentShapes[l.accent]);
    // Capitals carry their accent above the cap height, small letters lower.
    bool capital = l.base >= 'A' && l.base <= 'Z';
    float lift = (l.accent == CEDILLA || l.accent == SLASH) ? 0 : capital ? 0.05f : -0.1f;
    if (capital && l.accent == RING) lift = 0;
    for (size_t i = 0; i < accent.strokes.size(); i += 2) accent.strokes[i + 1] += lift;
    s.strokes.insert(s.strokes.end(), accent.strokes.begin(), accent.strokes.end());
  }
  for (Shape &s : f.text) finish(s);
}

void buildSymbols(Fonts &f) {
  for (int c = 0; c < kotSymbolFontSize; c++) f.symbol[c].strokes = f.text[c].strokes;
  for (const CodedShape &s : symbolShapes) {
    f.symbol[s.code].strokes.clear();
    decode(f.symbol[s.code], s.shape);
  }
  for (int i = 0; i < 11; i++) {
    Shape &s = f.symbol[circleCodes[i]];
    s.strokes.clear();
    addCircle(s, 0.5f, 0.5f, 0.4f);
    addScaled(s, f.text[static_cast<unsigned char>(circleLetters[i])], 0.55f, 0.5f, 0.5f);
  }
  for (Shape &s : f.symbol) finish(s);
}

void buildExtended(Fonts &f) {
  for (int i = 0; i < kotExtendedGlyphCount; i++) {
    const char *shape = i < 34 ? extendedShapes[i] : nullptr;
    if (shape)
      decode(f.extended[i], shape);
    else
      f.extended[i].strokes = f.extended[0].strokes;
  }
  // White right-pointing triangle and circled R, the last two of the table.
  f.extended[71].strokes.clear();
  decode(f.extended[71], "28852228");
  f.extended[72].strokes.clear();
  addCircle(f.extended[72], 0.5f, 0.5f, 0.4f);
  addScaled(f.extended[72], f.text['R'], 0.55f, 0.5f, 0.5f);
  for (Shape &s : f.extended) finish(s);
  addStroke(f.bar, 0.5f, 0, 0.5f, 1);
  finish(f.bar);
  f.bar.glyph.leftOffset = 0;
  f.bar.glyph.advance = 1;
}

const Fonts &fonts() {
  static const Fonts built = [] {
    Fonts f;
    buildText(f);
    buildSymbols(f);
    buildExtended(f);
    return f;
  }();
  return built;
}

// The symbol table, searched in order. Rows name either a symbol-font code or
// an extended glyph.
const kotSymbol symbolTable[] = {
    {0x00B0, "00B0", 36, -1},  {0x00B1, "00B1", 35, -1},  {0x03A9, "03A9", 94, -1},
    {0x03C9, "03A9", 96, -1},  {0x2104, "2104", 176, -1}, {0x2122, "2122", -1, 1},
    {0x214A, "214A", 177, -1}, {0x2190, "2190", 160, -1}, {0x2191, "2191", 161, -1},
    {0x2192, "2192", 162, -1}, {0x2193, "2193", 163, -1}, {0x2194, "2194", 164, -1},
    {0x2195, "2195", 165, -1}, {0x2197, "2197", 166, -1}, {0x21A7, "21A7", 167, -1},
    {0x221A, "221A", 168, -1}, {0x2220, "2220", 169, -1}, {0x2243, "2243", 170, -1},
    {0x2248, "2248", 171, -1}, {0x2252, "2252", 172, -1}, {0x2260, "2260", 173, -1},
    {0x2264, "2264", 174, -1}, {0x2265, "2265", 175, -1}, {0x2300, "2300", -1, 2},
    {0x2302, "2302", -1, 3},   {0x2312, "2312", -1, 4},   {0x2313, "2313", -1, 5},
    {0x2316, "2316", -1, 6},   {0x232D, "232D", -1, 7},   {0x232F, "232F", -1, 8},
    {0x2330, "2330", -1, 9},   {0x2332, "2332", -1, 10},  {0x2333, "2333", -1, 11},
    {0x2334, "2334", -1, 12},  {0x2335, "2335", -1, 13},  {0x23CA, "23CA", -1, 14},
    {0x23E4, "23E4", -1, 15},  {0x23E5, "23E5", -1, 16},  {0x24B6, "24B6", 180, -1},
    {0x24B8, "24B8", 181, -1}, {0x24BA, "24BA", 182, -1}, {0x24BB, "24BB", 183, -1},
    {0x24BE, "24BE", 184, -1}, {0x24C1, "24C1", 185, -1}, {0x24C2, "24C2", 186, -1},
    {0x24C5, "24C5", 187, -1}, {0x24C7, "24C7", -1, 72},  {0x24C8, "24C8", 188, -1},
    {0x24C9, "24C9", 189, -1}, {0x24CA, "24CA", 190, -1}, {0x25A1, "25A1", 178, -1},
    {0x25B7, "25B7", -1, 71},  {0x25BC, "25BC", -1, 17},  {0x25BD, "25BD", -1, 18},
    {0x25C6, "25C6", -1, 19},  {0x25C7, "25C7", -1, 20},  {0x25CB, "25CB", -1, 21},
    {0x25CE, "25CE", -1, 22},  {0x25E0, "25E0", -1, 23},  {0x2605, "2605", -1, 24},
    {0x2606, "2606", -1, 25},  {0x2AFD, "2AFD", -1, 26},  {0x2B20, "2B20", -1, 27},
    {0x2B21, "2B21", -1, 28},  {0x2B2D, "2B2D", -1, 29},  {0x2B6E, "2B6E", -1, 30},
    {0x2B6F, "2B6F", -1, 31},  {0x2BCA, "2BCA", -1, 32},  {0xE001, "E001", -1, 33},
    {0xE002, "E002", 32, -1},  {0xE003, "E003", -1, 34},  {0xE004, "E004", -1, 35},
    {0xE005, "E005", -1, 36},  {0xE006, "E006", -1, 37},  {0xE007, "E007", -1, 38},
    {0xE008, "E008", -1, 39},  {0xE009, "E009", -1, 40},  {0xE00A, "E00A", -1, 41},
    {0xE00B, "E00B", -1, 42},  {0xE00C, "E00C", -1, 43},  {0xE00D, "E00D", -1, 44},
    {0xE00E, "E00E", -1, 45},  {0xE00F, "E00F", -1, 46},  {0xE010, "E010", -1, 47},
    {0xE011, "E011", -1, 48},  {0xE012, "E012", -1, 49},  {0xE013, "E013", -1, 50},
    {0xE014, "E014", -1, 51},  {0xE015, "E015", -1, 52},  {0xE016, "E016", -1, 53},
    {0xE017, "E017", -1, 54},  {0xE018, "E018", -1, 55},  {0xE019, "E019", -1, 56},
    {0xE01A, "E01A", -1, 57},  {0xE01B, "E01B", -1, 58},  {0xE01C, "E01C", -1, 59},
    {0xE01D, "E01D", -1, 60},  {0xE01E, "E01E", -1, 61},  {0xE01F, "E01F", -1, 62},
    {0xE020, "E020", -1, 63},  {0xE021, "E021", -1, 64},  {0xE022, "E022", -1, 65},
    {0xE023, "E023", -1, 66},  {0xE024, "E024", -1, 67},  {0xE025, "E025", -1, 68},
    {0xE026, "E026", -1, 69},  {0xE027, "E027", -1, 70},
};

} // namespace

const kotGlyph *ikotTextGlyph(unsigned char byte) {
  return byte == 0xA0 ? nullptr : &fonts().text[byte].glyph;
}

const kotGlyph *ikotSymbolGlyph(unsigned char code) {
  return code < kotSymbolFontSize ? &fonts().symbol[code].glyph : nullptr;
}

const kotGlyph *ikotExtendedGlyph(int index) {
  if (index < 0 || index >= kotExtendedGlyphCount) return nullptr;
  return &fonts().extended[index].glyph;
}

const kotGlyph *ikotBarGlyph(void) { return &fonts().bar.glyph; }

const kotSymbol *ikotSymbolFind(const char *key, size_t length) {
  if (length < 4) return nullptr;
  for (const kotSymbol &row : symbolTable)
    if (std::memcmp(row.key, key, 4) == 0) return &row;
  return nullptr;
}

int kotSymbolGetGlyph(const char *key) {
  const kotSymbol *row = key ? ikotSymbolFind(key, strnlen(key, 4)) : nullptr;
  return row ? row->extendedIndex : 0;
}

void kotSymbolFindByCode(int64_t code, char *buffer) {
  for (const kotSymbol &row : symbolTable)
    if (static_cast<int32_t>(row.code) == static_cast<int32_t>(code)) {
      std::memcpy(buffer, row.key, 5);
      return;
    }
}

int kotSymbolGetIndex(int64_t code) {
  for (const kotSymbol &row : symbolTable)
    if (static_cast<int32_t>(row.code) == static_cast<int32_t>(code)) return row.symbolIndex;
  return 0;
}

int ikotSymbolTableSize(void) { return static_cast<int>(sizeof symbolTable / sizeof *symbolTable); }
const kotSymbol *ikotSymbolRow(int i) { return &symbolTable[i]; }

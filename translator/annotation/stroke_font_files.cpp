// The stroke font map file and the stroke font data files: the map of
// annotation font names to the four stroke fonts, and the needed glyphs of one
// font read in one forward pass.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_shell.h"
#include "rk_stroke.h"

namespace {

// Lines over the two limits fare differently: a map line is refused as a whole, while a data line
// is used up to its last complete number.
constexpr size_t kMapLineMax = 999;
constexpr size_t kDataLineMax = 2047;
// Longer words make valid_map_line refuse the line. They are not shortened, which could turn one
// name into another.
constexpr size_t kFromNameMax = 63, kToNameMax = 55, kFileNameMax = 511;
constexpr int kPolylineIntsMax = 1000;

// Reads one line without its end (a CR before it goes too), keeping at most
// limit characters and skipping the rest; cut tells whether any was skipped.
// false at the end of the file.
bool read_line(FILE *f, std::string &line, size_t limit, bool &cut) {
  line.clear();
  cut = false;
  int c = 0;
  // Tells an empty line from the end of the file: "\n" alone gives true with an empty line, and a
  // last line without a newline is still delivered.
  bool any = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < limit)
      line.push_back(static_cast<char>(c));
    else
      cut = true;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

// Splits at runs of white space, so a blank line gives no words and no word is ever empty. The
// casts are needed because isspace is undefined for negative char values.
std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// An entry must start in the first column, as a leading blank or tab makes the line a comment. An
// empty line is not a comment and has to be refused by valid_map_line.
bool is_comment(const std::string &line) {
  return !line.empty() && (line[0] == '*' || line[0] == ' ' || line[0] == '\t');
}

// Expects upper case. Callers take 0 as "no keyword", so none of the font ids may be 0.
int keyword_font_id(const std::string &name) {
  if (name == "KOREAN") return STROKE_FONT_KOREAN;
  if (name == "CHINESE") return STROKE_FONT_CHINESE;
  if (name == "JAPANESE") return STROKE_FONT_JAPANESE;
  if (name == "ENGLISH") return STROKE_FONT_ENGLISH;
  return 0;
}

// A data file name stays inside the stroke data directory: neither absolute
// nor with a ".." part.
bool inside_data_directory(const std::string &name) {
  if (name[0] == '/' || name[0] == '\\') return false;
  // Refuses names with a drive letter, such as "C:font".
  if (name.size() > 1 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t end = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    // Whole parts are compared, split at either kind of slash: "a/../b" is refused, but "a..b"
    // passes as an ordinary name.
    if (part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// A map line that can be an entry: two words within their limits, a data
// file name (if any) inside the data directory, the line within its limit.
bool valid_map_line(const std::vector<std::string> &w, bool cut) {
  // A third word is optional, and words after it are ignored.
  if (cut || w.size() < 2) return false;
  if (w[0].size() > kFromNameMax || w[1].size() > kToNameMax) return false;
  return w.size() < 3 || (w[2].size() <= kFileNameMax && inside_data_directory(w[2]));
}

char *copy_text(const std::string &text) { return strdup(text.c_str()); }

// The two font names are held in upper case, the file name as written. has_file becomes a null
// entry in the map's file list when the line had no third word.
struct MapEntry {
  std::string from, to, file;
  bool has_file;
};

// The first pass: the default font id from the last DEFAULT line naming a
// keyword, wherever it stands.
int scan_default(FILE *f, int fallback) {
  std::string line;
  bool cut = false;
  int id = fallback;
  while (read_line(f, line, kMapLineMax, cut)) {
    if (is_comment(line)) continue;
    const std::vector<std::string> w = words_of(line);
    if (!valid_map_line(w, cut) || upper(w[0]) != "DEFAULT") continue;
    // A DEFAULT line with an unknown name changes nothing, so an earlier valid one stays in force.
    if (const int keyword = keyword_font_id(upper(w[1]))) id = keyword;
  }
  return id;
}

// Closes the open glyph of a data file read: a 0 after its last polyline and
// the start entries of the next glyph.
struct GlyphReader {
  // Codes, points and indices of the accepted glyphs lie end to end, and the two start lists tell
  // where each begins. For a glyph with lines of 4 and 6 values, indices gets 0, 2, 5, 0,
  // index_start goes from 0 to 3 and point_start from 0 to 10. The closing 0 is also the opening 0
  // of the next glyph.
  std::vector<int> codes;
  std::vector<double> points;
  std::vector<int> indices{0};
  std::vector<int> index_start{0}, point_start{0};
  bool open = false; // the last accepted glyph is not closed yet
  int lines = 0;     // its polylines
  int values = 0;    // its values
  int code = 0, number = 0;

  void close_glyph() {
    if (!open) return;
    open = false;
    if (lines == 0) {
      log_debug("Previous char '%d' (%d) has no stroking data - ignoring\n", code, number);
      // Only the code has to be taken back, because accept stores nothing else in the lists before
      // the first polyline.
      codes.pop_back();
      return;
    }
    indices.push_back(0);
    index_start.push_back(index_start.back() + lines + 1);
    point_start.push_back(static_cast<int>(points.size()));
  }

  void accept(int c, int g) {
    close_glyph();
    log_debug("Processing char '%d' (%d)\n", c, g);
    codes.push_back(c);
    open = true, lines = 0, values = 0, code = c, number = g;
  }

  void add_polyline(const std::string &line, int line_number, const char *path) {
    const char *p = line.c_str();
    int k = 0;
    for (;;) {
      char *end = nullptr;
      errno = 0;
      const long v = std::strtol(p, &end, 10);
      // strtol leaves end at p when it finds no further number, which ends the line, be it at its
      // end or at other text.
      if (end == p) break;
      // Tested before the value is stored, so a line of exactly 1000 integers passes without a
      // message.
      if (k == kPolylineIntsMax) {
        log_error(
            "ERROR: Line %d of stroked font data file '%s' has more than %d integers - the "
            "rest is ignored\n",
            line_number, path, kPolylineIntsMax);
        break;
      }
      const long clamped = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v;
      // The file holds thousandths: 1500 becomes 1.5.
      points.push_back(static_cast<double>(clamped) / 1000.0);
      ++k;
      p = end;
    }
    log_debug("npts read for line = %d, current nfP = %d\n", k,
              static_cast<int>(points.size()) - k);
    values += k;
    // Two values make a point, so this is the running count of the glyph's points and marks where
    // the polyline ends.
    indices.push_back(values / 2);
    ++lines;
  }
};

// Text without a number gives 0, and values beyond the int range are clamped to its ends.
int parse_int(const std::string &text) {
  errno = 0;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// Uses malloc because free_stroke_font_data releases the arrays with free. An empty vector still
// gets one element, so null can only mean that memory ran out. T must be a plain type, as memcpy
// copies it.
template <typename T>
T *to_array(const std::vector<T> &values) {
  auto *out = static_cast<T *>(std::malloc(sizeof(T) * (values.size() ? values.size() : 1)));
  if (out && !values.empty()) std::memcpy(out, values.data(), sizeof(T) * values.size());
  return out;
}

void log_font(const stroke_font_data &f) {
  log_debug("Font id (%d) data :-\n", f.font_id);
  log_debug("  symbol_offset = %d\n", f.symbol_offset);
  log_debug("  nSymbols = %d\n", f.nSymbols);
  for (int i = 0; i < f.nSymbols; ++i)
    log_debug(" %d%c", f.symbolCodes[i], (i % 10 == 9 || i == f.nSymbols - 1) ? '\n' : ' ');
  log_debug("  nfontPoints = %d\n", f.nfontPoints);
  log_debug("  nfontIndices = %d\n", f.nfontIndices);
  log_debug("  nindexStartPerSymbol = %d\n", f.nindexStartPerSymbol);
  log_debug("  npointStartPerSymbol = %d\n", f.npointStartPerSymbol);
}

} // namespace

// Copes with a map only partly allocated, as each list may be null, and leaves it empty so that it
// can be filled again.
void free_stroke_font_map(stroke_font_map &map) {
  for (int i = 0; i < map.count; ++i) {
    std::free(map.font_sys ? map.font_sys[i] : nullptr);
    std::free(map.font_map ? map.font_map[i] : nullptr);
    std::free(map.font_file ? map.font_file[i] : nullptr);
  }
  std::free(map.font_sys);
  std::free(map.font_map);
  std::free(map.font_file);
  std::free(map.font_id);
  map = stroke_font_map{};
}

void free_stroke_font_data(stroke_font_data &font) {
  std::free(font.symbolCodes);
  std::free(font.fontPoints);
  std::free(font.fontIndices);
  std::free(font.indexStartPerSymbol);
  std::free(font.pointStartPerSymbol);
  font = stroke_font_data{};
}

// Returns -1 when the file cannot be read, has no valid entry or memory runs out. default_font_id
// is set to English first, so it has a value even then.
int read_stroke_font_map(const char *path, stroke_font_map &map, int &default_font_id) {
  default_font_id = STROKE_FONT_ENGLISH;
  if (!path || access(path, R_OK) != 0) {
    log_error("Font mapping file '%s' does not exist or is not accessible\n", path ? path : "");
    return -1;
  }
  FILE *f = std::fopen(path, "r");
  if (!f) {
    log_error("Error opening font mapping file '%s'\n", path);
    return -1;
  }
  // The file is read twice because a DEFAULT line may follow entries that depend on it.
  default_font_id = scan_default(f, default_font_id);
  std::rewind(f);
  std::vector<MapEntry> entries;
  std::string line;
  bool cut = false;
  while (read_line(f, line, kMapLineMax, cut)) {
    if (is_comment(line)) continue;
    const std::vector<std::string> w = words_of(line);
    if (!valid_map_line(w, cut)) {
      log_error("ERROR: Invalid line (%s\n) in font map stroke file '%s'\n", line.c_str(), path);
      continue;
    }
    // A DEFAULT line is kept as an ordinary entry as well. Upper case makes the names comparable,
    // while the file name must keep its case for the file system.
    entries.push_back({upper(w[0]), upper(w[1]), w.size() > 2 ? w[2] : "", w.size() > 2});
    log_debug("INFO : - font '%s' mapped to '%s'\n", entries.back().from.c_str(),
              entries.back().to.c_str());
  }
  std::fclose(f);
  if (entries.empty()) return -1;
  // The former map is given up only now, so an unreadable file or one without valid entries leaves
  // it in use.
  free_stroke_font_map(map);
  const size_t n = entries.size();
  map.font_sys = static_cast<char **>(std::calloc(n, sizeof(char *)));
  map.font_map = static_cast<char **>(std::calloc(n, sizeof(char *)));
  map.font_file = static_cast<char **>(std::calloc(n, sizeof(char *)));
  map.font_id = static_cast<int *>(std::calloc(n, sizeof(int)));
  if (!map.font_sys || !map.font_map || !map.font_file || !map.font_id) {
    log_error("Error malloc'ing 'from' font_sys list\n");
    free_stroke_font_map(map);
    return -1;
  }
  // Set only after all four lists exist, so the cleanup above never walks through a missing one.
  map.count = static_cast<int>(n);
  log_info("\nINFO : Font name mapping gives :-\n");
  for (size_t i = 0; i < n; ++i) {
    map.font_sys[i] = copy_text(entries[i].from);
    map.font_map[i] = copy_text(entries[i].to);
    map.font_file[i] = entries[i].has_file ? copy_text(entries[i].file) : nullptr;
    const int keyword = keyword_font_id(entries[i].to);
    // A target that is no keyword, such as a font's own name, gets the default font id.
    map.font_id[i] = keyword ? keyword : default_font_id;
    log_info("     :   font '%s' mapped to '%s'\n", map.font_sys[i], map.font_map[i]);
  }
  log_info("\n");
  return 0;
}

// Appends one font to fonts and returns 0, or returns -1 with nfonts unchanged. needed.codes must
// be in ascending order, as must the codes in the file, because the two are walked side by side.
int read_stroke_font_file(const stroke_font_chars &needed, const stroke_font_file *files,
                          int nfiles, stroke_font_data *&fonts, int &nfonts) {
  if (!files || nfiles <= 0) {
    log_error("ERROR - no UTF8 font files read\n");
    return -1;
  }
  int pos = 0;
  while (pos < nfiles && files[pos].font_id != needed.font_id) ++pos;
  if (pos == nfiles || !files[pos].path) {
    log_error("ERROR - no UTF8 font files read for font %d\n", needed.font_id);
    return -1;
  }
  log_debug("Font_id (%d) stroke data file found at pos %d\n", needed.font_id, pos);
  const char *path = files[pos].path;
  if (access(path, R_OK) != 0) {
    log_error("Stroked font data file '%s' does not exist or is not accessible\n", path);
    return -1;
  }
  FILE *f = std::fopen(path, "r");
  if (!f) {
    log_error("Error opening stroked font data file '%s'\n", path);
    return -1;
  }
  std::string line;
  bool cut = false;
  // The first line holds the number of glyphs, and an empty file counts as 0 and is refused.
  const int n = read_line(f, line, kDataLineMax, cut) ? parse_int(line) : 0;
  if (n < 1 || needed.count < 1 || !needed.codes) {
    log_debug("Error - Java font file 'nchars = %d'\n", n);
    std::fclose(f);
    return -1;
  }
  const int first = needed.codes[0], last = needed.codes[needed.count - 1];

  // One forward pass: the range [start, end] of glyph numbers is found on the
  // way (start: the first code >= first; end: the first code >= last after
  // it, else the count of line 1), and the pass stops after end.
  GlyphReader reader;
  // g numbers the glyphs met in the file and r is the next needed code. line_number starts at 1
  // because the count line has been read.
  int start = -1, end = n - 1, g = 0, r = 0, line_number = 1;
  bool end_found = false;
  while (read_line(f, line, kDataLineMax, cut)) {
    ++line_number;
    if (cut) {
      log_error(
          "ERROR: Line %d of stroked font data file '%s' is longer than %d characters - the "
          "rest is ignored\n",
          line_number, path, static_cast<int>(kDataLineMax));
      // A line cut inside 345 would otherwise yield a false 34. Without any blank the whole line
      // is dropped.
      const size_t blank = line.find_last_of(" \t");
      line.resize(blank == std::string::npos ? 0 : blank); // no half integer at the cut
    }
    // A line starting with C, such as "C65", opens a glyph, and the lines up to the next one are
    // its polylines.
    if (line.empty() || line[0] != 'C') {
      if (reader.open) reader.add_polyline(line, line_number, path);
      continue; // polyline lines of skipped glyphs, or before the first glyph
    }
    const int c = parse_int(line.substr(1));
    if (start < 0 && c >= first) {
      start = g;
      log_debug("Found START pos (%d) for 1st char '%d' at pos %d\n", c, first, start);
      // Tried only for glyphs after the start one, so with a single needed code the end is the
      // glyph that follows it.
      if (c != first) log_debug("Error - 1st char '%d' not in font file\n", first);
    } else if (start >= 0 && !end_found && c >= last && g <= end) {
      end = g, end_found = true;
      log_debug("Found END pos (%d) for last char '%d' at pos %d\n", c, last, end);
      if (c != last) log_debug("Error - Last char '%d' not in font file\n", last);
    }
    if (g > end) break;
    if (start < 0) {
      ++g;
      continue;
    }
    if (reader.open && reader.lines == 0) reader.close_glyph(); // no polyline line came
    // For needed codes 65 and 67 and a file with C65, C66, C67: 65 is accepted, 66 is skipped
    // because 67 is still to come, then 67 is accepted. A needed code below c can no longer turn
    // up, so it is logged and passed over.
    for (;;) {
      if (r >= needed.count || needed.codes[r] > c) {
        reader.close_glyph(); // skipped: its polyline lines belong to no glyph read
        break;
      }
      if (needed.codes[r] == c) {
        reader.accept(c, g);
        ++r;
        break;
      }
      log_debug("Could not find char '%d' (%d) in stroking file\n", needed.codes[r], g);
      ++r;
    }
    ++g;
  }
  std::fclose(f);
  // The last glyph has no following C line to close it.
  reader.close_glyph();
  const int size = end - (start < 0 ? 0 : start) + 1;
  log_debug("inum=%d, nchars=%d, num = %d\n", g, size, static_cast<int>(reader.codes.size()));

  auto *grown = static_cast<stroke_font_data *>(
      std::realloc(fonts, sizeof(stroke_font_data) * static_cast<size_t>(nfonts + 1)));
  if (!grown) {
    log_error("Error - no memory for stroked font %d\n", needed.font_id);
    return -1;
  }
  // Kept even if a later step fails, since realloc has released the old block. The new element
  // does not count until nfonts is raised at the end.
  fonts = grown;
  stroke_font_data &font = fonts[nfonts];
  // realloc leaves the new element unset, and free_stroke_font_data must find null pointers and
  // not chance values if an allocation below fails.
  font = stroke_font_data{};
  font.font_id = needed.font_id;
  font.symbol_offset = -1;
  font.nSymbols = static_cast<int>(reader.codes.size());
  font.symbolCodes = to_array(reader.codes);
  font.nfontPoints = static_cast<int>(reader.points.size());
  font.fontPoints = to_array(reader.points);
  font.nfontIndices = static_cast<int>(reader.indices.size());
  font.fontIndices = to_array(reader.indices);
  // Both start lists have one entry more than there are glyphs, so glyph i runs from entry i up to
  // entry i + 1, the last one included.
  font.nindexStartPerSymbol = static_cast<int>(reader.index_start.size());
  font.indexStartPerSymbol = to_array(reader.index_start);
  font.npointStartPerSymbol = static_cast<int>(reader.point_start.size());
  font.pointStartPerSymbol = to_array(reader.point_start);
  if (!font.symbolCodes || !font.fontPoints || !font.fontIndices || !font.indexStartPerSymbol ||
      !font.pointStartPerSymbol) {
    log_error("Error - no memory for stroked font %d\n", needed.font_id);
    free_stroke_font_data(font);
    return -1;
  }
  ++nfonts;
  log_font(font);
  return 0;
}

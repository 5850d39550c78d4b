// The stroke font state: which fonts exist and where their data files are,
// the code points each font must provide for a block, the loaded glyphs, and
// the selection of a font by name or id. The tessellation library reaches the
// state through the table pmi_tess_host.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"
#include "rk_stroke.h"

// Each load rebuilds these globals in a fixed sequence: old tables are freed, the name map is
// read, a file list is built from it, the annotations of the block are scanned for code points per
// font, and each resulting list is handed to the font file reader. The arrays grow by realloc and
// are paired with a count, so pointer and count must change together. Name lookups depend on the
// map, so a load has to come before them for its entries to count. The tessellation library sees
// the fonts through thin wrappers that take an index from the id lookup.
char *stroke_font_map_file = nullptr;
stroke_font_map stroke_font_name_map{};
stroke_font_file *stroke_font_files = nullptr;
int nfontFiles = 0;
stroke_font_data *stroke_fonts = nullptr;
int nfonts = 0;

namespace {

// Survives a load: when the map brings no default, the value of the previous pass stays. The reset
// function is what puts it back to -1, after which the next load falls back to 1.
int default_font_id = -1; // not set

// The default branch also serves STROKE_FONT_ENGLISH and ids unknown here, so a map entry without
// a file name still gets a usable name.
const char *builtin_font_file(int font_id) {
  switch (font_id) {
    case STROKE_FONT_KOREAN:
      return "font_gulim.txt";
    case STROKE_FONT_CHINESE:
      return "font_minglui.txt";
    case STROKE_FONT_JAPANESE:
      return "font_mincho.txt";
    default:
      return "font_monospace821BT.txt";
  }
}

// Each path comes from strdup and is owned by its entry. Clearing the pointer and the count makes
// a second call harmless and lets add_font_file start again from realloc of null.
void free_font_files(void) {
  for (int i = 0; i < nfontFiles; ++i) std::free(stroke_font_files[i].path);
  std::free(stroke_font_files);
  stroke_font_files = nullptr;
  nfontFiles = 0;
}

// Pointers handed out by host_font_at point into this array and dangle once this has run.
void free_fonts(void) {
  for (int i = 0; i < nfonts; ++i) free_stroke_font_data(stroke_fonts[i]);
  std::free(stroke_fonts);
  stroke_fonts = nullptr;
  nfonts = 0;
}

// Keeps one path per font id, so several map names that share a font add a single file.
void add_font_file(int font_id, const std::string &path) {
  for (int i = 0; i < nfontFiles; ++i)
    if (stroke_font_files[i].font_id == font_id) return; // the first entry of an id wins
  // The result goes to a separate pointer because realloc leaves the old block valid on failure;
  // assigning it directly would lose the list.
  auto *grown = static_cast<stroke_font_file *>(std::realloc(
      stroke_font_files, sizeof(stroke_font_file) * static_cast<size_t>(nfontFiles + 1)));
  if (!grown) return;
  stroke_font_files = grown;
  stroke_font_files[nfontFiles++] = {font_id, strdup(path.c_str())};
}

// The directory of the running program, ending in '/'.
std::string program_directory(void) {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length. A result
  // of /a/b/prog gives /a/b/.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "./";
  std::string dir(self, static_cast<size_t>(n));
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? "./" : dir.substr(0, slash + 1);
}

// The needed list of a font id, created (with room for len codes) or grown to
// take len more.
stroke_font_chars *needed_list(stroke_font_chars *&lists, int &nlists, int font_id, int len) {
  // The returned pointer leads into the lists array, which the next new font id may move, so
  // callers use it at once and do not keep it.
  stroke_font_chars *list = nullptr;
  for (int i = 0; i < nlists && !list; ++i)
    if (lists[i].font_id == font_id) list = &lists[i];
  if (!list) {
    // The entry is counted before its codes are allocated. If that second allocation fails, the
    // list stays with count and capacity 0, which the later steps can still handle.
    auto *grown = static_cast<stroke_font_chars *>(
        std::realloc(lists, sizeof(stroke_font_chars) * static_cast<size_t>(nlists + 1)));
    if (!grown) return nullptr;
    lists = grown;
    list = &lists[nlists++];
    *list = {font_id, 0, 0, nullptr};
  }
  // The test is >= and the growth adds 1, so after len codes are appended one cell is still free
  // for the fallback glyph. A new list asked for 5 codes gets room for 6; asked for 3 more when it
  // holds 5, it grows to max(12, 9) = 12.
  if (list->count + len >= list->capacity) {
    // Geometric growth: a long run of annotations grows each list a few times.
    const int room = std::max(list->capacity * 2, list->count + len + 1);
    auto *codes =
        static_cast<int *>(std::realloc(list->codes, sizeof(int) * static_cast<size_t>(room)));
    if (!codes) return nullptr;
    list->codes = codes;
    list->capacity = room;
  }
  return list;
}

// Each name is listed once however many sub-texts use it, so the warning at the end of the load
// shows it a single time. The copies are freed by load_stroke_font_data.
void add_unknown_name(char **&names, int &nnames, const char *name) {
  for (int i = 0; i < nnames; ++i)
    if (!std::strcmp(names[i], name)) return;
  auto *grown =
      static_cast<char **>(std::realloc(names, sizeof(char *) * static_cast<size_t>(nnames + 1)));
  if (!grown) return;
  names = grown;
  names[nnames++] = strdup(name);
}

// The font of a sub-text's characters: its mapped font, or the default one
// (its name then listed as unknown).
int collect_font_id(const gco_dim2_stxt *stxt, char **&names, int &nnames) {
  // -1 comes back for an empty font name, or for a name that no entry of a loaded map matches.
  // Without a map an unmatched name yields default_font_id instead and so is not listed as
  // unknown.
  int id = map_font_name_to_font_id(stxt);
  if (id != -1) return id;
  add_unknown_name(names, nnames,
                   stxt->params.font_name[0] ? stxt->params.font_name : "No Fontname");
  // The size must match the 64 characters that get_default_stroke_font may write.
  char name[64];
  get_default_stroke_font(name, id);
  return id;
}

// The code point of the UTF-8 sequence at text[at] and its byte count, by the
// lead-byte rule of the stroke fonts. A sequence cut short by the end of the
// text, and a character beyond U+FFFF, is the fallback square.
int next_code_point(const std::string &text, size_t at, int &bytes) {
  const auto b = static_cast<unsigned char>(text[at]);
  bytes = stroke_utf8_sequence_length(b, true);
  if (b <= 0x7F) return b;
  // Limits the sequence to the bytes that are left. If the text ends after two bytes of a
  // three-byte character, have is 2, the fallback is returned and bytes becomes 2, which brings
  // the caller exactly to the end.
  const size_t have = std::min(text.size() - at, static_cast<size_t>(bytes));
  const std::string sequence = text.substr(at, have);
  uint16_t code = 0;
  // The length test comes first so that utf8_to_unicode is not given fewer bytes than it is told
  // to read. Four-byte sequences are refused here because the result is a 16-bit code.
  if (have < static_cast<size_t>(bytes) || bytes == 4 ||
      utf8_to_unicode(sequence.data(), bytes, code) != 0) {
    log_info("INFO : No unicode value for utf8 %d-char (%s) in lookup table\n", bytes,
             sequence.c_str());
    bytes = static_cast<int>(have);
    return STROKE_FALLBACK_GLYPH;
  }
  log_debug("INFO : unicode value for utf8 %d-char (%s) is %d (%x)\n", bytes, sequence.c_str(),
            code, code);
  return code;
}

// The sub-texts of one kind (UTF-8 or translator codes) of an annotation.
template <typename Visit>
void for_each_stxt(const gco_dimension2 *dim2, bool utf8, Visit visit) {
  // Null annotations, blocks and sub-texts are passed over, so visit receives a non-null sub-text,
  // though its string may still be null.
  for (int i = 0; dim2 && dim2->text && i < dim2->ntext; ++i) {
    const Gco_char_block2 *block = dim2->text[i];
    if (!block) continue;
    if (utf8) log_debug("INFO : Processing text[%d]\n", i);
    for (int j = 0; block->stxt && j < block->nstxt; ++j) {
      const gco_dim2_stxt *stxt = block->stxt[j];
      // Comparing the two booleans selects one kind per call: with utf8 true the sub-texts in the
      // UTF-8 font pass, with false all the others, so no sub-text belongs to both.
      if (!stxt || (stxt->params.font_id == GCO_DIM2_UTF8_FONT) != utf8) continue;
      if (utf8) log_debug("INFO :    Processing stxt[%d] of %d\n", j, block->nstxt);
      visit(stxt);
    }
  }
}

// Ten codes per line; the last code ends its line even when the ten are not full.
void log_codes(const stroke_font_chars &list) {
  for (int i = 0; i < list.count; ++i)
    log_debug("%d%c", list.codes[i], (i % 10 == 9 || i == list.count - 1) ? '\n' : ' ');
}

// ---- the table of calls of the tessellation library -----------------------------------

int host_font_index(int font_id) { return find_stroke_font_index(font_id); }
// An index of -1, as host_font_index returns for a missing font, gives null here, so the two calls
// can be chained without a test between them.
const stroke_font_data *host_font_at(int index) {
  return stroke_fonts && index >= 0 && index < nfonts ? &stroke_fonts[index] : nullptr;
}
int host_default_font_id(void) { return default_font_id; }
int host_map_entry_count(void) { return stroke_font_name_map.count; }
int host_gco_char_to_unicode(int code, uint16_t *point) { return gco_char_to_unicode(code, point); }
int host_utf8_to_unicode(const char *bytes, int n, uint16_t *out) {
  return utf8_to_unicode(bytes, n, *out);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// The library's message through the translator's printers, formatted first
// (its percent signs doubled, so that the printers see plain text with the
// message's own prefix).
void host_log(int level, const char *format, va_list args) {
  // Leaves before the formatting work when debug output is off.
  if (level == PMI_TESS_LOG_DEBUG && !debug_switch) return;
  char buffer[1024];
  // Messages longer than 1023 characters are cut, since vsnprintf keeps the last byte for the
  // terminator.
  vsnprintf(buffer, sizeof buffer, format, args);
  std::string text;
  for (const char *p = buffer; *p; ++p) {
    // The printers take a format string, so a lone percent sign in the finished text would make
    // them read arguments that are not there. "50%" is passed on as "50%%" and printed as "50%".
    if (*p == '%') text.push_back('%');
    text.push_back(*p);
  }
  if (level == PMI_TESS_LOG_ERROR)
    log_error(text.c_str());
  else if (level == PMI_TESS_LOG_INFO)
    log_info(text.c_str());
  else
    log_debug(text.c_str());
}
#pragma GCC diagnostic pop

} // namespace

// The initializers are positional, so their order must follow the members of pmi_tess_host_calls.
// The extern "C" also gives this const object external linkage, which a plain const at namespace
// scope would lack.
extern "C" const pmi_tess_host_calls pmi_tess_host = {
    host_font_index,
    host_font_at,
    host_default_font_id,
    host_map_entry_count,
    host_gco_char_to_unicode,
    host_utf8_to_unicode,
    host_log,
};

int stroke_default_font_id(void) { return default_font_id; }

// Classifies by the lead byte alone and does not look at the bytes that follow. log_ascii silences
// just the message for plain ASCII; the other messages are printed either way.
int stroke_utf8_sequence_length(unsigned char b, bool log_ascii) {
  if (b >= 0x01 && b <= 0x7F) {
    if (log_ascii) log_debug("INFO : First byte = %d %c - normal ascii char ?\n", b, b);
    return 1;
  }
  if (b >= 0xE0 && b <= 0xEF) return 3;
  log_debug("INFO : First byte = %d %d (Outside 3-byte range)\n", static_cast<signed char>(b), b);
  if (b >= 0xC0 && b <= 0xDF) return 2;
  if (b >= 0xF0 && b <= 0xF7) return 4;
  // A continuation byte in lead position counts as a single character, so a reader advances by one
  // byte: 0xA9 gives 1, while 0xC3 gives 2.
  if (b >= 0x80 && b <= 0xBF) {
    log_debug("INFO : assuming ascii (1-byte) special char\n");
    return 1;
  }
  log_error("Error - Invalid 1st byte in UTF8 sequence\n");
  return 3;
}

// RK_INST wins when it is set and not empty; otherwise the data is looked for beside the program.
// The slash is added only if absent, so /x and /x/ both give /x/data/stroked_data/.
std::string stroke_data_directory(void) {
  const char *inst = std::getenv("RK_INST");
  if (inst && *inst) {
    std::string dir = inst;
    if (dir.back() != '/') dir.push_back('/');
    return dir + "data/stroked_data/";
  }
  return program_directory() + "data/stroked_data/";
}

// Unlike a load, this also drops the map file name and the default id. The name is released with
// free, so whoever sets stroke_font_map_file must give it malloc memory.
void reset_stroke_font_state(void) {
  free_font_files();
  free_fonts();
  free_stroke_font_map(stroke_font_name_map);
  std::free(stroke_font_map_file);
  stroke_font_map_file = nullptr;
  default_font_id = -1;
}

int load_stroke_font_data(gco_block *block) {
  const char *inst = std::getenv("RK_INST");
  // An unset variable is reported but does not stop the load, because stroke_data_directory then
  // uses the program's directory.
  if (!inst || !*inst) log_error("ERROR : RK_INST not set\n");
  const std::string dir = stroke_data_directory();
  // The file list and the fonts belong to one stroking pass, and so does the
  // map, which every load reads again.
  free_font_files();
  // Must come before the map and the fonts are read again, or glyphs of the last block would
  // remain in the table and be found by id.
  free_fonts();
  free_stroke_font_map(stroke_font_name_map);
  // Without a map file, or when reading it fails, the built-in list of four fonts is used instead.
  if (stroke_font_map_file &&
      read_stroke_font_map(stroke_font_map_file, stroke_font_name_map, default_font_id) == 0) {
    const stroke_font_map &map = stroke_font_name_map;
    for (int i = 0; i < map.count; ++i)
      add_font_file(map.font_id[i], dir + (map.font_file[i] ? map.font_file[i]
                                                            : builtin_font_file(map.font_id[i])));
  } else {
    for (int id :
         {STROKE_FONT_KOREAN, STROKE_FONT_CHINESE, STROKE_FONT_JAPANESE, STROKE_FONT_ENGLISH})
      add_font_file(id, dir + builtin_font_file(id));
  }
  // Set before the annotations are scanned, because map_font_name_to_font_id can return this id
  // and collect_font_id would take -1 for an unknown font.
  if (default_font_id == -1) default_font_id = 1;

  stroke_font_chars *lists = nullptr;
  int nlists = 0, nnames = 0;
  char **names = nullptr;
  for (int id = 0; block && block->slots && id < block->count; ++id) {
    const gco_data &slot = block->slots[id];
    // Passes over slots with a negative status or no header, entities that are not annotations,
    // and annotations whose mark is not 'm'.
    if (slot.status < 0 || !slot.header || slot.header->type != GCO_DIMENSION2 ||
        slot.header->mark != 'm')
      continue;
    const auto *dim2 = static_cast<const gco_dimension2 *>(slot.body);
    if (!dim2) continue;
    log_debug("INFO : Getting char stroke data for dim2 id %d, type = %d\n", id, dim2->dim_type);
    // One collector runs per annotation, and it takes just the sub-texts of its own kind.
    if (dim2_uses_stroke_font(dim2))
      collect_utf8_unicodes(dim2, lists, nlists, names, nnames);
    else
      collect_gco_char_unicodes(dim2, lists, nlists, names, nnames);
  }
  if (nnames > 0) {
    char name[64];
    int id = 0;
    get_default_stroke_font(name, id);
    log_info("\nWarning : The following fontnames are unknown to the Morvane stroking system\n");
    log_info("INFO : The following fontnames will be mapped to the default font '%s'\n", name);
    log_info("INFO :  ==> use a fontname mapping file if you wish to change this\n");
    for (int i = 0; i < nnames; ++i) log_info("     :  '%s'\n", names[i]);
    log_info("\n");
  }
  for (int i = 0; i < nlists; ++i) {
    stroke_font_chars &list = lists[i];
    // Added before duplicates are removed, so a text that already uses the fallback code does not
    // leave it in the list twice.
    add_fallback_glyph_code(list);
    log_debug("INFO : There are %d unicode chars for font %d\n", list.count, list.font_id);
    remove_duplicate_ints(list.codes, &list.count);
    log_codes(list);
    read_stroke_font_file(list, stroke_font_files, nfontFiles, stroke_fonts, nfonts);
  }
  // The needed lists belong to this pass: a later block reads only its own
  // characters.
  for (int i = 0; i < nlists; ++i) std::free(lists[i].codes);
  std::free(lists);
  for (int i = 0; i < nnames; ++i) std::free(names[i]);
  std::free(names);
  return 0;
}

// The text length in bytes is the room asked for. It is an upper bound on the codes, since each
// character takes at least one byte: three characters of three bytes reserve 9 and use 3.
int collect_utf8_unicodes(const gco_dimension2 *dim2, stroke_font_chars *&lists, int &nlists,
                          char **&names, int &nnames) {
  for_each_stxt(dim2, true, [&](const gco_dim2_stxt *stxt) {
    if (!stxt->string || !stxt->string->gco_chars) {
      log_debug("     : - no text, skipping\n");
      return;
    }
    const std::string text = stxt_utf8_text(stxt);
    const int len = static_cast<int>(text.size());
    const int id = collect_font_id(stxt, names, nnames);
    stroke_font_chars *list = needed_list(lists, nlists, id, len);
    if (!list) return;
    for (size_t at = 0; at < text.size();) {
      int bytes = 1;
      const int code = next_code_point(text, at, bytes);
      list->codes[list->count++] = code;
      // The minimum step of one byte guarantees that the loop ends.
      at += static_cast<size_t>(bytes > 0 ? bytes : 1);
    }
  });
  return 0;
}

// Here one input character gives exactly one code, so nchars is the room needed. A character
// missing from the lookup table is replaced, not dropped, and the count stays equal.
int collect_gco_char_unicodes(const gco_dimension2 *dim2, stroke_font_chars *&lists, int &nlists,
                              char **&names, int &nnames) {
  for_each_stxt(dim2, false, [&](const gco_dim2_stxt *stxt) {
    if (!stxt->string || !stxt->string->gco_chars || stxt->string->nchars <= 0) return;
    const int len = stxt->string->nchars;
    const int id = collect_font_id(stxt, names, nnames);
    stroke_font_chars *list = needed_list(lists, nlists, id, len);
    if (!list) return;
    for (int k = 0; k < len; ++k) {
      const int code = stxt->string->gco_chars[k];
      uint16_t point = 0;
      if (gco_char_to_unicode(code, &point) != 0) {
        log_info("INFO : No unicode value for gco_char %d in lookup table\n", code);
        point = STROKE_FALLBACK_GLYPH;
      } else {
        log_debug("INFO : unicode value for gco_char %d is %d (%x)\n", code, point, point);
      }
      list->codes[list->count++] = point;
    }
  });
  return 0;
}

int add_fallback_glyph_code(stroke_font_chars &list) {
  // Lists filled through needed_list have a spare cell, so this growth serves a list whose own
  // allocation failed. If it fails again, the list is left as it was and 0 is returned all the
  // same.
  if (list.count >= list.capacity) {
    auto *codes = static_cast<int *>(
        std::realloc(list.codes, sizeof(int) * static_cast<size_t>(list.count + 1)));
    if (!codes) return 0;
    list.codes = codes;
    list.capacity = list.count + 1;
  }
  list.codes[list.count++] = STROKE_FALLBACK_GLYPH;
  return 0;
}

// The caller's name buffer must hold 64 characters. The first DEFAULT entry of the map decides;
// without one the name is "ENGLISH" and default_font_id is overwritten too, so this call can
// change shared state.
int get_default_stroke_font(char *name, int &font_id) {
  font_id = -1;
  const stroke_font_map &map = stroke_font_name_map;
  int entry = -1;
  for (int i = 0; i < map.count && entry < 0; ++i)
    if (!std::strcmp(map.font_sys[i], "DEFAULT")) entry = i;
  if (entry >= 0) {
    snprintf(name, 64, "%s", map.font_map[entry]);
    font_id = map.font_id[entry];
  }
  if (default_font_id != font_id)
    log_error("ERROR: Default font id mis-match ! (%d %d)\n", default_font_id, font_id);
  if (entry < 0) {
    snprintf(name, 64, "%s", "ENGLISH");
    font_id = default_font_id = STROKE_FONT_ENGLISH;
    log_info("INFO : Default Font name set to '%s'\n", name);
    log_info("INFO :     (this can be set using a fontname mapping file)\n");
  }
  return 0;
}

// Looks for the exact id among the loaded fonts, then for the font of the first DEFAULT map entry,
// and gives -1 when neither is loaded. A valid index may therefore belong to a font other than the
// one asked for.
int find_stroke_font_index(int font_id) {
  if (!stroke_fonts || nfonts <= 0) return -1;
  for (int i = 0; i < nfonts; ++i)
    if (stroke_fonts[i].font_id == font_id) return i;
  const stroke_font_map &map = stroke_font_name_map;
  for (int i = 0; i < map.count; ++i) {
    if (std::strcmp(map.font_sys[i], "DEFAULT") != 0) continue;
    if (map.font_id[i] == -1) return -1;
    for (int k = 0; k < nfonts; ++k)
      if (stroke_fonts[k].font_id == map.font_id[i]) return k;
    return -1;
  }
  return -1;
}

int map_font_name_to_font_id(const gco_dim2_stxt *stxt) {
  // An empty name must leave here: its compare length below would be 0 and it would match the
  // first map entry.
  if (!stxt || !stxt->params.font_name[0]) return -1;
  // strnlen bounds the copy by the field size, so a name that fills the field without a terminator
  // is read no further.
  std::string name(stxt->params.font_name,
                   strnlen(stxt->params.font_name, sizeof stxt->params.font_name));
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const stroke_font_map &map = stroke_font_name_map;
  if (map.count > 0) {
    for (int i = 0; i < map.count; ++i) {
      // Compares over the shorter length, so either name may be the beginning of the other: with
      // an entry ARIAL, both "Arial Bold" and "ari" match. The first match wins, so the order of
      // the map entries matters. Only the text's name is upper-cased; entries are compared as
      // stored.
      const size_t n = std::min(name.size(), std::strlen(map.font_sys[i]));
      if (!name.compare(0, n, map.font_sys[i], n)) return map.font_id[i];
    }
    return -1;
  }
  // Used when no map is loaded. The prefixes are in capitals because the name was upper-cased
  // above.
  const auto starts = [&name](const char *prefix) { return name.rfind(prefix, 0) == 0; };
  if (starts("KOHG")) return STROKE_FONT_KOREAN;
  if (starts("CHINESE") || starts("KAITI") || starts("SICH") || starts("FANGSONG"))
    return STROKE_FONT_CHINESE;
  if (starts("KAN")) return STROKE_FONT_JAPANESE;
  if (starts("MONO")) return STROKE_FONT_ENGLISH;
  log_error("ERROR: Font name '%s' unsupported - using default font\n", stxt->params.font_name);
  return default_font_id;
}

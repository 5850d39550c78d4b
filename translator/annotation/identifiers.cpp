// Annotation identifiers: the name and id of an annotation's markups, the id
// of its separate leader markup, and the identifier attributes that tie a
// markup to the annotation's identity in the source CAD system, with a short
// type letter from the installation's id mapping table.
//
// Ids and names are built as strings of any length: an id is never cut, so
// two annotations cannot come to share one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kgl.h"
#include "kpg.h"
#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

constexpr int kNameKey = 1001;
constexpr int kIdKey = 30330;
constexpr int kTypeKey = 44440;
constexpr int kTableLines = 40;
constexpr int kTablePiece = 126;

// The results handed out, each kept until the next call of its function.
std::string annotation_id, leader_id, annotation_name;

// The id mapping table: read once per run.
bool table_read = false;
std::vector<std::string> table;

// The attribute that takes the mapped id: settled on the first write.
const char *id_attribute_name = nullptr;

const attribute_list *slot_attributes(gco_data *slots, int index) {
  const gco_data *slot = view_slot(slots, index);
  return slot ? slot->attributes : nullptr;
}

// The first value of the first 't' attribute of the key, or null.
const char *first_text(const attribute_list *list, int key) {
  for (int i = 0; list && list->items && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != key || a.value_type != 't') continue;
    return a.value_count > 0 && a.values && gco_attribute_holds_strings(&a) ? a.values[0].t
                                                                            : nullptr;
  }
  return nullptr;
}

int copy_first_text(gco_data *slots, int index, int key, std::string &buffer) {
  const char *text = first_text(slot_attributes(slots, index), key);
  if (!text) return -1;
  buffer = text;
  return 1;
}

void trace(const char *format, const char *text = nullptr) {
  if (debug_trace_switch) log_info(format, text);
}

// One piece of the table file: a line of at most kTablePiece characters
// with its line end; a longer line gives several pieces. A CRLF ends a line
// as LF does, and a last line without a line end is given one.
bool read_piece(FILE *f, std::string &piece) {
  piece.clear();
  for (int c; static_cast<int>(piece.size()) < kTablePiece && (c = std::getc(f)) != EOF;) {
    if (c == '\r') {
      const int next = std::getc(f);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, f);
    }
    piece += static_cast<char>(c);
    if (c == '\n') return true;
  }
  if (piece.empty()) return false;
  if (static_cast<int>(piece.size()) < kTablePiece) piece += '\n'; // the file ended
  return true;
}

void read_table(void) {
  const char *root = std::getenv("RK_INST");
  if (!root) return;
  const std::string path = std::string(root) + "/data/RodoZora/pmi_id_mapping_table.txt";
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    log_warn("%s - file not found\n", path.c_str());
    return;
  }
  for (std::string piece; read_piece(f, piece);) {
    if (is_mapping_comment_line(piece.c_str())) continue;
    if (static_cast<int>(table.size()) == kTableLines) {
      log_warn("pmi_id_mapping_table - unexpected long - ingore beyond line %d\n", kTableLines);
      break;
    }
    table.push_back(piece);
  }
  std::fclose(f);
}

} // namespace

void pmi_identifiers_reset(void) {
  table_read = false;
  table.clear();
  id_attribute_name = nullptr;
}

int get_text_attribute_by_key(const attribute_list *list, int key, const char **text) {
  for (int i = 0; list && list->items && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (a.key != key || a.value_type != 't') continue;
    if (a.value_count != 1 || !a.values || !gco_attribute_holds_strings(&a)) return 0;
    *text = a.values[0].t;
    return *text ? 1 : 0;
  }
  return 0;
}

int get_pmi_id_text(gco_data *slots, int index, const char **text) {
  *text = nullptr;
  if (!writer_options.persistent_ids) return 0;
  return get_text_attribute_by_key(slot_attributes(slots, index), kIdKey, text);
}

const char *_pmi_stroke_get_annotation_id(gco_data *slots, int index) {
  trace("_pmi_stroke_get_annotation_id >>>>\n");
  const char *id = nullptr;
  annotation_id =
      get_pmi_id_text(slots, index, &id) ? std::string(id) : "PMI_" + std::to_string(index);
  trace("_pmi_stroke_get_annotation_id <<<< %s\n", annotation_id.c_str());
  return annotation_id.c_str();
}

const char *get_leader_markup_id(gco_data *slots, int index) {
  const char *id = nullptr;
  leader_id =
      "Leader_" + (get_pmi_id_text(slots, index, &id) ? std::string(id) : std::to_string(index));
  return leader_id.c_str();
}

void get_pmi_and_leader_ids(gco_data *slots, int index, std::string &id, std::string &leader) {
  leader = get_leader_markup_id(slots, index);
  id = _pmi_stroke_get_annotation_id(slots, index);
}

const char *_pmi_stroke_get_annotation_name(const attribute_list *list, int index,
                                            const char *prefix) {
  trace("_pmi_stroke_get_annotation_name >>>>\n");
  const char *name = first_text(list, kNameKey);
  annotation_name =
      name && *name ? std::string(name) : std::string(prefix ? prefix : "") + std::to_string(index);
  trace("_pmi_stroke_get_annotation_name <<<< %s\n", annotation_name.c_str());
  return annotation_name.c_str();
}

int get_pmi_id_attribute(gco_data *slots, int index, std::string &buffer) {
  return copy_first_text(slots, index, kIdKey, buffer);
}

int get_pmi_ae_id_attribute(gco_data *slots, int index, std::string &buffer) {
  return copy_first_text(slots, index, kTypeKey, buffer);
}

int is_mapping_comment_line(const char *line) {
  if (!line) return 0;
  while (*line == ' ' || *line == '\t') ++line;
  return *line == '#' ? 1 : 0;
}

int pmi_id_mapping_table(const char *type, char out[2]) {
  out[0] = '@';
  out[1] = 0;
  if (!type) return 0;
  if (!table_read) {
    table_read = true;
    read_table();
  }
  if (table.empty()) return 0;
  log_debug("pmi_id_mapping_table with %d lines \n", static_cast<int>(table.size()));
  for (const std::string &entry : table) {
    const size_t n = entry.size();
    if (n <= 3 || std::strncmp(type, entry.c_str(), n - 3) != 0) continue;
    out[0] = entry[n - 2];
    log_debug("pmi_id_mapping_table with %s -> %s \n", type, out);
    return 1;
  }
  return 0;
}

void put_pmi_id_attrs(kvfFile * /*file*/, kvfAssembly * /*assembly*/, kglMarkup *markup,
                      gco_data *slots, int index) {
  if (!id_attribute_name)
    id_attribute_name = std::getenv("RK_V5_JYW_PMI_USE_QXID") ? "!qxId" : "!qxAEId";
  std::string id, type;
  if (!markup || get_pmi_id_attribute(slots, index, id) != 1) return;
  char letter[2] = {'@', 0};
  const bool typed = get_pmi_ae_id_attribute(slots, index, type) == 1;
  if (typed) pmi_id_mapping_table(type.c_str(), letter);
  kpgAttributeList *list = &markup->attributes;
  auto add = [list](const char *name, const std::string &value) {
    kpgAttributeListAddValue(list, kpgAttributeNameIntern(name, 1),
                             kpgStringIntern(value.c_str(), 1));
  };
  add("!qxCATmild", "0x" + id);
  // Without a type name the type attribute is left out.
  if (typed) add("!qxCATPmiType", type);
  const std::string value = letter + ("0x" + id);
  if (std::strcmp(id_attribute_name, "!qxId") == 0)
    log_debug("put_pmi_id_attrs [%d] qxId - %s\n", index, value.c_str());
  else
    log_debug("put_pmi_id_attrs [%d] qxAEId - %s\n", index, value.c_str());
  add(id_attribute_name, value);
}

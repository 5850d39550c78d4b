// The CAD property mapping file: which source attributes become output
// properties and under which name. A missing file is created as a template
// that lists every name asked for, so a first conversion leaves a file for
// the user to edit; later jobs read it, so nothing the model names may break
// its lines or fields.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_shell.h"

namespace {

struct mapping {
  std::string source, target, default_value, value_type, units;
  int code = 0;
  bool unreported = true;
};

std::vector<mapping> table;
int table_count = 0; // 0 not loaded, -1 creation mode, else the mappings
std::string table_path;

const char *const kTemplate[] = {
    "# Mapping from input attribute name to JT property name",
    "#",
    "# Line Format:-",
    "# Source name,Target name,Data derived from,Default Value,Value Type,Default Units",
    "#     Data derived from:-",
    "#     0 - Do not convert",
    "#     1 - Use the source values as given",
    "#     2 - Calculate the values form the source data",
    "#     3 - Always use the default values",
    "#     4 - Use the default values where no other values are found",
    "#     5 - Use null values only where no other values are found",
    "#     6 - Use the source values as given and hide",
    "#",
};

// Splits a line into its fields: in the first two a comma after an odd
// number of backslashes belongs to the field, and "\," and "\\" are undone.
std::vector<std::string> split_fields(const std::string &line) {
  std::vector<std::string> fields(1);
  int backslashes = 0;
  for (char c : line) {
    bool escaped_part = fields.size() <= 2;
    if (c == ',' && !(escaped_part && backslashes % 2 == 1)) {
      fields.emplace_back();
      backslashes = 0;
      continue;
    }
    fields.back() += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  for (size_t i = 0; i < fields.size() && i < 2; ++i) {
    std::string out;
    const std::string &in = fields[i];
    for (size_t k = 0; k < in.size(); ++k) {
      if (in[k] == '\\' && k + 1 < in.size() && (in[k + 1] == ',' || in[k + 1] == '\\')) ++k;
      out += in[k];
    }
    fields[i] = out;
  }
  return fields;
}

// A name written as a field: backslashes and commas escaped.
std::string escape_field(const char *name) {
  std::string out;
  for (const char *p = name; *p; ++p) {
    if (*p == '\\' || *p == ',') out += '\\';
    out += *p;
  }
  return out;
}

// Reads the lines of the file, each cut at its first line break (lines of
// more than 1023 characters are read in pieces, each judged as a line).
std::vector<std::string> read_lines(FILE *file) {
  std::vector<std::string> lines;
  char buffer[1024];
  while (fgets(buffer, sizeof buffer, file)) {
    buffer[strcspn(buffer, "\r\n")] = '\0';
    lines.emplace_back(buffer);
  }
  return lines;
}

void create_template(const char *path, const char *name) {
  table_count = -1;
  FILE *file = fopen(path, "w");
  if (!file) return;
  for (const char *line : kTemplate) fprintf(file, "%s\n", line);
  fclose(file);
  log_info("CAD Property File %s : created \n", path);
  (void)name;
}

void load(const char *path) {
  FILE *file = fopen(path, "r");
  if (!file) {
    log_error("Unable to open CAD Property Mapping file %s", path);
    return;
  }
  std::vector<std::string> lines = read_lines(file);
  fclose(file);
  table.clear();
  bool data = false;
  for (const std::string &line : lines) data = data || line.empty() || line[0] != '#';
  if (!data) return;
  for (const std::string &line : lines) {
    std::vector<std::string> fields =
        line.empty() || line[0] == '#' ? std::vector<std::string>() : split_fields(line);
    if (fields.size() != 6) {
      log_debug("Ignoring line in property mapping table :- \"%s\"\n", line.c_str());
      continue;
    }
    mapping m;
    m.source = fields[0];
    m.target = fields[1];
    m.code = atoi(fields[2].c_str());
    m.default_value = fields[3];
    m.value_type = fields[4];
    m.units = fields[5];
    table.push_back(m);
  }
  table_count = static_cast<int>(table.size());
  log_info("\nCAD Property Mapping file \"%s\" contains %d mappings\n", path, table_count);
  for (const mapping &m : table)
    log_debug("CAD Property Mapping %s, %s, %d, %s, %s,\n",
              m.source.empty() ? "NULL" : m.source.c_str(),
              m.target.empty() ? "NULL" : m.target.c_str(), m.code, m.default_value.c_str(),
              m.value_type.c_str());
  log_debug("\n");
}

// Creation mode: the name gets one template line unless it has one.
int add_template_line(const char *name) {
  if (strpbrk(name, "\r\n")) {
    log_warn("CAD Property %s : holds a line break, not added to the CAD Property Mapping file\n",
             name);
    return 0;
  }
  FILE *file = fopen(table_path.c_str(), "a+");
  if (!file) return 0;
  rewind(file);
  for (const std::string &line : read_lines(file)) {
    if (line.find(',') == std::string::npos || line[0] == '#') continue;
    if (split_fields(line)[0] == name) {
      fclose(file);
      return 0;
    }
  }
  std::string field = escape_field(name);
  fprintf(file, "%s,%s,1,0,0,0\n", field.c_str(), field.c_str());
  fclose(file);
  return 0;
}

void report(mapping &m, const char *name) {
  if (!m.unreported) return;
  m.unreported = false;
  if (m.code == 0)
    log_debug("CAD Property %s : Suppressed by CAD Property Mapping\n", name);
  else if (m.code == 1)
    log_debug("CAD Property %s : Mapped to %s by CAD Property Mapping\n", name, m.target.c_str());
  else if (m.code == 6)
    log_debug("CAD Property %s : Mapped to %s and HIDDEN by CAD Property Mapping\n", name,
              m.target.c_str());
  else
    log_debug(
        "CAD Property %s : Suppressed by invalid \"derive from\" setting in CAD Property "
        "Mapping\n",
        name);
}

bool is_default_source(const std::string &source) {
  return source.empty() || source == "NULL" || source == "null";
}

} // namespace

int property_map_read(const char *path, const char *name, const char **target, int *code,
                      const char **default_value, const char **value_type, const char **units) {
  if (!name) return 0;
  if (table_count == 0) {
    if (!path) return 0;
    table_path = path;
    FILE *probe = fopen(path, "r");
    if (probe) {
      fclose(probe);
      load(path);
    } else {
      create_template(path, name);
    }
  }
  if (table_count == 0) {
    // No mappings to go by (none in the file, or it cannot be read): the
    // property keeps its name and its values.
    if (target) *target = name;
    if (code) *code = 1;
    for (const char **text : {default_value, value_type, units})
      if (text) *text = "";
    return 1;
  }
  if (table_count < 0) return add_template_line(name);
  const mapping *fallback = nullptr;
  for (mapping &m : table) {
    if (m.source == name) {
      if (target) *target = m.target.c_str();
      if (code) *code = m.code;
      if (default_value) *default_value = m.default_value.c_str();
      if (value_type) *value_type = m.value_type.c_str();
      if (units) *units = m.units.c_str();
      report(m, name);
      return 1;
    }
    if (is_default_source(m.source)) fallback = &m;
  }
  if (fallback) {
    if (code) *code = fallback->code;
    if (target) *target = name;
    return 1;
  }
  log_debug("No mapping found for CAD Property %s in CAD Property Mapping file\n", name);
  return 0;
}

int property_map_count(const char *path) {
  property_map_read(path, "dummy", nullptr, nullptr, nullptr, nullptr, nullptr);
  return table_count;
}

int property_map_get(int index, const char **source, const char **target, int *code,
                     const char **default_value, const char **value_type, const char **units) {
  if (index < 0 || index >= table_count) return 0;
  const mapping &m = table[index];
  if (source) *source = m.source.c_str();
  if (target) *target = m.target.c_str();
  if (code) *code = m.code;
  if (default_value) *default_value = m.default_value.c_str();
  if (value_type) *value_type = m.value_type.c_str();
  if (units) *units = m.units.c_str();
  return 1;
}

void property_map_free(void) {
  table.clear();
  table_count = 0;
}

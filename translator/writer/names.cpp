// Component names and source files: names of components, instances and
// external references from the attributes the CAD reader writes, and the copy
// of a component's source file into the source output directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// The last component of a path, after the last '\' or '/'.
const char *after_directory(const char *path) {
  // Both separators are searched and the later one wins, so "C:\a/b\c.model" gives "c.model". A
  // path that ends in a separator gives an empty text.
  const char *slash = strrchr(path, '/');
  const char *back = strrchr(path, '\\');
  const char *last = slash > back ? slash : back;
  return last ? last + 1 : path;
}

// Cuts the first known CAD extension that ends the name (each only from a
// name longer than itself). True when one was cut.
bool cut_cad_extension(char *name) {
  // At most one ending is cut, without regard to case: "arm.CATPart.model" becomes "arm.CATPart".
  // A name that is nothing but an extension, such as ".jt", stays whole.
  static const char *const extensions[] = {".CATProduct", ".CATPart", ".model", ".cgr", ".jt"};
  size_t length = strlen(name);
  for (const char *extension : extensions) {
    size_t n = strlen(extension);
    if (length > n && strcasecmp(name + length - n, extension) == 0) {
      name[length - n] = '\0';
      return true;
    }
  }
  return false;
}

int ditto_detail(const gco_data *slots, int id) {
  const gco_ditto *ditto = static_cast<const gco_ditto *>(writer_body(slots, id, GCO_DITTO));
  return ditto ? ditto->detail : -1;
}

// The buffer must hold RK_NAME_BUFFER_SIZE bytes. Longer text is cut to fit, and the result is
// always terminated.
void copy_into(char *buffer, const char *text) {
  snprintf(buffer, RK_NAME_BUFFER_SIZE, "%s", text);
}

// The file name of an "MPARTNAME" value: directory removed.
void part_file_name(const char *value, char *name) { copy_into(name, after_directory(value)); }

} // namespace

// Tries the MPARTNAME attribute first and the TAG attribute second. Returns 0 with the name filled
// in, or -1 when the entity is not live or has neither as text.
int get_detail_name_qx(gco_data *slots, int id, char *name, int) {
  if (!name) return -1;
  // With this option an instance is named after its component. The id can turn into -1 here, which
  // is why the live test comes only afterwards.
  if (kept_options.use_part_names && writer_type(slots, id) == GCO_DITTO) {
    int detail = ditto_detail(slots, id);
    log_info("Use Part Name from detail [%d]\n", detail);
    id = detail;
  }
  if (!writer_is_live(slots, id)) return -1;
  // In full mode the first usable MPARTNAME is taken with its extension. Otherwise the loop runs
  // on, so the last one wins, and its CAD extension is cut below.
  const bool full = !writer_options.comp_name_extension;
  const attribute_list *list = slots[id].attributes;
  bool found = false;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    if (strcmp(a.name, "MPARTNAME") != 0 || a.value_type != 't' || a.value_count < 1 || !a.values ||
        !a.values[0].t)
      continue;
    part_file_name(a.values[0].t, name);
    found = true;
    if (full) break;
  }
  if (found) {
    if (full) {
      log_info("Component Name - full MPARTNAME %s\n", name);
    } else {
      log_info("Component Name %s for %s \n", name,
               writer_type(slots, id) == GCO_DITTO ? "ditto" : "detail");
      if (cut_cad_extension(name)) log_info("\tComponent Name %s (update)\n", name);
    }
  } else {
    log_info("get_detail_name_qx, failed to get MPARTNAME, will use TAG name\n");
    // Stays null when the tag is missing or not a text, and the function then returns -1 without
    // writing to name. A tag is used as it is, with neither directory nor extension removed.
    const char *tag = nullptr;
    int row = -1;
    if (find_attribute(slots, id, GCO_KEY_TAG, &row) == 0) {
      const attribute &a = slots[id].attributes->items[row];
      if (a.value_type == 't' && a.value_count > 0 && a.values) tag = a.values[0].t;
    }
    if (!tag) return -1;
    copy_into(name, tag);
    log_info("Component Name %s (TAG)\n", name);
  }
  log_info("Component Name [%s]\n", name);
  return 0;
}

// Returns 0 with the name of the external reference, or -1 when the component is not to be written
// as one.
int get_component_name_qx(kvfFile *file, gco_data *slots, int detail, char *name) {
  log_debug("get_component_name_qx >>>> [%d] (read leg = %d)\n", detail,
            writer_globals.source_code);
  const gco_detail *body = static_cast<const gco_detail *>(writer_body(slots, detail, GCO_DETAIL));
  bool has_dittos = false;
  for (int i = 0; body && i < body->nmembers; ++i)
    if (writer_type(slots, body->members[i]) == GCO_DITTO) has_dittos = true;
  // A component that contains instances is an assembly. Unless the block was expanded or
  // RKC_EXT_REF_ASSY is set it gets no reference name, but its source file is still copied before
  // the function gives up.
  if (!writer_globals.expanded && has_dittos && !writer_env("RKC_EXT_REF_ASSY")) {
    log_info("Assemby External Reference Ignored\n");
    copy_source_file(file, slots, detail, 0);
    return -1;
  }
  const attribute_list *list = writer_is_live(slots, detail) ? slots[detail].attributes : nullptr;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    bool text = a.value_type == 't' && a.value_count > 0 && a.values && a.values[0].t;
    bool reference = strcmp(a.name, "REFASSYNAME") == 0;
    // This attribute counts only for source code 60 and only with a non-empty text. Whichever of
    // the two attributes comes first in the list decides.
    bool short_name = writer_globals.source_code == 60 && strcmp(a.name, "ZMB_shortName") == 0 &&
                      text && *a.values[0].t;
    if (!reference && !short_name) continue;
    // Only a REFASSYNAME can get here without text, since the short name was tested for it above.
    // It ends the search, and later attributes are not tried.
    if (!text) break;
    if (short_name) log_debug("Found ZMB_shortName attr\n");
    copy_into(name, a.values[0].t);
    log_debug("get_component_name_qx <<<< REFASSYNAME = %s\n", name);
    return 0;
  }
  log_info("get_component_name_qx, No REFASSYNAME for GCO ID %d\nto support External Reference\n",
           detail);
  return -1;
}

// Returns 1 with a strdup copy that the caller must free, or 0 with the pointer set to null. The
// strip flag removes the directory from a REFASSYNAME only; a short name is handed over whole.
int get_component_file_qx(gco_data *slots, int detail, char **file_name, int strip) {
  log_debug("get_component_file_qx >>>> [%d] (read leg = %d)\n", detail,
            writer_globals.source_code);
  if (!file_name) return 0;
  *file_name = nullptr;
  const attribute_list *list = writer_is_live(slots, detail) ? slots[detail].attributes : nullptr;
  for (int i = 0; list && i < list->count; ++i) {
    const attribute &a = list->items[i];
    bool text = a.value_type == 't' && a.value_count > 0 && a.values && a.values[0].t;
    if (strcmp(a.name, "REFASSYNAME") == 0) {
      if (!text) return 0;
      *file_name = strdup(strip ? after_directory(a.values[0].t) : a.values[0].t);
      return 1;
    }
    if (writer_globals.source_code == 60 && strcmp(a.name, "ZMB_shortName") == 0 && text &&
        *a.values[0].t) {
      *file_name = strdup(a.values[0].t);
      return 1;
    }
  }
  return 0;
}

// Returns 0 on every path, so the result does not tell whether a file was copied; only the log
// does.
int copy_source_file(kvfFile *file, gco_data *slots, int detail, int) {
  char *directory = kvfFileGetSourceOutputPath(file);
  if (!directory) return 0;
  log_info("Copy Source Output Path [%s]\n", directory);
  const char *reference = writer_text_attribute(slots, detail, "REFASSYNAME");
  if (!reference) {
    log_info("Copy Source File : NOT DONE detail id (%d)\n", detail);
    free(directory);
    return 0;
  }
  // The file keeps its base name and extension; its directory is the source
  // output directory whatever the reference says, so a reference cannot name
  // a target elsewhere.
  std::string base = after_directory(reference);
  std::string extension;
  // Splits at the last point so that only the base goes through kvfNameMakeSafe: "arm.v2.model"
  // gives base "arm.v2" and extension "model".
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    extension = base.substr(dot + 1);
    base.erase(dot);
  }
  char *safe = kvfNameMakeSafe(base.c_str());
  std::string target = directory;
  if (!target.empty() && target.back() != '/') target += '/';
  // Falls back to the unchanged base name when kvfNameMakeSafe returns null; the free below
  // accepts null as well.
  target += std::string(safe ? safe : base.c_str()) + "." + extension;
  free(safe);
  log_info("Copy Source File [%s] -> [%s]\n", reference, target.c_str());
  std::string source = reference;
  // The source path is opened with '/' throughout, so a reference written with backslashes is
  // converted. The target needs no such step for its base name, which was cut after the last
  // separator.
  for (char &c : source)
    if (c == '\\') c = '/';
  kpgFileCopy(target.c_str(), source.c_str());
  free(directory);
  return 0;
}

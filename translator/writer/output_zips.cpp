// Files on disk around the alternative outputs: scripts of the installation,
// the JT file that the JT leg wrote (its writer may have changed the name),
// directory listings by file-name ending, and zips of a directory with a
// file, of a directory, of a directory's files of one ending or of a list.
// Paths are held in strings of any length.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "kfu.h"
#include "kpg.h"
#include "side_outputs.h"
#include "writer_internal.h"

namespace {

// The separator as a text, for the function below that builds the bin path from a string argument.
const char kSeparator[2] = {RK_DIR_SEPARATOR, '\0'};

// Line feed, carriage return, tab, blank, the quotes, backslash, at sign and
// the punctuation a JT writer replaces in a file name.
const char kDefaultInvalidJtChars[] = "\n\r\t \"\\'`@~!#$%^&*()-+=:;,./<>?|[]{}";

// For log calls: an empty text shows as "NULL". The pointer belongs to the argument and must not
// outlive it.
const char *shown(const std::string &text) { return text.empty() ? "NULL" : text.c_str(); }

// Tests existence only, so a directory passes too, whereas can_open asks for a readable file.
bool can_stat(const std::string &path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool can_open(const std::string &path) { return file_is_readable(path.c_str()) != 0; }

// Every entry of the directory ("." and ".." too); false when it is none.
bool directory_entries(const char *directory, rk_name_list &names) {
  // Entries are appended to names without clearing it, and a failure leaves it as it was. Callers
  // therefore start with an empty list.
  if (!directory || !is_directory(directory)) return false;
  Generic_String_List list;
  if (!list_directory(directory, &list)) return false;
  for (Generic_String_Node *node = list.head; node; node = node->next)
    names.emplace_back(node->text);
  return true;
}

// The part after the last '\' (else '/'); the whole text without one.
std::string file_name_part(const std::string &path) {
  // A '/' is looked for only when there is no backslash at all, so "a\b/c.zip" gives "b/c.zip".
  // The zip functions below differ: they cut at the last separator of either kind.
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Adds a separator without looking at the end of the directory, so "out/" and "x" give two in a
// row.
std::string joined(const std::string &directory, const std::string &name) {
  return directory + RK_DIR_SEPARATOR + name;
}

const std::string &invalid_jt_chars(void) {
  // The environment is read on the first call only, and later changes have no effect. A value
  // replaces the default set entirely; an empty one means that no character is replaced.
  static const std::string chars = [] {
    const char *value = getenv("RK_V5_JY_JT_INVALID_CHARS");
    return std::string(value ? value : kDefaultInvalidJtChars);
  }();
  return chars;
}

// The requested path with the invalid characters of its file name replaced
// by '_', the point before the "jt" ending kept.
std::string sanitized_jt_path(const std::string &requested) {
  size_t cut = requested.find_last_of('\\');
  if (cut == std::string::npos) cut = requested.find_last_of('/');
  // Replacement starts behind the directory, because the default set contains both separators and
  // would otherwise destroy the path.
  size_t start = cut == std::string::npos ? 0 : cut + 1;
  std::string path = requested;
  const std::string &invalid = invalid_jt_chars();
  for (size_t i = start; i < path.size(); ++i)
    if (invalid.find(path[i]) != std::string::npos) path[i] = '_';
  // The default set also contains the point, so the one before the ending was just turned into '_'
  // and is put back by position: "a b.c.jt" becomes "a_b_c.jt". Names of three characters or fewer
  // are left out of this step.
  if (path.size() - start > 3) path[path.size() - 3] = '.';
  return path;
}

// The zip of the given paths (each kept when it opens for reading).
int zip_paths(const char *zip, const rk_name_list &paths, const char *label) {
  // Paths are copied because the zip call takes pointers to non-const characters.
  std::vector<std::string> taken;
  for (const std::string &path : paths) {
    if (!can_open(path)) continue;
    log_debug("Create Zip Add to zip [%s]\n", path.c_str());
    taken.push_back(path);
  }
  if (taken.empty()) {
    log_info("Create Zip [%s] NOT created no data\n", zip);
    return 0;
  }
  log_info("Create Zip write File [%s]\n", zip);
  std::vector<char *> list;
  // Pointers are taken only once the vector is complete, since a further push_back could move the
  // strings they point into.
  for (std::string &path : taken) list.push_back(path.data());
  kfuZipFileListCreate(zip, list.data(), static_cast<int>(list.size()), 0);
  // Success is judged by the zip being there on disk, not by a result of the call.
  if (!can_stat(zip)) return 0;
  log_debug("%s - SUCCESS [%s]\n", label, zip);
  return 1;
}

// The directory's entries that end with the ending (all with none) as paths.
rk_name_list directory_paths(const char *directory, const char *ending) {
  // A directory that cannot be listed gives an empty list, which zip_paths reports as having no
  // data.
  rk_name_list names, paths;
  directory_entries(directory, names);
  for (const std::string &name : names)
    if (!ending || ends_with(name.c_str(), ending, 0)) paths.push_back(joined(directory, name));
  return paths;
}

// A path without one trailing separator (two when doubled).
std::string without_trailing_separator(std::string path) {
  // The size test keeps at least one character, so the root "/" survives. "out//" becomes "out",
  // while a third separator would remain.
  for (int i = 0; i < 2 && path.size() > 1 && (path.back() == '/' || path.back() == '\\'); ++i)
    path.pop_back();
  return path;
}

void list_with_counts(const char *label, const char *directory) {
  rk_name_list names;
  if (!directory_entries(directory, names)) {
    log_debug("outDir %s NOT A DIR\n", directory);
    return;
  }
  log_debug("%s %s has %d files\n", label, directory, static_cast<int>(names.size()));
  for (const std::string &name : names) log_debug("\tfile %s\n", name.c_str());
}

// The installation's bin path of the file when it opens for reading.
std::string bin_file(const char *name) {
  // The path already ends in a separator, so the name can be added directly. It is empty when
  // RK_INST is not set.
  std::string path = _find_morvane_bin_file_rk_inst_path(kSeparator);
  if (path.empty() || !name) return std::string();
  path += name;
  if (can_open(path)) return path;
  log_info("find_morvane_bin_file : free off\n");
  return std::string();
}

} // namespace

std::string _find_morvane_bin_file_rk_inst_path(const char *separator) {
  log_info("_find_morvane_bin_file_rk_inst_path : >\n");
  const char *inst = getenv("RK_INST");
  std::string path;
  // For RK_INST "/opt/rk" and separator "/" the result is "/opt/rk/bin/". Whether that directory
  // exists is not tested here.
  if (inst && separator) path = std::string(inst) + separator + "bin" + separator;
  log_info("_find_morvane_bin_file_rk_inst_path : < %s \n", shown(path));
  return path;
}

// Returns a string of its own, empty when the file is not found, so the answer outlasts further
// calls.
std::string find_morvane_bin_file_v(const char *name) {
  log_info("find_morvane_bin_file (v): > %s\n", name ? name : "NULL");
  std::string path = bin_file(name);
  log_info("find_morvane_bin_file (v): < %s\n", shown(path));
  return path;
}

// Returns null when the file is not readable. Two results cannot be held at once, as both would
// point to the same static string; find_morvane_bin_file_v suits that case.
const char *find_morvane_bin_file(const char *name) {
  static std::string kept; // the answer, until the next call
  log_info("find_morvane_bin_file : > %s\n", name ? name : "NULL");
  kept = bin_file(name);
  log_info("find_morvane_bin_file : < %s\n", shown(kept));
  return kept.empty() ? nullptr : kept.c_str();
}

// Tries the requested path as it is and only then the sanitized one. An empty result means that
// neither exists, that no name was given, or that RK_SKIP_JT_NAME is set, for which an empty value
// is enough.
std::string find_jt_file(const char *requested) {
  if (getenv("RK_SKIP_JT_NAME")) {
    log_info("RK_SKIP_JT_NAME\n");
    return std::string();
  }
  if (!requested) {
    log_info("Requested JT file name is NULL\n");
    return std::string();
  }
  log_info("Requested JT file [%s]\n", requested);
  std::string candidate = requested;
  if (!can_stat(candidate)) {
    log_info("Requested JT file not found try - sanitize name\n");
    candidate = sanitized_jt_path(candidate);
    if (!can_stat(candidate)) {
      log_info("Sanitized JT file name [%s] not found\n", candidate.c_str());
      candidate.clear();
    }
  }
  log_info("Final JT file name [%s]\n", shown(candidate));
  return candidate;
}

int create_zip_from_dir_and_file(const char *name, std::string &zip_name, std::string &jt_dir,
                                 const char *target) {
  const char *expected = writer_globals.alt_file_jt;
  log_debug("Alt File : JT PP %s\n", expected ? expected : "NULL");
  std::string actual = find_jt_file(expected);
  int result = 0;
  if (!actual.empty() && actual.size() > 3 && name && target) {
    // Dropping the three characters of ".jt" gives the directory of the same name beside the file:
    // "/tmp/arm.jt" leads to "/tmp/arm". The caller gets this path even when the zip fails
    // afterwards.
    jt_dir = actual.substr(0, actual.size() - 3);
    std::string zip = std::string(name) + ".zip";
    log_debug("Alt File : JT zip [%s] from dir %s\n", zip.c_str(), jt_dir.c_str());
    // Has to come before the zip step, which reads the file from target and not from its first
    // place.
    move_alt_file(actual.c_str(), target);
    log_debug("Alt File : Actual File %s\n", actual.c_str());
    log_debug("         : Copy   File %s\n", target);
    log_debug("create_zip_from_dir_and_file - caled with jtZip   %s\n", zip.c_str());
    log_debug("create_zip_from_dir_and_file - caled with jtDir   %s\n", jt_dir.c_str());
    log_debug("create_zip_from_dir_and_file - caled with outname %s\n", name);
    if (create_zip_from_dir_and_file_new(zip.c_str(), jt_dir.c_str(), target)) {
      // The caller gets the file name without its directory, and only on success.
      zip_name = file_name_part(zip);
      result = 1;
    } else {
      log_debug("create_zip_from_dir_and_file - failed\n");
    }
  }
  log_debug("Alt File : JT PP result [%d]\n", result);
  return result;
}

// Builds the contents of the zip in a work directory and then packs that directory as a whole. For
// "/tmp/arm" and "/out/arm.jt" the work directory holds the tree "arm" with the file "arm.jt" next
// to it.
int create_zip_from_dir_and_file_new(const char *zip, const char *top_dir, const char *file) {
  if (!zip || !top_dir || !file || !is_directory(top_dir)) {
    log_info("create_zip_from_dir_and_file_new - invalid args\n");
    return 0;
  }
  log_debug("create_zip_from_dir_and_file_new - zfile  %s\n", zip);
  log_debug("create_zip_from_dir_and_file_new - topDir %s\n", top_dir);
  log_debug("create_zip_from_dir_and_file_new - file   %s\n", file);
  // A trailing separator would make the part after the last separator empty, and that part names
  // the directory in the zip.
  std::string top = without_trailing_separator(top_dir);
  size_t top_cut = top.find_last_of("/\\");
  std::string file_path = file;
  size_t file_cut = file_path.find_last_of("/\\");
  // Both paths need a separator: the names used in the work directory are cut from them, so a bare
  // name such as "arm" is refused.
  if (top_cut == std::string::npos || file_cut == std::string::npos) {
    log_info("create Zip (parent dir %s or file %s issue)\n", top_dir, file);
    return 0;
  }
  std::string parent = top.substr(top_cut + 1);
  char *made = make_work_directory("JYW_WR_ZIP");
  if (!made) {
    log_info("create Zip (no work directory for %s)\n", zip);
    return 0;
  }
  std::string work = made;
  // The returned text is owned here and no longer needed once it is copied.
  free(made);
  log_debug("create_zip_from_dir_and_file_new - tempDir   %s\n", work.c_str());
  log_debug("create_zip_from_dir_and_file_new - parentDir   %s\n", parent.c_str());
  std::string out_dir = joined(work, parent);
  // The cut part still begins with its separator, so it is added to the work directory directly.
  std::string copy = work + file_path.substr(file_cut);
  log_debug("Create outDir %s\n", out_dir.c_str());
  make_directory(out_dir.c_str());
  log_debug("Create copyDirTree %s %s\n", top.c_str(), out_dir.c_str());
  xcopy_directory(top.c_str(), out_dir.c_str());
  if (debug_switch) {
    list_with_counts("Souce Dir", top.c_str());
    list_with_counts("Target Dir", out_dir.c_str());
  }
  log_debug("Create copyFileQ %s %s\n", file, copy.c_str());
  copy_file_shell(file, copy.c_str());
  log_info("create Zip file %s\n", zip);
  log_info("\twith Dir  [%s]\n", top.c_str());
  log_info("\twith File [%s]\n", file);
  log_debug("Create kfuDirectoryCreateZip %s %s\n", work.c_str(), zip);
  kfuDirectoryCreateZip(work.c_str(), zip);
  int result = can_stat(zip) ? 1 : 0;
  if (result) log_debug("create_zip_from_dir_new - SUCCESS [%s]\n", zip);
  // With debugging on the work directory is kept for inspection; otherwise it is removed, whether
  // or not the zip was made.
  if (debug_switch) {
    log_debug("Dir");
    log_debug("Keep temp Zip dir [%s]\n", work.c_str());
  } else {
    remove_directory_tree(work.c_str());
  }
  return result;
}

int create_zip_from_dir_new(const char *zip, const char *directory) {
  if (!zip || !directory || !is_directory(directory)) {
    log_info("create_zip_from_dir_new - invalid args\n");
    return 0;
  }
  // A null ending selects every entry; those that cannot be opened for reading are dropped in
  // zip_paths.
  return zip_paths(zip, directory_paths(directory, nullptr), "create_zip_from_dir_new");
}

int create_zip_from_dir_file_extension_new(const char *zip, const char *directory,
                                           const char *ending) {
  // A null ending is refused because directory_paths would take it as a request for every entry.
  if (!zip || !directory || !ending || !is_directory(directory)) {
    log_info("create_zip_from_dir_file_extension_new - invalid args\n");
    return 0;
  }
  return zip_paths(zip, directory_paths(directory, ending),
                   "create_zip_from_dir_file_extension_new");
}

int create_zip_from_list_new(const char *zip, const rk_name_list &names) {
  // The names are relative to the output directory of the alternative outputs, which must be set
  // before this call.
  const std::string &search = alt_file_state.output_dir;
  if (names.empty() || !zip || search.empty()) {
    log_info("create_zip_from_list_new - invalid args\n");
    return 0;
  }
  rk_name_list paths;
  for (const std::string &name : names) paths.push_back(joined(search, name));
  return zip_paths(zip, paths, "create_zip_from_list_new");
}

// The caller's list is replaced only on success and stays as it was when the directory cannot be
// listed. The return value is the number of entries.
int list_directory_files(rk_name_list &names, const char *directory) {
  rk_name_list found;
  if (!directory_entries(directory, found)) {
    log_warn("List Of - targetDir not set to DIR\n");
    return 0;
  }
  log_debug("List Of - targetDir [%s] files\n", directory);
  for (const std::string &name : found) log_debug("\tFound [%s]\n", name.c_str());
  log_debug("List Of - targetDir [%d] files found\n", static_cast<int>(found.size()));
  names = found;
  return static_cast<int>(names.size());
}

// Collects the files of the current type in the output directory, less those that count as main
// outputs. When that directory is unset or cannot be listed it returns 0 and leaves names alone.
int list_search_dir_files(const rk_name_list &main_outputs, rk_name_list &names) {
  const std::string &search = alt_file_state.output_dir;
  if (search.empty()) {
    log_info("List Of - g_outputDir is NULL\n");
    return 0;
  }
  rk_name_list entries;
  if (!directory_entries(search.c_str(), entries)) {
    log_info("List Of - g_outputDir not set to DIR\n");
    return 0;
  }
  rk_name_list matching;
  for (const std::string &name : entries)
    if (ends_with(name.c_str(), alt_file_state.current_type.c_str(), 0)) matching.push_back(name);
  rk_name_list kept;
  // Without main outputs there is nothing to exclude, so all matching names are kept.
  if (main_outputs.empty()) {
    for (const std::string &name : matching) log_info("\tFound [%s]\n", name.c_str());
    kept = matching;
  } else {
    log_info("List Of - list of files found %d\n", static_cast<int>(matching.size()));
    log_info("List Of - list of files %d exclude %d\n", static_cast<int>(matching.size()),
             static_cast<int>(main_outputs.size()));
    for (const std::string &name : matching) {
      if (is_main_output(name.c_str(), main_outputs)) {
        log_info("\tFound [%s] but assumed to be 'main' output\n", name.c_str());
        continue;
      }
      log_info("\tStore [%s]\n", name.c_str());
      kept.push_back(name);
    }
    log_info("List Of - list of files final count %d \n", static_cast<int>(kept.size()));
  }
  names = kept;
  return static_cast<int>(names.size());
}

// Returns a name only when exactly one entry fits the ending and the hint; no match and several
// matches both give an empty string.
std::string find_single_file(const char *directory, const char *ending, const char *hint) {
  std::string found;
  rk_name_list entries;
  if (!directory_entries(directory, entries)) {
    log_warn("List Of - targetDir not set to DIR\n");
  } else {
    log_debug("List Of - targetDir [%s] files hint %s\n", directory, hint ? hint : "NULL");
    // The last 8 characters of the hint are ignored and the rest must begin the file name:
    // "housing_20.model" has 16 characters, so "housing_" is compared. A hint shorter than 10
    // characters is not used at all.
    size_t hint_length = hint && strlen(hint) >= 10 ? strlen(hint) - 8 : 0;
    int matches = 0;
    for (const std::string &name : entries) {
      if (!ends_with(name.c_str(), ending, 0)) continue;
      if (hint_length > 0) {
        log_debug("List Of - %s = %s (hint)  (len %d)\n", name.c_str(), hint,
                  static_cast<int>(hint_length));
        if (name.compare(0, hint_length, hint, hint_length) != 0) continue;
        log_debug("List Of - hint matched \n");
      }
      // Counting goes on after the first match, since only a complete count shows whether the name
      // was unique.
      if (++matches == 1) found = name;
    }
    if (matches != 1) found.clear();
  }
  log_debug("List Of - Single file found %s\n", shown(found));
  return found;
}

int list_jt_files(rk_name_list &names, const char *jt_path) {
  std::string path = jt_path ? jt_path : "";
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return 0;
  // For a file in the root, such as "/arm.jt", the separator itself is the directory; cutting
  // before it would leave an empty path.
  std::string directory = cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
  rk_name_list entries, kept;
  directory_entries(directory.c_str(), entries);
  for (const std::string &name : entries) {
    // The requested file is left out of the list, because its own name occurs in the path.
    if (!ends_with(name.c_str(), ".jt", 0) || path.find(name) != std::string::npos) continue;
    log_debug("JT List - add[%d] %s\n", static_cast<int>(kept.size()), name.c_str());
    kept.push_back(name);
  }
  names = kept;
  return static_cast<int>(names.size());
}

int list_model_files(rk_name_list &names, const char *extra, const char *directory) {
  // The list is cleared first, so a null directory leaves it empty, without the extra name.
  names.clear();
  if (!directory) return 0;
  rk_name_list entries;
  directory_entries(directory, entries);
  for (const std::string &name : entries)
    if (ends_with(name.c_str(), ".model", 0)) names.push_back(name);
  // The extra name goes last and is added even when the directory could not be listed. It is not
  // compared with the names found.
  if (extra) names.emplace_back(extra);
  for (size_t i = 0; i < names.size(); ++i)
    log_info("Model List - add[%d] %s\n", static_cast<int>(i), names[i].c_str());
  return static_cast<int>(names.size());
}

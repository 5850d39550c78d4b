// Alternative output files: the additional formats a job asks for beside the
// viewer files. JT and 3D PDF come from the writer legs that ran on the
// entity file, the other formats from the CAD system's save-as; what was
// produced is recorded on the output-archive list and packed into the job's
// ".qxoa" archive. Files are removed only inside the job's output directory.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"
#include "side_outputs.h"
#include "writer_internal.h"

// Turns the option table of a job into extra output files and one archive.
// put_alternative_op_files sets the directories, then one_request handles each format: it builds
// the path, asks create_alt_file for the file and records the name, or searches the output
// directory when that fails. The names gather in an alt_run, which pack_and_finish packs at the
// end. alt_file_state carries the directories, the input path and the current format between the
// steps. The directories must be set first, since nothing is removed while job_dir is empty.
rk_alt_file_state alt_file_state;

void set_alt_file_input_path(const char *path) { alt_file_state.input_path = path ? path : ""; }

namespace {

const char *shown(const std::string &text) { return text.empty() ? "NULL" : text.c_str(); }
const char *shown(const char *text) { return text ? text : "NULL"; }

// Takes over a malloc'd string: the text is copied and the original freed, with null giving an
// empty string.
std::string owned(char *text) {
  std::string value = text ? text : "";
  free(text);
  return value;
}

std::string upper(std::string text) {
  to_upper_in_place(text.data());
  return text;
}
std::string lower(std::string text) {
  to_lower_in_place(text.data());
  return text;
}

bool is_dot_entry(const std::string &name) { return name == "." || name == ".."; }

// The directory, base name and extension of a path (each empty when none).
struct split_name {
  std::string directory, base, extension;
};
split_name split(const char *path) {
  char *directory = nullptr, *base = nullptr, *extension = nullptr;
  kpgFileNameSplit(path ? path : "", &directory, &base, &extension);
  return {owned(directory), owned(base), owned(extension)};
}

// Resolves links and ".." parts. The path must exist; otherwise the result is empty, which callers
// treat as a refusal.
std::string real_path(const std::string &path) {
  char resolved[PATH_MAX];
  return !path.empty() && realpath(path.c_str(), resolved) ? resolved : std::string();
}

// The option table's entries in the table's iteration order.
template <typename Visit>
void for_each_request(kpgHashTable *table, Visit visit) {
  kpgHashIterator iterator;
  const void *key = nullptr;
  // The loop ends on iterator.entry, not on value, because an entry may hold a null value. The
  // visitor must therefore accept a null table.
  for (void *value = kpgHashTableFirst(&iterator, table, &key); iterator.entry;
       value = kpgHashTableNext(&iterator, &key))
    visit(static_cast<const char *>(key), static_cast<kpgHashTable *>(value));
}

// Compares in upper case, so wanted must be given in upper case. The format is derived from the
// key; the key is not itself the format name.
int requested(const char *wanted) {
  kpgHashTable *table = kvconOutputOptionsGet();
  if (kvconGetOutputCadType() != 4 || !table) return 0;
  int found = 0;
  for_each_request(table, [&](const char *key, kpgHashTable *) {
    std::string format = owned(kvconOutputOptionFormat(key));
    if (!found && upper(format) == wanted) found = 1;
  });
  return found;
}

// The step's lists and flags for one conversion.
struct alt_run {
  kvfFile *file = nullptr;
  std::string script;
  rk_name_list archive;      // names relative to the job's output directory
  rk_name_list main_outputs; // names that are not added
  // Set by an "OL" request. It makes pack_and_finish create the archive even without files and
  // keep the option table.
  bool fidelity = false;
  // Set when no alternative format was asked for but the root file is of type 3; the option table
  // is then kept as well.
  bool main_only = false;
};

void record(alt_run &run, const std::string &name, const char *line) {
  // Added before logging, so the logged number is the entry's position counted from one.
  run.archive.push_back(name);
  log_info(line, static_cast<int>(run.archive.size()), name.c_str());
}

void remove_file(const std::string &path, const char *line) {
  log_info(line, path.c_str());
  if (inside_job_directory(path.c_str()))
    unlink(path.c_str());
  else
    log_warn("Alt file - [%s] is outside the output directory - not removed\n", path.c_str());
}

// The JT leg's output zipped with its directory, or its JT files recorded;
// true when the zip was made (the JT file itself then lives in the zip).
bool jt_zip_step(alt_run &run, const std::string &path) {
  std::string zip_name, jt_dir;
  if (create_zip_from_dir_and_file(path.c_str(), zip_name, jt_dir, path.c_str())) {
    log_info("Alt file - JT (multi) Record File [%d] = [%s] dir [%s]\n",
             static_cast<int>(run.archive.size() + 1), zip_name.c_str(), jt_dir.c_str());
    // Only the name goes on the list once, but the cleanup below runs either way.
    if (!is_in_archive_list(zip_name.c_str(), run.archive)) run.archive.push_back(zip_name);
    rk_name_list files;
    // The contents go before the directory, because rmdir removes only an empty one. If the
    // listing finds no files, the root JT files stay too.
    if (list_directory_files(files, jt_dir.c_str()) > 0) {
      delete_listed_files(files, jt_dir.c_str());
      // The name the JT leg used and the name built for this request can differ, so both are
      // removed.
      const char *expected = writer_globals.alt_file_jt;
      if (expected) remove_file(expected, "Alt file - JT delete root file [%s]\n");
      remove_file(path, "Alt file - JT delete root file [%s]\n");
      log_info("Alt file - JT delete dir [%s]\n", jt_dir.c_str());
      if (inside_job_directory(jt_dir.c_str())) rmdir(jt_dir.c_str());
    }
    return true;
  }
  std::string leg_file = find_jt_file(writer_globals.alt_file_jt);
  // When the search finds nothing, the leg's own file name is used for the listing.
  if (leg_file.empty() && writer_globals.alt_file_jt) leg_file = writer_globals.alt_file_jt;
  rk_name_list others;
  list_jt_files(others, leg_file.c_str());
  log_debug("Alt File - list of JT files size [%d]\n", static_cast<int>(others.size()));
  for (const std::string &name : others)
    if (!is_in_archive_list(name.c_str(), run.archive))
      record(run, name, "Alt file - JT (single) Record File [%d] = [%s]\n");
  return false;
}

void save_main_outputs(alt_run &run, const std::string &format) {
  // one_request calls this before it stores its format in current_type, so the comparison is with
  // the type that was in force before the request.
  if (root_file_type != 3 || writer_globals.source_code != 34 ||
      format != alt_file_state.current_type)
    return;
  list_search_dir_files(rk_name_list(), run.main_outputs);
  log_debug("Alt File - save main output [%s] count %d\n", format.c_str(),
            static_cast<int>(run.main_outputs.size()));
}

// The record step of a file that create_alt_file reported.
void record_alt_file(alt_run &run, const std::string &path) {
  split_name parts = split(path.c_str());
  std::string extension = parts.extension;
  const char *type = alt_file_type_supported(extension.data());
  // An extension without a supported type is not recorded at all.
  if (!type) return;
  // The type replaces the extension in lower case, cut to 15 characters: base "part" with a type
  // "STEP" would give "part.step".
  std::string name = parts.base + "." + lower(std::string(type).substr(0, 15));
  // Only a file that is there is recorded: the name the type gives, else the
  // alternative file itself.
  if (!alt_file_exists((parts.directory + name).c_str())) {
    if (!alt_file_exists(path.c_str())) {
      log_warn("Alt file - [%s] is not there - not recorded\n", path.c_str());
      return;
    }
    name = parts.base + (parts.extension.empty() ? "" : "." + parts.extension);
  }
  // Main outputs are matched with exact case, names already in the archive without regard to case.
  if (is_main_output(name.c_str(), run.main_outputs)) {
    log_info("\tAlt file - is main file - dont add to qxoa\n");
  } else if (is_in_archive_list(name.c_str(), run.archive)) {
    log_info("\tAlt file - is already in qxoa - dont add to qxoa\n");
  } else {
    record(run, name, "Alt file - Record File [%d] = [%s]\n");
  }
}

// Used when no STEP file was made under the expected name: each file in the output directory with
// a STEP extension is recorded instead.
void step_search(alt_run &run) {
  const std::string &search = alt_file_state.output_dir;
  log_info("Alt file - STEP search dir [%s]\n", shown(search));
  rk_name_list files;
  if (search.empty() || list_directory_files(files, search.c_str()) <= 0) return;
  log_info("Alt file - STEP file count [%d]\n", static_cast<int>(files.size()));
  for (const std::string &name : files) {
    if (!is_step_file(name.c_str())) continue;
    log_info("Alt file - STEP file found [%s]\n", name.c_str());
    if (!is_in_archive_list(name.c_str(), run.archive)) run.archive.push_back(name);
  }
}

// Zips the set into "<P>.zip", records it and removes the zipped files.
void zip_set(alt_run &run, const std::string &path, const rk_name_list &set, bool session) {
  // The full path is for making the zip, the bare name for the archive list: "x/part.igs" gives
  // "x/part.igs.zip" and "part.igs.zip".
  std::string zip = alt_zip_file_path(path.c_str());
  std::string zip_name = alt_zip_file_name(path.c_str());
  if (zip.empty() || zip_name.empty()) {
    log_info("Alt file - check zip Name  [%s]\n", shown(zip_name));
    log_info("Alt file - check zip Path  [%s]\n", shown(zip));
    return;
  }
  // On failure the files of the set are left where they are and nothing is recorded.
  if (!create_zip_from_list_new(zip.c_str(), set)) {
    log_debug("create_zip_from_list - failed\n");
    if (!session) log_warn("Alt file - %s not created\n", zip.c_str());
    return;
  }
  if (is_in_archive_list(zip_name.c_str(), run.archive)) {
    if (!session) log_info("Alt file - %s already in .qxoa\n", zip.c_str());
    return;
  }
  record(run, zip_name, "Alt file - (multi sheet ?) Record File [%d] [%s]\n");
  // Comes last, so the files are removed only after the zip was made and recorded. session changes
  // the messages, not the steps.
  delete_listed_files(set, alt_file_state.output_dir.c_str());
  if (!session) log_info("Alt file - Record File done.\n");
}

// Finds the session file in the output directory, moves it to the requested path and then zips the
// model files listed for that name.
void session_search(alt_run &run, const std::string &path, const std::string &format) {
  std::string name = alt_file_just_name(path.c_str());
  if (name.empty()) {
    log_info("Alt file - no search session file name %s\n", path.c_str());
    return;
  }
  const std::string &search = alt_file_state.output_dir;
  std::string found = find_single_file(search.c_str(), format.c_str(), name.c_str());
  if (found.empty()) return;
  move_alt_file(join_search_path(search.c_str(), found.c_str()).c_str(), path.c_str());
  log_info("Alt file - session file renamed [%s]\n", path.c_str());
  std::string second = alt_file_just_name(path.c_str());
  if (second.empty()) log_info("Alt file - no (2nd) search session file name %s\n", path.c_str());
  rk_name_list set;
  list_model_files(set, second.empty() ? nullptr : second.c_str(), search.c_str());
  if (!set.empty()) zip_set(run, path, set, true);
}

// Chooses the search by format. Formats other than STEP and SESSION are gathered from the output
// directory and zipped, with the main outputs saved earlier handed to the listing.
void fallback_search(alt_run &run, const std::string &path, const std::string &format) {
  if (format == "STEP" || format == "STP") {
    step_search(run);
  } else if (format == "SESSION") {
    session_search(run, path, format);
  } else {
    rk_name_list set;
    list_search_dir_files(run.main_outputs, set);
    zip_set(run, path, set, false);
  }
}

void log_options(kpgHashTable *options) {
  if (!options) return;
  kpgHashIterator iterator;
  const void *key = nullptr;
  for (void *value = kpgHashTableFirst(&iterator, options, &key); iterator.entry;
       value = kpgHashTableNext(&iterator, &key))
    log_info("\tOption Name = %s\n\tOption Value = %s\n", static_cast<const char *>(key),
             shown(static_cast<const char *>(value)));
}

// One request of the option table (step 5).
void one_request(alt_run &run, const char *key, kpgHashTable *options) {
  std::string format = upper(owned(kvconOutputOptionFormat(key)));
  // "OL" produces no file here; it only asks for the archive and ends the request.
  if (format == "OL") {
    run.fidelity = true;
    return;
  }
  log_info("Alt Type Name = [%s]\n\t", format.c_str());
  log_options(options);
  // The extension in lower case: the record names the archive lists are
  // lower case, and file names here are case-sensitive.
  std::string path = owned(kvconOutputMakeFileName(run.file, key, lower(format).c_str(), 0));
  log_info("Alt File Name = [%s]\n", path.c_str());
  // Must run before create_alt_file, which answers 1 for JT without looking at the disk. An empty
  // path skips the zip step.
  bool zipped = format == "JT" && !path.empty() && jt_zip_step(run, path);
  save_main_outputs(run, format);
  // Only a result of 1 counts as made; any other sends the request on to the search below.
  if (create_alt_file(path.empty() ? nullptr : path.c_str(), format.c_str(), run.script.c_str()) ==
      1) {
    // A zipped JT file is recorded as its zip only.
    if (!zipped) record_alt_file(run, path);
    return;
  }
  // current_type names the format only while the search runs. It is put back afterwards so that
  // the next request's save_main_outputs compares with the original type.
  std::string old = alt_file_state.current_type;
  alt_file_state.current_type = format;
  log_info("Alt file - checking for alternative names or extensions [%s]\n", format.c_str());
  fallback_search(run, path, format);
  alt_file_state.current_type = old;
}

std::string shape_directory(kvfFile *file) {
  if (!file) return std::string();
  // An empty file name makes this return the directory itself; the loop below drops trailing
  // slashes but keeps a lone "/".
  std::string directory = owned(
      kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir, "", nullptr));
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// Steps 6 and 7: the archive, and the option table freed unless still needed.
void pack_and_finish(alt_run &run) {
  int count = static_cast<int>(run.archive.size());
  std::vector<char *> names;
  // These pointers reach into the strings of run.archive, so the list must not change before
  // kvconPackOutputsCreate returns.
  for (std::string &name : run.archive) names.push_back(name.data());
  if (count > 0) {
    log_info("Alt file - Write To QXOA (file count = %d) (fidelity = %d)\n", count,
             run.fidelity ? 1 : 0);
  } else if (run.fidelity) {
    log_info("Alt file - Fidelity Only QXOA\n");
  } else {
    log_info("Alt file - nothing to write to QXOA - dont create !\n");
  }
  // Also called with a count of 0 when an "OL" request asked for the archive. A result of 0 means
  // success.
  if ((count > 0 || run.fidelity) && kvconPackOutputsCreate(run.file, names.data(), count) != 0)
    log_warn("Alt file - the output archive could not be written\n");
  if (count > 0) log_info("Alt file - free File List Size [%d]\n", count);
  if (run.fidelity || run.main_only) {
    log_info("Alt file - dont delete Alt Option Table\n");
  } else {
    log_info("Alt file - Free Off Alt Format Table\n");
    kvconOutputOptionsFree();
  }
  log_info("Alt file - done\n");
}

} // namespace

int is_alt_file_jt_requested(void) { return requested("JT"); }
int is_alt_file_pdf_requested(void) { return requested("PDF"); }

void put_alternative_op_files(kvfFile *file) {
  forget_v5_release();
  // The search directory is where the shape files and the archive go; the
  // job's output directory (which holds it) bounds what may be removed.
  alt_file_state.output_dir = shape_directory(file);
  // Without an output directory on the file, the shape directory is the limit for removals. If
  // that is empty too, inside_job_directory refuses everything.
  alt_file_state.job_dir = file && file->outputDir && *file->outputDir
                               ? std::string(file->outputDir)
                               : alt_file_state.output_dir;
  // A part file of a type 2 root is skipped, but only after the directories above have been set.
  if (root_file_type == 2 && current_file_type != 2) {
    log_info("Alt File - min mem mode - skip\n");
    return;
  }
  alt_run run;
  run.file = file;
  if (kvconGetOutputCadType() == 4) {
    log_info("Alt File  - Requested\n");
    print_console("Conversion type detected is Alt Format\n");
    run.script = find_morvane_bin_file_v("catia5_saveas.cmd");
    // Without the script the legs' JT and 3D PDF files are still recorded;
    // the save-as requests say that they cannot be made.
    if (run.script.empty())
      log_error("Alt File - Failed To Find 'catia5_saveas.cmd' - check install\n");
    else
      log_info("Alt File - Found  'catia5_saveas.cmd' = %s\n", run.script.c_str());
    kpgHashTable *table = kvconOutputOptionsGet();
    if (!table) {
      log_error("Alt file : Job File Table is Not Created\n");
      return;
    }
    log_info("Alt File - Job File Table is Created\n");
    for_each_request(
        table, [&](const char *key, kpgHashTable *options) { one_request(run, key, options); });
  } else if (root_file_type == 3) {
    log_info("Alt File - Not Requested, but may need to zip main output\n");
    run.main_only = true;
  } else {
    log_info("Alt File - Not Requested\n");
    return;
  }
  pack_and_finish(run);
}

// Returns 1 when the file counts as made and 0 when one_request should search for it. A 1 is no
// proof that the file exists; record_alt_file checks that.
int create_alt_file(const char *path, const char *format, const char *script) {
  log_debug("Alt File : Expected Alt File %s\n", shown(path));
  std::string type = format ? format : "";
  if (type == "OL") {
    log_debug("Alt File : OL special - KAPI handles This\n");
    return 0;
  }
  if (type == "JT") {
    log_debug("JT done\n");
    return 1;
  }
  // With a current file type of 3 a PDF request is not special and falls through to the source
  // code switch below.
  if (type == "PDF" && current_file_type != 3) {
    const char *expected = writer_globals.alt_file_pdf;
    log_debug("Alt File : 3D PDF special %s\n", shown(expected));
    if (!path || !expected) return 0;
    // The writer leg made the PDF under its own name, so it is moved to the name this request
    // expects.
    if (strcmp(path, expected) != 0) {
      log_debug("Alt File : 3D PDF rename\n");
      move_alt_file(expected, path);
    }
    return 1;
  }
  log_debug("Alt File : Standard Type \n");
  // Setting this variable replaces the input path, the source code and the root file type; the new
  // values stay in force after this call.
  if (const char *test_input = getenv("RK_TEST_RD_LEG_ALT_FILE_CATPART")) {
    log_debug("Alt File : Test Rd\n");
    alt_file_state.input_path = test_input;
    writer_globals.source_code = 34;
    root_file_type = 1;
  }
  switch (writer_globals.source_code) {
    case 34:
    case 1:
    case 10:
      return create_alt_file_V5(path, format, script);
    case 12:
      return write_alt_sample_file(path, format);
    default:
      log_warn("Alternative File output - Read leg [%d] does not support\n",
               writer_globals.source_code);
      return 0;
  }
}

// Equal names succeed at once without a look at the disk. Otherwise success is judged by whether
// the target exists after the move.
int move_alt_file(const char *from, const char *to) {
  if (!from || !to) return 0;
  if (strcmp(from, to) == 0) {
    log_debug("no need to move ALT file %s (same name)\n", from);
    return 1;
  }
  if (!alt_file_exists(from)) return 0;
  log_debug("move \"%s\" \"%s\"\n", from, to);
  move_file_shell(from, to);
  return alt_file_exists(to);
}

// Links are followed and any kind of entry counts, directories included.
int alt_file_exists(const char *path) {
  struct stat info;
  return path && *path && stat(path, &info) == 0 ? 1 : 0;
}

int is_step_file(const char *name) {
  size_t length = name ? strlen(name) : 0;
  // The length tests ask for at least one character before the extension, and the last argument 0
  // ignores case: "A.STP" is accepted, ".stp" is not.
  int step =
      (length >= 5 && ends_with(name, ".stp", 0)) || (length >= 6 && ends_with(name, ".step", 0));
  log_info("is step file [%s] = %s\n", shown(name), step ? "yes" : "no");
  return step;
}

// Unlike strcmp it returns 1 for equal texts and 0 for different ones or a null.
int strcmpIgnoreCase(const char *a, const char *b) {
  return a && b && lower(a) == lower(b) ? 1 : 0;
}

// Ignores case, so "Part.stp" is taken as a duplicate of "part.stp".
int is_in_archive_list(const char *name, const rk_name_list &list) {
  if (!name) return 0;
  for (const std::string &entry : list) {
    if (!strcmpIgnoreCase(entry.c_str(), name)) continue;
    log_debug("Alt File - QXOA - duplicate file [%s] test [%s]\n", name, "omit");
    return 1;
  }
  log_debug("Alt File - QXOA - duplicate file [%s] test [%s]\n", name, "add");
  return 0;
}

int is_main_output(const char *name, const rk_name_list &list) {
  int found = 0;
  for (const std::string &entry : list)
    if (name && entry == name) found = 1;
  log_debug("Alt File - is main check [%s], sz %d  = %d\n", shown(name),
            static_cast<int>(list.size()), found);
  return found;
}

// Drops the directory: "/out/a.step" gives "a.step". An empty result means that the path had no
// base name, and callers must test for it.
std::string alt_file_just_name(const char *path) {
  if (!path || !*path) return std::string();
  split_name parts = split(path);
  log_debug("Alt File - Split file name [%s]\n", path);
  if (parts.base.empty()) return std::string();
  std::string name = parts.base + (parts.extension.empty() ? "" : "." + parts.extension);
  log_debug("Alt File - JUST file name [%s]\n", name.c_str());
  return name;
}

std::string alt_zip_file_name(const char *path) {
  std::string name = alt_file_just_name(path);
  if (name.empty()) return name;
  name += ".zip";
  log_info("Alt File - ZIP file name [%s]\n", name.c_str());
  return name;
}

std::string alt_zip_file_path(const char *path) {
  if (!path || !*path) return std::string();
  std::string zip = std::string(path) + ".zip";
  log_debug("Alt File - ZIP file path [%s]\n", zip.c_str());
  return zip;
}

std::string join_search_path(const char *directory, const char *name) {
  std::string path =
      std::string(directory ? directory : "") + RK_DIR_SEPARATOR + (name ? name : "");
  log_debug("Alt File - %s %s = %s\n", shown(directory), shown(name), path.c_str());
  return path;
}

void delete_listed_files(const rk_name_list &names, const char *directory) {
  if (!directory || !*directory) {
    log_debug("Alt File - delete (output dir not set)\n");
    return;
  }
  for (const std::string &name : names) {
    // Names must be plain entries of the directory; one with a slash could lead elsewhere and is
    // skipped.
    if (is_dot_entry(name) || name.find('/') != std::string::npos) continue;
    std::string path = std::string(directory) + RK_DIR_SEPARATOR + name;
    log_debug("Alt File - delete %s\n", path.c_str());
    if (inside_job_directory(path.c_str())) unlink(path.c_str());
  }
}

// Decides whether an entry may be removed. It returns 0 whenever a directory can't be resolved, so
// doubt means the entry is kept.
int inside_job_directory(const char *path) {
  std::string root = real_path(alt_file_state.job_dir);
  if (root.empty() || !path || !*path) return 0;
  std::string text = path;
  while (text.size() > 1 && text.back() == RK_DIR_SEPARATOR) text.pop_back();
  size_t cut = text.find_last_of(RK_DIR_SEPARATOR);
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  // A bare name is taken relative to the current directory, and an entry directly under the root
  // has "/" as its parent.
  std::string parent = cut == std::string::npos ? "." : cut == 0 ? "/" : text.substr(0, cut);
  // A path made only of separators leaves an empty name and is refused, as are "." and "..".
  if (name.empty() || is_dot_entry(name)) return 0;
  // The entry itself is what is removed (a link, not what it names); its
  // directory must be the output directory or below it.
  std::string where = real_path(parent);
  if (where.empty()) return 0;
  // The slash is part of the comparison: with root "/job", "/job/a" is inside but "/job2" is not.
  // The job directory itself is refused too, because its parent lies outside.
  return where == root || where.compare(0, root.size() + 1, root + "/") == 0 ? 1 : 0;
}

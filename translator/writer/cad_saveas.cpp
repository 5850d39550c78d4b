// The CAD system's own save-as for alternative files: the release lookup,
// the types the save-as accepts per kind of input document, and the run of
// the outside script. The script is started from an argument vector, never
// through a command interpreter, so paths with blanks, quotes or '&' reach
// it as single words whatever their length; the joined line is only shown.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "side_outputs.h"
#include "writer_internal.h"

namespace {

// One row per input kind the save-as knows. table_for_kind takes the first row whose root_kind
// matches, so a kind belongs in one row only.
struct type_table {
  int root_kind;
  const char *document; // for the refusal line
  // The names stand in upper case because alt_file_type_supported raises the request to upper case
  // before the exact comparison.
  std::vector<const char *> accepted;
  // When set, STEP is looked up as STP and IGES as IGS. The MODEL row leaves it off, so IGES is
  // refused there although IGS is listed.
  bool maps_step_iges;
};

const type_table kTypeTables[] = {
    {2,
     "CATProduct's",
     {"JT", "PDF", "3DXML", "CGR", "WRL", "STP", "IGS", "STBOM", "TXT", "NAVREP", "SESSION"},
     true},
    {1,
     "CATPart's",
     {"JT", "PDF", "3DXML", "STP", "MODEL", "CGR", "HCG", "STL", "IGS", "NAVREP", "VPS", "3DMAP",
      "WRL"},
     true},
    {3,
     "CATDrawing's",
     {"3DXML", "PDF", "DXF", "DWG", "JPG", "CGM", "SVG", "PS", "CATALOG", "GL2", "IG2", "TIF",
      "IPG", "IP2"},
     false},
    {4, "MODEL's", {"CGR", "STL", "PDF", "JT", "IGS"}, false},
};

// A release read from the environment stays in use until forget_v5_release clears it. A failed
// lookup leaves the string empty, so the next call tries again.
std::string release;       // the CAD release, kept once found
std::string accepted_type; // the answer of alt_file_type_supported

const char *shown(const char *text) { return text ? text : "NULL"; }

// The root document decides when its kind is 1 to 4, and current_file_type is consulted only
// otherwise. Root 0 with current 4 takes the MODEL row, while root 1 with current 4 takes the
// CATPart row. Null sends the caller to accept_without_kind.
const type_table *table_for_kind(void) {
  int kind = root_file_type;
  if (kind != 1 && kind != 2 && kind != 3 && kind != 4 && current_file_type == 4) kind = 4;
  for (const type_table &table : kTypeTables)
    if (table.root_kind == kind) return &table;
  return nullptr;
}

// The accepted name for an input kind of the table, or null.
const char *accept_from_table(const type_table &table, const std::string &type) {
  // The mapping works on a copy, so the refusal line still shows the type that was asked for.
  std::string name = type;
  if (table.maps_step_iges && name == "STEP") name = "STP";
  if (table.maps_step_iges && name == "IGES") name = "IGS";
  for (const char *accepted : table.accepted)
    if (name == accepted) return accepted;
  log_warn("Alternative File type [%s] is not supported for %s\n", type.c_str(), table.document);
  return nullptr;
}

// Without a known input kind only the legs' own formats are accepted.
const char *accept_without_kind(const std::string &type) {
  for (const char *known : {"JT", "PDF", "OL"}) {
    if (type != known) continue;
    log_debug("Alternative File - %s \n", known);
    return known;
  }
  log_warn("Alternative File - unknown input file type - cannot create [%s]\n", type.c_str());
  return nullptr;
}

// The path without the extension of its file name.
std::string without_extension(const std::string &path) {
  // A dot counts only after the last separator: "/out/part.jt" becomes "/out/part", but
  // "/out.d/part" stays whole because its dot belongs to the directory.
  size_t dot = path.find_last_of('.');
  size_t separator = path.find_last_of("/\\");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return path;
  return path.substr(0, dot);
}

// The word a possibly quoted path stands for.
std::string unquoted(const char *text) {
  std::string word = text ? text : "";
  // The size test keeps a lone quote mark from being taken as both the opening and the closing
  // one.
  if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
    return word.substr(1, word.size() - 2);
  return word;
}

bool is_executable(const std::string &path) {
  struct stat info;
  // A directory can carry execute permission too, so access alone would not tell a script from a
  // folder.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

int is_ol_type(const char *type) { return type && strcmp(type, "OL") == 0 ? 1 : 0; }

// Raises the caller's buffer to upper case in place, so type must be writable. The result points
// into accepted_type and holds until the next accepted type replaces it. Null means that the type
// was refused or missing.
const char *alt_file_type_supported(char *type) {
  if (!type) return nullptr;
  to_upper_in_place(type);
  log_debug("Alt File - file type [%s]\n", type);
  const type_table *table = table_for_kind();
  const char *accepted = table ? accept_from_table(*table, type) : accept_without_kind(type);
  log_debug("Alt File - type valid %d = %s\n", accepted ? 1 : 0, shown(accepted));
  if (!accepted) return nullptr;
  accepted_type = accepted;
  return accepted_type.c_str();
}

void forget_v5_release(void) { release.clear(); }

// CATIA5_VER comes first and is taken as it stands. Catia5_Version loses a leading B when at least
// two characters follow it: B21 gives 21, B2 stays B2. The result points into release and must not
// be used after forget_v5_release.
const char *_create_alt_file_V5_get_v5_ver(void) {
  log_debug("_create_alt_file_V5_get_v5_ver >\n");
  if (release.empty()) {
    if (const char *value = getenv("CATIA5_VER")) {
      release = value;
    } else if (const char *version = getenv("Catia5_Version")) {
      release = version;
      if (release.size() > 2 && release[0] == 'B') release.erase(0, 1);
    }
    if (release.empty())
      log_warn(
          "Need to set environment variable 'CATIA5_VER'\nto catia5 version 19,20,21 "
          "etc\ne.g.\nset CATIA5_VER=21\n");
  }
  log_debug("_create_alt_file_V5_get_v5_ver < %s \n", release.empty() ? "NULL" : release.c_str());
  return release.empty() ? nullptr : release.c_str();
}

// Checks the script, the release and the input file before the type, each with its own warning,
// and starts nothing unless all four hold. Returns 1 only when the run left the expected output
// file.
int create_alt_file_V5(const char *path, const char *format, const char *script) {
  const char *version = _create_alt_file_V5_get_v5_ver();
  log_debug("Alt File : - V5 File Type %s\n", shown(format));
  log_debug("Alt File : - V5 Found Ver %s\n", shown(version));
  log_debug("Alt File : - V5 Found Exe %s\n", shown(script));
  if (!script || !*script) {
    log_warn("Alternative File type, unable to locate 'catia5_saveas.cmd'\n");
    return 0;
  }
  if (!version) {
    log_warn("Alternative File type, unable to determine V5 version\n");
    return 0;
  }
  std::string &input = alt_file_state.input_path;
  if (input.empty()) {
    log_warn("Alternative File type, input file unknown\n");
    return 0;
  }
  if (!alt_file_exists(input.c_str())) {
    log_warn("Alternative File type, input file [%s] doesnt exist\n", input.c_str());
    return 0;
  }
  log_debug("Alt File : Input File Exists %s\n", input.c_str());
  // The type check rewrites its argument, and format is const, so it works on this copy.
  std::string requested = format ? format : "";
  const char *type = alt_file_type_supported(requested.data());
  if (type) {
    log_debug("Alt File : Expected File Type - launch\n");
    return _put_alternative_op_files_run_v5_saveas(script, version, input.c_str(), type, path) != 0
               ? 1
               : 0;
  }
  log_debug("Alt File : Unexpected File Type\n");
  if (!is_ol_type(format)) log_warn("Alternative File type [%s] is not supported\n", shown(format));
  return 0;
}

std::string quote_arg(const char *text) {
  if (!text) return std::string();
  if (text[0] == '"') return text;
  return std::string("\"") + text + "\"";
}

int _put_alternative_op_files_run_v5_saveas(const char *script, const char *version,
                                            const char *input, const char *type, const char *path) {
  // The script is given the output path without its extension and the type as a separate word. For
  // "/out/a.jt" it gets "/out/a", while the test at the end looks for the full "/out/a.jt".
  std::string output = path ? without_extension(path) : std::string();
  log_debug("_put_alternative_op_files_run_v5_saveas  ip_name %s\n", shown(input));
  log_debug("_put_alternative_op_files_run_v5_saveas  op_name %s\n", shown(path));
  log_debug("_put_alternative_op_files_run_v5_saveas  saveas %s\n", shown(script));
  log_debug("_put_alternative_op_files_run_v5_saveas  input  %s\n", shown(input));
  log_debug("_put_alternative_op_files_run_v5_saveas  output %s\n", output.c_str());
  log_debug("_put_alternative_op_files_run_v5_saveas  type   %s\n", shown(type));
  // A null path gives an empty output, so this test also guards the later uses of path.
  if (!script || !*script || !input || !*input || output.empty() || !type || !version) {
    log_debug("_put_alternative_op_files_run_v5_saveas  INVALID ARGS\n");
    return 0;
  }
  log_debug("_put_alternative_op_files_run_v5_saveas  v5 ver  %s\n", version);
  std::string quoted = quote_arg(script);
  std::string line = quoted + " " + quote_arg(input) + " " + quote_arg(output.c_str()) + " " +
                     type + " v5_version " + version;
  print_console("\nLaunching External Process '%s' \nPlease wait ...\n\n", quoted.c_str());
  log_debug("SaveAs Command [%s]\n", line.c_str());
  // Nothing strips quotes when a program is started from a vector, so a script path configured
  // with quotes must lose them here.
  std::string program = unquoted(script);
  std::vector<std::string> words = {program, input, output, type, "v5_version", version};
  int result = run_v5_saveas_process(words, 0, 0);
  if (result == -1 || !is_executable(program)) {
    // The script is there (it was found) but cannot run: the conversion
    // reports it as a write error.
    ++write_error_state;
    log_warn("'%s' cannot be invoked - system error\n", program.c_str());
    print_console("WARNING '%s' cannot be invoked - system error\n", program.c_str());
  }
  // Success is judged by the output file, not by the script's exit status. Even a run reported as
  // not invoked passes through this test.
  if (alt_file_exists(path)) return 1;
  log_warn("Output File '%s' does NOT exits (name maybe modified)\n", path);
  return 0;
}

// The argv entries point into words, which must stay unchanged until the process call returns. The
// closing null marks the end of the vector.
int run_v5_saveas_process(const std::vector<std::string> &words, int show, int no_wait) {
  std::vector<const char *> argv;
  for (const std::string &word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  // Buffered progress lines are written out before the script starts, so they come ahead of
  // anything it reports.
  if (progress_file) fflush(progress_file);
  return run_process_argv(argv.data(), show, no_wait);
}

// Writes a one-line placeholder, replacing the content of an existing file. Returns 0 when path is
// null or the file cannot be opened.
int write_alt_sample_file(const char *path, const char *type) {
  FILE *out = path ? fopen(path, "w") : nullptr;
  if (!out) return 0;
  fprintf(out, "sample file for type [%s]\n", type ? type : "");
  fclose(out);
  return 1;
}

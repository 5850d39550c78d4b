// Progress file name and opening, run header, system line and temporary directory.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kpg_fs.h"
#include "rk_shell.h"
#include "shell_internal.h"

namespace {

// Searched in order up to the closing null, so an earlier name wins over a later one. The list for
// get_temp_dir() below is longer, so the two directories can differ.
const char *const report_dir_variables[] = {"RKC_TEMP_DIR", "TEMP", "TMP", nullptr};
const char *const temp_dir_variables[] = {
    "RKC_TEMP_DIR", "RKC_TMP_DIR", "RK_TEMP_DIR", "RK_TMP_DIR", "TEMP", "TMP", nullptr};

bool ends_with_separator(const std::string &path) {
  return !path.empty() && path.back() == RK_DIR_SEPARATOR;
}

// A file-name character the system characters may be.
bool is_name_character(char c) {
  // The test of c comes before strchr because strchr also finds the terminating null, which would
  // let '\0' pass as a name character. The directory separator '/' is not in the set.
  return isalnum(static_cast<unsigned char>(c)) || (c && strchr("_{}[]#()%;.+-^~!=,' ", c));
}

// The target must hold RK_PATH_MAX bytes; a longer name is cut to fit with its terminating null.
void copy_name(char *target, const std::string &name) {
  size_t n = std::min(name.size(), static_cast<size_t>(RK_PATH_MAX - 1));
  memcpy(target, name.data(), n);
  target[n] = '\0';
}

} // namespace

// Both length limits are inclusive, and a value outside them is passed over in favour of the next
// name. The result points into the environment, so it must not be freed and may change with a
// later setenv.
const char *rk_first_env(const char *const *names, size_t min_length, size_t max_length) {
  for (const char *const *name = names; *name; ++name) {
    const char *value = getenv(*name);
    if (value && strlen(value) >= min_length && strlen(value) <= max_length) return value;
  }
  return nullptr;
}

// The result ends with a separator, so callers can append a file name directly. The minimum length
// of 2 skips a value of "/" alone. Whether the directory exists is not checked.
std::string rk_report_dir(void) {
  const char *dir = rk_first_env(report_dir_variables, 2, 32752);
  std::string path = dir ? dir : RK_DEFAULT_TEMP_DIR;
  if (!ends_with_separator(path)) path += RK_DIR_SEPARATOR;
  return path;
}

void make_progress_file_name(void) {
  const char *const named[] = {"RKC_PROG_FILE", nullptr};
  // RKC_PROG_FILE gives the whole path and bypasses the directory and the naming scheme below.
  if (const char *name = rk_first_env(named, 2, 32767)) {
    copy_name(progress_file_name, name);
    return;
  }
  std::string dir = rk_report_dir();
  char source = program_code[6], target = program_code[7];
  // Characters 'a' and 'b' give rkcprogressab.log. If either is unfit for a file name, the process
  // id is used instead, as in rkcprogress_123.log.
  if (is_name_character(source) && is_name_character(target))
    copy_name(progress_file_name, rk_format("%srkcprogress%c%c.log", dir.c_str(), source, target));
  else
    copy_name(progress_file_name,
              rk_format("%srkcprogress_%d.log", dir.c_str(), static_cast<int>(getpid())));
}

// Closes a file still open from before, then returns 0 with progress_file set or -1 with it null.
// Append mode insists on an existing file and writes no XML opening lines, since it continues what
// is there.
int open_progress_file(void) {
  close_progress_file();
  if (append_progress_switch) {
    if (!kpgFileExists(progress_file_name)) {
      print_console("Failed To Append Progress File [%s] (dosnt exists)\n", progress_file_name);
      return -1;
    }
    progress_file = fopen(progress_file_name, "a");
    if (!progress_file) {
      print_console("Failed To Append Progress File [%s] (permissions ?)\n", progress_file_name);
      return -1;
    }
    return 0;
  }
  // Asked before fopen, because mode "w" creates the file. The answer just picks the wording of
  // the failure message.
  bool existed = kpgFileExists(progress_file_name);
  progress_file = fopen(progress_file_name, "w");
  if (!progress_file) {
    print_console("Failed To Open %s Progress File\n", existed ? "Existing" : "New");
    print_console("Check permissions on file [%s]\n", progress_file_name);
    return -1;
  }
  if (xml_progress_switch) {
    fputs("<?xml version=\"1.0\" ?>\n", progress_file);
    fputs("<rk_progress>\n", progress_file);
    fflush(progress_file);
  }
  return 0;
}

void close_progress_file(void) {
  if (progress_file) fclose(progress_file);
  // Null is how other code tells that no progress file is open, and it makes a second close
  // harmless.
  progress_file = nullptr;
}

namespace {

// "  * text   *": the closing star in the column of the box's right edge.
void print_box_line(const char *text, size_t width, bool to_progress) {
  // The star is printed right-aligned in a field of pad characters. With width 5 and the text
  // "abc", pad is 4: three blanks and the star. The text must not be longer than width.
  int pad = static_cast<int>(width - strlen(text) + 2);
  print_console("  * %s%*c\n", text, pad, '*');
  if (to_progress) log_header("  * %s%*c\n", text, pad, '*');
}

void print_star_line(const std::string &stars, const char *end, bool to_progress) {
  print_console("  %s%s", stars.c_str(), end);
  if (to_progress) log_header("  %s%s", stars.c_str(), end);
}

std::string local_time_text(void) {
  time_t now = time(nullptr);
  struct tm local;
  char buffer[64] = "";
  localtime_r(&now, &local);
  asctime_r(&local, buffer);
  return buffer; // 24 characters and a line feed
}

} // namespace

void write_run_header(const char *source_name, const char *source_qualifier,
                      const char *target_name, const char *target_qualifier, const char *version,
                      int count, const char *const *kinds, const char *const *files) {
  std::string title;
  // In viewer mode the title names one side: the target when the source is "GCO" (a write),
  // otherwise the source (a read).
  if (viewer_mode_switch && strcmp(source_name, "GCO") == 0)
    title = rk_format("%s%s Write Version %s", target_name, target_qualifier, version);
  else if (viewer_mode_switch)
    title = rk_format("%s%s Read Version %s", source_name, source_qualifier, version);
  else
    title = rk_format("%s%s - %s%s Formbridge Version %s", source_name, source_qualifier,
                      target_name, target_qualifier, version);
  const char *banner = "Morvane Solutions Ltd - Quenby RodoZora Translator";
  size_t width = std::max(strlen(banner), title.size());
  // Four more than the text width: a star and a blank on either side.
  std::string stars(width + 4, '*');
  // In XML mode the box goes to the console alone; the title and time go into the rk_header
  // element instead.
  bool text_mode = !xml_progress_switch;

  print_console("\n");
  if (text_mode) log_header("\n");
  print_star_line(stars, "\n", text_mode);
  print_box_line(banner, width, text_mode);
  print_box_line(title.c_str(), width, text_mode);
  print_star_line(stars, "\n\n", text_mode);

  std::string when = local_time_text();
  if (xml_progress_switch) {
    // Stays 1 while the lines between the rk_header tags are logged and returns to 0 after the
    // closing tag.
    xml_section_state = 1;
    if (progress_file) {
      // The time text ends in a line feed, which is cut off before it becomes an attribute value.
      std::string bare = when.substr(0, when.find('\n'));
      fprintf(progress_file, "<rk_header Translator=\"%s\" Time=\"%s\">\n",
              rk_xml_escape(title.c_str(), true).c_str(),
              rk_xml_escape(bare.c_str(), true).c_str());
    }
  } else {
    log_header("  %s", when.c_str());
    log_header(" \n");
  }
  print_console("  %s", when.c_str());
  print_console(" \n");

  // Starts at 13, the length of "Progress File", so that its colon can line up with those of the
  // kinds.
  size_t column = 13;
  for (int i = 0; i < count; ++i) column = std::max(column, strlen(kinds[i]));
  print_console("  Input \n");
  log_header("  Input \n");
  for (int i = 0; i < count; ++i) {
    // Skipped kinds still counted towards the column width above.
    if (viewer_mode_switch && strstr(kinds[i], "GCO")) continue;
    int pad = static_cast<int>(column - strlen(kinds[i]) + 2);
    print_console("    %s%*c %s\n", kinds[i], pad, ':', files[i]);
    log_header("    %s%*c %s\n", kinds[i], pad, ':', files[i]);
  }
  if (!viewer_mode_switch) {
    // With column 13 this is one blank, putting the colon at position 15; a 13-character kind gets
    // pad 2 and its colon lands there too.
    int pad = std::max(1, static_cast<int>(column) - 12);
    print_console("    Progress File%*c: %s\n", pad, ' ', progress_file_name);
    log_header("    Progress File%*c: %s\n", pad, ' ', progress_file_name);
  }
  print_console(" \n");
  log_header(" \n");
  if (xml_progress_switch) {
    if (progress_file) fputs("</rk_header>\n", progress_file);
    xml_section_state = 0;
  }
  fflush(stdout);
}

void log_system_information(void) {
  if (progress_file) {
    // info_switch is forced on so that these lines are logged whatever the user's setting, then
    // put back.
    int saved = info_switch;
    info_switch = 1;
    log_info("\n");
    log_info("  System Information   : Linux\n");
    info_switch = saved;
  } else {
    print_console("\n");
    print_console("  System Information   : Linux\n");
  }
}

// The buffer must hold RK_TEMP_DIR_SIZE bytes. It receives the first usable directory with a
// trailing separator, and the result is 0 on both paths.
int get_temp_dir(char *buffer) {
  for (const char *const *name = temp_dir_variables; *name; ++name) {
    const char *value = getenv(*name);
    if (!value || strlen(value) <= 1) continue;
    std::string dir = value;
    // One trailing separator is removed for the checks and added again below, so "/tmp" and
    // "/tmp/" give the same text.
    if (ends_with_separator(dir)) dir.pop_back();
    // The 2 covers the separator and the terminating null.
    if (dir.size() + 2 > RK_TEMP_DIR_SIZE) continue; // would not fit the caller's buffer
    if (!kpgFileIsDirectory(dir.c_str())) {
      log_debug("Error - tmp dir '%s' set via env '%s' does not exist\n", value, *name);
      continue;
    }
    dir += RK_DIR_SEPARATOR;
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return 0;
  }
  // The default directory is used without the existence check applied to the variables.
  snprintf(buffer, RK_TEMP_DIR_SIZE, "%s%c", RK_DEFAULT_TEMP_DIR, RK_DIR_SEPARATOR);
  return 0;
}

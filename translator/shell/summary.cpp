// Summary file, confirm files, confirm state and the footer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rk_shell.h"
#include "shell_internal.h"

// Records how a job ended: it opens the summary file, appends outcome codes to numbered confirm
// files and prints a boxed footer that also goes to the log or, in XML mode, to the progress file.
// confirm_state and write_error_state are read by the confirm writers, and the footer wording
// depends on confirm_state, so both must be final before these run. make_summary_file_name has to
// come before summary_file_open, which opens whatever name the buffer holds.
FILE *summary_file = nullptr;
char summary_file_name[RK_PATH_MAX] = "";
int confirm_number = 0;
int confirm_state = 0;
int write_error_state = 0;

void make_summary_file_name(void) {
  const char *const named[] = {"RKC_SUMMARY_FILE", nullptr};
  std::string name;
  if (const char *value = rk_first_env(named, 2, 32767))
    name = value;
  else
    name = rk_format("%srkcsummary%c%c", rk_report_dir().c_str(), program_code[6], program_code[7]);
  // Longer names are cut to leave room for the terminator.
  size_t n = std::min(name.size(), static_cast<size_t>(RK_PATH_MAX - 1));
  memcpy(summary_file_name, name.data(), n);
  summary_file_name[n] = '\0';
}

// Opening with "w" empties an existing file. After a failure summary_file is null, which
// write_line and close_text_file accept.
int summary_file_open(void) {
  summary_file = fopen(summary_file_name, "w");
  if (summary_file) return 0;
  print_console("Unable to Open Summary File\n");
  print_console("Check permissions on file %s\n", summary_file_name);
  return -1;
}

void write_line(FILE *file, const char *text) {
  if (!file || !text) return;
  fprintf(file, "%s\n", text);
}

int close_text_file(FILE *file) {
  if (!file) return 0;
  // Buffered text is flushed by fclose, so a late write error such as a full disk shows up here.
  if (fclose(file) == 0) return 0;
  if (progress_file) {
    fputs("Error in close of text file\n", progress_file);
    fflush(progress_file);
  }
  return -1;
}

namespace {

// Maps the state to the number in the confirm file: 0 to 0, -998 to 13, -997 to 14 and any other
// state to 1.
int outcome_code(void) {
  switch (confirm_state) {
    case 0:
      return 0;
    case -998:
      return 13;
    case -997:
      return 14;
    default:
      return 1;
  }
}

// The confirm file of a number, opened for appending: "<TEMP>/rk_confirm<n>".
FILE *open_confirm_file(int number) {
  const char *temp = getenv("TEMP");
  // An empty TEMP counts as unset.
  std::string dir = temp && *temp ? temp : RK_DEFAULT_TEMP_DIR;
  std::string name = rk_format("%s%crk_confirm%d", dir.c_str(), RK_DIR_SEPARATOR, number);
  return fopen(name.c_str(), "a");
}

} // namespace

int write_confirm_code(int number) {
  if (number <= 0) return 0;
  FILE *file = open_confirm_file(number);
  if (!file) return -1;
  // A write error adds 2 to the outcome here, so state -997 with a write error gives 16.
  // write_confirm_file puts a plain 2 in place of the outcome instead.
  int code = outcome_code() + (write_error_state ? 2 : 0);
  write_line(file, rk_format("%d", code).c_str());
  close_text_file(file);
  return 0;
}

int write_confirm_file(const char *output_name) {
  if (confirm_number <= 0) return 0;
  FILE *file = open_confirm_file(confirm_number);
  if (!file) return -1;
  int code = write_error_state ? 2 : outcome_code();
  std::string line = rk_format("%d", code);
  // A name of more than 1000 characters is left off and the line carries the code alone.
  if (output_name && strlen(output_name) <= 1000)
    line += rk_format(",%s", output_name);
  else if (output_name)
    print_console("RK Confirm file name too long !\n");
  write_line(file, line.c_str());
  close_text_file(file);
  return 0;
}

void confirm_on_early_exit(int count, char **words) {
  if (!words) return;
  // Skips word 0 and stops before the last word, since "confirm" needs a value after it.
  for (int i = 1; i < count - 1; ++i) {
    if (!words[i] || !words[i + 1] || strcmp(words[i], "confirm") != 0) continue;
    int value = atoi(words[i + 1]);
    // atoi gives 0 for a word that is no number; the search then goes on to a later "confirm".
    if (value <= 0) continue;
    // Marks the early exit, code 14, only when no other failure is recorded, so an earlier cause
    // is kept.
    if (confirm_state == 0 && write_error_state == 0) confirm_state = -997;
    write_confirm_code(value);
    return;
  }
}

namespace {

// Each format takes the type and then the version, so the one rk_format call at the end serves
// them all. Completion types without a case of their own, 1 among them, get the default wording.
std::string footer_message(const char *type, const char *version, int completion_type) {
  const char *format;
  switch (completion_type) {
    case 0:
      format = "Incomplete %s%s file created";
      break;
    case 2:
      format = "No data written to %s%s file";
      break;
    case 3:
      format = "Failure to write file data to %s%s";
      break;
    case 4:
      format = "Complete %s%s file created but some solids may be open";
      break;
    case -1:
      format = confirm_state ? "%s%s file updated - read errors in translation"
                             : "%s%s file successfully updated";
      break;
    case -2:
      format = "Incomplete %s%s file updated";
      break;
    case -3:
      format = "%s%s file output with errors found";
      break;
    default: {
      // These two types are reported as created without read errors even when confirm_state is
      // set, unless viewer_mode_switch is on.
      bool viewer_type = strcmp(type, "GCO") == 0 || strcmp(type, "VWR") == 0;
      format = confirm_state == 0 || (viewer_type && !viewer_mode_switch)
                   ? "%s%s file successfully created"
                   : "%s%s file created - read errors in translation";
    }
  }
  return rk_format(format, type, version);
}

void footer_box_line(const std::string &text, size_t width) {
  // The closing star is printed right-aligned in a field of this size. With width 10 and a text of
  // 4 the field is 8: seven blanks and the star, 14 characters in all, as long as the star line.
  int pad = static_cast<int>(width) - static_cast<int>(text.size()) + 2;
  print_console("  * %s%*c\n", text.c_str(), pad, '*');
  // In XML mode the log lines are left out; write_footer writes a footer element instead.
  if (!xml_progress_switch) log_footer("  * %s%*c\n", text.c_str(), pad, '*');
}

void footer_star_line(const std::string &stars) {
  print_console("  %s\n", stars.c_str());
  if (!xml_progress_switch) log_footer("  %s\n", stars.c_str());
}

void footer_element(const char *type, const char *version, const char *name, int parts,
                    const std::string &message) {
  if (!progress_file || !footer_switch) return;
  std::string t = rk_xml_escape(type, true), v = rk_xml_escape(version, true);
  // The part count appears only from two parts on.
  if (parts >= 2)
    fprintf(progress_file, "<rk_foot Output_type=\"%s\" Version=\"%s\" No_of_parts=\"%d\" \n",
            t.c_str(), v.c_str(), parts);
  else
    fprintf(progress_file, "<rk_foot Output_type=\"%s\" Version=\"%s\" \n", t.c_str(), v.c_str());
  if (name) fprintf(progress_file, "  Name=\"%s\"\n", rk_xml_escape(name, true).c_str());
  fprintf(progress_file, "  Message=\"%s\"/>\n", rk_xml_escape(message.c_str(), true).c_str());
  fflush(progress_file);
}

} // namespace

void write_footer_element(const char *output_type, const char *version, const char *name,
                          const char *message) {
  footer_element(output_type ? output_type : "", version ? version : "", name, 0,
                 message ? message : "");
}

int write_footer(const char *output_type, const char *version, const char *name, int parts,
                 int completion_type) {
  const char *type = output_type ? output_type : "";
  const char *ver = version ? version : "";
  std::string message = footer_message(type, ver, completion_type);
  // Types 2 and 3 report that no data was written, so the box shows no file name. The XML element
  // still gets the name.
  bool show_name = completion_type != 2 && completion_type != 3;
  std::string name_line = name ? name : "";
  size_t width = message.size();
  if (show_name) width = std::max(width, name_line.size());
  // Four more than the width, for the star and blank on each side.
  std::string stars(width + 4, '*');

  footer_star_line(stars);
  footer_box_line(message, width);
  if (show_name) footer_box_line(name_line, width);
  if (parts >= 2) footer_box_line(rk_format("%d Files created", parts), width);
  footer_star_line(stars);
  if (xml_progress_switch) footer_element(type, ver, name, parts, message);
  fflush(stdout);
  return 0;
}

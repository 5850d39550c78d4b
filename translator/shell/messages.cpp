// The printer family of the progress file: raw, classified and XML forms.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "rk_shell.h"
#include "shell_internal.h"

// Writes progress messages in one of three forms: the formatted text as it stands, text behind a
// fixed classification prefix, or an XML element. The public log functions pass a Printer
// description and their arguments to run_printer, which checks the switch, the open file and the
// format, and then lets print_message pick the form. Header and option lines have rules of their
// own, and print_console writes to standard output instead. The global switches and progress_file
// steer all of this, so they must be set before a message can appear.
char progress_file_name[RK_PATH_MAX] = "";
// While this is 0, the XML form drops info messages and option lines. At 1, header lines use the
// "head" element instead of "info".
int xml_section_state = 0;

namespace {

// What the printer does with a message no longer than its recognised prefix.
enum ShortMessage { SHORT_NOTHING, SHORT_RAW, SHORT_AS_USUAL };

// One description per message family, so that print_message holds the form rules once. The fields
// are filled by position in the constants below, so a new field must be added to each initialiser
// in the same order.
struct Printer {
  const char *element;         // XML element suffix
  const char *classification;  // prefix of the classified form
  const char *const *prefixes; // recognised prefixes, null-terminated
  bool xml_wins;               // form when both XML and classify are on
  ShortMessage short_message;  // classified form of a prefix-only message
};

// Order matters where one entry begins another, because the first match wins. "<INFO> - Error - x"
// loses 17 characters here; with "<INFO> - " tested first it would lose 9 and keep "Error - x".
const char *const error_prefixes[] = {"ERROR: ",           "ERROR : ",  "Error - ",
                                      "<INFO> - Error - ", "<INFO> - ", "<DIM_INFO> - Error - ",
                                      "<ERROR> - ",        nullptr};
const char *const info_prefixes[] = {
    "INFO : ",   "INFO - ",   "INFO: ",        "INFO- ",        "INFO  : ", "Info  - ",
    "<INFO> - ", "<INFO> : ", "<DIM_INFO> - ", "<DIM_INFO> : ", nullptr};
const char *const warn_prefixes[] = {
    "WARN : ",      "WARN - ",           "WARN: ",          "WARN- ",       "WARNING : ",
    "Warning - ",   "WARNING: ",         "WARNING- ",       "<WARNING> - ", "<WARNING> : ",
    "WARNING FAIL", "INFO : Warning - ", "INFO [WARNING] ", "<ATTR> - ",    "<INFO> - Warning - ",
    nullptr};
const char *const debug_prefixes[] = {"DEBUG: ",        "INFO : ",         "DEBUG ",
                                      "<CHCK>",         "<DIM> - ",        "<DIAGS> : ",
                                      "<INFO> - ",      "<FEAT> : ",       "<FEAT> - ",
                                      "<FONT> - ",      "<ATTR> - ",       "SKETCH : ",
                                      "<DIM_INFO> - ",  "<DIM_INFO> : ",   "<FONT_INFO> - ",
                                      "<SURF_CHCK> : ", "<DATUM INFO> - ", "<PATTERN_INFO> - ",
                                      nullptr};
const char *const read_prefixes[] = {"INFO : ", "<FEAT> - ", nullptr};
const char *const write_prefixes[] = {"INFO : ", nullptr};
const char *const no_prefixes[] = {nullptr};

const Printer error_printer = {"error", "ERROR: ", error_prefixes, true, SHORT_NOTHING};
const Printer info_printer = {"info", "INFO : ", info_prefixes, true, SHORT_RAW};
const Printer warn_printer = {"warn", "WARN : ", warn_prefixes, true, SHORT_NOTHING};
const Printer debug_printer = {"debug", "DEBUG: ", debug_prefixes, true, SHORT_NOTHING};
const Printer read_printer = {"read", "READ : ", read_prefixes, true, SHORT_NOTHING};
const Printer write_printer = {"write", "WRITE: ", write_prefixes, true, SHORT_NOTHING};
const Printer footer_printer = {"footer", "FTR  : ", no_prefixes, true, SHORT_AS_USUAL};

size_t recognised_prefix_length(const char *format, const char *const *prefixes) {
  for (const char *const *p = prefixes; *p; ++p) {
    size_t n = strlen(*p);
    // The comparison ignores case and covers just the n characters of the entry, so a format
    // shorter than the entry can't match.
    if (strncasecmp(format, *p, n) == 0) return n;
  }
  return 0;
}

// Text outside markup: in XML form it must not open a tag or an entity.
void write_progress_text(const std::string &text) {
  if (xml_progress_switch)
    fputs(rk_xml_escape(text.c_str(), false).c_str(), progress_file);
  else
    fputs(text.c_str(), progress_file);
}

void write_classified(const char *classification, const char *rest, va_list args) {
  // The classification becomes part of the format string, so it must not hold a percent sign. The
  // recognised prefixes hold none either, so cutting one off leaves args in step with the
  // remaining conversions.
  std::string format = std::string(classification) + rest;
  write_progress_text(rk_vformat(format.c_str(), args));
}

// Each path reads args at most once, which has to stay so: a va_list can't be walked a second time
// without va_copy.
void print_message(const Printer &printer, const char *format, va_list args) {
  if (!xml_progress_switch && !classify_switch) {
    vfprintf(progress_file, format, args);
    return;
  }
  // With both switches on, xml_wins decides. The header printer sets it to false and so takes the
  // classified form, whose text is still escaped because write_progress_text looks at the XML
  // switch alone.
  bool use_xml = xml_progress_switch && (printer.xml_wins || !classify_switch);
  const char *tested = format;
  size_t skipped = 0;
  if (use_xml && &printer == &info_printer) {
    if (xml_section_state == 0) return;
    // A leading newline would hide the prefix from the table. For "\nINFO : x" the test starts at
    // "INFO : x" and finds 7 characters, so 8 are later cut from the formatted text.
    if (format[0] == '\n' && format[1] != '\0') {
      tested = format + 1;
      skipped = 1;
    }
  }
  size_t prefix = recognised_prefix_length(tested, printer.prefixes);
  bool only_prefix = prefix > 0 && strlen(tested) <= prefix;
  if (only_prefix && printer.short_message == SHORT_RAW) {
    write_progress_text(rk_vformat(format, args));
    return;
  }
  if (use_xml) {
    std::string text = rk_vformat(format, args);
    // The prefix is measured in the format but cut from the formatted text. That works because the
    // skipped characters contain no conversion and come out unchanged. The min keeps the pointer
    // inside the text if it is shorter.
    size_t skip = std::min(text.size(), skipped + prefix);
    write_xml_element(printer.element, text.data() + skip);
    return;
  }
  if (only_prefix && printer.short_message == SHORT_NOTHING) return;
  write_classified(printer.classification, tested + prefix, args);
}

// Returns the switch value whether or not anything was written, so a caller can't read success
// from it. The flush puts each message in the file before the program goes on.
int run_printer(const Printer &printer, int on, const char *format, va_list args) {
  if (!on || !progress_file || !format) return on;
  print_message(printer, format, args);
  fflush(progress_file);
  return on;
}

// A progress-bar marker on standard error, at most once per mode step.
void progress_marker(int first_mode, int second_mode, const char *marker) {
  // The increment keeps a marker from repeating. Mode 1 gives the read marker, becomes 2, gives
  // the write marker and ends at 3; mode 11 gives just the read marker, and 21 just the write
  // marker.
  if (progress_bar_mode == first_mode || progress_bar_mode == second_mode) {
    fputs(marker, stderr);
    fflush(stderr);
    progress_bar_mode += 1;
  }
}

// The option table line "|name|value|description|" as an rk_opt element.
void write_option_element(const char *format, va_list args) {
  std::string cut = format;
  std::vector<std::string> fields;
  // strtok_r skips empty fields, so "|name|%d|text|\n" yields four: name, %d, text and the
  // newline. Without something after the last bar there are three, and no Description is written.
  for (char *save = nullptr, *p = strtok_r(cut.data(), "|", &save); p;
       p = strtok_r(nullptr, "|", &save))
    fields.emplace_back(p);
  if (fields.size() < 2 || strlen(format) <= 1) {
    std::string text = rk_vformat(format, args);
    write_xml_element("info", text.data());
    return;
  }
  fprintf(progress_file, "<rk_opt Name=\"%s\" ", rk_xml_escape(fields[0].c_str(), true).c_str());
  if (fields.size() >= 4) {
    std::string description = fields[2].substr(0, fields[2].empty() ? 0 : fields[2].size() - 1);
    fprintf(progress_file, "Description=\"%s\"",
            rk_xml_escape_option_text(description.c_str()).c_str());
  }
  // Only the value field is formatted, so the arguments must belong to its conversions. The name
  // and the description are written literally.
  std::string value = rk_vformat(fields[1].c_str(), args);
  fprintf(progress_file, ">%s</rk_opt>\n", rk_xml_escape(value.c_str(), false).c_str());
}

} // namespace

// The body of every printer; after runs once the message is written.
#define RK_PRINTER_BODY(printer, on, after)            \
  va_list args;                                        \
  va_start(args, format);                              \
  int result = run_printer(printer, on, format, args); \
  va_end(args);                                        \
  after;                                               \
  return result

int log_error(const char *format, ...) { RK_PRINTER_BODY(error_printer, error_switch, (void)0); }
int log_info(const char *format, ...) { RK_PRINTER_BODY(info_printer, info_switch, (void)0); }
int log_warn(const char *format, ...) { RK_PRINTER_BODY(warn_printer, warning_switch, (void)0); }
int log_debug(const char *format, ...) { RK_PRINTER_BODY(debug_printer, debug_switch, (void)0); }
int log_footer(const char *format, ...) { RK_PRINTER_BODY(footer_printer, footer_switch, (void)0); }

// The text is passed as an argument and not as the format, so percent signs in it are printed and
// not interpreted.
void copy_kit_message(int code, const char *text) {
  if (code == 0)
    log_warn("%s", text);
  else
    log_error("%s", text);
}

// The marker step follows run_printer unconditionally, so it also happens when read_switch is 0 or
// no progress file is open. log_write behaves the same way.
int log_read(const char *format, ...) {
  RK_PRINTER_BODY(read_printer, read_switch, progress_marker(1, 11, "RK_Translation_Read\n"));
}

int log_write(const char *format, ...) {
  RK_PRINTER_BODY(write_printer, write_switch, progress_marker(2, 21, "RK_Translation_Write\n"));
}

int log_header(const char *format, ...) {
  // Built on each call because the element name depends on the current section state.
  Printer header = {xml_section_state == 1 ? "head" : "info", "HDR : ", no_prefixes, false,
                    SHORT_AS_USUAL};
  if (format && format[0] == '\0') return header_switch; // empty: nothing to write
  RK_PRINTER_BODY(header, header_switch, (void)0);
}

int log_options(const char *format, ...) {
  if (!options_switch || !progress_file || !format) return options_switch;
  va_list args;
  va_start(args, format);
  if (format[0] == '\0') {
  } else if (classify_switch) {
    write_classified("OPTS : ", format, args);
  } else if (xml_progress_switch) {
    if (xml_section_state != 0) write_option_element(format, args);
  } else {
    vfprintf(progress_file, format, args);
  }
  va_end(args);
  fflush(progress_file);
  return options_switch;
}

int print_console(const char *format, ...) {
  if (!screen_print_switch || !format) return screen_print_switch;
  fflush(stdout);
  va_list args;
  va_start(args, format);
  int written = vprintf(format, args);
  va_end(args);
  if (written <= 0) printf("ERROR: using vprintf, return val %d\n", written);
  fflush(stdout);
  return screen_print_switch;
}

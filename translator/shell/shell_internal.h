// Helpers shared by the shell's sources; not part of the public interface.
#pragma once

#include <cstdarg>
#include <string>

// printf into a string of any length.
std::string rk_vformat(const char *format, va_list args);
std::string rk_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Text made safe for XML: the five entities, control characters as blanks and
// Latin-1 text converted to UTF-8. Quotes are escaped in attribute values only.
std::string rk_xml_escape(const char *text, bool attribute);
// The option description: entities, and every byte below 32 (but tab, line feed
// and carriage return) or of 128 or more reported and written as a blank.
std::string rk_xml_escape_option_text(const char *text);

// Temporary directory of this platform when no variable names one.
constexpr const char *RK_DEFAULT_TEMP_DIR = "/tmp";

// First of the variables whose value has min..max characters, else null.
const char *rk_first_env(const char *const *names, size_t min_length, size_t max_length);
// The directory of the progress and summary files, ending in the separator.
std::string rk_report_dir(void);

// Forgets the kept utility temporary directory, so that a test starts afresh.
void forget_util_temp_dir(void);

// rk_shell: the translator's option words, reporting layer and utility routines.
//
// Option words and the run state of the program (rk_options.h), progress file
// and its printers, summary and confirm files, completion codes, string routines
// and the runner of outside processes (string lists are with the containers).
// All state here is process-wide and used by one thread.
#pragma once

#include "kpg_limits.h"
#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "rk_containers.h"
#include "rk_options.h"

#define RK_PRINTF(f, a) __attribute__((format(printf, f, a)))

// ---------------------------------------------------------------------------
// Process-wide settings read by the printers. The option parser resets them for
// every job; before the first parse every switch is off but screen print.
// ---------------------------------------------------------------------------

extern int error_switch;           // log_error
extern int warning_switch;         // log_warn
extern int info_switch;            // log_info
extern int debug_switch;           // log_debug; also picks warning or info wording
extern int read_switch;            // log_read
extern int write_switch;           // log_write
extern int header_switch;          // log_header
extern int footer_switch;          // log_footer and the XML footer element
extern int options_switch;         // log_options
extern int screen_print_switch;    // print_console
extern int classify_switch;        // classified text form of every printer
extern int xml_progress_switch;    // progress file in XML form (kept across jobs)
extern int append_progress_switch; // append to an existing progress file
extern int progress_bar_mode;      // 0 off, 1 both markers, 11 read only, 21 write only
extern int viewer_mode_switch;     // option "viewer": changes the run header and footer
extern int quiet_switch;           // option "quiet": no run header, no writer footer
extern int polys_to_tris_switch;   // polygons to triangle strips (on by default)
extern int debug_trace_switch;     // "RKC_DEBUG" set: shell traces on standard output

// Defaults the option parser applies to the message switches at every job.
void reset_message_switches(void);

// ---------------------------------------------------------------------------
// Run state of the translator program (reset at every top-level job)
// ---------------------------------------------------------------------------

// Program code: characters 6 and 7 (from 0) are the source and target system
// characters, 8 and 9 the version characters.
enum { RK_PROGRAM_CODE_SIZE = 16, RK_LABEL_SIZE = 64 };
extern char program_code[RK_PROGRAM_CODE_SIZE];
// Appends the name of the CAD or file system that a one-character system code
// stands for ("Undefined" for a code outside the table, nothing for '+') to
// the text in its buffer of the given size, cut short where it would not fit.
void get_cad_system_name(char code, char *text, size_t size);
extern char system_label[RK_LABEL_SIZE]; // "Original System id"
extern char version_text[RK_LABEL_SIZE]; // of the footer and the run header

extern int completion_code;    // 0 or a negative completion code of the current job
extern int exit_status;        // 1 when the last job's completion code was not 0
extern int part_flag;          // the current input is a part
extern int callback_count;     // callbacks since the last top-level job (2 per sub-job)
extern int stop_assembly_read; // later sub-assembly jobs of this top-level job are skipped
extern int previous_job_depth; // depth of the job seen last
extern int root_file_type;     // 1 part, 2 assembly
extern int current_file_type;  // 1 part, 2 assembly

// The program's own words: "confirm" sets confirm_number (below), and
extern char *run_progress_file; // "progress_file" with a path (owned), or null
extern int run_progress_xml;    // "progress_xml" was given

// ---------------------------------------------------------------------------
// Progress file and printers
// ---------------------------------------------------------------------------

enum { RK_PATH_MAX = KPG_LIMIT_LONG_PATH };

// Directory separator of this platform.
constexpr char RK_DIR_SEPARATOR = '/';

// progress_file, the open progress file (null when not open), is declared with
// the containers, whose dumps write to it.
extern char progress_file_name[RK_PATH_MAX];
// 0 outside a section, 1 run header, 3 options print, 4 read leg, 6 write leg.
extern int xml_section_state;

// Each printer writes one message to the progress file in raw, classified or XML
// form and returns the value of its switch.
int log_error(const char *format, ...) RK_PRINTF(1, 2);
int log_info(const char *format, ...) RK_PRINTF(1, 2);
int log_warn(const char *format, ...) RK_PRINTF(1, 2);
int log_debug(const char *format, ...) RK_PRINTF(1, 2);
int log_read(const char *format, ...) RK_PRINTF(1, 2);
int log_write(const char *format, ...) RK_PRINTF(1, 2);
int log_header(const char *format, ...) RK_PRINTF(1, 2);
int log_footer(const char *format, ...) RK_PRINTF(1, 2);
int log_options(const char *format, ...) RK_PRINTF(1, 2);
int print_console(const char *format, ...) RK_PRINTF(1, 2);
// The conversion kit's warnings (code 0) and errors, as the program installs
// them with kpgMessageSetCopy: written as the translator's own.
void copy_kit_message(int code, const char *text);

// Writes text as the element "rk_" + suffix; the text is changed in place.
void write_xml_element(const char *suffix, char *text);
// New text with bytes 128-255 as two-byte UTF-8; null for null. Caller frees.
char *latin1_to_utf8(const char *text);

void make_progress_file_name(void);
int open_progress_file(void);   // 0, or -1 after a console line
void close_progress_file(void); // closes and forgets the handle

void open_read_leg_element(const char *name, const char *version);
void close_read_leg_element(void);
void open_write_leg_element(const char *name, const char *version);
void close_write_leg_element(void);

void write_run_header(const char *source_name, const char *source_qualifier,
                      const char *target_name, const char *target_qualifier, const char *version,
                      int count, const char *const *kinds, const char *const *files);
void log_system_information(void);

enum { RK_TEMP_DIR_SIZE = 512 };
// Fills buffer (RK_TEMP_DIR_SIZE bytes) with a temporary directory ending in the
// directory separator; returns 0.
int get_temp_dir(char *buffer);

// ---------------------------------------------------------------------------
// Summary, confirm and footer
// ---------------------------------------------------------------------------

extern FILE *summary_file;
extern char summary_file_name[RK_PATH_MAX];
// Number after "confirm" on the program's command line; 0 or less: no confirm file.
extern int confirm_number;
// 0 nothing wrong, -998 invalid arguments/recipe/progress file, -997 general
// error, any other value counts read errors.
extern int confirm_state;
// Non-zero when the write stage met errors (the write-error count).
extern int write_error_state;

void make_summary_file_name(void);
int summary_file_open(void);
int write_confirm_code(int number);
int write_confirm_file(const char *output_name);
void confirm_on_early_exit(int count, char **words);
void write_line(FILE *file, const char *text);
int close_text_file(FILE *file);
// The XML footer element "rk_foot" in the progress file (when it is open and the
// footer switch is on), its values escaped; no name line for a null name.
void write_footer_element(const char *output_type, const char *version, const char *name,
                          const char *message);
int write_footer(const char *output_type, const char *version, const char *name, int parts,
                 int completion_type);
int is_valid_utf8(const char *text);

// ---------------------------------------------------------------------------
// Completion codes
// ---------------------------------------------------------------------------

int generate_error_code(int read_state, int writer_result);
const char *completion_code_text(int code);
void write_summary_line(int code, const char *input_name);
void write_confirm(int code, int failed, const char *structure_name);

// ---------------------------------------------------------------------------
// String routines ("retained" results belong to the routine until its next call)
// ---------------------------------------------------------------------------

int append_text(char **owned, const char *suffix);
void replace_char(char *text, char from, char to);
void remove_char(char *text, char c);
void strip_control_chars(char *text);
void trim_trailing_blanks(char *text);
void strip_quotes(char *text);
int strip_extension(char *owned);
int replace_extension(char **owned, const char *extension);
char *replace_suffix(const char *name, const char *old_suffix, const char *new_suffix);
void to_lower_in_place(char *text);
void to_lower_ascii(char *text);
void to_upper_in_place(char *text);
// 1 when path is a file (not a directory) that opens for reading, else 0.
int file_is_readable(const char *path);
int equals_nocase(const char *a, const char *b);
int compare_nocase(const char *a, const char *b);
int starts_with(const char *text, const char *prefix, int exact);
int ends_with(const char *text, const char *suffix, int exact);
int contains_substring(const char *text, const char *part);
int has_alpha_or_punct(const char *text);
int is_all_digits(const char *text);
int nth_number(const char *text, int k);
int find_text_position(const char *text, const char *part);
const char *substring_line(const char *text, int start, int n, const char *fallback);
const char *concat3(const char *text, const char *prefix, const char *suffix);
const char *dir_part(const char *path);
const char *base_part(const char *path);
int split_path_in_place(char *buffer, char **directory, char **base, char **extension);
// out holds out_size bytes; a longer last part is cut to fit (always terminated).
int split_last(char *text, char *out, size_t out_size, char separator);
char *replace_all(const char *text, const char *old_text, const char *new_text);
char *to_backslash_path(const char *path);
const char *wide_to_multibyte(const wchar_t *text);
const char *env_lookup(const char *name);
const char *expand_env_refs(const char *text);
char *utf8_from_latin1(const char *text);
int is_utf8(const char *text);
int identity_a(int value);
int identity_b(int value);
void no_op_a(void);
void no_op_b(void);

// ---------------------------------------------------------------------------
// Files, directories, copies and moves. Returned texts are new (free()) unless
// said otherwise; a missing argument gives 0 or null. Copies, moves and
// removals are file-system calls, never a command line.
// ---------------------------------------------------------------------------

int file_exists(const char *path); // 1 for a file that opens for reading
// Non-zero for a directory; trailing separators are removed first (never the
// first character), and the path as given is tried when that is none.
int is_directory(const char *path);
int is_drive_spec(const char *text);          // exactly a letter and ':'
long long file_size(const char *path);        // 0 when the file cannot be examined
long long file_size_kb(const char *path);     // size / 1000 above 1000 bytes, else 0
long long file_time(const char *path);        // modification time (s since 1970), or 0
long long file_age_seconds(const char *path); // -1 when not known or not positive
int count_lines(const char *path);            // line pieces of at most 1022 characters
// Sum of file_size_kb of the files (ending in suffix when given; below every
// subdirectory when recurse).
long long directory_size_kb(const char *directory, const char *suffix, int recurse);
// The whole file in a buffer of its size (no terminator); null when it cannot
// be read whole. *size (when given) receives the size.
char *read_file_bytes(const char *path, size_t *size = nullptr);
// The whole file as a text ending in a zero byte; null for a missing or empty
// file.
char *read_file_text(const char *path);
// Empty the buffer and add the file's line pieces (at most limit of them);
// the buffer's count.
int read_lines(const char *path, Generic_Char_Big_Buffer *buffer);
int read_lines_limited(const char *path, Generic_Char_Big_Buffer *buffer, int limit);
int append_to_file(const char *path, const char *text); // 1, or 0
// Put the text (bytes) before the file's content: 1, or 0 with the file
// unchanged.
int prepend_to_file(const char *path, const char *text);
int prepend_bytes_to_file(const char *path, const char *bytes, size_t count);
// Appends every entry name ("." and ".." too); 1, or 0 after "ERROR : Unable
// to open Directory [%s]\n" on standard output.
int list_directory(const char *directory, Generic_String_List *list);
int make_directory(const char *path);        // 0 when it exists; else is_directory after making it
int remove_directory_tree(const char *path); // 1 when the directory is gone
void current_dir_with_separator(Generic_String *out);
// Retained (until the next call): the existing directory of an existing file.
const char *existing_dir_of_file(const char *path);
char *install_dir(void);                     // "RK_INST" when it names a directory
char *install_path_with(const char *suffix); // "RK_INST" and the suffix
char *bin_file_path(const char *name);       // RK_INST/bin/name when that file exists
// The utility temporary directory, kept for the run once found; null when no
// variable names one and the default does not exist.
const char *get_util_temp_dir(void);
char *util_temp_dir_copy(void);
char *temp_file_path(const char *name, const char *extension);
char *temp_file_path_pid(const char *name, const char *extension);
char *temp_subdir_file_path(const char *subdirectory, const char *name, const char *extension);
char *temp_subdir_file_path_pid(const char *subdirectory, const char *name, const char *extension);
// <temp>/<pid>_<name>, made afresh (an old one is removed first).
char *make_work_directory(const char *name);
// Copies the tree under from into to; 1 when every entry was copied.
int xcopy_directory(const char *from, const char *to);
// Copy or move a file (to a directory: under its own name); 1 when it was
// done and the target exists.
int copy_file_shell(const char *from, const char *to);
int copy_file_unquoted(const char *from, const char *to);
int move_file_shell(const char *from, const char *to);
int move_file_unquoted(const char *from, const char *to);

// ---------------------------------------------------------------------------
// CAD property mapping file (the attribute filter). property_map_read: 1 when
// a mapping applies (outputs set, owned by the table; also when the file holds
// no mappings or cannot be read: the name itself, derive code 1 and empty
// texts), 0 when none does; a missing file is created
// as a template that gains one line per name asked for. property_map_count:
// the mappings, -1 in creation mode; property_map_get 1 for a valid index.
// ---------------------------------------------------------------------------

int property_map_read(const char *path, const char *name, const char **target, int *code,
                      const char **default_value, const char **value_type, const char **units);
int property_map_count(const char *path);
int property_map_get(int index, const char **source, const char **target, int *code,
                     const char **default_value, const char **value_type, const char **units);
// Forgets the table: the next question reads the file again.
void property_map_free(void);

// ---------------------------------------------------------------------------
// Processes. Programs are started from an argument vector, never through a
// shell; a command line is cut into words by the Windows command-line rules
// (double quotes group, backslashes escape a quote).
// ---------------------------------------------------------------------------

int run_process(const char *command_line, int show_window, int no_wait);
int run_process_filtered(const char *command_line, int show_window, int no_wait,
                         const char *const *filter_prefixes);
// Runs the words of a list made with new, then deletes the list.
int run_process_list(Generic_String_List *list, int show_window, int no_wait);
int run_process_argv(const char *const *argv, int show_window, int no_wait);
// Cuts a command line into words as a Windows program's start-up code does.
void split_command_line(const char *command_line, Generic_String_List *words);
int process_memory_mb(void);
int parent_process_id(int process_id, int *parent_id);
void log_memory_usage(const char *label, int mode);

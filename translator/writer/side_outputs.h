// Side outputs of a conversion: alternative output files (the JT and 3D PDF
// legs' files and the CAD system's save-as), their zips and the output-archive
// list, and the motion files of animated models. Used by the block writer
// driver once per conversion; state that one conversion sets lives in
// alt_file_state and is set again by the next.
#pragma once

#include <string>
#include <vector>

#include "gco.h"

struct kvfFile;

// ---------------------------------------------------------------------------
// Settings of the alternative-file step.
// ---------------------------------------------------------------------------

struct rk_alt_file_state {
  std::string input_path;   // the CAD file converted (save-as input); empty: unknown
  std::string output_dir;   // g_outputDir, the search directory; empty: not set
  std::string current_type; // alt_file_current_type; empty: none
  std::string job_dir;      // the job's output directory: nothing is removed outside it
};
extern rk_alt_file_state alt_file_state;

// Names of files (entry names without a directory).
using rk_name_list = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Alternative output files.
// ---------------------------------------------------------------------------

// 1 when the alternative file P is there and is to be recorded now, else 0.
int create_alt_file(const char *path, const char *format, const char *script);
// 1 when the target exists afterwards or both names are equal, else 0. A
// file-system move, never a command line.
int move_alt_file(const char *from, const char *to);
int alt_file_exists(const char *path);
int is_step_file(const char *name);
// 1 when the texts are equal ignoring case.
int strcmpIgnoreCase(const char *a, const char *b);
int is_in_archive_list(const char *name, const rk_name_list &list);
int is_main_output(const char *name, const rk_name_list &list);
// Empty when the path gives none.
std::string alt_file_just_name(const char *path);
std::string alt_zip_file_name(const char *path);
std::string alt_zip_file_path(const char *path);
std::string join_search_path(const char *directory, const char *name);
// Deletes directory/name for each name; nothing without a directory or for
// a path outside the job's output directory.
void delete_listed_files(const rk_name_list &names, const char *directory);
// 1 when path lies strictly inside the job's output directory (links resolved).
int inside_job_directory(const char *path);

// ---------------------------------------------------------------------------
// Output zips and file lists. Listings give file names without directory.
// ---------------------------------------------------------------------------

std::string _find_morvane_bin_file_rk_inst_path(const char *separator);
// The installation's bin path of the file when it opens for reading, else
// empty (null: find_morvane_bin_file's answer is kept until its next call).
std::string find_morvane_bin_file_v(const char *name);
const char *find_morvane_bin_file(const char *name);
// The resolved JT file, or empty.
std::string find_jt_file(const char *requested);
// 1 when the JT zip was made: zip_name the zip's file name, jt_dir the JT
// directory.
int create_zip_from_dir_and_file(const char *name, std::string &zip_name, std::string &jt_dir,
                                 const char *target);
int create_zip_from_dir_and_file_new(const char *zip, const char *top_dir, const char *file);
int create_zip_from_dir_new(const char *zip, const char *directory);
int create_zip_from_dir_file_extension_new(const char *zip, const char *directory,
                                           const char *ending);
int create_zip_from_list_new(const char *zip, const rk_name_list &names);
int list_directory_files(rk_name_list &names, const char *directory);
int list_search_dir_files(const rk_name_list &main_outputs, rk_name_list &names);
// The one file of the directory with the ending (and the hint), or empty.
std::string find_single_file(const char *directory, const char *ending, const char *hint);
int list_jt_files(rk_name_list &names, const char *jt_path);
int list_model_files(rk_name_list &names, const char *extra, const char *directory);

// ---------------------------------------------------------------------------
// CAD save-as for alternative files.
// ---------------------------------------------------------------------------

int create_alt_file_V5(const char *path, const char *format, const char *script);
// The CAD release, or null while none is set; kept for the conversion once
// found (forget_v5_release: read again at the next conversion).
const char *_create_alt_file_V5_get_v5_ver(void);
void forget_v5_release(void);
// The type name handed to the save-as (upper case), or null when refused;
// upper-cases the argument.
const char *alt_file_type_supported(char *type);
// Quoted with double quotes unless it already starts with one.
std::string quote_arg(const char *text);
int _put_alternative_op_files_run_v5_saveas(const char *script, const char *release,
                                            const char *input, const char *type, const char *path);
// Runs the words (no shell); the exit code, or the process layer's code when
// it cannot start (104 file not found).
int run_v5_saveas_process(const std::vector<std::string> &words, int show, int no_wait);
int write_alt_sample_file(const char *path, const char *type);
int is_ol_type(const char *type);

// ---------------------------------------------------------------------------
// Motion file.
// ---------------------------------------------------------------------------

void build_motion_ditto_tree(gco_block *block, int ditto);
void add_motion_ditto(int parent, int ditto);
void add_motion_frame(int ditto, double time, const double values[12], const char *movie);
struct motion_model;
motion_model *find_or_add_motion_model(const char *movie);
void add_frame_record(motion_model *model, int ditto, double time, const double values[12]);
void get_fra_file_name(const char *base, const char *model_name);
void write_fra_file(const motion_model *model, const char *path, const char *model_name);
double get_fra_unit_factor(void);
std::string get_motion_model_name(void);
std::string get_motion_temp_dir(void);
// Empties the movie stores and forgets the unit factor: each conversion
// writes only its own movies.
void reset_motion_stores(void);

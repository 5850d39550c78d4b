// rk_program: the translator program's road of one conversion — the per-file
// callback that the conversion frame calls, the recipe-derived option words,
// the conversion with its read, JT and 3D PDF legs — above every pass it runs.
// State is process-wide and used by one thread.
#pragma once

#include "rk_shell.h"

struct kvfFile;

// ---------------------------------------------------------------------------
// Per-file callback and run state (the program's main calls the frame with it)
// ---------------------------------------------------------------------------

// The frame's callback for one job. 1 when the job completed with completion
// code 0 or was skipped as a positional sub-assembly, else 0. *file receives
// the output-file object as soon as it exists.
int convert_file_callback(const char *recipe, const char *input, const char *workspace,
                          const char *part, const char *form, const char *output_name,
                          const char *output_directory, kvfFile **file);
// Depth bookkeeping at the start of every callback.
void check_depth(void);
// Part (".catpart", ".model" or ".cgr" in the lower-cased name) or assembly.
void set_file_type(const char *input);
// Program code with the two version characters, and the progress file name.
void set_program_code(const char *version);
void write_translator_header(int count, char **words, const char *structure_name,
                             const char *version);
// The program's own words override what the option words said.
void apply_run_arguments(void);
// The run state's reset of a new top-level job.
void reset_application_globals(void);
// Standard error into "<temporary directory>/rk_qnb_qx_stderr.log" unless
// "RK_OUTPUT_STDERR" is set.
void redirect_stderr(void);

// ---------------------------------------------------------------------------
// Recipe-derived option words
// ---------------------------------------------------------------------------

// Save-as requests of the writer legs: switched on by the recipe, the job or
// the environment, never off during a run.
extern int save_as_jt;
extern int save_as_3dpdf;
// 3D PDF publish mode: 1 target template, 2 standard template "STD", 3 off.
extern int publish_mode;
extern char *publish_template; // owned, or null
extern char *jt_config_file;   // the recipe's "JTConfFile", owned, or null

// Appends the words of the recipe's translator keys and decides positional and
// depth-limited assembly reading for the job.
void fold_recipe_options(kvfFile **file, rk_word_vector *words);
// The publish mode (and template) from the template named by the recipe.
int set_3dpdf_publish_mode(void);

// ---------------------------------------------------------------------------
// Conversion and its legs
// ---------------------------------------------------------------------------

// Runs one conversion; returns its completion code.
int convert_file(kvfFile *file, int count, char **words, char *input, char *output, int header);
// The reader leg: 1 when the entity file exists after the reader ran, else 0.
int _runReadLeg(int count, char **words, int catproduct, const char *entity_file);
void _run_JT_Wr_leg(const char *program, const char *entity_file);
void _run_3DPDF_Wr_leg(const char *program, const char *entity_file);
// Full path of a leg script ("RKC_LOAD_LIB", then "RK_INST"/bin, then beside the
// program), or an empty text. The text is overwritten by the next call.
const char *find_leg_script(const char *script, const char *program);
// "<RK_INST><sep>bin<sep>" and "<RKC_LOAD_LIB><sep>" (allocated), or null when
// the variable is unset.
char *inst_bin_dir(char separator);
char *load_lib_dir(char separator);
// Word 2 with ".vwr" appended (allocated), or null after an error message when
// there is no word 2.
char *entity_file_name(int count, char **words);
// Opens the progress file again for appending: 0, or -1 after console lines.
int reopen_progress(void);

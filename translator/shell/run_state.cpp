// The translator program's run state: the outcome of the current job, the
// classification of its input and the words the program took for itself.
#include "rk_shell.h"

char program_code[RK_PROGRAM_CODE_SIZE] = "RKQNB_bjf3";
char system_label[RK_LABEL_SIZE] = "Original System id";
char version_text[RK_LABEL_SIZE] = "26.3.001";

int completion_code = 0;
int exit_status = 0;
int part_flag = 0;
int callback_count = 0;
int stop_assembly_read = 0;
int previous_job_depth = 1;
int root_file_type = 2;
int current_file_type = 2;

char *run_progress_file = nullptr;
int run_progress_xml = 0;

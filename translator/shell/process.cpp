// Outside processes: started from an argument vector with posix_spawn (never
// through a shell), awaited, and their exit codes mapped to the shell's results.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rk_shell.h"
#include "shell_internal.h"

// Turns command lines or word lists into null-ended argument vectors, spawns them and hands back a
// single int for the outcome. The plain runners share run(), while the filtered runner puts a pipe
// on the child's output and drains it before waiting. A Reporter, built per call, decides whether
// messages reach the progress file, standard output or nowhere. Children started with no_wait are
// kept in a shared list that later runs sweep first. The last functions are separate: they read
// memory use and parent ids from /proc and log memory changes between calls.
extern char **environ;

namespace {

// Children started without waiting; reaped at later calls so none stays a zombie.
std::vector<pid_t> unwaited_children;

// With WNOHANG, waitpid gives 0 while the child still runs, so that entry stays. A pid (just
// reaped) or -1 (no longer our child) both drop the entry; the index then stays put because the
// next entry slides into its place.
void reap_unwaited_children(void) {
  for (size_t i = 0; i < unwaited_children.size();) {
    if (waitpid(unwaited_children[i], nullptr, WNOHANG) != 0)
      unwaited_children.erase(unwaited_children.begin() + static_cast<long>(i));
    else
      ++i;
  }
}

// Where the messages of one run go.
struct Reporter {
  // When set, messages go to the progress file without their final line feed, or to standard
  // output if there is no progress file and show_window is set. The plain runners print nothing
  // without a progress file, so show_window has no effect for them.
  bool filtered; // the filtered runner's conventions
  int show_window;

  // A creation or wait message (given with its line feed).
  void message(const char *text) const {
    if (progress_file) {
      if (!filtered) {
        log_error("%s", text);
        return;
      }
      std::string bare = text;
      if (!bare.empty() && bare.back() == '\n') bare.pop_back();
      log_error("%s", bare.c_str());
    } else if (filtered && show_window) {
      fputs(text, stdout);
    }
  }
  // The error number is left out in just one case: the filtered runner with a progress file open.
  void unknown(int error) const {
    if (progress_file && filtered)
      message("Error: CreateProcess: Unknown return");
    else
      message(rk_format("Error: CreateProcess: Unknown return %d\n", error).c_str());
  }
  void failed(int result) const {
    if (progress_file)
      log_error("Error: Subprocess failed - %d\n", result);
    else if (filtered && show_window)
      printf("Error: Subprocess failed - %d\n", result);
  }
  void trace(const std::string &text) const {
    if (filtered && show_window && !progress_file) fputs(text.c_str(), stdout);
  }
};

// The result and messages of a process that could not be created.
int creation_failure(int error, const Reporter &report) {
  switch (error) {
    case ENOENT:
    // Shares the result 104 with a missing file, which is also what spawn() yields for an empty
    // argument vector.
    case ENOTDIR: // a path through a file: Windows reports it as not found
      report.message("Error: CreateProcess: In conversion File or path is not found\n");
      return 104;
    case E2BIG:
      report.message("Error: CreateProcess: In conversion Argument list exceeds 1024 bytes\n");
      return 102;
    case ENOEXEC:
      report.message(
          "Error: CreateProcess: In conversion Specified file is not executable or has invalid "
          "executable-file format\n");
      return 105;
    case ENOMEM:
      report.message(
          "Error: CreateProcess: In conversion Not enough memory is available to execute new "
          "process\n");
      // Out of memory gives two messages, the specific one and the unknown-return one, and shares
      // result 101 with the default case.
      report.unknown(error);
      return 101;
    case EINVAL:
      report.message("Error: CreateProcess: In conversion mode argument is invalid\n");
      return 103;
    default:
      report.unknown(error);
      return 101;
  }
}

// Waits for the child without a time limit; its exit code, 128 + the signal
// that ended it, or the wait's error number.
int wait_for_child(pid_t pid, const Reporter &report) {
  int status = 0;
  pid_t done;
  do {
    // A signal handled by this process can interrupt the wait with EINTR while the child still
    // runs, so the wait is repeated.
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) {
    // Saved at once, since the reporting calls below may change errno.
    int error = errno;
    report.message("Error: WaitForSingleObject: Failed\n");
    report.trace(rk_format("=======================> GetLastError:%d\n", error));
    return error;
  }
  if (WIFEXITED(status)) {
    report.trace(
        rk_format("=======================> GetExitCodeProcess:%d %d\n", 1, WEXITSTATUS(status)));
    return WEXITSTATUS(status);
  }
  // A child ended by signal 9 gives 128 + 9 = 137, which keeps it apart from a normal exit with 0.
  int code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status >> 8;
  report.trace(
      rk_format("=======================> GetExitCodeProcess:%d %d %d\n", 1, status, code));
  return code;
}

// Spawns argv with an optional descriptor for the child's standard output.
int spawn(const char *const *argv, int stdout_fd, int close_fd, pid_t *pid) {
  // A null vector, a missing first word or an empty first word is answered as "not found" without
  // trying to spawn.
  if (!argv || !argv[0] || !*argv[0]) return ENOENT;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    // The child's standard output becomes a copy of stdout_fd, after which the original number is
    // closed in the child. File actions run in the order added, so the copy must come first.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, stdout_fd);
  }
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
  int error =
      posix_spawnp(pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

int run(const char *const *argv, int no_wait, const Reporter &report) {
  reap_unwaited_children();
  pid_t pid = 0;
  int error = spawn(argv, -1, -1, &pid);
  if (error) return creation_failure(error, report);
  // The 1 returned here means "started" and says nothing of how the child ends. A failed creation
  // is still reported above, even without waiting.
  if (no_wait) {
    unwaited_children.push_back(pid);
    return 1;
  }
  int result = wait_for_child(pid, report);
  if (result != 0) report.failed(result);
  return result;
}

// A debug message of the filtered runner's pipe set-up.
void pipe_failure(const char *text, int show_window) {
  log_debug("%s", text);
  if (show_window) fputs(text, stdout);
}

// Copies the child's output to standard output, dropping blocks that begin with
// one of the prefixes.
void copy_filtered(int fd, const char *const *prefixes) {
  char block[4096];
  for (;;) {
    // The prefixes are compared with the start of each block read, not of each line, so one match
    // drops up to 4096 bytes together. A result of 0 means that no write end of the pipe is open
    // any more.
    ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool drop = false;
    for (const char *const *p = prefixes; p && *p && !drop; ++p) {
      size_t length = strlen(*p);
      // The length test keeps memcmp inside the bytes just read: a 5-character prefix cannot match
      // a 3-byte block. An empty prefix matches any block.
      drop = length <= static_cast<size_t>(n) && memcmp(block, *p, length) == 0;
    }
    if (!drop) fwrite(block, 1, static_cast<size_t>(n), stdout);
  }
  fflush(stdout);
}

// The pointers refer to the text held by the list's nodes, so the list must stay alive and
// unchanged while the vector is in use. An empty list gives a lone null, which spawn() rejects.
std::vector<const char *> word_pointers(const Generic_String_List &words) {
  std::vector<const char *> argv;
  for (Generic_String_Node *node = words.head; node; node = node->next) argv.push_back(node->text);
  argv.push_back(nullptr);
  return argv;
}

} // namespace

// Splits at blanks and tabs outside quotes. The old words are cleared first, so a null command
// line leaves an empty list. A pair of quotes with nothing between them still yields an empty
// word, and an unclosed quote runs to the end of the line.
void split_command_line(const char *command_line, Generic_String_List *words) {
  if (!words) return;
  words->clear();
  if (!command_line) return;
  const char *p = command_line;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string word;
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      size_t backslashes = 0;
      while (p[backslashes] == '\\') ++backslashes;
      // Backslashes are special just before a quote: each pair becomes one, and an odd one left
      // over makes the quote literal. Three backslashes and a quote give one backslash and a quote
      // character; two and a quote give one backslash and switch quoting on or off. Elsewhere, as
      // in C:\dir, they stay as written.
      if (p[backslashes] == '"') {
        word.append(backslashes / 2, '\\');
        if (backslashes % 2)
          word += '"';
        else
          quoted = !quoted;
        p += backslashes + 1;
      } else if (backslashes) {
        word.append(backslashes, '\\');
        p += backslashes;
      } else {
        word += *p++;
      }
    }
    words->addItem(word.c_str());
  }
}

int run_process_argv(const char *const *argv, int show_window, int no_wait) {
  return run(argv, no_wait, Reporter{false, show_window});
}

int run_process(const char *command_line, int show_window, int no_wait) {
  Generic_String_List words;
  split_command_line(command_line, &words);
  std::vector<const char *> argv = word_pointers(words);
  return run(argv.data(), no_wait, Reporter{false, show_window});
}

// Takes ownership of the list and deletes it on both paths. An empty or null list counts as
// nothing to do and returns 0, whereas an empty command line given to run_process() returns 104.
int run_process_list(Generic_String_List *list, int show_window, int no_wait) {
  if (!list || list->getCount() == 0) {
    delete list;
    return 0;
  }
  // The words go to the child as they are; the joined line is only for people.
  std::vector<const char *> argv = word_pointers(*list);
  int result = run(argv.data(), no_wait, Reporter{false, show_window});
  delete list;
  return result;
}

int run_process_filtered(const char *command_line, int show_window, int no_wait,
                         const char *const *filter_prefixes) {
  Reporter report{true, show_window};
  Generic_String_List words;
  split_command_line(command_line, &words);
  std::vector<const char *> argv = word_pointers(words);
  reap_unwaited_children();
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps the two pipe ends out of other programs this process starts; the copy made by
  // dup2 in the child does not carry the flag.
  if (!no_wait && pipe2(fds, O_CLOEXEC) != 0) {
    pipe_failure("Create pipe Failed\n", show_window);
    // Without a pipe the run goes on: the child writes straight to the inherited standard output
    // and nothing is filtered.
    fds[0] = fds[1] = -1;
  }
  pid_t pid = 0;
  int error = spawn(argv.data(), fds[1], fds[0], &pid);
  // The parent's write end must be closed before reading, or read() would never see the end of the
  // output because this process itself would hold the pipe open.
  if (fds[1] >= 0 && close(fds[1]) != 0) pipe_failure(" Closing handle failed\n", show_window);
  if (error) {
    if (fds[0] >= 0) close(fds[0]);
    return creation_failure(error, report);
  }
  if (no_wait) {
    unwaited_children.push_back(pid);
    return 1;
  }
  if (fds[0] >= 0) {
    // Drained before the wait: a child that fills the pipe blocks in its write and would not exit
    // if nobody read.
    copy_filtered(fds[0], filter_prefixes);
    close(fds[0]);
  }
  int result = wait_for_child(pid, report);
  if (result != 0) report.failed(result);
  return result;
}

int process_memory_mb(void) {
  FILE *file = fopen("/proc/self/statm", "r");
  if (!file) return 0;
  long pages = 0, resident = 0;
  int read = fscanf(file, "%ld %ld", &pages, &resident);
  fclose(file);
  if (read != 2) return 0;
  // Resident pages times the page size, rounded down to whole megabytes: 25600 pages of 4096 bytes
  // give 100. The product is formed in long long before the shift.
  return static_cast<int>((static_cast<long long>(resident) * sysconf(_SC_PAGESIZE)) >> 20);
}

// An id of -1 stands for this process. Returns 1 on success; on failure it returns 0 and leaves
// *parent_id untouched.
int parent_process_id(int process_id, int *parent_id) {
  int pid = process_id == -1 ? static_cast<int>(getpid()) : process_id;
  std::string path = rk_format("/proc/%d/stat", pid);
  FILE *file = fopen(path.c_str(), "r");
  if (!file) return 0;
  char line[1024] = "";
  bool got = fgets(line, sizeof line, file) != nullptr;
  fclose(file);
  // The command name sits in parentheses and may itself hold blanks or a closing parenthesis, so
  // parsing starts after the last one. From "12 (a) b) S 7" the rest " S 7" gives the parent 7.
  const char *close_paren = got ? strrchr(line, ')') : nullptr;
  char state = 0;
  int parent = 0;
  if (!close_paren || sscanf(close_paren + 1, " %c %d", &state, &parent) != 2) return 0;
  if (parent_id) *parent_id = parent;
  return 1;
}

// Mode -1 clears both counters and writes nothing, any other nonzero mode sets the reference, and
// 0 logs the change since it. The reference stays put in mode 0: with 100 as reference, readings
// of 110 and 120 log deltas of 10 and 20 and a total of 30.
void log_memory_usage(const char *label, int mode) {
  static int reference = 0;
  static int total = 0;
  if (mode == -1) {
    reference = total = 0;
    return;
  }
  FILE *file = fopen("/tmp/MorvaneMemLog.txt", "a");
  // If the log file cannot be opened the line goes to standard output, which must not be closed at
  // the end.
  FILE *out = file ? file : stdout;
  int megabytes = process_memory_mb();
  const char *name = label ? label : "";
  if (mode != 0) {
    reference = megabytes;
    fprintf(out, "MEM USAGE %s -  %dMeg \n", name, megabytes);
  } else {
    int delta = megabytes - reference;
    total += delta;
    fprintf(out, "\tMEM USAGE %s -  %dMeg delta %dMeg Totol Usage %dMeg\n", name, megabytes, delta,
            total);
  }
  if (file) fclose(file);
}

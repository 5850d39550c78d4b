// The file side of the shell's utilities: tests and sizes of files, whole
// files and their line pieces, temporary directories and work files,
// listings, and copies, moves and removals.
//
// Copies, moves and removals are file-system calls of the kit, never a
// command interpreter, so a path with blanks, quotes or ';' is a path and
// nothing else; each reports what it did, not what the disk held before.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kpg.h"
#include "rk_shell.h"
#include "shell_internal.h"

namespace {

// Line pieces: a line longer than this is read in several pieces.
enum { LINE_PIECE = 1022 };

// Wraps the kit's file calls in helpers that check their arguments first and mostly answer 1 for
// done and 0 for not done, or null for no result. Paths returned as char * are fresh copies the
// caller must free, while const char * results point into static strings kept here. The temporary
// directory is looked up once and held in the two variables below until it is forgotten, and the
// temp path and work directory helpers build on it. Directory copies and size sums walk the tree
// by listing one level and calling themselves for each subdirectory.
std::string util_temp_dir;
bool util_temp_dir_taken = false;

char *copy_text(const std::string &text) { return strdup(text.c_str()); }

bool stat_path(const char *path, kpgStatRecord *status) {
  return path && *path && kpgStat(path, status) == 0;
}

// Each line piece of the file, read as the line readers read them.
template <typename Visit>
int for_each_piece(const char *path, Visit visit) {
  // Returns the number of pieces read, or -1 if the file cannot be opened. The piece at which
  // visit returns false is still counted.
  FILE *file = kpgFopen(path, "r");
  if (!file) return -1;
  char buffer[LINE_PIECE + 1];
  int n = 0;
  while (fgets(buffer, sizeof buffer, file)) {
    ++n;
    if (!visit(buffer)) break;
  }
  fclose(file);
  return n;
}

// Adds the dot itself, so the extension is passed as "txt".
std::string with_extension(const std::string &name, const char *extension) {
  return extension ? name + "." + extension : name;
}

// Process 1234 and the name "work" give "1234_work", which keeps processes running at the same
// time apart.
std::string pid_name(const char *name) {
  return std::to_string(static_cast<int>(getpid())) + "_" + (name ? name : "");
}

// The target of a copy or move: a directory receives the source's own name.
std::string target_path(const char *from, const char *to) {
  // Copying "/a/b.txt" to the directory "/c" gives "/c/b.txt"; a target that is not a directory is
  // taken as the full file name.
  if (!is_directory(to)) return to;
  const char *slash = strrchr(from, RK_DIR_SEPARATOR);
  return std::string(to) + RK_DIR_SEPARATOR + (slash ? slash + 1 : from);
}

// Puts head before the file's bytes: the new content goes to a temporary file
// beside it, which then replaces it, so a failure anywhere leaves the file
// as it was.
int prepend(const char *path, const char *head, size_t size) {
  if (!path || !head) return 0;
  kpgStatRecord status;
  if (!stat_path(path, &status) || !S_ISREG(status.st_mode)) return 0;
  // Placed in the same directory so that the final rename stays within one file system.
  std::string temporary = std::string(path) + ".XXXXXX";
  const int descriptor = mkstemp(temporary.data());
  if (descriptor < 0) return 0;
  FILE *out = fdopen(descriptor, "wb");
  FILE *in = kpgFopen(path, "rb");
  bool written = out && in && fwrite(head, 1, size, out) == size;
  char buffer[8192];
  for (size_t n; written && (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
    written = fwrite(buffer, 1, n, out) == n;
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
  written = written && in && !ferror(in);
  if (in) fclose(in);
  if (out) {
    // mkstemp creates the file for its owner alone, so the original's permission bits are put back
    // while the stream is still open.
    fchmod(fileno(out), status.st_mode & 07777);
    // fclose comes first in the condition, so the stream is closed even when writing has already
    // failed.
    written = fclose(out) == 0 && written;
  } else {
    // fdopen failed, so no stream owns the descriptor and it has to be closed directly.
    close(descriptor);
  }
  if (written && kpgRename(temporary.c_str(), path) == 0) return 1;
  kpgUnlink(temporary.c_str());
  return 0;
}

// Copies the tree under from into to, making the directories it needs;
// files already there are replaced.
bool copy_tree(const std::string &from, const std::string &to) {
  // A directory already there is filled rather than refused.
  if (!is_directory(to.c_str()) && kpgMkdir(to.c_str()) != 0) return false;
  Generic_String_List names;
  if (!list_directory(from.c_str(), &names)) return false;
  bool done = true;
  for (int i = 0; i < names.getCount(); ++i) {
    const std::string name = names.getItem(i);
    // Following "." would copy the directory into itself without end, and ".." would climb out of
    // the tree.
    if (name == "." || name == "..") continue;
    const std::string source = from + RK_DIR_SEPARATOR + name;
    const std::string target = to + RK_DIR_SEPARATOR + name;
    // The copy stands before "&& done", so one failure is remembered but the remaining entries are
    // still copied.
    if (is_directory(source.c_str()))
      done = copy_tree(source, target) && done;
    else
      done = kpgFileCopy(target.c_str(), source.c_str()) == 0 && done;
  }
  return done;
}

} // namespace

// ---------------------------------------------------------------------------
// Tests and sizes
// ---------------------------------------------------------------------------

// A directory opens for reading here too, but is no file.
int file_exists(const char *path) { return path && *path ? file_is_readable(path) : 0; }

int is_directory(const char *path) {
  if (!path || !*path) return 0;
  std::string stripped = path;
  // Trailing separators are removed, but a lone "/" is kept since it names the root. The path as
  // given is tried as well, for names that need their separator.
  while (stripped.size() > 1 && (stripped.back() == '/' || stripped.back() == '\\'))
    stripped.pop_back();
  return kpgFileIsDirectory(stripped.c_str()) || kpgFileIsDirectory(path) ? 1 : 0;
}

int is_drive_spec(const char *text) {
  if (!text) return 0;
  const bool letter = (text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z');
  // Exactly a letter and a colon: "C:" passes, "C:\" does not.
  return letter && text[1] == ':' && text[2] == '\0' ? 1 : 0;
}

// A missing file and an empty one both give 0.
long long file_size(const char *path) {
  kpgStatRecord status;
  return stat_path(path, &status) ? static_cast<long long>(status.st_size) : 0;
}

long long file_size_kb(const char *path) {
  const long long size = file_size(path);
  // A kilobyte is 1000 bytes here and fractions are dropped: 2500 bytes give 2, and 1000 bytes or
  // fewer give 0.
  return size > 1000 ? size / 1000 : 0;
}

long long file_time(const char *path) {
  kpgStatRecord status;
  return stat_path(path, &status) ? static_cast<long long>(status.st_mtime) : 0;
}

long long file_age_seconds(const char *path) {
  const long long stamp = file_time(path);
  if (stamp <= 0) return -1;
  const long long age = static_cast<long long>(time(nullptr)) - stamp;
  // A file changed within the current second, or stamped in the future, gives -1 just like a
  // missing one.
  return age > 0 ? age : -1;
}

// Counts pieces, so a line of 1500 characters counts as two. A last line without a line end counts
// too.
int count_lines(const char *path) {
  const int n = for_each_piece(path, [](const char *) { return true; });
  return n < 0 ? 0 : n;
}

long long directory_size_kb(const char *directory, const char *suffix, int recurse) {
  if (!is_directory(directory)) return 0;
  Generic_String_List names;
  if (!list_directory(directory, &names)) return 0;
  long long sum = 0;
  for (int i = 0; i < names.getCount(); ++i) {
    const char *name = names.getItem(i);
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    const std::string entry = std::string(directory) + RK_DIR_SEPARATOR + name;
    if (is_directory(entry.c_str())) {
      if (recurse) sum += directory_size_kb(entry.c_str(), suffix, recurse);
    } else if (!suffix || ends_with(entry.c_str(), suffix, 1)) {
      // Each file is rounded down before it is added, so ten files of 900 bytes sum to 0.
      sum += file_size_kb(entry.c_str());
    }
  }
  return sum;
}

// ---------------------------------------------------------------------------
// Reading and writing whole files
// ---------------------------------------------------------------------------

char *read_file_bytes(const char *path, size_t *size) {
  // Cleared first, so the caller sees 0 after any failure.
  if (size) *size = 0;
  kpgStatRecord status;
  if (!stat_path(path, &status) || !S_ISREG(status.st_mode)) return nullptr;
  const size_t bytes = static_cast<size_t>(status.st_size);
  FILE *file = kpgFopen(path, "rb");
  if (!file) return nullptr;
  // An empty file still gets a one-byte block, so null always means failure and never an empty
  // file.
  char *buffer = static_cast<char *>(malloc(bytes ? bytes : 1));
  const bool whole = buffer && fread(buffer, 1, bytes, file) == bytes;
  fclose(file);
  if (!whole) {
    free(buffer);
    return nullptr;
  }
  if (size) *size = bytes;
  return buffer;
}

// Unlike read_file_bytes, returns null for an empty file as well. A zero byte inside the file
// would end the text early for string functions.
char *read_file_text(const char *path) {
  size_t size = 0;
  char *bytes = read_file_bytes(path, &size);
  if (!bytes || size == 0) {
    free(bytes);
    return nullptr;
  }
  // Grows the block by one byte for the terminator. If that fails the old block is still owned
  // here and must be freed.
  char *text = static_cast<char *>(realloc(bytes, size + 1));
  if (!text) {
    free(bytes);
    return nullptr;
  }
  text[size] = '\0';
  return text;
}

int read_lines_limited(const char *path, Generic_Char_Big_Buffer *buffer, int limit) {
  if (!buffer) return 0;
  // The old content goes first, so after a failed read the buffer is empty and not stale.
  buffer->clear();
  if (file_size(path) > 0)
    for_each_piece(path, [&](const char *piece) {
      // A negative limit means no limit, and 0 reads nothing into the buffer.
      if (limit >= 0 && static_cast<int>(buffer->getCount()) >= limit) return false;
      buffer->addItem(piece);
      return true;
    });
  return static_cast<int>(buffer->getCount());
}

int read_lines(const char *path, Generic_Char_Big_Buffer *buffer) {
  return read_lines_limited(path, buffer, -1);
}

int append_to_file(const char *path, const char *text) {
  if (!path || !text) return 0;
  // Mode "a" creates the file if it is missing, whereas the prepend functions need an existing
  // regular file.
  FILE *file = kpgFopen(path, "a");
  if (!file) return 0;
  const size_t n = strlen(text);
  const bool written = fwrite(text, 1, n, file) == n;
  return fclose(file) == 0 && written ? 1 : 0;
}

int prepend_to_file(const char *path, const char *text) {
  return text ? prepend(path, text, strlen(text)) : 0;
}

// The count is explicit, so the bytes may contain zeros.
int prepend_bytes_to_file(const char *path, const char *bytes, size_t count) {
  return prepend(path, bytes, count);
}

// ---------------------------------------------------------------------------
// Directories and paths
// ---------------------------------------------------------------------------

int list_directory(const char *directory, Generic_String_List *list) {
  const std::string pattern = std::string(directory ? directory : "") + RK_DIR_SEPARATOR + "*";
  kpgFindData data;
  kpgFindHandle handle =
      directory && list ? kpgFindFirstFile(pattern.c_str(), &data, &data) : kpgFindInvalid;
  if (handle == kpgFindInvalid) {
    printf("ERROR : Unable to open Directory [%s]\n", directory ? directory : "");
    return 0;
  }
  // The first entry is already in data when the loop starts, so it is taken before asking for the
  // next.
  do {
    char *name = kpgFindDataGetName(&data, &data);
    if (name) list->addItem(name);
    // The name is a copy owned by this loop.
    free(name);
  } while (kpgFindNextFile(handle, &data, &data));
  kpgFindClose(handle);
  return 1;
}

// Returns 1 only if the directory is new; one that already exists gives 0. The answer comes from
// looking at the path afterwards, not from the result of the call.
int make_directory(const char *path) {
  if (!path || !*path || is_directory(path)) return 0;
  kpgMkdir(path);
  return is_directory(path);
}

int remove_directory_tree(const char *path) {
  if (!is_directory(path)) return 0;
  kpgDirectoryRemoveTree(path);
  return is_directory(path) ? 0 : 1;
}

void current_dir_with_separator(Generic_String *out) {
  if (!out) return;
  char buffer[1024];
  kpgGetCwd(sizeof buffer, buffer);
  out->assign(buffer);
  const char separator[2] = {RK_DIR_SEPARATOR, '\0'};
  out->append(separator);
}

// The result points into a static string that the next call overwrites, so it must be copied to be
// kept. A bare file name without a separator gives null.
const char *existing_dir_of_file(const char *path) {
  static std::string retained;
  if (!file_exists(path)) return nullptr;
  retained = path;
  const size_t cut = retained.find_last_of("\\/");
  if (cut == std::string::npos) return nullptr;
  retained.erase(cut);
  return is_directory(retained.c_str()) ? retained.c_str() : nullptr;
}

char *install_dir(void) {
  const char *root = getenv("RK_INST");
  return root && is_directory(root) ? strdup(root) : nullptr;
}

// No separator is put in between, so the suffix must bring its own. Neither the root nor the
// result is checked for existence, unlike in install_dir and bin_file_path.
char *install_path_with(const char *suffix) {
  const char *root = getenv("RK_INST");
  return root ? copy_text(std::string(root) + (suffix ? suffix : "")) : nullptr;
}

char *bin_file_path(const char *name) {
  const char *root = getenv("RK_INST");
  if (!root || !name) return nullptr;
  const std::string path = rk_format("%s%cbin%c%s", root, RK_DIR_SEPARATOR, RK_DIR_SEPARATOR, name);
  return file_exists(path.c_str()) ? copy_text(path) : nullptr;
}

// ---------------------------------------------------------------------------
// Temporary directories and work files
// ---------------------------------------------------------------------------

const char *get_util_temp_dir(void) {
  // Once taken, the directory stays; later changes to the environment are not seen until
  // forget_util_temp_dir is called.
  if (util_temp_dir_taken) return util_temp_dir.c_str();
  for (const char *name : {"RKC_TEMP_DIR", "RK_TEMP_DIR", "RK_TMP_DIR", "TEMP", "TMP"}) {
    const char *value = getenv(name);
    if (value && *value) {
      // A value from the environment is accepted without checking that the directory exists; only
      // the default below is checked.
      util_temp_dir = value;
      util_temp_dir_taken = true;
      return util_temp_dir.c_str();
    }
  }
  if (!is_directory(RK_DEFAULT_TEMP_DIR)) return nullptr;
  util_temp_dir = RK_DEFAULT_TEMP_DIR;
  util_temp_dir_taken = true;
  return util_temp_dir.c_str();
}

void forget_util_temp_dir(void) {
  // Pointers handed out earlier by get_util_temp_dir refer to this string and must not be used
  // afterwards.
  util_temp_dir.clear();
  util_temp_dir_taken = false;
}

// Reads the environment on every call and neither uses nor fills the kept directory. Its order
// differs too: RK_TEMP_DIR comes before RKC_TEMP_DIR here, so the two functions can disagree.
char *util_temp_dir_copy(void) {
  for (const char *name : {"RK_TEMP_DIR", "RKC_TEMP_DIR", "TEMP", "TMP"}) {
    const char *value = getenv(name);
    if (value && *value) return strdup(value);
  }
  return strdup(RK_DEFAULT_TEMP_DIR);
}

char *temp_file_path(const char *name, const char *extension) {
  const char *directory = get_util_temp_dir();
  if (!directory || !name) return nullptr;
  return copy_text(std::string(directory) + RK_DIR_SEPARATOR + with_extension(name, extension));
}

char *temp_file_path_pid(const char *name, const char *extension) {
  return name ? temp_file_path(pid_name(name).c_str(), extension) : nullptr;
}

char *temp_subdir_file_path(const char *subdirectory, const char *name, const char *extension) {
  const char *directory = get_util_temp_dir();
  if (!directory || !subdirectory || !name) return nullptr;
  const std::string sub = std::string(directory) + RK_DIR_SEPARATOR + subdirectory;
  // Creates the subdirectory on first use; the second test catches a failed creation, so no path
  // is returned that could not be written below it.
  if (!is_directory(sub.c_str())) make_directory(sub.c_str());
  if (!is_directory(sub.c_str())) return nullptr;
  return copy_text(sub + RK_DIR_SEPARATOR + with_extension(name, extension));
}

char *temp_subdir_file_path_pid(const char *subdirectory, const char *name, const char *extension) {
  return name ? temp_subdir_file_path(subdirectory, pid_name(name).c_str(), extension) : nullptr;
}

char *make_work_directory(const char *name) {
  const char *directory = get_util_temp_dir();
  if (!directory) return nullptr;
  const std::string work = std::string(directory) + RK_DIR_SEPARATOR + pid_name(name);
  // A directory of the same name is removed with all its content, so the caller starts empty. A
  // second call with the same name in one process therefore wipes the first call's work.
  if (is_directory(work.c_str())) remove_directory_tree(work.c_str());
  make_directory(work.c_str());
  return is_directory(work.c_str()) ? copy_text(work) : nullptr;
}

// ---------------------------------------------------------------------------
// Copies, moves and removals
// ---------------------------------------------------------------------------

int xcopy_directory(const char *from, const char *to) {
  if (!from || !to || !is_directory(from)) return 0;
  return copy_tree(from, to) ? 1 : 0;
}

int copy_file_shell(const char *from, const char *to) {
  if (!to || !file_exists(from) || is_directory(from)) return 0;
  const std::string target = target_path(from, to);
  // The kit's copy and move calls take the target first, the reverse of these functions. The
  // target is then looked for, so success also means that it is readable.
  return kpgFileCopy(target.c_str(), from) == 0 && file_exists(target.c_str()) ? 1 : 0;
}

int copy_file_unquoted(const char *from, const char *to) { return copy_file_shell(from, to); }

// Directories are refused as a source, as in copy_file_shell; only single files are moved.
int move_file_shell(const char *from, const char *to) {
  if (!to || !file_exists(from) || is_directory(from)) return 0;
  const std::string target = target_path(from, to);
  return kpgFileMove(target.c_str(), from) == 0 && file_exists(target.c_str()) ? 1 : 0;
}

int move_file_unquoted(const char *from, const char *to) { return move_file_shell(from, to); }

// The translator's option file "rk_cfile.<system characters>", the splitting
// of option texts into words and the growing word vector of a job.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kpg_fs.h"
#include "rk_shell.h"
#include "shell_internal.h"

int rk_words_add(rk_word_vector *vector, const char *text) {
  if (!vector || !text) return -1;
  rk_words_reserve(vector, 1);
  vector->words[vector->count++] = strdup(text);
  return 0;
}

void rk_words_reserve(rk_word_vector *vector, int extra) {
  if (!vector || extra <= 0 || vector->count + extra <= vector->capacity) return;
  int capacity = vector->capacity ? vector->capacity : 8;
  while (capacity < vector->count + extra) capacity *= 2;
  void *grown = realloc(vector->words, static_cast<size_t>(capacity) * sizeof(char *));
  if (!grown) {
    fprintf(stderr, "Out of memory growing the option words\n");
    abort();
  }
  vector->words = static_cast<char **>(grown);
  vector->capacity = capacity;
}

void rk_words_free(rk_word_vector *vector) {
  if (!vector) return;
  for (int i = 0; i < vector->count; ++i) free(vector->words[i]);
  free(vector->words);
  *vector = rk_word_vector{};
}

void split_option_words(const char *text, rk_word_vector *words) {
  if (!text || !words) return;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (*p) {
    while (*p && (*p < 33 || *p > 126)) ++p;
    const unsigned char *start = p;
    while (*p >= 33 && *p <= 126) ++p;
    if (p > start)
      rk_words_add(
          words, std::string(reinterpret_cast<const char *>(start), static_cast<size_t>(p - start))
                     .c_str());
  }
}

char *find_cfile(char *location, const char *suffix) {
  if (!location) return nullptr;
  size_t n = strlen(location);
  while (n > 0 && location[n - 1] == ' ') location[--n] = '\0';
  if (n > 1 && (location[n - 1] == '\\' || location[n - 1] == RK_DIR_SEPARATOR))
    location[--n] = '\0';
  if (n == 0 || !kpgFileExists(location)) return nullptr;
  std::string name = location;
  if (kpgFileIsDirectory(location))
    name += rk_format("%crk_cfile.%s", RK_DIR_SEPARATOR, suffix ? suffix : "");
  if (!kpgFileExists(name.c_str()) || kpgFileIsDirectory(name.c_str())) return nullptr;
  return strdup(name.c_str());
}

namespace {

// The option file of the first place that has one, or null.
char *locate_cfile(const char *configured, const char *suffix) {
  char cwd[512] = "";
  const char *places[] = {configured, getenv("RK_CFILE"), getcwd(cwd, sizeof cwd), getenv("HOME")};
  for (const char *place : places) {
    if (!place) continue;
    std::string copy = place;
    if (char *found = find_cfile(copy.data(), suffix)) return found;
  }
  return nullptr;
}

// The words of one line: the first word, then the rest of the line as one
// more word (quoted when it holds a blank). A '*' where a word would begin
// makes the rest a comment.
void line_words(char *line, rk_word_vector *words) {
  size_t n = strlen(line);
  while (n > 1 && (line[n - 1] == ' ' || line[n - 1] == '\n' || line[n - 1] == '\r'))
    line[--n] = '\0';
  char *p = line;
  while (*p == ' ') ++p;
  if (!*p || *p == '\n' || *p == '\r' || *p == '*') return;
  char *end = p;
  while (*end && *end != ' ') ++end;
  std::string first(p, static_cast<size_t>(end - p));
  while (*end == ' ') ++end;
  rk_words_add(words, first.c_str());
  if (!*end || *end == '*') return;
  std::string rest = end;
  bool quoted = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"';
  if (rest.find(' ') != std::string::npos && !quoted) rest = "\"" + rest + "\"";
  rk_words_add(words, rest.c_str());
}

} // namespace

int read_cfile_options(char **location, const char *suffix, rk_word_vector *words) {
  char *found = locate_cfile(location ? *location : nullptr, suffix);
  if (location) {
    free(*location);
    *location = found;
  }
  if (!found || !words) {
    if (!location) free(found);
    return 0;
  }
  FILE *file = kpgFopen(found, "r");
  if (!location) free(found);
  if (!file) return 0;
  // Lines are taken in pieces of at most 511 characters.
  char line[512];
  while (fgets(line, sizeof line, file)) line_words(line, words);
  fclose(file);
  return 0;
}

int file_is_readable(const char *path) {
  if (!path || !*path || kpgFileIsDirectory(path)) return 0;
  FILE *file = kpgFopen(path, "r");
  if (!file) return 0;
  fclose(file);
  return 1;
}

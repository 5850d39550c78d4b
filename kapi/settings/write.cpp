// Writing the settings text format: full and difference exports, and the
// appending of values added at run time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ikreg.h"
#include "kpg_fs.h"
#include "kpg_text.h"

// The line prefix of a node's values: its path and a '/' unless it is empty.
static std::string linePrefix(kregNode *node) {
  char path[KREG_PATH_SIZE];
  std::string prefix = kregNodeGetPath(node, path);
  if (!prefix.empty()) prefix.push_back('/');
  return prefix;
}

static void writeValue(FILE *file, const std::string &prefix, const kregValue *value) {
  char *name = kregStringEscape(value->name);
  char *text = kregStringEscape(value->text);
  // A root value whose name begins with '#' or ';' would read back as a directive
  // or a comment; the reader unescapes value names, so a '\' keeps it a value.
  const char *guard = (prefix.empty() && (*name == '#' || *name == ';')) ? "\\" : "";
  std::fprintf(file, "%s%s%s=%s\n", prefix.c_str(), guard, name, text);
  std::free(text);
  std::free(name);
}

// Whether a value goes out: unchanged values of the comparison tree are left
// out, defaults only go out when the comparison tree holds another text.
static bool valueWanted(kregValue *value, kregNode *comparison) {
  if (!comparison) return !value->defaultFlag;
  const char *other = nullptr;
  kregValue *match = kregNodeGetValue(comparison, value->name, &other);
  if (match && kpgStrcmp(other, value->text) == 0) return false;
  return !value->defaultFlag || match;
}

static void writeNode(FILE *file, kregNode *node, kregNode *comparison) {
  if (node->value) {
    std::string prefix = linePrefix(node);
    for (kregValue *v = node->value; v; v = v->next)
      if (valueWanted(v, comparison)) writeValue(file, prefix, v);
  } else if (!node->child && node->root != node && !comparison) {
    // An empty node is written as its bare path so that it survives a read.
    char path[KREG_PATH_SIZE];
    std::fprintf(file, "%s\n", kregNodeGetPath(node, path));
  }
  for (kregNode *c = node->child; c; c = c->next)
    writeNode(file, c, comparison ? ikregNodeFindChild(comparison, c->name) : nullptr);
}

static void writeAdded(FILE *file, kregNode *node) {
  std::string prefix;
  bool havePrefix = false;
  for (kregValue *v = node->value; v; v = v->next) {
    if (!v->addedFlag) continue;
    if (!havePrefix) {
      prefix = linePrefix(node);
      havePrefix = true;
    }
    writeValue(file, prefix, v);
  }
  for (kregNode *c = node->child; c; c = c->next) writeAdded(file, c);
}

// Opens the target (standard output for a null path), runs the writer and
// closes it; a write that did not reach the file fails.
template <typename Writer>
static int writeTo(const char *path, const char *mode, int openError, const char *openMessage,
                   Writer writer) {
  FILE *file = path ? kpgFopen(path, mode) : stdout;
  if (!file) return kpgError(openError, 1, openMessage, path);
  writer(file);
  if (file == stdout) return std::fflush(file) == 0 ? 0 : -1;
  bool failed = std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  return failed ? -1 : 0;
}

int kregExportDiff(kregNode *node, const char *path, kregNode *comparison) {
  if (!node) return kpgError(KREG_ERROR_EXPORT_NODE, 1, "The registry is invalid.\n");
  IKREG_MONITOR(KREG_MONITOR_EXPORT, "Exporting registry tree [%s] to file [%s]\n", node->name,
                path ? path : "stdout");
  int result =
      writeTo(path, "wb", KREG_ERROR_EXPORT_OPEN, "Failed to open file \"%s\" for writing.\n",
              [&](FILE *file) { writeNode(file, node, comparison); });
  if (result == 0) IKREG_MONITOR(KREG_MONITOR_EXPORT, "Done export\n");
  return result;
}

int kregExport(kregNode *node, const char *path) { return kregExportDiff(node, path, nullptr); }

int kregAppendAdded(kregNode *node, const char *path) {
  if (!node) return kpgError(KREG_ERROR_APPEND_NODE, 1, "The registry is invalid.\n");
  IKREG_MONITOR(KREG_MONITOR_EXPORT, "Appending added registry values of [%s] to file [%s]\n",
                node->name, path ? path : "stdout");
  int result =
      writeTo(path, "ab", KREG_ERROR_APPEND_OPEN, "Failed to open file \"%s\" for appending.\n",
              [&](FILE *file) { writeAdded(file, node); });
  if (result == 0) IKREG_MONITOR(KREG_MONITOR_EXPORT, "Done appending\n");
  return result;
}

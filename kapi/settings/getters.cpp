// Typed recipe getters, read in the "C" numeric locale whatever the process's
// locale, and the process-wide values recorded from the command line.
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ikrcp.h"

// One "C" locale object for every conversion: the process's own locale is
// never switched, so a decimal comma elsewhere cannot change how "0.25" reads.
static locale_t cLocale(void) {
  static locale_t locale = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  return locale;
}

double ikrcpTextToDouble(const char *text) {
  locale_t c = cLocale();
  return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

int ikrcpTextToInt(const char *text) {
  locale_t c = cLocale();
  long value = c ? strtol_l(text, nullptr, 10, c) : std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return (int)value;
}

// The stored text of a key, or null when the node or the key is missing.
static const char *storedText(kregNode *node, const char *key, bool *present) {
  *present = false;
  if (!node) return nullptr;
  const char *text = nullptr;
  if (!kregNodeGetValue(node, key, &text)) return nullptr;
  *present = true;
  return text;
}

double krcpNodeGetDouble(kregNode *node, const char *key, double defaultValue) {
  bool present;
  const char *text = storedText(node, key, &present);
  if (!text || !*text) return defaultValue;
  return ikrcpTextToDouble(text);
}

int krcpNodeGetInt(kregNode *node, const char *key, int defaultValue) {
  bool present;
  const char *text = storedText(node, key, &present);
  if (!text || !*text) return defaultValue;
  return ikrcpTextToInt(text);
}

const char *krcpNodeGetString(kregNode *node, const char *key, const char *defaultValue) {
  bool present;
  const char *text = storedText(node, key, &present);
  if (!present) return defaultValue;
  return text ? text : "";
}

// ---- process-wide values ----

static std::vector<std::pair<std::string, std::string>> &globalValues(void) {
  static std::vector<std::pair<std::string, std::string>> values;
  return values;
}

std::vector<std::string> &ikrcpGlobalSearchPaths(void) {
  static std::vector<std::string> paths;
  return paths;
}

static int orientation = 0;

void krcpSetOrientation(int value) { orientation = value; }
int krcpGetOrientation(void) { return orientation; }

void krcpGlobalSetValue(const char *name, const char *text) {
  if (!name) return;
  IKRCP_MONITOR(KRCP_MONITOR_GLOBALS, "krcpGlobalSetValue adding [%s] [%s]\n", name,
                text ? text : "");
  globalValues().emplace_back(name, text ? text : "");
}

void krcpGlobalAddSourceSearchPath(const char *path) {
  if (!path) return;
  IKRCP_MONITOR(KRCP_MONITOR_GLOBALS, "krcpGlobalAddSourceSearchPath adding [%s]\n", path);
  ikrcpGlobalSearchPaths().emplace_back(path);
}

// A name holding '/' names a value below the tag path before its last '/'.
void ikrcpApplyGlobalValues(kregNode *tree) {
  for (const auto &[name, text] : globalValues()) {
    size_t slash = name.rfind('/');
    kregNode *node = tree;
    std::string valueName = name;
    if (slash != std::string::npos) {
      node = kregNodeGetCreateChildFromName(tree, name.substr(0, slash).c_str(), 1);
      valueName = name.substr(slash + 1);
    }
    if (node) kregNodeSetCreateValue(node, valueName.c_str(), text.c_str());
  }
}

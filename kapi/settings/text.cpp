// Escaping and environment references of settings texts.
#include <cstring>
#include <string>

#include "ikreg.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kpg_mem.h"

static char *copyOf(const std::string &text) { return kpgStrdup(text.c_str()); }

char *kregStringEscape(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '/' || *p == '=' || *p == '\\') out.push_back('\\');
    out.push_back(*p);
  }
  return copyOf(out);
}

char *kregStringUnescape(const char *text) {
  std::string out;
  for (const char *p = text ? text : ""; *p; p++) {
    if (*p == '\\') {
      if (!p[1]) break;
      p++;
    }
    out.push_back(*p);
  }
  return copyOf(out);
}

// The environment value of a reference, with '\' turned into '/' (a settings
// file writes paths with forward slashes); false when the variable is not set.
static bool environmentValue(const std::string &name, std::string &value, bool slashes) {
  const char *v = kpgGetenv(name.c_str());
  if (!v) return false;
  value = v;
  if (slashes) kpgFileNameToSlash(value.data());
  return true;
}

char *kregStringExpand(const char *text) {
  if (!text) return nullptr;
  const char *open = std::strstr(text, "${");
  if (!open) return nullptr;
  const char *close = std::strchr(open + 2, '}');
  if (!close) return nullptr;
  std::string value;
  if (!environmentValue(std::string(open + 2, close), value, true)) return nullptr;
  std::string out(text, open);
  out += value;
  out += close + 1;
  return copyOf(out);
}

// Include names: every reference is replaced (by nothing when the variable is
// not set); false for a "${" without a closing '}'.
bool ikregExpandIncludeName(const char *text, std::string &out) {
  out.clear();
  const char *p = text;
  for (;;) {
    const char *open = std::strstr(p, "${");
    if (!open) break;
    const char *close = std::strchr(open + 2, '}');
    if (!close) return false;
    out.append(p, open);
    std::string value;
    if (environmentValue(std::string(open + 2, close), value, false)) out += value;
    p = close + 1;
  }
  out += p;
  return true;
}

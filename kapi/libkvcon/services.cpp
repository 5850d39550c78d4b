// The frame's smaller services: the worker's reset command, escaped names from
// the server, content-service names, the release of the job values and the
// frame's log files.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kpg.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the escape at text ('@' first) and its code unit; 0 when none.
int escapeAt(const char *text, unsigned &unit) {
  auto letter = [](char c) { return c >= 'H' && c <= 'W' ? c - 'H' : -1; };
  if (letter(text[1]) >= 0 && letter(text[2]) >= 0) {
    unit = static_cast<unsigned>(letter(text[1]) * 16 + letter(text[2]));
    return 3;
  }
  unit = 0;
  for (int i = 1; i <= 4; i++) {
    int v = hexValue(text[i]);
    if (v < 0) return 0;
    unit = unit * 16 + static_cast<unsigned>(v);
  }
  return 5;
}

// The reset takes the output, recipe, message, log and package options; the
// "vs" option truncates the open log instead of starting one per job.
bool applyResetOption(int id, char *text, char *next) {
  if (id == 40) {
    kpgLogTruncate();
    return true;
  }
  return ikvconApplySharedOption(id, text, next);
}

} // namespace

int kvconWorkerReset(const char *text) {
  kpgMonitorRestoreFlags();
  kpgMessageRestoreSettings();
  std::string copy = text ? text : "";
  std::vector<std::string> words;
  size_t at = 0;
  while (at < copy.size()) {
    size_t end = copy.find(' ', at);
    if (end == std::string::npos) end = copy.size();
    std::string word = copy.substr(at, end - at);
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (!word.empty()) words.push_back(word == "-includeLogs" ? "@debug_options.txt" : word);
    at = end + 1;
  }
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int count = 0;
  char **files = nullptr;
  char *first = nullptr, *second = nullptr;
  const kpgOption *table = kvconOptionTable();
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  for (;;) {
    int id = kpgOptionsParse(static_cast<int>(words.size()), argv.data(), nullptr, table, &count,
                             &files, &first, &second);
    if (id <= 0 || !applyResetOption(id, first, second)) break;
  }
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  kpgArgvFree(count, files);
  return 0;
}

char *kvconDecodeName(char *text) {
  if (!text) return text;
  char *out = text;
  for (const char *in = text; *in;) {
    if (*in != '@') {
      *out++ = *in++;
      continue;
    }
    if (in[1] == '@' || in[1] == '_') {
      *out++ = in[1] == '@' ? '@' : ' ';
      in += 2;
      continue;
    }
    unsigned unit = 0;
    int length = escapeAt(in, unit);
    if (length == 0) {
      *out++ = *in++;
      continue;
    }
    char encoded[8];
    int n = kpgCharSetEncodeChar(kpgCharSetGetSystem(), static_cast<kpgWchar>(unit), encoded);
    if (n < 0 || n > length) {
      kpgError(13033, 1, "Failed to decode the escape %.*s\n", length, in);
      *out++ = *in++;
      continue;
    }
    std::memcpy(out, encoded, static_cast<size_t>(n));
    out += n;
    in += length;
  }
  *out = '\0';
  return text;
}

char *kvconContentServiceName(const char *path) {
  if (!path || !ikvconSet.contentService) return kpgStrdup(path);
  std::string name = kpgFileNameGetBase(path);
  size_t dot = name.rfind('.');
  // A version number as the extension ("part.CATPart.3") is not part of the name.
  if (dot != std::string::npos && std::isdigit(static_cast<unsigned char>(name[dot + 1])))
    name.erase(dot);
  return kpgStrdup(name.c_str());
}

void kvconJobValuesFree(void) {
  ikvconJobFileValuesClear();
  kvconSetOutputFile(nullptr);
  if (ikvconSet.runMode == 3) {
    ikvconSetText(&ikvconSet.outputPath, nullptr);
    ikvconSetText(&ikvconSet.outputName, nullptr);
  }
}

int kvconOpenLog(const char *path, int mode) {
  int result = kpgLogOpen(path, mode);
  if (result != 0) return result;
  int console = kpgMessage.console;
  kpgMessage.console = -1; // the banner goes into the log only
  kvconPrintBanner();
  kpgMessage.console = console;
  return 0;
}

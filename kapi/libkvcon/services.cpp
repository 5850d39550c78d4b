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

int kvconResetWordsSplit(const char *text, char ***words) {
  std::vector<std::string> found;
  std::string copy = text ? text : "";
  for (size_t at = 0; at < copy.size();) {
    size_t end = copy.find(' ', at);
    if (end == std::string::npos) end = copy.size();
    std::string word = copy.substr(at, end - at);
    at = end + 1;
    if (!word.empty() && word.back() == '\n') word.pop_back();
    if (word.empty()) continue;
    if (word == "-includeLogs") {
      ikvconSet.includeLogs = 1;
      word = "@debug_options.txt";
    }
    found.push_back(word);
  }
  ikvconSet.noIncludeLogs = !ikvconSet.includeLogs;
  auto *list = static_cast<char **>(kpgCalloc(found.size() + 1, sizeof(char *)));
  for (size_t i = 0; i < found.size(); i++) list[i] = kpgStrdup(found[i].c_str());
  if (words)
    *words = list;
  else
    kpgStringArrayFree(static_cast<int>(found.size()), list);
  return static_cast<int>(found.size());
}

int kvconWorkerReset(const char *text) {
  kpgMonitorRestoreFlags();
  kpgMessageRestoreSettings();
  ikvconSet.includeLogs = 0;
  char **words = nullptr;
  int wordCount = kvconResetWordsSplit(text, &words);
  int count = 0;
  char **files = nullptr;
  char *first = nullptr, *second = nullptr;
  const kpgOption *table = kvconOptionTable();
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  for (;;) {
    int id = kpgOptionsParse(wordCount, words, nullptr, table, &count, &files, &first, &second);
    if (id <= 0 || !applyResetOption(id, first, second)) break;
  }
  kpgOptionsParse(0, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &second);
  kpgArgvFree(count, files);
  kpgStringArrayFree(wordCount, words);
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
      if (length == 3)
        kpgError(13033, 1, "Cannot decode '@%c%c' to System character set\n", in[1], in[2]);
      else
        kpgError(13033, 1, "Cannot decode '@%c%c%c%c' to System character set\n", in[1], in[2],
                 in[3], in[4]);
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

namespace {

// The content service's allowed list, read on first use and kept.
struct AllowedList {
  bool read = false;
  std::string text;
};
AllowedList allowedList;

// The filter key of a file name: its extension, or for a version number as
// extension the one before it followed by ".[0-9]"; false without extension.
bool allowedKey(const char *name, std::string &key) {
  std::string base = kpgFileNameGetBase(name);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  key = base.substr(dot + 1);
  if (!key.empty() && std::isdigit(static_cast<unsigned char>(key[0]))) {
    base.erase(dot);
    size_t before = base.rfind('.');
    key = (before == std::string::npos ? std::string() : base.substr(before + 1)) + ".[0-9]";
  }
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

} // namespace

bool kvconFileAllowed(const char *name) {
  if (!ikvconSet.contentService || !name) return true;
  if (!allowedList.read) {
    char *text = kpgAllowedListRead(ikvconSet.contentServiceName);
    if (!text) return true; // tried again for the next file
    allowedList.text = text;
    allowedList.read = true;
    std::free(text);
  }
  std::string key;
  if (!allowedKey(name, key)) return false;
  if (key.empty()) return true;
  // A key counts only as a whole entry of the list: at the start of a line,
  // ending at the line's end or before a further extension.
  const std::string &list = allowedList.text;
  for (size_t at = list.find(key); at != std::string::npos; at = list.find(key, at + 1)) {
    size_t end = at + key.size();
    bool starts = at == 0 || list[at - 1] == '\n';
    bool ends = end == list.size() || list[end] == '\n' || list[end] == '.';
    if (starts && ends) return true;
  }
  return false;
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

// Workspace texts of data-management jobs: links to packaged workspaces that
// are downloaded with "curl.exe" and unpacked beside the job file, the
// request text that names a packaged workspace with its password, and the
// masking that keeps the password out of every log and message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"

namespace {

// Looked up by ikvconFindProgram and also passed into the error and monitor texts, so messages
// name the same program that was searched for.
constexpr char kCurl[] = "curl.exe";
constexpr uint32_t kProgramTopicDownload = 0x80;
constexpr int kAttempts = 3;
constexpr double kRetryWait = 5;
// The password base is shared with the data-management server: it is a
// setting of the installation, never a text of the program.
constexpr char kPasswordBase[] = "QXLENS_PWS_PASSWORD_BASE";
// The length the setting must have, and at the same time the highest password index: an index is
// the position in the base at which the password starts.
constexpr size_t kPasswordBaseLength = 14;

// Lets the entry points take null pointers: null becomes an empty string, which the callers then
// treat as nothing found.
std::string text(const char *value) { return value ? value : ""; }

void programMonitor(const char *format, const char *value = "") {
  if (kpgMonitorOn(1, kProgramTopicDownload)) kpgMonitorPrint(1, format, value);
}

bool beginsNoCase(const std::string &textValue, const char *start) {
  return kpgStrnicmp(textValue.c_str(), start, static_cast<int>(std::strlen(start))) == 0;
}

// The split hands over an allocated directory part, which is copied and freed here. Callers append
// a file name directly to the result, so they rely on it ending with its separator.
std::string directoryOf(const char *path) {
  char *directory = nullptr;
  kpgFileNameSplit(path, &directory, nullptr, nullptr);
  std::string result = text(directory);
  std::free(directory);
  return result;
}

// One run of the download program; -1 when it cannot be found.
int runCurl(const std::string &url, const std::string &output, bool verbose) {
  programMonitor("Downloading input using cURL\n");
  char *program = ikvconFindProgram(kCurl);
  if (!program) {
    kpgError(13052, 1, "Failed to find %s - cannot download pws for publishing\n", kCurl);
    return -1;
  }
  // The program path is the first word because argv[0] names the program itself.
  std::vector<std::string> words{program};
  if (verbose) words.emplace_back("-v");
  words.insert(words.end(), {url, "-o", output});
  std::vector<char *> argv;
  // The pointers are taken after the last word is in place: growing the vector later would move
  // the strings and leave argv pointing at old storage.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (kpgMonitorOn(1, kProgramTopicDownload)) {
    char *joined = kvconCommandLineJoin(argv.data());
    kpgMonitorPrint(1, "Using %s command is %s\n", kCurl, joined);
    std::free(joined);
  }
  // The words go over as an array rather than one joined line; the joined form above exists for
  // the monitor text and is freed at once.
  kvconProgram *started = kvconProgramStart(program, argv.data(), nullptr, -1);
  if (!started) {
    kpgError(13052, 1, "Failed to run %s process\n", program);
  } else {
    // The output lines are read and dropped. Reading until the negative result keeps the
    // download's pipe drained and ticks the progress while it runs.
    char line[1024];
    while (kvconProgramReadLine(started, line, sizeof line, 0) >= 0) kvconProgressTick();
    kvconProgramClose(started);
  }
  std::free(program);
  return 0;
}

// The unpacked ".pws" file of the archive followed by the link's ":pws:" part.
char *unpackWorkspace(const std::string &archive, const std::string &decoded) {
  std::string directory = directoryOf(archive.c_str());
  char **written = nullptr;
  int count = 0;
  kfuZipExtract(archive.c_str(), directory.empty() ? "." : directory.c_str(), "pws", &written,
                &count);
  IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Files extracted %d\n", count);
  // Stays null when no ".pws" name was written, when that name has no slash, or when the link has
  // no ":pws:" part.
  char *result = nullptr;
  for (int i = 0; i < count; i++) {
    // The first name containing ".pws" decides the result: the loop ends after it, even if no
    // workspace text could be built from it.
    if (!std::strstr(written[i], ".pws")) continue;
    const char *slash = std::strrchr(written[i], '/');
    size_t marker = decoded.find(":pws:");
    if (slash && marker != std::string::npos) {
      // The written name "out/a.pws" and a link ending in "job.zip:pws:x" give "a.pws:pws:x": the
      // directory is dropped and the marker kept.
      std::string workspace = std::string(slash + 1) + decoded.substr(marker);
      result = kpgStringUTF8ToSystem(workspace.c_str());
    }
    break;
  }
  kpgStringArrayFree(count, written);
  return result;
}

} // namespace

// Copies the text up to and including the first ":passwd:" and puts "***" for all that follows, so
// later fields disappear too: "a.pws:passwd:7:x" becomes "a.pws:passwd:***". Null gives an empty
// text, and a result longer than the buffer is cut but stays terminated.
void kvconMaskPassword(const char *workspace, char *out, size_t size) {
  if (!out || size == 0) return;
  std::string value = workspace ? workspace : "";
  static const char marker[] = ":passwd:";
  size_t at = value.find(marker);
  if (at != std::string::npos) value = value.substr(0, at + sizeof marker - 1) + "***";
  std::snprintf(out, size, "%s", value.c_str());
}

// The password is the tail of the base from the index on: index 0 gives all 14 characters, index 3
// the last 11. The pointer leads into a static string that the next call rewrites, so copy the
// text before asking again.
const char *kvconGetWorkspacePassword(int index) {
  if (index < 0 || index > static_cast<int>(kPasswordBaseLength)) return nullptr;
  static std::string base;
  const char *setting = kpgGetenv(kPasswordBase);
  base = text(setting);
  if (base.size() != kPasswordBaseLength) {
    // Index 14 names the empty tail, which does not depend on the setting's characters, so it is
    // answered before the error is raised.
    if (index == static_cast<int>(kPasswordBaseLength)) return "";
    kpgError(13052, 1, "The workspace password base %s is not set to %zu characters\n",
             kPasswordBase, kPasswordBaseLength);
    return nullptr;
  }
  return base.c_str() + index;
}

// Cuts the link after its first ".zip" and takes what follows the last slash: "dir/job.zip?x=1"
// gives "job.zip", put in the job file's directory. Null means no ".zip" or no job file. The
// caller frees the result.
char *kvconZipPathFromUrl(const char *url) {
  std::string link = text(url);
  size_t zip = link.find(".zip");
  const char *jobFile = ikvconJobFile.path;
  if (zip == std::string::npos || !jobFile[0]) return nullptr;
  link.erase(zip + 4);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole link is the name.
  std::string name = link.substr(link.rfind('/') + 1);
  // The name becomes a file beside the job file and nothing else.
  if (name.empty() || name.find('\\') != std::string::npos) return nullptr;
  std::string path = directoryOf(jobFile) + name;
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Extracted zip path from URL %s\n", path.c_str());
  return kpgStrdup(path.c_str());
}

// A result of 0 says that the program was found, not that a file arrived; kvconWorkspaceDownload
// therefore looks for the file itself.
int kvconCurlDownload(const char *url, const char *output, int verbose) {
  return runCurl(text(url), text(output), verbose != 0);
}

char *kvconWorkspaceDownload(const char *workspace) {
  std::string value = text(workspace);
  if (!ikvconSet.contentService ||
      (value.find("https:") == std::string::npos && value.find("file:") == std::string::npos))
    return nullptr;
  std::vector<char> buffer(value.size() + 1);
  // Decoding comes before any cutting, because an escaped character in the link would otherwise
  // reach the download program in its escaped form.
  if (!kfuXmlDecodeString(value.c_str(), buffer.data(), static_cast<int>(buffer.size()))) {
    kpgError(13054, 1, "Failed to parse follower url\n");
    ikvconServerSend("$ERROR$ Failed to parse follower url\n");
    return nullptr;
  }
  std::string decoded = buffer.data();
  // With no ":pws:" the find gives npos and the whole text is the link.
  std::string url = decoded.substr(0, decoded.find(":pws:"));
  programMonitor("Extracting Name from URL\n");
  // The link is a word of the download program's command line: one that
  // does not begin with its scheme could be read as an option.
  if (!beginsNoCase(url, "https:") && !beginsNoCase(url, "file:")) {
    kpgError(13054, 1, "Workspace link does not begin with https: or file: - not downloaded\n");
    return nullptr;
  }
  char *zip = kvconZipPathFromUrl(url.c_str());
  std::string archive = text(zip);
  std::free(zip);
  if (archive.empty()) return nullptr;
  // Up to three runs with two waits between them. The archive's presence decides success, and runs
  // after the first are verbose so that the monitor command shows the repeat.
  for (int attempt = 1; attempt <= kAttempts; attempt++) {
    runCurl(url, archive, attempt > 1);
    if (kpgFileExists(archive.c_str())) {
      programMonitor("Downloaded zip %s from URL successfully\n", archive.c_str());
      return unpackWorkspace(archive, decoded);
    }
    if (attempt < kAttempts) kpgSleep(kRetryWait);
  }
  return nullptr;
}

// Builds the request from the parts that are given. "a.pws:passwd:3" becomes :pwspath: with the
// quoted path beside the job file, then :passwd: with the base's tail from position 3. The result
// holds the password in clear, so pass it through kvconMaskPassword before printing it. The caller
// frees it.
char *kvconPwsWorkspaceName(const char *model, char *workspace, const char *part,
                            const char *form) {
  if (!model && !workspace && !part && !form) return nullptr;
  std::string request;
  if (model) request += "filename:" + std::string(model);
  if (workspace) {
    std::vector<std::string> fields;
    // strtok writes terminators into the caller's workspace text, so that text is no longer whole
    // afterwards. Empty fields between two colons are skipped.
    for (char *field = std::strtok(workspace, ":"); field; field = std::strtok(nullptr, ":"))
      fields.emplace_back(field);
    std::string pws;
    const char *password = nullptr;
    for (size_t i = 0; i < fields.size(); i++) {
      if (fields[i].find(".pws") != std::string::npos) pws = fields[i];
      if (fields[i].find("passwd") == std::string::npos || i + 1 >= fields.size()) continue;
      const std::string &index = fields[i + 1];
      // At most two digits keeps atoi within 0 to 99; kvconGetWorkspacePassword then refuses what
      // lies above 14.
      bool digits = !index.empty() && index.size() <= 2 &&
                    index.find_first_not_of("0123456789") == std::string::npos;
      password = digits ? kvconGetWorkspacePassword(std::atoi(index.c_str())) : nullptr;
    }
    if (pws.empty() || !password) {
      kpgError(13054, 1,
               "Packaged workspace has no .pws file or no valid password index - no request\n");
      return nullptr;
    }
    std::string directory = directoryOf(ikvconJobFile.path);
    // The slashes are turned inside the string's own buffer, which works because the length stays
    // the same.
    kpgFileNameToBackslash(directory.data());
    request += ":pwspath:\"" + directory + pws + "\":passwd:" + password;
  }
  if (part) request += ":Part:" + std::string(part);
  if (form) request += ":Form:" + std::string(form);
  return kpgStrdup(request.c_str());
}

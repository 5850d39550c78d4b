// The frame's process-wide values read and set by the translator, the
// output-file object and the other frame parts, and the few services that
// only wrap other parts: quick set-up, option look-up, the job's client
// configuration and its input file list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"

namespace {

// Private to this file: reached from outside through kvconGetSpareValue and kvconSetSpareValue.
int spareValue = 0;

std::string text(const char *value) { return value ? value : ""; }

// The pieces of the text between double quotes, empty pieces left out.
std::vector<std::string> quotedPieces(const std::string &content) {
  // Keys, values and the punctuation between them all become pieces. The text {"a":"A1","c":"C1"}
  // gives {, a, :, A1, a comma, c, :, C1 and }, so the first value is piece 3 and the second is
  // piece 7.
  std::vector<std::string> pieces;
  size_t at = 0;
  // The test lets the position equal the size: that last pass finds no quote, adds nothing and
  // moves past the end. Empty content therefore takes one pass and gives no pieces.
  while (at <= content.size()) {
    size_t end = content.find('"', at);
    if (end == std::string::npos) end = content.size();
    if (end > at) pieces.push_back(content.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

} // namespace

int kvconGetExitCommandCount(void) { return ikvconProto.exitCommandCount; }
void kvconSetExitCommandCount(int count) { ikvconProto.exitCommandCount = count; }
int kvconGetFileKind(void) { return ikvconSet.fileKind; }
void kvconSetFileKind(int kind) { ikvconSet.fileKind = kind; }
int kvconGetInputCadType(void) { return ikvconSet.inputCadType; }
void kvconSetInputCadType(int type) { ikvconSet.inputCadType = type; }
int kvconGetCreateDummy(void) { return ikvconJobFile.createDummy; }
int kvconJobHandlerRan(void) { return ikvconJobFile.handlerRan; }
int kvconGetFailedJobCount(void) { return ikvconSet.failureCount; }
void kvconSetFailedJobCount(int count) { ikvconSet.failureCount = count; }
int kvconIsInitialised(void) { return ikvconSet.initialised; }
int kvconGetSpareValue(void) { return spareValue; }
void kvconSetSpareValue(int value) { spareValue = value; }

// Hands out the stored array itself, not a copy, so it stays the property of ikvconSet. A null
// argument asks for the count alone.
int kvconGetPackageList(char ***packages) {
  if (packages) *packages = ikvconSet.packages;
  return ikvconSet.packageCount;
}

int kvconOptionFind(int id) {
  // A row of type 0 ends the table and is not compared itself. A null table finds nothing.
  for (const kpgOption *row = kvconOptionTable(); row && row->type != 0; row++)
    if (row->id == id) return 1;
  return 0;
}

void kvconRestoreMessageSettings(void) { kpgMessageRestoreSettings(); }

// With words, the file list the parser returns is released at once, so the caller gets no file
// names. Without them, the kit is registered and run mode 1 set up here. Both ways return 1.
int kvconQuickInit(int count, char **words) {
  if (count > 0 && words) {
    char **files = nullptr;
    int found = kvconParseCommandLine(count, words, 0, &files);
    kpgArgvFree(found, files);
    return 1;
  }
  kpgLibraryRegister();
  ikvconSet.runMode = 1;
  kpgMessageSetConsole(0);
  kvconInstallSignalHandlers();
  return 1;
}

// The result has two meanings. When either QXLENS variable is set, 1 says that the file's ids
// differ from the running ones. When neither is set, 1 says that the file held both ids. An
// unreadable file gives 0 and leaves both outputs null.
int kvconReadClientConfig(const char *path, char **applicationId, char **clientId) {
  if (applicationId) *applicationId = nullptr;
  if (clientId) *clientId = nullptr;
  FILE *in = path ? kpgFopen(path, "r") : nullptr;
  if (!in) return 0;
  std::string content;
  long length = std::fseek(in, 0, SEEK_END) == 0 ? std::ftell(in) : -1;
  std::rewind(in);
  if (length > 0) {
    content.resize(static_cast<size_t>(length));
    // Shrinks the text to the bytes really read, which lets the check below recognise a short read
    // by comparing with the length.
    content.resize(std::fread(content.data(), 1, content.size(), in));
  }
  std::fclose(in);
  if (length < 0 || static_cast<long>(content.size()) < length) {
    IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Failed to read file %s\n", path);
    return 0;
  }
  std::vector<std::string> pieces = quotedPieces(content);
  // Values are picked by position, not by key, so the file must list the application id first and
  // the client id second.
  std::string application = pieces.size() > 3 ? pieces[3] : "";
  std::string client = pieces.size() > 7 ? pieces[7] : "";
  if (applicationId && pieces.size() > 3) *applicationId = kpgStrdup(application.c_str());
  if (clientId && pieces.size() > 7) *clientId = kpgStrdup(client.c_str());
  const char *runningApplication = kpgGetenv("QXLENS_HNQ_APPID");
  std::string runningApp = text(runningApplication);
  const char *runningClientId = kpgGetenv("QXLENS_HNQ_CLIENTID");
  // An unset variable counts as an empty text. With only the application variable set to A1, a
  // file holding A1 and C1 still gives 1, because C1 differs from the empty client id.
  if (runningApplication || runningClientId)
    return application != runningApp || client != text(runningClientId) ? 1 : 0;
  return pieces.size() > 7 ? 1 : 0;
}

// Unpacks into the archive's own directory and reads the first extracted name that contains
// ".json"; later ones are ignored. Without such a name the result stays 0.
int kvconZipReadClientConfig(const char *path, char **applicationId, char **clientId) {
  if (applicationId) *applicationId = nullptr;
  if (clientId) *clientId = nullptr;
  if (!path || !std::strstr(path, ".zip")) return 0;
  std::string directory = path;
  size_t slash = directory.rfind('/');
  // "/tmp/cfg.zip" gives "/tmp", and a bare "cfg.zip" gives the current directory.
  directory = slash == std::string::npos ? "." : directory.substr(0, slash);
  char **extracted = nullptr;
  int count = 0;
  kfuZipExtract(path, directory.c_str(), "json", &extracted, &count);
  int result = 0;
  for (int i = 0; i < count; i++) {
    if (!std::strstr(extracted[i], ".json")) continue;
    result = kvconReadClientConfig(extracted[i], applicationId, clientId);
    break;
  }
  kpgStringArrayFree(count, extracted);
  return result;
}

void kvconReadInputFileList(int *count, char ***list, const char *path) {
  // Without a path, count and list keep whatever the caller put there.
  if (!path) return;
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Getting Input file list from xml file : %s \n", path);
  kvconXmlReadFileList(count, list, path);
}

// The texture file wins: when both sources are set, the update file is not read. A null file, or
// no source with both its switch and its path, gives -1.
int kvconApplyUpdateXml(kvfFile *file) {
  if (!file) return -1;
  if (ikvconSet.textureXml && ikvconSet.textureXmlPath) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Reading QXI for texture info from Input xmlpath: %s \n",
                   ikvconSet.textureXmlPath);
    return kvconXmlReadUpdateXMLFile(file, ikvconSet.textureXmlPath);
  }
  if (ikvconSet.updateXml && ikvconSet.updateXmlPath) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Reading update info from Input xmlpath: %s \n",
                   ikvconSet.updateXmlPath);
    return kvconXmlReadUpdateXMLFile(file, ikvconSet.updateXmlPath);
  }
  return -1;
}

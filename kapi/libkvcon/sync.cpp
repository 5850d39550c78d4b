// Model sync: models of a data-management workspace fetched before their
// conversion, through the workgroup manager's file-sync library loaded at
// run time (access method 3), or left to the translator (2), or refused (1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvcon.h"
#include "kpg.h"
#include "krcp.h"
#include "kso.h"
#include "kvf.h"

namespace {

// The one library result that makes restartOnRequest ask for a server restart; other failures are
// only reported.
constexpr int kRestart = -100;
// Given out as the workspace when the library returned a handle for the fetched model.
constexpr char kInternalWorkspace[] = ":QXLENS_INTERNAL:";

// The first four addresses are required and bindEntries fails without them. The other four stay
// null when the library lacks the symbol, so each use must test them first.
struct SyncEntries {
  kvconSyncInitialize initialize = nullptr;
  kvconSyncFetch syncModel = nullptr;
  kvconSyncCall cleanModel = nullptr;
  kvconSyncCall terminate = nullptr;
  kvconSyncFetch syncModelPws = nullptr;
  kvconSyncFetch syncModelNoDependents = nullptr;
  kvconSyncFetchAll syncModels = nullptr;
  kvconSyncUseUtf8 useUtf8 = nullptr;
};

// One state for the whole process. kvconSyncLibraryTerminate resets the method, the library, the
// connection, the entries and the open mark, while the recipe settings and the initialisation
// argument stay until they are set again.
struct SyncState {
  // 0 means not chosen yet: the next kvconSyncModel then reads the recipe.
  int method = 0;
  ksoFile *library = nullptr;
  // Filled by Worker_initialize and passed to the later fetch, clean and terminate calls.
  void *connection = nullptr;
  int version = 0;
  int cadHandleSupported = 0;
  // 1 when the library takes UTF-8 paths, 0 when it does not or was not asked. For other values
  // libraryTurn decides by the system language.
  int encoding = 0;
  void *initArgument = nullptr;
  // Set after a successful fetch and cleared by kvconSyncFileClose, which does nothing while it is
  // 0.
  int fileOpen = 0;
  int useHelperRestart = 1;
  SyncEntries entries;
};

SyncState sync;

std::string text(const char *value) { return value ? value : ""; }

int recipeInt(krcpFile *recipe, const char *key, int fallback) {
  return recipe ? krcpNodeGetInt(recipe->adapterNode, key, fallback) : fallback;
}

const char *recipeString(krcpFile *recipe, const char *key) {
  const char *value = recipe ? krcpNodeGetString(recipe->adapterNode, key, nullptr) : nullptr;
  // An empty text counts as a missing key, so callers need to test for null only.
  return value && *value ? value : nullptr;
}

void serverError(const char *prefix, const std::string &message) {
  // Prefix "ERROR: " and message "no access" go out as "$MSG$ ERROR: no access" with a line end.
  std::string line = std::string("$MSG$ ") + prefix + message + "\n";
  kvconServerWrite(static_cast<int>(line.size()), line.c_str());
}

// The library's own message after a failure, to the server and the console.
void libraryFailure(const char *message) {
  // An error level below 1 silences both outputs, as does an empty message.
  if (!message || !*message || kpgMessage.errorLevel < 1) return;
  serverError("HXBR ERROR: ", message);
  kpgPrint("HXBR ERROR: %s\n", message);
}

// A failure the library marks for a restart goes to the helper when the
// recipe allows it.
void restartOnRequest(int result) {
  if (result != kRestart || !sync.useHelperRestart) return;
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Server restarting for HXBR error %d\n", result);
  kvconServerRestart();
}

void closeLibrary() {
  if (sync.library) ksoFileClose(sync.library);
  sync.library = nullptr;
  // The addresses point into the library just closed, so they are dropped with it. The connection
  // is left to the caller to clear.
  sync.entries = SyncEntries();
}

template <typename Entry>
Entry bind(const char *name) {
  // The cast checks nothing: the entry type given must match the real signature of the named
  // symbol. A missing symbol is passed on as the look-up returned it, which bindEntries tests for
  // null.
  return reinterpret_cast<Entry>(ksoFileGetSymbolAddress(sync.library, name));
}

bool bindEntries() {
  SyncEntries &e = sync.entries;
  e.initialize = bind<kvconSyncInitialize>("Worker_initialize");
  e.syncModel = bind<kvconSyncFetch>("Worker_sync_model");
  e.cleanModel = bind<kvconSyncCall>("Worker_clean_model");
  e.terminate = bind<kvconSyncCall>("Worker_terminate");
  if (!e.initialize || !e.syncModel || !e.cleanModel || !e.terminate) return false;
  e.syncModelPws = bind<kvconSyncFetch>("Worker_sync_model_pws");
  e.syncModelNoDependents = bind<kvconSyncFetch>("Worker_sync_model_nodependents");
  e.syncModels = bind<kvconSyncFetchAll>("Worker_sync_models");
  e.useUtf8 = bind<kvconSyncUseUtf8>("Worker_use_utf8_encoding");
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE,
                 "Function address Worker_sync_model, Worker_sync_model_nodependents, "
                 "Worker_sync_models : [%p], [%p], [%p]\n",
                 reinterpret_cast<void *>(e.syncModel),
                 reinterpret_cast<void *>(e.syncModelNoDependents),
                 reinterpret_cast<void *>(e.syncModels));
  if (e.syncModelPws)
    IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Function address Worker_sync_model_pws : [%p]\n",
                   reinterpret_cast<void *>(e.syncModelPws));
  return true;
}

// The library's path: its name in the workgroup manager's installation, or
// an empty text after the message.
std::string libraryPath(const char *name) {
  const char *home = kpgGetenv("ZMB_XBR_HOME");
  if (!home || !*home) {
    kpgError(13027, 1,
             "Environment variable ZMB_XBR_HOME not set - please check HXBR configuration\n");
    return std::string();
  }
  std::string joined = home;
  kpgFileNameToSlash(joined.data());
  // The variable was found non-empty above, so there is a last character to look at. "/opt/xbr"
  // and "sync.dll" join to "/opt/xbr/sync.dll" before the correction.
  if (joined.back() != '/') joined += '/';
  char *corrected = kpgFileNameCorrect((joined + name).c_str());
  std::string path = text(corrected);
  std::free(corrected);
  return path;
}

// Worker_initialize and the version check: 0, or -1 with the library closed.
int initializeLibrary(krcpFile *recipe, int versionMax, const char *logName) {
  // Goes in as the log name and may come back as the library's own text. Comparing the pointer
  // with logName afterwards tells the two apart, so the log name is not printed as a library
  // message.
  const char *message = logName;
  int result = sync.entries.initialize(versionMax, sync.initArgument, &sync.connection, &message);
  // A result of 1 or more is the library's version; anything lower is a failure. The library's
  // message is reported before the library is closed, because its text may live inside it.
  if (result < 1) {
    kpgError(13029, 1, "Initialization of HXBR worker failed (%d)\n", result);
    libraryFailure(message != logName ? message : nullptr);
    closeLibrary();
    sync.connection = nullptr;
    restartOnRequest(result);
    return -1;
  }
  // With HXBRVersionMin at 3, a library that answers 2 is initialised but refused.
  int versionMin = recipeInt(recipe, "HXBRVersionMin", 1);
  if (result < versionMin) {
    kpgError(13030, 1, "Incompatible HXBR worker version (%d), at least version %d required.\n",
             result, versionMin);
    const char *ignored = nullptr;
    // Terminate has to come before closeLibrary, which unloads the code behind this entry and
    // clears its address.
    sync.entries.terminate(sync.connection, &ignored);
    sync.connection = nullptr;
    closeLibrary();
    return -1;
  }
  sync.version = result;
  // Ends the stage started by kvconSyncLibraryLoad. On the failure paths above, the loader ends it
  // instead.
  kvconStageComplete();
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "HXBR file sync version %d\n", result);
  if (message && message != logName && *message) kpgPrint("HXBR Log: %s\n", message);
  return 0;
}

void askEncoding() {
  sync.encoding = 0;
  // Without the entry, or when the kit is not in UTF-8 mode, the encoding stays 0; libraryTurn
  // then changes no path as long as the kit stays out of that mode.
  if (!sync.entries.useUtf8 || !kpgIsUTF8()) return;
  unsigned char flag = 1;
  sync.encoding = sync.entries.useUtf8(&flag);
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "HXBR worker returned support for UTF8 Encoding %s\n",
                 sync.encoding == 1 ? "TRUE" : "FALSE");
}

// ---- paths between the frame and the library ------------------------------

// Whether a path changes its encoding between the frame and the library, and
// which way: UTF-8 on the library's side when it takes UTF-8 paths and the
// kit is not in UTF-8 mode; the system code page on it when it does not and
// the kit is; otherwise the code page when the system language is English.
enum class Turn { NONE, TO_UTF8, TO_SYSTEM };

// The mode is asked again for each path, so a change of the kit's mode after loading takes effect
// at once. With encoding 0 and the kit in UTF-8 mode, toLibrary goes to the code page and
// fromLibrary back to UTF-8.
Turn libraryTurn() {
  if (sync.encoding == 1) return kpgIsUTF8() ? Turn::NONE : Turn::TO_UTF8;
  if (sync.encoding == 0) return kpgIsUTF8() ? Turn::TO_SYSTEM : Turn::NONE;
  return kpgLanguageIsEnglish() ? Turn::TO_SYSTEM : Turn::NONE;
}

std::string converted(const char *path, Turn turn) {
  if (!path) return std::string();
  const char *result = turn == Turn::TO_UTF8     ? kpgStringSystemToUTF8Temp(path)
                       : turn == Turn::TO_SYSTEM ? kpgStringUTF8ToSystemTemp(path)
                                                 : path;
  // When a conversion gives null, the path is passed on unchanged. The copy frees the result from
  // the lifetime of the converter's buffer.
  return text(result ? result : path);
}

std::string toLibrary(const char *path) { return converted(path, libraryTurn()); }

// The reverse of toLibrary.
std::string fromLibrary(const char *path) {
  Turn turn = libraryTurn();
  return converted(path, turn == Turn::TO_UTF8     ? Turn::TO_SYSTEM
                         : turn == Turn::TO_SYSTEM ? Turn::TO_UTF8
                                                   : Turn::NONE);
}

// Takes a name already converted by toLibrary. A null from the kit becomes an empty request.
std::string workspaceRequest(const std::string &name, const char *workspace, const char *part,
                             const char *form) {
  char *request = kpgWorkspaceNameCreate(name.c_str(), nullptr, workspace, part, form);
  std::string result = text(request);
  std::free(request);
  return result;
}

// The copy the monitor lines print in place of the request, which may carry a password. The buffer
// has eight bytes more than the request's length.
std::string maskedRequest(const std::string &request) {
  std::vector<char> masked(request.size() + 8);
  kvconMaskPassword(request.c_str(), masked.data(), masked.size());
  return masked.data();
}

// ---- fetching --------------------------------------------------------------

// One fetch's outcome: the library's result, fetched path, handle and message.
struct Fetched {
  // Starts as a failure, since anything below 1 counts as one: a route that calls no entry is
  // reported like a failed fetch.
  int result = -1;
  // Points either at text of the library or into ownPath. A copied Fetched would still point into
  // the first one's ownPath, so it is passed by reference.
  const char *path = nullptr;
  void *handle = nullptr;
  const char *message = nullptr;
  std::string ownPath;        // a path of the frame's own (package sync)
  std::string failedDocument; // the document whose fetch failed
};

// The name serves the monitor lines only; the entry decides what is called. A null handle pointer
// tells the library that no handle is wanted.
int callFetch(kvconSyncFetch entry, const char *name, const std::string &request, Fetched &out,
              void **handle) {
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "\n%s : Enter\n", name);
  out.result = entry(request.c_str(), &out.path, handle, sync.connection, &out.message);
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "%s : Exit\n", name);
  return out.result;
}

// The directory of the job's documents list.
std::string packageListPath() {
  kvconJob *job = kvconJobGetCurrent();
  // The current job's directory comes first, then the general output path. "/out" gives
  // "/out/pkgsync"; with neither set, the result is the relative name "pkgsync".
  const char *output = job && job->outputDirectory ? job->outputDirectory : ikvconSet.outputPath;
  std::string path = text(output);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + "pkgsync";
}

// A document name goes into a request and a copy: a name that could reach
// outside the directories (a separator or "..") is refused.
bool plainDocumentName(const char *name) {
  if (!name || !*name || std::strcmp(name, ".") == 0) return false;
  // "gear.asm" passes, while "sub/gear.asm", "c:gear" and also "gear..asm" are refused, as two
  // dots count anywhere in the name.
  return std::strpbrk(name, "/\\:") == nullptr && std::strstr(name, "..") == nullptr;
}

// Owns the name array and frees it when it leaves scope. Hand it on by reference: a copy would
// free the same array again.
struct Documents {
  char **names = nullptr;
  int count = 0;
  ~Documents() { kpgStringArrayFree(count, names); }
};

// The documents of "pkgsync": false after 13032 for a name that is refused.
bool readDocuments(Documents &documents) {
  kvconPackageSyncList(packageListPath().c_str(), &documents.names, &documents.count);
  // All names are checked before the first fetch, so one refused name stops the whole package. An
  // empty list passes.
  for (int i = 0; i < documents.count; i++)
    if (!plainDocumentName(documents.names[i])) {
      kpgError(13032, 1, "HXBR worker failed to sync file \"%s\"\n", documents.names[i]);
      kpgWarning(1, "Document name \"%s\" of the package list is not a plain file name\n",
                 documents.names[i]);
      return false;
    }
  return true;
}

// One library call fetches the whole package. It takes no handle, so out.handle stays null and the
// caller gets no internal workspace.
void fetchPackageAll(const std::string &request, Fetched &out) {
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "\nWorker_sync_models : Enter\n");
  Documents documents;
  if (readDocuments(documents)) {
    char **updateList = nullptr;
    const char *directory = nullptr;
    out.result = sync.entries.syncModels(request.c_str(), documents.names, documents.count,
                                         &updateList, &directory, sync.connection, &out.message);
    ikvconPackageSyncSetUpdateList(updateList, false);
    if (directory) {
      // Converted here already; fetchSucceeded uses a filled ownPath as it stands and so does not
      // convert it twice.
      out.ownPath = fromLibrary(directory);
      out.path = out.ownPath.c_str();
    }
  } else {
    // 0 is a failure, but not the value that asks for a restart.
    out.result = 0;
  }
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Worker_sync_models : Exit\n");
}

// The source-output directory of a package fetched document by document,
// with a final "/", or an empty text after 13038.
std::string packageDirectory(krcpFile *recipe) {
  char *configured = kvfRecipeGetSourceOutputPath(recipe);
  std::string directory = text(configured);
  std::free(configured);
  // A configured path is returned as the recipe gives it; only without one is a temporary
  // directory made and created on disk.
  if (!directory.empty()) return directory;
  char *temporary = kpgFileNameCreateTempInTemp("qxa_src");
  if (!temporary) {
    kpgError(13038, 1, "Failed to create source output path.\n");
    return std::string();
  }
  directory = std::string(temporary) + "/";
  std::free(temporary);
  if (kpgFileNameCreatePath(directory.c_str(), 0) < 0) {
    kpgError(13038, 1, "Failed to create source output path \"%s\".\n", directory.c_str());
    return std::string();
  }
  return directory;
}

std::string directoryOf(const char *path) {
  std::string directory = text(path);
  kpgFileNameToSlash(directory.data());
  size_t slash = directory.rfind('/');
  // "/ws/a/gear.asm" gives "/ws/a/", and a name without a separator gives "./".
  return slash == std::string::npos ? std::string("./") : directory.substr(0, slash + 1);
}

// Each document fetched and copied in turn: the last fetch decides.
void fetchDocuments(const Documents &documents, const std::string &target, const char *workspace,
                    const char *part, const char *form, Fetched &out, void **handle) {
  for (int i = 0; i < documents.count; i++) {
    // Closes the document before this one, so that one fetch is open at a time. The last one stays
    // open for a later kvconSyncFileClose.
    if (i > 0) kvconSyncFileClose();
    std::string request = workspaceRequest(toLibrary(documents.names[i]), workspace, part, form);
    out.result =
        sync.entries.syncModel(request.c_str(), &out.path, handle, sync.connection, &out.message);
    // Stops at the first failure and keeps the document's name for the message. The sync directory
    // and the update list are then not set, though earlier documents have already been passed on
    // for copying.
    if (out.result < 1) {
      out.failedDocument = documents.names[i];
      return;
    }
    sync.fileOpen = 1;
    std::string fetched = fromLibrary(out.path);
    // The copy is made while the document is still open, before the next pass closes it.
    kvconPackageSyncFiles(directoryOf(fetched.c_str()).c_str(), target.c_str(), documents.names[i]);
  }
  // Reached only after each document has been fetched, so later steps do not see a partly filled
  // package as complete.
  ikvconPackageSyncSetDir(target.c_str());
  char **updateList = nullptr;
  kvconUpdateListFromSyncList(documents.names, documents.count, &updateList);
  kvconSetUpdateList(updateList);
}

void fetchPackageEach(krcpFile *recipe, const char *workspace, const char *part, const char *form,
                      Fetched &out, void **handle) {
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "\nWorker_sync_model : Enter\n");
  Documents documents;
  if (!readDocuments(documents)) {
    out.result = 0;
  } else if (documents.count > 0) {
    std::string target = packageDirectory(recipe);
    if (target.empty())
      out.result = 0;
    else
      fetchDocuments(documents, target, workspace, part, form, out, handle);
  }
  IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Worker_sync_model : Exit\n");
}

// The order of the tests sets the priority. Conversion type 3 goes without dependents even in
// package mode, but only if the library has that entry; otherwise the later tests apply. In
// package mode, one call for all documents is preferred to a call for each.
void fetchModel(krcpFile *recipe, const std::string &request, const char *workspace,
                const char *part, const char *form, Fetched &out, void **handle) {
  if (kvconGetConversionType() == 3 && sync.entries.syncModelNoDependents)
    callFetch(sync.entries.syncModelNoDependents, "Worker_sync_model_nodependents", request, out,
              handle);
  else if (kvconGetPackageSyncMode() && sync.entries.syncModels)
    fetchPackageAll(request, out);
  else if (kvconGetPackageSyncMode())
    fetchPackageEach(recipe, workspace, part, form, out, handle);
  else if (sync.entries.syncModel)
    callFetch(sync.entries.syncModel, "Worker_sync_model", request, out, handle);
}

int fetchFailed(const char *source, const Fetched &out) {
  // In a package fetched document by document, the message names the document that failed rather
  // than the package's source.
  const char *named = out.failedDocument.empty() ? source : out.failedDocument.c_str();
  kpgError(13032, 1, "HXBR worker failed to sync file \"%s\"\n", named ? named : "<NULL>");
  libraryFailure(out.message);
  // Comes last, so that both messages are out before a restart is asked for.
  restartOnRequest(out.result);
  return 0;
}

// Ends the stage, marks the file open and fills the outputs. Without a fetched path, the caller's
// own source name is given back as the input.
int fetchSucceeded(const char *source, const Fetched &out, char *localPath, char **outSource,
                   char **outWorkspace) {
  kvconStageComplete();
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Download complete, %d %d [%s]\n", out.result,
                 out.handle ? 1 : 0, out.path ? out.path : "<NULL>");
  if (out.message) IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "    %s\n", out.message);
  sync.fileOpen = 1;
  const char *input = source;
  if (out.path) {
    std::string fetched = out.ownPath.empty() ? fromLibrary(out.path) : out.ownPath;
    kpgFileNameToSlash(fetched.data());
    if (localPath) {
      // localPath must have room for KVF_NAME_SIZE bytes. A longer path is cut, and outSource then
      // receives the cut text too.
      std::snprintf(localPath, KVF_NAME_SIZE, "%s", fetched.c_str());
      input = localPath;
    } else {
      input = fetched.c_str();
    }
    // Must stay inside this block: without localPath, input points into the local string, which
    // ends with the block.
    if (outSource) *outSource = kpgStrdup(input);
  } else if (outSource) {
    *outSource = kpgStrdup(input);
  }
  // The handle itself goes out through outHandle; this text marks for the caller that there is
  // one.
  if (outWorkspace) *outWorkspace = out.handle ? kpgStrdup(kInternalWorkspace) : nullptr;
  return 1;
}

int syncThroughLibrary(krcpFile *recipe, const char *source, const char *workspace,
                       const char *part, const char *form, char *localPath, char **outSource,
                       char **outWorkspace, void **outHandle) {
  if (!sync.library) {
    // Forgetting the method makes the next kvconSyncModel read the recipe and try the load again.
    sync.method = 0;
    return kpgError(13031, 1, "HXBR worker not available, cannot access Hailmoor dataset.\n"), 0;
  }
  std::string path = toLibrary(source);
  // The text ":pws:" anywhere in the workspace switches to the import entry and to another form of
  // request.
  bool pws = workspace && std::strstr(workspace, ":pws:");
  if (pws)
    IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Importing PWS file %s in HXBR\n", path.c_str());
  else
    IKVCON_MONITOR(IKVCON_TOPIC_QUEUE, "Downloading HXBR file: %s\n", path.c_str());
  std::string request;
  if (pws) {
    // A copy, because kvconPwsWorkspaceName takes a writable text and the caller's workspace is
    // const.
    std::string fields = workspace;
    char *made = kvconPwsWorkspaceName(path.c_str(), fields.data(), part, form);
    request = text(made);
    std::free(made);
  } else {
    request = workspaceRequest(path, workspace, part, form);
  }
  Fetched out;
  // The library gets a place for a handle only when the recipe says handles are supported;
  // otherwise out.handle stays null.
  void **handle = sync.cadHandleSupported ? &out.handle : nullptr;
  if (outHandle) *outHandle = nullptr;
  std::string masked = maskedRequest(request);
  if (pws) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Importing PWS file: %s - %d\n", masked.c_str(),
                   handle ? 1 : 0);
    kvconStageStart(2, "Importing PWS file using HXBR");
    if (!sync.entries.syncModelPws) {
      kvconStageComplete();
      sync.method = 0;
      return kpgError(13066, 1, "Worker_sync_model_pws symbol not defined, cannot import PWS.\n"),
             0;
    }
    // An empty request calls nothing, and the result of -1 then leads to the failure branch below.
    if (!request.empty())
      callFetch(sync.entries.syncModelPws, "Worker_sync_model_pws", request, out, handle);
  } else {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Downloading HXBR file: %s - %d\n", masked.c_str(),
                   handle ? 1 : 0);
    kvconStageStart(2, "Downloading file using HXBR");
    fetchModel(recipe, request, workspace, part, form, out, handle);
  }
  if (out.result < 1) {
    // The stage ends here on failure; on success fetchSucceeded ends it, so each path closes it
    // once.
    kvconStageComplete();
    return fetchFailed(source, out);
  }
  if (outHandle) *outHandle = out.handle;
  return fetchSucceeded(source, out, localPath, outSource, outWorkspace);
}

// The method of the recipe, read when none is stored.
int chooseMethod(krcpFile *recipe) {
  // The recipe counts only while no method is stored: a different recipe later in the process
  // changes nothing until the method is back at 0.
  if (sync.method != 0) return sync.method;
  int method = recipeInt(recipe, "hailmoorMethod", 1);
  sync.method = method;
  switch (method) {
    case 1:
      break;
    case 2:
      IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Hailmoor access via adapter (%d)\n", method);
      break;
    case 3:
      // The load's result is not looked at here. A failed load leaves sync.library null, and
      // syncThroughLibrary reports that.
      kvconSyncLibraryLoad(recipe);
      break;
    default:
      kpgFatal("Hailmoor access method incorrectly configured (%d)\n", method);
  }
  return method;
}

int noAccess(const char *source) {
  char message[2048];
  // A long source name is cut to fit the buffer. The same text goes to the error output and, with
  // the "$MSG$" mark, to the server.
  std::snprintf(message, sizeof message,
                "No method of accessing Hailmoor dataset - cannot convert [%s]. Probably file sync "
                "is not enabled on worker side.",
                source ? source : "<NULL>");
  kpgError(13025, 1, "%s\n", message);
  serverError("ERROR: ", message);
  return 0;
}

} // namespace

// Goes from settings to path, file check, open, binding, initialisation and encoding, as each step
// needs the one before. Returns 0, or -1 after a message; on failure no library stays open.
int kvconSyncLibraryLoad(krcpFile *recipe) {
  const char *name = recipeString(recipe, "HXBRDllName");
  if (!name) return kpgError(13026, 1, "HXBR file sync DLL name has not been set.\n"), -1;
  // The highest version the frame accepts, handed to Worker_initialize; the lowest is checked
  // against its answer.
  int versionMax = recipeInt(recipe, "HXBRVersionMax", 1);
  sync.cadHandleSupported = recipeInt(recipe, "HXBRCadHandleSupported", 0);
  sync.useHelperRestart = recipeInt(recipe, "useHelperRestart", 1);
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Conversion Type 0x%x\n", kvconGetConversionType());
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Hailmoor access via HXBR (%d - %d,%d,%s)\n", sync.method,
                 versionMax, sync.cadHandleSupported, name);
  std::string path = libraryPath(name);
  if (path.empty()) return -1;
  // Null when no log file is set. Points into the kit's log path, so it is not freed here.
  const char *logName = kpgMessage.logPath ? kpgFileNameGetBase(kpgMessage.logPath) : nullptr;
  if (logName) kpgPrint("logString is %s\n", logName);
  if (!kpgFileExists(path.c_str())) {
    char message[2048];
    std::snprintf(message, sizeof message,
                  "Failed to find HXBR DLL \"%s\" - please check HXBR configuration\n",
                  path.c_str());
    std::string line = std::string("$MSG$ ERROR: ") + message;
    kvconServerWrite(static_cast<int>(line.size()), line.c_str());
    return kpgError(13034, 1, "%s\n", message), -1;
  }
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Loading HXBR DLL: %s\n", path.c_str());
  // From here on the stage must be ended on each way out. The failures above return before it
  // starts.
  kvconStageStart(2, "Initializing HXBR");
  ksoLibraryRegister();
  sync.library = ksoFileOpen(path.c_str(), 0);
  if (!sync.library) {
    kvconStageComplete();
    return kpgError(13028, 1, "Failed to load HXBR DLL \"%s\"\n", path.c_str()), -1;
  }
  if (!bindEntries()) {
    // Bound before anything is called, so a library without the required entries is closed without
    // a terminate call.
    kpgError(13029, 1, "HXBR worker interface missing in DLL \"%s\"\n", path.c_str());
    closeLibrary();
    kvconStageComplete();
    return -1;
  }
  if (initializeLibrary(recipe, versionMax, logName) < 0) {
    kvconStageComplete();
    return -1;
  }
  // Asked after the initialisation, once the version has been accepted.
  askEncoding();
  return 0;
}

// Returns 1 when the conversion can go on and 0 when it cannot. The outputs are cleared first, so
// with method 2, where nothing is fetched, they are null and the caller keeps its own source.
int kvconSyncModel(krcpFile *recipe, const char *source, const char *workspace, const char *part,
                   const char *form, char *localPath, char **outSource, char **outWorkspace,
                   void **outHandle) {
  if (outSource) *outSource = nullptr;
  if (outWorkspace) *outWorkspace = nullptr;
  if (outHandle) *outHandle = nullptr;
  switch (chooseMethod(recipe)) {
    case 2:
      return 1;
    case 3:
      return syncThroughLibrary(recipe, source, workspace, part, form, localPath, outSource,
                                outWorkspace, outHandle);
    default:
      return noAccess(source);
  }
}

void kvconSyncFileClose(void) {
  if (!sync.fileOpen) return;
  kvconStageStart(2, "Closing HXBR file");
  // Cleared before the library call, so a second close does nothing even if the clean call fails.
  sync.fileOpen = 0;
  const char *message = nullptr;
  // The mark is also set for package syncs, which have no single file, so the clean call follows
  // those as well.
  if (sync.library && sync.entries.cleanModel) sync.entries.cleanModel(sync.connection, &message);
  kvconStageComplete();
  kpgPrint("COMPLETE\n");
  IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Closing complete.\n");
  if (message) IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "    %s\n", message);
}

// Ends the library's session and makes the next kvconSyncModel choose its method afresh. An open
// fetch is only unmarked here, without the clean call, so kvconSyncFileClose belongs before this.
void kvconSyncLibraryTerminate(void) {
  if (sync.library) {
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Terminating HXBR ...\n");
    const char *message = nullptr;
    sync.entries.terminate(sync.connection, &message);
    IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "Termination complete.\n");
    // Printed before closeLibrary, since the text may belong to the library.
    if (message) IKVCON_MONITOR(IKVCON_TOPIC_TRANSPORT, "    %s\n", message);
    sync.connection = nullptr;
    closeLibrary();
  }
  sync.fileOpen = 0;
  sync.method = 0;
}

// Keeps the pointer only, so what it points to must live until the load. It is read when
// Worker_initialize is called, so it has to be set before the first sync with method 3.
void kvconSetSyncInitArgument(void *argument) { sync.initArgument = argument; }

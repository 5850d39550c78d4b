// A stand-in of the workgroup manager's file-sync library, loaded by the
// conversion frame at run time. Its "dataset" is a directory: a request for
// a document copies the file of that name from HXBR_STANDIN_STORE into
// HXBR_STANDIN_FETCH (the store itself when unset) and hands back its path.
// Steered by the environment, read at each call:
//   HXBR_STANDIN_INIT    the result of Worker_initialize (default 3)
//   HXBR_STANDIN_SYNC    the result of every fetch (default: 1 fetched, 0 not found)
//   HXBR_STANDIN_HANDLE  1: a fetch hands back a model handle
//   HXBR_STANDIN_TRACE   a file that gets one line per call
// Built in variants: HXBR_STANDIN_NO_PWS leaves Worker_sync_model_pws out,
// HXBR_STANDIN_MODELS adds Worker_sync_models, HXBR_STANDIN_BROKEN leaves
// Worker_clean_model out. Plain C style: nothing of it may keep the loader
// from unloading it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

char fetchedPath[4096];
char message[512];
int modelHandle = 7;

int numberFrom(const char *name, int fallback) {
  const char *value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

void trace(const char *what, const char *detail) {
  const char *path = std::getenv("HXBR_STANDIN_TRACE");
  if (!path) return;
  FILE *out = std::fopen(path, "a");
  if (!out) return;
  std::fprintf(out, "%s %s\n", what, detail);
  std::fclose(out);
}

bool exists(const char *path) {
  FILE *in = std::fopen(path, "rb");
  if (in) std::fclose(in);
  return in != nullptr;
}

// The document a request names: the text before ":WkSp:", or after
// "filename:" up to the next marker of a packaged-workspace request.
void documentOf(const char *request, char *name, size_t size) {
  const char *start = request;
  const char *end = std::strstr(request, ":WkSp:");
  if (std::strncmp(request, "filename:", 9) == 0) {
    start = request + 9;
    end = std::strstr(start, ":pwspath:");
  }
  size_t length = end ? static_cast<size_t>(end - start) : std::strlen(start);
  const char *slash = nullptr;
  for (const char *p = start; p < start + length; ++p)
    if (*p == '/' || *p == '\\') slash = p;
  if (slash) {
    length -= static_cast<size_t>(slash + 1 - start);
    start = slash + 1;
  }
  if (length >= size) length = size - 1;
  std::memcpy(name, start, length);
  name[length] = '\0';
}

bool copyFile(const char *from, const char *to) {
  FILE *in = std::fopen(from, "rb");
  if (!in) return false;
  FILE *out = std::fopen(to, "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  char block[8192];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, in)) > 0) std::fwrite(block, 1, n, out);
  std::fclose(in);
  return std::fclose(out) == 0;
}

const char *fetchDirectory() {
  const char *fetch = std::getenv("HXBR_STANDIN_FETCH");
  return fetch && *fetch ? fetch : std::getenv("HXBR_STANDIN_STORE");
}

// Fetches one document into the fetch directory: 1, or 0 with a message.
int fetchDocument(const char *name) {
  const char *store = std::getenv("HXBR_STANDIN_STORE");
  const char *fetch = fetchDirectory();
  if (!store || !fetch) {
    std::snprintf(message, sizeof message, "no dataset configured");
    return 0;
  }
  char from[4096];
  std::snprintf(from, sizeof from, "%s/%s", store, name);
  std::snprintf(fetchedPath, sizeof fetchedPath, "%s/%s", fetch, name);
  bool same = std::strcmp(store, fetch) == 0;
  if (same ? !exists(from) : !copyFile(from, fetchedPath)) {
    std::snprintf(message, sizeof message, "document %s is not in the dataset", name);
    return 0;
  }
  std::snprintf(message, sizeof message, "fetched %s", name);
  return 1;
}

int fetch(const char *entry, const char *request, const char **localPath, void **handle,
          const char **text) {
  trace(entry, request);
  char name[256];
  documentOf(request, name, sizeof name);
  int result = fetchDocument(name);
  result = numberFrom("HXBR_STANDIN_SYNC", result);
  *localPath = result > 0 ? fetchedPath : nullptr;
  if (handle) *handle = result > 0 && numberFrom("HXBR_STANDIN_HANDLE", 0) ? &modelHandle : nullptr;
  *text = message;
  return result;
}

} // namespace

STANDIN_EXPORT int Worker_initialize(int maxVersion, void *, void **connection, const char **text) {
  char detail[64];
  std::snprintf(detail, sizeof detail, "%d", maxVersion);
  trace("initialize", detail);
  static int connectionValue = 1;
  *connection = &connectionValue;
  std::snprintf(message, sizeof message, "stand-in file sync ready");
  *text = message;
  return numberFrom("HXBR_STANDIN_INIT", 3);
}

STANDIN_EXPORT int Worker_sync_model(const char *request, const char **localPath, void **handle,
                                     void *, const char **text) {
  return fetch("sync_model", request, localPath, handle, text);
}

STANDIN_EXPORT int Worker_sync_model_nodependents(const char *request, const char **localPath,
                                                  void **handle, void *, const char **text) {
  return fetch("sync_model_nodependents", request, localPath, handle, text);
}

#ifndef HXBR_STANDIN_NO_PWS
STANDIN_EXPORT int Worker_sync_model_pws(const char *request, const char **localPath, void **handle,
                                         void *, const char **text) {
  return fetch("sync_model_pws", request, localPath, handle, text);
}
#endif

#ifdef HXBR_STANDIN_MODELS
namespace {
char documentNames[16][256];
char *updateList[2 * 16 + 1];
} // namespace

STANDIN_EXPORT int Worker_sync_models(const char *request, char **documents, int count,
                                      char ***list, const char **directory, void *,
                                      const char **text) {
  trace("sync_models", request);
  int at = 0;
  for (int i = 0; i < count && i < 16; i++) {
    if (!fetchDocument(documents[i])) {
      *text = message;
      return 0;
    }
    std::snprintf(documentNames[i], sizeof documentNames[i], "%s", documents[i]);
    updateList[at++] = documentNames[i];
    updateList[at++] = nullptr;
  }
  updateList[at] = nullptr;
  *list = updateList;
  *directory = fetchDirectory();
  *text = message;
  return numberFrom("HXBR_STANDIN_SYNC", 1);
}
#endif

#ifndef HXBR_STANDIN_BROKEN
STANDIN_EXPORT void Worker_clean_model(void *, const char **text) {
  trace("clean", "-");
  *text = nullptr;
}
#endif

STANDIN_EXPORT void Worker_terminate(void *, const char **text) {
  trace("terminate", "-");
  *text = nullptr;
}

STANDIN_EXPORT int Worker_use_utf8_encoding(unsigned char *flag) { return *flag == 1 ? 1 : 0; }

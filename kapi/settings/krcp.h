// krcp: recipe files and source-file lookup. A recipe is a settings tree
// layered from the adapter's default recipe, an overlay for the output mode, a
// user recipe, values given on the command line and, on request, a source
// overlay found beside the data; later layers override earlier ones key by key.
// Recipe keys are read through typed getters with defaults, numbers always in
// the "C" numeric locale.
#pragma once

#include "kpg_limits.h"
#include "kreg.h"

struct meRegex;

struct krcpFile {
  kregNode *tree;        // owned settings tree
  kregNode *adapterNode; // root child "adapter" (not created)
  kregNode *filterNode;  // root child "filter"
  kregNode *splitNode;   // root child "split"
  char *path;            // file loaded last, normalised; owned
  char *adapterName;     // owned
  unsigned char overlayLoaded;
  unsigned char addFilter;
  unsigned char addSplit;
  unsigned char modified;
};

// Error codes of the recipe library.
enum {
  KRCP_ERROR_NO_HOME = 10000,
  KRCP_ERROR_DEFAULT_LOAD = 10001,
  KRCP_ERROR_DEFAULT_KIND = 10002,
  KRCP_ERROR_MODE_LOAD = 10003,
  KRCP_ERROR_MODE_KIND = 10004,
  KRCP_ERROR_USER_LOCATE = 10005,
  KRCP_ERROR_USER_LOAD = 10006,
  KRCP_ERROR_USER_NOT_RECIPE = 10007,
  KRCP_ERROR_USER_VERSION = 10008,
  KRCP_ERROR_USER_ADAPTER = 10009,
  KRCP_ERROR_OVERLAY_KIND = 10010,
  KRCP_ERROR_OVERLAY_VERSION = 10011,
  KRCP_ERROR_SOURCE_NULL = 10012,
};

// Monitor bits of module "krcp".
enum : unsigned {
  KRCP_MONITOR_FILES = 0x1,
  KRCP_MONITOR_GLOBALS = 0x2,
  KRCP_MONITOR_SOURCE = 0x10,
  KRCP_MONITOR_PATTERN = 0x20,
};

// The source overlay's default file name.
#define KRCP_OVERLAY_NAME "qxlens_overlay_recipe.rcp"

// ---- recipes ----
krcpFile *krcpFileOpen(const char *adapter, const char *userRecipe);
krcpFile *krcpFileCopy(krcpFile *recipe);
int krcpFileClose(krcpFile *recipe);
// 1 when an overlay was layered in, 0 when there is none, -1 after an error.
int krcpFileOpenOverlay(krcpFile *recipe, const char *directory);
int krcpFileIsFiltered(krcpFile *recipe, const char *name);
const char *krcpFileGetSplitName(krcpFile *recipe, const char *name);
int krcpFileGetAttrFlag(krcpFile *recipe, const char *attribute);
int krcpFileGetAttrIcon(krcpFile *recipe, const char *attribute);
double krcpFileGetUnitScale(krcpFile *recipe);
void krcpFileSetCharSets(krcpFile *recipe);

// ---- typed getters (numbers in the "C" locale) ----
double krcpNodeGetDouble(kregNode *node, const char *key, double defaultValue);
int krcpNodeGetInt(kregNode *node, const char *key, int defaultValue);
const char *krcpNodeGetString(kregNode *node, const char *key, const char *defaultValue);

// ---- process-wide settings ----
void krcpGlobalSetValue(const char *name, const char *text);
void krcpGlobalAddSourceSearchPath(const char *path);
// The frame's conversion orientation selects the mode overlay: 0 normal (none),
// 1 Shambox ("shambox"), 2 OBL.Connect ("oblconnect"). The frame sets it.
void krcpSetOrientation(int orientation);
int krcpGetOrientation(void);

// ---- source-file lookup ----
char *krcpFileFindSourceFile(krcpFile *recipe, const char *name, const char *reference);
char *krcpFileFindSrcFileTest(const char *candidate, meRegex *pattern);
// directory is a buffer of KRCP_PATH_SIZE bytes, extended in place.
char *krcpFileFindSrcFileInSubDirs(const char *name, char *directory, int depth, meRegex *pattern);
char *krcpFileCreateSourceName(krcpFile *recipe, const char *name, const char *workspace,
                               const char *part, const char *form);
char *krcpFileRemoveExtension(krcpFile *recipe, const char *name);
const char *krcpFileGetRelativeSourceName(krcpFile *recipe, const char *fileName);

// Candidate paths of the source lookup fit in this many bytes.
enum { KRCP_PATH_SIZE = KPG_LIMIT_JOINED_PATH };
// Depth given to the recursive search of a "srcPath" entry ending in "/...".
enum { KRCP_SEARCH_DEPTH = KPG_LIMIT_SEARCH_DEPTH };

int krcpLibraryRegister(void);
extern int krcpModuleIndex;

// The output-file object: registration, construction from a recipe, copies,
// release, the fail and abort lists, skip ranges, hidden layers and the
// registered grouping attributes with their scopes.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kapp.h"
#include "kfu.h"
#include "kgl.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kpg_fs.h"
#include "kreg.h"

// Builds the object that holds a job's recipe, sources, tree and output settings, copies it and
// releases it. kvfFileInit opens the recipe, finds the source, lays overlays over the recipe,
// creates the root and main component and then reads the settings; the overlays come before those
// reads because they can change the values. kvfFileInitDirect builds a file with fixed settings
// around a recipe its caller keeps, and kvfFileCreate makes a file from another's settings and
// sources. Attributes live in parallel arrays indexed by registration order, and their values in
// one list per scope.
int kvfModuleIndex = 0;

void kvfLibraryInit(void) {
  // A nonzero index also marks the library as set up, so a second call returns at once. The
  // libraries it builds on are registered before its own module.
  if (kvfModuleIndex != 0) return;
  kpgLibraryRegister();
  krcpLibraryRegister();
  kglInit();
  kappLibraryInit();
  kfuLibraryRegister();
  kvfModuleIndex = kpgModuleRegister("kvf");
  kpgModuleSetInfo(kvfModuleIndex, "Assembly Structure Library", "20.0.0.0-P5KNN2");
}

// ---- small helpers -------------------------------------------------------

static kregNode *adapterOf(const kvfFile *file) {
  // Null when there is no file or no recipe. ikvfHas tests for that itself; the other getters pass
  // it on.
  return file && file->recipe ? file->recipe->adapterNode : nullptr;
}

int ikvfInt(const kvfFile *file, const char *key, int defaultValue) {
  return krcpNodeGetInt(adapterOf(file), key, defaultValue);
}

double ikvfDouble(const kvfFile *file, const char *key, double defaultValue) {
  return krcpNodeGetDouble(adapterOf(file), key, defaultValue);
}

// Returns null for a missing key. The callers here do not free the text.
const char *ikvfString(const kvfFile *file, const char *key) {
  return krcpNodeGetString(adapterOf(file), key, nullptr);
}

// Tells a key that is set from one that is missing, which the getters with a default value cannot
// do.
bool ikvfHas(const kvfFile *file, const char *key) {
  kregNode *adapter = adapterOf(file);
  return adapter && kregNodeGetValue(adapter, key, nullptr) != nullptr;
}

void ikvfSetString(char **field, const char *text) {
  // The old text is released before the new one is copied, so text must not point into the field
  // itself.
  std::free(*field);
  *field = kpgStrdup(text);
}

char *ikvfDup(const std::string &text) { return kpgStrdup(text.c_str()); }

// Every maximal run of decimal digits is one code; anything else separates.
static void addCodes(const char *text, void (*add)(int)) {
  if (!text) return;
  for (const char *p = text; *p;) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    long code = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Stops adding digits once the code has nine, so it fits an int: "12345678901" gives
      // 123456789, and the remaining digits are consumed without starting a second code. A minus
      // sign separates, so "-5" adds 5.
      if (code < 100000000) code = code * 10 + (*p - '0');
      ++p;
    }
    add(static_cast<int>(code));
  }
}

// kvfFileInit calls this before it opens any overlay, so the codes are those of the recipe as
// first opened.
static void setupErrorLists(krcpFile *recipe) {
  kregNode *adapter = recipe->adapterNode;
  kpgErrorAddFailCode(-1);
  addCodes(krcpNodeGetString(adapter, "failErrorList", nullptr), kpgErrorAddFailCode);
  kpgErrorAddAbortCode(-1);
  int mode = ikvfFrame().getRunMode();
  // Run mode 1 does not abort on errors, so no abort list is read for it.
  if (mode == 1) {
    kpgErrorSetAbortMode(0);
    return;
  }
  if (mode == 3) {
    // Abort mode 2 takes both server kind 1 and a useHelperRestart that is not 0; a missing
    // setting counts as 1. Otherwise mode 3 gets abort mode 1, with the same code list.
    bool restart =
        ikvfFrame().getServerKind() == 1 && krcpNodeGetInt(adapter, "useHelperRestart", 1) != 0;
    kpgErrorSetAbortMode(restart ? 2 : 1);
    addCodes(krcpNodeGetString(adapter, "abortErrorList", nullptr), kpgErrorAddAbortCode);
    return;
  }
  // The remaining run modes read a list under a key of its own.
  kpgErrorSetAbortMode(1);
  addCodes(krcpNodeGetString(adapter, "batchAbortErrorList", nullptr), kpgErrorAddAbortCode);
}

// "a-b" is the range (a, b), a lone "a" the range (a, a); anything else separates.
static void parseSkipRanges(kvfFile *file, const char *text) {
  std::vector<int32_t> ranges;
  for (const char *p = text; p && *p;) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      ++p;
      continue;
    }
    char *end = nullptr;
    long low = std::strtol(p, &end, 10), high = low;
    p = end;
    // The dash makes a range when a digit follows directly: "7-" gives (7, 7) and "4 - 6" gives
    // (4, 4) and (6, 6).
    if (*p == '-' && std::isdigit(static_cast<unsigned char>(p[1]))) {
      high = std::strtol(p + 1, &end, 10);
      p = end;
    }
    ranges.push_back(static_cast<int32_t>(low));
    ranges.push_back(static_cast<int32_t>(high));
  }
  // Counts numbers, not ranges: "3-5,9" is stored as 3 5 9 9 with a count of 4. Without numbers
  // the pointer stays null.
  file->skipCount = static_cast<int32_t>(ranges.size());
  if (!ranges.empty()) {
    file->skipRanges = static_cast<int32_t *>(kpgMalloc(ranges.size() * sizeof(int32_t)));
    std::memcpy(file->skipRanges, ranges.data(), ranges.size() * sizeof(int32_t));
  }
}

static void setupFileNameFix(kvfFile *file) {
  const char *text = ikvfString(file, "fileNameFix");
  if (!text) return;
  char **from = nullptr, **to = nullptr;
  int count = kpgStringParsePairs(text, &from, &to, ',');
  // A malformed setting is reported, but the job goes on without a mapping.
  if (count < 0) {
    kpgError(KVF_ERROR_FILE_NAME_FIX, 1, "Invalid recipe File Name Fix setting [%s]\n", text);
    return;
  }
  IKVF_MONITOR(KVF_MONITOR_FILE_NAME, "File Name fix [%s] has %d values:\n", text, count);
  std::string fix;
  for (int i = 0; i < count; ++i) {
    IKVF_MONITOR(KVF_MONITOR_FILE_NAME, "      Mapping %d : [%c] to [%c]\n", i, from[i][0],
                 to[i][0]);
    // A pair with an empty side maps nothing.
    if (!from[i][0] || !to[i][0]) continue;
    // The mapping is one flat string of character pairs, from and to in turn: blank to underscore
    // and # to dash gives " _#-". The first character of a side is the one used.
    fix += from[i][0];
    fix += to[i][0];
  }
  // Both arrays were allocated by the parser and are released here, since the pairs now live in
  // the string.
  kpgStringArrayFree(count, from);
  kpgStringArrayFree(count, to);
  if (count > 0) file->fileNameFix = ikvfDup(fix);
}

static void setupTextureFormats(kvfFile *file) {
  const char *text = ikvfString(file, "supportedTextureFormats");
  if (!text || !*text) return;
  // The array has a fixed number of slots; names beyond KVF_TEXTURE_FORMATS are dropped.
  file->textureFormats = static_cast<char **>(kpgCalloc(KVF_TEXTURE_FORMATS, sizeof(char *)));
  std::string list = text;
  size_t start = 0;
  // Start may equal the size, which happens after a trailing comma; the name is then empty and is
  // skipped. Blanks around a name are kept as part of it.
  while (start <= list.size() && file->textureFormatCount < KVF_TEXTURE_FORMATS) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(start, comma - start);
    if (!name.empty()) file->textureFormats[file->textureFormatCount++] = ikvfDup(name);
    start = comma + 1;
  }
}

// The layers hideDatumLayers always hides once the output flag is set. qxDatumAnnotation is not
// among them because it has a recipe setting of its own.
static const char *const kDatumLayers[] = {"qxDatumTarget",
                                           "qxDatumUnmachinedSurfaceFinish",
                                           "qxDatumMachinedSurfaceFinish",
                                           "qxDatumCosmetic",
                                           "qxDatumCsys",
                                           "qxDatumAxis",
                                           "qxDatumPoint",
                                           "qxDatumCurve",
                                           "qxDatumFace",
                                           "qxDatumDimension",
                                           "qxDatumTolerance",
                                           "qxDatumSurfaceFinish",
                                           "qxDatumSymbol",
                                           "qxDatumSetDatum",
                                           "qxDatumBalloon",
                                           "qxDatumNote"};

static void setupUnits(kvfFile *file) {
  file->upAxis = ikvfInt(file, "rot", 1);
  double unit = krcpFileGetUnitScale(file->recipe);
  file->scaleFlags = 0;
  // A unit of zero or below counts as none: 1 is used and the flag remembers that it was not
  // given.
  if (unit <= 0) {
    unit = 1;
    file->scaleFlags |= KVF_SCALE_NO_UNIT;
  }
  // A scale setting of 2 with a unit of 0.001 gives 0.002. The model unit and the extra scale
  // start at 1, so the overall scale equals this value.
  file->recipeScale = ikvfDouble(file, "scale", 1) * unit;
  file->modelUnit = 1;
  file->extraScale = 1;
  file->scale = file->recipeScale;
  // Compared exactly, so a scale of 1 leaves the flag off.
  if (file->scale != 1) file->scaleFlags |= KVF_SCALE_ACTIVE;
}

// The extension of the announced output file, chosen from the first installed
// writer.
static std::string announcedExtension(kvfFile *file) {
  // A structure writer decides before a shape writer, and the first of its kind before later ones.
  // The writers are told apart by function address.
  if (file->structureWriterCount > 0) {
    kvfStructureWriter w = file->structureWriters[0];
    if (w == kvfVdiV4Write || w == kvfVdiV3Write) return ".vdi";
    // Not an extension but a whole file name; announceOutput tests for this text and drops the
    // base name.
    if (w == kvfPsFileWrite) return "_ps";
    if (w == kvfEdV1Write || w == kvfEdV1aWrite) return ".ed";
    if (w == kvfQxsV3eWrite || w == kvfQxsV3dWrite || w == kvfQxsV3cWrite || w == kvfQxsV3bWrite ||
        w == kvfQxsV3aWrite || w == kvfQxsV3Write || w == kvfQxsV2aWrite || w == kvfQxsV2Write)
      return ".qxs";
    // A structure writer not named above takes its extension from the frame.
    const char *extension = ikvfFrame().externWriterGetExtension();
    return extension ? extension : "";
  }
  if (file->shapeWriterCount > 0) {
    kvfShapeWriter w = file->shapeWriters[0];
    if (w == kvfQxtShapeWrite) return ".qxt";
    if (w == kvfBgfShapeWrite) return ".bgf";
    if (w == kvfGbfShapeWrite) return ".gbf";
    if (w == kvfHpglShapeDrawingWrite) return ".plt";
    // Other shape writers use the extension stored in the file, or none.
    return file->shapeExtension ? file->shapeExtension : "";
  }
  // With no writer installed, a job that outputs its source still announces something.
  if (file->outputFlags & KVF_OUTPUT_SOURCE) return ikvfFrame().getRunMode() == 3 ? ".qxs" : ".qxo";
  return std::string();
}

static void announceOutput(kvfFile *file) {
  // A job that has a parent file announces nothing.
  if (!(ikvfFrame().getAdapterFlags() & 0x40) || ikvfFrame().jobGetParentFile()) return;
  const char *base = file->mainSource ? file->mainSource->outputName : nullptr;
  if (!base) return;
  std::string extension = announcedExtension(file);
  if (extension.empty()) return; // nothing will be written
  std::string name;
  if (extension == "_ps") {
    std::string b = base;
    size_t slash = b.find_last_of('/');
    // The base name is replaced and its folder kept: "out/pump" gives "out/_ps", and plain "pump"
    // gives "_ps".
    name = (slash == std::string::npos ? std::string() : b.substr(0, slash + 1)) + "_ps";
  } else if (extension == ".qxs" && (file->modeFlags & KVF_MODE_PACKED) && file->packedFolder) {
    // Packed output goes to the packed folder: "out/pump" with the folder "pack" gives
    // "pack/pump.qxz".
    name = std::string(file->packedFolder) + "/" + kpgFileNameGetBase(base) + ".qxz";
  } else {
    name = std::string(base) + extension;
  }
  ikvfFrame().setOutputFile(name.c_str());
}

// The source is passed in rather than read from the file, so kvfFileInit can show the path as the
// caller gave it.
static void printRecipeAndSource(kvfFile *file, const char *source) {
  int flags = ikvfFrame().getAdapterFlags();
  bool overlay = file->recipe && file->recipe->overlayLoaded;
  if ((flags & 0x10) && file->recipe)
    ikvfPrintInfo("Recipe file: %s%s\n", ikvfShow(file->recipe->path), overlay ? " + overlay" : "");
  if ((flags & 0x20) && source) ikvfPrintInfo("Source file: %s\n", source);
}

// ---- construction --------------------------------------------------------

kvfFile *kvfFileAlloc(void) {
  // Zeroed, so kvfFileFree can release a file that was only partly set up.
  auto *file = static_cast<kvfFile *>(kpgCalloc(1, sizeof(kvfFile)));
  file->tessSettings = kglTessSettingsCurrent();
  return file;
}

namespace {

// The job strings as kvfFileInit works on them; every text is owned here.
struct JobStrings {
  std::string recipe;
  char *source = nullptr;
  char *workspace = nullptr;
  char *part = nullptr;
  char *form = nullptr;
  // The path as first given, kept for printing because source is replaced during the lookup.
  char *sourceMessage = nullptr;
  // Releases the texts on every way out of kvfFileInit, including the early failures.
  ~JobStrings() {
    std::free(source);
    std::free(workspace);
    std::free(part);
    std::free(form);
    std::free(sourceMessage);
  }
};

void cutAtRpExt(char *path) {
  if (!path) return;
  // Cuts in place, so "a/b:RpExt:x" becomes "a/b". The text must be a private copy.
  char *marker = std::strstr(path, ":RpExt:");
  if (marker) *marker = '\0';
}

// Resolves the source path (sync, overlay, lookup): 1 to go on, 0 when the job
// fails, -1 when it fails and the recipe is closed already.
int resolveSource(krcpFile *recipe, JobStrings &job, const char *sourcePath, void **syncHandle) {
  ikvfSetString(&job.source, sourcePath);
  ikvfSetString(&job.sourceMessage, sourcePath);
  // A workspace with one of these markers is synchronised first, and that can replace both the
  // source and the workspace.
  if (job.workspace &&
      (std::strstr(job.workspace, ":wtws:") || std::strstr(job.workspace, ":pws:"))) {
    char local[KVF_NAME_SIZE] = "";
    char *newSource = nullptr, *newWorkspace = nullptr;
    int result = ikvfFrame().syncModel(recipe, job.source, job.workspace, job.part, job.form, local,
                                       &newSource, &newWorkspace, syncHandle);
    // After the swap the new pointer holds the old text, so the frees below release whatever is no
    // longer used.
    if (newSource) std::swap(job.source, newSource);
    if (newWorkspace) std::swap(job.workspace, newWorkspace);
    std::free(newSource);
    std::free(newWorkspace);
    // The recipe is still open here, which is what 0 tells the caller.
    if (result < 1) return 0;
  }
  if (job.workspace) {
    const char *jobFile = ikvfFrame().getJobFileName();
    // With a workspace the source is not looked up on disk. In content service mode the overlay is
    // taken from the folder of the job file instead.
    if (ikvfFrame().isContentServiceMode() && jobFile &&
        kvfRecipeOpenSourceOverlay(recipe, jobFile) < 0)
      return -1;
    cutAtRpExt(job.source);
    return 1;
  }
  char *found = krcpFileFindSourceFile(recipe, job.source, nullptr);
  if (found) {
    // The overlay is looked for in the folder where the source was found, not in that of the path
    // given.
    int overlay = kvfRecipeOpenSourceOverlay(recipe, found);
    std::swap(job.source, found);
    std::free(found);
    return overlay < 0 ? -1 : 1;
  }
  // In run mode 1 a source that is not found is no error, and the path goes on as given without
  // its marker.
  if (ikvfFrame().getRunMode() != 1) {
    krcpFileClose(recipe);
    char *shown = ikvfFrame().contentServiceName(job.source);
    kpgError(KVF_ERROR_SOURCE_NOT_FOUND, 1, "Failed to find source file [%s]\n", ikvfShow(shown));
    std::free(shown);
    return -1;
  }
  cutAtRpExt(job.source);
  return 1;
}

kvfFile *failInit(krcpFile *recipe, kvfFile *file) {
  // Once the file holds the recipe, kvfFileFree closes it, so the recipe must not be closed here
  // as well. A caller whose recipe is closed already passes null for both.
  if (file)
    kvfFileFree(file);
  else if (recipe)
    krcpFileClose(recipe);
  return nullptr;
}

void hideDatumLayers(kvfFile *file) {
  if (!(file->outputFlags & KVF_OUTPUT_QX_DATUM_LAYER)) return;
  for (const char *layer : kDatumLayers) kvfFileHideLayer(file, layer, 0);
  if (ikvfInt(file, "hideDatumAnnotation", 0)) kvfFileHideLayer(file, "qxDatumAnnotation", 0);
}

void setupDoublePrecision(kvfFile *file) {
  // Just the value 1 turns it on.
  if (ikvfInt(file, "outputDoublePrecision", 0) != 1) return;
  // A missing version counts as the largest int and so passes. 1000 is refused with a warning,
  // 1001 is accepted.
  if (ikvfInt(file, "outputQxLens", 2147483647) < 1001) {
    kpgWarning(
        1,
        "Ignoring Double Precision Geometry recipe setting because of incompatible Output Zelo "
        "View version,\n\t\t set Output Zelo View version as \"Zelo 1.0\" or above to enable "
        "it.\n");
    return;
  }
  file->modeFlags |= KVF_MODE_DOUBLE;
}

void setupSkip(kvfFile *file) {
  const char *inverted = ikvfString(file, "!skip");
  // "!skip" wins, and "skip" is then not read. Present but without numbers it leaves no ranges, so
  // kvfFileIsSkipped returns true for every number.
  if (inverted) {
    file->skipInverted = 1;
    parseSkipRanges(file, inverted);
  } else {
    parseSkipRanges(file, ikvfString(file, "skip"));
  }
}

// The root node and the component of the main source below it.
void createTop(kvfFile *file, int kind, const char *source, const char *workspace, const char *part,
               const char *form) {
  file->root = kvfAssemblyCreate();
  // The root points back to its file.
  file->root->owner = file;
  file->topComponent =
      kvfFileCreateComponent(file, file->root, kind, source, workspace, part, form, nullptr);
  file->topLibrary = file->topComponent ? file->topComponent->parent : nullptr;
  // If the component could not be made, mainSource stays null; both callers take that as failure.
  if (file->topComponent) file->mainSource = file->topComponent->source;
}

// The seven job strings, with the workspace's password masked.
void printInitLine(const char *recipeName, const char *sourcePath, const char *workspace,
                   const char *partName, const char *formName, const char *outputName,
                   const char *outputLocation) {
  // Tested first, so the password is not masked for nothing when the monitor is off.
  if (!kpgMonitorOn(kvfModuleIndex, KVF_MONITOR_INIT)) return;
  char masked[KVF_NAME_SIZE] = "<NULL>";
  if (workspace) ikvfFrame().maskPassword(workspace, masked, sizeof masked);
  kpgMonitorPrint(kvfModuleIndex, "kvfFileInit [%s] [%s] [%s] [%s] [%s] [%s] [%s]\n",
                  ikvfShow(recipeName), ikvfShow(sourcePath), masked, ikvfShow(partName),
                  ikvfShow(formName), ikvfShow(outputName), ikvfShow(outputLocation));
}

} // namespace

kvfFile *kvfFileInit(const char *recipeName, const char *sourcePath, const char *workspace,
                     const char *partName, const char *formName, const char *outputName,
                     const char *outputLocation) {
  kvfLibraryInit();
  // A job with a log of its own starts that log before its first line.
  if (kpgMessage.logPerJob) kpgLogNext();
  printInitLine(recipeName, sourcePath, workspace, partName, formName, outputName, outputLocation);

  krcpFile *recipe = krcpFileOpen(kpgProgramGetName(), recipeName);
  if (!recipe) return nullptr;
  int runMode = ikvfFrame().getRunMode();
  if (runMode == 3) ikvfFrame().setTimeouts(recipe);
  krcpFileSetCharSets(recipe);
  // Clears the package sync state before the marker file below decides whether this job uses it.
  ikvfFrame().packageSyncReset();

  if (workspace && outputLocation) {
    // For an output location "out" the marker is "out/pkgsync"; its presence alone counts.
    std::string marker = std::string(outputLocation) + "/pkgsync";
    if (kpgFileExists(marker.c_str())) {
      IKVF_MONITOR(KVF_MONITOR_INIT, "Pkgsync file is present.\n");
      ikvfFrame().setPackageSyncMode(1);
    }
  }
  setupErrorLists(recipe);

  JobStrings job;
  job.workspace = kpgStrdup(workspace);
  job.part = kpgStrdup(partName);
  job.form = kpgStrdup(formName);
  void *syncHandle = nullptr;
  if (sourcePath) {
    int resolved = resolveSource(recipe, job, sourcePath, &syncHandle);
    // 0 means the recipe is still open and has to be closed; -1 means it is closed already, so
    // null is passed.
    if (resolved < 1) return failInit(resolved == 0 ? recipe : nullptr, nullptr);
  } else if (!outputName) {
    krcpFileClose(recipe);
    kpgError(KVF_ERROR_NO_SOURCE, 1, "kvfFileInit given no source or output file name\n");
    return nullptr;
  }
  // The output location may bring an overlay of its own, on top of that found beside the source.
  if (outputLocation && *outputLocation && !std::strstr(outputLocation, ":RepDB:")) {
    int overlay = krcpFileOpenOverlay(recipe, outputLocation);
    if (overlay < 0) return failInit(recipe, nullptr);
    // 1 means an overlay was loaded, so the character sets are read again from the changed recipe.
    if (overlay == 1) krcpFileSetCharSets(recipe);
    if (runMode == 3) ikvfFrame().setTimeouts(recipe);
  }
  // Read after the overlays, so one of them can supply the form. A form from the caller takes
  // precedence.
  if (!job.form) {
    const char *form = krcpNodeGetString(recipe->adapterNode, "formName", nullptr);
    if (form && *form) job.form = kpgStrdup(form);
  }

  kvfFile *file = kvfFileAlloc();
  // From here on the file owns the recipe, and failures pass the file to failInit.
  file->recipe = recipe;
  file->syncHandle = syncHandle;
  // The file name settings are in place before createTop makes the main component.
  file->encodeFileNames = ikvfInt(file, "encodeFileNames", 1) != 0;
  setupFileNameFix(file);
  file->outputLocation = kpgStrdup(outputLocation);
  file->baseName = kpgStrdup(outputName);

  createTop(file, KVF_SOURCE_IN_JOB, job.source, job.workspace, job.part, job.form);
  if (!file->mainSource || !file->mainSource->outputName) return failInit(nullptr, file);
  // The root is named after the source when the caller chose an output name or the orientation is
  // 2. The made name is released after kvfAssemblySetName.
  if (job.source && (outputName || ikvfFrame().getOrientation() == 2)) {
    char *name = kvfFileMakeName(file, job.source, job.part, job.form, nullptr, file->outputDir);
    kvfAssemblySetName(file->root, name);
    std::free(name);
  }
  // Has to precede announceOutput, which picks the extension from the installed writers.
  if (kvfFileSetupOutputs(file) < 0) return failInit(nullptr, file);
  setupTextureFormats(file);

  if (recipe->overlayLoaded) {
    std::string line = std::string("$MSG$ Info: Recipe file: ") +
                       kpgFileNameGetBase(recipe->path ? recipe->path : "") + " + overlay\n";
    ikvfFrame().serverWrite(static_cast<int>(line.size()), line.c_str());
  }
  printRecipeAndSource(file, job.sourceMessage);
  announceOutput(file);

  setupUnits(file);
  kvfFileReadPrepSettings(file);
  ikvfFileSetupTolerances(file);
  kglSetCoedgePrefer(ikvfInt(file, "coedgePrefer", 0));
  setupSkip(file);
  // Null until here; kvfFileFree is also reached from the failures above, before the two lists
  // exist.
  file->appearances = kappFileCreate();
  file->lineStyles = kglEdgeLineStyleListCreate();
  hideDatumLayers(file);
  setupDoublePrecision(file);
  if (ikvfFrame().getPackageSyncMode()) kvfFileSetupPackageExport(file, job.source);
  ikvfFrame().applyUpdateXml(file);
  return file;
}

kvfFile *kvfFileInitDirect(krcpFile *recipe, const char *sourcePath, const char *workspace,
                           const char *partName, const char *formName, const char *outputName,
                           const char *outputLocation) {
  kvfLibraryInit();
  kvfFile *file = kvfFileAlloc();
  file->recipe = recipe;
  // Set before anything can fail, because kvfFileFree reads this flag to leave the recipe open.
  file->modeFlags = KVF_MODE_DIRECT;
  file->encodeFileNames = ikvfInt(file, "encodeFileNames", 1) != 0;
  file->outputLocation = kpgStrdup(outputLocation);
  file->baseName = kpgStrdup(outputName);
  // The source path is taken as given: no lookup, no sync and no overlay.
  createTop(file, KVF_SOURCE_OPTIONAL, sourcePath, workspace, partName, formName);
  if (!file->mainSource || !file->mainSource->outputName) {
    kvfFileFree(file); // the direct caller keeps its recipe
    return nullptr;
  }
  file->outputFlags = 0x2b800e0;
  file->shapeExtension = ".ol";
  // Comes before announceOutput, which finds this writer in the first slot and uses the extension
  // set above.
  kvfFileAddShapeWriter(file, kvfOlV7bShapeWrite);
  file->shapeKind = 7;
  kpgErrorSetAbortMode(0);
  // The recipe's own scale and unit are not read on this path.
  file->recipeScale = file->modelUnit = file->extraScale = file->scale = 1;
  file->scaleFlags = KVF_SCALE_NO_UNIT;
  file->toleranceFlags = 0;
  kglSetTolerance(0);
  // Taken again, because the copy made by kvfFileAlloc dates from before the tolerance was set to
  // 0.
  file->tessSettings = kglTessSettingsCurrent();
  file->appearances = kappFileCreate();
  printRecipeAndSource(file, sourcePath);
  announceOutput(file);
  return file;
}

// Copies settings and sources, not the node tree: the new file's root stays null. The fields are
// listed one by one, so a new field of the file has to be added here if copies are to have it.
kvfFile *kvfFileCreate(kvfFile *other) {
  if (!other) return nullptr;
  kvfFile *file = kvfFileAlloc();
  file->recipe = krcpFileCopy(other->recipe);
  if (!file->recipe) {
    // Nothing else is owned yet, so a plain free is enough.
    std::free(file);
    return nullptr;
  }
  file->outputLocation = kpgStrdup(other->outputLocation);
  file->packedFolder = kpgStrdup(other->packedFolder);
  file->sourceOutputPath = kpgStrdup(other->sourceOutputPath);
  file->outputDir = kpgStrdup(other->outputDir);
  file->subDir = kpgStrdup(other->subDir);
  file->baseName = kpgStrdup(other->baseName);
  file->subDirMode = other->subDirMode;
  file->encodeFileNames = other->encodeFileNames;
  file->repository = other->repository;
  file->repositoryVersion = kpgStrdup(other->repositoryVersion);
  file->repositoryDescription = kpgStrdup(other->repositoryDescription);
  file->outputFlags = other->outputFlags;
  // The pointer is shared, not duplicated. kvfFileFree does not release it either, so the two must
  // change together.
  file->shapeExtension = other->shapeExtension;
  file->skipInverted = other->skipInverted;
  file->skipCount = other->skipCount;
  if (other->skipCount > 0) {
    file->skipRanges = static_cast<int32_t *>(kpgMalloc(other->skipCount * sizeof(int32_t)));
    std::memcpy(file->skipRanges, other->skipRanges, other->skipCount * sizeof(int32_t));
  }
  file->modeFlags = other->modeFlags;
  file->structureKind = other->structureKind;
  file->structureWriterCount = other->structureWriterCount;
  std::memcpy(file->structureWriters, other->structureWriters, sizeof file->structureWriters);
  file->shapeKind = other->shapeKind;
  file->shapeWriterCount = other->shapeWriterCount;
  std::memcpy(file->shapeWriters, other->shapeWriters, sizeof file->shapeWriters);
  for (kvfSource *s = other->sources; s; s = s->next) {
    // External references have an adding function of their own; other sources go through the
    // general one.
    kvfSource *copy = s->kind == KVF_SOURCE_EXTERNAL
                          ? kvfFileAddExternalReference(file, s->path, s->outputName)
                          : kvfFileGetCreateSource(file, s->kind, s->path, s->workspace, s->part,
                                                   s->form, s->outputName, 1);
    // Leaves a pointer to the copy in the source it was made from, so the other file is modified
    // by being copied.
    s->mergedInto = copy;
  }
  file->shapeFileCounter = other->shapeFileCounter;
  file->textureFileCounter = other->textureFileCounter;
  std::memcpy(file->countedNames, other->countedNames, sizeof file->countedNames);
  file->copyrightFile = kpgStrdup(other->copyrightFile);
  for (int i = 0; i < KVF_SCOPES; ++i) kpgAttributeListCopy(&file->scopes[i], &other->scopes[i]);
  file->lodKind = other->lodKind;
  file->lodKey = other->lodKey;
  file->regionKey = other->regionKey;
  file->shellKey = other->shellKey;
  file->vertexFormatKey = other->vertexFormatKey;
  std::memcpy(file->background, other->background, sizeof file->background);
  file->callerWord = other->callerWord;
  file->stateFlags = other->stateFlags;
  file->entityIdAttribute = other->entityIdAttribute;
  file->upAxis = other->upAxis;
  file->scaleFlags = other->scaleFlags;
  file->recipeScale = other->recipeScale;
  file->modelUnit = other->modelUnit;
  file->extraScale = other->extraScale;
  file->scale = other->scale;
  file->toleranceFlags = other->toleranceFlags;
  file->tessSettings = other->tessSettings;
  file->appearances = kappFileCopy(other->appearances, 1);
  // Works after kappFileCopy, since the new appearance is reached through the copy pointer of the
  // old one.
  if (other->currentAppearance) file->currentAppearance = other->currentAppearance->copy;
  // Registered in the same order into an empty list, so an index from the old file is valid in the
  // new one. Scopes and icons are read from the recipe, which is why that is copied first.
  for (int i = 0; i < other->attributeCount; ++i)
    kvfFileRegisterAttribute(file, other->attributeKeys[i]->name);
  file->prep = other->prep;
  // The struct copy would share the level array and both files would free it. It is cleared first,
  // so it also stays null when there are no levels.
  file->prep.levels = nullptr;
  if (other->prep.levelCount > 0 && other->prep.levels) {
    size_t size = other->prep.levelCount * sizeof(kvfLodLevel);
    file->prep.levels = static_cast<kvfLodLevel *>(kpgMalloc(size));
    std::memcpy(file->prep.levels, other->prep.levels, size);
  }
  return file;
}

// ---- release -------------------------------------------------------------

static void freeSources(kvfSource *source) {
  while (source) {
    // Read before the node is freed. The mergedInto pointer is left alone, as this list does not
    // own what it points to.
    kvfSource *next = source->next;
    std::free(source->path);
    std::free(source->workspace);
    std::free(source->part);
    std::free(source->form);
    std::free(source->outputName);
    std::free(source);
    source = next;
  }
}

void kvfFileFree(kvfFile *file) {
  if (!file) return;
  if (file->textureNames) kpgHashTableFree(file->textureNames);
  kvfAssemblyFreeTree(file->libraryFirst);
  kvfAssemblyFreeTree(file->root);
  while (file->views) {
    kvfView *next = file->views->next;
    kvfViewFree(file->views);
    file->views = next;
  }
  // In direct mode the recipe belongs to the caller.
  if (!(file->modeFlags & KVF_MODE_DIRECT) && file->recipe) krcpFileClose(file->recipe);
  kvfFileFreeCompRefMap(file);
  kvfFileFreeTextureInfoMap(file);
  kappFileFree(file->appearances);
  kglEdgeLineStyleListFree(file->lineStyles);
  for (auto &scope : file->scopes) kpgAttributeListClear(&scope);
  // The keys are interned names, so the array is released but not the names. The same holds for
  // the hidden layers below.
  std::free(file->attributeKeys);
  std::free(file->attributeScopes);
  std::free(file->attributeIcons);
  std::free(file->hiddenLayers);
  kpgStringArrayFree(file->textureFormatCount, file->textureFormats);
  freeSources(file->sources);
  std::free(file->outputLocation);
  std::free(file->packedFolder);
  std::free(file->sourceOutputPath);
  std::free(file->outputDir);
  std::free(file->subDir);
  std::free(file->baseName);
  std::free(file->fileNameFix);
  std::free(file->copyrightFile);
  std::free(file->skipRanges);
  std::free(file->prep.levels);
  // The package name and the repository texts are the frame's to release
  // with the object's maps; free them here too so no job leaks them.
  std::free(file->packageName);
  std::free(file->repositoryVersion);
  std::free(file->repositoryDescription);
  std::free(file);
}

// ---- registered attributes -------------------------------------------------

int kvfFileRegisterAttribute(kvfFile *file, const char *name) {
  // Returns -1 without a file or name. The attribute functions accept that index and do nothing
  // with it.
  if (!file || !name) return -1;
  kpgAttributeName *key = kpgAttributeNameIntern(name, 1);
  int index = -1;
  // Names are interned, so comparing pointers is enough.
  for (int i = file->attributeCount - 1; i >= 0; --i)
    if (file->attributeKeys[i] == key) {
      index = i;
      break;
    }
  if (index < 0) {
    index = file->attributeCount++;
    // The arrays grow by 16 whenever the count reaches a multiple of 16: index 16 makes room for
    // 32. The capacity is not stored, so iconWork has to work it out from the count in the same
    // way.
    if (index % 16 == 0) {
      size_t room = index + 16;
      file->attributeKeys = static_cast<kpgAttributeName **>(
          kpgRealloc(file->attributeKeys, room * sizeof(kpgAttributeName *)));
      file->attributeScopes =
          static_cast<int32_t *>(kpgRealloc(file->attributeScopes, room * sizeof(int32_t)));
      // The icon array is twice as long: its second half is the work array.
      int32_t *icons = static_cast<int32_t *>(kpgCalloc(2 * room, sizeof(int32_t)));
      if (file->attributeIcons) {
        // Copies the icons but not the work half, which moves to a new offset and starts as zeros.
        std::memcpy(icons, file->attributeIcons, index * sizeof(int32_t));
        std::free(file->attributeIcons);
      }
      file->attributeIcons = icons;
    }
    file->attributeKeys[index] = key;
  }
  // Read on every call, so registering a known name again refreshes its scopes and icon while its
  // index stays.
  file->attributeScopes[index] = krcpFileGetAttrFlag(file->recipe, name);
  file->attributeIcons[index] = krcpFileGetAttrIcon(file->recipe, name);
  return index;
}

static int32_t scopeBits(kvfFile *file, int index) {
  // An index out of range gives no bits, so the loops of the callers do not reach the arrays with
  // it.
  if (!file || index < 0 || index >= file->attributeCount) return 0;
  return file->attributeScopes[index];
}

void kvfFileSetAttributeValue(kvfFile *file, int index, const char *value) {
  if (!value) {
    kpgPrint("Should use kvfFileDeleteAttributeValue\n");
    // Null deletes the value, but kvfFileAddAttributeValue ignores a null.
    kvfFileDeleteAttributeValue(file, index);
    return;
  }
  int32_t bits = scopeBits(file, index);
  const char *interned = kpgStringIntern(value, 1);
  // Bit s stands for scope s: bits of 5 reach scopes 0 and 2.
  for (int s = KVF_SCOPES - 1; s >= 0; --s)
    if (bits & (1 << s))
      kpgAttributeListSetValue(&file->scopes[s], file->attributeKeys[index], interned);
}

// Keeps the values already there, so an attribute can have several; kvfFileGetAttributePath joins
// them.
void kvfFileAddAttributeValue(kvfFile *file, int index, const char *value) {
  int32_t bits = scopeBits(file, index);
  if (!value || !bits) return;
  const char *interned = kpgStringIntern(value, 1);
  for (int s = KVF_SCOPES - 1; s >= 0; --s)
    if (bits & (1 << s))
      kpgAttributeListAddValue(&file->scopes[s], file->attributeKeys[index], interned);
}

void kvfFileDeleteAttributeValue(kvfFile *file, int index) {
  int32_t bits = scopeBits(file, index);
  for (int s = KVF_SCOPES - 1; s >= 0; --s)
    if (bits & (1 << s)) kpgAttributeListRemove(&file->scopes[s], file->attributeKeys[index]);
}

// The work half of the icon array: the icon of each level of the last path.
static int32_t *iconWork(kvfFile *file) {
  // Rounds the count up to 16, the room kvfFileRegisterAttribute made: 1 to 16 attributes put the
  // work half at 16, 17 put it at 32. Null before the first registration.
  return file->attributeIcons ? file->attributeIcons + ((file->attributeCount + 15) / 16) * 16
                              : nullptr;
}

// Whether attribute i takes part in the path of a scope, with its values.
static kpgAttribute *pathAttribute(kvfFile *file, int scope, int i) {
  // An invalid scope is caught before the shift and before the list is indexed.
  if (scope < 0 || scope >= KVF_SCOPES || !(file->attributeScopes[i] & (1 << scope)))
    return nullptr;
  return kpgAttributeListGetAttribute(&file->scopes[scope], file->attributeKeys[i], 0);
}

int ikvfFileSplitLevels(kvfFile *file) {
  int levels = 0;
  // Counts the attributes of scope 4 by the same test the path uses, so the result is the number
  // of levels in that scope's path.
  for (int i = 0; i < file->attributeCount; ++i) levels += pathAttribute(file, 4, i) != nullptr;
  return levels;
}

// Holds the icons of the latest kvfFileGetAttributePath call, whatever its scope.
// kvfFileIsPathFiltered also overwrites them, so build the wanted path right before reading.
const int32_t *ikvfFileSplitIcons(kvfFile *file) { return iconWork(file); }

// Levels follow the order of registration: Layer with values 1 and 2, then Colour with red, gives
// "Layer_1_2/Colour_red". The caller frees the result, which is an empty string when no attribute
// takes part.
char *kvfFileGetAttributePath(kvfFile *file, int scope) {
  std::string path;
  int level = 0;
  int32_t *work = iconWork(file);
  for (int i = 0; i < file->attributeCount; ++i) {
    kpgAttribute *attribute = pathAttribute(file, scope, i);
    if (!attribute) continue;
    path += file->attributeKeys[i]->name;
    for (int v = 0; v < attribute->count; ++v) {
      path += "_";
      path += attribute->values[v];
    }
    path += "/";
    // Work is not null here, because reaching this line takes a registered attribute.
    work[level++] = file->attributeIcons[i];
  }
  if (!path.empty()) path.pop_back();
  return ikvfDup(path);
}

int kvfFileIsPathFiltered(kvfFile *file) {
  if (!file->recipe || !file->recipe->filterNode) return 0;
  char *path = kvfFileGetAttributePath(file, 3);
  // An empty path is not filtered, whatever the filters say.
  int filtered = *path && krcpFileIsFiltered(file->recipe, path) ? 1 : 0;
  std::free(path);
  return filtered;
}

void kvfAssemblyAddAttribute(kvfFile *file, kvfAssembly *assembly, const char *name,
                             const char *value) {
  (void)file;
  // Adds to the values the node already has under that name; an incomplete call does nothing.
  if (!assembly || !name || !value) return;
  kpgAttributeListAddValue(&assembly->attributes, kpgAttributeNameIntern(name, 1),
                           kpgStringIntern(value, 1));
}

// ---- hidden layers and skip ranges -------------------------------------------

void ikvfAppendInterned(const char ***array, int32_t *count, const char *interned) {
  // Room is added at each multiple of 16 and derived from the count alone, so entries must be
  // added one at a time through this function. At count 0 the array must be null or reallocatable.
  if (*count % 16 == 0)
    *array = static_cast<const char **>(kpgRealloc(*array, (*count + 16) * sizeof(char *)));
  (*array)[(*count)++] = interned;
}

void ikvfLayerListHide(const char ***layers, int32_t *count, const char *name, int remove) {
  if (!name) return;
  const char *layer = kpgStringIntern(name, 1);
  int found = -1;
  for (int i = *count - 1; i >= 0; --i)
    if ((*layers)[i] == layer) {
      found = i;
      break;
    }
  if (!remove) {
    // A layer already listed is not added twice, so one removal is enough to show it again.
    if (found < 0) ikvfAppendInterned(layers, count, layer);
    return;
  }
  if (found < 0) return;
  // Closes the gap and keeps the order of the rest.
  std::memmove(*layers + found, *layers + found + 1, (*count - found - 1) * sizeof(char *));
  if (--*count == 0) {
    // The empty array must be reset to null, since the next append reallocates from this pointer.
    std::free(*layers);
    *layers = nullptr;
  }
}

int ikvfLayerListShows(const char *const *layers, int32_t count, const char *name) {
  // Looked up with 0 where hiding uses 1. A null result means the name is not interned, so it
  // cannot be in the list and the layer is shown.
  const char *layer = name ? kpgStringIntern(name, 0) : nullptr;
  if (!layer) return 1;
  for (int i = count - 1; i >= 0; --i)
    if (layers[i] == layer) return 0;
  return 1;
}

void kvfFileHideLayer(kvfFile *file, const char *name, int remove) {
  ikvfLayerListHide(&file->hiddenLayers, &file->hiddenLayerCount, name, remove);
}

int kvfFileIsLayerShown(kvfFile *file, const char *name) {
  return ikvfLayerListShows(file->hiddenLayers, file->hiddenLayerCount, name);
}

int kvfFileIsSkipped(kvfFile *file, int number) {
  bool inRange = false;
  // Both ends belong to the range. With 3 5 9 9 the number 4 is skipped and 6 is not; inverted, 6
  // is skipped and 4 is not. Without ranges nothing is skipped, or everything when inverted.
  for (int i = 0; i + 1 < file->skipCount; i += 2)
    if (file->skipRanges[i] <= number && number <= file->skipRanges[i + 1]) inRange = true;
  return file->skipInverted ? !inRange : inRange;
}

// The file keeps a copy of its own and releases the previous one, as in the two setters below.
void kvfFileSetOutputName(kvfFile *file, const char *name) { ikvfSetString(&file->baseName, name); }
void kvfFileSetCopyrightFile(kvfFile *file, const char *name) {
  ikvfSetString(&file->copyrightFile, name);
}
void kvfFileSetPackageName(kvfFile *file, const char *name) {
  ikvfSetString(&file->packageName, name);
}

// ---- recipe operations -------------------------------------------------------

void kvfRecipeSetPathValue(kregNode *node, const char *path, const char *value) {
  if (!node || !path) return;
  // Splits at the last slash: "a/b/c" sets the key c on the child "a/b", which is created if
  // needed. Without a slash the key is set on the node itself.
  const char *slash = std::strrchr(path, '/');
  if (!slash) {
    kregNodeSetCreateValue(node, path, value);
    return;
  }
  std::string parent(path, slash);
  kregNode *child = kregNodeGetCreateChildFromName(node, parent.c_str(), 1);
  if (child) kregNodeSetCreateValue(child, slash + 1, value);
}

int kvfRecipeOpenSourceOverlay(krcpFile *recipe, const char *sourcePath) {
  std::string directory = sourcePath ? sourcePath : "";
  // Accepts both kinds of separator. A bare file name, or null, stands for the current folder.
  size_t slash = directory.find_last_of("/\\");
  directory = slash == std::string::npos ? std::string(".") : directory.substr(0, slash);
  int result = krcpFileOpenOverlay(recipe, directory.c_str());
  if (result < 0) {
    // Closing here is part of the contract: after -1 the recipe must not be used or closed again.
    krcpFileClose(recipe);
    return -1;
  }
  // Both "no overlay" and "overlay loaded" return 0; the character sets are read again for the
  // second.
  if (result == 1) krcpFileSetCharSets(recipe);
  return 0;
}

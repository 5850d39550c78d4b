// Job files: the vocabulary that every job XML reader of the frame shares,
// the values a publish job gives the frame with their accessors, the job
// handlers, the reading of a job file and the publish handler that fills the
// values (its additional outputs, flag sections and features).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ikvcon.h"
#include "kfu.h"
#include "kpg.h"
#include "krcp.h"

// Turns a job XML file into the frame's settings. kvconjobDoJob opens the file with the shared
// vocabulary and picks the print, clash or publish handler by the first element.
// kvconJobTokenHandler, a handler of the publish kind, pulls tokens one by one and lets
// publishToken store them in ikvconJobFile and ikvconSet. Nested sections are consumed by their
// own readers from the same kfuFile, so each reader must stop exactly where its caller expects to
// go on. The getters then expose the stored values until they are replaced or cleared.
ikvconJobFileValues ikvconJobFile;

// The codes must equal the ikvconWord constants: "generate-peekshot-thumbnail" has 59, as
// IKVCON_W_PEEKSHOT does. A new word therefore needs the same place in both lists, ahead of the
// closing entry with code 0.
kfuToken ikvconJobVocabulary[] = {{1, 0, "printconfig"},
                                  {2, 0, "qxc"},
                                  {3, 0, "publish"},
                                  {4, 0, "qxs_properties"},
                                  {5, 0, "input"},
                                  {6, 0, "path"},
                                  {7, 0, "filename"},
                                  {8, 0, "filetype"},
                                  {9, 0, "convtype"},
                                  {10, 0, "formname"},
                                  {11, 0, "partname"},
                                  {12, 0, "workspace"},
                                  {13, 0, "rcpname"},
                                  {14, 0, "output"},
                                  {15, 0, "typename"},
                                  {16, 0, "file"},
                                  {17, 0, "type"},
                                  {18, 0, "display-name"},
                                  {19, 0, "output-prefix"},
                                  {20, 0, "output-suffix"},
                                  {21, 0, "option"},
                                  {22, 0, "name"},
                                  {23, 0, "value"},
                                  {24, 0, "zevi"},
                                  {25, 0, "createdummy"},
                                  {26, 0, "automatedtest"},
                                  {27, 0, "hdicflags"},
                                  {28, 0, "comp"},
                                  {29, 0, "id"},
                                  {30, 0, "propertygroup"},
                                  {31, 0, "property"},
                                  {32, 0, "component"},
                                  {33, 0, "visible"},
                                  {34, 0, "self"},
                                  {35, 0, "child"},
                                  {36, 0, "textures"},
                                  {37, 0, "face"},
                                  {38, 0, "vertices"},
                                  {39, 0, "point"},
                                  {40, 0, "count"},
                                  {41, 0, "vector"},
                                  {42, 0, "overwrite"},
                                  {43, 0, "mapping_version"},
                                  {44, 0, "polyform"},
                                  {45, 0, "mesh"},
                                  {46, 0, "body"},
                                  {47, 0, "trifan"},
                                  {48, 0, "tristrip"},
                                  {49, 0, "triangles"},
                                  {50, 0, "polyline"},
                                  {51, 0, "lines"},
                                  {52, 0, "points"},
                                  {53, 0, "appearance_id"},
                                  {54, 0, "index"},
                                  {55, 0, "comp_update"},
                                  {56, 0, "comp_refs_update"},
                                  {57, 0, "old"},
                                  {58, 0, "new"},
                                  {59, 0, "generate-peekshot-thumbnail"},
                                  {60, 0, "features"},
                                  {61, 0, "feature"},
                                  {0, 0, ""}};

namespace {

// Handlers start as null. kvconjobDoJob gives 0 for a print, clash or publish job whose handler is
// not set.
kvconConfigurationHandler configurationHandler = nullptr;
kvconJobPathHandler printHandler = nullptr;
kvconJobPathHandler clashHandler = nullptr;
kvconPublishHandler publishHandler = nullptr;

// The kvcon monitor topic that prints every token read (with 0x2 it turns
// the job-input summary off).
constexpr uint32_t kTopicTokens = 0x200;

bool tokenTrace() { return kpgMonitorOn(ikvconSet.moduleIndex, kTopicTokens); }

// The shown text is a parameter of its own so that a workspace can be traced in its masked form.
void traceToken(kfuFile *reader, const char *shown) {
  if (tokenTrace())
    kpgMonitorPrint(ikvconSet.moduleIndex, "Got token [%d , %s]\n", reader->tokenId, shown);
}

void unknownToken(kfuFile *reader) {
  kpgPrint("Got unknown token [%d , %s]\n", reader->tokenId, reader->token);
}

// The publish, output-file, option and flag readers skip token kinds other than these two, so
// closing tags matter only where a reader tests for them first.
bool counted(int kind) { return kind == KFU_XML_START || kind == KFU_XML_ATTRIBUTE; }

// An owned copy of a text from the file, in the system code page.
char *converted(const char *text) { return ikvconPathCopy(text); }

// Used for option names and values alike, so "TRUE" in the file is stored as "true".
char *lowered(const char *text) {
  char *copy = converted(text);
  kpgStrlwr(copy);
  return copy;
}

// Replaces the value of an owned key of a table of owned texts.
void putText(kpgHashTable *table, const char *key, char *value) {
  // Takes over the value but copies the key, and copies it only for a new entry. When the key
  // exists, the old value is freed and the old key stays.
  if (kpgHashEntry *entry = kpgHashTableFindEntry(table, key)) {
    std::free(entry->value);
    entry->value = value;
    return;
  }
  kpgHashTableInsert(table, kpgStrdup(key), value);
}

kpgHashTable *newTable() { return kpgHashTableCreate(53, kpgHashString, kpgHashCompareString); }

// The key "<TYPE>_<n>" with the lowest n not taken yet. The type is cut so
// that any key fits the 32-character key buffer of the table's users.
std::string freeKey(kpgHashTable *outer, const char *type) {
  // With "gltf" and GLTF_0 already taken, the result is GLTF_1. The cut at 20 leaves room for "_",
  // the ten digits of the largest int and the end zero: 20 + 1 + 10 + 1 = 32.
  std::string upper = std::string(type).substr(0, 20);
  kpgStrupr(upper.data());
  for (int n = 0;; n++) {
    std::string key = upper + "_" + std::to_string(n);
    if (!kpgHashTableFind(outer, key.c_str()) && !kpgHashTableFindEntry(outer, key.c_str()))
      return key;
  }
}

// Reads one "option" up to its closing tag into the table: 0 when both name
// and value were given, -1 otherwise (also at the end of the file).
int readOption(kfuFile *reader, kpgHashTable *table) {
  char *name = nullptr, *value = nullptr;
  int result = -1;
  for (int kind; (kind = kfuXmlNextToken(reader)) != KFU_XML_EOF;) {
    if (kind == KFU_XML_END) {
      if (name && value && table) {
        // The table now owns the value, so the pointer is cleared to keep the free at the end from
        // releasing it. The name was copied and is still freed there.
        putText(table, name, value);
        value = nullptr;
        result = 0;
      }
      break;
    }
    if (!counted(kind)) continue;
    traceToken(reader, reader->token);
    char **slot = reader->tokenId == IKVCON_W_NAME    ? &name
                  : reader->tokenId == IKVCON_W_VALUE ? &value
                                                      : nullptr;
    if (!slot) {
      unknownToken(reader);
      continue;
    }
    // A repeated name or value replaces the earlier one, which would leak without this.
    std::free(*slot);
    *slot = lowered(reader->token);
  }
  std::free(name);
  std::free(value);
  return result;
}

// The options table of one "file" element; a table that never got a key
// (no "type" came) is freed when the element ends.
struct Inner {
  kpgHashTable *table = nullptr;
  // True once the outer table holds the pointer. From then on that table owns it and end() must
  // not free it.
  bool keyed = false;
  void end() {
    if (!keyed) ikvconOptionTableFree(table);
    table = nullptr;
    keyed = false;
  }
};

// Reads the "file" elements to the end of the job file, each into a table
// of its own under the key of its type.
int readOutputFiles(kfuFile *reader, kpgHashTable *outer) {
  // The caller has already consumed the first "file" tag, so reading starts inside that element
  // with no table yet.
  Inner inner;
  int result = 0;
  // Closing tags do not end this loop. Unless an error stops it, it consumes the rest of the job
  // file, so words meant for publishToken have to come before the additional outputs.
  for (int kind; result == 0 && (kind = kfuXmlNextToken(reader)) != KFU_XML_EOF;) {
    if (!counted(kind)) continue;
    traceToken(reader, reader->token);
    switch (reader->tokenId) {
      case IKVCON_W_FILE:
        inner.end();
        break;
      case IKVCON_W_TYPE:
        // Without a type there is no key to build. Reading stops with -1, while tables keyed
        // before stay in the outer table.
        if (!reader->token[0]) {
          result = -1;
          break;
        }
        // A second type of one element starts a table of its own: one table
        // under two keys would be freed twice.
        if (inner.keyed) inner = Inner{};
        // A prefix or suffix may come before the type and has then made the table already; it is
        // kept and only gets its key now.
        if (!inner.table) inner.table = newTable();
        // Two elements of type "gltf" in an empty outer table end up as GLTF_0 and GLTF_1.
        kpgHashTableInsert(outer, kpgStrdup(freeKey(outer, reader->token).c_str()), inner.table);
        inner.keyed = true;
        break;
      case IKVCON_W_DISPLAY_NAME:
        // Accepted and ignored; without this case the word would be reported as unknown.
        break;
      case IKVCON_W_OUTPUT_PREFIX:
      case IKVCON_W_OUTPUT_SUFFIX:
        if (!inner.table) inner.table = newTable();
        // Stored under underscore names beside the options. Unlike option values, the text keeps
        // its letter case, as it becomes part of something visible to the user.
        putText(inner.table,
                reader->tokenId == IKVCON_W_OUTPUT_PREFIX ? "output_prefix" : "output_suffix",
                converted(reader->token));
        break;
      case IKVCON_W_OPTION:
        // An option needs a type, prefix or suffix before it in the same element, since only those
        // create the table.
        if (!inner.table) {
          result = -1;
          break;
        }
        // An option that lacks its name or value is skipped and reading goes on. Only the end of
        // the file inside an option stops it, and that still counts as 0.
        if (readOption(reader, inner.table) < 0 && reader->tokenKind == KFU_XML_EOF) {
          inner.end();
          return 0;
        }
        break;
      default:
        unknownToken(reader);
        break;
    }
  }
  // Frees the last table if no type ever gave it a key.
  inner.end();
  return result;
}

// The attributes of a "zevi" or "automatedtest" element up to its closing tag.
void readFlagSection(kfuFile *reader, bool zevi, std::string &printed, bool print) {
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    // The first closing tag of whatever name ends the section, so it is meant for attributes and
    // not for nested elements.
    if (kind == KFU_XML_END) return;
    if (kind == KFU_XML_EOF || kind == KFU_XML_ERROR) {
      kpgError(1, 1, "Failed to read tag in job file\n");
      return;
    }
    if (!counted(kind)) continue;
    if (!zevi && print) printed += "\nAutomated Test Token ";
    // The word can only switch the flag on; kvconJobTokenHandler clears it before each job.
    if (zevi && reader->tokenId == IKVCON_W_CREATEDUMMY) {
      if (kpgStricmp(reader->token, "true") == 0) {
        ikvconJobFile.createDummy = 1;
        IKVCON_MONITOR(IKVCON_TOPIC_COMMANDS, "Generate Dummy TIM");
      }
    } else if (!zevi && reader->tokenId == IKVCON_W_HDICFLAGS) {
      // Text that does not start with a number gives 0.
      ikvconJobFile.automatedTestFlags = std::atoi(reader->token);
    } else {
      kpgPrint(zevi ? "Got unknown sub-token in ZEVI section[%d , %s]\n"
                    : "Got unknown sub-token in AUTOMATEDTEST section[%d , %s]\n",
               reader->tokenId, reader->token);
    }
  }
}

// One "feature" (its attributes up to its closing tag): 0, or -1 after an
// unexpected token.
int readFeature(kfuFile *reader, bool print, std::string *printed) {
  std::string name, value;
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    // Stricter than the other readers: besides name and value only the closing "feature" tag is
    // accepted, and anything else, the end of the file included, is an error.
    if (kind == KFU_XML_END && reader->tokenId == IKVCON_W_FEATURE) break;
    if (kind == KFU_XML_ATTRIBUTE && reader->tokenId == IKVCON_W_NAME) {
      name = reader->token;
    } else if (kind == KFU_XML_ATTRIBUTE && reader->tokenId == IKVCON_W_VALUE) {
      value = reader->token;
    } else {
      kfuXmlError(reader, KFU_XML_END, IKVCON_W_FEATURE);
      return -1;
    }
  }
  // Other features are read and printed but have no effect here. Nothing in this function switches
  // zip64 off again; kvconJobTokenHandler does that at the start of a job.
  if (kpgStricmp(name.c_str(), "zip64") == 0 && kpgStricmp(value.c_str(), "true") == 0)
    kfuZipSetZip64(1);
  if (print) {
    std::string line = "\tFeature : [" + name + " = " + value + "]\n";
    // With a collecting text the line joins the job summary; with null, as the public readers
    // pass, it is printed at once.
    if (printed)
      *printed += line;
    else
      kpgPrint("%s", line.c_str());
  }
  return 0;
}

// Expects the "features" start tag to be consumed already. An empty list gives 0.
int readFeatureList(kfuFile *reader, bool print, std::string *printed) {
  for (;;) {
    int kind = kfuXmlNextToken(reader);
    if (kind == KFU_XML_END && reader->tokenId == IKVCON_W_FEATURES) return 0;
    if (kind == KFU_XML_START && reader->tokenId == IKVCON_W_FEATURE) {
      if (readFeature(reader, print, printed) < 0) return -1;
      continue;
    }
    kfuXmlError(reader, KFU_XML_START, IKVCON_W_FEATURE);
    return -1;
  }
}

// The publish handler's reading state.
struct Publish {
  // Tells whether a following path or type belongs to the output or the input, since a token does
  // not name its parent element.
  bool output = false;
  // Set by the output type "ALTFILE"; only then are "file" elements read as additional outputs.
  bool additional = false;
  bool print = false;
  bool workspaceGiven = false;
  std::string printed;
  // Kept apart from the text so that an empty file name still replaces the one of an earlier job.
  bool fileNameGiven = false;
  std::string fileName; // as read, converted at the end
};

void readWorkspace(Publish &p, const char *value) {
  p.workspaceGiven = true;
  // The seven characters of "wsname:" are dropped: "wsname:abc" becomes "abc".
  const char *rest = std::strncmp(value, "wsname:", 7) == 0 ? value + 7 : value;
  char *workspace = nullptr;
  // The scheme is looked for anywhere in the text, not only at its start, and a link is followed
  // only in content-service mode.
  if ((std::strstr(rest, "https:") || std::strstr(rest, "file:")) && ikvconSet.contentService) {
    kpgPrint("Extracting workspace from link\n");
    ikvconServerSend("$MSG$  Extracting workspace from link\n");
    workspace = kvconWorkspaceDownload(rest);
  }
  // A link that could not be downloaded stays the workspace as given.
  if (!workspace) workspace = converted(rest);
  std::free(ikvconJobFile.workspace);
  ikvconJobFile.workspace = workspace;
  if (p.print) {
    std::string shown(std::strlen(rest) + 8, '\0');
    kvconMaskPassword(rest, shown.data(), shown.size());
    // Going through c_str() cuts the oversized buffer at its end zero, so the padding does not get
    // into the summary.
    p.printed += "WorkSpace[" + std::string(shown.c_str()) + "] ";
  }
}

// The same name can mean different things per side: "ALTFILE" gives 4 for an output but 0, the
// code for an unknown type, for an input.
int cadType(const char *value, bool output, bool &additional) {
  if (kpgStricmp(value, "TARV") == 0) return 1;
  if (kpgStricmp(value, "CATIAV5") == 0) return 2;
  if (kpgStricmp(value, "CGR") == 0) return 3;
  if (output && kpgStricmp(value, "ALTFILE") == 0) {
    additional = true;
    return 4;
  }
  return 0;
}

// The old text is freed before the new one is converted, so the value must not point into the slot
// being replaced.
void setText(char **slot, const char *value) {
  std::free(*slot);
  *slot = converted(value);
}

void printField(Publish &p, const char *label, const char *value) {
  if (p.print) p.printed += std::string(label) + "[" + value + "] ";
}

// Reads the output files into the frame's output-options table.
void readAdditionalOutputs(kfuFile *reader) {
  // An existing table is extended and not replaced: if it already holds GLTF_0, a new "gltf"
  // output becomes GLTF_1.
  kpgHashTable *table = kvconOutputOptionsGet();
  if (!table) table = newTable();
  kvconJobReadOutputFile(reader, &table);
  kvconOutputOptionsSet(table);
}

// Handles one token with the context kept in Publish. The cases for additional outputs, flag
// sections and features read further tokens themselves, so on return the reader may stand well
// past the token given.
void publishToken(kfuFile *reader, Publish &p) {
  const char *value = reader->token;
  const char *side = p.output ? "Output" : "Input";
  switch (reader->tokenId) {
    case IKVCON_W_INPUT:
      p.output = false;
      break;
    case IKVCON_W_OUTPUT:
      p.output = true;
      // Every "output" element has to name its type again before its "file" elements count.
      p.additional = false;
      break;
    case IKVCON_W_PATH:
      // The output path goes to the frame's own settings and replaces what was there, while the
      // input path stays with the job-file values.
      setText(p.output ? &ikvconSet.outputPath : &ikvconJobFile.inputPath, value);
      printField(p, (std::string(side) + "Path").c_str(), value);
      break;
    case IKVCON_W_FILENAME:
      // Only stored here: whether it gets converted depends on a workspace, which may come later
      // in the file.
      p.fileName = value;
      p.fileNameGiven = true;
      printField(p, "FileName", value);
      break;
    case IKVCON_W_FILETYPE: {
      int kind = kpgStricmp(value, "asm") == 0   ? 2
                 : kpgStricmp(value, "prt") == 0 ? 3
                 : kpgStricmp(value, "drw") == 0 ? 1
                                                 : 0;
      // An unknown file type leaves the earlier kind in place.
      if (kind) ikvconSet.fileKind = kind;
      printField(p, "FileType", value);
      break;
    }
    case IKVCON_W_CONVTYPE: {
      // Compared with exact letter case, unlike the file and output types: "ViewSingle" is
      // ignored.
      int type = std::strcmp(value, "viewsingle") == 0    ? 3
                 : std::strcmp(value, "singlelevel") == 0 ? 1
                                                          : 0;
      if (type) {
        // Both known types also force depth 1 and file kind 2, the kind of "asm". A "filetype"
        // that comes later in the file still overrides the kind.
        ikvconSet.conversionType = type;
        ikvconSet.currentDepth = 1;
        ikvconSet.fileKind = 2;
      }
      if (p.print) p.printed += "\tConversionType[" + std::string(value) + "] ";
      break;
    }
    case IKVCON_W_FORMNAME:
      setText(&ikvconJobFile.form, value);
      printField(p, "FormName", value);
      break;
    case IKVCON_W_PARTNAME:
      setText(&ikvconJobFile.part, value);
      printField(p, "PartName", value);
      break;
    case IKVCON_W_WORKSPACE:
      readWorkspace(p, value);
      break;
    case IKVCON_W_RCPNAME:
      setText(&ikvconSet.recipePath, value);
      printField(p, "RecipeName", value);
      break;
    case IKVCON_W_TYPENAME: {
      int type = cadType(value, p.output, p.additional);
      (p.output ? ikvconSet.outputCadType : ikvconSet.inputCadType) = type;
      printField(p, (std::string(side) + "Type").c_str(), value);
      break;
    }
    case IKVCON_W_FILE:
      // Otherwise the element is passed over here and the words inside it come back to this switch
      // one by one.
      if (p.additional) readAdditionalOutputs(reader);
      break;
    case IKVCON_W_ZEVI:
      if (p.print) p.printed += "\n\tZEVI operations: ";
      readFlagSection(reader, true, p.printed, p.print);
      break;
    case IKVCON_W_AUTOMATEDTEST:
      readFlagSection(reader, false, p.printed, p.print);
      break;
    case IKVCON_W_PEEKSHOT:
      // Only "true" acts. The request is cleared at the start of each job, so "false" needs no
      // handling.
      if (kpgStricmp(value, "true") == 0) kvconSetPeekShotRequest(1);
      if (p.print) p.printed += "generate-peekshot-thumbnail [" + std::string(value) + "]\n";
      break;
    case IKVCON_W_FEATURES:
      if (p.print) p.printed += "Features :\n";
      readFeatureList(reader, p.print, &p.printed);
      break;
    default:
      unknownToken(reader);
      break;
  }
}

// Additional outputs other than "OL" are refused for a positioning assembly.
void checkPositioningOutputs() {
  kpgHashTable *table = kvconOutputOptionsGet();
  // 4 is the output type "ALTFILE" and 3 the conversion type "viewsingle"; other combinations pass
  // unchecked.
  if (ikvconSet.outputCadType != 4 || ikvconSet.conversionType != 3 || !table) return;
  kpgHashIterator iterator;
  const void *key = nullptr;
  for (kpgHashTableFirst(&iterator, table, &key); iterator.entry;
       kpgHashTableNext(&iterator, &key)) {
    std::string format = static_cast<const char *>(key);
    // Undoes the numbering of freeKey: "OL_0" becomes "OL". A key without "_" is taken whole.
    format = format.substr(0, format.find('_'));
    if (kpgStricmp(format.c_str(), "OL") == 0) continue;
    // The first refused format drops the output type as a whole, allowed "OL" entries included.
    // The options table itself is not changed.
    ikvconSet.outputCadType = 0;
    kpgError(13031, 1,
             "Generation of additional outputs is not supported for Positioning Assembly "
             "conversion\n");
    ikvconServerSend(
        "$MSG$ ERROR: Generation of additional outputs is not supported for Positioning Assembly "
        "conversion\n");
    return;
  }
}

// "$MSG$" line naming the client configuration a publishing job runs with.
void announceConfiguration() {
  // Both variables must be set, but only the application id is shown in the message.
  const char *application = kpgGetenv("QXLENS_HNQ_APPID");
  if (!application || !kpgGetenv("QXLENS_HNQ_CLIENTID")) return;
  char text[256], line[512];
  std::snprintf(text, sizeof text,
                "Using Configuration files with Application Id [%s] for Publishing", application);
  std::snprintf(line, sizeof line, "$MSG$  %s\n", text);
  ikvconServerSend(line);
}

int pathJob(kvconJobPathHandler handler, const char *path, const char *output) {
  // The recipe is opened just to set the time-outs before the handler starts and is closed again
  // at once, so the handler has to open it for itself if it needs it.
  krcpFile *recipe = krcpFileOpen(kpgProgramGetName(), ikvconSet.recipePath);
  kvconSetTimeouts(recipe);
  krcpFileClose(recipe);
  int result = handler ? handler(path) : 0;
  // Set after the handler has run, and also when there is no handler.
  kvconSetOutputFile(output);
  return result;
}

} // namespace

void ikvconJobFileSetPath(const char *path) {
  std::snprintf(ikvconJobFile.path, sizeof ikvconJobFile.path, "%s", path ? path : "");
}

void ikvconJobFileValuesClear(void) {
  // The output path and the recipe path live in ikvconSet and are not touched here, though a job
  // file may have set them.
  for (char **slot : {&ikvconJobFile.inputPath, &ikvconJobFile.fileName, &ikvconJobFile.workspace,
                      &ikvconJobFile.part, &ikvconJobFile.form})
    ikvconSetText(slot, nullptr);
  ikvconJobFile.createDummy = 0;
  ikvconJobFile.automatedTestFlags = 0;
}

kfuFile *ikvconJobXmlOpen(const char *path) {
  if (!path || !*path) return nullptr;
  return kfuXmlOpen(path, nullptr, KFU_READ, ikvconJobVocabulary);
}

const char *kvconGetJobFileName(void) {
  // Gives null and not an empty text when no path is kept, unlike kvconGetJobFilePath, which
  // returns "" before the first job.
  return ikvconJobFile.path[0] ? ikvconJobFile.path : nullptr;
}
const char *kvconGetJobFilePath(void) { return ikvconJobFile.lastPath; }
// This and the next getters lend the stored texts. A pointer becomes invalid when another job
// replaces the value or the values are cleared, so keep a copy for longer use.
const char *kvconGetJobInputName(void) { return ikvconJobFile.fileName; }
const char *kvconGetJobInputPath(void) { return ikvconJobFile.inputPath; }
const char *kvconGetWorkspace(void) { return ikvconJobFile.workspace; }
const char *kvconGetJobPart(void) { return ikvconJobFile.part; }
const char *kvconGetJobForm(void) { return ikvconJobFile.form; }
int kvconGetAutomatedTestFlags(void) { return ikvconJobFile.automatedTestFlags; }
void kvconSetAutomatedTestFlags(int flags) { ikvconJobFile.automatedTestFlags = flags; }

// Returns the handler it replaces, as the other setters do, so a caller can put it back later.
kvconConfigurationHandler kvconSetConfigurationHandler(kvconConfigurationHandler handler) {
  kvconConfigurationHandler previous = configurationHandler;
  configurationHandler = handler;
  return previous;
}
kvconConfigurationHandler kvconGetConfigurationHandler(void) { return configurationHandler; }

kvconJobPathHandler kvconSetPrintHandler(kvconJobPathHandler handler) {
  kvconJobPathHandler previous = printHandler;
  printHandler = handler;
  return previous;
}
kvconJobPathHandler kvconGetPrintHandler(void) { return printHandler; }

kvconJobPathHandler kvconSetClashHandler(kvconJobPathHandler handler) {
  kvconJobPathHandler previous = clashHandler;
  clashHandler = handler;
  return previous;
}
kvconJobPathHandler kvconGetClashHandler(void) { return clashHandler; }

kvconPublishHandler kvconSetPublishHandler(kvconPublishHandler handler) {
  kvconPublishHandler previous = publishHandler;
  publishHandler = handler;
  return previous;
}
kvconPublishHandler kvconGetPublishHandler(void) { return publishHandler; }

int kvconjobDoJob(const char *path) {
  // Recorded before the file is opened, so the path is known even when opening fails.
  std::snprintf(ikvconJobFile.lastPath, sizeof ikvconJobFile.lastPath, "%s", path ? path : "");
  kfuFile *reader = ikvconJobXmlOpen(path);
  if (!reader)
    return kpgError(13035, 1, "kvconjobDoJob unable to parse XML file %s\n", path ? path : "");
  announceConfiguration();
  // Also the result when the first token is not a start tag or names another element; those cases
  // are only reported.
  int result = 0;
  if (kfuXmlNextToken(reader) != KFU_XML_START) {
    kfuXmlError(reader, KFU_XML_START, 0);
  } else if (reader->tokenId == IKVCON_W_PRINTCONFIG) {
    // Print and clash handlers get the path and not the reader, which stays open while they run.
    result = pathJob(printHandler, path, "Print");
  } else if (reader->tokenId == IKVCON_W_QXC) {
    result = pathJob(clashHandler, path, "Clash");
  } else if (reader->tokenId == IKVCON_W_PUBLISH) {
    // The publish handler goes on with this reader just after the "publish" tag and must leave it
    // open, as it is closed below.
    result = publishHandler ? publishHandler(reader) : 0;
  } else {
    kfuXmlError(reader, KFU_XML_START, IKVCON_W_PUBLISH);
  }
  kfuFileClose(reader);
  return result;
}

int kvconJobTokenHandler(kfuFile *reader) {
  ikvconJobFile.handlerRan = 1;
  // The words of a job file mostly switch things on, so what the previous job set is cleared
  // first. Input path, workspace, part and form are not reset here and keep their values unless
  // the file gives new ones.
  ikvconJobFile.createDummy = 0;
  ikvconJobFile.automatedTestFlags = 0;
  kvconSetPeekShotRequest(0);
  kfuZipSetZip64(0);
  ikvconJobFileSetPath(reader ? reader->path : nullptr);
  if (!reader) return 1;
  Publish p;
  // The summary is collected only when single tokens are not traced, so the same input is not
  // shown twice.
  p.print = kpgMonitorOn(ikvconSet.moduleIndex, IKVCON_TOPIC_COMMANDS) && !tokenTrace();
  for (int kind; (kind = kfuXmlNextToken(reader)) != KFU_XML_EOF;) {
    if (!counted(kind)) continue;
    int id = reader->tokenId;
    if (id == IKVCON_W_WORKSPACE) {
      std::string shown(std::strlen(reader->token) + 8, '\0');
      // Masked before tracing because a workspace text can carry a password.
      kvconMaskPassword(reader->token, shown.data(), shown.size());
      traceToken(reader, shown.c_str());
    } else {
      traceToken(reader, reader->token);
    }
    publishToken(reader, p);
  }
  if (p.fileNameGiven) {
    // An English system takes a workspace job's file name as it stands.
    bool keep = p.workspaceGiven && kpgLanguageIsEnglish();
    std::free(ikvconJobFile.fileName);
    ikvconJobFile.fileName = keep ? kpgStrdup(p.fileName.c_str()) : converted(p.fileName.c_str());
  }
  // Runs after the whole file is read, since conversion type and outputs may come in any order.
  checkPositioningOutputs();
  if (p.print) kpgMonitorPrint(ikvconSet.moduleIndex, "Job File Input:\n\t%s\n", p.printed.c_str());
  // The result is 1 even when a word was unknown or the outputs were refused.
  return 1;
}

// The table must exist already. Its address is taken, but the pointer is not changed.
int kvconJobReadOutputFile(kfuFile *reader, kpgHashTable **table) {
  if (!reader || !table || !*table) return -1;
  return readOutputFiles(reader, *table);
}

int kvconJobReadFeatures(kfuFile *reader, int print) {
  return readFeatureList(reader, print != 0, nullptr);
}

// Call it with the "feature" start tag just read; it consumes tokens up to the closing tag.
int kvconJobReadFeature(kfuFile *reader, int print) {
  return readFeature(reader, print != 0, nullptr);
}

// With a null table the option is still read to its closing tag, but the result is -1.
int kvconJobReadOption(kfuFile *reader, kpgHashTable *table) { return readOption(reader, table); }

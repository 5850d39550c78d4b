// kvf_qxs: the structure file (".qxs") writer of the assembly structure
// library. One write makes one kvfQxsWriter: the collection walk builds the
// symbol table, the appearance list and the section table; the file is then
// written section by section (symbols, structure, properties) in a binary form
// (header, index, one gzip member per section) or an XML form.
//
// Result conventions:
// - file, section and component writers (kvfQxsFileWrite, kvfQxsFilePrepare,
//   kvfQxsFileOpen, kvfQxs*Write of a section or record group, kvfQxsFileEnd)
//   return a value greater than 0 on success and 0 or less after a reported
//   failure;
// - record primitives and value writers return 0 on success and -1 when the
//   file handle failed (nothing is reported: the caller names the record);
// - size and code functions return byte counts and codes.
#pragma once

#include <cstdint>

#include "kfu.h"
#include "kapp.h"
#include "kvf.h"

struct kvfAdditionalFile;
struct kvfAuthorStateRef;
struct kvfDrawingSheet;
struct kvfViewable;

// The tag vocabulary: record tags (with a binary code), names used only by the
// XML form, then attribute names.
enum kvfQxsTag : int {
  KVF_QXS_ENDTAG,
  KVF_QXS_SECTION_SYMBOLS,
  KVF_QXS_SECTION_STRUCTURE,
  KVF_QXS_SECTION_PROPERTIES,
  KVF_QXS_COMPONENT,
  KVF_QXS_COMPONENT_INSTANCE,
  KVF_QXS_COMPONENT_PROXY,
  KVF_QXS_SHAPE_SOURCE,
  KVF_QXS_DRAWING_SOURCE,
  KVF_QXS_DOCUMENT_SOURCE,
  KVF_QXS_IMAGE_SOURCE,
  KVF_QXS_DATA_SOURCE,
  KVF_QXS_OLE_SOURCE,
  KVF_QXS_PROPERTY_COMPONENT_REF,
  KVF_QXS_PROPERTY,
  KVF_QXS_STRUCTURE_INSTANCE_REF,
  KVF_QXS_PROPERTY_INSTANCE_REF,
  KVF_QXS_APPEARANCE_TABLE,
  KVF_QXS_APPEARANCE,
  KVF_QXS_APPEARANCE_OVERRIDE,
  KVF_QXS_VIEW,
  KVF_QXS_ILLUSTRATION_SOURCE,
  KVF_QXS_MODEL_THUMBNAIL,
  KVF_QXS_MODEL_VIEW_STATE,
  KVF_QXS_MODEL_ALTERNATE_REP,
  KVF_QXS_MODEL_EXPLODE_STATE,
  KVF_QXS_MODEL_SECTION_CUT,
  KVF_QXS_MODEL_SEQUENCE,
  KVF_QXS_ECAD_SOURCE,
  KVF_QXS_DRAWING_SHEET,
  KVF_QXS_ILLUSTRATION3D_SOURCE,
  KVF_QXS_INSTANCE_APPEARANCE_OVERRIDE,
  KVF_QXS_ILLUSTRATIONSCHEMATIC,
  KVF_QXS_IMAGE_ILLUSTRATION_LANGUAGES,
  KVF_QXS_MODEL_LAYER_GROUP,
  KVF_QXS_LAYER_INFO,
  KVF_QXS_ALTERNATE_SHAPE_SOURCE,
  KVF_QXS_ADDITIONAL_FILES,
  KVF_QXS_ADDITIONAL_FILE,
  KVF_QXS_LOCATOR_LIST,
  KVF_QXS_LOCATOR,
  KVF_QXS_RECORD_TAGS, // records above, names below
  KVF_QXS_QX_FILE = KVF_QXS_RECORD_TAGS,
  KVF_QXS_VERSION,
  KVF_QXS_SECTION_INDEX,
  KVF_QXS_INTERNAL_SECTION,
  KVF_QXS_EXTERNAL_SECTION,
  KVF_QXS_A_TYPE, // first attribute name
  KVF_QXS_A_DESCRIPTION,
  KVF_QXS_A_ID,
  KVF_QXS_A_NAME,
  KVF_QXS_A_RELATION,
  KVF_QXS_A_VALUE,
  KVF_QXS_A_COUNT,
  KVF_QXS_A_INDEX,
  KVF_QXS_A_INDEX_OFFSET,
  KVF_QXS_A_TRANSLATION,
  KVF_QXS_A_ORIENTATION,
  KVF_QXS_A_FILE_NAME,
  KVF_QXS_A_MAP_FILE_NAME,
  KVF_QXS_A_HNT_INFO,
  KVF_QXS_A_BBOX,
  KVF_QXS_A_BASE_COLOR,
  KVF_QXS_A_AMBIENT_COLOR,
  KVF_QXS_A_DIFFUSE_COLOR,
  KVF_QXS_A_EMISSIVE_COLOR,
  KVF_QXS_A_SPECULARITY,
  KVF_QXS_A_OPACITY,
  KVF_QXS_A_HIDE_CHILD,
  KVF_QXS_A_HIDE_SELF,
  KVF_QXS_A_NOT_CHILD,
  KVF_QXS_A_NOT_SELF,
  KVF_QXS_A_MODEL_LENGTH_UNIT,
  KVF_QXS_A_DISPLAY_LENGTH_UNIT,
  KVF_QXS_A_ECAD_TYPE,
  KVF_QXS_A_PAPER_UNIT,
  KVF_QXS_A_PAPER_TYPE,
  KVF_QXS_A_PAPER_SIZE,
  KVF_QXS_A_MODEL_MASS_UNIT,
  KVF_QXS_A_DISPLAY_MASS_UNIT,
  KVF_QXS_A_INSTANCE_COMPONENT_PATH,
  KVF_QXS_A_FACE_ID,
  KVF_QXS_A_DONOT_RECURSE,
  KVF_QXS_A_DEFAULT_APPEARANCE_INDEX,
  KVF_QXS_A_DEFAULT,
  KVF_QXS_A_HIDDEN,
  KVF_QXS_A_TRANSPARENCY_OVERRIDE,
  KVF_QXS_A_RELATIVE_PATH,
  KVF_QXS_A_ALTERNATIVE_NAME,
  KVF_QXS_A_FILE_SOURCE,
  KVF_QXS_A_LANGUAGE_CODE,
  KVF_QXS_A_LANGUAGE_XLIFF_FILE,
  KVF_QXS_A_PUBLISH_NAME,
  KVF_QXS_A_SRC_LANGUAGE_CODE,
  KVF_QXS_A_SRC_LANGUAGE_XLIFF_FILE,
  KVF_QXS_A_SRC_PUBLISH_NAME,
  KVF_QXS_A_ORIGINAL_NAME,
  KVF_QXS_A_THUMBNAIL,
  KVF_QXS_A_PHANTOM,
  KVF_QXS_A_FACE_APPEARANCE_OVERRIDES,
  KVF_QXS_A_APPEARANCE_INDEX,
  KVF_QXS_A_LOCATOR_DATA,
  KVF_QXS_TAG_COUNT
};

// Names of every tag (both forms) and binary codes of the record tags.
extern const char *const kvfQxsTagNames[KVF_QXS_TAG_COUNT];
extern const uint16_t kvfQxsTagCodes[KVF_QXS_RECORD_TAGS];

// Section types of the index.
enum { KVF_QXS_SYMBOLS = 1, KVF_QXS_STRUCTURE = 2, KVF_QXS_PROPERTIES = 3 };

enum {
  KVF_QXS_ERROR_OPEN = 11163,
  KVF_QXS_ERROR_INDEX = 11164,
  KVF_QXS_ERROR_NAMELESS = 11193,
  KVF_QXS_ERROR_COMPONENT = 11194,
  KVF_QXS_ERROR_SHAPE = 11195,
  KVF_QXS_ERROR_COMPONENT_PART = 11196,
  KVF_QXS_ERROR_PROXY = 11198,
  KVF_QXS_ERROR_INSTANCE = 11199,
  KVF_QXS_ERROR_COMPONENT_END = 11200,
  KVF_QXS_ERROR_STRUCTURE_START = 11201,
  KVF_QXS_ERROR_STRUCTURE_BEGIN = 11202,
  KVF_QXS_ERROR_STRUCTURE_END = 11203,
  KVF_QXS_ERROR_HEADER = 11204,
  KVF_QXS_ERROR_APPEARANCES = 11205,
  KVF_QXS_ERROR_LOCATOR_LIST = 11235,
  KVF_QXS_ERROR_LOCATOR = 11236,
  KVF_QXS_ERROR_LOCATOR_LIST_END = 11237,
};

struct kvfQxsSection {
  uint8_t type;     // KVF_QXS_SYMBOLS, _STRUCTURE or _PROPERTIES
  uint8_t flag;     // 1: one gzip member (binary form), 0 in the XML form
  const char *name; // property group name (kit character set), not owned; null: none
};

struct kvfQxsSymbol {
  const char *text; // UTF-8, owned by the symbol hash table
  uint32_t id;
  uint8_t system; // registered from the system character set
};

struct kvfQxsWriter {
  char *path; // owned
  kfuFile *file;
  kfuFile *sideFile; // level 2: the author-state side file ("etb")
  kvfFile *output;   // not owned
  int level;         // 2..9
  int xml;           // outputAsciiED: the XML form
  uint32_t componentCounter;
  int openComponent; // property sections: the open references, -1 for none
  int openInstance;
  uint32_t indent; // open XML elements below the root
  int sectionCount;
  int currentSection;
  uint16_t reserved;
  kvfQxsSection *sections; // sectionCount entries
  uint32_t *offsets;       // sectionCount + 1 start offsets, the last one the end
  int useAttributeGroups;
  const char **propertyNames; // null entry: the main properties section
  int propertyNameCount;
  int propertyNameSize;
  kappAppearance *appearances; // linked through their writer slots
  int appearancesNumbered;     // the slots hold table indices
  kpgHashTable *symbolTable;   // UTF-8 text -> kvfQxsSymbol, or null for a first use
  kvfQxsSymbol **symbols;      // in id order
  uint32_t symbolCount;        // also the next symbol id
  uint32_t symbolSize;
  uint32_t symbolBytes; // sum over symbols of UTF-8 length plus its varint length
  uint8_t defaultStateWritten;
  uint8_t copyFiles;
  uint64_t xmlAttributesSeen; // attribute names of the open XML start tag
};

// ---------------------------------------------------------------------------
// Entry points installed by the output selection, and the whole file
// ---------------------------------------------------------------------------

int kvfQxsV2Write(kvfFile *file);  // level 2, "0202"
int kvfQxsV2aWrite(kvfFile *file); // level 3, "0202"
int kvfQxsV3Write(kvfFile *file);  // level 4, "0301"
int kvfQxsV3aWrite(kvfFile *file); // level 5, "0301"
int kvfQxsV3bWrite(kvfFile *file); // level 6, "0302"
int kvfQxsV3cWrite(kvfFile *file); // level 7, "0303"
int kvfQxsV3dWrite(kvfFile *file); // level 8, "0304"
int kvfQxsV3eWrite(kvfFile *file); // level 9, "0305"

int kvfQxsFileWrite(kvfFile *file, int level);
// The version text of a level ("0202" .. "0305"), null out of range.
const char *kvfQxsVersion(int level);

// Steps of one write, in this order (kvfQxsFileWrite runs them). The writer is
// zeroed by kvfQxsWriterInit and emptied by kvfQxsWriterFree.
void kvfQxsWriterInit(kvfQxsWriter *writer, kvfFile *file, int level);
void kvfQxsWriterFree(kvfQxsWriter *writer);
int kvfQxsFilePrepare(kvfQxsWriter *writer);
int kvfQxsFileOpen(kvfQxsWriter *writer);
int kvfQxsSymbolsWrite(kvfQxsWriter *writer);
int kvfQxsStructureWrite(kvfQxsWriter *writer);
int kvfQxsPropertiesWrite(kvfQxsWriter *writer, int section);
int kvfQxsFileEnd(kvfQxsWriter *writer, int result);

// Binary form: starts the current section as a new gzip member at the end of
// the file and records its start offset. 0 or -1.
int kvfQxsSectionStart(kvfQxsWriter *writer);

// ---------------------------------------------------------------------------
// Collection walk
// ---------------------------------------------------------------------------

int kvfQxsComponentCollect(kvfQxsWriter *writer, kvfAssembly *component);
void kvfQxsAttributeListCollect(kvfQxsWriter *writer, const kpgAttributeList *list,
                                const char *groupName);
// Adds an appearance to the front of the appearance list unless it is in it.
void kvfQxsAppearanceAdd(kvfQxsWriter *writer, kappAppearance *appearance);
// The appearance after this one in the list (null at its end), until the
// structure section numbers the list.
kappAppearance *kvfQxsAppearanceNext(const kappAppearance *appearance);
// The table index of an appearance once the structure section has numbered
// the list (-1 for one that is not in the table).
int kvfQxsAppearanceIndex(const kvfQxsWriter *writer, const kappAppearance *appearance);

// Symbol candidates: a string of 3 UTF-8 bytes or more becomes a symbol when it
// is registered the second time. Nothing in the XML form.
void kvfQxsSymbolAdd(kvfQxsWriter *writer, const char *text);       // kit character set
void kvfQxsSymbolAddSystem(kvfQxsWriter *writer, const char *text); // system character set

// ---------------------------------------------------------------------------
// Records and values
// ---------------------------------------------------------------------------

int kvfQxsRecordBegin(kvfQxsWriter *writer, int tag, int children, uint32_t flags, uint32_t size);
int kvfQxsRecordOpenChildren(kvfQxsWriter *writer, int tag, int children);
int kvfQxsRecordEnd(kvfQxsWriter *writer, int tag, int children);

// Attribute writers: the value in the form in use (binary payload, or an XML
// attribute named by the tag).
int kvfQxsVarintWrite(kvfQxsWriter *writer, int tag, uint64_t value);
int kvfQxsFloatsWrite(kvfQxsWriter *writer, int tag, int count, const float *values);
// precision: the XML form's "%.<precision>g".
int kvfQxsDoublesWrite(kvfQxsWriter *writer, int tag, int count, const double *values,
                       int precision);
// Strings in the kit character set; symbolCoded lets the binary form refer to
// a symbol, otherwise the bytes are inline.
int kvfQxsStringWrite(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded);
int kvfQxsStringWriteSystem(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded);
// UTF-8 text written as it is.
int kvfQxsStringWriteRaw(kvfQxsWriter *writer, int tag, const char *text, int symbolCoded);
// An XML-only boolean: " name="true"" when set; nothing in the binary form.
int kvfQxsBooleanWrite(kvfQxsWriter *writer, int tag, int value);
int kvfQxsXmlAttributeWrite(kvfQxsWriter *writer, int tag, const char *text);
int kvfQxsXmlAttributeWriteRaw(kvfQxsWriter *writer, int tag, const char *text);

// Sizes and codes of the binary form.
int kvfQxsVarintSize(uint64_t value);
uint64_t kvfQxsStringCode(kvfQxsWriter *writer, const char *text);
uint64_t kvfQxsStringCodeSystem(kvfQxsWriter *writer, const char *text);
uint64_t kvfQxsStringCodeRaw(kvfQxsWriter *writer, const char *text);
uint64_t kvfQxsStringCodeSize(uint64_t code);
// Payload bytes of a string attribute (code and inline bytes) as it will be
// written: symbol-coded or inline, from the kit or system character set.
uint32_t kvfQxsStringSize(kvfQxsWriter *writer, const char *text, int symbolCoded);
uint32_t kvfQxsStringSizeSystem(kvfQxsWriter *writer, const char *text, int symbolCoded);
uint32_t kvfQxsStringSizeRaw(kvfQxsWriter *writer, const char *text, int symbolCoded);

// ---------------------------------------------------------------------------
// Structure section
// ---------------------------------------------------------------------------

int kvfQxsComponentWrite(kvfQxsWriter *writer, kvfAssembly *assembly);
int kvfQxsAppearanceWrite(kvfQxsWriter *writer, kappAppearance *appearance);
// Records of viewables: 1, or 0 after a failure (the sheet's own message is
// reported; an additional file's failure names the file).
int kvfQxsDrawingSheetWrite(kvfQxsWriter *writer, kvfDrawingSheet *sheet);
int kvfQxsAdditionalFilesWrite(kvfQxsWriter *writer, kvfAdditionalFile *list);
int kvfQxsViewableLanguagesWrite(kvfQxsWriter *writer, kvfViewable *viewable);
// The face appearance overrides of an instance as one attribute group: 1, or
// 0 when the handle failed.
int kvfQxsFaceAppearanceOverridesWrite(kvfQxsWriter *writer, kvfAssembly *child);
// One author-state reference of a component; its failure is reported and does
// not stop the component (greater than 0 on success).
int kvfQxsAuthorStateWrite(kvfQxsWriter *writer, kvfAssembly *component,
                           kvfAuthorStateRef *reference);
// ---------------------------------------------------------------------------
// Property sections (results greater than 0 on success, 0 after a reported
// failure)
// ---------------------------------------------------------------------------

// The properties of a library component's tree that belong in the section of
// that name (null: the main section).
int kvfQxsComponentPropertiesWrite(kvfQxsWriter *writer, kvfAssembly *assembly,
                                   const char *section);
// Makes the reference of a component (and of its instance at that position,
// or -1 for the component itself) the open one.
int kvfQxsPropertyRefOpen(kvfQxsWriter *writer, int component, int instance);
// One property under the open reference; flags are the attribute's (0x20:
// flagged). The second takes its value in the system character set.
int kvfQxsPropertyWrite(kvfQxsWriter *writer, const char *name, const char *value, uint32_t flags);
int kvfQxsPropertyWriteSystem(kvfQxsWriter *writer, const char *name, const char *value);

int kvfQxsLocatorWrite(kvfQxsWriter *writer, kvfAssembly *assembly, kvfLocator *locator);
int kvfQxsLocatorListWrite(kvfQxsWriter *writer, kvfAssembly *assembly);
// Bit 0: a translation (elements 12..14) is not 0; bit 1: the upper-left 3 x 3
// is not the identity.
int kvfQxsTransformClassify(const double *transform);

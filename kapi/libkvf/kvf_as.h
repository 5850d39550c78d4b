// kvf_as: author states of the assembly structure library. An author state is
// a stored presentation of a component for the viewer (visibility and render
// modes of sub-components, cameras, section cuts, annotation layers, scripts).
// A node refers to each author-state file through a kvfAuthorStateRef; the
// structure and attribute writers write each referenced file as an
// author-state XML file (".qxa") with kvfQxaFileWrite.
//
// Records come from the kit's pools and are zeroed at creation. Every list
// record has a next link and an owner link; an add first unlinks the record
// from its previous owner; a free unlinks, then frees the texts and everything
// the record owns. Text setters store a private copy.
#pragma once

#include <cstdint>

#include "kapp.h"
#include "kfu.h"
#include "krcp.h"
#include "kvf.h"

// Kinds of a reference and types of a file: both number the same kinds.
enum : uint8_t {
  KVF_AS_GROUP = 1,         // "grp", first vocabulary
  KVF_AS_ADS = 2,           // "ads", first vocabulary
  KVF_AS_VIEW_STATE = 3,    // "mvs", the kind the converter makes
  KVF_AS_EXPLODE_STATE = 4, // "mes"
  KVF_AS_ALTERNATE_REP = 5, // "mar"
  KVF_AS_SECTION_CUT = 6,   // "msc"
  KVF_AS_SEQUENCE = 7,      // "msq"
  KVF_AS_NOT_WRITTEN = 8,   // skipped by the structure writers
};

// Item types and flags.
enum : uint8_t {
  KVF_ASI_SET = 1,
  KVF_ASI_KEY,
  KVF_ASI_SHOT,
  KVF_ASI_TAKE,
  KVF_ASI_SCENE,
  KVF_ASI_MOVIE
};
enum : uint32_t {
  KVF_ASI_PREFERRED = 0x1,
  KVF_ASI_DISABLED = 0x2,
  KVF_ASI_CHILD = 0x4,
  KVF_ASI_COST = 0x8,
  KVF_ASI_TIME = 0x10,
  KVF_ASI_TIME_ABSOLUTE = 0x20, // clear: a percentage
  KVF_ASI_PMI_VISIBILITY = 0x80,
  KVF_ASI_PMI_VISIBLE = 0x100,
};

// Component-state flags; render modes sit in bits 12..14 (self) and 16..18
// (children): 1 shaded, 2 transparent, 3 wireframe, 4 hidden lines removed,
// 5 hidden lines grey.
enum : uint32_t {
  KVF_CS_CHILD = 0x1,
  KVF_CS_POSITION_DEFAULT = 0x2,
  KVF_CS_POSITION = 0x4,
  KVF_CS_SCALE_DEFAULT = 0x8,
  KVF_CS_SCALE = 0x10,
  KVF_CS_ORIENTATION_DEFAULT = 0x20,
  KVF_CS_ORIENTATION = 0x40,
  KVF_CS_SELF_VISIBILITY = 0x80,
  KVF_CS_SELF_VISIBLE = 0x100,
  KVF_CS_CHILD_VISIBILITY = 0x200,
  KVF_CS_CHILD_VISIBLE = 0x400,
  KVF_CS_POST_STEP = 0x800,
  KVF_CS_SELF_RENDER_SHIFT = 12,
  KVF_CS_CHILD_RENDER_SHIFT = 16,
  KVF_CS_SECTIONED = 0x100000,
  KVF_CS_SECTION_SELF = 0x200000,
  KVF_CS_SECTION_CHILD = 0x400000,
};

struct kvfAuthorStateFile;
struct kvfAuthorStateItem;
struct kvfComponentState;

struct kvfAuthorStateRef {
  kvfAuthorStateRef *next;
  kvfAssembly *owner;
  kvfAuthorStateFile *file; // owned
  char *fileName;           // the XML file's name (system character set)
  char *name;
  char *id;
  uint16_t number;
  uint8_t kind;
  uint8_t defaultState; // non-zero: the node's default state
};

struct kvfAuthorStateFile {
  kvfAuthorStateItem *firstItem;
  char *name;
  uint8_t type;
};

struct kvfAuthorStateScriptBody {
  kvfAuthorStateScriptBody *next;
  struct kvfAuthorStateScript *owner;
  char *language;
  char *text;
  uint8_t preferred;
};

struct kvfAuthorStateScript {
  kvfAuthorStateScript *next;
  kvfAuthorStateItem *owner;
  char *id;
  kvfAuthorStateScriptBody *bodies;
};

struct kvfAuthorStateItem {
  kvfAuthorStateItem *next;
  kvfAuthorStateItem *firstChild, *lastChild;
  kvfAuthorStateFile *file;   // owner of a top-level item
  kvfAuthorStateItem *parent; // owner of a sub-item
  char *id, *name, *useId;
  kvfAuthorStateScript *scripts;
  kvfComponentState *states;
  double time; // a time or percentage for keys, a duration for shots
  double cost;
  uint8_t type;   // KVF_ASI_SET ...
  uint32_t flags; // KVF_ASI_*
};

struct kvfCamera {
  kvfCamera *next;
  kvfComponentState *owner;
  char *id, *name;
  double orientation[4]; // quaternion x, y, z, w
  double pan[2];
  double viewport[2]; // width, height
  uint8_t flags;      // 0x1 preferred, 0x2 projection given, 0x4 perspective,
                      // 0x8 orientation, 0x10 pan, 0x20 viewport
};

struct kvfLayerSetting {
  kvfLayerSetting *next;
  kvfComponentState *owner;
  char *name;
  // 0 not set, 2 on, anything else off
  uint8_t self, selfForce, child, childForce;
};

struct kvfSketchPolyline {
  kvfSketchPolyline *next;
  kvfSketchPolyline *last; // kept on the first polyline of a sketch
  double *points;          // pairs
  int32_t count;
};

struct kvfSection {
  kvfSection *next;
  kvfComponentState *owner;
  char *name;
  uint8_t type;  // 1 offset section sketched on a plane, else a plane
  uint8_t flags; // 0x1 self, 0x2 children, 0x10 not capped, 0x20 one-sided, 0x40 flipped
  double point[3], xAxis[3], yAxis[3];
  kvfSketchPolyline *sketch;
};

struct kvfLayerState {
  kvfLayerState *next;
  kvfComponentState *owner;
  char *id;
  double transform[16]; // text transform, row vectors
  uint8_t flags;        // 0x1 visibility given, 0x2 visible, 0x4 transform given
  uint8_t kind;         // 1 annotation, else datum
};

struct kvfObjectState {
  kvfObjectState *next;
  kvfComponentState *owner;
  char *id, *name;
  uint8_t flags; // 0x1 visibility given, 0x2 visible
};

struct kvfAppearanceState {
  kvfAppearanceState *next;
  kvfComponentState *owner;
  kappAppearance *appearance; // not owned
  uint32_t index;             // table index while an XML file is written
  char *faceList;
};

struct kvfComponentState {
  kvfComponentState *next, *firstChild, *lastChild;
  kvfComponentState *parent; // null for a top-level state
  kvfAuthorStateItem *item;  // the item of a top-level state
  char *id, *name;
  kvfCamera *cameras;
  kvfLayerSetting *layerSettings;
  kvfSection *sections;
  kvfLayerState *layerStates;
  kvfObjectState *objects;
  char *shapeSource;
  double position[3];
  double scale[3];
  double orientation[4];
  kvfAppearanceState *appearanceStates;
  int32_t substituteType; // 0 none .. 5 envelope, 6 none with a representation reference
  char *substitutePath, *extraText, *representationId, *alternateShapeSource;
  uint32_t flags; // KVF_CS_*
};

// ---- references ------------------------------------------------------------
kvfAuthorStateRef *kvfAuthorStateRefCreate(void);
void kvfAuthorStateRefSetId(kvfAuthorStateRef *ref, const char *id);
void kvfAuthorStateRefSetName(kvfAuthorStateRef *ref, const char *name);
void kvfAuthorStateRefSetFileName(kvfAuthorStateRef *ref, const char *fileName);
void kvfAssemblyAddAuthorStateRef(kvfAssembly *node, kvfAuthorStateRef *ref);
void kvfAuthorStateRefUnlink(kvfAuthorStateRef *ref);
void kvfAuthorStateRefFree(kvfAuthorStateRef *ref); // with its file

// ---- files and items -------------------------------------------------------
kvfAuthorStateFile *kvfAuthorStateFileCreate(void);
void kvfAuthorStateFileSetName(kvfAuthorStateFile *file, const char *name);
void kvfAuthorStateFileFree(kvfAuthorStateFile *file);

kvfAuthorStateItem *kvfAuthorStateItemCreate(void);
void kvfAuthorStateItemSetId(kvfAuthorStateItem *item, const char *id);
void kvfAuthorStateItemSetName(kvfAuthorStateItem *item, const char *name);
void kvfAuthorStateItemSetUseId(kvfAuthorStateItem *item, const char *useId);
void kvfAuthorStateFileAddItem(kvfAuthorStateFile *file, kvfAuthorStateItem *item);
void kvfAuthorStateItemAddChild(kvfAuthorStateItem *parent, kvfAuthorStateItem *item);
void kvfAuthorStateItemUnlink(kvfAuthorStateItem *item);
void kvfAuthorStateItemFree(kvfAuthorStateItem *item);

kvfAuthorStateScript *kvfAuthorStateScriptCreate(void);
void kvfAuthorStateScriptSetId(kvfAuthorStateScript *script, const char *id);
void kvfAuthorStateItemAddScript(kvfAuthorStateItem *item, kvfAuthorStateScript *script);
void kvfAuthorStateScriptUnlink(kvfAuthorStateScript *script);
void kvfAuthorStateScriptFree(kvfAuthorStateScript *script);
kvfAuthorStateScriptBody *kvfAuthorStateScriptBodyCreate(void);
void kvfAuthorStateScriptBodySetLanguage(kvfAuthorStateScriptBody *body, const char *language);
void kvfAuthorStateScriptBodySetText(kvfAuthorStateScriptBody *body, const char *text);
void kvfAuthorStateScriptAddBody(kvfAuthorStateScript *script, kvfAuthorStateScriptBody *body);
void kvfAuthorStateScriptBodyUnlink(kvfAuthorStateScriptBody *body);
void kvfAuthorStateScriptBodyFree(kvfAuthorStateScriptBody *body);

// ---- component states ------------------------------------------------------
kvfComponentState *kvfComponentStateCreate(void);
void kvfComponentStateSetId(kvfComponentState *state, const char *id);
void kvfComponentStateSetName(kvfComponentState *state, const char *name);
void kvfComponentStateSetShapeSource(kvfComponentState *state, const char *source);
void kvfComponentStateSetAlternateShapeSource(kvfComponentState *state, const char *source);
void kvfComponentStateSetExtraText(kvfComponentState *state, const char *text);
void kvfComponentStateSetRepresentationId(kvfComponentState *state, const char *id);
void kvfComponentStateSetSubstitutePath(kvfComponentState *state, const char *path);
void kvfAuthorStateItemAddComponentState(kvfAuthorStateItem *item, kvfComponentState *state);
void kvfComponentStateAddChild(kvfComponentState *parent, kvfComponentState *state);
void kvfComponentStateUnlink(kvfComponentState *state);
void kvfComponentStateFree(kvfComponentState *state);
void kvfComponentStateListFree(kvfComponentState *first); // a sibling list

kvfCamera *kvfCameraCreate(void);
void kvfCameraSetId(kvfCamera *camera, const char *id);
void kvfCameraSetName(kvfCamera *camera, const char *name);
void kvfComponentStateAddCamera(kvfComponentState *state, kvfCamera *camera);
void kvfCameraUnlink(kvfCamera *camera);
void kvfCameraFree(kvfCamera *camera);

kvfLayerSetting *kvfLayerSettingCreate(void);
void kvfLayerSettingSetName(kvfLayerSetting *layer, const char *name);
void kvfComponentStateAddLayerSetting(kvfComponentState *state, kvfLayerSetting *layer);
void kvfLayerSettingUnlink(kvfLayerSetting *layer);
void kvfLayerSettingFree(kvfLayerSetting *layer);

kvfSection *kvfSectionCreate(void); // flags 0x3
void kvfSectionSetName(kvfSection *section, const char *name);
void kvfSectionAddSketchLine(kvfSection *section, const double start[2], const double end[2]);
void kvfSectionCopy(const kvfSection *source, kvfSection *target);
void kvfComponentStateAddSection(kvfComponentState *state, kvfSection *section);
void kvfSectionUnlink(kvfSection *section);
void kvfSectionFree(kvfSection *section);

kvfLayerState *kvfLayerStateCreate(void);
void kvfLayerStateSetName(kvfLayerState *entry, const char *id);
void kvfLayerStateSetMode(kvfLayerState *entry, uint8_t kind);
void kvfLayerStateSetTransform(kvfLayerState *entry, const double transform[16]);
void kvfComponentStateAddLayerState(kvfComponentState *state, kvfLayerState *entry);
// Before the first entry whose id is greater than or equal to its own.
void kvfComponentStateAddLayerStateSorted(kvfComponentState *state, kvfLayerState *entry);
void kvfLayerStateUnlink(kvfLayerState *entry);
void kvfLayerStateFree(kvfLayerState *entry);

kvfObjectState *kvfObjectStateCreate(void);
void kvfObjectStateSetId(kvfObjectState *object, const char *id);
void kvfObjectStateSetName(kvfObjectState *object, const char *name);
void kvfComponentStateAddObject(kvfComponentState *state, kvfObjectState *object);
void kvfObjectStateUnlink(kvfObjectState *object);
void kvfObjectStateFree(kvfObjectState *object);

kvfAppearanceState *kvfAppearanceStateCreate(void);
void kvfAppearanceStateSetFaceList(kvfAppearanceState *entry, const char *faces);
void kvfAppearanceStateSetIndex(kvfAppearanceState *entry, uint32_t index);
uint32_t kvfAppearanceStateGetIndex(const kvfAppearanceState *entry);
const char *kvfAppearanceStateGetFaceList(const kvfAppearanceState *entry);
void kvfComponentStateAddAppearanceState(kvfComponentState *state, kvfAppearanceState *entry);
void kvfAppearanceStateUnlink(kvfAppearanceState *entry);
void kvfAppearanceStateFree(kvfAppearanceState *entry);

// ---- look-ups --------------------------------------------------------------
// The first nameless top-level state with this id (two null ids are equal);
// with create, a new one appended when there is none; else null.
kvfComponentState *kvfAuthorStateItemGetCreateComponentState(kvfAuthorStateItem *item,
                                                             const char *id, int create);
kvfComponentState *kvfComponentStateGetCreateChild(kvfComponentState *state, const char *id,
                                                   int create);
// mode: 0, KVF_ASI_TIME or KVF_ASI_TIME | KVF_ASI_TIME_ABSOLUTE.
kvfAuthorStateItem *kvfAuthorStateItemGetCreateKey(kvfAuthorStateItem *item, uint32_t mode,
                                                   double time, int create);
// Whether author-state files are written in version 3 ("outputQxLens" at
// least 1500 and "outputQXA" above 2). Computed once per process; reset
// clears the cached answer; without a recipe the cached answer (false at
// first) is given.
int kvfFileUseQxaV3(krcpFile *recipe, int reset);

// ---- the author-state XML file ----------------------------------------------
enum {
  KVF_QXA_ERROR_ITEM_TYPE_UNSET = 11075,
  KVF_QXA_ERROR_ITEM_TYPE = 11076,
  KVF_QXA_ERROR_FILE_TYPE = 11077,
  KVF_QXA_ERROR_NO_FILE = 11078,
  KVF_QXA_ERROR_OPEN = 11079,
};

// The namespace prefix of a file type, null for a type without one.
const char *kvfQxaPrefix(int type);

struct kvfQxaWriter {
  char *path; // owned
  kfuFile *file;
  kvfFile *output;
  kvfAssembly *current; // changes while a substituted representation is written
  kvfAuthorStateRef *ref;
  kvfAuthorStateFile *states;
  int version;                  // 0 first vocabulary, 2 or 3 second
  int pmiVisibility;            // -1 not set, else 0 or 1
  kappAppearance **appearances; // the appearance table, in table order
  int appearanceCount;
};

// 0 when the whole file was written, -1 otherwise.
int kvfQxaFileWrite(kvfFile *output, kvfAssembly *node, kvfAuthorStateRef *ref);
// Writers of the parts of a file (0, or -1 on a failure).
int kvfQxaItemWrite(kvfQxaWriter *writer, kvfAuthorStateItem *item, int indent);
int kvfQxaScriptWrite(kvfQxaWriter *writer, kvfAuthorStateScript *first, int indent);
int kvfQxaComponentStateListWrite(kvfQxaWriter *writer, kvfComponentState *first, int indent);
int kvfQxaComponentStateWrite(kvfQxaWriter *writer, kvfComponentState *state, int indent);
int kvfQxaSubstituteWrite(kvfQxaWriter *writer, kvfComponentState *state, int indent);
int kvfQxaCameraWrite(kvfQxaWriter *writer, kvfCamera *camera, int indent);
int kvfQxaLayerWrite(kvfQxaWriter *writer, kvfLayerSetting *layer, int indent);
int kvfQxaSectionWrite(kvfQxaWriter *writer, kvfSection *section, int indent);
int kvfQxaLayerStateWrite(kvfQxaWriter *writer, kvfLayerState *entry, int indent);
int kvfQxaObjectWrite(kvfQxaWriter *writer, kvfObjectState *object, int indent);
int kvfQxaAppearanceWrite(kvfQxaWriter *writer, kappAppearance *appearance, int indent);
int kvfQxaNumberListWrite(kvfQxaWriter *writer, const char *name, int count, const double *values);
// Writes a text from the model (kit character set) as XML: attribute values
// when attribute is set, element text otherwise.
int kvfQxaEscape(kvfQxaWriter *writer, const char *text, int attribute);
// The representation a substituted state stands for, and the node it lives
// on; null when there is none.
kvfComponentState *kvfQxaFindRepresentation(kvfQxaWriter *writer, kvfComponentState *state,
                                            kvfAssembly **node);
// The appearance table: collection over the items, then its element.
void kvfQxaCollectAppearances(kvfQxaWriter *writer, kvfAuthorStateItem *items);
int kvfQxaAppearanceTableWrite(kvfQxaWriter *writer, int indent);
int kvfQxaAppearanceStateWrite(kvfQxaWriter *writer, kvfAppearanceState *first, int indent);

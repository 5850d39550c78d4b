// The structure section of the structure file: every component with its shape
// source, views and instances, and the proxies that stand for the structure
// files of other conversions. Components are written children first, so a
// component's index is smaller than that of every component containing it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kgl.h"
#include "kmd.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kpg_text.h"
#include "kvf_qxs.h"

namespace {

constexpr float EMPTY_BOX = 3.4028235e38f;

bool isInstance(const kvfAssembly *node) { return node->instance != nullptr; }

void setIndex(kvfQxsWriter *writer, kvfAssembly *node) {
  kpgHashEntry *entry = kpgHashTableFindEntry(writer->componentIndices, node);
  void *value = reinterpret_cast<void *>(uintptr_t(writer->componentCounter++) + 1);
  if (entry)
    entry->value = value;
  else
    kpgHashTableInsert(writer->componentIndices, node, value);
}

// The index a component got in this write, -1 when it has none yet.
int64_t indexOf(kvfQxsWriter *writer, const kvfAssembly *node) {
  void *value = kpgHashTableFind(writer->componentIndices, node);
  return value ? int64_t(reinterpret_cast<uintptr_t>(value)) - 1 : -1;
}

// ---- appearances ----------------------------------------------------------------------

bool sameColour(const float *colour, float r, float g, float b) {
  return colour[0] == r && colour[1] == g && colour[2] == b;
}

// Diffuse within 1e-4 of 0.85 times the ambient colour, channel by channel.
bool diffuseFollowsAmbient(const kappMaterial *m) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(double(m->diffuse[i]) - 0.85 * double(m->ambient[i])) < 1e-4)) return false;
  return true;
}

struct AppearanceRecord {
  uint32_t flags = 0;
  uint32_t size = 0;
};

AppearanceRecord describeAppearance(const kappMaterial *m) {
  AppearanceRecord r;
  if (!m) return r;
  bool defaultDiffuse = sameColour(m->diffuse, 0.85f, 0.85f, 0.85f);
  bool whiteAmbient = sameColour(m->ambient, 1, 1, 1);
  bool follows = diffuseFollowsAmbient(m);
  if (!defaultDiffuse && follows && !whiteAmbient) r.flags |= 0x01, r.size += 12;
  if (!whiteAmbient && !(r.flags & 0x01)) r.flags |= 0x02, r.size += 12;
  if (!defaultDiffuse && !follows) r.flags |= 0x04, r.size += 12;
  if (!sameColour(m->emissive, 0, 0, 0)) r.flags |= 0x08, r.size += 12;
  if (!sameColour(m->specular, 0.8f, 0.8f, 0.8f) || m->shininess != 32)
    r.flags |= 0x10, r.size += 16;
  if (m->opacity != 1) r.flags |= 0x20, r.size += 4;
  return r;
}

int writeAppearanceTable(kvfQxsWriter *writer) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_APPEARANCE_TABLE, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_APPEARANCE_TABLE, 1) < 0)
    return -1;
  uintptr_t index = 0;
  kappAppearance *next = nullptr;
  for (kappAppearance *a = writer->appearances; a; a = next) {
    next = kvfQxsAppearanceNext(a);
    // The slot now holds the table index (plus one, so that 0 stays "none").
    a->writerSlot = reinterpret_cast<void *>(++index);
    if (kvfQxsAppearanceWrite(writer, a) <= 0) return -1;
  }
  writer->appearancesNumbered = 1;
  return kvfQxsRecordEnd(writer, KVF_QXS_APPEARANCE_TABLE, 1);
}

// ---- shape source ----------------------------------------------------------------------

// The shape file name as written: a trailing ".???" stands for the shape-file
// extension of the output. The model keeps its name.
std::string shapeFileName(kvfQxsWriter *writer, const char *name) {
  std::string written = name;
  const char *extension = writer->output->shapeExtension;
  size_t length = written.size();
  if (extension && length > 4 && written.compare(length - 4, 4, ".???") == 0)
    written.replace(length - 4, 4, extension);
  return written;
}

int writeShapeSource(kvfQxsWriter *writer, kvfAssembly *a) {
  std::string name = shapeFileName(writer, a->shapeFileName);
  bool box = a->box[0] != EMPTY_BOX;
  uint32_t flags = box ? 0x01 : 0;
  uint32_t size = kvfQxsStringSizeSystem(writer, name.c_str(), 0) + (box ? 24 : 0);
  if (kvfQxsRecordBegin(writer, KVF_QXS_SHAPE_SOURCE, 0, flags, size) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, name.c_str(), 0) < 0 ||
      (box && kvfQxsFloatsWrite(writer, KVF_QXS_A_BBOX, 6, a->box) < 0) ||
      kvfQxsRecordEnd(writer, KVF_QXS_SHAPE_SOURCE, 0) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_SHAPE, "Failed to write component [%s] shape\n",
                     ikvfShow(a->name));
  return 1;
}

// ---- views -----------------------------------------------------------------------------

int writeView(kvfQxsWriter *writer, kvfView *view) {
  uint32_t size = kvfQxsStringSize(writer, view->name, 0);
  if (kvfQxsRecordBegin(writer, KVF_QXS_VIEW, 0, 0, size) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, view->name, 0) < 0 ||
      kvfQxsRecordEnd(writer, KVF_QXS_VIEW, 0) < 0)
    return -1;
  return 0;
}

int writeViews(kvfQxsWriter *writer, kvfAssembly *a) {
  for (kvfView *view = writer->output->views; view; view = view->next) {
    if (!view->name) continue;
    if (writeView(writer, view) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write component [%s] view\n",
                       ikvfShow(a->name));
  }
  return 1;
}

// ---- instances -------------------------------------------------------------------------

struct InstanceRecord {
  uint32_t flags = 0;
  uint32_t size = 0;
  uint64_t index = 0;
  const double *transform = nullptr; // the chosen transform
  const char *name = nullptr;        // written when it differs from the target's
};

bool hasTransform(const double *transform) {
  return transform && kvfQxsTransformClassify(transform) != 0;
}

InstanceRecord describeInstance(kvfQxsWriter *writer, kvfAssembly *child, int64_t index) {
  InstanceRecord r;
  kvfAssembly *target = child->instance;
  r.index = static_cast<uint64_t>(index);
  r.size = static_cast<uint32_t>(kvfQxsVarintSize(r.index));
  if (hasTransform(child->transform))
    r.transform = child->transform;
  else if (target && hasTransform(target->transform))
    r.transform = target->transform;
  if (r.transform) {
    int kind = kvfQxsTransformClassify(r.transform);
    if (kind & 1) r.flags |= 0x02, r.size += 24;
    if (kind & 2) r.flags |= 0x04, r.size += writer->level >= 4 ? 72 : 36;
  }
  if (child->id) r.flags |= 0x08, r.size += kvfQxsStringSize(writer, child->id, 0);
  if (target && child->name && (!target->name || std::strcmp(child->name, target->name) != 0)) {
    r.name = child->name;
    r.flags |= 0x10;
    r.size += kvfQxsStringSize(writer, child->name, 0);
  }
  return r;
}

int writeOrientation(kvfQxsWriter *writer, const double *m) {
  double rows[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
  if (writer->level >= 4) return kvfQxsDoublesWrite(writer, KVF_QXS_A_ORIENTATION, 9, rows, 8);
  float single[9];
  for (int i = 0; i < 9; ++i) single[i] = static_cast<float>(rows[i]);
  return kvfQxsFloatsWrite(writer, KVF_QXS_A_ORIENTATION, 9, single);
}

int writeInstance(kvfQxsWriter *writer, kvfAssembly *child, const InstanceRecord &r) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_COMPONENT_INSTANCE, 0, r.flags, r.size) < 0 ||
      kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, r.index) < 0)
    return -1;
  if ((r.flags & 0x02) &&
      kvfQxsDoublesWrite(writer, KVF_QXS_A_TRANSLATION, 3, r.transform + 12, 16) < 0)
    return -1;
  if ((r.flags & 0x04) && writeOrientation(writer, r.transform) < 0) return -1;
  if ((r.flags & 0x08) && kvfQxsStringWrite(writer, KVF_QXS_A_ID, child->id, 0) < 0) return -1;
  if ((r.flags & 0x10) && kvfQxsStringWrite(writer, KVF_QXS_A_NAME, r.name, 0) < 0) return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_COMPONENT_INSTANCE, 0);
}

int writeInstances(kvfQxsWriter *writer, kvfAssembly *a) {
  for (kvfAssembly *child = a->firstChild; child; child = child->next) {
    kvfAssembly *target = child->instance ? child->instance : child;
    const char *shown = child->name ? child->name : target->name;
    int64_t index = indexOf(writer, target);
    if (index < 0 || writeInstance(writer, child, describeInstance(writer, child, index)) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_INSTANCE, "Failed to write component [%s] instance [%s]\n",
                       ikvfShow(a->name), ikvfShow(shown));
  }
  return 1;
}

// ---- proxies ---------------------------------------------------------------------------

// The workspace of a source as written: its password never leaves the model.
std::string maskedWorkspace(const char *workspace) {
  char masked[KVF_NAME_SIZE];
  ikvfFrame().maskPassword(workspace, masked, sizeof masked);
  return masked;
}

// hnt_info: the workspace name of the path's last component, part and form.
std::string hintInfo(const kvfSource *source) {
  const char *slash = std::strrchr(source->path, '/');
  char *joined = kpgWorkspaceNameCreate(slash ? slash + 1 : source->path, nullptr, nullptr,
                                        source->part, source->form);
  std::string out = joined ? joined : "";
  std::free(joined);
  return out;
}

int writeProxy(kvfQxsWriter *writer, kvfAssembly *a) {
  const kvfSource *source = a->source;
  bool url = source->kind == KVF_SOURCE_OWN_PATH;
  std::string fileName, extra;
  uint32_t flags = 0;
  if (url) {
    fileName = source->path ? source->path : "";
    if (source->workspace) flags |= 0x02, extra = maskedWorkspace(source->workspace);
  } else {
    const char *main = writer->output->mainSource ? writer->output->mainSource->outputName : "";
    char *relative = kvfFileRelativePath(main, source->outputName);
    fileName = std::string(relative ? relative : "") + ".qxs";
    std::free(relative);
    if ((ikvfFrame().getConversionType() & 1) && source->path)
      flags |= 0x04, extra = hintInfo(source);
  }
  // URL paths are written byte for byte; relative names are system-set text.
  uint32_t size = kvfQxsStringSize(writer, a->name, 1) +
                  (url ? kvfQxsStringSizeRaw(writer, fileName.c_str(), 0)
                       : kvfQxsStringSizeSystem(writer, fileName.c_str(), 0));
  if (flags) size += kvfQxsStringSizeSystem(writer, extra.c_str(), 0);
  int tag = flags & 0x02 ? KVF_QXS_A_MAP_FILE_NAME : KVF_QXS_A_HNT_INFO;
  bool ok =
      kvfQxsRecordBegin(writer, KVF_QXS_COMPONENT_PROXY, 0, flags, size) == 0 &&
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, a->name, 1) == 0 &&
      (url ? kvfQxsStringWriteRaw(writer, KVF_QXS_A_FILE_NAME, fileName.c_str(), 0)
           : kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, fileName.c_str(), 0)) == 0 &&
      (!flags || kvfQxsStringWriteSystem(writer, tag, extra.c_str(), 0) == 0) &&
      kvfQxsRecordEnd(writer, KVF_QXS_COMPONENT_PROXY, 0) == 0;
  if (ok) return 1;
  if (url)
    return IKVF_FAIL(KVF_QXS_ERROR_PROXY, "Failed to write URL component_proxy [%s]\n",
                     fileName.c_str());
  return IKVF_FAIL(KVF_QXS_ERROR_PROXY, "Failed to write component_proxy [%s]\n", fileName.c_str());
}

// ---- locators -------------------------------------------------------------------------

bool hasCsysLocator(const kvfAssembly *a) {
  for (const kvfLocator *l = a->locators; l; l = l->next)
    if (l->type == KVF_LOCATOR_CSYS) return true;
  return false;
}

// A locator list that cannot be written is reported; the component goes on.
void writeLocators(kvfQxsWriter *writer, kvfAssembly *a) {
  if (writer->level < 9 || !a->locators) return;
  if (hasCsysLocator(a)) {
    kvfQxsLocatorListWrite(writer, a);
    return;
  }
  kpgWarning(1, "No locator of allowed type found for component [%s], skip writing locator_list.\n",
             ikvfShow(a->name));
}

// ---- components ------------------------------------------------------------------------

bool isTop(kvfQxsWriter *writer, const kvfAssembly *a) { return a == writer->output->topComponent; }

bool hasViews(kvfQxsWriter *writer) { return writer->output->views != nullptr; }

bool componentHasChildren(kvfQxsWriter *writer, const kvfAssembly *a) {
  return a->shapeFileName || (isTop(writer, a) && hasViews(writer)) || a->firstChild ||
         (writer->level >= 9 && hasCsysLocator(a));
}

int beginComponent(kvfQxsWriter *writer, kvfAssembly *a, bool children) {
  uint32_t size = kvfQxsStringSize(writer, a->name, 1);
  if (kvfQxsRecordBegin(writer, KVF_QXS_COMPONENT, children, 0, size) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, a->name, 1) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_COMPONENT, children) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT, "Failed to write component [%s]\n",
                     ikvfShow(a->name));
  return 1;
}

int writeComponentRecord(kvfQxsWriter *writer, kvfAssembly *a) {
  setIndex(writer, a);
  bool children = componentHasChildren(writer, a);
  if (beginComponent(writer, a, children) <= 0) return 0;
  if (a->shapeFileName && writeShapeSource(writer, a) <= 0) return 0;
  if (isTop(writer, a) && writeViews(writer, a) <= 0) return 0;
  if (writeInstances(writer, a) <= 0) return 0;
  writeLocators(writer, a);
  if (kvfQxsRecordEnd(writer, KVF_QXS_COMPONENT, children) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_END, "Failed to write component [%s] end\n",
                     ikvfShow(a->name));
  return 1;
}

} // namespace

int kvfQxsTransformClassify(const double *m) {
  int result = 0;
  // A NaN compares unequal to everything, so it counts as set.
  if (m[12] != 0 || m[13] != 0 || m[14] != 0) result |= 1;
  const double limit = 8.881784197001252e-16;
  for (int i : {0, 5, 10})
    if (!(std::fabs(m[i] - 1) <= limit)) result |= 2;
  for (int i : {1, 2, 4, 6, 8, 9})
    if (m[i] != 0) result |= 2;
  return result;
}

int kvfQxsStructureWrite(kvfQxsWriter *writer) {
  if (kvfQxsSectionStart(writer) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_START,
                     "Failed to start writing of [%s] structure section\n", writer->path);
  writer->defaultStateWritten = 0;
  if (kvfQxsRecordBegin(writer, KVF_QXS_SECTION_STRUCTURE, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_SECTION_STRUCTURE, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_BEGIN,
                     "Failed to write start of [%s] structure section\n", writer->path);
  if (writer->appearances && writeAppearanceTable(writer) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_APPEARANCES, "Failed to write appearance table of [%s]\n",
                     writer->path);
  writer->componentCounter = 0;
  if (writer->componentIndices) kpgHashTableFree(writer->componentIndices);
  writer->componentIndices = kpgHashTableCreate(1021, kpgHashPointer, kpgHashComparePointer);
  for (kvfAssembly *library = writer->output->libraryFirst; library; library = library->next) {
    int result = kvfQxsComponentWrite(writer, library);
    if (result <= 0) return result;
  }
  if (kvfQxsRecordEnd(writer, KVF_QXS_SECTION_STRUCTURE, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_END, "Failed to write end of [%s] structure section\n",
                     writer->path);
  ++writer->currentSection;
  return 1;
}

int kvfQxsAppearanceWrite(kvfQxsWriter *writer, kappAppearance *appearance) {
  const kappMaterial *m = appearance->material;
  AppearanceRecord r = describeAppearance(m);
  if (kvfQxsRecordBegin(writer, KVF_QXS_APPEARANCE, 0, r.flags, r.size) < 0) return 0;
  bool ok = true;
  if (r.flags & 0x01)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_BASE_COLOR, 3, m->ambient) == 0;
  if (r.flags & 0x02)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_AMBIENT_COLOR, 3, m->ambient) == 0;
  if (r.flags & 0x04)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_DIFFUSE_COLOR, 3, m->diffuse) == 0;
  if (r.flags & 0x08)
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_EMISSIVE_COLOR, 3, m->emissive) == 0;
  if (r.flags & 0x10) {
    float specularity[4] = {m->specular[0], m->specular[1], m->specular[2], m->shininess};
    ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_SPECULARITY, 4, specularity) == 0;
  }
  if (r.flags & 0x20) ok = ok && kvfQxsFloatsWrite(writer, KVF_QXS_A_OPACITY, 1, &m->opacity) == 0;
  return ok && kvfQxsRecordEnd(writer, KVF_QXS_APPEARANCE, 0) == 0 ? 1 : 0;
}

int kvfQxsLocatorWrite(kvfQxsWriter *writer, kvfAssembly *a, kvfLocator *locator) {
  uint32_t flags = 0x08, size = 72;
  if (locator->id) flags |= 0x02, size += kvfQxsStringSize(writer, locator->id, 1);
  if (locator->name) flags |= 0x04, size += kvfQxsStringSize(writer, locator->name, 1);
  const kglDatumCsys *c = locator->csys;
  double data[9] = {c->point[0], c->point[1], c->point[2], c->axisX[0], c->axisX[1],
                    c->axisX[2], c->axisZ[0], c->axisZ[1], c->axisZ[2]};
  bool ok = kvfQxsRecordBegin(writer, KVF_QXS_LOCATOR, 0, flags, size) == 0 &&
            (!locator->id || kvfQxsStringWrite(writer, KVF_QXS_A_ID, locator->id, 1) == 0) &&
            (!locator->name || kvfQxsStringWrite(writer, KVF_QXS_A_NAME, locator->name, 1) == 0) &&
            kvfQxsDoublesWrite(writer, KVF_QXS_A_LOCATOR_DATA, 9, data, 16) == 0 &&
            kvfQxsRecordEnd(writer, KVF_QXS_LOCATOR, 0) == 0;
  if (ok) return 1;
  return IKVF_FAIL(KVF_QXS_ERROR_LOCATOR,
                   "Failed to write locator with id [%s] for component [%s]\n",
                   ikvfShow(locator->id), ikvfShow(a->name));
}

int kvfQxsLocatorListWrite(kvfQxsWriter *writer, kvfAssembly *a) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_LOCATOR_LIST, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_LOCATOR_LIST, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_LOCATOR_LIST,
                     "Failed to write locator list for component [%s]\n", ikvfShow(a->name));
  int result = 1;
  for (kvfLocator *locator = a->locators; locator; locator = locator->next) {
    if (locator->type != KVF_LOCATOR_CSYS) {
      kpgWarning(2, "Skipped writing locator of unsupported type [%d] in assembly [%s]\n",
                 static_cast<int>(locator->type), ikvfShow(a->name));
      continue;
    }
    if (kvfQxsLocatorWrite(writer, a, locator) <= 0) result = 0;
  }
  if (kvfQxsRecordEnd(writer, KVF_QXS_LOCATOR_LIST, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_LOCATOR_LIST_END,
                     "Failed to write locator list end for component [%s]\n", ikvfShow(a->name));
  return result;
}

int kvfQxsComponentWrite(kvfQxsWriter *writer, kvfAssembly *a) {
  for (kvfAssembly *child = a->firstChild; child; child = child->next) {
    if (isInstance(child)) continue;
    int result = kvfQxsComponentWrite(writer, child);
    if (result <= 0) return result;
  }
  if (!(a->flags & KVF_ASSEMBLY_LIBRARY)) return writeComponentRecord(writer, a);
  if (a->firstChild) return 1;
  if (!a->source) {
    kpgWarning(1, "ED2 Writer: Got template library without a name\n");
    return 1;
  }
  setIndex(writer, a);
  return writeProxy(writer, a);
}

// The structure section of the structure file: every component with its shape
// source, viewables, views, overrides, instances, layer groups and locators,
// and the proxies that stand for the structure files of other conversions.
// Components are written children first, so a component's index is smaller
// than that of every component containing it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iqxs.h"
#include "kgl.h"
#include "kmd.h"
#include "kpg_text.h"
#include "kvf_as.h"

namespace {

// Marks a bounding box that was not set: the largest finite float. hasBox compares the first of
// the six numbers with it exactly, so a box is unset only when that number holds this very value.
constexpr float EMPTY_BOX = 3.4028235e38f;

bool authorStateOutput(const kvfQxsWriter *writer) {
  return (writer->output->outputFlags & KVF_OUTPUT_AUTHOR_STATE) != 0;
}

// Kind 8 references are not written to the structure file.
bool hasWrittenStates(const kvfAssembly *a) {
  // Applies the same test as the loop in writeComponentParts. componentHasChildren relies on it to
  // know whether a reference will lead to a write inside the component.
  for (const kvfAuthorStateRef *ref = a->authorStateRefs; ref; ref = ref->next)
    if (ref->kind != KVF_AS_NOT_WRITTEN) return true;
  return false;
}

// Indices follow the order of the calls, from 0 after the reset in kvfQxsStructureWrite.
// Components and proxies draw on the same counter, so this must run once for each of them and in
// the order in which they are written.
void setIndex(kvfQxsWriter *writer, kvfAssembly *node) {
  node->writerIndex = static_cast<int32_t>(writer->componentCounter++);
}

// Indices count only in this write: every node starts without one.
void clearIndices(kvfAssembly *first) {
  // Siblings are taken in the loop and only children recurse, so the stack depth follows the
  // nesting of the tree and not the length of a list.
  for (kvfAssembly *node = first; node; node = node->next) {
    // 0 is a valid index, the one the first component gets, so "none" has to be -1.
    node->writerIndex = -1;
    clearIndices(node->firstChild);
  }
}

// ---- shape sources -----------------------------------------------------------------------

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

bool hasBox(const float *box) { return box[0] != EMPTY_BOX; }

// Flags and size go to kvfQxsRecordBegin ahead of the attributes, so they are worked out first.
// Each bit set here adds the size of the attribute that is written further down under the same
// bit. A new optional attribute needs both halves, or the size no longer fits what follows. The
// other record writers keep the same pattern.
int writeShapeSource(kvfQxsWriter *writer, kvfAssembly *a) {
  std::string name = shapeFileName(writer, a->shapeFileName);
  // Sized from the resolved name and not from a->shapeFileName, because the output's extension may
  // be longer or shorter than the four characters it replaces.
  uint32_t flags = 0, size = kvfQxsStringSizeSystem(writer, name.c_str(), 0);
  // Six floats of four bytes each make 24.
  if (hasBox(a->box)) flags |= 0x01, size += 24;
  // A package index of 0 is left out of the record.
  if (a->packageIndex) flags |= 0x02, size += iqxsVarintSize(a->packageIndex);
  if (kvfQxsRecordBegin(writer, KVF_QXS_SHAPE_SOURCE, 0, flags, size) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, name.c_str(), 0) < 0 ||
      ((flags & 0x01) && kvfQxsFloatsWrite(writer, KVF_QXS_A_BBOX, 6, a->box) < 0) ||
      ((flags & 0x02) && kvfQxsVarintWrite(writer, KVF_QXS_A_INDEX, a->packageIndex) < 0) ||
      kvfQxsRecordEnd(writer, KVF_QXS_SHAPE_SOURCE, 0) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_SHAPE, "Failed to write component [%s] shape\n",
                     ikvfShow(a->name));
  return 1;
}

// An alternate's own box, written when the component's box is set.
int writeAlternate(kvfQxsWriter *writer, const kvfAssembly *a, const kvfAlternateShapeSource *s) {
  // The id and the file name have no flag bit: both are part of every alternate's record, and only
  // the box is optional.
  uint32_t flags = 0, size = kvfQxsStringSizeSystem(writer, s->id, 0) +
                             kvfQxsStringSizeSystem(writer, s->fileName, 0);
  if (hasBox(a->box)) flags |= 0x01, size += 24;
  if (kvfQxsRecordBegin(writer, KVF_QXS_ALTERNATE_SHAPE_SOURCE, 0, flags, size) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_ID, s->id, 0) < 0 ||
      kvfQxsStringWriteSystem(writer, KVF_QXS_A_FILE_NAME, s->fileName, 0) < 0 ||
      ((flags & 0x01) && kvfQxsFloatsWrite(writer, KVF_QXS_A_BBOX, 6, s->box) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_ALTERNATE_SHAPE_SOURCE, 0);
}

int writeAlternates(kvfQxsWriter *writer, kvfAssembly *a) {
  // Leaving the alternates out counts as success. componentHasChildren puts the same condition on
  // them, so the two have to change together.
  if (!authorStateOutput(writer)) return 1;
  for (const kvfAlternateShapeSource *s = a->alternateShapeSources; s; s = s->next)
    if (writeAlternate(writer, a, s) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_SHAPE,
                       "Failed to write component [%s] alternate shape source info\n",
                       ikvfShow(a->name));
  return 1;
}

// ---- views -------------------------------------------------------------------------------

// The view's rotation as a quaternion; its translation is not written.
int writeView(kvfQxsWriter *writer, kvfView *view) {
  // The order is x, y, z, w, so the identity rotation is (0, 0, 0, 1).
  double q[4];
  kmdMatrixDecomposeTransform(nullptr, q, nullptr, view->transform);
  float orientation[4] = {static_cast<float>(q[0]), static_cast<float>(q[1]),
                          static_cast<float>(q[2]), static_cast<float>(q[3])};
  // Tested exactly and on the doubles, before they are narrowed to float. Even a tiny rotation is
  // therefore written, and so is (0, 0, 0, -1), although it turns nothing.
  bool turned = q[0] != 0 || q[1] != 0 || q[2] != 0 || q[3] != 1;
  // An unturned view costs only its name; a turned one adds four floats, 16 bytes.
  uint32_t flags = turned ? 0x01 : 0, size = iqxsInlineSize(writer, view->name) + (turned ? 16 : 0);
  if (kvfQxsRecordBegin(writer, KVF_QXS_VIEW, 0, flags, size) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, view->name, 0) < 0 ||
      (turned && kvfQxsFloatsWrite(writer, KVF_QXS_A_ORIENTATION, 4, orientation) < 0))
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_VIEW, 0);
}

int writeViews(kvfQxsWriter *writer, kvfAssembly *a) {
  // The views belong to the output and not to the component, which serves only the error message
  // here. writeComponentParts makes this call for the top component alone, which keeps the views
  // from being repeated under the others.
  for (kvfView *view = writer->output->views; view; view = view->next) {
    if (!view->name || (view->flags & 0x1)) continue;
    if (writeView(writer, view) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write component [%s] view\n",
                       ikvfShow(a->name));
  }
  return 1;
}

// ---- layer groups ------------------------------------------------------------------------

int writeLayer(kvfQxsWriter *writer, const kvfLayer *layer) {
  // A layer without a name still gets its record, with an empty name. A group without a name, in
  // contrast, is skipped by writeLayerGroups together with its layers.
  const char *name = layer->name ? layer->name : "";
  uint32_t flags = layer->hidden ? 0x01 : 0;
  // The size counts the name alone, since the hidden state is already in bit 0x01 of the flags.
  // The flags word doubles as the boolean value because it can only be 0 or 1 here.
  if (kvfQxsRecordBegin(writer, KVF_QXS_LAYER_INFO, 0, flags, iqxsInlineSize(writer, name)) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, name, 0) < 0 ||
      kvfQxsBooleanWrite(writer, KVF_QXS_A_HIDDEN, flags) < 0)
    return -1;
  return kvfQxsRecordEnd(writer, KVF_QXS_LAYER_INFO, 0);
}

// The children argument, 1, has to be the same in the begin, open and end calls. A group with no
// layers is still opened and closed.
int writeLayerGroup(kvfQxsWriter *writer, const kvfLayerGroup *group) {
  if (kvfQxsRecordBegin(writer, KVF_QXS_MODEL_LAYER_GROUP, 1, 0,
                        iqxsInlineSize(writer, group->name)) < 0 ||
      kvfQxsStringWrite(writer, KVF_QXS_A_NAME, group->name, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_MODEL_LAYER_GROUP, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART, "Failed to write layerGroup [%s] \n",
                     group->name);
  for (const kvfLayer *layer = group->layers; layer; layer = layer->next)
    if (writeLayer(writer, layer) < 0)
      return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_PART,
                       "Failed to write layerInfo for layer [%s] on layerGroup [%s] \n",
                       ikvfShow(layer->name), group->name);
  if (kvfQxsRecordEnd(writer, KVF_QXS_MODEL_LAYER_GROUP, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_END, "Failed to write layerGroup [%s] end\n",
                     group->name);
  return 1;
}

int writeLayerGroups(kvfQxsWriter *writer, kvfAssembly *a) {
  for (const kvfLayerGroup *group = a->layerGroups; group; group = group->next)
    if (group->name && writeLayerGroup(writer, group) <= 0) return 0;
  return 1;
}

// ---- proxies ---------------------------------------------------------------------------

// hnt_info: the workspace name of the path's last component, part and form.
std::string hintInfo(const kvfSource *source) {
  // Only the part after the last slash is used: "lib/std/bolt" gives "bolt". A path without a
  // slash is taken whole. The path must not be null, which writeProxy checks before calling.
  const char *slash = std::strrchr(source->path, '/');
  char *joined = kpgWorkspaceNameCreate(slash ? slash + 1 : source->path, nullptr, nullptr,
                                        source->part, source->form);
  // The joined name is a C allocation owned by this function, so it is copied before it is freed.
  // A null result becomes an empty string.
  std::string out = joined ? joined : "";
  std::free(joined);
  return out;
}

int writeProxy(kvfQxsWriter *writer, kvfAssembly *a) {
  const kvfSource *source = a->source;
  // The source kind decides the form of the whole record: a path of its own is written as it
  // stands, while any other source is named relative to the main output file. At most one extra
  // attribute goes with either, so flags is 0, 0x02 or 0x04.
  bool url = source->kind == KVF_SOURCE_OWN_PATH;
  std::string fileName, extra;
  uint32_t flags = 0;
  if (url) {
    fileName = source->path ? source->path : "";
    if (source->workspace) flags |= 0x02, extra = ikvfMaskedWorkspace(source->workspace);
  } else {
    // Without a main source the relative path is worked out against an empty name.
    const char *main = writer->output->mainSource ? writer->output->mainSource->outputName : "";
    char *relative = kvfFileRelativePath(main, source->outputName);
    // The extension is added here, so outputName is expected without it. If no relative path comes
    // back, the file name is just ".qxs".
    fileName = std::string(relative ? relative : "") + ".qxs";
    std::free(relative);
    // The hint is written only when the lowest bit of the frame's conversion type is set and the
    // source has a path for hintInfo to split.
    if ((ikvfFrame().getConversionType() & 1) && source->path)
      flags |= 0x04, extra = hintInfo(source);
  }
  // URL paths are written byte for byte; relative names are system-set text.
  uint32_t size = kvfQxsStringSize(writer, a->name, 1) +
                  (url ? kvfQxsStringSizeRaw(writer, fileName.c_str(), 0)
                       : kvfQxsStringSizeSystem(writer, fileName.c_str(), 0));
  if (flags) size += kvfQxsStringSizeSystem(writer, extra.c_str(), 0);
  // extra holds the masked workspace or the hint, and the flag bit tells which. With flags at 0
  // the tag goes unused.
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
  // Below level 9 no locators are written. componentHasChildren has the same limit and the same
  // hasCsysLocator test, so a list is written only where the component was opened for children.
  if (writer->level < 9 || !a->locators) return;
  if (hasCsysLocator(a)) {
    // The result is dropped on purpose: the list reports its own failures, and the component is
    // still written to its end.
    kvfQxsLocatorListWrite(writer, a);
    return;
  }
  kpgWarning(1, "No locator of allowed type found for component [%s], skip writing locator_list.\n",
             ikvfShow(a->name));
}

// ---- components --------------------------------------------------------------------------

bool isTop(kvfQxsWriter *writer, const kvfAssembly *a) { return a == writer->output->topComponent; }

// Must stay in step with writeComponentParts. If a part can write a record that this test does not
// foresee, the record lands in a component begun without children. The other way round is allowed
// for: a component whose only layer group has no name is opened and closed with nothing inside.
bool componentHasChildren(kvfQxsWriter *writer, const kvfAssembly *a) {
  int level = writer->level;
  return a->shapeFileName || a->viewables || (isTop(writer, a) && writer->output->views) ||
         (a->firstChild && !(a->stateFlags & KVF_ASSEMBLY_CHILDREN_MERGED)) ||
         (level >= 5 && a->instanceOverrides) || a->layerGroups ||
         (authorStateOutput(writer) && (a->alternateShapeSources || hasWrittenStates(a))) ||
         (level >= 9 && hasCsysLocator(a));
}

// Everything about the record that has to be known before its first byte. It is worked out once,
// so that the begin, open and end calls see the same flags and the same children value.
struct ComponentRecord {
  uint32_t flags = 0;
  uint32_t size = 0;
  bool children = false;
  uint32_t appearance = 0; // default appearance index
};

ComponentRecord describeComponent(kvfQxsWriter *writer, const kvfAssembly *a) {
  ComponentRecord r;
  r.size = kvfQxsStringSize(writer, a->name, 1);
  // Attributes depend on the level of the file: the component type needs level 7, the default
  // appearance level 6. A type of 0 is left out at every level.
  if (writer->level >= 7 && a->componentType)
    r.flags |= 0x01, r.size += iqxsVarintSize(a->componentType);
  const uint8_t units[] = {a->modelLengthUnit, a->displayLengthUnit, a->modelMassUnit,
                           a->displayMassUnit};
  // Unit values below 3 are not written. The four units take bits 0x02, 0x04, 0x08 and 0x10 in
  // array order, so a display mass unit (i = 3) of 4 sets 0x02 << 3 = 0x10.
  for (int i = 0; i < 4; ++i)
    if (units[i] >= 3) r.flags |= 0x02u << i, r.size += iqxsVarintSize(units[i]);
  if (writer->level >= 6 && a->defaultAppearance) {
    // The index is kept in the record so that the number written by beginComponent is the one that
    // was sized here.
    r.appearance = iqxsAppearanceIndex(writer, a->defaultAppearance);
    r.flags |= 0x40, r.size += iqxsVarintSize(r.appearance);
  }
  r.children = componentHasChildren(writer, a);
  return r;
}

int beginComponent(kvfQxsWriter *writer, kvfAssembly *a, const ComponentRecord &r) {
  static const int unitTags[] = {KVF_QXS_A_MODEL_LENGTH_UNIT, KVF_QXS_A_DISPLAY_LENGTH_UNIT,
                                 KVF_QXS_A_MODEL_MASS_UNIT, KVF_QXS_A_DISPLAY_MASS_UNIT};
  // The order has to match unitTags and the array in describeComponent, because the position gives
  // both the tag and the flag bit.
  const uint8_t units[] = {a->modelLengthUnit, a->displayLengthUnit, a->modelMassUnit,
                           a->displayMassUnit};
  bool ok = kvfQxsRecordBegin(writer, KVF_QXS_COMPONENT, r.children, r.flags, r.size) == 0 &&
            kvfQxsStringWrite(writer, KVF_QXS_A_NAME, a->name, 1) == 0 &&
            (!(r.flags & 0x01) || kvfQxsVarintWrite(writer, KVF_QXS_A_TYPE, a->componentType) == 0);
  // Depends on the flags alone, not on the unit values, so the limit of 3 is decided in one place.
  // The loop stops at the first write that fails.
  for (int i = 0; ok && i < 4; ++i)
    if (r.flags & (0x02u << i)) ok = kvfQxsVarintWrite(writer, unitTags[i], units[i]) == 0;
  ok = ok &&
       (!(r.flags & 0x40) ||
        kvfQxsVarintWrite(writer, KVF_QXS_A_DEFAULT_APPEARANCE_INDEX, r.appearance) == 0) &&
       kvfQxsRecordOpenChildren(writer, KVF_QXS_COMPONENT, r.children) == 0;
  if (!ok)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT, "Failed to write component [%s]\n",
                     ikvfShow(a->name));
  return 1;
}

// The records of a component between its start and its end, in file order.
int writeComponentParts(kvfQxsWriter *writer, kvfAssembly *a) {
  // A failed shape, alternate, viewable, view, override, instance or layer group ends the
  // component, and with it the section. Author states and locators are the exceptions: their
  // results are not looked at.
  if (a->shapeFileName && writeShapeSource(writer, a) <= 0) return 0;
  if (writeAlternates(writer, a) <= 0) return 0;
  if (iqxsViewablesWrite(writer, a) <= 0) return 0;
  // An author-state reference that cannot be written is reported; the
  // component goes on.
  for (kvfAuthorStateRef *ref = a->authorStateRefs; ref && authorStateOutput(writer);
       ref = ref->next)
    if (ref->kind != KVF_AS_NOT_WRITTEN) kvfQxsAuthorStateWrite(writer, a, ref);
  if (isTop(writer, a) && writeViews(writer, a) <= 0) return 0;
  if (writer->level >= 5 && iqxsInstanceOverridesWrite(writer, a) <= 0) return 0;
  // Children merged into their parent get no instance records. componentHasChildren leaves them
  // out under the same flag.
  if (!(a->stateFlags & KVF_ASSEMBLY_CHILDREN_MERGED) && iqxsInstancesWrite(writer, a) <= 0)
    return 0;
  if (writeLayerGroups(writer, a) <= 0) return 0;
  writeLocators(writer, a);
  return 1;
}

// By the time this runs, kvfQxsComponentWrite has dealt with the children, so the index taken here
// is higher than those of the children written from this component.
int writeComponentRecord(kvfQxsWriter *writer, kvfAssembly *a) {
  setIndex(writer, a);
  ComponentRecord r = describeComponent(writer, a);
  if (beginComponent(writer, a, r) <= 0 || writeComponentParts(writer, a) <= 0) return 0;
  if (kvfQxsRecordEnd(writer, KVF_QXS_COMPONENT, r.children) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_COMPONENT_END, "Failed to write component [%s] end\n",
                     ikvfShow(a->name));
  return 1;
}

} // namespace

// Sorts a 4x4 matrix, with its translation in elements 12 to 14, by what it does: bit 1 for a
// translation, bit 2 for anything else that differs from the identity, such as rotation or scale.
// The identity gives 0, a pure shift by (5, 0, 0) gives 1, and a quarter turn about z with that
// shift gives 3. Elements 3, 7, 11 and 15 are not looked at.
int kvfQxsTransformClassify(const double *m) {
  int result = 0;
  // A NaN compares unequal to everything, so it counts as set.
  if (m[12] != 0 || m[13] != 0 || m[14] != 0) result |= 1;
  // Four times the double epsilon. It allows for rounding on the diagonal only; the other elements
  // are compared with 0 exactly.
  const double limit = 8.881784197001252e-16;
  // The test is negated, rather than written with ">", so that a NaN fails the comparison and sets
  // the bit.
  for (int i : {0, 5, 10})
    if (!(std::fabs(m[i] - 1) <= limit)) result |= 2;
  for (int i : {1, 2, 4, 6, 8, 9})
    if (m[i] != 0) result |= 2;
  return result;
}

// Writes the section in a fixed order: section start, structure record, appearance table, then the
// library list with all that hangs below it. The first failure returns at once and leaves the
// section record open, so the file cannot be continued after it.
int kvfQxsStructureWrite(kvfQxsWriter *writer) {
  if (kvfQxsSectionStart(writer) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_START,
                     "Failed to start writing of [%s] structure section\n", writer->path);
  writer->defaultStateWritten = 0;
  if (kvfQxsRecordBegin(writer, KVF_QXS_SECTION_STRUCTURE, 1, 0, 0) < 0 ||
      kvfQxsRecordOpenChildren(writer, KVF_QXS_SECTION_STRUCTURE, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_BEGIN,
                     "Failed to write start of [%s] structure section\n", writer->path);
  // The table comes before the components, whose records refer to appearances by index.
  if (writer->appearances && iqxsAppearanceTableWrite(writer) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_APPEARANCES, "Failed to write appearance table of [%s]\n",
                     writer->path);
  writer->componentCounter = 0;
  // Goes before the loop and covers the whole tree, so that no index from an earlier write of the
  // same model survives into this one.
  clearIndices(writer->output->libraryFirst);
  for (kvfAssembly *library = writer->output->libraryFirst; library; library = library->next) {
    int result = kvfQxsComponentWrite(writer, library);
    if (result <= 0) return result;
  }
  if (kvfQxsRecordEnd(writer, KVF_QXS_SECTION_STRUCTURE, 1) < 0)
    return IKVF_FAIL(KVF_QXS_ERROR_STRUCTURE_END, "Failed to write end of [%s] structure section\n",
                     writer->path);
  // Moves on only after the section has been closed; a failed write leaves the section number
  // where it was.
  ++writer->currentSection;
  return 1;
}

// Expects a locator with a coordinate system, since csys is read without a test.
// kvfQxsLocatorListWrite ensures this by checking the type first.
int kvfQxsLocatorWrite(kvfQxsWriter *writer, kvfAssembly *a, kvfLocator *locator) {
  // Bit 0x08 and the 72 bytes stand for the nine doubles of the data, which every locator has. The
  // id and the name are optional.
  uint32_t flags = 0x08, size = 72;
  if (locator->id) flags |= 0x02, size += kvfQxsStringSize(writer, locator->id, 1);
  if (locator->name) flags |= 0x04, size += kvfQxsStringSize(writer, locator->name, 1);
  const kglDatumCsys *c = locator->csys;
  // The point, then the x axis, then the z axis. The y axis is not written.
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
  // A locator that fails does not stop the list: the rest are still tried and the list record is
  // closed. The failure only shows in the value returned.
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

// Works from the bottom up: the children are written before the node itself, which is what gives
// them the lower indices. A result of 0 or less from any depth is passed straight up.
int kvfQxsComponentWrite(kvfQxsWriter *writer, kvfAssembly *a) {
  for (kvfAssembly *child = a->firstChild; child; child = child->next) {
    // Instances and children with key frames get no component record from this walk, and nothing
    // below them is visited either.
    if (iqxsIsInstance(child) || child->keyFrames) continue;
    int result = kvfQxsComponentWrite(writer, child);
    if (result <= 0) return result;
  }
  // A library node has no component record of its own. With children it is only a container, and
  // they have been written by now; without any it stands for another file and becomes a proxy.
  if (!(a->flags & KVF_ASSEMBLY_LIBRARY)) return writeComponentRecord(writer, a);
  if (a->firstChild) return 1;
  // With no source there is nothing to point a proxy at. The node is passed over with a warning
  // before setIndex, so it uses up no index and the write goes on.
  if (!a->source) {
    kpgWarning(1, "ED2 Writer: Got template library without a name\n");
    return 1;
  }
  setIndex(writer, a);
  return writeProxy(writer, a);
}

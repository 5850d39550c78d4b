// The product-list file ("_ps"): the assembly tree as numbered component
// entries (name, class, instance number, parent, order, placement, item
// name) and every attribute value as a numbered attribute line, for a
// product-data system that loads the structure beside the shape files.
// Any line that cannot be written, or a tree nested deeper than the kit
// allows (an instance cycle), fails the write.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "ikvf.h"
#include "kfu.h"
#include "kmd.h"
#include "kpg_filename.h"
#include "kpg_text.h"

namespace {

// Writes the assembly tree depth first as numbered text lines. kvfPsFileWrite opens the file and
// starts at the root; kvfPsComponentWrite writes one entry with its attributes and then goes
// through childLists and childList back into itself for the children. The writer carries the
// shared state: the running component and attribute numbers and the count of each name used so
// far. The steps return a positive value for success, and the first failure ends the walk.
enum { PS_ERROR_OPEN = 11223, PS_ERROR_WRITE = 11224, PS_ERROR_NAMELESS = 11225 };

// Lives for one write. Component and attribute numbers run separately, and both start at 1 because
// they are incremented before use.
struct kvfPsWriter {
  char *path; // owned
  kfuFile *file;
  kvfFile *output;
  uint32_t components;
  uint32_t attributes;
  std::unordered_map<std::string, int> nameCounts;
};

int kvfPsAttributeWrite(kvfPsWriter *w, const char *component, const kpgAttributeList *list);
int kvfPsComponentWrite(kvfPsWriter *w, kvfAssembly *x, const char *parent, int order, int depth);

bool put(kvfPsWriter *w, const std::string &line) {
  return kfuFileWriteString(w->file, line.c_str()) == 0;
}

int writeFailed(kvfPsWriter *w, const char *what) {
  return IKVF_FAIL(PS_ERROR_WRITE, "Failed to write %s to file \"%s\"\n", what, w->path);
}

bool isLibrary(const kvfAssembly *node) { return node && (node->flags & KVF_ASSEMBLY_LIBRARY); }

// The item name before its letters change: the referenced product structure,
// else the shape file under the output base name; empty for none.
std::string rawItemName(kvfPsWriter *w, const kvfAssembly *x) {
  const kvfAssembly *t = x->instance;
  // The path from the main output to the referenced one loses its leading "../" steps and its last
  // part: "../lib/gear/gear.x" becomes "lib/gear".
  if (isLibrary(t) && t->source) {
    const kvfSource *main = w->output->mainSource;
    char *relative = kvfFileRelativePath(main ? main->outputName : "", t->source->outputName);
    std::string name = relative ? relative : "";
    std::free(relative);
    while (name.compare(0, 3, "../") == 0) name.erase(0, 3);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.resize(slash);
    return name;
  }
  const char *shape = x->shapeFileName;
  if (!shape && t && !isLibrary(t)) shape = t->shapeFileName;
  if (!shape) return "";
  std::string name = std::string(w->output->baseName ? w->output->baseName : "") + "/" + shape;
  size_t slash = name.rfind('/'), dot = name.rfind('.');
  // The dot must lie after the last slash, so that a dot in the base name is not taken for an
  // extension. "asm/wheel.x" becomes "asm/wheel".
  if (dot != std::string::npos && dot > slash) name.resize(dot);
  // A shape called _pd stands for the base name itself: "asm/_pd" is cut to "asm". The slash was
  // put in above, so it is always found.
  if (name.compare(slash, std::string::npos, "/_pd") == 0) name.resize(slash);
  return name;
}

std::string itemName(kvfPsWriter *w, const kvfAssembly *x) {
  std::string name = rawItemName(w, x);
  kpgStrupr(name.data());
  // Dots have to be replaced before the slashes become dots, or the two could not be told apart:
  // "asm/wheel.v2" ends as "ASM.WHEEL@V2".
  for (char &c : name) c = c == '.' ? '@' : c;
  for (char &c : name) c = c == '/' ? '.' : c;
  return name;
}

bool placementLine(kvfPsWriter *w, uint32_t b, const kvfAssembly *x, const std::string &name) {
  const double *m = ikvfPlacement(x, x->instance);
  // The first component gets no orientation line when it has no placement; later ones get zeros.
  if (!m) return b == 1 || put(w, ikvfFormat("%u ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n", b));
  double t[3], q[4], s[3], a[3];
  kmdMatrixDecomposeTransform(t, q, s, m);
  // Scale has no place in the line, so beyond a tolerance of 0.0001 it causes a warning and the
  // placement is written without it.
  if (std::fabs(s[0] - 1) > 1e-4 || std::fabs(s[1] - 1) > 1e-4 || std::fabs(s[2] - 1) > 1e-4)
    kpgWarning(1,
               "Scale not supported in _ps file, transform of component \"%s\" will not be "
               "correct (%g,%g,%g)\n",
               name.c_str(), s[0], s[1], s[2]);
  kmdQuaternionToEulerXYZ(a, q);
  // Translations are multiplied by 100, so 1.5 is written as 150.000000; the angles go out as
  // converted.
  return put(w, ikvfFormat("%u ORIENTATION %f %f %f %f %f %f\n", b, t[0] * 100, t[1] * 100,
                           t[2] * 100, a[0], a[1], a[2]));
}

bool attributeLines(kvfPsWriter *w, const std::string &name, const kvfAssembly *n) {
  if (kvfPsAttributeWrite(w, name.c_str(), &n->attributes) <= 0) return false;
  for (const kvfPropertyGroup *g = n->propertyGroups; g; g = g->next)
    if (kvfPsAttributeWrite(w, name.c_str(), &g->properties) <= 0) return false;
  return true;
}

// Stands in as a child of the first component when output is linked, and carries the item name
// that the first component leaves blank. It uses up a component number, which childList allows
// for.
int dummyEntry(kvfPsWriter *w, const std::string &parent, const std::string &item) {
  uint32_t n = ++w->components;
  std::string lines =
      ikvfFormat(
          "%u COMPONENT-NAME ADAPTER_PART\n%u CLASS-NAME ADAPTER_PART\n"
          "%u INSTANCE 1\n",
          n, n, n) +
      ikvfFormat("%u PARENT-NAME ", n) + parent + "\n" +
      ikvfFormat("%u COMPONENT-ORDER 1\n%u ORIENTATION 0.0 0.0 0.0 0.0 0.0 0.0\n", n, n) +
      ikvfFormat("%u ITEM-NAME ", n) + item + "\n";
  return put(w, lines) ? 1 : writeFailed(w, "top component dummy item");
}

int childList(kvfPsWriter *w, kvfAssembly *first, const std::string &parent, uint32_t entry,
              int depth) {
  int count = 0;
  for (kvfAssembly *c = first; c; c = c->next) count += !c->keyFrames;
  // Orders count down within a list and start above those given earlier under the same entry. With
  // a dummy entry as number 2 under entry 1, three children get 4, 3 and 2, and the dummy keeps 1.
  // After a template's children with descendants the numbers may have gaps but do not repeat.
  int order = static_cast<int>(w->components - entry) + count;
  for (kvfAssembly *c = first; c; c = c->next) {
    // Nodes with key frames are left out here and in the count above; the two tests must agree or
    // the orders shift.
    if (c->keyFrames) continue;
    if (kvfPsComponentWrite(w, c, parent.c_str(), order--, depth + 1) <= 0) return 0;
  }
  return 1;
}

int tooDeep(kvfPsWriter *w, const kvfAssembly *x) {
  return IKVF_FAIL(PS_ERROR_WRITE,
                   "Assembly [%s] lies deeper than %d levels or in an instance cycle: [%s] not "
                   "written\n",
                   ikvfShow(x->name), KVF_TREE_DEPTH_LIMIT, w->path);
}

int childLists(kvfPsWriter *w, kvfAssembly *x, const std::string &name, uint32_t b, int depth) {
  int links = 0;
  // Children of each template along the instance chain are written first, then the node's own. The
  // link count ends a chain that loops back on itself, which the depth check would not see.
  for (kvfAssembly *t = x->instance; t; t = t->instance) {
    if (++links > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, x);
    if (t->instance && t->firstChild) kpgWarning(1, "Template of a template found with children\n");
    if (childList(w, t->firstChild, name, b, depth) <= 0) return 0;
  }
  return childList(w, x->firstChild, name, b, depth);
}

// Each value gets its own line and number, such as "7 ATTRIBUTE wheel_1:CLASS:Mass:12:0:1:1".
// Attributes without a name are skipped, and an empty list is a success.
int kvfPsAttributeWrite(kvfPsWriter *w, const char *component, const kpgAttributeList *list) {
  for (int i = 0; i < list->count; ++i) {
    const kpgAttribute *a = list->attributes[i];
    if (!a->key->name || !*a->key->name) continue;
    for (int v = 0; v < a->count; ++v)
      if (!put(w, ikvfFormat("%u ATTRIBUTE ", ++w->attributes) + component +
                      ":CLASS:" + a->key->name + ":" + a->values[v] + ":0:1:1\n"))
        return writeFailed(w, "attribute");
  }
  return 1;
}

int kvfPsComponentWrite(kvfPsWriter *w, kvfAssembly *x, const char *parent, int order, int depth) {
  if (depth > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, x);
  // The number is taken before any child is written, so a parent's number is lower than those of
  // its descendants.
  uint32_t b = ++w->components;
  const kvfAssembly *t = x->instance;
  // The node's own name comes first for the component and the template's name first for the class,
  // each falling back on the other.
  const char *name = x->name ? x->name : t ? t->name : nullptr;
  const char *className = t && t->name ? t->name : x->name;
  if (!name || !className) return IKVF_FAIL(PS_ERROR_NAMELESS, "Cannot save nameless assembly\n");
  // Numbers repeated names through the whole file: two nodes named "bolt" become bolt_1 and
  // bolt_2. Children refer to this numbered name as their parent.
  int instance = ++w->nameCounts[name];
  std::string component = ikvfFormat("%s_%d", name, instance);
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Writing Assembly %u [%s] [%s]\n", b, className,
               component.c_str());
  std::string head = ikvfFormat("%u COMPONENT-NAME ", b) + component + "\n" +
                     ikvfFormat("%u CLASS-NAME ", b) + className + "\n" +
                     ikvfFormat("%u INSTANCE %d\n", b, instance) +
                     ikvfFormat("%u PARENT-NAME ", b) + (parent ? parent : "NULL") + "\n" +
                     ikvfFormat("%u COMPONENT-ORDER %d\n", b, order);
  if (!put(w, head) || !placementLine(w, b, x, component)) return writeFailed(w, "component");
  std::string item = itemName(w, x);
  bool dummy = b == 1 && (w->output->outputFlags & KVF_OUTPUT_LINK);
  if (isLibrary(t) && t->source && !put(w, ikvfFormat("%u TYPE T PS Y\n", b)))
    return writeFailed(w, "component");
  std::string line =
      ikvfFormat("%u ITEM-NAME", b) + (item.empty() || dummy ? "" : " " + item) + "\n";
  if (!put(w, line)) return writeFailed(w, "component ITEM-NAME");
  // The node's own attributes come before the template's, and both are filed under this
  // component's name.
  if (!attributeLines(w, component, x) || (t && !attributeLines(w, component, t))) return 0;
  if (dummy && !item.empty() && dummyEntry(w, component, item) <= 0) return 0;
  return childLists(w, x, component, b, depth);
}

} // namespace

// Returns a positive value on success. A file without a root is still created but reported as 0.
int kvfPsFileWrite(kvfFile *file) {
  kvfPsWriter w{};
  w.output = file;
  w.path = kpgFileNameCreateInOblconnectDir(file->outputDir, file->subDirMode, file->subDir, "_ps",
                                            nullptr);
  w.file = w.path ? kfuFileOpenWrite(w.path, KFU_C_LOCALE) : nullptr;
  if (!w.file) {
    kpgError(PS_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(w.path));
    std::free(w.path);
    return 0;
  }
  int result = file->root ? kvfPsComponentWrite(&w, file->root, nullptr, 1, 0) : 0;
  // A failed close can mean that buffered text was not written, so it turns success into failure.
  // After an earlier failure it adds no second message.
  if (kfuFileClose(w.file) < 0 && result > 0) result = writeFailed(&w, "the end of the file");
  std::free(w.path);
  return result;
}

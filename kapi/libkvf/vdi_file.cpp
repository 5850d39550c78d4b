// The VDI scene script (".vdi"): a text file of nested blocks (library
// definitions, assemblies with their placement, visual, light, user data and
// events) that a scene viewer loads with the geometry and materials files.
// Version 4 gives library and assembly blocks hierarchical ids.
//
// Names are written with slashes and backslashes flattened to underscores;
// the flattening is the script's own, so the model and every other writer of
// the job keep the names as they are. A line that cannot be written, or a
// tree nested deeper than the kit allows (an instance cycle), fails the write.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ikvf.h"
#include "kapp.h"
#include "kfu.h"
#include "kgl.h"
#include "kmd.h"
#include "kpg_charset.h"
#include "kpg_copy.h"
#include "kpg_filename.h"
#include "kpg_text.h"

namespace {

enum { VDI_ERROR_NAMELESS = 11158, VDI_ERROR_OPEN = 11159, ID_BUCKETS = 511 };
enum { MODE_ASSEMBLY = 0, MODE_LIBRARY = 1 };

constexpr double DEGREES = 57.29577951308232;

struct kvfVdiWriter {
  char *path; // owned
  int indent;
  int version; // 3 or 4
  kfuFile *file;
  kvfFile *output;
  kpgHashTable *ids; // every id given so far (keys owned)
  int outputLibrary;
  int outputTopLibrary;
  int collide;
  int constrain;
  int outputServerDetails;
  char *mainIns, *libIns, *assIns, *tassIns; // owned insert texts, or null
  bool failed;
};

int kvfVdiAssemblyWrite(kvfVdiWriter *w, kvfAssembly *x, int mode, const char *prefix, int depth);
void kvfVdiUserDataWrite(kvfVdiWriter *w, const char *block, const kpgAttributeList *list);
void kvfVdiIndentWrite(kvfVdiWriter *w);
void kvfVdiNameWrite(kvfVdiWriter *w, const char *name);
void kvfVdiTextWrite(kvfVdiWriter *w, const char *text);

void put(kvfVdiWriter *w, const std::string &text) {
  if (!w->failed && kfuFileWriteString(w->file, text.c_str()) < 0) w->failed = true;
}

// A line at the current indentation.
void line(kvfVdiWriter *w, const std::string &text) {
  kvfVdiIndentWrite(w);
  put(w, text);
}

// The "%*c" lines of the collision, constraint and camera blocks: the
// indentation as the field width of a blank.
std::string pad(const kvfVdiWriter *w) { return std::string(w->indent > 1 ? w->indent : 1, ' '); }

// Kit text in the output set, written byte for byte with escapes; names
// also turn ":" into "_|_".
std::string escape(const char *text, bool name) {
  std::string out;
  const char *converted =
      text ? kpgStringConvertTemp(kpgCharSetGetOutput(), kpgCharSetGetKapi(), text, nullptr) : "";
  for (const unsigned char *p =
           reinterpret_cast<const unsigned char *>(converted ? converted : text);
       *p; ++p) {
    switch (*p) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case ':':
        out += name ? "_|_" : ":";
        break;
      default:
        if (*p < 32 || *p > 126)
          out += ikvfFormat("\\0x%02x", *p);
        else
          out += static_cast<char>(*p);
    }
  }
  return out;
}

// The name as the script writes it: slashes and backslashes flattened.
std::string flat(const char *name) {
  if (!name) return "";
  char buffer[KVF_NAME_SIZE];
  kvfNameFlatten(buffer, name);
  return buffer;
}

char *readInsert(const kvfFile *file, const char *key) {
  const char *path = ikvfString(file, key);
  if (!path || !*path) return nullptr;
  char *text = kpgFileReadText(path, KPG_READ_EMPTY_NULL | KPG_READ_TEXT);
  if (!text && !kpgFileNameExists(path))
    kpgWarning(1, "Failed to load vdi insert file [%s]\n", path);
  return text;
}

// ---- header -------------------------------------------------------------------------------

void comment(kvfVdiWriter *w, const std::string &key, const char *text) {
  put(w, "  Comment {\"" + key);
  kvfVdiTextWrite(w, text);
  put(w, "\"}\n");
}

char dependencyLetter(const kvfSource *s) {
  if (s->kind & KVF_SOURCE_TEXTURE) return 'T';
  return s->kind == KVF_SOURCE_OWN_JOB || s->kind == KVF_SOURCE_MISSING ? 'E' : 'I';
}

// The workspace a header comment names: only with "outputServerDetails",
// and never with its password.
std::string workspaceShown(const kvfVdiWriter *w, const kvfSource *s) {
  if (!w->outputServerDetails || !s->workspace) return "";
  return ikvfMaskedWorkspace(s->workspace);
}

void header(kvfVdiWriter *w) {
  kvfFile *file = w->output;
  put(w, ikvfFormat("KSN-VDI%d\nHeader(Version=%d:0) {\n", w->version, w->version));
  const kvfSource *main = file->mainSource;
  if (main && main->path) {
    std::string workspace = workspaceShown(w, main);
    char *name = krcpFileCreateSourceName(file->recipe, main->path,
                                          workspace.empty() ? nullptr : workspace.c_str(),
                                          main->part, main->form);
    comment(w, "source=", name ? name : main->path);
    std::free(name);
  }
  comment(w, "recipe=", file->recipe ? file->recipe->path : "");
  char *stamp = kvfTimeStampNow();
  comment(w, "time=", stamp ? stamp : "");
  std::free(stamp);
  int count = 0;
  for (const kvfSource *s = file->sources; s; s = s->next) {
    if (s == main || !s->path) continue;
    std::string workspace = workspaceShown(w, s);
    char *name = kpgWorkspaceNameCreate(
        s->path, nullptr, workspace.empty() ? nullptr : workspace.c_str(), s->part, s->form);
    comment(w, ikvfFormat("dependency=%c:%d:", dependencyLetter(s), ++count),
            name ? name : s->path);
    std::free(name);
  }
  put(w, "}\n");
}

// ---- blocks of one assembly ----------------------------------------------------------------

bool isLibrary(const kvfAssembly *node) { return node && (node->flags & KVF_ASSEMBLY_LIBRARY); }

bool hasAnimatedChild(const kvfAssembly *node) {
  for (const kvfAssembly *c = node->firstChild; c; c = c->next)
    if (c->keyFrames) return true;
  return false;
}

// What one assembly block is written from.
struct Block {
  kvfAssembly *x;
  int mode;
  std::string name; // flattened, empty when the node has none
  std::string t;    // template reference, empty for none
  kvfAssembly *q;   // inlined target
  std::string id;   // version 4, empty for none
  bool topLibrary;  // the top library written with only its top component
};

std::string templateOf(const kvfAssembly *g) {
  if (isLibrary(g)) {
    if (!g->source) {
      kpgWarning(1, "VDI Writer: Got template library without a name\n");
      return "lib_" + flat(g->name) + "/" + flat(g->name);
    }
    const char *output = g->source->outputName ? g->source->outputName : "";
    return "lib_" + std::string(kpgFileNameGetBase(output)) + "/" + flat(g->name);
  }
  return flat(g->parent ? g->parent->name : nullptr) + "/" + flat(g->name);
}

void giveId(kvfVdiWriter *w, Block &b, const char *prefix) {
  if (!prefix) return;
  std::string first = b.x->id            ? b.x->id
                      : b.x->name        ? b.name
                      : b.q && b.q->name ? flat(b.q->name)
                                         : b.t;
  if (first.empty()) return;
  std::string id = std::string(prefix) + "/" + first, tried = id;
  for (int n = 1; kpgHashTableFindEntry(w->ids, tried.c_str()); ++n)
    tried = id + ikvfFormat("_%d", n);
  b.id = tried;
  kpgHashTableInsert(w->ids, kpgStrdup(tried.c_str()), nullptr);
}

std::string idAttribute(const Block &b) {
  return b.id.empty() ? "" : "\"; id=\"O:" + escape(b.id.c_str(), true);
}

void placement(kvfVdiWriter *w, const kvfAssembly *x, const kvfAssembly *q) {
  const double *m = ikvfPlacement(x, q);
  if (!m) return;
  static const double zero[3] = {0, 0, 0}, unit[3] = {1, 1, 1}, still[4] = {0, 0, 0, 1};
  double t[3], r[4], s[3], a[3];
  kmdMatrixDecomposeTransform(t, r, s, m);
  if (std::memcmp(t, zero, sizeof t) != 0)
    line(w, ikvfFormat("Position    { %g, %g, %g }\n", t[0], t[1], t[2]));
  if (std::memcmp(r, still, sizeof r) != 0) {
    kmdQuaternionToEulerYXZ(a, r);
    line(w, ikvfFormat("Orientation { %g, %g, %g }\n", a[0] * DEGREES, a[1] * DEGREES,
                       a[2] * DEGREES));
  }
  if (std::memcmp(s, unit, sizeof s) != 0)
    line(w, ikvfFormat("Scale       { %g, %g, %g }\n", s[0], s[1], s[2]));
}

void userDataAll(kvfVdiWriter *w, kvfAssembly *n) {
  if (n->attributes.count) kvfVdiUserDataWrite(w, nullptr, &n->attributes);
  for (kvfPropertyGroup *g = n->propertyGroups; g; g = g->next)
    kvfVdiUserDataWrite(w, g->name ? g->name : "", &g->properties);
}

std::string subDirectory(const kvfVdiWriter *w) {
  std::string dir = w->output->subDir ? w->output->subDir : "";
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void visual(kvfVdiWriter *w, const kvfAssembly *x, const kvfAssembly *q) {
  const char *shape = x->shapeFileName ? x->shapeFileName : q ? q->shapeFileName : nullptr;
  const kappAppearance *a = x->appearanceOverride ? x->appearanceOverride
                            : q                   ? q->appearanceOverride
                                                  : nullptr;
  bool hidden = (x->hidden & KVF_HIDE_SELF) || (q && (q->hidden & KVF_HIDE_SELF));
  if (isLibrary(x) || (!shape && !a && !hidden)) return;
  line(w, "Visual {\n");
  w->indent += 2;
  if (shape) {
    std::string file = shape;
    size_t slash = file.rfind('/'), dot = file.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
    line(w, "Geometry {\"" + escape((subDirectory(w) + file).c_str(), false) + "\"}\n");
  }
  if (a && a->name) {
    std::string material = escape(
        (std::string(w->output->baseName ? w->output->baseName : "") + ":" + a->name).c_str(),
        false);
    line(w, "FrontMaterial {\"" + material + "\"}\n");
    line(w, "BackMaterial {\"" + material + "\"}\n");
  }
  if (hidden) line(w, "State {Off}\n");
  w->indent -= 2;
  line(w, "}\n");
  if (w->collide) {
    std::string p = pad(w);
    put(w, p + "Collision {\n" + p + "  State {On}\n" + p + "}\n");
  }
}

void light(kvfVdiWriter *w, const kvfLight *l) {
  static const char *const types[] = {"Ambient}\n", "Directional}\n", "Point}\n", "Spot}\n"};
  line(w, "Light {\n");
  w->indent += 2;
  if (l->type >= 0 && l->type <= 3) line(w, std::string("Type {") + types[l->type]);
  line(w, l->off ? "State {Off}\n" : "State {On}\n");
  line(w, ikvfFormat("Colour {%g, %g, %g}\n", l->colour[0], l->colour[1], l->colour[2]));
  if (l->type == 3) line(w, ikvfFormat("Cone {%g, %g}\n", l->coneAngles[0], l->coneAngles[1]));
  w->indent -= 2;
  line(w, "}\n");
}

void constraints(kvfVdiWriter *w) {
  std::string p = pad(w);
  put(w, p + "Constraints {\n" + p + "  LockX     \n" + p + "  LockY     \n" + p +
             "  LockZ     \n" + p + "  LockRoll  \n" + p + "  LockYaw   \n" + p + "  LockPitch \n" +
             p + "}\n");
}

void cameraEvents(kvfVdiWriter *w) {
  std::string p = pad(w);
  put(w, p + "Event  {\n" + p + "  Activate  { kvCameraActivate(\".\");}\n" + p +
             "  Enter  { kvCameraEnter(\".\");}\n" + p + "  Leave  { kvCameraLeave(\".\");}\n" + p +
             "}\n");
}

void keyFrames(kvfVdiWriter *w, const Block &b) {
  const kvfKeyFrames *k = b.x->keyFrames;
  std::string head = b.x->name
                         ? "KeyFrames (Name=\"" + escape(b.name.c_str(), true) +
                               (b.t.empty() ? "" : "\"; Template=\"" + escape(b.t.c_str(), true))
                         : "Keyframes (Template=\"" + escape(b.t.c_str(), true);
  head += "\"";
  if (k->totalTime > 0) head += ikvfFormat("; TotalTime=%g", k->totalTime);
  if (k->interpolation == 1) head += "; PathInterpolation=Catmullrom";
  if (k->loopCount != 1) head += ikvfFormat("; Loop=%u", k->loopCount);
  if (k->relative) head += "; Mode=Relative";
  line(w, head + ") {\n");
  w->indent += 2;
  if (k->stateOff) line(w, "State {Off}\n");
  for (const kvfKeyFrame *f = k->first; f; f = f->next) {
    line(w, "Frame " + (f->time >= 0 ? ikvfFormat("(Time=%g) ", f->time) : std::string()) + "{\n");
    w->indent += 2;
    if (f->flags & KVF_KEY_POSITION)
      line(w, ikvfFormat("Position    { %g, %g, %g }\n", f->position[0], f->position[1],
                         f->position[2]));
    if (f->flags & KVF_KEY_ORIENTATION)
      line(w, ikvfFormat("Orientation { %g, %g, %g, %g }\n", f->orientation[0], f->orientation[1],
                         f->orientation[2], f->orientation[3]));
    if (f->flags & KVF_KEY_SCALE)
      line(w, ikvfFormat("Scale       { %g, %g, %g }\n", f->scale[0], f->scale[1], f->scale[2]));
    w->indent -= 2;
    line(w, "}\n");
  }
  w->indent -= 2;
  line(w, "}\n");
}

// The opening line of an Assembly block; true when it referred to a template.
bool assemblyHead(kvfVdiWriter *w, const Block &b) {
  const kvfAssembly *x = b.x;
  bool templated = false;
  std::string head;
  if (x->name) {
    head = "Assembly (Name=\"" + escape(b.name.c_str(), true);
    if (!b.t.empty() && !b.q && !x->firstChild) {
      head += "\"; Template=\"" + escape(b.t.c_str(), true);
      templated = true;
    }
  } else if (b.q) {
    head = "Assembly (Name=\"" + escape(flat(b.q->name).c_str(), true);
  } else if (x->firstChild || b.t.empty()) {
    head = "Assembly (Name=\"Unresolved";
  } else {
    head = "Assembly (Template=\"" + escape(b.t.c_str(), true);
    templated = true;
  }
  head += idAttribute(b) + "\"";
  if (x->flags & 0x8) head += "; Load=On";
  if (x->flags & 0x10)
    head += "; type=camera";
  else if (x->flags & 0x20)
    head += "; type=annotation";
  line(w, head + ") {\n");
  return templated;
}

void stub(kvfVdiWriter *w, const Block &b) {
  std::string name = b.x->name ? b.name : b.t.substr(b.t.rfind('/') + 1);
  w->indent += 2;
  line(w, "Assembly (Name=\"" + escape(name.c_str(), true) + "_stub\"; Template=\"" +
              escape(b.t.c_str(), true) + "\") {\n");
  line(w, "}\n");
  w->indent -= 2;
}

int writeChildren(kvfVdiWriter *w, kvfAssembly *first, int mode, const char *prefix, int depth) {
  for (kvfAssembly *c = first; c; c = c->next)
    if (kvfVdiAssemblyWrite(w, c, mode, prefix, depth + 1) < 0) return -1;
  return 0;
}

int tooDeep(kvfVdiWriter *w, const kvfAssembly *x) {
  kpgError(VDI_ERROR_OPEN, 1,
           "Assembly [%s] lies deeper than %d levels or in an instance cycle: [%s] not written\n",
           ikvfShow(x->name), KVF_TREE_DEPTH_LIMIT, w->path);
  w->failed = true;
  return -1;
}

int children(kvfVdiWriter *w, const Block &b, int depth) {
  const char *prefix = w->version == 4 ? b.id.c_str() : nullptr;
  kvfFile *file = w->output;
  if (b.topLibrary) {
    for (kvfAssembly *c = b.x->firstChild; c; c = c->next)
      if (c == file->topComponent &&
          kvfVdiAssemblyWrite(w, c, MODE_ASSEMBLY, prefix, depth + 1) < 0)
        return -1;
    return 0;
  }
  int links = 0;
  for (kvfAssembly *q = b.q; q; q = q->instance) {
    if (++links > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, b.x);
    if (q->instance && q->firstChild) kpgWarning(1, "Template of a template found with children\n");
    if (writeChildren(w, q->firstChild, b.mode, prefix, depth) < 0) return -1;
  }
  return writeChildren(w, b.x->firstChild, b.mode, prefix, depth);
}

int content(kvfVdiWriter *w, const Block &b, int depth) {
  kvfAssembly *x = b.x, *q = b.q;
  kvfFile *file = w->output;
  w->indent += 2;
  if (x->id) line(w, "Comment {\"qxInstanceId=" + escape(x->id, false) + "\"}\n");
  bool top = x == file->topComponent ||
             (!w->outputLibrary && x->instance && x->instance == file->topComponent);
  if (top) {
    if (file->mainSource && file->mainSource->path)
      line(w, "Comment {\"qxSourceFile=" + escape(file->mainSource->path, false) + "\"}\n");
    double metres = ikvfLengthUnitMetres(x->modelLengthUnit);
    if (metres != 0) line(w, ikvfFormat("Comment {\"qxModelUnit=%g\"}\n", metres));
  }
  placement(w, x, q);
  userDataAll(w, x);
  if (q) userDataAll(w, q);
  visual(w, x, q);
  const kvfLight *l = x->light ? x->light : q ? q->light : nullptr;
  if (l) light(w, l);
  if (w->constrain && !isLibrary(x)) constraints(w);
  if (x->flags & 0x10) cameraEvents(w);
  int result = children(w, b, depth);
  w->indent -= 2;
  line(w, "}\n");
  return result;
}

// Whether the selection of "outputLibrary" 0 skips the node; marks the
// top library that is written with only its top component.
bool skipped(kvfVdiWriter *w, Block &b) {
  if (w->outputLibrary) return false;
  kvfAssembly *x = b.x;
  if (isLibrary(x) && x == w->output->topLibrary && w->outputTopLibrary) {
    b.topLibrary = true;
    return false;
  }
  if (isLibrary(x) && x->firstChild) return !hasAnimatedChild(x);
  return b.mode == MODE_LIBRARY && !isLibrary(x) && !x->keyFrames;
}

void kvfVdiIndentWrite(kvfVdiWriter *w) { put(w, std::string(w->indent, ' ')); }

void kvfVdiNameWrite(kvfVdiWriter *w, const char *name) { put(w, escape(name, true)); }

void kvfVdiTextWrite(kvfVdiWriter *w, const char *text) { put(w, escape(text, false)); }

void kvfVdiUserDataWrite(kvfVdiWriter *w, const char *block, const kpgAttributeList *list) {
  line(w, "UserData(Name=\"" + escape(block ? block : "assemblyAttr", true) + "\") {\n");
  w->indent += 2;
  for (int i = 0; i < list->count; ++i) {
    const kpgAttribute *a = list->attributes[i];
    if (!a->key->name || !*a->key->name) continue;
    for (int v = 0; v < a->count; ++v)
      line(w, "kfString \"" + escape(a->key->name, false) + "\" {\"" + escape(a->values[v], false) +
                  "\"}\n");
  }
  w->indent -= 2;
  line(w, "}\n");
}

int kvfVdiAssemblyWrite(kvfVdiWriter *w, kvfAssembly *x, int mode, const char *prefix, int depth) {
  if (depth > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, x);
  Block b{x, mode, flat(x->name), "", nullptr, "", false};
  if (skipped(w, b)) return 0;
  if (isLibrary(x) && !x->name && !x->source) return 0;
  kvfAssembly *g = x->instance;
  if (!x->name && !g) {
    kpgError(VDI_ERROR_NAMELESS, 1, "Cannot save nameless assembly\n");
    return -1;
  }
  if (g) {
    b.t = templateOf(g);
    if (!isLibrary(g) && (!w->outputLibrary || x->firstChild)) b.q = g;
  }
  giveId(w, b, prefix);
  if (isLibrary(x) && !x->firstChild && x->source) {
    const kvfSource *main = w->output->mainSource;
    char *relative = kvfFileRelativePath(main ? main->outputName : "", x->source->outputName);
    line(w, "UseLibrary (File=\"" + escape(relative ? relative : "", true) + "\") {\n");
    std::free(relative);
    line(w, "}\n");
    return w->failed ? -1 : 0;
  }
  if (isLibrary(x) && x->firstChild) {
    line(w, "DefineLibrary (Name=\"");
    kvfVdiNameWrite(w, b.name.c_str());
    put(w, idAttribute(b) + "\") {\n");
    if (w->libIns) put(w, w->libIns);
  } else if (x->keyFrames) {
    keyFrames(w, b);
    return w->failed ? -1 : 0;
  } else {
    bool templated = assemblyHead(w, b);
    const char *insert = templated ? w->tassIns : w->assIns;
    if (insert) put(w, insert);
    if (!b.t.empty() && !b.q && x->firstChild) stub(w, b);
  }
  int result = content(w, b, depth);
  return w->failed ? -1 : result;
}

void defaultLights(kvfVdiWriter *w) {
  put(w,
      "Assembly (Name=\"vdiAmbientLight\") {\n  Light {\n    Colour  {0.35, 0.35, 0.35}\n"
      "    Type    {Ambient}\n    State   {On}\n  }\n}\n"
      "Assembly (Name=\"vdiDirectLight\") {\n  Orientation {-45, 2, 0}\n  Light {\n"
      "    Colour  {0.9, 0.9, 0.9}\n    Type    {Directional}\n    State   {On}\n  }\n}\n\n");
}

// The materials reference; false when the materials file could not be written.
bool materials(kvfVdiWriter *w) {
  kvfFile *file = w->output;
  if (!file->appearances || !file->appearances->appearanceFirst) return true;
  put(w, "UseLibrary (File=\"" + escape(subDirectory(w).c_str(), false) +
             escape(file->baseName ? file->baseName : "", false) +
             "\"; Type=MaterialsFile ){\n}\n");
  if (kvfBmfAppearanceWrite(file, file->appearances) == 0) return true;
  kpgError(VDI_ERROR_OPEN, 1, "Failed to write the materials file of [%s]\n", w->path);
  return false;
}

// The root and its siblings, the root turned Y-up for the write when the
// model came in unturned.
int roots(kvfVdiWriter *w) {
  kvfFile *file = w->output;
  kvfAssembly *root = file->root;
  if (!root) return 0;
  double kept[16];
  std::memcpy(kept, root->transform, sizeof kept);
  if (file->upAxis == 1) {
    static const double turn[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    kglTransformMultiply(root->transform, kept, turn);
  }
  int result = 0;
  for (kvfAssembly *n = root; n && result == 0; n = n->next)
    result = kvfVdiAssemblyWrite(w, n, MODE_ASSEMBLY, w->version == 4 ? "" : nullptr, 0);
  std::memcpy(root->transform, kept, sizeof kept);
  return result;
}

int kvfVdiHeaderWrite(kvfVdiWriter *w) {
  kvfFile *file = w->output;
  header(w);
  if (w->failed) return 0;
  bool materialsWritten = materials(w);
  const char *prefix = w->version == 4 ? "" : nullptr;
  for (kvfAssembly *library = file->libraryFirst; library; library = library->next)
    if (kvfVdiAssemblyWrite(w, library, MODE_LIBRARY, prefix, 0) < 0) return 0;
  put(w, "\n");
  const float *bg = file->background;
  if (bg[0] != 0 || bg[1] != 0 || bg[2] != 0)
    put(w, ikvfFormat("Assembly (Name=\"vdiBackgroundColour\") {\n  Event {\n    BodyCreate {\n"
                      "      kvBackgroundColour(%g, %g, %g);\n    }\n  }\n}\n",
                      bg[0], bg[1], bg[2]));
  if (!(file->stateFlags & KVF_STATE_NO_LIGHTS)) defaultLights(w);
  if (w->mainIns) put(w, w->mainIns);
  if (!w->outputLibrary && w->outputTopLibrary) w->outputLibrary = 1;
  if (roots(w) < 0) return 0;
  return !w->failed && materialsWritten ? 1 : 0;
}

} // namespace

unsigned int kvfVdiIdHash(const void *id, unsigned int buckets) {
  unsigned int h = 0;
  for (const signed char *p = static_cast<const signed char *>(id); *p; ++p)
    h = static_cast<unsigned int>(*p) + 5 * h;
  return h % buckets;
}

int kvfVdiFileWrite(kvfFile *file, int version) {
  kvfVdiWriter w{};
  w.output = file;
  w.version = version;
  w.path = kpgFileNameCreateInVdifilesDir(file->outputDir, file->subDirMode, file->subDir,
                                          file->baseName, 0);
  w.file = w.path ? kfuFileOpenWrite(w.path, KFU_C_LOCALE) : nullptr;
  if (!w.file) {
    kpgError(VDI_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(w.path));
    std::free(w.path);
    return 0;
  }
  w.ids = kpgHashTableCreate(ID_BUCKETS, kvfVdiIdHash, kpgHashCompareString);
  w.outputLibrary = ikvfInt(file, "outputLibrary", 1);
  w.outputTopLibrary = ikvfInt(file, "outputTopLibrary", 1);
  w.collide = ikvfInt(file, "collide", 0);
  w.constrain = ikvfInt(file, "constrain", 0);
  w.outputServerDetails = ikvfInt(file, "outputServerDetails", 0);
  w.mainIns = readInsert(file, "vdiMainIns");
  w.libIns = readInsert(file, "vdiLibIns");
  w.assIns = readInsert(file, "vdiAssIns");
  w.tassIns = readInsert(file, "vdiTassIns");
  int result = kvfVdiHeaderWrite(&w);
  if (kfuFileClose(w.file) < 0) w.failed = true;
  if (w.failed) {
    kpgError(VDI_ERROR_OPEN, 1, "Failed to write [%s]\n", w.path);
    result = 0;
  }
  kpgHashTableFreeWithKeys(w.ids);
  for (char *text : {w.mainIns, w.libIns, w.assIns, w.tassIns}) std::free(text);
  std::free(w.path);
  return result;
}

int kvfVdiV3Write(kvfFile *file) { return kvfVdiFileWrite(file, 3); }
int kvfVdiV4Write(kvfFile *file) { return kvfVdiFileWrite(file, 4); }

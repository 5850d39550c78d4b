// The ED text structure file (".ed"): the assembly tree as numbered records,
// every fact about a node a named property (P, N and V records), instances
// flattened so that each is a component of its own with the children of what
// it instantiates below it. Author-state references of the first vocabulary
// go to a side file (".etb").
//
// The file's texts are in the output character set, or UTF-8 with
// "outputUTF8Ed"; that choice lives in the writer, so it touches no other
// file of the process. A record that cannot be written, or a tree that nests
// deeper than the kit allows (an instance cycle), fails the write.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kfu.h"
#include "kmd.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_as.h"

namespace {

// Walks an assembly tree depth first and writes it as lines of text in which a record names its
// owner by number. kvfEdFileWrite opens the output, starts kvfEdAssemblyWrite at the root and
// closes up; that function writes a component's own records and properties and comes back, through
// writeBelow and writeChildren, for the components below. The functions share one kvfEdWriter.
// Record numbers come from its counter through take, so they follow the order of writing, and an
// owner is numbered before what belongs to it. A failed write is kept in its failed flag, which
// ends the walk.
enum {
  ED_ERROR_AUTHOR_STATE_KIND = 11089,
  ED_ERROR_SIDE_OPEN = 11090,
  ED_ERROR_NAMELESS = 11091,
  ED_ERROR_OPEN = 11092,
};

// The largest finite float, used as the mark of a box that is not set. boxProperty compares the
// first coordinate with it exactly, so it must stay the very value an unset box holds.
constexpr float EMPTY_BOX = 3.4028235e38f;
// 180 divided by pi: an angle of 1.570796 is written as 90.000000.
constexpr double DEGREES = 57.29577951308232;

// The state of one write. kvfEdFileWrite starts it zeroed, so the first record gets number 1 and 0
// stays free to mean "no parent" or "no group".
struct kvfEdWriter {
  char *path; // owned
  kfuFile *file;
  kvfFile *output;
  int version; // 1, or 2 for version 1a
  // The number of the last record taken. The record letters share this one count; the J line takes
  // no number.
  uint32_t records;
  // Stays null until an author state needs it, so a tree without such references leaves no side
  // file behind.
  kfuFile *sideFile;
  int useAttributeGroups;
  std::vector<std::pair<std::string, uint32_t>> groups; // names written with their T record
  int charset;                                          // the output character set
  bool utf8;                                            // "outputUTF8Ed"
  // Set on the first failure and not cleared again during the write.
  bool failed;                                          // a record could not be written
};

void kvfEdRecordWrite(kvfEdWriter *w, char letter, uint32_t owner, int zero, const char *text);
// One property per attribute, one V record per value.
void kvfEdAttributeListWrite(kvfEdWriter *w, uint32_t owner, const kpgAttributeList *list,
                             uint32_t group);
void kvfEdPropertyGroupWrite(kvfEdWriter *w, uint32_t owner, const kvfPropertyGroup *group);
int kvfEdAuthorStateWrite(kvfEdWriter *w, kvfAssembly *x, kvfAuthorStateRef *ref, uint32_t c,
                          const char *name);
bool kvfEdAssemblyWrite(kvfEdWriter *w, kvfAssembly *x, uint32_t parent, int depth);
void kvfEdSystemPropertyWrite(kvfEdWriter *w, uint32_t owner, const char *name, const char *value,
                              uint32_t group);

// Returns the state of the whole write, not of this line: after one failure it is false even for a
// line that goes through. The callers ignore the result and leave it to kvfEdAssemblyWrite to test
// the flag.
bool put(kvfEdWriter *w, const std::string &line) {
  if (kfuFileWriteString(w->file, line.c_str()) < 0) w->failed = true;
  return !w->failed;
}

// Null text becomes an empty string, and text that cannot be converted is written as it came. The
// result is copied into a string of its own, so a caller can join several conversions in one
// expression.
std::string convert(const kvfEdWriter *w, int from, const char *text) {
  if (!text) return "";
  const char *out = kpgStringConvertTemp(w->charset, from, text, nullptr);
  return out ? out : text;
}

// For texts held in the kit's character set, such as names and attribute values.
std::string fromKit(const kvfEdWriter *w, const char *text) {
  return convert(w, kpgCharSetGetKapi(), text);
}

// For texts held in the system's character set, such as file names. Using the wrong one of the two
// garbles characters outside ASCII.
std::string fromSystem(const kvfEdWriter *w, const char *text) {
  return convert(w, kpgCharSetGetSystem(), text);
}

// Takes the next record number. The line has to be put before another number is taken, or the
// numbers in the file run out of order.
uint32_t take(kvfEdWriter *w) { return ++w->records; }

// A P record (and the group's T number when it has one); its number.
uint32_t propertyRecord(kvfEdWriter *w, uint32_t owner, uint32_t group) {
  uint32_t n = take(w);
  // With number 7, owner 3 and group 5 the line is "P 7 3 5"; without a group it is "P 7 3". T
  // numbers come from take and start at 1, so 0 cannot be a real group.
  put(w, group ? ikvfFormat("P %u %u %u\n", n, owner, group) : ikvfFormat("P %u %u\n", n, owner));
  return n;
}

// A V record written as it is (converted, line breaks kept).
void directValue(kvfEdWriter *w, uint32_t owner, const std::string &converted) {
  uint32_t n = take(w);
  // The text is appended after the formatting, so a percent sign in a file name is not read as a
  // conversion.
  put(w, ikvfFormat("V %u %u 0 0 ", n, owner) + converted + "\n");
}

// A property of system-set values, each a direct V record.
void systemProperty(kvfEdWriter *w, uint32_t owner, const char *name,
                    const std::vector<std::string> &values) {
  // No values means no property at all, so a P record is not left without a V.
  if (values.empty()) return;
  // The number the P record is about to get, because kvfEdSystemPropertyWrite takes P first, then
  // N, then V. With 10 records written, P is 11, N 12 and the first V 13; further values start at
  // 14 and name 11 as owner.
  uint32_t p = w->records + 1;
  kvfEdSystemPropertyWrite(w, owner, name, values[0].c_str(), 0);
  for (size_t i = 1; i < values.size(); ++i) directValue(w, p, fromSystem(w, values[i].c_str()));
}

// A property of kit-set values, each a V text record.
void textProperty(kvfEdWriter *w, uint32_t owner, const char *name,
                  const std::vector<std::string> &values) {
  // As in systemProperty, an empty list writes nothing, which lets callers pass whatever they
  // collected.
  if (values.empty()) return;
  uint32_t p = propertyRecord(w, owner, 0);
  kvfEdRecordWrite(w, 'N', p, 0, name);
  for (const std::string &v : values) kvfEdRecordWrite(w, 'V', p, 0, v.c_str());
}

// ---- root properties ----------------------------------------------------------------------

void rootProperties(kvfEdWriter *w, uint32_t c) {
  kvfFile *file = w->output;
  std::vector<std::string> xref, textures, views;
  for (kvfSource *s = file->sources; s; s = s->next) {
    // An entry is "path:output name", with the path standing in for a missing output name. The
    // kind is compared as a whole here, while the texture test below looks at a bit.
    if (s->kind == KVF_SOURCE_EXTERNAL && s->path)
      xref.push_back(std::string(s->path) + ":" + (s->outputName ? s->outputName : s->path));
    if (!(s->kind & KVF_SOURCE_TEXTURE)) continue;
    std::string name;
    if (s->outputName) {
      // Folders are dropped: an output name "maps/wood" gives the entry "wood:wood".
      const char *slash = std::strrchr(s->outputName, '/');
      name = slash ? slash + 1 : s->outputName;
    } else {
      char *made = kvfFileTextureFileName(file, s->path);
      // A null result must not reach std::string, so it becomes an empty name. The returned text
      // belongs to this function, hence the free.
      name = made ? made : "";
      std::free(made);
    }
    textures.push_back(name + ":" + name);
  }
  for (kvfView *v = file->views; v; v = v->next) {
    if (!v->name) continue;
    std::string text;
    // Each matrix element is followed by a blank, so the view's name comes last and may hold
    // blanks itself.
    for (double e : v->transform) text += ikvfFormat("%g ", e);
    views.push_back(text + v->name);
  }
  textProperty(w, c, "xref_lookup", xref);
  textProperty(w, c, "Texture_Lookup", textures);
  textProperty(w, c, "view", views);
}

// ---- placement ------------------------------------------------------------------------------

double sign(double v) { return v < 0 ? -1 : 1; }

// Property 11 and 12: the scale factors when they differ, and the location.
void placementProperties(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  // Without a placement the location is written as six zeros and no scale follows.
  const double *m = ikvfPlacement(x, x->instance);
  if (!m) {
    textProperty(w, c, "location", {"0.0 0.0 0.0 0.0 0.0 0.0"});
    return;
  }
  double t[3], q[4], s[3];
  kmdMatrixDecomposeTransform(t, q, s, m);
  // The second and third factors are compared with the first: 1 1 1.00005 counts as even, 1 1 2 as
  // uneven.
  bool uneven = std::fabs(s[0] - s[1]) > 1e-4 || std::fabs(s[0] - s[2]) > 1e-4;
  // The mean of the magnitudes. Factors 1 1 2 give 4/3, written as 1.333333 at the end of the
  // location, besides the scale property that holds the three factors.
  double mean = (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2])) / 3;
  int negative = (s[0] < 0) + (s[1] < 0) + (s[2] < 0);
  // The diagonal is a product of sign pairs, so its determinant is +1 and it is a rotation a
  // quaternion can hold. Factors -1 1 1 give the diagonal 1 -1 -1; times the mean of -1 that is -1
  // 1 1, the signs wanted. Factors -1 -1 1 give -1 -1 1 with a positive mean.
  if (uneven && negative) {
    // A mirror: turn the rotation so that it, times the signed mean scale,
    // gives back the mirrored frame.
    double signs[16] = {sign(s[1] * s[2]),
                        0,
                        0,
                        0,
                        0,
                        sign(s[0] * s[2]),
                        0,
                        0,
                        0,
                        0,
                        sign(s[0] * s[1]),
                        0,
                        0,
                        0,
                        0,
                        1};
    double r[16], turned[16];
    kmdQuaternionToMatrix(r, q);
    kglTransformMultiply(turned, signs, r);
    kmdMatrixToQuaternion(q, turned);
    // Two negative factors amount to a half turn, which the rotation already holds. One or three
    // change the handedness, which no rotation can express, so the mean carries the sign.
    if (negative % 2) mean = -mean;
  }
  // Written with the signs as decomposed, not with their magnitudes.
  if (uneven) textProperty(w, c, "scale", {ikvfFormat("%f %f %f", s[0], s[1], s[2])});
  double a[3];
  kmdQuaternionToEulerXYZ(a, q);
  // Three angles in degrees, then the translation.
  std::string location = ikvfFormat("%f %f %f %f %f %f", a[0] * DEGREES, a[1] * DEGREES,
                                    a[2] * DEGREES, t[0], t[1], t[2]);
  // The scale is an optional seventh number. Factors 2 2 2 give no scale property but a location
  // ending in 2.000000; a mean within 1e-4 of 1 is left out.
  if (std::fabs(mean - 1) > 1e-4) location += ikvfFormat(" %f", mean);
  textProperty(w, c, "location", {location});
}

// ---- node properties ------------------------------------------------------------------------

const kvfSource *sourceWithPath(const kvfAssembly *x) {
  // The node's own source wins over that of its instance target, and a source without a path is
  // passed over. One link is followed, not the whole chain.
  for (const kvfAssembly *n : {x, static_cast<const kvfAssembly *>(x->instance)})
    if (n && n->source && n->source->path) return n->source;
  return nullptr;
}

void sourceProperties(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  // Path, part and form come from the same source, so a node's own path is not mixed with its
  // target's part.
  const kvfSource *s = sourceWithPath(x);
  if (!s) return;
  systemProperty(w, c, "qxSourceFileName", {kpgFileNameGetBase(s->path)});
  if (s->part) textProperty(w, c, "qxSourcePartName", {s->part});
  if (s->form) textProperty(w, c, "qxSourceFormName", {s->form});
}

void authorStateProperties(kvfEdWriter *w, uint32_t c, kvfAssembly *x, const char *name) {
  if (!(w->output->outputFlags & KVF_OUTPUT_AUTHOR_STATE)) return;
  // The references of the target are written again for each node that places it, under that node's
  // number and name: a target placed three times gives them three times.
  for (kvfAssembly *n : {x, x->instance})
    for (kvfAuthorStateRef *ref = n ? n->authorStateRefs : nullptr; ref; ref = ref->next)
      kvfEdAuthorStateWrite(w, n, ref, c, name);
}

void viewableProperties(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  // Maps a viewable's kind to its property name; a kind not listed here is not written. The order
  // of the rows is the order in the file.
  static const struct {
    uint8_t kind;
    const char *name;
  } kinds[] = {{KVF_VIEWABLE_THUMBNAIL, "__qx_modelthumbnail"},
               {KVF_VIEWABLE_DRAWING, "Drawing"},
               {KVF_VIEWABLE_DOCUMENT, "Document"},
               {KVF_VIEWABLE_ECAD, "Ecad"}};
  for (const auto &k : kinds) {
    std::vector<std::string> files;
    // Files of the node come first, then those of its target, as values of one property.
    for (const kvfAssembly *n : {x, static_cast<const kvfAssembly *>(x->instance)})
      for (const kvfViewable *v = n ? n->viewables : nullptr; v; v = v->next)
        if (v->kind == k.kind && v->fileName) files.push_back(v->fileName);
    systemProperty(w, c, k.name, files);
  }
}

void colourProperty(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  // An override on the node hides that of its target. With neither, no colour is written.
  const kappAppearance *a = x->appearanceOverride;
  if (!a && x->instance) a = x->instance->appearanceOverride;
  if (!a) return;
  // An appearance without a material is written as white. The fourth number is the constant 1.
  const kappMaterial *m = a->material;
  textProperty(w, c, "color",
               {m ? ikvfFormat("%f %f %f 1", m->diffuse[0], m->diffuse[1], m->diffuse[2])
                  : "1.0 1.0 1.0 1"});
}

void boxProperty(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  // The first coordinate alone decides whether the box is set. The node's own box is used before
  // its target's.
  const float *b = x->box[0] != EMPTY_BOX ? x->box : nullptr;
  if (!b && x->instance && x->instance->box[0] != EMPTY_BOX) b = x->instance->box;
  if (b)
    textProperty(w, c, "bbox",
                 {ikvfFormat("%g %g %g %g %g %g M", b[0], b[1], b[2], b[3], b[4], b[5])});
}

void shapeProperties(kvfEdWriter *w, uint32_t c, const kvfAssembly *x) {
  const kvfAssembly *from = x->shapeFileName ? x : nullptr;
  const kvfAssembly *t = x->instance;
  // A library target lends no shape file here; kvfEdAssemblyWrite writes a link record for such a
  // target instead.
  if (!from && t && t->shapeFileName && !(t->flags & KVF_ASSEMBLY_LIBRARY)) from = t;
  if (!from) return;
  // A trailing ".???" stands for the extension of the shape files written.
  std::string name = from->shapeFileName;
  const char *extension = w->output->shapeExtension;
  if (extension && name.size() >= 4 && name.compare(name.size() - 4, 4, ".???") == 0)
    name.replace(name.size() - 4, 4, extension);
  systemProperty(w, c, "shapesource", {name});
  // Index 0 means there is none to write. It is read from the node that gave the file name, so the
  // two belong together.
  if (from->packageIndex)
    textProperty(w, c, "__qx_shapesource_index", {ikvfFormat("%d", from->packageIndex)});
}

void attributeProperties(kvfEdWriter *w, uint32_t c, kvfAssembly *n) {
  // Plain attributes carry no group number; those of a property group may get one in
  // kvfEdPropertyGroupWrite.
  kvfEdAttributeListWrite(w, c, &n->attributes, 0);
  for (kvfPropertyGroup *g = n->propertyGroups; g; g = g->next) kvfEdPropertyGroupWrite(w, c, g);
}

void nodeProperties(kvfEdWriter *w, uint32_t c, uint32_t parent, kvfAssembly *x, const char *name) {
  // Record numbers start at 1, so parent 0 marks the root.
  if (parent == 0) rootProperties(w, c);
  textProperty(w, c, "Length_Unit", {"M"});
  if (x->id) textProperty(w, c, "qxCid", {x->id});
  sourceProperties(w, c, x);
  authorStateProperties(w, c, x, name);
  viewableProperties(w, c, x);
  placementProperties(w, c, x);
  colourProperty(w, c, x);
  boxProperty(w, c, x);
  shapeProperties(w, c, x);
  if (x->hidden & KVF_HIDE_SELF) textProperty(w, c, "RenderEnable", {"0"});
  attributeProperties(w, c, x);
  // The target's attributes are added to the node's, not merged with them: a key present on both
  // gives two properties.
  if (x->instance) attributeProperties(w, c, x->instance);
}

// ---- components -------------------------------------------------------------------------

// The name written: the node's, or its target's numbered by the target's
// uses; false after error 11091 for a node with neither.
bool componentName(kvfAssembly *x, std::string *name) {
  // A name of the node's own is used unchanged and does not touch the target's count.
  kvfAssembly *t = x->instance;
  if (x->name) {
    *name = x->name;
  } else if (t) {
    *name = t->name ? t->name : "Unresolved";
    // A count of 0 leaves the name plain and any other is appended: "bolt" with a count of 2
    // becomes "bolt_2".
    int before = ikvfTakeWriteCount(t);
    if (before) *name += ikvfFormat("_%d", before);
  } else {
    kpgError(ED_ERROR_NAMELESS, 1, "Cannot save nameless assembly\n");
    return false;
  }
  return true;
}

void linkRecord(kvfEdWriter *w, uint32_t c, const kvfAssembly *t) {
  // Without a source there is no file to point at, so the link is left out with a warning and the
  // write goes on.
  if (!t->source) {
    kpgWarning(1, "ED Writer: Got template library without a name\n");
    return;
  }
  const kvfSource *main = w->output->mainSource;
  // The link is relative to the output of the main source, so the written files can be moved
  // together. The returned text is released here.
  char *relative = kvfFileRelativePath(main ? main->outputName : "", t->source->outputName);
  std::string target = std::string(relative ? relative : "") + ".ed";
  std::free(relative);
  uint32_t n = take(w);
  put(w, ikvfFormat("L %u %u 0 0 ", n, c) + fromSystem(w, target.c_str()) + "\n");
}

bool writeChildren(kvfEdWriter *w, kvfAssembly *first, uint32_t c, int depth) {
  for (kvfAssembly *child = first; child; child = child->next)
    if (!child->keyFrames && !kvfEdAssemblyWrite(w, child, c, depth + 1)) return false;
  return true;
}

// Returns false so that callers can pass it straight on, and marks the write as failed so that
// kvfEdFileWrite reports it.
bool tooDeep(kvfEdWriter *w, const kvfAssembly *x) {
  kpgError(ED_ERROR_OPEN, 1,
           "Assembly [%s] lies deeper than %d levels or in an instance cycle: [%s] not written\n",
           ikvfShow(x->name), KVF_TREE_DEPTH_LIMIT, w->path);
  w->failed = true;
  return false;
}

// The children of the chain of instance targets, then the node's own.
bool writeBelow(kvfEdWriter *w, kvfAssembly *x, uint32_t c, int depth) {
  // Counts the links of the instance chain. A loop made of instance pointers alone never comes
  // back to kvfEdAssemblyWrite, so its depth test could not stop it.
  int links = 0;
  for (kvfAssembly *t = x->instance; t; t = t->instance) {
    if (++links > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, x);
    if (t->instance && t->firstChild) kpgWarning(1, "Template of a template found with children\n");
    // Children of every target on the chain become children of this component. With x placing a
    // and a placing b, the order is the children of a, of b, then of x.
    if (!writeChildren(w, t->firstChild, c, depth)) return false;
  }
  return writeChildren(w, x->firstChild, c, depth);
}

// A text record of text already in the output set: line breaks become blanks.
void textRecord(kvfEdWriter *w, char letter, uint32_t owner, int zero, std::string text) {
  uint32_t n = take(w);
  // A line break inside the text would end the record early. A CR LF pair becomes two blanks.
  for (char &ch : text)
    if (ch == '\r' || ch == '\n') ch = ' ';
  put(w, ikvfFormat("%c %u %u %d 0 ", letter, n, owner, zero) + text + "\n");
}

void kvfEdRecordWrite(kvfEdWriter *w, char letter, uint32_t owner, int zero, const char *text) {
  textRecord(w, letter, owner, zero, fromKit(w, text));
}

// Takes exactly three numbers, in the order P, N, V; kvfEdAttributeListWrite counts back on that.
void kvfEdPropertyWrite(kvfEdWriter *w, uint32_t owner, const char *name, const char *value,
                        uint32_t group) {
  uint32_t p = propertyRecord(w, owner, group);
  kvfEdRecordWrite(w, 'N', p, 0, name);
  kvfEdRecordWrite(w, 'V', p, 0, value);
}

// Like kvfEdPropertyWrite, but the value is in the system set and goes out through directValue.
// systemProperty relies on P being the first number taken.
void kvfEdSystemPropertyWrite(kvfEdWriter *w, uint32_t owner, const char *name, const char *value,
                              uint32_t group) {
  uint32_t p = propertyRecord(w, owner, group);
  kvfEdRecordWrite(w, 'N', p, 0, name);
  directValue(w, p, fromSystem(w, value));
}

// One property per attribute, one V record per value.
void kvfEdAttributeListWrite(kvfEdWriter *w, uint32_t owner, const kpgAttributeList *list,
                             uint32_t group) {
  for (int i = 0; i < list->count; ++i) {
    const kpgAttribute *a = list->attributes[i];
    // An attribute without values would have no values[0] to read.
    if (a->count < 1) continue;
    kvfEdPropertyWrite(w, owner, a->key->name, a->values[0], group);
    // P, N and V were just taken, so with V at 13 the P record is 13 - 2 = 11. A change in the
    // number of records per property has to be followed here.
    uint32_t p = w->records - 2;
    for (int v = 1; v < a->count; ++v) kvfEdRecordWrite(w, 'V', p, 0, a->values[v]);
  }
}

void kvfEdPropertyGroupWrite(kvfEdWriter *w, uint32_t owner, const kvfPropertyGroup *group) {
  uint32_t t = 0;
  if (w->useAttributeGroups && group->name) {
    // A group name gets one T record, at its first use; later groups of that name reuse its
    // number. With groups off, or without a name, t stays 0 and the attributes go out as plain
    // properties.
    for (auto it = w->groups.rbegin(); it != w->groups.rend() && !t; ++it)
      if (it->first == group->name) t = it->second;
    if (!t) {
      t = take(w);
      put(w, ikvfFormat("T %u ", t) + group->name + "\n");
      w->groups.emplace_back(group->name, t);
    }
  }
  kvfEdAttributeListWrite(w, owner, &group->properties, t);
}

int kvfEdAuthorStateWrite(kvfEdWriter *w, kvfAssembly *x, kvfAuthorStateRef *ref, uint32_t c,
                          const char *name) {
  // Indexed by the reference's kind, 1 to 7. Slot 0 is null and is kept out of reach by the range
  // test below.
  static const char *const words[] = {nullptr,
                                      "model",
                                      "ads",
                                      "__qx_modelviewstate",
                                      "__qx_modelexplodestate",
                                      "__qx_modelalternaterep",
                                      "__qx_modelsectioncut",
                                      "__qx_modelsequence"};
  // Nothing to refer to, which counts as success.
  if (!ref->fileName && !ref->file) return 1;
  if (ref->kind < 1 || ref->kind > 7)
    return kpgError(ED_ERROR_AUTHOR_STATE_KIND, 1, "kvf Author State file type has not been set\n");
  // Has to come before ref->fileName is read below, because a reference that has just a file gets
  // past the first test without a name.
  if (!ikvfAuthorStateRefFileName(w->output, ref))
    return kpgError(ED_ERROR_AUTHOR_STATE_KIND, 1, "No file name for an author state of [%s]\n",
                    name);
  // The XML file's own failure is reported by its writer; the reference
  // still names it.
  if (ref->file) kvfQxaFileWrite(w->output, x, ref);
  std::string refName = ikvfAuthorStateRefName(ref);
  if (ref->kind >= KVF_AS_VIEW_STATE) {
    uint32_t p = propertyRecord(w, c, 0);
    kvfEdRecordWrite(w, 'N', p, 0, words[ref->kind]);
    // The file name and the reference name come in different character sets, so they are converted
    // one by one. kvfEdRecordWrite would convert the joined text a second time.
    textRecord(w, 'V', p, 0,
               ikvfFormat("%d ", ref->number) + fromSystem(w, ref->fileName) + " " +
                   fromKit(w, refName.c_str()));
    return w->failed ? -1 : 1;
  }
  if (!w->sideFile) {
    kvfFile *f = w->output;
    char *path =
        kpgFileNameCreateInOlfilesDir(f->outputDir, f->subDirMode, f->subDir, f->baseName, "etb");
    // Opened at the first reference that needs it, with the tree file's folder and base name.
    // Failing to open it fails the whole write.
    w->sideFile = path ? kfuFileOpenWrite(path, 0) : nullptr;
    if (!w->sideFile) {
      kpgError(ED_ERROR_SIDE_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(path));
      std::free(path);
      w->failed = true;
      return -1;
    }
    std::free(path);
    // Depends on the character set in use and not on the utf8 flag, so the heading also appears
    // when the process output set is UTF-8.
    if (w->charset == KPG_CHARSET_UTF8 && kfuFileWriteString(w->sideFile, "H utf-8\n") < 0)
      w->failed = true;
  }
  bool model = ref->kind == KVF_AS_GROUP;
  // The component number c ties the line to the C record of the tree file: component 12 named pump
  // starts "12<@@>pump<@@>". The field after the state's word stays empty.
  std::string line = ikvfFormat("%u<@@>", c) + fromKit(w, name) + "<@@>" + words[ref->kind] +
                     "<@@><@@>" + fromKit(w, refName.c_str()) + "<@@>" +
                     fromSystem(w, ref->fileName) + ikvfFormat("<@@>%d\n", model ? 1 : 5);
  if (kfuFileWriteString(w->sideFile, line.c_str()) < 0) w->failed = true;
  return w->failed ? -1 : 1;
}

// Returning false ends the walk at every level above. The depth test comes first, so a cycle
// through children stops before it takes another number.
bool kvfEdAssemblyWrite(kvfEdWriter *w, kvfAssembly *x, uint32_t parent, int depth) {
  if (depth > KVF_TREE_DEPTH_LIMIT) return tooDeep(w, x);
  uint32_t c = take(w);
  uint32_t kind = x->componentType ? x->componentType
                  : x->instance    ? x->instance->componentType
                                   : 0;
  // For a kind of 5, version 1 writes "C 2 1" and version 2 "C 2 1 5".
  bool third = w->version == 1 ? kind == 29 : kind != 0;
  put(w, third ? ikvfFormat("C %u %u %u\n", c, parent, kind) : ikvfFormat("C %u %u\n", c, parent));
  if (parent == 0 && w->utf8) put(w, "J utf-8\n");
  std::string name;
  // A nameless node keeps its C record but gets no name, properties or children, while its
  // siblings are still written.
  if (!componentName(x, &name)) return !w->failed;
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Writing Assembly [%s]\n", name.c_str());
  kvfEdRecordWrite(w, 'I', c, 0, name.c_str());
  nodeProperties(w, c, parent, x, name.c_str());
  if (x->instance && (x->instance->flags & KVF_ASSEMBLY_LIBRARY)) linkRecord(w, c, x->instance);
  // Failures of the property writers return no result, so they are noticed here, before going
  // deeper.
  if (w->failed) return false;
  return writeBelow(w, x, c, depth);
}

} // namespace

int kvfEdFileWrite(kvfFile *file, int version) {
  kvfEdWriter w{};
  w.output = file;
  w.version = version;
  int groups = ikvfInt(file, "useAttributeGroups", -1);
  // A missing setting and an explicit -1 both follow the version: groups are on for version 2 and
  // off for version 1.
  w.useAttributeGroups = groups == -1 ? version == 2 : groups;
  w.utf8 = ikvfInt(file, "outputUTF8Ed", 0) != 0;
  w.charset = w.utf8 ? KPG_CHARSET_UTF8 : kpgCharSetGetOutput();
  w.path = kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode, file->subDir,
                                         file->baseName, "ed");
  w.file = w.path ? kfuFileOpenWrite(w.path, KFU_C_LOCALE) : nullptr;
  if (!w.file) {
    kpgError(ED_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(w.path));
    std::free(w.path);
    return 0;
  }
  // A file without a root opens an empty output and returns 0.
  bool written = file->root && kvfEdAssemblyWrite(&w, file->root, 0, 0);
  // Buffered text may fail to reach the disk as late as the close, so its result counts as well.
  if (kfuFileClose(w.file) < 0) w.failed = true;
  if (w.sideFile && kfuFileClose(w.sideFile) < 0) w.failed = true;
  if (w.failed) kpgError(ED_ERROR_OPEN, 1, "Failed to write [%s]\n", w.path);
  std::free(w.path);
  return written && !w.failed ? 1 : 0;
}

// The two versions are separate functions because writers are installed as function pointers;
// announcedExtension in file.cpp recognises them by address.
int kvfEdV1Write(kvfFile *file) { return kvfEdFileWrite(file, 1); }
int kvfEdV1aWrite(kvfFile *file) { return kvfEdFileWrite(file, 2); }

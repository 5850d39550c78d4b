// The author-state XML file (".qxa"): one file per author-state reference of
// a node, written straight from the model with two-space indentation. Nothing
// is buffered: a failed write stops the file where it failed and the file
// stays as far as it got.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kmd.h"
#include "kpg_charset.h"
#include "kpg_filename.h"
#include "kvf_as.h"

namespace {

// The fixed base of the namespace URIs.
constexpr const char *NAMESPACE_BASE = "http://www.morvane.com/quixlens/namespace/";

// The attribute makes the compiler check each call's arguments against its format string. It needs
// a declaration of its own, as GCC does not take it on a definition.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  // vsnprintf cuts the result at 511 characters without a sign to the caller. Keywords and single
  // numbers fit; model text of unknown length must be appended outside this function, as text()
  // does.
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Turns the write result into 0 or -1. Callers rely on both forms: some test for < 0, others take
// any nonzero value as failure.
int put(kvfQxaWriter *writer, const std::string &text) {
  return kfuFileWriteString(writer->file, text.c_str()) < 0 ? -1 : 0;
}

// An indent below 1 still gives one space, so pad(0) is " " and not an empty string. The cast to
// size_t is thus made on a positive number.
std::string pad(int indent) {
  return std::string(static_cast<size_t>(indent < 1 ? 1 : indent), ' ');
}

// A model text as XML. A line feed in element text is a line break element;
// in an attribute value it is a character reference, since an element there
// would make the file unreadable. Control bytes and anything else XML 1.0
// does not allow become "?" with a warning.
std::string escaped(const char *text, bool attribute) {
  // A null text is read as an empty one, and so is a failed conversion that returns null; either
  // way the result is "".
  const char *utf8 = kpgStringKapiToUTF8Temp(text ? text : "");
  std::string out;
  std::vector<unsigned char> invalid;
  // One character is consumed per pass. As an example, a<b followed by a line feed becomes
  // a&lt;b&#10; in an attribute and a&lt;b<br/> in element text.
  for (const auto *p = reinterpret_cast<const unsigned char *>(utf8 ? utf8 : ""); *p;) {
    switch (*p) {
      case '\n':
        out += attribute ? "&#10;" : "<br/>";
        ++p;
        continue;
      case '<':
        out += "&lt;";
        ++p;
        continue;
      case '>':
        out += "&gt;";
        ++p;
        continue;
      case '&':
        out += "&amp;";
        ++p;
        continue;
      case '"':
        out += "&quot;";
        ++p;
        continue;
      default:
        break;
    }
    int n = ikvfXmlCharLength(p);
    // Tab and carriage return are legal in XML 1.0 but are replaced too; a parser would turn a raw
    // tab in an attribute into a space and a raw carriage return into a line feed. On a length of
    // 0 a single byte is skipped, so that the scan goes on with the next one.
    if (n == 0 || *p == '\t' || *p == '\r') {
      invalid.push_back(*p);
      out += '?';
      ++p;
      continue;
    }
    // The whole multi-byte character is copied at once, so its later bytes are not tested one by
    // one by the switch.
    out.append(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
    p += n;
  }
  // The log may itself be XML: the byte is named, the text shown as written.
  for (unsigned char c : invalid)
    kpgWarning(1, "Invalid character 0x%02X in string %s\n", c, out.c_str());
  return out;
}

// Attribute texts: an escaped model text (nothing when absent), a fixed
// keyword, a number.
std::string text(const char *name, const char *value) {
  // Null leaves the attribute out, while an empty string still writes name="". The value is joined
  // by string addition, not through format(), so its length is not limited by the buffer there.
  return value ? format(" %s=\"", name) + escaped(value, true) + "\"" : "";
}
// The value is neither escaped nor protected from being cut, so pass fixed keywords here and send
// model strings through text().
std::string word(const char *name, const char *value) { return format(" %s=\"%s\"", name, value); }
std::string truth(const char *name, bool value) { return word(name, value ? "true" : "false"); }
std::string fixed(const char *name, double value) { return format(" %s=\"%f\"", name, value); }

// Each character of names is one attribute name and takes the value at the same position, so
// values must hold at least as many numbers as names has characters. "xy" with 1 and 2.5 gives
// x="1.000000" y="2.500000", each with a leading space.
std::string numbers(const char *names, const double *values) {
  std::string out;
  for (int i = 0; names[i]; ++i) out += format(" %c=\"%f\"", names[i], values[i]);
  return out;
}

// Axis and angle in degrees of a quaternion.
std::string axisAngle(const double *q) {
  // The axis fills v[0] to v[2] and the angle goes to v[3], in the order of the names "xyza". The
  // factor is 180 divided by pi, so an angle of 1.5707963 is written as 90.
  double v[4];
  kmdQuaternionToAxisAngle(v, &v[3], q);
  v[3] *= 57.29577951308232;
  return numbers("xyza", v);
}

// One empty element: "<name attributes/>".
int leaf(kvfQxaWriter *writer, int indent, const char *name, const std::string &attributes) {
  return put(writer, pad(indent) + "<" + name + attributes + "/>\n");
}
int open(kvfQxaWriter *writer, int indent, const char *name, const std::string &attributes) {
  return put(writer, pad(indent) + "<" + name + attributes + ">\n");
}
int close(kvfQxaWriter *writer, int indent, const char *name) {
  return put(writer, pad(indent) + "</" + name + ">\n");
}

// Separates the two dialects: versions 2 and 3 share element and attribute names, while version 0,
// chosen by versionOf() for group and ADS files, uses the other set.
bool second(const kvfQxaWriter *writer) { return writer->version >= 2; }

// ---- appearances --------------------------------------------------------------------------

int tableIndex(const kvfQxaWriter *writer, const kappAppearance *appearance) {
  // Appearances are matched by address, not by content, so two equal materials in separate objects
  // keep separate entries. The -1 for "not in the table" turns into UINT32_MAX when the caller
  // stores it as unsigned.
  for (int i = 0; i < writer->appearanceCount; ++i)
    if (writer->appearances[i] == appearance) return i;
  return -1;
}

void collectStates(kvfQxaWriter *writer, std::vector<kappAppearance *> &found,
                   const kvfComponentState *state) {
  // Siblings are handled by the loop and children by recursion, so a state's own entries are met
  // before those of its descendants.
  for (; state; state = state->next) {
    for (const kvfAppearanceState *entry = state->appearanceStates; entry; entry = entry->next) {
      kappAppearance *a = entry->appearance;
      bool known = false;
      for (const kappAppearance *k : found) known = known || k == a;
      // New entries go to the front, so the table runs in reverse order of first use: states that
      // use A, B, A give the table B, A, with B at index 0 and A at index 1. Appending instead
      // would renumber the written indexes.
      if (a && !known) found.insert(found.begin(), a);
    }
    collectStates(writer, found, state->firstChild);
  }
}

// The comparison is exact, so callers pass float literals such as 0.85f; the double 0.85 would not
// equal a stored float. A value that is not a number equals nothing and so counts as changed.
bool same3(const float *v, float a, float b, float c) {
  return v[0] == a && v[1] == b && v[2] == c;
}

std::string colour(const char *name, const float *v, int count) {
  std::string out = format(" %s=\"", name);
  // Eight significant digits show the float's own rounding: 0.85f comes out as 0.85000002, and
  // 0.5f as 0.5.
  for (int i = 0; i < count; ++i) out += format(i ? ",%.8g" : "%.8g", static_cast<double>(v[i]));
  return out + "\"";
}

// Whether the diffuse colour is the ambient one seen through the usual 0.85.
bool diffuseFollowsAmbient(const kappMaterial *m) {
  // The test is negated so that a component that is not a number makes the answer false, which a
  // plain "greater or equal" test would let through.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(m->diffuse[i] - 0.85f * m->ambient[i]) < 1e-4f)) return false;
  return true;
}

std::string appearanceAttributes(const kappMaterial *m) {
  std::string out;
  // Colours equal to the defaults are left out. Ambient 1,0,0 with diffuse 0.85,0,0 gives just
  // base_color="1,0,0", which stands for both. Ambient 1,0,0 with the default diffuse gives just
  // ambient_color. If the diffuse is neither the default nor 0.85 of the ambient, it is written as
  // diffuse_color, next to ambient_color when the ambient is not white.
  bool ambient = !same3(m->ambient, 1, 1, 1);
  bool usualDiffuse = same3(m->diffuse, 0.85f, 0.85f, 0.85f);
  bool follows = diffuseFollowsAmbient(m);
  bool base = ambient && !usualDiffuse && follows;
  if (base) out += colour("base_color", m->ambient, 3);
  if (ambient && !base) out += colour("ambient_color", m->ambient, 3);
  if (!usualDiffuse && !follows) out += colour("diffuse_color", m->diffuse, 3);
  if (!same3(m->emissive, 0, 0, 0)) out += colour("emissive_color", m->emissive, 3);
  // Specular colour and shininess share one attribute, so a change in either one writes all four
  // numbers, shininess last.
  if (!same3(m->specular, 0.8f, 0.8f, 0.8f) || !(m->shininess == 32)) {
    float specularity[4] = {m->specular[0], m->specular[1], m->specular[2], m->shininess};
    out += colour("specularity", specularity, 4);
  }
  if (!(m->opacity == 1)) out += colour("opacity", &m->opacity, 1);
  return out;
}

// ---- component states ---------------------------------------------------------------------

constexpr uint32_t STATE_CONTENT_FLAGS = 0x1772fe;

// The substitute type alone does not count: without a path, a representation id or an alternate
// shape source there is nothing to name in the element.
bool hasSubstitute(const kvfComponentState *s) {
  return s->substitutePath || s->representationId || s->alternateShapeSource;
}

bool hasContent(const kvfComponentState *s) {
  // Decides between a single empty element and an open and close pair. A new kind of record
  // written below a state must be added to this test, or a state that holds nothing else would be
  // written without it.
  return (s->flags & STATE_CONTENT_FLAGS) || s->shapeSource || s->firstChild || s->cameras ||
         s->layerSettings || s->sections || s->layerStates || s->objects || hasSubstitute(s) ||
         s->extraText || s->appearanceStates;
}

// Each render mode is a three-bit number inside the flags, so 0 to 7 can come out here;
// renderMode() gives a name to 1 to 5 and null to the rest.
int selfMode(const kvfComponentState *s) { return (s->flags >> KVF_CS_SELF_RENDER_SHIFT) & 7; }
int childMode(const kvfComponentState *s) { return (s->flags >> KVF_CS_CHILD_RENDER_SHIFT) & 7; }

const char *renderMode(int mode) {
  static const char *const names[] = {nullptr,     "shaded",        "transparent",
                                      "wireframe", "wireframe_hlr", "wireframe_hlg"};
  return mode >= 1 && mode <= 5 ? names[mode] : nullptr;
}

// A mode without a name yields no attribute, which lets writeRender() join the self and child
// parts without testing each one again.
std::string modeAttribute(const char *name, int mode) {
  return renderMode(mode) ? word(name, renderMode(mode)) : "";
}

int writeSectionParticipation(kvfQxaWriter *writer, const kvfComponentState *s, int indent) {
  // Without the SECTIONED bit the state says nothing about sections. With it both attributes are
  // written, and a clear SELF or CHILD bit means "exclude", not "unset".
  if (!(s->flags & KVF_CS_SECTIONED)) return 0;
  auto choice = [&](uint32_t bit) { return (s->flags & bit) ? "include" : "exclude"; };
  return leaf(
      writer, indent, "sectionCompProp",
      word("self", choice(KVF_CS_SECTION_SELF)) + word("child", choice(KVF_CS_SECTION_CHILD)));
}

int writePlacement(kvfQxaWriter *writer, const kvfComponentState *s, int indent) {
  // For position, orientation and scale alike the DEFAULT bit wins over the value bit: with both
  // set, default="true" is written and the stored numbers are ignored. With neither set the
  // element is left out.
  uint32_t f = s->flags;
  if ((f & KVF_CS_POSITION_DEFAULT) && leaf(writer, indent, "position", word("default", "true")))
    return -1;
  if (!(f & KVF_CS_POSITION_DEFAULT) && (f & KVF_CS_POSITION) &&
      leaf(writer, indent, "position", numbers("xyz", s->position)))
    return -1;
  if ((f & KVF_CS_ORIENTATION_DEFAULT) &&
      leaf(writer, indent, "orientation", word("default", "true")))
    return -1;
  if (!(f & KVF_CS_ORIENTATION_DEFAULT) && (f & KVF_CS_ORIENTATION) &&
      leaf(writer, indent, "orientation", axisAngle(s->orientation)))
    return -1;
  if (f & KVF_CS_SCALE_DEFAULT) return leaf(writer, indent, "scale", word("default", "true"));
  if (!(f & KVF_CS_SCALE)) return 0;
  const double *k = s->scale;
  // Three equal factors are shortened to one: 2,2,2 gives s="2.000000", while 2,2,1 gives separate
  // x, y and z.
  bool uniform = k[0] == k[1] && k[1] == k[2];
  return leaf(writer, indent, "scale", uniform ? fixed("s", k[0]) : numbers("xyz", k));
}

int writeSubstituteElement(kvfQxaWriter *writer, const kvfComponentState *s, int indent) {
  static const char *const types[] = {
      nullptr,       "partRepresentation",     "assemblyRepresentation",
      "interchange", "interchangeFamilyTable", "envelope"};
  std::string attributes;
  // Types outside 1 to 5 get no type attribute, which also keeps the index inside the array. This
  // includes type 6 when it arrives here without a representation id.
  if (s->substituteType >= 1 && s->substituteType <= 5)
    attributes = word("type", types[s->substituteType]);
  // One source is named even if several are set: the representation id comes first, then the path,
  // then the alternate shape source. The last branch relies on the caller having checked
  // hasSubstitute().
  if (s->representationId)
    attributes += text("withRepresentationId", s->representationId);
  else if (s->substitutePath)
    attributes += text("path", s->substitutePath);
  else
    attributes += text("alternate_shape_source", s->alternateShapeSource);
  return leaf(writer, indent, "substitute", attributes);
}

int writeVisibility(kvfQxaWriter *writer, const kvfComponentState *s, int indent) {
  uint32_t f = s->flags;
  if (second(writer)) {
    // A post-step mark alone writes nothing; it is added to an element that already carries a self
    // or child setting.
    if (!(f & (KVF_CS_SELF_VISIBILITY | KVF_CS_CHILD_VISIBILITY))) return 0;
    std::string a;
    if (f & KVF_CS_SELF_VISIBILITY) a += truth("self", f & KVF_CS_SELF_VISIBLE);
    if (f & KVF_CS_CHILD_VISIBILITY) a += truth("child", f & KVF_CS_CHILD_VISIBLE);
    if (f & KVF_CS_POST_STEP) a += word("post_step", "true");
    return leaf(writer, indent, "visible", a);
  }
  if (!(f & KVF_CS_SELF_VISIBILITY)) return 0;
  bool self = f & KVF_CS_SELF_VISIBLE;
  std::string a = truth("value", self);
  // This dialect has one value for both, so the child setting can be expressed just when it agrees
  // with self: both hidden gives value="false" recurse="true". The != 0 is needed because the
  // masked flag is a bit value, not 0 or 1, and would not compare equal to a bool.
  if ((f & KVF_CS_CHILD_VISIBILITY) && ((f & KVF_CS_CHILD_VISIBLE) != 0) == self)
    a += word("recurse", "true");
  if (f & KVF_CS_POST_STEP) a += word("imode", "poststep");
  return leaf(writer, indent, "visible", a);
}

int writeRender(kvfQxaWriter *writer, const kvfComponentState *s, int indent) {
  if (second(writer)) {
    // The element is written if at least one of the two modes has a name; the other then adds
    // nothing.
    if ((renderMode(selfMode(s)) || renderMode(childMode(s))) &&
        leaf(writer, indent, "render_mode",
             modeAttribute("self", selfMode(s)) + modeAttribute("child", childMode(s))))
      return -1;
    return s->shapeSource ? leaf(writer, indent, "shape_source", text("file_name", s->shapeSource))
                          : 0;
  }
  // The older dialect carries the self mode alone; a child mode has no attribute here.
  if (renderMode(selfMode(s)) &&
      leaf(writer, indent, "style", modeAttribute("rendermode", selfMode(s))))
    return -1;
  return s->shapeSource ? leaf(writer, indent, "shapesource", text("url", s->shapeSource)) : 0;
}

// The records below a state (its own, or those a representation lends it):
// visibility from vis, children from kids, everything else from own.
int writeBelow(kvfQxaWriter *writer, const kvfComponentState *vis, kvfComponentState *own,
               kvfComponentState *kids, int indent) {
  // The order of the calls is the order of the elements in the file. The first failure returns at
  // once, so nothing is written after a broken element.
  if (writeVisibility(writer, vis, indent) < 0 || writeRender(writer, own, indent) < 0) return -1;
  for (kvfCamera *c = own->cameras; c; c = c->next)
    if (kvfQxaCameraWrite(writer, c, indent) < 0) return -1;
  for (kvfLayerSetting *l = own->layerSettings; l; l = l->next)
    if (kvfQxaLayerWrite(writer, l, indent) < 0) return -1;
  if (kvfQxaAppearanceStateWrite(writer, own->appearanceStates, indent) < 0) return -1;
  for (kvfSection *s = own->sections; s; s = s->next)
    if (kvfQxaSectionWrite(writer, s, indent) < 0) return -1;
  for (kvfLayerState *e = own->layerStates; e; e = e->next)
    if (kvfQxaLayerStateWrite(writer, e, indent) < 0) return -1;
  for (kvfObjectState *o = own->objects; o && writer->version == 3; o = o->next)
    if (kvfQxaObjectWrite(writer, o, indent) < 0) return -1;
  // The children go at the same indent as the other records. This call leads back to
  // kvfQxaComponentStateWrite(), so the depth of recursion follows the depth of the state tree.
  return kvfQxaComponentStateListWrite(writer, kids, indent);
}

const char *stateElement(const kvfQxaWriter *writer) {
  // Start and end tags are written in different functions when a representation is substituted, so
  // both take the name from here to stay matched.
  return second(writer) ? "component" : "prop";
}

// ---- the walk of a substituted representation -----------------------------------------

bool sameIgnoringCase(const char *a, const char *b) { return a && b && kpgStricmp(a, b) == 0; }

kvfAssembly *childrenOwner(kvfAssembly *node) {
  // A node's own children come first; a node that has none uses those of the instance it refers
  // to, one step and no further.
  return node->firstChild || !node->instance ? node : node->instance;
}

kvfAssembly *childById(kvfAssembly *node, const char *id) {
  for (kvfAssembly *c = childrenOwner(node)->firstChild; c; c = c->next) {
    // The node's own id hides that of its instance; the instance's id is compared just when the
    // node has none.
    const char *own = c->id ? c->id : c->instance ? c->instance->id : nullptr;
    if (sameIgnoringCase(own, id)) return c;
  }
  return nullptr;
}

kvfComponentState *representationOf(kvfAssembly *node, const char *id) {
  // As with the children, the node's own references replace those of the instance and are not
  // merged with them.
  kvfAuthorStateRef *refs = node->authorStateRefs || !node->instance
                                ? node->authorStateRefs
                                : node->instance->authorStateRefs;
  for (kvfAuthorStateRef *r = refs; r; r = r->next)
    if (r->file && r->file->type == KVF_AS_ALTERNATE_REP && sameIgnoringCase(r->id, id))
      return r->file->firstItem ? r->file->firstItem->states : nullptr;
  return nullptr;
}

} // namespace

// ---- public writers -----------------------------------------------------------------------

const char *kvfQxaPrefix(int type) {
  static const char *const prefixes[] = {nullptr, "grp", "ads", "mvs", "mes", "mar", "msc", "msq"};
  // Null for a type outside 1 to 7 also serves as the validity test in kvfQxaFileWrite().
  return type >= 1 && type <= 7 ? prefixes[type] : nullptr;
}

int kvfQxaEscape(kvfQxaWriter *writer, const char *text, int attribute) {
  return put(writer, escaped(text, attribute != 0));
}

int kvfQxaNumberListWrite(kvfQxaWriter *writer, const char *name, int count, const double *values) {
  std::string out = format(" %s=\"", name);
  // The first number has no comma before it, and a count of 0 leaves an empty value between the
  // quotes.
  for (int i = 0; i < count; ++i) out += format(i ? ",%.8g" : "%.8g", values[i]);
  return put(writer, out + "\"");
}

void kvfQxaCollectAppearances(kvfQxaWriter *writer, kvfAuthorStateItem *items) {
  std::vector<kappAppearance *> found;
  for (kvfAuthorStateItem *item = items; item; item = item->next)
    collectStates(writer, found, item->states);
  // A table from an earlier call is released first, so the writer must start out zeroed. Just the
  // array of pointers is freed, not the appearances it points to.
  std::free(writer->appearances);
  writer->appearanceCount = static_cast<int>(found.size());
  // At least one slot is asked for, because malloc(0) may return null or a pointer.
  writer->appearances = static_cast<kappAppearance **>(
      std::malloc(sizeof(kappAppearance *) * (found.empty() ? 1 : found.size())));
  for (size_t i = 0; i < found.size(); ++i) writer->appearances[i] = found[i];
}

int kvfQxaAppearanceWrite(kvfQxaWriter *writer, kappAppearance *appearance, int indent) {
  // A missing appearance or material still writes an element without attributes. Dropping it would
  // shift the position of each later entry, and the states refer to entries by position.
  const kappMaterial *m = appearance ? appearance->material : nullptr;
  return leaf(writer, indent, "appearance", m ? appearanceAttributes(m) : "");
}

int kvfQxaAppearanceTableWrite(kvfQxaWriter *writer, int indent) {
  if (writer->appearanceCount == 0) return 0;
  if (open(writer, indent, "appearance_table", "") < 0) return -1;
  for (int i = 0; i < writer->appearanceCount; ++i)
    if (kvfQxaAppearanceWrite(writer, writer->appearances[i], indent + 2) < 0) return -1;
  return close(writer, indent, "appearance_table");
}

int kvfQxaAppearanceStateWrite(kvfQxaWriter *writer, kvfAppearanceState *first, int indent) {
  for (kvfAppearanceState *e = first; e; e = e->next) {
    // UINT32_MAX is the -1 of tableIndex(), meaning the appearance is not in the table. In files
    // without a table this holds for each entry, so no appearanceState is written there.
    if (e->index == UINT32_MAX) continue;
    if (leaf(writer, indent, "appearanceState",
             format(" index=\"%d\"", static_cast<int>(e->index)) + text("facelist", e->faceList)) <
        0)
      return -1;
  }
  return 0;
}

int kvfQxaCameraWrite(kvfQxaWriter *writer, kvfCamera *camera, int indent) {
  const char *name = second(writer) ? "view" : "camera";
  uint8_t f = camera->flags;
  std::string a = text("id", camera->id) + text("name", camera->name);
  // Bit 0x2 says that a projection type is given and bit 0x4 which one; 0x4 without 0x2 has no
  // effect.
  if (f & 0x2) a += word("type", (f & 0x4) ? "perspective" : "orthographic");
  if (f & 0x1) a += word("preferred", "true");
  // 0x38 combines the three bits tested below (0x8, 0x10, 0x20). If none is set there is no child
  // element and the camera closes itself: flags 0x0A give type="orthographic" and one orientation
  // child.
  if (!(f & 0x38)) return leaf(writer, indent, name, a);
  if (open(writer, indent, name, a) < 0 ||
      ((f & 0x8) && leaf(writer, indent + 2, "orientation", axisAngle(camera->orientation)) < 0) ||
      ((f & 0x10) && leaf(writer, indent + 2, "pan", numbers("xy", camera->pan)) < 0) ||
      ((f & 0x20) && leaf(writer, indent + 2, "viewport", numbers("wh", camera->viewport)) < 0))
    return -1;
  return close(writer, indent, name);
}

int kvfQxaLayerWrite(kvfQxaWriter *writer, kvfLayerSetting *layer, int indent) {
  // A layer without a name is passed over with 0, not -1, so that the rest of the list is still
  // written.
  if (!layer->name) return 0;
  std::string a = text("name", layer->name);
  const std::pair<const char *, uint8_t> values[] = {{"self", layer->self},
                                                     {"self_force", layer->selfForce},
                                                     {"child", layer->child},
                                                     {"child_force", layer->childForce}};
  for (const auto &[name, value] : values)
    if (value) a += word(name, value == 2 ? "on" : "off");
  return leaf(writer, indent, "layer", a);
}

int kvfQxaSectionWrite(kvfQxaWriter *writer, kvfSection *section, int indent) {
  if (!section->name) return 0;
  bool offset = section->type == 1;
  uint8_t f = section->flags;
  std::string a = text("name", section->name) + word("type", offset ? "offset" : "plane") +
                  truth("self", f & 0x1) + truth("child", f & 0x2) + truth("isCapped", !(f & 0x10));
  if (offset) a += truth("isOneSided", f & 0x20) + truth("flipped", f & 0x40);
  // An offset section wraps its point and axes in an extra plane element, so they sit two spaces
  // deeper than those of a plane section, which holds them directly.
  int at = offset ? indent + 4 : indent + 2;
  if (open(writer, indent, "section", a) < 0 ||
      (offset && open(writer, indent + 2, "plane", "") < 0) ||
      leaf(writer, at, "point", numbers("xyz", section->point)) < 0 ||
      leaf(writer, at, "x_axis", numbers("xyz", section->xAxis)) < 0 ||
      leaf(writer, at, "y_axis", numbers("xyz", section->yAxis)) < 0 ||
      (offset && close(writer, indent + 2, "plane") < 0))
    return -1;
  if (offset && section->sketch) {
    if (open(writer, indent + 2, "sketch", "") < 0) return -1;
    for (const kvfSketchPolyline *line = section->sketch; line; line = line->next) {
      if (open(writer, indent + 4, "polyline", "") < 0) return -1;
      for (int i = 0; i < line->count; ++i)
        if (leaf(writer, indent + 6, "point", numbers("xy", line->points + 2 * i)) < 0) return -1;
      if (close(writer, indent + 4, "polyline") < 0) return -1;
    }
    if (close(writer, indent + 2, "sketch") < 0) return -1;
  }
  return close(writer, indent, "section");
}

int kvfQxaLayerStateWrite(kvfQxaWriter *writer, kvfLayerState *entry, int indent) {
  if (!entry->id) return 0;
  const char *name = entry->kind == 1 ? "pmi" : "datum";
  std::string a = text("id", entry->id);
  bool visible = (entry->flags & 0x2) != 0;
  // The entry's visibility is written just where it departs from the item's setting. With the item
  // at 1, flags 0x3 (given, visible) add nothing and flags 0x1 (given, hidden) add visible="0".
  // While no item has set a value it is -1, and no attribute is written.
  if (writer->pmiVisibility >= 0 && (entry->flags & 0x1) && visible != (writer->pmiVisibility != 0))
    a += word("visible", visible ? "1" : "0");
  const double *m = entry->transform;
  static const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The matrix is compared byte by byte, so an entry of -0.0 counts as different from 0 and the
  // transform is written out.
  if (!(entry->flags & 0x4) || std::memcmp(m, identity, sizeof identity) == 0)
    return leaf(writer, indent, name, a);
  double w = m[15] != 1 ? m[15] : 1;
  std::string t = " transform=\"";
  // Elements 3, 7 and 11 of the matrix are left out. The first nine numbers get 8 significant
  // digits and the last three, at 12 to 14, get 16. The last one has no space after it, so the
  // value ends right at the quote.
  for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) t += format("%.8g ", m[i] * w);
  for (int i : {12, 13, 14}) t += format(i == 14 ? "%.16g" : "%.16g ", m[i] * w);
  if (open(writer, indent, name, a) < 0 || leaf(writer, indent + 2, "text", t + "\"") < 0)
    return -1;
  return close(writer, indent, name);
}

int kvfQxaObjectWrite(kvfQxaWriter *writer, kvfObjectState *object, int indent) {
  if (!object->id || writer->version != 3) return 0;
  std::string a = text("id", object->id) + text("name", object->name);
  // Bit 0x1 says that a visibility is given and bit 0x2 holds it, so an object without 0x1 gets no
  // attribute instead of "false".
  if (object->flags & 0x1) a += truth("visibility", object->flags & 0x2);
  return leaf(writer, indent, "object", a);
}

kvfComponentState *kvfQxaFindRepresentation(kvfQxaWriter *writer, kvfComponentState *state,
                                            kvfAssembly **node) {
  if (node) *node = nullptr;
  std::vector<const char *> path;
  // Climbing the parents yields the ids from the state upwards; inserting each at the front turns
  // them into a path from the top down, which is then followed from writer->current. One id that
  // matches no child ends the search with null.
  for (kvfComponentState *s = state; s; s = s->parent) path.insert(path.begin(), s->id);
  kvfAssembly *at = writer->current;
  for (const char *id : path) {
    at = at ? childById(at, id) : nullptr;
    if (!at) return nullptr;
  }
  kvfComponentState *found = representationOf(at, state->representationId);
  // The node is handed back just when a representation was found, so a caller can rely on both
  // being set or both being null.
  if (found && node) *node = at;
  return found;
}

int kvfQxaSubstituteWrite(kvfQxaWriter *writer, kvfComponentState *state, int indent) {
  // The start tag has already been written by kvfQxaComponentStateWrite(); this function adds the
  // content and the end tag, so it must be called with the same indent.
  kvfAssembly *node = nullptr;
  kvfComponentState *rep = kvfQxaFindRepresentation(writer, state, &node);
  kvfAssembly *current = writer->current;
  int result = 0;
  // If no representation is found, the state is written with its own visibility and children, as
  // if it had no substitute.
  if (!rep) {
    result = writeBelow(writer, state, state, state->firstChild, indent + 2);
  } else {
    // A representation that is itself a substitute passes on its own substitute element. Type 6 is
    // the kind resolved by lookup and is not written here.
    if (hasSubstitute(rep) && rep->substituteType != 6)
      result = writeSubstituteElement(writer, rep, indent + 2);
    // Substitutes among the representation's children look up their paths from writer->current, so
    // it must point to the found node while they are written. It is put back even after a failure,
    // so that the following siblings start from the old node.
    writer->current = node;
    if (result == 0) result = writeBelow(writer, rep, state, rep->firstChild, indent + 2);
    writer->current = current;
  }
  return result < 0 ? -1 : close(writer, indent, stateElement(writer));
}

int kvfQxaComponentStateWrite(kvfQxaWriter *writer, kvfComponentState *state, int indent) {
  const char *name = stateElement(writer);
  std::string a = text("id", state->id) + text("name", state->name);
  if (!hasContent(state)) return leaf(writer, indent, name, a);
  int inner = indent + 2;
  if (open(writer, indent, name, a) < 0 || writeSectionParticipation(writer, state, inner) < 0 ||
      writePlacement(writer, state, inner) < 0)
    return -1;
  if (hasSubstitute(state)) {
    // Type 6 with a representation id is replaced by what the representation holds. That call also
    // writes the end tag, so returning its result directly avoids a second one.
    if (state->substituteType == 6 && state->representationId)
      return kvfQxaSubstituteWrite(writer, state, indent);
    if (writeSubstituteElement(writer, state, inner) < 0) return -1;
  }
  if (writeBelow(writer, state, state, state->firstChild, inner) < 0) return -1;
  return close(writer, indent, name);
}

int kvfQxaComponentStateListWrite(kvfQxaWriter *writer, kvfComponentState *first, int indent) {
  for (kvfComponentState *state = first; state; state = state->next) {
    for (kvfAppearanceState *e = state->appearanceStates; e; e = e->next)
      e->index = static_cast<uint32_t>(tableIndex(writer, e->appearance));
    if (kvfQxaComponentStateWrite(writer, state, indent) < 0) return -1;
  }
  return 0;
}

int kvfQxaScriptWrite(kvfQxaWriter *writer, kvfAuthorStateScript *first, int indent) {
  for (kvfAuthorStateScript *script = first; script; script = script->next) {
    // A script without bodies gives a warning and is skipped; it does not make the file fail.
    if (!script->bodies) {
      kpgWarning(1, "Author state Script found with no body\n");
      continue;
    }
    if (open(writer, indent, "script", text("id", script->id)) < 0) return -1;
    for (kvfAuthorStateScriptBody *body = script->bodies; body; body = body->next) {
      std::string a = text("language", body->language);
      if (body->preferred) a += word("preferred", "true");
      // Text and both body tags stay on one line, since added line breaks or indentation would
      // become part of the script text. Line feeds in the script itself are written as <br/>.
      if (put(writer, pad(indent + 2) + "<body" + a + ">") < 0 ||
          kvfQxaEscape(writer, body->text, 0) < 0 || put(writer, "</body>\n") < 0)
        return -1;
    }
    if (close(writer, indent, "script") < 0) return -1;
  }
  return 0;
}

namespace {

std::string itemTime(const kvfAuthorStateItem *item) {
  if (!(item->flags & KVF_ASI_TIME)) return "";
  bool absolute = item->flags & KVF_ASI_TIME_ABSOLUTE;
  if (item->type == KVF_ASI_KEY)
    return absolute ? fixed("time", item->time) : format(" time=\"%g%%\"", item->time);
  // A shot accepts an absolute time, written as a duration. A relative time on a shot, or any time
  // on the other types except a key, gives a warning and no attribute, and the item is still
  // written.
  if (absolute && item->type == KVF_ASI_SHOT) return fixed("duration", item->time);
  kpgWarning(1, "Unexpected time setting on Author State item type (%d)\n", item->type);
  return "";
}

} // namespace

int kvfQxaItemWrite(kvfQxaWriter *writer, kvfAuthorStateItem *item, int indent) {
  static const char *const names[] = {nullptr, "set", "key", "shot", "take", "scene", "movie"};
  // The type is checked before anything is put out, since it picks the element name from the
  // array; a bad one stops the whole file with an error.
  if (item->type == 0) {
    kpgError(KVF_QXA_ERROR_ITEM_TYPE_UNSET, 1, "Author State item type has not been set\n");
    return -1;
  }
  if (item->type > 6) {
    kpgError(KVF_QXA_ERROR_ITEM_TYPE, 1, "Unknown Author State item type (%d)\n", item->type);
    return -1;
  }
  const char *name = names[item->type];
  std::string a = text("id", item->id) + text("name", item->name);
  if (item->flags & KVF_ASI_PMI_VISIBILITY) {
    // Must be set before the states are written, because kvfQxaLayerStateWrite() compares each
    // entry with it. The value stays in the writer, so it also holds for sub items until one sets
    // its own.
    writer->pmiVisibility = (item->flags & KVF_ASI_PMI_VISIBLE) ? 1 : 0;
    a += word("pmiVisibility", writer->pmiVisibility ? "1" : "0");
  }
  a += text("useid", item->useId);
  if (item->flags & KVF_ASI_PREFERRED) a += word("preferred", "true");
  if (item->flags & KVF_ASI_DISABLED) a += word("disabled", "true");
  a += itemTime(item);
  if (item->flags & KVF_ASI_COST) a += fixed("cost", item->cost);
  if (!item->scripts && !item->states && !item->firstChild) return leaf(writer, indent, name, a);
  if (open(writer, indent, name, a) < 0 ||
      kvfQxaScriptWrite(writer, item->scripts, indent + 2) < 0 ||
      kvfQxaComponentStateListWrite(writer, item->states, indent + 2) < 0)
    return -1;
  // Sub items come after the scripts and states of their parent, each with its own nested items,
  // two spaces deeper per level.
  for (kvfAuthorStateItem *sub = item->firstChild; sub; sub = sub->next)
    if (kvfQxaItemWrite(writer, sub, indent + 2) < 0) return -1;
  return close(writer, indent, name);
}

namespace {

int versionOf(const kvfFile *output, const kvfAuthorStateFile *states) {
  // Version 0 is not a number seen in the file: it selects the older element names such as prop
  // and camera, and writeHeader() raises it to 2.
  if (states->type == KVF_AS_GROUP || states->type == KVF_AS_ADS) return 0;
  return kvfFileUseQxaV3(output->recipe, 0) ? 3 : 2;
}

int openFile(kvfQxaWriter *writer) {
  kvfFile *output = writer->output;
  // The copy is given to the check and the returned name is freed here. A null means the name was
  // refused, and the write ends before a path is built or a file opened.
  char *name =
      ikvfInsideOrRefused(kpgStrdup(writer->ref->fileName), nullptr, ikvfShow(writer->ref->name));
  if (!name) return -1;
  // The path stays in the writer even if opening fails, so that the message can show it;
  // kvfQxaFileWrite() frees it in both cases.
  writer->path = kpgFileNameCreateInOlfilesDir(output->outputDir, output->subDirMode,
                                               output->subDir, name, nullptr);
  std::free(name);
  writer->file = writer->path ? kfuFileOpenWrite(writer->path, KFU_C_LOCALE) : nullptr;
  if (writer->file) return 0;
  kpgError(KVF_QXA_ERROR_OPEN, 1, "Failed to open [%s] for writing\n", ikvfShow(writer->path));
  return -1;
}

int writeHeader(kvfQxaWriter *writer) {
  // Building a string from a null prefix would be undefined, so the file type must have passed the
  // check in kvfQxaFileWrite() before this runs.
  const char *prefix = kvfQxaPrefix(writer->states->type);
  int version = writer->version > 2 ? writer->version : 2;
  return put(writer, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qxa xmlns:" +
                         std::string(prefix) + "=\"" + NAMESPACE_BASE + prefix + "\"" +
                         format(" version=\"%d.0\"", version) + ">\n");
}

int writeContent(kvfQxaWriter *writer) {
  if (writeHeader(writer) < 0) return -1;
  if (writer->ref->kind == KVF_AS_VIEW_STATE) {
    // The table has to be collected before the items are written, since the index of each
    // appearance is looked up in it on the way. It also stands first in the file, ahead of the
    // elements that refer to it.
    kvfQxaCollectAppearances(writer, writer->states->firstItem);
    if (kvfQxaAppearanceTableWrite(writer, 2) < 0) return -1;
  }
  for (kvfAuthorStateItem *item = writer->states->firstItem; item; item = item->next)
    if (kvfQxaItemWrite(writer, item, 2) < 0) return -1;
  return put(writer, "</qxa>\n");
}

} // namespace

int kvfQxaFileWrite(kvfFile *output, kvfAssembly *node, kvfAuthorStateRef *ref) {
  if (!ref || !ref->file) {
    kpgError(KVF_QXA_ERROR_NO_FILE, 1, "AS File is NULL - cannot write\n");
    return -1;
  }
  // Zeroed at the start, so that the cleanup at the end can free path and appearances even if they
  // were not set, and can see from a null file that there is nothing to close.
  kvfQxaWriter writer{};
  writer.output = output;
  writer.current = node;
  writer.ref = ref;
  writer.states = ref->file;
  writer.version = versionOf(output, ref->file);
  // -1 means that no item has set a PMI visibility yet; the 0 from the zeroed writer would read as
  // "hidden".
  writer.pmiVisibility = -1;
  // Tested before the file is opened, so an unset type does not leave an empty file behind or
  // overwrite an existing one.
  if (!kvfQxaPrefix(ref->file->type)) {
    kpgError(KVF_QXA_ERROR_FILE_TYPE, 1, "Author State file type has not been set\n");
    return -1;
  }
  int result = openFile(&writer);
  if (result == 0) result = writeContent(&writer);
  // The file is closed even after a failed write. A failure to close counts as a failed write too,
  // since buffered data may reach the disk just then.
  if (writer.file && kfuFileClose(writer.file) < 0) result = -1;
  std::free(writer.path);
  std::free(writer.appearances);
  return result;
}

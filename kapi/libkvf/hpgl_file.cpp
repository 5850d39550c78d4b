// The shape drawing: a parallel projection of a shape's finest level of
// detail onto a coordinate plane, written as an HPGL/2 plot file (".plt")
// and registered as a drawing viewable of the assembly. Faces are filled,
// edged triangles in pens made from the appearance colours; edges and curves
// are polylines with the user dash patterns their texture lookups name.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ikvf.h"
#include "kpg_filename.h"

namespace {

enum : uint32_t { MONITOR_PROGRESS = 0x10000, MONITOR_PENS = 0x20000 };
// The table size limits pens and line styles separately; the dash limit applies to the elements of
// one pattern.
enum { TABLE_SIZE = 256, DASH_LIMIT = 20 };

// What one object asks for. Widths and pattern lengths are multiplied by 1000 on output, so
// 0.00025 is written as 0.25. Line type 0 is solid.
struct Style {
  int pen = 1;
  int lineType = 0;
  float patternLength = 0;
  float lineWidth = 0.00025f;
  float pointWidth = 0.00025f;
};

// Filled in stages: the projection first, then the pen and style tables by a first walk over the
// meshes, then the drawing by a second walk that just looks the tables up.
struct HpglWriter {
  kfuFile *stream = nullptr;
  kvfFile *file = nullptr;
  kvfShape *shape = nullptr;
  kotGroup *root = nullptr;
  double scale = 1;
  int axis[2] = {0, 1}; // horizontal, vertical model axis
  // Carries the sign of the direction: negative for a reversed axis.
  double axisScale[2] = {1, 1};
  double origin[2] = {0, 0};
  bool wireframePresent = false;
  kappAppearance *firstAppearance = nullptr;
  Style object;
  // This and the next three fields are the state last sent to the plotter, not what the object
  // wants. Their start values must match the SP0, PW0.25 and LT that end the header, or the first
  // change would be left out.
  int pen = 0;
  float width = 0.00025f;
  int lineType = 0;
  float patternLength = 0;
  // The position is the pen number. The two fixed entries mean that pen 0 and the default pen 1
  // exist without any material.
  std::vector<std::string> pens{"0,0,0", "254,254,254"};
  std::vector<std::string> styles;
  // Stays set once a write fails; drawing goes on and the result is judged after the close.
  bool failed = false;
};

void put(HpglWriter *w, const std::string &text) {
  if (kfuFileWriteString(w->stream, text.c_str()) < 0) w->failed = true;
}

std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...) {
  va_list args;
  va_start(args, f);
  // Longer text is cut to 255 characters, so callers build long output from short pieces.
  char buffer[256];
  std::vsnprintf(buffer, sizeof buffer, f, args);
  va_end(args);
  return buffer;
}

// ---- projection ----------------------------------------------------------------------------

double extent(const kotBox &box, int axis) {
  double e = static_cast<double>(box.max[axis]) - box.min[axis];
  // An empty box has a negative extent and a damaged one may give NaN or infinity; these count as
  // 0.
  return std::isfinite(e) && e > 0 ? e : 0;
}

// The recipe's axis word, or the plane of the two largest extents.
int axisWord(const HpglWriter *w) {
  int word = ikvfInt(w->file, "outputShapeDrawingAxis", -1);
  // Bits 0 and 1 hold the vertical axis and bits 4 and 5 the horizontal one. Value 3 names no
  // axis, so such a word falls through to the choice by extent, as does the default of -1.
  if (word >= 0 && (word & 3) != 3 && ((word >> 4) & 3) != 3) return word;
  const kotBox &b = w->root->box;
  double dx = extent(b, 0), dy = extent(b, 1), dz = extent(b, 2);
  // With z smallest the result 1 means x across and y up. Otherwise 2 is x across and z up, and
  // 18, hex 12, is y across and z up.
  if (dx >= dz && dy >= dz) return 1;
  return dx >= dy ? 2 : 18;
}

void project(HpglWriter *w) {
  int word = axisWord(w);
  w->axis[0] = (word >> 4) & 3;
  w->axis[1] = word & 3;
  const kotBox &b = w->root->box;
  double accuracy = std::max(1000, ikvfInt(w->file, "shapeDrawingHpglAcc", 1000000));
  // The larger extent fills the whole range: a span of 2 with the default accuracy of 1000000
  // gives a scale of 500000.
  double span = std::max(extent(b, w->axis[0]), extent(b, w->axis[1]));
  // A shape with no extent in the drawing plane is drawn at one plotter
  // range per model unit rather than an infinite scale.
  w->scale = accuracy / (span > 0 ? span : 1);
  bool empty = b.min[0] > b.max[0];
  for (int i = 0; i < 2; ++i) {
    bool reversed = word & (i == 0 ? 0x40 : 0x4);
    // A reversed axis starts at the box's maximum and has a negative scale, so plotted values stay
    // non-negative. For a box from 0 to 10, point 10 lands on 0 and point 0 on ten times the
    // scale.
    w->origin[i] = empty ? 0 : reversed ? b.max[w->axis[i]] : b.min[w->axis[i]];
    w->axisScale[i] = reversed ? -w->scale : w->scale;
  }
}

int plotValue(double v) {
  // Only NaN differs from itself. The limits are tested before the cast because converting a
  // double outside the range of int is undefined.
  if (!(v == v)) return 0;
  v = std::trunc(v);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

struct PlotPoint {
  int x, y;
};

PlotPoint plot(const HpglWriter *w, const kglBody *entry, const kotVertex *v) {
  float p[3];
  ikvfEntryPoint(entry, v, p);
  return {plotValue((p[w->axis[0]] - w->origin[0]) * w->axisScale[0]),
          plotValue((p[w->axis[1]] - w->origin[1]) * w->axisScale[1])};
}

// ---- pens and line styles ------------------------------------------------------------------

std::string colourString(const kappMaterial *m) {
  int c[3];
  // A component of 1 gives 254 and 0.5 gives 127; the mask keeps values outside 0 to 1 within a
  // byte.
  for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(m->ambient[i] * 254) & 0xFF;
  return format("%d,%d,%d", c[0], c[1], c[2]);
}

int penIndex(const HpglWriter *w, const std::string &colour) {
  for (size_t i = 0; i < w->pens.size(); ++i)
    if (kpgStricmp(w->pens[i].c_str(), colour.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// A pattern needs an up element to be dashed, so a name without a U is drawn solid.
bool dashed(const kappTextureLookup *l) { return l && l->name && std::strchr(l->name, 'U'); }

int styleIndex(const HpglWriter *w, const char *name) {
  for (size_t i = 0; i < w->styles.size(); ++i)
    if (w->styles[i] == name) return static_cast<int>(i);
  return -1;
}

// Runs for the objects of the first walk. Pens and styles must be complete before the header is
// written, because it states their number and definitions.
void collectAppearance(HpglWriter *w, kappAppearance *a) {
  if (const kappMaterial *m = ikvfMaterialOf(a)) {
    std::string colour = colourString(m);
    // A colour beyond the table's capacity is not stored; its objects are later drawn with pen 0.
    if (penIndex(w, colour) < 0 && w->pens.size() < TABLE_SIZE) w->pens.push_back(colour);
  }
  if (a != &kappWireframe && dashed(a->lookup) && styleIndex(w, a->lookup->name) < 0) {
    if (w->styles.size() < TABLE_SIZE) {
      w->styles.push_back(a->lookup->name);
      IKVF_MONITOR(MONITOR_PENS, "Got Line type %d [%s]\n", static_cast<int>(w->styles.size()),
                   a->lookup->name);
    } else {
      kpgPrint("Got here too!!!\n");
    }
  }
  // The wireframe appearance is recognised by its address. One such object turns off triangles for
  // the whole shape, and the first other appearance lends its style to the wireframe objects.
  if (a == &kappWireframe)
    w->wireframePresent = true;
  else if (!w->firstAppearance)
    w->firstAppearance = a;
}

struct Dash {
  double length;
  // Marks a down element written with length zero; the empty elements inserted for order are not
  // dots.
  bool dot;
};

// A dash pattern "D<n>U<n>...": down and up lengths alternating from a down
// element; a letter out of turn first gets an empty element of the other kind.
std::vector<Dash> dashes(const char *name) {
  std::vector<Dash> out;
  bool down = true;
  for (const char *p = name; *p;) {
    if (*p != 'D' && *p != 'U') {
      kpgWarning(1, "Line style format error [%s]\n", name);
      break;
    }
    if (out.size() == DASH_LIMIT) {
      kpgWarning(1, "Line style dash limit reached for style [%s]\n", name);
      break;
    }
    // The inserted element does not consume the letter, which is read again on the next round.
    // "U3D2" gives lengths 0, 3, 2, starting with an empty down.
    if ((*p == 'D') != down) {
      out.push_back({0, false});
      down = !down;
      continue;
    }
    double length = 0;
    // A letter without digits has length 0, so "D" means the same as "D0".
    for (++p; std::isdigit(static_cast<unsigned char>(*p)); ++p) length = length * 10 + (*p - '0');
    out.push_back({length, down && length == 0});
    down = !down;
  }
  return out;
}

// Returns the elements as percentages of the pattern length, with a leading comma to follow the
// style number.
std::string gapList(int number, const char *name) {
  std::vector<Dash> elements = dashes(name);
  double total = 0;
  for (const Dash &d : elements) total += d.length > 0 ? d.length : 0;
  // Dots get a thousandth of the pattern so that they leave a mark. "D0U4" has a total of 4, the
  // dot becomes 0.004 and the total 4.004, which prints as ,0.0999,99.9001.
  double dot = total * 0.001;
  for (Dash &d : elements)
    if (d.dot) d.length = dot, total += dot;
  IKVF_MONITOR(MONITOR_PENS, "Line Style %d [%s] %g\n", number, name, total);
  // A pattern with no length at all draws solid.
  if (elements.empty() || !(total > 0)) return ",100";
  std::string list;
  for (const Dash &d : elements) list += format(",%.4f", d.length * 100 / total);
  return list;
}

// Sends just what differs from the last state, then records the new state. Drawing must set pens
// through here, or the recorded state no longer matches the plotter.
void ikvfHpglPenSet(HpglWriter *w, int pen, float width, int lineType, float patternLength) {
  std::string s;
  if (pen != w->pen) {
    s += format("SP%d", pen);
    IKVF_MONITOR(MONITOR_PENS, "Setting pen to %d\n", pen);
  }
  if (width != w->width) {
    s += format("PW%.4f", width * 1000.0);
    IKVF_MONITOR(MONITOR_PENS, "Setting line width to %g\n", static_cast<double>(width));
  }
  // The pattern length belongs to the line type command, so a new length alone sends it again. For
  // a solid line the length does not matter, and a bare LT ends the dashes.
  if (lineType != 0 && (lineType != w->lineType || patternLength != w->patternLength)) {
    s += format("LT%d,%.4f,1", lineType, patternLength * 1000.0);
    IKVF_MONITOR(MONITOR_PENS, "Setting line type to %d %g\n", lineType,
                 static_cast<double>(patternLength));
  } else if (lineType == 0 && w->lineType != 0) {
    s += "LT;";
    IKVF_MONITOR(MONITOR_PENS, "Setting line type to 0\n");
  }
  w->pen = pen, w->width = width, w->lineType = lineType, w->patternLength = patternLength;
  if (!s.empty()) put(w, s);
}

// ---- the two walks -------------------------------------------------------------------------

const char *const kWalk = "flwm";

int collectLod(kotLod *lod, void *data) {
  HpglWriter *w = static_cast<HpglWriter *>(data);
  for (kotObject *o = lod->objects; o; o = o->next)
    if (o->appearance) collectAppearance(w, o->appearance);
  return 0;
}

int ikvfHpglStyleCollect(kglBody *, kotLodGroup *lodGroup, void *data) {
  return ikvfLodGroupVisitNear(lodGroup, 0, collectLod, data);
}

void objectStyle(HpglWriter *w, kotObject *o) {
  // Reset first, so that nothing carries over from the previous object when a material or lookup
  // is missing.
  w->object = Style();
  kappAppearance *a = o->appearance == &kappWireframe ? w->firstAppearance : o->appearance;
  if (!a) return;
  if (const kappMaterial *m = ikvfMaterialOf(a)) {
    int pen = penIndex(w, colourString(m));
    // An object without a material keeps pen 1; one whose colour found no room in the table gets
    // pen 0.
    w->object.pen = pen < 0 ? 0 : pen;
  }
  if (const kappTextureLookup *l = a->lookup) {
    w->object.lineWidth = l->parameters[1];
    int style = dashed(l) ? styleIndex(w, l->name) : -1;
    // Line types count from 1 as in the header's UL commands, because 0 stands for solid.
    if (style >= 0) w->object.lineType = style + 1, w->object.patternLength = l->parameters[0];
  }
  w->object.pointWidth = a->lineWidth;
}

void polylineDraw(HpglWriter *w, const kglBody *entry, kotPolyline *polyline) {
  kotVertex **vertices = nullptr;
  int n = kotPolylineGetVertices(polyline, &vertices);
  if (n >= 2) {
    PlotPoint last = plot(w, entry, vertices[0]);
    std::string s = format("PA%d,%dPDPA", last.x, last.y);
    bool first = true;
    for (int i = 1; i < n; ++i) {
      PlotPoint p = plot(w, entry, vertices[i]);
      // Points that round to the previous position are skipped. Positions 0,0 then 0,0 then 5,0
      // give PA0,0PDPA5,0PU. If all coincide, the pen goes down and up on the spot.
      if (p.x == last.x && p.y == last.y) continue;
      s += format(first ? "%d,%d" : ",%d,%d", p.x, p.y);
      first = false;
      last = p;
    }
    put(w, s + "PU");
  }
  // The array is allocated for this call and freed even when there are too few vertices to draw.
  std::free(vertices);
}

void objectDraw(HpglWriter *w, const kglBody *entry, kotObject *o) {
  objectStyle(w, o);
  const Style &st = w->object;
  if (o->points) ikvfHpglPenSet(w, st.pen, st.pointWidth, 0, 0);
  for (kotPoint *p = o->points; p; p = p->next) {
    PlotPoint q = plot(w, entry, p->vertex);
    // A point is a stroke one unit long, drawn in the point width.
    put(w, format("PA%d,%dPDPA%d,%dPU", q.x, q.y, q.x + 1, q.y));
  }
  if (o->polylines || o->orderedLines)
    ikvfHpglPenSet(w, st.pen, st.lineWidth, st.lineType, st.patternLength);
  for (kotPolyline *p = o->polylines; p; p = p->next) polylineDraw(w, entry, p);
  // This list is chained through the ordered link of the lines.
  for (kotLine *l = o->orderedLines; l; l = l->ordered) {
    PlotPoint a = plot(w, entry, l->vertices[0]), b = plot(w, entry, l->vertices[1]);
    put(w, format("PA%d,%dPDPA%d,%dPU", a.x, a.y, b.x, b.y));
  }
  if (w->wireframePresent || !o->triangles) return;
  ikvfHpglPenSet(w, st.pen, st.lineWidth, st.lineType, st.patternLength);
  for (kotTriangle *t = o->triangles; t; t = t->next) {
    PlotPoint a = plot(w, entry, t->vertices[0]), b = plot(w, entry, t->vertices[1]),
              c = plot(w, entry, t->vertices[2]);
    // PM0 to PM2 record the triangle as a polygon, with the first corner repeated to close it. EP
    // then draws its outline and FP fills it.
    put(w,
        format("PA%d,%dPDPM0PA%d,%d,%d,%d,%d,%dPM2EPFPPU", a.x, a.y, b.x, b.y, c.x, c.y, a.x, a.y));
  }
}

// The visitor passes one data pointer, while drawing also needs the entry to place its vertices.
struct DrawWalk {
  HpglWriter *w;
  const kglBody *entry;
};

int drawLod(kotLod *lod, void *data) {
  DrawWalk *walk = static_cast<DrawWalk *>(data);
  for (kotObject *o = lod->objects; o; o = o->next) objectDraw(walk->w, walk->entry, o);
  return 0;
}

int ikvfHpglLodGroupDraw(kglBody *entry, kotLodGroup *lodGroup, void *data) {
  DrawWalk walk{static_cast<HpglWriter *>(data), entry};
  return ikvfLodGroupVisitNear(lodGroup, 0, drawLod, &walk);
}

void ikvfHpglHeaderWrite(HpglWriter *w, kvfShape *shape) {
  // This walk fills the pen and style tables that the rest of the header prints.
  ikvfShapeVisitMeshes(shape, kWalk, ikvfHpglStyleCollect, w);
  // Character 27 is the escape that starts the printer reset and the switch to HPGL/2.
  std::string s = format("%cE;%c%%0B;IN;IP;QL66;NP%d;CR0,255,0,255,0,255;", 27, 27,
                         static_cast<int>(w->pens.size()));
  for (size_t i = 0; i < w->pens.size(); ++i)
    s += format("PC%d,%s", static_cast<int>(i), w->pens[i].c_str());
  for (size_t i = 0; i < w->styles.size(); ++i)
    s += format("UL%d", static_cast<int>(i + 1)) +
         gapList(static_cast<int>(i + 1), w->styles[i].c_str());
  // Dividing by the scale cancels the one applied to the points, so a model unit takes 40000
  // plotter units whatever the accuracy.
  s += format(";LT;SP0;PW0.25;PA;SC%f,%.8f,%f,%.8f,2;\n", -w->scale * w->origin[0],
              40000 / w->scale, -w->scale * w->origin[1], 40000 / w->scale);
  put(w, s);
}

void ikvfHpglDrawWrite(HpglWriter *w, kvfShape *shape) {
  ikvfShapeVisitMeshes(shape, kWalk, ikvfHpglLodGroupDraw, w);
}

} // namespace

int kvfHpglShapeDrawingWrite(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || !assembly->shape || !assembly->shape->meshGroup) return -1;
  HpglWriter w;
  w.file = file;
  w.shape = assembly->shape;
  w.root = assembly->shape->meshGroup;
  // Must precede the header and the drawing, which both use the scale and origin.
  project(&w);
  ikvfFrame().progressTick();
  char *name = kvfFileCreateCountedName(file, 1, "plt");
  char *joined = name ? kpgFileNameCreateInOlfilesDir(file->outputDir, file->subDirMode,
                                                      file->subDir, name, nullptr)
                      : nullptr;
  char *path = joined ? ikvfInsideOrRefused(joined, file->outputDir, name) : nullptr;
  IKVF_MONITOR(MONITOR_PROGRESS, "Writing HPGL file -> [%s]\n", ikvfShow(path));
  uint32_t flags = KFU_C_LOCALE | ((file->outputFlags & 0x4000) ? uint32_t{KFU_COMPRESSED} : 0u);
  w.stream = ikvfShapeFileOpen(path, flags);
  if (!w.stream) {
    kpgError(11104, 1, "Failed to open output file [%s]\n", ikvfShow(path));
    std::free(name);
    std::free(path);
    return -1;
  }
  // The viewable is added after the file has opened, so a failed open leaves the assembly
  // unchanged.
  kvfViewable *viewable = kvfViewableCreate(1);
  kvfViewableSetName(viewable, name);
  kvfAssemblyAddViewable(assembly, viewable);
  ikvfHpglHeaderWrite(&w, w.shape);
  ikvfHpglDrawWrite(&w, w.shape);
  put(&w, format(";\nSP0;EC;PG;%c", 27));
  // Buffered output may reach the disk just at the close, so its failure counts as a write
  // failure. However many writes failed, one error is reported.
  if (kfuFileClose(w.stream) < 0) w.failed = true;
  if (w.failed) kpgError(11104, 1, "Failed to write output file [%s]\n", path);
  std::free(name);
  std::free(path);
  IKVF_MONITOR(MONITOR_PROGRESS, "Writing complete\n");
  return w.failed ? -1 : 0;
}

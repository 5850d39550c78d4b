// The shape screen view: a diagnostic shape writer that writes no file but
// draws each shape through the registered graphics layer and waits for a key.
// It is installed only while the frame's graphics run, after every other
// shape writer.
#include <string>

#include "ikvf.h"

namespace {

// The registered graphics layer: the one table of calls a graphics library
// hands in at start-up.
kvfGraphicsCalls graphics;
bool registered = false;

enum : int {
  G_RUNNING = 0x2,
  G_SEND = 0x4,
  G_CURVES = 0x20,
  G_MESH = 0x40,
  G_SOLID = 0x80,
  G_WIREFRAME = 0x100,
  G_DISTANCE = 0x1000,
};

struct ScreenWalk {
  int flags;
  float distance;
  const kglBody *entry;
};

void send(const ScreenWalk *s, const kotVertex *v) {
  float p[3];
  ikvfEntryPoint(s->entry, v, p);
  graphics.vertex(p);
}

void lines(const ScreenWalk *s, kotObject *o) {
  if (!(s->flags & G_SEND)) return;
  for (kotLine *l = o->lines; l; l = l->next) {
    graphics.beginLine();
    send(s, l->vertices[0]);
    send(s, l->vertices[1]);
    graphics.endLine();
  }
}

void triangles(const ScreenWalk *s, kotObject *o) {
  if (!(s->flags & G_SEND)) return;
  bool mesh = s->flags & G_MESH;
  for (kotTriangle *t = o->triangles; t; t = t->next) {
    (mesh ? graphics.beginMeshTriangle : graphics.beginSolidTriangle)();
    for (const kotVertex *v : t->vertices) send(s, v);
    (mesh ? graphics.endMeshTriangle : graphics.endSolidTriangle)();
  }
}

void objectDraw(const ScreenWalk *s, kotObject *o) {
  const kappMaterial *m = ikvfMaterialOf(o->appearance);
  int c[3] = {255, 255, 255};
  if (m)
    for (int i = 0; i < 3; ++i) c[i] = static_cast<int>(m->diffuse[i] * 255);
  graphics.setColour(c[0], c[1], c[2], 255);
  if (o->appearance == &kappWireframe) {
    if (s->flags & G_WIREFRAME) lines(s, o);
    return;
  }
  if (s->flags & (G_MESH | G_SOLID)) triangles(s, o);
  if (s->flags & G_CURVES) lines(s, o);
}

bool inView(const kotLod *lod, float distance) {
  return distance < 0 ||
         (lod->nearValue <= distance && (lod->farValue < 0 || distance < lod->farValue));
}

} // namespace

void kvfSetGraphicsCalls(const kvfGraphicsCalls *calls) {
  registered = calls != nullptr;
  graphics = calls ? *calls : kvfGraphicsCalls{};
}

static void ikvfScreenLodGroupDraw(const kglBody *entry, kotLodGroup *lodGroup, float distance,
                                   int flags) {
  ScreenWalk s{flags, distance, entry};
  for (kotLod *lod = lodGroup->lods; lod; lod = lod->next)
    if (inView(lod, distance))
      for (kotObject *o = lod->objects; o; o = o->next) objectDraw(&s, o);
}

namespace {

int drawMesh(kglBody *entry, kotLodGroup *lodGroup, void *data) {
  const ScreenWalk *s = static_cast<const ScreenWalk *>(data);
  ikvfScreenLodGroupDraw(entry, lodGroup, s->distance, s->flags);
  return 0;
}

} // namespace

int kvfShapeScreenView(kvfFile *, kvfAssembly *assembly) {
  int flags = ikvfFrame().getGraphicsFlags();
  kvfShape *shape = assembly ? assembly->shape : nullptr;
  if (!registered || !(flags & G_RUNNING) || !shape || !shape->meshGroup) return -1;
  if (shape->copyrights) {
    kpgError(11161, 1, "Attempt to view copyrighted OL file.\n");
    return -1;
  }
  const kotBox &box = shape->meshGroup->box;
  float size[3] = {box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]};
  graphics.setViewVolume(box.min, size);
  graphics.setColour(255, 0, 0, 255);
  std::string order;
  if (flags & (G_CURVES | G_MESH | G_SOLID)) order += 'f';
  if (flags & G_CURVES) order += 'l';
  if (flags & G_WIREFRAME) order += 'w';
  ScreenWalk s{flags, (flags & G_DISTANCE) ? graphics.viewDistance : 0.0f, nullptr};
  ikvfShapeVisitMeshes(shape, order.c_str(), drawMesh, &s);
  graphics.endFrame();
  // The end of the key input, like any key but "q", goes on with the next shape.
  return kpgKeyPrompt("Press q to quit.\n", nullptr, 1) == 'q' ? -1 : 0;
}

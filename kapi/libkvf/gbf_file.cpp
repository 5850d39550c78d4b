// The triangle file (".gbf", triangle output mode): the finest level of
// detail of a shape's entry and face meshes as a flat list of triangle
// groups, one per mesh object, big-endian. Lines, points, normals and
// coarser levels are not written.
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "ikvf.h"

namespace {

// One of these lives for one output file. The mesh walk fills the object list first; the groups
// are then written from it in the same order. The object pointers are borrowed from the shape.
struct GbfWriter {
  kvfFile *file = nullptr;
  const char *path = nullptr;
  kfuFile *stream = nullptr;
  // Number of the group being written, counted from 1; it forms the group name and appears in
  // error messages.
  int group = 0;
  std::vector<kotObject *> objects; // the qualifying objects in walk order
};

int collectLod(kotLod *lod, void *data) {
  GbfWriter *w = static_cast<GbfWriter *>(data);
  // An object without triangles is left out, so it gets no group and uses up no number.
  for (kotObject *o = lod->objects; o; o = o->next)
    if (o->triangles) w->objects.push_back(o);
  return 0;
}

int collectMesh(kglBody *, kotLodGroup *lodGroup, void *data) {
  return ikvfLodGroupVisitNear(lodGroup, 0, collectLod, data);
}

// The default vertex of -1 selects the call without a vertex argument, so the format must hold %d
// %s then, and %d %d %s when a vertex index is passed. Returns -1 so that callers can return it
// directly.
int fail(GbfWriter *w, const char *format, int vertex = -1) {
  if (vertex >= 0)
    kpgError(11222, 1, format, w->group, vertex, w->path);
  else
    kpgError(11222, 1, format, w->group, w->path);
  return -1;
}

bool ok(int r) { return r >= 0; }

// Two passes over the triangles: the first numbers the coordinates, the second writes their
// numbers. Coordinates are told apart by address, so two at the same position stay separate.
int groupWrite(GbfWriter *w, kotObject *o) {
  kfuFile *f = w->stream;
  std::string name = "G" + std::to_string(++w->group);
  // Distinct coordinates of the triangles, numbered from the last corner.
  std::unordered_map<const kotCoord *, int32_t> index;
  std::vector<const kotCoord *> coords;
  int32_t triangles = 0;
  // The size is taken before the push, so a number equals its position in coords. A first triangle
  // with three distinct coordinates gives corner 2 number 0, corner 1 number 1 and corner 0 number
  // 2, and its record becomes 3, 2, 1, 0.
  for (kotTriangle *t = o->triangles; t; t = t->next, ++triangles)
    for (int c = 2; c >= 0; --c)
      if (index.emplace(t->vertices[c]->coord, static_cast<int32_t>(coords.size())).second)
        coords.push_back(t->vertices[c]->coord);
  const kappMaterial *m = ikvfMaterialOf(o->appearance);
  // White stands in when the object has no material.
  float colour[3] = {1, 1, 1};
  if (m) colour[0] = m->diffuse[0], colour[1] = m->diffuse[1], colour[2] = m->diffuse[2];
  if (!ok(kfuFileWriteUShort(f, 2)) || !ok(kfuFileWriteUShort(f, 2)) ||
      !ok(kfuFileWriteInt(f, static_cast<int32_t>(name.size()))) ||
      !ok(kfuFileWriteArray(f, static_cast<int64_t>(name.size()), 1, name.data())) ||
      !ok(kfuFileWriteUShort(f, 3)) || !ok(kfuFileWriteUShort(f, 3)) ||
      !ok(kfuFileWriteFloat(f, colour[0])) || !ok(kfuFileWriteFloat(f, colour[1])) ||
      !ok(kfuFileWriteFloat(f, colour[2])) || !ok(kfuFileWriteUShort(f, 5)) ||
      !ok(kfuFileWriteInt(f, 1)) || !ok(kfuFileWriteUShort(f, 1)) ||
      !ok(kfuFileWriteInt(f, static_cast<int32_t>(coords.size()))))
    return fail(w, "Failed to write group %d header to gbf file [%s]\n");
  for (size_t i = 0; i < coords.size(); ++i)
    for (float v : coords[i]->position)
      if (!ok(kfuFileWriteFloat(f, v)))
        return fail(w, "Failed to write group %d vertex %d to gbf file [%s]\n",
                    static_cast<int>(i));
  // The count is in integers, not triangles: two triangles give 8, four for each record below.
  if (!ok(kfuFileWriteInt(f, 4 * triangles)))
    return fail(w, "Failed to write group %d triangle count to gbf file [%s]\n");
  for (kotTriangle *t = o->triangles; t; t = t->next) {
    int32_t record[4] = {3, index[t->vertices[0]->coord], index[t->vertices[1]->coord],
                         index[t->vertices[2]->coord]};
    for (int32_t v : record)
      if (!ok(kfuFileWriteInt(f, v)))
        return fail(w, "Failed to write group %d triangle to gbf file [%s]\n");
  }
  return 0;
}

int headerWrite(kfuFile *f) {
  return ok(kfuFileWriteUChar(f, 0xFE)) && ok(kfuFileWriteUShort(f, 3)) &&
                 ok(kfuFileWriteUInt(f, 1)) && ok(kfuFileWriteUShort(f, 6)) &&
                 ok(kfuFileWriteUShort(f, 9))
             ? 0
             : -1;
}

} // namespace

int kvfGbfShapeWrite(kvfFile *file, kvfAssembly *assembly) {
  if (!file || !assembly || !assembly->shape) return -1;
  GbfWriter w;
  w.file = file;
  ikvfShapeVisitMeshes(assembly->shape, "f", collectMesh, &w);
  // Leaving before the file is opened means a shape without triangles creates no file and counts
  // as success.
  if (w.objects.empty()) return 0;
  char *path = ikvfShapeFilePath(file, assembly, "oblconnect", "gbf");
  w.path = ikvfShow(path);
  IKVF_MONITOR(KVF_MONITOR_WRITING, "Writing Shape for Assembly [%s] to gbf file [%s]\n",
               ikvfShow(assembly->name), w.path);
  w.stream = ikvfShapeFileOpen(path, KFU_SWAP);
  if (!w.stream) {
    kpgError(11221, 1, "Failed to open output file [%s]\n", w.path);
    std::free(path);
    return -1;
  }
  int r = headerWrite(w.stream);
  if (r < 0) kpgError(11222, 1, "Failed to write header of gbf file [%s]\n", w.path);
  for (size_t i = 0; r == 0 && i < w.objects.size(); ++i) r = groupWrite(&w, w.objects[i]);
  // The close runs even after an earlier failure, but its own failure is reported just when
  // nothing else was.
  if (kfuFileClose(w.stream) < 0 && r == 0) {
    kpgError(11222, 1, "Failed to write gbf file [%s]\n", w.path);
    r = -1;
  }
  std::free(path);
  return r;
}

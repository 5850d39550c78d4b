// What the kit's readers make of a shape file, for the tests of converted
// models (qxg_models_test.py, shape_files_models_test.py):
//
//   kvf_shape_read_dump WORKDIR [LIBRARY.bmf...] FILE
//
// The appearance files are read first (into the material library), then the
// shape file into a new assembly through the shape loader. One line per
// triangle of the shape's mesh:
//
//   t NEAR  x y z  x y z  x y z  [N nx ny nz nx ny nz nx ny nz | -]  [M a a a d d d s s s p e e e o
//   NAME | -]
//
// then "faces F edges E" (faces and wireframe edges of the shells). A file
// that does not read is "failed <message>" and the exit status 1.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kapp.h"
#include "kgl.h"
#include "kot.h"
#include "kpg.h"
#include "kvcon.h"
#include "kvf.h"

namespace {

void corner(const kotVertex *v) {
  const float *p = v->coord->position;
  std::printf(" %.9g %.9g %.9g", p[0], p[1], p[2]);
}

void normals(const kotTriangle *t) {
  if (!(t->vertices[0]->format & KOT_FORMAT_NORMAL)) {
    std::printf(" -");
    return;
  }
  std::printf(" N");
  for (const kotVertex *v : t->vertices)
    std::printf(" %.9g %.9g %.9g", v->values[0], v->values[1], v->values[2]);
}

void material(const kappAppearance *a) {
  const kappMaterial *m = a && a != &kappWireframe ? a->material : nullptr;
  if (!m) {
    std::printf(" -");
    return;
  }
  std::printf(" M");
  for (const float *values : {m->ambient, m->diffuse, m->specular})
    std::printf(" %.9g %.9g %.9g", values[0], values[1], values[2]);
  std::printf(" %.9g %.9g %.9g %.9g %.9g %s", m->shininess, m->emissive[0], m->emissive[1],
              m->emissive[2], m->opacity, a->name ? a->name : "?");
}

void dump(const kvfShape *shape) {
  for (kotLodGroup *g = shape->meshGroup->lodGroups; g; g = g->next)
    for (kotLod *lod = g->lods; lod; lod = lod->next)
      for (kotObject *o = lod->objects; o; o = o->next)
        for (kotTriangle *t = o->triangles; t; t = t->next) {
          std::printf("t %.9g", lod->nearValue);
          for (const kotVertex *v : t->vertices) corner(v);
          normals(t);
          material(o->appearance);
          std::printf("\n");
        }
  int faces = 0, edges = 0;
  for (kglBody *b = shape->bodies; b; b = b->next)
    for (kglRegion *r = b->regions; r; r = r->next)
      for (kglShell *s = r->shells; s; s = s->next) {
        for (kglFace *f = s->faces; f; f = f->next) ++faces;
        for (kglWireframe *w = s->wireframes; w; w = w->next) edges += w->count;
      }
  std::printf("faces %d edges %d\n", faces, edges);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvf_shape_read_dump WORKDIR [LIBRARY.bmf...] FILE\n");
    return 2;
  }
  std::string work = argv[1];
  kpgProgramSetName("kvfreaddump");
  kvconRegister();
  kvconSetRunMode(1);
  std::ofstream(work + "/kvfreaddump.qxr")
      << "file=kvfreaddump-qxr\nver=5\nadapter/outPath=" << work << "/out\n";
  setenv("QXLENS_KVFREADDUMP_RECIPE", work.c_str(), 1);
  std::string source = work + "/model.CATPart";
  kvfFile *file = kvfFileInit(nullptr, source.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!file) {
    std::printf("failed no output-file object: %s\n", kpgErrorGetLastMessage());
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    kvfAssembly *a = kvfAssemblyCreate();
    kvfAssemblySetName(a, "back");
    if (kvfShapeFileLoad(file, a, argv[i]) != 1) {
      std::printf("failed %s: %s\n", argv[i], kpgErrorGetLastMessage());
      status = 1;
    } else if (i == argc - 1) {
      dump(a->shape);
    }
    kvfAssemblyFree(a);
  }
  kvfFileFree(file);
  return status;
}

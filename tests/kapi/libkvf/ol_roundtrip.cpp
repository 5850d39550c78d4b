// Round trips of OL files through the kit's reader and writer, for the
// test of converted models (ol_read_models_test.py):
//
//   kvf_ol_roundtrip WORKDIR FILE...
//
// For each file it prints what a viewer user sees of the shape read back
// ("summary own" lines: faces with their surfaces, loops and triangles with
// the mesh's area, edges, appearances, mass properties) and writes the shape
// again in the file's own version and form ("same" with the path). Then for
// every version the writer writes (ids 1 to 6) in both forms it writes the
// shape read from the file, reads that back ("summary v<id>a" or "v<id>b"
// lines) and writes it again: the two writes must be the same bytes. Last it
// writes the shape as a binary OL v4 file, reads that back ("summary v4"
// lines: the triangles and mesh area of each face, all that format keeps of
// a face for certain) and writes it twice more: the last two files must be
// the same bytes once inflated. The reader is asked for everything a file
// may hold. Anything amiss is a "problem" line; the exit status is 1 when
// there was one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kpg.h"
#include "kvcon.h"
#include "kvf_olread.h"
#include "kvf_olv4.h"

namespace {

std::string workDir;
kvfFile *file = nullptr;
int problems = 0;

void problem(const std::string &what) {
  std::printf("problem %s\n", what.c_str());
  ++problems;
}

std::string bytesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

kvfAssembly *load(const std::string &path) {
  kvfAssembly *a = kvfAssemblyCreate();
  kvfAssemblySetName(a, "back");
  if (kvfShapeFileLoad(file, a, path.c_str()) == 1) return a;
  problem("cannot read " + path + ": " + kpgErrorGetLastMessage());
  kvfAssemblyFree(a);
  return nullptr;
}

// Writes a shape as <work>/out/<name>.ol; the path, or "".
std::string write(kvfAssembly *a, const std::string &name, int version, bool ascii) {
  kvfAssemblySetShapeFileName(a, (name + ".???").c_str());
  file->outputFlags =
      ascii ? file->outputFlags | KVF_OUTPUT_ASCII_OL : file->outputFlags & ~KVF_OUTPUT_ASCII_OL;
  file->modeFlags = (a->flags & KVF_ASSEMBLY_DOUBLE_GEOMETRY) ? file->modeFlags | KVF_MODE_DOUBLE
                                                              : file->modeFlags & ~KVF_MODE_DOUBLE;
  if (kvfOlShapeWrite(file, a, version) == 0) return workDir + "/out/" + name + ".ol";
  problem("cannot write " + name + ": " + kpgErrorGetLastMessage());
  return "";
}

// The writer's version id of a file's magic, and its form.
int versionOf(const std::string &path, bool *ascii) {
  std::string start = bytesOf(path).substr(0, 9);
  *ascii = start.size() == 9 && start[8] == 'A';
  static const char *const magics[] = {"OL06", "OL07", "OL07", "OL07", "OL08", "OL09"};
  for (int id = 6; id >= 1; --id)
    if (start.compare(4, 4, magics[id - 1]) == 0) return id;
  return 0;
}

double meshArea(const kotLodGroup *mesh, int *triangles) {
  double area = 0;
  *triangles = 0;
  if (!mesh || !mesh->lods) return 0;
  for (const kotObject *o = mesh->lods->objects; o; o = o->next)
    for (const kotTriangle *t = o->triangles; t; t = t->next) {
      const float *p[3] = {t->vertices[0]->coord->position, t->vertices[1]->coord->position,
                           t->vertices[2]->coord->position};
      double u[3], v[3];
      for (int k = 0; k < 3; ++k) u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k];
      double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                     u[0] * v[1] - u[1] * v[0]};
      area += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
      ++*triangles;
    }
  return area;
}

void summary(const kvfAssembly *a, const std::string &label) {
  const char *tag = label.c_str();
  for (const kglBody *body = a->shape->bodies; body; body = body->next) {
    std::printf("summary %s body type=%d\n", tag, body->bodyType);
    for (const kglRegion *region = body->regions; region; region = region->next)
      for (const kglShell *shell = region->shells; shell; shell = shell->next) {
        for (const kglFace *f = shell->faces; f; f = f->next) {
          int loops = 0, coedges = 0, triangles;
          for (const kglLoop *l = f->loops; l; l = l->next, ++loops)
            for (const kglCoedge *c = l->coedges; c; c = c->next) ++coedges;
          double area = meshArea(f->mesh, &triangles);
          std::printf(
              "summary %s face id=%s appearance=%s surface=%d reversed=%d secondary=%d "
              "loops=%d coedges=%d triangles=%d area=%.9g\n",
              tag,
              kpgAttributeListGetId(&f->attributes) ? kpgAttributeListGetId(&f->attributes) : "-",
              f->appearance && f->appearance->name ? f->appearance->name : "-",
              f->surface ? f->surface->type : -1,
              f->surface ? (f->surface->flags & KGL_SURFACE_REVERSED ? 1 : 0) : -1,
              f->secondarySurface ? f->secondarySurface->type : -1, loops, coedges, triangles,
              area);
        }
        // Markups made from face records, for the faces the file holds.
        for (const kglMarkup *m = shell->markups; label == "own" && m; m = m->next) {
          uint32_t draw = (m->flags >> 8) & 0xF;
          if (draw < 1 || draw > 3) continue;
          int triangles = 0;
          for (const kotLod *lod = draw == 2 ? nullptr
                                   : m->mesh ? m->mesh->lods
                                             : nullptr;
               lod; lod = lod->next)
            for (const kotObject *o = lod->objects; o; o = o->next)
              for (const kotTriangle *t = o->triangles; t; t = t->next) ++triangles;
          std::printf("markup draw=%u triangles=%d\n", draw, triangles);
        }
        for (const kglEdgeList *l = shell->edgeLists; l; l = l->next)
          std::printf("summary %s edgeList edges=%d\n", tag, l->edgeCount);
        for (const kglWireframe *w = shell->wireframes; w; w = w->next)
          std::printf("summary %s wireframe edges=%d\n", tag, w->count);
      }
  }
  const kvfMassProperties &m = a->shape->massProperties;
  if (m.hasArea || m.hasVolume)
    std::printf("summary %s mass area=%.9g volume=%.9g\n", tag, m.area, m.volume);
}

// The shape as a binary OL v4 file <work>/out/<name>.ol; the path, or "".
std::string writeV4(kvfAssembly *a, const std::string &name) {
  kvfAssemblySetShapeFileName(a, (name + ".???").c_str());
  file->outputFlags &= ~KVF_OUTPUT_ASCII_OL;
  if (kvfOlV4ShapeWrite(file, a) == 0) return workDir + "/out/" + name + ".ol";
  problem("cannot write " + name + " as OL v4: " + kpgErrorGetLastMessage());
  return "";
}

std::string inflated(const std::string &path) {
  kfuFile *f = kfuFileOpenRead(path.c_str(), nullptr, 0);
  std::string out;
  for (int c; f && (c = kfuFileGetChar(f)) >= 0;) out += static_cast<char>(c);
  if (f) kfuFileClose(f);
  return out;
}

void v4Faces(const kvfAssembly *a) {
  for (const kglBody *body = a->shape->bodies; body; body = body->next)
    for (const kglRegion *region = body->regions; region; region = region->next)
      for (const kglShell *shell = region->shells; shell; shell = shell->next)
        for (const kglFace *f = shell->faces; f; f = f->next) {
          int triangles;
          double area = meshArea(f->mesh, &triangles);
          if (triangles) std::printf("summary v4 face triangles=%d area=%.9g\n", triangles, area);
        }
}

// Written as OL v4 and read back; that written and read twice more settles
// on one file (the first read makes the NURBS form of a face its primary
// surface, which the next write puts out alone).
void v4RoundTrip(const std::string &path, int index) {
  kvfAssembly *a = load(path);
  if (!a) return;
  bool copyrighted = a->shape->copyrights != nullptr;
  std::string name = "v4_" + std::to_string(index);
  std::string first = copyrighted ? "" : writeV4(a, name);
  kvfAssemblyFree(a);
  std::string previous;
  for (int round = 0; !first.empty() && round < 3; ++round) {
    kvfAssembly *back = load(first);
    if (!back) return;
    if (round == 0) v4Faces(back);
    std::string next = writeV4(back, name + "_" + std::to_string(round));
    kvfAssemblyFree(back);
    if (next.empty()) return;
    if (round == 2 && inflated(next) != inflated(previous))
      problem(path + " v4: written again, the file changed");
    previous = next;
    first = next;
  }
}

void roundTrips(const std::string &path, int index) {
  bool ascii;
  int own = versionOf(path, &ascii);
  if (!own) return problem("not an OL file: " + path);
  kvfAssembly *a = load(path);
  if (!a) return;
  std::printf("file %s\n", path.c_str());
  summary(a, "own");
  std::string same = write(a, "same" + std::to_string(index), own, ascii);
  kvfAssemblyFree(a);
  if (!same.empty()) std::printf("same %s\n", same.c_str());
  // A shape read from a file is written once per version and form: writing
  // changes the shape (loops the writer turns round stay turned).
  for (int version = 1; version <= 6; ++version)
    for (bool text : {false, true}) {
      std::string name = "v" + std::to_string(version) + (text ? "a" : "b");
      kvfAssembly *from = load(path);
      std::string first = from ? write(from, name, version, text) : "";
      kvfAssemblyFree(from);
      kvfAssembly *back = first.empty() ? nullptr : load(first);
      if (back) summary(back, name);
      std::string second = back ? write(back, name + "again", version, text) : "";
      kvfAssemblyFree(back);
      if (!second.empty() && bytesOf(first) != bytesOf(second))
        problem(path + " " + name + ": written again, the file changed");
    }
  v4RoundTrip(path, index);
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvf_ol_roundtrip WORKDIR FILE...\n");
    return 2;
  }
  workDir = argv[1];
  kpgProgramSetName("kvfroundtrip");
  kvconRegister();
  kvconSetRunMode(1);
  std::ofstream(workDir + "/kvfroundtrip.qxr")
      << "file=kvfroundtrip-qxr\nver=5\nadapter/outPath=" << workDir
      << "/out\nadapter/outputQxLens=1300\nadapter/outputShape=1\nadapter/outputAnalytical=1\n"
         "adapter/outputMassProps=1\nadapter/outputCurve=1\nadapter/outputWireframe=1\n"
         "adapter/outputDatumPlane=1\nadapter/outputDatumPoint=1\nadapter/outputDatumAxis=1\n"
         "adapter/outputDatumCsys=1\nadapter/outputAnnotPlanar=1\nadapter/outputAnnotFloat=1\n"
         "adapter/outputAnnotScreen=1\n";
  setenv("QXLENS_KVFROUNDTRIP_RECIPE", workDir.c_str(), 1);
  std::string source = workDir + "/model.CATPart";
  file = kvfFileInit(nullptr, source.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!file) {
    std::fprintf(stderr, "kvf_ol_roundtrip: no output-file object: %s\n", kpgErrorGetLastMessage());
    return 2;
  }
  for (int i = 2; i < argc; ++i) roundTrips(argv[i], i - 2);
  kvfFileFree(file);
  return problems ? 1 : 0;
}

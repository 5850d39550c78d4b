// The surface facetter's facet section of the kernel-built fixture models
// (tools/occt_models) beside OpenCASCADE's BRepMesh_IncrementalMesh of the
// same shapes at the same chord deviation (the facetting tolerance, 0.1 mm):
// time, fine triangles, and the largest distance of their corners and
// centroids from the exact surfaces (the kernel's projection), in one table
// at the end. The kit's own face tessellation of these models is timed by
// real_models_bench (its "shapes" stage).
//
//   facet_section_bench [benchmark options]
// The models are written once into build/bench/facet_models (or the
// directory KIT_REAL_MODELS names) by occt_models.
#include <benchmark/benchmark.h>

#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rk_facetter.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

constexpr double kTolerance = 0.1;

// breps[p] and faces[p] describe the same part. The kernel face index counts from 1, in the order
// in which TopExp::MapShapes lists the faces of the shape.
struct bench_model {
  std::string name, file;
  std::vector<std::string> breps;        // the kernel's shapes of its parts
  std::vector<std::map<int, int>> faces; // per part: entity id -> kernel face index
};

std::string models_dir() {
  const char *given = getenv("KIT_REAL_MODELS");
  return given ? given : std::string(KIT_BENCH_BINARY_DIR) + "/facet_models";
}

std::vector<bench_model> load_models() {
  const std::string dir = models_dir();
  // This one file stands for the whole set: while it exists nothing is written, so the directory
  // has to be emptied after the models change. A failed write is only reported, and loading goes
  // on with what is there.
  if (!std::filesystem::exists(dir + "/box.catpart.vwr")) {
    std::filesystem::create_directories(dir);
    const std::string command =
        std::string(KIT_BENCH_OCCT_MODELS) + " write " + dir + " >/dev/null";
    if (std::system(command.c_str()) != 0) fprintf(stderr, "%s failed\n", command.c_str());
  }
  std::vector<bench_model> models;
  FILE *list = popen((std::string(KIT_BENCH_OCCT_MODELS) + " list").c_str(), "r");
  char line[512];
  // If popen fails, list is null and no models are returned. A line with fewer than two words is
  // skipped.
  while (list && fgets(line, sizeof line, list)) {
    std::istringstream words(line);
    bench_model m;
    std::string file;
    if (!(words >> m.name >> file)) continue;
    m.file = dir + "/" + file;
    std::ifstream ref(dir + "/" + m.name + ".ref");
    // A "part" line opens a part and may name its shape after the word "brep"; a "face" line
    // belongs to the part opened last. In "face 12 <word> 3" the middle word is read and dropped,
    // and entity 12 maps to kernel face 3. Face lines before the first part are ignored.
    for (std::string text; std::getline(ref, text);) {
      std::istringstream w(text);
      std::string word;
      w >> word;
      if (word == "part") {
        // Both lists grow together, which keeps their indices in step.
        m.breps.emplace_back(), m.faces.emplace_back();
        while (w >> word)
          if (word == "brep") w >> m.breps.back(), m.breps.back() = dir + "/" + m.breps.back();
      } else if (word == "face" && !m.faces.empty()) {
        int id = 0, index = 0;
        w >> id >> word >> index;
        m.faces.back()[id] = index;
      }
    }
    // This model is left out of both columns.
    if (m.name != "s_bend_pipe") models.push_back(m);
  }
  if (list) pclose(list);
  return models;
}

// Largest distance of points from a face's exact surface.
class surface_distance {
 public:
  // The bounds are those of the underlying surface, not of the trimmed face, so a point slightly
  // outside the face's boundary is still measured against the surface. BRep_Tool::Surface applies
  // the face's location, so points must come in the coordinates of the shape.
  explicit surface_distance(const TopoDS_Face &face) {
    Handle(Geom_Surface) s = BRep_Tool::Surface(face);
    double u0, u1, v0, v1;
    s->Bounds(u0, u1, v0, v1);
    project_.Init(s, u0, u1, v0, v1);
  }
  double operator()(const gp_Pnt &p) {
    project_.Perform(p);
    // A point without a projection counts as 0 and so cannot raise the maximum.
    return project_.IsDone() && project_.NbPoints() > 0 ? project_.LowerDistance() : 0;
  }

 private:
  GeomAPI_ProjectPointOnSurf project_;
};

// Corners usually lie on the surface while the flat middle departs from it, so the centroid is
// measured too: corners at 0 and a centroid at 0.08 give 0.08.
double triangle_deviation(surface_distance &d, const gp_Pnt &a, const gp_Pnt &b, const gp_Pnt &c) {
  const gp_Pnt m((a.XYZ() + b.XYZ() + c.XYZ()) / 3);
  return std::max({d(a), d(b), d(c), d(m)});
}

// Filled in two steps: the benchmark function stores triangles and deviation in a fresh result,
// which sets seconds to 0, and the reporter adds the seconds afterwards.
struct result {
  double seconds = 0;
  long triangles = 0;
  double deviation = 0;
};
std::map<std::string, result> facetter_results, brepmesh_results;

// The facet section's fine blocks of the model.
void facet_model(const bench_model &m, ogl_fsurf ***blocks, int *count) {
  gco_block block{};
  read_gco_file(m.file.c_str(), &block);
  facet_tolerance = kTolerance;
  create_ogl_fsurfs(&block, blocks, count);
  // The facet blocks outlive the entity block; the caller frees them with free_ogl_fsurf_array.
  free_gco_block(&block);
}

void BM_Facetter(benchmark::State &state, const bench_model &m) {
  // Each timed pass includes reading the entity file and freeing the results, whereas BM_BRepMesh
  // reads its shapes before its timed loop.
  for (auto _ : state) {
    ogl_fsurf **blocks = nullptr;
    int count = 0;
    facet_model(m, &blocks, &count);
    free_ogl_fsurf_array(blocks, count);
  }
  result r;
  ogl_fsurf **blocks = nullptr;
  int count = 0;
  // One more pass outside the timing supplies the blocks to measure, so the slow projections do
  // not count.
  facet_model(m, &blocks, &count);
  for (size_t p = 0; p < m.breps.size(); ++p) {
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, m.breps[p].c_str(), builder)) continue;
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(shape, TopAbs_FACE, faces);
    // Only blocks 0, 2, 4 and so on are measured and counted.
    for (int k = 0; k < count; k += 2) {
      const ogl_fsurf &b = *blocks[k];
      if (b.nfacets == 0) continue;
      // The first facet's face stands for the whole block, and the check above makes sure there is
      // one. A block whose face is not in this part is passed over here and may match another
      // part.
      const auto it = m.faces[p].find(b.facets[0].face);
      if (it == m.faces[p].end()) continue;
      surface_distance d(TopoDS::Face(faces(it->second)));
      for (int i = 0; i < b.nfacets; ++i) {
        // The corners are entries 1 to 3 of loops, and points is a flat list of coordinates:
        // corner 4 starts at points[12].
        const int *l = b.facets[i].loops;
        auto at = [&](int v) {
          return gp_Pnt(b.points[3 * v], b.points[3 * v + 1], b.points[3 * v + 2]);
        };
        r.deviation = std::max(r.deviation, triangle_deviation(d, at(l[1]), at(l[2]), at(l[3])));
      }
      r.triangles += b.nfacets;
    }
  }
  free_ogl_fsurf_array(blocks, count);
  facetter_results[m.name] = r;
  state.counters["triangles"] = static_cast<double>(r.triangles);
}

void BM_BRepMesh(benchmark::State &state, const bench_model &m) {
  std::vector<TopoDS_Shape> shapes;
  for (const std::string &file : m.breps) {
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (BRepTools::Read(shape, file.c_str(), builder)) shapes.push_back(shape);
  }
  for (auto _ : state)
    for (TopoDS_Shape &s : shapes) {
      // Without this the mesher would find the triangulation of the previous pass good enough and
      // keep it, and the time would be that of a check.
      BRepTools::Clean(s);
      // Absolute deflection rather than relative to edge size, an angular limit of 0.5 radians,
      // and no parallel meshing.
      BRepMesh_IncrementalMesh mesh(s, kTolerance, false, 0.5, false);
    }
  result r;
  for (const TopoDS_Shape &s : shapes) {
    TopTools_IndexedMapOfShape faces;
    TopExp::MapShapes(s, TopAbs_FACE, faces);
    for (int f = 1; f <= faces.Extent(); ++f) {
      const TopoDS_Face &face = TopoDS::Face(faces(f));
      TopLoc_Location loc;
      Handle(Poly_Triangulation) t = BRep_Tool::Triangulation(face, loc);
      if (t.IsNull()) continue;
      surface_distance d(face);
      for (int i = 1; i <= t->NbTriangles(); ++i) {
        int a, b, c;
        t->Triangle(i).Get(a, b, c);
        const gp_Trsf x = loc.Transformation();
        // The nodes are stored in the face's own frame; the location moves them into the shape's
        // frame, where surface_distance measures.
        r.deviation = std::max(
            r.deviation, triangle_deviation(d, t->Node(a).Transformed(x), t->Node(b).Transformed(x),
                                            t->Node(c).Transformed(x)));
      }
      r.triangles += t->NbTriangles();
    }
  }
  brepmesh_results[m.name] = r;
  state.counters["triangles"] = static_cast<double>(r.triangles);
}

// Wall time per run from the benchmark's own report.
class table_reporter : public benchmark::ConsoleReporter {
 public:
  // Called after the benchmark function has stored its result, so the seconds are not overwritten.
  // "BM_BRepMesh/box" is cut at the slash: the front selects the map and "box" is the key.
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const std::string name = run.benchmark_name();
      const size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      const std::string model = name.substr(slash + 1);
      auto &into = name.rfind("BM_Facetter", 0) == 0 ? facetter_results : brepmesh_results;
      // The time is per iteration in the unit the benchmark was registered with, so the divisor
      // must change if that unit does: 25 ms becomes 0.025.
      into[model].seconds = run.GetAdjustedRealTime() / 1e3; // milliseconds -> seconds
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

} // namespace

int main(int argc, char **argv) {
  quiet_switch = 1;
  error_switch = warning_switch = info_switch = 0;
  model_unit_factor = 1.0;
  rk_repair_install_kernel_calls();
  const std::vector<bench_model> models = load_models();
  for (const bench_model &m : models) {
    benchmark::RegisterBenchmark(("BM_Facetter/" + m.name).c_str(), BM_Facetter, m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_BRepMesh/" + m.name).c_str(), BM_BRepMesh, m)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  table_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("\n%-28s %12s %10s %10s   %12s %10s %10s\n", "model", "facetter s", "triangles",
         "deviation", "BRepMesh s", "triangles", "deviation");
  for (const bench_model &m : models) {
    // A model that a benchmark filter left out has no entry, and operator[] then creates one, so
    // its row shows zeros.
    const result &f = facetter_results[m.name], &b = brepmesh_results[m.name];
    printf("%-28s %12.4f %10ld %10.4f   %12.4f %10ld %10.4f\n", m.name.c_str(), f.seconds,
           f.triangles, f.deviation, b.seconds, b.triangles, b.deviation);
  }
  return 0;
}

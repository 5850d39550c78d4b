// The conversion of the kernel-built fixture models (tools/occt_models) beside
// OpenCASCADE's BRepMesh meshing of the same models, in one run: where the
// conversion's time goes, model by model.
//
// Each model is converted from the entity file its STEP file gives through
// the reader stand-in (another CAD system: the default fix-up runs), in
// process, stage by stage (counters, in milliseconds per conversion):
//   read    the entity file into a block
//   fixup   the solid fix-up (face edge data, validation, seam splits)
//   write   the entity-to-viewer writer without the fix-up (structure,
//           faces, edges, surfaces into the kit's model)
//   shapes  the shape preparation: face tessellation, mesh passes, the
//           geometry files
// BM_Convert times the four together, BM_BRepMesh the kernel's meshing of
// the same shape (BRepMesh_IncrementalMesh, one thread) with the chord
// height and angle the conversion used, and BM_Program the translator
// program run as a process on the entity file (start-up, recipe, progress
// and structure files included). The table at the end puts them side by
// side.
//
//   real_models_bench [benchmark options]
// The models are written once into build/bench/real_models (or the
// directory KIT_REAL_MODELS names) by occt_models.
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Shape.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gco.h"
#include "kpg.h"
#include "kvf.h"
#include "rk_shell.h"
#include "rk_writer.h"
#include "writer_internal.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

struct bench_model {
  std::string name;
  std::string entity_file;        // the STEP-derived entity file
  std::vector<std::string> breps; // the kernel's shapes of its parts
};

std::string models_dir() {
  const char *given = getenv("KIT_REAL_MODELS");
  return given ? given : std::string(KIT_BENCH_BINARY_DIR) + "/real_models";
}

std::string scratch_dir() { return models_dir() + "/scratch"; }

// The models with a STEP file, written by the fixture builder when missing.
std::vector<bench_model> load_models() {
  const std::string dir = models_dir();
  if (!fs::exists(dir + "/box.stp.catpart.vwr")) {
    fs::create_directories(dir);
    const std::string command =
        std::string(KIT_BENCH_OCCT_MODELS) + " write " + dir + " >/dev/null";
    if (std::system(command.c_str()) != 0)
      fprintf(stderr, "real_models_bench: %s failed\n", command.c_str());
  }
  std::vector<bench_model> models;
  FILE *list = popen((std::string(KIT_BENCH_OCCT_MODELS) + " list").c_str(), "r");
  char line[512];
  while (list && fgets(line, sizeof line, list)) {
    std::istringstream words(line);
    std::string name, entity, step;
    words >> name >> entity >> step;
    if (step == "-") continue;
    bench_model m{name, dir + "/" + name + ".stp." + entity.substr(name.size() + 1), {}};
    std::ifstream ref(dir + "/" + name + ".stp.ref");
    for (std::string text; std::getline(ref, text);) {
      std::istringstream w(text);
      std::string kind, part, key, value;
      w >> kind >> part; // part <name> <key> <value> ...
      if (kind != "part") continue;
      while (w >> key >> value)
        if (key == "brep") m.breps.push_back(dir + "/" + value);
    }
    if (fs::exists(m.entity_file)) models.push_back(m);
  }
  if (list) pclose(list);
  return models;
}

double ms_since(clock_type::time_point start) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// The recipe of the real-model table: shapes with their analytic faces and
// mass properties.
void write_recipe() {
  fs::create_directories(scratch_dir());
  std::ofstream recipe(scratch_dir() + "/realmodelsbench.qxr");
  recipe << "file=realmodelsbench-qxr\nver=5\nadapter/outPath=" << scratch_dir() << "/out\n"
         << "adapter/outputShape=1\nadapter/outputAssembly=1\nadapter/outputAnalytical=1\n"
         << "adapter/outputMassProps=1\nadapter/outputDoublePrecision=1\n";
}

struct stage_times {
  double read = 0, fixup = 0, write = 0, shapes = 0;
  double chord = 0, angle = 0; // the tessellation settings used (mm, radians)
};

// One conversion of the model, stage by stage; false when a stage failed.
bool convert(const bench_model &m, stage_times *t) {
  reset_translator_options();
  write_error_state = 0;
  model_unit_factor = 1.0;
  auto start = clock_type::now();
  gco_block block{};
  read_gco_file(m.entity_file.c_str(), &block);
  t->read += ms_since(start);
  if (block.count == 0) return false;
  start = clock_type::now();
  set_writer_block(&block);
  fixup_solids(&block);
  t->fixup += ms_since(start);
  const std::string source = scratch_dir() + "/" + m.name + ".catpart";
  { std::ofstream(source) << "model\n"; }
  kvfFile *file = kvfFileInit(nullptr, source.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!file) {
    free_gco_block(&block);
    return false;
  }
  start = clock_type::now();
  writer_options.fixup_mode = 1; // done above
  const std::string output = scratch_dir() + "/out/" + m.name;
  put_gco_block_qx(file, output.c_str(), &block, 0);
  free_gco_block(&block);
  t->write += ms_since(start);
  start = clock_type::now();
  int rc = kvfFileWriteShapes(file, file->libraryFirst);
  if (rc >= 0 && file->root) rc = kvfFileWriteShapes(file, file->root);
  t->shapes += ms_since(start);
  t->chord = file->tessSettings.maxChordHeight * 1000.0;
  t->angle = file->tessSettings.maxEdgeAngle;
  set_writer_block(nullptr);
  property_map_free();
  kvfFileFree(file);
  return rc >= 0;
}

std::map<std::string, stage_times> settings;                  // per model: the chord and angle used
std::map<std::string, std::map<std::string, double>> medians; // per model and line

void BM_Convert(benchmark::State &state, const bench_model &m) {
  stage_times total;
  int runs = 0;
  for (auto _ : state) {
    if (!convert(m, &total)) {
      state.SkipWithError("the conversion failed");
      return;
    }
    ++runs;
  }
  settings[m.name] = total;
  state.counters["read_ms"] = total.read / runs;
  state.counters["fixup_ms"] = total.fixup / runs;
  state.counters["write_ms"] = total.write / runs;
  state.counters["shapes_ms"] = total.shapes / runs;
  medians[m.name]["convert"] = (total.read + total.fixup + total.write + total.shapes) / runs;
  medians[m.name]["read"] = total.read / runs;
  medians[m.name]["fixup"] = total.fixup / runs;
  medians[m.name]["write"] = total.write / runs;
  medians[m.name]["shapes"] = total.shapes / runs;
}

void BM_BRepMesh(benchmark::State &state, const bench_model &m) {
  std::vector<TopoDS_Shape> shapes;
  for (const std::string &path : m.breps) {
    TopoDS_Shape shape;
    BRep_Builder builder;
    if (!BRepTools::Read(shape, path.c_str(), builder)) {
      state.SkipWithError("the kernel's shape cannot be read");
      return;
    }
    shapes.push_back(shape);
  }
  const stage_times &used = settings[m.name];
  const double chord = used.chord > 0 ? used.chord : 0.1, angle = used.angle > 0 ? used.angle : 0.5;
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    // A fresh copy of each shape, without the triangulation the last run
    // left on it: the mesher keeps a face's triangulation when it finds one.
    state.PauseTiming();
    std::vector<TopoDS_Shape> bare;
    for (const TopoDS_Shape &shape : shapes)
      bare.push_back(BRepBuilderAPI_Copy(shape, true, false).Shape());
    state.ResumeTiming();
    const auto start = clock_type::now();
    for (TopoDS_Shape &shape : bare)
      BRepMesh_IncrementalMesh mesh(shape, chord, false, angle, false);
    total += ms_since(start);
    ++runs;
  }
  state.counters["chord_mm"] = chord;
  medians[m.name]["brepmesh"] = total / runs;
}

void BM_Program(benchmark::State &state, const bench_model &m) {
  const std::string run = scratch_dir() + "/program";
  fs::create_directories(run + "/recipe");
  {
    std::ofstream recipe(run + "/recipe/quenby_qx.qxr");
    recipe << "file=quenby_qx-qxr\nver=5\nadapter/outPath=" << run << "/out\n"
           << "adapter/outputShape=1\nadapter/outputAssembly=1\nadapter/outputAnalytical=1\n"
           << "adapter/outputMassProps=1\nadapter/outputDoublePrecision=1\n"
           << "adapter/additionalOptions=write_mass_props\n";
  }
  const std::string input = run + "/" + fs::path(m.entity_file).filename().string();
  fs::copy_file(m.entity_file, input, fs::copy_options::overwrite_existing);
  const std::string command = "cd " + run + " && QXLENS_QUENBY_QX_RECIPE=" + run +
                              "/recipe RKC_LOAD_LIB=" + KIT_BENCH_SOURCE_DIR +
                              "/tools RKC_PROG_FILE=" + run +
                              "/progress.log RKC_SUMMARY_FILE=" + run + "/summary.csv TEMP=" + run +
                              " " + KIT_BENCH_QUENBY_QX + " " + input + " >/dev/null 2>&1";
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    const auto start = clock_type::now();
    if (std::system(command.c_str()) < 0) {
      state.SkipWithError("the program did not run");
      return;
    }
    total += ms_since(start);
    ++runs;
  }
  medians[m.name]["program"] = total / runs;
}

void print_table() {
  printf("\n%-22s %9s %9s %9s %9s %9s %9s %9s %7s %7s\n", "model", "read", "fixup", "write",
         "shapes", "convert", "brepmesh", "program", "conv/bm", "prog/bm");
  std::vector<double> ratios, program_ratios;
  for (auto &[name, line] : medians) {
    const double bm = line["brepmesh"];
    const double r = bm > 0 ? line["convert"] / bm : 0, p = bm > 0 ? line["program"] / bm : 0;
    if (bm > 0) ratios.push_back(r), program_ratios.push_back(p);
    printf("%-22s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7.2f %7.2f\n", name.c_str(),
           line["read"], line["fixup"], line["write"], line["shapes"], line["convert"], bm,
           line["program"], r, p);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  printf("median conversion / BRepMesh %.2f, program / BRepMesh %.2f (ms per model)\n",
         median(ratios), median(program_ratios));
}

} // namespace

int main(int argc, char **argv) {
  kpgProgramSetName("realmodelsbench");
  write_recipe();
  setenv("QXLENS_REALMODELSBENCH_RECIPE", scratch_dir().c_str(), 1);
  unsetenv("RK_INST");
  static std::vector<bench_model> models = load_models();
  if (models.empty()) {
    fprintf(stderr, "real_models_bench: no models in %s\n", models_dir().c_str());
    return 1;
  }
  for (const bench_model &m : models) {
    benchmark::RegisterBenchmark(("convert/" + m.name).c_str(), BM_Convert, m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("brepmesh/" + m.name).c_str(), BM_BRepMesh, m)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("program/" + m.name).c_str(), BM_Program, m)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}

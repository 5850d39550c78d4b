// The facetter on models like real ones, measured against a second
// implementation: every face of the kernel-built fixture models
// (tools/occt_models) is extracted and prepared, its surface fitted and
// faceted on its grid, and every surface entity of those models and of the
// bundled samples is faceted on its own grid. OpenCASCADE's projection onto
// the exact surfaces (the kernel's own shapes for the models, the entities'
// NURBS forms for the samples) measures the facet points, facet centroids
// and edge midpoints.
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepTools.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "facetter_internal.h"
#include "kit_scratch.h"
#include "rk_facetter.h"
#include "rk_ogl_attributes.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

extern char **environ;

namespace {

// The chordal tolerance of the runs: the entity-file writer's default.
constexpr double kTolerance = 0.1;

int run_program(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How far the facets of a block lie from an exact surface.
struct deviation {
  double points = 0, centroids = 0, midpoints = 0;
  double normal_cosine = 1; // the worst |cos| between a vertex normal and the exact one
  int measured = 0;
  double worst() const { return std::max({points, centroids, midpoints}); }
};

// Distance of points from one surface: the projection is set up once (its
// search grid is what costs); at a pole or apex, where it has no single
// answer, the distance is the face's.
class surface_distance {
 public:
  surface_distance(const Handle(Geom_Surface) & s, const TopoDS_Face *face) : s_(s), face_(face) {
    double u0, u1, v0, v1;
    s->Bounds(u0, u1, v0, v1);
    project_.Init(s, u0, u1, v0, v1);
  }
  double operator()(const double p[3], gp_Dir *normal) {
    const gp_Pnt q(p[0], p[1], p[2]);
    project_.Perform(q);
    if (!project_.IsDone() || project_.NbPoints() == 0) {
      if (!face_) return 1e30;
      BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(q).Vertex(), *face_);
      return d.IsDone() ? d.Value() : 1e30;
    }
    if (normal) {
      double u, v;
      project_.LowerDistanceParameters(u, v);
      GeomLProp_SLProps props(s_, u, v, 1, 1e-9);
      if (props.IsNormalDefined()) *normal = props.Normal();
    }
    return project_.LowerDistance();
  }

 private:
  Handle(Geom_Surface) s_;
  const TopoDS_Face *face_;
  GeomAPI_ProjectPointOnSurf project_;
};

deviation measure(const ogl_fsurf &b, const Handle(Geom_Surface) & s, const TopoDS_Face *face) {
  deviation d;
  surface_distance distance_to(s, face);
  std::vector<gp_Dir> normals(b.npoints, gp_Dir(0, 0, 1));
  std::vector<bool> has_normal(b.npoints, false);
  for (int i = 0; i < b.npoints; ++i) {
    gp_Dir n(0, 0, 1);
    const double e = distance_to(b.points + 3 * i, &n);
    d.points = std::max(d.points, e);
    normals[i] = n;
    has_normal[i] = e < 1e29;
  }
  for (int k = 0; k < b.nfacets; ++k) {
    const ogl_facet &f = b.facets[k];
    const int *l = f.loops;
    double c[3] = {0, 0, 0};
    for (int i = 1; i <= 3; ++i)
      for (int a = 0; a < 3; ++a) c[a] += b.points[3 * l[i] + a] / 3;
    d.centroids = std::max(d.centroids, distance_to(c, nullptr));
    // A facet whose corners meet (at a pole) has no normal of its own.
    double e1[3], e2[3], n[3];
    vec_subtract(b.points + 3 * l[2], b.points + 3 * l[1], e1);
    vec_subtract(b.points + 3 * l[3], b.points + 3 * l[1], e2);
    vec_cross(e1, e2, n);
    const bool flat = vec_length(n) < 1e-12;
    for (int i = 1; i <= 3; ++i) {
      const double *p = b.points + 3 * l[i], *q = b.points + 3 * l[i % 3 + 1];
      const double m[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
      d.midpoints = std::max(d.midpoints, distance_to(m, nullptr));
      // The vertex normal lies along the exact one (either way round: the
      // two models' parameters need not turn the same way).
      // Where the surface has no normal (a pole) the vertex takes its
      // facet's, which is not checked here.
      const double *vn = f.vnormals + 3 * (i - 1);
      const double len = std::sqrt(vn[0] * vn[0] + vn[1] * vn[1] + vn[2] * vn[2]);
      const bool own = vn[0] == f.normal[0] && vn[1] == f.normal[1] && vn[2] == f.normal[2];
      if (flat || own || !has_normal[l[i]] || len < 1e-9) continue;
      const gp_Dir &x = normals[l[i]];
      const double cosine = std::fabs(vn[0] * x.X() + vn[1] * x.Y() + vn[2] * x.Z()) / len;
      d.normal_cosine = std::min(d.normal_cosine, cosine);
    }
  }
  d.measured = b.npoints;
  return d;
}

// Every facet a triangle with its vertex normals, indices among the points.
void expect_triangles(const ogl_fsurf &b, const std::string &what) {
  for (int k = 0; k < b.nfacets; ++k) {
    const ogl_facet &f = b.facets[k];
    ASSERT_EQ(f.nloops, 1) << what;
    ASSERT_EQ(f.loops[0], 3) << what;
    ASSERT_NE(f.vnormals, nullptr) << what;
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(f.loops[i] >= 0 && f.loops[i] < b.npoints) << what;
  }
}

// ---- the models -------------------------------------------------------------------------

struct model_face {
  int index; // the kernel's face index (1-based)
  std::string kind;
};

struct model_part {
  std::string brep;
  std::map<int, model_face> faces; // by entity id
};

struct model {
  std::string name, file;
  std::vector<model_part> parts;
};

std::vector<model> read_models(const std::string &dir, const std::string &listing) {
  std::vector<model> models;
  std::istringstream lines(listing);
  // Each line: the model, its entity file, its STEP file (or -).
  for (std::string text; std::getline(lines, text);) {
    std::istringstream words(text);
    std::string name, file;
    if (!(words >> name >> file)) continue;
    model m{name, dir + "/" + file, {}};
    std::ifstream ref(dir + "/" + name + ".ref");
    std::string line;
    while (std::getline(ref, line)) {
      std::istringstream w(line);
      std::string word;
      w >> word;
      if (word == "part") {
        model_part p;
        while (w >> word)
          if (word == "brep") w >> p.brep;
        p.brep = dir + "/" + p.brep;
        m.parts.push_back(p);
      } else if (word == "face" && !m.parts.empty()) {
        int id = 0;
        model_face f{};
        w >> id >> word >> f.index >> word >> f.kind;
        m.parts.back().faces[id] = f;
      }
    }
    models.push_back(m);
  }
  return models;
}

std::string block_text(gco_block *block, const std::string &path) {
  EXPECT_EQ(write_gco_file(path.c_str(), 1, block->slots, block->count), 0);
  return kitReadFile(path);
}

// The face record of a prepared face: its surface and its real edges, in an
// array of one as the records are held.
ogl_face_data *face_record(gco_block *block, int face) {
  const gco_face *f = static_cast<gco_face *>(block->slots[face].body);
  auto *record = static_cast<ogl_face_data *>(calloc(1, sizeof(ogl_face_data)));
  ogl_face_data &r = *record;
  r.surface = f->surfid;
  r.surface_type = block->slots[f->surfid].header->type;
  r.sense = f->dirn;
  r.Nbounds = f->ndom;
  r.loop_edges = static_cast<int *>(calloc(std::max(f->ndom, 1), sizeof(int)));
  std::vector<int> ids;
  for (int j = 0, base = 0; j < f->ndom; base += f->nedges[j], ++j)
    for (int i = base; i < base + f->nedges[j]; ++i)
      if (f->edgeptr[i] > 0) ++r.loop_edges[j], ids.push_back(f->edgeptr[i]);
  r.edges = static_cast<int *>(calloc(2 * ids.size() + 1, sizeof(int)));
  std::copy(ids.begin(), ids.end(), r.edges);
  return record;
}

// The live faces of a brep (the validation of a prepared face may have
// split it).
std::vector<int> brep_faces(gco_block *block, int solid) {
  std::vector<int> out;
  const gco_data &s = block->slots[solid];
  if (s.status < 0 || !s.body) return out;
  const gco_bsolid *b = static_cast<const gco_bsolid *>(s.body);
  int total = 0;
  for (int i = 0; i < b->nshells; ++i) total += b->nfaces[i];
  for (int i = 0; i < total; ++i)
    if (b->faces[i] > 0 && b->faces[i] < block->count && block->slots[b->faces[i]].status >= 0 &&
        ogl_face_any(block, b->faces[i]))
      out.push_back(b->faces[i]);
  return out;
}

struct row {
  std::string what;
  deviation d;
  double bound; // in tolerances
};

void print_rows(const std::vector<row> &rows) {
  printf("%-44s %7s %9s %8s %8s %7s %5s\n", "facets of", "points", "at points", "centroid",
         "midpoint", "normal", "bound");
  for (const row &r : rows)
    printf("%-44s %7d %9.5f %8.4f %8.4f %7.4f %5.1f\n", r.what.c_str(), r.d.measured, r.d.points,
           r.d.centroids, r.d.midpoints, r.d.normal_cosine, r.bound);
}

void expect_within(const std::vector<row> &rows) {
  for (const row &r : rows) {
    EXPECT_LT(r.d.points, 1e-6) << r.what << ": grid points lie on the surface";
    EXPECT_LE(r.d.worst(), r.bound * kTolerance) << r.what;
    EXPECT_GT(r.d.normal_cosine, 0.99) << r.what;
  }
}

// How far the facets of a surface may stray, in tolerances, by what the
// grid is made of: each direction's chords keep within the tolerance along
// a conic or a line, so a surface curved one way (cylinders, cones) keeps
// within it and one curved both ways (spheres, tori) within twice it
// across a cell's diagonal. A B-spline's distribution samples each knot
// interval five times and may run a little coarse where the curvature
// changes quickly, as on the single-span profiles here.
double bound_of(const std::string &kind) {
  if (kind == "cylinder" || kind == "cone" || kind == "plane") return 1;
  if (kind == "sphere" || kind == "torus") return 2;
  return 3;
}

// Grid facets of every prepared face of the working brep, measured.
void facet_prepared_faces(gco_block *work, int solid, const std::string &what,
                          const std::function<void(const ogl_fsurf &)> &check) {
  for (int wf : brep_faces(work, solid)) {
    const gco_face *pf = ogl_face_any(work, wf);
    const int type = work->slots[pf->surfid].header->type;
    EXPECT_TRUE(type == GCO_PLANE || (type >= GCO_PSURFACE && type <= GCO_SREVOLUTION))
        << what << ": surface type " << type;
    for (int i = 0; i < gco_face_entry_count(pf); ++i)
      EXPECT_NE(pf->edgecurve[i], nullptr) << what << ": entry " << i << " without a uv curve";
    if (type == GCO_PLANE) continue;
    ogl_face_data *records = face_record(work, wf), &record = records[0];
    ASSERT_EQ(surface_grid_values(work, 0, records, facet_tolerance), 0) << what;
    ASSERT_GE(record.nuvals, 2) << what;
    ASSERT_GE(record.nvvals, 2) << what;
    std::vector<double> u(record.uvals, record.uvals + record.nuvals);
    std::vector<double> v(record.vvals, record.vvals + record.nvvals);
    free_ogl_face_data(records, nullptr, 1, 0);
    ogl_thin_grid(u, v);
    ogl_fsurf fs;
    init_ogl_fsurf(&fs);
    ASSERT_EQ(ogl_facet_grid(work, pf->surfid, u, v, &fs), 0) << what;
    EXPECT_EQ(fs.nfacets, 2 * (static_cast<int>(u.size()) - 1) * (static_cast<int>(v.size()) - 1));
    expect_triangles(fs, what);
    check(fs);
    free_ogl_fsurf(&fs);
  }
}

// Faces the solid check's validation cannot bring onto a sphere's pole
// (cut at the seams, the pieces do not close): the preparation reports
// them and they are left unfaceted. A face named here that prepares fails
// the test, so the mark goes with the work that mends it.
const std::map<std::string, std::set<int>> kValidationFails = {
    {"dome_other", {10}},
    // Extracted alone, these faces of another source fail the preparation
    // that their whole solids pass in the writer's fix-up.
    {"torus_across_seam_other", {6}},
    {"sphere_twenty_edges_other", {42}},
};

// Models whose faces the preparation cannot take yet, with the reason; the
// mark goes with the work that mends it.
const std::map<std::string, std::string> kNotPrepared = {
    {"s_bend_pipe",
     "its entity is a pipe primitive: the kernel's faces it is measured against "
     "have no entity of their own"},
};

// The faces of a part's kernel shape, in the kernel's order.
void read_kernel_faces(const model_part &part, TopTools_IndexedMapOfShape *faces) {
  TopoDS_Shape shape;
  BRep_Builder builder;
  ASSERT_TRUE(BRepTools::Read(shape, part.brep.c_str(), builder)) << part.brep;
  TopExp::MapShapes(shape, TopAbs_FACE, *faces);
}

// The fixture models' builder, or "" when it is not built.
std::string models_tool() {
  const std::string tool = std::string(KIT_BINARY_DIR) + "/tools/occt_models";
  return access(tool.c_str(), X_OK) == 0 ? tool : "";
}

// Writes every fixture model into the scratch directory and lists them.
void write_models(const std::string &tool, KitScratch &scratch, std::vector<model> *models) {
  ASSERT_EQ(run_program({tool, "write", scratch.dir}), 0);
  const KitCommandResult listing = kitRunCommand(kitShellQuote(tool) + " list");
  ASSERT_EQ(listing.status, 0);
  *models = read_models(scratch.dir, listing.output);
}

class FacetterOnRealModels : public testing::Test {
 protected:
  void SetUp() override {
    reset_message_switches();
    model_unit_factor = 1.0;
    facet_tolerance = kTolerance;
    rk_repair_install_kernel_calls();
  }
  void TearDown() override {
    facet_tolerance = 0;
    reset_message_switches();
  }
};

TEST_F(FacetterOnRealModels, EveryFaceIsPreparedAndEverySurfaceFacetedCloseToTheExactSurface) {
  const std::string tool = models_tool();
  if (tool.empty()) GTEST_SKIP() << "tools/occt_models is not built";
  KitScratch scratch("rk_facetter_models");
  std::vector<model> models;
  ASSERT_NO_FATAL_FAILURE(write_models(tool, scratch, &models));
  std::vector<row> rows;
  int faces = 0, surfaces = 0;
  for (const model &m : models) {
    if (kNotPrepared.count(m.name)) continue;
    SCOPED_TRACE(m.name);
    gco_block block{};
    ASSERT_GT(read_gco_file(m.file.c_str(), &block), 0);
    const std::string before = block_text(&block, scratch.path("before.vwr"));
    const auto fails = kValidationFails.find(m.name);
    for (const model_part &part : m.parts) {
      TopTools_IndexedMapOfShape kernel_faces;
      ASSERT_NO_FATAL_FAILURE(read_kernel_faces(part, &kernel_faces));
      std::set<int> surfaces_done;
      for (const auto &[id, mf] : part.faces) {
        const TopoDS_Face face = TopoDS::Face(kernel_faces(mf.index));
        Handle(Geom_Surface) exact = BRep_Tool::Surface(face);
        const std::string what = m.name + " face " + std::to_string(id) + " (" + mf.kind + ")";
        // The surface entity as it stands, on its whole grid.
        const int s = static_cast<gco_face *>(block.slots[id].body)->surfid;
        const int type = block.slots[s].header->type;
        if (type >= GCO_PSURFACE && type <= GCO_RSURFACE && surfaces_done.insert(s).second) {
          ogl_fsurf fs;
          init_ogl_fsurf(&fs);
          ASSERT_EQ(facet_ogl_surface(&block, s, &fs), 0) << what;
          EXPECT_GT(fs.nfacets, 0) << what;
          expect_triangles(fs, what);
          rows.push_back({m.name + " surface " + std::to_string(s) + " (" + mf.kind + ")",
                          measure(fs, exact, &face), bound_of(mf.kind)});
          free_ogl_fsurf(&fs);
          ++surfaces;
        }
        // The face extracted and prepared in a working block of its own.
        gco_block work{nullptr, 0, 0, 6};
        int solid = -1;
        ASSERT_EQ(extract_face_block(&block, id, &work, &solid), 0) << what;
        int prepared = -1;
        const std::string log = progress_text([&] { prepared = prepare_ogl_face(&work, solid); },
                                              {&error_switch, &warning_switch});
        ++faces;
        if (fails != kValidationFails.end() && fails->second.count(id)) {
          EXPECT_EQ(prepared, -1) << what << " prepares now: remove its mark";
          EXPECT_NE(log.find("is not acceptably defined"), std::string::npos) << what << log;
        } else {
          EXPECT_EQ(prepared, 0) << what << "\n" << log;
          facet_prepared_faces(&work, solid, what, [&](const ogl_fsurf &fs) {
            rows.push_back({what + " grid", measure(fs, exact, &face), bound_of(mf.kind)});
          });
        }
        free_gco_block(&work);
      }
    }
    EXPECT_EQ(block_text(&block, scratch.path("after.vwr")), before)
        << "the caller's block changed";
    free_gco_block(&block);
  }
  print_rows(rows);
  printf("%d faces prepared, %d surface entities faceted\n", faces, surfaces);
  EXPECT_GT(faces, 300);
  EXPECT_GE(surfaces, 5);
  expect_within(rows);
}

// ---- the facetting data of every face -------------------------------------------------------

// The face and edge records of a solid rebuilt from its attributes, as the
// driver reads them back.
struct stored_data {
  std::vector<int> edge_ids;
  std::vector<ogl_face_data> faces;
  std::vector<ogl_edge_data> edges;
  std::vector<std::vector<int>> loop_edges, face_edges, point_ids;
  std::vector<std::vector<double>> params, uv;
  ~stored_data() {
    for (ogl_face_data &f : faces)
      if (f.nuvals > 0) free(f.uvals), free(f.vvals);
  }
};

void read_stored_data(gco_block *block, int solid, const std::vector<int> &face_ids,
                      stored_data &d) {
  const std::vector<int> header = ogl_attribute_values<int>(block, solid, BREP_SOL_OGL_DATA_HEADER);
  ASSERT_EQ(header.size(), 2u);
  ASSERT_EQ(header[0], static_cast<int>(face_ids.size()));
  d.edge_ids = ogl_attribute_values<int>(block, solid, BREP_SOL_OGL_EDGE_LIST);
  ASSERT_EQ(static_cast<int>(d.edge_ids.size()), header[1]);
  const size_t ne = d.edge_ids.size(), nf = face_ids.size();
  d.edges.assign(ne, ogl_edge_data{});
  d.point_ids.resize(ne), d.params.resize(ne), d.uv.resize(ne);
  for (size_t n = 0; n < ne; ++n) {
    const int id = d.edge_ids[n];
    ogl_edge_data &e = d.edges[n];
    const std::vector<int> data = ogl_attribute_values<int>(block, id, BREP_EDGE_OGL_DATA);
    ASSERT_EQ(data.size(), 6u);
    e.curve = static_cast<gco_edge *>(block->slots[id].body)->curve;
    e.npoints = data[0], e.requested = data[1];
    e.face_pos[0] = data[2], e.face_pos[1] = data[3];
    e.face_recs[0] = data[4], e.face_recs[1] = data[5];
    const std::vector<double> tpt = ogl_attribute_values<double>(block, id, BREP_FACE_OGL_EDGE_TPT);
    ASSERT_EQ(tpt.size(), 10u);
    std::copy(tpt.begin(), tpt.begin() + 4, e.ranges);
    d.params[n] = ogl_attribute_values<double>(block, id, BREP_FACE_OGL_EDGE_CURVE_T);
    d.uv[n] = ogl_attribute_values<double>(block, id, BREP_FACE_OGL_EDGE_UV);
    d.point_ids[n] = ogl_attribute_values<int>(block, id, BREP_FACE_OGL_EDGE_IPTS);
    ASSERT_EQ(static_cast<int>(d.params[n].size()), e.npoints);
    ASSERT_EQ(static_cast<int>(d.uv[n].size()), 4 * e.npoints);
    ASSERT_EQ(static_cast<int>(d.point_ids[n].size()), e.npoints);
    e.params = d.params[n].data(), e.uv = d.uv[n].data(), e.point_ids = d.point_ids[n].data();
  }
  d.faces.assign(nf, ogl_face_data{});
  d.loop_edges.resize(nf), d.face_edges.resize(nf);
  for (size_t i = 0; i < nf; ++i) {
    const gco_face *f = ogl_face_any(block, face_ids[i]);
    ogl_face_data &r = d.faces[i];
    r.surface = f->surfid;
    r.surface_type = block->slots[f->surfid].header->type;
    r.sense = f->dirn;
    d.loop_edges[i] = ogl_attribute_values<int>(block, face_ids[i], BREP_FACE_OGL_NEDGES_LIST);
    d.face_edges[i] = ogl_attribute_values<int>(block, face_ids[i], BREP_FACE_OGL_EDGE_LIST);
    r.Nbounds = static_cast<int>(d.loop_edges[i].size());
    ASSERT_EQ(r.Nbounds, f->ndom);
    r.loop_edges = d.loop_edges[i].data();
    r.edges = d.face_edges[i].data();
  }
}

// The signed area sum of the boundary's loops (positive: clockwise).
double boundary_area(const ogl_boundary &b) {
  double sum = 0;
  for (int g = 0; g < b.npts;) {
    int end = g + 1;
    while (end < b.npts && b.marks[end] != -1) ++end;
    for (int p = g; p < end; ++p) {
      const int q = p == g ? end - 1 : p - 1;
      sum += (b.points[2 * p] - b.points[2 * q]) * (b.points[2 * p + 1] + b.points[2 * q + 1]);
    }
    g = end;
  }
  return sum;
}

// Whether two uv segments cross properly (touching ends aside).
bool segments_cross(const double *a, const double *b, const double *c, const double *d) {
  auto side = [](const double *p, const double *q, const double *r) {
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  };
  const double s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
  const double eps = 1e-12;
  return ((s1 > eps && s2 < -eps) || (s1 < -eps && s2 > eps)) &&
         ((s3 > eps && s4 < -eps) || (s3 < -eps && s4 > eps));
}

// How far the edge's points and chord midpoints lie from the nearest of the
// kernel face's edges, and how far its points on each face do.
struct edge_deviation {
  double points = 0, midpoints = 0, on_face = 0;
  double longest_chord = 0;
};

double distance_to_edge(const TopoDS_Edge &edge, const gp_Pnt &p) {
  BRepExtrema_DistShapeShape d(BRepBuilderAPI_MakeVertex(p).Vertex(), edge);
  return d.IsDone() ? d.Value() : 1e30;
}

edge_deviation measure_edge(gco_block *work, const ogl_edge_data &e,
                            const std::vector<TopoDS_Edge> &kernel_edges,
                            surface_distance &to_surface, int *cuts) {
  edge_deviation dev;
  const int n = e.npoints;
  std::vector<double> xyz(3 * n);
  EXPECT_EQ(eval_curve_points(work->slots, e.curve, n, e.params, 1, xyz.data()), 0);
  // The kernel edge this one follows: the one its middle chord's midpoint
  // lies nearest (an end point lies on two).
  const double *c = xyz.data() + 3 * ((n - 1) / 2);
  const double mid[3] = {(c[0] + c[3]) / 2, (c[1] + c[4]) / 2, (c[2] + c[5]) / 2};
  const TopoDS_Edge *best = nullptr;
  double nearest = 1e30;
  for (const TopoDS_Edge &k : kernel_edges) {
    const double d = distance_to_edge(k, gp_Pnt(mid[0], mid[1], mid[2]));
    if (d < nearest) nearest = d, best = &k;
  }
  // An edge that follows none of them cuts the face where the preparation
  // split it (at a seam or a pole): it lies on the surface.
  const bool cut = nearest > kTolerance;
  *cuts += cut;
  auto distance = [&](const double *p) {
    return cut ? to_surface(p, nullptr) : distance_to_edge(*best, gp_Pnt(p[0], p[1], p[2]));
  };
  for (int i = 0; i < n; ++i) {
    const double *p = xyz.data() + 3 * i;
    dev.points = std::max(dev.points, distance(p));
    if (i + 1 < n) {
      const double *q = p + 3;
      const double m[3] = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
      dev.midpoints = std::max(dev.midpoints, distance(m));
      double len;
      point_distance(p, q, &len);
      dev.longest_chord = std::max(dev.longest_chord, len);
    }
  }
  return dev;
}

TEST_F(FacetterOnRealModels, EveryFaceGetsEdgePointsAndAClosedOrientedBoundary) {
  const std::string tool = models_tool();
  if (tool.empty()) GTEST_SKIP() << "tools/occt_models is not built";
  KitScratch scratch("rk_facetter_face_data");
  std::vector<model> models;
  ASSERT_NO_FATAL_FAILURE(write_models(tool, scratch, &models));
  int faces = 0, edges = 0, cuts = 0, refined = 0;
  double worst_point = 0, worst_mid = 0, worst_uv = 0;
  std::string worst_what;
  for (const model &m : models) {
    if (kNotPrepared.count(m.name)) continue;
    SCOPED_TRACE(m.name);
    gco_block block{};
    ASSERT_GT(read_gco_file(m.file.c_str(), &block), 0);
    const auto fails = kValidationFails.find(m.name);
    for (const model_part &part : m.parts) {
      TopTools_IndexedMapOfShape kernel_faces;
      ASSERT_NO_FATAL_FAILURE(read_kernel_faces(part, &kernel_faces));
      for (const auto &[id, mf] : part.faces) {
        if (fails != kValidationFails.end() && fails->second.count(id)) continue;
        const TopoDS_Face face = TopoDS::Face(kernel_faces(mf.index));
        std::vector<TopoDS_Edge> kernel_edges;
        TopTools_IndexedMapOfShape em;
        TopExp::MapShapes(face, TopAbs_EDGE, em);
        for (int i = 1; i <= em.Extent(); ++i) kernel_edges.push_back(TopoDS::Edge(em(i)));
        surface_distance to_surface(BRep_Tool::Surface(face), &face);
        const std::string what = m.name + " face " + std::to_string(id) + " (" + mf.kind + ")";
        gco_block work{nullptr, 0, 0, 6};
        int solid = -1;
        ASSERT_EQ(extract_face_block(&block, id, &work, &solid), 0) << what;
        ASSERT_EQ(prepare_ogl_face(&work, solid), 0) << what;
        int r = -1;
        const std::string log =
            progress_text([&] { r = init_ogl_fsurf_data(&work, solid); }, {&error_switch});
        EXPECT_EQ(r, 0) << what << "\n" << log;
        if (r != 0) {
          free_gco_block(&work);
          continue;
        }
        ++faces;
        const std::vector<int> face_ids = brep_faces(&work, solid);
        stored_data d;
        read_stored_data(&work, solid, face_ids, d);
        for (size_t n = 0; n < d.edges.size(); ++n) {
          ogl_edge_data &e = d.edges[n];
          const gco_edge *ge = static_cast<gco_edge *>(work.slots[d.edge_ids[n]].body);
          e.faces[0] = ge->faces[0], e.faces[1] = ge->nfaces > 1 ? ge->faces[1] : -1;
          const edge_deviation dev = measure_edge(&work, e, kernel_edges, to_surface, &cuts);
          ++edges;
          if (dev.points > worst_point) worst_point = dev.points, worst_what = what;
          worst_mid = std::max(worst_mid, dev.midpoints);
          // The points come at a tenth of the tolerance; a B-spline's
          // distribution may run coarse where its curvature changes quickly
          // (as the grids of such surfaces do).
          const bool spline = work.slots[e.curve].header->type == GCO_PCURVE;
          const double bound = (spline ? 3 : 1) * kTolerance;
          EXPECT_LT(dev.points, 1e-6) << what << " edge " << d.edge_ids[n];
          EXPECT_LT(dev.midpoints, bound)
              << what << " edge " << d.edge_ids[n] << ", " << e.npoints << " points";
          // Every point's uv on each face evaluates onto the edge.
          for (int k = 0; k < 2; ++k) {
            if (e.face_recs[k] < 0) continue;
            const int s = d.faces[e.face_recs[k]].surface;
            std::vector<double> on(3 * e.npoints);
            ASSERT_EQ(
                eval_surface_points(work.slots, s, e.npoints, e.uv + 2 * e.npoints * k, on.data()),
                0);
            std::vector<double> xyz(3 * e.npoints);
            ASSERT_EQ(eval_curve_points(work.slots, e.curve, e.npoints, e.params, 1, xyz.data()),
                      0);
            for (int i = 0; i < e.npoints; ++i) {
              double gap;
              point_distance(on.data() + 3 * i, xyz.data() + 3 * i, &gap);
              worst_uv = std::max(worst_uv, gap);
              EXPECT_LT(gap, kTolerance) << what << " edge " << d.edge_ids[n] << " point " << i;
            }
          }
        }
        for (size_t i = 0; i < d.faces.size(); ++i) {
          ogl_face_data &fr = d.faces[i];
          ASSERT_EQ(
              surface_grid_values(&work, static_cast<int>(i), d.faces.data(), facet_tolerance), 0);
          ogl_boundary b;
          ASSERT_EQ(build_boundary_polygon(&fr, static_cast<int>(i), d.edges.data(), &b), 0)
              << what;
          remove_boundary_self_crossings(&b, fr.edges);
          int factor = 0;
          orient_boundary(&b, &factor);
          // Refined where chords cross grid lines off the surface, it
          // still closes without crossing itself.
          int inserted = 0;
          ASSERT_EQ(refine_boundary_at_grid_lines(&work, &fr, d.edges.data(), &inserted,
                                                  facet_tolerance, &b),
                    0);
          refined += inserted;
          EXPECT_GE(b.npts, 3) << what;
          EXPECT_LE(boundary_area(b), 1e-12) << what << ": runs anticlockwise in (u, v)";
          for (int g = 0; g < b.npts;) {
            int end = g + 1;
            while (end < b.npts && b.marks[end] != -1) ++end;
            const int count = end - g;
            for (int p = 0; p < count; ++p)
              for (int q = p + 2; q < count; ++q) {
                if (p == 0 && q == count - 1) continue;
                const double *P = b.points.data() + 2 * g;
                EXPECT_FALSE(segments_cross(P + 2 * p, P + 2 * ((p + 1) % count), P + 2 * q,
                                            P + 2 * ((q + 1) % count)))
                    << what << ": loop crosses itself at " << p << ", " << q;
              }
            g = end;
          }
        }
        free_gco_block(&work);
      }
    }
    free_gco_block(&block);
  }
  printf("%d boundary points inserted at grid lines\n", refined);
  printf("%d faces, %d edges (%d cutting a face): worst point %.5f (%s), midpoint %.5f, uv %.5f\n",
         faces, edges, cuts, worst_point, worst_what.c_str(), worst_mid, worst_uv);
  EXPECT_GT(faces, 300);
}

// ---- the samples ---------------------------------------------------------------------------

// The psurface as OpenCASCADE's B-spline surface: poles with the origin
// added, weights, and the clamped knot vectors (the stored ones lack an end
// knot at each side).
Handle(Geom_BSplineSurface) to_occt(gco_psurface *ps) {
  if (ps->kind != 'n' && psurface_make_nurbs(ps) != 0) return nullptr;
  const int nu = ps->ncols, nv = ps->nrows;
  TColgp_Array2OfPnt poles(1, nu, 1, nv);
  TColStd_Array2OfReal weights(1, nu, 1, nv);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double *q = ps->rows[j] + 4 * i;
      poles(i + 1, j + 1) =
          gp_Pnt(q[0] + ps->origin[0], q[1] + ps->origin[1], q[2] + ps->origin[2]);
      weights(i + 1, j + 1) = ps->rational ? q[3] : 1.0;
    }
  auto flat_knots = [](const double *k, int n, std::vector<double> &values,
                       std::vector<int> &mults) {
    for (int i = 0; i < n; ++i) {
      if (!values.empty() && std::fabs(k[i] - values.back()) < 1e-12) {
        ++mults.back();
      } else {
        values.push_back(k[i]);
        mults.push_back(1);
      }
    }
    ++mults.front();
    ++mults.back();
  };
  std::vector<double> uk, vk;
  std::vector<int> um, vm;
  flat_knots(ps->uknots, nu + ps->degree_u - 1, uk, um);
  flat_knots(ps->vknots, nv + ps->degree_v - 1, vk, vm);
  TColStd_Array1OfReal ukv(1, static_cast<int>(uk.size())), vkv(1, static_cast<int>(vk.size()));
  TColStd_Array1OfInteger umv(1, static_cast<int>(um.size())), vmv(1, static_cast<int>(vm.size()));
  for (size_t i = 0; i < uk.size(); ++i)
    ukv(static_cast<int>(i) + 1) = uk[i], umv(static_cast<int>(i) + 1) = um[i];
  for (size_t i = 0; i < vk.size(); ++i)
    vkv(static_cast<int>(i) + 1) = vk[i], vmv(static_cast<int>(i) + 1) = vm[i];
  return new Geom_BSplineSurface(poles, weights, ukv, vkv, umv, vmv, ps->degree_u, ps->degree_v);
}

// The surface entity in its exact NURBS form, or null when it has none.
Handle(Geom_BSplineSurface) exact_nurbs(gco_block *block, int id) {
  void *body = block->slots[id].body;
  gco_psurface *ps = nullptr;
  switch (block->slots[id].header->type) {
    case GCO_PSURFACE:
      ps = copy_psurface(reinterpret_cast<gco_psurface **>(&body));
      break;
    case GCO_TCYLINDER:
      if (tcyl_to_psurface(static_cast<gco_tcylinder *>(body), &ps) != 0) ps = nullptr;
      break;
    case GCO_SREVOLUTION:
      if (srev_to_psurface(static_cast<gco_srevolution *>(body), &ps) != 0) ps = nullptr;
      break;
    default:
      if (rsurface_to_psurface(static_cast<gco_rsurface *>(body), &ps) != 0) ps = nullptr;
      break;
  }
  if (!ps) return nullptr;
  Handle(Geom_BSplineSurface) s = to_occt(ps);
  free_psurface(&ps);
  return s;
}

TEST_F(FacetterOnRealModels, TheSamplesArePreparedAndTheirSurfacesFaceted) {
  std::vector<row> rows;
  std::vector<std::string> reported;
  int faces = 0;
  for (const auto &entry :
       std::filesystem::directory_iterator(std::string(KIT_SOURCE_DIR) + "/samples")) {
    const std::string name = entry.path().filename().string();
    if (name.find("_binary") != std::string::npos) continue; // the same models again
    if (entry.path().extension() != ".vwr") continue;        // a STEP file, say
    SCOPED_TRACE(name);
    gco_block block{};
    ASSERT_GT(read_gco_file(entry.path().c_str(), &block), 0);
    for (int id = 0; id < block.count; ++id) {
      const gco_data &slot = block.slots[id];
      if (slot.status < 0 || !slot.header) continue;
      const int type = slot.header->type;
      const std::string what = name + " entity " + std::to_string(id);
      if (type >= GCO_PSURFACE && type <= GCO_RSURFACE) {
        ogl_fsurf fs;
        init_ogl_fsurf(&fs);
        int r = -1;
        const std::string log =
            progress_text([&] { r = facet_ogl_surface(&block, id, &fs); }, {&error_switch});
        ASSERT_EQ(r, 0) << what;
        Handle(Geom_BSplineSurface) exact = exact_nurbs(&block, id);
        if (fs.nfacets == 0) {
          // A surface the facetter cannot grid says so.
          EXPECT_NE(log.find("Failure"), std::string::npos) << what;
          reported.push_back(what + ": " + log.substr(0, log.find('\n')));
        } else {
          ASSERT_FALSE(exact.IsNull()) << what;
          expect_triangles(fs, what);
          rows.push_back(
              {what + " (type " + std::to_string(type) + ")", measure(fs, exact, nullptr), 3});
        }
        free_ogl_fsurf(&fs);
      }
      if (type == GCO_FACE) {
        gco_block work{nullptr, 0, 0, 6};
        int solid = -1;
        if (extract_face_block(&block, id, &work, &solid) != 0) {
          free_gco_block(&work);
          continue; // a face outside any solid, as the features part holds
        }
        int prepared = -1;
        const std::string log = progress_text([&] { prepared = prepare_ogl_face(&work, solid); },
                                              {&error_switch, &warning_switch});
        EXPECT_EQ(prepared, 0) << what << "\n" << log;
        ++faces;
        free_gco_block(&work);
      }
    }
    free_gco_block(&block);
  }
  print_rows(rows);
  for (const std::string &r : reported) printf("not faceted: %s\n", r.c_str());
  printf("%d sample faces prepared\n", faces);
  EXPECT_GT(faces, 40);
  EXPECT_GT(rows.size(), 5u);
  expect_within(rows);
}

} // namespace

// ---- the facet section of the entity file --------------------------------------------------

// One facet block as the file holds it, read back independently of the
// writer: the values after the "RKL OGL " marker of the text form.
struct file_block {
  std::vector<double> points, params;
  struct triangle {
    int v[3];
    int face;
  };
  std::vector<triangle> triangles;
  int facets = 0, other_loops = 0;
};

bool read_facet_section(const std::string &text, std::vector<file_block> *blocks) {
  const size_t at = text.find("RKL OGL ");
  if (at == std::string::npos) return false;
  std::vector<std::string> tokens;
  std::string token;
  for (char c : text.substr(at + 8)) {
    if (c == ',' || c == '\n' || c == '\r' || c == ' ') {
      if (!token.empty()) tokens.push_back(token), token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back(token);
  size_t k = 0;
  auto next = [&](double *v) {
    if (k >= tokens.size()) return false;
    *v = std::stod(tokens[k++]);
    return true;
  };
  double form, count;
  if (!next(&form) || form != 1 || !next(&count)) return false;
  for (int b = 0; b < count; ++b) {
    file_block fb;
    double one, np, nf;
    if (!next(&one) || one != 1 || !next(&np) || !next(&nf)) return false;
    fb.points.resize(3 * np), fb.params.resize(2 * np);
    for (double &x : fb.points)
      if (!next(&x)) return false;
    for (double &x : fb.params)
      if (!next(&x)) return false;
    fb.facets = static_cast<int>(nf);
    for (int f = 0; f < nf; ++f) {
      double normal[3], nloops, face;
      for (double &x : normal)
        if (!next(&x)) return false;
      if (!next(&nloops)) return false;
      std::vector<int> loop;
      int vertices = 0;
      for (int l = 0; l < nloops; ++l) {
        double n;
        if (!next(&n)) return false;
        for (int i = 0; i < n; ++i) {
          double v;
          if (!next(&v)) return false;
          if (l == 0) loop.push_back(static_cast<int>(v));
        }
        vertices += static_cast<int>(n);
      }
      if (!next(&face)) return false;
      if (nloops != 1 || loop.size() != 3) ++fb.other_loops;
      if (loop.size() == 3) fb.triangles.push_back({{loop[0], loop[1], loop[2]}, int(face)});
      for (int i = 0; i < 3 * vertices; ++i) {
        double x;
        if (!next(&x)) return false;
      }
    }
    blocks->push_back(std::move(fb));
  }
  return k == tokens.size();
}

double point_segment_distance(const double *p, const double *a, const double *b) {
  double ab[3], ap[3];
  for (int i = 0; i < 3; ++i) ab[i] = b[i] - a[i], ap[i] = p[i] - a[i];
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  double t = len2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  double d = 0;
  for (int i = 0; i < 3; ++i) d += std::pow(ap[i] - t * ab[i], 2);
  return std::sqrt(d);
}

// The edges of a block's triangles used once: the mesh's open border.
std::vector<std::pair<int, int>> border_edges(const file_block &b) {
  std::map<std::pair<int, int>, int> uses;
  for (const auto &t : b.triangles)
    for (int i = 0; i < 3; ++i) {
      const int a = t.v[i], c = t.v[(i + 1) % 3];
      ++uses[{std::min(a, c), std::max(a, c)}];
    }
  std::vector<std::pair<int, int>> out;
  for (const auto &[e, n] : uses)
    if (n == 1) out.push_back(e);
  return out;
}

// Border segments of the faces of a part in cells of ten tolerances: a
// border point's nearest other-face border within that reach.
struct border_grid {
  struct segment {
    const double *a, *b;
    int face;
  };
  std::map<std::array<long, 3>, std::vector<segment>> cells;
  static std::array<long, 3> cell_of(const double *p) {
    return {std::lround(std::floor(p[0] / (10 * kTolerance))),
            std::lround(std::floor(p[1] / (10 * kTolerance))),
            std::lround(std::floor(p[2] / (10 * kTolerance)))};
  }
  void add(const double *a, const double *b, int face) {
    const std::array<long, 3> ca = cell_of(a), cb = cell_of(b);
    for (long x = std::min(ca[0], cb[0]); x <= std::max(ca[0], cb[0]); ++x)
      for (long y = std::min(ca[1], cb[1]); y <= std::max(ca[1], cb[1]); ++y)
        for (long z = std::min(ca[2], cb[2]); z <= std::max(ca[2], cb[2]); ++z)
          cells[{x, y, z}].push_back({a, b, face});
  }
  double nearest(const double *p, int face) const {
    const std::array<long, 3> c = cell_of(p);
    double best = 1e30;
    for (long x = c[0] - 1; x <= c[0] + 1; ++x)
      for (long y = c[1] - 1; y <= c[1] + 1; ++y)
        for (long z = c[2] - 1; z <= c[2] + 1; ++z) {
          const auto it = cells.find({x, y, z});
          if (it == cells.end()) continue;
          for (const segment &s : it->second) {
            if (s.face == face) continue;
            const double d = point_segment_distance(p, s.a, s.b);
            best = std::min(best, d);
          }
        }
    return best;
  }
};

void measure_gaps(const model_part &part, const std::map<int, const file_block *> &fine,
                  double *worst_gap, int *free_border) {
  border_grid grid;
  std::map<int, std::vector<std::pair<int, int>>> borders;
  for (const auto &[id, mf] : part.faces) {
    const auto it = fine.find(id);
    if (it == fine.end()) continue;
    borders[id] = border_edges(*it->second);
    for (const auto &[a, c] : borders[id])
      grid.add(&it->second->points[3 * a], &it->second->points[3 * c], id);
  }
  for (const auto &[id, edges] : borders) {
    const file_block &b = *fine.at(id);
    for (const auto &[a, c] : edges)
      for (int v : {a, c}) {
        // Far from every other face is a free border of a sheet or an open
        // part; near but not on one is a crack a viewer shows.
        const double nearest = grid.nearest(&b.points[3 * v], id);
        if (nearest > 10 * kTolerance) {
          ++*free_border;
        } else {
          if (nearest > kTolerance && getenv("KIT_FACET_GAPS"))
            printf("face %d point %d (%g %g %g) gap %g\n", id, v, b.points[3 * v],
                   b.points[3 * v + 1], b.points[3 * v + 2], nearest);
          *worst_gap = std::max(*worst_gap, nearest);
        }
      }
  }
}

// Faces without a boundary (a whole sphere without trimming curves): the
// grid facetting takes the face from its boundary, so they get no facets.
const std::map<std::string, std::set<int>> kNoBoundary = {{"sphere_3d", {5}}};

class FacetSectionOnRealModels : public FacetterOnRealModels {
 protected:
  void SetUp() override {
    FacetterOnRealModels::SetUp();
    rk_facetter_install_writer_calls();
    gco_facet_output = 1;
  }
  void TearDown() override {
    gco_facet_output = 0;
    FacetterOnRealModels::TearDown();
  }
};

TEST_F(FacetSectionOnRealModels, EveryFaceIsWrittenClosedAndWithinTheToleranceOfItsSurface) {
  const std::string tool = models_tool();
  if (tool.empty()) GTEST_SKIP() << "tools/occt_models is not built";
  KitScratch scratch("rk_facetter_section");
  std::vector<model> models;
  ASSERT_NO_FATAL_FAILURE(write_models(tool, scratch, &models));
  std::vector<row> rows;
  int faces = 0, failed_faces = 0, free_border = 0;
  double worst_gap = 0;
  // KIT_FACET_MODEL names one model to look at alone.
  const char *only = getenv("KIT_FACET_MODEL");
  for (const model &m : models) {
    if (kNotPrepared.count(m.name) || (only && m.name != only)) continue;
    SCOPED_TRACE(m.name);
    gco_block block{};
    ASSERT_GT(read_gco_file(m.file.c_str(), &block), 0);
    std::vector<file_block> blocks;
    const std::string log = progress_text(
        [&] {
          ASSERT_TRUE(read_facet_section(block_text(&block, scratch.path("facets.vwr")), &blocks));
        },
        {&error_switch});
    // Fine blocks of each face, by the face id their facets carry.
    std::map<int, const file_block *> fine;
    for (size_t k = 0; k < blocks.size(); k += 2) {
      EXPECT_EQ(blocks[k].other_loops, 0) << "every facet a triangle";
      for (const auto &t : blocks[k].triangles) {
        for (int v : t.v) {
          ASSERT_TRUE(v >= 0 && 3 * v < static_cast<int>(blocks[k].points.size()));
        }
      }
      if (!blocks[k].triangles.empty()) fine[blocks[k].triangles[0].face] = &blocks[k];
      if (k + 1 < blocks.size() && !blocks[k].triangles.empty()) {
        EXPECT_LE(blocks[k + 1].triangles.size(), blocks[k].triangles.size()) << "coarse";
      }
    }
    const auto fails = kValidationFails.find(m.name);
    for (const model_part &part : m.parts) {
      TopTools_IndexedMapOfShape kernel_faces;
      ASSERT_NO_FATAL_FAILURE(read_kernel_faces(part, &kernel_faces));
      for (const auto &[id, mf] : part.faces) {
        if (fails != kValidationFails.end() && fails->second.count(id)) continue;
        ++faces;
        const auto it = fine.find(id);
        const auto none = kNoBoundary.find(m.name);
        if (none != kNoBoundary.end() && none->second.count(id)) {
          EXPECT_EQ(it, fine.end()) << m.name << " face " << id << " has facets now: drop its mark";
          continue;
        }
        if (it == fine.end()) {
          ++failed_faces;
          ADD_FAILURE() << m.name << " face " << id << " (" << mf.kind << ") has no facets\n"
                        << log;
          continue;
        }
        const file_block &b = *it->second;
        const TopoDS_Face face = TopoDS::Face(kernel_faces(mf.index));
        surface_distance distance_to(BRep_Tool::Surface(face), &face);
        deviation d;
        for (size_t p = 0; p < b.points.size() / 3; ++p)
          d.points = std::max(d.points, distance_to(&b.points[3 * p], nullptr));
        for (const auto &t : b.triangles) {
          double c[3] = {0, 0, 0};
          for (int v : t.v)
            for (int a = 0; a < 3; ++a) c[a] += b.points[3 * v + a] / 3;
          d.centroids = std::max(d.centroids, distance_to(c, nullptr));
        }
        d.measured = static_cast<int>(b.points.size() / 3);
        rows.push_back(
            {m.name + " face " + std::to_string(id) + " (" + mf.kind + ")", d, bound_of(mf.kind)});
        // The facets cover the face: their area is the face's, within what
        // chords across its curvature take off.
        GProp_GProps props;
        BRepGProp::SurfaceProperties(face, props);
        double area = 0;
        for (const auto &t : b.triangles) {
          const double *p = &b.points[3 * t.v[0]], *q = &b.points[3 * t.v[1]],
                       *r = &b.points[3 * t.v[2]];
          const gp_Vec n = gp_Vec(p[0], p[1], p[2])
                               .Reversed()
                               .Added(gp_Vec(q[0], q[1], q[2]))
                               .Crossed(gp_Vec(r[0] - p[0], r[1] - p[1], r[2] - p[2]));
          area += n.Magnitude() / 2;
        }
        // Chords cut inside a surface curved both ways by up to twice the
        // tolerance: on the small corner spheres that takes a few percent.
        const double share = bound_of(mf.kind) > 1 ? 0.05 : 0.02;
        EXPECT_NEAR(area, props.Mass(), share * props.Mass())
            << m.name << " face " << id << " (" << mf.kind << ")";
      }
      // Closed along shared edges: every border point of a face lies on the
      // border of another face of the part.
      // Borders meet within the chords of their edges: the tolerance, or
      // three for B-spline edges whose distribution runs coarse.
      double gap = 0, bound = 1;
      for (const auto &[id, mf] : part.faces) bound = std::max(bound, bound_of(mf.kind));
      measure_gaps(part, fine, &gap, &free_border);
      EXPECT_LE(gap, (bound == 2 ? 1 : bound) * kTolerance) << m.name << ": gap between faces";
      worst_gap = std::max(worst_gap, gap);
    }
    free_gco_block(&block);
  }
  print_rows(rows);
  printf(
      "%d faces written, %d without facets, largest gap between faces %g, %d free border "
      "points\n",
      faces, failed_faces, worst_gap, free_border);
  for (const row &r : rows) EXPECT_LE(r.d.worst(), r.bound * kTolerance) << r.what;
}

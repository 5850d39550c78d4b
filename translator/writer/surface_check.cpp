// The surface check: how far the written surfaces lie from the source
// system's own facets. Sample points that the solid validation stored on each
// face are projected onto the face's kit surface; their gaps are counted as
// green (within the gap tolerance), red (written to the log) or calculation
// errors (beyond the gap limit), and summed up at the end of the block.
#include <cmath>
#include <cstdio>
#include <string>

#include "kapp.h"
#include "kgl.h"
#include "knrb.h"
#include "kvf.h"
#include "writer_internal.h"

namespace {

// Key of the attributes that surf_check_face reads; each match holds one sample as three doubles.
constexpr int FACET_POINT = 241103;
constexpr const char *SEPARATOR =
    "============================================================================\n";

// The counts of one block, from the opened log to the summary.
struct surf_check_state {
  // Null while no log is open; points are still counted then, only their lines are dropped.
  FILE *log = nullptr;
  int green = 0;
  int red = 0;
  int errors = 0;
  // Raised by red gaps only, so it stays 0 at index 0 when there are none.
  double largest = 0.0;
  int largest_at = 0;
};
// One state serves all functions here, so only one block can be checked at a time.
surf_check_state check;

void reset_counts(void) {
  FILE *log = check.log;
  check = surf_check_state{};
  check.log = log;
}

// The surface point nearest to the sample, a second candidate, and the
// result bits of the search.
int find_surface_point(kglSurface *surface, const double sample[3], double point[3],
                       double second[3]) {
  double uv[2], uv2[2];
  if (surface->type == KGL_SURFACE_NURB && surface->data) {
    auto *nurbs = static_cast<knrbSurface *>(surface->data);
    double seeds[2][2] = {{0, 0}, {0, 0}};
    // The nearest stored sample supplies the start parameters of the search; only the first of the
    // two seeds is passed on.
    knrbSurfaceFindNearestSample(nurbs, sample, seeds);
    return knrbSurfaceFindPoint(nurbs, 0.01, seeds[0], sample, uv, point, uv2, second);
  }
  int result = kglSurfaceFindPoint(surface, nullptr, sample, uv, point, uv2, second);
  // A negative code becomes the single bit 0x1000, which surf_check_point sorts as a bad
  // calculation.
  return result < 0 ? 0x1000 : result;
}

} // namespace

int surf_check_open_log(const char *path) {
  // Closes a log whose block never reached its summary, before the assignment below overwrites the
  // pointer.
  if (check.log) fclose(check.log);
  check = surf_check_state{};
  // The log is named after the progress file; path appears only in the heading.
  std::string name = std::string(progress_file_name) + "_surf_check.log";
  check.log = fopen(name.c_str(), "w");
  if (!check.log) {
    log_warn("Surface check log %s could not be opened\n", name.c_str());
    return 0;
  }
  fprintf(check.log, "%sSURFACE CHECKING STARTING : tol [%g]\n\nFile : [%s]\n\n", SEPARATOR,
          general_options.surface_check_tol, path ? path : "");
  fputs(
      "The following points exceed to tolerance, that is to say the Quix Lens\n"
      "surface deviates futher than the tolerance from a faceted version of the \n"
      "source data.\n\n",
      check.log);
  fputs(SEPARATOR, check.log);
  return 1;
}

int surf_check_summary(void) {
  if (!check.log) {
    reset_counts();
    return 0;
  }
  FILE *log = check.log;
  // The verdict depends on red points alone; calculation errors are listed below but do not change
  // it.
  fprintf(log, "%sSURFACE CHECKING COMPLETE\n\n%s\n", SEPARATOR,
          check.red > 0 ? "PLEASE CHECK : Some Surface check issues"
                        : "SUCCESSFUL : No Surface check issues");
  fprintf(log, "Found [%d] points <= Gap Tol (green points) [%g]\n\n", check.green,
          writer_options.surf_check_gap_tol);
  fprintf(log, "Found [%d] points > Gap Tol  (red   points) [%g]\n\n", check.red,
          writer_options.surf_check_gap_tol);
  fprintf(log, "Found [%d] points > Gap Limit (calc errors) [%g]\n\n", check.errors,
          writer_options.surf_check_gap_limit);
  fprintf(log, "Largest Gap Valid [%g] found at Idx [%d]\n%s", check.largest, check.largest_at,
          SEPARATOR);
  fclose(log);
  // Also clears the pointer just closed, so the next surf_check_open_log does not close it again.
  check = surf_check_state{};
  return 1;
}

// Sorts one distance. With a tolerance of 0.01 and a limit of 1, a gap of 0.005 is green, 0.5 is
// red and 2 gives 0. Both bounds are inclusive, and a NaN gap fails both tests and gives 0. red is
// written only for a red point, so the caller must set it to 0 first.
int surf_check_gap(const double sample[3], const double point[3], int *red, int count_errors) {
  double gap = std::sqrt((sample[0] - point[0]) * (sample[0] - point[0]) +
                         (sample[1] - point[1]) * (sample[1] - point[1]) +
                         (sample[2] - point[2]) * (sample[2] - point[2]));
  if (gap <= writer_options.surf_check_gap_tol) {
    ++check.green;
    return 1;
  }
  if (gap <= writer_options.surf_check_gap_limit) {
    ++check.red;
    if (gap > check.largest) {
      check.largest = gap;
      // Taken after the increment, so it matches the Point Idx of the log line written below.
      check.largest_at = check.red;
    }
    if (check.log)
      fprintf(check.log, "Point Idx [%d] : [%g %g %g]->[%g %g %g] Gap=[%g]\n", check.red, point[0],
              point[1], point[2], sample[0], sample[1], sample[2], gap);
    *red = 1;
    return 1;
  }
  if (count_errors) ++check.errors;
  return 0;
}

// Keeps one pointer, not a stack: each save overwrites the last, so save and restore calls must
// come in pairs and cannot be nested.
void save_current_appearance_qx(kvfFile *file, int save) {
  static kappAppearance *saved = nullptr;
  if (save)
    saved = file->currentAppearance;
  else
    file->currentAppearance = saved;
}

// The two point appearances are looked up in the output file's own
// appearance file, so every output file gets its own.
void select_surf_check_appearance_qx(kvfFile *file, int red) {
  const char *name = red ? "red_surf_check_point" : "green_surf_check_point";
  const float colour[3] = {red ? 0.95f : 0.05f, red ? 0.05f : 0.95f, 0.05f};
  kappMaterial *material = kappMaterialCreate();
  kappAppearance *appearance = material ? kappAppearanceCreate() : nullptr;
  if (!appearance) {
    if (material) kappMaterialFree(material);
    return;
  }
  for (int i = 0; i < 3; ++i) material->ambient[i] = material->diffuse[i] = colour[i];
  kappMaterial *kept = kappFileAddMaterial(file->appearances, material);
  // A different pointer coming back means the file did not take this material, so it is freed here
  // and the returned one is used.
  if (kept != material) kappMaterialFree(material);
  kappAppearanceSetName(appearance, name);
  appearance->material = kept;
  kappAppearance *added = kappFileAddAppearance(file->appearances, appearance);
  if (added != appearance) kappAppearanceFree(appearance);
  // When the file returns null, the current appearance stays and the point is drawn with it.
  if (added) file->currentAppearance = added;
}

void plot_surf_check_point_qx(kvfFile *file, kvfAssembly *node, const double point[3], int red) {
  // Created before the appearance is touched, so a failure here needs no restoring.
  kglDatumPoint *datum = kglDatumPointCreate(point);
  if (!datum) return;
  save_current_appearance_qx(file, 1);
  select_surf_check_appearance_qx(file, red);
  kvfAssemblyAddDatumPoint(file, node, datum);
  save_current_appearance_qx(file, 0);
}

void surf_check_point(kvfFile *file, kvfAssembly *node, const double sample[3],
                      kglSurface *surface) {
  double point[3] = {0, 0, 0}, second[3] = {0, 0, 0};
  int result = find_surface_point(surface, sample, point, second);
  int red = 0;
  const char *line = nullptr;
  bool plot = false;
  // The failure and pole bits are tested first, so a result such as 0x1001 is logged and never
  // measured.
  if (result & (0x1000 | 0x2000)) {
    line = "Surf check - bad calc [%x] surf type [%d] \n";
  } else if (result & (0x20000 | 0x40000)) {
    line = "Surf check - ignore points at Poles [%x] surf type [%d] \n";
  } else if (result & 0x1) {
    plot = surf_check_gap(sample, point, &red, 1) == 1;
  } else if (result & 0x2) {
    // The first candidate is tried without counting an error. Only when it lies beyond the limit
    // is the second measured, so one sample adds at most one calculation error.
    plot = surf_check_gap(sample, point, &red, 0) == 1 || surf_check_gap(sample, second, &red, 1);
  }
  // Reached when candidates were found but none lay within the gap limit; a result without any
  // known bit is not logged.
  if (!line && !plot && (result & 0x3)) line = "Surf check - suspicious cal [%x] surf type [%d] \n";
  if (line) log_debug(line, result, surface->type);
  // Green points are plotted as well as red ones.
  if (plot && general_options.plot_surface_check_errors && file && node)
    plot_surf_check_point_qx(file, node, point, red);
}

int surf_check_face(kvfFile *file, kvfAssembly *node, kglSurface *surface, gco_data *slots,
                    int face) {
  if (!surface || !writer_is_live(slots, face) || !slots[face].attributes) return 0;
  const attribute_list *list = slots[face].attributes;
  for (int i = 0; i < list->count; ++i) {
    const attribute &a = list->items[i];
    // A face may carry several samples, one per attribute; entries of another key or type, or with
    // fewer than three values, are skipped.
    if (a.key != FACET_POINT || a.value_type != 'd' || a.value_count < 3 || !a.values) continue;
    const double sample[3] = {a.values[0].d, a.values[1].d, a.values[2].d};
    log_debug("SURF CHECK : [%g %g %g] on face [%d]\n", sample[0], sample[1], sample[2], face);
    surf_check_point(file, node, sample, surface);
  }
  return 0;
}

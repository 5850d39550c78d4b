// Motion files: the movies of an animated model (keyframes on the instances)
// written as ".fra" files, one per movie, that the viewer imports. The stores
// hold one conversion's movies: they are emptied when a conversion starts its
// motion files, so a worker's second job never writes the first job's
// movies, and any number of movies is kept.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "side_outputs.h"
#include "writer_internal.h"

namespace {

constexpr int kKeyframeKey = 44445;
constexpr int kKeyframeValues = 13;
constexpr int kRootValue = -999;

// The instance tree: under the root the top-level instances, under each
// instance the instances of its component.
// Nodes are made depth first in member order, so the first node made for
// a ditto is its first occurrence in a depth-first search.
struct motion_node {
  int ditto;
  int parent; // index into motion_tree.nodes, -1 for the root
};
struct motion_tree {
  std::vector<motion_node> nodes{{kRootValue, -1}};
  std::unordered_map<int, int> first_node; // ditto to its first node
};

struct motion_frame {
  int key;                  // the time in thousandths, truncated
  std::vector<int> records; // in order of arrival
};

} // namespace

struct motion_model {
  std::string name;
  std::vector<motion_frame> frames; // in order of first appearance
  std::vector<int> record_dittos;   // record number to ditto slot
  std::vector<float> matrices;      // 12 values per record
  std::vector<int> parts;           // distinct animated dittos
};

namespace {

motion_tree ditto_tree;
std::vector<motion_model> models;
double unit_factor = 0;
bool unit_factor_read = false;

// The path of values from a top-level instance down to the ditto's first
// node (empty when the ditto is not in the tree).
std::vector<int> ditto_path(int ditto) {
  std::vector<int> path;
  auto found = ditto_tree.first_node.find(ditto);
  for (int at = found == ditto_tree.first_node.end() ? 0 : found->second; at > 0;
       at = ditto_tree.nodes[static_cast<size_t>(at)].parent)
    path.insert(path.begin(), ditto_tree.nodes[static_cast<size_t>(at)].ditto);
  return path;
}

bool is_live_ditto(gco_block *block, int slot) {
  return gco_live_slot(block, slot, GCO_DITTO) != 0;
}

const gco_detail *detail_of(gco_block *block, int ditto) {
  const gco_ditto *body = static_cast<const gco_ditto *>(block->slots[ditto].body);
  return body ? gco_live_body<gco_detail>(block, body->detail, GCO_DETAIL) : nullptr;
}

// Adds the instances below the ditto, depth first in member order. Each
// ditto is walked once: a later occurrence of it is never the first one a
// path search meets, and a component that holds itself ends the walk.
void walk_ditto(gco_block *block, int ditto, std::vector<bool> &walked) {
  struct step {
    int ditto;
    int next;
  };
  if (walked[static_cast<size_t>(ditto)]) return;
  walked[static_cast<size_t>(ditto)] = true;
  std::vector<step> stack{{ditto, 0}};
  while (!stack.empty()) {
    step &top = stack.back();
    const gco_detail *detail = detail_of(block, top.ditto);
    if (!detail || top.next >= detail->nmembers) {
      stack.pop_back();
      continue;
    }
    int parent = top.ditto;
    int member = detail->members[top.next++];
    if (!is_live_ditto(block, member)) continue;
    add_motion_ditto(parent, member);
    if (walked[static_cast<size_t>(member)]) continue;
    walked[static_cast<size_t>(member)] = true;
    stack.push_back({member, 0});
  }
}

bool is_keyframe(const attribute &a) {
  return a.key == kKeyframeKey && a.value_type == 'd' && a.value_count == kKeyframeValues &&
         a.values;
}

void keyframes_of_block(gco_block *block) {
  for (int slot = 0; slot < block->count; ++slot) {
    if (!is_live_ditto(block, slot)) continue;
    const attribute_list *list = block->slots[slot].attributes;
    for (int i = 0; list && i < list->count; ++i) {
      const attribute &a = list->items[i];
      if (!is_keyframe(a)) continue;
      double values[12];
      for (int k = 0; k < 12; ++k) values[k] = a.values[k + 1].d;
      add_motion_frame(slot, a.values[0].d, values, a.name);
    }
  }
}

void write_values(FILE *out, const float *values, double divisor) {
  fprintf(out, "%-15f %-15f %-15f\n", values[0] / divisor, values[1] / divisor,
          values[2] / divisor);
}

const char *first_set(std::initializer_list<const char *> names) {
  for (const char *name : names) {
    const char *value = getenv(name);
    if (value && *value) return value;
  }
  return nullptr;
}

double named_unit(const char *value) {
  struct unit {
    const char *upper, *lower;
    double factor;
  };
  static const unit units[] = {{"M", "m", 1000},
                               {"CM", "cm", 10},
                               {"INCH", "inch", 25.4},
                               {"FEET", "feet", 304.8},
                               {"YARD", "yard", 914.4}};
  for (const unit &u : units)
    if (strcmp(value, u.upper) == 0 || strcmp(value, u.lower) == 0) return u.factor;
  return atoi(value);
}

} // namespace

void reset_motion_stores(void) {
  ditto_tree = motion_tree();
  models.clear();
  unit_factor_read = false;
}

void add_motion_ditto(int parent, int ditto) {
  if (!writer_options.write_animations) return;
  int at = 0;
  if (parent >= 0) {
    auto found = ditto_tree.first_node.find(parent);
    if (found == ditto_tree.first_node.end()) return;
    at = found->second;
  }
  int index = static_cast<int>(ditto_tree.nodes.size());
  ditto_tree.nodes.push_back({ditto, at});
  ditto_tree.first_node.emplace(ditto, index);
}

void build_motion_ditto_tree(gco_block *block, int ditto) {
  if (!writer_options.write_animations || !block) return;
  std::vector<bool> walked(static_cast<size_t>(block->count), false);
  if (ditto >= 0) {
    if (is_live_ditto(block, ditto)) walk_ditto(block, ditto, walked);
    return;
  }
  for (int slot = 0; slot < block->count; ++slot) {
    if (!is_live_ditto(block, slot) || block->slots[slot].header->dependency != 'n') continue;
    add_motion_ditto(-1, slot);
    walk_ditto(block, slot, walked);
  }
}

motion_model *find_or_add_motion_model(const char *movie) {
  if (!writer_options.write_animations) return nullptr;
  std::string name = movie ? movie : "_";
  for (motion_model &model : models)
    if (model.name == name) return &model;
  models.push_back(motion_model{name, {}, {}, {}, {}});
  return &models.back();
}

void add_frame_record(motion_model *model, int ditto, double time, const double values[12]) {
  if (!writer_options.write_animations || !model || !values) return;
  int record = static_cast<int>(model->record_dittos.size());
  model->record_dittos.push_back(ditto);
  for (int k = 0; k < 12; ++k) model->matrices.push_back(static_cast<float>(values[k]));
  double scaled = std::trunc(time * 1000);
  int key = std::isfinite(scaled) && std::fabs(scaled) < 2e9 ? static_cast<int>(scaled) : 0;
  motion_frame *frame = nullptr;
  for (motion_frame &f : model->frames)
    if (f.key == key) frame = &f;
  if (!frame) {
    model->frames.push_back({key, {}});
    frame = &model->frames.back();
  }
  frame->records.push_back(record);
  bool known = false;
  for (int part : model->parts) known = known || part == ditto;
  if (!known) model->parts.push_back(ditto);
}

void add_motion_frame(int ditto, double time, const double values[12], const char *movie) {
  add_frame_record(find_or_add_motion_model(movie), ditto, time, values);
}

double get_fra_unit_factor(void) {
  if (unit_factor_read) return unit_factor;
  unit_factor_read = true;
  const char *value = getenv("RK_MOTION_FILE_UNIT");
  unit_factor = value ? named_unit(value) : 1.0;
  if (unit_factor < 0.001) {
    log_warn("FRA file unit factor [%g] - invalid and ignored\n", unit_factor);
    unit_factor = 1.0;
  }
  log_info("FRA file unit factor = %g\n", unit_factor);
  return unit_factor;
}

void write_fra_file(const motion_model *model, const char *path, const char *model_name) {
  if (!writer_options.write_animations || !model || !path) return;
  FILE *out = fopen(path, "w");
  if (!out) return;
  fprintf(out, "Model: %s\n", model_name ? model_name : "");
  fprintf(out, "Number of parts: %d\n", static_cast<int>(model->parts.size()));
  fprintf(out, "Number of frames: %d\n", static_cast<int>(model->frames.size()));
  double factor = get_fra_unit_factor();
  for (size_t i = 0; i < model->frames.size(); ++i) {
    fprintf(out, "Frame %d\n", static_cast<int>(i));
    for (int record : model->frames[i].records) {
      std::vector<int> path_values = ditto_path(model->record_dittos[static_cast<size_t>(record)]);
      fprintf(out, "Part: %d ( ", static_cast<int>(path_values.size()));
      for (int value : path_values) fprintf(out, "%d ", value);
      fprintf(out, ")\n");
      const float *m = &model->matrices[static_cast<size_t>(record) * 12];
      for (int row = 0; row < 3; ++row) write_values(out, m + 3 * row, 1.0);
      write_values(out, m + 9, factor);
    }
  }
  fclose(out);
}

void get_fra_file_name(const char *base, const char *model_name) {
  if (!writer_options.write_animations || !base) return;
  for (const motion_model &model : models) {
    std::string path = model.name.empty() ? std::string(base) + ".fra"
                                          : std::string(base) + "_" + model.name + ".fra";
    write_fra_file(&model, path.c_str(), model_name);
  }
}

std::string get_motion_model_name(void) {
  const std::string &input = alt_file_state.input_path;
  if (input.empty()) {
    log_warn("Motion File : Input file name not known\n");
    return "model_name_needed_here";
  }
  size_t cut = input.find_last_of('\\');
  if (cut == std::string::npos) cut = input.find_last_of('/');
  std::string name = cut == std::string::npos ? input : input.substr(cut + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string get_motion_temp_dir(void) {
  const char *value = first_set({"RK_TEMP_DIR", "RKC_TEMP_DIR", "TEMP", "TMP"});
  return value ? value : "/tmp";
}

void put_motion_file(gco_block *block, const char *directory, const char *name) {
  if (!writer_options.write_animations) return;
  log_info("Animation (Movie) write started\n");
  if (root_file_type == 2 && current_file_type != 2) {
    log_info("Animation - min mem mode - skip fra file at this level\n");
    return;
  }
  reset_motion_stores();
  if (!block) return;
  build_motion_ditto_tree(block, -1);
  keyframes_of_block(block);
  std::string d = directory && *directory ? directory : "";
  if (d.empty()) {
    d = get_motion_temp_dir();
    log_warn("Motion file path not found - defaulted to [%s]\n", d.c_str());
  }
  std::string n = name && *name ? name : "";
  if (n.empty()) {
    n = "rk_default_motion_name";
    log_warn("Motion file name not found - defaulted to [%s]\n", n.c_str());
  }
  std::string model_name = get_motion_model_name();
  std::string base = d + RK_DIR_SEPARATOR + n;
  log_info("Create Motion File [%s] model [%s]\n", base.c_str(), model_name.c_str());
  get_fra_file_name(base.c_str(), model_name.c_str());
}

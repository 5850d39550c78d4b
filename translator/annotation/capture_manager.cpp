// The assembly capture manager: which instances, details, annotations and
// captures an assembly holds, and from them the captures each detail shows
// and the depth-first levels of the instance tree. Every list is kept by id
// and indexed once, so a query never splits or scans the tables again.
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rk_annotation.h"
#include "rk_containers.h"
#include "rk_shell.h"

namespace {

// Read again on each call, so the option should be settled before the first add: calls made while
// captures are disabled leave the tables as they are.
bool captures_off() { return writer_options.disable_captures != 0; }

bool holds(const std::vector<int> &list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Used for log lines: 3 and 5 give "3,5", and an empty list gives an empty text.
std::string joined(const std::vector<int> &list) {
  std::string text;
  for (int v : list) text += (text.empty() ? "" : ",") + std::to_string(v);
  return text;
}

} // namespace

// Used in three steps: the add calls fill the tables, build derives the detail captures and the
// levels, and the queries read them. build appends to its results without clearing them, so each
// assembly needs a reset before its data is added and a single build afterwards.
class AssemblyCaptureManager {
 public:
  AssemblyCaptureManager() = default;
  ~AssemblyCaptureManager() = default;

  void addDittoChild(int ditto, int child) {
    auto found = dittoChildren.find(ditto);
    // A child of -1 records a ditto without children. emplace leaves an existing list alone, so a
    // -1 that arrives after real children changes nothing. Repeated children are dropped, which
    // keeps the level walk from listing them twice under one parent.
    if (found == dittoChildren.end() || child == -1) {
      dittoChildren.emplace(ditto, std::vector<int>{child});
      return;
    }
    if (!holds(found->second, child)) found->second.push_back(child);
  }
  void addDittoDetail(int ditto, int detail) { dittoDetails.emplace_back(ditto, detail); }
  void addDetailPmi(int detail, int annotation) { detailPmis[detail].push_back(annotation); }
  void addCapturePmi(int capture, int annotation) { capturePmis[capture].push_back(annotation); }
  void addDetailCapture(int detail, int capture) { detailCaptures[detail].push_back(capture); }
  void addCaptureDetail(int capture, int detail) { captureDetails.emplace_back(capture, detail); }
  void addRootDitto(int ditto) { rootDittos.push_back(ditto); }
  void addRootCapture(int capture) { rootCaptures.push_back(capture); }

  // The first pair added for a capture wins. No match gives 0 here, but -1 in getDittoDetail, so
  // the two results can't be tested alike.
  int getCaptureDetail(int capture) const {
    for (const auto &[c, d] : captureDetails)
      if (c == capture) return d;
    return 0;
  }
  int getDittoDetail(int ditto) const {
    for (const auto &[t, d] : dittoDetails)
      if (t == ditto) return d;
    return -1;
  }
  // Counts two per level entry, because callers step through positions by two: three entries give
  // 6, with valid positions 0, 2 and 4.
  int getLevelCount() const { return static_cast<int>(2 * levels.size()); }
  int getLevelDitto(int position, int *level, int *ditto) const {
    // Odd positions are refused as well as those out of range, and the outputs are then left
    // untouched.
    if (position < 0 || position % 2 != 0 || position >= getLevelCount() - 1) return 0;
    *level = levels[static_cast<size_t>(position / 2)].first;
    *ditto = levels[static_cast<size_t>(position / 2)].second;
    return 1;
  }
  int getRootCaptureCount() const { return static_cast<int>(rootCaptures.size()); }
  int getRootCapture(int i, int *capture) const {
    if (i < 0 || i >= getRootCaptureCount()) return 0;
    *capture = rootCaptures[static_cast<size_t>(i)];
    return 1;
  }
  // The distinct captures of the ditto's detail, added to the list; their number.
  int getDittoCaptures(int ditto, Generic_UInt_List *list) const {
    // detailCaptures may hold a capture several times, once for each annotation, so duplicates are
    // dropped here: 5, 5, 8 adds 5 and 8 and returns 2. Values already in the caller's list are
    // neither added nor counted.
    int added = 0;
    auto found = detailCaptures.find(getDittoDetail(ditto));
    if (found == detailCaptures.end()) return 0;
    for (int capture : found->second) {
      const auto value = static_cast<uint32_t>(capture);
      if (list->contains(value)) continue;
      list->addTo(value);
      ++added;
    }
    return added;
  }
  int getCapturePmis(int capture, Generic_UInt_List *list) const {
    return copy_into(capturePmis, capture, list);
  }
  int getDetailPmis(int detail, Generic_UInt_List *list) const {
    return copy_into(detailPmis, detail, list);
  }

  // The first two steps don't depend on each other, but the dump has to come last to show their
  // results.
  void build() {
    storeDetailCaptures();
    buildLevels();
    dump();
  }
  // A detail shows every capture that shows one of its annotations, once per
  // annotation; the captures of an annotation are looked up in an index made
  // once, not by walking every capture's list for every annotation.
  void storeDetailCaptures() {
    std::map<int, std::vector<int>> byAnnotation;
    for (const auto &[capture, list] : capturePmis)
      for (int annotation : list) {
        std::vector<int> &captures = byAnnotation[annotation];
        // Comparing with the last entry is enough to drop repeats, since all annotations of one
        // capture are handled before the next capture begins. A capture that lists annotation 9
        // twice is entered once for 9.
        if (captures.empty() || captures.back() != capture) captures.push_back(capture);
      }
    for (const auto &[detail, list] : detailPmis) {
      log_debug("\t--- Details [%d] PMI [%s]\n", detail, joined(list).c_str());
      for (int annotation : list) {
        auto found = byAnnotation.find(annotation);
        if (found == byAnnotation.end()) continue;
        // If annotations 9 and 10 of detail 2 are both shown by capture 5, detail 2 receives 5
        // twice; getDittoCaptures removes the repeat.
        for (int capture : found->second) {
          log_debug("\t\t\t--- STORE DETAIL [%d] CAP [%d]\n", detail, capture);
          addDetailCapture(detail, capture);
        }
      }
    }
  }
  // Roots are level 1 and each starts a path of its own. Root 1 with children 2 and 3, where 2 has
  // child 4, gives the pairs (1,1), (2,2), (3,4), (2,3), so a ditto's descendants follow it
  // directly.
  void buildLevels() {
    for (int root : rootDittos) {
      levels.emplace_back(1, root);
      std::vector<int> path{root};
      addLevels(2, root, path);
    }
  }
  // The manager outlives a single assembly, so whatever is not cleared here would be mixed into
  // the next one. A new table has to be added to this list.
  void reset() {
    log_info("Assembly Capture Manager : reset ...\n");
    dittoChildren.clear();
    detailPmis.clear();
    capturePmis.clear();
    detailCaptures.clear();
    dittoDetails.clear();
    levels.clear();
    rootDittos.clear();
    rootCaptures.clear();
    captureDetails.clear();
  }
  void dump() const {
    // Leaves early so that the joined texts are not built when nothing would be logged.
    if (!info_switch) return;
    log_info("------------ Assembly Capture Data Manager Data -----------------\n");
    for (const auto &[ditto, list] : dittoChildren)
      log_info("ditto [%d] has children [%s] \n", ditto, joined(list).c_str());
    for (const auto &[detail, list] : detailCaptures)
      log_info("detail [%d] has captures [%s] \n", detail, joined(list).c_str());
    for (const auto &[level, ditto] : levels) log_info("level [%d] ditto [%d]\n", level, ditto);
    for (const auto &[ditto, detail] : dittoDetails)
      log_info("ditto [%d] --> detail [%d]\n", ditto, detail);
    for (int ditto : rootDittos) log_info("root ditto [%d]\n", ditto);
    for (int capture : rootCaptures) log_info("root level captures [%d]\n", capture);
    for (const auto &[capture, detail] : captureDetails)
      log_info("Capture [%d] -- Detail [%d]\n", capture, detail);
    log_info("%s\n", std::string(65, '-').c_str());
  }

 private:
  // Appends to the caller's list without clearing it and keeps duplicates; the result is the
  // number of values added by this call.
  static int copy_into(const std::map<int, std::vector<int>> &table, int key,
                       Generic_UInt_List *list) {
    auto found = table.find(key);
    if (found == table.end()) return 0;
    for (int v : found->second) list->addTo(static_cast<uint32_t>(v));
    return static_cast<int>(found->second.size());
  }
  // The children of the ditto, depth first. A ditto already on the path
  // (children lists that lead back to it) is not entered again.
  void addLevels(int depth, int ditto, std::vector<int> &path) {
    auto found = dittoChildren.find(ditto);
    if (found == dittoChildren.end()) return;
    const std::vector<int> &children = found->second;
    // A lone -1 is the mark for no children set by addDittoChild, not an instance, so it gets no
    // level entry.
    if (children.size() == 1 && children[0] == -1) return;
    for (int child : children) {
      // The path holds only the ancestors of the current ditto. An instance reached through two
      // different parents is therefore listed under both, and only a real loop is cut.
      if (holds(path, child)) {
        log_warn("Capture levels: instance %d holds itself; the level walk stops there\n", child);
        continue;
      }
      levels.emplace_back(depth, child);
      // The child stays on the path only while its own children are walked; left there, it would
      // make a sibling branch that holds it look like a loop.
      path.push_back(child);
      addLevels(depth + 1, child, path);
      path.pop_back();
    }
  }

  // Ordered maps, so building and dumping go through the ids in ascending order and give the same
  // result for the same input.
  std::map<int, std::vector<int>> dittoChildren;
  std::map<int, std::vector<int>> detailPmis;
  std::map<int, std::vector<int>> capturePmis;
  std::map<int, std::vector<int>> detailCaptures;
  std::vector<std::pair<int, int>> dittoDetails;
  // Pairs of level and ditto in depth-first order; getLevelDitto relies on that order to hand out
  // the tree.
  std::vector<std::pair<int, int>> levels;
  std::vector<int> rootDittos;
  std::vector<int> rootCaptures;
  std::vector<std::pair<int, int>> captureDetails;
};

// Created on the first call and kept until the program ends. Callers share this one object and
// must not delete it.
AssemblyCaptureManager *capture_manager_instance(void) {
  static AssemblyCaptureManager manager;
  return &manager;
}

void capture_manager_add_root_ditto(int ditto) {
  if (!captures_off()) capture_manager_instance()->addRootDitto(ditto);
}
void capture_manager_add_root_capture(int capture) {
  if (!captures_off()) capture_manager_instance()->addRootCapture(capture);
}
void capture_manager_add_ditto_child(int ditto, int child) {
  if (!captures_off()) capture_manager_instance()->addDittoChild(ditto, child);
}
void capture_manager_add_ditto_detail(int ditto, int detail) {
  if (!captures_off()) capture_manager_instance()->addDittoDetail(ditto, detail);
}
void capture_manager_add_detail_pmi(int detail, int annotation) {
  if (!captures_off()) capture_manager_instance()->addDetailPmi(detail, annotation);
}
void capture_manager_add_capture_pmi(int capture, int annotation) {
  if (!captures_off()) capture_manager_instance()->addCapturePmi(capture, annotation);
}
void capture_manager_add_capture_detail(int capture, int detail) {
  if (!captures_off()) capture_manager_instance()->addCaptureDetail(capture, detail);
}
// Call once all add functions have run: annotations and children added later don't reach the
// derived captures and levels.
void capture_manager_build(void) {
  if (!captures_off()) capture_manager_instance()->build();
}
void capture_manager_reset(void) {
  if (!captures_off()) capture_manager_instance()->reset();
}
void capture_manager_dump(void) {
  if (!captures_off()) capture_manager_instance()->dump();
}
// 0 stands both for captures being disabled and for a capture without a recorded detail.
int capture_manager_get_capture_detail(int capture) {
  return captures_off() ? 0 : capture_manager_instance()->getCaptureDetail(capture);
}
int capture_manager_level_count(void) {
  return captures_off() ? 0 : capture_manager_instance()->getLevelCount();
}
int capture_manager_get_level_ditto(int position, int *level, int *ditto) {
  return captures_off() ? 0 : capture_manager_instance()->getLevelDitto(position, level, ditto);
}
int capture_manager_root_capture_count(void) {
  return captures_off() ? 0 : capture_manager_instance()->getRootCaptureCount();
}
int capture_manager_get_root_capture(int i, int *capture) {
  return captures_off() ? 0 : capture_manager_instance()->getRootCapture(i, capture);
}
// The number of distinct captures, and so the upper bound for i in
// capture_manager_get_ditto_capture.
int capture_manager_ditto_capture_count(int ditto) {
  if (captures_off()) return 0;
  Generic_UInt_List list;
  return capture_manager_instance()->getDittoCaptures(ditto, &list);
}
// Collects the list anew on each call, so a loop over all captures repeats that work for every i.
// An index out of range gives -1, while disabled captures give 0.
int capture_manager_get_ditto_capture(int ditto, int i) {
  if (captures_off()) return 0;
  Generic_UInt_List list;
  const int n = capture_manager_instance()->getDittoCaptures(ditto, &list);
  return i >= 0 && i < n ? static_cast<int>(list.getValue(static_cast<unsigned>(i))) : -1;
}

// The annotation visibility manager: what the markup writers learn about
// views and annotations (view prefixes and names, which annotations each
// view shows, leader marks, box centres) kept until the block's views are
// written. (The line attribute readers of an entity are the writer's.)
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rk_annotation.h"
#include "rk_shell.h"

namespace {

// When this is true the view setters and pmi_visibility_reset return without touching the manager.
// Leader marks and box centres do not ask it and are recorded either way.
bool captures_off() { return writer_options.disable_captures != 0; }

} // namespace

// The view tables are kept by view id, each list indexed once; the box
// centres keep the single precision of their records.
class PMIVisibilityManager {
 public:
  PMIVisibilityManager() = default;
  // The shared instance is a function static, so this runs at program exit, and log_info, which
  // reset calls, must still work then.
  ~PMIVisibilityManager() { reset(); }

  // emplace keeps the first prefix given for a view; a later one is dropped until reset. The
  // prefix must not be null, which pmi_visibility_set_view_prefix checks.
  void setViewPrefix(int view, const char *prefix) { prefixes.emplace(view, prefix); }
  // The first name stays here too. A null name is stored as an empty text, so getViewName then
  // returns "" and not null.
  void setViewName(const char *name, int view) { names.emplace(view, name ? name : ""); }
  void addViewPmi(int annotation, int view) {
    auto found = views.find(view);
    // A new view starts its list with this annotation, -1 included. For a view already known -1
    // changes nothing, because emplace does not replace an entry: after 5, -1, 7 the list is 5, 7.
    if (found == views.end() || annotation == -1) {
      views.emplace(view, std::vector<int>{annotation});
      return;
    }
    std::vector<int> &list = found->second;
    for (int a : list)
      if (a == annotation) return;
    list.push_back(annotation);
  }
  void markLeader(int annotation) {
    if (!hasLeader(annotation)) leaders.push_back(annotation);
  }
  int hasLeader(int annotation) const {
    for (int a : leaders)
      if (a == annotation) return 1;
    return 0;
  }
  void setBoxCentre(int annotation, double x, double y, double z) {
    // The id travels as a float in slot 0 and is cast back for the lookup. Records are appended
    // without a duplicate check, so getBoxCentre returns the first one for an id.
    centres.push_back({static_cast<float>(annotation), static_cast<float>(x), static_cast<float>(y),
                       static_cast<float>(z)});
  }
  // The outputs are written only on a match; when 0 is returned the caller's values stay as they
  // were.
  int getBoxCentre(int annotation, double *x, double *y, double *z) const {
    for (const auto &r : centres)
      if (static_cast<int>(r[0]) == annotation) {
        *x = r[1];
        *y = r[2];
        *z = r[3];
        return 1;
      }
    return 0;
  }
  // -1 means an unknown view. A known view has at least one entry, since addViewPmi creates each
  // list with one.
  int getViewPmiCount(int view) const {
    auto found = views.find(view);
    return found == views.end() ? -1 : static_cast<int>(found->second.size());
  }
  int getViewPmi(int view, int i) const {
    auto found = views.find(view);
    if (found == views.end() || i < 0 || i >= static_cast<int>(found->second.size())) return -1;
    return found->second[static_cast<size_t>(i)];
  }
  // The text belongs to the table, so the pointer is valid until reset.
  const char *getViewPrefix(int view) const {
    auto found = prefixes.find(view);
    return found == prefixes.end() ? nullptr : found->second.c_str();
  }
  const char *getViewName(int view) const {
    auto found = names.find(view);
    return found == names.end() ? nullptr : found->second.c_str();
  }
  // The value stored under the key in the view names table, as an integer;
  // -1 for a key that is not there.
  int getViewId(const char *key) const {
    if (!key) return -1;
    char *end = nullptr;
    const long view = std::strtol(key, &end, 10);
    // The whole key must be a number: "12a" and an empty text give -1. With the name "7" stored
    // for view 3, the key "3" gives 7; a name that does not start with a number gives 0.
    if (end == key || *end) return -1;
    auto found = names.find(static_cast<int>(view));
    return found == names.end() ? -1 : std::atoi(found->second.c_str());
  }
  void reset() {
    log_info("PMI Visibility Manager : reset ...\n");
    prefixes.clear();
    views.clear();
    names.clear();
    leaders.clear();
    centres.clear();
  }
  void dump() const {
    if (!info_switch) return;
    log_info("-------------- PMI Visibility Data Manager Data -------------------\n");
    for (const auto &[view, list] : views) {
      std::string ids;
      for (int a : list) ids += (ids.empty() ? "" : ",") + std::to_string(a);
      log_info("View 3D [%d] has PMI ent [%s] \n", view, ids.c_str());
    }
    for (const auto &[view, name] : names)
      log_info("View 3D Id [%d] Name [%s] \n", view, name.c_str());
    log_info("-------------------------------------------------------------------\n");
  }

 private:
  std::vector<int> leaders;
  std::map<int, std::string> prefixes;
  std::map<int, std::vector<int>> views;
  std::map<int, std::string> names;
  std::vector<std::array<float, 4>> centres;
};

// The manager is built on the first call and shared by the functions below; callers must not
// delete it.
PMIVisibilityManager *pmi_visibility_instance(void) {
  static PMIVisibilityManager manager;
  return &manager;
}

void pmi_visibility_set_view_prefix(int view, const char *prefix) {
  if (captures_off() || !prefix) return;
  pmi_visibility_instance()->setViewPrefix(view, prefix);
}

void pmi_visibility_set_view_name(const char *name, int view) {
  if (!captures_off()) pmi_visibility_instance()->setViewName(name, view);
}

void pmi_visibility_add_view_pmi(int annotation, int view) {
  if (!captures_off()) pmi_visibility_instance()->addViewPmi(annotation, view);
}

void pmi_visibility_add_capture_pmi(int annotation, const char *capture) {
  if (captures_off() || !capture) return;
  // The view id is the number after the last underscore: "A_3D_12" gives view 12. A capture
  // without an underscore is ignored, and a tail that is not a number gives view 0.
  const char *last = std::strrchr(capture, '_');
  if (!last) return;
  pmi_visibility_instance()->addViewPmi(annotation, std::atoi(last + 1));
}

void pmi_visibility_mark_leader(int annotation) {
  pmi_visibility_instance()->markLeader(annotation);
}

int pmi_visibility_has_leader(int annotation) {
  return pmi_visibility_instance()->hasLeader(annotation);
}

void pmi_visibility_set_box_centre(int annotation, double x, double y, double z) {
  pmi_visibility_instance()->setBoxCentre(annotation, x, y, z);
}

int pmi_visibility_get_box_centre(int annotation, double *x, double *y, double *z) {
  return pmi_visibility_instance()->getBoxCentre(annotation, x, y, z);
}

int pmi_visibility_view_pmi_count(int view) {
  return pmi_visibility_instance()->getViewPmiCount(view);
}

int pmi_visibility_get_view_pmi(int view, int i) {
  return pmi_visibility_instance()->getViewPmi(view, i);
}

const char *pmi_visibility_get_view_prefix(int view) {
  return pmi_visibility_instance()->getViewPrefix(view);
}

const char *pmi_visibility_get_view_name(int view) {
  return pmi_visibility_instance()->getViewName(view);
}

int pmi_visibility_get_view_id(const char *key) {
  return pmi_visibility_instance()->getViewId(key);
}

void pmi_visibility_reset(void) {
  if (!captures_off()) pmi_visibility_instance()->reset();
}

void pmi_visibility_dump(void) { pmi_visibility_instance()->dump(); }

// The capture list of the annotation and view writer.
#include "rk_captures.h"

#include "rk_shell.h"

Captures_Data::capture *Captures_Data::find(int i) const {
  return i >= 0 && i < getCount() ? captures[static_cast<size_t>(i)].get() : nullptr;
}

Captures_Data::capture *Captures_Data::at(int i) const {
  capture *c = find(i);
  if (!c) print_console("Capture %d not found ...\n", i);
  return c;
}

int Captures_Data::addCapture(const char *name) {
  auto c = std::make_unique<capture>();
  c->named = name != nullptr;
  if (name) c->name = name;
  captures.push_back(std::move(c));
  return getCount() - 1;
}

int Captures_Data::set_vector(int i, int k, double x, double y, double z) {
  capture *c = at(i);
  if (!c) return -1;
  c->vectors[k][0] = x;
  c->vectors[k][1] = y;
  c->vectors[k][2] = z;
  return 0;
}

int Captures_Data::setDirection(int i, double x, double y, double z) {
  return set_vector(i, DIRECTION, x, y, z);
}

int Captures_Data::setOrigin(int i, double x, double y, double z) {
  return set_vector(i, ORIGIN, x, y, z);
}

int Captures_Data::setTarget(int i, double x, double y, double z) {
  return set_vector(i, TARGET, x, y, z);
}

int Captures_Data::setViewNormal(int i, double x, double y, double z) {
  return set_vector(i, VIEW_NORMAL, x, y, z);
}

int Captures_Data::setViewOrigin(int i, double x, double y, double z) {
  if (set_vector(i, VIEW_ORIGIN, x, y, z) != 0) return -1;
  captures[static_cast<size_t>(i)]->has_view = 1;
  return 0;
}

int Captures_Data::setQuaternion(int i, double x, double y, double z, double w) {
  if (set_vector(i, QUATERNION, x, y, z) != 0) return -1;
  captures[static_cast<size_t>(i)]->vectors[QUATERNION][3] = w;
  return 0;
}

int Captures_Data::setId(int i, int id) {
  capture *c = at(i);
  return c ? (c->id = id, 0) : -1;
}

int Captures_Data::getId(int i) const {
  const capture *c = at(i);
  return c ? c->id : -1;
}

int Captures_Data::setTag(int i, int tag) {
  capture *c = at(i);
  return c ? (c->tag = tag, 0) : -1;
}

int Captures_Data::getTag(int i) const {
  const capture *c = at(i);
  return c ? c->tag : -1;
}

int Captures_Data::addAnnotation(int i, const char *name) {
  capture *c = at(i);
  if (!c) return -1;
  c->annotations.emplace_back(name ? name : "");
  return 0;
}

const char *Captures_Data::getName(int i) const {
  const capture *c = find(i);
  return c && c->named ? c->name.c_str() : nullptr;
}

int Captures_Data::hasView(int i) const {
  const capture *c = find(i);
  return c ? c->has_view : 0;
}

double *Captures_Data::getVector(int i, int k) {
  capture *c = find(i);
  return c && k >= 0 && k <= VIEW_NORMAL ? c->vectors[k] : nullptr;
}

int Captures_Data::matching(const char *name, int mode, int *out, bool tags) const {
  int n = 0;
  for (int i = 0; name && i < getCount(); ++i) {
    const capture &c = *captures[static_cast<size_t>(i)];
    for (const std::string &a : c.annotations)
      if (a == name) {
        if (mode != 1 && out) out[n] = tags ? c.tag : i;
        ++n;
        break;
      }
  }
  return n;
}

int Captures_Data::findWithAnnotation(const char *name, int mode, int *out) const {
  return matching(name, mode, out, false);
}

int Captures_Data::findTagsWithAnnotation(const char *name, int mode, int *out) const {
  return matching(name, mode, out, true);
}

void Captures_Data::printNames() const {
  for (const auto &c : captures) print_console("%s  \n", c->named ? c->name.c_str() : " *0 ");
}

void Captures_Data::scale(double factor) {
  for (auto &c : captures)
    for (int k : {ORIGIN, TARGET, VIEW_ORIGIN}) {
      if (k == VIEW_ORIGIN && !c->has_view) continue;
      for (int j = 0; j < 3; ++j) c->vectors[k][j] *= factor;
    }
}

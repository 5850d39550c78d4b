// The list of capture views (saved views of the CAD model) that the
// annotation and view writer collects while it writes a model: per view its
// name, entity id, camera vectors, optional view plane and the names of the
// annotations it shows. Indices count from 0 in order of addition; an index
// out of range gives "Capture %d not found ...\n" on the console and -1 from
// the setters, getId, getTag and addAnnotation, and none, 0 or -1 from the
// other getters.
#pragma once

#include <memory>
#include <string>
#include <vector>

class Captures_Data {
 public:
  // Vector numbers of getVector.
  enum { DIRECTION = 0, QUATERNION = 1, TARGET = 2, ORIGIN = 3, VIEW_ORIGIN = 4, VIEW_NORMAL = 5 };

  Captures_Data() = default;
  ~Captures_Data() = default;
  Captures_Data(const Captures_Data &) = delete;
  Captures_Data &operator=(const Captures_Data &) = delete;

  // Appends a capture with a copy of the name (null: none); its index, or -1
  // when no memory is left for it.
  int addCapture(const char *name);
  int setDirection(int i, double x, double y, double z);
  int setOrigin(int i, double x, double y, double z);
  int setTarget(int i, double x, double y, double z);
  int setViewNormal(int i, double x, double y, double z);
  // Also marks the capture as having a view plane.
  int setViewOrigin(int i, double x, double y, double z);
  int setQuaternion(int i, double x, double y, double z, double w);
  int setId(int i, int id);
  int getId(int i) const;
  int setTag(int i, int tag);
  int getTag(int i) const;
  int addAnnotation(int i, const char *name);
  const char *getName(int i) const; // null out of range or without a name
  int getCount() const { return static_cast<int>(captures.size()); }
  int hasView(int i) const;
  // The doubles of vector k (three, four for QUATERNION), to read and write in
  // place; null out of range.
  double *getVector(int i, int k);
  // The captures whose annotation names hold the name: their number, and
  // unless mode is 1 their indices (tags) in order into out, which holds
  // capacity of them (later ones are counted, not written).
  int findWithAnnotation(const char *name, int mode, int *out, int capacity) const;
  int findTagsWithAnnotation(const char *name, int mode, int *out, int capacity) const;
  void printNames() const;
  // Scales the positions (origin, target, view origin); directions stay.
  void scale(double factor);
  // The capture file: one block of "KEY:" lines per capture. write: 0, or -1
  // when the file cannot be made. read: adds the file's captures and deletes
  // the file (kept when "RK_RETAIN_FILE" is set, or when the reading stopped
  // early, at a line of more than 1023 characters or a read error); 0, or -1.
  int write(const char *path) const;
  int read(const char *path);

  int written = 0; // set once the list's views are written

 private:
  struct capture {
    bool named = false;
    std::string name;
    int tag = -1;
    int id = -1;
    double vectors[6][4] = {};
    int has_view = 0;
    std::vector<std::string> annotations;
  };
  capture *at(int i) const; // with the not-found message
  capture *find(int i) const;
  int matching(const char *name, int mode, int *out, int capacity, bool tags) const;
  void read_line(const char *line, int *current);
  int set_vector(int i, int k, double x, double y, double z);
  std::vector<std::unique_ptr<capture>> captures;
};

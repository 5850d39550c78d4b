// The capture list of the annotation and view writer.
#include "rk_captures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kpg.h"
#include "rk_shell.h"

// Keeps a list of captures addressed by index, and carries it to and from a text file of keyword
// lines. Setters reach a capture through a lookup that prints a message for a bad index, while
// several of the readers use the quiet lookup and simply return null or zero. Writing puts each
// capture between start and end marks; reading rebuilds it line by line through the same add and
// set calls, and a NAME line must come before the values that belong to it.
Captures_Data::capture *Captures_Data::find(int i) const {
  return i >= 0 && i < getCount() ? captures[static_cast<size_t>(i)].get() : nullptr;
}

Captures_Data::capture *Captures_Data::at(int i) const {
  capture *c = find(i);
  if (!c) print_console("Capture %d not found ...\n", i);
  return c;
}

// Returns the new capture's index. When memory runs out the result is -1 and the list is
// unchanged.
int Captures_Data::addCapture(const char *name) {
  std::unique_ptr<capture> c(new (std::nothrow) capture());
  if (!c) return -1;
  try {
    // Remembers whether a name was given at all, so that getName can return null for none and
    // still return an empty name as a string.
    c->named = name != nullptr;
    if (name) c->name = name;
    captures.push_back(std::move(c));
  } catch (const std::bad_alloc &) {
    return -1;
  }
  return getCount() - 1;
}

// The index i is checked but k is not; callers must pass one of the vector constants.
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
  // Indexing directly is fine here because set_vector has just accepted i. Only the view origin
  // turns the view on; a view normal set alone is stored but not written to the file.
  captures[static_cast<size_t>(i)]->has_view = 1;
  return 0;
}

int Captures_Data::setQuaternion(int i, double x, double y, double z, double w) {
  if (set_vector(i, QUATERNION, x, y, z) != 0) return -1;
  // set_vector fills three values, so the fourth is added here.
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

// The pointer belongs to the capture. Adding more captures does not move it, since the list holds
// them by pointer.
const char *Captures_Data::getName(int i) const {
  const capture *c = find(i);
  return c && c->named ? c->name.c_str() : nullptr;
}

int Captures_Data::hasView(int i) const {
  const capture *c = find(i);
  return c ? c->has_view : 0;
}

// Gives direct access to the stored numbers, so writing through the pointer changes the capture.
double *Captures_Data::getVector(int i, int k) {
  capture *c = find(i);
  return c && k >= 0 && k <= VIEW_NORMAL ? c->vectors[k] : nullptr;
}

// Counts every matching capture, even past capacity, so a result above capacity tells the caller
// the output was cut: three matches with capacity 2 store two and return 3. Mode 1 only counts.
int Captures_Data::matching(const char *name, int mode, int *out, int capacity, bool tags) const {
  int n = 0;
  for (int i = 0; name && i < getCount(); ++i) {
    const capture &c = *captures[static_cast<size_t>(i)];
    for (const std::string &a : c.annotations)
      if (a == name) {
        if (mode != 1 && out && n < capacity) out[n] = tags ? c.tag : i;
        ++n;
        // A capture carrying the same annotation twice still counts once.
        break;
      }
  }
  return n;
}

int Captures_Data::findWithAnnotation(const char *name, int mode, int *out, int capacity) const {
  return matching(name, mode, out, capacity, false);
}

int Captures_Data::findTagsWithAnnotation(const char *name, int mode, int *out,
                                          int capacity) const {
  return matching(name, mode, out, capacity, true);
}

void Captures_Data::printNames() const {
  for (const auto &c : captures) print_console("%s  \n", c->named ? c->name.c_str() : " *0 ");
}

// Only positions are scaled; directions, normals and quaternions are not lengths and stay as they
// are.
void Captures_Data::scale(double factor) {
  for (auto &c : captures)
    for (int k : {ORIGIN, TARGET, VIEW_ORIGIN}) {
      if (k == VIEW_ORIGIN && !c->has_view) continue;
      for (int j = 0; j < 3; ++j) c->vectors[k][j] *= factor;
    }
}

namespace {

// The vector words of the capture file, in the order a line is tested: a
// line holding "VIEW_ORIGIN:" also holds "ORIGIN:", so the longer word first.
struct vector_word {
  const char *word;
  int vector;
};
const vector_word kVectorWords[] = {
    {"VIEW_ORIGIN:", Captures_Data::VIEW_ORIGIN}, {"VIEW_NORMAL:", Captures_Data::VIEW_NORMAL},
    {"DIRECTION:", Captures_Data::DIRECTION},     {"QUATERNION:", Captures_Data::QUATERNION},
    {"ORIGIN:", Captures_Data::ORIGIN},           {"TARGET:", Captures_Data::TARGET}};

// Every number is followed by a comma, the last one too, as in "ORIGIN:1,2,3,". The %g format
// keeps six significant digits, so 1234.5678 is written as 1234.57.
void write_vector(FILE *file, const char *word, const double *v, int n) {
  fputs(word, file);
  for (int i = 0; i < n; ++i) fprintf(file, "%g,", v[i]);
  fputc('\n', file);
}

// The pieces of the text after the line's first ':', cut at commas.
std::vector<std::string> pieces_after_colon(const char *line) {
  // Starting with one piece means text without a comma still yields a piece, and a trailing comma
  // yields an empty last one. The line must hold a ':', which read_line has made sure of before
  // calling.
  std::vector<std::string> pieces(1);
  for (const char *p = strchr(line, ':') + 1; *p; ++p) {
    if (*p == ',')
      pieces.emplace_back();
    else
      pieces.back() += *p;
  }
  return pieces;
}

} // namespace

int Captures_Data::write(const char *path) const {
  FILE *file = kpgFopen(path, "w");
  if (!file) {
    fputs("Cannot save Captures data ...\n", stderr);
    return -1;
  }
  for (const auto &c : captures) {
    // Ids and tags have no line in the file, so they do not survive a write and a read. An unnamed
    // capture gets an empty NAME line and comes back as named.
    fprintf(file, "#CAPTURE_START\nNAME:%s\n", c->named ? c->name.c_str() : "");
    write_vector(file, "DIRECTION:", c->vectors[DIRECTION], 3);
    write_vector(file, "QUATERNION:", c->vectors[QUATERNION], 4);
    write_vector(file, "ORIGIN:", c->vectors[ORIGIN], 3);
    write_vector(file, "TARGET:", c->vectors[TARGET], 3);
    if (c->has_view) {
      write_vector(file, "VIEW_ORIGIN:", c->vectors[VIEW_ORIGIN], 3);
      write_vector(file, "VIEW_NORMAL:", c->vectors[VIEW_NORMAL], 3);
    }
    if (!c->annotations.empty()) {
      fputs("PMI_LIST:", file);
      for (const std::string &a : c->annotations) fprintf(file, "%s,", a.c_str());
      fputc('\n', file);
    }
    fputs("#CAPTURE_END\n", file);
  }
  // Buffered text may reach the disk only at closing, so the result of fclose decides success.
  return fclose(file) == 0 ? 0 : -1;
}

// Here current is the capture that value lines belong to. It is -1 until the first NAME line, and
// values met before that are reported and dropped by the setters.
void Captures_Data::read_line(const char *line, int *current) {
  if (strstr(line, "NAME:")) {
    *current = addCapture(strchr(line, ':') + 1);
    return;
  }
  for (const vector_word &v : kVectorWords) {
    if (!strstr(line, v.word)) continue;
    // Numbers missing from the line stay zero, and pieces after the fourth are ignored.
    double n[4] = {0, 0, 0, 0};
    std::vector<std::string> pieces = pieces_after_colon(line);
    for (size_t k = 0; k < pieces.size() && k < 4; ++k) n[k] = atof(pieces[k].c_str());
    if (v.vector == QUATERNION)
      setQuaternion(*current, n[0], n[1], n[2], n[3]);
    else if (v.vector == VIEW_ORIGIN)
      setViewOrigin(*current, n[0], n[1], n[2]);
    else
      set_vector(*current, v.vector, n[0], n[1], n[2]);
    return;
  }
  // The empty piece after the trailing comma is skipped. A comma inside an annotation name would
  // split it in two.
  if (strstr(line, "PMI_LIST:"))
    for (const std::string &name : pieces_after_colon(line))
      if (!name.empty()) addAnnotation(*current, name.c_str());
}

// Adds to the captures already in the list. After a failure partway through, those read so far
// remain and the file is kept.
int Captures_Data::read(const char *path) {
  FILE *file = kpgFopen(path, "r");
  if (!file) {
    fputs("Cannot read Captures data ...\n", stderr);
    return -1;
  }
  char line[1025];
  int current = -1;
  bool whole = true;
  while (fgets(line, sizeof line, file)) {
    const size_t n = strcspn(line, "\r\n");
    // No line end and no end of file means the buffer filled up first. A last line without a line
    // end sets feof and is accepted.
    if (line[n] == '\0' && !feof(file)) {
      whole = false; // longer than 1023 characters
      break;
    }
    line[n] = '\0';
    read_line(line, &current);
  }
  whole = whole && !ferror(file);
  fclose(file);
  if (!whole) return -1;
  // The file is used up by a successful read, unless the variable is set to any value at all.
  if (!getenv("RK_RETAIN_FILE")) kpgUnlink(path);
  return 0;
}

// Value streams over the entity file's reader and writer, shared by the body
// layouts: each remembers the first failure and does nothing after it, so a
// body is read or written as the plain sequence of its fields.
#pragma once

#include "gco.h"

#include <cstdlib>
#include <memory>

// Owner of a temporary array read from the file.
struct gco_freer {
  void operator()(void *p) const { std::free(p); }
};
template <class T>
using gco_owned = std::unique_ptr<T, gco_freer>;

// Reports a body's message through the error printer and returns the failure
// (-1 when none is given).
int gco_fail_with(const char *message, int rc = -1);

struct gco_in {
  gco_file_reader *r;
  int rc = 0; // first failure

  explicit gco_in(gco_file_reader *reader) : r(reader) {}
  bool ok() const { return rc == 0; }
  void fail(int code = -1) {
    if (rc == 0) rc = code;
  }
  int i() {
    int v = 0;
    if (rc == 0) rc = get_gco_int(r, &v);
    return v;
  }
  double d() {
    double v = 0;
    if (rc == 0) rc = get_gco_double(r, &v);
    return v;
  }
  int c() {
    int v = 0;
    if (rc == 0) rc = get_gco_char(r, &v);
    return v;
  }
  // A new string (caller frees), null after a failure.
  char *text() {
    char *t = nullptr;
    if (rc == 0) rc = get_gco_text(r, &t);
    return t;
  }
  void doubles(double *v, long n) {
    for (long k = 0; rc == 0 && k < n; ++k) rc = get_gco_double(r, &v[k]);
  }
  void ints(int *v, long n) {
    for (long k = 0; rc == 0 && k < n; ++k) rc = get_gco_int(r, &v[k]);
  }
  // False (and failed) unless n items of k values of the given binary width
  // can still stand in the file; a count from the file is checked with it
  // before it sizes anything.
  bool fits(long long n, int k, int width) {
    if (rc == 0 && !gco_reader_fits(r, n, k, width)) rc = GCO_READ_TOO_LONG;
    return rc == 0;
  }
  // n values read into a new array (caller frees); null for n <= 0 or after
  // a failure (the array is then freed).
  template <class T>
  T *array(long n) {
    if (n <= 0 || !fits(n, 1, sizeof(T) == 4 ? 4 : 8)) return nullptr;
    auto *v = static_cast<T *>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
    if (!v) {
      fail();
      return nullptr;
    }
    if constexpr (sizeof(T) == 4)
      ints(reinterpret_cast<int *>(v), n);
    else
      doubles(reinterpret_cast<double *>(v), n);
    if (rc == 0) return v;
    std::free(v);
    return nullptr;
  }
};

struct gco_out {
  gco_file_writer *w;
  int *status;

  bool ok() const { return *status == 0; }
  void fail(int code = -1) {
    if (*status == 0) *status = code;
  }
  void i(int v) {
    if (*status == 0) *status = put_gco_int(w, v);
  }
  void s(int v) {
    if (*status == 0) *status = put_gco_short(w, v);
  }
  void us(unsigned v) {
    if (*status == 0) *status = put_gco_ushort(w, v);
  }
  void d(double v) {
    if (*status == 0) *status = put_gco_double(w, v);
  }
  void c(int v) {
    if (*status == 0) *status = put_gco_char(w, v);
  }
  void text(const char *t) {
    if (*status == 0) *status = put_gco_text(w, t);
  }
  void doubles(const double *v, long n) {
    for (long k = 0; *status == 0 && k < n; ++k) *status = put_gco_double(w, v[k]);
  }
  void ints(const int *v, long n) {
    for (long k = 0; *status == 0 && k < n; ++k) *status = put_gco_int(w, v[k]);
  }
  // False (and failed) for a missing record that its writer cannot write.
  bool need(const void *record) {
    if (!record) fail();
    return ok();
  }
};

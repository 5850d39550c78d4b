// Helpers shared by the body records of the entity model; not part of its
// public interface.
#pragma once

#include "gco.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// A zeroed array of n records, or null with entity error 6 naming the
// operation. n <= 0 gives null without an error.
template <class T>
T *gco_calloc(long n, const char *operation) {
  if (n <= 0) return nullptr;
  auto *p = static_cast<T *>(std::calloc(static_cast<size_t>(n), sizeof(T)));
  if (!p) print_gco_error(GCO_ERR_NO_MEMORY, operation);
  return p;
}

// A copy of n records of src (null for n <= 0 or a null source); on
// exhaustion entity error 6 and *failed set.
template <class T>
T *gco_dup(const T *src, long n, const char *operation, bool *failed) {
  if (n <= 0 || !src) return nullptr;
  auto *p = static_cast<T *>(std::malloc(sizeof(T) * static_cast<size_t>(n)));
  if (!p) {
    print_gco_error(GCO_ERR_NO_MEMORY, operation);
    *failed = true;
    return nullptr;
  }
  std::memcpy(p, src, sizeof(T) * static_cast<size_t>(n));
  return p;
}

// True when the record exists (check_gco_pointer with its object code);
// otherwise entity error 1 naming the operation.
template <class T>
bool gco_present(int object_code, T *const *record, const char *operation) {
  if (check_gco_pointer(object_code, record) == 0) return true;
  print_gco_error(GCO_ERR_BAD_OBJECT, operation);
  return false;
}

// A copy of a NUL-terminated string (null for null); entity error 6 and
// *failed set when memory runs out.
char *gco_strdup(const char *text, const char *operation, bool *failed);

// The model sits below the geometry kernel, so the frame tests its
// constructors need are kept here rather than called upwards. Both follow the
// kernel's rules: a vector whose squared length is below 1e-10 does not
// normalise; a unit cross product fails when either input is shorter than tol
// or the sine of their angle is below tol. A vector whose squared length
// overflows is scaled first; one with an infinite or NaN component fails.
int gco_normalise(double v[3]);
int gco_unit_cross(const double a[3], const double b[3], double out[3], double tol);
// Puts the given values back where making them unit or orthonormal moved none
// of them by more than rounding (1e-12): a frame that was already made once
// keeps its bits, so a record read back from what was written is the same.
void gco_keep_settled(const double *given, double *made, int n);

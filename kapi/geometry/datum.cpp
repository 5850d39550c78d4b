// Datum points, axes and coordinate systems held by shells.
#include "ikgl.h"
#include "kmd.h"

namespace {

// Attribute table and flags of a datum copy; appearance and line style are
// left for the copy's owner to set.
template <typename D>
D *copyBase(const D *datum) {
  // The link to a shell is not copied either, so a copy does not enter the original's shell.
  D *copy = ikglNew<D>();
  kpgAttributeListCopy(&copy->attributes, &datum->attributes);
  copy->flags = datum->flags;
  return copy;
}

template <typename D>
void destroy(D *datum, void (*unlink)(D *)) {
  // The datum leaves its shell's list before its memory goes, or the list would keep a dangling
  // pointer. The function is passed in because each kind of datum has its own list in the shell.
  unlink(datum);
  kpgAttributeListClear(&datum->attributes);
  ikglFree(datum);
}

const double zero[3] = {0, 0, 0};

const double *orZero(const double *v) { return v ? v : zero; }

} // namespace

kglDatumPoint *kglDatumPointCreate(const double point[3]) {
  kglDatumPoint *datum = ikglNew<kglDatumPoint>();
  ikglCopy3(datum->point, point);
  return datum;
}

// The axis vector is stored as given, without scaling, and the flag records that its length
// carries meaning.
kglDatumAxis *kglDatumAxisCreate(const double point[3], const double axis[3], uint8_t hasLength) {
  kglDatumAxis *datum = ikglNew<kglDatumAxis>();
  ikglCopy3(datum->point, point);
  ikglCopy3(datum->axis, axis);
  if (hasLength) datum->flags |= KGL_DATUM_HAS_LENGTH;
  return datum;
}

// axisY serves only to derive a missing axis and is not stored; with both X and Z given it has no
// effect.
kglDatumCsys *kglDatumCsysCreate(const double origin[3], const double *axisX, const double *axisY,
                                 const double *axisZ, uint8_t hasLength) {
  kglDatumCsys *datum = ikglNew<kglDatumCsys>();
  ikglCopy3(datum->point, origin);
  // A missing axis is derived from the others; a vector that is missing too
  // counts as zero, which derives a zero axis.
  if (axisX)
    ikglCopy3(datum->axisX, axisX);
  else
    kmdVectorCreate(datum->axisX, nullptr, 1, orZero(axisY), orZero(axisZ), KMD_VECTOR_SCALE_A);
  // Z must come after X, since its derivation reads datum->axisX, which by now is either the given
  // or the derived vector.
  if (axisZ)
    ikglCopy3(datum->axisZ, axisZ);
  else
    kmdVectorCreate(datum->axisZ, nullptr, 1, datum->axisX, orZero(axisY), KMD_VECTOR_SCALE_A);
  if (hasLength) datum->flags |= KGL_DATUM_HAS_LENGTH;
  return datum;
}

kglEdgeLineStyle *kglDatumAxisGetLineStyle(const kglDatumAxis *axis) { return axis->lineStyle; }

void kglDatumAxisSetLineStyle(kglDatumAxis *axis, kglEdgeLineStyle *style) {
  // A null style is ignored, so this call cannot clear a style that was set before.
  if (style) axis->lineStyle = style;
}

// The matrix is applied to the finished copy, which leaves the original unchanged; a null matrix
// gives a plain copy.
kglDatumPoint *kglDatumPointCopy(const kglDatumPoint *datum, const double *matrix) {
  kglDatumPoint *copy = copyBase(datum);
  ikglCopy3(copy->point, datum->point);
  if (matrix) kglDatumPointTransform(copy, matrix, 0);
  return copy;
}

kglDatumAxis *kglDatumAxisCopy(const kglDatumAxis *datum, const double *matrix) {
  kglDatumAxis *copy = copyBase(datum);
  ikglCopy3(copy->point, datum->point);
  ikglCopy3(copy->axis, datum->axis);
  if (matrix) kglDatumAxisTransform(copy, matrix, 0);
  return copy;
}

kglDatumCsys *kglDatumCsysCopy(const kglDatumCsys *datum, const double *matrix) {
  kglDatumCsys *copy = copyBase(datum);
  ikglCopy3(copy->point, datum->point);
  ikglCopy3(copy->axisX, datum->axisX);
  ikglCopy3(copy->axisZ, datum->axisZ);
  if (matrix) kglDatumCsysTransform(copy, matrix, 0);
  return copy;
}

// The two member pointers name the datum's link back to its shell and the shell's list for this
// kind, so one helper serves all three.
void kglDatumPointUnlink(kglDatumPoint *datum) {
  ikglUnlinkFrom(datum, &kglDatumPoint::shell, &kglShell::datumPoints);
}

void kglDatumAxisUnlink(kglDatumAxis *datum) {
  ikglUnlinkFrom(datum, &kglDatumAxis::shell, &kglShell::datumAxes);
}

void kglDatumCsysUnlink(kglDatumCsys *datum) {
  ikglUnlinkFrom(datum, &kglDatumCsys::shell, &kglShell::datumCsys);
}

void kglDatumPointDestroy(kglDatumPoint *datum) { destroy(datum, kglDatumPointUnlink); }
void kglDatumAxisDestroy(kglDatumAxis *datum) { destroy(datum, kglDatumAxisUnlink); }
void kglDatumCsysDestroy(kglDatumCsys *datum) { destroy(datum, kglDatumCsysUnlink); }

// kvf_olv4: the OL v4 keyword geometry file writer (olv4_file.cpp,
// olv4_records.cpp). Record writers return 0, or -1 when a write failed;
// kvfOlV4SurfaceWrite and kvfOlV4CurveWrite give the results noted below.
#pragma once

#include <cstdint>
#include <vector>

#include "kapp.h"
#include "kfu.h"
#include "kgl.h"
#include "kot.h"
#include "kvf.h"

struct kvfOlV4Writer {
  char *path = nullptr;
  kvfFile *output = nullptr;
  kvfAssembly *assembly = nullptr;
  kvfShape *shape = nullptr;
  kotGroup *meshGroup = nullptr;
  kfuFile *file = nullptr;
  bool ascii = false;
  float firstColour[3] = {0, 0, 0};
  int hasFirstColour = 0;
  float colour[3] = {-1, 0, 0};
  kpgAttributeName *layerKey = nullptr; // null while "Layer" was never interned
  std::vector<const char *> layers;     // interned, compared by identity
};

// The keyword of a token code ("" for 0 and codes outside the vocabulary).
const char *kvfOlV4KeywordName(int code);

int kvfOlV4ShapeWriteOpen(kvfOlV4Writer *w, kvfFile *file, kvfAssembly *assembly);
int kvfOlV4LayerDefsWrite(kvfOlV4Writer *w);
int kvfOlV4BodyWrite(kvfOlV4Writer *w, kglBody *body);

// 0 not written, 1 analytic, 2 NURBS; -1 when a write failed.
int kvfOlV4SurfaceWrite(kvfOlV4Writer *w, kglFace *face);
int kvfOlV4TrimLoopsWrite(kvfOlV4Writer *w, kglFace *face);
// space 0 model, 1 parameter; 0 written, 1 not written, -1 write failure.
int kvfOlV4CurveWrite(kvfOlV4Writer *w, kglCurve *curve, int space, int noFallback,
                      kglSurface *surface);
int kvfOlV4NurbCurveWrite(kvfOlV4Writer *w, kglCurve *curve, int space);
int kvfOlV4NurbSurfaceWrite(kvfOlV4Writer *w, kglSurface *surface, uint32_t flags,
                            const double u[2], const double v[2]);
int kvfOlV4FaceSetWrite(kvfOlV4Writer *w, kotLodGroup *lodGroup,
                        const kpgAttributeList *attributes);
int kvfOlV4PolylineWrite(kvfOlV4Writer *w, int count, const double (*points)[3]);
int kvfOlV4LayerIndexWrite(kvfOlV4Writer *w, const kpgAttributeList *attributes);
int kvfOlV4ColourWrite(kvfOlV4Writer *w, const float colour[3]);
int kvfOlV4RangeWrite(kvfOlV4Writer *w, uint32_t flags, const double u[2], const double v[2]);
// The ambient colour of the appearance's material, else 0.8 grey.
void kvfOlV4AppearanceColour(const kappAppearance *appearance, float colour[3]);

// ending: 0 none (a label), 1 a line, 2 a space.
int kvfOlV4KeywordWrite(kvfOlV4Writer *w, int code, int ending);
int kvfOlV4KeywordSizeWrite(kvfOlV4Writer *w, int code, int count);
int kvfOlV4KeywordIntWrite(kvfOlV4Writer *w, int code, int value, int line);
int kvfOlV4DoublesWrite(kvfOlV4Writer *w, int count, const double *values);
int kvfOlV4FloatsWrite(kvfOlV4Writer *w, int count, const float *values);
int kvfOlV4IntsWrite(kvfOlV4Writer *w, int count, const int32_t *values);
// 1 when the three axes are usable: normalised into the units, their lengths
// given; flag 1 asks |X| = |Y|, flag 2 |X| = |Z| (to 1e-4 of |X|).
int kvfOlV4AxesCheck(int flags, const double X[3], const double Y[3], const double Z[3],
                     double unitX[3], double unitY[3], double unitZ[3], double lengths[3]);

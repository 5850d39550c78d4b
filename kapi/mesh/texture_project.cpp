// Texture projection: fitting a map to a group's points, and giving the
// triangles of a mesh texture coordinates by a planar, cylinder, sphere,
// polar, cube or box projection, with the seam and pole repair of the
// wrapping projections and the final scale, turn, offset and flip.
#include <cmath>
#include <cstring>

#include "ikot.h"
#include "kmd.h"
#include "kpg_msg.h"

namespace {

// Fits a texture map to a group and gives triangles texture coordinates. kotVoxelFitTextureMap
// comes first: it measures the box, settles the axes, turns the map's matrix into the one from
// model to texture space and sets unit sizes and wrap counts. Applying the map then takes each
// triangle through transformation, projection by map type, seam repair for the wrapping types and
// the final adjustment, and swaps in new vertices. Cube and box projections refit the shared map
// for each triangle. The range functions at the end work on coordinates already given.
constexpr float kPi = 3.14159265f;

float length3(const float v[3]) { return std::sqrt(ikotDot(v, v)); }

void normalise(float v[3]) {
  float l = length3(v);
  if (l > 0)
    for (int i = 0; i < 3; i++) v[i] /= l;
}

// acos of a value that rounding may have carried just outside [-1, 1].
float safeAcos(float x) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, x))); }

// The indices 0, 1 and 2 add up to 3, so axes 0 and 2 leave 1; axisU and axisV must differ.
int thirdAxis(const kotTextureMap *map) { return 3 - map->axisU - map->axisV; }

// L_u and L_v of a map type over the fitted extents; false for the types
// that fit per face.
bool spans(const kotTextureMap *map, float *lu, float *lv) {
  const float *e = map->extent;
  switch (map->type) {
    case KOT_TEXTURE_POLAR:
      *lu = 2 * kPi, *lv = 2 * kPi;
      return true;
    case KOT_TEXTURE_SPHERE:
      *lu = 2 * kPi, *lv = kPi;
      return true;
    case KOT_TEXTURE_CYLINDER:
      *lu = 2 * kPi, *lv = e[map->axisV];
      return true;
    case KOT_TEXTURE_PLANAR:
      *lu = e[map->axisU] == 0 ? 1 : e[map->axisU];
      *lv = e[map->axisV] == 0 ? 1 : e[map->axisV];
      return true;
    default:
      return false;
  }
}

void fixZeros(kotTextureMap *map) {
  for (float *f : {&map->wrapU, &map->wrapV, &map->unitU, &map->unitV})
    if (*f == 0) *f = 1;
}

// Unit sizes from wrap counts, or wrap counts from unit sizes.
void fitSpans(kotTextureMap *map, float lu, float lv) {
  // Zeros are replaced before the division and again after it: a cylinder of height 0 would
  // otherwise leave unitV = 0 for the projection to divide by.
  fixZeros(map);
  if (map->unitsGiven) {
    map->wrapU = lu / map->unitU;
    map->wrapV = lv / map->unitV;
  } else {
    map->unitU = lu / map->wrapU;
    map->unitV = lv / map->wrapV;
    // From here on the unit sizes are fixed and later calls only recount the wraps: a span of 10
    // with wrapU = 2 gives unitU = 5, and a following face 20 wide gets wrapU = 4.
    map->unitsGiven = 1;
  }
  fixZeros(map);
}

void axes(kotTextureMap *map, int u, int v) {
  map->axisU = u;
  map->axisV = v;
}

// Everything one triangle's projection needs.
struct Corners {
  kotVertex *vertex[3];
  float model[3][3]; // positions in model space
  float p[3][3];     // in texture space
  float uv[3][2];
};

} // namespace

// ---------------------------------------------------------------------------
// Setters and small services
// ---------------------------------------------------------------------------

void kotTextureMapSetMatrix(kotTextureMap *map, const float matrix[16]) {
  std::memcpy(map->matrix, matrix, sizeof map->matrix);
  map->matrixReady = 0;
}

void kotTextureMapSetScale(kotTextureMap *map, float su, float sv) {
  map->scaleU = su;
  map->scaleV = sv;
}

void kotTextureMapSetRotation(kotTextureMap *map, float degrees) { map->rotation = degrees; }

void kotTextureMapSetOffset(kotTextureMap *map, float ou, float ov) {
  map->offsetU = ou;
  map->offsetV = ov;
}

void kotTextureMapSetFlip(kotTextureMap *map, uint32_t fu, uint32_t fv) {
  map->flipU = fu;
  map->flipV = fv;
}

void kotTextureMapNoop(kotTextureMap *) {}

int kotVectorMinIndex(const float v[3]) {
  int best = 0;
  if (v[1] < v[best]) best = 1;
  if (v[2] < v[best]) best = 2;
  return best;
}

void kotTextureMapChooseAxes(kotTextureMap *map) {
  const float *e = map->extent;
  switch (map->type) {
    case KOT_TEXTURE_POLAR:
    case KOT_TEXTURE_CYLINDER:
    case KOT_TEXTURE_SPHERE: {
      // The longest axis becomes axisV, the one the projection turns around. Axis 2 changes
      // nothing, which suits the axisU = 0 and axisV = 2 of a new map.
      int k = kotVectorMaxAxis(e);
      if (k == 0) axes(map, 1, 0);
      if (k == 1) axes(map, 0, 1);
      break;
    }
    case KOT_TEXTURE_PLANAR: {
      // The thinnest axis is left out of the plane, and the axes stay as they are when that is
      // axis 1. Extents 4, 6 and 0.5 give axes 0 and 1.
      int k = kotVectorMinIndex(e);
      if (k == 0) axes(map, 1, 2);
      if (k == 2) axes(map, 0, 1);
      break;
    }
    default:
      break;
  }
}

void kotTextureMapFitScales(kotTextureMap *map, int i, int j) {
  fitSpans(map, map->extent[i], map->extent[j]);
}

void kotTextureMapRotateCoord(const kotTextureMap *map, float *su, float *sv) {
  float r = map->rotation, u = *su, v = *sv;
  if (r == 0 || r == 360) return;
  if (r == 180) {
    *su = 1 - u, *sv = 1 - v;
  } else if (r == 90) {
    *su = v, *sv = 1 - u;
  } else if (r == 270) {
    *su = 1 - v, *sv = u;
  } else {
    float c = std::cos(r * kPi / 180), s = std::sin(r * kPi / 180);
    *su = (u - 0.5f) * c - (v - 0.5f) * s;
    *sv = (u - 0.5f) * s + (v - 0.5f) * c;
  }
}

void kotTextureMapAdjustCoord(const kotTextureMap *map, float uv[2]) {
  // The order matters: the flip comes last and so negates the offset as well. With scale 2, offset
  // 0.1, no rotation and a flip, u = 0.5 becomes -1.1.
  float su = map->scaleU * uv[0], sv = map->scaleV * uv[1];
  kotTextureMapRotateCoord(map, &su, &sv);
  uv[0] = map->offsetU + su;
  uv[1] = map->offsetV + sv;
  if (map->flipU) uv[0] = -uv[0];
  if (map->flipV) uv[1] = -uv[1];
}

// The triangle normal in texture space: scaled by the matrix's axis scales,
// turned by its rotation and normalised.
void kotTextureMapTransformNormal(const kotTextureMap *map, const float normal[3], float out[3]) {
  float q[4], s[3], scaled[3];
  kotMatrixDecompose(nullptr, q, s, map->matrix);
  for (int i = 0; i < 3; i++) scaled[i] = normal[i] * s[i];
  kotPointRotate(out, scaled, q);
  normalise(out);
}

// ---------------------------------------------------------------------------
// Fitting
// ---------------------------------------------------------------------------

int kotVoxelFitTextureMap(kotGroup *group, kotTextureMap *map) {
  if (!group || !map) return -1;
  int u = map->axisU, v = map->axisV;
  // The cylinder, sphere and box projections negate u when this is set.
  if ((u == 0 && v == 1) || (u == 1 && v == 2) || (u == 2 && v == 0)) map->axesCyclic = 1;
  kotBox box;
  if (map->principalAxes) {
    float frame[16], inverse[16];
    kotVoxelGetPrincipalBox(group, frame, &box);
    if (kotMatrixInvertAffine(inverse, map->matrix) == 0) {
      kmMatrixMultiply(map->matrix, frame, inverse);
      map->matrixReady = 1;
    }
  } else {
    kotVoxelCheckBBox(group, &box); // a box that differs is reported; the fit goes on
  }
  for (int i = 0; i < 3; i++) map->extent[i] = box.max[i] - box.min[i];
  if (map->autoAxes) kotTextureMapChooseAxes(map);
  // The flag may come from the principal-axes branch or an earlier fit; a second inversion would
  // undo the first.
  if (!map->matrixReady) {
    kotMatrixInvertAffine(map->matrix, map->matrix);
    map->matrixReady = 1;
  }
  if (map->principalAxes && map->type != KOT_TEXTURE_CUBE && map->type != KOT_TEXTURE_BOX) {
    kotVoxelGetFrameBox(group, map->matrix, &box);
    for (int i = 0; i < 3; i++) map->extent[i] = box.max[i] - box.min[i];
  }
  // Origin 0 puts the map at the middle of the box: with no translation and a box from 2 to 6 the
  // move is 0 - (2 + 4 / 2) = -4.
  if (map->origin == 0) {
    float t[3], move[3];
    kotMatrixDecompose(t, nullptr, nullptr, map->matrix);
    for (int i = 0; i < 3; i++) move[i] = t[i] - (box.min[i] + map->extent[i] / 2);
    kmMatrixTranslate(map->matrix, move);
  }
  float lu, lv;
  // Cube and box have no single span; their units are fitted triangle by triangle when the map is
  // applied.
  if (spans(map, &lu, &lv))
    fitSpans(map, lu, lv);
  else
    fixZeros(map);
  return 0;
}

// ---------------------------------------------------------------------------
// Projections
// ---------------------------------------------------------------------------

float kotTextureMapAzimuth(const kotTextureMap *map, const float r[3], float *u) {
  int iu = map->axisU, iv = map->axisV, iw = thirdAxis(map);
  // r points from the surface towards the centre, so alpha is the angle from the positive axisV: 0
  // at the upper pole, pi at the lower. A cylinder has cleared r[iv] and gets pi / 2.
  float alpha = safeAcos(-r[iv]);
  float sine = std::sin(alpha);
  // The azimuth is undefined at a pole; x = 0 avoids dividing by almost zero, and the seam repair
  // can replace the resulting u.
  float x = std::fabs(sine) <= 1e-5f ? 0 : r[iw] / sine;
  // acos covers half a turn, and the sign of r[iu] picks the half: with wrapU = 1 and unitU = 2
  // pi, beta = pi / 2 gives 0.25 or 0.75.
  float beta = 0;
  if (x >= 1 && x <= 1.00001f)
    beta = 0;
  else if (x >= -1.00001f && x <= -1)
    beta = kPi;
  else if (x >= -1 && x <= 1)
    beta = std::acos(x);
  else
    kpgWarning(2, "%g out of range for acos\n", static_cast<double>(x));
  *u = r[iu] < 0 ? beta / map->unitU : map->wrapU - beta / map->unitU;
  return alpha;
}

void kotTextureMapProjectPlanar(const kotTextureMap *map, const float p[3], float uv[2]) {
  uv[0] = p[map->axisU] / map->unitU;
  uv[1] = p[map->axisV] / map->unitV;
  if (map->origin == 0) {
    uv[0] -= map->wrapU / 2;
    uv[1] -= map->wrapV / 2;
  }
}

void kotTextureMapProjectCylinder(const kotTextureMap *map, const float p[3], float uv[2]) {
  uv[1] = p[map->axisV] / map->unitV + map->wrapV / 2;
  float r[3] = {-p[0], -p[1], -p[2]};
  r[map->axisV] = 0;
  normalise(r);
  kotTextureMapAzimuth(map, r, &uv[0]);
  if (map->axesCyclic) uv[0] = -uv[0];
}

void kotTextureMapProjectSphere(const kotTextureMap *map, const float p[3], float uv[2]) {
  float r[3] = {-p[0], -p[1], -p[2]};
  normalise(r);
  float alpha = kotTextureMapAzimuth(map, r, &uv[0]);
  uv[1] = map->wrapV - alpha / map->unitV;
  if (map->axesCyclic) uv[0] = -uv[0];
}

void kotTextureMapProjectPolar(const kotTextureMap *map, const float p[3], float uv[2]) {
  int iu = map->axisU, iv = map->axisV, iw = thirdAxis(map);
  float q[3] = {p[1], p[0], p[2]};
  float d[3] = {-q[0], -q[1], -q[2]};
  normalise(d);
  float down[3] = {0, 0, 0};
  down[iw] = -1;
  // Theta, the angle away from the positive third axis, becomes the distance from the map's
  // centre, so theta = 0 lands on (wrapU / 2, wrapV / 2).
  float theta = safeAcos(ikotDot(d, down));
  float w[3];
  for (int i = 0; i < 3; i++) w[i] = down[i] - q[i];
  w[iw] = 0;
  normalise(w);
  float s = d[iu], a, b;
  if (w[iu] == 0 || w[iv] == 0) {
    a = w[iu] == 0 ? theta * w[iv] / map->unitV : 0;
    b = w[iu] == 0 ? 0 : theta * w[iu] / map->unitU;
    if (map->axisU == 2) s = -s;
  } else {
    // atan gives half a turn only; the sign taken from d[iu] below supplies the other half.
    float phi = std::atan(w[iv] / w[iu]);
    a = std::sin(phi) * theta / map->unitU;
    b = std::cos(phi) * theta / map->unitV;
  }
  float sign = s >= 0 ? -1 : 1;
  uv[0] = map->wrapU / 2 + sign * a;
  uv[1] = map->wrapV / 2 + sign * b;
}

namespace {

int dominant(const float v[3]) {
  const float m[3] = {std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])};
  return kotVectorMaxAxis(m);
}

void kotTextureMapProjectCube(kotTextureMap *map, Corners &c) {
  float centre[3] = {0, 0, 0}, pc[3];
  for (auto &m : c.model)
    for (int i = 0; i < 3; i++) centre[i] += m[i] / 3;
  kmPointTransform(pc, centre, map->matrix);
  // The centre picks one face for the whole triangle, so its corners cannot end up on different
  // faces.
  int k = dominant(pc);
  int iu = map->axisU, iv = map->axisV, iw = thirdAxis(map);
  if (k == 0) kotTextureMapFitScales(map, iv, iw);
  if (k == 1) kotTextureMapFitScales(map, iu, iv);
  if (k == 2) kotTextureMapFitScales(map, iu, iw);
  static const int across[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  for (int n = 0; n < 3; n++) {
    const float *p = c.p[n];
    float *uv = c.uv[n];
    // A corner level with the centre has no projection onto this face, and the division below
    // would blow up.
    if (std::fabs(p[k]) <= 1e-5f) {
      uv[0] = uv[1] = 0;
      continue;
    }
    // Projects from the centre onto the face: a corner with |p[k]| = 4 and 2 across gives 2 *
    // 0.125 = 0.25 before the unit size and half wrap.
    float h = 0.5f / std::fabs(p[k]);
    uv[0] = p[across[k][0]] * h / map->unitU + map->wrapU / 2;
    uv[1] = p[across[k][1]] * h / map->unitV + map->wrapV / 2;
    if (p[k] < 0 && map->mirrorNegative) uv[0] = -uv[0];
  }
}

void kotTextureMapProjectBox(kotTextureMap *map, Corners &c, const float normal[3]) {
  float n[3];
  kotTextureMapTransformNormal(map, normal, n);
  int k = dominant(n);
  static const int across[3][2] = {{2, 1}, {0, 2}, {0, 1}};
  kotTextureMapFitScales(map, across[k][0], across[k][1]);
  // A cyclic map mirrors whichever side is chosen; otherwise a side is mirrored only when it faces
  // the negative direction and mirrorNegative is set.
  bool mirror = map->axesCyclic || (map->mirrorNegative && n[k] < 0);
  for (int m = 0; m < 3; m++) {
    const float *p = c.p[m];
    float *uv = c.uv[m];
    uv[0] = map->wrapU - p[across[k][0]] / map->unitU;
    uv[1] = p[across[k][1]] / map->unitV;
    if (map->origin == 0) {
      uv[0] -= map->wrapU / 2;
      uv[1] -= map->wrapV / 2;
    }
    if (mirror) uv[0] = -uv[0];
  }
}

void projectPoint(const kotTextureMap *map, const float p[3], float uv[2]) {
  switch (map->type) {
    case KOT_TEXTURE_POLAR:
      kotTextureMapProjectPolar(map, p, uv);
      break;
    case KOT_TEXTURE_CYLINDER:
      kotTextureMapProjectCylinder(map, p, uv);
      break;
    case KOT_TEXTURE_SPHERE:
      kotTextureMapProjectSphere(map, p, uv);
      break;
    default:
      kotTextureMapProjectPlanar(map, p, uv);
      break;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Seams and poles
// ---------------------------------------------------------------------------

int kotTextureRangeNormalise(float period, float low, float high, float *scale, float *shift,
                             int *counter) {
  float a = std::fabs(period), b = low, c = high;
  *scale = 1;
  *shift = 0;
  // 0 means the range already lies within one period; 1 means the caller has to apply (x + shift)
  // * scale.
  if (b >= 0 && c <= a) return 0;
  // Scale 0 marks a range that cannot be brought in, so a caller that divides by scale has to test
  // for it first.
  if (b < -1e6f || c > 1e6f || !(a > 0)) {
    if (counter) ++*counter;
    *scale = 0;
    return 1;
  }
  // Whole periods, then whole units, without a loop over them.
  float periods = std::floor(b / a);
  b -= periods * a, c -= periods * a, *shift -= periods * a;
  // A period above 1 may still allow whole units: for period 3, the range 1.5 to 3.5 moves by 1 to
  // become 0.5 to 2.5.
  float units = std::fmin(b > 1 ? std::ceil(b - 1) : 0, c > a ? std::ceil(c - a) : 0);
  b -= units, c -= units, *shift -= units;
  if (c <= a) return 1;
  if (counter) ++*counter;
  // What still sticks out is moved to start at 0 or end at the period: 0.6 to 1.3 with period 1
  // shifts by -0.3. A range wider than the period is shrunk instead: an upper end of 2.4 gives
  // scale 1 / 3.
  if (c - b <= a)
    *shift -= (1 - b <= c - a) ? b : c - a;
  else
    *scale = a / std::ceil(c);
  return 1;
}

int kotTextureRangeNormalise2(float period, float range[2], float *scale, float *shift) {
  return kotTextureRangeNormalise(period, range[0], range[1], scale, shift, nullptr);
}

namespace {

void uvRange(const float uv[3][2], int k, float *low, float *high) {
  *low = std::fmin(uv[0][k], std::fmin(uv[1][k], uv[2][k]));
  *high = std::fmax(uv[0][k], std::fmax(uv[1][k], uv[2][k]));
}

} // namespace

namespace {

// The seam and pole repair of one triangle's coordinates (wrapping
// projections only).
void kotTriangleFixTextureSeam(kotTextureMap *map, Corners &c) {
  uint32_t t = map->type;
  if (!map->seamFix ||
      (t != KOT_TEXTURE_POLAR && t != KOT_TEXTURE_CYLINDER && t != KOT_TEXTURE_SPHERE))
    return;
  float uv[3][2], scale[2], shift[2], low, high;
  const float period[2] = {map->wrapU, map->wrapV};
  for (int k = 0; k < 2; k++) {
    uvRange(c.uv, k, &low, &high);
    kotTextureRangeNormalise(period[k], low, high, &scale[k], &shift[k], nullptr);
    // A range too wide to bring into one period cannot be repaired.
    if (scale[k] == 0) return;
    for (int n = 0; n < 3; n++) uv[n][k] = (c.uv[n][k] + shift[k]) * scale[k];
  }
  bool changed = false;
  float half = map->wrapU / 2;
  bool below = false, above = false;
  for (auto &x : uv) below |= x[0]<half, above |= x[0]> half;
  // Corners on both sides of the middle belong either to a triangle across the middle or to one
  // across the seam. With wrapU = 1, corners at 0.95, 0.98 and 0.05 with a centre near either end
  // are on the seam, and 0.05 becomes 1.05.
  if (below && above) {
    // The triangle's centre tells whether it crosses the seam.
    float centre[3] = {0, 0, 0}, p[3], mid[2];
    for (auto &m : c.model)
      for (int i = 0; i < 3; i++) centre[i] += m[i] / 3;
    kmPointTransform(p, centre, map->matrix);
    projectPoint(map, p, mid);
    if (mid[0] < map->wrapU / 4 || mid[0] > 3 * map->wrapU / 4)
      for (auto &x : uv)
        if (x[0] < half) x[0] += map->wrapU, changed = true;
  }
  int iu = map->axisU, iw = thirdAxis(map);
  const float *origin = map->matrix + 12;
  for (int n = 0; n < 3; n++) {
    const float *m = c.model[n];
    if ((uv[n][1] == 0 || uv[n][1] == map->wrapV) && std::fabs(m[iu] - origin[iu]) <= 1e-5f &&
        std::fabs(m[iw] - origin[iw]) <= 1e-5f) {
      // All azimuths meet at a pole, so its own u says nothing and the mean of the other two is
      // used. This has to follow the seam step: 0.95 and 1.05 give 1, while 0.95 and 0.05 would
      // give 0.5.
      uv[n][0] = (uv[(n + 1) % 3][0] + uv[(n + 2) % 3][0]) / 2;
      changed = true;
    }
  }
  // Without a repair the exact projected values stay; otherwise the normalising is undone, which
  // takes the triangle back to its own period.
  if (!changed) return;
  for (int n = 0; n < 3; n++)
    for (int k = 0; k < 2; k++) c.uv[n][k] = uv[n][k] / scale[k] - shift[k];
}

} // namespace

// ---------------------------------------------------------------------------
// Applying a map
// ---------------------------------------------------------------------------

void kotTriangleApplyTextureMap(kotGroup *group, kotTriangle *triangle, kotTextureMap *map) {
  // The adjacency is unlinked before the vertices change, and kotTriangleUpdate runs only once all
  // three corners are set.
  kotTriangleUnlinkAdjacency(triangle);
  Corners c;
  for (int n = 0; n < 3; n++) {
    c.vertex[n] = triangle->vertices[n];
    std::memcpy(c.model[n], c.vertex[n]->coord->position, sizeof c.model[n]);
    kmPointTransform(c.p[n], c.model[n], map->matrix);
  }
  if (map->type == KOT_TEXTURE_CUBE) {
    kotTextureMapProjectCube(map, c);
  } else if (map->type == KOT_TEXTURE_BOX) {
    kotTextureMapProjectBox(map, c, triangle->normal);
  } else {
    for (int n = 0; n < 3; n++) projectPoint(map, c.p[n], c.uv[n]);
    kotTriangleFixTextureSeam(map, c);
  }
  for (int n = 0; n < 3; n++) {
    kotTextureMapAdjustCoord(map, c.uv[n]);
    kotVertex *old = c.vertex[n];
    // A vertex can be shared with other triangles, so a new one is made instead of changing the
    // old; if that fails, the corner keeps its old vertex.
    kotVertex *fresh = kotGroupAddVertexFull(group, old->format | KOT_FORMAT_TEXTURE, c.model[n],
                                             old->values, old->values, c.uv[n], old->vector);
    if (fresh) triangle->vertices[n] = fresh;
  }
  kotTriangleUpdate(triangle);
}

int kotGroupApplyTextureMap(kotGroup *group, kotObject *object, kotTextureMap *map) {
  // The map has to be fitted beforehand, as its matrix is used as it stands.
  if (!group || !object || !map) return -1;
  for (kotTriangle *t = object->triangles; t; t = t->next)
    kotTriangleApplyTextureMap(group, t, map);
  return 0;
}

int kotGroupApplyTextureMapToRange(kotGroup *group, float range, kotTextureMap *map) {
  if (!group || !map) return -1;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    kotTriangleApplyTextureMap(group, t, map);
  return 0;
}

// ---------------------------------------------------------------------------
// Texture ranges
// ---------------------------------------------------------------------------

void kotTextureRangeAdd(float range[4], const float uv[2]) {
  range[0] = std::fmin(range[0], uv[0]);
  range[1] = std::fmin(range[1], uv[1]);
  range[2] = std::fmax(range[2], uv[0]);
  range[3] = std::fmax(range[3], uv[1]);
}

int kotGroupGetTextureRange(kotGroup *group, float range, float out[4]) {
  // Starting inside out lets the first coordinate set both ends; with no textured vertex the range
  // stays that way and -1 is returned.
  out[0] = out[1] = 3.4028235e38f;
  out[2] = out[3] = -3.4028235e38f;
  int found = 0;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    for (kotVertex *v : t->vertices)
      if (v->format & KOT_FORMAT_TEXTURE) {
        kotTextureRangeAdd(out, v->uv);
        found = 1;
      }
  return found ? 0 : -1;
}

void kotTextureCoordOffset(float uv[2], float du, float dv, float su, float sv) {
  // The shift comes before the scale, and results below 0 are cut to 0: (0.2 - 0.5) * 2 gives 0,
  // not -0.6.
  uv[0] = std::fmax((uv[0] + du) * su, 0.0f);
  uv[1] = std::fmax((uv[1] + dv) * sv, 0.0f);
}

void kotTriangleOffsetTextureCoords(kotGroup *group, kotTriangle *triangle, float du, float dv,
                                    float su, float sv) {
  kotTriangleUnlinkAdjacency(triangle);
  for (kotVertex *&v : triangle->vertices) {
    if (!(v->format & KOT_FORMAT_TEXTURE)) continue;
    float uv[2] = {v->uv[0], v->uv[1]};
    kotTextureCoordOffset(uv, du, dv, su, sv);
    kotVertex *fresh = kotGroupAddVertexFull(group, v->format, v->coord->position, v->values,
                                             v->values, uv, v->vector);
    if (fresh) v = fresh;
  }
  kotTriangleUpdate(triangle);
}

// Moves the range's texture coordinates so that they start at (0, 0).
int kotGroupNormaliseTextureRange(kotGroup *group, float range) {
  float r[4];
  // One offset, measured before anything moves, serves the whole range and keeps its triangles in
  // step: a lowest u of 2.25 turns 2.75 into 0.5.
  if (kotGroupGetTextureRange(group, range, r) != 0) return -1;
  for (kotTriangle *t = kotGroupGetFirstTriangle(group, range); t; t = kotTriangleGetNext(range, t))
    kotTriangleOffsetTextureCoords(group, t, -r[0], -r[1], 1, 1);
  return 0;
}

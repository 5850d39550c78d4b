// Mass properties of a shape: surface area, enclosed volume and centre of
// mass from the finest level of its tessellation, with curvature corrections
// from the vertex normals so that a coarse tessellation of a curved surface
// does not understate area and volume.
#include <cfloat>
#include <cmath>

#include "ikvf.h"
#include "kmd.h"
#include "kvf_ol.h"

namespace {

// Sums area, volume and first moments over the triangles of a shape, then writes the results into
// its mass properties. The accumulator carries the mode bits, which choose what is summed, and a
// reference point from which positions are measured. Flat sums and curvature corrections are kept
// apart until the end. Bodies of type 1 are tried first; those of type 0 serve for area alone when
// the first gave none.
enum : int { AREA = 1, VOLUME = 2, CENTRE = 4, NORMALS = 8 };

struct V3 {
  double v[3] = {0, 0, 0};
};

V3 operator-(V3 a, V3 b) {
  V3 d;
  kmdVectorSubtract(d.v, a.v, b.v);
  return d;
}
V3 operator+(V3 a, V3 b) { return {a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]}; }
V3 operator*(V3 a, double s) { return {a.v[0] * s, a.v[1] * s, a.v[2] * s}; }
double dot(V3 a, V3 b) { return kmdVectorDot(a.v, b.v); }
V3 cross(V3 a, V3 b) {
  V3 c;
  kmdVectorCross(c.v, a.v, b.v);
  return c;
}
double length(V3 a) { return kmdVectorLength(a.v); }
V3 fromFloats(const float *f) { return {f[0], f[1], f[2]}; }

// Measuring from the reference point keeps coordinates small, which saves precision for a model
// far from the origin.
V3 position(const kvfMassPropsAccum *acc, const kotVertex *v) {
  return fromFloats(v->coord->position) -
         V3{acc->reference[0], acc->reference[1], acc->reference[2]};
}

// The turn between two vertex normals seen along the edge from a to b; 0
// when there is none to measure.
double edgeTurn(const float *ma, const float *mb, V3 e) {
  double l = length(e);
  if (l == 0) return 0;
  V3 u = e * (1 / l);
  double ca = dot(fromFloats(ma), u), cb = dot(fromFloats(mb), u);
  // Normals at 100 and 80 degrees to the edge give a turn of 20 degrees. The sign is positive
  // where the normals spread apart, as on a convex surface, and negative where they lean together.
  double theta = ca > -1 && ca < 1 ? std::acos(ca) : 0;
  if (cb > -1 && cb < 1) theta -= std::acos(cb);
  return theta;
}

bool parallel(const float *ma, const float *mb) {
  return ma[0] * mb[0] + ma[1] * mb[1] + ma[2] * mb[2] >= 1.0f;
}

// Bulge of the surface across one edge towards the neighbouring triangle.
double edgeBulge(const kvfMassPropsAccum *acc, const kotTriangle *t, int b, V3 n) {
  const kotNeighbour *found = nullptr;
  int matches = 0;
  for (const kotNeighbour *r = t->neighbours; r; r = r->next)
    if (r->edge == b) found = r, ++matches;
  // An edge with no neighbour, or with several, has no single surface to continue on and adds
  // nothing.
  if (matches != 1) return 0;
  const kotTriangle *other = found->triangle;
  V3 nN = fromFloats(other->normal);
  // This is the squared sine of the angle between the two planes: 0 when they are coplanar, 1 at a
  // right angle.
  double h = 1 - dot(n, nN) * dot(n, nN);
  if (h <= 1e-6) return 0;
  bool flipped = (found->flags & KOT_NEIGHBOUR_SAME_DIRECTION) != 0;
  if (flipped) h = -h;
  // Looks for the neighbour's corner at the start of edge b; index 2 is what remains if neither of
  // the first two matches. The edge's other end precedes that corner under opposite winding and
  // follows it when both run the same way.
  int j = 2;
  for (int k = 0; k < 2; ++k)
    if (other->vertices[k]->coord == t->vertices[b]->coord) {
      j = k;
      break;
    }
  const kotVertex *q = other->vertices[j];
  const kotVertex *o = other->vertices[flipped ? (j + 1) % 3 : (j + 2) % 3];
  V3 e = position(acc, o) - position(acc, q);
  double l = length(e);
  double theta = edgeTurn(q->values, o->values, e);
  if (theta == 0) return 0;
  V3 i = position(acc, t->vertices[b]), y = position(acc, t->vertices[(b + 2) % 3]);
  // The half turn counts as positive when the triangle's far corner lies behind the neighbour's
  // plane, that is, when the fold is convex.
  double phi = dot(i - y, nN) > 0 ? 0.5 * theta : -0.5 * theta;
  double s = std::sin(phi);
  // Area of the circle segment over a chord of length l, scaled by h. With l = 2 and phi at 90
  // degrees it is 1.571, half a circle of radius 1.
  return (phi - s * std::cos(phi)) * (l * 0.25 * l) / (s * s) * h;
}

void addLodGroups(kvfMassPropsAccum *acc, kvfShape *shape, int bodyType) {
  for (kglBody *body = shape->bodies; body; body = body->next) {
    if (body->bodyType != bodyType) continue;
    if (body->lodGroup) kvfMassPropsAddLodGroup(acc, body->lodGroup);
    for (kglRegion *r = body->regions; r; r = r->next)
      for (kglShell *s = r->shells; s; s = s->next)
        for (kglFace *f = s->faces; f; f = f->next)
          if (f->mesh) kvfMassPropsAddLodGroup(acc, f->mesh);
  }
}

} // namespace

void kvfMassPropsAddTriangle(kvfMassPropsAccum *acc, kotTriangle *t) {
  V3 a[3] = {position(acc, t->vertices[0]), position(acc, t->vertices[1]),
             position(acc, t->vertices[2])};
  // The cross product is twice the area; triangles with practically none are skipped.
  double c = length(cross(a[1] - a[0], a[2] - a[0]));
  if (c < 1e-24) return;
  double area = c / 2, v = 0, delta = 0;
  V3 n = fromFloats(t->normal);
  if (acc->mode & AREA) acc->flatArea += area;
  if (acc->mode & (VOLUME | CENTRE)) {
    // Signed volume of the tetrahedron from the reference point to the triangle. An area of 3 at a
    // distance of 2 along the normal gives 2; a triangle facing the reference point subtracts, so
    // a closed surface sums to its enclosed volume.
    v = dot(n, a[0]) * area / 3;
    acc->flatVolume += v;
  }
  bool curved = (acc->mode & NORMALS) && acc->objectHasNormals;
  static const int pairs[3][2] = {{2, 0}, {1, 2}, {0, 1}};
  for (int k = 0; curved && k < 3; ++k) {
    const kotVertex *va = t->vertices[pairs[k][0]], *vb = t->vertices[pairs[k][1]];
    if (parallel(va->values, vb->values)) continue;
    V3 e = a[pairs[k][1]] - a[pairs[k][0]];
    double theta = edgeTurn(va->values, vb->values, e);
    if (theta == 0) continue;
    theta /= 2;
    double s = std::sin(theta);
    // Ratio of arc to chord: a turn of 20 degrees halves to 10, and 0.17453 / 0.17365 adds about
    // 0.5 percent of the area.
    if (acc->mode & AREA) acc->areaCorrection += (theta / s - 1) * area;
    if (acc->mode & (VOLUME | CENTRE)) {
      // The sign follows theta, so convex edges add volume and concave ones take it away.
      double w = (theta - s * std::cos(theta)) * (area * 0.125 * length(e)) / (s * s);
      acc->volumeCorrection += w;
      delta += w;
    }
  }
  if (curved && (acc->mode & AREA))
    for (int b = 2; b >= 0; --b) acc->areaCorrection += edgeBulge(acc, t, b, n);
  if (acc->mode & CENTRE) {
    V3 sum = a[0] + a[1] + a[2];
    // A tetrahedron's centroid is a quarter of this sum, and the division by 4 waits until the
    // end. The bulge sits at the triangle's own centroid, a third of the sum, hence the factor 4 /
    // 3.
    V3 m = sum * v;
    if (delta != 0) m = m + sum * (delta * 4 / 3);
    acc->moments[0] += m.v[0];
    acc->moments[1] += m.v[1];
    acc->moments[2] += m.v[2];
  }
}

void kvfMassPropsAddLodGroup(kvfMassPropsAccum *acc, kotLodGroup *group) {
  for (kotLod *lod = group->lods; lod; lod = lod->next) {
    // Only LODs that start at distance 0 count, or coarser levels would add the same surface
    // again.
    if (lod->nearValue != 0) continue;
    for (kotObject *o = lod->objects; o; o = o->next) {
      // Vertex values are read as normals only if the object's format says they hold them.
      acc->objectHasNormals = (o->key & KOT_FORMAT_NORMAL) != 0;
      for (kotTriangle *t = o->triangles; t; t = t->next) kvfMassPropsAddTriangle(acc, t);
    }
  }
}

int kvfAssemblyCalcMassProps(kvfFile *file, kvfAssembly *assembly) {
  if (!assembly || !assembly->shape) return 0;
  kvfShape *shape = assembly->shape;
  kvfMassProperties &m = shape->massProperties;
  kvfMassPropsAccum acc{};
  bool weighed = m.hasMass || m.hasDensity;
  if (ikvfInt(file, "massPropCalcForce", 0)) {
    // Forcing discards earlier results; otherwise only missing values are computed. The centre is
    // wanted only when a mass or density is present.
    m.hasArea = m.hasVolume = m.hasCentre = 0;
    acc.mode = AREA | VOLUME | (weighed ? CENTRE : 0);
  } else {
    acc.mode = (m.hasArea ? 0 : AREA) | (m.hasVolume ? 0 : VOLUME) |
               (!m.hasCentre && weighed ? CENTRE : 0);
  }
  // This test must come before NORMALS is added, since that bit alone would make the mode nonzero.
  if (acc.mode == 0) return 0;
  if (ikvfInt(file, "massPropCalcUseNormals", 1)) acc.mode |= NORMALS;
  const kotGroup *group = shape->meshGroup;
  if (group && group->box.min[0] != FLT_MAX)
    for (int i = 0; i < 3; ++i) acc.reference[i] = (group->box.min[i] + group->box.max[i]) / 2.0;
  IKVF_MONITOR(KVF_MONITOR_MASS_PROPS, "Calc MassProps: %x, center: %g %g %g\n", acc.mode,
               acc.reference[0], acc.reference[1], acc.reference[2]);
  addLodGroups(&acc, shape, 1);
  if (acc.flatArea <= 0 && (acc.mode & AREA)) {
    // Clearing these bits also keeps the code below from writing a volume or centre for bodies
    // that gave only area.
    acc.mode &= ~(VOLUME | CENTRE);
    addLodGroups(&acc, shape, 0);
  }
  IKVF_MONITOR(KVF_MONITOR_MASS_PROPS, "SurfArea = %.8g + %.8g = %.8g\n", acc.flatArea,
               acc.areaCorrection, acc.flatArea + acc.areaCorrection);
  IKVF_MONITOR(KVF_MONITOR_MASS_PROPS, "Volume   = %.8g + %.8g = %.8g\n", acc.flatVolume,
               acc.volumeCorrection, acc.flatVolume + acc.volumeCorrection);
  if (acc.mode & AREA) {
    m.hasArea = acc.flatArea > 0;
    m.area = acc.flatArea + acc.areaCorrection;
  }
  double volume = acc.flatVolume + acc.volumeCorrection;
  if (acc.mode & VOLUME) {
    m.volume = volume;
    m.hasVolume = volume > 0;
  }
  if (acc.mode & CENTRE) {
    // A volume of 0 or less gives no centre, which also guards the division below.
    m.hasCentre = volume > 0;
    if (m.hasCentre) {
      // Divides by the postponed 4 and moves the result back from the reference point to model
      // coordinates.
      for (int i = 0; i < 3; ++i) m.centre[i] = acc.reference[i] + acc.moments[i] / (4 * volume);
      IKVF_MONITOR(KVF_MONITOR_MASS_PROPS, "C of M   = %g %g %g\n", m.centre[0], m.centre[1],
                   m.centre[2]);
    }
  }
  return 0;
}

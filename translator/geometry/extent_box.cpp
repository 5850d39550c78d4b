// Axis-aligned boxes of entities, of details and placed instances and of
// whole entity blocks. Curves and surfaces are boxed by their control
// polygons, instances by a cube about their centre: cheap and conservative.
// Details, groups and dittos can refer to one another in a cycle; every walk
// keeps the ids it is inside and passes over a member that would re-enter one.
#include <algorithm>
#include <cmath>
#include <vector>

#include "geometry_internal.h"
#include "rk_shell.h"

namespace {

// An attribute with this key and value type 'i' marks an entity to be left out of boxes when
// skipping is asked for. Its presence decides; the stored value is not read.
constexpr int kSkipBoxKey = 30318;
// The 3x3 part comes first, row by row, then the translation. This is the outer transform for
// instances that stand directly in a block.
const double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// State shared by one walk. The open list works as a stack: a walk_guard pushes an id on entry and
// pops it when its scope ends, so guards must nest strictly.
struct box_walk {
  gco_data *slots;
  bool skip;
  std::vector<int> open; // details, groups and dittos being walked
};

// Enters id unless the walk is already inside it.
struct walk_guard {
  // Callers must test entered and turn back when it is false. The destructor pops only what this
  // guard pushed, so a refused entry leaves the outer walk's id in place.
  box_walk &walk;
  bool entered;
  walk_guard(box_walk &w, int id) : walk(w) {
    entered = std::find(w.open.begin(), w.open.end(), id) == w.open.end();
    if (entered)
      w.open.push_back(id);
    else
      log_error("Error: entity %d contains itself; its box is cut at the repeat\n", id);
  }
  ~walk_guard() {
    if (entered) walk.open.pop_back();
  }
};

// A slot without a header reads as -1, so callers can compare types without testing the header
// first.
int slot_type(const gco_data &slot) { return slot.header ? slot.header->type : -1; }

bool skip_rule(const gco_data &slot) {
  const attribute_list *list = slot.attributes;
  for (int i = 0; list && i < list->count; ++i)
    if (list->items[i].key == kSkipBoxKey && list->items[i].value_type == 'i') return true;
  return false;
}

// A box counts as empty as soon as one axis has its minimum above its maximum. A box holding a
// single point has equal corners and is not empty.
bool box_empty(const gco_extent_box box) {
  return box[0] > box[3] || box[1] > box[4] || box[2] > box[5];
}

void box_merge(const gco_extent_box from, gco_extent_box into) {
  // The corners of an empty box are not real points; adding them would stretch the target box over
  // values that belong to no entity.
  if (box_empty(from)) return;
  bbox_add_point_ptr(from, into);
  bbox_add_point_ptr(from + 3, into);
}

// p.M + t for a twelve-double transform.
void transform_point(const double p[3], const double *m, double out[3]) {
  // Points are row vectors: m[0..2] is where the x axis goes, m[3..5] the y axis, m[6..8] the z
  // axis, and m[9..11] is added last. So (1,0,0) lands on m[0..2] + m[9..11].
  for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[3 + c] + p[2] * m[6 + c] + m[9 + c];
}

// The box of the two transformed corners of from, merged into into.
void merge_transformed_corners(const gco_extent_box from, const double *m, gco_extent_box into) {
  if (box_empty(from)) return;
  double a[3], b[3];
  transform_point(from, m, a);
  transform_point(from + 3, m, b);
  // A rotation can exchange lower and upper on an axis: a half turn about z takes (1,1) and (2,3)
  // to (-1,-1) and (-2,-3). Sorting each axis restores a proper low and high corner.
  for (int c = 0; c < 3; ++c) {
    const double lo = std::min(a[c], b[c]), hi = std::max(a[c], b[c]);
    a[c] = lo;
    b[c] = hi;
  }
  bbox_add_point_ptr(a, into);
  bbox_add_point_ptr(b, into);
}

template <typename T>
const T *body_of(const gco_data &slot) {
  // The cast is unchecked, so the slot's type must be known to match T beforehand. A slot without
  // a body gives null.
  return static_cast<const T *>(slot.body);
}

// An angle of the arc or ellipse, moved by whole turns into the open range
// (lo, hi) when it is not there already; false when no such move lands in it.
bool angle_in_range(double a, double lo, double hi, double *out) {
  // The range is open because bbox_conic adds both ends itself. Example: a = -pi/2 with the range
  // (pi, 2 pi) fails here, then j = 1 gives 3 pi/2, which fits. In a range longer than a turn
  // several values could fit, but they name the same point, so the first is enough.
  if (lo < a && a < hi) return *out = a, true;
  for (int j = -3; j <= 3; ++j) {
    const double s = a + GCO_TWO_PI * j;
    if (lo < s && s < hi) return *out = s, true;
  }
  return false;
}

void add_conic_points(const gco_conic *conic, const std::vector<double> &params, int mode,
                      gco_extent_box box) {
  std::vector<double> points(3 * params.size());
  // All points are evaluated before the first one is added, so a failed evaluation leaves the box
  // as it was. In this file mode 0 goes with the angles of arcs and ellipses, mode 1 with the 0 to
  // 1 parameters of other conics.
  if (eval_conic_points(conic, static_cast<int>(params.size()), params.data(), mode,
                        points.data()) != 0)
    return;
  for (size_t i = 0; i < params.size(); ++i) bbox_add_point_ptr(&points[3 * i], box);
}

// The member boxes of details and instances, by entity type.
void add_leaf(box_walk &walk, int id, int type, gco_extent_box box);
void detail_members(box_walk &walk, int id, gco_extent_box box);
void ditto_cube(box_walk &walk, int id, gco_extent_box box);
int detail_transformed(box_walk &walk, int id, const double *m, gco_extent_box box);
int detail_local(box_walk &walk, int id, const double *m, gco_extent_box box);
int instance_transformed(box_walk &walk, int id, const double *m, gco_extent_box box);
int instance_local(box_walk &walk, int id, const double *m, gco_extent_box box);

// Whether a member of a detail takes part in its box.
bool member_counts(const box_walk &walk, const gco_data &slot) {
  // The header test has to come first, and it also covers the slot_type calls that follow in the
  // walks. The skip attribute matters only when the walk asks for it.
  return slot.header && slot.status >= 0 && !(walk.skip && skip_rule(slot));
}

// Details and groups share one body layout, so either may be walked as a member list. The id is
// used as an index unchecked; callers must rule out negative ids first.
const gco_detail *detail_of(box_walk &walk, int id) {
  const gco_data &slot = walk.slots[id];
  const int type = slot_type(slot);
  if ((type != GCO_DETAIL && type != GCO_GROUP) || !slot.body) return nullptr;
  return body_of<gco_detail>(slot);
}

const gco_ditto *ditto_of(box_walk &walk, int id) {
  const gco_data &slot = walk.slots[id];
  return slot_type(slot) == GCO_DITTO && slot.body ? body_of<gco_ditto>(slot) : nullptr;
}

// Solids and composite curves get the whole slot array because they name other entities by index.
// Groups and dittos go back through the walk so that its list of open ids stays in force. A type
// not listed adds nothing; a detail is among these, so it shows up in a block through its
// instances and not by itself.
void add_leaf(box_walk &walk, int id, int type, gco_extent_box box) {
  gco_data *slots = walk.slots;
  gco_data *record = &slots[id];
  switch (type) {
    case GCO_POINT:
      bbox_point(record, box);
      break;
    case GCO_CONIC:
      bbox_conic(record, box);
      break;
    case GCO_STRING:
      bbox_string(record, box);
      break;
    case GCO_PCURVE:
      bbox_pcurve(record, box);
      break;
    case GCO_PSURFACE:
      bbox_psurface(record, box);
      break;
    case GCO_BREP:
    case GCO_OPEN_BREP:
      bbox_brep(slots, id, box);
      break;
    case GCO_FSOL:
      bbox_fsol(record, box);
      break;
    case GCO_DITTO:
      ditto_cube(walk, id, box);
      break;
    case GCO_CST:
      bbox_cst(record, box);
      break;
    case GCO_COMP_CRV:
      bbox_comp_crv(slots, id, box);
      break;
    case GCO_GROUP:
      detail_members(walk, id, box);
      break;
    case GCO_FSOL2:
      bbox_fsol2(record, box);
      break;
    default:
      break;
  }
}

// Extends box by the members in the detail's own coordinates. A group member comes back here
// through add_leaf with the same walk, so the skip setting carries into nested groups.
void detail_members(box_walk &walk, int id, gco_extent_box box) {
  const gco_detail *detail = detail_of(walk, id);
  if (!detail) return;
  walk_guard guard(walk, id);
  if (!guard.entered) return;
  for (int i = 0; detail->members && i < detail->nmembers; ++i) {
    const int m = detail->members[i];
    // The order matters: a negative member must be dropped before it is used as an index.
    if (m < 0 || !member_counts(walk, walk.slots[m])) continue;
    const int type = slot_type(walk.slots[m]);
    if (type == GCO_DITTO) {
      // Below an instance the skip attribute no longer applies, though the instance itself has
      // just been tested for it. The copied open list lets the new walk still notice a cycle back
      // to any id outside it, while its own pushes leave the outer list untouched.
      box_walk plain{walk.slots, false, walk.open};
      ditto_cube(plain, m, box);
    } else {
      add_leaf(walk, m, type, box);
    }
  }
}

// Boxes the detail in its own coordinates, moves the centre of that box by the ditto's matrix and
// translation, and adds a cube about the result. The cube's size follows from the box diagonal, so
// it does not depend on how the instance is turned.
void ditto_cube(box_walk &walk, int id, gco_extent_box box) {
  const gco_ditto *ditto = ditto_of(walk, id);
  if (!ditto) return;
  walk_guard guard(walk, id);
  if (!guard.entered) return;
  gco_extent_box members;
  bbox_reset(members);
  if (ditto->detail >= 0) detail_members(walk, ditto->detail, members);
  double d2 = 0;
  for (int c = 0; c < 3; ++c) {
    const double side = members[3 + c] - members[c];
    // A negative side means no member added a point, so the instance adds nothing either.
    if (side < 0) return;
    d2 += side * side;
  }
  const double d = std::sqrt(d2);
  // Written as a negation so that a NaN diagonal is refused too. A detail reduced to a single
  // point has d = 0 and adds nothing.
  if (!(d > 0)) return;
  double centre[3], placed[3], m[12];
  for (int c = 0; c < 3; ++c) centre[c] = (members[c] + members[3 + c]) / 2;
  std::copy(ditto->matrix, ditto->matrix + 9, m);
  std::copy(ditto->translation, ditto->translation + 3, m + 9);
  transform_point(centre, m, placed);
  // Half the side of the cube. Members spanning (0,0,0) to (2,2,1) have d = sqrt(4 + 4 + 1) = 3,
  // so h = 1.05 and the cube has side 2.1 about the placed image of (1, 1, 0.5).
  const double h = 0.35 * d;
  bbox_add_point(placed[0] - h, placed[1] - h, placed[2] - h, box);
  bbox_add_point(placed[0] + h, placed[1] + h, placed[2] + h, box);
}

// The composed transform of the ditto under the outer one: s (D T), d T + u.
void compose(const gco_ditto &ditto, const double *outer, double *m) {
  // With row vectors the ditto's matrix stands on the left and acts first. The result must not
  // share storage with outer, which is read again for the translation after m has been written.
  matrix_multiply(ditto.matrix, outer, m);
  // The scale touches the 3x3 part and not the translation. With scale 2, translation (1,0,0) and
  // an identity outer transform, the point (1,0,0) goes to (3,0,0), not (4,0,0).
  for (int k = 0; k < 9; ++k) m[k] *= ditto.scale;
  for (int c = 0; c < 3; ++c)
    m[9 + c] = ditto.translation[0] * outer[c] + ditto.translation[1] * outer[3 + c] +
               ditto.translation[2] * outer[6 + c] + outer[9 + c];
}

// A member's own box for the transformed and local walks; an instance is
// handled by the caller.
void member_box(box_walk &walk, int id, int type, gco_extent_box box) {
  // A group is boxed as a whole in the detail's coordinates, and the caller then treats that box
  // as one member. Instances inside such a group therefore enter as cubes, unlike instances that
  // are direct members.
  if (type == GCO_GROUP)
    detail_members(walk, id, box);
  else if (type == GCO_DIMENSION2)
    bbox_dimension2_text(&walk.slots[id], box);
  else if (type != GCO_DITTO)
    add_leaf(walk, id, type, box);
}

// Folds this ditto into the outer transform and goes on into its detail, so nested instances write
// straight into the outermost box. Returns 1 when something below had a box, and 0 for a missing
// detail or a repeated id.
int instance_transformed(box_walk &walk, int id, const double *m, gco_extent_box box) {
  const gco_ditto *ditto = ditto_of(walk, id);
  if (!ditto || ditto->detail < 0) return 0;
  walk_guard guard(walk, id);
  if (!guard.entered) return 0;
  double composed[12];
  compose(*ditto, m, composed);
  return detail_transformed(walk, ditto->detail, composed, box);
}

// Here m takes the detail's coordinates to those of box. Each member is boxed untransformed first
// and then placed, while a nested instance gets m to compose with its own transform.
int detail_transformed(box_walk &walk, int id, const double *m, gco_extent_box box) {
  const gco_detail *detail = detail_of(walk, id);
  if (!detail) return 0;
  walk_guard guard(walk, id);
  if (!guard.entered) return 0;
  int any = 0;
  for (int i = 0; detail->members && i < detail->nmembers; ++i) {
    const int mem = detail->members[i];
    if (mem < 0 || !member_counts(walk, walk.slots[mem])) continue;
    const int type = slot_type(walk.slots[mem]);
    if (type == GCO_DITTO) {
      // The result is or-ed in, so an empty instance after a filled member does not clear the
      // flag.
      any |= instance_transformed(walk, mem, m, box);
      continue;
    }
    gco_extent_box own;
    bbox_reset(own);
    member_box(walk, mem, type, own);
    if (!box_empty(own)) any = 1;
    merge_transformed_corners(own, m, box);
  }
  return any;
}

int instance_local(box_walk &walk, int id, const double *m, gco_extent_box box) {
  const gco_ditto *ditto = ditto_of(walk, id);
  if (!ditto || ditto->detail < 0) return 0;
  walk_guard guard(walk, id);
  if (!guard.entered) return 0;
  double composed[12];
  compose(*ditto, m, composed);
  // Members are gathered in the detail's coordinates and then placed by this ditto alone, so box
  // is in the coordinates of whatever holds the ditto. With nested instances each level boxes the
  // box of the level below, whereas instance_transformed places the innermost members directly.
  gco_extent_box members;
  bbox_reset(members);
  // Zero means members is still in its reset state, so there is nothing to place.
  if (detail_local(walk, ditto->detail, composed, members) == 0) return 0;
  double own[12];
  std::copy(ditto->matrix, ditto->matrix + 9, own);
  std::copy(ditto->translation, ditto->translation + 3, own + 9);
  merge_transformed_corners(members, own, box);
  return 1;
}

// Leaves box in the detail's own coordinates: ordinary members are merged as they are, and nested
// instances have been placed by instance_local. The result tells the caller whether box received
// anything.
int detail_local(box_walk &walk, int id, const double *m, gco_extent_box box) {
  const gco_detail *detail = detail_of(walk, id);
  if (!detail) return 0;
  walk_guard guard(walk, id);
  if (!guard.entered) return 0;
  int merged = 0;
  for (int i = 0; detail->members && i < detail->nmembers; ++i) {
    const int mem = detail->members[i];
    if (mem < 0 || !member_counts(walk, walk.slots[mem])) continue;
    const int type = slot_type(walk.slots[mem]);
    if (type == GCO_DITTO) {
      merged |= instance_local(walk, mem, m, box);
      continue;
    }
    gco_extent_box own;
    bbox_reset(own);
    member_box(walk, mem, type, own);
    if (box_empty(own)) continue;
    box_merge(own, box);
    merged = 1;
  }
  return merged;
}

bool selected(const gco_data &slot, char mark, int selector, bool skip) {
  if (slot.status < 0 || !slot.header || slot.header->dependency == 'g') return false;
  // For mark 'm' the selector is ignored; for any other mark the entity's extra must equal it.
  // With selector 5, an 'm' entity passes whatever its extra, but an entity of another mark needs
  // extra 5.
  if (slot.header->mark != mark || (mark != 'm' && slot.header->extra != selector)) return false;
  return !(skip && skip_rule(slot));
}

// The block box; instanced places each instance by its transform and returns
// the result of the last one (0 when there was none).
int block_box(gco_data *slots, int first, int end, char mark, int selector, int skip,
              bool instanced, gco_extent_box box) {
  // The block box starts afresh and drops what the caller had in it, unlike the entity functions,
  // which extend the box they are given.
  bbox_reset(box);
  // One walk serves the whole loop: its open list is empty again after each entity because the
  // guards have unwound.
  box_walk walk{slots, skip != 0, {}};
  int last = 0;
  // end is exclusive. A null slot array skips the loop and ends with the default box below.
  for (int id = first; slots && id < end; ++id) {
    const gco_data &slot = slots[id];
    if (!selected(slot, mark, selector, skip != 0)) continue;
    // Texts, dimensions, hatches and faces are handled here because add_leaf has no case for them.
    // The instanced form differs for two types: newer dimensions are placed in space, and dittos
    // are walked through their transform instead of being boxed as cubes.
    const int type = slot.header->type;
    if (type == GCO_TEXT && slot.body)
      bbox_text(body_of<gco_text>(slot), box);
    else if (type == GCO_DIMENSION)
      bbox_dimension(body_of<gco_dimension>(slot), box);
    else if (type == GCO_DIMENSION2 && instanced)
      bbox_dimension2_text(&slots[id], box);
    else if (type == GCO_DIMENSION2)
      bbox_dimension2(&slots[id], box);
    else if (type == GCO_XHATCH)
      bbox_xhatch(body_of<gco_xhatch>(slot), box);
    else if (type == GCO_FACE)
      bbox_face(slots, id, box);
    else if (type == GCO_DITTO && instanced)
      last = instance_transformed(walk, id, kIdentity, box);
    else
      add_leaf(walk, id, type, box);
  }
  // When nothing was added, the caller gets the cube from -1 to 1 rather than an inverted box. The
  // x axis alone is tested, as an added point sets all three axes.
  if (box[0] > box[3])
    for (int c = 0; c < 3; ++c) box[c] = -1, box[3 + c] = 1;
  return last;
}

} // namespace

// ---- entity records ----------------------------------------------------------------

void bbox_point(gco_data *record, gco_extent_box box) {
  if (const auto *p = body_of<gco_point>(*record)) bbox_add_point(p->x, p->y, p->z, box);
}

void bbox_conic(gco_data *record, gco_extent_box box) {
  const auto *conic = body_of<gco_conic>(*record);
  if (!conic) return;
  // Conics other than arcs and ellipses are sampled at nine parameters, 0 to 1 in steps of 0.125,
  // ends included.
  if (conic->type != 'a' && conic->type != 'e') {
    std::vector<double> t;
    for (int k = 0; k <= 8; ++k) t.push_back(k * 0.125);
    add_conic_points(conic, t, 1, box);
    return;
  }
  const double lo = conic->start_angle, hi = conic->end_angle;
  // Ratio of the minor to the major radius, which scales the sine term of the extreme angles
  // below. A zero major radius gives 1, which avoids the division.
  const double e = conic->type == 'e' && conic->hmajor != 0 ? conic->hminor / conic->hmajor : 1.0;
  // An ellipse is turned by theta in its plane before orient places it (an
  // arc ignores theta): the extreme angles turn with it.
  const double theta = conic->type == 'e' ? conic->theta : 0.0;
  const double c = std::cos(theta), s = std::sin(theta);
  // Both ends go in first, since angle_in_range accepts interior angles only. A partial arc often
  // has its extremes there.
  std::vector<double> t = {lo, hi};
  for (int k = 0; k < 3; ++k) {
    const double o0 = conic->orient[k][0], o1 = conic->orient[k][1];
    // Coordinate k along the curve is hmajor cos t (o0 c + o1 s) + hminor sin t (o1 c - o0 s), and
    // this is the angle where its derivative vanishes. For an unturned circle in the xy plane, k =
    // 0 gives 0 and k = 1 gives pi/2. On the arc from 0 to pi the latter is added to the ends, so
    // y runs from 0 to r.
    const double a = std::atan2(e * (o1 * c - o0 * s), o0 * c + o1 * s);
    // Minimum and maximum of a coordinate lie half a turn apart. Adding or subtracting pi is
    // equally good, as angle_in_range shifts by whole turns afterwards.
    const double opposite = lo > a ? a + M_PI : a - M_PI;
    // This c hides the cosine declared above, which must not be needed inside the loop.
    for (double c : {a, opposite}) {
      double in;
      if (angle_in_range(c, lo, hi, &in)) t.push_back(in);
    }
  }
  add_conic_points(conic, t, 0, box);
}

void bbox_string(gco_data *record, gco_extent_box box) {
  const auto *s = body_of<gco_string>(*record);
  for (int i = 0; s && s->segments && i < s->nsegs; ++i)
    for (int k = 0; s->segments[i].points && k < s->segments[i].npoints; ++k)
      bbox_add_point_ptr(s->segments[i].points + 3 * k, box);
}

void bbox_pcurve(gco_data *record, gco_extent_box box) {
  if (const auto *pc = body_of<gco_pcurve>(*record)) bbox_pcurve_points(pc, box);
}

void bbox_psurface(gco_data *record, gco_extent_box box) {
  const auto *ps = body_of<gco_psurface>(*record);
  for (int r = 0; ps && ps->rows && r < ps->nrows; ++r)
    for (int c = 0; ps->rows[r] && c < ps->ncols; ++c) {
      // Each control point takes four doubles, of which the first three are read. They are stored
      // relative to the surface's origin, so it is added back here.
      const double *p = ps->rows[r] + 4 * c;
      bbox_add_point(p[0] + ps->origin[0], p[1] + ps->origin[1], p[2] + ps->origin[2], box);
    }
}

// The box comes from the curves of the face's edges; the surface itself is not visited. Edges
// whose curve is neither a conic, a string nor a pcurve add nothing.
void bbox_face(gco_data *slots, int face, gco_extent_box box) {
  const gco_data &slot = slots[face];
  const auto *f = slot_type(slot) == GCO_FACE ? body_of<gco_face>(slot) : nullptr;
  if (!f || !f->edgeptr) return;
  const int entries = gco_face_entry_count(f);
  for (int i = 0; i < entries; ++i) {
    const int e = f->edgeptr[i];
    // Entries of zero or less are not edges and must be dropped before indexing. The curve index
    // below differs: there 0 is a valid slot and only negative values are refused.
    if (e <= 0 || slot_type(slots[e]) != GCO_EDGE || !slots[e].body) continue;
    const int curve = body_of<gco_edge>(slots[e])->curve;
    if (curve < 0 || !slots[curve].body) continue;
    switch (slot_type(slots[curve])) {
      case GCO_CONIC:
        bbox_conic(&slots[curve], box);
        break;
      case GCO_STRING:
        bbox_string(&slots[curve], box);
        break;
      case GCO_PCURVE:
        bbox_pcurve(&slots[curve], box);
        break;
      default:
        break;
    }
  }
}

void bbox_brep(gco_data *slots, int solid, gco_extent_box box) {
  const gco_data &slot = slots[solid];
  const int type = slot_type(slot);
  const auto *b = (type == GCO_BREP || type == GCO_OPEN_BREP) ? body_of<gco_bsolid>(slot) : nullptr;
  if (!b || !b->nfaces || !b->faces) return;
  // The faces of all shells lie in one flat list, so at runs on across shells. With nfaces {2, 3},
  // shell 0 takes entries 0 and 1 and shell 1 takes 2 to 4. It must advance over negative entries
  // too, or later shells would read the wrong faces.
  for (int s = 0, at = 0; s < b->nshells; ++s)
    for (int k = 0; k < b->nfaces[s]; ++k, ++at)
      if (b->faces[at] >= 0) bbox_face(slots, b->faces[at], box);
}

void bbox_fsol(gco_data *record, gco_extent_box box) {
  const auto *f = body_of<gco_fsol>(*record);
  if (!f || !f->verts) return;
  const int facet_kind = get_facet_attr_kind(record);
  // For facet kinds 1 and 2 only the leading half or third of the vertex array enters the box.
  // With nverts 12 that is 6 or 4 points; any other kind uses all 12.
  const int n = facet_kind == 1 ? f->nverts / 2 : facet_kind == 2 ? f->nverts / 3 : f->nverts;
  for (int i = 0; i < n; ++i) bbox_add_point_ptr(f->verts + 3 * i, box);
}

void bbox_fsol2(gco_data *record, gco_extent_box box) {
  const auto *f = body_of<gco_fsol2>(*record);
  for (int i = 0; f && f->verts && i < f->nverts; ++i) bbox_add_point_ptr(f->verts + 3 * i, box);
}

void bbox_cst(gco_data *record, gco_extent_box box) {
  const auto *c = body_of<gco_cst>(*record);
  for (int i = 0; c && c->items && i < c->count; ++i) bbox_add_point_ptr(c->items[i].point, box);
}

void bbox_comp_crv(gco_data *slots, int id, gco_extent_box box) {
  const auto *c = slot_type(slots[id]) == GCO_COMP_CRV ? body_of<gco_comp_crv>(slots[id]) : nullptr;
  for (int i = 0; c && c->members && i < c->nmembers; ++i) {
    const int m = c->members[i];
    if (m < 0 || !slots[m].body) continue;
    gco_extent_box own;
    // Each member gets its own box, and box_merge drops it if the member added nothing. A
    // composite curve inside another has no case here, so this cannot recurse.
    bbox_reset(own);
    switch (slot_type(slots[m])) {
      case GCO_CONIC:
        bbox_conic(&slots[m], own);
        break;
      case GCO_STRING:
        bbox_string(&slots[m], own);
        break;
      case GCO_PCURVE:
        bbox_pcurve(&slots[m], own);
        break;
      default:
        break;
    }
    box_merge(own, box);
  }
}

void bbox_text(const gco_text *text, gco_extent_box box) {
  if (text) bbox_add_point(text->origin.x, text->origin.y, text->origin.z, box);
}

// ---- annotations ---------------------------------------------------------------------

namespace {

// The 21 points of an arc from a0 to a1 about (cx, cy) at height z.
void add_arc_points(double cx, double cy, double r, double a0, double a1, double z,
                    gco_extent_box box) {
  // Twenty equal steps with both ends included: an arc from 0 to pi is sampled every 9 degrees.
  // When a1 is below a0 the steps run downward.
  for (int j = 0; j <= 20; ++j) {
    const double a = a0 + j * (a1 - a0) / 20;
    bbox_add_point(cx + r * std::cos(a), cy + r * std::sin(a), z, box);
  }
}

// How an annotation point (x, y) enters the box: flat at z = 0, or lifted
// into 3-D by a text block's frame (orient times (x, y, depth)).
struct plane_lift {
  // Null means flat. Otherwise this points into a text block that must outlive the lift; nothing
  // is copied.
  const double (*orient)[3] = nullptr;
  double depth = 0;
  void add(double x, double y, gco_extent_box box) const {
    if (!orient) {
      bbox_add_point(x, y, 0, box);
      return;
    }
    double p[3];
    // The point is a column vector here, each row of orient giving one output coordinate. With an
    // identity orient and depth 5, (2, 3) becomes (2, 3, 5).
    for (int i = 0; i < 3; ++i) p[i] = orient[i][0] * x + orient[i][1] * y + orient[i][2] * depth;
    bbox_add_point_ptr(p, box);
  }
};

// Sub-type 0 is a line and 1 an arc; any other adds nothing. The arc is sampled here rather than
// by add_arc_points because each sample may have to be lifted out of the plane.
void add_graphic(const gco_dim2_graphics *g, const plane_lift &lift, gco_extent_box box) {
  if (!g || g->visible != 'y') return;
  if (g->sub_type == 0) {
    lift.add(g->dim_graphics.dim_line.start.x, g->dim_graphics.dim_line.start.y, box);
    lift.add(g->dim_graphics.dim_line.end.x, g->dim_graphics.dim_line.end.y, box);
  } else if (g->sub_type == 1) {
    const gco_dim2_arc &a = g->dim_graphics.dim_arc;
    for (int j = 0; j <= 20; ++j) {
      const double t = a.start_angle + j * (a.end_angle - a.start_angle) / 20;
      lift.add(a.origin.x + a.radius * std::cos(t), a.origin.y + a.radius * std::sin(t), box);
    }
  }
}

// The two corners of a placed sub-text by its block's justification: the
// multiples of the run R and of the height H (x and y apart) from its origin.
struct corner_rule {
  // Lookup keys: horizontal and vertical justification of the text block. The factors of the
  // height come in pairs of opposite sign because the height direction of text at angle theta is
  // (-sin, cos).
  char h, v;
  double r1, hx1, hy1, r2, hx2, hy2;
};

// Reading a row at angle 0: 'l','b' gives the origin and origin + (R, H), so the text stands to
// the right and above. 'c','t' gives origin + (-R/2, 0) and origin + (R/2, -H), so it is centred
// and hangs below.
constexpr corner_rule kCorners[] = {
    {'c', 'b', -0.5, 0, 0, 0.5, -1, 1},     {'c', 'm', -0.5, -0.5, 0.5, 0.5, -0.5, 0.5},
    {'c', 't', -0.5, 0, 0, 0.5, 1, -1},     {'l', 'b', 0, 0, 0, 1, -1, 1},
    {'l', 'm', 0, 0.5, -0.5, 1, -0.5, 0.5}, {'l', 't', 0, 0, 0, 1, 1, -1},
    {'r', 'b', 0, 0, 0, -1, 1, -1},         {'r', 'm', 0, 0.5, -0.5, -1, 0.5, -0.5},
    {'r', 't', 0, 0, 0, -1, -1, 1},
};

void add_sub_text(const Gco_char_block2 *block, const gco_dim2_stxt *s, double z,
                  gco_extent_box box) {
  if (!s || s->origin_in_use != 1) return;
  // The run is the character count times the width; a missing string gives a run of 0. Angle and
  // justification come from the block, while width and height are the sub-text's own. Four
  // characters of width 2 and height 3 at (10, 5), 'l','b' and angle 0, give the corners (10, 5)
  // and (18, 8).
  const double n = s->string && s->string->nchars > 0 ? s->string->nchars : 0;
  const double theta = block->params.base_angle;
  const double rx = n * s->params.width * std::cos(theta),
               ry = n * s->params.width * std::sin(theta);
  const double hx = s->params.height * std::sin(theta), hy = s->params.height * std::cos(theta);
  // A justification not found in the table leaves this zero rule, which puts both corners on the
  // sub-text's origin.
  corner_rule rule{0, 0, 0, 0, 0, 0, 0, 0};
  for (const corner_rule &r : kCorners)
    if (r.h == block->params.justification && r.v == block->params.vjustification) rule = r;
  const double ox = s->origin.x, oy = s->origin.y;
  bbox_add_point(ox + rule.r1 * rx + rule.hx1 * hx, oy + rule.r1 * ry + rule.hy1 * hy, z, box);
  bbox_add_point(ox + rule.r2 * rx + rule.hx2 * hx, oy + rule.r2 * ry + rule.hy2 * hy, z, box);
}

const Gco_char_block2 *first_block(const gco_dimension2 *d) {
  for (int i = 0; d->text && i < d->ntext; ++i)
    if (d->text[i]) return d->text[i];
  return nullptr;
}

// Both annotation boxes: flat, or (in_space) placed by the text blocks.
void dimension2_box(const gco_dimension2 *d, bool in_space, gco_extent_box box) {
  if (!d) return;
  // The graphics have no frame of their own, so in space they borrow that of the first text block
  // present. Without one the lift stays flat even when in_space is set.
  const Gco_char_block2 *first = in_space ? first_block(d) : nullptr;
  plane_lift lift;
  if (first) lift = plane_lift{first->orient, first->origin.z};
  for (int i = 0; d->graphics && i < d->ngraphics; ++i) add_graphic(d->graphics[i], lift, box);
  // A rendered dimension in space is boxed by its graphics alone; its texts and symbols are left
  // out.
  if (in_space && d->sub_type == GCO_DIM2_RENDERED) return;
  for (int i = 0; d->text && i < d->ntext; ++i) {
    const Gco_char_block2 *t = d->text[i];
    if (!t) continue;
    // In space a block without sub-texts is passed over entirely. In the flat box its origin still
    // counts, added on the next line.
    if (in_space && (t->nstxt <= 0 || !t->stxt)) continue;
    if (!in_space) bbox_add_point(t->origin.x, t->origin.y, t->origin.z, box);
    for (int k = 0; t->stxt && k < t->nstxt; ++k)
      add_sub_text(t, t->stxt[k], in_space ? t->origin.z : 0, box);
  }
  // Symbols take the height of the same block that supplied the frame, or 0 in the flat box.
  const double z = first ? first->origin.z : 0;
  for (int i = 0; d->term_symbols && i < d->nsymbols; ++i) {
    const gco_dim2_term_symbol *s = d->term_symbols[i];
    if (s && s->visible == 'y') bbox_add_point(s->position.x, s->position.y, z, box);
  }
}

const gco_dimension2 *dimension2_of(const gco_data *record) {
  // A record of another type gives null, which dimension2_box accepts and ignores, so both callers
  // below can pass any record.
  return record && slot_type(*record) == GCO_DIMENSION2 ? body_of<gco_dimension2>(*record)
                                                        : nullptr;
}

} // namespace

void bbox_dimension2(gco_data *record, gco_extent_box box) {
  dimension2_box(dimension2_of(record), false, box);
}

// The box placed in space. Graphics and symbols take part as well as the texts, except where
// dimension2_box leaves them out.
void bbox_dimension2_text(gco_data *record, gco_extent_box box) {
  dimension2_box(dimension2_of(record), true, box);
}

void bbox_dimension(const gco_dimension *d, gco_extent_box box) {
  if (!d) return;
  // The free texts must stay last: the loop recognises them by position (k = 5) to apply their
  // separate limit.
  gco_text *const *lists[6] = {d->value_text, d->upper_tol_text, d->lower_tol_text,
                               d->prefix,     d->suffix,         d->text};
  for (int i = 0; i < d->nvals; ++i)
    for (int k = 0; k < 6; ++k)
      // The free texts have ten slots whatever the number of values.
      if (lists[k] && (k < 5 || i < GCO_DIM_FREE_TEXTS) && lists[k][i]) bbox_text(lists[k][i], box);
  for (gco_dim_line *const *lines : {d->dimline, d->extline}) {
    // The count is chosen by comparing pointers. If both lists are null the comparison picks
    // ndimline, but the test of lines in the loop header stops it from being used.
    const int n = lines == d->dimline ? d->ndimline : d->nextline;
    for (int i = 0; lines && i < n; ++i) {
      const gco_dim_line *l = lines[i];
      if (!l || l->visible != 'y') continue;
      bbox_add_point(l->start.x, l->start.y, 0, box);
      bbox_add_point(l->end.x, l->end.y, 0, box);
    }
  }
  for (int i = 0; d->dimarc && i < d->ndimarc; ++i) {
    const gco_dim_arc *a = d->dimarc[i];
    if (a && a->visible == 'y')
      add_arc_points(a->origin.x, a->origin.y, a->radius, a->start_angle, a->end_angle, 0, box);
  }
}

void bbox_xhatch(const gco_xhatch *x, gco_extent_box box) {
  if (!x) return;
  // The empty braces make a flat plane_lift, so everything lands at z = 0. Graphics must be
  // visible to count, while the hatch lines below have no such test.
  for (int i = 0; x->graphics && i < x->ngraphics; ++i) add_graphic(x->graphics[i], {}, box);
  for (int i = 0; x->lines && i < x->nlines; ++i) {
    if (!x->lines[i]) continue;
    bbox_add_point(x->lines[i]->start.x, x->lines[i]->start.y, 0, box);
    bbox_add_point(x->lines[i]->end.x, x->lines[i]->end.y, 0, box);
  }
}

// ---- details and instances ------------------------------------------------------------

void bbox_ditto_skip(gco_data *slots, int ditto, int skip, gco_extent_box box) {
  // Each public call starts a walk with no open ids. The box is extended and not reset, so callers
  // must reset it before the first of a series of calls.
  box_walk walk{slots, skip != 0, {}};
  ditto_cube(walk, ditto, box);
}

void bbox_ditto(gco_data *slots, int ditto, gco_extent_box box) {
  bbox_ditto_skip(slots, ditto, 0, box);
}

// The skip setting is applied to the members, not to the entity named by id, which may be a detail
// or a group.
void bbox_detail_members(gco_data *slots, int id, int skip, gco_extent_box box) {
  box_walk walk{slots, skip != 0, {}};
  detail_members(walk, id, box);
}

void bbox_detail_members_all(gco_data *slots, int id, gco_extent_box box) {
  bbox_detail_members(slots, id, 0, box);
}

void bbox_detail_transformed(gco_data *slots, int id, const double transform[12], int skip,
                             gco_extent_box box) {
  // The result of the walk is dropped here; a caller who needs to know whether anything was added
  // has to look at the box.
  box_walk walk{slots, skip != 0, {}};
  detail_transformed(walk, id, transform, box);
}

void bbox_detail_transformed_all(gco_data *slots, int id, const double transform[12],
                                 gco_extent_box box) {
  bbox_detail_transformed(slots, id, transform, 0, box);
}

// Returns 1 when at least one member reached the box. The box is in the coordinates of the detail
// itself.
int bbox_detail_members_local(gco_data *slots, int id, const double transform[12], int skip,
                              gco_extent_box box) {
  box_walk walk{slots, skip != 0, {}};
  return detail_local(walk, id, transform, box);
}

int bbox_detail_members_local_all(gco_data *slots, int id, const double transform[12],
                                  gco_extent_box box) {
  return bbox_detail_members_local(slots, id, transform, 0, box);
}

void bbox_instance_transformed(gco_data *slots, int ditto, const double transform[12], int skip,
                               gco_extent_box box) {
  box_walk walk{slots, skip != 0, {}};
  instance_transformed(walk, ditto, transform, box);
}

void bbox_instance_transformed_all(gco_data *slots, int ditto, const double transform[12],
                                   gco_extent_box box) {
  bbox_instance_transformed(slots, ditto, transform, 0, box);
}

// Returns 0 with the box untouched when the id is not a ditto, its detail is missing or nothing in
// it has a box.
int bbox_instance_local(gco_data *slots, int ditto, const double transform[12], int skip,
                        gco_extent_box box) {
  box_walk walk{slots, skip != 0, {}};
  return instance_local(walk, ditto, transform, box);
}

int bbox_instance_local_all(gco_data *slots, int ditto, const double transform[12],
                            gco_extent_box box) {
  return bbox_instance_local(slots, ditto, transform, 0, box);
}

// ---- blocks -------------------------------------------------------------------------------

void get_block_bbox(gco_data *slots, int first, int end, char mark, int selector, int skip,
                    gco_extent_box box) {
  // Instances enter as cubes in this form, and block_box's result is dropped because it is set
  // only for instanced walks.
  block_box(slots, first, end, mark, selector, skip, false, box);
}

void get_model_bbox(gco_data *slots, int count, char mark, int selector, gco_extent_box box) {
  get_block_bbox(slots, 0, count, mark, selector, 0, box);
}

void get_block_bbox_instanced(gco_data *slots, int first, int end, char mark, int selector,
                              int skip, gco_extent_box box) {
  block_box(slots, first, end, mark, selector, skip, true, box);
}

void get_model_bbox_instanced(gco_data *slots, int count, char mark, int selector,
                              gco_extent_box box) {
  get_block_bbox_instanced(slots, 0, count, mark, selector, 0, box);
}

// The result speaks for the last selected instance alone, not for the block: with a filled
// instance followed by an empty one it is 0, although the box holds the first.
int get_block_bbox_instanced_result(gco_data *slots, int first, int end, char mark, int selector,
                                    int skip, gco_extent_box box) {
  return block_box(slots, first, end, mark, selector, skip, true, box);
}

int get_model_bbox_instanced_result(gco_data *slots, int count, char mark, int selector,
                                    gco_extent_box box) {
  return get_block_bbox_instanced_result(slots, 0, count, mark, selector, 0, box);
}

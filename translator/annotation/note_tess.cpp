// Tessellation of a note through the exported classes: the note's polylines
// mapped from its plane into model space, and the generic record that takes
// them.
#include <cstdlib>
#include <new>

#include "rk_stroke.h"

namespace {

// Strokes a note into polylines in its plane, maps them to model space and stores them in both the
// note and a new generic record. The two entry points create the record, set up a frame on the
// note, map the polylines, then copy the note and its size into the record. The mapping replaces
// the note's own arrays, so the note changes too and keeps arrays separate from the record's.
int16_t *short_array(const Generic_Short_Buffer &list) {
  if (list.getCount() == 0) return nullptr;
  auto *out = static_cast<int16_t *>(std::malloc(sizeof(int16_t) * list.getCount()));
  int i = 0;
  for (const Generic_Short_Node *node = list.first; out && node; node = node->next)
    out[i++] = node->value;
  return out;
}

long largest_end(const int16_t *ends, int nends) {
  long largest = 0;
  for (int i = 0; ends && i < nends; ++i)
    if (ends[i] > largest) largest = ends[i];
  return largest;
}

} // namespace

// A note with text blocks is left as it is. Otherwise its ends, elements and points must be null
// or come from malloc, since they are freed here.
int map_note_polylines_to_plane(PMITessFrame_GCO &frame, PMIAttrNote *note,
                                Generic_Short_Buffer &ends, Generic_Short_Buffer &elements,
                                Generic_Float_Buffer &points) {
  if (note->nblocks != 0) return 0;
  for (int i = 0; note->ends && i < note->nends; ++i) ends.addValue(note->ends[i]);
  for (int i = 0; note->elements && i < note->nelements; ++i) elements.addValue(note->elements[i]);
  // Needs the note's old ncoords, so it must run before that is set to 3 below.
  const long values = largest_end(note->ends, note->nends) * note->ncoords;
  for (long i = 0; note->points && i < values; ++i) points.addValue(note->points[i]);

  Generic_Float_Buffer plane;
  frame.createPolylines(ends, plane);
  float X[3], Y[3];
  for (int i = 0; i < 3; ++i) {
    X[i] = note->plane_x_point[i] - note->plane_origin[i];
    Y[i] = note->plane_y_point[i] - note->plane_origin[i];
  }
  float *uv = plane.toArray();
  // Takes (u, v) pairs; a leftover odd value is ignored. With origin (1, 0, 0), X (1, 0, 0) and Y
  // (0, 0, 1), the pair (2, 3) becomes (3, 0, 3).
  for (unsigned p = 0; uv && p + 1 < plane.getCount(); p += 2)
    for (int i = 0; i < 3; ++i)
      points.addValue(note->plane_origin[i] + uv[p] * X[i] + uv[p + 1] * Y[i]);
  std::free(uv);
  elements.addValue(static_cast<int16_t>(ends.getCount()));
  elements.addValue(8);

  // The note's earlier arrays were copied into the lists above.
  std::free(note->ends);
  std::free(note->elements);
  std::free(note->points);
  note->ncoords = 3;
  note->nends = static_cast<int>(ends.getCount());
  note->ends = short_array(ends);
  note->nelements += 2;
  note->elements = short_array(elements);
  note->points = points.toArray();
  return 0;
}

// Copying comes after mapping so that the record gets the new arrays.
int tessellate_generic_note(PMITessFrame_GCO &frame, PMIAttrNote *note, PMIAttrGeneric *generic) {
  Generic_Short_Buffer ends, elements;
  Generic_Float_Buffer points;
  map_note_polylines_to_plane(frame, note, ends, elements, points);
  copy_pmi_attr_note(note, generic);
  return 0;
}

int stroke_generic_note(PMIAttrNote *note, const PMIAttrProperty *properties, int count,
                        PMIAttrGeneric *&generic, int font_id) {
  create_pmi_attr_generic(properties, count, nullptr, 0, "Generic Note", "PMI", 256, 1, 0, generic);
  if (!generic) return 0;
  PMITessNoteFrame_GCO frame(*note);
  frame.fontId = font_id;
  tessellate_generic_note(frame, note, generic);
  copy_note_size(note, generic);
  return 0;
}

int create_generic_note(PMIAttrNote *note, const PMIAttrProperty *properties, int count,
                        PMIAttrGeneric *&generic) {
  create_pmi_attr_generic(properties, count, nullptr, 0, "Generic Note", "PMI", 256, 1, 0, generic);
  if (!generic) return 0;
  PMITessNoteFrame_GCO frame(*note, generic);
  tessellate_generic_note(frame, note, generic);
  copy_note_size(note, generic);
  return 0;
}

// The contents go first, because their pointers live in the record. A null record is accepted.
void delete_generic_note(PMIAttrGeneric *&generic) {
  free_pmi_attr_generic(generic);
  std::free(generic);
  generic = nullptr;
}

// pmi_tess: the annotation tessellation classes, exported from a shared
// library of their own, and the note records they read.
//
// PMITessFrame_GCO draws single characters of a stroke font into a pair of
// growing lists (cumulative 16-bit point counts starting with 0, and x, y
// floats); PMITessNoteFrame_GCO lays out and draws the text of one note. The
// glyphs come from the stroke fonts the translator loaded (see
// pmi_tess_host.h) or from the stroke font compiled into the library. The
// library exports the members of these two classes and nothing else.
#pragma once

#include <cstdint>

#include "rk_containers.h"

#define PMI_TESS_EXPORT __attribute__((visibility("default")))

// A property of a generic record: a name, a value (may be null) and a tag
// that is carried along unchanged.
struct PMIAttrProperty {
  char *name;
  char *value;
  int tag;
};

// A text block of a note: its text, nine values carried along unchanged and a
// polyline set of its own.
struct PMIAttrTextBlock {
  char *text;
  int32_t values[9];
  int ncoords;
  int nends;
  int nelements;
  int16_t *elements;
  int16_t *ends;
  float *points;
};

// The part that a note and a generic record share, field for field: a text,
// the note plane and a polyline set. ends are cumulative point counts
// starting with 0; elements a pair per tessellation run (the ends count at
// its end, then 8); points ncoords floats per point.
struct PMIAttrCommon {
  char *text;
  int state;
  int reserved[3];
  int has_plane;
  float plane_origin[3];
  float plane_x_point[3]; // origin + x direction
  float plane_y_point[3]; // origin + y direction
  int nblocks;
  PMIAttrTextBlock *blocks;
  int ncoords;
  int nends;
  int nelements;
  int16_t *elements;
  int16_t *ends;
  float *points;
  float height;       // character height, model units
  float width_factor; // character width / height
};

// A note to be drawn, which also receives its polylines.
struct PMIAttrNote : PMIAttrCommon {
  float line_spacing; // gap between lines in heights; 0 or less: 0.5
  int justification;  // negative: automatic placement
  int circle_frame;   // non-zero: framed by a circle about the origin
  char *note_text;    // the control syntax of PMITessNoteFrame_GCO; null: nothing
};

// A generic annotation property record: the note's polylines after
// tessellation, a name, a kind, code values and properties, all owned.
struct PMIAttrGeneric : PMIAttrCommon {
  char *name;
  char *kind;
  int16_t code1;
  int16_t code2;
  int kind_code;
  PMIAttrProperty *properties;
  int nproperties;
};

class PMI_TESS_EXPORT PMITessFrame_GCO {
 public:
  PMITessFrame_GCO();
  explicit PMITessFrame_GCO(const PMIAttrGeneric *generic);
  PMITessFrame_GCO(const PMITessFrame_GCO &other);
  PMITessFrame_GCO &operator=(const PMITessFrame_GCO &other);
  virtual ~PMITessFrame_GCO();

  // Appends polylines in plane units; the ends list starts with 0.
  virtual int createPolylines(Generic_Short_Buffer &ends, Generic_Float_Buffer &points) = 0;

  const PMIAttrGeneric *attrGeneric; // frame sizes and text orientation; may be null
  int fontId;                        // 1 unless the owner sets another

 protected:
  // Each draws one character at pen x (character widths, advanced by the drawn
  // width) on line yoff (heights), shrunk by scale: 1 drawn, 0 a blank
  // advance, -1 nothing drawn.
  int _getPolylineForGcoChar(int code, int font_id, float &x, float height, float width,
                             Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff,
                             float scale);
  // The first UTF-8 character of text.
  int _getPolylineForUTF8(char *text, int font_id, float &x, float height, float width,
                          Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff,
                          float scale);
  // A code of a loaded font, or of the compiled font (row font_id, 1 to 9).
  int _getPolylineForSymbol2(int code, int font_id, float &x, float height, float width,
                             Generic_Short_Buffer &ends, Generic_Float_Buffer &points, float yoff,
                             float scale);
};

class PMI_TESS_EXPORT PMITessNoteFrame_GCO : public PMITessFrame_GCO {
 public:
  explicit PMITessNoteFrame_GCO(const PMIAttrNote &note);
  PMITessNoteFrame_GCO(const PMIAttrNote &note, const PMIAttrGeneric *generic);
  PMITessNoteFrame_GCO(const PMITessNoteFrame_GCO &other);
  PMITessNoteFrame_GCO &operator=(const PMITessNoteFrame_GCO &other);
  ~PMITessNoteFrame_GCO() override;

  // Appends the polylines of the note's text in note-plane units: 1.
  int createPolylines(Generic_Short_Buffer &ends, Generic_Float_Buffer &points) override;

  const PMIAttrNote *attrNote;
};

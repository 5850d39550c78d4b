// Fixture builder for entity files: builds entity blocks through the entity
// model's own constructors and writes them with its own writer. Tests use the
// blocks directly; gco_make_samples writes the bundled samples with it.
//
// Every block holds values that the text form keeps exactly (short
// decimals, axis-aligned or 3-4-5 frames), so a text file reads back into the
// very block that was written. Results: ids of new entities, or -1 when an
// entity cannot be added; the builders return 0 or -1.
#pragma once

#include "gco.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Appends a live entity of the type with the body (owned by the block from
// now on) and returns its id; the header has the defaults of form 601 with
// the given dependency ('n' top level, 'g' owned by another entity).
int gco_fixture_add(gco_block *block, int type, void *body, char dependency = 'n');
// Adds a name (TAG) attribute.
int gco_fixture_name(gco_block *block, int id, const char *name);
// Adds the design entity that heads a model, with the source system's code
// and name as the CAD reader gives them (by default CATIA V5, code 34); its id.
int gco_fixture_design(gco_block *block, const char *name, int code = 34,
                       const char *system = "CatiaV5");

// A part of every curve and surface kind, with relations and attributes of
// every value type (the mask and fixed-record keys among them).
int gco_fixture_wireframe_part(gco_block *block);

// A part of one boundary-representation solid: a block of 40 x 30 x 10 with
// planar faces that carry their trimming curves, or (hole) the same block
// with a round hole through it; a design entity heads it.
int gco_fixture_block_part(gco_block *block, bool hole);
// An assembly: a design, a detail holding the block with a hole, and two
// instances (dittos) of it, one moved and turned.
int gco_fixture_assembly(gco_block *block);
// An assembly of the block with a hole placed three times: as made, mirrored
// in x (and coloured) and at twice its size.
int gco_fixture_mirrored_assembly(gco_block *block);
// The assembly of two instances of the block with a hole with keyframes of
// two movies: "Swing" (the first instance at 0, 0.5 and 1, the second at 1)
// and "Slide" (the second instance at 0 and 2).
int gco_fixture_animated_assembly(gco_block *block);
// An assembly as a structure read leaves it: a sub-assembly (Axle) placed
// twice, the second red, each holding two placements of a part (Wheel) whose
// detail has no members, its geometry being in its own file.
int gco_fixture_structure_assembly(gco_block *block);
// A part of every other body kind: text, drawing, views, axis system, cst,
// constraint, sketch, expression, 3-D view, material, faceted and
// constructive solids and a group.
int gco_fixture_features_part(gco_block *block);

// A part of one primitive solid of every sub-type (1 to 31) with feature
// infos, contours, fillet edges and shell thicknesses, over four line curves.
int gco_fixture_primitives_part(gco_block *block);
// Primitive solids of the kinds that convert to solids, with everything
// they name; each gives the primitive's id (top level), or -1. A loop of
// two-point strings through the corners (x, y) in the z = 0 plane, or
// (x, z) in the y = 0 plane.
std::vector<int> gco_fixture_profile_loop(gco_block *block,
                                          const std::vector<std::pair<double, double>> &corners,
                                          bool xz = false);
// The same without the segment back to the first corner.
std::vector<int> gco_fixture_profile_chain(gco_block *block,
                                           const std::vector<std::pair<double, double>> &corners,
                                           bool xz = false);
// The loops (the first the outer one) in the sketch frame of the model axes,
// swept along (0, 0, dz) from start to end, the end planes at those heights.
int gco_fixture_linear_sweep(gco_block *block, const std::vector<std::vector<int>> &loops,
                             double start, double end, int limit_mode, double dz = 1);
int gco_fixture_pipe(gco_block *block, const std::vector<int> &curves, double radius,
                     double inner_radius, double tolerance);
// The profile in the y = 0 plane turned about the z axis from start to end
// (radians); code > 0 marks a closed loop, 0 an open chain.
int gco_fixture_rotational_sweep(gco_block *block, const std::vector<int> &curves, double start,
                                 double end, int code = 1);
// A part of two primitive solids that convert to solids: a linear sweep (a
// 40 x 30 x 8 plate with a 10 x 10 square hole) and a pipe of radius 4 and
// length 30 standing on it.
int gco_fixture_swept_part(gco_block *block);

// A part of four sheets, each one face whose edges bring only their 3-D
// curves, as real models give faces off planes: on a Bezier surface (Bezier
// curves along its curved sides), an extrusion of a Bezier profile, a torus
// and a surface of revolution (circular arcs).
int gco_fixture_curved_part(gco_block *block);

// A part of annotations: a design, a circle, three annotation records (one
// of every sub-record kind with dual tolerances, a rendered one with a blank
// appearance, an empty one), two dimension bodies (filled, default) and two
// cross-hatches (two boundaries of 3 and 2 graphics, empty).
int gco_fixture_annotation_part(gco_block *block);
// The filled records of that part; curve_id is the entity id the graphics
// and datums refer to.
gco_dimension2 *gco_fixture_dimension2(int curve_id);
gco_dimension *gco_fixture_dimension(void);
gco_xhatch *gco_fixture_xhatch(int curve_id);

// A part with two saved views of the block of 40 x 30 x 10 and one note: a
// camera view "Front" (30 degrees, its target 100 mm away, a section plane,
// showing the note) and a capture without camera "Top"; its design names the
// source release R24.
int gco_fixture_views_part(gco_block *block);
// The holed block with the annotations a designer puts on it, each marked for
// output with a name (1001), an id (30330), a source type name (44440),
// dimension extents (444445) and the faces it annotates (8884, by their
// source ids, the faces' statuses 5001 to 5007: top, bottom, front, right,
// back, left, hole): linear, diameter and angular dimensions with
// tolerances, a framed two-line note with a leader, a note flat to the screen
// linked (30311) to its semantic twin, a note in the stroke fonts (UTF-8),
// datum features A and B, a datum target in a split circle, a composite
// position and a flatness tolerance, two surface finish symbols, and one
// annotation already rendered (lines, an arc, filled arrow heads) linked to
// its twin; twins are not marked for output. Two saved views name some of
// them: "Front" with a camera and "Top" without.
int gco_fixture_pmi_part(gco_block *block);
// The holed block with four rendered annotations (a dimension, a flatness
// tolerance, a datum feature, a flat-to-screen note) linked to their
// semantic twins, and two views holding two each.
int gco_fixture_rendered_pmi_part(gco_block *block);
// Annotations as the stroke engine meets them after the consistency check
// (texts at their origins, symbols still records), each marked and named: a
// linear dimension with a tolerance and filled arrows, a radius and an
// angular dimension (degrees), a framed two-line note whose leader (a closed
// arrow) starts inside the frame, a datum feature with its triangle, a
// composite position tolerance, and a surface finish of every form ("Surface
// Finish.<sub_type>"; 12 with limits to write).
int gco_fixture_stroke_part(gco_block *block);
// Annotation graphics (visible, colour 3, solid, normal density, width 0.25)
// naming the symbols of the list, and terminator symbols in the same style
// at a position with an angle in degrees.
gco_dim2_graphics *gco_fixture_graphic(int type, int sub_type, std::initializer_list<int> symbols);
gco_dim2_graphics *gco_fixture_line(int type, double x0, double y0, double x1, double y1,
                                    std::initializer_list<int> symbols = {});
gco_dim2_graphics *gco_fixture_arc(int type, double cx, double cy, double r, double a0, double a1,
                                   std::initializer_list<int> symbols = {});
gco_dim2_term_symbol *gco_fixture_symbol(int type, int sub_type, double x, double y, double degrees,
                                         double length, double diam);
// Annotation pieces: a sub-text of character codes (or, utf8, of packed
// UTF-8 words) on a line; one of arbitrary codes; a text block of a type at
// an origin with the model axes as its frame, holding the sub-texts.
gco_dim2_stxt *gco_fixture_stxt(const char *text, bool utf8, double x, double y, int line = 1);
gco_dim2_stxt *gco_fixture_code_stxt(const std::vector<int> &codes, int line = 1);
Gco_char_block2 *gco_fixture_text_block(int type, double x, double y, double z,
                                        std::initializer_list<gco_dim2_stxt *> stxts);
// A part of five sheets whose edges bring only their 3-D curves: a band
// round a cylinder, a cone from its apex, a hemisphere, a quarter of a torus
// tube all round its axis (each with a seam edge used twice, the cone and the
// hemisphere with a degenerate edge at the apex and the pole) and a sheet on
// a B-spline surface with an inner knot.
int gco_fixture_analytic_part(gco_block *block);

// The samples written by gco_make_samples, by file name (text form unless the
// name says "binary"), built into an empty block.
int gco_fixture_sample(const std::string &name, gco_block *block);
// The names of the bundled samples.
const char *const *gco_fixture_sample_names(void);
// Writes every sample into the directory; 0, or -1 when one cannot be written.
int gco_fixture_write_samples(const char *directory);

// A solid of planar faces and straight edges (two-point strings) built from
// points, edges (point indices from, to) and faces, each a list of loops of
// (edge index, direction) entries whose first loop runs counter-clockwise
// about the face's outward normal; every entry gets its trimming line in the
// face's plane. Open makes it an open solid (type 27). The solid's id.
struct gco_fixture_point {
  double x, y, z;
};
using gco_fixture_face = std::vector<std::vector<std::pair<int, int>>>;
int gco_fixture_planar_brep(gco_block *block, const std::vector<gco_fixture_point> &points,
                            const std::vector<std::pair<int, int>> &edges,
                            const std::vector<gco_fixture_face> &faces, bool open = false);
// A prism of the outline (counter-clockwise about +z) from z = 0 to the
// height: the bottom ring's edges, the top ring's, then the uprights; faces
// bottom, top, then the side over each outline edge. The solid's id.
int gco_fixture_prism(gco_block *block, const std::vector<std::pair<double, double>> &outline,
                      double height);
// A part of one prism whose faces carry a short edge, a sliver face and a
// spike, for the heal passes.
int gco_fixture_healing_part(gco_block *block);
// A one-face open sheet bounded by the closed polygon of straight edges
// through the points (counter-clockwise about the face's normal); the face's id.
int gco_fixture_polygon_sheet(gco_block *block, const std::vector<gco_fixture_point> &points);

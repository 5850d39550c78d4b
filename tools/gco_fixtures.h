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

#include <string>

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
// An assembly as a structure read leaves it: a sub-assembly (Axle) placed
// twice, the second red, each holding two placements of a part (Wheel) whose
// detail has no members, its geometry being in its own file.
int gco_fixture_structure_assembly(gco_block *block);
// A part of every other body kind: text, drawing, views, axis system, cst,
// constraint, sketch, expression, 3-D view, material, faceted and
// constructive solids and a group.
int gco_fixture_features_part(gco_block *block);

// A part of four sheets, each one face whose edges bring only their 3-D
// curves, as real models give faces off planes: on a Bezier surface (Bezier
// curves along its curved sides), an extrusion of a Bezier profile, a torus
// and a surface of revolution (circular arcs).
int gco_fixture_curved_part(gco_block *block);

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

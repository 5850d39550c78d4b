// Note property records: generic records made, deep copied from a note and
// released (the sanitizers watch every byte), and the note builder's planes.
#include <cmath>

#include "stroke_test_support.h"

namespace {

// The record's fields are plain char pointers, so the const_casts let literals and a null value go
// in; nothing may write through them.
PMIAttrProperty property(const char *name, const char *value, int tag) {
  return {const_cast<char *>(name), const_cast<char *>(value), tag};
}

TEST(NoteRecords, GenericRecordsTakeCopiesOfBothPropertyLists) {
  const PMIAttrProperty first[] = {property("FRAME_HEIGHT", "2.5", 3),
                                   property("EMPTY", nullptr, 4)};
  const PMIAttrProperty second[] = {property("ORIENTATION", "ANGLE", 9)};
  PMIAttrGeneric *g = nullptr;
  // The second list is appended to the first, giving 2 + 1 = 3 properties, with ORIENTATION at
  // index 2.
  ASSERT_EQ(create_pmi_attr_generic(first, 2, second, 1, "Generic Note", "PMI", 256, 1, 77, g), 0);
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "Generic Note");
  EXPECT_STREQ(g->kind, "PMI");
  EXPECT_EQ(g->code1, 256);
  EXPECT_EQ(g->code2, 1);
  EXPECT_EQ(g->kind_code, 40);
  ASSERT_EQ(g->nproperties, 3);
  EXPECT_STREQ(g->properties[0].name, "FRAME_HEIGHT");
  // Compares addresses, not text: the record must hold its own copy of the name.
  EXPECT_NE(g->properties[0].name, first[0].name);
  EXPECT_EQ(g->properties[1].value, nullptr) << "a property without a value keeps none";
  EXPECT_EQ(g->properties[1].tag, 4);
  EXPECT_STREQ(g->properties[2].value, "ANGLE");
  EXPECT_EQ(g->ends, nullptr);
  // The pointer is passed by reference and comes back null, which lets the same variable take the
  // next record.
  delete_generic_note(g);
  EXPECT_EQ(g, nullptr);

  ASSERT_EQ(create_pmi_attr_generic(nullptr, 0, nullptr, 0, "n", "k", 0, 0, 0, g), 0);
  EXPECT_EQ(g->nproperties, 0);
  EXPECT_EQ(g->properties, nullptr);
  delete_generic_note(g);
}

TEST(NoteRecords, NotesAreCopiedDeeplyWithTheirBlocks) {
  // Ends are running point indices: {0, 2, 5} bounds two polylines, points 0-1 and 2-4. The last
  // end times ncoords sizes the point array, so 5 x 2 = 10 floats here and 3 x 2 = 6 for the
  // block.
  int16_t ends[] = {0, 2, 5}, block_ends[] = {0, 3};
  int16_t elements[] = {3, 8}, block_elements[] = {2, 8};
  float points[10], block_points[6];
  for (int i = 0; i < 10; ++i) points[i] = static_cast<float>(i);
  // Starting at 10 keeps block values distinct from the note's 0 to 9, so a mix-up of the two
  // arrays would show.
  for (int i = 0; i < 6; ++i) block_points[i] = static_cast<float>(10 + i);
  char text[] = "note", block_text[] = "block";
  PMIAttrTextBlock block{};
  block.text = block_text;
  block.values[8] = 42;
  block.ncoords = 2, block.nends = 2, block.nelements = 2;
  block.ends = block_ends, block.elements = block_elements, block.points = block_points;
  PMIAttrNote note{};
  note.text = text;
  note.state = 1;
  note.has_plane = 1;
  note.plane_x_point[0] = 1;
  note.nblocks = 1, note.blocks = &block;
  note.ncoords = 2, note.nends = 3, note.nelements = 2;
  note.ends = ends, note.elements = elements, note.points = points;
  note.height = 2.5f, note.width_factor = 0.8f;

  PMIAttrGeneric *g = nullptr;
  create_pmi_attr_generic(nullptr, 0, nullptr, 0, "Generic Note", "PMI", 256, 1, 0, g);
  copy_pmi_attr_note(&note, g);
  copy_note_size(&note, g);
  // Changing the sources after the copy exposes any shared buffer: a shared text would now read
  // "Xote".
  text[0] = block_text[0] = 'X';
  points[9] = block_points[5] = -1; // the copy shares nothing with the note
  EXPECT_STREQ(g->text, "note");
  EXPECT_EQ(g->state, 1);
  EXPECT_EQ(g->plane_x_point[0], 1);
  ASSERT_EQ(g->nblocks, 1);
  EXPECT_STREQ(g->blocks[0].text, "block");
  EXPECT_EQ(g->blocks[0].values[8], 42);
  EXPECT_EQ(g->blocks[0].elements[0], 2);
  EXPECT_EQ(g->blocks[0].points[5], 15) << "largest end x ncoords values";
  ASSERT_EQ(g->nends, 3);
  EXPECT_EQ(g->ends[2], 5);
  EXPECT_EQ(g->points[9], 9);
  EXPECT_EQ(g->height, 2.5f);
  EXPECT_EQ(g->width_factor, 0.8f);
  delete_generic_note(g);

  // With ncoords set but no ends there is no largest end to size the points from, so both arrays
  // must stay null.
  PMIAttrNote empty{};
  empty.ncoords = 2;
  create_pmi_attr_generic(nullptr, 0, nullptr, 0, "Generic Note", "PMI", 256, 1, 0, g);
  copy_pmi_attr_note(&empty, g);
  EXPECT_EQ(g->nends, 0);
  EXPECT_EQ(g->ends, nullptr);
  EXPECT_EQ(g->points, nullptr);
  delete_generic_note(g);
}

TEST(NoteRecords, TheBuilderSetsThePlaneAndAnEmptyPolylineSet) {
  PMIAttrNote note{};
  // A stale count, so that the later check for 0 proves the builder resets it.
  note.nends = 9;
  note_builder builder{};
  // The axes are deliberately not unit length: each plane point is origin plus axis as given, so x
  // gives 1 + 0.5 = 1.5 and y gives 3 + 2 = 5.
  const double origin[3] = {1, 2, 3}, x[3] = {0.5, 0, 0}, y[3] = {0, 0, 2};
  start_note_builder(&builder, origin, x, y, &note);
  // Pointer equality: the note borrows the builder's text buffer rather than owning a copy.
  EXPECT_EQ(note.text, builder.text);
  EXPECT_STREQ(note.text, "");
  EXPECT_EQ(note.state, 1);
  EXPECT_EQ(note.has_plane, 1);
  const float expected[3][3] = {{1, 2, 3}, {1.5f, 2, 3}, {1, 2, 5}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(note.plane_origin[i], expected[0][i]);
    EXPECT_EQ(note.plane_x_point[i], expected[1][i]);
    EXPECT_EQ(note.plane_y_point[i], expected[2][i]);
  }
  EXPECT_EQ(note.ncoords, 2);
  EXPECT_EQ(note.nends, 0);
  EXPECT_EQ(note.ends, nullptr);
  EXPECT_NE(builder.origin, origin) << "the builder keeps copies";
  free_note_builder(&builder);
  EXPECT_EQ(builder.origin, nullptr);
  release_note_builder(&builder); // twice is harmless
}

TEST(NoteRecords, AxesAndPlanePoints) {
  double a[3] = {0.1, 0.2, 0.3}, b[3] = {1e-300, -4.5, 7}, c[3] = {1, 2, 3};
  // The rotation writes into its arguments, so the starting values are kept apart for the
  // comparison.
  const double a0[3] = {0.1, 0.2, 0.3}, b0[3] = {1e-300, -4.5, 7};
  rotate_axes_about_z(a, b, c, 0.0);
  EXPECT_EQ(std::memcmp(a, a0, sizeof a), 0) << "angle 0 leaves the vectors bit for bit";
  EXPECT_EQ(std::memcmp(b, b0, sizeof b), 0);

  double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
  // A quarter turn takes x to (0, 1, 0) and y to (-1, 0, 0). M_PI / 2 is rounded, hence the
  // tolerance, while z must stay exact.
  rotate_axes_about_z(x, y, z, M_PI / 2);
  EXPECT_NEAR(x[1], 1, 1e-15);
  EXPECT_NEAR(y[0], -1, 1e-15);
  EXPECT_EQ(z[2], 1);

  double px, py, pz;
  const double P[3] = {1, 0, 0}, Q[3] = {0, 1, 0}, R[3] = {0, 0, 1};
  // Weighted sum of the axes: 2P + 3Q + 4R = (2, 3, 4).
  combine_axes(2, 3, 4, P, Q, R, px, py, pz);
  EXPECT_EQ(px, 2);
  EXPECT_EQ(py, 3);
  EXPECT_EQ(pz, 4);
  double point[3] = {1, 2, 3};
  const double origin[3] = {10, 20, 30};
  // Q and P are passed in swapped order to show which coordinate goes with which axis: origin + 1Q
  // + 2P + 3R = (10 + 2, 20 + 1, 30 + 3). The result replaces the input point.
  map_plane_point(origin, Q, P, R, point);
  EXPECT_EQ(point[0], 12);
  EXPECT_EQ(point[1], 21);
  EXPECT_EQ(point[2], 33);
}

} // namespace

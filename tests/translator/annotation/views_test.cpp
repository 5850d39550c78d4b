// View placement, capture annotation transforms and capture layer states.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "rk_annotation.h"
#include "rk_shell.h"
#include "rk_writer.h"

namespace {

// Checks where a view is placed, which components and annotations it shows, and which state
// entries a capture writes, using small blocks built in memory. The fixture owns one block; its
// helpers append an entity each and return the id that later steps refer to. A test builds its
// entities first, makes the block current with set_writer_block, and only then calls the routine
// under test. The writer options, capture levels and visibility records outlive a test, so they
// are reset both before and after it.
class Views : public testing::Test {
 protected:
  gco_block b{};
  void SetUp() override {
    writer_options = rk_writer_settings{};
    capture_manager_reset();
    pmi_visibility_reset();
  }
  void TearDown() override {
    capture_manager_reset();
    pmi_visibility_reset();
    // The current block pointers are dropped before the block is freed, so neither is left
    // pointing at released entities.
    set_writer_block(nullptr);
    set_view_write_block(nullptr);
    writer_options = rk_writer_settings{};
    free_gco_block(&b);
  }
  // A null release leaves the design without the attribute; such designs also serve to use up ids.
  int design(const char *release) {
    const int id = gco_fixture_design(&b, "part");
    if (release) add_text_attribute(b.slots, id, 44444, "CATIAV5 Release", release);
    return id;
  }
  // Nine rotation values, here the identity, come before the three offsets, so only x moves. The
  // dependency letter decides what is_dependent_entity answers: 'g' gives 1 and 'n' gives 0 in the
  // tests below.
  int ditto(int detail, double tx, char dependency = 'n') {
    const double m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, tx, 0, 0};
    return gco_fixture_add(&b, 36, create_ditto(2710, detail, 1.0, m), dependency);
  }
  // The member ids go in unchecked, which lets a test name entities the block does not hold.
  int detail(std::vector<int> members) {
    return gco_fixture_add(
        &b, 35, create_detail(2700, static_cast<int>(members.size()), members.data()), 'g');
  }
  // An annotation whose first text block has the frame (rows as stored).
  int note(const double orient[3][3], double base_angle = 0) {
    gco_dimension2 *d = create_dimension2(0);
    d->ntext = 1;
    d->text = static_cast<Gco_char_block2 **>(calloc(1, sizeof(Gco_char_block2 *)));
    d->text[0] = create_dimension2_text(0);
    // The size comes from the destination, since orient as a parameter is only a pointer and its
    // sizeof would not cover the nine values.
    memcpy(d->text[0]->orient, orient, sizeof d->text[0]->orient);
    d->text[0]->params.base_angle = base_angle;
    return gco_fixture_add(&b, 37, d);
  }
  int view(const double x[3], const double y[3]) {
    const double o[3] = {0, 0, 0};
    return gco_fixture_add(&b, 46, create_view_3d(3401, "V", o, x, y));
  }
};

TEST_F(Views, SourceReleaseFromTheDesign) {
  struct row {
    const char *value;
    int release;
  };
  for (const row &r : {row{"R20SP1", 20}, row{"R20", 0}, row{"V5-6R2016", 5}, row{nullptr, 0}}) {
    // Each row starts from an empty block, so a design from an earlier row cannot supply the
    // release.
    free_gco_block(&b);
    b = gco_block{};
    design(r.value);
    if (r.value && std::string(r.value) == "R20") design("R24SP2"); // the short one is passed over
    set_writer_block(&b);
    // The "R20" row is not held to its own 0: the second design, "R24SP2", answers instead, so 24
    // is wanted.
    const int want = r.value && std::string(r.value) == "R20" ? 24 : r.release;
    EXPECT_EQ(get_source_cad_release(b.slots), want) << (r.value ? r.value : "none");
  }
}

TEST_F(Views, ANestedInstancePathPlacesTheView) {
  design(nullptr);
  const int part = detail({});
  const int inner = ditto(part, 5, 'g'); // A: the view's detail placed at x 5
  const int assembly = detail({inner});
  const int top = ditto(assembly, 100, 'n'); // P at x 100
  set_writer_block(&b);
  double V[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(update_view_orientation(b.slots, part, V), 1);
  // The offsets along the path add up: inner puts the part at 5 and top puts the assembly holding
  // inner at 100, which makes 105 in the x translation.
  EXPECT_DOUBLE_EQ(V[12], 105.0);
  double W[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(update_view_orientation(b.slots, top, W), 0); // no ditto instances it
  EXPECT_EQ(W[12], 0.0);
  // These calls pass the slots and ignore the answer for id -1; the queries after them pass null
  // slots and must still tell the entities apart.
  is_leaf_node(b.slots, -1);
  is_dependent_entity(b.slots, -1);
  EXPECT_EQ(is_leaf_node(nullptr, top), 0);
  // The detail behind inner has no members, so inner is a leaf, while the detail behind top holds
  // inner.
  EXPECT_EQ(is_leaf_node(nullptr, inner), 1);
  EXPECT_EQ(is_dependent_entity(nullptr, inner), 1);
  EXPECT_EQ(is_dependent_entity(nullptr, top), 0);
}

// Ids read from the file are checked before they are followed.
TEST_F(Views, InstancePathsNamingIdsBeyondTheBlockEndThere) {
  design(nullptr);
  const int far = 1000;
  const int lost = ditto(far, 1, 'n');  // instances a detail beyond the block
  const int holder = detail({far, -3}); // members beyond and below the block
  const int top = ditto(holder, 2, 'n');
  set_writer_block(&b);
  double V[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(update_view_orientation(b.slots, far, V), 1); // the lost instance is its own path
  EXPECT_EQ(V[12], 1.0);
  // No ditto instances 999, so there is no path to follow and the call reports 0.
  EXPECT_EQ(update_view_orientation(b.slots, 999, V), 0);
  is_leaf_node(b.slots, -1);
  EXPECT_EQ(is_leaf_node(nullptr, lost), 1);
  // Both members of holder lie outside the block and do not count as children, so top is a leaf
  // although its detail lists two ids.
  EXPECT_EQ(is_leaf_node(nullptr, top), 1);
  EXPECT_EQ(is_leaf_node(nullptr, far), 1);
  EXPECT_EQ(is_dependent_entity(nullptr, far), 0);
  EXPECT_EQ(get_parent_ditto_id(b.slots, far), -1);
}

TEST_F(Views, RelatedComponentsOfAView) {
  design(nullptr);
  const int part = detail({});
  const int first = ditto(part, 0), second = ditto(part, 10);
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  const int v = view(x, y);
  set_writer_block(&b);
  // On success the routine hands over an allocated array that the test frees after each use.
  int *found = nullptr;
  // Without a mask every instance shows, unless asked otherwise.
  ASSERT_EQ(collect_view_geometry_components(b.slots, v, &found), 2);
  EXPECT_EQ(found[1], second);
  free(found);
  // With the option at 0, a view without a mask shows nothing, and the pointer comes back null, so
  // there is nothing to free.
  writer_options.view_geometry_mask = 0;
  EXPECT_EQ(collect_view_geometry_components(b.slots, v, &found), 0);
  EXPECT_EQ(found, nullptr);
  // A mask naming the second instance and the detail (whose parent instance
  // attribute is missing) shows the instance only.
  unsigned char bits[2] = {0, 0}; // masks are kept in 16-bit words
  // Bits count from the high end of the byte: id 3 would be 0x80 >> 3 = 0x10. This works only
  // while the ids are below 8, because a larger shift would leave the byte unchanged.
  bits[0] |= 0x80 >> second;
  bits[0] |= 0x80 >> part;
  attribute_list *mask = create_attributes(1900, 1, GCO_KEY_VIEW_MASK, 'u', "", 't', 2, 8, bits);
  merge_entity_attributes(b.slots, v, mask);
  free_attributes(&mask);
  ASSERT_EQ(collect_view_geometry_components(b.slots, v, &found), 1);
  EXPECT_EQ(found[0], second);
  // The list names what is shown, so a component that is missing from it counts as hidden.
  EXPECT_EQ(is_component_hidden_in_view(first, 1, found), 1);
  EXPECT_EQ(is_component_hidden_in_view(second, 1, found), 0);
  free(found);
  // A mask of more bits than the block holds is cut to the block.
  unsigned char wide[16];
  memset(wide, 0xFF, sizeof wide);
  const int wide_view = view(x, y);
  attribute_list *long_mask =
      create_attributes(1900, 1, GCO_KEY_VIEW_MASK, 'u', "", 't', 2, 64, wide);
  merge_entity_attributes(b.slots, wide_view, long_mask);
  free_attributes(&long_mask);
  // The block has gained a view since it was made current, so it is handed over again before the
  // query.
  set_writer_block(&b);
  // Every entity of the block is named: the two instances are its only
  // instances, and the detail has no parent instance attribute.
  ASSERT_EQ(collect_view_geometry_components(b.slots, wide_view, &found), 2);
  EXPECT_EQ(found[0], first);
  free(found);
}

TEST_F(Views, AnAnnotationSeenFromBehindIsTurnedAboutItsCentre) {
  const double flat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int d = note(flat);
  const double x[3] = {1, 0, 0}, down[3] = {0, -1, 0}, up[3] = {0, 1, 0}, side[3] = {0, 0, 1};
  const int behind = view(x, down), facing = view(side, up);
  set_writer_block(&b);
  double C[9], P[9], Pinv[9], F[9], ROT[9];
  ASSERT_EQ(capture_pmi_transform(b.slots, behind, d, C, P, Pinv, F, ROT), 1);
  // The view behind has x cross y = (0, 0, -1), opposite to the note's third row (0, 0, 1). The
  // correction is a half turn about x: x stays, y and z change sign.
  EXPECT_EQ(F[0], 1.0);
  EXPECT_EQ(F[4], -1.0);
  EXPECT_EQ(F[8], -1.0);
  const double c[3] = {1, 2, 3};
  double M[16];
  capture_pmi_view_transform(c, C, P, Pinv, F, ROT, M);
  // The translation keeps the centre (1, 2, 3) in place: y becomes 4 - 2 = 2 and z becomes 6 - 3 =
  // 3, so each offset is twice the centre's coordinate.
  const double want[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 4, 6, 1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(M[k], want[k], 1e-12) << k;
  // Perpendicular normals and perpendicular vertical axes: no turn.
  EXPECT_EQ(capture_pmi_transform(b.slots, facing, d, C, P, Pinv, F, ROT), 0);
  const int turned = note(flat, 0.25);
  set_writer_block(&b);
  get_dim2_text_angles(b.slots, turned, ROT);
  // The stored base angle of 0.25 is expected to turn the text by twice as much, 0.5.
  EXPECT_NEAR(ROT[0], std::cos(0.5), 1e-15);
  EXPECT_NEAR(ROT[1], std::sin(0.5), 1e-15);
  EXPECT_EQ(round_to_hundredths(0.005), 0.0);
  EXPECT_EQ(round_to_hundredths(0.016), 0.02);
  EXPECT_EQ(round_to_hundredths(0.0149), 0.0);
  const double singular[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1};
  // The zero middle row makes the matrix singular; the 7 shows that a failed inversion leaves the
  // output untouched.
  double out[9] = {7};
  EXPECT_EQ(invert_matrix3(singular, out), 0);
  EXPECT_EQ(out[0], 7.0);
}

TEST_F(Views, TheComponentStateTreeFollowsTheLevels) {
  design(nullptr);
  // Dittos A, B, C, D at levels 1, 2, 3, 2.
  const int A = 11, B = 12, C = 13, D = 14;
  capture_manager_add_root_ditto(A);
  capture_manager_add_ditto_child(A, B);
  capture_manager_add_ditto_child(A, D);
  capture_manager_add_ditto_child(B, C);
  // C and D have nothing below them, which is recorded as a child of -1.
  capture_manager_add_ditto_child(C, -1);
  capture_manager_add_ditto_child(D, -1);
  // The levels are built once all dittos are known, and before the level count is read below.
  capture_manager_build();
  writer_options.disable_geom_captures = 1;
  set_writer_block(&b);
  set_view_write_block(b.slots);
  kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
  kvfComponentState *root = kvfAuthorStateItemGetCreateComponentState(item, nullptr, 1);
  // After C at level 3 the walk has to climb back so that D lands under A and not under B: 11
  // holds 12 and 14, and 12 holds 13.
  _add_capture_layers_to_qxa_assy_level(nullptr, nullptr, root, item, 99,
                                        capture_manager_level_count(), 0, nullptr);
  ASSERT_NE(root->firstChild, nullptr);
  kvfComponentState *a = root->firstChild;
  EXPECT_STREQ(a->id, "11");
  EXPECT_EQ(a->next, nullptr);
  ASSERT_NE(a->firstChild, nullptr);
  EXPECT_STREQ(a->firstChild->id, "12");
  EXPECT_STREQ(a->lastChild->id, "14");
  ASSERT_NE(a->firstChild->firstChild, nullptr);
  EXPECT_STREQ(a->firstChild->firstChild->id, "13");
  kvfAuthorStateItemFree(item);
}

TEST_F(Views, AnnotationEntriesOfACapture) {
  const double flat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  while (b.count < 7) design(nullptr);
  const int seven = note(flat);
  design(nullptr);
  const int nine = note(flat);
  ASSERT_EQ(seven, 7);
  ASSERT_EQ(nine, 9);
  const double x[3] = {1, 0, 0}, down[3] = {0, -1, 0};
  const int capture = view(x, down);
  set_writer_block(&b);
  set_view_write_block(b.slots);
  // The capture is named by this prefix and its entity id, so the text has to match the id passed
  // to the layer call below.
  pmi_visibility_add_capture_pmi(seven, ("qxCaptureId_" + std::to_string(capture)).c_str());
  pmi_visibility_add_capture_pmi(nine, ("qxCaptureId_" + std::to_string(capture)).c_str());
  // Only note 9 has a leader, so only it can bring a Leader_ entry.
  pmi_visibility_mark_leader(nine);
  // The capture looks from behind, as its y axis points down, so the option matters: with 1, PMI_9
  // carries flag 0x4 and Leader_9 follows it; with 0, both are absent.
  for (int flip : {1, 0}) {
    SCOPED_TRACE(flip);
    writer_options.pmi_in_view_flip = flip;
    kvfAuthorStateItem *item = kvfAuthorStateItemCreate();
    kvfComponentState *state = kvfAuthorStateItemGetCreateComponentState(item, nullptr, 1);
    _add_capture_layers_to_qxa_line(nullptr, nullptr, state, item, capture, capture);
    std::vector<std::string> names;
    for (kvfLayerState *e = state->layerStates; e; e = e->next) {
      names.push_back(e->id);
      EXPECT_EQ(e->kind, 1);
      if (names.back() == "PMI_9") {
        EXPECT_EQ((e->flags & 0x4) != 0, flip == 1);
      }
    }
    EXPECT_EQ(names, flip ? (std::vector<std::string>{"PMI_7", "PMI_9", "Leader_9"})
                          : (std::vector<std::string>{"PMI_7", "PMI_9"}));
    kvfAuthorStateItemFree(item);
  }
}

} // namespace

// Text, design, drawing, view, axis-system, parametric, 3-D view and
// material bodies.
#include "gco.h"
#include "model_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The first argument picks the form of the record: -1 gives usable defaults with an identity
// orientation, 0 leaves the orientation zeroed, and a type such as 500 makes the constructor read
// the values that follow it.
TEST(Text, FormsCopiesAndTheDump) {
  gco_text *defaults = create_text(-1);
  EXPECT_EQ(defaults->params.justification, 'l');
  EXPECT_EQ(defaults->params.vjustification, 'b');
  EXPECT_EQ(defaults->params.proportional, 0);
  EXPECT_EQ(defaults->params.height, 4.0);
  EXPECT_EQ(defaults->params.line_spacing, 1.5);
  EXPECT_EQ(defaults->orient[1][1], 1.0);
  EXPECT_STREQ(defaults->font_name, "");
  gco_text *zero = create_text(0);
  EXPECT_EQ(zero->orient[0][0], 0.0);
  gco_text *t = create_text(500, 2, 1.0, 2.0, 3.0, 'c', 'm', 'p', 'y', 5.0, 1.0, 0.0, 3.0, 0.0, 1.5,
                            0.0, 4, "a font name far longer than the record");
  EXPECT_EQ(t->string, nullptr);
  EXPECT_STREQ(t->font_name, "a font name far lon"); // 19 characters kept
  // The constructor took 2 as the line count but left string null, so the test supplies the array
  // itself. It must have nlines entries; the second stays zeroed and stands for an empty line.
  t->string = static_cast<gco_text_string *>(calloc(2, sizeof(gco_text_string)));
  t->string[0] = gco_text_string{3, static_cast<int *>(calloc(3, sizeof(int)))};
  // One code for each way the dump prints a character: 65 is printable and gets its letter in
  // quotes, while the line feed 10 and the non-ASCII 200 appear as bare numbers.
  t->string[0].gco_chars[0] = 65;
  t->string[0].gco_chars[1] = 10;
  t->string[0].gco_chars[2] = 200;
  gco_text *copy = copy_text(&t);
  EXPECT_EQ(copy->nlines, 2);
  EXPECT_EQ(copy->string[1].nchars, 0);
  // Changing the copy and then looking at the source shows that the characters are not shared
  // between them.
  copy->string[0].gco_chars[0] = 66;
  EXPECT_EQ(t->string[0].gco_chars[0], 65);
  const std::string dump = info_of([&] { dump_text(t); });
  EXPECT_NE(dump.find("<int>         rd->string[0].gco_chars[0] = 65 'A'\n"), std::string::npos)
      << dump;
  EXPECT_NE(dump.find("<int>         rd->string[0].gco_chars[1] = 10\n"), std::string::npos);
  EXPECT_NE(dump.find("<int>         rd->string[0].gco_chars[2] = 200\n"), std::string::npos);
  EXPECT_NE(dump.find("<char*>\t rd->font_name= 'a font name far lon'\n"), std::string::npos);
  gco_text *bad = nullptr;
  // The record is assigned inside the lambda because errors_of returns just the captured text.
  // Type 501 is refused where 500 was accepted, and the message names the constructor.
  EXPECT_NE(errors_of([&] { bad = create_text(501); }).find("[create_text]"), std::string::npos);
  for (gco_text **r : {&defaults, &zero, &t, &copy, &bad}) free_text(r);
}

TEST(Model, DesignsDrawingsViewsAndAxisSystems) {
  gco_design *d = create_design(-1);
  EXPECT_STREQ(d->name, "GCODESIGN");
  d->creation_date = 12345;
  gco_design *d_copy = copy_design(&d);
  EXPECT_EQ(d_copy->creation_date, 12345); // the source's dates, not the clock
  // Freeing a design that is not there is reported as error 1, unlike free_plswp, which accepts a
  // null record.
  gco_design *missing = nullptr;
  EXPECT_NE(errors_of([&] { free_design(&missing); }).find("%GCO_ERR% 1 in Function [free_design]"),
            std::string::npos);

  gco_drawing *sheet = create_drawing(-1);
  EXPECT_EQ(sheet->extents[2], 118.9);
  // 256 layer bits fill 32 bytes, so index 31 below is the last byte of the default mask.
  EXPECT_EQ(sheet->layer_mask_count, 256);
  EXPECT_EQ(sheet->layer_mask[31], 0xff);
  // 20 bits would fit in three bytes, yet the fourth byte, words[3], is expected in the drawing as
  // well. A caller's mask must therefore be readable beyond the last byte its bit count needs.
  const unsigned char words[6] = {1, 2, 3, 4, 5, 6};
  // Zero and negative bit counts are both stored as 0 and leave the drawing without a mask, even
  // though a source pointer is passed.
  for (int bits : {20, 16, 0, -5}) {
    gco_drawing *dr = create_drawing(1000, "Sheet", 1, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0, nullptr,
                                     bits, words, 0, nullptr, 0, 0);
    EXPECT_EQ(dr->layer_mask_count, bits > 0 ? bits : 0);
    EXPECT_EQ(dr->layer_mask != nullptr, bits > 0);
    if (bits == 20) {
      EXPECT_EQ(dr->layer_mask[3], 4);
    }
    free_drawing(&dr);
  }

  // A view treats a negative bit count differently from a drawing: -20 is kept with its sign, and
  // the mask bytes are still stored as for 20 bits.
  gco_view *v = create_view(1600, "V", 0, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                            nullptr, -20, words, 0, nullptr);
  EXPECT_EQ(v->layer_mask_count, -20);
  EXPECT_EQ(v->layer_mask[3], 4);
  gco_view *v_copy = copy_view(&v);
  // An assertion rather than an expectation, since the next lines dereference the extension. None
  // of its values was passed to create_view, so these are the defaults a copy has to carry.
  ASSERT_NE(v_copy->extension, nullptr);
  EXPECT_EQ(v_copy->extension->first_ints[3], -1);
  EXPECT_EQ(v_copy->extension->second_value, 0.0);
  EXPECT_EQ(v_copy->extension->third_ints[2], -1);
  EXPECT_EQ(v_copy->tail_ints[0], 0);
  EXPECT_EQ(v_copy->tail_ints[2], -1);
  // Type 0 does not mean all zeros for each kind of record: the view and the axis system get
  // identity axes, while the text above has a zero orientation. Their values and factors do stay
  // 0.
  gco_view *zero_view = create_view(0);
  EXPECT_EQ(zero_view->orient[2][2], 1.0);
  EXPECT_EQ(zero_view->values[2], 0.0);
  gco_espace *axes = create_espace(0);
  EXPECT_EQ(axes->axes[1][1], 1.0);
  EXPECT_EQ(axes->factors[0], 0.0);
  gco_espace *named = create_espace(-1);
  EXPECT_STREQ(named->name, "GCOESPACE");
  gco_espace *named_copy = copy_espace(&named);
  EXPECT_EQ(named_copy->factors[2], 1.0);
  free_design(&d);
  free_design(&d_copy);
  free_drawing(&sheet);
  free_view(&v);
  free_view(&v_copy);
  free_view(&zero_view);
  free_espace(&axes);
  free_espace(&named);
  free_espace(&named_copy);
}

TEST(Parametric, CstLayoutsConstraintsSketchesExpressions) {
  // The two answers are independent of each other: code 5 has a value but no extra point, code 10
  // has an extra point but no value, and 111 has two points and a value. Zero and negative codes
  // have neither.
  struct {
    int code, extra;
    bool value;
  } codes[] = {{0, 0, false},   {5, 0, true},   {10, 1, false}, {111, 2, true},
               {100, 1, false}, {250, 2, true}, {-3, 0, false}};
  for (const auto &c : codes) {
    EXPECT_EQ(gco_cst_extra_points(c.code), c.extra) << c.code;
    EXPECT_EQ(gco_cst_has_value(c.code), c.value) << c.code;
  }
  // A null geometry list is accepted as long as the count is 0; the same call with a count of 2 is
  // refused with error 7 and returns null.
  gco_constraint *none = create_gco_constraint(3500, 7, 0, nullptr);
  EXPECT_EQ(none->kind, 7);
  EXPECT_NE(errors_of([&] {
              EXPECT_EQ(create_gco_constraint(3500, 7, 2, nullptr), nullptr);
            }).find("%GCO_ERR% 7"),
            std::string::npos);
  const double at[3] = {1, 2, 3};
  gco_constraint_geometry *g[3];
  // The id and the value both follow the index, so geometry[2] must come back with entity id 12
  // and value 2.0, which would expose a wrong order in the copy.
  for (int i = 0; i < 3; ++i) g[i] = create_constraint_geometry(3500, 10 + i, 1, 2, 1, at, i);
  gco_constraint *c = create_gco_constraint(3500, 9, 3, g);
  gco_constraint *c_copy = copy_constraint(&c);
  EXPECT_EQ(c_copy->geometry[2]->entity_id, 12);
  EXPECT_EQ(c_copy->geometry[2]->value, 2.0);
  EXPECT_NE(c_copy->geometry[0], c->geometry[0]);
  gco_sketch *s0 = create_sketch(0), *s1 = create_sketch(-1);
  EXPECT_EQ(s0->x_axis[0], 1.0);
  EXPECT_EQ(s1->y_axis[1], 1.0);
  // The cast hands over a valid record of another type, so the error has to come from a check of
  // the record's type and not from a null pointer.
  EXPECT_NE(errors_of([&] {
              EXPECT_EQ(copy_sketch(reinterpret_cast<gco_sketch **>(&c)), nullptr);
            }).find("%GCO_ERR% 1 in Function [copy_sketch]"),
            std::string::npos);
  gco_expression *e = create_expression(0, 0, nullptr, nullptr);
  EXPECT_NE(errors_of([&] { EXPECT_EQ(copy_expression(&e), nullptr); }).find("%GCO_ERR% 7"),
            std::string::npos);
  // Built by hand so that the single item is all zeros: the copy must keep a null extra_points
  // null instead of allocating an empty list.
  gco_cst *plain = static_cast<gco_cst *>(calloc(1, sizeof(gco_cst)));
  plain->type = 39;
  plain->count = 1;
  plain->items = static_cast<gco_cst_item *>(calloc(1, sizeof(gco_cst_item)));
  gco_cst *plain_copy = copy_cst(&plain);
  EXPECT_EQ(plain_copy->items[0].extra_points, nullptr);
  free_cst(&plain);
  free_cst(&plain_copy);
  // The test frees its geometry apart from the constraint, which relies on create_gco_constraint
  // having taken copies. If it kept these pointers, they would be freed twice.
  for (gco_constraint_geometry *&one : g) free_constraint_geometry(&one);
  for (gco_constraint **r : {&none, &c, &c_copy}) free_constraint(r);
  free_sketch(&s0);
  free_sketch(&s1);
  free_expression(&e);
}

TEST(Presentation, ViewsAndMaterials) {
  gco_view_3d *v = create_view_3d(0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(v->name, "");
  EXPECT_EQ(v->x_axis[0], 1.0);
  EXPECT_EQ(v->mode, 1);
  EXPECT_EQ(v->single_value, 1000.0);
  EXPECT_EQ(v->window[3], -1000.0);
  const double o[3] = {1, 2, 3}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  // Mode 1, no pair, no single value: seven values after the points.
  gco_view_3d *w = create_view_3d(3402, "C", o, x, y, 1, 0, 0, -1.0, 1.0, -2.0, 2.0);
  EXPECT_EQ(w->mode_value, 1.0);
  // No single value was passed, so the field holds the same 1000.0 as the empty record. The four
  // doubles of the call fill the window, which makes window[3] 2.0.
  EXPECT_EQ(w->single_value, 1000.0);
  EXPECT_EQ(w->window[3], 2.0);
  // Type 3401 is called without the values that 3402 reads after its points.
  gco_view_3d *empty_named = create_view_3d(3401, "", o, x, y);
  gco_view_3d *copy = copy_view_3d(&empty_named);
  EXPECT_STREQ(copy->name, "");
  EXPECT_EQ(copy->origin[2], 3.0);

  const short shorts[3] = {1, 2, 3};
  gco_material_parameter *p = create_material_parameter(3601, 'k', 2, "GRADES", 's', 3, shorts);
  EXPECT_EQ(p->item[2].s, 3);
  gco_material_parameter *odd = create_material_parameter(3601, 'u', 0, "ODD", 'x', 0, nullptr);
  gco_material_parameter *list[2] = {p, odd};
  // The render parameter count also decides ownership. With 0 the material copies the listed
  // parameters; with -1 it keeps the very pointers, so the test must not free p and odd itself.
  gco_material *shared = create_material(3501, "M", "F", 5, 2, list, 0, nullptr);
  gco_material *owner = create_material(3502, "M", "F", 5, 2, list, -1, nullptr);
  EXPECT_NE(shared->analysis[0], p);
  EXPECT_EQ(owner->analysis[0], p);
  EXPECT_EQ(owner->num_render_parameters, -1);
  const std::string dump = info_of([&] { dump_material(owner); });
  EXPECT_NE(dump.find("<short>        rd->analysis[0]->item[2].short_value = 3\n"),
            std::string::npos)
      << dump;
  // The two lines must be adjacent, which shows that a parameter with an unknown letter and no
  // items prints no item line.
  EXPECT_NE(dump.find("<short>        rd->analysis[1]->numitems = 0\n<int>          "
                      "rd->num_render_parameters = -1\n"),
            std::string::npos);
  free_material(&shared);
  free_material(&owner); // frees p and odd
  for (gco_view_3d **r : {&v, &w, &empty_named, &copy}) free_view_3d(r);
}

} // namespace

// The annotation bodies: forms of the constructors, deep copies and frees
// (run under the sanitizers), the packed UTF-8 text and the dumps.
#include "gco.h"
#include "gco_fixtures.h"
#include "model_test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

bool has(const std::string &text, const std::string &line) {
  return text.find(line) != std::string::npos;
}

// The single argument picks the form. -2 fills an appearance with defaults in MM, 1 gives a blank
// one, and -1 and 0 have none and differ in dim_type, 0 against -1. An unknown number such as 2 is
// reported as an error yet still yields a record, which has to be freed like the others.
TEST(Dimension2, Forms) {
  gco_dimension2 *def = create_dimension2(-2);
  ASSERT_NE(def->appearance, nullptr);
  ASSERT_NE(def->appearance->first_value, nullptr);
  EXPECT_EQ(def->type, 37);
  EXPECT_EQ(def->dim_type, 0);
  EXPECT_EQ(def->sub_type, -1);
  EXPECT_EQ(def->associative, 'n');
  EXPECT_STREQ(def->appearance->first_value->units, "MM");
  EXPECT_EQ(def->appearance->first_value->angular_precision, 'l');
  EXPECT_EQ(def->appearance->first_value->value_show, 1);
  EXPECT_EQ(def->appearance->first_value->suppress_trailing_zeros, 'y');
  EXPECT_EQ(def->appearance->break_pos, 0.5);
  EXPECT_EQ(def->appearance->dual_value, nullptr);
  gco_dimension2 *blank = create_dimension2(1);
  EXPECT_EQ(blank->appearance->break_pos, 0.0);
  EXPECT_EQ(blank->appearance->first_value->tolerance_show, ' ');
  EXPECT_STREQ(blank->appearance->first_value->units, "");
  gco_dimension2 *none = create_dimension2(-1), *empty = create_dimension2(0);
  EXPECT_EQ(none->appearance, nullptr);
  EXPECT_EQ(empty->appearance, nullptr);
  EXPECT_EQ(none->dim_type, 0);
  EXPECT_EQ(empty->dim_type, -1);
  gco_dimension2 *bad = nullptr;
  const std::string error = errors_of([&] { bad = create_dimension2(2); });
  EXPECT_TRUE(has(error, "%GCO_ERR% 2 in Function [create_dimension2]")) << error;
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->type, 37);
  Gco_char_block2 *text = create_dimension2_text(0);
  EXPECT_EQ(text->params.proportional, 'y');
  EXPECT_EQ(text->params.mirror, 'n');
  gco_dim2_stxt *stxt = create_dimension2_stxt(0);
  ASSERT_NE(stxt->string, nullptr);
  EXPECT_EQ(stxt->string->nchars, 0);
  // free_dimension2 clears the pointer it is given, here the loop's copy, so def, blank and the
  // others dangle after this line and must not be used again.
  for (gco_dimension2 *d : {def, blank, none, empty, bad}) free_dimension2(&d);
  free_dimension2_text(&text);
  free_dimension2_stxt(&stxt);
}

// The bytes a body writer makes of a record (text form).
template <class T>
std::string bytes_of(int type, T *record) {
  gco_block block{nullptr, 0, 0, 10};
  // The record is lent to a throwaway block and written to a temporary file, whose contents are
  // returned. Two records with equal bytes therefore agree in whatever the writer puts out, which
  // spares the tests a field by field comparison.
  gco_fixture_add(&block, type, record);
  char name[] = "/tmp/rk_annot_XXXXXX";
  // mkstemp creates the file and fills in its name; the descriptor is closed at once because the
  // writer opens the file by name.
  const int fd = mkstemp(name);
  close(fd);
  const int quiet = quiet_switch;
  quiet_switch = 1; // no completion footer
  EXPECT_EQ(write_gco_file(name, 1, block.slots, block.count), 0);
  quiet_switch = quiet;
  FILE *f = fopen(name, "rb");
  std::string text;
  // c is an int so that a 0xff byte is not taken for EOF.
  for (int c; (c = fgetc(f)) != EOF;) text += static_cast<char>(c);
  fclose(f);
  remove(name);
  block.slots[0].body = nullptr; // the caller keeps the record
  free_gco_block(&block);
  return text;
}

TEST(Dimension2, CopiesAreDeepAndFreeTwiceIsClean) {
  gco_dimension2 *d = gco_fixture_dimension2(1);
  gco_dimension2 *copy = copy_dimension2(&d);
  ASSERT_NE(copy, nullptr);
  // Equal bytes show that the contents match, and the pointer checks after it that nested arrays
  // are not shared. Writing into the copy and finding the original's '4' unchanged tests the same
  // from the other side.
  EXPECT_EQ(bytes_of(37, copy), bytes_of(37, d));
  EXPECT_EQ(copy->value_factor, 1.0);
  ASSERT_NE(copy->dual_upper_tol_value, nullptr);
  EXPECT_NE(copy->text[0]->stxt[0]->string->gco_chars, d->text[0]->stxt[0]->string->gco_chars);
  EXPECT_NE(copy->graphics[0]->term_symbols, d->graphics[0]->term_symbols);
  copy->text[0]->stxt[0]->string->gco_chars[0] = 'X';
  EXPECT_EQ(d->text[0]->stxt[0]->string->gco_chars[0], '4');
  free_dimension2(&d);
  // The first call sets d to null, and a free through a null pointer does nothing.
  free_dimension2(&d);
  EXPECT_EQ(d, nullptr);
  // A copy of the copy has to outlive its source, so freeing copy first would expose any shared
  // part to the sanitizers.
  gco_dimension2 *again = copy_dimension2(&copy);
  free_dimension2(&copy);
  free_dimension2(&again);
  free_dimension2(&again);
  EXPECT_EQ(copy_dimension2(&again), nullptr);
}

// Three shapes of record are copied. The value and tolerance arrays are present in each; the two
// dual tolerance arrays are filled only in the row with a dual value format and must be null in
// the copies of the other two.
TEST(Dimension2, CopiedValueArraysFollowTheAppearance) {
  struct row {
    const char *name;
    bool appearance, dual;
    bool expect_dual;
  };
  for (const row &r : {row{"no dual value", true, false, false}, row{"dual", true, true, true},
                       row{"no appearance", false, false, false}}) {
    SCOPED_TRACE(r.name);
    gco_dimension2 *d = create_dimension2(r.appearance ? -2 : -1);
    if (r.dual)
      d->appearance->dual_value = copy_dimension2_value_format(d->appearance->first_value);
    d->nvals = 3;
    double **arrays[5] = {&d->value, &d->lower_tol_value, &d->upper_tol_value,
                          &d->dual_lower_tol_value, &d->dual_upper_tol_value};
    // Each array gets k + 0.5 in its last entry, so upper_tol_value, with k = 2, must read 2.5 in
    // the copy, and an array copied into the wrong field would show another number.
    for (int k = 0; k < (r.dual ? 5 : 3); ++k) {
      *arrays[k] = static_cast<double *>(calloc(3, sizeof(double)));
      (*arrays[k])[2] = k + 0.5;
    }
    d->value_factor = 25.4;
    gco_dimension2 *c = copy_dimension2(&d);
    EXPECT_EQ(c->nvals, 3);
    ASSERT_NE(c->upper_tol_value, nullptr);
    EXPECT_EQ(c->upper_tol_value[2], 2.5);
    EXPECT_EQ(c->dual_lower_tol_value != nullptr, r.expect_dual);
    EXPECT_EQ(c->dual_upper_tol_value != nullptr, r.expect_dual);
    EXPECT_EQ(c->appearance != nullptr, r.appearance);
    EXPECT_EQ(c->value_factor, 25.4);
    free_dimension2(&d);
    free_dimension2(&c);
  }
}

TEST(Dimension2, SubRecordsWithoutTheirPartsCopyAndFree) {
  gco_dim2_stxt *s = create_dimension2_stxt(0);
  free(s->string);
  // The pointer is cleared because the record is freed again below, which would otherwise release
  // the string twice.
  s->string = nullptr;
  gco_dim2_stxt *sc = copy_dimension2_stxt(s);
  EXPECT_EQ(sc->string, nullptr);
  Gco_char_block2 *t = create_dimension2_text(0);
  Gco_char_block2 *tc = copy_dimension2_text(t);
  EXPECT_EQ(tc->stxt, nullptr);
  EXPECT_EQ(tc->nstxt, 0);
  // g lives on the stack, so only its copy is passed to the free function.
  gco_dim2_graphics g{};
  g.sub_type = 3;
  g.dim_graphics.dim_pcurve = 12;
  gco_dim2_graphics *gc = copy_dimension2_graphics(&g);
  EXPECT_EQ(gc->dim_graphics.dim_pcurve, 12);
  EXPECT_EQ(gc->term_symbols, nullptr);
  free_dimension2_stxt(&s);
  free_dimension2_stxt(&sc);
  free_dimension2_text(&t);
  free_dimension2_text(&tc);
  free_dimension2_graphics(&gc);
  EXPECT_EQ(copy_dimension2_frame(nullptr), nullptr);
  EXPECT_EQ(copy_dimension2_appearance(nullptr), nullptr);
}

TEST(Dimension2, PackedUtf8IsNeverReadPastItsWords) {
  // "abc" is one word; a text whose last word has no zero byte ends there.
  int abc[1] = {6513249};
  gco_dim2_string one{1, abc};
  char buffer[16];
  // 6513249 is 0x636261, which in little-endian order is the bytes a, b, c and a zero, so the text
  // ends after 3.
  EXPECT_EQ(dim2_string_utf8(&one, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  int unclosed[2] = {0x64636261, 0x68676665}; // "abcdefgh", no zero byte
  gco_dim2_string open{2, unclosed};
  // With no zero byte the word count is the limit: two words of four bytes give 8.
  EXPECT_EQ(dim2_string_utf8(&open, buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "abcdefgh");
  // Five bytes of buffer hold four characters and the closing zero.
  EXPECT_EQ(dim2_string_utf8(&open, buffer, 5), 4); // the buffer bounds it too
  EXPECT_STREQ(buffer, "abcd");
  gco_dim2_string none{-3, nullptr};
  EXPECT_EQ(dim2_string_utf8(&none, buffer, sizeof buffer), 0);
  // The dump shows the text of an unclosed string without reading on.
  gco_dimension2 *d = create_dimension2(0);
  // The record is built by hand from heap storage because free_dimension2 releases the whole tree
  // at the end; the words are copied for the same reason, since unclosed is a stack array.
  d->ntext = 1;
  d->text = static_cast<Gco_char_block2 **>(calloc(1, sizeof(Gco_char_block2 *)));
  d->text[0] = create_dimension2_text(0);
  d->text[0]->nstxt = 1;
  d->text[0]->stxt = static_cast<gco_dim2_stxt **>(calloc(1, sizeof(gco_dim2_stxt *)));
  gco_dim2_stxt *s = d->text[0]->stxt[0] = create_dimension2_stxt(0);
  s->params.font_id = GCO_DIM2_UTF8_FONT;
  s->string->nchars = 2;
  s->string->gco_chars = static_cast<int *>(malloc(sizeof unclosed));
  memcpy(s->string->gco_chars, unclosed, sizeof unclosed);
  const std::string dump = info_of([&] { dump_dimension2(d); });
  EXPECT_TRUE(has(dump, "<utf8>   rd->stxt[0]->string->chars = abcdefgh\n")) << dump;
  free_dimension2(&d);
}

TEST(Dimension2, Dump) {
  gco_dimension2 *d = gco_fixture_dimension2(7);
  std::string dump = info_of([&] { dump_dimension2(d); });
  for (const char *line : {
           "----------- GCO DIMENSION2 OBJECT STRUCTURE ----------\n",
           "<int>    rd->dim_type = 0 linear\n",
           "<int>    rd->sub_type = 4 parallel / length (1 datum)\n",
           "<char>   rd->appearance->first_value->angular_precision = 'l'\nlinear\n",
           "<char>   rd->appearance->dual_value->angular_precision = 'l' linear\n",
           "<char>   rd->appearance->first_value->suppress_trailing_zeros = 'y' suppressed\n",
           "<char*>  rd->appearance->dual_value->units = 'INCHES'\n",
           "<double> rd->value_factor= 1.000000\n",
           "<double> rd->dual_upper_tol_value[1] = 1.000000\n",
           "<Gco_char_block2>  rd->text[0] ====> \n",
           "<int>    rd->stxt[0]->string->gco_chars[0] = 52  '4'\n",
           "<utf8>   rd->stxt[1]->string->chars = \xc3\xb8 40\n",
           "<int>    rd->stxt[1]->score->line_density = 1\n",
           "<int>    rd->score->line_density = 3 Thin\n",
           "<double> rd->graphics[0]->dim_graphics.dim_line.end.x = 40.000000 \n",
           "<int>    rd->graphics[3]->dim_graphics.dim_conic = 7 \n",
           "Error - sub_type is not a valid value\n",
           "<char>   rd->graphics[4]->visible = 'n' invisible\n",
           "<int>    rd->term_symbols[1]->location = 2 End\n",
           "<int>    rd->datum[1]->dim_point = 50 (tangency parameter (0-100))\n",
           "<int>    rd->datum[0]->dim_point = 1 End 1\n",
           "<int>    rd->datum[2]->dim_point = 7 (= vertex id)\n",
       })
    EXPECT_TRUE(has(dump, line)) << line;
  // The same record is dumped twice more after edits. Freeing the appearance through its field
  // also clears the field, so the dump prints it as 0 and leaves out the dual tolerance arrays,
  // although the record still holds them.
  d->sub_type = GCO_DIM2_RENDERED;
  d->dim_type = 22;
  free_dimension2_appearance(&d->appearance);
  dump = info_of([&] { dump_dimension2(d); });
  EXPECT_TRUE(has(dump, "<int>    rd->sub_type = 99 Rendered\n"));
  EXPECT_TRUE(has(dump, "<int>    rd->appearance = 0\n"));
  EXPECT_FALSE(has(dump, "dual_lower_tol_value"));
  d->dim_type = 40;
  d->sub_type = 3;
  dump = info_of([&] { dump_dimension2(d); });
  EXPECT_TRUE(has(dump, "<int>    rd->dim_type = 40 unknown\n"));
  EXPECT_TRUE(has(dump, "<int>    rd->sub_type = 3 unknown\n"));
  free_dimension2(&d);
}

TEST(Dimension2, TheGraphicsDumpIsCutAt100UnlessAsked) {
  const std::string notice = " Graphics dump restricted to 1st 100 graphics\n";
  // 100 is the limit itself and is dumped whole, while 150 is cut after index 99. The notice
  // therefore appears for 150 without the variable only, and index 100, the 101st entry, shows
  // only for 150 with it.
  for (int n : {100, 150}) {
    for (bool all : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (all ? " all" : ""));
      gco_dimension2 *d = create_dimension2(0);
      d->ngraphics = n;
      d->graphics = static_cast<gco_dim2_graphics **>(calloc(n, sizeof(gco_dim2_graphics *)));
      for (int i = 0; i < n; ++i)
        d->graphics[i] = static_cast<gco_dim2_graphics *>(calloc(1, sizeof(gco_dim2_graphics)));
      if (all) setenv("RK_DIM2_ALL_GRAPHICS", "1", 1);
      const std::string dump = info_of([&] { dump_dimension2(d); });
      // The variable belongs to the process, so it is removed at once; left set, it would lift the
      // limit in the later runs.
      unsetenv("RK_DIM2_ALL_GRAPHICS");
      EXPECT_EQ(has(dump, notice), n > 100 && !all);
      EXPECT_EQ(has(dump, "rd->graphics[100]->type"), n > 100 && all);
      EXPECT_TRUE(has(dump, "rd->graphics[99]->type"));
      free_dimension2(&d);
    }
  }
}

TEST(Dimension, Forms) {
  // The short form takes the number of values. It allocates the value array and five text lists,
  // whose slots start null; with 0 values, value and value_text stay null, but the text list
  // exists in either case.
  gco_dimension *d = create_dimension(-1, 2);
  EXPECT_EQ(d->type, 0);
  EXPECT_EQ(d->nvals, 2);
  EXPECT_EQ(d->value_factor, 1.0);
  EXPECT_EQ(d->value[1], 0.0);
  for (gco_text **list :
       {d->value_text, d->upper_tol_text, d->lower_tol_text, d->prefix, d->suffix}) {
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[i], nullptr);
  }
  ASSERT_NE(d->text, nullptr);
  EXPECT_STREQ(d->appearance->tolerance_type, "+-");
  EXPECT_STREQ(d->appearance->first_mode, "MM");
  EXPECT_STREQ(d->appearance->second_mode, "IN");
  EXPECT_EQ(d->appearance->arrow_diam, 1.5);
  EXPECT_EQ(d->appearance->arrow_length, 5.0);
  EXPECT_EQ(d->associative, 'y');
  free_dimension(&d);
  gco_dimension *none = create_dimension(-1, 0);
  EXPECT_EQ(none->value, nullptr);
  EXPECT_EQ(none->value_text, nullptr);
  EXPECT_NE(none->text, nullptr);
  free_dimension(&none);
  gco_dimension *f = gco_fixture_dimension();
  EXPECT_EQ(f->ndimline, 2);
  EXPECT_EQ(f->nextline, 3);
  EXPECT_EQ(f->extline[2]->end_arrow, 'y'); // set by the fixture
  // The long form sets the arrows by kind of line: both ends of a dimension line have one, an
  // extension line has none.
  gco_dimension *fresh =
      create_dimension(2700, 1.0, 0, 2, 3, 0, 0, 0, 0, 0, 'y', 'n', 'n', 'n', 1, 3, 's', '.', 'y',
                       "a tolerance word", 'n', "MM", "IN", 1, 'y', 1.5, 5.0, 0, 0.0, 0.0, 'y');
  EXPECT_EQ(fresh->dimline[1]->start_arrow, 'y');
  EXPECT_EQ(fresh->dimline[1]->end_arrow, 'y');
  EXPECT_EQ(fresh->extline[2]->start_arrow, 'n');
  EXPECT_EQ(fresh->extline[2]->end_arrow, 'n');
  EXPECT_STREQ(fresh->appearance->tolerance_type, "a toler"); // cut to 7
  free_dimension(&fresh);
  gco_dimension *bad = nullptr;
  const std::string error = errors_of([&] { bad = create_dimension(5); });
  EXPECT_TRUE(has(error, "%GCO_ERR% 2 in Function [create_dimension]"));
  ASSERT_NE(bad, nullptr);
  EXPECT_NE(bad->appearance, nullptr);
  free_dimension(&bad);
  free_dimension(&f);
  free_dimension(&f);
}

TEST(Dimension, Dump) {
  gco_dimension *d = gco_fixture_dimension();
  d->ndimline = 25;
  auto **lines = static_cast<gco_dim_line **>(calloc(25, sizeof(gco_dim_line *)));
  for (int i = 0; i < 25; ++i)
    lines[i] = static_cast<gco_dim_line *>(calloc(1, sizeof(gco_dim_line)));
  // The fixture's two lines and their array are freed by hand, since the record is about to lose
  // its only pointer to them. The 25 new lines then belong to d and go with it in free_dimension.
  for (int i = 0; i < 2; ++i) free(d->dimline[i]);
  free(d->dimline);
  d->dimline = lines;
  const std::string dump = info_of([&] { dump_dimension(d); });
  EXPECT_TRUE(has(dump, "----------- GCO DIMENSION OBJECT STRUCTURE -----------\n"));
  EXPECT_TRUE(has(dump, "<char*>\t rd->appearance->tolerance_type = '+/-'\n"));
  EXPECT_TRUE(has(dump, "<double> rd->value_factor= 1.000000\n"));
  EXPECT_TRUE(has(dump, "<Gco_char_block>  rd->value_text[0] ====> \n"));
  // The lists stop at their first empty slot: suffix[3] and text[9] stand
  // behind empty slots.
  EXPECT_FALSE(has(dump, "rd->suffix[3]"));
  EXPECT_FALSE(has(dump, "rd->text[9]"));
  EXPECT_TRUE(has(dump, "<int>\t rd->ndimline = 25\n"));
  // The count is printed in full, 25, but the list stops after twenty entries, so index 19 is the
  // last one shown.
  EXPECT_TRUE(has(dump, "rd->dimline[19]->visible"));
  EXPECT_FALSE(has(dump, "rd->dimline[20]"));
  EXPECT_TRUE(has(dump, "<int>\t rd->datum[0]->dim_point = 2\n"));
  free_dimension(&d);
}

TEST(Xhatch, FormsCopyFreeAndDump) {
  gco_xhatch *a = create_xhatch(-1), *b = create_xhatch(0), *bad = nullptr;
  EXPECT_EQ(a->hatch_type, 1);
  EXPECT_EQ(b->hatch_type, -1);
  EXPECT_EQ(a->type, 38);
  const std::string error = errors_of([&] { bad = create_xhatch(5); });
  EXPECT_TRUE(has(error, "%GCO_ERR% 2 in Function [create_xhatch]"));
  gco_xhatch *empty = copy_xhatch(&b);
  EXPECT_EQ(empty->graphics, nullptr);
  EXPECT_EQ(empty->lines, nullptr);
  gco_xhatch *x = gco_fixture_xhatch(3);
  gco_xhatch *c = copy_xhatch(&x);
  EXPECT_EQ(c->nbnds, 2);
  // Graphics of all boundaries share one flat array: 3 for the first boundary and 2 for the second
  // make ngraphics 5, so indices 3 and 4 belong to the second.
  EXPECT_EQ(c->nbnd_graphics[0], 3);
  EXPECT_EQ(c->nbnd_graphics[1], 2);
  EXPECT_EQ(c->ngraphics, 5);
  EXPECT_EQ(c->graphics[4]->dim_graphics.dim_pcurve, 3);
  EXPECT_EQ(c->graphics[3]->sub_type, 1);
  EXPECT_EQ(c->ent_list[4], 3);
  EXPECT_EQ(bytes_of(38, c), bytes_of(38, x));
  // Boundaries are numbered from 0 in the dump, so Boundary 1 2 entities is the second boundary
  // with its 2 graphics.
  const std::string dump = info_of([&] { dump_xhatch(x); });
  for (const char *line :
       {"------------- GCO X_HATCH OBJECT STRUCTURE ------------\n",
        "<int>    rd->hatch_type = 2 Steel\n", "Boundary 1 2 entities\n",
        "<int>    rd->graphics[0]->type = 11 line\n",
        "<double> rd->graphics[0]->dim_graphics.dim_line.end.x = 10.000000\n",
        "<int>    rd->graphics[4]->dim_graphics.dim_pcurve = 3\n",
        "<int>    rd->graphics[0]->line_font = 1 solid\n", "<int>    rd->ent_list[4] = 3\n",
        "<double> rd->lines[1]->end.x = 8.000000 \n",
        "-------------------------------------------------------\n"})
    EXPECT_TRUE(has(dump, line)) << line;
  for (gco_xhatch *h : {a, b, bad, empty, x, c}) free_xhatch(&h);
}

TEST(AnnotationSlots, TheBlockFreesAndCopiesAnnotationBodies) {
  gco_block block{nullptr, 0, 0, 10};
  ASSERT_EQ(gco_fixture_annotation_part(&block), 0);
  gco_data copies[3] = {};
  const int dim2 = 2, xhatch = 7;
  // The slot numbers depend on the order in which the fixture adds its entities. The types are
  // checked first because the bodies are cast by type below.
  ASSERT_EQ(block.slots[dim2].header->type, 37);
  ASSERT_EQ(block.slots[xhatch].header->type, 38);
  ASSERT_EQ(copy_gco_data_entity(block.slots, dim2, copies, 0), 0);
  ASSERT_EQ(copy_gco_data_entity(block.slots, xhatch, copies, 1), 0);
  EXPECT_NE(copies[0].body, block.slots[dim2].body);
  EXPECT_EQ(bytes_of(37, static_cast<gco_dimension2 *>(copies[0].body)),
            bytes_of(37, static_cast<gco_dimension2 *>(block.slots[dim2].body)));
  // The dimension body has no copy.
  EXPECT_FALSE(gco_entity_type_info(11)->slot_copy);
  for (int i = 0; i < 2; ++i) {
    // delete_gco_entity frees the body and clears the pointer but leaves the header, which is
    // freed here because copies is a plain array that no block owns.
    delete_gco_entity(copies, i);
    EXPECT_EQ(copies[i].body, nullptr);
    free(copies[i].header);
  }
  free_gco_block(&block);
}

} // namespace

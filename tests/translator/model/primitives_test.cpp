// Primitive solids: the records' constructors, copies and frees, and the
// psol body in the entity file with its older layouts and messages.
#include "gco_file_util.h"

#include <algorithm>
#include <cstring>

namespace {

// The record fields are char *, while the tests pass literals. Hand-built records that hold them
// must therefore never go to a free function; just the records made by the constructors do.
char *text(const char *t) { return const_cast<char *>(t); }

// What the entity error printer writes while f runs.
template <class F>
std::string stdout_of(F f) {
  // Googletest allows one capture of standard output at a time, so f must not start another and
  // calls to this helper cannot be nested.
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

gco_feature_info info_with(int list2_count) {
  // Static because the returned record points into it after the function has ended. All infos
  // share the array, and each list has four entries before the end of its half, so list2_count
  // must not exceed 4.
  static int ints[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gco_feature_info f{};
  f.code = 3;
  f.list2_count = list2_count;
  f.list2a = ints;
  f.list2b = ints + 4;
  f.axis1[0] = f.axis2[1] = 1;
  return f;
}

TEST(PrimitiveRecords, EmptyRecordsHoldTheirDefaults) {
  gco_prot *rot = create_prot(0, nullptr);
  EXPECT_EQ(rot->point2[2], 1.0);
  EXPECT_EQ(rot->param3, 1.0);
  EXPECT_EQ(rot->info, nullptr);
  gco_ppipd *box = create_ppipd(-1, nullptr);
  EXPECT_EQ(box->axis_y[1], 1.0);
  EXPECT_EQ(box->lengths[2], 1.0);
  gco_pproj *proj = create_pproj(0, nullptr);
  EXPECT_EQ(proj->direction[2], 1.0);
  EXPECT_EQ(proj->axis2[1], 1.0);
  gco_plswp *sweep = nullptr;
  // An actual type without fields prints an error but still yields a record with the defaults,
  // whereas types 0 and -1 are the regular way to ask for an empty one.
  const std::string out = stdout_of([&] { sweep = create_plswp(77, nullptr); });
  EXPECT_NE(out.find("create_plswp"), std::string::npos) << out;
  EXPECT_EQ(sweep->limit_mode, 1);
  EXPECT_EQ(sweep->limit_plane2[3], 0.0);
  free_prot(&rot);
  free_ppipd(&box);
  free_pproj(&proj);
  free_plswp(&sweep);
  // The free function takes the address of the pointer and clears it, which is what makes the
  // second call below one on a missing record.
  EXPECT_EQ(sweep, nullptr);
  free_plswp(&sweep); // a missing record is accepted
}

// The members form one contour from the inside out: domains, their list, a solid, its list and the
// definition. The second domain is empty with null arrays, so each test that copies the contour
// also covers a count of 0.
class Sweeps : public testing::Test {
 protected:
  gco_feature_info info = info_with(0);
  int curves[2] = {5, 6};
  double values[2] = {0, 1};
  char *texts[2] = {text("a"), text("b")};
  gco_cont_dom doms[2] = {{2, curves, values, texts}, {0, nullptr, nullptr, nullptr}};
  gco_cont_dom *dom_list[2] = {&doms[0], &doms[1]};
  gco_cont_sol sol{2, dom_list, 1};
  gco_cont_sol *sol_list[1] = {&sol};
  gco_cont_def def{1, sol_list, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

  // The result points at members of the fixture, so it is valid just within the test. The
  // expressions are set to empty strings because a null one can make a constructor refuse the
  // record, as create_pofst does.
  gco_plswp linear(double dz) {
    gco_plswp s{};
    s.info = &info;
    s.contour = &def;
    s.direction[2] = dz;
    s.length1_expr = s.length2_expr = s.length3_expr = s.length4_expr = s.param5_expr = text("");
    return s;
  }
};

TEST_F(Sweeps, DirectionsAreMadeUnitAndAZeroOneIsRefused) {
  // A direction of (0, 0, 2) has length 2 and must be stored as (0, 0, 1). The rotational sweep
  // below gets the same input as its axis.
  gco_plswp fields = linear(2);
  gco_plswp *s = create_plswp(2600, &fields);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->direction[2], 1.0);
  gco_plswp *copy = copy_plswp(&s);
  EXPECT_EQ(copy->direction[2], 1.0);
  gco_prswp turn{&info, &def,     {0, 0, 0}, {0, 0, 2}, 0, text(""),
                 1,     text(""), 0,         text(""),  0, text("")};
  gco_prswp *t = create_prswp(2600, &turn);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->axis_dir[2], 1.0);
  // A direction of no length gives no record rather than non-finite values.
  gco_plswp zero = linear(0);
  gco_plswp *none = nullptr;
  // The null result is looked at after the capture has ended, so a failed expectation would not be
  // swallowed into the captured text.
  const std::string out = stdout_of([&] { none = create_plswp(2600, &zero); });
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(out.find("create_plswp"), std::string::npos) << out;
  free_plswp(&s);
  free_plswp(&copy);
  free_prswp(&t);
}

TEST_F(Sweeps, ContoursCopyIntoTheSameShapeWithTheirOwnStrings) {
  gco_plswp fields = linear(1);
  gco_plswp *s = create_plswp(2600, &fields);
  gco_plswp *copy = copy_plswp(&s);
  ASSERT_NE(copy, nullptr);
  const gco_cont_def *c = copy->contour;
  // The counts are asserted level by level, because a wrong one would make the next line read
  // outside an array.
  ASSERT_EQ(c->sol_count, 1);
  ASSERT_EQ(c->sols[0]->dom_count, 2);
  const gco_cont_dom *d = c->sols[0]->doms[0];
  ASSERT_EQ(d->curve_count, 2);
  EXPECT_EQ(d->curves[1], 6);
  EXPECT_STREQ(d->curve_texts[1], "b");
  // Equal text at a different address shows that the copy owns its strings, so that freeing both
  // sweeps releases each string once.
  EXPECT_NE(d->curve_texts[1], s->contour->sols[0]->doms[0]->curve_texts[1]);
  EXPECT_EQ(c->sols[0]->doms[1]->curves, nullptr);
  // A sweep without a contour copies as the empty sweep.
  gco_plswp *empty = create_plswp(0, nullptr);
  gco_plswp *empty_copy = copy_plswp(&empty);
  EXPECT_EQ(empty_copy->info, nullptr);
  EXPECT_EQ(empty_copy->limit_mode, 1);
  for (gco_plswp **r : {&s, &copy, &empty, &empty_copy}) free_plswp(r);
}

TEST(PrimitiveRecords, RequiredArgumentsAndMissingSources) {
  gco_feature_info info = info_with(0);
  // The last expression is null while its number is given, and that alone makes the constructor
  // refuse the record and name a null pointer.
  gco_pofst fields{&info, 1, 2.5, text("2.5"), 3, nullptr};
  gco_pofst *offset = nullptr;
  std::string out = stdout_of([&] { offset = create_pofst(2600, &fields); });
  EXPECT_EQ(offset, nullptr);
  EXPECT_NE(out.find("create_pofst"), std::string::npos) << out;
  EXPECT_NE(out.find("NULL POINTER"), std::string::npos) << out;
  gco_prmd pyramid{};
  pyramid.info = &info;
  // The pyramid claims two curves but has no curve array, so it must be refused before anything
  // walks the list.
  pyramid.curve_count = 2;
  out = stdout_of([&] { EXPECT_EQ(create_prmd(2600, &pyramid), nullptr); });
  EXPECT_NE(out.find("create_prmd"), std::string::npos) << out;
  // Copying from a missing source gives null and a message that names the copy function, so a
  // caller has to check the result before using it.
  gco_ppipe *missing = nullptr;
  out = stdout_of([&] { EXPECT_EQ(copy_ppipe(&missing), nullptr); });
  EXPECT_NE(out.find("copy_ppipe"), std::string::npos) << out;
  // The pyramid's copy has its own name.
  gco_prmd *none = nullptr;
  out = stdout_of([&] { EXPECT_EQ(copy_pprmd(&none), nullptr); });
  EXPECT_NE(out.find("copy_pprmd"), std::string::npos) << out;
}

TEST(PrimitiveRecords, APipeWithoutCurvesCopiesWhatItHolds) {
  gco_feature_info info = info_with(0);
  // A curve count of 0 goes with a null curve array and is accepted. The distinct numbers and
  // texts make a swapped field visible in the copy.
  gco_ppipe fields{&info, 0, nullptr, 2.5, text("R"), 1, text("r"), 0.01};
  gco_ppipe *pipe = create_ppipe(2600, &fields);
  ASSERT_NE(pipe, nullptr);
  gco_ppipe *copy = copy_ppipe(&pipe);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->info, nullptr);
  EXPECT_EQ(copy->info->code, 3);
  EXPECT_EQ(copy->radius, 2.5);
  EXPECT_STREQ(copy->inner_radius_expr, "r");
  EXPECT_EQ(copy->tolerance, 0.01);
  free_ppipe(&pipe);
  free_ppipe(&copy);
}

TEST(PrimitiveRecords, ThicknessesFollowTheirFeatureInfo) {
  gco_feature_info none = info_with(0);
  // The arrays of a thickness have as many entries as list2_count in its feature info. Here that
  // is 0, so null values and expressions are valid.
  gco_pthck thin{&none, nullptr, nullptr};
  gco_pthck *t = create_pthck(2600, &thin);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->values, nullptr);
  gco_pthck *copy = copy_pthck(&t); // no values: the empty thickness record
  EXPECT_EQ(copy->info, nullptr);
  gco_feature_info three = info_with(3);
  double values[3] = {1, 2, 3};
  char *exprs[3] = {text("x"), text("y"), text("z")};
  gco_pthck thick{&three, values, exprs};
  gco_pthck *list[2] = {&thick, &thin};
  // The shell lists a thickness with three entries and one with none. Both live on the stack, so
  // the shell has to hold its own copies for free_pshll to work on it.
  gco_pshll shell_fields{&three, 1, text("a"), 2, text("b"), 2, list};
  gco_pshll *shell = create_pshll(2600, &shell_fields);
  ASSERT_NE(shell, nullptr);
  gco_pshll *shell_copy = copy_pshll(&shell);
  ASSERT_NE(shell_copy, nullptr);
  EXPECT_STREQ(shell_copy->thicknesses[0]->exprs[2], "z");
  EXPECT_EQ(shell_copy->thicknesses[1]->values, nullptr);
  free_pthck(&t);
  free_pthck(&copy);
  free_pshll(&shell); // every thickness with its info, values and expressions
  free_pshll(&shell_copy);
}

TEST(PsolBody, CopiesBySubType) {
  // Sub-type 14 keeps a plain number in the body itself, so its copy is complete although record
  // stays null.
  gco_psol *value = create_psol(2600, 14);
  value->value = 7;
  gco_psol *copy = copy_psol(&value);
  EXPECT_EQ(copy->sub_type, 14);
  EXPECT_EQ(copy->value, 7);
  EXPECT_EQ(copy->record, nullptr);
  gco_psol *unset = create_psol(0, 0);
  gco_psol *unset_copy = nullptr;
  // Switched on so that the message reaches standard output, which is the stream stdout_of
  // captures.
  screen_print_switch = 1;
  const std::string out = stdout_of([&] { unset_copy = copy_psol(&unset); });
  EXPECT_NE(out.find("ERROR: Primitive not set\n"), std::string::npos) << out;
  // The copy of an unset primitive reports the problem but still returns a body, which must be
  // freed like the others.
  EXPECT_EQ(unset_copy->sub_type, 0);
  // A pipe body whose record is missing copies into a body without one.
  gco_psol *hollow = create_psol(2600, 7);
  gco_psol *hollow_copy = nullptr;
  const std::string missing = stdout_of([&] { hollow_copy = copy_psol(&hollow); });
  EXPECT_NE(missing.find("copy_ppipe"), std::string::npos) << missing;
  EXPECT_EQ(hollow_copy->record, nullptr);
  for (gco_psol **p : {&value, &copy, &unset, &unset_copy, &hollow, &hollow_copy}) free_psol(p);
}

// ---- in the entity file -------------------------------------------------------------------------

// A one-entity text file holding a psol body.
std::string psol_file(const std::string &body) {
  // The file holds the magic, a frame starting at marker #0 with entity type 29, and then the body
  // on its own line. A body begins with its form number and sub-type, so "8,12,..." is form 8 of
  // sub-type 12.
  return "RKC GCO ,9,1,1\n#0,0,-1,2,29,0,109,0,121,121,110,10,0,1,0\n" + body + "\n";
}

// A feature info without lists: code, four zero counts and three triples.
const std::string kInfo = "4,0,0,1,2,3,1,0,0,0,1,0,0,0";

class PsolFile : public GcoFileTest {
 protected:
  // Reads the body; the block, with the messages in log.
  gco_block *read_body(const std::string &body, int expected) {
    // Fetching the messages also clears them, so log ends up with those of this read alone.
    messages();
    gco_block *block = nullptr;
    // The expected result is 1 for the single entity read, or -1 for a failed read.
    EXPECT_EQ(read_content(psol_file(body), &block), expected);
    log = messages();
    // The block belongs to the fixture and is freed in its TearDown, so callers must not free it.
    // It can also be used after a failed read.
    return block;
  }
  // The body line as the writer writes it (the one line after the frame).
  std::string written(gco_block *block) {
    const std::string file = image(block, 1, "again.vwr");
    // Works for a block of one entity whose frame fits on one line: the body starts after the line
    // break that ends the line of marker #0. Searching from frame + 1 skips the break that is part
    // of the match itself.
    const size_t frame = file.find("\n#0,");
    const size_t body = file.find('\n', frame + 1) + 1;
    std::string line = file.substr(body);
    // The writer breaks lines at 80 characters, so the breaks are removed to compare a long body
    // as one string.
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    return line;
  }
  template <class T>
  const T *record(gco_block *block) {
    // The cast to T is unchecked, so the caller must name the record type that belongs to the
    // sub-type. A missing body gives null as well as a missing record.
    const auto *p = static_cast<const gco_psol *>(block->slots[0].body);
    return p ? static_cast<const T *>(p->record) : nullptr;
  }
  std::string log;
};

TEST_F(PsolFile, OlderOffsetLayoutGetsItsExpressions) {
  // Form 7 has just the numbers 2.5 and 10 after the code 5, and the reader prints them into the
  // missing expressions. Written as form 8, each number is followed by its text with the length in
  // front: 2.5,3,2.5 and 10,2,10.
  gco_block *b = read_body("7,12," + kInfo + ",5,2.5,10", 1);
  const gco_pofst *o = record<gco_pofst>(b);
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->offset1_expr, "2.5");
  EXPECT_STREQ(o->offset2_expr, "10");
  EXPECT_EQ(written(b), "8,12," + kInfo + ",5,2.5,3,2.5,10,2,10");
}

TEST_F(PsolFile, OlderHoleLayoutRepeatsItsFourthPair) {
  const std::string pairs13 = "1,1,a,2,1,b,3,1,c";
  // Each pair is a number, a text length and a text. This form has six pairs, with none for
  // param5, so the fourth pair 4,1,d is used for it too and appears twice when written as form 8.
  gco_block *b = read_body("7,16," + kInfo + ",1," + pairs13 + ",2,4,1,d,6,1,f,7,1,g", 1);
  const gco_phole *h = record<gco_phole>(b);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->param5, 4.0);
  EXPECT_STREQ(h->param5_expr, "d");
  // The repeated text must be a second allocation, since the two fields are released separately.
  EXPECT_NE(h->param5_expr, h->param4_expr);
  EXPECT_STREQ(h->param7_expr, "g");
  EXPECT_EQ(written(b), "8,16," + kInfo + ",1," + pairs13 + ",2,4,1,d,4,1,d,6,1,f,7,1,g");
  // The slot has no older layout: form 7 reads all seven pairs.
  b = read_body("7,17," + kInfo + ",1," + pairs13 + ",2,4,1,d,5,1,e,6,1,f,7,1,g", 1);
  EXPECT_STREQ(record<gco_pslot>(b)->param5_expr, "e");
}

TEST_F(PsolFile, SubTypesOutsideTheTable) {
  for (int sub : {0, 32}) {
    SCOPED_TRACE(sub);
    // The read as a whole fails with -1 and the message carries the number that was refused.
    gco_block *b = read_body("8," + std::to_string(sub) + ",1,2,3", -1);
    EXPECT_NE(log.find("Error unrecognised primitive type " + std::to_string(sub) + "\n"),
              std::string::npos)
        << log;
    // The body that was made stays with its slot.
    ASSERT_NE(b->slots[0].body, nullptr);
  }
  // A sub-type 0 body held in memory is written as its form and sub-type.
  gco_block *block = new_block();
  gco_fixture_add(block, 29, create_psol(0, 0));
  EXPECT_EQ(written(block), "8,0");
}

TEST_F(PsolFile, ValuesAndSweepDirections) {
  // The body is read in form 3 but written in form 8, so reading and writing again brings an old
  // value body to the newer form.
  gco_block *b = read_body("3,14,7", 1);
  EXPECT_EQ(written(b), "8,14,7");
  // A sweep as the writer writes it, with the direction marked.
  gco_feature_info info{};
  info.code = 4;
  // The solid has no domains, which keeps the line short. Its 7 serves as a landmark in the
  // written text.
  gco_cont_sol sol{0, nullptr, 7};
  gco_cont_sol *sols[1] = {&sol};
  gco_cont_def def{1, sols, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  gco_plswp fields{};
  fields.info = &info;
  fields.contour = &def;
  fields.direction[2] = 1;
  fields.length2 = 5;
  fields.length1_expr = fields.length2_expr = fields.length3_expr = text("");
  fields.length4_expr = fields.param5_expr = text("");
  fields.code = 3;
  gco_block *made = new_block();
  gco_psol *body = create_psol(2600, 8);
  body->record = create_plswp(2600, &fields);
  gco_fixture_add(made, 29, body);
  const std::string line = written(made);
  // The 7 of the solid is followed by the contour's origin and two axes, nine numbers in all. The
  // direction comes right after them, so the end of this match is where it can be replaced.
  const std::string placement = ",7,0,0,0,1,0,0,0,1,0,";
  const size_t at = line.find(placement) + placement.size();
  const std::string head = line.substr(0, at), rest = line.substr(at + 6);
  // Confirms that the six characters cut out really are the direction 0,0,1, before other
  // directions are put in their place.
  ASSERT_EQ(line.substr(at, 6), "0,0,1,");
  // A direction of 0,0,5 is read as the unit vector 0,0,1, so writing the block again must give
  // the original line.
  b = read_body(head + "0,0,5," + rest, 1);
  const gco_plswp *s = record<gco_plswp>(b);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->direction[2], 1.0);
  EXPECT_EQ(s->code, 3);
  EXPECT_EQ(written(b), line);
  // A sweep without a direction fails as the sweep.
  read_body(head + "0,0,0," + rest, -1);
  EXPECT_NE(log.find("Error in creation of primitive linear sweep object\n"), std::string::npos)
      << log;
}

TEST_F(PsolFile, ATruncatedRecordReportsInnermostFirst) {
  // Cut inside the curve texts of the contour's only domain.
  read_body("8,8," + kInfo + ",1,1,1,2,5,6,0,1", -1);
  const char *expected[] = {"Error in creation of contour domain structure\n",
                            "Error in creation of contour solid structure\n",
                            "Error in creation of contour definition structure\n",
                            "Error in creation of primitive linear sweep object\n"};
  size_t at = 0;
  for (const char *line : expected) {
    // The search goes on from behind the previous hit, so the messages must be present and also in
    // this order.
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << log;
    at = found + 1;
  }
  // The feature info was complete before the cut, so it must not be blamed.
  EXPECT_EQ(log.find("feature info"), std::string::npos) << log;
}

TEST_F(PsolFile, CountsAreCheckedBeforeTheySizeAnything) {
  // Three bodies claim about two billion entries, in the feature info, in a record and in a
  // shell's thickness list, though hardly a number follows. They must fail on the count itself,
  // before memory of that size is asked for.
  for (const std::string &body :
       {std::string("8,7,4,2000000000,1,2"), "8,7," + kInfo + ",-5,1,1,r,0,1,r,0.1",
        "8,30," + kInfo + ",1,2,3,4,5,0.5,1999999999,1",
        "8,26," + kInfo + ",1,1,a,1,1,b,2100000000"}) {
    SCOPED_TRACE(body);
    const bool negative = body.find(",-5,") != std::string::npos;
    // The negative count is the exception: the read succeeds with one entity instead of failing.
    gco_block *b = read_body(body, negative ? 1 : -1);
    if (negative) {
      // A negative count is kept and holds no curves.
      EXPECT_EQ(record<gco_ppipe>(b)->curve_count, -5);
      EXPECT_EQ(record<gco_ppipe>(b)->curves, nullptr);
      EXPECT_EQ(written(b), body);
    } else {
      EXPECT_NE(log.find("Error in creation of"), std::string::npos) << log;
    }
  }
}

// A record reader by its name, on a reader open at the record: its result,
// and the record must be left unmade.
template <class T>
int read_named(int (*get)(gco_file_reader *, T **), gco_file_reader *reader) {
  // T is deduced from the reader passed in. The record starts as null and must still be null after
  // the failure, so there is nothing for the caller to free.
  T *record = nullptr;
  const int rc = get(reader, &record);
  EXPECT_EQ(record, nullptr);
  return rc;
}

// Each record reader, called by its name, on a record cut after its feature
// info: it fails with its own record's message, after the feature info was
// read without one.
TEST_F(PsolFile, EachNamedReaderFailsAsItsOwnRecord) {
  // Lambdas without captures convert to plain function pointers, which gives readers of different
  // record types one common signature for the table.
  struct Case {
    const char *object;
    int (*read)(gco_file_reader *);
  } cases[] = {
      {"primitive rotation object", [](gco_file_reader *r) { return read_named(get_prot, r); }},
      {"primitive parallelepiped object",
       [](gco_file_reader *r) { return read_named(get_ppipd, r); }},
      {"primitive rotational sweep object",
       [](gco_file_reader *r) { return read_named(get_prswp, r); }},
      {"primitive pipe object", [](gco_file_reader *r) { return read_named(get_ppipe, r); }},
      {"primitive linear sweep object",
       [](gco_file_reader *r) { return read_named(get_plswp, r); }},
      {"primitive pyramid object", [](gco_file_reader *r) { return read_named(get_prmd, r); }},
  };
  // The feature info follows the magic directly, without a frame or a body header, because the
  // readers are called at the start of their record.
  const std::string file = write("cut.vwr", "RKC GCO ," + kInfo + "\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.object);
    messages();
    gco_file_reader reader;
    // Opened anew for each case, since the previous reader has consumed the feature info.
    ASSERT_EQ(open_gco_file(file.c_str(), &reader), 0);
    EXPECT_EQ(c.read(&reader), -1);
    close_gco_file(&reader);
    const std::string said = messages();
    EXPECT_NE(said.find(std::string("Error in creation of ") + c.object + "\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("feature info"), std::string::npos) << said;
  }
}

TEST_F(PsolFile, ShellThicknessesTakeTheirCountsFromTheirFeatureInfos) {
  gco_block *block = new_block();
  ASSERT_EQ(gco_fixture_primitives_part(block), 0);
  gco_block *back = nullptr;
  // The binary form is used here, and the result of the read is the number of entities.
  ASSERT_EQ(read_content(image(block, 0), &back), block->count);
  const gco_pshll *shell = nullptr;
  for (int i = 0; i < back->count && !shell; ++i) {
    const auto *p = static_cast<const gco_psol *>(back->slots[i].body);
    // The type is tested first because the body is a psol just for type 29; p must not be
    // dereferenced for other entities. The loop ends at the first shell found.
    if (back->slots[i].header->type == 29 && p->sub_type == 26)
      shell = static_cast<const gco_pshll *>(p->record);
  }
  ASSERT_NE(shell, nullptr);
  ASSERT_EQ(shell->thickness_count, 2);
  // The two thicknesses differ on purpose: the first has three entries and the second none, so a
  // reader that used one count for both would fail here.
  EXPECT_EQ(shell->thicknesses[0]->info->list2_count, 3);
  EXPECT_STREQ(shell->thicknesses[0]->exprs[1], "t2");
  EXPECT_EQ(shell->thicknesses[1]->values, nullptr);
  // A shell whose first thickness is cut short fails as the shell.
  const std::string file = image(block, 1);
  // Cutting in front of this expression leaves the first thickness with its feature info but
  // without its first text.
  const size_t at = file.find(",t1,");
  ASSERT_NE(at, std::string::npos);
  gco_block *cut = nullptr;
  // Drops what the successful read above has logged, so that the message found below comes from
  // the cut file.
  messages();
  EXPECT_EQ(read_content(file.substr(0, at), &cut), -1);
  const std::string log = messages();
  EXPECT_NE(log.find("Error in creation of primitive shell feature object\n"), std::string::npos)
      << log;
}

TEST_F(PsolFile, EverySubTypeCopiesThroughTheBlock) {
  gco_block *block = new_block();
  ASSERT_EQ(gco_fixture_primitives_part(block), 0);
  // Copy every slot's body through the type table, then write both.
  gco_block *copy = new_block();
  for (int i = 0; i < block->count; ++i) {
    const gco_entity_type *type = gco_entity_type_info(block->slots[i].header->type);
    ASSERT_NE(type, nullptr);
    // A type without a copy function gives null and fails the next assertion, so each entity of
    // the fixture must have a type that can be copied.
    void *body = type->copy ? type->copy(&block->slots[i].body) : nullptr;
    ASSERT_NE(body, nullptr) << i;
    // The dependency is handed on because it belongs to the entity's header; losing it could make
    // the two images differ although the bodies agree.
    const int id = gco_fixture_add(copy, block->slots[i].header->type, body,
                                   static_cast<char>(block->slots[i].header->dependency));
    // Attributes belong to the slot and not to the body, so they are copied separately, into the
    // slot whose index the fixture returned. The two blocks are freed independently and must not
    // share them.
    if (block->slots[i].attributes)
      copy->slots[id].attributes = copy_attributes(&block->slots[i].attributes);
  }
  // Comparing the complete text images covers each value the writer puts out, without naming the
  // fields of each sub-type.
  EXPECT_EQ(image(copy, 1, "copy.vwr"), image(block, 1));
}

} // namespace

// Annotation associations and highlights: the references a rendered
// annotation's association list gives its markups (paths through the
// assembly's dittos, element names by slot), the pre-1200 form, and the
// highlight children along chains, cycles included.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "kgl.h"
#include "kpg.h"
#include "rk_annotation.h"
#include "rk_options.h"
#include "rk_progress_capture.h"
#include "rk_writer.h"

namespace {

// An assembly: top-level ditto D1 of detail X1, which holds ditto D2 of
// detail X2, which holds solid S; faces of S carry source ids.
class Associations : public testing::Test {
 protected:
  // Owns the slots the tests work on. TearDown frees it, so a test that builds a second block has
  // to free that one itself.
  gco_block b{};
  int S = -1, X2 = -1, D2 = -1, X1 = -1, D1 = -1, loose = -1;

  // Options, globals, environment variables and the association state outlive a test, so they are
  // put back before anything is built. The assembly is then built from the inside out, because a
  // detail or ditto is created from the slot number of what it holds: S before X2, X2 before D2,
  // and so on up to D1.
  void SetUp() override {
    writer_options = rk_writer_settings{};
    writer_globals.comp_id_attr_name[0] = '\0';
    writer_globals.pmi_assoc_old = 0;
    unsetenv("RK_V5_JYW_PMI_PMI_OMIT_RULES");
    unsetenv("RK_V5_JYW_PMI_PMI_OMIT_LEADERS");
    pmi_associations_reset();
    S = add(GCO_BREP, create_bsolid(2400, 0, 0, nullptr, nullptr), 'g');
    X2 = add(GCO_DETAIL, create_detail(2700, 1, &S), 'g');
    D2 = add(GCO_DITTO, create_ditto(2710, X2, 1.0, kIdentity), 'g');
    X1 = add(GCO_DETAIL, create_detail(2700, 1, &D2), 'g');
    D1 = add(GCO_DITTO, create_ditto(2710, X1, 1.0, kIdentity), 'n');
    // The parent links run the other way, from the solid up to D1, and are set by hand. An
    // instance path depends on them: a face of S gets /D1/D2 by way of X2, D2, X1 and D1. The
    // solid loose gets no parent here, so its faces have no path.
    b.slots[S].parent = X2;
    b.slots[X2].parent = D2;
    b.slots[D2].parent = X1;
    b.slots[X1].parent = D1;
    loose = add(GCO_BREP, create_bsolid(2400, 0, 0, nullptr, nullptr), 'n');
  }
  // The writer lets go of the block before its slots are freed. The globals are put back as well,
  // so that a test of another fixture in the same program does not inherit the old form or a
  // component id attribute.
  void TearDown() override {
    set_writer_block(nullptr);
    free_gco_block(&b);
    writer_globals.comp_id_attr_name[0] = '\0';
    writer_globals.pmi_assoc_old = 0;
    writer_options = rk_writer_settings{};
    unsetenv("RK_V5_JYW_PMI_PMI_OMIT_RULES");
    pmi_associations_reset();
  }

  static constexpr double kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

  // Returns the slot number of the new entity. The block is handed to the writer again after each
  // addition, because the lookups tested here search only the block being written.
  int add(int type, void *body, char dependency) {
    const int id = gco_fixture_add(&b, type, body, dependency);
    set_writer_block(&b);
    return id;
  }
  // The status is the number an association list uses, while the expected names use the slot
  // number: FACE,345 becomes Face_ followed by the slot. Lookups are cached for a block, so the
  // block is begun again once the status is set.
  int face(int status, int solid) {
    const int id = add(GCO_FACE, create_face(2100, solid, 0, 1, 1, 1), 'g');
    b.slots[id].status = status;
    pmi_association_begin_block();
    return id;
  }
  int edge(int status, int face_id) {
    const int id = add(GCO_EDGE, create_edge(2200, 0, 1, &face_id, 0, 0), 'g');
    b.slots[id].status = status;
    pmi_association_begin_block();
    return id;
  }
  // A rendered annotation named name with the association list.
  int annotation(const char *name, const char *list, int dim_type = 24) {
    // A sub_type of 99 makes the annotation count as rendered; with 0 the highlight search passes
    // over it. The TAG text is the name that highlights look for, the ASSOC text is the list that
    // is walked, and dim_type is what the omit rules compare. A null name or list leaves that
    // attribute out.
    gco_dimension2 *d = create_dimension2(0);
    d->dim_type = dim_type;
    d->sub_type = 99;
    const int id = add(GCO_DIMENSION2, d, 'n');
    if (name) add_text_attribute(b.slots, id, 1001, "TAG", name);
    if (list) add_text_attribute(b.slots, id, 8884, "ASSOC", list);
    pmi_association_begin_block();
    return id;
  }

  // The references of the list, each "path|ids", and the walk's result.
  std::vector<std::string> references(const std::string &list, int *result = nullptr,
                                      int ditto = -1) {
    // Each call adds a new annotation to the block, which also begins the block again, so a test
    // may change slots between two calls without doing that itself. A ditto of -1 means that no
    // ditto is being written, and the null after the markup means there is no leader.
    const int a = annotation(nullptr, list.c_str());
    kglMarkup *m = kglMarkupCreatePlanar(nullptr);
    const int r =
        _pmi_stroke_add_association(b.slots, b.count, a, ditto, m, nullptr, b.slots[a].attributes);
    if (result) *result = r;
    std::vector<std::string> out;
    // The strings are copied before the markup that holds them is destroyed. A missing path or id
    // list shows as a dash, so an element without a path reads -|Face_7 if its slot is 7.
    for (const kglMarkupReference *ref = m->references; ref; ref = ref->next)
      out.push_back(std::string(ref->path ? ref->path : "-") + "|" + (ref->ids ? ref->ids : "-"));
    kglMarkupDestroy(m);
    std::sort(out.begin(), out.end()); // the kit keeps its newest entry first
    return out;
  }
  static std::string num(int v) { return std::to_string(v); }
};

TEST_F(Associations, ListsGiveTheirReferences) {
  // The numbers 345, 80, 77 and 90 are statuses. The first three belong to S and can get a path
  // through D1 and D2; 90 lies on the loose solid and cannot.
  const int f345 = face(345, S);
  const int f80 = face(80, S);
  const int e77 = edge(77, f80);
  const int top = face(90, loose);
  const std::string d1 = num(D1), d2 = num(D2);
  struct Case {
    std::string list;
    int result;
    std::vector<std::string> refs;
  };
  // A path given by dittos in the list is taken as written: DITTO,D1,FACE,345 gives /D1, although
  // the face lies at /D1/D2. Elements with the same path share one reference, their names joined
  // by commas; different paths give separate references. A fraction is dropped (345.9 finds 345),
  // an unknown status adds nothing, and a type without a number at the end is ignored. An unknown
  // type such as CURVE or a negative status gives -1.
  const std::vector<Case> cases = {
      {"DITTO," + d1 + ",FACE,345", 0, {"/" + d1 + "|Face_" + num(f345)}},
      // Two dittos give a two-step occurrence path; the next element, without
      // dittos of its own, takes the instance path of its solid.
      {"DITTO," + d1 + ",DITTO," + d2 + ",EDGE,77,FACE,80",
       0,
       {"/" + d1 + "/" + d2 + "|Edge_" + num(e77) + ",Face_" + num(f80)}},
      {"DITTO," + d2 + ",EDGE,77,FACE,80",
       0,
       {"/" + d2 + "|Edge_" + num(e77), "/" + d1 + "/" + d2 + "|Face_" + num(f80)}},
      {"FACE,90", 0, {"-|Face_" + num(top)}},
      {"FACE,345.9", 0, {"/" + d1 + "/" + d2 + "|Face_" + num(f345)}},
      {"VERTEX,5", 0, {}},
      {"FACE,-1,EDGE,4", -1, {}},
      {"FACE,90,EDGE", 0, {"-|Face_" + num(top)}},
      {"CURVE,3,FACE,90", -1, {}},
      {"", -1, {}},
      // Dittos read from the file are checked: a slot that is no ditto, one
      // beyond the block or a huge number drops the element that follows it
      // and the walk goes on.
      {"DITTO," + num(f345) + ",FACE,345,FACE,90", 0, {"-|Face_" + num(top)}},
      {"DITTO,99999,FACE,345", 0, {}},
      {"DITTO,1e300,FACE,345,DITTO," + d2 + ",FACE,90", 0, {"/" + d2 + "|Face_" + num(top)}},
      {"DITTO,-7,FACE,90", 0, {}},
  };
  for (const Case &c : cases) {
    int result = 99;
    std::vector<std::string> expected = c.refs;
    // Both sides are sorted, so the cases fix which references exist but not their order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(references(c.list, &result), expected) << c.list;
    EXPECT_EQ(result, c.result) << c.list;
  }
}

TEST_F(Associations, AStatusHeldByThreeSlotsGivesThreeNames) {
  // A status need not be unique. The three faces lie on the same solid and so share one path,
  // which gives a single reference with three names in slot order.
  const int a = face(500, S), b2 = face(500, S), c = face(500, S);
  const std::string names = "Face_" + num(a) + ",Face_" + num(b2) + ",Face_" + num(c);
  EXPECT_EQ(references("FACE,500"),
            std::vector<std::string>{"/" + num(D1) + "/" + num(D2) + "|" + names});
  int n = 0;
  // The caller owns the returned array and frees it; n receives the number of slots found.
  int *ids = _getGcoIdsFromHeId(b.slots, &n, 500);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(ids[0], a);
  EXPECT_EQ(ids[2], c);
  free(ids);
}

TEST_F(Associations, GroupsStandForTheDittoThatReplacedThem) {
  const int f = face(345, S);
  const int group = add(GCO_GROUP, create_detail(2), 'n');
  b.slots[group].status = 4000;
  // The attribute holds the slot of the ditto that stands in for the group, so GROUP,4000 acts in
  // a list as DITTO followed by D2 would.
  add_int_attribute(b.slots, group, 40000, "PARENT DITTO", D2);
  pmi_association_begin_block();
  EXPECT_EQ(references("GROUP,4000,FACE,345"),
            std::vector<std::string>{"/" + num(D2) + "|Face_" + num(f)});
  EXPECT_EQ(get_parent_ditto_attribute(b.slots, b.count, 4000), D2);
  // A group whose parent ditto is not a ditto drops the element.
  b.slots[group].attributes->items[0].values[0].i = f;
  // No separate call to begin the block is needed after the change, since references() makes one
  // through annotation().
  EXPECT_EQ(references("GROUP,4000,FACE,345"), std::vector<std::string>{});
}

TEST_F(Associations, InstancePathsStopBelowTheDittoWritten) {
  const int f = face(345, S);
  // The nearest ditto above the face is found, D2, not the top-level one.
  EXPECT_EQ(_getDittoIdFromHeId(b.slots, b.count, 345), D2);
  ASSERT_NE(_getCompPathFromHeId(b.slots, b.count, 0, -1, 345), nullptr);
  EXPECT_STREQ(_getCompPathFromHeId(b.slots, b.count, 0, -1, 345),
               ("/" + num(D1) + "/" + num(D2)).c_str());
  // The fourth argument is the ditto being written, and the path holds only the steps below it.
  // With -1 the face has /D1/D2, with D1 only /D2 is left, and with D2 nothing is left, which
  // comes back as null and not as an empty string.
  EXPECT_STREQ(_getCompPathFromHeId(b.slots, b.count, 0, D1, 345), ("/" + num(D2)).c_str());
  EXPECT_EQ(_getCompPathFromHeId(b.slots, b.count, 0, D2, 345), nullptr);
  EXPECT_EQ(references("FACE,345", nullptr, D1),
            std::vector<std::string>{"/" + num(D2) + "|Face_" + num(f)});
  // A broken parent chain: the element is recorded without a path.
  b.slots[D2].parent = -1;
  // The block is not begun again between the change and this call, so the walk has to follow the
  // parents as they are now.
  EXPECT_EQ(_getCompPathFromHeId(b.slots, b.count, 0, -1, 345), nullptr);
  EXPECT_EQ(references("FACE,345"), std::vector<std::string>{"-|Face_" + num(f)});
  // S is a valid slot but of the wrong type, so checking the range of a parent is not enough.
  b.slots[D2].parent = S; // not a detail
  EXPECT_EQ(_getCompPathFromHeId(b.slots, b.count, 0, -1, 345), nullptr);
}

TEST_F(Associations, ComponentIdsComeFromTheNamedAttribute) {
  const int f = face(345, S);
  writer_options.process_comp_id = 1;
  std::snprintf(writer_globals.comp_id_attr_name, sizeof writer_globals.comp_id_attr_name, "%s",
                "COMP_ID");
  // D1 carries two attributes of the same name. The search must go on past the 0 to the second one
  // and read its text as a number, 71.
  add_int_attribute(b.slots, D1, 30000, "COMP_ID", 0); // 0 counts as missing
  add_text_attribute(b.slots, D1, 30000, "COMP_ID", "71");
  add_int_attribute(b.slots, D2, 30000, "COMP_ID", 72);
  pmi_association_begin_block();
  EXPECT_EQ(_getCompIdForDitto(b.slots, D1), 71);
  EXPECT_EQ(references("DITTO," + num(D1) + ",DITTO," + num(D2) + ",FACE,345"),
            std::vector<std::string>{"/71/72|Face_" + num(f)});
  // With the option off the attribute is not consulted, and the ditto's own slot number serves as
  // its id.
  writer_options.process_comp_id = 0;
  EXPECT_EQ(_getCompIdForDitto(b.slots, D1), D1);
}

TEST_F(Associations, LongOccurrenceListsAreCut) {
  const int f = face(345, S);
  std::string list, expected;
  // Of the 300 dittos 254 reach the path, and the face after them is still recorded. Every entry
  // is D1, so the test fixes how many are kept but not which.
  for (int i = 0; i < 300; ++i) {
    list += "DITTO," + num(D1) + ",";
    if (i < 254) expected += "/" + num(D1);
  }
  EXPECT_EQ(references(list + "FACE,345"), std::vector<std::string>{expected + "|Face_" + num(f)});
}

// An instance path 300 dittos deep is cut at 256, the innermost kept.
TEST_F(Associations, DeepInstancePathsAreCut) {
  const int solid = add(GCO_BREP, create_bsolid(2400, 0, 0, nullptr, nullptr), 'g');
  face(700, solid);
  int inner = solid, innermost = -1;
  // Each level wraps the previous entity in a detail and a ditto and links the parents upwards, as
  // SetUp does. The last ditto, at level 299, is the top-level one and gets the same dependency
  // letter as D1.
  for (int level = 0; level < 300; ++level) {
    const int detail = add(GCO_DETAIL, create_detail(2700, 1, &inner), 'g');
    const int ditto =
        add(GCO_DITTO, create_ditto(2710, detail, 1.0, kIdentity), level == 299 ? 'n' : 'g');
    b.slots[inner].parent = detail;
    b.slots[detail].parent = ditto;
    if (level == 0) innermost = ditto;
    inner = ditto;
  }
  pmi_association_begin_block();
  std::string log;
  const char *path = nullptr;
  // The warning switch is on only while the lookup runs, so the log holds what this one call
  // printed.
  log = progress_text([&] { path = _getCompPathFromHeId(b.slots, b.count, 0, -1, 700); },
                      {&warning_switch});
  ASSERT_NE(path, nullptr);
  const std::string text = path;
  // Each step of a path starts with a slash, so the slashes count the dittos. With 300 levels the
  // 44 outermost are dropped, and the last step is still the ditto directly around the solid.
  EXPECT_EQ(std::count(text.begin(), text.end(), '/'), 256);
  EXPECT_EQ(text.substr(text.rfind('/') + 1), num(innermost));
  EXPECT_NE(log.find("cut at 256"), std::string::npos) << log;
}

TEST_F(Associations, ThePre1200FormWritesPlainReferences) {
  const int v = add(GCO_VERTEX, create_vertex(2300, kIdentity, S, 0, nullptr), 'g');
  b.slots[v].status = 5;
  const int f = face(345, S);
  writer_globals.pmi_assoc_old = 1;
  const int a = annotation(nullptr, ("DITTO," + num(D1) + ",VERTEX,5,FACE,345").c_str());
  kglMarkup *m = kglMarkupCreatePlanar(nullptr);
  kglMarkup *leader = kglMarkupCreatePlanar(nullptr);
  EXPECT_EQ(_pmi_stroke_add_association(b.slots, b.count, a, -1, m, leader, b.slots[a].attributes),
            0);
  // In this form the markup and its leader both get the names as values of one attribute, in list
  // order. The ditto leaves no trace: there is no path, and the reference list used by the newer
  // form stays empty.
  for (kglMarkup *x : {m, leader}) {
    const kpgAttribute *rid = kpgAttributeListFind(&x->attributes, "!qxRId");
    ASSERT_NE(rid, nullptr);
    ASSERT_EQ(rid->count, 2);
    EXPECT_EQ(std::string(rid->values[0]), "Vertex_" + num(v));
    EXPECT_EQ(std::string(rid->values[1]), "Face_" + num(f));
    EXPECT_EQ(x->references, nullptr);
  }
  kglMarkupDestroy(m);
  kglMarkupDestroy(leader);
}

// The ditto lookup and its cache belong to the block being written.
TEST_F(Associations, ALaterBlockNeverGetsAnEarlierBlocksDitto) {
  face(345, S);
  EXPECT_EQ(_getDittoIdFromHeId(b.slots, b.count, 345), D2);
  gco_block other{};
  // The second block reuses status 345 on a solid outside any ditto. An answer left over from the
  // first block would be D2, where -1 is right.
  const int lone = gco_fixture_add(&other, GCO_BREP, create_bsolid(2400, 0, 0, nullptr, nullptr));
  const int f = gco_fixture_add(&other, GCO_FACE, create_face(2100, lone, 0, 1, 1, 1), 'g');
  other.slots[f].status = 345;
  set_writer_block(&other);
  pmi_association_begin_block();
  EXPECT_EQ(_getDittoIdFromHeId(other.slots, other.count, 345), -1);
  EXPECT_EQ(_getCompPathFromHeId(other.slots, other.count, 0, -1, 345), nullptr);
  // The writer is turned back to the fixture's block before the other one is freed, so it does not
  // keep hold of freed slots.
  set_writer_block(&b);
  pmi_association_begin_block();
  EXPECT_EQ(_getDittoIdFromHeId(b.slots, b.count, 345), D2);
  // Slots of a block that is not being written are not searched.
  EXPECT_EQ(_getDittoIdFromHeId(other.slots, other.count, 345), -1);
  free_gco_block(&other);
}

// ---- highlights ------------------------------------------------------------------------

class Highlights : public Associations {
 protected:
  // The children of annotation a's markup, with or without its leader.
  std::vector<std::string> children(int a, int has_leader = 0) {
    // Returns the names in the order in which they were written, unsorted, so the tests also fix
    // the order of the walk. The list may be missing altogether when there are no children, and
    // the relationship is checked only when there are some.
    kglMarkup *m = kglMarkupCreatePlanar(nullptr);
    put_pmi_highlights(b.slots, b.count, has_leader, -1, a, a, m);
    std::vector<std::string> out;
    const kpgAttribute *c = kpgAttributeListGetAnnotationChildren(&m->attributes);
    for (int i = 0; c && i < c->count; ++i) out.push_back(c->values[i]);
    const char *relation = kpgAttributeListGetAnnotationRelationship(&m->attributes);
    if (!out.empty()) {
      EXPECT_STREQ(relation, "Highlight");
    }
    kglMarkupDestroy(m);
    return out;
  }
  void highlight(int from, const char *to) {
    // The link is by name: the text must match the TAG of another annotation. An annotation may
    // carry several of these attributes, one for each link.
    add_text_attribute(b.slots, from, 30320, "HIGHLIGHT", to);
    pmi_association_begin_block();
  }
  // A child is named by its slot number, with one prefix for the annotation and another for its
  // leader.
  std::string id(int a) { return "PMI_" + num(a); }
  std::string lid(int a) { return "Leader_" + num(a); }
};

TEST_F(Highlights, ChainsAndCyclesEnd) {
  const int a = annotation("A", nullptr), b2 = annotation("B", nullptr),
            c = annotation("C", nullptr), d = annotation("D", nullptr);
  highlight(a, "B");
  highlight(b2, "C");
  highlight(a, "D");
  // The walk goes to the end of one chain before it takes the next link: A leads to B, B to C, and
  // only then comes D.
  EXPECT_EQ(children(a), (std::vector<std::string>{id(b2), id(c), id(d)}));
  // With leaders, each annotation is followed by its own leader. The starting annotation adds its
  // leader but not itself.
  EXPECT_EQ(children(a, 1),
            (std::vector<std::string>{lid(a), id(b2), lid(b2), id(c), lid(c), id(d), lid(d)}));
  highlight(c, "A"); // A -> B -> C -> A
  EXPECT_EQ(children(a), (std::vector<std::string>{id(b2), id(c), id(d)}));
  // From C the walk reaches A, then B, whose link back to C is dropped because C is the start, and
  // then D from A's second link. An annotation is listed once however many links lead to it.
  EXPECT_EQ(children(c), (std::vector<std::string>{id(a), id(b2), id(d)}));
  highlight(d, "A"); // A <-> D
  EXPECT_EQ(children(d), (std::vector<std::string>{id(a), id(b2), id(c)}));
  highlight(b2, "B"); // names itself
  EXPECT_EQ(children(b2), (std::vector<std::string>{id(c), id(a), id(d)}));
  writer_options.pmi_pmi_associations = 0;
  EXPECT_EQ(children(a, 1), std::vector<std::string>{});
}

TEST_F(Highlights, OnlyRenderedAnnotationsOfTheNameAreFound) {
  const int a = annotation("A", nullptr);
  const int plain = annotation("P", nullptr);
  // Changing the sub_type makes this annotation one that is not rendered. It keeps the name P, so
  // the search has to pass over it and go on to p2 in a later slot.
  static_cast<gco_dimension2 *>(b.slots[plain].body)->sub_type = 0;
  highlight(a, "P");
  highlight(a, "nobody");
  EXPECT_EQ(children(a), std::vector<std::string>{});
  const int p2 = annotation("P", nullptr);
  EXPECT_EQ(find_highlighted_pmi(b.slots, b.count, -1, a, "P"), p2);
  // Slot numbers start at 0, so a count of p2 ends the search just before p2.
  EXPECT_EQ(find_highlighted_pmi(b.slots, p2, -1, a, "P"), -1); // beyond the count
  EXPECT_EQ(children(a), std::vector<std::string>{id(p2)});
}

TEST_F(Highlights, RulesSayWhichTypesMayLink) {
  const int target = annotation("T", nullptr, 12), feature = annotation("F", nullptr, 11),
            gdt = annotation("G", nullptr, 10);
  struct Case {
    const char *rules; // null: the built-in rules
    int current, candidate, allowed;
  };
  // A rule is a pair, current type then candidate type, closed by a semicolon, and it forbids that
  // direction only: with the built-in rules 12 may not link to 11, but 11 may link to 12. Rules
  // from the environment replace the built-in ones, so 10,12; forbids 10 to 12 and lets 12 link to
  // 11 again. A pair without its semicolon is not applied.
  const std::vector<Case> cases = {
      {nullptr, target, feature, 0},
      {nullptr, feature, gdt, 0},
      {nullptr, gdt, target, 1},
      {nullptr, feature, target, 1},
      {"12,11;11,10;", target, feature, 0},
      {"12,11;11,10;", feature, gdt, 0},
      {"10,12;", target, feature, 1},
      {"10,12;", gdt, target, 0},
      {"", target, feature, 1},
      {"10,12", gdt, target, 1},
  };
  for (const Case &c : cases) {
    if (c.rules)
      setenv("RK_V5_JYW_PMI_PMI_OMIT_RULES", c.rules, 1);
    else
      unsetenv("RK_V5_JYW_PMI_PMI_OMIT_RULES");
    // The reset comes after the environment is changed, so that the case is judged by its own
    // rules and not by those of the case before.
    pmi_associations_reset();
    EXPECT_EQ(is_pmi_pmi_relation_allowed(b.slots, c.current, c.candidate), c.allowed)
        << (c.rules ? c.rules : "built-in") << " " << c.current << " -> " << c.candidate;
  }
  // S is a solid and has no dimension type to compare, so no rule applies and the link is allowed.
  EXPECT_EQ(is_pmi_pmi_relation_allowed(b.slots, S, gdt), 1);
}

} // namespace

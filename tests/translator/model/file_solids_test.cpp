// Topology, solid, structure, text, model, parametric and material bodies in
// the entity file: layouts and their edge cases, ids checked against the
// block, member cycles, and the CAD-source step of the first design.
#include "gco_file_util.h"

#include <cstring>

namespace {

// A frame of the given type and id, with or without attributes.
std::string frame(int id, int type, const std::string &attributes = "0") {
  return "#" + std::to_string(id) + ",0,-1,2," + std::to_string(type) +
         ",0,109,0,121,121,110,10,0,1," + attributes + "\n";
}

// A text entity file of entities given as (type, body line).
std::string entities(const std::vector<std::pair<int, std::string>> &list) {
  std::string text = "RKC GCO ,9," + std::to_string(list.size()) + ",1\n";
  for (size_t i = 0; i < list.size(); ++i)
    text += frame(static_cast<int>(i), list[i].first) + list[i].second + "\n";
  return text;
}

class Solids : public GcoFileTest {
 protected:
  gco_block *read_entities(const std::vector<std::pair<int, std::string>> &list, int expected) {
    messages();
    gco_block *block = nullptr;
    EXPECT_EQ(read_content(entities(list), &block), expected);
    log = messages();
    return block;
  }
  std::string log;
};

const std::pair<int, std::string> kPoint = {1, "1,0,0,0"};
const std::pair<int, std::string> kPlane = {22, "1,0,0,1,0,0,0,0,1,0,0,0,1,0"};

TEST_F(Solids, EdgesFacesAndBreps) {
  gco_block *b = read_entities({{24, "1,-1,1,5,7,1,2,9,9,9,9"}}, -1);
  // faces 5 and -1 (the second face slot is beyond the count); the ids are
  // outside this one-entity file, so the edge is then taken out.
  const auto *edge = static_cast<gco_edge *>(b->slots[0].body);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->faces[1], -1);
  EXPECT_EQ(edge->reserved[0], 0);
  EXPECT_NE(log.find("refers to gco id 5 outside the file"), std::string::npos) << log;
  // A face without domains: form, solid, surface, 0, the flag and dirn.
  b = read_entities({{22, "1,0,0,1,0,0,0,0,1,0,0,0,1,0"}, {25, "1,-1,0,0,0,-1"}}, 2);
  const auto *face = static_cast<gco_face *>(b->slots[1].body);
  EXPECT_EQ(face->ndom, 0);
  EXPECT_EQ(face->nedges[0], 0);
  EXPECT_EQ(face->dirn, -1);
  // A brep without shells keeps no body and its type; an open one becomes 27.
  b = read_entities({{26, "666999666,0,0"}, {26, "666999666,1,1,0"}}, 2);
  EXPECT_EQ(b->slots[0].body, nullptr);
  EXPECT_EQ(b->slots[0].header->type, 26);
  EXPECT_EQ(b->slots[1].header->type, 27);
  EXPECT_EQ(static_cast<gco_bsolid *>(b->slots[1].body)->type, 26);
  EXPECT_EQ(image(b, 1).substr(image(b, 1).find("\n#1,")),
            "\n#1,0,-1,2,27,0,109,0,121,121,110,"
            "10,0,1,0\n666999666,1,1,0\n");
}

TEST_F(Solids, TrimmingCurvesTravelOnlyWhenEveryEntryHasOne) {
  gco_block *block = new_block();
  ASSERT_EQ(gco_fixture_block_part(block, false), 0);
  int face = -1;
  for (int i = 0; i < block->count && face < 0; ++i)
    if (block->slots[i].header->type == 25) face = i;
  ASSERT_GE(face, 0);
  gco_block *back = nullptr;
  ASSERT_GT(read_content(image(block, 1), &back), 0);
  auto *f = static_cast<gco_face *>(back->slots[face].body);
  for (int i = 0; i < 4; ++i) ASSERT_NE(f->edgecurve[i], nullptr);
  free_pcurve(&f->edgecurve[3]); // one curve missing: none is written
  gco_block *again = nullptr;
  ASSERT_GT(read_content(image(back, 1), &again), 0);
  f = static_cast<gco_face *>(again->slots[face].body);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(f->edgecurve[i], nullptr);
}

TEST_F(Solids, FacetedSolidFormsAndColours) {
  const std::string quad = "1,0,0,1,4,0,1,2,3";
  gco_block *b = read_entities({{28, "666999666,4,1,0,0,0,1,0,0,1,1,0,0,1,0," + quad},
                                {28, "666999667,4,1,0,0,0,1,0,0,1,1,0,0,1,0," + quad + ",255"}},
                               2);
  EXPECT_EQ(static_cast<gco_fsol *>(b->slots[0].body)->polys[0].colour, GCO_NO_COLOUR);
  EXPECT_EQ(static_cast<gco_fsol *>(b->slots[1].body)->polys[0].colour, 255);
  const std::string text = image(b, 1);
  EXPECT_NE(text.find("666999667,4,1,0,0,0,1,0,0,1,1,0,0,1,0," + quad + ",16777216\n"),
            std::string::npos)
      << text;
  // A vertex index outside the vertex list, and a negative loop count.
  read_entities({{28, "666999666,4,1,0,0,0,1,0,0,1,1,0,0,1,0,1,0,0,1,4,0,1,2,4"}}, -1);
  EXPECT_NE(log.find("Error - faceted solid vertex index 4 outside its 4 vertices\n"),
            std::string::npos)
      << log;
  read_entities({{47, "666999666,1,1,0,0,0,0,0,1,-1,-1,-1,-1,0"}}, -1);
  EXPECT_NE(log.find("Error in creation of fsol2 object\n"), std::string::npos) << log;
}

TEST_F(Solids, ShortRecordsOfStructureBodies) {
  gco_block *b = read_entities({{30, "3,1,1,2,3,4"}, {36, "3,-1"}, {35, "3,-1"}, {45, "3,0"}}, 4);
  const auto *csol = static_cast<gco_csol *>(b->slots[0].body);
  EXPECT_EQ(csol->nextra, 0);
  EXPECT_EQ(b->slots[1].body, nullptr);
  EXPECT_EQ(b->slots[2].body, nullptr);
  EXPECT_EQ(static_cast<gco_detail *>(b->slots[3].body)->type, 45);
  const std::string text = image(b, 1);
  EXPECT_NE(text.find("\n4,1,1,2,3,4,0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n3,-1\n#2"), std::string::npos);
  EXPECT_NE(text.find("\n3,0\n#3"), std::string::npos);
}

TEST_F(Solids, GroupsKeepTheirMemberCount) {
  for (int alloc : {0, 10}) {
    SCOPED_TRACE(alloc);
    std::string text = "RKC GCO ,9,5,1\n";
    for (int i = 0; i < 4; ++i) text += frame(i, 1) + "1,0,0,0\n";
    text +=
        frame(4, 45, "1,107,50704,9,NUM_ALLOC,105,1," + std::to_string(alloc)) + "3,4,0,1,2,3\n";
    gco_block *b = nullptr;
    ASSERT_EQ(read_content(text, &b), 5);
    int value = -1;
    get_num_alloc_attribute(b->slots, 4, &value);
    EXPECT_EQ(value, alloc == 0 ? 0 : 4);
  }
}

TEST_F(Solids, IdsAreCheckedAgainstTheBlock) {
  struct Case {
    std::vector<std::pair<int, std::string>> list;
    const char *message;
  } cases[] = {
      {{kPlane, {36, "3,0,1,1,0,0,0,1,0,0,0,1,0,0,0"}}, "which is not a detail"},
      {{kPlane, {35, "3,1,7"}}, "refers to gco id 7 outside the file"},
      {{kPlane, {35, "3,1,-2"}}, "refers to gco id -2 outside the file"},
      {{kPlane, {26, "666999666,0,1,1,0"}}, "which is not a face"},
      {{kPlane, {23, "1,0,0,0,0,1,0"}}, "which is not an edge"},
      {{kPlane, {25, "1,0,0,1,1,-2147483648,1,0,1"}}, "refers to gco id 2147483648 outside"},
      {{kPoint, {25, "1,0,0,0,0,1"}}, "which is not a surface"},
      {{kPlane, {41, "8,0,0,0,1,0,0,0,1,0,1,5,0,0,0"}}, "refers to gco id 5 outside the file"},
      {{kPlane, {40, "8,1,1,9,0,0,0,0,0,0,0"}}, "refers to gco id 9 outside the file"},
      {{kPlane, {30, "4,1,1,3,0,0,0"}}, "refers to gco id 3 outside the file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    gco_block *b = read_entities(c.list, -1);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(b->slots[1].status, -1);
    EXPECT_EQ(b->slots[0].status, 0);
  }
}

TEST_F(Solids, DetailsThatContainThemselvesAreRefused) {
  // 1: detail of {2}; 2: ditto of 1 -- a cycle through an instance. 3 and 4
  // are details holding each other; 5 holds itself; 6 a group holding the
  // ditto; 0 and 7 are outside every cycle.
  gco_block *b = read_entities({kPoint,
                                {35, "3,1,2"},
                                {36, "3,1,1,1,0,0,0,1,0,0,0,1,0,0,0"},
                                {35, "3,1,4"},
                                {35, "3,1,3"},
                                {45, "3,1,5"},
                                {45, "3,1,2"},
                                {35, "3,1,0"}},
                               -1);
  for (int i : {1, 2, 3, 4, 5, 6}) EXPECT_EQ(b->slots[i].status, -1) << i;
  EXPECT_EQ(b->slots[0].status, 0);
  EXPECT_EQ(b->slots[7].status, 0);
  EXPECT_NE(log.find("contains itself"), std::string::npos) << log;
  // A long chain of details is no cycle and no deep recursion.
  std::vector<std::pair<int, std::string>> chain = {kPoint};
  for (int i = 1; i < 20000; ++i) chain.push_back({35, "3,1," + std::to_string(i - 1)});
  error_switch = read_switch = 0;
  gco_block *long_chain = read_entities(chain, 20000);
  EXPECT_EQ(long_chain->slots[19999].status, 0);
}

TEST_F(Solids, TextAndModelBodies) {
  // A 3-D view of form 3 gets the default window; a view of form 1 the
  // extension's values-not-given; masks of 17 bits take two words.
  gco_block *b =
      read_entities({{46, "3,3,Cam,0,0,0,1,0,0,0,1,0,1,1,0,0,0,0,1000"},
                     {15, "1,1,V,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,1,0,0,0,1,-17,65535,32768,17,1,2"},
                     {14, "1,5,Sheet,1,1,0,0,1,1,1,0,17,258,772,0,0,0"}},
                    3);
  const auto *cam = static_cast<gco_view_3d *>(b->slots[0].body);
  EXPECT_EQ(cam->window[1], 1000.0);
  EXPECT_EQ(cam->window[2], -1000.0);
  const auto *view = static_cast<gco_view *>(b->slots[1].body);
  EXPECT_EQ(view->layer_mask_count, -17);
  EXPECT_EQ(view->layer_mask[0], 0xff);
  EXPECT_EQ(view->layer_mask[2], 0x80);
  EXPECT_EQ(view->extension->first_ints[0], -1);
  EXPECT_EQ(view->tail_ints[2], -1);
  const auto *sheet = static_cast<gco_drawing *>(b->slots[2].body);
  EXPECT_EQ(sheet->layer_mask[1], 2);
  EXPECT_EQ(sheet->layer_mask[2], 3);
  const std::string text = image(b, 1);
  EXPECT_NE(text.find("\n4,3,Cam,"), std::string::npos) << text;
  EXPECT_NE(text.find("\n3,1,V,"), std::string::npos);
  // A drawing mask count of 0 or less has no words.
  read_entities({{14, "1,5,Sheet,1,1,0,0,1,1,1,0,-3,0,0,0"}}, 1);
  // Nor has a view's entity mask count of 0 or less, which is written back as it stands.
  gco_block *bare =
      read_entities({{15, "1,1,V,0,0,0,0,0,0,0,0,0,0,0,0,1,0,0,0,1,0,0,0,1,0,-3"}}, 1);
  EXPECT_EQ(static_cast<gco_view *>(bare->slots[0].body)->entity_mask_count, -3);
  const std::string written = image(bare, 1, "bare.vwr");
  gco_block *back = nullptr;
  ASSERT_EQ(read_content(written, &back, "back.vwr"), 1);
  EXPECT_EQ(static_cast<gco_view *>(back->slots[0].body)->entity_mask_count, -3);
  EXPECT_EQ(image(back, 1, "again.vwr"), written);
}

TEST_F(Solids, CstMaterialAndDebugLines) {
  // Code 111: point, kind, code, two extra points and a value.
  gco_block *b = read_entities({{39, "1,1,0,1,2,3,4,111,5,6,7,8,9,10,11"},
                                {48, "4,4,Iron,5,Metal,2,1,117,1,1,F,102,1,0.5,0"}},
                               2);
  const auto *cst = static_cast<gco_cst *>(b->slots[0].body);
  EXPECT_EQ(cst->items[0].extra_points[5], 10.0);
  EXPECT_EQ(*cst->items[0].value, 11.0);
  const auto *m = static_cast<gco_material *>(b->slots[1].body);
  EXPECT_EQ(m->analysis[0]->item[0].f, 0.5f);
  EXPECT_NE(log.find("----------- GCO MATERIAL OBJECT STRUCTURE ------------\n"), std::string::npos)
      << log;
  gco_block *features = new_block();
  ASSERT_EQ(gco_fixture_features_part(features), 0);
  setenv("PUTGCODEBUG", "20001", 1);
  testing::internal::CaptureStdout();
  image(features, 0);
  testing::internal::GetCapturedStdout();
  unsetenv("PUTGCODEBUG");
  const std::string lines = messages();
  EXPECT_NE(lines.find("DEBUG in put_drawing\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("DEBUG name is Sheet.1\n"), std::string::npos);
  EXPECT_NE(lines.find("DEBUG entity_mask\n"), std::string::npos);
}

// Counts from a hostile file: negative, beyond a 16-bit field or larger than
// the rest of the file. Each ends the read with the entity, never a huge
// allocation.
TEST_F(Solids, HostileCountsEndTheReadWithTheEntity) {
  const std::pair<int, std::string> cases[] = {
      {4, "1,2000000000,1"},
      {4, "1,1,-1,0,0,0"},
      {4, "1,1,900000000,1,2"},
      {39, "1,40000,0"},
      {39, "1,-1,0"},
      {48, "4,1,M,1,F,0,1,117,1,1,N,105,-1"},
      {48, "4,1,M,1,F,0,2000000000"},
      {41, "8,0,0,0,1,0,0,0,1,0,2000000000,1"},
      {14, "1,1,S,1,1,0,0,1,1,1,2000000000,1"},
      {14, "1,1,S,1,1,0,0,1,1,1,0,2147483647,1"},
      {28, "666999666,2000000000,1,0"},
      {28, "666999666,1,2000000000,0,0,0"},
      {28, "666999666,1,1,0,0,0,2000000000,0,0,1"},
      {47, "666999666,1,1,0,0,0,0,0,1,1,1,1,1,1,0,1,2000000000"},
      {25, "1,0,0,2,-1,1"},
      {25, "1,0,0,2,2000000000,2000000000,0"},
      {26, "666999666,0,2000000000,1"},
      {30, "4,2000000000,1,2,3"},
      {35, "3,2000000000,1"},
      {40, "8,1,2000000000,1,1,1,1"},
      {23, "1,0,0,0,0,-3"},
      {24, "1,0,3,1,2,1,2,0,0,0,0"},
  };
  for (const auto &[type, body] : cases) {
    SCOPED_TRACE(body);
    gco_block *b = read_entities({{type, body}}, -1);
    EXPECT_NE(log.find("Error for gco id 0 - "), std::string::npos) << log;
    EXPECT_EQ(b->slots[0].status, -1);
  }
}

TEST_F(Solids, TheFirstDesignNamesTheCadSource) {
  struct Case {
    char program;
    std::string attributes;
    int source;
    const char *name; // null: no CAD_SOURCE added
  } cases[] = {
      {'b', "0", 11, nullptr},
      {'b', "1,117,99,3,ANY,105,1,0", 11, "quenby"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,34", 34, "CatiaV5"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,5", 5, "NX"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,60", 60, "3D Experience"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,22", 22, "Zelo"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,18", 18, "jt"},
      {'b', "1,117,30313,8,CAD_CODE,105,1,6", 6, "ps"},
      {'?', "1,117,99,3,ANY,105,1,0", 10, "gco"},
      {'b', "2,117,30313,8,CAD_CODE,105,1,34,107,30317,10,CAD_SOURCE,116,1,3,own", 34, nullptr},
  };
  const char saved = program_code[6];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes);
    program_code[6] = c.program;
    const std::string design = "1,1,D,112,0,0,1";
    std::string text = "RKC GCO ,9,2,1\n" + frame(0, 13, c.attributes) + design + "\n" +
                       frame(1, 13, "1,117,30313,8,CAD_CODE,105,1,19") + design + "\n";
    gco_block *b = nullptr;
    ASSERT_EQ(read_content(text, &b), 2);
    EXPECT_EQ(b->source_code, c.source);
    int row = -1;
    const int found = find_attribute(b->slots, 0, GCO_KEY_CAD_SOURCE, &row);
    if (!c.name) {
      EXPECT_TRUE(found != 0 || strcmp(b->slots[0].attributes->items[row].values[0].t, "own") == 0);
      continue;
    }
    ASSERT_EQ(found, 0);
    EXPECT_STREQ(b->slots[0].attributes->items[row].values[0].t, c.name);
    EXPECT_EQ(b->slots[0].attributes->items[row].known, 'k');
    EXPECT_NE(find_attribute(b->slots, 1, GCO_KEY_CAD_SOURCE, &row), 0); // only the first design
  }
  program_code[6] = saved;
}

} // namespace

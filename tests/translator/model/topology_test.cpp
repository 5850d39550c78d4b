// Topology, solid and structure bodies: vertices, edges, faces, breps,
// faceted and constructive solids, details, groups and dittos.
#include "gco.h"
#include "model_test_util.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Exercises the create, copy and free calls of the model bodies and checks what they do with
// counts, missing lists and rejected forms. The tests build a body, copy it through the address of
// its pointer, compare fields of both, and free each one, so a list shared between the two would
// be freed twice. Bad input is run inside errors_of, whose returned text is searched for the error
// number and function name. The last test works on block slots instead, where the bodies are
// released together with their blocks.
TEST(Vertex, FormsAndCopies) {
  const double xyz[3] = {1, 2, 3};
  gco_vertex *lone = create_vertex(2300, xyz, 4, 0, nullptr);
  EXPECT_EQ(lone->nedges, 0);
  EXPECT_EQ(lone->edges, nullptr);
  const int edges[2] = {7, 8};
  gco_vertex *v = create_vertex(2300, xyz, 4, 2, edges);
  gco_vertex *copy = copy_vertex(&v);
  EXPECT_EQ(copy->edges[1], 8);
  EXPECT_EQ(copy->xyz[2], 3.0);
  // The neighbours on both sides of 2300 are refused with error 2, yet a body still comes back
  // with its type set, so the caller has to free it even after an error.
  for (int form : {2299, 2301}) {
    gco_vertex *bad = nullptr;
    EXPECT_NE(errors_of([&] {
                bad = create_vertex(form, xyz, 1, 0, nullptr);
              }).find("%GCO_ERR% 2 in Function [create_vertex]"),
              std::string::npos);
    EXPECT_EQ(bad->type, 23);
    EXPECT_EQ(bad->solid, 0);
    free_vertex(&bad);
  }
  // An edge passed off as a vertex must be refused by the copy: it reports error 1 and returns
  // null, which leaves only the edge itself to free.
  gco_edge *not_a_vertex = create_edge(-1, 0, 0, nullptr, 0, 0);
  EXPECT_NE(errors_of([&] {
              EXPECT_EQ(copy_vertex(reinterpret_cast<gco_vertex **>(&not_a_vertex)), nullptr);
            }).find("%GCO_ERR% 1 in Function [copy_vertex]"),
            std::string::npos);
  free_edge(&not_a_vertex);
  for (gco_vertex **r : {&lone, &v, &copy}) free_vertex(r);
}

TEST(Edge, FaceSlotsBeyondTheCountAreAbsent) {
  const int faces[2] = {5, 7};
  gco_edge *one = create_edge(2200, 3, 1, faces, 1, 2);
  EXPECT_EQ(one->faces[0], 5);
  // Only one face was given, so the second slot must read -1 and not a leftover value that could
  // pass for a face index.
  EXPECT_EQ(one->faces[1], -1);
  gco_edge *none = create_edge(2200, 3, 0, nullptr, 1, 2);
  EXPECT_EQ(none->faces[0], -1);
  EXPECT_EQ(none->faces[1], -1);
  // The reserved words are not carried over: the 9 written here must read 0 in the copy.
  one->reserved[2] = 9;
  gco_edge *copy = copy_edge(&one);
  EXPECT_EQ(copy->reserved[2], 0);
  EXPECT_EQ(copy->vertices[1], 2);
  gco_edge *three = nullptr;
  const int more[3] = {1, 2, 3};
  // Three faces are one more than an edge has slots for. The call reports it and still returns an
  // edge, with the count cut from 3 to 2.
  EXPECT_NE(errors_of([&] { three = create_edge(2200, 3, 3, more, 1, 2); }).find("[create_edge]"),
            std::string::npos);
  EXPECT_EQ(three->nfaces, 2);
  for (gco_edge **r : {&one, &none, &copy, &three}) free_edge(r);
}

// Builds a face with one domain of two entries: entry 0 refers to edge 5 and can carry a curve,
// entry 1 has edgeptr 0, direction -1 and no curve. The caller owns the face; the curve hung on it
// is never freed separately.
gco_face *two_entry_face(bool with_curve) {
  gco_face *f = create_face(2100, 1, 2, 1, 2, -1);
  f->nedges[0] = 2;
  f->edgeptr[0] = 5;
  f->edgeptr[1] = 0;
  f->direction[1] = -1;
  if (with_curve) {
    // Each of the two points takes four numbers. The dump of point 0 prints 0, 0, 1 from the
    // stored 0, 0, 0, 1, so the third number is left out and the fourth is shown as the weight.
    const double points[8] = {0, 0, 0, 1, 1, 0.5, 0, 2};
    f->edgecurve[0] = create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
    f->edgecurve[0]->rational = 1;
  }
  return f;
}

TEST(Face, ListsCopiesAndTheDump) {
  gco_face *empty = create_face(2100, 1, 2, 0, 0, 1);
  // Even with no domains and no edges the lists exist and their first entry can be read, holding
  // edge 0, direction 1 and no curve.
  EXPECT_NE(empty->nedges, nullptr);
  EXPECT_EQ(empty->edgeptr[0], 0);
  EXPECT_EQ(empty->direction[0], 1);
  EXPECT_EQ(empty->edgecurve[0], nullptr);
  gco_face *f = two_entry_face(true);
  gco_face *copy = copy_face(&f);
  EXPECT_EQ(copy->dirn, -1);
  EXPECT_EQ(copy->direction[1], -1);
  ASSERT_NE(copy->edgecurve[0], nullptr);
  // The curve must be duplicated, not shared, because both faces are freed at the end; an entry
  // without a curve stays null.
  EXPECT_NE(copy->edgecurve[0], f->edgecurve[0]);
  EXPECT_EQ(copy->edgecurve[1], nullptr);
  // A direction of 0 is not kept: the face is created with 1.
  gco_face *blank = create_face(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(blank->dirn, 1);

  const std::string text = info_of([&] {
    dump_face(empty);
    dump_face(f);
  });
  // Both faces are dumped into one text, so cutting at the first END line leaves just the empty
  // face, whose dump stops after the domain count.
  EXPECT_EQ(text.substr(0, text.find("---------------------- END")),
            "----------- GCO FACE OBJECT STRUCTURE -----------\nface->solid  1\nface->surfid 2\n"
            "face->dirn   1\nface->ndom   0\n");
  EXPECT_NE(text.find("   edge   1\n     edgeptr 0, direction -1\n   null geometry edge\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("     edgecurve npts 2\n      origin 0.000000 0.000000 0.000000\n"
                      "      0   0.000000 0.000000 1.000000\n"),
            std::string::npos);
  // No array other than the points was handed to create_pcurve, yet knot 1 is printed as 1.0.
  EXPECT_NE(text.find("      knot 1  1.000000 \n"), std::string::npos);
  for (gco_face **r : {&empty, &f, &copy, &blank}) free_face(r);
}

TEST(Solids, FacetedSolidsCopyTheirLoops) {
  gco_fsol *f = create_fsol(2851, 4, 1);
  EXPECT_EQ(f->polys[0].colour, GCO_NO_COLOUR);
  // A loop list is a run of loops, each a count followed by that many indices. Here 3 is followed
  // by 0, 1, 2 and then 3 by 1, 2, 3, which makes 2 * (1 + 3) = 8 ints.
  const int loops[8] = {3, 0, 1, 2, 3, 1, 2, 3};
  f->polys[0].nloops = -2; // counted by its magnitude
  f->polys[0].loops = static_cast<int *>(malloc(sizeof loops));
  std::memcpy(f->polys[0].loops, loops, sizeof loops);
  gco_fsol *copy = copy_fsol(&f);
  EXPECT_EQ(copy->polys[0].nloops, -2);
  EXPECT_EQ(copy->polys[0].loops[7], 3);
  EXPECT_EQ(gco_loop_list_length(loops, 2, 8), 8);
  // A third loop would have to start at index 8, past the limit of 8 ints, so the length is
  // reported as -1.
  EXPECT_EQ(gco_loop_list_length(loops, 3, 8), -1);
  gco_fsol2 *g = create_fsol2(2861, 2, 1);
  EXPECT_EQ(g->polys[0].tag1, -1);
  EXPECT_EQ(g->polys[0].tag3, -1);
  // The facet lists are built by hand with calloc at every level, and free_fsol2 has to release
  // the whole nest, in the original as well as in the copy.
  g->nfaces = 1;
  g->Face_facets = static_cast<Face_faces_struct **>(calloc(1, sizeof(Face_faces_struct *)));
  g->Face_facets[0] = static_cast<Face_faces_struct *>(calloc(1, sizeof(Face_faces_struct)));
  g->Face_facets[0]->nfacets = 2;
  g->Face_facets[0]->ifacet = static_cast<int *>(calloc(2, sizeof(int)));
  g->Face_facets[0]->ifacet[1] = 9;
  gco_fsol2 *g_copy = copy_fsol2(&g);
  EXPECT_EQ(g_copy->Face_facets[0]->ifacet[1], 9);
  gco_fsol *none = nullptr;
  // A null address is an error, whereas the address of a null body is a call that simply has to
  // return.
  EXPECT_NE(errors_of([&] { free_fsol(nullptr); }).find("[free_fsol]"), std::string::npos);
  free_fsol(&none);
  free_fsol(&f);
  free_fsol(&copy);
  free_fsol2(&g);
  free_fsol2(&g_copy);
}

// A polygon list may carry loop lists inside its own allocation, after its
// records (as the triangulation lays its triangles'), beside lists of their
// own: the free lets the first go with the list and frees each other one,
// which the sanitizers' leak and double-free checks hold it to; the copy
// gives every polygon a list of its own.
TEST(Solids, LoopListsInsideThePolygonListGoWithIt) {
  constexpr int kPolys = 4;
  // One allocation holds 4 records followed by 4 * 4 = 16 ints, room for one triangle list per
  // polygon.
  auto *polys = static_cast<gco_fsol_poly *>(
      calloc(1, kPolys * sizeof(gco_fsol_poly) + 4 * kPolys * sizeof(int)));
  int *inside = reinterpret_cast<int *>(polys + kPolys);
  for (int i = 0; i < kPolys; ++i) {
    gco_fsol_poly &p = polys[i];
    p.nloops = 1;
    // Polygon 2 gets its own allocation while the others point into the shared one; polygon 1, for
    // instance, starts at inside + 4 and holds 3, 1, 2, 3.
    p.loops = i == 2 ? static_cast<int *>(malloc(4 * sizeof(int))) : inside + 4 * i;
    const int triangle[4] = {3, i, i + 1, i + 2};
    std::memcpy(p.loops, triangle, sizeof triangle);
  }
  // Dropping this pointer loses no memory, because the list it named lies inside the polygon
  // allocation.
  polys[3].loops = nullptr; // a polygon without loops
  polys[3].nloops = 0;
  // The solid is created with no polygons so that the hand-made list can be attached; from then on
  // the solid owns it.
  gco_fsol *f = create_fsol(2851, 6, 0);
  f->polys = polys;
  f->npolys = kPolys;
  gco_fsol *copy = copy_fsol(&f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(copy->polys[i].loops, f->polys[i].loops);
    EXPECT_EQ(std::vector<int>(copy->polys[i].loops, copy->polys[i].loops + 4),
              std::vector<int>(f->polys[i].loops, f->polys[i].loops + 4));
  }
  EXPECT_EQ(copy->polys[3].loops, nullptr);
  free_fsol(&f);
  EXPECT_EQ(f, nullptr);
  free_fsol(&copy);
}

TEST(Solids, ConstructiveSolidsDetailsAndDittos) {
  // The single node takes three ints, so reading nodes[2] in the copy shows that the whole triple
  // was copied and not just one int per node.
  const int nodes[3] = {1, 4, 5}, values[1] = {9}, extra[2] = {7, 8};
  gco_csol *c = create_csol(2800, 1, nodes, values, 2, extra);
  gco_csol *copy = copy_csol(&c);
  EXPECT_EQ(copy->nodes[2], 5);
  EXPECT_EQ(copy->extra[1], 8);
  gco_csol *empty = create_csol(2800, 0, nullptr, nullptr, 2, extra);
  gco_csol *empty_copy = copy_csol(&empty);
  EXPECT_EQ(empty_copy->nextra, 2); // a csol without nodes keeps its trailing list
  EXPECT_EQ(empty_copy->extra[1], extra[1]);
  gco_detail *group = create_detail(-2);
  EXPECT_EQ(group->type, 45);
  EXPECT_NE(errors_of([&] {
              gco_detail *bad = create_detail(3);
              free_detail(&bad);
            }).find("%GCO_ERR% 2 in Function [create_detail]"),
            std::string::npos);
  gco_detail *memberless = create_detail(2700, 0, nullptr);
  gco_detail *memberless_copy = copy_detail(&memberless);
  EXPECT_EQ(memberless_copy->members, nullptr);
  // The first nine numbers are the matrix and the last three the translation, so matrix[3] is -1
  // and translation[2] is 7.
  const double values12[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 5, 6, 7};
  gco_ditto *d = create_ditto(2710, 3, 0.0, values12);
  EXPECT_EQ(d->scale, 0.0);
  gco_ditto *d_copy = copy_ditto(&d);
  EXPECT_EQ(d_copy->translation[2], 7.0);
  EXPECT_EQ(d_copy->matrix[3], -1.0);
  // Without values the last diagonal entry of the matrix is 1, while a scale of 0 stays 0 and is
  // not turned into 1.
  gco_ditto *plain = create_ditto(0, 0, 0, nullptr);
  EXPECT_EQ(plain->matrix[8], 1.0);
  EXPECT_EQ(plain->scale, 0.0);
  for (gco_csol **r : {&c, &copy, &empty, &empty_copy}) free_csol(r);
  for (gco_detail **r : {&group, &memberless, &memberless_copy}) free_detail(r);
  for (gco_ditto **r : {&d, &d_copy, &plain}) free_ditto(r);
}

TEST(Solids, SlotCopiesFollowTheTypeTable) {
  gco_block from{nullptr, 0, 0, 10}, to{nullptr, 0, 0, 10};
  ASSERT_EQ(grow_gco_block(&from, 4), 0);
  ASSERT_EQ(grow_gco_block(&to, 4), 0);
  const int members[2] = {0, 1};
  // Each row gives the header type, the body and the expected result: 0 where the slot is copied,
  // -1 where that type is refused. The from block takes over the bodies, so none is freed here by
  // itself.
  struct {
    int type;
    void *body;
    int copies;
  } rows[] = {{25, two_entry_face(true), 0},
              {26, create_bsolid(2400, 0, 1, (const int[]){1}, (const int[]){0}), -1},
              {45, create_detail(2701, 2, members), 0},
              {30, create_csol(-1, 0, nullptr, nullptr, 0, nullptr), -1}};
  for (int i = 0; i < 4; ++i) {
    from.slots[i].status = 0;
    from.slots[i].header = create_entity_header(601, rows[i].type, 0, 0, 0, 0, 0);
    from.slots[i].body = rows[i].body;
    errors_of([&] {});
    EXPECT_EQ(copy_gco_data_entity(from.slots, i, to.slots, i), rows[i].copies) << rows[i].type;
  }
  EXPECT_EQ(static_cast<gco_detail *>(to.slots[2].body)->type, 45);
  // The loop fills slots directly and never sets count, so it is set to 4 before the blocks are
  // freed.
  from.count = to.count = 4;
  free_gco_block(&from);
  free_gco_block(&to);
}

} // namespace

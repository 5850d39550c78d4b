// The face parameter box from its trimming curves, and the facet kind of a
// faceted solid from its attributes.
#include <vector>

#include <gtest/gtest.h>

#include "gco.h"
#include "rk_geometry.h"

namespace {

// A straight curve in (u, v) with two control points of four numbers each: u, v, 0 and 1.
gco_pcurve *line(double u0, double v0, double u1, double v1) {
  const double points[8] = {u0, v0, 0, 1, u1, v1, 0, 1};
  return create_pcurve(700, 1, 2, points, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0);
}

TEST(FaceUvExtents, BoxOfEveryControlPointWithTheOrigin) {
  gco_face *face = create_face(2100, 1, 2, 1, 3, 1);
  // Slot 1 of the three never gets a curve: the box must come from slots 0 and 2 alone, while a
  // face with no curve at all gives -1.
  face->nedges[0] = 3;
  gco_param_box box{};
  EXPECT_EQ(get_face_uv_extents(face, &box), -1); // no curves yet
  face->edgecurve[0] = line(0, 0, 4, 1);
  face->edgecurve[2] = line(4, 1, -1, 3);
  face->edgecurve[2]->origin[0] = 10; // the origin moves the curve
  ASSERT_EQ(get_face_uv_extents(face, &box), 0);
  // The first curve spans u 0 to 4 and v 0 to 1; the second, moved by 10, spans u 9 to 14 and v 1
  // to 3, so its -1 never becomes umin.
  EXPECT_EQ(box.umin, 0);
  EXPECT_EQ(box.vmin, 0);
  EXPECT_EQ(box.umax, 14);
  EXPECT_EQ(box.vmax, 3);
  EXPECT_EQ(get_face_uv_extents(nullptr, &box), -1);
  free_face(&face);
}

TEST(FacetAttrKind, TextureWinsOverCgrWhateverTheOrder) {
  struct kind_case {
    std::vector<std::pair<int, std::pair<const char *, const char *>>> attrs;
    int kind;
  };
  // The flag's value is matched by case, so "cgr" gives 0, and an attribute under key 46239 counts
  // only with the right name.
  const std::vector<kind_case> cases = {
      {{}, 0},
      {{{46238, {"CGR_FLAG", "CGR"}}}, 1},
      {{{46238, {"CGR_FLAG", "cgr"}}}, 0},
      {{{46239, {"TEXTURE_UV", "x"}}}, 2},
      {{{46239, {"TEXTURE_UV", "x"}}, {46238, {"CGR_FLAG", "CGR"}}}, 2},
      {{{46238, {"CGR_FLAG", "CGR"}}, {46239, {"TEXTURE_UV", "x"}}}, 2},
      {{{46239, {"OTHER", "x"}}}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    gco_data slots[1] = {};
    for (const auto &[key, text] : cases[i].attrs)
      add_text_attribute(slots, 0, key, text.first, text.second);
    EXPECT_EQ(get_facet_attr_kind(&slots[0]), cases[i].kind);
    free_attributes(&slots[0].attributes);
  }
  EXPECT_EQ(get_facet_attr_kind(nullptr), 0);
}

} // namespace

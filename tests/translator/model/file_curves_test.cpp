// Curve and surface bodies in the entity file: layouts, their edge cases
// and counts from hostile files.
#include "gco_file_util.h"

namespace {

// A text entity file of one entity of the type with the body line.
std::string one_entity(int type, const std::string &body) {
  return "RKC GCO ,9,1,1\n#0,0,-1,2," + std::to_string(type) + ",0,109,0,121,121,110,10,0,1,0\n" +
         body + "\n";
}

class Bodies : public GcoFileTest {
 protected:
  // Reads one entity; its body (or null) and the messages in log.
  void *read_one(int type, const std::string &body, int expected = 1) {
    messages();
    gco_block *block = nullptr;
    EXPECT_EQ(read_content(one_entity(type, body), &block), expected) << body;
    log = messages();
    return block->slots[0].body;
  }
  // The body line that the writer makes of the first entity of a block.
  std::string body_line(gco_block *block) {
    const std::string text = image(block, 1);
    const size_t frame = text.find('\n', text.find("\n#0,") + 1) + 1;
    return text.substr(frame, text.find("\n#1,", frame) == std::string::npos
                                  ? text.size() - frame - 1
                                  : text.find("\n#1,", frame) - frame);
  }
  std::string log;
};

TEST_F(Bodies, StringsOfOneSegment) {
  read_one(3, "1,2,3,1,2,3,4,5,6,7,8,9", -1);
  EXPECT_NE(log.find("Error in string read for nsegs 2\nError in creation of string object\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Error for gco id 0 - string entity\n"), std::string::npos);
  auto *s = static_cast<gco_string *>(read_one(3, "1,1,0"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nsegs, 1);
  EXPECT_EQ(s->segments[0].npoints, 0);
  // A string of two segments is written from memory as it is.
  gco_block *block = new_block();
  gco_fixture_add(block, 3,
                  create_string(302, 0.0, 0.0, 0.0, 1.0, 1.0, 1.0, 303,
                                (const double[]){2, 2, 2, 3, 3, 3}, 304));
  EXPECT_EQ(body_line(block), "1,2,2,0,0,0,1,1,1,2,2,2,2,3,3,3");
}

TEST_F(Bodies, PcurveKnotsAndExtents) {
  auto *b = static_cast<gco_pcurve *>(read_one(6, "1,115,3,4,0,0,0,1,1,0,0,1,2,0,0,1,3,0,0,1"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::vector<double>(b->knots, b->knots + 6), std::vector<double>({0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(b->extents[1], 1.0);
  gco_block *block = new_block();
  gco_fixture_add(block, 6, copy_pcurve(&b));
  EXPECT_EQ(body_line(block), "1,115,3,4,0,0,0,1,1,0,0,1,2,0,0,1,3,0,0,1");
  // Untrimmed NURBS: the first and last knot, whatever the file's extents.
  auto *n = static_cast<gco_pcurve *>(
      read_one(6, "1,110,1,2,0,0,0,1,1,0,0,1,0.5,2,0,0,0,0,0.1,0.2,0,0,0,0,0"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->extents[0], 0.5);
  EXPECT_EQ(n->extents[1], 2.0);
}

TEST_F(Bodies, ConicsCheckTheirLetterAndFrame) {
  auto *arc = static_cast<gco_conic *>(read_one(2, "1,97,0,0,0,0.7,5,3,0,1,1,0,0,0,1,0,0,0,1"));
  ASSERT_NE(arc, nullptr);
  EXPECT_EQ(arc->theta, 0.0);
  EXPECT_EQ(arc->hminor, 0.0);
  EXPECT_EQ(arc->hmajor, 5.0);
  read_one(2, "1,97,0,0,0,0,5,3,0,1,0,0,0,0,1,0,0,0,1", -1);
  EXPECT_NE(log.find("Error in creation of conic object\n"), std::string::npos);
  read_one(2, "1,98,0,0,0,0,5,3,0,1,1,0,0,0,1,0,0,0,1", -1);
  EXPECT_NE(log.find("Error in creation of conic object\n"), std::string::npos);
  read_one(2, "1,97,0,0,0,0,5,3,0,1,1,0,0,0,1,0,0,0", -1); // one value short
  EXPECT_EQ(log.find("Error in creation of conic object\n"), std::string::npos);
  EXPECT_NE(log.find("Error for gco id 0 - conic entity\n"), std::string::npos);
}

// Reading rebuilds every frame; a frame that was made once must come back
// with the same bits, or a file written again would differ from the first.
TEST_F(Bodies, MadeFramesRoundTripByteForByte) {
  gco_block *block = new_block();
  const double centre[3] = {1, 2, 3}, x[3] = {1, 2, 3}, z[3] = {3, 0, -1};
  const double tilted[9] = {1, 0, 3, 2, 0, 0, 3, 0, -1};
  // Its rebuild leaves a product of about 1e-26, below the noise level of a stored frame.
  const double noisy[9] = {0, 0, 1, 0, 0, 1e-13, 1, 0, 1e-13};
  gco_fixture_add(block, 2, create_conic(200, centre, 2.0, 0.0, 1.0, tilted));
  gco_fixture_add(block, 2, create_conic(204, centre, 0.5, 3.0, 2.0, 0.0, 1.0, noisy));
  gco_fixture_add(block, 22, create_plane(2500, -2, 10, -6, 0, centre, x, z));
  gco_fixture_add(block, 31, create_cylinder(3000, 2, centre, x, z));
  gco_fixture_add(block, 32, create_cone(3100, 2, 0.5, centre, x, z));
  gco_fixture_add(block, 33, create_sphere(3200, 2, centre, x, z));
  gco_fixture_add(block, 34, create_torus(3300, 4, 1, centre, x, z));
  for (int i = 0; i < block->count; ++i) ASSERT_NE(block->slots[i].body, nullptr) << i;
  for (int form : {0, 1}) {
    SCOPED_TRACE(form);
    const std::string first = image(block, form, "first.vwr");
    gco_block *back = nullptr;
    ASSERT_EQ(read_content(first, &back, "back.vwr"), block->count);
    EXPECT_EQ(image(back, form, "second.vwr"), first);
  }
}

TEST_F(Bodies, GeneratorsAndCompositeCurves) {
  read_one(8, "1,0,1,1,4,1,0,0,0,1,3,1,1,0,0,0", -1);
  EXPECT_NE(log.find("Error in creation of generator object\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Error in creation of tcylinder object\n"), std::string::npos);
  read_one(44, "9,0,0,0", -1);
  EXPECT_EQ(log.find("Error in creation"), std::string::npos);
  EXPECT_NE(log.find("Error for gco id 0 - comp_crv entity\n"), std::string::npos);
}

TEST_F(Bodies, PsurfaceKnotCounts) {
  // Kind 'z': no knots; kind 'n' of 3 x 2 points, degrees 2 and 1: 4 U and 2 V knots.
  std::string net;
  for (int i = 0; i < 6; ++i) net += ",0,0,0,1";
  auto *z = static_cast<gco_psurface *>(read_one(7, "1,122,2,1,3,2,0" + net));
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->uknots, nullptr);
  auto *n = static_cast<gco_psurface *>(
      read_one(7, "1,110,2,1,3,2,0" + net + ",0,0,1,1,0,1,0,0,0,0,0,0,0,0,0,0"));
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->uknots[3], 1.0);
  EXPECT_EQ(n->vknots[1], 1.0);
}

// Counts from a hostile file: negative, overflowing or larger than the file.
TEST_F(Bodies, HostileCountsEndTheReadWithTheEntity) {
  struct Case {
    int type;
    std::string body;
    const char *kind;
  } cases[] = {
      {6, "1,115,3,0", "pcurve"},
      {6, "1,115,3,-5,0,0,0,1", "pcurve"},
      {6, "1,115,3,2000000000,0,0,0,1", "pcurve"},
      {6, "1,115,3,40000,0,0,0,1", "pcurve"},
      {6, "1,115,-2,2,0,0,0,1,0,0,0,1", "pcurve"},
      {6, "1,110,2000000000,2,0,0,0,1,0,0,0,1", "pcurve"},
      {6, "1,110,1,2,0,0,0,1,0,0,0,1,0,1,0,0,0,0,0,1,0,0,0,0", "pcurve"}, // one knot short
      {6, "1,120,1,2,0,0,0,1,0,0,0,1", "pcurve"},
      {7, "1,115,1,1,-2,-2,0,0,0,0,1", "psurface"},
      {7, "1,115,1,1,0,5,0", "psurface"},
      {7, "1,115,1,1,30000,30000,0,0,0,0,1", "psurface"},
      {7, "1,110,1,2000000000,2,2,0,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1", "psurface"},
      {3, "1,1,100000,0,0,0", "string"},
      {3,
       "1,1,40000" +
           [] {
             std::string values;
             for (int i = 0; i < 3 * 40000; ++i) values += ",0";
             return values;
           }(),
       "string"},
      {44, "9,2000000000,1,1,1", "comp_crv"},
      {44, "9,-3", "comp_crv"},
      {8, "1,0,1,1,6,1,115,1,-1", "tcylinder"},
      {9, "1,1,1,2,0,0,0,0,0,1,0,1,1,2,1,97", "srevolution"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    read_one(c.type, c.body, -1);
    EXPECT_NE(log.find(std::string("Error for gco id 0 - ") + c.kind + " entity\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(Bodies, GeneratorWritersRefuseUnknownKinds) {
  gco_generator g{20, 4, nullptr};
  gco_file_writer w;
  ASSERT_EQ(open_gco_file_for_write(path("g.vwr").c_str(), 1, &w), 0);
  int status = 0;
  put_generator(&w, &g, &status);
  EXPECT_EQ(status, 10);
  close_gco_file_for_write(&w);
  EXPECT_EQ(read(path("g.vwr")), "RKC GCO ,1,4\n");
  status = 0;
  ASSERT_EQ(open_gco_file_for_write(path("p.vwr").c_str(), 0, &w), 0);
  put_pcurve(&w, nullptr, &status);
  EXPECT_EQ(status, -1);
  status = 0;
  put_comp_crv(&w, nullptr, &status);
  EXPECT_EQ(status, -1);
  close_gco_file_for_write(&w);
}

} // namespace

// Text dumps of curve and surface records, compared whole where the layout
// matters (numbering, knot lines, flags) and by their frames elsewhere.
#include "surface_fixtures.h"

using namespace kt;

namespace {

// The text that the dump functions write is caught with messages() and compared, whole or by
// distinctive pieces. messages() hands over what was written since it was last read and empties
// the store, so leftover text would spoil the next whole comparison. Some records have a field
// changed by hand to reach the branches for other kinds. A slot of another type, a null plane or
// an unhandled generator kind is expected to print nothing.
class Dumps : public KernelTest {};

// Closing line shared by the string, pcurve and psurface dumps; the other surfaces have their own,
// given in the frames table.
const char *const kEnd = "---------------------- END ---------------------------\n";

TEST_F(Dumps, StringSectionsAreNumberedOnlyWhenThereAreSeveral) {
  gco_string *one = polyline({{0, 0, 0}, {1, 2, 3}});
  dump_string(one);
  EXPECT_EQ(messages(), std::string("----------- GCO STRING OBJECT STRUCTURE -----------\n"
                                    "number of sections 1\n"
                                    "      1   0.00000000 0.00000000 0.00000000\n"
                                    "      2   1.00000000 2.00000000 3.00000000\n"
                                    " \n") +
                            kEnd);
  const double a[6] = {0, 0, 0, 1, 0, 0}, b[3] = {5, 5, 5};
  gco_string *two = create_string(301, 2, a, 301, 1, b, 304);
  ASSERT_NE(two, nullptr);
  dump_string(two);
  const std::string text = messages();
  EXPECT_NE(text.find("number of sections 2\nSegment 1\n      1   0.00000000"), std::string::npos);
  EXPECT_NE(text.find(" \nSegment 2\n      1   5.00000000 5.00000000 5.00000000\n \n"),
            std::string::npos);
  free_string(&one);
  free_string(&two);
}

TEST_F(Dumps, NurbsKnotsInLinesOfFiveThenSix) {
  // Degree 3 with 10 points: 12 stored knots.
  std::vector<std::vector<double>> pts;
  for (int i = 0; i < 10; ++i) pts.push_back({double(i), 0, 0, 1});
  gco_pcurve *pc = nurbs(3, pts, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7}, 0, {1, 2, 3});
  dump_pcurve(pc);
  const std::string text = messages();
  // The first line shares its space with the word knots and holds five; later lines hold up to
  // six, so 12 knots split into 5, 6 and 1.
  EXPECT_NE(text.find(" \nknots      0.000000000 0.000000000 0.000000000 1.000000000 2.000000000 \n"
                      " 3.000000000 4.000000000 5.000000000 6.000000000 7.000000000 7.000000000 \n"
                      " 7.000000000 \n"
                      "  trim flag not set\n"
                      "  extents "),
            std::string::npos)
      << text;
  // Control points count from 0, not from 1 as string points do, and are printed without the
  // origin, which has its own line.
  EXPECT_NE(text.find("Nurbs curve\npcurve  degree u 3\npcurve  npoints 10\n"
                      "      origin 1.000000000 2.000000000 3.000000000\nControl points\n"
                      "      0   0.000000000 0.000000000 0.000000000\n"),
            std::string::npos);
  EXPECT_NE(text.find("  planar 0\n \n" + std::string(kEnd)), std::string::npos);
  free_pcurve(&pc);
}

TEST_F(Dumps, PcurveKindsAndWeights) {
  gco_pcurve *s = integer_pcurve(700, 2, {{0, 0, 0}, {1, 1, 0, 2}, {2, 0, 0}});
  // Set by hand so that the dump adds the weight column: 2 for the middle point, 1 for the points
  // given without a weight.
  s->rational = 1;
  dump_pcurve(s);
  std::string text = messages();
  EXPECT_NE(text.find("Bspline curve\n"), std::string::npos);
  EXPECT_NE(text.find("      1   1.000000000 1.000000000 0.000000000 2.000000\n"
                      "      2   2.000000000 0.000000000 0.000000000 1.000000\n \n" +
                      std::string(kEnd)),
            std::string::npos)
      << text;
  // Knot and trim lines, printed for the nurbs above, must be absent for this kind.
  EXPECT_EQ(text.find("knots"), std::string::npos);
  EXPECT_EQ(text.find("trim flag"), std::string::npos);
  // An unknown kind still gets the opening and closing lines, with a notice in place of the
  // contents.
  s->kind = 'q';
  dump_pcurve(s);
  EXPECT_EQ(messages(),
            "----------- GCO PCURVE OBJECT STRUCTURE -----------\n"
            "Unknown curve type\n \n" +
                std::string(kEnd));
  // The valid kind is back for the next dump. The points-only form leaves out weights even for a
  // rational curve.
  s->kind = 's';
  dump_pcurve_points(s);
  EXPECT_EQ(messages(),
            "----------- GCO PCURVE CONTROL POINTS   -----------\n"
            "     X 0.000000000 Y 0.000000000 Z 0.000000000,\n"
            "     X 1.000000000 Y 1.000000000 Z 0.000000000,\n"
            "     X 2.000000000 Y 0.000000000 Z 0.000000000,\n"
            " \n" +
                std::string(kEnd));
  free_pcurve(&s);
}

TEST_F(Dumps, PsurfaceKnotLinesAndFlags) {
  // 6 x 6 bicubic: 8 knots each way, the V line ends without its " \n".
  gco_psurface *ps = saddle_psurface(802, 6, 6);
  dump_psurface(ps);
  const std::string text = messages();
  EXPECT_NE(text.find("psurface  degree u 3,  v 3\npsurface  ncols 6,  nrows 6\n"
                      "psurface  uclosed 0,  vclosed 0\n"
                      "      origin 1.000000000 -2.000000000 0.500000000\nRow 0\n"),
            std::string::npos);
  // Six points of degree 3 have 6 + 3 - 1 = 8 knots each way: seven on the first line, the eighth
  // on a line of its own.
  EXPECT_NE(text.find(" \nU knots  0.000000 0.000000 0.000000 0.500000 1.000000 1.500000 "
                      "1.500000 \n 1.500000 \n \nV knots  0.000000 0.000000 0.000000 1.000000 "
                      "2.000000 3.000000 3.000000 \n 3.000000\n\n  uniform in u 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  planar 0 \n \n" + std::string(kEnd)), std::string::npos);
  free_psurface(&ps);
}

TEST_F(Dumps, EverySurfaceTypeOpensAndCloses) {
  Slots s;
  const struct {
    // open may stand anywhere in the text, while close must be its very end.
    const char *name, *open, *close;
  } frames[] = {
      {"psurface", "GCO PSURFACE OBJECT STRUCTURE", kEnd},
      {"tabulated cylinder", "GCO TCYL OBJECT STRUCTURE -----------\n \n",
       "----- TCYLINDER   ---- END ---------------------------\n"},
      {"surface of revolution", "GCO SREV OBJECT STRUCTURE",
       "----- SREVOLUTION ---- END ---------------------------\n"},
      {"ruled surface", "   jdir = 1 => start of curve 1 joined to end of curve 2\n",
       " \n----- RSURFACE ---- END ---------------------------\n"},
      {"plane",
       "<double>\tplane->uvec[1]\t= ", "---------------------------------------------------\n"},
      {"cylinder",
       "   radius 1.500000\nCentre line point  0.500000 -1.000000 2.000000 \n"
       "Centre line vector  0.000000 0.000000 1.000000 \n"
       "Reference axis      0.600000 0.800000 0.000000 \n",
       "----- CYLINDER-------- END ---------------------------\n"},
      {"cone", "   radius 1.000000   cone angle 0.400000\n",
       "----- CONE ----------- END ---------------------------\n"},
      {"sphere", "GCO SPHERE   OBJECT STRUCTURE -------\n   radius 2.000000\n",
       "----- SPHERE   ------- END ---------------------------\n"},
      {"torus", "   major radius 3.000000   minor radius 1.000000\n",
       "----- TORUS    ------- END ---------------------------\n"},
  };
  // Paired with frames by position, so the two lists must keep the same order and frames needs an
  // entry for every case.
  const std::vector<SurfaceCase> cases = nine_surfaces(s);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    dump_surface(s.data(), cases[k].id);
    const std::string text = messages();
    EXPECT_NE(text.find(frames[k].open), std::string::npos) << text;
    // Checked first because the sizes are unsigned: with a shorter text the subtraction below
    // would wrap round and substr would throw.
    ASSERT_GE(text.size(), strlen(frames[k].close));
    EXPECT_EQ(text.substr(text.size() - strlen(frames[k].close)), frames[k].close);
  }
  const int face = s.add(11, nullptr);
  dump_surface(s.data(), face);
  dump_curve(s.data(), face);
  dump_plane(nullptr);
  // The loop read the text after every dump, so an empty result here means that none of the three
  // calls above printed.
  EXPECT_EQ(messages(), "");
}

TEST_F(Dumps, CurvePointsAndSamples) {
  Slots s;
  const int arc = s.add(
      2, create_conic(200, std::vector<double>{0, 0, 0}.data(), 1.0, 0.0, kPi / 2, kIdentity));
  dump_curve_points(s.data(), arc);
  std::string text = messages();
  // rfind with start 0 returns 0 just when the text begins with the pattern.
  EXPECT_EQ(text.rfind("----------- GCO CONIC EVALUATED POINTS ------------\n"
                       "     X 1.000000000 Y 0.000000000 Z 0.000000000,\n",
                       0),
            0u);
  EXPECT_EQ(text.find("END"), std::string::npos);
  EXPECT_NE(text.find("     X 0.000000000 Y 1.000000000 Z 0.000000000,\n"), std::string::npos);
  // 50 asked, 20 given; the range end is not among them.
  const double range[2] = {0, kPi / 2};
  dump_curve_samples(s.data(), arc, 50, range, 1e-6, "pt ");
  text = messages();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
  EXPECT_EQ(text.rfind("pt 1.0000, 0.0000, 0.0000\n", 0), 0u);
  EXPECT_EQ(text.find("pt 0.0000, 1.0000"), std::string::npos);
  // A spacing longer than the arc: one point, at the start.
  dump_curve_samples(s.data(), arc, 10, range, 5.0, "");
  EXPECT_EQ(messages(), "1.0000, 0.0000, 0.0000\n");
  // The ten samples' polyline is 1.413 long: at spacing 0.35, five points.
  dump_curve_samples(s.data(), arc, 10, range, 0.35, "");
  text = messages();
  // Steps of 0.35 reach 0, 0.35, 0.70, 1.05 and 1.40; the next, 1.75, lies past the polyline.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  // A string: its points section by section.
  const int str = s.add(3, polyline({{0, 0, 0}, {1, 1, 1}}));
  // Both dumps go into one text, so the search below also shows that the points start right after
  // the end line of the record.
  dump_curve(s.data(), str);
  dump_curve_points(s.data(), str);
  text = messages();
  EXPECT_NE(text.find(std::string(kEnd) +
                      "----------- GCO STRING CONTROL POINTS   -----------\n"
                      "     X 0.000000000 Y 0.000000000 Z 0.000000000,\n"
                      "     X 1.000000000 Y 1.000000000 Z 1.000000000,\n \n" +
                      kEnd),
            std::string::npos);
}

TEST_F(Dumps, GeneratorsOfEveryKind) {
  // The temporary vector lives until the end of the full statement, which covers the create_conic
  // call that reads the centre.
  gco_generator *k =
      holding(2, create_conic(200, std::vector<double>{0, 0, 0}.data(), 1.0, 0.0, 1.0, kIdentity));
  dump_generator_curve(k);
  EXPECT_EQ(messages().rfind("----------- GCO CONIC OBJECT STRUCTURE -----------\n<char>\t\t "
                             "conic->type = 'a'\n",
                             0),
            0u);
  k->kind = 7;
  dump_generator_curve(k);
  // The kind is put back before free_generator, so that it matches the conic held.
  k->kind = 2;
  EXPECT_EQ(messages(), "");
  free_generator(&k);
}

} // namespace

// Mass properties of a shape from its tessellation: a unit cube's exact sums,
// open bodies giving an area only, and tessellated sphere, cylinder and torus
// against their analytic values, with the curvature correction from the
// vertex normals bringing the coarse sums closer.
#include <cmath>
#include <functional>

#include "ol_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;

struct Point {
  float p[3], n[3];
};

} // namespace

class MassProps : public OlTest {
 protected:
  kotObject *object = nullptr;

  // A solid body whose face mesh receives the triangles.
  void solid(int bodyType = 1, bool normals = false) {
    kglFace *face = kvfAssemblyCreateFace(file, node, nullptr, nullptr);
    node->shape->bodies->bodyType = static_cast<uint8_t>(bodyType);
    file->vertexFormatKey = normals ? KOT_FORMAT_NORMAL : 0;
    object = kvfAssemblyGetFaceMesh(file, node, face);
  }

  void triangle(const Point &a, const Point &b, const Point &c, bool normals) {
    kotGroup *group = node->shape->meshGroup;
    kotVertex *v[3];
    const Point *p[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i)
      v[i] = kotGroupAddVertex(group, normals ? KOT_FORMAT_NORMAL : 0, p[i]->p,
                               normals ? p[i]->n : nullptr, nullptr, nullptr);
    kotObjectAddTriangle(group, object, v[0], v[1], v[2]);
  }

  // A closed surface from a (u, v) grid: quads split in two, outward winding.
  void grid(int nu, int nv, bool normals, const std::function<Point(double, double)> &at) {
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        Point a = at(double(i) / nu, double(j) / nv), b = at(double(i + 1) / nu, double(j) / nv),
              c = at(double(i + 1) / nu, double(j + 1) / nv),
              d = at(double(i) / nu, double(j + 1) / nv);
        triangle(a, b, c, normals);
        triangle(a, c, d, normals);
      }
  }

  // Two flat discs closing a cylinder of radius r from z = 0 to z = h.
  void caps(int n, double r, double h) {
    for (int top = 0; top < 2; ++top) {
      float z = top ? float(h) : 0.0f, nz = top ? 1.0f : -1.0f;
      Point centre{{0, 0, z}, {0, 0, nz}};
      for (int i = 0; i < n; ++i) {
        double a0 = 2 * PI * i / n, a1 = 2 * PI * (i + 1) / n;
        Point p0{{float(r * std::cos(a0)), float(r * std::sin(a0)), z}, {0, 0, nz}};
        Point p1{{float(r * std::cos(a1)), float(r * std::sin(a1)), z}, {0, 0, nz}};
        if (top)
          triangle(centre, p0, p1, true);
        else
          triangle(centre, p1, p0, true);
      }
    }
  }

  // A unit cube from (2, 0, 0): six faces, each two triangles wound outwards.
  void cube() {
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                           {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    auto at = [&](int k) { return Point{{c[k][0] + 2, c[k][1], c[k][2]}, {0, 0, 0}}; };
    for (auto &q : quads) {
      triangle(at(q[0]), at(q[1]), at(q[2]), false);
      triangle(at(q[0]), at(q[2]), at(q[3]), false);
    }
  }

  const kvfMassProperties &props() { return node->shape->massProperties; }
};

TEST_F(MassProps, UnitCubeIsExactWhereverTheReferencePointLies) {
  open();
  solid();
  node->shape->massProperties.hasDensity = 1;
  cube();
  EXPECT_EQ(kvfAssemblyCalcMassProps(file, node), 0);
  EXPECT_TRUE(props().hasArea && props().hasVolume && props().hasCentre);
  EXPECT_NEAR(props().area, 6, 1e-9);
  EXPECT_NEAR(props().volume, 1, 1e-9);
  EXPECT_NEAR(props().centre[0], 2.5, 1e-6);
  EXPECT_NEAR(props().centre[1], 0.5, 1e-6);
  EXPECT_NEAR(props().centre[2], 0.5, 1e-6);
}

TEST_F(MassProps, WithoutMassOrDensityNoCentreAndOpenBodiesGiveAnAreaOnly) {
  open();
  solid(0);
  Point a{{0, 0, 0}, {}}, b{{2, 0, 0}, {}}, c{{0, 2, 0}, {}};
  triangle(a, b, c, false);
  kvfAssemblyCalcMassProps(file, node);
  EXPECT_TRUE(props().hasArea);
  EXPECT_NEAR(props().area, 2, 1e-12);
  EXPECT_FALSE(props().hasVolume);
  EXPECT_FALSE(props().hasCentre);
}

// A part holding a solid and an open sheet: the sheet's area counts only in
// a shape without a closed body (the second walk runs when the closed bodies
// give no area), so the part's area is its solid's and the sheet is left out.
TEST_F(MassProps, AnOpenBodyBesideASolidAddsNoArea) {
  open();
  file->lodKind = 1;
  solid(1);
  cube();
  file->lodKind = 0;
  solid(0);
  Point a{{0, 0, 5}, {}}, b{{2, 0, 5}, {}}, c{{0, 2, 5}, {}};
  triangle(a, b, c, false);
  ASSERT_NE(node->shape->bodies->next, nullptr) << "two bodies";
  kvfAssemblyCalcMassProps(file, node);
  EXPECT_NEAR(props().area, 6, 1e-9);
  EXPECT_NEAR(props().volume, 1, 1e-9);
}

TEST_F(MassProps, ForceRecomputesAGivenArea) {
  for (int force : {0, 1}) {
    open({"massPropCalcForce=" + std::to_string(force)});
    solid(0);
    node->shape->massProperties.hasArea = 1;
    node->shape->massProperties.area = 99;
    Point a{{0, 0, 0}, {}}, b{{1, 0, 0}, {}}, c{{0, 1, 0}, {}};
    triangle(a, b, c, false);
    kvfAssemblyCalcMassProps(file, node);
    EXPECT_DOUBLE_EQ(props().area, force ? 0.5 : 99);
  }
}

// Coarse tessellations of curved solids: the corrected values lie within the
// stated share of the analytic ones, and nearer than the flat sums.
TEST_F(MassProps, CurvedSolidsAgainstTheirAnalyticValues) {
  struct Case {
    const char *name;
    int nu, nv;
    double area, volume;
    std::function<Point(double, double)> at;
  };
  const double R = 3, r = 1, h = 2;
  Case cases[] = {
      {"sphere", 24, 12, 4 * PI, 4 * PI / 3,
       [](double u, double v) {
         double a = 2 * PI * u, b = PI * v;
         float n[3] = {float(std::sin(b) * std::cos(a)), float(std::sin(b) * std::sin(a)),
                       float(-std::cos(b))};
         return Point{{n[0], n[1], n[2]}, {n[0], n[1], n[2]}};
       }},
      {"torus", 32, 16, 4 * PI * PI * R * r, 2 * PI * PI * R * r * r,
       [=](double u, double v) {
         double a = 2 * PI * u, b = 2 * PI * v;
         float n[3] = {float(std::cos(b) * std::cos(a)), float(std::cos(b) * std::sin(a)),
                       float(std::sin(b))};
         return Point{{float((R + r * std::cos(b)) * std::cos(a)),
                       float((R + r * std::cos(b)) * std::sin(a)), float(r * std::sin(b))},
                      {n[0], n[1], n[2]}};
       }},
      // The side of a cylinder: its two flat caps are added below, with
      // vertices of their own that carry the caps' normals.
      {"cylinder", 24, 1, 2 * PI * r * h + 2 * PI * r * r, PI * r * r * h,
       [=](double u, double v) {
         double a = 2 * PI * u;
         return Point{{float(r * std::cos(a)), float(r * std::sin(a)), float(v * h)},
                      {float(std::cos(a)), float(std::sin(a)), 0}};
       }},
  };
  for (const Case &c : cases) {
    double result[2][2];
    for (int useNormals = 0; useNormals < 2; ++useNormals) {
      open({"massPropCalcUseNormals=" + std::to_string(useNormals)});
      solid(1, true);
      grid(c.nu, c.nv, true, c.at);
      if (std::string(c.name) == "cylinder") caps(c.nu, r, h);
      kvfAssemblyCalcMassProps(file, node);
      result[useNormals][0] = props().area;
      result[useNormals][1] = props().volume;
    }
    for (int k = 0; k < 2; ++k) {
      double exact = k ? c.volume : c.area;
      EXPECT_NEAR(result[1][k], exact, 0.015 * exact) << c.name << (k ? " volume" : " area");
      EXPECT_LE(std::fabs(result[1][k] - exact), std::fabs(result[0][k] - exact) + 1e-9)
          << c.name << (k ? " volume" : " area");
    }
  }
}

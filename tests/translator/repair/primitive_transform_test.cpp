// Transform of primitive and constructive solids: expression texts, every
// record kind moved, scaled and mirrored, the entities records name, the
// sub-types reported, and the primitives and surfaces of constructive solids.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <algorithm>
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "gco_fixtures.h"
#include "kmd.h"
#include "primitive_fields.h"
#include "rk_progress_capture.h"
#include "rk_repair.h"
#include "rk_shell.h"

namespace {

template <class F>
std::string logged_by(F f) {
  return progress_text(f, {&error_switch, &info_switch, &warning_switch});
}

const double kScale2[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 0, 0};
const double kUnit[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
const double kMirrorX[12] = {-1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// ---- transforms and record snapshots ----------------------------------------------------

// A transform with what the passes derive from it.
struct xform {
  double M[12]{}, R[12]{}, s = 1, det = 1;
};

xform make_xform(const double *L, const double *T) {
  xform x;
  std::memcpy(x.M, L, 9 * sizeof(double));
  std::memcpy(x.M + 9, T, 3 * sizeof(double));
  x.s = std::sqrt(L[0] * L[0] + L[3] * L[3] + L[6] * L[6]);
  for (int i = 0; i < 9; ++i) x.R[i] = L[i] / x.s;
  matrix3_determinant(L, &x.det);
  return x;
}

xform inverse(const xform &x) {
  const double *a = x.M;
  double inv[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                   a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                   a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
  for (double &v : inv) v /= x.det;
  double T[3] = {-x.M[9], -x.M[10], -x.M[11]};
  vec_times_matrix(T, inv);
  return make_xform(inv, T);
}

// s times a turn of 0.7 about (1, 2, 2) / 3, mirrored in x first when asked.
xform turned(double s, bool mirrored, const double *T) {
  const double k[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(0.7), n = std::sin(0.7);
  double L[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double cross = (i == j ? 0 : ((j - i + 3) % 3 == 1 ? 1 : -1) * k[3 - i - j]);
      L[3 * i + j] = s * ((i == j ? c : 0) + (1 - c) * k[i] * k[j] + n * cross);
    }
  if (mirrored)
    for (int j = 0; j < 3; ++j) L[j] = -L[j];
  return make_xform(L, T);
}

int transform_by(gco_block &b, int id, const xform &x) {
  return transform_entity(&b, id, x.M, x.R, x.s, x.det);
}

// Every double a record holds (its sub-records' too), in table order.
void collect_doubles(const prim_desc &d, const void *r, std::vector<double> &out) {
  if (!r) return;
  for (int k = 0; k < d.nfields; ++k) {
    const prim_field &f = d.fields[k];
    switch (f.kind) {
      case prim_kind::double_value:
      case prim_kind::pair:
        out.push_back(field_of<double>(r, f.at));
        break;
      case prim_kind::doubles:
      case prim_kind::unit:
        for (int i = 0; i < f.n; ++i) out.push_back((&field_of<double>(r, f.at))[i]);
        break;
      case prim_kind::sub:
        collect_doubles(*f.sub, field_of<void *>(r, f.at), out);
        break;
      case prim_kind::subs: {
        void *const *subs = field_of<void **>(r, f.expr);
        for (int i = 0; subs && i < field_of<int>(r, f.at); ++i)
          collect_doubles(*f.sub, subs[i], out);
        break;
      }
      case prim_kind::list: {
        const gco_feature_info *info = field_of<gco_feature_info *>(r, 0);
        const int n = f.count_from_info ? (info ? info->list2_count : 0) : field_of<int>(r, f.at);
        for (int j = 0; j < f.n; ++j) {
          const double *values = field_of<double *>(r, f.arrays[j]);
          for (int i = 0; f.elem[j] == prim_elem::d && values && i < n; ++i)
            out.push_back(values[i]);
        }
        break;
      }
      default:
        break;
    }
  }
}

std::vector<double> doubles_of(const gco_psol *p) {
  std::vector<double> out;
  if (const prim_desc *d = prim_desc_of(p->sub_type)) collect_doubles(*d, p->record, out);
  if (p->sub_type == 10 && p->record) {
    const auto *plane = static_cast<const gco_plane *>(p->record);
    out = {plane->a, plane->b, plane->c, plane->d};
    out.insert(out.end(), plane->org, plane->org + 3);
    out.insert(out.end(), plane->uvec, plane->uvec + 3);
  }
  return out;
}

// The two points of every string of the block.
std::vector<double> string_points(const gco_block &b) {
  std::vector<double> out;
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].header && b.slots[id].header->type == GCO_STRING) {
      const gco_string *s = static_cast<const gco_string *>(b.slots[id].body);
      out.insert(out.end(), s->segments[0].points, s->segments[0].points + 6);
    }
  return out;
}

void expect_near_all(const std::vector<double> &got, const std::vector<double> &want,
                     const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9) << what << " value " << i;
}

// ---- the primitives part ------------------------------------------------------------------

class PrimitiveTransformTest : public testing::Test {
 protected:
  gco_block a{nullptr, 0, 0, 10};
  void TearDown() override {
    free_gco_block(&a);
    setlocale(LC_ALL, "C");
  }
  int line(double x0, double x1) {
    return gco_fixture_add(&a, GCO_STRING, create_string(302, x0, 0.0, 0.0, x1, 0.0, 0.0, 304),
                           'g');
  }
  double start_x(int id) const {
    return static_cast<gco_string *>(a.slots[id].body)->segments[0].points[0];
  }
  gco_psol *psol(int id) { return static_cast<gco_psol *>(a.slots[id].body); }
  template <class T>
  T *record(int id) {
    return static_cast<T *>(psol(id)->record);
  }
  // The first primitive of the sub-type in the block.
  int of_sub_type(int sub) {
    for (int id = 0; id < a.count; ++id)
      if (a.slots[id].header && a.slots[id].header->type == GCO_PSOL && psol(id)->sub_type == sub)
        return id;
    return -1;
  }
  // A psol of the sub-type, with the record (owned from now on) or an id.
  int add_psol(int sub, void *record, int value = 0, char dependency = 'n') {
    gco_psol *p = create_psol(2600, sub);
    p->record = record;
    p->value = value;
    return gco_fixture_add(&a, GCO_PSOL, p, dependency);
  }
  int pipe(int curve, double radius, double inner) {
    const int id = gco_fixture_pipe(&a, {curve}, radius, inner, 0.01);
    gco_ppipe *r = record<gco_ppipe>(id);
    std::free(r->radius_expr);
    r->radius_expr = strdup("R1");
    return id;
  }
  // A bilinear patch of 10 x 5 at height z (its first net point at the origin).
  int patch(double z) {
    const double net[16] = {0, 0, z, 1, 10, 0, z, 1, 0, 5, z, 1, 10, 5, z, 1};
    return gco_fixture_add(
        &a, GCO_PSURFACE,
        create_psurface(801, 1, 1, 2, 2, net, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0),
        'g');
  }
  double patch_x(int id) const { return static_cast<gco_psurface *>(a.slots[id].body)->rows[0][0]; }
};

// The rewriting of expression texts, whatever the process locale: the texts
// are read back by the CAD system, which expects a decimal point.
TEST_F(PrimitiveTransformTest, ExpressionTextsReadAsTheScaledValue) {
  const struct {
    double factor;
    const char *old_text;
    double value;
    const char *new_text;
  } cases[] = {
      {2, "L1", 0, "(L1)*2"},
      {2, "L1*0.5", 0, "L1"},
      {2, "L=20mm", 0, "L*2"},
      {-1, "A=30deg", 0, "A*-1"},
      {-1, "A*-1", 0, "A"},
      {-1, "A*-12", 0, "(A*-12)*-1"},
      {-1, "A*-1.5", 0, "(A*-1.5)*-1"},
      {1.5, "", 10, "15"},
      // Beyond the table: a null text, a factor with a fraction, a factor
      // that is not cancelled after a '*', and a cancelled definition.
      {2, nullptr, 10, "20"},
      {1.5, "L1", 0, "(L1)*1.5"},
      {0.25, nullptr, 1, "0.25"},
      {2, "L1**0.5", 0, "(L1**0.5)*2"},
      {2, "L1*0.55", 0, "(L1*0.55)*2"},
      {-1, "A*-1,5", 0, "(A*-1,5)*-1"},
      {2, "L=D*0.5", 0, "D"},
  };
  for (const char *locale : {"C", "de_DE.UTF-8", "de_DE.utf8"}) {
    if (!setlocale(LC_ALL, locale)) continue;
    for (const auto &c : cases) {
      char *got = scale_expression_text(c.old_text, c.value, c.factor);
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.new_text)
          << locale << ": " << (c.old_text ? c.old_text : "null") << " times " << c.factor;
      std::free(got);
    }
  }
}

TEST_F(PrimitiveTransformTest, DebugLinesNameTheExpression) {
  setenv("RKL_DEBUG", "1", 1);
  char *got = nullptr;
  std::string log = logged_by([&] { got = scale_expression_text("L1", 3, 2); });
  unsetenv("RKL_DEBUG");
  std::free(got);
  EXPECT_NE(log.find("<FEAT> : Expression to be multiplied 'L1' value 3.000000 factor 2.000000 \n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("<FEAT> : Multiplied expression string '(L1)*2'\n"), std::string::npos) << log;
}

// Every record kind moved by a turn, a scale and a move, mirrored or not,
// and back: all its values return, and so do the curves it names.
TEST_F(PrimitiveTransformTest, EveryRecordKindReturnsUnderTheInverse) {
  const double T[3] = {5, -3, 7};
  for (const xform &x : {turned(2, false, T), turned(0.5, true, T)}) {
    gco_block fresh{nullptr, 0, 0, 10};
    std::swap(a, fresh);
    free_gco_block(&fresh);
    ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
    const std::vector<double> curves = string_points(a);
    const xform back = inverse(x);
    for (int id = 0; id < a.count; ++id) {
      if (a.slots[id].header->type != GCO_PSOL) continue;
      const int sub = psol(id)->sub_type;
      SCOPED_TRACE("sub-type " + std::to_string(sub) + (x.det < 0 ? ", mirrored" : ""));
      const std::vector<double> before = doubles_of(psol(id));
      logged_by([&] { transform_by(a, id, x); });
      // Everything with a feature frame moved; 10, 14 and 15 hold none.
      if (sub != 10 && sub != 14 && sub != 15) {
        EXPECT_NE(doubles_of(psol(id)), before);
      }
      logged_by([&] { transform_by(a, id, back); });
      expect_near_all(doubles_of(psol(id)), before, "record");
      expect_near_all(string_points(a), curves, "curves");
    }
  }
}

// Scaled by 2 and moved along x: points as points, the pairs the kind scales
// doubled with texts that read as the new values, the others as they were.
TEST_F(PrimitiveTransformTest, ScalingRewritesTheScaledPairsOfEveryKind) {
  ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
  std::vector<int> ids;
  for (int sub = 1; sub <= 13; ++sub) ids.push_back(of_sub_type(sub));
  for (int id : ids)
    EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, psol(id)), id == ids[9] ? -1 : 0);
  const auto pair_is = [](double value, const char *text, double want, const char *want_text) {
    EXPECT_DOUBLE_EQ(value, want);
    EXPECT_STREQ(text, want_text);
  };
  for (int sub : {1, 3, 4, 5}) {
    SCOPED_TRACE(sub);
    const gco_prot *r = record<gco_prot>(ids[sub - 1]);
    EXPECT_EQ(r->info->origin[0], 3);
    pair_is(r->param1, r->param1_expr, 3, "(p1)*2");
    pair_is(r->param2, r->param2_expr, 5, "(p2)*2");
    if (sub == 3 || sub == 4)
      pair_is(r->param3, r->param3_expr, 7, "p3 *2");
    else
      pair_is(r->param3, r->param3_expr, 3.5, "p3 = 2 * p1");
    // The second point is a point of 3, 4 and 5 only.
    EXPECT_EQ(r->point1[0], 1);
    EXPECT_EQ(r->point2[0], sub == 1 ? 0 : 1);
    EXPECT_EQ(r->point2[2], sub == 1 ? 1 : 2);
  }
  const gco_ppipd *box = record<gco_ppipd>(ids[1]);
  EXPECT_EQ(box->origin[0], 3);
  EXPECT_EQ(box->axis_x[0], 1);
  pair_is(box->lengths[0], box->length_exprs[0], 80, "(L)*2");
  pair_is(box->lengths[2], box->length_exprs[2], 20, "(H)*2");
  pair_is(box->value, box->value_expr, 0.5, "(0.25)*2");
  const gco_prswp *turn = record<gco_prswp>(ids[5]);
  EXPECT_EQ(turn->contour->origin[0], 1);
  EXPECT_EQ(turn->contour->origin[2], -2);
  EXPECT_EQ(turn->axis_origin[0], 1);
  pair_is(turn->angle2, turn->angle2_expr, 3.25, "pi");
  pair_is(turn->length1, turn->length1_expr, 2, "(1)*2");
  pair_is(turn->length2, turn->length2_expr, 4, "(2)*2");
  const gco_ppipe *tube = record<gco_ppipe>(ids[6]);
  pair_is(tube->radius, tube->radius_expr, 5, "(2.5)*2");
  pair_is(tube->inner_radius, tube->inner_radius_expr, 2.5, "(R/2)*2");
  EXPECT_DOUBLE_EQ(tube->tolerance, 0.02);
  const gco_plswp *sweep = record<gco_plswp>(ids[7]);
  EXPECT_EQ(sweep->direction[2], -1);
  pair_is(sweep->length2, sweep->length2_expr, 40, "(Pad.Length)*2");
  pair_is(sweep->length3, sweep->length3_expr, 0, "0");
  pair_is(sweep->param5, sweep->param5_expr, 0, "");
  EXPECT_EQ(sweep->limit_plane2[0], 1);
  EXPECT_EQ(sweep->limit_plane2[2], 40);
  EXPECT_EQ(sweep->limit_plane2[3], 1);
  const gco_prmd *pyramid = record<gco_prmd>(ids[8]);
  EXPECT_EQ(pyramid->point[2], 20);
  EXPECT_EQ(pyramid->axis1[0], 1);
  const gco_pofst *offset = record<gco_pofst>(ids[11]);
  pair_is(offset->offset1, offset->offset1_expr, 5, "(2.5)*2");
  pair_is(offset->offset2, offset->offset2_expr, 20, "(10)*2");
  const gco_pproj *projection = record<gco_pproj>(ids[12]);
  EXPECT_EQ(projection->origin[0], 1);
  EXPECT_EQ(projection->direction[2], 1);
}

// A scale within 1e-4 of 1 rewrites nothing, but points still move.
TEST_F(PrimitiveTransformTest, AScaleOfNearlyOneKeepsValuesAndTexts) {
  ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
  const double L[9] = {1.00005, 0, 0, 0, 1.00005, 0, 0, 0, 1.00005}, T[3] = {0, 0, 4};
  const xform x = make_xform(L, T);
  const int id = of_sub_type(3);
  EXPECT_EQ(transform_psol(x.M, x.R, x.s, psol(id)), 0);
  const gco_prot *r = record<gco_prot>(id);
  EXPECT_EQ(r->param1, 1.5);
  EXPECT_STREQ(r->param1_expr, "p1");
  EXPECT_NEAR(r->point2[2], 1.00005 + 4, 1e-12);
}

// Mirrored in x about x = 5: the mirroring step of each kind.
TEST_F(PrimitiveTransformTest, AMirrorReversesWhatEachKindSays) {
  ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
  const double L[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {10, 0, 0};
  const xform x = make_xform(L, T);
  std::vector<int> ids;
  for (int sub = 1; sub <= 13; ++sub) ids.push_back(of_sub_type(sub));
  for (int id : ids)
    if (psol(id)->sub_type != 10) {
      EXPECT_EQ(transform_psol(x.M, x.R, x.s, psol(id)), 0);
    }
  const auto pair_is = [](double value, const char *text, double want, const char *want_text) {
    EXPECT_DOUBLE_EQ(value, want);
    EXPECT_STREQ(text, want_text);
  };
  // A rotational sweep from 0 to 3.25 turns from -3.25 to 0 round the
  // mirrored axis; its two lengths exchange and change sign.
  const gco_prswp *turn = record<gco_prswp>(ids[5]);
  pair_is(turn->angle1, turn->angle1_expr, -3.25, "(pi)*-1");
  pair_is(turn->angle2, turn->angle2_expr, 0, "(0deg)*-1");
  pair_is(turn->length1, turn->length1_expr, -2, "(2)*-1");
  pair_is(turn->length2, turn->length2_expr, -1, "(1)*-1");
  EXPECT_EQ(turn->axis_origin[0], 10);
  EXPECT_EQ(turn->contour->axis1[0], -1);
  // A linear sweep runs the other way between its exchanged end planes.
  const gco_plswp *sweep = record<gco_plswp>(ids[7]);
  EXPECT_EQ(sweep->direction[2], 1);
  pair_is(sweep->length1, sweep->length1_expr, -20, "(Pad.Length)*-1");
  pair_is(sweep->length2, sweep->length2_expr, 0, "(0)*-1");
  const double plane1[9] = {10, 0, 20, -1, 0, 0, 0, 1, 0},
               plane2[9] = {10, 0, 0, -1, 0, 0, 0, 1, 0};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(sweep->limit_plane1[k], plane1[k]) << k;
    EXPECT_EQ(sweep->limit_plane2[k], plane2[k]) << k;
  }
  // The pyramid's first direction keeps its sense, its second is mirrored.
  const gco_prmd *pyramid = record<gco_prmd>(ids[8]);
  EXPECT_EQ(pyramid->axis1[0], 1);
  EXPECT_EQ(pyramid->axis2[1], 1);
  EXPECT_EQ(pyramid->origin[0], 10);
  const gco_pofst *offset = record<gco_pofst>(ids[11]);
  pair_is(offset->offset1, offset->offset1_expr, -10, "(10)*-1");
  pair_is(offset->offset2, offset->offset2_expr, -2.5, "(2.5)*-1");
  // The other kinds have no mirroring step: only their points and axes move.
  const gco_prot *rot = record<gco_prot>(ids[0]);
  pair_is(rot->param1, rot->param1_expr, 1.5, "p1");
  EXPECT_EQ(rot->info->origin[0], 9);
  EXPECT_EQ(rot->info->axis1[0], -1);
  const gco_ppipd *box = record<gco_ppipd>(ids[1]);
  EXPECT_EQ(box->axis_x[0], -1);
  pair_is(box->lengths[0], box->length_exprs[0], 40, "L");
  const gco_ppipe *tube = record<gco_ppipe>(ids[6]);
  pair_is(tube->radius, tube->radius_expr, 2.5, "2.5");
  const gco_pproj *projection = record<gco_pproj>(ids[12]);
  EXPECT_EQ(projection->axis1[0], -1);
  EXPECT_EQ(projection->direction[2], 1);
}

TEST_F(PrimitiveTransformTest, SubTypesThatAreNotMovedSaySo) {
  ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
  // A feature primitive: only its feature frame moves.
  const int boss = of_sub_type(20);
  std::string log =
      logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, psol(boss)), 0); });
  EXPECT_NE(log.find("WARNING : Transformation of Feature Primitives not supported\n type 20\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(record<gco_pboss>(boss)->info->origin[0], 3);
  EXPECT_EQ(record<gco_pboss>(boss)->param1, 1.5);
  // The plane moves nothing; a thickness moves its frame first.
  const int plane = of_sub_type(10), thickness = of_sub_type(31);
  for (int id : {plane, thickness}) {
    const int sub = psol(id)->sub_type;
    log = logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, psol(id)), -1); });
    EXPECT_NE(log.find("Unsupported primitive type for transformation\n type " +
                       std::to_string(sub) + "\n"),
              std::string::npos)
        << log;
  }
  EXPECT_EQ(record<gco_plane>(plane)->org[2], 5);
  EXPECT_EQ(record<gco_pthck>(thickness)->info->origin[0], 3);
  EXPECT_EQ(record<gco_pthck>(thickness)->values[0], 1);
  gco_psol unknown{GCO_PSOL, 0, nullptr, 0};
  EXPECT_EQ(logged_by([&] { transform_psol(kScale2, kUnit, 2.0, &unknown); }).find(" type 0\n") !=
                std::string::npos,
            true);
  for (int sub : {14, 15})
    EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, psol(of_sub_type(sub))), 0);
  // A kind that needs a record and has none.
  gco_psol bare{GCO_PSOL, 2, nullptr, 0};
  log = logged_by([&] { EXPECT_EQ(transform_psol(kScale2, kUnit, 2.0, &bare), -1); });
  EXPECT_NE(log.find("primitive solid type 2 has no record"), std::string::npos) << log;
}

// The entities a record names move with it, once each; a solid named there
// does not, so that records naming each other end.
TEST_F(PrimitiveTransformTest, NamedEntitiesMoveWithThePrimitiveOnce) {
  const int first = line(0, 10), second = line(10, 20);
  const int tube = pipe(first, 5, 3);
  EXPECT_EQ(transform_entity(&a, tube, kScale2, kUnit, 2.0, 8.0), 0);
  EXPECT_EQ(start_x(first), 1.0);
  // A pyramid naming a curve twice moves it once.
  gco_feature_info info{};
  gco_prmd pyramid_fields{&info, 3, nullptr, {}, {1, 0, 0}, {0, 1, 0}, {}};
  int listed[3] = {second, first, second};
  pyramid_fields.curves = listed;
  const int pyramid = add_psol(9, create_prmd(2600, &pyramid_fields));
  EXPECT_EQ(transform_entity(&a, pyramid, kScale2, kUnit, 2.0, 8.0), 0);
  EXPECT_EQ(start_x(second), 21.0);
  EXPECT_EQ(start_x(first), 3.0);
  // Closed, offset and projection primitives move the entity they name.
  for (int sub : {11, 12, 13}) {
    const int surface = patch(0);
    void *r = sub == 11   ? static_cast<void *>(create_pclos(0, nullptr))
              : sub == 12 ? static_cast<void *>(create_pofst(0, nullptr))
                          : static_cast<void *>(create_pproj(0, nullptr));
    static_cast<gco_pclos *>(r)->code = surface; // the id follows the feature info in all three
    const int id = add_psol(sub, r);
    transform_entity(&a, id, kScale2, kUnit, 2.0, 8.0);
    EXPECT_EQ(patch_x(surface), 1.0) << sub;
  }
  // A closed primitive naming another primitive leaves it and says so.
  gco_pclos *loop = create_pclos(0, nullptr);
  const int looped = add_psol(11, loop);
  loop->code = looped;
  const std::string log =
      logged_by([&] { EXPECT_EQ(transform_entity(&a, looped, kScale2, kUnit, 2.0, 8.0), 0); });
  EXPECT_NE(log.find("names solid " + std::to_string(looped) + ", which does not move with it"),
            std::string::npos)
      << log;
}

// A sweep's profile curves move with it, so that it converts where it was
// moved to (the rotational sweep's too).
TEST_F(PrimitiveTransformTest, ASweepsProfileMovesWithIt) {
  const std::vector<int> loop =
      gco_fixture_profile_loop(&a, {{5, 0}, {10, 0}, {10, 4}, {5, 4}}, true);
  const int turn = gco_fixture_rotational_sweep(&a, loop, 0, 1);
  const std::vector<int> square = gco_fixture_profile_loop(&a, {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  const int pad = gco_fixture_linear_sweep(&a, {square}, 0, 2, 1);
  EXPECT_EQ(transform_entity(&a, turn, kScale2, kUnit, 2.0, 8.0), 0);
  EXPECT_EQ(transform_entity(&a, pad, kScale2, kUnit, 2.0, 8.0), 0);
  for (int id : loop) EXPECT_GE(start_x(id), 11.0) << id;
  EXPECT_EQ(start_x(square[0]), 1.0);
  EXPECT_EQ(start_x(square[1]), 9.0);
}

// ---- constructive solids ----------------------------------------------------------------

TEST_F(PrimitiveTransformTest, AMirroredConstructiveSolidExchangesItsHalfSpaceCodes) {
  const int curve = line(2, 3);
  const int tube = pipe(curve, 5, 3);
  a.slots[tube].header->dependency = 'g';
  const double org[3] = {4, 0, 0}, u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
  const int plane =
      gco_fixture_add(&a, GCO_PLANE, create_plane(2500, 1.0, 0.0, 0.0, -4.0, org, u, v), 'g');
  const int nodes[12] = {1, tube, 0, 4, plane, tube, 5, plane, 0, 6, 1, 2};
  const int values[4] = {0, 0, 0, 0};
  const int csol = gco_fixture_add(&a, GCO_CSOL, create_csol(2800, 4, nodes, values, 0, nullptr));
  const std::string log =
      logged_by([&] { transform_entity(&a, csol, kMirrorX, kMirrorX, 1.0, -1.0); });
  const gco_csol *c = static_cast<const gco_csol *>(a.slots[csol].body);
  EXPECT_EQ(c->nodes[0], 1);
  EXPECT_EQ(c->nodes[3], 5);
  EXPECT_EQ(c->nodes[6], 4);
  EXPECT_EQ(c->nodes[9], 6);
  // The bounding plane and the primitive's curve moved, once however many
  // nodes name them.
  const gco_plane *pl = static_cast<const gco_plane *>(a.slots[plane].body);
  EXPECT_EQ(pl->org[0], -4);
  EXPECT_NEAR(pl->d, -(pl->a * pl->org[0] + pl->b * pl->org[1] + pl->c * pl->org[2]), 1e-12);
  EXPECT_EQ(start_x(curve), -2.0);
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
}

// Inside a constructive solid a primitive's values are only multiplied, its
// feature frame and texts stay, and the curves and surfaces it names move
// once for the whole solid.
TEST_F(PrimitiveTransformTest, PrimitivesOfAConstructiveSolidScaleTheirValuesOnly) {
  ASSERT_EQ(gco_fixture_primitives_part(&a), 0);
  const std::vector<double> curves_before = string_points(a);
  std::vector<int> nodes;
  for (int sub : {1, 2, 3, 6, 7, 8}) nodes.insert(nodes.end(), {1, of_sub_type(sub), 0});
  const int n = static_cast<int>(nodes.size() / 3);
  const std::vector<int> values(n, 0);
  const int csol =
      gco_fixture_add(&a, GCO_CSOL, create_csol(2800, n, nodes.data(), values.data(), 0, nullptr));
  std::string log;
  int result = 0;
  log = logged_by([&] { result = transform_entity(&a, csol, kScale2, kUnit, 2.0, 8.0); });
  EXPECT_EQ(result, 0) << log;
  const gco_prot *rot = record<gco_prot>(of_sub_type(1));
  EXPECT_EQ(rot->param1, 3);
  EXPECT_STREQ(rot->param1_expr, "p1");
  EXPECT_EQ(rot->param3, 3.5);
  EXPECT_EQ(rot->info->origin[0], 1);
  EXPECT_EQ(rot->point2[2], 1);
  EXPECT_EQ(record<gco_prot>(of_sub_type(3))->point2[2], 2);
  EXPECT_EQ(record<gco_prot>(of_sub_type(3))->param3, 3.5);
  const gco_ppipd *box = record<gco_ppipd>(of_sub_type(2));
  EXPECT_EQ(box->lengths[1], 60);
  EXPECT_EQ(box->value, 0.5);
  EXPECT_STREQ(box->length_exprs[1], "W");
  const gco_ppipe *tube = record<gco_ppipe>(of_sub_type(7));
  EXPECT_EQ(tube->radius, 5);
  EXPECT_EQ(tube->inner_radius, 1.25);
  const gco_plswp *sweep = record<gco_plswp>(of_sub_type(8));
  EXPECT_EQ(sweep->length2, 40);
  EXPECT_EQ(sweep->limit_plane2[2], 40);
  EXPECT_EQ(sweep->contour->origin[2], -2);
  const gco_prswp *turn = record<gco_prswp>(of_sub_type(6));
  EXPECT_EQ(turn->length1, 1);
  EXPECT_EQ(turn->axis_origin[0], 1);
  // The four curves, named by both sweeps and the pipe, moved once.
  const std::vector<double> curves = string_points(a);
  for (size_t i = 0; i < curves.size(); ++i)
    EXPECT_EQ(curves[i], curves_before[i] * 2 + (i % 3 == 0 ? 1 : 0)) << i;
}

TEST_F(PrimitiveTransformTest, ConstructiveSolidSurfacesAndFacetedSolids) {
  ASSERT_EQ(gco_fixture_features_part(&a), 0);
  int fsol_id = -1;
  for (int id = 0; id < a.count; ++id)
    if (a.slots[id].header->type == GCO_FSOL) fsol_id = id;
  ASSERT_GE(fsol_id, 0);
  // The faceted solid is named by the id the psol body holds.
  const int faceted = add_psol(15, nullptr, fsol_id, 'g');
  const int closed_surface = patch(0), offset_surface = patch(1), projected_surface = patch(2);
  gco_pclos *closed = create_pclos(0, nullptr);
  closed->code = closed_surface;
  gco_pofst *offset = create_pofst(0, nullptr);
  offset->offset1 = 3;
  // The offset names a face of its surface.
  const int face =
      gco_fixture_add(&a, GCO_FACE, create_face(2100, -1, offset_surface, 1, 1, 1), 'g');
  offset->code = face;
  gco_pproj *projection = create_pproj(0, nullptr);
  projection->code = projected_surface;
  const int ids[3] = {add_psol(11, closed, 0, 'g'), add_psol(12, offset, 0, 'g'),
                      add_psol(13, projection, 0, 'g')};
  const int nodes[6] = {1, faceted, ids[0], 2, ids[1], ids[2]}, values[2] = {0, 0};
  const int csol = gco_fixture_add(&a, GCO_CSOL, create_csol(2800, 2, nodes, values, 0, nullptr));
  int result = 0;
  const std::string log =
      logged_by([&] { result = transform_entity(&a, csol, kScale2, kUnit, 2.0, 8.0); });
  EXPECT_EQ(result, 0) << log;
  EXPECT_EQ(static_cast<gco_fsol *>(a.slots[fsol_id].body)->verts[3], 3.0);
  for (int surface : {closed_surface, offset_surface, projected_surface})
    EXPECT_EQ(patch_x(surface), 1.0) << surface;
  EXPECT_EQ(offset->offset1, 6);
  EXPECT_EQ(projection->direction[2], 1);
  // Kinds a constructive solid cannot move, and a surface that is none.
  gco_pclos *astray = create_pclos(0, nullptr);
  astray->code = fsol_id;
  gco_prmd *pyramid = create_prmd(0, nullptr);
  for (const auto &[sub, record, line] :
       {std::tuple<int, void *, std::string>{9, pyramid, " type 9\n"},
        {11, astray, "names no parametric surface with id " + std::to_string(fsol_id)},
        {14, nullptr, " type volume\n"}}) {
    const int id = add_psol(sub, record, 0, 'g');
    std::string text =
        logged_by([&] { EXPECT_EQ(transform_csg_primitive(kScale2, kUnit, 2.0, id, &a), -1); });
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }
}

// ---- moved as a primitive, or as the solid it converts to ------------------------------------

using part_builder = std::function<void(gco_block *)>;

// The ids of the live entities of the type whose dependency is 'n'.
std::vector<int> top_level(const gco_block &b, int type) {
  std::vector<int> ids;
  for (int id = 0; id < b.count; ++id)
    if (b.slots[id].status >= 0 && b.slots[id].header && b.slots[id].body &&
        b.slots[id].header->type == type && b.slots[id].header->dependency == 'n')
      ids.push_back(id);
  return ids;
}

// The corners of the block's solids, rounded to 1e-6 so that equal ones
// sort alike. Seen from an axis (a, b), a corner is its distance along the
// axis and from it: a pipe may start its seam anywhere round its centre line.
std::vector<std::array<double, 3>> sorted_vertices(const gco_block &b,
                                                   const double *axis = nullptr) {
  std::vector<std::array<double, 3>> out;
  for (int id = 0; id < b.count; ++id) {
    if (b.slots[id].status < 0 || !b.slots[id].header || !b.slots[id].body ||
        b.slots[id].header->type != GCO_VERTEX)
      continue;
    double p[3];
    std::memcpy(p, static_cast<const gco_vertex *>(b.slots[id].body)->xyz, sizeof p);
    if (axis) {
      double u[3], d[3];
      kmdVectorSubtract(u, axis + 3, axis);
      kmdVectorSubtract(d, p, axis);
      const double length = kmdVectorLength(u), t = kmdVectorDot(d, u) / length;
      const double r = std::sqrt(std::max(0.0, kmdVectorDot(d, d) - t * t));
      p[0] = t, p[1] = r, p[2] = 0;
    }
    out.push_back(
        {std::round(p[0] * 1e6) / 1e6, std::round(p[1] * 1e6) / 1e6, std::round(p[2] * 1e6) / 1e6});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The two points of the block's one string.
std::vector<double> the_string(const gco_block &b) { return string_points(b); }

// A primitive moved and then converted gives the solid that converting it
// first and moving the solid gives: the same corners, and a sound solid.
TEST(PrimitiveTransformConversion, MovedThenConvertedIsConvertedThenMoved) {
  const struct {
    const char *name;
    part_builder build;
    bool round = false; // corners seen from the part's one string
  } parts[] = {
      {"hollow pipe",
       [](gco_block *b) {
         const int centre =
             gco_fixture_add(b, 3, create_string(302, 5.0, 5.0, 8.0, 5.0, 9.0, 38.0, 304), 'g');
         gco_fixture_pipe(b, {centre}, 4, 1.5, 0.1);
       },
       true},
      {"pad with a hole",
       [](gco_block *b) {
         gco_fixture_linear_sweep(
             b,
             {gco_fixture_profile_loop(b, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}),
              gco_fixture_profile_loop(b, {{15, 10}, {15, 20}, {25, 20}, {25, 10}})},
             0, 8, 1);
       }},
      {"pad between its planes",
       [](gco_block *b) {
         gco_fixture_linear_sweep(
             b, {gco_fixture_profile_loop(b, {{0, 0}, {20, 0}, {20, 10}, {0, 10}})}, -2, 6, 0);
       }},
      {"three quarters of a ring",
       [](gco_block *b) {
         gco_fixture_rotational_sweep(
             b, gco_fixture_profile_loop(b, {{5, 0}, {10, 0}, {10, 4}, {5, 4}}, true), 0.25, 5);
       }},
      {"an open profile turned",
       [](gco_block *b) {
         gco_fixture_rotational_sweep(
             b, gco_fixture_profile_chain(b, {{0, 0}, {6, 0}, {6, 3}, {0, 3}}, true), 0, 2, 0);
       }},
  };
  const double T[3] = {5, -3, 7}, mirror[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const xform &x : {turned(2, false, T), turned(0.5, true, T), make_xform(mirror, T)}) {
    for (const auto &part : parts) {
      SCOPED_TRACE(std::string(part.name) + (x.det < 0 ? ", mirrored" : "") + " by " +
                   std::to_string(x.s));
      gco_block moved_first{nullptr, 0, 0, 10}, converted_first{nullptr, 0, 0, 10};
      part.build(&moved_first);
      part.build(&converted_first);
      std::string log = logged_by([&] {
        for (int id : top_level(moved_first, GCO_PSOL))
          EXPECT_EQ(transform_by(moved_first, id, x), 0);
        convert_prim_solids(&moved_first);
        convert_prim_solids(&converted_first);
        for (int id : top_level(converted_first, GCO_BREP))
          EXPECT_EQ(transform_by(converted_first, id, x), 0);
      });
      // The primitive stays beside the solid it gave.
      const std::vector<int> solids = top_level(moved_first, GCO_BREP);
      EXPECT_EQ(solids.size(), top_level(moved_first, GCO_PSOL).size()) << log;
      EXPECT_EQ(solids.size(), top_level(converted_first, GCO_BREP).size());
      for (int id : solids) EXPECT_EQ(check_solid_geometry_default(&moved_first, id), 0) << log;
      // The centre line moved with the primitive.
      const std::vector<double> axis = part.round ? the_string(moved_first) : std::vector<double>{};
      const double *seen_from = part.round ? axis.data() : nullptr;
      const auto got = sorted_vertices(moved_first, seen_from),
                 want = sorted_vertices(converted_first, seen_from);
      ASSERT_EQ(got.size(), want.size());
      ASSERT_FALSE(got.empty());
      for (size_t i = 0; i < got.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 2e-6) << i;
      free_gco_block(&moved_first);
      free_gco_block(&converted_first);
    }
  }
}

} // namespace

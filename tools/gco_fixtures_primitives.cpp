// Fixture builder: primitive solids (see gco_fixtures.h).
#include "gco_fixtures.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// A feature info with every list filled (or, when bare, with none).
gco_feature_info make_info(int code, bool bare, int *ints) {
  // Value-initialising zeroes the counts and list pointers, so a bare info ends up with four empty
  // lists and only the code and the frame set.
  gco_feature_info f{};
  f.code = code;
  // The numbers go into the caller's array, which needs room for eight and must outlive the info,
  // because the lists point into it. Code 4 gives 40 to 47.
  for (int i = 0; i < 8; ++i) ints[i] = code * 10 + i;
  if (!bare) {
    f.list1_count = 2;
    // The lists are windows on that one array. For code 4, list1 is 40, 41; list2a is 42, 43, 44;
    // list2b is 43, 44, 45, overlapping list2a by two; list3 is 46 and list4 is 47.
    f.list1 = ints;
    f.list2_count = 3;
    f.list2a = ints + 2;
    f.list2b = ints + 3;
    f.list3_count = 1;
    f.list3 = ints + 6;
    f.list4_count = 1;
    f.list4 = ints + 7;
  }
  const double origin[3] = {1, 2, 3}, a1[3] = {1, 0, 0}, a2[3] = {0, 1, 0};
  std::memcpy(f.origin, origin, sizeof origin);
  std::memcpy(f.axis1, a1, sizeof a1);
  std::memcpy(f.axis2, a2, sizeof a2);
  return f;
}

// Expressions "p1" .. "p7" and values 1.5 .. 7.5 for a record's pairs.
const char *const kExprs[8] = {"", "p1", "p2", "p3 = 2 * p1", "p4", "p5", "p6", "p7"};

void set_pair(double &value, char *&expr, int i, int n) {
  // Pairs beyond n stay untouched, so the record has to be zeroed beforehand. Pair 3 with n of 3
  // or more gets 3.5 and "p3 = 2 * p1".
  if (i > n) return;
  value = i + 0.5;
  expr = const_cast<char *>(kExprs[i]);
}

// Pairs 1 to n of a record.
template <class T>
void set_pairs(T &r, int n) {
  // Each record type used here must have param1 and param2. The later pairs are probed at compile
  // time, so one template serves records of different sizes, and an n above what the record has is
  // simply cut short.
  set_pair(r.param1, r.param1_expr, 1, n);
  set_pair(r.param2, r.param2_expr, 2, n);
  if constexpr (requires { r.param3; }) set_pair(r.param3, r.param3_expr, 3, n);
  if constexpr (requires { r.param4; }) set_pair(r.param4, r.param4_expr, 4, n);
  if constexpr (requires { r.param5; }) set_pair(r.param5, r.param5_expr, 5, n);
  if constexpr (requires { r.param6; }) set_pair(r.param6, r.param6_expr, 6, n);
  if constexpr (requires { r.param7; }) set_pair(r.param7, r.param7_expr, 7, n);
}

// Wraps a ready record in a primitive solid and adds it. The record comes in as void, so the
// compiler cannot check that it fits the sub-type: the caller must pair them correctly. A null
// record gives -1, which lets callers pass a create call's result straight in.
int add_psol(gco_block *block, int sub_type, void *record, char dependency = 'n') {
  gco_psol *p = create_psol(2600, sub_type);
  if (!p || !record) {
    free_psol(&p);
    return -1;
  }
  p->record = record;
  return gco_fixture_add(block, 29, p, dependency);
}

// A contour of one solid: two domains of the given curves (the second
// domain may be empty).
struct contour_parts {
  char *texts[4] = {const_cast<char *>("Line.1"), const_cast<char *>("Arc.2"),
                    const_cast<char *>("Line.3"), const_cast<char *>("")};
  double values[4] = {0, 0.5, 1, 2};
  // The members point at each other: def to sol_list, sol to dom_list, dom_list to doms, doms to
  // values and texts. A copy would still point into the object it was copied from, so build it in
  // place and keep it there.
  gco_cont_dom doms[2]{};
  gco_cont_dom *dom_list[2] = {&doms[0], &doms[1]};
  gco_cont_sol sol{};
  gco_cont_sol *sol_list[1] = {&sol};
  gco_cont_def def{};

  contour_parts(int *curves, int first, int second, int code) {
    // The second domain carries on where the first stops. With first 3 and second 1, the first
    // domain takes curves 0 to 2 with values 0, 0.5 and 1, the second takes curve 3 with value 2
    // and an empty text. The sum must not exceed 4, the size of the arrays.
    doms[0] = gco_cont_dom{first, curves, values, texts};
    doms[1] = gco_cont_dom{second, curves + first, values + first, texts + first};
    sol = gco_cont_sol{2, dom_list, code};
    def.sol_count = 1;
    def.sols = sol_list;
    def.axis1[0] = def.axis2[1] = 1;
    def.origin[2] = -1;
  }
};

} // namespace

// Fills one record per kind on the stack, passes it to the matching create function and gathers
// the ids. The one info is shared by almost all records, and the one contour by sub-types 6, 8 and
// 27, so a change to either shows in many solids.
int gco_fixture_primitives_part(gco_block *block) {
  gco_fixture_design(block, "primitives");
  int ints[8], bare_ints[8];
  int curve_ids[4];
  // Four strings end to end along the y axis, each 10 long: number 2 runs from y = 20 to y = 30.
  // They are added as dependent entities because the solids below refer to them.
  for (int i = 0; i < 4; ++i)
    curve_ids[i] = gco_fixture_add(
        block, 3, create_string(302, 0.0, 10.0 * i, 0.0, 0.0, 10.0 * i + 10, 0.0, 304), 'g');
  contour_parts contour(curve_ids, 3, 1, 1);
  gco_feature_info info = make_info(4, false, ints);
  // One id is stored for each of the sub-types 1 to 31, so n ends at 31, within the 40 places.
  int ids[40], n = 0;

  gco_prot rot{};
  rot.info = &info;
  rot.point2[2] = 1;
  set_pairs(rot, 3);
  // These four sub-types take the same record layout. The create call sits inside the loop so that
  // each solid owns a record of its own.
  for (int sub : {1, 3, 4, 5}) ids[n++] = add_psol(block, sub, create_prot(2600, &rot));
  char *lengths[3] = {const_cast<char *>("L"), const_cast<char *>("W"), const_cast<char *>("H")};
  gco_ppipd box{&info,     {1, 2, 3}, {1, 0, 0},
                {0, 1, 0}, {0, 0, 1}, {40, 30, 10},
                {},        0.25,      const_cast<char *>("0.25")};
  // An array member cannot be assigned from another array, so the pointers are copied in after the
  // braces left them null.
  std::memcpy(box.length_exprs, lengths, sizeof lengths);
  ids[n++] = add_psol(block, 2, create_ppipd(2600, &box));
  gco_prswp turn{&info,     &contour.def,
                 {0, 0, 0}, {0, 0, 1},
                 0,         const_cast<char *>("0deg"),
                 3.25,      const_cast<char *>("pi"),
                 1,         const_cast<char *>("1"),
                 2,         const_cast<char *>("2")};
  ids[n++] = add_psol(block, 6, create_prswp(2600, &turn));
  gco_ppipe pipe{
      &info, 2, curve_ids, 2.5, const_cast<char *>("2.5"), 1.25, const_cast<char *>("R/2"), 0.01};
  ids[n++] = add_psol(block, 7, create_ppipe(2600, &pipe));
  gco_plswp sweep{};
  sweep.info = &info;
  sweep.contour = &contour.def;
  sweep.direction[2] = -1;
  sweep.limit_mode = 0;
  sweep.length1 = 0;
  sweep.length1_expr = const_cast<char *>("0");
  sweep.length2 = 20;
  sweep.length2_expr = const_cast<char *>("Pad.Length");
  // A limit plane is nine numbers: origin, first axis, second axis. Setting elements 3 and 7 gives
  // the axes (1, 0, 0) and (0, 1, 0); element 2 is the origin's height, 20 for the second plane.
  sweep.limit_plane1[3] = sweep.limit_plane1[7] = 1;
  sweep.limit_plane2[2] = 20;
  sweep.limit_plane2[3] = sweep.limit_plane2[7] = 1;
  sweep.length3_expr = sweep.length4_expr = sweep.param5_expr = const_cast<char *>("");
  sweep.code = 3;
  ids[n++] = add_psol(block, 8, create_plswp(2600, &sweep));
  gco_prmd pyramid{&info, 3, curve_ids, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 10}};
  ids[n++] = add_psol(block, 9, create_prmd(2600, &pyramid));
  const double org[3] = {0, 0, 5}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
  // Here the record is a plane entity body. Its coefficients and its origin must agree: 0, 0, 1,
  // -5 describes z = 5, and the origin (0, 0, 5) lies on it.
  ids[n++] = add_psol(block, 10, create_plane(2500, 0, 0, 1, -5, org, u, v));
  // Covers the info without lists; it also serves sub-type 22 and the second shell thickness.
  gco_feature_info bare = make_info(9, true, bare_ints);
  gco_pclos close{&bare, 11};
  ids[n++] = add_psol(block, 11, create_pclos(2600, &close));
  gco_pofst offset{&info, 12, 2.5, const_cast<char *>("2.5"), 10, const_cast<char *>("10")};
  ids[n++] = add_psol(block, 12, create_pofst(2600, &offset));
  gco_pproj project{&info, 13, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  ids[n++] = add_psol(block, 13, create_pproj(2600, &project));
  // These two carry just a number and no record. They bypass add_psol, which would turn the null
  // record into -1.
  for (int sub : {14, 15}) {
    gco_psol *p = create_psol(2600, sub);
    p->value = sub == 14 ? 7 : -2;
    ids[n++] = gco_fixture_add(block, 29, p);
  }
  // One record with all seven pairs serves both sub-types 16 and 17, each through its own create
  // function.
  gco_pslot hole{};
  hole.info = &info;
  hole.code1 = 16;
  hole.code2 = 17;
  set_pairs(hole, 7);
  ids[n++] = add_psol(block, 16, create_phole(2600, &hole));
  ids[n++] = add_psol(block, 17, create_pslot(2600, &hole));
  // Sub-types 18 and 25 share this layout in the same way, although they lie apart in the
  // numbering.
  gco_pchmf groove{};
  groove.info = &info;
  groove.code = 18;
  set_pairs(groove, 3);
  ids[n++] = add_psol(block, 18, create_pgrve(2600, &groove));
  ids[n++] = add_psol(block, 25, create_pchmf(2600, &groove));
  gco_ppock pocket{};
  pocket.info = &info;
  pocket.code = 19;
  set_pairs(pocket, 7);
  ids[n++] = add_psol(block, 19, create_ppock(2600, &pocket));
  gco_pboss boss{};
  boss.info = &info;
  set_pairs(boss, 3);
  ids[n++] = add_psol(block, 20, create_pboss(2600, &boss));
  gco_ppad pad{};
  pad.info = &info;
  pad.code = 21;
  set_pairs(pad, 5);
  ids[n++] = add_psol(block, 21, create_ppad(2600, &pad));
  gco_puser user{&bare, 22};
  ids[n++] = add_psol(block, 22, create_puser(2600, &user));
  gco_pdrft fill{};
  fill.info = &info;
  // The single pair is set by hand, since set_pairs would write param2 as well. The record is used
  // for sub-types 23 and 24.
  fill.param1 = 1.5;
  fill.param1_expr = const_cast<char *>("r");
  ids[n++] = add_psol(block, 23, create_pfill(2600, &fill));
  ids[n++] = add_psol(block, 24, create_pdrft(2600, &fill));
  // A shell of two thicknesses: three values, then none.
  double thick_values[3] = {1, 2, 0.5};
  char *thick_exprs[3] = {const_cast<char *>("t1"), const_cast<char *>("t2"),
                          const_cast<char *>("")};
  // The filled thickness is used twice: inside the shell's list and, at the end, as the record of
  // sub-type 31. The other one pairs the bare info with null arrays.
  gco_pthck thick{&info, thick_values, thick_exprs}, thin{&bare, nullptr, nullptr};
  gco_pthck *thicknesses[2] = {&thick, &thin};
  gco_pshll shell{};
  shell.info = &info;
  set_pairs(shell, 2);
  shell.thickness_count = 2;
  shell.thicknesses = thicknesses;
  ids[n++] = add_psol(block, 26, create_pshll(2600, &shell));
  gco_pswgd guided{};
  guided.info = &info;
  guided.contour = &contour.def;
  set_pairs(guided, 3);
  guided.curve_count = 1;
  // The guide is the last of the four strings, from y = 30 to y = 40, the same curve that forms
  // the contour's second domain.
  guided.curves = curve_ids + 3;
  guided.code1 = 27;
  guided.code2 = -1;
  ids[n++] = add_psol(block, 27, create_pswgd(2600, &guided));
  gco_pinst inst{};
  inst.info = &info;
  inst.code = 28;
  inst.iparam1 = 3, inst.iparam2 = -4, inst.iparam3 = 0;
  inst.iparam1_expr = const_cast<char *>("N");
  inst.iparam2_expr = inst.iparam3_expr = const_cast<char *>("");
  set_pairs(inst, 4);
  ids[n++] = add_psol(block, 28, create_pinst(2600, &inst));
  // The twelve numbers are a quarter turn about z in the first nine, then 10, 20, 30.
  gco_ptransf transform{&info,
                        29,
                        2,
                        const_cast<char *>("2"),
                        0.5,
                        const_cast<char *>("0.5"),
                        {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30}};
  ids[n++] = add_psol(block, 29, create_ptransf(2600, &transform));
  // Both points belong to the first edge, whose count is 2; the second edge has a count of 0 and a
  // null list, so both cases occur in one record.
  gco_fillet_point points[2] = {{0.25, const_cast<char *>("a"), 1.5, 3, -0.5},
                                {0.75, const_cast<char *>("b"), 2.5, 4, 0.5}};
  gco_fillet_point *point_list[2] = {&points[0], &points[1]};
  gco_fillet_edge edges[2] = {
      {1, 2, 3, 0, const_cast<char *>("0"), 1, const_cast<char *>("1"), 2, point_list},
      {4, 5, 6, 2, const_cast<char *>("s"), 3, const_cast<char *>("e"), 0, nullptr}};
  gco_fillet_edge *edge_list[2] = {&edges[0], &edges[1]};
  gco_pvfll vfill{&info, 1, 2, 3, 4, 5, 0.125, 2, edge_list};
  ids[n++] = add_psol(block, 30, create_pvfll(2600, &vfill));
  ids[n++] = add_psol(block, 31, create_pthck(2600, &thick));
  // Failures are looked for once, at the end, so a failed solid does not stop the later ones, and
  // the block keeps whatever was added even when the result is -1.
  for (int i = 0; i < n; ++i)
    if (ids[i] < 0) return -1;
  return 0;
}

std::vector<int> gco_fixture_profile_chain(gco_block *block,
                                           const std::vector<std::pair<double, double>> &corners,
                                           bool xz) {
  std::vector<int> ids;
  // Writing k + 1 on the left avoids subtracting from an unsigned zero: no corner or a single one
  // gives an empty result, and n corners give n - 1 strings.
  for (size_t k = 0; k + 1 < corners.size(); ++k) {
    const auto &a = corners[k], &b = corners[k + 1];
    // The second number of a corner becomes y, or z when xz is set: (15, 10) turns into (15, 10,
    // 0) or (15, 0, 10).
    const double p[3] = {a.first, xz ? 0 : a.second, xz ? a.second : 0};
    const double q[3] = {b.first, xz ? 0 : b.second, xz ? b.second : 0};
    ids.push_back(gco_fixture_add(
        block, 3, create_string(302, p[0], p[1], p[2], q[0], q[1], q[2], 304), 'g'));
  }
  return ids;
}

std::vector<int> gco_fixture_profile_loop(gco_block *block,
                                          const std::vector<std::pair<double, double>> &corners,
                                          bool xz) {
  // Repeating the first corner at the end makes the chain close itself: four corners become five
  // and yield four strings. The list must not be empty, as front() needs an element.
  std::vector<std::pair<double, double>> closed = corners;
  closed.push_back(corners.front());
  return gco_fixture_profile_chain(block, closed, xz);
}

namespace {

// A contour of one solid whose domains are the loops; the frame's axes.
struct contour_of_loops {
  // Holds its own copy of the ids, because the domains need pointers to non-const integers. As
  // these pointers lead into the object itself, it must not be copied or moved once built.
  std::vector<std::vector<int>> loops;
  // All domains share these zero values and empty texts, so a loop may have at most 64 curves; a
  // longer one would be read past the end.
  std::vector<double> values = std::vector<double>(64);
  std::vector<char *> texts = std::vector<char *>(64, const_cast<char *>(""));
  std::vector<gco_cont_dom> doms;
  std::vector<gco_cont_dom *> dom_list;
  gco_cont_sol sol{};
  gco_cont_sol *sols[1] = {&sol};
  gco_cont_def def{};

  contour_of_loops(const std::vector<std::vector<int>> &given, int code, const double *x,
                   const double *y)
      : loops(given) {
    // The domains get their final size before any address is taken. Growing the vector later could
    // move them and leave dom_list pointing at freed memory.
    doms.resize(loops.size());
    for (size_t d = 0; d < loops.size(); ++d) {
      doms[d] = gco_cont_dom{static_cast<int>(loops[d].size()), loops[d].data(), values.data(),
                             texts.data()};
      dom_list.push_back(&doms[d]);
    }
    sol = gco_cont_sol{static_cast<int>(doms.size()), dom_list.data(), code};
    def.sol_count = 1;
    def.sols = sols;
    std::memcpy(def.axis1, x, 3 * sizeof(double));
    std::memcpy(def.axis2, y, 3 * sizeof(double));
  }
};

} // namespace

// Builds the record from locals and adds it as sub-type 8. The plane heights are the lengths times
// dz: start 0, end 8, dz 1 puts them at z = 0 and z = 8, while dz -1 would put the second at z =
// -8.
int gco_fixture_linear_sweep(gco_block *block, const std::vector<std::vector<int>> &loops,
                             double start, double end, int limit_mode, double dz) {
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  contour_of_loops contour(loops, 1, x, y);
  gco_feature_info info{};
  gco_plswp f{};
  f.info = &info;
  f.contour = &contour.def;
  f.direction[2] = dz;
  f.limit_mode = limit_mode;
  f.length1 = start;
  f.length2 = end;
  f.length1_expr = f.length2_expr = f.length3_expr = f.length4_expr = f.param5_expr =
      const_cast<char *>("");
  const double p1[9] = {0, 0, start * dz, 1, 0, 0, 0, 1, 0};
  const double p2[9] = {0, 0, end * dz, 1, 0, 0, 0, 1, 0};
  std::memcpy(f.limit_plane1, p1, sizeof p1);
  std::memcpy(f.limit_plane2, p2, sizeof p2);
  return add_psol(block, 8, create_plswp(2600, &f));
}

int gco_fixture_pipe(gco_block *block, const std::vector<int> &curves, double radius,
                     double inner_radius, double tolerance) {
  gco_feature_info info{};
  // The record borrows the vector's storage, and the cast is there because its field is not const.
  gco_ppipe f{&info,
              static_cast<int>(curves.size()),
              const_cast<int *>(curves.data()),
              radius,
              const_cast<char *>(""),
              inner_radius,
              const_cast<char *>(""),
              tolerance};
  return add_psol(block, 7, create_ppipe(2600, &f));
}

int gco_fixture_rotational_sweep(gco_block *block, const std::vector<int> &curves, double start,
                                 double end, int code) {
  // The contour's second axis is model z, which puts the profile in the y = 0 plane; curves for it
  // come from the profile builders with xz set.
  const double x[3] = {1, 0, 0}, y[3] = {0, 0, 1};
  contour_of_loops contour({curves}, code, x, y);
  gco_feature_info info{};
  gco_prswp f{&info, &contour.def,           {0, 0, 0}, {0, 0, 1},
              start, const_cast<char *>(""), end,       const_cast<char *>(""),
              0,     const_cast<char *>(""), 0,         const_cast<char *>("")};
  return add_psol(block, 6, create_prswp(2600, &f));
}

// The outer loop runs counter-clockwise and the hole clockwise. A braced list is evaluated left to
// right, so the outer loop's strings get their ids before the hole's.
int gco_fixture_swept_part(gco_block *block) {
  gco_fixture_design(block, "swept");
  // A pad: a 40 x 30 plate with a 10 x 10 square hole, 8 high.
  const int sweep = gco_fixture_linear_sweep(
      block,
      {gco_fixture_profile_loop(block, {{0, 0}, {40, 0}, {40, 30}, {0, 30}}),
       gco_fixture_profile_loop(block, {{15, 10}, {15, 20}, {25, 20}, {25, 10}})},
      0, 8, 1);
  gco_fixture_name(block, sweep, "Pad.1");
  // A pipe of radius 4 standing on the plate along x = 5, y = 5, 30 long.
  const int centre =
      gco_fixture_add(block, 3, create_string(302, 5.0, 5.0, 8.0, 5.0, 5.0, 38.0, 304), 'g');
  // The centre line starts at z = 8, the top of the plate, and ends at 38. Radius 4 about (5, 5)
  // covers 1 to 9 in x and y, clear of the plate's rim and of the hole, which begins at x = 15.
  const int pipe = gco_fixture_pipe(block, {centre}, 4, 0, 0.1);
  gco_fixture_name(block, pipe, "Pipe.1");
  return sweep >= 0 && pipe >= 0 ? 0 : -1;
}

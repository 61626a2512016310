#include "foundation/RotationMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace VELMORA {
namespace {

constexpr f32 kPiF = 3.1415927f;
constexpr f32 kHalfPiF = 1.5707964f;
constexpr f64 kDegree = std::numbers::pi / 180.0;

// --- Reference rotations, built in double from the textbook formulas -------

struct Mat {
  f64 e[3][3];
};

Mat Mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.e[i][j] += a.e[i][k] * b.e[k][j];
  return r;
}

Mat Rx(f64 t) {
  return {{{1, 0, 0}, {0, std::cos(t), -std::sin(t)}, {0, std::sin(t), std::cos(t)}}};
}
Mat Ry(f64 t) {
  return {{{std::cos(t), 0, std::sin(t)}, {0, 1, 0}, {-std::sin(t), 0, std::cos(t)}}};
}
Mat Rz(f64 t) {
  return {{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}};
}

btMatrix3x3 ToBasis(const Mat& m) {
  return btMatrix3x3(static_cast<f32>(m.e[0][0]), static_cast<f32>(m.e[0][1]), static_cast<f32>(m.e[0][2]),
                     static_cast<f32>(m.e[1][0]), static_cast<f32>(m.e[1][1]), static_cast<f32>(m.e[1][2]),
                     static_cast<f32>(m.e[2][0]), static_cast<f32>(m.e[2][1]), static_cast<f32>(m.e[2][2]));
}

btMatrix3x3 Rows(btVector3 r0, btVector3 r1, btVector3 r2) {
  return btMatrix3x3(r0.x(), r0.y(), r0.z(), r1.x(), r1.y(), r1.z(), r2.x(), r2.y(), r2.z());
}

// XYZ order: x is applied first.
Mat ComposeXyz(f64 x, f64 y, f64 z) { return Mul(Rz(z), Mul(Ry(y), Rx(x))); }

// ZXY order. The decomposition reads x from -asin(m[1][2]), y from
// atan2(m[0][2], m[2][2]) and z from atan2(m[1][0], m[1][1]) (the quaternion
// terms are these matrix entries). Those are exactly the entries of
// Ry(y) Rx(x) Rz(z): row 1 is (cos x sin z, cos x cos z, -sin x) and column 2
// is (sin y cos x, -sin x, cos y cos x). So z is applied first, then x, then y.
Mat ComposeZxy(f64 x, f64 y, f64 z) { return Mul(Ry(y), Mul(Rx(x), Rz(z))); }

::testing::AssertionResult SameMatrix(const btMatrix3x3& got, const Mat& want, f64 tolerance) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!(std::fabs(got[i][j] - want.e[i][j]) <= tolerance))
        return ::testing::AssertionFailure()
               << "entry [" << i << "][" << j << "] is " << got[i][j] << ", rebuilt " << want.e[i][j];
  return ::testing::AssertionSuccess();
}

void ExpectAnglesInRange(const btVector3& a) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(a[i], -kPiF) << "component " << i;
    EXPECT_LE(a[i], kPiF) << "component " << i;
  }
  EXPECT_EQ(a.w(), 0.0f);
}

// --- FlipZ --------------------------------------------------------------------

TEST(FlipZTest, NegatesZOnlyWhenNonZeroAndClearsW) {
  struct Case {
    f32 z;
    f32 wantZ;
  };
  const Case cases[] = {{3.0f, -3.0f}, {-3.0f, 3.0f}, {0.0f, 0.0f}, {-0.0f, -0.0f}, {1e-45f, -1e-45f}};
  for (const Case& c : cases) {
    btVector3 in(1.0f, 2.0f, c.z);
    in.setW(7.0f);
    const btVector3 out = FlipZ(in);
    EXPECT_EQ(out.x(), 1.0f);
    EXPECT_EQ(out.y(), 2.0f);
    EXPECT_EQ(out.z(), c.wantZ) << "z " << c.z;
    EXPECT_EQ(std::signbit(out.z()), std::signbit(c.wantZ)) << "z " << c.z;
    EXPECT_EQ(out.w(), 0.0f);
  }
}

// --- WrapAngle ----------------------------------------------------------------

TEST(WrapAngleTest, JustAbovePiWrapsToJustAboveMinusPi) {
  const f32 above = std::nextafter(kPiF, 4.0f);
  const f64 wrapped = WrapAngle(above);
  EXPECT_GE(wrapped, -kPiF);
  EXPECT_LT(wrapped, -kPiF + 1e-6);
}

TEST(WrapAngleTest, BringsAnglesIntoRange) {
  struct Case {
    f64 in;
    f64 want;
  };
  const f64 twoPi = 6.2831855f;
  const Case cases[] = {
      {kPiF, kPiF},                                        // the bounds themselves stay
      {-kPiF, -kPiF},
      {std::nextafter(-kPiF, -4.0f), std::nextafter(-kPiF, -4.0f) + twoPi},
      {7.0, 7.0 - twoPi},
      {-20.0, -20.0 + 3 * twoPi},
      {0.5, 0.5},
  };
  for (const Case& c : cases) {
    const f64 got = WrapAngle(c.in);
    EXPECT_NEAR(got, c.want, 1e-12) << "in " << c.in;
    EXPECT_GE(got, -kPiF) << "in " << c.in;
    EXPECT_LE(got, kPiF) << "in " << c.in;
  }
}

TEST(WrapAngleTest, HugeValuesEndInRange) {
  for (const f64 in : {1e30, -1e30, 12345.678}) {
    const f64 got = WrapAngle(in);
    EXPECT_GE(got, -kPiF) << "in " << in;
    EXPECT_LE(got, kPiF) << "in " << in;
  }
}

// --- Single-axis angles -------------------------------------------------------

TEST(ExtractBasisAngleTest, AngleAboutEachAxis) {
  struct Case {
    std::string name;
    Mat basis;
    int axis;  // 1 = x, 2 = y, 3 = z
    f64 want;
  };
  const Case cases[] = {
      {"x 30", Rx(30 * kDegree), 1, 30 * kDegree},
      {"x -135", Rx(-135 * kDegree), 1, -135 * kDegree},
      {"y -60", Ry(-60 * kDegree), 2, -60 * kDegree},
      {"y 150", Ry(150 * kDegree), 2, 150 * kDegree},
      {"z 150", Rz(150 * kDegree), 3, 150 * kDegree},
      {"z -100", Rz(-100 * kDegree), 3, -100 * kDegree},
      // A quarter turn about a neighbouring axis leaves both main-test entries
      // zero; the fallback still reports no rotation about the asked axis.
      {"x of y 90", {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, 1, 0.0},
      {"y of z 90", {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, 2, 0.0},
      {"z of y 90", {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}}, 3, 0.0},
  };
  for (const Case& c : cases) {
    const btMatrix3x3 m = ToBasis(c.basis);
    const f32 got = c.axis == 1 ? ExtractBasisAngle1(m) : c.axis == 2 ? ExtractBasisAngle2(m) : ExtractBasisAngle3(m);
    EXPECT_NEAR(got, c.want, 2e-7) << c.name;
  }
}

TEST(ExtractBasisAngleTest, HalfTurnAboutXStaysInRange) {
  const f32 got = ExtractBasisAngle1(ToBasis(Rx(std::numbers::pi)));
  EXPECT_NEAR(std::fabs(got), kPiF, 1e-6);
  EXPECT_LE(std::fabs(got), kPiF);
}

// --- Identity and single quarter and half turns --------------------------------

TEST(RotationMathTest, IdentityInBothOrders) {
  const btMatrix3x3 identity = btMatrix3x3::getIdentity();

  const btQuaternion q = MatrixToQuaternion(identity);
  EXPECT_EQ(q.x(), 0.0f);
  EXPECT_EQ(q.y(), 0.0f);
  EXPECT_EQ(q.z(), 0.0f);
  EXPECT_EQ(q.w(), 1.0f);

  // The x angle is atan2(0, -1) - pi in mixed precision: about -8.7e-8, and
  // it would be about +1.7e-7 if a -0 reached atan2.
  const btVector3 xyz = MatrixToEulerAngles(identity);
  EXPECT_NEAR(xyz.x(), 0.0f, 1e-7);
  EXPECT_NEAR(xyz.y(), 0.0f, 1e-7);
  EXPECT_NEAR(xyz.z(), 0.0f, 1e-7);
  EXPECT_EQ(xyz.w(), 0.0f);

  const btVector3 zxy = MatrixToEulerAnglesViaQuaternion(identity);
  EXPECT_NEAR(zxy.x(), 0.0f, 1e-7);
  EXPECT_NEAR(zxy.y(), 0.0f, 1e-7);
  EXPECT_NEAR(zxy.z(), 0.0f, 1e-7);
  EXPECT_EQ(zxy.w(), 0.0f);
}

TEST(RotationMathTest, QuarterTurnAboutYInXyzOrder) {
  const btMatrix3x3 m = Rows(btVector3(0, 0, 1), btVector3(0, 1, 0), btVector3(-1, 0, 0));
  EXPECT_NEAR(ExtractBasisAngle3(m), 0.0f, 1e-7);  // via the fallback: m[0][0] = m[1][0] = 0
  const btVector3 a = MatrixToEulerAngles(m);
  EXPECT_EQ(a.y(), kHalfPiF);
  EXPECT_NEAR(a.x(), 0.0f, 1e-6);
  EXPECT_NEAR(a.z(), 0.0f, 1e-6);
}

TEST(RotationMathTest, QuarterTurnAboutXIsGimbalLockInZxyOrder) {
  for (const f32 sign : {1.0f, -1.0f}) {
    const btMatrix3x3 m = Rows(btVector3(1, 0, 0), btVector3(0, 0, -sign), btVector3(0, sign, 0));
    const btVector3 a = MatrixToEulerAnglesViaQuaternion(m);
    EXPECT_EQ(a.z(), 0.0f) << "sign " << sign;
    EXPECT_NEAR(a.x(), sign * kHalfPiF, 1e-3) << "sign " << sign;
    EXPECT_NEAR(a.y(), 0.0f, 1e-6) << "sign " << sign;
  }
}

// --- MatrixToQuaternion branches ------------------------------------------------

struct QuaternionBranchCase {
  std::string name;
  btMatrix3x3 m;
  btQuaternion want;
};

void PrintTo(const QuaternionBranchCase& c, std::ostream* os) { *os << c.name; }

class MatrixToQuaternionBranchTest : public ::testing::TestWithParam<QuaternionBranchCase> {};

TEST_P(MatrixToQuaternionBranchTest, PicksTheBranch) {
  const QuaternionBranchCase& c = GetParam();
  const btQuaternion q = MatrixToQuaternion(c.m);
  EXPECT_NEAR(q.x(), c.want.x(), 1e-6);
  EXPECT_NEAR(q.y(), c.want.y(), 1e-6);
  EXPECT_NEAR(q.z(), c.want.z(), 1e-6);
  EXPECT_NEAR(q.w(), c.want.w(), 1e-6);
}

// The half turns have trace -1; branch x, y or z follows the largest diagonal.
// The tie cases are diagonal-only (not rotations) so that each branch gives a
// visibly different answer: the branch's own component is sqrt(2) / 2 and
// every other one is 0.
const f32 kRootHalf = std::sqrt(2.0f) / 2.0f;
INSTANTIATE_TEST_SUITE_P(
    Branches, MatrixToQuaternionBranchTest,
    ::testing::Values(
        QuaternionBranchCase{"HalfTurnX", Rows({1, 0, 0}, {0, -1, 0}, {0, 0, -1}), btQuaternion(1, 0, 0, 0)},
        QuaternionBranchCase{"HalfTurnY", Rows({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), btQuaternion(0, 1, 0, 0)},
        QuaternionBranchCase{"HalfTurnZ", Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), btQuaternion(0, 0, 1, 0)},
        QuaternionBranchCase{"TieXYPicksY", Rows({0, 0, 0}, {0, 0, 0}, {0, 0, -1}), btQuaternion(0, kRootHalf, 0, 0)},
        QuaternionBranchCase{"TieXZPicksZ", Rows({0, 0, 0}, {0, -1, 0}, {0, 0, 0}), btQuaternion(0, 0, kRootHalf, 0)},
        QuaternionBranchCase{"TieYZPicksZ", Rows({-1, 0, 0}, {0, 0, 0}, {0, 0, 0}), btQuaternion(0, 0, kRootHalf, 0)},
        QuaternionBranchCase{"TieAllPicksZ", Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, -1}), btQuaternion(0, 0, kRootHalf, 0)}),
    [](const ::testing::TestParamInfo<QuaternionBranchCase>& info) { return info.param.name; });

TEST(MatrixToQuaternionTest, RoundTripsThroughTheBasis) {
  struct Case {
    btVector3 axis;
    f64 degrees;
  };
  const Case cases[] = {
      {{0, 0, 1}, 0},       {{1, 0, 0}, 37},       {{0, 1, 0}, -120},   {{0, 0, 1}, 179.9},
      {{1, 1, 0}, 180},     {{1, -2, 3}, 180},     {{-3, 1, 2}, 179.5}, {{2, 5, -1}, 90},
      {{1, 1, 1}, 240},     {{0.2f, -1, 0.1f}, 1e-3},
  };
  for (const Case& c : cases) {
    const btQuaternion q(c.axis.normalized(), static_cast<f32>(c.degrees * kDegree));
    const btQuaternion got = MatrixToQuaternion(btMatrix3x3(q));
    const f32 sign = got.dot(q) < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(sign * got[i], q[i], 2e-6) << "axis " << c.axis.x() << "," << c.axis.y() << "," << c.axis.z()
                                             << " angle " << c.degrees << " component " << i;
    }
  }
}

// --- Euler round trips ----------------------------------------------------------

// Angles in degrees: first is applied first, middle is the gimbal axis.
// XYZ: (x, y, z) = (first, middle, last). ZXY: (z, x, y) = (first, middle, last).
struct EulerCase {
  f64 first;
  f64 middle;
  f64 last;
};

void PrintTo(const EulerCase& c, std::ostream* os) {
  *os << "(" << c.first << ", " << c.middle << ", " << c.last << ") degrees";
}

std::vector<EulerCase> EulerCases() {
  std::vector<EulerCase> cases = {
      {0, 0, 0},          {10, 20, 30},        {-45, 60, -120},      {170, -80, 179},
      {-179.9, 45, 0.1},  {180, 0, 180},       {-180, 0, -180},      {0, 180, 0},
      {90, 90, 90},       {30, 90, 40},        {30, -90, 40},        {-150, 90, 170},
      {0, 89.9, 0},       {25, -89.9, -65},    {12, 89.9999, 77},    {-33, -89.9999, 140},
      {60, 89.99999, 20}, {-5, -89.99999, -95}, {179, 89.999999, -179},
  };
  // Fixed seed: the same spread of ordinary angles on every run.
  std::mt19937 rng(20240611u);
  const auto degrees = [&rng] { return static_cast<f64>(rng()) / 4294967296.0 * 360.0 - 180.0; };
  for (int i = 0; i < 64; ++i) {
    const f64 first = degrees();
    const f64 middle = degrees() / 2.0;
    cases.push_back({first, middle, degrees()});
  }
  return cases;
}

class EulerRoundTripTest : public ::testing::TestWithParam<EulerCase> {};

TEST_P(EulerRoundTripTest, XyzAnglesRebuildTheBasis) {
  const EulerCase& c = GetParam();
  const btMatrix3x3 m = ToBasis(ComposeXyz(c.first * kDegree, c.middle * kDegree, c.last * kDegree));
  const btVector3 a = MatrixToEulerAngles(m);
  ExpectAnglesInRange(a);
  EXPECT_TRUE(SameMatrix(m, ComposeXyz(a.x(), a.y(), a.z()), 1e-5))
      << "angles " << a.x() << ", " << a.y() << ", " << a.z();
}

TEST_P(EulerRoundTripTest, ZxyAnglesRebuildTheBasis) {
  const EulerCase& c = GetParam();
  const btMatrix3x3 m = ToBasis(ComposeZxy(c.middle * kDegree, c.last * kDegree, c.first * kDegree));
  const btVector3 a = MatrixToEulerAnglesViaQuaternion(m);
  ExpectAnglesInRange(a);
  // x comes from asin of a product of single-precision quaternion terms; near
  // +-90 degrees asin turns their rounding (~6e-8) into up to ~4e-4.
  const f64 tolerance = std::fabs(std::cos(c.middle * kDegree)) < 0.05 ? 1e-3 : 1e-5;
  EXPECT_TRUE(SameMatrix(m, ComposeZxy(a.x(), a.y(), a.z()), tolerance))
      << "angles " << a.x() << ", " << a.y() << ", " << a.z();
}

INSTANTIATE_TEST_SUITE_P(Table, EulerRoundTripTest, ::testing::ValuesIn(EulerCases()));

} // namespace
} // namespace VELMORA

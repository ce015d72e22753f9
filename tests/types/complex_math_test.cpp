// Complex primitives against std::complex<long double>: products, quotients, logarithm,
// exponential, powers, square roots, inverse functions, their branch cuts and special values.
#include "core/complex_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kal {
namespace {

using CL = std::complex<long double>;
constexpr double PI = std::numbers::pi;

CL to_cl(ComplexD z) {
  return {z.x, z.y};
}

// Both parts within `tolerance` relative to the size of the expected value (at least 1).
::testing::AssertionResult near(ComplexD got, CL want, double tolerance = 1e-13) {
  const long double scale = std::max(1.0L, std::abs(want));
  if (std::fabs(got.x - want.real()) <= tolerance * scale &&
      std::fabs(got.y - want.imag()) <= tolerance * scale)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got (" << got.x << ", " << got.y << ") want (" << static_cast<double>(want.real())
         << ", " << static_cast<double>(want.imag()) << ")";
}

// Points in all four quadrants, on both axes and away from every branch cut.
constexpr ComplexD POINTS[] = {{0.5, 0.25},  {-0.75, 0.5}, {-0.3, -1.2}, {1.1, -0.4},   {2.0, 3.0},
                               {-3.5, 0.01}, {0.0, 0.6},   {0.7, 0.0},   {-0.2, -0.05}, {1.5, 1.5}};

class ComplexMath : public ::testing::Test {
 protected:
  Arith arith;               // the arithmetic the operations are handed
  MathCompatibility compat;  // the image's release switches
};

TEST_F(ComplexMath, ProductAndQuotient) {
  for (ComplexD a : POINTS) {
    for (ComplexD b : POINTS) {
      EXPECT_TRUE(near(complex_multiply(a, b), to_cl(a) * to_cl(b)));
      EXPECT_TRUE(near(complex_divide(a, b, arith.overflow), to_cl(a) / to_cl(b), 1e-12));
    }
  }
  EXPECT_EQ(arith.overflow, 0);
}

TEST_F(ComplexMath, QuotientByZeroIsLargeAndSetsOverflow) {
  for (ComplexD zero : {ComplexD{0, 0}, ComplexD{-0.0, 0}, ComplexD{0, -0.0}}) {
    arith.overflow = 0;
    const ComplexD r = complex_divide({1, 1}, zero, arith.overflow);
    EXPECT_EQ(r.x, 1.0e300);
    EXPECT_EQ(r.y, 1.0e300);
    EXPECT_EQ(arith.overflow, 1);
  }
}

TEST_F(ComplexMath, LogarithmIsPrincipal) {
  for (ComplexD z : POINTS) EXPECT_TRUE(near(complex_log(z), std::log(to_cl(z))));
  struct Case {
    ComplexD z;
    ComplexD want;
  };
  const Case cases[] = {
      {{-1, 0}, {0, PI}},          // on the cut from above
      {{-1, -0.0}, {0, -PI}},      // from below: the sign bit decides
      {{0, 0}, {0, 0}},            // log 0 is taken as 0
      {{1e-310, 1e-312}, {0, 0}},  // positive parts below 2^-1026 count as 0 too
      {{0, 1}, {0, PI / 2}},
      {{0, -2}, {std::log(2.0), -PI / 2}},
      {{-2, 1e-300}, {std::log(2.0), PI}},
  };
  for (const Case& c : cases) {
    const ComplexD r = complex_log(c.z);
    EXPECT_NEAR(r.x, c.want.x, 1e-15) << c.z.x << " " << c.z.y;
    EXPECT_NEAR(r.y, c.want.y, 1e-15) << c.z.x << " " << c.z.y;
  }
  // A negative zero or a larger tiny part is not taken as 0.
  EXPECT_EQ(complex_log({-0.0, 0}).x, -INFINITY);
  // Squares that leave the double range still give the right modulus.
  EXPECT_NEAR(complex_log({1e-300, 0}).x, std::log(1e-300), 1e-12);
  EXPECT_NEAR(complex_log({-1e300, 1e300}).x, std::log(std::sqrt(2.0) * 1e300), 1e-12);
  EXPECT_NEAR(complex_sqrt({-1e-300, 0}).y, 1e-150, 1e-164);
  EXPECT_NEAR(complex_sqrt({1e300, 0}).x, 1e150, 1e136);
}

TEST_F(ComplexMath, Exponential) {
  for (ComplexD z : POINTS) EXPECT_TRUE(near(complex_exp(z), std::exp(to_cl(z))));
  const ComplexD r = complex_exp({0, PI});
  EXPECT_DOUBLE_EQ(r.x, -1);
  EXPECT_NEAR(r.y, 0, 1e-15);
}

TEST_F(ComplexMath, GeneralPower) {
  for (ComplexD a : POINTS) {
    for (ComplexD b : {ComplexD{2, 0}, ComplexD{0.5, 0}, ComplexD{-1.5, 0.5}, ComplexD{0, 1}})
      EXPECT_TRUE(near(complex_power(a, b, compat), std::pow(to_cl(a), to_cl(b)), 1e-12));
  }
  const ComplexD cube_root =
      complex_power({-8, 0}, {1.0 / 3, 0}, compat);  // principal: 1 + i sqrt 3
  EXPECT_NEAR(cube_root.x, 1, 1e-14);
  EXPECT_NEAR(cube_root.y, std::sqrt(3.0), 1e-14);
}

TEST_F(ComplexMath, PowerOfZeroDependsOnTheOldFormulaFlag) {
  ComplexD r = complex_power({0, 0}, {2, 0}, compat);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  compat.old_formula = true;
  r = complex_power({0, 0}, {2, 0}, compat);
  EXPECT_EQ(r.x, 1);
  EXPECT_EQ(r.y, 0);
}

TEST_F(ComplexMath, IntegerPowerInFloatingPoint) {
  for (ComplexD z : POINTS) {
    for (int n : {-5, -2, -1, 1, 2, 3, 4, 7, 15}) {
      SCOPED_TRACE(testing::Message() << z.x << " " << z.y << " ^ " << n);
      EXPECT_TRUE(near(complex_int_power(z, static_cast<int16_t>(n)),
                       std::pow(to_cl(z), static_cast<long double>(n)), 1e-12));
    }
  }
  for (ComplexD z : {ComplexD{0, 0}, ComplexD{3, -4}, ComplexD{1e300, 1e300}}) {
    const ComplexD one = complex_int_power(z, 0);
    EXPECT_EQ(one.x, 1);
    EXPECT_EQ(one.y, 0);
  }
  const ComplexD big = complex_int_power({0, 0}, -2);
  EXPECT_EQ(big.x, 1.0e10);
  EXPECT_EQ(big.y, 1.0e10);
  const ComplexD i_power = complex_int_power({0, 1}, INT16_MIN);  // i^-32768 = 1
  EXPECT_NEAR(i_power.x, 1, 1e-12);
  EXPECT_NEAR(i_power.y, 0, 1e-12);
}

TEST_F(ComplexMath, IntegerPowerInFixedPoint) {
  for (int16_t shift : {16, 24, 29}) {
    set_fixed_point_constants(arith.fixed, shift);
    const double one = arith.fixed.fixed_one_double;
    for (ComplexD z :
         {ComplexD{0.5, 0.25}, ComplexD{-0.75, 0.5}, ComplexD{1.1, -0.4}, ComplexD{-0.3, -1.2}}) {
      const ComplexL zl{static_cast<int32_t>(z.x * one), static_cast<int32_t>(z.y * one)};
      for (int n : {-3, -2, -1, 0, 1, 2, 3, 5}) {
        SCOPED_TRACE(testing::Message() << shift << ": " << z.x << " " << z.y << " ^ " << n);
        const CL want = std::pow(CL(zl.x / one, zl.y / one), static_cast<long double>(n));
        ComplexL r;
        const int16_t overflow = fixed_int_power(zl, static_cast<int16_t>(n), r, arith);
        // The intermediate powers go up to |z|^|n| (and |z|^2|n| for the reciprocal).
        const long double range = std::ldexp(1.0L, 31 - shift);
        const long double m = std::abs(CL(zl.x / one, zl.y / one));
        const long double largest =
            std::max({std::pow(m, std::abs(n)), m, n < 0 ? std::pow(m, 2 * std::abs(n)) : 0.0L,
                      std::abs(want)});
        if (std::abs(want) >= range) {
          EXPECT_EQ(overflow, 1);
          continue;
        }
        if (largest >= range / 2) continue;  // near the edge of the range
        EXPECT_EQ(overflow, 0);
        EXPECT_EQ(arith.overflow, 0);
        // A few units per multiply, scaled up by the powers that follow it.
        const double tolerance = (16 + 4 * std::abs(n)) * std::max(1.0L, std::abs(want) * 4) / one;
        EXPECT_NEAR(r.x / one, static_cast<double>(want.real()), tolerance);
        EXPECT_NEAR(r.y / one, static_cast<double>(want.imag()), tolerance);
      }
    }
  }
}

TEST_F(ComplexMath, FixedIntegerPowerOverflows) {
  set_fixed_point_constants(arith.fixed, 24);
  ComplexL r;
  EXPECT_EQ(fixed_int_power({0, 0}, 3, r, arith), 1);  // a zero result counts as overflow
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(arith.overflow, 1);

  EXPECT_EQ(fixed_int_power({8 << 24, 0}, 2, r, arith), 0);  // 64 fits below 128
  EXPECT_EQ(r.x, 64 << 24);
  EXPECT_EQ(fixed_int_power({8 << 24, 0}, 3, r, arith), 1);  // the squaring of 64 overflows
  EXPECT_EQ(arith.overflow, 1);

  EXPECT_EQ(fixed_int_power({0, 0}, -2, r, arith), 1);  // reciprocal of zero
  EXPECT_EQ(arith.overflow, 1);

  arith.overflow = 1;  // the indication describes this call only
  EXPECT_EQ(fixed_int_power({1 << 24, 1 << 24}, 2, r, arith), 0);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 2 << 24);
}

TEST_F(ComplexMath, SquareRootIsPrincipal) {
  for (ComplexD z : POINTS) EXPECT_TRUE(near(complex_sqrt(z), std::sqrt(to_cl(z))));
  struct Case {
    ComplexD z;
    ComplexD want;
  };
  const Case cases[] = {
      {{-4, 0}, {0, 2}},      // cut: the upper side
      {{-4, -0.0}, {0, -2}},  // and the lower side
      {{0, 0}, {0, 0}},      {{4, 0}, {2, 0}}, {{0, 2}, {1, 1}},
  };
  for (const Case& c : cases) {
    const ComplexD r = complex_sqrt(c.z);
    EXPECT_NEAR(r.x, c.want.x, 1e-15) << c.z.x << " " << c.z.y;
    EXPECT_NEAR(r.y, c.want.y, 1e-15) << c.z.x << " " << c.z.y;
  }
}

TEST_F(ComplexMath, FixedSquareRootWithinSixteenBitAngle) {
  for (int16_t shift : {16, 24, 29}) {
    set_fixed_point_constants(arith.fixed, shift);
    const double one = arith.fixed.fixed_one_double;
    for (ComplexD z : POINTS) {
      // The squares of the parts must fit: below 2 in magnitude for fixed_shift 29.
      if (std::norm(to_cl(z)) >= std::ldexp(1.0, 31 - shift)) continue;
      const ComplexL zl{static_cast<int32_t>(z.x * one), static_cast<int32_t>(z.y * one)};
      const ComplexL r = fixed_complex_sqrt(zl, arith);
      const CL want = std::sqrt(CL(zl.x / one, zl.y / one));
      SCOPED_TRACE(testing::Message() << shift << ": " << z.x << " " << z.y);
      // The half-angle has 16 fraction bits and the sine and cosine are 16.16 values.
      const double tolerance = 1e-4 * static_cast<double>(std::abs(want)) + 4 / one;
      EXPECT_NEAR(r.x / one, static_cast<double>(want.real()), tolerance);
      EXPECT_NEAR(r.y / one, static_cast<double>(want.imag()), tolerance);
    }
    const ComplexL below = fixed_complex_sqrt({-(4 << (shift - 3)), 0}, arith);  // sqrt(-0.5)
    EXPECT_NEAR(below.y / one, std::sqrt(0.5), 1e-4);
    const ComplexL zero = fixed_complex_sqrt({0, 0}, arith);
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.y, 0);
  }
  EXPECT_EQ(arith.overflow, 0);
}

TEST_F(ComplexMath, InverseFunctionsArePrincipalWhereTheirFormulasAre) {
  for (ComplexD z : POINTS) {
    SCOPED_TRACE(testing::Message() << z.x << " " << z.y);
    const CL c = to_cl(z);
    EXPECT_TRUE(near(complex_asin(z), std::asin(c), 1e-12));
    EXPECT_TRUE(near(complex_asinh(z), std::asinh(c), 1e-12));
    EXPECT_TRUE(near(complex_atan(z, arith.overflow), std::atan(c), 1e-12));
    EXPECT_TRUE(near(complex_atanh(z, arith.overflow), std::atanh(c), 1e-12));
    // acos and acosh take the root of z^2 - 1 with the positive real part: the principal
    // value for Re z * Im z >= 0 (acos) and Re z >= 0 (acosh), its negative elsewhere.
    const CL acos_want = z.x * z.y >= 0 ? std::acos(c) : -std::acos(c);
    const CL acosh_want = z.x >= 0 ? std::acosh(c) : -std::acosh(c);
    EXPECT_TRUE(near(complex_acos(z), acos_want, 1e-12));
    EXPECT_TRUE(near(complex_acosh(z), acosh_want, 1e-12));
    // Whatever the branch, each is an inverse.
    EXPECT_TRUE(near(ComplexD{static_cast<double>(std::cos(to_cl(complex_acos(z))).real()),
                              static_cast<double>(std::cos(to_cl(complex_acos(z))).imag())},
                     c, 1e-12));
    EXPECT_TRUE(near(ComplexD{static_cast<double>(std::cosh(to_cl(complex_acosh(z))).real()),
                              static_cast<double>(std::cosh(to_cl(complex_acosh(z))).imag())},
                     c, 1e-12));
  }
}

TEST_F(ComplexMath, InverseFunctionSpecialValues) {
  struct Case {
    const char* what;
    ComplexD got;
    ComplexD want;
  };
  const double atanh2 = 0.5 * std::log(3.0);  // Re atanh 2
  const Case cases[] = {
      {"atanh(1) is left unchanged", complex_atanh({1, 0}, arith.overflow), {1, 0}},
      {"atanh(-1) is left unchanged", complex_atanh({-1, 0}, arith.overflow), {-1, 0}},
      {"atanh on the imaginary axis", complex_atanh({0, 2}, arith.overflow), {0, std::atan(2.0)}},
      {"atanh on the real segment",
       complex_atanh({0.5, 0}, arith.overflow),
       {0.5 * std::log(3.0), 0}},
      {"atanh beyond 1 from above", complex_atanh({2, 0}, arith.overflow), {atanh2, PI / 2}},
      {"atan(0)", complex_atan({0, 0}, arith.overflow), {0, 0}},
      {"atan of a real", complex_atan({3, 0}, arith.overflow), {std::atan(3.0), 0}},
      {"atan(2i) is i atanh(2)", complex_atan({0, 2}, arith.overflow), {-PI / 2, atanh2}},
      {"atan on the imaginary segment",
       complex_atan({0, 0.5}, arith.overflow),
       {0, 0.5 * std::log(3.0)}},
      // On the cut beyond 1 the root of 1 - z^2 is +i sqrt 3, which gives the value from below.
      {"asin beyond 1", complex_asin({2, 0}), {PI / 2, -std::log(2 + std::sqrt(3.0))}},
      {"asin(-1)", complex_asin({-1, 0}), {-PI / 2, 0}},
      {"acos(0)", complex_acos({0, 0}), {PI / 2, 0}},
      {"acos beyond 1", complex_acos({2, 0}), {0, -std::log(2 + std::sqrt(3.0))}},
      {"acosh(1)", complex_acosh({1, 0}), {0, 0}},
      {"asinh(i)", complex_asinh({0, 1}), {0, PI / 2}},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.got.x, c.want.x, 1e-7) << c.what;
    EXPECT_NEAR(c.got.y, c.want.y, 1e-7) << c.what;
  }
}

TEST_F(ComplexMath, RealSineCosineAndHyperbolicPairs) {
  for (double t : {0.0, 0.5, -0.5, 1.0, -2.5, 3.14159, 10.0, -100.0, 1e-8}) {
    const SinCosD sc = real_sincos(t);
    EXPECT_NEAR(sc.s, static_cast<double>(std::sin(static_cast<long double>(t))), 1e-15) << t;
    EXPECT_NEAR(sc.c, static_cast<double>(std::cos(static_cast<long double>(t))), 1e-15) << t;
    const SinhCoshD h = real_sinhcosh(t);
    const long double sh = std::sinh(static_cast<long double>(t));
    const long double ch = std::cosh(static_cast<long double>(t));
    EXPECT_NEAR(h.sh, static_cast<double>(sh), 1e-15 * static_cast<double>(ch)) << t;
    EXPECT_NEAR(h.ch, static_cast<double>(ch), 1e-15 * static_cast<double>(ch)) << t;
  }
  const SinhCoshD zero = real_sinhcosh(0);
  EXPECT_EQ(zero.sh, 0);
  EXPECT_EQ(zero.ch, 1);
}

}  // namespace
}  // namespace kal

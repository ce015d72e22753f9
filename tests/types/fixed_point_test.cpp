// Fixed-point multiply, divide, constants, conversions and the 16.16 trigonometric, hyperbolic
// and exponential routines, checked against exact 128-bit integers and long double.
#include "core/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <thread>

namespace kal {
namespace {

using i128 = __int128;

// Each operand is paired with every other and with itself, so 20 values and the ten shifts below
// give 4000 products. The values sit at edges: 46340 squared is 2147395600, just inside 31 bits,
// and 46341 squared is 2147488281, just outside.
constexpr int32_t OPERANDS[] = {0,           1,          -1,         3,           -3,
                                46340,       -46341,     65536,      -65536,      0x00FFFFFF,
                                1 << 24,     -(1 << 24), 0x12345678, -0x0FEDCBA9, 0x40000000,
                                -0x40000000, 0x7FFFFFFF, INT32_MIN,  0x7FFF0001,  -0x7FFF0001};
constexpr int SHIFTS[] = {0, 1, 15, 16, 23, 24, 28, 29, 31, 32};

// What an oracle demands of one operation. When overflow is true, value holds FIXED_OVERFLOW, so
// the tests compare result and flag without a special case.
struct Expected {
  int32_t value;
  bool overflow;
};

// floor(a * b / 2^n), overflowing outside the 32-bit range.
Expected oracle_arith_shift(int32_t a, int32_t b, int n) {
  const i128 p = static_cast<i128>(a) * b;
  // Division truncates, so a negative product is negated, rounded up and negated back to get the
  // floor. For -3 * 1 with n = 1: (3 + 2 - 1) / 2 = 2, giving -2. A nonnegative product needs no
  // correction.
  const i128 q = p >= 0 ? p / (i128{1} << n) : -((-p + (i128{1} << n) - 1) / (i128{1} << n));
  // INT32_MIN itself is a valid result here. The toward-zero and divide oracles reject it, since
  // they limit the magnitude to INT32_MAX.
  if (q > INT32_MAX || q < INT32_MIN) return {FIXED_OVERFLOW, true};
  return {static_cast<int32_t>(q), false};
}

// trunc(a * b / 2^n), overflowing when the magnitude needs 32 bits.
Expected oracle_toward_zero(int32_t a, int32_t b, int n) {
  const i128 p = static_cast<i128>(a) * b;
  const i128 q = p / (i128{1} << n);  // C++ division truncates toward zero
  if (q > INT32_MAX || q < -i128{INT32_MAX}) return {FIXED_OVERFLOW, true};
  return {static_cast<int32_t>(q), false};
}

// trunc(a * 2^n / b); b = 0 or a magnitude of 2^31 or more overflows.
Expected oracle_divide(int32_t a, int32_t b, int n) {
  // Zero has to be caught before the 128-bit division, which would be undefined.
  if (b == 0) return {FIXED_OVERFLOW, true};
  // The dividend is widened before the shift: INT32_MIN moved up by 32 bits is -2^63, well inside
  // 128 bits.
  const i128 q = (static_cast<i128>(a) << n) / b;
  if (q > INT32_MAX || q < -i128{INT32_MAX}) return {FIXED_OVERFLOW, true};
  return {static_cast<int32_t>(q), false};
}

// googletest builds a new fixture object for each test, so every test body starts with a newly
// constructed Arith.
class FixedPoint : public ::testing::Test {
 protected:
  Arith m;  // the arithmetic the operations are handed
};

TEST_F(FixedPoint, MultiplyMatchesExactProductInBothRoundings) {
  for (int32_t a : OPERANDS) {
    for (int32_t b : OPERANDS) {
      for (int n : SHIFTS) {
        SCOPED_TRACE(testing::Message() << a << " * " << b << " >> " << n);
        const Expected e1 = oracle_arith_shift(a, b, n);
        // The flag is cleared before each call, so the value read afterwards tells about this
        // product and not about an earlier one that overflowed.
        m.overflow = 0;
        EXPECT_EQ(fixed_multiply_arith_shift(a, b, n, m.overflow), e1.value);
        EXPECT_EQ(m.overflow, e1.overflow ? 1 : 0);

        const Expected e2 = oracle_toward_zero(a, b, n);
        m.overflow = 0;
        EXPECT_EQ(fixed_multiply_toward_zero(a, b, n, m.overflow), e2.value);
        EXPECT_EQ(m.overflow, e2.overflow ? 1 : 0);
      }
    }
  }
}

TEST_F(FixedPoint, MultiplyOverflowEdges) {
  struct Case {
    int32_t a, b;
    int n;
    int32_t arith;  // FIXED_OVERFLOW with the flag set where `arith_overflows`
    bool arith_overflows;
    int32_t toward_zero;
    bool toward_zero_overflows;
  };
  // The last row shows why the two roundings can differ by one for large values too: -(2^24 + 1)^2
  // / 2^24 is -(2^24 + 2 + 2^-24), which floors to -(2^24) - 3 and truncates to -(2^24) - 2. The
  // rows around 2^31 separate the asymmetric limit of the shift from the symmetric one of
  // truncation.
  constexpr Case CASES[] = {
      {0x7FFFFFFF, 0x7FFFFFFF, 24, FIXED_OVERFLOW, true, FIXED_OVERFLOW, true},
      {-0x7FFFFFFF, 0x7FFFFFFF, 24, FIXED_OVERFLOW, true, FIXED_OVERFLOW, true},  // not INT32_MIN
      {0x7FFFFFFF, 1 << 16, 16, INT32_MAX, false, INT32_MAX, false},           // exactly INT32_MAX
      {0x40000000, 2 << 16, 16, FIXED_OVERFLOW, true, FIXED_OVERFLOW, true},   // 2^31
      {INT32_MIN, 1 << 16, 16, INT32_MIN, false, FIXED_OVERFLOW, true},        // exactly INT32_MIN
      {-0x40000001, 2 << 16, 16, FIXED_OVERFLOW, true, FIXED_OVERFLOW, true},  // -2^31 - 2
      {INT32_MIN, INT32_MIN, 32, 1 << 30, false, 1 << 30, false},
      {INT32_MIN, INT32_MIN, 29, FIXED_OVERFLOW, true, FIXED_OVERFLOW, true},
      {-3, 1, 1, -2, false, -1, false},  // the rounding difference
      {-1, 1, 1, -1, false, 0, false},
      {-(1 << 24) - 1, (1 << 24) + 1, 24, -(1 << 24) - 3, false, -(1 << 24) - 2, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << c.a << " * " << c.b << " >> " << c.n);
    m.overflow = 0;
    EXPECT_EQ(fixed_multiply_arith_shift(c.a, c.b, c.n, m.overflow), c.arith);
    EXPECT_EQ(m.overflow, c.arith_overflows ? 1 : 0);
    m.overflow = 0;
    EXPECT_EQ(fixed_multiply_toward_zero(c.a, c.b, c.n, m.overflow), c.toward_zero);
    EXPECT_EQ(m.overflow, c.toward_zero_overflows ? 1 : 0);
  }
}

TEST_F(FixedPoint, MultiplyFollowsTheImagesRoundingSetting) {
  EXPECT_EQ(m.fixed.rounding, MultiplyRounding::ARITHMETIC_SHIFT);  // this platform's default
  // The exact quotient is -1.5: the arithmetic shift floors it to -2, and truncation below gives
  // -1.
  EXPECT_EQ(m.mul(-3, 1, 1), -2);
  m.fixed.rounding = MultiplyRounding::TOWARD_ZERO;
  EXPECT_EQ(m.mul(-3, 1, 1), -1);
  // Setting the constants comes after the change of rounding on purpose: it must supply the shift
  // that the two-argument mul uses and leave the rounding as chosen.
  set_fixed_point_constants(m.fixed, 16);
  EXPECT_EQ(m.fixed.rounding, MultiplyRounding::TOWARD_ZERO);  // left alone
  EXPECT_EQ(m.mul(-3, 1 << 15), -1);                           // -1.5 units with fixed_shift 16
}

TEST_F(FixedPoint, DivideMatchesExactQuotient) {
  constexpr int DIVIDE_SHIFTS[] = {0, 16, 24, 29, 32};
  for (int32_t a : OPERANDS) {
    for (int32_t b : OPERANDS) {
      for (int n : DIVIDE_SHIFTS) {
        SCOPED_TRACE(testing::Message() << a << " << " << n << " / " << b);
        const Expected e = oracle_divide(a, b, n);
        m.overflow = 0;
        EXPECT_EQ(m.div(a, b, n), e.value);
        EXPECT_EQ(m.overflow, e.overflow ? 1 : 0);
      }
    }
  }
}

TEST_F(FixedPoint, DivideOverflowEdges) {
  // A zero divisor overflows whatever the dividend is, 0 / 0 included.
  for (int32_t x : {0, 1, -1, INT32_MAX, INT32_MIN}) {
    m.overflow = 0;
    EXPECT_EQ(m.div(x, 0, 24), FIXED_OVERFLOW);
    EXPECT_EQ(m.overflow, 1);
  }
  m.overflow = 0;
  EXPECT_EQ(m.div(INT32_MAX, 1 << 16, 16), INT32_MAX);  // quotient exactly 2^31 - 1
  EXPECT_EQ(m.div(-INT32_MAX, 1 << 16, 16), -INT32_MAX);
  EXPECT_EQ(m.overflow, 0);
  EXPECT_EQ(m.div(INT32_MIN, 1 << 16, 16), FIXED_OVERFLOW);  // magnitude 2^31
  EXPECT_EQ(m.overflow, 1);
  m.overflow = 0;
  EXPECT_EQ(m.div(-7, 2, 0), -3);  // toward zero
  EXPECT_EQ(m.div(7, -2, 0), -3);
  // 2^32 / 3 is 1431655765.33, so the fraction is dropped and the result still fits in 31 bits.
  EXPECT_EQ(m.div(1, 3, 32), 1431655765);
  EXPECT_EQ(m.overflow, 0);
}

TEST_F(FixedPoint, DerivedConstants) {
  for (int16_t shift : {16, 24, 28, 29}) {
    FixedPointState s;
    set_fixed_point_constants(s, shift);
    EXPECT_EQ(s.fixed_shift, shift);
    EXPECT_EQ(s.shift_less_1, shift - 1);
    // At a shift of 16 this difference is 0, the smallest value the loop asks for.
    EXPECT_EQ(s.shift_less_16, shift - 16);
    EXPECT_EQ(s.shift_rest, 32 - shift);
    EXPECT_EQ(s.fixed_one, int64_t{1} << shift);
    EXPECT_EQ(s.fixed_one_double, std::ldexp(1.0, shift));
    EXPECT_EQ(s.fixed_one_recip, std::ldexp(1.0, -shift));
  }
}

TEST_F(FixedPoint, ConversionsRoundAwayFromZeroAndKeepNineDigits) {
  // With 24 fraction bits one unit is 2^-24 (1 / 16777216) and the range ends just below 128. That
  // makes 0.5 / 16777216 exactly half a unit, and puts 200 and -200 outside.
  set_fixed_point_constants(m.fixed, 24);
  EXPECT_EQ(to_fixed(1.5, m.fixed), 3 << 23);
  EXPECT_EQ(to_fixed(0.5 / 16777216.0, m.fixed), 1);
  EXPECT_EQ(to_fixed(-0.5 / 16777216.0, m.fixed), -1);
  EXPECT_EQ(to_fixed(-0.49 / 16777216.0, m.fixed), 0);
  EXPECT_EQ(to_fixed(-2.0, m.fixed), -(2 << 24));
  EXPECT_EQ(to_fixed(200.0, m.fixed), INT32_MAX);  // beyond 32 bits: saturated
  EXPECT_EQ(to_fixed(-200.0, m.fixed), INT32_MIN);
  EXPECT_EQ(to_fixed(std::nan(""), m.fixed), 0);
  // 2^-24 is 5.9604644775...e-08; the expected double is the one nearest to its nine-digit decimal
  // form, so an exact conversion would fail this equality.
  EXPECT_EQ(fixed_to_double(1, m.fixed), 5.96046448e-08);
  EXPECT_EQ(fixed_to_double(3 << 23, m.fixed), 1.5);
  EXPECT_EQ(fixed_to_double(0x12345678, m.fixed),
            18.2044444);  // 18.2044444084...: nine digits kept
}

// Units of 2^-16 between a 16.16 result and the exact value.
long double units_off(int32_t got, long double exact) {
  return std::fabs(got - exact * 65536);
}

TEST_F(FixedPoint, SinCosExactValues) {
  SinCosL r = fixed_sincos(0);
  EXPECT_EQ(r.s, 0);
  EXPECT_EQ(r.c, 65536);
  // pi/2 * 65536 is about 102943.7, so the argument is slightly above the true quarter turn. The
  // cosine may therefore be one unit off zero.
  r = fixed_sincos(102944);  // pi/2
  EXPECT_EQ(r.s, 65536);
  EXPECT_LE(std::abs(r.c), 1);
  r = fixed_sincos(-102944);
  EXPECT_EQ(r.s, -65536);
}

TEST_F(FixedPoint, SinCosWithinFourUnitsOverManyTurns) {
  // Every octant and sign; far beyond one turn the 2/pi constant still keeps the phase.
  for (int64_t t = -(int64_t{1} << 31) + 1; t < (int64_t{1} << 31); t += 3301597) {
    // The loop counts in 64 bits because a 32-bit counter would overflow on its final step past
    // INT32_MAX. The cast is lossless, as t stays within the 32-bit range inside the loop.
    const SinCosL r = fixed_sincos(static_cast<int32_t>(t));
    const long double a = t / 65536.0L;
    SCOPED_TRACE(t);
    EXPECT_LE(units_off(r.s, std::sin(a)), 4);
    EXPECT_LE(units_off(r.c, std::cos(a)), 4);
  }
  for (int32_t t = -500000; t <= 500000; t += 997) {
    const SinCosL r = fixed_sincos(t);
    const long double a = t / 65536.0L;
    SCOPED_TRACE(t);
    EXPECT_LE(units_off(r.s, std::sin(a)), 4);
    EXPECT_LE(units_off(r.c, std::cos(a)), 4);
    // These compare the routine with itself and allow no tolerance: sine must be exactly odd and
    // cosine exactly even.
    EXPECT_EQ(fixed_sincos(-t).s, -r.s);
    EXPECT_EQ(fixed_sincos(-t).c, r.c);
  }
}

TEST_F(FixedPoint, ExpWithinItsPrecision) {
  EXPECT_EQ(fixed_exp(0, m.overflow), 65536);
  // 681000 / 65536 is about 10.391, just under ln 32768 = 10.397, where e^t reaches 2^31 units and
  // no longer fits. The whole sweep must thus leave the flag clear.
  for (int32_t t = -681000; t <= 681000; t += 1013) {
    m.overflow = 0;
    const int32_t r = fixed_exp(t, m.overflow);
    const long double exact = std::exp(t / 65536.0L);
    SCOPED_TRACE(t);
    EXPECT_EQ(m.overflow, 0);
    // A 16-bit mantissa: about 15 significant bits, plus the last unit of 16.16.
    EXPECT_LE(units_off(r, exact), 2 + 5e-5L * exact * 65536);
  }
}

TEST_F(FixedPoint, ExpOverflowLimitIsOnTheMagnitude) {
  for (double t : {11.0, -11.0, 10.3975, -10.3975, 32767.0, -32768.0}) {
    m.overflow = 0;
    // On overflow fixed_exp gives 0, unlike multiply and divide, which give FIXED_OVERFLOW. A
    // caller has to look at the flag to tell this from a tiny result.
    EXPECT_EQ(fixed_exp(static_cast<int32_t>(t * 65536), m.overflow), 0) << t;
    EXPECT_EQ(m.overflow, 1) << t;
  }
  for (double t : {10.39, -10.39}) {
    m.overflow = 0;
    const int32_t r = fixed_exp(static_cast<int32_t>(t * 65536), m.overflow);
    EXPECT_EQ(m.overflow, 0) << t;
    EXPECT_NEAR(r / 65536.0, std::exp(t), std::exp(t) * 5e-5 + 2 / 65536.0) << t;
  }
}

TEST_F(FixedPoint, SinhCoshWithinTheirPrecision) {
  const SinhCoshL zero = fixed_sinhcosh(0, m.overflow);
  EXPECT_EQ(zero.sh, 0);
  EXPECT_EQ(zero.ch, 65536);
  // The sweep reaches about 10.986, past the limit of fixed_exp, because cosh is near half of e^t
  // and fits up to about 11.09.
  for (int32_t t = -720000; t <= 720000; t += 1009) {
    m.overflow = 0;
    const SinhCoshL r = fixed_sinhcosh(t, m.overflow);
    const long double a = t / 65536.0L;
    SCOPED_TRACE(t);
    EXPECT_EQ(m.overflow, 0);
    // The error of sinh is also measured against cosh: near zero sinh vanishes, while cosh keeps
    // the allowance at 2 + 3.28 units or more.
    const long double tolerance = 2 + 5e-5L * std::cosh(a) * 65536;
    EXPECT_LE(units_off(r.sh, std::sinh(a)), tolerance);
    EXPECT_LE(units_off(r.ch, std::cosh(a)), tolerance);
  }
}

TEST_F(FixedPoint, SinhCoshSaturateBeyondThirtyTwoBits) {
  m.overflow = 0;
  SinhCoshL r = fixed_sinhcosh(11 << 16, m.overflow);  // cosh 11 is about 29937: still fits
  EXPECT_EQ(m.overflow, 0);
  EXPECT_NEAR(r.ch / 65536.0, std::cosh(11.0), 2.0);
  // cosh 12 is about 81377, beyond the 32767 that 16.16 can hold.
  r = fixed_sinhcosh(12 << 16, m.overflow);
  EXPECT_EQ(m.overflow, 1);
  EXPECT_EQ(r.ch, FIXED_OVERFLOW);
  EXPECT_EQ(r.sh, FIXED_OVERFLOW);
  m.overflow = 0;
  r = fixed_sinhcosh(INT32_MIN, m.overflow);
  EXPECT_EQ(m.overflow, 1);
  EXPECT_EQ(r.ch, FIXED_OVERFLOW);
  // The saturated sinh keeps the sign of its argument; cosh is positive on both sides.
  EXPECT_EQ(r.sh, -FIXED_OVERFLOW);
}

TEST_F(FixedPoint, OverflowFlagBelongsToEachThread) {
  // -1 is neither flag value, so the check fails if the worker does not store its result.
  int16_t seen_in_thread = -1;
  std::thread worker([&] {
    Arith own;
    fixed_multiply_arith_shift(INT32_MAX, INT32_MAX, 0, own.overflow);
    seen_in_thread = own.overflow;
  });
  // Joining first makes the worker's write to seen_in_thread visible here and free of a data race.
  worker.join();
  EXPECT_EQ(seen_in_thread, 1);
  EXPECT_EQ(m.overflow, 0);
}

}  // namespace
}  // namespace kal

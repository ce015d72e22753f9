// Software floating point: the MPValue format, conversions, and truncating arithmetic checked
// against MPFR at 32 bits rounding toward zero.
#include "core/soft_float.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "core/fixed_point.h"

namespace kal {
namespace {

// Each test that loops over this list uses it singly or in pairs. 1.0, 3.0, 65536.0 and 4294967295
// (2^32 - 1) fit a 32-bit mantissa exactly, while 0.1 and 1.0 / 3 lose bits. 2.5e-310 is a
// subnormal double. There is no 0 here, so dividing any pair is defined.
constexpr double VALUES[] = {1.0,         -1.0,          0.1,        -0.3,     3.0,
                             1e-5,        -2.5e7,        123456.789, 1.0 / 3,  -7.0 / 9,
                             4294967295., 0.99999999977, -1e300,     2.5e-310, 65536.0};

// The exact result of op rounded toward zero to a 32-bit mantissa, as a double.
double mpfr_truncated(double a, double b,
                      int (*op)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t)) {
  // The operands get 64 bits, enough to hold any double's 53 exactly, so the only rounding before
  // the final conversion is the one op does into the 32-bit r.
  mpfr_t x, y, r;
  // The argument list is variadic and ends at the null mpfr_ptr.
  mpfr_inits2(32, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_inits2(64, x, y, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, a, MPFR_RNDN);
  mpfr_set_d(y, b, MPFR_RNDN);
  op(r, x, y, MPFR_RNDZ);
  const double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(x, y, r, static_cast<mpfr_ptr>(nullptr));
  return d;
}

// A double that is exactly representable as an MPValue: its mantissa cut to 32 bits.
double representable(double d) {
  int16_t overflow = 0;
  return mp_to_double(mp_from_double(d, overflow));
}

class SoftFloat : public ::testing::Test {
 protected:
  int16_t overflow = 0;  // the indication the operations are handed
};

// The exponent is biased by 0x3FFF with the sign in bit 15, and the mantissa keeps its leading 1.
// So -2.5 = -1.25 * 2^1 has exponent 0x4000 plus the sign bit, and mantissa 1.25 * 2^31 =
// 0xA0000000.
TEST_F(SoftFloat, Format) {
  const MPValue one = mp_from_double(1.0, overflow);
  EXPECT_EQ(one.exp, 0x3FFF);
  EXPECT_EQ(one.mant, 0x80000000u);
  const MPValue minus = mp_from_double(-2.5, overflow);
  EXPECT_EQ(minus.exp, 0x8000 | 0x4000);
  EXPECT_EQ(minus.mant, 0xA0000000u);
  const MPValue zero = mp_from_double(0.0, overflow);
  EXPECT_EQ(zero.exp, 0);
  EXPECT_EQ(zero.mant, 0u);
  EXPECT_EQ(mp_from_double(-0.0, overflow).exp, 0);  // zero is all bits 0
  // The top 31 fraction bits are kept; lower ones are cut, not rounded.
  const MPValue cut = mp_from_double(1.0 + std::ldexp(1.0, -31) + std::ldexp(1.0, -32), overflow);
  // 2^-31 is the last mantissa bit and 2^-32 half of it. Rounding the tie to even would have given
  // 0x80000002.
  EXPECT_EQ(cut.mant, 0x80000001u);
  const MPValue tiny = mp_from_double(std::ldexp(1.0, -1070), overflow);  // a subnormal double
  EXPECT_EQ(tiny.exp, 16383 - 1070);
  EXPECT_EQ(tiny.mant, 0x80000000u);
  EXPECT_EQ(overflow, 0);
}

TEST_F(SoftFloat, DoubleConversionsRoundTripThirtyTwoBits) {
  for (double d : VALUES) {
    const double r = representable(d);
    // Adding 0.0 turns mpfr_add into a plain cut to 32 bits.
    EXPECT_EQ(r, mpfr_truncated(d, 0.0, mpfr_add)) << d;
    EXPECT_EQ(mp_to_double(mp_from_double(r, overflow)), r) << d;
  }
}

TEST_F(SoftFloat, NonFiniteDoublesSetOverflow) {
  const MPValue inf = mp_from_double(-INFINITY, overflow);
  EXPECT_EQ(overflow, 1);
  EXPECT_TRUE(mp_is_negative(inf));
  EXPECT_EQ(inf.exp & 0x7FFF, 0x7FFF);
  // Without this reset the NaN check below would pass on the indication left by the infinity.
  overflow = 0;
  EXPECT_TRUE(mp_is_zero(mp_from_double(std::nan(""), overflow)));
  EXPECT_EQ(overflow, 1);
}

TEST_F(SoftFloat, ArithmeticTruncatesExactResults) {
  struct Op {
    const char* name;
    MPValue (*mp)(MPValue, MPValue, int16_t&);
    int (*mpfr)(mpfr_ptr, mpfr_srcptr, mpfr_srcptr, mpfr_rnd_t);
  };
  const Op ops[] = {{"add", mp_add, mpfr_add},
                    {"sub", mp_sub, mpfr_sub},
                    {"mul", mp_mul, mpfr_mul},
                    {"div", mp_div, mpfr_div}};
  for (const Op& op : ops) {
    for (double a0 : VALUES) {
      for (double b0 : VALUES) {
        // Both sides must start from the same operands. With the uncut doubles, MPFR would also
        // see the bits that MPValue drops.
        const double a = representable(a0);
        const double b = representable(b0);
        const double want = mpfr_truncated(a, b, op.mpfr);
        // Results beyond the double range, or so near its lower end that the conversion could lose
        // bits, can't be compared. A 0 is kept: it comes from a - a and from products such as
        // 2.5e-310 squared, which are 0 as a double on both sides.
        if (!std::isfinite(want) || (want != 0 && std::fabs(want) < 1e-300)) continue;
        overflow = 0;
        EXPECT_EQ(
            mp_to_double(op.mp(mp_from_double(a, overflow), mp_from_double(b, overflow), overflow)),
            want)
            << a << " " << op.name << " " << b;
        EXPECT_EQ(overflow, 0);
      }
    }
  }
  // Cancellation and a subtrahend far below the last bit.
  const MPValue one = MP_ONE;
  EXPECT_TRUE(mp_is_zero(mp_sub(one, one, overflow)));
  // Truncating the exact result, just under 1, gives the next lower 32-bit value. The tiny
  // subtrahend can't simply be dropped, while in the addition below it vanishes.
  EXPECT_EQ(mp_to_double(mp_sub(one, mp_from_double(1e-30, overflow), overflow)),
            1.0 - std::ldexp(1.0, -32));
  EXPECT_EQ(mp_to_double(mp_add(one, mp_from_double(1e-30, overflow), overflow)), 1.0);
}

TEST_F(SoftFloat, RangeEdges) {
  const MPValue huge = {0x7FFE, 0x80000000u};
  // The factors are 2^16383 each, so the product is past the largest exponent. It saturates to
  // exponent 0x7FFF with all mantissa bits set.
  const MPValue r = mp_mul(huge, huge, overflow);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(r.exp, 0x7FFF);
  EXPECT_EQ(r.mant, 0xFFFFFFFFu);
  overflow = 0;
  const MPValue small = {1, 0x80000000u};
  EXPECT_TRUE(mp_is_zero(mp_mul(small, small, overflow)));  // below the range: 0
  EXPECT_EQ(overflow, 0);
  // Division by zero sets the indication and keeps the dividend's sign.
  const MPValue q = mp_div(mp_from_double(-3, overflow), MPValue{}, overflow);
  EXPECT_EQ(overflow, 1);
  EXPECT_TRUE(mp_is_negative(q));
}

TEST_F(SoftFloat, Compare) {
  for (double a0 : VALUES) {
    for (double b0 : VALUES) {
      const double a = representable(a0);
      const double b = representable(b0);
      const int want = a < b ? -1 : (a > b ? 1 : 0);
      EXPECT_EQ(mp_compare(mp_from_double(a, overflow), mp_from_double(b, overflow)), want)
          << a << " " << b;
    }
  }
  // Negating zero must not make it compare as less than zero.
  EXPECT_EQ(mp_compare(MPValue{}, mp_negate(MPValue{})), 0);
}

TEST_F(SoftFloat, FixedPointConversions) {
  struct Case {
    int32_t v;
    int shift;
  };
  // The shift is the number of fraction bits: 1 << 24 at 24 is 1.0. Any int32_t fits the 32-bit
  // mantissa, even INT32_MIN with its magnitude of 2^31, so both directions are exact.
  const Case cases[] = {{1 << 24, 24}, {-3, 16}, {INT32_MIN, 29}, {INT32_MAX, 16}, {0, 24}};
  for (const Case& c : cases) {
    const MPValue m = mp_from_fixed(c.v, c.shift, overflow);
    EXPECT_EQ(mp_to_double(m), std::ldexp(static_cast<double>(c.v), -c.shift));  // exact
    EXPECT_EQ(mp_to_fixed(m, c.shift, overflow), c.v);
  }
  EXPECT_EQ(mp_to_fixed(mp_from_double(-1.75, overflow), 16, overflow), -(7 << 14));
  EXPECT_EQ(mp_to_fixed(mp_from_double(1.0 / 3, overflow), 16, overflow), 21845);  // truncated
  EXPECT_EQ(overflow, 0);
  // 200 * 2^24 = 3355443200 is above INT32_MAX, so the result is clamped and the indication set.
  EXPECT_EQ(mp_to_fixed(mp_from_double(200.0, overflow), 24, overflow), INT32_MAX);
  EXPECT_EQ(overflow, 1);
}

}  // namespace
}  // namespace kal

// Software floating-point arithmetic on MPValue numbers: conversions, add, subtract, multiply,
// divide and compare, all truncating.
#include "core/soft_float.h"

#include <bit>
#include <cmath>
#include <utility>

#include "core/fixed_point.h"

namespace kal {
namespace {

// Computes with numbers that hold a sign bit and a 15-bit biased exponent in one word, and a
// 32-bit mantissa whose top bit is set unless the value is zero. Add, multiply and divide work out
// a wide mantissa and an unbounded exponent, which normalise shifts into place and make_value
// brings into range. Results too large become the largest value and raise the overflow flag, which
// is never cleared here, so a caller can collect it over several calls.
constexpr int32_t MP_MAX_EXP = 0x7FFF;
constexpr int DOUBLE_TO_MP_EXP = 15360;  // 16383 - 1023

MPValue mp_largest(bool negative) {
  return {static_cast<uint16_t>(MP_MAX_EXP | (negative ? MP_SIGN : 0)), 0xFFFFFFFFu};
}

int32_t exponent_of(MPValue v) {
  return v.exp & MP_MAX_EXP;
}

// A normalised mantissa (bit 31 set) and an unbounded exponent, put into range.
MPValue make_value(bool negative, int64_t exponent, uint32_t mant, int16_t& overflow) {
  // Too small a result becomes zero without raising overflow.
  if (mant == 0 || exponent < 1) return {};
  if (exponent > MP_MAX_EXP) {
    overflow = 1;
    return mp_largest(negative);
  }
  return {static_cast<uint16_t>(exponent | (negative ? MP_SIGN : 0)), mant};
}

// Normalises a 64-bit mantissa m standing for m / 2^62 * 2^(exponent - bias).
MPValue normalise(bool negative, int64_t exponent, uint64_t m, int16_t& overflow) {
  if (m == 0) return {};
  const int top = 63 - std::countl_zero(m);
  // Bit 62 stands for one, so a top bit elsewhere corrects the exponent. For 1.5 * 1.5 the product
  // is 0x9000000000000000: top is 63, the exponent rises by one and the mantissa becomes
  // 0x90000000, giving 1.125 * 2.
  exponent += top - 62;
  const uint32_t mant = static_cast<uint32_t>(top >= 31 ? m >> (top - 31) : m << (31 - top));
  return make_value(negative, exponent, mant, overflow);
}

}  // namespace

MPValue mp_from_double(double d, int16_t& overflow) {
  if (std::isnan(d)) {
    overflow = 1;
    return {};
  }
  const bool negative = std::signbit(d);
  if (std::isinf(d)) {
    overflow = 1;
    return mp_largest(negative);
  }
  if (d == 0) return {};
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased != 0) {
    // The double's leading one is implied and has to be put in; of its 52 fraction bits the upper
    // 31 fit and the lower 21 are cut.
    const uint32_t mant = 0x80000000u | static_cast<uint32_t>((bits >> 21) & 0x7FFFFFFF);
    return make_value(negative, biased + DOUBLE_TO_MP_EXP, mant, overflow);
  }
  int e2 = 0;  // subnormal: |d| = f * 2^e2 with 0.5 <= f < 1
  const double f = std::frexp(std::fabs(d), &e2);
  // f is at least one half, so the scaled mantissa has bit 31 set, and the exponent is one less
  // than e2.
  return make_value(negative, int64_t{e2} - 1 + MP_BIAS, static_cast<uint32_t>(std::ldexp(f, 32)),
                    overflow);
}

double mp_to_double(MPValue v) {
  if (mp_is_zero(v)) return 0.0;
  const double m = std::ldexp(static_cast<double>(v.mant), exponent_of(v) - MP_BIAS - 31);
  return mp_is_negative(v) ? -m : m;
}

MPValue mp_from_fixed(int32_t v, int shift, int16_t& overflow) {
  if (v == 0) return {};
  const uint32_t mag = fixed_magnitude(v);
  const int lead = std::countl_zero(mag);
  // Example: v = 3 with shift 1 means 1.5; lead is 30, so the exponent is the bias and the
  // mantissa 0xC0000000.
  return make_value(v < 0, int64_t{MP_BIAS} + (31 - lead) - shift, mag << lead, overflow);
}

int32_t mp_to_fixed(MPValue v, int shift, int16_t& overflow) {
  if (mp_is_zero(v)) return 0;
  // |v| * 2^shift = mant * 2^(exponent - bias - 31 + shift)
  const int64_t up = int64_t{exponent_of(v)} - MP_BIAS - 31 + shift;
  const bool negative = mp_is_negative(v);
  // All 32 bits would be shifted out; returning here also keeps the shift below within 0 to 31.
  if (up <= -32) return 0;
  if (up >= 1) {
    overflow = 1;
    return negative ? INT32_MIN : INT32_MAX;
  }
  const uint32_t mag = v.mant >> -up;
  if (mag > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
    overflow = 1;
    return negative ? INT32_MIN : INT32_MAX;
  }
  return negative ? static_cast<int32_t>(0u - mag) : static_cast<int32_t>(mag);
}

MPValue mp_add(MPValue a, MPValue b, int16_t& overflow) {
  if (mp_is_zero(a)) return b;
  if (mp_is_zero(b)) return a;
  // Puts the larger magnitude in a, so the difference cannot go below zero and the result takes
  // the sign of a.
  if (exponent_of(a) < exponent_of(b) || (exponent_of(a) == exponent_of(b) && a.mant < b.mant))
    std::swap(a, b);
  // |a| >= |b|; both mantissas with 31 guard bits, as m / 2^62.
  const uint64_t big = static_cast<uint64_t>(a.mant) << 31;
  const int gap = exponent_of(a) - exponent_of(b);
  const uint64_t b_wide = static_cast<uint64_t>(b.mant) << 31;
  uint64_t small = gap >= 63 ? 0 : b_wide >> gap;
  const bool same_sign = mp_is_negative(a) == mp_is_negative(b);
  if (same_sign) return normalise(mp_is_negative(a), exponent_of(a), big + small, overflow);
  // Bits of b shifted out would make the difference too large; taking one more unit off keeps
  // the truncated result exact (the lost part is never a whole unit).
  if (gap >= 63 || (small << gap) != b_wide) ++small;
  return normalise(mp_is_negative(a), exponent_of(a), big - small, overflow);
}

MPValue mp_sub(MPValue a, MPValue b, int16_t& overflow) {
  return mp_add(a, mp_negate(b), overflow);
}

MPValue mp_mul(MPValue a, MPValue b, int16_t& overflow) {
  if (mp_is_zero(a) || mp_is_zero(b)) return {};
  const uint64_t p = static_cast<uint64_t>(a.mant) * b.mant;  // as p / 2^62
  return normalise(mp_is_negative(a) != mp_is_negative(b),
                   int64_t{exponent_of(a)} + exponent_of(b) - MP_BIAS, p, overflow);
}

MPValue mp_div(MPValue a, MPValue b, int16_t& overflow) {
  const bool negative = mp_is_negative(a) != mp_is_negative(b);
  if (mp_is_zero(b)) {
    overflow = 1;
    // x / 0 saturates with the sign of x and 0 / 0 gives zero; both raise overflow.
    return mp_is_zero(a) ? MPValue{} : mp_largest(mp_is_negative(a));
  }
  if (mp_is_zero(a)) return {};
  const uint64_t q = (static_cast<uint64_t>(a.mant) << 32) / b.mant;  // as q / 2^32
  // The 30 makes up for q having its one at bit 32 instead of 62: for 1 / 1, q is 2^32, normalise
  // takes off 30 and the exponent is the bias again.
  return normalise(negative, int64_t{exponent_of(a)} - exponent_of(b) + MP_BIAS + 30, q, overflow);
}

int mp_compare(MPValue a, MPValue b) {
  // A zero counts as not negative whatever its sign bit, so it compares above every negative
  // value.
  const bool na = mp_is_negative(a) && !mp_is_zero(a);
  const bool nb = mp_is_negative(b) && !mp_is_zero(b);
  if (mp_is_zero(a) && mp_is_zero(b)) return 0;
  if (na != nb) return na ? -1 : 1;
  int order = 0;  // of the magnitudes
  if (mp_is_zero(a)) {
    order = -1;
  } else if (mp_is_zero(b)) {
    order = 1;
  } else if (exponent_of(a) != exponent_of(b)) {
    order = exponent_of(a) < exponent_of(b) ? -1 : 1;
  } else if (a.mant != b.mant) {
    order = a.mant < b.mant ? -1 : 1;
  }
  return na ? -order : order;
}

MPComplex mp_from_complex(double x, double y, int16_t& overflow) {
  return {mp_from_double(x, overflow), mp_from_double(y, overflow)};
}

}  // namespace kal

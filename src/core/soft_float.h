// Software floating point for machines without a coprocessor: a 16-bit sign and exponent word
// and a 32-bit mantissa with an explicit leading 1; the arithmetic truncates.
#pragma once
#include <cstdint>

namespace kal {

// value = (-1)^sign * mant / 2^31 * 2^(exponent - 16383); zero is all bits 0. The exponent
// field of a nonzero value is 1 to 0x7FFF.
struct MPValue {
  uint16_t exp = 0;   // bit 15 the sign, bits 0 to 14 the biased exponent
  uint32_t mant = 0;  // bit 31 set for every nonzero value
};

struct MPComplex {
  MPValue x;
  MPValue y;
};

inline constexpr uint16_t MP_BIAS = 16383;
inline constexpr uint16_t MP_SIGN = 0x8000;
inline constexpr MPValue MP_ONE = {MP_BIAS, 0x80000000u};

inline bool mp_is_zero(MPValue v) {
  return v.mant == 0;
}
inline bool mp_is_negative(MPValue v) {
  return (v.exp & MP_SIGN) != 0;
}
inline MPValue mp_negate(MPValue v) {
  if (v.mant != 0) v.exp ^= MP_SIGN;
  return v;
}
inline MPValue mp_abs(MPValue v) {
  v.exp &= static_cast<uint16_t>(~MP_SIGN);
  return v;
}

// From a double: the top 31 fraction bits are kept. An infinity becomes the largest value of its
// sign and NaN becomes 0, both setting `overflow`.
MPValue mp_from_double(double d, int16_t& overflow);
double mp_to_double(MPValue v);

// From and to fixed point with `shift` fraction bits; a value beyond 32 bits saturates and sets
// `overflow`.
MPValue mp_from_fixed(int32_t v, int shift, int16_t& overflow);
int32_t mp_to_fixed(MPValue v, int shift, int16_t& overflow);

// Results beyond the exponent range saturate and set `overflow`; results below it are 0.
// Division by 0 gives the largest value of the dividend's sign and sets `overflow`.
MPValue mp_add(MPValue a, MPValue b, int16_t& overflow);
MPValue mp_sub(MPValue a, MPValue b, int16_t& overflow);
MPValue mp_mul(MPValue a, MPValue b, int16_t& overflow);
MPValue mp_div(MPValue a, MPValue b, int16_t& overflow);

// -1, 0 or 1 as a is below, equal to or above b.
int mp_compare(MPValue a, MPValue b);

MPComplex mp_from_complex(double x, double y, int16_t& overflow);

}  // namespace kal

// Fixed-point numbers: 32-bit values with fixed_shift fraction bits, their multiply and divide
// with the overflow rule, the derived constants, and the 16.16 trigonometric and exponential.
#pragma once
#include <cassert>
#include <cstdint>

namespace kal {

// Set by any operation whose result does not fit (and by the floating-point exception handler);
// cleared before each pixel. A set flag ends the current orbit as an escape.
inline thread_local int16_t overflow_flag = 0;

// The value every overflowing multiply or divide returns, whatever the sign of the result.
inline constexpr int32_t FIXED_OVERFLOW = 0x7FFFFFFF;

// How fixed_multiply rounds: 386-class processors shift the signed product (toward minus
// infinity); older ones shift the magnitude and apply the sign afterwards (toward zero).
enum class MultiplyRounding : uint8_t { ARITHMETIC_SHIFT, TOWARD_ZERO };

// The per-image fixed-point settings: written before a calculation, only read while it runs.
struct FixedPointState {
  int16_t fixed_shift = 24;
  int16_t shift_less_1 = 23;  // turns x*y into 2*x*y
  int16_t shift_less_16 = 8;  // from fixed_shift fraction bits to 16
  int16_t shift_rest = 8;     // 32 - fixed_shift: a 16.16 by 16.16 product to fixed_shift bits
  int32_t fixed_one = 1 << 24;
  double fixed_one_double = 16777216.0;
  double fixed_one_recip = 1.0 / 16777216.0;
  MultiplyRounding rounding = MultiplyRounding::ARITHMETIC_SHIFT;
};

// Sets fixed_shift (16 to 30) and the values derived from it; the rounding is left as it is.
void set_fixed_point_constants(FixedPointState& state, int16_t fixed_shift);

inline FixedPointState fixed_point;

// Sets overflow_flag and returns FIXED_OVERFLOW.
[[gnu::cold]] int32_t fixed_overflow();

inline uint32_t fixed_magnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// 32-bit sum and difference without an overflow check (they wrap around).
inline int32_t fixed_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t fixed_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t fixed_negate(int32_t a) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// (a * b) >> n of the signed 64-bit product.
inline int32_t fixed_multiply_arith_shift(int32_t a, int32_t b, int n) {
  assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
  const int64_t p = (static_cast<int64_t>(a) * b) >> n;
  if (p != static_cast<int32_t>(p)) return fixed_overflow();
  return static_cast<int32_t>(p);
}

// (|a| * |b|) >> n with the sign applied afterwards; the magnitude must fit in 31 bits.
inline int32_t fixed_multiply_toward_zero(int32_t a, int32_t b, int n) {
  assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
  const uint64_t p = (static_cast<uint64_t>(fixed_magnitude(a)) * fixed_magnitude(b)) >> n;
  if (p > 0x7FFFFFFFu) return fixed_overflow();
  const int32_t r = static_cast<int32_t>(p);
  return (a < 0) != (b < 0) ? -r : r;
}

// The product shifted right by n bits, rounded as the image's setting says.
inline int32_t fixed_multiply(int32_t a, int32_t b, int n) {
  if (fixed_point.rounding == MultiplyRounding::ARITHMETIC_SHIFT)
    return fixed_multiply_arith_shift(a, b, n);
  return fixed_multiply_toward_zero(a, b, n);
}

inline int32_t fixed_multiply(int32_t a, int32_t b) {
  return fixed_multiply(a, b, fixed_point.fixed_shift);
}

// (a * 2^n) / b truncated toward zero; b = 0 or a quotient of 2^31 or more overflows.
inline int32_t fixed_divide(int32_t a, int32_t b, int n) {
  assert(n >= 0 && n <= 32 && "fixed_divide shift out of range");
  const uint64_t divisor = fixed_magnitude(b);
  const uint64_t dividend = static_cast<uint64_t>(fixed_magnitude(a)) << n;
  if (divisor == 0 || (dividend >> 32) >= divisor) return fixed_overflow();
  const uint64_t q = dividend / divisor;
  if (q & 0x80000000u) return fixed_overflow();
  const int32_t r = static_cast<int32_t>(q);
  return (a < 0) != (b < 0) ? -r : r;
}

inline int32_t fixed_divide(int32_t a, int32_t b) {
  return fixed_divide(a, b, fixed_point.fixed_shift);
}

// Sine and cosine, hyperbolic sine and cosine: 16 fraction bits in and out.
struct SinCosL {
  int32_t s = 0;
  int32_t c = 0;
};
struct SinhCoshL {
  int32_t sh = 0;
  int32_t ch = 0;
};

SinCosL fixed_sincos(int32_t t);

// Results that do not fit in 32 bits (|t| above about 11.09) are FIXED_OVERFLOW, sinh with the
// sign of t, and set overflow_flag.
SinhCoshL fixed_sinhcosh(int32_t t);

// e^t; |t| >= 15 ln 2 (about 10.397) gives 0 and sets overflow_flag.
int32_t fixed_exp(int32_t t);

// d * fixed_one rounded half away from zero; values beyond 32 bits saturate, NaN gives 0.
int32_t to_fixed(double d);

// l / fixed_one kept to 9 significant digits.
double fixed_to_double(int32_t l);

}  // namespace kal

// Fixed-point numbers: 32-bit values with fixed_shift fraction bits, their multiply and divide
// with the overflow rule, the derived constants, the per-thread arithmetic record, and the 16.16
// trigonometric and exponential.
#pragma once
#include <cassert>
#include <cstdint>

namespace kal {

// An operation whose result does not fit sets the overflow indication it is handed (an
// `int16_t&`, usually the `overflow` of the thread's Arith); it is cleared before each pixel and
// a set indication ends the current orbit as an escape.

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

// A double to 32 bits, truncated toward zero, the ends saturating; a NaN gives `if_nan`. Every
// conversion of a double to a 32-bit integer goes through here.
constexpr int32_t saturate_to_int32(double v, int32_t if_nan = 0) {
  if (v != v) return if_nan;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The same to 16 bits and to 64 bits.
constexpr int16_t saturate_to_int16(double v, int16_t if_nan = 0) {
  if (v != v) return if_nan;
  if (v >= 32767.0) return INT16_MAX;
  if (v <= -32768.0) return INT16_MIN;
  return static_cast<int16_t>(v);
}
constexpr int64_t saturate_to_int64(double v, int64_t if_nan = 0) {
  if (v != v) return if_nan;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Sets `overflow` and returns FIXED_OVERFLOW.
[[gnu::cold]] int32_t fixed_overflow(int16_t& overflow);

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
inline int32_t fixed_multiply_arith_shift(int32_t a, int32_t b, int n, int16_t& overflow) {
  assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
  const int64_t p = (static_cast<int64_t>(a) * b) >> n;
  if (p != static_cast<int32_t>(p)) return fixed_overflow(overflow);
  return static_cast<int32_t>(p);
}

// (|a| * |b|) >> n with the sign applied afterwards; the magnitude must fit in 31 bits.
inline int32_t fixed_multiply_toward_zero(int32_t a, int32_t b, int n, int16_t& overflow) {
  assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
  const uint64_t p = (static_cast<uint64_t>(fixed_magnitude(a)) * fixed_magnitude(b)) >> n;
  if (p > 0x7FFFFFFFu) return fixed_overflow(overflow);
  const int32_t r = static_cast<int32_t>(p);
  return (a < 0) != (b < 0) ? -r : r;
}

// The product shifted right by n bits, rounded as `rounding` says.
inline int32_t fixed_multiply(int32_t a, int32_t b, int n, MultiplyRounding rounding,
                              int16_t& overflow) {
  if (rounding == MultiplyRounding::ARITHMETIC_SHIFT)
    return fixed_multiply_arith_shift(a, b, n, overflow);
  return fixed_multiply_toward_zero(a, b, n, overflow);
}

// (a * 2^n) / b truncated toward zero; b = 0 or a quotient of 2^31 or more overflows.
inline int32_t fixed_divide(int32_t a, int32_t b, int n, int16_t& overflow) {
  assert(n >= 0 && n <= 32 && "fixed_divide shift out of range");
  const uint64_t divisor = fixed_magnitude(b);
  const uint64_t dividend = static_cast<uint64_t>(fixed_magnitude(a)) << n;
  if (divisor == 0 || (dividend >> 32) >= divisor) return fixed_overflow(overflow);
  const uint64_t q = dividend / divisor;
  if (q & 0x80000000u) return fixed_overflow(overflow);
  const int32_t r = static_cast<int32_t>(q);
  return (a < 0) != (b < 0) ? -r : r;
}

// The arithmetic of one thread: the image's fixed-point scale (copied from the image's context
// before the thread computes its pixels) and the overflow indication its operations set.
// Compatibility switches of an image that change results of the complex functions and of the
// function table; set from the image description before a calculation.
struct MathCompatibility {
  int16_t image_release = 2000;  // the release that made the image
  bool old_formula = false;      // 0^b is 1 (images of formula types before release 1900)
};

struct Arith {
  FixedPointState fixed;
  MathCompatibility compat;
  int16_t overflow = 0;

  // Products and quotients with the image's fixed_shift fraction bits, or n bits.
  int32_t mul(int32_t a, int32_t b) { return mul(a, b, fixed.fixed_shift); }
  int32_t mul(int32_t a, int32_t b, int n) {
    return fixed_multiply(a, b, n, fixed.rounding, overflow);
  }
  int32_t div(int32_t a, int32_t b) { return fixed_divide(a, b, fixed.fixed_shift, overflow); }
  int32_t div(int32_t a, int32_t b, int n) { return fixed_divide(a, b, n, overflow); }

  bool overflowed() const { return overflow != 0; }
  void clear_overflow() { overflow = 0; }
};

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
// sign of t, and set `overflow`.
SinhCoshL fixed_sinhcosh(int32_t t, int16_t& overflow);

// e^t; |t| >= 15 ln 2 (about 10.397) gives 0 and sets `overflow`.
int32_t fixed_exp(int32_t t, int16_t& overflow);

// d * fixed_one rounded half away from zero; values beyond 32 bits saturate, NaN gives 0.
int32_t to_fixed(double d, const FixedPointState& fp);

// l / fixed_one kept to 9 significant digits.
double fixed_to_double(int32_t l, const FixedPointState& fp);

}  // namespace kal

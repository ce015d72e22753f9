// Fixed-point constants, overflow, conversions, and the 16.16 sine, cosine, hyperbolic and
// exponential routines built from integer series and a table of powers of two.
#include "core/fixed_point.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

namespace kal {

void set_fixed_point_constants(FixedPointState& state, int16_t fixed_shift) {
  assert(fixed_shift >= 16 && fixed_shift <= 30 && "fixed_shift out of range");
  state.fixed_shift = fixed_shift;
  state.shift_less_1 = static_cast<int16_t>(fixed_shift - 1);
  state.shift_less_16 = static_cast<int16_t>(fixed_shift - 16);
  state.shift_rest = static_cast<int16_t>(32 - fixed_shift);
  state.fixed_one = static_cast<int32_t>(1) << fixed_shift;
  state.fixed_one_double = static_cast<double>(state.fixed_one);
  state.fixed_one_recip = 1.0 / state.fixed_one_double;
}

int32_t fixed_overflow(int16_t& overflow) {
  overflow = 1;
  return FIXED_OVERFLOW;
}

namespace {

constexpr uint32_t TWO_OVER_PI_32 = 0xA2F9836E;  // 2/pi scaled by 2^32
constexpr uint32_t TWO_OVER_PI_16 = 41721;       // 2/pi scaled by 2^16
constexpr uint32_t LN2_15 = 22713;               // ln 2 scaled by 2^15
constexpr uint32_t FIXED16_ONE = 65536;

// 2^(k/16) scaled by 2^15.
constexpr uint32_t POW2_SIXTEENTHS[] = {32768, 34219, 35734, 37316, 38968, 40693, 42495, 44376,
                                        46341, 48393, 50535, 52773, 55109, 57549, 60097, 62757};
static_assert(std::size(POW2_SIXTEENTHS) == 16);

// Scales a series sum in units of 2/pi back to 16.16.
int32_t from_quarter_units(uint32_t sum) {
  if (sum >= TWO_OVER_PI_16) return FIXED16_ONE;
  return static_cast<int32_t>((sum << 16) / TWO_OVER_PI_16);
}

// e^|t| as a mantissa m (1 <= m / 32768 < 2) and a power of two e.
struct ExpParts {
  uint32_t m;
  uint64_t e;
};

ExpParts exp_parts(uint32_t abs_t) {
  const uint64_t t8 = static_cast<uint64_t>(abs_t) * 8;  // |t| in units of 2^-19
  const uint64_t q = t8 / LN2_15;                        // sixteenths of ln 2
  const uint64_t r = t8 - q * LN2_15;                    // the rest, units of 2^-19
  // (1 + r + r^2 / 2) scaled by 2^38.
  const uint64_t poly = (uint64_t{1} << 38) + (r << 19) + r * r / 2;
  uint64_t m = (POW2_SIXTEENTHS[q & 15] * poly) >> 38;
  if (m > 0xFFFF) m = 0xFFFF;
  return {static_cast<uint32_t>(m), q >> 4};
}

}  // namespace

SinCosL fixed_sincos(int32_t t) {
  // Quarter turns: bits 48 and 49 of |t| * 2/pi are the quadrant, bits 32 to 47 the fraction.
  const uint64_t turns = static_cast<uint64_t>(fixed_magnitude(t)) * TWO_OVER_PI_32;
  const uint32_t quadrant = static_cast<uint32_t>(turns >> 48) & 3;
  uint32_t f = static_cast<uint32_t>(turns >> 32) & 0xFFFF;
  uint32_t octant = 2 * quadrant;
  if (f >= 32768) {
    ++octant;
    f = 65535 - f;
  }

  // Taylor series in units of 2/pi: the running term goes u, f, f^2/2u, ...; even terms belong
  // to the cosine, odd ones to the sine, with alternating signs. The divisor k*u is kept to 16
  // bits by halving it, f and its step together.
  uint32_t sin_sum = f;
  uint32_t cos_sum = TWO_OVER_PI_16;
  uint32_t term = f;
  uint32_t factor = f;
  uint32_t divisor = TWO_OVER_PI_16;
  uint32_t step = TWO_OVER_PI_16;
  for (uint32_t k = 2; term != 0; ++k) {
    if (divisor + step > 0xFFFF) {
      divisor >>= 1;
      factor >>= 1;
      step >>= 1;
    }
    divisor += step;
    term = term * factor / divisor;
    switch (k & 3) {
      case 2:
        cos_sum -= term;
        break;
      case 3:
        sin_sum -= term;
        break;
      case 0:
        cos_sum += term;
        break;
      default:
        sin_sum += term;
        break;
    }
  }

  int32_t s = from_quarter_units(sin_sum);
  int32_t c = from_quarter_units(cos_sum);
  if (octant == 1 || octant == 2 || octant == 5 || octant == 6) std::swap(s, c);
  if (octant >= 2 && octant <= 5) c = -c;
  if ((t < 0) != (octant >= 4)) s = -s;
  return {s, c};
}

int32_t fixed_exp(int32_t t, int16_t& overflow) {
  const ExpParts p = exp_parts(fixed_magnitude(t));
  if (p.e >= 15) {
    overflow = 1;
    return 0;
  }
  if (t >= 0) return static_cast<int32_t>(p.m << (p.e + 1));
  return static_cast<int32_t>((uint32_t{0x80000000} / p.m) >> p.e);
}

SinhCoshL fixed_sinhcosh(int32_t t, int16_t& overflow) {
  const ExpParts p = exp_parts(fixed_magnitude(t));
  const int32_t sh_limit = t < 0 ? -FIXED_OVERFLOW : FIXED_OVERFLOW;
  if (p.e >= 16) {
    overflow = 1;
    return {sh_limit, FIXED_OVERFLOW};
  }
  const uint64_t up = static_cast<uint64_t>(p.m) << (p.e + 1);  // e^|t| in 16.16
  const uint64_t down = (uint64_t{0x80000000} / p.m) >> p.e;    // e^-|t| in 16.16
  const uint64_t ch = (up + down) / 2;
  const uint64_t sh = (up - down) / 2;
  if (ch > 0x7FFFFFFFu) {
    overflow = 1;
    return {sh_limit, FIXED_OVERFLOW};
  }
  const int32_t s = static_cast<int32_t>(sh);
  return {t < 0 ? -s : s, static_cast<int32_t>(ch)};
}

int32_t to_fixed(double d, const FixedPointState& fp) {
  // Rounded half away from zero, unlike the truncating conversions of the formulas.
  const double v = d * fp.fixed_one_double;
  return saturate_to_int32(v > 0 ? v + 0.5 : v - 0.5);
}

double fixed_to_double(int32_t l, const FixedPointState& fp) {
  const double d = l * fp.fixed_one_recip;
  char text[32];
  const auto printed = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 9);
  double back = d;
  std::from_chars(text, printed.ptr, back);
  return back;
}

}  // namespace kal

// The selectable functions in three arithmetics, their table and the fn1 to fn4 slots.
#include "core/function_table.h"

#include <cassert>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "core/complex_math.h"
#include "core/fixed_point.h"

namespace kal {
namespace {

// Images up to this release leave a singular tangent or reciprocal without setting the flag.
constexpr int16_t RELEASE_FLAGS_SINGULAR = 1920;

// The comparison is strict: an image of release 1920 still leaves its singular points unflagged,
// and 1921 is the first release that flags them.
bool flags_singular(const MathCompatibility& compat) {
  return compat.image_release > RELEASE_FLAGS_SINGULAR;
}

// ---- Floating point ----

ComplexD float_sin(ComplexD z, Arith&) {
  // Uses sin(x + iy) = sin x cosh y + i cos x sinh y, so one circular and one hyperbolic pair give
  // both parts.
  const SinCosD a = real_sincos(z.x);
  const SinhCoshD b = real_sinhcosh(z.y);
  return {a.s * b.ch, a.c * b.sh};
}

// The conjugate of float_cos: cos(x + iy) has the imaginary part -sin x sinh y, and here it keeps
// the plus sign. The two are separate table entries and must stay different.
ComplexD float_cosxx(ComplexD z, Arith&) {
  const SinCosD a = real_sincos(z.x);
  const SinhCoshD b = real_sinhcosh(z.y);
  return {a.c * b.ch, a.s * b.sh};
}

ComplexD float_cos(ComplexD z, Arith&) {
  const SinCosD a = real_sincos(z.x);
  const SinhCoshD b = real_sinhcosh(z.y);
  return {a.c * b.ch, -a.s * b.sh};
}

ComplexD float_sinh(ComplexD z, Arith&) {
  const SinhCoshD a = real_sinhcosh(z.x);
  const SinCosD b = real_sincos(z.y);
  return {a.sh * b.c, a.ch * b.s};
}

ComplexD float_cosh(ComplexD z, Arith&) {
  const SinhCoshD a = real_sinhcosh(z.x);
  const SinCosD b = real_sincos(z.y);
  return {a.ch * b.c, a.sh * b.s};
}

// (num_x, num_y) / den for the tangent family; a vanishing denominator leaves (2x, 2y).
ComplexD float_quotient(double x2, double y2, double num_x, double num_y, double den, Arith& m) {
  // The threshold also catches denormal denominators. A NaN denominator fails the comparison and
  // goes on into the division, so the NaN reaches the result.
  if (std::fabs(den) <= DBL_MIN) {
    if (flags_singular(m.compat)) m.overflow = 1;
    return {x2, y2};
  }
  return {num_x / den, num_y / den};
}

// Works with the doubled angle: tan z = (sin 2x + i sinh 2y) / (cos 2x + cosh 2y). For z = pi/4
// that is (1 + 0i) / (0 + 1) = 1.
ComplexD float_tan(ComplexD z, Arith& m) {
  const double x2 = 2 * z.x;
  const double y2 = 2 * z.y;
  const SinCosD a = real_sincos(x2);
  const SinhCoshD b = real_sinhcosh(y2);
  return float_quotient(x2, y2, a.s, b.sh, a.c + b.ch, m);
}

ComplexD float_tanh(ComplexD z, Arith& m) {
  const double x2 = 2 * z.x;
  const double y2 = 2 * z.y;
  const SinhCoshD a = real_sinhcosh(x2);
  const SinCosD b = real_sincos(y2);
  return float_quotient(x2, y2, a.sh, b.s, a.ch + b.c, m);
}

// cotan z = (sin 2x - i sinh 2y) / (cosh 2y - cos 2x). At z = 0 the denominator is 1 - 1 = 0, so
// float_quotient hands back the doubled operand, here (0, 0).
ComplexD float_cotan(ComplexD z, Arith& m) {
  const double x2 = 2 * z.x;
  const double y2 = 2 * z.y;
  const SinCosD a = real_sincos(x2);
  const SinhCoshD b = real_sinhcosh(y2);
  return float_quotient(x2, y2, a.s, -b.sh, b.ch - a.c, m);
}

ComplexD float_cotanh(ComplexD z, Arith& m) {
  const double x2 = 2 * z.x;
  const double y2 = 2 * z.y;
  const SinhCoshD a = real_sinhcosh(x2);
  const SinCosD b = real_sincos(y2);
  return float_quotient(x2, y2, a.sh, -b.s, a.ch - b.c, m);
}

ComplexD float_sqr(ComplexD z, Arith&) {
  return {z.x * z.x - z.y * z.y, 2 * z.x * z.y};
}

// Conjugate over squared magnitude: for z = 2i, mag is 4 and the result is -0.5i. A singular
// operand comes back as it was, not doubled as in float_quotient.
ComplexD float_recip(ComplexD z, Arith& m) {
  const double mag = z.y * z.y + z.x * z.x;
  if (std::fabs(mag) <= DBL_MIN) {
    if (flags_singular(m.compat)) m.overflow = 1;
    return z;
  }
  return {z.x / mag, -z.y / mag};
}

ComplexD float_ident(ComplexD z, Arith&) {
  return z;
}
ComplexD float_flip(ComplexD z, Arith&) {
  return {z.y, z.x};
}
ComplexD float_conj(ComplexD z, Arith&) {
  return {z.x, -z.y};
}
ComplexD float_zero(ComplexD, Arith&) {
  return {0, 0};
}
ComplexD float_one(ComplexD, Arith&) {
  return {1, 0};
}
ComplexD float_cabs(ComplexD z, Arith&) {
  return {std::sqrt(z.x * z.x + z.y * z.y), 0};
}
ComplexD float_abs(ComplexD z, Arith&) {
  return {std::fabs(z.x), std::fabs(z.y)};
}
ComplexD float_floor(ComplexD z, Arith&) {
  return {std::floor(z.x), std::floor(z.y)};
}
ComplexD float_ceil(ComplexD z, Arith&) {
  return {std::ceil(z.x), std::ceil(z.y)};
}
ComplexD float_trunc(ComplexD z, Arith&) {
  return {std::trunc(z.x), std::trunc(z.y)};
}
// Halves go up, towards plus infinity: 2.5 gives 3 and -2.5 gives -2, where std::round would give
// -3. round_part keeps the same rule in fixed point.
ComplexD float_round(ComplexD z, Arith&) {
  return {std::floor(z.x + 0.5), std::floor(z.y + 0.5)};
}

// ---- Fixed point ----

int32_t to_16_bits(int32_t v, const FixedPointState& fp) {
  // The arithmetic shift rounds towards minus infinity, so a tiny negative value such as -1 stays
  // -1 and does not become 0.
  return v >> fp.shift_less_16;
}

// A product of two 16.16 values with fixed_shift fraction bits.
int32_t product16(int32_t a, int32_t b, Arith& m) {
  // The raw product carries 32 fraction bits, so 32 - fixed_shift of them have to go: 3 when
  // fixed_shift is 29.
  return m.mul(a, b, m.fixed.shift_rest);
}

// The same identity as float_sin. Only the hyperbolic call takes the overflow flag: sine and
// cosine stay within 1, but a signed 16.16 value ends below 32768, which cosh y passes near |y| =
// 11.09.
ComplexL fixed_sin(ComplexL z, Arith& m) {
  const SinCosL a = fixed_sincos(to_16_bits(z.x, m.fixed));
  const SinhCoshL b = fixed_sinhcosh(to_16_bits(z.y, m.fixed), m.overflow);
  return {product16(a.s, b.ch, m), product16(a.c, b.sh, m)};
}

ComplexL fixed_cosxx(ComplexL z, Arith& m) {
  const SinCosL a = fixed_sincos(to_16_bits(z.x, m.fixed));
  const SinhCoshL b = fixed_sinhcosh(to_16_bits(z.y, m.fixed), m.overflow);
  return {product16(a.c, b.ch, m), product16(a.s, b.sh, m)};
}

ComplexL fixed_cos(ComplexL z, Arith& m) {
  const SinCosL a = fixed_sincos(to_16_bits(z.x, m.fixed));
  const SinhCoshL b = fixed_sinhcosh(to_16_bits(z.y, m.fixed), m.overflow);
  return {product16(a.c, b.ch, m), fixed_negate(product16(a.s, b.sh, m))};
}

ComplexL fixed_sinh(ComplexL z, Arith& m) {
  const SinhCoshL a = fixed_sinhcosh(to_16_bits(z.x, m.fixed), m.overflow);
  const SinCosL b = fixed_sincos(to_16_bits(z.y, m.fixed));
  return {product16(a.sh, b.c, m), product16(a.ch, b.s, m)};
}

ComplexL fixed_cosh(ComplexL z, Arith& m) {
  const SinhCoshL a = fixed_sinhcosh(to_16_bits(z.x, m.fixed), m.overflow);
  const SinCosL b = fixed_sincos(to_16_bits(z.y, m.fixed));
  return {product16(a.ch, b.c, m), product16(a.sh, b.s, m)};
}

enum class Quotient { TAN, TANH, COTAN, COTANH };

// The tangent family: the operand doubled and brought to 16 fraction bits, then a 16.16
// numerator over a real 16.16 denominator.
ComplexL fixed_quotient(ComplexL z, Quotient kind, Arith& m) {
  // Widened to 64 bits before doubling, because twice a large 32-bit operand would not fit.
  const int64_t x2 = (int64_t{z.x} * 2) >> m.fixed.shift_less_16;
  const int64_t y2 = (int64_t{z.y} * 2) >> m.fixed.shift_less_16;
  // With a shift of 0, an operand of 2^30 doubles to 2^31, one more than int32_t holds. On this
  // and the other early exits the operand is returned undoubled, unlike in float_quotient.
  if (x2 != static_cast<int32_t>(x2) || y2 != static_cast<int32_t>(y2)) {
    m.overflow = 1;
    return z;
  }
  // The circular pair takes sine and cosine of x and the hyperbolic functions of y; for TANH and
  // COTANH the two parts change places.
  const bool circular = kind == Quotient::TAN || kind == Quotient::COTAN;
  const SinCosL sc = fixed_sincos(static_cast<int32_t>(circular ? x2 : y2));
  const SinhCoshL hc = fixed_sinhcosh(static_cast<int32_t>(circular ? y2 : x2), m.overflow);
  int32_t num_x = 0;
  int32_t num_y = 0;
  // Kept in 64 bits because a cosh near the top of the 32-bit range plus or minus a cosine of up
  // to 65536 (1.0) can pass that range; the sum is tested before it is narrowed.
  int64_t den = 0;
  switch (kind) {
    case Quotient::TAN:
      num_x = sc.s, num_y = hc.sh, den = int64_t{sc.c} + hc.ch;
      break;
    case Quotient::TANH:
      num_x = hc.sh, num_y = sc.s, den = int64_t{hc.ch} + sc.c;
      break;
    case Quotient::COTAN:
      num_x = sc.s, num_y = fixed_negate(hc.sh), den = int64_t{hc.ch} - sc.c;
      break;
    case Quotient::COTANH:
      num_x = hc.sh, num_y = fixed_negate(sc.s), den = int64_t{hc.ch} - sc.c;
      break;
  }
  if (den != static_cast<int32_t>(den)) {
    m.overflow = 1;
    return z;
  }
  // For newer images an overflow reported by fixed_sinhcosh above counts like a zero denominator,
  // since the numerator or denominator built from it has no meaning. This test must therefore
  // follow the hyperbolic call.
  if (flags_singular(m.compat) && (den == 0 || m.overflowed())) {
    m.overflow = 1;
    return z;
  }
  const auto d = static_cast<int32_t>(den);
  // Numerator and denominator both have 16 fraction bits, so the scale cancels in the ratio and
  // the division used by fixed_recip serves here too.
  return {m.div(num_x, d), m.div(num_y, d)};
}

ComplexL fixed_tan(ComplexL z, Arith& m) {
  return fixed_quotient(z, Quotient::TAN, m);
}
ComplexL fixed_tanh(ComplexL z, Arith& m) {
  return fixed_quotient(z, Quotient::TANH, m);
}
ComplexL fixed_cotan(ComplexL z, Arith& m) {
  return fixed_quotient(z, Quotient::COTAN, m);
}
ComplexL fixed_cotanh(ComplexL z, Arith& m) {
  return fixed_quotient(z, Quotient::COTANH, m);
}

// The imaginary part 2xy comes from shifting the raw product one bit less, which doubles it
// without a separate addition. With 4 fraction bits, 1.5 is 24: 24 * 24 = 576, and 576 >> 3 = 72,
// which is 4.5 = 2 * 1.5 * 1.5.
ComplexL fixed_sqr(ComplexL z, Arith& m) {
  return {fixed_sub(m.mul(z.x, z.x), m.mul(z.y, z.y)), m.mul(z.x, z.y, m.fixed.shift_less_1)};
}

ComplexL fixed_recip(ComplexL z, Arith& m) {
  const int32_t mag = fixed_add(m.mul(z.x, z.x), m.mul(z.y, z.y));
  // Newer images treat a zero magnitude or a pending overflow as singular and set the flag. Older
  // ones go only by the sign of the sum and return the operand without setting it here, so their
  // pictures depend on keeping the two branches apart.
  if (flags_singular(m.compat)) {
    if (mag == 0 || m.overflowed()) {
      m.overflow = 1;
      return z;
    }
  } else if (mag <= 0) {
    return z;
  }
  return {m.div(z.x, mag), fixed_negate(m.div(z.y, mag))};
}

ComplexL fixed_ident(ComplexL z, Arith&) {
  return z;
}
ComplexL fixed_flip(ComplexL z, Arith&) {
  return {z.y, z.x};
}
ComplexL fixed_conj(ComplexL z, Arith&) {
  return {z.x, fixed_negate(z.y)};
}
ComplexL fixed_zero(ComplexL, Arith&) {
  return {0, 0};
}
ComplexL fixed_one_fn(ComplexL, Arith& m) {
  return {m.fixed.fixed_one, 0};
}

int32_t abs_part(int32_t v) {
  return v < 0 ? fixed_negate(v) : v;
}
ComplexL fixed_abs(ComplexL z, Arith&) {
  return {abs_part(z.x), abs_part(z.y)};
}

// The right shift rounds down, also for negative values; the shift back is done unsigned to avoid
// shifting a negative number left. With 4 fraction bits, -24 (-1.5) becomes -2 and then -32
// (-2.0).
int32_t floor_part(int32_t v, const FixedPointState& fp) {
  const int s = fp.fixed_shift;
  return static_cast<int32_t>(static_cast<uint32_t>(v >> s) << s);
}
// Uses ceil(v) = -floor(-v). With 4 fraction bits, 24 (1.5) is negated to -24, floored to -32 and
// negated again to 32 (2.0).
int32_t ceil_part(int32_t v, const FixedPointState& fp) {
  return fixed_negate(floor_part(fixed_negate(v), fp));
}
// Cuts the fraction off the magnitude and puts the sign back, which rounds towards zero: with 4
// fraction bits, -24 (-1.5) gives -16 (-1.0), where floor_part gives -32.
int32_t trunc_part(int32_t v, const FixedPointState& fp) {
  const int s = fp.fixed_shift;
  const uint32_t whole = (fixed_magnitude(v) >> s) << s;
  return static_cast<int32_t>(v < 0 ? 0u - whole : whole);
}
// Adds one half and rounds down, so halves go up as in float_round: with 4 fraction bits, -24
// (-1.5) plus 8 is -16, which is already whole (-1.0).
int32_t round_part(int32_t v, const FixedPointState& fp) {
  return floor_part(fixed_add(v, fp.fixed_one / 2), fp);
}

ComplexL fixed_floor(ComplexL z, Arith& m) {
  return {floor_part(z.x, m.fixed), floor_part(z.y, m.fixed)};
}
ComplexL fixed_ceil(ComplexL z, Arith& m) {
  return {ceil_part(z.x, m.fixed), ceil_part(z.y, m.fixed)};
}
ComplexL fixed_trunc(ComplexL z, Arith& m) {
  return {trunc_part(z.x, m.fixed), trunc_part(z.y, m.fixed)};
}
ComplexL fixed_round(ComplexL z, Arith& m) {
  return {round_part(z.x, m.fixed), round_part(z.y, m.fixed)};
}

// OP is a template argument so that each instance is a plain function with the FixedFn signature,
// which a table row can point to without carrying any further data.
template <FloatFn OP>
ComplexL fixed_via_float(ComplexL z, Arith& m) {
  return fixed_fn_wrapper(OP, z, m);
}

// ---- Software floating point ----

MPComplex soft_sqr(MPComplex z, Arith& m) {
  int16_t& o = m.overflow;
  const MPValue xy = mp_mul(z.x, z.y, o);
  return {mp_sub(mp_mul(z.x, z.x, o), mp_mul(z.y, z.y, o), o), mp_add(xy, xy, o)};
}

// A zero magnitude sets the overflow flag whatever the image's release, unlike the floating and
// fixed forms, which ask flags_singular first.
MPComplex soft_recip(MPComplex z, Arith& m) {
  int16_t& o = m.overflow;
  const MPValue mag = mp_add(mp_mul(z.y, z.y, o), mp_mul(z.x, z.x, o), o);
  if (mp_is_zero(mag)) {
    o = 1;
    return z;
  }
  return {mp_div(z.x, mag, o), mp_negate(mp_div(z.y, mag, o))};
}

MPComplex soft_ident(MPComplex z, Arith&) {
  return z;
}
MPComplex soft_flip(MPComplex z, Arith&) {
  return {z.y, z.x};
}
MPComplex soft_conj(MPComplex z, Arith&) {
  return {z.x, mp_negate(z.y)};
}
MPComplex soft_zero(MPComplex, Arith&) {
  return {};
}
MPComplex soft_one(MPComplex, Arith&) {
  return {MP_ONE, MPValue{}};
}
MPComplex soft_abs(MPComplex z, Arith&) {
  return {mp_abs(z.x), mp_abs(z.y)};
}

template <FloatFn OP>
MPComplex soft_via_float(MPComplex z, Arith& m) {
  return soft_fn_wrapper(OP, z, m);
}

// A complex_math function as a table operation.
template <ComplexD (*F)(ComplexD)>
ComplexD float_pure(ComplexD z, Arith&) {
  return F(z);
}
// For functions that report trouble through a flag of their own: they get the overflow flag of the
// calculation directly, so whatever they set there is seen by its owner.
template <ComplexD (*F)(ComplexD, int16_t&)>
ComplexD float_flagging(ComplexD z, Arith& m) {
  return F(z, m.overflow);
}

// A function whose fixed-point and software forms both go through floating point.
template <FloatFn OP>
constexpr FunctionEntry via_float(const char* name) {
  // The same OP fills the floating column and is wrapped for the other two, so the three
  // arithmetics differ only by the conversions around it.
  return {name, fixed_via_float<OP>, OP, soft_via_float<OP>};
}

}  // namespace

// A constexpr variable is const and would have internal linkage by itself; a preceding extern
// declaration keeps the table visible to other translation units.
extern const FunctionEntry function_table[FUNCTION_COUNT];
// Rows must stand in the order of FunctionIndex, because saved images store the positions: a new
// function goes at the end, before FUNCTION_COUNT. A row left out would leave a null name in the
// last place, which select_function would pass to strcmp.
constexpr FunctionEntry function_table[FUNCTION_COUNT] = {
    {"sin", fixed_sin, float_sin, soft_via_float<float_sin>},
    {"cosxx", fixed_cosxx, float_cosxx, soft_via_float<float_cosxx>},
    {"sinh", fixed_sinh, float_sinh, soft_via_float<float_sinh>},
    {"cosh", fixed_cosh, float_cosh, soft_via_float<float_cosh>},
    via_float<float_pure<complex_exp>>("exp"),
    via_float<float_pure<complex_log>>("log"),
    {"sqr", fixed_sqr, float_sqr, soft_sqr},
    {"recip", fixed_recip, float_recip, soft_recip},
    {"ident", fixed_ident, float_ident, soft_ident},
    {"cos", fixed_cos, float_cos, soft_via_float<float_cos>},
    {"tan", fixed_tan, float_tan, soft_via_float<float_tan>},
    {"tanh", fixed_tanh, float_tanh, soft_via_float<float_tanh>},
    {"cotan", fixed_cotan, float_cotan, soft_via_float<float_cotan>},
    {"cotanh", fixed_cotanh, float_cotanh, soft_via_float<float_cotanh>},
    {"flip", fixed_flip, float_flip, soft_flip},
    {"conj", fixed_conj, float_conj, soft_conj},
    {"zero", fixed_zero, float_zero, soft_zero},
    via_float<float_pure<complex_asin>>("asin"),
    via_float<float_pure<complex_asinh>>("asinh"),
    via_float<float_pure<complex_acos>>("acos"),
    via_float<float_pure<complex_acosh>>("acosh"),
    via_float<float_flagging<complex_atan>>("atan"),
    via_float<float_flagging<complex_atanh>>("atanh"),
    via_float<float_cabs>("cabs"),
    {"abs", fixed_abs, float_abs, soft_abs},
    {"sqrt", fixed_complex_sqrt, float_pure<complex_sqrt>,
     soft_via_float<float_pure<complex_sqrt>>},
    {"floor", fixed_floor, float_floor, soft_via_float<float_floor>},
    {"ceil", fixed_ceil, float_ceil, soft_via_float<float_ceil>},
    {"trunc", fixed_trunc, float_trunc, soft_via_float<float_trunc>},
    {"round", fixed_round, float_round, soft_via_float<float_round>},
    {"one", fixed_one_fn, float_one, soft_one},
};
static_assert(std::size(function_table) == FUNCTION_COUNT);

// Runs while the program's ImageCalc is constructed, before main. That works in any order of
// static initialisation because the table is a compile-time constant. The result of the binding
// can be ignored, as the default indices all lie inside the table.
FunctionSlots default_function_slots() {
  FunctionSlots slots{};
  bind_functions(slots, DEFAULT_TRIG_INDEX, -1);
  return slots;
}

ComplexL fixed_fn_wrapper(FloatFn op, ComplexL z, Arith& m) {
  const double one = m.fixed.fixed_one_double;
  const ComplexD r = op({z.x / one, z.y / one}, m);
  // The largest real value the scale can hold: just under 4 when fixed_one is 2^29. Both parts
  // must lie strictly inside it, since converting an out-of-range double to int32_t is undefined.
  const double limit = 2147483647.0 / one;
  // Written so that NaN counts as out of range.
  if (!(std::fabs(r.x) < limit) || !(std::fabs(r.y) < limit)) {
    m.overflow = 1;
    return z;
  }
  return {static_cast<int32_t>(r.x * one), static_cast<int32_t>(r.y * one)};
}

// There is no range test or fallback to the operand as in fixed_fn_wrapper: the conversion back
// gets the overflow flag, and its result is returned even if the flag was set.
MPComplex soft_fn_wrapper(FloatFn op, MPComplex z, Arith& m) {
  const ComplexD r = op({mp_to_double(z.x), mp_to_double(z.y)}, m);
  return {mp_from_double(r.x, m.overflow), mp_from_double(r.y, m.overflow)};
}

namespace {

// Binds all three arithmetics together, so a change of arithmetic finds the same function in the
// slot. An unknown index still leaves callable pointers, and trig_index itself is not corrected.
bool bind_slot(FunctionSlots& slots, const uint8_t (&trig_index)[4], int k) {
  const bool known = trig_index[k] < FUNCTION_COUNT;
  const FunctionEntry& e = function_table[known ? trig_index[k] : uint8_t{FN_IDENT}];
  slots.fixed[k] = e.fixed_op;
  slots.floating[k] = e.float_op;
  slots.soft[k] = e.soft_op;
  return known;
}

// Falls back to ident exactly as bind_slot does, so the name written out is that of the function
// that runs: index 31 gives "ident".
const char* function_name(uint8_t index) {
  return function_table[index < FUNCTION_COUNT ? index : uint8_t{FN_IDENT}].name;
}

// The list must end with a null pointer. The match is exact, including case, so names with a
// leading asterisk need entries of their own.
bool name_is(const char* type_name, const char* const* names) {
  for (; *names != nullptr; ++names)
    if (std::strcmp(type_name, *names) == 0) return true;
  return false;
}

}  // namespace

bool bind_functions(FunctionSlots& slots, const uint8_t (&trig_index)[4], int k) {
  if (k >= 0 && k < 4) return bind_slot(slots, trig_index, k);
  bool all_known = true;
  // bind_slot stands on the left of && so that it runs for every slot; the other way round, one
  // unknown index would leave the later slots unbound.
  for (int slot = 0; slot < 4; ++slot) all_known = bind_slot(slots, trig_index, slot) && all_known;
  return all_known;
}

int16_t select_function(uint8_t (&trig_index)[4], int k, const char* text) {
  assert(k >= 0 && k < 4 && "function slot out of range");
  if (text == nullptr) return 1;
  // Six characters and a terminator: the loop never writes the last element, so the name is always
  // closed.
  char name[7] = {};
  // "SIN/sqr" is read as "sin", and "cotanhx" still finds cotanh because only six characters
  // count, but "sine" finds nothing. The cast to unsigned char is needed because tolower is
  // undefined for negative values other than EOF.
  for (int i = 0; i < 6 && text[i] != '\0' && text[i] != '/'; ++i)
    name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    if (std::strcmp(name, function_table[i].name) != 0) continue;
    // Only the index changes here; the slots keep calling the former function until bind_functions
    // runs.
    trig_index[k] = static_cast<uint8_t>(i);
    return 0;
  }
  return 1;
}

// With the default indices and a count of 2 this gives "sin/sqr". Counts above 4 stop at the
// fourth slot, and zero or less gives an empty string.
std::string function_list(const uint8_t (&trig_index)[4], int function_count) {
  std::string list;
  for (int k = 0; k < function_count && k < 4; ++k) {
    if (k > 0) list += '/';
    list += function_name(trig_index[k]);
  }
  return list;
}

std::string function_list_text(const uint8_t (&trig_index)[4], int function_count) {
  if (function_count <= 0) return {};
  return " function=" + function_list(trig_index, function_count);
}

// Touches fn1 only, and leaves it alone for a null or unlisted type name. The slots must be bound
// afterwards for the choice to take effect.
void set_bifurcation_function(uint8_t (&trig_index)[4], const char* type_name) {
  static constexpr const char* IDENT_TYPES[] = {"bifurcation", "*bifurcation", "biflambda",
                                                "*biflambda",  "bifstewart",   "*bifstewart",
                                                nullptr};
  static constexpr const char* SIN_TYPES[] = {"bif+sinpi", "*bif+sinpi", "bif=sinpi", "*bif=sinpi",
                                              nullptr};
  if (type_name == nullptr) return;
  if (name_is(type_name, IDENT_TYPES)) select_function(trig_index, 0, "ident");
  if (name_is(type_name, SIN_TYPES)) select_function(trig_index, 0, "sin");
}

void set_default_functions(uint8_t (&trig_index)[4], const char* type_name) {
  static constexpr const char* POPCORN_TYPES[] = {"popcorn", "*popcorn", "popcornjul",
                                                  "*popcornjul", nullptr};
  if (type_name == nullptr) return;
  if (name_is(type_name, POPCORN_TYPES)) {
    // Even k, fn1 and fn3, get sin; odd k, fn2 and fn4, get tan. Types not named here keep the
    // functions they had.
    for (int k = 0; k < 4; ++k) select_function(trig_index, k, k % 2 == 0 ? "sin" : "tan");
  } else if (std::strcmp(type_name, "latoocarfian") == 0) {
    for (int k = 0; k < 4; ++k) select_function(trig_index, k, "sin");
  }
}

}  // namespace kal

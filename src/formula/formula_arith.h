// The arithmetic of the formula language's operations, as value functions: the operation list
// runs them on the value stack, the step list on the cells its steps name. Both call these same
// functions, so the two give the same bits.
#pragma once
#include <cassert>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/complex_math.h"
#include "core/fixed_point.h"
#include "core/formula_program.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/soft_float.h"
#include "formula/formula_private.h"

namespace kal::formula_arith {

// The member of a value cell each arithmetic works on, its table functions and the test of
// the jumps (a real part of zero is false).
struct Float {
  static constexpr MathMode MODE = MATH_FLOAT;
  using V = ComplexD;
  static V& of(FormulaValue& v) { return v.d; }
  static const V& of(const FormulaValue& v) { return v.d; }
  static FloatFn table(int row) { return function_table[row].float_op; }
  static bool is_false(const V& v) { return v.x == 0; }
};
// The FixedRounding types inherit all of this, so they share the cell member, the table functions
// and the jump test, and differ only in the operations that Ops picks for them.
struct Fixed {
  static constexpr MathMode MODE = MATH_FIXED;
  using V = ComplexL;
  static V& of(FormulaValue& v) { return v.l; }
  static const V& of(const FormulaValue& v) { return v.l; }
  static FixedFn table(int row) { return function_table[row].fixed_op; }
  static bool is_false(const V& v) { return v.x == 0; }
};
// Fixed point with the rounding of the multiply settled.
template <MultiplyRounding R>
struct FixedRounding : Fixed {};

struct Soft {
  static constexpr MathMode MODE = MATH_SOFTFLOAT;
  using V = MPComplex;
  static V& of(FormulaValue& v) { return v.m; }
  static const V& of(const FormulaValue& v) { return v.m; }
  static SoftFn table(int row) { return function_table[row].soft_op; }
  // Zero is recognised by the mantissa alone; the rest of the value is not looked at. MAnd and MOr
  // use the same test, so a jump and a logical operation agree on what is false.
  static bool is_false(const V& v) { return v.x.mant == 0; }
};

// Binary operations: `V operator()(V a, V b, FormulaRun&, Arith&)` gives a op b. Unary ones:
// `V operator()(V z, FormulaRun&, Arith&)`; sqr also leaves LastSqr in the run's values.

// ---- Floating point ----

struct FAdd {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return {a.x + b.x, a.y + b.y};
  }
};
struct FSub {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return {a.x - b.x, a.y - b.y};
  }
};
struct FMul {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return complex_multiply(a, b);
  }
};
struct FDiv {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith& m) const {
    // The division is the one floating-point operation here that is handed the overflow flag; the
    // others leave it alone.
    return complex_divide(a, b, m.overflow);
  }
};
struct FPow {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith& m) const {
    return complex_power(a, b, m.compat);
  }
};
// Only the real parts are compared, so (2, 5) < (3, 1) gives (1, 0). When a real part is NaN,
// every comparison but not_equal_to gives 0.
template <typename Cmp>
struct FCompare {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return {Cmp{}(a.x, b.x) ? 1.0 : 0.0, 0};
  }
};
// Both operands have been worked out before the call, so there is no short cut past the second
// one. Imaginary parts do not count: (0, 7) is false.
struct FAnd {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return {a.x != 0 && b.x != 0 ? 1.0 : 0.0, 0};
  }
};
struct FOr {
  ComplexD operator()(ComplexD a, ComplexD b, FormulaRun&, Arith&) const {
    return {a.x != 0 || b.x != 0 ? 1.0 : 0.0, 0};
  }
};

struct FNegate {
  ComplexD operator()(ComplexD z, FormulaRun&, Arith&) const { return {-z.x, -z.y}; }
};
// The squared magnitude, without a square root: (3, 4) gives 25, not 5.
struct FModulus {
  ComplexD operator()(ComplexD z, FormulaRun&, Arith&) const { return {z.x * z.x + z.y * z.y, 0}; }
};
// The two squares serve both results: for (3, 4) they are 9 and 16, so LastSqr becomes 25 and the
// square is (-7, 24). z is a copy, so storing LastSqr cannot disturb the operand even when it was
// read from that same cell.
struct FSqr {
  ComplexD operator()(ComplexD z, FormulaRun& r, Arith&) const {
    const double xx = z.x * z.x;
    const double yy = z.y * z.y;
    r.values[RV_LASTSQR].d = {xx + yy, 0};
    return {xx - yy, 2 * z.x * z.y};
  }
};
struct FReal {
  ComplexD operator()(ComplexD z, FormulaRun&, Arith&) const { return {z.x, 0}; }
};
struct FImag {
  ComplexD operator()(ComplexD z, FormulaRun&, Arith&) const { return {z.y, 0}; }
};
struct FZero {
  ComplexD operator()(ComplexD, FormulaRun&, Arith&) const { return {0, 0}; }
};
struct FOne {
  ComplexD operator()(ComplexD, FormulaRun&, Arith&) const { return {1, 0}; }
};

// ---- Fixed point ----

// The fixed-point multiply: as the image's rounding says at run time (the operation list), or
// in one rounding fixed when the step list is made for the image.
struct AnyRounding {
  static int32_t mul(Arith& m, int32_t a, int32_t b, int n) { return m.mul(a, b, n); }
};
// The settled forms are fixed_multiply_arith_shift and fixed_multiply_toward_zero with the
// overflow written in place, so that a step's values stay in registers; the step list's tests
// hold them to the operation list's results.
template <MultiplyRounding R>
struct OneRounding;
// The shift rounds toward minus infinity: -3 times 1 with n = 1 gives -2, where the TOWARD_ZERO
// form gives -1. The two forms are therefore not interchangeable for negative products.
template <>
struct OneRounding<MultiplyRounding::ARITHMETIC_SHIFT> {
  static int32_t mul(Arith& m, int32_t a, int32_t b, int n) {
    assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
    // The product of two 32-bit values always fits in 64 bits, and shifting the wide type keeps n
    // = 32 defined.
    const int64_t p = (static_cast<int64_t>(a) * b) >> n;
    // Narrowing changes the value exactly when it does not fit in 32 bits. For 65536 times 65536
    // with n = 0, p is 2^32 and narrows to 0, so the flag is set.
    if (p != static_cast<int32_t>(p)) [[unlikely]] {
      m.overflow = 1;
      return FIXED_OVERFLOW;
    }
    return static_cast<int32_t>(p);
  }
};
// Works on magnitudes and puts the sign back at the end, which makes the shift cut toward zero: -3
// times 1 with n = 1 becomes 3 >> 1 = 1, then -1.
template <>
struct OneRounding<MultiplyRounding::TOWARD_ZERO> {
  static int32_t mul(Arith& m, int32_t a, int32_t b, int n) {
    assert(n >= 0 && n <= 32 && "fixed_multiply shift out of range");
    const uint64_t p = (static_cast<uint64_t>(fixed_magnitude(a)) * fixed_magnitude(b)) >> n;
    // The limit is the same for both signs, so a result of exactly -2^31 counts as an overflow
    // here, while the ARITHMETIC_SHIFT form lets it through. It also guarantees that -r below can
    // be represented.
    if (p > 0x7FFFFFFFu) [[unlikely]] {
      m.overflow = 1;
      return FIXED_OVERFLOW;
    }
    const int32_t r = static_cast<int32_t>(p);
    return (a < 0) != (b < 0) ? -r : r;
  }
};

// fixed_complex_multiply with the multiply of Mul.
template <typename Mul>
ComplexL l_complex_multiply(ComplexL a, ComplexL b, Arith& m) {
  const int n = m.fixed.fixed_shift;
  // Each of the four products is shifted back and rounded before the sum or difference is taken;
  // adding first and shifting once would change the low bits. With a shift of 4, (16, 16) times
  // itself has four products of 16 and gives (0, 32).
  return {fixed_sub(Mul::mul(m, a.x, b.x, n), Mul::mul(m, a.y, b.y, n)),
          fixed_add(Mul::mul(m, a.x, b.y, n), Mul::mul(m, a.y, b.x, n))};
}

struct LAdd {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith&) const {
    return {fixed_add(a.x, b.x), fixed_add(a.y, b.y)};
  }
};
struct LSub {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith&) const {
    return {fixed_sub(a.x, b.x), fixed_sub(a.y, b.y)};
  }
};
template <typename Mul>
struct LMul {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith& m) const {
    return l_complex_multiply<Mul>(a, b, m);
  }
};
// Multiplies a by the reciprocal of b, which is the conjugate of b over its squared magnitude d.
// For 2 / i, d is 1, t is (0, -1) and the result is (0, -2). A zero b makes d zero, and m.div then
// decides the outcome. Only the multiplies follow Mul; the divisions are the same for every
// rounding.
template <typename Mul>
struct LDiv {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith& m) const {
    const int n = m.fixed.fixed_shift;
    const int32_t d = fixed_add(Mul::mul(m, b.x, b.x, n), Mul::mul(m, b.y, b.y, n));
    const ComplexL t = {m.div(b.x, d), fixed_negate(m.div(b.y, d))};
    return l_complex_multiply<Mul>(a, t, m);
  }
};
// The power through doubles; a result beyond the fixed-point range of the image's formula
// sets the flag and leaves the base.
struct LPow {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun& r, Arith& m) const {
    // Dividing by this turns a fixed-point component into its real value, and multiplying turns it
    // back. With one = 16, a component of 24 goes in as 1.5, and a result of 2.3 comes back as 36,
    // since the cast cuts 36.8 toward zero.
    const double one = m.fixed.fixed_one_double;
    const ComplexD p = complex_power({a.x / one, a.y / one}, {b.x / one, b.y / one}, m.compat);
    // The limit is read through the run, so r.calc must point to the image's calculation before a
    // power is run.
    const double limit = r.calc->formula.fixed_limit;
    // Written as "not below the limit" so that a NaN, for which every such comparison is false, is
    // caught as well. The test has to come before the casts, because converting a double that does
    // not fit in int32_t is undefined.
    if (!(std::fabs(p.x) < limit) || !(std::fabs(p.y) < limit)) {
      m.overflow = 1;
      return a;
    }
    return {static_cast<int32_t>(p.x * one), static_cast<int32_t>(p.y * one)};
  }
};
// Both operands carry the same scale, so the raw integers compare like the values they stand for.
// True is fixed_one rather than 1, so that multiplying by a comparison's result keeps or clears
// the other factor.
template <typename Cmp>
struct LCompare {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith& m) const {
    return {Cmp{}(a.x, b.x) ? m.fixed.fixed_one : 0, 0};
  }
};
// Any raw value but zero is true, down to the smallest fraction, as in the jump test of Fixed.
struct LAnd {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith& m) const {
    return {a.x != 0 && b.x != 0 ? m.fixed.fixed_one : 0, 0};
  }
};
struct LOr {
  ComplexL operator()(ComplexL a, ComplexL b, FormulaRun&, Arith& m) const {
    return {a.x != 0 || b.x != 0 ? m.fixed.fixed_one : 0, 0};
  }
};

struct LNegate {
  ComplexL operator()(ComplexL z, FormulaRun&, Arith&) const {
    return {fixed_negate(z.x), fixed_negate(z.y)};
  }
};
template <typename Mul>
struct LModulus {
  ComplexL operator()(ComplexL z, FormulaRun&, Arith& m) const {
    const int n = m.fixed.fixed_shift;
    const int32_t mag = fixed_add(Mul::mul(m, z.x, z.x, n), Mul::mul(m, z.y, z.y, n));
    // A sum of squares cannot be negative, so a negative one is taken to have left the 32-bit
    // range. The flag reports it, and the value is still returned as it is.
    if (mag < 0) m.overflow = 1;
    return {mag, 0};
  }
};
template <typename Mul>
struct LSqr {
  ComplexL operator()(ComplexL z, FormulaRun& r, Arith& m) const {
    const int n = m.fixed.fixed_shift;
    const int32_t xx = Mul::mul(m, z.x, z.x, n);
    const int32_t yy = Mul::mul(m, z.y, z.y, n);
    r.values[RV_LASTSQR].l = {fixed_add(xx, yy), 0};
    // Shifting by one bit less doubles the product, giving 2xy from a single multiply. The
    // doubling comes before the rounding, so the last bit can differ from LMul of z with itself:
    // with a shift of 4, x = 1 and y = 8 give 8 >> 3 = 1 here, but 0 + 0 there. Replacing one by
    // the other would alter images.
    return {fixed_sub(xx, yy), Mul::mul(m, z.x, z.y, m.fixed.shift_less_1)};
  }
};
struct LReal {
  ComplexL operator()(ComplexL z, FormulaRun&, Arith&) const { return {z.x, 0}; }
};
struct LImag {
  ComplexL operator()(ComplexL z, FormulaRun&, Arith&) const { return {z.y, 0}; }
};
struct LZero {
  ComplexL operator()(ComplexL, FormulaRun&, Arith&) const { return {0, 0}; }
};
struct LOne {
  ComplexL operator()(ComplexL, FormulaRun&, Arith& m) const { return {m.fixed.fixed_one, 0}; }
};

// ---- Software floating point ----

struct MAdd {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith& m) const {
    // Unlike the fixed-point sums, software additions and subtractions are handed the overflow
    // flag too.
    return {mp_add(a.x, b.x, m.overflow), mp_add(a.y, b.y, m.overflow)};
  }
};
struct MSub {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith& m) const {
    return {mp_sub(a.x, b.x, m.overflow), mp_sub(a.y, b.y, m.overflow)};
  }
};
struct MMul {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith& m) const {
    return {mp_sub(mp_mul(a.x, b.x, m.overflow), mp_mul(a.y, b.y, m.overflow), m.overflow),
            mp_add(mp_mul(a.x, b.y, m.overflow), mp_mul(a.y, b.x, m.overflow), m.overflow)};
  }
};
// Divides the parts of b by its squared magnitude first and then combines them with a. The
// conjugate's minus sign is worked into the final sum and difference, so nothing is negated: for 2
// / i, u is 0 and v is 1, which gives (0, -2).
struct MDiv {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith& m) const {
    const MPValue d =
        mp_add(mp_mul(b.x, b.x, m.overflow), mp_mul(b.y, b.y, m.overflow), m.overflow);
    const MPValue u = mp_div(b.x, d, m.overflow);
    const MPValue v = mp_div(b.y, d, m.overflow);
    return {mp_add(mp_mul(a.x, u, m.overflow), mp_mul(a.y, v, m.overflow), m.overflow),
            mp_sub(mp_mul(a.y, u, m.overflow), mp_mul(a.x, v, m.overflow), m.overflow)};
  }
};
// Goes through double both ways, so the result is no more precise than a double. The conversion
// back is handed the overflow flag; in contrast to LPow, the base is never returned in place of
// the result.
struct MPow {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith& m) const {
    const ComplexD p = complex_power({mp_to_double(a.x), mp_to_double(a.y)},
                                     {mp_to_double(b.x), mp_to_double(b.y)}, m.compat);
    return {mp_from_double(p.x, m.overflow), mp_from_double(p.y, m.overflow)};
  }
};
template <typename Cmp>
struct MCompare {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith&) const {
    // mp_compare gives the order of the two as an int, and Cmp tests that against 0, which is why
    // Ops<Soft> uses comparisons of int. For 2 < 3 the order is negative, less-than-zero holds,
    // and the result is MP_ONE.
    return {Cmp{}(mp_compare(a.x, b.x), 0) ? MP_ONE : MPValue{}, MPValue{}};
  }
};
struct MAnd {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith&) const {
    return {a.x.mant != 0 && b.x.mant != 0 ? MP_ONE : MPValue{}, MPValue{}};
  }
};
struct MOr {
  MPComplex operator()(MPComplex a, MPComplex b, FormulaRun&, Arith&) const {
    return {a.x.mant != 0 || b.x.mant != 0 ? MP_ONE : MPValue{}, MPValue{}};
  }
};

struct MNegate {
  MPComplex operator()(MPComplex z, FormulaRun&, Arith&) const {
    return {mp_negate(z.x), mp_negate(z.y)};
  }
};
struct MModulus {
  MPComplex operator()(MPComplex z, FormulaRun&, Arith& m) const {
    return {mp_add(mp_mul(z.x, z.x, m.overflow), mp_mul(z.y, z.y, m.overflow), m.overflow),
            MPValue{}};
  }
};
struct MSqr {
  MPComplex operator()(MPComplex z, FormulaRun& r, Arith& m) const {
    const MPValue xx = mp_mul(z.x, z.x, m.overflow);
    const MPValue yy = mp_mul(z.y, z.y, m.overflow);
    const MPValue xy = mp_mul(z.x, z.y, m.overflow);
    r.values[RV_LASTSQR].m = {mp_add(xx, yy, m.overflow), MPValue{}};
    // 2xy is made by adding xy to itself, which saves a second multiply. For (3, 4) the products
    // are 9, 16 and 12, so LastSqr is 25 and the square is (-7, 24).
    return {mp_sub(xx, yy, m.overflow), mp_add(xy, xy, m.overflow)};
  }
};
struct MReal {
  MPComplex operator()(MPComplex z, FormulaRun&, Arith&) const { return {z.x, MPValue{}}; }
};
struct MImag {
  MPComplex operator()(MPComplex z, FormulaRun&, Arith&) const { return {z.y, MPValue{}}; }
};
struct MZero {
  MPComplex operator()(MPComplex, FormulaRun&, Arith&) const { return MPComplex{}; }
};
struct MOne {
  MPComplex operator()(MPComplex, FormulaRun&, Arith&) const { return {MP_ONE, MPValue{}}; }
};

// ---- The operations of each arithmetic by name ----

template <typename A>
struct Ops;
// Code written for any arithmetic A can name Ops<A>::Mul and the rest without knowing the types
// behind them. An operation added here needs a counterpart under the same name in Ops<Fixed> and
// Ops<Soft>, or such code will not compile for them.
template <>
struct Ops<Float> {
  using Add = FAdd;
  using Sub = FSub;
  using Mul = FMul;
  using Div = FDiv;
  using Pow = FPow;
  using Less = FCompare<std::less<double>>;
  using Greater = FCompare<std::greater<double>>;
  using LessEqual = FCompare<std::less_equal<double>>;
  using GreaterEqual = FCompare<std::greater_equal<double>>;
  using Equal = FCompare<std::equal_to<double>>;
  using NotEqual = FCompare<std::not_equal_to<double>>;
  using Or = FOr;
  using And = FAnd;
  using Negate = FNegate;
  using Modulus = FModulus;
  using Sqr = FSqr;
  using Real = FReal;
  using Imag = FImag;
  using Zero = FZero;
  using One = FOne;
};
template <>
struct Ops<Fixed> {
  using Add = LAdd;
  using Sub = LSub;
  using Mul = LMul<AnyRounding>;
  using Div = LDiv<AnyRounding>;
  using Pow = LPow;
  using Less = LCompare<std::less<int32_t>>;
  using Greater = LCompare<std::greater<int32_t>>;
  using LessEqual = LCompare<std::less_equal<int32_t>>;
  using GreaterEqual = LCompare<std::greater_equal<int32_t>>;
  using Equal = LCompare<std::equal_to<int32_t>>;
  using NotEqual = LCompare<std::not_equal_to<int32_t>>;
  using Or = LOr;
  using And = LAnd;
  using Negate = LNegate;
  using Modulus = LModulus<AnyRounding>;
  using Sqr = LSqr<AnyRounding>;
  using Real = LReal;
  using Imag = LImag;
  using Zero = LZero;
  using One = LOne;
};
// Takes over the list of Ops<Fixed> and hides just the operations that multiply. A new operation
// built on Mul has to be listed here as well; otherwise the inherited one, with AnyRounding, would
// be used without any error.
template <MultiplyRounding R>
struct Ops<FixedRounding<R>> : Ops<Fixed> {
  using Mul = LMul<OneRounding<R>>;
  using Div = LDiv<OneRounding<R>>;
  using Modulus = LModulus<OneRounding<R>>;
  using Sqr = LSqr<OneRounding<R>>;
};
// The comparisons are over int because MCompare applies them to the outcome of mp_compare, not to
// the values themselves.
template <>
struct Ops<Soft> {
  using Add = MAdd;
  using Sub = MSub;
  using Mul = MMul;
  using Div = MDiv;
  using Pow = MPow;
  using Less = MCompare<std::less<int>>;
  using Greater = MCompare<std::greater<int>>;
  using LessEqual = MCompare<std::less_equal<int>>;
  using GreaterEqual = MCompare<std::greater_equal<int>>;
  using Equal = MCompare<std::equal_to<int>>;
  using NotEqual = MCompare<std::not_equal_to<int>>;
  using Or = MOr;
  using And = MAnd;
  using Negate = MNegate;
  using Modulus = MModulus;
  using Sqr = MSqr;
  using Real = MReal;
  using Imag = MImag;
  using Zero = MZero;
  using One = MOne;
};

}  // namespace kal::formula_arith

// Complex primitives shared by the orbit formulas, the set-ups and the formula language:
// product, quotient, logarithm, exponential, powers, square roots, the inverse functions and
// the real sine/cosine and sinh/cosh behind the trigonometric functions.
#pragma once
#include <cstdint>

#include "core/complex.h"
#include "core/fixed_point.h"

namespace kal {

inline ComplexD complex_multiply(ComplexD a, ComplexD b) {
  return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

[[gnu::cold]] ComplexD complex_divide_by_zero(int16_t& overflow);

// a / b; a zero divisor gives (1.0e300, 1.0e300) and sets `overflow`.
inline ComplexD complex_divide(ComplexD a, ComplexD b, int16_t& overflow) {
  const double d = b.y * b.y + b.x * b.x;
  if (d == 0) return complex_divide_by_zero(overflow);
  const double u = b.x / d;
  const double v = b.y / d;
  return {a.x * u + a.y * v, a.y * u - a.x * v};
}

// Principal logarithm (ln|z|, atan2(y, x)); 0 + 0i (and positive parts below 2^-1026) give 0.
ComplexD complex_log(ComplexD z);
ComplexD complex_exp(ComplexD z);

// a^b = exp(b log a); 0^b is 0 unless compat.old_formula is set, then 1.
ComplexD complex_power(ComplexD a, ComplexD b, const MathCompatibility& compat);

// z^n by binary powering; a zero base with n < 0 gives (1.0e10, 1.0e10).
ComplexD complex_int_power(ComplexD z, int16_t n);

// z^n with the fraction bits of m.fixed into `result`. Returns the overflow indication, which is
// also left in m.overflow (a zero result counts as overflow).
int16_t fixed_int_power(ComplexL z, int16_t n, ComplexL& result, Arith& m);

// Principal square roots (the cut along the negative real axis follows the sign of y).
ComplexD complex_sqrt(ComplexD z);
ComplexL fixed_complex_sqrt(ComplexL z, Arith& m);

// Inverse functions built from complex_log and complex_sqrt. asin, asinh and atanh are the
// principal values. acos is -i log(z + sqrt(z^2 - 1)) and acosh log(z + sqrt(z^2 - 1)), which
// is the principal value only where Re z * Im z >= 0 (acos) or Re z >= 0 (acosh). atan on the
// imaginary axis is i atanh(y). atan and atanh divide, which sets `overflow` at their poles.
ComplexD complex_asin(ComplexD z);
ComplexD complex_acos(ComplexD z);
ComplexD complex_asinh(ComplexD z);
ComplexD complex_acosh(ComplexD z);
ComplexD complex_atan(ComplexD z, int16_t& overflow);
ComplexD complex_atanh(ComplexD z, int16_t& overflow);

struct SinCosD {
  double s = 0;
  double c = 1;
};
struct SinhCoshD {
  double sh = 0;
  double ch = 1;
};

SinCosD real_sincos(double t);
SinhCoshD real_sinhcosh(double t);

}  // namespace kal

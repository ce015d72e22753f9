// The per-image constants of the escape-time formulas and the small complex helpers of the
// orbit steps. The set-ups write the constants; the orbit steps, the per-pixel
// initialisations and the bailout tests (types/bailout.h) only read them.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/complex.h"
#include "core/fixed_point.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_state.h"

namespace kal {

struct OrbitConstants {
  BailoutTest bailout_test = BAILOUT_MOD;
  ComplexD param1{}, param2{};  // P1 = p1 + i p2 and P2 = p3 + i p4
  ComplexL param1_fixed{}, param2_fixed{};
  double fn_limit = 2;  // the largest safe argument of the selected functions
  int32_t fn_limit_fixed = 0;
  int16_t int_exponent = 2;  // p3 truncated
  ComplexD power_minus_1{};  // (p3 - 1) + i p4
  // The multiplier of the Julia forms of the velds types, set once per image.
  ComplexD k_image{1, 0};
  ComplexL k_image_fixed{};
  // The magnet constants of the Julia forms.
  ComplexD magnet_c[3] = {};

  // Newton types: degree, convergence threshold, the two coefficients, the roots of unity.
  int16_t degree = 3;
  double newton_threshold = 0.3141592653589793;
  double coef_d1 = 2.0 / 3, coef_1d = 1.0 / 3;
  int16_t basin_mode = 0;  // 0 newton, 1 basins, 2 striped basins
  std::vector<ComplexD> roots;
  // complexnewton and complexbasin: degree D and root R, kept from one image to the next.
  ComplexD complex_degree{3, 0}, complex_root{1, 0};

  // halley: order a, the factors a + 1 and a (a + 1), relaxation and epsilon.
  int16_t halley_order = 6;
  double halley_a1 = 7, halley_aa1 = 42;
  ComplexD halley_relax{1, 0};
  double halley_epsilon = 0.0001;

  // phoenix family: degree and the number of multiplications of its power.
  int16_t phoenix_degree = 0;
  int16_t phoenix_loops = 0;

  // sierpinski and unity constants in fixed point.
  int32_t fixed_half = 0, fixed_one = 0, fixed_two = 0;
};

extern OrbitConstants& orbit_constants;  // the program's context's (engine/image_calc.h)

inline ComplexL fixed_complex_multiply(ComplexL a, ComplexL b, Arith& m) {
  return {fixed_sub(m.mul(a.x, b.x), m.mul(a.y, b.y)), fixed_add(m.mul(a.x, b.y), m.mul(a.y, b.x))};
}
inline ComplexL fixed_complex_add(ComplexL a, ComplexL b) {
  return {fixed_add(a.x, b.x), fixed_add(a.y, b.y)};
}
inline ComplexD complex_add(ComplexD a, ComplexD b) {
  return {a.x + b.x, a.y + b.y};
}
inline ComplexD complex_sub(ComplexD a, ComplexD b) {
  return {a.x - b.x, a.y - b.y};
}

// Fixed-point value from a double, truncated toward zero (the conversions of the formulas); a
// NaN gives INT32_MIN, the value the formulas have always seen for it.
inline int32_t fixed_from_double(double v, const FixedPointState& fp) {
  return saturate_to_int32(v * fp.fixed_one_double, INT32_MIN);
}
inline double double_from_fixed(int32_t v, const FixedPointState& fp) {
  return v * fp.fixed_one_recip;
}

}  // namespace kal

// The seven bailout tests in both arithmetics, and z^2 from the squares they leave behind.
// Inline: every orbit step ends in one of them.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/complex.h"
#include "core/fixed_point.h"
#include "core/image_calc.h"
#include "core/orbit_constants.h"
#include "core/orbit_state.h"
#include "core/pixel_worker.h"

namespace kal {

// The bailout tests. The comparisons are written so that a NaN magnitude counts as escaped:
// an orbit that has lost all meaning ends at once instead of running to the limit.
inline int float_bailout_test(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& o = wk.orbit;
  const double x = o.orbit_new.x, y = o.orbit_new.y;
  // The squares are stored before any test is made, because the next step builds z^2 from them
  // through float_square_of_old.
  o.temp_sqr_x = x * x;
  o.temp_sqr_y = y * y;
  o.magnitude = o.temp_sqr_x + o.temp_sqr_y;
  const double limit = o.escape_limit;
  bool escaped = false;
  switch (ic.constants.bailout_test) {
    case BAILOUT_REAL:
      escaped = !(o.temp_sqr_x < limit);
      break;
    case BAILOUT_IMAG:
      escaped = !(o.temp_sqr_y < limit);
      break;
    case BAILOUT_OR:
      escaped = !(o.temp_sqr_x < limit) || !(o.temp_sqr_y < limit);
      break;
    case BAILOUT_AND:
      escaped = !(o.temp_sqr_x < limit) && !(o.temp_sqr_y < limit);
      break;
    case BAILOUT_MANH: {
      // The limit is on the scale of a square, so the sum is squared too: 1.5 and -1 give 2.5,
      // then 6.25, which passes a limit of 4 although the magnitude is 3.25.
      const double s = std::fabs(x) + std::fabs(y);
      escaped = !(s * s < limit);
      break;
    }
    case BAILOUT_MANR: {
      // The signs count here: 3 and -3 cancel to 0 and do not escape.
      const double s = x + y;
      escaped = !(s * s < limit);
      break;
    }
    default:
      escaped = !(o.magnitude < limit);
      break;
  }
  // An escaped orbit leaves orbit_old at the point before; the escaping point stays in orbit_new.
  if (escaped) return 1;
  o.orbit_old = o.orbit_new;
  return 0;
}

inline int fixed_bailout_test(const ImageCalc& ic, PixelWorker& wk) {
  OrbitState& o = wk.orbit;
  Arith& m = wk.math;
  const int32_t x = o.orbit_new_fixed.x, y = o.orbit_new_fixed.y;
  o.temp_sqr_x_fixed = m.mul(x, x);
  o.temp_sqr_y_fixed = m.mul(y, y);
  o.magnitude_fixed = fixed_add(o.temp_sqr_x_fixed, o.temp_sqr_y_fixed);
  const int32_t limit = ic.state.escape_limit_fixed;
  bool escaped = false;
  switch (ic.constants.bailout_test) {
    case BAILOUT_REAL:
      escaped = o.temp_sqr_x_fixed >= limit;
      break;
    case BAILOUT_IMAG:
      escaped = o.temp_sqr_y_fixed >= limit;
      break;
    case BAILOUT_OR:
      escaped = o.temp_sqr_x_fixed >= limit || o.temp_sqr_y_fixed >= limit;
      break;
    case BAILOUT_AND:
      escaped = o.temp_sqr_x_fixed >= limit && o.temp_sqr_y_fixed >= limit;
      break;
    case BAILOUT_MANH: {
      const uint32_t s = fixed_magnitude(x) + fixed_magnitude(y);
      // A sum below one of its terms has wrapped past 32 bits, and one above 0x7FFFFFFF has no
      // signed form.
      if (s > 0x7FFFFFFFu || s < fixed_magnitude(x)) {
        o.orbit_old_fixed.x = static_cast<int32_t>(s);
        m.overflow = 1;
        return 1;
      }
      // orbit_old_fixed.x serves as scratch space; it is overwritten below unless the orbit
      // escapes.
      o.orbit_old_fixed.x = static_cast<int32_t>(s);
      escaped = m.mul(o.orbit_old_fixed.x, o.orbit_old_fixed.x) >= limit;
      break;
    }
    case BAILOUT_MANR: {
      o.orbit_old_fixed.x = fixed_add(x, y);
      escaped = m.mul(o.orbit_old_fixed.x, o.orbit_old_fixed.x) >= limit;
      break;
    }
    default:
      // A sum of squares below zero has left the 32-bit range and counts as escaped.
      escaped = o.magnitude_fixed >= limit || o.magnitude_fixed < 0;
      break;
  }
  if (escaped) return 1;
  o.orbit_old_fixed = o.orbit_new_fixed;
  return 0;
}

// z^2 from the stored squares.
inline ComplexD float_square_of_old(const OrbitState& o) {
  // Needs the squares to be those of orbit_old, as a bailout test without escape leaves them: 3 +
  // 2i with 9 and 4 gives 5 + 12i.
  return {o.temp_sqr_x - o.temp_sqr_y, 2 * o.orbit_old.x * o.orbit_old.y};
}
inline ComplexL fixed_square_of_old(const OrbitState& o, Arith& m) {
  // Shifting one bit less doubles the product.
  return {fixed_sub(o.temp_sqr_x_fixed, o.temp_sqr_y_fixed),
          m.mul(o.orbit_old_fixed.x, o.orbit_old_fixed.y, m.fixed.shift_less_1)};
}

}  // namespace kal

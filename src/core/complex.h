// The complex number types shared by the orbit formulas, the set-ups and the formula language:
// two doubles, or two 32-bit fixed-point values with fixed_shift fraction bits.
#pragma once
#include <cstdint>

namespace kal {

struct ComplexD {
  double x = 0;  // real part
  double y = 0;  // imaginary part
};

struct ComplexL {
  int32_t x = 0;
  int32_t y = 0;
};

}  // namespace kal

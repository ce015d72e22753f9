// Deep views of the Mandelbrot set by perturbation: one reference orbit of a point of the view
// in BigNum, every pixel as a double difference from it.
#pragma once
#include <cstdint>
#include <vector>

#include "bignum/bignum.h"
#include "core/image_description.h"

namespace kal {

struct ImageCalc;

// The orbit Z[0] = 0, Z[k+1] = Z[k]^2 + C of the reference point C, computed in BigNum and
// kept as doubles, up to the first value with |Z|^2 > 4 (kept) or max_iter steps. margin holds
// |Z|^2 - limit, computed in BigNum: near the bailout circle the doubles of Z alone cannot tell
// the pixels' sides of it apart.
struct ReferenceOrbit {
  std::vector<double> x, y, margin;
  bool escaped = false;
  int length() const { return static_cast<int>(x.size()); }
};
ReferenceOrbit reference_orbit(const Limb* cx, const Limb* cy, const BigLengths& l,
                               int32_t max_iter, int32_t limit = 4);

// The view as the pixels see it: the steps between pixels and the reference's pixel. Below the
// range of doubles the steps are kept scaled by 2^scale_bits, and so are the pixels'
// differences until they grow into that range.
struct PerturbationView {
  double del_xx = 0, del_yy = 0, del_xx2 = 0, del_yy2 = 0;
  int scale_bits = 0;
  int ref_col = 0, ref_row = 0;
  BailoutTest test = BAILOUT_MOD;
  double limit = 4;
};

// Puts the perturbation hooks (pixel start, orbit step, periodicity) and the reference orbit
// into the context, in place of the per-pixel BigNum ones.
void install_perturbation(ImageCalc& ic, ReferenceOrbit orbit, const PerturbationView& view);

}  // namespace kal

// Deep views of z^n + c (Mandelbrot and Julia forms) by perturbation: one reference orbit of a
// point of the view in BigNum, every pixel as a double difference from it, with a table of merged
// linear steps that skips iterations while the difference stays small.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "bignum/bignum.h"
#include "core/image_description.h"

namespace kal {

struct ImageCalc;
struct ScanState;

// The orbit Z[0] = 0, Z[k+1] = Z[k]^2 + C of the reference point C (or, for a Julia image, from
// Z[0] = the reference pixel), computed in BigNum and kept as doubles, up to the first value
// with |Z|^2 > 4 (kept) or max_iter steps. margin holds |Z|^2 - limit, computed in BigNum: near
// the bailout circle the doubles of Z alone cannot tell the pixels' sides of it apart.
struct ReferenceOrbit {
  std::vector<double> x, y, margin;
  bool escaped = false;
  bool stopped = false;  // the calculation was asked to stop before the orbit was complete
  int length() const { return static_cast<int>(x.size()); }
};
// A reference holds at most MAX_REFERENCE_STEPS steps (with its table some 200 MB): pixels
// that outlive it are rebased onto its start, as onto that of an escaped one.
inline constexpr int32_t MAX_REFERENCE_STEPS = 1 << 21;
// The orbit of C from 0; with `ss`, the calculation's poll runs every few hundred steps and a
// request to stop ends the orbit early (marked `stopped`).
ReferenceOrbit reference_orbit(const Limb* cx, const Limb* cy, const BigLengths& l,
                               int32_t max_iter, int32_t limit = 4, ScanState* ss = nullptr);
// The orbit of the start (zx, zy; nullptr: 0) under z^power + C, power 2 to MAX_POWER.
inline constexpr int MAX_POWER = 6;
ReferenceOrbit reference_orbit_from(const Limb* zx, const Limb* zy, const Limb* cx, const Limb* cy,
                                    const BigLengths& l, int32_t max_iter, int32_t limit = 4,
                                    ScanState* ss = nullptr, int power = 2);

// One entry of the table of merged steps: the 2^k steps from reference index m take the
// difference dz to A dz + B dc as long as |dz| < radius (radius 0: the entry is not usable).
struct BlaStep {
  double ax = 0, ay = 0, bx = 0, by = 0, radius = 0;
  // A bound on |dz|^2 at or above which |dz| is surely not below the radius (infinite where
  // the radius's square leaves the normal doubles): the pixel step tests it before it takes
  // a square root.
  double reject = HUGE_VAL;
};
// levels[k][j] covers the 2^k steps from index first + j 2^k. The radii keep the dropped dz^2
// terms below BLA_EPSILON times the linear terms at every step inside an entry, keep every
// value inside the entry at most half way from the reference's value to the bailout circle
// (so no pixel escapes inside a skip), and keep the difference below half the reference's
// value (so none would have been rebased). Entries end two before the reference's last index,
// so a skip never reaches the end of the reference.
struct BlaTable {
  int first = 1;
  std::vector<std::vector<BlaStep>> levels;
};
// Each merged step drops less than BLA_EPSILON of its linear term, so a run changes a pixel's
// difference by a few BLA_EPSILON of itself at most, as if the pixel stood that share of its
// distance from the reference away from where it is: some 1e-5 of a pixel at 1000 pixels from
// the reference, which changes no count but those of pixels on the edge of a band. A smaller
// bound would only shorten the skips.
inline constexpr double BLA_EPSILON = 0x1p-27;
// The table for pixels whose |dc| is at most dc_max, with a bailout circle of radius
// escape_radius (inside it no bailout test reports an escape).
// For z^power + c the step from Z[m] is A = power Z[m]^(power-1).
BlaTable bla_table(const ReferenceOrbit& r, int first, double dc_max, double escape_radius,
                   int power = 2);

// The view as the pixels see it: the steps between pixels and the reference's pixel. Below the
// range of doubles the steps are kept scaled by 2^scale_bits, and so are the pixels'
// differences until they grow into that range.
struct PerturbationView {
  double del_xx = 0, del_yy = 0, del_xx2 = 0, del_yy2 = 0;
  int scale_bits = 0;
  int ref_col = 0, ref_row = 0;
  BailoutTest test = BAILOUT_MOD;
  double limit = 4;
  // The largest |dc| of the image's pixels (unscaled; 0 where it is below the doubles), and
  // whether merged steps may skip iterations (not where a colouring follows every step).
  double dc_max = 0;
  bool bla = true;
  // A Julia image: z starts at the pixel, Z[0] at the reference pixel, and dc is 0; pixels
  // are rebased onto the orbit of 0.
  bool julia = false;
  int power = 2;  // of z^power + c
};

// What a reference depends on: a context whose installed reference has the same key reuses it
// (the set-up runs for every piece of a calculation and again when it resumes).
struct PerturbationKey {
  std::vector<uint8_t> view;  // the deep view's numbers as the description holds them
  int32_t max_iter = 0, limit = 0;
  int length = 0;  // of its BigNums
  int cols = 0, rows = 0;
  int test = 0;
  bool bla = true;
  bool julia = false;
  int power = 2;
  bool operator==(const PerturbationKey&) const = default;
};

// Puts the perturbation hooks (pixel start, orbit step, periodicity) and the reference orbit
// (for a Julia image also the orbit of 0, `critical`) into the context, in place of the
// per-pixel BigNum ones; builds the tables of merged steps when the view allows them.
void install_perturbation(ImageCalc& ic, ReferenceOrbit orbit, const PerturbationView& view,
                          const PerturbationKey& key = {}, ReferenceOrbit critical = {});
// Installs the hooks again with the context's own reference when its key is `key` and the
// reference was complete; false (nothing changed) otherwise.
bool reinstall_perturbation(ImageCalc& ic, const PerturbationKey& key);
// The installed reference and table of merged steps (none: nullptr).
const ReferenceOrbit* installed_reference(const ImageCalc& ic);
const BlaTable* installed_bla_table(const ImageCalc& ic);

}  // namespace kal

// The lane kernels of the fast Mandelbrot and Julia routines: a run of pixels iterated side by
// side, in floating point and in the 29-bit fixed point, in a portable form and in AVX2 and
// AVX-512 forms chosen at run time. Plain data in and out; the caller places the orbits and
// colours the counts.
#pragma once
#include <cstdint>

namespace kal {

// The lane forms; None means the per-pixel routine (the reference).
enum class VectorUnit : int8_t { None, Generic, Avx2, Avx512 };

// What every lane of a run shares. The first iteration counted is start + 1. Periodicity
// checking, when on, begins after check_start for every lane with the saving schedule of the
// scalar core (first_mask, saved_interval, counted on the iterations still remaining).
struct FastLaneParams {
  int32_t max_iter = 0;
  int32_t start = 0;
  bool periodicity = false;
  int32_t check_start = 250;
  int32_t first_mask = 0;
  int32_t saved_interval = 1;
  double limit = 4;                     // floating point: escape when not x^2 + y^2 < limit
  double close = 0;                     // floating point: |saved - z| <= close per part
  uint32_t close_fixed = 0;             // fixed point: (saved XOR z) <= close per part
  bool (*stop)(const void*) = nullptr;  // asked every 32768 iterations
  const void* stop_context = nullptr;
};

// Per lane: the count (the iteration at which the orbit escaped or a cycle was caught, else
// the last one counted), whether a cycle was caught, and the last orbit value.
struct FloatLanes {
  int count = 0;
  const double *cx, *cy, *x, *y;
  int32_t* iter;
  uint8_t* caught;
  double *x_out, *y_out, *magnitude;
};

// Fixed point at 29 fraction bits. The lanes enter after their first iteration (whose wide
// products the caller computes): x, y within +-2 and their squares; lanes with active = 0 are
// finished already and left as they are.
struct FixedLanes {
  int count = 0;
  const int64_t *cx, *cy, *x, *y, *x2, *y2;
  const uint8_t* active;
  int32_t* iter;
  uint8_t* caught;
  int64_t *x_out, *y_out;
};

// Each returns false when the stop callback asked to stop (the outputs are then incomplete).
bool float_lanes_generic(const FastLaneParams& p, const FloatLanes& l);
bool fixed_lanes_generic(const FastLaneParams& p, const FixedLanes& l);
bool float_lanes_avx2(const FastLaneParams& p, const FloatLanes& l);
bool fixed_lanes_avx2(const FastLaneParams& p, const FixedLanes& l);
bool float_lanes_avx512(const FastLaneParams& p, const FloatLanes& l);
bool fixed_lanes_avx512(const FastLaneParams& p, const FixedLanes& l);

// The best form this processor runs, limited by `setting` ("off" or "scalar": None, "generic",
// "avx2", "avx512"; empty: no limit, and None on a processor without AVX2). An unknown
// setting gives None.
VectorUnit vector_unit_for(const char* setting);
// The processor's best form, limited by KALEIDON_VECTOR when it is set.
VectorUnit configured_vector_unit();
bool run_float_lanes(VectorUnit unit, const FastLaneParams& p, const FloatLanes& l);
bool run_fixed_lanes(VectorUnit unit, const FastLaneParams& p, const FixedLanes& l);

}  // namespace kal

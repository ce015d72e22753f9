// The per-image record of the escape-time colouring: the finite attractors, the escape limit in
// use, the distance estimator's values and the log or ranges table. Written before the scan,
// read by the pixel routines.
#pragma once
#include <cstdint>
#include <vector>

#include "core/complex.h"

namespace kal {

inline constexpr int MAX_ATTRACTORS = 8;

struct Attractor {
  ComplexD value{};
  ComplexL value_fixed{};
  int16_t period = 1;
};

// Per-image state of the escape-time colouring: written before the scan (by the driver and
// the type set-ups), only read by the pixel routines.
struct EscapeTimeState {
  Attractor attractors[MAX_ATTRACTORS] = {};
  int attractor_count = 0;
  double attractor_radius = 1.0 / 32768;
  int32_t attractor_radius_fixed = 0;

  double escape_limit = 4;       // in use: the distance estimator may raise the image's own
  int32_t color_iter_start = 0;  // -1 for the two plain Julia types, 0 for the others

  double de_delta = 0, de_width = 0, de_too_big = 0;
  bool de_mandel_form = false;
  bool old_distest_mode = false;

  std::vector<uint8_t> log_table;  // empty when there is none
  int32_t log_table_size = 0;
  bool log_calc = false;
  uint32_t log_min = 0;
  double log_factor = 0;

  bool fast_julia_form = false;  // the fast routines compute the Julia form
  int8_t vector_unit = 0;        // the lane form of the fast routines' spans (0: per pixel)

  bool old_bof = false;  // a loaded image needs the old bof60/bof61 magnitude handling
  int16_t kbd_reset = 80;
};

extern EscapeTimeState& escape_state;  // the program's context's (engine/image_calc.h)

}  // namespace kal

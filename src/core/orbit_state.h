// The orbit of the pixel being calculated, part of the worker: shared by the escape-time
// routine, the orbit steps, the per-pixel set-ups and the formula language. The per-image
// constants they also read live in the context and are not written during a scan.
#pragma once
#include <cstdint>

#include "core/complex.h"

namespace kal {

struct OrbitState {
  ComplexD orbit_old{}, orbit_new{};  // z(n) and z(n+1)
  double temp_sqr_x = 0, temp_sqr_y = 0, magnitude = 0;
  ComplexD temp_z{}, prev_z{};
  ComplexD pixel_value{};  // the pixel's plane point (or its inversion)
  ComplexD c{};            // the constant of the formula: the pixel or parameter 1

  ComplexL orbit_old_fixed{}, orbit_new_fixed{};
  int32_t temp_sqr_x_fixed = 0, temp_sqr_y_fixed = 0, magnitude_fixed = 0;
  ComplexL temp_z_fixed{}, prev_z_fixed{};
  ComplexL pixel_value_fixed{};
  ComplexL c_fixed{};

  // The two further components of the four-component orbits and their constant.
  ComplexD hyper_zw{};
  double hyper_c[4] = {0, 0, 0, 0};
  // The magnet constants of the Mandelbrot forms: 3(c - 1), 3(c - 2), (c - 1)(c - 2).
  ComplexD magnet_c[3] = {};

  double escape_limit = 4;  // the limit in use; the old distance estimator raises it
  int32_t max_iter = 150;   // the limit of this pixel; star trails lower it

  int32_t color_iter = 0;  // the iteration counter, then the colour value being built
  int32_t raw_iter = 0;    // the count at the end of the loop, before colouring
  int32_t old_iter = 0;    // periodicity checking starts after this; carried between pixels
  int16_t kbd_count = 80;  // countdown to the next key check between pixels
};

}  // namespace kal

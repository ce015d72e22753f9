// The orbit plotters' state: the per-image constants the attractor set-ups fill (part of the
// context) and the orbit point the plotters move with the type's step (part of the worker).
#pragma once
#include <cstdint>

#include "core/complex.h"

namespace kal {

// Walk methods of the inverse-Julia plotter.
enum WalkMethod : int16_t {
  WALK_BREADTH_FIRST = 0,
  WALK_DEPTH_FIRST = 1,
  WALK_RANDOM = 2,
  WALK_RANDOM_RUN = 3,
};

struct AttractorConstants {
  // The formula constants, their products with the time step and the start point; the fixed
  // forms hold the same values in the image's fixed-point scale.
  double dt = 0, a = 0, b = 0, c = 0, d = 0;
  double adt = 0, bdt = 0, cdt = 0;
  double start[3] = {1, 1, 1};
  int32_t dt_fixed = 0, a_fixed = 0, b_fixed = 0, c_fixed = 0, d_fixed = 0;
  int32_t adt_fixed = 0, bdt_fixed = 0, cdt_fixed = 0;
  int32_t start_fixed[3] = {0, 0, 0};

  int16_t connect_points = 1;    // draw lines from the previous position
  int16_t waste_points = 100;    // points the 3-D view measures before drawing
  int16_t orbit_projection = 2;  // 2: x against y; 1: x against z
  int16_t euler_step = 0;        // dynamic: advance x with the new y
  double grid_size = 1;          // dynamic and mandelcloud: grid intervals per side
  int32_t max_points = 0;        // nonzero: no limit from the iteration count

  // kamtorus: points per orbit, and the sine and cosine of the angle.
  int32_t kam_length = 0;
  double kam_sin = 0, kam_cos = 0;
  int32_t kam_sin_fixed = 0, kam_cos_fixed = 0;
  // threeply: cos(b) and sin(a + b + c).
  double threeply_cos_b = 0, threeply_sin_abc = 0;
  // icons: lambda, alpha, beta, gamma, omega and the degree.
  double icon_lambda = 0, icon_alpha = 0, icon_beta = 0, icon_gamma = 0, icon_omega = 0;
  int icon_degree = 0;

  // Inverse Julia: the constant, the hit limit, the run length, the walk and its side.
  ComplexD julia_c{};
  ComplexL julia_c_fixed{};
  int16_t max_hits = 1;
  int16_t run_length = 0;
  WalkMethod walk_method = WALK_BREADTH_FIRST;
  int16_t walk_side = 0;  // 0 left first, 1 right first
  ComplexD root{};        // sqrt(1 - 4c): the fixed points are (1 +- root) / 2

  // Taken from the run's settings by the set-up: the orbit-save flags, the delay of the
  // dynamic plotter's first points, and the random seed of the inverse-Julia walk.
  uint8_t orbit_save = 0;
  int16_t orbit_delay = 0;
  uint32_t seed = 1;
  bool batch = false;       // a batch run: the stereo pair's messages are logged, not waited for
  bool disk_video = false;  // the image is drawn in the disk-video mode

  // The 3-D view: rotation angles in degrees, the viewer distance (0 none), the shifts and
  // adjustments in pixels, the eye separation and the stereo mode (0 none, 1 and 2 both eyes in
  // one pass, 3 one image per eye, 4 a side-by-side pair).
  int16_t rotation[3] = {0, 0, 0};
  int16_t viewer_distance = 0;
  int16_t x_shift = 0, y_shift = 0, x_adjust = 0, y_adjust = 0;
  int16_t eye_separation = 0;
  int16_t stereo = 0;
};

struct AttractorOrbit {
  double x = 0, y = 0, z = 0;
  int32_t x_fixed = 0, y_fixed = 0, z_fixed = 0;
  int32_t orbit_count = 0;
  int16_t kam_count = 0;
  double kam_t = 0;
  int32_t kam_t_fixed = 0;
  // Inverse Julia: the current point and the random run's remaining length and direction.
  ComplexD inverse_point{};
  ComplexL inverse_point_fixed{};
  int16_t run_remaining = 0, run_direction = 0;
  uint32_t random_state = 1;
  // mandelcloud: the constant of the current orbit, its grid start point.
  ComplexD cloud_c{};
};

}  // namespace kal

// Placeholders for the hooks that are not built yet. Each is a function of its own, so that
// the real one can replace it alone; a placeholder set-up tells the user and draws nothing.
#include "engine/messages.h"
#include "types/type_hooks.h"

namespace kal {

namespace {
int not_available(const char* text) {
  stop_message(0, text);
  return 0;
}
}  // namespace

// Orbit steps: escape at once.
int froth_step() {
  return 1;
}
int froth_step_fixed() {
  return 1;
}
int kamtorus_step() {
  return 1;
}
int kamtorus_step_fixed() {
  return 1;
}
int lorenz_step() {
  return 1;
}
int lorenz_step_fixed() {
  return 1;
}
int rossler_step_fixed() {
  return 1;
}
int rossler_step() {
  return 1;
}
int henon_step_fixed() {
  return 1;
}
int henon_step() {
  return 1;
}
int pickover_step() {
  return 1;
}
int gingerbread_step() {
  return 1;
}
int hopalong_step() {
  return 1;
}
int martin_step() {
  return 1;
}
int lorenz3d1_step() {
  return 1;
}
int lorenz3d3_step() {
  return 1;
}
int lorenz3d4_step() {
  return 1;
}
int dynamic_step() {
  return 1;
}
int inverse_julia_step_fixed() {
  return 1;
}
int inverse_julia_step() {
  return 1;
}
int mandelcloud_step() {
  return 1;
}
int icons_step() {
  return 1;
}
int chip_step() {
  return 1;
}
int quadruptwo_step() {
  return 1;
}
int threeply_step() {
  return 1;
}
int latoocarfian_step() {
  return 1;
}
int bifurcation_step() {
  return 1;
}
int bifurcation_step_fixed() {
  return 1;
}
int biflambda_step_fixed() {
  return 1;
}
int biflambda_step() {
  return 1;
}
int bif_add_sinpi_step() {
  return 1;
}
int bif_set_sinpi_step() {
  return 1;
}
int bif_set_sinpi_step_fixed() {
  return 1;
}
int bif_add_sinpi_step_fixed() {
  return 1;
}
int bifstewart_step() {
  return 1;
}
int bifstewart_step_fixed() {
  return 1;
}
int lyapunov_step() {
  return 1;
}
int bifmay_step_fixed() {
  return 1;
}
int bifmay_step() {
  return 1;
}

// Per-pixel initialisations: nothing to prepare.
int julibrot_pixel_init_fixed() {
  return 0;
}
int julibrot_pixel_init() {
  return 0;
}
int froth_pixel_init_fixed() {
  return 0;
}
int froth_pixel_init() {
  return 0;
}

// Per-image set-ups: say so and draw nothing.
int whole_image_setup() {
  return not_available("The types that draw the whole image at once are not available yet");
}
int orbit_setup() {
  return not_available("The orbit types are not available yet");
}
int orbit_setup_fixed() {
  return not_available("The orbit types are not available yet");
}
int julibrot_setup() {
  return not_available("julibrot is not available yet");
}
int lyapunov_setup() {
  return not_available("lyapunov is not available yet");
}
int bifmay_setup() {
  return not_available("bifmay is not available yet");
}
int dynamic_setup() {
  return not_available("dynamic and mandelcloud are not available yet");
}
int cellular_setup() {
  return not_available("cellular is not available yet");
}
int froth_setup() {
  return not_available("frothybasin is not available yet");
}

// Pixel routines: the per-pixel ones are never reached (their set-ups stop first); the
// whole-image ones say so themselves in case their set-up is built first.
int draw_plasma() {
  return not_available("plasma is not available yet");
}
int draw_test() {
  return not_available("test is not available yet");
}
int draw_ifs() {
  return not_available("ifs and ifs3d are not available yet");
}
int draw_bifurcation() {
  return not_available("The bifurcation types are not available yet");
}
int plot_orbit_2d() {
  return not_available("The two-dimensional orbit types are not available yet");
}
int plot_orbit_2d_fixed() {
  return not_available("The two-dimensional orbit types are not available yet");
}
int plot_orbit_3d() {
  return not_available("The three-dimensional orbit types are not available yet");
}
int plot_orbit_3d_fixed() {
  return not_available("The three-dimensional orbit types are not available yet");
}
int draw_julibrot_fixed() {
  return not_available("julibrot is not available yet");
}
int draw_diffusion() {
  return not_available("diffusion is not available yet");
}
int draw_lsystem() {
  return not_available("lsystem is not available yet");
}
int lyapunov_pixel() {
  return 0;
}
int plot_dynamic() {
  return not_available("dynamic and mandelcloud are not available yet");
}
int draw_cellular() {
  return not_available("cellular is not available yet");
}
int draw_julibrot() {
  return not_available("julibrot is not available yet");
}
int plot_inverse_julia() {
  return not_available("julia_inverse is not available yet");
}
int froth_pixel() {
  return 0;
}
int draw_ant() {
  return not_available("ant is not available yet");
}

// Arbitrary precision.
int bn_quadratic_orbit() {
  return 1;
}
int bf_zpower_orbit() {
  return 1;
}
int bn_mandel_start() {
  return 0;
}
int bn_julia_start() {
  return 0;
}
int bf_mandel_start() {
  return 0;
}
int bf_julia_start() {
  return 0;
}
int bn_setup() {
  return not_available("Arbitrary precision is not available yet");
}
int bf_setup() {
  return not_available("Arbitrary precision is not available yet");
}


}  // namespace kal

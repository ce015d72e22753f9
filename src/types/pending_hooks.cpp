// Placeholders for the hooks that are not built yet. Each is a function of its own, so that
// the real one can replace it alone; a placeholder set-up tells the user and draws nothing.
#include "core/messages.h"
#include "types/type_hooks.h"

namespace kal {

namespace {
// Stands in for hooks of types that cannot be drawn yet, so that code taking the address of these
// functions has something to link to. The return value carries the outcome: set-ups and
// whole-image routines pass through not_available, which shows a message and returns 0, orbit
// steps return 1, and pixel initialisations return 0. The functions keep no state and leave the
// image and worker arguments untouched, so they impose no order of calls. A real hook that
// replaces one has to keep the name and signature, because callers reach it through the
// declaration in the shared header.
int not_available(const char* text) {
  stop_message(0, text);
  return 0;
}
}  // namespace

// Orbit steps: escape at once.
int froth_step(const ImageCalc&, PixelWorker&) {
  // The value 1 ends the orbit on its first step. A placeholder returning 0 here would let an
  // iteration loop run on to its limit with a value that never changes.
  return 1;
}
int froth_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int kamtorus_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int kamtorus_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lorenz_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lorenz_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
// Both arithmetic variants are separate functions, so the fixed-point step can become real while
// the floating-point one still ends the orbit at once, or the other way round.
int rossler_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int rossler_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int henon_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int henon_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int pickover_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int gingerbread_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int hopalong_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int martin_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lorenz3d1_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lorenz3d3_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lorenz3d4_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int dynamic_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
// The step and the routine that would plot its points, plot_inverse_julia further down, are
// separate placeholders, and replacing this one does not lift the message there.
int inverse_julia_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int inverse_julia_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int mandelcloud_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int icons_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int chip_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int quadruptwo_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int threeply_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int latoocarfian_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifurcation_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifurcation_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int biflambda_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int biflambda_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bif_add_sinpi_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bif_set_sinpi_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bif_set_sinpi_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bif_add_sinpi_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifstewart_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifstewart_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int lyapunov_step(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifmay_step_fixed(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bifmay_step(const ImageCalc&, PixelWorker&) {
  return 1;
}

// Per-pixel initialisations: nothing to prepare.
int julibrot_pixel_init_fixed(const ImageCalc&, PixelWorker&) {
  // Here 0 is the ordinary result, the same value the finished pixel initialisations return, and
  // not a sign of failure as it is for a set-up.
  return 0;
}
int julibrot_pixel_init(const ImageCalc&, PixelWorker&) {
  return 0;
}
int froth_pixel_init_fixed(const ImageCalc&, PixelWorker&) {
  return 0;
}
int froth_pixel_init(const ImageCalc&, PixelWorker&) {
  return 0;
}

// Per-image set-ups: say so and draw nothing.
int whole_image_setup(ImageCalc&) {
  // The wording names no type, unlike the set-ups below that serve a named one. The draw routines
  // further down carry the specific names.
  return not_available("The types that draw the whole image at once are not available yet");
}
int orbit_setup(ImageCalc&) {
  return not_available("The orbit types are not available yet");
}
int orbit_setup_fixed(ImageCalc&) {
  // Same text as the floating-point variant, so the user sees one message whichever arithmetic is
  // selected. Both need to change when only one of them becomes available.
  return not_available("The orbit types are not available yet");
}
int julibrot_setup(ImageCalc&) {
  return not_available("julibrot is not available yet");
}
int lyapunov_setup(ImageCalc&) {
  return not_available("lyapunov is not available yet");
}
int bifmay_setup(ImageCalc&) {
  return not_available("bifmay is not available yet");
}
int dynamic_setup(ImageCalc&) {
  // One set-up answers for two types, so the text has to name both for as long as either is
  // pending.
  return not_available("dynamic and mandelcloud are not available yet");
}
int cellular_setup(ImageCalc&) {
  return not_available("cellular is not available yet");
}
int froth_setup(ImageCalc&) {
  // The message uses the type name frothybasin, while the functions use the shorter froth prefix.
  return not_available("frothybasin is not available yet");
}

// Pixel routines: the per-pixel ones are never reached (their set-ups stop first); the
// whole-image ones say so themselves in case their set-up is built first.
int draw_plasma(const ImageCalc&, PixelWorker&) {
  return not_available("plasma is not available yet");
}
int draw_ifs(const ImageCalc&, PixelWorker&) {
  return not_available("ifs and ifs3d are not available yet");
}
int draw_bifurcation(const ImageCalc&, PixelWorker&) {
  return not_available("The bifurcation types are not available yet");
}
int plot_orbit_2d(const ImageCalc&, PixelWorker&) {
  // More specific than the message of orbit_setup, which does not tell two from three dimensions.
  // The user sees this one once the set-up no longer stops the image.
  return not_available("The two-dimensional orbit types are not available yet");
}
int plot_orbit_2d_fixed(const ImageCalc&, PixelWorker&) {
  return not_available("The two-dimensional orbit types are not available yet");
}
int plot_orbit_3d(const ImageCalc&, PixelWorker&) {
  return not_available("The three-dimensional orbit types are not available yet");
}
int plot_orbit_3d_fixed(const ImageCalc&, PixelWorker&) {
  return not_available("The three-dimensional orbit types are not available yet");
}
int draw_julibrot_fixed(const ImageCalc&, PixelWorker&) {
  return not_available("julibrot is not available yet");
}
int draw_diffusion(const ImageCalc&, PixelWorker&) {
  return not_available("diffusion is not available yet");
}
int draw_lsystem(const ImageCalc&, PixelWorker&) {
  return not_available("lsystem is not available yet");
}
int lyapunov_pixel(const ImageCalc&, PixelWorker&) {
  // Returns 0 without a message. A routine that runs for one pixel at a time would otherwise stop
  // the user again at each pixel.
  return 0;
}
int plot_dynamic(const ImageCalc&, PixelWorker&) {
  return not_available("dynamic and mandelcloud are not available yet");
}
int draw_cellular(const ImageCalc&, PixelWorker&) {
  return not_available("cellular is not available yet");
}
int draw_julibrot(const ImageCalc&, PixelWorker&) {
  return not_available("julibrot is not available yet");
}
int plot_inverse_julia(const ImageCalc&, PixelWorker&) {
  return not_available("julia_inverse is not available yet");
}
int froth_pixel(const ImageCalc&, PixelWorker&) {
  return 0;
}
int draw_ant(const ImageCalc&, PixelWorker&) {
  return not_available("ant is not available yet");
}

// Arbitrary precision.
int bn_quadratic_orbit(const ImageCalc&, PixelWorker&) {
  // The arbitrary-precision steps follow the same convention as the ordinary ones: 1 ends the
  // orbit, while the start functions below return 0.
  return 1;
}
int bf_zpower_orbit(const ImageCalc&, PixelWorker&) {
  return 1;
}
int bn_mandel_start(const ImageCalc&, PixelWorker&) {
  return 0;
}
int bn_julia_start(const ImageCalc&, PixelWorker&) {
  return 0;
}
int bf_mandel_start(const ImageCalc&, PixelWorker&) {
  return 0;
}
int bf_julia_start(const ImageCalc&, PixelWorker&) {
  return 0;
}
int bn_setup(ImageCalc&) {
  // The bn and bf set-ups share one text, since the user is told about the precision and not about
  // the number format behind it.
  return not_available("Arbitrary precision is not available yet");
}
int bf_setup(ImageCalc&) {
  return not_available("Arbitrary precision is not available yet");
}

}  // namespace kal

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
int newtbasin_step() {
  return 1;
}
int quadratic_step() {
  return 1;
}
int newton_step() {
  return 1;
}
int lambdafn_step() {
  return 1;
}
int manowar_step() {
  return 1;
}
int sqr_fn_step() {
  return 1;
}
int fn_zsqr_step() {
  return 1;
}
int fn_plus_fn_step() {
  return 1;
}
int fn_times_fn_step() {
  return 1;
}
int sqr_inv_fn_step() {
  return 1;
}
int fn_z_plus_z_step() {
  return 1;
}
int fn_plus_zsqrd_step() {
  return 1;
}
int zpower_step() {
  return 1;
}
int zzpower_step() {
  return 1;
}
int fn_plus_exp_step() {
  return 1;
}
int popcorn_step() {
  return 1;
}
int complex_newton_step() {
  return 1;
}
int complex_basin_step() {
  return 1;
}
int velds_step() {
  return 1;
}
int sierpinski_step() {
  return 1;
}
int lambda_step() {
  return 1;
}
int barnsley1_step() {
  return 1;
}
int barnsley2_step() {
  return 1;
}
int barnsley3_step() {
  return 1;
}
int unity_step() {
  return 1;
}
int spider_step() {
  return 1;
}
int tetrate_step() {
  return 1;
}
int magnet1_step() {
  return 1;
}
int magnet2_step() {
  return 1;
}
int fn_z_plus_fn_pix_step() {
  return 1;
}
int veldsmandelpwr_step() {
  return 1;
}
int zubs_error_step() {
  return 1;
}
int circle_step() {
  return 1;
}
int lambda_fnfn_step() {
  return 1;
}
int julia_fnfn_step() {
  return 1;
}
int halley_step() {
  return 1;
}
int quat_step() {
  return 1;
}
int phoenix_step() {
  return 1;
}
int hypercomplex_step() {
  return 1;
}
int froth_step() {
  return 1;
}
int mandel4_step() {
  return 1;
}
int phoenixcplx_step() {
  return 1;
}
int volterra_lotka_step() {
  return 1;
}
int escher_step() {
  return 1;
}
int quadratic_step_fixed() {
  return 1;
}
int lambda_step_fixed() {
  return 1;
}
int manowar_step_fixed() {
  return 1;
}
int sierpinski_step_fixed() {
  return 1;
}
int barnsley1_step_fixed() {
  return 1;
}
int barnsley2_step_fixed() {
  return 1;
}
int sqr_fn_step_fixed() {
  return 1;
}
int fn_plus_fn_step_fixed() {
  return 1;
}
int velds_step_fixed() {
  return 1;
}
int unity_step_fixed() {
  return 1;
}
int mandel4_step_fixed() {
  return 1;
}
int barnsley3_step_fixed() {
  return 1;
}
int fn_zsqr_step_fixed() {
  return 1;
}
int fn_times_fn_step_fixed() {
  return 1;
}
int sqr_inv_fn_step_fixed() {
  return 1;
}
int fn_z_plus_z_step_fixed() {
  return 1;
}
int lambdafn_step_fixed() {
  return 1;
}
int fn_plus_zsqrd_step_fixed() {
  return 1;
}
int zpower_step_fixed() {
  return 1;
}
int fn_plus_exp_step_fixed() {
  return 1;
}
int popcorn_step_fixed() {
  return 1;
}
int spider_step_fixed() {
  return 1;
}
int fn_z_plus_fn_pix_step_fixed() {
  return 1;
}
int veldsmandelpwr_step_fixed() {
  return 1;
}
int zubs_error_step_fixed() {
  return 1;
}
int lambda_fnfn_step_fixed() {
  return 1;
}
int julia_fnfn_step_fixed() {
  return 1;
}
int phoenix_step_fixed() {
  return 1;
}
int froth_step_fixed() {
  return 1;
}
int phoenixcplx_step_fixed() {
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
int mandel_pixel_init_fixed() {
  return 0;
}
int julia_pixel_init_fixed() {
  return 0;
}
int julia_pixel_init() {
  return 0;
}
int mandel_pixel_init() {
  return 0;
}
int manowar_pixel_init() {
  return 0;
}
int manowar_pixel_init_fixed() {
  return 0;
}
int mandellambda_pixel_init_fixed() {
  return 0;
}
int veldsmandel_pixel_init_fixed() {
  return 0;
}
int cmplxveldsmand_pixel_init() {
  return 0;
}
int mandellambda_pixel_init() {
  return 0;
}
int julibrot_pixel_init_fixed() {
  return 0;
}
int magnet1m_pixel_init() {
  return 0;
}
int magnet2m_pixel_init() {
  return 0;
}
int manowarj_pixel_init() {
  return 0;
}
int manowarj_pixel_init_fixed() {
  return 0;
}
int fn_z_plus_fn_pix_pixel_init() {
  return 0;
}
int fn_z_plus_fn_pix_pixel_init_fixed() {
  return 0;
}
int veldsmandelpwr_pixel_init() {
  return 0;
}
int veldsmandelpwr_pixel_init_fixed() {
  return 0;
}
int quat_pixel_init() {
  return 0;
}
int quatjul_pixel_init() {
  return 0;
}
int julibrot_pixel_init() {
  return 0;
}
int phoenix_pixel_init_fixed() {
  return 0;
}
int phoenix_pixel_init() {
  return 0;
}
int mandphoenix_pixel_init_fixed() {
  return 0;
}
int mandphoenix_pixel_init() {
  return 0;
}
int froth_pixel_init_fixed() {
  return 0;
}
int froth_pixel_init() {
  return 0;
}
int veldsmandel_pixel_init() {
  return 0;
}

// Per-image set-ups: say so and draw nothing.
int mandel_setup_fixed() {
  return not_available("mandel is not available yet");
}
int julia_setup_fixed() {
  return not_available("julia is not available yet");
}
int newton_setup() {
  return not_available("newtbasin and newton are not available yet");
}
int lambda_setup_fixed() {
  return not_available("lambda is not available yet");
}
int mandel_setup() {
  return not_available("mandel is not available yet");
}
int julia_setup() {
  return not_available("julia is not available yet");
}
int whole_image_setup() {
  return not_available("The types that draw the whole image at once are not available yet");
}
int mandelfn_setup() {
  return not_available("mandelfn is not available yet");
}
int mandel_family_setup() {
  return not_available("The Mandelbrot-family types are not available yet");
}
int mandel_family_setup_fixed() {
  return not_available("The Mandelbrot-family types are not available yet");
}
int sierpinski_setup_fixed() {
  return not_available("sierpinski is not available yet");
}
int julia_family_setup_fixed() {
  return not_available("The Julia-family types are not available yet");
}
int sqr_fn_setup_fixed() {
  return not_available("sqr(fn) and sqr(1/fn) are not available yet");
}
int sqr_fn_setup() {
  return not_available("sqr(fn) and sqr(1/fn) are not available yet");
}
int fn_plus_fn_setup_fixed() {
  return not_available("fn+fn is not available yet");
}
int veldsmandel_setup_fixed() {
  return not_available("veldsmandel is not available yet");
}
int veldsjulia_setup_fixed() {
  return not_available("veldsjulia is not available yet");
}
int unity_setup_fixed() {
  return not_available("unity is not available yet");
}
int julia_family_setup() {
  return not_available("The Julia-family types are not available yet");
}
int fn_plus_fn_setup() {
  return not_available("fn+fn is not available yet");
}
int fn_times_fn_setup_fixed() {
  return not_available("fn*fn is not available yet");
}
int fn_times_fn_setup() {
  return not_available("fn*fn is not available yet");
}
int fn_z_plus_z_setup_fixed() {
  return not_available("fn*z+z is not available yet");
}
int fn_z_plus_z_setup() {
  return not_available("fn*z+z is not available yet");
}
int orbit_setup() {
  return not_available("The orbit types are not available yet");
}
int orbit_setup_fixed() {
  return not_available("The orbit types are not available yet");
}
int lambdafn_setup_fixed() {
  return not_available("lambdafn is not available yet");
}
int manfn_setup_fixed() {
  return not_available("manfn+zsqrd and manfn+exp are not available yet");
}
int julfn_zsqrd_setup_fixed() {
  return not_available("julfn+zsqrd is not available yet");
}
int manfn_setup() {
  return not_available("manfn+zsqrd and manfn+exp are not available yet");
}
int julfn_zsqrd_setup() {
  return not_available("julfn+zsqrd is not available yet");
}
int lambdafn_setup() {
  return not_available("lambdafn is not available yet");
}
int mandelfn_setup_fixed() {
  return not_available("mandelfn is not available yet");
}
int manzpower_setup_fixed() {
  return not_available("manzpower is not available yet");
}
int julzpower_setup_fixed() {
  return not_available("julzpower is not available yet");
}
int manzpower_setup() {
  return not_available("manzpower is not available yet");
}
int julzpower_setup() {
  return not_available("julzpower is not available yet");
}
int julfn_exp_setup_fixed() {
  return not_available("julfn+exp is not available yet");
}
int julfn_exp_setup() {
  return not_available("julfn+exp is not available yet");
}
int popcorn_setup() {
  return not_available("popcorn and popcornjul are not available yet");
}
int popcorn_setup_fixed() {
  return not_available("popcorn and popcornjul are not available yet");
}
int complex_newton_setup() {
  return not_available("complexnewton and complexbasin are not available yet");
}
int cmplxveldsjul_setup() {
  return not_available("cmplxveldsjul is not available yet");
}
int sierpinski_setup() {
  return not_available("sierpinski is not available yet");
}
int lambda_setup() {
  return not_available("lambda is not available yet");
}
int julibrot_setup() {
  return not_available("julibrot is not available yet");
}
int unity_setup() {
  return not_available("unity and escher_julia are not available yet");
}
int spider_setup() {
  return not_available("spider is not available yet");
}
int spider_setup_fixed() {
  return not_available("spider is not available yet");
}
int magnet_mandel_setup() {
  return not_available("magnet1m and magnet2m are not available yet");
}
int magnet1j_setup() {
  return not_available("magnet1j is not available yet");
}
int magnet2j_setup() {
  return not_available("magnet2j is not available yet");
}
int veldsmandelpwr_setup() {
  return not_available("veldsmandelpwr and zub's_error are not available yet");
}
int veldsmandelpwr_setup_fixed() {
  return not_available("veldsmandelpwr and zub's_error are not available yet");
}
int circle_setup() {
  return not_available("circle is not available yet");
}
int lyapunov_setup() {
  return not_available("lyapunov is not available yet");
}
int lambda_fnfn_setup_fixed() {
  return not_available("lambda(fn||fn) is not available yet");
}
int lambda_fnfn_setup() {
  return not_available("lambda(fn||fn) is not available yet");
}
int julia_fnfn_setup_fixed() {
  return not_available("julia(fn||fn) is not available yet");
}
int julia_fnfn_setup() {
  return not_available("julia(fn||fn) is not available yet");
}
int manlam_fnfn_setup_fixed() {
  return not_available("manlam(fn||fn) is not available yet");
}
int manlam_fnfn_setup() {
  return not_available("manlam(fn||fn) is not available yet");
}
int mandel_fnfn_setup_fixed() {
  return not_available("mandel(fn||fn) is not available yet");
}
int mandel_fnfn_setup() {
  return not_available("mandel(fn||fn) is not available yet");
}
int bifmay_setup() {
  return not_available("bifmay is not available yet");
}
int halley_setup() {
  return not_available("halley is not available yet");
}
int dynamic_setup() {
  return not_available("dynamic and mandelcloud are not available yet");
}
int quat_setup() {
  return not_available("quat is not available yet");
}
int quatjul_setup() {
  return not_available("quatjul is not available yet");
}
int cellular_setup() {
  return not_available("cellular is not available yet");
}
int phoenix_setup_fixed() {
  return not_available("phoenix is not available yet");
}
int phoenix_setup() {
  return not_available("phoenix is not available yet");
}
int mandphoenix_setup_fixed() {
  return not_available("mandphoenix is not available yet");
}
int mandphoenix_setup() {
  return not_available("mandphoenix is not available yet");
}
int hypercomplex_setup() {
  return not_available("hypercomplex is not available yet");
}
int hypercomplexj_setup() {
  return not_available("hypercomplexj is not available yet");
}
int froth_setup() {
  return not_available("frothybasin is not available yet");
}
int veldsmandel_setup() {
  return not_available("veldsmandel is not available yet");
}
int veldsjulia_setup() {
  return not_available("veldsjulia is not available yet");
}
int phoenixcplx_setup_fixed() {
  return not_available("phoenixcplx is not available yet");
}
int phoenixcplx_setup() {
  return not_available("phoenixcplx is not available yet");
}
int mandphoenixclx_setup_fixed() {
  return not_available("mandphoenixclx is not available yet");
}
int mandphoenixclx_setup() {
  return not_available("mandphoenixclx is not available yet");
}
int volterra_lotka_setup() {
  return not_available("volterra-lotka is not available yet");
}

// Pixel routines: the per-pixel ones are never reached (their set-ups stop first); the
// whole-image ones say so themselves in case their set-up is built first.
int standard_pixel() {
  return 0;
}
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
int popcorn_scan() {
  return not_available("popcorn is not available yet");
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

// The hooks that the rows of the fractal type table point at: orbit steps, per-pixel
// initialisations, per-image set-ups and pixel routines, plus the arbitrary-precision ones.
#pragma once
#include "core/fractal_type.h"

namespace kal {

// Orbit steps: one iteration of the current orbit; nonzero when it escaped (or converged).

// Escape-time formulas in floating point.
int newtbasin_step(const ImageCalc&, PixelWorker&);       // newtbasin
int quadratic_step(const ImageCalc&, PixelWorker&);       // mandel, julia, julibrot
int newton_step(const ImageCalc&, PixelWorker&);          // newton
int lambdafn_step(const ImageCalc&, PixelWorker&);        // mandelfn, lambdafn
int manowar_step(const ImageCalc&, PixelWorker&);         // manowar, manowarj
int sqr_fn_step(const ImageCalc&, PixelWorker&);          // sqr(fn)
int fn_zsqr_step(const ImageCalc&, PixelWorker&);         // fn(z*z)
int fn_plus_fn_step(const ImageCalc&, PixelWorker&);      // fn+fn
int fn_times_fn_step(const ImageCalc&, PixelWorker&);     // fn*fn
int sqr_inv_fn_step(const ImageCalc&, PixelWorker&);      // sqr(1/fn)
int fn_z_plus_z_step(const ImageCalc&, PixelWorker&);     // fn*z+z
int fn_plus_zsqrd_step(const ImageCalc&, PixelWorker&);   // manfn+zsqrd, julfn+zsqrd
int zpower_step(const ImageCalc&, PixelWorker&);          // manzpower, julzpower
int zzpower_step(const ImageCalc&, PixelWorker&);         // manzzpwr, julzzpwr
int fn_plus_exp_step(const ImageCalc&, PixelWorker&);     // manfn+exp, julfn+exp
int popcorn_step(const ImageCalc&, PixelWorker&);         // popcorn, popcornjul
int complex_newton_step(const ImageCalc&, PixelWorker&);  // complexnewton
int complex_basin_step(const ImageCalc&, PixelWorker&);   // complexbasin
int velds_step(const ImageCalc&,
               PixelWorker&);  // cmplxveldsmand, cmplxveldsjul, veldsmandel, veldsjulia
int sierpinski_step(const ImageCalc&, PixelWorker&);        // sierpinski
int lambda_step(const ImageCalc&, PixelWorker&);            // lambda, mandellambda
int barnsley1_step(const ImageCalc&, PixelWorker&);         // barnsleym1, barnsleyj1
int barnsley2_step(const ImageCalc&, PixelWorker&);         // barnsleym2, barnsleyj2
int barnsley3_step(const ImageCalc&, PixelWorker&);         // barnsleym3, barnsleyj3
int unity_step(const ImageCalc&, PixelWorker&);             // unity
int spider_step(const ImageCalc&, PixelWorker&);            // spider
int tetrate_step(const ImageCalc&, PixelWorker&);           // tetrate
int magnet1_step(const ImageCalc&, PixelWorker&);           // magnet1m, magnet1j
int magnet2_step(const ImageCalc&, PixelWorker&);           // magnet2m, magnet2j
int fn_z_plus_fn_pix_step(const ImageCalc&, PixelWorker&);  // fn(z)+fn(pix)
int veldsmandelpwr_step(const ImageCalc&, PixelWorker&);    // veldsmandelpwr
int zubs_error_step(const ImageCalc&, PixelWorker&);        // zub's_error
int circle_step(const ImageCalc&, PixelWorker&);            // circle
int lambda_fnfn_step(const ImageCalc&, PixelWorker&);       // lambda(fn||fn), manlam(fn||fn)
int julia_fnfn_step(const ImageCalc&, PixelWorker&);        // julia(fn||fn), mandel(fn||fn)
int halley_step(const ImageCalc&, PixelWorker&);            // halley
int quat_step(const ImageCalc&, PixelWorker&);              // quat, quatjul
int phoenix_step(const ImageCalc&, PixelWorker&);           // phoenix, mandphoenix
int hypercomplex_step(const ImageCalc&, PixelWorker&);      // hypercomplex, hypercomplexj
int froth_step(const ImageCalc&, PixelWorker&);             // frothybasin
int mandel4_step(const ImageCalc&, PixelWorker&);           // mandel4, julia4
int phoenixcplx_step(const ImageCalc&, PixelWorker&);       // phoenixcplx, mandphoenixclx
int volterra_lotka_step(const ImageCalc&, PixelWorker&);    // volterra-lotka
int escher_step(const ImageCalc&, PixelWorker&);            // escher_julia

// Escape-time formulas in fixed point.
int quadratic_step_fixed(const ImageCalc&, PixelWorker&);         // mandel, julia, julibrot
int lambda_step_fixed(const ImageCalc&, PixelWorker&);            // lambda, mandellambda
int manowar_step_fixed(const ImageCalc&, PixelWorker&);           // manowar, manowarj
int sierpinski_step_fixed(const ImageCalc&, PixelWorker&);        // sierpinski
int barnsley1_step_fixed(const ImageCalc&, PixelWorker&);         // barnsleym1, barnsleyj1
int barnsley2_step_fixed(const ImageCalc&, PixelWorker&);         // barnsleym2, barnsleyj2
int sqr_fn_step_fixed(const ImageCalc&, PixelWorker&);            // sqr(fn)
int fn_plus_fn_step_fixed(const ImageCalc&, PixelWorker&);        // fn+fn
int velds_step_fixed(const ImageCalc&, PixelWorker&);             // veldsmandel, veldsjulia
int unity_step_fixed(const ImageCalc&, PixelWorker&);             // unity
int mandel4_step_fixed(const ImageCalc&, PixelWorker&);           // mandel4, julia4
int barnsley3_step_fixed(const ImageCalc&, PixelWorker&);         // barnsleym3, barnsleyj3
int fn_zsqr_step_fixed(const ImageCalc&, PixelWorker&);           // fn(z*z)
int fn_times_fn_step_fixed(const ImageCalc&, PixelWorker&);       // fn*fn
int sqr_inv_fn_step_fixed(const ImageCalc&, PixelWorker&);        // sqr(1/fn)
int fn_z_plus_z_step_fixed(const ImageCalc&, PixelWorker&);       // fn*z+z
int lambdafn_step_fixed(const ImageCalc&, PixelWorker&);          // lambdafn, mandelfn
int fn_plus_zsqrd_step_fixed(const ImageCalc&, PixelWorker&);     // manfn+zsqrd, julfn+zsqrd
int zpower_step_fixed(const ImageCalc&, PixelWorker&);            // manzpower, julzpower
int fn_plus_exp_step_fixed(const ImageCalc&, PixelWorker&);       // manfn+exp, julfn+exp
int popcorn_step_fixed(const ImageCalc&, PixelWorker&);           // popcorn, popcornjul
int spider_step_fixed(const ImageCalc&, PixelWorker&);            // spider
int fn_z_plus_fn_pix_step_fixed(const ImageCalc&, PixelWorker&);  // fn(z)+fn(pix)
int veldsmandelpwr_step_fixed(const ImageCalc&, PixelWorker&);    // veldsmandelpwr
int zubs_error_step_fixed(const ImageCalc&, PixelWorker&);        // zub's_error
int lambda_fnfn_step_fixed(const ImageCalc&, PixelWorker&);       // lambda(fn||fn), manlam(fn||fn)
int julia_fnfn_step_fixed(const ImageCalc&, PixelWorker&);        // julia(fn||fn), mandel(fn||fn)
int phoenix_step_fixed(const ImageCalc&, PixelWorker&);           // phoenix, mandphoenix
int froth_step_fixed(const ImageCalc&, PixelWorker&);             // frothybasin
int phoenixcplx_step_fixed(const ImageCalc&, PixelWorker&);       // phoenixcplx, mandphoenixclx

// Maps of the orbit plotters: they move the plotter's point (x, y, z) one step, in the
// worker's orbit state.
// inverse_julia_step returns 1 to go on and -1 when no point is left.
int kamtorus_step(const ImageCalc&, PixelWorker&);             // kamtorus, kamtorus3d
int kamtorus_step_fixed(const ImageCalc&, PixelWorker&);       // kamtorus, kamtorus3d
int lorenz_step(const ImageCalc&, PixelWorker&);               // lorenz, lorenz3d
int lorenz_step_fixed(const ImageCalc&, PixelWorker&);         // lorenz, lorenz3d
int rossler_step_fixed(const ImageCalc&, PixelWorker&);        // rossler3d
int rossler_step(const ImageCalc&, PixelWorker&);              // rossler3d
int henon_step_fixed(const ImageCalc&, PixelWorker&);          // henon
int henon_step(const ImageCalc&, PixelWorker&);                // henon
int pickover_step(const ImageCalc&, PixelWorker&);             // pickover
int gingerbread_step(const ImageCalc&, PixelWorker&);          // gingerbreadman
int hopalong_step(const ImageCalc&, PixelWorker&);             // hopalong
int martin_step(const ImageCalc&, PixelWorker&);               // martin
int lorenz3d1_step(const ImageCalc&, PixelWorker&);            // lorenz3d1
int lorenz3d3_step(const ImageCalc&, PixelWorker&);            // lorenz3d3
int lorenz3d4_step(const ImageCalc&, PixelWorker&);            // lorenz3d4
int dynamic_step(const ImageCalc&, PixelWorker&);              // dynamic
int inverse_julia_step_fixed(const ImageCalc&, PixelWorker&);  // julia_inverse
int inverse_julia_step(const ImageCalc&, PixelWorker&);        // julia_inverse
int mandelcloud_step(const ImageCalc&, PixelWorker&);          // mandelcloud
int icons_step(const ImageCalc&, PixelWorker&);                // icons, icons3d
int chip_step(const ImageCalc&, PixelWorker&);                 // chip
int quadruptwo_step(const ImageCalc&, PixelWorker&);           // quadruptwo
int threeply_step(const ImageCalc&, PixelWorker&);             // threeply
int latoocarfian_step(const ImageCalc&, PixelWorker&);         // latoocarfian

// Population maps of the bifurcation types, and the logistic map of lyapunov.
int bifurcation_step(const ImageCalc&, PixelWorker&);          // bifurcation
int bifurcation_step_fixed(const ImageCalc&, PixelWorker&);    // bifurcation
int biflambda_step_fixed(const ImageCalc&, PixelWorker&);      // biflambda
int biflambda_step(const ImageCalc&, PixelWorker&);            // biflambda
int bif_add_sinpi_step(const ImageCalc&, PixelWorker&);        // bif+sinpi
int bif_set_sinpi_step(const ImageCalc&, PixelWorker&);        // bif=sinpi
int bif_set_sinpi_step_fixed(const ImageCalc&, PixelWorker&);  // bif=sinpi
int bif_add_sinpi_step_fixed(const ImageCalc&, PixelWorker&);  // bif+sinpi
int bifstewart_step(const ImageCalc&, PixelWorker&);           // bifstewart
int bifstewart_step_fixed(const ImageCalc&, PixelWorker&);     // bifstewart
int lyapunov_step(const ImageCalc&, PixelWorker&);             // lyapunov
int bifmay_step_fixed(const ImageCalc&, PixelWorker&);         // bifmay
int bifmay_step(const ImageCalc&, PixelWorker&);               // bifmay

// Per-pixel initialisations: the start value, the constant and the per-pixel temporaries.

// Floating point.
int julia_pixel_init(const ImageCalc&, PixelWorker&);   // newtbasin, newton, julia and 32 more
int mandel_pixel_init(const ImageCalc&, PixelWorker&);  // mandel, mandelfn, manfn+zsqrd and 10 more
int manowar_pixel_init(const ImageCalc&, PixelWorker&);           // manowar, spider
int cmplxveldsmand_pixel_init(const ImageCalc&, PixelWorker&);    // cmplxveldsmand
int mandellambda_pixel_init(const ImageCalc&, PixelWorker&);      // mandellambda
int magnet1m_pixel_init(const ImageCalc&, PixelWorker&);          // magnet1m
int magnet2m_pixel_init(const ImageCalc&, PixelWorker&);          // magnet2m
int manowarj_pixel_init(const ImageCalc&, PixelWorker&);          // manowarj
int fn_z_plus_fn_pix_pixel_init(const ImageCalc&, PixelWorker&);  // fn(z)+fn(pix)
int veldsmandelpwr_pixel_init(const ImageCalc&, PixelWorker&);    // veldsmandelpwr, zub's_error
int quat_pixel_init(const ImageCalc&, PixelWorker&);              // quat, hypercomplex
int quatjul_pixel_init(const ImageCalc&, PixelWorker&);           // quatjul, hypercomplexj
int julibrot_pixel_init(const ImageCalc&, PixelWorker&);          // julibrot
int phoenix_pixel_init(const ImageCalc&, PixelWorker&);           // phoenix, phoenixcplx
int mandphoenix_pixel_init(const ImageCalc&, PixelWorker&);       // mandphoenix, mandphoenixclx
int froth_pixel_init(const ImageCalc&, PixelWorker&);             // frothybasin
int veldsmandel_pixel_init(const ImageCalc&, PixelWorker&);       // veldsmandel

// Fixed point.
int mandel_pixel_init_fixed(const ImageCalc&,
                            PixelWorker&);  // mandel, barnsleym1, barnsleym2 and 8 more
int julia_pixel_init_fixed(const ImageCalc&,
                           PixelWorker&);  // julia, lambda, sierpinski and 20 more
int manowar_pixel_init_fixed(const ImageCalc&, PixelWorker&);           // manowar, spider
int mandellambda_pixel_init_fixed(const ImageCalc&, PixelWorker&);      // mandellambda
int veldsmandel_pixel_init_fixed(const ImageCalc&, PixelWorker&);       // veldsmandel
int julibrot_pixel_init_fixed(const ImageCalc&, PixelWorker&);          // julibrot
int manowarj_pixel_init_fixed(const ImageCalc&, PixelWorker&);          // manowarj
int fn_z_plus_fn_pix_pixel_init_fixed(const ImageCalc&, PixelWorker&);  // fn(z)+fn(pix)
int veldsmandelpwr_pixel_init_fixed(const ImageCalc&, PixelWorker&);  // veldsmandelpwr, zub's_error
int phoenix_pixel_init_fixed(const ImageCalc&, PixelWorker&);         // phoenix, phoenixcplx
int mandphoenix_pixel_init_fixed(const ImageCalc&, PixelWorker&);     // mandphoenix, mandphoenixclx
int froth_pixel_init_fixed(const ImageCalc&, PixelWorker&);           // frothybasin

// Per-image set-ups: nonzero to go on, 0 when the driver must not scan the image.

// Escape-time types in floating point.
int newton_setup(ImageCalc&);          // newtbasin, newton
int mandel_setup(ImageCalc&);          // mandel
int julia_setup(ImageCalc&);           // julia
int mandelfn_setup(ImageCalc&);        // mandelfn
int mandel_family_setup(ImageCalc&);   // manowar, manzzpwr, cmplxveldsmand and 7 more
int sqr_fn_setup(ImageCalc&);          // sqr(fn), sqr(1/fn)
int julia_family_setup(ImageCalc&);    // fn(z*z), julzzpwr, barnsleyj1 and 4 more
int fn_plus_fn_setup(ImageCalc&);      // fn+fn
int fn_times_fn_setup(ImageCalc&);     // fn*fn
int fn_z_plus_z_setup(ImageCalc&);     // fn*z+z
int manfn_setup(ImageCalc&);           // manfn+zsqrd, manfn+exp
int julfn_zsqrd_setup(ImageCalc&);     // julfn+zsqrd
int lambdafn_setup(ImageCalc&);        // lambdafn
int manzpower_setup(ImageCalc&);       // manzpower
int julzpower_setup(ImageCalc&);       // julzpower
int julfn_exp_setup(ImageCalc&);       // julfn+exp
int popcorn_setup(ImageCalc&);         // popcorn, popcornjul
int complex_newton_setup(ImageCalc&);  // complexnewton, complexbasin
int cmplxveldsjul_setup(ImageCalc&);   // cmplxveldsjul
int formula_row_setup(ImageCalc&);     // formula
int sierpinski_setup(ImageCalc&);      // sierpinski
int lambda_setup(ImageCalc&);          // lambda
int unity_setup(ImageCalc&);           // unity, escher_julia
int spider_setup(ImageCalc&);          // spider
int magnet_mandel_setup(ImageCalc&);   // magnet1m, magnet2m
int magnet1j_setup(ImageCalc&);        // magnet1j
int magnet2j_setup(ImageCalc&);        // magnet2j
int veldsmandelpwr_setup(ImageCalc&);  // veldsmandelpwr, zub's_error
int circle_setup(ImageCalc&);          // circle
int lambda_fnfn_setup(ImageCalc&);     // lambda(fn||fn)
int julia_fnfn_setup(ImageCalc&);      // julia(fn||fn)
int manlam_fnfn_setup(ImageCalc&);     // manlam(fn||fn)
int mandel_fnfn_setup(ImageCalc&);     // mandel(fn||fn)
int halley_setup(ImageCalc&);          // halley
int quat_setup(ImageCalc&);            // quat
int quatjul_setup(ImageCalc&);         // quatjul
int phoenix_setup(ImageCalc&);         // phoenix
int mandphoenix_setup(ImageCalc&);     // mandphoenix
int hypercomplex_setup(ImageCalc&);    // hypercomplex
int hypercomplexj_setup(ImageCalc&);   // hypercomplexj
int veldsmandel_setup(ImageCalc&);     // veldsmandel
int veldsjulia_setup(ImageCalc&);      // veldsjulia
int phoenixcplx_setup(ImageCalc&);     // phoenixcplx
int mandphoenixclx_setup(ImageCalc&);  // mandphoenixclx
int volterra_lotka_setup(ImageCalc&);  // volterra-lotka

// Escape-time types in fixed point.
int mandel_setup_fixed(ImageCalc&);          // mandel
int julia_setup_fixed(ImageCalc&);           // julia
int lambda_setup_fixed(ImageCalc&);          // lambda
int mandel_family_setup_fixed(ImageCalc&);   // manowar, barnsleym1, barnsleym2 and 4 more
int sierpinski_setup_fixed(ImageCalc&);      // sierpinski
int julia_family_setup_fixed(ImageCalc&);    // barnsleyj1, barnsleyj2, julia4 and 3 more
int sqr_fn_setup_fixed(ImageCalc&);          // sqr(fn), sqr(1/fn)
int fn_plus_fn_setup_fixed(ImageCalc&);      // fn+fn
int veldsmandel_setup_fixed(ImageCalc&);     // veldsmandel
int veldsjulia_setup_fixed(ImageCalc&);      // veldsjulia
int unity_setup_fixed(ImageCalc&);           // unity
int fn_times_fn_setup_fixed(ImageCalc&);     // fn*fn
int fn_z_plus_z_setup_fixed(ImageCalc&);     // fn*z+z
int lambdafn_setup_fixed(ImageCalc&);        // lambdafn
int manfn_setup_fixed(ImageCalc&);           // manfn+zsqrd, manfn+exp
int julfn_zsqrd_setup_fixed(ImageCalc&);     // julfn+zsqrd
int mandelfn_setup_fixed(ImageCalc&);        // mandelfn
int manzpower_setup_fixed(ImageCalc&);       // manzpower
int julzpower_setup_fixed(ImageCalc&);       // julzpower
int julfn_exp_setup_fixed(ImageCalc&);       // julfn+exp
int popcorn_setup_fixed(ImageCalc&);         // popcorn, popcornjul
int formula_row_setup_fixed(ImageCalc&);     // formula
int spider_setup_fixed(ImageCalc&);          // spider
int veldsmandelpwr_setup_fixed(ImageCalc&);  // veldsmandelpwr, zub's_error
int lambda_fnfn_setup_fixed(ImageCalc&);     // lambda(fn||fn)
int julia_fnfn_setup_fixed(ImageCalc&);      // julia(fn||fn)
int manlam_fnfn_setup_fixed(ImageCalc&);     // manlam(fn||fn)
int mandel_fnfn_setup_fixed(ImageCalc&);     // mandel(fn||fn)
int phoenix_setup_fixed(ImageCalc&);         // phoenix
int mandphoenix_setup_fixed(ImageCalc&);     // mandphoenix
int phoenixcplx_setup_fixed(ImageCalc&);     // phoenixcplx
int mandphoenixclx_setup_fixed(ImageCalc&);  // mandphoenixclx

// Generators and types with drawing rules of their own.
int whole_image_setup(ImageCalc&);  // plasma, ifs and 9 more
int test_setup(ImageCalc&);         // test
int orbit_setup(ImageCalc&);        // kamtorus, kamtorus3d, lorenz and 17 more
int orbit_setup_fixed(ImageCalc&);  // kamtorus, kamtorus3d, lorenz and 4 more
int julibrot_setup(ImageCalc&);     // julibrot
int lyapunov_setup(ImageCalc&);     // lyapunov
int bifmay_setup(ImageCalc&);       // bifmay
int dynamic_setup(ImageCalc&);      // dynamic, mandelcloud
int cellular_setup(ImageCalc&);     // cellular
int froth_setup(ImageCalc&);        // frothybasin

// Pixel routines: the colour of the pixel (col, row), or -1 when interrupted. All but
// standard_pixel, lyapunov_pixel and froth_pixel draw the whole image in one call.
int standard_pixel(const ImageCalc&, PixelWorker&);  // mandel, julia, newtbasin and 64 more
int draw_plasma(const ImageCalc&, PixelWorker&);     // plasma
int draw_test(const ImageCalc&, PixelWorker&);       // test
int draw_ifs(const ImageCalc&, PixelWorker&);        // ifs, ifs3d
int draw_bifurcation(const ImageCalc&,
                     PixelWorker&);                 // bifurcation, biflambda, bif+sinpi and 3 more
int plot_orbit_2d(const ImageCalc&, PixelWorker&);  // kamtorus, lorenz, henon and 8 more
int plot_orbit_2d_fixed(const ImageCalc&, PixelWorker&);  // kamtorus, lorenz, henon
int plot_orbit_3d(const ImageCalc&, PixelWorker&);  // kamtorus3d, lorenz3d, rossler3d and 5 more
int plot_orbit_3d_fixed(const ImageCalc&, PixelWorker&);  // kamtorus3d, lorenz3d, rossler3d
int popcorn_scan(const ImageCalc&, PixelWorker&);         // popcorn
int draw_julibrot_fixed(const ImageCalc&, PixelWorker&);  // julibrot
int draw_diffusion(const ImageCalc&, PixelWorker&);       // diffusion
int draw_lsystem(const ImageCalc&, PixelWorker&);         // lsystem
int lyapunov_pixel(const ImageCalc&, PixelWorker&);       // lyapunov
int plot_dynamic(const ImageCalc&, PixelWorker&);         // dynamic, mandelcloud
int draw_cellular(const ImageCalc&, PixelWorker&);        // cellular
int draw_julibrot(const ImageCalc&, PixelWorker&);        // julibrot
int plot_inverse_julia(const ImageCalc&, PixelWorker&);   // julia_inverse
int froth_pixel(const ImageCalc&, PixelWorker&);          // frothybasin
int draw_ant(const ImageCalc&, PixelWorker&);             // ant

// Arbitrary-precision replacements of the hooks of *mandel, *julia, *manzpower and *julzpower.
int bn_quadratic_orbit(const ImageCalc&, PixelWorker&);
int bf_zpower_orbit(const ImageCalc&, PixelWorker&);
int bn_mandel_start(const ImageCalc&, PixelWorker&);
int bn_julia_start(const ImageCalc&, PixelWorker&);
int bf_mandel_start(const ImageCalc&, PixelWorker&);
int bf_julia_start(const ImageCalc&, PixelWorker&);
int bn_setup(ImageCalc&);
int bf_setup(ImageCalc&);

// The formula types' hooks come from the formula language, a folder above this one: the
// program installs them before a formula type is computed. Without them a formula type's
// set-up (formula_row_setup, formula_row_setup_fixed) refuses the image with a message, its
// hooks stop every orbit, and the function count is -1 (no formula parsed).
struct FormulaTypeHooks {
  OrbitStepFn orbit_step = nullptr;
  PerPixelInitFn per_pixel_init = nullptr;
  PerImageSetupFn setup = nullptr;        // formula: floating point (or software floating point)
  PerImageSetupFn setup_fixed = nullptr;  // *formula's twin in fixed point
  int (*function_count)() = nullptr;      // selectable functions the parsed formula uses
};
void install_formula_type_hooks(const FormulaTypeHooks& hooks);
// The table's orbit hooks of the formula rows, forwarding to the installed ones (the set-up puts
// the formula language's own in the context), and the installed function count.
int formula_row_orbit(const ImageCalc& ic, PixelWorker& wk);
int formula_row_pixel_init(const ImageCalc& ic, PixelWorker& wk);
int formula_row_function_count();

}  // namespace kal

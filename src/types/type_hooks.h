// The hooks that the rows of the fractal type table point at: orbit steps, per-pixel
// initialisations, per-image set-ups and pixel routines, plus the arbitrary-precision ones.
#pragma once

namespace kal {

// Orbit steps: one iteration of the current orbit; nonzero when it escaped (or converged).

// Escape-time formulas in floating point.
int newtbasin_step();         // newtbasin
int quadratic_step();         // mandel, julia, julibrot
int newton_step();            // newton
int lambdafn_step();          // mandelfn, lambdafn
int manowar_step();           // manowar, manowarj
int sqr_fn_step();            // sqr(fn)
int fn_zsqr_step();           // fn(z*z)
int fn_plus_fn_step();        // fn+fn
int fn_times_fn_step();       // fn*fn
int sqr_inv_fn_step();        // sqr(1/fn)
int fn_z_plus_z_step();       // fn*z+z
int fn_plus_zsqrd_step();     // manfn+zsqrd, julfn+zsqrd
int zpower_step();            // manzpower, julzpower
int zzpower_step();           // manzzpwr, julzzpwr
int fn_plus_exp_step();       // manfn+exp, julfn+exp
int popcorn_step();           // popcorn, popcornjul
int complex_newton_step();    // complexnewton
int complex_basin_step();     // complexbasin
int velds_step();             // cmplxveldsmand, cmplxveldsjul, veldsmandel, veldsjulia
int sierpinski_step();        // sierpinski
int lambda_step();            // lambda, mandellambda
int barnsley1_step();         // barnsleym1, barnsleyj1
int barnsley2_step();         // barnsleym2, barnsleyj2
int barnsley3_step();         // barnsleym3, barnsleyj3
int unity_step();             // unity
int spider_step();            // spider
int tetrate_step();           // tetrate
int magnet1_step();           // magnet1m, magnet1j
int magnet2_step();           // magnet2m, magnet2j
int fn_z_plus_fn_pix_step();  // fn(z)+fn(pix)
int veldsmandelpwr_step();    // veldsmandelpwr
int zubs_error_step();        // zub's_error
int circle_step();            // circle
int lambda_fnfn_step();       // lambda(fn||fn), manlam(fn||fn)
int julia_fnfn_step();        // julia(fn||fn), mandel(fn||fn)
int halley_step();            // halley
int quat_step();              // quat, quatjul
int phoenix_step();           // phoenix, mandphoenix
int hypercomplex_step();      // hypercomplex, hypercomplexj
int froth_step();             // frothybasin
int mandel4_step();           // mandel4, julia4
int phoenixcplx_step();       // phoenixcplx, mandphoenixclx
int volterra_lotka_step();    // volterra-lotka
int escher_step();            // escher_julia

// Escape-time formulas in fixed point.
int quadratic_step_fixed();         // mandel, julia, julibrot
int lambda_step_fixed();            // lambda, mandellambda
int manowar_step_fixed();           // manowar, manowarj
int sierpinski_step_fixed();        // sierpinski
int barnsley1_step_fixed();         // barnsleym1, barnsleyj1
int barnsley2_step_fixed();         // barnsleym2, barnsleyj2
int sqr_fn_step_fixed();            // sqr(fn)
int fn_plus_fn_step_fixed();        // fn+fn
int velds_step_fixed();             // veldsmandel, veldsjulia
int unity_step_fixed();             // unity
int mandel4_step_fixed();           // mandel4, julia4
int barnsley3_step_fixed();         // barnsleym3, barnsleyj3
int fn_zsqr_step_fixed();           // fn(z*z)
int fn_times_fn_step_fixed();       // fn*fn
int sqr_inv_fn_step_fixed();        // sqr(1/fn)
int fn_z_plus_z_step_fixed();       // fn*z+z
int lambdafn_step_fixed();          // lambdafn, mandelfn
int fn_plus_zsqrd_step_fixed();     // manfn+zsqrd, julfn+zsqrd
int zpower_step_fixed();            // manzpower, julzpower
int fn_plus_exp_step_fixed();       // manfn+exp, julfn+exp
int popcorn_step_fixed();           // popcorn, popcornjul
int spider_step_fixed();            // spider
int fn_z_plus_fn_pix_step_fixed();  // fn(z)+fn(pix)
int veldsmandelpwr_step_fixed();    // veldsmandelpwr
int zubs_error_step_fixed();        // zub's_error
int lambda_fnfn_step_fixed();       // lambda(fn||fn), manlam(fn||fn)
int julia_fnfn_step_fixed();        // julia(fn||fn), mandel(fn||fn)
int phoenix_step_fixed();           // phoenix, mandphoenix
int froth_step_fixed();             // frothybasin
int phoenixcplx_step_fixed();       // phoenixcplx, mandphoenixclx

// The formula language.
int formula_orbit();  // formula

// Maps of the orbit plotters: they move the plotter's point (x, y, z) one step. Like every
// hook they take no arguments, so the point lives in the plotter's per-thread orbit state.
// inverse_julia_step returns 1 to go on and -1 when no point is left.
int kamtorus_step();             // kamtorus, kamtorus3d
int kamtorus_step_fixed();       // kamtorus, kamtorus3d
int lorenz_step();               // lorenz, lorenz3d
int lorenz_step_fixed();         // lorenz, lorenz3d
int rossler_step_fixed();        // rossler3d
int rossler_step();              // rossler3d
int henon_step_fixed();          // henon
int henon_step();                // henon
int pickover_step();             // pickover
int gingerbread_step();          // gingerbreadman
int hopalong_step();             // hopalong
int martin_step();               // martin
int lorenz3d1_step();            // lorenz3d1
int lorenz3d3_step();            // lorenz3d3
int lorenz3d4_step();            // lorenz3d4
int dynamic_step();              // dynamic
int inverse_julia_step_fixed();  // julia_inverse
int inverse_julia_step();        // julia_inverse
int mandelcloud_step();          // mandelcloud
int icons_step();                // icons, icons3d
int chip_step();                 // chip
int quadruptwo_step();           // quadruptwo
int threeply_step();             // threeply
int latoocarfian_step();         // latoocarfian

// Population maps of the bifurcation types, and the logistic map of lyapunov.
int bifurcation_step();          // bifurcation
int bifurcation_step_fixed();    // bifurcation
int biflambda_step_fixed();      // biflambda
int biflambda_step();            // biflambda
int bif_add_sinpi_step();        // bif+sinpi
int bif_set_sinpi_step();        // bif=sinpi
int bif_set_sinpi_step_fixed();  // bif=sinpi
int bif_add_sinpi_step_fixed();  // bif+sinpi
int bifstewart_step();           // bifstewart
int bifstewart_step_fixed();     // bifstewart
int lyapunov_step();             // lyapunov
int bifmay_step_fixed();         // bifmay
int bifmay_step();               // bifmay

// Per-pixel initialisations: the start value, the constant and the per-pixel temporaries.

// Floating point.
int julia_pixel_init();             // newtbasin, newton, julia and 32 more
int mandel_pixel_init();            // mandel, mandelfn, manfn+zsqrd and 10 more
int manowar_pixel_init();           // manowar, spider
int cmplxveldsmand_pixel_init();    // cmplxveldsmand
int formula_pixel_init();           // formula
int mandellambda_pixel_init();      // mandellambda
int magnet1m_pixel_init();          // magnet1m
int magnet2m_pixel_init();          // magnet2m
int manowarj_pixel_init();          // manowarj
int fn_z_plus_fn_pix_pixel_init();  // fn(z)+fn(pix)
int veldsmandelpwr_pixel_init();    // veldsmandelpwr, zub's_error
int quat_pixel_init();              // quat, hypercomplex
int quatjul_pixel_init();           // quatjul, hypercomplexj
int julibrot_pixel_init();          // julibrot
int phoenix_pixel_init();           // phoenix, phoenixcplx
int mandphoenix_pixel_init();       // mandphoenix, mandphoenixclx
int froth_pixel_init();             // frothybasin
int veldsmandel_pixel_init();       // veldsmandel

// Fixed point.
int mandel_pixel_init_fixed();            // mandel, barnsleym1, barnsleym2 and 8 more
int julia_pixel_init_fixed();             // julia, lambda, sierpinski and 20 more
int manowar_pixel_init_fixed();           // manowar, spider
int mandellambda_pixel_init_fixed();      // mandellambda
int veldsmandel_pixel_init_fixed();       // veldsmandel
int julibrot_pixel_init_fixed();          // julibrot
int manowarj_pixel_init_fixed();          // manowarj
int fn_z_plus_fn_pix_pixel_init_fixed();  // fn(z)+fn(pix)
int veldsmandelpwr_pixel_init_fixed();    // veldsmandelpwr, zub's_error
int phoenix_pixel_init_fixed();           // phoenix, phoenixcplx
int mandphoenix_pixel_init_fixed();       // mandphoenix, mandphoenixclx
int froth_pixel_init_fixed();             // frothybasin

// Per-image set-ups: nonzero to go on, 0 when the driver must not scan the image.

// Escape-time types in floating point.
int newton_setup();          // newtbasin, newton
int mandel_setup();          // mandel
int julia_setup();           // julia
int mandelfn_setup();        // mandelfn
int mandel_family_setup();   // manowar, manzzpwr, cmplxveldsmand and 7 more
int sqr_fn_setup();          // sqr(fn), sqr(1/fn)
int julia_family_setup();    // fn(z*z), julzzpwr, barnsleyj1 and 4 more
int fn_plus_fn_setup();      // fn+fn
int fn_times_fn_setup();     // fn*fn
int fn_z_plus_z_setup();     // fn*z+z
int manfn_setup();           // manfn+zsqrd, manfn+exp
int julfn_zsqrd_setup();     // julfn+zsqrd
int lambdafn_setup();        // lambdafn
int manzpower_setup();       // manzpower
int julzpower_setup();       // julzpower
int julfn_exp_setup();       // julfn+exp
int popcorn_setup();         // popcorn, popcornjul
int complex_newton_setup();  // complexnewton, complexbasin
int cmplxveldsjul_setup();   // cmplxveldsjul
int formula_image_setup();   // formula
int sierpinski_setup();      // sierpinski
int lambda_setup();          // lambda
int unity_setup();           // unity, escher_julia
int spider_setup();          // spider
int magnet_mandel_setup();   // magnet1m, magnet2m
int magnet1j_setup();        // magnet1j
int magnet2j_setup();        // magnet2j
int veldsmandelpwr_setup();  // veldsmandelpwr, zub's_error
int circle_setup();          // circle
int lambda_fnfn_setup();     // lambda(fn||fn)
int julia_fnfn_setup();      // julia(fn||fn)
int manlam_fnfn_setup();     // manlam(fn||fn)
int mandel_fnfn_setup();     // mandel(fn||fn)
int halley_setup();          // halley
int quat_setup();            // quat
int quatjul_setup();         // quatjul
int phoenix_setup();         // phoenix
int mandphoenix_setup();     // mandphoenix
int hypercomplex_setup();    // hypercomplex
int hypercomplexj_setup();   // hypercomplexj
int veldsmandel_setup();     // veldsmandel
int veldsjulia_setup();      // veldsjulia
int phoenixcplx_setup();     // phoenixcplx
int mandphoenixclx_setup();  // mandphoenixclx
int volterra_lotka_setup();  // volterra-lotka

// Escape-time types in fixed point.
int mandel_setup_fixed();          // mandel
int julia_setup_fixed();           // julia
int lambda_setup_fixed();          // lambda
int mandel_family_setup_fixed();   // manowar, barnsleym1, barnsleym2 and 4 more
int sierpinski_setup_fixed();      // sierpinski
int julia_family_setup_fixed();    // barnsleyj1, barnsleyj2, julia4 and 3 more
int sqr_fn_setup_fixed();          // sqr(fn), sqr(1/fn)
int fn_plus_fn_setup_fixed();      // fn+fn
int veldsmandel_setup_fixed();     // veldsmandel
int veldsjulia_setup_fixed();      // veldsjulia
int unity_setup_fixed();           // unity
int fn_times_fn_setup_fixed();     // fn*fn
int fn_z_plus_z_setup_fixed();     // fn*z+z
int lambdafn_setup_fixed();        // lambdafn
int manfn_setup_fixed();           // manfn+zsqrd, manfn+exp
int julfn_zsqrd_setup_fixed();     // julfn+zsqrd
int mandelfn_setup_fixed();        // mandelfn
int manzpower_setup_fixed();       // manzpower
int julzpower_setup_fixed();       // julzpower
int julfn_exp_setup_fixed();       // julfn+exp
int popcorn_setup_fixed();         // popcorn, popcornjul
int formula_image_setup_fixed();   // formula
int spider_setup_fixed();          // spider
int veldsmandelpwr_setup_fixed();  // veldsmandelpwr, zub's_error
int lambda_fnfn_setup_fixed();     // lambda(fn||fn)
int julia_fnfn_setup_fixed();      // julia(fn||fn)
int manlam_fnfn_setup_fixed();     // manlam(fn||fn)
int mandel_fnfn_setup_fixed();     // mandel(fn||fn)
int phoenix_setup_fixed();         // phoenix
int mandphoenix_setup_fixed();     // mandphoenix
int phoenixcplx_setup_fixed();     // phoenixcplx
int mandphoenixclx_setup_fixed();  // mandphoenixclx

// Generators and types with drawing rules of their own.
int whole_image_setup();  // plasma, test, ifs and 9 more
int orbit_setup();        // kamtorus, kamtorus3d, lorenz and 17 more
int orbit_setup_fixed();  // kamtorus, kamtorus3d, lorenz and 4 more
int julibrot_setup();     // julibrot
int lyapunov_setup();     // lyapunov
int bifmay_setup();       // bifmay
int dynamic_setup();      // dynamic, mandelcloud
int cellular_setup();     // cellular
int froth_setup();        // frothybasin

// Pixel routines: the colour of the pixel (col, row), or -1 when interrupted. All but
// standard_pixel, lyapunov_pixel and froth_pixel draw the whole image in one call.
int standard_pixel();       // mandel, julia, newtbasin and 64 more
int draw_plasma();          // plasma
int draw_test();            // test
int draw_ifs();             // ifs, ifs3d
int draw_bifurcation();     // bifurcation, biflambda, bif+sinpi and 3 more
int plot_orbit_2d();        // kamtorus, lorenz, henon and 8 more
int plot_orbit_2d_fixed();  // kamtorus, lorenz, henon
int plot_orbit_3d();        // kamtorus3d, lorenz3d, rossler3d and 5 more
int plot_orbit_3d_fixed();  // kamtorus3d, lorenz3d, rossler3d
int popcorn_scan();         // popcorn
int draw_julibrot_fixed();  // julibrot
int draw_diffusion();       // diffusion
int draw_lsystem();         // lsystem
int lyapunov_pixel();       // lyapunov
int plot_dynamic();         // dynamic, mandelcloud
int draw_cellular();        // cellular
int draw_julibrot();        // julibrot
int plot_inverse_julia();   // julia_inverse
int froth_pixel();          // frothybasin
int draw_ant();             // ant

// Arbitrary-precision replacements of the hooks of *mandel, *julia, *manzpower and *julzpower.
int bn_quadratic_orbit();
int bf_zpower_orbit();
int bn_mandel_start();
int bn_julia_start();
int bf_mandel_start();
int bf_julia_start();
int bn_setup();
int bf_setup();

// Number of selectable functions the loaded formula uses, or -1 when no formula is parsed.
int formula_function_count();

// What the formula types' set-up does with a compiled (or failed) formula: shows its messages,
// stores it as the image's formula with its usage and its orbit hooks (or hooks that stop every
// orbit), and asks for floating point when it wants it. 0 when the formula is ready, else 1.
struct FormulaResult;
int use_formula(FormulaResult&& result);

}  // namespace kal

// The attractor rows of the type table: each placeholder hook of these rows is replaced by the
// set-up, step or plotter it stands for.
#include <utility>

#include "generators/attractors.h"
#include "types/type_access.h"
#include "types/type_hooks.h"

namespace kal {

namespace {

// Swaps placeholder functions in the type table for the attractor code, matching them by function
// address. Each table pairs the two for one kind of hook, and install_attractor_hooks runs every
// row's three slots through the matching table. Placeholder and replacement share a signature, so
// the compiler rejects a pair of the wrong kind.
template <class Fn>
struct Replacement {
  Fn placeholder;
  Fn hook;
};

constexpr Replacement<OrbitStepFn> STEPS[] = {
    {kamtorus_step, attractor::kamtorus_step},
    {kamtorus_step_fixed, attractor::kamtorus_step_fixed},
    {lorenz_step, attractor::lorenz_step},
    {lorenz_step_fixed, attractor::lorenz_step_fixed},
    {rossler_step, attractor::rossler_step},
    {rossler_step_fixed, attractor::rossler_step_fixed},
    {henon_step, attractor::henon_step},
    {henon_step_fixed, attractor::henon_step_fixed},
    {pickover_step, attractor::pickover_step},
    {gingerbread_step, attractor::gingerbread_step},
    {hopalong_step, attractor::hopalong_step},
    {martin_step, attractor::martin_step},
    {lorenz3d1_step, attractor::lorenz3d1_step},
    {lorenz3d3_step, attractor::lorenz3d3_step},
    {lorenz3d4_step, attractor::lorenz3d4_step},
    {dynamic_step, attractor::dynamic_step},
    {mandelcloud_step, attractor::mandelcloud_step},
    {icons_step, attractor::icons_step},
    {chip_step, attractor::chip_step},
    {quadruptwo_step, attractor::quadruptwo_step},
    {threeply_step, attractor::threeply_step},
    {latoocarfian_step, attractor::latoocarfian_step},
};

// The fixed-point variants have placeholders of their own, so a row keeps its choice between
// floating and fixed arithmetic.
constexpr Replacement<PerImageSetupFn> SETUPS[] = {
    {orbit_setup, attractor::orbit_setup},
    {orbit_setup_fixed, attractor::orbit_setup_fixed},
    {dynamic_setup, attractor::dynamic_setup},
};

constexpr Replacement<PixelRoutineFn> ROUTINES[] = {
    {plot_orbit_2d, attractor::plot_orbit_2d},
    {plot_orbit_2d_fixed, attractor::plot_orbit_2d_fixed},
    {plot_orbit_3d, attractor::plot_orbit_3d},
    {plot_orbit_3d_fixed, attractor::plot_orbit_3d_fixed},
    {plot_dynamic, attractor::plot_dynamic},
    {plot_inverse_julia, attractor::plot_inverse_julia},
};

// A slot that matches no placeholder keeps its value, which leaves the rows of other types alone.
// A new attractor function therefore needs an entry in its table, or its placeholder stays in the
// row.
template <class Fn, size_t N>
void replace(Fn& slot, const Replacement<Fn> (&table)[N]) {
  for (const Replacement<Fn>& r : table)
    if (slot == r.placeholder) slot = r.hook;
}

}  // namespace

// Rows are found by their hooks and not by type number, so several types may share one step or
// plotter.
void install_attractor_hooks(TypeTable& table) {
  for (FractalTypeSpec& row : table.rows) {
    replace(row.orbit_step, STEPS);
    replace(row.per_image_setup, SETUPS);
    replace(row.pixel_routine, ROUTINES);
  }
}

}  // namespace kal

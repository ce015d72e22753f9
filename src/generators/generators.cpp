// The generators' rows of the type table: each generator puts its hooks in place of the
// placeholders that types/ carries for it.
#include "generators/generators.h"

#include "generators/attractors.h"
#include "generators/dynamics.h"
#include "generators/generators_private.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

namespace kal {

namespace {

// L-systems, IFS, plasma clouds and diffusion-limited aggregation: each draws the whole image
// from its own set-up.
void install_drawing_generators(TypeTable& t) {
  auto set = [&t](int type, PerImageSetupFn setup, PixelRoutineFn draw) {
    t.row(type).per_image_setup = setup;
    t.row(type).pixel_routine = draw;
  };
  set(TYPE_LSYSTEM, lsystem_setup, draw_lsystem_image);
  set(TYPE_IFS, ifs_setup, draw_ifs_image);
  set(TYPE_IFS3D, ifs_setup, draw_ifs_image);
  set(TYPE_PLASMA, plasma_setup, draw_plasma_image);
  set(TYPE_DIFFUSION, diffusion_setup, draw_diffusion_image);
}

}  // namespace

void install_generator_hooks(TypeTable& table) {
  install_drawing_generators(table);
  install_attractor_hooks(table);
  install_bifurcation_hooks(table);
  install_lyapunov_hooks(table);
  install_cellular_hooks(table);
  install_ant_hooks(table);
  install_froth_hooks(table);
  install_julibrot_hooks(table);
}

}  // namespace kal

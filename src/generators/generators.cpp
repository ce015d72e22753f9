// The generators' rows of the type table: each generator puts its hooks in place of the
// placeholders that types/ carries for it.
#include "generators/generators.h"

#include "generators/dynamics.h"
#include "types/type_access.h"

namespace kal {

void install_generator_hooks(TypeTable& table) {
  install_bifurcation_hooks(table);
  install_lyapunov_hooks(table);
  install_cellular_hooks(table);
  install_ant_hooks(table);
  install_froth_hooks(table);
}

}  // namespace kal

// The type table of the program, assembled from the folders that provide hooks.
#include "engine/program_types.h"

#include "bignum/bignum_types.h"
#include "generators/generators.h"
#include "types/type_access.h"

namespace kal {

void install_program_types() {
  static const TypeTable table = [] {
    TypeTable t;
    install_bignum_hooks(t);
    install_generator_hooks(t);
    return t;
  }();
  install_engine_types(table.view());
}

}  // namespace kal

// The arbitrary-precision rows of the type table.
#include "bignum/bignum_types.h"

#include "types/type_access.h"

namespace kal {

void install_bignum_hooks(TypeTable&) {}

}  // namespace kal

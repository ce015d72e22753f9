// The arbitrary-precision forms of the types that have them.
#pragma once

namespace kal {

struct TypeTable;

// Puts the arbitrary-precision hooks into the table's override rows.
void install_bignum_hooks(TypeTable& table);

}  // namespace kal

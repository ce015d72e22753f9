// The arbitrary-precision forms of the types that have them.
#pragma once
#include "bignum/bignum.h"

namespace kal {

struct TypeTable;

// Puts the arbitrary-precision hooks into the table's override rows.
void install_bignum_hooks(TypeTable& table);

// r = z^w = e^(w log z), zero for z = 0 (r apart from the operands).
void bf_complex_power(BigFloat& rx, BigFloat& ry, const BigFloat& zx, const BigFloat& zy,
                      const BigFloat& wx, const BigFloat& wy, const BigLengths& l);

}  // namespace kal

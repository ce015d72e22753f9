// The 31 user-selectable functions, each in fixed point, floating point and software floating
// point, and the slots fn1 to fn4 through which built-in types and formulas call the chosen ones.
#pragma once
#include <cstdint>
#include <string>

#include "core/complex.h"
#include "core/fixed_point.h"
#include "core/soft_float.h"

namespace kal {

// An operation replaces its operand by the function's value, in the arithmetic it is handed:
// fixed-point operations work with its fraction bits, and range problems set its overflow.
using FixedFn = ComplexL (*)(ComplexL, Arith&);
using FloatFn = ComplexD (*)(ComplexD, Arith&);
using SoftFn = MPComplex (*)(MPComplex, Arith&);

struct FunctionEntry {
  const char* name;  // lower case, at most 6 characters; also the formula language's name
  FixedFn fixed_op;
  FloatFn float_op;
  SoftFn soft_op;
};

// Positions in function_table: the values stored in trig_index and in saved images.
enum FunctionIndex : uint8_t {
  FN_SIN,
  FN_COSXX,
  FN_SINH,
  FN_COSH,
  FN_EXP,
  FN_LOG,
  FN_SQR,
  FN_RECIP,
  FN_IDENT,
  FN_COS,
  FN_TAN,
  FN_TANH,
  FN_COTAN,
  FN_COTANH,
  FN_FLIP,
  FN_CONJ,
  FN_ZERO,
  FN_ASIN,
  FN_ASINH,
  FN_ACOS,
  FN_ACOSH,
  FN_ATAN,
  FN_ATANH,
  FN_CABS,
  FN_ABS,
  FN_SQRT,
  FN_FLOOR,
  FN_CEIL,
  FN_TRUNC,
  FN_ROUND,
  FN_ONE,
  FUNCTION_COUNT
};

extern const FunctionEntry function_table[FUNCTION_COUNT];

// The functions of fn1 to fn4 at image start: sin, sqr, sinh, cosh.
inline constexpr uint8_t DEFAULT_TRIG_INDEX[4] = {FN_SIN, FN_SQR, FN_SINH, FN_COSH};

// Slot k holds the operations of function_table[trig_index[k]]; the image preparation binds
// them, and they do not change during a calculation.
struct FunctionSlots {
  FixedFn fixed[4];
  FloatFn floating[4];
  SoftFn soft[4];
};

// The slots bound to DEFAULT_TRIG_INDEX.
FunctionSlots default_function_slots();

// Binds slot k (0 to 3), or all four slots for any other k. An index beyond the table binds
// ident and makes the result false.
bool bind_functions(FunctionSlots& slots, const uint8_t (&trig_index)[4], int k);

// Looks up the first 6 characters of `text` (cut at a '/', any case); when found, stores the
// index in trig_index[k] and returns 0, else changes nothing and returns nonzero.
int16_t select_function(uint8_t (&trig_index)[4], int k, const char* text);

// The names of fn1 to fn `function_count` joined by '/', and the " function=..." text of saved
// parameters built from it (empty when function_count is 0).
std::string function_list(const uint8_t (&trig_index)[4], int function_count);
std::string function_list_text(const uint8_t (&trig_index)[4], int function_count);

// fn1 = ident for the bifurcation types that take it, sin for the sinpi ones.
void set_bifurcation_function(uint8_t (&trig_index)[4], const char* type_name);

// The popcorn types get sin, tan, sin, tan; latoocarfian gets sin four times.
void set_default_functions(uint8_t (&trig_index)[4], const char* type_name);

// A floating-point operation applied to a fixed-point value: converted to doubles and back
// (truncating). A part of the result at or beyond the fixed-point range sets m.overflow and
// leaves the value unchanged.
ComplexL fixed_fn_wrapper(FloatFn op, ComplexL z, Arith& m);

// A floating-point operation applied to a software floating-point value.
MPComplex soft_fn_wrapper(FloatFn op, MPComplex z, Arith& m);

}  // namespace kal

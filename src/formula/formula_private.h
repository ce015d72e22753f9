// Internals shared by the formula scanner, compiler and run-time: the name lists, the compiled
// formula (per image) and the run-time context (per thread).
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/function_table.h"
#include "formula/formula.h"

namespace kal {

// Names in formulas are compared without regard to case.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The function names of the language, by token id; fn1 to fn4 are the user's functions.
inline constexpr int FORMULA_FUNCTION_COUNT = 34;
inline constexpr const char* FUNCTION_NAMES[FORMULA_FUNCTION_COUNT] = {
    "sin",   "sinh",   "cos",   "cosh",  "sqr",  "log",   "exp",  "abs",   "conj",
    "real",  "imag",   "fn1",   "fn2",   "fn3",  "fn4",   "flip", "tan",   "tanh",
    "cotan", "cotanh", "cosxx", "srand", "asin", "asinh", "acos", "acosh", "atan",
    "atanh", "sqrt",   "cabs",  "floor", "ceil", "trunc", "round"};
enum FunctionName : int16_t {
  FN_NAME_SIN = 0,
  FN_NAME_SQR = 4,
  FN_NAME_REAL = 9,
  FN_NAME_IMAG = 10,
  FN_NAME_FN1 = 11,
  FN_NAME_FN4 = 14,
  FN_NAME_SRAND = 21,
};

// The reserved variables: the first rows of every value table, in this order.
enum ReservedVariable : int16_t {
  RV_PIXEL,
  RV_P1,
  RV_P2,
  RV_Z,
  RV_LASTSQR,
  RV_PI,
  RV_E,
  RV_RAND,
  RV_P3,
  RV_WHITESQ,
  RV_SCRNPIX,
  RV_SCRNMAX,
  RV_MAXIT,
  RV_ISMAND,
  RESERVED_COUNT
};
inline constexpr const char* RESERVED_NAMES[RESERVED_COUNT] = {
    "pixel", "p1", "p2",      "z",       "LastSqr", "pi",    "e",
    "rand",  "p3", "whitesq", "scrnpix", "scrnmax", "maxit", "ismand"};

// Operator token ids: positions in the operator list.
enum OperatorId : int16_t {
  OP_COMMA,
  OP_NOT_EQUAL,
  OP_ASSIGN,
  OP_EQUAL,
  OP_LESS,
  OP_LESS_EQUAL,
  OP_GREATER,
  OP_GREATER_EQUAL,
  OP_MODULUS,
  OP_OR,
  OP_AND,
  OP_COLON,
  OP_PLUS,
  OP_MINUS,
  OP_TIMES,
  OP_DIVIDE,
  OP_POWER
};

enum FlowId : int16_t { FLOW_IF = 1, FLOW_ELSEIF = 2, FLOW_ELSE = 3, FLOW_ENDIF = 4 };

inline constexpr int MAX_JUMPS = 200;           // jump commands and jump-table rows
inline constexpr long MAX_FORMULA_TEXT = 8190;  // characters of the canonical text

// ---- Compiled formula ----

struct BoundOp {
  FormulaOp op = nullptr;
  OpKind kind = OpKind::UNARY;
};

// The operation slots that are not functions.
enum class Slot : uint8_t {
  ADD,
  SUBTRACT,
  MULTIPLY,
  DIVIDE,
  POWER,
  NEGATE,
  MODULUS,
  LESS,
  GREATER,
  LESS_EQUAL,
  GREATER_EQUAL,
  EQUAL,
  NOT_EQUAL,
  OR,
  AND,
  STORE,
  LOAD,
  CLEAR,
  END_INIT,
  JUMP_IF_FALSE,
  JUMP_IF_TRUE,
  JUMP,
  JUMP_LABEL,
  ZERO,
  ONE,
  NOTHING,  // an unknown function name: does nothing
};

// The operation of a slot (some depend on the image's release), or of a function name (0 to 33;
// fn1 to fn4 take the function that `bound` holds in that slot), in an arithmetic.
BoundOp slot_operation(MathMode mode, Slot slot, const MathCompatibility& compat);

// What the step list knows of an operation of an arithmetic: the slot it fills, a row of the
// function table (TABLE and IDENT, which returns its operand), srand, or nothing (OTHER: the
// older fixed-point modulus). The step list runs srand and OTHER on the stack as they are.
enum class OpCode : uint8_t {
  OTHER,
  NOTHING,
  IDENT,
  TABLE,
  ADD,
  SUB,
  MUL,
  DIV,
  POW,
  LESS,
  GREATER,
  LESS_EQUAL,
  GREATER_EQUAL,
  EQUAL,
  NOT_EQUAL,
  OR,
  AND,
  NEGATE,
  MODULUS,
  SQR,
  REAL,
  IMAG,
  ZERO,
  ONE,
  SRAND,
};
struct OpIdentity {
  OpCode code = OpCode::OTHER;
  int row = -1;  // the function-table row of TABLE and IDENT
};
OpIdentity identify_operation(MathMode mode, FormulaOp op);

// A new generation number for a compiled formula, unique in the program.
uint32_t next_formula_generation();
BoundOp function_operation(MathMode mode, int name_index, const FunctionSlots& bound);

// Draws a new value for rand into the context's value table.
void new_rand_value(FormulaRun& r, MathMode mode, Arith& m);
// Seeds the generator from the time of day (the compiler's reaction to "rand").
void seed_rand_from_time(RandomState& s);

// Converts a double to the arithmetic (fixed point: times fixed one, truncated to 32 bits).
FormulaValue value_from_doubles(MathMode mode, double x, double y, Arith& m);
ComplexD value_to_doubles(MathMode mode, const FormulaValue& v, const FixedPointState& fp);

}  // namespace kal

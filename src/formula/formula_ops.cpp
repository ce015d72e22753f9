// The operations of the formula language in floating point, fixed point and the software
// floating point: each works on the value stack and run-time position of a context, and reads
// the image only through the context's calc.
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "core/complex_math.h"
#include "core/fixed_point.h"
#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/orbit_constants.h"
#include "formula/formula_arith.h"
#include "formula/formula_private.h"
#include "platform/clock.h"

namespace kal {
namespace {

// arg_top points at the top entry itself, not one past it, so a push moves the pointer before it
// writes.
FormulaValue& top(FormulaRun& r) {
  return *r.arg_top;
}
// Needs at least two entries on the stack; nothing here checks the depth.
FormulaValue& below(FormulaRun& r) {
  return r.arg_top[-1];
}
// Moves only the pointer. The dropped entry keeps its value in memory until a later push
// overwrites it.
void pop(FormulaRun& r) {
  --r.arg_top;
}

// ---- The same in every arithmetic ----

void op_load(FormulaRun& r, Arith&) {
  *++r.arg_top = r.values[r.load_list[r.load_index++]];
}
// The stored value stays on the stack, so an assignment can itself be used as an operand. Loads
// and stores each run through their own list in order, one row per operation.
void op_store(FormulaRun& r, Arith&) {
  r.values[r.store_list[r.store_index++]] = *r.arg_top;
}
// The top value survives as the only entry: with 5, 6, 7 on the stack, 7 ends up at the bottom and
// the depth is one.
void op_clear(FormulaRun& r, Arith&) {
  *r.bottom = *r.arg_top;
  r.arg_top = r.bottom;
}
// Keeps the operation and jump positions reached at this point; the load and store positions are
// not kept here.
void op_end_init(FormulaRun& r, Arith&) {
  r.init_end_op = r.op_index;
  r.init_jump = r.jump_index;
}
// All four positions move together because loads, stores and jumps are consumed in sequence. If a
// skipped stretch holds two loads and load_index stayed behind, every later load would read the
// wrong variable.
void op_jump(FormulaRun& r, Arith&) {
  const JumpEntry& j = r.jumps[r.jump_index];
  r.op_index = j.target_op;
  r.load_index = j.target_load;
  r.store_index = j.target_store;
  r.jump_index = j.next;
}
// A label has its own row in the jump table, so passing it must step over that row or the next
// jump would take the label's target.
void op_jump_label(FormulaRun& r, Arith&) {
  ++r.jump_index;
}
void op_nothing(FormulaRun&, Arith&) {}

// ---- Random numbers ----

uint32_t library_draw(RandomState& s) {
  // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. From seed 1 the new seed
  // is 2745024, and the draw is 2745024 >> 16 = 41.
  s.library_seed = s.library_seed * 214013u + 2531011u;
  return (s.library_seed >> 16) & 32767u;
}

// Each step also advances the library seed by one draw, so both words make up the generator's
// state. With rand_state 1 and a draw of 41 the result is (32768 + 41) ^ 1 = 32808.
uint32_t generator_step(RandomState& s) {
  const uint32_t r = library_draw(s);
  s.rand_state = ((s.rand_state << 15) + r) ^ s.rand_state;
  return s.rand_state;
}

// Only the low 16 bits count: 0x12345678 and 0x5678 seed the same sequence.
void seed_library(RandomState& s, uint32_t seed) {
  s.library_seed = seed & 0xFFFFu;
}

// The srand seeding: only the first call of an image seeds.
void srand_seed(RandomState& s, uint32_t word1, uint32_t word2) {
  // Later calls leave the sequence running, but the srand operations still draw a fresh value
  // after this returns.
  if (s.rand_seeded) return;
  s.rand_state = word1 ^ word2;
  // Folds the upper half into the lower, since seed_library drops the upper one: 0x00010002 gives
  // 1 ^ 2 = 3.
  seed_library(s, (s.rand_state >> 16) ^ (s.rand_state & 0xFFFFu));
  s.rand_seeded = true;
  // These three results are discarded. Their number fixes where the sequence starts, so changing
  // it changes images that use rand.
  for (int i = 0; i < 3; ++i) generator_step(s);
}

// A double as a 32-bit word: truncated toward zero, then its low 32 bits; NaN and values
// beyond 64 bits give 0.
uint32_t low_32_bits(double v) {
  // Written as a negated comparison so that NaN, which fails every ordering test, also returns 0.
  // The limit lies just under 2^63, which keeps the cast to int64_t defined.
  if (!(std::fabs(v) < 9.0e18)) return 0;
  // Going through the signed 64-bit type keeps negative values in two's complement: -1.5 becomes
  // -1 and then 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// ---- Arithmetic operations on the stack ----

using namespace formula_arith;

// The entry below is the left operand and the top the right one. The result overwrites the left
// operand before the pop, so the stack ends one entry shorter with the result on top.
template <typename A, typename Op>
void binary(FormulaRun& r, Arith& m) {
  auto& a = A::of(below(r));
  a = Op{}(a, A::of(top(r)), r, m);
  pop(r);
}
// Replaces the top in place, leaving the depth unchanged. The functor also gets the context, so it
// can do more than return a value.
template <typename A, typename Op>
void unary(FormulaRun& r, Arith& m) {
  auto& z = A::of(top(r));
  z = Op{}(z, r, m);
}
// The tested value stays on the stack in both cases; no pop happens here.
template <typename A>
void jump_if_false(FormulaRun& r, Arith& m) {
  if (A::is_false(A::of(top(r)))) {
    op_jump(r, m);
  } else {
    // Not jumping must still use up this jump's row, so that the next jump operation finds its
    // own.
    ++r.jump_index;
  }
}
template <typename A>
void jump_if_true(FormulaRun& r, Arith& m) {
  if (!A::is_false(A::of(top(r)))) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
// The row is a template argument because a FormulaOp has no room for an extra parameter. Each row
// thus gets its own function pointer, which identify_operation can map back to the row.
template <typename A, int I>
void table(FormulaRun& r, Arith& m) {
  A::of(top(r)) = A::table(I)(A::of(top(r)), m);
}

// Scales both parts by fixed one before taking the seed words: if fixed one is 2^24, 0.5 gives
// 8388608. The seeding comes before the draw, and the drawn value replaces the argument on the
// stack.
void f_srand(FormulaRun& r, Arith& m) {
  const ComplexD z = top(r).d;
  const double one = m.fixed.fixed_one_double;
  srand_seed(r.random, low_32_bits(z.x * one), low_32_bits(z.y * one));
  new_rand_value(r, MATH_FLOAT, m);
  top(r) = r.values[RV_RAND];
}

// Images of release 1826 and before: the sum of the products of the top and the entry below.
void l_modulus_old(FormulaRun& r, Arith& m) {
  // The entry below is only read and stays on the stack, so the result depends on what an earlier
  // step left there. That is why slot_operation marks this operation READS_BELOW and not BINARY.
  const ComplexL a = below(r).l;
  ComplexL& b = top(r).l;
  // With 1+2i below and 3+4i on top the result is 3 + 8 = 11, with a zero imaginary part.
  b = {fixed_add(m.mul(a.x, b.x), m.mul(a.y, b.y)), 0};
}
// The parts are already fixed-point integers, so their bits serve as seed words without scaling.
void l_srand(FormulaRun& r, Arith& m) {
  const ComplexL z = top(r).l;
  srand_seed(r.random, static_cast<uint32_t>(z.x), static_cast<uint32_t>(z.y));
  new_rand_value(r, MATH_FIXED, m);
  top(r) = r.values[RV_RAND];
}

// The exponent is sign-extended from 16 bits, so a negative one also flips the upper half of the
// mantissa: 0xFFFE with mantissa 0x80000000 gives 0x7FFFFFFE.
uint32_t soft_seed_word(MPValue v) {
  const auto exponent_word = static_cast<int32_t>(static_cast<int16_t>(v.exp));
  return static_cast<uint32_t>(exponent_word) ^ v.mant;
}
void m_srand(FormulaRun& r, Arith& m) {
  const MPComplex z = top(r).m;
  srand_seed(r.random, soft_seed_word(z.x), soft_seed_word(z.y));
  new_rand_value(r, MATH_SOFTFLOAT, m);
  top(r) = r.values[RV_RAND];
}

// ---- Tables ----

template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> float_table_ops(std::index_sequence<I...>) {
  // The pack expands in order, so element i runs row i of the function table; function_operation
  // and identify_operation index by that.
  return {table<Float, I>...};
}
template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> fixed_table_ops(std::index_sequence<I...>) {
  return {table<Fixed, I>...};
}
template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> soft_table_ops(std::index_sequence<I...>) {
  return {table<Soft, I>...};
}
constexpr auto FLOAT_TABLE_OPS = float_table_ops(std::make_index_sequence<FUNCTION_COUNT>());
constexpr auto FIXED_TABLE_OPS = fixed_table_ops(std::make_index_sequence<FUNCTION_COUNT>());
constexpr auto SOFT_TABLE_OPS = soft_table_ops(std::make_index_sequence<FUNCTION_COUNT>());

// The slots of one arithmetic, in the order of Slot up to NOTHING.
struct ArithmeticOps {
  // Filled by position in arithmetic_ops. All members have the same type, so a swapped pair would
  // still compile; change the order in both places.
  FormulaOp add, subtract, multiply, divide, power, negate, modulus;
  FormulaOp less, greater, less_equal, greater_equal, equal, not_equal, or_op, and_op;
  FormulaOp jump_if_false, jump_if_true, zero, one, sqr, real, imag, srand;
};

// srand is passed in because each arithmetic derives its seed words differently, while the other
// operations come from the same templates.
template <typename A>
constexpr ArithmeticOps arithmetic_ops(FormulaOp srand) {
  using O = Ops<A>;
  return {binary<A, typename O::Add>,
          binary<A, typename O::Sub>,
          binary<A, typename O::Mul>,
          binary<A, typename O::Div>,
          binary<A, typename O::Pow>,
          unary<A, typename O::Negate>,
          unary<A, typename O::Modulus>,
          binary<A, typename O::Less>,
          binary<A, typename O::Greater>,
          binary<A, typename O::LessEqual>,
          binary<A, typename O::GreaterEqual>,
          binary<A, typename O::Equal>,
          binary<A, typename O::NotEqual>,
          binary<A, typename O::Or>,
          binary<A, typename O::And>,
          jump_if_false<A>,
          jump_if_true<A>,
          unary<A, typename O::Zero>,
          unary<A, typename O::One>,
          unary<A, typename O::Sqr>,
          unary<A, typename O::Real>,
          unary<A, typename O::Imag>,
          srand};
}

constexpr ArithmeticOps FLOAT_OPS = arithmetic_ops<Float>(f_srand);
constexpr ArithmeticOps FIXED_OPS = arithmetic_ops<Fixed>(l_srand);
constexpr ArithmeticOps SOFT_OPS = arithmetic_ops<Soft>(m_srand);

const ArithmeticOps& ops_of(MathMode mode) {
  if (mode == MATH_FIXED) return FIXED_OPS;
  if (mode == MATH_SOFTFLOAT) return SOFT_OPS;
  return FLOAT_OPS;
}

const std::array<FormulaOp, FUNCTION_COUNT>& table_ops_of(MathMode mode) {
  if (mode == MATH_FIXED) return FIXED_TABLE_OPS;
  if (mode == MATH_SOFTFLOAT) return SOFT_TABLE_OPS;
  return FLOAT_TABLE_OPS;
}

// Images up to this release get the older fixed-point modulus.
constexpr int16_t RELEASE_OLD_MODULUS = 1826;

// The function-table row that slot k (0 to 3) of `bound` holds.
int bound_function(MathMode mode, int k, const FunctionSlots& bound) {
  // Compares only the pointer for the active arithmetic. The first match wins, so rows sharing one
  // implementation resolve to the lowest.
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    const FunctionEntry& e = function_table[i];
    const bool same = mode == MATH_FIXED       ? e.fixed_op == bound.fixed[k]
                      : mode == MATH_SOFTFLOAT ? e.soft_op == bound.soft[k]
                                               : e.float_op == bound.floating[k];
    if (same) return i;
  }
  // A function found in no row acts as the identity, so the operand passes through unchanged.
  return FN_IDENT;
}

}  // namespace

// Pairs the function with its kind, which describes its effect on the stack and lists. The two
// must agree, because the kind is all a caller can tell about an operation without running it.
BoundOp slot_operation(MathMode mode, Slot slot, const MathCompatibility& compat) {
  const ArithmeticOps& a = ops_of(mode);
  switch (slot) {
    case Slot::ADD:
      return {a.add, OpKind::BINARY};
    case Slot::SUBTRACT:
      return {a.subtract, OpKind::BINARY};
    case Slot::MULTIPLY:
      return {a.multiply, OpKind::BINARY};
    case Slot::DIVIDE:
      return {a.divide, OpKind::BINARY};
    case Slot::POWER:
      return {a.power, OpKind::BINARY};
    case Slot::NEGATE:
      return {a.negate, OpKind::UNARY};
    case Slot::MODULUS:
      // The limit is inclusive and applies to fixed point alone; the other arithmetics use the
      // same modulus for every release.
      if (mode == MATH_FIXED && compat.image_release <= RELEASE_OLD_MODULUS)
        return {l_modulus_old, OpKind::READS_BELOW};
      return {a.modulus, OpKind::UNARY};
    case Slot::LESS:
      return {a.less, OpKind::BINARY};
    case Slot::GREATER:
      return {a.greater, OpKind::BINARY};
    case Slot::LESS_EQUAL:
      return {a.less_equal, OpKind::BINARY};
    case Slot::GREATER_EQUAL:
      return {a.greater_equal, OpKind::BINARY};
    case Slot::EQUAL:
      return {a.equal, OpKind::BINARY};
    case Slot::NOT_EQUAL:
      return {a.not_equal, OpKind::BINARY};
    case Slot::OR:
      return {a.or_op, OpKind::BINARY};
    case Slot::AND:
      return {a.and_op, OpKind::BINARY};
    case Slot::STORE:
      return {op_store, OpKind::STORE};
    case Slot::LOAD:
      return {op_load, OpKind::LOAD};
    case Slot::CLEAR:
      return {op_clear, OpKind::CLEAR};
    case Slot::END_INIT:
      return {op_end_init, OpKind::END_INIT};
    case Slot::JUMP_IF_FALSE:
      return {a.jump_if_false, OpKind::JUMP_IF_FALSE};
    case Slot::JUMP_IF_TRUE:
      return {a.jump_if_true, OpKind::JUMP_IF_TRUE};
    case Slot::JUMP:
      return {op_jump, OpKind::JUMP};
    case Slot::JUMP_LABEL:
      return {op_jump_label, OpKind::JUMP_LABEL};
    case Slot::ZERO:
      return {a.zero, OpKind::UNARY};
    case Slot::ONE:
      return {a.one, OpKind::UNARY};
    case Slot::NOTHING:
      break;
  }
  // Counted as unary because one operand goes in and the same one remains.
  return {op_nothing, OpKind::UNARY};
}

BoundOp function_operation(MathMode mode, int name_index, const FunctionSlots& bound) {
  const ArithmeticOps& a = ops_of(mode);
  if (name_index < 0 || name_index >= FORMULA_FUNCTION_COUNT)
    return slot_operation(mode, Slot::NOTHING, MathCompatibility{});
  int row = -1;
  // These names are settled before the table search, since they have operations of their own; a
  // plain table row for sqr would not leave LastSqr.
  switch (name_index) {
    case FN_NAME_SQR:
      return {a.sqr, OpKind::UNARY};
    case FN_NAME_REAL:
      return {a.real, OpKind::UNARY};
    case FN_NAME_IMAG:
      return {a.imag, OpKind::UNARY};
    case FN_NAME_SRAND:
      return {a.srand, OpKind::UNARY};
    default:
      break;
  }
  if (name_index >= FN_NAME_FN1 && name_index <= FN_NAME_FN4) {
    row = bound_function(mode, name_index - FN_NAME_FN1, bound);
    // sqr as a user function also leaves LastSqr, like the sqr of the language.
    if (row == FN_SQR) return {a.sqr, OpKind::UNARY};
  } else {
    // A name without a table row leaves row at -1 and ends as the do-nothing operation.
    for (int i = 0; i < FUNCTION_COUNT; ++i)
      if (std::strcmp(function_table[i].name, FUNCTION_NAMES[name_index]) == 0) row = i;
  }
  if (row < 0) return slot_operation(mode, Slot::NOTHING, MathCompatibility{});
  return {table_ops_of(mode)[static_cast<size_t>(row)], OpKind::UNARY};
}

// Works backwards from the function pointer, so mode must be the one the operation was bound with.
// A pointer from another arithmetic, or a load, store or jump, comes back as OTHER.
OpIdentity identify_operation(MathMode mode, FormulaOp op) {
  const ArithmeticOps& a = ops_of(mode);
  const std::pair<FormulaOp, OpCode> named[] = {
      {a.add, OpCode::ADD},
      {a.subtract, OpCode::SUB},
      {a.multiply, OpCode::MUL},
      {a.divide, OpCode::DIV},
      {a.power, OpCode::POW},
      {a.less, OpCode::LESS},
      {a.greater, OpCode::GREATER},
      {a.less_equal, OpCode::LESS_EQUAL},
      {a.greater_equal, OpCode::GREATER_EQUAL},
      {a.equal, OpCode::EQUAL},
      {a.not_equal, OpCode::NOT_EQUAL},
      {a.or_op, OpCode::OR},
      {a.and_op, OpCode::AND},
      {a.negate, OpCode::NEGATE},
      {a.modulus, OpCode::MODULUS},
      {a.sqr, OpCode::SQR},
      {a.real, OpCode::REAL},
      {a.imag, OpCode::IMAG},
      {a.zero, OpCode::ZERO},
      {a.one, OpCode::ONE},
      {a.srand, OpCode::SRAND},
      {op_nothing, OpCode::NOTHING},
  };
  // The named operations are tried before the table, and their row stays -1.
  for (const auto& [p, code] : named)
    if (p == op) return {code, -1};
  const std::array<FormulaOp, FUNCTION_COUNT>& t = table_ops_of(mode);
  for (int i = 0; i < FUNCTION_COUNT; ++i)
    if (t[static_cast<size_t>(i)] == op) return {i == FN_IDENT ? OpCode::IDENT : OpCode::TABLE, i};
  return {OpCode::OTHER, -1};
}

void new_rand_value(FormulaRun& r, MathMode mode, Arith& m) {
  const int shift = m.fixed.fixed_shift;
  // Keeps the top shift bits, so x lies between 0 and 2^shift - 1: a shift of 29 drops 3 bits. The
  // shift must be above 0, as shifting a 32-bit word by 32 is undefined. The real part is drawn
  // first, and swapping the two draws would change the images.
  const uint32_t x = generator_step(r.random) >> (32 - shift);
  const uint32_t y = generator_step(r.random) >> (32 - shift);
  FormulaValue& v = r.values[RV_RAND];
  switch (mode) {
    case MATH_FIXED:
      v.l = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
      break;
    case MATH_SOFTFLOAT:
      v.m = {mp_from_fixed(static_cast<int32_t>(x), shift, m.overflow),
             mp_from_fixed(static_cast<int32_t>(y), shift, m.overflow)};
      break;
    case MATH_FLOAT:
      v.d = {x / m.fixed.fixed_one_double, y / m.fixed.fixed_one_double};
      break;
  }
}

// Unlike srand_seed, this leaves rand_state as it was and does not set rand_seeded, so a later
// srand in the formula still takes effect.
void seed_rand_from_time(RandomState& s) {
  seed_library(s, bios_ticks());
  for (int i = 0; i < 3; ++i) generator_step(s);
  s.rand_timed = true;
}

FormulaValue value_from_doubles(MathMode mode, double x, double y, Arith& m) {
  FormulaValue v;
  switch (mode) {
    case MATH_FIXED: {
      const double one = m.fixed.fixed_one_double;
      // Out-of-range products wrap to their low 32 bits and do not saturate; NaN becomes 0.
      v.l = {static_cast<int32_t>(low_32_bits(x * one)),
             static_cast<int32_t>(low_32_bits(y * one))};
      break;
    }
    case MATH_SOFTFLOAT:
      v.m = {mp_from_double(x, m.overflow), mp_from_double(y, m.overflow)};
      break;
    case MATH_FLOAT:
      v.d = {x, y};
      break;
  }
  return v;
}

// Goes the other way from value_from_doubles, but fraction bits truncated there for fixed point do
// not come back.
ComplexD value_to_doubles(MathMode mode, const FormulaValue& v, const FixedPointState& fp) {
  switch (mode) {
    case MATH_FIXED:
      return {v.l.x / fp.fixed_one_double, v.l.y / fp.fixed_one_double};
    case MATH_SOFTFLOAT:
      return {mp_to_double(v.m.x), mp_to_double(v.m.y)};
    case MATH_FLOAT:
      break;
  }
  return v.d;
}

}  // namespace kal

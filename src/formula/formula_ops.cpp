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
#include "formula/formula_private.h"
#include "platform/clock.h"

namespace kal {
namespace {

FormulaValue& top(FormulaRun& r) {
  return *r.arg_top;
}
FormulaValue& below(FormulaRun& r) {
  return r.arg_top[-1];
}
void pop(FormulaRun& r) {
  --r.arg_top;
}

// ---- The same in every arithmetic ----

void op_load(FormulaRun& r, Arith&) {
  *++r.arg_top = r.values[r.load_list[r.load_index++]];
}
void op_store(FormulaRun& r, Arith&) {
  r.values[r.store_list[r.store_index++]] = *r.arg_top;
}
void op_clear(FormulaRun& r, Arith&) {
  *r.bottom = *r.arg_top;
  r.arg_top = r.bottom;
}
void op_end_init(FormulaRun& r, Arith&) {
  r.init_end_op = r.op_index;
  r.init_jump = r.jump_index;
}
void op_jump(FormulaRun& r, Arith&) {
  const JumpEntry& j = r.jumps[r.jump_index];
  r.op_index = j.target_op;
  r.load_index = j.target_load;
  r.store_index = j.target_store;
  r.jump_index = j.next;
}
void op_jump_label(FormulaRun& r, Arith&) {
  ++r.jump_index;
}
void op_nothing(FormulaRun&, Arith&) {}

// ---- Random numbers ----

uint32_t library_draw(RandomState& s) {
  s.library_seed = s.library_seed * 214013u + 2531011u;
  return (s.library_seed >> 16) & 32767u;
}

uint32_t generator_step(RandomState& s) {
  const uint32_t r = library_draw(s);
  s.rand_state = ((s.rand_state << 15) + r) ^ s.rand_state;
  return s.rand_state;
}

void seed_library(RandomState& s, uint32_t seed) {
  s.library_seed = seed & 0xFFFFu;
}

// The srand seeding: only the first call of an image seeds.
void srand_seed(RandomState& s, uint32_t word1, uint32_t word2) {
  if (s.rand_seeded) return;
  s.rand_state = word1 ^ word2;
  seed_library(s, (s.rand_state >> 16) ^ (s.rand_state & 0xFFFFu));
  s.rand_seeded = true;
  for (int i = 0; i < 3; ++i) generator_step(s);
}

// A double as a 32-bit word: truncated toward zero, then its low 32 bits; NaN and values
// beyond 64 bits give 0.
uint32_t low_32_bits(double v) {
  if (!(std::fabs(v) < 9.0e18)) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// ---- Floating point ----

template <typename Op>
void f_binary(FormulaRun& r, Arith& m) {
  below(r).d = Op{}(below(r).d, top(r).d, m);
  pop(r);
}
struct FAdd {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const { return {a.x + b.x, a.y + b.y}; }
};
struct FSub {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const { return {a.x - b.x, a.y - b.y}; }
};
struct FMul {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const { return complex_multiply(a, b); }
};
struct FDiv {
  ComplexD operator()(ComplexD a, ComplexD b, Arith& m) const {
    return complex_divide(a, b, m.overflow);
  }
};
struct FPow {
  ComplexD operator()(ComplexD a, ComplexD b, Arith& m) const {
    return complex_power(a, b, m.compat);
  }
};
template <typename Cmp>
struct FCompare {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const {
    return {Cmp{}(a.x, b.x) ? 1.0 : 0.0, 0};
  }
};
struct FAnd {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const {
    return {a.x != 0 && b.x != 0 ? 1.0 : 0.0, 0};
  }
};
struct FOr {
  ComplexD operator()(ComplexD a, ComplexD b, Arith&) const {
    return {a.x != 0 || b.x != 0 ? 1.0 : 0.0, 0};
  }
};

void f_negate(FormulaRun& r, Arith&) {
  ComplexD& z = top(r).d;
  z = {-z.x, -z.y};
}
void f_modulus(FormulaRun& r, Arith&) {
  ComplexD& z = top(r).d;
  z = {z.x * z.x + z.y * z.y, 0};
}
void f_sqr(FormulaRun& r, Arith&) {
  ComplexD& z = top(r).d;
  const double xx = z.x * z.x;
  const double yy = z.y * z.y;
  r.values[RV_LASTSQR].d = {xx + yy, 0};
  z = {xx - yy, 2 * z.x * z.y};
}
void f_real(FormulaRun& r, Arith&) {
  top(r).d.y = 0;
}
void f_imag(FormulaRun& r, Arith&) {
  ComplexD& z = top(r).d;
  z = {z.y, 0};
}
void f_zero(FormulaRun& r, Arith&) {
  top(r).d = {0, 0};
}
void f_one(FormulaRun& r, Arith&) {
  top(r).d = {1, 0};
}
void f_jump_if_false(FormulaRun& r, Arith& m) {
  if (top(r).d.x == 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
void f_jump_if_true(FormulaRun& r, Arith& m) {
  if (top(r).d.x != 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
void f_srand(FormulaRun& r, Arith& m) {
  const ComplexD z = top(r).d;
  const double one = m.fixed.fixed_one_double;
  srand_seed(r.random, low_32_bits(z.x * one), low_32_bits(z.y * one));
  new_rand_value(r, MATH_FLOAT, m);
  top(r) = r.values[RV_RAND];
}

template <int I>
void f_table(FormulaRun& r, Arith& m) {
  top(r).d = function_table[I].float_op(top(r).d, m);
}

// ---- Fixed point ----

template <typename Op>
void l_binary(FormulaRun& r, Arith& m) {
  below(r).l = Op{}(below(r).l, top(r).l, m);
  pop(r);
}
struct LAdd {
  ComplexL operator()(ComplexL a, ComplexL b, Arith&) const {
    return {fixed_add(a.x, b.x), fixed_add(a.y, b.y)};
  }
};
struct LSub {
  ComplexL operator()(ComplexL a, ComplexL b, Arith&) const {
    return {fixed_sub(a.x, b.x), fixed_sub(a.y, b.y)};
  }
};
struct LMul {
  ComplexL operator()(ComplexL a, ComplexL b, Arith& m) const {
    return fixed_complex_multiply(a, b, m);
  }
};
struct LDiv {
  ComplexL operator()(ComplexL a, ComplexL b, Arith& m) const {
    const int32_t d = fixed_add(m.mul(b.x, b.x), m.mul(b.y, b.y));
    const ComplexL t = {m.div(b.x, d), fixed_negate(m.div(b.y, d))};
    return fixed_complex_multiply(a, t, m);
  }
};
// The power through doubles; a result beyond the fixed-point range of the image's formula
// sets the flag and leaves the base.
void l_power(FormulaRun& r, Arith& m) {
  const ComplexL a = below(r).l;
  const ComplexL b = top(r).l;
  pop(r);
  const double one = m.fixed.fixed_one_double;
  const ComplexD p = complex_power({a.x / one, a.y / one}, {b.x / one, b.y / one}, m.compat);
  const double limit = r.calc->formula.fixed_limit;
  if (!(std::fabs(p.x) < limit) || !(std::fabs(p.y) < limit)) {
    m.overflow = 1;
    return;
  }
  top(r).l = {static_cast<int32_t>(p.x * one), static_cast<int32_t>(p.y * one)};
}
template <typename Cmp>
struct LCompare {
  ComplexL operator()(ComplexL a, ComplexL b, Arith& m) const {
    return {Cmp{}(a.x, b.x) ? m.fixed.fixed_one : 0, 0};
  }
};
struct LAnd {
  ComplexL operator()(ComplexL a, ComplexL b, Arith& m) const {
    return {a.x != 0 && b.x != 0 ? m.fixed.fixed_one : 0, 0};
  }
};
struct LOr {
  ComplexL operator()(ComplexL a, ComplexL b, Arith& m) const {
    return {a.x != 0 || b.x != 0 ? m.fixed.fixed_one : 0, 0};
  }
};

void l_negate(FormulaRun& r, Arith&) {
  ComplexL& z = top(r).l;
  z = {fixed_negate(z.x), fixed_negate(z.y)};
}
void l_modulus(FormulaRun& r, Arith& m) {
  ComplexL& z = top(r).l;
  const int32_t mag = fixed_add(m.mul(z.x, z.x), m.mul(z.y, z.y));
  if (mag < 0) m.overflow = 1;
  z = {mag, 0};
}
// Images of release 1826 and before: the sum of the products of the top and the entry below.
void l_modulus_old(FormulaRun& r, Arith& m) {
  const ComplexL a = below(r).l;
  ComplexL& b = top(r).l;
  b = {fixed_add(m.mul(a.x, b.x), m.mul(a.y, b.y)), 0};
}
void l_sqr(FormulaRun& r, Arith& m) {
  ComplexL& z = top(r).l;
  const int32_t xx = m.mul(z.x, z.x);
  const int32_t yy = m.mul(z.y, z.y);
  r.values[RV_LASTSQR].l = {fixed_add(xx, yy), 0};
  z = {fixed_sub(xx, yy), m.mul(z.x, z.y, m.fixed.shift_less_1)};
}
void l_real(FormulaRun& r, Arith&) {
  top(r).l.y = 0;
}
void l_imag(FormulaRun& r, Arith&) {
  ComplexL& z = top(r).l;
  z = {z.y, 0};
}
void l_zero(FormulaRun& r, Arith&) {
  top(r).l = {0, 0};
}
void l_one(FormulaRun& r, Arith& m) {
  top(r).l = {m.fixed.fixed_one, 0};
}
void l_jump_if_false(FormulaRun& r, Arith& m) {
  if (top(r).l.x == 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
void l_jump_if_true(FormulaRun& r, Arith& m) {
  if (top(r).l.x != 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
void l_srand(FormulaRun& r, Arith& m) {
  const ComplexL z = top(r).l;
  srand_seed(r.random, static_cast<uint32_t>(z.x), static_cast<uint32_t>(z.y));
  new_rand_value(r, MATH_FIXED, m);
  top(r) = r.values[RV_RAND];
}

template <int I>
void l_table(FormulaRun& r, Arith& m) {
  top(r).l = function_table[I].fixed_op(top(r).l, m);
}

// ---- Software floating point ----

template <typename Op>
void m_binary(FormulaRun& r, Arith& m) {
  below(r).m = Op{}(below(r).m, top(r).m, m);
  pop(r);
}
struct MAdd {
  MPComplex operator()(MPComplex a, MPComplex b, Arith& m) const {
    return {mp_add(a.x, b.x, m.overflow), mp_add(a.y, b.y, m.overflow)};
  }
};
struct MSub {
  MPComplex operator()(MPComplex a, MPComplex b, Arith& m) const {
    return {mp_sub(a.x, b.x, m.overflow), mp_sub(a.y, b.y, m.overflow)};
  }
};
struct MMul {
  MPComplex operator()(MPComplex a, MPComplex b, Arith& m) const {
    return {mp_sub(mp_mul(a.x, b.x, m.overflow), mp_mul(a.y, b.y, m.overflow), m.overflow),
            mp_add(mp_mul(a.x, b.y, m.overflow), mp_mul(a.y, b.x, m.overflow), m.overflow)};
  }
};
struct MDiv {
  MPComplex operator()(MPComplex a, MPComplex b, Arith& m) const {
    const MPValue d =
        mp_add(mp_mul(b.x, b.x, m.overflow), mp_mul(b.y, b.y, m.overflow), m.overflow);
    const MPValue u = mp_div(b.x, d, m.overflow);
    const MPValue v = mp_div(b.y, d, m.overflow);
    return {mp_add(mp_mul(a.x, u, m.overflow), mp_mul(a.y, v, m.overflow), m.overflow),
            mp_sub(mp_mul(a.y, u, m.overflow), mp_mul(a.x, v, m.overflow), m.overflow)};
  }
};
struct MPow {
  MPComplex operator()(MPComplex a, MPComplex b, Arith& m) const {
    const ComplexD p = complex_power({mp_to_double(a.x), mp_to_double(a.y)},
                                     {mp_to_double(b.x), mp_to_double(b.y)}, m.compat);
    return {mp_from_double(p.x, m.overflow), mp_from_double(p.y, m.overflow)};
  }
};
template <typename Cmp>
struct MCompare {
  MPComplex operator()(MPComplex a, MPComplex b, Arith&) const {
    return {Cmp{}(mp_compare(a.x, b.x), 0) ? MP_ONE : MPValue{}, MPValue{}};
  }
};
struct MAnd {
  MPComplex operator()(MPComplex a, MPComplex b, Arith&) const {
    return {a.x.mant != 0 && b.x.mant != 0 ? MP_ONE : MPValue{}, MPValue{}};
  }
};
struct MOr {
  MPComplex operator()(MPComplex a, MPComplex b, Arith&) const {
    return {a.x.mant != 0 || b.x.mant != 0 ? MP_ONE : MPValue{}, MPValue{}};
  }
};

void m_negate(FormulaRun& r, Arith&) {
  MPComplex& z = top(r).m;
  z = {mp_negate(z.x), mp_negate(z.y)};
}
void m_modulus(FormulaRun& r, Arith& m) {
  MPComplex& z = top(r).m;
  z = {mp_add(mp_mul(z.x, z.x, m.overflow), mp_mul(z.y, z.y, m.overflow), m.overflow), MPValue{}};
}
void m_sqr(FormulaRun& r, Arith& m) {
  MPComplex& z = top(r).m;
  const MPValue xx = mp_mul(z.x, z.x, m.overflow);
  const MPValue yy = mp_mul(z.y, z.y, m.overflow);
  const MPValue xy = mp_mul(z.x, z.y, m.overflow);
  r.values[RV_LASTSQR].m = {mp_add(xx, yy, m.overflow), MPValue{}};
  z = {mp_sub(xx, yy, m.overflow), mp_add(xy, xy, m.overflow)};
}
void m_real(FormulaRun& r, Arith&) {
  top(r).m.y = MPValue{};
}
void m_imag(FormulaRun& r, Arith&) {
  MPComplex& z = top(r).m;
  z = {z.y, MPValue{}};
}
void m_zero(FormulaRun& r, Arith&) {
  top(r).m = MPComplex{};
}
void m_one(FormulaRun& r, Arith&) {
  top(r).m = {MP_ONE, MPValue{}};
}
void m_jump_if_false(FormulaRun& r, Arith& m) {
  if (top(r).m.x.mant == 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
void m_jump_if_true(FormulaRun& r, Arith& m) {
  if (top(r).m.x.mant != 0) {
    op_jump(r, m);
  } else {
    ++r.jump_index;
  }
}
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

template <int I>
void m_table(FormulaRun& r, Arith& m) {
  top(r).m = function_table[I].soft_op(top(r).m, m);
}

// ---- Tables ----

template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> float_table_ops(std::index_sequence<I...>) {
  return {f_table<I>...};
}
template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> fixed_table_ops(std::index_sequence<I...>) {
  return {l_table<I>...};
}
template <size_t... I>
constexpr std::array<FormulaOp, FUNCTION_COUNT> soft_table_ops(std::index_sequence<I...>) {
  return {m_table<I>...};
}
constexpr auto FLOAT_TABLE_OPS = float_table_ops(std::make_index_sequence<FUNCTION_COUNT>());
constexpr auto FIXED_TABLE_OPS = fixed_table_ops(std::make_index_sequence<FUNCTION_COUNT>());
constexpr auto SOFT_TABLE_OPS = soft_table_ops(std::make_index_sequence<FUNCTION_COUNT>());

// The slots of one arithmetic, in the order of Slot up to NOTHING.
struct ArithmeticOps {
  FormulaOp add, subtract, multiply, divide, power, negate, modulus;
  FormulaOp less, greater, less_equal, greater_equal, equal, not_equal, or_op, and_op;
  FormulaOp jump_if_false, jump_if_true, zero, one, sqr, real, imag, srand;
};

constexpr ArithmeticOps FLOAT_OPS = {
    f_binary<FAdd>,
    f_binary<FSub>,
    f_binary<FMul>,
    f_binary<FDiv>,
    f_binary<FPow>,
    f_negate,
    f_modulus,
    f_binary<FCompare<std::less<double>>>,
    f_binary<FCompare<std::greater<double>>>,
    f_binary<FCompare<std::less_equal<double>>>,
    f_binary<FCompare<std::greater_equal<double>>>,
    f_binary<FCompare<std::equal_to<double>>>,
    f_binary<FCompare<std::not_equal_to<double>>>,
    f_binary<FOr>,
    f_binary<FAnd>,
    f_jump_if_false,
    f_jump_if_true,
    f_zero,
    f_one,
    f_sqr,
    f_real,
    f_imag,
    f_srand,
};

constexpr ArithmeticOps FIXED_OPS = {
    l_binary<LAdd>,
    l_binary<LSub>,
    l_binary<LMul>,
    l_binary<LDiv>,
    l_power,
    l_negate,
    l_modulus,
    l_binary<LCompare<std::less<int32_t>>>,
    l_binary<LCompare<std::greater<int32_t>>>,
    l_binary<LCompare<std::less_equal<int32_t>>>,
    l_binary<LCompare<std::greater_equal<int32_t>>>,
    l_binary<LCompare<std::equal_to<int32_t>>>,
    l_binary<LCompare<std::not_equal_to<int32_t>>>,
    l_binary<LOr>,
    l_binary<LAnd>,
    l_jump_if_false,
    l_jump_if_true,
    l_zero,
    l_one,
    l_sqr,
    l_real,
    l_imag,
    l_srand,
};

constexpr ArithmeticOps SOFT_OPS = {
    m_binary<MAdd>,
    m_binary<MSub>,
    m_binary<MMul>,
    m_binary<MDiv>,
    m_binary<MPow>,
    m_negate,
    m_modulus,
    m_binary<MCompare<std::less<int>>>,
    m_binary<MCompare<std::greater<int>>>,
    m_binary<MCompare<std::less_equal<int>>>,
    m_binary<MCompare<std::greater_equal<int>>>,
    m_binary<MCompare<std::equal_to<int>>>,
    m_binary<MCompare<std::not_equal_to<int>>>,
    m_binary<MOr>,
    m_binary<MAnd>,
    m_jump_if_false,
    m_jump_if_true,
    m_zero,
    m_one,
    m_sqr,
    m_real,
    m_imag,
    m_srand,
};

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
  for (int i = 0; i < FUNCTION_COUNT; ++i) {
    const FunctionEntry& e = function_table[i];
    const bool same = mode == MATH_FIXED       ? e.fixed_op == bound.fixed[k]
                      : mode == MATH_SOFTFLOAT ? e.soft_op == bound.soft[k]
                                               : e.float_op == bound.floating[k];
    if (same) return i;
  }
  return FN_IDENT;
}

}  // namespace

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
  return {op_nothing, OpKind::UNARY};
}

BoundOp function_operation(MathMode mode, int name_index, const FunctionSlots& bound) {
  const ArithmeticOps& a = ops_of(mode);
  if (name_index < 0 || name_index >= FORMULA_FUNCTION_COUNT)
    return slot_operation(mode, Slot::NOTHING, MathCompatibility{});
  int row = -1;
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
    for (int i = 0; i < FUNCTION_COUNT; ++i)
      if (std::strcmp(function_table[i].name, FUNCTION_NAMES[name_index]) == 0) row = i;
  }
  if (row < 0) return slot_operation(mode, Slot::NOTHING, MathCompatibility{});
  return {table_ops_of(mode)[static_cast<size_t>(row)], OpKind::UNARY};
}

void new_rand_value(FormulaRun& r, MathMode mode, Arith& m) {
  const int shift = m.fixed.fixed_shift;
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

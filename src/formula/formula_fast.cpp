// The step list of a compiled formula: its iteration part as steps that name the cells they
// read and write. A walk over the operation list follows the stack position by position; a
// load becomes a reference to the value it loads, a store mostly makes the step before it write
// the variable directly, and neighbouring steps combine. The steps call the same arithmetic as
// the operation list, so every value, the overflow indication and the result come out the same.
#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#include "core/orbit_state.h"
#include "core/pixel_worker.h"
#include "formula/formula_arith.h"
#include "formula/formula_private.h"

namespace kal {
namespace {

using namespace formula_arith;
using Step = FormulaStep;

// ---- Steps ----

// Every step ends by going on to the step after it (or to the one a jump names); the last step
// gives the orbit step's result. Each step's own jump to the next is what the processor learns
// to predict.
int next(const Step* s, FormulaValue* c, PixelWorker& wk) {
  return s->fn(s, c, wk);
}

int s_copy(const Step* s, FormulaValue* c, PixelWorker& wk) {
  c[s->dst] = c[s->a];
  return next(s + 1, c, wk);
}
int s_jump(const Step* s, FormulaValue* c, PixelWorker& wk) {
  return next(s + s->jump, c, wk);
}
// An operation without a step of its own, run on the stack with its top at cell `a`.
int s_on_stack(const Step* s, FormulaValue* c, PixelWorker& wk) {
  wk.formula.arg_top = c + s->a;
  s->op(wk.formula, wk.math);
  return next(s + 1, c, wk);
}
// A new value of rand before each iteration, once srand or the name rand has seeded it.
template <typename A>
int s_draw_rand(const Step* s, FormulaValue* c, PixelWorker& wk) {
  FormulaRun& r = wk.formula;
  if (r.random.rand_seeded || r.random.rand_timed) new_rand_value(r, A::MODE, wk.math);
  return next(s + 1, c, wk);
}
// Whether an iteration's result `t` ends the orbit: a real part of zero (or an overflow, in
// fixed point).
template <typename A>
bool result_ends(const typename A::V& t, const Arith& m) {
  if constexpr (A::MODE == MATH_FIXED)
    return t.x == 0 || m.overflowed();
  else if constexpr (A::MODE == MATH_SOFTFLOAT)
    return t.x.exp == 0 && t.x.mant == 0;
  else
    return t.x == 0;
}
// The end of the iteration, with `t` the top of the stack (cell `top`): z goes to the orbit,
// and the result tells whether the orbit ends.
template <typename A>
int finish(const FormulaValue& t, int top, FormulaValue* c, PixelWorker& wk) {
  wk.formula.arg_top = c + top;
  const FormulaValue& z = c[RV_Z];
  OrbitState& o = wk.orbit;
  if constexpr (A::MODE == MATH_FIXED) {
    // Part by part, as the steps write them: a whole-value load of two fresh halves would wait
    // for both stores to reach the cache.
    o.orbit_old_fixed.x = o.orbit_new_fixed.x = z.l.x;
    o.orbit_old_fixed.y = o.orbit_new_fixed.y = z.l.y;
  } else if constexpr (A::MODE == MATH_SOFTFLOAT) {
    o.orbit_old = o.orbit_new = value_to_doubles(A::MODE, z, wk.math.fixed);
  } else {
    o.orbit_old = o.orbit_new = z.d;
  }
  return result_ends<A>(A::of(t), wk.math) ? 1 : 0;
}
template <typename A>
int s_finish(const Step* s, FormulaValue* c, PixelWorker& wk) {
  return finish<A>(c[s->a], s->a, c, wk);
}

// What a computing step does after writing its cell `dst`: go on to the next step, or, as the
// last step of the list, end the iteration with its value as the result.
struct Continue {
  template <typename A>
  static int after(const Step* s, FormulaValue* c, PixelWorker& wk, int = 0) {
    return next(s + 1, c, wk);
  }
};
struct Finish {
  template <typename A>
  static int after(const Step* s, FormulaValue* c, PixelWorker& wk) {
    return finish<A>(c[s->dst], s->dst, c, wk);
  }
  template <typename A>
  static int after(const Step*, FormulaValue* c, PixelWorker& wk, int cell) {
    return finish<A>(c[cell], cell, c, wk);
  }
};

template <typename A>
[[gnu::flatten]] int s_jump_if_false(const Step* s, FormulaValue* c, PixelWorker& wk) {
  return next(A::is_false(A::of(c[s->a])) ? s + s->jump : s + 1, c, wk);
}
template <typename A>
[[gnu::flatten]] int s_jump_if_true(const Step* s, FormulaValue* c, PixelWorker& wk) {
  return next(A::is_false(A::of(c[s->a])) ? s + 1 : s + s->jump, c, wk);
}
template <typename A>
[[gnu::flatten]] int s_function(const Step* s, FormulaValue* c, PixelWorker& wk) {
  A::of(c[s->dst]) = A::table(s->row)(A::of(c[s->a]), wk.math);
  return next(s + 1, c, wk);
}
template <typename A, typename U, typename Then>
[[gnu::flatten]] int s_unary(const Step* s, FormulaValue* c, PixelWorker& wk) {
  A::of(c[s->dst]) = U{}(A::of(c[s->a]), wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}
template <typename A, typename B, typename Then>
[[gnu::flatten]] int s_binary(const Step* s, FormulaValue* c, PixelWorker& wk) {
  A::of(c[s->dst]) = B{}(A::of(c[s->a]), A::of(c[s->b]), wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}
// Combined steps: a unary or binary operation whose result goes straight into a binary one,
// as its left or its right operand. The inner operation runs first, then the outer one reads
// its other operand, the order of the operation list.
template <typename A, typename U, typename B, typename Then>
[[gnu::flatten]] int s_unary_left(const Step* s, FormulaValue* c, PixelWorker& wk) {
  const typename A::V t = U{}(A::of(c[s->a]), wk.formula, wk.math);
  A::of(c[s->dst]) = B{}(t, A::of(c[s->b]), wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}
template <typename A, typename U, typename B, typename Then>
[[gnu::flatten]] int s_unary_right(const Step* s, FormulaValue* c, PixelWorker& wk) {
  const typename A::V t = U{}(A::of(c[s->b]), wk.formula, wk.math);
  A::of(c[s->dst]) = B{}(A::of(c[s->a]), t, wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}
template <typename A, typename B1, typename B, typename Then>
[[gnu::flatten]] int s_binary_left(const Step* s, FormulaValue* c, PixelWorker& wk) {
  const typename A::V t = B1{}(A::of(c[s->a]), A::of(c[s->b]), wk.formula, wk.math);
  A::of(c[s->dst]) = B{}(t, A::of(c[s->c]), wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}
template <typename A, typename B1, typename B, typename Then>
[[gnu::flatten]] int s_binary_right(const Step* s, FormulaValue* c, PixelWorker& wk) {
  const typename A::V t = B1{}(A::of(c[s->b]), A::of(c[s->c]), wk.formula, wk.math);
  A::of(c[s->dst]) = B{}(A::of(c[s->a]), t, wk.formula, wk.math);
  return Then::template after<A>(s, c, wk);
}

// The commonest iteration, z = sqr(z) + c and then |z| compared with a bound, as one step: the
// second half takes z from the first without reading it back.
template <typename A, typename B1, typename B2, typename Then>
[[gnu::flatten]] int s_chain(const Step* s, FormulaValue* c, PixelWorker& wk) {
  using O = Ops<A>;
  const typename A::V t = typename O::Sqr{}(A::of(c[s->a]), wk.formula, wk.math);
  const typename A::V z = B1{}(t, A::of(c[s->b]), wk.formula, wk.math);
  A::of(c[s->dst]) = z;
  const typename A::V q = typename O::Modulus{}(z, wk.formula, wk.math);
  A::of(c[s->dst2]) = B2{}(q, A::of(c[s->c]), wk.formula, wk.math);
  return Then::template after<A>(s, c, wk, s->dst2);
}

// ---- Runs of several iterations ----

// The step list iteration after iteration.
int run_list(const Step* steps, FormulaValue* c, PixelWorker& wk, int32_t end) {
  OrbitState& o = wk.orbit;
  while (o.color_iter + 1 < end) {
    ++o.color_iter;
    if (steps->fn(steps, c, wk) != 0 || wk.math.overflowed()) return 1;
  }
  return 0;
}

// A list that is one chained step feeding z back to itself: z, the constant it adds and the
// bound stay in registers, and the cells and the orbit are written when the run ends, with the
// values the chained step would have left there.
template <typename A, typename B1, typename B2>
[[gnu::flatten]] int run_chain(const Step* s, FormulaValue* c, PixelWorker& wk, int32_t end) {
  using O = Ops<A>;
  using V = typename A::V;
  FormulaRun& r = wk.formula;
  Arith& m = wk.math;
  int32_t n = wk.orbit.color_iter;
  if (n + 1 >= end) return 0;
  V z = A::of(c[s->a]);
  const V add = A::of(c[s->b]);
  const V bound = A::of(c[s->c]);
  V result;
  int ended = 0;
  do {
    ++n;
    z = B1{}(typename O::Sqr{}(z, r, m), add, r, m);
    result = B2{}(typename O::Modulus{}(z, r, m), bound, r, m);
    if (result_ends<A>(result, m) || m.overflowed()) {
      ended = 1;
      break;
    }
  } while (n + 1 < end);
  wk.orbit.color_iter = n;
  A::of(c[s->dst]) = z;
  A::of(c[s->dst2]) = result;
  finish<A>(c[s->dst2], s->dst2, c, wk);
  return ended;
}

// ---- The steps of each arithmetic ----

// The unary and binary operations in the order of their OpCode rows.
template <typename A>
using UnaryOps = std::tuple<typename Ops<A>::Negate, typename Ops<A>::Modulus, typename Ops<A>::Sqr,
                            typename Ops<A>::Real, typename Ops<A>::Imag, typename Ops<A>::Zero,
                            typename Ops<A>::One>;
template <typename A>
using BinaryOps = std::tuple<typename Ops<A>::Add, typename Ops<A>::Sub, typename Ops<A>::Mul,
                             typename Ops<A>::Div, typename Ops<A>::Pow, typename Ops<A>::Less,
                             typename Ops<A>::Greater, typename Ops<A>::LessEqual,
                             typename Ops<A>::GreaterEqual, typename Ops<A>::Equal,
                             typename Ops<A>::NotEqual, typename Ops<A>::Or, typename Ops<A>::And>;
constexpr int UNARY_COUNT = 7;
constexpr int BINARY_COUNT = 13;
constexpr int unary_index(OpCode c) {
  return static_cast<int>(c) - static_cast<int>(OpCode::NEGATE);
}
constexpr int binary_index(OpCode c) {
  return static_cast<int>(c) - static_cast<int>(OpCode::ADD);
}
static_assert(unary_index(OpCode::ONE) == UNARY_COUNT - 1);
static_assert(binary_index(OpCode::AND) == BINARY_COUNT - 1);

// What combines: negate to imag as the inner unary operation, add, subtract and multiply as the
// inner binary one, and add to not-equal (the arithmetic and the comparisons) as the outer one.
constexpr int INNER_UNARY = 5;
constexpr int INNER_BINARY = 3;
constexpr int OUTER_BINARY = 11;

template <typename A, size_t I>
using Unary = std::tuple_element_t<I, UnaryOps<A>>;
template <typename A, size_t I>
using Binary = std::tuple_element_t<I, BinaryOps<A>>;

template <typename A, typename Then, size_t... I>
constexpr auto unary_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{s_unary<A, Unary<A, I>, Then>...};
}
template <typename A, typename Then, size_t... I>
constexpr auto binary_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{s_binary<A, Binary<A, I>, Then>...};
}
template <typename A, typename Then, size_t... I>
constexpr auto unary_left_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{
      s_unary_left<A, Unary<A, I / OUTER_BINARY>, Binary<A, I % OUTER_BINARY>, Then>...};
}
template <typename A, typename Then, size_t... I>
constexpr auto unary_right_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{
      s_unary_right<A, Unary<A, I / OUTER_BINARY>, Binary<A, I % OUTER_BINARY>, Then>...};
}
template <typename A, typename Then, size_t... I>
constexpr auto binary_left_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{
      s_binary_left<A, Binary<A, I / OUTER_BINARY>, Binary<A, I % OUTER_BINARY>, Then>...};
}
template <typename A, typename Then, size_t... I>
constexpr auto binary_right_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{
      s_binary_right<A, Binary<A, I / OUTER_BINARY>, Binary<A, I % OUTER_BINARY>, Then>...};
}

constexpr size_t UNARY_PAIRS = INNER_UNARY * OUTER_BINARY;
constexpr size_t BINARY_PAIRS = INNER_BINARY * OUTER_BINARY;

// Chains: add or subtract after the sqr, then less, greater, less-or-equal or greater-or-equal.
constexpr int CHAIN_FIRST = 2;
constexpr int CHAIN_SECOND = 4;
constexpr int CHAIN_SECOND_FROM = binary_index(OpCode::LESS);
static_assert(binary_index(OpCode::GREATER_EQUAL) == CHAIN_SECOND_FROM + CHAIN_SECOND - 1);
template <typename A, typename Then, size_t... I>
constexpr auto chain_steps(std::index_sequence<I...>) {
  return std::array<FormulaStepFn, sizeof...(I)>{
      s_chain<A, Binary<A, I / CHAIN_SECOND>, Binary<A, CHAIN_SECOND_FROM + I % CHAIN_SECOND>,
              Then>...};
}
template <typename A, size_t... I>
constexpr auto chain_runs(std::index_sequence<I...>) {
  return std::array<FormulaRunFn, sizeof...(I)>{
      run_chain<A, Binary<A, I / CHAIN_SECOND>,
                Binary<A, CHAIN_SECOND_FROM + I % CHAIN_SECOND>>...};
}

// The computing steps, going on or ending the iteration.
struct ComputingSteps {
  std::array<FormulaStepFn, UNARY_COUNT> unary{};
  std::array<FormulaStepFn, BINARY_COUNT> binary{};
  std::array<FormulaStepFn, UNARY_PAIRS> unary_left{}, unary_right{};
  std::array<FormulaStepFn, BINARY_PAIRS> binary_left{}, binary_right{};
  std::array<FormulaStepFn, CHAIN_FIRST * CHAIN_SECOND> chain{};
};
template <typename A, typename Then>
constexpr ComputingSteps computing_steps() {
  ComputingSteps t;
  t.unary = unary_steps<A, Then>(std::make_index_sequence<UNARY_COUNT>());
  t.binary = binary_steps<A, Then>(std::make_index_sequence<BINARY_COUNT>());
  t.unary_left = unary_left_steps<A, Then>(std::make_index_sequence<UNARY_PAIRS>());
  t.unary_right = unary_right_steps<A, Then>(std::make_index_sequence<UNARY_PAIRS>());
  t.binary_left = binary_left_steps<A, Then>(std::make_index_sequence<BINARY_PAIRS>());
  t.binary_right = binary_right_steps<A, Then>(std::make_index_sequence<BINARY_PAIRS>());
  t.chain = chain_steps<A, Then>(std::make_index_sequence<CHAIN_FIRST * CHAIN_SECOND>());
  return t;
}

struct StepTable {
  FormulaStepFn draw_rand, finish, jump_if_false, jump_if_true, function;
  ComputingSteps going_on, ending;
  std::array<FormulaRunFn, CHAIN_FIRST * CHAIN_SECOND> chain_run{};
};

template <typename A>
constexpr StepTable step_table() {
  return {s_draw_rand<A>,
          s_finish<A>,
          s_jump_if_false<A>,
          s_jump_if_true<A>,
          s_function<A>,
          computing_steps<A, Continue>(),
          computing_steps<A, Finish>(),
          chain_runs<A>(std::make_index_sequence<CHAIN_FIRST * CHAIN_SECOND>())};
}

// The software floating point combines too: on its own its calls outweigh what combining
// saves, but the chained step's loop keeps z out of the cells and converts it for the orbit
// once a run.
constexpr StepTable FLOAT_STEPS = step_table<Float>();
constexpr StepTable FIXED_SHIFT_STEPS =
    step_table<FixedRounding<MultiplyRounding::ARITHMETIC_SHIFT>>();
constexpr StepTable FIXED_TOWARD_ZERO_STEPS =
    step_table<FixedRounding<MultiplyRounding::TOWARD_ZERO>>();
constexpr StepTable SOFT_STEPS = step_table<Soft>();

const StepTable& steps_of(MathMode mode, MultiplyRounding rounding) {
  if (mode == MATH_FIXED)
    return rounding == MultiplyRounding::ARITHMETIC_SHIFT ? FIXED_SHIFT_STEPS
                                                          : FIXED_TOWARD_ZERO_STEPS;
  if (mode == MATH_SOFTFLOAT) return SOFT_STEPS;
  return FLOAT_STEPS;
}

// ---- Building the step list ----

enum class IrKind : uint8_t {
  DRAW_RAND,
  FINISH,
  COPY,
  UNARY,
  FUNCTION,
  BINARY,
  ON_STACK,
  JUMP_IF_FALSE,
  JUMP_IF_TRUE,
  JUMP,
  UNARY_LEFT,
  UNARY_RIGHT,
  BINARY_LEFT,
  BINARY_RIGHT,
  CHAIN,
};

// A step before it is combined and given its function: cells, the operation's index in its
// list (inner and outer for combined steps), and for jumps the index of the step to go to.
struct Ir {
  IrKind kind = IrKind::COPY;
  int inner = 0, outer = 0;
  int dst = 0, a = 0, b = 0, c = 0;
  int dst2 = 0;
  int row = 0;
  FormulaOp op = nullptr;
  int target = 0;
  bool ends = false;  // a computing step that ends the iteration with its value
};

bool is_unary(OpCode c) {
  return c >= OpCode::NEGATE && c <= OpCode::ONE;
}
bool is_binary(OpCode c) {
  return c >= OpCode::ADD && c <= OpCode::AND;
}

class StepBuilder {
 public:
  StepBuilder(const CompiledFormula& f, const StepTable& table, bool combine)
      : f_(f), table_(table), combine_(combine), values_(static_cast<int>(f.value_table.size())) {}

  // Walks the iteration part; false when its stack is not the same at every visit of an
  // operation (or anything else the steps cannot follow), and the operation list must run.
  bool build();
  void combine();
  std::vector<Step> lower() const;
  FormulaRunFn run() const;

 private:
  // A stack position's value: a value of the table while `alias` (the cell `cell`), else in the
  // position's own cell. `producer` is the step that wrote that cell (-1: none or unknown);
  // `initial` marks what the bottom held when the run began.
  struct Entry {
    bool alias = false;
    int cell = 0;
    int producer = -1;
    bool initial = false;
  };

  int slot(int position) const { return values_ + 1 + position; }
  int top() const { return static_cast<int>(stack_.size()) - 1; }
  int read(int position) {
    Entry& e = stack_[static_cast<size_t>(position)];
    if (e.initial) bottom_read_ = true;
    if (position <= unknown_) sound_ = false;
    return e.alias ? e.cell : slot(position);
  }
  int emit(const Ir& ir) {
    ir_.push_back(ir);
    return static_cast<int>(ir_.size()) - 1;
  }
  void set_slot(int position, int producer) {
    stack_[static_cast<size_t>(position)] = {false, slot(position), producer, false};
  }
  void materialise(int position) {
    Entry& e = stack_[static_cast<size_t>(position)];
    if (!e.alias) return;
    Ir copy;
    copy.kind = IrKind::COPY;
    copy.dst = slot(position);
    copy.a = e.cell;
    set_slot(position, emit(copy));
  }
  void materialise_all() {
    for (int q = 0; q <= top(); ++q) materialise(q);
  }
  // Before `cell` is written: the positions below `below` that still refer to it take a copy.
  void keep_before_write(int cell, int below) {
    for (int q = 0; q < below; ++q) {
      const Entry& e = stack_[static_cast<size_t>(q)];
      if (e.alias && e.cell == cell) materialise(q);
    }
  }
  bool refers_below(int cell, int below) const {
    for (int q = 0; q < below; ++q) {
      const Entry& e = stack_[static_cast<size_t>(q)];
      if (e.alias && e.cell == cell) return true;
    }
    return false;
  }
  // Whether the top's cell was written by the last step of this block, which may then write
  // somewhere else instead.
  bool can_redirect() const {
    const Entry& e = stack_.back();
    const int last = static_cast<int>(ir_.size()) - 1;
    return combine_ && !e.alias && e.producer >= 0 && e.producer == last &&
           e.producer >= block_first_;
  }
  // The stack as a block that jumps reach: every position in its own cell.
  void enter_block(int depth) {
    stack_.assign(static_cast<size_t>(depth) + 1, Entry{});
    for (int q = 0; q <= depth; ++q) set_slot(q, -1);
  }

  void store(int row);
  void clear();
  bool operation(int i, OpKind kind);
  bool flow(int i, OpKind kind, int row);
  void note_jump(int target);
  // Follows the operations from `begin` up to `end`, which jumps may reach too.
  bool walk(int begin, int end);
  // Joins sqr-then-add (or subtract) with the modulus-then-comparison of its result after it,
  // where no jump lands between them.
  void chain();

  const CompiledFormula& f_;
  const StepTable& table_;
  const bool combine_;
  const int values_;
  std::vector<Entry> stack_;
  std::vector<Ir> ir_;
  // The jumps that reach an operation: their lowest and highest depth, and the highest
  // position whose value depends on the path taken.
  struct Incoming {
    bool any = false;
    int low = 0, high = 0, unknown = -1;
  };
  std::vector<int> ir_at_op_;  // first step of each operation (and of the end)
  std::vector<Incoming> incoming_;
  // Positions up to here hold values that depend on the path taken to a block whose paths
  // arrive at different depths: nothing may read them (a clear ends that).
  int unknown_ = -1;
  int end_ = 0;
  bool falls_through_ = true;
  int block_first_ = 0;
  bool bottom_read_ = false;
  bool sound_ = true;
};

void StepBuilder::note_jump(int target) {
  Incoming& in = incoming_[static_cast<size_t>(target)];
  const int depth = top();
  in.low = in.any ? std::min(in.low, depth) : depth;
  in.high = in.any ? std::max(in.high, depth) : depth;
  in.unknown = in.any ? std::max(in.unknown, unknown_) : unknown_;
  in.any = true;
}

void StepBuilder::store(int row) {
  const int p = top();
  read(p);
  const Entry t = stack_.back();
  if (t.alias && t.cell == row) return;
  if (t.alias) {
    keep_before_write(row, p);
    Ir copy;
    copy.kind = IrKind::COPY;
    copy.dst = row;
    copy.a = t.cell;
    emit(copy);
    return;
  }
  if (can_redirect() && !refers_below(row, p)) {
    ir_.back().dst = row;
    stack_.back() = {true, row, -1, false};
    return;
  }
  keep_before_write(row, p);
  Ir copy;
  copy.kind = IrKind::COPY;
  copy.dst = row;
  copy.a = slot(p);
  emit(copy);
}

void StepBuilder::clear() {
  const int p = top();
  if (p == 0) return;
  read(p);
  const Entry t = stack_.back();
  unknown_ = -1;
  if (t.alias) {
    stack_.assign(1, {true, t.cell, -1, false});
    return;
  }
  if (can_redirect()) {
    ir_.back().dst = slot(0);
    stack_.resize(1);
    set_slot(0, t.producer);
    return;
  }
  Ir copy;
  copy.kind = IrKind::COPY;
  copy.dst = slot(0);
  copy.a = slot(p);
  stack_.resize(1);
  set_slot(0, emit(copy));
}

bool StepBuilder::operation(int i, OpKind kind) {
  const OpIdentity id = identify_operation(f_.mode, f_.op_list[static_cast<size_t>(i)]);
  const int p = top();
  if (id.code == OpCode::NOTHING || id.code == OpCode::IDENT) return kind == OpKind::UNARY;
  if (id.code == OpCode::TABLE || is_unary(id.code)) {
    if (kind != OpKind::UNARY) return false;
    if (id.code == OpCode::SQR) keep_before_write(RV_LASTSQR, p);
    Ir ir;
    ir.kind = id.code == OpCode::TABLE ? IrKind::FUNCTION : IrKind::UNARY;
    ir.inner = id.code == OpCode::TABLE ? 0 : unary_index(id.code);
    ir.row = id.row;
    ir.a = read(p);
    ir.dst = slot(p);
    set_slot(p, emit(ir));
    return true;
  }
  if (is_binary(id.code)) {
    if (kind != OpKind::BINARY || p < 1) return false;
    Ir ir;
    ir.kind = IrKind::BINARY;
    ir.inner = binary_index(id.code);
    ir.a = read(p - 1);
    ir.b = read(p);
    ir.dst = slot(p - 1);
    stack_.pop_back();
    set_slot(p - 1, emit(ir));
    return true;
  }
  // Anything else runs on the stack as it is: every position in its cell first.
  if (kind != OpKind::UNARY && kind != OpKind::BINARY && kind != OpKind::READS_BELOW) return false;
  if (kind == OpKind::BINARY && p < 1) return false;
  materialise_all();
  read(p);
  if (p >= 1 && kind != OpKind::UNARY) read(p - 1);
  Ir ir;
  ir.kind = IrKind::ON_STACK;
  ir.op = f_.op_list[static_cast<size_t>(i)];
  ir.a = slot(p);
  emit(ir);
  if (kind == OpKind::BINARY) stack_.pop_back();
  set_slot(top(), -1);
  for (int q = 0; q <= top(); ++q) stack_[static_cast<size_t>(q)].producer = -1;
  return true;
}

bool StepBuilder::flow(int i, OpKind kind, int row) {
  materialise_all();
  if (stack_.front().initial) bottom_read_ = true;
  const int p = top();
  falls_through_ = kind != OpKind::JUMP;
  if (kind != OpKind::JUMP_LABEL) {
    if (row < 0 || row >= static_cast<int>(f_.jump_table.size())) return false;
    const int t = f_.jump_table[static_cast<size_t>(row)].target_op;
    if (t <= i || t >= end_) return false;
    Ir ir;
    ir.kind = kind == OpKind::JUMP            ? IrKind::JUMP
              : kind == OpKind::JUMP_IF_FALSE ? IrKind::JUMP_IF_FALSE
                                              : IrKind::JUMP_IF_TRUE;
    if (kind != OpKind::JUMP) ir.a = read(p);
    ir.target = t + 1;  // an operation index until the steps of every operation are known
    emit(ir);
    note_jump(t + 1);
  }
  block_first_ = static_cast<int>(ir_.size());
  return true;
}

bool StepBuilder::build() {
  const int count = static_cast<int>(f_.op_list.size());
  if (f_.op_kinds.size() != f_.op_list.size()) return false;
  int end_init = -1;
  if (f_.has_init) {
    for (int i = 0; i < count && end_init < 0; ++i)
      if (f_.op_kinds[static_cast<size_t>(i)] == OpKind::END_INIT) end_init = i;
    if (end_init < 0) return false;
    // The initialisation runs on the stack; whether it reads the bottom that the iteration
    // before it left decides below what the steps must leave there.
    StepBuilder init(f_, table_, false);
    if (!init.walk(0, end_init) || init.bottom_read_) bottom_read_ = true;
  }
  // Random numbers are drawn first when rand is seeded by its name or may be by srand.
  bool seeds = f_.random.rand_timed;
  for (const FormulaOp op : f_.op_list)
    seeds = seeds || identify_operation(f_.mode, op).code == OpCode::SRAND;
  if (seeds) {
    Ir draw;
    draw.kind = IrKind::DRAW_RAND;
    emit(draw);
  }
  if (!walk(end_init + 1, count)) return false;
  if (bottom_read_) materialise(0);
  Ir finish;
  finish.kind = IrKind::FINISH;
  finish.a = read(top());
  emit(finish);
  if (!sound_) return false;
  for (Ir& ir : ir_)
    if (ir.kind == IrKind::JUMP || ir.kind == IrKind::JUMP_IF_FALSE ||
        ir.kind == IrKind::JUMP_IF_TRUE)
      ir.target = ir_at_op_[static_cast<size_t>(ir.target)];
  return true;
}

bool StepBuilder::walk(int begin, int end) {
  // Loads and stores take their list entries in list order, jumps their rows: count them up
  // to the start of the run.
  size_t load = 0, store_index = 0;
  int row = 0;
  for (int i = 0; i < begin; ++i) {
    const OpKind k = f_.op_kinds[static_cast<size_t>(i)];
    load += k == OpKind::LOAD;
    store_index += k == OpKind::STORE;
    row += k == OpKind::JUMP || k == OpKind::JUMP_IF_FALSE || k == OpKind::JUMP_IF_TRUE ||
           k == OpKind::JUMP_LABEL;
  }
  end_ = end;
  ir_at_op_.assign(static_cast<size_t>(end) + 1, -1);
  incoming_.assign(static_cast<size_t>(end) + 1, Incoming{});
  stack_.assign(1, {false, slot(0), -1, true});
  for (int i = begin; i <= end && sound_; ++i) {
    const Incoming in = incoming_[static_cast<size_t>(i)];
    if (in.any) {
      int low = in.low, high = in.high, unknown = in.unknown;
      if (falls_through_) {
        materialise_all();
        low = std::min(low, top());
        high = std::max(high, top());
        unknown = std::max(unknown, unknown_);
      }
      if (stack_.front().initial) bottom_read_ = true;
      // Paths at different depths: the block runs at the lowest, and what lies at or below
      // its top differs by path until the next clear.
      if (low != high) unknown = std::max(unknown, low);
      enter_block(low);
      unknown_ = unknown;
      block_first_ = static_cast<int>(ir_.size());
      falls_through_ = true;
    } else if (!falls_through_) {
      return false;  // nothing reaches this operation
    }
    ir_at_op_[static_cast<size_t>(i)] = static_cast<int>(ir_.size());
    if (i == end) break;
    const OpKind k = f_.op_kinds[static_cast<size_t>(i)];
    bool ok = true;
    switch (k) {
      case OpKind::LOAD:
        if (load >= f_.load_list.size() || top() + 1 > f_.max_depth) return false;
        stack_.push_back({true, f_.load_list[load++], -1, false});
        break;
      case OpKind::STORE:
        if (store_index >= f_.store_list.size()) return false;
        store(f_.store_list[store_index++]);
        break;
      case OpKind::CLEAR:
        clear();
        break;
      case OpKind::JUMP:
      case OpKind::JUMP_IF_FALSE:
      case OpKind::JUMP_IF_TRUE:
      case OpKind::JUMP_LABEL:
        ok = flow(i, k, row++);
        break;
      case OpKind::UNARY:
      case OpKind::BINARY:
      case OpKind::READS_BELOW:
        ok = operation(i, k);
        break;
      case OpKind::EMPTY:
      case OpKind::END_INIT:
        ok = false;
        break;
    }
    if (!ok) return false;
  }
  return sound_;
}

// Pairs a unary or binary step with the binary step after it that takes its result, when
// nothing jumps between them and the result lives in a stack cell that only the second reads.
void StepBuilder::combine() {
  if (!combine_) return;
  const int n = static_cast<int>(ir_.size());
  std::vector<bool> target(static_cast<size_t>(n) + 1, false);
  for (const Ir& ir : ir_)
    if (ir.kind == IrKind::JUMP || ir.kind == IrKind::JUMP_IF_FALSE ||
        ir.kind == IrKind::JUMP_IF_TRUE)
      target[static_cast<size_t>(ir.target)] = true;
  std::vector<Ir> out;
  std::vector<int> index(static_cast<size_t>(n) + 1, 0);
  for (int i = 0; i < n; ++i) {
    index[static_cast<size_t>(i)] = static_cast<int>(out.size());
    const Ir& x = ir_[static_cast<size_t>(i)];
    if (i + 1 < n && !target[static_cast<size_t>(i) + 1] && x.dst >= values_) {
      const Ir& y = ir_[static_cast<size_t>(i) + 1];
      const bool outer = y.kind == IrKind::BINARY && y.inner < OUTER_BINARY;
      const bool inner = (x.kind == IrKind::UNARY && x.inner < INNER_UNARY) ||
                         (x.kind == IrKind::BINARY && x.inner < INNER_BINARY);
      const bool left = y.a == x.dst && y.b != x.dst;
      const bool right = y.b == x.dst && y.a != x.dst;
      if (outer && inner && (left || right)) {
        Ir z;
        z.inner = x.inner;
        z.outer = y.inner;
        z.dst = y.dst;
        if (x.kind == IrKind::UNARY) {
          z.kind = left ? IrKind::UNARY_LEFT : IrKind::UNARY_RIGHT;
          z.a = left ? x.a : y.a;
          z.b = left ? y.b : x.a;
        } else {
          z.kind = left ? IrKind::BINARY_LEFT : IrKind::BINARY_RIGHT;
          z.a = left ? x.a : y.a;
          z.b = left ? x.b : x.a;
          z.c = left ? y.b : x.b;
        }
        out.push_back(z);
        index[static_cast<size_t>(i) + 1] = index[static_cast<size_t>(i)];
        ++i;
        continue;
      }
    }
    out.push_back(x);
  }
  index[static_cast<size_t>(n)] = static_cast<int>(out.size());
  for (Ir& ir : out)
    if (ir.kind == IrKind::JUMP || ir.kind == IrKind::JUMP_IF_FALSE ||
        ir.kind == IrKind::JUMP_IF_TRUE)
      ir.target = index[static_cast<size_t>(ir.target)];
  ir_ = std::move(out);
  chain();
  // The last computing step ends the iteration itself, unless a jump goes to the end (to the
  // finishing step, the last one before and after pairing).
  const size_t m = ir_.size();
  if (m >= 2 && ir_[m - 1].kind == IrKind::FINISH && !target[static_cast<size_t>(n) - 1]) {
    Ir& last = ir_[m - 2];
    const bool computes = last.kind == IrKind::UNARY || last.kind == IrKind::BINARY ||
                          last.kind == IrKind::UNARY_LEFT || last.kind == IrKind::UNARY_RIGHT ||
                          last.kind == IrKind::BINARY_LEFT || last.kind == IrKind::BINARY_RIGHT;
    const int result = last.kind == IrKind::CHAIN ? last.dst2 : last.dst;
    if ((computes || last.kind == IrKind::CHAIN) && result == ir_[m - 1].a) {
      last.ends = true;
      ir_.pop_back();
    }
  }
}

void StepBuilder::chain() {
  std::vector<bool> reached(ir_.size() + 1, false);
  for (const Ir& ir : ir_)
    if (ir.kind == IrKind::JUMP || ir.kind == IrKind::JUMP_IF_FALSE ||
        ir.kind == IrKind::JUMP_IF_TRUE)
      reached[static_cast<size_t>(ir.target)] = true;
  std::vector<Ir> out;
  std::vector<int> moved(ir_.size() + 1, 0);
  for (size_t i = 0; i < ir_.size(); ++i) {
    moved[i] = static_cast<int>(out.size());
    const Ir& x = ir_[i];
    if (i + 1 < ir_.size() && !reached[i + 1]) {
      const Ir& y = ir_[i + 1];
      const int first = x.outer - binary_index(OpCode::ADD);
      const int second = y.outer - CHAIN_SECOND_FROM;
      if (x.kind == IrKind::UNARY_LEFT && x.inner == unary_index(OpCode::SQR) && first >= 0 &&
          first < CHAIN_FIRST && y.kind == IrKind::UNARY_LEFT &&
          y.inner == unary_index(OpCode::MODULUS) && second >= 0 && second < CHAIN_SECOND &&
          y.a == x.dst && y.b != x.dst) {
        Ir z;
        z.kind = IrKind::CHAIN;
        z.inner = first;
        z.outer = second;
        z.dst = x.dst;
        z.a = x.a;
        z.b = x.b;
        z.c = y.b;
        z.dst2 = y.dst;
        out.push_back(z);
        moved[i + 1] = moved[i];
        ++i;
        continue;
      }
    }
    out.push_back(x);
  }
  moved[ir_.size()] = static_cast<int>(out.size());
  for (Ir& ir : out)
    if (ir.kind == IrKind::JUMP || ir.kind == IrKind::JUMP_IF_FALSE ||
        ir.kind == IrKind::JUMP_IF_TRUE)
      ir.target = moved[static_cast<size_t>(ir.target)];
  ir_ = std::move(out);
}

std::vector<Step> StepBuilder::lower() const {
  const StepTable& t = table_;
  std::vector<Step> steps(ir_.size());
  for (size_t i = 0; i < ir_.size(); ++i) {
    const Ir& ir = ir_[i];
    Step& s = steps[i];
    s.dst = ir.dst;
    s.a = ir.a;
    s.b = ir.b;
    s.c = ir.c;
    s.dst2 = ir.dst2;
    s.row = ir.row;
    s.op = ir.op;
    s.jump = ir.target - static_cast<int>(i);
    const size_t pair = static_cast<size_t>(ir.inner * OUTER_BINARY + ir.outer);
    const ComputingSteps& cs = ir.ends ? t.ending : t.going_on;
    switch (ir.kind) {
      case IrKind::DRAW_RAND:
        s.fn = t.draw_rand;
        break;
      case IrKind::FINISH:
        s.fn = t.finish;
        break;
      case IrKind::COPY:
        s.fn = s_copy;
        break;
      case IrKind::UNARY:
        s.fn = cs.unary[static_cast<size_t>(ir.inner)];
        break;
      case IrKind::FUNCTION:
        s.fn = t.function;
        break;
      case IrKind::BINARY:
        s.fn = cs.binary[static_cast<size_t>(ir.inner)];
        break;
      case IrKind::ON_STACK:
        s.fn = s_on_stack;
        break;
      case IrKind::JUMP_IF_FALSE:
        s.fn = t.jump_if_false;
        break;
      case IrKind::JUMP_IF_TRUE:
        s.fn = t.jump_if_true;
        break;
      case IrKind::JUMP:
        s.fn = s_jump;
        break;
      case IrKind::UNARY_LEFT:
        s.fn = cs.unary_left[pair];
        break;
      case IrKind::UNARY_RIGHT:
        s.fn = cs.unary_right[pair];
        break;
      case IrKind::BINARY_LEFT:
        s.fn = cs.binary_left[pair];
        break;
      case IrKind::BINARY_RIGHT:
        s.fn = cs.binary_right[pair];
        break;
      case IrKind::CHAIN:
        s.fn = cs.chain[static_cast<size_t>(ir.inner * CHAIN_SECOND + ir.outer)];
        break;
    }
  }
  return steps;
}

// The chained step's own loop where the list is that one step, ending the iteration, with z
// fed back to itself and nothing else it reads written by it; else the loop over the list.
FormulaRunFn StepBuilder::run() const {
  if (ir_.size() != 1) return run_list;
  const Ir& x = ir_.front();
  if (x.kind != IrKind::CHAIN || !x.ends || x.a != x.dst) return run_list;
  const auto written = [&](int cell) {
    return cell == x.dst || cell == x.dst2 || cell == RV_LASTSQR;
  };
  if (written(x.b) || written(x.c) || x.dst2 == x.dst || x.dst == RV_LASTSQR ||
      x.dst2 == RV_LASTSQR)
    return run_list;
  return table_.chain_run[static_cast<size_t>(x.inner * CHAIN_SECOND + x.outer)];
}

}  // namespace

bool set_formula_code(CompiledFormula& f, FormulaCode code, MultiplyRounding rounding) {
  f.steps.clear();
  f.has_steps = false;
  f.run_steps = nullptr;
  f.rounding = rounding;
  if (code == FormulaCode::PLAIN || !f.ready) return false;
  StepBuilder b(f, steps_of(f.mode, rounding), code == FormulaCode::FAST);
  if (!b.build()) return false;
  b.combine();
  f.steps = b.lower();
  f.run_steps = b.run();
  f.has_steps = true;
  return true;
}

}  // namespace kal

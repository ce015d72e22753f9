// The compiled formula of an image (its operation list, value and jump tables) and the run-time
// record of one thread running it (value stack, variables, random state).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/complex.h"
#include "core/fixed_point.h"
#include "core/soft_float.h"

namespace kal {

enum MathMode : int16_t { MATH_FLOAT = 0, MATH_SOFTFLOAT = 1, MATH_FIXED = 2 };

// One value cell: the arithmetic in use decides which member is meant.
union FormulaValue {
  FormulaValue() : d{} {}
  ComplexD d;
  ComplexL l;
  MPComplex m;
};
static_assert(sizeof(FormulaValue) == 16, "a formula value is a 16-byte cell");

struct ImageCalc;
struct FormulaRun;
// An operation works on the value stack and the run-time position of the context; what it
// reads of the image comes through the context's calc. It computes in the worker's arithmetic,
// which its overflows set.
using FormulaOp = void (*)(FormulaRun&, Arith&);

// What an operation does to the stack and the run-time position, for the compiler's checks.
enum class OpKind : uint8_t {
  EMPTY,
  LOAD,
  STORE,
  CLEAR,
  END_INIT,
  UNARY,
  BINARY,
  READS_BELOW,  // replaces the top from the top and the entry below, without popping
  JUMP,
  JUMP_IF_FALSE,
  JUMP_IF_TRUE,
  JUMP_LABEL,
};

struct JumpEntry {
  int16_t kind = 0;  // FLOW_IF to FLOW_ENDIF
  int16_t target_op = 0;
  int16_t target_load = 0;
  int16_t target_store = 0;
  int16_t next = 0;
};

struct ValueEntry {
  int16_t name_start = 0;  // in the formula text
  int16_t name_length = 0;
  FormulaValue value;
};

// One step of a compiled formula's step list, the fast form of its iteration part: an
// operation on value cells named by their index in the thread's cells (the value table's
// values, then the stack), so that loads, stores and stack moves mostly disappear. A step runs
// the steps after it and returns the orbit step's result.
struct FormulaStep;
struct PixelWorker;
using FormulaStepFn = int (*)(const FormulaStep* step, FormulaValue* cells, PixelWorker& worker);
// Runs the step list iteration after iteration, as an orbit step's own loop does (OrbitRunFn
// in core/fractal_type.h): `end` bounds the worker's color_iter.
using FormulaRunFn = int (*)(const FormulaStep* steps, FormulaValue* cells, PixelWorker& worker,
                             int32_t end);
struct FormulaStep {
  FormulaStepFn fn = nullptr;
  int32_t dst = 0, a = 0, b = 0, c = 0;  // cells written and read
  int32_t dst2 = 0;                      // the second cell a chained step writes
  int32_t jump = 0;                      // steps to move for a jump taken
  int32_t row = 0;                       // function-table row of a function step
  FormulaOp op = nullptr;                // an operation run on the stack, with `a` its top
};

struct RandomState {
  uint32_t rand_state = 0;
  uint32_t library_seed = 0;
  bool rand_seeded = false;
  bool rand_timed = false;
};

// The formula compiled for the current image: written by the set-up, only read while pixels
// are computed.
struct CompiledFormula {
  bool ready = false;
  MathMode mode = MATH_FLOAT;
  uint32_t generation = 0;  // changes with every compilation
  std::string text;
  std::vector<FormulaOp> op_list;
  std::vector<OpKind> op_kinds;
  std::vector<uint16_t> load_list, store_list;  // rows of value_table
  std::vector<ValueEntry> value_table;
  std::vector<JumpEntry> jump_table;
  bool has_init = false;  // the text has ":"
  bool uses_jumps = false;
  int max_depth = 0;  // deepest stack position any run reaches
  // A pixel's colour depends on its position only: no random numbers, and every value a pixel
  // reads that may change was written before in that pixel's run. Then any thread may compute
  // any pixel. False whenever the compiler cannot be sure.
  bool position_only = false;
  RandomState random;      // the state each thread starts the image with
  double fixed_limit = 0;  // largest magnitude that converts back to fixed point
  // The step list of the iteration part; empty when the operation list runs instead (the
  // reference, or a formula the step list cannot follow).
  std::vector<FormulaStep> steps;
  bool has_steps = false;
  FormulaRunFn run_steps = nullptr;  // the steps' own loop, with has_steps
  MultiplyRounding rounding = MultiplyRounding::ARITHMETIC_SHIFT;  // the steps' fixed multiply
};
extern CompiledFormula& compiled_formula;  // the program's context's (engine/image_calc.h)

// ---- Run-time context: one per thread ----

// Attached by the per-pixel initialisation to the compiled formula of the image it computes;
// the operations read that image through `calc` and write only the context.
struct FormulaRun {
  const ImageCalc* calc = nullptr;  // the image the context is attached to
  FormulaValue* arg_top = nullptr;
  FormulaValue* bottom = nullptr;  // the bottom entry; the slot below it exists too
  // This thread's copy of the value table's values, then the stack: one block, so that steps
  // name any value by its index.
  std::vector<FormulaValue> cells;
  FormulaValue* values = nullptr;  // the first cell
  size_t value_count = 0;
  const FormulaOp* ops = nullptr;
  const uint16_t* load_list = nullptr;
  const uint16_t* store_list = nullptr;
  const JumpEntry* jumps = nullptr;
  int op_count = 0;
  int op_index = 0, load_index = 0, store_index = 0, jump_index = 0;
  int init_op = 0, init_load = 0, init_store = 0, init_jump = 0;
  int init_end_op = 0;
  RandomState random;
  uint32_t generation = 0;
};

}  // namespace kal

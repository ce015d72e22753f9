// Running a compiled formula: the per-pixel initialisation and the orbit step, each thread
// with its own value stack and variables.
#include <cctype>
#include <climits>
#include <cstring>

#include "core/fixed_point.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_constants.h"
#include "core/orbit_state.h"
#include "core/pixel_context.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "formula/formula_private.h"

namespace kal {

namespace {

// Brings this thread's context to the formula compiled for the image of `ic`.
void attach(FormulaRun& r, const ImageCalc& ic) {
  const CompiledFormula& f = ic.formula;
  // The cells hold the variables first, one spare cell, then the value stack. With 20 values and a
  // max_depth of 5 there are 27 cells: bottom is cell 21 and the stack can climb to cell 26, the
  // last one. The assign can move the storage, so values, bottom and arg_top have to be derived
  // again after it.
  r.value_count = f.value_table.size();
  r.cells.assign(r.value_count + static_cast<size_t>(f.max_depth) + 2, FormulaValue{});
  r.values = r.cells.data();
  // Copying the compiled values gives this thread variables it can overwrite while the shared
  // table stays as compiled.
  for (size_t i = 0; i < r.value_count; ++i) r.values[i] = f.value_table[i].value;
  r.bottom = r.values + r.value_count + 1;
  r.arg_top = r.bottom;
  // These pointers reach into the formula's own vectors, so they hold only until the formula is
  // rebuilt or released. The generation stored below is what reveals that.
  r.ops = f.op_list.data();
  r.load_list = f.load_list.data();
  r.store_list = f.store_list.data();
  r.jumps = f.jump_table.data();
  r.op_count = static_cast<int>(f.op_list.size());
  r.random = f.random;
  r.init_op = r.init_load = r.init_store = r.init_jump = 0;
  r.generation = f.generation;
  r.calc = &ic;
}

// The pixel's point under the image's circle inversion.
ComplexD inverted_point(const ImageDescription& d, double x, double y) {
  const double radius = d.inversion[0];
  const double cx = d.inversion[1];
  const double cy = d.inversion[2];
  const double dx = x - cx;
  const double dy = y - cy;
  const double q = dx * dx + dy * dy;
  if (q == 0) return {1.0e300, 1.0e300};
  // With radius 2 around the origin, the point (4, 0) has q = 16 and s = 4 / 16 = 0.25, and lands
  // on (1, 0).
  const double s = radius * radius / q;
  return {cx + dx * s, cy + dy * s};
}

// Fills the variables that depend on the pixel and copies its point to the orbit state. The
// context must already be attached, since r.values is written directly.
void set_pixel_values(const ImageCalc& ic, PixelWorker& wk, MathMode mode) {
  FormulaRun& r = wk.formula;
  OrbitState& o = wk.orbit;
  const int col = wk.pixel.col;
  const int row = wk.pixel.row;
  // The parity of col + row gives a checkerboard: (0, 0) yields 0, (0, 1) and (1, 0) yield 1, (1,
  // 1) yields 0.
  const bool white = ((col + row) & 1) != 0;
  const bool inverted = ic.desc.invert > 0;
  Arith& m = wk.math;
  switch (mode) {
    case MATH_FIXED: {
      const int shift = m.fixed.fixed_shift;
      r.values[RV_SCRNPIX].l = {static_cast<int32_t>(static_cast<uint32_t>(col) << shift),
                                static_cast<int32_t>(static_cast<uint32_t>(row) << shift)};
      r.values[RV_WHITESQ].l = {white ? m.fixed.fixed_one : 0, 0};
      ComplexL p{pixel_x_fixed(ic, wk), pixel_y_fixed(ic, wk)};
      if (inverted) {
        ComplexD q = inverted_point(ic.desc, pixel_x(ic, wk), pixel_y(ic, wk));
        // Inversion can throw a point far out, so the distance is limited while still in doubles,
        // before the conversion to fixed point.
        if (q.x * q.x + q.y * q.y >= 127) q = {8, 8};
        p = {fixed_from_double(q.x, m.fixed), fixed_from_double(q.y, m.fixed)};
      }
      r.values[RV_PIXEL].l = p;
      o.pixel_value_fixed = p;
      return;
    }
    case MATH_SOFTFLOAT:
    case MATH_FLOAT: {
      ComplexD p{pixel_x(ic, wk), pixel_y(ic, wk)};
      if (inverted) p = inverted_point(ic.desc, p.x, p.y);
      o.pixel_value = p;
      r.values[RV_SCRNPIX] = value_from_doubles(mode, col, row, m);
      r.values[RV_WHITESQ] = value_from_doubles(mode, white ? 1 : 0, 0, m);
      r.values[RV_PIXEL] = value_from_doubles(mode, p.x, p.y, m);
      return;
    }
  }
}

// Hands the formula's z to the orbit: as the old value, and as the new one too when `both`.
void publish_z(const FormulaRun& r, OrbitState& o, const FixedPointState& fp, MathMode mode,
               bool both) {
  const FormulaValue& z = r.values[RV_Z];
  if (mode == MATH_FIXED) {
    o.orbit_old_fixed = z.l;
    if (both) o.orbit_new_fixed = z.l;
    return;
  }
  // The orbit fields of this branch are doubles, so a softfloat z is converted while a float z is
  // taken as it is.
  const ComplexD d = mode == MATH_SOFTFLOAT ? value_to_doubles(mode, z, fp) : z.d;
  o.orbit_old = d;
  if (both) o.orbit_new = d;
}

// One iteration through the operation list.
[[gnu::noinline]] int list_orbit(const ImageCalc& ic, PixelWorker& wk) {
  const CompiledFormula& f = ic.formula;
  Arith& m = wk.math;
  // A result of 1 ends the orbit. An overflow still pending from earlier ends it before any
  // operation runs.
  if (!f.ready || m.overflowed()) return 1;
  FormulaRun& r = wk.formula;
  // A context attached to another image or an earlier build may hold pointers into lists that are
  // gone, so nothing is run from it.
  if (r.generation != f.generation || r.calc != &ic) return 1;
  // The indices return to where formula_pixel_init left them, so an iteration starts behind the
  // initialisation part and does not repeat it.
  r.op_index = r.init_op;
  r.load_index = r.init_load;
  r.store_index = r.init_store;
  r.jump_index = r.init_jump;
  if (r.random.rand_seeded || r.random.rand_timed) new_rand_value(r, f.mode, m);
  r.arg_top = r.bottom;
  const FormulaOp* ops = r.ops;
  const int count = r.op_count;
  // The index lives in the context that the operations receive, and it is read again after each
  // call, so an operation that moves it redirects the loop.
  for (; r.op_index < count; ++r.op_index) ops[r.op_index](r, m);
  publish_z(r, wk.orbit, m.fixed, f.mode, true);
  // The value left on top of the stack is the formula's continue condition. Its real part alone
  // counts, and zero stops the orbit.
  const FormulaValue& t = *r.arg_top;
  switch (f.mode) {
    case MATH_FIXED:
      return t.l.x == 0 || m.overflowed() ? 1 : 0;
    case MATH_SOFTFLOAT:
      return t.m.x.exp == 0 && t.m.x.mant == 0 ? 1 : 0;
    case MATH_FLOAT:
      break;
  }
  return t.d.x == 0 ? 1 : 0;
}

}  // namespace

// Gives 0 only when the initialisation leaves an overflow pending. A formula that is not ready
// gives 1 and leaves the context untouched.
int formula_pixel_init(const ImageCalc& ic, PixelWorker& wk) {
  const CompiledFormula& f = ic.formula;
  if (!f.ready) return 1;
  FormulaRun& r = wk.formula;
  Arith& m = wk.math;
  // Attaching happens on a change of formula or image, not for each pixel. Otherwise the variables
  // keep what the previous pixel left, apart from those set_pixel_values writes.
  if (r.generation != f.generation || r.calc != &ic) attach(r, ic);
  r.op_index = r.load_index = r.store_index = r.jump_index = 0;
  r.init_jump = 0;
  m.clear_overflow();
  r.arg_top = r.bottom;
  set_pixel_values(ic, wk, f.mode);
  // The loop reads this bound again on each pass, so an operation can end the initialisation by
  // lowering it. Without an initialisation part it is 0 and nothing runs here.
  r.init_end_op = f.has_init ? r.op_count : 0;
  while (r.op_index < r.init_end_op) {
    r.ops[r.op_index](r, m);
    ++r.op_index;
  }
  // These are the starting points for list_orbit. init_jump is not taken over here: it stays 0
  // unless an operation sets it.
  r.init_op = r.op_index;
  r.init_load = r.load_index;
  r.init_store = r.store_index;
  publish_z(r, wk.orbit, m.fixed, f.mode, false);
  return m.overflowed() ? 0 : 1;
}

namespace {

// Whether the step list may run for this thread: compiled for the image the context is
// attached to, in the multiply rounding of its scale, and no overflow pending.
bool steps_usable(const ImageCalc& ic, const PixelWorker& wk) {
  const CompiledFormula& f = ic.formula;
  const FormulaRun& r = wk.formula;
  return f.has_steps && f.ready && !wk.math.overflowed() && r.generation == f.generation &&
         r.calc == &ic && wk.math.fixed.rounding == f.rounding;
}

}  // namespace

int formula_orbit(const ImageCalc& ic, PixelWorker& wk) {
  const CompiledFormula& f = ic.formula;
  // The first step receives the whole list and its result is the result of the iteration, so
  // has_steps must imply a list that is not empty.
  if (steps_usable(ic, wk)) [[likely]]
    return f.steps.front().fn(f.steps.data(), wk.formula.values, wk);
  return list_orbit(ic, wk);
}

int formula_orbit_run(const ImageCalc& ic, PixelWorker& wk, int32_t end) {
  const CompiledFormula& f = ic.formula;
  // The compiled loop may replace the hook only when the hook is this formula's own step; another
  // function installed there has to be called itself.
  if (ic.hooks.orbit_step == formula_orbit && f.run_steps != nullptr && steps_usable(ic, wk))
    return f.run_steps(f.steps.data(), wk.formula.values, wk, end);
  // Anything else: the orbit step itself, iteration after iteration.
  OrbitState& o = wk.orbit;
  // With color_iter at 0 and end at 4 the step runs for 1, 2 and 3, and 0 is returned with
  // color_iter at 3. An early stop leaves color_iter at the iteration that stopped.
  while (o.color_iter + 1 < end) {
    ++o.color_iter;
    if (ic.hooks.orbit_step(ic, wk) != 0 || wk.math.overflowed()) return 1;
  }
  return 0;
}

int formula_function_count() {
  return formula_usage.parsed ? formula_usage.highest_fn : -1;
}

void formula_calc_reset(CompiledFormula& f, FormulaRun& r) {
  f.uses_jumps = false;
  r.arg_top = r.bottom;
}

void formula_release(CompiledFormula& f) {
  f = CompiledFormula{};
  // The fresh generation makes contexts attached before the release fail their comparison, so
  // their old list pointers are not followed.
  f.generation = next_formula_generation();
}

bool formula_ready(const CompiledFormula& f) {
  return f.ready;
}

MathMode formula_math_mode(const CompiledFormula& f) {
  return f.mode;
}

bool formula_variable(const CompiledFormula& f, const FormulaRun& r, std::string_view name,
                      ComplexD& value) {
  for (size_t i = 0; i < f.value_table.size(); ++i) {
    const ValueEntry& v = f.value_table[i];
    // The first RESERVED_COUNT rows take their names from the fixed table; later rows are slices
    // of the formula text, so their offsets are valid only for that text.
    std::string_view row_name =
        i < RESERVED_COUNT ? std::string_view(RESERVED_NAMES[i])
                           : std::string_view(f.text).substr(static_cast<size_t>(v.name_start),
                                                             static_cast<size_t>(v.name_length));
    if (!same_name(row_name, name)) continue;
    const bool attached = r.generation == f.generation && i < r.value_count;
    // Values of an attached context are in the scale of its image; the compiled ones in the
    // scale of the program's image, which the compiler used.
    value = attached ? value_to_doubles(f.mode, r.values[i], r.calc->fixed)
                     : value_to_doubles(f.mode, v.value, program_calc().fixed);
    return true;
  }
  return false;
}

ComplexD formula_stack_top(const CompiledFormula& f, const FormulaRun& r) {
  // A context that was never attached, or belongs to another build, gives zero instead of a stale
  // stack value.
  if (r.arg_top == nullptr || r.generation != f.generation) return {};
  const FixedPointState& fp = r.calc != nullptr ? r.calc->fixed : program_calc().fixed;
  return value_to_doubles(f.mode, *r.arg_top, fp);
}

FormulaCounts formula_counts(const CompiledFormula& f) {
  return {static_cast<int>(f.op_list.size()),
          static_cast<int>(f.load_list.size()),
          static_cast<int>(f.store_list.size()),
          static_cast<int>(f.value_table.size()),
          static_cast<int>(f.jump_table.size()),
          f.max_depth,
          f.has_steps ? static_cast<int>(f.steps.size()) : -1};
}

}  // namespace kal

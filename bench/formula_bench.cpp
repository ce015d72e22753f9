// Iterations per second of the compiled Mandelbrot formula against a direct z^2 + c step of
// the kind the built-in mandel uses, in floating point, fixed point and software floating point;
// and the shipped Mandelbrot formula rendered as an image beside the built-in type on the same
// view, with the ratio of their times per iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_screen.h"
#include "core/fixed_point.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "core/orbit_state.h"
#include "core/pixel_context.h"
#include "core/pixel_worker.h"
#include "core/settings.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "formula/formula.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "video/display.h"

namespace {

using namespace kal;

constexpr int MAX_ITER = 1000;
constexpr int SIZE = 64;

const char* const MANDELBROT = "Mandelbrot { z = pixel: z = sqr(z) + pixel, |z| < 4 }";

void set_image() {
  FixedPointState& fp = program_calc().fixed;
  set_fixed_point_constants(fp, 24);
  thread_worker().math.fixed = fp;
  ImageState& s = image_state;
  s.x_dots = s.y_dots = SIZE;
  s.use_grid = false;
  s.del_xx = s.del_yy = 2.4 / SIZE;
  s.del_xx2 = s.del_yy2 = 0;
  image_desc.xmin = -1.9;
  image_desc.ymax = 1.2;
  s.xmin_fixed = to_fixed(-1.9, fp);
  s.ymax_fixed = to_fixed(1.2, fp);
  s.ldel_xx = s.ldel_yy = to_fixed(2.4 / SIZE, fp);
  s.ldel_xx2 = s.ldel_yy2 = 0;
}

// The escape-time loop over the whole grid; returns the iterations done.
long run_grid(PerPixelInitFn init, OrbitStepFn step) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  Arith& m = wk.math;
  long total = 0;
  for (int row = 0; row < SIZE; ++row) {
    for (int col = 0; col < SIZE; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      m.clear_overflow();
      init(ic, wk);
      int n = 0;
      while (++n < MAX_ITER && step(ic, wk) == 0 && !m.overflowed()) {
        wk.orbit.orbit_old = wk.orbit.orbit_new;
        wk.orbit.orbit_old_fixed = wk.orbit.orbit_new_fixed;
      }
      total += n;
    }
  }
  return total;
}

int float_init(const ImageCalc& ic, PixelWorker& wk) {
  wk.orbit.orbit_old = wk.orbit.pixel_value = {pixel_x(ic, wk), pixel_y(ic, wk)};
  return 1;
}
int float_step(const ImageCalc&, PixelWorker& wk) {
  const ComplexD z = wk.orbit.orbit_old;
  const ComplexD c = wk.orbit.pixel_value;
  wk.orbit.temp_sqr_x = z.x * z.x;
  wk.orbit.temp_sqr_y = z.y * z.y;
  wk.orbit.orbit_new = {wk.orbit.temp_sqr_x - wk.orbit.temp_sqr_y + c.x, 2 * z.x * z.y + c.y};
  wk.orbit.magnitude =
      wk.orbit.orbit_new.x * wk.orbit.orbit_new.x + wk.orbit.orbit_new.y * wk.orbit.orbit_new.y;
  return wk.orbit.magnitude >= 4;
}

int fixed_init(const ImageCalc& ic, PixelWorker& wk) {
  wk.orbit.orbit_old_fixed =
      wk.orbit.pixel_value_fixed = {pixel_x_fixed(ic, wk), pixel_y_fixed(ic, wk)};
  return 1;
}
int fixed_step(const ImageCalc&, PixelWorker& wk) {
  Arith& m = wk.math;
  const ComplexL z = wk.orbit.orbit_old_fixed;
  const ComplexL c = wk.orbit.pixel_value_fixed;
  const int32_t xx = m.mul(z.x, z.x);
  const int32_t yy = m.mul(z.y, z.y);
  wk.orbit.orbit_new_fixed = {xx - yy + c.x, m.mul(z.x, z.y, m.fixed.shift_less_1) + c.y};
  const ComplexL n = wk.orbit.orbit_new_fixed;
  const int32_t mag = m.mul(n.x, n.x) + m.mul(n.y, n.y);
  return mag >= (4 << 24) || mag < 0 || m.overflowed();
}

void run_formula(benchmark::State& state, MathMode mode) {
  set_image();
  set_message_handler([](int, std::string_view) { return 0; });
  if (use_formula(program_calc(), load_formula_text(MANDELBROT, 0, mode, program_calc(),
                                                    BadSymmetry::IGNORED)) != 0) {
    state.SkipWithError("the formula did not compile");
    return;
  }
  long iterations = 0;
  for (auto _ : state) iterations += run_grid(formula_pixel_init, formula_orbit);
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

void run_direct(benchmark::State& state, PerPixelInitFn init, OrbitStepFn step) {
  set_image();
  long iterations = 0;
  for (auto _ : state) iterations += run_grid(init, step);
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

void BM_FormulaFloat(benchmark::State& state) {
  run_formula(state, MATH_FLOAT);
}
void BM_DirectFloat(benchmark::State& state) {
  run_direct(state, float_init, float_step);
}
void BM_FormulaFixed(benchmark::State& state) {
  run_formula(state, MATH_FIXED);
}
void BM_DirectFixed(benchmark::State& state) {
  run_direct(state, fixed_init, fixed_step);
}
void BM_FormulaSoftFloat(benchmark::State& state) {
  run_formula(state, MATH_SOFTFLOAT);
}

// ---- The formula type against the built-in type, as images are drawn ----

constexpr int VIEW_WIDTH = 160, VIEW_HEIGHT = 120;

// The default Mandelbrot view with periodicity checking off, so that both run every iteration
// they count; `formula` selects the shipped "Mandelbrot" entry in place of the built-in type.
// The calculation leaves the type's hooks in place; the formula, which the end of the
// calculation drops, is compiled again by the type's set-up as before a scan.
// `debug` is the debugging value of the run (DEBUG_STANDARD_ROUTINE: the built-in type without
// its fast routine).
constexpr int16_t DEBUG_STANDARD_ROUTINE = 90;
void prepare_view(bool formula, bool floating, int32_t max_iter, int16_t debug = 0) {
  install_engine_types({});
  install_formula_type_hooks(formula_type_hooks());
  reset_run_settings();
  run_settings.debug_flag = debug;
  reset_image_description();
  image_state = ImageState{};
  kal::bench::use_memory_screen(VIEW_WIDTH, VIEW_HEIGHT);
  image_desc.max_iter = max_iter;
  image_desc.periodicity = 0;
  image_desc.float_flag = floating ? 1 : 0;
  if (formula) {
    image_desc.fractal_type = TYPE_FORMULA;
    std::strcpy(image_desc.formula_name.data(), "mandelbrot");
  }
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  prepare_image();
  calculate_image();
  if (formula) program_calc().hooks.per_image_setup(program_calc());
}

// The installed pixel routine over the view: the iterations counted and the seconds taken.
double time_view(int64_t& iterations) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  const auto start = std::chrono::steady_clock::now();
  for (int row = 0; row < VIEW_HEIGHT; ++row)
    for (int col = 0; col < VIEW_WIDTH; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      ic.hooks.pixel_routine(ic, wk);
      iterations += wk.orbit.raw_iter;
    }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both on the same view in the same run: iterations per second of each and how many times
// longer an iteration of the formula takes (ratio), with the times of the formula's operation
// list and of the built-in type's step run by the standard routine (an iteration a call) beside
// them. Argument: 1 floating point, 0 fixed point, 2 the formula in software floating point
// (the arithmetic of a machine without a coprocessor) against the built-in type in floating
// point, which has no such form.
void BM_FormulaMandelbrotAgainstBuiltIn(benchmark::State& state) {
  setenv("KALEIDIR", KALEIDON_DATA_DIR, 1);
  set_message_handler([](int, std::string_view) { return 0; });
  const bool floating = state.range(0) != 0;
  formula_settings.fpu_present = state.range(0) != 2;
  const int32_t max_iter = 500;
  int64_t formula_iterations = 0, list_iterations = 0, builtin_iterations = 0;
  int64_t standard_iterations = 0;
  double formula_seconds = 0, list_seconds = 0, builtin_seconds = 0, standard_seconds = 0;
  for (auto _ : state) {
    prepare_view(true, floating, max_iter);
    if (!formula_ready(program_calc().formula)) {
      state.SkipWithError("the Mandelbrot formula did not compile");
      formula_settings.fpu_present = true;
      return;
    }
    formula_seconds += time_view(formula_iterations);
    // The operation list itself, the reference the step list replaces.
    formula_settings.code = FormulaCode::PLAIN;
    prepare_view(true, floating, max_iter);
    list_seconds += time_view(list_iterations);
    formula_settings.code = FormulaCode::FAST;
    prepare_view(false, floating, max_iter);
    builtin_seconds += time_view(builtin_iterations);
    prepare_view(false, floating, max_iter, DEBUG_STANDARD_ROUTINE);
    standard_seconds += time_view(standard_iterations);
  }
  formula_settings.fpu_present = true;
  const double formula_rate = static_cast<double>(formula_iterations) / formula_seconds;
  const double list_rate = static_cast<double>(list_iterations) / list_seconds;
  const double builtin_rate = static_cast<double>(builtin_iterations) / builtin_seconds;
  state.counters["formula_iter/s"] = formula_rate;
  state.counters["builtin_iter/s"] = builtin_rate;
  state.counters["formula_ns/iter"] = 1e9 / formula_rate;
  state.counters["list_ns/iter"] = 1e9 / list_rate;
  state.counters["builtin_ns/iter"] = 1e9 / builtin_rate;
  state.counters["builtin_standard_ns/iter"] =
      standard_seconds * 1e9 / static_cast<double>(standard_iterations);
  state.counters["ratio"] = builtin_rate / formula_rate;
}

BENCHMARK(BM_FormulaMandelbrotAgainstBuiltIn)
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormulaFloat);
BENCHMARK(BM_DirectFloat);
BENCHMARK(BM_FormulaFixed);
BENCHMARK(BM_DirectFixed);
BENCHMARK(BM_FormulaSoftFloat);

}  // namespace

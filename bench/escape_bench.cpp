// Iterations per second of the escape-time pixel routines on the Mandelbrot set, one thread:
// the fast fixed-point and floating-point routines and the standard routine, each beside a
// plain scalar loop of z^2 + c over the same pixels measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_screen.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "escape_loops.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "types/type_hooks.h"
#include "video/display.h"

namespace {

using namespace kal;

constexpr int WIDTH = 160, HEIGHT = 120;

int32_t max_iter = 500;

// The default Mandelbrot region, with periodicity checking off unless asked for, so that every
// routine runs every iteration it counts. `floating` selects *mandel, `standard` the standard
// routine.
void prepare(benchmark::State& state, bool floating, bool standard, bool periodicity = false) {
  max_iter = static_cast<int32_t>(state.range(0));
  install_engine_types({});
  reset_run_settings();
  reset_image_description();
  image_state = ImageState{};
  kal::bench::use_memory_screen(WIDTH, HEIGHT);
  image_desc.max_iter = max_iter;
  image_desc.periodicity = periodicity ? 1 : 0;
  image_desc.float_flag = floating ? 1 : 0;
  if (standard) run_settings.debug_flag = 90;
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  prepare_image();
  calculate_image();  // runs the set-up and leaves its hooks in place
}

void report(benchmark::State& state, int64_t iterations) {
  state.counters["iterations/s"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
}

void BM_FastFixedMandel(benchmark::State& state) {
  prepare(state, false, false);
  if (program_calc().hooks.pixel_routine != fast_mandel_fixed_pixel)
    state.SkipWithError("not the fast routine");
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

void BM_FastFloatMandel(benchmark::State& state) {
  prepare(state, true, false);
  if (program_calc().hooks.pixel_routine != fast_mandel_float_pixel)
    state.SkipWithError("not the fast routine");
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

void BM_StandardPixelFloat(benchmark::State& state) {
  prepare(state, true, true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

void BM_StandardPixelFixed(benchmark::State& state) {
  prepare(state, false, true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

void BM_PlainScalarLoop(benchmark::State& state) {
  prepare(state, true, true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_plain_loop(WIDTH, HEIGHT, max_iter);
  report(state, n);
}

// With periodicity checking, as images are normally drawn: the rate counts the iterations the
// colours stand for, which the plain loop has to run in full.
void BM_FastFloatMandelPeriodicity(benchmark::State& state) {
  prepare(state, true, false, true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

void BM_FastFixedMandelPeriodicity(benchmark::State& state) {
  prepare(state, false, false, true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  report(state, n);
}

BENCHMARK(BM_PlainScalarLoop)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastFixedMandel)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastFloatMandel)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastFixedMandelPeriodicity)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastFloatMandelPeriodicity)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardPixelFloat)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardPixelFixed)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

// The lane forms of the fast Mandelbrot and Julia routines against the plain scalar loop, one
// core, in the same run: iterations per second (Giter/s) on the whole set and on a
// boundary-rich view of the seahorse valley, in floating and fixed point. Periodicity checking
// is off, so every form runs every iteration it counts. Forms the processor lacks are skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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
#include "types/fast_lanes.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace {

using namespace kal;

constexpr int WIDTH = 480, HEIGHT = 270;
constexpr int32_t MAX_ITER = 1000;

struct View {
  double cx, cy, half_width;
};
constexpr View VIEWS[] = {{-0.5, 0, 2.0}, {-0.7435, 0.1314, 0.002}};

// Prepares the view (0 whole set, 1 seahorse valley) with the fast routine installed; false
// when the set-up chose another routine.
bool prepare(int view, bool floating) {
  install_engine_types({});
  reset_run_settings();
  reset_image_description();
  VideoModeEntry m;
  m.width = WIDTH;
  m.height = HEIGHT;
  m.colors = 256;
  m.driver = 3;
  display().set_mode(m);
  image_state = ImageState{};
  image_state.x_dots = WIDTH;
  image_state.y_dots = HEIGHT;
  image_state.num_colors = 256;
  const View& v = VIEWS[view];
  const double half_height = v.half_width * (HEIGHT - 1) / (WIDTH - 1);
  image_desc.xmin = image_desc.x3rd = v.cx - v.half_width;
  image_desc.xmax = v.cx + v.half_width;
  image_desc.ymin = image_desc.y3rd = v.cy - half_height;
  image_desc.ymax = v.cy + half_height;
  image_desc.max_iter = MAX_ITER;
  image_desc.periodicity = 0;
  image_desc.float_flag = floating ? 1 : 0;
  image_desc.scan_mode = '1';
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  prepare_image();
  calculate_image();  // runs the set-up and leaves its hooks in place
  const PixelRoutineFn r = program_calc().hooks.pixel_routine;
  return r == (floating ? fast_mandel_float_pixel : fast_mandel_fixed_pixel);
}

void run_spans(std::vector<int>& colours) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  for (int row = 0; row < HEIGHT; ++row) compute_span(ic, wk, row, 0, WIDTH - 1, colours.data());
}

void report(benchmark::State& state, int64_t iterations) {
  state.counters["Giter/s"] =
      benchmark::Counter(static_cast<double>(iterations) * 1e-9, benchmark::Counter::kIsRate);
}

void BM_PlainScalarLoop(benchmark::State& state) {
  prepare(static_cast<int>(state.range(0)), true);
  int64_t n = 0;
  for (auto _ : state) n += kal::bench::run_plain_loop(WIDTH, HEIGHT, MAX_ITER);
  report(state, n);
}

// The per-pixel fast routine (the scalar reference) and the spans of each lane form.
void run_form(benchmark::State& state, bool floating, VectorUnit unit) {
  if (!prepare(static_cast<int>(state.range(0)), floating)) {
    state.SkipWithError("not the fast routine");
    return;
  }
  if (unit != VectorUnit::None && vector_unit_for("avx512") < unit) {
    state.SkipWithError("the processor lacks this form");
    return;
  }
  ImageCalc& ic = program_calc();
  ic.escape.vector_unit = static_cast<int8_t>(VectorUnit::None);
  const int64_t per_image = kal::bench::run_pixel_routine(WIDTH, HEIGHT);
  ic.escape.vector_unit = static_cast<int8_t>(unit);
  std::vector<int> colours(WIDTH);
  int64_t n = 0;
  for (auto _ : state) {
    if (unit == VectorUnit::None)
      kal::bench::run_pixel_routine(WIDTH, HEIGHT);
    else
      run_spans(colours);
    n += per_image;
  }
  report(state, n);
}

// Argument: 0 the whole set, 1 the seahorse valley.
BENCHMARK(BM_PlainScalarLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#define KAL_FORM(name, floating, unit) \
  BENCHMARK_CAPTURE(run_form, name, floating, unit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
KAL_FORM(FloatPerPixel, true, VectorUnit::None);
KAL_FORM(FloatGeneric, true, VectorUnit::Generic);
KAL_FORM(FloatAvx2, true, VectorUnit::Avx2);
KAL_FORM(FloatAvx512, true, VectorUnit::Avx512);
KAL_FORM(FixedPerPixel, false, VectorUnit::None);
KAL_FORM(FixedGeneric, false, VectorUnit::Generic);
KAL_FORM(FixedAvx2, false, VectorUnit::Avx2);
KAL_FORM(FixedAvx512, false, VectorUnit::Avx512);
#undef KAL_FORM

}  // namespace

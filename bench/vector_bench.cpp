// The lane forms of the fast Mandelbrot and Julia routines against the plain scalar loop, one
// core, in the same run: iterations per second (Giter/s) on the whole set and on a
// boundary-rich view of the seahorse valley, in floating and fixed point. Periodicity checking
// is off, so every form runs every iteration it counts. Forms the processor lacks are skipped.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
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

// The iterations the image stands for, counted by the per-pixel routine.
int64_t run_pixels() {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  int64_t iterations = 0;
  for (int row = 0; row < HEIGHT; ++row)
    for (int col = 0; col < WIDTH; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      ic.hooks.pixel_routine(ic, wk);
      iterations += wk.orbit.raw_iter;
    }
  return iterations;
}

void run_spans(std::vector<int>& colours) {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  for (int row = 0; row < HEIGHT; ++row) compute_span(ic, wk, row, 0, WIDTH - 1, colours.data());
}

// A plain loop of z^2 + c over the same plane points, as a compiler makes of it.
int64_t run_plain_loop() {
  const ImageCalc& ic = program_calc();
  PixelWorker& wk = thread_worker();
  int64_t iterations = 0;
  for (int row = 0; row < HEIGHT; ++row)
    for (int col = 0; col < WIDTH; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = row;
      const double cx = pixel_x(ic, wk), cy = pixel_y(ic, wk);
      double x = cx, y = cy;
      int32_t n = 1;
      for (; n < MAX_ITER; ++n) {
        const double x2 = x * x, y2 = y * y;
        if (x2 + y2 >= 4) break;
        y = 2 * x * y + cy;
        x = x2 - y2 + cx;
      }
      iterations += n;
      benchmark::DoNotOptimize(x);
    }
  return iterations;
}

void report(benchmark::State& state, int64_t iterations) {
  state.counters["Giter/s"] =
      benchmark::Counter(static_cast<double>(iterations) * 1e-9, benchmark::Counter::kIsRate);
}

void BM_PlainScalarLoop(benchmark::State& state) {
  prepare(static_cast<int>(state.range(0)), true);
  int64_t n = 0;
  for (auto _ : state) n += run_plain_loop();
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
  const int64_t per_image = run_pixels();
  ic.escape.vector_unit = static_cast<int8_t>(unit);
  std::vector<int> colours(WIDTH);
  int64_t n = 0;
  for (auto _ : state) {
    if (unit == VectorUnit::None)
      run_pixels();
    else
      run_spans(colours);
    n += per_image;
  }
  report(state, n);
}

void BM_FloatPerPixel(benchmark::State& s) {
  run_form(s, true, VectorUnit::None);
}
void BM_FloatGeneric(benchmark::State& s) {
  run_form(s, true, VectorUnit::Generic);
}
void BM_FloatAvx2(benchmark::State& s) {
  run_form(s, true, VectorUnit::Avx2);
}
void BM_FloatAvx512(benchmark::State& s) {
  run_form(s, true, VectorUnit::Avx512);
}
void BM_FixedPerPixel(benchmark::State& s) {
  run_form(s, false, VectorUnit::None);
}
void BM_FixedGeneric(benchmark::State& s) {
  run_form(s, false, VectorUnit::Generic);
}
void BM_FixedAvx2(benchmark::State& s) {
  run_form(s, false, VectorUnit::Avx2);
}
void BM_FixedAvx512(benchmark::State& s) {
  run_form(s, false, VectorUnit::Avx512);
}

// Argument: 0 the whole set, 1 the seahorse valley.
BENCHMARK(BM_PlainScalarLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatPerPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatGeneric)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatAvx2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatAvx512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedPerPixel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedGeneric)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedAvx2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedAvx512)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

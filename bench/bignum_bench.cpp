// Iterations per second of the arbitrary-precision Mandelbrot step (z^2 + c in BigNum, through
// the type's own hooks) at 128, 256 and 1024 bits, one thread, beside an MPFR loop of the same
// formula and escape test at the same precision, measured in the same run; and whole deep
// views by perturbation against every pixel in BigNum.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <chrono>
#include <string>

#include "bignum/arb_precision.h"
#include "bignum/bignum_types.h"
#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "engine/calc.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "types/type_hooks.h"

namespace {

using namespace kal;

// Decimal digits whose BigNum is 16, 32 and 128 bytes long.
int digits_for_bits(int64_t bits) {
  switch (bits) {
    case 128:
      return 33;
    case 256:
      return 72;
    default:
      return 300;
  }
}

// A point inside the main cardioid: its orbit never escapes, so every step is counted.
constexpr double CX = -0.1, CY = 0.1;

void BigNumMandelStep(benchmark::State& state) {
  TypeTable table;
  install_bignum_hooks(table);
  install_engine_types(table.view());
  const ArbPrecisionOverride* row = engine_arb_override(TYPE_MANDEL_FP);
  ImageDescription d;
  d.fractal_type = TYPE_MANDEL_FP;
  d.xmin = d.x3rd = CX;
  d.xmax = CX + 0.01;
  d.ymax = CY;
  d.ymin = d.y3rd = CY - 0.01;
  d.periodicity = 0;
  arb_view_from_doubles(d, digits_for_bits(state.range(0)));
  ImageCalc ic(d);
  ic.state.x_dots = ic.state.y_dots = 2;
  ic.state.escape_limit = 4;
  row->per_image_setup(ic);
  ScanState ss;
  PixelWorker wk(ss);
  wk.pixel.col = wk.pixel.row = 0;
  row->per_pixel_init(ic, wk);
  state.counters["bytes"] = arb_lengths(d).bnlength;
  for (auto _ : state) benchmark::DoNotOptimize(row->orbit_step(ic, wk));
  state.SetItemsProcessed(state.iterations());
  install_engine_types({});
}

void MpfrMandelStep(benchmark::State& state) {
  const mpfr_prec_t bits = static_cast<mpfr_prec_t>(state.range(0));
  mpfr_t x, y, cx, cy, sx, sy, t;
  mpfr_inits2(bits, x, y, cx, cy, sx, sy, t, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(cx, CX, MPFR_RNDN);
  mpfr_set_d(cy, CY, MPFR_RNDN);
  mpfr_set(x, cx, MPFR_RNDN);
  mpfr_set(y, cy, MPFR_RNDN);
  mpfr_sqr(sx, x, MPFR_RNDN);
  mpfr_sqr(sy, y, MPFR_RNDN);
  for (auto _ : state) {
    // new.x = x^2 - y^2 + c.x, new.y = 2xy + c.y; then the squares and |z|^2 >= 4.
    mpfr_mul(t, x, y, MPFR_RNDN);
    mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
    mpfr_add(y, t, cy, MPFR_RNDN);
    mpfr_sub(x, sx, sy, MPFR_RNDN);
    mpfr_add(x, x, cx, MPFR_RNDN);
    mpfr_sqr(sx, x, MPFR_RNDN);
    mpfr_sqr(sy, y, MPFR_RNDN);
    mpfr_add(t, sx, sy, MPFR_RNDN);
    benchmark::DoNotOptimize(mpfr_cmp_ui(t, 4) >= 0);
  }
  state.SetItemsProcessed(state.iterations());
  mpfr_clears(x, y, cx, cy, sx, sy, t, static_cast<mpfr_ptr>(nullptr));
}

// Deep views around the boundary point i, 10^-depth wide, 640 x 480, maxiter 10000: every
// pixel computed by the escape-time routine with the type's hooks, as the program computes it
// (the routine hands runs of iterations to the step's own loop where it has one), one thread.
// Arguments: the depth, the path (0: every pixel in BigNum, 1: perturbation with merged steps, 2:
// perturbation, every step computed) and the sampling: every pixel of every `sample`-th row and
// column, a grid of the whole image; the image's time is the sample's times sample^2. The reference
// orbit is computed once before the timed loop and reported on its own (reference_s). The counters:
// pixels per second (the ratio of two paths' rates is the speed-up), the image's estimated seconds,
// iterations per second and iterations per pixel.
void DeepZoom(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const int path = static_cast<int>(state.range(1));
  const int sample = static_cast<int>(state.range(2));
  TypeTable table;
  install_bignum_hooks(table);
  install_engine_types(table.view());
  const ArbPrecisionOverride* row = engine_arb_override(TYPE_MANDEL_FP);
  constexpr int W = 640, H = 480, MAX_ITER = 10000;
  ImageDescription d;
  d.fractal_type = TYPE_MANDEL_FP;
  d.max_iter = MAX_ITER;
  d.periodicity = 0;
  d.inside = 0;
  d.perturbation = path == 0 ? 0 : 1;
  d.xmin = d.x3rd = -1e-300;
  d.xmax = 1e-300;
  d.ymin = d.y3rd = 1 - 1e-300;
  d.ymax = 1 + 1e-300;
  arb_view_from_doubles(d, depth + 12);
  // Half the width is 5 10^-(depth+1), half the height 3.75 10^-(depth+1).
  const std::string zeros(static_cast<size_t>(depth), '0'), nines(static_cast<size_t>(depth), '9');
  arb_corners_from_text(
      d, {"-0." + zeros + "5", "0." + zeros + "5", "0." + nines + "625", "1." + zeros + "375"});
  ImageCalc ic(d);
  ic.state.x_dots = W;
  ic.state.y_dots = H;
  ic.state.escape_limit = 4;
  ic.hooks.per_pixel_init = row->per_pixel_init;
  ic.hooks.orbit_step = row->orbit_step;
  const int16_t debug = run_settings.debug_flag;
  run_settings.debug_flag = path == 2 ? 3300 : 0;
  const auto started = std::chrono::steady_clock::now();
  row->per_image_setup(ic);
  const double reference_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run_settings.debug_flag = debug;
  prepare_escape_time(ic);
  ScanState ss;
  ss.plot_pixel = plot_nothing;
  PixelWorker wk(ss);
  int64_t iterations = 0, pixels = 0;
  for (auto _ : state) {
    for (int y = 0; y < H; y += sample)
      for (int x = 0; x < W; x += sample) {
        wk.pixel.col = x;
        wk.pixel.row = y;
        benchmark::DoNotOptimize(standard_pixel(ic, wk));
        iterations += wk.orbit.raw_iter;
        ++pixels;
      }
  }
  state.counters["reference_s"] = reference_s;
  state.counters["pixels"] =
      benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
  state.counters["iterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
  state.counters["iterations_per_pixel"] =
      static_cast<double>(iterations) / static_cast<double>(pixels);
  state.counters["image_s"] =
      benchmark::Counter(static_cast<double>(pixels) / (static_cast<double>(W) * H),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  install_engine_types({});
}

// 1e-50 and 1e-200: every pixel in BigNum on a grid of every 10th (20th) pixel, against
// perturbation with and without merged steps on the whole image; 1e-1000 by perturbation.
BENCHMARK(DeepZoom)
    ->Args({50, 0, 10})
    ->Args({50, 1, 1})
    ->Args({50, 2, 1})
    ->Args({200, 0, 20})
    ->Args({200, 1, 1})
    ->Args({200, 2, 1})
    ->Args({1000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BigNumMandelStep)->Arg(128)->Arg(256)->Arg(1024);
BENCHMARK(MpfrMandelStep)->Arg(128)->Arg(256)->Arg(1024);

}  // namespace

// Iterations per second of the arbitrary-precision Mandelbrot step (z^2 + c in BigNum, through
// the type's own hooks) at 128, 256 and 1024 bits, one thread, beside an MPFR loop of the same
// formula and escape test at the same precision, measured in the same run.
#include <benchmark/benchmark.h>
#include <mpfr.h>

#include <string>

#include "bignum/arb_precision.h"
#include "bignum/bignum_types.h"
#include "core/image_calc.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "types/fractal_types.h"
#include "types/type_access.h"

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

// A whole image of a view 1e-50 wide around the boundary point i (64 x 48, maxiter 1000), every
// pixel iterated through the type's hooks as the escape-time routine does, per-pixel BigNum
// (argument 0) against perturbation (argument 1) in the same run; the ratio of their times is
// the speed-up.
void DeepViewImage(benchmark::State& state) {
  TypeTable table;
  install_bignum_hooks(table);
  install_engine_types(table.view());
  const ArbPrecisionOverride* row = engine_arb_override(TYPE_MANDEL_FP);
  constexpr int W = 64, H = 48, MAX_ITER = 1000;
  ImageDescription d;
  d.fractal_type = TYPE_MANDEL_FP;
  d.max_iter = MAX_ITER;
  d.periodicity = 0;
  d.perturbation = static_cast<uint8_t>(state.range(0));
  d.xmin = d.x3rd = -5e-51;
  d.xmax = 5e-51;
  d.ymin = d.y3rd = 1 - 3.75e-51;
  d.ymax = 1 + 3.75e-51;
  arb_view_from_doubles(d, 60);
  const std::string zeros(49, '0');
  arb_corners_from_text(d, {"-0.000" + zeros + "5", "0.000" + zeros + "5",
                            "0.999" + std::string(49, '9') + "625", "1.000" + zeros + "375"});
  ImageCalc ic(d);
  ic.state.x_dots = W;
  ic.state.y_dots = H;
  ic.state.escape_limit = 4;
  ScanState ss;
  PixelWorker wk(ss);
  int64_t iterations = 0;
  for (auto _ : state) {
    ic.hooks.per_pixel_init = row->per_pixel_init;
    ic.hooks.orbit_step = row->orbit_step;
    row->per_image_setup(ic);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        wk.pixel.col = x;
        wk.pixel.row = y;
        ic.hooks.per_pixel_init(ic, wk);
        int k = 1;
        while (k < MAX_ITER && ic.hooks.orbit_step(ic, wk) == 0) ++k;
        iterations += k;
      }
  }
  state.counters["iterations"] =
      benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * W * H);
  install_engine_types({});
}

BENCHMARK(DeepViewImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BigNumMandelStep)->Arg(128)->Arg(256)->Arg(1024);
BENCHMARK(MpfrMandelStep)->Arg(128)->Arg(256)->Arg(1024);

}  // namespace

// The orbit plotters through the calculation driver at 1024 x 768: the time of a whole image
// of the 2-D, 3-D, dynamic and inverse-Julia plotters in both arithmetics.
#include <benchmark/benchmark.h>

#include "bench_screen.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/scan_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/program_types.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace {

struct Row {
  const char* name;
  int type;
  int max_iter;
};

// The benchmark's argument is an index into this table, so a row added here runs only once the
// range at the registration is widened too.
const Row ROWS[] = {
    {"lorenz_fixed", kal::TYPE_LORENZ, 150},
    {"lorenz_float", kal::TYPE_LORENZ_FP, 150},
    {"henon_float", kal::TYPE_HENON_FP, 150},
    {"lorenz3d_float", kal::TYPE_LORENZ3D_FP, 150},
    {"dynamic", kal::TYPE_DYNAMIC, 150},
    {"julia_inverse_float", kal::TYPE_JULIA_INVERSE_FP, 150},
    {"julia_inverse_fixed", kal::TYPE_JULIA_INVERSE, 150},
};

void BM_Attractor(benchmark::State& state) {
  kal::install_program_types();
  const Row& r = ROWS[state.range(0)];
  kal::bench::use_memory_screen(1024, 768);
  // The reset, the parameter set-up, the clearing of the display and prepare_image all sit inside
  // the timed loop, so the reported time covers them as well as the calculation.
  for (auto _ : state) {
    kal::reset_image_description();
    kal::ImageDescription& d = kal::image_desc;
    const kal::FractalTypeSpec& row = kal::engine_type(r.type);
    d.fractal_type = static_cast<int16_t>(r.type);
    for (int i = 0; i < 4; ++i) d.params[i] = row.param_defaults[i];
    // The third corner shares xmin and ymin, which makes the view an upright rectangle without
    // rotation or skew.
    d.xmin = d.x3rd = row.xmin, d.xmax = row.xmax;
    d.ymin = d.y3rd = row.ymin, d.ymax = row.ymax;
    d.max_iter = r.max_iter;
    kal::scan_state.calc_state = kal::CALC_PARAMS_CHANGED;
    kal::display().clear();
    kal::prepare_image();
    kal::calculate_image();
  }
  state.SetLabel(r.name);
}
// Both ends of DenseRange are included: 0 to 6 gives seven runs, one for each row.
BENCHMARK(BM_Attractor)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace

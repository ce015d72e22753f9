// Scan orders against the one-pass scan on standard views at 1024 x 768: the time of a whole
// image and the number of pixel-routine calls of each ("pixels" counter, and "share" of the
// one-pass count).
#include <benchmark/benchmark.h>

#include "bench_screen.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace {

// BM_Scan picks a view and a scan order by index, renders the view once untimed in one pass for
// the reference count, then times the chosen order. Each render resets the global image
// description first, so no setting carries over from the render before. The memory screen has to
// be in place before the first render, which clears the display.
struct View {
  const char* name;
  int type;
  double xmin, xmax, ymin, ymax;
  double p1, p2;
  int max_iter;
};

const View VIEWS[] = {
    {"whole_mandelbrot", kal::TYPE_MANDEL, -2.5, 1.5, -1.5, 1.5, 0, 0, 256},
    {"deep_boundary", kal::TYPE_MANDEL_FP, -0.7453, -0.7449, 0.1127, 0.1130, 0, 0, 1024},
    {"julia", kal::TYPE_JULIA, -2.0, 2.0, -1.5, 1.5, -0.8, 0.156, 256},
    {"newton_basin", kal::TYPE_NEWTBASIN, -2.0, 2.0, -1.5, 1.5, 3, 0, 64},
};
const char MODES[] = {'1', 'g', 'b', 't', 'd'};

long render(const View& v, char mode) {
  kal::reset_image_description();
  kal::ImageDescription& d = kal::image_desc;
  d.fractal_type = static_cast<int16_t>(v.type);
  d.xmin = d.x3rd = v.xmin;
  d.xmax = v.xmax;
  d.ymin = d.y3rd = v.ymin;
  d.ymax = v.ymax;
  d.params[0] = v.p1;
  d.params[1] = v.p2;
  d.max_iter = v.max_iter;
  d.scan_mode = mode;
  // Marks the image as changed so that it is calculated from the start, even when the same view
  // was just finished.
  kal::scan_state.calc_state = kal::CALC_PARAMS_CHANGED;
  kal::display().clear();
  kal::prepare_image();
  kal::calculate_image();
  return kal::scan_state.pixels_computed;
}

void BM_Scan(benchmark::State& state) {
  const View& v = VIEWS[state.range(0)];
  const char mode = MODES[state.range(1)];
  kal::bench::use_memory_screen(1024, 768);
  long one_pass = render(v, '1');
  long pixels = 0;
  for (auto _ : state) pixels = render(v, mode);
  state.SetLabel(std::string(v.name) + " mode " + mode);
  state.counters["pixels"] = static_cast<double>(pixels);
  // A share of 0.25 means a quarter of the one-pass calls.
  state.counters["share"] = static_cast<double>(pixels) / static_cast<double>(one_pass);
}
BENCHMARK(BM_Scan)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

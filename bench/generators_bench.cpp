// The generators that draw whole images, at 1024 x 768: an L-system at a high order (in the
// fixed-point and the floating turtle), the fern by random iteration, both plasma algorithms
// and a central DLA cluster. The shipped L-system and IFS files are read from data/. Then the
// generators that run on several threads (lyapunov, a bifurcation diagram, the julibrot) on one
// thread, two and every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "bench_screen.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "generators/generators.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace {

struct Image {
  const char* name;
  int type;
  const char* entry;
  double p1, p2;
  bool floating;
};

const Image IMAGES[] = {
    {"koch_order_9_fixed", kal::TYPE_LSYSTEM, "koch", 9, 0, false},
    {"koch_order_9_float", kal::TYPE_LSYSTEM, "koch", 9, 0, true},
    {"fern", kal::TYPE_IFS, "fern", 0, 0, false},
    {"plasma_recursive", kal::TYPE_PLASMA, "", 2, 0, false},
    {"plasma_progressive", kal::TYPE_PLASMA, "", 2, 1, false},
    {"dla_central", kal::TYPE_DIFFUSION, "", 10, 0, false},
};

template <size_t N>
void set_text(std::array<char, N>& field, const std::string& text) {
  field.fill('\0');
  std::memcpy(field.data(), text.data(), std::min(text.size(), N - 1));
}

// A fresh description of the type at its default corners.
kal::ImageDescription& describe(int type) {
  kal::reset_image_description();
  kal::ImageDescription& d = kal::image_desc;
  const kal::FractalTypeSpec& row = kal::engine_type(type);
  d.fractal_type = static_cast<int16_t>(type);
  d.xmin = d.x3rd = row.xmin;
  d.xmax = row.xmax;
  d.ymin = d.y3rd = row.ymin;
  d.ymax = row.ymax;
  return d;
}

// Computes the described image from the start.
void compute_described() {
  kal::scan_state.calc_state = kal::CALC_PARAMS_CHANGED;
  kal::display().clear();
  kal::prepare_image();
  kal::calculate_image();
}

void render(const Image& im) {
  kal::ImageDescription& d = describe(im.type);
  d.params[0] = im.p1;
  d.params[1] = im.p2;
  d.float_flag = im.floating ? 1 : 0;
  d.rseed = 1;
  d.rseed_given = 1;
  set_text(d.lsys_file, KALEIDON_DATA "/kaleidon.l");
  set_text(d.lsys_name, im.entry);
  set_text(d.ifs_file, KALEIDON_DATA "/kaleidon.ifs");
  set_text(d.ifs_name, im.entry);
  compute_described();
}

void install_generators() {
  static kal::TypeTable table;
  static const bool installed =
      (kal::install_generator_hooks(table), kal::install_engine_types(table.view()), true);
  (void)installed;
}

void use_screen() {
  kal::bench::use_memory_screen(1024, 768);
}

void BM_Generator(benchmark::State& state) {
  install_generators();
  const Image& im = IMAGES[state.range(0)];
  use_screen();
  for (auto _ : state) render(im);
  state.SetLabel(im.name);
}
BENCHMARK(BM_Generator)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

struct ThreadedImage {
  const char* name;
  int type;
  int max_iter;
};

const ThreadedImage THREADED_IMAGES[] = {
    {"lyapunov", kal::TYPE_LYAPUNOV, 500},
    {"bifurcation", kal::TYPE_BIFURCATION_FP, 1000},
    {"julibrot", kal::TYPE_JULIBROT_FP, 150},
};

// The type's default view in one pass, on the number of threads given.
void BM_ThreadedGenerator(benchmark::State& state) {
  install_generators();
  const ThreadedImage& im = THREADED_IMAGES[state.range(0)];
  use_screen();
  for (auto _ : state) {
    kal::ImageDescription& d = describe(im.type);
    const kal::FractalTypeSpec& row = kal::engine_type(im.type);
    for (int i = 0; i < 4; ++i) d.params[i] = row.param_defaults[i];
    d.float_flag = 1;
    d.max_iter = im.max_iter;
    d.scan_mode = '1';
    kal::run_settings.threads = static_cast<int16_t>(state.range(1));
    compute_described();
  }
  kal::run_settings.threads = 0;
  state.SetLabel(std::string(im.name) + ", " + std::to_string(state.range(1)) + " threads");
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  for (int image = 0; image < 3; ++image)
    for (int threads : {1, 2, cores}) b->Args({image, threads});
}
BENCHMARK(BM_ThreadedGenerator)->Apply(thread_counts)->Unit(benchmark::kMillisecond);

}  // namespace

// The whole set and the seahorse valley at 1920 x 1080, maxiter 1000, and the seahorse valley by
// the shipped Mandelbrot formula, on one thread, two threads and every core, in each scan order
// (one, two and three passes, solid guessing, boundary tracing, tesseral, diffusion; or those
// given as the argument, e.g. "1g"): the time of each image (best of three) and its speed-up
// over one thread. Prints a table; never fails on a good argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_screen.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/messages.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "formula/formula.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"
#include "video/display.h"

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080, MAX_ITER = 1000;

struct View {
  const char* name;
  int type;
  double cx, cy, half_width;
  const char* formula = nullptr;  // the entry of the shipped formula file a formula type runs
};

const View VIEWS[] = {
    {"whole set", kal::TYPE_MANDEL, -0.5, 0, 2.0},
    {"seahorse valley", kal::TYPE_MANDEL_FP, -0.7453, 0.1127, 0.004},
    {"formula seahorse", kal::TYPE_FORMULA_FP, -0.7453, 0.1127, 0.004, "Mandelbrot"},
};

double render_ms(const View& v, char mode, int threads) {
  kal::reset_image_description();
  kal::ImageDescription& d = kal::image_desc;
  const double half_height = v.half_width * HEIGHT / WIDTH;
  d.fractal_type = static_cast<int16_t>(v.type);
  d.xmin = d.x3rd = v.cx - v.half_width;
  d.xmax = v.cx + v.half_width;
  d.ymin = d.y3rd = v.cy - half_height;
  d.ymax = v.cy + half_height;
  d.max_iter = MAX_ITER;
  d.scan_mode = mode;
  if (v.formula != nullptr)
    std::strncpy(d.formula_name.data(), v.formula, d.formula_name.size() - 1);
  kal::run_settings.threads = static_cast<int16_t>(threads);
  kal::scan_state.calc_state = kal::CALC_PARAMS_CHANGED;
  kal::display().clear();
  const auto start = std::chrono::steady_clock::now();
  kal::prepare_image();
  kal::calculate_image();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The best of three runs at each thread count, the counts taking turns so that a change in the
// machine's load falls on all of them alike.
std::vector<double> best_of_three(const View& v, char mode, const std::vector<int>& counts) {
  std::vector<double> best(counts.size(), 1e300);
  for (int i = 0; i < 3; ++i)
    for (size_t k = 0; k < counts.size(); ++k)
      best[k] = std::min(best[k], render_ms(v, mode, counts[k]));
  return best;
}

constexpr const char* ALL_MODES = "123gbtd";

}  // namespace

int main(int argc, char** argv) {
  const std::string modes = argc > 1 ? argv[1] : ALL_MODES;
  if (argc > 2 || modes.empty() || modes.find_first_not_of(ALL_MODES) != std::string::npos) {
    std::fprintf(stderr, "usage: bench_threads [scan modes, some of %s]\n", ALL_MODES);
    return 2;
  }
  // The formula types find the shipped formula file in the data directory.
  setenv("KALEIDIR", KALEIDON_DATA_DIR, 1);
  kal::install_formula_type_hooks(kal::formula_type_hooks());
  kal::set_message_handler([](int, std::string_view) { return 0; });
  kal::bench::use_memory_screen(WIDTH, HEIGHT);
  const int cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<int> counts = {1, 2};
  if (cores > 2) counts.push_back(cores);
  std::printf("%d x %d, maxiter %d, %d cores\n", WIDTH, HEIGHT, MAX_ITER, cores);
  std::printf("%-16s %-5s %8s %10s %8s %12s\n", "view", "scan", "threads", "ms", "speed-up",
              "per thread");
  for (const View& v : VIEWS) {
    for (char mode : modes) {
      const std::vector<double> times = best_of_three(v, mode, counts);
      const double one = times[0];
      for (size_t k = 0; k < counts.size(); ++k) {
        const int n = counts[k];
        const double t = times[k];
        std::printf("%-16s %-5c %8d %10.1f %8.2f %12.2f\n", v.name, mode, n, t, one / t,
                    one / t / n);
      }
    }
  }
  return 0;
}

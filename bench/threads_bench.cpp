// The whole set and the seahorse valley at 1920 x 1080, maxiter 1000, on one thread, two threads
// and every core, in each scan order (one, two and three passes, solid guessing, tesseral,
// diffusion; or those given as the argument, e.g. "1g"): the time of each image (best of three)
// and its speed-up over one thread. Prints a table; never fails on a good argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/image_description.h"
#include "core/image_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "types/fractal_types.h"
#include "video/display.h"

namespace {

constexpr int WIDTH = 1920, HEIGHT = 1080, MAX_ITER = 1000;

struct View {
  const char* name;
  int type;
  double cx, cy, half_width;
};

const View VIEWS[] = {
    {"whole set", kal::TYPE_MANDEL, -0.5, 0, 2.0},
    {"seahorse valley", kal::TYPE_MANDEL_FP, -0.7453, 0.1127, 0.004},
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
  kal::run_settings.threads = static_cast<int16_t>(threads);
  kal::scan_state.calc_state = kal::CALC_PARAMS_CHANGED;
  kal::display().clear();
  const auto start = std::chrono::steady_clock::now();
  kal::prepare_image();
  kal::calculate_image();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double best_of_three(const View& v, char mode, int threads) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) best = std::min(best, render_ms(v, mode, threads));
  return best;
}

constexpr const char* ALL_MODES = "123gtd";

}  // namespace

int main(int argc, char** argv) {
  const std::string modes = argc > 1 ? argv[1] : ALL_MODES;
  if (argc > 2 || modes.empty() || modes.find_first_not_of(ALL_MODES) != std::string::npos) {
    std::fprintf(stderr, "usage: bench_threads [scan modes, some of %s]\n", ALL_MODES);
    return 2;
  }
  kal::VideoModeEntry m;
  m.width = WIDTH;
  m.height = HEIGHT;
  m.colors = 256;
  m.driver = 3;
  kal::display().set_mode(m);
  kal::image_state.x_dots = WIDTH;
  kal::image_state.y_dots = HEIGHT;
  kal::image_state.num_colors = 256;
  const int cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<int> counts = {1, 2};
  if (cores > 2) counts.push_back(cores);
  std::printf("%d x %d, maxiter %d, %d cores\n", WIDTH, HEIGHT, MAX_ITER, cores);
  std::printf("%-16s %-5s %8s %10s %8s %12s\n", "view", "scan", "threads", "ms", "speed-up",
              "per thread");
  for (const View& v : VIEWS) {
    for (char mode : modes) {
      const double one = best_of_three(v, mode, 1);
      for (int n : counts) {
        const double t = n == 1 ? one : best_of_three(v, mode, n);
        std::printf("%-16s %-5c %8d %10.1f %8.2f %12.2f\n", v.name, mode, n, t, one / t,
                    one / t / n);
      }
    }
  }
  return 0;
}

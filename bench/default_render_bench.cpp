// The default render against the raw iteration work of the same view: the whole kaleidon process
// in batch mode (solid guessing, every thread, start-up and the GIF written) against the vector
// loop of the fast routine computing every pixel on every thread in this process, both at
// 1920 x 1080, maxiter 1000, best of three. A ratio under 1 means that guessing saves more than
// the process, the scan and the save cost. Prints a table; never fails.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_screen.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/pixel_worker.h"
#include "core/scan_state.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/thread_pool.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_access.h"
#include "video/display.h"

namespace {

using namespace kal;
using Clock = std::chrono::steady_clock;

constexpr int WIDTH = 1920, HEIGHT = 1080, MAX_ITER = 1000;

struct View {
  const char* name;
  const char* type;
  int type_number;
  double cx, cy, half_width;
};

const View VIEWS[] = {
    {"whole set", "mandel", TYPE_MANDEL, -0.5, 0, 2.0},
    {"seahorse valley", "mandel float=yes", TYPE_MANDEL_FP, -0.7453, 0.1127, 0.004},
};

double half_height(const View& v) {
  return v.half_width * HEIGHT / WIDTH;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The whole program: a batch render of the view with the default scan and threads.
double process_ms(const View& v, const std::filesystem::path& dir) {
  char corners[200];
  std::snprintf(corners, sizeof corners, "%.17g/%.17g/%.17g/%.17g", v.cx - v.half_width,
                v.cx + v.half_width, v.cy - half_height(v), v.cy + half_height(v));
  const std::string command = "cd '" + dir.string() + "' && '" KALEIDON_BIN "' type=" + v.type +
                              " corners=" + corners + " maxiter=" + std::to_string(MAX_ITER) +
                              " video=SF7 overwrite=yes batch=yes savename=bench >/dev/null 2>&1";
  const auto start = Clock::now();
  const int status = std::system(command.c_str());
  const double ms = ms_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "kaleidon failed: %s\n", command.c_str());
    return -1;
  }
  return ms;
}

// Every pixel of the view through the fast routine's lanes (compute_span), rows handed to every
// thread.
double every_pixel_ms(const View& v, ThreadPool& pool) {
  reset_image_description();
  ImageDescription& d = image_desc;
  d.fractal_type = static_cast<int16_t>(v.type_number);
  d.xmin = d.x3rd = v.cx - v.half_width;
  d.xmax = v.cx + v.half_width;
  d.ymin = d.y3rd = v.cy - half_height(v);
  d.ymax = v.cy + half_height(v);
  d.max_iter = MAX_ITER;
  d.scan_mode = '1';
  run_settings.threads = 1;
  scan_state.calc_state = CALC_PARAMS_CHANGED;
  prepare_image();
  calculate_image();  // leaves the set-up's hooks in place
  const ImageCalc& ic = program_calc();
  if (!lanes_in_use(ic)) std::fprintf(stderr, "%s: the lanes are not in use\n", v.name);
  const auto start = Clock::now();
  pool.run(
      scan_state, thread_worker(), HEIGHT,
      [&](int row, PixelWorker& wk) {
        return compute_span(ic, wk, row, 0, WIDTH - 1, nullptr) == 0;
      },
      [](int) { return false; });
  return ms_since(start);
}

template <class F>
double best_of_three(F f) {
  double best = 1e300;
  for (int i = 0; i < 3; ++i) best = std::min(best, f());
  return best;
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kaleidon-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "kaleidon.cfg")
      << "SF7 ,Bench,0,0,0,0,27," << WIDTH << "," << HEIGHT << ",256,memory\n";
  kal::bench::use_memory_screen(WIDTH, HEIGHT);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ThreadPool pool(cores);
  std::printf("%d x %d, maxiter %d, %d threads\n", WIDTH, HEIGHT, MAX_ITER, cores);
  std::printf("%-16s %18s %18s %8s\n", "view", "default render ms", "every pixel ms", "ratio");
  for (const View& v : VIEWS) {
    const double render = best_of_three([&] { return process_ms(v, dir); });
    const double pixels = best_of_three([&] { return every_pixel_ms(v, pool); });
    std::printf("%-16s %18.1f %18.1f %8.2f\n", v.name, render, pixels, render / pixels);
  }
  std::filesystem::remove_all(dir);
  return 0;
}

// Images computed on several threads: every thread count gives the same bytes, for every scan
// order, and an image interrupted on several threads and finished from its resume data is the
// uninterrupted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/image_calc.h"
#include "core/image_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/thread_pool.h"
#include "types/fractal_types.h"
#include "video/display.h"

namespace kal::test {
namespace {

// The poll of the interrupted calculations: asks to stop from its n-th call on (a stop that
// comes when the threads have just finished every piece leaves the next piece of work to stop).
int polls_until_stop = -1;
int stop_after_polls() {
  if (polls_until_stop < 0) return 0;
  if (polls_until_stop > 0) --polls_until_stop;
  return polls_until_stop == 0 ? 1 : 0;
}

struct View {
  const char* what;
  int type;
  double cx, cy, half_width;
  int max_iter;
};

// One image and everything a calculation of it owns, computed with a given thread count.
struct Render {
  ImageDescription desc;
  ImageCalc ic{desc};
  ScanState scan;
  DisplayDriver screen;
  int width, height;

  Render(const View& v, char scan_mode, int w, int h) : width(w), height(h) {
    const FractalTypeSpec& row = fractal_types[v.type];
    desc.fractal_type = static_cast<int16_t>(v.type);
    for (int i = 0; i < 4; ++i) desc.params[i] = row.param_defaults[i];
    const double hh = v.half_width * h / w;
    desc.xmin = desc.x3rd = v.cx - v.half_width;
    desc.xmax = v.cx + v.half_width;
    desc.ymin = desc.y3rd = v.cy - hh;
    desc.ymax = v.cy + hh;
    desc.scan_mode = scan_mode;
    desc.max_iter = v.max_iter;
    desc.bailout = row.default_bailout;
    VideoModeEntry mode;
    mode.width = static_cast<int16_t>(w);
    mode.height = static_cast<int16_t>(h);
    mode.colors = 256;
    mode.driver = 3;
    screen.set_mode(mode);
    screen.clear();
    scan.screen = &screen;
  }

  // Computes (or, with resume data installed, finishes) the image; its calc_state.
  CalcState compute(int threads, bool resume = false) {
    run_settings.threads = static_cast<int16_t>(threads);
    scan.calc_state = resume ? CALC_RESUMABLE : CALC_PARAMS_CHANGED;
    ic.state.x_dots = width;
    ic.state.y_dots = height;
    ic.state.num_colors = 256;
    prepare_image(ic, scan);
    if (resume) scan.calc_state = CALC_RESUMABLE;
    const auto worker = std::make_unique<PixelWorker>(scan);
    calculate_image(ic, *worker);
    return scan.calc_state;
  }
};

class Threads : public ::testing::Test {
 protected:
  void TearDown() override {
    run_settings.threads = 0;
    polls_until_stop = -1;
  }
};

// The threads= setting decides; without it KALEIDON_THREADS when it holds a count; else every
// core. Counts are held between 1 and 256.
TEST_F(Threads, TheSettingThenTheEnvironmentThenEveryCore) {
  const int cores = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 256);
  struct Case {
    int setting;
    const char* env;  // nullptr: not set
    int expected;
  };
  const Case cases[] = {
      {3, "5", 3},      {0, "5", 5},         {0, nullptr, cores},     {0, "0", cores},
      {0, "x4", cores}, {0, "", cores},      {0, "99999999999", 256}, {0, "999", 256},
      {1, nullptr, 1},  {400, nullptr, 256},
  };
  for (const Case& c : cases) {
    if (c.env != nullptr)
      setenv("KALEIDON_THREADS", c.env, 1);
    else
      unsetenv("KALEIDON_THREADS");
    EXPECT_EQ(requested_threads(c.setting), c.expected)
        << c.setting << " / " << (c.env != nullptr ? c.env : "unset");
  }
  unsetenv("KALEIDON_THREADS");
}

const View VIEWS[] = {
    {"fixed-point whole set", TYPE_MANDEL, -0.5, 0, 2, 300},
    {"floating-point seahorse valley", TYPE_MANDEL_FP, -0.745, 0.11, 0.02, 500},
    {"floating-point julia", TYPE_JULIA_FP, 0, 0, 1.6, 200},
    {"fixed-point lambda", TYPE_LAMBDA, 0.7, 0.2, 1.5, 200},
    {"newton basins", TYPE_NEWTBASIN_FP, 0.3, 0.2, 1.2, 100},
    {"magnet", TYPE_MAGNET1M, 1.2, 0.3, 2.5, 150},
    {"barnsley", TYPE_BARNSLEYM1, 0, 0, 2, 150},
    {"phoenix", TYPE_PHOENIX, 0, 0, 1.5, 150},
};
const char SCAN_MODES[] = {'1', '2', '3', 'g', 'b', 't', 'd'};

bool has_detail(const std::vector<uint8_t>& frame) {
  std::vector<bool> used(256);
  for (uint8_t v : frame) used[v] = true;
  return std::count(used.begin(), used.end(), true) > 2;
}

TEST_F(Threads, EveryThreadCountGivesTheSameImageInEveryScanOrder) {
  for (const View& v : VIEWS) {
    for (char mode : SCAN_MODES) {
      SCOPED_TRACE(std::string(v.what) + ", scan mode " + mode);
      Render one(v, mode, 203, 151);
      ASSERT_EQ(one.compute(1), CALC_COMPLETED);
      ASSERT_TRUE(has_detail(one.screen.frame()));
      for (int threads : {2, 7}) {
        Render many(v, mode, 203, 151);
        ASSERT_EQ(many.compute(threads), CALC_COMPLETED);
        EXPECT_TRUE(many.screen.frame() == one.screen.frame()) << threads << " threads";
      }
    }
  }
}

// A point computed ahead on a helper thread is drawn, never computed again: the pixels the image
// needed are the same at every thread count, one thread computes nothing it does not need, and
// what many threads compute ahead in vain is the image's to decide, not the thread count's.
TEST_F(Threads, EveryThreadCountComputesThePixelsTheImageNeedsOnce) {
  for (const View& v : VIEWS) {
    for (char mode : SCAN_MODES) {
      SCOPED_TRACE(std::string(v.what) + ", scan mode " + mode);
      Render one(v, mode, 203, 151);
      ASSERT_EQ(one.compute(1), CALC_COMPLETED);
      EXPECT_EQ(one.scan.pixels_spare, 0);
      int32_t spare = -1;
      for (int threads : {2, 7, 12}) {
        Render many(v, mode, 203, 151);
        ASSERT_EQ(many.compute(threads), CALC_COMPLETED);
        EXPECT_EQ(many.scan.pixels_computed, one.scan.pixels_computed) << threads << " threads";
        EXPECT_LT(many.scan.pixels_spare, many.scan.pixels_computed) << threads << " threads";
        if (threads == 12) {
          EXPECT_EQ(many.scan.pixels_spare, spare);
        }
        spare = many.scan.pixels_spare;
      }
    }
  }
}

// Interrupted at the n-th poll on seven threads, its frame and resume data carried to a new
// calculation (as a saved file carries them) and finished there: the uninterrupted image.
TEST_F(Threads, InterruptedOnSeveralThreadsAndResumedGivesTheUninterruptedImage) {
  const View views[] = {VIEWS[0], VIEWS[1]};
  for (const View& v : views) {
    for (char mode : SCAN_MODES) {
      Render whole(v, mode, 240, 180);
      ASSERT_EQ(whole.compute(7), CALC_COMPLETED);
      int interrupted = 0;
      for (int stop_at : {1, 4, 15}) {
        SCOPED_TRACE(std::string(v.what) + ", scan mode " + mode + ", stopped at poll " +
                     std::to_string(stop_at));
        Render part(v, mode, 240, 180);
        part.scan.poll = stop_after_polls;
        polls_until_stop = stop_at;
        const CalcState state = part.compute(7);
        if (state == CALC_COMPLETED) continue;  // finished before that poll
        ASSERT_EQ(state, CALC_RESUMABLE);
        ++interrupted;

        Render finish(v, mode, 240, 180);
        finish.desc = part.desc;  // with what the preparation settled, as a saved file has it
        const std::vector<uint8_t>& frame = part.screen.frame();
        for (int y = 0; y < 180; ++y) finish.screen.write_row(y, 0, 239, frame.data() + y * 240);
        install_resume_block(finish.scan, part.scan.resume_block);
        ASSERT_EQ(finish.compute(7, true), CALC_COMPLETED);
        EXPECT_TRUE(finish.screen.frame() == whole.screen.frame());
      }
      EXPECT_GT(interrupted, 0) << v.what << ", scan mode " << mode;
    }
  }
}

// Guessing computes ahead before each pass and draws after: stopped anywhere in either, on
// seven threads (in lanes and without them), and finished from the resume data, it gives the
// uninterrupted image. The image is tall enough for three passes.
TEST_F(Threads, GuessingInterruptedAnywhereAndResumedGivesTheUninterruptedImage) {
  const View views[] = {VIEWS[0], VIEWS[1], VIEWS[3]};
  for (const View& v : views) {
    for (char mode : {'g', '3'}) {
      Render whole(v, mode, 400, 300);
      ASSERT_EQ(whole.compute(7), CALC_COMPLETED);
      int interrupted = 0;
      for (int stop_at : {2, 9, 20, 35, 50, 70, 90, 110, 130, 150, 165, 180, 195, 210, 230, 250}) {
        SCOPED_TRACE(std::string(v.what) + ", scan mode " + mode + ", stopped at poll " +
                     std::to_string(stop_at));
        Render part(v, mode, 400, 300);
        part.scan.poll = stop_after_polls;
        polls_until_stop = stop_at;
        const CalcState state = part.compute(7);
        if (state == CALC_COMPLETED) continue;
        ASSERT_EQ(state, CALC_RESUMABLE);
        ++interrupted;

        Render finish(v, mode, 400, 300);
        finish.desc = part.desc;
        const std::vector<uint8_t>& frame = part.screen.frame();
        for (int y = 0; y < 300; ++y) finish.screen.write_row(y, 0, 399, frame.data() + y * 400);
        install_resume_block(finish.scan, part.scan.resume_block);
        ASSERT_EQ(finish.compute(7, true), CALC_COMPLETED);
        EXPECT_TRUE(finish.screen.frame() == whole.screen.frame());
      }
      EXPECT_GT(interrupted, 8) << v.what << ", scan mode " << mode;
    }
  }
}

// Guessing an image wider than 4096 pixels (past the old limit of the coordinate tables and
// row buffers) still guesses: it computes far fewer pixels than the one-pass image and agrees
// with it on nearly every pixel.
TEST_F(Threads, GuessingAnImage4096PixelsWideIsNearlyItsOnePassImage) {
  const View v{"fixed-point whole set", TYPE_MANDEL, -0.6, 0.1, 1.8, 200};
  Render guessed(v, 'g', 4096, 300);
  ASSERT_EQ(guessed.compute(0), CALC_COMPLETED);
  Render full(v, '1', 4096, 300);
  ASSERT_EQ(full.compute(0), CALC_COMPLETED);
  EXPECT_LT(guessed.scan.pixels_computed, full.scan.pixels_computed / 2);
  const std::vector<uint8_t>& a = guessed.screen.frame();
  const std::vector<uint8_t>& b = full.screen.frame();
  long differ = 0;
  for (size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
  EXPECT_LT(differ, static_cast<long>(a.size() / 200)) << differ << " pixels differ";
  EXPECT_TRUE(has_detail(a));
}

}  // namespace
}  // namespace kal::test

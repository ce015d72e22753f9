// Images computed on several threads: every thread count gives the same bytes, for every scan
// order, and an image interrupted on several threads and finished from its resume data is the
// uninterrupted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/image_calc.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "engine/thread_pool.h"
#include "formula/formula.h"
#include "platform/files.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"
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
  const char* formula = nullptr;  // the entry of the shipped formula file a formula type runs
  bool floating = false;          // computed in floating point where the type has both forms
};

// The shipped formula file, and the parameters of the formula views.
std::string shipped_formula_file() {
  return std::string(KALEIDON_TEST_DATA) + "/../../data/kaleidon.frm";
}
constexpr double FORMULA_PARAMS[6] = {-0.75, 0.12, 0.25, 0, 0.1, 0.05};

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
    desc.float_flag = v.floating ? 1 : 0;
    if (v.formula != nullptr) {
      desc.formula_file = ImageDescription::file_name(shipped_formula_file().c_str());
      std::strncpy(desc.formula_name.data(), v.formula, desc.formula_name.size() - 1);
      std::copy_n(FORMULA_PARAMS, 6, desc.params);
    }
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
    // The fixed-point formula set-up's request for floating point is not for these tests.
    while (take_key() != 0) {
    }
    return scan.calc_state;
  }
};

class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    install_formula_type_hooks(formula_type_hooks());  // as the program does at its start
    ASSERT_LT(shipped_formula_file().size(), ImageDescription{}.formula_file.size());
  }
  void TearDown() override {
    install_formula_type_hooks(FormulaTypeHooks{});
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
    {"floating-point formula", TYPE_FORMULA_FP, 0, 0, 1.6, 300, "Julia", true},
    {"fixed-point formula", TYPE_FORMULA, 0, 0, 1.6, 150, "MandelJulia"},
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

// The entry names of the shipped formula file, in its order.
std::vector<std::string> shipped_formula_names(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(path, bytes)) << path;
  std::vector<std::string> names;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    const std::string line(bytes.begin() + static_cast<long>(start),
                           bytes.begin() + static_cast<long>(end));
    const size_t brace = line.find('{');
    if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0])) &&
        brace != std::string::npos)
      names.push_back(line.substr(0, line.find_first_of(" ({")));
    start = end + 1;
  }
  return names;
}

// The shipped formulas in both arithmetics: the ones whose pixels depend on their position
// only are computed on the helper threads, the others (SeededDust: srand and rand) keep one
// thread; either way every thread count gives the same bytes. RandomDust is left out: it seeds
// rand from the clock, so no two of its images agree.
TEST_F(Threads, ShippedFormulasGiveTheSameImageOnEveryThreadCount) {
  const std::vector<std::string> names = shipped_formula_names(shipped_formula_file());
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    if (name == "RandomDust") continue;
    for (bool floating : {true, false}) {
      const View v{
          "formula", floating ? TYPE_FORMULA_FP : TYPE_FORMULA, -0.4, 0, 1.8, 60, name.c_str(),
          floating};
      for (char mode : SCAN_MODES) {
        SCOPED_TRACE(name + (floating ? " float" : " fixed") + ", scan mode " + mode);
        Render one(v, mode, 160, 120);
        ASSERT_EQ(one.compute(1), CALC_COMPLETED);
        // In fixed point ScreenCheck's division by the screen size overflows (the program turns
        // to floating point for it), and SinePi draws one colour in this view.
        if (floating || (name != "ScreenCheck" && name != "SinePi")) {
          EXPECT_TRUE(has_detail(one.screen.frame()));
        }
        for (int threads : {2, 7}) {
          Render many(v, mode, 160, 120);
          ASSERT_EQ(many.compute(threads), CALC_COMPLETED);
          EXPECT_TRUE(many.screen.frame() == one.screen.frame()) << threads << " threads";
        }
      }
    }
  }
}

// Formulas whose pixels read a value that an earlier pixel left behind keep one thread, and so
// their images, which depend on the order of the pixels, are those of one thread.
TEST_F(Threads, FormulasCarryingValuesFromPixelToPixelGiveTheImageOfOneThread) {
  const std::string file = ::testing::TempDir() + "carried_" + std::to_string(getpid()) + ".frm";
  ASSERT_LT(file.size(), ImageDescription{}.formula_file.size());
  const std::string text =
      "Counter { z = pixel: n = n + 1, z = sqr(z) + pixel, |z| < 4 && real(n) < 20000 }\n"
      "OneBranch { z = pixel, if (real(pixel) > 0), c = pixel, endif:\n"
      "  z = sqr(z) + c, c = c * 1.0001, |z| < 4 }\n";
  ASSERT_TRUE(write_file(file, std::vector<uint8_t>(text.begin(), text.end())));
  for (const char* name : {"Counter", "OneBranch"}) {
    for (char mode : {'1', 'g', 't'}) {
      SCOPED_TRACE(std::string(name) + ", scan mode " + mode);
      const View v{"formula", TYPE_FORMULA_FP, -0.5, 0, 1.6, 100, name, true};
      auto render = [&](int threads) {
        auto r = std::make_unique<Render>(v, mode, 160, 120);
        r->desc.formula_file = ImageDescription::file_name(file.c_str());
        EXPECT_EQ(r->compute(threads), CALC_COMPLETED);
        return r;
      };
      const auto one = render(1);
      EXPECT_TRUE(has_detail(one->screen.frame()));
      EXPECT_TRUE(render(7)->screen.frame() == one->screen.frame());
    }
  }
  std::remove(file.c_str());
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
  const View views[] = {VIEWS[0], VIEWS[1], VIEWS[std::size(VIEWS) - 2]};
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

// Boundary tracing cuts the image into bands of rows on a grid of its own, each traced alone:
// images whose height is no multiple of a band, axes of symmetry inside a band, a region split
// at an axis that leaves a second region starting inside a band, and a fill colour give the same
// bytes on one, two and seven threads.
TEST_F(Threads, TracedBandsGiveTheSameImageOnEveryThreadCount) {
  struct Case {
    View view;
    int fill_color;
  };
  const Case cases[] = {
      {{"fixed-point whole set, x axis inside a band", TYPE_MANDEL, -0.5, 0, 2, 300}, 0},
      {{"fixed-point set, off-centre axis", TYPE_MANDEL, -0.5, 0.45, 1.6, 250}, 0},
      {{"floating-point seahorse valley", TYPE_MANDEL_FP, -0.745, 0.11, 0.02, 500}, 0},
      {{"fixed-point julia, origin symmetry", TYPE_JULIA, 0, 0, 1.6, 200}, 0},
      {{"floating-point julia, off-centre", TYPE_JULIA_FP, 0.2, -0.3, 1.2, 200}, 0},
      {{"fixed-point newton basins", TYPE_NEWTBASIN, 0.3, 0.2, 1.2, 100}, 0},
      {{"floating-point newton basins, symmetric", TYPE_NEWTBASIN_FP, 0, 0, 1.5, 100}, 0},
      {{"fixed-point lambda", TYPE_LAMBDA, 0.7, 0.2, 1.5, 200}, 0},
      {{"floating-point lambda, fill colour", TYPE_LAMBDA_FP, 0.7, 0.2, 1.5, 200}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view.what);
    auto traced = [&](int threads) {
      auto r = std::make_unique<Render>(c.view, 'b', 257, 203);
      if (c.fill_color > 0) r->desc.fill_color = static_cast<int16_t>(c.fill_color);
      EXPECT_EQ(r->compute(threads), CALC_COMPLETED) << threads << " threads";
      return r->screen.frame();
    };
    const std::vector<uint8_t> one = traced(1);
    ASSERT_TRUE(has_detail(one));
    for (int threads : {2, 7}) EXPECT_TRUE(traced(threads) == one) << threads << " threads";
  }
}

// The scan record of the calculation the poll below belongs to, and the rows the progress line
// showed at its calls.
const ScanState* polled_scan = nullptr;
std::vector<int> polled_rows;
int record_row_and_stop() {
  if (polled_scan != nullptr) polled_rows.push_back(polled_scan->cur_row);
  return stop_after_polls();
}

// A traced image, tall enough to have many more bands than threads, interrupted at one of many
// polls on seven threads (and on one, where the poll comes between pixels inside a band) and
// again on the way after resuming, then finished from its resume data: the uninterrupted image. The
// view with an axis off the centre is two regions, so a stop at its second poll always comes with
// part of the image drawn. While it runs the progress line never moves back up.
TEST_F(Threads, TracingInterruptedAndResumedGivesTheUninterruptedImage) {
  constexpr int W = 160, H = 960;
  const View views[] = {
      {"fixed-point whole set", TYPE_MANDEL, -0.5, 0, 1, 300},
      {"fixed-point set, off-centre axis", TYPE_MANDEL, -0.5, 0.6, 0.9, 250},
      {"floating-point seahorse valley", TYPE_MANDEL_FP, -0.745, 0.11, 0.006, 500},
  };
  int partly_drawn = 0;
  for (const View& v : views) {
    Render whole(v, 'b', W, H);
    polls_until_stop = -1;
    polled_scan = &whole.scan;
    polled_rows.clear();
    whole.scan.poll = record_row_and_stop;
    ASSERT_EQ(whole.compute(7), CALC_COMPLETED) << v.what;
    polled_scan = nullptr;
    ASSERT_FALSE(polled_rows.empty()) << v.what;
    EXPECT_TRUE(std::is_sorted(polled_rows.begin(), polled_rows.end())) << v.what;
    EXPECT_GT(polled_rows.back(), H / 4) << v.what;

    int interrupted = 0;
    for (int threads : {7, 1})
      for (int stop_at : {1, 2, 3, 5, 8, 13}) {
        SCOPED_TRACE(std::string(v.what) + ", " + std::to_string(threads) +
                     " threads, stopped at poll " + std::to_string(stop_at));
        Render part(v, 'b', W, H);
        part.scan.poll = stop_after_polls;
        polls_until_stop = stop_at;
        if (part.compute(threads) == CALC_COMPLETED) continue;  // finished before that poll
        ASSERT_EQ(part.scan.calc_state, CALC_RESUMABLE);
        ++interrupted;
        const std::vector<uint8_t>& drawn = part.screen.frame();
        if (std::any_of(drawn.begin(), drawn.end(), [](uint8_t p) { return p != 0; }))
          ++partly_drawn;
        // Carried to a new calculation as a saved file carries it, interrupted there once more
        // and carried on again.
        std::vector<uint8_t> frame = part.screen.frame();
        std::vector<uint8_t> resume = part.scan.resume_block;
        ImageDescription desc = part.desc;
        for (int stop_again : {2, -1}) {
          Render next(v, 'b', W, H);
          next.desc = desc;
          for (int y = 0; y < H; ++y) next.screen.write_row(y, 0, W - 1, frame.data() + y * W);
          install_resume_block(next.scan, resume);
          next.scan.poll = stop_after_polls;
          polls_until_stop = stop_again;
          const CalcState state = next.compute(threads, true);
          frame = next.screen.frame();
          resume = next.scan.resume_block;
          desc = next.desc;
          if (state == CALC_COMPLETED) break;
          ASSERT_EQ(state, CALC_RESUMABLE);
        }
        EXPECT_TRUE(frame == whole.screen.frame());
      }
    EXPECT_GT(interrupted, 0) << v.what;
  }
  EXPECT_GT(partly_drawn, 0);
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

// The lane forms of the fast Mandelbrot and Julia routines against the per-pixel routine, which
// is the reference: the same colours with periodicity checking off on views that test the
// arithmetic's edges, differences only in pixels caught as periodic with it on, and an
// interrupted lane calculation that resumes to the uninterrupted image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/image_calc.h"
#include "core/input.h"
#include "core/keyboard.h"
#include "engine/calc.h"
#include "engine_fixture.h"
#include "types/escape_time.h"
#include "types/fast_lanes.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal::test {
namespace {

struct View {
  const char* name;
  const char* type;
  double cx, cy, half_width;  // centre and half the width; the height follows the screen
  double p1, p2;              // parameters 1 and 2
  int32_t max_iter;
};

// Near the depth at which the driver gives up on doubles: neighbouring pixels lie a few tens
// of units in the last place apart.
constexpr double DEEP = 2e-13;
// Perturbations that put z(0) beyond 4, where 32-bit fixed-point values overflow.
constexpr View VIEWS[] = {
    {"whole set, fixed point", "mandel", -0.5, 0, 2, 0, 0, 400},
    {"whole set, floating point", "*mandel", -0.5, 0, 2, 0, 0, 400},
    {"seahorse valley, fixed point", "mandel", -0.745, 0.11, 0.02, 0, 0, 1500},
    {"deep view, floating point", "*mandel", -0.743643887037158, 0.131825904205312, DEEP, 0, 0,
     3000},
    {"deep view near the real axis", "*mandel", -1.768778833, 0.001738996, DEEP, 0, 0, 2000},
    {"julia set, fixed point", "julia", 0, 0, 1.6, -0.8, 0.156, 600},
    {"julia set, floating point", "*julia", 0, 0, 1.6, 0.285, 0.01, 600},
    {"dendrite julia set, floating point", "*julia", 0, 0, 1.5, 0, 1, 300},
    {"fixed point with overflowing values", "mandel", 0, 0, 3.5, 1.9, -1.7, 200},
};

struct Unit {
  const char* name;
  VectorUnit unit;
};
constexpr Unit UNITS[] = {
    {"generic", VectorUnit::Generic}, {"avx2", VectorUnit::Avx2}, {"avx512", VectorUnit::Avx512}};

// Sets KALEIDON_VECTOR for the lifetime of the object.
class VectorSetting {
 public:
  explicit VectorSetting(const char* value) { setenv("KALEIDON_VECTOR", value, 1); }
  ~VectorSetting() { unsetenv("KALEIDON_VECTOR"); }
};

// Reports a key at the n-th poll of the keyboard.
class KeyAtPoll : public InputSource {
 public:
  explicit KeyAtPoll(int n) : remaining_(n) {}
  bool poll(InputEvent& event) override {
    if (--remaining_ != 0) return false;
    event = InputEvent{InputEvent::Kind::Key, 'k'};
    return true;
  }
  bool wait(InputEvent& event, int) override { return poll(event); }

 private:
  int remaining_;
};

class VectorSpan : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    install_engine_types({});
  }

  static void choose(const View& v, int periodicity, char scan_mode = '1') {
    reset_image_description();
    const int t = find_type(v.type);
    ASSERT_GE(t, 0) << v.type;
    image_desc.fractal_type = static_cast<int16_t>(t);
    image_desc.float_flag = v.type[0] == '*' ? 1 : 0;
    const double half_height = v.half_width * (image_state.y_dots - 1) / (image_state.x_dots - 1);
    set_corners(v.cx - v.half_width, v.cx + v.half_width, v.cy - half_height, v.cy + half_height);
    image_desc.params[0] = v.p1;
    image_desc.params[1] = v.p2;
    image_desc.max_iter = v.max_iter;
    image_desc.periodicity = static_cast<int16_t>(periodicity);
    image_desc.scan_mode = scan_mode;
  }

  static std::vector<uint8_t> render(const View& v, const char* unit, int periodicity,
                                     char scan_mode = '1') {
    const VectorSetting setting(unit);
    choose(v, periodicity, scan_mode);
    std::vector<uint8_t> frame = compute();
    const PixelRoutineFn used = program_calc().hooks.pixel_routine;
    EXPECT_TRUE(used == fast_mandel_fixed_pixel || used == fast_mandel_float_pixel) << v.name;
    EXPECT_EQ(used == fast_mandel_fixed_pixel, v.type[0] != '*') << v.name;
    return frame;
  }

  static bool processor_has(const Unit& u) { return vector_unit_for(u.name) == u.unit; }
};

// In every scan that uses lanes: the one-pass rows, the two-pass odd rows, and solid guessing,
// which computes ahead the points its blocks will ask for.
TEST_F(VectorSpan, LanesGiveTheScalarColoursWithPeriodicityOff) {
  for (const char scan_mode : {'1', '2', 'g'}) {
    for (const View& v : VIEWS) {
      use_screen(97, 61);  // rows that end in a part of a group of lanes
      const std::vector<uint8_t> scalar = render(v, "off", 0, scan_mode);
      for (const Unit& u : UNITS) {
        if (!processor_has(u)) continue;
        const std::vector<uint8_t> lanes = render(v, u.name, 0, scan_mode);
        int differing = 0;
        for (size_t i = 0; i < scalar.size(); ++i) differing += scalar[i] != lanes[i];
        EXPECT_EQ(differing, 0) << v.name << " with " << u.name << ", scan " << scan_mode;
      }
    }
  }
}

// With periodicity "show", a pixel caught as periodic has colour 7: every pixel that differs
// must be one of those in one of the images.
TEST_F(VectorSpan, WithPeriodicityOnlyCaughtPixelsDiffer) {
  constexpr int SHOW = -1;
  for (const View& v : VIEWS) {
    use_screen(97, 61);
    const std::vector<uint8_t> scalar = render(v, "off", SHOW);
    for (const Unit& u : UNITS) {
      if (!processor_has(u)) continue;
      const char* unit = u.name;
      const std::vector<uint8_t> lanes = render(v, unit, SHOW);
      int differing = 0, not_caught = 0;
      for (size_t i = 0; i < scalar.size(); ++i) {
        if (scalar[i] == lanes[i]) continue;
        ++differing;
        not_caught += scalar[i] != 7 && lanes[i] != 7;
      }
      EXPECT_EQ(not_caught, 0) << v.name << " with " << unit;
      // Caught pixels are inside pixels whose checking started at another iteration: a few.
      EXPECT_LE(differing, static_cast<int>(scalar.size() / 20)) << v.name << " with " << unit;
      RecordProperty(std::string(v.name) + " " + unit + " caught differently",
                     std::to_string(differing));
    }
  }
}

// Each lane checks periodicity as the per-pixel routine does right after a periodicity reset:
// that routine, reset before every pixel, is the lanes' oracle pixel by pixel, caught pixels
// included (periodicity "show" colours them 7).
TEST_F(VectorSpan, LanesCheckPeriodicityAsAfterAReset) {
  constexpr int SHOW = -1;
  for (const View& v : VIEWS) {
    use_screen(97, 61);
    render(v, "off", SHOW);
    ImageCalc& ic = program_calc();
    PixelWorker& wk = thread_worker();
    std::vector<int> reference;
    for (int row = 0; row < image_state.y_dots; ++row)
      for (int col = 0; col < image_state.x_dots; ++col) {
        wk.pixel.col = col;
        wk.pixel.row = row;
        wk.pixel.periodicity_reset = true;
        reference.push_back(ic.hooks.pixel_routine(ic, wk));
      }
    for (const Unit& u : UNITS) {
      if (!processor_has(u)) continue;
      ic.escape.vector_unit = static_cast<int8_t>(u.unit);
      std::vector<int> lanes(reference.size());
      for (int row = 0; row < image_state.y_dots; ++row)
        ASSERT_EQ(compute_span(ic, wk, row, 0, image_state.x_dots - 1,
                               lanes.data() + row * image_state.x_dots),
                  0);
      EXPECT_EQ(lanes, reference) << v.name << " with " << u.name;
    }
  }
}

// Every lane form's image is the same on every processor: the portable form is the oracle of
// the vector forms with periodicity on, too.
TEST_F(VectorSpan, EveryLaneFormGivesTheSameImage) {
  for (const View& v : VIEWS) {
    use_screen(61, 41);
    const std::vector<uint8_t> generic = render(v, "generic", 1);
    for (const Unit& u : UNITS) {
      if (!processor_has(u)) continue;
      const char* unit = u.name;
      EXPECT_EQ(render(v, unit, 1), generic) << v.name << " " << unit;
    }
  }
}

TEST_F(VectorSpan, InterruptedLanesResumeToTheWholeImage) {
  struct Case {
    int view;
    char scan_mode;
  };
  const Case cases[] = {{0, '1'}, {1, '1'}, {6, '1'}, {0, 'g'}, {2, 'g'}, {5, 'g'}};
  for (const Case& c : cases) {
    const View& v = VIEWS[c.view];
    use_screen(97, 61);
    const std::vector<uint8_t> whole = render(v, "", 1, c.scan_mode);
    for (int poll : {1, 2, 5}) {
      KeyAtPoll keys(poll);
      set_key_source(&keys);
      render(v, "", 1, c.scan_mode);
      set_key_source(&probe.keys);
      EXPECT_EQ(scan_state.calc_state, CALC_RESUMABLE) << v.name << " " << poll;
      while (take_key() != 0) {
      }
      compute(false);
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << v.name << " " << poll;
      EXPECT_EQ(display().frame(), whole) << v.name << " " << poll;
    }
  }
}

// A stop raised while the lanes run (by another thread, or a key found elsewhere) ends the span
// within a bounded number of iterations, with nothing of the unfinished lanes plotted.
TEST_F(VectorSpan, ARaisedStopEndsTheLanesWithoutPlotting) {
  View inside = VIEWS[1];
  inside.half_width = 0.05;  // every pixel inside the set: each runs to the limit
  inside.cx = -0.1;
  inside.max_iter = 100;
  for (const Unit& u : UNITS) {
    if (!processor_has(u)) continue;
    use_screen(40, 4);
    choose(inside, 0);
    compute();  // the set-up's hooks stay in place
    display().clear();
    image_desc.max_iter = 2000000000;
    ImageCalc& ic = program_calc();
    PixelWorker& wk = thread_worker();
    ASSERT_EQ(ic.desc.max_iter, 2000000000);
    ic.escape.vector_unit = static_cast<int8_t>(u.unit);
    wk.orbit.kbd_count = 1000;  // no poll before the lanes start
    scan_state.stop.set();
    EXPECT_EQ(compute_span(ic, wk, 1, 3, 30, nullptr), -1) << u.name;
    EXPECT_EQ(wk.pixel.col, 3) << u.name;
    scan_state.stop.clear();
    for (uint8_t c : display().frame()) ASSERT_EQ(c, 0) << u.name;
  }
}

// What a span plotted and what its polls saw: the plot operation without a row form records its
// pixels; every poll checks that the pixels of the span before the worker's are drawn.
struct SpanWatch {
  std::vector<int> recorded;  // colours by column, -1 where nothing was plotted
  int row = 0, first = 0;
  bool recording = false;
  int polls = 0, polls_missing_pixels = 0;
};
SpanWatch watch;

void record_plot(const ImageCalc&, ScanState&, int x, int y, int color) {
  if (y == watch.row && x >= 0 && x < static_cast<int>(watch.recorded.size()))
    watch.recorded[static_cast<size_t>(x)] = color;
}

int watching_poll() {
  ++watch.polls;
  const int col = thread_worker().pixel.col;
  for (int x = watch.first; x < col; ++x) {
    const bool drawn = watch.recording ? watch.recorded[static_cast<size_t>(x)] >= 0
                                       : display().read_pixel(x, watch.row) != 0;
    if (!drawn) {
      ++watch.polls_missing_pixels;
      break;
    }
  }
  return 0;
}

// A span gives the colours of the pixel routine (reset before every pixel), plots them through
// the plot operation in use, written as rows where it has a row form and pixel by pixel where
// not, and has drawn every pixel before each poll that runs between its pixels.
TEST_F(VectorSpan, SpansPlotEveryPixelBeforeEachPoll) {
  struct Case {
    const char* name;
    PlotFn plot;
  };
  const Case cases[] = {{"plain plot", plot_plain}, {"recording plot", record_plot}};
  constexpr int WIDTH = 700, ROW = 1;
  for (const int view : {0, 2, 6}) {
    const View& v = VIEWS[view];
    use_screen(WIDTH, 3);
    render(v, "off", 0);
    ImageCalc& ic = program_calc();
    PixelWorker& wk = thread_worker();
    std::vector<int> reference;
    for (int col = 0; col < WIDTH; ++col) {
      wk.pixel.col = col;
      wk.pixel.row = ROW;
      wk.pixel.periodicity_reset = true;
      reference.push_back(ic.hooks.pixel_routine(ic, wk));
    }
    for (const Unit& u : UNITS) {
      if (!processor_has(u)) continue;
      for (const Case& c : cases) {
        ic.escape.vector_unit = static_cast<int8_t>(u.unit);
        display().clear();
        watch = SpanWatch{};
        watch.recorded.assign(WIDTH, -1);
        watch.row = ROW;
        watch.first = 5;
        watch.recording = c.plot == record_plot;
        scan_state.plot_pixel = c.plot;
        scan_state.poll = watching_poll;
        wk.orbit.kbd_count = 1;
        std::vector<int> colours(WIDTH - watch.first);
        ASSERT_EQ(compute_span(ic, wk, ROW, watch.first, WIDTH - 1, colours.data()), 0);
        scan_state.poll = nullptr;
        const std::string where = std::string(v.name) + ", " + u.name + ", " + c.name;
        EXPECT_TRUE(std::equal(colours.begin(), colours.end(), reference.begin() + watch.first))
            << where;
        for (int x = 0; x < WIDTH; ++x) {
          const int expected = x < watch.first ? -1 : reference[static_cast<size_t>(x)];
          const int plotted = watch.recording   ? watch.recorded[static_cast<size_t>(x)]
                              : x < watch.first ? -1
                                                : display().read_pixel(x, ROW);
          ASSERT_EQ(plotted, expected) << where << ", column " << x;
        }
        EXPECT_GT(watch.polls, 1) << where;
        EXPECT_EQ(watch.polls_missing_pixels, 0) << where;
      }
    }
  }
}

TEST(VectorUnitSetting, NamesLimitTheFormsTheProcessorHas) {
  const VectorUnit best = vector_unit_for("avx512");  // the processor's best form
  struct Case {
    const char* setting;
    VectorUnit expected;
  };
  const Case cases[] = {
      {"off", VectorUnit::None},
      {"scalar", VectorUnit::None},
      {"AVX2", VectorUnit::None},  // names are exact
      {"avx", VectorUnit::None},
      {"generic", VectorUnit::Generic},
      {"avx2", std::min(best, VectorUnit::Avx2)},
      {"", best == VectorUnit::Generic ? VectorUnit::None : best},
  };
  for (const Case& c : cases) EXPECT_EQ(vector_unit_for(c.setting), c.expected) << c.setting;
  EXPECT_EQ(vector_unit_for(nullptr), vector_unit_for(""));
}

}  // namespace
}  // namespace kal::test

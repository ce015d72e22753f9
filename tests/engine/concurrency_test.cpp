// Two calculations, each with a context, a scan record, a frame buffer and a worker of its own,
// run side by side on two threads: each gives the image it gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "core/image_calc.h"
#include "core/image_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "types/fractal_types.h"
#include "video/display.h"

namespace kal::test {
namespace {

// Checks that two image calculations do not disturb each other when they run at the same time.
// Each Render owns its description, context, scan record and display, and compute() resets them
// before every run, so one object can be computed repeatedly. The test first computes both images
// in turn as references, then repeats them on two threads and compares the frames byte for byte.
constexpr int WIDTH = 320, HEIGHT = 200;

// One image to compute: its description and everything a calculation of it owns.
struct Render {
  ImageDescription desc;
  // Initialised from desc, so desc must stay declared above it: members are constructed in
  // declaration order.
  ImageCalc ic{desc};
  ScanState scan;
  DisplayDriver screen;

  Render(int type, char scan_mode, double zoom) {
    const FractalTypeSpec& row = fractal_types[type];
    desc.fractal_type = static_cast<int16_t>(type);
    for (int i = 0; i < 4; ++i) desc.params[i] = row.param_defaults[i];
    const double cx = (row.xmin + row.xmax) / 2, cy = (row.ymin + row.ymax) / 2;
    // Half extents shrink by the zoom around the row's centre: a range of -2.5 to 1.5 at zoom 6
    // has centre -0.5 and half width 0.333, giving about -0.833 to -0.167.
    const double hw = (row.xmax - row.xmin) / 2 / zoom, hh = (row.ymax - row.ymin) / 2 / zoom;
    desc.xmin = desc.x3rd = cx - hw;
    desc.xmax = cx + hw;
    desc.ymin = desc.y3rd = cy - hh;
    desc.ymax = cy + hh;
    desc.scan_mode = scan_mode;
    desc.max_iter = 400;
    desc.bailout = row.default_bailout;
    VideoModeEntry mode;
    mode.width = WIDTH;
    mode.height = HEIGHT;
    mode.colors = 256;
    mode.driver = 3;
    screen.set_mode(mode);
  }

  // Computes the image from scratch on the calling thread; the frame it drew.
  std::vector<uint8_t> compute() {
    screen.clear();
    // This wipes the screen pointer and the state as well, so both are set again afterwards,
    // before prepare_image.
    scan = ScanState{};
    scan.screen = &screen;
    scan.calc_state = CALC_PARAMS_CHANGED;
    ic.state.x_dots = WIDTH;
    ic.state.y_dots = HEIGHT;
    ic.state.num_colors = 256;
    prepare_image(ic, scan);
    const auto worker = std::make_unique<PixelWorker>(scan);
    calculate_image(ic, *worker);
    // Non-fatal, because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_EQ(scan.calc_state, CALC_COMPLETED);
    return screen.frame();
  }
};

bool has_detail(const std::vector<uint8_t>& frame) {
  std::vector<bool> used(256);
  for (uint8_t v : frame) used[v] = true;
  // Two colours, such as a background and one flat area, are not enough.
  return std::count(used.begin(), used.end(), true) > 2;
}

TEST(Concurrency, TwoContextsOnTwoThreadsGiveTheImagesEachGivesAlone) {
  struct Pair {
    const char* what;
    int type_a;
    char scan_a;
    double zoom_a;
    int type_b;
    char scan_b;
    double zoom_b;
  };
  const Pair pairs[] = {
      {"fixed-point guessing beside floating-point tracing", TYPE_MANDEL, 'g', 1, TYPE_JULIA_FP,
       'b', 1},
      {"two zooms of one type, guessing and tesseral", TYPE_MANDEL_FP, 'g', 1, TYPE_MANDEL_FP, 't',
       6},
      {"newton basins beside lambda in one pass", TYPE_NEWTBASIN_FP, '1', 1, TYPE_LAMBDA, '2', 1},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.what);
    auto a = std::make_unique<Render>(p.type_a, p.scan_a, p.zoom_a);
    auto b = std::make_unique<Render>(p.type_b, p.scan_b, p.zoom_b);
    const std::vector<uint8_t> alone_a = a->compute();
    const std::vector<uint8_t> alone_b = b->compute();
    ASSERT_TRUE(has_detail(alone_a));
    ASSERT_TRUE(has_detail(alone_b));
    // If both images were equal, a mix-up between the two calculations would go unnoticed.
    ASSERT_NE(alone_a, alone_b);
    for (int round = 0; round < 3; ++round) {
      std::vector<uint8_t> side_a, side_b;
      // Each thread writes only its own Render and vector; both are captured by reference, so the
      // joins must come before the comparisons.
      std::thread ta([&] { side_a = a->compute(); });
      std::thread tb([&] { side_b = b->compute(); });
      ta.join();
      tb.join();
      EXPECT_EQ(side_a, alone_a) << "round " << round;
      EXPECT_EQ(side_b, alone_b) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kal::test

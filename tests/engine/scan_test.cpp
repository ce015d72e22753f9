// Solid guessing against the one-pass scan: the same image on nearly all pixels, far fewer
// pixel computations, exact resumption, and the block sizes of its passes.
#include <algorithm>

#include "engine/scans.h"
#include "engine_fixture.h"

namespace kal::test {
namespace {

using Guessing = EngineTest;

long differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct View {
  const char* what;
  int width, height;
  double xmin, xmax, ymin, ymax;
};
void PrintTo(const View& v, std::ostream* os) {
  *os << v.what;
}

// Views of the Mandelbrot set: the whole set, a boundary detail, a view with the axis.
const View VIEWS[] = {
    {"whole_set", 320, 200, -2.5, 1.5, -1.5, 1.5},
    {"seahorse_valley", 640, 480, -0.80, -0.70, 0.05, 0.125},
    {"axis_off_centre", 300, 301, -2.0, 0.5, -0.4, 1.2},
};

class GuessingViews : public EngineTest, public ::testing::WithParamInterface<View> {};

// Guessing fills a block when the colours around it agree; a thin feature that passes between
// the computed points of a block is missed. On these views that stays below 0.5 % of the
// pixels, while far fewer pixels are computed.
TEST_P(GuessingViews, NearlyTheOnePassImageWithFewerComputations) {
  const View& v = GetParam();
  use_screen(v.width, v.height);
  probe.shape = Shape::Mandel;
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.symmetry_override = 0;
  set_corners(v.xmin, v.xmax, v.ymin, v.ymax);
  image_desc.scan_mode = '1';
  auto reference = compute();
  long one_pass = probe.calls;
  image_desc.scan_mode = 'g';
  probe.calls = 0;
  auto guessed = compute();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_LT(differing(reference, guessed), static_cast<long>(reference.size()) / 200) << v.what;
  EXPECT_LT(probe.calls, one_pass * 7 / 10) << v.what;
}

TEST_P(GuessingViews, InterruptedAndResumedEqualsUninterrupted) {
  const View& v = GetParam();
  use_screen(v.width, v.height);
  probe.shape = Shape::Mandel;
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.scan_mode = 'g';
  set_corners(v.xmin, v.xmax, v.ymin, v.ymax);
  auto reference = compute();
  long total = probe.calls;
  for (long at : {1L, 2L, total / 7, total / 3, total / 2, total - 1}) {
    set_corners(v.xmin, v.xmax, v.ymin, v.ymax);
    probe.calls = 0;
    probe.interrupt_at = at;
    compute();
    ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE) << at;
    probe.interrupt_at = at * 2 + 5;  // and once more on the way
    resume_after_key();
    probe.interrupt_at = -1;
    if (scan_state.calc_state == CALC_RESUMABLE) resume_after_key();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_EQ(differing(display().frame(), reference), 0) << v.what << ", key at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Views, GuessingViews, ::testing::ValuesIn(VIEWS),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(Guessing, BlockSizeGrowsWithTheImage) {
  struct Case {
    int w, h, block;
  } cases[] = {{320, 200, 4},  {640, 480, 8},    {1024, 768, 16},
               {800, 600, 16}, {2048, 2048, 32}, {1600, 200, 8}};
  for (const Case& c : cases) {
    use_screen(c.w, c.h);
    EXPECT_EQ(block_size(), c.block) << c.w << "x" << c.h;
  }
}

TEST_F(Guessing, UniformImageCostsLittleMoreThanTheCornerGrid) {
  static const FractalTypeSpec rows[] = {row("flat", 0, -1, NOSYM, 0, [] {
    ++probe.calls;
    scan_state.plot_pixel(pixel_ctx.col, pixel_ctx.row, 5);
    return 5;
  })};
  static const PixelRoutineFn routines[] = {rows[0].pixel_routine};
  install_engine_types({rows, routines, {}});
  use_screen(320, 200);
  image_desc.fractal_type = 0;
  image_desc.scan_mode = 'g';
  compute();
  for (uint8_t v : display().frame()) ASSERT_EQ(v, 5);
  // 81 x 51 corners; the edge blocks and their neighbours refined.
  EXPECT_LT(probe.calls, 81 * 51 + 2 * (320 + 200) * 3);
}

TEST_F(Guessing, StopPassLeavesTheFirstPassResolution) {
  use_screen(320, 200);
  probe.shape = Shape::Mandel;
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.symmetry_override = 0;
  image_desc.scan_mode = 'g';
  auto full = compute();
  long all_passes = probe.calls;
  image_desc.stop_pass = 1;
  probe.calls = 0;
  auto coarse = compute();
  EXPECT_LT(probe.calls, all_passes);
  EXPECT_GT(differing(full, coarse), 0);
  // Every pixel of the coarse image repeats the colour of its 2 x 2 cell's top-left pixel.
  for (int y = 0; y + 1 < 200; y += 2)
    for (int x = 0; x + 1 < 320; x += 2) {
      int c = coarse[static_cast<size_t>(y * 320 + x)];
      ASSERT_EQ(coarse[static_cast<size_t>(y * 320 + x + 1)], c) << x << "," << y;
      ASSERT_EQ(coarse[static_cast<size_t>((y + 1) * 320 + x)], c) << x << "," << y;
    }
}

TEST_F(Guessing, ThreePassModeEndsWithTheFullImage) {
  use_screen(320, 200);
  probe.shape = Shape::Mandel;
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.scan_mode = '1';
  auto reference = compute();
  image_desc.scan_mode = '3';
  EXPECT_EQ(differing(compute(), reference), 0);
  image_desc.scan_mode = '3';
  probe.interrupt_at = 500;  // during the guessing phase
  probe.calls = 0;
  compute();
  probe.interrupt_at = -1;
  resume_after_key();
  EXPECT_EQ(differing(display().frame(), reference), 0);
}

// With symmetry the scan covers half the image and mirrors it; the result stays nearly that
// of the scan without symmetry (blocks along the axis are decided from other neighbours).
TEST_F(Guessing, SymmetricViewNearlyEqualsTheUnsymmetricScan) {
  use_screen(320, 201);
  probe.shape = Shape::Mandel;
  image_desc.fractal_type = T_MANDEL_FP;
  image_desc.scan_mode = 'g';
  set_corners(-2.5, 1.5, -1.5, 1.5);
  image_desc.symmetry_override = 0;
  auto plain = compute();
  long plain_calls = probe.calls;
  image_desc.symmetry_override = NO_SYMMETRY_OVERRIDE;
  set_corners(-2.5, 1.5, -1.5, 1.5);
  probe.calls = 0;
  auto symmetric = compute();
  EXPECT_LT(differing(plain, symmetric), static_cast<long>(plain.size()) / 200);
  EXPECT_LT(probe.calls, plain_calls * 6 / 10);
}

}  // namespace
}  // namespace kal::test

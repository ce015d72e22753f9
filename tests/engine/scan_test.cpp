// Solid guessing against the one-pass scan: the same image on nearly all pixels, far fewer
// pixel computations, exact resumption, and the block sizes of its passes.
#include <algorithm>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "engine/prepare_image.h"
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
    EXPECT_EQ(block_size(program_calc()), c.block) << c.w << "x" << c.h;
  }
}

TEST_F(Guessing, UniformImageCostsLittleMoreThanTheCornerGrid) {
  static const FractalTypeSpec rows[] = {
      row("flat", 0, -1, NOSYM, 0, [](const ImageCalc&, PixelWorker&) {
        ++probe.calls;
        scan_state.plot_pixel(program_calc(), scan_state, thread_worker().pixel.col,
                              thread_worker().pixel.row, 5);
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

namespace kal::test {
namespace {

using Scans = EngineTest;

long differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct ScanCase {
  char mode;
  const char* what;
};
void PrintTo(const ScanCase& c, std::ostream* os) {
  *os << c.what;
}

class ExactScans : public EngineTest, public ::testing::WithParamInterface<ScanCase> {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    use_screen(301, 203);
    probe.shape = Shape::Stripes;
    image_desc.fractal_type = T_FLOAT_ONLY;
    image_desc.symmetry_override = 0;
    set_corners(-2, 2, -1.5, 1.5);
  }
};

// On an image whose one-coloured areas are simply connected, boundary tracing, tesseral and
// diffusion give exactly the one-pass image; tracing and tesseral compute far fewer pixels.
TEST_P(ExactScans, EqualTheOnePassImage) {
  image_desc.scan_mode = '1';
  auto reference = compute();
  long one_pass = probe.calls;
  image_desc.scan_mode = GetParam().mode;
  probe.calls = 0;
  display().clear();
  auto scanned = compute();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(differing_pixels(reference, scanned), 0);
  // Diffusion computes every pixel once; tracing only the outlines; tesseral splits boxes that
  // the diagonal bands cross, so it saves less here.
  switch (GetParam().mode) {
    case 'd':
      EXPECT_EQ(probe.calls, one_pass);
      break;
    case 'b':
      EXPECT_LT(probe.calls, one_pass / 2);
      break;
    default:
      EXPECT_LT(probe.calls, one_pass * 3 / 4);
      break;
  }
}

TEST_P(ExactScans, InterruptedAndResumedEqualsUninterrupted) {
  image_desc.scan_mode = GetParam().mode;
  auto reference = compute();
  long total = probe.calls;
  for (long at : {1L, 2L, 7L, total / 5, total / 2, total - 1}) {
    set_corners(-2, 2, -1.5, 1.5);
    probe.calls = 0;
    probe.interrupt_at = at;
    compute();
    ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE) << at;
    probe.interrupt_at = at + total / 3;  // and once more on the way
    resume_after_key();
    probe.interrupt_at = -1;
    if (scan_state.calc_state == CALC_RESUMABLE) resume_after_key();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << at;
    EXPECT_EQ(differing_pixels(display().frame(), reference), 0) << "key at " << at;
  }
}

TEST_P(ExactScans, SymmetricScanEqualsTheScanWithout) {
  probe.shape = Shape::Tiles;
  use_screen(257, 257);
  set_corners(-2, 2, -2, 2);
  image_desc.scan_mode = GetParam().mode;
  image_desc.symmetry_override = 0;
  auto plain = compute();
  long plain_calls = probe.calls;
  image_desc.symmetry_override = XYAXIS;
  probe.calls = 0;
  auto symmetric = compute();
  EXPECT_EQ(differing_pixels(plain, symmetric), 0);
  EXPECT_LT(probe.calls, plain_calls * 6 / 10);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExactScans,
                         ::testing::Values(ScanCase{'b', "boundary"}, ScanCase{'t', "tesseral"},
                                           ScanCase{'d', "diffusion"}),
                         [](const auto& info) { return std::string(info.param.what); });

std::string scan_message;
int keep_scan_message(int, std::string_view text) {
  scan_message = text;
  return 0;
}

TEST_F(Scans, BoundaryTracingIsRefusedWithInsideOrOutsideZeroAndFewColours) {
  MessageHandler old = set_message_handler(keep_scan_message);
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.scan_mode = 'b';
  image_desc.inside = 0;
  compute();
  EXPECT_EQ(scan_message, "Boundary tracing cannot be used with inside=0 or outside=0");
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  image_desc.inside = 1;
  image_state.num_colors = 4;
  compute();
  EXPECT_EQ(scan_message, "Boundary tracing cannot be used with < 16 colors");
  set_message_handler(old);
  // On 16 colours it runs.
  image_state.num_colors = 16;
  compute();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
}

TEST_F(Scans, TypesThatRefuseTracingOrGuessingAreScannedInOnePass) {
  static const FractalTypeSpec rows[] = {
      row("notrace", 0, -1, NOSYM, FLAG_NO_TRACE | FLAG_NO_GUESS)};
  install_engine_types({rows, TEST_ESCAPE_ROUTINES, {}});
  use_screen(101, 61);
  image_desc.fractal_type = 0;
  for (char mode : {'b', 'g'}) {
    image_desc.scan_mode = mode;
    probe.calls = 0;
    compute();
    EXPECT_EQ(probe.calls, 101 * 61) << mode;
    EXPECT_EQ(scan_state.scan_kind, SCAN_PASSES) << mode;
  }
}

TEST_F(Scans, FillColour) {
  use_screen(301, 203);
  image_desc.symmetry_override = 0;
  probe.shape = Shape::Stripes;
  image_desc.fractal_type = T_FLOAT_ONLY;
  set_corners(-2, 2, -1.5, 1.5);
  image_desc.scan_mode = '1';
  auto reference = compute();
  // Fill colour 5: traced and uniform areas are filled with 5, computed outlines keep theirs.
  image_desc.fill_color = 5;
  for (char mode : {'b', 't'}) {
    image_desc.scan_mode = mode;
    display().clear();
    auto filled = compute();
    long fives = 0, kept = 0;
    for (size_t i = 0; i < filled.size(); ++i) {
      if (filled[i] == 5)
        ++fives;
      else if (filled[i] == reference[i])
        ++kept;
    }
    EXPECT_GT(fives, static_cast<long>(filled.size()) / 3) << mode;
    EXPECT_EQ(fives + kept, static_cast<long>(filled.size())) << mode;
  }
  // Fill colour 0: tesseral leaves uniform insides uncalculated, diffusion draws single pixels.
  image_desc.fill_color = 0;
  image_desc.scan_mode = 't';
  display().clear();
  auto outlined = compute();
  EXPECT_GT(std::count(outlined.begin(), outlined.end(), 0),
            static_cast<long>(outlined.size()) / 5);
  image_desc.scan_mode = 'd';
  display().clear();
  probe.calls = 0;
  probe.interrupt_at = 50;
  compute();
  take_key();
  EXPECT_EQ(static_cast<long>(outlined.size()) -
                std::count(display().frame().begin(), display().frame().end(), 0),
            49);
}

// 640 x 480 gives 16 bits: tiles of 256 x 256, two full tile columns and one row, with 128
// leftover columns and 224 leftover rows; the first round visits the tile corners.
TEST_F(Scans, DiffusionVisitsTileCornersFirst) {
  use_screen(640, 480);
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.scan_mode = 'd';
  image_desc.fill_color = 0;
  static std::vector<std::pair<int, int>> visited;
  visited.clear();
  static const FractalTypeSpec rows[] = {
      row("recorder", 0, -1, NOSYM, 0, [](const ImageCalc&, PixelWorker&) {
        visited.emplace_back(thread_worker().pixel.col, thread_worker().pixel.row);
        scan_state.plot_pixel(program_calc(), scan_state, thread_worker().pixel.col,
                              thread_worker().pixel.row, 9);
        return visited.size() >= 12 ? (probe.keys.push_key('k'), -1) : 9;
      })};
  static const PixelRoutineFn routines[] = {rows[0].pixel_routine};
  install_engine_types({rows, routines, {}});
  image_desc.fractal_type = 0;
  compute();
  take_key();
  const std::vector<std::pair<int, int>> first_round = {{0, 0},     {0, 256}, {256, 0},
                                                        {256, 256}, {512, 0}, {512, 256}};
  ASSERT_GE(visited.size(), 6u);
  const std::vector<std::pair<int, int>> seen(visited.begin(), visited.begin() + 6);
  EXPECT_EQ(seen, first_round);
  // The second round is the tile centres: (128, 128) in each tile.
  EXPECT_EQ(visited[6], std::make_pair(128, 128));
}

}  // namespace
}  // namespace kal::test

namespace kal::test {
namespace {

// The scans on images of the built-in types.
class BuiltinScans : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    install_engine_types({});
    use_screen(320, 200);
  }
  static std::vector<uint8_t> render(int type, char mode, double p1 = 0, double p2 = 0) {
    reset_image_description();
    image_desc.fractal_type = static_cast<int16_t>(type);
    const FractalTypeSpec& row = engine_type(type);
    set_corners(row.xmin, row.xmax, row.ymin, row.ymax);
    image_desc.params[0] = p1;
    image_desc.params[1] = p2;
    image_desc.scan_mode = mode;
    return compute();
  }
};

long share_differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  long n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

struct TypeView {
  int type;
  double p1, p2;
  const char* what;
};
const TypeView TYPE_VIEWS[] = {{0, 0, 0, "mandel"},
                               {1, -0.8, 0.156, "julia"},
                               {67, 3, 0, "newtbasin"},
                               {3, 0.85, 0.6, "lambda"}};

// Guessing, tracing and tesseral decide some pixels without computing them; on these images
// at most 1 % of the pixels differ from the one-pass image (thin filaments that pass between
// computed points). Diffusion computes every pixel; only periodicity checking, which starts
// from the previous pixel's count, lets a few pixels come out differently in its scattered
// order. Boundary tracing fills the whole inside of an outline, so an area with a hole (the
// outer band of the lambda view, around the set) is filled over the hole: it is checked here
// on the views whose areas have none.
TEST_F(BuiltinScans, NearlyTheOnePassImageOnRealTypes) {
  for (const TypeView& v : TYPE_VIEWS) {
    auto reference = render(v.type, '1', v.p1, v.p2);
    long one_pass = scan_state.pixels_computed;
    for (char mode : {'g', 'b', 't', 'd'}) {
      if (mode == 'b' && v.type == 3) continue;
      auto scanned = render(v.type, mode, v.p1, v.p2);
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << v.what << " " << mode;
      long size = static_cast<long>(reference.size());
      long allowed = mode == 'd' ? size / 5000 : size / 100;
      EXPECT_LE(share_differing(reference, scanned), allowed) << v.what << " " << mode;
      if (mode != 'd') {
        EXPECT_LT(scan_state.pixels_computed, one_pass * 6 / 10) << v.what << " " << mode;
      }
    }
  }
}

TEST_F(BuiltinScans, InterruptedAndResumedEqualsUninterruptedOnMandel) {
  for (char mode : {'g', 't', 'd', '2', 'b'}) {
    auto reference = render(0, mode);  // mandel
    for (long at : {3L, 40L}) {
      // The key arrives after `at` keyboard checks of the pixel routine.
      reset_image_description();
      image_desc.scan_mode = mode;
      scan_state.calc_state = CALC_PARAMS_CHANGED;
      display().clear();
      struct CountingKeys : InputSource {
        long polls_left = 0;
        bool poll(InputEvent& e) override {
          if (polls_left < 0 || --polls_left > 0) return false;
          polls_left = -1;
          e = InputEvent{InputEvent::Kind::Key, 'k'};
          return true;
        }
        bool wait(InputEvent&, int) override { return false; }
      } keys;
      keys.polls_left = at;
      set_key_source(&keys);
      prepare_image();
      calculate_image();
      ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE) << mode << " " << at;
      set_key_source(&probe.keys);
      prepare_image();
      calculate_image();
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << mode;
      EXPECT_EQ(share_differing(display().frame(), reference), 0) << mode << ", key after " << at;
    }
  }
}

}  // namespace
}  // namespace kal::test

namespace kal::test {
namespace {

// The islands of the one-pass image that the traced image lost: the one-coloured areas
// (4-connected) with a pixel that differs. Each must be lost whole and covered by one colour:
// a traced outline that touched it would have computed some of its pixels. -1 when a
// difference is not such an island.
int lost_islands(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& traced,
                 int width, int height) {
  std::vector<int> area(reference.size(), -1);
  int islands = 0;
  for (size_t start = 0; start < reference.size(); ++start) {
    if (reference[start] == traced[start] || area[start] >= 0) continue;
    std::vector<size_t> todo{start};
    area[start] = islands;
    bool whole = true;
    while (!todo.empty()) {
      const size_t at = todo.back();
      todo.pop_back();
      whole = whole && reference[at] != traced[at] && traced[at] == traced[start];
      const int x = static_cast<int>(at % static_cast<size_t>(width));
      const int y = static_cast<int>(at / static_cast<size_t>(width));
      const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
      for (int i = 0; i < 4; ++i) {
        if (nx[i] < 0 || ny[i] < 0 || nx[i] >= width || ny[i] >= height) continue;
        const size_t next =
            static_cast<size_t>(ny[i]) * static_cast<size_t>(width) + static_cast<size_t>(nx[i]);
        if (area[next] >= 0 || reference[next] != reference[start]) continue;
        area[next] = islands;
        todo.push_back(next);
      }
    }
    if (!whole) return -1;
    ++islands;
  }
  return islands;
}

struct TracedView {
  TypeView view;
  int islands;  // lost by the traced image at 320 x 200
};

// Boundary tracing gives the one-pass image but for islands that no traced outline touched,
// counted here. The lambda view (the type's default) has an outer band with the set as a hole,
// which its outline never meets: the trace windows cut it, so nothing is lost there.
TEST_F(BuiltinScans, TracingEqualsOnePassButForUntouchedIslands) {
  const TracedView views[] = {
      {TYPE_VIEWS[0], 0}, {TYPE_VIEWS[1], 14}, {TYPE_VIEWS[2], 0}, {TYPE_VIEWS[3], 0}};
  // Without periodicity checking, whose result depends on the pixel computed before.
  auto scan = [](const TypeView& v, char mode) {
    reset_image_description();
    image_desc.fractal_type = static_cast<int16_t>(v.type);
    const FractalTypeSpec& row = engine_type(v.type);
    set_corners(row.xmin, row.xmax, row.ymin, row.ymax);
    image_desc.params[0] = v.p1;
    image_desc.params[1] = v.p2;
    image_desc.periodicity = 0;
    image_desc.scan_mode = mode;
    return compute();
  };
  for (const TracedView& t : views) {
    const TypeView& v = t.view;
    auto reference = scan(v, '1');
    auto traced = scan(v, 'b');
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << v.what;
    EXPECT_EQ(lost_islands(reference, traced, 320, 200), t.islands) << v.what;
  }
}

}  // namespace
}  // namespace kal::test

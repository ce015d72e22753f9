// Derivation of the per-image state: defaults, the pixel-to-plane mapping, the arithmetic and
// fixed-point scale chosen, and the precision fallbacks.
#include <cmath>

#include "core/image_calc.h"
#include "core/messages.h"
#include "core/pixel_worker.h"
#include "engine/prepare_image.h"
#include "platform/clock.h"
#include "platform/environment.h"

#include "engine_fixture.h"

namespace kal::test {
namespace {

using PrepareImage = EngineTest;

TEST_F(PrepareImage, DefaultDescriptionIsTheMandelbrotSet) {
  const ImageDescription& d = image_desc;
  EXPECT_EQ(d.fractal_type, 0);
  EXPECT_EQ(d.xmin, -2.5);
  EXPECT_EQ(d.xmax, 1.5);
  EXPECT_EQ(d.ymin, -1.5);
  EXPECT_EQ(d.ymax, 1.5);
  // A third corner equal to (xmin, ymin) describes an upright rectangle; any other value skews or
  // rotates the region.
  EXPECT_EQ(d.x3rd, -2.5);
  EXPECT_EQ(d.y3rd, -1.5);
  EXPECT_EQ(d.max_iter, 150);
  EXPECT_EQ(d.inside, 1);
  EXPECT_EQ(d.outside, -1);
  EXPECT_EQ(d.scan_mode, 'g');
  EXPECT_EQ(d.periodicity, 1);
  EXPECT_EQ(d.symmetry_override, 999);
  EXPECT_EQ(d.dist_est_width, 71);
  EXPECT_EQ(d.proximity, 0.01);
  EXPECT_EQ(d.math_tolerance[0], 0.05);
  EXPECT_STREQ(d.formula_file.data(), "kaleidon.frm");
  EXPECT_STREQ(d.lsys_file.data(), "kaleidon.l");
  EXPECT_STREQ(d.ifs_file.data(), "kaleidon.ifs");
  // The comparison below is bytewise, so it relies on trig_index storing one byte per function
  // slot.
  const uint8_t fns[4] = {FN_SIN, FN_SQR, FN_SINH, FN_COSH};
  EXPECT_EQ(0, std::memcmp(d.trig_index, fns, 4));
  EXPECT_EQ(d.release, 2000);
}

// Every pixel's plane point is xmin + col*del_xx + row*del_xx2, ymax - row*del_yy - col*del_yy2,
// whether it comes from the tables or is computed per pixel.
struct MappingCase {
  // Serves as the printed value and as the test name suffix, so it must be unique and made of
  // letters, digits and underscores.
  const char* what;
  int width, height;
  // Sets debug_flag to 3800, which makes the mapping compute points per pixel instead of reading
  // the tables.
  bool no_grid_debug;
  double xmin, xmax, ymin, ymax, x3rd, y3rd;
};
// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << c.what;
}

class PixelMapping : public EngineTest, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(PixelMapping, PlanePointOfEveryPixel) {
  const MappingCase& c = GetParam();
  use_screen(c.width, c.height);
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.xmin = c.xmin, image_desc.xmax = c.xmax, image_desc.ymin = c.ymin;
  image_desc.ymax = c.ymax, image_desc.x3rd = c.x3rd, image_desc.y3rd = c.y3rd;
  if (c.no_grid_debug) run_settings.debug_flag = 3800;
  prepare_image();
  const ImageState& s = image_state;
  // The tables are used only when both dimensions fit, so one oversized side moves the whole image
  // to per-pixel computation.
  EXPECT_EQ(s.use_grid,
            !c.no_grid_debug && c.width <= MAX_ROW_PIXELS && c.height <= MAX_ROW_PIXELS);
  // The corners stay put (the region is well within double precision).
  EXPECT_NEAR(image_desc.xmax, c.xmax, 1e-12);
  EXPECT_NEAR(image_desc.ymin, c.ymin, 1e-12);
  // The tolerance scales with the extent of the region. "plain" gives 4 + 3 + 0 + 0 = 7, hence
  // 7e-14; "rotated" gives 2 + 2 + 1 + 0.414 = 5.414.
  long double span = std::fabs(c.xmax - c.xmin) + std::fabs(c.ymax - c.ymin) +
                     std::fabs(c.x3rd - c.xmin) + std::fabs(c.y3rd - c.ymin);
  long double tol = span * 1e-14L;
  for (int row = 0; row < c.height; row += (c.height > 300 ? 7 : 1)) {
    // Sides over 300 pixels are sampled to keep the test quick: 2100 columns are visited as 0, 5,
    // ... 2095. The last column is covered by the corner checks after the loops.
    for (int col = 0; col < c.width; col += (c.width > 300 ? 5 : 1)) {
      // pixel_x and pixel_y take the position from the worker, so both coordinates must be set
      // before either call.
      thread_worker().pixel.col = col;
      thread_worker().pixel.row = row;
      long double ex = image_desc.xmin + col * s.del_xx + row * s.del_xx2;
      long double ey = image_desc.ymax - row * s.del_yy - col * s.del_yy2;
      // ASSERT leaves the test at the first wrong pixel; a broken mapping would otherwise report
      // thousands of failures.
      ASSERT_NEAR(pixel_x(program_calc(), thread_worker()), ex, tol) << col << "," << row;
      ASSERT_NEAR(pixel_y(program_calc(), thread_worker()), ey, tol) << col << "," << row;
    }
  }
  // The corner pixels reach the corners of the description.
  thread_worker().pixel.col = c.width - 1, thread_worker().pixel.row = c.height - 1;
  // Row 0 lies at ymax and the last row at ymin, so the bottom right pixel is (xmax, ymin).
  EXPECT_NEAR(pixel_x(program_calc(), thread_worker()), c.xmax, tol);
  EXPECT_NEAR(pixel_y(program_calc(), thread_worker()), c.ymin, tol);
  // The row is still the last one, so this is the bottom left pixel, the place of the third
  // corner.
  thread_worker().pixel.col = 0;
  EXPECT_NEAR(pixel_x(program_calc(), thread_worker()), c.x3rd, tol);
  EXPECT_NEAR(pixel_y(program_calc(), thread_worker()), c.y3rd, tol);
}

// The plain and rotated regions appear both with and without the tables, so the two ways of
// computing a point are held to the same numbers.
INSTANTIATE_TEST_SUITE_P(
    Regions, PixelMapping,
    ::testing::Values(
        MappingCase{"plain", 64, 48, false, -2.5, 1.5, -1.5, 1.5, -2.5, -1.5},
        MappingCase{"plain_per_pixel", 64, 48, true, -2.5, 1.5, -1.5, 1.5, -2.5, -1.5},
        MappingCase{"wider_than_tables", 2100, 40, false, -2.5, 1.5, -1.5, 1.5, -2.5, -1.5},
        MappingCase{"skewed", 50, 30, false, -2.0, 2.0, -1.0, 1.0, -1.5, -1.0},
        MappingCase{"rotated", 40, 40, false, -1.0, 1.0, -1.0, 1.0, 0.0, -1.414},
        MappingCase{"rotated_per_pixel", 40, 40, true, -1.0, 1.0, -1.0, 1.0, 0.0, -1.414}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PrepareImage, FixedPointTablesMatchTheFloatingTables) {
  use_screen(101, 77);
  image_desc.fractal_type = T_MANDEL;
  image_desc.bailout = 16;  // not the 29-bit format
  prepare_image();
  const ImageState& s = image_state;
  ASSERT_EQ(s.integer_math, 1);
  ASSERT_EQ(program_calc().fixed.fixed_shift, 24);
  for (int row = 0; row < 77; row += 3)
    for (int col = 0; col < 101; col += 3) {
      // Table entries and per-pixel values are compared at the same position; 16777216 is 2^24,
      // the value of 1.0 with 24 fraction bits. The tolerance allows two fixed-point units per
      // column, 202 units or about 1.2e-5 in x, because the rounding error of a step adds up along
      // the row.
      thread_worker().pixel.col = col, thread_worker().pixel.row = row;
      EXPECT_NEAR(pixel_x_fixed(program_calc(), thread_worker()) / 16777216.0,
                  pixel_x(program_calc(), thread_worker()), 101 * 2.0 / 16777216.0);
      EXPECT_NEAR(pixel_y_fixed(program_calc(), thread_worker()) / 16777216.0,
                  pixel_y(program_calc(), thread_worker()), 77 * 2.0 / 16777216.0);
    }
  // The description's corners are now those of the fixed-point grid.
  EXPECT_EQ(image_desc.xmax, fixed_to_double(s.xmax_fixed, program_calc().fixed));
  EXPECT_EQ(image_desc.ymin, fixed_to_double(s.ymin_fixed, program_calc().fixed));
  // A fixed-point x is the sum of a column entry and a row entry. Indices 100 and 76 are the last
  // column and row of the 101 x 77 screen, and integers allow an exact comparison.
  EXPECT_EQ(s.xmax_fixed, s.lx0[100] + s.lx1[76]);
}

TEST_F(PrepareImage, DeepFixedPointZoomFallsBackToFloatingPoint) {
  use_screen(320, 200);
  image_desc.fractal_type = T_MANDEL;
  image_desc.bailout = 16;
  // 320 * 0.3 = 96 units for the whole width. The height below is scaled by 200 / 320 to 60 units,
  // again 0.3 per row. Steps that small round to zero, and neighbouring pixels would share one
  // point.
  double w = 320 * 0.3 / 16777216.0;  // under a third of a fixed-point unit per pixel
  set_corners(-0.75, -0.75 + w, 0.1, 0.1 + w * 200 / 320);
  prepare_image();
  EXPECT_TRUE(image_state.use_float);
  // The fallback is recorded in the description itself: prepare_image replaces the type by its
  // floating-point twin.
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL_FP);
  EXPECT_EQ(image_state.integer_math, 0);
  // The floating-point corners describe what is drawn: the last pixel reaches xmax.
  thread_worker().pixel.col = 319, thread_worker().pixel.row = 199;
  EXPECT_DOUBLE_EQ(pixel_x(program_calc(), thread_worker()), image_desc.xmax);
  EXPECT_DOUBLE_EQ(pixel_y(program_calc(), thread_worker()), image_desc.ymin);
  // The tolerance is about 5.7e-12 while one fixed-point unit is about 6e-8, so a corner moved by
  // a single unit would fail here.
  EXPECT_NEAR(image_desc.xmax, -0.75 + w, w * 1e-6);
}

TEST_F(PrepareImage, DeepFixedPointZoomWithoutTwinIsWidened) {
  // A fixed-point row whose twin is missing cannot move to floating point: the region grows
  // until the fixed-point grid can draw it.
  static const FractalTypeSpec rows[] = {row("fixedonly", 1, -1, NOSYM)};
  install_engine_types({rows, TEST_ESCAPE_ROUTINES, {}});
  use_screen(64, 64);
  // Type numbers index the installed table, so 0 now means the "fixedonly" row.
  image_desc.fractal_type = 0;
  // 12.8 units across 64 pixels. A step of one unit needs 63 units between the first and last
  // column, nearly five times as much, so the check for more than twice the width below is a loose
  // lower bound.
  double w = 64 * 0.2 / 16777216.0;
  set_corners(0.5, 0.5 + w, 0.5, 0.5 + w);
  prepare_image();
  EXPECT_EQ(image_state.integer_math, 1);
  EXPECT_GT(image_desc.xmax - image_desc.xmin, 2 * w);
  // The integer step must be at least one unit in size, or all columns would fall on the same x.
  EXPECT_NE(image_state.ldel_xx, 0);
}

TEST_F(PrepareImage, ZeroSizedRegionIsWidenedNotRejected) {
  image_desc.fractal_type = T_FLOAT_ONLY;
  set_corners(0.0, 0.0, -1.0, 1.0);
  prepare_image();
  EXPECT_LT(image_desc.xmin, image_desc.xmax);
  // A zero step would map all columns to one point and leave the inverse mapping without a finite
  // scale.
  EXPECT_NE(image_state.del_xx, 0);
  EXPECT_TRUE(std::isfinite(static_cast<double>(image_state.del_xx)));
}

TEST_F(PrepareImage, RegionBeyondTheLimitIsShrunkAndShifted) {
  image_desc.fractal_type = T_MANDEL;  // fixed point: limit 31.99 with 24 fraction bits
  image_desc.bailout = 16;
  // The x range lies wholly outside the limit, so shrinking alone is not enough: 200 units of
  // width must come down to at most 63.98 and also move towards the origin. The last check makes
  // sure that nearly the whole permitted width is kept.
  set_corners(100.0, 300.0, -1.0, 1.0);
  prepare_image();
  EXPECT_LE(image_desc.xmax, 31.99 + 1e-6);
  EXPECT_GE(image_desc.xmin, -31.99 - 1e-6);
  EXPECT_GT(image_desc.xmax - image_desc.xmin, 60.0);
}

// The 29-bit format is chosen only for the fixed-point Mandelbrot and Julia types when
// every condition holds.
struct ShiftCase {
  const char* what;
  int type;
  // Applied on top of the defaults and the common corners; null leaves them as they are. A plain
  // function pointer suffices because the lambdas capture nothing.
  void (*change)(ImageDescription&);
  int expected;
};
void PrintTo(const ShiftCase& c, std::ostream* os) {
  *os << c.what;
}

class FixedShift : public EngineTest, public ::testing::WithParamInterface<ShiftCase> {};

// A signed 32-bit number with 29 fraction bits reaches just under 4, one with 24 bits just under
// 128. The common corners stay inside -2 to 2, so a case that expects 24 bits for the Mandelbrot
// or Julia type gets them from its own change and not from the region.
TEST_P(FixedShift, Rule) {
  const ShiftCase& c = GetParam();
  image_desc.fractal_type = static_cast<int16_t>(c.type);
  set_corners(-1.9, 1.9, -1.4, 1.4);
  if (c.change != nullptr) c.change(image_desc);
  prepare_image();
  EXPECT_EQ(program_calc().fixed.fixed_shift, c.expected);
  // fixed_one is 1.0 in the chosen format and must follow the shift: 536870912 for 29 bits,
  // 16777216 for 24.
  EXPECT_EQ(program_calc().fixed.fixed_one, 1 << c.expected);
}

// Several cases sit on both sides of a condition: bailout 4 keeps 29 bits and 5 does not, a Julia
// parameter of 0.3 keeps them and 3 does not, outside = 5 keeps them and OUTSIDE_REAL does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixedShift,
    ::testing::Values(
        ShiftCase{"mandel_defaults", T_MANDEL, nullptr, 29},
        ShiftCase{"julia_p1_small", T_JULIA, [](ImageDescription& d) { d.params[0] = 0.3; }, 29},
        ShiftCase{"julia_p1_3", T_JULIA, [](ImageDescription& d) { d.params[0] = 3; }, 24},
        ShiftCase{"p2_minus_2", T_MANDEL, [](ImageDescription& d) { d.params[1] = -2; }, 24},
        ShiftCase{"bailout_5", T_MANDEL, [](ImageDescription& d) { d.bailout = 5; }, 24},
        ShiftCase{"bailout_4", T_MANDEL, [](ImageDescription& d) { d.bailout = 4; }, 29},
        ShiftCase{"biomorph", T_MANDEL, [](ImageDescription& d) { d.biomorph = 3; }, 24},
        ShiftCase{"inversion", T_MANDEL,
                  [](ImageDescription& d) { d.invert = 1, d.inversion[0] = 1; }, 24},
        ShiftCase{"outside_real", T_MANDEL, [](ImageDescription& d) { d.outside = OUTSIDE_REAL; },
                  24},
        ShiftCase{"outside_atan", T_MANDEL, [](ImageDescription& d) { d.outside = OUTSIDE_ATAN; },
                  24},
        ShiftCase{"outside_fixed_colour", T_MANDEL, [](ImageDescription& d) { d.outside = 5; }, 29},
        ShiftCase{"proximity_3", T_MANDEL, [](ImageDescription& d) { d.proximity = 3; }, 24},
        ShiftCase{"bailout_test_real", T_MANDEL,
                  [](ImageDescription& d) { d.bailout_test = BAILOUT_REAL; }, 24},
        ShiftCase{"other_fixed_type", T_FIXED16, nullptr, 16},
        ShiftCase{"twin_of_16_bit_row", T_FIXED16_FP, [](ImageDescription& d) { d.float_flag = 1; },
                  16},
        ShiftCase{"float_row_without_twin", T_FLOAT_ONLY, nullptr, 16},
        ShiftCase{"float_twin_of_mandel", T_MANDEL_FP,
                  [](ImageDescription& d) { d.float_flag = 1; }, 24}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PrepareImage, DebugValue1234KeepsTwentyFourBits) {
  image_desc.fractal_type = T_MANDEL;
  set_corners(-1.9, 1.9, -1.4, 1.4);
  // These are the settings of "mandel_defaults", which gives 29 bits, so the debug value alone
  // makes the difference.
  run_settings.debug_flag = 1234;
  prepare_image();
  EXPECT_EQ(program_calc().fixed.fixed_shift, 24);
}

// prepare_image writes the type it settles on back into image_desc, so each call here starts from
// the result of the one before. Clearing float_flag must therefore lead back from the twin to the
// fixed-point row.
TEST_F(PrepareImage, ArithmeticFollowsTheFloatFlagAndResumeKeepsIt) {
  image_desc.fractal_type = T_MANDEL;
  image_desc.float_flag = 1;
  prepare_image();
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL_FP);
  image_desc.float_flag = 0;
  prepare_image();
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL);
  // A resumed fixed-point image stays fixed point although floating point was switched on.
  scan_state.calc_state = CALC_RESUMABLE;
  image_desc.float_flag = 1;
  prepare_image();
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL);
  EXPECT_FALSE(image_state.use_float);
}

TEST_F(PrepareImage, DistanceEstimatorForcesFloatingPoint) {
  image_desc.fractal_type = T_MANDEL;
  image_desc.dist_est = 1;
  prepare_image();
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL_FP);
  // Continuous potential switches the distance estimator off (with 64 colours or more).
  image_desc.fractal_type = T_MANDEL;
  // dist_est is still 1 in the description; potential only clears the derived dist_est_active, and
  // with it the reason to leave fixed point.
  image_desc.pot_params[0] = 255;
  prepare_image();
  EXPECT_TRUE(image_state.potential_active);
  EXPECT_EQ(image_state.dist_est_active, 0);
  EXPECT_EQ(image_desc.fractal_type, T_MANDEL);
}

TEST_F(PrepareImage, EscapeLimitRule) {
  struct Case {
    int type;
    // A bailout of 0 asks for the type's default, and a biomorph of -1 means none.
    int32_t bailout;
    int16_t biomorph;
    double pot_radius;
    double expected;
  } cases[] = {
      {T_FLOAT_ONLY, 0, -1, 0, 4},        // the type's default
      {T_FLOAT_ONLY, 1000, -1, 0, 1000},  // the user's bailout
      {T_MANDEL, 1000, -1, 0, 127},       // limited in fixed point
      {T_FLOAT_ONLY, 0, 5, 0, 100},       // biomorph
      {T_FLOAT_ONLY, 50, -1, 900, 900},   // potential radius wins
  };
  for (const Case& c : cases) {
    // prepare_image can change the description, and values from the previous case would otherwise
    // leak into this one.
    reset_image_description();
    image_desc.fractal_type = static_cast<int16_t>(c.type);
    image_desc.bailout = c.bailout;
    image_desc.biomorph = c.biomorph;
    // A radius of 0 stands for a case without potential; otherwise both values are set, since
    // pot_params[0] is what switches potential on.
    if (c.pot_radius != 0) image_desc.pot_params[0] = 255, image_desc.pot_params[2] = c.pot_radius;
    prepare_image();
    EXPECT_EQ(image_state.escape_limit, c.expected) << "bailout " << c.bailout;
  }
}

// Reversed corners are put in order and the third corner is discarded: (0.5, 0.25) becomes exactly
// (xmin, ymin), which leaves no skew or rotation.
TEST_F(PrepareImage, UnrotatableTypeGetsOrderedCorners) {
  image_desc.fractal_type = T_NO_ROTATE;
  image_desc.xmin = 1, image_desc.xmax = -1, image_desc.ymin = 2, image_desc.ymax = -2;
  image_desc.x3rd = 0.5, image_desc.y3rd = 0.25;
  prepare_image();
  EXPECT_LT(image_desc.xmin, image_desc.xmax);
  EXPECT_LT(image_desc.ymin, image_desc.ymax);
  EXPECT_EQ(image_desc.x3rd, image_desc.xmin);
  EXPECT_EQ(image_desc.y3rd, image_desc.ymin);
}

TEST_F(PrepareImage, MinDelta) {
  // 201 columns make 200 steps, so 4 / 200 = 0.02, and 101 rows give 2 / 100 = 0.02 as well.
  use_screen(201, 101);
  image_desc.fractal_type = T_FLOAT_ONLY;
  set_corners(-2, 2, -1, 1);
  prepare_image();
  EXPECT_DOUBLE_EQ(image_state.min_delta, 0.02);
}

// Runs the mapping forwards and then back through the plot_m factors, on an upright, a skewed and
// a rotated region. Upright, pixel (50, 30) lies at offset (1.0, -0.6) from the top left, so
// plot_mx1 must be 50 and plot_my1 -50, with both cross factors zero.
TEST_F(PrepareImage, InverseMappingTakesPlanePointsBackToTheirPixels) {
  struct Region {
    double xmin, xmax, ymin, ymax, x3rd, y3rd;
  } regions[] = {{-2, 2, -1, 1, -2, -1}, {-2, 2, -1, 1, -1.5, -1}, {-1, 1, -1, 1, 0, -1.4}};
  for (const Region& g : regions) {
    use_screen(201, 101);
    image_desc.fractal_type = T_FLOAT_ONLY;
    image_desc.xmin = g.xmin, image_desc.xmax = g.xmax, image_desc.ymin = g.ymin;
    image_desc.ymax = g.ymax, image_desc.x3rd = g.x3rd, image_desc.y3rd = g.y3rd;
    prepare_image();
    const ImageState& s = image_state;
    const int pixels[][2] = {{0, 0}, {50, 30}, {200, 100}, {17, 99}};
    for (const auto& p : pixels) {
      thread_worker().pixel.col = p[0], thread_worker().pixel.row = p[1];
      // The offsets start from the top left pixel, using the corners as prepare_image left them.
      double x = pixel_x(program_calc(), thread_worker()) - image_desc.xmin,
             y = pixel_y(program_calc(), thread_worker()) - image_desc.ymax;
      // x3rd differs in all three regions, so it identifies the failing one.
      EXPECT_NEAR(x * s.plot_mx1 - y * s.plot_mx2, p[0], 1e-9) << g.x3rd;
      EXPECT_NEAR(y * s.plot_my1 - x * s.plot_my2, p[1], 1e-9) << g.x3rd;
    }
  }
}

// Builds two records separately to show that equal content is enough, then varies one input at a
// time. Each change to the description or palette is undone before the next, so every mismatch has
// a single cause.
TEST_F(PrepareImage, HistoryRecordsCompareByContent) {
  Palette palette{};
  HistoryRecord a = make_history_record(image_desc, 1, palette, "kaleidon.frm", "mandel");
  HistoryRecord b = make_history_record(image_desc, 1, palette, "kaleidon.frm", "mandel");
  EXPECT_TRUE(same_image(a, b));
  image_desc.max_iter = 151;
  EXPECT_FALSE(
      same_image(a, make_history_record(image_desc, 1, palette, "kaleidon.frm", "mandel")));
  image_desc.max_iter = 150;
  palette[5] = 9;
  EXPECT_FALSE(
      same_image(a, make_history_record(image_desc, 1, palette, "kaleidon.frm", "mandel")));
  palette[5] = 0;
  EXPECT_FALSE(same_image(a, make_history_record(image_desc, 1, palette, "kaleidon.frm", "julia")));
  EXPECT_FALSE(
      same_image(a, make_history_record(image_desc, -1, palette, "kaleidon.frm", "mandel")));
}

TEST_F(PrepareImage, ResetsRestoreTheDefaults) {
  image_desc.max_iter = 9999;
  image_desc.ranges = {1, 2, 3};
  image_desc.trig_index[0] = 7;
  run_settings.batch = 1;
  run_settings.debug_flag = 3800;
  reset_startup_settings(startup_settings, wall_seconds(), temp_directory());
  reset_run_settings();
  reset_image_description();
  EXPECT_EQ(image_desc.max_iter, 150);
  EXPECT_TRUE(image_desc.ranges.empty());
  EXPECT_EQ(image_desc.trig_index[0], FN_SIN);
  // The default seed is held in startup_settings, so it is compared with that field and not with a
  // literal, and the startup settings are reset before the description.
  EXPECT_EQ(image_desc.rseed, startup_settings.default_rseed);
  EXPECT_EQ(run_settings.batch, 0);
  EXPECT_EQ(run_settings.debug_flag, 0);
  EXPECT_STREQ(run_settings.save_name.data(), "kalei001");
}

}  // namespace
}  // namespace kal::test

namespace kal::test {
namespace {

// The built-in type table as the engine uses it.
class BuiltinTypes : public EngineTest {
 public:
  void SetUp() override {
    EngineTest::SetUp();
    // An empty set selects the built-in table. It is installed after the base set-up so that this
    // choice is the one that stands.
    install_engine_types({});
  }
};

TEST_F(BuiltinTypes, DefaultImageIsFixedPointMandelWithTwentyNineBits) {
  prepare_image();
  EXPECT_TRUE(type_named(image_desc.fractal_type, "mandel"));
  EXPECT_EQ(image_state.integer_math, 1);
  EXPECT_EQ(program_calc().fixed.fixed_shift, 29);
  EXPECT_EQ(image_state.escape_limit, 4);
}

TEST_F(BuiltinTypes, JuliaParameterDecidesTheFixedPointFormat) {
  image_desc.fractal_type = 1;  // julia
  set_corners(-2, 2, -1.5, 1.5);
  image_desc.params[0] = 0.3;
  prepare_image();
  EXPECT_EQ(program_calc().fixed.fixed_shift, 29);
  // The format is chosen afresh on each prepare_image call, so changing the parameter alone moves
  // the same description from 29 to 24 bits.
  image_desc.params[0] = 3;
  prepare_image();
  EXPECT_EQ(program_calc().fixed.fixed_shift, 24);
}

TEST_F(BuiltinTypes, SixteenBitRowsKeepSixteenBitsInBothArithmetics) {
  // The row is looked up by name so that the test does not depend on its place in the table; -1
  // remains if the name is absent and stops the test before it is used as a type.
  int sqr_fn = -1;
  for (int i = 0; i < static_cast<int>(engine_types().size()); ++i)
    if (type_named(i, "sqr(fn)")) sqr_fn = i;
  ASSERT_GE(sqr_fn, 0);
  image_desc.fractal_type = static_cast<int16_t>(sqr_fn);
  prepare_image();
  EXPECT_EQ(program_calc().fixed.fixed_shift, 16);
  image_desc.float_flag = 1;
  prepare_image();
  // The twin's name is the fixed-point name with a leading asterisk. Its 16 bits carry over
  // although the arithmetic is now floating point.
  EXPECT_TRUE(type_named(image_desc.fractal_type, "*sqr(fn)"));
  EXPECT_EQ(program_calc().fixed.fixed_shift, 16);
}

// The handler is a plain function without context, so the text travels through this variable.
// Assigning to a string copies it, and the view need not outlive the call.
std::string seen_message;
int keep_message(int, std::string_view text) {
  seen_message = text;
  return 0;
}

TEST_F(BuiltinTypes, TypeNotBuiltYetSaysSoAndDrawsNothing) {
  MessageHandler old = set_message_handler(keep_message);
  for (int i = 0; i < static_cast<int>(engine_types().size()); ++i)
    if (type_named(i, "lyapunov")) image_desc.fractal_type = static_cast<int16_t>(i);
  // If the lookup found nothing, the default type would still be set and the test would draw a
  // normal image.
  ASSERT_TRUE(type_named(image_desc.fractal_type, "lyapunov"));
  prepare_image();
  EXPECT_EQ(calculate_image(), -1);
  // Restored before the checks, so that later messages reach the previous handler again.
  set_message_handler(old);
  EXPECT_NE(seen_message.find("not available yet"), std::string::npos) << seen_message;
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  for (uint8_t v : display().frame()) ASSERT_EQ(v, 0);
}

}  // namespace
}  // namespace kal::test

// The bailout tests in both arithmetics, the orbit steps' guards and the set-ups' choices of
// parameters, steps and symmetry, checked on single steps with hand-worked values.
#include <gtest/gtest.h>

#include <cmath>

#include "core/function_table.h"
#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/orbit_constants.h"
#include "core/orbit_state.h"
#include "core/pixel_worker.h"
#include "engine/calc.h"
#include "types/bailout.h"
#include "types/escape_time.h"
#include "types/fractal_types.h"
#include "types/type_hooks.h"

namespace kal {
namespace {

// The image's fixed-point scale, handed to the worker as the calculation driver does.
void set_fixed_shift(int16_t shift) {
  set_fixed_point_constants(program_calc().fixed, shift);
  thread_worker().math.fixed = program_calc().fixed;
}

// The arithmetic of the worker the steps run on.
Arith& math() {
  return thread_worker().math;
}

class OrbitSteps : public ::testing::Test {
 public:
  void SetUp() override {
    reset_image_description();
    reset_run_settings();
    image_state = ImageState{};
    scan_state = ScanState{};
    set_fixed_shift(24);
    image_state.escape_limit = 4;
    image_state.escape_limit_fixed = 4 << 24;
    thread_worker().orbit = OrbitState{};
    thread_worker().orbit.escape_limit = 4;
    orbit_constants.bailout_test = BAILOUT_MOD;
    escape_state.escape_limit = 4;
    math().overflow = 0;
    bind_functions(function_slots, image_desc.trig_index, -1);
  }
  static int32_t fx(double v) { return static_cast<int32_t>(v * (1 << 24)); }
  static int float_test_at(double x, double y) {
    thread_worker().orbit.orbit_new = {x, y};
    return float_bailout_test(program_calc(), thread_worker());
  }
  static int fixed_test_at(int32_t x, int32_t y) {
    thread_worker().orbit.orbit_new_fixed = {x, y};
    return fixed_bailout_test(program_calc(), thread_worker());
  }
  // Runs a row's set-up as the driver would: hooks and symmetry from the row first.
  static void run_setup(int type) {
    image_desc.fractal_type = static_cast<int16_t>(type);
    const FractalTypeSpec& r = fractal_types[type];
    image_state.integer_math = r.fixed_point;
    program_calc().hooks.orbit_step = r.orbit_step;
    program_calc().hooks.per_pixel_init = r.per_pixel_init;
    program_calc().hooks.pixel_routine = r.pixel_routine;
    program_calc().hooks.symmetry = r.symmetry;
    r.per_image_setup(program_calc());
  }
};

TEST_F(OrbitSteps, SevenBailoutTestsInBothArithmetics) {
  struct Case {
    BailoutTest test;
    double x, y;
    int escaped;
  };
  // Limit 4: (1.9, 0.5) has |z|^2 = 3.86, x^2 = 3.61, (|x|+|y|)^2 = 5.76, (x+y)^2 = 5.76.
  // (1.5, -1.5): x^2 = y^2 = 2.25, |z|^2 = 4.5, (x+y)^2 = 0.
  const Case cases[] = {
      {BAILOUT_MOD, 1.9, 0.5, 0},   {BAILOUT_MOD, 1.5, -1.5, 1}, {BAILOUT_REAL, 1.9, 0.5, 0},
      {BAILOUT_REAL, 2.1, 0, 1},    {BAILOUT_IMAG, 2.1, 0, 0},   {BAILOUT_IMAG, 0, -2.1, 1},
      {BAILOUT_OR, 0.1, 2.1, 1},    {BAILOUT_OR, 1.5, -1.5, 0},  {BAILOUT_AND, 3, 1, 0},
      {BAILOUT_AND, 2.1, -2.1, 1},  {BAILOUT_MANH, 1.9, 0.5, 1}, {BAILOUT_MANH, 1, 0.5, 0},
      {BAILOUT_MANR, 1.5, -1.5, 0}, {BAILOUT_MANR, 1.9, 0.5, 1},
  };
  for (const Case& c : cases) {
    orbit_constants.bailout_test = c.test;
    thread_worker().orbit.orbit_old = {7, 7};
    EXPECT_EQ(float_test_at(c.x, c.y), c.escaped) << c.test << " " << c.x << "," << c.y;
    EXPECT_EQ(thread_worker().orbit.orbit_old.x, c.escaped ? 7 : c.x) << "escape leaves orbit_old";
    EXPECT_DOUBLE_EQ(thread_worker().orbit.magnitude, c.x * c.x + c.y * c.y);
    thread_worker().orbit.orbit_old_fixed = {5, 5};
    EXPECT_EQ(fixed_test_at(fx(c.x), fx(c.y)), c.escaped) << "fixed " << c.test;
    if (!c.escaped) {
      EXPECT_EQ(thread_worker().orbit.orbit_old_fixed.x, fx(c.x));
    }
  }
}

TEST_F(OrbitSteps, AndTestNeverEscapesWhileOnePartStaysSmall) {
  orbit_constants.bailout_test = BAILOUT_AND;
  EXPECT_EQ(float_test_at(1e150, 0.5), 0);
  EXPECT_EQ(fixed_test_at(fx(100), fx(0.5)), 0);
}

TEST_F(OrbitSteps, FixedPointOverflowAlwaysEscapes) {
  // x^2 overflows: 0x7FFFFFFF, which reaches the limit.
  EXPECT_EQ(fixed_test_at(fx(100), 0), 1);
  EXPECT_EQ(thread_worker().orbit.temp_sqr_x_fixed, FIXED_OVERFLOW);
  EXPECT_EQ(math().overflow, 1);
  // Two squares just below the limit whose sum wraps negative.
  math().overflow = 0;
  image_state.escape_limit_fixed = INT32_MAX;
  EXPECT_EQ(fixed_test_at(fx(8), fx(8)), 1);  // 2^30 + 2^30
  EXPECT_LT(thread_worker().orbit.magnitude_fixed, 0);
  // manh: |x| + |y| beyond 32 bits sets the flag.
  math().overflow = 0;
  orbit_constants.bailout_test = BAILOUT_MANH;
  EXPECT_EQ(fixed_test_at(0x7FFFFFFF, 0x7FFFFFFF), 1);
  EXPECT_EQ(math().overflow, 1);
}

TEST_F(OrbitSteps, NanCountsAsEscaped) {
  EXPECT_EQ(float_test_at(std::nan(""), 0), 1);
  EXPECT_EQ(float_test_at(INFINITY, 0), 1);
}

TEST_F(OrbitSteps, QuadraticStepFromTheStoredSquares) {
  thread_worker().orbit.orbit_old = {0.5, 0.25};
  thread_worker().orbit.temp_sqr_x = 0.25;
  thread_worker().orbit.temp_sqr_y = 0.0625;
  thread_worker().orbit.c = {-0.1, 0.2};
  EXPECT_EQ(quadratic_step(program_calc(), thread_worker()), 0);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.x, 0.25 - 0.0625 - 0.1);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.y, 2 * 0.5 * 0.25 + 0.2);
  thread_worker().orbit.orbit_old_fixed = {fx(0.5), fx(0.25)};
  thread_worker().orbit.temp_sqr_x_fixed = fx(0.25);
  thread_worker().orbit.temp_sqr_y_fixed = fx(0.0625);
  thread_worker().orbit.c_fixed = {fx(-0.125), fx(0.25)};
  EXPECT_EQ(quadratic_step_fixed(program_calc(), thread_worker()), 0);
  EXPECT_EQ(thread_worker().orbit.orbit_new_fixed.x, fx(0.0625));
  EXPECT_EQ(thread_worker().orbit.orbit_new_fixed.y, fx(0.5));
}

TEST_F(OrbitSteps, Mandel4EscapesAfterTheFirstSquaring) {
  thread_worker().orbit.orbit_old = {1.5, 1};
  thread_worker().orbit.temp_sqr_x = 2.25;
  thread_worker().orbit.temp_sqr_y = 1;
  thread_worker().orbit.c = {100, 100};  // would change the result if the second half ran
  EXPECT_EQ(mandel4_step(program_calc(), thread_worker()), 1);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.x, 1.25);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.y, 3);
}

TEST_F(OrbitSteps, GuardsOfTheFunctionSteps) {
  // *sqr(1/fn) with fn1 = zero: w = 1e10 + 1e10 i escapes at once.
  select_function(image_desc.trig_index, 0, "zero");
  bind_functions(function_slots, image_desc.trig_index, 0);
  thread_worker().orbit.orbit_old = {0.3, 0.2};
  EXPECT_EQ(sqr_inv_fn_step(program_calc(), thread_worker()), 1);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.y, 2e20);
  // The fixed-point form reports overflow instead.
  set_fixed_shift(16);
  thread_worker().orbit.orbit_old_fixed = {19660, 13107};
  EXPECT_EQ(sqr_inv_fn_step_fixed(program_calc(), thread_worker()), 1);
  EXPECT_EQ(math().overflow, 1);
  math().overflow = 0;
  // manfn+exp: |y| = 9 escapes at once in fixed point; the floating-point twin computes it.
  select_function(image_desc.trig_index, 0, "sin");
  bind_functions(function_slots, image_desc.trig_index, 0);
  image_state.escape_limit_fixed = 4 << 16;
  thread_worker().orbit.orbit_old_fixed = {0, 9 << 16};
  thread_worker().orbit.c_fixed = {0, 0};
  thread_worker().orbit.orbit_new_fixed = {123, 456};
  EXPECT_EQ(fn_plus_exp_step_fixed(program_calc(), thread_worker()), 1);
  EXPECT_EQ(thread_worker().orbit.orbit_new_fixed.x, 123) << "no step was taken";
  thread_worker().orbit.orbit_old = {0, 9};
  thread_worker().orbit.c = {0, 0};
  fn_plus_exp_step(program_calc(), thread_worker());
  EXPECT_NE(thread_worker().orbit.orbit_new.y, 0);
}

TEST_F(OrbitSteps, RootAndCircleStepsStopWithoutDividing) {
  // magnet1m at c = 2 - 2 z(0): the bottom 2z + c - 2 is zero.
  thread_worker().orbit.orbit_old = {0.25, 0.5};
  thread_worker().orbit.temp_sqr_x = 0.0625;
  thread_worker().orbit.temp_sqr_y = 0.25;
  thread_worker().orbit.c = {1.5, -1};
  thread_worker().orbit.orbit_new = {42, 42};
  EXPECT_EQ(magnet1_step(program_calc(), thread_worker()), 1);
  EXPECT_EQ(thread_worker().orbit.orbit_new.x, 42);
  // *unity on the unit circle stops at once.
  image_state.min_delta = 0.01;
  thread_worker().orbit.orbit_old = {0.6, 0.8};
  EXPECT_EQ(unity_step(program_calc(), thread_worker()), 1);
  thread_worker().orbit.orbit_old = {0.5, 0.5};
  EXPECT_EQ(unity_step(program_calc(), thread_worker()), 0);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.y, 1.5 * 0.5);
  EXPECT_DOUBLE_EQ(thread_worker().orbit.orbit_new.x, 1.5 * 1.5 * 0.5);
}

TEST_F(OrbitSteps, LambdafnExpStopsForLargeImaginaryParts) {
  thread_worker().orbit.orbit_old = {0, 1e8};
  thread_worker().orbit.c = {1, 0.4};
  thread_worker().orbit.orbit_new = {5, 5};
  EXPECT_EQ(lambdafn_step(program_calc(), thread_worker()), 1);  // the general step's fn_limit test
  image_desc.trig_index[0] = FN_EXP;
  bind_functions(function_slots, image_desc.trig_index, -1);
  run_setup(TYPE_LAMBDAFN_FP);
  EXPECT_EQ(program_calc().hooks.symmetry, NOSYM);
  thread_worker().orbit.orbit_old = {0, 1e8};
  thread_worker().orbit.orbit_new = {5, 5};
  EXPECT_EQ(program_calc().hooks.orbit_step(program_calc(), thread_worker()), 1);
  EXPECT_EQ(thread_worker().orbit.orbit_new.x, 5);
}

TEST_F(OrbitSteps, FnZsqrFallsBackToFloatingPoint) {
  set_fixed_shift(16);
  image_state.escape_limit_fixed = 64 << 16;
  thread_worker().orbit.escape_limit = 64;
  // z = 2.5: z^2 = 6.25 is above 4, so the step is taken in floating point: sin(6.25).
  thread_worker().orbit.orbit_old_fixed = {5 << 15, 0};
  thread_worker().orbit.temp_sqr_x_fixed = 409600;
  thread_worker().orbit.temp_sqr_y_fixed = 0;
  image_desc.image_release = 2000;
  EXPECT_EQ(fn_zsqr_step_fixed(program_calc(), thread_worker()), 0);
  EXPECT_EQ(thread_worker().orbit.orbit_new_fixed.x, static_cast<int32_t>(std::sin(6.25) * 65536));
  EXPECT_EQ(math().overflow, 0);
  // Images of release 1900 and older apply the fixed-point sine without the guard.
  image_desc.image_release = 1900;
  thread_worker().orbit.orbit_old_fixed = {5 << 15, 0};
  thread_worker().orbit.temp_sqr_x_fixed = 409600;
  thread_worker().orbit.temp_sqr_y_fixed = 0;
  EXPECT_EQ(fn_zsqr_step_fixed(program_calc(), thread_worker()), 0);
  EXPECT_NEAR(thread_worker().orbit.orbit_new_fixed.x / 65536.0, std::sin(6.25), 0.002);
}

TEST_F(OrbitSteps, SetUpsAdjustParametersStepsAndSymmetry) {
  // veldsmandel with p3 = 0: p3 becomes 1 and the exponent is odd.
  image_desc.params[2] = 0;
  run_setup(TYPE_VELDSMANDEL_FP);
  EXPECT_EQ(image_desc.params[2], 1);
  EXPECT_EQ(program_calc().hooks.symmetry, XAXIS_NOPARM);
  // manzpower with p3 = 2.5: the complex-power step; fixed point gives up symmetry.
  image_desc.params[2] = 2.5;
  run_setup(TYPE_MANZPOWER);
  EXPECT_EQ(program_calc().hooks.symmetry, NOSYM);
  EXPECT_NE(program_calc().hooks.orbit_step, zpower_step_fixed);
  run_setup(TYPE_MANZPOWER_FP);
  EXPECT_EQ(program_calc().hooks.symmetry, XAXIS_NOIMAG);
  EXPECT_NE(program_calc().hooks.orbit_step, zpower_step);
  image_desc.params[2] = 3;
  run_setup(TYPE_MANZPOWER_FP);
  EXPECT_EQ(program_calc().hooks.orbit_step, zpower_step);
  EXPECT_EQ(program_calc().hooks.symmetry, XYAXIS_NOPARM);
  // fn+fn: sin and sinh with real coefficients mirror both axes; p2 != 0 none.
  image_desc.params[0] = 1;
  image_desc.params[1] = 0;
  image_desc.params[2] = 1;
  image_desc.params[3] = 0;
  image_desc.trig_index[0] = FN_SIN;
  image_desc.trig_index[1] = FN_SINH;
  run_setup(TYPE_FN_PLUS_FN_FP);
  EXPECT_EQ(program_calc().hooks.symmetry, XYAXIS);
  image_desc.params[1] = 0.5;
  run_setup(TYPE_FN_PLUS_FN_FP);
  EXPECT_EQ(program_calc().hooks.symmetry, NOSYM);
  // newtbasin with p1 = 1 runs at degree 3 with three roots of unity.
  image_desc.params[0] = 1;
  image_desc.params[1] = 0;
  run_setup(TYPE_NEWTBASIN);
  EXPECT_EQ(orbit_constants.degree, 3);
  EXPECT_EQ(orbit_constants.roots.size(), 3u);
  EXPECT_EQ(image_desc.fractal_type, TYPE_NEWTBASIN_FP);
  EXPECT_EQ(image_state.basin_count, 3);
  EXPECT_NEAR(orbit_constants.newton_threshold, 0.9424777960769379 / 3, 1e-15);
  // phoenix with p3 = 1.7: degree 0, and p3 shows 0.
  image_desc.params[2] = 1.7;
  run_setup(TYPE_PHOENIX_FP);
  EXPECT_EQ(image_desc.params[2], 0);
  EXPECT_EQ(orbit_constants.phoenix_degree, 0);
  // spider turns periodicity 1 into 4; halley writes its order back and picks its row.
  image_state.periodicity_active = 1;
  run_setup(TYPE_SPIDER_FP);
  EXPECT_EQ(image_state.periodicity_active, 4);
  image_desc.params[0] = 1.5;
  image_desc.float_flag = 1;
  run_setup(TYPE_HALLEY);
  EXPECT_EQ(image_desc.params[0], 2);
  EXPECT_EQ(image_desc.fractal_type, TYPE_HALLEY_FP);
  EXPECT_EQ(program_calc().hooks.symmetry, XYAXIS);
  EXPECT_EQ(image_state.periodicity_active, 0);
}

TEST_F(OrbitSteps, InvertedFixedPointPixelFarAwayIsClamped) {
  image_state.use_grid = false;
  image_desc.xmin = 0.001;
  image_desc.ymax = 0;
  image_state.del_xx = image_state.del_yy = image_state.del_xx2 = image_state.del_yy2 = 0;
  image_desc.invert = 3;
  image_desc.inversion[0] = 1;
  image_desc.inversion[1] = 0;
  image_desc.inversion[2] = 0;
  thread_worker().pixel.col = thread_worker().pixel.row = 0;
  orbit_constants.param1_fixed = {0, 0};
  struct Case {
    int16_t shift;
    double to;
  };
  for (const Case& c : {Case{24, 8}, Case{29, 2}}) {
    set_fixed_shift(c.shift);
    mandel_pixel_init_fixed(program_calc(), thread_worker());
    EXPECT_EQ(thread_worker().orbit.pixel_value_fixed.x,
              static_cast<int32_t>(c.to * math().fixed.fixed_one_double));
    EXPECT_EQ(thread_worker().orbit.pixel_value_fixed.y,
              static_cast<int32_t>(c.to * math().fixed.fixed_one_double));
  }
  // The floating-point pixel is the true inverted point, 1/0.001 = 1000.
  mandel_pixel_init(program_calc(), thread_worker());
  EXPECT_NEAR(thread_worker().orbit.pixel_value.x, 1000, 1e-9);
}

}  // namespace
}  // namespace kal

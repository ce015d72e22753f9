// The calculation driver: symmetry, the one- and two-pass scans, interruption and resume,
// the work list, types that draw by themselves, timing and the show-dot marker.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/messages.h"
#include "engine/prepare_image.h"
#include "engine_fixture.h"

namespace kal::test {
namespace {

using Driver = EngineTest;

// One probe call is made per computed pixel, so a 257 x 257 image without symmetry costs 66049
// calls. Tests compare probe.calls with this number to tell whether pixels were mirrored or
// skipped.
constexpr long FULL = 257 * 257;

// Regions on a 257 x 257 image whose pixel coordinates are exact binary fractions, so that
// mirrored pixels have exactly mirrored coordinates.
void centred_region() {
  // There are 256 steps across a width of 4, so one pixel is exactly 1/64. Both axes fall on
  // pixels: row 128 has y = 2 - 128/64 = 0, and column 128 has x = 0.
  EngineTest::set_corners(-2, 2, -2, 2);
}
void axis_in_lower_half() {
  // The top row has y = 200/64, so y = 0 falls on row 200. The 56 rows below it can be mirrored
  // from the rows above it.
  EngineTest::set_corners(-2, 2, -56 / 64.0, 200 / 64.0);
}
void axis_in_upper_half() {
  // Here y = 0 falls on row 56. Rows 0 to 55 mirror into 57 to 112, while rows 113 to 256 have no
  // partner and must be computed, which gives 57 + 144 = 201 computed rows.
  EngineTest::set_corners(-2, 2, -200 / 64.0, 56 / 64.0);
}
void no_axes() {
  // Both coordinates stay positive over the whole image, so neither axis crosses it.
  EngineTest::set_corners(0.5, 4.5, 0.25, 4.25);
}

struct SymmetryCase {
  const char* what;
  int type;
  int16_t override_code;  // 999: the type's own code
  Shape shape;
  void (*region)();
  double params0;
  // The test checks this as an upper bound, not an exact count, and adds one row of slack in
  // two-pass mode.
  long max_calls;  // the symmetric run computes at most this many pixels
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in
// failures instead of its raw bytes. It has to stay in the same namespace as SymmetryCase.
void PrintTo(const SymmetryCase& c, std::ostream* os) {
  *os << c.what;
}

class SymmetryCodes : public Driver, public ::testing::WithParamInterface<SymmetryCase> {};

// Each case is drawn twice in each scan mode: first with symmetry switched off as the reference,
// then with the case's own code. The frames must match, and the second run must stay within the
// case's pixel limit.
TEST_P(SymmetryCodes, SymmetricImageEqualsTheFullImageWithFewerPixels) {
  const SymmetryCase& c = GetParam();
  for (char mode : {'1', '2'}) {
    image_desc.scan_mode = mode;
    image_desc.fractal_type = static_cast<int16_t>(c.type);
    image_desc.params[0] = c.params0;
    probe.shape = c.shape;
    // 201/64 is 3.140625, close to π but exactly 201 pixels wide at 1/64 per pixel. Columns 201
    // apart therefore get identical values, with no rounding difference to spoil the comparison.
    probe.period = 201 / 64.0;  // the pixel period of π symmetry on these regions
    c.region();
    image_desc.symmetry_override = 0;
    probe.calls = 0;
    auto full = compute();
    // This stops the test if the reference run used symmetry itself, since comparing two mirrored
    // images would prove nothing.
    ASSERT_EQ(probe.calls, FULL);
    // Type and region are set again so that the second run starts from the same inputs, whatever
    // the first run left in them.
    image_desc.fractal_type = static_cast<int16_t>(c.type);
    image_desc.symmetry_override = c.override_code;
    c.region();
    probe.calls = 0;
    auto symmetric = compute();
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_TRUE(full == symmetric) << c.what << " in mode " << mode;
    // In two-pass mode a region that starts on an odd row computes that row in both passes.
    long slack = mode == '2' ? 257 : 0;
    EXPECT_LE(probe.calls, c.max_calls + slack) << c.what << " in mode " << mode;
  }
}

// The limits follow from the axis positions. An axis on row 128 leaves rows 0 to 128, so 129 * 257
// pixels; two axes leave a quarter of 129 * 129; the periodic case leaves 201 columns of 257 rows.
// The final lambda turns the case name into the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, SymmetryCodes,
    ::testing::Values(
        SymmetryCase{"x_axis_noparm", T_MANDEL_FP, 999, Shape::XMirror, centred_region, 0,
                     129 * 257},
        SymmetryCase{"x_axis_noparm_with_parameter", T_MANDEL_FP, 999, Shape::XMirror,
                     centred_region, 0.25, FULL},
        SymmetryCase{"x_axis_in_lower_half", T_MANDEL_FP, 999, Shape::XMirror, axis_in_lower_half,
                     0, FULL - 56 * 257},
        SymmetryCase{"x_axis_in_upper_half", T_MANDEL_FP, 999, Shape::XMirror, axis_in_upper_half,
                     0, FULL - 56 * 257},
        SymmetryCase{"y_axis", T_FLOAT_ONLY, 2, Shape::YMirror, centred_region, 0, 129 * 257},
        SymmetryCase{"both_axes", T_FLOAT_ONLY, 999, Shape::BothMirrors, centred_region, 0,
                     129 * 129},
        SymmetryCase{"origin", T_JULIA_FP, 999, Shape::Origin, centred_region, 0.3, 129 * 257},
        SymmetryCase{"pi_periodic", T_FLOAT_ONLY, 5, Shape::Periodic, no_axes, 0, 201 * 257},
        SymmetryCase{"no_axis_on_image", T_FLOAT_ONLY, 999, Shape::BothMirrors, no_axes, 0, FULL}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Driver, SymmetryIsRefusedForDecompositionAndSkewedImages) {
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  centred_region();
  image_desc.decomp[0] = 2;
  compute();
  EXPECT_EQ(probe.calls, FULL);
  // Decomposition is switched off again so that only the skew can refuse symmetry in the next run.
  image_desc.decomp[0] = 0;
  image_desc.x3rd = -1.5;  // skewed
  probe.calls = 0;
  compute();
  EXPECT_EQ(probe.calls, FULL);
  // Colourings that break the symmetry refuse it too, unless symmetry is forced.
  centred_region();
  image_desc.outside = OUTSIDE_REAL;
  probe.calls = 0;
  compute();
  EXPECT_EQ(probe.calls, FULL);
}

// A type that draws by itself gets an axis only when it lies between the two middle rows.
TEST_F(Driver, WholeImageTypesUseOnlyAnAxisExactlyBetweenTheMiddleRows) {
  // With 256 rows the middle lies between rows 127 and 128, so an axis can fall exactly there.
  use_screen(257, 256);
  image_desc.fractal_type = T_OWN_DRAWING;
  image_desc.symmetry_override = XAXIS;
  // Places the axis ymax * 64 rows below the top row, marks the whole screen as one fresh region,
  // and returns the plot function that set_symmetry chose. plot_plain means that no mirroring was
  // set up.
  auto symmetry_for = [](double ymax) {
    image_desc.ymax = ymax;
    // 256 rows have 255 gaps, so this span keeps the pixel height at exactly 1/64.
    image_desc.ymin = image_desc.y3rd = ymax - 255 / 64.0;
    prepare_image();
    scan_state.xx_start = scan_state.ix_start = scan_state.yy_start = scan_state.iy_start = 0;
    scan_state.xx_stop = scan_state.ix_stop = 256;
    scan_state.yy_stop = scan_state.iy_stop = 255;
    scan_state.work_sym = 0;
    scan_state.num_work_list = 0;
    set_symmetry(program_calc(), scan_state, XAXIS, false);
    return scan_state.plot_pixel;
  };
  EXPECT_NE(symmetry_for(127.5 / 64), plot_plain);
  // Rows 0 to 127 are left to compute, and 128 to 255 are their mirror images.
  EXPECT_EQ(scan_state.iy_stop, 127);
  // An axis at row 128.5 pairs row r with row 257 - r, so rows 0 and 1 would have no partner on
  // the screen.
  EXPECT_EQ(symmetry_for(128.5 / 64), plot_plain);  // one row off the middle
  EXPECT_EQ(scan_state.num_work_list, 0);
}

TEST_F(Driver, InterruptedAndResumedImageEqualsTheUninterruptedOne) {
  for (char mode : {'1', '2'}) {
    image_desc.scan_mode = mode;
    image_desc.fractal_type = T_MANDEL_FP;
    probe.shape = Shape::XMirror;
    axis_in_lower_half();
    probe.calls = 0;
    auto reference = compute();
    long reference_calls = probe.calls;
    // Interrupt at several points: early, in the unsymmetric upper part, in the strip around
    // the axis, and (in two-pass mode) during the second pass.
    for (long at : {1L, 2L, 258L, 9000L, 20000L, 40000L, 45000L}) {
      // A key planned after the last probe call would never arrive, and the run would complete
      // instead of stopping.
      if (at > reference_calls) continue;
      image_desc.fractal_type = T_MANDEL_FP;
      axis_in_lower_half();
      probe.calls = 0;
      probe.interrupt_at = at;
      compute();
      EXPECT_EQ(scan_state.calc_state, CALC_RESUMABLE) << at;
      probe.interrupt_at = -1;
      resume_after_key();
      EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << at;
      EXPECT_TRUE(display().frame() == reference) << "mode " << mode << ", key at " << at;
      // Only the interrupted pixel is computed twice: no pass is redone.
      EXPECT_EQ(probe.calls, reference_calls + 1) << "mode " << mode << ", key at " << at;
    }
  }
}

TEST_F(Driver, SeveralInterruptionsInARow) {
  image_desc.scan_mode = '2';
  image_desc.fractal_type = T_FLOAT_ONLY;
  centred_region();
  auto reference = compute();
  probe.calls = 0;
  probe.interrupt_at = 3000;
  compute();
  // The call counter runs on across the resumes, so these are totals since the first start, not
  // distances from the last stop. The final -1 lets the image finish.
  for (long next : {6000L, 12000L, 16000L, -1L}) {
    probe.interrupt_at = next;
    resume_after_key();
  }
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_TRUE(display().frame() == reference);
}

TEST_F(Driver, OrbitKeyDoesNotInterrupt) {
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  probe.keys.push_key('o');
  compute();
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_TRUE(scan_state.orbit_display);
  EXPECT_EQ(key_waiting(), 0);
}

TEST_F(Driver, WorkListMergesTouchingRegionsAndSortsByPassThenPosition) {
  scan_state.num_work_list = 0;
  add_work_item(scan_state, 0, 9, 0, 10, 19, 10, 0, 0);
  add_work_item(scan_state, 0, 9, 0, 0, 9, 0, 0, 0);      // touches above: merged
  add_work_item(scan_state, 10, 19, 10, 0, 19, 0, 0, 0);  // touches to the right: merged
  // The order matters here. The first two regions join into columns 0 to 9, rows 0 to 19, and only
  // then does the third share a full edge with the result.
  ASSERT_EQ(scan_state.num_work_list, 1);
  const WorkItem& w = scan_state.work_list[0];
  EXPECT_EQ(w.xx_start, 0);
  EXPECT_EQ(w.xx_stop, 19);
  EXPECT_EQ(w.yy_start, 0);
  EXPECT_EQ(w.yy_stop, 19);
  // Its begin row, 25, is past its start row, 20, which marks it as partly computed. Merging would
  // lose that position.
  add_work_item(scan_state, 0, 19, 5, 20, 29, 25, 0, 0);  // started: never merged
  add_work_item(scan_state, 0, 19, 0, 0, 19, 0, 1, 0);    // a later pass sorts last
  add_work_item(scan_state, 30, 39, 30, 0, 19, 0, 0, 1);  // other symmetry: kept apart
  ASSERT_EQ(scan_state.num_work_list, 4);
  // Within a pass the top row decides first and the left column second: both regions starting at
  // row 0 precede the one at row 20.
  EXPECT_EQ(scan_state.work_list[0].xx_start, 0);
  EXPECT_EQ(scan_state.work_list[1].xx_start, 30);
  EXPECT_EQ(scan_state.work_list[2].yy_start, 20);
  EXPECT_EQ(scan_state.work_list[3].pass, 1);
}

TEST_F(Driver, FullWorkListRefusesASplitWithoutLosingWork) {
  scan_state.num_work_list = 0;
  // Single pixels three columns apart, each with its own pass number, cannot merge, so every call
  // uses up one slot.
  for (int i = 0; i < MAX_WORK; ++i)
    ASSERT_EQ(add_work_item(scan_state, i * 3, i * 3, i * 3, 0, 0, 0, i, 0), 0);
  EXPECT_EQ(add_work_item(scan_state, 100, 110, 100, 5, 6, 5, 0, 0), -1);
  EXPECT_EQ(scan_state.num_work_list, MAX_WORK);

  // With 11 regions waiting, a split that needs a new region is refused.
  image_desc.fractal_type = T_FLOAT_ONLY;
  axis_in_upper_half();
  prepare_image();
  scan_state.num_work_list = MAX_WORK - 1;
  scan_state.xx_start = scan_state.ix_start = scan_state.yy_start = scan_state.iy_start = 0;
  scan_state.xx_stop = scan_state.ix_stop = scan_state.yy_stop = scan_state.iy_stop = 256;
  scan_state.work_sym = 0;
  set_symmetry(program_calc(), scan_state, XAXIS, true);
  EXPECT_EQ(scan_state.plot_pixel, plot_plain);
  EXPECT_EQ(scan_state.num_work_list, MAX_WORK - 1);
  // The refused split leaves the current region at its full 257 rows. Had the stop rows been
  // shortened without queueing rows 113 to 256, those rows would never be drawn.
  EXPECT_EQ(scan_state.iy_stop, 256);
  EXPECT_EQ(scan_state.yy_stop, 256);
}

TEST_F(Driver, ResumeBlockLayoutAndVersionOne) {
  centred_region();
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.symmetry_override = 0;
  probe.interrupt_at = 1000;
  compute();
  ASSERT_EQ(scan_state.calc_state, CALC_RESUMABLE);
  const auto& block = scan_state.resume_block;
  ASSERT_EQ(block.size(), 202u);
  EXPECT_EQ(block[0] | block[1] << 8, 2);  // version
  EXPECT_EQ(block[2] | block[3] << 8, 1);  // one region left
  WorkItem w;
  // The version and the count take two bytes each, so the first region starts at byte 4.
  std::memcpy(&w, block.data() + 4, sizeof w);
  // The 1000th call has index 999 and is the pixel that was interrupted. Without symmetry the scan
  // runs row by row, so it lies in row 3, column 228, since 3 * 257 + 228 = 999.
  EXPECT_EQ(w.yy_begin, 999 / 257);
  EXPECT_EQ(w.xx_begin, 999 % 257);

  // A version 1 block: the first region restarts at its first column.
  take_key();
  reserve_resume_block(scan_state, 202, 1);
  int16_t count = 1;
  // The region covers rows 100 to 256. Its last field, column 77, must be ignored in version 1, so
  // all 157 rows are computed in full.
  WorkItem item{0, 256, 100, 256, 100, 0, 1, 77};
  append_resume_data(scan_state, {{2, &count}, {sizeof item, &item}});
  display().clear();
  probe.calls = 0;
  probe.interrupt_at = -1;
  compute(false);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(probe.calls, 157 * 257);
  EXPECT_EQ(display().read_pixel(0, 100), color_of(-2, 2 - 100 / 64.0));
  // Row 99 is above the stored region and the display was cleared, so it must still be blank.
  EXPECT_EQ(display().read_pixel(0, 99), 0);
}

TEST_F(Driver, DamagedResumeBlockRecomputesTheWholeImage) {
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.symmetry_override = 0;
  struct Damage {
    int16_t count;
    WorkItem item;
  } damages[] = {
      {40, {0, 10, 0, 10, 0, 0, 0, 0}},  // more regions than the list holds
      {1, {0, 300, 0, 10, 0, 0, 0, 0}},  // beyond the image
      {1, {5, 2, 0, 10, 0, 0, 0, 0}},    // inside out
  };
  for (const Damage& d : damages) {
    reserve_resume_block(scan_state, 202, 2);
    append_resume_data(scan_state, {{2, &d.count}, {sizeof d.item, &d.item}});
    probe.calls = 0;
    compute(false);
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    EXPECT_EQ(probe.calls, FULL);
  }
  // A region that claims to begin outside itself is computed from its nearest edge.
  int16_t count = 1;
  // Column 500 is past the last column, 256, so row 0 has no pixels left and the count falls by
  // one row of 257.
  WorkItem outside{0, 256, 0, 256, 0, 0, 0, 500};
  reserve_resume_block(scan_state, 202, 2);
  append_resume_data(scan_state, {{2, &count}, {sizeof outside, &outside}});
  probe.calls = 0;
  compute(false);
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(probe.calls, FULL - 257);

  // A block cut short reads as zeros: no regions, so the image is recomputed as well.
  display().clear();
  scan_state.resume_block = {2, 0};
  // The block is written directly here, without reserve_resume_block, so the resumable state has
  // to be set by hand after the completed run.
  scan_state.calc_state = CALC_RESUMABLE;
  probe.calls = 0;
  compute(false);
  EXPECT_EQ(probe.calls, FULL);
}

TEST_F(Driver, OtherScanModesGiveTheOnePassImage) {
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.scan_mode = '1';
  auto reference = compute();
  for (char mode : {'g', 'b', 't', 'd', '3'}) {
    image_desc.scan_mode = mode;
    // Without clearing, pixels left from the previous run could hide ones that this mode fails to
    // draw.
    display().clear();
    EXPECT_TRUE(compute() == reference) << mode;
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED) << mode;
  }
}

TEST_F(Driver, QuickRecalculationComputesOnlyPixelsOfTheInsideColour) {
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.symmetry_override = 0;
  auto frame = compute();
  image_desc.inside = 1;
  long inside_pixels = std::count(frame.begin(), frame.end(), 1);
  // With no such pixels the count below would be compared with zero and could pass without testing
  // anything.
  ASSERT_GT(inside_pixels, 0);
  scan_state.quick_recalc = true;
  scan_state.calc_state = CALC_RESUMABLE;
  probe.calls = 0;
  compute(false);
  EXPECT_EQ(probe.calls, inside_pixels);
  // The flag applies to one calculation only and is cleared by it.
  EXPECT_FALSE(scan_state.quick_recalc);
}

TEST_F(Driver, ShowDotLeavesTheImageUnchanged) {
  image_desc.scan_mode = '1';
  image_desc.fractal_type = T_FLOAT_ONLY;
  auto reference = compute();
  // The sizes run from zero to 200, a number not far below the image's own width of 257.
  for (int size : {0, 3, 200}) {
    run_settings.show_dot = 7;
    run_settings.show_dot_size = static_cast<int16_t>(size);
    display().clear();
    EXPECT_TRUE(compute() == reference) << size;
  }
  run_settings.show_dot = -1;
  run_settings.show_dot_auto = 'b';
  display().clear();
  EXPECT_TRUE(compute() == reference);
}

TEST_F(Driver, TypeThatDrawsByItself) {
  image_desc.fractal_type = T_OWN_DRAWING;
  EXPECT_EQ(compute(), compute());
  EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
  EXPECT_EQ(display().read_pixel(3, 2), 6);
  probe.calls = 0;
  probe.interrupt_at = 10;
  compute();
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  // Takes the interrupting key away so that it does not stay waiting after the test.
  take_key();
}

TEST_F(Driver, SetupThatRefusesLeavesAnIncompleteImage) {
  image_desc.fractal_type = T_REFUSES;
  // The two steps are called directly, not through compute(), so that the return value of
  // calculate_image can be checked.
  prepare_image();
  EXPECT_EQ(calculate_image(), -1);
  EXPECT_EQ(scan_state.calc_state, CALC_NOT_RESUMABLE);
  EXPECT_EQ(probe.calls, 0);
}

TEST_F(Driver, CalculationBindsTheChosenFunctionsToTheirSlots) {
  image_desc.fractal_type = T_FLOAT_ONLY;
  // Four different functions are used so that a mix-up between slots would show.
  const uint8_t chosen[4] = {FN_COSH, FN_EXP, FN_IDENT, FN_TAN};
  std::memcpy(image_desc.trig_index, chosen, 4);
  compute();
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(function_slots.floating[k], function_table[chosen[k]].float_op) << k;
    EXPECT_EQ(function_slots.fixed[k], function_table[chosen[k]].fixed_op) << k;
  }
}

// The message handler is a plain function with no context argument, so it leaves the text in this
// variable. Assigning to a string copies it, which keeps it valid after the handler returns.
std::string last_message;
int record_message(int, std::string_view text) {
  last_message = text;
  return 0;
}

TEST_F(Driver, LogmapNeedsSixteenColours) {
  MessageHandler old = set_message_handler(record_message);
  image_desc.fractal_type = T_FLOAT_ONLY;
  image_desc.log_map = 1;
  image_state.num_colors = 4;
  prepare_image();
  calculate_image();
  // The previous handler is put back before the checks, so later messages go where they did
  // before.
  set_message_handler(old);
  EXPECT_EQ(last_message, "Need at least 16 colors to use logmap");
  // Clearing the option is part of the expected result, not only the message.
  EXPECT_EQ(image_desc.log_map, 0);
}

TEST_F(Driver, TimerWritesABenchLine) {
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir =
      std::filesystem::temp_directory_path() / ("kaleidon-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto old = std::filesystem::current_path();
  // The bench file is opened by a relative name, so the working directory decides where it lands.
  std::filesystem::current_path(dir);
  run_settings.timer_flag = 1;
  image_desc.fractal_type = T_MANDEL_FP;
  compute();
  std::ifstream in("bench");
  std::string line;
  std::getline(in, line);
  // The old directory is restored before the ASSERT lines, which can leave the test early, and
  // before the temporary directory is deleted.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  // "<date and time> type=... time= S.HH secs", the date as the C library prints it.
  const std::string middle = " type=mandel resolution = 257x257 maxiter=150 time= ";
  size_t at = line.find(middle);
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_EQ(at, 24u) << line;  // "Sun Dec 20 02:43:39 2026"
  std::string time = line.substr(at + middle.size());
  // "S.HH secs" has at least nine characters. Checking this first keeps the index size() - 8 below
  // from wrapping around. In "0.05 secs" that index is 1, the decimal point.
  ASSERT_GE(time.size(), 9u) << line;
  EXPECT_EQ(time.substr(time.size() - 5), " secs") << line;
  EXPECT_EQ(time[time.size() - 8], '.') << line;
}

}  // namespace
}  // namespace kal::test

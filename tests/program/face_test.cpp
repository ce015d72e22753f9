// The interactive face driven by typed keys: the main menu's cursor reaches every entry, the
// type list with its parameter form and the options forms give the images the command line
// gives, and the commands that make a new image keep the window's video mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/precise_zoom.h"
#include "bignum/arb_precision.h"
#include "core/keyboard.h"
#include "interactive/zoom_box.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "ui/screens.h"
#include "video/display.h"
#include "video/video_table.h"

namespace kal {
namespace {

using Face = InTempDir;

// The frame buffer of a batch run of the arguments.
std::vector<uint8_t> batch_frame(std::vector<std::string> words) {
  words.insert(words.begin(), "kaleidon");
  words.push_back("batch=yes");
  words.push_back("savename=batch");
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  EXPECT_EQ(run_kaleidon(static_cast<int>(argv.size()), argv.data(), ProgramIo{}), 0);
  return display().frame();
}

// An interactive run of the arguments with typed keys, ended by Escape, Escape, 'y'.
void interactive(std::vector<std::string> words, std::vector<int> keys) {
  words.insert(words.begin(), "kaleidon");
  for (int k : {KEY_ESC, KEY_ESC, static_cast<int>('y')}) keys.push_back(k);
  Typed typed(keys);
  ProgramIo io;
  io.keys = &typed;
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  EXPECT_EQ(run_kaleidon(static_cast<int>(argv.size()), argv.data(), io), 0);
}

void type_text(std::vector<int>& keys, std::string_view text) {
  for (char c : text) keys.push_back(c);
}

void clear_field(std::vector<int>& keys) {
  for (int i = 0; i < 24; ++i) keys.push_back(KEY_BACKSPACE);
}

TEST_F(Face, TheMenuCursorReachesEveryEntryThatCanBeChosen) {
  install_display(std::make_unique<DisplayDriver>());
  for (bool image : {true, false}) {
    const std::vector<MainMenuItem> items = main_menu_items(image);
    int steps = 0;
    for (const MainMenuItem& item : items) {
      if (!item.available) continue;
      SCOPED_TRACE(item.text);
      std::vector<int> keys(static_cast<size_t>(steps), KEY_DOWN);
      keys.push_back(KEY_ENTER);
      // The quit entry asks first; the status entry shows its screen in the menu, which then
      // takes the next key.
      keys.push_back(item.key == KEY_TAB ? KEY_ESC : 'y');
      keys.push_back('t');
      Typed typed(keys);
      set_key_source(&typed);
      const int chosen = main_menu(image);
      set_key_source(nullptr);
      EXPECT_EQ(chosen, item.key == KEY_ESC   ? ESCAPE_CONFIRMED
                        : item.key == KEY_TAB ? 't'
                                              : item.key);
      ++steps;
    }
    // Greyed entries are never where the cursor stops; End goes to the last one.
    Typed end({KEY_END, KEY_ENTER, 'y'});
    set_key_source(&end);
    EXPECT_EQ(main_menu(image), 'e');
    set_key_source(nullptr);
  }
}

const std::vector<std::string> START = {"type=mandel", "video=F3", "passes=1", "maxiter=60"};

TEST_F(Face, TheTypeListAndParameterFormGiveTheCommandLineImage) {
  const auto expected =
      batch_frame({"type=julia", "params=-0.8/0.156", "video=F3", "passes=1", "maxiter=60"});
  std::vector<int> keys = {'t'};
  type_text(keys, "julia");
  keys.push_back(KEY_ENTER);
  clear_field(keys);
  type_text(keys, "-0.8");
  keys.push_back(KEY_DOWN);
  clear_field(keys);
  type_text(keys, "0.156");
  keys.push_back(KEY_ENTER);
  interactive(START, keys);
  EXPECT_EQ(loop_state.calculations, 2);
  EXPECT_TRUE(display().frame() == expected);
}

TEST_F(Face, TheBasicOptionsFormChangesTheIterationLimit) {
  const auto expected = batch_frame({"type=mandel", "video=F3", "passes=1", "maxiter=90"});
  std::vector<int> keys = {'x', KEY_DOWN, KEY_DOWN};
  clear_field(keys);
  type_text(keys, "90");
  keys.push_back(KEY_ENTER);
  interactive(START, keys);
  EXPECT_EQ(image_desc.max_iter, 90);
  EXPECT_TRUE(display().frame() == expected);
}

TEST_F(Face, NewRegionAndLimitInOneCommandStringGiveAFreshImage) {
  const auto expected = batch_frame(
      {"type=mandel", "video=F3", "passes=1", "maxiter=120", "corners=-1.5/-0.5/-0.4/0.4"});
  std::vector<int> keys = {'g'};
  type_text(keys, "corners=-1.5/-0.5/-0.4/0.4 maxiter=120");
  keys.push_back(KEY_ENTER);
  interactive(START, keys);
  EXPECT_TRUE(display().frame() == expected);
}

TEST_F(Face, FloatingPointAndTheHistoryKeepTheVideoMode) {
  std::vector<std::string> start = START;
  start.push_back("periodicity=0");
  const auto fixed_no_periodicity = batch_frame(start);
  // Floating point goes on from the corners the fixed-point image was drawn with.
  char corners[200];
  std::snprintf(corners, sizeof corners, "corners=%.17g/%.17g/%.17g/%.17g", image_desc.xmin,
                image_desc.xmax, image_desc.ymin, image_desc.ymax);
  std::vector<std::string> floating = start;
  floating.push_back("float=yes");
  floating.push_back(corners);
  const auto floating_image = batch_frame(floating);
  // 'f' to floating point, 'h' back to the first image, Ctrl-H forward again.
  interactive(start, {'f'});
  EXPECT_EQ(loop_state.calculations, 2);
  EXPECT_GE(video_tables.current_mode, 0);
  EXPECT_TRUE(display().frame() == floating_image);
  interactive(start, {'f', 'h'});
  EXPECT_EQ(loop_state.calculations, 3);
  EXPECT_TRUE(display().frame() == fixed_no_periodicity);
  interactive(start, {'f', 'h', ctrl_key('h')});
  EXPECT_EQ(loop_state.calculations, 4);
  EXPECT_TRUE(display().frame() == floating_image);
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// The zoom box over a deep view forms its corners in BigFloat: a box over the middle half
// halves the region exactly, past anything doubles hold, and a zoom out doubles it.
TEST(PreciseZoom, TheBoxOverADeepViewFormsItsCornersInBigFloat) {
  install_precise_zoom();
  ImageDescription d;
  set_arb_precision_digits(d, 40);
  ASSERT_TRUE(arb_corners_from_text(d, {"-2.00000000000000000001", "-1.99999999999999999999",
                                        "-0.0000000000000000000075", "0.0000000000000000000075"}));
  const PreciseCornerOps& ops = precise_corner_ops();
  std::vector<uint8_t> displayed;
  ASSERT_TRUE(ops.keep(d, displayed));
  BoxShape middle;
  middle.top_left = {0.25, 0.25};
  middle.bottom_right = {0.75, 0.75};
  middle.bottom_left = {0.25, 0.75};
  middle.top_right = {0.75, 0.25};
  ImageDescription in = d;
  ops.form(displayed, middle, false, in);
  EXPECT_EQ(arb_value_text(in, ARB_XMIN, 30).rfind("-2.000000000000000000005", 0), 0u)
      << arb_value_text(in, ARB_XMIN, 30);
  EXPECT_EQ(arb_value_text(in, ARB_XMAX, 30).rfind("-1.999999999999999999995", 0), 0u)
      << arb_value_text(in, ARB_XMAX, 30);
  // 7.5e-21 has no exact binary form: a quarter of the way down is 3.75e-21 to its precision.
  EXPECT_NEAR(static_cast<double>(bf_to_ld(arb_value(in, ARB_YMAX))), 3.75e-21, 1e-35);
  ImageDescription out = d;
  ops.form(displayed, middle, true, out);
  EXPECT_EQ(arb_value_text(out, ARB_XMIN, 30).rfind("-2.00000000000000000002", 0), 0u)
      << arb_value_text(out, ARB_XMIN, 30);
  ImageDescription back = in;
  ops.restore(displayed, back);
  EXPECT_EQ(arb_value_text(back, ARB_XMIN, 30), arb_value_text(d, ARB_XMIN, 30));
}

}  // namespace
}  // namespace kal

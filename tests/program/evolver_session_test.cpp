// The evolver as a user runs it, with injected keys: Alt-1 draws a generation, a key stops it
// part way, the save keeps the grid and block 6, and loading the file finishes the same grid
// pixel for pixel; a finished grid reloads unchanged; arrows and Enter breed from a cell.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_loop.h"
#include "common/temp_dir.h"
#include "core/image_description.h"
#include "files/info_blocks.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "video/display.h"

namespace kal {
namespace {

int run(std::vector<std::string> args, InputSource* keys) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ProgramIo io;
  io.keys = keys;
  return run_kaleidon(static_cast<int>(argv.size()), argv.data(), io);
}

const std::vector<std::string> BASE = {"kaleidon", "type=mandel", "video=F3",
                                       "passes=1", "maxiter=40",  "symmetry=none"};

std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more) {
  a.insert(a.end(), more);
  return a;
}

// The generation's seed comes from the tick counter: fixed here, so that runs agree.
uint32_t fixed_ticks() {
  return 4660;
}

class EvolverSession : public test::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    set_tick_source(fixed_ticks);
  }
  void TearDown() override {
    set_tick_source(nullptr);
    InTempDir::TearDown();
  }
};

TEST_F(EvolverSession, AnInterruptedGenerationSavedAndReloadedFinishesTheSameGrid) {
  TimedEvents full;
  full.after_image(KEY_ALT_1);
  full.after_image('s');
  full.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=full"}), &full), 0);

  // The same generation stopped part way by a key: the save holds what was finished. The key
  // comes after a number of polls, so one thread, whose polls do not depend on the speed of
  // helper threads.
  TimedEvents part;
  part.after_image(KEY_ALT_1);
  part.key('s', 20);
  part.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=part", "threads=1"}), &part), 0);

  LoadedImage full_info, part_info;
  ASSERT_EQ(load_fractal_info("full.gif", full_info), 0);
  ASSERT_EQ(load_fractal_info("part.gif", part_info), 0);
  ASSERT_TRUE(full_info.located.has_evolver);
  ASSERT_TRUE(part_info.located.has_evolver);
  const EvolverInfo& fe = full_info.located.evolver;
  const EvolverInfo& pe = part_info.located.evolver;
  EXPECT_EQ(fe.evolving & 1, 1);
  EXPECT_EQ(fe.grid_size, 9);
  EXPECT_EQ(fe.completed, 81);
  EXPECT_EQ(fe.this_generation_seed, 4660);
  EXPECT_EQ(fe.mutate[0], 5);  // level 1: the six parameter genes random
  EXPECT_EQ(fe.mutate[1], 5);
  EXPECT_EQ(fe.mutate[5], 5);
  EXPECT_EQ(fe.mutate[6], 0);
  EXPECT_EQ(fe.sub_width, 32);
  EXPECT_EQ(fe.sub_height, 20);
  EXPECT_GT(pe.completed, 0);
  EXPECT_LT(pe.completed, 81);
  EXPECT_EQ(part_info.calc_state, 2);  // resumable
  // The description saved is the parent's, at the centre of the grid.
  EXPECT_EQ(full_info.desc.params[0], 0);
  EXPECT_EQ(full_info.desc.params[1], 0);

  int w = 0, h = 0;
  const std::vector<uint8_t> full_pixels = gif_pixels("full.gif", w, h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
  int pw = 0, ph = 0;
  const std::vector<uint8_t> part_pixels = gif_pixels("part.gif", pw, ph);
  ASSERT_EQ(part_pixels.size(), full_pixels.size());
  EXPECT_NE(part_pixels, full_pixels);

  // Loading the unfinished grid goes on from its completed count.
  TimedEvents resume;
  resume.after_image('s');
  resume.end_program();
  ASSERT_EQ(run({"kaleidon", "filename=part.gif", "askvideo=no", "savename=resumed"}, &resume), 0);
  int rw = 0, rh = 0;
  const std::vector<uint8_t> resumed_pixels = gif_pixels("resumed.gif", rw, rh);
  EXPECT_EQ(rw, 320);
  EXPECT_TRUE(resumed_pixels == full_pixels);
  LoadedImage resumed_info;
  ASSERT_EQ(load_fractal_info("resumed.gif", resumed_info), 0);
  ASSERT_TRUE(resumed_info.located.has_evolver);
  EXPECT_EQ(resumed_info.located.evolver.completed, 81);
  EXPECT_EQ(resumed_info.located.evolver.this_generation_seed, 4660);

  // A finished grid loads as it was and saves the same again.
  TimedEvents reload;
  reload.after_image('s');
  reload.end_program();
  ASSERT_EQ(run({"kaleidon", "filename=full.gif", "askvideo=no", "savename=again"}, &reload), 0);
  int aw = 0, ah = 0;
  EXPECT_TRUE(gif_pixels("again.gif", aw, ah) == full_pixels);
  LoadedImage again_info;
  ASSERT_EQ(load_fractal_info("again.gif", again_info), 0);
  EXPECT_TRUE(again_info.located.has_evolver);
}

TEST_F(EvolverSession, BreedingMakesTheChosenCellTheCentreAndBTurnsTheEvolverOff) {
  // The cell left of the centre is chosen: the next generation's centre shows its variant.
  TimedEvents keys;
  keys.after_image(KEY_ALT_1);
  keys.after_image(KEY_LEFT);
  keys.key(KEY_ENTER);
  keys.after_image('s');
  keys.after_image('b');
  keys.after_image('s');
  keys.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=bred1"}), &keys), 0);

  LoadedImage bred, off;
  ASSERT_EQ(load_fractal_info("bred1.gif", bred), 0);
  ASSERT_TRUE(bred.located.has_evolver);
  // The centre's parameters are the chosen variant's, cell (3, 4) of the seed 4660: the C
  // library's reference generator skips 17 values for each of the 39 cells before it.
  unsigned long next = 4660;
  auto draw = [&next] {
    next = (next * 1103515245ul + 12345ul) & 0xFFFFFFFFul;
    return static_cast<int>((next / 65536ul) % 32768ul);
  };
  for (int i = 0; i < 17 * 39; ++i) draw();
  const int r0 = draw(), r1 = draw();
  const double p1 = bred.desc.params[0], p2 = bred.desc.params[1];
  EXPECT_DOUBLE_EQ(p1, 2.0 * r0 / 32767 - 1);
  EXPECT_DOUBLE_EQ(p2, 2.0 * r1 / 32767 - 1);
  EXPECT_EQ(bred.located.evolver.grid_x, 4);  // the selection is back at the centre
  EXPECT_EQ(bred.located.evolver.completed, 81);
  EXPECT_NE(bred.located.evolver.this_generation_seed, 0);
  // After 'b' the image is the bred centre alone, saved without an evolver block.
  ASSERT_EQ(load_fractal_info("bred2.gif", off), 0);
  EXPECT_FALSE(off.located.has_evolver);
  EXPECT_EQ(off.desc.params[0], p1);
  EXPECT_EQ(off.desc.params[1], p2);
}

TEST_F(EvolverSession, TheOptionsFormTurnsTheEvolverOnWithTheDefaultGenes) {
  // Ctrl-E: "Evolution mode?" becomes yes and the grid 5; the genes are the start table's.
  TimedEvents keys;
  keys.after_image(ctrl_key('e'));
  for (int c : {KEY_BACKSPACE, KEY_BACKSPACE, int('y'), KEY_DOWN, KEY_BACKSPACE, int('5')})
    keys.key(c);
  keys.key(KEY_ENTER);
  keys.after_image('s');
  keys.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=form"}), &keys), 0);
  LoadedImage saved;
  ASSERT_EQ(load_fractal_info("form.gif", saved), 0);
  ASSERT_TRUE(saved.located.has_evolver);
  const EvolverInfo& e = saved.located.evolver;
  EXPECT_EQ(e.evolving, 1);
  EXPECT_EQ(e.grid_size, 5);
  EXPECT_EQ(e.completed, 25);
  EXPECT_EQ(e.sub_width, 64);   // 320 / 5
  EXPECT_EQ(e.sub_height, 40);  // 200 / 5
  EXPECT_EQ(e.param_range_x, 4);
  EXPECT_EQ(e.param_origin_y, -1.5);
  const int16_t start_modes[17] = {5, 5};
  for (int g = 0; g < 17; ++g) EXPECT_EQ(e.mutate[g], start_modes[g]) << g;
}

TEST_F(EvolverSession, TheParameterBoxOutlinesTheSelectionAndIsNoPartOfTheSavedImage) {
  // The options turn the evolver and its parameter box on; Right moves the box one cell.
  auto session = [](bool box, const char* name) {
    TimedEvents keys;
    keys.after_image(ctrl_key('e'));
    for (int c : {KEY_BACKSPACE, KEY_BACKSPACE, int('y')}) keys.key(c);
    if (box)
      for (int c : {KEY_DOWN, KEY_DOWN, KEY_BACKSPACE, KEY_BACKSPACE, int('y')}) keys.key(c);
    keys.key(KEY_ENTER);
    if (box) keys.after_image(KEY_RIGHT);
    keys.after_image('s');
    keys.end_program();
    return run(with(BASE, {std::string("savename=") + name}), &keys);
  };
  ASSERT_EQ(session(false, "plain"), 0);
  ASSERT_EQ(session(true, "boxed"), 0);
  const std::vector<uint8_t> shown = display().frame();
  int w = 0, h = 0;
  const std::vector<uint8_t> plain = gif_pixels("plain.gif", w, h);
  const std::vector<uint8_t> boxed = gif_pixels("boxed.gif", w, h);
  ASSERT_EQ(w, 320);
  EXPECT_TRUE(plain == boxed);
  ASSERT_EQ(shown.size(), boxed.size());
  // On the screen the outline runs around cell (5, 4): 32 x 20 pixels spaced 33 x 21.
  const int left = 5 * 33 - 1, top = 4 * 21 - 1, right = left + 33, bottom = top + 21;
  int outline = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const bool on = ((x == left || x == right) && y >= top && y <= bottom) ||
                      ((y == top || y == bottom) && x >= left && x <= right);
      if (on) {
        EXPECT_EQ(shown[i], 15) << x << "," << y;
        ++outline;
      } else {
        EXPECT_EQ(shown[i], boxed[i]) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(outline, 2 * 34 + 2 * 20);
}

}  // namespace
}  // namespace kal

// Exploring as a user does it, through injected keys and mouse events: zooming with the box,
// panning, colour cycling and saving, checked against batch renders of the same corners; and
// the palettes of colors= and map= in the saved GIF (read back by giflib).
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "common/temp_dir.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/scan_state.h"
#include "files/info_blocks.h"
#include "interactive/palette_maps.h"
#include "platform/key_codes.h"
#include "program_fixture.h"
#include "ui/screens.h"
#include "video/display.h"
#include "video/palette.h"

namespace kal {
namespace {

struct Gif {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels, palette;
};

bool read_gif(const std::string& path, Gif& out) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr;
  if (ok) {
    out.width = gif->SWidth, out.height = gif->SHeight;
    const SavedImage& image = gif->SavedImages[0];
    out.pixels.assign(image.RasterBits,
                      image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.palette.insert(out.palette.end(), {c.Red, c.Green, c.Blue});
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// The GIF's 8-bit form of a 6-bit component.
int eight_bit(int c) {
  return c * 4 + c / 16;
}

std::string corners_argument() {
  char text[200];
  std::snprintf(text, sizeof text, "corners=%.17g/%.17g/%.17g/%.17g/%.17g/%.17g", image_desc.xmin,
                image_desc.xmax, image_desc.ymin, image_desc.ymax, image_desc.x3rd,
                image_desc.y3rd);
  return text;
}

int run(std::vector<std::string> args, InputSource* keys) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  ProgramIo io;
  io.keys = keys;
  return run_kaleidon(static_cast<int>(argv.size()), argv.data(), io);
}

const std::vector<std::string> BASE = {"kaleidon", "type=mandel", "video=F3",
                                       "passes=1", "maxiter=60",  "symmetry=none"};

std::vector<std::string> with(std::vector<std::string> a, std::initializer_list<std::string> more) {
  a.insert(a.end(), more);
  return a;
}

using Exploring = test::InTempDir;

TEST_F(Exploring, ZoomsWithKeysAndMouseCyclesAndSavesWhatABatchRenderGives) {
  TimedEvents input;
  // Zoom 1: a box three steps smaller than the screen, Enter.
  input.after_image(KEY_PAGE_UP);
  input.key(KEY_PAGE_UP);
  input.key(KEY_PAGE_UP);
  input.key(KEY_PAGE_UP);
  input.key(KEY_ENTER);
  // Zoom 2: a smaller box moved right and down.
  input.after_image(KEY_PAGE_UP);
  for (int i = 0; i < 8; ++i) input.key(KEY_PAGE_UP);
  input.key(KEY_CTRL_RIGHT);
  input.key(KEY_CTRL_RIGHT);
  input.key(KEY_DOWN);
  input.key(KEY_ENTER);
  // Zoom 3: the mouse drags a box and clicks into it.
  input.mouse(InputEvent::Kind::MouseMove, 200, 40, 0, AFTER_IMAGE);
  input.mouse(InputEvent::Kind::MouseButton, 200, 40, 1);
  input.mouse(InputEvent::Kind::MouseMove, 230, 60, 1);
  input.mouse(InputEvent::Kind::MouseMove, 280, 100, 1);
  input.mouse(InputEvent::Kind::MouseButton, 280, 100, 0);
  input.mouse(InputEvent::Kind::MouseButton, 240, 70, 1);
  input.mouse(InputEvent::Kind::MouseButton, 240, 70, 0);
  // Colour cycling: three single steps, then out; then the save.
  input.after_image('c');
  input.key('<');
  input.key('<');
  input.key('<');
  input.key(KEY_ESC);
  input.key('s');
  input.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=session"}), &input), 0);
  EXPECT_EQ(loop_state.calculations, 4);
  const std::string corners = corners_argument();
  EXPECT_NE(corners, "corners=-2.5/1.5/-1.5/1.5/-2.5/-1.5");

  ASSERT_EQ(run(with(BASE, {corners, "batch=yes", "savename=fresh"}), nullptr), 0);
  Gif saved, fresh;
  ASSERT_TRUE(read_gif("session.gif", saved));
  ASSERT_TRUE(read_gif("fresh.gif", fresh));
  EXPECT_EQ(saved.width, 320);
  EXPECT_TRUE(saved.pixels == fresh.pixels);
  // The description saved with the image is the batch render's.
  LoadedImage saved_info, fresh_info;
  ASSERT_EQ(load_fractal_info("session.gif", saved_info), 0);
  ASSERT_EQ(load_fractal_info("fresh.gif", fresh_info), 0);
  const ImageDescription &a = saved_info.desc, &b = fresh_info.desc;
  EXPECT_EQ(a.fractal_type, b.fractal_type);
  EXPECT_EQ(a.max_iter, b.max_iter);
  EXPECT_EQ(a.xmin, b.xmin);
  EXPECT_EQ(a.xmax, b.xmax);
  EXPECT_EQ(a.ymin, b.ymin);
  EXPECT_EQ(a.ymax, b.ymax);
  EXPECT_EQ(a.x3rd, b.x3rd);
  EXPECT_EQ(a.y3rd, b.y3rd);
  // The palette: the start-up palette with entries 1 to 255 rotated by three.
  const Palette& start = startup_palette(256);
  ASSERT_EQ(saved.palette.size(), 768u);
  for (int e = 0; e < 256; ++e) {
    const int from = e == 0 ? 0 : 1 + (e - 1 + 3) % 255;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(saved.palette[static_cast<size_t>(3 * e + k)], eight_bit(start[3 * from + k]))
          << "entry " << e;
  }
}

TEST_F(Exploring, APanCalculatesOnlyTheExposedStripsAndGivesTheFreshRender) {
  struct Case {
    const char* what;
    std::vector<int> moves;
    long exposed;
  };
  const Case cases[] = {
      {"right 20, down 10",
       {KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_DOWN,
        KEY_CTRL_DOWN},
       20 * 200 + 10 * 320 - 20 * 10},
      {"left 7", {KEY_CTRL_LEFT, KEY_LEFT, KEY_LEFT}, 7 * 200},
      {"up 15", {KEY_CTRL_UP, KEY_CTRL_UP, KEY_CTRL_UP}, 15 * 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedEvents input;
    input.after_image(KEY_PAGE_UP);
    for (int k : c.moves) input.key(k);
    input.key(KEY_ENTER);
    input.end_program();
    ASSERT_EQ(run(BASE, &input), 0);
    EXPECT_EQ(loop_state.calculations, 2);
    EXPECT_EQ(scan_state.pixels_computed, c.exposed);
    const std::vector<uint8_t> panned = display().frame();
    const std::string corners = corners_argument();
    ASSERT_EQ(run(with(BASE, {corners, "batch=yes", "savename=fresh"}), nullptr), 0);
    EXPECT_TRUE(display().frame() == panned);
  }
}

TEST_F(Exploring, TheBoxOverAnImageStillBeingComputedZoomsAndPans) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool pan;
  };
  const Case cases[] = {
      {"zoom into a moved box",
       {KEY_PAGE_UP, KEY_PAGE_UP, KEY_PAGE_UP, KEY_CTRL_LEFT, KEY_ENTER},
       false},
      {"pan right and up",
       {KEY_PAGE_UP, KEY_CTRL_RIGHT, KEY_CTRL_RIGHT, KEY_CTRL_UP, KEY_ENTER},
       true},
      {"pan left and down", {KEY_PAGE_UP, KEY_CTRL_LEFT, KEY_DOWN, KEY_DOWN, KEY_ENTER}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedEvents input;
    // The first key interrupts the calculation a little way in.
    input.key(c.keys[0], 30);
    for (size_t i = 1; i < c.keys.size(); ++i) input.key(c.keys[i]);
    input.end_program();
    ASSERT_EQ(run(BASE, &input), 0);
    EXPECT_EQ(loop_state.calculations, 2);
    EXPECT_EQ(scan_state.calc_state, CALC_COMPLETED);
    // A pan computes what was left and the exposed strips, not the whole image again.
    if (c.pan) {
      EXPECT_LT(scan_state.pixels_computed, 320 * 200);
    }
    const std::vector<uint8_t> shown = display().frame();
    const std::string corners = corners_argument();
    ASSERT_EQ(run(with(BASE, {corners, "batch=yes", "savename=fresh"}), nullptr), 0);
    EXPECT_TRUE(display().frame() == shown);
  }
}

TEST_F(Exploring, ASaveWhileTheBoxIsShownHoldsTheImageWithoutTheOutline) {
  TimedEvents input;
  input.after_image(KEY_PAGE_UP);
  input.key(KEY_PAGE_UP);
  input.key('s');
  input.after_image(KEY_PAGE_UP);  // the box is still there after the save: it shrinks again
  input.end_program();
  ASSERT_EQ(run(with(BASE, {"savename=boxed"}), &input), 0);
  EXPECT_TRUE(loop_state.zoom_box.active());
  EXPECT_NEAR(loop_state.zoom_box.width, 1 - 2 * 0.036, 1e-12);
  ASSERT_EQ(run(with(BASE, {"batch=yes", "savename=plain"}), nullptr), 0);
  Gif boxed, plain;
  ASSERT_TRUE(read_gif("boxed.gif", boxed));
  ASSERT_TRUE(read_gif("plain.gif", plain));
  EXPECT_TRUE(boxed.pixels == plain.pixels);
}

TEST_F(Exploring, ZoomOutOfAHalfBoxDoublesTheImageAroundIt) {
  TimedEvents input;
  input.after_image(KEY_PAGE_UP);
  // 14 steps of 3.6 % make a box of half the screen less 0.4 %; the centre stays put.
  for (int i = 0; i < 14; ++i) input.key(KEY_PAGE_UP);
  input.key(KEY_CTRL_ENTER);
  input.end_program();
  ASSERT_EQ(run(with(BASE, {"corners=-1/1/-0.75/0.75"}), &input), 0);
  // The corners of the new image come to the fixed-point grid of its arithmetic.
  const double w = 1 - 14 * 0.036;
  EXPECT_NEAR(image_desc.xmin, -1 / w, 1e-6);
  EXPECT_NEAR(image_desc.xmax, 1 / w, 1e-6);
  EXPECT_NEAR(image_desc.ymax, 0.75 / w, 1e-6);
  EXPECT_NEAR(image_desc.ymin, -0.75 / w, 1e-6);
}

TEST_F(Exploring, TheWheelZoomsAroundThePointer) {
  TimedEvents input;
  InputEvent wheel{InputEvent::Kind::Wheel};
  wheel.x = 80, wheel.y = 50, wheel.dy = 1;
  input.raw(wheel, AFTER_IMAGE);
  input.end_program();
  ASSERT_EQ(run(with(BASE, {"corners=-2/2/-1.5/1.5"}), &input), 0);
  EXPECT_EQ(loop_state.calculations, 2);
  // The point under the pointer (a quarter across, a quarter down) stays there, to the
  // fixed-point grid the new image's corners come to.
  const double fx = 80.0 / 319, fy = 50.0 / 199;
  EXPECT_NEAR(image_desc.xmin + fx * (image_desc.xmax - image_desc.xmin), -2 + 4 * fx, 1e-6);
  EXPECT_NEAR(image_desc.ymax - fy * (image_desc.ymax - image_desc.ymin), 1.5 - 3 * fy, 1e-6);
  EXPECT_NEAR(image_desc.xmax - image_desc.xmin, 4 * WHEEL_FACTOR, 1e-6);
}

// The status screen of a deep view shows where it is: the centre to the view's digits and the
// magnification (the corners' doubles would all read as the centre's double).
TEST_F(Exploring, TheStatusScreenShowsADeepViewsCentreAndMagnification) {
  TimedEvents input;
  input.end_program();
  ASSERT_EQ(run(with(BASE, {"center-mag=-0.7436438870371587047521915061147745/"
                            "0.1318259042053119704931320563851393/1e30"}),
                &input),
            0);
  push_key_back(KEY_ENTER);
  status_screen();
  std::string text;
  for (const auto& row : display().text_screen()) {
    for (const TextCell& cell : row) text += cell.ch;
    text += '\n';
  }
  EXPECT_NE(text.find("Centre x:   -0.74364388703715870475219150611477"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Centre y:   0.13182590420531197049313205638513"), std::string::npos) << text;
  EXPECT_NE(text.find("Magnification: 1e+30"), std::string::npos) << text;
  EXPECT_EQ(text.find("Corners:"), std::string::npos) << text;
}

using SavedPalettes = test::InTempDir;

TEST_F(SavedPalettes, ColorsAndMapReachTheSavedGif) {
  // A palette string: the keyword table's example.
  ASSERT_EQ(run(with(BASE, {"colors=000<3>zzz", "batch=yes", "savename=string"}), nullptr), 0);
  Gif g;
  ASSERT_TRUE(read_gif("string.gif", g));
  const int want[] = {0, 16, 32, 47, 63, 40, 40};
  for (int e = 0; e < 7; ++e)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(g.palette[static_cast<size_t>(3 * e + k)], eight_bit(want[e])) << "entry " << e;
  EXPECT_EQ(g.palette[765], eight_bit(40));

  // A map file of our own, by map= and by colors=@.
  {
    std::ofstream f("two.map");
    f << "0 0 0\n252 0 0\n0 128 0\n";
  }
  for (const char* arg : {"map=two", "colors=@two.map"}) {
    SCOPED_TRACE(arg);
    ASSERT_EQ(run(with(BASE, {arg, "batch=yes", "savename=mapped"}), nullptr), 0);
    Gif m;
    ASSERT_TRUE(read_gif("mapped.gif", m));
    EXPECT_EQ(m.palette[3], eight_bit(63));
    EXPECT_EQ(m.palette[7], eight_bit(32));
    EXPECT_EQ(m.palette[9], eight_bit(40));
    std::remove("mapped.gif");
  }
  // A map that cannot be loaded is refused with the loader's message.
  EXPECT_EQ(run(with(BASE, {"map=missing", "batch=yes", "savename=nomap"}), nullptr), 0);
  std::ifstream log("stopmsg.txt");
  std::string line;
  std::getline(log, line);
  EXPECT_EQ(line, "Could not load color map missing.map");
}

TEST_F(SavedPalettes, ColourCyclingLoadsTheDefaultMapAndHomeRestores) {
  setenv("KALEIDIR", KALEIDON_DATA, 1);
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* expected_map;
  };
  const Case cases[] = {
      // 'd' loads default.map, the start-up palette.
      {"d after a map", {'c', 'd', KEY_ESC}, "default"},
      // A ramp, then Home: the palette kept on entry comes back.
      {"ramp then home", {'c', KEY_SHIFT_F1 + 2, KEY_HOME, KEY_ESC}, "fire"},
      // 'a' loads altern.map.
      {"a", {'+', 'a', KEY_ESC}, "altern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TimedEvents input;
    input.after_image(c.keys[0]);
    for (size_t i = 1; i < c.keys.size(); ++i) input.key(c.keys[i]);
    input.key('s');
    input.end_program();
    ASSERT_EQ(run(with(BASE, {"map=fire", "savename=cycled"}), &input), 0);
    Gif g;
    ASSERT_TRUE(read_gif("cycled.gif", g));
    Palette want{};
    ASSERT_EQ(load_map_file(std::string(KALEIDON_DATA) + "/" + c.expected_map + ".map", want), 0);
    for (int i = 0; i < 768; ++i)
      ASSERT_EQ(g.palette[static_cast<size_t>(i)], eight_bit(want[static_cast<size_t>(i)]))
          << "component " << i;
    std::remove("cycled.gif");
  }
  unsetenv("KALEIDIR");
}

TEST_F(SavedPalettes, TheShippedMapsAreFullAndLoadByName) {
  const std::string data = KALEIDON_DATA;
  for (const char* name : {"default", "altern", "grey", "fire", "ocean", "classic16", "rainbow",
                           "sunset", "ice", "forest", "glow", "neon", "bands"}) {
    SCOPED_TRACE(name);
    std::ifstream f(data + "/" + name + ".map");
    ASSERT_TRUE(f.good());
    int lines = 0;
    for (std::string line; std::getline(f, line);) {
      int r = -1, g = -1, b = -1;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b), 3) << line;
      EXPECT_TRUE(r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255) << line;
      ++lines;
    }
    EXPECT_EQ(lines, 256);
  }
  // default.map holds the start-up palette, so 'd' in colour cycling gives it back.
  Palette p{};
  ASSERT_EQ(load_map_file(data + "/default.map", p), 0);
  EXPECT_EQ(p, startup_palette(256));
}

}  // namespace
}  // namespace kal

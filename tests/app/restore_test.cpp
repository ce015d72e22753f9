// Choosing the video mode of a loaded image and fitting the image to it.
#include "app/restore.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/main_loop.h"
#include "core/image_description.h"
#include "video/video_table.h"

namespace kal {
namespace {

VideoModeEntry mode(const char* name, int key, int w, int h, int colors, int driver = 28,
                    uint16_t ax = 0x4F02, uint16_t bx = 0x101) {
  VideoModeEntry e;
  std::strncpy(e.name, name, 25);
  e.key = static_cast<uint16_t>(key);
  e.width = static_cast<uint16_t>(w);
  e.height = static_cast<uint16_t>(h);
  e.colors = static_cast<uint16_t>(colors);
  e.driver = static_cast<uint16_t>(driver);
  e.ax = ax;
  e.bx = bx;
  return e;
}

RestoreInfo fractal_image(int w, int h) {
  RestoreInfo info;
  info.fractal = true;
  info.width = info.saved_width = w;
  info.height = info.saved_height = h;
  info.colors = 256;
  info.driver = 28;
  info.ax = 0x4F02;
  info.bx = 0x101;
  info.file_name = "pic.gif";
  info.type_line = "Type: mandel";
  info.release = 2000;
  return info;
}

TEST(Restore, FitFlagsAndTheirLetters) {
  RestoreInfo info = fractal_image(640, 480);
  info.aspect = 0.75f;
  struct Case {
    VideoModeEntry e;
    bool preselected;
    uint16_t flags;
    const char* letters;
  } cases[] = {
      {mode("exact", 1061, 640, 480, 256), true, 0, ""},
      {mode("other", 1061, 640, 480, 256), false, FIT_NOT_CHOSEN, ""},
      {mode("small", 1062, 320, 200, 256), false, FIT_NOT_CHOSEN | 0x80 | FIT_SMALLER, "*R"},
      {mode("big16", 0, 800, 600, 16), false,
       FIT_NOT_CHOSEN | FIT_NO_KEY | 0x40 | FIT_LARGER | FIT_FEWER_COLORS, "*Cv"},
      {mode("wide", 1063, 1024, 480, 256), false, FIT_NOT_CHOSEN | 0x40 | FIT_LARGER | FIT_ASPECT,
       "*Av"},
      {mode("disk", 1104, 800, 600, 256, 11), false,
       FIT_NOT_CHOSEN | FIT_DISK | FIT_DISK_NOT_EXACT | 0x40 | FIT_LARGER, "v"},
  };
  for (const Case& c : cases) {
    uint16_t f = fit_flags(c.e, info, c.preselected);
    EXPECT_EQ(f, c.flags) << c.e.name;
    EXPECT_EQ(fit_letters(f), c.letters) << c.e.name;
  }
}

TEST(Restore, PreselectionAndOrder) {
  std::vector<VideoModeEntry> table = {
      mode("320", 1061, 320, 200, 256, 3, 0x13, 0),
      mode("640 other regs", 1062, 640, 480, 256, 28, 0x4F02, 0x999),
      mode("640 exact", 1063, 640, 480, 256),
      mode("1024", 1064, 1024, 768, 256),
  };
  RestoreInfo info = fractal_image(640, 480);
  EXPECT_EQ(preselect_mode(table, info, false), 2);
  info.bx = 0x555;  // no exact match: the first of the saved size and the file's colours
  EXPECT_EQ(preselect_mode(table, info, false), 1);
  EXPECT_EQ(preselect_mode(table, info, true), -1);  // making a parameter file: none
  auto order = ordered_modes(table, info, 1);
  EXPECT_EQ(order.front(), 1);
  EXPECT_EQ(order.back(), 0);  // smaller than the image: worst
}

TEST(Restore, LargerImageReadsEveryNthPixel) {
  RestoreInfo info = fractal_image(1024, 768);
  RestoreFit fit = fit_image(info, 640, 480, false, false, 4.2f, 0, true);
  EXPECT_EQ(fit.skip_x, 1);
  EXPECT_EQ(fit.skip_y, 1);
  EXPECT_EQ(fit.width, 512);
  EXPECT_EQ(fit.height, 384);
  EXPECT_FALSE(fit.params_changed);  // a completed image stays completed
  info.completed = false;
  EXPECT_TRUE(fit_image(info, 640, 480, false, false, 4.2f, 0, false).params_changed);
  // A known aspect adjusts one factor: a wide 1600 x 400 image of aspect 0.1875 starts at
  // fx = 3, fy = 1 (534 x 400, aspect 0.749 on the screen); fy grows to 2, 3 and 4 (534 x 100,
  // aspect 0.18727, within the 0.9 rule), and then the x factor may no longer grow.
  RestoreInfo wide = fractal_image(1600, 400);
  wide.aspect = 0.1875f;
  RestoreFit w = fit_image(wide, 640, 480, false, false, 4.2f, 0, true);
  EXPECT_EQ(w.skip_x, 2);
  EXPECT_EQ(w.skip_y, 3);
  EXPECT_EQ(w.width, 534);
  EXPECT_EQ(w.height, 100);
}

TEST(Restore, SmallerImageGetsAViewWindow) {
  RestoreInfo info = fractal_image(320, 200);
  RestoreFit fit = fit_image(info, 640, 480, false, false, 4.2f, 0, true);
  EXPECT_TRUE(fit.view_window);
  EXPECT_FLOAT_EQ(fit.view_reduction, 2.0f);
  EXPECT_FLOAT_EQ(fit.final_aspect, 0.75f);
  // The view of reduction 2 would be 320 x 240, so the explicit size 320 x 200 is kept.
  EXPECT_EQ(fit.view_x_dots, 320);
  EXPECT_EQ(fit.view_y_dots, 200);
  // An image of the screen's shape needs only the reduction.
  RestoreFit quarter = fit_image(fractal_image(320, 240), 640, 480, false, false, 4.2f, 0, true);
  EXPECT_TRUE(quarter.view_window);
  EXPECT_EQ(quarter.view_x_dots, 0);
  // The same size as the mode: nothing to fit.
  RestoreFit same = fit_image(fractal_image(640, 480), 640, 480, false, false, 4.2f, 0, true);
  EXPECT_FALSE(same.view_window);
  EXPECT_EQ(same.skip_x, 0);
}

TEST(Restore, HeadingTexts) {
  std::vector<VideoModeEntry> table = {mode("VESA 640x480", 1084, 640, 480, 256)};
  RestoreInfo plain;
  plain.width = 100;
  plain.height = 50;
  plain.file_name = "photo.gif";
  std::string h = restore_heading(plain, table, -1);
  EXPECT_EQ(h.substr(0, 21), "      Non-fractal GIF");
  EXPECT_EQ(h.find('v'), std::string::npos);  // no version line
  RestoreInfo info = fractal_image(640, 480);
  info.release = 1961;
  h = restore_heading(info, table, 0);
  EXPECT_NE(h.find("Type: mandel"), std::string::npos);
  EXPECT_NE(h.find("File: pic.gif"), std::string::npos);
  EXPECT_NE(h.find("v19.61"), std::string::npos) << h;
  EXPECT_NE(h.find("SF1   VESA 640x480"), std::string::npos) << h;
  EXPECT_NE(restore_heading(info, table, -1).find("Saved in unknown video mode."),
            std::string::npos);
}

TEST(Restore, ChoiceWithoutAskingMapsToTheBuiltinTable) {
  video_tables = VideoTables{};
  load_video_config(1);  // no configuration file here: the built-in modes
  run_settings.ask_video = 0;
  RestoreInfo info = fractal_image(320, 200);
  info.driver = 3;
  info.ax = 0x13;
  info.bx = 0;
  RestoreFit fit;
  ASSERT_EQ(choose_video_mode(info, fit), 0);
  EXPECT_EQ(fit.mode, 1);  // the F3 slot
  EXPECT_FALSE(fit.view_window);
  run_settings = RunSettings{};
}

}  // namespace
}  // namespace kal

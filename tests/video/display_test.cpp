// The memory frame buffer: modes, pixel and row access, colour reduction, offsets, text.
#include "video/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kal {
namespace {

VideoModeEntry mode(int w, int h, int colors, int driver = 3) {
  VideoModeEntry m;
  std::strcpy(m.name, "test");
  m.width = static_cast<uint16_t>(w);
  m.height = static_cast<uint16_t>(h);
  m.colors = static_cast<uint16_t>(colors);
  m.driver = static_cast<uint16_t>(driver);
  return m;
}

TEST(MemoryDisplay, RejectsEmptyModeAndKeepsThePreviousOne) {
  DisplayDriver d;
  ASSERT_TRUE(d.set_mode(mode(8, 4, 256)));
  d.write_pixel(1, 1, 9);
  EXPECT_FALSE(d.set_mode(mode(0, 4, 256)));
  EXPECT_EQ(d.screen_width(), 8);
  EXPECT_EQ(d.read_pixel(1, 1), 9);
}

TEST(MemoryDisplay, ColoursAreReducedToTheModesCount) {
  struct Case {
    int colors, driver, written, read;
  } cases[] = {
      {256, 3, 300, 300 & 255}, {16, 2, 17, 1}, {4, 13, 7, 3}, {2, 2, 3, 1},
      {0, 3, 200, 200},       // a count of 0 means 256
      {256, 1003, 255, 255},  // a true-colour entry counts 256
  };
  for (const Case& c : cases) {
    DisplayDriver d;
    ASSERT_TRUE(d.set_mode(mode(4, 4, c.colors, c.driver)));
    d.write_pixel(2, 3, c.written);
    EXPECT_EQ(d.read_pixel(2, 3), c.read) << c.colors << " colours";
  }
}

TEST(MemoryDisplay, OffsetImageAndClipping) {
  DisplayDriver d;
  ASSERT_TRUE(d.set_mode(mode(10, 6, 256)));
  d.set_image_offset(3, 2);
  d.write_pixel(0, 0, 5);
  EXPECT_EQ(d.frame()[2 * 10 + 3], 5);
  EXPECT_EQ(d.read_pixel(0, 0), 5);
  d.write_pixel(7, 0, 6);   // screen column 10: outside, ignored
  d.write_pixel(-4, 0, 6);  // screen column -1: outside, ignored
  EXPECT_EQ(d.read_pixel(7, 0), 0);
  for (uint8_t v : d.frame()) EXPECT_TRUE(v == 0 || v == 5);
}

TEST(MemoryDisplay, RowsRoundTrip) {
  DisplayDriver d;
  ASSERT_TRUE(d.set_mode(mode(6, 3, 16)));
  const uint8_t row[4] = {1, 2, 3, 20};
  d.write_row(1, 2, 5, row);
  uint8_t back[6] = {};
  d.read_row(1, 0, 5, back);
  const uint8_t expected[6] = {0, 0, 1, 2, 3, 20 & 15};
  EXPECT_EQ(0, std::memcmp(back, expected, 6));
}

TEST(MemoryDisplay, PaletteIsKeptInSixBits) {
  DisplayDriver d;
  Palette p{};
  p[0] = 63;
  p[1] = 64;
  p[767] = 255;
  d.load_palette(p);
  EXPECT_EQ(d.palette()[0], 63);
  EXPECT_EQ(d.palette()[1], 0);
  EXPECT_EQ(d.palette()[767], 63);
}

TEST(MemoryDisplay, TextScreenAndMessage) {
  DisplayDriver d;
  d.text_mode();
  EXPECT_TRUE(d.in_text_mode());
  d.put_text(24, 77, "abcdef", 0x1F);
  EXPECT_EQ(d.text_screen()[24][77].ch, 'a');
  EXPECT_EQ(d.text_screen()[24][79].ch, 'c');
  EXPECT_EQ(d.text_screen()[24][79].attr, 0x1F);
  d.put_text(25, 0, "ignored");
  d.graphics_mode();
  d.show_message("Working...");
  EXPECT_EQ(d.message(), "Working...");
}

}  // namespace
}  // namespace kal

namespace kal {
namespace {

// A window that records what it is asked.
class RecordingWindow : public Window {
 public:
  int fits = 0, frames = 0, texts = 0, last_w = 0, last_h = 0;
  std::vector<uint8_t> last_frame;
  void show_frame(const uint8_t* pixels, int w, int h, const PaletteBytes&,
                  const std::string&) override {
    ++frames;
    last_w = w, last_h = h;
    last_frame.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h));
  }
  void show_text(const TextScreen&) override { ++texts; }
  void fit_to(int, int) override { ++fits; }
  bool poll(InputEvent&) override { return false; }
  bool wait(InputEvent&, int) override { return false; }
};

TEST(WindowDisplay, NewModeSizesResizeTheWindowAndPresentShowsTheScreen) {
  auto owned = std::make_unique<RecordingWindow>();
  RecordingWindow* w = owned.get();
  WindowDisplay d(std::move(owned));
  ASSERT_TRUE(d.set_mode(mode(320, 200, 256)));
  ASSERT_TRUE(d.set_mode(mode(320, 200, 16)));  // same size: the window is left as the user has it
  ASSERT_TRUE(d.set_mode(mode(640, 480, 256)));
  EXPECT_EQ(w->fits, 2);
  d.present();
  EXPECT_EQ(w->frames, 1);
  EXPECT_EQ(w->last_w, 640);
  d.text_mode();
  d.present();
  EXPECT_EQ(w->texts, 1);
}

// The window presents the frame while another thread draws it, as helper threads do during a
// calculation: each presented pixel shows a colour the drawing gave it, and never an older one
// than the previous presentation showed (the drawing only raises colours).
TEST(WindowDisplay, PresentingWhileAnotherThreadDrawsShowsOnlyDrawnColours) {
  auto owned = std::make_unique<RecordingWindow>();
  RecordingWindow* w = owned.get();
  WindowDisplay d(std::move(owned));
  constexpr int W = 64, H = 48, ROUNDS = 200;
  ASSERT_TRUE(d.set_mode(mode(W, H, 256)));
  std::thread painter([&d] {
    std::vector<uint8_t> row(W);
    for (int r = 1; r <= ROUNDS; ++r) {
      std::fill(row.begin(), row.end(), static_cast<uint8_t>(r));
      for (int y = 0; y < H; y += 2) d.write_row(y, 0, W - 1, row.data());
      for (int y = 1; y < H; y += 2)
        for (int x = 0; x < W; ++x) d.write_pixel(x, y, r);
    }
  });
  std::vector<uint8_t> seen(W * H, 0);
  bool regressed = false;
  for (int i = 0; i < 100; ++i) {
    d.present();
    for (size_t p = 0; p < seen.size(); ++p) {
      if (w->last_frame[p] < seen[p]) regressed = true;
      seen[p] = w->last_frame[p];
    }
  }
  painter.join();
  d.present();
  EXPECT_FALSE(regressed);
  for (uint8_t v : w->last_frame) ASSERT_EQ(v, ROUNDS);
}

}  // namespace
}  // namespace kal

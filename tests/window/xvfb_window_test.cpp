// The program in a real window on a virtual X display: the main menu shows its highlight, and
// after the user resizes the window the image is fitted again, both compared pixel by pixel
// with what the display's frame buffer and text screen hold; SIGTERM ends a real run cleanly.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "platform/key_codes.h"
#include "platform/sdl_window_private.h"
#include "video/display.h"

namespace kal {
namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

SDL_Window* program_window() {
  auto* shown = dynamic_cast<WindowDisplay*>(&display());
  return shown ? sdl_window_handle(shown->window()) : nullptr;
}

Rgb window_pixel(int x, int y) {
  SDL_Surface* s = SDL_GetWindowSurface(program_window());
  const auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
  uint32_t v = 0;
  std::memcpy(&v, row + x * s->format->BytesPerPixel, sizeof v);
  uint8_t r, g, b;
  SDL_GetRGB(v, s->format, &r, &g, &b);
  return {r, g, b};
}

// Lets the window handle what the display server sent (a resize) and draw again.
void settle() {
  for (int i = 0; i < 20; ++i) {
    InputEvent e;
    auto* shown = dynamic_cast<WindowDisplay*>(&display());
    while (shown->window().poll(e)) {
    }
    display().present();
    SDL_Delay(20);
  }
}

// Keys handed to the program's waits only; before each one a check runs on what is shown.
class CheckedKeys : public InputSource {
 public:
  struct Step {
    std::function<void()> check;
    int key;
  };
  explicit CheckedKeys(std::vector<Step> steps) : steps_(std::move(steps)) {}
  bool poll(InputEvent&) override { return false; }
  bool wait(InputEvent& event, int) override {
    if (next_ >= steps_.size()) return false;
    Step& step = steps_[next_++];
    if (step.check) step.check();
    event = InputEvent{InputEvent::Kind::Key, step.key};
    return true;
  }
  size_t given() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

std::unique_ptr<Window> open_test_window(int width, int height, std::string& error) {
  return open_sdl_window(width, height, "kaleidon test", error);
}

TEST(RealWindow, MenuHighlightAndImageAfterAResize) {
  const char* const args[] = {"kaleidon", "type=mandel", "video=F3", "passes=1", "maxiter=60"};
  int image_checked = 0, menu_checked = 0;
  auto check_image = [&] {
    SDL_Window* w = program_window();
    ASSERT_NE(w, nullptr);
    SDL_SetWindowSize(w, 900, 600);
    settle();
    int sw = 0, sh = 0;
    SDL_GetWindowSize(w, &sw, &sh);
    ASSERT_EQ(sw, 900);
    ASSERT_EQ(sh, 600);
    // 320 x 200 in 900 x 600: scale 2 at (130, 100).
    const Placement at = fit_frame(320, 200, sw, sh);
    ASSERT_EQ(at.scale, 2);
    const std::vector<uint8_t>& frame = display().frame();
    const Palette& palette = display().palette();
    for (int y = 0; y < 200; y += 7) {
      for (int x = 0; x < 320; x += 5) {
        const int c = frame[static_cast<size_t>(y) * 320 + x];
        const Rgb expected{palette[3 * c] * 255 / 63, palette[3 * c + 1] * 255 / 63,
                           palette[3 * c + 2] * 255 / 63};
        ASSERT_EQ(window_pixel(at.x + 2 * x + 1, at.y + 2 * y + 1), expected) << x << "," << y;
      }
    }
    EXPECT_EQ(window_pixel(at.x - 1, at.y), (Rgb{0, 0, 0}));
    ++image_checked;
  };
  auto check_menu = [&] {
    settle();
    int cw = 0, ch = 0;
    text_cell_size(dynamic_cast<WindowDisplay&>(display()).window(), cw, ch);
    ASSERT_GT(cw, 0);
    int sw = 0, sh = 0;
    SDL_GetWindowSize(program_window(), &sw, &sh);
    const Placement at = fit_frame(TEXT_COLS * cw, TEXT_ROWS * ch, sw, sh);
    ASSERT_GE(at.scale, 1);
    // The middle of a blank cell: its background, from the attribute the text screen holds.
    auto cell_background = [&](int row, int col) {
      return window_pixel(at.x + (col * cw + cw / 2) * at.scale,
                          at.y + (row * ch + ch / 2) * at.scale);
    };
    const TextScreen& text = display().text_screen();
    // "continue calculation" is highlighted (light grey behind it), the entry below is not.
    ASSERT_EQ(text[3][10].ch, ' ');
    EXPECT_EQ(text[3][10].attr, 0x70);
    EXPECT_EQ(cell_background(3, 10), (Rgb{170, 170, 170}));
    ASSERT_EQ(text[4][6].ch, ' ');
    EXPECT_EQ(text[4][6].attr, 0x07);
    EXPECT_EQ(cell_background(4, 6), (Rgb{0, 0, 0}));
    ++menu_checked;
  };
  CheckedKeys keys({{check_image, KEY_ESC}, {check_menu, KEY_ESC}, {nullptr, 'y'}});
  ProgramIo io;
  io.open_window = open_test_window;
  io.keys = &keys;
  EXPECT_EQ(run_kaleidon(5, args, io), 0);
  EXPECT_EQ(keys.given(), 3u);
  EXPECT_EQ(image_checked, 1);
  EXPECT_EQ(menu_checked, 1);
}

// A mode larger than the desktop (1280 x 1024 on the 1024 x 768 screen) gets a window that
// fits the desktop, the frame reduced in it with its shape kept.
TEST(RealWindow, NeverLargerThanTheDesktop) {
  std::string error;
  auto window = open_sdl_window(1280, 1024, "kaleidon test", error);
  ASSERT_NE(window, nullptr) << error;
  window->fit_to(1280, 1024);
  SDL_Rect usable{};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
  int w = 0, h = 0;
  SDL_GetWindowSize(sdl_window_handle(*window), &w, &h);
  EXPECT_LE(w, usable.w);
  EXPECT_LE(h, usable.h);
  const Placement at = fit_frame(1280, 1024, w, h);
  EXPECT_EQ(at.scale, 0);
  EXPECT_NEAR(static_cast<double>(at.w) / at.h, 1280.0 / 1024.0, 0.01);
}

// A real run in its window, sent SIGTERM, ends as Escape and 'y' would: status 0, its closing
// line, at once.
TEST(RealWindow, SigtermEndsTheProgramCleanly) {
  char dir[] = "/tmp/kaleidon-sigterm-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out_path = std::string(dir) + "/out.txt";
  const std::string command = std::string("cd ") + dir + " && timeout 30 bash -c '" + KALEIDON_BIN +
                              " type=mandel video=F3 >out.txt 2>err.txt & pid=$!;"
                              " sleep 1; kill -TERM $pid; wait $pid'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::FILE* out = std::fopen(out_path.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char buffer[256] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  EXPECT_NE(std::string(buffer, n).find("Thank You for using KALEIDON"), std::string::npos);
  std::system((std::string("rm -rf ") + dir).c_str());
}

}  // namespace
}  // namespace kal

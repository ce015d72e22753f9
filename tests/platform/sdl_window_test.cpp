// The SDL window under SDL's dummy video driver: opening and its errors, frames and the text
// screen as they land in the window's pixels, resizing, and events coming back as InputEvents.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/code_page.h"
#include "platform/end_signals.h"
#include "platform/sdl_window_private.h"
#include "platform/window.h"

namespace kal {
namespace {

struct Color {
  int r, g, b;
  bool operator==(const Color&) const = default;
};

// GoogleTest prints colours through this operator when a comparison fails. Without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Color& c) {
  return os << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

constexpr Color BLACK{0, 0, 0};

TEST(WholePixelFit, LargestScaleThatFitsCentred) {
  struct Case {
    int w, h, area_w, area_h;
    int x, y, scale;
  };
  // For 320 x 200 in 900 x 500, the width allows 2.8 and the height 2.5, so the scale is 2 and the
  // margins are (900 - 640) / 2 = 130 and (500 - 400) / 2 = 50. Odd margins round down: 639 / 2
  // gives 319. The scale does not go below 1, so a larger image gets negative offsets and is cut
  // on both sides. An empty image is placed as if it were 1 x 1.
  constexpr Case CASES[] = {
      {320, 200, 900, 500, 130, 50, 2},    {320, 200, 1000, 700, 20, 50, 3},
      {640, 480, 640, 480, 0, 0, 1},       {640, 480, 1279, 959, 319, 239, 1},
      {1024, 768, 800, 600, -112, -84, 1}, {0, 0, 10, 12, 0, 1, 10},
  };
  for (const Case& c : CASES) {
    Placement p = fit_whole_pixels(c.w, c.h, c.area_w, c.area_h);
    EXPECT_EQ(p.scale, c.scale) << c.w << "x" << c.h << " in " << c.area_w << "x" << c.area_h;
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h << " in " << c.area_w << "x" << c.area_h;
    EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h << " in " << c.area_w << "x" << c.area_h;
  }
}

// The fit of a frame: whole pixels where scale 1 fits, else reduced (scale 0) with its shape.
TEST(FrameFit, WholePixelsWhereTheyFitElseReducedWithItsShape) {
  struct Case {
    int w, h, area_w, area_h;
    int x, y, scale, fit_w, fit_h;
  };
  // A reduced frame takes the smaller of the two ratios. For 1280 x 1024 in 1024 x 768 that is 768
  // / 1024 = 0.75, which gives 960 x 768 and a left margin of (1024 - 960) / 2 = 32.
  constexpr Case CASES[] = {
      {320, 200, 900, 500, 130, 50, 2, 640, 400},   {640, 480, 640, 480, 0, 0, 1, 640, 480},
      {1024, 768, 800, 600, 0, 0, 0, 800, 600},     {1280, 1024, 1024, 768, 32, 0, 0, 960, 768},
      {2048, 2048, 1000, 700, 150, 0, 0, 700, 700}, {2000, 100, 1000, 700, 0, 325, 0, 1000, 50},
  };
  for (const Case& c : CASES) {
    Placement p = fit_frame(c.w, c.h, c.area_w, c.area_h);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " in " +
                 std::to_string(c.area_w) + "x" + std::to_string(c.area_h));
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
    EXPECT_EQ(p.w, c.fit_w);
    EXPECT_EQ(p.h, c.fit_h);
  }
}

TEST(CodePage, PcCharactersAsUnicode) {
  struct Case {
    uint8_t pc;
    char32_t unicode;
  };
  // The codes below 0x20 and 0x7F map to the pictures the PC showed for them and not to control
  // characters, except that 0 becomes a blank.
  constexpr Case CASES[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x18, U'\u2191'}, {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
      {0xDB, U'\u2588'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : CASES) {
    // The int makes a failure show the code as a number; a uint8_t would print as a character.
    EXPECT_EQ(cp437_to_unicode(c.pc), c.unicode) << int{c.pc};
  }
}

// Rejects a newline at the end as well, so the caller can add its own.
bool one_line(const std::string& s) {
  return !s.empty() && s.find('\n') == std::string::npos;
}

TEST(SdlWindowOpen, NoDisplayGivesNothingAndOneLine) {
  setenv("SDL_VIDEODRIVER", "no-such-video-driver", 1);
  std::string error;
  auto window = open_sdl_window(320, 200, "kaleidon", error);
  // Put back before the first check, so that the driver is right for later tests even if a check
  // here fails.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  EXPECT_EQ(window, nullptr);
  EXPECT_TRUE(one_line(error)) << error;
  // Only the start is fixed; the reason that follows may differ between systems.
  EXPECT_EQ(error.rfind("kaleidon: cannot open a window (no display available: ", 0), 0u) << error;
}

TEST(SdlWindowOpen, MissingFontGivesNothingAndOneLine) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  std::string error;
  auto window = open_sdl_window_with_font(320, 200, "kaleidon", "/nonexistent/mono.ttf", error);
  EXPECT_EQ(window, nullptr);
  EXPECT_TRUE(one_line(error)) << error;
  EXPECT_NE(error.find("/nonexistent/mono.ttf"), std::string::npos) << error;
  // Nothing was left half open: a window opens normally afterwards.
  std::string again;
  EXPECT_NE(open_sdl_window(320, 200, "kaleidon", again), nullptr) << again;
}

// A 320 x 200 frame in an open window: colour 1 everywhere, 5 at the top left corner and 6 at
// the bottom right one.
class SdlWindowTest : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 200;

  void SetUp() override {
    // SDL reads this variable when its video part starts, so it has to be set before the window is
    // opened.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    window_ = open_sdl_window(W, H, "kaleidon test", error);
    ASSERT_NE(window_, nullptr) << error;
    sdl_ = sdl_window_handle(*window_);
    ASSERT_NE(sdl_, nullptr);
    // Opening a window may queue events of its own. They are removed here so that a test meets
    // only the events it pushes.
    drain();
    frame_.assign(W * H, 1);
    frame_[0] = 5;
    frame_[W * H - 1] = 6;
    set_rgb(1, 63, 63, 63);
    set_rgb(5, 63, 0, 31);
    set_rgb(6, 1, 62, 32);
  }

  void set_rgb(int index, uint8_t r, uint8_t g, uint8_t b) {
    // The palette is a flat array with three bytes per colour, red first.
    palette_[3 * index] = r, palette_[3 * index + 1] = g, palette_[3 * index + 2] = b;
  }

  // Emptying the queue is also what makes the window act on a pending resize.
  void drain() {
    InputEvent e;
    while (window_->poll(e)) {
    }
  }

  // Resizes the window and lets it handle the resize.
  void resize(int w, int h) {
    SDL_SetWindowSize(sdl_, w, h);
    drain();
  }

  void show(const std::string& message = "") {
    window_->show_frame(frame_.data(), W, H, palette_, message);
  }

  // Fetched anew for each use, because SDL makes the old surface invalid when the window changes
  // size.
  SDL_Surface* surface() { return SDL_GetWindowSurface(sdl_); }

  // Reads one pixel of the window. The pitch counts bytes per row and may exceed the width times
  // 4, and SDL_GetRGB takes care of the channel order. The position must lie inside the surface,
  // as it is not checked.
  Color at(int x, int y) {
    SDL_Surface* s = surface();
    EXPECT_EQ(s->format->BytesPerPixel, 4);
    uint32_t v = *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) +
                                                    y * s->pitch + x * 4);
    uint8_t r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return Color{r, g, b};
  }

  // Counts matching pixels in a rectangle whose right and bottom edges are left out. The test is a
  // plain function pointer, so only lambdas without captures fit.
  int count(int x0, int y0, int x1, int y1, bool (*test)(Color)) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += test(at(x, y)) ? 1 : 0;
    }
    return n;
  }

  // SDL copies the event into its queue, so a test can change the same variable and push it again.
  void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

  std::unique_ptr<Window> window_;
  // Belongs to window_ and is not destroyed here.
  SDL_Window* sdl_ = nullptr;
  // One palette index per pixel, row after row.
  std::vector<uint8_t> frame_;
  PaletteBytes palette_{};
};

// Palette levels 0..63 become v * 255 / 63: 63 -> 255, 31 -> 125, 1 -> 4, 62 -> 250, 32 -> 129.
constexpr Color WHITE{255, 255, 255}, CORNER_5{255, 0, 125}, CORNER_6{4, 250, 129};

TEST_F(SdlWindowTest, FrameIsScaledByWholePixelsAndCentred) {
  resize(900, 500);  // scale 2 at (130, 50)
  show();
  ASSERT_EQ(surface()->w, 900);
  // At scale 2 the first frame pixel covers columns 130 and 131 and rows 50 and 51, so (132, 52)
  // is already its neighbour.
  EXPECT_EQ(at(130, 50), CORNER_5);
  EXPECT_EQ(at(131, 51), CORNER_5);
  EXPECT_EQ(at(132, 52), WHITE);
  EXPECT_EQ(at(129, 50), BLACK);
  EXPECT_EQ(at(130, 49), BLACK);
  // The last frame pixel (319, 199) begins at 130 + 2 * 319 = 768 and 50 + 2 * 199 = 448.
  EXPECT_EQ(at(768, 448), CORNER_6);
  EXPECT_EQ(at(769, 449), CORNER_6);
  EXPECT_EQ(at(767, 447), WHITE);
  EXPECT_EQ(at(770, 449), BLACK);
  EXPECT_EQ(at(769, 450), BLACK);
}

TEST_F(SdlWindowTest, ResizeShowsTheFrameAgainAtTheNewScale) {
  resize(900, 500);
  show();
  // There is no second show() after this, so the window has to keep the last frame and draw it
  // again by itself.
  resize(1000, 700);  // scale 3 at (20, 50)
  ASSERT_EQ(surface()->w, 1000);
  ASSERT_EQ(surface()->h, 700);
  EXPECT_EQ(at(20, 50), CORNER_5);
  EXPECT_EQ(at(22, 52), CORNER_5);
  EXPECT_EQ(at(23, 53), WHITE);
  EXPECT_EQ(at(19, 50), BLACK);
  // 20 + 3 * 319 = 977 and 50 + 3 * 199 = 647.
  EXPECT_EQ(at(977, 647), CORNER_6);
  EXPECT_EQ(at(979, 649), CORNER_6);
  EXPECT_EQ(at(980, 649), BLACK);
  EXPECT_EQ(at(979, 650), BLACK);
}

TEST_F(SdlWindowTest, MessageIsDrawnOverADarkBarOnTheTopLine) {
  resize(900, 500);
  show();
  EXPECT_EQ(at(769, 50), WHITE);
  show("HELLO");
  // The bar runs across the whole image top; the image shows below it.
  EXPECT_EQ(at(769, 50), BLACK);
  EXPECT_EQ(at(131, 51), BLACK);
  EXPECT_EQ(at(769, 90), WHITE);
  EXPECT_EQ(at(129, 50), BLACK);
  // The letters are light on the bar.
  auto light = [](Color c) { return c.r > 200 && c.g > 200 && c.b > 200; };
  // The limits are low on purpose: how many pixels a letter fills depends on the font, and
  // smoothed edges are neither light nor black.
  EXPECT_GT(count(130, 50, 180, 66, light), 20);
  EXPECT_GT(count(130, 50, 180, 66, [](Color c) { return c == BLACK; }), 20);
}

TEST_F(SdlWindowTest, TextScreenShowsItsColoursAndBoxCharacters) {
  resize(1000, 600);
  TextScreen screen;
  // The attribute holds the background in its high half and the text colour in its low half, so
  // 0x1F is colour 15 on colour 1.
  for (auto& row : screen) row.fill(TextCell{' ', 0x1F});
  window_->show_text(screen);
  EXPECT_EQ(at(500, 300), (Color{0, 0, 170}));  // blue background
  EXPECT_EQ(at(0, 0), BLACK);                   // the border round the 800 x 475 screen

  // 0x4E is yellow on red, and the full block should cover its cell with the text colour. The cast
  // is needed because 0xDB does not fit a signed char inside braces.
  for (auto& row : screen) row.fill(TextCell{static_cast<char>(0xDB), 0x4E});  // full blocks
  window_->show_text(screen);
  auto yellow = [](Color c) { return c == Color{255, 255, 85}; };
  auto blue = [](Color c) { return c == Color{0, 0, 170}; };
  // At least 70 percent of the area must be yellow, which leaves room for glyphs that do not quite
  // fill their cells. No blue may remain from the screen before.
  EXPECT_GT(count(400, 200, 600, 400, yellow), 200 * 200 * 7 / 10);
  EXPECT_EQ(count(400, 200, 600, 400, blue), 0);
}

// A frame larger than the window is reduced with its shape kept (square pixels), each window
// pixel the average of the frame pixels under it, and the mouse maps back through the same fit.
TEST_F(SdlWindowTest, FrameLargerThanTheWindowIsReducedToFit) {
  resize(1000, 600);
  constexpr int BW = 2000, BH = 1000;  // reduced by half to 1000 x 500 at (0, 50)
  // The left half is one colour. In the right half even columns are colour 6 and odd ones colour
  // 1, so at half size each window pixel covers both equally.
  std::vector<uint8_t> big(BW * BH, 5);
  for (int y = 0; y < BH; ++y)
    for (int x = BW / 2; x < BW; ++x) big[static_cast<size_t>(y) * BW + x] = x % 2 ? 1 : 6;
  window_->show_frame(big.data(), BW, BH, palette_, "");
  EXPECT_EQ(at(250, 300), CORNER_5);
  EXPECT_EQ(at(0, 50), CORNER_5);
  EXPECT_EQ(at(0, 49), BLACK);
  // Halves are rounded up: (4 + 255) / 2 = 129.5 gives 130, (250 + 255) / 2 = 252.5 gives 253, and
  // (129 + 255) / 2 is 192.
  EXPECT_EQ(at(999, 549), (Color{130, 253, 192}));  // white and CORNER_6 averaged
  EXPECT_EQ(at(999, 550), BLACK);

  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 750, e.button.y = 300;
  push(e);
  InputEvent event;
  ASSERT_TRUE(window_->poll(event));
  EXPECT_EQ(event.kind, InputEvent::Kind::MouseButton);
  // Window to frame: 750 * 2 = 1500, and (300 - 50) * 2 = 500 once the top margin is taken off.
  EXPECT_EQ(event.x, 1500);
  EXPECT_EQ(event.y, 500);
}

// A click on the text screen carries the text cell under it, through the fit the screen is
// shown with; a click beside the screen carries none.
TEST_F(SdlWindowTest, ClickOnTheTextScreenGivesItsCell) {
  resize(1000, 600);
  TextScreen screen;
  window_->show_text(screen);
  int cw = 0, ch = 0;
  // The cell size depends on the font, so the click positions are worked out from it and not
  // written as fixed numbers.
  text_cell_size(*window_, cw, ch);
  ASSERT_GT(cw, 0);
  const Placement at = fit_frame(TEXT_COLS * cw, TEXT_ROWS * ch, 1000, 600);
  struct Case {
    int x, y, row, col;
  };
  // The middle of a cell, the first pixel of the first cell, the last pixel of the last cell, and
  // one pixel to the left of the screen. The offsets use no scale factor, as the text screen fits
  // this window only once.
  const Case cases[] = {
      {at.x + 10 * cw + cw / 2, at.y + 3 * ch + ch / 2, 3, 10},
      {at.x, at.y, 0, 0},
      {at.x + 80 * cw - 1, at.y + 25 * ch - 1, 24, 79},
      {at.x - 1, at.y + ch, -1, -1},
  };
  for (const Case& c : cases) {
    drain();
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = c.x, e.button.y = c.y;
    push(e);
    InputEvent event;
    ASSERT_TRUE(window_->poll(event));
    EXPECT_EQ(event.text_row, c.row) << c.x << "," << c.y;
    EXPECT_EQ(event.text_col, c.col) << c.x << "," << c.y;
    drain();
  }
}

// An end signal (SIGTERM, SIGINT) comes back from the window as the close event.
TEST_F(SdlWindowTest, EndSignalComesBackAsQuit) {
  // Must come before the raise, since SIGTERM would otherwise end the test program.
  install_end_signal_handlers();
  std::raise(SIGTERM);
  InputEvent event;
  EXPECT_TRUE(window_->wait(event, -1));
  EXPECT_EQ(event.kind, InputEvent::Kind::Quit);
  // Once the signal is cleared, the window must have nothing more to report.
  clear_end_signal();
  EXPECT_FALSE(window_->poll(event));
}

TEST_F(SdlWindowTest, EventsComeBackAsInputEvents) {
  resize(900, 500);  // scale 2 at (130, 50)
  show();

  // All events are queued first and read back afterwards. An event that gives nothing must be
  // passed over within the same poll: the first poll has to return F3 although the bare Shift is
  // ahead of it.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_LSHIFT;  // a bare modifier gives nothing
  e.key.keysym.mod = KMOD_LSHIFT;
  push(e);
  e.key.keysym.sym = SDLK_F3;
  e.key.keysym.mod = KMOD_NONE;
  push(e);
  e.type = SDL_KEYUP;  // releases give nothing
  push(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_a;
  e.key.keysym.mod = KMOD_LCTRL;
  push(e);

  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_RIGHT;
  // (769 - 130) / 2 = 319 and (449 - 50) / 2 = 199, both rounded down.
  b.button.x = 769, b.button.y = 449;  // image (319, 199)
  push(b);
  b.button.button = SDL_BUTTON_LEFT;
  // The row would be (499 - 50) / 2 = 224, which is limited to 199, and the column left of the
  // image becomes 0.
  b.button.x = 10, b.button.y = 499;  // in the border: clamped to the image edge
  push(b);
  b.type = SDL_MOUSEBUTTONUP;
  b.button.button = SDL_BUTTON_RIGHT;
  push(b);

  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 330, m.motion.y = 152;    // image (100, 51)
  // The movement is the difference between two image positions, not the window distance divided by
  // the scale: (329 - 130) / 2 rounds down to 99, so one window pixel counts as a step from 99 to
  // 100.
  m.motion.xrel = 1, m.motion.yrel = 1;  // from (329, 151): image (99, 50)
  m.motion.state = SDL_BUTTON_LMASK | SDL_BUTTON_MMASK;
  push(m);

  SDL_Event q{};
  q.type = SDL_WINDOWEVENT;
  q.window.event = SDL_WINDOWEVENT_CLOSE;
  push(q);
  q.type = SDL_QUIT;
  push(q);

  using K = InputEvent::Kind;
  InputEvent got;
  ASSERT_TRUE(window_->poll(got));
  EXPECT_EQ(got.kind, K::Key);
  EXPECT_EQ(got.key, 1061);
  ASSERT_TRUE(window_->poll(got));
  EXPECT_EQ(got.kind, K::Key);
  EXPECT_EQ(got.key, 1);

  struct Mouse {
    K kind;
    int x, y, dx, dy, buttons;
  };
  // Left counts 1, right 2 and middle 4. The button events build the state up: right down gives 2,
  // left down 3, right up 1. The move takes it from its own event, left and middle making 5. SDL's
  // masks give the middle button 2, so they cannot be passed on unchanged.
  constexpr Mouse MOUSE[] = {
      {K::MouseButton, 319, 199, 0, 0, 2},
      {K::MouseButton, 0, 199, 0, 0, 3},
      {K::MouseButton, 0, 199, 0, 0, 1},
      {K::MouseMove, 100, 51, 1, 1, 5},
  };
  for (const Mouse& want : MOUSE) {
    ASSERT_TRUE(window_->poll(got));
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.dx, want.dx);
    EXPECT_EQ(got.dy, want.dy);
    EXPECT_EQ(got.buttons, want.buttons);
  }

  // Closing the window and SDL's own quit each arrive as a separate Quit, and a wait returns a
  // queued event with or without a time limit.
  ASSERT_TRUE(window_->wait(got, 1000));
  EXPECT_EQ(got.kind, K::Quit);
  ASSERT_TRUE(window_->wait(got, -1));
  EXPECT_EQ(got.kind, K::Quit);
  EXPECT_FALSE(window_->poll(got));
  // With an empty queue, a wait with a limit ends with false.
  EXPECT_FALSE(window_->wait(got, 20));
}

TEST_F(SdlWindowTest, BadFrameArgumentsShowBlack) {
  resize(900, 500);
  show();
  // A good frame was shown first, so black here means that the old picture was cleared and not
  // just left alone.
  window_->show_frame(nullptr, W, H, palette_, "");
  EXPECT_EQ(at(130, 50), BLACK);
  window_->show_frame(frame_.data(), 0, -5, palette_, "X");
  EXPECT_EQ(at(450, 250), BLACK);
}

}  // namespace
}  // namespace kal

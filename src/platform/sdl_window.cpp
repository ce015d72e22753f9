// The SDL2 window: frames scaled by whole pixels with the message bar, the 80 x 25 text screen
// drawn with DejaVu Sans Mono, and SDL events turned into InputEvents.
#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/code_page.h"
#include "platform/end_signals.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_window_private.h"

namespace kal {

namespace {

// The window's icon: a small Mandelbrot set, blue inside, its escape bands in warm colours.
void set_window_icon(SDL_Window* window) {
  constexpr int SIZE = 32;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, SIZE, SIZE, 32, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return;
  auto* pixels = static_cast<uint8_t*>(icon->pixels);
  for (int row = 0; row < SIZE; ++row) {
    for (int col = 0; col < SIZE; ++col) {
      // Maps the 32 columns to -2.1 through 0.7 and the 32 rows to -1.4 through 1.4. Dividing by
      // SIZE - 1 puts the last pixel on the far edge.
      const double cx = -2.1 + 2.8 * col / (SIZE - 1), cy = -1.4 + 2.8 * row / (SIZE - 1);
      double x = 0, y = 0;
      int n = 0;
      // Repeats z = z * z + c until |z| reaches 2 or 40 rounds have passed. A point that lasts all
      // 40 is taken as inside the set.
      while (n < 40 && x * x + y * y < 4) {
        const double t = x * x - y * y + cx;
        y = 2 * x * y + cy;
        x = t;
        ++n;
      }
      // Rows are stepped by pitch, which may be larger than 32 * 4 bytes. RGBA32 means the bytes
      // lie in memory as red, green, blue, alpha whatever the machine's byte order.
      uint8_t* p = pixels + row * icon->pitch + col * 4;
      if (n == 40) {
        p[0] = 20, p[1] = 40, p[2] = 170;
      } else {
        // The top left pixel escapes at n = 1 and gets 84, 12, 30. Red is capped at 255 from n = 9
        // on and green from n = 22, so slower escapes turn from red towards yellow.
        p[0] = static_cast<uint8_t>(std::min(255, 60 + n * 24));
        p[1] = static_cast<uint8_t>(std::min(255, n * 12));
        p[2] = 30;
      }
      p[3] = 255;
    }
  }
  // SDL keeps its own copy of the icon, so the surface can be freed right after.
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace
namespace {

constexpr int FONT_PIXELS = 16;
// The longest single sleep of wait() when it has no timeout, and so about the longest an end
// signal stays unnoticed there.
constexpr int END_SIGNAL_CHECK_MS = 100;
constexpr uint8_t MESSAGE_ATTR = 0x0F;  // white on black

struct Rgb {
  uint8_t r, g, b;
};

// The 16 colours of the PC text palette.
constexpr Rgb TEXT_COLORS[] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};
// draw_char() indexes the table with 4-bit halves of an attribute, so 16 entries cover any value.
static_assert(std::size(TEXT_COLORS) == 16);

// Pixels are 0x00RRGGBB, the layout of SDL_PIXELFORMAT_XRGB8888.
uint32_t pack(Rgb c) {
  // Widened before the shifts, so they work on unsigned 32-bit values: {170, 85, 0} gives
  // 0x00AA5500.
  return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// Mixes in a straight line from bg at coverage 0 to fg at 255: from 0 to 170 at coverage 128 gives
// 85. The difference is an int and may be negative, so dark text on a light background works too.
uint8_t blend(uint8_t bg, uint8_t fg, int coverage) {
  return static_cast<uint8_t>(bg + (fg - bg) * coverage / 255);
}

// Rounds down where plain division rounds toward zero: -1 by 4 gives -1, and -5 by 4 gives -2. b
// must be positive.
int floor_div(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// SDL's messages, kept to one line.
std::string sdl_error(const char* text) {
  std::string s = text;
  std::replace_if(
      s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return s;
}

// A block of 32-bit pixels: the canvas surface, or a picture held at its own size.
struct PixelView {
  uint32_t* pixels;
  int width, height;
  int pitch;  // in pixels
};

// Copies `src` into `dst` at a placement, each source pixel a scale x scale square.
void blit_whole_pixels(const std::vector<uint32_t>& src, int width, int height, PixelView dst,
                       Placement at) {
  const int s = at.scale;
  // Clips the placed rectangle to dst, so a placement that reaches past an edge draws only its
  // visible part.
  const int y0 = std::max(at.y, 0), y1 = std::min(at.y + height * s, dst.height);
  const int x0 = std::max(at.x, 0), x1 = std::min(at.x + width * s, dst.width);
  for (int y = y0; y < y1; ++y) {
    uint32_t* out = dst.pixels + static_cast<size_t>(y) * dst.pitch;
    // With s above 1, rows that repeat a source row are copied from the canvas row just written.
    // The first visible row is worked out from the source even if clipping starts it in the middle
    // of a repeat, as no drawn row lies above it.
    if (y > y0 && (y - at.y) % s != 0) {
      std::copy(out - dst.pitch + x0, out - dst.pitch + x1, out + x0);
      continue;
    }
    const uint32_t* in = src.data() + static_cast<size_t>((y - at.y) / s) * width;
    // At scale 3 and at.x 10, columns 10 to 12 take source pixel 0 and column 13 takes pixel 1.
    for (int x = x0; x < x1; ++x) out[x] = in[(x - at.x) / s];
  }
}

// Copies `src` into `dst` reduced to the placement's size: each window pixel the average of the
// picture pixels it covers (a box filter), for pictures larger than the window.
void blit_reduced(const std::vector<uint32_t>& src, int width, int height, PixelView dst,
                  Placement at) {
  const int w = std::max(at.w, 1), h = std::max(at.h, 1);
  // Gives the half-open source range behind output pixel i. Reducing 10 pixels to 4 gives 0-2,
  // 2-5, 5-7 and 7-10, without gaps or overlaps. The 64-bit product keeps large sizes from
  // overflowing, and the max keeps at least one source pixel in the range.
  auto span = [](int i, int from, int to) {
    const int first = static_cast<int>(static_cast<int64_t>(i) * from / to);
    const int last = static_cast<int>(static_cast<int64_t>(i + 1) * from / to);
    return std::pair{first, std::max(last, first + 1)};
  };
  for (int y = 0; y < h; ++y) {
    const int oy = at.y + y;
    if (oy < 0 || oy >= dst.height) continue;
    const auto [sy0, sy1] = span(y, height, h);
    uint32_t* out = dst.pixels + static_cast<size_t>(oy) * dst.pitch;
    for (int x = 0; x < w; ++x) {
      const int ox = at.x + x;
      if (ox < 0 || ox >= dst.width) continue;
      const auto [sx0, sx1] = span(x, width, w);
      // A 32-bit sum has room for about 16.8 million samples of 255 behind one output pixel.
      uint32_t r = 0, g = 0, b = 0, n = 0;
      for (int sy = sy0; sy < sy1 && sy < height; ++sy) {
        const uint32_t* in = src.data() + static_cast<size_t>(sy) * width;
        for (int sx = sx0; sx < sx1 && sx < width; ++sx, ++n) {
          r += in[sx] >> 16 & 0xFF, g += in[sx] >> 8 & 0xFF, b += in[sx] & 0xFF;
        }
      }
      if (n == 0) continue;
      // Adding n / 2 rounds to the nearest level: a sum of 7 over 4 samples gives 2, where plain
      // division would give 1.
      out[ox] = (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
    }
  }
}

// fit_frame() marks a reduced placement with scale 0, and that value selects the averaging copy
// here.
void blit_fitted(const std::vector<uint32_t>& src, int width, int height, PixelView dst,
                 Placement at) {
  if (at.scale >= 1)
    blit_whole_pixels(src, width, height, dst, at);
  else
    blit_reduced(src, width, height, dst, at);
}

// The window size for frames of width x height: the largest whole scale that leaves room on
// the desktop, or the frame reduced to the desktop when even scale 1 does not fit; never less
// than the text screen, never more than the desktop.
void window_size_for(int width, int height, int text_w, int text_h, int& out_w, int& out_h) {
  SDL_Rect usable{0, 0, 0, 0};
  // The usable bounds leave out space such as a task bar. When SDL cannot tell them, the window
  // takes the frame's own size or the text screen's, whichever is larger on each side.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
    out_w = std::max(width, text_w);
    out_h = std::max(height, text_h);
    return;
  }
  // A tenth of the desktop stays free. With 1920 x 1040 usable the area is 1728 x 936, so a 320 x
  // 200 frame gets scale 4 and a 1280 x 800 window.
  const Placement at = fit_frame(width, height, usable.w * 9 / 10, usable.h * 9 / 10);
  // The min is applied last, so the desktop's limit wins over the text screen's size.
  out_w = std::min(std::max(at.w, text_w), usable.w);
  out_h = std::min(std::max(at.h, text_h), usable.h);
}

// Keeps the last frame and the last text screen as unscaled 32-bit pictures. show_frame() and
// show_text() replace one of them and call present(), which fits it to the window, so a resize or
// an expose can be redrawn without the caller. Mouse positions go back through the placement that
// present() stored. open() must succeed before anything is shown.
class SdlWindow final : public Window {
 public:
  ~SdlWindow() override;
  bool open(int width, int height, const std::string& title, const std::string& font_path,
            std::string& error);
  SDL_Window* handle() const { return window_; }
  int cell_width() const { return cell_w_; }
  int cell_height() const { return cell_h_; }

  void show_frame(const uint8_t* pixels, int width, int height, const PaletteBytes& palette,
                  const std::string& message) override;
  void show_text(const TextScreen& screen) override;
  void fit_to(int width, int height) override;
  bool poll(InputEvent& event) override;
  bool wait(InputEvent& event, int timeout_ms) override;

 private:
  // Until the first show call the state is Nothing, and present() only clears the window to black.
  enum class Showing { Nothing, Frame, Text };

  bool load_glyphs(std::string& error);
  void draw_char(PixelView dst, int right, int x, int y, uint8_t ch, uint8_t attr) const;
  void present();
  bool translate(const SDL_Event& e, InputEvent& event);
  int image_x(int window_x) const;
  int image_y(int window_y) const;
  void text_cell(int window_x, int window_y, InputEvent& event) const;

  // Set once the library has started, so that the destructor stops only what open() got running.
  bool video_started_ = false;
  bool ttf_started_ = false;
  TTF_Font* font_ = nullptr;
  SDL_Window* window_ = nullptr;
  // Kept from one present() to the next and made anew when the window's size changes.
  SDL_Surface* canvas_ = nullptr;

  int cell_w_ = 0, cell_h_ = 0;
  std::vector<uint8_t> glyphs_;  // 256 cells of coverage, 0 to 255

  Showing showing_ = Showing::Nothing;
  // Kept at 1 or more, because image_x() and image_y() clamp to frame_w_ - 1 and frame_h_ - 1.
  int frame_w_ = 1, frame_h_ = 1;
  std::vector<uint32_t> frame_rgb_;
  std::string message_;
  std::vector<uint32_t> text_rgb_;
  Placement frame_at_;
  // The buttons held as of the last mouse event: 1 left, 2 right, 4 middle. Wheel events report
  // this value.
  int buttons_ = 0;
};

// Releases in an order the libraries need: the font before TTF_Quit, the window before video
// stops. It also runs after a failed open(), where null pointers and unset flags skip what was
// never made.
SdlWindow::~SdlWindow() {
  if (canvas_) SDL_FreeSurface(canvas_);
  if (window_) SDL_DestroyWindow(window_);
  if (font_) TTF_CloseFont(font_);
  if (ttf_started_) TTF_Quit();
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::open(int width, int height, const std::string& title, const std::string& font_path,
                     std::string& error) {
  // The program's own handler reports SIGTERM and SIGINT (platform/end_signals.h).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A failure from here on returns at once and leaves the cleanup to the destructor.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error =
        "kaleidon: cannot open a window (no display available: " + sdl_error(SDL_GetError()) + ")";
    return false;
  }
  video_started_ = true;
  if (TTF_Init() != 0) {
    error = "kaleidon: cannot start the font renderer (" + sdl_error(TTF_GetError()) + ")";
    return false;
  }
  ttf_started_ = true;
  font_ = TTF_OpenFont(font_path.c_str(), FONT_PIXELS);
  if (!font_) {
    error = "kaleidon: cannot open the font " + font_path + " (" + sdl_error(TTF_GetError()) + ")";
    return false;
  }
  // Must come before the window is made, since the cell size found here sets the size of the text
  // screen.
  if (!load_glyphs(error)) return false;

  frame_w_ = std::max(width, 1);
  frame_h_ = std::max(height, 1);
  const int text_w = TEXT_COLS * cell_w_, text_h = TEXT_ROWS * cell_h_;
  int window_w = 0, window_h = 0;
  window_size_for(frame_w_, frame_h_, text_w, text_h, window_w, window_h);
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             window_w, window_h, SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error =
        "kaleidon: cannot open a window (no display available: " + sdl_error(SDL_GetError()) + ")";
    return false;
  }
  set_window_icon(window_);
  // The text screen fits at scale 1 or more where the desktop has room for it.
  SDL_SetWindowMinimumSize(window_, std::min(text_w, window_w), std::min(text_h, window_h));
  // Keys are read from key presses alone; no text input or input method is wanted.
  SDL_StopTextInput();
  return true;
}

// Changes the window's size only. The stored picture is drawn at the new size when the size event
// reaches translate().
void SdlWindow::fit_to(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  int window_w = 0, window_h = 0;
  window_size_for(width, height, TEXT_COLS * cell_w_, TEXT_ROWS * cell_h_, window_w, window_h);
  SDL_SetWindowSize(window_, window_w, window_h);
}

// Renders the 256 PC characters once, as coverage cells of the fixed cell size.
bool SdlWindow::load_glyphs(std::string& error) {
  int advance = 0;
  // The advance of one letter becomes the width of every cell, which suits a font of fixed width.
  if (TTF_GlyphMetrics32(font_, 'M', nullptr, nullptr, nullptr, nullptr, &advance) != 0 ||
      advance <= 0) {
    error = "kaleidon: the font has no usable characters (" + sdl_error(TTF_GetError()) + ")";
    return false;
  }
  cell_w_ = advance;
  cell_h_ = std::max(TTF_FontHeight(font_), 1);
  const size_t cell_size = static_cast<size_t>(cell_w_) * cell_h_;
  // Zero means no coverage, so character 0, which the loop leaves out, draws as plain background.
  glyphs_.assign(256 * cell_size, 0);
  for (int ch = 1; ch < 256; ++ch) {
    SDL_Surface* g =
        TTF_RenderGlyph32_Shaded(font_, cp437_to_unicode(static_cast<uint8_t>(ch)),
                                 SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255});
    if (!g) continue;  // a character the font cannot draw stays blank
    // Shaded rendering gives 8-bit pixels with a palette running from background to foreground.
    // With white on black, the red part of a shade is the coverage itself.
    if (g->format->BytesPerPixel == 1 && g->format->palette) {
      const SDL_Color* shades = g->format->palette->colors;
      uint8_t* cell = glyphs_.data() + ch * cell_size;
      // Glyphs larger than the cell are cut, so that the writes stay inside this character's part
      // of glyphs_.
      for (int y = 0; y < std::min(g->h, cell_h_); ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(g->pixels) + y * g->pitch;
        for (int x = 0; x < std::min(g->w, cell_w_); ++x) cell[y * cell_w_ + x] = shades[row[x]].r;
      }
    }
    SDL_FreeSurface(g);
  }
  return true;
}

// Draws one character cell with its top left corner at x, y, clipped at column `right` and at
// the bottom of `dst`.
void SdlWindow::draw_char(PixelView dst, int right, int x, int y, uint8_t ch, uint8_t attr) const {
  // The low four bits pick the text colour and the high four the background: 0x1F is white (15) on
  // blue (1).
  const Rgb fg = TEXT_COLORS[attr & 15], bg = TEXT_COLORS[attr >> 4];
  // Cells lie one after another: with a 10 x 19 cell, character 65 starts at 65 * 190 = 12350.
  const uint8_t* cell = glyphs_.data() + ch * static_cast<size_t>(cell_w_) * cell_h_;
  for (int cy = 0; cy < cell_h_ && y + cy < dst.height; ++cy) {
    if (y + cy < 0) continue;
    uint32_t* out = dst.pixels + static_cast<size_t>(y + cy) * dst.pitch;
    for (int cx = 0; cx < cell_w_ && x + cx < right; ++cx) {
      if (x + cx < 0) continue;
      const int c = cell[cy * cell_w_ + cx];
      out[x + cx] = pack({blend(bg.r, fg.r, c), blend(bg.g, fg.g, c), blend(bg.b, fg.b, c)});
    }
  }
}

void SdlWindow::show_frame(const uint8_t* pixels, int width, int height,
                           const PaletteBytes& palette, const std::string& message) {
  std::array<uint32_t, 256> colors;
  for (int i = 0; i < 256; ++i) {
    // Palette levels have 6 bits; the mask drops higher ones. 63 becomes 255 and 32 becomes 129.
    auto level = [&](int k) { return static_cast<uint8_t>((palette[3 * i + k] & 63) * 255 / 63); };
    colors[i] = pack({level(0), level(1), level(2)});
  }
  // A missing or empty picture turns into a single black pixel: the buffer is 1 x 1 while count is
  // 0, so pixels is not read.
  if (!pixels || width <= 0 || height <= 0) width = height = 0;
  frame_w_ = std::max(width, 1);
  frame_h_ = std::max(height, 1);
  frame_rgb_.assign(static_cast<size_t>(frame_w_) * frame_h_, 0);
  const size_t count = static_cast<size_t>(width) * height;
  // The colours are resolved into an own copy, so a later redraw needs neither the caller's pixels
  // nor its palette.
  for (size_t i = 0; i < count; ++i) frame_rgb_[i] = colors[pixels[i]];
  message_ = message;
  showing_ = Showing::Frame;
  present();
}

void SdlWindow::show_text(const TextScreen& screen) {
  const int width = TEXT_COLS * cell_w_;
  // The text is drawn at its own size here. Fitting it to the window is left to present(), so a
  // resize does not draw the characters again.
  text_rgb_.assign(static_cast<size_t>(width) * TEXT_ROWS * cell_h_, 0);
  PixelView view{text_rgb_.data(), width, TEXT_ROWS * cell_h_, width};
  for (int row = 0; row < TEXT_ROWS; ++row) {
    for (int col = 0; col < TEXT_COLS; ++col) {
      const TextCell& cell = screen[row][col];
      draw_char(view, width, col * cell_w_, row * cell_h_, static_cast<uint8_t>(cell.ch),
                cell.attr);
    }
  }
  showing_ = Showing::Text;
  present();
}

// Draws what is shown into a canvas the size of the window and copies it to the window.
void SdlWindow::present() {
  // Asked for on each call, because a resize makes the earlier window surface invalid.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  if (canvas_ && (canvas_->w != surface->w || canvas_->h != surface->h)) {
    SDL_FreeSurface(canvas_);
    canvas_ = nullptr;
  }
  if (!canvas_) {
    canvas_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (!canvas_) return;
  }
  // Blackens the margins around the picture, which the copy below does not touch.
  SDL_FillRect(canvas_, nullptr, 0);
  // SDL gives the pitch in bytes and PixelView counts in pixels of 4 bytes.
  PixelView view{static_cast<uint32_t*>(canvas_->pixels), canvas_->w, canvas_->h,
                 canvas_->pitch / 4};
  // Computed even while text is shown, since image_x() and image_y() map mouse positions through
  // it in that state too.
  frame_at_ = fit_frame(frame_w_, frame_h_, canvas_->w, canvas_->h);
  if (showing_ == Showing::Frame) {
    blit_fitted(frame_rgb_, frame_w_, frame_h_, view, frame_at_);
    if (!message_.empty()) {
      const int left = std::max(frame_at_.x, 0);
      const int right = std::min(frame_at_.x + frame_at_.w, view.width);
      const int top = std::max(frame_at_.y, 0);
      // The bar is one text line high, but ends sooner where the frame or the window does.
      const int bottom = std::min({top + cell_h_, frame_at_.y + frame_at_.h, view.height});
      SDL_Rect bar{left, top, right - left, bottom - top};
      SDL_FillRect(canvas_, &bar, 0);
      PixelView bar_view = view;
      // The lowered height makes draw_char() cut the letters at the bar's bottom, so they do not
      // run out of a frame shorter than a text line.
      bar_view.height = bottom;
      for (size_t i = 0; i < message_.size(); ++i) {
        const int x = left + static_cast<int>(i) * cell_w_;
        // A message too long for the frame is cut at its right edge and not wrapped.
        if (x >= right) break;
        draw_char(bar_view, right, x, top, static_cast<uint8_t>(message_[i]), MESSAGE_ATTR);
      }
    }
  } else if (showing_ == Showing::Text) {
    const int width = TEXT_COLS * cell_w_, height = TEXT_ROWS * cell_h_;
    blit_fitted(text_rgb_, width, height, view, fit_frame(width, height, view.width, view.height));
  }
  // The blit converts from the canvas's XRGB8888 to the window surface's own format, so the
  // drawing code has to know only one layout.
  SDL_BlitSurface(canvas_, nullptr, surface, nullptr);
  SDL_UpdateWindowSurface(window_);
}

// Maps a window column to a frame column. For a frame 320 wide shown 1280 wide from x = 40, column
// 47 gives 7 * 320 / 1280 = 1. Positions in the margins give the nearest edge column.
int SdlWindow::image_x(int window_x) const {
  const int64_t offset = window_x - frame_at_.x;
  return std::clamp(floor_div(static_cast<int>(offset * frame_w_), std::max(frame_at_.w, 1)), 0,
                    frame_w_ - 1);
}

int SdlWindow::image_y(int window_y) const {
  const int64_t offset = window_y - frame_at_.y;
  return std::clamp(floor_div(static_cast<int>(offset * frame_h_), std::max(frame_at_.h, 1)), 0,
                    frame_h_ - 1);
}

// The text cell under a window position, through the fit the text screen is shown with.
void SdlWindow::text_cell(int window_x, int window_y, InputEvent& event) const {
  const int width = TEXT_COLS * cell_w_, height = TEXT_ROWS * cell_h_;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || cell_w_ <= 0 || cell_h_ <= 0) return;
  const Placement at = fit_frame(width, height, surface->w, surface->h);
  const int64_t x = window_x - at.x, y = window_y - at.y;
  // A position outside the text screen leaves the event's text_col and text_row as they were.
  if (x < 0 || y < 0 || x >= at.w || y >= at.h) return;
  // First undoes the scaling, then divides by the cell: at scale 2 with cells 10 wide, x = 250 is
  // text pixel 125 and so column 12. The 64-bit product comes before the division to keep
  // precision when the screen is reduced.
  event.text_col = static_cast<int>(x * width / std::max(at.w, 1)) / cell_w_;
  event.text_row = static_cast<int>(y * height / std::max(at.h, 1)) / cell_h_;
}

// Uses the same bits as buttons_from_state(). The 0 for other buttons makes translate() drop their
// events.
int button_bit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

// Converts SDL's whole button state at once: left and middle held together give 5.
int buttons_from_state(uint32_t state) {
  return (state & SDL_BUTTON_LMASK ? 1 : 0) | (state & SDL_BUTTON_RMASK ? 2 : 0) |
         (state & SDL_BUTTON_MMASK ? 4 : 0);
}

// Turns one SDL event into an InputEvent; false for events that give none (they may still
// need handling, as a resize does).
bool SdlWindow::translate(const SDL_Event& e, InputEvent& event) {
  switch (e.type) {
    case SDL_KEYDOWN: {
      const int key = key_code_from_sdl(e.key.keysym.sym, e.key.keysym.mod);
      // Code 0 stands for a key without a code, such as a bare modifier, and gives no event.
      if (key == 0) return false;
      event = InputEvent{InputEvent::Kind::Key, key};
      return true;
    }
    case SDL_MOUSEMOTION: {
      event = InputEvent{InputEvent::Kind::MouseMove};
      event.x = image_x(e.motion.x);
      event.y = image_y(e.motion.y);
      // Movement is counted in frame pixels, as the difference of two mapped positions. At scale 4
      // a move inside one frame pixel gives 0, and so does a move within the margin past an edge.
      event.dx = event.x - image_x(e.motion.x - e.motion.xrel);
      event.dy = event.y - image_y(e.motion.y - e.motion.yrel);
      // A motion event carries the full button state, so it replaces buttons_ instead of changing
      // single bits.
      buttons_ = buttons_from_state(e.motion.state);
      event.buttons = buttons_;
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int bit = button_bit(e.button.button);
      if (bit == 0) return false;
      // Updated before the event is filled in, so a press reports its own button as held and a
      // release reports it as gone.
      buttons_ = e.type == SDL_MOUSEBUTTONDOWN ? buttons_ | bit : buttons_ & ~bit;
      event = InputEvent{InputEvent::Kind::MouseButton};
      event.x = image_x(e.button.x);
      event.y = image_y(e.button.y);
      event.buttons = buttons_;
      text_cell(e.button.x, e.button.y, event);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      int steps = e.wheel.y;
      // SDL reports reversed values for a flipped wheel. Turning them back makes positive steps
      // mean the same direction in both settings.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return false;
      int wx = 0, wy = 0;
      // Only the steps are taken from the wheel event; the pointer's position comes from SDL's
      // current mouse state.
      SDL_GetMouseState(&wx, &wy);
      event = InputEvent{InputEvent::Kind::Wheel};
      event.x = image_x(wx);
      event.y = image_y(wy);
      event.dy = steps;
      event.buttons = buttons_;
      return true;
    }
    case SDL_QUIT:
      event = InputEvent{InputEvent::Kind::Quit};
      return true;
    case SDL_WINDOWEVENT:
      // Closing the last window can bring SDL_QUIT as well, so a caller may see Quit more than
      // once.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        event = InputEvent{InputEvent::Kind::Quit};
        return true;
      }
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // Redraws the stored picture at the window's present size. No input comes of it, so the
        // caller's loop goes on to the next event.
        present();
      }
      return false;
    default:
      return false;
  }
}

bool SdlWindow::poll(InputEvent& event) {
  // The flag stays set until clear_end_signal(), so later calls report Quit again, ahead of any
  // SDL events still queued.
  if (end_signal_received()) {
    event = InputEvent{InputEvent::Kind::Quit};
    return true;
  }
  SDL_Event e;
  // Events that give no input are used up here, so one call may handle several of them, redraws
  // included.
  while (SDL_PollEvent(&e)) {
    if (translate(e, event)) return true;
  }
  return false;
}

bool SdlWindow::wait(InputEvent& event, int timeout_ms) {
  // Takes what is already queued first, so a timeout of 0 acts like poll(). A negative timeout
  // waits without limit.
  if (poll(event)) return true;
  if (timeout_ms == 0) return false;
  // A fixed end time, so that events without input do not restart the wait: after 30 of 100 ms, 70
  // remain.
  const Uint64 deadline = SDL_GetTicks64() + static_cast<Uint64>(std::max(timeout_ms, 0));
  for (;;) {
    SDL_Event e;
    if (end_signal_received()) {
      event = InputEvent{InputEvent::Kind::Quit};
      return true;
    }
    if (timeout_ms < 0) {
      // Short waits, so that an end signal is seen while no event comes.
      if (!SDL_WaitEventTimeout(&e, END_SIGNAL_CHECK_MS)) continue;
    } else {
      const Uint64 now = SDL_GetTicks64();
      // Tested before the subtraction below, which is unsigned and would wrap to a huge value once
      // now is past the deadline.
      if (now >= deadline) return false;
      if (!SDL_WaitEventTimeout(&e, static_cast<int>(deadline - now))) return false;
    }
    if (translate(e, event)) return true;
  }
}

}  // namespace

// Centres the picture at the largest whole scale that fits: 320 x 200 in 1000 x 700 gets scale 3,
// so 960 x 600 at 20, 50. The scale does not go below 1, so a picture larger than the area gets a
// negative offset.
Placement fit_whole_pixels(int width, int height, int area_width, int area_height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  const int scale = std::max(1, std::min(area_width / width, area_height / height));
  return Placement{(area_width - width * scale) / 2, (area_height - height * scale) / 2, scale,
                   width * scale, height * scale};
}

Placement fit_frame(int width, int height, int area_width, int area_height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width <= area_width && height <= area_height)
    return fit_whole_pixels(width, height, area_width, area_height);
  // Reduced with its shape kept: the side that fits tighter sets the size.
  int w = area_width, h = static_cast<int>(static_cast<int64_t>(height) * area_width / width);
  // 1600 x 1200 in 800 x 500 first gives h = 600, which is too high, so h becomes 500 and w 666,
  // placed at 67, 0.
  if (h > area_height) {
    h = area_height;
    w = static_cast<int>(static_cast<int64_t>(width) * area_height / height);
  }
  w = std::max(w, 1), h = std::max(h, 1);
  // The scale of 0 tells blit_fitted() that w and h set the size and no whole scale applies.
  return Placement{(area_width - w) / 2, (area_height - h) / 2, 0, w, h};
}

std::unique_ptr<Window> open_sdl_window_with_font(int width, int height, const std::string& title,
                                                  const std::string& font_path,
                                                  std::string& error) {
  auto window = std::make_unique<SdlWindow>();
  // On failure the unique_ptr destroys the window object, whose destructor releases what had been
  // started.
  if (!window->open(width, height, title, font_path, error)) return nullptr;
  return window;
}

std::unique_ptr<Window> open_sdl_window(int width, int height, const std::string& title,
                                        std::string& error) {
  return open_sdl_window_with_font(width, height, title, TEXT_FONT_PATH, error);
}

// Tests for a usable display before the real opening: first by the environment, then by a trial
// start that shows which driver SDL chose. Both tests can end in the no_display text, which names
// the ways out for the user.
std::unique_ptr<Window> open_display_window(int width, int height, const std::string& title,
                                            std::string& error) {
  const char* no_display =
      "kaleidon: cannot open a window (no display available: set DISPLAY, or use batch=yes to "
      "render without one)";
  // Without a display server named and no driver asked for, SDL would only probe its way to a
  // driver that shows nothing.
  auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as not set.
    return value != nullptr && value[0] != '\0';
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER")) {
    error = no_display;
    return nullptr;
  }
  // The hint keeps SDL from installing its own signal handlers during the probe as well.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error =
        "kaleidon: cannot open a window (no display available: " + sdl_error(SDL_GetError()) + ")";
    return nullptr;
  }
  // The name is copied while the driver still runs, and a null name becomes an empty string.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  // Ends the trial start; SdlWindow::open() starts video again and keeps it.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // These SDL drivers start without a screen, so a successful start does not mean that a window
  // could be seen.
  if (driver == "offscreen" || driver == "dummy") {
    error = no_display;
    return nullptr;
  }
  return open_sdl_window(width, height, title, error);
}

// Gives 0 x 0 for a Window that is not an SdlWindow, so callers can tell that there is no cell
// size.
void text_cell_size(Window& window, int& width, int& height) {
  auto* sdl = dynamic_cast<SdlWindow*>(&window);
  width = sdl ? sdl->cell_width() : 0;
  height = sdl ? sdl->cell_height() : 0;
}

// The SdlWindow keeps ownership: the handle is valid only while that object lives, and the caller
// must not destroy it.
SDL_Window* sdl_window_handle(Window& window) {
  auto* sdl = dynamic_cast<SdlWindow*>(&window);
  return sdl ? sdl->handle() : nullptr;
}

}  // namespace kal

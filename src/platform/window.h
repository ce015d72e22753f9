// The interactive window: shows an indexed-colour frame with its palette, scaled by whole
// pixels, or the 80 x 25 text screen, and delivers keyboard and mouse input as InputEvents.
// The SDL2 implementation lives in its own library so that batch runs and the core library
// never touch a display.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/input.h"
#include "core/palette_bytes.h"

namespace kal {

inline constexpr int TEXT_ROWS = 25;
inline constexpr int TEXT_COLS = 80;

// One character cell of the text screen: the character and a PC colour attribute
// (low nibble foreground, high nibble background, 16 colours of the standard text palette).
struct TextCell {
  char ch = ' ';
  uint8_t attr = 0x07;
};
using TextScreen = std::array<std::array<TextCell, TEXT_COLS>, TEXT_ROWS>;

class Window : public InputSource {
 public:
  // Shows a frame of width x height colour indexes; `message` (may be empty) is drawn on the
  // top line of the image.
  virtual void show_frame(const uint8_t* pixels, int width, int height, const PaletteBytes& palette,
                          const std::string& message) = 0;
  virtual void show_text(const TextScreen& screen) = 0;
  // Sizes the window for frames of width x height (a new video mode): the largest whole scale
  // that fits the desktop.
  virtual void fit_to(int width, int height) {
    (void)width;
    (void)height;
  }
};

// Opens the SDL2 window for a frame of the given size. On failure returns nothing and puts
// one line saying why into `error`.
std::unique_ptr<Window> open_sdl_window(int width, int height, const std::string& title,
                                        std::string& error);
// The same for the program: a video driver that shows nothing (SDL's offscreen and dummy
// drivers, which SDL falls back to without a display) counts as no display.
std::unique_ptr<Window> open_display_window(int width, int height, const std::string& title,
                                            std::string& error);

}  // namespace kal

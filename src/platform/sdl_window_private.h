// Internals of the SDL window that its tests reach: the whole-pixel fit, opening with another
// font, and the SDL window behind a Window.
#pragma once
#include <memory>
#include <string>

#include "platform/window.h"

struct SDL_Window;

namespace kal {

inline constexpr const char* TEXT_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Where a width x height picture goes in an area: the offset, the whole scale (0 when the
// picture is reduced) and the size it covers there.
struct Placement {
  int x = 0, y = 0, scale = 1;
  int w = 0, h = 0;
};
// The largest whole scale that fits (at least 1) and the offset that centres it (negative when
// even scale 1 is too big).
Placement fit_whole_pixels(int width, int height, int area_width, int area_height);
// As fit_whole_pixels where scale 1 fits; otherwise the picture reduced to the largest size of
// its own shape that fits (scale 0), centred.
Placement fit_frame(int width, int height, int area_width, int area_height);

// open_sdl_window with the text font taken from `font_path`.
std::unique_ptr<Window> open_sdl_window_with_font(int width, int height, const std::string& title,
                                                  const std::string& font_path, std::string& error);

// The size of a text cell in window pixels before fitting (0 for any other Window).
void text_cell_size(Window& window, int& width, int& height);

// The SDL window behind a window that open_sdl_window made; nullptr for any other Window.
SDL_Window* sdl_window_handle(Window& window);

}  // namespace kal

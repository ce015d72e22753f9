// The display modes through SDL.
#include <SDL.h>

#include "platform/display_modes.h"

namespace kal {

bool query_display_modes(std::vector<DisplayMode>& modes, std::string& error) {
  modes.clear();
  // SDL counts starts of a subsystem, so the matching quit below leaves video running for a window
  // that already uses it.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display available: ") + SDL_GetError();
    return false;
  }
  // A failed query gives a negative count, which skips the loop and ends in the "no modes" error.
  int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode m;
    // One unreadable mode is passed over and the others are still listed.
    if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
    DisplayMode d;
    d.width = m.w;
    d.height = m.h;
    int bpp = 0;
    SDL_PixelFormatEnumToMasks(m.format, &bpp, &d.red_mask, &d.green_mask, &d.blue_mask,
                               &d.alpha_mask);
    d.bits_per_pixel = bpp;
    modes.push_back(d);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (modes.empty()) {
    error = "the display reports no modes";
    return false;
  }
  return true;
}

}  // namespace kal

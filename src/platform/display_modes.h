// The display modes the display system offers (for modescan).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kal {

struct DisplayMode {
  int width = 0, height = 0;
  int bits_per_pixel = 0;
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
};

// The modes of the first display, largest first as the system lists them; false with a
// one-line reason when there is no display.
bool query_display_modes(std::vector<DisplayMode>& modes, std::string& error);

}  // namespace kal

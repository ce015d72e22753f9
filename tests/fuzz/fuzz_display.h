// A small memory display for the targets that draw: the image fills it.
#pragma once
#include <cstdint>

#include "core/image_description.h"
#include "core/image_state.h"
#include "video/display.h"
#include "video/video_mode.h"

namespace kal::fuzz {

inline void use_memory_screen(int width, int height, int colors) {
  VideoModeEntry m;
  m.width = static_cast<uint16_t>(width);
  m.height = static_cast<uint16_t>(height);
  m.colors = static_cast<uint16_t>(colors);
  m.driver = 3;
  display().set_mode(m);
  display().clear(0);
  image_state.x_dots = static_cast<int16_t>(width);
  image_state.y_dots = static_cast<int16_t>(height);
  image_state.num_colors = colors;
}

}  // namespace kal::fuzz

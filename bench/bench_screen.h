// The benchmarks' screen: a memory display of w x h pixels in 256 colours, which the image fills.
#pragma once
#include "core/image_state.h"
#include "video/display.h"
#include "video/video_mode.h"

namespace kal::bench {

inline void use_memory_screen(int w, int h) {
  VideoModeEntry m;
  m.width = static_cast<uint16_t>(w);
  m.height = static_cast<uint16_t>(h);
  m.colors = 256;
  m.driver = 3;
  display().set_mode(m);
  image_state.x_dots = static_cast<int16_t>(w);
  image_state.y_dots = static_cast<int16_t>(h);
  image_state.num_colors = 256;
}

}  // namespace kal::bench

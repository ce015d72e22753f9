// One video mode: its name, comment, selecting key, register values, driver number, size and
// colour count. The layout is the one the configuration file and saved images rely on.
#pragma once
#include <cstdint>

namespace kal {

struct VideoModeEntry {
  char name[26] = {};
  char comment[26] = {};
  uint16_t key = 0;  // function-key code, 0 = none
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t driver = 0;  // (true-colour kind x 10 + variant) x 100 + driver
  uint16_t width = 0, height = 0;
  uint16_t colors = 0;  // 0, 2, 4, 16 or 256

  int driver_number() const { return driver % 100; }
  int driver_variant() const { return (driver % 1000) / 100; }
  int true_color_kind() const { return driver / 1000; }
};

// The dot mode of the memory-backed ("disk video") frame buffer.
inline constexpr int DISK_VIDEO_DRIVER = 11;

}  // namespace kal

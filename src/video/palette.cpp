// The start-up palettes of the video modes.
#include "video/palette.h"

#include <cmath>
#include <cstdint>

namespace kal {

namespace {

constexpr uint8_t PC_16[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};
constexpr uint8_t PC_4[4][3] = {{0, 0, 0}, {21, 63, 63}, {63, 21, 63}, {63, 63, 63}};
constexpr uint8_t PC_2[2][3] = {{0, 0, 0}, {63, 63, 63}};

template <size_t N>
Palette from_table(const uint8_t (&table)[N][3]) {
  Palette p{};
  for (size_t i = 0; i < N; ++i)
    for (size_t k = 0; k < 3; ++k) p[3 * i + k] = table[i][k];
  return p;
}

// Entries 16 to 255: a smooth walk around the colour wheel, three times, with the brightness
// rising and falling, so that neighbouring iteration counts differ a little and distant ones
// a lot.
Palette make_256() {
  Palette p = from_table(PC_16);
  for (int i = 16; i < 256; ++i) {
    double t = (i - 16) / 240.0;
    double hue = t * 3 * 2 * 3.14159265358979;
    double light = 0.55 + 0.45 * std::sin(t * 6 * 3.14159265358979);
    for (int k = 0; k < 3; ++k) {
      double c = 0.5 + 0.5 * std::cos(hue - k * 2.0943951023931953);
      p[static_cast<size_t>(3 * i + k)] = static_cast<uint8_t>(std::lround(63 * c * light));
    }
  }
  return p;
}

}  // namespace

const Palette& startup_palette(int colors) {
  static const Palette two = from_table(PC_2), four = from_table(PC_4), sixteen = from_table(PC_16),
                       full = make_256();
  if (colors == 2) return two;
  if (colors == 4) return four;
  if (colors == 16) return sixteen;
  return full;
}

}  // namespace kal

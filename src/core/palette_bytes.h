// The palette as the display and the saved images hold it: 256 entries of red, green and blue,
// each 0 to 63.
#pragma once
#include <array>
#include <cstdint>

namespace kal {

using PaletteBytes = std::array<uint8_t, 768>;

}  // namespace kal

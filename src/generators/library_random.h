// The C-library style random generator of the generators: a 16-bit seed, values 0 to 32767.
#pragma once
#include <cstdint>

namespace kal {

struct LibraryRandom {
  uint32_t state;
  explicit LibraryRandom(int16_t seed) : state(static_cast<uint16_t>(seed)) {}
  int next() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
  }
};

}  // namespace kal

// Fuzz target of gifflat: the bytes as the input GIF, flattened in memory. The logical screen
// is limited to 256 x 256 pixels, since the work area holds every pixel of it.
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "gifflat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  if (size >= 10) {
    const int width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
    if (width > 256 || height > 256) return 0;
  }
  std::vector<uint8_t> output;
  std::string out;
  gifflat::flatten_bytes(std::span<const uint8_t>(data, size), false, output, out);
  return 0;
}

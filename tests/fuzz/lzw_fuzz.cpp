// Fuzz target of the LZW decoder: two bytes of line width (1 to 3000 pixels, so that lines
// wider than the reader's line come in pieces), a skip byte, then image data from the
// minimum-code-size byte on. A line longer than asked for is a fault.
#include <cstdlib>
#include <memory>
#include <span>

#include "files/lzw/decoder.h"
#include "fuzz_support.h"

namespace {

class CheckedLines : public kal::LineSink {
 public:
  explicit CheckedLines(int width) : width_(width) {}
  int out_line(const uint8_t* pixels, int length) override {
    if (length < 0 || length > width_) std::abort();
    for (int i = 0; i < length; ++i) sum_ += pixels[i];
    return 0;
  }

 private:
  int width_;
  unsigned sum_ = 0;  // reads every pixel handed on
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  if (size < 3) return 0;
  const int width = 1 + (data[0] | data[1] << 8) % 3000;
  const int skip_x = data[2] % 4;
  MemorySource source(std::span<const uint8_t>(data + 3, size - 3));
  CheckedLines lines(width);
  auto decoder = std::make_unique<LzwDecoder>();
  decoder->decode_lzw(source, width, lines, nullptr, skip_x);
  return 0;
}

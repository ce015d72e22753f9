// Fuzz target of the GIF reader: an option byte (skip factors, two-colour dithering, 16-bit
// potential output), then a GIF file's bytes, drawn into a 64 x 48 memory display.
#include <span>

#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "files/gif_reader.h"
#include "fuzz_display.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  if (size < 1) return 0;
  const uint8_t options = data[0];
  reset_run_settings();
  image_state = ImageState{};
  const bool two_colors = (options & 0x20) != 0;
  fuzz::use_memory_screen(64, 48, two_colors ? 2 : 256);
  run_settings.dither = two_colors ? 1 : 0;
  gif_reader = GifReaderState{};
  gif_reader.skip_x = static_cast<int16_t>(options & 3);
  gif_reader.skip_y = static_cast<int16_t>((options >> 2) & 3);
  gif_reader.line_output = (options & 0x10) != 0 ? GifLineOutput::Potential : GifLineOutput::Plain;
  while (take_key() != 0) {
  }
  read_gif_bytes(std::span<const uint8_t>(data + 1, size - 1), "fuzz.gif");
  return 0;
}

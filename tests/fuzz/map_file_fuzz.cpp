// Fuzz target of the palette map reader: the bytes as a map file's text; what it reads must
// write and read back to the same palette.
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "interactive/palette_maps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  const Palette p = parse_map_text(std::span<const uint8_t>(data, size));
  for (uint8_t c : p)
    if (c > 63) std::abort();
  const std::string text = format_map_text(p, 256);
  const Palette again = parse_map_text(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (again != p) std::abort();
  return 0;
}

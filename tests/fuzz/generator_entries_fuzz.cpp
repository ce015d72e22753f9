// Fuzz target of the L-system and IFS readers: the first byte chooses the reader (bit 0) and,
// for an L-system, the order it is walked to (0 to 2); the rest is the entry. A system that
// reads is walked by the turtle, an IFS has a transform chosen for each of a few weights.
#include <string_view>

#include "fuzz_support.h"
#include "generators/generators_private.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) == 0) {
    LsysDefinition def;
    std::vector<std::string> errors;
    if (parse_lsystem(text, def, errors)) trace_lsystem(def, (data[0] >> 1) % 3);
    return 0;
  }
  IfsDefinition def;
  if (!parse_ifs(text, def).empty()) return 0;
  const int per_row = def.three_d ? 13 : 7;
  std::vector<int32_t> weights;
  for (int k = 0; k < def.rows(); ++k)
    weights.push_back(
        saturate_to_int32(def.numbers[static_cast<size_t>(k * per_row + per_row - 1)] * 65536.0));
  for (int32_t r : {0, 1, 32768, 65535, 65536}) choose_transform(weights, r);
  return 0;
}

// Fuzz target of the kaleidon.cfg reader: the bytes as the file's text.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "video/video_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  std::vector<LoadedVideoMode> modes;
  parse_video_config(std::string_view(reinterpret_cast<const char*>(data), size), modes);
  return 0;
}

// Fuzz target of key-script playback: the bytes as a script's text, played for a bounded
// number of looks on a clock that runs a millisecond a look.
#include <string>

#include "extras/key_script.h"
#include "fuzz_support.h"

namespace {
int64_t fuzz_now = 0;
int64_t fuzz_clock() {
  return fuzz_now;
}
bool never() {
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  KeyScript script({fuzz_clock, never, nullptr});
  script.play_text(std::string(reinterpret_cast<const char*>(data), size));
  // Long pauses are passed over by moving the clock on when nothing came.
  for (int look = 0; look < 20000 && script.mode() == SLIDES_PLAY; ++look)
    fuzz_now += script.slideshow_next_key() != 0 ? 1 : 1000;
  return 0;
}

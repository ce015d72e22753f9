// What every fuzz target shares: the libFuzzer entry's declaration and a message service that
// swallows the messages, so that a run prints nothing and never waits for a key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace kal::fuzz {

inline int swallow_message(int /*flags*/, std::string_view /*text*/) {
  return 0;
}

// Installs the silent message service the first time it is called.
inline void quiet_messages() {
  static const bool installed = (set_message_handler(swallow_message), true);
  (void)installed;
}

}  // namespace kal::fuzz

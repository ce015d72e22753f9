// Fuzz target of the parameter and command-file reader: a mode byte (command file, ini file,
// parameter entry, entry named on the command line), then the file's bytes, read into a
// fresh settings record with its defaults.
#include <memory>

#include "core/settings.h"
#include "fuzz_support.h"
#include "params/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  if (size < 1) return 0;
  auto settings = std::make_unique<Settings>();
  set_general_defaults(*settings);
  EntryFile file;
  file.path = "fuzz.par";
  file.bytes.assign(data + 1, data + size);
  parse_command_file(*settings, file, data[0] % 4);
  return 0;
}

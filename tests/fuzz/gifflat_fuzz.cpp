// Fuzz target of gifflat: the bytes as the input GIF, flattened into memory. The logical
// screen is limited to 256 x 256 pixels, since the work file holds every pixel of it.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/lzw/gifencod.h"
#include "fuzz_support.h"
#include "gifflat.h"

namespace {

// The work files go to a directory of their own, made once per process and removed at its end.
class WorkDirectory {
 public:
  WorkDirectory()
      : dir_(std::filesystem::temp_directory_path() /
             ("kaleidon-gifflat-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  ~WorkDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  static const WorkDirectory work;
  if (size >= 10) {
    const int width = data[6] | data[7] << 8, height = data[8] | data[9] << 8;
    if (width > 256 || height > 256) return 0;
  }
  MemorySink sink;
  std::string out;
  gifflat::flatten(
      std::span<const uint8_t>(data, size), false, [&] { return &sink; }, out, work.path());
  return 0;
}

// modescan's entry point: the display system's modes presented as controller and mode records.
#include <cstdio>
#include <set>
#include <utility>

#include "modescan.h"
#include "platform/display_modes.h"

namespace {

using kal::modescan::ControllerInfo;
using kal::modescan::ModeInfo;

// A mask as a field size and position.
void field_of(uint32_t mask, uint8_t& size, uint8_t& position) {
  size = position = 0;
  if (mask == 0) return;
  while ((mask & 1u) == 0) mask >>= 1, ++position;
  while (mask & 1u) mask >>= 1, ++size;
}

// Each display size becomes an 8-bit palette mode (Kaleidon draws every image as indexed
// colours) and the display's own true-colour mode; mode numbers count from 100h.
class DisplaySource : public kal::modescan::ModeSource {
 public:
  int controller(ControllerInfo& info) override {
    std::string error;
    if (!kal::query_display_modes(display_modes_, error)) {
      std::fprintf(stderr, "modescan: %s\n", error.c_str());
      return 0x014F;
    }
    std::set<std::pair<int, int>> seen;
    for (const kal::DisplayMode& d : display_modes_) {
      if (!seen.insert({d.width, d.height}).second) continue;
      ModeInfo palette;
      palette.width = static_cast<uint16_t>(d.width);
      palette.height = static_cast<uint16_t>(d.height);
      palette.bits_per_pixel = 8;
      ModeInfo native = palette;
      native.bits_per_pixel = static_cast<uint8_t>(d.bits_per_pixel);
      field_of(d.red_mask, native.red_size, native.red_position);
      field_of(d.green_mask, native.green_size, native.green_position);
      field_of(d.blue_mask, native.blue_size, native.blue_position);
      field_of(d.alpha_mask, native.reserved_size, native.reserved_position);
      records_.push_back(palette);
      records_.push_back(native);
    }
    info.signature = "VESA";
    info.oem = "the display system";
    for (size_t i = 0; i < records_.size(); ++i)
      info.modes.push_back(static_cast<uint16_t>(0x100 + i));
    info.modes.push_back(0xFFFF);
    return 0x004F;
  }
  int mode(uint16_t number, ModeInfo& info) override {
    size_t i = static_cast<size_t>(number - 0x100);
    if (number < 0x100 || i >= records_.size()) return 0x014F;
    info = records_[i];
    return 0x004F;
  }

 private:
  std::vector<kal::DisplayMode> display_modes_;
  std::vector<ModeInfo> records_;
};

}  // namespace

int main(int argc, char** argv) {
  DisplaySource source;
  std::string out;
  int status = kal::modescan::run(argc, argv, source, out);
  std::fputs(out.c_str(), stdout);
  return status;
}

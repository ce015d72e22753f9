// modescan: writes "kaleidon.cfg" from the graphics modes the display offers. The modes come
// through a VESA-style controller record and mode records, so that the program can be fed
// recorded records as well as the display system's own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kal::modescan {

// The controller information: its signature ("VESA" when valid), the OEM strings and the list
// of mode numbers.
struct ControllerInfo {
  std::string signature;
  std::string oem, vendor, product, revision;
  std::vector<uint16_t> modes;
};

// One mode's information: attributes (bit 4 = graphics mode), size, pixel depth and the colour
// fields (mask size and position of red, green, blue and reserved).
struct ModeInfo {
  uint16_t attributes = 0x10;
  uint16_t width = 0, height = 0;
  uint8_t bits_per_pixel = 8;
  uint8_t red_size = 0, red_position = 0, green_size = 0, green_position = 0;
  uint8_t blue_size = 0, blue_position = 0, reserved_size = 0, reserved_position = 0;
};

// Where the records come from. Each query returns the AX word of the call: 0x004F when it
// succeeded, a nonzero high byte when it failed.
class ModeSource {
 public:
  virtual ~ModeSource() = default;
  virtual int controller(ControllerInfo& info) = 0;
  virtual int mode(uint16_t number, ModeInfo& info) = 0;
};

// An accepted mode.
struct ModeRecord {
  uint16_t number = 0;
  int bits_per_pixel = 0;
  int width = 0, height = 0;
  std::string color_desc;
  std::string oem, vendor, product;
};

inline constexpr const char* FKEYS[] = {
    "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",   "F9",  "F10", "SF1", "SF2", "SF3",
    "SF4", "SF5", "SF6", "SF7", "SF8", "SF9", "SF10", "CF1", "CF2", "CF3", "CF4", "CF5",
    "CF6", "CF7", "CF8", "AF1", "AF2", "AF3", "AF4",  "AF5", "AF6", "AF7", "AF8"};
inline constexpr int FKEY_COUNT = 35;
static_assert(sizeof(FKEYS) / sizeof(FKEYS[0]) == FKEY_COUNT);

struct Options {
  bool show_16_color = false;
  bool show_true_color = false;
  int start_key = 0;
  bool overwrite = false;
};

// Reads the commands; false (after printing the usage text) for one it does not know.
bool parse_commands(int argc, const char* const* argv, Options& options, std::string& out);

// The colour description of the fields: letters by position, highest first, a blank, the sizes.
std::string color_description(const ModeInfo& info);

// The lines of the configuration file for the records, in the order given.
std::string config_text(const std::vector<ModeRecord>& records, int start_key);

// The whole program: prints to `out`, works in the current directory; returns the exit code.
int run(int argc, const char* const* argv, ModeSource& source, std::string& out);

}  // namespace kal::modescan

// Palette map files (one "red green blue" line per entry, components 0 to 255) read and written
// as bytes, the file layer around them, the colour ramps and the rotation of a cycle range.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/image_description.h"

namespace kal {

// The entries after the last line of a short map file.
inline constexpr uint8_t MAP_FILL_COMPONENT = 40;

// Decodes the text of a map file: at most 256 lines, each component shifted right by two
// bits; entries after the last line read are (40, 40, 40). A line with fewer than three
// numbers keeps zeros for the missing components.
Palette parse_map_text(std::span<const uint8_t> text);
// The text of a map file holding `colors` entries ("%3d %3d %3d\n", components times four).
std::string format_map_text(const Palette& palette, int colors);

// The name with ".map" added when it has no '.'.
std::string map_file_name(const std::string& name);
// Where a map file is found: as named, then in the data directory, then along PATH; empty
// when nowhere.
std::string find_map_file(const std::string& name);

// Reads a map file into `palette`; 0 on success, 1 after the message "Could not load color
// map %s" (the palette is then left as it was).
int load_map_file(const std::string& name, Palette& palette);
// The same for the keyword services (a plain function pointer).
int load_map_file_service(const char* name, Palette& palette);
// Writes the palette's first `colors` entries as a map file; false when it cannot be written.
bool write_map_file(const std::string& name, const Palette& palette, int colors);

// An RGB colour of the ramps, components 0 to 63.
struct Rgb {
  int r, g, b;
};
inline constexpr Rgb RAMP_RED{63, 0, 0}, RAMP_GREEN{0, 63, 0}, RAMP_BLUE{0, 0, 63},
    RAMP_BLACK{0, 0, 0}, RAMP_WHITE{63, 63, 63}, RAMP_YELLOW{63, 63, 0}, RAMP_OLIVE{31, 31, 0};

// The ramps of the function keys; entry 0 becomes black.
void two_colour_ramp(Palette& p, Rgb a, Rgb b);
void there_and_back_ramp(Palette& p, Rgb a, Rgb b);
void three_colour_ramp(Palette& p, Rgb a, Rgb b, Rgb c);
// The ramp of Shift-, Ctrl- or Alt-F1 to F10 (key codes 1084 to 1113); false for other keys.
bool function_key_ramp(Palette& p, int key);

// The entries low..high that cycle, for a mode of `colors` colours (high clipped to colours-1).
struct CycleRange {
  int low = 1, high = 255;
  int length() const { return high >= low ? high - low + 1 : 0; }
};
CycleRange cycle_range_for(int cycle_low, int cycle_high, int colors);

// Rotates the range by `steps`: with direction +1 every entry takes the colour of the next
// higher one and the first moves to the last; with -1 the reverse; 0 changes nothing.
void rotate_range(Palette& p, CycleRange range, int direction, int steps);

}  // namespace kal

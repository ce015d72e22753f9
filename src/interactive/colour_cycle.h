// Colour cycling: the mode's state (direction, step, pause, random colours that fade in, the
// ramps, the saved palette), one tick of the rotation and the keys, and the mode's loop on the
// display.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/image_description.h"
#include "interactive/palette_maps.h"

namespace kal {

class DisplayDriver;

// Random-colour step lengths by level 0 to 10.
inline constexpr int RANDOM_STEP_TABLE[11] = {0, 2, 4, 8, 12, 16, 24, 32, 40, 54, 100};

// What outlives the mode: the palette Home restores and the display's refresh count.
struct PaletteKeep {
  Palette saved_palette{};
  bool saved_valid = false;
  int refresh_count = 0;  // 0 until the mode first starts (from "cyclelimit")
};

// The mode's own state, set afresh on each entry.
class CycleMode {
 public:
  // `colors` of the mode in use, the range of entries that cycle, the random seed.
  CycleMode(int colors, CycleRange range, uint32_t seed);

  // One tick: random colours fed in (when the level is above 0), then the range rotated by
  // the step in the current direction.
  void tick(Palette& p);

  // What a key asks of the surroundings after the mode has acted on it.
  enum class Request { None, Leave, Pause, LoadDefault, LoadAltern, LoadChosen, SaveMap, Home };
  // Acts on a key; `visible` is false while the frame buffer is not shown (disk video).
  Request key(int key, Palette& p, PaletteKeep& keep, bool visible);
  // After a map was loaded or saved (or the chooser cancelled): random level 0, pause.
  Request after_file() {
    random_level_ = 0;
    return Request::Pause;
  }

  int direction() const { return direction_; }
  int step() const { return step_; }
  int random_level() const { return random_level_; }
  bool paused() const { return paused_; }
  void set_paused(bool paused) { paused_ = paused; }
  const CycleRange& range() const { return range_; }

  // The 15-bit random numbers of the mode.
  int random15();

 private:
  void start_transition(const Palette& p);

  int colors_;
  CycleRange range_;
  uint32_t seed_;
  int direction_ = 1;
  int step_ = 1, saved_step_ = 1;
  bool paused_ = false;
  int random_level_ = 0;
  int fade_from_;  // the entry whose colour a new transition starts from
  int next_;       // the entry that receives the next faded colour
  Rgb from_{0, 0, 0}, to_{0, 0, 0};
  int length_ = 1, position_ = 999;
};

// The colour-cycling mode on the display until Escape. Direction +1 or -1 starts rotating at
// once, 0 starts paused. Returns true when the palette changed. Needs at least 16 colours.
bool cycle_palette(DisplayDriver& screen, int direction, int cycle_low, int cycle_high,
                   PaletteKeep& keep);

// Prompts for a map file name and writes the display's palette to it ("Name of map file to
// write"); Escape or an empty answer writes nothing. True when written.
bool save_map_file(DisplayDriver& screen, PaletteKeep& keep);

// The services the mode needs from the layers above: the one-line prompt and the file chooser
// (absent: a one-line prompt is used for both).
struct CycleServices {
  bool (*prompt_line)(std::string_view heading, std::string& text, size_t max_length) = nullptr;
};
void set_cycle_services(const CycleServices& services);

}  // namespace kal

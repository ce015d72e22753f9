// Colour cycling: the rotation with random colours fading in, the mode's keys, the pause and
// the loop that runs the mode on the display.
#include "interactive/colour_cycle.h"

#include <algorithm>

#include "core/keyboard.h"
#include "core/messages.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "platform/key_codes.h"
#include "video/display.h"

namespace kal {

namespace {

// Rotates a range of palette entries on the display and lets keys steer it. The loop works on its
// own copy of the palette: ticks and keys change that copy, and the loop then loads it into the
// display. A key handler changes the mode's state and returns a request, and the loop carries out
// what needs files, prompts or the screen. Pausing leaves the key that ends it unread, so the loop
// handles that key like any other. The saved palette and refresh count live outside the mode and
// outlast it.
CycleServices cycle_services;

// Between ticks the mode waits this long for a key: the visible speed of the rotation.
constexpr int TICK_MS = 30;

}  // namespace

// Until a prompt is set here, ask_line reports every question as cancelled, so no map can be named
// for saving or choosing.
void set_cycle_services(const CycleServices& services) {
  cycle_services = services;
}

// The two entry indexes match the initial direction of +1. position_ starts above length_, so the
// first random tick begins a transition.
CycleMode::CycleMode(int colors, CycleRange range, uint32_t seed)
    : colors_(colors), range_(range), seed_(seed), fade_from_(range.high), next_(range.low) {}

// A linear congruential step whose unsigned overflow wraps by definition. Bits 16 to 30 are
// returned, giving 0 to 32767.
int CycleMode::random15() {
  seed_ = seed_ * 1103515245u + 12345u;
  return static_cast<int>((seed_ >> 16) & 0x7FFF);
}

void CycleMode::start_transition(const Palette& p) {
  position_ = 1;
  // The shifted draw is 0 to 127, so level 10 gives lengths from 1 to 127 * 100 / 64 + 1 = 199.
  // The added 1 keeps mix from dividing by zero.
  length_ = ((random15() >> 8) * RANDOM_STEP_TABLE[random_level_]) / 64 + 1;
  from_ = {p[3 * fade_from_], p[3 * fade_from_ + 1], p[3 * fade_from_ + 2]};
  // Dropping 9 of the 15 bits leaves 0 to 63, the range of a palette component.
  to_ = {random15() >> 9, random15() >> 9, random15() >> 9};
}

void CycleMode::tick(Palette& p) {
  const int n = range_.length();
  if (n <= 0) return;
  if (random_level_ > 0 && step_ > 0) {
    // One new colour for each entry the rotation is about to move by, written before the rotation.
    // The index wraps inside the range when the step runs past its end.
    for (int i = 0; i < step_; ++i) {
      int entry = next_ + i * direction_;
      while (entry < range_.low) entry += n;
      while (entry > range_.high) entry -= n;
      if (++position_ > length_) start_transition(p);
      // From 0 to 60 with length 4 this yields 15, 30, 45, 60: the last position reaches the
      // target exactly.
      auto mix = [&](int a, int b) { return a + (b - a) * position_ / length_; };
      p[3 * entry] = static_cast<uint8_t>(mix(from_.r, to_.r));
      p[3 * entry + 1] = static_cast<uint8_t>(mix(from_.g, to_.g));
      p[3 * entry + 2] = static_cast<uint8_t>(mix(from_.b, to_.b));
    }
  }
  // Enter sets the step to the whole range so that one tick recolours every entry. The earlier
  // step comes back here, before the rotation uses it.
  if (n <= step_) step_ = saved_step_;
  rotate_range(p, range_, direction_, step_);
}

CycleMode::Request CycleMode::key(int key, Palette& p, PaletteKeep& keep, bool visible) {
  const bool few_colours = colors_ <= 16;
  // The excepted keys keep the flag set: pause_cycling needs to see it to turn a second Space into
  // a resume.
  if (paused_ && key != KEY_SPACE && key != 'c' && key != 'C' && key != KEY_HOME) paused_ = false;
  // Up to 16 colours the levels are halved, rounding up: 10 becomes 5 and 1 stays 1, so random
  // colours never switch off by this.
  auto level_for = [&](int level) { return few_colours ? (level + 1) / 2 : level; };
  switch (key) {
    case KEY_ESC:
      return Request::Leave;
    case KEY_SPACE:
    case 'c':
    case 'C':
      return Request::Pause;
    case '+':
    case KEY_RIGHT:
      random_level_ = 0;
      direction_ = 1;
      // Direction, source entry and receiving entry change together; the other direction uses the
      // opposite ends of the range.
      fade_from_ = range_.high, next_ = range_.low;
      return Request::None;
    case '-':
    case KEY_LEFT:
      random_level_ = 0;
      direction_ = -1;
      fade_from_ = range_.low, next_ = range_.high;
      return Request::None;
    case '<':
    case ',':
    case '>':
    case '.': {
      const bool was_paused = paused_;
      // Moves a single entry, whatever the current step, and leaves the running direction alone.
      rotate_range(p, range_, (key == '<' || key == ',') ? 1 : -1, 1);
      return was_paused ? Request::None : Request::Pause;
    }
    case 'd':
    case 'D':
      return Request::LoadDefault;
    case 'a':
    case 'A':
      return Request::LoadAltern;
    case 'l':
    case 'L':
      return Request::LoadChosen;
    case 's':
    case 'S':
      return Request::SaveMap;
    case KEY_HOME:
      return Request::Home;
    case KEY_UP:
      keep.refresh_count = std::min(keep.refresh_count + 1, colors_ - 1);
      return Request::None;
    case KEY_DOWN:
      keep.refresh_count = std::max(keep.refresh_count - 1, 1);
      return Request::None;
    case KEY_ENTER:
    case KEY_KEYPAD_ENTER:
      // Picks a level from 1 to 10 before scaling, then has the next tick refill the range.
      random_level_ = level_for(random15() % 10 + 1);
      saved_step_ = step_;
      step_ = range_.length();
      return Request::None;
    default:
      break;
  }
  if (key >= '1' && key <= '9') {
    // The step is capped at the range length but is at least 1: with 5 entries, 9 becomes 5.
    step_ = std::min(key - '0', std::max(range_.length(), 1));
    return Request::None;
  }
  if (key >= KEY_F1 && key <= KEY_F10) {
    random_level_ = level_for(key - KEY_F1 + 1);
    return Request::None;
  }
  const bool component_key =
      key == 'R' || key == 'G' || key == 'B' || key == 'r' || key == 'g' || key == 'b';
  if (component_key) {
    if (few_colours || !visible) return Request::None;
    const int c = (key == 'R' || key == 'r') ? 0 : (key == 'G' || key == 'g') ? 1 : 2;
    const int delta = (key >= 'A' && key <= 'Z') ? 1 : -1;
    // Entry 0 is left out. The sum is made as int, so 0 - 1 is clamped to 0 before it is narrowed
    // to a byte.
    for (int i = 1; i < 256; ++i)
      p[3 * i + c] = static_cast<uint8_t>(std::clamp(p[3 * i + c] + delta, 0, 63));
    return Request::Pause;
  }
  if (few_colours) return Request::None;
  if (function_key_ramp(p, key)) {
    random_level_ = 0;
    return Request::Pause;
  }
  // Above 16 colours, a key with no meaning of its own also stops the random colours and pauses.
  random_level_ = 0;
  return Request::Pause;
}

namespace {

// The pause: entry 0 grey and the refresh count at its largest until a key is waiting (left
// unread); calling it while paused only clears the flag.
void pause_cycling(DisplayDriver& screen, CycleMode& mode, Palette& p, PaletteKeep& keep,
                   bool visible) {
  // This is how Space resumes: the key leaves the flag set, and the second call clears it without
  // waiting.
  if (mode.paused()) {
    mode.set_paused(false);
    return;
  }
  const int saved_count = keep.refresh_count;
  keep.refresh_count = 256;
  // Entry 0 is changed in the caller's palette, so it must be put back; otherwise the grey would
  // stay and count as a palette change.
  const uint8_t e0[3] = {p[0], p[1], p[2]};
  p[0] = p[1] = p[2] = 48;
  screen.load_palette(p);
  if (!visible) screen.show_message(" Paused in \"color cycling\" mode ");
  screen.present();
  while (wait_for_key_waiting(-1) == 0 && !key_source_exhausted()) {
  }
  screen.show_message("");
  p[0] = e0[0], p[1] = e0[1], p[2] = e0[2];
  keep.refresh_count = saved_count;
  screen.load_palette(p);
  screen.present();
  mode.set_paused(true);
}

bool ask_line(const std::string& heading, std::string& text, size_t width) {
  if (cycle_services.prompt_line == nullptr) return false;
  return cycle_services.prompt_line(heading, text, width);
}

}  // namespace

bool save_map_file(DisplayDriver& screen, PaletteKeep& keep) {
  std::string name;
  const bool answered = ask_line("Name of map file to write", name, 60);
  // Called before the answer is checked, so a cancelled prompt returns to the image too.
  screen.graphics_mode();
  if (!answered || name.empty()) return false;
  if (!write_map_file(name, screen.palette(), screen.colors())) {
    // In place of the error signal: a line on the image says what failed.
    screen.show_message("Could not write the map file " + map_file_name(name));
    return false;
  }
  // The written file becomes the current palette source, and its colours become what Home
  // restores.
  palette_settings.source = PALETTE_MAP;
  palette_settings.map_name = ImageDescription::file_name(map_file_name(name).c_str());
  keep.saved_palette = screen.palette();
  keep.saved_valid = true;
  return true;
}

bool cycle_palette(DisplayDriver& screen, int direction, int cycle_low, int cycle_high,
                   PaletteKeep& keep) {
  if (screen.colors() < 16) {
    screen.show_message("Colour cycling needs a mode of at least 16 colours");
    screen.present();
    return false;
  }
  const Palette start = screen.palette();
  Palette p = start;
  // Filled once and then kept, so a later entry does not replace what Home restores.
  if (!keep.saved_valid) {
    keep.saved_palette = p;
    keep.saved_valid = true;
  }
  CycleMode mode(screen.colors(), cycle_range_for(cycle_low, cycle_high, screen.colors()),
                 static_cast<uint32_t>(clock_ms()) ^ static_cast<uint32_t>(wall_seconds()));
  // The memory-backed frame buffer is not on the screen: the mode starts paused there.
  const bool visible = !is_disk_video_active();
  // Sent as a key so that the direction and both entry indexes are set together.
  if (direction < 0) mode.key('-', p, keep, visible);
  bool pause_now = direction == 0 || !visible;
  for (;;) {
    if (pause_now) {
      pause_cycling(screen, mode, p, keep, visible);
      pause_now = false;
    }
    // Ticks until a key is waiting.
    while (!mode.paused() && wait_for_key_waiting(TICK_MS) == 0) {
      if (key_source_exhausted()) return p != start;
      mode.tick(p);
      screen.load_palette(p);
      screen.present();
    }
    int key = wait_for_key();
    if (key == 0 || key == KEY_QUIT) {
      // Put back so that the caller's own key handling still meets the quit.
      if (key == KEY_QUIT) push_key_back(key);
      break;
    }
    CycleMode::Request request = mode.key(key, p, keep, visible);
    switch (request) {
      case CycleMode::Request::Leave:
        screen.load_palette(p);
        screen.present();
        return p != start;
      case CycleMode::Request::Pause:
        pause_now = true;
        break;
      case CycleMode::Request::LoadDefault:
      case CycleMode::Request::LoadAltern:
        // A result of 0 means loaded. On failure the source, the random level and the pause
        // request stay as they are.
        if (load_map_file(request == CycleMode::Request::LoadDefault ? "default" : "altern", p) ==
            0) {
          palette_settings.source = PALETTE_MAP;
          palette_settings.map_name = ImageDescription::file_name(
              request == CycleMode::Request::LoadDefault ? "default.map" : "altern.map");
          mode.after_file();
          pause_now = true;
        }
        break;
      case CycleMode::Request::LoadChosen: {
        std::string name;
        if (ask_line("Select a MAP File", name, 79) && !name.empty() &&
            load_map_file(name, p) == 0) {
          palette_settings.source = PALETTE_MAP;
          palette_settings.map_name = ImageDescription::file_name(map_file_name(name).c_str());
          // Unlike the two fixed maps, a chosen map also replaces the palette Home restores.
          keep.saved_palette = p;
          keep.saved_valid = true;
        }
        screen.graphics_mode();
        mode.after_file();
        pause_now = true;
        break;
      }
      case CycleMode::Request::SaveMap:
        // save_map_file writes the display's palette, so the working copy has to be loaded first.
        screen.load_palette(p);
        save_map_file(screen, keep);
        mode.after_file();
        pause_now = true;
        break;
      case CycleMode::Request::Home:
        p = keep.saved_palette;
        pause_now = true;
        break;
      case CycleMode::Request::None:
        break;
    }
    screen.load_palette(p);
    screen.present();
  }
  screen.load_palette(p);
  return p != start;
}

}  // namespace kal

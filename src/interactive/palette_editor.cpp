// The palette editor's model and its loop on the display.
#include "interactive/palette_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/keyboard.h"
#include "interactive/colour_cycle.h"
#include "platform/key_codes.h"
#include "video/display.h"

namespace kal {

namespace {
// Edits a palette one key at a time and shows each step live. The loop loads the model's palette
// into the display, shows its status line, waits for a key and hands it to the model, which
// changes its own copy and answers whether to go on, save or leave. Saving is left to the loop, as
// the model has no access to the display. A change first puts the whole palette on a bounded undo
// stack, so the snapshot must come before the write.
constexpr size_t UNDO_LIMIT = 64;
}

void PaletteEditor::set_current(int entry) {
  // Movement stops at the ends instead of wrapping: Up from entry 5 goes to entry 0. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
  current_ = std::clamp(entry, 0, std::max(colors_ - 1, 0));
}

void PaletteEditor::remember() {
  // A full stack gives up its oldest snapshot, so the latest 64 changes stay undoable.
  if (undo_.size() >= UNDO_LIMIT) undo_.erase(undo_.begin());
  undo_.push_back(palette_);
}

PaletteEditor::Result PaletteEditor::key(int key) {
  switch (key) {
    case KEY_ESC:
    case KEY_ENTER:
    case KEY_KEYPAD_ENTER:
      return Result::Leave;
    case KEY_LEFT:
      set_current(current_ - 1);
      return Result::Continue;
    case KEY_RIGHT:
      set_current(current_ + 1);
      return Result::Continue;
    case KEY_UP:
      set_current(current_ - 16);
      return Result::Continue;
    case KEY_DOWN:
      set_current(current_ + 16);
      return Result::Continue;
    case 'm':
    case 'M':
      marked_ = current_;
      return Result::Continue;
    case 'c':
    case 'C':
      // With no mark (-1) or the mark on this entry there is nothing to copy, so no undo step is
      // spent.
      if (marked_ < 0 || marked_ == current_) return Result::Continue;
      remember();
      std::copy_n(palette_.begin() + 3 * marked_, 3, palette_.begin() + 3 * current_);
      return Result::Continue;
    case '=': {
      if (marked_ < 0 || marked_ == current_) return Result::Continue;
      remember();
      const int a = std::min(marked_, current_), b = std::max(marked_, current_);
      for (int i = a + 1; i < b; ++i)
        for (int c = 0; c < 3; ++c) {
          const int pa = palette_[3 * a + c], pb = palette_[3 * b + c];
          // Rounded to the nearest value: from 0 at entry 2 to 63 at entry 6, entry 3 gets 15.75,
          // stored as 16.
          palette_[3 * i + c] =
              static_cast<uint8_t>(std::lround(pa + (pb - pa) * double(i - a) / (b - a)));
        }
      return Result::Continue;
    }
    case 'u':
    case 'U':
      if (!undo_.empty()) {
        palette_ = undo_.back();
        undo_.pop_back();
      }
      return Result::Continue;
    case 's':
    case 'S':
      return Result::Save;
    default:
      break;
  }
  const char* components = "rgb";
  for (int c = 0; c < 3; ++c) {
    if (key != components[c] && key != components[c] - 'a' + 'A') continue;
    const int delta = key == components[c] ? -1 : 1;
    const int value = std::clamp(palette_[3 * current_ + c] + delta, 0, 63);
    // A component already at 0 or 63 stays there; returning before remember() keeps empty steps
    // off the undo stack.
    if (value == palette_[3 * current_ + c]) return Result::Continue;
    remember();
    palette_[3 * current_ + c] = static_cast<uint8_t>(value);
  }
  return Result::Continue;
}

std::string PaletteEditor::status() const {
  char text[120];
  const uint8_t* e = palette_.data() + 3 * current_;
  if (marked_ >= 0)
    std::snprintf(text, sizeof text, "Entry %3d  R %2d G %2d B %2d  marked %3d  (m c = u s Esc)",
                  current_, e[0], e[1], e[2], marked_);
  else
    std::snprintf(text, sizeof text, "Entry %3d  R %2d G %2d B %2d  (arrows rgb/RGB m u s Esc)",
                  current_, e[0], e[1], e[2]);
  return text;
}

bool edit_palette(DisplayDriver& screen, PaletteKeep& keep) {
  const Palette start = screen.palette();
  PaletteEditor editor(start, screen.colors());
  for (;;) {
    screen.load_palette(editor.palette());
    screen.show_message(editor.status());
    screen.present();
    const int key = wait_for_key();
    if (key == 0 || key == KEY_QUIT) {
      // The quit key goes back to the keyboard so that the code that called the editor meets it
      // too.
      if (key == KEY_QUIT) push_key_back(key);
      break;
    }
    const PaletteEditor::Result r = editor.key(key);
    if (r == PaletteEditor::Result::Leave) break;
    if (r == PaletteEditor::Result::Save) {
      screen.load_palette(editor.palette());
      save_map_file(screen, keep);
    }
  }
  screen.show_message("");
  screen.load_palette(editor.palette());
  screen.present();
  // Compared by content with the starting palette, so edits that were all undone count as no
  // change.
  return editor.palette() != start;
}

}  // namespace kal

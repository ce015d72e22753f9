// A small palette editor: pick an entry, set its red, green and blue, copy one entry to another
// and ramp between two, undo, save as a map file. The model takes keys; the loop shows the
// palette on the display live and the entry being edited on the message line.
#pragma once
#include <string>
#include <vector>

#include "core/image_description.h"

namespace kal {

class DisplayDriver;
struct PaletteKeep;

class PaletteEditor {
 public:
  PaletteEditor(const Palette& start, int colors) : palette_(start), colors_(colors) {}

  enum class Result { Continue, Leave, Save };
  // Keys: Left/Right the previous/next entry, Up/Down 16 entries back/on; r, g, b lower and
  // R, G, B raise a component of the entry by one (0 to 63); m marks the entry; c copies the
  // marked entry's colour here; = ramps evenly from the marked entry to this one; u undoes the
  // last change; s saves as a map file; Escape or Enter ends.
  Result key(int key);

  const Palette& palette() const { return palette_; }
  int current() const { return current_; }
  int marked() const { return marked_; }
  void set_current(int entry);
  // The message line: the entry, its components and the marked entry.
  std::string status() const;

 private:
  void remember();

  Palette palette_;
  int colors_;
  int current_ = 0, marked_ = -1;
  std::vector<Palette> undo_;
};

// The editor on the display until Escape or Enter; true when the palette changed.
bool edit_palette(DisplayDriver& screen, PaletteKeep& keep);

}  // namespace kal

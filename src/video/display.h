// Display operations: the video mode in use, pixel and row access to the current image, the
// palette, the text screen and the one-line message. Every mode is an indexed-colour frame
// buffer in memory, except the disk-video modes when a disk-video store is given: those draw
// into it. The window driver also shows the frame (or the disk-video screen).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "video/frame_store.h"
#include "video/palette.h"
#include "video/video_mode.h"

namespace kal {

// The bytes of the memory frame are read and written as relaxed atomics: while helper threads
// draw an image, the window presents it from the main thread, and a pixel read while it is
// written must give its old or its new colour, never undefined behaviour. On x86-64 these are
// plain byte moves.
inline void store_frame_byte(uint8_t& b, uint8_t v) {
  std::atomic_ref<uint8_t>(b).store(v, std::memory_order_relaxed);
}
inline uint8_t load_frame_byte(const uint8_t& b) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(b)).load(std::memory_order_relaxed);
}

class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;

  // Sets the mode; false when it cannot be set (the frame buffer keeps the previous mode).
  virtual bool set_mode(const VideoModeEntry& mode);
  // The store the disk-video modes draw into from the next mode on (none: a memory frame like
  // any other mode). A mode change ends the store of the mode before.
  void use_disk_video_store(std::unique_ptr<FrameStore> store);
  // The store the current mode draws into; nullptr for a memory frame.
  FrameStore* drawing_store() const { return store_; }
  int screen_width() const { return width_; }
  int screen_height() const { return height_; }
  int colors() const { return colors_; }

  // The image may be smaller than the screen and placed at an offset (view windows).
  void set_image_offset(int sx, int sy) { sx_offset_ = sx, sy_offset_ = sy; }
  int image_x_offset() const { return sx_offset_; }
  int image_y_offset() const { return sy_offset_; }

  // Pixels of the image, relative to its offset. Writes outside the screen are ignored and
  // reads outside it give 0; colours are reduced to the mode's colour count.
  void write_pixel(int x, int y, int color) {
    x += sx_offset_;
    y += sy_offset_;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    if (store_ != nullptr) [[unlikely]] {
      store_->write_pixel(x, y, color & color_mask_);
      return;
    }
    store_frame_byte(
        frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)],
        static_cast<uint8_t>(color & color_mask_));
  }
  int read_pixel(int x, int y) const {
    x += sx_offset_;
    y += sy_offset_;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    if (store_ != nullptr) [[unlikely]]
      return store_->read_pixel(x, y);
    return load_frame_byte(
        frame_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)]);
  }
  // Row segments, columns first..last inclusive, one byte per pixel.
  void write_row(int row, int first, int last, const uint8_t* pixels);
  void read_row(int row, int first, int last, uint8_t* pixels) const;

  void load_palette(const Palette& palette);
  const Palette& palette() const { return palette_; }
  // Whether the palette in use can be read back from the display (renewed by every mode
  // change; the memory frame buffer always keeps its palette).
  bool palette_readable() const { return palette_readable_; }
  void set_palette_readable(bool readable) { palette_readable_ = readable; }

  // Switches to the text screen (menus, messages) and back to the graphics.
  void text_mode();
  void graphics_mode();
  bool in_text_mode() const { return text_mode_; }
  TextScreen& text_screen() { return text_; }
  void clear_text_screen();
  // Writes text at a position of the text screen, clipped at its edges.
  void put_text(int row, int col, const std::string& text, uint8_t attr = 0x07);

  // The temporary one-line message on the top line of the image; empty removes it.
  void show_message(const std::string& text);
  const std::string& message() const { return message_; }

  // Sets every pixel of the screen to one colour.
  void clear(int color = 0);

  // The whole screen as one byte per pixel, row after row (empty while a store holds it). Read
  // it only while no calculation draws; copy_frame reads it at any time.
  const std::vector<uint8_t>& frame() const { return frame_; }
  void copy_frame(std::vector<uint8_t>& out) const;
  // Pixel writes into the store that changed a pixel (0 for a memory frame).
  uint64_t store_changes() const { return store_ != nullptr ? store_->changes() : 0; }

  // Brings what was drawn to the screen; the memory display has nothing to do.
  virtual void present() {}

 protected:
  int width_ = 0, height_ = 0, colors_ = 256;
  int color_mask_ = 255;
  int sx_offset_ = 0, sy_offset_ = 0;
  bool text_mode_ = false;
  bool palette_readable_ = true;
  std::vector<uint8_t> frame_;
  // Shared by copies of the display (snapshots of a memory frame never use it).
  std::shared_ptr<FrameStore> disk_video_store_;
  FrameStore* store_ = nullptr;
  Palette palette_{};
  TextScreen text_{};
  std::string message_;
};

// The display shown in a window: the frame buffer above, presented after each change batch.
class WindowDisplay : public DisplayDriver {
 public:
  explicit WindowDisplay(std::unique_ptr<Window> window) : window_(std::move(window)) {}
  // A new mode size also resizes the window to show it whole.
  bool set_mode(const VideoModeEntry& mode) override;
  void present() override;
  Window& window() { return *window_; }

 private:
  std::unique_ptr<Window> window_;
  int fitted_width_ = 0, fitted_height_ = 0;
  std::vector<uint8_t> shown_;  // the frame as presented
};

// The display in use: a memory display unless the interactive program installed a window.
DisplayDriver& display();
void install_display(std::unique_ptr<DisplayDriver> driver);

}  // namespace kal

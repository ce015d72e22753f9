// The memory frame buffer behind every video mode, and the window display built on it.
#include "video/display.h"

#include <algorithm>

#include "video/palette.h"

namespace kal {

bool DisplayDriver::set_mode(const VideoModeEntry& mode) {
  if (mode.width == 0 || mode.height == 0) return false;
  width_ = mode.width;
  height_ = mode.height;
  // True-colour entries count as 256 colours; a count of 0 means the full 256.
  colors_ = (mode.colors == 0 || mode.true_color_kind() != 0) ? 256 : mode.colors;
  color_mask_ = colors_ >= 256 ? 255 : colors_ - 1;
  sx_offset_ = sy_offset_ = 0;
  frame_.assign(static_cast<size_t>(width_) * height_, 0);
  palette_ = startup_palette(colors_);
  message_.clear();
  text_mode_ = false;
  palette_readable_ = true;
  return true;
}

void DisplayDriver::write_pixel(int x, int y, int color) {
  x += sx_offset_;
  y += sy_offset_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  frame_[static_cast<size_t>(y) * width_ + x] = static_cast<uint8_t>(color & color_mask_);
}

int DisplayDriver::read_pixel(int x, int y) const {
  x += sx_offset_;
  y += sy_offset_;
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return frame_[static_cast<size_t>(y) * width_ + x];
}

void DisplayDriver::write_row(int row, int first, int last, const uint8_t* pixels) {
  for (int x = first; x <= last; ++x) write_pixel(x, row, pixels[x - first]);
}

void DisplayDriver::read_row(int row, int first, int last, uint8_t* pixels) const {
  for (int x = first; x <= last; ++x) pixels[x - first] = static_cast<uint8_t>(read_pixel(x, row));
}

void DisplayDriver::clear(int color) {
  std::fill(frame_.begin(), frame_.end(), static_cast<uint8_t>(color & color_mask_));
}

void DisplayDriver::load_palette(const Palette& palette) {
  palette_ = palette;
  for (auto& v : palette_) v &= 63;
}

void DisplayDriver::text_mode() {
  text_mode_ = true;
}
void DisplayDriver::graphics_mode() {
  text_mode_ = false;
}

void DisplayDriver::clear_text_screen() {
  text_ = TextScreen{};
}

void DisplayDriver::put_text(int row, int col, const std::string& text, uint8_t attr) {
  if (row < 0 || row >= TEXT_ROWS) return;
  for (size_t i = 0; i < text.size(); ++i) {
    int c = col + static_cast<int>(i);
    if (c < 0) continue;
    if (c >= TEXT_COLS) break;
    text_[row][c] = TextCell{text[i], attr};
  }
}

void DisplayDriver::show_message(const std::string& text) {
  message_ = text;
}

bool WindowDisplay::set_mode(const VideoModeEntry& mode) {
  if (!DisplayDriver::set_mode(mode)) return false;
  if (width_ != fitted_width_ || height_ != fitted_height_) {
    window_->fit_to(width_, height_);
    fitted_width_ = width_;
    fitted_height_ = height_;
  }
  return true;
}

void WindowDisplay::present() {
  if (text_mode_) {
    window_->show_text(text_);
  } else {
    window_->show_frame(frame_.data(), width_, height_, palette_, message_);
  }
}

namespace {
std::unique_ptr<DisplayDriver>& display_slot() {
  static std::unique_ptr<DisplayDriver> driver = std::make_unique<DisplayDriver>();
  return driver;
}
}  // namespace

DisplayDriver& display() {
  return *display_slot();
}

void install_display(std::unique_ptr<DisplayDriver> driver) {
  display_slot() = std::move(driver);
}

}  // namespace kal

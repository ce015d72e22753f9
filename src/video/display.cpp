// The memory frame buffer behind every video mode, and the window display built on it.
#include "video/display.h"

#include <algorithm>
#include <cstring>

#include "video/palette.h"

namespace kal {

bool DisplayDriver::set_mode(const VideoModeEntry& mode) {
  if (mode.width == 0 || mode.height == 0) return false;
  // The store of a disk-video mode belongs to that mode: it ends (its file deleted) with it.
  if (store_ != nullptr) {
    store_->end_store();
    store_ = nullptr;
    width_ = height_ = 0;
  }
  const int width = mode.width, height = mode.height;
  // True-colour entries count as 256 colours; a count of 0 means the full 256.
  const int colors = (mode.colors == 0 || mode.true_color_kind() != 0) ? 256 : mode.colors;
  const bool on_store = mode.driver_number() == DISK_VIDEO_DRIVER && disk_video_store_ != nullptr;
  if (on_store) {
    width_ = width, height_ = height;
    frame_ = {};
    disk_video_store_->set_status_screen(this);
    if (disk_video_store_->start_store(width, height, colors) != FRAME_STORE_STARTED) {
      width_ = height_ = 0;
      return false;
    }
    store_ = disk_video_store_.get();
  } else {
    frame_.assign(static_cast<size_t>(width) * height, 0);
  }
  width_ = width;
  height_ = height;
  colors_ = colors;
  color_mask_ = colors_ >= 256 ? 255 : colors_ - 1;
  sx_offset_ = sy_offset_ = 0;
  palette_ = startup_palette(colors_);
  message_.clear();
  text_mode_ = false;
  palette_readable_ = true;
  return true;
}

void DisplayDriver::use_disk_video_store(std::unique_ptr<FrameStore> store) {
  if (store_ != nullptr) {
    store_->end_store();
    store_ = nullptr;
    width_ = height_ = 0;
    frame_ = {};
  }
  disk_video_store_ = std::move(store);
}

// Row segments are clipped to the screen once and then copied whole; the parts outside are
// ignored when written and read as 0.
void DisplayDriver::write_row(int row, int first, int last, const uint8_t* pixels) {
  const int y = row + sy_offset_;
  if (y < 0 || y >= height_ || last < first) return;
  const int x0 = std::max(first + sx_offset_, 0), x1 = std::min(last + sx_offset_, width_ - 1);
  if (x0 > x1) return;
  const uint8_t* from = pixels + (x0 - sx_offset_ - first);
  if (store_ != nullptr) {
    for (int x = x0; x <= x1; ++x) store_->write_pixel(x, y, from[x - x0] & color_mask_);
    return;
  }
  uint8_t* to = frame_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + x0;
  const uint8_t mask = static_cast<uint8_t>(color_mask_);
  for (int i = 0; i <= x1 - x0; ++i) store_frame_byte(to[i], static_cast<uint8_t>(from[i] & mask));
}

void DisplayDriver::read_row(int row, int first, int last, uint8_t* pixels) const {
  if (last < first) return;
  const size_t count = static_cast<size_t>(last - first + 1);
  const int y = row + sy_offset_;
  const int x0 = std::max(first + sx_offset_, 0), x1 = std::min(last + sx_offset_, width_ - 1);
  if (y < 0 || y >= height_ || x0 > x1) {
    std::memset(pixels, 0, count);
    return;
  }
  const int lead = x0 - sx_offset_ - first;
  std::memset(pixels, 0, static_cast<size_t>(lead));
  if (store_ != nullptr) {
    for (int x = x0; x <= x1; ++x)
      pixels[lead + x - x0] = static_cast<uint8_t>(store_->read_pixel(x, y));
  } else {
    const uint8_t* from = frame_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + x0;
    for (int i = 0; i <= x1 - x0; ++i) pixels[lead + i] = load_frame_byte(from[i]);
  }
  const size_t done = static_cast<size_t>(lead + x1 - x0 + 1);
  std::memset(pixels + done, 0, count - done);
}

void DisplayDriver::clear(int color) {
  if (store_ != nullptr) {
    // A store nothing has changed holds zeros already.
    if ((color & color_mask_) == 0 && store_->changes() == 0) return;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) store_->write_pixel(x, y, color & color_mask_);
    return;
  }
  for (uint8_t& b : frame_) store_frame_byte(b, static_cast<uint8_t>(color & color_mask_));
}

void DisplayDriver::copy_frame(std::vector<uint8_t>& out) const {
  out.resize(frame_.size());
  for (size_t i = 0; i < frame_.size(); ++i) out[i] = load_frame_byte(frame_[i]);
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
  // A disk-video mode shows its status screen in place of the image.
  if (text_mode_ || store_ != nullptr) {
    window_->show_text(text_);
  } else {
    // Helper threads may be drawing: the window gets a copy of the frame as it is now.
    copy_frame(shown_);
    window_->show_frame(shown_.data(), width_, height_, palette_, message_);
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

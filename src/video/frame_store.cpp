// The memory-backed frame buffer as a plane of bytes, and its use for 16-bit potential values.
#include "video/frame_store.h"

#include <new>
#include <string>
#include <utility>

#include "core/messages.h"
#include "video/display.h"

namespace kal {

namespace {
// Holds one program-wide store behind a pointer created on first use, and implements it as a
// row-major plane of bytes. The 16-bit potential values are laid over any FrameStore as two
// halves: start_potential_store asks for twice the screen's height, and write_potential and
// read_potential then apply the same image offsets to reach both bytes. The potential flag belongs
// to the store and is cleared when a MemoryFrameStore ends, so it has to be set after the start.
std::unique_ptr<FrameStore>& installed_store() {
  static std::unique_ptr<FrameStore> store = std::make_unique<MemoryFrameStore>();
  return store;
}
}  // namespace

int MemoryFrameStore::start_store(int32_t row_size, int32_t row_count, int /*colors*/) {
  // Ending first means a refused start leaves an inactive store of size 0, not the previous one.
  end_store();
  const int64_t size = int64_t{row_size} * row_count;
  // The signs are tested as well as the product, since -2 by -3 would pass as 6 bytes.
  if (row_size <= 0 || row_count <= 0 || static_cast<uint64_t>(size) > budget_) {
    stop_message(0, "*** insufficient free memory/disk space ***");
    return FRAME_STORE_NO_ROOM;
  }
  try {
    bytes_.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    bytes_ = {};
    stop_message(0, "*** insufficient free memory/disk space ***");
    return FRAME_STORE_NO_ROOM;
  }
  row_size_ = row_size;
  row_count_ = row_count;
  active_ = true;
  return FRAME_STORE_STARTED;
}

void MemoryFrameStore::end_store() {
  bytes_ = {};
  row_size_ = row_count_ = 0;
  active_ = false;
  set_potential_active(false);
}

int MemoryFrameStore::read_pixel(int32_t col, int32_t row) {
  // After end_store both sizes are 0, so this test also covers a store that is not started.
  if (col < 0 || row < 0 || col >= row_size_ || row >= row_count_) return 0;
  return bytes_[static_cast<size_t>(row) * static_cast<size_t>(row_size_) +
                static_cast<size_t>(col)];
}

void MemoryFrameStore::write_pixel(int32_t col, int32_t row, int color) {
  if (col < 0 || row < 0 || col >= row_size_ || row >= row_count_) return;
  bytes_[static_cast<size_t>(row) * static_cast<size_t>(row_size_) + static_cast<size_t>(col)] =
      static_cast<uint8_t>(color);
}

FrameStore& frame_store() {
  return *installed_store();
}

void install_frame_store(std::unique_ptr<FrameStore> store) {
  // The previous store is destroyed here, so a reference obtained earlier from frame_store() must
  // not be used afterwards.
  installed_store() = store != nullptr ? std::move(store) : std::make_unique<MemoryFrameStore>();
}

int start_potential_store(FrameStore& store, DisplayDriver& screen) {
  const std::string before = screen.message();
  screen.show_message("clearing 16bit pot work area");
  const int result = store.start_store(screen.screen_width(), 2 * screen.screen_height(), 256);
  screen.show_message(before);
  store.set_potential_active(result == FRAME_STORE_STARTED);
  return result;
}

void end_potential_store(FrameStore& store) {
  if (store.potential_active()) store.end_store();
  store.set_potential_active(false);
}

void write_potential(FrameStore& store, const DisplayDriver& screen, int col, int row, int first,
                     int second) {
  const int32_t x = col + screen.image_x_offset();
  const int32_t y = row + screen.image_y_offset();
  store.write_pixel(x, y, first);
  // With a screen height of 200, the value at screen row 10 has its second byte in row 210.
  store.write_pixel(x, y + screen.screen_height(), second);
}

int read_potential(FrameStore& store, const DisplayDriver& screen, int col, int row) {
  const int32_t x = col + screen.image_x_offset();
  const int32_t y = row + screen.image_y_offset();
  // Bytes 18 and 52 give 18 * 256 + 52 = 4660.
  return store.read_pixel(x, y) * 256 + store.read_pixel(x, y + screen.screen_height());
}

}  // namespace kal

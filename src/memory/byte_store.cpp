// The memory-backed byte store: one allocation in whole 2048-byte blocks, cleared at start.
#include "memory/byte_store.h"

#include <cstring>
#include <new>

#include "core/messages.h"

namespace kal {

namespace {

// How many pixels share a byte: 0 one per byte, 1 two, 2 four, 3 eight.
int pixel_shift_of(int colours) {
  if (colours <= 2) return 3;
  if (colours <= 4) return 2;
  if (colours <= 16) return 1;
  return 0;
}

int no_room() {
  stop_message(0, "*** insufficient free memory/disk space ***");
  return STORE_NO_ROOM;
}

}  // namespace

int ByteStore::start_store(int32_t row_size, int32_t row_count, int colours) {
  if (active_) end_store();
  if (row_size <= 0 || row_count <= 0) return no_room();
  const int shift = pixel_shift_of(colours);
  const uint64_t pixels = static_cast<uint64_t>(row_size) * static_cast<uint64_t>(row_count);
  const uint64_t rounded = (pixels + STORE_BLOCK_BYTES - 1) / STORE_BLOCK_BYTES * STORE_BLOCK_BYTES;
  const uint64_t bytes = rounded >> shift;
  if (bytes > limit_) return no_room();
  try {
    bytes_.assign(static_cast<size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    bytes_.clear();
    return no_room();
  }
  row_size_ = row_size;
  row_count_ = row_count;
  pixel_shift_ = shift;
  active_ = true;
  return STORE_STARTED;
}

void ByteStore::end_store() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  active_ = false;
  row_size_ = row_count_ = 0;
  pixel_shift_ = 0;
}

bool ByteStore::range_ok(int64_t offset, int size) const {
  if (!active_ || offset < 0 || size <= 0 || size > STORE_BLOCK_BYTES) return false;
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > bytes_.size()) return false;
  return offset / STORE_BLOCK_BYTES == (offset + size - 1) / STORE_BLOCK_BYTES;
}

int ByteStore::read_disk_bytes(int64_t offset, int size, void* destination) const {
  if (!range_ok(offset, size)) return 0;
  std::memcpy(destination, bytes_.data() + offset, static_cast<size_t>(size));
  return 1;
}

int ByteStore::write_disk_bytes(int64_t offset, int size, const void* source) {
  if (!range_ok(offset, size)) return 0;
  std::memcpy(bytes_.data() + offset, source, static_cast<size_t>(size));
  return 1;
}

}  // namespace kal

// The byte store of the point lists: the budget check in front of the disk-video store.
#include "memory/byte_store.h"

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

}  // namespace

int ByteStore::start_store(int32_t row_size, int32_t row_count, int colours) {
  store_->end_store();
  if (row_size > 0 && row_count > 0) {
    const uint64_t pixels = static_cast<uint64_t>(row_size) * static_cast<uint64_t>(row_count);
    const uint64_t rounded =
        (pixels + STORE_BLOCK_BYTES - 1) / STORE_BLOCK_BYTES * STORE_BLOCK_BYTES;
    if ((rounded >> pixel_shift_of(colours)) > limit_) {
      stop_message(0, "*** insufficient free memory/disk space ***");
      return STORE_NO_ROOM;
    }
  }
  return store_->start_store(row_size, row_count, colours) == FRAME_STORE_STARTED ? STORE_STARTED
                                                                                  : STORE_NO_ROOM;
}

void ByteStore::end_store() {
  store_->end_store();
}

int ByteStore::read_disk_bytes(int64_t offset, int size, void* destination) const {
  return store_->read_disk_bytes(offset, size, destination);
}

int ByteStore::write_disk_bytes(int64_t offset, int size, const void* source) {
  return store_->write_disk_bytes(offset, size, source);
}

}  // namespace kal

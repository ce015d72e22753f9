// The memory-backed store behind the disk-video frame buffer and the point lists: rows of bytes
// in 2048-byte blocks, reached by byte copies that stay inside one block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kal {

inline constexpr int32_t STORE_BLOCK_BYTES = 2048;

// Results of start_store.
inline constexpr int STORE_STARTED = 0;
inline constexpr int STORE_NO_ROOM = -1;    // not enough memory (the message has been shown)
inline constexpr int STORE_CANCELLED = -2;  // the user cancelled while the store was cleared

class ByteStore {
 public:
  // The store holds at most this many bytes (the memory budget of the point lists and the
  // frame buffer); a larger request lacks room.
  static constexpr size_t DEFAULT_LIMIT = size_t{64} << 20;

  explicit ByteStore(size_t limit = DEFAULT_LIMIT) : limit_(limit) {}
  // Changes the budget of the next start.
  void set_limit(size_t limit) { limit_ = limit; }

  // Starts a store of row_size x row_count pixels with the given colour count (fewer than 256
  // colours pack several pixels into a byte): STORE_STARTED, or STORE_NO_ROOM after the
  // message "*** insufficient free memory/disk space ***". A started store reads as zeros.
  int start_store(int32_t row_size, int32_t row_count, int colours);
  void end_store();
  bool active() const { return active_; }
  // Bytes the store holds (the packed image rounded up to whole blocks).
  size_t size() const { return bytes_.size(); }

  // Copies `size` bytes at a byte offset of the store: 1 done, 0 refused (no store, a range
  // outside the store, or one that crosses a 2048-byte block boundary; nothing is copied).
  int read_disk_bytes(int64_t offset, int size, void* destination) const;
  int write_disk_bytes(int64_t offset, int size, const void* source);

 private:
  bool range_ok(int64_t offset, int size) const;

  size_t limit_;
  bool active_ = false;
  int32_t row_size_ = 0, row_count_ = 0;
  int pixel_shift_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace kal

// The byte store of the point lists: rows of bytes in 2048-byte blocks, reached by byte copies
// that stay inside one block, held in the disk-video store (memory, or a temporary file beyond
// the memory budget).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "memory/disk_store.h"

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

  explicit ByteStore(size_t limit = DEFAULT_LIMIT, StoreOptions options = program_store_options())
      : limit_(limit), store_(std::make_unique<DiskStore>(std::move(options))) {}
  // Changes the budget of the next start.
  void set_limit(size_t limit) { limit_ = limit; }

  // Starts a store of row_size x row_count pixels with the given colour count (fewer than 256
  // colours pack several pixels into a byte): STORE_STARTED, or STORE_NO_ROOM after the
  // message "*** insufficient free memory/disk space ***". A started store reads as zeros.
  int start_store(int32_t row_size, int32_t row_count, int colours);
  void end_store();
  bool active() const { return store_->active(); }
  // Bytes the store holds (the packed image rounded up to whole blocks).
  size_t size() const { return static_cast<size_t>(store_->backing_size()); }
  // Where the bytes are kept, and the temporary file while they are on disk.
  StoreBacking backing() const { return store_->backing(); }
  const std::string& file_path() const { return store_->file_path(); }

  // Copies `size` bytes at a byte offset of the store: 1 done, 0 refused (no store, a range
  // outside the store, or one that crosses a 2048-byte block boundary; nothing is copied).
  int read_disk_bytes(int64_t offset, int size, void* destination) const;
  int write_disk_bytes(int64_t offset, int size, const void* source);

 private:
  size_t limit_;
  std::unique_ptr<DiskStore> store_;
};

}  // namespace kal

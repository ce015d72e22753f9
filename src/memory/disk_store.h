// The disk-video store: rows of pixels in 2048-pixel blocks, kept in a backing store (memory
// within a budget, else a temporary file in TMP) behind a small cache of unpacked blocks with a
// clock replacement and write-back of runs of adjacent modified blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "video/frame_store.h"

namespace kal {

class DisplayDriver;

struct StoreOptions {
  // Backing stores of at most this many bytes are held in memory, larger ones in a file.
  size_t memory_budget = DEFAULT_BUDGET;
  // The directory of the temporary file; empty is the current directory.
  std::string temp_dir;
  // The memory of the cache of unpacked blocks, in bytes (64 KB holds 31 blocks, 3 KB one).
  size_t cache_bytes = 65535;

  static constexpr size_t DEFAULT_BUDGET = size_t{64} << 20;
};

// The options of the program's stores: the memory budget from KALEIDON_MEMORY_BUDGET (bytes,
// or a number followed by K, M or G; anything else keeps the default of 64 MB), the temporary
// directory from TMP, else TEMP.
StoreOptions program_store_options();
// Reads a budget such as "300000", "512K", "64M" or "2G"; false when the text is not one.
bool parse_memory_budget(const std::string& text, size_t& bytes);

// Where the store keeps its pixels.
enum class StoreBacking { NONE, MEMORY, DISK };

// The store is safe to use from several threads: every access takes one lock. The status line
// of the disk-video screen is written by the thread that started the store only.
class DiskStore final : public FrameStore {
 public:
  explicit DiskStore(StoreOptions options = program_store_options());
  ~DiskStore() override;
  DiskStore(const DiskStore&) = delete;
  DiskStore& operator=(const DiskStore&) = delete;

  // FRAME_STORE_STARTED, or FRAME_STORE_NO_ROOM after "*** insufficient free memory for cache
  // buffers ***" or "*** insufficient free memory/disk space ***". Fresh stores read as zeros.
  int start_store(int32_t row_size, int32_t row_count, int colors) override;
  // Releases the backing store; its temporary file is deleted.
  void end_store() override;
  bool active() const override { return active_; }
  int32_t row_size() const override { return row_size_; }
  int32_t row_count() const override { return row_count_; }
  int read_pixel(int32_t col, int32_t row) override;
  void write_pixel(int32_t col, int32_t row, int color) override;
  uint64_t changes() const override { return changes_; }
  void set_status_screen(DisplayDriver* screen) override { status_screen_ = screen; }

  // Copies `size` bytes at a byte offset of the store: 1 done, 0 refused (no store, a range
  // outside it, or one that crosses a 2048-byte block boundary; nothing is copied).
  int read_disk_bytes(int64_t offset, int size, void* destination);
  int write_disk_bytes(int64_t offset, int size, const void* source);
  // The three bytes of a true-colour pixel: 3 x col, 3 x col + 1 and 3 x col + 2 of the row.
  void read_disk_triplet(int32_t col, int32_t row, uint8_t out[3]);
  void write_disk_triplet(int32_t col, int32_t row, uint8_t b0, uint8_t b1, uint8_t b2);

  // Bytes of the backing store (the packed pixels in whole blocks).
  uint64_t backing_size() const { return backing_bytes_; }
  StoreBacking backing() const { return backing_; }
  // The temporary file while the store is on disk, else empty.
  const std::string& file_path() const { return file_.path(); }
  int cache_blocks() const { return static_cast<int>(records_.size()); }
  // Whether a read or write of the temporary file failed since the start (its message shown).
  bool failed() const override { return failed_; }

  // Writes the text, padded or cut to 40 characters, at column 23 of text row 14 + line of the
  // disk-video screen; a line of 100 or more is line - 100 in the second status colour.
  void disk_status(int line, const std::string& text);

 private:
  struct CacheBlock {
    int64_t block_address = 0;
    uint16_t next = 0xFFFF;
    bool modified = false, referenced = false;
    std::vector<uint8_t> pixels;
  };

  void show_screen(int colors);
  void end_locked();
  // The cached byte at an address of the store, loading its block when needed.
  uint8_t* byte_at(int64_t address);
  int find_or_load(int64_t block_address);
  int find_cached(int64_t block_address) const;
  void unlink(int index);
  void write_back(int victim);
  void write_block(int index, std::vector<uint8_t>& run);
  void flush_run(int64_t position, std::vector<uint8_t>& run);
  bool backing_read(int64_t position, uint8_t* bytes, size_t size);
  bool backing_write(int64_t position, const uint8_t* bytes, size_t size);
  void report_failure();
  void count_access(int32_t row, bool writing);

  StoreOptions options_;
  std::mutex mutex_;
  std::thread::id owner_;
  DisplayDriver* status_screen_ = nullptr;

  bool active_ = false;
  int32_t row_size_ = 0, row_count_ = 0;
  int pixel_shift_ = 0;
  int32_t current_row_ = -1;
  int64_t row_start_ = 0;
  std::vector<CacheBlock> records_;
  uint16_t chains_[32] = {};
  int clock_hand_ = 0;
  int current_ = -1;
  int64_t current_address_ = -1;
  int64_t high_water_ = -1;
  int64_t sequential_next_ = -1;
  int status_countdown_ = 0;
  uint64_t changes_ = 0;

  StoreBacking backing_ = StoreBacking::NONE;
  uint64_t backing_bytes_ = 0;
  std::vector<uint8_t> memory_;
  WorkFile file_;
  bool failed_ = false;
};

}  // namespace kal

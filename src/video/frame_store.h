// The memory-backed frame buffer: rows of bytes reached by absolute column and row, beside the
// display. It holds the 16-bit continuous-potential values (the first byte of each value in
// the rows of the screen, the second in as many rows below them). This version keeps it as a
// plain plane in memory; a store with a cache in front of a larger backing replaces it
// through the same interface (install_frame_store).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kal {

class DisplayDriver;

// Results of start_store.
inline constexpr int FRAME_STORE_STARTED = 0;
inline constexpr int FRAME_STORE_NO_ROOM = -1;    // not enough memory (the message was shown)
inline constexpr int FRAME_STORE_CANCELLED = -2;  // the user cancelled while it was cleared

class FrameStore {
 public:
  virtual ~FrameStore() = default;
  // Starts a store of row_count rows of row_size bytes, every byte 0, for an image of the
  // given colour count. A store already started ends first.
  virtual int start_store(int32_t row_size, int32_t row_count, int colors) = 0;
  // Releases the store; it is inactive afterwards, and holds no potential values.
  virtual void end_store() = 0;
  virtual bool active() const = 0;
  virtual int32_t row_size() const = 0;
  virtual int32_t row_count() const = 0;
  // A byte by absolute column and row: 0 outside the store (no store included).
  virtual int read_pixel(int32_t col, int32_t row) = 0;
  // Ignored outside the store.
  virtual void write_pixel(int32_t col, int32_t row, int color) = 0;
  // Writes that changed a byte since the start (0 when the store does not count them).
  virtual uint64_t changes() const { return 0; }
  // Whether pixels may have been lost since the start (a read or write of its backing failed).
  virtual bool failed() const { return false; }
  // The display whose text screen shows the store's status (the disk-video screen); none when
  // the store is not the display's.
  virtual void set_status_screen(DisplayDriver* /*screen*/) {}

  // The store holds 16-bit potential values (start_potential_store).
  bool potential_active() const { return potential_active_ && active(); }
  void set_potential_active(bool on) { potential_active_ = on; }

 private:
  bool potential_active_ = false;
};

// The store as one plane of bytes in memory, within a budget of bytes.
class MemoryFrameStore final : public FrameStore {
 public:
  // The largest store started: a 16384 x 16384 screen's potential values.
  static constexpr size_t DEFAULT_BUDGET = size_t{512} << 20;
  explicit MemoryFrameStore(size_t budget = DEFAULT_BUDGET) : budget_(budget) {}

  int start_store(int32_t row_size, int32_t row_count, int colors) override;
  void end_store() override;
  bool active() const override { return active_; }
  int32_t row_size() const override { return row_size_; }
  int32_t row_count() const override { return row_count_; }
  int read_pixel(int32_t col, int32_t row) override;
  void write_pixel(int32_t col, int32_t row, int color) override;

 private:
  size_t budget_;
  bool active_ = false;
  int32_t row_size_ = 0, row_count_ = 0;
  std::vector<uint8_t> bytes_;
};

// The program's store: a MemoryFrameStore unless another was installed.
FrameStore& frame_store();
void install_frame_store(std::unique_ptr<FrameStore> store);

// Starts the store for 16-bit potential values of the screen: its width by twice its height,
// under the temporary message "clearing 16bit pot work area". On success the store holds
// potential values. The result of start_store.
int start_potential_store(FrameStore& store, DisplayDriver& screen);
// Ends the potential values' store (nothing when the store holds none).
void end_potential_store(FrameStore& store);

// The 16-bit value of the image pixel (col, row), at the image's offset on the screen: its
// first byte in the screen's rows, its second byte a screen height below.
void write_potential(FrameStore& store, const DisplayDriver& screen, int col, int row, int first,
                     int second);
// The value as first byte x 256 + second byte.
int read_potential(FrameStore& store, const DisplayDriver& screen, int col, int row);

}  // namespace kal

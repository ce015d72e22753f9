// The disk-video store: the block cache with its hash chains and clock, the packed backing
// store in memory or in a temporary file, and the disk-video screen.
#include "memory/disk_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/messages.h"
#include "platform/environment.h"
#include "video/display.h"

namespace kal {

namespace {

// Pixels per cache block, one byte each while cached. Addresses in this code count unpacked pixels
// (row * row size + column); shifting one right by pixel_shift_ gives its byte position in the
// backing store. The size must stay a power of two, because byte_at masks with BLOCK - 1, and it
// must agree with the shift by 11 in chain_of.
constexpr int64_t BLOCK = 2048;
// One cache record as the cache memory counts it: address, pixels, chain link and flags.
constexpr size_t RECORD_BYTES = 4 + 2048 + 2 + 1;
// Addresses of the records before their first use: beyond any block of any store.
constexpr int64_t UNUSED_ADDRESS = int64_t{1} << 40;
// Record indexes are 16 bits wide and this value ends a chain, so it can't be an index;
// start_store caps the record count below it.
constexpr uint16_t END_OF_CHAIN = 0xFFFF;
// The countdown must drop below zero before a status line is due, so 1000 accesses pass silently
// and the next one reports.
constexpr int STATUS_INTERVAL = 1000;

// The block number modulo the 32 chains: address 133120 is block 65 and falls in chain 1.
// Neighbouring blocks land in different chains.
int chain_of(int64_t address) {
  return static_cast<int>((address >> 11) & 31);
}

// The result is the base-2 logarithm of the pixels per byte: 16 colours give 1, thus two pixels of
// four bits. Above 16 colours a pixel keeps its whole byte.
int pixel_shift_of(int colors) {
  if (colors <= 2) return 3;
  if (colors <= 4) return 2;
  if (colors <= 16) return 1;
  return 0;
}

// Packs 2048 pixels into 2048 >> shift bytes, the first pixel in the highest bits.
void pack(const uint8_t* pixels, int shift, uint8_t* out) {
  if (shift == 0) {
    std::memcpy(out, pixels, BLOCK);
    return;
  }
  // For shift 2 this gives four pixels per byte, two bits each, and a mask of 3.
  const int per_byte = 1 << shift, bits = 8 >> shift;
  const int mask = (1 << bits) - 1;
  for (int64_t i = 0; i < (BLOCK >> shift); ++i) {
    int byte = 0;
    // Pixels 1, 2, 3, 0 at two bits each become binary 01101100, 0x6C. Bits of a pixel above the
    // mask are dropped.
    for (int k = 0; k < per_byte; ++k) byte = (byte << bits) | (pixels[i * per_byte + k] & mask);
    out[i] = static_cast<uint8_t>(byte);
  }
}

// The inverse of pack, taking the highest bits first: with shift 2, 0x6C is shifted right by 6, 4,
// 2 and 0 and masked, giving 1, 2, 3, 0.
void unpack(const uint8_t* bytes, int shift, uint8_t* pixels) {
  if (shift == 0) {
    std::memcpy(pixels, bytes, BLOCK);
    return;
  }
  const int per_byte = 1 << shift, bits = 8 >> shift;
  const int mask = (1 << bits) - 1;
  for (int64_t i = 0; i < (BLOCK >> shift); ++i)
    for (int k = 0; k < per_byte; ++k)
      pixels[i * per_byte + k] =
          static_cast<uint8_t>((bytes[i] >> (bits * (per_byte - 1 - k))) & mask);
}

}  // namespace

// Accepts decimal digits with at most one suffix letter K, M or G in either case: "64M" gives
// 67108864, while "64MB", "M" and "-1" are refused. On refusal `bytes` keeps its old value, which
// program_store_options relies on to keep the default.
bool parse_memory_budget(const std::string& text, size_t& bytes) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  uint64_t value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Checked before the multiplication, so the value stays far below the 64-bit limit however
    // many digits follow.
    if (value > (uint64_t{1} << 40)) return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  int shift = 0;
  if (i + 1 == text.size()) {
    switch (std::toupper(static_cast<unsigned char>(text[i]))) {
      case 'K':
        shift = 10;
        break;
      case 'M':
        shift = 20;
        break;
      case 'G':
        shift = 30;
        break;
      default:
        return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  // The limit is shifted down instead of the value up, so the test itself can't overflow. The cap
  // is 2^40 bytes: "1024G" passes, "1025G" does not.
  if (value > (uint64_t{1} << 40) >> shift) return false;
  bytes = static_cast<size_t>(value << shift);
  return true;
}

StoreOptions program_store_options() {
  StoreOptions options;
  if (auto budget = env_value("KALEIDON_MEMORY_BUDGET")) {
    size_t bytes = 0;
    if (parse_memory_budget(*budget, bytes)) options.memory_budget = bytes;
  }
  options.temp_dir = temp_directory();
  return options;
}

DiskStore::DiskStore(StoreOptions options) : options_(std::move(options)) {}

DiskStore::~DiskStore() {
  end_store();
}

// Replaces any running store. The cache is built first, then the backing; active_ is set only when
// both exist, so after a failure the pixel and byte calls still refuse.
int DiskStore::start_store(int32_t row_size, int32_t row_count, int colors) {
  std::lock_guard lock(mutex_);
  end_locked();
  // The starting thread is remembered because count_access lets only that thread draw status
  // lines.
  owner_ = std::this_thread::get_id();
  if (status_screen_ != nullptr) show_screen(colors);
  current_row_ = -1;
  current_address_ = -1;
  current_ = -1;
  // Below every block address, so that even block 0 counts as not yet loaded.
  high_water_ = -1;
  sequential_next_ = -1;
  pixel_shift_ = pixel_shift_of(colors);
  status_countdown_ = STATUS_INTERVAL;
  failed_ = false;

  // A 64K cache holds 65536 / 2055 = 31 records. At least one record is made below, since the
  // clock in find_or_load needs a victim.
  const size_t count = std::min<size_t>(options_.cache_bytes / RECORD_BYTES, END_OF_CHAIN - 1);
  try {
    records_.assign(std::max<size_t>(count, 1), CacheBlock{});
    for (CacheBlock& r : records_) r.pixels.assign(BLOCK, 0);
  } catch (const std::bad_alloc&) {
    records_ = {};
    stop_message(0, "*** insufficient free memory for cache buffers ***");
    return FRAME_STORE_NO_ROOM;
  }
  if (status_screen_ != nullptr)
    status_screen_->put_text(12, 15,
                             "Cache size: " + std::to_string(options_.cache_bytes / 1024) + "K");
  std::fill(std::begin(chains_), std::end(chains_), END_OF_CHAIN);
  for (size_t k = 0; k < records_.size(); ++k) {
    CacheBlock& r = records_[k];
    // Distinct placeholder addresses put each record into a chain at once, so find_or_load can
    // unlink any victim the same way, used before or not.
    r.block_address = UNUSED_ADDRESS + BLOCK * static_cast<int64_t>(k + 1);
    const int chain = chain_of(r.block_address);
    r.next = chains_[chain];
    chains_[chain] = static_cast<uint16_t>(k);
  }
  clock_hand_ = 0;

  // Shared exit for a store that can't be backed: frees the cache, drops whatever backing was
  // begun and shows the message.
  auto no_room = [this] {
    records_ = {};
    backing_ = StoreBacking::NONE;
    memory_ = {};
    file_.remove();
    stop_message(0, "*** insufficient free memory/disk space ***");
    return FRAME_STORE_NO_ROOM;
  };
  if (row_size <= 0 || row_count <= 0) return no_room();
  const uint64_t pixels = static_cast<uint64_t>(row_size) * static_cast<uint64_t>(row_count);
  // Rounded to whole blocks so that the last block can be transferred in full. 320 x 200 is 64000
  // pixels, rounded to 32 blocks or 65536; with 16 colours that packs into 32768 bytes.
  const uint64_t rounded = (pixels + BLOCK - 1) / BLOCK * BLOCK;
  backing_bytes_ = rounded >> pixel_shift_;
  // The budget is compared with the packed size, and an exact fit still stays in memory.
  if (backing_bytes_ <= options_.memory_budget) {
    try {
      memory_.assign(static_cast<size_t>(backing_bytes_), 0);
    } catch (const std::bad_alloc&) {
      return no_room();
    }
    backing_ = StoreBacking::MEMORY;
  } else {
    // The file is extended to its full size at once: its unwritten parts read as zeros, and a
    // disk without room for the whole image is found now rather than halfway through it.
    const uint8_t zero = 0;
    if (!file_.create_unique(options_.temp_dir, "kaleidon-video-", ".tmp") ||
        !file_.write_at(backing_bytes_ - 1, &zero, 1))
      return no_room();
    backing_ = StoreBacking::DISK;
  }
  row_size_ = row_size;
  row_count_ = row_count;
  active_ = true;
  changes_ = 0;
  if (status_screen_ != nullptr) {
    status_screen_->put_text(
        8, 34,
        backing_ == StoreBacking::DISK ? "Using your Disk Drive" : "Using your Extended Memory");
    disk_status(0, "");
  }
  return FRAME_STORE_STARTED;
}

// Dereferences status_screen_ unchecked, so the caller tests it first. The "clearing" status stays
// until start_store blanks it at its end.
void DiskStore::show_screen(int colors) {
  DisplayDriver& s = *status_screen_;
  s.clear_text_screen();
  s.put_text(2, 15, std::string("Kaleidon Version ") + program_version(), 0x0F);
  s.put_text(8, 15, "'Disk-Video' mode");
  s.put_text(10, 15,
             "Screen resolution: " + std::to_string(s.screen_width()) + " x " +
                 std::to_string(s.screen_height()) + "  Colors: " + std::to_string(colors));
  s.put_text(14, 15, "Status:");
  disk_status(0, "clearing the 'screen'");
}

void DiskStore::disk_status(int line, const std::string& text) {
  if (status_screen_ == nullptr) return;
  uint8_t attr = 0x07;
  if (line >= 100) {
    line -= 100;
    attr = 0x0E;
  }
  // Cut or padded to exactly 40 characters, so a shorter text wipes out a longer one before it.
  std::string shown = text.substr(0, 40);
  shown.resize(40, ' ');
  status_screen_->put_text(14 + line, 23, shown, attr);
}

void DiskStore::end_store() {
  std::lock_guard lock(mutex_);
  end_locked();
}

// Expects the caller to hold mutex_. Modified blocks are discarded rather than written back,
// because the backing goes away with them.
void DiskStore::end_locked() {
  records_ = {};
  memory_ = {};
  file_.remove();
  backing_ = StoreBacking::NONE;
  backing_bytes_ = 0;
  active_ = false;
  row_size_ = row_count_ = 0;
  current_ = -1;
  current_address_ = -1;
  current_row_ = -1;
  set_potential_active(false);
}

// Runs before the range checks, so refused pixel accesses count too. A thread other than the owner
// restarts the countdown without drawing.
void DiskStore::count_access(int32_t row, bool writing) {
  if (--status_countdown_ >= 0) return;
  status_countdown_ = STATUS_INTERVAL;
  if (status_screen_ == nullptr || std::this_thread::get_id() != owner_) return;
  const int screen_height = status_screen_->screen_height();
  // While potential is active, rows from the screen height on are reported from zero again: row
  // 250 on a 200-line screen shows as 50.
  if (potential_active() && row >= screen_height) row -= screen_height;
  char text[32];
  std::snprintf(text, sizeof text, writing ? " writing line %4d" : " reading line %4d", row);
  disk_status(0, text);
}

int DiskStore::read_pixel(int32_t col, int32_t row) {
  std::lock_guard lock(mutex_);
  count_access(row, false);
  if (!active_ || col < 0 || row < 0 || col >= row_size_ || row >= row_count_) return 0;
  // The row's start address is kept between calls to save the multiplication for runs along a row.
  // start_store resets current_row_, since a new row size makes the kept start invalid.
  if (row != current_row_) {
    current_row_ = row;
    row_start_ = int64_t{row} * row_size_;
  }
  return *byte_at(row_start_ + col);
}

void DiskStore::write_pixel(int32_t col, int32_t row, int color) {
  std::lock_guard lock(mutex_);
  count_access(row, true);
  if (!active_ || col < 0 || row < 0 || col >= row_size_ || row >= row_count_) return;
  if (row != current_row_) {
    current_row_ = row;
    row_start_ = int64_t{row} * row_size_;
  }
  uint8_t* byte = byte_at(row_start_ + col);
  const uint8_t value = static_cast<uint8_t>(color);
  // Writing the value already there leaves the block unmodified, which spares a write to the
  // backing on eviction.
  if (*byte == value) return;
  *byte = value;
  // byte_at has just set current_ to the block holding this pixel, so the flag must be set before
  // another block is looked up.
  records_[static_cast<size_t>(current_)].modified = true;
  ++changes_;
}

int DiskStore::read_disk_bytes(int64_t offset, int size, void* destination) {
  std::lock_guard lock(mutex_);
  if (!active_ || offset < 0 || size <= 0 || size > BLOCK) return 0;
  if (offset + size > int64_t{row_size_} * row_count_) return 0;
  // The copy goes through one cached block, so a range may not span two: offset 2040 with size 16
  // ends at 2055, in the next block, and is refused.
  if (offset / BLOCK != (offset + size - 1) / BLOCK) return 0;
  std::memcpy(destination, byte_at(offset), static_cast<size_t>(size));
  return 1;
}

// Same checks as read_disk_bytes, but unlike write_pixel it marks the block modified without
// comparing, and counts one change per call whatever the size.
int DiskStore::write_disk_bytes(int64_t offset, int size, const void* source) {
  std::lock_guard lock(mutex_);
  if (!active_ || offset < 0 || size <= 0 || size > BLOCK) return 0;
  if (offset + size > int64_t{row_size_} * row_count_) return 0;
  if (offset / BLOCK != (offset + size - 1) / BLOCK) return 0;
  std::memcpy(byte_at(offset), source, static_cast<size_t>(size));
  records_[static_cast<size_t>(current_)].modified = true;
  ++changes_;
  return 1;
}

// A triplet takes three adjacent pixels of the row: column 10 covers pixels 30 to 32. The row size
// must therefore allow three pixels per column.
void DiskStore::read_disk_triplet(int32_t col, int32_t row, uint8_t out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(read_pixel(3 * col + i, row));
}

void DiskStore::write_disk_triplet(int32_t col, int32_t row, uint8_t b0, uint8_t b1, uint8_t b2) {
  write_pixel(3 * col, row, b0);
  write_pixel(3 * col + 1, row, b1);
  write_pixel(3 * col + 2, row, b2);
}

// Address 5000 splits into block 4096 and offset 904. Repeated access to the current block skips
// the chain search. The pointer holds until the next call that loads a block, which may reuse the
// record; callers hold mutex_ and have checked the range.
uint8_t* DiskStore::byte_at(int64_t address) {
  const int64_t block = address & ~(BLOCK - 1);
  if (block != current_address_) current_ = find_or_load(block);
  return records_[static_cast<size_t>(current_)].pixels.data() + (address & (BLOCK - 1));
}

// Leaves the referenced flag alone, so the probes of write_back don't influence which records the
// clock spares. An address below zero simply matches nothing.
int DiskStore::find_cached(int64_t block_address) const {
  for (uint16_t i = chains_[chain_of(block_address)]; i != END_OF_CHAIN; i = records_[i].next)
    if (records_[i].block_address == block_address) return i;
  return -1;
}

// Finds the chain through the record's present address, so it must run before that address
// changes. Following the link itself rather than the record treats the chain head and later
// entries alike.
void DiskStore::unlink(int index) {
  uint16_t* link = &chains_[chain_of(records_[static_cast<size_t>(index)].block_address)];
  while (*link != END_OF_CHAIN) {
    if (*link == index) {
      *link = records_[static_cast<size_t>(index)].next;
      return;
    }
    link = &records_[*link].next;
  }
}

int DiskStore::find_or_load(int64_t block_address) {
  current_address_ = block_address;
  if (int hit = find_cached(block_address); hit >= 0) {
    records_[static_cast<size_t>(hit)].referenced = true;
    return hit;
  }
  const int count = static_cast<int>(records_.size());
  // The clock: records referenced since the hand last passed get another round.
  clock_hand_ = (clock_hand_ + 1) % count;
  // Ends within one round, because the flags are cleared on the way and the first record passed is
  // then free to take.
  while (records_[static_cast<size_t>(clock_hand_)].referenced) {
    records_[static_cast<size_t>(clock_hand_)].referenced = false;
    clock_hand_ = (clock_hand_ + 1) % count;
  }
  const int victim = clock_hand_;
  CacheBlock& r = records_[static_cast<size_t>(victim)];
  // Must come first: write_back needs the victim's old address, its pixels and its place in the
  // chain, all of which are replaced below.
  if (r.modified) write_back(victim);
  unlink(victim);
  r.modified = false;
  r.referenced = true;
  r.block_address = block_address;
  // Blocks above the highest one loaded so far need no read. A block skipped on the way up lies
  // below the mark later and is read from the backing, which start_store filled with zeros.
  if (block_address > high_water_) {
    // Never loaded before, and the store was cleared at its start.
    high_water_ = block_address;
    std::fill(r.pixels.begin(), r.pixels.end(), uint8_t{0});
  } else {
    std::vector<uint8_t> packed(static_cast<size_t>(BLOCK >> pixel_shift_));
    if (backing_read(block_address >> pixel_shift_, packed.data(), packed.size())) {
      unpack(packed.data(), pixel_shift_, r.pixels.data());
    } else {
      // After a failed read the block shows as colour 0, and the caller goes on.
      std::fill(r.pixels.begin(), r.pixels.end(), uint8_t{0});
    }
    sequential_next_ = block_address + BLOCK;
  }
  const int chain = chain_of(block_address);
  r.next = chains_[chain];
  chains_[chain] = static_cast<uint16_t>(victim);
  return victim;
}

// Writes the victim with the modified cached blocks around it, as runs of adjacent blocks
// written in one transfer each.
void DiskStore::write_back(int victim) {
  int64_t start = records_[static_cast<size_t>(victim)].block_address;
  int64_t probe = start;
  // Searches backwards until four blocks in a row are absent or unmodified, so gaps of up to three
  // are bridged. With victim 10 and blocks 6 and 7 modified, it passes 9 and 8, finds 7 and 6,
  // then gives up after 5 to 2; start is block 6.
  for (int misses = 0; misses < 4;) {
    probe -= BLOCK;
    const int found = find_cached(probe);
    if (found >= 0 && records_[static_cast<size_t>(found)].modified) {
      start = probe;
      misses = 0;
    } else {
      ++misses;
    }
  }
  std::vector<uint8_t> run;
  int64_t run_position = start >> pixel_shift_;
  int index = find_cached(start);
  while (index >= 0) {
    write_block(index, run);
    const int64_t address = records_[static_cast<size_t>(index)].block_address;
    const int next = find_cached(address + BLOCK);
    if (next >= 0 && records_[static_cast<size_t>(next)].modified) {
      index = next;
      continue;
    }
    flush_run(run_position, run);
    index = -1;
    // Looks across the same gap of up to three blocks as the backward search. A narrower reach
    // here could stop before the victim, whose changes would then be lost when its record is
    // reused. In the example, 6 and 7 go out as one run and 10 starts the next.
    for (int k = 2; k <= 4 && index < 0; ++k) {
      const int further = find_cached(address + BLOCK * k);
      if (further >= 0 && records_[static_cast<size_t>(further)].modified) {
        index = further;
        run_position = (address + BLOCK * k) >> pixel_shift_;
      }
    }
  }
  sequential_next_ = -1;
}

// Appends the packed block to the run without writing it; the bytes reach the backing in
// flush_run. The record stays cached and counts as unmodified from here on.
void DiskStore::write_block(int index, std::vector<uint8_t>& run) {
  CacheBlock& r = records_[static_cast<size_t>(index)];
  const size_t at = run.size();
  run.resize(at + static_cast<size_t>(BLOCK >> pixel_shift_));
  pack(r.pixels.data(), pixel_shift_, run.data() + at);
  r.modified = false;
}

// Empties the run after the transfer, so the next one starts from nothing at its own position.
void DiskStore::flush_run(int64_t position, std::vector<uint8_t>& run) {
  if (!run.empty()) backing_write(position, run.data(), run.size());
  run.clear();
}

// Position and size are in packed bytes. The memory copy has no bounds check; it relies on whole
// blocks within the rounded size from start_store.
bool DiskStore::backing_read(int64_t position, uint8_t* bytes, size_t size) {
  if (backing_ == StoreBacking::MEMORY) {
    std::memcpy(bytes, memory_.data() + position, size);
    return true;
  }
  if (backing_ == StoreBacking::DISK && file_.read_at(static_cast<uint64_t>(position), bytes, size))
    return true;
  report_failure();
  return false;
}

bool DiskStore::backing_write(int64_t position, const uint8_t* bytes, size_t size) {
  if (backing_ == StoreBacking::MEMORY) {
    std::memcpy(memory_.data() + position, bytes, size);
    return true;
  }
  if (backing_ == StoreBacking::DISK &&
      file_.write_at(static_cast<uint64_t>(position), bytes, size))
    return true;
  report_failure();
  return false;
}

void DiskStore::report_failure() {
  // One message per store: with a failing disk, every further transfer would otherwise stop the
  // user again. start_store clears the flag.
  if (failed_) return;
  failed_ = true;
  stop_message(
      0, "*** disk video: the temporary file could not be read or written ***\n" + file_.path());
}

}  // namespace kal

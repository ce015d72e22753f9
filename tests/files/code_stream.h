// Test helpers: LZW code streams written code by code (valid or not), packed into data
// sub-blocks, and the GIF file around them, so that a test says exactly which codes a
// decoder meets.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kal::test {

// Packs codes low bits first with the widths a GIF decoder reads them with: after a clear
// code (and at the start), min code size + 1 bits; every code but the first after a clear
// adds a table entry (up to 4096), and after each code, once the next entry reaches 2^width,
// the width grows (up to 12). Only code sizes 0 and 1 widen after the first code.
class CodeWriter {
 public:
  explicit CodeWriter(int min_code_size)
      : size_(min_code_size),
        clear_(1 << min_code_size),
        width_(min_code_size + 1),
        next_(clear_ + 2) {}
  int clear_code() const { return clear_; }
  int end_code() const { return clear_ + 1; }
  int width() const { return width_; }
  int max_width() const { return max_width_; }

  void clear() {
    put(clear_);
    width_ = size_ + 1;
    next_ = clear_ + 2;
    first_ = true;
  }
  void end() { put(clear_ + 1); }
  // Any other code, valid or not.
  void code(int c) {
    put(c);
    if (first_) {
      first_ = false;
    } else if (next_ < 4096) {
      ++next_;
    }
    if (next_ >= (1 << width_) && width_ < 12) ++width_;
  }
  // The bytes, the last one padded with zero bits.
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = bytes_;
    if (bits_ > 0) b.push_back(static_cast<uint8_t>(acc_));
    return b;
  }

 private:
  void put(int c) {
    acc_ |= static_cast<uint32_t>(c) << bits_;
    bits_ += width_;
    max_width_ = width_ > max_width_ ? width_ : max_width_;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  int size_, clear_, width_, next_;
  bool first_ = true;
  int max_width_ = 0;
  uint32_t acc_ = 0;
  int bits_ = 0;
  std::vector<uint8_t> bytes_;
};

// The data as sub-blocks of at most block_size bytes, with the terminator unless told not to.
inline std::vector<uint8_t> sub_blocks(const std::vector<uint8_t>& data, int block_size = 255,
                                       bool terminator = true) {
  std::vector<uint8_t> out;
  for (size_t pos = 0; pos < data.size();) {
    const size_t n = std::min(static_cast<size_t>(block_size), data.size() - pos);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<ptrdiff_t>(pos),
               data.begin() + static_cast<ptrdiff_t>(pos + n));
    pos += n;
  }
  if (terminator) out.push_back(0);
  return out;
}

// A GIF87a file of one w x h image with a grey global table of 2^table_bits entries, whose
// image data are the minimum code size byte followed by `blocks` as they stand, then ';'.
inline std::vector<uint8_t> raw_gif(int w, int h, int table_bits, int min_code_size,
                                    const std::vector<uint8_t>& blocks) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '7', 'a'};
  auto word = [&g](int v) {
    g.push_back(static_cast<uint8_t>(v & 0xFF));
    g.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(w);
  word(h);
  g.push_back(static_cast<uint8_t>(0x80 | 0x70 | (table_bits - 1)));
  g.push_back(0);
  g.push_back(0);
  const int entries = 1 << table_bits;
  for (int i = 0; i < entries; ++i) g.insert(g.end(), 3, static_cast<uint8_t>(i * 255 / entries));
  g.push_back(',');
  word(0);
  word(0);
  word(w);
  word(h);
  g.push_back(0);
  g.push_back(static_cast<uint8_t>(min_code_size));
  g.insert(g.end(), blocks.begin(), blocks.end());
  g.push_back(';');
  return g;
}

}  // namespace kal::test

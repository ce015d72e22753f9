// The LZW decoder of GIF image data: the bit reader over the data sub-blocks, the string table
// and the line assembly.
#include "files/lzw/decoder.h"

#include <algorithm>
#include <cstring>

namespace kal {

namespace {

// Masks of code widths 0 to 12.
constexpr uint32_t CODE_MASK[] = {0x000, 0x001, 0x003, 0x007, 0x00F, 0x01F, 0x03F,
                                  0x07F, 0x0FF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
static_assert(std::size(CODE_MASK) == LZW_MAXBITS + 1);

constexpr int END_OF_DATA = -1;

}  // namespace

size_t ByteSource::get_bytes(uint8_t* data, size_t size) {
  size_t n = 0;
  for (; n < size; ++n) {
    int b = get_byte();
    if (b < 0) break;
    data[n] = static_cast<uint8_t>(b);
  }
  return n;
}

size_t MemorySource::get_bytes(uint8_t* data, size_t size) {
  size_t n = std::min(size, bytes_.size() - pos_);
  if (n > 0) std::memcpy(data, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

int interlaced_row(int n, int height) {
  if (n < 0 || n >= height) return -1;
  struct Pass {
    int start, step;
  };
  constexpr Pass PASSES[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  for (const Pass& p : PASSES) {
    const int rows = height > p.start ? (height - p.start + p.step - 1) / p.step : 0;
    if (n < rows) return p.start + n * p.step;
    n -= rows;
  }
  return -1;
}

// The next byte of the data, reading a new sub-block when the current one is used up. A
// zero-length sub-block is the end of the data.
int LzwDecoder::next_byte() {
  if (block_pos_ >= block_len_) {
    if (data_ended_) return END_OF_DATA;
    const int length = source_->get_byte();
    if (length <= 0) {
      data_ended_ = true;
      terminator_seen_ = length == 0;
      return END_OF_DATA;
    }
    block_len_ = static_cast<int>(source_->get_bytes(block_.data(), static_cast<size_t>(length)));
    block_pos_ = 0;
    if (block_len_ < length) data_ended_ = true;  // what was read still counts
    if (block_len_ == 0) return END_OF_DATA;
  }
  return block_[static_cast<size_t>(block_pos_++)];
}

// The next code of curr_size bits, low bits first; negative at the end of the data.
int LzwDecoder::next_code() {
  while (bits_left_ < curr_size_) {
    const int b = next_byte();
    if (b < 0) return b;
    bit_buffer_ |= static_cast<uint32_t>(b) << bits_left_;
    bits_left_ += 8;
  }
  const int code = static_cast<int>(bit_buffer_ & CODE_MASK[curr_size_]);
  bit_buffer_ >>= curr_size_;
  bits_left_ -= curr_size_;
  return code;
}

// Hands on the line and starts a new one.
int LzwDecoder::put_line() {
  const int r = sink_->out_line(line_.data(), line_kept_);
  if (r < 0) return r;
  if (key_check_ != nullptr && key_check_()) return DECODE_INTERRUPTED;
  line_decoded_ = line_kept_ = skip_count_ = 0;
  return 0;
}

int LzwDecoder::decode_lzw(ByteSource& source, int pixels_per_line, LineSink& sink,
                           KeyCheck key_check, int skip_x) {
  source_ = &source;
  sink_ = &sink;
  key_check_ = key_check;
  bad_code_count_ = 0;
  terminator_seen_ = false;

  const int size = source.get_byte();
  if (size < 0) {
    data_ended_ = true;
    return DECODE_DONE;
  }
  if (size < LZW_MIN_CODE_SIZE || size > LZW_MAX_CODE_SIZE) return DECODE_BAD_CODE_SIZE;

  code_size_ = size;
  curr_size_ = size + 1;
  width_limit_ = 1 << curr_size_;
  clear_code_ = 1 << size;
  eof_code_ = clear_code_ + 1;
  first_free_ = clear_code_ + 2;
  next_entry_ = first_free_;
  block_len_ = block_pos_ = 0;
  data_ended_ = false;
  bit_buffer_ = 0;
  bits_left_ = 0;
  std::fill(sizeofstring_.begin(), sizeofstring_.begin() + first_free_, uint16_t{0});

  pixels_per_line_ = std::max(pixels_per_line, 1);
  skip_x_ = std::max(skip_x, 0);
  const int kept_per_line = (pixels_per_line_ + skip_x_) / (skip_x_ + 1);
  line_.assign(static_cast<size_t>(kept_per_line), 0);
  line_decoded_ = line_kept_ = skip_count_ = 0;
  sp_ = 0;

  // The first code of the data and the first after each clear code add no table entry. The
  // data need not begin with a clear code: the table starts out as right after one.
  bool fresh = true;
  int old_code = 0, first_char = 0;
  for (;;) {
    int c = next_code();
    if (c < 0 || c == eof_code_) break;

    if (c == clear_code_) {
      curr_size_ = code_size_ + 1;
      next_entry_ = first_free_;
      width_limit_ = 1 << curr_size_;
      fresh = true;
      continue;
    }
    if (fresh) {
      fresh = false;
      if (c >= next_entry_) c = 0;
      old_code = first_char = c;
      push(c);
    } else {
      int code = c;
      if (code >= next_entry_) {
        // A string not yet in the table: the previous string and its own first character.
        if (code > next_entry_) {
          ++bad_code_count_;
          c = next_entry_;
        }
        code = old_code;
        push(first_char);
      }
      bool written = false;
      // Prefixes always lie below their entry, so the walk ends; the stack bound keeps it
      // bounded whatever the table holds.
      while (code >= first_free_ && sp_ < stack_.size()) {
        const int length = sizeofstring_[static_cast<size_t>(code)];
        const int free = pixels_per_line_ - line_decoded_;
        if (skip_x_ == 0 && length > 0 && length < free) {
          // The whole string fits the line: write it in place, last character first.
          int pos = line_decoded_ + length;
          for (; pos > line_decoded_; --pos) {
            line_[static_cast<size_t>(pos)] = suffix_[static_cast<size_t>(code)];
            code = prefix_[static_cast<size_t>(code)];
          }
          line_[static_cast<size_t>(pos)] = static_cast<uint8_t>(code);
          line_decoded_ += length + 1;
          line_kept_ = line_decoded_;
          written = true;
          if (line_decoded_ == pixels_per_line_) {
            const int r = put_line();
            if (r < 0) return r;
          }
          break;
        }
        push(suffix_[static_cast<size_t>(code)]);
        code = prefix_[static_cast<size_t>(code)];
      }
      if (!written) push(code);
      if (next_entry_ < width_limit_) {
        const size_t e = static_cast<size_t>(next_entry_);
        sizeofstring_[e] = static_cast<uint16_t>(sizeofstring_[static_cast<size_t>(old_code)] + 1);
        suffix_[e] = static_cast<uint8_t>(code);
        prefix_[e] = static_cast<uint16_t>(old_code);
        ++next_entry_;
      }
      first_char = code;
      old_code = c;
    }
    // The codes widen once the next entry no longer fits. With code sizes 0 and 1 the first
    // free entry is already past the first width, so the first code widens them too.
    if (next_entry_ >= width_limit_ && curr_size_ < LZW_MAXBITS) {
      width_limit_ <<= 1;
      ++curr_size_;
    }

    // Move the stacked characters into the line.
    while (sp_ > 0) {
      const uint8_t pixel = stack_[--sp_];
      if (skip_count_ == 0) {
        line_[static_cast<size_t>(line_kept_++)] = pixel;
        skip_count_ = skip_x_;
      } else {
        --skip_count_;
      }
      if (++line_decoded_ == pixels_per_line_) {
        const int r = put_line();
        if (r < 0) return r;
      }
    }
  }

  if (line_decoded_ > 0) {
    const int r = sink_->out_line(line_.data(), line_kept_);
    line_decoded_ = line_kept_ = skip_count_ = 0;
    if (r < 0) return r;
  }
  return DECODE_DONE;
}

}  // namespace kal

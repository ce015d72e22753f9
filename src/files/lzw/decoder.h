// The LZW decoder of GIF image data: codes of 1 to 12 bits read from the data sub-blocks of a
// ByteSource, the 4096-entry string table, and the decoded pixels handed on line by line to a
// LineSink. The image reader and gifflat feed it from their own byte sources and line stores.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "files/lzw/gifcompr.h"

namespace kal {

// The minimum code sizes the decoder accepts: those other decoders read, up to the 8 bits of a
// pixel. 0 and 1 are below what encoders write for one bit, but they are read all the same.
inline constexpr int LZW_MIN_CODE_SIZE = 0;
inline constexpr int LZW_MAX_CODE_SIZE = 8;
inline constexpr int LZW_LINE_MAX = 2048;  // the image reader's line: wider rows come in pieces

// Results of decode_lzw; a negative value from the LineSink is passed on unchanged.
enum DecodeResult : int {
  DECODE_DONE = 0,          // the end code, or the data ended (short or damaged data included)
  DECODE_INTERRUPTED = -1,  // the key check reported a key
  DECODE_BAD_CODE_SIZE = -20,
};

// The bytes of a GIF stream, read in order.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The next byte (0 to 255), or a negative value at the end of the data or on a read error.
  virtual int get_byte() = 0;
  // Up to `size` bytes; fewer only at the end of the data or on a read error.
  virtual size_t get_bytes(uint8_t* data, size_t size);
};

// Bytes held in memory; the span must outlive the source.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int get_byte() override { return pos_ < bytes_.size() ? bytes_[pos_++] : -1; }
  size_t get_bytes(uint8_t* data, size_t size) override;
  size_t position() const { return pos_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Where the decoded lines go.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line of decoded pixels; 0 to go on, a negative value to stop the decoder with it.
  virtual int out_line(const uint8_t* pixels, int length) = 0;
};

// Decoder state. It is large (about 20 KB), so callers keep it on the heap. Not re-entrant.
class LzwDecoder {
 public:
  // Decodes one image's data, from its minimum-code-size byte up to the end code (a clear code
  // at the start is optional), calling sink.out_line for each line of pixels_per_line
  // pixels. A code size the decoder does not accept is DECODE_BAD_CODE_SIZE, with only that
  // byte read. With skip_x > 0 only every
  // (skip_x + 1)-th pixel of a line is kept (counting from the first), and the lines handed on
  // are that much shorter. Pixels left in an unfinished line when the data end are handed on
  // as a last, shorter line. After each complete line, a true key_check (nullptr: no key
  // test) stops the decoder with DECODE_INTERRUPTED.
  int decode_lzw(ByteSource& source, int pixels_per_line, LineSink& sink, KeyCheck key_check,
                 int skip_x = 0);

  // Codes met that were larger than the next free table entry (the last decode).
  int bad_code_count() const { return bad_code_count_; }
  // True when the last decode read the data's zero-length terminating sub-block, so that the
  // caller must not look for it again.
  bool terminator_seen() const { return terminator_seen_; }

 private:
  int next_code();
  int next_byte();
  void push(int value) {
    if (sp_ < stack_.size()) stack_[sp_++] = static_cast<uint8_t>(value);
  }
  int put_line();

  ByteSource* source_ = nullptr;
  LineSink* sink_ = nullptr;
  KeyCheck key_check_ = nullptr;

  int code_size_ = 0;
  int clear_code_ = 0, eof_code_ = 0, first_free_ = 0;
  int curr_size_ = 0, width_limit_ = 0, next_entry_ = 0;
  int bad_code_count_ = 0;

  std::array<uint8_t, LZW_MAXMAXCODE> suffix_{};
  std::array<uint16_t, LZW_MAXMAXCODE> prefix_{};
  std::array<uint16_t, LZW_MAXMAXCODE> sizeofstring_{};  // characters of the string - 1
  // A string has at most 4096 - first_free + 1 characters, and one more may wait below it.
  std::array<uint8_t, LZW_MAXMAXCODE + 1> stack_{};
  size_t sp_ = 0;

  // Bit reader: the current data sub-block and the bits not yet used.
  std::array<uint8_t, 255> block_{};
  int block_len_ = 0, block_pos_ = 0;
  bool data_ended_ = false;
  bool terminator_seen_ = false;
  uint32_t bit_buffer_ = 0;
  int bits_left_ = 0;

  // The line being filled: decoded pixels so far, pixels kept, and the skip count.
  std::vector<uint8_t> line_;
  int pixels_per_line_ = 0;
  int line_decoded_ = 0, line_kept_ = 0;
  int skip_x_ = 0, skip_count_ = 0;
};

// The picture row of stream row n of an interlaced image of `height` rows (every 8th row from
// 0, every 8th from 4, every 4th from 2, every 2nd from 1); -1 when n is not below height.
int interlaced_row(int n, int height);

}  // namespace kal

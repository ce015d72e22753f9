// The LZW compressor of GIF image data: a 5003-slot open-addressing hash of (pixel, prefix)
// strings, codes up to 12 bits, a clear code when the table is full, and the code output into
// 254-byte data sub-blocks. Pixels come from a PixelSource, so that the image writer and
// gifflat feed the same compressor from their own pixel stores.
#pragma once
#include <array>
#include <cstdint>

#include "files/lzw/gifencod.h"

namespace kal {

inline constexpr int LZW_HSIZE = 5003;  // hsize: a prime, not 5000 or 4096
inline constexpr int LZW_HASH_SHIFT = 4;
inline constexpr int LZW_MAXBITS = 12;
inline constexpr int LZW_MAXMAXCODE = 1 << LZW_MAXBITS;  // first code never assigned
inline constexpr int LZW_PACKET_SIZE = 254;              // bytes per data sub-block

// The pixels of one image in the order they are compressed. The stream has rows() rows of
// width() pixels each; row n of the stream need not be row n of the picture.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual int width() const = 0;
  virtual int rows() const = 0;
  // Pixel x of stream row n; a negative value ends the stream at that point.
  virtual int pixel(int x, int n) = 0;
  // Stream row n as width() bytes in memory, where the source holds it so (the compressor
  // then reads the bytes instead of asking pixel by pixel); nullptr otherwise.
  virtual const uint8_t* row(int n) {
    (void)n;
    return nullptr;
  }
  // Called after the last pixel of stream row n has been compressed.
  virtual void row_done(int n) { (void)n; }
};

// The key test after each stream row: true stops the compression at once.
using KeyCheck = bool (*)();

// Compressor state. It is large (about 30 KB), so callers keep it on the heap.
class LzwCompressor {
 public:
  // Writes the codes of the whole stream as data sub-blocks (without the block terminator),
  // starting with a clear code and ending with the end code. init_bits is the first code
  // width: the GIF minimum code size + 1, from 3 to 9. Returns 1 when key_check stopped the
  // compression (the data written so far still form a complete, shorter stream), else 0.
  // A failed write shows in out.failed().
  int compress(GifStream& out, int init_bits, PixelSource& source, KeyCheck key_check);

 private:
  void output(int code);
  void cl_block();
  void cl_hash();
  void char_out(int c);
  void flush_char();

  std::array<int32_t, LZW_HSIZE> htab_;
  std::array<uint16_t, LZW_HSIZE> codetab_;
  GifStream* out_ = nullptr;
  int g_init_bits_ = 0;
  int n_bits_ = 0;
  int maxcode_ = 0;
  int clear_code_ = 0;
  int eof_code_ = 0;
  int free_ent_ = 0;
  bool clear_flg_ = false;
  uint32_t cur_accum_ = 0;
  int cur_bits_ = 0;
  std::array<uint8_t, 256> accum_;
  int a_count_ = 0;
};

}  // namespace kal
